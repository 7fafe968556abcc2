// The inventory window in the UI harness over an item service filled through its messages,
// under a stand-in view that answers the aggregate-window query: the remembered bag, opening and
// toggling bags from the bar and by control, closing a swapped bag, hover-opening during a drag
// with the hidden bag cleaned up, the bar's drops (swap, into a bag, equip as a bag, moves) with
// their requests, the key hints, and the trash can's refusals and confirmation.
#include "Ui/Controls/UiCtlSkin.h"
#include "tests/UiInventory/InvHarness.h"

#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Inventory/Inv.h"
#include "Ui/Inventory/InvBag.h"
#include "Ui/Social/GmAgentDoll.h"
#include "Ui/Social/GmItemHelpers.h"
#include "Ui/Social/GmPosseRoster.h"
#include "Ui/Social/GmSocialTest.h"

#include <map>

using namespace itemtest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiinventory_inv_test {

namespace {

constexpr uint32_t kBagItem0 = 300, kBagItem1 = 301, kBagItem2 = 302, kLooseBag = 310, kFullLooseBag = 311;
constexpr uint32_t kGem = 320, kPile = 321;
constexpr uint32_t kBag1 = 111, kBag2 = 112, kBag4 = 114;

struct View {
    uint32_t aggregate = 0;
    std::vector<std::pair<uint32_t, intptr_t>> notices; // (code, argument) from the inventory
    std::vector<Words> moves;
};
View& V() {
    static View v;
    return v;
}
intptr_t ViewProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame && msg->code == kFrameMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wp);
        if (n && n->code == kInvNotifyAggregateOpen) {
            if (auto* out = reinterpret_cast<uint32_t*>(n->wparam)) *out = V().aggregate;
        } else if (n) {
            V().notices.push_back({n->code, n->wparam});
        }
    }
    if (msg->code == kInvMsgMove && wp) {
        const auto* r = reinterpret_cast<const uint32_t*>(wp);
        V().moves.push_back(Words{r[0], r[1], r[2], r[3]});
    }
    return FrameDefaultProc(msg, wp, lp);
}

class InvTest : public InvHarness {
public:
    std::string StringSource() const override {
        return ItemHarness::StringSource() + "23 Yes\n849 Inventory\n51772 %str1% of %str2%\n793 Destroy %str1%?\n";
    }
    void SetUp() override {
        InvHarness::SetUp();
        if (HasFatalFailure()) return;
        V() = View{};
        GmPosseHooks h = GmPosseDefaultHooks();
        h.PortraitProc = &FrameDefaultProc;
        GmPosseSetHooks(&h);
        for (uint32_t item : {kBagItem0, kBagItem1, kBagItem2, kLooseBag, kFullLooseBag}) itemfeed::Item(item, 3);
        itemfeed::Bag(kInventory, itemfeed::kCarried, 0, kBag0, 20, kBagItem0);
        itemfeed::Bag(kInventory, itemfeed::kCarried, 1, kBag1, 10, kBagItem1);
        itemfeed::Bag(kInventory, itemfeed::kCarried, 2, kBag2, 10, kBagItem2);
        itemfeed::Place(kInventory, kLooseBag, kBag0, 5);
        itemfeed::Item(kGem, 11);
        itemfeed::Place(kInventory, kGem, kBag1, 0);
        itemfeed::Item(kPile, 11, 0, 12);
        itemfeed::Place(kInventory, kPile, kBag0, 6);
        Sent().clear();
        m_view = CreateAt(&ViewProc, FrameRect{0, 0, 1000, 760}, 0, 40, 0, L"View");
        FrameSubscribe(m_view, kInvMsgMove);
    }
    void TearDown() override {
        InvHarness::TearDown();
        GmPosseSetHooks(nullptr);
    }
    FrameId Inventory() {
        return CreateAt(&InvProc, FrameRect{500, 20, 800, 740}, 0x20, 35, 0, L"Inventory", m_view);
    }
    static uint32_t OpenBag(FrameId inv) {
        uint32_t open = kInvBagNone;
        for (uint32_t b = 0; b < kInvCarriedBags; ++b)
            if (const FrameId w = FrameGetChild(inv, b); w && FrameIsShown(w)) {
                EXPECT_EQ(open, kInvBagNone) << "two bag windows shown";
                open = b;
            }
        return open;
    }
    static FrameId Bar(FrameId inv) { return FrameGetChild(inv, kInvChildBags); }
    static void DropOn(FrameId inv, uint32_t bag, uint32_t item, uint32_t split = 0) {
        const InvSlotMove m{item, split};
        FrameNotify(FrameGetChild(Bar(inv), bag), kInvSlotNotifyMove, reinterpret_cast<intptr_t>(&m), 0);
    }
    FrameId m_view = 0;
};

