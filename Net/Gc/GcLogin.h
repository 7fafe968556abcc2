// GcLogin: logging a player in and the account state kept afterwards. The portal login
// library checks the account name and password and issues a game token; with the token a
// login request (request number 1) goes to the account server, whose answer fills the
// account state and is posted as event 14 with a GcLoginResult.
//
// The portal library is reached through a table of its entry points (GcPortalCalls), set by
// the binding that loads it (or by tests). Threads: main thread only; no lock.
#pragma once

#include "Exe/ExeAddr.h"

#include <cstddef>
#include <cstdint>

// ---- The portal library's entry points ----------------------------------------------------

// Notice callback: (notice code, user word, record). The record starts with four u16 words,
// the first the portal's error code (0 success); a u32 at byte 8 and a count at byte 12.
using GcPortalNotify = void(__stdcall*)(uint32_t code, uintptr_t user, const void* record);

// What PortalGetGameAccountList fills.
struct GcPortalAccountList {
    const wchar_t* const* names;
    uint32_t count;
};

struct GcPortalCalls {
    uint32_t(__stdcall* initialize)(uint32_t port);
    uint32_t(__stdcall* initializeWithParams)(uint32_t program, uint32_t zero, const ExeSockAddr* address,
                                              uint32_t port, const wchar_t* game);
    void(__stdcall* startCleanup)();
    void(__stdcall* destroy)();
    void(__stdcall* registerNotify)(GcPortalNotify callback, uintptr_t user);
    uint32_t(__stdcall* login)(const wchar_t* account, const wchar_t* password, const wchar_t* language);
    uint32_t(__stdcall* loginSecondaryAuth)(uintptr_t a, uintptr_t b);
    const uint8_t*(__stdcall* getUserId)();
    uint32_t(__stdcall* listGameAccounts)(const wchar_t* game);
    uint32_t(__stdcall* requestGameToken)(const wchar_t* game, const wchar_t* account);
    uint32_t(__stdcall* cancelLogin)(uint32_t value);
    uint32_t(__stdcall* getGameAccountList)(void* pair);
};

// The game code passed to the portal library.
#define HV_PORTAL_GAME L"hv1"

// The entry points in use (null when no library is initialised).
const GcPortalCalls* GcPortalGetCalls();
// Installs the entry points of an initialised library (null: none).
void GcPortalSetCalls(const GcPortalCalls* calls);
// The language tag of the portal login for a LanguageId (null for values above 10).
const wchar_t* GcPortalLanguageTag(uint32_t language);

// ---- Login ------------------------------------------------------------------------------

enum : uint32_t {
    kGcEventAccountValue = 15,
    kGcEventSecondStep = 205,
    kGcEventPortalNotice = 206, // GcPortalNoticeRecord: a notice of the portal library
};

// A portal notice as posted to the main thread: the library's record and what the library
// answered about it at once (the user id with a token, the game account with a list), so the
// notice is complete in itself and a replay needs no library to act on it.
struct GcPortalNoticeRecord {
    uint32_t code;
    uint8_t record[24]; // the error word and the notice's words; a token at byte 8
    uint8_t userId[16];
    uint32_t accountCount; // names the library listed (count 1 notices)
    wchar_t account[64];   // the first of them
};
static_assert(sizeof(GcPortalNoticeRecord) == 176, "portal notice record layout");

// Login results besides the server's codes.
enum : int32_t {
    kGcLoginPortalMissing = 248,
    kGcLoginPortal42 = 242,
    kGcLoginUnexpectedNotice = 243,
    kGcLoginNoGameAccount = 244,
    kGcLoginTooManyGameAccounts = 245,
    kGcLoginNoGameAccountError = 249,
};

// Payload of event 14.
struct GcLoginResult {
    int32_t result;
    wchar_t accountName[64];
    wchar_t characterName[20];
    wchar_t secondValue[20];
    ExeSockAddr address;
    int32_t territory;
    uint16_t portalWords[4];
    uint32_t accountValue;
    uint32_t secondWord;
    uint32_t accountType;
    uint8_t loginKey[16];
    uint8_t characterKey[16];
    uint32_t zero;
    uint64_t chapters;
    uint64_t features;
    uint8_t byteField;
    uint8_t pad[3];
    uint32_t renameCount;
    uint32_t values27[2];
    uint32_t has34;
    uint8_t block34[12];
};
static_assert(sizeof(wchar_t) == 2, "UTF-16 text");
static_assert(sizeof(GcLoginResult) == 344, "login result record is 344 bytes");
static_assert(offsetof(GcLoginResult, chapters) == 296, "login result layout");

struct GcCharacterSummary {
    uint32_t state;
    uint32_t appearanceLength;
    uint8_t key[16];
    wchar_t name[20];
    uint8_t appearance[64];
    uint32_t value;
};
static_assert(sizeof(GcCharacterSummary) == 132, "character summary layout");

