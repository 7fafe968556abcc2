// ChCliSkill: the skill-bar table, the owned skills, their messages (100 to 105, 130, 208 to
// 233) and the local bar operations with their requests.
#include "Client/Svc/Char/ChCliSkill.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstEffect.h"
#include "Const/ConstSkill.h"
#include "Engine/Frames/FrApi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Holds each agent's eight-slot skill bar and the set of owned skills, and keeps both in step with
// the server. Message handlers, registered at startup, read their arguments from word 1 on, check
// them, change the context's tables and then broadcast a note to the interface. Local edits run
// the other way: the request is sent first and the bar changes only if that succeeded. Bars, copy
// counts and pending uses are vectors sorted by key, so inserts must go in at the lower bound.
// Gained adrenaline reaches the displayed amount later, through a queue and a deferred call.
constexpr uint32_t kNoSlot = kCharCliSkillSlots;
// Stored in rechargeEnd for a recharge with no end. Queries translate it to kRechargeInfinite, so
// callers see the largest positive signed value instead.
constexpr uint32_t kRechargeNever = 0xFFFFFFFFu;
constexpr uint32_t kRechargeInfinite = 0x7FFFFFFF;
// Every other filled slot loses this much when a skill spends its adrenaline.
constexpr uint32_t kAdrenalineStrike = 25;
constexpr uint32_t kFlagEditAnywhere = 1u << 1; // context flag: bars may be edited in any instance
constexpr uint32_t kInstanceOutpost = 0;
constexpr uint32_t kInstanceExplorable = 1;
constexpr uint32_t kDeckCount = 20;
// Caps the word count a message may claim, so a bit set covers at most 128 * 32 = 4096 ids.
constexpr uint32_t kMaxSetWords = 128;
// Bounds the list of agents whose displayed adrenaline still waits for its deferred refresh.
constexpr uint32_t kMaxRefreshQueue = 1024;

CharCliContext* Ctx() { return CharCliCtx(); }

// The first bar whose agent is not below the one asked for. It is also the insertion point that
// keeps the table sorted, so callers must still compare the agent.
std::vector<CharCliSkillBar>::iterator Lower(std::vector<CharCliSkillBar>& t, uint32_t agent) {
    return std::lower_bound(t.begin(), t.end(), agent, [](const CharCliSkillBar& b, uint32_t a) { return b.agent < a; });
}

// A slot is identified by skill and copy together, because a bar can hold several copies of one
// skill. A null bar gives null, which lets callers pass a failed lookup straight in. The index is
// written only on a hit.
CharCliSkillSlot* SlotOf(CharCliSkillBar* bar, uint32_t skill, uint32_t copy, uint32_t* index) {
    if (!bar) return nullptr;
    for (uint32_t i = 0; i < kCharCliSkillSlots; ++i) {
        CharCliSkillSlot& s = bar->slots[i];
        if (s.skill == skill && s.copy == copy) {
            if (index) *index = i;
            return &s;
        }
    }
    return nullptr;
}

const CharCliSkillSlot* QuerySlot(uint32_t agent, uint32_t slot) {
    if (slot >= kCharCliSkillSlots) return nullptr;
    const CharCliSkillBar* bar = CharCliSkillFindBar(agent);
    return bar ? &bar->slots[slot] : nullptr;
}

void Broadcast(uint32_t code, const uint32_t* words) { FrameBroadcast(code, reinterpret_cast<intptr_t>(words), 0); }
void BarChanged(uint32_t agent) {
    const uint32_t note[1] = {agent};
    Broadcast(kUiSkillBarChanged, note);
}
void ShownChanged(uint32_t agent) {
    const uint32_t note[1] = {agent};
    Broadcast(kUiSkillAdrenalineShown, note);
}
// Both times are in seconds. The note is a local struct, so its address is good only until this
// function returns.
void Recharge(uint32_t agent, uint32_t skill, uint32_t copy, float remaining, float full) {
    struct {
        uint32_t agent, skill, copy;
        float remaining, full;
    } note{agent, skill, copy, remaining, full};
    FrameBroadcast(kUiSkillRecharge, reinterpret_cast<intptr_t>(&note), 0);
}

// Skill in the high half and copy in the low half, so entries sort by skill and then by copy:
// skill 5, copy 1 gives 0x00050001.
uint32_t Key(uint32_t skill, uint32_t copy) { return skill << 16 | (copy & 0xFFFF); }

std::vector<CharCliSkillPending>::iterator LowerKey(CharCliSkillBar& bar, uint32_t key) {
    return std::lower_bound(bar.pending.begin(), bar.pending.end(), key,
                            [](const CharCliSkillPending& p, uint32_t k) { return p.key < k; });
}

// An end time: 0 and 0xFFFFFFFF are reserved and skipped.
uint32_t EndTime(uint32_t end) {
    while (end == 0 || end == kRechargeNever) ++end;
    // Because 0 means no recharge and 0xFFFFFFFF means an endless one, a computed end of
    // 0xFFFFFFFF steps to 0 and then to 1.
    return end;
}

// Answers 0 for an empty slot, for an id without a row and for a skill without an adrenaline cost,
// so callers can skip all three with one test.
uint32_t AdrenalineCost(uint32_t skill) {
    const ConstSkillRow* row = skill ? ConstSkillFind(skill) : nullptr;
    return row ? ConstSkillGetAdrenaline(*row) : 0;
}

// ---- Bit sets ---------------------------------------------------------------------------------

