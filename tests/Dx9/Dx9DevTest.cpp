// The device and its window under Xvfb: creation, the first apply that makes the Direct3D
// device, clear and read-back, the frame-rate limit, the viewport, device loss and teardown.
#include "Engine/Dx9/Dx9Test.h"
#include "tests/Dx9/Dx9TestSupport.h"

#include "Engine/Dx9/Dx9Local.h"

#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace dx9_dx9_dev_test {

namespace {

constexpr uint32_t kSlot = 3;

// The read-back conversion: copies the top-left pixels as they come (ARGB 8888 source).
struct Capture {
    static std::vector<uint32_t> pixels;
    static uint32_t sourceFormat;
    static void Convert(void* dest, uint32_t, const uint32_t* destSize, const void* source, uint32_t sourceFormat,
                        const uint32_t* sourceSize, uint32_t sourcePitch) {
        Capture::sourceFormat = sourceFormat;
        auto* out = static_cast<uint32_t*>(dest);
        uint32_t w = destSize[0] < sourceSize[0] ? destSize[0] : sourceSize[0];
        uint32_t h = destSize[1] < sourceSize[1] ? destSize[1] : sourceSize[1];
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                out[y * destSize[0] + x] =
                    source ? reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(source) + y * sourcePitch)[x]
                           : 0;
    }
};
std::vector<uint32_t> Capture::pixels;
uint32_t Capture::sourceFormat = 0xFFFFFFFFu;

class Dx9DevTest : public testing::Test {
protected:
    void SetUp() override {
        Dx9Fake() = Dx9FakeRenderer{};
        Dx9Fake().active = 2;
        Dx9Fake().Set(2, 10, 320);
        Dx9Fake().Set(2, 11, 240);
        Dx9Fake().Set(2, 6, 40);
        Dx9Fake().Set(2, 7, 40);
        ASSERT_EQ(Dx9CreateDevice(kSlot), GrDdiOk);
    }
    void TearDown() override {
        EXPECT_EQ(Dx9Run(kSlot, GrDdiCmdDestroyDevice), GrDdiOk);
        EXPECT_EQ(Dx9DdiSlotCount(), 0u);
        EXPECT_EQ(Dx9DdiOwnerThread(), 0u);
    }
    Dx9DdiDeviceView View() {
        Dx9DdiDeviceView v{};
        EXPECT_TRUE(Dx9DdiGetDeviceView(kSlot, &v));
        return v;
    }
    uint32_t Clear(uint32_t color) {
        GrDdiClearRecord r{};
        r.h = {sizeof r, GrDdiCmdClear};
        r.flags = GrClearTarget | GrClearDepth | GrClearStencil;
        std::memcpy(&r.color, &color, 4);
        return Dx9DdiExecute(kSlot, sizeof r, &r);
    }
    uint32_t EndFrame(uint32_t skipPresent = 0) {
        GrDdiEndFrameRecord r{};
        r.h = {sizeof r, GrDdiCmdEndFrame};
        r.resetFlag = skipPresent;
        return Dx9DdiExecute(kSlot, sizeof r, &r);
    }
    uint32_t ReadBack(uint32_t w, uint32_t h, std::vector<uint32_t>& out) {
        out.assign(w * h, 0x12345678u);
        GrDdiReadBackBufferRecord r{};
        r.h = {sizeof r, GrDdiCmdReadBackBuffer};
        r.convert = &Capture::Convert;
        r.format = 0;
        r.width = w;
        r.height = h;
        r.pixels = out.data();
        return Dx9DdiExecute(kSlot, sizeof r, &r);
    }
};

TEST_F(Dx9DevTest, CreationMakesAHiddenWindowAndNoDirect3DDevice) {
    Dx9DdiDeviceView v = View();
    ASSERT_NE(v.window, nullptr);
    EXPECT_EQ(v.hasDirect3D, 0u);
    EXPECT_EQ(v.mode, 2u);
    EXPECT_EQ(v.frame, 1u);
    EXPECT_FALSE(IsWindowVisible(static_cast<HWND>(v.window)));
    // Command 8 hands out the window.
    void* window = nullptr;
    GrDdiGetWindowRecord r{};
    r.h = {sizeof r, GrDdiCmdGetWindow};
    r.window = &window;
    EXPECT_EQ(Dx9DdiExecute(kSlot, sizeof r, &r), GrDdiOk);
    EXPECT_EQ(window, v.window);
}

