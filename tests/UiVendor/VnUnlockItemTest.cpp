// The item unlock page: a kind choice asks for its items (request 65), the answer fills the
// category rows (items that are no upgrades are left out), an item without an unlock price
// shows the unlocked tag and cannot be unlocked, a priced one shows its cost mode and is
// unlocked as a vendor transaction receiving it (request 80) once the points cover the price.
#include "tests/UiSocial/ItemHarness.h"
#include "tests/UiVendor/VendorFeed.h"

#include "Client/Svc/Item/ItCliApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Vendor/VnAccountUnlock.h"
#include "Ui/Vendor/VnTest.h"
#include "Ui/Vendor/VnUnlockItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uivendor_vn_unlock_item_test {

namespace {

using itemtest::Words;

// Runs the item unlock page in a vendor window against five items registered beforehand, since a
// list notice carries only item ids and the page has to look up type, kind and price itself. A
// kind button sends a request, List broadcasts the answer that fills the category rows, Select
// picks an item inside its category's own list, and the unlock button sends the purchase. Points
// and item descriptions live in feeds outside the page, so the tests change them there and then
// check how the page follows.
constexpr uint32_t kRune = 701, kFreeRune = 702, kSword = 703, kOddRune = 704, kPlainRune = 705;

class VnUnlockItemTest : public itemtest::ItemHarness {
public:
    std::string StringSource() const override {
        return ItemHarness::StringSource() + "3 -\n967 Done\n1070 Points %num1%\n1072 Unlock\n1073 Pick a kind\n"
                                             "1076 Unlocked\n1081 Costs %num1%\n61766 Any\n1066 %str1%\n";
    }
    void SetUp() override {
        ItemHarness::SetUp();
        if (HasFatalFailure()) return;
        VnPageSetProc(kVnPageUnlockItem, &VnUnlockItemPageProc);
        vendorfeed::Controlled(true);
        // The arguments are id, item type, fitting kind and unlock price. Together the five cover
        // a priced upgrade, one with price 0, an item of type 2 that is no upgrade, an upgrade
        // whose kind 7 has no cost mode of its own, and a priced one of kind 0.
        vendorfeed::Unlockable(kRune, 8, 24, 3000);
        vendorfeed::Unlockable(kFreeRune, 8, 0, 0);
        vendorfeed::Unlockable(kSword, 2, 46, 500);
        vendorfeed::Unlockable(kOddRune, 8, 7, 900);
        vendorfeed::Unlockable(kPlainRune, 8, 0, 800);
        m_vendor = CreateAt(&VnFrameProc, FrameRect{50, 50, 750, 750}, 0, 72, 0, L"Vendor");
        const VnPageRecord record{kVnPageUnlockItem, 5, 0, 1};
        m_page = VnFrameAddPage(m_vendor, &record);
        Step(0.016f);
    }
    void TearDown() override {
        VnPageSetProc(kVnPageUnlockItem, nullptr);
        vendorfeed::Controlled(false);
        // Clears the balance, which would otherwise still be set when the next test starts.
        vendorfeed::Points(kVnRewardCounter, 0);
        if (m_vendor && FrameIsValid(m_vendor)) FrameDestroy(m_vendor);
        ItemHarness::TearDown();
    }
    FrameId PageChild(uint32_t id) const { return FrameGetChild(m_page, id); }
    FrameId Categories() const { return CtlViewGetContent(PageChild(kVnUnlockItemChildList)); }
    // Two levels down: the category's row in the view's content, then the item list inside that
    // row, whose children have the item ids.
    FrameId ItemList(uint32_t category) const {
        return FrameGetChild(FrameGetChild(Categories(), category), kVnUnlockCategoryChildList);
    }
    void SetPoints(uint32_t points) {
        vendorfeed::Points(kVnRewardCounter, int32_t(points));
        Broadcast(0x10000066, reinterpret_cast<const void*>(intptr_t(kVnRewardCounter)));
        Step(0.016f);
    }
    void List(const std::vector<uint32_t>& items, uint32_t kind = kVnPageUnlockItem) {
        struct {
            uint32_t kind, count;
            const uint32_t* items;
        } note{kind, uint32_t(items.size()), items.data()};
        // The note points at the caller's ids instead of holding them; they stay alive through
        // both the broadcast and the Step.
        Broadcast(0x100000B5, &note);
        Step(0.016f);
    }
    // Works only for an item that has been listed, because the message goes to the list of the
    // category its description gives.
    void Select(uint32_t item) {
        FrameSend(ItemList(VnUnlockItemCategory(item)), 88, intptr_t(item), 0);
        Step(0.016f);
    }
    bool UnlockOn() const { return FrameIsEnabled(PageChild(kVnUnlockItemChildUnlock)) != 0; }
    std::vector<Words> Requests(uint32_t code) const {
        std::vector<Words> out;
        for (const Words& w : Sent())
            if (!w.empty() && w[0] == code) out.push_back(w);
        return out;
    }

