// Post-processing render half: targets, the pass cache and its bodies, the passes of a frame in
// order, their constants, the composite choice, the direct path and the overlay list, all read
// from the recording stub's log.
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/PostProc.h"

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/PostProcManager.h"
#include "tests/Gr/GrTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace gr_post_proc_test {

namespace {

// What a frame asked of the back end, in order: render targets, clears, drawn parts, copies of
// the back buffer and resets.
struct Event {
    char kind; // 'T' target (texture id, flag), 'C' clear (flags, colour), 'D' part (model id),
               // 'B' back buffer copied (texture id), 'R' reset
    uint32_t a = 0;
    // Stays 0 for draws, copies and resets, so an expected event may leave it out, as {'D', id}
    // does.
    uint32_t b = 0;
    bool operator==(const Event& o) const { return kind == o.kind && a == o.a && b == o.b; }
};

// Lets a failed comparison print its events. Ids and colours come out in hexadecimal, and the
// stream stays in that base afterwards.
std::ostream& operator<<(std::ostream& os, const Event& e) {
    return os << e.kind << "(" << std::hex << e.a << "," << e.b << ")";
}

// Reads the stub's log from its first record, so a test clears the log just before the stretch it
// wants to judge. Commands other than these five are dropped, and an equal list therefore says
// nothing about state changes or uploads between them.
std::vector<Event> Events() {
    std::vector<Event> out;
    for (uint32_t i = 0; i < DxStubRecordCount(); ++i) {
        DxStubRecord r = DxStubGetRecord(i);
        switch (r.code) {
        case GrDdiCmdRenderTarget: out.push_back({'T', r.words[0], r.words[1]}); break;
        case GrDdiCmdClear: out.push_back({'C', r.words[0], r.words[1]}); break;
        case GrDdiCmdDrawStatic: out.push_back({'D', r.words[0], 0}); break;
        case GrDdiCmdCopyBackBuffer: out.push_back({'B', r.words[0], 0}); break;
        case GrDdiCmdReset: out.push_back({'R', 0, 0}); break;
        default: break;
        }
    }
    return out;
}

// None maps to GrIdNone, so a pass model that does not exist yet can be asked for without
// dereferencing a null handle.
uint32_t ModelId(HGrModel m) {
    return m == HGrModel::None ? GrIdNone : GrModelFromHandle(m)->Id();
}

// Drives post-processing frame by frame against the stub. Tests describe a device with Report or
// Qualify, start the passes, run Frame, and compare the returned events with ids from Target and
// Pass, which are looked up after the frame because rendering is what makes the pass models.
class PostProcRenderTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        PostProcTestRestart();
        DdiDeviceSelectSettings(GrDeviceGetDefaultId(), 0, 0);
        GrTextureInstall();
        GrMaterialInstall();
        GrModelInstall();
    }
    // The order matters. The hooks go first because the draw hook holds a pointer to this fixture.
    // The frame is ended before models are closed, and the models and pass resources are released
    // before the base class takes the device down.
    void TearDown() override {
        DxStubOnCode(GrDdiCmdDrawStatic, {});
        DxStubOnCode(GrDdiCmdApplySettings, {});
        GrDeviceEndFrame(device);
        for (auto m = models.rbegin(); m != models.rend(); ++m) GrModelClose(*m);
        PostProcShutdown();
        GrTransShutdown(); // the snapshots of the pass models leave no pool behind
        GrDeviceTest::TearDown();
    }
    // Plays the part of the back end reporting a property. The value goes into all three property
    // sets, so a reader gets it from whichever of them it consults.
    void Report(uint32_t property, uint32_t value) {
        for (uint32_t set = 0; set < 3; ++set) DdiDeviceSetProperty(GrDeviceGetDefaultId(), set, property, value, 0);
    }
    // Describes a device that may run every pass: both required capability bits, twice the minimum
    // of 32 MB of video memory, and a nonzero shader quality. Call it before PostProcInit, which
    // is where the allowed passes are decided.
    void Qualify(uint32_t width, uint32_t height) {
        Report(GrPropCaps, 0x80000 | 0x4000);
        Report(GrPropVideoMemory, 64u << 20);
        Report(GrPropShaderQuality, 3);
        Report(GrPropWidth, width);
        Report(GrPropHeight, height);
    }
    // A one-quad model drawn in the scene (sort order 1) or, translucent, in the overlay list
    // (sort order 16).
    HGrModel MakeModel(uint32_t sortOrder) {
        // Overlay models get an alpha of 0x80, about half, and scene models are opaque.
        Color32 white = sortOrder == 16 ? 0x80FFFFFFu : 0xFFFFFFFFu;
        HGrTexture texture = GrTextureCreateSolid(&white);
        uint32_t op = sortOrder == 16 ? 7 : 0;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, sortOrder);
        // The texture and material handles are closed as soon as they have been handed on. Only
        // the model handle is kept, in the list that TearDown closes from the last to the first.
        GrTextureClose(texture);
        HGrModel m = GrModelCreateQuad(Rect{0.0f, 0.0f, 1.0f, 1.0f}, 1, 0.0f, material);
        GrMaterialClose(material);
        GrModelCaptureTransforms(m);
        models.push_back(m);
        return m;
    }
    // One frame: the update, then the render with a log of its own.
    std::vector<Event> Frame(const Array<HGrModel>& scene, const Array<HGrModel>* overlay = nullptr) {
        PostProcUpdate(1.0f / 60.0f);
        GrDeviceEndFrame(device);
        DxStubLogClear();
        // A recognisable colour, expected back as the second word of the clear event.
        Color32 clear = 0x00102030u;
        PostProcRender(scene, overlay, 1, &clear);
        return Events();
    }
    // Slot 0 stands for the back buffer, which has no texture and appears in the log as GrIdNone.
    uint32_t Target(int32_t slot) { return slot == 0 ? GrIdNone : GrTextureGetId(PostProcGetTarget(slot)); }
    uint32_t Pass(uint32_t slot) { return ModelId(PostProcTestPassModel(slot, nullptr)); }
    PostProcBody BodyOf(uint32_t slot) {
        PostProcBody body;
        PostProcTestPassModel(slot, &body);
        return body;
    }
    // The device's value of each named constant whenever a part of a pass model is drawn.
    void WatchConstants() {
        DxStubOnCode(GrDdiCmdDrawStatic, [this](DxStubCall& call) {
            const auto* rec = reinterpret_cast<const GrDdiDrawPartRecord*>(call.record);
            uint32_t count;
            const float* values;
            DdiDeviceGetConstants(call.slot, &count, &values);
            std::array<std::array<float, 4>, PostProcConstCount> seen{};
            for (uint32_t k = 0; k < PostProcConstCount; ++k) {
                // The table holds four floats per id. An id beyond its end is recorded as -1,
                // which none of the expected values use, so a constant that was not set cannot
                // pass for a zero.
                uint32_t id = PostProcGetState().constantIds[k];
                for (uint32_t j = 0; j < 4; ++j) seen[k][j] = id < count ? values[id * 4 + j] : -1.0f;
            }
            constants[rec->modelId].push_back(seen);
        });
    }
    // The draw index runs over all frames since WatchConstants, not within one frame: a blur pass
    // drawn twice a frame has 0 and 1 from the first frame, then 2 and 3. A draw that never
    // happened throws from at() and fails the test.
    const std::array<float, 4>& Constant(uint32_t modelId, PostProcConstant which, size_t draw = 0) {
        return constants[modelId].at(draw)[which];
    }
    std::vector<HGrModel> models;
    std::map<uint32_t, std::vector<std::array<std::array<float, 4>, PostProcConstCount>>> constants;
};

