// The floating tags in the UI harness: floating texts, health numbers and model texts made under
// the recording parent as the in-game view makes them (child 0x1000000 + agent, layer -7), the
// test's agents, camera eye and preference 7 behind the tags' hooks, identity camera transforms
// (an agent at (x, y, 13) with height 0 anchors at u = x, v = y), and frame updates (message 60)
// sent with exact elapsed times so that path ends and key times are hit exactly. The curves,
// glyph layout and fade are also checked directly on their functions.
#include "Ui/At/AtApi.h"
#include "Ui/At/AtBase.h"
#include "Ui/At/AtFloat.h"

#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Gr/GrTrans.h"
#include "Text/TextApi.h"
#include "Ui/At/AtTest.h"
#include "Ui/Game/GmViewNotify.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

struct FloatWorld {
    std::map<AgentId, Vector3> agents;
    std::map<AgentId, uint32_t> allegiance;
    Vector3 eye{0.0f, 0.0f, 13.0f};
    uint32_t pref7 = 25;
};
FloatWorld* s_fw = nullptr;
FloatWorld& W() { return *s_fw; }

AtHooks Hooks() {
    AtHooks h = AtDefaultHooks();
    h.ViewSize = [](uint32_t* w, uint32_t* hh) {
        *w = 800;
        *hh = 600;
    };
    h.CameraEye = [](Vector3* e) { *e = W().eye; };
    h.AgentValid = [](AgentId a) -> uint32_t { return W().agents.count(a) ? 1 : 0; };
    h.AgentPosition = [](AgentId a, Vector3* out) { *out = W().agents.at(a); };
    h.AgentHeight = [](AgentId) { return 0.0f; };
    h.AgentAllegiance = [](AgentId a) -> uint32_t { return W().allegiance.count(a) ? W().allegiance[a] : 7u; };
    h.PrefNumber = [](uint32_t n) { return n == 7 ? W().pref7 : 0u; };
    return h;
}

CAtFloat* TagOf(FrameId f) {
    for (CAtFloat* t = AtFloatListFirst(); t; t = t->floatNext)
        if (t->frame == f) return t;
    return nullptr;
}
CAtModelFloat* ModelOf(FrameId f) { return dynamic_cast<CAtModelFloat*>(TagOf(f)); }

class AtFloatTest : public UiHarness {
protected:
    std::string StringSource() const override { return UiHarness::StringSource() + "8 %str1%\n"; }
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        s_fw = &world;
        const AtHooks h = Hooks();
        AtSetHooks(&h);
        Cameras();
        AtInitialize();
        Step(0.016f);
    }
    void TearDown() override {
        if (AtIsRunning()) AtShutdown();
        AtSetHooks(nullptr);
        s_fw = nullptr;
        UiHarness::TearDown();
    }
    static void Cameras() {
        GrTransLoadIdentity(GrStackProjection);
        GrTransLoadIdentity(GrStackView);
    }
    void Put(AgentId a, float u, float v) { world.agents[a] = Vector3{u, v, 13.0f}; }
    static const wchar_t* Coded(const wchar_t* literal) { return TextEncodeParams(8, 7u, literal, 0u); }

    FrameId Make(FrameProc proc, AgentId a, const void* record) {
        Cameras();
        const FrameId f =
            FrameCreate(Parent(), 0, kAtRangeFloat + a, proc, reinterpret_cast<intptr_t>(record), nullptr);
        if (f) FrameSetLayer(f, -7);
        return f;
    }
    FrameId Text(AgentId a, uint32_t fast, const wchar_t* text = L"Dodged") {
        const AtFloatInfo info{a, 5, text ? Coded(text) : nullptr, 0xFFC0C0C0u, 0, fast};
        return Make(&AtFloatProc, a, &info);
    }
    FrameId Number(AgentId a, int32_t value, uint32_t kind = 0, AgentId source = 0, uint32_t skill = 0,
                   uint32_t labelMode = 0, const wchar_t* skillName = nullptr) {
        const AtModelNumberInfo info{a, kind, skillName ? Coded(skillName) : nullptr, 0, 0, 0, skill, labelMode, source,
                                     value};
        return Make(&AtModelNumberProc, a, &info);
    }
    FrameId ModelText(AgentId a, const wchar_t* text) {
        const AtModelTextInfo info{a, 3, Coded(text), 0xFFFFFFFFu, 0, {0, 0, 0}, 0};
        return Make(&AtModelTextProc, a, &info);
    }
    // One frame of the given elapsed seconds to one tag.
    static void Frame(FrameId f, float seconds) {
        Cameras();
        const float record[2] = {seconds, seconds};
        FrameMsgSend(f, kFrameMsgUpdate, reinterpret_cast<intptr_t>(record), 0);
    }

    FloatWorld world;
};

