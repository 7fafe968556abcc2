// The trader's selling page in the item windows' test world: what the trader takes is
// price-checked in batches of 16 from the end of the list, rows count whole trade units (red
// below one trade, whose quote stays unavailable), a quote is sold at its price (80), the item
// leaving its bag completes the sale, and a tab switch ends an outstanding quote (81).
#include "tests/UiSocial/ItemHarness.h"
#include "tests/UiVendor/VendorFeed.h"

#include "Core/PrApi.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Vendor/VnBagSelect.h"
#include "Ui/Vendor/VnItem.h"
#include "Ui/Vendor/VnPlayerInventory.h"
#include "Ui/Vendor/VnTradeSell.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uivendor_vn_trade_sell_test {

namespace {

using itemtest::kBag0;
using itemtest::kInventory;
using itemtest::Words;

constexpr uint32_t kFirst = 700, kBig = 800, kSmall = 801, kOther = 802;

class VnTradeSellTest : public itemtest::ItemHarness {
public:
    std::string StringSource() const override {
        return ItemHarness::StringSource() + "967 Done\n1044 %num1%\n1045 Sell\n1057 Ask\n1058 Pick\n1059 Ask first\n"
                                             "1062 Price\n1063 Unknown\n1084 Failed\n2357 %num1% shards\n";
    }
    void SetUp() override {
        ItemHarness::SetUp();
        if (HasFatalFailure()) return;
        PrLoad();
        PrSetFlag(VnBagPrefId(0), 1);
        itemfeed::Resize(kInventory, kBag0, 41);
        vendorfeed::Controlled(true);
        VnPageSetProc(kVnPageTradeSell, &VnTradeSellPageProc, &VnTraderAcceptRecord);
        m_vendor = CreateAt(&VnFrameProc, FrameRect{50, 50, 650, 650}, 0, 72, 0, L"Vendor");
    }
    void TearDown() override {
        VnPageSetProc(kVnPageTradeSell, nullptr);
        vendorfeed::Controlled(false);
        if (m_vendor && FrameIsValid(m_vendor)) FrameDestroy(m_vendor);
        PrUnload();
        ItemHarness::TearDown();
    }
    static void Stack(uint32_t id, uint32_t slot, uint32_t quantity, uint32_t type = 14) {
        itemfeed::Item(id, type, 0x80000, quantity);
        itemfeed::Place(kInventory, id, kBag0, slot);
    }
    FrameId Open(uint32_t units = 10, uint32_t trader = 14) {
        const VnTraderRecord record{{kVnPageTradeSell, 5, 0, 1}, trader, units};
        m_page = VnFrameAddPage(m_vendor, &record.head);
        Step(0.016f);
        PumpTexts();
        return m_page;
    }
    FrameId PageChild(uint32_t id) const { return FrameGetChild(m_page, id); }
    FrameId Row(uint32_t item) const {
        FrameId row = 0;
        FrameSend(PageChild(kVnTradeSellChildInventory), kVnInvMsgRowOf, intptr_t(item), reinterpret_cast<intptr_t>(&row));
        return row;
    }
    bool Enabled(uint32_t id) const { return FrameIsEnabled(PageChild(id)) != 0; }
    void Select(uint32_t item) {
        FrameNotify(Row(item), kVnItemNotifyClick, 0, 0);
        Step(0.016f);
    }
    void Click(uint32_t id) {
        FrameNotify(PageChild(id), 6, 0, 0);
        Step(0.016f);
    }
    std::vector<Words> Requests(uint32_t code) const {
        std::vector<Words> out;
        for (const Words& w : Sent())
            if (!w.empty() && w[0] == code) out.push_back(w);
        return out;
    }
    // The items of a price check: {82, kind, flag, gold, count, items...}.
    static std::vector<uint32_t> Checked(const Words& w) {
        if (w.size() < 5 || w.size() < 5 + size_t(w[4])) return {};
        return std::vector<uint32_t>(w.begin() + 5, w.begin() + 5 + w[4]);
    }

