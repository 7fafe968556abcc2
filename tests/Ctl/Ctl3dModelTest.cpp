// The 3-D model control: loading and releasing models through the model calls' recorder, the
// light that decides whether it draws, sequences, and files that give nothing to draw.
#include "tests/support/UiHarness.h"

#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Dx8/DxTest.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Frames/FrInternal.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Replaces the calls the 3-D model control uses to load, close, render and play models with
// functions that write down their arguments, then checks what the control asked for. The fixture
// owns the record and one graphics quad, and a global pointer leads the plain functions to it. The
// tests send the control a name, a light or a sequence, step a frame and read the record. The haze
// test reads the recorded device commands instead. The pointer and the call table are set before a
// control is made and taken back after each test.
struct ModelRecorder {
    std::vector<std::wstring> created;
    std::vector<uint32_t> createFlags;
    std::vector<uintptr_t> closed;
    std::vector<std::pair<uintptr_t, float>> rendered;
    std::vector<std::vector<uint32_t>> played; // {model, id, flags}
    uintptr_t next = 0x100;
    HGrModel graphics = HGrModel::None;
};
// The call table holds plain function pointers without a context argument, so the recorder is
// reached through this pointer. It is null outside a test, and the functions below dereference it
// unchecked.
ModelRecorder* g_models = nullptr;

// "fail" does not load; "empty" loads without graphics; anything else has one graphics model.
HModel CreateModel(const wchar_t* name, const Vector3&, uint32_t flags, const HGrTexture*) {
    g_models->created.push_back(name);
    g_models->createFlags.push_back(flags);
    if (std::wstring(name) == L"fail") return HModel::None;
    // Handles count up from 0x100, and bit 0x1000 marks a model without graphics for the functions
    // below. After "trophy" has taken 0x100, "empty" gets 0x1101.
    return static_cast<HModel>(g_models->next++ | (std::wstring(name) == L"empty" ? 0x1000 : 0));
}
void Close(HModel m) { g_models->closed.push_back(static_cast<uintptr_t>(m)); }
void Render(HModel m, Array<HGrModel>* list, float seconds, uint32_t) {
    // The call is recorded even when the model adds nothing to the list, so attempts to render an
    // empty model can be counted as well.
    g_models->rendered.push_back({static_cast<uintptr_t>(m), seconds});
    if (!(static_cast<uintptr_t>(m) & 0x1000)) list->Add(g_models->graphics);
}
void Play(HModel m, uint32_t id, uint32_t flags) { g_models->played.push_back({uint32_t(static_cast<uintptr_t>(m)), id, flags}); }
uint32_t Graphics(HModel m) { return (static_cast<uintptr_t>(m) & 0x1000) ? 0 : 1; }

class Ctl3dModelTest : public UiHarness {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        g_models = &rec;
        const Color32 c = 0xFF3060A0u;
        HGrMaterial material = GrMaterialCreateSolid(&c, 0x3E0, 0);
        rec.graphics = FrModelQuadCreate(FrameRect{0, 0, 1, 1}, 0, 0, 1, 1, material);
        // Only the quad is kept for the test and closed in TearDown; the local material handle is
        // given back as soon as the quad is built.
        GrMaterialClose(material);
        const Ctl3dModelCalls calls = {&CreateModel, &Close, &Render, &Play, &Graphics};
        Ctl3dModelSetCalls(&calls);
    }
    void TearDown() override {
        // The recorder calls are taken out first, so the control code cannot reach the pointer
        // once it is cleared. The harness goes last, the reverse of SetUp.
        Ctl3dModelSetCalls(nullptr);
        GrModelClose(rec.graphics);
        g_models = nullptr;
        UiHarness::TearDown();
    }
    // The new control has neither a model nor a light, so it draws nothing until the test sends
    // both.
    FrameId Make() {
        FrameId f = CreateAt(&Ctl3dModelProc, FrameRect{10, 10, 210, 210}, 0, 1, 0);
        CtlSendVec70(f, 0.0f, -1.0f, -3.0f);
        const float target[3] = {0.0f, 0.0f, 0.0f};
        FrameSend(f, 75, reinterpret_cast<intptr_t>(target), 0);
        return f;
    }
    // The colours stay the same in every test; only the two intensities vary, because they decide
    // whether the light counts.
    static void Light(FrameId f, float ambient, float light) {
        const uint8_t a[3] = {40, 40, 40}, c[3] = {255, 240, 220};
        CtlSendLight71(f, a, ambient, Vector3{0.0f, -1.0f, 0.0f}, c, light);
    }
    // How many times the control drew (rendered at a step other than the load's 0) in one frame.
    size_t DrawsInOneFrame() {
        // Clearing first limits the count to this one step. The list is left filled, so a caller
        // can still read the elapsed time of the last render.
        rec.rendered.clear();
        Step(0.25f);
        size_t n = 0;
        for (const auto& r : rec.rendered) n += r.second > 0.0f ? 1 : 0;
        return n;
    }
    ModelRecorder rec;
};

} // namespace