bool TestBit(const CharCliBitSet& set, uint32_t bit) {
    // Bit 70 lives in word 2 at position 6. Bits past the stored words read as clear.
    const uint32_t word = bit / 32;
    return word < set.size() && (set[word] >> (bit % 32) & 1);
}
// Grows the set only to turn a bit on; clearing one past the end changes nothing. Zero words at
// the end are dropped afterwards, so the size stays a tight bound for the owned-skill enumeration.
void SetBit(CharCliBitSet& set, uint32_t bit, bool on) {
    const uint32_t word = bit / 32;
    if (word >= set.size()) {
        if (!on) return;
        set.resize(size_t(word) + 1, 0);
    }
    if (on) set[word] |= 1u << (bit % 32);
    else set[word] &= ~(1u << (bit % 32));
    while (!set.empty() && set.back() == 0) set.pop_back();
}
// Copies the words as they come, without dropping zero words at the end. The caller must have
// limited the count.
void ReplaceSet(CharCliBitSet& set, uint32_t count, const uint32_t* words) {
    set.assign(words, words + count);
}

std::vector<CharCliSkillCopies>::iterator LowerCopies(std::vector<CharCliSkillCopies>& t, uint32_t skill) {
    return std::lower_bound(t.begin(), t.end(), skill,
                            [](const CharCliSkillCopies& e, uint32_t s) { return e.skill < s; });
}
// Null does not mean unowned: a skill whose owned bit is set but which has no entry here counts as
// one copy. The pointer lasts until the table gains or loses an entry.
CharCliSkillCopies* FindCopies(CharCliSkillTables& t, uint32_t skill) {
    auto it = LowerCopies(t.copies, skill);
    return it != t.copies.end() && it->skill == skill ? &*it : nullptr;
}
void RemoveCopies(CharCliSkillTables& t, uint32_t skill) {
    auto it = LowerCopies(t.copies, skill);
    if (it != t.copies.end() && it->skill == skill) t.copies.erase(it);
}
// An existing entry is updated even when the table is full; the size limit applies to new entries
// only. On false nothing has changed, so callers can stop before touching the owned bit.
bool SetCopies(CharCliSkillTables& t, uint32_t skill, uint32_t copies, const char* operation) {
    if (copies > kCharCliMaxSkillCopies) {
        SvcLogDropped(operation, skill, "copy count above the cap");
        return false;
    }
    auto it = LowerCopies(t.copies, skill);
    if (it != t.copies.end() && it->skill == skill) {
        it->copies = copies;
        return true;
    }
    // Checked after the search so that a full table still accepts new counts for skills it already
    // lists.
    if (t.copies.size() >= kCharCliMaxCopyEntries) {
        SvcLogDropped(operation, skill, "copy-count table full");
        return false;
    }
    t.copies.insert(it, CharCliSkillCopies{skill, copies});
    return true;
}

// A skill id of a message that sets ownership: not 0 and a skill of the table.
bool OwnedSkillOk(uint32_t skill, const char* operation) {
    if (skill == 0) {
        SvcLogDropped(operation, skill, "skill 0 cannot be owned");
        return false;
    }
    return CharCliSkillIdKnown(skill, operation);
}

// ---- Message entries ------------------------------------------------------------------------------

const uint32_t* W(const void* record) { return static_cast<const uint32_t*>(record); }
// Copying the bytes reads the float without breaking the language's aliasing rules.
float FloatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

CharCliSkillBar* BarOf(uint32_t agent) { return CharCliSkillFindBar(agent); }

void On100(const void* m) {
    const uint32_t agent = W(m)[1], slot = W(m)[2], on = W(m)[3];
    if (slot >= kCharCliSkillSlots) {
        SvcLogDropped("CharCliSkillSlotFlag", slot, "slot above 7");
        return;
    }
    CharCliSkillBar* bar = BarOf(agent);
    if (!bar) return;
    if (on) bar->slotFlags |= 1u << slot;
    else bar->slotFlags &= ~(1u << slot);
    // Any nonzero word counts as on, and the note carries it as exactly 1.
    const uint32_t note[3] = {agent, slot, on ? 1u : 0u};
    Broadcast(kUiSkillSlotFlag, note);
}

void On101(const void* m) {
    const uint32_t agent = W(m)[1], flags = W(m)[2] & 0xFF;
    CharCliSkillBar* bar = BarOf(agent);
    if (!bar) return;
    // The exclusive or leaves only the slots that differ: old 0b0011 and new 0b0110 give 0b0101,
    // so slot 0 is announced as off and slot 2 as on.
    const uint32_t changed = bar->slotFlags ^ flags;
    // Stored before the loop, so a listener that queries flags during the first broadcast already
    // sees the complete new set.
    bar->slotFlags = flags;
    for (uint32_t i = 0; i < kCharCliSkillSlots; ++i) {
        if (!(changed >> i & 1)) continue;
        const uint32_t note[3] = {agent, i, flags >> i & 1};
        Broadcast(kUiSkillSlotFlag, note);
    }
}

void Activating(uint32_t agent, const CharCliSkillSlot& s, uint32_t on) {
    const uint32_t note[4] = {agent, s.skill, s.copy, on};
    Broadcast(kUiSkillActivating, note);
}

void On104(const void* m) {
    const uint32_t agent = W(m)[1], skill = W(m)[2], copy = W(m)[3];
    CharCliSkillBar* bar = BarOf(agent);
    uint32_t index = 0;
    // The slot search also fails for a null bar, so the second test is reached only with a real
    // one. A repeat for the slot already activating is ignored.
    if (!SlotOf(bar, skill, copy, &index) || bar->activating == index) return;
    // The previous slot is announced as off before the new one is announced as on, so listeners do
    // not see two active slots.
    if (bar->activating < kCharCliSkillSlots) Activating(agent, bar->slots[bar->activating], 0);
    bar->activating = index;
    Activating(agent, bar->slots[index], 1);
}

void On105(const void* m) {
    const uint32_t agent = W(m)[1];
    CharCliSkillBar* bar = BarOf(agent);
    // kNoSlot equals the slot count, one past the last index, so this comparison also catches a
    // bar with nothing activating.
    if (!bar || bar->activating >= kCharCliSkillSlots) return;
    const uint32_t old = bar->activating;
    bar->activating = kNoSlot;
    Activating(agent, bar->slots[old], 0);
}

