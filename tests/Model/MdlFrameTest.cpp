// Model per-frame update: view stack, level of detail, readiness and fade-in, the skeleton's
// transform slots moving with the model clock, children, sound arguments, the track sampler,
// and the effects (particle clouds, cloth, lightning, streaks) with their colours and removal.
#include "Engine/Gr/GrTest.h"
#include "Engine/Model/MdlFrame.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStreak.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/MdlTrack.h"
#include "tests/Model/ModelGraphicsTest.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One geoset on bone 0; bone 0 moves up 10 inches over the first second and back.
const char kWalker[] = R"(geometry
  signature 0x50
  texgroup 0 1 0 0
  geoset material=0
    positions -1 -1 0  1 -1 0  0 1 0  0 0 8
    normalv 0 -1 0  1 0 0  0 1 0  0 0 1
    indices 0 1 3  1 2 3  2 0 3
    groups 4:1
    bones 0
  end
end
animation
  signature 0x50
  bounds 0 36 72 0
  link 7 0 0 8 0x100 1
  bone 0 0 0 flags=0x100
    t 0 0 0 0
    t 100000 0 0 10
    t 200000 0 0 0
  sequence 1 0 200000 0 0 0 0
  sequence 2 0 50000 0 0 0 0
end
)";

class MdlFrameTest : public ModelGraphicsTest {
protected:
    static float SlotZ(ModelInstance* m, uint32_t slot) {
        return GrModelGetTransformSlot(GrModelFromHandle(m->graphics), slot)->m[2][3];
    }
    static void Frame(float seconds) { ModelAdvanceTime(seconds); }
};

TEST(ModelDetail, FollowsDistanceOverSize) {
    const struct {
        float distance;
        uint32_t level;
    } cases[] = {{400, 1}, {600, 2}, {1300, 4}, {0, 1}};
    for (auto c : cases) EXPECT_EQ(ModelDetailFor(c.distance * c.distance, 36, 72, 0), c.level) << c.distance;
}

TEST(ModelView, AVerticalCameraKeepsTheBillboardRotations) {
    ModelViewPush();
    ModelViewChanged(1, 2, 3, 1, 0, 0);
    const ModelViewEntry before = ModelView();
    EXPECT_FLOAT_EQ(before.upright[2][2], 1.0f);
    ModelViewChanged(4, 5, 6, 0, 0, 1);
    EXPECT_FLOAT_EQ(ModelView().camera.x, 4.0f);
    EXPECT_EQ(std::memcmp(ModelView().full, before.full, sizeof before.full), 0);
    EXPECT_EQ(std::memcmp(ModelView().upright, before.upright, sizeof before.upright), 0);
    ModelViewPop();
}

TEST(ModelTrackSample, ClampsAndInterpolates) {
    // A float track of three keys.
    const int32_t times[3] = {100, 200, 400};
    const float values[3] = {1, 3, 7};
    ModelTrack t = {3, times, reinterpret_cast<const uint8_t*>(values)};
    const struct {
        int32_t tau;
        float want;
    } cases[] = {{0, 1}, {100, 1}, {150, 2}, {200, 3}, {300, 5}, {400, 7}, {999, 7}};
    for (auto c : cases) {
        float v = -1;
        ASSERT_TRUE(ModelSampleFloats(t, 1, c.tau, &v));
        EXPECT_FLOAT_EQ(v, c.want) << c.tau;
    }
    const uint8_t bytes[3] = {0, 255, 0};
    ModelTrack b = {3, times, bytes};
    uint8_t out = 0;
    ASSERT_TRUE(ModelSampleBytes(b, 1, 150, &out));
    EXPECT_EQ(out, 127); // interpolated and truncated
    ModelTrack absent;
    float none = 0;
    EXPECT_FALSE(ModelSampleFloats(absent, 1, 0, &none));
}

TEST(ModelTrackSample, NlerpTakesTheShortWayAndNormalises) {
    const float a[4] = {0, 0, 0, 1};
    const float b[4] = {0, 0, -0.70710678f, -0.70710678f}; // a quarter turn, the far sign
    float rows[3][4];
    ModelBlendRotationMatrix(a, b, 0.5f, rows);
    // Half of a quarter turn about z: cos 45 degrees on the diagonal.
    EXPECT_NEAR(rows[0][0], 0.70710678f, 1e-3f);
    EXPECT_NEAR(std::fabs(rows[1][0]), 0.70710678f, 1e-3f);
    EXPECT_NEAR(rows[2][2], 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(rows[0][3], 0.0f);
}

TEST_F(MdlFrameTest, FullDetailWhileForcedAndLevelsByDistance) {
    ModelInstance* m = Make(Model(0x81, kWalker), kModelReadyChecked);
    ModelViewChanged(600, 0, 0, -1, 0, 0);
    ModelRender(handles[0], nullptr, 0, 0);
    EXPECT_EQ(m->detail & 0x7u, 2u);
    ModelForceFullDetail(1);
    ModelForceFullDetail(1);
    ModelForceFullDetail(0);
    ModelRender(handles[0], nullptr, 0, 0);
    EXPECT_EQ(m->detail & 0x7u, 1u);
    ModelForceFullDetail(0);
    ModelViewChanged(1300, 0, 0, -1, 0, 0);
    ModelRender(handles[0], nullptr, 0, 0);
    EXPECT_EQ(m->detail & 0x7u, 4u);
    ModelViewChanged(0, 0, 0, -1, 0, 0);
}

TEST_F(MdlFrameTest, TheSkeletonMovesWithTheModelClock) {
    ModelInstance* m = Make(Model(0x82, kWalker), kModelReadyChecked, {5, 0, 0});
    ModelPlaySequence(handles[0], 1, kModelPlayCut);
    Array<HGrModel> list;
    ModelRender(handles[0], &list, 0, 0);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], m->graphics);
    EXPECT_TRUE(m->flags & kModelPosed);
    EXPECT_NEAR(SlotZ(m, 0), 0.0f, 1e-4f);
    EXPECT_NEAR(GrModelGetTransformSlot(GrModelFromHandle(m->graphics), 0)->m[0][3], 5.0f, 1e-4f);
    // Frames with a list clear the changed flag: an animated model is posed all the same.
    ModelRender(handles[0], &list, 0.5f, 0);
    EXPECT_NEAR(SlotZ(m, 0), 5.0f, 1e-3f);
    ModelRender(handles[0], &list, 0.5f, 0);
    EXPECT_NEAR(SlotZ(m, 0), 10.0f, 1e-3f);
    // The link location on bone 0 follows: 8 inches above the bone, in the world.
    EXPECT_NEAR(m->links[0].position.z, 18.0f, 1e-3f);
    EXPECT_NEAR(m->links[0].position.x, 5.0f, 1e-3f);
}