    FrameId m_vendor = 0, m_page = 0;
};

TEST_F(VnTradeSellTest, FortyTakenItemsArePriceCheckedInBatchesFromTheEnd) {
    for (uint32_t i = 0; i < 40; ++i) Stack(kFirst + i, i, 10);
    Stack(kOther, 40, 1, 11); // not taken by this trader
    ASSERT_NE(Open(), 0u);
    const std::vector<Words> checks = Requests(82);
    ASSERT_EQ(checks.size(), 3u);
    std::vector<size_t> sizes;
    std::vector<uint32_t> all;
    for (const Words& w : checks) {
        EXPECT_EQ(w[1], kVnPageTradeSell);
        EXPECT_EQ(w[2], 1u) << "a price check";
        const std::vector<uint32_t> items = Checked(w);
        sizes.push_back(items.size());
        all.insert(all.end(), items.begin(), items.end());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{16, 16, 8}));
    EXPECT_EQ(all.front(), kFirst + 24) << "the first batch is the last 16 rows";
    EXPECT_EQ(std::count(all.begin(), all.end(), kOther), 0);
    // The price list gives rows their prices; unknown ids are ignored.
    const uint32_t items[2] = {kFirst + 3, 99999}, prices[2] = {75, 10};
    struct {
        uint32_t kind, count;
        const uint32_t* items;
        const uint32_t* prices;
    } note{kVnPageTradeSell, 2, items, prices};
    Broadcast(0x100000B6, &note);
    Step(0.016f);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Row(kFirst + 3), kVnTradeItemChildGoldUnknown)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Row(kFirst + 4), kVnTradeItemChildGoldUnknown)));
}

TEST_F(VnTradeSellTest, RowsCountWholeTradesAndAShortStackCannotBeQuoted) {
    Stack(kBig, 0, 25);
    Stack(kSmall, 1, 7);
    Open(10);
    struct Case {
        uint32_t item;
        const wchar_t* shown;
        uint32_t colour;
    } cases[] = {{kBig, L"2", 0xFFFFEAB8u}, {kSmall, L"0", 0xFFFC423Bu}};
    for (const Case& c : cases) {
        const FrameId q = FrameGetChild(Row(c.item), kVnTradeItemChildQuantity);
        ASSERT_NE(q, 0u);
        EXPECT_TRUE(FrameIsShown(q));
        EXPECT_EQ(TextOf(q), c.shown) << c.item;
        uint32_t colour = 0;
        FrameSend(q, 71, 0, reinterpret_cast<intptr_t>(&colour));
        EXPECT_EQ(colour, c.colour) << c.item;
    }
    Select(kSmall);
    EXPECT_FALSE(Enabled(kVnTradeSellChildBtnQuote));
    Select(kBig);
    EXPECT_TRUE(Enabled(kVnTradeSellChildBtnQuote));
    // The rule itself: one unit per trade shows a single item's count only from two up.
    EXPECT_FALSE(VnTradeSellUnits(1, 1).shown);
    EXPECT_TRUE(VnTradeSellUnits(2, 1).shown);
}

TEST_F(VnTradeSellTest, AQuoteIsSoldAndTheItemLeavingItsBagCompletesTheSale) {
    Stack(kBig, 0, 25);
    Open(10);
    Select(kBig);
    Click(kVnTradeSellChildBtnQuote);
    ASSERT_EQ(Requests(82).size(), 2u) << "the price check and the quote";
    EXPECT_EQ(Checked(Requests(82)[1]), std::vector<uint32_t>{kBig});
    EXPECT_EQ(Requests(82)[1][2], 0u);
    const uint32_t quote[2] = {kBig, 340};
    Broadcast(0x100000BA, quote);
    Step(0.016f);
    ASSERT_TRUE(Enabled(kVnTradeSellChildBtnSell));
    EXPECT_TRUE(FrameIsShown(PageChild(kVnTradeSellChildDetail)));
    Click(kVnTradeSellChildBtnSell);
    ASSERT_EQ(Requests(80).size(), 1u);
    EXPECT_FALSE(Enabled(kVnTradeSellChildBtnSell));
    const uint32_t removed[4] = {kInventory, kBig, 0, 0};
    Broadcast(kUiItemRemoved, removed);
    Step(0.016f);
    EXPECT_FALSE(FrameIsShown(PageChild(kVnTradeSellChildDetail))) << "idle again";
    EXPECT_TRUE(Requests(81).empty()) << "a sale ends no quote";
    const uint32_t done[1] = {kVnPageTradeSell};
    Broadcast(0x100000B8, done); // the late answer finds nothing pending
    Step(0.016f);
    EXPECT_TRUE(Requests(81).empty());
}