void On130(const void* m) {
    const CharCliContext* c = Ctx();
    const uint32_t agent = W(m)[1], skill = W(m)[2];
    if (!CharCliSkillIdKnown(skill, "CharCliSkillOwnedQuery")) return;
    // Ownership is one set for the whole context. The agent is passed through to the note and
    // plays no part in the lookup.
    const uint32_t note[3] = {agent, skill, c && TestBit(c->skillTables.owned, skill) ? 1u : 0u};
    Broadcast(kUiSkillOwnedQuery, note);
}

void On208(const void* m) { CharCliSkillOnAdrenalineGain(W(m)[1], W(m)[2]); }

void On209(const void* m) {
    const uint32_t agent = W(m)[1];
    CharCliSkillBar* bar = BarOf(agent);
    if (!bar) return;
    // Stored and displayed amounts drop together, without waiting for the deferred refresh.
    for (CharCliSkillSlot& s : bar->slots) s.adrenaline = s.shown = 0;
    ShownChanged(agent);
}

void On210(const void* m) {
    const uint32_t agent = W(m)[1], skill = W(m)[2], copy = W(m)[3], amount = W(m)[4];
    if (skill == 0) {
        SvcLogDropped("CharCliSkillSetAdrenaline", agent, "skill 0");
        return;
    }
    CharCliSkillSlot* s = SlotOf(BarOf(agent), skill, copy, nullptr);
    if (!s) return;
    // Sets both amounts at once, unlike a gain, which leaves the displayed one to catch up later.
    s->adrenaline = s->shown = amount;
    ShownChanged(agent);
}

void On211(const void* m) {
    const uint32_t agent = W(m)[1], skill = W(m)[2], copy = W(m)[3];
    if (skill == 0) {
        SvcLogDropped("CharCliSkillOnAdrenalineSpent", agent, "skill 0");
        return;
    }
    CharCliSkillOnAdrenalineSpent(agent, skill, copy);
}

void On212(const void* m) {
    CharCliContext* c = Ctx();
    // Word 1 is the word count and the set starts at word 2. The count is limited first because it
    // decides how far the copy reads.
    if (c) ReplaceSet(c->skillTables.setA, std::min(W(m)[1], kMaxSetWords), W(m) + 2);
}

void On215(const void* m) {
    const uint32_t newSkill = W(m)[1], oldSkill = W(m)[2], copy = W(m)[3];
    if (!CharCliSkillIdKnown(newSkill, "CharCliSkillOnSwapOwned")) return;
    // Sent only after a completed swap, so the ownership tables and the controlled agent's bar are
    // already updated when listeners hear of it.
    if (CharCliSkillOnSwapOwned(newSkill, oldSkill, copy)) FrameBroadcast(kUiSkillSwapped, intptr_t(newSkill), 0);
}

// A bar's skill from a message: the skill, or 0 (an empty slot) for one beyond the table (logged).
uint32_t BarSkill(uint32_t skill, const char* operation) {
    return skill == 0 || CharCliSkillIdKnown(skill, operation) ? skill : 0;
}

void On218(const void* m) {
    // An unknown skill empties the slot instead of refusing the message, so the rest of the update
    // still applies.
    const uint32_t agent = W(m)[1], slot = W(m)[2], skill = BarSkill(W(m)[3], "CharCliSkillSetSlot"), copy = W(m)[4];
    if (slot >= kCharCliSkillSlots) {
        SvcLogDropped("CharCliSkillSetSlot", slot, "slot above 7");
        return;
    }
    CharCliSkillBar* bar = BarOf(agent);
    // A missing bar is not created here; only a full bar message with its reset word set adds one.
    if (!bar) return;
    // The new skill starts without the old one's adrenaline or recharge.
    bar->slots[slot] = CharCliSkillSlot{0, 0, 0, skill, copy};
    if (MissionCliGetInstanceType() == kInstanceExplorable) CharCliSkillPreloadEffects(skill);
    BarChanged(agent);
}

void On219(const void* m) {
    const uint32_t* w = W(m);
    const uint32_t agent = w[1];
    // Both lists occupy eight words whatever their counts say: skills at words 3 to 10, the copy
    // count at 11, copies at 12 to 19 and the reset word at 20. A smaller count must not shift the
    // later offsets.
    const uint32_t n1 = std::min<uint32_t>(w[2], kCharCliSkillSlots);
    uint32_t ids[kCharCliSkillSlots] = {};
    for (uint32_t i = 0; i < n1; ++i) ids[i] = BarSkill(w[3 + i], "CharCliSkillOnBarSet");
    const uint32_t n2 = std::min<uint32_t>(w[3 + kCharCliSkillSlots], kCharCliSkillSlots);
    const uint32_t* copies = w + 4 + kCharCliSkillSlots;
    const uint32_t reset = w[4 + 2 * kCharCliSkillSlots];
    CharCliSkillOnBarSet(agent, n1, ids, n2, copies, reset);
}

void On220(const void* m) {
    CharCliContext* c = Ctx();
    if (!c) return;
    CharCliBitSet& owned = c->skillTables.owned;
    // The replacement keeps zero words at the end, so they are trimmed next, as SetBit does after
    // each change.
    ReplaceSet(owned, std::min(W(m)[1], kMaxSetWords), W(m) + 2);
    while (!owned.empty() && owned.back() == 0) owned.pop_back();
    FrameBroadcast(kUiSkillOwnedReplaced, 0, 0);
}

void On221(const void* m) {
    CharCliContext* c = Ctx();
    const uint32_t skill = W(m)[1], copies = W(m)[2];
    if (!c || !OwnedSkillOk(skill, "CharCliSkillOwned")) return;
    // Zero is refused because the note below sends copies - 1, which would wrap.
    if (copies == 0) {
        SvcLogDropped("CharCliSkillOwned", skill, "copy count 0");
        return;
    }
    // The count goes first since it can be refused; the owned bit is set only once the count is
    // stored.
    if (!SetCopies(c->skillTables, skill, copies, "CharCliSkillOwned")) return;
    SetBit(c->skillTables.owned, skill, true);
    // Carries the index of the newest copy: a count of 3 announces copy 2.
    const uint32_t note[3] = {skill, copies - 1, 0xFFFFFFFFu};
    Broadcast(kUiSkillCopyOwned, note);
}

