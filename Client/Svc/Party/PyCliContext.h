// PyCliContext: the party service's record of one property context (slot 19) and the party
// records it holds, with the lookups the handlers, requests and queries share.
// Threads: the main thread only; no lock.
#pragma once

#include "Base/rtl/BitArray.h"
#include "Client/Svc/Party/PyCliApi.h"

#include <cstdint>
#include <memory>
#include <vector>

// Party flags.
enum : uint32_t {
    kPartyFlagSessionRequest = 1u << 0,
    kPartyFlagRequest170 = 1u << 1,
    kPartyFlagTravelRequest = 1u << 2,
    kPartyFlagNotice = 1u << 3,
    kPartyFlagMode = 1u << 4,
    kPartyFlagRedirect = 1u << 5,
    kPartyFlagSession = 1u << 6,
    kPartyFlagLeader = 1u << 7,
    kPartyFlag8 = 1u << 8,
    kPartyFlagBusy = kPartyFlagSessionRequest | kPartyFlagRequest170 | kPartyFlagTravelRequest,
};
// Context flags.
constexpr uint32_t kPartyContextOptions = 1u << 0;

// Caps of what server messages add (above them the message is logged and dropped).
constexpr uint32_t kPartyIdLimit = 65536;   // party ids are 16 bits on the wire
constexpr uint32_t kPartyMemberMax = 1024;  // members of each kind in one party
constexpr uint32_t kPartySearchIdLimit = 65536;

enum PartyList : uint32_t { kPartyListNone = 0, kPartyListIncoming = 1, kPartyListOutgoing = 2 };

namespace PartyClient {
struct Party {
    uint32_t id = 0;
    std::vector<PartyPlayerMember> players;
    std::vector<PartyAgentMember> agents;
    std::vector<PartyHeroMember> heroes;
    std::vector<uint32_t> minions;
    std::vector<PartyMemberRef> order;
    std::vector<std::pair<uint32_t, uint32_t>> agentIndex;  // {id, position}
    std::vector<std::pair<uint32_t, uint32_t>> playerIndex; // {player number, position}
    uint32_t status = 0;
    uint32_t changed = 1;
    uint32_t list = kPartyListNone; // which list holds it
};
} // namespace PartyClient

struct PartyCliSearch {
    uint32_t ownEntry;
    BitArray outgoing;
    BitArray incoming;
    std::vector<std::unique_ptr<PartySearchEntry>> entries; // by entry id
};

struct PartyCliContext {
    uint32_t flags; // context flags
    std::vector<std::unique_ptr<PartyCliBattle>> battles; // by battle slot
    uint32_t partyFlags;
    uint32_t eventWord;
    std::vector<PartyClient::Party*> incoming; // oldest link first
    std::vector<PartyClient::Party*> outgoing;
    uint32_t pending;
    std::vector<std::unique_ptr<PartyClient::Party>> parties; // by party id
    std::unique_ptr<PartyClient::Party> underConstruction;
    PartyClient::Party* own;
    uint32_t activity;
    // Player numbers (not indices) of the own party's members with a designated agent,
    // oldest first.
    std::vector<uint32_t> designation;
    PartyCliOptions options;
    PartyCliSearch search;
};

// The record of the current context (created on first use of the slot).
PartyCliContext* PyCtx();
// find(id): 0 the own party, an id below the table's count its slot, else none.
PartyClient::Party* PyFind(uint32_t id);
// find-new(id): the party under construction first when its id matches.
PartyClient::Party* PyFindNew(uint32_t id);
// The id a notification reports: 0 for the own party.
uint32_t PyReportId(const PartyClient::Party* p);
// Rebuilds the member order and its indices when the party is marked changed.
void PyRebuildOrder(PartyClient::Party* p);
// Result broadcast: the code's text in the chat (channel 10), then {code, text}.
void PyResultBroadcast(uint32_t ui, uint32_t code);
// The 0x10000137 broadcast of a battle or travel result.
void PyTravelBroadcast(uint32_t code, uint32_t kind, const wchar_t* text);
// Availability of a battle (tournament events of the mission service).
bool PyBattleAvailable(const PartyCliBattle& b);
// The search's part of the reset (entries freed; own id and links kept).
void PySearchReset(PartyCliSearch* s);

// Party-search message handlers (the party unit's rows 477-482 and 484).
int PySearchOnLink(const void* record, void*);     // 477
int PySearchOnUnlink(const void* record, void*);   // 478
int PySearchOnEntry(const void* record, void*);    // 479
int PySearchOnOwn(const void* record, void*);      // 480
int PySearchOnRemove(const void* record, void*);   // 481
int PySearchOnValues(const void* record, void*);   // 482
int PySearchOnCategory(const void* record, void*); // 484
