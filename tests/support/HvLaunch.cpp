// HvLaunch: runs one test program and ends with that program's exit code. CTest starts every
// test program through it.
//
// Under Wine a process's exit code is final once the process has asked the Wine server to end
// it; the Linux side then still unloads its libraries (the X11 and OpenGL ones take a while
// under load), and the server kills it with SIGKILL when that takes longer than about a
// second. CTest, which waits on the Linux process, then reports a program whose tests all
// passed as killed. The exit code seen from Windows is the one the program gave, so this
// launcher waits on the program as Windows does and passes that code on.
//
//   HvLaunch.exe <program> [arguments ...]
// Exit codes: the program's own; 1 usage error; 2 the program could not be started.
#include "Os/OsWin.h"

#include <cstdio>
#include <cwchar>

namespace {

// The rest of the command line after its first token (this program's name), as typed, so the
// program sees its arguments quoted exactly as CTest passed them.
const wchar_t* SkipFirstToken(const wchar_t* line) {
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"') ++line;
        if (*line) ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t') ++line;
    }
    while (*line == L' ' || *line == L'\t') ++line;
    return line;
}

} // namespace

int main() {
    const wchar_t* rest = SkipFirstToken(GetCommandLineW());
    if (!*rest || wcscmp(rest, L"-h") == 0 || wcscmp(rest, L"--help") == 0) {
        std::fprintf(stderr, "usage: HvLaunch <program> [arguments ...]\n");
        return *rest ? 0 : 1;
    }
    // CreateProcessW may write into its command-line argument.
    size_t len = wcslen(rest);
    wchar_t* commandLine = new wchar_t[len + 1];
    wcscpy(commandLine, rest);

    // The program dies with the launcher (when CTest kills the launcher at its time limit, the
    // server closes the job's last handle).
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }

    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                        &si, &pi)) {
        std::fprintf(stderr, "HvLaunch: cannot start \"%ls\" (error %lu)\n", commandLine, GetLastError());
        delete[] commandLine;
        return 2;
    }
    delete[] commandLine;
    if (job) AssignProcessToJobObject(job, pi.hProcess);
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 2;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    return int(code);
}
