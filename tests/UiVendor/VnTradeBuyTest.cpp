// The trader's buying page in the item windows' test world: the offer becomes rows with their
// prices, a quote is asked for the selected item (82) and bought at the quoted price (80) only
// while the gold covers it, leaving the quote (a tab switch) tells the server (81), error 10
// while asking removes the row, and a request that could not be sent leaves the page idle.
#include "tests/UiSocial/ItemHarness.h"
#include "tests/UiVendor/VendorFeed.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Vendor/VnItem.h"
#include "Ui/Vendor/VnTradeBuy.h"

#include <gtest/gtest.h>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uivendor_vn_trade_buy_test {

namespace {

using itemtest::kInventory;
using itemtest::Words;

// Offer() gives the first item a price of 120 and the second a price of 0, which the page treats
// as unknown.
constexpr uint32_t kDye = 601, kHide = 602;

// The page moves from idle to asking, to quoted, to buying and back to idle. Click and Select play
// the player's part, Offer and Quote the server's, and Requests shows what the page sent: 82 asks,
// 80 buys and 81 ends a quote. Each helper steps the frame, so a test can check the state straight
// after it.
class VnTradeBuyTest : public itemtest::ItemHarness {
public:
    std::string StringSource() const override {
        return ItemHarness::StringSource() + "964 Buy\n967 Done\n1043 Your gold\n1050 Ask\n1051 Pick\n1052 Ask first\n"
                                             "1053 Price\n1054 Unknown\n1084 Failed\n";
    }
    void SetUp() override {
        ItemHarness::SetUp();
        if (HasFatalFailure()) return;
        // The second function checks a trader's record before the page is built from it; its rules
        // are tested on their own at the end.
        VnPageSetProc(kVnPageTradeBuy, &VnTradeBuyPageProc, &VnTraderAcceptRecord);
        vendorfeed::Item(kDye, 15, 0);
        vendorfeed::Item(kHide, 5, 0);
        vendorfeed::Controlled(true);
        m_vendor = CreateAt(&VnFrameProc, FrameRect{50, 50, 650, 650}, 0, 72, 0, L"Vendor");
    }
    void TearDown() override {
        VnPageSetProc(kVnPageTradeBuy, nullptr);
        vendorfeed::Controlled(false);
        if (m_vendor && FrameIsValid(m_vendor)) FrameDestroy(m_vendor);
        ItemHarness::TearDown();
    }
    // The defaults, trader 10 with 5 units, are a pair that VnTraderAcceptRecord accepts.
    FrameId Open(uint32_t trader = 10, uint32_t units = 5) {
        const VnTraderRecord record{{kVnPageTradeBuy, 5, 0, 1}, trader, units};
        m_page = VnFrameAddPage(m_vendor, &record.head);
        Step(0.016f);
        return m_page;
    }
    void Offer() {
        const uint32_t items[2] = {kDye, kHide}, prices[2] = {120, 0};
        // Stands in for the message's layout: page, count, then pointers to two parallel arrays.
        // The arrays are locals, so the Step is done here while they still exist.
        struct {
            uint32_t kind, count;
            const uint32_t* items;
            const uint32_t* prices;
        } note{kVnPageTradeBuy, 2, items, prices};
        Broadcast(0x100000B6, &note);
        Step(0.016f);
    }
    FrameId PageChild(uint32_t id) const { return FrameGetChild(m_page, id); }
    // The rows live in the view's content frame, not in the view itself. Each row's child id is
    // its item id, which is what lets Row() look it up directly.
    FrameId List() const { return CtlViewGetContent(PageChild(kVnTradeBuyChildList)); }
    FrameId Row(uint32_t item) const { return FrameGetChild(List(), item); }
    bool Enabled(uint32_t id) const { return FrameIsEnabled(PageChild(id)) != 0; }
    bool Shown(uint32_t id) const { return FrameIsShown(PageChild(id)) != 0; }
    void Select(uint32_t item) {
        FrameSend(List(), 88, intptr_t(item), 0);
        Step(0.016f);
    }
    void Click(uint32_t id) {
        FrameNotify(PageChild(id), 6, 0, 0);
        Step(0.016f);
    }
    void SetGold(uint32_t gold) {
        // Passes the current storage gold back in, so that only the carried gold changes.
        itemfeed::SetGold(kInventory, gold, ItemCliGetStorageGold());
        Step(0.016f);
    }
    void Quote(uint32_t item, uint32_t price) {
        const uint32_t words[2] = {item, price};
        Broadcast(0x100000BA, words);
        Step(0.016f);
    }
    // Counts add up over the whole test because nothing here clears the sent messages, so later
    // checks expect running totals.
    std::vector<Words> Requests(uint32_t code) const {
        std::vector<Words> out;
        for (const Words& w : Sent())
            if (!w.empty() && w[0] == code) out.push_back(w);
        return out;
    }