// ---- The fade and the path ------------------------------------------------------------------

TEST(AtFloatFade, RampsEndAtTheRowsFractionsAndRoundToNearest) {
    struct Case {
        uint32_t motion;
        float p;
        uint32_t alpha;
    };
    const Case cases[] = {
        {0, 0.0f, 0},      {0, 0.01f, 51},  {0, 0.049f, 250}, {0, 0.05f, 255}, {0, 0.5f, 255},
        {0, 0.75f, 128},   {0, 1.0f, 0},    {1, 0.1f, 102},   {1, 0.25f, 255}, {1, 0.75f, 255},
        {1, 0.76f, 245},   {1, 0.999f, 1},  {1, 0.2499f, 255},
    };
    for (const Case& c : cases) EXPECT_EQ(AtFloatAlpha(c.motion, c.p), c.alpha) << c.motion << " " << c.p;
}

// With a camera named by the hooks, a tag projects its agent through that camera whatever the
// camera-view stack holds (the in-game view names its camera; its tags are made and stepped
// where the stack holds identity); without one, through the stack.
TEST_F(AtFloatTest, TagsProjectThroughTheCameraTheHooksName) {
    Put(8, 500.0f, 0.0f); // far outside the identity camera's square
    static Vector3 s_eye, s_target;
    s_eye = Vector3{400.0f, 0.0f, 1.0f};
    s_target = Vector3{500.0f, 0.0f, 1.0f}; // the anchor: 12 above height 0 at z 13
    AtHooks h = Hooks();
    h.CameraView = [](Vector3* e, Vector3* t) -> uint32_t {
        *e = s_eye;
        *t = s_target;
        return 1;
    };
    AtSetHooks(&h);
    const FrameId f = Number(8, -12);
    ASSERT_TRUE(f);
    Frame(f, 0.1f);
    EXPECT_TRUE(FrameIsShown(f)) << "the camera looks at the agent";
    CAtFloat* t = TagOf(f);
    ASSERT_NE(t, nullptr);
    const FramePoint centre = FrameMapFromUnit(Parent(), FramePoint{0.0f, 0.0f});
    EXPECT_NEAR(t->anchor.x, centre.x, 1.0f);
    EXPECT_NEAR(t->anchor.y, centre.y, 1.0f);
    h.CameraView = nullptr;
    AtSetHooks(&h);
    Frame(f, 0.1f);
    EXPECT_FALSE(FrameIsShown(f)) << "the identity stack leaves the agent off screen";
}

TEST_F(AtFloatTest, TextRisesFadesAndDestroysItselfPastItsPath) {
    Put(3, 0.0f, 0.0f);
    const FrameId f = Text(3, 1);
    ASSERT_TRUE(f);
    PumpTexts();
    CAtFloat* t = TagOf(f);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->word, 5u);
    EXPECT_EQ(t->motion, 0u);
    EXPECT_FALSE(FrameIsEnabled(f));
    // Quick row: 40 units a second from -15. At -12.5 (5 %) the text is fully opaque.
    t->offset.y = -15.0f;
    Frame(f, 0.0625f);
    EXPECT_EQ(t->offset.y, -12.5f);
    EXPECT_EQ(t->color >> 24, 255u);
    EXPECT_EQ(t->color & 0xFFFFFFu, 0xC0C0C0u);
    EXPECT_TRUE(FrameIsShown(f));
    // Exactly at the end (offset 35) it is still there; the next frame past it destroys it.
    t->offset.y = -15.0f;
    Frame(f, 1.25f);
    ASSERT_TRUE(FrameIsValid(f));
    EXPECT_EQ(t->offset.y, 35.0f);
    EXPECT_EQ(t->color >> 24, 0u);
    Frame(f, 0.001f);
    EXPECT_FALSE(FrameIsValid(f));
    EXPECT_EQ(AtFloatListCount(), 0u);
}

