// ChCliAttrib: the attribute table, its local purchases and sales with their pending changes,
// and the attribute messages 55 to 60 and the refresh after 184.
#include "Client/Svc/Char/ChCliAttrib.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/CharData.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstChar.h"
#include "Engine/Frames/FrApi.h"

#include <algorithm>
#include <cstring>

namespace {

// Bounds the set exchange both ways: CharCliAttribSendSet refuses a longer list, while
// CharCliAttribOnSetAll cuts a longer one to its first 16 entries.
constexpr uint32_t kMaxSetEntries = 16;
constexpr uint32_t kMaxProfession = 10;

// Null while the character context does not exist. The records sit by value in the vector, so a
// record pointer dies when CharCliAttribOnCreate inserts or CharCliAttribRemoveAgent erases.
std::vector<CharCliAttribRecord>* Table() {
    CharCliContext* c = CharCliCtx();
    return c ? &c->attribTables : nullptr;
}

// The record of an agent that a server message names; logged when there is none.
CharCliAttribRecord* RecordFor(uint32_t agent, const char* operation) {
    CharCliAttribRecord* r = CharCliAttribFind(agent, nullptr);
    if (!r) SvcLogDropped(operation, agent, "agent has no attribute record");
    return r;
}

// The note lives on this stack frame and travels as an address, so a receiver has to copy what it
// wants to keep.
void BroadcastUnspent(uint32_t agent, int32_t unspent) {
    const uint32_t note[2] = {agent, uint32_t(unspent)};
    FrameBroadcast(kUiAttribUnspent, reinterpret_cast<intptr_t>(note), 0);
}

// The elements are pointer-sized because the second one is an address; the other notes here are
// pairs of 32-bit words. The entry is the one in the table, not a copy.
void BroadcastEntry(uint32_t agent, const CharCliAttribEntry* entry) {
    const uintptr_t note[2] = {agent, reinterpret_cast<uintptr_t>(entry)};
    FrameBroadcast(kUiAttribEntry, reinterpret_cast<intptr_t>(note), 0);
}

uint32_t ProfessionOfAttribute(uint32_t attribute) { return ConstAttribGetProfession(attribute); }

void UpdateCosts(const CharCliAttribRecord& r, CharCliAttribEntry& e) {
    // Ranks beyond the highest (a pending purchase over a server's rank 12) cost as the highest.
    const uint32_t rank = uint32_t(std::clamp<int32_t>(e.base, 0, int32_t(kCharRankMax)));
    e.lastCost = CharDataGetRankCost(rank);
    e.nextCost = CharDataGetNextRankCost(rank);
    const uint32_t q = ProfessionOfAttribute(e.attribute);
    const uint32_t primary = CharCliProfessionGetPrimary(r.agent);
    // A next cost of -1 marks a rank that cannot be bought, and Change refuses on it. The last
    // cost stays valid, so ranks of an attribute the agent can no longer raise can still be sold.
    if (q == 0 || !CharCliProfessionHas(r.agent, q) || (q != primary && ConstAttribIsPrimary(e.attribute)))
        e.nextCost = -1;
}

// Expects `m` to be the element stored in r.pending: a trimmed delta is written back, so that
// UndoMod later takes off exactly what was added. With unspent 5 and a point delta of -7 the delta
// becomes -5 and unspent 0, and the undo returns 5. Change has already checked rank and points, so
// its changes pass untrimmed.
void ApplyMod(CharCliAttribRecord& r, CharCliAttribMod& m) {
    CharCliAttribEntry& e = r.entries[m.attribute];
    if (m.rankDelta < 0 && e.base + m.rankDelta < 0) m.rankDelta = -e.base;
    if (m.pointDelta < 0 && r.unspent + m.pointDelta < 0) m.pointDelta = -r.unspent;
    e.base += m.rankDelta;
    e.current += m.rankDelta;
    r.unspent += m.pointDelta;
    BroadcastUnspent(r.agent, r.unspent);
}

// Takes a change's share out of the table again and leaves the caller to remove it from r.pending.
// The floor of 0 matters because server messages may have replaced the values since the change was
// applied.
void UndoMod(CharCliAttribRecord& r, const CharCliAttribMod& m) {
    CharCliAttribEntry& e = r.entries[m.attribute];
    e.base = std::max(0, e.base - m.rankDelta);
    e.current = std::max(0, e.current - m.rankDelta);
    r.unspent = std::max(0, r.unspent - m.pointDelta);
    BroadcastUnspent(r.agent, r.unspent);
}

// The entry's id and ranks from the server, then the pending changes of that attribute on its
// ranks (the points stay), then the costs.
void SetEntry(CharCliAttribRecord& r, uint32_t attribute, int32_t base, int32_t current) {
    CharCliAttribEntry& e = r.entries[attribute];
    e.attribute = attribute;
    e.base = base;
    e.current = current;
    for (CharCliAttribMod& m : r.pending) {
        if (m.attribute != attribute) continue;
        // Trimmed in the stored change as well: a server rank of 0 with a pending sale turns its
        // delta from -1 to 0, and UndoMod then has no rank to give back.
        if (m.rankDelta < 0 && e.base + m.rankDelta < 0) m.rankDelta = -e.base;
        e.base += m.rankDelta;
        e.current += m.rankDelta;
    }
    UpdateCosts(r, e);
}

bool IsListed(const CharCliAttribRecord& r, uint32_t attribute) {
    // Relies on r.listed being sorted; AddListed is the place that keeps it so.
    return std::binary_search(r.listed.begin(), r.listed.end(), attribute);
}

void AddListed(CharCliAttribRecord& r, uint32_t attribute) {
    // One search finds both the duplicate and the insertion point, so the list stays ascending and
    // holds an id once.
    auto it = std::lower_bound(r.listed.begin(), r.listed.end(), attribute);
    if (it == r.listed.end() || *it != attribute) r.listed.insert(it, attribute);
}

// The id of a new change: the top of the free-id stack, else the next counter value.
uint32_t PeekSequence(const CharCliAttribRecord& r) {
    // Reads without consuming, so that a failed send in Change uses up no id. With free ids {0, 1}
    // and the counter at 3, the next changes get 1, then 0, then 3.
    return r.freeIds.empty() ? r.nextSequence : r.freeIds.back();
}
// Consumes the id PeekSequence returned; the free-id stack must not change between the two calls.
void TakeSequence(CharCliAttribRecord& r) {
    if (r.freeIds.empty()) ++r.nextSequence;
    else r.freeIds.pop_back();
}

int SendChange(uint32_t code, uint32_t agent, uint32_t sequence, uint32_t attribute) {
    const uint32_t request[4] = {code, agent, sequence, attribute};
    return SvcSend(sizeof request, request);
}

// Buys (+1) or sells (-1) one rank: sent first, recorded only when sent.
int Change(uint32_t agent, uint32_t attribute, int32_t rankDelta) {
    // All refusals come before the send and return 0 with the table untouched.
    CharCliAttribRecord* r = CharCliAttribFind(agent, nullptr);
    if (!r || attribute >= kCharCliAttribCount) return 0;
    CharCliAttribEntry& e = r->entries[attribute];
    int32_t pointDelta;
    if (rankDelta > 0) {
        // The price was computed by UpdateCosts for the current rank. With a cost of 4, 3 unspent
        // points are refused, and 10 give a point delta of -4.
        const int32_t cost = e.nextCost;
        if (cost == 0 || cost == -1 || r->unspent < cost) return 0;
        pointDelta = -cost;
    } else {
        if (e.base <= 0) return 0;
        // A sale returns what the current top rank cost, not the price of the next one.
        pointDelta = e.lastCost;
    }
    // Tested before sending, since a request that went out must find room in the pending list to
    // be matched by its acknowledgement.
    if (r->pending.size() >= kCharCliMaxPendingChanges) return 0;
    const uint32_t sequence = PeekSequence(*r);
    if (!SendChange(rankDelta > 0 ? 15 : 14, agent, sequence, attribute)) return 0;
    TakeSequence(*r);
    r->pending.push_back(CharCliAttribMod{sequence, attribute, rankDelta, pointDelta});
    // Passes the stored element, not a temporary, so trimming reaches the pending list. `e` stays
    // valid across the push because entries and pending changes are separate containers.
    ApplyMod(*r, r->pending.back());
    // The costs follow the rank just changed and must be renewed before the broadcast, which hands
    // out the entry itself.
    UpdateCosts(*r, e);
    BroadcastEntry(agent, &e);
    return 1;
}

// The content mask that limits the agent's list: the own character's from the mission service,
// all bits for anyone else.
uint32_t ContentMask(uint32_t agent) {
    // Agent 0 gets the full mask even when the controlled agent's id is 0 too.
    if (agent == 0 || agent != CharCliGetControlledAgent()) return 0xFFFFFFFFu;
    return (CharCliProfessionGetFlags(agent) & 1) ? MissionCliGetContentMask2() : MissionCliGetContentMask();
}

// The mask has one bit per chapter, not per profession. A profession of chapter 2 passes with mask
// 5, whose bits 0 and 2 are set. The test against 32 keeps the shift defined.
bool MaskHas(uint32_t mask, uint32_t profession) {
    if (profession == 0 || profession > kMaxProfession) return false;
    const uint32_t chapter = ConstCharGetProfessionChapter(profession);
    return chapter < 32 && (mask >> chapter & 1);
}

// Adds what is missing and leaves listed attributes with their ranks. New ones start at rank 0, to
// which SetEntry applies pending changes. An id at or above kCharCliAttribCount ends the walk.
void ListProfession(CharCliAttribRecord& r, uint32_t profession, bool skipPrimaryOnly) {
    uint32_t cursor = 0;
    for (;;) {
        const uint32_t a = ConstAttribNextOfProfession(profession, &cursor);
        if (a >= kCharCliAttribCount) return;
        if (IsListed(r, a) || (skipPrimaryOnly && ConstAttribIsPrimary(a))) continue;
        AddListed(r, a);
        SetEntry(r, a, 0, 0);
        BroadcastEntry(r.agent, &r.entries[a]);
    }
}

// Works in two passes: first drops listed attributes that are neither usable nor ranked, then
// lists those the professions offer. Running it again without a change of input alters nothing.
void Refresh(CharCliAttribRecord& r) {
    const uint32_t agent = r.agent;
    const uint32_t p = CharCliProfessionGetPrimary(agent);
    const uint32_t s = CharCliProfessionGetSecondary(agent);
    const uint32_t mask = ContentMask(agent);
    // Runs backwards because erasing shifts the later positions, which have been visited by then.
    for (size_t i = r.listed.size(); i-- > 0;) {
        const uint32_t a = r.listed[i];
        const uint32_t q = ProfessionOfAttribute(a);
        const bool usable = q != 0 && CharCliProfessionHas(agent, q) && (q == p || !ConstAttribIsPrimary(a)) &&
                            MaskHas(mask, q);
        const CharCliAttribEntry& e = r.entries[a];
        // An attribute with a rank stays listed even when unusable, so its points remain visible
        // and can be sold.
        if (usable || e.base != 0 || e.current != 0) continue;
        r.listed.erase(r.listed.begin() + long(i));
        const uint32_t note[2] = {agent, a};
        FrameBroadcast(kUiAttribUnlisted, reinterpret_cast<intptr_t>(note), 0);
    }
    // A profession outside 1 to 10 (none) lists nothing.
    if (MaskHas(mask, p)) ListProfession(r, p, false);
    // Skipping primary-only attributes matches the usable test above; without it they would be
    // listed here and dropped by the next refresh.
    if (MaskHas(mask, s)) ListProfession(r, s, true);
}

bool RankInRange(uint32_t attribute, uint32_t base, const char* operation, uint32_t agent) {
    // The values are unsigned, so a negative number from the wire appears as a huge one and fails
    // the same upper bound.
    if (attribute >= kCharCliAttribCount) {
        SvcLogDropped(operation, agent, "attribute id above 50");
        return false;
    }
    if (base > kCharCliMaxRank) {
        SvcLogDropped(operation, agent, "base rank outside 0 to 12");
        return false;
    }
    return true;
}

// ---- Message entries ------------------------------------------------------------------------------

const uint32_t* W(const void* record) { return static_cast<const uint32_t*>(record); }

// The arguments start at word 1 of the record; these entries do not read word 0.
void On55(const void* m) { CharCliAttribOnAck(W(m)[1], W(m)[2]); }
void On56(const void* m) { CharCliAttribOnCreate(W(m)[1], W(m)[2], W(m)[3]); }
void On57(const void* m) { CharCliAttribOnUnspent(W(m)[1], W(m)[2]); }
void On58(const void* m) { CharCliAttribOnTotal(W(m)[1], W(m)[2]); }
void On59(const void* m) {
    const auto* a = static_cast<const CharCliRunsArgs*>(m);
    // One run length covers the three parallel runs: attribute ids, base ranks and current ranks.
    CharCliAttribOnSetAll(a->agent, a->runLength, a->runs[0], a->runs[1], a->runs[2]);
}
void On60(const void* m) { CharCliAttribOnSetOne(W(m)[1], W(m)[2], W(m)[3], W(m)[4]); }
void On184(const void* m) { CharCliAttribOnProfession(W(m)[1]); }

// Registration happens in the constructor of a static object. Its order against static objects of
// other source files is unspecified, so CharCliSetTableHandler must not depend on them.
struct Registrar {
    Registrar() {
        CharCliSetTableHandler(55, &On55);
        CharCliSetTableHandler(56, &On56);
        CharCliSetTableHandler(57, &On57);
        CharCliSetTableHandler(58, &On58);
        CharCliSetTableHandler(59, &On59);
        CharCliSetTableHandler(60, &On60);
        CharCliSetTableHandler(184, &On184);
    }
} s_registrar;

} // namespace