    FrameId m_vendor = 0, m_page = 0;
};

TEST_F(VnTradeBuyTest, AQuoteIsBoughtAtItsPriceOnlyWhenTheGoldCoversIt) {
    SetGold(400);
    ASSERT_NE(Open(), 0u);
    Offer();
    ASSERT_NE(Row(kDye), 0u);
    ASSERT_NE(Row(kHide), 0u);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Row(kHide), kVnTradeItemChildGoldUnknown))) << "price 0 is unknown";
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Row(kDye), kVnTradeItemChildGoldUnknown)));
    Select(kDye);
    ASSERT_TRUE(Enabled(kVnTradeBuyChildBtnQuote));
    Click(kVnTradeBuyChildBtnQuote);
    ASSERT_EQ(Requests(82).size(), 1u);
    // While an answer is awaited the button is off, so a second quote can't be asked for.
    EXPECT_FALSE(Enabled(kVnTradeBuyChildBtnQuote));
    Quote(kHide, 10); // not the quoted item: ignored
    EXPECT_FALSE(Shown(kVnTradeBuyChildDetail));
    // The offer listed this item at 120, but the quote says 500; from here on the quoted price is
    // the one that counts.
    Quote(kDye, 500);
    EXPECT_TRUE(Shown(kVnTradeBuyChildDetail));
    EXPECT_EQ(VnItemGetItem(PageChild(kVnTradeBuyChildDetail)), kDye);
    EXPECT_FALSE(Shown(kVnTradeBuyChildBtnQuote));
    EXPECT_FALSE(Enabled(kVnTradeBuyChildBtnBuy)) << "500 with 400 gold";
    // One gold short and then exactly enough: the price has to be covered, not exceeded. The page
    // follows the gold as it changes, without a new quote.
    SetGold(499);
    EXPECT_FALSE(Enabled(kVnTradeBuyChildBtnBuy));
    SetGold(500);
    ASSERT_TRUE(Enabled(kVnTradeBuyChildBtnBuy));
    Click(kVnTradeBuyChildBtnBuy);
    const std::vector<Words> buys = Requests(80);
    ASSERT_EQ(buys.size(), 1u);
    EXPECT_EQ(buys[0][1], kVnPageTradeBuy);
    EXPECT_EQ(buys[0][2], 500u) << "the gold given is the quoted price";
    EXPECT_FALSE(Enabled(kVnTradeBuyChildBtnBuy));
    // Completion names only the page. It takes the page back to idle, which hides the detail and
    // shows the ask button again.
    const uint32_t done[1] = {kVnPageTradeBuy};
    Broadcast(0x100000B8, done);
    Step(0.016f);
    EXPECT_FALSE(Shown(kVnTradeBuyChildDetail));
    EXPECT_TRUE(Shown(kVnTradeBuyChildBtnQuote));
    EXPECT_TRUE(Requests(81).empty()) << "a completed purchase ends no quote";
}

TEST_F(VnTradeBuyTest, SwitchingTabsEndsTheQuoteAndShowsTheIdleView) {
    SetGold(1000);
    Open();
    Offer();
    Select(kDye);
    Click(kVnTradeBuyChildBtnQuote);
    Quote(kDye, 120);
    ASSERT_TRUE(Enabled(kVnTradeBuyChildBtnBuy));
    // A quote is open at this point, so the page has to tell the server that it is giving it up.
    FrameSend(m_page, kVnPageMsgTabSwitch, 0, 0);
    Step(0.016f);
    ASSERT_EQ(Requests(81).size(), 1u);
    EXPECT_EQ(Requests(81)[0][1], kVnPageTradeBuy);
    EXPECT_FALSE(Enabled(kVnTradeBuyChildBtnBuy));
    EXPECT_TRUE(Shown(kVnTradeBuyChildBtnQuote));
    EXPECT_TRUE(Shown(kVnTradeBuyChildHelpQuote));
    EXPECT_FALSE(Shown(kVnTradeBuyChildDetail));
    Quote(kDye, 120); // a late quote is no longer awaited
    EXPECT_FALSE(Shown(kVnTradeBuyChildDetail));
    // The page is idle already, so the count of 81 messages stays at one.
    FrameSend(m_page, kVnPageMsgTabSwitch, 0, 0);
    EXPECT_EQ(Requests(81).size(), 1u) << "idle: nothing to end";
}

