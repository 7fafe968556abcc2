// ActAccountCalls: see ActAccountCalls.h.
#include "Ui/Account/ActAccountCalls.h"

#include "Net/Gc/Gc.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcOps.h"
#include "Ui/UiTest.h"

namespace {
ActAccountCalls s_calls{};
} // namespace

void UiTestSetAccountCalls(const ActAccountCalls* calls) { s_calls = calls ? *calls : ActAccountCalls{}; }

void ActCallChangeEmail(const wchar_t* email, const wchar_t* password) {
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