TEST_F(PostProcRenderTest, QualificationNeedsEveryCapabilityAndEnoughMemory) {
    struct Case {
        uint32_t caps, memory, allowed;
    };
    // Both bits 0x80000 and 0x4000 must be present, bit 0x200 must be absent, and memory must
    // reach 32 MB exactly: one byte less allows nothing. The answer is all passes or none.
    const Case cases[] = {
        {0x84000, 32u << 20, 0xFFFFFFFFu},
        {0x84000, (32u << 20) - 1, 0},
        {0x80000, 64u << 20, 0},
        {0x04000, 64u << 20, 0},
        {0x84200, 64u << 20, 0},
    };
    for (const Case& c : cases) {
        Report(GrPropCaps, c.caps);
        Report(GrPropVideoMemory, c.memory);
        PostProcInit();
        EXPECT_EQ(PostProcGetState().allowedPasses, c.allowed) << std::hex << c.caps << " " << c.memory;
        // A device that does not qualify still counts as initialised; only its allowed passes are
        // zero.
        EXPECT_EQ(PostProcIsInitialised(), 1u);
        // Shut down after each case so that the next PostProcInit judges the newly reported
        // device.
        PostProcShutdown();
    }
}

TEST_F(PostProcRenderTest, TargetsFollowTheWindowAndAZeroHeightWindowSkipsThePasses) {
    Qualify(640, 0);
    PostProcInit();
    PostProcSetBaseBloom(0, 0.5f);
    PostProcUpdate(0.016f);
    // The update asks for bloom in spite of the zero height, so it is the render that has to
    // notice the window and skip the passes.
    ASSERT_EQ(PostProcGetState().framePasses, PostProcBloom);
    Array<HGrModel> scene;
    DxStubLogClear();
    PostProcRender(scene, nullptr, 1, nullptr);
    EXPECT_EQ(DxStubCountCode(GrDdiCmdRenderTarget), 0u);
    for (int32_t slot = 0; slot < 5; ++slot) EXPECT_EQ(PostProcGetTarget(slot), HGrTexture::None) << slot;
    // The frame still came out, directly and brightened.
    EXPECT_NE(PostProcTestFallbackQuad(), HGrModel::None);

    Report(GrPropHeight, 480);
    // No new update or start is needed: the render itself makes the targets once the window has a
    // height. Bloom uses slots 1 to 3, while slot 4 stays empty and the out-of-range slot 7
    // answers None.
    PostProcRender(scene, nullptr, 1, nullptr);
    EXPECT_EQ(PostProcGetTarget(0), HGrTexture::None);
    EXPECT_NE(PostProcGetTarget(1), HGrTexture::None);
    EXPECT_NE(PostProcGetTarget(2), HGrTexture::None);
    EXPECT_NE(PostProcGetTarget(3), HGrTexture::None);
    EXPECT_EQ(PostProcGetTarget(4), HGrTexture::None);
    EXPECT_EQ(PostProcGetTarget(7), HGrTexture::None);
    HGrTexture scenes = PostProcGetTarget(3);
    Report(GrPropWidth, 800);
    PostProcRender(scene, nullptr, 1, nullptr);
    EXPECT_EQ(PostProcGetTarget(3), scenes); // resized in place
}

