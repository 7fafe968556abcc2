// The client's binding of the agents' table of service queries to the services: the current
// map, gadget definitions, guilds, the teams of a competitive map and item texts.
#include "tests/Svc/SvcKit.h"

#include "App/ClientSvc.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Cine/CiCliApi.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsnTeam.h"
#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvManager.h"
#include "Text/TextApi.h"

#include <bit>
#include <cstring>
#include <string>

using namespace svctest;

namespace {

class SvcAgentBindTest : public SvcFixture {
protected:
    void TearDown() override {
        AgentSetClientCalls(nullptr);
        AvCharRecordsShutdown(); // the character records the bindings wrote
        // The services' records go with the context while the bindings are still installed: a
        // timer the agent world made (the observer's) is destroyed by the agent world.
        SvcFixture::TearDown();
        SvcTestInstallAbsent();
    }
};

TEST_F(SvcAgentBindTest, TheAgentsAskTheMissionServiceForTheCurrentMap) {
    // Unbound: no map.
    AgentSetClientCalls(nullptr);
    EXPECT_EQ(AgentClientGetMapId(), 877u);
    EXPECT_EQ(AgentClientGetInstanceType(), 2u);
    ClientSvcBindAgents();
    EXPECT_EQ(AgentClientGetMapId(), MissionCliGetMapId());
    MsCliCtx()->mapId = 12;
    MsCliCtx()->instanceType = 1;
    EXPECT_EQ(AgentClientGetMapId(), 12u);
    EXPECT_EQ(AgentClientGetInstanceType(), 1u);
}

TEST_F(SvcAgentBindTest, GadgetDefinitionsReachTheViewsAsModelFlagsAndScale) {
    ClientSvcBindAgents();
    ASSERT_EQ(SvcMsg(266).U(3).U(4711).U(0x4).U(150).Str(L"Sluice Gate").Deliver(), 1);
    ASSERT_EQ(SvcMsg(266).U(5).U(4712).U(0x2).U(100).Str(L"").Deliver(), 1);
    const AgentGadgetInfo* info = AgentClientGetGadgetDefinition(3);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->modelId, 4711u);
    EXPECT_EQ(info->flags, 0x4u);
    EXPECT_EQ(info->scale, 150u);
    info = AgentClientGetGadgetDefinition(5);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->modelId, 4712u);
    EXPECT_EQ(info->flags, 0x2u);
    EXPECT_EQ(info->scale, 100u);
    // Between two definitions: zero (never targeted); beyond the table: none.
    info = AgentClientGetGadgetDefinition(4);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->flags, 0u);
    SvcLog log;
    EXPECT_EQ(AgentClientGetGadgetDefinition(6), nullptr);
}

TEST_F(SvcAgentBindTest, GuildQueriesReadTheGuildTable) {
    ClientSvcBindAgents();
    GuildCliContext* ctx = GuildCliCtx();
    ASSERT_NE(ctx, nullptr);
    const GuildTabard tabard{1, 2, 3, 4, 5, 6, 7};
    GuildId a{}, b{}, c{};
    a.bytes[0] = 1;
    b.bytes[0] = 2;
    c.bytes[0] = 3;
    ASSERT_NE(GuildTableSetGuild(ctx, 5, a, L"Lantern Wardens", L"LANT", 25, tabard, 0, 0, 0), nullptr);
    ASSERT_NE(GuildTableSetGuild(ctx, 6, b, L"Quiet Hands", L"QH", 10, tabard, 0, 0, 0), nullptr);
    ASSERT_NE(GuildTableSetGuild(ctx, 7, c, L"Salt Road", L"SALT", 20, tabard, 0, 0, 0), nullptr);
    GuildTableGet(ctx, 5)->flags = kGuildInAlliance | kGuildFull;
    GuildTableGet(ctx, 6)->flags = kGuildInAlliance;
    GuildTableGet(ctx, 7)->flags = kGuildFull | kGuildHost;
    ctx->ownIndex = 6;
    EXPECT_EQ(AgentClientGetMyGuildIndex(), 6u);
    struct Case {
        uint32_t guild;
        uint32_t flags, flag1;
        const wchar_t* tag;
        bool tabard; // the tabard needs a state value of 20
    } cases[] = {
        {5, kGuildInAlliance | kGuildFull, 1, L"LANT", true},
        {6, kGuildInAlliance, 1, L"QH", false},
        {0, kGuildInAlliance, 1, L"QH", false}, // the own guild
        {7, kGuildFull | kGuildHost, 0, L"SALT", true},
        {8, 0, 0, nullptr, false}, // not described
    };
    for (const Case& k : cases) {
        EXPECT_EQ(AgentClientGetGuildFlags(k.guild), k.flags) << k.guild;
        EXPECT_EQ(AgentClientGuildFlag1(k.guild), k.flag1) << k.guild;
        const wchar_t* tag = AgentClientGetGuildTag(k.guild);
        EXPECT_EQ(std::wstring(tag ? tag : L"(none)"), std::wstring(k.tag ? k.tag : L"(none)")) << k.guild;
        const GuildTabard* t = AgentClientGetGuildTabard(k.guild);
        EXPECT_EQ(t != nullptr, k.tabard) << k.guild;
        if (t) {
            EXPECT_EQ(std::memcmp(t, &tabard, sizeof tabard), 0);
        }
    }
}

