// The server's side of the guild window's tests: see GuildFeed.h.
#include "tests/UiGuild/GuildFeed.h"

#include "tests/Svc/SvcKit.h"

#include "Base/rtl/Prop.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/SvcTest.h"

namespace guildfeed {

void Prepare() {
    SvcTestRegisterTablesAgain();
    GuildCliContextDestroy(PropGet(PropSlotGuild));
    PropSet(PropSlotGuild, GuildCliContextCreate());
    CaptureSends(true);
}

void Finish() {
    CaptureSends(false);
    GuildCliContextDestroy(PropGet(PropSlotGuild));
    PropSet(PropSlotGuild, nullptr);
}

void CaptureSends(bool on) {
    svctest::SvcSentRecords().clear();
    SvcTestSetSendHook(on ? &svctest::SvcRecordSend : nullptr);
}

std::vector<std::vector<uint32_t>>& Sent() { return svctest::SvcSentRecords(); }

std::string Id(char letter) { return std::string(16, letter); }

void Describe(uint32_t index, char id, const std::wstring& name, const std::wstring& tag, uint32_t value,
              uint32_t region, uint32_t figure1, uint32_t figure2, uint32_t figure3, uint32_t flags) {
    svctest::SvcMsg m(292);
    m.U(index).Bytes(Id(id)).Str(name).Str(tag).U(value).U(region);
    for (uint32_t w : {1u, 2u, 3u, 4u, 5u, 6u, 7u}) m.U(w);
    EXPECT_EQ(m.U(kGuildFactionNone).U(0).U(figure2).U(figure1).U(figure3).U(flags).Deliver(), 1);
}

void InfoReady() { EXPECT_EQ(svctest::SvcMsg(287).Deliver(), 1); }
void Join(uint32_t index, char id, uint32_t rank) { EXPECT_EQ(svctest::SvcMsg(283).U(index).Bytes(Id(id)).U(rank).Deliver(), 1); }
void Leave() { EXPECT_EQ(svctest::SvcMsg(284).Deliver(), 1); }
void Rank(uint32_t rank) { EXPECT_EQ(svctest::SvcMsg(288).U(rank).Deliver(), 1); }

uint32_t Invite(char id, const std::wstring& guild, const std::wstring& tag, const std::wstring& inviter,
                uint32_t elapsed, uint32_t kind) {
    EXPECT_EQ(svctest::SvcMsg(294).Bytes(Id(id)).Str(guild).Str(tag).Str(inviter).U(20261215).U(elapsed).U(kind).Deliver(), 1);
    GuildCliContext* ctx = GuildCliCtx();
    GuildId gid{};
    std::memcpy(gid.bytes, Id(id).data(), 16);
    return GuildInvitationFind(ctx, gid, kind);
}

void Uninvite(char id, uint32_t kind) { EXPECT_EQ(svctest::SvcMsg(295).Bytes(Id(id)).U(kind).Deliver(), 1); }

void CarryGold(uint32_t gold) {
    DropItems();
    PropSet(PropSlotItem, ItemCliContextCreate());
    constexpr uint32_t kAgent = 40;
    EXPECT_EQ(svctest::SvcMsg(327).U(kAgent).U(0).Deliver(), 1);
    EXPECT_EQ(svctest::SvcMsg(323).U(kAgent).U(gold).Deliver(), 1);
}

void DropItems() {
    ItemCliContextDestroy(static_cast<ItemCliContext*>(PropGet(PropSlotItem)));
    PropSet(PropSlotItem, nullptr);
}

void LeadAlliance(uint32_t index, char id) {
    GuildId gid{};
    std::memcpy(gid.bytes, Id(id).data(), 16);
    GuildAllianceAdd(GuildCliCtx(), index, gid, 0, 3);
}

} // namespace guildfeed
