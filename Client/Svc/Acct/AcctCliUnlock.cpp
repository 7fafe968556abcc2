// AcctCliUnlock: the account's unlocked heroes, PvP upgrades (with the modifier words the server
// attaches to each) and skills: the messages that change them and the queries.
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Acct/AcctCliMsg.h"
#include "Client/Svc/SvcTest.h"

#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"

#include "Const/ConstItem.h"
#include "Engine/Frames/FrApi.h"

#include <algorithm>
#include <cstring>

namespace {

const uint8_t* Fields(const void* record) { return static_cast<const uint8_t*>(record) + 4; }
uint32_t U(const void* record, uint32_t field) {
    uint32_t v;
    std::memcpy(&v, Fields(record) + 4 * field, 4);
    return v;
}

void Broadcast(uint32_t code, const void* r) { FrameBroadcast(code, reinterpret_cast<intptr_t>(r), 0); }
void BroadcastWord(uint32_t code, uint32_t a) {
    const uint32_t r[1] = {a};
    Broadcast(code, r);
}

// A counted list of words (count field, then the block): the set becomes exactly these words.
void TakeSet(AcctBits& bits, const void* record, uint32_t most) {
    // The limit matches the list size in the message layout and bounds the copy. The old set is
    // replaced, not merged: words {5, 1} leave exactly ids 0, 2 and 32, and a count of 0 empties
    // the set.
    const uint32_t count = std::min(U(record, 0), most);
    bits.assign(count, 0);
    if (count) std::memcpy(bits.data(), Fields(record) + 4, 4 * count);
}

using Table = std::vector<AcctPvpUpgradeEntry>;

// Needs the table sorted by upgrade. The result is also the place to insert a missing id, so
// callers compare the id before using the entry.
Table::iterator FindEntry(Table& table, uint32_t upgrade) {
    return std::lower_bound(table.begin(), table.end(), upgrade,
                            [](const AcctPvpUpgradeEntry& e, uint32_t wanted) { return e.upgrade < wanted; });
}

const AcctPvpUpgradeEntry* Stored(AcctCliUnlock& u, uint32_t upgrade) {
    auto it = FindEntry(u.pvpTable, upgrade);
    return it != u.pvpTable.end() && it->upgrade == upgrade ? &*it : nullptr;
}

// An upgrade id and its words from 26 or 27; false (logged) when the id is out of range.
bool UpgradeId(uint32_t upgrade, uint32_t code) {
    // The highest accepted id is 389, in word 12, so the upgrade bit sets never grow past 13
    // words.
    if (upgrade < kAcctPvpUpgradeLimit) return true;
    SvcLogDropped("AcctPvpUpgrade", code, "upgrade id out of range");
    return false;
}

// Appends words to a word array unless that passes the cap (logged).
bool AppendWords(std::vector<uint32_t>& words, const uint32_t* w, uint32_t n, uint32_t upgrade) {
    return SvcAppendCapped(words, w, n, kAcctPvpWordCap, "AcctPvpWords", upgrade) != 0;
}

void Compose(AcctCliUnlock* u, uint32_t upgrade, uint32_t flags, CodedString* name, CodedString* description) {
    // The server's words are used only when the upgrade is unlocked and has an entry whose range
    // fits the array: first 10 and count 3 need a size of at least 13. Otherwise, and with no
    // record at all, the constant item row supplies its own modifiers.
    const AcctPvpUpgradeEntry* e = u && AcctBitsTest(u->pvpBits, upgrade) ? Stored(*u, upgrade) : nullptr;
    if (e && e->first + e->count <= u->pvpWords.size()) {
        ItemCliGetPvpUpgradeName(upgrade, flags, e->count, u->pvpWords.data() + e->first, name, description);
        return;
    }
    const ConstItemPvpItemRow* row = ConstItemPvpGetItem(upgrade);
    ItemCliGetPvpUpgradeName(upgrade, flags, row->modifiers.count, row->modifiers.ids, name, description);
}

} // namespace

// ---- Heroes ------------------------------------------------------------------------------------

int AcctCliOnHeroSet(const void* record, void*) {
    AcctCliContext* ctx = AcctCliCtx();
    if (!ctx) return 1;
    // Eight words cover hero ids 0 to 255.
    TakeSet(ctx->unlocks.heroes, record, 8);
    Broadcast(kUiAcctHeroSet, nullptr);
    return 1;
}

int AcctCliOnHeroUnlocked(const void* record, void*) {
    AcctCliContext* ctx = AcctCliCtx();
    if (!ctx) return 1;
    const uint32_t hero = U(record, 0);
    AcctBitsSet(ctx->unlocks.heroes, hero);
    // Field 4 suppresses the broadcast only; the hero is unlocked either way. Fields 1 to 3 are
    // passed on unchanged and not stored.
    if (!U(record, 4)) {
        const uint32_t r[4] = {hero, U(record, 1), U(record, 2), U(record, 3)};
        Broadcast(kUiAcctHeroUnlocked, r);
    }
    return 1;
}

