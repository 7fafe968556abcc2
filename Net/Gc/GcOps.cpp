// GcOps: the account operations (see GcOps.h). Main thread only; no lock.
#include "Net/Gc/GcOps.h"

#include "Base/crypt/Cpt.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcCardCipher.h"
#include "Net/Gc/GcConn.h"
#include "Net/Gc/GcLogin.h"

#include <cstring>
#include <initializer_list>
#include <memory>

namespace {

// Carries out account operations against the account server and reports their outcome as events. A
// public function typically allocates a request, copies its inputs into it and hands it to the
// queue; Execute later sends the message, and the server's answers are matched to the waiting
// request by serial and written into its result record. Complete then puts the result in front and
// posts the record, in some cases after updating the account state that GcLogin keeps. Other
// handlers turn a server message straight into an event, and a few small send functions check the
// connection status and send at once without a request.
const char kSrc[] = "GcOps";

// Request numbers of the operations.
constexpr uint32_t kNumberCreateAccount = 0;
constexpr uint32_t kNumberChangeEmail = 2;
constexpr uint32_t kNumberValidation = 3;
constexpr uint32_t kNumberAccountText = 4;
constexpr uint32_t kNumberPassword = 5;
constexpr uint32_t kNumberPrefs = 7;
constexpr uint32_t kNumberSetAddress = 9;
constexpr uint32_t kNumberGetAddress = 10;
constexpr uint32_t kNumberDeleteCharacter = 12;
constexpr uint32_t kNumberDistrictCounts = 14;
constexpr uint32_t kNumberSelectCharacter = 17;
constexpr uint32_t kNumberCreateCharacter = 18;
constexpr uint32_t kNumberRenameCharacter = 19;
constexpr uint32_t kNumberAddFriend = 22;
constexpr uint32_t kNumberStoreOpen = 28;
constexpr uint32_t kNumberCatalog = 29;
constexpr uint32_t kNumberPlaceOrder = 30;
constexpr uint32_t kNumberSetContact = 31;
constexpr uint32_t kNumberPayByCard = 32;
constexpr uint32_t kNumberPhoneStart = 33;
constexpr uint32_t kNumberPhoneConfirm = 34;
constexpr uint32_t kNumberCheckout = 35;
constexpr uint32_t kNumberStoreClose = 36;
constexpr uint32_t kNumberOffer = 37;
constexpr uint32_t kNumberAccountCode = 38;

// Goes through memcpy because the offset is in bytes and need not be aligned for a 32-bit read.
uint32_t U32At(const void* record, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, 4);
    return v;
}

void PutU32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }

// A request that sends one message and posts a result record: the result, then what the
// operation and the server's answers put after it. Texts the message carries are copied
// into the request, so the caller's buffers need not outlive the call.
class OpRequest : public GcRequest {
public:
    // The record is allocated zeroed, so fields that neither the operation nor an answer fills are
    // posted as zero. The message code becomes word 0.
    OpRequest(uint32_t number, uint32_t event, uint32_t recordSize, uint32_t code, uint32_t kindBits = 0)
        : GcRequest(kGcKindRequest | kindBits | number, 3), event(event), size(recordSize),
          record(new uint8_t[recordSize]()) {
        Word(code);
    }
    // Wipes the digests and the text copies before their memory is released. The wipe runs in the
    // destructor so that it also covers a request that is destroyed without having been sent.
    ~OpRequest() override {
        MemWipe(secret, sizeof secret);
        if (texts) MemWipe(texts.get(), textCapacity * sizeof(wchar_t));
    }
    // Slot 1 receives the serial just before sending, replacing the zero that builders such as
    // GcStoreOpen append there. Server answers quote this serial, and Executing uses it to find
    // the request again.
    void Execute() override {
        words[1] = serial;
        GcAuthSend(words, count);
    }
    // Bytes 0 to 3 of the record belong to the result and are overwritten here, so operation data
    // starts at byte 4. Subclasses that update the account state do so first and call this last,
    // so the state is current before the event is posted.
    void Complete() override {
        std::memcpy(record.get(), &result, 4);
        GcPost(event, 0, record.get(), size);
    }
    // The low 16 bits of kind hold the request number; the bits above carry flags such as
    // kGcKindLoginState, which may be added after construction.
    uint32_t Number() const { return kind & 0xFFFF; }

    void Word(MsgWord w) {
        ED_ASSERT(count < kMaxWords, kSrc, __LINE__);
        words[count++] = w;
    }
    // Reserves room for the texts of the message (in characters, terminators included).
    void ReserveTexts(uint32_t characters) {
        // Call this once, before the first Text. Replacing the buffer later would free memory that
        // message words already point into, and textUsed is not reset.
        texts.reset(new wchar_t[characters]());
        textCapacity = characters;
    }
    // Copies a text of at most n - 1 characters (lower-cased when asked) and adds it to the
    // message; returns the copy.
    const wchar_t* Text(const wchar_t* text, uint32_t n, bool lower = false) {
        // Each text takes its full width n, whatever its length, so the reserve must be the sum of
        // the widths: two names of 20 need ReserveTexts(40).
        ED_ASSERT(textUsed + n <= textCapacity, kSrc, __LINE__);
        wchar_t* at = texts.get() + textUsed;
        textUsed += n;
        if (lower)
            StrCopyLowerW(at, text ? text : L"", n);
        else
            StrCopyW(at, text ? text : L"", n);
        // The word is a pointer into the request's buffer, which is why that buffer has to stay in
        // place until the message is sent.
        Word(reinterpret_cast<MsgWord>(at));
        return at;
    }
    void Bytes(const void* data, uint32_t n) {
        Word(reinterpret_cast<MsgWord>(data));
        (void)n;
    }
    uint8_t* At(uint32_t offset) {
        // Checks the start of the field only; the caller has to make sure that what it writes from
        // there still ends within size.
        ED_ASSERT(offset < size, kSrc, __LINE__);
        return record.get() + offset;
    }
    void PutText(uint32_t offset, const wchar_t* text, uint32_t n) {
        // Here the whole field is checked, with n counted in characters of two bytes: a
        // 20-character name at byte 48 ends at 88, exactly the size of a friend record.
        ED_ASSERT(offset + 2 * n <= size, kSrc, __LINE__);
        StrCopyW(reinterpret_cast<wchar_t*>(record.get() + offset), text ? text : L"", n);
    }

