// Cursors inside the running frame system: the built-in arrow on the device's hardware cursor
// or drawn as a quad when the device has none, the hover frame's own cursor, the show counter,
// and mouse input that arrives as window messages through the whole input path.
#include "Engine/Frames/FrTest.h"
#include "tests/Evt/EvtTestSupport.h"

#include "FrDrawSupport.h"

#include "Engine/Gr/GrDev.h"
#include "Os/OsInput.h"
#include "Os/OsWin.h"

namespace {

HGrDevice g_device = HGrDevice::None;
uint32_t g_caps = 0;
std::vector<uint32_t> g_codes;
FrameId g_frame = 0;
uint32_t g_hit = 1; // what the frame answers to its hit test

intptr_t CursorProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgFrameHit) {
        auto* hit = reinterpret_cast<FrameHitRecord*>(wp);
        if (*hit->result == 1) *hit->result = g_hit;
        return 0;
    }
    if (msg->code == kFrameMsgMouseDown || msg->code == kFrameMsgMouseUp || msg->code == kFrameMsgMouseHover)
        g_codes.push_back(msg->code);
    return FrameDefaultProc(msg, wp, lp);
}

void StartFrames() {
    g_device = FrOpenStubDevice();
    GrDeviceSelectSettings(g_device, GrSettingsWindowed);
    GrDeviceSetProperty(g_device, GrSettingsWindowed, GrPropCaps, g_caps);
    FrameSystemStart(g_device);
    FrameSetMouseFlags(FrIdOf(FrRootRecord()), 0, 0xFFFFFFFFu); // the screen takes no mouse here
    g_frame = FrameCreate(0, 0, 0, CursorProc, 0, nullptr);
    FrameSetRect(g_frame, FramePoint{100, 100}, FrameSize{200, 200});
}

// The cursor commands the device received: the texture id of each (all ones for none).
std::vector<uint32_t> CursorCommands() {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < DxStubRecordCount(); ++i) {
        DxStubRecord r = DxStubGetRecord(i);
        if (r.code == GrDdiCmdCursor) out.push_back(r.words[0]);
    }
    return out;
}

class FrCursor : public evttest::EvtFixture, public ::testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override {
        evttest::EvtFixture::SetUp();
        g_codes.clear();
        g_hit = 1;
        g_caps = GetParam();
        evttest::StartSetup() = &StartFrames;
        static uint8_t record[1140] = {};
        EvtStart(&evttest::StartHandler, sizeof record, record, nullptr);
        Resync();
        Tick(0);
        OsInputPostMessage(nullptr, WM_SIZE, 0, MAKELPARAM(1024, 768));
        Tick(16);
    }
    void TearDown() override {
        FrameSystemStop();
        evttest::EvtFixture::TearDown();
        FrCloseStubDevice(g_device);
        g_device = HGrDevice::None;
    }
    // The pointer at (x, y) in window pixels from the top-left corner, as the OS reports it.
    void Move(int x, int y) {
        OsInputPostMessage(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        Tick(16);
    }
};

TEST_P(FrCursor, TheHoverFramesCursorShowsAndTheArrowOtherwise) {
    const bool software = GetParam() == 0;
    EXPECT_EQ(FrameCursorIsSoftware(), software ? 1u : 0u);
    HGrTexture arrow = FrameCursorCurrentTexture();
    ASSERT_NE(arrow, HGrTexture::None) << "the built-in arrow before any cursor file is loaded";
    if (!software) {
        EXPECT_EQ(CursorCommands().size(), 1u) << "set on the device once";
    }

    FrameSetStdCursor(g_frame, 1);
    EXPECT_EQ(FrameCursorCurrentTexture(), arrow) << "a frame's own cursor shows only while it is hovered";
    DxStubLogClear();
    Move(150, 768 - 150); // over the frame (window y grows downward)
    EXPECT_EQ(FrameGetMouseOver(), g_frame);
    HGrTexture own = FrameCursorCurrentTexture();
    EXPECT_NE(own, arrow);
    if (!software) {
        EXPECT_EQ(CursorCommands().size(), 1u);
    } else {
        EXPECT_TRUE(CursorCommands().empty()) << "a software cursor never touches the device's cursor";
        EXPECT_FALSE(FrDrawBatches().empty()) << "the quad is drawn each frame";
    }
    Move(600, 100);
    EXPECT_EQ(FrameGetMouseOver(), 0u);
    EXPECT_EQ(FrameCursorCurrentTexture(), arrow);

    // Hiding counts down: two hides need two shows.
    DxStubLogClear();
    FrameCursorShow(0);
    FrameCursorShow(0);
    FrameCursorShow(1);
    Tick(16);
    if (!software) {
        EXPECT_EQ(CursorCommands(), std::vector<uint32_t>{0xFFFFFFFFu}) << "cleared once (no texture)";
    }
    FrameCursorShow(1);
    Tick(16);
    if (!software) {
        EXPECT_EQ(CursorCommands().size(), 2u) << "set again once shown";
    }
}

TEST_P(FrCursor, WindowMessagesReachFramesThroughTheWholeInputPath) {
    Move(150, 768 - 150);
    OsInputPostMessage(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, 768 - 150));
    Tick(16);
    OsInputPostMessage(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(400, 768 - 150));
    Tick(16);
    std::vector<uint32_t> expect = {kFrameMsgMouseHover, kFrameMsgMouseDown, kFrameMsgMouseUp};
    EXPECT_EQ(g_codes, expect);
}

TEST_P(FrCursor, ResizeBordersShowTheirCursorAndHoverFramesTheArrow) {
    HGrTexture arrow = FrameCursorCurrentTexture();
    const int32_t hot[2] = {16, 16};
    FrameStdCursorSetImage(5, L"CursorSizeNwse", hot); // a file the archive lacks: a stand-in image
    g_hit = kFrameHitTopLeft;
    Move(150, 768 - 150);
    EXPECT_EQ(FrameGetMouseOver(), 0u) << "a border is no client area";
    HGrTexture border = FrameCursorCurrentTexture();
    EXPECT_NE(border, arrow) << "the top-left corner shows slot 5";
    g_hit = kFrameHitClient;
    Move(151, 768 - 150);
    EXPECT_EQ(FrameGetMouseOver(), g_frame);
    EXPECT_EQ(FrameCursorCurrentTexture(), arrow) << "a hover frame without its own cursor shows the arrow";
    g_hit = kFrameHitCaption;
    Move(152, 768 - 150);
    EXPECT_EQ(FrameCursorCurrentTexture(), arrow) << "over the caption the default slot is 0 again";
}

INSTANTIATE_TEST_SUITE_P(HardwareAndSoftware, FrCursor, ::testing::Values(GrCapHardwareCursor, 0u));

} // namespace
