// The services joined to the agent world as the program joins them (the start-up's bindings),
// against the loopback game server: the mission service's entry opens the game connection, the
// server creates a character agent, and the character service finds it through the agent world
// and reads its position back through the services' neighbour table.
#include "tests/Svc/SvcKit.h"
#include "tests/Agent/AgentTestEnv.h"

#include "App/ClientBind.h"
#include "App/ClientSvc.h"
#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliGame.h"
#include "Client/Svc/SvcTest.h"
#include "Engine/Agent/Agent.h"
#include "Exe/ExeAddr.h"
#include "Net/Gc/GcGame.h"

#include <cstring>

using namespace svctest;

namespace {

class SvcJoinedPeerTest : public SvcPeerFixture {
protected:
    void SetUp() override {
        // The bindings first: the character service registers its agent type through them
        // when the connection client's property context is made.
        ASSERT_TRUE(ClientSvcBind());
        ClientSvcBindAgents();
        ClientBindEngine();
        SvcTestRegisterTablesAgain();
        AgentWorldInit();
        if (!SvcInRow(kAgentCreate)) AgentMsgRegister();
        GcGameSetConnectionProc(&AgentSetConnection);
        SvcPeerFixture::SetUp();
        AgentWorldSetBounds({-10000, -10000, 10000, 10000});
    }
    void TearDown() override {
        SvcGameStop();
        MsCliRoadSetDefaults();
        AgentWorldClear(1);
        SvcPeerFixture::TearDown();
        GcGameSetConnectionProc(nullptr);
        // The agent rows go; the services' own come back.
        MsgChannelUnregister(kMsgProtocolGame, 0);
        SvcTestRegisterTablesAgain();
        SvcTestInstallAbsent();
        AgentSetClientCalls(nullptr);
        AgentSetMapCalls(nullptr);
    }
    static constexpr uint32_t kAgentCreate = 33;
};

TEST_F(SvcJoinedPeerTest, AnAgentTheServerCreatesIsTheCharacterServicesAndReadBackThroughTheTable) {
    agtest::Create agent;
    agent.id = 12;
    agent.definition = 0x20000001; // a player's identity
    agent.x = 250.0f;
    agent.y = -75.0f;
    std::vector<AuthPeerStep> steps = GamePeer::Opening();
    steps.push_back({AuthPeerStep::Send, agent.Wire()});
    ASSERT_TRUE(m_idle.Listen() && m_game.Listen());
    m_idle.Run({{AuthPeerStep::Accept}});
    m_game.Run(steps);
    Start(m_idle.Port(), m_game.Port());
    SvcTestRegisterTablesAgain();
    SvcGameStart();
    ExeSockAddr address{};
    ASSERT_TRUE(ExeAddrParse(&address, L"127.0.0.1", m_game.Port()));
    uint8_t bytes[24];
    std::memcpy(bytes, &address, 24);
    MissionCliConnectGame(1, 10, 0, bytes, 3, 0, 1);
    ASSERT_TRUE(PeerDone(steps.size())) << m_game.Error();
    const SvcNeighbours& n = SvcN();
    ASSERT_TRUE(Pump([&] {
        AgentNotifyFlush();
        return n.AgentIsValid(agent.id) != 0;
    }));
    // The character service made its record of the agent when the world created it.
    ASSERT_NE(CharCliGetAgentBase(agent.id), nullptr);
    uint32_t type = 0;
    void* data = nullptr;
    EXPECT_EQ(n.AgentGetTypeAndData(agent.id, &type, &data), 1);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(data, CharCliGetAgentBase(agent.id));
    SvcPathPos at{};
    n.AgentGetPosition(&at, agent.id);
    EXPECT_FLOAT_EQ(at.x, 250.0f);
    EXPECT_FLOAT_EQ(at.y, -75.0f);
}

} // namespace
