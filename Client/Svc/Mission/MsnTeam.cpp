// MsnTeam and MsnScore: the team table of a competitive instance and the on-screen scores.
#include "Client/Svc/Mission/MsnTeam.h"

#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Ed/EdError.h"
#include "Engine/Frames/FrApi.h"

#include <cstring>

namespace {

// Turns server messages into two tables in the mission context and answers queries from them. A
// team entry must arrive first; the player or guild record for the same party then attaches to it
// and is dropped if the entry is absent or lacks the matching flag. Team queries go through an
// index by party id or scan the entries in arrival order. Scores sit in slots chosen by the
// server, and their add and remove messages are broadcast to the frames. A timer stores either a
// base time or a finished elapsed time, and its running bit tells which.
constexpr uint32_t kInstanceCompetitive = 1;
constexpr TextId kTeamNameNone = 3;
constexpr TextId kTeamNamePlayer = 8;
constexpr TextId kTeamNameGuild = 2654;
constexpr TextId kTeamNamePlain = 2656;

// Unpacked records.
struct In431 {
    // Each record begins with the message code, which is why handlers that read raw words find
    // their first argument at index 1.
    uint32_t code;
    uint32_t partyId;
    uint32_t key;
    uint32_t flags;
    uint32_t team;
    uint32_t region;
    wchar_t name[20];
};
// Six 32-bit words, then 20 characters of two bytes: 24 + 40 = 64. The check fails on a platform
// with a wider wchar_t, where the record could not be read by a plain cast.
static_assert(sizeof(In431) == 24 + 40, "message 431 record");
struct In430 {
    uint32_t code;
    uint32_t partyId;
    uint32_t values[2];
    wchar_t name[20];
};
static_assert(sizeof(In430) == 16 + 40, "message 430 record");
struct In432 {
    uint32_t code;
    uint32_t partyId;
    uint32_t emblem[7];
    uint32_t values[2];
    wchar_t name[32];
    wchar_t tag[6];
};
static_assert(sizeof(In432) == 44 + 64 + 12, "message 432 record");
struct In424 {
    uint32_t code;
    uint32_t index;
    uint32_t flags;
    uint32_t limit;
    wchar_t text1[122];
    uint32_t value1;
    wchar_t text2[122];
    uint32_t value2;
    uint32_t value3;
    uint32_t value4;
};
static_assert(sizeof(In424) == 16 + 244 + 4 + 244 + 12, "message 424 record");

MsnTeam& Teams() { return MsCliCtx()->teams; }

// The caller passes its own __LINE__, so a failed assertion points at the query that was misused
// and not at this helper.
void CheckCompetitive(int line) {
    ED_ASSERT(MsCliCtx()->instanceType == kInstanceCompetitive, "MsnTeam.cpp", line);
}

// Null covers both an id beyond the index and a gap inside it, so callers need only one test.
MsnTeamEntry* Find(uint32_t partyId) {
    const MsnTeam& t = Teams();
    return partyId < t.byParty.size() ? t.byParty[partyId] : nullptr;
}

MsnScoreEntry* Score(uint32_t index) {
    MsCliScores& s = MsCliCtx()->scores;
    return index < s.scores.size() ? s.scores[index].get() : nullptr;
}

// The elapsed time of a timer: now - base while running, else the stored time.
uint32_t Elapsed(const MsnScoreEntry& score) {
    // Unsigned subtraction stays right when the millisecond counter wraps: base 0xFFFFFFF0 and now
    // 0x10 give 32 ms.
    return (score.desc.flags & kMsnScoreRunning) ? TimeGetMs() - score.time : score.time;
}

} // namespace

// ---- Teams -----------------------------------------------------------------------------------

int MsnOnTeamEntry(const void* record, void*) {
    const auto* r = static_cast<const In431*>(record);
    MsnTeam& t = Teams();
    // The first entry of a party wins; a repeat is logged and dropped, so the index never has to
    // be repointed.
    if (Find(r->partyId)) {
        SvcLogDropped("MissionTeamEntry", r->partyId, "party already has a team entry");
        return 1;
    }
    if (t.entries.size() >= kMsnTeamMaxEntries) {
        SvcLogDropped("MissionTeamEntry", r->partyId, "table full");
        return 1;
    }
    auto entry = std::make_unique<MsnTeamEntry>();
    entry->key = r->key;
    entry->partyId = r->partyId;
    entry->flags = r->flags;
    entry->team = r->team;
    entry->region = r->region;
    SvcCopyText(entry->name, 20, r->name);
    // The index grows to the highest party id seen, with null in the gaps: id 5 in an empty index
    // makes six slots. Widening before the + 1 keeps the largest 32-bit id from wrapping to 0.
    if (t.byParty.size() <= r->partyId)
        t.byParty.resize(size_t(r->partyId) + 1, nullptr);
    // The index only borrows the pointer, while entries owns the object. It must be taken before
    // the move below empties the local; growth of entries does not move the object itself.
    t.byParty[r->partyId] = entry.get();
    t.entries.push_back(std::move(entry));
    return 1;
}

