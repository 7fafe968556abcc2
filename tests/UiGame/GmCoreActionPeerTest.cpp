// Core actions on a real game connection: with the player's own character alive in an explorable
// area, each action leaves as its numbered request with the bytes a loopback game server
// expects, and go to with the command-148 key held is followed by the agent signal.
#include "tests/Svc/SvcKit.h"

#include "App/ClientEvents.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/SvcTest.h"
#include "Ui/Game/GmCoreAction.h"
#include "Ui/Game/GmCoreActionTest.h"

#include <map>

using namespace svctest;
using nettest::Unhex;

namespace {

constexpr uint32_t kOwnAgent = 40;
constexpr uint32_t kOwnPlayer = 4;
constexpr AgentId kTarget = 0x0107;

// The connection client runs on the event loop, bound as the program binds it.
const bool s_bound = (ClientEventsBind(), true);

uint32_t g_key148 = 0;


class GmCoreActionPeerTest : public SvcPeerFixture {
protected:
    void SetUp() override {
        SvcPeerFixture::SetUp();
        m_fake.On<kSvcN_AgentSetCreateProc>([this](uint32_t type, SvcAgentTypeProc proc) { m_procs[type] = proc; });
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, CharCliContextCreate());
        MsCliCtx()->instanceType = 1;
        // The player's own character, alive.
        CharCliPlayerAt(kOwnPlayer, "test")->agent = kOwnAgent;
        MsCliCtx()->playerNumber = kOwnPlayer;
        void* data = nullptr;
        SvcAgentNotifyProc proc = m_procs.at(1)(kOwnAgent, kCharCliPlayerIdentity + kOwnPlayer, &data);
        m_fake.agents[kOwnAgent] = {1, data, {0, 0, 0, 0}};
        proc(0, kOwnAgent, data, 0);
        CharCliAgentNotify(2, kOwnAgent, data, 1);
        // The target: a living character as far as the agent view is concerned; the requests
        // are the real ones.
        m_links = GmCoreActionBoundLinks();
        m_links.IsValid = [](AgentId a) -> uint32_t { return a == kTarget; };
        m_links.GetType = [](AgentId) -> uint32_t { return 219; };
        m_links.GetStatusFlags = [](AgentId) -> uint32_t { return 0; };
        m_links.GetHovered = []() -> AgentId { return 0; };
        m_links.Key148Held = [] { return g_key148; };
        g_key148 = 0;
        GmCoreActionTestSetLinks(&m_links);
    }
    void TearDown() override {
        GmCoreActionTestSetLinks(nullptr);
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, nullptr);
        SvcPeerFixture::TearDown();
    }
    SvcFakeNeighbours m_fake;
    std::map<uint32_t, SvcAgentTypeProc> m_procs;
    GmCoreActionLinks m_links{};
};

} // namespace

TEST_F(GmCoreActionPeerTest, EachCoreActionLeavesAsItsNumberedRequest) {
    struct Action {
        const char* what;
        CoreAction action;
        uint32_t key148;
        const char* hex;
    };
    const Action kActions[] = {
        {"attack: 44 {agent, signal}", kCoreActionAttack, 0, "2C 80  07 01 00 00  00"},
        {"follow: 57 {agent}", kCoreActionGoTo, 0, "39 80  07 01 00 00"},
        {"talk: 63 {agent, signal}", kCoreActionTalk, 1, "3F 80  07 01 00 00  01"},
        {"pick up: 69 {agent, signal}", kCoreActionPickUp, 0, "45 80  07 01 00 00  00"},
        {"use: 87 {agent, signal}", kCoreActionUse, 0, "57 80  07 01 00 00  00"},
        {"follow with the key held, then signal 40 {3, agent}", kCoreActionGoTo, 1,
         "39 80  07 01 00 00  28 80  03  07 01 00 00"},
    };
    SvcTestSetSendHook(nullptr);
    std::vector<AuthPeerStep> steps;
    std::string want;
    for (const Action& a : kActions) {
        want += Unhex(a.hex);
        steps.push_back({AuthPeerStep::Expect, "", uint32_t(Unhex(a.hex).size())});
    }
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    for (const Action& a : kActions) {
        g_key148 = a.key148;
        GmCoreActionPerform(a.action, kTarget, 0);
    }
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + steps.size())) << m_game.Error();
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(want));
}
