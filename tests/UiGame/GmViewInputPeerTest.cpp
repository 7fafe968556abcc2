// The view's agent action on a real game connection: with the command-148 key held and no
// default action, a key action on an agent leaves as the agent signal request, kind 0 for a
// known dead character and 10 otherwise, with the bytes a loopback game server expects.
#include "tests/Svc/SvcKit.h"

#include "App/ClientEvents.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/SvcTest.h"
#include "Ui/Game/GmCoreAction.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewInput.h"
#include "Ui/Game/GmViewNotify.h"
#include "Ui/Game/GmViewTest.h"

using namespace svctest;
using nettest::Unhex;

// Own namespace: this file shares a compile unit with its neighbours.
namespace uigame_gm_view_input_peer_test {

namespace {

constexpr AgentId kTarget = 0x0107;
constexpr AgentId kOwn = 40;
const bool s_bound = (ClientEventsBind(), true);
uint32_t g_dead = 0;

class GmViewInputPeerTest : public SvcPeerFixture {
protected:
    void SetUp() override {
        SvcPeerFixture::SetUp();
        m_view = GmViewBoundLinks();
        m_view.MissionCliIsObserving = [] { return 0u; };
        m_view.AgentViewIsValid = [](AgentId a) -> uint32_t { return a == kTarget || a == kOwn; };
        m_view.CharCliGetControlledAgent = [] { return kOwn; };
        GmViewTestSetLinks(&m_view);
        m_input = GmViewInputBoundLinks();
        m_input.ControlledAlive = [] { return 1u; };
        m_input.CharacterKnownDead = [](AgentId) { return g_dead; };
        m_input.CoreActionDefault = [](AgentId) -> uint32_t { return kCoreActionNone; };
        m_input.SignalKeyHeld = [] { return 1u; };
        GmViewInputTestSetLinks(&m_input);
    }
    void TearDown() override {
        GmViewInputTestSetLinks(nullptr);
        GmViewTestSetLinks(nullptr);
        SvcPeerFixture::TearDown();
    }
    GmViewLinks m_view{};
    GmViewInputLinks m_input{};
};

} // namespace

TEST_F(GmViewInputPeerTest, TheActionWithTheSignalKeyHeldSendsTheAgentSignal) {
    struct Case {
        uint32_t dead;
        const char* hex;
    };
    const Case kCases[] = {
        {0, "28 80  0A  07 01 00 00"},
        {1, "28 80  00  07 01 00 00"},
    };
    SvcTestSetSendHook(nullptr);
    std::vector<AuthPeerStep> steps;
    std::string want;
    for (const Case& c : kCases) {
        want += Unhex(c.hex);
        steps.push_back({AuthPeerStep::Expect, "", uint32_t(Unhex(c.hex).size())});
    }
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    for (const Case& c : kCases) {
        g_dead = c.dead;
        GmViewAgentAction(kTarget, 0, 0);
    }
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + steps.size())) << m_game.Error();
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(want));
}

// The view's salvage answers on the real connection: the notifications of a salvage that
// goes on (0x100000FD, 0x100000FE) send the item service's "continue" request (127); cancel
// (126) and accept (128) stay what they were.
TEST_F(GmViewInputPeerTest, SalvageAnswersLeaveAsTheItemServicesRequests) {
    SvcTestSetSendHook(nullptr);
    const struct {
        void (*act)();
        const char* hex;
    } kCases[] = {
        {[] { GmViewNotifyHandle(0, 0x100000FD, 0, 0); }, "7F 80"},
        {[] { GmViewNotifyHandle(0, 0x100000FE, 0, 0); }, "7F 80"},
        {[] { GmViewNotifyL().ItemCliSalvageCancel(); }, "7E 80"},
        {[] { GmViewNotifyL().ItemCliSalvageAccept(); }, "80 80"},
    };
    std::vector<AuthPeerStep> steps;
    std::string want;
    for (const auto& c : kCases) {
        want += Unhex(c.hex);
        steps.push_back({AuthPeerStep::Expect, "", uint32_t(Unhex(c.hex).size())});
    }
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    for (const auto& c : kCases) c.act();
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + steps.size())) << m_game.Error();
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(want));
}

} // namespace uigame_gm_view_input_peer_test