// Bone 0's scale keys shrink it to nothing at one second (and one key is negative): the file's
// scales reach the renderer only as scales it takes, and the first such key is logged.
const char kShrinker[] = R"(geometry
  signature 0x50
  texgroup 0 1 0 0
  geoset material=0
    positions -1 -1 0  1 -1 0  0 1 0  0 0 8
    normalv 0 -1 0  1 0 0  0 1 0  0 0 1
    indices 0 1 3  1 2 3  2 0 3
    groups 4:1
    bones 0
  end
end
animation
  signature 0x50
  bounds 0 36 72 0
  bone 0 0 0 flags=0x100
    s 0 1 1 1
    s 100000 0 0 0
    s 200000 -1 2 2
  sequence 1 0 200000 0 0 0 0
end
)";

TEST_F(MdlFrameTest, ABoneScaleKeyOfNothingIsLoggedAndDrawnAtAScaleTheRendererTakes) {
    HvLogLines log;
    ModelInstance* m = Make(Model(0x8F, kShrinker), kModelReadyChecked);
    ModelPlaySequence(handles[0], 1, kModelPlayCut);
    Array<HGrModel> list;
    ModelRender(handles[0], &list, 0, 0);
    EXPECT_EQ(HvLogLines::Count(L"is not a positive scale"), 0u);
    ModelRender(handles[0], &list, 1.0f, 0);
    const float x = GrModelGetTransformSlot(GrModelFromHandle(m->graphics), 0)->m[0][0];
    EXPECT_GT(x, 0.0f);
    EXPECT_LT(x, 0.001f);
    EXPECT_EQ(HvLogLines::Count(L"is not a positive scale"), 1u);
    ModelRender(handles[0], &list, 0.5f, 0); // -0.5 on x: drawn, not the end of the program
    EXPECT_GT(GrModelGetTransformSlot(GrModelFromHandle(m->graphics), 0)->m[0][0], 0.0f);
}

TEST_F(MdlFrameTest, APlayOnceSequenceStopsAndTheModelRests) {
    ModelInstance* m = Make(Model(0x83, kWalker), kModelReadyChecked);
    ModelPlaySequence(handles[0], 2, kModelPlayCut | kModelPlayOnce);
    ModelRender(handles[0], nullptr, 0.6f, 0);
    EXPECT_EQ(m->current.time, 50000);
    EXPECT_EQ(ModelSlotAdvance(&m->current, 1000, nullptr, nullptr), 0u);
}

