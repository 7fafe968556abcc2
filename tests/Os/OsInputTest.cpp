// Window messages into input records: keys, characters, buttons and capture, window
// notices, and the queue's compaction.
#include "Os/OsInput.h"
#include "Os/OsCmd.h"

#include "Os/OsWin.h"
#include "Os/OsTest.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

OsMessageRecord Msg(uint32_t message, uint32_t wparam, uint32_t lparam) {
    return OsMessageRecord{0, message, wparam, lparam, 0};
}

uint32_t KeyLParam(uint32_t scan, bool ext, bool repeat = false) {
    return 1u | (scan << 16) | (ext ? 1u << 24 : 0) | (repeat ? 1u << 30 : 0);
}

uint32_t XY(int16_t x, int16_t y) {
    return static_cast<uint16_t>(x) | (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16);
}

bool Translate(uint32_t message, uint32_t wparam, uint32_t lparam, OsInputRecord* out) {
    *out = OsInputRecord{99, 99, 99, 99, 99, 99};
    OsMessageRecord m = Msg(message, wparam, lparam);
    return OsInputTranslate(&m, out) != 0;
}

void DrainQueue() {
    OsInputRecord r;
    while (OsInputRead(&r)) {}
    OsInputCompact(nullptr);
    OsInputCompact(nullptr);
    OsInputCompact(nullptr);
    OsInputCompact(nullptr);
}

} // namespace

TEST(OsInput, KeysAndCharacters) {
    OsInputRecord r;
    ASSERT_TRUE(Translate(WM_KEYDOWN, 'Q', KeyLParam(0x10, false), &r));
    EXPECT_EQ(r.kind, 13u);
    EXPECT_EQ(r.code, 81u);
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(r.x, 99); // untouched words keep the caller's values
    ASSERT_TRUE(Translate(WM_KEYDOWN, 'Q', KeyLParam(0x10, false, true), &r));
    EXPECT_EQ(r.flags, 0x4000u);
    ASSERT_TRUE(Translate(WM_KEYUP, 'Q', KeyLParam(0x10, false), &r));
    EXPECT_EQ(r.kind, 14u);
    // Alt+Enter and Alt+F4 reach no handler as key downs; their releases still do.
    EXPECT_FALSE(Translate(WM_SYSKEYDOWN, VK_RETURN, KeyLParam(0x1C, false), &r));
    EXPECT_FALSE(Translate(WM_SYSKEYDOWN, VK_F4, KeyLParam(0x3E, false), &r));
    ASSERT_TRUE(Translate(WM_SYSKEYUP, VK_RETURN, KeyLParam(0x1C, false), &r));
    EXPECT_EQ(r.kind, 14u);
    EXPECT_EQ(r.code, 20u);
    ASSERT_TRUE(Translate(WM_SYSKEYDOWN, VK_MENU, KeyLParam(0x38, false), &r));
    EXPECT_EQ(r.code, 0u);
    EXPECT_FALSE(Translate(WM_KEYDOWN, VK_PROCESSKEY, KeyLParam(0x10, false), &r));
    // Characters: control characters yield nothing.
    EXPECT_FALSE(Translate(WM_CHAR, 0x09, 1, &r));
    EXPECT_FALSE(Translate(WM_CHAR, 0x7F, 1, &r));
    ASSERT_TRUE(Translate(WM_CHAR, 0x00E9, 1u | (1u << 30), &r));
    EXPECT_EQ(r.kind, 0u);
    EXPECT_EQ(r.code, 0xE9u);
    EXPECT_EQ(r.flags, 0x4000u);
    ASSERT_TRUE(Translate(WM_APP + 3, 'x', 1, &r));
    EXPECT_EQ(r.kind, 7u);
}

