// PtUtil: see PtUtil.h.
#include "Ui/Party/PtUtil.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsnTeam.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstMap.h"
#include "Ed/EdError.h"

namespace {

const char kSource[] = "PtUtil";

constexpr uint32_t kMapEnterTypes = 0x9bf3; // types 0, 1, 4-9, 11, 12, 15
constexpr uint32_t kMapNoEnter = 0x1000000;
constexpr uint32_t kMapNoParty = 0x80000;
constexpr uint32_t kFlagRecruitable = 0x10;
constexpr uint32_t kInstanceOutpost = 0, kInstanceCompetitive = 1;
constexpr uint32_t kMapNone = 877;
constexpr TextId kTextTeamAffiliated = 2655;
constexpr TextId kTextNone = 100298;
constexpr uint32_t kIdentityKindShift = 28, kIdentityPlayer = 3, kIdentityNpc = 2;
// An identity holds its kind in the top 4 bits and an index in the low 28: 0x30000005 is kind 3,
// index 5.
constexpr uint32_t kIdentityIndexMask = 0x0FFFFFFF;
constexpr uint32_t kIdentityFlagsWord = 4;

const wchar_t kEmpty[] = L"";

// Agent members are left out here; PtPartyGetSize adds them on top, while
// PtPartyGetSizeWithoutHenchmen returns this sum as it is.
uint32_t CountPlayersHeroes(uint32_t party) {
    return PartyCliGetUnlistedCount(party) + PartyCliGetPlayerMemberCount(party) + PartyCliGetHeroMemberCount(party);
}

} // namespace

// Returns 0 for agent 0, an agent without a base record and any identity that is not a player's,
// so callers can use the result as a yes/no test too.
uint32_t PtAgentPlayerNumber(uint32_t agent) {
    const CharCliAgentBase* b = agent ? CharCliGetAgentBase(agent) : nullptr;
    if (!b || (b->identity >> kIdentityKindShift) != kIdentityPlayer) return 0;
    return b->identity & kIdentityIndexMask;
}

uint32_t PtAgentCharFlags(uint32_t agent) {
    const CharCliAgentBase* b = agent ? CharCliGetAgentBase(agent) : nullptr;
    if (!b) return 0;
    const uint32_t kind = b->identity >> kIdentityKindShift;
    // Only these two kinds go on to the record lookup, whose result is then read as an array of
    // 32-bit words; any other kind reports no flags.
    if (kind != kIdentityPlayer && kind != kIdentityNpc) return 0;
    const auto* words = static_cast<const uint32_t*>(CharCliGetIdentityRecord(b->identity));
    return words ? words[kIdentityFlagsWord] : 0;
}

uint32_t PtAgentIsInvitable(uint32_t agent, uint32_t* player) {
    const uint32_t number = PtAgentPlayerNumber(agent);
    // Written before any check, so the caller gets the player number even when the answer is 0; it
    // is 0 for an agent that is no player.
    if (player) *player = number;
    if (number) {
        uint32_t index = 0;
        if (PartyCliFindPlayerMember(0, number, &index)) return 0;
        // A player must be outside every party, not just party 0.
        return PartyCliIsInAnyParty(number) ? 0 : 1;
    }
    // Agents that are no players need the recruitable flag. An unknown agent has flags 0 and so is
    // refused here as well.
    if (!(PtAgentCharFlags(agent) & kFlagRecruitable)) return 0;
    uint32_t index = 0;
    return PartyCliFindAgentMember(0, agent, &index) ? 0 : 1;
}

uint32_t PtMapAllowsEnter() {
    const uint32_t type = MissionCliGetMapType();
    // The range test must come first, as shifting a 32-bit value by 32 or more is undefined. Type
    // 4 gives 0x9bf3 >> 4 = 0x9bf, whose low bit is set, so it passes; type 2 gives 0x26fc and
    // fails.
    if (type >= 32 || !((kMapEnterTypes >> type) & 1)) return 0;
    return (MissionCliGetMapFlags() & kMapNoEnter) ? 0 : 1;
}

uint32_t PtMapAllowsParty() {
    return (MissionCliGetMapFlags() & kMapNoParty) ? 0 : 1;
}

uint32_t PtMapIsBattleOutpost() {
    const uint32_t type = MissionCliGetMapType();
    return (type == 4 || type == 15) && MissionCliGetInstanceType() == kInstanceOutpost ? 1 : 0;
}

