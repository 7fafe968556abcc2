// The attributes window's requests as Hv.exe binds them leave on a real game connection: a ticked
// title box's request 94 {title} and an unticked one's request 95, in the bytes a loopback game
// server expects.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/SvcTest.h"
#include "Ui/Skill/AttribHooks.h"
#include "Ui/Skill/GmCtlTest.h"

using namespace svctest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_attrib_peer_test {

using nettest::Unhex;

namespace {

class AttribPeerTest : public SvcPeerFixture {};

} // namespace

TEST_F(AttribPeerTest, TheTitleBoxesRequestsReachTheServer) {
    AttribSetHooks(nullptr);
    SvcTestSetSendHook(nullptr);
    const std::string want = Unhex("5E 80  07 00 00 00  5F 80");
    ASSERT_TRUE(ConnectGame({{AuthPeerStep::Expect, "", uint32_t(want.size())}})) << m_game.Error();
    EXPECT_EQ(AttribH().DisplayTitle(7), 1);
    EXPECT_EQ(AttribH().HideTitle(), 1);
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + 1)) << m_game.Error();
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(want));
}

} // namespace uiskill_attrib_peer_test
