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
// The program and every process it starts get a temporary folder of their own, hvrun_<id> in
// the system's temporary folder (TMP and TEMP point there), removed with all it holds when the
// program has ended: a child process that ends without running destructors, or a program that
// crashes, leaves nothing behind in the prefix. A folder whose launcher is gone (one CTest
// killed at its time limit) is removed by the next launcher.
//
//   HvLaunch.exe <program> [arguments ...]
// Exit codes: the program's own; 1 usage error; 2 the program could not be started.
#include "Os/OsWin.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr wchar_t kRunPrefix[] = L"hvrun_";

// Removes the folder (with a trailing backslash) and everything below it.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((folder + L"*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + name;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                RemoveTree(path + L"\\");
            } else {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
            }
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    RemoveDirectoryW(folder.c_str());
}

bool ProcessRuns(DWORD id) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (!h) return false;
    const bool runs = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return runs;
}

// The system's temporary folder, with a trailing backslash (empty when there is none).
std::wstring SystemTempFolder() {
    wchar_t tmp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
    if (n == 0 || n > MAX_PATH) return L"";
    std::wstring base(tmp, n);
    if (base.back() != L'\\') base += L'\\';
    return base;
}

// Removes the run folders of launchers that no longer run.
void RemoveOrphanedRunFolders(const std::wstring& base) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((base + kRunPrefix + L"*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        const wchar_t* digits = found.cFileName + wcslen(kRunPrefix);
        wchar_t* end = nullptr;
        const unsigned long id = wcstoul(digits, &end, 10);
        if (end == digits || *end || (id == GetCurrentProcessId()) || ProcessRuns(id)) continue;
        RemoveTree(base + found.cFileName + L"\\");
    } while (FindNextFileW(h, &found));
    FindClose(h);
}

// Ends every process still in the job and waits until they are gone (their files closed).
void EndJob(HANDLE job) {
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[63];
    } ids = {};
    ids.list.NumberOfAssignedProcesses = 64;
    const bool listed = QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr);
    HANDLE ends[64];
    DWORD count = 0;
    for (DWORD i = 0; listed && i < ids.list.NumberOfProcessIdsInList && i < 64; ++i) {
        if (HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(ids.list.ProcessIdList[i]))) ends[count++] = h;
    }
    TerminateJobObject(job, 1);
    if (count) WaitForMultipleObjects(count, ends, TRUE, 10000);
    for (DWORD i = 0; i < count; ++i) CloseHandle(ends[i]);
}

// Makes this launcher's run folder and points TMP and TEMP at it; empty when it cannot.
std::wstring MakeRunFolder() {
    const std::wstring base = SystemTempFolder();
    if (base.empty()) return L"";
    RemoveOrphanedRunFolders(base);
    const std::wstring folder = base + kRunPrefix + std::to_wstring(GetCurrentProcessId()) + L"\\";
    RemoveTree(folder); // left by an earlier launcher with the same id
    if (!CreateDirectoryW(folder.c_str(), nullptr)) return L"";
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
    return folder;
}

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
    const std::wstring runFolder = MakeRunFolder();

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
        if (!runFolder.empty()) RemoveTree(runFolder);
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
    if (!runFolder.empty()) {
        // What the program left running would end with the launcher anyway; it ends now, so
        // that it holds no file of the run folder open.
        if (job) EndJob(job);
        RemoveTree(runFolder);
    }
    return int(code);
}
