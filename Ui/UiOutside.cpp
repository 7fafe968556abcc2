// UiOutside: see UiOutside.h and UiTest.h.
#include "Ui/UiOutside.h"

#include "Base/rtl/Url.h"
#include "Ui/UiTest.h"

#include "Dn/DnAlert.h"
#include "Evt/EvtApi.h"
#include "Ui/UiLanguage.h"
#include "In/InInstall.h"
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcOps.h"

namespace {

// Sends each outside call of the interface core either to a hook set by a test or to the real
// function, deciding afresh on each call. The choice is made per function: a null hook falls
// through to the platform or the connection client, so a test can replace just the calls it cares
// about. The wrappers share this one table, which starts empty and is replaced by UiTestSetHooks.
UiTestHooks s_hooks{};

} // namespace

// The table is copied whole, so the caller's struct need not outlive the call, and a hook that was
// set before but is null in the new table is gone. Passing null brings back the real functions for
// all calls.
void UiTestSetHooks(const UiTestHooks* hooks) { s_hooks = hooks ? *hooks : UiTestHooks{}; }

void UiOutsideAlertShow(const char* text, int pageId) {
    if (s_hooks.alertShow)
        s_hooks.alertShow(text, pageId);
    else
        AlertShowMessage(text, pageId);
}

int UiOutsideAlertAsk(const char* text, const char* question, int pageId) {
    return s_hooks.alertAsk ? s_hooks.alertAsk(text, question, pageId) : AlertAskYesNo(text, question, pageId);
}

int32_t UiOutsideInstallTerritory() { return s_hooks.installTerritory ? s_hooks.installTerritory() : InGetTerritory(); }

int32_t UiOutsideLoginTerritory() { return s_hooks.loginTerritory ? s_hooks.loginTerritory() : GcGetLoginTerritory(); }

int32_t UiOutsideTerritory() { return s_hooks.territory ? s_hooks.territory() : GcGetTerritory(); }

bool UiOutsideAccountConnectionUp() {
    return s_hooks.accountConnectionUp ? s_hooks.accountConnectionUp() : GcAuthLoggedIn();
}

void UiOutsideLogin() {
    if (s_hooks.login)
        s_hooks.login();
    else
        GcLogin(nullptr, nullptr, nullptr, nullptr);
}

void UiOutsideRequestDistrictCounts(uint32_t kind, uint32_t map, uint32_t territory) {
    if (s_hooks.requestDistrictCounts)
        s_hooks.requestDistrictCounts(kind, map, territory);
    else
        GcRequestDistrictCounts(kind, map, territory);
}

void UiOutsideStop() {
    if (s_hooks.stop)
        s_hooks.stop();
    else
        EvtQuit();
}

void UiOutsideEndContext() {
    if (s_hooks.endContext)
        s_hooks.endContext();
    else
        EvtShutdown();
}

void UiOutsideSetupTexts() {
    if (s_hooks.setupTexts)
        s_hooks.setupTexts();
    else
        UiLanguageSetupTexts();
}

void UiOutsideUrlOpen(const char* url) {
    if (s_hooks.urlOpen) s_hooks.urlOpen(url);
    else UrlOpenA(url);
}

void UiOutsideUserDataDir(wchar_t* out, uint32_t size) {
    if (s_hooks.userDataDir) s_hooks.userDataDir(out, size);
    else InGetUserDataDir(out, size);
}

void UiOutsideStoreTerritory(int32_t territory) {
    if (s_hooks.storeTerritory) s_hooks.storeTerritory(territory);
    else InSetTerritory(territory);
}