CharCliAttribRecord* CharCliAttribFind(uint32_t agent, uint32_t* index) {
    std::vector<CharCliAttribRecord>* t = Table();
    if (!t) {
        if (index) *index = 0;
        return nullptr;
    }
    // Binary search, valid because the table is ordered by agent id: CharCliAttribOnCreate inserts
    // at the index returned here.
    auto it = std::lower_bound(t->begin(), t->end(), agent,
                               [](const CharCliAttribRecord& r, uint32_t a) { return r.agent < a; });
    if (index) *index = uint32_t(it - t->begin());
    return it != t->end() && it->agent == agent ? &*it : nullptr;
}

const CharCliAttribEntry* CharCliAttribGetEntry(uint32_t agent, uint32_t attribute) {
    CharCliAttribRecord* r = CharCliAttribFind(agent, nullptr);
    // Also answers for attributes that are not listed, whose entry may hold no ranks.
    return r && attribute < kCharCliAttribCount ? &r->entries[attribute] : nullptr;
}

// The cursor is a position in the list and moves only on a hit. A refresh between two calls can
// shift positions, so an enumeration should run through without one.
const CharCliAttribEntry* CharCliAttribEnumListed(uint32_t agent, uint32_t* cursor) {
    CharCliAttribRecord* r = CharCliAttribFind(agent, nullptr);
    if (!r || !cursor || *cursor >= r->listed.size()) return nullptr;
    return &r->entries[r->listed[(*cursor)++]];
}