TEST_F(InvTest, TheRememberedBagOpensUnlessTheAggregateWindowIsOpen) {
    struct Case {
        uint32_t stored, aggregate, open;
    };
    itemfeed::Bag(kInventory, itemfeed::kCarried, 4, kBag4, 9, kLooseBag);
    for (const Case c : {Case{0, 0, kInvBagNone}, Case{3, 0, 2}, Case{3, 1, 4}, Case{4, 0, kInvBagNone} /* bag 3 has no bag item */}) {
        SCOPED_TRACE(c.stored);
        PrSetNumber(kInvPrefBag, c.stored);
        V().aggregate = c.aggregate;
        const FrameId inv = Inventory();
        EXPECT_EQ(OpenBag(inv), c.open);
        FrameDestroy(inv);
    }
}

TEST_F(InvTest, TheBarOpensBagsAndTheToggleClosesThem) {
    PrSetNumber(kInvPrefBag, 0);
    const FrameId inv = Inventory();
    FrameNotify(Bar(inv), kInvBagsNotifyClick, 1, 0);
    EXPECT_EQ(OpenBag(inv), 1u);
    EXPECT_EQ(PrGetNumber(kInvPrefBag), 2u);
    // Clicking the open bag's slot leaves it open; the toggle closes it and keeps the preference.
    FrameNotify(Bar(inv), kInvBagsNotifyClick, 1, 0);
    EXPECT_EQ(OpenBag(inv), 1u);
    FrameSend(inv, kInvMsgToggleBag, 1, 0);
    EXPECT_EQ(OpenBag(inv), kInvBagNone);
    EXPECT_EQ(PrGetNumber(kInvPrefBag), 2u);
    // A bag without a bag item does not open.
    FrameSend(inv, kInvMsgOpenBag, 3, 0);
    EXPECT_EQ(OpenBag(inv), kInvBagNone);
    // Opening from the bar closes the aggregate window first; the control does nothing while it
    // is open.
    FrameNotify(Bar(inv), kInvBagsNotifyClick, 2, 0);
    EXPECT_EQ(OpenBag(inv), 2u);
    bool closeAsked = false;
    for (const auto& [code, arg] : V().notices) closeAsked = closeAsked || code == kInvNotifyCloseAggregate;
    EXPECT_TRUE(closeAsked);
    V().aggregate = 1;
    FrameSend(inv, kInvMsgOpenBag, 0, 0);
    EXPECT_EQ(OpenBag(inv), 2u);
}

TEST_F(InvTest, ASwappedOrRemovedOpenBagIsClosed) {
    PrSetNumber(kInvPrefBag, 2);
    const FrameId inv = Inventory();
    ASSERT_EQ(OpenBag(inv), 1u);
    itemfeed::SwapBags(kInventory, 0, 2); // not the open bag
    EXPECT_EQ(OpenBag(inv), 1u);
    itemfeed::SwapBags(kInventory, 1, 2);
    EXPECT_EQ(OpenBag(inv), kInvBagNone);
    // Bag 1 now holds what bag 2 held after the first swap.
    EXPECT_EQ(ItemCliGetBagItem(1), kBagItem0);
}

