// GcOps: the account operations (see GcOps.h). Main thread only; no lock.
#include "Net/Gc/GcOps.h"

#include "Base/crypt/Cpt.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcCardCipher.h"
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
constexpr uint32_t kNumberPayByCard = 32;

// A request that sends one message of words and posts {result, record tail} when answered.
class OpRequest : public GcRequest {
public:
    OpRequest(uint32_t number, uint32_t event) : GcRequest(kGcKindRequest | number, 3), event(event) {}
    ~OpRequest() override { MemWipe(secret, sizeof secret); }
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
        GcRandomFill(sizeof nonce, &nonce);
        uint8_t challenge[20];
        LoginHashChallenge(nonce, GcAuthChallenge(), secret, challenge);
        const MsgWord words[] = {25, serial, nonce, reinterpret_cast<MsgWord>(challenge),
                                 reinterpret_cast<MsgWord>(secret + 20)};
        GcAuthSend(words, 5);
        MemWipe(challenge, sizeof challenge);
        MemWipe(secret, sizeof secret);
    }
};

// The card payment: message 54. The card number and its second text travel only inside the
// enciphered block; the copies are zeroed once the message is packed.
class CardRequest : public GcRequest {
public:
    CardRequest() : GcRequest(kGcKindRequest | kNumberPayByCard, 3) {}
    ~CardRequest() override {
        MemWipe(card, sizeof card);
        MemWipe(second, sizeof second);
    }
    void Execute() override {
        uint8_t block[256] = {};
        ZuvEncrypt(sizeof block, block, card, second);
        wchar_t visible[5];
        GcCardVisibleText(card, visible);
        MemWipe(card, sizeof card);
        MemWipe(second, sizeof second);
        MsgWord w[32];
        uint32_t n = 0;
        w[n++] = 54;
        w[n++] = serial;
        for (uint32_t k = 0; k < 5; ++k) w[n++] = words[k];
        w[n++] = reinterpret_cast<MsgWord>(block);
        w[n++] = reinterpret_cast<MsgWord>(visible);
        for (uint32_t k = 0; k < 6; ++k) w[n++] = reinterpret_cast<MsgWord>(texts[k]);
        w[n++] = reinterpret_cast<MsgWord>(expiry);
        for (uint32_t k = 6; k < 11; ++k) w[n++] = reinterpret_cast<MsgWord>(texts[k]);
        w[n++] = count;
        w[n++] = reinterpret_cast<MsgWord>(listA);
        w[n++] = count;
        w[n++] = reinterpret_cast<MsgWord>(listB);
        GcAuthSend(w, n);
        MemZero(block, sizeof block);
    }
    void Complete() override {
        std::memcpy(out, &result, 4);
        GcPost(kGcEventCardPayment, 0, out, sizeof out);
    }
    uint32_t words[5] = {};
    wchar_t card[32] = {};
    wchar_t second[6] = {};
    wchar_t expiry[8] = {};
    wchar_t texts[11][64] = {};
    uint32_t count = 0;
    uint32_t listA[128] = {};
    uint32_t listB[128] = {};
    uint32_t out[9] = {};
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

void GcCardExpiryText(const wchar_t* expiry, wchar_t out[8]) {
    if (expiry && expiry[0] && expiry[1] == L'/')
        StrPrintfW(out, 8, L"0%s", expiry);
    else
        StrCopyW(out, expiry ? expiry : L"", 8);
}

void GcCardVisibleText(const wchar_t* card, wchar_t out[5]) {
    const uint32_t n = card ? StrLenW(card) : 0;
    StrCopyW(out, n > 4 ? card + n - 4 : (card ? card : L""), 5);
}

void GcStorePayByCard(const GcCardPayment& p) {
    ED_ASSERT(p.count <= 128 && (p.count == 0 || (p.listA && p.listB)), kSrc, __LINE__);
    static const uint32_t kSizes[11] = {64, 64, 28, 4, 4, 12, 32, 28, 64, 64, 10};
    auto* r = new CardRequest();
    std::memcpy(r->words, p.words, sizeof r->words);
    StrCopyW(r->card, p.card ? p.card : L"", 32);
    StrCopyW(r->second, p.second ? p.second : L"", 6);
    GcCardExpiryText(p.expiry, r->expiry);
    for (uint32_t k = 0; k < 11; ++k) StrCopyW(r->texts[k], p.texts[k] ? p.texts[k] : L"", kSizes[k]);
    r->count = p.count;
    if (p.count) {
        std::memcpy(r->listA, p.listA, 4 * p.count);
        std::memcpy(r->listB, p.listB, 4 * p.count);
    }
    GcQueueRequest(r);
}

int GcOpsOnStoreValue(const void* record, void*) {
    uint32_t serial, value;
    std::memcpy(&serial, static_cast<const uint8_t*>(record) + 4, 4);
    std::memcpy(&value, static_cast<const uint8_t*>(record) + 8, 4);
    GcRequest* r = GcFindRequest(serial);
    if (r && r->state == kGcStateExecuting && (r->kind & 0xFFFF) == kNumberPayByCard)
        static_cast<CardRequest*>(r)->out[1] = value;
    return 1;
}

int GcOpsOnStoreValues(const void* record, void*) {
    uint32_t f[9];
    std::memcpy(f, static_cast<const uint8_t*>(record) + 4, sizeof f);
    GcRequest* r = GcFindRequest(f[0]);
    if (!r || r->state != kGcStateExecuting || (r->kind & 0xFFFF) != kNumberPayByCard) return 1;
    uint32_t* out = static_cast<CardRequest*>(r)->out;
    float f6;
    std::memcpy(&f6, &f[6], 4);
    f6 = -f6;
    out[1] = f[1];
    out[2] = f[3];
    out[3] = f[2];
    out[4] = f[4];
    out[5] = f[5];
    std::memcpy(&out[6], &f6, 4);
    out[7] = f[7];
    out[8] = f[8];
    return 1;
}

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