TEST_F(AtFloatTest, HiddenAgentKeepsItsTextHiddenUntilItEnds) {
    Put(4, 0.0f, 0.0f);
    const FrameId f = Text(4, 0);
    PumpTexts();
    ASSERT_TRUE(TagOf(f));
    EXPECT_EQ(TagOf(f)->motion, 1u);
    world.agents.erase(4);
    Frame(f, 1.0f);
    EXPECT_FALSE(FrameIsShown(f));
    Frame(f, 1.01f); // slow row: 2 s
    EXPECT_FALSE(FrameIsValid(f));
}

TEST_F(AtFloatTest, RecordsOutOfRangeOrWithoutTextAreLoggedAndDropped) {
    HvLogLines log;
    Put(6, 0.0f, 0.0f);
    const AtFloatInfo tooLarge{0x1000000, 0, Coded(L"Lost"), 0xFFFFFFFFu, 0, 1};
    const AtModelNumberInfo number{0x1000001, 0, nullptr, 0, 0, 0, 0, 0, 0, 12};
    const AtModelTextInfo text{6, 0, nullptr, 0xFFFFFFFFu, 0, {0, 0, 0}, 0};
    const std::pair<FrameProc, const void*> records[] = {
        {&AtFloatProc, &tooLarge}, {&AtModelNumberProc, &number}, {&AtModelTextProc, &text}, {&AtFloatProc, nullptr}};
    for (const auto& r : records) {
        const size_t lines = log.Lines().size();
        const FrameId f = r.second ? Make(r.first, 6, r.second) : Text(6, 1, nullptr);
        EXPECT_TRUE(f);
        EXPECT_FALSE(FrameIsShown(f));
        EXPECT_GT(log.Lines().size(), lines);
        EXPECT_EQ(AtFloatListCount(), 0u);
    }
    // A skill id beyond the table drops the label only.
    const FrameId f = Number(6, -3, 0, 0, 0x7FFFFFFF, 1);
    ASSERT_TRUE(ModelOf(f));
    EXPECT_EQ(ModelOf(f)->width, 32.0f);
    EXPECT_GE(log.Count(L"skill 2147483647 unknown"), 1u);
}

// ---- Sidestep ---------------------------------------------------------------------------------

TEST_F(AtFloatTest, NewTagsStepAsideAlternatelyAndLoneTagsStay) {
    for (AgentId a : {1u, 2u, 3u, 4u}) Put(a, 0.0f, 0.0f);
    Put(5, 0.9f, 0.0f);
    const FrameId n1 = Number(1, 250); // alone: not moved
    ASSERT_TRUE(ModelOf(n1));
    EXPECT_EQ(ModelOf(n1)->offset.x, 0.0f);
    const float s = ModelOf(n1)->tagScale;
    const float w = 64.0f * s;
    // The first sidestep after start moves toward decreasing x: by the overlap, then the margin.
    const FrameId n2 = Number(2, 250);
    ASSERT_TRUE(ModelOf(n2));
    EXPECT_EQ(ModelOf(n2)->xMax, ModelOf(n1)->xMin);
    EXPECT_FLOAT_EQ(ModelOf(n2)->offset.x, -w - 10.0f);
    EXPECT_FLOAT_EQ(ModelOf(n2)->savedOffset.x, -w - 10.0f);
    // The next toward increasing x.
    const FrameId n3 = Number(3, 250);
    ASSERT_TRUE(ModelOf(n3));
    EXPECT_EQ(ModelOf(n3)->xMin, ModelOf(n1)->xMax);
    EXPECT_FLOAT_EQ(ModelOf(n3)->offset.x, w + 10.0f);
    // One that overlaps nothing is not moved and gets no margin (the direction still alternates).
    const FrameId far = Number(5, 250);
    ASSERT_TRUE(ModelOf(far));
    EXPECT_EQ(ModelOf(far)->offset.x, 0.0f);
    const FrameId n4 = Number(4, 250); // increasing again: past n1 and then n3
    ASSERT_TRUE(ModelOf(n4));
    EXPECT_EQ(ModelOf(n4)->xMin, ModelOf(n3)->xMax);
    EXPECT_EQ(AtFloatListCount(), 5u);
}