TEST_F(Dx9DevTest, FirstApplyCreatesTheDeviceAndClearReadsBackExactly) {
    ASSERT_EQ(Dx9Apply(kSlot, 0xFFFFFFFFu & ~0x80000u), GrDdiOk);
    Dx9DdiDeviceView v = View();
    ASSERT_EQ(v.hasDirect3D, 1u);
    EXPECT_EQ(v.lost, 0u);
    EXPECT_EQ(v.depthFormat, static_cast<uint32_t>(D3DFMT_D24S8));
    EXPECT_EQ(v.stencil, 1u);
    EXPECT_EQ(v.backBufferWidth, 320u);
    EXPECT_EQ(v.backBufferHeight, 240u);
    auto hwnd = static_cast<HWND>(v.window);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    EXPECT_STREQ(cls, L"Torvelin_Dx_Window_Class");
    // The renderer learns the card and the stencil capability.
    EXPECT_TRUE(Dx9Fake().Has(2, 19));
    EXPECT_TRUE(Dx9Fake().props[2][19] & 0x200000);
    EXPECT_TRUE(Dx9Fake().Has(0, 18) && Dx9Fake().Has(1, 18) && Dx9Fake().Has(2, 18));

    // A presented frame leaves the discarded back buffer undefined, so the frame to read back
    // ends without presenting (as the renderer's captures do).
    ASSERT_EQ(Clear(0xFF000000u), GrDdiOk);
    ASSERT_EQ(EndFrame(), GrDdiOk);
    EXPECT_EQ(View().frame, 2u);
    ASSERT_EQ(Clear(0xFF336699u), GrDdiOk);
    ASSERT_EQ(EndFrame(1), GrDdiOk);
    EXPECT_EQ(View().frame, 3u);
    std::vector<uint32_t> pixels;
    ASSERT_EQ(ReadBack(320, 240, pixels), GrDdiOk);
    EXPECT_EQ(Capture::sourceFormat, 0u); // ARGB 8888
    for (uint32_t i : {0u, 319u, 320u * 120 + 160, 320u * 240 - 1})
        EXPECT_EQ(pixels[i] | 0xFF000000u, 0xFF336699u) << std::hex << pixels[i] << " at " << std::dec << i;

    // A lost device skips the read-back; the entry reports the loss as 0 and writes nothing.
    Dx9DdiSetDeviceLost(kSlot, true);
    std::vector<uint32_t> none;
    EXPECT_EQ(ReadBack(4, 4, none), GrDdiOk);
    EXPECT_EQ(none[0], 0x12345678u);
    Dx9DdiSetDeviceLost(kSlot, false);
}

TEST_F(Dx9DevTest, FrameRateLimit) {
    Dx9Fake().Set(2, 3, 60);
    ASSERT_EQ(Dx9Apply(kSlot, 0x10), GrDdiOk);
    EXPECT_EQ(View().framePeriodMs, 16u);
    Dx9Fake().Set(2, 3, 0);
    ASSERT_EQ(Dx9Apply(kSlot, 0x10), GrDdiOk);
    EXPECT_EQ(View().framePeriodMs, 0u);
    EXPECT_EQ(Dx9DevFramePeriod(60), 16u);
    EXPECT_EQ(Dx9DevFramePeriod(0), 0u);
    EXPECT_EQ(Dx9DevFramePeriod(1000), 1u);
    EXPECT_EQ(Dx9DevFramePeriod(2000), 0u);
}

TEST_F(Dx9DevTest, CommandsNeedingTheDirect3DDeviceAnswerWithoutIt) {
    // Haze and viewport outside a frame are stored without a Direct3D device.
    GrDdiViewportRecord vp{};
    vp.h = {sizeof vp, GrDdiCmdViewport};
    vp.right = vp.bottom = 1.0f;
    EXPECT_EQ(Dx9DdiExecute(kSlot, sizeof vp, &vp), GrDdiOk);
    GrDdiHazeRecord hz{};
    hz.h = {sizeof hz, GrDdiCmdHaze};
    hz.nearDist = 10.0f;
    hz.farDist = 10.0f; // no ramp: kept finite
    EXPECT_EQ(Dx9DdiExecute(kSlot, sizeof hz, &hz), GrDdiOk);
    // Input-method operations go to the input-method layer while the window exists.
    for (uint32_t op = 0; op <= 6; ++op) {
        GrDdiInputMethodRecord im{};
        im.h = {sizeof im, GrDdiCmdInputMethod};
        im.operation = op;
        EXPECT_EQ(Dx9DdiExecute(kSlot, sizeof im, &im), GrDdiOk) << op;
    }
    // A program check without the Direct3D device answers 4.
    GrDdiProgramCheckRecord pc{};
    pc.h = {sizeof pc, GrDdiCmdProgramCheck};
    EXPECT_EQ(Dx9DdiExecute(kSlot, sizeof pc, &pc), GrDdiNoDevice);
}

