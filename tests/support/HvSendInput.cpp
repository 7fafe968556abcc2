// HvSendInput: a user's hand on a client road run, for tests that need real input in it.
//
//   HvSendInput CLIENT-LOG SERVERS-LOG SECONDS [--shots FOLDER] [--splash FOLDER] [STEP...]
//   HvSendInput CLIENT-LOG SERVERS-LOG SECONDS --shots FOLDER --watch PREFIX
//   HvSendInput CLIENT-LOG SERVERS-LOG SECONDS --chat LINE...
//   HvSendInput CLIENT-LOG SERVERS-LOG SECONDS --now STEP...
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
//  3. then the steps, in order, each to the window in front (brought back when it lost it):
//       KEY           the key pressed and released: A-Z, 0-9, F1-F12, Enter, Esc, Space, Tab;
//       dwell:MS      MS milliseconds of waiting (the client reads input between frames: a
//                     window opened by a key is given time to show before the next key);
//       close         asks the window to close, as its close box does, and waits until it is gone;
//       hover:FRAME@X,Y the pointer to the point X %, Y % across the HUD frame FRAME (by its name
//                     in the world picture's description, 5-world.txt beside the shots folder,
//                     waited for at most 30 s; "view" the in-game view);
//       click:FRAME@X,Y the same, then the left button pressed and released there;
//       shot:KEY      (with --shots) waits, at most 15 s, until the client has described a window
//                     since the last key, pointer or picture step ("Stage: the window NAME is
//                     described", HV_RUN_WINDOWS), and for each such window takes the display's
//                     picture of the client's window: the screen's pixels under its client area,
//                     read through the screen's device context (not the client's own back buffer),
//                     as KEY-NAME.bmp in the shots folder, its description NAME.txt renamed to
//                     KEY-NAME.txt with a last line "display X Y WIDTH HEIGHT" (where the client
//                     area's corner lies on the screen and the screen's size); a key that
//                     described none is written as "shot KEY: no window described".
//       picture:NAME  (with --shots) the display's picture of the client area as it is now, as
//                     NAME.bmp in the shots folder (no window description waited for);
//       click:X,Y     (no FRAME@) a left click at X,Y thousandths of the window's client area
//                     (from its top left), the pointer moved there first;
//       wheel:X,Y:N   the pointer to X,Y thousandths of the client area, then the wheel turned N
//                     notches toward the hand (negative N: away from it), a notch at a time;
//       drag:X1,Y1:X2,Y2 the left button pressed at X1,Y1 thousandths of the client area, the
//                     pointer moved in ten steps to X2,Y2 (a pointer step apart) and the button
//                     released there;
//       click:walker  a left click on a walker as the eye finds one: the display's pixels under
//                     the client area read, the walkers' colour (cyan) looked for and the pointer
//                     put on the middle of the largest patch of it once two pictures a pointer
//                     step apart show it in one place (a walker paces and stands by turns; none
//                     seen standing within 20 s fails the step);
//       type:TEXT     TEXT typed as a keyboard types it, key by key through their virtual keys:
//                     letters (Shift held for a capital), digits and spaces (written "_" in
//                     TEXT, so that a step stays one word);
//       log:TEXT      waits until the client's log says TEXT after the last step that was no
//                     wait (what that step brought about is not missed however fast it came);
//       server:TEXT   the same for the servers' log;
//       gone          waits until the client's window is gone by itself (the client ended).
//     Each step is written with its time.
// With --splash FOLDER (after --shots, if any), before 1: from the client's start until the login
// screen's picture is written, the display's picture of the start-up update's splash (its
// window's client area, read through the screen's device context) every 250 ms as
// splash-N.bmp in FOLDER, each written with how far its bar is filled as the display shows it
// ("splash N: the bar at P %"), and at the end a line with them all ("splash: N pictures from the
// display, the bar at P1 P2 ...").
// With --now, 1 and 2 are left out: the steps are sent to the client's window at once.
// With --chat, step 2 is chat lines instead of the walk: once the in-game view shows, the
// window is brought to the front and for each LINE Enter pressed (the chat edit opens), LINE typed
// character by character and Enter pressed again (the line is sent); then the hand waits until
// the game server has answered a line on a channel ("game: chat line on channel") and has
// logged an answer of another kind for every further line (each further LINE must be of a kind
// of its own: a command, a whisper, another channel). The keys are sent back to back:
// the client reads them from its input queue in that order, however slow its frames are.
// --shots FOLDER (before the steps) names the folder of the window descriptions and pictures;
// with --watch PREFIX after it instead of steps, the hand sends no input: from the client's start
// until its window is gone it takes every window the client describes as PREFIX-NAME (as
// shot:PREFIX does), a picture at a time (the creation leg waits for each page's).
// Every wait is bounded by SECONDS in all. Exit codes: 0 done, 1 usage (an unknown step too), 2
// the window, a log line, the input or the walk did not come within the time (the cause on
// standard error).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cstdint>
#include <string>
#include <algorithm>
#include <vector>