void On222(const void* m) {
    CharCliContext* c = Ctx();
    const uint32_t skill = W(m)[1], copies = W(m)[2];
    if (!c || !OwnedSkillOk(skill, "CharCliSkillSetCopies")) return;
    // Two or more copies need an entry, one copy is just the owned bit, and zero clears both.
    // Nothing is broadcast.
    if (copies > 1) {
        if (!SetCopies(c->skillTables, skill, copies, "CharCliSkillSetCopies")) return;
    } else {
        RemoveCopies(c->skillTables, skill);
    }
    SetBit(c->skillTables.owned, skill, copies != 0);
}

void On223(const void* m) {
    CharCliContext* c = Ctx();
    const uint32_t skill = W(m)[1];
    if (!c) return;
    const CharCliSkillCopies* e = FindCopies(c->skillTables, skill);
    // Read before the removal, which would leave the entry pointer dangling.
    const uint32_t n = e ? e->copies : 1;
    RemoveCopies(c->skillTables, skill);
    SetBit(c->skillTables.owned, skill, false);
    // Announces the copies from the highest index down, so three copies give 2, 1, 0. By then the
    // tables no longer hold the skill.
    for (uint32_t i = n; i-- > 0;) {
        const uint32_t note[2] = {skill, i};
        Broadcast(kUiSkillCopyUnowned, note);
    }
}

void On224(const void* m) {
    const uint32_t agent = W(m)[1], seed = W(m)[2];
    // The seed, the count and the five flags are stored before the broadcasts, so a listener that
    // reads them back gets the new deck.
    PrSetNumber(kPrNumSealedSeed, seed);
    PrSetNumber(kPrNumSealedCount, kDeckCount);
    for (uint32_t i = 0; i < 5; ++i) PrSetFlag(kPrFlagSealedC0 + i, 1);
    FrameBroadcast(kUiSkillDeckSeed, intptr_t(seed), 0);
    BarChanged(agent);
}

// Takes back one use that CharCliSkillAddPending counted. Listeners hear about it only when the
// last use is gone, matching the add side, which announces only the first.
void OnRelease(const void* m) {
    const uint32_t agent = W(m)[1], skill = W(m)[2], copy = W(m)[3];
    CharCliSkillBar* bar = BarOf(agent);
    if (!bar) return;
    auto it = LowerKey(*bar, Key(skill, copy));
    if (it == bar->pending.end() || it->key != Key(skill, copy)) {
        LogPrintfA(LogProblem, "Pending skill %u copy %d not found", skill, int(copy));
        return;
    }
    // Decrementing a zero count would wrap to a huge number and the entry would stay.
    if (it->count == 0) {
        SvcLogDropped("CharCliSkillReleasePending", skill, "pending count 0");
        return;
    }
    if (--it->count == 0) {
        bar->pending.erase(it);
        const uint32_t note[4] = {agent, skill, copy, 0};
        Broadcast(kUiSkillPendingUse, note);
    }
}

void On229(const void* m) {
    const uint32_t agent = W(m)[1];
    // Uses reported for the controlled agent are ignored here.
    if (agent == CharCliGetControlledAgent()) return;
    CharCliSkillOnPendingUse(agent, W(m)[2], W(m)[3]);
}

void On230(const void* m) {
    const uint32_t agent = W(m)[1], skill = W(m)[2], copy = W(m)[3], seconds = W(m)[4];
    CharCliSkillSlot* s = SlotOf(BarOf(agent), skill, copy, nullptr);
    if (!s) return;
    // Remembered so that the adrenaline note goes out only if the displayed amount really changes.
    const uint32_t shown = s->shown;
    s->adrenaline = s->shown = 0;
    if (shown) ShownChanged(agent);
    // The end is an absolute millisecond time: 8 seconds at clock 100000 gives 108000. Zero
    // seconds stores 0, meaning no recharge, though the recharge note is still sent.
    s->rechargeEnd = seconds ? EndTime(TimeGetMs() + 1000 * seconds) : 0;
    Recharge(agent, skill, copy, float(seconds), float(seconds));
}

void On231(const void* m) {
    CharCliSkillSlot* s = SlotOf(BarOf(W(m)[1]), W(m)[2], W(m)[3], nullptr);
    // Ends the recharge without a broadcast; later queries then answer 0.
    if (s) s->rechargeEnd = 0;
}

void On232(const void* m) {
    const uint32_t agent = W(m)[1], skill = W(m)[2], copy = W(m)[3];
    CharCliSkillSlot* s = SlotOf(BarOf(agent), skill, copy, nullptr);
    if (!s) return;
    const uint32_t shown = s->shown;
    s->adrenaline = s->shown = 0;
    if (shown) ShownChanged(agent);
    // No clock time is involved, so this slot stays recharging until a later message or edit
    // overwrites it.
    s->rechargeEnd = kRechargeNever;
    const float inf = std::numeric_limits<float>::infinity();
    Recharge(agent, skill, copy, inf, inf);
}

void On233(const void* m) {
    const uint32_t agent = W(m)[1], skill = W(m)[2], copy = W(m)[3], full = W(m)[4];
    const float r = FloatOf(W(m)[5]);
    // The comparison is written in the negative so that not-a-number fails it too; the second test
    // catches positive infinity.
    if (!(r >= 0.0f) || !std::isfinite(r)) {
        SvcLogDropped("CharCliSkillRechargeRemaining", skill, "remaining time negative or not a number");
        return;
    }
    CharCliSkillSlot* s = SlotOf(BarOf(agent), skill, copy, nullptr);
    if (!s) return;
    if (r != 0.0f) {
        // Adding a half rounds to the nearest millisecond, so 1.2345 seconds becomes 1235. The cap
        // keeps the value within 32 bits, since converting a larger double to uint32_t is
        // undefined.
        const double ms = std::min(double(r) * 1000.0 + 0.5, 4294967294.0);
        s->rechargeEnd = EndTime(TimeGetMs() + uint32_t(ms));
    } else {
        s->rechargeEnd = 0;
    }
    Recharge(agent, skill, copy, r, float(full));
}

