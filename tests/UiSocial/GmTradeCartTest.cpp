// The trade cart in the item windows' test world: a stack asks for its quantity before anything
// is added, slots stay filled from the first without gaps, full, locked and frozen carts keep what
// they have, an item taken from its bag leaves the cart, and the slots accept only items of the
// carried bags that may be traded.
#include "tests/UiSocial/ItemHarness.h"

#include "Core/PrApi.h"
#include "Engine/Frames/FrInputApi.h"
#include "Engine/Frames/FrTest.h"
#include "Ui/Inventory/InvSlot.h"
#include "Ui/Social/GmItemSplit.h"
#include "Ui/Social/GmSocialTest.h"
#include "Ui/Social/GmTradeCart.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using itemtest::kBag0;
using itemtest::kEquipmentBag;
using itemtest::kInventory;

// Runs one trade cart frame through its messages and checks it by the entries it reports, the
// notices its parent logs and what it draws. The fixture fills bag 0 with single items, a stack
// and a flagged item, wears one more, and creates the cart last. Items reach the cart by the drop
// message (Drop) or by a drag over a slot (DropOnSlot); Entries and Items read the result back.
// Told also empties the shared notice log, so a test that counts notices depends on where the
// previous Told stood.
class GmTradeCartTest : public itemtest::ItemHarness {
public:
    // The cart's texts are added to the base set. The summary test shows two of them: 75295 for a
    // single piece ("One Ember Shard") and 2357 for a quantity ("5 Ember Shard").
    std::string StringSource() const override {
        return ItemHarness::StringSource() +
               "1097 How many to offer?\n1098 Offer\n2357 %num1% %str1%\n2365 %str1%\n2367 %str1%\n75295 One %str1%\n";
    }
    void SetUp() override {
        ItemHarness::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the feeding below would go on in a half-built world.
        if (HasFatalFailure()) return;
        PrLoad();
        // Items 300 to 308 in places 0 to 8: two more than the cart's seven slots, so that a test
        // can overfill it.
        for (uint32_t i = 0; i < 9; ++i) {
            itemfeed::Item(kFirst + i, 2);
            itemfeed::Place(kInventory, kFirst + i, kBag0, i);
        }
        // The last argument, left out for the other items, makes this one a stack of 12.
        itemfeed::Item(kStack, 2, 0, 12);
        itemfeed::Place(kInventory, kStack, kBag0, 10);
        itemfeed::Item(kBound, 2, 0x100);
        itemfeed::Place(kInventory, kBound, kBag0, 11);
        // Carries no flag, unlike kBound, so a refusal of this item can come only from the bag it
        // lies in.
        itemfeed::Item(kWorn, 2);
        itemfeed::Place(kInventory, kWorn, kEquipmentBag, 0);
        m_cart = CreateAt(&GmTradeCartProc, FrameRect{100, 100, 500, 200}, 0, 3, 0, L"Cart");
        Step(0.016f);
        // Drops whatever creating the cart reported, so Told returns only what the test itself
        // caused.
        UiParentLogGet().notices.clear();
    }
    // Runs even when SetUp stopped early, hence the test for a cart that was never created. The
    // cart goes before PrUnload and the base world, the reverse of the order they were set up in.
    void TearDown() override {
        if (m_cart && FrameIsValid(m_cart)) FrameDestroy(m_cart);
        PrUnload();
        ItemHarness::TearDown();
    }
    std::vector<GmTradeCartEntry> Entries() const {
        GmTradeCartEntry out[kGmTradeCartSlots] = {};
        const uint32_t n = GmTradeCartGetEntries(m_cart, out);
        return std::vector<GmTradeCartEntry>(out, out + n);
    }
    std::vector<uint32_t> Items() const {
        std::vector<uint32_t> items;
        for (const GmTradeCartEntry& e : Entries()) items.push_back(e.item);
        return items;
    }
    // The cart's notifications `code` since the last call (which forgets every notification):
    // their {item, quantity}.
    std::vector<GmTradeCartEntry> Told(uint32_t code) {
        std::vector<GmTradeCartEntry> out;
        for (const UiNotice& n : UiParentLogGet().notices)
            if (n.sender == m_cart && n.code == code) out.push_back(GmTradeCartEntry{uint32_t(n.wparam), uint32_t(n.lparam)});
        UiParentLogGet().notices.clear();
        return out;
    }
    // The first argument is the item and the second a slot index. With item 0 the same message
    // takes out what that slot holds, as the tests do directly.
    void Drop(uint32_t item) { FrameSend(m_cart, kGmTradeCartMsgDrop, intptr_t(item), 0); }
    FrameId Slot(uint32_t i) const { return FrameGetChild(FrameGetChild(m_cart, kGmTradeCartChildSlots), i); }
    // A drag of `kind` carrying `item` dropped on slot i; the drop-result word.
    int32_t DropOnSlot(uint32_t i, uint32_t kind, uint32_t item) {
        int32_t result = 0;
        // The message holds the addresses of the local item and result, so both sends must finish
        // before this function returns.
        const FrameDragMsg d{10, 10, kind, &item, reinterpret_cast<intptr_t>(&result), 0, 0};
        FrameMsgSend(Slot(i), kFrameMsgDragOver, reinterpret_cast<intptr_t>(&d), 0);
        // Kept before the drop is sent, because the drop message carries the same result word and
        // could change it.
        const int32_t over = result;
        // Sent even after a refusal, so callers also see that dropping a refused item adds
        // nothing.
        FrameMsgSend(Slot(i), kFrameMsgDrop, reinterpret_cast<intptr_t>(&d), 0);
        Step(0.016f);
        return over;
    }

