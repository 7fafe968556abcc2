// AcctCliContext: slot 10's record, the feature table, the account service's incoming game
// messages (it sends none) and the resets.
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Acct/AcctCliMsg.h"

#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcLinks.h"

#include "Engine/Frames/FrApi.h"

#include <algorithm>
#include <cstring>

namespace {

// Field n of a message record starts at byte 4 + 4 * n, so field 2 is read at byte 12. Copying
// with memcpy keeps the read valid whatever the record's alignment.
uint32_t U(const void* record, uint32_t field) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + 4 + 4 * field, 4);
    return v;
}

// The table must be sorted by id. With ids 2, 5 and 9, a search for 6 gives the position of 9 and
// one for 10 gives the end, so callers compare the id before they count the result as a hit.
std::vector<AcctFeature>::iterator FindFeature(std::vector<AcctFeature>& table, uint32_t id) {
    return std::lower_bound(table.begin(), table.end(), id,
                            [](const AcctFeature& f, uint32_t wanted) { return f.id < wanted; });
}

const AcctFeature* Feature(uint32_t id) {
    AcctCliContext* ctx = AcctCliCtx();
    if (!ctx) return nullptr;
    auto it = FindFeature(ctx->features, id);
    return it != ctx->features.end() && it->id == id ? &*it : nullptr;
}

int On16(const void* record, void*) {
    AcctCliContext* ctx = AcctCliCtx();
    if (!ctx) return 1;
    const AcctFeature f{U(record, 0), U(record, 1), U(record, 2)};
    // Overwriting a known id and inserting a new one at the found position keeps the table sorted
    // with unique ids, which the bisection relies on.
    auto it = FindFeature(ctx->features, f.id);
    if (it != ctx->features.end() && it->id == f.id)
        *it = f;
    else
        ctx->features.insert(it, f);
    const uint32_t r[3] = {f.id, f.total, f.used};
    FrameBroadcast(kUiAcctFeature, reinterpret_cast<intptr_t>(r), 0);
    return 1;
}

int On23(const void* record, void*) {
    wchar_t text[122];
    SvcCopyText(text, 122, reinterpret_cast<const wchar_t*>(static_cast<const uint8_t*>(record) + 4));
    FrameBroadcast(kUiAcctText, reinterpret_cast<intptr_t>(text), 0);
    return 1;
}

constexpr uint32_t U8 = kMsgU8;
constexpr uint32_t U16 = kMsgU16;
constexpr uint32_t U32 = kMsgU32;
// Each layout begins with its message code. Handlers read the fields by position as 4-byte words,
// U8 and U16 included, so a layout and its handler must change together: the fifth field of 24 is
// U(record, 4).
const uint32_t kIn16[] = {16, U16, U16, U16};
const uint32_t kIn17[] = {17, U8};
const uint32_t kIn18[] = {18, U16};
const uint32_t kIn19[] = {19, U16};
const uint32_t kIn23[] = {23, MsgString(122)};
const uint32_t kIn24[] = {24, U8, U8, U32, U32, U8};
const uint32_t kIn25[] = {25, MsgListCount(8, 2), kMsgListBlock};
const uint32_t kIn26[] = {26, U16, U8, MsgRepeat(64), U32};
const uint32_t kIn27[] = {27, U16, MsgRepeat(64), U32};
const uint32_t kIn28[] = {28};
const uint32_t kIn29[] = {29, U16, U8};
const uint32_t kIn30[] = {30, MsgListCount(128, 2), kMsgListBlock};
#define WORDS(a) uint32_t(sizeof(a) / sizeof((a)[0]))
#define ROW(code, handler) {kIn##code, WORDS(kIn##code), &handler}
const MsgInDef kInRows[] = {
    ROW(16, On16),
    ROW(17, AcctCliOnHeroLocked),
    ROW(18, AcctCliOnPvpLocked),
    ROW(19, AcctCliOnSkillLocked),
    ROW(23, On23),
    ROW(24, AcctCliOnHeroUnlocked),
    ROW(25, AcctCliOnHeroSet),
    ROW(26, AcctCliOnPvpUnlocked),
    ROW(27, AcctCliOnPvpListEntry),
    ROW(28, AcctCliOnPvpListEnd),
    ROW(29, AcctCliOnSkillUnlocked),
    ROW(30, AcctCliOnSkillSet),
};

void* Create() { return AcctCliContextCreate(); }

struct Register {
    Register() {
        SvcRegisterUnit({PropSlotAccount, &Create, &AcctCliContextDestroy, nullptr, 0, kInRows, WORDS(kInRows)});
        SvcLinksGet().accountReset = &AcctCliReset;
    }
};
// Constructing this object registers the service. It stands below the tables because objects in
// one file are initialised in order of definition.
const Register s_register;

} // namespace

AcctCliContext* AcctCliCtx() { return SvcGet<AcctCliContext>(PropSlotAccount); }

void* AcctCliContextCreate() {
    auto* ctx = new AcctCliContext{};
    AcctCliFullReset(ctx);
    return ctx;
}

void AcctCliContextDestroy(void* context) {
    auto* ctx = static_cast<AcctCliContext*>(context);
    if (!ctx) return;
    // Folders and entries are held as raw pointers, so the reset has to delete them before the
    // record goes.
    AcctCliFullReset(ctx);
    delete ctx;
}

void AcctCliFullReset(AcctCliContext* ctx) {
    ctx->features.clear();
    AcctCliTemplateUnloadAll(ctx);
    ctx->unlocks = AcctCliUnlock{};
}

void AcctCliReset() {
    AcctCliContext* ctx = AcctCliCtx();
    if (!ctx) return;
    ctx->features.clear();
    AcctCliUnlock& u = ctx->unlocks;
    // A PvP list still arriving is dropped, so its entries cannot mix with the next one. The
    // finished list, the hero and skill sets and the templates stay.
    u.pendingWords.clear();
    u.pendingTable.clear();
    u.pendingBits.clear();
}

uint32_t AcctCliGetFeatureAvailable(uint32_t feature) {
    const AcctFeature* f = Feature(feature);
    // Total 5 and used 2 give 3; used 7 gives 0 instead of wrapping below zero. An unknown id also
    // gives 0.
    return f && f->used < f->total ? f->total - f->used : 0;
}

uint32_t AcctCliGetFeatureTotal(uint32_t feature) {
    const AcctFeature* f = Feature(feature);
    return f ? f->total : 0;
}

// ---- Bit sets ------------------------------------------------------------------------------

void AcctBitsSet(AcctBits& bits, uint32_t n) {
    if (n / 32 >= bits.size()) bits.resize(n / 32 + 1, 0);
    bits[n / 32] |= 1u << (n % 32);
}

void AcctBitsClear(AcctBits& bits, uint32_t n) {
    if (n / 32 >= bits.size()) return;
    // Clearing bit 66 of {1, 0, 4} empties word 2, and the loop below then drops both trailing
    // zero words, leaving {1}.
    bits[n / 32] &= ~(1u << (n % 32));
    while (!bits.empty() && bits.back() == 0) bits.pop_back();
}

uint32_t AcctBitsTest(const AcctBits& bits, uint32_t n) {
    return n / 32 < bits.size() && (bits[n / 32] >> (n % 32) & 1) ? 1 : 0;
}