namespace {

const wchar_t kWindowClass[] = L"Torvelin_Dx_Window_Class";
const wchar_t kSplashClass[] = L"Torvelin_Dialog_Class"; // the start-up update's splash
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

// A window looked for: its class, and the first found.
struct WindowSought {
    const wchar_t* cls;
    HWND found = nullptr;
};

// Whether `window` is of the class sought and belongs to a program started from the client's
// folder: other tests on the same desktop make windows of the same class, and the first one
// found was now and then another program's, gone a moment later.
BOOL CALLBACK MatchClientWindow(HWND window, LPARAM sought) {
    wchar_t cls[64];
    auto* s = reinterpret_cast<WindowSought*>(sought);
    if (!GetClassNameW(window, cls, 64) || std::wcscmp(cls, s->cls) != 0) return TRUE;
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
    s->found = window;
    return FALSE;
}

// The client's window of that class; null when it has none.
HWND ClientWindow(const wchar_t* cls = kWindowClass) {
    WindowSought sought{cls};
    EnumWindows(&MatchClientWindow, reinterpret_cast<LPARAM>(&sought));
    return sought.found;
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

// The left button pressed and released where the pointer is.
bool LeftClick() {
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    return SendInput(1, &in[0], sizeof in[0]) == 1 && (Sleep(kPollMs), SendInput(1, &in[1], sizeof in[1]) == 1);
}

// The left button pressed (or released) where the pointer is.
bool LeftButton(bool down) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    return SendInput(1, &in, sizeof in) == 1;
}

// The wheel turned one notch where the pointer is: toward the hand (down) or away from it.
bool WheelNotch(bool down) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.mouseData = DWORD(down ? -WHEEL_DELTA : WHEEL_DELTA);
    in.mi.dwFlags = MOUSEEVENTF_WHEEL;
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

// The virtual key of a step's key name; 0 for none.
WORD KeyNamed(const std::string& name) {
    if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9')))
        return WORD(name[0]);
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
        const int n = std::atoi(name.c_str() + 1);
        if (n >= 1 && n <= 12 && std::to_string(n) == name.substr(1)) return WORD(VK_F1 + n - 1);
    }
    static const struct {
        const char* name;
        WORD vk;
    } kNamed[] = {{"Enter", VK_RETURN}, {"Esc", VK_ESCAPE}, {"Space", VK_SPACE}, {"Tab", VK_TAB}};
    for (const auto& k : kNamed)
        if (name == k.name) return k.vk;
    return 0;
}

// A pointer step's argument, FRAME@X,Y: the frame's name and the point's place across it in %.
struct PointAt {
    std::string frame;
    int x = 0, y = 0;
};
bool ParsePointAt(const std::string& arg, PointAt* out) {
    const size_t at = arg.find('@'), comma = arg.find(',', at == std::string::npos ? 0 : at);
    if (at == std::string::npos || at == 0 || comma == std::string::npos) return false;
    const std::string x = arg.substr(at + 1, comma - at - 1), y = arg.substr(comma + 1);
    const auto number = [](const std::string& n) {
        return !n.empty() && n.size() <= 3 && std::strspn(n.c_str(), "0123456789") == n.size() && std::atoi(n.c_str()) <= 100;
    };
    if (!number(x) || !number(y)) return false;
    *out = PointAt{arg.substr(0, at), std::atoi(x.c_str()), std::atoi(y.c_str())};
    return true;
}

// --shots FOLDER: the folder of the window descriptions and pictures ("" without).
std::wstring s_shots;

// A click step's point, in thousandths of the client area; false when it is no such point.
bool ClickPoint(const std::string& arg, LONG* x, LONG* y) {
    unsigned long px = 0, py = 0;
    char rest = 0;
    if (std::sscanf(arg.c_str(), "%lu,%lu%c", &px, &py, &rest) != 2 || px > 1000 || py > 1000) return false;
    *x = LONG(px);
    *y = LONG(py);
    return true;
}

