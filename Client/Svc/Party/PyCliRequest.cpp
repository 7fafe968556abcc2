// PyCliRequest: the party requests with their local refusals, and the party queries.
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Party/PyCliContext.h"
#include "Engine/Frames/FrApi.h"

#include <cstring>

using PartyClient::Party;

namespace {

// Turns party actions into message records whose first word is the message code, and answers
// queries from the shared context that PyCtx() returns. A request is first tested against the
// local party state. Some refusals are broadcast to the interface, others are only logged or just
// return 0. Session, 170, battle and map requests go through SendMarked, which leaves an
// outstanding bit in partyFlags once the message is out. The queries look up a party by id and
// hand back counts, values or pointers into its member lists, and the member reference lookups
// rebuild the party's order first.
PartyCliContext* Ctx() { return PyCtx(); }
uint32_t Flags() { return Ctx()->partyFlags; }
bool Leader() { return (Flags() & kPartyFlagLeader) != 0; }
bool Busy() { return (Flags() & kPartyFlagBusy) != 0; }

// Requests that need the own party: a window calling them without one breaks its contract;
// logged and refused.
bool HaveOwn(const char* request) {
    if (Ctx()->own) return true;
    SvcLogDropped(request, 0, "no own party");
    return false;
}

// Swaps the arguments, since SvcSend takes the size first. The size is in bytes and covers the
// leading code word.
int Send(const void* record, uint32_t size) { return SvcSend(size, record); }
int SendCode(uint32_t code) { return Send(&code, 4); }
int SendValue(uint32_t code, uint32_t value) {
    const uint32_t r[2] = {code, value};
    return Send(r, sizeof r);
}
// Sends and sets the outstanding bit only when the message went out.
int SendMarked(const void* record, uint32_t size, uint32_t bit) {
    if (!Send(record, size)) return 0;
    Ctx()->partyFlags |= bit;
    return 1;
}

// The tests run from weakest to strongest and each overwrites the last, so a busy non-leader hears
// kPartyResultBusy, not kPartyResultNotLeader. A missing own party is only logged; the other
// refusals reach the interface through the broadcast.
int SessionRequest(uint32_t code, bool wantActive, const char* name) {
    if (!HaveOwn(name)) return 0;
    uint32_t result = kPartyResultAccepted;
    if (!Leader()) result = kPartyResultNotLeader;
    // Start passes false and is refused while the session bit is set; stop passes true and is
    // refused while it is clear.
    if (((Flags() & kPartyFlagSession) != 0) != wantActive) result = kPartyResultNotAllowed;
    if (Busy()) result = kPartyResultBusy;
    if (result == kPartyResultAccepted) return SendMarked(&code, 4, kPartyFlagSessionRequest);
    PyResultBroadcast(kUiPartyResult, result);
    return 0;
}

// An unknown party id counts as not being on the list.
bool OnList(uint32_t partyId, PartyList list) {
    const Party* p = PyFind(partyId);
    return p && p->list == list;
}

// A caller who is not the leader gets 0 with no log line and no broadcast; a party on the wrong
// list is logged. Membership is tested against the local copy before anything is sent.
int ListAction(uint32_t code, uint32_t partyId, PartyList list, const char* name) {
    if (!HaveOwn(name) || !Leader()) return 0;
    if (!OnList(partyId, list)) {
        SvcLogDropped(name, partyId, "party is not on the list");
        return 0;
    }
    return SendValue(code, partyId);
}

int LeaderValue(uint32_t code, uint32_t value, const char* name) {
    if (!HaveOwn(name) || !Leader()) return 0;
    return SendValue(code, value);
}

// A refused battle or map request clears the travel request's outstanding bit (whatever the
// refusal, a busy one too) and reports the code.
void TravelRefusal(uint32_t code) {
    // The cast comes before the complement, so the mask is a full 32-bit unsigned value and only
    // the travel bit is cleared.
    Ctx()->partyFlags &= ~uint32_t(kPartyFlagTravelRequest);
    PyTravelBroadcast(code, 8, PartyCliResultText(code));
}

} // namespace

// ---- Requests ------------------------------------------------------------------------------------

int PartyCliStartBattleSession() { return SessionRequest(159, false, "PartyCliStartBattleSession"); }
int PartyCliStopBattleSession() { return SessionRequest(160, true, "PartyCliStopBattleSession"); }