// PostProcInit is not called here, so bloom can only show as a full-screen quad over the directly
// drawn scene. Several frames are drawn on one list to catch a quad being appended to the caller's
// array.
TEST_F(PostProcRenderTest, DirectPathBrightensWithoutGrowingTheCallersList) {
    struct Case {
        int32_t alternate;
        float bloom;
        uint32_t grey;
    };
    // The same bloom of 0.5 gives a darker grey with the alternate flag, 143 against 159, and a
    // bloom of 4.0 ends at the full byte value of 255.
    const Case cases[] = {{0, 0.5f, 159}, {1, 0.5f, 143}, {0, 4.0f, 255}};
    for (const Case& c : cases) {
        PostProcSetBaseBloom(c.alternate, c.bloom);
        PostProcUpdate(0.016f);
        Array<HGrModel> scene;
        for (int frame = 0; frame < 3; ++frame) {
            PostProcRender(scene, nullptr, 0, nullptr);
            EXPECT_EQ(scene.Count(), 0u);
        }
        HGrModel quad = PostProcTestFallbackQuad();
        ASSERT_NE(quad, HGrModel::None);
        // The multiplication copies the grey into all four bytes, alpha included: 159 is 0x9F and
        // gives 0x9F9F9F9F.
        EXPECT_EQ(GrModelFromHandle(quad)->parts[0].color, c.grey * 0x01010101u) << c.bloom;
    }
    GrDeviceEndFrame(device);
    PostProcShutdown();
    // Shutdown must drop the quad and the base bloom as well, otherwise the render below would
    // make a new quad.
    EXPECT_EQ(PostProcTestFallbackQuad(), HGrModel::None);
    PostProcUpdate(0.016f);
    PostProcRender(Array<HGrModel>(), nullptr, 0, nullptr); // bloom 0: no quad made
    EXPECT_EQ(PostProcTestFallbackQuad(), HGrModel::None);
}


