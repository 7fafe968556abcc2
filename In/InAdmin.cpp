// InAdmin: rights checks, the elevated restart, parental access and Media Center.
#include "In/InAdmin.h"

#include "Base/rtl/Str.h"
#include "In/InInstall.h"
#include "In/InSystem.h"
#include "Os/OsCmd.h"
#include "Os/OsLog.h"
#include "Os/OsPath.h"
#include "Os/OsReg.h"
#include "Os/OsWin.h"
#include "In/InTest.h"

#include <shellapi.h>

namespace {

// Decides whether the process may go on with administrator rights and, if not, whether it can come
// back elevated. InEnsureAdministrator gathers the group membership, the UAC setting, the system
// version and the executable's extension; InElevationChoice turns them into a decision without
// touching any state. A restart is only noted in this flag: nothing starts until
// InRelaunchElevated reads it at process exit, so the program has to end after a 0 for the restart
// to happen. The parental check and the Media Center start do not use the flag.
bool s_relaunchElevated = false;

bool IsSeparator(wchar_t c) { return c == L' ' || c == L'"' || c == L'\t' || c == L'\r' || c == L'\n' || c == 0x1A; }

} // namespace

bool InIsUacEnabled() {
    if (!InIsVistaOrLater()) return false;
    const wchar_t* keyPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
    HKEY key = nullptr;
    HKEY root = reinterpret_cast<HKEY>(InGetSystem().machineRoot);
    // A null machine root becomes ERROR_INVALID_HANDLE without a call, so it takes the same logged
    // path as a key that cannot be opened; both count as UAC off.
    LONG rc = root ? RegOpenKeyExW(root, keyPath, 0, KEY_QUERY_VALUE, &key) : ERROR_INVALID_HANDLE;
    if (rc != ERROR_SUCCESS) {
        OsLogW(0, L"Failed to open registry key (%u): %ls", static_cast<unsigned>(rc), keyPath);
        return false;
    }
    DWORD value = 0, type = 0, bytes = sizeof value;
    rc = RegQueryValueExW(key, L"EnableLUA", nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_DWORD) {
        OsLogW(0, L"Failed to read registry value(%u): %ls", static_cast<unsigned>(rc), L"EnableLUA");
        return false;
    }
    return value != 0;
}

bool InIsAdministrator() {
    if (!InIsVistaOrLater()) return true;
    HMODULE lib = LoadLibraryA("Advapi32.dll");
    if (!lib) lib = LoadLibraryA("Advapi.dll");
    if (!lib) return true;
    using CheckFn = BOOL(WINAPI*)(HANDLE, PSID, BOOL*);
    auto check = reinterpret_cast<CheckFn>(reinterpret_cast<void*>(GetProcAddress(lib, "CheckTokenMembership")));
    // Stays true when CheckTokenMembership is not found. Once it is found the default turns to
    // false, so a failed SID allocation or a failed check counts as not an administrator.
    bool member = true;
    if (check) {
        member = false;
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        PSID admins = nullptr;
        if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                      &admins)) {
            OsLogW(2, L"AllocateAndInitializeSid failed: %#x", static_cast<unsigned>(GetLastError()));
        } else {
            BOOL is = FALSE;
            // The null token stands for the caller's own. Under UAC an unelevated administrator's
            // token holds the group for denial only, so the answer is false until the process is
            // elevated.
            if (!check(nullptr, admins, &is))
                OsLogW(2, L"Failed to check if member of the Administrators group: %#x",
                       static_cast<unsigned>(GetLastError()));
            else
                member = is != FALSE;
            FreeSid(admins);
        }
    }
    FreeLibrary(lib);
    return member;
}

bool InIsRunningExe() {
    wchar_t exe[kPathMax];
    PathGetExeName(exe, kPathMax);
    return StrCompareIW(PathFindExtension(exe), L".exe") == 0;
}

InElevation InElevationChoice(bool administrator, bool uacEnabled, uint32_t versionWord, bool runningExe) {
    if (administrator) return InElevation::Administrator;
    // The low byte is the major version, the next one the minor: 0x0106 gives 6 and 1, which with
    // UAC off leads to the error box, while 0x0206 gives 6 and 2 and can relaunch from an .exe.
    uint32_t major = versionWord & 0xFF, minor = (versionWord >> 8) & 0xFF;
    bool canElevate = uacEnabled || major < 6 || (major > 5 && minor > 1);
    return canElevate && runningExe ? InElevation::Relaunch : InElevation::ErrorBox;
}

int InEnsureAdministrator() {
    bool administrator = InIsAdministrator();
    InElevation choice = administrator ? InElevation::Administrator
                                       : InElevationChoice(false, InIsUacEnabled(), InGetSystem().getVersion(),
                                                           InIsRunningExe());
    if (choice == InElevation::Administrator) return 1;
    if (choice == InElevation::Relaunch) {
        s_relaunchElevated = true;
    } else {
        wchar_t text[512], caption[256];
        InGetSystem().messageBox(nullptr, InStringGetW(5, 512, text), InStringGetW(0, 256, caption),
                                 MB_OK | MB_ICONERROR);
    }
    return 0;
}

bool InRelaunchRequested() { return s_relaunchElevated; }

// Returns a pointer into line, not a copy: "C:\a b\x.exe" -w gives -w. A quote that is never
// closed runs to the terminator and gives an empty string.
const wchar_t* InSkipProgramToken(const wchar_t* line) {
    const wchar_t* p = line;
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"') ++p;
        if (*p) ++p;
    } else {
        while (*p && !IsSeparator(*p)) ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}

void InRelaunchElevated() {
    if (!s_relaunchElevated) return;
    wchar_t module[kPathMax];
    if (!PathGetInstanceName(module, kPathMax) || !module[0]) return;
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_UNICODE;
    info.lpVerb = L"runas";
    info.lpFile = module;
    info.lpParameters = InSkipProgramToken(OsGetCommandLine());
    info.nShow = SW_SHOWNORMAL;
    InShellExecute(&info);
}

bool InVerifyParentalAccess() {
    if (!InIsVistaOrLater()) return true;
    InGameExplorer* ge = InGetSystem().openGameExplorer();
    if (!ge) return true;
    wchar_t exe[kPathMax];
    PathGetExeName(exe, kPathMax);
    int32_t allowed = 1;
    int32_t hr = ge->VerifyAccess(exe, &allowed);
    // The object belongs to this function, so it is deleted before the result is judged and no
    // return below can leak it.
    delete ge;
    // Only an explicit denial ends the program; a check that fails (as under Wine) lets it run.
    if (hr < 0) {
        OsLogW(2, L"VerifyAccess failed with 0x%08x; access is not denied", static_cast<unsigned>(hr));
        return true;
    }
    if (!allowed) OsLogW(2, L"VerifyAccess denied access");
    return allowed != 0;
}

bool OsRunMediaCenterShell() {
    if (!InGetSystem().isMediaCenter()) return false;
    wchar_t shell[kPathMax];
    DWORD n = ExpandEnvironmentStringsW(L"%SystemRoot%\\ehome\\ehshell.exe", shell, kPathMax);
    // The returned count includes the terminator; a count above the buffer size means the expanded
    // path did not fit.
    if (n == 0 || n > kPathMax || !PathFileExists(shell)) return false;
    // ShellExecuteW reports success as a value above 32; lower values are error codes.
    return reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, L"open", shell, nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}
