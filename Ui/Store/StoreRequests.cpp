// StoreRequests: see StoreRequests.h.
#include "Ui/Store/StoreRequests.h"

#include "Net/Gc/GcOps.h"
#include "Ui/Store/StoreTest.h"

namespace {

// Sends each billing request of the store either to a function that a test has installed or to the
// connection client. Two tables of function pointers, one for the pages' requests and one for the
// session's, decide it. Each request tests just its own field, so a test can take some requests
// and let the others go out. Both tables start with null fields, so everything goes to the client
// until a setter is called.
StoreRequestSink g_sink{};
StoreSessionSink g_session{};

} // namespace

// The table is copied, so the caller's struct may go after the call; null puts every field back to
// the connection client.
void StoreTestSetRequestSink(const StoreRequestSink* sink) { g_sink = sink ? *sink : StoreRequestSink{}; }

void StoreTestSetSessionSink(const StoreSessionSink* sink) { g_session = sink ? *sink : StoreSessionSink{}; }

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

void StoreRequestOpen(uint32_t value) {
    if (g_session.open) g_session.open(value);
    else GcStoreOpen(value);
}

// The two receivers take opposite senses: the sink gets linked as it is, the client gets 0 for a
// linked account and 1 otherwise.
void StoreRequestPrices(int linked) {
    if (g_session.prices) g_session.prices(linked);
    else GcStoreGetCatalog(linked ? 0 : 1);
}

void StoreRequestClose() {
    if (g_session.close) g_session.close();
    else GcStoreClose();
}

void StoreRequestPhoneQuote(uint32_t productCode, uint32_t flag) {
    if (g_session.phoneQuote) g_session.phoneQuote(productCode, flag);
    else GcStorePhoneConfirm(productCode, flag);
}

void StoreRequestPhonePay(uint32_t productCode, uint32_t flag, const wchar_t* number) {
    if (g_session.phonePay) {
        g_session.phonePay(productCode, flag, number);
        return;
    }
    // The client takes the two values and a fixed 1 as one block of three words.
    const uint32_t words[3] = {productCode, flag, 1};
    GcStorePhoneStart(words, number);
}
