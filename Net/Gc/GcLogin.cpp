// GcLogin: the login through the portal library and the account server, and the account
// state (see GcLogin.h). Main thread only; no lock.
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcTest.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcConn.h"
#include "Os/OsTime.h"

#include <algorithm>
#include <cstring>

namespace {

// Takes a player from account name and password to a logged-in account, and keeps the account's
// state afterwards. GcLogin starts the portal, whose notices GcPortalNotice copies into posted
// events; GcPortalNoticeReceived moves on from each one: code 0 lists the game accounts, code 4
// asks for a token, code 2 queues a LoginRequest. Server messages fill that request by serial, and
// its Complete copies the result into the one Account record and posts it. The getters read that
// record, and the effective masks in it must be recomputed whenever their inputs change.
const char kSrc[] = "GcLogin";
constexpr uint32_t kLoginNumber = 1;

struct FeatureCount {
    uint16_t id;
    uint16_t count;
};

struct Account {
    const GcPortalCalls* portal = nullptr;
    wchar_t accountName[64] = {};
    // The name given to GcLogin. It becomes accountName when the account server accepts the login.
    wchar_t loginAccount[64] = {};
    // The character wanted by the login in progress; the request takes its copy when the code 2
    // notice arrives.
    wchar_t loginCharacter[20] = {};
    // Set when GcLogin was given no character name; a successful login then sends message 14.
    bool keepCharacter = false;
    wchar_t currentCharacter[20] = {};
    wchar_t secondValue[20] = {};
    wchar_t gameAccount[64] = {};
    int32_t loginTerritory = 0;
    int32_t territory = 0;
    uint32_t accountType = 0;
    uint8_t loginKey[16] = {};
    uint8_t characterKey[16] = {};
    uint64_t chapters = 0, features = 0;
    // Derived from chapters, features and accountType by Recompute, never set from a message
    // directly.
    uint64_t effectiveChapters = 0, effectiveFeatures = 0;
    // Kept in ascending order of id, which the binary search in GcGetAccountFeatureCount relies
    // on.
    Array<FeatureCount> featureCounts;
    uint32_t renameCount = 0;
    Array<GcCharacterSummary> characters;
    uint8_t prefs[2048] = {};
    uint32_t prefsSize = 0;
    // -1 until preferences arrive, 0 when prefs holds the server's copy; GcLoginSetPrefs can store
    // other states.
    int prefsState = -1;
    uint32_t accountValue = 0;
    Array<GcAccountNotice> notices;
};

Account& A() {
    static Account s_account;
    return s_account;
}

// Treats a null source as an empty string. The size counts characters, not bytes.
void Copy(wchar_t* dst, const wchar_t* src, uint32_t size) { StrCopyW(dst, src ? src : L"", size); }

// Replaces the list with the id and count pairs in a byte block. The count argument is in bytes:
// 10 bytes give two pairs, and the odd 2 at the end are ignored. The sort sets up the order needed
// for lookup.
void TakeFeatureCounts(Array<FeatureCount>& out, const uint8_t* bytes, uint32_t count) {
    out.Truncate(0);
    for (uint32_t k = 0; k + 4 <= count; k += 4) {
        FeatureCount f;
        std::memcpy(&f.id, bytes + k, 2);
        std::memcpy(&f.count, bytes + k + 2, 2);
        out.Add(f);
    }
    std::stable_sort(out.Data(), out.Data() + out.Count(),
                     [](const FeatureCount& a, const FeatureCount& b) { return a.id < b.id; });
}

// Call after any change to chapters, features or accountType; otherwise the effective getters go
// on returning the old masks.
void Recompute() {
    Account& a = A();
    AccountEffectiveMasks(a.chapters, a.features, a.accountType, &a.effectiveChapters, &a.effectiveFeatures);
}

// Returns a pointer into the character array, so it must not be held across an Add, which may move
// the elements.
GcCharacterSummary* FindCharacter(const wchar_t* name) {
    Account& a = A();
    for (uint32_t k = 0; k < a.characters.Count(); ++k)
        if (StrCompareW(a.characters.AtMut(k).name, name) == 0) return &a.characters.AtMut(k);
    return nullptr;
}

uint32_t U32At(const void* record, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, 4);
    return v;
}

// Clears the caller's record once it is posted, because it can contain the login and character
// keys. Nothing may be read from it afterwards.
void PostResult(GcLoginResult& r) {
    GcPost(kGcEventLogin, 0, &r, sizeof r);
    MemZero(&r, sizeof r);
}

