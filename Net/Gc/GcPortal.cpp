// GcPortal: writing, checking and loading the portal login library (see GcPortal.h).
#include "Net/Gc/GcPortal.h"
#include "Net/Gc/GcTest.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Exe/ExeAddr.h"
#include "In/InAdmin.h"
#include "Os/OsAnsi.h"
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcLogin.h"
#include "Os/OsPath.h"
#include "Os/OsSystemInfo.h"
#include "Os/OsTrust.h"
#include "Os/OsWin.h"

#include <csetjmp>
#include <cstring>
#include <cwchar>

namespace {

// Takes the portal library's bytes from the archive, puts them on disk, verifies and loads that
// copy, and hands its entry points to the rest of the client through GcPortalSetCalls.
// GcPortalLoad runs the steps in a fixed order, and each depends on the one before. They share one
// Binding, whose module is non-null only while the library is loaded; a failure from the write
// onwards goes through Forget, which leaves the Binding ready for another try. GcPortalUnload
// withdraws the calls, destroys the portal and frees the module under RunGuarded, so that a fault
// there does not end the process.
struct Binding {
    int (*rightsCheck)() = &InEnsureAdministrator;
    HMODULE module = nullptr;
    HANDLE guard = INVALID_HANDLE_VALUE; // the library file, opened without write sharing
    wchar_t path[MAX_PATH] = {};
    bool temporary = false;
    GcPortalCalls calls{};
};

// Built on first use and never moved: GcPortalSetCalls receives a pointer to the calls inside it,
// so that table needs a fixed address.
Binding& B() {
    static Binding s_binding;
    return s_binding;
}

// Entry points in lookup order, with their places in the table.
struct EntryPoint {
    const char* name;
    // Byte position of the pointer within GcPortalCalls, which lets GcPortalLoad fill the table in
    // one loop.
    size_t offset;
};
const EntryPoint kEntryPoints[] = {
    {"PortalInitialize", offsetof(GcPortalCalls, initialize)},
    {"PortalInitializeWithParams", offsetof(GcPortalCalls, initializeWithParams)},
    {"PortalStartCleanup", offsetof(GcPortalCalls, startCleanup)},
    {"PortalDestroy", offsetof(GcPortalCalls, destroy)},
    {"PortalRegisterNotify", offsetof(GcPortalCalls, registerNotify)},
    {"PortalLogin", offsetof(GcPortalCalls, login)},
    {"PortalLoginSecondaryAuth", offsetof(GcPortalCalls, loginSecondaryAuth)},
    {"PortalGetUserId", offsetof(GcPortalCalls, getUserId)},
    {"PortalListGameAccounts", offsetof(GcPortalCalls, listGameAccounts)},
    {"PortalRequestGameToken", offsetof(GcPortalCalls, requestGameToken)},
    {"PortalCancelLogin", offsetof(GcPortalCalls, cancelLogin)},
    {"PortalGetGameAccountList", offsetof(GcPortalCalls, getGameAccountList)},
};
// Counts only the rows here; a member added to GcPortalCalls without a row would not be looked up.
static_assert(sizeof kEntryPoints / sizeof kEntryPoints[0] == 12, "twelve entry points");

// The buffer must hold MAX_PATH units. The result ends in a backslash because DeleteOldCopies
// joins file names straight onto it: "D:\t" becomes "D:\t\".
void TempFolder(wchar_t* out) {
    if (!PathGetTempDir(out, MAX_PATH) || !out[0]) StrCopyW(out, L"C:\\temp\\", MAX_PATH);
    const uint32_t n = StrLenW(out);
    // Room is needed for the backslash and the terminator: with MAX_PATH 260, a length of 258
    // still fits, using indices 258 and 259.
    if (n && out[n - 1] != L'\\' && n + 1 < MAX_PATH) {
        out[n] = L'\\';
        out[n + 1] = 0;
    }
}

// Old temporary copies of earlier runs.
void DeleteOldCopies(const wchar_t* folder) {
    wchar_t pattern[MAX_PATH];
    StrPrintfW(pattern, MAX_PATH, L"%sHvA*.dll", folder);
    WIN32_FIND_DATAW fd;
    HANDLE h = OsFindFirstFile(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        wchar_t p[MAX_PATH];
        StrPrintfW(p, MAX_PATH, L"%s%s", folder, fd.cFileName);
        // The result is ignored: a copy that another running client has loaded cannot be deleted
        // and stays for a later run.
        OsDeleteFile(p);
    } while (OsFindNextFile(h, &fd));
    FindClose(h);
}

// Compares the length first and the bytes only when it matches. A file that cannot be opened or
// fully read counts as different, so the caller writes it anew.
bool SameContent(const wchar_t* path, const void* data, uint32_t size) {
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    bool same = false;
    LARGE_INTEGER length;
    if (GetFileSizeEx(f, &length) && uint64_t(length.QuadPart) == size) {
        void* have = MemAlloc(size ? size : 1, 0, "GcPortal", __LINE__);
        DWORD got = 0;
        same = ReadFile(f, have, size, &got, nullptr) && got == size && std::memcmp(have, data, size) == 0;
        MemFree(have);
    }
    CloseHandle(f);
    return same;
}

bool WriteWhole(HANDLE f, const void* data, uint32_t size) {
    DWORD wrote = 0;
    return WriteFile(f, data, size, &wrote, nullptr) && wrote == size;
}

// NoRights is kept apart from Failed because GcPortalLoad sets *fatal for it alone.
enum class Written { Ok, Failed, NoRights };

// Writes the library: beside the executable, else to a temporary "HvA" file. The new file
// keeps the security it inherits from its folder. When the folder refuses for lack of rights
// and the process may not write the installation, the rights check has arranged an elevated
// restart or told the player, and the start-up stops.
Written WriteLibrary(Binding& b, const wchar_t* temp, const void* data, uint32_t size) {
    wchar_t dir[MAX_PATH];
    PathGetExeName(dir, MAX_PATH);
    // Cuts behind the last backslash and keeps it, so "C:\G\x.exe" leaves "C:\G\" for the library
    // name.
    if (wchar_t* slash = std::wcsrchr(dir, L'\\')) slash[1] = 0;
    StrPrintfW(b.path, MAX_PATH, L"%s%s", dir, HV_PORTAL_DLL);
    // An identical file is used as it is, so a folder without write access needs neither the
    // rights check nor a temporary copy.
    if (SameContent(b.path, data, size)) return Written::Ok;
    HANDLE f = CreateFileW(b.path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Only a denied access consults the rights check. Another error, such as a sharing
        // violation while a second client has the file loaded, goes straight to the temporary
        // file.
        if (error == ERROR_ACCESS_DENIED && !b.rightsCheck()) return Written::NoRights;
        // With 0 as the number, the system picks a free name and creates an empty file under it;
        // that placeholder is deleted below once the ".dll" name is derived.
        if (!GetTempFileNameW(temp, L"HvA", 0, b.path)) return Written::Failed;
        // The name the system made ends in ".tmp"; the library keeps a ".dll" name.
        wchar_t named[MAX_PATH];
        StrCopyW(named, b.path, MAX_PATH);
        // Overwrites the extension in place; 5 is four characters plus the terminator, so
        // "HvA1F.tmp" becomes "HvA1F.dll".
        if (wchar_t* dot = std::wcsrchr(named, L'.')) StrCopyW(dot, L".dll", 5);
        DeleteFileW(b.path);
        StrCopyW(b.path, named, MAX_PATH);
        f = CreateFileW(b.path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) return Written::Failed;
        // Set before the bytes are written, so Forget also deletes a temporary file whose write
        // failed.
        b.temporary = true;
    }
    const bool ok = WriteWhole(f, data, size);
    CloseHandle(f);
    return ok ? Written::Ok : Written::Failed;
}

// The guard around the library's unload. A fault inside the library's own clean-up that the
// library does not handle itself must not end the process: while the guard is armed the
// process's last-chance filter belongs to it and returns to the guarded call on the thread
// that armed it. It takes only what no handler of the library took, as a guarded block of the
// system's structured exceptions would.
struct Guard {
    void* jump[5] = {};
    // Zero means unarmed; Windows gives no thread the id 0.
    volatile DWORD thread = 0;
    volatile DWORD code = 0;
    LPTOP_LEVEL_EXCEPTION_FILTER previous = nullptr;
};

Guard& G() {
    static Guard s_guard;
    return s_guard;
}

// On the arming thread this does not return: it stores the code and jumps back into RunGuarded.
// Faults on other threads go to the filter that was installed before, as if the guard were absent.
LONG WINAPI GuardFilter(EXCEPTION_POINTERS* info) {
    Guard& g = G();
    if (g.thread && g.thread == GetCurrentThreadId()) {
        g.code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
        __builtin_longjmp(g.jump, 1);
    }
    return g.previous ? g.previous(info) : EXCEPTION_CONTINUE_SEARCH;
}

// Runs fn(arg); false (with the exception code) when an exception escaped it.
bool __attribute__((noinline)) RunGuarded(void (*fn)(void*), void* arg, uint32_t* code) {
    Guard& g = G();
    // One guarded call at a time: a nested one would overwrite the shared jump buffer and the
    // saved filter.
    ED_ASSERT(g.thread == 0, "GcPortal", __LINE__);
    g.code = 0;
    g.previous = SetUnhandledExceptionFilter(&GuardFilter);
    // Armed only after the previous filter is stored, because GuardFilter falls back on it.
    g.thread = GetCurrentThreadId();
    volatile bool caught = false;
    // Gives 0 on the direct pass and non-zero when GuardFilter jumps back. The jump abandons the
    // frames of fn without running their destructors.
    if (__builtin_setjmp(g.jump) == 0)
        fn(arg);
    else
        caught = true;
    g.thread = 0;
    SetUnhandledExceptionFilter(g.previous);
    g.previous = nullptr;
    if (code) *code = g.code;
    return !caught;
}

// Carries the module in and the result of FreeLibrary out through the single pointer that
// RunGuarded passes on.
struct FreeCall {
    HMODULE module;
    BOOL freed;
};

void UnloadModule(void* arg) {
    auto* f = static_cast<FreeCall*>(arg);
    f->freed = FreeLibrary(f->module);
}

void Forget(Binding& b) {
    // The guard handle shares reading only, so it must be closed before DeleteFileW can remove the
    // file. For the same reason callers free the module first, and they log the path before it is
    // cleared here.
    if (b.guard != INVALID_HANDLE_VALUE) CloseHandle(b.guard);
    b.guard = INVALID_HANDLE_VALUE;
    if (b.temporary) DeleteFileW(b.path);
    b.temporary = false;
    b.path[0] = 0;
}

} // namespace