// Builds a material from every built-in body and looks for its shader chunk. The log capture is
// opened first, so a body that loads with a complaint fails the test too.
TEST_F(PostProcRenderTest, BodiesAreValidMaterialsWithTheirShaderChunk) {
    GrLogCapture log;
    Color32 white = 0xFFFFFFFFu;
    HGrTexture textures[2] = {GrTextureCreateSolid(&white), GrTextureCreateSolid(&white)};
    for (uint32_t b = 0; b < PostProcBodyCount; ++b) {
        uint32_t size;
        const void* body = PostProcTestBody(static_cast<PostProcBody>(b), &size);
        // Relies on the order of the enumeration: bodies from PostProcBodyBloom onwards sample two
        // textures, those before it one.
        uint32_t count = b >= PostProcBodyBloom ? 2 : 1;
        HGrMaterial m = GrMaterialCreateFromData(size, body, count, textures, 0, nullptr, 0x3E0);
        EXPECT_EQ(GrMaterialIsReady(m), 1u) << b;
        uint32_t implId = GrMaterialGetImplId(GrMaterialFromHandle(m));
        const auto* chunk = static_cast<const char*>(
            DdiMaterialGetChunk(implId, GrDdiChunkTag("DX9S"), nullptr, nullptr, nullptr));
        ASSERT_NE(chunk, nullptr) << b;
        // The length is given because the chunk starts with its four-character tag and goes
        // straight on to other data.
        EXPECT_EQ(std::string(chunk, 4), "DX9S");
        GrMaterialClose(m);
    }
    for (HGrTexture t : textures) GrTextureClose(t);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(PostProcRenderTest, PassCacheMakesTheUnitQuadAtStartAndTheGridOnFirstUse) {
    Qualify(640, 480);
    PostProcInit();
    HGrGeoset quad = PostProcTestGeoset(0);
    ASSERT_NE(quad, HGrGeoset::None);
    EXPECT_EQ(PostProcTestGeoset(1), HGrGeoset::None);
    uint32_t indexCount, vertexCount, fvf;
    const uint16_t* idx = DdiGeosetGetIndices(GrGeosetGetId(GrGeosetFromHandle(quad)), &indexCount, &vertexCount);
    ASSERT_EQ(indexCount, 6u);
    // Two triangles sharing the diagonal between vertices 1 and 2. With the positions checked
    // below, (0,0), (1,0), (0,1) and (1,1), they cover the unit square once and have the same
    // winding.
    EXPECT_EQ(std::vector<uint16_t>(idx, idx + 6), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    const auto* v = static_cast<const float*>(
        DdiVertexDataGet(GrGeosetGetVertexDataId(GrGeosetFromHandle(quad)), &vertexCount, &fvf));
    EXPECT_EQ(fvf, static_cast<uint32_t>(GrFvfPosition));
    ASSERT_EQ(vertexCount, 4u);
    EXPECT_EQ(std::vector<float>(v, v + 12), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));

    PostProcFadeIn(0.0f);
    PostProcSetDistortion(0.1f, 4.0f, 1.0f);
    // Distortion has no composite of its own to trigger, so bloom is switched on to make the frame
    // draw it and thereby build the grid.
    PostProcSetBaseBloom(0, 0.5f);
    Frame(Array<HGrModel>());
    HGrGeoset grid = PostProcTestGeoset(1);
    ASSERT_NE(grid, HGrGeoset::None);
    GrGeoset* g = GrGeosetFromHandle(grid);
    idx = DdiGeosetGetIndices(GrGeosetGetId(g), &indexCount, &vertexCount);
    // 40 by 40 vertices make 39 by 39 cells of two triangles each: 39 * 39 * 6 = 9126 indices over
    // 1600 vertices.
    ASSERT_EQ(indexCount, 9126u);
    v = static_cast<const float*>(DdiVertexDataGet(GrGeosetGetVertexDataId(g), &vertexCount, &fvf));
    ASSERT_EQ(vertexCount, 1600u);
    EXPECT_EQ(fvf, static_cast<uint32_t>(GrFvfPosition));
    // Mismatches are gathered into two flags, so a wrong grid gives one failure each instead of
    // thousands.
    bool verticesRight = true, indicesRight = true;
    for (uint32_t j = 0; j < 40; ++j)
        for (uint32_t i = 0; i < 40; ++i) {
            const float* p = v + (j * 40 + i) * 3;
            // Compared exactly, so the last row and column must land on 1.0 and the grid covers
            // the same square as the quad.
            verticesRight &= p[0] == i / 39.0f && p[1] == j / 39.0f && p[2] == 0.0f;
        }
    for (uint32_t j = 0; j < 39; ++j)
        for (uint32_t i = 0; i < 39; ++i) {
            // d is the cell's first corner and d + 40 the vertex one row further. Cell (0, 0)
            // gives 0, 1, 40, 40, 1, 41, the quad's pattern; the last cell starts at 1558 and ends
            // at 1599, well within 16 bits.
            uint16_t d = static_cast<uint16_t>(j * 40 + i);
            const uint16_t want[6] = {d, uint16_t(d + 1), uint16_t(d + 40), uint16_t(d + 40), uint16_t(d + 1),
                                      uint16_t(d + 41)};
            indicesRight &= std::equal(want, want + 6, idx + (j * 39 + i) * 6);
        }
    EXPECT_TRUE(verticesRight);
    EXPECT_TRUE(indicesRight);
    // The distortion composite is drawn over the grid, the others over the quad.
    EXPECT_EQ(GrModelGetPartGeometry(GrModelFromHandle(PostProcTestPassModel(PostProcPassDistortion, nullptr)), 0),
              GrGeosetAsObject(g));
    EXPECT_EQ(GrModelGetPartGeometry(GrModelFromHandle(PostProcTestPassModel(PostProcPassDownsample, nullptr)), 0),
              GrGeosetAsObject(GrGeosetFromHandle(quad)));
}

// Follows the picture through the targets: the scene goes into target 3, is reduced into target 1,
// blurred twice by way of target 2 and back, and then composited onto the back buffer.
TEST_F(PostProcRenderTest, BloomFrameDrawsTheSceneIntoTheSceneTextureThenBlursAndComposites) {
    Qualify(640, 480);
    PostProcInit();
    PostProcSetBaseBloom(0, 0.5f);
    Array<HGrModel> scene;
    scene.Add(MakeModel(1));
    uint32_t sceneId = ModelId(scene[0]);
    std::vector<Event> first = Frame(scene);
    const uint32_t s3 = Target(3), s1 = Target(1), s2 = Target(2);
    // The second word of a target event is 1 for the scene target and the back buffer and 0 for
    // the blur targets. The blur passes alternate between s2 and s1 and finish in s1.
    const std::vector<Event> want = {
        {'T', s3, 1}, {'C', 3, 0x00102030u}, {'D', sceneId},
        {'T', s1, 0}, {'D', Pass(PostProcPassDownsample)},
        {'T', s2, 0}, {'D', Pass(PostProcPassBlurH)},
        {'T', s1, 0}, {'D', Pass(PostProcPassBlurV)},
        {'T', s2, 0}, {'D', Pass(PostProcPassBlurH)},
        {'T', s1, 0}, {'D', Pass(PostProcPassBlurV)},
        {'T', GrIdNone, 1}, {'D', Pass(PostProcPassComposite)},
    };
    EXPECT_EQ(first, want);
    EXPECT_EQ(BodyOf(PostProcPassComposite), PostProcBodyBloom);
    // Later frames reuse the pass models and their materials.
    HGrModel composite = PostProcTestPassModel(PostProcPassComposite, nullptr);
    // Counted after the first frame, when all pass materials exist. An unchanged count later shows
    // that frames neither leak materials nor add new ones.
    uint32_t materials = GrMaterialLiveCount();
    EXPECT_EQ(Frame(scene), want);
    EXPECT_EQ(Frame(scene), want);
    EXPECT_EQ(GrMaterialLiveCount(), materials);
    EXPECT_EQ(PostProcTestPassModel(PostProcPassComposite, nullptr), composite);
    // A resized window resizes the targets in place; the pass models stay.
    Report(GrPropWidth, 800);
    std::vector<Event> resized = Frame(scene);
    EXPECT_EQ(Target(3), s3);
    // Three targets change size, yet the device is reset only once.
    EXPECT_EQ(std::count(resized.begin(), resized.end(), Event{'R'}), 1);
    EXPECT_EQ(GrMaterialLiveCount(), materials);
}

TEST_F(PostProcRenderTest, MotionBlurOrMultisamplingDrawTheSceneOnTheBackBufferAndCopyIt) {
    Qualify(640, 480);
    PostProcInit();
    Array<HGrModel> scene;
    scene.Add(MakeModel(1));
    uint32_t sceneId = ModelId(scene[0]);
    PostProcFadeIn(0.0f);
    PostProcSetMotionBlur(0.5f, 1.2f);
    std::vector<Event> events = Frame(scene);
    ASSERT_EQ(PostProcGetState().framePasses, PostProcMotionBlur);
    // Only motion blur: no composite runs.
    EXPECT_EQ(events, (std::vector<Event>{{'C', 3, 0x00102030u},
                                          {'D', sceneId},
                                          {'D', Pass(PostProcPassMotionBlur)},
                                          {'B', Target(3)}}));
    EXPECT_EQ(BodyOf(PostProcPassMotionBlur), PostProcBodyMotionBlur);

    PostProcReset();
    PostProcFadeOut(0.0f);
    // This frame runs with the effects reset and faded out, so motion blur is gone before the
    // multisampling half begins.
    Frame(scene);
    Report(GrPropMultisample, 4);
    PostProcSetBaseBloom(0, 0.5f);
    events = Frame(scene);
    // With multisampling the scene cannot be drawn straight into target 3, so the copy stands
    // between the scene and the first pass that samples it.
    const std::vector<Event> head = {{'C', 3, 0x00102030u}, {'D', sceneId}, {'B', Target(3)},
                                     {'T', Target(1), 0}, {'D', Pass(PostProcPassDownsample)}};
    // Has to stop the test when it fails, since the next line takes an iterator five events in.
    ASSERT_GE(events.size(), head.size());
    EXPECT_EQ(std::vector<Event>(events.begin(), events.begin() + 5), head);
    EXPECT_EQ(events.back(), (Event{'D', Pass(PostProcPassComposite)}));
}

TEST_F(PostProcRenderTest, OverlayModelsGetTheSceneCopiedBackAndAreDrawnLast) {
    Qualify(640, 480);
    PostProcInit();
    Array<HGrModel> scene, overlay;
    scene.Add(MakeModel(1));
    overlay.Add(MakeModel(16));
    uint32_t sceneId = ModelId(scene[0]), overlayId = ModelId(overlay[0]);
    // No effect is switched on. The overlay list alone is enough to send the scene through target
    // 3, and the copy pass brings it back where a composite otherwise would.
    std::vector<Event> events = Frame(scene, &overlay);
    EXPECT_EQ(events, (std::vector<Event>{{'T', Target(3), 1},
                                          {'C', 3, 0x00102030u},
                                          {'D', sceneId},
                                          {'T', GrIdNone, 1},
                                          {'D', Pass(PostProcPassCopy)},
                                          {'D', overlayId}}));
    EXPECT_EQ(BodyOf(PostProcPassCopy), PostProcBodyCopy);
    // Without passes (shader quality 0) the overlay list is not drawn.
    Report(GrPropShaderQuality, 0);
    events = Frame(scene, &overlay);
    EXPECT_EQ(events, (std::vector<Event>{{'C', 3, 0x00102030u}, {'D', sceneId}}));
}

TEST_F(PostProcRenderTest, CompositeIsChosenByDistortionTintAndTheAlternateFlag) {
    Qualify(640, 480);
    PostProcInit();
    struct Case {
        const char* name;
        int32_t alternate;
        float baseBloom, tintStrength, saturation;
        bool distortion;
        uint32_t slot;
        PostProcBody body;
    };
    // Saturation and tint work from base values without any fade in. A tint strength above zero
    // selects the tint body, a changed saturation alone the saturation body, and distortion moves
    // the composite to a slot of its own.
    const Case cases[] = {
        {"bloom", 0, 0.5f, 0.0f, 1.0f, false, PostProcPassComposite, PostProcBodyBloom},
        {"screen bloom", 1, 0.5f, 0.0f, 1.0f, false, PostProcPassComposite, PostProcBodyScreenBloom},
        {"saturation at weight 0", 0, 0.0f, 0.0f, 0.5f, false, PostProcPassComposite, PostProcBodySaturation},
        {"tint", 0, 0.0f, 0.3f, 1.0f, false, PostProcPassComposite, PostProcBodyTint},
        {"distortion", 0, 0.5f, 0.0f, 1.0f, true, PostProcPassDistortion, PostProcBodyDistortion},
    };
    for (const Case& c : cases) {
        // Every case starts from no effects, because settings left over from the one before could
        // select a different composite.
        PostProcReset();
        PostProcFadeOut(0.0f);
        PostProcUpdate(0.0f); // clears the enabled effects
        PostProcSetBaseBloom(c.alternate, c.baseBloom);
        Color32 white = 0x00FFFFFFu;
        PostProcSetBaseTint(&white, c.tintStrength, c.saturation);
        if (c.distortion) {
            // Only distortion needs the fade in, since its amount is multiplied by the effect
            // weight.
            PostProcFadeIn(1.0f);
            PostProcSetDistortion(0.1f, 4.0f, 1.0f);
        }
        std::vector<Event> events = Frame(Array<HGrModel>());
        ASSERT_FALSE(events.empty()) << c.name;
        EXPECT_EQ(events.back(), (Event{'D', Pass(c.slot)})) << c.name;
        EXPECT_EQ(BodyOf(c.slot), c.body) << c.name;
    }
    // The distortion shows only through the bloom or tint composite: alone, the frame is direct.
    PostProcReset();
    PostProcFadeOut(0.0f);
    PostProcUpdate(0.0f);
    PostProcFadeIn(1.0f);
    PostProcSetDistortion(0.1f, 4.0f, 1.0f);
    // No base bloom is set again here, so the calls above must also have dropped the 0.5 of the
    // last case; otherwise a composite would run and targets would be logged.
    std::vector<Event> events = Frame(Array<HGrModel>());
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const Event& e) { return e.kind == 'T'; }), 0);
}

