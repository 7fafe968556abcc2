// PtUtil: the small stateless helpers every party window shares: whether an agent may be
// invited, what the current map allows, party sizes, leader and team names, the listing kinds
// of the party search, the set of party-change notifications, the packed (owner, hero) key and
// the row style of the roster's name bars; and the selection record of the party windows.
//
// Party id 0 is the own party in every helper, as in the party service.
// Threads: the main thread only (they read the services' records).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstdint>

// What a party window's selection names; the key's meaning depends on the kind.
enum PtSelectionKind : uint32_t {
    kPtSelNone = 0,
    kPtSelHenchman = 2, // key: agent id
    kPtSelHero = 3,     // key: PtPackPair(owner player number, hero agent id)
    kPtSelReceived = 4, // key: party id of a received invitation
    kPtSelSent = 5,     // key: party id of a sent invitation
    kPtSelPlayer = 9,   // key: player number
    kPtSelKindCount = 10,
};

// The selection record rows and rosters pass with notification 7 and control message 70.
struct PtSelection {
    uint32_t kind;
    uint32_t selected; // 1 select, 0 deselect
    uint32_t key;
};
static_assert(sizeof(PtSelection) == 12, "a selection record is three words");

// The notification codes that change a party's size or make-up.
inline constexpr uint32_t kPtPartyChangeCodes[] = {0x10000118, 0x10000119, 0x1000011A, 0x1000011B,
                                                   0x1000011C, 0x10000120, 0x10000125, 0x1000012F};

// 1 when the agent may be invited into the own party. A player's character (its number written
// to *player) must not be a player member of any party the party service tracks; any other
// agent must be recruitable (flag 0x10 of its character definition) and not already a henchman
// of the own party. *player is 0 for an agent that is not a player's.
uint32_t PtAgentIsInvitable(uint32_t agent, uint32_t* player);
uint32_t PtMapAllowsEnter();
uint32_t PtMapAllowsParty();
uint32_t PtMapIsBattleOutpost();
// The current map's maximum party size (0 while no map is current).
uint32_t PtMapGetMaxPartySize();
uint32_t PtPartyGetSize(uint32_t party);
uint32_t PtPartyGetSizeWithoutHenchmen(uint32_t party);
// The display name of the party's first player; the empty text for a party without players.
CodedString PtPartyGetLeaderName(uint32_t party);
// The team name of a party of the competitive instance (the empty text elsewhere).
CodedString PtTeamGetName(uint32_t party);
// The search's listing kinds in their order: 1, 2, 0, 4, 3, then 5 (the end) for every index
// beyond.
uint32_t PtSearchKindAt(uint32_t index);
TextId PtSearchKindGetText(uint32_t kind);
uint32_t PtIsPartyChangeMsg(uint32_t code);
void PtSubscribePartyChanges(FrameId frame);

// (a << 16) | b. The windows' own calls pass values up to 0xFFFE (asserted); values that came
// from the server go through PtPackServerPair, which logs and answers 0 for what does not fit.
inline constexpr uint32_t kPtPairMax = 0xFFFE;
uint32_t PtPackPair(uint32_t a, uint32_t b);
uint32_t PtPackServerPair(uint32_t a, uint32_t b);
void PtUnpackPair(uint32_t packed, uint32_t* a, uint32_t* b);

// The style of the name bars in rows of the frame (a roster or a row).
uint32_t PtRowStyle(FrameId frame);
uint32_t PtRowStyleFor(uint32_t frameStyle);

// The character service's flags word of an agent's definition (0 when unknown).
uint32_t PtAgentCharFlags(uint32_t agent);
// The player number of a player's character agent (0 for any other agent).
uint32_t PtAgentPlayerNumber(uint32_t agent);