int MsnOnTeamPlayer(const void* record, void*) {
    const auto* r = static_cast<const In430*>(record);
    MsnTeamEntry* entry = Find(r->partyId);
    if (!entry || !(entry->flags & kMsnTeamPlayer)) {
        SvcLogDropped("MissionTeamPlayer", r->partyId, entry ? "entry has no player affiliation" : "no team entry");
        return 1;
    }
    // A repeated message refreshes the existing record in place instead of allocating another.
    if (!entry->player)
        entry->player = std::make_unique<MsnPlayerAffiliation>(MsnPlayerAffiliation{});
    entry->player->values[0] = r->values[0];
    entry->player->values[1] = r->values[1];
    SvcCopyText(entry->player->name, 20, r->name);
    return 1;
}

int MsnOnTeamGuild(const void* record, void*) {
    const auto* r = static_cast<const In432*>(record);
    MsnTeamEntry* entry = Find(r->partyId);
    if (!entry || !(entry->flags & kMsnTeamGuild)) {
        SvcLogDropped("MissionTeamGuild", r->partyId, entry ? "entry has no guild affiliation" : "no team entry");
        return 1;
    }
    // Reusing the record keeps emblem pointers already handed out pointing at live memory, though
    // their contents change with the next message.
    if (!entry->guild)
        entry->guild = std::make_unique<MsnGuildAffiliation>(MsnGuildAffiliation{});
    entry->guild->values[0] = r->values[0];
    entry->guild->values[1] = r->values[1];
    std::memcpy(entry->guild->emblem, r->emblem, sizeof r->emblem);
    SvcCopyText(entry->guild->name, 32, r->name);
    // The tag is five characters; the wire field is one longer for its terminator.
    std::memcpy(entry->guild->tag, r->tag, sizeof entry->guild->tag);
    return 1;
}

uint32_t MissionCliGetTeamCount() {
    CheckCompetitive(__LINE__);
    return uint32_t(Teams().entries.size());
}

// n counts only entries with this key, because the decrement is not reached on a mismatch. With
// keys A, B, A and n = 1, the first A lowers n to 0, B is skipped and the third entry is returned.
uint32_t MissionCliGetTeamMember(uint32_t key, uint32_t n) {
    CheckCompetitive(__LINE__);
    for (const auto& e : Teams().entries)
        if (e->key == key && n-- == 0)
            return e->partyId;
    return 0;
}

uint32_t MissionCliIsTeamKey(uint32_t key) {
    for (const auto& e : Teams().entries)
        if (e->key == key)
            return 1;
    return 0;
}

// Appends without clearing out, and a key shared by several parties appears once for each of them.
void MissionCliGetTeamKeys(std::vector<uint32_t>* out) {
    CheckCompetitive(__LINE__);
    for (const auto& e : Teams().entries)
        out->push_back(e->key);
}

uint32_t MissionCliGetPartyTeam(uint32_t partyId) {
    CheckCompetitive(__LINE__);
    const MsnTeamEntry* e = Find(partyId);
    return e ? e->team : 0;
}

uint32_t MissionCliGetPartyRegion(uint32_t partyId) {
    CheckCompetitive(__LINE__);
    const MsnTeamEntry* e = Find(partyId);
    return e ? e->region : kMsnRegionNone;
}

// Chooses by the records that have arrived, not by the flags: player first, then guild, then the
// entry's own name. A party flagged for a guild therefore shows its plain name until message 432
// comes in.
CodedString MissionCliGetPartyTeamName(uint32_t partyId) {
    CheckCompetitive(__LINE__);
    const MsnTeamEntry* e = Find(partyId);
    if (!e)
        return TextEncode(kTeamNameNone);
    if (e->player)
        return TextEncodeParams(kTeamNamePlayer, uint32_t(kTextParamStr1), e->player->name, uint32_t(kTextParamEnd));
    if (e->guild) {
        // The stored tag has no terminator, so it is copied into a zeroed buffer one character
        // longer before being passed as a string.
        wchar_t tag[6] = {};
        std::memcpy(tag, e->guild->tag, sizeof e->guild->tag);
        return TextEncodeParams(kTeamNameGuild, uint32_t(kTextParamStr1), e->guild->name, uint32_t(kTextParamStr1 + 1),
                                tag, uint32_t(kTextParamEnd));
    }
    return TextEncodeParams(kTeamNamePlain, uint32_t(kTextParamStr1), e->name, uint32_t(kTextParamEnd));
}

namespace {
// Chooses by flag, unlike the name query: with the player flag set the guild record is never
// consulted, and the result is 0 until the player record arrives. which must be 0 or 1.
uint32_t AffiliationValue(uint32_t partyId, uint32_t which) {
    const MsnTeamEntry* e = Find(partyId);
    if (!e)
        return 0;
    if (e->flags & kMsnTeamPlayer)
        return e->player ? e->player->values[which] : 0;
    if (e->flags & kMsnTeamGuild)
        return e->guild ? e->guild->values[which] : 0;
    return 0;
}
} // namespace

