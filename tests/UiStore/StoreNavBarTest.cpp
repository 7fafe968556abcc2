// The store's navigation bar, cart panel and cart rows inside a store frame on its start page:
// rows follow the cart, typed quantities are clamped by the cart and shown back, a line of
// quantity 0 stays (its name red) and disables the checkout buttons, removing fades the row
// out, and the compact panel of the checkout page lists the same rows without buttons.
#include "Ui/Store/StoreNavBar.h"

#include "Net/Gc/GcOps.h"
#include "Ui/Store/StoreCheckout.h"
#include "Ui/Store/StoreFrame.h"
#include "Ui/Store/StoreShared.h"
#include "Ui/Store/StoreRequests.h"
#include "Ui/Store/StoreTest.h"
#include "tests/UiStore/StoreSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uistore_store_nav_bar_test {

namespace {

constexpr uint64_t kBit17 = 0x20000;
constexpr uint32_t kEntry = 19; // at most 26 units for the account below

void NoOpen(uint32_t) {}
void NoPrices(int) {}
void NoClose() {}

class StoreNavBarTest : public StoreTestBase {
protected:
    std::string StringSource() const override {
        return "language 0\n4 %num1%\n32947 Cart\n38536 Checkout\n38551 Leave Store\n";
    }
    void SetUp() override {
        StoreTestBase::SetUp();
        static const StoreSessionSink session{&NoOpen, &NoPrices, &NoClose, nullptr, nullptr};
        StoreTestSetSessionSink(&session);
        StoreCheckoutSetCartPanelProc(&StoreCartPanelProc);
        SetAccount(3, kBit17);
        static StoreOpenRecord record{0, 0, 0};
        store = Create(&StoreFrameProc, 0x40, 4, reinterpret_cast<intptr_t>(&record));
        int32_t linked = 0;
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &linked, 4);
        PostEvent(kGcEventStore, 0, bytes);
        std::vector<uint8_t> catalog(sizeof(GcStoreCatalog), 0);
        PostEvent(kGcEventCatalog, 0, catalog);
        Step(0.016f);
        bar = FrameGetChild(store, kStorePartNavBar);
        ASSERT_NE(bar, 0u);
        panel = FrameGetChild(bar, kStoreNavBarPanel);
        ASSERT_NE(panel, 0u);
    }
    void TearDown() override {
        if (Child(4) == store) FrameDestroy(store);
        StoreTestSetSessionSink(nullptr);
        StoreCheckoutSetCartPanelProc(nullptr);
        StoreTestBase::TearDown();
    }
    std::vector<FrameId> Rows(FrameId p) const {
        FrameId rows[16];
        const uint32_t n = StoreCartPanelRows(p, rows, 16);
        return std::vector<FrameId>(rows, rows + n);
    }
    bool BarCheckout() const { return FrameIsEnabled(FrameGetChild(bar, kStoreNavBarCheckout)) != 0; }
    bool PanelCheckout() const { return FrameIsEnabled(FrameGetChild(panel, kStoreCartPanelCheckout)) != 0; }

    FrameId store = 0, bar = 0, panel = 0;
};

TEST_F(StoreNavBarTest, RowsFollowTheCartAndQuantityZeroBlocksTheCheckout) {
    EXPECT_TRUE(Rows(panel).empty());
    EXPECT_FALSE(BarCheckout());
    StoreCartAdd(kEntry);
    Advance(1.0f); // the panel slides open
    ASSERT_EQ(Rows(panel).size(), 1u);
    const FrameId row = Rows(panel)[0];
    EXPECT_TRUE(BarCheckout());
    EXPECT_TRUE(PanelCheckout());
    EXPECT_EQ(StoreFrameRead(store).next[kStorePageStart], kStorePageCheckout);
    EXPECT_EQ(EditText(row, kStoreCartRowQuantity), L"1");

    struct Case {
        const wchar_t* typed;
        uint32_t stored;
        const wchar_t* shown;
        uint32_t colour;
        bool checkout;
    };
    const Case cases[] = {
        {L"40", 26, L"26", kStoreCartRowNameColour, true}, // above what the cart allows
        {L"0", 0, L"0", kStoreCartRowNameZero, false},
        {L"3", 3, L"3", kStoreCartRowNameColour, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "typed " << std::string(c.typed, c.typed + std::wcslen(c.typed)));
        TypeInto(row, kStoreCartRowQuantity, c.typed);
        EXPECT_EQ(StoreCartQuantity(kEntry), c.stored);
        EXPECT_EQ(StoreCartContext().lines.Count(), 1u);
        EXPECT_EQ(EditText(row, kStoreCartRowQuantity), c.shown);
        EXPECT_EQ(StoreCartRowNameColour(row), c.colour);
        EXPECT_EQ(BarCheckout(), c.checkout);
        EXPECT_EQ(PanelCheckout(), c.checkout);
        EXPECT_EQ(StoreFrameRead(store).next[kStorePageStart], c.checkout ? kStorePageCheckout : -1);
    }
}

