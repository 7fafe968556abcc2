// GcOps: operations on the account server besides the login and the road into a map. Each
// queues one request that sends one account message, takes the server's answers by serial
// and completes with a result record (beginning with the i32 result) posted as an event.
// Main thread only; no lock.
#pragma once

#include <cstdint>

// Events of the operations.
enum : uint32_t {
    kGcEventAccountCreated = 13,      // 184 bytes: see GcCreateAccount
    kGcEventEmailChanged = 16,        // 260 bytes
    kGcEventValidation = 17,
    kGcEventAccountText = 18,
    kGcEventPasswordChanged = 19,
    kGcEventPrefsStored = 21,
    kGcEventAddressStored = 23,
    kGcEventAddress = 24,             // 380 bytes: result, the seven address texts
    kGcEventDistrictCounts = 27,      // 64 bytes: result, a, b, c, total, counts[11]
    kGcEventCharacterDeleted = 33,
    kGcEventCharacterSelected = 35,   // 88 bytes: result, name, key, address, territory
    kGcEventCharacterCreated = 36,    // 112 bytes: result, size, name, appearance
    kGcEventCharacterRenamed = 37,    // 84 bytes: result, new name, old name
    kGcEventFriend = 38,              // 88 bytes: result, value, name, second name
    kGcEventFriendState = 40,         // 48 bytes: name, value, u8, u8, u16
    kGcEventFriendState2 = 41,
    kGcEventNames = 44,               // 84 bytes: text, text, value
    kGcEventTextLine = 45,            // value, name, text with its terminator
    kGcEventStore = 55,               // result (and a value for the order and the contact)
    kGcEventStoreOpened = kGcEventStore,
    kGcEventCatalog = 56,             // GcStoreCatalog
    kGcEventCardPayment = 59,         // 36 bytes: result, eight words
    kGcEventCheckout = 60,            // 168 bytes
    kGcEventStoreClosed = 62,
    kGcEventPhoneConfirmed = 190,     // 92 bytes
    kGcEventAccountCode = 191,
    kGcEventAccountOffer = 193,
    kGcEventPhoneStarted = 201,       // 36 bytes, as the card payment's
    kGcEventCharacterRenamedPaid = 203,
};

// Payload of event 56: the store catalogue.
struct GcStoreCatalog {
    int32_t result;
    uint32_t second; // the second value of the closing answer
    uint32_t first;  // its first value
    uint32_t count;
    uint32_t values[128];
    uint32_t planes[3][4][128]; // three 16-byte blocks per entry: word i of entry j at [i][j]
    wchar_t text[16];           // the text of the last entry
    uint8_t rest[4064];
};
static_assert(sizeof(GcStoreCatalog) == 10768, "store catalogue is 10,768 bytes");

// Preferences blob: at most this many bytes, uploaded in chunks of at most kGcPrefsChunk.
constexpr uint32_t kGcPrefsMax = 2048;
constexpr uint32_t kGcPrefsChunk = 512;

// ---- Account ----
// Cancels every request, connects on address set 0 and asks for a new account; the name and
// the creation text go lower-cased, the password only as the credential digest.
void GcCreateAccount(const wchar_t* account, const wchar_t* password, const wchar_t* creation);
// An empty e-mail text goes when the new e-mail is the current account name.
void GcChangeEmail(const wchar_t* email, const wchar_t* password);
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
// Seven texts of 28, 28, 32, 32, 12, 28 and 28 characters.
void GcSetAccountAddress(const wchar_t* const texts[7]);
void GcGetAccountAddress();

// ---- Characters ----
void GcSelectCharacter(const wchar_t* name);
void GcDeleteCharacter(const wchar_t* name);
// At most 64 appearance bytes.
void GcCreateCharacter(const wchar_t* name, const uint8_t key[16], uint32_t size, const void* appearance);
void GcRenameCharacter(const wchar_t* oldName, const wchar_t* newName);
void GcRenameCharacterPaid(const wchar_t* oldName, const wchar_t* newName);
// Populations of the districts; sends {a, c, b}.
void GcRequestDistrictCounts(uint32_t a, uint32_t b, uint32_t c);

// ---- Friends and chat ----
void GcAddFriend(const wchar_t* name, uint32_t value);
void GcAddFriend(const wchar_t* name, const wchar_t* secondName, uint32_t value);
// Immediate messages: 0 when sent, else the account channel's status.
int GcSetFriendStatus(uint32_t status);
int GcSendStoredText(const wchar_t* text);
int GcSendLoginChoice(uint32_t value);

// ---- In-game store ----
void GcStoreOpen(uint32_t value);
void GcStoreClose();
// Variant 0 or 1.
void GcStoreGetCatalog(uint32_t variant);
// Five words and sixteen texts of 64, 16, 256, 32, 28, 28, 32, 32, 28, 4, 32, 4, 28, 12, 20
// and 64 characters.
void GcStorePlaceOrder(const uint32_t words[5], const wchar_t* const texts[16]);
void GcStoreSetContact(const wchar_t* first, const wchar_t* second);
void GcStorePhoneStart(const uint32_t words[3], const wchar_t* text);
void GcStorePhoneConfirm(uint32_t first, uint32_t second);
// At most 128 words in each list.
void GcStoreCheckout(uint32_t count, const uint32_t* listA, const uint32_t* listB);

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

// Handlers of the account server's answers (see the command channel's table).
int GcOpsOnStoreValue(const void* record, void* arg);
int GcOpsOnStoreValues(const void* record, void* arg);
int GcOpsOnOffer(const void* record, void* arg);
int GcOpsOnString(const void* record, void* arg);
int GcOpsOnAddressTexts(const void* record, void* arg);
int GcOpsOnDistrictCounts(const void* record, void* arg);
int GcOpsOnFriendNotice(const void* record, void* arg);
int GcOpsOnNames(const void* record, void* arg);
int GcOpsOnTextLine(const void* record, void* arg);
int GcOpsOnPairTexts(const void* record, void* arg);
int GcOpsOnFriendState(const void* record, void* arg);
int GcOpsOnFriendState2(const void* record, void* arg);
int GcOpsOnCatalogEntry(const void* record, void* arg);
int GcOpsOnCatalogEnd(const void* record, void* arg);
int GcOpsOnPhoneConfirm(const void* record, void* arg);
int GcOpsOnCheckoutLists(const void* record, void* arg);
// Message 17 for the character selection (its key) and the account creation (its masks).
void GcOpsOnLoginData(const void* record);