// Requests: sent first; 1 when sent.
int Send(const uint32_t* words, uint32_t count) { return SvcSend(4 * count, words); }

// The local bar edits: the agent's bar, in an outpost or where the context allows edits.
CharCliSkillBar* EditableBar(uint32_t agent) {
    const CharCliContext* c = Ctx();
    CharCliSkillBar* bar = BarOf(agent);
    if (!c || !bar) return nullptr;
    // Outside an outpost the edit needs the context flag; with neither, callers get null and send
    // nothing.
    if (MissionCliGetInstanceType() != kInstanceOutpost && !(c->contextFlags & kFlagEditAnywhere)) return nullptr;
    return bar;
}

// Fills the handler table from the constructor of a static object. The order in which different
// files build their statics is not fixed, so CharCliSetTableHandler must not need another file's
// constructor to have run.
struct Registrar {
    Registrar() {
        CharCliSetTableHandler(100, &On100);
        CharCliSetTableHandler(101, &On101);
        CharCliSetTableHandler(104, &On104);
        CharCliSetTableHandler(105, &On105);
        CharCliSetTableHandler(130, &On130);
        CharCliSetTableHandler(208, &On208);
        CharCliSetTableHandler(209, &On209);
        CharCliSetTableHandler(210, &On210);
        CharCliSetTableHandler(211, &On211);
        CharCliSetTableHandler(212, &On212);
        CharCliSetTableHandler(215, &On215);
        CharCliSetTableHandler(218, &On218);
        CharCliSetTableHandler(219, &On219);
        CharCliSetTableHandler(220, &On220);
        CharCliSetTableHandler(221, &On221);
        CharCliSetTableHandler(222, &On222);
        CharCliSetTableHandler(223, &On223);
        CharCliSetTableHandler(224, &On224);
        // Messages 227 and 228 share one handler, since both take back a pending use.
        CharCliSetTableHandler(227, &OnRelease);
        CharCliSetTableHandler(228, &OnRelease);
        CharCliSetTableHandler(229, &On229);
        CharCliSetTableHandler(230, &On230);
        CharCliSetTableHandler(231, &On231);
        CharCliSetTableHandler(232, &On232);
        CharCliSetTableHandler(233, &On233);
    }
} s_registrar;

} // namespace

// Checks the upper bound only. Skill 0 passes, so callers that must refuse it or read it as an
// empty slot test for that themselves.
bool CharCliSkillIdKnown(uint32_t skill, const char* operation) {
    if (skill < kConstSkillCount) return true;
    SvcLogDropped(operation, skill, "skill beyond the skill table");
    return false;
}

// The pointer leads into the sorted vector and goes stale as soon as a bar is added or removed, so
// look it up again afterwards.
CharCliSkillBar* CharCliSkillFindBar(uint32_t agent) {
    CharCliContext* c = Ctx();
    if (!c) return nullptr;
    auto it = Lower(c->skillBars, agent);
    return it != c->skillBars.end() && it->agent == agent ? &*it : nullptr;
}

// ---- Queries ------------------------------------------------------------------------------------

void CharCliSkillGetSlot(uint32_t agent, uint32_t slot, uint32_t* skill, uint32_t* copy) {
    // Either output may be null. A missing bar or slot reads as skill 0, copy 0, the same as an
    // empty slot.
    const CharCliSkillSlot* s = QuerySlot(agent, slot);
    if (skill) *skill = s ? s->skill : 0;
    if (copy) *copy = s ? s->copy : 0;
}

// The displayed amount, which lags behind the stored one between a gain and its deferred refresh.
uint32_t CharCliSkillGetShownAdrenaline(uint32_t agent, uint32_t slot) {
    const CharCliSkillSlot* s = QuerySlot(agent, slot);
    return s ? s->shown : 0;
}

uint32_t CharCliSkillGetRecharge(uint32_t agent, uint32_t slot) {
    const CharCliSkillSlot* s = QuerySlot(agent, slot);
    if (!s || s->rechargeEnd == 0) return 0;
    if (s->rechargeEnd == kRechargeNever) return kRechargeInfinite;
    const uint32_t now = TimeGetMs();
    // With an end of 108000, clock 105000 gives 3000. Once the end has passed the answer stays 1,
    // not 0, until something clears rechargeEnd, so a local clock that runs ahead does not report
    // the skill ready early.
    return now < s->rechargeEnd ? s->rechargeEnd - now : 1;
}

uint32_t CharCliSkillTestSlotFlag(uint32_t agent, uint32_t slot) {
    const CharCliSkillBar* bar = CharCliSkillFindBar(agent);
    return bar && slot < kCharCliSkillSlots ? bar->slotFlags >> slot & 1 : 0;
}

uint32_t CharCliSkillIsSlotPending(uint32_t agent, uint32_t slot) {
    CharCliSkillBar* bar = CharCliSkillFindBar(agent);
    if (!bar || slot >= kCharCliSkillSlots) return 0;
    // Pending uses are filed by skill and copy, not by slot, so the answer follows a skill that
    // moves within the bar.
    const uint32_t key = Key(bar->slots[slot].skill, bar->slots[slot].copy);
    auto it = LowerKey(*bar, key);
    return it != bar->pending.end() && it->key == key;
}

uint32_t CharCliSkillIsActiveSlot(uint32_t agent, uint32_t slot) {
    const CharCliSkillBar* bar = CharCliSkillFindBar(agent);
    return bar && slot < kCharCliSkillSlots && bar->activating == slot;
}