TEST_F(Ctl3dModelTest, LoadsRendersOnceAndReleasesThePreviousModel) {
    FrameId f = Make();
    CtlSendName73(f, L"trophy");
    ASSERT_EQ(rec.created.size(), 1u);
    EXPECT_EQ(rec.created[0], L"trophy");
    EXPECT_EQ(rec.createFlags[0], 50u);
    ASSERT_EQ(rec.rendered.size(), 1u);
    EXPECT_EQ(rec.rendered[0].second, 0.0f) << "rendered once at time 0 to learn its graphics";
    const uintptr_t first = rec.rendered[0].first;
    EXPECT_TRUE(rec.closed.empty());
    CtlSendName73(f, L"banner");
    ASSERT_EQ(rec.closed.size(), 1u);
    EXPECT_EQ(rec.closed[0], first) << "a second model releases the first";
    // The message takes the flags first and the sequence id second, while the recorder stores the
    // id before the flags. The model is first + 1 because "banner" received the next handle.
    CtlSendPair74(f, 16, 0x3000ABCDu);
    ASSERT_EQ(rec.played.size(), 1u);
    EXPECT_EQ(rec.played[0], (std::vector<uint32_t>{uint32_t(first + 1), 0x3000ABCDu, 16u}));
    FrameDestroy(f);
    EXPECT_EQ(rec.closed.size(), 2u) << "destruction releases the model";
}

TEST_F(Ctl3dModelTest, DrawsOnlyWithAModelAndALight) {
    FrameId f = Make();
    CtlSendName73(f, L"trophy");
    EXPECT_EQ(DrawsInOneFrame(), 0u) << "no light yet";
    Light(f, 0.0f, 0.0f);
    EXPECT_EQ(DrawsInOneFrame(), 0u) << "both intensities 0: still no light";
    // Either intensity above 0 makes a light, so an ambient part of 0.3 is enough with the
    // directed part at 0.
    Light(f, 0.3f, 0.0f);
    EXPECT_EQ(DrawsInOneFrame(), 1u) << "an ambient part alone is a light";
    Light(f, 0.0f, 0.0f);
    EXPECT_EQ(DrawsInOneFrame(), 0u) << "setting an empty light removes the light";
    Light(f, 0.5f, 1.0f);
    ASSERT_EQ(DrawsInOneFrame(), 1u);
    EXPECT_NEAR(rec.rendered.back().second, 0.25f, 1e-4f) << "the frame's elapsed time";
    FrameDestroy(f);
}

TEST_F(Ctl3dModelTest, FilesWithNothingToDrawLeaveTheControlEmpty) {
    const struct { const wchar_t* name; const wchar_t* log; } cases[] = {
        {L"fail", L"did not load"},
        {L"empty", L"has no graphics"},
    };
    for (const auto& c : cases) {
        FrameId f = Make();
        // With a light in place, only the model can be the reason that nothing is drawn later.
        Light(f, 0.5f, 1.0f);
        CtlSendName73(f, L"trophy");
        // A good model is loaded first and the list emptied, so what appears in it next comes from
        // loading the bad name.
        rec.closed.clear();
        CtlSendName73(f, c.name);
        EXPECT_FALSE(rec.closed.empty()) << "the previous model is released";
        EXPECT_EQ(DrawsInOneFrame(), 0u) << c.name;
        const bool logged = LogCount(c.log) > 0;
        EXPECT_TRUE(logged) << c.name;
        const size_t played = rec.played.size();
        CtlSendPair74(f, 16, 1);
        EXPECT_EQ(rec.played.size(), played) << "no model, no sequence";
        FrameDestroy(f);
    }
}