TEST_F(SvcAgentBindTest, TeamQueriesAnswerOnlyOnACompetitiveMap) {
    ClientSvcBindAgents();
    MsCliCtx()->instanceType = 1;
    ASSERT_EQ(SvcMsg(431).U(4).U(0xA1).U(kMsnTeamGuild | kMsnTeamEmblem).U(3).U(0).Str(L"Vell").Deliver(), 1);
    ASSERT_EQ(SvcMsg(431).U(9).U(0xB2).U(0).U(5).U(0).Str(L"Ostmark").Deliver(), 1);
    ASSERT_EQ(SvcMsg(432).U(4).U(1).U(2).U(3).U(4).U(5).U(0x600).U(7).U(21).U(22).Str(L"Lantern Wardens")
                  .Str(L"LANT").Deliver(),
              1);
    EXPECT_EQ(AgentClientGetTeamCount(), 2u);
    const AgentId member = AgentClientGetTeamMember(0xA1, 0);
    EXPECT_EQ(member, 4u);
    EXPECT_EQ(AgentClientGetTeamMember(0xA1, 1), 0u);
    EXPECT_EQ(AgentClientGetAgentTeam(member), 3u);
    EXPECT_EQ(AgentClientGetAgentTeam(9), 5u);
    const GuildTabard* emblem = AgentClientGetAgentAffiliation(member);
    ASSERT_NE(emblem, nullptr);
    const uint32_t* words = MissionCliGetPartyAffiliation(4);
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(std::memcmp(emblem, words, sizeof(GuildTabard)), 0);
    EXPECT_EQ(AgentClientGetAgentAffiliation(9), nullptr); // no emblem shown
    // Elsewhere the team table is not asked at all: no teams, members, colours or emblems.
    for (uint32_t instance : {0u, 2u}) {
        MsCliCtx()->instanceType = instance;
        EXPECT_EQ(AgentClientGetTeamCount(), 0u) << instance;
        EXPECT_EQ(AgentClientGetTeamMember(0xA1, 0), 0u) << instance;
        EXPECT_EQ(AgentClientGetAgentTeam(4), 0u) << instance;
        EXPECT_EQ(AgentClientGetAgentAffiliation(4), nullptr) << instance;
    }
}

TEST_F(SvcAgentBindTest, ItemTextsOnlyForItemsTheServiceHasDescribed) {
    ClientSvcBindAgents();
    ItemCliContext* ctx = ItemCliGetContext();
    ASSERT_NE(ctx, nullptr);
    ASSERT_NE(ItemCliItemSetInfo(ctx, 20, 100, 2, 1, 2, 0, 0, 0, 5, nullptr), nullptr);
    // Known but not yet described: no texts (the service's text queries need the description).
    EXPECT_EQ(AgentClientItemExists(20), 1u);
    EXPECT_EQ(AgentClientGetItemName(20, 0xFF, 0), nullptr);
    EXPECT_EQ(AgentClientGetItemLabel(20, 255, 0), nullptr);
    // Unknown.
    EXPECT_EQ(AgentClientGetItemName(21, 0xFF, 0), nullptr);
    EXPECT_EQ(AgentClientGetItemLabel(21, 255, 0), nullptr);
    // Described: the service's name, and its description line for the label.
    const std::wstring name = TextEncode(31000);
    ItemCliItemSetName(ctx, 20, 0, 1, name.c_str(), 0, nullptr);
    auto same = [](const wchar_t* x, const wchar_t* y) {
        return (!x && !y) || (x && y && std::wstring(x) == std::wstring(y));
    };
    for (uint32_t flags : {0xFFu, 0xFEu}) {
        const wchar_t* got = AgentClientGetItemName(20, flags, 0);
        ASSERT_NE(got, nullptr);
        EXPECT_TRUE(same(got, ItemCliGetItemName(20, flags, 0))) << flags;
    }
    EXPECT_TRUE(same(AgentClientGetItemLabel(20, 255, 0), ItemCliGetItemDescription(20, 255, 0)));
}