    FrameId m_vendor = 0, m_page = 0;
};

// A plain TEST, since these lookups take just a number and need no window. The button 11 places
// after the first stands for kind 40, whose icon is 22.
TEST(VnUnlockItemRules, EachKindButtonHasItsIconCells) {
    EXPECT_EQ(VnUnlockKindIcon(0), 0u);
    EXPECT_EQ(VnUnlockKindIcon(40), 22u);
    EXPECT_EQ(VnUnlockItemButtonKind(kVnUnlockItemChildKindFirst + 11), 40u);
}

// A kind button's tooltip names the kind: both of its names joined when it has two (kind 0 the
// other way round), the one it has, or none.
// The features summary sits on a plate: the plate's border takes its edges.
TEST_F(VnUnlockItemTest, TheSummarySitsOnAPlate) {
    ASSERT_NE(m_page, 0u);
    const FrameId summary = PageChild(kVnUnlockItemChildSummary);
    ASSERT_NE(summary, 0u);
    Step(0.016f);
    const struct FrameRect f = FrameGetFrameRect(summary), c = FrameGetClientRect(summary);
    // Frame size less client size is what the border takes from both sides together: 8 across and
    // 19 down.
    EXPECT_FLOAT_EQ((f.x2 - f.x1) - (c.x2 - c.x1), 8.0f);
    EXPECT_FLOAT_EQ((f.y2 - f.y1) - (c.y2 - c.y1), 19.0f);
}

TEST_F(VnUnlockItemTest, KindTooltipsNameTheKind) {
    const auto one = [](uint32_t text) {
        const std::wstring name = TextEncode(text);
        return std::wstring(TextEncodeParams(54505, uint32_t(kTextParamCoded1), name.c_str(), uint32_t(kTextParamEnd)));
    };
    // Each name is first wrapped in text 54505 by itself, then both results go as coded parameters
    // into text 54506, so the order of the arguments is the order in the tooltip.
    const auto two = [&](uint32_t a, uint32_t b) {
        const std::wstring first = one(a), second = one(b);
        return std::wstring(TextEncodeParams(54506, uint32_t(kTextParamCoded1), first.c_str(), uint32_t(kTextParamCoded1 + 1),
                                             second.c_str(), uint32_t(kTextParamEnd)));
    };
    const struct {
        uint32_t kind;
        std::wstring tip;
    } cases[] = {
        {0, two(8629, 53717)}, {27, two(8628, 8640)}, {2, two(8624, 8636)}, {36, two(39536, 39540)},
        {22, one(39660)},      {24, one(39661)},      {12, two(39659, 39661)}, {40, one(39906)},
        {45, L""},             {3, L""},
    };
    for (const auto& c : cases) EXPECT_EQ(VnUnlockKindTip(c.kind), c.tip) << c.kind;
}

TEST_F(VnUnlockItemTest, AnUnlockedItemShowsItsTagAndAPricedOneIsBoughtWithPoints) {
    ASSERT_NE(m_page, 0u);
    // Kind 24 gives mode 1 and kind 0 gives mode 0. Mode 4 is the answer for everything without a
    // cost mode: kind 7, an item that is no upgrade, and the id 9999 that was never registered.
    const struct {
        uint32_t item, mode;
    } modes[] = {{kRune, 1}, {kPlainRune, 0}, {kOddRune, 4}, {kSword, 4}, {9999, 4}};
    for (const auto& m : modes) EXPECT_EQ(VnUnlockItemMode(m.item), m.mode) << m.item;

    // The second kind button stands for kind 27, so the request's word is 27 | 0x0F000000 =
    // 0x0F00001B.
    FrameNotify(PageChild(kVnUnlockItemChildKindFirst + 1), 7, 0, 0);
    Step(0.016f);
    std::vector<Words> sent = Requests(65);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][1], 27u | 0x0F000000u);

    List({kRune, kFreeRune, kSword});
    ASSERT_NE(ItemList(0), 0u);
    EXPECT_NE(FrameGetChild(ItemList(0), kRune), 0u);
    EXPECT_NE(FrameGetChild(ItemList(VnUnlockItemCategory(kFreeRune)), kFreeRune), 0u);
    // Looks through every category instead of asking for the sword's own, because an item that is
    // no upgrade has no category that could be relied on.
    for (FrameId c = FrameGetFirstChild(Categories()); c; c = FrameGetNextChild(c))
        EXPECT_EQ(FrameGetChild(FrameGetChild(c, kVnUnlockCategoryChildList), kSword), 0u) << "no upgrade: left out";

    // More than any price registered above, so the button staying off for kFreeRune cannot be put
    // down to the balance.
    SetPoints(100000);
    Select(kFreeRune);
    EXPECT_EQ(VnUnlockItemGetSelection(m_page), kFreeRune);
    const FrameId freeRow = FrameGetChild(ItemList(VnUnlockItemCategory(kFreeRune)), kFreeRune);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(freeRow, kVnUnlockItemChildTag))) << "the unlocked tag";
    EXPECT_FALSE(FrameIsShown(FrameGetChild(FrameGetChild(ItemList(0), kRune), kVnUnlockItemChildTag)));
    EXPECT_FALSE(UnlockOn()) << "an unlocked item cannot be unlocked";
    EXPECT_FALSE(FrameIsShown(PageChild(kVnUnlockItemChildCost)));

    // One point short of kRune's price of 3000. The later rise to 3000 comes without a new Select,
    // so the points notice by itself has to enable the button.
    SetPoints(2999);
    Select(kRune);
    EXPECT_EQ(VnUnlockItemGetSelection(m_page), kRune);
    EXPECT_TRUE(FrameIsShown(PageChild(kVnUnlockItemChildCost)));
    EXPECT_FALSE(UnlockOn());
    SetPoints(3000);
    ASSERT_TRUE(UnlockOn());
    FrameNotify(PageChild(kVnUnlockItemChildUnlock), 6, 0, 0);
    Step(0.016f);
    sent = Requests(80);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][1], uint32_t(kVnPageUnlockItem));
    // Searches the whole message, so the test does not depend on where in the request the item id
    // stands.
    EXPECT_NE(std::find(sent[0].begin(), sent[0].end(), kRune), sent[0].end()) << "the item received";
    EXPECT_FALSE(UnlockOn()) << "pending";
    const uint32_t done[1] = {kVnPageUnlockHero};
    Broadcast(0x100000B8, done);
    Step(0.016f);
    EXPECT_FALSE(UnlockOn()) << "another page's answer";
    // A failure for this page, with error 3. It ends the pending state and shows the error, while
    // kRune stays selected and 3000 points still cover it, so the button is enabled again.
    const uint32_t mine[2] = {kVnPageUnlockItem, 3};
    Broadcast(0x100000B3, mine);
    Step(0.016f);
    EXPECT_NE(PageChild(kVnUnlockItemChildError), 0u);
    EXPECT_TRUE(UnlockOn());

    // Another kind empties the rows until its list arrives.
    FrameNotify(PageChild(kVnUnlockItemChildKindFirst + 2), 7, 0, 0);
    Step(0.016f);
    // No list has been sent for the new kind yet, so the rows must be gone, and the selection with
    // them, or the button could still act on an item no longer shown.
    EXPECT_EQ(FrameGetFirstChild(Categories()), 0u);
    EXPECT_EQ(VnUnlockItemGetSelection(m_page), 0u);
}

} // namespace

