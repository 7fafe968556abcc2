// The item slot in the UI harness over an item service filled through its messages: the image
// state rules, the drag threshold, the acceptance table for the kinds slots deal with, the
// drops that become requests or broadcasts, the hover timer on the harness clock, and a drag
// abandoned when its item leaves the slot.
#include "Engine/Frames/FrTest.h"
#include "tests/UiInventory/InvHarness.h"

#include "Ui/Inventory/InvSlot.h"
#include "Ui/UiIcon.h"

using namespace itemtest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiinventory_inv_slot_test {

namespace {

// Exercises the inventory slot procedure by feeding a small inventory to the item service and
// sending hand-built drag and mouse messages straight to single slots. The fixture supplies items,
// slot frames and message helpers, and the tests read the outcome from the answer word of a
// drag-over, the notices to the parent, the requests in Sent() and the broadcasts. Notices,
// requests and broadcasts pile up within a test, so a step that needs a fresh count clears the log
// first or allows for what is already there.
constexpr uint32_t kStack = 11, kArmour = 12, kDye = 13, kKit = 14, kBagItem = 20, kMaterial = 15;

// A type whose items go into a body slot, and one without an equipment slot (not a dye).
uint32_t TypeWithSlot(bool body) {
    // Scans upward, so the lowest matching type wins. Types 10, 3 and 29 are passed over because
    // the fixture gives them to the dye, the bag item and the kit. The scan stops at 59.
    for (uint32_t t = 1; t < 60; ++t) {
        const uint32_t slot = ItemCliGetTypeEquipSlot(t);
        if (body ? (slot >= 2 && slot <= 8) : (slot == 9 && t != 10 && t != 3 && t != 29)) return t;
    }
    // 0 means that no type matched; SetUp turns that into a failure.
    return 0;
}

class InvSlotTest : public InvHarness {
public:
    void SetUp() override {
        InvHarness::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the feeding below would go on over a half-built harness.
        if (HasFatalFailure()) return;
        m_armourType = TypeWithSlot(true);
        m_plainType = TypeWithSlot(false);
        // A fatal failure in SetUp keeps the test body from running, so no test works with items
        // of type 0.
        ASSERT_NE(m_armourType, 0u);
        ASSERT_NE(m_plainType, 0u);
        // An item is fed before it is placed, and its type must be known before that, hence the
        // lookups above. The items fill slots 0 to 4 of the first bag.
        itemfeed::Item(kStack, m_plainType, 0, 20);
        itemfeed::Place(kInventory, kStack, kBag0, 0);
        itemfeed::Item(kArmour, m_armourType);
        itemfeed::Place(kInventory, kArmour, kBag0, 1);
        itemfeed::Item(kDye, 10);
        itemfeed::Place(kInventory, kDye, kBag0, 2);
        itemfeed::Item(kKit, 29, 0, 1, 0, 0, 0, {itemfeed::Modifier(606, 1)}); // a kit of kind 1
        itemfeed::Place(kInventory, kKit, kBag0, 3);
        itemfeed::Item(kMaterial, m_plainType);
        itemfeed::Place(kInventory, kMaterial, kBag0, 4);
        // A bag item (not dyeable) that provides bag 1.
        itemfeed::Item(kBagItem, 3, 0x200);
        itemfeed::Bag(kInventory, itemfeed::kCarried, 1, 110, 5, kBagItem);
    }
    // Gives the slot its item, flags and equipment mask through messages, as an owner would. A
    // mask of 0 is the ordinary slot; x sets slots side by side where a test wants them apart.
    FrameId Slot(uint32_t item, uint32_t flags, uint32_t mask = 0, float x = 100) {
        const FrameId s = CreateAt(&InvSlotProc, FrameRect{x, 100, x + kInvSlotWidth, 100 + kInvSlotHeight}, 0, 2);
        FrameSend(s, kInvSlotMsgItem, intptr_t(item), 0);
        FrameSend(s, kInvSlotMsgFlags, intptr_t(flags), 0);
        FrameSend(s, kInvSlotMsgMask, intptr_t(mask), 0);
        return s;
    }
    // The message carries the address of word, and the slot writes its acceptance there before the
    // send returns. A slot that writes nothing yields 0. The payload is passed by address too and
    // lives only for this call.
    static int32_t Over(FrameId slot, uint32_t kind, uint32_t payload, uint32_t modifiers = 0) {
        int32_t word = 0;
        const FrameDragMsg d{10, 10, kind, &payload, reinterpret_cast<intptr_t>(&word), modifiers, 0};
        FrameMsgSend(slot, kFrameMsgDragOver, reinterpret_cast<intptr_t>(&d), 0);
        return word;
    }
    static void Drop(FrameId slot, uint32_t kind, uint32_t payload, uint32_t modifiers = 0) {
        // The drag-over comes first so that the drop carries the acceptance the slot itself has
        // just given, not one made up by the test.
        int32_t word = Over(slot, kind, payload, modifiers);
        const FrameDragMsg d{10, 10, kind, &payload, reinterpret_cast<intptr_t>(&word), modifiers, 0};
        FrameMsgSend(slot, kFrameMsgDrop, reinterpret_cast<intptr_t>(&d), 0);
    }
    static void Mouse(FrameId slot, uint32_t code, float x, float y, uint32_t doubleClick = 0) {
        // The sixth field is 0 on a mouse-up and 1 on a press or a move, so the moves that should
        // start a drag carry the same value as the press before them.
        const FrameMouseMsg m{0, doubleClick, x, y, 1, code == kFrameMsgMouseUp ? 0u : 1u, 0};
        FrameMsgSend(slot, code, reinterpret_cast<intptr_t>(&m), 0);
    }
    // Copies the matching entries and leaves the log alone, so repeated calls give running totals.
    std::vector<UiControlMsg> Broadcasts(uint32_t code) {
        std::vector<UiControlMsg> out;
        for (const UiControlMsg& m : ControlMsgs())
            if (m.code == code) out.push_back(m);
        return out;
    }
    uint32_t m_armourType = 0, m_plainType = 0;
};

} // namespace

// Calls the rule directly, without a slot frame. Picture 5 gives state 1 in an empty slot but 0
// once item 7 is there, and with flags 0x1080 the same empty slot gives 0x1100, without the 1.
TEST_F(InvSlotTest, TheImageStateFollowsFlagsPictureAndItem) {
    const struct { uint32_t flags, picture, item, accepting, marked, state; } cases[] = {
        {0, kInvSlotPictureNone, 0, 0, 0, 0},          {0, 5, 0, 0, 0, 1},
        {0, 5, 7, 0, 0, 0},                            {0, kInvSlotPictureOccupied, 7, 0, 0, 3},
        {0x8, kInvSlotPictureSelected, 7, 0, 0, 6},    {0xA05, kInvSlotPictureNone, 7, 0, 0, 0x20},
        {0xA25, kInvSlotPictureNone, 7, 1, 0, 0x860},  {0x1080, 5, 0, 0, 0, 0x1100},
        {0x400, 5, 0, 0, 1, 0x1800},                   {0x40, 13, 0, 0, 0, 0x83},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InvSlotImageState(c.flags, c.picture, c.item, c.accepting, c.marked), c.state) << std::hex << c.flags;
}

// A kit's kind is the A part of its modifier 606: the look byte names none, and an item without
// the modifier, or one the service does not know, is of kind 10 (none).
TEST_F(InvSlotTest, TheKitKindIsTheKitsModifier606) {
    itemfeed::Item(kBagItem + 1, 29, 0, 1, 3); // a look byte, no modifier
    const struct {
        uint32_t item, kind;
    } cases[] = {{kKit, 1}, {kBagItem + 1, 10}, {kStack, 10}, {999, 10}, {0, 10}};
    for (const auto& c : cases) EXPECT_EQ(InvItemKitKind(c.item), c.kind) << c.item;
}

TEST_F(InvSlotTest, ADragStartsAfterThreeUnitsOfMovement) {
    // The threshold is the straight-line distance, 3 included: (2, 2) is about 2.83 and does not
    // drag, while (2.2, 2.2) is about 3.11 and does, though neither axis reaches 3.
    const struct { float dx, dy; bool drags; } cases[] = {{3, 0, true}, {2.9f, 0, false}, {0, -3, true}, {2, 2, false}, {2.2f, 2.2f, true}};
    for (const auto& c : cases) {
        const FrameId s = Slot(kStack, 0xA05);
        Mouse(s, kFrameMsgMouseDown, 10, 10);
        Mouse(s, kFrameMsgMouseMove, 10 + c.dx, 10 + c.dy);
        EXPECT_EQ(FrameDragSource() == s, c.drags) << c.dx << " " << c.dy;
        // The drag source is shared by all frames, so a drag left running would spoil the next
        // case.
        if (FrameDragSource()) FrameDragCancel();
        FrameDestroy(s);
    }
    // No item, or a slot that forbids dragging, never starts one.
    for (const auto& [item, flags] : {std::pair<uint32_t, uint32_t>{0, 0xA05}, {kStack, 0xA05 | kInvSlotNoDrag}}) {
        const FrameId s = Slot(item, flags);
        Mouse(s, kFrameMsgMouseDown, 10, 10);
        // Ten units is well past the threshold, so only the missing item or the flag can hold the
        // drag back.
        Mouse(s, kFrameMsgMouseMove, 20, 10);
        EXPECT_EQ(FrameDragSource(), 0u) << item << " " << flags;
        FrameDestroy(s);
    }
}

TEST_F(InvSlotTest, ClicksAndDoubleClicksReachTheParent) {
    const FrameId s = Slot(kStack, 0xA05);
    Mouse(s, kFrameMsgMouseDown, 10, 10);
    Mouse(s, kFrameMsgMouseUp, 11, 10);
    EXPECT_EQ(NoticesOf(kInvSlotNotifyClick, s).size(), 1u);
    // The double click is reported on the press itself; no mouse-up follows here.
    Mouse(s, kFrameMsgMouseDown, 10, 10, 1);
    EXPECT_EQ(NoticesOf(kInvSlotNotifyDoubleClick, s).size(), 1u);
}

TEST_F(InvSlotTest, AcceptanceFollowsTheKindTheSlotAndThePayload) {
    const FrameId empty = Slot(0, 0xA05);
    const FrameId stack = Slot(kStack, 0xA05);
    // The mask comes from the armour, so the armour fits and the stack, whose type has equipment
    // slot 9, does not.
    const FrameId equip = Slot(0, 0, ItemCliGetEquipSlotMask(kArmour));
    // 0xA05 contains the 0x4 bit as well, so that bit alone does not tell a bag-bar slot from a
    // bag slot.
    const FrameId bar = Slot(kBagItem, 0x4);
    const FrameId armour = Slot(kArmour, 0xA05);
    const struct { FrameId slot; uint32_t kind, payload; int32_t acceptance; const char* what; } cases[] = {
        {empty, kInvDragBookPage, 0, kInvAcceptMove, "page on an empty slot"},
        {stack, kInvDragBookPage, 0, kInvAcceptNone, "page on an item"},
        {stack, kInvDragItem, kStack, kInvAcceptNone, "an item on its own slot"},
        {empty, kInvDragItem, kStack, kInvAcceptMove, "an item on an empty bag slot"},
        {equip, kInvDragItem, kArmour, kInvAcceptEquip, "armour on its equipment slot"},
        {equip, kInvDragItem, kStack, kInvAcceptNone, "a material on an equipment slot"},
        {bar, kInvDragItem, kStack, kInvAcceptMove, "an item over a bag-bar slot"},
        {bar, kInvDragDye, kDye, kInvAcceptInUseBag, "a dye over a bag-bar slot"},
        {bar, kInvDragIdentKit, kKit, kInvAcceptKit, "a kit on a bag item (its own rule)"},
        {armour, kInvDragDye, kDye, kInvAcceptDye, "a dye on dyeable armour"},
        {stack, kInvDragIdentKit, kKit, kInvAcceptKit, "a kit on another item"},
        {empty, kInvDragIdentKit, kKit, kInvAcceptNone, "a kit on nothing"},
        {stack, kInvDragItem, 404, kInvAcceptNone, "an item the table does not know"},
        {stack, 3, 500, kInvAcceptNone, "carried gold"},
    };
    // Nothing is dropped, so the same five slots can serve all rows.
    for (const auto& c : cases) EXPECT_EQ(Over(c.slot, c.kind, c.payload), c.acceptance) << c.what;
}

TEST_F(InvSlotTest, DropsMoveEquipOrBecomeItemRequests) {
    // Subscribed before the first drop, so that a dye broadcast from a drop that should not cause
    // one is counted too.
    FrameSubscribe(Parent(), kInvMsgDyeOpen);
    const FrameId empty = Slot(0, 0xA05);
    Drop(empty, kInvDragItem, kStack, 0x4);
    ASSERT_EQ(NoticesOf(kInvSlotNotifyMove, empty).size(), 1u);
    const FrameId equip = Slot(0, 0, ItemCliGetEquipSlotMask(kArmour), 200);
    Drop(equip, kInvDragItem, kArmour);
    ASSERT_EQ(NoticesOf(kInvSlotNotifyEquip, equip).size(), 1u);
    EXPECT_EQ(NoticesOf(kInvSlotNotifyEquip, equip)[0].wparam, intptr_t(kArmour));
    // A dye: on armour the dye window opens (no request), on a dyeable item without an
    // equipment slot request 112 goes out at once.
    const FrameId armour = Slot(kArmour, 0xA05, 0, 300);
    Drop(armour, kInvDragDye, kDye);
    // Nothing in this test has cleared Sent() yet, so this also shows that the move and equip
    // drops above only notified the parent and sent no request.
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Broadcasts(kInvMsgDyeOpen).size(), 1u);
    const FrameId material = Slot(kMaterial, 0xA05, 0, 400);
    Drop(material, kInvDragDye, kDye);
    // The dye request names the target before the dye; the kit request below names the kit before
    // the target.
    EXPECT_EQ(Sent(), (std::vector<Words>{{112, kMaterial, 1, kDye, 0, 0, 0}}));
    // Still the one broadcast from the armour.
    EXPECT_EQ(Broadcasts(kInvMsgDyeOpen).size(), 1u);
    Sent().clear();
    Drop(material, kInvDragIdentKit, kKit);
    EXPECT_EQ(Sent(), (std::vector<Words>{{114, kKit, kMaterial}}));
    // Over a bag-bar slot the tools do nothing.
    Sent().clear();
    const FrameId bar = Slot(kBagItem, 0x4, 0, 500);
    // The acceptance table answers this pair with kInvAcceptInUseBag, not with none, yet the drop
    // must have no effect.
    Drop(bar, kInvDragDye, kDye);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Broadcasts(kInvMsgDyeOpen).size(), 1u);
}