// Reports a login that failed before or without a LoginRequest. The notice, when given, is the
// start of the portal record, whose first bytes travel along in portalWords.
void PostFailure(int32_t result, const void* notice, bool withAccount) {
    GcLoginResult r{};
    r.result = result;
    if (notice) std::memcpy(r.portalWords, notice, sizeof r.portalWords);
    if (withAccount) Copy(r.accountName, A().loginAccount, 64);
    PostResult(r);
}

// The login request: created when the portal issued the game token.
class LoginRequest : public GcRequest {
public:
    LoginRequest() : GcRequest(kGcKindRequest | kLoginNumber, 3) {}
    int Start() override {
        GcAuthConnect(0);
        return 1;
    }
    // Wipes the token and keys even when the request is dropped before it was executed or
    // completed.
    ~LoginRequest() override {
        MemWipe(userId, sizeof userId);
        MemWipe(token, sizeof token);
        MemWipe(&out, sizeof out);
    }
    void Execute() override {
        Account& a = A();
        // The names are placed in the result now, so a later GcLogin that changes the account
        // record cannot alter what this request reports.
        Copy(out.accountName, a.loginAccount, 64);
        Copy(out.characterName, character, 20);
        Copy(out.secondValue, a.secondValue, 20);
        const MsgWord words[] = {56,
                                 serial,
                                 reinterpret_cast<MsgWord>(userId),
                                 reinterpret_cast<MsgWord>(token),
                                 reinterpret_cast<MsgWord>(character),
                                 reinterpret_cast<MsgWord>(out.secondValue)};
        GcAuthSend(words, 6);
        // The token has been used: it is not kept.
        MemWipe(token, sizeof token);
        // Clears the old account's leftovers before any answer is handled, since characters,
        // preferences and notices from the server go straight into the account record. The
        // character name survives in the request and is put back by Complete.
        GcLoginClearForNewAccount();
        kind |= kGcKindLoginState;
    }
    void Complete() override {
        Account& a = A();
        if (result == kGcResultCancelled) GcConnShutdownChannel(3);
        out.result = result;
        if (result == 0) {
            // The account takes these values only on success; a refused login leaves its keys,
            // masks and territory as they were.
            a.loginTerritory = a.territory = out.territory;
            std::memcpy(a.loginKey, out.loginKey, 16);
            std::memcpy(a.characterKey, out.characterKey, 16);
            a.accountType = out.accountType;
            a.accountValue = out.accountValue;
            a.chapters = out.chapters;
            a.features = out.features;
            a.renameCount = out.renameCount;
            a.featureCounts = features;
            // Has to follow the type, chapters and features assigned above, as all three feed the
            // masks.
            Recompute();
            Copy(a.accountName, out.accountName, 64);
            Copy(a.currentCharacter, character, 20);
            Copy(a.secondValue, out.secondValue, 20);
            // No character was named, so the first one the server listed becomes current.
            if (!a.currentCharacter[0] && a.characters.Count())
                Copy(a.currentCharacter, a.characters.AtMut(0).name, 20);
            if (keepCharacter && GcAuthStatus(nullptr) == 0) {
                const MsgWord words[] = {14, 1};
                GcAuthSend(words, 2);
            }
        }
        PostResult(out);
    }
    void OnAddress(const ExeSockAddr* address, uint32_t territory) override {
        out.address = *address;
        out.territory = int32_t(territory);
    }

    uint8_t userId[16] = {};
    uint8_t token[16] = {};
    wchar_t character[20] = {};
    bool keepCharacter = false;
    GcLoginResult out{};
    Array<FeatureCount> features;
};

// The request of a serial, when it is waiting for its answer.
GcRequest* Executing(const void* record) {
    GcRequest* r = GcFindRequest(U32At(record, 4));
    return r && r->state == kGcStateExecuting ? r : nullptr;
}

// Compares the request number in the low 16 bits of kind before casting, because other request
// types share the same serial space.
LoginRequest* ExecutingLogin(const void* record) {
    GcRequest* r = Executing(record);
    return r && (r->kind & 0xFFFF) == kLoginNumber ? static_cast<LoginRequest*>(r) : nullptr;
}

// Marks the request as answered and leaves the rest to the request queue; any data belonging to
// the answer must be in the request before this.
void Answer(GcRequest* r, int32_t result) {
    r->result = result;
    r->state = kGcStateAnswered;
}