const CharCliSkillSlot* CharCliSkillFindSlot(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t* index) {
    return SlotOf(CharCliSkillFindBar(agent), skill, copy, index);
}

int CharCliSkillEnumOwned(uint32_t* cursor, uint32_t* skill, uint32_t* copies) {
    const CharCliContext* c = Ctx();
    if (skill) *skill = 0;
    if (copies) *copies = 0;
    if (!c || !cursor) return 0;
    const CharCliBitSet& owned = c->skillTables.owned;
    const uint32_t end = uint32_t(owned.size()) * 32;
    // Starts at 1 at the lowest because skill 0 is not a real skill. Begin with the cursor at 0;
    // each hit leaves it one past the skill found, and at the end the answer is 0 with the outputs
    // zeroed.
    for (uint32_t s = std::max<uint32_t>(*cursor, 1); s < end; ++s) {
        if (!TestBit(owned, s)) continue;
        *cursor = s + 1;
        if (skill) *skill = s;
        if (copies) *copies = CharCliSkillGetCopies(s);
        return 1;
    }
    return 0;
}

uint32_t CharCliSkillGetCopies(uint32_t skill) {
    CharCliContext* c = Ctx();
    if (!c || !TestBit(c->skillTables.owned, skill)) return 0;
    const CharCliSkillCopies* e = FindCopies(c->skillTables, skill);
    // No entry means exactly one copy, because the owned bit has already been tested.
    return e ? e->copies : 1;
}

// ---- Local operations ---------------------------------------------------------------------------

int CharCliSkillSetSlot(uint32_t agent, uint32_t slot, uint32_t skill, uint32_t copy) {
    CharCliSkillBar* bar = EditableBar(agent);
    if (!bar || slot >= kCharCliSkillSlots) return 0;
    const uint32_t request[5] = {98, agent, slot, skill, copy};
    // A failed send returns before any local change, so the bar does not show an edit the server
    // was not sent.
    if (!Send(request, 5)) return 0;
    bar->slots[slot] = CharCliSkillSlot{0, 0, 0, skill, copy};
    bar->slotFlags &= ~(1u << slot);
    BarChanged(agent);
    return 1;
}

int CharCliSkillSetBar(uint32_t agent, uint32_t count, const uint32_t* skills) {
    CharCliSkillBar* bar = EditableBar(agent);
    count = std::min(count, kCharCliSkillSlots); // a bar holds eight: more go out as eight
    if (!bar || (count && !skills)) return 0;
    // The request has a fixed size, and slots past the count go out as zeros.
    uint32_t request[3 + kCharCliSkillSlots] = {99, agent, count};
    if (count) std::memcpy(request + 3, skills, 4 * count);
    if (!Send(request, 3 + kCharCliSkillSlots)) return 0;
    for (uint32_t i = 0; i < kCharCliSkillSlots; ++i) {
        CharCliSkillSlot& s = bar->slots[i];
        s = CharCliSkillSlot{};
        if (i >= count) continue;
        s.skill = skills[i];
        // The copy index is the number of earlier slots with the same skill: skills 5, 7, 5 get
        // copies 0, 0, 1.
        for (uint32_t k = 0; k < i; ++k) s.copy += skills[k] == skills[i];
    }
    bar->slotFlags = 0;
    BarChanged(agent);
    return 1;
}

int CharCliSkillSwapSlots(uint32_t agent, uint32_t a, uint32_t b) {
    // Uses the plain lookup, not EditableBar, so slots can be swapped in any instance type.
    CharCliSkillBar* bar = CharCliSkillFindBar(agent);
    if (!bar || a >= kCharCliSkillSlots || b >= kCharCliSkillSlots) return 0;
    const CharCliSkillSlot& sa = bar->slots[a];
    const CharCliSkillSlot& sb = bar->slots[b];
    // Two filled slots go out as a swap of skills. With one filled, that skill is sent with the
    // index of the empty slot it moves to. Two empty slots send nothing and still reach the local
    // swap.
    if (sa.skill && sb.skill) {
        const uint32_t request[6] = {100, agent, sa.skill, sa.copy, sb.skill, sb.copy};
        if (!Send(request, 6)) return 0;
    } else if (sa.skill) {
        const uint32_t request[5] = {101, agent, sa.skill, sa.copy, b};
        if (!Send(request, 5)) return 0;
    } else if (sb.skill) {
        const uint32_t request[5] = {101, agent, sb.skill, sb.copy, a};
        if (!Send(request, 5)) return 0;
    }
    std::swap(bar->slots[a], bar->slots[b]);
    const uint32_t fa = bar->slotFlags >> a & 1, fb = bar->slotFlags >> b & 1;
    // Clears both bits and writes each back at the other's place: with a = 2 set and b = 5 clear,
    // bit 5 ends up set and bit 2 clear.
    bar->slotFlags = (bar->slotFlags & ~(1u << a | 1u << b)) | fb << a | fa << b;
    BarChanged(agent);
    return 1;
}

// Orders to another agent's bar: sent in explorable areas only; elsewhere the answer is the
// instance type.
int CharCliSkillOrderUse(uint32_t agent, uint32_t slot, uint32_t target) {
    const CharCliSkillBar* bar = CharCliSkillFindBar(agent);
    if (!bar || slot >= kCharCliSkillSlots) return 0;
    // An outpost thus answers 0, but another instance type can give a nonzero answer with nothing
    // sent. Read the result as sent only in an explorable area.
    if (const uint32_t type = MissionCliGetInstanceType(); type != kInstanceExplorable) return int(type);
    const uint32_t request[5] = {32, agent, bar->slots[slot].skill, bar->slots[slot].copy, target};
    return Send(request, 5);
}