// Starts a login: the portal checks the credentials, then the account server is asked.
// `character` null: keep the current character. The texts are not kept (the password is
// passed to the portal library only).
int GcLogin(const wchar_t* account, const wchar_t* password, const wchar_t* character, const wchar_t* second);
void GcLogout();
void GcRequestPortalToken(const wchar_t* gameAccount);
void GcLoginSecondStep(uintptr_t a, uintptr_t b);
// The game accounts of the portal account, as the portal library lists them (none without
// a library).
void GcGetGameAccounts(GcPortalAccountList* out);
// The portal library's notice callback (any thread): copies the notice and posts it as
// kGcEventPortalNotice, so it is recorded and replayed like every other answer.
void __stdcall GcPortalNotice(uint32_t code, uintptr_t user, const void* record);
// Acts on a posted portal notice (main thread); `size` bytes at `data`. A record of another
// size is logged and ignored.
void GcPortalNoticeReceived(const void* data, uint32_t size);
// The entry points a replay uses in place of the library: they call nothing and answer
// nothing (the recording holds the notices).
const GcPortalCalls* GcPortalReplayCalls();

// ---- Account state ----------------------------------------------------------------------

void GcGetCharacterSummary(const wchar_t* name, GcCharacterSummary* out);
bool GcGetCharacterSummaryAt(uint32_t index, GcCharacterSummary* out);
void GcGetCurrentCharacterName(wchar_t* out, uint32_t size);
int32_t GcGetLoginTerritory();
int32_t GcGetTerritory();
void GcSetTerritory(int32_t territory);
uint64_t GcGetAccountChapters(int effective);
uint64_t GcGetAccountFeatures(int effective);
uint16_t GcGetAccountFeatureCount(uint16_t id);
uint32_t GcGetAccountType();
uint32_t GcGetRenameCount();
void GcIncRenameCount();
void GcGetAccountName(wchar_t* out, uint32_t size);
void GcGetLoginKey(uint8_t out[16]);
void GcGetCharacterKey(uint8_t out[16]);
// A map-server request names the character to play (null name or key: left as they are).
void GcLoginSetCurrentCharacter(const wchar_t* name, const uint8_t key[16]);

// The preferences blob the login delivered (state -1: none yet, else 0 or the result of the
// last upload) and the character list's entries by name.
int GcLoginPrefsState();
void GcLoginSetPrefs(const void* bytes, uint32_t size, int state);
bool GcLoginPrefsEqual(const void* bytes, uint32_t size);
uint32_t GcLoginGetPrefs(void* out);
void GcLoginMarkCharacterDeleted(const wchar_t* name);
// The entry of `name` (appended when absent) gets state 0, the key and the appearance.
void GcLoginSetCharacter(const wchar_t* name, const uint8_t key[16], uint32_t size, const void* appearance);
// The entry of the old name (or, when absent, a new entry) gets the new name and value 0.
void GcLoginRenameCharacter(const wchar_t* oldName, const wchar_t* newName);
void GcLoginSetAccountName(const wchar_t* name);
// The account value of the last successful login (account message 20).
uint32_t GcLoginAccountValue();
// What a login or an account creation forgets when it is sent: the current character and
// its key, the account notices, the preferences blob and the feature counts.
void GcLoginClearForNewAccount();

// ---- Account notices ------------------------------------------------------------------------

enum : uint32_t {
    kGcEventPairTexts = 46,   // GcPairTexts
    kGcEventNewNotice = 48,   // the new notice's 16-byte key
    kGcEventNoticesDone = 50, // u32 count of notices
};

struct GcAccountNotice {
    uint8_t key[16];
    uint32_t value;
    wchar_t name[20];
    wchar_t secondName[20];
    uint64_t time; // 100-ns units since 1601-01-01
    wchar_t text[256];
};

// Payload of event 46: two values and two texts.
struct GcPairTexts {
    uint32_t first;
    uint32_t second;
    wchar_t firstText[512];
    wchar_t secondText[512];
};
static_assert(sizeof(GcPairTexts) == 2056, "event 46 payload is 2,056 bytes");

// Copies the notice whose key matches all 16 bytes; false when none does.
bool GcFindAccountNotice(const uint8_t key[16], GcAccountNotice* out);
int GcLoginOnNotice(const void* record, void* arg);
int GcLoginOnNewNotice(const void* record, void* arg);
int GcLoginOnNoticesDone(const void* record, void* arg);

// Rules of their own.
void AccountEffectiveMasks(uint64_t chapters, uint64_t features, uint32_t accountType, uint64_t* outChapters,
                           uint64_t* outFeatures);
bool LoginPasswordLongEnough(const wchar_t* text);
// The random pool: mixes `buffer`'s bytes into a process-wide pool of 20 bytes together with
// the clocks and two process values, then XORs the pool's SHA-1 digest over the buffer.
// Callers hand fresh bytes; a length of 0 is a caller's error. Any thread.
void RandomPoolBytes(uint32_t length, void* buffer);
void RandomPoolWord(void* out);
// Operating-system random bytes passed through the pool: the nonces, seeds and keys.
void GcRandomFill(uint32_t length, void* buffer);
bool TerritoryCompatible(int32_t a, int32_t b);
const uint32_t* TerritoryDistrictLanguages(int32_t territory, uint32_t* count);
uint32_t TerritoryDistrictLanguage(int32_t territory, uint32_t language);

// Account-server messages for the login (handlers of the command channel).
int GcLoginOnLoginData(const void* record);
int GcLoginOnCharacter(const void* record, void* arg);
int GcLoginOnPrefs(const void* record, void* arg);
int GcLoginOnAccountValue(const void* record, void* arg);
int GcLoginOnBlock34(const void* record, void* arg);
int GcLoginOnMasks(const void* record, void* arg);
int GcOnResult(const void* record, void* arg);
int GcOnResult27(const void* record, void* arg);
int GcOnAddress(const void* record, void* arg);
