// The account storage window in the UI harness over the item, account and mission services
// filled through their message handlers: the unlocked pane count and the tab art, the panes as
// pages with locked tabs disabled, the stored page, items dropped and hovered on tabs, and the
// gold moves: one gold without a dialog, the split dialogs otherwise, the carried-gold drops, and
// the re-check against the totals as they are when the move is asked for (never wrapping); the
// material page: cells by element, drops of materials only, the bag's notices.
#include "Client/Svc/SvcTest.h"
#include "tests/UiInventory/InvHarness.h"
#include "tests/Svc/SvcKit.h"

#include "Core/PrApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstGameTypes.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frames/FrInputApi.h"
#include "Engine/Frames/FrTest.h"
#include "Ui/Inventory/InvAccount.h"
#include "Ui/Inventory/InvBag.h"
#include "Ui/Inventory/InvElementBag.h"
#include "Ui/Inventory/InvStorageTabs.h"
#include "Ui/Inventory/InvTest.h"
#include "Ui/Skill/GmTipItem.h"
#include "Ui/Social/GmGold.h"
#include "Ui/Social/GmGoldSplit.h"

#include <bit>

using namespace itemtest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiinventory_inv_account_test {

namespace {

constexpr uint32_t kMoveGold = 130;
constexpr uint32_t kStored = 21;
constexpr uint32_t kPrNumStorageBagPage = 20;

std::vector<Words>& Moves() {
    static std::vector<Words> m;
    return m;
}
intptr_t ListenerProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kInvMsgMove && wp) {
        const auto* r = reinterpret_cast<const uint32_t*>(wp);
        Moves().push_back(Words{r[0], r[1], r[2], r[3]});
    }
    return FrameDefaultProc(msg, wp, lp);
}

void PanesBought(uint32_t total) { svctest::SvcMsg(16).U(kInvStorageFeature).U(total).U(0).Deliver(); }

class InvAccountTest : public InvHarness {
public:
    void SetUp() override {
        InvHarness::SetUp();
        if (HasFatalFailure()) return;
        Moves().clear();
        const FrameId listener = FrameCreate(Parent(), 0, 50, &ListenerProc, 0, L"Listener");
        FrameSubscribe(listener, kInvMsgMove);
        PrSetNumber(kPrNumStorageBagPage, 0);
    }
    void TearDown() override {
        PanesBought(0);
        InvHarness::TearDown();
    }
    // Storage bags 7 .. 7 + count - 1, bag ids 200 on.
    static void Storage(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            itemfeed::Bag(kInventory, itemfeed::kStorage, kInvStorageFirstBag + i, 200 + i, 20);
    }
    FrameId Open(uint32_t extra = 0, uint32_t materials = 0) {
        const InvAccountCreate c{kAgent, materials, extra};
        const FrameId w = Create(&InvAccountProc, 0, 18, reinterpret_cast<intptr_t>(&c), L"InvAccount");
        ClearNotices();
        Sent().clear();
        return w;
    }
    static FrameId Panes(FrameId w) { return FrameGetChild(w, kInvAccountChildPanes); }
    static FrameId Tab(FrameId w, uint32_t pane) { return FrameGetChild(Panes(w), uint32_t(~int32_t(pane))); }
    static int32_t Current(FrameId w) {
        int32_t page = -1;
        FrameSend(Panes(w), 73, 0, reinterpret_cast<intptr_t>(&page));
        return page;
    }
    static bool Enabled(FrameId w, uint32_t child) { return FrameIsEnabled(FrameGetChild(w, child)) != 0; }
    static void Press(FrameId w, uint32_t child) { FrameNotify(FrameGetChild(w, child), 6, 0, 0); }
    static int32_t DragOver(FrameId target, uint32_t kind, uint32_t payload) {
        int32_t word = 0;
        FrameDragMsg d{0, 0, kind, &payload, reinterpret_cast<intptr_t>(&word), 0, 0};
        FrameMsgSend(target, kFrameMsgDragOver, reinterpret_cast<intptr_t>(&d), 0);
        return word;
    }
    static void Drop(FrameId target, uint32_t kind, uint32_t payload, uint32_t modifiers = 0) {
        int32_t word = 0;
        FrameDragMsg d{0, 0, kind, &payload, reinterpret_cast<intptr_t>(&word), modifiers, 0};
        FrameMsgSend(target, kFrameMsgDrop, reinterpret_cast<intptr_t>(&d), 0);
    }
    // The panes the account has unlocked with `bought` panes bought, read the way the window does.
    static uint32_t Unlocked(uint32_t bought, bool extra) {
        return std::min(uint32_t(std::popcount(MissionCliGetContentMask())) + 1, 4u) + bought + (extra ? 1u : 0u);
    }
};