    static constexpr uint32_t kMaxWords = 48;
    // The event that Complete posts, with the record as its payload.
    uint32_t event;
    // The number of bytes posted and the limit for At and PutText. It can be smaller than the
    // allocation: GcStoreCheckout lowers it to keep its lists out of the event.
    uint32_t size;
    std::unique_ptr<uint8_t[]> record;
    // Message under construction: the code, usually the serial, then values or pointers. What the
    // pointers refer to must stay alive until GcAuthSend has run.
    MsgWord words[kMaxWords] = {};
    uint32_t count = 0;
    std::unique_ptr<wchar_t[]> texts;
    uint32_t textCapacity = 0;
    uint32_t textUsed = 0;
    // Room for two 20-byte digests, the second at offset 20. Account creation uses only the first.
    uint8_t secret[48] = {};
};

// An operation's request, when the serial of `record` (its first field) names one that
// waits for its answer and has one of the numbers.
OpRequest* Executing(const void* record, std::initializer_list<uint32_t> numbers) {
    GcRequest* r = GcFindRequest(U32At(record, 4));
    // An answer that comes before sending or after completion is dropped here, because its request
    // is not in the executing state.
    if (!r || r->state != kGcStateExecuting) return nullptr;
    // The number check also makes the downcast valid. PrefsRequest, for example, derives from
    // GcRequest directly, so its number must not be passed to this function.
    for (uint32_t n : numbers)
        if ((r->kind & 0xFFFF) == n) return static_cast<OpRequest*>(r);
    return nullptr;
}

// Ends the wait with a result but posts nothing; the event comes from the request's Complete. Once
// the state has changed, Executing no longer returns this request, so later messages with its
// serial are ignored.
void Answer(GcRequest* r, int32_t result) {
    r->result = result;
    r->state = kGcStateAnswered;
}

// Preferences upload: message 33 {serial, size}, then 32 {serial, chunk} per chunk.
class PrefsRequest : public GcRequest {
public:
    PrefsRequest() : GcRequest(kGcKindRequest | kNumberPrefs, 3) {}
    void Execute() override {
        uint8_t bytes[kGcPrefsMax];
        // The blob is read when the request is sent, not when it was queued, so an upload carries
        // the newest preferences stored by then.
        const uint32_t n = GcLoginGetPrefs(bytes);
        const MsgWord head[] = {33, serial, n};
        GcAuthSend(head, 3);
        uint32_t at = 0;
        // The loop body runs at least once, so empty preferences still produce one chunk message
        // of size 0. With n equal to kGcPrefsChunk + 1 it sends a full chunk and then one of a
        // single byte.
        do {
            const uint32_t chunk = n - at < kGcPrefsChunk ? n - at : kGcPrefsChunk;
            const MsgWord words[] = {32, serial, chunk, reinterpret_cast<MsgWord>(bytes + at)};
            GcAuthSend(words, 4);
            at += chunk;
        } while (at < n);
    }
    void Complete() override {
        // The upload's result becomes the preferences state, which GcLoginPrefsState returns from
        // then on. The null pointer and size 0 accompany a change of state without new bytes.
        GcLoginSetPrefs(nullptr, 0, result);
        GcPost(kGcEventPrefsStored, 0, &result, 4);
    }
};

// The password and e-mail changes compute their challenge digest when they are sent: the
// challenge is the current connection's. `secret` holds the old digest, then the new one.
class CredentialRequest : public OpRequest {
public:
    CredentialRequest(uint32_t number, uint32_t event, uint32_t size, uint32_t code)
        : OpRequest(number, event, size, code) {}
    // Proves knowledge of the old password without sending its digest: the digest is hashed with a
    // fresh nonce and the connection's challenge, and only that hash goes out, next to the new
    // digest.
    void Execute() override {
        uint32_t nonce = 0;
        GcRandomFill(sizeof nonce, &nonce);
        uint8_t challenge[20];
        LoginHashChallenge(nonce, GcAuthChallenge(), secret, challenge);
        // {code, serial, nonce, challenge digest, new digest, [e-mail]}
        words[1] = serial;
        // Words 2 to 4 were left open by the builder, which set count to 5. An e-mail text, if
        // there is one, already sits in word 5.
        words[2] = nonce;
        words[3] = reinterpret_cast<MsgWord>(challenge);
        words[4] = reinterpret_cast<MsgWord>(secret + 20);
        GcAuthSend(words, count);
        MemWipe(challenge, sizeof challenge);
        // With the digests gone the request cannot be sent a second time. The wipe also relies on
        // GcAuthSend having read the pointed-to bytes before it returns.
        MemWipe(secret, sizeof secret);
    }
};

class ChangeEmailRequest : public CredentialRequest {
public:
    ChangeEmailRequest() : CredentialRequest(kNumberChangeEmail, kGcEventEmailChanged, 260, 5) {}
    void Complete() override {
        // The account name follows the e-mail only after the server accepted the change, and only
        // for the account values that GcChangeEmail selects.
        if (result == 0 && renames) GcLoginSetAccountName(email);
        CredentialRequest::Complete();
    }
    // Keeps the address with the caller's upper and lower case for the stored account name, while
    // the message and the event use the lower-cased form.
    wchar_t email[64] = {};
    bool renames = false;
};