TEST_F(VnTradeSellTest, SwitchingTabsEndsAnOutstandingQuote) {
    Stack(kBig, 0, 25);
    Open(10);
    Select(kBig);
    Click(kVnTradeSellChildBtnQuote);
    FrameSend(m_page, kVnPageMsgTabSwitch, 0, 0);
    Step(0.016f);
    ASSERT_EQ(Requests(81).size(), 1u);
    EXPECT_EQ(Requests(81)[0][1], kVnPageTradeSell);
    EXPECT_TRUE(Enabled(kVnTradeSellChildBtnQuote));
    const uint32_t quote[2] = {kBig, 340};
    Broadcast(0x100000BA, quote); // no longer awaited
    Step(0.016f);
    EXPECT_FALSE(Enabled(kVnTradeSellChildBtnSell));
}

TEST_F(VnTradeSellTest, TheFilterTakesByTraderKindAndType) {
    struct Case {
        uint32_t item, type, flags;
        intptr_t trader;
        bool taken;
    } cases[] = {
        {900, 14, 0, 14, true},         {901, 31, 0, 31, true},        {902, 14, 0, 31, false},
        {903, 11, 0x20, 11, true},      {904, 11, 0x120, 11, false},   {905, 11, 0, 258, true},
        {906, 11, 0x20, 258, false},    {907, 8, 0, 257, false /* no fitting kind */},        {908, 8, 0x800000, 257, false},
        {909, 14, 0, 99, false},
    };
    for (const Case& c : cases) {
        itemfeed::Item(c.item, c.type, c.flags);
        EXPECT_EQ(VnTradeSellItemFilter(c.item, c.trader) == 0, c.taken) << c.item;
    }
    EXPECT_NE(VnTradeSellItemFilter(123456, 14), 0u) << "an unknown item";
}

// The upgrade trader (kind 257) takes upgrades of fitting kind 0 (modifier 603) only: other kinds,
// an upgrade without the modifier and one sent again without its description are kept back.
TEST_F(VnTradeSellTest, TheUpgradeTraderTakesOnlyFittingKindZero) {
    const struct {
        uint32_t item, type, kind;
        bool taken;
    } cases[] = {
        {920, 8, 0, true}, {921, 8, 24, false}, {922, 8, 2, false}, {923, 8, 46, false}, {924, 2, 0, false},
    };
    for (const auto& c : cases) {
        vendorfeed::Unlockable(c.item, c.type, c.kind, 0);
        EXPECT_EQ(VnTradeSellItemFilter(c.item, 257) == 0, c.taken) << c.item;
    }
    itemfeed::Info(920, 8); // sent again, its description to follow
    EXPECT_NE(VnTradeSellItemFilter(920, 257), 0u);
    vendorfeed::Unlockable(920, 8, 0, 0);
    EXPECT_EQ(VnTradeSellItemFilter(920, 257), 0u);
}

// A rune trader (kind 10) reads the kind of each rune in the bags from its description: a rune the
// server sent again without it is not taken until the description follows, and opening the page
// does not stop the program.
TEST_F(VnTradeSellTest, ARuneSentAgainWithoutItsDescriptionIsNotTakenUntilDescribed) {
    constexpr uint32_t kRune = 910;
    vendorfeed::Rune(kRune, 5);
    itemfeed::Place(kInventory, kRune, kBag0, 0);
    ASSERT_EQ(VnTradeSellItemFilter(kRune, 10), 0u);
    vendorfeed::InfoAgain(kRune, 10, 0x80000);
    ASSERT_EQ(ItemCliIsItemDescribed(kRune), 0u);
    EXPECT_NE(VnTradeSellItemFilter(kRune, 10), 0u);
    ASSERT_NE(Open(1, 10), 0u);
    EXPECT_EQ(FrameSend(PageChild(kVnTradeSellChildInventory), kVnInvMsgIsShown, intptr_t(kRune), 0), 0);
    vendorfeed::Rune(kRune, 5);
    EXPECT_EQ(VnTradeSellItemFilter(kRune, 10), 0u);
}

} // namespace

} // namespace uivendor_vn_trade_sell_test