TEST(OsInput, WindowNotices) {
    struct Case {
        uint32_t message, wparam, lparam;
        uint32_t kind;
        int32_t x, y;
        uint32_t code;
    } cases[] = {
        {WM_SIZE, 0, XY(800, 600), 26, 800, 600, 99},
        {WM_MOVE, 0, XY(-10, 20), 22, -10, 20, 99},
        {WM_ACTIVATE, 0x00010002, 0, 24, 99, 99, 1},
        {WM_ACTIVATE, 0x00010000, 0, 24, 99, 99, 0},
        {WM_ACTIVATEAPP, 1, 0, 23, 99, 99, 1},
        {WM_SETFOCUS, 0, 0, 25, 99, 99, 99},
        {WM_KILLFOCUS, 0, 0, 15, 99, 99, 99},
        {WM_TIMER, 1, 0, 27, 99, 99, 99},
        {WM_DEVICECHANGE, 0x8000, 0, 1, 99, 99, 1},
        {WM_DEVICECHANGE, 0x8004, 0, 1, 99, 99, 0},
        {WM_APP, 0, 0, 2, 99, 99, 99},
        {WM_APP + 1, 0, 0, 3, 99, 99, 99},
    };
    for (const Case& c : cases) {
        OsInputRecord r;
        ASSERT_TRUE(Translate(c.message, c.wparam, c.lparam, &r)) << c.message;
        EXPECT_EQ(r.kind, c.kind) << c.message;
        EXPECT_EQ(r.x, c.x) << c.message;
        EXPECT_EQ(r.y, c.y) << c.message;
        EXPECT_EQ(r.code, c.code) << c.message;
    }
    OsInputRecord r;
    EXPECT_FALSE(Translate(WM_DEVICECHANGE, 7, 0, &r));
    EXPECT_FALSE(Translate(WM_PAINT, 0, 0, &r));
    ASSERT_TRUE(Translate(WM_MOUSELEAVE, 0, 0, &r));
    EXPECT_EQ(r.kind, 17u);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.extra, 0u);
}

TEST(OsInput, ButtonsHoldTheCaptureUntilTheLastRelease) {
    OsInputRecord r;
    ASSERT_TRUE(Translate(WM_LBUTTONDOWN, 0, XY(5, 6), &r));
    EXPECT_EQ(r.kind, 16u);
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.x, 5);
    EXPECT_EQ(r.flags, 0u);
    ASSERT_TRUE(Translate(WM_RBUTTONDOWN, 0, XY(5, 6), &r));
    ASSERT_TRUE(Translate(WM_LBUTTONUP, 0, XY(5, 6), &r));
    EXPECT_EQ(r.kind, 19u);
    // The right button is still held: a capture loss reports it.
    ASSERT_TRUE(Translate(WM_CAPTURECHANGED, 0, 0, &r));
    EXPECT_EQ(r.kind, 20u);
    EXPECT_FALSE(Translate(WM_CAPTURECHANGED, 0, 0, &r));
    // A double click counts as held until its release.
    ASSERT_TRUE(Translate(WM_MBUTTONDBLCLK, 0, XY(1, 2), &r));
    EXPECT_EQ(r.code, 1u);
    EXPECT_EQ(r.flags, 1u);
    ASSERT_TRUE(Translate(WM_MBUTTONUP, 0, XY(1, 2), &r));
    EXPECT_FALSE(Translate(WM_CAPTURECHANGED, 0, 0, &r));
    ASSERT_TRUE(Translate(WM_XBUTTONDOWN, 0x00010000, XY(1, 2), &r));
    EXPECT_EQ(r.code, 3u);
    ASSERT_TRUE(Translate(WM_XBUTTONUP, 0x00020000, XY(1, 2), &r));
    EXPECT_EQ(r.code, 4u);
    ASSERT_TRUE(Translate(WM_XBUTTONUP, 0x00010000, XY(1, 2), &r));
    EXPECT_EQ(r.code, 3u);
}

TEST(OsInput, QueueReadsInOrderAndDropsWhatStaysUnread) {
    DrainQueue();
    OsInputPostMessage(nullptr, WM_PAINT, 0, 0);      // yields nothing
    OsInputPostMessage(nullptr, WM_CHAR, 'a', 1);
    OsInputPostMessage(nullptr, WM_CHAR, 0x09, 1);   // nothing
    OsInputPostMessage(nullptr, WM_CHAR, 'b', 1);
    OsInputRecord r{};
    ASSERT_EQ(OsInputRead(&r), 1);
    EXPECT_EQ(r.code, static_cast<uint32_t>('a'));
    ASSERT_EQ(OsInputRead(&r), 1);
    EXPECT_EQ(r.code, static_cast<uint32_t>('b'));
    EXPECT_EQ(OsInputRead(&r), 0);
    EXPECT_EQ(OsInputQueueBytes(), 0u);

    // A compaction notes the queue's length; the compaction two after it drops what was
    // queued before that note and is still unread.
    OsInputPostMessage(nullptr, WM_CHAR, 'c', 1);
    EXPECT_EQ(OsInputCompact(nullptr), 0);
    EXPECT_EQ(OsInputQueueBytes(), 20u);
    OsInputPostMessage(nullptr, WM_CHAR, 'd', 1);
    EXPECT_EQ(OsInputCompact(nullptr), 0);
    EXPECT_EQ(OsInputQueueBytes(), 40u);
    EXPECT_EQ(OsInputCompact(nullptr), 0);
    EXPECT_EQ(OsInputQueueBytes(), 20u); // 'c' dropped
    ASSERT_EQ(OsInputRead(&r), 1);
    EXPECT_EQ(r.code, static_cast<uint32_t>('d'));
    EXPECT_EQ(OsInputRead(&r), 0);
}

