// DiagExec: runs one system tool hidden and collects what it prints, line by line.
#include "Core/DiagLocal.h"

#include "Exe/ExeThread.h"
#include "Os/OsWin.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Runs a command line as a hidden child process and merges its output and error text into one
// string, which the caller supplies together with its lock. DiagExecRun writes the command as a
// heading, creates the child suspended on three pipes, and starts a reader thread for each of the
// two output pipes before resuming it. It then waits for the child to exit or for the cancel
// event, and joins both readers before returning, since they use Reader records on its stack.
struct Reader {
    HANDLE pipe;
    std::string* out;
    OsLock* lock;
};

// The caller holds the lock that guards out. The early return keeps the subtraction from wrapping:
// with 1048570 bytes held and 10 arriving, 6 are kept.
void AppendCapped(std::string& out, const char* data, size_t n) {
    if (out.size() >= kDiagOutputCap) return;
    if (n > kDiagOutputCap - out.size()) n = kDiagOutputCap - out.size();
    out.append(data, n);
}

// Appends whole lines as they come; the rest of a line waits for more data.
uint32_t ReaderProc(ExeThreadRecord* record) {
    auto* r = static_cast<Reader*>(record->user);
    std::string partial;
    char buf[8192];
    DWORD got = 0;
    while (ReadFile(r->pipe, buf, sizeof buf, &got, nullptr) && got > 0) {
        // Past the cap the pipe is still read and the data dropped, so the child does not block on
        // a full pipe.
        if (partial.size() < kDiagOutputCap) partial.append(buf, got);
        size_t end = partial.rfind('\n');
        if (end == std::string::npos) continue;
        OsLockGuard guard(*r->lock);
        AppendCapped(*r->out, partial.data(), end + 1);
        partial.erase(0, end + 1);
    }
    OsLockGuard guard(*r->lock);
    AppendCapped(*r->out, partial.data(), partial.size());
    return 0;
}

void Failed(std::string& out, OsLock& lock, const char* what, DWORD error) {
    char message[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, message,
                   sizeof message, nullptr);
    char line[700];
    snprintf(line, sizeof line, "%s() failed %u\n%s", what, static_cast<unsigned>(error), message);
    OsLockGuard guard(lock);
    AppendCapped(out, line, strlen(line));
}

} // namespace

std::string DiagSystemTool(const char* program) {
    char folder[MAX_PATH];
    UINT n = GetSystemDirectoryA(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return program;
    return std::string(folder) + "\\" + program;
}

void DiagExecRun(const std::string& commandLine, void* cancel, std::string& out, OsLock& lock) {
    {
        OsLockGuard guard(lock);
        std::string head = "*--> " + commandLine + " <--*\n";
        AppendCapped(out, head.data(), head.size());
    }
    // The child needs inheritable ends, but if it also inherited inWrite, its own input would
    // never reach the end.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr, errRead = nullptr,
           errWrite = nullptr;
    if (!CreatePipe(&inRead, &inWrite, &sa, 0) || !CreatePipe(&outRead, &outWrite, &sa, 0) ||
        !CreatePipe(&errRead, &errWrite, &sa, 0)) {
        Failed(out, lock, "CreatePipe", GetLastError());
        for (HANDLE h : {inRead, inWrite, outRead, outWrite, errRead, errWrite})
            if (h) CloseHandle(h);
        return;
    }
    // Our ends stay in this process.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    si.hStdInput = inRead;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    PROCESS_INFORMATION pi{};
    std::string mutableLine = commandLine;
    BOOL started = CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr, TRUE,
                                  CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    // Saved now, because the CloseHandle calls below may change the last error.
    DWORD startError = GetLastError();
    // The child has its own copies. While our copies of the write ends stayed open, the readers
    // would never see the end of the pipes and the joins would hang. Closing inWrite unused gives
    // the child an input that is already at its end.
    CloseHandle(inRead);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    CloseHandle(inWrite);
    if (!started) {
        CloseHandle(outRead);
        CloseHandle(errRead);
        Failed(out, lock, "Exec", startError);
        return;
    }
    Reader outReader{outRead, &out, &lock}, errReader{errRead, &out, &lock};
    ExeThreadHandle t1 = ExeThreadCreate(&ReaderProc, &outReader, L"Reader");
    ExeThreadHandle t2 = ExeThreadCreate(&ReaderProc, &errReader, L"Reader");
    ResumeThread(pi.hThread);
    HANDLE waits[2] = {pi.hProcess, static_cast<HANDLE>(cancel)};
    // When both are signalled the lower index wins, so a child that has exited counts as ended by
    // itself even if cancel came too.
    DWORD w = WaitForMultipleObjects(cancel ? 2 : 1, waits, FALSE, INFINITE);
    bool endedByItself = w == WAIT_OBJECT_0;
    if (!endedByItself) {
        if (w == WAIT_FAILED) {
            OsLockGuard guard(lock);
            std::string line = "'" + commandLine + "' failed to end\n";
            AppendCapped(out, line.data(), line.size());
        }
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 10000);
    }
    // The readers end when the process and any children holding the pipes are gone.
    ExeThreadJoin(t1);
    ExeThreadJoin(t2);
    CloseHandle(outRead);
    CloseHandle(errRead);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    // TerminateProcess above sets the code to 1, so the code is reported only for a child that
    // ended by itself.
    if (endedByItself && code != 0) {
        char line[64];
        snprintf(line, sizeof line, "' exit code %d", static_cast<int>(code));
        OsLockGuard guard(lock);
        std::string text = "'" + commandLine + line;
        AppendCapped(out, text.data(), text.size());
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}
