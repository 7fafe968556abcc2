// InSetup: installing an image and removing the recorded installation.
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "In/InAction.h"
#include "In/InAdmin.h"
#include "In/InInstall.h"
#include "In/InSystem.h"
#include "Os/OsAnsi.h"
#include "Os/OsLog.h"
#include "Os/OsPatch.h"
#include "Os/OsPath.h"
#include "Os/OsTrust.h"
#include "Os/OsWindow.h"
#include "Os/OsWin.h"

namespace {

constexpr char kSource[] = "InInstall";

// An image other than this program's own must carry the publisher's signature before it is
// installed anywhere: it is checked from a scratch copy in the temporary folder.
bool ImageTrusted(const void* data, uint32_t size) {
    if (OsPatchIsOwnImage(data, size)) return true;
    wchar_t temp[kPathMax], scratch[kPathMax];
    PathGetTempDir(temp, kPathMax);
    PathCombine(scratch, temp, L"_inshv$.tmp", kPathMax);
    bool trusted = OsPatch(scratch, data, size, 0) && OsTrustVerifyPublisher(scratch) == OsTrustResult::Ok;
    OsDeleteFile(scratch);
    if (!trusted) OsLogW(2, L"Install refused: the image does not carry the publisher's signature");
    return trusted;
}

// The recorded install path for removal: an elevated process reads only the machine keys
// (values under the user root can be written without rights), then the path is checked.
bool RecordedInstall(wchar_t* path, uint32_t* scope) {
    bool elevated = InIsVistaOrLater() && InIsAdministrator();
    path[0] = 0;
    *scope = 0;
    if (elevated) {
        OsRegKey key = InRegOpen(InGetSystem().machineRoot, InGetProductKey(), KEY_READ);
        if (key) {
            OsRegGetString(key, L"Path", kPathMax, path);
            OsRegCloseKey(key);
        }
        if (path[0] && PathGetFullPath(path, path, kPathMax)) *scope = kInScopeMachine;
    } else {
        InGetInstallPathEx(kPathMax, path, scope);
    }
    if (!path[0]) return false;
    if (!InIsValidInstallPath(path)) {
        OsLogW(2, L"Uninstall refused: the recorded install path '%ls' is not this program's", path);
        return false;
    }
    return true;
}

} // namespace

bool InIsValidInstallPath(const wchar_t* path) {
    if (!path) return false;
    // Absolute with a drive letter: "X:\...".
    wchar_t c = path[0];
    bool letter = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
    if (!letter || path[1] != L':' || (path[2] != L'\\' && path[2] != L'/')) return false;
    // No relative components left in it.
    if (StrFindW(path, L"\\..") || StrFindW(path, L"/..") || StrFindW(path, L"\\.\\")) return false;
    wchar_t root[4] = {c, L':', L'\\', 0};
    UINT type = GetDriveTypeW(root);
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE && type != DRIVE_RAMDISK) return false;
    const wchar_t* name = PathFindFileName(path);
    wchar_t exe[kPathMax], shortName[64];
    PathGetExeName(exe, kPathMax);
    StrPrintfW(shortName, 64, L"%s.exe", AppGetShortName());
    return StrCompareIW(name, shortName) == 0 || (exe[0] && StrCompareIW(name, PathFindFileName(exe)) == 0);
}

int InInstall(const void* data, uint32_t size, const wchar_t* exePath, bool addImageOption) {
    ED_ASSERT(data != nullptr && size != 0 && exePath != nullptr, kSource, __LINE__);
    if (!ImageTrusted(data, size)) return 0;
    wchar_t writeTarget[kPathMax], running[kPathMax];
    PathGetExeName(running, kPathMax);
    if (StrCompareIW(running, exePath) == 0)
        PathSetExtension(writeTarget, exePath, L".tmp", kPathMax);
    else
        StrCopyW(writeTarget, exePath, kPathMax);
    InActionList list;
    InBuildActions(list, exePath, writeTarget, data, size);
    if (!InActionListRun(list)) return 0;
    return OsPatchRun(data, size, writeTarget, addImageOption) == OsPatchRunResult::Started ? 1 : 0;
}

int InUninstall() {
    wchar_t path[kPathMax];
    uint32_t scope = 0;
    if (!RecordedInstall(path, &scope)) return 0;
    InActionList list;
    InBuildActions(list, path, path, nullptr, 0);
    InActionListUndo(list, static_cast<int32_t>(list.Count()) - 1, scope);
    InDeleteProductKey(AppGetProductName());
    wchar_t text[1024], caption[256];
    InGetSystem().messageBox(OsCurrentDialogHandle(), InStringGetW(14, 1024, text), InStringGetW(0, 256, caption),
                             MB_OK | MB_ICONINFORMATION);
    return 1;
}
