// The party service on a real game connection: a loopback game server builds the own party,
// offers a battle, starts the battle session and answers the options; the battle selection and
// a travel request leave with the bytes the server expects.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Party/PyCliApi.h"

using namespace svctest;

namespace {

class PyCliPeerTest : public SvcPeerFixture {};

TEST_F(PyCliPeerTest, PartyFromTheServerThenABattleSelectionLeaves) {
    std::vector<uint32_t> options;
    // The notification passes the address of a pointer, hence the double dereference. Ids and
    // triples go into one flat list, which also tells Pump when the last server message has been
    // handled.
    Rec().Watch(kUiPartyOptions, 0, [&options](intptr_t first, intptr_t, SvcNote&) {
        const auto* o = *reinterpret_cast<const PartyCliOptions* const*>(first);
        options = o->list;
        for (const PartyOptionTriple& t : o->triples) options.insert(options.end(), t.values, t.values + 3);
    });
    // Members have to arrive between 468 and 469, and 436 after the commit, since it is refused
    // for an unknown party. Player 5 carries flag byte 2, which is read back below as member flag
    // 1.
    const std::string build = GamePeerMessage(468).U16(31).Bytes() + GamePeerMessage(461).U16(31).U16(5).U8(2).Bytes() +
                              GamePeerMessage(461).U16(31).U16(6).U8(0).Bytes() + GamePeerMessage(469).U16(31).Bytes() +
                              GamePeerMessage(436).U16(31).U8(1).Bytes();
    // A battle selection needs a leader, a battle in the slot and a running session. 437 fills
    // slot 2 and 443 starts the session.
    const std::string battle =
        GamePeerMessage(437).U8(2).U8(1).Text(u"Low Bridge").U32(7).U8(8).U32(0).Bytes() + GamePeerMessage(443).Bytes();
    const std::string answer = GamePeerMessage(473).U16(2).U16(0x0102).U16(9).U8(1).U32(4).U32(5).U32(6).Bytes();
    const std::string request = Sent(171).U8(2).Text(u"Go").Bytes() + Sent(185).U8(4).Bytes();
    // The Expect step gives just a byte count. The content is compared at the end, once the peer
    // has received that much.
    const std::vector<AuthPeerStep> steps = {
        {AuthPeerStep::Send, build + battle + answer},
        {AuthPeerStep::Expect, "", uint32_t(request.size())},
    };
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    ASSERT_TRUE(Pump([&options] { return !options.empty(); })) << m_game.Error();

    EXPECT_EQ(PartyCliGetMyPartyId(), 31u);
    EXPECT_EQ(PartyCliIsLeader(), 1u);
    EXPECT_EQ(PartyCliIsWaiting(), 1u);
    // Party 0 stands for the own party, here 31.
    ASSERT_EQ(PartyCliGetPlayerMemberCount(0), 2u);
    EXPECT_EQ(PartyCliGetMemberFlag1(0, 5), 1u);
    ASSERT_NE(PartyCliGetBattle(2), nullptr);
    EXPECT_EQ(std::wstring(PartyCliGetBattle(2)->name), L"Low Bridge");
    EXPECT_EQ(options, (std::vector<uint32_t>{0x0102, 9, 4, 5, 6}));

    EXPECT_EQ(PartyCliSelectBattle(2, L"Go"), 1);
    // Goes out although the battle selection before it is still unanswered.
    EXPECT_EQ(PartyCliTravelOther(4), 1);
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + steps.size())) << m_game.Error();
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(request));
    PartyCliReset();
}

} // namespace