const char* NoticeName(uint32_t code) {
    static const char* const names[] = {"PORTAL_NOTIFY_MIGRATE_ACCOUNT", "PORTAL_NOTIFY_UNKNOWN_CODE",
                                        "PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE",
                                        "PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE", "PORTAL_NOTIFY_AUTH_PORTAL_ID",
                                        "PORTAL_NOTIFY_REGISTER_PHONE", "PORTAL_NOTIFY_AUTHZ_REQUEST",
                                        "PORTAL_NOTIFY_GRANT_AUTHZ", "PORTAL_NOTIFY_DENY_AUTHZ",
                                        "PORTAL_NOTIFY_WHITELIST_IP", "PORTAL_NOTIFY_PRESENCE_WHISPER",
                                        "PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK"};
    // The table starts at code 5: code 9 reads names[4], and code 16 the last entry, names[11].
    return code >= 5 && code <= 16 ? names[code - 5] : "PORTAL_NOTIFY_UNKNOWN_CODE";
}

} // namespace

// ---- Portal ---------------------------------------------------------------------------------

const GcPortalCalls* GcPortalGetCalls() { return A().portal; }
// Keeps the pointer, not a copy, so the table must outlive its use here. With null, GcLogin fails
// with kGcLoginPortalMissing.
void GcPortalSetCalls(const GcPortalCalls* calls) { A().portal = calls; }

// Index and language number are the same, so the order of the tags is fixed: 2 gives fr, 10 gives
// ru, and anything above gives null.
const wchar_t* GcPortalLanguageTag(uint32_t language) {
    static const wchar_t* const tags[] = {L"en", L"ko", L"fr", L"de", L"it", L"es",
                                          L"zh-Hant", L"zh-Hans", L"ja", L"pl", L"ru"};
    return language <= 10 ? tags[language] : nullptr;
}

// Starts a login and returns at once; 1 means the portal was asked, and the outcome comes later as
// an event. Without a portal it posts a failure and returns 0. A null account or password skips
// the portal login and asks for a token for the game account already stored.
int GcLogin(const wchar_t* account, const wchar_t* password, const wchar_t* character, const wchar_t* second) {
    Account& a = A();
    // The mask leaves out bit 29, unlike GcLogout, which passes every bit.
    GcCancelRequests(0xDFFFFFFFu);
    if (!a.portal) {
        PostFailure(kGcLoginPortalMissing, nullptr, false);
        return 0;
    }
    a.keepCharacter = character == nullptr;
    // Must precede both branches: whichever way the token is obtained, the LoginRequest reads its
    // character from here.
    Copy(a.loginCharacter, character ? character : a.currentCharacter, 20);
    if (!account || !password) {
        a.portal->requestGameToken(HV_PORTAL_GAME, a.gameAccount);
        return 1;
    }
    Copy(a.loginAccount, account, 64);
    Copy(a.currentCharacter, a.loginCharacter, 20);
    Copy(a.secondValue, second, 20);
    // The callback is registered before the login call so that its first notice already has
    // somewhere to go.
    a.portal->registerNotify(&GcPortalNotice, 0);
    a.portal->login(account, password, GcPortalLanguageTag(GcGetLanguage()));
    return 1;
}

// The name is stored even when no portal is set, and a later GcLogin without credentials will use
// it.
void GcRequestPortalToken(const wchar_t* gameAccount) {
    Account& a = A();
    Copy(a.gameAccount, gameAccount, 64);
    if (a.portal) a.portal->requestGameToken(HV_PORTAL_GAME, a.gameAccount);
}

void GcGetGameAccounts(GcPortalAccountList* out) {
    ED_ASSERT(out != nullptr, kSrc, __LINE__);
    *out = GcPortalAccountList{};
    if (A().portal) A().portal->getGameAccountList(out);
}

void GcLoginSecondStep(uintptr_t first, uintptr_t second) {
    if (A().portal) A().portal->loginSecondaryAuth(first, second);
}

// Runs inside the portal library's callback and does no login work there: it packs everything the
// next step needs into one fixed-size record and posts it. The library's record must therefore be
// at least as long as n.record.
void __stdcall GcPortalNotice(uint32_t code, uintptr_t user, const void* record) {
    (void)user;
    if (!record) {
        LogPrintfA(LogProblem, "Portal notice %u without a record ignored", code);
        return;
    }
    GcPortalNoticeRecord n{};
    n.code = code;
    std::memcpy(n.record, record, sizeof n.record);
    const GcPortalCalls* portal = A().portal;
    // The user id is fetched now and travels with the notice, so the LoginRequest built from it
    // needs no further call to the library.
    if (code == 2 && portal) {
        if (const uint8_t* id = portal->getUserId()) std::memcpy(n.userId, id, sizeof n.userId);
    }
    // A name is wanted only when there is exactly one account, the one case in which the login
    // goes on.
    if (code == 4 && U32At(record, 12) == 1 && portal) {
        // The names come from the library's list call: a pointer-sized field fits no fixed
        // record offset on every build width.
        GcPortalAccountList list{};
        portal->getGameAccountList(&list);
        n.accountCount = list.count;
        if (list.count >= 1 && list.names && list.names[0]) Copy(n.account, list.names[0], 64);
    }
    if (!GcPost(kGcEventPortalNotice, 0, &n, sizeof n))
        LogPrintfA(LogProblem, "Portal notice %u could not be posted", code);
    // The record may contain the game token and the user id, so the stack copy is wiped once the
    // post has been tried.
    MemWipe(&n, sizeof n);
}

