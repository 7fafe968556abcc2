// The bag window in the UI harness over an item service filled through its messages: the grid's
// geometry in its three styles, the slots mirroring the bag (placements, removals, notices for
// slots it does not have), use by double-click (equipping on the character the equipment panel
// names, a tool drag), the move broadcast with its split flag, closing on a bag swap, and the
// trade-offered items marked when it opens.
#include "tests/UiInventory/InvHarness.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Ui/Inventory/InvBag.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/UiMsg.h"

using namespace itemtest;

namespace {

constexpr uint32_t kStack = 11, kSingle = 12, kArmour = 13, kDye = 14;

uint32_t ArmourType() {
    for (uint32_t t = 1; t < 60; ++t)
        if (const uint32_t slot = ItemCliGetTypeEquipSlot(t); slot >= 2 && slot <= 8) return t;
    return 0;
}

// What the view and the equipment panel see of the bag window's broadcasts.
struct Heard {
    std::vector<Words> moves, uses;
    uint32_t panelAgent = 0; // the equipment panel's character (0: no panel)
};
Heard& H() {
    static Heard h;
    return h;
}
intptr_t ListenerProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kInvMsgMove && wp) {
        const auto* r = reinterpret_cast<const uint32_t*>(wp);
        H().moves.push_back(Words{r[0], r[1], r[2], r[3]});
    } else if (msg->code == kInvMsgUse && wp) {
        const auto* r = reinterpret_cast<const uint32_t*>(wp);
        H().uses.push_back(Words{r[0], r[1]});
    } else if (msg->code == kInvMsgUseTarget && wp && H().panelAgent) {
        *reinterpret_cast<uint32_t*>(wp) = H().panelAgent;
    }
    return FrameDefaultProc(msg, wp, lp);
}

class InvBagTest : public InvHarness {
public:
    void SetUp() override {
        InvHarness::SetUp();
        if (HasFatalFailure()) return;
        H() = Heard{};
        itemfeed::Item(kStack, 11, 0, 20);
        itemfeed::Place(kInventory, kStack, kBag0, 0);
        itemfeed::Item(kSingle, 11, 0, 1);
        itemfeed::Place(kInventory, kSingle, kBag0, 1);
        itemfeed::Item(kArmour, ArmourType());
        itemfeed::Place(kInventory, kArmour, kBag0, 2);
        itemfeed::Item(kDye, 10, 0x1000000);
        itemfeed::Place(kInventory, kDye, kBag0, 3);
        const FrameId listener = FrameCreate(Parent(), 0, 50, &ListenerProc, 0, L"Listener");
        for (uint32_t code : {kInvMsgMove, kInvMsgUse, kInvMsgUseTarget}) FrameSubscribe(listener, code);
    }
    FrameId Window(uint32_t bag, uint32_t style = kInvBagNoBorder) {
        const FrameId w = Create(&InvBagProc, style, 60, intptr_t(bag));
        Step(0.016f);
        return w;
    }
    static FrameId SlotOf(FrameId w, uint32_t i) { return FrameGetChild(w, i + kInvBagFirstSlotChild); }
    // What a slot's item image drew in the next pass.
    GmCtlItemImageInfo Image(FrameId w, uint32_t i) {
        Step(0.016f);
        return GmCtlItemImageRead(SlotOf(w, i));
    }
};

} // namespace

TEST_F(InvBagTest, TheGridsSizeFollowsItsStyle) {
    EXPECT_EQ(InvBagColumns(0, 500), 5u);
    EXPECT_EQ(InvBagColumns(kInvBagFitWidth, 300), 7u);
    EXPECT_EQ(InvBagColumns(kInvBagFitWidth, 120), 5u);
    const struct { uint32_t style, slots, columns, start; float w, h; } cases[] = {
        {0, 20, 5, 0, 211, 206},
        {kInvBagContinuous, 20, 7, 5, 293, 150}, // 2 slots finish the previous row, 18 take 3 rows
        {kInvBagContinuous, 2, 7, 5, 293, 1},    // all in the previous row
        {0, 0, 5, 0, 211, 1},
    };
    for (const auto& c : cases) {
        const FrameSize s = InvBagSize(c.style, c.slots, c.columns, c.start);
        EXPECT_FLOAT_EQ(s.w, c.w) << c.style << " " << c.slots;
        EXPECT_FLOAT_EQ(s.h, c.h) << c.style << " " << c.slots;
    }
    // The window itself: 20 slots in 5 columns, rows placed from the top edge down.
    const FrameId w = Window(0);
    const FrameSize size = FrameCalcSize(w, FrameSize{0, 0});
    EXPECT_FLOAT_EQ(size.w, 211);
    EXPECT_FLOAT_EQ(size.h, 206);
    FrameSetRect(w, FramePoint{0, 0}, size);
    Step(0.016f);
    const FrameRect first = FrameGetFrameRect(SlotOf(w, 0)), sixth = FrameGetFrameRect(SlotOf(w, 5));
    EXPECT_FLOAT_EQ(first.x1, 4);
    EXPECT_FLOAT_EQ(first.y2, 206 - 4);
    EXPECT_FLOAT_EQ(sixth.x1, 4);
    EXPECT_FLOAT_EQ(sixth.y2, 206 - 4 - 50);
    // A continuous grid after bag 0's 20 slots in 7 columns starts at column 6, in the previous row.
    itemfeed::Bag(kInventory, itemfeed::kCarried, 1, 110, 12);
    EXPECT_EQ(InvBagStartColumn(kInvBagContinuous, 1, 7), 6u);
    const FrameId c = Window(1, kInvBagNoBorder | kInvBagContinuous | kInvBagFitWidth);
    FrameSetRect(c, FramePoint{0, 0}, FrameSize{293, 100});
    Step(0.016f);
    EXPECT_FLOAT_EQ(FrameGetFrameRect(SlotOf(c, 0)).x1, 6 * 41 + 4);
    EXPECT_FLOAT_EQ(FrameGetFrameRect(SlotOf(c, 0)).y1, 100);
    EXPECT_FLOAT_EQ(FrameGetFrameRect(SlotOf(c, 1)).x1, 4);
    EXPECT_FLOAT_EQ(FrameGetFrameRect(SlotOf(c, 1)).y1, 50);
}