int32_t CharCliAttribGetUnspent(uint32_t agent) {
    const CharCliAttribRecord* r = CharCliAttribFind(agent, nullptr);
    // The result 0 does not tell an agent without a record from one that has spent everything.
    return r ? r->unspent : 0;
}

int32_t CharCliAttribGetTotal(uint32_t agent) {
    const CharCliAttribRecord* r = CharCliAttribFind(agent, nullptr);
    return r ? r->total : 0;
}

int CharCliAttribIncrease(uint32_t agent, uint32_t attribute) { return Change(agent, attribute, +1); }
int CharCliAttribDecrease(uint32_t agent, uint32_t attribute) { return Change(agent, attribute, -1); }

int CharCliAttribSendSet(uint32_t agent, uint32_t count, const uint32_t* attributes, const uint32_t* ranks) {
    // Null arrays are accepted when the count is 0, which sends an empty set.
    if (!CharCliAttribFind(agent, nullptr) || count > kMaxSetEntries || (count && (!attributes || !ranks))) return 0;
    // The request has a fixed size of 36 words, 144 bytes, whatever the count; zero initialization
    // makes the unused slots go out as 0. Neither the table nor the pending list changes here.
    struct {
        uint32_t code, agent, idCount, ids[kMaxSetEntries], rankCount, ranks[kMaxSetEntries];
    } request{};
    request.code = 16;
    request.agent = agent;
    request.idCount = request.rankCount = count;
    if (count) {
        std::memcpy(request.ids, attributes, 4 * count);
        std::memcpy(request.ranks, ranks, 4 * count);
    }
    return SvcSend(sizeof request, &request);
}