// Second half of the notice path, run when the posted event is handled. Each accepted code either
// starts the next portal call, posts an event or queues the LoginRequest; an error or an
// unexpected code posts a failed login result, except code 6, which is ignored.
void GcPortalNoticeReceived(const void* data, uint32_t size) {
    Account& a = A();
    if (size != sizeof(GcPortalNoticeRecord)) {
        LogPrintfA(LogProblem, "Portal notice of %u bytes ignored", size);
        return;
    }
    GcPortalNoticeRecord n;
    std::memcpy(&n, data, sizeof n);
    const uint8_t* record = n.record;
    // The record's first 16 bits are the portal's error, 0 for success, whichever code it carries.
    uint16_t error;
    std::memcpy(&error, record, 2);
    switch (n.code) {
    case 0:
        if (error) {
            // Error 42 has its own result. Other errors are read as signed 16-bit numbers, so
            // 0xFFFF is reported as -1.
            PostFailure(error == 42 ? kGcLoginPortal42 : int32_t(int16_t(error)), record, false);
            break;
        }
        if (a.portal) a.portal->listGameAccounts(HV_PORTAL_GAME);
        break;
    case 1:
    case 2:
        if (error) {
            PostFailure(int16_t(error), record, false);
            if (n.code == 2) LogPrintfA(LogInfo, "Portal login failure");
            break;
        }
        // The portal wants a second step: the word at byte 8 is passed on as an event, and no
        // request is queued. GcLoginSecondStep hands the reply to the portal.
        if (n.code == 1) {
            const uint32_t value = U32At(record, 8);
            GcPost(kGcEventSecondStep, 0, &value, 4);
            break;
        }
        {
            auto* r = new LoginRequest();
            std::memcpy(r->userId, n.userId, 16);
            // The game token is the 16 bytes at offset 8 of the record.
            std::memcpy(r->token, record + 8, 16);
            Copy(r->character, a.loginCharacter, 20);
            r->keepCharacter = a.keepCharacter;
            LogPrintfA(LogInfo, "Portal login success");
            GcQueueRequest(r);
        }
        break;
    case 4: {
        // Only a count of exactly one continues: the account's name is stored and a token is asked
        // for. None and several both end the login, each with its own result.
        const uint32_t count = U32At(record, 12);
        if (count == 0) {
            LogPrintfA(LogProblem, "No Hv1 account associated with this portal account");
            PostFailure(error ? kGcLoginNoGameAccountError : kGcLoginNoGameAccount, record, true);
        } else if (count == 1) {
            // The terminator is forced because the name came through a raw copy of the event's
            // bytes.
            n.account[63] = 0;
            if (n.accountCount < 1 || !n.account[0]) {
                LogPrintfA(LogProblem, "Portal game account list without a name");
                PostFailure(kGcLoginUnexpectedNotice, record, false);
                break;
            }
            Copy(a.gameAccount, n.account, 64);
            if (a.portal) a.portal->requestGameToken(HV_PORTAL_GAME, a.gameAccount);
        } else {
            LogPrintfA(LogProblem, "Too many Hv1 accounts associated with this portal account (n=%u)", count);
            PostFailure(kGcLoginTooManyGameAccounts, record, false);
        }
        break;
    }
    case 6: break;
    default:
        LogPrintfA(LogProblem, "Unknown PortalNotify code = %s", NoticeName(n.code));
        PostFailure(kGcLoginUnexpectedNotice, nullptr, false);
        break;
    }
    // The switch cases leave by break and so pass through here, which keeps the token and user id
    // from staying on the stack.
    MemWipe(&n, sizeof n);
}

