// The trade service on a real game connection: a loopback game server opens a session, the
// client echoes message 0, an item request leaves with its one-byte quantity, and the server's
// confirmation and partner item arrive (a non-zero first field of message 2 is dropped without
// closing the connection).
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/SvcTest.h"
#include "Client/Svc/Trade/TrdCliApi.h"

using namespace svctest;

namespace {

class TrdCliPeerTest : public SvcPeerFixture {};

TEST_F(TrdCliPeerTest, SessionEchoAndAnItemRequest) {
    Rec().Watch(kUiTradeConfirmed);
    Rec().Watch(kUiTradeValue, 1);
    const std::string open = GamePeerMessage(0).U32(0x01020304).Bytes() + GamePeerMessage(2).U8(1).U32(5).Bytes() +
                             GamePeerMessage(4).U32(900).U8(3).Bytes();
    const std::string request = Sent(0).U32(0x01020304).Bytes() + Sent(2).U32(77).U8(255).Bytes();
    const std::vector<AuthPeerStep> steps = {
        {AuthPeerStep::Send, open},
        {AuthPeerStep::Expect, "", uint32_t(request.size())},
        {AuthPeerStep::Send, GamePeerMessage(1).U8(0).Bytes() + GamePeerMessage(2).U8(0).U32(6).Bytes()},
    };
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    ASSERT_TRUE(Pump([] {
        uint32_t count = 0;
        TradeCliGetPartnerOffer(nullptr, &count, nullptr);
        return count == 1;
    })) << m_game.Error();
    EXPECT_EQ(kTradeCliSessionOpen, TradeCliGetFlags());
    EXPECT_EQ(0, TradeCliAddItem(77, 256));
    EXPECT_EQ(1, TradeCliAddItem(77, 255));
    ASSERT_TRUE(Pump([this] { return Rec().Count(kUiTradeConfirmed) == 1 && Rec().Count(kUiTradeValue) == 1; }))
        << m_game.Error();
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + steps.size())) << m_game.Error();
    EXPECT_EQ(nettest::Hex(request), nettest::Hex(m_game.Received()));
    EXPECT_EQ(6u, Rec().Last(kUiTradeValue).words[0]);
    uint32_t count = 0;
    const TradeOfferItem* items = nullptr;
    TradeCliGetOwnOffer(nullptr, &count, &items);
    ASSERT_EQ(1u, count);
    EXPECT_EQ(77u, items[0].itemId);
    EXPECT_EQ(255u, items[0].quantity);
    TradeCliReset();
}

} // namespace