void CharCliAttribOnAck(uint32_t agent, uint32_t sequence) {
    CharCliAttribRecord* r = RecordFor(agent, "CharCliAttribOnAck");
    if (!r) return;
    if (r->pending.empty()) {
        SvcLogDropped("CharCliAttribOnAck", sequence, "no pending attribute change");
        return;
    }
    // Acknowledgements are taken strictly in sending order, so only the front of the list can
    // match.
    if (r->pending.front().sequence != sequence) {
        SvcLogDropped("CharCliAttribOnAck", sequence, "not the oldest pending attribute change");
        return;
    }
    // A copy, because the id is still needed after the erase.
    const CharCliAttribMod m = r->pending.front();
    // The table shows server values plus pending changes, so a finished change has to leave it. A
    // rank of 3 with a purchase shows 4; if message 60 then reports 4, SetEntry makes it 5, and
    // this undo brings it back to 4.
    UndoMod(*r, m);
    r->pending.erase(r->pending.begin());
    r->freeIds.push_back(m.sequence);
}

void CharCliAttribOnCreate(uint32_t agent, uint32_t unspent, uint32_t total) {
    std::vector<CharCliAttribRecord>* t = Table();
    if (!t) return;
    uint32_t index = 0;
    // On a miss, `index` holds the insertion point that keeps the table sorted.
    if (CharCliAttribFind(agent, &index)) {
        SvcLogDropped("CharCliAttribOnCreate", agent, "agent has an attribute record already");
        return;
    }
    if (t->size() >= kCharCliMaxTableAgents) {
        SvcLogDropped("CharCliAttribOnCreate", agent, "attribute table full");
        return;
    }
    CharCliAttribRecord r{};
    r.agent = agent;
    r.unspent = int32_t(unspent);
    r.total = int32_t(total);
    t->insert(t->begin() + index, std::move(r));
}

