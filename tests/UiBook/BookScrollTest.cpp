// The scroll in the book window: the index with nothing offered, drops of page items, the
// offered page inserted by a click, the page taken out, the roll up (the model's sequence) and
// the unroll on the spring, all on the harness's clock.
#include "tests/UiBook/BookSupport.h"

#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Book/BkPages.h"
#include "Ui/Book/BkScroll.h"
#include "Ui/Book/BkSpread.h"
#include "Ui/Book/BkTest.h"
#include "Ui/UiSpring.h"
#include "tests/support/HvLogLines.h"

using namespace booktest;

namespace {

using Words = std::vector<uint32_t>;

// Filled from two places: the create stub adds to `loaded`, and RecordPlayProc adds to `played`.
struct ModelLog {
    std::vector<std::wstring> loaded;
    std::vector<std::pair<uint32_t, uint32_t>> played; // sequence, flags
};
// The stubs capture nothing and cannot reach the fixture, so they share this one static log. SetUp
// replaces it with an empty one, or records would carry over between tests.
ModelLog& Models3d() {
    static ModelLog log;
    return log;
}

// Pushed on the scroll's model control: records the sequences it is told to play.
intptr_t RecordPlayProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The message points at two words, flags first and sequence second, and the log stores them
    // the other way round: words {4, s} become the pair {s, 4}.
    if (msg->code == 74 && wparam) {
        const auto* pair = reinterpret_cast<const uint32_t*>(wparam);
        Models3d().played.push_back({pair[1], pair[0]});
    }
    // Recorded or not, the message still goes on, so recording does not swallow it.
    return FrameDefaultProc(msg, wparam, lparam);
}

// Runs the scroll with stubbed model calls, so a test can see which models are loaded and which
// sequences are asked for without real graphics.
class BookScrollTest : public BookTest {
public:
    void SetUp() override {
        BookTest::SetUp();
        // This has to be in place before a window is opened, because the first test expects the
        // presentation to carry BookScrollProc.
        BkMainSetKindProc(1, &BookScrollProc);
        Models3d() = ModelLog{};
        Ctl3dModelCalls calls{};
        calls.create = [](const wchar_t* name, const Vector3&, uint32_t, const HGrTexture*) {
            Models3d().loaded.push_back(name ? name : L"");
            // The other stubs ignore the handle they are given, so its value matters only to the
            // control that keeps it.
            return HModel(7);
        };
        calls.close = [](HModel) {};
        // Nothing is logged here; sequences are recorded from the control's message in
        // RecordPlayProc.
        calls.playSequence = [](HModel, uint32_t, uint32_t) {};
        calls.hasGraphics = [](HModel) { return 1u; };
        Ctl3dModelSetCalls(&calls);
    }
    void TearDown() override {
        // The base class destroys the window first, while the model stubs are still installed, so
        // closing its model does not reach the real calls.
        BookTest::TearDown();
        Ctl3dModelSetCalls(nullptr);
        BkMainSetKindProc(1, nullptr);
    }
    FrameId Scroll() const { return Presentation(); }
    // The recorder is pushed after the window has opened, so `played` holds nothing from the
    // opening itself. Tests that check `played` must open the scroll through here, not through
    // Open.
    FrameId OpenScroll(uint32_t item) {
        if (!Open(item)) return 0;
        FramePushProc(FrameGetChild(Scroll(), kBkScrollChildModel), &RecordPlayProc, 0);
        return Scroll();
    }
    // Needs an open scroll, since the pointer is not checked.
    const BkScrollState& State() const { return *BkScrollGetState(Scroll()); }
    FrameId Index() const { return BkContentOf(Scroll(), kBkScrollChildIndex); }
    FrameId Page() const { return BkContentOf(Scroll(), kBkScrollChildPage); }
    bool HostShown(uint32_t id) const { return FrameIsShown(FrameGetChild(Scroll(), id)) != 0; }
    // Probes row ids 0 to 19 and returns those that exist, in ascending order. A row's id is its
    // one-based page number, so the page with index 3 is found as 4; ids from 20 up would go
    // unnoticed.
    std::vector<int32_t> Rows() const {
        std::vector<int32_t> pages;
        const FrameId rows = BkRowsOf(Index(), kBkScrollIndexChildRows);
        for (uint32_t i = 0; i < 20; ++i)
            if (BkRowOf(rows, i)) pages.push_back(int32_t(i));
        return pages;
    }
    // Message 40 for a drag of `kind` carrying `item`: the scroll's answer.
    int32_t DragOver(uint32_t kind, uint32_t item) {
        // No test expects -7, so a message left unanswered cannot pass for a refusal, which is 0.
        int32_t answer = -7;
        FrameDragMsg d{10, 10, kind, &item, reinterpret_cast<intptr_t>(&answer), 0, 0};
        FrameMsgSend(Scroll(), kFrameMsgDragOver, reinterpret_cast<intptr_t>(&d), 0);
        return answer;
    }
    void Drop(uint32_t kind, uint32_t item) {
        // The answer is thrown away; tests judge a drop by the state it leaves.
        int32_t answer = 0;
        FrameDragMsg d{10, 10, kind, &item, reinterpret_cast<intptr_t>(&answer), 0, 0};
        FrameMsgSend(Scroll(), kFrameMsgDrop, reinterpret_cast<intptr_t>(&d), 0);
    }
};

