// The road into a map against the loopback servers: the game connection is asked for by the
// mission service, its completion comes back as event 30 through the event context, and the
// instance information from the game server makes the client send its languages once.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsCliGame.h"

using namespace svctest;

namespace {

class MsCliRoadPeerTest : public SvcPeerFixture {
protected:
    void TearDown() override {
        MissionCliStop();
        MsCliRoadSetDefaults();
        SvcPeerFixture::TearDown();
    }
};

TEST_F(MsCliRoadPeerTest, ConnectionThenInstanceInformationSendsTheLanguagesOnce) {
    Rec().Watch(kUiGameConnecting, 3);
    Rec().Watch(kUiMapServerFailed, 8);
    // The languages as the preferences give them: text 3, audio 4.
    MsCliRoadGet().prefNumber = [](uint32_t i) { return i == 10 ? 3u : 4u; };
    MsCliRoadGet().isTextLanguage = [](uint32_t) { return 1u; };
    MsCliRoadGet().isAudioLanguage = [](uint32_t) { return 1u; };
    std::vector<AuthPeerStep> steps = GamePeer::Opening();
    const std::vector<AuthPeerStep> after = {
        {AuthPeerStep::Send, GamePeerMessage(411).U32(6).U16(10).U8(0).U32(2).U8(1).U8(0).Bytes()},
        {AuthPeerStep::Expect, "", 4},
    };
    steps.insert(steps.end(), after.begin(), after.end());
    ASSERT_TRUE(m_idle.Listen() && m_game.Listen());
    m_idle.Run({{AuthPeerStep::Accept}});
    m_game.Run(steps);
    Start(m_idle.Port(), m_game.Port());
    SvcTestRegisterTablesAgain();
    MissionCliStart();
    ExeSockAddr address{};
    ASSERT_TRUE(ExeAddrParse(&address, L"127.0.0.1", m_game.Port()));
    uint8_t bytes[24];
    std::memcpy(bytes, &address, 24);
    MissionCliConnectGame(1, 10, 0, bytes, 3, 0, 1);
    EXPECT_EQ(Rec().Last(kUiGameConnecting).words, (std::vector<uint32_t>{10, 0, 1}));
    ASSERT_TRUE(PeerDone(steps.size())) << m_game.Error();
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(Sent(152).U8(3).U8(4).Bytes()));
    EXPECT_EQ(MissionCliIsInGame(), 1u);
    // The completed attempt is reported with result 0.
    EXPECT_EQ(Rec().Count(kUiMapServerFailed), 1u);
    EXPECT_EQ(Rec().Last(kUiMapServerFailed).words[0], 0u);
    EXPECT_EQ(MissionCliGetPlayerNumber(), 6u);
}

} // namespace
