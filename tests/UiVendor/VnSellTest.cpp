// The Sell page and its player-inventory list: where the selection moves when the selected row
// goes (as a rule over a table of bags, and in the list when items leave the bags), and the page
// in the item windows' test world: the whole stack by default, items that ask first, one sale at
// a time.
#include "tests/UiSocial/ItemHarness.h"
#include "tests/UiVendor/VendorFeed.h"

#include "Core/PrApi.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Vendor/VnBagSelect.h"
#include "Ui/Vendor/VnPlayerInventory.h"
#include "Ui/Vendor/VnQuantity.h"
#include "Ui/Vendor/VnSell.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uivendor_vn_sell_test {

namespace {

using itemtest::kAgent;
using itemtest::kBag0;
using itemtest::kEquipmentBag;
using itemtest::kInventory;
using itemtest::Words;

// Bags as lists of shown item ids, and which bags are toggled on.
struct Table {
    // Keyed by bag number, with the items in the order they are shown. A bag missing here counts
    // as empty, and every bag counts as toggled on unless it is in the hidden set.
    std::map<uint32_t, std::vector<uint32_t>> rows;
    std::set<uint32_t> hidden;

    // The search takes plain function pointers and an untyped context, so both callbacks are
    // static and cast the context back to the table.
    static bool Shown(const void* c, uint32_t bag) { return !static_cast<const Table*>(c)->hidden.count(bag); }
    // Item 0 asks for the first row, or for the last when going backward; a result of 0 means
    // there is no further row. In {11, 12, 13}, 12 leads to 13 forward and to 11 backward, while
    // 13 forward gives 0.
    static uint32_t Next(const void* c, uint32_t bag, uint32_t item, bool backward) {
        const auto it = static_cast<const Table*>(c)->rows.find(bag);
        // Missing and empty bags leave here, because front() and back() below are undefined on an
        // empty vector.
        if (it == static_cast<const Table*>(c)->rows.end() || it->second.empty()) return 0;
        const std::vector<uint32_t>& r = it->second;
        if (!item) return backward ? r.back() : r.front();
        const auto at = std::find(r.begin(), r.end(), item);
        if (at == r.end()) return 0;
        if (backward) return at == r.begin() ? 0 : *(at - 1);
        return at + 1 == r.end() ? 0 : *(at + 1);
    }
};

// The search first goes forward from the selected row through the later bags up to 4. Only when
// that finds nothing does it go backward, entering each bag at its last row. The equipped items
// (bag 21) stand before bag 0, so from item 1 in bag 0 with nothing ahead, the result is item 8 of
// {7, 8}.
TEST(VnPlayerInventoryRulesTest, SelectionMovesToANeighbour) {
    struct Case {
        const char* what;
        Table table;
        uint32_t bag, item;
        uint32_t wantBag, wantItem;
    } cases[] = {
        {"next in the same bag", {{{1, {11, 12, 13}}, {2, {21}}}, {}}, 1, 12, 1, 13},
        {"last of bag 1: the first of bag 2", {{{1, {11, 12}}, {2, {21, 22}}}, {}}, 1, 12, 2, 21},
        {"empty bags are skipped", {{{1, {11}}, {2, {}}, {4, {41}}}, {}}, 1, 11, 4, 41},
        {"hidden bags are skipped", {{{1, {11}}, {2, {21}}, {3, {31}}}, {2}}, 1, 11, 3, 31},
        {"forward stops at bag 4, then back", {{{21, {7}}, {4, {41, 42}}, {3, {31}}}, {}}, 4, 42, 4, 41},
        {"back from bag 0 goes to the equipped items", {{{21, {7, 8}}, {0, {1}}}, {}}, 0, 1, 21, 8},
        {"back past the equipped items to bag 4", {{{4, {41}}, {0, {1}}}, {}}, 0, 1, 4, 41},
        {"the equipped items go on to bag 0", {{{21, {7}}, {0, {1}}}, {}}, 21, 7, 0, 1},
        {"the bag just hidden is not searched", {{{1, {11, 12}}, {3, {31}}}, {1}}, 1, 11, 3, 31},
        {"nothing else: no selection", {{{1, {11}}}, {}}, 1, 11, kVnInvNoBag, 0},
        {"no selection: the first shown row", {{{2, {21}}, {0, {1}}}, {0}}, kVnInvNoBag, 0, 2, 21},
    };
    for (const Case& c : cases) {
        const VnInvSearch search{&Table::Shown, &Table::Next, &c.table};
        // The results start at 99, which no case expects, so an output the function fails to write
        // is noticed even where 0 is wanted.
        uint32_t bag = 99, item = 99;
        VnPlayerInventoryMoveSelection(search, c.bag, c.item, &bag, &item);
        EXPECT_EQ(bag, c.wantBag) << c.what;
        EXPECT_EQ(item, c.wantItem) << c.what;
    }
}

TEST(VnBagPrefIdTest, SlotsHaveTheirFlags) {
    // The first four slots have consecutive flags but the last two do not, so the mapping can't be
    // computed by adding to 61. Bag number 21, the equipped items, shares the flag of slot 5.
    const uint32_t want[] = {61, 62, 63, 64, 79, 93};
    for (uint32_t n = 0; n < 6; ++n) EXPECT_EQ(VnBagPrefId(n), want[n]) << n;
    EXPECT_EQ(VnBagPrefId(21), 93u);
}

TEST(VnBagButtonCellTest, RowByBagColumnByState) {
    // Cells run four to a row: row 2, on and pressed is 2 * 4 + 3 = 11, and the equipped row, on,
    // is 4 * 4 + 2 = 18. Bag 4 shares row 0 with bag 0. A disabled button takes column 1 even when
    // it is on, giving 1 * 4 + 1 = 5, and an unknown kind has no cell.
    struct Case {
        uint32_t kind;
        bool enabled, on, pressed;
        uint32_t cell;
    } cases[] = {
        {0, true, false, false, 0},  {4, true, true, false, 2},    {1, false, true, false, 5},
        {2, true, true, true, 11},   {3, true, false, true, 13},  {kVnBagEquipped, true, true, false, 18},
        {5, true, true, false, kVnBagNoCell},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VnBagButtonCell(c.kind, c.enabled, c.on, c.pressed), c.cell) << c.kind << c.enabled << c.on << c.pressed;
}

// Each bag has its own id for placing items in it, and is also an item itself, with a separate
// item id.
constexpr uint32_t kBag1 = 110, kBag2 = 120, kBagItem1 = 801, kBagItem2 = 802;
constexpr uint32_t kStack = 901, kLantern = 902, kRope = 903, kSash = 904, kWorn = 905;

// SetUp fills the bags and creates the vendor frame, and Open adds the Sell page. Tests then drive
// the inventory list inside the page and look at the effect on the detail view, the sell button
// and the messages sent.
class VnSellTest : public itemtest::ItemHarness {
public:
    std::string StringSource() const override {
        return ItemHarness::StringSource() + "25 Sell it\n26 Keep it\n967 Done\n1041 %str1% (empty)\n1042 Equipped\n"
                                             "1043 Your gold\n1044 Quantity %num1%\n1045 Sell\n1046 Pick\n1084 Failed\n"
                                             "36303 Sell %str1%?\n";
    }
    void SetUp() override {
        ItemHarness::SetUp();
        if (HasFatalFailure()) return;
        PrLoad();
        // With bags 1 and 2 on and bag 0 off, the first shown row is the stack in bag 1, not the
        // sash in bag 0. The selection tests depend on that starting point.
        PrSetFlag(VnBagPrefId(1), 1);
        PrSetFlag(VnBagPrefId(2), 1);
        PrSetFlag(VnBagPrefId(0), 0);
        // The bags' own items are fed before the bags that refer to them.
        vendorfeed::Item(kBagItem1, 1, 0);
        vendorfeed::Item(kBagItem2, 1, 0);
        itemfeed::Bag(kInventory, itemfeed::kCarried, 1, kBag1, 10, kBagItem1);
        itemfeed::Bag(kInventory, itemfeed::kCarried, 2, kBag2, 10, kBagItem2);
        vendorfeed::Item(kStack, 4, 0);
        // Twenty pieces worth 4 each, so selling the whole stack brings 80 gold.
        itemfeed::Quantity(kStack, 20);
        vendorfeed::Item(kLantern, 6, 0);
        vendorfeed::Item(kRope, 2, 0);
        vendorfeed::Item(kSash, 9, 0);
        vendorfeed::Item(kWorn, 3, 0);
        itemfeed::Place(kInventory, kStack, kBag1, 0);
        // The lantern goes in the slot after the stack, which makes it the last row of bag 1; the
        // removal test needs that to reach the end of the bag.
        itemfeed::Place(kInventory, kLantern, kBag1, 1);
        itemfeed::Place(kInventory, kRope, kBag2, 0);
        itemfeed::Place(kInventory, kSash, kBag0, 0); // bag 0 is toggled off
        itemfeed::Place(kInventory, kWorn, kEquipmentBag, 0);
        vendorfeed::Controlled(true);
        VnPageSetProc(kVnPageSell, &VnSellProc);
        m_vendor = CreateAt(&VnFrameProc, FrameRect{50, 50, 650, 650}, 0, 72, 0, L"Vendor");
    }
    void TearDown() override {
        VnPageSetProc(kVnPageSell, nullptr);
        vendorfeed::Controlled(false);
        // A test may end with the vendor already gone, and m_vendor is still 0 if SetUp stopped
        // early, so both are checked before destroying it.
        if (m_vendor && FrameIsValid(m_vendor)) FrameDestroy(m_vendor);
        PrUnload();
        ItemHarness::TearDown();
    }
    FrameId Open(uint32_t equippedStyle = 0) {
        (void)equippedStyle;
        const VnPageRecord record{kVnPageSell, 5, 0, 1};
        m_page = VnFrameAddPage(m_vendor, &record);
        Step(0.016f);
        return m_page;
    }
    FrameId PageChild(uint32_t id) const { return FrameGetChild(m_page, id); }
    FrameId Inventory() const { return PageChild(kVnSellChildInventory); }
    FrameId Detail() const { return PageChild(kVnSellChildDetail); }
    // Gives 0 when the item has no row. An item in a hidden bag still has one, so whether it is
    // visible must be asked with kVnInvMsgIsShown.
    FrameId Row(uint32_t item) const {
        FrameId row = 0;
        FrameSend(Inventory(), kVnInvMsgRowOf, intptr_t(item), reinterpret_cast<intptr_t>(&row));
        return row;
    }
    bool SellEnabled() const { return FrameIsEnabled(PageChild(kVnSellChildBtnSell)) != 0; }
    // The notification is raised from the row's own frame, so the item needs a row before this is
    // called.
    void ClickRow(uint32_t item, uint32_t code = kVnItemNotifyClick) {
        FrameNotify(Row(item), code, 0, 0);
        Step(0.016f);
    }
    // Announces the removal by broadcast only; the item feed itself is not changed. The bag number
    // passed must be the one the item was placed in.
    void Take(uint32_t item, uint32_t bagKind) {
        const uint32_t words[4] = {kInventory, item, bagKind, 0};
        Broadcast(kUiItemRemoved, words);
        Step(0.016f);
    }
    // The player clicks a bag's toggle.
    void Toggle(uint32_t bag) {
        // The toggle sits two levels down: the bag selector is a child of the inventory list, and
        // each button's child id is its bag number.
        FrameSend(FrameGetChild(FrameGetChild(Inventory(), kVnInvChildBagSelect), bag), 70, 0, 0);
        Step(0.016f);
    }
    // Returns copies, so a result stays usable after Sent() is cleared.
    std::vector<Words> Requests(uint32_t code) const {
        std::vector<Words> out;
        for (const Words& w : Sent())
            if (!w.empty() && w[0] == code) out.push_back(w);
        return out;
    }