void CharCliAttribOnUnspent(uint32_t agent, uint32_t unspent) {
    CharCliAttribRecord* r = RecordFor(agent, "CharCliAttribOnUnspent");
    if (!r) return;
    int64_t sum = int64_t(unspent);
    // Works on a copy, so a dropped message leaves the pending changes as they were. Server points
    // of 10 with pending -3 and -9 go to 7, then the second delta is trimmed to -7 and the sum
    // ends at 0.
    std::vector<CharCliAttribMod> pending = r->pending;
    for (CharCliAttribMod& m : pending) {
        if (m.pointDelta < 0 && sum + m.pointDelta < 0) m.pointDelta = int32_t(-sum);
        sum += m.pointDelta;
    }
    // The trimming already holds the sum at 0 or above; the upper bound catches unsigned values
    // that do not fit int32_t, which the 64-bit sum can still represent.
    if (sum < 0 || sum > 0x7FFFFFFF) {
        SvcLogDropped("CharCliAttribOnUnspent", agent, "unspent points would leave their range");
        return;
    }
    r->pending = std::move(pending);
    r->unspent = int32_t(sum);
    BroadcastUnspent(agent, int32_t(unspent));
}

void CharCliAttribOnTotal(uint32_t agent, uint32_t total) {
    CharCliAttribRecord* r = RecordFor(agent, "CharCliAttribOnTotal");
    if (!r) return;
    r->total = int32_t(total);
    const uint32_t note[2] = {agent, total};
    FrameBroadcast(kUiAttribTotal, reinterpret_cast<intptr_t>(note), 0);
}