TEST_F(AtFloatTest, TextsAndNumbersStepAsideFromEachOther) {
    Put(1, 0.0f, 0.0f);
    Put(2, 0.0f, 0.0f);
    Put(3, 0.0f, 0.0f);
    const FrameId n = Number(1, -40); // alone
    const FrameId t = Text(2, 1);      // the first sidestep: decreasing x, out of the number
    ASSERT_TRUE(TagOf(t));
    const CAtBase* num = ModelOf(n);
    const CAtBase* txt = TagOf(t);
    EXPECT_GT(txt->xMax, txt->xMin);
    EXPECT_EQ(txt->xMax, num->xMin);
    EXPECT_FLOAT_EQ(txt->offset.x, -((txt->xMax - txt->xMin) + (num->xMax - num->xMin)) / 2 - 4.0f);
    const FrameId n2 = Number(3, -40); // the second: increasing x, out of both
    const CAtBase* num2 = ModelOf(n2);
    ASSERT_TRUE(num2);
    EXPECT_GE(num2->xMin, num->xMax);
    EXPECT_GE(num2->xMin, txt->xMax);
}

namespace {

// The plain walk: over every listed tag, from the first again after each move.
void SidestepOverEveryTag(CAtBase* tag, uint32_t direction, float margin) {
    bool moved = false;
    for (uint32_t pass = 0; pass < 4096; ++pass) {
        bool hit = false;
        for (CAtFloat* c = AtFloatListFirst(); c; c = c->floatNext) {
            if (c == tag || !(std::max(tag->xMin, c->xMin) < std::min(tag->xMax, c->xMax) &&
                              std::max(tag->yMin, c->yMin) < std::min(tag->yMax, c->yMax)))
                continue;
            AtFloatShift(tag, direction, tag->xMax - c->xMin);
            moved = hit = true;
            break;
        }
        if (!hit) break;
    }
    if (moved) tag->offset.x += direction == 1 ? -margin : margin;
}

} // namespace

// Rows of tags that partly share their heights, some piled on one spot: each new tag lands where
// the plain walk over every listed tag lands it, and the directions alternate from decreasing x.
TEST_F(AtFloatTest, SidestepLandsWhereAWalkOverEveryTagLands) {
    ASSERT_EQ(AtFloatListCount(), 0u);
    AtFloatListInit(); // the next sidestep is the first: toward decreasing x
    std::vector<std::unique_ptr<CAtFloat>> tags;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    uint32_t moves = 0;
    for (uint32_t i = 0; i < 300; ++i) {
        auto tag = std::make_unique<CAtFloat>(0);
        const bool piled = next(4) == 0;
        const float x = piled ? 100.0f : float(next(400)), y = float(next(8) * 10), w = float(10 + next(30));
        tag->xMin = x;
        tag->xMax = x + w;
        tag->yMin = y;
        tag->yMax = y + 12.0f;
        tag->offset = Vector2{0.0f, -15.0f};
        tag->pos = Vector2{x, y};
        CAtBase plain(0);
        plain.xMin = tag->xMin;
        plain.xMax = tag->xMax;
        plain.yMin = tag->yMin;
        plain.yMax = tag->yMax;
        plain.offset = tag->offset;
        plain.pos = tag->pos;
        AtFloatSidestep(tag.get(), 4.0f);
        SidestepOverEveryTag(&plain, i % 2 == 0 ? 1 : 0, 4.0f);
        EXPECT_EQ(tag->xMin, plain.xMin) << i;
        EXPECT_EQ(tag->xMax, plain.xMax) << i;
        EXPECT_EQ(tag->offset.x, plain.offset.x) << i;
        EXPECT_EQ(tag->pos.x, plain.pos.x) << i;
        EXPECT_EQ(tag->yMin, plain.yMin) << i;
        moves += tag->offset.x != 0.0f ? 1 : 0;
        AtFloatListAppend(tag.get());
        tags.push_back(std::move(tag));
    }
    EXPECT_GT(moves, 200u); // most tags did step aside, many past several others
}

