// The player trade window against a loopback game server: the server opens the session and
// plays the partner's side (submits gold, confirms each request, accepts, carries the trade
// out); the player's submission and acceptance leave as trade messages 3 and 7 in that order,
// one at a time, and the carried-out trade closes the window with the outcome in the chat. The
// locked carts (the partner's always, the player's once submitted) are veiled on screen.
#include "tests/support/UiGameWindow.h"

#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Trade/TrdCliApi.h"
#include "Ui/Social/GmTrade.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uisocial_gm_trade_window_test {

namespace {

constexpr uint32_t kPartner = 9;
constexpr struct FrameRect kTradeRect{100, 100, 600, 500};
constexpr Color32 kClear = 0xFF102030u;
uint32_t g_lines = 0;

intptr_t ChatProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kUiChatLine && wparam && reinterpret_cast<const CommCliChatLine*>(wparam)->channel == 10) {
        ++g_lines;
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

class GmTradeWindowTest : public UiGameWindowFixture {
protected:
    void TearDown() override {
        if (m_trade && FrameIsValid(m_trade)) FrameDestroy(m_trade);
        if (m_chat && FrameIsValid(m_chat)) FrameDestroy(m_chat);
        TradeCliReset();
        TradeCliSetPartnerName(nullptr);
        UiGameWindowFixture::TearDown();
    }
    // The colour at the centre of a frame in a picture drawn over the clear colour.
    uint32_t CentreColour(FrameId f) {
        GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &kClear);
        const UiGamePicture picture = Shot();
        uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        Pixels(f, &x1, &y1, &x2, &y2);
        return picture.At((x1 + x2) / 2, (y1 + y2) / 2);
    }
    // A locked cart's white veil at half opacity lifts every channel of the clear colour.
    static bool Veiled(uint32_t c) {
        for (uint32_t shift : {0u, 8u, 16u})
            if (((c >> shift) & 0xFF) < ((kClear >> shift) & 0xFF) + 0x40) return false;
        return true;
    }
    uint32_t State() const {
        return m_trade && FrameIsValid(m_trade) ? uint32_t(FrameSend(m_trade, kGmTradeMsgState, 0, 0)) : 99u;
    }
    void Press(uint32_t id) { FrameSend(FrameGetChild(m_trade, id), 70, 0, 0); }

    FrameId m_trade = 0, m_chat = 0;
};

TEST_F(GmTradeWindowTest, ASubmittedAndAcceptedTradeLeavesOneRequestAtATimeAndClosesWhenCarriedOut) {
    g_lines = 0;
    m_chat = FrameCreate(0, 0, 0, &ChatProc, 0, L"ChatLines");
    FrameSubscribe(m_chat, kUiChatLine);
    const GmTradeRecord record{0, kPartner};
    m_trade = CreateAt(&GmTradeProc, kTradeRect, 0, 71, reinterpret_cast<intptr_t>(&record), L"DlgTrade");
    ASSERT_NE(m_trade, 0u);

    const std::string submit = Sent(3).U32(0).Bytes(), accept = Sent(7).Bytes();
    const std::vector<AuthPeerStep> steps = {
        {AuthPeerStep::Send, GamePeerMessage(5).U32(kPartner).Bytes() + GamePeerMessage(3).U32(1200).Bytes()},
        {AuthPeerStep::Expect, "", uint32_t(submit.size())},
        {AuthPeerStep::Send, GamePeerMessage(1).U8(0).Bytes()},
        {AuthPeerStep::Expect, "", uint32_t(accept.size())},
        {AuthPeerStep::Send, GamePeerMessage(1).U8(0).Bytes() + GamePeerMessage(6).Bytes() + GamePeerMessage(9).Bytes()},
    };
    ASSERT_TRUE(ConnectGame(steps)) << gamePeer.Error();
    // The partner's gold arrives: its side shows and Accept waits for the player's submission.
    ASSERT_TRUE(Pump([] {
        uint32_t gold = 0;
        TradeCliGetPartnerOffer(&gold, nullptr, nullptr);
        return gold == 1200;
    })) << gamePeer.Error();
    EXPECT_TRUE(FrameIsShown(FrameGetChild(m_trade, kGmTradeChildGoldPartner)));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(m_trade, kGmTradeChildAccept)));
    // The partner's cart is always locked and veiled; the player's is open while editing.
    const uint32_t partnerCart = CentreColour(FrameGetChild(m_trade, kGmTradeChildCartPartner));
    EXPECT_TRUE(Veiled(partnerCart)) << std::hex << partnerCart;
    const uint32_t playerCart = CentreColour(FrameGetChild(m_trade, kGmTradeChildCartPlayer));
    EXPECT_FALSE(Veiled(playerCart)) << std::hex << playerCart;

    Press(kGmTradeChildModify);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(m_trade, kGmTradeChildModify))) << "a second request could start";
    ASSERT_TRUE(Pump([this] { return State() == kGmTradeSubmitted; })) << gamePeer.Error();
    ASSERT_TRUE(FrameIsEnabled(FrameGetChild(m_trade, kGmTradeChildAccept)));
    const uint32_t submitted = CentreColour(FrameGetChild(m_trade, kGmTradeChildCartPlayer));
    EXPECT_TRUE(Veiled(submitted)) << std::hex << submitted << ": a submitted offer locks the player's cart";

    Press(kGmTradeChildAccept);
    ASSERT_TRUE(Pump([this] { return !FrameIsValid(m_trade); })) << gamePeer.Error();
    EXPECT_EQ(nettest::Hex(gamePeer.Received()), nettest::Hex(submit + accept));
    // The partner's acceptance and the partner's offer (the player offered nothing).
    EXPECT_EQ(g_lines, 2u);
}

} // namespace

} // namespace uisocial_gm_trade_window_test