// The card payment: message 54. The card number and its second text travel only inside the
// enciphered block; the copies are zeroed once the message is packed.
class CardRequest : public OpRequest {
public:
    CardRequest() : OpRequest(kNumberPayByCard, kGcEventCardPayment, 36, 54) {}
    // Covers a request that is dropped before Execute has wiped the two texts itself.
    ~CardRequest() override {
        MemWipe(card, sizeof card);
        MemWipe(second, sizeof second);
    }
    // Builds its own message in a local array instead of using the base class's words: code,
    // serial, five values, cipher block, visible digits, twelve texts and the two lists, 25 words
    // in total.
    void Execute() override {
        uint8_t block[256] = {};
        ZuvEncrypt(sizeof block, block, card, second);
        wchar_t visible[5];
        // Must run before the card number is wiped, since it takes the visible digits from it.
        GcCardVisibleText(card, visible);
        MemWipe(card, sizeof card);
        MemWipe(second, sizeof second);
        MsgWord w[32];
        uint32_t n = 0;
        w[n++] = 54;
        w[n++] = serial;
        for (uint32_t k = 0; k < 5; ++k) w[n++] = fiveWords[k];
        w[n++] = reinterpret_cast<MsgWord>(block);
        w[n++] = reinterpret_cast<MsgWord>(visible);
        for (uint32_t k = 0; k < 6; ++k) w[n++] = reinterpret_cast<MsgWord>(cardTexts[k]);
        // The expiry text goes between the sixth and the seventh of the other texts, which is why
        // cardTexts is sent in two loops.
        w[n++] = reinterpret_cast<MsgWord>(expiry);
        for (uint32_t k = 6; k < 11; ++k) w[n++] = reinterpret_cast<MsgWord>(cardTexts[k]);
        // The count is sent twice, once in front of each list, although both lists share one
        // length.
        w[n++] = listCount;
        w[n++] = reinterpret_cast<MsgWord>(listA);
        w[n++] = listCount;
        w[n++] = reinterpret_cast<MsgWord>(listB);
        GcAuthSend(w, n);
        MemWipe(block, sizeof block);
    }
    uint32_t fiveWords[5] = {};
    wchar_t card[32] = {};
    wchar_t second[6] = {};
    wchar_t expiry[8] = {};
    wchar_t cardTexts[11][64] = {};
    uint32_t listCount = 0;
    uint32_t listA[128] = {};
    uint32_t listB[128] = {};
};

// Account creation: {result, 0, chapters, features, account name, address, territory, 0}.
class CreateAccountRequest : public OpRequest {
public:
    CreateAccountRequest() : OpRequest(kNumberCreateAccount, kGcEventAccountCreated, 184, 3) {}
    int Start() override {
        // Creating an account opens its connection first, because there need not be a logged-in
        // session to send on.
        GcAuthConnect(0);
        return 1;
    }
    void Execute() override {
        // The old account's state is dropped at the moment of sending, not when the request is
        // queued, so a request that is cancelled earlier leaves that state alone.
        GcLoginClearForNewAccount();
        kind |= kGcKindLoginState;
        words[1] = serial;
        GcAuthSend(words, count);
        MemWipe(secret, sizeof secret);
    }
    void Complete() override {
        // A cancelled creation also shuts down the channel; other outcomes leave it as it is.
        if (result == kGcResultCancelled) GcConnShutdownChannel(3);
        OpRequest::Complete();
    }
    // The name sent by the server replaces the lower-cased copy that GcCreateAccount placed at
    // byte 24 of the record.
    void OnString(const wchar_t* text) override { PutText(24, text, 64); }
    void OnAddress(const ExeSockAddr* address, uint32_t territory) override {
        // The address takes bytes 152 to 175, directly behind the 128 bytes of the account name,
        // and the territory follows at 176.
        std::memcpy(At(152), address, 24);
        PutU32(At(176), territory);
    }
};

// Character selection: {result, name, character key, address, territory}.
class SelectRequest : public OpRequest {
public:
    SelectRequest() : OpRequest(kNumberSelectCharacter, kGcEventCharacterSelected, 88, 10) {}
    void Execute() override {
        OpRequest::Execute();
        static const uint8_t zero[16] = {};
        // The previous character is forgotten only after the request has gone out. The message is
        // not affected, because its name is the request's own copy.
        GcLoginSetCurrentCharacter(L"", zero);
        kind |= kGcKindLoginState;
    }
    void Complete() override {
        // The key at byte 44 was put there by GcOpsOnLoginData while the request was waiting. The
        // null name means that only the key is set.
        if (result == 0) GcLoginSetCurrentCharacter(nullptr, At(44));
        OpRequest::Complete();
    }
    void OnAddress(const ExeSockAddr* address, uint32_t territory) override {
        std::memcpy(At(60), address, 24);
        PutU32(At(84), territory);
    }
};

class DeleteRequest : public OpRequest {
public:
    DeleteRequest() : OpRequest(kNumberDeleteCharacter, kGcEventCharacterDeleted, 44, 7) {}
    void Complete() override {
        // The name is read back from the record, so the caller's text is not needed when the
        // answer arrives.
        if (result == 0) GcLoginMarkCharacterDeleted(reinterpret_cast<const wchar_t*>(At(4)));
        OpRequest::Complete();
    }
};

// Character creation: {result, size, name, appearance}.
class CreateCharacterRequest : public OpRequest {
public:
    CreateCharacterRequest() : OpRequest(kNumberCreateCharacter, kGcEventCharacterCreated, 112, 9) {}
    void Complete() override {
        if (result == 0)
            GcLoginSetCharacter(reinterpret_cast<const wchar_t*>(At(8)), key, U32At(At(0), 4), At(48));
        OpRequest::Complete();
    }
    // Not part of the message. It is kept here so that the character list entry can get its key
    // once the server has accepted the creation; it stays zero when the caller passes null.
    uint8_t key[16] = {};
};