TEST_F(AtFloatTest, ShiftAndRectangleChecks) {
    CAtBase t(0);
    EXPECT_EQ(AtRectIsSet(&t), 0u);
    t.xMin = 10.0f;
    t.xMax = 30.0f;
    t.offset.x = 2.0f;
    EXPECT_EQ(AtRectIsSet(&t), 1u);
    AtFloatShift(&t, 1, 5.0f);
    EXPECT_EQ(t.xMin, 5.0f);
    EXPECT_EQ(t.xMax, 25.0f);
    EXPECT_EQ(t.offset.x, -3.0f);
    EXPECT_EQ(t.pos.x, 5.0f);
    AtFloatShift(&t, 0, 7.0f);
    EXPECT_EQ(t.xMin, 12.0f);
    EXPECT_EQ(t.offset.x, 4.0f);
    CAtBase y(0);
    y.yMax = -0.5f;
    EXPECT_EQ(AtRectIsSet(&y), 1u);
}

TEST_F(AtFloatTest, NumberBesideAnUnplacedOneShiftsRightByItsOwnWidth) {
    world.agents[1] = Vector3{5.0f, 0.0f, 13.0f}; // off screen: never placed
    Put(2, 0.0f, 0.0f);
    const FrameId hidden = Number(1, 9);
    ASSERT_TRUE(ModelOf(hidden));
    EXPECT_EQ(AtRectIsSet(ModelOf(hidden)), 0u);
    const FrameId f = Number(2, 9);
    const CAtModelFloat* m = ModelOf(f);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->offset.x, 32.0f * m->tagScale + 10.0f);
}

// ---- Curves and scale -------------------------------------------------------------------------------

TEST(AtCurves, KeyTimesGiveKeyValuesAndTheEndsHold) {
    AtCurvesInit();
    for (uint32_t s = 0; s < kAtCurveSetCount; ++s) EXPECT_EQ(AtCurveSetGet(s).duration, 1.25f);
    for (uint32_t s = 0; s < kAtCurveSetCount; ++s) {
        const AtCurveSet& set = AtCurveSetGet(s);
        for (const AtCurve* c : {&set.size, &set.opacity, &set.rise})
            for (uint32_t smooth = 0; smooth < 2; ++smooth) {
                for (uint32_t k = 0; k < c->count; ++k)
                    EXPECT_EQ(AtCurveEval(c->keys, c->count, c->keys[k].time, smooth), c->keys[k].value) << s << " " << k;
                EXPECT_EQ(AtCurveEval(c->keys, c->count, 7.0f, smooth), c->keys[c->count - 1].value);
                EXPECT_EQ(AtCurveEval(c->keys, c->count, -1.0f, smooth), c->keys[0].value);
            }
    }
    EXPECT_EQ(AtCurveEval(nullptr, 0, 0.5f, 1), 0.0f);
    // Linear and Catmull-Rom between keys: points on a line stay on it; the ends repeat.
    const AtCurveKey line[] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 2.0f}, {3.0f, 3.0f}};
    EXPECT_EQ(AtCurveEval(line, 4, 1.5f, 1), 1.5f);
    EXPECT_EQ(AtCurveEval(line, 4, 2.25f, 0), 2.25f);
    const AtCurveKey two[] = {{0.0f, 0.0f}, {1.0f, 1.0f}};
    EXPECT_EQ(AtCurveEval(two, 2, 0.5f, 1), 0.5f);
    EXPECT_EQ(AtCurveEval(two, 2, 0.25f, 1), 0.203125f);
    const AtCurveKey same[] = {{1.0f, 4.0f}, {1.0f, 6.0f}, {2.0f, 8.0f}};
    EXPECT_EQ(AtCurveEval(same, 3, 1.0f, 0), 4.0f);
    // The rise of set 0 halfway.
    const AtCurve& rise = AtCurveSetGet(0).rise;
    EXPECT_EQ(AtCurveEval(rise.keys, rise.count, 0.625f, 0), rise.keys[0].value + 0.5f * (150.0f - rise.keys[0].value));
}