// A wheel step's argument, X,Y:N: the point in thousandths and the notches (-100 to 100, not 0).
bool WheelAt(const std::string& arg, LONG* x, LONG* y, int* notches) {
    const size_t colon = arg.find(':');
    if (colon == std::string::npos || !ClickPoint(arg.substr(0, colon), x, y)) return false;
    char* end = nullptr;
    const std::string n = arg.substr(colon + 1);
    const long v = std::strtol(n.c_str(), &end, 10);
    if (n.empty() || *end || v == 0 || v < -100 || v > 100) return false;
    *notches = int(v);
    return true;
}

// A drag step's argument, X1,Y1:X2,Y2, in thousandths.
bool DragAt(const std::string& arg, LONG* x1, LONG* y1, LONG* x2, LONG* y2) {
    const size_t colon = arg.find(':');
    return colon != std::string::npos && ClickPoint(arg.substr(0, colon), x1, y1) && ClickPoint(arg.substr(colon + 1), x2, y2);
}

// Whether every step is one the hand knows.
bool StepsKnown(int count, char** steps) {
    for (int i = 0; i < count; ++i) {
        const std::string step = steps[i];
        if (step == "close" || step == "gone" || KeyNamed(step)) continue;
        const size_t colon = step.find(':');
        const std::string kind = step.substr(0, colon == std::string::npos ? 0 : colon);
        const std::string arg = colon == std::string::npos ? "" : step.substr(colon + 1);
        if (kind == "dwell" && step.size() > 6 && std::strspn(step.c_str() + 6, "0123456789") == step.size() - 6) continue;
        PointAt p;
        LONG x = 0, y = 0;
        if ((kind == "hover" || kind == "click") && ParsePointAt(arg, &p)) continue;
        if (kind == "click" && (ClickPoint(arg, &x, &y) || arg == "walker")) continue;
        int notches = 0;
        if (kind == "wheel" && WheelAt(arg, &x, &y, &notches)) continue;
        LONG x2 = 0, y2 = 0;
        if (kind == "drag" && DragAt(arg, &x, &y, &x2, &y2)) continue;
        if ((kind == "log" || kind == "server") && !arg.empty()) continue;
        if (kind == "type" && !arg.empty() && std::all_of(arg.begin(), arg.end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
            }))
            continue;
        if ((kind == "shot" || kind == "picture") && !s_shots.empty() && !arg.empty() &&
            arg.find_first_of("\\/:*?\"<>|") == std::string::npos)
            continue;
        std::fprintf(stderr, "HvSendInput: unknown step '%s'\n", step.c_str());
        return false;
    }
    return true;
}

// One key pressed and released in front.
bool Press(HWND window, WORD vk) {
    if (GetForegroundWindow() != window && !Front(window)) return false;
    return Key(vk, true) && (Sleep(kPollMs), Key(vk, false));
}

// TEXT typed key by key, as type:TEXT gives it, in front: Shift held around a capital.
bool TypeKeys(HWND window, const std::string& text) {
    for (const char c : text) {
        if (GetForegroundWindow() != window && !Front(window)) return false;
        const bool capital = c >= 'A' && c <= 'Z';
        const WORD vk = c == '_' ? WORD(VK_SPACE) : (c >= 'a' && c <= 'z') ? WORD(c - 'a' + 'A') : WORD(c);
        if (capital && !Key(VK_SHIFT, true)) return false;
        const bool sent = Key(vk, true) && (Sleep(kPollMs), Key(vk, false));
        if (capital && !Key(VK_SHIFT, false)) return false;
        if (!sent) return false;
        Sleep(kPollMs);
    }
    return true;
}

// The rectangle of the HUD frame of that name in the world picture's description (5-world.txt
// beside the shots folder, or in the client's folder without one): "frame ID NAME x1 y1 x2 y2",
// the picture's pixels; "view" names the in-game view itself.
bool WorldFrame(const std::string& name, RECT* out) {
    const std::wstring file = (s_shots.empty() ? s_clientFolder : s_shots + L"\\..") + L"\\5-world.txt";
    FILE* f = _wfopen(file.c_str(), L"rb");
    if (!f) return false;
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) {
        char n[128];
        unsigned id = 0;
        double x1, y1, x2, y2;
        if ((std::sscanf(line, "frame %u %127s %lf %lf %lf %lf", &id, n, &x1, &y1, &x2, &y2) == 6 && name == n) ||
            (name == "view" && std::sscanf(line, "view %lf %lf %lf %lf", &x1, &y1, &x2, &y2) == 4)) {
            *out = RECT{LONG(x1), LONG(y1), LONG(x2), LONG(y2)};
            found = true;
        }
    }
    std::fclose(f);
    return found;
}

