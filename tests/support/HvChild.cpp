// Child-process runner for the test executables (see HvChild.h).
#include "tests/support/HvChild.h"

#include "Os/OsWin.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

std::map<std::string, HvChildFn>& Cases() {
    static std::map<std::string, HvChildFn> cases;
    return cases;
}

std::wstring& ChildArgs() {
    static std::wstring args;
    return args;
}

std::wstring Widen(const char* s) {
    std::wstring w;
    for (; *s; ++s) w.push_back(static_cast<unsigned char>(*s));
    return w;
}

} // namespace

bool HvChildRegister(const char* name, HvChildFn fn) {
    Cases()[name] = fn;
    return true;
}

const std::wstring& HvChildArgs() {
    return ChildArgs();
}

// Called from the test main: runs a child case when the command line asks for one.
// Returns false when this process is not a child.
bool HvChildDispatch(int argc, wchar_t** argv) {
    const wchar_t prefix[] = L"--hv-child=";
    const size_t prefixLen = wcslen(prefix);
    for (int i = 1; i < argc; ++i) {
        if (wcsncmp(argv[i], prefix, prefixLen) != 0) continue;
        std::string name;
        for (const wchar_t* p = argv[i] + prefixLen; *p; ++p) name.push_back(static_cast<char>(*p));
        for (int j = i + 1; j < argc; ++j) {
            if (!ChildArgs().empty()) ChildArgs() += L' ';
            ChildArgs() += argv[j];
        }
        auto it = Cases().find(name);
        if (it == Cases().end()) {
            fprintf(stderr, "unknown child case '%s'\n", name.c_str());
            fflush(stderr);
            ExitProcess(98);
        }
        it->second();
        fflush(stdout);
        fflush(stderr);
        ExitProcess(0);
    }
    return false;
}

HvChildResult HvRunChildArgs(const char* name, const std::wstring& extraArgs, unsigned timeoutMs) {
    HvChildResult result;
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring cmd = L"\"" + std::wstring(exe) + L"\" --hv-child=" + Widen(name);
    if (!extraArgs.empty()) cmd += L" " + extraArgs;

    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readPipe = nullptr, writePipe = nullptr;
    if (!CreatePipe(&readPipe, &writePipe, &sa, 0)) {
        // Said in the output, so that a child that never ran is told from one that failed.
        result.output = "could not start the child: CreatePipe error " + std::to_string(GetLastError());
        return result;
    }
    SetHandleInformation(readPipe, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = writePipe;
    si.hStdError = writePipe;
    PROCESS_INFORMATION pi{};
    std::wstring mutableCmd = cmd;
    BOOL ok = CreateProcessW(exe, mutableCmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &si, &pi);
    DWORD startError = ok ? 0 : GetLastError();
    CloseHandle(writePipe);
    if (!ok) {
        CloseHandle(readPipe);
        result.output = "could not start the child: CreateProcess error " + std::to_string(startError);
        return result;
    }
    // The output is read while the child runs, and the time-out holds while it still writes
    // or holds the pipe: a child that hangs is ended (exit code 99) with what it said so far.
    char buf[4096];
    DWORD got = 0;
    const DWORD started = GetTickCount();
    bool ended = false;
    for (;;) {
        DWORD ready = 0;
        if (!PeekNamedPipe(readPipe, nullptr, 0, nullptr, &ready, nullptr)) break; // every writer is gone
        if (ready != 0) {
            if (!ReadFile(readPipe, buf, ready < sizeof buf ? ready : DWORD(sizeof buf), &got, nullptr) || got == 0)
                break;
            result.output.append(buf, got);
            continue;
        }
        if (ended) break; // the child is gone and its last words are read
        if (WaitForSingleObject(pi.hProcess, 10) == WAIT_OBJECT_0) {
            ended = true;
        } else if (GetTickCount() - started >= timeoutMs) {
            TerminateProcess(pi.hProcess, 99);
            WaitForSingleObject(pi.hProcess, INFINITE);
            result.output += "\n[the child was ended after " + std::to_string(timeoutMs) + " ms]\n";
            ended = true;
        }
    }
    CloseHandle(readPipe);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    result.exitCode = static_cast<int>(code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return result;
}

HvChildResult HvRunChild(const char* name, unsigned timeoutMs) {
    return HvRunChildArgs(name, std::wstring(), timeoutMs);
}

namespace {

// The position of the crash section's place line "\n<source>(<line>)\r" (any line when
// line is negative), or npos.
size_t FindPlace(const std::string& text, const std::string& source, int line) {
    std::string head = "\n" + source + "(";
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        size_t p = at + head.size(), digits = p;
        if (p < text.size() && text[p] == '-') ++p;
        while (p < text.size() && isdigit(static_cast<unsigned char>(text[p]))) ++p;
        if (p == digits || p + 1 >= text.size() || text[p] != ')' || (text[p + 1] != '\r' && text[p + 1] != '\n'))
            continue;
        if (line < 0 || text.compare(digits, p - digits, std::to_string(line)) == 0) return at;
    }
    return std::string::npos;
}

} // namespace

testing::AssertionResult HvChildAsserted(const HvChildResult& result, const char* source, int line) {
    if (result.exitCode != 1)
        return testing::AssertionFailure() << "exit code " << result.exitCode << ", expected 1\n"
                                           << result.output;
    if (result.output.find("*--> Crash <--*") == std::string::npos || result.output.find("Assertion: ") == std::string::npos)
        return testing::AssertionFailure() << "no assertion report\n" << result.output;
    if (FindPlace(result.output, source, -1) == std::string::npos)
        return testing::AssertionFailure() << "no report naming source " << source << "\n" << result.output;
    if (line >= 0 && FindPlace(result.output, source, line) == std::string::npos)
        return testing::AssertionFailure() << "report names " << source << " but not line " << line << "\n"
                                           << result.output;
    return testing::AssertionSuccess();
}