    static constexpr uint32_t kFirst = 300, kStack = 320, kBound = 321, kWorn = 322;
    FrameId m_cart = 0;
};

TEST_F(GmTradeCartTest, StackAsksForTheQuantityFirst) {
    Drop(kStack);
    Step(0.016f);
    const FrameId split = FrameGetChild(m_cart, kGmTradeCartChildSplit);
    ASSERT_NE(split, 0u) << "the split dialog asks";
    EXPECT_TRUE(Items().empty()) << "nothing is added before the answer";
    EXPECT_TRUE(Told(kGmTradeCartNotifyAdded).empty());
    const GmItemSplitResult answer{kStack, 5};
    // Speaks for the dialog as if the player had chosen 5 of the 12. The smaller number shows that
    // the cart records the answer and not the whole stack.
    FrameNotify(split, 6, reinterpret_cast<intptr_t>(&answer), 5);
    Step(0.016f);
    const std::vector<GmTradeCartEntry> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].item, kStack);
    EXPECT_EQ(entries[0].quantity, 5u);
    const std::vector<GmTradeCartEntry> told = Told(kGmTradeCartNotifyAdded);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].quantity, 5u);
}

TEST_F(GmTradeCartTest, SlotsStayFilledFromTheFirst) {
    for (uint32_t i = 0; i < 4; ++i) Drop(kFirst + i);
    EXPECT_EQ(Items(), (std::vector<uint32_t>{300, 301, 302, 303}));
    // Index 1 holds 301; 302 and 303 then each move up one place.
    FrameSend(m_cart, kGmTradeCartMsgDrop, 0, 1); // the second slot taken out
    EXPECT_EQ(Items(), (std::vector<uint32_t>{300, 302, 303}));
    const std::vector<GmTradeCartEntry> emptied = Told(kGmTradeCartNotifyEmptied);
    ASSERT_EQ(emptied.size(), 1u);
    EXPECT_EQ(emptied[0].item, 301u);

    Drop(300); // already in a slot: the slots refuse it
    // Slot 5 is empty at this point, so the refusal comes from 300 being in the cart already, not
    // from an occupied slot.
    EXPECT_EQ(DropOnSlot(5, kInvDragItem, 300), 0);
    // Three items are in and five more are offered: 304 to 307 fill the seven slots and 308 finds
    // no room.
    for (uint32_t i = 4; i < 9; ++i) Drop(kFirst + i);
    EXPECT_EQ(Items().size(), size_t(kGmTradeCartSlots)) << "a full cart ignores more";

    FrameSend(m_cart, kGmTradeCartMsgReject, 0, 0);
    EXPECT_EQ(Items().size(), 6u);
    // Holds only because the Told above already removed the notice for 301 from the log.
    EXPECT_TRUE(Told(kGmTradeCartNotifyEmptied).empty()) << "a rejected addition is not told";

    FrameSend(m_cart, kGmTradeCartMsgFreeze, 1, 0);
    FrameSend(m_cart, kGmTradeCartMsgDrop, 0, 0);
    EXPECT_EQ(Items().size(), 6u) << "a frozen cart keeps its slots";
    FrameSend(m_cart, kGmTradeCartMsgFreeze, 0, 0);
    FrameSend(m_cart, kGmTradeCartMsgEmpty, 0, 0);
    EXPECT_TRUE(Items().empty());
    // Emptying tells of each item separately, one notice for each of the six.
    EXPECT_EQ(Told(kGmTradeCartNotifyEmptied).size(), 6u);
}