uint32_t MissionCliGetPartyAffiliationValue(uint32_t partyId) {
    CheckCompetitive(__LINE__);
    return AffiliationValue(partyId, 0);
}

uint32_t MissionCliGetPartyAffiliationValue2(uint32_t partyId) {
    CheckCompetitive(__LINE__);
    return AffiliationValue(partyId, 1);
}

const uint32_t* MissionCliGetPartyAffiliation(uint32_t partyId) {
    CheckCompetitive(__LINE__);
    const MsnTeamEntry* e = Find(partyId);
    // The pointer leads into the guild record itself, so a caller that needs the emblem later
    // should copy it.
    return e && (e->flags & kMsnTeamEmblem) && e->guild ? e->guild->emblem : nullptr;
}

// ---- Scores ----------------------------------------------------------------------------------

namespace {
// Empties the slot but keeps the table's length, so the other scores keep their indices.
void RemoveScore(uint32_t index) {
    MsCliScores& s = MsCliCtx()->scores;
    if (index < s.scores.size())
        s.scores[index].reset();
}
} // namespace

int MsnOnScore(const void* record, void*) {
    const auto* r = static_cast<const In424*>(record);
    MsCliScores& s = MsCliCtx()->scores;
    if (s.scores.size() <= r->index)
        s.scores.resize(size_t(r->index) + 1);
    // A score sent for an occupied index replaces the old one, which ends the life of the
    // description broadcast for it.
    RemoveScore(r->index);
    auto score = std::make_unique<MsnScoreEntry>();
    score->text1.assign(r->text1, r->text1 + 122);
    // Overwriting the last character guarantees termination even if the wire text fills its field,
    // leaving at most 121 characters.
    score->text1.back() = 0;
    score->text2.assign(r->text2, r->text2 + 122);
    score->text2.back() = 0;
    MsnScoreDesc& d = score->desc;
    d.flags = r->flags;
    d.limit = r->limit;
    // The description points into the entry's own buffers. They are filled before this and must
    // not be resized afterwards, or the pointers would dangle.
    d.text1 = score->text1.data();
    d.value1 = r->value1;
    d.text2 = score->text2.data();
    d.value2 = r->value2;
    d.value3 = r->value3;
    d.value4 = r->value4;
    score->time = 0;
    // A timer starts running on arrival, whatever the running bit in the message says.
    if (d.flags & kMsnScoreTimer) {
        score->time = TimeGetMs();
        d.flags |= kMsnScoreRunning;
    }
    // The address is taken before the move; it stays valid because only ownership passes to the
    // table and the entry stays where it is on the heap.
    const MsnScoreDesc* desc = &score->desc;
    s.scores[r->index] = std::move(score);
    MsnScoreNotice notice{r->index, desc};
    FrameBroadcast(kUiMissionScore, reinterpret_cast<intptr_t>(&notice), 0);
    return 1;
}

int MsnOnScoreRemove(const void* record, void*) {
    const uint32_t index = static_cast<const uint32_t*>(record)[1];
    RemoveScore(index);
    // The removal is broadcast even when the slot was already empty.
    uint32_t out[1] = {index};
    FrameBroadcast(kUiMissionScoreRemoved, reinterpret_cast<intptr_t>(out), 0);
    return 1;
}

int MsnOnScoreResume(const void* record, void*) {
    MsnScoreEntry* score = Score(static_cast<const uint32_t*>(record)[1]);
    if (!score || !(score->desc.flags & kMsnScoreTimer) || (score->desc.flags & kMsnScoreRunning))
        return 1;
    // Turns the stored elapsed time back into a base. Stopped at 5000 and resumed at 60000, the
    // base becomes 55000, so at 61000 the timer reads 6000. Resuming a running timer would corrupt
    // its base, hence the test above.
    score->time = TimeGetMs() - score->time;
    score->desc.flags |= kMsnScoreRunning;
    return 1;
}

int MsnOnScoreStop(const void* record, void*) {
    const auto* r = static_cast<const uint32_t*>(record);
    MsnScoreEntry* score = Score(r[1]);
    if (!score || !(score->desc.flags & kMsnScoreRunning))
        return 1;
    // The elapsed time comes from the server's message, not from the local clock, so any local
    // drift ends here.
    score->time = r[2];
    score->desc.flags &= ~kMsnScoreRunning;
    return 1;
}

uint32_t MissionCliGetScoreTime(uint32_t index) {
    const MsnScoreEntry* score = Score(index);
    if (!score || !(score->desc.flags & kMsnScoreTimer))
        return 0;
    const uint32_t elapsed = Elapsed(*score);
    if (!score->desc.limit)
        return elapsed;
    // Comparing first keeps the subtraction from wrapping once time is up. With a limit of 60000,
    // 45000 elapsed gives 15000, and 60000 or more gives 0.
    return elapsed >= score->desc.limit ? 0 : score->desc.limit - elapsed;
}