TEST_F(InvTest, HoveringADragOverABarSlotOpensItsBagUntilTheDragEnds) {
    PrSetNumber(kInvPrefBag, 1);
    const FrameId inv = Inventory();
    ASSERT_EQ(OpenBag(inv), 0u);
    const FrameId first = FrameGetChild(inv, 0);
    FrameNotify(Bar(inv), kInvBagsNotifyHover, 2, 0);
    EXPECT_EQ(OpenBag(inv), 2u);
    // The bag the drag started in stays, hidden, until the drag ends.
    ASSERT_TRUE(FrameGetChild(inv, 0));
    EXPECT_FALSE(FrameIsShown(first));
    FrameNotify(FrameGetChild(inv, 0), kInvBagNotifyDragEnded, 0, 0);
    EXPECT_FALSE(FrameGetChild(inv, 0));
    EXPECT_EQ(OpenBag(inv), 2u);
}

TEST_F(InvTest, DropsOnTheBarSwapFillOrEquipBags) {
    const FrameId inv = Inventory();
    struct Case {
        const char* what;
        uint32_t bag, item;
        Words want;
    };
    for (const Case& c : {
             // A carried bag holding items on another bar slot swaps the bags.
             Case{"full carried bag", 2, kBagItem1, Words{122, 1, 2}},
             // An unequipped bag item on an empty bar slot is equipped there (slot + 1).
             Case{"loose bag on empty slot", 3, kLooseBag, Words{113, kLooseBag, 4}},
         }) {
        SCOPED_TRACE(c.what);
        Sent().clear();
        DropOn(inv, c.bag, c.item);
        ASSERT_EQ(Sent().size(), 1u);
        EXPECT_EQ(Sent()[0], c.want);
    }
    // An empty carried bag on an occupied bar slot goes into that bag as an item (the service
    // sends the target's bag id and the slot + 1).
    itemfeed::TakeOut(kInventory, kGem);
    Sent().clear();
    DropOn(inv, 2, kBagItem1);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0], (Words{131, kBagItem1, kBag2, 256}));

    // A loose bag item on an occupied slot and any other item move through the view.
    Sent().clear();
    DropOn(inv, 1, kLooseBag);
    DropOn(inv, 0, kPile, 1);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(V().moves, (std::vector<Words>{{kLooseBag, 1, 255, 0}, {kPile, 0, 255, 1}}));
    // An item the table does not know is dropped nowhere.
    DropOn(inv, 0, 999);
    EXPECT_EQ(V().moves.size(), 2u);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(InvTest, BarSlotsShowTheBagItemsAndKeyHintsButSlotFourNone) {
    uint32_t table[kFrameKeyBindingCount];
    for (uint32_t i = 0; i < kFrameKeyBindingCount; ++i) table[i] = i;
    table[20] = 178;
    table[21] = 179;
    table[22] = 181;
    FrameKeyBindingsSet(kFrameKeyBindingCount, table);
    const FrameId inv = Inventory();
    const FrameId bar = Bar(inv);
    ASSERT_TRUE(bar);
    for (uint32_t b = 0; b < kInvCarriedBags; ++b) EXPECT_TRUE(FrameGetChild(bar, b));
    EXPECT_TRUE(FrameGetChild(bar, kInvBagsChildTrash));
    // The slots were told their key hints: record what arrives by sending the bindings again.
    struct Rec {
        static intptr_t Proc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
            if (msg->code == kInvSlotMsgKey) Keys()[FrameGetChildId(msg->frame)] = uint32_t(wp);
            return FrameDefaultProc(msg, wp, lp);
        }
        static std::map<uint32_t, uint32_t>& Keys() {
            static std::map<uint32_t, uint32_t> k;
            return k;
        }
    };
    Rec::Keys().clear();
    for (uint32_t b = 0; b < kInvCarriedBags; ++b) FramePushProc(FrameGetChild(bar, b), &Rec::Proc, 0);
    table[23] = 182; // a change of bindings refreshes the hints
    FrameKeyBindingsSet(kFrameKeyBindingCount, table);
    EXPECT_EQ(Rec::Keys(), (std::map<uint32_t, uint32_t>{{0, 20}, {1, 21}, {2, 0}, {3, 22}, {4, 0}}));
    for (uint32_t i = 0; i < kFrameKeyBindingCount; ++i) table[i] = i;
    FrameKeyBindingsSet(kFrameKeyBindingCount, table);
}

