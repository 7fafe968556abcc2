// ClientInstall: the installer steps of start-up.
#include "App/ClientInstall.h"

#include "Base/rtl/Path.h"
#include "Core/Param.h"
#include "Base/rtl/Log.h"
#include "Const/ConstText.h"
#include "Dn/DnSplash.h"
#include "Ed/EdError.h"
#include "In/InAction.h"
#include "In/InAdmin.h"
#include "In/InInstall.h"
#include "Os/OsPatch.h"
#include "Os/OsPath.h"
#include "App/ClientTest.h"

#include <cwchar>

namespace {

const char kSource[] = "MainInst";

// The embedded texts that serve as installer texts 0 to 14.
constexpr uint32_t kFirstInstallerText = 27;

uint32_t s_installedCopy = 0;
ClientInstallAsk s_ask = nullptr;

wchar_t FoldAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c + (L'a' - L'A')) : c; }

bool EqualIgnoringAsciiCase(const wchar_t* a, const wchar_t* b) {
    for (; *a && FoldAscii(*a) == FoldAscii(*b); ++a, ++b) {
    }
    return FoldAscii(*a) == FoldAscii(*b);
}

// The installed-copy choice window.
uint32_t AskWithWindow(const wchar_t* installPath, bool uninstall) {
    return static_cast<uint32_t>(DnShowInstallChoice(installPath, uninstall ? 1 : 0));
}

bool ArchiveBesideExe() {
    wchar_t folder[kPathMax], name[kPathMax], path[kPathMax];
    PathGetExeDir(folder, kPathMax);
    std::swprintf(name, kPathMax, L"%ls.dat", AppGetShortName());
    PathCombine(path, folder, name, kPathMax);
    return PathFileExists(path);
}

} // namespace

bool ClientInstallPathUsable(const wchar_t* installPath, const wchar_t* exePath) {
    if (!installPath[0]) return false;
    // A drive path: a letter, a colon and a separator (no share, no device, no relative path).
    const wchar_t d = FoldAscii(installPath[0]);
    if (!(d >= L'a' && d <= L'z') || installPath[1] != L':' || installPath[2] != L'\\') return false;
    if (wcsstr(installPath, L"\\..\\") || wcsstr(installPath, L"/")) return false;
    const wchar_t* name = PathFindFileName(installPath);
    wchar_t product[kPathMax];
    std::swprintf(product, kPathMax, L"%ls.exe", AppGetShortName());
    return EqualIgnoringAsciiCase(name, PathFindFileName(exePath)) || EqualIgnoringAsciiCase(name, product);
}

// Chosen once for this product; Game Explorer knows the installation by it.
const uint8_t kClientGameInstanceId[16] = {0xBE, 0x92, 0x8E, 0x2E, 0x16, 0x09, 0xC5, 0x47,
                                           0xBE, 0x57, 0x33, 0x57, 0xAE, 0x42, 0x81, 0xF2};

void ClientInstallSetup() {
    // The texts are compiled in and live for the whole process; the module keeps the pointers.
    static const char* texts[kInTextCount];
    for (uint32_t i = 0; i < kInTextCount; ++i) texts[i] = ConstTxtEmbGet(kFirstInstallerText + i);
    InInstallInit(texts, kClientGameInstanceId);
}

ClientInstallCase ClientInstallClassify(const wchar_t* installPath, const wchar_t* exePath, bool uninstall,
                                        bool archiveBeside) {
    if (!installPath[0]) return ClientInstallCase::Run;
    if (!EqualIgnoringAsciiCase(PathFindExtension(exePath), L".exe")) return ClientInstallCase::Run;
    if (!uninstall && (EqualIgnoringAsciiCase(exePath, installPath) || archiveBeside))
        return ClientInstallCase::InstalledCopy;
    return ClientInstallCase::Ask;
}

void ClientInstallSetAsk(ClientInstallAsk ask) { s_ask = ask; }

int ClientInstallCheck() {
    if (!InVerifyParentalAccess()) return 0;
    wchar_t installPath[kPathMax];
    InGetInstallPath(kPathMax, installPath);

    wchar_t exePath[kPathMax];
    PathGetExeName(exePath, kPathMax);
    // The registry's value is outside data: only a local, absolute path of our executable counts.
    if (installPath[0] && !ClientInstallPathUsable(installPath, exePath)) {
        LogPrintfW(LogProblem, L"MainInst: the recorded install path \"%.200ls\" is not used\n", installPath);
        installPath[0] = 0;
    }
    bool uninstall = ParamGetSwitch(kParamUninstall) != 0;
    switch (ClientInstallClassify(installPath, exePath, uninstall, installPath[0] && ArchiveBesideExe())) {
    case ClientInstallCase::Run:
        return 1;
    case ClientInstallCase::InstalledCopy:
        s_installedCopy = 1;
        return 1;
    case ClientInstallCase::Ask:
        break;
    }

    // Every answer but running the installed copy may write into the install folder.
    if (!InEnsureAdministrator()) return 0;
    uint32_t choice = (s_ask ? s_ask : &AskWithWindow)(installPath, uninstall);
    switch (static_cast<ClientInstallChoice>(choice)) {
    case ClientInstallChoice::RunInstalled:
        if (!PathFileExists(installPath)) return 1;
        OsPatchLaunch(installPath, false);
        return 0;
    case ClientInstallChoice::Reinstall:
        s_installedCopy = 0;
        return 1;
    case ClientInstallChoice::Uninstall:
        InUninstall();
        return 0;
    case ClientInstallChoice::Closed:
        return 0;
    }
    EdErrorAssertFailed("", kSource, __LINE__);
}

uint32_t ClientInstallIsInstalledCopy() { return s_installedCopy; }