TEST_F(StoreNavBarTest, RemovingFadesTheRowOutAndClosesThePanel) {
    StoreCartAdd(kEntry);
    Advance(1.0f);
    ASSERT_EQ(Rows(panel).size(), 1u);
    EXPECT_GT(FrameGetAlpha(panel), 0.9f); // the panel slid open with the first line
    ClickOn(FrameGetChild(Rows(panel)[0], kStoreCartRowRemove));
    Step(0.016f);
    EXPECT_EQ(StoreCartContext().lines.Count(), 0u);
    EXPECT_FALSE(BarCheckout());
    Advance(1.0f);
    EXPECT_TRUE(Rows(panel).empty());
    EXPECT_LT(FrameGetAlpha(panel), 0.1f);
}

// The bar's buttons stand side by side along its upper edge, 32 high, each wide enough for its
// label on one line beside its square (a button measured at its label's height got a label
// column 16 units too narrow: "Check / out", "C / a").
TEST_F(StoreNavBarTest, TheBarsButtonsHoldTheirLabelsOnOneLine) {
    PumpTexts();
    Advance(0.5f);
    float left = 1e9f;
    for (uint32_t id : {kStoreNavBarLeave, kStoreNavBarCart, kStoreNavBarCheckout}) {
        SCOPED_TRACE(id);
        const FrameId button = FrameGetChild(bar, id);
        ASSERT_NE(button, 0u);
        const FrameRect r = FrameGetFrameRect(button);
        EXPECT_NEAR(r.y2 - r.y1, 32.0f, 0.01f);
        EXPECT_LE(r.x2, left) << "the buttons overlap";
        EXPECT_GE(r.x1, 0.0f);
        left = r.x1;
        const FrameId label = FrameGetChild(button, 0);
        ASSERT_NE(label, 0u);
        const FrameSize line = FrameCalcSize(label, FrameSize{0, 0});
        ASSERT_GT(line.w, 0.0f) << "the label has its text";
        const FrameRect l = FrameGetFrameRect(label);
        EXPECT_GE(l.x2 - l.x1 + 0.01f, line.w) << "the label is narrower than its text";
        EXPECT_LE(l.y2 - l.y1, line.h + 0.01f) << "the label wraps";
        const float side = r.y2 - r.y1, width = r.x2 - r.x1;
        EXPECT_TRUE(l.x2 <= width - side + 0.01f || l.x1 >= side - 0.01f) << "the label runs into the button's square";
    }
}

TEST_F(StoreNavBarTest, TheBarsButtonsReachTheStoreFrame) {
    StoreCartAdd(kEntry);
    Step(0.016f);
    // Checkout from the bar: linked, so straight to the checkout page.
    FrameSend(FrameGetChild(bar, kStoreNavBarCheckout), kStoreButtonPress, 0, 0);
    Step(0.016f);
    EXPECT_EQ(StoreFrameRead(store).page, kStorePageCheckout);
    // The checkout page's compact panel lists the same line without buttons.
    const FrameId checkout = FrameGetChild(store, kStorePartCheckout);
    ASSERT_NE(checkout, 0u);
    FrameId compact = 0;
    for (FrameId c = FrameGetFirstChild(checkout); c; c = FrameGetNextChild(c))
        if (FrameHasProc(c, &StoreCartPanelProc)) compact = c;
    ASSERT_NE(compact, 0u);
    EXPECT_EQ(Rows(compact).size(), 1u);
    EXPECT_EQ(FrameGetChild(compact, kStoreCartPanelCheckout), 0u);
}

} // namespace

} // namespace uistore_store_nav_bar_test