uint32_t PtMapGetMaxPartySize() {
    const uint32_t map = MissionCliGetMapId();
    // Ids from 877 up are never looked up. They give 0, as does a map without a row, so 0 means
    // that no maximum is known.
    if (map >= kMapNone) return 0;
    const ConstMissionRow* row = ConstMissionGet(map);
    return row ? row->partyMax : 0;
}

uint32_t PtPartyGetSize(uint32_t party) {
    return CountPlayersHeroes(party) + PartyCliGetAgentMemberCount(party);
}

uint32_t PtPartyGetSizeWithoutHenchmen(uint32_t party) {
    return CountPlayersHeroes(party);
}

CodedString PtPartyGetLeaderName(uint32_t party) {
    // The leader is player member 0; a party the server left without players (or one the
    // service does not know) has no leader to name.
    const PartyPlayerMember* m = PartyCliGetPlayerMember(party, 0);
    if (!m) return kEmpty;
    const wchar_t* name = CharCliGetPlayerName(m->PlayerNumber);
    if (!name || !*name) return kEmpty;
    // The name is the server's coded text; one that is none would end the text's decoding.
    if (!TextIsValid(name)) {
        LogReport(LogProblem, kSource, 120, "player %u's name is no coded text; the leader is shown unnamed",
                  unsigned(m->PlayerNumber));
        return kEmpty;
    }
    return name;
}

CodedString PtTeamGetName(uint32_t party) {
    if (MissionCliGetInstanceType() != kInstanceCompetitive) return kEmpty;
    const CodedString name = MissionCliGetPartyTeamName(party);
    const uint32_t flags = MissionCliGetPartyAffiliationValue(party);
    // Without an affiliation value the name is returned bare; otherwise it is nested as a coded
    // parameter in text 2655, next to the number.
    if (!flags) return name;
    return TextEncodeParams(kTextTeamAffiliated, uint32_t(kTextParamNum1), flags, uint32_t(kTextParamCoded1), name,
                            uint32_t(kTextParamEnd));
}

uint32_t PtSearchKindAt(uint32_t index) {
    // Maps a place in the list to a kind: place 0 shows kind 1, place 3 shows kind 4. Past the end
    // the result is 5, which PtSearchKindGetText answers with its fallback text.
    static const uint32_t kOrder[] = {1, 2, 0, 4, 3};
    return index < 5 ? kOrder[index] : 5;
}

TextId PtSearchKindGetText(uint32_t kind) {
    // Indexed by kind, not by place in the list, so the group shown first (kind 1) takes 57784.
    static const TextId kTexts[] = {57782, 57784, 57785, 57786, 57833};
    return kind < 5 ? kTexts[kind] : kTextNone;
}

uint32_t PtIsPartyChangeMsg(uint32_t code) {
    // Scans the same table that PtSubscribePartyChanges subscribes from, so a code added there is
    // both received and recognised.
    for (uint32_t c : kPtPartyChangeCodes)
        if (c == code) return 1;
    return 0;
}

void PtSubscribePartyChanges(FrameId frame) {
    for (uint32_t c : kPtPartyChangeCodes) FrameSubscribe(frame, c);
}

uint32_t PtPackPair(uint32_t a, uint32_t b) {
    ED_ASSERT(a <= kPtPairMax && b <= kPtPairMax, kSource, 100);
    // The first value takes the upper half: (3, 5) packs to 0x00030005. The mask keeps b from
    // spilling into a's half.
    return (a << 16) | (b & 0xFFFF);
}

uint32_t PtPackServerPair(uint32_t a, uint32_t b) {
    if (a > kPtPairMax || b > kPtPairMax) {
        LogReport(LogProblem, kSource, 110, "pair (%u, %u) from the server does not fit the packed key", a, b);
        // A rejected pair gives the same key as (0, 0), so callers can't tell the two apart by the
        // result.
        return 0;
    }
    return (a << 16) | b;
}

void PtUnpackPair(uint32_t packed, uint32_t* a, uint32_t* b) {
    // Either output may be null when only one half is wanted.
    if (a) *a = packed >> 16;
    if (b) *b = packed & 0xFFFF;
}

uint32_t PtRowStyleFor(uint32_t frameStyle) {
    // Three bits of the frame style choose the row style and the rest are ignored: 0x3000 gives
    // 0x469000 | 0x100000 = 0x569000.
    uint32_t style = (frameStyle & 0x1000) ? 0x469000 : 0x468000;
    if (frameStyle & 0x2000) style |= 0x100000;
    if (frameStyle & 0x4000) style |= 0x200000;
    return style;
}

uint32_t PtRowStyle(FrameId frame) {
    return PtRowStyleFor(FrameGetStyle(frame));
}