// Read from the recording back end: the depth is cleared, the models are drawn without haze
// (colour 0, range 0 to 0), and the world's haze comes back after them; the transform stacks
// keep their marks however many frames are drawn.
TEST_F(Ctl3dModelTest, DrawsWithoutHazeAndRestoresTheWorld) {
    FrameId f = Make();
    CtlSendName73(f, L"trophy");
    Light(f, 0.5f, 1.0f);
    const Color32 red = 0xFFC02010u;
    // This is the world's haze, whose colour and range must turn up again after the model's draw.
    GrDeviceSetHaze(HGrDevice::None, &red, 10.0f, 500.0f);
    const uint32_t marks[2] = {GrTransGetMarkCount(0), GrTransGetMarkCount(1)};
    // Many frames make a leak visible: one unmatched mark per frame would leave the count 40
    // higher.
    for (int frame = 0; frame < 40; ++frame) Step(0.016f);
    EXPECT_EQ(GrTransGetMarkCount(0), marks[0]);
    EXPECT_EQ(GrTransGetMarkCount(1), marks[1]);
    // From here the log holds the commands of a single frame, so the positions found below belong
    // together.
    DxStubLogClear();
    Step(0.016f);
    // The log keeps raw 32-bit words, so the bits are copied into a float; a numeric conversion
    // would change the value.
    auto asFloat = [](uint32_t w) {
        float v;
        std::memcpy(&v, &w, 4);
        return v;
    };
    // The batch holding the model's quad, and the haze and clear records around it.
    int32_t batch = -1;
    for (uint32_t i = 0; i < DxStubRecordCount() && batch < 0; ++i) {
        const DxStubRecord r = DxStubGetRecord(i);
        // The draw is recognised by the id of the recorder's quad, and the loop ends at the first
        // match.
        if (r.code == GrDdiCmdDrawStatic && DxStubWord(r, 0) == FrModelId(rec.graphics)) batch = int32_t(i);
    }
    ASSERT_GE(batch, 0) << "the model was drawn";
    int32_t hazeBefore = -1, hazeAfter = -1, clear = -1;
    // The haze and clear before the draw are overwritten on each match, so the last ones win,
    // while the first haze after it is kept. With haze records at 3, 7, 12 and 15 and the draw at
    // 9, the result is 7 and 12.
    for (uint32_t i = 0; i < DxStubRecordCount(); ++i) {
        const uint32_t code = DxStubGetRecord(i).code;
        if (code == GrDdiCmdHaze && int32_t(i) < batch) hazeBefore = int32_t(i);
        if (code == GrDdiCmdHaze && int32_t(i) > batch && hazeAfter < 0) hazeAfter = int32_t(i);
        if (code == GrDdiCmdClear && int32_t(i) < batch) clear = int32_t(i);
    }
    ASSERT_GE(hazeBefore, 0);
    const DxStubRecord before = DxStubGetRecord(uint32_t(hazeBefore));
    EXPECT_EQ(DxStubWord(before, 0), 0u) << "haze colour 0";
    EXPECT_EQ(asFloat(DxStubWord(before, 1)), 0.0f);
    EXPECT_EQ(asFloat(DxStubWord(before, 2)), 0.0f);
    ASSERT_GE(hazeAfter, 0) << "the haze is popped after the draw";
    const DxStubRecord after = DxStubGetRecord(uint32_t(hazeAfter));
    EXPECT_EQ(DxStubWord(after, 0), red);
    EXPECT_EQ(asFloat(DxStubWord(after, 1)), 10.0f);
    EXPECT_EQ(asFloat(DxStubWord(after, 2)), 500.0f);
    ASSERT_GE(clear, 0);
    EXPECT_NE(DxStubWord(DxStubGetRecord(uint32_t(clear)), 0) & 2u, 0u) << "the depth is cleared";
    FrameDestroy(f);
}