TEST_F(InvSlotTest, HoveringHalfASecondRaisesTheHoverNotice) {
    const FrameId bar = Slot(kBagItem, 0x4);
    FrameMsgSend(bar, kFrameMsgDropTarget, 1, 0);
    Advance(0.4f);
    EXPECT_TRUE(NoticesOf(kInvSlotNotifyHover, bar).empty());
    // The total is now 0.55 seconds, just past the half second, and the notice must have come
    // exactly once.
    Advance(0.15f);
    ASSERT_EQ(NoticesOf(kInvSlotNotifyHover, bar).size(), 1u);
    EXPECT_EQ(NoticesOf(kInvSlotNotifyHover, bar)[0].wparam, intptr_t(kBagItem));
    // Leaving before the time kills the timer.
    ClearNotices();
    FrameMsgSend(bar, kFrameMsgDropTarget, 1, 0);
    Advance(0.3f);
    FrameMsgSend(bar, kFrameMsgDropTarget, 0, 0);
    // 0.3 and 0.5 seconds add up to 0.8, so a timer that survived the leaving would have fired by
    // now.
    Advance(0.5f);
    EXPECT_TRUE(NoticesOf(kInvSlotNotifyHover, bar).empty());
}

// The icon module's "icon ready" reaches the slot showing that item, which draws it anew; a
// slot of another item stays as drawn.
TEST_F(InvSlotTest, ASlotRedrawsWhenItsItemsIconIsReady) {
    const FrameId stack = Slot(kStack, 0), armour = Slot(kArmour, 0, 0, 200);
    // One frame draws both slots and clears their dirty layers; otherwise the checks after the
    // renewal would prove nothing. No further step may come between the renewal and those checks.
    Step(0.016f);
    ASSERT_EQ(FrameGetDirtyLayers(stack), 0u);
    ASSERT_EQ(FrameGetDirtyLayers(armour), 0u);
    UiIconRenewItem(kStack);
    EXPECT_NE(FrameGetDirtyLayers(stack), 0u);
    EXPECT_EQ(FrameGetDirtyLayers(armour), 0u);
}

