// The Customize page: which items its list shows (a table over kinds, stacks and customised
// items), then the page in the item windows' test world: the button needs a customisable item
// and the price in gold (a gold change re-evaluates it), a customised item keeps it disabled,
// and a customisation (80) gives the price and the item, one at a time.
#include "tests/UiSocial/ItemHarness.h"
#include "tests/UiVendor/VendorFeed.h"

#include "Core/PrApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Ui/Vendor/VnBagSelect.h"
#include "Ui/Vendor/VnCustomize.h"
#include "Ui/Vendor/VnPlayerInventory.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uivendor_vn_customize_test {

namespace {

using itemtest::kInventory;
using itemtest::Words;

constexpr uint32_t kKind = kVnCustomizeFlagKind;
constexpr uint32_t kPrice = 250;
constexpr uint32_t kBag1 = 110, kBagItem = 870;

class VnCustomizeTest : public itemtest::ItemHarness {
public:
    std::string StringSource() const override {
        return ItemHarness::StringSource() + "967 Done\n977 Customize\n978 Pick an item\n979 Customized\n1084 Failed\n";
    }
    void SetUp() override {
        ItemHarness::SetUp();
        if (HasFatalFailure()) return;
        PrLoad();
        PrSetFlag(VnBagPrefId(1), 1);
        vendorfeed::Item(kBagItem, 1, 0);
        itemfeed::Bag(kInventory, itemfeed::kCarried, 1, kBag1, 20, kBagItem);
        vendorfeed::Controlled(true);
        VnPageSetProc(kVnPageCustomize, &VnCustomizeProc);
        m_vendor = CreateAt(&VnFrameProc, FrameRect{50, 50, 650, 650}, 0, 72, 0, L"Vendor");
    }
    void TearDown() override {
        VnPageSetProc(kVnPageCustomize, nullptr);
        vendorfeed::Controlled(false);
        if (m_vendor && FrameIsValid(m_vendor)) FrameDestroy(m_vendor);
        PrUnload();
        ItemHarness::TearDown();
    }
    void Put(uint32_t id, uint32_t flags, uint32_t quantity, uint32_t slot, bool customised = false) {
        vendorfeed::Described(id, 2, flags, 1498, 0, 0, quantity);
        if (customised) vendorfeed::CustomText(id, L"Wren");
        itemfeed::Place(kInventory, id, kBag1, slot);
    }
    FrameId Open() {
        const VnPageRecord record{kVnPageCustomize, 5, kPrice, 1};
        m_page = VnFrameAddPage(m_vendor, &record);
        Step(0.016f);
        return m_page;
    }
    FrameId PageChild(uint32_t id) const { return FrameGetChild(m_page, id); }
    FrameId Inventory() const { return PageChild(kVnCustomizeChildInventory); }
    bool Listed(uint32_t item) const { return FrameSend(Inventory(), kVnInvMsgIsShown, intptr_t(item), 0) != 0; }
    bool ButtonEnabled() const { return FrameIsEnabled(PageChild(kVnCustomizeChildBtnCustomize)) != 0; }
    void Select(uint32_t item) {
        FrameId row = 0;
        FrameSend(Inventory(), kVnInvMsgRowOf, intptr_t(item), reinterpret_cast<intptr_t>(&row));
        ASSERT_NE(row, 0u) << item;
        FrameNotify(row, kVnItemNotifyClick, 0, 0);
        Step(0.016f);
    }
    std::vector<Words> Requests() const {
        std::vector<Words> out;
        for (const Words& w : Sent())
            if (!w.empty() && (w[0] == 80 || w[0] == 83)) out.push_back(w);
        return out;
    }