// Options already held are answered on the spot by broadcasting them; otherwise message 161 asks
// for them. Returning 1 therefore does not mean that a message was sent.
int PartyCliRequestOptions() {
    PartyCliContext* ctx = Ctx();
    if (ctx->flags & kPartyContextOptions) {
        // This one-element array lives on the stack, so receivers may use its address only during
        // the broadcast.
        const PartyCliOptions* out[1] = {&ctx->options};
        FrameBroadcast(kUiPartyOptions, reinterpret_cast<intptr_t>(out), 0);
        return 1;
    }
    return SendCode(161);
}

int PartyCliSetModeFlag(uint32_t on) {
    if (!HaveOwn("PartyCliSetModeFlag")) return 0;
    // Any nonzero argument goes out as 1. The local bit changes only after a successful send, so a
    // failed send leaves the old mode in place.
    if (!SendValue(162, on ? 1 : 0)) return 0;
    Ctx()->partyFlags = on ? (Flags() | kPartyFlagMode) : (Flags() & ~kPartyFlagMode);
    return 1;
}

int PartyCliIncomingAction163(uint32_t id) { return ListAction(163, id, kPartyListIncoming, "PartyCliIncomingAction163"); }
int PartyCliOutgoingAction164(uint32_t id) { return ListAction(164, id, kPartyListOutgoing, "PartyCliOutgoingAction164"); }
int PartyCliIncomingAction165(uint32_t id) { return ListAction(165, id, kPartyListIncoming, "PartyCliIncomingAction165"); }
int PartyCliLeaderRequest166(uint32_t id) { return LeaderValue(166, id, "PartyCliLeaderRequest166"); }
int PartyCliLeaderRequest167(uint32_t player) { return LeaderValue(167, player, "PartyCliLeaderRequest167"); }
int PartyCliLeaderRequest175(uint32_t id) { return LeaderValue(175, id, "PartyCliLeaderRequest175"); }
int PartyCliLeaderRequest176(uint32_t id) { return LeaderValue(176, id, "PartyCliLeaderRequest176"); }

// The name field holds 20 units, and a null name is sent as empty text. The record starts zeroed,
// so no stack bytes go out behind a short name.
int PartyCliLeaderRequest168(const wchar_t* name) {
    if (!HaveOwn("PartyCliLeaderRequest168") || !Leader()) return 0;
    struct {
        uint32_t code;
        wchar_t name[20];
    } r{168, {}};
    SvcCopyText(r.name, 20, name ? name : L"");
    return Send(&r, sizeof r);
}

int PartyCliLeaveParty() {
    if (!HaveOwn("PartyCliLeaveParty")) return 0;
    const Party* p = Ctx()->own;
    // Players, agents and heroes count as company, minions do not: one player with three minions
    // gives 1, and nothing is sent. The request needs a total of at least 2.
    if (p->players.size() + p->agents.size() + p->heroes.size() <= 1) return 0;
    return SendCode(169);
}

int PartyCliRequest170() {
    // Tested before the own party, so this refusal is broadcast even without one. An outstanding
    // travel request blocks 170 just as an outstanding 170 does.
    if (Flags() & (kPartyFlagRequest170 | kPartyFlagTravelRequest)) {
        PyResultBroadcast(kUiPartyResult, kPartyResultNotAllowed);
        return 0;
    }
    if (!HaveOwn("PartyCliRequest170")) return 0;
    const uint32_t code = 170;
    return SendMarked(&code, 4, kPartyFlagRequest170);
}

// Without an own party this returns before TravelRefusal, so the outstanding bit stays as it was.
// The later refusals clear that bit and broadcast the code.
int PartyCliSelectBattle(uint32_t slot, const wchar_t* text) {
    if (!HaveOwn("PartyCliSelectBattle")) return 0;
    PartyCliContext* ctx = Ctx();
    // Slot 0 is never accepted, even if the table has something there. The lines below may
    // overwrite this result: a busy party reports kPartyResultBusy whether or not the slot was
    // good.
    uint32_t result =
        slot != 0 && slot < ctx->battles.size() && ctx->battles[slot] ? kPartyResultAccepted : kPartyResultNotAllowed;
    if (!Leader()) result = kPartyResultNotLeader;
    if (!(Flags() & kPartyFlagSession)) result = kPartyResultNotAllowed;
    if (ctx->activity != 0) result = kPartyResultNotAllowed;
    if (Busy()) result = kPartyResultBusy;
    if (result != kPartyResultAccepted) {
        TravelRefusal(result);
        return 0;
    }
    struct {
        uint32_t code;
        uint32_t slot;
        wchar_t text[64];
    } r{171, slot, {}};
    // 4 + 4 + 64 * 2 = 136, which holds only where wchar_t is two bytes wide.
    static_assert(sizeof r == 136, "message 171");
    SvcCopyText(r.text, 64, text ? text : L"");
    return SendMarked(&r, sizeof r, kPartyFlagTravelRequest);
}