TEST_F(PostProcRenderTest, TintWithTheAlternateCompositeIsLoggedOnceAndDrawn) {
    Qualify(640, 480);
    PostProcInit();
    GrLogCapture log;
    // The alternate flag would select the screen bloom, but the tint added below takes precedence
    // and uses its ordinary body. The conflict is reported in the first frame and not repeated.
    PostProcSetBaseBloom(1, 0.5f);
    Color32 red = 0x00FF0000u;
    PostProcSetBaseTint(&red, 0.5f, 1.0f);
    for (int frame = 0; frame < 3; ++frame) {
        std::vector<Event> events = Frame(Array<HGrModel>());
        EXPECT_EQ(events.back(), (Event{'D', Pass(PostProcPassComposite)}));
        EXPECT_EQ(BodyOf(PostProcPassComposite), PostProcBodyTint);
    }
    EXPECT_EQ(log.Lines().size(), 1u);
}

// Expected values are computed from the state's outputs, not from the numbers passed in, so the
// test checks the step from outputs to shader constants.
TEST_F(PostProcRenderTest, PassConstantsFollowTheFrameOutputs) {
    Qualify(640, 480);
    PostProcInit();
    WatchConstants();
    for (uint32_t k = 0; k < PostProcConstCount; ++k) {
        // The names must stand in the order of PostProcConstant, because the index links each to
        // its id.
        static const char* const kNames[] = {"BloomAmount", "BlurParams", "DistortAFT", "MotionBlur", "Levels",
                                             "PostProcSaturation", "ScreenDimsInv", "PostProcTintColor",
                                             "PostProcTintColorComp", "TransferAmount"};
        EXPECT_EQ(PostProcGetState().constantIds[k], GrMaterialConstantGet(kNames[k])) << kNames[k];
    }
    PostProcFadeIn(0.0f);
    PostProcSetBloom(0.6f);
    Color32 color = 0x00336699u;
    PostProcSetTint(&color, 0.4f, 0.7f);
    PostProcSetMotionBlur(0.3f, 1.5f);
    Frame(Array<HGrModel>());
    // Must refer to the live state: the second half reads weight, distortion and phase through it
    // after another frame.
    const PostProcState& s = PostProcGetState();
    using V = std::array<float, 4>;
    auto closeTo = [](const V& got, const V& want) {
        for (int i = 0; i < 4; ++i)
            if (std::fabs(got[i] - want[i]) > 1e-6f) return false;
        return true;
    };
    uint32_t mb = Pass(PostProcPassMotionBlur);
    // For an output y of 1.5, z is 0.25 and the second component 1 - 2z is 0.5, so an equal margin
    // is left on both sides. At y = 1 they are 0 and 1.
    float z = (s.motionBlurOut.y - 1.0f) * 0.5f;
    EXPECT_TRUE(closeTo(Constant(mb, PostProcConstMotionBlur), V{z, 1.0f - 2.0f * z, 0.0f, s.motionBlurOut.x}));
    EXPECT_TRUE(closeTo(Constant(mb, PostProcConstScreenDimsInv), V{1 / 640.0f, 1 / 480.0f, 0, 0}));
    EXPECT_TRUE(closeTo(Constant(Pass(PostProcPassDownsample), PostProcConstScreenDimsInv), V{1 / 640.0f, 1 / 480.0f, 0, 0}));
    for (uint32_t slot : {PostProcPassBlurH, PostProcPassBlurV})
        for (size_t draw = 0; draw < 2; ++draw)
            EXPECT_TRUE(closeTo(Constant(Pass(slot), PostProcConstBlurParams, draw), V{1 / 160.0f, 1 / 120.0f, 0, 1}));
    uint32_t tint = Pass(PostProcPassComposite);
    ASSERT_EQ(BodyOf(PostProcPassComposite), PostProcBodyTint);
    // Bloom and saturation are squeezed from 0..1 into 0.008..0.988 before upload: an output of
    // 0.6 becomes 0.596.
    float b = s.bloomOut * 0.98f + 0.008f, q = s.tintAmountsOut.y * 0.98f + 0.008f;
    const Vector3& c = s.tintColorOut;
    float t = s.tintAmountsOut.x;
    EXPECT_NEAR(c.x, 0x33 / 255.0f, 1e-6);
    EXPECT_NEAR(t, 0.4f, 1e-6);
    EXPECT_TRUE(closeTo(Constant(tint, PostProcConstBloomAmount), V{b, b, b, b}));
    EXPECT_TRUE(closeTo(Constant(tint, PostProcConstSaturation), V{q, q, q, q}));
    EXPECT_TRUE(closeTo(Constant(tint, PostProcConstTintColor), V{c.x, c.y, c.z, t}));
    // The complement of the colour, with the strength unchanged. For 0x336699 the colour is 0.2,
    // 0.4, 0.6 and the complement 0.8, 0.6, 0.4.
    EXPECT_TRUE(closeTo(Constant(tint, PostProcConstTintColorComp), V{1 - c.x, 1 - c.y, 1 - c.z, t}));

    PostProcSetDistortion(0.2f, 5.0f, 2.0f);
    Frame(Array<HGrModel>());
    uint32_t dist = Pass(PostProcPassDistortion);
    // The amount is scaled by the effect weight and the frequency by pi, so 5 becomes about
    // 15.708. Draw 0 is the right one, as this model is first drawn in the second frame.
    EXPECT_TRUE(closeTo(Constant(dist, PostProcConstDistortAFT),
                     V{s.weight.value * s.distortion.value.x, s.distortion.value.y * 3.1415927f, s.distortionPhase, 0}));
    float q2 = s.tintAmountsOut.y * 0.98f + 0.008f;
    EXPECT_TRUE(closeTo(Constant(dist, PostProcConstSaturation), V{q2, q2, q2, q2}));
    EXPECT_TRUE(closeTo(Constant(dist, PostProcConstTintColor), V{s.tintColorOut.x, s.tintColorOut.y, s.tintColorOut.z, s.tintAmountsOut.x}));
}