// Renaming: {result, new name, old name}.
class RenameRequest : public OpRequest {
public:
    RenameRequest(uint32_t event, uint32_t code) : OpRequest(kNumberRenameCharacter, event, 84, code) {}
    void Complete() override {
        if (result == 0)
            GcLoginRenameCharacter(reinterpret_cast<const wchar_t*>(At(44)), reinterpret_cast<const wchar_t*>(At(4)));
        OpRequest::Complete();
    }
};

// A friend request: {result, value, name, second name}; a non-empty text of the server
// replaces the second name.
class FriendRequest : public OpRequest {
public:
    FriendRequest(uint32_t code) : OpRequest(kNumberAddFriend, kGcEventFriend, 88, code) {}
    void OnString(const wchar_t* text) override {
        // An empty answer keeps the name given by the caller, so the event still says whom the
        // request was about.
        if (text[0]) PutText(48, text, 20);
    }
};

bool Ready() { return GcAuthStatus(nullptr) == 0; }

OpRequest* NewOp(uint32_t number, uint32_t event, uint32_t size, uint32_t code, uint32_t texts = 0) {
    auto* r = new OpRequest(number, event, size, code);
    if (texts) r->ReserveTexts(texts);
    return r;
}

// The seven address texts of messages 40 and 5 and of event 24.
const uint32_t kAddressSizes[7] = {28, 28, 32, 32, 12, 28, 28};
// The sixteen texts of the store order.
const uint32_t kOrderSizes[16] = {64, 16, 256, 32, 28, 28, 32, 32, 28, 4, 32, 4, 28, 12, 20, 64};

// Gives the character count for ReserveTexts. For the seven address texts it is 188, which at two
// bytes each makes the 376 bytes that GcOpsOnAddressTexts copies.
uint32_t Sum(const uint32_t* sizes, uint32_t n) {
    uint32_t total = 0;
    for (uint32_t k = 0; k < n; ++k) total += sizes[k];
    return total;
}

// Account message 30's words into a result record after its result: f1, f3, f2, f4, f5, the
// float f6 negated, f7, f8; f2 is left out (its slot stays zero) for the checkout.
void TakeStoreValues(uint8_t* out, const void* record, bool withF2) {
    // Element 0 is the serial, so the indices match the names f1 to f8.
    uint32_t f[9];
    std::memcpy(f, static_cast<const uint8_t*>(record) + 4, sizeof f); // serial, f1..f8
    float f6;
    std::memcpy(&f6, &f[6], 4);
    // The sign is flipped on the float value, not on its bits as an integer: a received -2.5 is
    // stored as 2.5. The memcpy on both sides moves the bits without a numeric conversion.
    f6 = -f6;
    uint32_t v[8] = {f[1], f[3], withF2 ? f[2] : 0u, f[4], f[5], 0, f[7], f[8]};
    std::memcpy(&v[5], &f6, 4);
    std::memcpy(out, v, sizeof v);
}

} // namespace

// ---- Account -------------------------------------------------------------------------------------

void GcCreateAccount(const wchar_t* account, const wchar_t* password, const wchar_t* creation) {
    // Comes before the new request exists, so the cancellation cannot hit the creation itself.
    GcCancelRequests(0xFFFFFFFFu);
    auto* r = new CreateAccountRequest();
    r->ReserveTexts(64 + 26);
    r->Word(0);
    const wchar_t* name = r->Text(account, 64, true);
    // The digest is made from the lower-cased name that is also sent, so the case the player typed
    // does not change it.
    LoginHashCredentials(name, password, r->secret);
    r->Word(reinterpret_cast<MsgWord>(r->secret));
    r->Text(creation, 26, true);
    r->PutText(24, name, 64);
    GcQueueRequest(r);
}

void GcChangeEmail(const wchar_t* email, const wchar_t* password) {
    auto* r = new ChangeEmailRequest();
    wchar_t current[64], lower[64];
    GcGetAccountName(current, 64);
    StrCopyLowerW(current, current, 64);
    StrCopyLowerW(lower, email ? email : L"", 64);
    StrCopyW(r->email, email ? email : L"", 64);
    const uint32_t value = GcLoginAccountValue();
    // Read when the request is built, so a later change of the account value does not affect how
    // this answer is handled.
    r->renames = value == 2 || value == 3;
    LoginHashCredentials(current, password, r->secret);
    // The digest depends on the name as well as the password, so a new address needs a new digest
    // even though the password stays the same.
    LoginHashCredentials(lower, password, r->secret + 20);
    // Set before Text is called, so that the address becomes word 5 and the slots filled at
    // sending stay free.
    r->count = 5; // code, serial, nonce, challenge, new digest: filled when sent
    r->ReserveTexts(64);
    // An address that differs from the current name in case only is sent as an empty text. The
    // event still carries the full lower-cased address at byte 132.
    r->Text(StrCompareW(lower, current) == 0 ? L"" : lower, 64);
    r->PutText(4, current, 64);
    r->PutText(132, lower, 64);
    GcQueueRequest(r);
}

void GcRequestValidation() { GcQueueRequest(NewOp(kNumberValidation, kGcEventValidation, 4, 23)); }

void GcSendAccountText(const wchar_t* text) {
    OpRequest* r = NewOp(kNumberAccountText, kGcEventAccountText, 132, 24, 64);
    r->PutText(4, r->Text(text, 64, true), 64);
    GcQueueRequest(r);
}

void GcChangePassword(const wchar_t* oldPassword, const wchar_t* newPassword) {
    auto* r = new CredentialRequest(kNumberPassword, kGcEventPasswordChanged, 132, 25);
    wchar_t account[64];
    GcGetAccountName(account, 64);
    StrCopyLowerW(account, account, 64);
    LoginHashCredentials(account, oldPassword, r->secret);
    // Both digests use the same lower-cased account name; only the password differs.
    LoginHashCredentials(account, newPassword, r->secret + 20);
    r->count = 5;
    r->PutText(4, account, 64);
    GcQueueRequest(r);
}

