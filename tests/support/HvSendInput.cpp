// HvSendInput: a user's hand on a client road run, for tests that need real input in it.
//
//   HvSendInput CLIENT-LOG SERVERS-LOG SECONDS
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
// Every wait is bounded by SECONDS in all. Exit codes: 0 done, 1 usage, 2 the window, a log
// line, the input or the walk did not come within the time (the cause on standard error).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

HWND ClientWindow() { return FindWindowW(kWindowClass, nullptr); }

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

int Fail(const char* why) {
    std::fprintf(stderr, "HvSendInput: %s\n", why);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: HvSendInput CLIENT-LOG SERVERS-LOG SECONDS\n");
        return 1;
    }
    char* end = nullptr;
    const unsigned long seconds = std::strtoul(argv[3], &end, 10);
    if (!end || *end || seconds == 0 || seconds > 3600) {
        std::fprintf(stderr, "usage: HvSendInput CLIENT-LOG SERVERS-LOG SECONDS (1 to 3600)\n");
        return 1;
    }
    s_deadline = GetTickCount() + DWORD(seconds * 1000);
    Followed road, servers;
    road.path = argv[1];
    servers.path = argv[2];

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

    while (!road.Seen("Stage: the world waits for ")) {
        if (Late()) return Fail("the in-game view did not show");
        Sleep(kPollMs);
    }
    HWND window = ClientWindow();
    if (!window) return Fail("the client's window is gone");
    SetForegroundWindow(window);
    if (!Key('W', true)) return Fail("the key could not be sent");
    const DWORD pressed = GetTickCount();
    bool walked = false;
    while (!(walked = servers.Seen("game: client message 67 ")) && !Late() && !road.Seen("is on show; quitting"))
        Sleep(kPollMs);
    if (walked) Sleep(kHoldMs);
    const DWORD held = GetTickCount() - pressed;
    if (!Key('W', false)) return Fail("the key's release could not be sent");
    if (!walked) return Fail("the game server got no move of the character while W was held");
    std::printf("HvSendInput: %u pointer moves, W held for %u ms\n", moves, unsigned(held));
    return 0;
}