// The pointer to the step's point; with `click` the left button pressed and released there.
bool PointStep(HWND window, const PointAt& p, bool click) {
    // The description is written with the world's picture, a few seconds after the world shows.
    RECT r{};
    const DWORD until = GetTickCount() + 30000;
    while (!WorldFrame(p.frame, &r)) {
        if (LONG(GetTickCount() - until) >= 0 || Late()) return false;
        Sleep(kPointerStepMs);
    }
    if (GetForegroundWindow() != window && !Front(window)) return false;
    const LONG x = r.left + (r.right - r.left) * p.x / 100, y = r.top + (r.bottom - r.top) * p.y / 100;
    // Two moves: the client notices the pointer's arrival by a move within its window.
    if (!MovePointer(window, x - 1, y) || (Sleep(kPointerStepMs), !MovePointer(window, x, y))) return false;
    if (!click) return true;
    Sleep(kPointerStepMs);
    return LeftClick();
}

// The display's pixels under the window's client area, read through the screen's device
// context (not from the window): rows of blue, green, red, bottom row first, each padded to four
// bytes, as a bitmap file keeps them. False when they could not be read.
struct DisplayPicture {
    LONG width = 0, height = 0;
    POINT corner{0, 0}; // the client area's corner on the screen
    std::vector<uint8_t> bits;
    DWORD Row() const { return DWORD((width * 3 + 3) & ~3); }
    // The pixel (x, y) from the top left; null outside.
    const uint8_t* At(LONG x, LONG y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return nullptr;
        return bits.data() + size_t(height - 1 - y) * Row() + size_t(x) * 3;
    }
};

