// PyCliApi: the party service (prefix PartyCli): the server's view of the local player's party
// and of the other parties it reports (player, agent, hero and minion members), the local
// party's state flags, the parties linked to it, the battles of a battle session, and the
// party search. One record per property context, in slot 19; its message unit registers the
// game-protocol tables (incoming 436-488 without 483, outgoing 159-185).
// Party id 0 names the own party in every query and notification.
// Threads: the main thread only; no lock.
#pragma once

#include <cstdint>
#include <vector>

// A player member of a party.
struct PartyPlayerMember {
    uint32_t PlayerNumber;
    uint32_t designatedAgent; // 0: none
    uint32_t flags;           // bits 0-2
};
static_assert(sizeof(PartyPlayerMember) == 12, "player member");
// An agent member.
struct PartyAgentMember {
    uint32_t id;
    wchar_t name[20];
    uint32_t value1;
    uint32_t value2;
};
// A hero member.
struct PartyHeroMember {
    uint32_t agentId;
    uint32_t owner; // PlayerNumber
    uint32_t heroId;
    uint32_t reserved1;
    uint32_t reserved2;
    uint32_t value;
};
static_assert(sizeof(PartyHeroMember) == 24, "hero member");
// One place of the member order.
struct PartyMemberRef {
    uint32_t position;
    uint32_t kind; // 0 player member, 1 any other member
    uint32_t id;   // player number (kind 0), agent or agent-member id (kind 1)
};
static_assert(sizeof(PartyMemberRef) == 12, "member ref");
// A battle of the battle session.
struct PartyCliBattle {
    uint32_t slot;
    uint32_t type;
    wchar_t name[32];
    uint32_t value1;
    uint32_t value2;
    uint32_t eventId;
};
// One group of the option answer (message 473).
struct PartyOptionTriple {
    uint32_t values[3];
};
static_assert(sizeof(PartyOptionTriple) == 12, "option triple");
// What 0x1000012B points at: the option list, then the triples.
struct PartyCliOptions {
    std::vector<uint32_t> list;
    std::vector<PartyOptionTriple> triples;
};
// A party-search entry.
struct PartySearchEntry {
    uint32_t id;
    uint32_t category;
    uint32_t valueB;
    uint32_t mapWord;
    uint32_t valueC;
    uint32_t valueD;
    uint32_t valueE;
    wchar_t text[32];
    wchar_t name[20];
    uint32_t valueF;
    uint32_t valueG;
    uint32_t valueH;
    uint32_t valueI;
};

// Result codes of the requests.
enum : uint32_t {
    kPartyResultBusy = 2,
    kPartyResultNotAllowed = 42,
    kPartyResultNotLeader = 55,
    kPartyResultAccepted = 80,
};

// Slot 19 and the disconnect-reset step.
void* PartyCliCreate();
void PartyCliDestroy(void* ctx);
void PartyCliReset();

// Result texts: the coded text of a result code (codes of 80 and above show the none text)
// and of a notice code (null for 8 and above).
const wchar_t* PartyCliResultText(uint32_t code);
const wchar_t* PartyCliNoticeText(uint32_t code);

// Updates the character service forwards.
void PartyCliSetDesignatedAgent(uint32_t player, uint32_t agent);
void PartyCliAddMinion(uint32_t partyId, uint32_t agentId);
void PartyCliRemoveMinion(uint32_t partyId, uint32_t agentId);

// Requests: each goes out only on a keyed game connection and returns 1 when it was sent
// (0 when refused or not sent); the outstanding bits and the mode flag change only then.
int PartyCliStartBattleSession();
int PartyCliStopBattleSession();
int PartyCliRequestOptions(); // 1 also when answered from the cache
int PartyCliSetModeFlag(uint32_t on);
int PartyCliIncomingAction163(uint32_t partyId);
int PartyCliOutgoingAction164(uint32_t partyId);
int PartyCliIncomingAction165(uint32_t partyId);
int PartyCliLeaderRequest166(uint32_t id);
int PartyCliLeaderRequest167(uint32_t player);
int PartyCliLeaderRequest168(const wchar_t* name);
int PartyCliLeaderRequest175(uint32_t id);
int PartyCliLeaderRequest176(uint32_t id);
int PartyCliLeaveParty();
int PartyCliRequest170();
int PartyCliSelectBattle(uint32_t slot, const wchar_t* text);
int PartyCliSelectBattleByEvent(uint32_t eventId);
int PartyCliRequestMap(uint32_t mapId, uint32_t value1, uint32_t value2);
int PartyCliRequestNoMap(uint32_t value);
int PartyCliRequestRedirect();
int PartyCliRequest182(uint32_t value);
int PartyCliTravelByKey(const uint8_t key[16], uint32_t value);
int PartyCliTravelToMap(uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5);
int PartyCliTravelOther(uint32_t value);