TEST_F(PostProcRenderTest, ResetCountChangeRevalidatesAndAFailureTurnsThePassesOff) {
    Qualify(640, 480);
    PostProcInit();
    PostProcSetBaseBloom(0, 0.5f);
    Array<HGrModel> scene;
    Frame(scene);
    const uint32_t s3 = Target(3), s1 = Target(1), s2 = Target(2);
    GrDeviceReset(device);
    std::vector<Event> events = Frame(scene);
    // The first four events are the check itself: each target is set once with flag 0, then the
    // back buffer is restored. The fifth already belongs to the frame and selects the scene
    // target.
    const std::vector<Event> validation = {{'T', s3, 0}, {'T', s1, 0}, {'T', s2, 0}, {'T', GrIdNone, 1}, {'T', s3, 1}};
    ASSERT_GE(events.size(), validation.size());
    EXPECT_EQ(std::vector<Event>(events.begin(), events.begin() + 5), validation);
    EXPECT_EQ(Target(3), s3);

    // A target the back end cannot draw into (twice: the targets are remade once): released,
    // and the frames are drawn directly.
    GrDeviceReset(device);
    DxStubScriptAnswer(GrDdiCmdRenderTarget, GrDdiDeviceLost, 4);
    // A second frame shows that the passes stay off and are not tried again each frame.
    for (int frame = 0; frame < 2; ++frame) {
        events = Frame(scene);
        for (int32_t slot = 0; slot < 5; ++slot) EXPECT_EQ(PostProcGetTarget(slot), HGrTexture::None) << slot;
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), (Event{'D', ModelId(PostProcTestFallbackQuad())}));
        EXPECT_EQ(std::count(events.begin(), events.end(), Event{'D', Pass(PostProcPassComposite)}), 0);
    }
    // Until the next start, which makes new targets; the pass materials sample the new ones.
    PostProcInit();
    // The start makes the targets by itself, before any frame is rendered.
    ASSERT_NE(PostProcGetTarget(3), HGrTexture::None);
    events = Frame(scene);
    EXPECT_EQ(events.back(), (Event{'D', Pass(PostProcPassComposite)}));
    GrMaterial* material = GrModelFromHandle(PostProcTestPassModel(PostProcPassDownsample, nullptr))->parts[0].material;
    const uint32_t* ids;
    ASSERT_EQ(DdiTextureListGetIds(GrMaterialGetTextureListId(material), &ids), 1u);
    // The material must list the id of the new target, since one kept from before would sample a
    // released texture.
    EXPECT_EQ(ids[0], Target(3));
}