TEST_F(AtFloatTest, ScaleFollowsPreferenceAndDistanceAndNeverDropsBelowHalf) {
    struct Case {
        uint32_t pref;
        float distance;
        float scale;
    };
    const Case cases[] = {
        {0, 0.0f, 0.7f * 1.1f}, {100, 0.0f, 1.5f * 1.1f}, {50, 1000.0f, 1.1f * (1.1f - 0.1f)},
        {100, 5000.0f, 0.5f},   {0, 2000.0f, 0.5f},
    };
    Put(1, 0.0f, 0.0f);
    for (const Case& c : cases) {
        world.pref7 = c.pref;
        world.eye = Vector3{0.0f, c.distance, 13.0f};
        EXPECT_NEAR(AtModelFloatScale(1), c.scale, 1e-5f) << c.pref << " " << c.distance;
    }
    world.pref7 = 100;
    EXPECT_NEAR(AtModelFloatScale(99), 1.5f, 1e-6f); // no view: no distance factor
}

TEST_F(AtFloatTest, NumbersAnimateOnTheirSetAndEndWhenTheOpacityReachesZero) {
    Put(1, 0.0f, 0.0f);
    const FrameId f = Number(1, 250);
    CAtModelFloat* m = ModelOf(f);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->curveSet, 0u);
    const AtCurveSet& set = AtCurveSetGet(0);
    Frame(f, 0.424039f);
    EXPECT_EQ(m->alpha, 1.0f);
    EXPECT_EQ(m->scale, set.size.keys[0].value * m->tagScale);
    EXPECT_EQ(m->offset.y, AtCurveEval(set.rise.keys, 2, m->time, 0) * m->tagScale + m->savedOffset.y);
    EXPECT_TRUE(FrameIsShown(f));
    EXPECT_EQ(FrameGetAlpha(f), 1.0f);
    // The view goes: hidden, still animating.
    world.agents.erase(1);
    Frame(f, 0.5f);
    ASSERT_TRUE(FrameIsValid(f));
    EXPECT_FALSE(FrameIsShown(f));
    m->time = 1.0f;
    Frame(f, 0.25f); // exactly the end: opacity 0
    EXPECT_FALSE(FrameIsValid(f));
    EXPECT_EQ(AtFloatListCount(), 0u);
}

// ---- Health numbers -----------------------------------------------------------------------------

TEST(AtNumberGlyphs, SignThenDigitsMostSignificantFirst) {
    struct Case {
        int32_t value;
        std::vector<uint32_t> cells;
    };
    const Case cases[] = {
        {0, {0}},
        {-7, {10, 7}},
        {250, {11, 2, 5, 0}},
        {123456, {11, 1, 2, 3, 4, 5, 6}},
        {1234567, {11, 1, 2, 3, 4, 5, 6, 7}},
        {-2147483647 - 1, {10, 2, 1, 4, 7, 4, 8, 3, 6, 4, 8}},
    };
    for (const Case& c : cases) {
        uint32_t cells[kAtGlyphMax] = {};
        const uint32_t n = AtNumberGlyphs(c.value, cells);
        EXPECT_EQ(std::vector<uint32_t>(cells, cells + n), c.cells) << c.value;
    }
}

