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

// Account message 38 {serial, value}: the offer query's answer.
int GcOpsOnOffer(const void* record, void* arg);
