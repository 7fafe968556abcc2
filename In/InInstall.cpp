// InInstall: the product key, the install texts and the user's data folder.
#include "In/InInstall.h"

#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "In/InSystem.h"
#include "Os/OsPath.h"
#include "Os/OsReg.h"
#include "Os/OsStr.h"
#include "Os/OsWin.h"
#include "In/InTest.h"

#include <shellapi.h>

namespace {

// Holds the installer's texts, names and registry key in one static state and reads or updates the
// recorded installation through it. InInstallInit must fill that state first, since the accessors
// assert it. Registry access takes its roots from InGetSystem, so replacing that table redirects
// it. Reads try the user root and then the machine root, and report which one answered; the
// territory and chapter writes use that report to update the same place.
constexpr char kSource[] = "InInstall";
constexpr char kStringSource[] = "InString";
constexpr char kAnsiSource[] = "InAnsi";
constexpr wchar_t kKeyPrefix[] = L"Software\\Torvelin\\";

struct InstallState {
    bool initialised;
    const char* texts[kInTextCount];
    wchar_t productName[kPathMax];
    wchar_t productKey[kPathMax];
    uint8_t gameInstanceId[16];
};
InstallState s_install;

void RequireInit() { ED_ASSERT(s_install.initialised, kSource, __LINE__); }

// Expects a single scope bit; anything other than the machine bit selects the user root.
OsRegKey RootOf(uint32_t scopeBit) {
    return scopeBit == kInScopeMachine ? InGetSystem().machineRoot : InGetSystem().userRoot;
}

} // namespace

void InInstallInit(const char* const* texts, const uint8_t gameInstanceGuid[16]) {
    ED_ASSERT(!s_install.initialised, kSource, __LINE__);
    ED_ASSERT(texts != nullptr && gameInstanceGuid != nullptr, kSource, __LINE__);
    // Null entries become empty strings, so InStringGetA never returns null. The other pointers
    // are kept as they are, and the caller's strings must outlive this state.
    for (uint32_t i = 0; i < kInTextCount; ++i) s_install.texts[i] = texts[i] ? texts[i] : "";
    OsStrFromAnsi(s_install.productName, s_install.texts[0], kPathMax);
    memcpy(s_install.gameInstanceId, gameInstanceGuid, 16);
    // The key is built from AppGetProductName, not from text 0, so it matches the name InUninstall
    // passes to InDeleteProductKey even if the displayed name differs.
    StrPrintfW(s_install.productKey, kPathMax, L"%s%s", kKeyPrefix, AppGetProductName());
    s_install.initialised = true;
}

bool InInstallIsInitialised() { return s_install.initialised; }

const char* InStringGetA(uint32_t index) {
    ED_ASSERT(s_install.initialised && index < kInTextCount, kStringSource, __LINE__);
    return s_install.texts[index];
}

// Returns its own buffer so that it can be used directly as an argument, as InUninstall does for
// its message box.
wchar_t* InStringGetW(uint32_t index, uint32_t size, wchar_t* out) {
    ED_ASSERT(out != nullptr && size != 0, kStringSource, __LINE__);
    OsStrFromAnsi(out, InStringGetA(index), size);
    return out;
}

const wchar_t* InGetProductName() {
    RequireInit();
    return s_install.productName;
}

const uint8_t* InGetGameInstanceId() {
    RequireInit();
    return s_install.gameInstanceId;
}

const wchar_t* InGetProductKey() {
    RequireInit();
    return s_install.productKey;
}

// Returns the first non-empty value. An empty string counts as missing: if the user root holds ""
// and the machine root holds "D:\", the result is "D:\" with scope kInScopeMachine. When neither
// has one, out is empty and scope is 0.
void InRegReadString(uint32_t size, wchar_t* out, const wchar_t* key, const wchar_t* valueName, uint32_t* scope) {
    RequireInit();
    ED_ASSERT(out != nullptr && key != nullptr && valueName != nullptr, kSource, __LINE__);
    if (size != 0) out[0] = 0;
    if (scope) *scope = 0;
    if (size == 0) return;
    for (uint32_t bit : {uint32_t{kInScopeUser}, uint32_t{kInScopeMachine}}) {
        OsRegKey k = InRegOpen(RootOf(bit), key, KEY_READ);
        if (!k) continue;
        OsRegGetString(k, valueName, size, out);
        OsRegCloseKey(k);
        if (out[0]) {
            if (scope) *scope = bit;
            return;
        }
    }
}

int InGetInstallPathEx(uint32_t size, wchar_t* out, uint32_t* scope) {
    InRegReadString(size, out, InGetProductKey(), L"Path", scope);
    // The size test comes first because a zero-sized buffer has no out[0] to read. If the path
    // can't be made full, text and scope are both cleared, so a caller never sees a scope without
    // a path.
    if (size == 0 || !out[0] || !PathGetFullPath(out, out, size)) {
        if (size) out[0] = 0;
        if (scope) *scope = 0;
        return 0;
    }
    return 1;
}

int InGetInstallPath(uint32_t size, wchar_t* out) { return InGetInstallPathEx(size, out, nullptr); }