TEST_F(InvBagTest, TheSlotsMirrorTheBag) {
    const FrameId w = Window(0);
    EXPECT_EQ(Image(w, 0).item, kStack);
    EXPECT_EQ(Image(w, 4).item, 0u);
    itemfeed::Item(15, 11);
    itemfeed::Place(kInventory, 15, kBag0, 4);
    EXPECT_EQ(Image(w, 4).item, 15u);
    itemfeed::TakeOut(kInventory, kStack);
    EXPECT_EQ(Image(w, 0).item, 0u);
    // A notice for a slot the window does not have, or for another inventory, changes nothing.
    const uint32_t beyond[4] = {kInventory, 99, 0, 25}, other[4] = {kHeroInventory, 99, 0, 4};
    Broadcast(kUiItemPlaced, beyond);
    Broadcast(kUiItemPlaced, other);
    EXPECT_EQ(Image(w, 4).item, 15u);
    EXPECT_GE(LogLines().size(), 1u);
    // A resized bag is built again and its parent told.
    itemfeed::Resize(kInventory, kBag0, 25);
    EXPECT_NE(SlotOf(w, 24), 0u);
    EXPECT_EQ(NoticesOf(kInvBagNotifyResized, w).size(), 1u);
}

TEST_F(InvBagTest, DroppedItemsBroadcastTheMoveWithSplitOnlyForStacks) {
    const FrameId w = Window(0);
    for (const auto& [item, split] : {std::pair<uint32_t, uint32_t>{kStack, 1}, {kSingle, 1}, {kStack, 0}}) {
        const InvSlotMove move{item, split};
        FrameNotify(SlotOf(w, 7), kInvSlotNotifyMove, reinterpret_cast<intptr_t>(&move), 0);
    }
    const uint32_t in[2] = {kStack, 1};
    FrameSend(w, kInvBagMsgMoveIn, reinterpret_cast<intptr_t>(in), 0);
    EXPECT_EQ(H().moves, (std::vector<Words>{{kStack, 0, 7, 1}, {kSingle, 0, 7, 0}, {kStack, 0, 7, 0}, {kStack, 0, 255, 1}}));
}

TEST_F(InvBagTest, DoubleClickEquipsOnTheCharacterThePanelShows) {
    const FrameId w = Window(0);
    FrameNotify(SlotOf(w, 2), kInvSlotNotifyDoubleClick, 0, 0);
    H().panelAgent = kHeroAgent;
    FrameNotify(SlotOf(w, 2), kInvSlotNotifyDoubleClick, 0, 0);
    EXPECT_EQ(H().uses, (std::vector<Words>{{kArmour, kAgent}, {kArmour, kHeroAgent}}));
    // A material is not used; a dye (used by its type) starts its tool drag from its slot.
    FrameNotify(SlotOf(w, 0), kInvSlotNotifyDoubleClick, 0, 0);
    EXPECT_EQ(H().uses.size(), 2u);
    EXPECT_EQ(FrameDragSource(), 0u);
    FrameNotify(SlotOf(w, 3), kInvSlotNotifyDoubleClick, 0, 0);
    EXPECT_EQ(FrameDragSource(), SlotOf(w, 3));
    FrameDragCancel();
    EXPECT_TRUE(Sent().empty());
}

TEST_F(InvBagTest, SwappingTheBagClosesItsWindow) {
    itemfeed::Item(20, 3);
    itemfeed::Bag(kInventory, itemfeed::kCarried, 1, 110, 5, 20);
    const FrameId w0 = Window(0), w2 = Window(2);
    itemfeed::SwapBags(kInventory, 0, 1);
    EXPECT_FALSE(FrameIsValid(w0));
    EXPECT_TRUE(FrameIsValid(w2));
}

TEST_F(InvBagTest, ItemsOfferedInTheTradeAreMarkedWhenTheWindowOpens) {
    itemfeed::Offer(kArmour);
    const FrameId w = Window(0);
    EXPECT_TRUE(Image(w, 2).flags & 0x1000);
    EXPECT_FALSE(Image(w, 0).flags & 0x1000);
    const uint32_t left[1] = {kArmour};
    Broadcast(kUiTradeItemLeft, left);
    EXPECT_FALSE(Image(w, 2).flags & 0x1000);
}
