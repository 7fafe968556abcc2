// Url: handing web addresses to the shell. Only http and https addresses are opened, so a
// link can never start a program or open a local file.
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Url.h"
#include "Ed/EdError.h"
#include "Os/OsShell.h"

bool UrlIsWebAddressA(const char* address) {
    if (address == nullptr) return false;
    return StrCompareIA(address, "http://", 7) == 0 || StrCompareIA(address, "https://", 8) == 0;
}

bool UrlIsWebAddressW(const wchar_t* address) {
    if (address == nullptr) return false;
    return StrCompareIW(address, L"http://", 7) == 0 || StrCompareIW(address, L"https://", 8) == 0;
}

uintptr_t UrlOpenPage(uint32_t pageId) {
    char address[256];
    UrlBuild(pageId, sizeof address, address);
    return UrlOpenA(address);
}

uintptr_t UrlOpenA(const char* address) {
    ED_ASSERT(address != nullptr && address[0] != 0, "Url", __LINE__);
    if (!UrlIsWebAddressA(address)) {
        LogPrintfA(LogProblem, "Refused to open a link that is not a web address: %.64s", address);
        return UrlOpenRefused;
    }
    return OsShellOpenA(address);
}

uintptr_t UrlOpenW(const wchar_t* address) {
    ED_ASSERT(address != nullptr && address[0] != 0, "Url", __LINE__);
    if (!UrlIsWebAddressW(address)) {
        LogPrintfW(LogProblem, L"Refused to open a link that is not a web address: %.64s", address);
        return UrlOpenRefused;
    }
    return OsShellOpenW(address);
}
