// InFolder: default folder, folder tests and the validation messages. The dialog itself is
// in InFolderDialog.cpp.
#include "In/InFolder.h"

#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "In/InAction.h"
#include "In/InInstall.h"
#include "In/InSystem.h"
#include "Os/OsAnsi.h"
#include "Os/OsPath.h"
#include "Os/OsReg.h"
#include "Os/OsStr.h"
#include "Os/OsWindow.h"
#include "Os/OsWin.h"

#include <shlobj.h>

namespace {

// Picks an install folder and checks that a folder can be used. InFolderGetDefault prefers the
// recorded install's folder, then the running executable's own; under the two setup names it tries
// system folders through InFolderTryCandidate instead. That function and InFolderValidate share
// TestAndClean, which notes the deepest existing ancestor, lets InFolderTestFolder really create
// the folder and a scratch file, then removes the folders that were added. A folder that passed
// may therefore be gone again when the caller gets its path.
constexpr char kSource[] = "InFolder";

bool FolderExists(const wchar_t* path) {
    DWORD attributes = OsGetFileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The deepest existing ancestor of a full path (or the path itself), into out.
void ExistingAncestor(const wchar_t* full, wchar_t* out) {
    StrCopyW(out, full, kPathMax);
    // Each round strips trailing separators, tests, then cuts the last name. With only C:\Games
    // present, C:\Games\A\B shrinks to C:\Games\A and then to C:\Games, which is returned.
    for (;;) {
        uint32_t n = StrLenW(out);
        while (n > 3 && (out[n - 1] == L'\\' || out[n - 1] == L'/')) out[--n] = 0;
        // Three characters are a drive root such as C:\, which ends the search without being
        // tested; an empty path ends here too.
        if (n <= 3 || FolderExists(out)) return;
        wchar_t* name = const_cast<wchar_t*>(PathFindFileName(out));
        if (name == out) return;
        *name = 0;
    }
}

// Removes the folders of full below the ancestor that existed before (only empty ones).
void RemoveCreated(const wchar_t* full, const wchar_t* ancestor) {
    wchar_t path[kPathMax];
    StrCopyW(path, full, kPathMax);
    uint32_t keep = StrLenW(ancestor);
    while (keep > 3 && (ancestor[keep - 1] == L'\\' || ancestor[keep - 1] == L'/')) --keep;
    // Works from the deepest folder upwards. With the ancestor C:\Games (keep = 8), C:\Games\A\B
    // (12) and C:\Games\A (10) are removed, and the length 8 stops the loop. The first folder that
    // cannot be removed stops it as well.
    for (;;) {
        uint32_t n = StrLenW(path);
        while (n > 3 && (path[n - 1] == L'\\' || path[n - 1] == L'/')) path[--n] = 0;
        if (n <= keep || !OsRemoveDirectory(path)) return;
        wchar_t* name = const_cast<wchar_t*>(PathFindFileName(path));
        if (name == path) return;
        *name = 0;
    }
}

// Tests a folder and removes whatever the test created; the Windows error or 0.
uint32_t TestAndClean(uint32_t capacity, wchar_t* path) {
    wchar_t full[kPathMax], ancestor[kPathMax], created[kPathMax];
    if (!PathGetFullPath(full, path, kPathMax)) full[0] = 0;
    // Has to run before the test: afterwards the whole path may exist, and nothing would tell new
    // folders from old ones.
    ExistingAncestor(full, ancestor);
    uint32_t error = InFolderTestFolder(capacity, path, created);
    // Runs after a failed test too, since some parents may have been created before the error.
    if (full[0]) RemoveCreated(full, ancestor);
    return error;
}

void ShowMessage(HWND owner, const wchar_t* text) {
    wchar_t caption[256];
    InStringGetW(4, 256, caption);
    InGetSystem().messageBox(owner ? owner : OsCurrentDialogHandle(), text, caption, MB_OK);
}

} // namespace

void InSetDialogTexts(HWND window, uint32_t count, const uint32_t* controlIds, const uint32_t* textIds) {
    ED_ASSERT(window != nullptr && (count == 0 || (controlIds && textIds)), kSource, __LINE__);
    for (uint32_t i = 0; i < count; ++i) {
        HWND control = controlIds[i] ? GetDlgItem(window, static_cast<int>(controlIds[i])) : window;
        if (!control) continue;
        wchar_t text[1024];
        OsSetWindowText(control, InStringGetW(textIds[i], 1024, text));
    }
}

uint32_t InFolderTestFolder(uint32_t capacity, wchar_t* path, wchar_t* created) {
    ED_ASSERT(path != nullptr && created != nullptr, kSource, __LINE__);
    created[0] = 0;
    if (capacity != 0 && path[0] == 0) return ERROR_PATH_NOT_FOUND;
    if (capacity == 0 || !PathGetFullPath(created, path, capacity)) {
        created[0] = 0;
        return ERROR_BAD_PATHNAME;
    }
    uint32_t error = PathCreateDirectory(created, kPathDirParents | kPathDirWin32Codes);
    if (error) return error;
    wchar_t scratch[kPathMax];
    PathCombine(scratch, created, L"_temp$.dat", kPathMax);
    // Deleting on close leaves no scratch file behind, which would otherwise keep the new folder
    // from being removed as empty.
    HANDLE h = OsCreateFile(scratch, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(h);
    // path changes only on success; after an error the caller still has the text it passed in.
    StrCopyW(path, created, capacity);
    return 0;
}

bool InFolderTryCandidate(uint32_t capacity, wchar_t* path) {
    ED_ASSERT(path != nullptr, kSource, __LINE__);
    if (!path[0]) return false;
    // The joined name stays in path even when the test fails, so a caller must refill path before
    // trying another candidate.
    PathCombine(path, path, InGetProductName(), capacity);
    return TestAndClean(capacity, path) == 0;
}

void InFolderGetDefault(uint32_t capacity, wchar_t* out) {
    ED_ASSERT(capacity != 0 && out != nullptr && InGetProductName()[0] != 0, kSource, __LINE__);
    wchar_t path[kPathMax];
    if (InGetInstallPath(kPathMax, path) && path[0]) {
        PathGetDir(out, path, capacity);
        return;
    }
    wchar_t exe[kPathMax];
    PathGetExeName(exe, kPathMax);
    const wchar_t* name = PathFindFileName(exe);
    if (StrCompareW(name, L"HvSetup.exe") != 0 && StrCompareW(name, L"HvSetupFull.exe") != 0) {
        PathGetDir(out, exe, capacity);
        return;
    }
    for (int32_t folder : {CSIDL_PROGRAM_FILES, CSIDL_PERSONAL}) {
        if (InGetSpecialFolder(folder, kPathMax, path) && InFolderTryCandidate(kPathMax, path)) {
            StrCopyW(out, path, capacity);
            return;
        }
    }
    OsRegKey key = InRegOpen(InGetSystem().machineRoot, L"Software\\Microsoft\\Windows\\CurrentVersion", KEY_READ);
    // Drops the last failed candidate. Without this, a missing key or value could get the product
    // name joined to it a second time.
    path[0] = 0;
    if (key) {
        OsRegGetString(key, L"ProgramFilesDir", kPathMax, path);
        OsRegCloseKey(key);
    }
    if (InFolderTryCandidate(kPathMax, path)) {
        StrCopyW(out, path, capacity);
        return;
    }
    // The last resort is returned without a test; InFolderValidate can still reject it.
    PathCombine(out, L"C:\\", InGetProductName(), capacity);
}

bool InFolderValidate(HWND owner, uint32_t capacity, const wchar_t* path) {
    ED_ASSERT(path != nullptr, kSource, __LINE__);
    wchar_t folder[kPathMax];
    StrCopyW(folder, path, kPathMax);
    // TestAndClean's buffers hold kPathMax characters, so a larger capacity is cut to that.
    uint32_t error = TestAndClean(capacity < kPathMax ? capacity : kPathMax, folder);
    wchar_t text[1024];
    if (error) {
        wchar_t system[256];
        OsFormatSystemMessage(error, 256, system);
        StrPrintfW(text, 1024, L"%S %s (%u)", InStringGetA(error == ERROR_PATH_NOT_FOUND ? 4 : 5), system, error);
        ShowMessage(owner, text);
        return false;
    }
    // The division rounds down: 3,599,999,999 bytes count as 3599 and fail a requirement of 3600.
    uint64_t freeMb = InGetSystem().diskFreeBytes(folder) / 1000000u;
    uint32_t required = OsIsAnsiSystem ? kInFolderRequiredMb9x : kInFolderRequiredMb;
    if (freeMb < required) {
        char narrow[1024];
        // Text 13 is itself the format and must take two unsigned numbers, required first, then
        // free. The cast loses nothing, because freeMb is below required here.
        StrPrintfA(narrow, sizeof narrow, InStringGetA(13), required, static_cast<uint32_t>(freeMb));
        OsStrFromAnsi(text, narrow, 1024);
        ShowMessage(owner, text);
        return false;
    }
    return true;
}