TEST_F(MdlFrameTest, ANewInstanceFadesInOverFourTenthsOfASecond) {
    ModelInstance* m = Make(Model(0x84, kWalker));
    EXPECT_EQ(m->detail & 0x20u, 0u);
    EXPECT_EQ(ModelShownInFull(handles[0]), 0u); // never drawn
    Array<HGrModel> list;
    ModelRender(handles[0], &list, 0, 0);
    EXPECT_EQ(m->detail & 0x30u, 0x30u); // ready, fading in
    EXPECT_EQ(ModelAllShown(), 0u);
    EXPECT_EQ(ModelShownInFull(handles[0]), 0u);
    const uint32_t start = m->fadeStart;
    Frame(0.2f);
    EXPECT_EQ(ModelAllShown(), 1u); // a new frame, nothing drawn in it yet
    list.Truncate(0);
    ModelRender(handles[0], &list, 0.2f, 0);
    EXPECT_EQ(m->fadeStart, start);
    EXPECT_NEAR(float(m->appliedOpacity), 127.0f, 1.0f);
    EXPECT_EQ(ModelAllShown(), 0u);
    EXPECT_EQ(ModelShownInFull(handles[0]), 0u); // drawn, half faded in
    Frame(0.1999f);
    ModelRender(handles[0], &list, 0.2f, 0);
    EXPECT_GT(m->appliedOpacity, 250u);
    EXPECT_LT(m->appliedOpacity, 255u);
    EXPECT_EQ(ModelAllShown(), 0u);
    EXPECT_EQ(ModelShownInFull(handles[0]), 0u);
    Frame(0.0002f);
    ModelRender(handles[0], &list, 0.2f, 0);
    EXPECT_EQ(m->appliedOpacity, 255u);
    EXPECT_EQ(m->detail & 0x10u, 0u);
    EXPECT_EQ(ModelAllShown(), 1u); // drawn in full
    EXPECT_EQ(ModelShownInFull(handles[0]), 1u);
    // A later frame that poses the model without drawing it (no list), or does not pose it at
    // all, has not shown it; transparent, it is not shown either.
    Frame(0.1f);
    EXPECT_EQ(ModelShownInFull(handles[0]), 0u);
    ModelRender(handles[0], nullptr, 0.1f, 0);
    EXPECT_EQ(ModelShownInFull(handles[0]), 0u);
    ModelRender(handles[0], &list, 0.0f, 0);
    EXPECT_EQ(ModelShownInFull(handles[0]), 1u);
    Frame(0.1f);
    ModelSetOpacity(handles[0], 0);
    ModelRender(handles[0], &list, 0.1f, 0);
    EXPECT_EQ(ModelShownInFull(handles[0]), 0u);
    EXPECT_EQ(ModelShownInFull(HModel::None), 0u);
}

TEST_F(MdlFrameTest, LinkedChildrenArePlacedAndDrawnWithTheirParent) {
    const std::wstring name = Model(0x85, kWalker);
    Make(name, kModelReadyChecked);
    ModelInstance* child = Make(name, kModelReadyChecked);
    ModelAttach(handles[0], 7, handles[1], 0);
    Array<HGrModel> list;
    ModelRender(handles[0], &list, 0.5f, 0);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[1], child->graphics);
    EXPECT_TRUE(child->flags & kModelPosed);
    EXPECT_NEAR(child->position.z, 13.0f, 1e-3f);
    ModelDetach(handles[0], 7, handles[1]);
}

TEST_F(MdlFrameTest, SoundArgumentsStaySortedAndUnique) {
    ModelInstance* m = Make(Model(0x86, kWalker), kModelReadyChecked);
    const uint32_t pairs[][2] = {{5, 1}, {2, 7}, {9, 3}, {5, 4}, {2, 7}};
    for (auto& p : pairs) ModelSetSoundArgument(handles[0], p[0], p[1]);
    ASSERT_EQ(m->soundArguments.Count(), 3u);
    EXPECT_EQ(m->soundArguments[0].key, 2u);
    EXPECT_EQ(m->soundArguments[1].key, 5u);
    EXPECT_EQ(m->soundArguments[1].value, 4u);
    EXPECT_EQ(m->soundArguments[2].key, 9u);
}

} // namespace