int AcctCliOnHeroLocked(const void* record, void*) {
    AcctCliContext* ctx = AcctCliCtx();
    if (!ctx) return 1;
    AcctBitsClear(ctx->unlocks.heroes, U(record, 0));
    // Sent even when the hero was not unlocked before, unlike the upgrade lock below, which
    // returns early in that case.
    BroadcastWord(kUiAcctHeroLocked, U(record, 0));
    return 1;
}

// ---- PvP upgrades ------------------------------------------------------------------------------

int AcctCliOnPvpUnlocked(const void* record, void*) {
    AcctCliContext* ctx = AcctCliCtx();
    if (!ctx) return 1;
    const uint32_t upgrade = U(record, 0), silent = U(record, 1);
    // The clamp keeps the copy inside the 64-word buffer. The count is field 2, so the words begin
    // 12 bytes into the fields.
    const uint32_t n = std::min(U(record, 2), 64u);
    uint32_t words[64];
    std::memcpy(words, Fields(record) + 12, 4 * n);
    if (!UpgradeId(upgrade, 26)) return 1;
    AcctCliUnlock& u = ctx->unlocks;
    auto it = FindEntry(u.pvpTable, upgrade);
    const bool found = it != u.pvpTable.end() && it->upgrade == upgrade;
    // An equal count lets the words be overwritten where they are, and the entry keeps its range.
    if (found && it->count == n) {
        if (n) std::memcpy(u.pvpWords.data() + it->first, words, 4 * n);
    } else {
        // A new or resized upgrade gets its words at the end of the array. With 10 words stored,
        // an entry at 4 with count 2 that now brings 3 words moves to first 10, count 3; words 4
        // and 5 stay in place unreferenced until the next full list replaces the array.
        const uint32_t first = uint32_t(u.pvpWords.size());
        // At the cap the message is dropped before the table or the bit changes, so the upgrade
        // keeps its earlier state.
        if (!AppendWords(u.pvpWords, words, n, upgrade)) return 1;
        if (found) {
            it->first = first;
            it->count = n;
        } else {
            // The position found earlier still holds, because only the word array has grown since.
            u.pvpTable.insert(it, AcctPvpUpgradeEntry{upgrade, first, n});
        }
    }
    AcctBitsSet(u.pvpBits, upgrade);
    if (!silent) {
        struct {
            uint32_t upgrade;
            CodedString name;
            CodedString description;
            uint32_t word;
        } r{upgrade, nullptr, nullptr, ConstItemPvpGetItem(upgrade)->key};
        // Runs after the entry and the bit are stored, since Compose reads both to pick the
        // server's words for the text.
        Compose(&u, upgrade, 1, &r.name, &r.description);
        Broadcast(kUiAcctPvpUnlocked, &r);
    }
    return 1;
}

int AcctCliOnPvpLocked(const void* record, void*) {
    AcctCliContext* ctx = AcctCliCtx();
    if (!ctx) return 1;
    const uint32_t upgrade = U(record, 0);
    if (!UpgradeId(upgrade, 18)) return 1;
    AcctCliUnlock& u = ctx->unlocks;
    if (!AcctBitsTest(u.pvpBits, upgrade)) return 1;
    AcctBitsClear(u.pvpBits, upgrade);
    auto it = FindEntry(u.pvpTable, upgrade);
    // Only the table entry is erased. Its words stay in the array, so the first indexes of the
    // other entries remain right.
    if (it != u.pvpTable.end() && it->upgrade == upgrade)
        u.pvpTable.erase(it);
    else
        SvcLogDropped("AcctPvpLock", upgrade, "unlocked upgrade without an entry (bit cleared)");
    BroadcastWord(kUiAcctPvpLocked, upgrade);
    return 1;
}

int AcctCliOnPvpListEntry(const void* record, void*) {
    AcctCliContext* ctx = AcctCliCtx();
    if (!ctx) return 1;
    const uint32_t upgrade = U(record, 0);
    const uint32_t n = std::min(U(record, 1), 64u);
    if (!UpgradeId(upgrade, 27)) return 1;
    AcctCliUnlock& u = ctx->unlocks;
    // List entries gather in the pending vectors, and queries keep seeing the old list until 28
    // arrives. The index counts from the start of the pending words, which become the live array
    // as a whole.
    const uint32_t first = uint32_t(u.pendingWords.size());
    if (!AppendWords(u.pendingWords, reinterpret_cast<const uint32_t*>(Fields(record) + 8), n, upgrade)) return 1;
    AcctBitsSet(u.pendingBits, upgrade);
    u.pendingTable.push_back(AcctPvpUpgradeEntry{upgrade, first, n});
    return 1;
}

