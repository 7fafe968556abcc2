// The cinematic service on a real game connection: a script sent in pieces by a loopback game
// server is unpacked, loaded and begun, a token arrives by name, and the skip request leaves
// with the bytes the server expects.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Cine/CiCliApi.h"
#include "Client/Svc/Cine/CiCliScript.h"
#include "Client/Svc/Cine/CiCliText.h"
#include "Client/Svc/Common/SvcCodes.h"

using namespace svctest;

namespace {

class CineCliPeerTest : public SvcPeerFixture {};

TEST_F(CineCliPeerTest, AScriptInPiecesBeginsAndTheSkipRequestLeaves) {
    Rec().Watch(kUiCineBegin);
    std::vector<uint8_t> bytes;
    std::string error;
    std::string text = "format 0\n";
    for (int i = 0; i < 120; ++i) text += "34 segment=1 time=" + std::to_string(i * 100) + " A=\"line\" B=2\n";
    ASSERT_TRUE(CineCliTextBuild(text, &bytes, &error)) << error;
    ASSERT_GT(bytes.size(), 1024u); // two pieces
    const std::string all(bytes.begin(), bytes.end());
    const std::string first = all.substr(0, 1024), second = all.substr(1024);
    const std::vector<AuthPeerStep> steps = {
        {AuthPeerStep::Send, GamePeerMessage(262).U16(uint16_t(first.size())).Raw(first).Bytes() +
                                 GamePeerMessage(262).U16(uint16_t(second.size())).Raw(second).Bytes() +
                                 GamePeerMessage(262).U16(0).Bytes() + GamePeerMessage(261).Bytes() +
                                 GamePeerMessage(260).U32(4).U16(900).Text(u"Orla").Bytes()},
        {AuthPeerStep::Expect, "", 2},
    };
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    ASSERT_TRUE(Pump([] {
        CineCliScript* s = CineCliGetScript();
        return s && s->characters.count(4) != 0;
    })) << m_game.Error();
    CineCliScript* s = CineCliGetScript();
    EXPECT_EQ(s->events.size(), 120u);
    EXPECT_EQ(s->characters[4].agent, 900u);
    EXPECT_EQ(std::wstring(CineCliScriptPoolString(s, s->characters[4].name)), L"Orla");
    EXPECT_EQ(Rec().Count(kUiCineBegin), 1u);
    EXPECT_EQ(CineCliRequestSkip(), 1);
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + steps.size())) << m_game.Error();
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(Sent(105).Bytes()));
    CineCliReset();
}

} // namespace