void InGetCdPath(wchar_t* out, uint32_t size) { InRegReadString(size, out, InGetProductKey(), L"CD", nullptr); }

// The first root that holds the value decides. It is stored unsigned, so a recorded 0xFFFFFFFF
// also comes back as -1 and looks the same as no record.
int32_t InGetTerritory() {
    RequireInit();
    for (uint32_t bit : {uint32_t{kInScopeUser}, uint32_t{kInScopeMachine}}) {
        OsRegKey k = InRegOpen(RootOf(bit), InGetProductKey(), KEY_READ);
        if (!k) continue;
        uint32_t value = 0;
        bool found = OsRegGetDword(k, L"Territory", &value);
        OsRegCloseKey(k);
        if (found) return static_cast<int32_t>(value);
    }
    return -1;
}

namespace {

// Writes under the product key of every root the install path was found in.
template <class Write>
void WriteInScope(Write write) {
    wchar_t path[kPathMax];
    uint32_t scope = 0;
    // Without a recorded path nothing is written. The lookup stops at the first root that answers,
    // so scope holds one bit: with a path under both roots it is kInScopeUser (2), and the machine
    // pass is skipped.
    if (!InGetInstallPathEx(kPathMax, path, &scope)) return;
    for (uint32_t bit : {uint32_t{kInScopeMachine}, uint32_t{kInScopeUser}}) {
        if (!(scope & bit)) continue;
        OsRegKey k = InRegCreate(RootOf(bit), InGetProductKey(), KEY_ALL_ACCESS);
        if (!k) continue;
        write(k);
        OsRegCloseKey(k);
    }
}

} // namespace

void InSetTerritory(int32_t value) {
    WriteInScope([value](OsRegKey k) { OsRegSetDword(k, L"Territory", static_cast<uint32_t>(value)); });
}

void InSetChapterInstalled(uint32_t chapter) {
    wchar_t name[32];
    // Chapter 3 gives the value name "Chapter 3".
    StrPrintfW(name, 32, L"%s %d", L"Chapter", static_cast<int>(chapter));
    WriteInScope([&name](OsRegKey k) { OsRegSetString(k, name, L"1"); });
}

// Removes the key under both roots, whichever one the installation used. The name must not be
// empty, or the path would shrink to the prefix that all product keys share.
void InDeleteProductKey(const wchar_t* productName) {
    ED_ASSERT(productName != nullptr && productName[0] != 0, kSource, __LINE__);
    wchar_t key[kPathMax];
    StrPrintfW(key, kPathMax, L"%s%s", kKeyPrefix, productName);
    OsRegDeleteKey(InGetSystem().machineRoot, key);
    OsRegDeleteKey(InGetSystem().userRoot, key);
}

void InGetUserDataDir(wchar_t* out, uint32_t size) {
    ED_ASSERT(out != nullptr && size != 0, kSource, __LINE__);
    // Emptied up front, so a failed documents lookup returns an empty string.
    out[0] = 0;
    if (!InIsVistaOrLater()) {
        PathGetExeDir(out, size);
        return;
    }
    wchar_t documents[kPathMax];
    if (!GetPersonalDir(documents, kPathMax) || !documents[0]) return;
    PathCombine(out, documents, InGetProductName(), size);
}

int InShellExecute(_SHELLEXECUTEINFOW* info) {
    ED_ASSERT(info != nullptr && info->lpVerb != nullptr && (info->fMask & SEE_MASK_UNICODE) != 0, kAnsiSource,
              __LINE__);
    // Windows 9x lacks a working wide version, so the strings are converted into local buffers,
    // which need to last only until the call returns. Only the members assigned below are carried
    // over; others, such as a class name, are not.
    if (!OsIsAnsiSystem) return ShellExecuteExW(info);
    char verb[32], file[kPathMax], folder[kPathMax], parameters[kPathMax];
    SHELLEXECUTEINFOA narrow = {};
    narrow.cbSize = sizeof narrow;
    // The flag describes the caller's structure and would be untrue for the narrow copy.
    narrow.fMask = info->fMask & ~static_cast<ULONG>(SEE_MASK_UNICODE);
    narrow.hwnd = info->hwnd;
    OsStrToAnsi(verb, info->lpVerb, sizeof verb);
    narrow.lpVerb = verb;
    if (info->lpFile) narrow.lpFile = (OsStrToAnsi(file, info->lpFile, sizeof file), file);
    if (info->lpDirectory) narrow.lpDirectory = (OsStrToAnsi(folder, info->lpDirectory, sizeof folder), folder);
    if (info->lpParameters)
        narrow.lpParameters = (OsStrToAnsi(parameters, info->lpParameters, sizeof parameters), parameters);
    narrow.nShow = info->nShow;
    BOOL ok = ShellExecuteExA(&narrow);
    // Copied back so the caller finds the results in its own structure, including the process
    // handle it may have asked for.
    info->hInstApp = narrow.hInstApp;
    info->hProcess = narrow.hProcess;
    return ok;
}

// The low byte is the major version: XP has 5 and Vista 6. Windows 7 reports 0x0106 in the low
// word, which also gives 6.
bool InIsVistaOrLater() { return (InGetSystem().getVersion() & 0xFF) > 5; }