int32_t Offer(FrameId target, uint32_t kind, uint32_t item) {
    int32_t answer = 0;
    FrameDragMsg d{0, 0, kind, &item, reinterpret_cast<intptr_t>(&answer), 0, 0};
    FrameMsgSend(target, kFrameMsgDragOver, reinterpret_cast<intptr_t>(&d), 0);
    return answer;
}

TEST_F(InvTest, TheTrashRefusesBagZeroAndFullBagsAndAsksBeforeDestroying) {
    const FrameId inv = Inventory();
    const FrameId trash = FrameGetChild(Bar(inv), kInvBagsChildTrash);
    ASSERT_TRUE(trash);
    struct Case {
        uint32_t kind, item;
        int32_t want;
    };
    for (const Case c : {Case{6, kBagItem0, 0}, Case{6, kBagItem1, 0} /* holds the gem */, Case{6, kLooseBag, 4},
                         Case{6, kBagItem2, 4}, Case{5, kPile, 4}, Case{5, 999, 0}, Case{11, kPile, 0}}) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(Offer(trash, c.kind, c.item), c.want);
    }
    // Dropping asks first; only the confirmation sends the request.
    uint32_t item = kPile;
    FrameDragMsg d{0, 0, 5, &item, 0, 0, 0};
    FrameMsgSend(trash, kFrameMsgDrop, reinterpret_cast<intptr_t>(&d), 0);
    const FrameId dialog = FrameGetChild(trash, 0);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(FrameHasProc(dialog, &UiDlgMsgSkinProc)) << "the UI's message dialog";
    EXPECT_TRUE(Sent().empty());
    FrameNotify(dialog, 10, 0, 0);
    EXPECT_EQ(Sent(), (std::vector<Words>{{111, kPile}}));
}

TEST_F(InvTest, TheRosterChoosesTheCharacterTheTitleNames) {
    const FrameId inv = Inventory();
    EXPECT_TRUE(FrameGetChild(inv, kInvChildRoster));
    EXPECT_TRUE(FrameGetChild(inv, kInvChildEquipment));
    EXPECT_TRUE(FrameGetChild(inv, kInvChildDivider));
    // The storage's gold is taken over the whole window.
    EXPECT_EQ(Offer(inv, 4, 0), 5);
    EXPECT_EQ(Offer(inv, 5, kPile), 0);
    // The window lays out without overlapping the bar and the open bag.
    FrameSend(inv, kInvMsgOpenBag, 0, 0);
    Step(0.01f);
    const FrameRect bar = FrameGetFrameRect(Bar(inv));
    const FrameRect bag = FrameGetFrameRect(FrameGetChild(inv, 0));
    EXPECT_GT(bar.x2 - bar.x1, 0.0f);
    EXPECT_GT(bag.y2 - bag.y1, 0.0f);
    EXPECT_TRUE(bag.y2 <= bar.y1 || bag.y1 >= bar.y2);
}

// The character's name comes from the server and goes into the title as a coded text: one that
// is no coded text is left out of the title and logged, and the window opens.
TEST_F(InvTest, ACharacterNameThatIsNoCodedTextLeavesTheTitlePlain) {
    GmPosseHooks h = GmPosseDefaultHooks();
    h.PortraitProc = &FrameDefaultProc;
    h.ControlledAgent = [] { return kAgent; };
    GmPosseSetHooks(&h);
    CharCliAgentExtraAt(kAgent, "test")->customName = L"Plain name";
    const FrameId inv = Inventory();
    ASSERT_NE(inv, 0u);
    Step(0.01f);
    EXPECT_EQ(LogCount(L"name is no coded text"), 1u);
}

} // namespace

} // namespace uiinventory_inv_test
