// Ed: crash report writer for failed assertions. The full report (thread dump, minidump,
// dialog, mail) builds on this; what is here is the part every module relies on: the
// "Crash" section with the assertion's expression, source and line, the sections added
// by modules, written to stderr and to the report file, then exit code 1.
#include "Ed/EdError.h"

#include "Os/OsWin.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex s_sectionLock;
std::string s_sections;           // text added by EdErrorAddSection
std::wstring s_reportPath;        // empty: beside the executable
std::atomic<long> s_reporting{0}; // set by the first thread that reports

std::wstring ReportPath() {
    {
        std::lock_guard<std::mutex> guard(s_sectionLock);
        if (!s_reportPath.empty()) return s_reportPath;
    }
    wchar_t exe[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return L"Torvelin.log";
    std::wstring path(exe, n);
    size_t slash = path.find_last_of(L"\\/");
    path.resize(slash == std::wstring::npos ? 0 : slash + 1);
    return path + L"Torvelin.log";
}

void AppendSection(std::string& out, const char* title, const char* body) {
    out += "*--> ";
    out += title;
    out += " <--*\r\n";
    out += body;
    out += "\r\n";
}

void WriteReport(const std::string& text) {
    fwrite(text.data(), 1, text.size(), stderr);
    fflush(stderr);
    HANDLE file = CreateFileW(ReportPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

} // namespace

void EdErrorAddSection(const char* title, const char* body) {
    std::lock_guard<std::mutex> guard(s_sectionLock);
    AppendSection(s_sections, title ? title : "", body ? body : "");
}

void EdErrorSetReportPath(const wchar_t* path) {
    std::lock_guard<std::mutex> guard(s_sectionLock);
    s_reportPath = (path && *path) ? path : L"";
}

void EdErrorAssertFailed(const char* expr, const char* source, int line) {
    if (s_reporting.exchange(1) != 0) {
        // Another thread is already writing the report; it ends the process.
        TerminateProcess(GetCurrentProcess(), 1);
        for (;;) Sleep(INFINITE);
    }
    char body[512];
    snprintf(body, sizeof body, "Assertion: %.256s\r\nFile: %.64s\r\nLine: %d",
             expr ? expr : "", source ? source : "EdError", line);
    std::string text;
    AppendSection(text, "Crash", body);
    {
        std::lock_guard<std::mutex> guard(s_sectionLock);
        text += s_sections;
    }
    WriteReport(text);
    TerminateProcess(GetCurrentProcess(), 1);
    for (;;) Sleep(INFINITE);
}