TEST_F(AtFloatTest, NumberWidthSetAndDigitTextureByKindValueAndSource) {
    Put(1, 0.0f, 0.0f);
    struct Case {
        int32_t value;
        float width;
        uint32_t set;
    };
    for (const Case& c : {Case{0, 16.0f, 1}, Case{-7, 32.0f, 1}, Case{250, 64.0f, 0}, Case{1234567, 128.0f, 0}}) {
        const FrameId f = Number(1, c.value);
        ASSERT_TRUE(ModelOf(f));
        EXPECT_EQ(ModelOf(f)->width, c.width) << c.value;
        EXPECT_EQ(ModelOf(f)->height, 52.0f);
        EXPECT_EQ(ModelOf(f)->curveSet, c.set);
        EXPECT_EQ(ModelOf(f)->value, c.value);
        EXPECT_NE(ModelOf(f)->model, HGrModel::None);
        FrameDestroy(f);
    }
    Put(20, 0.5f, 0.0f);
    world.allegiance[20] = 3;
    Put(21, 0.5f, 0.0f);
    world.allegiance[21] = 1;
    struct Tex {
        uint32_t kind;
        int32_t value;
        AgentId source;
        uint32_t file;
    };
    const Tex cases[] = {
        {0, 30, 0, 265565},   {0, -30, 20, 265567}, {0, -30, 21, 265568}, {0, -30, 0, 265567}, {0, 0, 21, 265568},
        {0, -30, 99, 265567}, {2, 30, 0, 265566},   {2, -30, 21, 265566}, {1, 30, 0, 265569},  {7, -1, 21, 265569},
    };
    for (const Tex& c : cases)
        EXPECT_EQ(AtDigitTextureFile(c.kind, c.value, c.source), c.file) << c.kind << " " << c.value << " " << c.source;
}

TEST_F(AtFloatTest, SkillLabelsWidenTheNumber) {
    Put(1, 0.0f, 0.0f);
    Put(2, 0.0f, 0.0f);
    world.allegiance[2] = 1;
    // The icon sits right of the digits and widens the tag by 42.
    const FrameId icon = Number(1, -7, 0, 0, 12, 1);
    ASSERT_TRUE(ModelOf(icon));
    EXPECT_EQ(ModelOf(icon)->width, 32.0f + 42.0f);
    FrameDestroy(icon);
    // The name: centred on the digits at y -20, widening the tag when wider.
    const FrameId name = Number(1, -7, 0, 2, 12, 2, L"Searing Rebuke of the Northern Wind");
    PumpTexts();
    const CAtModelFloat* m = ModelOf(name);
    ASSERT_TRUE(m);
    const FrameId label = FrameGetChild(name, 2);
    ASSERT_TRUE(label);
    const FrameSize size = FrameCalcSize(label, FrameSize{0.0f, 0.0f});
    ASSERT_GT(size.w, 32.0f);
    EXPECT_EQ(m->width, size.w);
    EXPECT_EQ(m->color, 0xFFFFFF00u); // caused by a friendly agent
    FramePlacement at{};
    FrameGetPlacement(label, &at);
    EXPECT_EQ(at.p0, (32.0f - size.w) * 0.5f);
    EXPECT_EQ(at.p1, -20.0f);
}

// ---- Model texts ------------------------------------------------------------------------------------

TEST_F(AtFloatTest, ModelTextBuildsOnceDecodedAndEmptyTextMeasuresNothing) {
    Put(1, 0.0f, 0.0f);
    const FrameId f = ModelText(1, L"Critical");
    ASSERT_TRUE(f);
    PumpTexts();
    CAtModelFloat* m = ModelOf(f);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->curveSet, 2u);
    EXPECT_GT(m->width, 0.0f);
    EXPECT_GT(m->height, 0.0f);
    EXPECT_NE(m->model, HGrModel::None);
    FrameDestroy(f);
    HvLogLines log;
    const FrameId e = ModelText(2, L"");
    Put(2, 0.0f, 0.0f);
    PumpTexts();
    CAtModelFloat* em = ModelOf(e);
    ASSERT_TRUE(em);
    EXPECT_EQ(em->width, 0.0f);
    EXPECT_EQ(em->height, 0.0f);
    EXPECT_EQ(em->model, HGrModel::None);
    // It still ends on time.
    Frame(e, 1.2f);
    EXPECT_TRUE(FrameIsValid(e));
    Frame(e, 0.05f);
    EXPECT_FALSE(FrameIsValid(e));
}