TEST_F(BookScrollTest, WithNothingOfferedTheIndexListsNoRowsAndDimsPageOne) {
    BookItem(600, 12); // 9 pages, none in the scroll
    // A missing page of this very book is in the bag, yet it must not count as offered until it is
    // dropped.
    Carry(601, PageKey(12, 0), 1);
    ASSERT_NE(Open(600), 0u);
    ASSERT_TRUE(FrameHasProc(Scroll(), &BookScrollProc));
    EXPECT_EQ(Models3d().loaded.size(), 1u);
    EXPECT_TRUE(HostShown(kBkScrollChildIndex));
    EXPECT_FALSE(HostShown(kBkScrollChildPage));
    // -1 stands for no offer, and shown page 0 stands for the index.
    EXPECT_EQ(State().offeredItem, -1);
    EXPECT_EQ(State().shownPage, 0u);
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(FrameIsShown(FrameGetChild(Index(), kBkScrollIndexChildHint)), 0u);
    const FrameId slot = FrameGetChild(Index(), kBkScrollIndexChildSlot);
    EXPECT_EQ(FrameGetAlpha(slot), 0.5f); // page 1 is missing
}

TEST_F(BookScrollTest, DropsAreTakenOnlyForMissingPagesOfThisBookWhileTheScrollHoldsNone) {
    BookItem(610, 12, 0);
    Carry(611, PageKey(12, 3), 1);  // page 4 of this book
    Carry(612, PageKey(4, 1), 2);   // a page of another book
    Carry(613, 5, 3);               // no page at all
    ASSERT_NE(Open(610), 0u);
    struct Case {
        uint32_t kind, item;
        int32_t answer;
    };
    // The same item 611 is taken as an item drag and refused as a page drag, so the kind counts as
    // well as the page. Item 0 must be refused too.
    const Case cases[] = {{kBkDragItem, 611, 3}, {kBkDragPage, 611, 0}, {kBkDragItem, 612, 0}, {kBkDragItem, 613, 0},
                          {kBkDragItem, 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(DragOver(c.kind, c.item), c.answer) << c.kind << "/" << c.item;
    Drop(kBkDragItem, 612); // refused: nothing offered
    EXPECT_EQ(State().offeredItem, -1);
    Drop(kBkDragItem, 611);
    EXPECT_EQ(State().offeredItem, 611);
    EXPECT_EQ(DragOver(kBkDragItem, 611), 0); // already on offer
    // A scroll that holds a page takes nothing.
    BookItem(620, 12, 0b1);
    // Page 4 is missing from this scroll as well, so it is the held page 1 that causes the
    // refusal.
    Carry(621, PageKey(12, 3), 4);
    ASSERT_NE(Open(620), 0u);
    ASSERT_NE(Scroll(), 0u);
    EXPECT_EQ(DragOver(kBkDragItem, 621), 0);
}

TEST_F(BookScrollTest, TheOfferedPageIsListedAndAClickInsertsItRollingTheScrollUp) {
    BookItem(630, 12, 0);
    Carry(631, PageKey(12, 3), 1);
    PageTexts(12, 3, Coded(5001), Coded(5002), L"");
    ASSERT_NE(OpenScroll(630), 0u);
    Drop(kBkDragItem, 631);
    // Page index 3 is listed as row 4.
    EXPECT_EQ(Rows(), (std::vector<int32_t>{4}));
    EXPECT_NE(FrameIsShown(FrameGetChild(Index(), kBkScrollIndexChildHint)), 0u);
    EXPECT_EQ(FrameGetAlpha(FrameGetChild(Index(), kBkScrollIndexChildSlot)), 1.0f);
    // The row's insert button.
    Sent().clear();
    const FrameId row = BkRowOf(BkRowsOf(Index(), kBkScrollIndexChildRows), 4);
    ASSERT_NE(row, 0u);
    EXPECT_NE(FrameIsEnabled(FrameGetChild(row, kBkRowChildButton)), 0u);
    FrameNotify(FrameGetChild(row, kBkRowChildButton), 6, 0, 0);
    // The request carries the scroll, the page item and the zero-based index 3, whereas shownPage
    // below is the one-based 4.
    EXPECT_EQ(Sent(), (std::vector<Words>{{108, 630, 631, 3}}));
    EXPECT_EQ(Models3d().played, (std::vector<std::pair<uint32_t, uint32_t>>{{kBkScrollRollSequence, 4}}));
    EXPECT_EQ(State().phase, 0u);
    EXPECT_EQ(State().openTarget, 0.0f);
    // The page to show is chosen at the click, while the scroll is still rolling up.
    EXPECT_EQ(State().shownPage, 4u);
    // Rolled up, it waits for the server's page before unrolling.
    Advance(2.0f, 0.05f);
    EXPECT_EQ(State().phase, 0u);
    EXPECT_LT(State().openAmount, 0.1f);
    // Stands in for the server's answer: bit 3 is page 4. A single step is then enough to start
    // the unroll.
    BkContextGet()->pageMask = 0b1000;
    Step(0.05f);
    EXPECT_EQ(State().phase, 1u);
    EXPECT_TRUE(HostShown(kBkScrollChildPage));
    EXPECT_FALSE(HostShown(kBkScrollChildIndex));
    // The spring only approaches its target, so it gets ample time and the check allows a small
    // remainder.
    Advance(6.0f, 0.05f);
    EXPECT_GT(State().openAmount, 0.99f);
}

TEST_F(BookScrollTest, TakingThePageOutRollsUpAndUnrollsOnTheIndex) {
    BookItem(640, 3, 0b1); // one page, in the scroll
    ASSERT_NE(OpenScroll(640), 0u);
    EXPECT_EQ(State().shownPage, 1u);
    EXPECT_TRUE(HostShown(kBkScrollChildPage));
    Sent().clear();
    FrameNotify(FrameGetChild(Page(), kBkScrollPageChildTakeOut), 6, 0, 0);
    EXPECT_EQ(Sent(), (std::vector<Words>{{109, 640, 0, 0, 0xFF}}));
    EXPECT_EQ(Models3d().played.size(), 1u);
    EXPECT_EQ(State().shownPage, 0u);
    // The button goes dead at the click, before the mask changes, so the same page cannot be asked
    // for twice.
    EXPECT_EQ(FrameIsEnabled(FrameGetChild(Page(), kBkScrollPageChildTakeOut)), 0u);
    // With the mask empty the scroll may unroll again, and shown page 0 brings up the index.
    BkContextGet()->pageMask = 0;
    Advance(3.0f, 0.05f);
    EXPECT_EQ(State().phase, 1u);
    EXPECT_TRUE(HostShown(kBkScrollChildIndex));
    EXPECT_FALSE(HostShown(kBkScrollChildPage));
}

TEST_F(BookScrollTest, TheOpeningFollowsTheSpringWithoutSnapping) {
    BookItem(650, 3, 0);
    ASSERT_NE(Open(650), 0u);
    // The target is set by hand so that the movement starts without a click or a request.
    const_cast<BkScrollState&>(State()).openTarget = 0;
    UiSpring s{1.0f, 1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        // The update is called directly with the same 0.1 steps as the reference spring. The
        // comparison is exact, so both must do the same arithmetic; clamping or snapping on the
        // way would show.
        BkScrollUpdate(Scroll(), 0.1f);
        UiSpringStep(&s, 0.1f);
        EXPECT_EQ(State().openAmount, s.current) << i;
        EXPECT_EQ(State().openSpeed, s.velocity) << i;
    }
}

TEST_F(BookScrollTest, AnOfferedItemLeavingItsSlotIsNoLongerOffered) {
    BookItem(660, 12, 0);
    Carry(661, PageKey(12, 1), 1);
    ASSERT_NE(Open(660), 0u);
    Drop(kBkDragItem, 661);
    ASSERT_EQ(State().offeredItem, 661);
    // The item's id is the middle word. Another item leaving its slot, here 999, must not disturb
    // the offer.
    const uint32_t other[3] = {0, 999, 0};
    FrameSend(Scroll(), kBkMsgItemLeft, reinterpret_cast<intptr_t>(other), 0);
    EXPECT_EQ(State().offeredItem, 661);
    const uint32_t gone[3] = {0, 661, 0};
    FrameSend(Scroll(), kBkMsgItemLeft, reinterpret_cast<intptr_t>(gone), 0);
    EXPECT_EQ(State().offeredItem, -1);
    EXPECT_TRUE(Rows().empty());
}

TEST_F(BookScrollTest, TheOfferedItemIsDraggedBackFromTheIndexAfterThreeUnits) {
    BookItem(670, 12, 0);
    Carry(671, PageKey(12, 1), 1);
    ASSERT_NE(Open(670), 0u);
    const FrameId slot = FrameGetChild(Index(), kBkScrollIndexChildSlot);
    // Messages go straight to the slot, so the coordinates matter only relative to the press.
    auto mouse = [&](uint32_t code, float x, float y) {
        FrameMouseMsg m{0, 0, x, y, 1, code == kFrameMsgMouseUp ? 0u : 1u, 0};
        FrameMsgSend(slot, code, reinterpret_cast<intptr_t>(&m), 0);
    };
    // Nothing offered: a press arms nothing.
    mouse(kFrameMsgMouseDown, 10, 10);
    mouse(kFrameMsgMouseMove, 20, 20);
    EXPECT_EQ(FrameDragSource(), 0u);
    mouse(kFrameMsgMouseUp, 20, 20);
    Drop(kBkDragItem, 671);
    mouse(kFrameMsgMouseDown, 10, 10);
    // Two units on each axis is about 2.83 in a straight line. The next move lies exactly 3 from
    // the press and does start the drag, so the limit is inclusive.
    mouse(kFrameMsgMouseMove, 12, 12); // under three units
    EXPECT_EQ(FrameDragSource(), 0u);
    mouse(kFrameMsgMouseMove, 13, 10);
    EXPECT_EQ(FrameDragSource(), slot);
    // Dropped elsewhere: the offer is taken back.
    FrameDragMsg end{0, 0, kBkDragItem, nullptr, 1, 0, 0};
    FrameMsgSend(slot, kFrameMsgDragEnd, reinterpret_cast<intptr_t>(&end), 0);
    EXPECT_EQ(State().offeredItem, -1);
    // The end message above was sent by hand, so the drag is cancelled explicitly to leave none
    // running at teardown.
    FrameDragCancel();
}

} // namespace