void CharCliAttribOnSetAll(uint32_t agent, uint32_t count, const uint32_t* attributes, const uint32_t* bases,
                           const uint32_t* currents) {
    CharCliAttribRecord* r = RecordFor(agent, "CharCliAttribOnSetAll");
    if (!r) return;
    count = std::min<uint32_t>(count, kMaxSetEntries);
    // Checks every entry before touching the record, so one bad entry drops the message with
    // nothing half applied.
    for (uint32_t i = 0; i < count; ++i)
        if (!RankInRange(attributes[i], bases[i], "CharCliAttribOnSetAll", agent)) return;
    // The new set replaces local changes, so each is undone, which restores its points, and its id
    // becomes free. The last id pushed is the first reused.
    for (const CharCliAttribMod& m : r->pending) {
        r->freeIds.push_back(m.sequence);
        UndoMod(*r, m);
    }
    r->pending.clear();
    r->pending.shrink_to_fit();
    // Attributes the message does not name end with no ranks. The pending list is already empty,
    // so SetEntry below stores the server's ranks unaltered.
    for (CharCliAttribEntry& e : r->entries) e = CharCliAttribEntry{};
    r->listed.clear();
    for (uint32_t i = 0; i < count; ++i) {
        AddListed(*r, attributes[i]);
        SetEntry(*r, attributes[i], int32_t(bases[i]), int32_t(currents[i]));
        BroadcastEntry(agent, &r->entries[attributes[i]]);
    }
    Refresh(*r);
}

void CharCliAttribOnSetOne(uint32_t agent, uint32_t attribute, uint32_t base, uint32_t current) {
    CharCliAttribRecord* r = RecordFor(agent, "CharCliAttribOnSetOne");
    if (!r || !RankInRange(attribute, base, "CharCliAttribOnSetOne", agent)) return;
    // Listed without asking whether it is usable; the refresh at the end removes it again when it
    // is unusable and has no ranks.
    AddListed(*r, attribute);
    SetEntry(*r, attribute, int32_t(base), int32_t(current));
    BroadcastEntry(agent, &r->entries[attribute]);
    Refresh(*r);
}

void CharCliAttribOnProfession(uint32_t agent) {
    // Most characters whose professions the server reports keep no attributes here.
    CharCliAttribRecord* r = CharCliAttribFind(agent, nullptr);
    if (r) Refresh(*r);
}

void CharCliAttribRefresh(uint32_t agent) {
    CharCliAttribRecord* r = CharCliAttribFind(agent, nullptr);
    if (r) Refresh(*r);
}

void CharCliAttribRemoveAgent(uint32_t agent) {
    std::vector<CharCliAttribRecord>* t = Table();
    uint32_t index = 0;
    if (t && CharCliAttribFind(agent, &index)) t->erase(t->begin() + index);
}

void CharCliAttribClearAll() {
    std::vector<CharCliAttribRecord>* t = Table();
    // Swapping with an empty vector also releases the memory, which clear() would keep.
    if (t) std::vector<CharCliAttribRecord>().swap(*t);
}