int AcctCliOnPvpListEnd(const void*, void*) {
    AcctCliContext* ctx = AcctCliCtx();
    if (!ctx) return 1;
    AcctCliUnlock& u = ctx->unlocks;
    // Sorted by id whatever order the server sent, so that lookups by bisection find every
    // entry; of an upgrade sent twice the later one stays.
    std::stable_sort(u.pendingTable.begin(), u.pendingTable.end(),
                     [](const AcctPvpUpgradeEntry& a, const AcctPvpUpgradeEntry& b) { return a.upgrade < b.upgrade; });
    Table table;
    // Upgrades sent as 7, 3, 7 are sorted to 3, 7, 7 with the two 7s still in sending order; the
    // second then overwrites the first, leaving 3 and the later 7.
    for (const AcctPvpUpgradeEntry& e : u.pendingTable) {
        if (!table.empty() && table.back().upgrade == e.upgrade)
            table.back() = e;
        else
            table.push_back(e);
    }
    // The three parts must be swapped in together, as the table's indexes refer to the pending
    // words. A list end without entries leaves no upgrades unlocked.
    u.pvpTable = std::move(table);
    u.pvpWords = std::move(u.pendingWords);
    u.pvpBits = std::move(u.pendingBits);
    // A moved-from vector has no guaranteed content, so clearing makes sure the next list starts
    // empty.
    u.pendingTable.clear();
    u.pendingWords.clear();
    u.pendingBits.clear();
    u.flags |= 1;
    Broadcast(kUiAcctPvpListDone, nullptr);
    return 1;
}

// ---- Skills ------------------------------------------------------------------------------------

int AcctCliOnSkillSet(const void* record, void*) {
    AcctCliContext* ctx = AcctCliCtx();
    if (!ctx) return 1;
    // 128 words cover skill ids 0 to 4095.
    TakeSet(ctx->unlocks.skills, record, 128);
    Broadcast(kUiAcctSkillSet, nullptr);
    return 1;
}

int AcctCliOnSkillUnlocked(const void* record, void*) {
    AcctCliContext* ctx = AcctCliCtx();
    if (!ctx) return 1;
    const uint32_t skill = U(record, 0);
    AcctBitsSet(ctx->unlocks.skills, skill);
    // Field 1 silences the broadcast, as field 4 does for heroes; the bit is set in both cases.
    if (!U(record, 1)) {
        const uint32_t r[2] = {skill, 0};
        Broadcast(kUiAcctSkillUnlocked, r);
    }
    return 1;
}

int AcctCliOnSkillLocked(const void* record, void*) {
    AcctCliContext* ctx = AcctCliCtx();
    if (!ctx) return 1;
    AcctBitsClear(ctx->unlocks.skills, U(record, 0));
    BroadcastWord(kUiAcctSkillLocked, U(record, 0));
    return 1;
}

// ---- Queries -----------------------------------------------------------------------------------

namespace {
const AcctBits& NoBits() {
    // The getters return references, so without a context they need an empty set that outlives the
    // call.
    static const AcctBits none;
    return none;
}
} // namespace

const AcctBits& AcctCliGetPvpUpgradeBits() {
    AcctCliContext* ctx = AcctCliCtx();
    // This is the live set, not a copy: later messages change it, and the reference must not be
    // kept past the record's life.
    return ctx ? ctx->unlocks.pvpBits : NoBits();
}
const AcctBits& AcctCliGetSkillBits() {
    AcctCliContext* ctx = AcctCliCtx();
    return ctx ? ctx->unlocks.skills : NoBits();
}
const AcctBits& AcctCliGetHeroBits() {
    AcctCliContext* ctx = AcctCliCtx();
    return ctx ? ctx->unlocks.heroes : NoBits();
}
uint32_t AcctCliIsPvpUpgradeListReceived() {
    AcctCliContext* ctx = AcctCliCtx();
    // Stays set through AcctCliReset and is cleared by the full reset.
    return ctx ? ctx->unlocks.flags & 1 : 0;
}

void AcctCliGetPvpUpgradeName(uint32_t upgrade, uint32_t nameFlags, CodedString* name, CodedString* description) {
    // Tested before Compose, which would use the id to fetch a constant item row. Both outputs
    // that were asked for become null, so the caller does not read old text.
    if (upgrade >= kAcctPvpUpgradeLimit) {
        SvcLogDropped("AcctPvpUpgradeName", upgrade, "upgrade id out of range");
        if (name) *name = nullptr;
        if (description) *description = nullptr;
        return;
    }
    AcctCliContext* ctx = AcctCliCtx();
    Compose(ctx ? &ctx->unlocks : nullptr, upgrade, nameFlags, name, description);
}