TEST(InvStorage, TheUnlockedCountTakesChaptersPanesBoughtAndTheExtraPaneWithinTheirCaps) {
    const struct {
        uint32_t chapters, bought;
        bool extra;
        uint32_t unlocked;
    } cases[] = {
        {0, 0, false, 1},   {0b11, 3, true, 7},   {0b1111, 0, false, 4}, {0xFFFFFFFF, 0, false, 4},
        {0b1, 9, false, 11}, {0b111, 40, true, 14}, {0, 0xFFFFFFFF, false, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InvStorageUnlockedCount(c.chapters, c.bought, c.extra), c.unlocked) << c.chapters << " " << c.bought;
}

TEST(InvStorage, TabsAfterTheExtraPaneTakeTheArtOfTheTabBeforeThem) {
    // Two chapters, three panes bought and the extra pane: seven unlocked, the extra one is tab 6.
    const InvStorageTabArt withExtra[] = {
        {47760, 0},  {47761, 1},  {47762, 2},  {47763, 3},   {87534, 8},   {87535, 9},   {100279, 16}, {87536, 10},
        {87537, 11}, {87538, 4},  {100282, 5}, {100283, 6},  {100284, 7},  {100285, 12}, {18435, 17},
    };
    for (uint32_t t = 0; t <= kInvStoragePanes; ++t) {
        const InvStorageTabArt a = InvStorageTabArtOf(t, 7, true);
        EXPECT_EQ(a.text, withExtra[t].text) << t;
        EXPECT_EQ(a.icon, withExtra[t].icon) << t;
    }
    // Without the extra pane every tab has its own art.
    const InvStorageTabArt plain[] = {{100285, 12}, {100279, 16}, {18435, 17}};
    for (uint32_t i = 0; i < 3; ++i) {
        const InvStorageTabArt a = InvStorageTabArtOf(12 + i, 7, false);
        EXPECT_EQ(a.text, plain[i].text);
        EXPECT_EQ(a.icon, plain[i].icon);
    }
    EXPECT_EQ(InvStorageTabArtOf(15, 7, true).text, 0u);
}

TEST_F(InvAccountTest, PanesAreBagPagesAndTabsOfLockedOrMissingPanesAreDisabled) {
    Storage(4);
    PanesBought(1);
    const uint32_t u = Unlocked(1, false);
    const FrameId w = Open();
    ASSERT_TRUE(FrameIsValid(Panes(w)));
    for (uint32_t i = 0; i < kInvStoragePanes; ++i) {
        ASSERT_NE(Tab(w, i), 0u) << i;
        EXPECT_EQ(FrameIsEnabled(Tab(w, i)) != 0, i < 4 && i < u) << i;
    }
    EXPECT_EQ(Current(w), 0);
    // Once drawn, every tab names its pane in a tooltip, a locked one as well.
    Advance(0.1f);
    for (uint32_t i = 0; i < kInvStoragePanes; ++i) EXPECT_TRUE(FrameHasTooltip(Tab(w, i))) << i;
    // Choosing a pane is kept for the next opening.
    FrameNotify(Tab(w, 1), 6, 0, 0);
    EXPECT_EQ(Current(w), 1);
    EXPECT_EQ(PrGetNumber(kPrNumStorageBagPage), 1u);
    FrameDestroy(w);
    EXPECT_EQ(Current(Open()), 1);
}

// The kept page reaches the last panes and the material page (page 14) too.
TEST_F(InvAccountTest, TheLastPanesAndTheMaterialPageAreKeptForTheNextOpening) {
    Storage(kInvStoragePanes);
    PanesBought(9);
    ASSERT_GE(Unlocked(9, true), 11u);
    for (const uint32_t page : {9u, 10u, kInvStorageMaterialPage}) {
        const FrameId w = Open(1, 1);
        ASSERT_TRUE(Tab(w, page)) << page;
        FrameNotify(Tab(w, page), 6, 0, 0);
        EXPECT_EQ(PrGetNumber(kPrNumStorageBagPage), page);
        FrameDestroy(w);
        const FrameId again = Open(1, 1);
        EXPECT_EQ(Current(again), int32_t(page));
        FrameDestroy(again);
    }
}

TEST_F(InvAccountTest, AStoragePageTheWindowLacksOrNoPanesAtAllOpenWithoutFault) {
    Storage(2);
    PanesBought(1);
    PrSetNumber(kPrNumStorageBagPage, 5); // a pane this storage does not have
    const FrameId w = Open();
    EXPECT_EQ(Current(w), 0);
    FrameDestroy(w);
    itemfeed::DetachBag(kInventory, 200);
    itemfeed::DetachBag(kInventory, 201);
    const FrameId empty = Open();
    ASSERT_TRUE(FrameIsValid(empty));
    for (uint32_t i = 0; i < kInvStoragePanes; ++i) EXPECT_FALSE(FrameIsEnabled(Tab(empty, i))) << i;
    EXPECT_TRUE(FrameIsValid(FrameGetChild(empty, kInvAccountChildDeposit)));
}

// A pane the storage lacks shows its own (missing) storage bag: no slots, and never the
// backpack's items, with or without real panes beside it.
TEST_F(InvAccountTest, AWindowTooSmallLaysItsChildrenOutEmptyNeverInverted) {
    Storage(2);
    const FrameId w = Open();
    for (const FrameSize& size : {FrameSize{400, 400}, FrameSize{120, 30}, FrameSize{30, 8}}) {
        FrameSetRect(w, FramePoint{100, 100}, size);
        Step(0.016f);
        EXPECT_EQ(InvertedRects(w), std::vector<std::string>{}) << size.w << " x " << size.h;
    }
}

TEST_F(InvAccountTest, APaneTheStorageLacksShowsNoSlotsNotTheCarriedBag) {
    itemfeed::Item(kStored, 11, 0, 1);
    itemfeed::Place(kInventory, kStored, kBag0, 0);
    for (const uint32_t panes : {0u, 2u}) {
        SCOPED_TRACE(panes);
        Storage(panes);
        const FrameId w = Open();
        ASSERT_TRUE(FrameIsValid(Panes(w)));
        for (uint32_t i = 0; i < kInvStoragePanes; ++i) {
            const FrameId page = FrameGetChild(Panes(w), i);
            ASSERT_NE(page, 0u) << i;
            // A real pane holds its bag's 20 slots; a lacking one none (bag 0's would be 20 too).
            EXPECT_EQ(FrameGetChild(page, kInvBagFirstSlotChild + 19) != 0, i < panes) << "pane " << i;
            EXPECT_EQ(FrameGetChild(page, kInvBagFirstSlotChild) != 0, i < panes) << "pane " << i;
        }
        FrameDestroy(w);
    }
}

TEST_F(InvAccountTest, AnItemHeldOverATabOpensItsPaneAndDroppedOnATabGoesIntoThatBag) {
    Storage(3);
    PanesBought(2);
    const FrameId w = Open();
    itemfeed::Item(kStored, 11, 0, 5);
    itemfeed::Place(kInventory, kStored, kBag0, 0);
    const FrameId tab2 = Tab(w, 2);
    ASSERT_TRUE(FrameIsEnabled(tab2));
    EXPECT_EQ(DragOver(tab2, kInvDragItem, kStored), 5);
    EXPECT_EQ(DragOver(tab2, kInvDragBagItem, kStored), 0);
    EXPECT_EQ(DragOver(tab2, kGmGoldDragCarried, 10), 0);
    // Leaving before the hover time keeps the pane; staying opens it.
    FrameMsgSend(tab2, kFrameMsgDropTarget, 1, 0);
    Step(0.3f);
    FrameMsgSend(tab2, kFrameMsgDropTarget, 0, 0);
    Step(0.4f);
    EXPECT_EQ(Current(w), 0);
    FrameMsgSend(tab2, kFrameMsgDropTarget, 1, 0);
    Step(0.3f);
    EXPECT_EQ(Current(w), 0);
    Step(0.3f);
    EXPECT_EQ(Current(w), 2);
    // A drop goes to the tab's bag at any slot; with the split modifier the tab is chosen first.
    Drop(Tab(w, 1), kInvDragItem, kStored);
    EXPECT_EQ(Current(w), 2);
    Drop(Tab(w, 1), kInvDragItem, kStored, 0x4);
    EXPECT_EQ(Current(w), 1);
    EXPECT_EQ(Moves(), (std::vector<Words>{{kStored, 8, 255, 0}, {kStored, 8, 255, 1}}));
}

TEST_F(InvAccountTest, GoldButtonsFollowTheTotalsAndTheirCaps) {
    const struct {
        uint32_t carried, storage;
        bool deposit, withdraw;
    } cases[] = {
        {0, 0, false, false},          {1, 0, true, false},          {0, 1, false, true},
        {100000, 5, true, false},      {5, 1000000, false, true},    {99999, 999999, true, true},
    };
    const FrameId w = Open();
    for (const auto& c : cases) {
        itemfeed::SetGold(kInventory, c.carried, c.storage);
        EXPECT_EQ(Enabled(w, kInvAccountChildDeposit), c.deposit) << c.carried << " " << c.storage;
        EXPECT_EQ(Enabled(w, kInvAccountChildWithdraw), c.withdraw) << c.carried << " " << c.storage;
    }
}

TEST_F(InvAccountTest, OneGoldMovesAtOnceMoreOpensTheSplitDialogWhoseOkMovesTheAmount) {
    const FrameId w = Open();
    itemfeed::SetGold(kInventory, 1, 40);
    Press(w, kInvAccountChildDeposit);
    EXPECT_FALSE(FrameIsValid(FrameGetChild(w, kInvAccountChildDepositDialog)));
    EXPECT_EQ(Sent(), (std::vector<Words>{{kMoveGold, 0, 41}}));
    Sent().clear();
    itemfeed::SetGold(kInventory, 99999, 40);
    Press(w, kInvAccountChildWithdraw);
    EXPECT_EQ(Sent(), (std::vector<Words>{{kMoveGold, 100000, 39}}));
    Sent().clear();

    itemfeed::SetGold(kInventory, 300, 40);
    Press(w, kInvAccountChildDeposit);
    const FrameId d = FrameGetChild(w, kInvAccountChildDepositDialog);
    ASSERT_TRUE(FrameIsValid(d));
    EXPECT_TRUE(Sent().empty());
    Typed(FrameGetChild(FrameGetChild(d, kGmGoldSplitChildEdit), kGmGoldEditChildGold), L"120");
    FrameNotify(FrameGetChild(d, kGmGoldSplitChildOk), 6, 0, 0);
    EXPECT_EQ(Sent(), (std::vector<Words>{{kMoveGold, 180, 160}}));
    Sent().clear();
    Press(w, kInvAccountChildWithdraw);
    const FrameId back = FrameGetChild(w, kInvAccountChildWithdrawDialog);
    ASSERT_TRUE(FrameIsValid(back));
    FrameNotify(FrameGetChild(back, kGmGoldSplitChildMax), 6, 0, 0);
    FrameNotify(FrameGetChild(back, kGmGoldSplitChildOk), 6, 0, 0);
    EXPECT_EQ(Sent(), (std::vector<Words>{{kMoveGold, 340, 0}}));
}

TEST_F(InvAccountTest, ADialogsAmountIsCheckedAgainstTheTotalsAsTheyAreAtItsOk) {
    // The totals change through the item service between the dialog's opening and its OK.
    const struct {
        uint32_t carried, storage;  // when the dialog opens
        uint32_t child, amount;     // the dialog and the amount its OK reports
        uint32_t carriedAt, storageAt; // when the OK arrives
        Words sent;                 // empty: nothing may be sent
    } cases[] = {
        {300, 0, kInvAccountChildDepositDialog, 250, 100, 0, {kMoveGold, 0, 100}},
        {300, 0, kInvAccountChildDepositDialog, 250, 300, 999900, {kMoveGold, 200, 1000000}},
        {300, 0, kInvAccountChildDepositDialog, 250, 300, 1000000, {}},
        {300, 0, kInvAccountChildDepositDialog, 0xFFFFFFFF, 300, 0, {kMoveGold, 0, 300}},
        {0, 500, kInvAccountChildWithdrawDialog, 400, 99950, 500, {kMoveGold, 100000, 450}},
        {0, 500, kInvAccountChildWithdrawDialog, 400, 100000, 500, {}},
        {0, 500, kInvAccountChildWithdrawDialog, 400, 0, 30, {kMoveGold, 30, 0}},
    };
    for (const auto& c : cases) {
        const FrameId w = Open();
        itemfeed::SetGold(kInventory, c.carried, c.storage);
        Press(w, c.child == kInvAccountChildDepositDialog ? kInvAccountChildDeposit : kInvAccountChildWithdraw);
        const FrameId d = FrameGetChild(w, c.child);
        ASSERT_TRUE(FrameIsValid(d)) << c.amount;
        itemfeed::SetGold(kInventory, c.carriedAt, c.storageAt);
        // The dialog may have closed itself on the change; its stale answer still arrives last.
        FrameNotifyRecord n{d, c.child, kGmSplitNotifyDone, intptr_t(c.amount), 0, 0};
        FrameMsgSend(w, kFrameMsgChildNotify, reinterpret_cast<intptr_t>(&n), 0);
        EXPECT_EQ(Sent(), c.sent.empty() ? std::vector<Words>{} : std::vector<Words>{c.sent})
            << c.carriedAt << " " << c.storageAt;
        Sent().clear();
        FrameDestroy(w);
    }
}

TEST_F(InvAccountTest, CarriedGoldDropsDepositAndStorageGoldTakenElsewhereWithdraws) {
    const FrameId w = Open();
    itemfeed::SetGold(kInventory, 1, 1000000);
    EXPECT_EQ(DragOver(w, kGmGoldDragCarried, 1), 0); // the storage is full
    itemfeed::SetGold(kInventory, 1, 5);
    EXPECT_EQ(DragOver(w, kGmGoldDragCarried, 1), 5);
    EXPECT_EQ(DragOver(w, kGmGoldDragStorage, 1), 0);
    Drop(w, kGmGoldDragCarried, 1);
    EXPECT_EQ(Sent(), (std::vector<Words>{{kMoveGold, 0, 6}}));
    Sent().clear();
    // The storage's own gold dragged out: withdrawn only when the target took it.
    itemfeed::SetGold(kInventory, 10, 1);
    const FrameId gold = FrameGetChild(w, kInvAccountChildGold);
    for (intptr_t result : {intptr_t(0), intptr_t(5)}) {
        uint32_t payload = 1;
        FrameDragMsg d{0, 0, kGmGoldDragStorage, &payload, result, 0, 0};
        FrameNotify(gold, kGmGoldNotifyDropped, reinterpret_cast<intptr_t>(&d), 0);
    }
    EXPECT_EQ(Sent(), (std::vector<Words>{{kMoveGold, 11, 0}}));
}

TEST_F(InvAccountTest, AMoveThatCannotBeSentLeavesTheWindowUsable) {
    const FrameId w = Open();
    itemfeed::SetGold(kInventory, 1, 0);
    itemfeed::CaptureSends(false); // no connection: the request is not sent
    Press(w, kInvAccountChildDeposit);
    EXPECT_TRUE(FrameIsValid(w));
    EXPECT_TRUE(Enabled(w, kInvAccountChildDeposit));
    itemfeed::CaptureSends(true);
}

// Materials: a material names its element in its modifier 592.
constexpr uint32_t kMaterialBagId = 300, kMaterial = 31, kOther = 32, kMaterialType = 11;

class InvElementBagTest : public InvAccountTest {
public:
    void SetUp() override {
        InvAccountTest::SetUp();
        if (HasFatalFailure()) return;
        std::vector<bool> taken(kInvElementCells, false);
        for (uint32_t e = 0; e < kItemCliElementNone; ++e) {
            const uint32_t c = InvElementCell(e);
            if (c == kInvElementNone) continue;
            if (taken[c]) {
                if (m_shadowed == kInvElementNone) m_shadowed = e;
                continue;
            }
            taken[c] = true;
            if (m_element == kInvElementNone) m_element = e;
            ++m_cells;
        }
        itemfeed::Bag(kInventory, itemfeed::kStorage, kInvStorageMaterialBag, kMaterialBagId, kItemCliElementNone);
        itemfeed::Item(kMaterial, kMaterialType, 0, 7, 0, 0, 0, {itemfeed::Modifier(592, m_element)});
        itemfeed::Item(kOther, 2, 0, 1);
    }
    FrameId Cell(FrameId page) const { return FrameGetChild(page, InvElementCell(m_element) + 1); }
    uint32_t m_element = kInvElementNone, m_shadowed = kInvElementNone, m_cells = 0; // m_cells: distinct cells
};

TEST_F(InvElementBagTest, EachCellShowsOneElementAndAnElementWhoseCellIsTakenIsRefused) {
    ASSERT_GT(m_cells, 0u);
    for (uint32_t e = 0; e < kItemCliElementNone; ++e) {
        const uint32_t c = InvElementCell(e);
        if (c != kInvElementNone) {
            EXPECT_LT(c, kInvElementCells) << e;
        }
    }
    EXPECT_EQ(InvElementCell(kItemCliElementNone), kInvElementNone);
    EXPECT_EQ(InvElementCell(0xFFFFFFFF), kInvElementNone);
    const FrameId page = Create(&InvElementBagProc, 0, 1, intptr_t(kInvStorageMaterialBag));
    uint32_t children = 0;
    for (uint32_t c = 0; c < kInvElementCells; ++c) children += FrameGetChild(page, c + 1) ? 1 : 0;
    EXPECT_EQ(children, m_cells);
    if (m_shadowed == kInvElementNone) GTEST_SKIP() << "the type table gives every element its own cell";
    // A material of an element whose cell an earlier element took is not stored in that cell.
    itemfeed::Item(kOther + 1, kMaterialType, 0, 3, 0, 0, 0, {itemfeed::Modifier(592, m_shadowed)});
    itemfeed::Place(kInventory, kOther + 1, kBag0, 2);
    EXPECT_EQ(DragOver(page, kInvDragItem, kOther + 1), 0);
    Drop(page, kInvDragItem, kOther + 1);
    EXPECT_TRUE(Moves().empty());
}

TEST_F(InvElementBagTest, ThePageShowsTheBagByElementAndFollowsItsNotices) {
    itemfeed::Place(kInventory, kMaterial, kMaterialBagId, m_element);
    const FrameId page = Create(&InvElementBagProc, 0, 1, intptr_t(kInvStorageMaterialBag));
    ASSERT_TRUE(FrameIsValid(page));
    EXPECT_EQ(InvElementSlotItem(Cell(page)), kMaterial);
    // Without its border (style 0x1000) the page is as large as its cells.
    const FrameId bare = Create(&InvElementBagProc, 0x1000, 2, intptr_t(kInvStorageMaterialBag));
    const FrameSize size = FrameCalcSize(bare, FrameSize{500, 500});
    EXPECT_EQ(size.w, 208.0f);
    EXPECT_EQ(size.h, 4.0f + 20.0f * float((m_cells + 2) / 3));
    itemfeed::TakeOut(kInventory, kMaterial);
    EXPECT_EQ(InvElementSlotItem(Cell(page)), 0u);
    itemfeed::Place(kInventory, kMaterial, kMaterialBagId, m_element);
    EXPECT_EQ(InvElementSlotItem(Cell(page)), kMaterial);
}

TEST_F(InvElementBagTest, OnlyMaterialsAreTakenAndGoToTheirElementsSlot) {
    itemfeed::Place(kInventory, kMaterial, kBag0, 0);
    itemfeed::Place(kInventory, kOther, kBag0, 1);
    const FrameId page = Create(&InvElementBagProc, 0, 1, intptr_t(kInvStorageMaterialBag));
    ASSERT_EQ(ItemCliGetElementKind(kMaterial), m_element);
    EXPECT_EQ(DragOver(page, kInvDragItem, kOther), 0);
    EXPECT_FALSE(InvElementSlotHighlighted(Cell(page)));
    EXPECT_EQ(DragOver(page, kInvDragItem, kMaterial), 3);
    EXPECT_TRUE(InvElementSlotHighlighted(Cell(page)));
    FrameMsgSend(page, kFrameMsgDropTarget, 0, 0);
    EXPECT_FALSE(InvElementSlotHighlighted(Cell(page)));
    Drop(page, kInvDragItem, kOther);
    Drop(page, kInvDragItem, kMaterial, 0x4);
    const uint32_t in[2] = {kOther, 0};
    FrameSend(page, kInvBagMsgMoveIn, reinterpret_cast<intptr_t>(in), 0);
    EXPECT_EQ(Moves(), (std::vector<Words>{{kMaterial, kInvStorageMaterialBag, m_element, 1}}));
}

// A tab names its pane above it, to its left: the tooltip's lower right corner at the tab's
// upper left.
TEST_F(InvAccountTest, ATabsTooltipSitsAboveItToItsLeft) {
    Storage(2);
    const FrameId w = Open();
    FrameSetRect(w, FramePoint{300, 40}, FrameSize{400, 300}); // room for the tooltip on every side
    const FrameId tab = Tab(w, 1);
    ASSERT_TRUE(FrameIsValid(tab));
    PumpTexts(); // the window settles (its texts change its rows' heights) before the tooltip shows
    Advance(0.1f);
    HoverOn(tab);
    Advance(0.5f);
    const FrameId tip = FrameGetTooltipFrame();
    ASSERT_NE(tip, 0u);
    const struct FrameRect owner = FrameGetFrameRect(tab), shown = FrameGetFrameRect(tip);
    EXPECT_FLOAT_EQ(shown.x2, owner.x1);
    EXPECT_FLOAT_EQ(shown.y1, owner.y2);
    MoveTo(1, 1);
}

TEST_F(InvElementBagTest, TheMaterialTabRefusesOtherItemsAndStoresMaterials) {
    Storage(1);
    itemfeed::Place(kInventory, kMaterial, kBag0, 0);
    itemfeed::Place(kInventory, kOther, kBag0, 1);
    const FrameId w = Open(0, 1);
    const FrameId tab = Tab(w, kInvStorageMaterialPage);
    ASSERT_TRUE(FrameIsValid(tab));
    EXPECT_TRUE(FrameIsEnabled(tab));
    EXPECT_EQ(DragOver(tab, kInvDragItem, kOther), 0);
    EXPECT_EQ(DragOver(tab, kInvDragItem, kMaterial), 5);
    Drop(tab, kInvDragItem, kOther);
    Drop(tab, kInvDragItem, kMaterial);
    EXPECT_EQ(Moves(), (std::vector<Words>{{kMaterial, kInvStorageMaterialBag, m_element, 0}}));
}

// A cell's look follows its state: the icon list and the quantity colour (highlighted, holding,
// empty), its element's icon, its tooltip (the material, or the element without one) placed at
// the owner's upper right, and the shared icon lists live exactly as long as some cell does.
TEST_F(InvElementBagTest, ACellsIconColourAndTooltipFollowItsMaterialAndHighlight) {
    itemfeed::Place(kInventory, kMaterial, kMaterialBagId, m_element);
    const FrameId page = Create(&InvElementBagProc, 0, 1, intptr_t(kInvStorageMaterialBag));
    FrameSetRect(page, FramePoint{40, 40}, FrameSize{220, 300});
    for (uint32_t k = 0; k < 3; ++k) EXPECT_NE(InvElementIconList(k), HFrameImageList::None) << k;
    FrameId empty = 0;
    for (uint32_t c = 0; c < kInvElementCells && !empty; ++c)
        if (const FrameId f = FrameGetChild(page, c + 1); f && f != Cell(page)) empty = f;
    ASSERT_NE(empty, 0u);
    const struct {
        const char* what;
        FrameId cell;
        bool highlight;
        uint32_t list;
    } cases[] = {
        {"holding", Cell(page), false, kInvElementListHolding},
        {"empty", empty, false, kInvElementListEmpty},
        {"highlighted", Cell(page), true, kInvElementListHighlighted},
        {"highlighted empty", empty, true, kInvElementListHighlighted},
    };
    for (const auto& c : cases) {
        FrameSend(c.cell, kInvElementMsgHighlight, c.highlight ? 1 : 0, 0);
        const InvElementSlotState s = InvElementSlotRead(c.cell);
        EXPECT_EQ(s.list, c.list) << c.what;
        EXPECT_EQ(s.colour, kInvElementColours[c.list]) << c.what;
        EXPECT_EQ(s.picture, InvElementCell(s.element)) << c.what << ": a cell shows its element's icon";
        FrameSend(c.cell, kInvElementMsgHighlight, 0, 0);
    }
    // Tooltips: the material's with it, the element's without; at the owner's upper right.
    const struct {
        FrameId cell;
        FrameProc proc;
    } tips[] = {{Cell(page), &GmTipItemProc}, {empty, &GmTipItemTypeProc}};
    for (const auto& t : tips) {
        HoverOn(t.cell);
        Advance(0.5f);
        const FrameId tip = FrameGetTooltipFrame();
        ASSERT_NE(tip, 0u);
        EXPECT_TRUE(FrameHasProc(tip, t.proc));
        const struct FrameRect owner = FrameGetFrameRect(t.cell), shown = FrameGetFrameRect(tip);
        EXPECT_FLOAT_EQ(shown.x1, owner.x2);
        EXPECT_FLOAT_EQ(shown.y1, owner.y2);
        MoveTo(1, 1);
        Advance(0.1f);
    }
    // The material leaves: the cell turns grey and names its element.
    itemfeed::TakeOut(kInventory, kMaterial);
    EXPECT_EQ(InvElementSlotRead(Cell(page)).list, kInvElementListEmpty);
    HoverOn(Cell(page));
    Advance(0.5f);
    EXPECT_TRUE(FrameGetTooltipFrame() && FrameHasProc(FrameGetTooltipFrame(), &GmTipItemTypeProc));
    MoveTo(1, 1);
    FrameDestroy(page);
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(InvElementIconList(k), HFrameImageList::None) << k;
}

// A material is dragged away as from an item slot: after three units of movement, with the
// dragged image state; the drag's end clears it and reaches the page's parent as 6.
TEST_F(InvElementBagTest, AMaterialIsDraggedAwayAndTheDragsEndReachesTheParent) {
    itemfeed::Place(kInventory, kMaterial, kMaterialBagId, m_element);
    const FrameId page = Create(&InvElementBagProc, 0, 1, intptr_t(kInvStorageMaterialBag));
    const FrameId cell = Cell(page);
    auto mouse = [&](uint32_t code, float x, float y) {
        const FrameMouseMsg m{0, 0, x, y, 1, code == kFrameMsgMouseUp ? 0u : 1u, 0};
        FrameMsgSend(cell, code, reinterpret_cast<intptr_t>(&m), 0);
    };
    mouse(kFrameMsgMouseDown, 10, 5);
    mouse(kFrameMsgMouseMove, 12, 5);
    EXPECT_EQ(FrameDragSource(), 0u);
    mouse(kFrameMsgMouseMove, 13, 5);
    ASSERT_EQ(FrameDragSource(), cell);
    const uint32_t dragging = kInvElementDragging | kInvElementDragged;
    EXPECT_EQ(InvElementSlotRead(cell).flags & dragging, dragging);
    // The source's cursor over targets: kinds 5 and 6 only; another kind is logged.
    const uint32_t payload = kMaterial;
    for (const auto& [kind, result] : {std::pair<uint32_t, intptr_t>{kInvDragItem, 0}, {kInvDragItem, 3}, {kInvDragBagItem, 0}}) {
        const FrameDragMsg d{10, 10, kind, &payload, result, 0, 0};
        FrameMsgSend(cell, kFrameMsgDragMove, reinterpret_cast<intptr_t>(&d), 0);
    }
    EXPECT_EQ(HvLogLines::Count(L"has no cursor"), 0u);
    const FrameDragMsg other{10, 10, 9, &payload, 0, 0, 0};
    FrameMsgSend(cell, kFrameMsgDragMove, reinterpret_cast<intptr_t>(&other), 0);
    EXPECT_EQ(HvLogLines::Count(L"drag of kind 9 has no cursor"), 1u);
    ClearNotices();
    FrameDragCancel();
    EXPECT_EQ(FrameDragSource(), 0u);
    EXPECT_EQ(InvElementSlotRead(cell).flags, 0u);
    EXPECT_EQ(NoticesOf(6, page).size(), 1u);
}
} // namespace

} // namespace uiinventory_inv_account_test