// An event that is not found leaves slot at 0, which PartyCliSelectBattle refuses, so the
// interface still gets a refusal. The search sees only battles that PartyCliNextBattle lets
// through.
int PartyCliSelectBattleByEvent(uint32_t eventId) {
    if (!HaveOwn("PartyCliSelectBattleByEvent")) return 0;
    uint32_t cursor = 0, slot = 0;
    while (const PartyCliBattle* b = PartyCliNextBattle(&cursor))
        if (b->eventId == eventId) {
            // The cursor already points one past the battle returned: a match in slot 3 leaves it
            // at 4, so the slot is 4 - 1 = 3.
            slot = cursor - 1;
            break;
        }
    return PartyCliSelectBattle(slot, L"");
}

// Unlike PartyCliSelectBattle, the refusals come before the own party test, so a caller with no
// party who is not the leader still gets the broadcast. Only a request that passes them can end in
// the logged drop.
int PartyCliRequestMap(uint32_t mapId, uint32_t value1, uint32_t value2) {
    uint32_t result = kPartyResultAccepted;
    if (!Leader()) result = kPartyResultNotLeader;
    if (Ctx()->activity != 0) result = kPartyResultNotAllowed;
    if (Busy()) result = kPartyResultBusy;
    if (result != kPartyResultAccepted) {
        TravelRefusal(result);
        return 0;
    }
    if (!HaveOwn("PartyCliRequestMap")) return 0;
    // Map id 877 selects the shorter message 172, which carries value2 alone; value1 is dropped.
    // PartyCliRequestNoMap relies on this branch to deliver its value.
    if (mapId == 877) {
        const uint32_t r[2] = {172, value2};
        return SendMarked(r, sizeof r, kPartyFlagTravelRequest);
    }
    const uint32_t r[4] = {173, mapId, value1, value2};
    return SendMarked(r, sizeof r, kPartyFlagTravelRequest);
}

int PartyCliRequestNoMap(uint32_t value) { return PartyCliRequestMap(877, 0, value); }

// Refusals here are silent: no broadcast, and the travel bit is not cleared. Besides leadership it
// needs the redirect bit, no busy bit and no activity.
int PartyCliRequestRedirect() {
    const uint32_t f = Flags();
    if (!(f & kPartyFlagLeader) || !(f & kPartyFlagRedirect) || (f & kPartyFlagBusy) || Ctx()->activity != 0)
        return 0;
    const uint32_t code = 174;
    return SendMarked(&code, 4, kPartyFlagTravelRequest);
}

int PartyCliRequest182(uint32_t value) {
    if (!HaveOwn("PartyCliRequest182")) return 0;
    return SendValue(182, value);
}

// Sends without testing leadership or the own party, and sets no outstanding bit.
int PartyCliTravelByKey(const uint8_t key[16], uint32_t value) {
    struct {
        uint32_t code;
        uint8_t key[16];
        uint32_t value;
    } r{183, {}, value};
    static_assert(sizeof r == 24, "message 183");
    // The test is needed because memcpy must not be given a null source; the field then keeps its
    // initial zeros.
    if (key) std::memcpy(r.key, key, 16);
    return Send(&r, sizeof r);
}

int PartyCliTravelToMap(uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5) {
    // v4 is cut to its low byte but still fills a whole word: 0x1FF goes out as 0xFF. The record
    // is 6 * 4 = 24 bytes.
    const uint32_t r[6] = {184, v1, v2, v3, v4 & 0xFF, v5};
    return Send(r, sizeof r);
}

int PartyCliTravelOther(uint32_t value) { return SendValue(185, value); }

// ---- Queries -------------------------------------------------------------------------------------