namespace {

// A packed file name in the description language's UTF-8.
std::string Utf8(const std::wstring& w) {
    std::string out;
    for (wchar_t c : w) {
        const uint32_t u = uint32_t(c);
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

std::string Spawner(const std::wstring& spawned, const char* time) {
    std::string text = kWalker;
    text.replace(text.find("  sequence 1"), 0, std::string("  attach 7\n  eventpair ") + time + " 0 0\n");
    return text + "names 3009 " + Utf8(spawned) + "\n";
}

TEST_F(MdlFrameTest, ModelEventsSpawnAndLinkTheirModelWhenPassed) {
    const std::wstring child = Model(0x91, kWalker);
    std::string text = kWalker;
    text.replace(text.find("  sequence 1"), 0, "  eventpair 15000 0 0\n");
    const std::wstring parent = Model(0x92, text + "names 3009 " + Utf8(child) + "\n");
    ModelInstance* m = Make(parent, kModelReadyChecked);
    ModelPlaySequence(handles[0], 1, kModelPlayCut);
    ModelRender(handles[0], nullptr, 0.1f, 0);
    EXPECT_EQ(m->childCount, 0u);
    ModelRender(handles[0], nullptr, 0.1f, 0); // passes 15000
    EXPECT_EQ(m->childCount, 0u);               // the child names no link location
    // With a link location named by the child, it is linked there and finishes with its sequence.
    std::string attached = kWalker;
    attached.replace(attached.find("  sequence 1"), 0, "  attach 7\n");
    const std::wstring linked = Model(0x93, attached);
    const std::wstring parent2 = Model(0x94, text + "names 3009 " + Utf8(linked) + "\n");
    ModelInstance* p = Make(parent2, kModelReadyChecked);
    ModelPlaySequence(handles.back(), 1, kModelPlayCut);
    ModelRender(handles.back(), nullptr, 0.2f, 0);
    ASSERT_EQ(p->childCount, 1u);
    ModelInstance* c = (*p->links[0].children)[0];
    EXPECT_TRUE(c->flags & kModelRemoveWhenFinished);
}

TEST_F(MdlFrameTest, ACreationEventThatSpawnsItsOwnModelStopsAtTheDepthLimit) {
    wchar_t self[kFilePackedNameSize];
    FileIdToName(0x95, self);
    HvLogLines log;
    ModelInstance* m = Make(Model(0x95, Spawner(self, "0x7FFFFFFF")), kModelReadyChecked);
    uint32_t depth = 0;
    for (ModelInstance* x = m; x->childCount; x = (*x->links[0].children)[0]) {
        ASSERT_EQ(x->childCount, 1u);
        EXPECT_FALSE((*x->links[0].children)[0]->flags & kModelRemoveWhenFinished);
        ++depth;
    }
    EXPECT_EQ(depth, kModelSpawnDepthLimit);
    EXPECT_EQ(HvLogLines::Count(L"deeper than"), 1u);
}

} // namespace

namespace {

TEST_F(MdlFrameTest, VisibilityTracksShowAndHideTheirObjects) {
    // The track (group bit 5) of link location 0 and geoset part 0: its state flips at 1.5 s.
    std::string text = kWalker;
    text.replace(text.find("  geoset"), 0, "  visobject 3:0 0:0\n");
    text.replace(text.find("  sequence 1"), 0, "  vistrack 5 0 50000 150000\n");
    ModelInstance* m = Make(Model(0xA1, text), kModelReadyChecked);
    ModelPlaySequence(handles[0], 1, kModelPlayCut);
    GrModel* g = GrModelFromHandle(m->graphics);
    const struct {
        float step;
        uint32_t visible;
    } steps[] = {{0, 0}, {1.0f, 0}, {0.6f, 1}, {0.5f, 0}};
    for (auto s : steps) {
        ModelRender(handles[0], nullptr, s.step, 0);
        EXPECT_EQ(m->links[0].visible, s.visible) << s.step;
        EXPECT_EQ(g->parts[0].visible != 0, s.visible != 0) << s.step;
    }
}

TEST_F(MdlFrameTest, ColourTracksColourTheirPartsOnTheModelClock) {
    std::string text = kWalker;
    text.replace(text.find("texgroup 0 1 0 0"), 16, "texgroup 0 1 9 0");
    text.replace(text.find("  sequence 1"), 0, "  track color 9 0:00000080 100000:ff0000ff\n");
    ModelInstance* m = Make(Model(0xA2, text), kModelReadyChecked);
    EXPECT_TRUE(m->flags & kModelColourAnimations);
    GrModel* g = GrModelFromHandle(m->graphics);
    Frame(0.5f);
    ModelRender(handles[0], nullptr, 0, 0);
    // Sampled at the model clock modulo the track's span: red 0 -> 255, alpha 0x80 -> 0xff.
    const float f = float(ModelClock() % 100000) / 100000.0f;
    const Color32 c = g->parts[0].color;
    EXPECT_NEAR(float((c >> 16) & 0xFF), 255.0f * f, 1.0f);
    EXPECT_NEAR(float(c >> 24), 128.0f + 127.0f * f, 1.0f);
    EXPECT_EQ(c & 0xFFFF, 0u);
}

} // namespace

namespace {

TEST_F(MdlFrameTest, AStreakRibbonFollowsItsTwoLinkLocations) {
    const std::string endpoint = "00000000" "00000000" "00000000" "00000000" "01000000" + std::string(96, '0') +
                                 "0000803f" "0ad7233c" "0000803f" "00000000";
    std::string text = kWalker;
    text.replace(text.find("  geoset"), 0, "  streak 0000000000000000ffffffff00000000\n  endpoint " + endpoint + "\n");
    text.replace(text.find("  link 7 0 0 8 0x100 1"), 22, "  link 7 0 0 8 0 1\n  link 8 0 4 8 0 1");
    text.replace(text.find("flags=0x100"), 11, "flags=0x200");
    ModelInstance* m = Make(Model(0xA3, text), kModelReadyChecked);
    ASSERT_NE(m->built, nullptr);
    ASSERT_EQ(m->built->streaks.size(), 1u);
    ASSERT_EQ(m->built->ribbons.size(), 1u);
    ASSERT_NE(m->built->ribbons[0], 0xFFFFFFFFu);
    ModelPlaySequence(handles[0], 1, kModelPlayCut);
    for (int f = 0; f < 10; ++f) ModelRender(handles[0], nullptr, 0.05f, 0);
    EXPECT_NEAR(m->links[1].position.y, 4.0f, 1e-4f);
    GrStreak* s = GrStreakFromHandle(m->built->streaks[0]);
    ASSERT_EQ(s->ribbons.Count(), 1u);
    EXPECT_GT(s->ribbons[0]->count, 1u);
}

} // namespace

namespace {

TEST_F(MdlFrameTest, ASkeletonDeeperThanTheTransformStackIsCutWithALogLine) {
    // 40 bones, each the child of the one before it; and one that climbs above its root.
    std::string deep = kWalker;
    std::string bones;
    for (int b = 0; b < 40; ++b) bones += "  bone 0 0 1 flags=0x0\n";
    deep.replace(deep.find("  sequence 1"), 0, bones);
    std::string climbing = kWalker;
    climbing.replace(climbing.find("  sequence 1"), 0, "  bone 0 0 1 flags=0x5\n");
    const struct {
        FileId id;
        std::string text;
    } cases[] = {{0xA4, deep}, {0xA5, climbing}};
    for (const auto& c : cases) {
        HvLogLines log;
        Make(Model(c.id, c.text), kModelReadyChecked);
        const uint32_t marks = GrTransGetMarkCount(GrStackObject);
        ModelRender(handles.back(), nullptr, 0.1f, 0);
        EXPECT_EQ(GrTransGetMarkCount(GrStackObject), marks) << c.id;
        EXPECT_EQ(HvLogLines::Count(L"lies outside the transform stack"), 1u) << c.id;
    }
}

} // namespace

namespace {

TEST_F(MdlFrameTest, ControllersSetTheirShaderConstantsOnTheirMaterialsParts) {
    // The geoset draws with a binary material of four controllers: a float track on the model
    // clock, a byte track at the sequence time, a colour track, and a byte track that is absent.
    std::string text = kWalker;
    text.replace(text.find("  texgroup 0 1 0 0"), 18,
                 "  texgroup 0 1 0 0\n  material 0 0 0\n    controller 2 5 mdlCtlFloat\n"
                 "    controller 7 6 mdlCtlByte\n    controller 4 8 mdlCtlColour\n    controller 6 99 mdlCtlMissing");
    text.replace(text.find("material=0"), 10, "material=1");
    text.replace(text.find("  sequence 1"), 0,
                 "  track b 5 0:0000803f 100000:00004040\n  track c 6 0:00 200000:ff\n"
                 "  track color 8 0:ff804000 100000:ff804000\n");
    text += "names 3008 glow.mat\n";
    ModelInstance* m = Make(Model(0xA6, text), kModelReadyChecked);
    ASSERT_TRUE(m->flags & kModelControllers);
    ModelPlaySequence(handles[0], 1, kModelPlayCut);
    Frame(0.25f);
    ModelRender(handles[0], nullptr, 0.5f, 0);
    GrModel* g = GrModelFromHandle(m->graphics);
    const auto constant = [&](const char* name) -> const GrModelConstant* {
        const uint32_t id = GrMaterialConstantGet(name);
        for (const GrModelConstant& c : g->parts[0].constants)
            if (c.id == id) return &c;
        return nullptr;
    };
    const float f = float(ModelClock() % 100000) / 100000.0f;
    const float seq = float(m->current.time) / 200000.0f;
    const struct {
        const char* name;
        float value[4];
        float tolerance;
    } cases[] = {
        {"mdlCtlFloat", {1 + 2 * f, 1 + 2 * f, 1 + 2 * f, 1 + 2 * f}, 1e-3f},
        {"mdlCtlByte", {seq, seq, seq, seq}, 2.0f / 255},
        {"mdlCtlColour", {1.0f, 128 / 255.0f, 64 / 255.0f, 0}, 1e-4f},
        {"mdlCtlMissing", {0, 0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GrModelConstant* k = constant(c.name);
        ASSERT_NE(k, nullptr);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(k->value[i], c.value[i], c.tolerance);
    }
    EXPECT_GT(m->current.time, 0);
}

TEST_F(MdlFrameTest, PartsOfATextureGroupGetNoControllerConstants) {
    std::string text = kWalker;
    text.replace(text.find("  texgroup 0 1 0 0"), 18,
                 "  texgroup 0 1 0 0\n  material 0 0 0\n    controller 2 5 mdlCtlUnused");
    text.replace(text.find("  sequence 1"), 0, "  track b 5 0:0000803f 100000:00004040\n");
    text += "names 3008 glow.mat\n";
    ModelInstance* m = Make(Model(0xA7, text), kModelReadyChecked);
    ASSERT_TRUE(m->flags & kModelControllers);
    ModelRender(handles[0], nullptr, 0.1f, 0);
    EXPECT_EQ(GrModelFromHandle(m->graphics)->parts[0].constants.Count(), 0u);
}

} // namespace

namespace {

TEST_F(MdlFrameTest, AnEmitterIsAPartWhoseCloudEmitsFromItsLinkLocation) {
    std::string text = kWalker;
    text.replace(text.find("  geoset"), 0, "  emitter 000000000000000000000000000000000000803f00000000000000000000000000000000000000000000000000000000000000000000803f0000004000000000000000000000000000000000000000000100000001000000\n  layer 0000000000000000000000000000000000000000000000000ad7233c000000000000000000000000000000000000803f0000000000000000000000000000000000000000000000000000803f0000803f\n  obstacle 00000000000000000000803f0000c8c2 0 0\n");
    ModelInstance* m = Make(Model(0xA8, text), kModelReadyChecked);
    ASSERT_NE(m->built, nullptr);
    ASSERT_EQ(m->built->clouds.size(), 1u);
    EXPECT_EQ(m->built->parts, 2u);
    EXPECT_EQ(m->built->emitterPart, 1u);
    GrCloud* cloud = GrCloudFromHandle(m->built->clouds[0]);
    ASSERT_EQ(cloud->emitters.Count(), 1u);
    EXPECT_EQ(cloud->planes.Count(), 1u);
    ModelPlaySequence(handles[0], 1, kModelPlayCut);
    for (int f = 0; f < 10; ++f) ModelRender(handles[0], nullptr, 0.05f, 0);
    EXPECT_GT(cloud->particles.Count(), 0u);
    EXPECT_TRUE(m->flags & kModelEmittersAlive);
}

} // namespace

namespace {

// An emitter naming a scale track that the animation lacks keeps its default scale; the fault
// goes to the report log, so every instance built from the file reports it once between them.
TEST_F(MdlFrameTest, AMissingCloudScaleTrackIsReportedOncePerFile) {
    std::string text = kWalker;
    text.replace(text.find("  geoset"), 0, "  emitter 000000000000000000000000090000000000803f00000000000000000000000000000000000000000000000000000000000000000000803f0000004000000000000000000000000000000000000000000100000001000000\n  layer 0000000000000000000000000000000000000000000000000ad7233c000000000000000000000000000000000000803f0000000000000000000000000000000000000000000000000000803f0000803f\n");
    HvLogLines log;
    const std::wstring name = Model(0xC9, text);
    ModelInstance* first = Make(name, kModelReadyChecked);
    ModelInstance* second = Make(name, kModelReadyChecked);
    ASSERT_EQ(first->built->clouds.size(), 1u);
    ASSERT_EQ(second->built->clouds.size(), 1u);
    EXPECT_EQ(HvLogLines::Count(L"missing cloud scale anim"), 1u);
}

TEST_F(MdlFrameTest, MeshSourcesOfALinkedChildEmitFromTheirParentsGeosets) {
    std::string text = kWalker;
    text.replace(text.find("  geoset"), 0, "  emitter 000000000000000000000000000000000000803f00000000000000000000000000000000000000000000000000000000000000000000803f0000004000000000000000000000000000000000000000000100000001000000\n  layer 0000000000000000000000000000000000000000020000000ad7233c000000000000000000000000000000000000803f0000000000000000000000000000000000000000000000000000803f0000803f\n");
    Make(Model(0xA9, kWalker), kModelReadyChecked);
    ModelInstance* child = Make(Model(0xAA, text), kModelReadyChecked);
    ASSERT_EQ(child->built->clouds.size(), 1u);
    GrCloud* cloud = GrCloudFromHandle(child->built->clouds[0]);
    ASSERT_EQ(cloud->emitters.Count(), 1u);
    ModelAttach(handles[0], 7, handles[1], 0);
    EXPECT_EQ(cloud->emitters[0].mesh, GrModelFromHandle(ModelFromHandle(handles[0])->graphics));
    ModelDetach(handles[0], 7, handles[1]);
    EXPECT_EQ(cloud->emitters[0].mesh, nullptr);
}

} // namespace

namespace {

// An emitter on bone `bone` (8-digit little-endian hex) whose one layer sits on link location 0,
// with particles living 1 to 2 seconds.
std::string EmitterWalker(const char* bone) {
    std::string text = kWalker;
    text.replace(text.find("  geoset"), 0,
                 std::string("  emitter 00000000") + bone +
                     "0000000000000000"
                     "0000803f"
                     "0000000000000000000000000000000000000000000000000000000000000000"
                     "0000803f00000040"
                     "0000000000000000000000000000000000000000"
                     "0100000000000000\n"
                     "  layer "
                     "0000000000000000000000000000000000000000000000000ad7233c000000000000000000000000000000000000803f0"
                     "000000000000000000000000000000000000000000000000000803f0000803f\n");
    return text;
}

TEST_F(MdlFrameTest, AParticleSourceIsPlacedInTheSpaceItsCloudIsDrawnIn) {
    // Placed 100 inches along x: a cloud on bone 0 is drawn through slot 0 (the placement and
    // the bone), so its source sits at the link location in model space; a cloud without a bone
    // is drawn through the root slot (the identity), so its source is in the world.
    const struct {
        FileId id;
        const char* bone;
        Vector3 start, later;
    } cases[] = {
        {0xB0, "00000000", {0, 0, 8}, {0, 0, 13}},
        {0xB1, "ffffffff", {100, 0, 8}, {100, 0, 13}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ModelInstance* m = Make(Model(c.id, EmitterWalker(c.bone)), kModelReadyChecked, {100, 0, 0});
        ASSERT_NE(m->built, nullptr);
        ASSERT_EQ(m->built->clouds.size(), 1u);
        GrCloud* cloud = GrCloudFromHandle(m->built->clouds[0]);
        ASSERT_EQ(cloud->emitters.Count(), 1u);
        ModelPlaySequence(handles.back(), 1, kModelPlayCut);
        ModelRender(handles.back(), nullptr, 0, 0);
        const GrMatrix& t = cloud->emitters[0].transform;
        EXPECT_NEAR(t.m[0][3], c.start.x, 1e-3f);
        EXPECT_NEAR(t.m[1][3], c.start.y, 1e-3f);
        EXPECT_NEAR(t.m[2][3], c.start.z, 1e-3f);
        ModelRender(handles.back(), nullptr, 0.5f, 0); // bone 0 has risen 5 inches
        EXPECT_NEAR(t.m[0][3], c.later.x, 1e-3f);
        EXPECT_NEAR(t.m[2][3], c.later.z, 1e-3f);
    }
}

TEST_F(MdlFrameTest, AFinishedChildWaitsForItsParticlesBeforeItIsUnlinked) {
    Make(Model(0xB2, kWalker), kModelReadyChecked);
    ModelInstance* child = Make(Model(0xB3, EmitterWalker("00000000")), kModelReadyChecked);
    ModelInstance* parent = ModelFromHandle(handles[0]);
    ModelAttach(handles[0], 7, handles[1], kModelLinkRemoveWhenFinished);
    ModelPlaySequence(handles[1], 2, kModelPlayCut | kModelPlayOnce); // half a second
    ASSERT_EQ(parent->childCount, 1u);
    GrCloud* cloud = GrCloudFromHandle(child->built->clouds[0]);
    Array<HGrModel> list;
    float elapsed = 0;
    for (; elapsed < 1.0f; elapsed += 0.1f) {
        list.Truncate(0);
        ModelRender(handles[0], &list, 0.1f, 0);
    }
    // The sequence has ended: hidden, emitting no more, still linked while particles live.
    ASSERT_EQ(parent->childCount, 1u);
    EXPECT_TRUE(child->flags & kModelHiddenForRemoval);
    EXPECT_EQ(cloud->emitters.Count(), 0u);
    ASSERT_GT(cloud->particles.Count(), 0u);
    EXPECT_GT(ModelHideForRemoval(handles[0], 0), 0.0f); // the parent answers for its child
    EXPECT_FALSE(parent->flags & kModelHiddenForRemoval);
    for (; elapsed < 4.0f && parent->childCount; elapsed += 0.1f) {
        list.Truncate(0);
        ModelRender(handles[0], &list, 0.1f, 0);
    }
    EXPECT_EQ(parent->childCount, 0u);
    EXPECT_LT(elapsed, 2.7f); // gone once the last particle (at most 2 s old) died
    EXPECT_EQ(ModelHideForRemoval(handles[0], 0), 0.0f);
}

// A cloth flag hanging from bone 0 next to the walker's geoset; copied word 1.0 (the cloth
// value) and four constraint iterations.
std::string ClothWalker() {
    std::string text = kWalker;
    text.replace(text.find("  geoset"), 0,
                 R"(  cloth material=0 flags=0x40 bending=1 texsets=1 locked=4 copied=0x3f800000 extra=4
    sets 1
    refs 0
    vertexsets 0 0 0 0 0 0 0 0 0 0 0 0
    positions 0 0 0  0 0 4  0 0 8  0 0 12  4 0 0  4 0 4  4 0 8  4 0 12  8 0 0  8 0 4  8 0 8  8 0 12
    uv 0 0  0 0.3  0 0.6  0 1  0.5 0  0.5 0.3  0.5 0.6  0.5 1  1 0  1 0.3  1 0.6  1 1
    indices 0 4 1  4 5 1  1 5 2  5 6 2  2 6 3  6 7 3  4 8 5  8 9 5  5 9 6  9 10 6  6 10 7  10 11 7
    pin 0 020000000000000000000000000000000000000000000000000000000000a040
    weight 11 255
  end
)");
    return text;
}

TEST_F(MdlFrameTest, ClothIsAPartThatStepsWithItsModel) {
    ModelInstance* m = Make(Model(0xB4, ClothWalker()), kModelReadyChecked);
    ASSERT_NE(m->built, nullptr);
    ASSERT_EQ(m->built->cloths.size(), 1u);
    ASSERT_NE(m->built->cloths[0], HGrCloth::None);
    EXPECT_EQ(m->built->clothPart, 1u);
    EXPECT_EQ(m->built->parts, 2u);
    EXPECT_EQ(ModelBuiltPart(m->built, 1), 1u);
    GrCloth* cloth = GrClothFromHandle(m->built->cloths[0]);
    EXPECT_EQ(cloth->attachedCount, 4u);
    EXPECT_EQ(cloth->flags & GrClothSkinned, uint32_t(GrClothSkinned));
    EXPECT_EQ(cloth->weights.Count(), 8u);
    ASSERT_EQ(cloth->colliders.Count(), 1u);
    EXPECT_EQ(cloth->colliders[0].kind, uint32_t(GrClothColliderSphere));
    EXPECT_FLOAT_EQ(cloth->colliders[0].radius, 5.0f);
    EXPECT_GT(cloth->levels[0].constraints.Count(), 0u);
    EXPECT_EQ(static_cast<void*>(GrModelFromHandle(m->graphics)->parts[1].dynamicGeometry), static_cast<void*>(cloth));
    ModelPlaySequence(handles[0], 1, kModelPlayCut);
    const Vector3 before = cloth->levels[cloth->activeLevel].Current()[5];
    for (int f = 0; f < 6; ++f) ModelRender(handles[0], nullptr, 0.05f, 0);
    const Vector3 after = cloth->levels[cloth->activeLevel].Current()[5];
    EXPECT_NE(after.z, before.z); // a free particle fell or was carried
    // Far away the cloth takes its simplified form, and back near its full form.
    ModelViewChanged(0, 100000, 0, 0, -1, 0);
    ModelRender(handles[0], nullptr, 0.05f, 0);
    EXPECT_EQ(m->detail & 0x8u, 0x8u);
    EXPECT_EQ(cloth->activeLevel, cloth->levelCount - 1);
    ModelViewChanged(0, 0, 0, 0, -1, 0);
    ModelRender(handles[0], nullptr, 0.05f, 0);
    EXPECT_EQ(m->detail & 0x8u, 0u);
    EXPECT_EQ(cloth->activeLevel, 0u);
}

TEST_F(MdlFrameTest, AClothWithoutAClothValueIsLeftOutAndTheOtherPartsKeepTheirNumbers) {
    std::string text = ClothWalker();
    text.replace(text.find("copied=0x3f800000"), 17, "copied=0");
    // A streak after the cloth: numbered part 2, drawn as part 1.
    text.replace(text.find("  geoset"), 0,
                 "  streak 0000000000000000ffffffff00000000\n  endpoint " + std::string(168, '0') + "\n");
    HvLogLines log;
    ModelInstance* m = Make(Model(0xB5, text), kModelReadyChecked);
    ASSERT_NE(m->built, nullptr);
    EXPECT_EQ(HvLogLines::Count(L"cloth value"), 1u);
    ASSERT_EQ(m->built->cloths.size(), 1u);
    EXPECT_EQ(m->built->cloths[0], HGrCloth::None);
    EXPECT_EQ(m->built->parts, 2u);
    EXPECT_EQ(ModelBuiltPart(m->built, 1), kModelNoPart);
    EXPECT_EQ(m->built->streakPart, 2u);
    EXPECT_EQ(ModelBuiltPart(m->built, 2), 1u);
    ModelPlaySequence(handles[0], 1, kModelPlayCut);
    ModelRender(handles[0], nullptr, 0.05f, 0);
}

// A lightning from link location 0 to a target that takes only its height from the target
// property (flag 0x1); bolts live 0.5 s, the source fires every 10 ms.
std::string LightningWalker(const char* flags) {
    std::string text = kWalker;
    text.replace(text.find("  geoset"), 0,
                 std::string("  lightning ") + flags +
                     "00000000"
                     "0000003f0000003f"
                     "00000000"
                     "04000000"
                     "00000000"
                     "0000803f"
                     "0000803f"
                     "00000000"
                     "01000000"
                     "01000000\n"
                     "  lsource 00000000"
                     "00000000"
                     "0ad7233c"
                     "0000000000000000"
                     "01000000\n"
                     "  ltarget 00000000"
                     "00000000"
                     "0000000000000000\n");
    return text;
}

TEST_F(MdlFrameTest, LightningRunsFromItsLinkLocationToItsTarget) {
    ModelInstance* m = Make(Model(0xB6, LightningWalker("01000000")), kModelReadyChecked, {100, 0, 0});
    ASSERT_NE(m->built, nullptr);
    ASSERT_EQ(m->built->lightnings.size(), 1u);
    ASSERT_NE(m->built->lightnings[0], HGrLightning::None);
    EXPECT_EQ(m->built->lightningPart, 1u);
    GrLightning* l = GrLightningFromHandle(m->built->lightnings[0]);
    ASSERT_EQ(l->sources.Count(), 1u);
    ASSERT_EQ(l->targets.Count(), 1u);
    m->properties[2][2] = 50; // the lightning target property, a world point
    ModelPlaySequence(handles[0], 1, kModelPlayCut);
    for (int f = 0; f < 5; ++f) ModelRender(handles[0], nullptr, 0.02f, 0);
    // The link location in the world (the lightning's slot is the identity).
    EXPECT_NEAR(l->sources[0].position.x, 100.0f, 1e-3f);
    EXPECT_NEAR(l->sources[0].position.z, m->links[0].position.z, 1e-3f);
    EXPECT_NEAR(l->targets[0].position.x, 100.0f, 1e-3f);
    EXPECT_NEAR(l->targets[0].position.z, 50.0f, 1e-3f);
    EXPECT_GT(l->bolts.Count(), 0u);
    // A hidden link location silences its source: the bolts die out.
    m->links[0].visible = 0;
    for (int f = 0; f < 40; ++f) ModelRender(handles[0], nullptr, 0.02f, 0);
    EXPECT_EQ(l->bolts.Count(), 0u);
}

TEST_F(MdlFrameTest, PartsWithoutOwnColourKeysTakeTheBaseColourOnRefresh) {
    // The emitter's and the lightning's materials (texture group 0) have no colour track of
    // their own: on a tint change every part but the streak gets the new base colour.
    std::string text = EmitterWalker("00000000");
    text.replace(text.find("  geoset"), 0,
                 std::string("  lightning 01000000") +
                     "00000000"
                     "0000003f0000003f"
                     "00000000"
                     "04000000"
                     "00000000" +
                     "0000803f"
                     "0000803f"
                     "00000000"
                     "01000000"
                     "01000000\n"
                     "  lsource 00000000"
                     "00000000"
                     "0ad7233c"
                     "0000000000000000"
                     "01000000\n"
                     "  ltarget 00000000"
                     "00000000"
                     "0000000000000000\n");
    ModelInstance* m = Make(Model(0xB7, text), kModelReadyChecked);
    ASSERT_NE(m->built, nullptr);
    ASSERT_EQ(m->built->parts, 3u);
    GrModel* g = GrModelFromHandle(m->graphics);
    // Built with the default tint (0.4, 0.4, 0.5).
    for (uint32_t p = 0; p < 3; ++p) EXPECT_EQ(g->parts[p].color, 0xFF66667Fu) << p;
    // The tint property changes and the part colours are marked for refresh.
    const float tint[4] = {1, 0.5f, 0, 1};
    std::memcpy(m->properties[3], tint, sizeof tint);
    m->flags |= kModelColoursRefresh;
    ModelPlaySequence(handles[0], 1, kModelPlayCut);
    ModelRender(handles[0], nullptr, 0.05f, 0);
    for (uint32_t p = 0; p < 3; ++p) EXPECT_EQ(g->parts[p].color, 0xFFFF7F00u) << p;
}

} // namespace