TEST_F(SvcAgentBindTest, ThePlayersRankForTheNameColourIsTheirEntryInThePlayerTable) {
    // The agent view draws a player whose entry's second word is below 2 in light blue; the
    // server's announcements (88 without an agent, 89 with one) give that word 0.
    ClientSvcBindAgents();
    EXPECT_EQ(AgentClientGetPlayerRank(7), nullptr);
    ASSERT_EQ(SvcMsg(89).U(7).U(51).U(0).U(2).U(0x10).U(0).Str(L"Brannoc Vale").Deliver(), 1);
    ASSERT_EQ(SvcMsg(88).U(9).Str(L"Ysolde Marr").Deliver(), 1);
    for (uint32_t player : {7u, 9u}) {
        const uint32_t* rank = AgentClientGetPlayerRank(player);
        ASSERT_NE(rank, nullptr) << player;
        EXPECT_EQ(rank, reinterpret_cast<const uint32_t*>(CharCliGetPlayerData(player))) << player;
        EXPECT_LT(rank[1], 2u) << player;
    }
    // A player the table does not hold: none, and asking does not add one.
    const size_t held = CharCliCtx()->players.size();
    EXPECT_EQ(AgentClientGetPlayerRank(uint32_t(held) + 5), nullptr);
    EXPECT_EQ(AgentClientGetPlayerRank(0x0FFFFFFFu), nullptr);
    EXPECT_EQ(CharCliCtx()->players.size(), held);
}

TEST_F(SvcAgentBindTest, TheCinematicQueryFollowsTheCinematicService) {
    ClientSvcBindAgents();
    EXPECT_EQ(AgentClientIsCinematicRunning(), 0u);
    SvcLog log;
    ASSERT_EQ(SvcMsg(262).List("").Deliver(), 1); // an (empty) script arrives
    EXPECT_EQ(AgentClientIsCinematicRunning(), 1u);
    CineCliReset();
    EXPECT_EQ(AgentClientIsCinematicRunning(), 0u);
}

TEST_F(SvcAgentBindTest, TheServicesRemovalOfAnAgentWithoutAnItemViewIsTheCharacters) {
    // The character's removal tells the windows even without a view; an item view would go the
    // item's way instead.
    ClientSvcBind();
    Rec().Watch(0x10000008);
    SvcN().AgentViewRemove(77);
    ASSERT_EQ(Rec().Count(0x10000008), 1u);
    EXPECT_EQ(Rec().Notes().back().first, 77);
}

// The agent view's notes carry three pointer-sized words.
SvcCopier ThreeWords() {
    return [](intptr_t first, intptr_t, SvcNote& note) {
        const uintptr_t* w = reinterpret_cast<const uintptr_t*>(first);
        note.words = {uint32_t(w[0]), uint32_t(w[1]), uint32_t(w[2])};
    };
}

TEST_F(SvcAgentBindTest, TheServersBarValuesReachTheAgentsBars) {
    // An agent the agent view has no view of yet: its record takes what the server says, so a
    // view made later shows it.
    ClientSvcBind();
    constexpr uint32_t kAgent = 40;
    struct Step {
        const char* what;
        SvcMsg msg;
        uint32_t bar; // 0 energy, 1 health as the agent view reports them
        float fraction, rate, cap;
        uint32_t maximum;
    } steps[] = {
        {"energy maximum (value 41)", SvcMsg(160).U(41).U(kAgent).U(30), 0, 1.0f, 0.0f, 1.0f, 30},
        {"health maximum (value 42)", SvcMsg(160).U(42).U(kAgent).U(480), 1, 1.0f, 0.0f, 1.0f, 480},
        {"energy value (pool 33)", SvcMsg(163).U(33).U(kAgent).F(0.5f), 0, 0.5f, 0.0f, 1.0f, 30},
        {"health value (pool 34)", SvcMsg(163).U(34).U(kAgent).F(0.25f), 1, 0.25f, 0.0f, 1.0f, 480},
        {"health rate (pool 44)", SvcMsg(163).U(44).U(kAgent).F(0.01f), 1, 0.25f, 0.01f, 1.0f, 480},
        {"energy rate (pool 43)", SvcMsg(163).U(43).U(kAgent).F(0.033f), 0, 0.5f, 0.033f, 1.0f, 30},
        {"energy cap (158)", SvcMsg(158).U(kAgent).F(0.4f).F(0.0f), 0, 0.4f, 0.033f, 0.4f, 30},
        // The drain starts from the capped value: 0.4 - 0.1.
        {"energy drain (pool 62)", SvcMsg(163).U(62).U(kAgent).F(-0.1f), 0, 0.3f, 0.033f, 0.4f, 30},
        // Value 32: the health bar full, its rate stopped.
        {"health full (value 32)", SvcMsg(160).U(32).U(kAgent).U(0), 1, 1.0f, 0.0f, 1.0f, 480},
        // A hit on the health bar; with flag 1 (pool 56) the bar stays as it is.
        {"health hit (pool 55)", SvcMsg(163).U(55).U(kAgent).F(-0.5f), 1, 0.5f, 0.0f, 1.0f, 480},
        {"health hit shown only (pool 56)", SvcMsg(163).U(56).U(kAgent).F(-0.25f), 1, 0.5f, 0.0f, 1.0f, 480},
        {"health effect (pool 16)", SvcMsg(163).U(16).U(kAgent).F(-0.25f), 1, 0.25f, 0.0f, 1.0f, 480},
        {"health effect, record kept (pool 18)", SvcMsg(163).U(18).U(kAgent).F(0.5f), 1, 0.25f, 0.0f, 1.0f, 480},
        {"energy change (pool 52)", SvcMsg(163).U(52).U(kAgent).F(-0.1f), 0, 0.2f, 0.033f, 0.4f, 30},
    };
    for (Step& st : steps) {
        ASSERT_EQ(st.msg.Deliver(), 1) << st.what;
        AvCharBarReport r{};
        if (st.bar == 0) AgentViewGetEnergy(kAgent, &r);
        else AgentViewGetHealth(kAgent, &r);
        EXPECT_FLOAT_EQ(r.fraction, st.fraction) << st.what;
        EXPECT_FLOAT_EQ(r.rate, st.rate) << st.what;
        EXPECT_FLOAT_EQ(r.cap, st.cap) << st.what;
        EXPECT_EQ(r.maximum, st.maximum) << st.what;
    }
}