namespace {

uint32_t __stdcall ReplayInitialize(uint32_t) { return 0; }
uint32_t __stdcall ReplayInitializeWithParams(uint32_t, uint32_t, const ExeSockAddr*, uint32_t, const wchar_t*) {
    return 0;
}
// The replay entry points do nothing and report 0. Registration drops the callback, so these calls
// produce no notices of their own.
void __stdcall ReplayNothing() {}
void __stdcall ReplayRegisterNotify(GcPortalNotify, uintptr_t) {}
uint32_t __stdcall ReplayLogin(const wchar_t*, const wchar_t*, const wchar_t*) { return 0; }
uint32_t __stdcall ReplaySecondStep(uintptr_t, uintptr_t) { return 0; }
// Null is an expected answer: GcPortalNotice tests the pointer before copying the id.
const uint8_t* __stdcall ReplayUserId() { return nullptr; }
uint32_t __stdcall ReplayList(const wchar_t*) { return 0; }
uint32_t __stdcall ReplayToken(const wchar_t*, const wchar_t*) { return 0; }
uint32_t __stdcall ReplayCancel(uint32_t) { return 0; }
uint32_t __stdcall ReplayAccountList(void* pair) {
    if (pair) *static_cast<GcPortalAccountList*>(pair) = GcPortalAccountList{};
    return 0;
}

} // namespace

const GcPortalCalls* GcPortalReplayCalls() {
    // Filled by position, so the entries must stay in the field order of GcPortalCalls; the two
    // ReplayNothing entries stand for two separate slots.
    static const GcPortalCalls s_calls = {&ReplayInitialize, &ReplayInitializeWithParams, &ReplayNothing,
                                          &ReplayNothing,    &ReplayRegisterNotify,       &ReplayLogin,
                                          &ReplaySecondStep, &ReplayUserId,               &ReplayList,
                                          &ReplayToken,      &ReplayCancel,               &ReplayAccountList};
    return &s_calls;
}

// Ends the session locally whether or not the account server is reachable; message 13 is sent only
// while the channel's status is 0. The characters and masks are dropped here because
// GcLoginClearForNewAccount does not touch them.
void GcLogout() {
    Account& a = A();
    GcCancelRequests(0xFFFFFFFFu);
    if (GcAuthStatus(nullptr) == 0) {
        const MsgWord words[] = {13, 0};
        GcAuthSend(words, 2);
        GcAuthClearLoggedIn();
    }
    GcLoginClearForNewAccount();
    GcPostLoginState();
    a.characters = Array<GcCharacterSummary>();
    a.chapters = a.features = a.effectiveChapters = a.effectiveFeatures = 0;
}

// ---- Server messages of the login -------------------------------------------------------------

// Message 17: {serial, territory, u32, chapters, features, login key, character key, account
// type, feature counts, byte field, rename count}.
int GcLoginOnLoginData(const void* record) {
    if (LoginRequest* r = ExecutingLogin(record)) {
        const uint8_t* p = static_cast<const uint8_t*>(record);
        r->out.territory = int32_t(U32At(record, 8));
        r->out.secondWord = U32At(record, 12);
        std::memcpy(&r->out.chapters, p + 16, 8);
        std::memcpy(&r->out.features, p + 24, 8);
        std::memcpy(r->out.loginKey, p + 32, 16);
        std::memcpy(r->out.characterKey, p + 48, 16);
        r->out.accountType = U32At(record, 64);
        TakeFeatureCounts(r->features, p + 72, U32At(record, 68));
        r->out.byteField = p[272];
        r->out.renameCount = U32At(record, 276);
    }
    return 1;
}

// Message 7: {serial, character key, value, name, appearance}.
int GcLoginOnCharacter(const void* record, void*) {
    if (!ExecutingLogin(record)) return 1;
    const uint8_t* p = static_cast<const uint8_t*>(record);
    wchar_t name[20];
    std::memcpy(name, p + 28, sizeof name);
    name[19] = 0;
    GcCharacterSummary* c = FindCharacter(name);
    if (!c) {
        GcCharacterSummary fresh{};
        Copy(fresh.name, name, 20);
        A().characters.Add(fresh);
        c = &A().characters.AtMut(A().characters.Count() - 1);
    }
    // A listed character is live again, which undoes the value set by GcLoginMarkCharacterDeleted.
    c->state = 0;
    c->appearanceLength = U32At(record, 68);
    std::memcpy(c->key, p + 8, 16);
    MemZero(c->appearance, sizeof c->appearance);
    std::memcpy(c->appearance, p + 72, c->appearanceLength);
    c->value = U32At(record, 24);
    return 1;
}

// Message 22: {serial, preference blob}.
int GcLoginOnPrefs(const void* record, void*) {
    if (!ExecutingLogin(record)) return 1;
    Account& a = A();
    a.prefsSize = U32At(record, 8);
    std::memcpy(a.prefs, static_cast<const uint8_t*>(record) + 12, a.prefsSize);
    // From here on GcLoginPrefsEqual may compare against the stored bytes.
    a.prefsState = 0;
    return 1;
}

