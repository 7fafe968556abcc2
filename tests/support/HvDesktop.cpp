// HvDesktop: holds Wine's desktop process for a whole test run (scripts/test.sh).
//
// Wine starts its desktop process (explorer.exe /desktop) when the first program needs a
// window, and that process keeps the standard output and error of the program that started
// it. It ends a second after the last Wine program ends, and the next program that needs a
// window starts it again. Under CTest a test program that happened to start it would keep its
// output pipe open after it ended, and CTest would wait (counting the test's time and holding
// its slot) until no Wine program at all was left.
//
// "HvDesktop start", run with its output on /dev/null before CTest, starts a copy of itself
// that takes the desktop (so the desktop process starts here, away from every test's pipes)
// and stays until the Wine server is stopped; it returns once that copy holds the desktop.
// Exit codes: 0 the desktop is held, 1 usage error, 2 the desktop could not be taken.
#include "Os/OsWin.h"

#include <cstdio>
#include <cstring>

namespace {

// Named objects live in the Wine server of one prefix, that is of one build folder.
const wchar_t kReadyEvent[] = L"HvTestDesktopReady";
const wchar_t kClassName[] = L"HvTestDesktopHolder";
constexpr DWORD kStartTimeoutMs = 120000;

// The copy that stays: a message-only window joins it to the desktop (and starts the desktop
// process if none runs); it then answers messages until the server ends it.
int Hold() {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, kReadyEvent);
    if (!ready) return 2;
    if (!GetDesktopWindow()) return 2;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    if (!RegisterClassW(&wc)) return 2;
    HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  wc.hInstance, nullptr);
    if (!window) return 2;
    SetEvent(ready);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}

// Starts the copy that holds the desktop and waits until it does (or ends, or takes too long).
int Start() {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, kReadyEvent);
    if (!ready) {
        std::fprintf(stderr, "HvDesktop: cannot create the ready event (error %lu)\n", GetLastError());
        return 2;
    }
    if (WaitForSingleObject(ready, 0) == WAIT_OBJECT_0) return 0; // already held
    wchar_t path[MAX_PATH];
    DWORD len = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (len == 0 || len >= MAX_PATH) {
        std::fprintf(stderr, "HvDesktop: cannot find its own program file\n");
        return 2;
    }
    wchar_t commandLine[MAX_PATH + 16];
    _snwprintf(commandLine, sizeof commandLine / sizeof commandLine[0], L"\"%ls\" hold", path);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(path, commandLine, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        nullptr, &si, &pi)) {
        std::fprintf(stderr, "HvDesktop: cannot start the holder (error %lu)\n", GetLastError());
        return 2;
    }
    CloseHandle(pi.hThread);
    HANDLE waits[2] = {ready, pi.hProcess};
    DWORD got = WaitForMultipleObjects(2, waits, FALSE, kStartTimeoutMs);
    if (got == WAIT_OBJECT_0) return 0;
    if (got == WAIT_OBJECT_0 + 1) {
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        std::fprintf(stderr, "HvDesktop: the holder ended with exit code %lu before it held the desktop\n", code);
    } else {
        TerminateProcess(pi.hProcess, 2);
        std::fprintf(stderr, "HvDesktop: the desktop was not ready after %lu s\n", kStartTimeoutMs / 1000);
    }
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "start") == 0) return Start();
    if (argc == 2 && std::strcmp(argv[1], "hold") == 0) return Hold();
    std::fprintf(stderr, "usage: HvDesktop start\n");
    return 1;
}
