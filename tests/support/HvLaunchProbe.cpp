// HvLaunchProbe: what HvLaunchTest.sh runs through the launcher. It leaves a folder and a file
// in its temporary folder, starts a copy of itself that holds a file there open and waits, and
// ends without running destructors, with exit code 7. It prints its temporary folder.
//
//   HvLaunchProbe.exe          the program
//   HvLaunchProbe.exe hold ID  the copy that holds a file open (ID: the program's process id)
#include "Os/OsWin.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
// The event by which the copy says it holds its file.
std::wstring ReadyEventName(const std::string& id) { return L"HvLaunchProbe" + std::wstring(id.begin(), id.end()); }
} // namespace

int main(int argc, char** argv) {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return 2;
    const std::wstring folder = temp;
    if (argc > 1 && std::strcmp(argv[1], "hold") == 0) {
        HANDLE held = CreateFileW((folder + L"held.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                  nullptr);
        HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, ReadyEventName(argc > 2 ? argv[2] : "").c_str());
        if (ready) SetEvent(ready);
        Sleep(held != INVALID_HANDLE_VALUE ? INFINITE : 0);
        return 0;
    }
    CreateDirectoryW((folder + L"hvtest_left").c_str(), nullptr);
    HANDLE file = CreateFileW((folder + L"hvtest_left\\data.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);

    const std::string id = std::to_string(GetCurrentProcessId());
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, ReadyEventName(id).c_str());
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(exe) + L"\" hold " + std::wstring(id.begin(), id.end());
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 2;
    HANDLE waits[2] = {ready, pi.hProcess};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return 2;
    std::printf("%ls\n", folder.c_str());
    std::fflush(stdout);
    ExitProcess(7);
}
