// Single instance with two real processes: a second start activates the first client's
// window and reports it; a mutex left by a client that ended without releasing it lets the
// next start go on.
#include "Os/OsInstance.h"
#include "Os/OsWin.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

std::string Narrow(const std::wstring& w) {
    return std::string(w.begin(), w.end());
}

// Set once the first client is up: its window's next activation is the second start's doing,
// and its deactivation tells the test that another window took the front.
HANDLE g_activated = nullptr;
HANDLE g_deactivated = nullptr;

LRESULT CALLBACK TestWndProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_ACTIVATE && LOWORD(w) != WA_INACTIVE && g_activated) SetEvent(g_activated);
    if (m == WM_ACTIVATE && LOWORD(w) == WA_INACTIVE && g_deactivated) SetEvent(g_deactivated);
    return DefWindowProcA(h, m, w, l);
}

// The first client: a visible "Torvelin..." window with the title, then the check. It signals
// when its window is deactivated, and when it is activated, after it reported itself ready.
HV_CHILD_CASE(OsFirstInstance) {
    std::string title = Narrow(HvChildArgs());
    WNDCLASSA wc{};
    wc.lpfnWndProc = &TestWndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TorvelinTest";
    RegisterClassA(&wc);
    HWND w = CreateWindowA("TorvelinTest", title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                           nullptr, wc.hInstance, nullptr);
    if (!w) ExitProcess(3);
    ShowWindow(w, SW_SHOW);
    uint32_t timedOut = 9;
    if (OsCheckSingleInstance(title.c_str(), &timedOut) != 0 || timedOut != 0) ExitProcess(2);
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, ("HvReady-" + title).c_str());
    HANDLE quit = CreateEventA(nullptr, TRUE, FALSE, ("HvQuit-" + title).c_str());
    HANDLE activated = CreateEventA(nullptr, TRUE, FALSE, ("HvActivated-" + title).c_str());
    HANDLE deactivated = CreateEventA(nullptr, TRUE, FALSE, ("HvDeactivated-" + title).c_str());
    // Showing the window activated it already; only a later activation counts.
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    g_activated = activated;
    g_deactivated = deactivated;
    SetEvent(ready);
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 30000) {
        if (MsgWaitForMultipleObjects(1, &quit, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0) break;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    ExitProcess(0);
}

// A client that takes the mutex and ends without releasing it once the test holds a handle.
HV_CHILD_CASE(OsAbandonInstance) {
    std::string title = Narrow(HvChildArgs());
    uint32_t timedOut = 9;
    uint32_t r = OsCheckSingleInstance(title.c_str(), &timedOut);
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, ("HvReady-" + title).c_str());
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, ("HvQuit-" + title).c_str());
    SetEvent(ready);
    WaitForSingleObject(go, 20000);
    ExitProcess(r == 0 ? 0 : 2);
}

// Under Wine the first window of a session starts the desktop process, which inherits the
// handles of the process that caused it: let that be this process, not a child whose output
// pipe would then never close.
void EnsureDesktop() {
    HWND w = CreateWindowA("STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (w) DestroyWindow(w);
}

// Waits for the event while answering our windows' messages (activation crosses threads).
bool WaitPumping(HANDLE event, DWORD ms) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        if (MsgWaitForMultipleObjects(1, &event, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0) return true;
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    return false;
}

// Other programs' windows share the desktop with this test (window tests run beside it), so
// which window is in front afterwards proves nothing: the first client reports its activation.
TEST(OsInstance, ASecondStartActivatesTheVisibleFirstClientAndReportsIt) {
    EnsureDesktop();
    const std::string title = "HvInstance" + std::to_string(GetCurrentProcessId());
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, ("HvReady-" + title).c_str());
    HANDLE quit = CreateEventA(nullptr, TRUE, FALSE, ("HvQuit-" + title).c_str());
    HANDLE activated = CreateEventA(nullptr, TRUE, FALSE, ("HvActivated-" + title).c_str());
    HANDLE deactivated = CreateEventA(nullptr, TRUE, FALSE, ("HvDeactivated-" + title).c_str());
    HvChildResult first;
    std::thread child([&] { first = HvRunChildArgs("OsFirstInstance", std::wstring(title.begin(), title.end()), 40000); });
    bool up = WaitForSingleObject(ready, 20000) == WAIT_OBJECT_0;
    // Put a window of ours in front, so the first client is not active when the second starts.
    HWND mine = CreateWindowA("STATIC", "HvInstanceFront", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, nullptr, nullptr,
                              nullptr, nullptr);
    SetForegroundWindow(mine);
    // Ours is in front at once, but the first client hears of it only when it next reads its
    // messages: until its window has taken its deactivation it still counts itself active, and an
    // activation then changes nothing it could report. The second start waits for the first
    // client's word that it lost the front (bounded).
    const bool wasDeactivated = up && mine && WaitPumping(deactivated, 20000);
    uint32_t timedOut = 9;
    uint32_t result = up ? OsCheckSingleInstance(title.c_str(), &timedOut) : 99;
    HWND other = FindWindowA("TorvelinTest", title.c_str());
    bool wasActivated = up && WaitPumping(activated, 20000);
    SetEvent(quit);
    child.join();
    if (mine) DestroyWindow(mine);
    CloseHandle(ready);
    CloseHandle(quit);
    CloseHandle(activated);
    CloseHandle(deactivated);
    ASSERT_TRUE(up) << first.output;
    EXPECT_TRUE(wasDeactivated);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(timedOut, 0u);
    EXPECT_NE(other, nullptr);
    EXPECT_TRUE(wasActivated);
    EXPECT_EQ(first.exitCode, 0) << first.output;
}