uint32_t PartyCliGetMyPartyId() {
    const Party* own = Ctx()->own;
    // 0 stands for having no own party.
    return own ? own->id : 0;
}
uint32_t PartyCliIsLeader() { return Leader() ? 1 : 0; }
uint32_t PartyCliIsWaiting() { return Ctx()->pending != 0; }
uint32_t PartyCliGetModeFlag() { return (Flags() >> 4) & 1; }
uint32_t PartyCliGetFlag6() { return (Flags() >> 6) & 1; }
uint32_t PartyCliGetFlag8() { return (Flags() >> 8) & 1; }
uint32_t PartyCliHasActivity() { return Ctx()->activity != 0; }
// Activity 3 counts as engaged whatever the event word holds; otherwise only its lowest bit
// decides. With an event word of 2 and another activity this gives 0, while PartyCliIsEntryReady
// gives 1.
uint32_t PartyCliIsEventEngaged() { return Ctx()->activity == 3 ? 1 : (Ctx()->eventWord & 1); }
uint32_t PartyCliIsEntryReady() { return Ctx()->eventWord != 0 ? 1 : 0; }
uint32_t PartyCliGetPartyFlags() { return Flags(); }
uint32_t PartyCliGetPendingCount() { return Ctx()->pending; }

uint32_t PartyCliGetPlayerMemberCount(uint32_t party) {
    const Party* p = PyFind(party);
    return p ? uint32_t(p->players.size()) : 0;
}
// The pointer leads into the party's own list, so do not keep it across a change of members. An
// unknown party and an index past the end both give null.
const PartyPlayerMember* PartyCliGetPlayerMember(uint32_t party, uint32_t index) {
    const Party* p = PyFind(party);
    return p && index < p->players.size() ? &p->players[index] : nullptr;
}
uint32_t PartyCliGetAgentMemberCount(uint32_t party) {
    const Party* p = PyFind(party);
    return p ? uint32_t(p->agents.size()) : 0;
}
const PartyAgentMember* PartyCliGetAgentMember(uint32_t party, uint32_t index) {
    const Party* p = PyFind(party);
    return p && index < p->agents.size() ? &p->agents[index] : nullptr;
}
uint32_t PartyCliGetHeroMemberCount(uint32_t party) {
    const Party* p = PyFind(party);
    return p ? uint32_t(p->heroes.size()) : 0;
}
const PartyHeroMember* PartyCliGetHeroMember(uint32_t party, uint32_t index) {
    const Party* p = PyFind(party);
    return p && index < p->heroes.size() ? &p->heroes[index] : nullptr;
}
uint32_t PartyCliGetMinionMemberCount(uint32_t party) {
    const Party* p = PyFind(party);
    return p ? uint32_t(p->minions.size()) : 0;
}
const uint32_t* PartyCliGetMinionMember(uint32_t party, uint32_t index) {
    const Party* p = PyFind(party);
    return p && index < p->minions.size() ? &p->minions[index] : nullptr;
}

// The index is 0 both for a miss and for the first member, so only the return value tells them
// apart. A found index fits PartyCliGetPlayerMember until the list changes.
uint32_t PartyCliFindPlayerMember(uint32_t party, uint32_t player, uint32_t* index) {
    if (index) *index = 0;
    const Party* p = PyFind(party);
    if (!p) return 0;
    for (size_t i = 0; i < p->players.size(); ++i)
        if (p->players[i].PlayerNumber == player) {
            if (index) *index = uint32_t(i);
            return 1;
        }
    return 0;
}
uint32_t PartyCliFindAgentMember(uint32_t party, uint32_t id, uint32_t* index) {
    if (index) *index = 0;
    const Party* p = PyFind(party);
    if (!p) return 0;
    for (size_t i = 0; i < p->agents.size(); ++i)
        if (p->agents[i].id == id) {
            if (index) *index = uint32_t(i);
            return 1;
        }
    return 0;
}
// Hands back the hero's owner, not its index as the two searches above do.
uint32_t PartyCliFindHeroMember(uint32_t party, uint32_t agent, uint32_t* owner) {
    if (owner) *owner = 0;
    const Party* p = PyFind(party);
    if (!p) return 0;
    for (const PartyHeroMember& h : p->heroes)
        if (h.agentId == agent) {
            if (owner) *owner = h.owner;
            return 1;
        }
    return 0;
}

namespace {
// A lower-bound search that relies on the index being sorted by id. With ids 3, 7, 9 and a search
// for 7, the range goes from 0..3 to 0..1 to 1..1, and slot 1 matches. The rebuild must come
// first, so that the index and order agree with the current members.
const PartyMemberRef* Lookup(uint32_t party, uint32_t id, bool player) {
    Party* p = PyFind(party);
    if (!p) return nullptr;
    PyRebuildOrder(p);
    const auto& index = player ? p->playerIndex : p->agentIndex;
    size_t lo = 0, hi = index.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (index[mid].first < id) lo = mid + 1;
        else hi = mid;
    }
    // lo equals the size when every id is smaller, so the bound is tested before the entry is
    // read. The second half of the pair is the position in order.
    if (lo < index.size() && index[lo].first == id) return &p->order[index[lo].second];
    return nullptr;
}
} // namespace