TEST_F(PostProcRenderTest, BackBufferResizedDuringTheFrameSkipsTheCopyAndThePasses) {
    Qualify(640, 480);
    PostProcInit();
    PostProcFadeIn(0.0f);
    PostProcSetMotionBlur(0.5f, 1.0f);
    PostProcSetBloom(0.5f);
    Array<HGrModel> scene;
    // Makes the targets and pass models at 640 by 480, so that the size change below meets
    // existing ones.
    Frame(scene);
    // Settings that became pending within the frame reach the back end when the next scene
    // begins, and it reports a new size.
    PostProcUpdate(1.0f / 60.0f);
    GrDeviceEndFrame(device);
    GrDeviceEndScene(device); // the frame is open
    // Stands in for a back end that settles on a different width while applying settings.
    DxStubOnCode(GrDdiCmdApplySettings, [](DxStubCall& call) {
        call.callbacks->DdiDeviceSetProperty(call.slot, 0, GrPropWidth, 800, 0);
    });
    // The property itself does not matter; changing it leaves settings pending, which makes the
    // hook run inside the render.
    GrDeviceSetProperty(device, 0, GrPropGamma, 0x18000);
    DxStubLogClear();
    PostProcRender(scene, nullptr, 1, nullptr);
    std::vector<Event> events = Events();
    // Motion blur still draws on the back buffer, but nothing is copied into the target made for
    // the old width and no bloom pass follows. The clear colour is 0 because the render was given
    // none.
    EXPECT_EQ(events, (std::vector<Event>{{'C', 3, 0}, {'D', Pass(PostProcPassMotionBlur)}}));
    EXPECT_EQ(GrDeviceGetProperty(device, GrPropWidth), 800u);
    DxStubOnCode(GrDdiCmdApplySettings, {});
    // The next frame starts with the new size known, so the copy and the composite are back.
    events = Frame(scene);
    EXPECT_EQ(std::count(events.begin(), events.end(), Event{'B', Target(3)}), 1);
    EXPECT_EQ(events.back(), (Event{'D', Pass(PostProcPassComposite)}));
}