void GcSetAccountAddress(const wchar_t* const texts[7]) {
    OpRequest* r = NewOp(kNumberSetAddress, kGcEventAddressStored, 4, 40, Sum(kAddressSizes, 7));
    r->Word(0);
    // A null array or a null entry becomes an empty text, so seven texts are sent in any case and
    // their positions keep their meaning.
    for (uint32_t k = 0; k < 7; ++k) r->Text(texts ? texts[k] : nullptr, kAddressSizes[k]);
    GcQueueRequest(r);
}

void GcGetAccountAddress() {
    OpRequest* r = NewOp(kNumberGetAddress, kGcEventAddress, 380, 34);
    r->Word(0);
    GcQueueRequest(r);
}

int GcOpsOnAddressTexts(const void* record, void*) {
    if (OpRequest* r = Executing(record, {kNumberGetAddress})) {
        std::memcpy(r->At(4), static_cast<const uint8_t*>(record) + 8, 376);
        Answer(r, 0);
    }
    return 1;
}

int GcPutAccountPrefs(uint32_t size, const void* bytes) {
    ED_ASSERT(size <= kGcPrefsMax && (size == 0 || bytes != nullptr), kSrc, __LINE__);
    // Until a login has delivered preferences there is nothing to replace, so the call is refused
    // with 0. Otherwise it returns 1, whether or not an upload was needed.
    if (GcLoginPrefsState() == -1) return 0;
    // Unchanged bytes are not uploaded, and no kGcEventPrefsStored follows for them.
    if (GcLoginPrefsEqual(bytes, size)) return 1;
    // The new bytes are stored before the request is queued, because PrefsRequest reads them from
    // there. The state is passed back unchanged until the upload has its result.
    GcLoginSetPrefs(bytes, size, GcLoginPrefsState());
    GcQueueRequest(new PrefsRequest());
    return 1;
}

// The buffer needs room for kGcPrefsMax bytes, as the size is known only afterwards. When it
// returns false the buffer is not touched.
bool GcGetAccountPrefs(void* out, uint32_t* size) {
    if (GcLoginPrefsState() == -1) {
        *size = 0;
        return false;
    }
    *size = GcLoginGetPrefs(out);
    return true;
}

void GcSendAccountCode(const wchar_t* code) {
    OpRequest* r = NewOp(kNumberAccountCode, kGcEventAccountCode, 4, 50, 10);
    r->Word(0);
    r->Text(code, 10);
    GcQueueRequest(r);
}

void GcQueryAccountOffer() {
    OpRequest* r = NewOp(kNumberOffer, kGcEventAccountOffer, 8, 53);
    r->Word(0);
    GcQueueRequest(r);
}

int GcOpsOnOffer(const void* record, void*) {
    // Stores the value without answering the request, which therefore stays in the executing
    // state.
    if (OpRequest* r = Executing(record, {kNumberOffer})) std::memcpy(r->At(4), static_cast<const uint8_t*>(record) + 8, 4);
    return 1;
}

// ---- Answers shared by the operations ---------------------------------------------------------

int GcOpsOnString(const void* record, void*) {
    // No request number is checked, since OnString is virtual and the request type decides what to
    // do with the text.
    GcRequest* r = GcFindRequest(U32At(record, 4));
    if (r && r->state == kGcStateExecuting) {
        wchar_t text[2048];
        // Copies the full 4,096 bytes whatever the text's length, then forces a terminator into
        // the last character.
        std::memcpy(text, static_cast<const uint8_t*>(record) + 8, sizeof text);
        text[2047] = 0;
        r->OnString(text);
    }
    return 1;
}

void GcOpsOnLoginData(const void* record) {
    const uint8_t* p = static_cast<const uint8_t*>(record);
    // One message serves two operations: a selection takes 16 bytes as the character key, a
    // creation takes the 16 bytes of chapters and features. Neither is answered here.
    if (OpRequest* r = Executing(record, {kNumberSelectCharacter}))
        std::memcpy(r->At(44), p + 48, 16);
    else if (OpRequest* c = Executing(record, {kNumberCreateAccount}))
        std::memcpy(c->At(8), p + 16, 16);
}

// ---- Characters ----------------------------------------------------------------------------------

void GcSelectCharacter(const wchar_t* name) {
    auto* r = new SelectRequest();
    r->ReserveTexts(20);
    r->Word(0);
    r->PutText(4, r->Text(name, 20), 20);
    GcQueueRequest(r);
}

void GcDeleteCharacter(const wchar_t* name) {
    auto* r = new DeleteRequest();
    r->ReserveTexts(20);
    r->Word(0);
    const wchar_t* copy = r->Text(name, 20);
    r->PutText(4, copy, 20);
    wchar_t current[20];
    GcGetCurrentCharacterName(current, 20);
    // Deleting the current character clears it right away, without waiting for the result. The
    // comparison uses the request's copy, so a name that is too long is compared in the shortened
    // form that is sent.
    if (StrCompareW(current, copy) == 0) {
        static const uint8_t zero[16] = {};
        GcLoginSetCurrentCharacter(L"", zero);
        r->kind |= kGcKindLoginState;
    }
    GcQueueRequest(r);
}

void GcCreateCharacter(const wchar_t* name, const uint8_t key[16], uint32_t size, const void* appearance) {
    // 64 bytes is the space between the appearance at byte 48 and the end of the 112-byte record.
    ED_ASSERT(size <= 64 && (size == 0 || appearance != nullptr), kSrc, __LINE__);
    auto* r = new CreateCharacterRequest();
    r->ReserveTexts(20);
    r->Word(0);
    r->PutText(8, r->Text(name, 20), 20);
    if (key) std::memcpy(r->key, key, 16);
    PutU32(r->At(4), size);
    if (size) std::memcpy(r->At(48), appearance, size);
    r->Word(size);
    // Points into the result record itself, so the one copy serves the message, the character list
    // and the event.
    r->Word(reinterpret_cast<MsgWord>(r->At(48)));
    GcQueueRequest(r);
}

