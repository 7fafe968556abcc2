// The Buy page in the item windows' test world: prices and the purchase limits as plain rules,
// then the page in the vendor window with items the item service was told of: the button follows
// what the player can afford, a purchase sends one request until its answer comes, answers of
// other kinds or without a request are ignored, a request that cannot be sent shows the error at
// once, and records the page cannot show are refused.
#include "tests/UiSocial/ItemHarness.h"
#include "tests/UiVendor/VendorFeed.h"

#include "Engine/Controls/CtlView.h"
#include "Ui/Vendor/VnBuy.h"
#include "Ui/Vendor/VnQuantity.h"
#include "Ui/Vendor/VnTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uivendor_vn_buy_test {

namespace {

using itemtest::kInventory;
using itemtest::Words;

// With values 15 and 5 and a factor of 1, a sword costs 30 and an arrow 10; the gold amounts in
// the page tests rest on these prices.
constexpr uint32_t kSword = 501, kArrows = 502, kUnknown = 599;
constexpr uint32_t kStackable = 0x80000;

// The price is twice the value times the factor, rounded to a whole number with halves going to
// the even side: 5 at 1.5 gives 15, and 3 at 0.25 gives 1.5 and so 2. A doubled value of 4194304
// is already refused, while 4194302 still passes.
TEST(VnBuyRulesTest, UnitPrices) {
    struct Case {
        uint32_t value;
        float factor;
        bool ok;
        uint32_t price;
    } cases[] = {
        {15, 1.0f, true, 30},
        {5, 1.5f, true, 15},
        {3, 0.25f, true, 2}, // 1.5 rounds to the even 2
        {0, 1.0f, true, 0},
        {2097151, 1.0f, true, 4194302},
        {2097152, 1.0f, false, 0}, // beyond what the rounding holds
        {0xFFFFFFFFu, 1000.0f, false, 0},
        {10, -1.0f, false, 0},
        {10, std::numeric_limits<float>::quiet_NaN(), false, 0},
        {10, std::numeric_limits<float>::infinity(), false, 0},
    };
    for (const Case& c : cases) {
        // Starting from 77 shows that a refusal writes 0 to the output and does not leave the
        // caller's old value there.
        uint32_t price = 77;
        EXPECT_EQ(VnBuyUnitPrice(c.value, c.factor, &price), c.ok) << c.value << " x " << c.factor;
        EXPECT_EQ(price, c.price) << c.value << " x " << c.factor;
    }
    // Selling pays the plain value, half of what buying costs at a factor of 1.
    EXPECT_EQ(VnSellUnitPrice(15), 15u);
}

// The quantity is gold divided by unit price, held between 1 and a cap of 250 for stackable items
// or 10 for others. 100 gold at 30 gives 3, and 1000 at 3 gives 333, cut to 250 or 10. No gold
// still gives 1, so a maximum of 1 does not mean the item is affordable. A price of 0 gives the
// cap.
TEST(VnBuyRulesTest, MaximumQuantity) {
    struct Case {
        uint32_t gold, unit;
        bool stackable;
        uint32_t max;
    } cases[] = {
        {0, 30, false, 1}, {1000, 3, true, 250}, {1000, 3, false, 10}, {0, 0, false, 10},
        {0, 0, true, 250}, {100, 30, true, 3},   {100000, 1, true, 250}, {59, 30, true, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VnBuyMaxQuantity(c.gold, c.unit, c.stackable), c.max) << c.gold << "/" << c.unit << "/" << c.stackable;
}

// A null list is accepted with a count of 0 but not with a count of 2. The oversized count comes
// with a list of just two entries, so it has to be refused before the list is walked.
TEST(VnBuyRulesTest, RecordsThePageCannotShowAreRefused) {
    const uint32_t items[2] = {kSword, kArrows};
    struct Case {
        float factor;
        uint32_t count;
        const uint32_t* list;
        bool ok;
    } cases[] = {
        {1.0f, 2, items, true},
        {0.0f, 0, nullptr, true},
        {-0.5f, 2, items, false},
        {std::numeric_limits<float>::quiet_NaN(), 2, items, false},
        {std::numeric_limits<float>::infinity(), 2, items, false},
        {1.0f, kVnBuyMaxItems + 1, items, false},
        {1.0f, 2, nullptr, false},
    };
    for (const Case& c : cases) {
        const VnBuyRecord record{{kVnPageBuy, 5, 0, 1}, c.factor, c.count, c.list};
        EXPECT_EQ(VnBuyAcceptRecord(&record.head), c.ok) << c.factor << "/" << c.count;
    }
}

class VnBuyTest : public itemtest::ItemHarness {
public:
    std::string StringSource() const override {
        return ItemHarness::StringSource() + "964 Buy\n965 Pick an item\n967 Done\n1043 Your gold\n1044 Quantity\n"
                                             "1083 Not enough room\n1084 Failed\n";
    }
    void SetUp() override {
        ItemHarness::SetUp();
        if (HasFatalFailure()) return;
        // The accept function is registered along with the page's proc, which is how
        // VnFrameAddPage comes to refuse a bad record and return 0.
        VnPageSetProc(kVnPageBuy, &VnBuyProc, &VnBuyAcceptRecord);
        vendorfeed::Item(kSword, 15, 0);
        vendorfeed::Item(kArrows, 5, kStackable);
        vendorfeed::Controlled(true);
        m_vendor = CreateAt(&VnFrameProc, FrameRect{50, 50, 650, 650}, 0, 72, 0, L"Vendor");
    }
    void TearDown() override {
        VnPageSetProc(kVnPageBuy, nullptr);
        vendorfeed::Controlled(false);
        if (m_vendor && FrameIsValid(m_vendor)) FrameDestroy(m_vendor);
        ItemHarness::TearDown();
    }
    // The record points into the vector, which lives until this function returns and so covers
    // both adding the page and the step after it. A refused record sets m_page to 0, so the child
    // helpers no longer reach a page opened earlier.
    FrameId Open(std::vector<uint32_t> items, float factor = 1.0f) {
        const VnBuyRecord record{{kVnPageBuy, 5, 0, 1}, factor, uint32_t(items.size()), items.data()};
        m_page = VnFrameAddPage(m_vendor, &record.head);
        Step(0.016f);
        return m_page;
    }
    FrameId PageChild(uint32_t id) const { return FrameGetChild(m_page, id); }
    // Rows sit in the list view's content frame, with the item id as their child id.
    FrameId Row(uint32_t item) const { return FrameGetChild(CtlViewGetContent(PageChild(kVnBuyChildList)), item); }
    FrameId Detail() const { return PageChild(kVnBuyChildDetail); }
    FrameId Quantity() const { return FrameGetChild(Detail(), kVnBuyItemChildQuantity); }
    bool BuyEnabled() const { return FrameIsEnabled(PageChild(kVnBuyChildBtnBuy)) != 0; }
    // Storage gold is handed back unchanged, so a test moves just the carried amount.
    void SetGold(uint32_t gold) {
        itemfeed::SetGold(kInventory, gold, ItemCliGetStorageGold());
        Step(0.016f);
    }
    void DoubleClick(uint32_t item) {
        FrameNotify(Row(item), kVnItemNotifyDoubleClick, 0, 0);
        Step(0.016f);
    }
    std::vector<Words> Requests(uint32_t code) const {
        std::vector<Words> out;
        for (const Words& w : Sent())
            if (!w.empty() && w[0] == code) out.push_back(w);
        return out;
    }
    void Answer(uint32_t code, uint32_t kind, uint32_t error = 0) {
        const uint32_t words[2] = {kind, error};
        Broadcast(code, words);
        Step(0.016f);
    }

    FrameId m_vendor = 0, m_page = 0;
};

TEST_F(VnBuyTest, ButtonFollowsWhatThePlayerCanAfford) {
    SetGold(0);
    ASSERT_NE(Open({kSword, kArrows}), 0u);
    ASSERT_NE(Row(kSword), 0u);
    ASSERT_NE(Row(kArrows), 0u);
    EXPECT_EQ(VnItemGetItem(Detail()), kSword) << "the first row is selected";
    EXPECT_TRUE(FrameIsShown(Detail()));
    EXPECT_FALSE(BuyEnabled()) << "30 gold with none";
    // With no gold the maximum is still 1, so the quantity control cannot express that the sword
    // is out of reach; the button has to compare the price with the gold itself.
    EXPECT_EQ(VnQuantityGet(Quantity()), 1u);
    EXPECT_FALSE(FrameIsShown(Quantity())) << "a maximum of 1 hides the quantity";

    SetGold(100);
    EXPECT_TRUE(BuyEnabled()) << "a gold change enables the button again";
    EXPECT_TRUE(FrameIsShown(Quantity()));
    VnQuantitySet(Quantity(), 7);
    EXPECT_EQ(VnQuantityGet(Quantity()), 3u) << "100 gold buys at most 3 at 30";
    // The change is announced by hand, as the quantity control would do it, so that the page
    // recomputes the total: 3 times 30 is 90 of 100 gold.
    FrameNotify(Quantity(), kVnQuantityNotifyChanged, 3, 0);
    EXPECT_TRUE(BuyEnabled());
    // 50 divided by 30 leaves a maximum of 1, so the 3 chosen before must shrink; otherwise the
    // page would ask for 90 gold.
    SetGold(50);
    EXPECT_EQ(VnQuantityGet(Quantity()), 1u) << "the maximum follows the gold and keeps the quantity inside";
    EXPECT_TRUE(BuyEnabled());
    SetGold(29);
    EXPECT_FALSE(BuyEnabled()) << "the first unaffordable amount";
}

TEST_F(VnBuyTest, OnePurchaseAtATimeAndOnlyItsOwnAnswer) {
    SetGold(1000);
    ASSERT_NE(Open({kSword, kArrows}), 0u);
    DoubleClick(kSword);
    DoubleClick(kSword);
    std::vector<Words> buys = Requests(80);
    ASSERT_EQ(buys.size(), 1u) << "a second click while the first is pending sends nothing";
    EXPECT_EQ(buys[0][1], uint32_t(kVnPageBuy));
    EXPECT_EQ(buys[0][2], 30u) << "one sword at 30 gold";
    // The item is searched for in the whole message, so this check does not depend on where the
    // item list starts.
    EXPECT_NE(std::find(buys[0].begin(), buys[0].end(), kSword), buys[0].end());
    EXPECT_FALSE(BuyEnabled()) << "disabled while pending";

    // Code and error are the same as in the next answer and only the page kind differs, so a page
    // that ignored the kind would already show its error here.
    Answer(kUiCharDialogPair, kVnPageSell, 3);
    EXPECT_EQ(PageChild(kVnBuyChildError), 0u) << "another page's answer";
    EXPECT_FALSE(BuyEnabled());
    Answer(kUiCharDialogPair, kVnPageBuy, 3);
    ASSERT_NE(PageChild(kVnBuyChildError), 0u);
    EXPECT_TRUE(BuyEnabled());
    // The box is removed so that the next check can tell a newly shown error from the one already
    // seen.
    FrameDestroy(PageChild(kVnBuyChildError));
    Answer(kUiCharDialogPair, kVnPageBuy, 3);
    EXPECT_EQ(PageChild(kVnBuyChildError), 0u) << "a second answer for one request is not shown";

    // Several stackable pieces go with their quantity list.
    FrameNotify(Row(kArrows), kVnItemNotifyClick, 0, 0);
    Step(0.016f);
    EXPECT_EQ(VnItemGetItem(Detail()), kArrows);
    VnQuantitySet(Quantity(), 40);
    FrameNotify(Quantity(), kVnQuantityNotifyChanged, 40, 0);
    FrameNotify(PageChild(kVnBuyChildBtnBuy), 6, 0, 0);
    Step(0.016f);
    // A purchase of several pieces goes out as 83, which has room for quantities, where the single
    // sword went as 80. The 40 pieces lie well below the limit, since 1000 gold would pay for 100.
    buys = Requests(83);
    ASSERT_EQ(buys.size(), 1u);
    EXPECT_EQ(buys[0][2], 400u) << "40 arrows at 10";
    Answer(kUiCharVendorValue, kVnPageBuy);
    EXPECT_TRUE(BuyEnabled());
    EXPECT_EQ(PageChild(kVnBuyChildError), 0u);
}

TEST_F(VnBuyTest, RequestThatCannotBeSentShowsTheErrorAndStaysUsable) {
    SetGold(1000);
    ASSERT_NE(Open({kSword}), 0u);
    // Control is taken away after the page has opened, so the page itself is usable and the
    // failure comes from sending.
    vendorfeed::Controlled(false);
    DoubleClick(kSword);
    EXPECT_TRUE(Requests(80).empty());
    EXPECT_NE(PageChild(kVnBuyChildError), 0u);
    EXPECT_TRUE(BuyEnabled()) << "nothing is pending";
}

TEST_F(VnBuyTest, UnknownItemsAreLeftOutAndRefusedRecordsAddNoPage) {
    SetGold(1000);
    ASSERT_NE(Open({kUnknown, kArrows}), 0u);
    EXPECT_EQ(Row(kUnknown), 0u);
    EXPECT_NE(Row(kArrows), 0u);
    // The unknown item stands first in the record, so the selection has to fall on the first row
    // that was really made.
    EXPECT_EQ(VnItemGetItem(Detail()), kArrows);
    EXPECT_EQ(Open({kSword}, -2.0f), 0u);
    // The page opened before is still there and the refused one added nothing, hence a count of 1.
    EXPECT_EQ(VnFrameGetPageCount(m_vendor), 1u);
}

} // namespace

// Each offer row and the detail are laid out by their own forms ("VnBuy-Item", "VnBuy-Item-Detail"):
// the name stands where the form places it, and the rows stack one below the other. Without the
// forms a row measured nothing and no offer was drawn.
TEST_F(VnBuyTest, RowsAndTheDetailAreLaidOutByTheirForms) {
    const uint32_t anchors = kFormAnchorLeft | kFormAnchorTop;
    // The two name controls have different widths, 150 and 180, so the checks below can tell which
    // of the two forms was applied.
    const FrameFormControlDef rowName{kVnItemChildName, 40, 2, 150, 16, anchors, 0, 0};
    const FrameFormControlDef detailName{kVnItemChildName, 2, 2, 180, 20, anchors, 0, 0};
    const uint32_t rowSize[2] = {240, 37}, detailSize[2] = {220, 120};
    // Form data is stored under the form's name and not with the frame it was set through, so this
    // helper frame can be destroyed before the page opens.
    const FrameId scratch = CreateAt(&FrameDefaultProc, FrameRect{0, 0, 10, 10}, 0, 99, 0, L"BuyFormScratch");
    ASSERT_NE(scratch, 0u);
    FrameSetFormData(scratch, L"VnBuy-Item", rowSize, 1, &rowName);
    FrameSetFormData(scratch, L"VnBuy-Item-Detail", detailSize, 1, &detailName);
    FrameDestroy(scratch);
    SetGold(100);
    ASSERT_NE(Open({kSword, kArrows}), 0u);
    Step(0.016f);
    const struct {
        FrameId name;
        float width;
    } cases[] = {
        {FrameGetChild(Row(kSword), kVnItemChildName), 150.0f},
        {FrameGetChild(Row(kArrows), kVnItemChildName), 150.0f},
        {FrameGetChild(Detail(), kVnItemChildName), 180.0f},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.name, 0u);
        const struct FrameRect r = FrameGetFrameRect(c.name);
        EXPECT_FLOAT_EQ(r.x2 - r.x1, c.width);
    }
    const struct FrameRect sword = FrameGetFrameRect(Row(kSword)), arrows = FrameGetFrameRect(Row(kArrows));
    EXPECT_FLOAT_EQ(sword.y2 - sword.y1, 37.0f) << "a row is as tall as its form";
    // The y axis points up: y1 is the lower edge and y2 the upper. The first row's lower edge must
    // therefore not be below the second row's upper edge.
    EXPECT_GE(sword.y1, arrows.y2) << "the second offer stands below the first";
}
} // namespace uivendor_vn_buy_test
