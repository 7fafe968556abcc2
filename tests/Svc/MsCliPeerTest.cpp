// The mission service on a real game connection: messages from a loopback game server reach
// its handlers through the connection's unpacking, and its requests leave on the keyed
// connection with the bytes the server expects.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"

#include <array>

using namespace svctest;

namespace {

class MsCliPeerTest : public SvcPeerFixture {};

TEST_F(MsCliPeerTest, CreationStartIsAnsweredOnTheGameConnection) {
    Rec().Watch(kUiCreationStart);
    Rec().Watch(kUiDistrictChanged);
    // The server asks for the creation screen and then names the district; the client answers
    // the first with message 144 (code word 0x8090).
    const std::vector<AuthPeerStep> steps = {
        {AuthPeerStep::Send, GamePeerMessage(396).Bytes() + GamePeerMessage(434).U32(7).Bytes()},
        {AuthPeerStep::Expect, "", 2},
    };
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + steps.size())) << m_game.Error();
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(Sent(144).Bytes()));
    EXPECT_EQ(nettest::Hex(m_game.Received()), "90 80");
    EXPECT_EQ(Rec().Count(kUiCreationStart), 1u);
    ASSERT_TRUE(Pump([&] { return Rec().Count(kUiDistrictChanged) == 1; }));
    EXPECT_EQ(Rec().Last(kUiDistrictChanged).first, 7);
    EXPECT_EQ(MissionCliGetDistrictNumber(), 7);
    EXPECT_NE(GcGetGameConnection(), nullptr); // the connection stays
}

TEST_F(MsCliPeerTest, LanguageAndNameRequestsLeaveOnlyInTheGame) {
    // 155 {u8 3}, 156 {u8 10}, 145 {wstr20 "Pell", bytes8}.
    const std::string name = Sent(145).Text(u"Pell").U32(0x11223344).U32(0x55667788).Bytes();
    const std::vector<AuthPeerStep> steps = {
        {AuthPeerStep::Expect, "", 3},
        {AuthPeerStep::Expect, "", 3},
        {AuthPeerStep::Expect, "", uint32_t(name.size())},
    };
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    MissionCliContext* ctx = MsCliCtx();
    // Connected but not yet in the game: a language change sends nothing.
    EXPECT_EQ(MissionCliSetTextLanguage(3), 0);
    ctx->playFlags |= kMsCliPlayInGame;
    EXPECT_EQ(MissionCliSetTextLanguage(11), 0); // out of range: nothing
    EXPECT_EQ(MissionCliSetTextLanguage(3), 1);
    EXPECT_EQ(MissionCliSetAudioLanguage(-1), 0);
    EXPECT_EQ(MissionCliSetAudioLanguage(10), 1);
    const uint32_t words[2] = {0x11223344, 0x55667788};
    EXPECT_EQ(MissionCliSendCreationName(L"Pell", words), 1);
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + steps.size())) << m_game.Error();
    const std::string want = Sent(155).U8(3).Bytes() + Sent(156).U8(10).Bytes() + name;
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(want));
}

TEST_F(MsCliPeerTest, ALongCreationNameIsCutToItsField) {
    const std::string name = Sent(145).Text(std::u16string(19, u'z')).U32(1).U32(2).Bytes();
    const std::vector<AuthPeerStep> steps = {{AuthPeerStep::Expect, "", uint32_t(name.size())}};
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    const uint32_t words[2] = {1, 2};
    EXPECT_EQ(MissionCliSendCreationName(std::wstring(30, L'z').c_str(), words), 1);
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + steps.size())) << m_game.Error();
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(name));
}

TEST_F(MsCliPeerTest, NothingLeavesBeforeTheGameConnectionIsKeyed) {
    // The server holds its key back for a while; the client's connection exists meanwhile.
    const std::vector<AuthPeerStep> steps = {
        {AuthPeerStep::Accept},
        {AuthPeerStep::Preamble, "", kGamePeerPreambleSize},
        {AuthPeerStep::ClientValue},
        {AuthPeerStep::Delay, "", 1500},
        {AuthPeerStep::Key},
        {AuthPeerStep::Expect, "", 3},
    };
    ASSERT_TRUE(OpenGame(steps)) << m_game.Error();
    ASSERT_TRUE(Pump([] { return GcGetGameConnection() != nullptr; }, 1400)) << m_game.Error();
    MsCliCtx()->playFlags |= kMsCliPlayInGame;
    if (!GameKeyed()) {
        EXPECT_EQ(MissionCliSetTextLanguage(3), 0);
        EXPECT_EQ(MissionCliSendCreationName(L"Pell", std::array<uint32_t, 2>{1, 2}.data()), 0);
    }
    ASSERT_TRUE(Pump([] { return GameKeyed(); })) << m_game.Error();
    EXPECT_EQ(MissionCliSetTextLanguage(4), 1);
    ASSERT_TRUE(PeerDone(steps.size())) << m_game.Error();
    // Only what was asked once the connection was keyed reached the server.
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(Sent(155).U8(4).Bytes()));
}

} // namespace