TEST_F(GmTradeCartTest, ItemTakenFromItsBagLeavesTheCart) {
    for (uint32_t i = 0; i < 3; ++i) Drop(kFirst + i);
    // Differs from the second message only in its first word, the inventory. A broadcast reaches
    // the cart whichever inventory it is about, so the cart has to compare that word itself.
    const uint32_t other[4] = {kInventory + 1, 301, 0, 1};
    Broadcast(kUiItemRemoved, other);
    EXPECT_EQ(Items().size(), 3u) << "another inventory's bag";
    const uint32_t words[4] = {kInventory, 301, 0, 1};
    Broadcast(kUiItemRemoved, words);
    EXPECT_EQ(Items(), (std::vector<uint32_t>{300, 302}));
}

// An item's icon ready (0x10000171 {item}) redraws the slot that shows it, and only that one.
TEST_F(GmTradeCartTest, AnIconReadyRedrawsTheSlotShowingTheItem) {
    for (uint32_t i = 0; i < 2; ++i) Drop(kFirst + i);
    // Static because the pushed procs are plain function pointers: their lambdas can capture
    // nothing, so each slot also needs its own lambda with a fixed index. Static values outlive a
    // run of the test, hence the reset.
    static uint32_t s_draws[2];
    s_draws[0] = s_draws[1] = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        FramePushProc(Slot(i), i == 0 ? FrameProc([](const FrameMsg* m, intptr_t wp, intptr_t lp) -> intptr_t {
                                            if (m->code == kFrameMsgDrawContent) ++s_draws[0];
                                            return FrameDefaultProc(m, wp, lp);
                                        })
                                      : FrameProc([](const FrameMsg* m, intptr_t wp, intptr_t lp) -> intptr_t {
                                            if (m->code == kFrameMsgDrawContent) ++s_draws[1];
                                            return FrameDefaultProc(m, wp, lp);
                                        }),
                      0);
    }
    // Lets the draws caused by the drops and the pushed procs happen first; the counters are then
    // cleared, so only the icon message can raise them.
    Step(0.016f);
    s_draws[0] = s_draws[1] = 0;
    const uint32_t ready[2] = {kFirst + 1, 0};
    Broadcast(kInvMsgIconReady, ready);
    Step(0.016f);
    EXPECT_EQ(s_draws[0], 0u) << "another item's slot";
    EXPECT_GE(s_draws[1], 1u) << "the slot showing the item is not redrawn";
    const uint32_t elsewhere[2] = {kWorn, 0};
    Broadcast(kInvMsgIconReady, elsewhere);
    EXPECT_EQ(Items(), (std::vector<uint32_t>{300, 301}));
}

