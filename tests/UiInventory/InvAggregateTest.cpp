// The aggregate window in the UI harness over an item service filled through its messages: one
// bag window per carried bag 0-3 that exists, stacked in the scrolling list with a gap of 4 or,
// under flag preference 87, as one borderless grid without gaps; rebuilt on the bag notices, on
// flag preference 87 and when a bag window changes its size; its default and maximum size.
#include "tests/UiInventory/InvHarness.h"

#include "Core/PrApi.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Inventory/InvAggregate.h"
#include "Ui/Inventory/InvBag.h"

using namespace itemtest;

namespace {

constexpr uint32_t kWindow = 37;
constexpr uint32_t kBag1 = 103, kBag2 = 104, kBag3 = 105, kBag4 = 106;

class InvAggregateTest : public InvHarness {
public:
    void SetUp() override {
        InvHarness::SetUp();
        if (HasFatalFailure()) return;
        PrSetFlag(kInvAggregatePrefContinuous, 0);
        itemfeed::Bag(kInventory, itemfeed::kCarried, 1, kBag1, 10);
        itemfeed::Bag(kInventory, itemfeed::kCarried, 3, kBag3, 5);
        itemfeed::Bag(kInventory, itemfeed::kCarried, 4, kBag4, 5); // the equipment pack stays out
    }
    FrameId Window() {
        const FrameId w = CreateAt(&InvAggregateProc, FrameRect{100, 100, 420, 600}, 0, kWindow);
        Step(0.02f);
        return w;
    }
    static FrameId List(FrameId w) { return CtlViewGetContent(FrameGetChild(w, 0)); }
    static std::vector<uint32_t> Rows(FrameId w) {
        std::vector<uint32_t> ids;
        for (uint32_t bag = 0; bag < 8; ++bag)
            if (FrameGetChild(List(w), bag)) ids.push_back(bag);
        return ids;
    }
    static FrameId Row(FrameId w, uint32_t bag) { return FrameGetChild(List(w), bag); }
};

TEST_F(InvAggregateTest, OneBagWindowPerCarriedBagThatExists) {
    const FrameId w = Window();
    EXPECT_EQ(Rows(w), (std::vector<uint32_t>{0, 1, 3}));
    for (uint32_t bag : {0u, 1u, 3u}) {
        ASSERT_TRUE(FrameHasProc(Row(w, bag), &InvBagProc)) << bag;
        EXPECT_EQ(FrameGetStyle(Row(w, bag)) & 0x7000, kInvAggregateRowStyle) << bag;
    }
    // A bag window's slots are the bag's.
    EXPECT_TRUE(FrameGetChild(Row(w, 1), kInvBagFirstSlotChild + 9));
    EXPECT_FALSE(FrameGetChild(Row(w, 1), kInvBagFirstSlotChild + 10));
    uint32_t size[2] = {};
    FrameGetDefaultSize(size, w);
    EXPECT_EQ(size[0], 240u);
    EXPECT_EQ(size[1], 200u);
}

TEST_F(InvAggregateTest, BagNoticesRebuildTheRows) {
    const FrameId w = Window();
    struct Case {
        const char* what;
        void (*act)();
        std::vector<uint32_t> rows;
    };
    const Case cases[] = {
        {"bag 2 attached", [] { itemfeed::Bag(kInventory, itemfeed::kCarried, 2, kBag2, 4); }, {0, 1, 2, 3}},
        {"bag 1 detached", [] { itemfeed::DetachBag(kInventory, kBag1); }, {0, 2, 3}},
        {"bags 0 and 3 swapped", [] { itemfeed::SwapBags(kInventory, 0, 3); }, {0, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        Step(0.02f);
        EXPECT_EQ(Rows(w), c.rows);
    }
    // After the swap bag 0 is the bag of 5 slots.
    EXPECT_TRUE(FrameGetChild(Row(w, 0), kInvBagFirstSlotChild + 4));
    EXPECT_FALSE(FrameGetChild(Row(w, 0), kInvBagFirstSlotChild + 5));
}

TEST_F(InvAggregateTest, ABagWindowThatChangesSizeRebuildsTheList) {
    const FrameId w = Window();
    const FrameId before = Row(w, 1);
    itemfeed::Resize(kInventory, kBag1, 15);
    Step(0.02f);
    ASSERT_TRUE(Row(w, 1));
    EXPECT_NE(Row(w, 1), before); // made anew
    EXPECT_TRUE(FrameGetChild(Row(w, 1), kInvBagFirstSlotChild + 14));
    EXPECT_EQ(Rows(w), (std::vector<uint32_t>{0, 1, 3}));
}

TEST_F(InvAggregateTest, FlagPreference87MakesOneGridWithoutGaps) {
    const FrameId w = Window();
    struct Case {
        uint32_t flag, style;
        float gap;
    };
    for (const Case& c : {Case{1, kInvAggregateRowStyleContinuous, 0}, Case{0, kInvAggregateRowStyle, 4}}) {
        SCOPED_TRACE(c.flag);
        PrSetFlag(kInvAggregatePrefContinuous, c.flag);
        Step(0.02f);
        ASSERT_EQ(Rows(w), (std::vector<uint32_t>{0, 1, 3}));
        for (uint32_t bag : {0u, 1u, 3u}) EXPECT_EQ(FrameGetStyle(Row(w, bag)) & 0x7000, c.style) << bag;
        // From the top down: bag 0, bag 1, bag 3 (the y axis grows upward).
        const FrameRect r0 = FrameGetFrameRect(Row(w, 0)), r1 = FrameGetFrameRect(Row(w, 1)),
                        r3 = FrameGetFrameRect(Row(w, 3));
        EXPECT_GT(r0.y2 - r0.y1, 1.0f);
        EXPECT_FLOAT_EQ(r0.y1 - r1.y2, c.gap);
        EXPECT_FLOAT_EQ(r1.y1 - r3.y2, c.gap);
    }
}

TEST_F(InvAggregateTest, WithoutCarriedBagsTheListIsEmpty) {
    itemfeed::DetachBag(kInventory, kBag0);
    itemfeed::DetachBag(kInventory, kBag1);
    itemfeed::DetachBag(kInventory, kBag3);
    const FrameId w = Window();
    EXPECT_TRUE(Rows(w).empty());
    PrSetFlag(kInvAggregatePrefContinuous, 1); // a rebuild with nothing to show
    Step(0.02f);
    EXPECT_TRUE(Rows(w).empty());
}

} // namespace
