// HvSendInput: a user's hand on a client road run, for tests that need real input in it.
//
//   HvSendInput CLIENT-LOG SERVERS-LOG SECONDS
//   HvSendInput CLIENT-LOG SERVERS-LOG SECONDS --chat LINE
//   HvSendInput CLIENT-LOG SERVERS-LOG SECONDS --key KEY
//
// Follows the client's log file (HV_LOG_FILE, written line by line) and the local servers' log,
// and sends through the system's input queue (SendInput, as a mouse and keyboard would) to the
// client's window:
//  1. once the login screen's picture is written, the pointer in small steps over the window's
//     middle, back and forth, until the character selection's picture is written;
//  2. once the in-game view shows (the stage's first "the world waits for" line), the window
//     brought to the front and the W key (walk forward) pressed; it is held until the game
//     server got the character's move (message 67) and one second more. The client reads its
//     input between frames, and the first frames in the world may take seconds: a press and
//     release sent a second apart could reach it in one frame and walk nobody.
//     Keys go to the window in front, and beside other programs' windows (tests that run at the
//     same time on the same desktop) the client's window may lose the front at any moment: the
//     window is brought to the front already when the loading screen's picture is written, the
//     key is pressed only once the window is seen in front, and while it is held a window that
//     lost the front is brought back and the key pressed anew (what was sent while another
//     window was in front went to that window). Each step is written with its time since the start, so a run
//     that gave no walk shows whether the hand came late or its keys went elsewhere.
// With --chat, step 2 is a chat line instead of the walk: once the in-game view shows, the
// window is brought to the front, Enter pressed (the chat edit opens), LINE typed character by
// character and Enter pressed again (the line is sent); then the hand waits until the game
// server has said the line back ("game: chat line on channel"). The keys are sent back to back:
// the client reads them from its input queue in that order, however slow its frames are.
// With --key, step 2 is one press of KEY (a letter or a digit: the key of that position, as a
// window's key binding reads it) instead of the walk, held a tenth of a second.
// Every wait is bounded by SECONDS in all. Exit codes: 0 done, 1 usage, 2 the window, a log
// line, the input or the walk did not come within the time (the cause on standard error).
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cstdint>
#include <string>

namespace {

const wchar_t kWindowClass[] = L"Torvelin_Dx_Window_Class";
constexpr DWORD kPollMs = 20;
constexpr DWORD kPointerStepMs = 100;
constexpr DWORD kHoldMs = 1000;

// A log file another program writes, read as it grows.
struct Followed {
    HANDLE log = INVALID_HANDLE_VALUE;
    std::string seen; // the log's text read so far

    // Reads what the client added to its log since the last call.
    void Read() {
        if (log == INVALID_HANDLE_VALUE) {
            log = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
            if (log == INVALID_HANDLE_VALUE) return;
        }
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(log, chunk, sizeof chunk, &got, nullptr) && got > 0) seen.append(chunk, got);
    }

    bool Seen(const char* text) {
        Read();
        return seen.find(text) != std::string::npos;
    }
    ~Followed() {
        if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
    }
    const char* path = nullptr;
};

DWORD s_deadline = 0;
bool Late() { return LONG(GetTickCount() - s_deadline) >= 0; }

// The folder the client runs from: its log's (the test runs it from there).
std::wstring s_clientFolder;

// Whether `window` is of the client's class and belongs to a program started from the client's
// folder: other tests on the same desktop make windows of the same class, and the first one
// found was now and then another program's, gone a moment later.
BOOL CALLBACK MatchClientWindow(HWND window, LPARAM found) {
    wchar_t cls[64];
    if (!GetClassNameW(window, cls, 64) || std::wcscmp(cls, kWindowClass) != 0) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return TRUE;
    wchar_t image[MAX_PATH];
    DWORD length = MAX_PATH;
    const BOOL named = QueryFullProcessImageNameW(process, 0, image, &length);
    CloseHandle(process);
    if (!named) return TRUE;
    const std::wstring path(image, length);
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos || _wcsicmp(path.substr(0, slash).c_str(), s_clientFolder.c_str()) != 0) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