// The item dragged out of a slot shows one of two cursors by whether the place under it takes
// it; the cursor goes with the drag.
TEST_F(GmTradeCartTest, TheDragCursorFollowsWhetherThePlaceTakesTheItem) {
    Drop(kFirst);
    const uint32_t item = kFirst;
    std::vector<HGrTexture> cursors;
    for (intptr_t result : {intptr_t(0), intptr_t(3)}) {
        // Here the fifth field is the result itself, 0 for refused and 3 for accepted, while
        // DropOnSlot passes the address where the slot writes its answer.
        const FrameDragMsg d{0, 0, 7, &item, result, 0, 0};
        FrameMsgSend(Slot(0), kFrameMsgDragMove, reinterpret_cast<intptr_t>(&d), 0);
        cursors.push_back(FrameCursorCurrentTexture());
    }
    EXPECT_NE(cursors[0], HGrTexture::None) << "no cursor over a place that refuses the item";
    EXPECT_NE(cursors[1], HGrTexture::None) << "no cursor over a place that takes the item";
    EXPECT_NE(cursors[0], cursors[1]);
    const FrameDragMsg end{0, 0, 7, &item, 0, 0, 0};
    FrameMsgSend(Slot(0), kFrameMsgDragEnd, reinterpret_cast<intptr_t>(&end), 0);
    EXPECT_NE(FrameCursorCurrentTexture(), cursors[0]) << "the cursor stayed after the drag";
    EXPECT_NE(FrameCursorCurrentTexture(), cursors[1]) << "the cursor stayed after the drag";
}

TEST_F(GmTradeCartTest, SlotsAcceptTradableItemsOfTheCarriedBags) {
    struct Case {
        uint32_t kind, item;
        bool accepted;
        const char* what;
    } cases[] = {
        {kInvDragItem, kFirst, true, "an item of bag 0"},
        {kInvDragItem, kBound, false, "flagged not to be traded"},
        {kInvDragItem, kWorn, false, "equipped, not in a carried bag"},
        {kInvDragItem, 999, false, "unknown to the item table"},
        {3, kFirst + 1, false, "a gold drag"},
    };
    // Only the first case adds an item. The gold drag names 301, which is tradable and not yet in
    // the cart, so its kind alone decides the refusal.
    for (const Case& c : cases) {
        const size_t before = Items().size();
        EXPECT_EQ(DropOnSlot(0, c.kind, c.item) == 3, c.accepted) << c.what;
        EXPECT_EQ(Items().size(), before + (c.accepted ? 1 : 0)) << c.what;
    }
    FrameSend(m_cart, kGmTradeCartMsgLock, 1, 0);
    // 302 is tradable, not in the cart, and slot 1 is empty, which leaves the lock as the only
    // reason to refuse.
    EXPECT_EQ(DropOnSlot(1, kInvDragItem, kFirst + 2), 0) << "a locked cart takes nothing";
    EXPECT_EQ(Items().size(), 1u);
}

