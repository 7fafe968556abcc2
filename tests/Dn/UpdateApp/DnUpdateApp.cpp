// A small program that runs the downloader's start-up the way the client does, for the
// self-update test. It is built twice, as version 1 and version 2 (HV_UPDATE_APP_VERSION).
// Before the loop it opens the archive (which finishes a pending self-update and checks that
// no other copy runs); on the loop's first turn it runs the start-up update against the file
// server named by HV_DN_HOST, then quits. Every process appends one line to the report file
// named by HV_PATCH_REPORT: "v<version> <pid> <file name>|<what happened>". A process that ran
// the update sets the event named by HV_PATCH_EVENT as it ends.
//
// Version 2 is the build the server announces: HV_DN_NEW_ID holds its id. The single-instance
// check uses the window title HV_DN_TITLE, so that other test programs do not meet it.
// The splash is a stand-in without a window that says what it was told in the report.
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Dn/DnLocal.h"
#include "Evt/EvtApi.h"
#include "Exe/ExeApi.h"
#include "Exe/ExeEntry.h"
#include "FileSys/ExeFile.h"
#include "Net/Fc/FcLocal.h"
#include "Os/OsInstance.h"
#include "Os/OsPath.h"
#include "Os/OsWin.h"
#include "W9x/W9x.h"
#include "Dn/DnTest.h"

#include <cstdlib>
#include <cwchar>

namespace {

void Report(const wchar_t* what) {
    wchar_t path[kPathMax];
    if (!GetEnvironmentVariableW(L"HV_PATCH_REPORT", path, kPathMax)) return;
    wchar_t exe[kPathMax], line[1024];
    PathGetExeName(exe, kPathMax);
    StrPrintfW(line, 1024, L"v%d %u %s|%s\n", HV_UPDATE_APP_VERSION, static_cast<unsigned>(GetCurrentProcessId()),
               PathFindFileName(exe), what);
    HANDLE h = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    char narrow[1024];
    int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, narrow, sizeof narrow, nullptr, nullptr);
    DWORD written = 0;
    if (n > 1) WriteFile(h, narrow, static_cast<DWORD>(n - 1), &written, nullptr);
    CloseHandle(h);
}

wchar_t s_host[128];

uint32_t SingleInstance(uint32_t* timedOut) {
    char title[128] = "";
    GetEnvironmentVariableA("HV_DN_TITLE", title, sizeof title);
    return OsCheckSingleInstance(title, timedOut);
}

uint32_t s_refused = 0;
class Splash : public DnUpdateWindow {
public:
    int Update(uint32_t status, const FcProgress*) override { return status == 4 ? 0 : 1; }
    int IsReady() override { return 1; }
    void ShowInstallFailed() override { Report(L"install failed"); }
    void ShowExeRefused() override { ++s_refused; }
    void Redraw() override {}
};
DnUpdateWindow* CreateSplash(int, wchar_t*, uint32_t) {
    return new Splash;
}

bool s_ranUpdate = false;
bool s_opened = false;

void OnStart(const EvtMessage*, const void*) {
    const int result = DnRunStartupUpdate(0, 0, 0, nullptr, 0);
    s_ranUpdate = result != 0; // this process carries on
    wchar_t what[128];
    StrPrintfW(what, 128, L"update %d refused %u", result, s_refused);
    Report(what);
    EvtQuit();
}

void AppMain() {
    GetEnvironmentVariableW(L"HV_DN_HOST", s_host, 128);
    // The one file server of the test (host 1).
    const wchar_t* hostNames[1] = {s_host};
    FcSetHostNames(hostNames, 1);
    DnHooks hooks = DnDefaultHooks();
    hooks.checkSingleInstance = &SingleInstance;
    hooks.createUpdateWindow = &CreateSplash;
    hooks.getDiscPath = [](wchar_t* out, uint32_t) { out[0] = 0; };
    // Installed where it runs (the test's folder), whatever the machine's default folder is.
    hooks.getDefaultFolder = [](uint32_t size, wchar_t* out) {
        PathGetExeDir(out, size);
        const uint32_t n = static_cast<uint32_t>(wcslen(out));
        if (n && out[n - 1] == L'\\') out[n - 1] = 0;
    };
    DnTestSetHooks(&hooks);
    wchar_t id[32];
    if (HV_UPDATE_APP_VERSION == 2 && GetEnvironmentVariableW(L"HV_DN_NEW_ID", id, 32))
        DnTestSetExeFileId(static_cast<uint32_t>(wcstoul(id, nullptr, 16)));

    DnSetEnabled(1);
    s_opened = true;
    if (!DnOpenArchive()) {
        Report(L"handed over");
        ExeWake();
        return;
    }
    static const uint8_t record[4] = {};
    EvtStart(&OnStart, sizeof record, record, nullptr);
}

void AppAfterLoop() {
    if (s_opened) DnShutdown();
    if (!s_ranUpdate) return;
    wchar_t name[128];
    if (!GetEnvironmentVariableW(L"HV_PATCH_EVENT", name, 128)) return;
    if (HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, name)) {
        SetEvent(e);
        CloseHandle(e);
    }
}

} // namespace

int main() {
    W9xInstall();
    ExeFileInstallLayer();
    return ExeEntry(&AppMain, &AppAfterLoop);
}
