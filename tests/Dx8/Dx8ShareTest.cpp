// What both back ends share without a Direct3D interface: the messages their device windows
// handle alike (Alt+Enter with its fallbacks, maximise, size, hit test, close) and the guard.
#include "Engine/Dx9/DxShare.h"

#include "ImeInput/ImeApi.h"
#include "ImeInput/ImeImm.h"
#include "ImeInput/ImeTest.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

struct FakeDevice {
    std::vector<uint32_t> applied;   // sets selected and applied, in order
    std::vector<bool> answers;       // what each apply answers (true when none left)
    std::map<uint32_t, uint32_t> set0;
    std::map<uint32_t, uint32_t> props; // of the current mode's set
    uint32_t mode = 2;
};

bool SelectAndApply(void* owner, uint32_t set) {
    auto* f = static_cast<FakeDevice*>(owner);
    f->applied.push_back(set);
    bool ok = f->answers.empty() ? true : f->answers.front();
    if (!f->answers.empty()) f->answers.erase(f->answers.begin());
    if (ok) f->mode = set;
    return ok;
}
bool GetProp(void* owner, uint32_t id, uint32_t* value) {
    auto* f = static_cast<FakeDevice*>(owner);
    auto it = f->set0.find(id);
    if (it == f->set0.end()) return false;
    *value = it->second;
    return true;
}
void SetProp(void* owner, uint32_t set, uint32_t id, uint32_t value, uint32_t) {
    auto* f = static_cast<FakeDevice*>(owner);
    (set == 0 ? f->set0 : f->props)[id] = value;
}

LRESULT Send(FakeDevice& f, UINT msg, WPARAM wp, LPARAM lp, bool* handled, bool guard = false) {
    STICKYKEYS sticky{};
    DxWindowDevice d{&f, f.mode, &sticky, nullptr, false, guard, &SelectAndApply, &GetProp, &SetProp};
    LRESULT r = 0;
    *handled = DxWindowCommonMessage(d, nullptr, msg, wp, lp, &r);
    return r;
}

TEST(DxShareWindow, AltEnterFallsBackThroughRefreshZeroToWindowed) {
    struct Case {
        const char* what;
        std::vector<bool> answers;
        std::vector<uint32_t> applied;
        uint32_t refresh; // property 8 of set 0 afterwards
    };
    const Case cases[] = {
        {"full screen at once", {true}, {0}, 85},
        {"full screen at refresh 0", {false, true}, {0, 0}, 0},
        {"back to windowed, the rate put back", {false, false, true}, {0, 0, 2}, 85},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDevice f;
        f.answers = c.answers;
        f.set0[8] = 85;
        bool handled = false;
        Send(f, WM_SYSCOMMAND, SC_KEYMENU, 13, &handled);
        EXPECT_TRUE(handled);
        EXPECT_EQ(f.applied, c.applied);
        EXPECT_EQ(f.set0[8], c.refresh);
    }
    // From full screen back to windowed; a refusal returns to full screen.
    FakeDevice f;
    f.mode = 0;
    f.answers = {false, true};
    bool handled = false;
    Send(f, WM_SYSCOMMAND, SC_KEYMENU, 13, &handled);
    EXPECT_EQ(f.applied, (std::vector<uint32_t>{2, 0}));
    // Any other key menu is swallowed; a hidden device does not switch.
    FakeDevice g;
    Send(g, WM_SYSCOMMAND, SC_KEYMENU, 'f', &handled);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(g.applied.empty());
    g.mode = 1;
    Send(g, WM_SYSCOMMAND, SC_KEYMENU, 13, &handled);
    EXPECT_TRUE(g.applied.empty());
}

TEST(DxShareWindow, SizeHitTestAndClose) {
    FakeDevice f;
    bool handled = true;
    Send(f, WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 480), &handled);
    EXPECT_FALSE(handled); // the client sees it too
    EXPECT_EQ(f.props[10], 640u);
    EXPECT_EQ(f.props[11], 480u);
    // Maximised (sent by the back end itself in full screen) or while applying: nothing written.
    f.props.clear();
    Send(f, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(800, 600), &handled);
    Send(f, WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600), &handled, true);
    EXPECT_TRUE(f.props.empty());
    EXPECT_EQ(Send(f, WM_NCHITTEST, 0, 0, &handled), 0);
    EXPECT_FALSE(handled);
    f.mode = 0;
    EXPECT_EQ(Send(f, WM_NCHITTEST, 0, 0, &handled), 1);
    EXPECT_TRUE(handled);
    Send(f, WM_CLOSE, 0, 0, &handled);
    EXPECT_TRUE(handled);
    Send(f, WM_PAINT, 0, 0, &handled);
    EXPECT_FALSE(handled);
}

// The input method follows the game window's activation: without the text framework the
// language bar is hidden while the game is in front and shown again when it leaves, in every
// display mode. (The layer the process's device windows started is put back afterwards.)
std::vector<uint32_t> g_toolbar; // 0x100 for a hide, else the state restored
int HideToolbar(uint32_t* previous) {
    g_toolbar.push_back(0x100);
    *previous = 1;
    return 1;
}
void RestoreToolbar(uint32_t state) { g_toolbar.push_back(state); }

TEST(DxShareWindow, ActivationActivatesAndDeactivatesTheInputMethod) {
    const bool wasStarted = ImeIsStartedForTest() != 0;
    ImeResetForTest();
    ImeImmTable table{};
    table.hideToolbar = &HideToolbar;
    table.restoreToolbar = &RestoreToolbar;
    ImeSetImmTable(&table);
    ImeStartForTest(5, 0);
    for (uint32_t mode : {0u, 2u}) {
        SCOPED_TRACE(mode);
        g_toolbar.clear();
        FakeDevice f;
        f.mode = mode;
        bool handled = true;
        Send(f, WM_ACTIVATEAPP, 1, 0, &handled);
        EXPECT_FALSE(handled);
        EXPECT_EQ(g_toolbar, (std::vector<uint32_t>{0x100}));
        Send(f, WM_ACTIVATEAPP, 0, 0, &handled);
        EXPECT_EQ(g_toolbar, (std::vector<uint32_t>{0x100, 1}));
    }
    ImeResetForTest();
    ImeSetImmTable(nullptr);
    ClipCursor(nullptr);
    if (wasStarted) ImeInitialize();
}

void Fault(void*) {
    volatile int* bad = nullptr;
    *bad = 1;
}
void Fine(void* arg) { *static_cast<int*>(arg) = 7; }

TEST(DxShareGuard, FaultInsideAGuardedCallIsCaught) {
    EXPECT_FALSE(DxGuardCall(&Fault, nullptr));
    int v = 0;
    EXPECT_TRUE(DxGuardCall(&Fine, &v));
    EXPECT_EQ(v, 7);
}

} // namespace
