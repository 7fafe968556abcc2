// GcOps: the account operations (see GcOps.h). Main thread only; no lock.
#include "Net/Gc/GcOps.h"

#include "Base/crypt/Cpt.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcLogin.h"

#include <cstring>

namespace {

const char kSrc[] = "GcOps";

// Request numbers of the operations.
constexpr uint32_t kNumberDeleteCharacter = 5;
constexpr uint32_t kNumberValidation = 7;
constexpr uint32_t kNumberAccountText = 8;
constexpr uint32_t kNumberPassword = 9;
constexpr uint32_t kNumberPrefs = 12;
constexpr uint32_t kNumberStoreOpen = 28;
constexpr uint32_t kNumberStoreClose = 36;
constexpr uint32_t kNumberAccountCode = 37;
constexpr uint32_t kNumberOffer = 38;

// A request that sends one message of words and posts {result, record tail} when answered.
class OpRequest : public GcRequest {
public:
    OpRequest(uint32_t number, uint32_t event) : GcRequest(kGcKindRequest | number, 3), event(event) {}
    ~OpRequest() override { MemZero(secret, sizeof secret); }
    void Execute() override {
        words[1] = serial;
        GcAuthSend(words, count);
    }
    void Complete() override {
        std::memcpy(record, &result, 4);
        GcPost(event, 0, record, size);
    }
    uint32_t event;
    MsgWord words[8] = {};
    uint32_t count = 2;
    wchar_t text[64] = {};
    uint8_t secret[48] = {};
    uint8_t record[4 + 128] = {};
    uint32_t size = 4;
};

OpRequest* NewOp(uint32_t number, uint32_t event, uint32_t code) {
    auto* r = new OpRequest(number, event);
    r->words[0] = code;
    return r;
}

// Preferences upload: message 33 {serial, size}, then 32 {serial, chunk} per chunk.
class PrefsRequest : public GcRequest {
public:
    PrefsRequest() : GcRequest(kGcKindRequest | kNumberPrefs, 3) {}
    void Execute() override {
        uint8_t bytes[kGcPrefsMax];
        const uint32_t n = GcLoginGetPrefs(bytes);
        const MsgWord head[] = {33, serial, n};
        GcAuthSend(head, 3);
        uint32_t at = 0;
        do {
            const uint32_t chunk = n - at < kGcPrefsChunk ? n - at : kGcPrefsChunk;
            const MsgWord words[] = {32, serial, chunk, reinterpret_cast<MsgWord>(bytes + at)};
            GcAuthSend(words, 4);
            at += chunk;
        } while (at < n);
    }
    void Complete() override {
        GcLoginSetPrefs(nullptr, 0, result);
        GcPost(kGcEventPrefsStored, 0, &result, 4);
    }
};

// The password change computes its challenge digest when it is sent: the challenge is the
// current connection's.
class PasswordRequest : public OpRequest {
public:
    PasswordRequest() : OpRequest(kNumberPassword, kGcEventPasswordChanged) {}
    void Execute() override {
        uint32_t nonce = 0;
        CptRandomBytes(&nonce, sizeof nonce);
        uint8_t challenge[20];
        LoginHashChallenge(nonce, GcAuthChallenge(), secret, challenge);
        const MsgWord words[] = {25, serial, nonce, reinterpret_cast<MsgWord>(challenge),
                                 reinterpret_cast<MsgWord>(secret + 20)};
        GcAuthSend(words, 5);
        MemZero(challenge, sizeof challenge);
        MemZero(secret, sizeof secret);
    }
};

bool Ready() { return GcAuthStatus(nullptr) == 0; }

} // namespace

int GcPutAccountPrefs(uint32_t size, const void* bytes) {
    ED_ASSERT(size <= kGcPrefsMax && (size == 0 || bytes != nullptr), kSrc, __LINE__);
    if (GcLoginPrefsState() == -1) return 0;
    if (GcLoginPrefsEqual(bytes, size)) return 1;
    GcLoginSetPrefs(bytes, size, GcLoginPrefsState());
    GcQueueRequest(new PrefsRequest());
    return 1;
}

bool GcGetAccountPrefs(void* out, uint32_t* size) {
    if (GcLoginPrefsState() == -1) {
        *size = 0;
        return false;
    }
    *size = GcLoginGetPrefs(out);
    return true;
}