namespace {

void Rename(const wchar_t* oldName, const wchar_t* newName, uint32_t event, uint32_t code) {
    auto* r = new RenameRequest(event, code);
    r->ReserveTexts(40);
    r->Word(0);
    // The message names the old character first, while the record holds the new name first, at
    // byte 4, and the old one at 44.
    r->PutText(44, r->Text(oldName, 20), 20);
    r->PutText(4, r->Text(newName, 20), 20);
    GcQueueRequest(r);
}

} // namespace

void GcRenameCharacter(const wchar_t* oldName, const wchar_t* newName) {
    Rename(oldName, newName, kGcEventCharacterRenamed, 42);
}

void GcRenameCharacterPaid(const wchar_t* oldName, const wchar_t* newName) {
    Rename(oldName, newName, kGcEventCharacterRenamedPaid, 55);
}

// ---- District populations -------------------------------------------------------------------------

void GcRequestDistrictCounts(uint32_t a, uint32_t b, uint32_t c) {
    auto* r = new OpRequest(kNumberDistrictCounts, kGcEventDistrictCounts, 64, 11, kGcKindGameRoad);
    r->Word(0);
    r->Word(a);
    // The message order is a, c, b, but the record keeps a, b, c.
    r->Word(c);
    r->Word(b);
    PutU32(r->At(4), a);
    PutU32(r->At(8), b);
    PutU32(r->At(12), c);
    GcQueueRequest(r);
}

// Message 26: {serial, count, (index, count) pairs}.
int GcOpsOnDistrictCounts(const void* record, void*) {
    OpRequest* r = Executing(record, {kNumberDistrictCounts});
    if (!r) return 1;
    const uint32_t pairs = U32At(record, 8);
    uint32_t total = U32At(r->At(16), 0);
    // At most 11 pairs are read, one per slot of the record. An index of 11 or more counts toward
    // the total but has no slot: pairs (3, 10) and (12, 5) give a total of 15 and 10 in slot 3, at
    // byte 32. Repeated indices add up.
    for (uint32_t k = 0; k < pairs && k < 11; ++k) {
        const uint32_t index = U32At(record, 12 + 8 * k);
        const uint32_t n = U32At(record, 16 + 8 * k);
        total += n;
        if (index < 11) PutU32(r->At(20 + 4 * index), U32At(r->At(20 + 4 * index), 0) + n);
    }
    PutU32(r->At(16), total);
    Answer(r, 0);
    return 1;
}

// ---- Friends and chat -------------------------------------------------------------------------------

void GcAddFriend(const wchar_t* name, uint32_t value) {
    auto* r = new FriendRequest(12);
    r->ReserveTexts(20);
    r->Word(0);
    r->Word(value);
    PutU32(r->At(4), value);
    // This form knows one name only and puts it in the second name's field; the first name at byte
    // 8 stays empty.
    r->PutText(48, r->Text(name, 20), 20);
    GcQueueRequest(r);
}

void GcAddFriend(const wchar_t* name, const wchar_t* secondName, uint32_t value) {
    auto* r = new FriendRequest(26);
    r->ReserveTexts(40);
    r->Word(0);
    r->Word(value);
    PutU32(r->At(4), value);
    r->PutText(8, r->Text(name, 20), 20);
    r->PutText(48, r->Text(secondName, 20), 20);
    GcQueueRequest(r);
}

// Message 10 {serial, value, name}: a notice for the executing request of that serial.
int GcOpsOnFriendNotice(const void* record, void*) {
    GcRequest* r = GcFindRequest(U32At(record, 4));
    if (!r || r->state != kGcStateExecuting) return 1;
    // The layout matches the record of FriendRequest with result 0. The request is not answered,
    // so its own event can still follow this one.
    uint8_t e[88] = {};
    PutU32(e + 4, U32At(record, 8));
    std::memcpy(e + 48, static_cast<const uint8_t*>(record) + 12, 40);
    e[86] = e[87] = 0;
    GcPost(kGcEventFriend, 0, e, sizeof e);
    return 1;
}

// Message 11 {value, text, text}: event 44 {text, text, value}.
int GcOpsOnNames(const void* record, void*) {
    uint8_t e[84];
    std::memcpy(e, static_cast<const uint8_t*>(record) + 8, 80);
    // Ends both 20-character texts at their last character, in case the server filled them
    // completely.
    e[38] = e[39] = e[78] = e[79] = 0;
    PutU32(e + 80, U32At(record, 4));
    GcPost(kGcEventNames, 0, e, sizeof e);
    return 1;
}

// Message 12 {value, name, text}: event 45 {value, name, the text with its terminator}.
int GcOpsOnTextLine(const void* record, void*) {
    uint8_t e[46 + 512] = {};
    PutU32(e, U32At(record, 4));
    std::memcpy(e + 4, static_cast<const uint8_t*>(record) + 8, 40 + 512);
    e[42] = e[43] = 0;
    e[44 + 510] = e[44 + 511] = 0;
    const uint32_t length = StrLenW(reinterpret_cast<const wchar_t*>(e + 44));
    // The event is only as long as the text requires: two characters give 46 + 6 = 52 bytes, and
    // the maximum of 255 gives 558, the whole buffer.
    GcPost(kGcEventTextLine, 0, e, 46 + 2 * (length + 1));
    return 1;
}

// Message 13 {value, value, text, text}: event 46.
int GcOpsOnPairTexts(const void* record, void*) {
    GcPairTexts e{};
    const uint8_t* p = static_cast<const uint8_t*>(record);
    e.first = U32At(record, 4);
    e.second = U32At(record, 8);
    // The server's texts have 256 characters, half of each event field. The rest stays zero, and
    // the event has the same size for any text.
    std::memcpy(e.firstText, p + 12, 512);
    std::memcpy(e.secondText, p + 12 + 512, 512);
    e.firstText[255] = e.secondText[255] = 0;
    GcPost(kGcEventPairTexts, 0, &e, sizeof e);
    return 1;
}

