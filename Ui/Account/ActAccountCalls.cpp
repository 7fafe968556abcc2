// ActAccountCalls: see ActAccountCalls.h.
#include "Ui/Account/ActAccountCalls.h"

#include "Net/Gc/Gc.h"
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcOps.h"
#include "Os/OsKey.h"
#include "Ui/UiTest.h"

namespace {
// Routes each account call either to a replacement function or to the real client or system
// function. The wrappers share this one table, which starts zeroed, so each call takes the real
// path until UiTestSetAccountCalls fills an entry. A wrapper tests just its own entry, so a table
// may replace some calls and leave the others real.
ActAccountCalls s_calls{};
} // namespace

// The table is copied, so the caller's struct may go away afterwards; the functions it points to
// must stay callable. The whole table is replaced: an entry set earlier and null in the new table
// goes back to the real call, and a null argument resets them all.
void UiTestSetAccountCalls(const ActAccountCalls* calls) { s_calls = calls ? *calls : ActAccountCalls{}; }

void ActCallChangeEmail(const wchar_t* email, const wchar_t* password) {
    // The return also ends the void wrappers, so a replaced call never reaches the connection as
    // well.
    if (s_calls.changeEmail) return s_calls.changeEmail(email, password);
    GcChangeEmail(email, password);
}

void ActCallRequestValidation() {
    if (s_calls.requestValidation) return s_calls.requestValidation();
    GcRequestValidation();
}

void ActCallCancelRequests(uint32_t number) {
    if (s_calls.cancelRequests) return s_calls.cancelRequests(number);
    GcCancelRequests(number);
}

void ActCallGetAccountName(wchar_t* out, uint32_t size) {
    if (s_calls.getAccountName) return s_calls.getAccountName(out, size);
    GcGetAccountName(out, size);
}

void ActCallLogout() {
    if (s_calls.logout) return s_calls.logout();
    GcLogout();
}

int ActCallSendLoginChoice(uint32_t value) {
    if (s_calls.sendLoginChoice) return s_calls.sendLoginChoice(value);
    return GcSendLoginChoice(value);
}

int32_t ActCallLoginTerritory() {
    if (s_calls.loginTerritory) return s_calls.loginTerritory();
    return GcGetLoginTerritory();
}

void ActCallSendAccountCode(const wchar_t* code) {
    if (s_calls.sendAccountCode) return s_calls.sendAccountCode(code);
    GcSendAccountCode(code);
}

void ActCallRequestPortalToken(const wchar_t* gameAccount) {
    if (s_calls.requestPortalToken) return s_calls.requestPortalToken(gameAccount);
    GcRequestPortalToken(gameAccount);
}

int32_t ActCallDefaultTerritory() {
    if (s_calls.defaultTerritory) return s_calls.defaultTerritory();
    return OsGetDefaultTerritory();
}

int ActCallAnnouncementsState() {
    if (s_calls.announcementsState) return s_calls.announcementsState();
    return GcGetChatFilterState();
}

int ActCallServerGreeting(uint32_t* value) {
    if (s_calls.serverGreeting) return s_calls.serverGreeting(value);
    return GcGetServerGreeting(value);
}

void ActCallCreateAccount(const wchar_t* email, const wchar_t* password) {
    if (s_calls.createAccount) return s_calls.createAccount(email, password);
    GcCreateAccount(email, password, L"");
}

// The 7 is not enforced by the compiler, since the parameter is a plain pointer; the caller must
// supply seven texts.
void ActCallSetAccountAddress(const wchar_t* const texts[7]) {
    if (s_calls.setAccountAddress) return s_calls.setAccountAddress(texts);
    GcSetAccountAddress(texts);
}

void ActCallRequestPasswordReset(const wchar_t* account) {
    if (s_calls.requestPasswordReset) return s_calls.requestPasswordReset(account);
    GcSendAccountText(account);
}

uint32_t ActCallAccountType() {
    if (s_calls.accountType) return s_calls.accountType();
    return GcGetAccountType();
}