// An upgrade whose information the server sent again is undescribed until its description follows:
// it has no cost mode or category to read, and a list naming it leaves it out (logged).
TEST_F(VnUnlockItemTest, AnUpgradeSentAgainWithoutItsDescriptionIsLeftOutUntilDescribed) {
    ASSERT_NE(m_page, 0u);
    // Sends the item's information again without a description, so what SetUp registered for kRune
    // no longer counts as described.
    vendorfeed::InfoAgain(kRune, 8, 0);
    ASSERT_EQ(ItemCliIsItemDescribed(kRune), 0u);
    EXPECT_EQ(VnUnlockItemMode(kRune), 4u);
    // Category 0 is also the real category of kRune once described, so this value alone does not
    // tell an undescribed item apart; mode 4 and the missing row do.
    EXPECT_EQ(VnUnlockItemCategory(kRune), 0u);
    List({kRune, kFreeRune});
    EXPECT_EQ(FrameGetChild(ItemList(0), kRune), 0u);
    EXPECT_NE(FrameGetChild(ItemList(VnUnlockItemCategory(kFreeRune)), kFreeRune), 0u);
    // Restores the values from SetUp. The list is then sent again before the row is expected,
    // since the earlier one was handled while kRune had no description.
    vendorfeed::Unlockable(kRune, 8, 24, 3000);
    EXPECT_EQ(VnUnlockItemMode(kRune), 1u);
    List({kRune, kFreeRune});
    EXPECT_NE(FrameGetChild(ItemList(0), kRune), 0u);
}

} // namespace uivendor_vn_unlock_item_test