// Messages 32 and 33 {value, u16, u8, u8, name}: events 40 and 41 {name, value, u8, u8, u16}.
namespace {
int FriendState(const void* record, uint32_t event) {
    uint8_t e[48] = {};
    std::memcpy(e, static_cast<const uint8_t*>(record) + 20, 40);
    e[38] = e[39] = 0;
    PutU32(e + 40, U32At(record, 4));
    // The small values arrive as full 32-bit words and are narrowed here to the event's 8-bit and
    // 16-bit fields.
    e[44] = uint8_t(U32At(record, 12));
    e[45] = uint8_t(U32At(record, 16));
    const uint16_t v = uint16_t(U32At(record, 8));
    std::memcpy(e + 46, &v, 2);
    GcPost(event, 0, e, sizeof e);
    return 1;
}
} // namespace
int GcOpsOnFriendState(const void* record, void*) { return FriendState(record, kGcEventFriendState); }
int GcOpsOnFriendState2(const void* record, void*) { return FriendState(record, kGcEventFriendState2); }

int GcSetFriendStatus(uint32_t status) {
    const int s = GcAuthStatus(nullptr);
    // When the connection is not ready, its status is returned and nothing is sent. These direct
    // sends create no request, so no result event follows.
    if (s != 0) return s;
    const MsgWord words[] = {14, status};
    GcAuthSend(words, 2);
    return 0;
}

int GcSendStoredText(const wchar_t* text) {
    const int s = GcAuthStatus(nullptr);
    if (s != 0) return s;
    // A local copy is enough because the message is sent before the function returns; texts beyond
    // 255 characters are cut.
    wchar_t copy[256];
    StrCopyW(copy, text ? text : L"", 256);
    const MsgWord words[] = {17, reinterpret_cast<MsgWord>(copy)};
    GcAuthSend(words, 2);
    return 0;
}

int GcSendLoginChoice(uint32_t value) {
    if (!Ready()) return GcAuthStatus(nullptr);
    // Only the low byte is sent, so 0x102 goes out as 2.
    const MsgWord words[] = {38, value & 0xFF};
    GcAuthSend(words, 2);
    return 0;
}

// ---- In-game store --------------------------------------------------------------------------------

void GcStoreOpen(uint32_t value) {
    OpRequest* r = NewOp(kNumberStoreOpen, kGcEventStore, 4, 29);
    r->Word(0);
    r->Word(value);
    GcQueueRequest(r);
}

void GcStoreClose() {
    OpRequest* r = NewOp(kNumberStoreClose, kGcEventStoreClosed, 4, 45);
    r->Word(0);
    GcQueueRequest(r);
}

void GcStoreGetCatalog(uint32_t variant) {
    OpRequest* r = NewOp(kNumberCatalog, kGcEventCatalog, sizeof(GcStoreCatalog), variant ? 48 : 39);
    r->Word(0);
    GcQueueRequest(r);
}

// Message 35 {serial, value, three 16-byte blocks, text}: one catalogue entry.
int GcOpsOnCatalogEntry(const void* record, void*) {
    OpRequest* r = Executing(record, {kNumberCatalog});
    if (!r) return 1;
    auto* c = reinterpret_cast<GcStoreCatalog*>(r->At(0));
    if (c->count >= 128) {
        LogPrintfA(LogProblem, "Store catalogue with more than 128 entries");
        // The entry beyond the limit ends the request with an error. Entries that follow find it
        // no longer executing and are ignored.
        Answer(r, kGcResultStoreTooLarge);
        return 1;
    }
    const uint8_t* p = static_cast<const uint8_t*>(record);
    const uint32_t j = c->count++;
    c->values[j] = U32At(record, 8);
    // Values are stored by word first and by entry last: word 2 of block 1 for entry 5 is read at
    // byte 12 + 16 + 8 = 36 and goes to planes[1][2][5].
    for (uint32_t a = 0; a < 3; ++a)
        for (uint32_t i = 0; i < 4; ++i) c->planes[a][i][j] = U32At(p, 12 + 16 * a + 4 * i);
    // There is one text for the whole catalogue, so the last entry received decides it.
    std::memcpy(c->text, p + 60, sizeof c->text);
    c->text[15] = 0;
    return 1;
}

// Message 29 {serial, first, second}: the catalogue is complete.
int GcOpsOnCatalogEnd(const void* record, void*) {
    if (OpRequest* r = Executing(record, {kNumberCatalog})) {
        // The two values change places: the message's second goes to byte 4 of the record and its
        // first to byte 8.
        PutU32(r->At(4), U32At(record, 12));
        PutU32(r->At(8), U32At(record, 8));
        Answer(r, 0);
    }
    return 1;
}

void GcStorePlaceOrder(const uint32_t words[5], const wchar_t* const texts[16]) {
    OpRequest* r = NewOp(kNumberPlaceOrder, kGcEventStore, 8, 31, Sum(kOrderSizes, 16));
    r->Word(0);
    for (uint32_t k = 0; k < 5; ++k) r->Word(words ? words[k] : 0);
    for (uint32_t k = 0; k < 16; ++k) r->Text(texts ? texts[k] : nullptr, kOrderSizes[k]);
    GcQueueRequest(r);
}

void GcStoreSetContact(const wchar_t* first, const wchar_t* second) {
    OpRequest* r = NewOp(kNumberSetContact, kGcEventStore, 8, 36, 64 + 16);
    r->Word(0);
    r->Text(first, 64);
    r->Text(second, 16);
    GcQueueRequest(r);
}

void GcStorePhoneStart(const uint32_t words[3], const wchar_t* text) {
    OpRequest* r = NewOp(kNumberPhoneStart, kGcEventPhoneStarted, 36, 51, 18);
    r->Word(0);
    for (uint32_t k = 0; k < 3; ++k) r->Word(words ? words[k] : 0);
    r->Text(text, 18);
    GcQueueRequest(r);
}

