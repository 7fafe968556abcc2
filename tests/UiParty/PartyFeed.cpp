// The server's side of the party roster's tests: see PartyFeed.h.
#include "tests/UiParty/PartyFeed.h"

#include "tests/Svc/SvcKit.h"

#include "Base/rtl/Prop.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstMap.h"

#include <cstring>
#include <memory>

namespace partyfeed {

namespace {
// Owns the fake neighbours made by FlaggedAgents and is empty until then. Character records hold
// timers from it, so it has to outlive them.
std::unique_ptr<svctest::SvcFakeNeighbours> g_flaggedNeighbours;

// Replaces the party and character contexts with new ones, so no party, hero or agent from an
// earlier test remains.
void Fresh() {
    PartyCliDestroy(PropGet(PropSlotParty));
    PropSet(PropSlotParty, PartyCliCreate());
    CharCliContextDestroy(PropGet(PropSlotCharacter));
    PropSet(PropSlotCharacter, CharCliContextCreate());
}
} // namespace

// Call this before any other feed function: it replaces both contexts and resets the mission
// fields, so an instance type set earlier is lost.
void Start(uint32_t mapId) {
    SvcTestRegisterTablesAgain();
    Fresh();
    MsCliCtx()->instanceType = 0;
    MsCliCtx()->playerNumber = kOwnPlayer;
    MsCliCtx()->playFlags = 0;
    MsCliCtx()->mapId = mapId;
    ClearSent();
    // Installed last, after the list is cleared, so a test sees only what is sent from here on.
    SvcTestSetSendHook(&svctest::SvcRecordSend);
}

void Finish() {
    // Removed first, so nothing sent during the teardown is recorded.
    SvcTestSetSendHook(nullptr);
    PartyCliDestroy(PropGet(PropSlotParty));
    PropSet(PropSlotParty, nullptr);
    // The character records go first: each gives its timer back through the neighbours that made
    // it. The fake neighbours' end deletes the timers they still hold, so records destroyed after
    // it would hand their deleted timers to the absent table, which deletes them a second time.
    CharCliContextDestroy(PropGet(PropSlotCharacter));
    PropSet(PropSlotCharacter, nullptr);
    g_flaggedNeighbours.reset();
}

// Writes the mission context directly, with no message delivered, so code that reads the type
// later sees it but nothing is notified.
void SetInstance(uint32_t type) {
    MsCliCtx()->instanceType = type;
}
void SetMap(uint32_t mapId) {
    MsCliCtx()->mapId = mapId;
}

// Returns the lowest map id whose row has the type, all the bits of with and none of without. With
// with = 6, flags 7 pass and flags 2 do not. Ids without a row are skipped.
uint32_t FindMap(uint32_t type, uint32_t with, uint32_t without) {
    for (uint32_t m = 0; m < kConstMissionCount; ++m) {
        const ConstMissionRow* r = ConstMissionGet(m);
        if (r && r->type == type && (r->flags & with) == with && !(r->flags & without)) return m;
    }
    // Fixed answer when no row fits.
    return 877;
}

// Gives the live list, not a copy, so a reference to one of its records does not survive
// ClearSent. Each record starts with the request code.
std::vector<std::vector<uint32_t>>& Sent() {
    return svctest::SvcSentRecords();
}
void ClearSent() {
    svctest::SvcSentRecords().clear();
}

// Delivers a whole party in the server's order: 468 opens it, one 461 adds each player, 469 closes
// it. BuildParty(41, {102, 103}, false) delivers 468, 461, 461, 469; own adds 436 after the party
// is complete.
void BuildParty(uint32_t party, const std::vector<uint32_t>& players, bool own) {
    svctest::SvcMsg(468).U(party).Deliver();
    for (uint32_t p : players) svctest::SvcMsg(461).U(party).U(p).U(1).Deliver();
    svctest::SvcMsg(469).U(party).Deliver();
    if (own) svctest::SvcMsg(436).U(party).U(1).Deliver();
}
void OfferRedirect() {
    svctest::SvcMsg(474).Deliver();
}
void SetLeader(bool leader) {
    svctest::SvcMsg(460).U(leader ? 1 : 0).Deliver();
}
void AddPlayer(uint32_t party, uint32_t player, uint32_t flags) {
    svctest::SvcMsg(461).U(party).U(player).U(flags).Deliver();
}
void RemovePlayer(uint32_t party, uint32_t player) {
    svctest::SvcMsg(466).U(party).U(player).Deliver();
}
void AddHenchman(uint32_t party, uint32_t agent) {
    svctest::SvcMsg(449).U(party).U(agent).Str(L"Hired Hand").U(0).U(0).Deliver();
}
void RemoveHenchman(uint32_t party, uint32_t agent) {
    svctest::SvcMsg(450).U(party).U(agent).Deliver();
}
void ClearHenchmen(uint32_t party) {
    svctest::SvcMsg(451).U(party).Deliver();
}
void AddHero(uint32_t party, uint32_t owner, uint32_t agent, uint32_t hero) {
    svctest::SvcMsg(452).U(party).U(owner).U(agent).U(hero).U(0).Deliver();
}
void RemoveHero(uint32_t party, uint32_t owner, uint32_t agent) {
    svctest::SvcMsg(453).U(party).U(owner).U(agent).Deliver();
}
// On and off are two different messages here, while MemberFlag1 uses one message that carries the
// value.
void MemberFlag0(uint32_t party, uint32_t player, bool on) {
    svctest::SvcMsg(on ? 464 : 465).U(party).U(player).Deliver();
}
void MemberFlag1(uint32_t party, uint32_t player, bool on) {
    svctest::SvcMsg(467).U(party).U(player).U(on ? 1 : 0).Deliver();
}
void Unlisted(uint32_t party, uint32_t count) {
    svctest::SvcMsg(476).U(party).U(count).Deliver();
}
void LinkIncoming(uint32_t party) {
    svctest::SvcMsg(455).U(party).Deliver();
}
void LinkOutgoing(uint32_t party) {
    svctest::SvcMsg(454).U(party).Deliver();
}
// Both messages carry just the party; only the code tells a declined link (458) from one that
// simply ended (457).
void UnlinkIncoming(uint32_t party, bool declined) {
    svctest::SvcMsg(declined ? 458 : 457).U(party).Deliver();
}
// Calls the party service directly instead of delivering a message, as AddAlly does too.
void Designate(uint32_t player, uint32_t agent) {
    PartyCliSetDesignatedAgent(player, agent);
}
void AddAlly(uint32_t party, uint32_t agent) {
    PartyCliAddMinion(party, agent);
}
// Creates one character record per pair of agent id and flags. The pair {70, 4} in first place
// puts 4 in npcs[0].def[4] and ties agent 70 to identity kCharCliNpcIdentity + 0. Use it after
// Start, which replaces the character context, and end with Finish, which releases things in the
// right order.
void FlaggedAgents(const std::vector<std::pair<uint32_t, uint32_t>>& agents) {
    g_flaggedNeighbours = std::make_unique<svctest::SvcFakeNeighbours>();
    CharCliCtx()->npcs.resize(agents.size());
    // Sized once before the loop, so the records do not move while agents are made from them.
    for (uint32_t i = 0; i < agents.size(); ++i) {
        // Filled in before the agent is created, since creation gets only the identity that leads
        // to this record.
        CharCliCtx()->npcs[i].def[4] = agents[i].second;
        void* data = nullptr;
        const SvcAgentNotifyProc proc = CharCliCreateAgent(agents[i].first, kCharCliNpcIdentity + i, &data);
        // Entered before the notification below, so a lookup made during it finds the agent.
        g_flaggedNeighbours->agents[agents[i].first] = {1, data, {0, 0, 0, 0}};
        proc(0, agents[i].first, data, 0);
    }
}

void SearchEntry(const SearchListing& l) {
    svctest::SvcMsg(479)
        .U(l.id)
        .U(l.district)
        .U(l.language)
        .U(l.members)
        .U(l.second)
        .U(l.kind)
        .U(l.flags)
        .Str(l.description)
        .Str(l.leader)
        .U(l.primary)
        .U(l.secondary)
        .U(l.level)
        .U(l.sortKey)
        .Deliver();
}
// Delivers a listing whose two texts fill their fields to the last character, with no terminator.
// The listing is taken by value, so the caller's texts stay as they were.
void SearchEntryFullWidth(SearchListing l, wchar_t description, wchar_t leader) {
    // 31 characters in a field of 32, and 19 in one of 20, leave one place each for the terminator
    // that is overwritten below.
    l.description = std::wstring(31, description);
    l.leader = std::wstring(19, leader);
    svctest::SvcMsg m(479);
    m.U(l.id).U(l.district).U(l.language).U(l.members).U(l.second).U(l.kind).U(l.flags);
    m.Str(l.description).Str(l.leader).U(l.primary).U(l.secondary).U(l.level).U(l.sortKey);
    std::vector<uint8_t> r = m.Record();
    // Words: code, id, district, language, members, second, kind, flags; then the two fields.
    constexpr size_t kText = 32, kName = kText + 2 * 32;
    // The record stores 16-bit units, while wchar_t can be wider, so both characters are narrowed
    // before copying.
    const uint16_t d = uint16_t(description), n = uint16_t(leader);
    // Eight words of 4 bytes put the description at byte 32 and, 64 bytes on, the name at 96. The
    // last units are therefore at bytes 94 and 134.
    std::memcpy(&r[kText + 2 * 31], &d, 2);
    std::memcpy(&r[kName + 2 * 19], &n, 2);
    // The handler is called with the edited bytes because m still holds the terminated texts, and
    // Deliver would send those.
    if (const MsgInDef* row = svctest::SvcInRow(479)) row->handler(r.data(), nullptr);
}
void SearchOwn(uint32_t id) {
    svctest::SvcMsg(480).U(id).Deliver();
}
void SearchLink(uint32_t from, uint32_t to) {
    svctest::SvcMsg(477).U(from).U(to).Deliver();
}
void SearchUnlink(uint32_t from, uint32_t to) {
    svctest::SvcMsg(478).U(from).U(to).Deliver();
}
void SearchRemove(uint32_t id) {
    svctest::SvcMsg(481).U(id).Deliver();
}
void SearchCounts(uint32_t id, uint32_t members, uint32_t second) {
    svctest::SvcMsg(482).U(id).U(members).U(second).Deliver();
}
void SearchKind(uint32_t id, uint32_t kind, uint32_t flags) {
    svctest::SvcMsg(484).U(id).U(kind).U(flags).Deliver();
}
void SetDistrict(int32_t number, uint32_t language) {
    MsCliCtx()->district = number;
    MsCliCtx()->districtLanguage = language;
}

// The message takes level before primary, unlike the parameters: HeroRoster(3, 5, 20, true)
// delivers 3, 20, 5, four zeros and 1.
void HeroRoster(uint32_t hero, uint32_t primary, uint32_t level, bool disabled) {
    svctest::SvcMsg(115).U(hero).U(level).U(primary).U(0).U(0).U(0).U(0).U(disabled ? 1 : 0).Deliver();
}
void HeroActive(uint32_t hero, uint32_t agent) {
    svctest::SvcMsg(114).U(hero).U(agent).U(0).U(0).Deliver();
}
// Names only the agent, so pass the agent given to HeroActive, not the hero.
void HeroInactive(uint32_t agent) {
    svctest::SvcMsg(117).U(agent).Deliver();
}
void Hireable(uint32_t agent) {
    svctest::SvcMsg(113).U(agent).Deliver();
}

void Pet(uint32_t pet, uint32_t owner) {
    svctest::SvcMsg(179).U(pet).U(owner).Str(L"Ash").U(0).U(0).U(0).Deliver();
}

} // namespace partyfeed