TEST_F(PostProcRenderTest, ShaderQualityZeroOrADebugModeDrawsDirectly) {
    Qualify(640, 480);
    PostProcInit();
    PostProcSetBaseBloom(0, 0.5f);
    Array<HGrModel> scene;
    scene.Add(MakeModel(1));
    struct Case {
        uint32_t quality, debugMode;
        bool fallback;
    };
    // Shader quality 0 falls back to the brightening quad. Debug modes 2 and 5 draw the scene with
    // neither passes nor quad, while mode 1 keeps the passes.
    const Case cases[] = {{0, 0, true}, {3, 2, false}, {3, 5, false}, {3, 1, false}};
    for (const Case& c : cases) {
        Report(GrPropShaderQuality, c.quality);
        GrDeviceSetDebugMode(device, c.debugMode);
        std::vector<Event> events = Frame(scene);
        bool passes = std::count(events.begin(), events.end(), Event{'D', Pass(PostProcPassComposite)}) == 1;
        EXPECT_EQ(passes, c.debugMode == 1) << c.quality << " " << c.debugMode;
        if (c.debugMode != 1) {
            EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const Event& e) { return e.kind == 'T'; }), 0);
            // The quad made in the first case may live on, so its existence proves nothing; it
            // must also have been drawn in this frame.
            bool quad = PostProcTestFallbackQuad() != HGrModel::None &&
                        std::count(events.begin(), events.end(), Event{'D', ModelId(PostProcTestFallbackQuad())});
            EXPECT_EQ(quad, c.fallback) << c.quality << " " << c.debugMode;
        }
    }
    GrDeviceSetDebugMode(device, 0);
}

} // namespace

namespace {

// The camera of a model's snapshot: view, projection (4x4 each) and eye.
std::vector<float> CameraOf(GrTransformSnapshot* snapshot) {
    uint32_t id, occluders;
    const float (*planes)[4];
    const float (*occ)[4];
    float depth;
    GrTransSnapshotGetInfo(snapshot, &id, &planes, &depth, &occluders, &occ);
    std::vector<float> camera(35);
    DdiGetSnapshotCamera(id, camera.data(), camera.data() + 16, camera.data() + 32);
    return camera;
}

// The two expected cameras are captured first, then a different camera is left on the stacks while
// the quad and the pass models are made. A model built from the caller's stacks would match
// neither.
TEST_F(PostProcRenderTest, FullScreenModelsArePlacedByTheirOwnStacksNotTheCallers) {
    // What the fallback quad and the passes should see: identity stacks, and for the quad an
    // orthographic projection of the unit square.
    const Rect unit{0.0f, 0.0f, 1.0f, 1.0f};
    for (uint32_t stack : {GrStackObject, GrStackView, GrStackProjection}) {
        GrTransPush(stack);
        GrTransLoadIdentity(stack);
    }
    std::vector<float> identity = CameraOf(GrTransGetSnapshot());
    GrTransOrtho(GrStackProjection, unit, 1.0f);
    std::vector<float> ortho = CameraOf(GrTransGetSnapshot());
    // The caller's own camera, in place while post-processing makes its models.
    GrTransPerspective(GrStackProjection, {-1.0f, -0.75f, 1.0f, 0.75f}, 100.0f);
    GrTransTranslate(GrStackView, {3.0f, 0.0f, -10.0f});

    PostProcSetBaseBloom(0, 0.5f);
    PostProcUpdate(0.016f);
    // Has to come before the device qualifies, because once the passes run no fallback quad is
    // made.
    PostProcRender(Array<HGrModel>(), nullptr, 0, nullptr); // direct: makes the fallback quad
    Qualify(640, 480);
    PostProcInit();
    Frame(Array<HGrModel>()); // the passes: makes their models
    // Popped only after both renders, since the caller's camera must be in place when the models
    // capture their snapshots. The snapshots keep what they captured and can be compared
    // afterwards.
    for (uint32_t stack : {GrStackProjection, GrStackView, GrStackObject}) GrTransPop(stack, 1);

    EXPECT_EQ(CameraOf(GrModelFromHandle(PostProcTestFallbackQuad())->snapshot), ortho);
    EXPECT_EQ(CameraOf(GrModelFromHandle(PostProcTestPassModel(PostProcPassComposite, nullptr))->snapshot), identity);
}

} // namespace

} // namespace gr_post_proc_test