    FrameId m_vendor = 0, m_page = 0;
};

TEST_F(VnSellTest, SelectionFollowsRemovalsAndHiddenBags) {
    ASSERT_NE(Open(), 0u);
    ASSERT_NE(Row(kStack), 0u);
    ASSERT_NE(Row(kWorn), 0u);
    EXPECT_EQ(FrameSend(Inventory(), kVnInvMsgIsShown, intptr_t(kSash), 0), 0) << "bag 0 is toggled off";
    EXPECT_EQ(FrameSend(Inventory(), kVnInvMsgIsShown, intptr_t(kWorn), 0), 0) << "the equipped items start off";
    EXPECT_EQ(VnItemGetItem(Detail()), kStack) << "the first shown row is selected";
    EXPECT_EQ(VnQuantityGet(FrameGetChild(Detail(), kVnSellItemChildQuantity)), 20u) << "the whole stack";
    EXPECT_TRUE(SellEnabled());

    ClickRow(kLantern);
    EXPECT_EQ(VnItemGetItem(Detail()), kLantern);
    // The stack is still there before the lantern, yet the selection goes on to bag 2, because
    // going forward is preferred to going back.
    Take(kLantern, 1); // the selected, last item of bag 1
    EXPECT_EQ(VnItemGetItem(Detail()), kRope) << "the first item of bag 2";
    EXPECT_EQ(Row(kLantern), 0u);

    // Hiding the bag that holds the selection moves it back to bag 1.
    Toggle(2);
    EXPECT_EQ(VnBagSelectIsShown(FrameGetChild(Inventory(), kVnInvChildBagSelect), 2), 0u);
    EXPECT_EQ(PrGetFlag(VnBagPrefId(2)), 0u) << "the toggle is remembered";
    // Nothing is shown after bag 2, so the search turns back; with the lantern gone, the stack is
    // the only row left in bag 1.
    EXPECT_EQ(VnItemGetItem(Detail()), kStack);

    // The rope, the sash and the worn item still exist, but their bags are all toggled off, so
    // none of them can take the selection.
    Take(kStack, 1);
    EXPECT_FALSE(FrameIsShown(Detail())) << "nothing else is shown: no selection";
    EXPECT_FALSE(SellEnabled());
}

TEST_F(VnSellTest, WholeStackSellsAtOnceEquippedItemsAskFirst) {
    ASSERT_NE(Open(), 0u);
    EXPECT_EQ(VnItemGetItem(Detail()), kStack);
    FrameNotify(PageChild(kVnSellChildBtnSell), 6, 0, 0);
    // There is no Step between the two clicks, so the page must mark the sale as pending during
    // the first one, not at the next update.
    FrameNotify(PageChild(kVnSellChildBtnSell), 6, 0, 0);
    Step(0.016f);
    std::vector<Words> sales = Requests(80);
    ASSERT_EQ(sales.size(), 1u) << "the whole stack goes without a quantity list, once";
    EXPECT_EQ(sales[0][1], uint32_t(kVnPageSell));
    EXPECT_EQ(sales[0][2], 0u) << "no gold given";
    EXPECT_EQ(sales[0][4], kStack);
    EXPECT_NE(std::find(sales[0].begin(), sales[0].end(), 80u), sales[0].end()) << "20 x 4 gold received";
    EXPECT_FALSE(SellEnabled());
    // The server's answer names the page it is for, and it is what ends the pending sale and
    // enables the button again.
    const uint32_t done[1] = {kVnPageSell};
    Broadcast(kUiCharVendorValue, done);
    Step(0.016f);
    EXPECT_TRUE(SellEnabled());

    // The equipped item asks first; refusing changes nothing, confirming sells.
    Toggle(kVnBagEquipped);
    ClickRow(kWorn);
    ASSERT_EQ(VnItemGetItem(Detail()), kWorn);
    // Drops the earlier sale, so the checks below see only what the equipped item causes.
    Sent().clear();
    FrameNotify(PageChild(kVnSellChildBtnSell), 6, 0, 0);
    Step(0.016f);
    ASSERT_NE(PageChild(kVnSellChildConfirm), 0u);
    EXPECT_TRUE(Sent().empty());
    // Closing the question without an answer counts as refusing: nothing is sent and the selection
    // stays.
    FrameDestroy(PageChild(kVnSellChildConfirm));
    Step(0.016f);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(VnItemGetItem(Detail()), kWorn);
    FrameNotify(PageChild(kVnSellChildBtnSell), 6, 0, 0);
    Step(0.016f);
    ASSERT_NE(PageChild(kVnSellChildConfirm), 0u);
    // Notification 11 from the question is the player's yes, and only now does the sale go out.
    FrameNotify(PageChild(kVnSellChildConfirm), 11, 0, 0);
    Step(0.016f);
    sales = Requests(80);
    ASSERT_EQ(sales.size(), 1u);
    EXPECT_EQ(sales[0][4], kWorn);
}

// The selected item's information sent again by the server leaves it undescribed until its
// description follows: its name and custom text cannot be read, so the sale waits for the
// description instead of stopping the program, and then asks first as before.
TEST_F(VnSellTest, AnItemSentAgainWithoutItsDescriptionIsNotSoldUntilDescribed) {
    ASSERT_NE(Open(), 0u);
    Toggle(kVnBagEquipped);
    ClickRow(kWorn);
    ASSERT_EQ(VnItemGetItem(Detail()), kWorn);
    vendorfeed::InfoAgain(kWorn, 2, 0);
    // Makes sure the item really has lost its description; otherwise the checks below would pass
    // through the ordinary path for equipped items.
    ASSERT_EQ(ItemCliIsItemDescribed(kWorn), 0u);
    EXPECT_TRUE(VnSellNeedsConfirmation(kWorn)) << "unknown custom text: ask";
    Sent().clear();
    FrameNotify(PageChild(kVnSellChildBtnSell), 6, 0, 0);
    Step(0.016f);
    // Neither a question nor a sale may follow: the question would need the item's name, which
    // can't be read yet.
    EXPECT_EQ(PageChild(kVnSellChildConfirm), 0u);
    EXPECT_TRUE(Requests(80).empty());

    vendorfeed::Item(kWorn, 3, 0);
    // The same button works without selecting the item again, so the refused click must not have
    // left a sale pending.
    FrameNotify(PageChild(kVnSellChildBtnSell), 6, 0, 0);
    Step(0.016f);
    EXPECT_NE(PageChild(kVnSellChildConfirm), 0u) << "described again: the equipped item asks first";
}

} // namespace

