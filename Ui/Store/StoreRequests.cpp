// StoreRequests: see StoreRequests.h.
#include "Ui/Store/StoreRequests.h"

#include "Net/Gc/GcOps.h"
#include "Ui/Store/StoreTest.h"

namespace {

StoreRequestSink g_sink{};

} // namespace

void StoreTestSetRequestSink(const StoreRequestSink* sink) { g_sink = sink ? *sink : StoreRequestSink{}; }

void StoreRequestCheckout(uint32_t count, const uint32_t* codes, const uint32_t* quantities) {
    if (g_sink.checkout) g_sink.checkout(count, codes, quantities);
    else GcStoreCheckout(count, codes, quantities);
}

void StoreRequestPayByCard(const GcCardPayment& payment) {
    if (g_sink.payByCard) g_sink.payByCard(payment);
    else GcStorePayByCard(payment);
}

void StoreRequestLinkAccount(const wchar_t* name, const wchar_t* password) {
    if (g_sink.linkAccount) g_sink.linkAccount(name, password);
    else GcStoreSetContact(name, password);
}

void StoreRequestCreateAccount(const uint32_t words[5], const wchar_t* const texts[16]) {
    if (g_sink.createAccount) g_sink.createAccount(words, texts);
    else GcStorePlaceOrder(words, texts);
}