// ---- The agent view's records -------------------------------------------------------------------

// A view of the agent view that reports floating texts; it draws nothing.
class AtReportingView : public CAgentView {
public:
    explicit AtReportingView(AgentId id) : CAgentView(0, kAgentViewCharacter) {
        agentId = id;
        position = {0.0f, 0.0f, 0.0f};
        maxOpacity = 255;
    }
    uint32_t Draw(bool, float, Array<HGrModel>*) override { return 0; }
};

// The in-game view's handler hears the agent view's broadcasts: it makes the tags.
intptr_t AtReportRelayProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code >= 0x10000000u) GmViewNotifyHandle(FrameGetParent(msg->frame), msg->code, wparam, lparam);
    return 0;
}

// From the agent view's reports through the in-game view to the tags: each tag reads the
// number's kind, value and source and the model text's text where the agent view wrote them.
TEST_F(AtFloatTest, TheAgentViewsReportsMakeTagsThatReadTheirKindValueSourceAndText) {
    Put(1, 0.0f, 0.0f);
    Put(21, 0.5f, 0.0f);
    world.allegiance[21] = 1;
    AgentViewSetCamera({0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    const FrameId relay = FrameCreate(Parent(), 0, 0, &AtReportRelayProc, 0, nullptr);
    for (uint32_t code : {0x1000000Fu, 0x10000011u}) FrameSubscribe(relay, code);
    AtReportingView v(1);
    // The newest of the agent's floating tags (they stack: each report adds one).
    auto tag = [&] {
        FrameId last = 0;
        for (FrameId c = FrameGetFirstChild(Parent()); c; c = FrameGetNextChild(c))
            if (FrameGetChildId(c) == kAtRangeFloat + 1) last = c;
        return last;
    };

    // A loss caused by a friendly agent: the digits of kind 0 in the friendly colour.
    Cameras();
    v.ReportEvent(uint32_t(-30), 21, 0);
    const CAtModelFloat* loss = ModelOf(tag());
    ASSERT_TRUE(loss);
    EXPECT_EQ(loss->value, -30);
    EXPECT_EQ(loss->word, 0u) << "the number's kind";
    EXPECT_EQ(loss->source, 21u);
    EXPECT_EQ(AtDigitTextureFile(loss->word, loss->value, loss->source), 265568u);
    EXPECT_EQ(loss->width, 48.0f);

    // A skill's number of kind 2 with the skill's icon beside it (label mode 1).
    AgentViewSetFloatingTextMode(0);
    Cameras();
    v.ReportSkill(12, 40, 21, 2);
    const CAtModelFloat* skill = ModelOf(tag());
    ASSERT_TRUE(skill);
    EXPECT_EQ(skill->value, 40);
    EXPECT_EQ(skill->word, 2u);
    EXPECT_EQ(skill->source, 21u);
    EXPECT_EQ(skill->width, 48.0f + 42.0f) << "the icon widens the tag";

    // A model text of the text's id: its kind word, no source, and its decoded text is built.
    Cameras();
    v.ReportEffect(3, 0xFFFFFF00u, 0, 5);
    PumpTexts();
    const CAtModelFloat* text = ModelOf(tag());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->word, 5u);
    EXPECT_EQ(text->source, 0u);
    EXPECT_GT(text->width, 0.0f) << "the text was decoded";
    EXPECT_NE(text->model, HGrModel::None);
    FrameDestroy(relay);
}

} // namespace