// Each row of the player's things and the detail are laid out by their own forms ("VnSell-Item",
// "VnSell-Item-Detail"), as the Buy page's are.
TEST_F(VnSellTest, RowsAndTheDetailAreLaidOutByTheirForms) {
    const uint32_t anchors = kFormAnchorLeft | kFormAnchorTop;
    // The two forms give the name different widths, 140 and 170, so a row laid out by the detail's
    // form, or the reverse, would be noticed.
    const FrameFormControlDef rowName{kVnItemChildName, 40, 2, 140, 16, anchors, 0, 0};
    const FrameFormControlDef detailName{kVnItemChildName, 2, 2, 170, 20, anchors, 0, 0};
    const uint32_t rowSize[2] = {240, 33}, detailSize[2] = {220, 120};
    // A throwaway frame is used only to register the forms under their names. They must remain
    // after it is destroyed and be in place before Open, since the rows and the detail are laid
    // out from them.
    const FrameId scratch = CreateAt(&FrameDefaultProc, FrameRect{0, 0, 10, 10}, 0, 99, 0, L"SellFormScratch");
    ASSERT_NE(scratch, 0u);
    FrameSetFormData(scratch, L"VnSell-Item", rowSize, 1, &rowName);
    FrameSetFormData(scratch, L"VnSell-Item-Detail", detailSize, 1, &detailName);
    FrameDestroy(scratch);
    ASSERT_NE(Open(), 0u);
    Step(0.016f);
    ASSERT_NE(Row(kStack), 0u);
    const struct FrameRect row = FrameGetFrameRect(FrameGetChild(Row(kStack), kVnItemChildName));
    EXPECT_FLOAT_EQ(row.x2 - row.x1, 140.0f);
    const struct FrameRect detail = FrameGetFrameRect(FrameGetChild(Detail(), kVnItemChildName));
    EXPECT_FLOAT_EQ(detail.x2 - detail.x1, 170.0f);
    // The height comes from rowSize, {240, 33}, so this checks the row itself and not just a
    // control inside it.
    const struct FrameRect whole = FrameGetFrameRect(Row(kStack));
    EXPECT_FLOAT_EQ(whole.y2 - whole.y1, 33.0f) << "a row is as tall as its form";
}
} // namespace uivendor_vn_sell_test
