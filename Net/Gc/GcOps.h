// GcOps: operations on the account server besides the login and the road into a map. Each
// queues one request that sends one account message, takes the server's answers by serial
// and completes with a result record (beginning with the i32 result) posted as an event.
// Main thread only; no lock.
#pragma once

#include <cstdint>

// Events of the operations.
enum : uint32_t {
    kGcEventValidation = 17,
    kGcEventAccountText = 18,
    kGcEventPasswordChanged = 19,
    kGcEventPrefsStored = 21,
    kGcEventCharacterDeleted = 33,
    kGcEventStoreOpened = 55,
    kGcEventStoreClosed = 62,
    kGcEventAccountCode = 191,
    kGcEventAccountOffer = 193,
    kGcEventCardPayment = 59,
};

// Preferences blob: at most this many bytes, uploaded in chunks of at most kGcPrefsChunk.
constexpr uint32_t kGcPrefsMax = 2048;
constexpr uint32_t kGcPrefsChunk = 512;

// 0 (nothing sent) before the login delivered a blob; 1 otherwise (nothing sent when the
// bytes equal the stored blob).
int GcPutAccountPrefs(uint32_t size, const void* bytes);
// Copies the stored blob (at most kGcPrefsMax bytes); false before the login delivered one.
bool GcGetAccountPrefs(void* out, uint32_t* size);

void GcRequestValidation();
void GcSendAccountText(const wchar_t* text);
void GcSendAccountCode(const wchar_t* code);
void GcQueryAccountOffer();
void GcChangePassword(const wchar_t* oldPassword, const wchar_t* newPassword);
void GcDeleteCharacter(const wchar_t* name);
void GcStoreOpen(uint32_t value);
void GcStoreClose();
// Immediate messages: 0 when sent, else the account channel's status.
int GcSetFriendStatus(uint32_t status);
int GcSendStoredText(const wchar_t* text);
int GcSendLoginChoice(uint32_t value);

// The card payment. `texts` are the eleven further texts in this order: 64, 64, 28, 4, 4, 12,
// 32, 28, 64, 64, 10 characters. Only the card text's last four characters travel in the
// clear beside the enciphered block.
struct GcCardPayment {
    uint32_t count; // at most 128
    const uint32_t* listA;
    const uint32_t* listB;
    uint32_t words[5];
    const wchar_t* card;   // 32
    const wchar_t* second; // 6
    const wchar_t* expiry; // 8
    const wchar_t* texts[11];
};
void GcStorePayByCard(const GcCardPayment& payment);
// The expiry text as sent: a leading "0" when its second character is "/".
void GcCardExpiryText(const wchar_t* expiry, wchar_t out[8]);
// The card text sent beside the enciphered block: at most its last four characters.
void GcCardVisibleText(const wchar_t* card, wchar_t out[5]);

// Account messages 28 {serial, value} and 30 {serial, eight u32} for the store requests.
int GcOpsOnStoreValue(const void* record, void* arg);
int GcOpsOnStoreValues(const void* record, void* arg);
// Account message 38 {serial, value}: the offer query's answer.
int GcOpsOnOffer(const void* record, void* arg);