// Queries (an unknown party answers 0 or null).
uint32_t PartyCliGetMyPartyId();
uint32_t PartyCliIsLeader();
uint32_t PartyCliIsWaiting();
uint32_t PartyCliGetModeFlag();
uint32_t PartyCliGetFlag6();
uint32_t PartyCliGetFlag8();
uint32_t PartyCliHasActivity();
uint32_t PartyCliIsEventEngaged();
uint32_t PartyCliGetPartyFlags(); // every party flag (bits 0-8)
uint32_t PartyCliGetPendingCount();
uint32_t PartyCliGetPlayerMemberCount(uint32_t party);
const PartyPlayerMember* PartyCliGetPlayerMember(uint32_t party, uint32_t index);
uint32_t PartyCliGetAgentMemberCount(uint32_t party);
const PartyAgentMember* PartyCliGetAgentMember(uint32_t party, uint32_t index);
uint32_t PartyCliGetHeroMemberCount(uint32_t party);
const PartyHeroMember* PartyCliGetHeroMember(uint32_t party, uint32_t index);
uint32_t PartyCliGetMinionMemberCount(uint32_t party);
const uint32_t* PartyCliGetMinionMember(uint32_t party, uint32_t index);
uint32_t PartyCliFindPlayerMember(uint32_t party, uint32_t player, uint32_t* index);
uint32_t PartyCliFindAgentMember(uint32_t party, uint32_t id, uint32_t* index);
uint32_t PartyCliFindHeroMember(uint32_t party, uint32_t agent, uint32_t* owner);
const PartyMemberRef* PartyCliGetMemberRef(uint32_t party, uint32_t position);
const PartyMemberRef* PartyCliFindMemberRefByAgent(uint32_t party, uint32_t id);
const PartyMemberRef* PartyCliFindMemberRefByPlayer(uint32_t party, uint32_t player);
uint32_t PartyCliGetMemberFlag1(uint32_t party, uint32_t player);
uint32_t PartyCliGetPartyStatus(uint32_t party);
// The members the party's roster does not list (the count 0x1000012F carries): the status word.
uint32_t PartyCliGetUnlistedCount(uint32_t party);
// 1 when the player is a player member of any party the service tracks.
uint32_t PartyCliIsInAnyParty(uint32_t player);
void PartyCliGetIncomingPartyIds(std::vector<uint32_t>* out);
void PartyCliGetOutgoingPartyIds(std::vector<uint32_t>* out);
uint32_t PartyCliIsPlayerInOutgoingParty(uint32_t player);
const PartyPlayerMember* PartyCliGetDesignatingMember(uint32_t n);
const PartyCliBattle* PartyCliGetBattle(uint32_t slot);
const PartyCliBattle* PartyCliNextBattle(uint32_t* cursor);

// Party search.
int PartyCliPostSearchEntry(uint32_t category, const wchar_t* text, uint32_t entry);
int PartyCliRemoveSearchEntry();
int PartyCliSearchRequest179(uint32_t entry);
int PartyCliSearchRequest180(uint32_t entry);
int PartyCliSetSearchCategory(uint32_t category);
uint32_t PartyCliGetOwnSearchEntryId();
const PartySearchEntry* PartyCliGetSearchEntry(uint32_t id);
const PartySearchEntry* PartyCliNextSearchEntry(uint32_t* cursor);
uint32_t PartyCliSearchHasOutgoingLink(uint32_t id);
uint32_t PartyCliSearchHasIncomingLink(uint32_t id);
