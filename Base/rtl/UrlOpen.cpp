// Url: handing web addresses to the shell. Only what UrlIsWebAddressA/W accept (an http or
// https address with a host) is opened, so a link can never start a program or open a local
// file.
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Url.h"
#include "Ed/EdError.h"
#include "Os/OsShell.h"

namespace {

// Crash reports name a failed check by its source name and this file's line: these checks
// have no fixed number of their own.
const char kSource[] = "Url";

} // namespace

uintptr_t UrlOpenPage(uint32_t pageId) {
    char address[256];
    UrlBuild(pageId, sizeof address, address);
    return UrlOpenA(address);
}

uintptr_t UrlOpenA(const char* address) {
    ED_ASSERT(address != nullptr && address[0] != 0, kSource, __LINE__);
    if (!UrlIsWebAddressA(address)) {
        LogPrintfA(LogProblem, "Refused to open a link that is not a web address: %.64s", address);
        return UrlOpenRefused;
    }
    return OsShellOpenA(address);
}

uintptr_t UrlOpenW(const wchar_t* address) {
    ED_ASSERT(address != nullptr && address[0] != 0, kSource, __LINE__);
    if (!UrlIsWebAddressW(address)) {
        LogPrintfW(LogProblem, L"Refused to open a link that is not a web address: %.64s", address);
        return UrlOpenRefused;
    }
    return OsShellOpenW(address);
}