TEST_F(InvSlotTest, ADragIsAbandonedWhenItsItemLeavesTheSlot) {
    const FrameId s = Slot(kStack, 0xA05);
    Mouse(s, kFrameMsgMouseDown, 10, 10);
    Mouse(s, kFrameMsgMouseMove, 20, 10);
    ASSERT_EQ(FrameDragSource(), s);
    // The test neither cancels the drag nor sends the slot a new item: the service's change alone
    // has to end it.
    itemfeed::TakeOut(kInventory, kStack);
    EXPECT_EQ(FrameDragSource(), 0u);
    // At least one notice is required; more than one is allowed.
    EXPECT_GE(NoticesOf(kInvSlotNotifyDragEnded, s).size(), 1u);
}

TEST_F(InvSlotTest, TheDragCursorFollowsTheAcceptanceAndAKindWithoutOneIsLogged) {
    const FrameId s = Slot(kStack, 0xA05);
    Step(0.016f);
    const struct { uint32_t kind; intptr_t result; } cases[] = {
        {kInvDragItem, 0}, {kInvDragItem, kInvAcceptMove}, {kInvDragBagItem, 0}, {kInvDragUpgrade, 0},
        {kInvDragDye, kInvAcceptDye}, {kInvDragSalvageKit, kInvAcceptSalvage11}, {kInvDragSalvageKit, 0},
    };
    for (const auto& c : cases) {
        const uint32_t payload = kStack;
        // Here the fifth field holds the acceptance itself, not the address of a word as in a
        // drag-over or a drop.
        const FrameDragMsg d{10, 10, c.kind, &payload, c.result, 0, 0};
        FrameMsgSend(s, kFrameMsgDragMove, reinterpret_cast<intptr_t>(&d), 0);
    }
    // Checked before the odd kind is sent, so the single line counted below can only come from
    // kind 9.
    EXPECT_EQ(HvLogLines::Count(L"has no cursor"), 0u);
    const uint32_t payload = kStack;
    const FrameDragMsg other{10, 10, 9, &payload, 0, 0, 0};
    FrameMsgSend(s, kFrameMsgDragMove, reinterpret_cast<intptr_t>(&other), 0);
    EXPECT_EQ(HvLogLines::Count(L"drag kind 9 has no cursor"), 1u) << "a start-menu drag is not the slot's";
    EXPECT_TRUE(FrameIsValid(s));
}

} // namespace uiinventory_inv_slot_test