void GcRequestValidation() { GcQueueRequest(NewOp(kNumberValidation, kGcEventValidation, 23)); }

void GcSendAccountText(const wchar_t* text) {
    OpRequest* r = NewOp(kNumberAccountText, kGcEventAccountText, 24);
    StrCopyLowerW(r->text, text ? text : L"", 64);
    r->words[2] = reinterpret_cast<MsgWord>(r->text);
    r->count = 3;
    std::memcpy(r->record + 4, r->text, 128);
    r->size = 4 + 128;
    GcQueueRequest(r);
}

void GcSendAccountCode(const wchar_t* code) {
    OpRequest* r = NewOp(kNumberAccountCode, kGcEventAccountCode, 50);
    StrCopyW(r->text, code ? code : L"", 10);
    r->words[2] = reinterpret_cast<MsgWord>(r->text);
    r->count = 3;
    GcQueueRequest(r);
}

void GcQueryAccountOffer() {
    OpRequest* r = NewOp(kNumberOffer, kGcEventAccountOffer, 53);
    r->size = 8;
    GcQueueRequest(r);
}

int GcOpsOnOffer(const void* record, void*) {
    uint32_t serial;
    std::memcpy(&serial, static_cast<const uint8_t*>(record) + 4, 4);
    GcRequest* r = GcFindRequest(serial);
    if (r && r->state == kGcStateExecuting && (r->kind & 0xFFFF) == kNumberOffer)
        std::memcpy(static_cast<OpRequest*>(r)->record + 4, static_cast<const uint8_t*>(record) + 8, 4);
    return 1;
}

void GcChangePassword(const wchar_t* oldPassword, const wchar_t* newPassword) {
    auto* r = new PasswordRequest();
    wchar_t account[64];
    GcGetAccountName(account, 64);
    StrCopyLowerW(account, account, 64);
    LoginHashCredentials(account, oldPassword, r->secret);
    LoginHashCredentials(account, newPassword, r->secret + 20);
    std::memcpy(r->record + 4, account, 128);
    r->size = 4 + 128;
    GcQueueRequest(r);
}

void GcDeleteCharacter(const wchar_t* name) {
    class DeleteRequest : public OpRequest {
    public:
        DeleteRequest() : OpRequest(kNumberDeleteCharacter, kGcEventCharacterDeleted) {}
        void Complete() override {
            if (result == 0) GcLoginMarkCharacterDeleted(text);
            OpRequest::Complete();
        }
    };
    auto* r = new DeleteRequest();
    r->words[0] = 7;
    StrCopyW(r->text, name ? name : L"", 20);
    r->words[2] = reinterpret_cast<MsgWord>(r->text);
    r->count = 3;
    std::memcpy(r->record + 4, r->text, 40);
    r->size = 4 + 40;
    wchar_t current[20];
    GcGetCurrentCharacterName(current, 20);
    if (StrCompareW(current, r->text) == 0) {
        const uint8_t zero[16] = {};
        GcLoginSetCurrentCharacter(L"", zero);
        r->kind |= kGcKindLoginState;
    }
    GcQueueRequest(r);
}

void GcStoreOpen(uint32_t value) {
    OpRequest* r = NewOp(kNumberStoreOpen, kGcEventStoreOpened, 29);
    r->words[2] = value;
    r->count = 3;
    GcQueueRequest(r);
}

void GcStoreClose() { GcQueueRequest(NewOp(kNumberStoreClose, kGcEventStoreClosed, 45)); }

int GcSetFriendStatus(uint32_t status) {
    const int s = GcAuthStatus(nullptr);
    if (s != 0) return s;
    const MsgWord words[] = {14, status};
    GcAuthSend(words, 2);
    return 0;
}

int GcSendStoredText(const wchar_t* text) {
    const int s = GcAuthStatus(nullptr);
    if (s != 0) return s;
    wchar_t copy[256];
    StrCopyW(copy, text ? text : L"", 256);
    const MsgWord words[] = {17, reinterpret_cast<MsgWord>(copy)};
    GcAuthSend(words, 2);
    return 0;
}

int GcSendLoginChoice(uint32_t value) {
    if (!Ready()) return GcAuthStatus(nullptr);
    const MsgWord words[] = {38, value & 0xFF};
    GcAuthSend(words, 2);
    return 0;
}
