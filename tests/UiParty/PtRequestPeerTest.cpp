// The party windows' requests on a real game connection: a loopback game server makes the local
// player the leader of a party, then reads what the add-hero list, the status menu and the
// leader's party requests send (35, 36, 166, 167, 175, 176, 182) in the bytes it expects; a
// request that is refused leaves nothing. And who may be invited, over characters the character
// service built from the agent messages.
#include "tests/Svc/SvcKit.h"

#include "App/ClientEvents.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Client/Svc/SvcTest.h"
#include "Ui/Party/PtHeroLists.h"
#include "Ui/Party/PtRows.h"
#include "Ui/Party/PtUtil.h"

using namespace svctest;

namespace {

constexpr uint32_t kOwn = 5;

// The connection client's event table, as the program binds it.
const bool s_bound = (ClientEventsBind(), true);

class PtRequestPeerTest : public SvcPeerFixture {
protected:
    void SetUp() override {
        SvcPeerFixture::SetUp();
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, CharCliContextCreate());
        MsCliCtx()->instanceType = 0;
        MsCliCtx()->playerNumber = kOwn;
    }
    void TearDown() override {
        PartyCliReset();
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, nullptr);
        SvcPeerFixture::TearDown();
    }
    // The own party 31 {5, 6} with the local player leading it.
    static std::string OwnParty() {
        return GamePeerMessage(468).U16(31).Bytes() + GamePeerMessage(461).U16(31).U16(kOwn).U8(1).Bytes() +
               GamePeerMessage(461).U16(31).U16(6).U8(1).Bytes() + GamePeerMessage(469).U16(31).Bytes() +
               GamePeerMessage(436).U16(31).U8(1).Bytes();
    }
};

} // namespace

TEST_F(PtRequestPeerTest, TheWindowsRequestsLeaveInTheBytesTheServerExpects) {
    const std::string want = Sent(35).U16(3).Bytes() + Sent(36).U16(3).Bytes() + Sent(182).U8(1).Bytes() +
                             Sent(166).U16(300).Bytes() + Sent(167).U16(9).Bytes() + Sent(175).U16(300).Bytes() +
                             Sent(176).U16(6).Bytes();
    const std::vector<AuthPeerStep> steps = {
        {AuthPeerStep::Send, OwnParty()},
        {AuthPeerStep::Expect, "", uint32_t(want.size())},
    };
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    ASSERT_TRUE(Pump([] { return PartyCliIsLeader() != 0; })) << m_game.Error();

    EXPECT_EQ(PtHeroAddChoose(0), 0) << "the prompt sends nothing";
    EXPECT_EQ(PtHeroAddChoose(50), 0) << "a hero id request 35 cannot name";
    EXPECT_EQ(PtHeroAddChoose(3), 1);
    EXPECT_EQ(CharCliKickHero(3), 1);
    EXPECT_EQ(PtStatusMenuChoose(7), 0) << "a value the menu does not have";
    EXPECT_EQ(PtStatusMenuChoose(2), 0) << "the flag is clear already";
    EXPECT_EQ(PtStatusMenuChoose(1), 1);
    EXPECT_EQ(PartyCliLeaderRequest166(300), 1);
    EXPECT_EQ(PartyCliLeaderRequest167(9), 1);
    EXPECT_EQ(PartyCliLeaderRequest175(300), 1);
    EXPECT_EQ(PartyCliLeaderRequest176(6), 1);
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + steps.size())) << m_game.Error();
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(want));
    EXPECT_EQ(PartyCliGetAgentMemberCount(0), 0u) << "no row before the server adds it";
}