TEST(OsInstance, AMutexAbandonedByAnEndedClientLetsTheNextStartGoOn) {
    const std::string title = "HvAbandon" + std::to_string(GetCurrentProcessId());
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, ("HvReady-" + title).c_str());
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, ("HvQuit-" + title).c_str());
    HvChildResult r;
    std::thread child([&] { r = HvRunChildArgs("OsAbandonInstance", std::wstring(title.begin(), title.end()), 30000); });
    // Keep the mutex alive across the child's end by holding a handle of our own.
    bool up = WaitForSingleObject(ready, 20000) == WAIT_OBJECT_0;
    std::string name = "TQ-Mutex-Window-" + title;
    HANDLE keep = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    SetEvent(go);
    child.join();
    CloseHandle(ready);
    CloseHandle(go);
    ASSERT_TRUE(up) << r.output;
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    uint32_t timedOut = 9;
    DWORD start = GetTickCount();
    EXPECT_EQ(OsCheckSingleInstance(title.c_str(), &timedOut), 0u);
    EXPECT_EQ(timedOut, 0u);
    EXPECT_LT(GetTickCount() - start, 2000u);
    CloseHandle(keep);
}

} // namespace

namespace {

std::atomic<int> g_filterResult{0};

LONG CALLBACK BreakpointHandler(EXCEPTION_POINTERS* p) {
    if (p->ExceptionRecord->ExceptionCode != 0x80000003u) return EXCEPTION_CONTINUE_SEARCH;
    int r = OsBreakpointFilter(p);
    g_filterResult = r;
    if (r == -1) return EXCEPTION_CONTINUE_EXECUTION;
    // The filter asks for the handler: step over the breakpoint here so the test goes on.
#if defined(__x86_64__)
    p->ContextRecord->Rip = reinterpret_cast<DWORD64>(p->ExceptionRecord->ExceptionAddress) + 1;
#else
    p->ContextRecord->Eip = reinterpret_cast<DWORD>(p->ExceptionRecord->ExceptionAddress) + 1;
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(OsBreakpoint, AStrayBreakpointIsSkippedAndABreakpointRoutineReachesTheHandler) {
    void* veh = AddVectoredExceptionHandler(1, &BreakpointHandler);
    ASSERT_NE(veh, nullptr);
    // A stray breakpoint in a function body: int3 followed by a nop.
    g_filterResult = 0;
    asm volatile("int3\n\tnop");
    EXPECT_EQ(g_filterResult.load(), -1);
    // A breakpoint routine: int3 then ret.
    static const uint8_t routine[] = {0xCC, 0xC3};
    void* code = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
    ASSERT_NE(code, nullptr);
    memcpy(code, routine, sizeof(routine));
    FlushInstructionCache(GetCurrentProcess(), code, sizeof(routine));
    g_filterResult = 0;
    reinterpret_cast<void (*)()>(code)();
    EXPECT_EQ(g_filterResult.load(), 1);
    VirtualFree(code, 0, MEM_RELEASE);
    RemoveVectoredExceptionHandler(veh);
}

} // namespace

namespace {

// The re-armed guard sits just below the current stack position: committed, read-write and
// marked as a guard, so the next overflow is caught again.
void RearmOnThisThread(int* out) {
    out[0] = OsStackOverflowReset(0xC0000005u) ? 1 : 0; // not an overflow: nothing done
    out[1] = OsStackOverflowReset(0xC00000FDu) ? 1 : 0;
    volatile uint8_t here = 0;
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    uintptr_t page = reinterpret_cast<uintptr_t>(&here) & ~(uintptr_t(si.dwPageSize) - 1);
    out[2] = 0;
    for (uintptr_t k = 1; k <= 8 && !out[2]; ++k) {
        MEMORY_BASIC_INFORMATION below{};
        VirtualQuery(reinterpret_cast<void*>(page - k * si.dwPageSize), &below, sizeof below);
        out[2] = below.State == MEM_COMMIT && (below.Protect & PAGE_GUARD) != 0 &&
                 (below.Protect & 0xFF) == PAGE_READWRITE;
    }
}

TEST(OsStackOverflow, ResetRearmsTheGuardBelowTheCurrentPosition) {
    int out[3] = {-1, -1, -1};
    // A fresh thread of its own, whose stack has not overflowed before.
    std::thread(&RearmOnThisThread, out).join();
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 1);
}

} // namespace