// Message 20: {serial, value}.
int GcLoginOnAccountValue(const void* record, void*) {
    if (LoginRequest* r = ExecutingLogin(record)) {
        r->out.accountValue = U32At(record, 8);
        GcPost(kGcEventAccountValue, 0, &r->out.accountValue, 4);
    }
    return 1;
}

// Message 34: {serial, 12 bytes}.
int GcLoginOnBlock34(const void* record, void*) {
    if (LoginRequest* r = ExecutingLogin(record)) {
        // Tells the receiver of the result that block34 was really sent and is not just zeros.
        r->out.has34 = 1;
        std::memcpy(r->out.block34, static_cast<const uint8_t*>(record) + 8, 12);
    }
    return 1;
}

// Message 24: {u32, chapters, features, feature counts}.
int GcLoginOnMasks(const void* record, void*) {
    Account& a = A();
    const uint8_t* p = static_cast<const uint8_t*>(record);
    std::memcpy(&a.chapters, p + 8, 8);
    std::memcpy(&a.features, p + 16, 8);
    TakeFeatureCounts(a.featureCounts, p + 28, U32At(record, 24));
    Recompute();
    GcPost(26, 0, nullptr, 0);
    return 1;
}

// Message 3: {serial, result}.
int GcOnResult(const void* record, void*) {
    if (GcRequest* r = Executing(record)) Answer(r, int32_t(U32At(record, 8)));
    return 1;
}

// Message 27: {serial, first, second, result}.
int GcOnResult27(const void* record, void*) {
    GcRequest* r = Executing(record);
    if (!r) return 1;
    // The two extra words have a place only in a login result; other requests take just the result
    // code.
    if ((r->kind & 0xFFFF) == kLoginNumber) {
        auto* login = static_cast<LoginRequest*>(r);
        login->out.values27[0] = U32At(record, 8);
        login->out.values27[1] = U32At(record, 12);
    }
    Answer(r, int32_t(U32At(record, 16)));
    return 1;
}

// Message 8: {serial, territory, address, result}.
int GcOnAddress(const void* record, void*) {
    GcRequest* r = Executing(record);
    if (!r) return 1;
    ExeSockAddr address;
    std::memcpy(&address, static_cast<const uint8_t*>(record) + 12, sizeof address);
    r->OnAddress(&address, U32At(record, 8));
    Answer(r, int32_t(U32At(record, 36)));
    return 1;
}

// ---- Account state --------------------------------------------------------------------------

void GcGetCharacterSummary(const wchar_t* name, GcCharacterSummary* out) {
    ED_ASSERT(out != nullptr, kSrc, __LINE__);
    MemZero(out, sizeof *out);
    if (const GcCharacterSummary* c = FindCharacter(name ? name : A().currentCharacter)) *out = *c;
}

bool GcGetCharacterSummaryAt(uint32_t index, GcCharacterSummary* out) {
    ED_ASSERT(out != nullptr, kSrc, __LINE__);
    Account& a = A();
    if (index >= a.characters.Count()) {
        MemZero(out, sizeof *out);
        return false;
    }
    *out = a.characters.AtMut(index);
    return true;
}

uint32_t GcGetCharacterCount() { return A().characters.Count(); }
void GcGetCurrentCharacterName(wchar_t* out, uint32_t size) { Copy(out, A().currentCharacter, size); }
int32_t GcGetLoginTerritory() { return A().loginTerritory; }
int32_t GcGetTerritory() { return A().territory; }
// -3 leaves the territory unchanged. The login territory is separate and does not follow this.
void GcSetTerritory(int32_t territory) {
    if (territory != -3) A().territory = territory;
}
uint64_t GcGetAccountChapters(int effective) { return effective ? A().effectiveChapters : A().chapters; }
uint64_t GcGetAccountFeatures(int effective) { return effective ? A().effectiveFeatures : A().features; }