    FrameId m_vendor = 0, m_page = 0;
};

TEST_F(VnCustomizeTest, ListsCustomisableKindsOnly) {
    struct Case {
        const char* what;
        uint32_t id, flags, quantity;
        bool customised, listed;
    } cases[] = {
        {"a single item of a customisable kind", 801, kKind, 1, false, true},
        {"a stack of two that is not customised", 802, kKind, 2, false, false},
        {"a stack of two that is customised", 803, kKind, 2, true, true},
        {"a customised single item", 804, kKind, 1, true, true},
        {"another kind", 805, 0, 1, false, false},
        {"a kind the server marks not customisable", 806, kKind | 0x80, 1, false, false},
    };
    uint32_t slot = 0;
    for (const Case& c : cases) Put(c.id, c.flags, c.quantity, slot++, c.customised);
    for (const Case& c : cases) EXPECT_EQ(VnCustomizeFilter(c.id, 0) == 0, c.listed) << c.what;
    ASSERT_NE(Open(), 0u);
    for (const Case& c : cases) EXPECT_EQ(Listed(c.id), c.listed) << c.what;
}

TEST_F(VnCustomizeTest, ButtonNeedsGoldAndACustomisableItem) {
    itemfeed::SetGold(kInventory, 100, 0);
    Put(801, kKind, 1, 0);
    Put(804, kKind, 1, 1, true);
    ASSERT_NE(Open(), 0u);
    Select(801);
    EXPECT_TRUE(FrameIsShown(PageChild(kVnCustomizeChildDetail)));
    EXPECT_FALSE(ButtonEnabled()) << "100 gold, price 250";
    itemfeed::SetGold(kInventory, 300, 0);
    Step(0.016f);
    EXPECT_TRUE(ButtonEnabled()) << "the gold change made it affordable";
    Select(804);
    EXPECT_FALSE(ButtonEnabled()) << "already customised";
    Select(801);
    EXPECT_TRUE(ButtonEnabled());
    FrameNotify(PageChild(kVnCustomizeChildBtnCustomize), 6, 0, 0);
    Step(0.016f);
    FrameNotify(PageChild(kVnCustomizeChildBtnCustomize), 6, 0, 0);
    Step(0.016f);
    const std::vector<Words> sent = Requests();
    ASSERT_EQ(sent.size(), 1u) << "one at a time";
    EXPECT_EQ(sent[0][0], 80u);
    EXPECT_EQ(sent[0][1], uint32_t(kVnPageCustomize));
    EXPECT_EQ(sent[0][2], kPrice);
    EXPECT_EQ(sent[0][3], 1u);
    EXPECT_EQ(sent[0][4], 801u);
    EXPECT_EQ(sent[0][21], 0u) << "nothing received";
    EXPECT_FALSE(ButtonEnabled());
    const uint32_t failed[2] = {kVnPageCustomize, 9};
    Broadcast(kUiCharDialogPair, failed);
    Step(0.016f);
    EXPECT_NE(PageChild(kVnCustomizeChildError), 0u);
    EXPECT_TRUE(ButtonEnabled());
}

} // namespace

// A customised item whose information the server sent again is undescribed until its description
// follows: its custom text is not read meanwhile, and once described it lists as before.
TEST_F(VnCustomizeTest, AnItemSentAgainWithoutItsDescriptionIsNotReadAsCustomised) {
    constexpr uint32_t kItem = 807;
    Put(kItem, kKind, 2, 0, true);
    ASSERT_TRUE(VnCustomizeFilter(kItem, 0) == 0);
    vendorfeed::InfoAgain(kItem, 2, kKind);
    ASSERT_EQ(ItemCliIsItemDescribed(kItem), 0u);
    VnCustomizeFilter(kItem, 0); // no read of the undescribed item's text
    ASSERT_NE(Open(), 0u);            // nor of its name in the inventory's rows
    vendorfeed::Described(kItem, 2, kKind, 1498, 0, 0, 2);
    vendorfeed::CustomText(kItem, L"Wren");
    EXPECT_TRUE(VnCustomizeFilter(kItem, 0) == 0);
}

// A bag whose information the server sent again is undescribed until its description follows: the
// inventory's bag header and bag toggle leave its name out meanwhile.
TEST_F(VnCustomizeTest, ABagSentAgainWithoutItsDescriptionOpensTheInventoryWithoutItsName) {
    Put(808, kKind, 1, 0);
    vendorfeed::InfoAgain(kBagItem, 2, 0);
    ASSERT_EQ(ItemCliIsItemDescribed(kBagItem), 0u);
    ASSERT_NE(Open(), 0u);
    EXPECT_TRUE(Listed(808));
    vendorfeed::Item(kBagItem, 1, 0);
    EXPECT_EQ(ItemCliIsItemDescribed(kBagItem), 1u);
}

} // namespace uivendor_vn_customize_test
