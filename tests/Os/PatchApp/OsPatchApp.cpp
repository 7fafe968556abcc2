// A small program that updates itself, for the self-patching and install tests. It is built
// twice, as version 1 and version 2 (HV_PATCH_APP_VERSION). Every start runs the start-up
// step of self-patching first; the process that carries on appends one line to the report
// file named by HV_PATCH_REPORT: "v<version> <pid> <file name>|<arguments>". Version 1,
// given the path of a new image in HV_PATCH_IMAGE, patches itself with it; when the image is
// refused it appends "refused". The last process of a run sets the event named by
// HV_PATCH_EVENT.
#include "Base/rtl/Str.h"
#include "Os/OsCmd.h"
#include "Os/OsPatch.h"
#include "Os/OsPath.h"
#include "Os/OsWin.h"

#include <cstdio>

namespace {

void Report(const wchar_t* line) {
    wchar_t path[kPathMax];
    if (!GetEnvironmentVariableW(L"HV_PATCH_REPORT", path, kPathMax)) return;
    HANDLE h = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    char narrow[1024];
    int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, narrow, sizeof narrow - 2, nullptr, nullptr);
    if (n > 0) {
        narrow[n - 1] = '\n';
        DWORD written = 0;
        WriteFile(h, narrow, static_cast<DWORD>(n), &written, nullptr);
    }
    CloseHandle(h);
}

void Signal() {
    wchar_t name[128];
    if (!GetEnvironmentVariableW(L"HV_PATCH_EVENT", name, 128)) return;
    if (HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, name)) {
        SetEvent(e);
        CloseHandle(e);
    }
}

} // namespace

int main() {
    if (!OsPatchApply()) return 0; // the temporary copy has started the real executable
    wchar_t exe[kPathMax], line[1024];
    PathGetExeName(exe, kPathMax);
    StrPrintfW(line, 1024, L"v%d %u %s|%s", HV_PATCH_APP_VERSION, static_cast<unsigned>(GetCurrentProcessId()),
               PathFindFileName(exe), OsPatchSkipProgramName(OsGetCommandLine()));
    Report(line);
    wchar_t image[kPathMax];
    if (HV_PATCH_APP_VERSION == 1 && GetEnvironmentVariableW(L"HV_PATCH_IMAGE", image, kPathMax)) {
        Array<uint8_t> data;
        if (!OsPatchReadFile(image, data)) {
            Report(L"unreadable");
        } else if (OsPatchRun(data.Data(), data.Count(), nullptr, true) == OsPatchRunResult::Started) {
            return 0; // the new version carries on
        } else {
            Report(L"refused");
        }
    }
    Signal();
    return 0;
}