// Dragging an item out: a press arms the slot, a move of 3 units starts a drag of kind 7 with the
// item, and only a drop that takes the item away (result 5) empties the slot.
TEST_F(GmTradeCartTest, AnItemDraggedOutLeavesOnlyWhenTakenAway) {
    for (uint32_t i = 0; i < 3; ++i) Drop(kFirst + i);
    // Called only to clear the log, so the count further down covers just the item taken away.
    Told(kGmTradeCartNotifyEmptied);
    const FramePoint c = CentreOf(Slot(1));
    PressOn(Slot(1));
    MoveTo(c.x + 2, c.y);
    EXPECT_EQ(FrameDragSource(), 0u) << "the pointer moved less than 3 units";
    // Exactly 3 units from the press is already enough, while 2 was not.
    MoveTo(c.x + 3, c.y);
    ASSERT_EQ(FrameDragSource(), Slot(1));
    // Cancelled before the button is released, so the release has no drag left to drop anywhere.
    FrameDragCancel();
    Release(0);
    EXPECT_EQ(Items(), (std::vector<uint32_t>{300, 301, 302})) << "a drag that ended nowhere";

    const uint32_t item = 301;
    // Result 5 is handed over as a plain value, in place of a real target that took the item.
    const FrameDragMsg taken{0, 0, 7, &item, 5, 0, 0};
    FrameMsgSend(Slot(1), kFrameMsgDragEnd, reinterpret_cast<intptr_t>(&taken), 0);
    EXPECT_EQ(Items(), (std::vector<uint32_t>{300, 302}));
    const std::vector<GmTradeCartEntry> told = Told(kGmTradeCartNotifyEmptied);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].item, 301u);

    FrameSend(m_cart, kGmTradeCartMsgLock, 1, 0);
    PressOn(Slot(0));
    // Ten units is well past the 3 that start a drag, so only the lock can hold it back.
    MoveTo(CentreOf(Slot(0)).x + 10, CentreOf(Slot(0)).y);
    EXPECT_EQ(FrameDragSource(), 0u) << "a locked cart's items stay";
    Release(0);
}

TEST_F(GmTradeCartTest, ALockedCartIsVeiledOverItsSlots) {
    Step(0.016f);
    // The same lookup finds nothing while the cart is unlocked, so the single model found after
    // locking is the veil.
    EXPECT_TRUE(Models(m_cart, 8).empty());
    FrameSend(m_cart, kGmTradeCartMsgLock, 1, 0);
    Step(0.016f);
    const std::vector<UiModel> veil = Models(m_cart, 8);
    ASSERT_EQ(veil.size(), 1u);
    EXPECT_EQ(veil[0].texel, 0x80FFFFFFu);
    const FrameRect slots = FrameGetFrameRect(FrameGetChild(m_cart, kGmTradeCartChildSlots));
    // Seven slots of 52 need 364 units, which fits the 400 the cart was created with.
    EXPECT_GE(slots.x2 - slots.x1, 7 * 52.0f) << "room for seven slots in a row";
    EXPECT_NEAR(slots.y2 - slots.y1, 64.0f, 1.0f);
    EXPECT_NEAR(veil[0].rect.x2 - veil[0].rect.x1, slots.x2 - slots.x1, 1.0f);
    EXPECT_NEAR(veil[0].rect.y2 - veil[0].rect.y1, slots.y2 - slots.y1, 1.0f);
    FrameSend(m_cart, kGmTradeCartMsgLock, 0, 0);
    Step(0.016f);
    EXPECT_TRUE(Models(m_cart, 8).empty());
}

TEST_F(GmTradeCartTest, TheSummaryNamesEachSlotWithItsQuantity) {
    Drop(kFirst);
    const GmTradeCartEntry stack{kStack, 5};
    // Adds the entry with its quantity at once, whereas Drop on the same stack would open the
    // split dialog and add nothing yet.
    FrameSend(m_cart, kGmTradeCartMsgAdd, reinterpret_cast<intptr_t>(&stack), 0);
    PumpTexts();
    Array<wchar_t> text;
    CtlTextMlGetText(FrameGetChild(m_cart, kGmTradeCartChildSummary), &text);
    // An empty array is read as an empty string instead of through its data pointer.
    EXPECT_EQ(std::wstring(text.Count() ? text.Data() : L""), L"One Ember Shard. 5 Ember Shard");
    FrameSend(m_cart, kGmTradeCartMsgEmpty, 0, 0);
    PumpTexts();
    CtlTextMlGetText(FrameGetChild(m_cart, kGmTradeCartChildSummary), &text);
    EXPECT_EQ(std::wstring(text.Count() ? text.Data() : L""), L"");
}

} // namespace
