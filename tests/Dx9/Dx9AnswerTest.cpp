// The device's own failure answers, injected through the recording wrapper: loss at
// presentation and its rebuild, failed creations and their depth-format fallback, driver
// internal errors and out-of-memory on target switches, the Alt+Enter and maximise fallbacks,
// the private window messages and the narrow window class of Windows 9x.
#include "Engine/Dx9/Dx9LocalTest.h"
#include "Engine/Dx9/Dx9Test.h"
#include "tests/Dx9/Dx9TestSupport.h"
#include "tests/Dx9/Dx9Wrap.h"

#include "Engine/Dx9/Dx9Local.h"
#include "Engine/Dx9/Dx9Tex.h"

#include <vector>

namespace {

constexpr uint32_t kSlot = 2;

struct Seen {
    uint32_t message;
    void* window;
};
std::vector<Seen> g_seen;

intptr_t RecordMessage(void* window, uint32_t message, uintptr_t, intptr_t) {
    g_seen.push_back({message, window});
    return 0;
}

uint32_t CountSeen(uint32_t message) {
    uint32_t n = 0;
    for (const Seen& s : g_seen) n += s.message == message;
    return n;
}

class Dx9AnswerTest : public testing::Test {
protected:
    void SetUp() override {
        Dx9Rec().Clear();
        Dx9Rec().ResetCounts();
        Dx9WrapInstall(true);
        Dx9DdiSetMessageHook(&RecordMessage);
        g_seen.clear();
        Dx9Fake() = Dx9FakeRenderer{};
        Dx9Fake().Set(2, 10, 160);
        Dx9Fake().Set(2, 11, 120);
        Dx9Fake().Set(0, 8, 75);
        ASSERT_EQ(Dx9CreateDevice(kSlot), GrDdiOk);
        dev = Dx9DdiGetDevice(kSlot);
    }
    void TearDown() override {
        Dx9Rec().Clear();
        EXPECT_EQ(Dx9Run(kSlot, GrDdiCmdDestroyDevice), GrDdiOk);
        Dx9DdiSetMessageHook(nullptr);
        Dx9WrapInstall(false);
        Dx9DdiSetVersionWord(0);
        EXPECT_EQ(Dx9DdiSlotCount(), 0u);
    }
    uint32_t ApplyAll() { return Dx9Apply(kSlot, 0xFFFFFFFFu & ~0x80000u); }
    uint32_t Clear() {
        GrDdiClearRecord r{};
        r.h = {sizeof r, GrDdiCmdClear};
        r.flags = GrClearTarget;
        return Dx9DdiExecute(kSlot, sizeof r, &r);
    }
    uint32_t EndFrame() {
        GrDdiEndFrameRecord r{};
        r.h = {sizeof r, GrDdiCmdEndFrame};
        return Dx9DdiExecute(kSlot, sizeof r, &r);
    }
    uint32_t Target(uint32_t id, uint32_t depth = 1) {
        GrDdiRenderTargetRecord r{};
        r.h = {sizeof r, GrDdiCmdRenderTarget};
        r.textureId = id;
        r.depth = depth;
        return Dx9DdiExecute(kSlot, sizeof r, &r);
    }
    HWND Window() const { return dev->window; }
    Dx9Device* dev = nullptr;
};

TEST_F(Dx9AnswerTest, LossAtPresentationIsRebuiltByTheNextScene) {
    ASSERT_EQ(ApplyAll(), GrDdiOk);
    ASSERT_EQ(Clear(), GrDdiOk);
    Dx9Rec().Inject(Dx9Call::Present, D3DERR_DEVICELOST);
    ASSERT_EQ(EndFrame(), GrDdiOk);
    EXPECT_EQ(dev->lost, 1u);
    // While lost: the read-back and the program check answer 2 (reported as 0) and write nothing.
    std::vector<uint32_t> pixels(4, 0x12345678u);
    GrDdiReadBackBufferRecord rb{};
    rb.h = {sizeof rb, GrDdiCmdReadBackBuffer};
    rb.convert = [](void* d, uint32_t, const uint32_t*, const void*, uint32_t, const uint32_t*, uint32_t) {
        *static_cast<uint32_t*>(d) = 0;
    };
    rb.width = rb.height = 2;
    rb.pixels = pixels.data();
    EXPECT_EQ(Dx9DdiExecute(kSlot, sizeof rb, &rb), GrDdiOk);
    EXPECT_EQ(pixels[0], 0x12345678u);
    uint32_t resets = Dx9Rec().Calls(Dx9Call::Reset);
    EXPECT_EQ(CountSeen(0x8001), 0u);
    // The next scene rebuilds: one reset, the renderer and the client are told.
    ASSERT_EQ(Clear(), GrDdiOk);
    EXPECT_EQ(dev->lost, 0u);
    EXPECT_EQ(Dx9Rec().Calls(Dx9Call::Reset), resets + 1);
    EXPECT_EQ(Dx9Fake().resets, 1u);
    EXPECT_EQ(CountSeen(0x8001), 1u);
}

TEST_F(Dx9AnswerTest, ResetThatKeepsFailingLeavesTheDeviceLostAndRetries) {
    ASSERT_EQ(ApplyAll(), GrDdiOk);
    Dx9Rec().Inject(Dx9Call::Present, D3DERR_DEVICELOST);
    ASSERT_EQ(EndFrame(), GrDdiOk);
    Dx9Rec().Inject(Dx9Call::Reset, D3DERR_DEVICELOST, Dx9Recorder::kForever);
    uint32_t before = Dx9Rec().Calls(Dx9Call::Reset);
    EXPECT_EQ(Clear(), GrDdiOk); // lost is reported as done
    EXPECT_EQ(dev->lost, 1u);
    EXPECT_EQ(Dx9Rec().Calls(Dx9Call::Reset), before + 2) << "D24S8, then D16";
    EXPECT_EQ(Clear(), GrDdiOk);
    EXPECT_EQ(Dx9Rec().Calls(Dx9Call::Reset), before + 4) << "every scene start retries";
    Dx9Rec().Clear();
    EXPECT_EQ(Clear(), GrDdiOk);
    EXPECT_EQ(dev->lost, 0u);
}

// Creation attempts: which ones fail decides the depth format, or that there is no device.
TEST_F(Dx9AnswerTest, CreationFallbacks) {
    struct Case {
        const char* name;
        std::function<HRESULT(D3DPRESENT_PARAMETERS*, DWORD)> hook;
        uint32_t answer;
        uint32_t depth;
        bool software;
    };
    const Case cases[] = {
        {"all succeed", nullptr, GrDdiOk, D3DFMT_D24S8, false},
        {"no D24S8",
         [](D3DPRESENT_PARAMETERS* pp, DWORD) {
             return pp->AutoDepthStencilFormat == D3DFMT_D24S8 ? D3DERR_NOTAVAILABLE : S_OK;
         },
         GrDdiOk, D3DFMT_D16, false},
        {"software processing only",
         [](D3DPRESENT_PARAMETERS*, DWORD b) {
             return (b & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? S_OK : D3DERR_NOTAVAILABLE;
         },
         GrDdiOk, D3DFMT_D24S8, true},
        {"nothing", [](D3DPRESENT_PARAMETERS*, DWORD) { return D3DERR_OUTOFVIDEOMEMORY; }, Dx9SettingsFailed, 0,
         false},
        {"a fault inside the driver",
         [](D3DPRESENT_PARAMETERS*, DWORD) -> HRESULT {
             volatile int* bad = nullptr;
             *bad = 1;
             return S_OK;
         },
         Dx9SettingsFailed, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dx9Rec().onCreate = c.hook;
        EXPECT_EQ(ApplyAll(), c.answer);
        Dx9DdiDeviceView v{};
        ASSERT_TRUE(Dx9DdiGetDeviceView(kSlot, &v));
        if (c.answer == GrDdiOk) {
            EXPECT_EQ(v.hasDirect3D, 1u);
            EXPECT_EQ(v.lost, 0u);
            EXPECT_EQ(v.depthFormat, c.depth);
            EXPECT_EQ(v.stencil, c.depth == D3DFMT_D24S8 ? 1u : 0u);
            EXPECT_EQ((Dx9Fake().props[2][19] & 0x200000) != 0, c.depth == D3DFMT_D24S8);
            EXPECT_EQ(dev->softwareVp != 0, c.software || !(dev->adapter.caps & DxCapsVertexShader));
        } else {
            EXPECT_EQ(v.hasDirect3D, 0u);
            EXPECT_EQ(v.lost, 1u);
        }
        // Start the next case from a device-less record.
        Dx9Rec().Clear();
        EXPECT_EQ(Dx9Run(kSlot, GrDdiCmdDestroyDevice), GrDdiOk);
        ASSERT_EQ(Dx9CreateDevice(kSlot), GrDdiOk);
        dev = Dx9DdiGetDevice(kSlot);
    }
}

TEST_F(Dx9AnswerTest, TargetSwitchAnswers) {
    ASSERT_EQ(ApplyAll(), GrDdiOk);
    ASSERT_EQ(Clear(), GrDdiOk);
    // A render target larger than the back buffer needs a depth surface of its own.
    Dx9FakeTextures& fakes = Dx9TextureFakes();
    fakes = Dx9FakeTextures{};
    Dx9FakeTexture t;
    t.width = t.height = 256;
    t.flags = DxTexRenderTarget;
    fakes.textures.push_back(t);
    Dx9Rec().Inject(Dx9Call::CreateDepthStencilSurface, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(Target(0), Dx9OutOfVideoMemory);
    EXPECT_EQ(dev->targetDepth, nullptr);
    EXPECT_EQ(Target(0xFFFFFFFFu), GrDdiOk);
    // A driver-internal error on the switch asks for a rebuild, which the end of the frame hands
    // to the client as message 0x8000 (once).
    Dx9Rec().Inject(Dx9Call::SetRenderTarget, D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(Target(0), GrDdiOk); // 3 is reported as done
    EXPECT_EQ(dev->rebuildRequested, 1u);
    EXPECT_EQ(Target(0xFFFFFFFFu), GrDdiOk);
    ASSERT_EQ(EndFrame(), GrDdiOk);
    EXPECT_EQ(dev->rebuildRequested, 0u);
    EXPECT_EQ(CountSeen(0x8000), 1u);
    ASSERT_EQ(Clear(), GrDdiOk);
    ASSERT_EQ(EndFrame(), GrDdiOk);
    EXPECT_EQ(CountSeen(0x8000), 1u);
    Dx9TextureReleaseAll(dev, true);
}

// Full screen is played by the wrapper: a full-screen reset reaches Wine as a windowed one.
HRESULT FullScreenAsWindowed(D3DPRESENT_PARAMETERS* pp) {
    if (!pp->Windowed) {
        pp->Windowed = TRUE;
        pp->FullScreen_RefreshRateInHz = 0;
    }
    return S_OK;
}

TEST_F(Dx9AnswerTest, AltEnterFallsBackToTheDefaultRefreshRate) {
    ASSERT_EQ(ApplyAll(), GrDdiOk);
    std::vector<uint32_t> refreshes;
    Dx9Rec().onReset = [&refreshes](D3DPRESENT_PARAMETERS* pp) {
        if (!pp->Windowed) {
            refreshes.push_back(pp->FullScreen_RefreshRateInHz);
            if (pp->FullScreen_RefreshRateInHz != 0) return D3DERR_NOTAVAILABLE;
        }
        return FullScreenAsWindowed(pp);
    };
    SendMessageW(Window(), WM_SYSCOMMAND, SC_KEYMENU, 13);
    EXPECT_EQ(dev->mode, DxModeFullScreen);
    EXPECT_EQ(dev->lost, 0u);
    EXPECT_EQ(Dx9Fake().active, 0u);
    EXPECT_EQ(Dx9Fake().props[0][8], 0u);
    // 75 Hz with D24S8 and D16, then the default rate.
    EXPECT_EQ(refreshes, (std::vector<uint32_t>{75, 75, 0}));
    // And back to the window.
    SendMessageW(Window(), WM_SYSCOMMAND, SC_KEYMENU, 13);
    EXPECT_EQ(dev->mode, DxModeWindowed);
    EXPECT_EQ(Dx9Fake().active, 2u);
}

TEST_F(Dx9AnswerTest, AltEnterThatCannotGoFullScreenStaysWindowed) {
    ASSERT_EQ(ApplyAll(), GrDdiOk);
    Dx9Rec().onReset = [](D3DPRESENT_PARAMETERS* pp) { return pp->Windowed ? S_OK : D3DERR_NOTAVAILABLE; };
    SendMessageW(Window(), WM_SYSCOMMAND, SC_KEYMENU, 13);
    EXPECT_EQ(dev->mode, DxModeWindowed);
    EXPECT_EQ(dev->lost, 0u);
    EXPECT_EQ(Dx9Fake().active, 2u);
    EXPECT_EQ(Dx9Fake().props[0][8], 75u) << "the refresh rate is put back";
    // Maximising falls back the same way; other system keys are swallowed without a change.
    SendMessageW(Window(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_EQ(dev->mode, DxModeWindowed);
    EXPECT_EQ(dev->lost, 0u);
    uint32_t resets = Dx9Rec().Calls(Dx9Call::Reset);
    SendMessageW(Window(), WM_SYSCOMMAND, SC_KEYMENU, 'f');
    EXPECT_EQ(Dx9Rec().Calls(Dx9Call::Reset), resets);
}

TEST_F(Dx9AnswerTest, VisibleWindowHandsItsMessagesToTheClient) {
    SendMessageW(Window(), WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(CountSeen(WM_KEYDOWN), 1u);
    SendMessageW(Window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(CountSeen(WM_CLOSE), 1u);
    EXPECT_TRUE(IsWindow(Window())) << "a close request is the client's to act on";
    // A hidden window keeps its messages.
    ASSERT_EQ(Dx9Run(kSlot, GrDdiCmdWindowDestroy), GrDdiOk);
    EXPECT_EQ(dev->window, nullptr);
    EXPECT_EQ(dev->mode, DxModeHidden);
}

TEST(Dx9WindowsVersion, NarrowWindowsOnWindows9x) {
    struct Case {
        uint32_t version;
        bool ansi;
    };
    const Case cases[] = {{0x0A280105u, false}, {0x1DB10106u, false}, {0xC0000A04u, true}, {0xC3000004u, true}};
    for (const Case& c : cases) EXPECT_EQ(Dx9DevIsAnsiWindows(c.version), c.ansi) << std::hex << c.version;

    // The class of a process is registered once; start from none so that this device's
    // registration is the narrow one.
    HINSTANCE inst = GetModuleHandleW(nullptr);
    UnregisterClassW(L"Torvelin_Dx_Window_Class", inst);
    Dx9Fake() = Dx9FakeRenderer{};
    Dx9DdiSetVersionWord(0xC0000A04u);
    ASSERT_EQ(Dx9CreateDevice(kSlot), GrDdiOk);
    HWND hwnd = Dx9DdiGetDevice(kSlot)->window;
    ASSERT_TRUE(hwnd);
    EXPECT_FALSE(IsWindowUnicode(hwnd));
    char title[32] = {};
    GetWindowTextA(hwnd, title, sizeof title);
    EXPECT_STREQ(title, "Dx9 test");
    EXPECT_EQ(Dx9Run(kSlot, GrDdiCmdDestroyDevice), GrDdiOk);
    EXPECT_TRUE(UnregisterClassA("Torvelin_Dx_Window_Class", inst));
    Dx9DdiSetVersionWord(0);
    ASSERT_EQ(Dx9CreateDevice(kSlot), GrDdiOk);
    EXPECT_TRUE(IsWindowUnicode(Dx9DdiGetDevice(kSlot)->window));
    EXPECT_EQ(Dx9Run(kSlot, GrDdiCmdDestroyDevice), GrDdiOk);
}

} // namespace