bool GcPortalLoad(const wchar_t* address, bool* fatal) {
    Binding& b = B();
    if (fatal) *fatal = false;
    // A repeated call succeeds at once; its address is ignored and the library is not initialised
    // again.
    if (b.module) return true;
    const OsSystemInfo& info = GcSystemInfo();
    if (!GcPortalWindowsSupported(info.osMajor, info.osMinor)) {
        LogPrintfA(LogProblem, "Portal not supported on this version of Windows (%u)", uint32_t(info.osMajor));
        return false;
    }
    wchar_t temp[MAX_PATH];
    TempFolder(temp);
    // Must precede WriteLibrary, whose own temporary copy would match the same pattern.
    DeleteOldCopies(temp);

    int error = 0;
    HFile file = FileOpenId(kGcPortalFileId, kFileAccessRead, &error);
    if (file == HFile::None) {
        LogPrintfA(LogProblem, "Portal library is not in the archive (%d)", error);
        return false;
    }
    uint32_t size = 0;
    void* data = FileReadAll(file, &size);
    const Written written = data ? WriteLibrary(b, temp, data, size) : Written::Failed;
    if (data) FileReleaseData(file, data);
    HandleClose(file);
    if (written == Written::NoRights) {
        LogPrintfW(LogProblem, L"Portal library cannot be written to '%s' without installation rights", b.path);
        if (fatal) *fatal = true;
        Forget(b);
        return false;
    }
    if (written != Written::Ok) {
        LogPrintfW(LogProblem, L"Portal library could not be written to '%s'", b.path);
        Forget(b);
        return false;
    }

    // From here to the unload the file cannot be changed: what is checked is what is loaded.
    b.guard = CreateFileW(b.path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (b.guard == INVALID_HANDLE_VALUE) {
        LogPrintfW(LogProblem, L"Portal library '%s' could not be opened (%u)", b.path, uint32_t(GetLastError()));
        Forget(b);
        return false;
    }
    const OsTrustResult trust = OsTrustVerifyPublisher(b.path);
    if (trust != OsTrustResult::Ok) {
        LogPrintfW(LogProblem, L"Portal library '%s' refused: %s", b.path, OsTrustResultName(trust));
        Forget(b);
        return false;
    }
    // With a full path, this flag makes Windows look for the library's dependencies in the
    // library's own folder instead of the executable's.
    b.module = LoadLibraryExW(b.path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!b.module) {
        LogPrintfW(LogProblem, L"Failed to load Portal .dll '%s' err=%u", b.path, uint32_t(GetLastError()));
        Forget(b);
        return false;
    }
    // Filled aside and copied to the Binding only when every name was found, so b.calls never
    // holds a partial table.
    GcPortalCalls calls{};
    for (const EntryPoint& e : kEntryPoints) {
        FARPROC proc = GetProcAddress(b.module, e.name);
        if (!proc) {
            LogPrintfA(LogProblem, "Portal function %s not found in DLL", e.name);
            FreeLibrary(b.module);
            b.module = nullptr;
            Forget(b);
            return false;
        }
        // Copies the pointer's bytes, since each member has its own function type.
        std::memcpy(reinterpret_cast<uint8_t*>(&calls) + e.offset, &proc, sizeof proc);
    }
    b.calls = calls;
    if (address && address[0]) {
        LogPrintfW(LogInfo, L"Using Portal DLL %s with %u, %u, %s", b.path, 1u, 0u, address);
        ExeSockAddr a{};
        ExeAddrParse(&a, address, kGcPortalAddressPort);
        b.calls.initializeWithParams(1, 0, &a, kGcPortalAddressPort, HV_PORTAL_GAME);
    } else {
        b.calls.initialize(kGcPortalDefaultPort);
    }
    // Published last, so that code using the calls meets an initialised library.
    GcPortalSetCalls(&b.calls);
    return true;
}

void GcPortalReadForReplay() {
    // GcPortalLoad reads nothing on these systems either, so the file requests stay alike.
    if (!GcPortalWindowsSupported(GcSystemInfo().osMajor, GcSystemInfo().osMinor)) return;
    int error = 0;
    HFile file = FileOpenId(kGcPortalFileId, kFileAccessRead, &error);
    if (file == HFile::None) return;
    uint32_t size = 0;
    if (void* data = FileReadAll(file, &size)) FileReleaseData(file, data);
    HandleClose(file);
}

void GcPortalStartCleanup() {
    Binding& b = B();
    if (b.module) b.calls.startCleanup();
}

void GcPortalUnload() {
    Binding& b = B();
    if (!b.module) return;
    // Withdrawn before the destroy, so nobody picks up an entry point of a library that is going
    // away.
    GcPortalSetCalls(nullptr);
    b.calls.destroy();
    FreeCall call{b.module, FALSE};
    uint32_t code = 0;
    if (!RunGuarded(&UnloadModule, &call, &code)) {
        const uint32_t error = uint32_t(GetLastError());
        if (error != 0) {
            wchar_t line[256];
            StrPrintfW(line, 256, L"Failed to unload Portal .dll '%s' err=%u\n", b.path, error);
            OutputDebugStringW(line);
            LogPrintfW(LogProblem, L"Failed to unload Portal .dll '%s' err=%u", b.path, error);
        }
        LogPrintfA(LogProblem, "Portal library raised exception 0x%08X while unloading", code);
    } else if (!call.freed) {
        LogPrintfW(LogProblem, L"Failed to unload Portal .dll '%s' err=%u", b.path, uint32_t(GetLastError()));
    }
    // Cleared even when the unload failed, so a later GcPortalLoad starts from the beginning.
    b.module = nullptr;
    b.calls = GcPortalCalls{};
    Forget(b);
}

// Accepts 5.1 and 5.2, refuses 5.0, and accepts 6.0 on the major number alone.
bool GcPortalWindowsSupported(uint32_t major, uint32_t minor) { return major > 5 || (major == 5 && minor >= 1); }

void GcPortalSetRightsCheck(int (*check)()) { B().rightsCheck = check ? check : &InEnsureAdministrator; }

bool GcPortalGuardedCall(void (*fn)(void*), void* arg, uint32_t* code) { return RunGuarded(fn, arg, code); }

// Points into the shared Binding, so the text changes with the next load or unload; copy it to
// keep it.
const wchar_t* GcPortalPath() { return B().path; }
