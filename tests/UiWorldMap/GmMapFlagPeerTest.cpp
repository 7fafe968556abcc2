// The map window's flag requests on a real game connection: nothing leaves on an outpost, then
// the party flag and the first hero's flag leave as the party- and hero-flag requests with the
// bytes a loopback game server expects.
#include "tests/Svc/SvcKit.h"

#include "App/ClientEvents.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliHero.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/SvcTest.h"
#include "Ui/WorldMap/GmMapWindowLayers.h"

#include <string>

using namespace svctest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiworldmap_gm_map_flag_peer_test {

using nettest::Unhex;

namespace {

const bool s_bound = (ClientEventsBind(), true);

class GmMapFlagPeerTest : public SvcPeerFixture {
protected:
    void SetUp() override {
        SvcPeerFixture::SetUp();
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, CharCliContextCreate());
        CharCliHeroArgs a{};
        a.code = 116;
        a.fields[0] = 1;
        a.name = L"Tamsin";
        HeroDataAdd(&a);
        HeroActivate(1, 0x0305, 0, 1);
    }
    void TearDown() override {
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, nullptr);
        SvcPeerFixture::TearDown();
    }
};

} // namespace

TEST_F(GmMapFlagPeerTest, FlagsLeaveOnlyOnMissionMaps) {
    // The party flag at (-4.0, 0.5), then hero 1's at (1.0, 2.0), both on plane 0.
    const std::string want = Unhex("1F 80  00 00 80 C0  00 00 00 3F  00 00 00 00"
                                   "1E 80  05 03 00 00  00 00 80 3F  00 00 00 40  00 00 00 00");
    SvcTestSetSendHook(nullptr);
    ASSERT_TRUE(ConnectGame({{AuthPeerStep::Expect, "", uint32_t(want.size())}})) << m_game.Error();
    MsCliCtx()->instanceType = 0;
    EXPECT_EQ(GmMapRequestFlag(0, {-4.0f, 0.5f}, 0), 0u);
    EXPECT_EQ(GmMapRequestFlag(1, {1.0f, 2.0f}, 0), 0u);
    MsCliCtx()->instanceType = 1;
    EXPECT_EQ(GmMapRequestFlag(0, {-4.0f, 0.5f}, 0), 1u);
    EXPECT_EQ(GmMapRequestFlag(1, {1.0f, 2.0f}, 0), 1u);
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + 1)) << m_game.Error();
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(want));
}

} // namespace uiworldmap_gm_map_flag_peer_test