void GcStorePhoneConfirm(uint32_t first, uint32_t second) {
    OpRequest* r = NewOp(kNumberPhoneConfirm, kGcEventPhoneConfirmed, 92, 52);
    r->Word(0);
    r->Word(first);
    r->Word(second);
    GcQueueRequest(r);
}

// Message 36 {serial, first, second, text 4, text 20, text 16}.
int GcOpsOnPhoneConfirm(const void* record, void*) {
    if (OpRequest* r = Executing(record, {kNumberPhoneConfirm})) {
        std::memcpy(r->At(4), static_cast<const uint8_t*>(record) + 8, 88);
        auto* t = reinterpret_cast<wchar_t*>(r->At(12));
        // The three texts lie back to back with 4, 20 and 16 characters, so their last characters
        // are at 3, 23 and 39.
        t[3] = t[4 + 19] = t[24 + 15] = 0;
    }
    return 1;
}

void GcStoreCheckout(uint32_t count, const uint32_t* listA, const uint32_t* listB) {
    ED_ASSERT(count <= 128 && (count == 0 || (listA && listB)), kSrc, __LINE__);
    // Allocates 168 bytes for the event plus two lists of 128 words, 1,192 bytes in all.
    auto* r = new OpRequest(kNumberCheckout, kGcEventCheckout, 168 + 2 * 4 * 128, 43);
    // From here on Complete posts only the first 168 bytes, and At refuses offsets in the list
    // area. That is why the lists are reached through record directly.
    r->size = 168;
    // The lists travel from the request's own copy, behind the posted record.
    uint8_t* lists = r->record.get() + 168;
    if (count) {
        std::memcpy(lists, listA, 4 * count);
        std::memcpy(lists + 512, listB, 4 * count);
    }
    r->Word(0);
    r->Word(count);
    r->Word(reinterpret_cast<MsgWord>(lists));
    r->Word(count);
    r->Word(reinterpret_cast<MsgWord>(lists + 512));
    GcQueueRequest(r);
}

// Message 31 {serial, list, list}: the two lists must be of one length.
int GcOpsOnCheckoutLists(const void* record, void*) {
    const uint32_t first = U32At(record, 8);
    const uint32_t second = U32At(record, 12 + 64);
    if (first != second) {
        LogPrintfA(LogProblem, "Checkout answer with lists of %u and %u entries", first, second);
        return 0;
    }
    if (OpRequest* r = Executing(record, {kNumberCheckout})) {
        const uint8_t* p = static_cast<const uint8_t*>(record);
        PutU32(r->At(36), first);
        // The lists swap places: the message's second list goes to byte 40 and its first to byte
        // 104. The shared length is stored once, at byte 36, right behind the eight values from
        // TakeStoreValues.
        std::memcpy(r->At(40), p + 80, 64);
        std::memcpy(r->At(104), p + 12, 64);
    }
    return 1;
}

// Pads a one-digit month: "5/27" becomes "05/27", while "12/27" is copied as it is because its
// second character is not a slash. Null gives an empty text.
void GcCardExpiryText(const wchar_t* expiry, wchar_t out[8]) {
    if (expiry && expiry[0] && expiry[1] == L'/')
        StrPrintfW(out, 8, L"0%s", expiry);
    else
        StrCopyW(out, expiry ? expiry : L"", 8);
}

void GcCardVisibleText(const wchar_t* card, wchar_t out[5]) {
    const uint32_t n = card ? StrLenW(card) : 0;
    // Keeps the last four characters, so "12345678" gives "5678". A text of four or fewer is
    // copied whole, and null gives an empty text.
    StrCopyW(out, n > 4 ? card + n - 4 : (card ? card : L""), 5);
}

void GcStorePayByCard(const GcCardPayment& p) {
    ED_ASSERT(p.count <= 128 && (p.count == 0 || (p.listA && p.listB)), kSrc, __LINE__);
    // The width of each text, terminator included. None exceeds the 64 characters of a cardTexts
    // row.
    static const uint32_t kSizes[11] = {64, 64, 28, 4, 4, 12, 32, 28, 64, 64, 10};
    auto* r = new CardRequest();
    // The payment is copied in full, lists included, because the request is sent after this
    // function may have returned.
    std::memcpy(r->fiveWords, p.words, sizeof r->fiveWords);
    StrCopyW(r->card, p.card ? p.card : L"", 32);
    StrCopyW(r->second, p.second ? p.second : L"", 6);
    GcCardExpiryText(p.expiry, r->expiry);
    for (uint32_t k = 0; k < 11; ++k) StrCopyW(r->cardTexts[k], p.texts[k] ? p.texts[k] : L"", kSizes[k]);
    r->listCount = p.count;
    if (p.count) {
        std::memcpy(r->listA, p.listA, 4 * p.count);
        std::memcpy(r->listB, p.listB, 4 * p.count);
    }
    GcQueueRequest(r);
}

// Message 28 {serial, value}: the first word after the result of the order, contact and
// card requests.
int GcOpsOnStoreValue(const void* record, void*) {
    if (OpRequest* r = Executing(record, {kNumberPlaceOrder, kNumberSetContact, kNumberPayByCard}))
        std::memcpy(r->At(4), static_cast<const uint8_t*>(record) + 8, 4);
    return 1;
}

// Message 30 {serial, eight words}: the card, phone and checkout results.
int GcOpsOnStoreValues(const void* record, void*) {
    // Writes 32 bytes from byte 4, which fills the 36-byte card and phone records exactly. In the
    // checkout record the lists of GcOpsOnCheckoutLists follow, so the two messages can arrive in
    // either order.
    if (OpRequest* r = Executing(record, {kNumberPayByCard, kNumberPhoneStart, kNumberCheckout}))
        TakeStoreValues(r->At(4), record, r->Number() != kNumberCheckout);
    return 1;
}
