// DnStartup: the start-up update. Before anything else of the game starts, the running build
// is compared with the one the file servers announce; a different build is fetched, checked
// and started in place of this one (through the ".tmp" copy of the self-patching steps), and
// on a first run installed; then the discs are copied on a first install or when asked, and
// the start-up manifest is fetched, all under the splash window.
//
//   step 0 ask for the build ─┬─ other build or install mode ─> 1 fetch it ─> 2 install it ─> end
//                             └─ this build ─> 3 discs ─> 4 start-up manifest ─> 5 done
//   any file-client failure ─> 6 (only the splash runs until the player dismisses it)
//
// The downloaded executable runs only once its signature names the publisher (the
// self-patching and install steps check it); a refused image is reported on the splash and
// this version carries on. The probe and temporary files keep the security they inherit.
#include "Dn/DnLocal.h"
#include "Dn/DnSplash.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Const/ConstFilter.h"
#include "Ed/EdError.h"
#include "Exe/ExeApi.h"
#include "FileSys/ExeFile.h"
#include "In/InAction.h"
#include "In/InAdmin.h"
#include "In/InFolder.h"
#include "In/InInstall.h"
#include "Net/Fc/Fc.h"
#include "Os/OsInstance.h"
#include "Os/OsPatch.h"
#include "Os/OsPath.h"
#include "Os/OsStr.h"
#include "Dn/DnTest.h"

#include <cstring>

namespace {

const char kSrc[] = "DnSplash.cpp";
const char kApiSrc[] = "DnApi.cpp";

constexpr uint32_t kTurnMs = 10;
constexpr uint32_t kNoStatus = 0xFFFFFFFFu;
constexpr uint32_t kManifestFlags = 2;                          // queue 2, served first
constexpr uint32_t kImageFlags = kManifestFlags | kFcRequestAllFiles; // every file of the table

bool s_installMode = false;
wchar_t s_installDir[kPathMax];
DnUpdateWindow* s_splash = nullptr;
uint32_t s_exeFileId = 0; // a test's build id; 0: the compiled-in one

// ---- Defaults of the hooks -------------------------------------------------------------------

uint32_t SingleInstance(uint32_t* timedOut) {
    char title[128];
    OsStrToAnsi(title, AppGetProductName(), sizeof title);
    return OsCheckSingleInstance(title, timedOut);
}

void DiscPath(wchar_t* out, uint32_t size) {
    InGetCdPath(out, size);
}

DnNewExeResult RunNewExe(const void* data, uint32_t size, const wchar_t* target, int installMode) {
    if (installMode) return InInstall(data, size, target, false) ? DnNewExeResult::Started : DnNewExeResult::Failed;
    return OsPatchRun(data, size, target, false) == OsPatchRunResult::Started ? DnNewExeResult::Started
                                                                               : DnNewExeResult::Refused;
}

DnHooks s_hooks = DnDefaultHooks();

void DestroySplash() {
    delete s_splash;
    s_splash = nullptr;
}

// The executable's folder must take the new executable: a ".tmp" (or ".000") file beside the
// running one is opened for writing. false when the process lacks the rights (the rights check
// has then arranged an elevated restart or told the player).
bool ProbeExeFolder() {
    wchar_t exe[kPathMax];
    PathGetExeName(exe, kPathMax);
    for (const wchar_t* ext : {L".tmp", L".000"}) {
        wchar_t name[kPathMax];
        PathSetExtension(name, exe, ext, kPathMax);
        int error = 0;
        HFile probe = FileOpen(name, kFileAccessWrite, &error);
        if (probe != HFile::None) {
            HandleClose(probe);
            return true;
        }
        if (error == kFileErrorNone) return true;
        LogPrintfW(LogProblem, L"DnStartup: cannot write '%s' (error %d)", name, error);
        if (error == kFileErrorAccess && !s_hooks.ensureInstallRights()) return false;
    }
    return true;
}

// The status of a request after a pump; a request that still looked running when the file
// client reports nothing left is read once more.
uint32_t RequestStatus(uint32_t request, FcProgress* progress) {
    FcPump();
    uint32_t status = FcGetRequestStatus(request);
    const uint32_t overall = FcGetProgress(progress);
    if (status < kFcStateDone && overall >= kFcStateDone) status = FcGetRequestStatus(request);
    return status;
}

} // namespace

const DnHooks& DnDefaultHooks() {
    static const DnHooks hooks = {
        &ExeSleep,         &InEnsureAdministrator, &InFolderGetDefault, &SingleInstance,
        &OsPatchApply,     &DnShowError,           &DnCreateRepairView, &DnCreateDiscView,
        &DnCreateSplashView, &DiscPath,            &InSetChapterInstalled, &RunNewExe,
    };
    return hooks;
}

const DnHooks& DnGetHooks() {
    return s_hooks;
}

void DnTestSetHooks(const DnHooks* hooks) {
    s_hooks = hooks ? *hooks : DnDefaultHooks();
}

uint32_t DnExeFileId() {
    return s_exeFileId ? s_exeFileId : ConstExeFileId();
}

void DnTestSetExeFileId(uint32_t id) {
    s_exeFileId = id;
}

wchar_t* DnGetInstallDir() {
    return s_installDir;
}