const PartyMemberRef* PartyCliGetMemberRef(uint32_t party, uint32_t position) {
    Party* p = PyFind(party);
    if (!p) return nullptr;
    // Positions refer to the rebuilt order, so a reference taken earlier may not survive this
    // call.
    PyRebuildOrder(p);
    return position < p->order.size() ? &p->order[position] : nullptr;
}
const PartyMemberRef* PartyCliFindMemberRefByAgent(uint32_t party, uint32_t id) { return Lookup(party, id, false); }
const PartyMemberRef* PartyCliFindMemberRefByPlayer(uint32_t party, uint32_t player) {
    return Lookup(party, player, true);
}

// The fallbacks differ: an unknown party gives 1, a player missing from a known party gives 0 and
// a log line. For a member the answer is bit 1 of the flags, so flags of 2 give 1 and flags of 1
// give 0.
uint32_t PartyCliGetMemberFlag1(uint32_t party, uint32_t player) {
    const Party* p = PyFind(party);
    if (!p) return 1;
    for (const PartyPlayerMember& m : p->players)
        if (m.PlayerNumber == player) return (m.flags >> 1) & 1;
    SvcLogDropped("PartyCliGetMemberFlag1", player, "player is not a member");
    return 0;
}

uint32_t PartyCliGetPartyStatus(uint32_t party) {
    const Party* p = PyFind(party);
    // 0 can mean an unknown party as well as a status of 0.
    return p ? p->status : 0;
}

// Appends without clearing, so the caller must pass a real vector and empty it first if old ids
// are unwanted.
void PartyCliGetIncomingPartyIds(std::vector<uint32_t>* out) {
    for (const Party* p : Ctx()->incoming) out->push_back(p->id);
}
void PartyCliGetOutgoingPartyIds(std::vector<uint32_t>* out) {
    for (const Party* p : Ctx()->outgoing) out->push_back(p->id);
}

uint32_t PartyCliGetUnlistedCount(uint32_t party) { return PartyCliGetPartyStatus(party); }

uint32_t PartyCliIsInAnyParty(uint32_t player) {
    // The table can have empty slots, hence the null test before the members are read.
    for (const auto& p : Ctx()->parties)
        if (p)
            for (const PartyPlayerMember& m : p->players)
                if (m.PlayerNumber == player) return 1;
    return 0;
}

uint32_t PartyCliIsPlayerInOutgoingParty(uint32_t player) {
    for (const Party* p : Ctx()->outgoing)
        for (const PartyPlayerMember& m : p->players)
            if (m.PlayerNumber == player) return 1;
    return 0;
}

const PartyPlayerMember* PartyCliGetDesignatingMember(uint32_t n) {
    PartyCliContext* ctx = Ctx();
    const auto& d = ctx->designation;
    if (n >= d.size() || !ctx->own) return nullptr;
    // Counts back from the end of the list: with 4, 9, 6 in it, n = 0 gives 6 and n = 2 gives 4.
    // The bound test above keeps the unsigned subtraction from wrapping.
    const uint32_t player = d[d.size() - 1 - n];
    for (const PartyPlayerMember& m : ctx->own->players)
        if (m.PlayerNumber == player) return &m;
    // A designating player who is not in the own party also ends here, so null does not mean that
    // larger n are used up.
    return nullptr;
}

// Returns a battle even if it is not available, unlike PartyCliNextBattle, which skips those.
const PartyCliBattle* PartyCliGetBattle(uint32_t slot) {
    const auto& b = Ctx()->battles;
    return slot < b.size() ? b[slot].get() : nullptr;
}

// Start with a cursor of 0 and pass it back unchanged for each next battle. At the end the cursor
// is set to the table size, so a further call returns null again unless the table has grown.
const PartyCliBattle* PartyCliNextBattle(uint32_t* cursor) {
    const auto& b = Ctx()->battles;
    for (uint32_t i = *cursor; i < b.size(); ++i)
        if (b[i] && PyBattleAvailable(*b[i])) {
            *cursor = i + 1;
            return b[i].get();
        }
    *cursor = uint32_t(b.size());
    return nullptr;
}
