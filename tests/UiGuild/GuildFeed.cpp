// The server's side of the guild window's tests: see GuildFeed.h.
#include "tests/UiGuild/GuildFeed.h"

#include "tests/Svc/SvcKit.h"

#include "Base/rtl/Prop.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/SvcTest.h"

namespace guildfeed {

// Plays the server for the guild window's tests: each helper appends a message's fields in wire
// order, delivers it to the client's handler and expects the handler to return 1. Prepare() and
// Finish() bracket a test and own what the helpers share, the guild context in its property slot
// and the send hook with its records. Prepare() may run again within a test, because it destroys
// the context in the slot before putting a new one there. Guilds are described before they are
// joined or allied, and results quote the context of a captured request.
void Prepare() {
    SvcTestRegisterTablesAgain();
    GuildCliContextDestroy(PropGet(PropSlotGuild));
    PropSet(PropSlotGuild, GuildCliContextCreate());
    CaptureSends(true);
}

// Clears the slot after destroying the context, so that a later Prepare() does not fetch and
// destroy a stale pointer.
void Finish() {
    CaptureSends(false);
    GuildCliContextDestroy(PropGet(PropSlotGuild));
    PropSet(PropSlotGuild, nullptr);
}

// Both directions empty the records, so indexes into Sent() start at 0 again and earlier requests
// are gone.
void CaptureSends(bool on) {
    svctest::SvcSentRecords().clear();
    SvcTestSetSendHook(on ? &svctest::SvcRecordSend : nullptr);
}

std::vector<std::vector<uint32_t>>& Sent() { return svctest::SvcSentRecords(); }

// Exactly sixteen characters, the size of a GuildId; other helpers copy 16 bytes straight out of
// it.
std::string Id(char letter) { return std::string(16, letter); }

void Describe(uint32_t index, char id, const std::wstring& name, const std::wstring& tag, uint32_t value,
              uint32_t region, uint32_t figure1, uint32_t figure2, uint32_t figure3, uint32_t flags) {
    svctest::SvcMsg m(292);
    m.U(index).Bytes(Id(id)).Str(name).Str(tag).U(value).U(region);
    // Filler for seven words that no caller sets.
    for (uint32_t w : {1u, 2u, 3u, 4u, 5u, 6u, 7u}) m.U(w);
    // The second figure goes out before the first: figures 10, 20, 30 travel as 20, 10, 30. The
    // guild is sent without a faction, so Faction() belongs after this call.
    EXPECT_EQ(m.U(kGuildFactionNone).U(0).U(figure2).U(figure1).U(figure3).U(flags).Deliver(), 1);
}

void InfoReady() { EXPECT_EQ(svctest::SvcMsg(287).Deliver(), 1); }
void Join(uint32_t index, char id, uint32_t rank) { EXPECT_EQ(svctest::SvcMsg(283).U(index).Bytes(Id(id)).U(rank).Deliver(), 1); }
void Leave() { EXPECT_EQ(svctest::SvcMsg(284).Deliver(), 1); }
void Rank(uint32_t rank) { EXPECT_EQ(svctest::SvcMsg(288).U(rank).Deliver(), 1); }

uint32_t Invite(char id, const std::wstring& guild, const std::wstring& tag, const std::wstring& inviter,
                uint32_t elapsed, uint32_t kind) {
    // The date word is the same for every invitation; a test that needs it reads it back from the
    // stored record.
    EXPECT_EQ(svctest::SvcMsg(294).Bytes(Id(id)).Str(guild).Str(tag).Str(inviter).U(20261215).U(elapsed).U(kind).Deliver(), 1);
    GuildCliContext* ctx = GuildCliCtx();
    GuildId gid{};
    std::memcpy(gid.bytes, Id(id).data(), 16);
    // The slot is found by id and kind together, since one guild may have invitations of several
    // kinds.
    return GuildInvitationFind(ctx, gid, kind);
}

void Uninvite(char id, uint32_t kind) { EXPECT_EQ(svctest::SvcMsg(295).Bytes(Id(id)).U(kind).Deliver(), 1); }

void CarryGold(uint32_t gold) {
    // Drops any earlier item context first, so repeated calls replace the inventory.
    DropItems();
    PropSet(PropSlotItem, ItemCliContextCreate());
    constexpr uint32_t kAgent = 40;
    // Both messages must name the same agent; 327 introduces it before 323 gives it the gold.
    EXPECT_EQ(svctest::SvcMsg(327).U(kAgent).U(0).Deliver(), 1);
    EXPECT_EQ(svctest::SvcMsg(323).U(kAgent).U(gold).Deliver(), 1);
}

// Finish() leaves the item slot alone, so this is the call that undoes CarryGold().
void DropItems() {
    ItemCliContextDestroy(static_cast<ItemCliContext*>(PropGet(PropSlotItem)));
    PropSet(PropSlotItem, nullptr);
}

// Calls the client's own function instead of delivering a message. The final 3 is the rank that
// Ally() sends for a leading guild.
void LeadAlliance(uint32_t index, char id) {
    GuildId gid{};
    std::memcpy(gid.bytes, Id(id).data(), 16);
    GuildAllianceAdd(GuildCliCtx(), index, gid, 0, 3);
}

uint32_t Member(const std::wstring& name, const std::wstring& character, uint32_t rank, uint32_t status,
                uint32_t offlineMinutes, const std::wstring& second, const std::wstring& note, uint32_t joined) {
    // The wire order differs from the parameters: all four strings come first, and rank is last.
    EXPECT_EQ(svctest::SvcMsg(298).Str(name).Str(character).Str(second).Str(note).U(0).U(offlineMinutes).U(joined).U(status).U(rank).Deliver(),
              1);
    const GuildMemberRecord* m = GuildRosterFind(GuildCliCtx(), name.c_str());
    EXPECT_NE(m, nullptr) << "member listed";
    // Slot 0 stands for a member that was not found, after the expectation has already failed.
    return m ? m->slot : 0;
}

void Unmember(const std::wstring& name) { EXPECT_EQ(svctest::SvcMsg(299).Str(name).Deliver(), 1); }

void MemberStatus(const std::wstring& name, uint32_t offlineMinutes, uint32_t status) {
    // 303 carries the values without a name and 301 then says whose they are, so the order
    // matters. MemberRank() pairs 304 with 301 in the same way.
    EXPECT_EQ(svctest::SvcMsg(303).U(offlineMinutes).U(status).Deliver(), 1);
    EXPECT_EQ(svctest::SvcMsg(301).Str(name).Deliver(), 1);
}

void MemberRank(const std::wstring& name, uint32_t rank) {
    EXPECT_EQ(svctest::SvcMsg(304).U(rank).Deliver(), 1);
    EXPECT_EQ(svctest::SvcMsg(301).Str(name).Deliver(), 1);
}

void Motd(const std::wstring& text, const std::wstring& author) { EXPECT_EQ(svctest::SvcMsg(306).Str(text).Str(author).Deliver(), 1); }
void Event(uint32_t packedTime, const std::wstring& text) { EXPECT_EQ(svctest::SvcMsg(290).U(packedTime).Str(text).Deliver(), 1); }
// The context is taken from the captured request, word 1 of its record; code 0 means success.
void Result(uint32_t context, uint32_t code) { EXPECT_EQ(svctest::SvcMsg(309).U(context).U(code).Deliver(), 1); }
void Faction(uint32_t index, uint32_t faction, uint32_t points) {
    EXPECT_EQ(svctest::SvcMsg(293).U(index).U(faction).U(points).Deliver(), 1);
}
void Ally(uint32_t index, char id, uint32_t kind, uint32_t joined) {
    EXPECT_EQ(svctest::SvcMsg(281).U(index).Bytes(Id(id)).U(kind).U(joined).Deliver(), 1);
}
void Unally(char id) { EXPECT_EQ(svctest::SvcMsg(282).Bytes(Id(id)).Deliver(), 1); }

} // namespace guildfeed