int DnRunStartupUpdate(int installMode, int imageMode, int updateOrRepair, const wchar_t* patchArgs, int fqdn) {
    PropContext* current = PropGetCurrent();
    ED_ASSERT(current != nullptr && current != PropNoContext(), kApiSrc, 600);
    ED_ASSERT(PropIsInteractive() != 0, kApiSrc, 601);
    if (!DnIsEnabled()) return 1;
    DnBloatRegister();
    FcInitialize(DnArchiveGetImpl(), fqdn != 0);
    DnSetMode(kDnModeStartup);
    return DnSplashRunUpdate(installMode, imageMode, updateOrRepair, patchArgs) ? 1 : 0;
}

int DnSplashRunUpdate(int installMode, int imageMode, int updateOrRepair, const wchar_t* patchArgs) {
    s_installMode = installMode != 0;
    if (s_installMode && !s_hooks.ensureInstallRights()) return 0;
    s_hooks.getDefaultFolder(kPathMax, s_installDir);

    uint32_t step = 0, status = kNoStatus, request = 0, exeId = 0;
    FcProgress progress{};
    for (;;) {
        if (step == 0) {
            // Which build do the servers announce?
            FcPump();
            status = FcGetExeFileId(&exeId);
            FcGetProgress(&progress);
            if (status > kFcStateDone) {
                step = 6;
            } else if (status == kFcStateDone) {
                const bool otherBuild = exeId != DnExeFileId();
                if (otherBuild && !ProbeExeFolder()) return 0;
                step = (s_installMode || otherBuild) ? 1 : 3;
            }
        }
        if (step == 1) {
            if (!request) request = FcRequestExeFile();
            status = RequestStatus(request, &progress);
            if (status >= kFcStateDone) {
                request = 0;
                step = status > kFcStateDone ? 6 : 2;
            }
        }
        if (step == 3) {
            if (updateOrRepair || s_installMode) {
                DestroySplash();
                if (!DnInstallFromDisc()) return 0;
            }
            step = 4;
        }
        if (step == 4) {
            if (!request) {
                uint32_t count = 0;
                const uint32_t* ids = ConstManifestGet(kConstManifestStartup, &count);
                const uint32_t flags = imageMode ? kImageFlags : kManifestFlags;
                request = FcRequestFiles(ids, count, flags);
                DnNotifySubmit(ids, count, flags, request);
            }
            status = RequestStatus(request, &progress);
            if (status >= kFcStateDone) {
                request = 0;
                step = status > kFcStateDone ? 6 : 5;
            }
        }

        if (!s_splash) s_splash = s_hooks.createUpdateWindow(s_installMode, s_installDir, kPathMax);
        ED_ASSERT(s_splash != nullptr, kSrc, 1462);
        ED_ASSERT(status != kNoStatus, kSrc, 1465);
        if (!s_splash->Update(status, &progress)) {
            DestroySplash();
            return 0;
        }

        if (step == 2 && s_splash->IsReady()) {
            if (DnInstallNewExe(exeId, patchArgs)) return 0; // the new executable runs
            if (s_installMode) {
                s_splash->ShowInstallFailed();
                step = 6;
            } else {
                // Not started: this version carries on with the rest of the update.
                s_splash->ShowExeRefused();
                step = 3;
            }
        }
        if (step == 5) {
            s_splash->Redraw();
            return imageMode ? 0 : 1;
        }
        s_hooks.sleep(kTurnMs);
    }
}

int DnInstallNewExe(uint32_t exeFileId, const wchar_t* patchArgs) {
    // The new executable gets this process's own arguments.
    ED_ASSERT(patchArgs == nullptr, kSrc, __LINE__);
    // Read from the archive the file client stores into (the default archive).
    CArchiveFile* archive = DnArchiveGetImpl();
    Array<uint8_t> image;
    int held = 0;
    if (!ExeArchiveStreamOpen(archive, exeFileId, 0, kFileAccessRead, &held)) {
        LogPrintfA(LogProblem, "DnStartup: the new executable %#x is not in the archive", exeFileId);
        ExeArchiveStreamRelease(archive, exeFileId, 0, &held);
        return 0;
    }
    uint32_t size = 0;
    if (void* data = ExeArchiveStreamRead(archive, exeFileId, 0, &size)) {
        image.Extend(size, false);
        if (size) memcpy(image.Data(), data, size);
        ExeFileReleaseData(data);
    }
    ExeArchiveStreamRelease(archive, exeFileId, 0, &held);
    // An empty image would make the self-patching step restart the running file, and this
    // very program under another id would restart itself for ever: neither is a new build.
    if (image.Count() == 0 || OsPatchIsOwnImage(image.Data(), image.Count())) {
        LogPrintfA(LogProblem, "DnStartup: the executable %#x (%u bytes) is no new build; not started", exeFileId,
                   image.Count());
        return 0;
    }
    wchar_t name[64], target[kPathMax];
    StrPrintfW(name, 64, L"%s.exe", AppGetShortName());
    PathCombine(target, s_installDir, name, kPathMax);
    const DnNewExeResult result = s_hooks.runNewExe(image.Data(), image.Count(), target, s_installMode ? 1 : 0);
    if (result == DnNewExeResult::Refused)
        LogPrintfA(LogProblem, "DnStartup: the executable %#x was refused; this version carries on", exeFileId);
    return result == DnNewExeResult::Started ? 1 : 0;
}

void DnCloseSplash() {
    DestroySplash();
}
