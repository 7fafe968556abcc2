// StoreRequests: the billing requests the store's pages and their store frame send, in one
// place so that tests can take them instead of the connection client (StoreTest.h). Each
// forwards to the connection client's store request of the same purpose.
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include <cstdint>

struct GcCardPayment;

void StoreRequestCheckout(uint32_t count, const uint32_t* codes, const uint32_t* quantities);
void StoreRequestPayByCard(const GcCardPayment& payment);
void StoreRequestLinkAccount(const wchar_t* name, const wchar_t* password);
void StoreRequestCreateAccount(const uint32_t words[5], const wchar_t* const texts[16]);
// The store frame's session: opening, prices (the linked account's, else the default ones),
// closing, and the phone payment's quote and payment.
void StoreRequestOpen(uint32_t value);
void StoreRequestPrices(int linked);
void StoreRequestClose();
void StoreRequestPhoneQuote(uint32_t productCode, uint32_t flag);
void StoreRequestPhonePay(uint32_t productCode, uint32_t flag, const wchar_t* number);

// The test's stand-in for the connection client (null fields: the connection client).
struct StoreRequestSink {
    void (*checkout)(uint32_t count, const uint32_t* codes, const uint32_t* quantities);
    void (*payByCard)(const GcCardPayment& payment);
    void (*linkAccount)(const wchar_t* name, const wchar_t* password);
    void (*createAccount)(const uint32_t words[5], const wchar_t* const texts[16]);
};

// The test's stand-in for the session requests (null fields: the connection client).
struct StoreSessionSink {
    void (*open)(uint32_t value);
    void (*prices)(int linked);
    void (*close)();
    void (*phoneQuote)(uint32_t productCode, uint32_t flag);
    void (*phonePay)(uint32_t productCode, uint32_t flag, const wchar_t* number);
};