HWND ClientWindow() {
    HWND found = nullptr;
    EnumWindows(&MatchClientWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

// The pointer to (x, y) of the window's client area, as an absolute move of the mouse over
// the primary screen (0..65535 on each axis).
bool MovePointer(HWND window, LONG x, LONG y) {
    POINT p{x, y};
    if (!ClientToScreen(window, &p)) return false;
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    if (w <= 1 || h <= 1) return false;
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = LONG((p.x * 65535LL) / (w - 1));
    in.mi.dy = LONG((p.y * 65535LL) / (h - 1));
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    return SendInput(1, &in, sizeof in) == 1;
}

// A key by its virtual key and its scan code: the client reads keys by their position.
bool Key(WORD vk, bool down) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = WORD(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    return SendInput(1, &in, sizeof in) == 1;
}

// A character typed as a key of its own (the client gets it as a typed character).
bool Type(wchar_t c) {
    INPUT in[2] = {};
    for (int k = 0; k < 2; ++k) {
        in[k].type = INPUT_KEYBOARD;
        in[k].ki.wScan = WORD(c);
        in[k].ki.dwFlags = KEYEVENTF_UNICODE | (k ? KEYEVENTF_KEYUP : 0);
    }
    return SendInput(2, in, sizeof in[0]) == 2;
}

DWORD s_start = 0;

// One step of the hand, with its time since the start.
void Say(const char* what) {
    std::printf("HvSendInput: %6u ms: %s\n", unsigned(GetTickCount() - s_start), what);
    std::fflush(stdout);
}

int Fail(const char* why) {
    std::fflush(stdout);
    std::fprintf(stderr, "HvSendInput: %6u ms: %s\n", unsigned(GetTickCount() - s_start), why);
    return 2;
}

// The window brought to the front, waited for (bounded) until it is seen there: true once in
// front.
bool Front(HWND window) {
    const DWORD until = GetTickCount() + 2000;
    do {
        if (GetForegroundWindow() == window) return true;
        SetForegroundWindow(window);
        Sleep(kPollMs);
    } while (LONG(GetTickCount() - until) < 0 && !Late());
    return GetForegroundWindow() == window;
}

} // namespace

int Chat(HWND window, const char* line, Followed& servers);

int main(int argc, char** argv) {
    const bool key = argc == 6 && std::strcmp(argv[4], "--key") == 0 && std::strlen(argv[5]) == 1 &&
                     std::isalnum(static_cast<unsigned char>(argv[5][0]));
    if (argc != 4 && !key && !(argc == 6 && std::strcmp(argv[4], "--chat") == 0 && argv[5][0])) {
        std::fprintf(stderr, "usage: HvSendInput CLIENT-LOG SERVERS-LOG SECONDS [--chat LINE | --key KEY]\n");
        return 1;
    }
    char* end = nullptr;
    const unsigned long seconds = std::strtoul(argv[3], &end, 10);
    if (!end || *end || seconds == 0 || seconds > 3600) {
        std::fprintf(stderr, "usage: HvSendInput CLIENT-LOG SERVERS-LOG SECONDS (1 to 3600)\n");
        return 1;
    }
    s_start = GetTickCount();
    s_deadline = s_start + DWORD(seconds * 1000);
    Followed road, servers;
    road.path = argv[1];
    servers.path = argv[2];
    wchar_t full[MAX_PATH];
    wchar_t* name = nullptr;
    wchar_t log[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, argv[1], -1, log, MAX_PATH)) return Fail("the client's log path cannot be read");
    const DWORD n = GetFullPathNameW(log, MAX_PATH, full, &name);
    if (n == 0 || n >= MAX_PATH || !name || name == full) return Fail("the client's log path cannot be read");
    s_clientFolder.assign(full, size_t(name - full - 1));

    while (!road.Seen("2-login.bmp")) {
        if (Late()) return Fail("the login screen's picture was not written");
        Sleep(kPollMs);
    }
    // The pointer over the window's middle third, a step each kPointerStepMs, until the
    // character selection has been taken.
    uint32_t step = 0, moves = 0;
    while (!road.Seen("3-characters.bmp")) {
        if (Late()) return Fail("the character selection's picture was not written");
        HWND window = ClientWindow();
        RECT r{};
        if (window && GetClientRect(window, &r) && r.right > 0 && r.bottom > 0) {
            const uint32_t phase = step++ % 40; // 20 steps right, 20 back
            const uint32_t along = phase < 20 ? phase : 39 - phase;
            const LONG x = r.right / 3 + LONG(along) * (r.right / 3) / 19;
            const LONG y = r.bottom / 3 + LONG(along) * (r.bottom / 3) / 19;
            if (MovePointer(window, x, y)) ++moves;
        }
        Sleep(kPointerStepMs);
    }
    if (moves == 0) return Fail("no pointer move reached the client's window");
    Say("the character selection's picture written; the pointer's moves done");

    while (!road.Seen("4-loading.bmp")) {
        if (Late()) return Fail("the loading screen's picture was not written");
        Sleep(kPollMs);
    }
    HWND window = ClientWindow();
    if (!window) return Fail("the client's window is gone");
    Say(Front(window) ? "the loading screen's picture written; the window in front"
                      : "the loading screen's picture written; the window not in front yet");
    while (!road.Seen("Stage: the world waits for ")) {
        if (Late()) return Fail("the in-game view did not show");
        Sleep(kPollMs);
    }
    Say("the in-game view shows");
    if (!IsWindow(window)) return Fail("the client's window is gone");
    if (!Front(window)) return Fail("the client's window could not be brought to the front");
    if (key) {
        const WORD vk = WORD(std::toupper(static_cast<unsigned char>(argv[5][0])));
        if (!Key(vk, true)) return Fail("the key could not be sent");
        Sleep(100);
        if (!Key(vk, false)) return Fail("the key could not be released");
        Say("the key pressed and released");
        return 0;
    }
    if (argc == 6) return Chat(window, argv[5], servers);
    if (!Key('W', true)) return Fail("the key could not be sent");
    Say("W pressed");
    const DWORD pressed = GetTickCount();
    bool walked = false, quit = false;
    uint32_t presses = 1;
    while (!(walked = servers.Seen("game: client message 67 ")) && !Late() &&
           !(quit = road.Seen("is on show; quitting"))) {
        if (GetForegroundWindow() != window && IsWindow(window)) {
            // Another window took the front, and with it the key: the client's window brought
            // back and the key pressed anew.
            Key('W', false);
            const bool front = Front(window);
            if (front && Key('W', true)) ++presses;
            Say(front ? "the window lost the front; brought back and W pressed again"
                      : "the window lost the front and could not be brought back yet");
        }
        Sleep(kPollMs);
    }
    if (walked) {
        Say("the game server got the character's move");
        Sleep(kHoldMs);
    }
    const DWORD held = GetTickCount() - pressed;
    if (!Key('W', false)) return Fail("the key's release could not be sent");
    if (!walked)
        return Fail(quit ? "the game server got no move of the character while W was held: the client quit first"
                         : "the game server got no move of the character while W was held");
    std::printf("HvSendInput: %u pointer moves, W pressed %u times, held for %u ms\n", moves, presses, unsigned(held));
    return 0;
}

// Enter, the line, Enter; then the game server's answer waited for.
int Chat(HWND window, const char* line, Followed& servers) {
    if (GetForegroundWindow() != window) return Fail("the client's window lost the front before the chat line");
    bool sent = Key(VK_RETURN, true) && Key(VK_RETURN, false);
    for (const char* c = line; *c && sent; ++c) sent = Type(wchar_t(uint8_t(*c)));
    sent = sent && Key(VK_RETURN, true) && Key(VK_RETURN, false);
    if (!sent) return Fail("the chat line's keys could not be sent");
    Say("Enter, the chat line and Enter sent");
    bool front = true;
    while (!servers.Seen("game: chat line on channel")) {
        if (Late()) return Fail("the game server said no chat line back");
        if (front && GetForegroundWindow() != window) Say("the window lost the front while the chat line was on its way");
        front = front && GetForegroundWindow() == window;
        Sleep(kPollMs);
    }
    Say("the game server said the chat line back");
    return 0;
}