// The formation panel's and the observer camera's requests: the automatic camera (37), the mode
// (162), the area options (161), leaving (169) and entering a chosen mission (173, last: it
// leaves the party waiting for the server's answer).
TEST_F(PtRequestPeerTest, TheFormationAndCameraRequestsLeaveInTheBytesTheServerExpects) {
    const std::string want = Sent(37).U8(1).Bytes() + Sent(162).U8(1).Bytes() + Sent(161).Bytes() +
                             Sent(169).Bytes() + Sent(173).U16(5).U32(1).U8(2).Bytes();
    const std::vector<AuthPeerStep> steps = {
        {AuthPeerStep::Send, OwnParty()},
        {AuthPeerStep::Expect, "", uint32_t(want.size())},
    };
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    ASSERT_TRUE(Pump([] { return PartyCliIsLeader() != 0; })) << m_game.Error();

    EXPECT_EQ(CharCliSendGameViewByte(1), 1);
    EXPECT_EQ(PartyCliSetModeFlag(1), 1);
    EXPECT_EQ(PartyCliRequestOptions(), 1);
    EXPECT_EQ(PartyCliLeaveParty(), 1);
    EXPECT_EQ(PartyCliRequestMap(5, 1, 2), 1);
    EXPECT_EQ(PartyCliRequestMap(6, 1, 2), 0) << "waiting for the answer to the first";
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + steps.size())) << m_game.Error();
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(want));
}

TEST_F(PtRequestPeerTest, InvitableAgentsFollowTheTrackedPartiesAndTheRecruitableFlag) {
    SvcTestRegisterTablesAgain();
    SvcFakeNeighbours fake;
    std::map<uint32_t, SvcAgentTypeProc> procs;
    fake.On<kSvcN_AgentSetCreateProc>([&procs](uint32_t type, SvcAgentTypeProc proc) { procs[type] = proc; });
    CharCliContextDestroy(PropGet(PropSlotCharacter));
    PropSet(PropSlotCharacter, CharCliContextCreate());
    // Two NPC definitions: 0 recruitable, 1 not.
    CharCliCtx()->npcs.resize(2);
    CharCliCtx()->npcs[0].def[4] = 0x10;
    CharCliCtx()->npcs[1].def[4] = 0x20;
    auto make = [&](uint32_t agent, uint32_t identity) {
        void* data = nullptr;
        SvcAgentNotifyProc proc = procs.at(1)(agent, identity, &data);
        fake.agents[agent] = {1, data, {0, 0, 0, 0}};
        proc(0, agent, data, 0);
    };
    make(40, kCharCliPlayerIdentity + 6);  // in the own party
    make(41, kCharCliPlayerIdentity + 9);  // in another tracked party
    make(42, kCharCliPlayerIdentity + 11); // in no party
    make(43, kCharCliNpcIdentity + 0);
    make(44, kCharCliNpcIdentity + 1);
    make(45, kCharCliNpcIdentity + 0); // already a henchman
    SvcMsg(468).U(31).Deliver();
    SvcMsg(461).U(31).U(kOwn).U(1).Deliver();
    SvcMsg(461).U(31).U(6).U(1).Deliver();
    SvcMsg(449).U(31).U(45).Str(L"Hired Hand").U(0).U(0).Deliver();
    SvcMsg(469).U(31).Deliver();
    SvcMsg(436).U(31).U(1).Deliver();
    SvcMsg(468).U(32).Deliver();
    SvcMsg(461).U(32).U(9).U(1).Deliver();
    SvcMsg(469).U(32).Deliver();

    struct Case {
        uint32_t agent, invitable, player;
    };
    const Case cases[] = {{40, 0, 6}, {41, 0, 9}, {42, 1, 11}, {43, 1, 0}, {44, 0, 0}, {45, 0, 0}, {999, 0, 0}};
    for (const Case& c : cases) {
        uint32_t player = 77;
        EXPECT_EQ(PtAgentIsInvitable(c.agent, &player), c.invitable) << "agent " << c.agent;
        EXPECT_EQ(player, c.player) << "agent " << c.agent;
    }
    EXPECT_EQ(PartyCliIsInAnyParty(9), 1u);
    EXPECT_EQ(PartyCliIsInAnyParty(11), 0u);
    // The characters' records go with their context, which frees them through the neighbour
    // table: while the fake that answers it still lives (after it, the table would call a fake
    // that is gone and write into freed memory).
    PartyCliReset();
    CharCliContextDestroy(PropGet(PropSlotCharacter));
    PropSet(PropSlotCharacter, CharCliContextCreate());
}