TEST_F(Dx9DevTest, LostAnswerOfTheOnlyRecordIsReportedAsDone) {
    ASSERT_EQ(Dx9Apply(kSlot, 0xFFFFFFFFu & ~0x80000u), GrDdiOk);
    Dx9DdiSetDeviceLost(kSlot, true);
    GrDdiPerfOverlayRecord r{};
    r.h = {sizeof r, GrDdiCmdPerfOverlay};
    r.show = 1;
    EXPECT_EQ(Dx9DdiExecute(kSlot, sizeof r, &r), GrDdiOk);
    GrDdiProgramCheckRecord pc{};
    pc.h = {sizeof pc, GrDdiCmdProgramCheck};
    EXPECT_EQ(Dx9DdiExecute(kSlot, sizeof pc, &pc), GrDdiOk);
    // A scene start on a lost device first rebuilds it.
    EXPECT_EQ(Clear(0xFF000000u), GrDdiOk);
    EXPECT_EQ(View().lost, 0u);
}

TEST_F(Dx9DevTest, DeviceInformationAndRemovedCapabilities) {
    uint32_t upToDate = 7;
    wchar_t text[32] = L"?";
    Dx9InfoRecord r{};
    r.h = {sizeof r, GrDdiCmdDescribe};
    r.upToDate = &upToDate;
    r.capacity = 32;
    r.text = text;
    EXPECT_EQ(Dx9DdiExecute(kSlot, sizeof r, &r), GrDdiOk);
    EXPECT_LE(upToDate, 1u);
    GrDdiRemoveCapsRecord rc{};
    rc.h = {sizeof rc, GrDdiCmdRemoveCaps};
    rc.mask = 0x800000;
    EXPECT_EQ(Dx9DdiExecute(kSlot, sizeof rc, &rc), GrDdiOk);
    EXPECT_EQ(Dx9Fake().props[2][19] & 0xC00000, 0u);
}

TEST(Dx9DevPlain, TwoDevicesShareTheClassAndUnbindAtTheEnd) {
    Dx9Fake() = Dx9FakeRenderer{};
    ASSERT_EQ(Dx9CreateDevice(1), GrDdiOk);
    ASSERT_EQ(Dx9CreateDevice(4), GrDdiOk);
    EXPECT_EQ(Dx9DdiSlotCount(), 5u);
    EXPECT_EQ(Dx9Run(4, GrDdiCmdDestroyDevice), GrDdiOk);
    EXPECT_EQ(Dx9DdiSlotCount(), 2u);
    EXPECT_NE(Dx9DdiOwnerThread(), 0u);
    // A record after the destroy in the same block sees no device.
    Dx9Block b;
    b.Raw(GrDdiCmdDestroyDevice, 8, 8);
    b.Add<GrDdiRemoveCapsRecord>(GrDdiCmdRemoveCaps).mask = 0x8000;
    EXPECT_EQ(b.Run(1), GrDdiNoDevice);
    EXPECT_EQ(Dx9DdiSlotCount(), 0u);
    EXPECT_EQ(Dx9DdiOwnerThread(), 0u);
    // An adapter past the list: the record stays until its destroy.
    EXPECT_EQ(Dx9CreateDevice(0, 99), GrDdiNoDevice);
    EXPECT_EQ(Dx9DdiSlotCount(), 1u);
    EXPECT_EQ(Dx9Run(0, GrDdiCmdDestroyDevice), GrDdiOk);
    EXPECT_EQ(Dx9DdiSlotCount(), 0u);
}

} // namespace

} // namespace dx9_dx9_dev_test