TEST_F(SvcAgentBindTest, TheServersLevelUpAndStatusReachTheAgentViewAndTheWindows) {
    ClientSvcBind();
    constexpr uint32_t kAgent = 41;
    Rec().Watch(0x10000014, 0, ThreeWords());
    Rec().Watch(0x10000009, 0, ThreeWords());
    ASSERT_EQ(SvcMsg(160).U(37).U(kAgent).U(12).Deliver(), 1);
    EXPECT_EQ(AgentViewGetLevel(kAgent), 12u);
    ASSERT_EQ(Rec().Count(0x10000014), 1u);
    EXPECT_EQ(Rec().Last(0x10000014).words, (std::vector<uint32_t>{kAgent, 12, 0}));

    // Set: the windows hear the whole mask; dead empties both bars.
    ASSERT_EQ(SvcMsg(241).U(kAgent).U(0x8010).Deliver(), 1);
    EXPECT_EQ(AgentViewGetStatusFlags(kAgent), 0x8010u);
    ASSERT_EQ(Rec().Count(0x10000009), 1u);
    EXPECT_EQ(Rec().Last(0x10000009).words, (std::vector<uint32_t>{kAgent, 0x8010, 0x80008892}));
    AvCharBarReport health{};
    AgentViewGetHealth(kAgent, &health);
    EXPECT_EQ(health.fraction, 0.0f);
    // Update: only the changed bits of the mask.
    ASSERT_EQ(SvcMsg(242).U(kAgent).U(0x10).Deliver(), 1);
    EXPECT_EQ(AgentViewGetStatusFlags(kAgent), 0x10u);
    ASSERT_EQ(Rec().Count(0x10000009), 2u);
    EXPECT_EQ(Rec().Last(0x10000009).words, (std::vector<uint32_t>{kAgent, 0x10, 0x8000}));
    // An update that changes no bit of the mask tells nobody.
    ASSERT_EQ(SvcMsg(242).U(kAgent).U(0x14).Deliver(), 1);
    EXPECT_EQ(Rec().Count(0x10000009), 2u);
}

TEST_F(SvcAgentBindTest, AWatchedMarkerReachesTheAgentViewWithItsRecord) {
    ClientSvcBind();
    ClientSvcBindAgents();
    Rec().Watch(0x1000006F, 5);
    ASSERT_EQ(SvcMsg(141).U(3).F(10.0f).F(-4.0f).U(1).U(2).U(7).U(8).Str(L"Gate").Deliver(), 1);
    ASSERT_EQ(CharCliObserverWatchMarker(3), 1);
    EXPECT_EQ(AgentViewGetObservedMarker(), 3u);
    ASSERT_EQ(Rec().Count(0x1000006F), 1u);
    const uint32_t x = std::bit_cast<uint32_t>(10.0f), y = std::bit_cast<uint32_t>(-4.0f);
    EXPECT_EQ(Rec().Last(0x1000006F).words, (std::vector<uint32_t>{3, x, y, 1, 2}));
    // An unknown marker: the agents' query answers nothing.
    uint32_t record[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(AgentClientGetMarker(4, record), 0u);
}

} // namespace