// Searches the half-open range lo to hi in the sorted list. With ids 3, 7 and 9, looking for 9
// tries 7 first, moves lo to 2 and finds it there. An id that is not listed returns 0, the same as
// a listed count of 0.
uint16_t GcGetAccountFeatureCount(uint16_t id) {
    Array<FeatureCount>& f = A().featureCounts;
    uint32_t lo = 0, hi = f.Count();
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        const uint16_t at = f.AtMut(mid).id;
        if (at == id) return f.AtMut(mid).count;
        if (at < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return 0;
}

uint32_t GcGetAccountType() { return A().accountType; }
uint32_t GcGetRenameCount() { return A().renameCount; }
// Changes the local count only; the next successful login overwrites it with the server's.
void GcIncRenameCount() { ++A().renameCount; }
void GcGetAccountName(wchar_t* out, uint32_t size) {
    ED_ASSERT(out != nullptr, kSrc, __LINE__);
    Copy(out, A().accountName, size);
}

void GcGetLoginKey(uint8_t out[16]) { std::memcpy(out, A().loginKey, 16); }
void GcGetCharacterKey(uint8_t out[16]) { std::memcpy(out, A().characterKey, 16); }
// Either argument may be null to keep the stored value, so a name can change without its key, and
// the caller must make sure the two belong together.
void GcLoginSetCurrentCharacter(const wchar_t* name, const uint8_t key[16]) {
    if (name) Copy(A().currentCharacter, name, 20);
    if (key) std::memcpy(A().characterKey, key, 16);
}

int GcLoginPrefsState() { return A().prefsState; }
// Null bytes change only the state and leave the stored preferences alone. At most 2048 bytes fit.
void GcLoginSetPrefs(const void* bytes, uint32_t size, int state) {
    Account& a = A();
    ED_ASSERT(size <= sizeof a.prefs, kSrc, __LINE__);
    if (bytes) {
        std::memcpy(a.prefs, bytes, size);
        a.prefsSize = size;
    }
    a.prefsState = state;
}
// False while the state is anything but 0, even if the bytes match, so preferences the server has
// not confirmed never count as equal.
bool GcLoginPrefsEqual(const void* bytes, uint32_t size) {
    Account& a = A();
    return a.prefsState == 0 && size == a.prefsSize && std::memcmp(a.prefs, bytes, size) == 0;
}
// Copies prefsSize bytes without knowing the size of the output; callers must provide the full
// 2048.
uint32_t GcLoginGetPrefs(void* out) {
    std::memcpy(out, A().prefs, A().prefsSize);
    return A().prefsSize;
}
// The entry stays in the list with a nonzero state, so indexes and the character count do not
// change.
void GcLoginMarkCharacterDeleted(const wchar_t* name) {
    if (GcCharacterSummary* c = FindCharacter(name)) c->state = 3600;
}

namespace {

GcCharacterSummary* FindOrAddCharacter(const wchar_t* name) {
    if (GcCharacterSummary* c = FindCharacter(name)) return c;
    GcCharacterSummary fresh{};
    Copy(fresh.name, name, 20);
    A().characters.Add(fresh);
    return &A().characters.AtMut(A().characters.Count() - 1);
}

} // namespace

void GcLoginSetCharacter(const wchar_t* name, const uint8_t key[16], uint32_t size, const void* appearance) {
    ED_ASSERT(size <= 64, kSrc, __LINE__);
    GcCharacterSummary* c = FindOrAddCharacter(name);
    c->state = 0;
    c->appearanceLength = size;
    std::memcpy(c->key, key, 16);
    // Cleared in full first, so a shorter appearance leaves no tail of the previous one.
    MemZero(c->appearance, sizeof c->appearance);
    if (size) std::memcpy(c->appearance, appearance, size);
}

// Key and appearance stay with the renamed entry; only the name changes and value returns to 0. If
// the old name is unknown, an entry under the new name is used or created.
void GcLoginRenameCharacter(const wchar_t* oldName, const wchar_t* newName) {
    GcCharacterSummary* c = FindCharacter(oldName);
    if (!c) c = FindOrAddCharacter(newName);
    Copy(c->name, newName, 20);
    c->value = 0;
}

void GcLoginSetAccountName(const wchar_t* name) { Copy(A().accountName, name, 64); }
uint32_t GcLoginAccountValue() { return A().accountValue; }

// Clears what belongs to one account's session before another login fills it. The character list,
// masks and territories remain; GcLogout drops the list and masks itself.
void GcLoginClearForNewAccount() {
    Account& a = A();
    a.currentCharacter[0] = 0;
    MemWipe(a.characterKey, 16);
    a.notices = Array<GcAccountNotice>();
    a.prefsState = -1;
    a.featureCounts.Truncate(0);
}

// ---- Account notices ---------------------------------------------------------------------------

namespace {

// Messages 16 and 18: {value, time, key, name, second name, text}.
const GcAccountNotice& AddNotice(const void* record) {
    const uint8_t* p = static_cast<const uint8_t*>(record);
    GcAccountNotice n{};
    std::memcpy(n.key, p + 12, 16);
    n.value = U32At(record, 4);
    std::memcpy(n.name, p + 28, sizeof n.name);
    std::memcpy(n.secondName, p + 68, sizeof n.secondName);
    n.time = OsTimePackedToFileTime(U32At(record, 8));
    std::memcpy(n.text, p + 108, sizeof n.text);
    // The texts are raw copies of fixed fields, so the last character of each is forced to 0.
    n.name[19] = n.secondName[19] = n.text[255] = 0;
    A().notices.Add(n);
    return A().notices.AtMut(A().notices.Count() - 1);
}

} // namespace

int GcLoginOnNotice(const void* record, void*) {
    AddNotice(record);
    return 1;
}

int GcLoginOnNewNotice(const void* record, void*) {
    const GcAccountNotice& n = AddNotice(record);
    // Only the 16-byte key is posted; a receiver gets the notice itself from GcFindAccountNotice.
    GcPost(kGcEventNewNotice, 0, n.key, 16);
    return 1;
}

// Message 19: a value from the server, or (0) the end of the notice list.
int GcLoginOnNoticesDone(const void* record, void*) {
    const uint32_t value = U32At(record, 4);
    if (value) {
        GcPairTexts e{};
        e.first = value;
        GcPost(kGcEventPairTexts, 0, &e, sizeof e);
    } else if (A().notices.Count()) {
        const uint32_t count = A().notices.Count();
        GcPost(kGcEventNoticesDone, 0, &count, 4);
    }
    return 1;
}

// Finds the first notice with this key. On false the output is left untouched.
bool GcFindAccountNotice(const uint8_t key[16], GcAccountNotice* out) {
    ED_ASSERT(key != nullptr && out != nullptr, kSrc, __LINE__);
    Account& a = A();
    for (uint32_t k = 0; k < a.notices.Count(); ++k)
        if (std::memcmp(a.notices.AtMut(k).key, key, 16) == 0) {
            *out = a.notices.AtMut(k);
            return true;
        }
    return false;
}

uint32_t GcGetAccountNoticeCount() { return A().notices.Count(); }

void AccountEffectiveMasks(uint64_t chapters, uint64_t features, uint32_t accountType, uint64_t* outChapters,
                           uint64_t* outFeatures) {
    // Without bit 62 both masks pass through unchanged. With it, types 10 and 12 gain chapter bits
    // 0, 2, 3 and 5 (0x2D), while other types gain bits 0 to 5 (0x3F) and feature bits 17 and 32.
    if (chapters & (1ull << 62)) {
        if (accountType == 10 || accountType == 12) {
            chapters |= 0x2D;
        } else {
            chapters |= 0x3F;
            features |= (1ull << 17) | (1ull << 32);
        }
    }
    *outChapters = chapters;
    *outFeatures = features;
}

// Seven characters are the least accepted; null counts as too short.
bool LoginPasswordLongEnough(const wchar_t* text) { return text && StrLenW(text) > 6; }

// Territories 0 to 4 share a group, while 5 and 6 match only themselves: (1, 4) is true, (4, 5)
// false. A second value of -2 matches any first value from 0 to 4; other values outside 0 to 6
// never match.
bool TerritoryCompatible(int32_t a, int32_t b) {
    static const int32_t groups[7] = {0, 0, 0, 0, 0, 6, 7};
    if (a < 0 || a > 6) return false;
    if (b == -2) return a <= 4;
    return b >= 0 && b <= 6 && groups[a] == groups[b];
}

const uint32_t* TerritoryDistrictLanguages(int32_t territory, uint32_t* count) {
    static const uint32_t all[7] = {0, 2, 3, 4, 5, 9, 10};
    *count = territory == 2 ? 7 : 1;
    return all;
}

uint32_t TerritoryDistrictLanguage(int32_t territory, uint32_t language) {
    if (territory != 2) return 0;
    switch (language) {
    // These cases and 0 are the same set as in TerritoryDistrictLanguages and must change with it.
    // In territory 2, language 4 stays 4, but 1 falls back to 0.
    case 2: case 3: case 4: case 5: case 9: case 10: return language;
    default: return 0;
    }
}

// Leaves the portal table, territories and keys alone; a test that depends on those must set them
// itself.
void GcLoginResetForTest() {
    Account& a = A();
    a.characters = Array<GcCharacterSummary>();
    a.featureCounts = Array<FeatureCount>();
    a.accountName[0] = a.loginAccount[0] = a.currentCharacter[0] = a.gameAccount[0] = 0;
    a.chapters = a.features = a.effectiveChapters = a.effectiveFeatures = 0;
    a.prefsState = -1;
    a.notices = Array<GcAccountNotice>();
    a.accountValue = 0;
}

void GcLoginSetTerritoryForTest(int32_t territory) { A().loginTerritory = A().territory = territory; }

void GcLoginSetMasksForTest(uint64_t chapters, uint64_t features, uint32_t accountType) {
    Account& a = A();
    a.chapters = chapters;
    a.features = features;
    a.accountType = accountType;
    // Keeps the effective masks in step, so tests see the same derived values as after a real
    // login.
    Recompute();
}