bool ReadDisplay(HWND window, DisplayPicture* out) {
    RECT r{};
    POINT corner{0, 0};
    if (!GetClientRect(window, &r) || r.right <= 0 || r.bottom <= 0 || !ClientToScreen(window, &corner)) return false;
    const LONG w = r.right, h = r.bottom;
    HDC screen = GetDC(nullptr);
    if (!screen) return false;
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h; // bottom-up, as a bitmap file keeps its rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = memory ? CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    bool ok = dib && bits;
    if (ok) {
        HGDIOBJ old = SelectObject(memory, dib);
        ok = BitBlt(memory, 0, 0, w, h, screen, corner.x, corner.y, SRCCOPY | CAPTUREBLT) != 0;
        GdiFlush();
        SelectObject(memory, old);
    }
    if (ok) {
        out->width = w;
        out->height = h;
        out->corner = corner;
        const uint8_t* from = static_cast<const uint8_t*>(bits);
        out->bits.assign(from, from + size_t(out->Row()) * size_t(h));
    }
    if (dib) DeleteObject(dib);
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

// The picture as a 24-bit bitmap file; false when it could not be written.
bool WritePicture(const DisplayPicture& picture, const std::wstring& path) {
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = picture.width;
    info.biHeight = picture.height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = DWORD(picture.bits.size());
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    FILE* f = _wfopen(path.c_str(), L"wb");
    bool ok = f && std::fwrite(&file, sizeof file, 1, f) == 1 && std::fwrite(&info, sizeof info, 1, f) == 1 &&
              std::fwrite(picture.bits.data(), 1, picture.bits.size(), f) == picture.bits.size();
    if (f) ok = std::fclose(f) == 0 && ok;
    return ok;
}

// The display's pixels under the window's client area written as a 24-bit bitmap; false when
// they could not be read or written. `display` gets the client area's corner on the screen and
// the screen's size.
bool CaptureDisplay(HWND window, const std::wstring& path, std::string* display) {
    DisplayPicture picture;
    const bool ok = ReadDisplay(window, &picture) && WritePicture(picture, path);
    const POINT corner = picture.corner;
    char line[96];
    std::snprintf(line, sizeof line, "display %ld %ld %d %d\n", long(corner.x), long(corner.y),
                  GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    *display = line;
    return ok;
}

// Where a walker shows in the display's picture of the client area (client pixels, y down): the
// middle of the walkers' colour (cyan, 24 216 232; the map and the UI art use none like it) in the
// 32-pixel cell that holds most of it, with its neighbours; false when no cell holds enough.
bool FindWalker(const DisplayPicture& px, LONG* x, LONG* y) {
    constexpr LONG kCell = 32;
    constexpr int kEnough = 40;
    const LONG cw = (px.width + kCell - 1) / kCell, ch = (px.height + kCell - 1) / kCell;
    std::vector<int> count(size_t(cw * ch), 0);
    const auto walker = [&](LONG cx, LONG cy) {
        const uint8_t* p = px.bits.data() + size_t(px.height - 1 - cy) * px.Row() + size_t(cx) * 3;
        const int b = p[0], g = p[1], r = p[2];
        return g > r + 80 && b > r + 80 && std::abs(g - b) < 60;
    };
    for (LONG cy = 0; cy < px.height; ++cy)
        for (LONG cx = 0; cx < px.width; ++cx)
            if (walker(cx, cy)) ++count[size_t((cy / kCell) * cw + cx / kCell)];
    const auto best = std::max_element(count.begin(), count.end());
    if (best == count.end() || *best < kEnough) return false;
    const LONG bx = LONG(best - count.begin()) % cw, by = LONG(best - count.begin()) / cw;
    long long sx = 0, sy = 0, n = 0;
    for (LONG cy = std::max(0L, (by - 1) * kCell); cy < std::min(px.height, (by + 2) * kCell); ++cy)
        for (LONG cx = std::max(0L, (bx - 1) * kCell); cx < std::min(px.width, (bx + 2) * kCell); ++cx)
            if (walker(cx, cy)) sx += cx, sy += cy, ++n;
    *x = LONG(sx / n);
    *y = LONG(sy / n);
    return true;
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The windows the client described in its log after `from`, by name, each once.
std::vector<std::string> Described(const std::string& log, size_t from) {
    static const char kMark[] = "Stage: the window ";
    std::vector<std::string> names;
    for (size_t at = log.find(kMark, from); at != std::string::npos; at = log.find(kMark, at + 1)) {
        const size_t start = at + sizeof kMark - 1, end = log.find(" is described", start);
        const size_t eol = log.find('\n', start);
        if (end == std::string::npos || end > eol) continue;
        const std::string name = log.substr(start, end - start);
        if (name.empty() || name.find(' ') != std::string::npos) continue; // another line of the stage's
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

// shot:KEY: each window described since `from` taken as KEY-NAME; false when none was.
bool Shot(HWND window, Followed& road, size_t from, const std::string& key) {
    const DWORD until = GetTickCount() + 15000;
    std::vector<std::string> names;
    while ((names = (road.Read(), Described(road.seen, from))).empty()) {
        if (LONG(GetTickCount() - until) >= 0 || Late()) return false;
        Sleep(kPollMs);
    }
    char said[320];
    for (const std::string& name : names) {
        const std::wstring base = s_shots + L"\\" + Wide(key + "-" + name);
        std::string display;
        const bool taken = CaptureDisplay(window, base + L".bmp", &display);
        // The description beside the picture, with where the display shows the client.
        const std::wstring described = s_shots + L"\\" + Wide(name) + L".txt";
        const bool moved = MoveFileExW(described.c_str(), (base + L".txt").c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        if (moved) {
            if (FILE* f = _wfopen((base + L".txt").c_str(), L"ab")) {
                std::fputs(display.c_str(), f);
                std::fclose(f);
            }
        }
        std::snprintf(said, sizeof said, "shot %s: %s-%s.bmp%s%s", key.c_str(), key.c_str(), name.c_str(),
                      taken ? "" : " (the display could not be read)", moved ? "" : " (no description)");
        Say(said);
    }
    return true;
}

// A left click at (x, y) thousandths of the window's client area, in front.
bool Click(HWND window, LONG x, LONG y) {
    RECT r{};
    if (!GetClientRect(window, &r) || r.right <= 0 || r.bottom <= 0) return false;
    if (GetForegroundWindow() != window && !Front(window)) return false;
    if (!MovePointer(window, r.right * x / 1000, r.bottom * y / 1000)) return false;
    Sleep(kPointerStepMs); // the client sees the pointer there before the button
    return LeftClick();
}

// A left click on a walker where the display shows one standing, looked for until one is seen
// (at most 20 s): the pointer put there, then the button pressed and released.
bool ClickWalker(HWND window) {
    const DWORD until = GetTickCount() + 20000;
    if (GetForegroundWindow() != window && !Front(window)) return false;
    // The display shows what the client drew a frame or two ago: a walker is clicked where two
    // pictures a pointer step apart show it alike (it stands, and the camera is still).
    DisplayPicture px;
    LONG x = 0, y = 0, lastX = -100, lastY = -100;
    for (;;) {
        if (ReadDisplay(window, &px) && FindWalker(px, &x, &y)) {
            if (std::abs(x - lastX) <= 3 && std::abs(y - lastY) <= 3) break;
            lastX = x, lastY = y;
        } else {
            lastX = lastY = -100;
        }
        if (LONG(GetTickCount() - until) >= 0 || Late()) return false;
        Sleep(kPointerStepMs);
    }
    char said[96];
    std::snprintf(said, sizeof said, "a walker seen at %ld,%ld of the client area", long(x), long(y));
    Say(said);
    if (!MovePointer(window, x - 1, y) || !MovePointer(window, x, y)) return false;
    Sleep(kPollMs); // the client sees the pointer there before the button
    return LeftClick();
}

// Runs the steps after the walk; 0 when all were done.
int Steps(HWND window, int count, char** steps, Followed& road, Followed& servers) {
    char said[320];
    size_t roadMark = 0, serversMark = 0;
    // Where the client's log stood at the last key, pointer or picture step.
    size_t mark = (road.Read(), road.seen.size());
    for (int i = 0; i < count; ++i) {
        const std::string step = steps[i];
        if (!IsWindow(window) && step != "gone") return Fail("the client's window is gone");
        if (Late()) return Fail("the steps did not end within the time");
        const size_t colon = step.find(':');
        const std::string kind = colon == std::string::npos ? "" : step.substr(0, colon);
        const std::string arg = colon == std::string::npos ? "" : step.substr(colon + 1);
        const bool wait = kind == "log" || kind == "server" || step == "gone";
        if (!wait) {
            road.Read();
            servers.Read();
            roadMark = road.seen.size();
            serversMark = servers.seen.size();
        }
        if (const WORD vk = KeyNamed(step)) {
            mark = (road.Read(), road.seen.size());
            if (!Press(window, vk)) return Fail(("the key " + step + " could not be sent").c_str());
        } else if (kind == "type") {
            mark = (road.Read(), road.seen.size());
            if (!TypeKeys(window, arg)) return Fail(("the keys of " + step + " could not be sent").c_str());
        } else if (kind == "hover" || (kind == "click" && arg.find('@') != std::string::npos)) {
            mark = (road.Read(), road.seen.size());
            PointAt p;
            ParsePointAt(arg, &p);
            if (!PointStep(window, p, kind == "click")) return Fail(("the pointer step " + step + " could not be made").c_str());
        } else if (kind == "shot") {
            const bool any = Shot(window, road, mark, arg);
            mark = (road.Read(), road.seen.size());
            if (!any) {
                std::snprintf(said, sizeof said, "shot %s: no window described", arg.c_str());
                Say(said);
                continue;
            }
        } else if (kind == "picture") {
            std::string display;
            if (!CaptureDisplay(window, s_shots + L"\\" + Wide(arg) + L".bmp", &display))
                return Fail(("the display's picture " + arg + " could not be taken").c_str());
        } else if (kind == "dwell") {
            const DWORD until = GetTickCount() + DWORD(std::strtoul(arg.c_str(), nullptr, 10));
            while (LONG(GetTickCount() - until) < 0 && !Late()) Sleep(kPollMs);
        } else if (kind == "click" && arg == "walker") {
            mark = (road.Read(), road.seen.size());
            if (!ClickWalker(window)) return Fail("no walker was seen standing to click within 20 s");
        } else if (kind == "wheel") {
            mark = (road.Read(), road.seen.size());
            LONG x = 0, y = 0;
            int notches = 0;
            RECT r{};
            bool sent = WheelAt(arg, &x, &y, &notches) && GetClientRect(window, &r) && r.right > 0 &&
                        (GetForegroundWindow() == window || Front(window)) &&
                        MovePointer(window, r.right * x / 1000 - 1, r.bottom * y / 1000) &&
                        (Sleep(kPointerStepMs), MovePointer(window, r.right * x / 1000, r.bottom * y / 1000));
            // A notch at a time, a pointer step apart: the client reads its input between frames.
            for (int n = 0; sent && n < std::abs(notches); ++n) sent = (Sleep(kPointerStepMs), WheelNotch(notches > 0));
            if (!sent) return Fail(("the " + step + " could not be sent").c_str());
        } else if (kind == "drag") {
            mark = (road.Read(), road.seen.size());
            LONG x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            RECT r{};
            bool sent = DragAt(arg, &x1, &y1, &x2, &y2) && GetClientRect(window, &r) && r.right > 0 &&
                        (GetForegroundWindow() == window || Front(window));
            const auto at = [&r](LONG v, LONG size) { return size * v / 1000; };
            sent = sent && MovePointer(window, at(x1, r.right) - 1, at(y1, r.bottom)) &&
                   (Sleep(kPointerStepMs), MovePointer(window, at(x1, r.right), at(y1, r.bottom))) &&
                   (Sleep(kPointerStepMs), LeftButton(true));
            for (int k = 1; sent && k <= 10; ++k) {
                Sleep(kPointerStepMs);
                sent = MovePointer(window, at(x1 + (x2 - x1) * k / 10, r.right), at(y1 + (y2 - y1) * k / 10, r.bottom));
            }
            // The button goes up in any case: a button left down would hold the client's drag.
            const bool released = (Sleep(kPointerStepMs), LeftButton(false));
            if (!sent || !released) return Fail(("the " + step + " could not be sent").c_str());
        } else if (kind == "click") {
            mark = (road.Read(), road.seen.size());
            LONG x = 0, y = 0;
            if (!ClickPoint(arg, &x, &y) || !Click(window, x, y)) return Fail(("the " + step + " could not be sent").c_str());
        } else if (kind == "log" || kind == "server") {
            Followed& log = kind == "log" ? road : servers;
            const size_t from = kind == "log" ? roadMark : serversMark;
            for (log.Read(); log.seen.find(arg, from) == std::string::npos; log.Read()) {
                if (Late()) return Fail(("the " + kind + " did not say '" + arg + "' within the time").c_str());
                Sleep(kPollMs);
            }
        } else if (step == "gone") {
            while (IsWindow(window)) {
                if (Late()) return Fail("the client's window did not go");
                Sleep(kPollMs);
            }
        } else if (step == "close") {
            PostMessageW(window, WM_CLOSE, 0, 0);
            while (IsWindow(window)) {
                if (Late()) return Fail("the client's window did not close");
                Sleep(kPollMs);
            }
        }
        std::snprintf(said, sizeof said, "step %s", step.c_str());
        Say(said);
    }
    return 0;
}

// The update splash's bar as the display shows it, in percent: how far along its first inner row
// the fill reaches (the bar's frame and fill are grey 70, the page behind them lighter); -1 when
// the picture shows no bar there.
int SplashBar(const DisplayPicture& p) {
    constexpr LONG kLeft = 28, kRight = 484, kRow = 254 + 2; // the bar's rectangle, below its frame
    const auto dark = [&p](LONG x) {
        const uint8_t* q = p.At(x, kRow);
        return q && q[0] >= 50 && q[0] <= 90 && q[1] >= 50 && q[1] <= 90 && q[2] >= 50 && q[2] <= 90;
    };
    if (p.width != 512 || !dark(kLeft) || !dark(kRight - 1)) return -1;
    LONG x = kLeft + 2;
    while (x < kRight - 2 && dark(x)) ++x;
    const LONG inner = kRight - kLeft - 4;
    return int(((x - kLeft - 2) * 100 + inner / 2) / inner);
}

// --splash FOLDER: from the client's start until the login screen's picture is written (or the
// splash is gone), the display's picture of the start-up update's splash every kSplashEveryMs,
// each as splash-N.bmp in FOLDER, and the bar each shows; then a line with them all.
constexpr DWORD kSplashEveryMs = 250;

void WatchSplash(Followed& road, const std::wstring& folder) {
    HWND splash = nullptr;
    std::string bars;
    unsigned taken = 0;
    DWORD next = GetTickCount();
    char said[160];
    while (!road.Seen("2-login.bmp") && !Late()) {
        if (splash && !IsWindow(splash)) break;
        if (!splash) splash = ClientWindow(kSplashClass);
        if (splash && IsWindowVisible(splash) && LONG(GetTickCount() - next) >= 0) {
            next = GetTickCount() + kSplashEveryMs;
            DisplayPicture picture;
            if (ReadDisplay(splash, &picture)) {
                ++taken;
                WritePicture(picture, folder + L"\\splash-" + std::to_wstring(taken) + L".bmp");
                const int bar = SplashBar(picture);
                std::snprintf(said, sizeof said, "splash %u: %s%d%s", taken, bar < 0 ? "no bar (" : "the bar at ", bar,
                              bar < 0 ? ")" : " %");
                Say(said);
                bars += " " + std::to_string(bar);
            }
        }
        Sleep(kPollMs);
    }
    std::snprintf(said, sizeof said, "splash: %u pictures from the display, the bar at", taken);
    Say((said + bars).c_str());
}

} // namespace

int Chat(HWND window, int count, char** lines, Followed& servers);

// --watch PREFIX: every window the client describes taken as PREFIX-NAME, until its window is gone.
int Watch(Followed& road, const char* prefix) {
    HWND window = nullptr;
    size_t mark = 0;
    while (!Late()) {
        if (!window || !IsWindow(window)) {
            if (window) return 0; // the client's window is gone: done
            window = ClientWindow();
        }
        road.Read();
        if (window && !Described(road.seen, mark).empty()) {
            Shot(window, road, mark, prefix);
            mark = road.seen.size();
        }
        Sleep(kPollMs);
    }
    return Fail("the client's window did not close within the time");
}

int main(int argc, char** argv) {
    const bool chat = argc >= 5 && std::strcmp(argv[4], "--chat") == 0;
    if (argc < 4 || (chat && (argc < 6 || !argv[5][0]))) {
        std::fprintf(stderr, "usage: HvSendInput CLIENT-LOG SERVERS-LOG SECONDS [--shots FOLDER] [--splash FOLDER] [[--now] STEP... | --chat LINE...]\n");
        return 1;
    }
    int first = 4; // the first step
    if (!chat && argc >= 6 && std::strcmp(argv[4], "--shots") == 0) {
        wchar_t folder[MAX_PATH];
        if (!argv[5][0] || !MultiByteToWideChar(CP_ACP, 0, argv[5], -1, folder, MAX_PATH)) {
            std::fprintf(stderr, "usage: HvSendInput CLIENT-LOG SERVERS-LOG SECONDS --shots FOLDER [STEP...]\n");
            return 1;
        }
        s_shots = folder;
        first = 6;
    }
    std::wstring splashFolder;
    if (!chat && argc >= first + 2 && std::strcmp(argv[first], "--splash") == 0) {
        wchar_t folder[MAX_PATH];
        if (!argv[first + 1][0] || !MultiByteToWideChar(CP_ACP, 0, argv[first + 1], -1, folder, MAX_PATH)) {
            std::fprintf(stderr, "usage: HvSendInput CLIENT-LOG SERVERS-LOG SECONDS --splash FOLDER [STEP...]\n");
            return 1;
        }
        splashFolder = folder;
        first += 2;
    }
    const bool now = !chat && argc > first && std::strcmp(argv[first], "--now") == 0;
    if (now) ++first;
    const bool watch = !now && !s_shots.empty() && argc - first == 2 && std::strcmp(argv[first], "--watch") == 0 &&
                       argv[first + 1][0] && std::strpbrk(argv[first + 1], "\\/:*?\"<>|") == nullptr;
    if (!chat && !watch && !StepsKnown(argc - first, argv + first)) return 1;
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
    if (watch) return Watch(road, argv[first + 1]);

    if (now) {
        HWND window = ClientWindow();
        if (!window) return Fail("the client has no window");
        return Steps(window, argc - first, argv + first, road, servers);
    }
    if (!splashFolder.empty()) WatchSplash(road, splashFolder);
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
    if (chat) return Chat(window, argc - 5, argv + 5, servers);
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
    std::fflush(stdout);
    return Steps(window, argc - first, argv + first, road, servers);
}

// Occurrences of `text` in what the log has shown.
size_t SeenCount(Followed& log, const char* text) {
    log.Read();
    size_t n = 0;
    for (size_t at = log.seen.find(text); at != std::string::npos; at = log.seen.find(text, at + 1)) ++n;
    return n;
}

// For each line Enter, the line, Enter; then the game server's answers waited for.
int Chat(HWND window, int count, char** lines, Followed& servers) {
    if (GetForegroundWindow() != window) return Fail("the client's window lost the front before the chat line");
    bool sent = true;
    for (int k = 0; k < count && sent; ++k) {
        sent = Key(VK_RETURN, true) && Key(VK_RETURN, false);
        for (const char* c = lines[k]; *c && sent; ++c) sent = Type(wchar_t(uint8_t(*c)));
        sent = sent && Key(VK_RETURN, true) && Key(VK_RETURN, false);
    }
    if (!sent) return Fail("the chat line's keys could not be sent");
    Say(count > 1 ? "Enter, the chat lines and Enter sent" : "Enter, the chat line and Enter sent");
    bool front = true;
    while (!servers.Seen("game: chat line on channel") || SeenCount(servers, "game: chat line ") < size_t(count)) {
        if (Late()) return Fail("the game server said no chat line back");
        if (front && GetForegroundWindow() != window) Say("the window lost the front while the chat line was on its way");
        front = front && GetForegroundWindow() == window;
        Sleep(kPollMs);
    }
    Say("the game server said the chat line back");
    return 0;
}