TEST(OsInput, UnreadCloseRequestDestroysTheWindowAtTheSecondCompaction) {
    DrainQueue();
    OsInputPostMessage(nullptr, WM_CHAR, 'a', 1);
    OsInputPostMessage(nullptr, WM_CLOSE, 0, 0);
    EXPECT_EQ(OsInputCompact(nullptr), 0);
    EXPECT_EQ(OsInputCompact(nullptr), 0);
    EXPECT_EQ(OsInputCompact(nullptr), 1);
    EXPECT_EQ(OsInputQueueBytes(), 0u);
}

namespace {

UINT s_pumpSeen = 0;
std::thread s_sender;

LRESULT CALLBACK PumpSeenProc(HWND w, UINT message, WPARAM wp, LPARAM lp) {
    if (message >= WM_USER || message == WM_TIMER) s_pumpSeen = message;
    return DefWindowProcW(w, message, wp, lp);
}

// Waits (bounded) until the queue holds a message of the given kinds.
bool AwaitQueue(DWORD kinds) {
    return MsgWaitForMultipleObjectsEx(0, nullptr, 10000, kinds, MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0;
}

} // namespace

// The pump peeks only when the queue says it holds something: every kind of waiting message is
// still taken or handled (a message sent from another thread is handled inside the peek, which
// then finds nothing to take), and an empty queue answers 0.
TEST(OsInput, PumpTakesEveryKindOfWaitingMessage) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &PumpSeenProc;
    wc.lpszClassName = L"HvPumpSeen";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, L"HvPumpSeen", L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    OsPumpState state{};
    for (int i = 0; i < 100 && OsInputPumpMessage(&state); ++i) {}
    EXPECT_EQ(OsInputMessageWaiting(), 0);
    EXPECT_EQ(OsInputPumpMessage(&state), 0);

    struct Case {
        const char* name;
        void (*send)(HWND);
        DWORD kinds;    // what the queue holds once it was sent
        UINT seen;      // what the window procedure hears (0: no window takes it)
        int pumped;     // what the first pump returns
        uint32_t quit;
    };
    const Case cases[] = {
        {"posted to the window", [](HWND h) { PostMessageW(h, WM_USER + 1, 0, 0); }, QS_POSTMESSAGE, WM_USER + 1, 1, 0},
        {"posted to the thread", [](HWND) { PostThreadMessageW(GetCurrentThreadId(), WM_USER + 2, 0, 0); },
         QS_POSTMESSAGE, 0, 1, 0},
        {"sent from another thread",
         [](HWND h) {
             s_sender = std::thread([h] {
                 DWORD_PTR result = 0;
                 SendMessageTimeoutW(h, WM_USER + 3, 0, 0, SMTO_NORMAL, 10000, &result);
             });
         },
         QS_SENDMESSAGE, WM_USER + 3, 0, 0},
        {"a timer", [](HWND h) { SetTimer(h, 1, 1, nullptr); }, QS_TIMER, WM_TIMER, 1, 0},
        {"the quit request", [](HWND) { PostQuitMessage(0); }, QS_POSTMESSAGE, 0, 1, 1},
    };
    for (const Case& c : cases) {
        s_pumpSeen = 0;
        c.send(w);
        ASSERT_TRUE(AwaitQueue(c.kinds)) << c.name;
        state = OsPumpState{};
        EXPECT_EQ(OsInputPumpMessage(&state), c.pumped) << c.name;
        EXPECT_EQ(state.quit, c.quit) << c.name;
        EXPECT_EQ(s_pumpSeen, c.seen) << c.name;
        KillTimer(w, 1);
        if (s_sender.joinable()) s_sender.join();
    }
    DestroyWindow(w);
    for (int i = 0; i < 100 && OsInputPumpMessage(&state); ++i) {}
    UnregisterClassW(L"HvPumpSeen", nullptr);
}