int CharCliSkillOrderCancel(uint32_t agent, uint32_t slot) {
    const CharCliSkillBar* bar = CharCliSkillFindBar(agent);
    if (!bar || slot >= kCharCliSkillSlots) return 0;
    if (const uint32_t type = MissionCliGetInstanceType(); type != kInstanceExplorable) return int(type);
    const uint32_t request[4] = {33, agent, bar->slots[slot].skill, bar->slots[slot].copy};
    return Send(request, 4);
}

void CharCliSkillOnPendingUse(uint32_t agent, uint32_t skill, uint32_t copy) {
    CharCliSkillBar* bar = CharCliSkillFindBar(agent);
    if (bar) CharCliSkillAddPending(bar, skill, copy);
}

void CharCliSkillAddPending(CharCliSkillBar* bar, uint32_t skill, uint32_t copy) {
    if (!bar) return;
    const uint32_t key = Key(skill, copy);
    auto it = LowerKey(*bar, key);
    if (it != bar->pending.end() && it->key == key) {
        // Repeated uses only raise the count. Each needs its own release before the entry goes
        // away.
        ++it->count;
        return;
    }
    // Tested after the search, so a full table can still count further uses of entries it holds.
    if (bar->pending.size() >= kCharCliMaxPendingUses) {
        SvcLogDropped("CharCliSkillAddPending", bar->agent, "pending-use table full");
        return;
    }
    bar->pending.insert(it, CharCliSkillPending{key, 1});
    const uint32_t note[4] = {bar->agent, skill, copy, 1};
    Broadcast(kUiSkillPendingUse, note);
}

// ---- Server messages ------------------------------------------------------------------------------

void CharCliSkillOnAdrenalineGain(uint32_t agent, uint32_t amount) {
    CharCliContext* c = Ctx();
    CharCliSkillBar* bar = CharCliSkillFindBar(agent);
    if (!c || !bar) return;
    bool gained = false;
    for (CharCliSkillSlot& s : bar->slots) {
        // Empty slots and slots still recharging gain nothing.
        if (s.rechargeEnd != 0 || s.skill == 0) continue;
        const uint32_t cost = AdrenalineCost(s.skill);
        if (cost == 0) continue;
        // Added in 64 bits and then capped at the cost: 90 plus 25 with a cost of 100 stores 100.
        // The displayed amount is left for the deferred call.
        s.adrenaline = uint32_t(std::min<uint64_t>(cost, uint64_t(s.adrenaline) + amount));
        gained = true;
    }
    if (!gained) return;
    struct {
        uint32_t agent;
        float strike;
    } note{agent, float(kAdrenalineStrike)};
    FrameBroadcast(kUiSkillAdrenalineGained, reinterpret_cast<intptr_t>(&note), 0);
    // A full queue skips the deferral as well, because each deferred call takes exactly one queued
    // agent.
    if (c->skillWords.size() >= kMaxRefreshQueue) {
        SvcLogDropped("CharCliSkillOnAdrenalineGain", agent, "adrenaline refresh queue full");
        return;
    }
    c->skillWords.push_back(agent);
    SvcN().AgentViewDeferCall(&CharCliSkillOnAdrenalineShown);
}

void CharCliSkillOnAdrenalineShown() {
    CharCliContext* c = Ctx();
    if (!c || c->skillWords.empty()) return;
    const uint32_t agent = c->skillWords.front();
    // Removed before the bar is looked up, so an agent whose bar has gone still uses up its entry
    // and later calls stay matched to theirs.
    c->skillWords.erase(c->skillWords.begin());
    CharCliSkillBar* bar = CharCliSkillFindBar(agent);
    if (!bar) return;
    // Copies the current amount, not the one at queueing time. After two quick gains of 25 from
    // zero, with room under the cost, the first call already shows 50 and the second changes
    // nothing.
    for (CharCliSkillSlot& s : bar->slots) s.shown = s.adrenaline;
    ShownChanged(agent);
}

void CharCliSkillOnAdrenalineSpent(uint32_t agent, uint32_t skill, uint32_t copy) {
    CharCliSkillBar* bar = CharCliSkillFindBar(agent);
    if (!bar) return;
    for (CharCliSkillSlot& s : bar->slots) {
        if (s.skill == 0) continue;
        if (s.skill == skill && s.copy == copy) {
            s.adrenaline = s.shown = 0;
        } else {
            // The other slots lose one strike and stop at zero: 60 becomes 35 and 20 becomes 0.
            // The displayed amount is reduced separately since it may lag behind the stored one.
            s.adrenaline = s.adrenaline > kAdrenalineStrike ? s.adrenaline - kAdrenalineStrike : 0;
            s.shown = s.shown > kAdrenalineStrike ? s.shown - kAdrenalineStrike : 0;
        }
    }
    ShownChanged(agent);
}

int CharCliSkillOnSwapOwned(uint32_t newSkill, uint32_t oldSkill, uint32_t copy) {
    CharCliContext* c = Ctx();
    if (!c) return 0;
    CharCliSkillTables& t = c->skillTables;
    if (newSkill == oldSkill) {
        SvcLogDropped("CharCliSkillOnSwapOwned", newSkill, "new and old skill are equal");
        return 0;
    }
    if (!OwnedSkillOk(newSkill, "CharCliSkillOnSwapOwned")) return 0;
    if (FindCopies(t, newSkill)) {
        SvcLogDropped("CharCliSkillOnSwapOwned", newSkill, "new skill is owned more than once already");
        return 0;
    }
    CharCliSkillCopies* old = FindCopies(t, oldSkill);
    // An old skill without an entry counts as one copy, so only copy 0 passes the range check
    // below. All the checks come before the first change, so a refusal leaves the tables alone.
    const uint32_t n = old ? old->copies : 1;
    if (copy >= n) {
        SvcLogDropped("CharCliSkillOnSwapOwned", copy, "copy out of range");
        return 0;
    }
    SetBit(t.owned, newSkill, true);
    const uint32_t owned[3] = {newSkill, 0, 0xFFFFFFFFu};
    Broadcast(kUiSkillCopyOwned, owned);
    // The old pointer is still good here, as SetBit touches the owned set and not the copy table.
    // With several copies only the count drops; with the last one the entry and the owned bit both
    // go.
    if (old && old->copies >= 2) {
        --old->copies;
    } else {
        RemoveCopies(t, oldSkill);
        SetBit(t.owned, oldSkill, false);
    }
    const uint32_t unowned[2] = {oldSkill, copy};
    Broadcast(kUiSkillCopyUnowned, unowned);
    CharCliSkillReplace(newSkill, oldSkill, copy);
    return 1;
}