TEST_F(VnTradeBuyTest, AnItemNoLongerOfferedLosesItsRowAndUnsentRequestsLeaveThePageIdle) {
    Open();
    Offer();
    Select(kHide);
    Click(kVnTradeBuyChildBtnQuote);
    // The message holds the page and error 10 but no item, so the page must remember which item it
    // asked about to remove the right row.
    const uint32_t gone[2] = {kVnPageTradeBuy, 10};
    Broadcast(0x100000B3, gone);
    Step(0.016f);
    EXPECT_EQ(Row(kHide), 0u);
    EXPECT_NE(PageChild(kVnTradeBuyChildError), 0u) << "the failure is shown";
    EXPECT_EQ(Requests(81).size(), 1u) << "the reset from the asked quote ends it";

    // Without a controlled character the request can't be sent. The page must then stay idle, or
    // it would wait for an answer that never comes.
    vendorfeed::Controlled(false);
    Select(kDye);
    Click(kVnTradeBuyChildBtnQuote);
    // The one request counted here is the earlier one for the hide.
    EXPECT_EQ(Requests(82).size(), 1u) << "nothing sent without a character";
    EXPECT_TRUE(Enabled(kVnTradeBuyChildBtnQuote)) << "still idle";
    vendorfeed::Controlled(true);
    Click(kVnTradeBuyChildBtnQuote);
    EXPECT_EQ(Requests(82).size(), 2u);
}

// The offer's item ids come from the server: an item it never described, or sent again without its
// description, has no profession to read; the profession buttons filter it as an item for everyone
// instead of stopping the program.
TEST_F(VnTradeBuyTest, TheProfessionFilterPassesOverOfferedItemsWithoutADescription) {
    // Never fed to the client, unlike the hide, which is known but loses its description below.
    // Together they cover both ways an offered item can lack one.
    constexpr uint32_t kUnknown = 777;
    // This kind of trader has the profession buttons that the test clicks.
    ASSERT_NE(Open(kVnTraderKindProfessions, 1), 0u);
    vendorfeed::InfoAgain(kHide, 2, 0);
    ASSERT_EQ(ItemCliIsItemDescribed(kHide), 0u);
    vendorfeed::TraderOffer(kVnPageTradeBuy, {kDye, kHide, kUnknown}, {120, 0, 30});
    Step(0.016f);
    for (uint32_t item : {kDye, kHide, kUnknown}) ASSERT_NE(Row(item), 0u) << item;
    struct Case {
        uint32_t button; // kButtonProfession: 0 is profession 1, 10 is "for everyone"
        // All three items act alike: hidden when profession 1 is chosen and shown under "for
        // everyone". The dye is described normally and serves as the comparison for the other two.
        bool shown;
    } cases[] = {{0, false}, {10, true}};
    for (const Case& c : cases) {
        Click(kVnTradeBuyChildProfFirst + c.button);
        for (uint32_t item : {kDye, kHide, kUnknown})
            EXPECT_EQ(FrameIsShown(Row(item)) != 0, c.shown) << "button " << c.button << ", item " << item;
    }
    // With its description back, the hide is read in the normal way and is still filtered out, so
    // the result is the same with and without one.
    vendorfeed::Item(kHide, 5, 0); // described again
    Click(kVnTradeBuyChildProfFirst + 0);
    EXPECT_FALSE(FrameIsShown(Row(kHide)));
}

TEST(VnTraderRecordTest, OnlyKnownTradersWithUnitsAreAccepted) {
    // Trader 12 is refused although it has a unit to offer, so the kind matters by itself. Kinds
    // 257 and 258 show that accepted values go beyond one byte. The last case has no units at all
    // and is refused.
    struct Case {
        uint32_t trader, units;
        bool ok;
    } cases[] = {{10, 1, true}, {257, 10, true}, {258, 1, true}, {12, 1, false}, {14, 0, false}};
    for (const Case& c : cases) {
        const VnTraderRecord record{{kVnPageTradeBuy, 5, 0, 1}, c.trader, c.units};
        EXPECT_EQ(VnTraderAcceptRecord(&record.head), c.ok) << c.trader << "/" << c.units;
    }
}

} // namespace

} // namespace uivendor_vn_trade_buy_test