namespace OsInputTest_fpu {

// A window procedure that switches the floating-point unit to single precision, as outside code
// (a driver, a hook) may do while a message is dispatched.
LRESULT CALLBACK SinglePrecisionProc(HWND w, UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_USER + 7) OsSetFpuPrecision(0);
    return DefWindowProcW(w, message, wp, lp);
}

} // namespace OsInputTest_fpu

TEST(OsInput, PumpPutsTheFloatingPointPrecisionBackAfterADispatch) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &OsInputTest_fpu::SinglePrecisionProc;
    wc.lpszClassName = L"HvPumpFpu";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, L"HvPumpFpu", L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    OsPumpState state{};
    for (int i = 0; i < 100 && OsInputPumpMessage(&state); ++i) {}
    const uint32_t original = OsSetFpuPrecision(0x300);
    PostMessageW(w, WM_USER + 7, 0, 0);
    for (int i = 0; i < 100 && OsInputPumpMessage(&state); ++i) {}
    EXPECT_EQ(OsGetFpuPrecision(), 0x300u);
    OsSetFpuPrecision(original);
    DestroyWindow(w);
    for (int i = 0; i < 100 && OsInputPumpMessage(&state); ++i) {}
    UnregisterClassW(L"HvPumpFpu", nullptr);
}

namespace OsInputTest_typed {

std::wstring s_typed;

LRESULT CALLBACK TypedProc(HWND w, UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_CHAR) s_typed += wchar_t(wp);
    return DefWindowProcW(w, message, wp, lp);
}

} // namespace OsInputTest_typed

// Letters typed outside ASCII, sent through the system's input queue as a keyboard sends them
// (each its Unicode key press and release), reach a Unicode window through the pump whole:
// accented Latin and CJK letters alike, whatever the system's ANSI code page holds.
TEST(OsInput, PumpDeliversTypedLettersOutsideAsciiWhole) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &OsInputTest_typed::TypedProc;
    wc.lpszClassName = L"HvTyped";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, L"HvTyped", L"typed", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(IsWindowUnicode(w));
    SetForegroundWindow(w);
    SetFocus(w);
    OsPumpState state{};
    for (int i = 0; i < 1000 && OsInputPumpMessage(&state); ++i) {}
    ASSERT_EQ(GetFocus(), w);

    const std::wstring text = L"Gr\u00FC\u00DFe caf\u00E9 \u00F1 \u65E5\u672C\u8A9E \u0141\u00F3d\u017A";
    std::vector<INPUT> in;
    for (const wchar_t c : text) {
        for (const DWORD up : {DWORD(0), DWORD(KEYEVENTF_KEYUP)}) {
            INPUT i{};
            i.type = INPUT_KEYBOARD;
            i.ki.wScan = c;
            i.ki.dwFlags = KEYEVENTF_UNICODE | up;
            in.push_back(i);
        }
    }
    OsInputTest_typed::s_typed.clear();
    ASSERT_EQ(SendInput(UINT(in.size()), in.data(), sizeof(INPUT)), UINT(in.size()));
    // Each press becomes a character once the pump has taken and translated it.
    while (OsInputTest_typed::s_typed.size() < text.size() && AwaitQueue(QS_ALLINPUT)) {
        while (OsInputPumpMessage(&state)) {}
    }
    EXPECT_EQ(OsInputTest_typed::s_typed, text);
    DestroyWindow(w);
    for (int i = 0; i < 100 && OsInputPumpMessage(&state); ++i) {}
    UnregisterClassW(L"HvTyped", nullptr);
}

#include "tests/support/HvChild.h"

HV_CHILD_CASE(OsInputKeyQueryOfUnsupportedKey) {
    OsInputIsKeyDown(5);
}
HV_CHILD_CASE(OsInputCapsQueryOfOtherKey) {
    OsInputIsCapsLockOn(2);
}

TEST(OsInput, KeyStateQueriesAcceptOnlyTheirKeys) {
    EXPECT_EQ(OsInputIsKeyDown(kKeyShift) | 1, 1);
    EXPECT_EQ(OsInputIsCapsLockOn(kKeyCapsLock) | 1, 1);
    for (const char* name : {"OsInputKeyQueryOfUnsupportedKey", "OsInputCapsQueryOfOtherKey"}) {
        HvChildResult r = HvRunChild(name);
        EXPECT_TRUE(HvChildAsserted(r, "OsInput")) << name;
    }
}