void CharCliSkillReplace(uint32_t newSkill, uint32_t oldSkill, uint32_t copy) {
    const uint32_t agent = CharCliGetControlledAgent();
    // Only the controlled agent's bar is rewritten. Without a controlled agent or a bar for it,
    // the ownership change still stands.
    CharCliSkillBar* bar = agent ? CharCliSkillFindBar(agent) : nullptr;
    if (!bar) return;
    for (CharCliSkillSlot& s : bar->slots) {
        if (s.skill != oldSkill) continue;
        // Removing a copy renumbers the higher ones so the indices stay gapless. With copies 0, 1,
        // 2 on the bar and copy 1 swapped, that slot gets the new skill as copy 0 and copy 2
        // becomes copy 1.
        if (s.copy == copy) s = CharCliSkillSlot{0, 0, 0, newSkill, 0};
        else if (s.copy > copy) --s.copy;
    }
    CharCliSkillPreloadEffects(newSkill);
    BarChanged(agent);
}

void CharCliSkillOnBarSet(uint32_t agent, uint32_t count, const uint32_t* skills, uint32_t copyCount,
                          const uint32_t* copies, uint32_t reset) {
    CharCliContext* c = Ctx();
    if (!c) return;
    count = std::min(count, kCharCliSkillSlots);
    // Checked before a bar is added, so a short message cannot leave an empty bar behind.
    if (copyCount < count) {
        SvcLogDropped("CharCliSkillOnBarSet", agent, "fewer copy indices than skills");
        return;
    }
    auto it = Lower(c->skillBars, agent);
    if (it == c->skillBars.end() || it->agent != agent) {
        // Without reset the message updates a known bar, so an agent without one is ignored.
        if (!reset) return;
        if (c->skillBars.size() >= kCharCliMaxTableAgents) {
            SvcLogDropped("CharCliSkillOnBarSet", agent, "skill-bar table full");
            return;
        }
        CharCliSkillBar fresh{};
        fresh.agent = agent;
        fresh.activating = kNoSlot;
        // Inserting at the lower bound keeps the table sorted by agent, but invalidates every bar
        // pointer taken earlier.
        it = c->skillBars.insert(it, std::move(fresh));
    }
    CharCliSkillBar& bar = *it;
    CharCliSkillSlot old[kCharCliSkillSlots];
    // Saved because the slots are zeroed below. The raw copy and the memset require
    // CharCliSkillSlot to stay trivially copyable, with all zeros meaning an empty slot.
    std::memcpy(old, bar.slots, sizeof old);
    auto before = [](const CharCliSkillSlot& a, const CharCliSkillSlot& b) {
        return a.skill != b.skill ? a.skill < b.skill : a.copy < b.copy;
    };
    // Sorted by skill and then copy for the binary search below. With reset the saved slots are
    // not used, so the sort is skipped.
    if (!reset) std::sort(old, old + kCharCliSkillSlots, before);
    bar.activating = kNoSlot;
    bar.slotFlags = 0;
    std::memset(bar.slots, 0, sizeof bar.slots);
    const bool preload = MissionCliGetInstanceType() == kInstanceExplorable;
    for (uint32_t i = 0; i < count; ++i) {
        CharCliSkillSlot& s = bar.slots[i];
        s.skill = skills[i];
        s.copy = copies[i];
        if (!reset) {
            // Without reset, a skill still on the bar keeps its adrenaline and recharge even if it
            // moved: when skills 9, 4 become 4, 9, skill 4 takes its state from slot 1 to slot 0.
            // A skill and copy not found start at zero.
            const CharCliSkillSlot* found = std::lower_bound(old, old + kCharCliSkillSlots, s, before);
            if (found != old + kCharCliSkillSlots && found->skill == s.skill && found->copy == s.copy) s = *found;
        }
        if (preload) CharCliSkillPreloadEffects(s.skill);
    }
    BarChanged(agent);
}

void CharCliSkillPreloadEffects(uint32_t skill) {
    const ConstSkillRow* row = skill < kConstSkillCount ? ConstSkillGet(skill) : ConstSkillFind(skill);
    if (!row) return;
    for (uint32_t effect : row->effects) {
        if (effect == kConstEffectNone) continue;
        const ConstEffectRow* e = ConstEffectFind(effect);
        // Skips effects that have no row or no file, since there is no model name to build for
        // them.
        if (!e || e->file == 0) continue;
        wchar_t name[kFilePackedNameSize];
        FileIdToName(e->file, name);
        SvcN().ModelPreload(name);
    }
}

// Erasing shifts the later bars, so pointers to them go stale along with the removed one. An agent
// without a bar is ignored.
void CharCliSkillRemoveAgent(uint32_t agent) {
    CharCliContext* c = Ctx();
    if (!c) return;
    auto it = Lower(c->skillBars, agent);
    if (it != c->skillBars.end() && it->agent == agent) c->skillBars.erase(it);
}

void CharCliSkillClearAll() {
    CharCliContext* c = Ctx();
    if (!c) return;
    // Swapping with an empty vector also releases the memory, which clear() need not do.
    std::vector<CharCliSkillBar>().swap(c->skillBars);
    c->skillTables = CharCliSkillTables{};
    // Deferred refreshes still outstanding then find the queue empty and return.
    std::vector<uint32_t>().swap(c->skillWords);
}
