// The frame list: stacking from the y2 edge, sizes, hidden rows with and without style 0x2000,
// sorted insertion and the merge sort, placing one row, find and move, row notifications, the
// selection layer with selectable-text rows, and misuse.
#include "tests/support/HvAssertCases.h"
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"

#include <string>

namespace {

// A row of a fixed height (its creation argument) and a width of its height times two; it records
// the control messages 70 and 71 it gets.
std::vector<std::pair<uint32_t, uint32_t>> g_rowMsgs; // {child id, code}
// Calls with frame 0, and codes with no answer here, go on to FrameDefaultProc. Codes 70 and 71
// are recorded and then passed on as well, so the recording does not change what the row does.
intptr_t RowProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame != 0) {
        // wp points at the creation argument. The height is kept in the instance word itself, so a
        // row owns no memory and has nothing to release when it goes away.
        if (msg->code == kFrameMsgAttach) {
            *msg->instance = static_cast<uintptr_t>(*reinterpret_cast<const intptr_t*>(wp));
            return 0;
        }
        // The offered size is ignored: a row made with height 35 answers 70 by 35 whatever room
        // there is. Tests can therefore work out a list's measure from the row heights alone.
        if (msg->code == kFrameMsgSizeQuery) {
            const float h = static_cast<float>(*msg->instance);
            *reinterpret_cast<FrameSizeQuery*>(wp)->answer = FrameSize{2 * h, h};
            return 0;
        }
        if (msg->code == 70 || msg->code == 71) g_rowMsgs.push_back({FrameGetChildId(msg->frame), msg->code});
    }
    return FrameDefaultProc(msg, wp, lp);
}

// Rows order by their child id divided by ten: ids 10 and 11 compare equal.
uint32_t ByTens(FrameId a, FrameId b) { return FrameGetChildId(a) / 10 > FrameGetChildId(b) / 10 ? 1 : 0; }

// A parent that keeps copies of the list's notification 6 records while they are valid.
std::vector<CtlFrameListRowNotice> g_copies;
intptr_t CatcherProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame != 0 && msg->code == kFrameMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wp);
        // The code is tested before the cast because wparam is read as a pointer to a row notice
        // only for code 6. The record is copied by value so that the test can look at it after the
        // notification has returned.
        if (n->code == 6) g_copies.push_back(*reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam));
    }
    return FrameDefaultProc(msg, wp, lp);
}

// Adds up rows, not calls: one layout pass over two rows makes 2, and a second pass would make 4.
uint32_t g_layoutCalls = 0;
// Places nothing, so the rows keep the positions the list gave them earlier.
void CountingLayout(const Array<FrameId>* rows, const FrameSize*) { g_layoutCalls += rows->Count(); }
void FixedMeasure(const Array<FrameId>*, FrameSizeQuery* q) { *q->answer = FrameSize{7, 9}; }

class CtlFrameListTest : public UiHarness {
protected:
    // The procedures above are plain functions and can only record into globals, so what an
    // earlier test left there has to be emptied before each test.
    void SetUp() override {
        UiHarness::SetUp();
        g_rowMsgs.clear();
        g_copies.clear();
        g_layoutCalls = 0;
    }
    // The list is 200 wide and 300 high. Row positions are relative to it and y grows upwards, so
    // the stacking starts at y 300 and a first row of height 20 sits at 280.
    FrameId List(uint32_t style = 0, FrameProc proc = &CtlFrameListProc) {
        FrameId f = CreateAt(proc, FrameRect{100, 100, 300, 400}, style, 4);
        Step(0.016f);
        return f;
    }
    // The height travels as the creation argument that RowProc reads on attach. No step is run
    // here, so a test that checks positions calls Step after adding.
    static FrameId Add(FrameId list, uint32_t id, intptr_t height = 20, uint32_t style = 0) {
        return CtlFrameListAddFrame(list, style, id, &RowProc, height);
    }
    // Follows the sibling chain from the first child until there is no next one. Hidden rows are
    // part of the chain, so they show up in the result too.
    static std::vector<uint32_t> Order(FrameId list) {
        std::vector<uint32_t> out;
        for (FrameId r = FrameGetRelative(list, kFrameRelFirstChild, 0); r; r = FrameGetRelative(list, kFrameRelNextChild, r))
            out.push_back(FrameGetChildId(r));
        return out;
    }
    static FramePoint PosOf(FrameId f) {
        FramePoint p{-1, -1};
        FrameGetGeometry(f, &p, nullptr, nullptr, nullptr);
        return p;
    }
    // Starts from 9, 9 so that a request that writes nothing cannot pass for the answer "nothing
    // selected", which has 0 in its first field.
    static CtlFrameListSelection Selection(FrameId list) {
        CtlFrameListSelection s{9, 9};
        CtlFrameListGetSelection(list, &s);
        return s;
    }
};

TEST_F(CtlFrameListTest, RowsStackFromTheTopAndHiddenRowsShrinkTheList) {
    for (uint32_t style : {0u, uint32_t{kCtlFrameListStyleKeepHidden}}) {
        FrameId list = List(style);
        const FrameId a = Add(list, 1, 20), b = Add(list, 2, 30), c = Add(list, 3, 40);
        Step(0.016f);
        // From the edge at 300 each row takes its own height: 300 - 20 = 280, 280 - 30 = 250 and
        // 250 - 40 = 210.
        EXPECT_EQ(PosOf(a).y, 280.0f);
        EXPECT_EQ(PosOf(b).y, 250.0f);
        EXPECT_EQ(PosOf(c).y, 210.0f);
        FrameSize size{0, 0};
        FrameGetGeometry(a, nullptr, &size, nullptr, nullptr);
        EXPECT_EQ(size.w, 200.0f) << "rows take the whole width";
        // The height is the sum 20 + 30 + 40, not the 500 offered, while the width is simply the
        // 150 offered.
        EXPECT_EQ(FrameCalcSize(list, FrameSize{150, 500}).h, 90.0f);
        EXPECT_EQ(FrameCalcSize(list, FrameSize{150, 500}).w, 150.0f);

        CtlFrameListShowFrame(list, 2, 0);
        Step(0.016f);
        EXPECT_EQ(CtlQuery78(list, 2), 0u);
        // Row 2 is 30 high. With the style that space stays counted, so row 3 remains at 210 and
        // the total at 90. Without it row 3 follows row 1 directly: 300 - 20 - 40 = 240, and the
        // total is 60.
        if (style) {
            EXPECT_EQ(PosOf(c).y, 210.0f) << "the hidden row keeps its place as a gap";
            EXPECT_EQ(FrameCalcSize(list, FrameSize{150, 500}).h, 90.0f);
        } else {
            EXPECT_EQ(PosOf(c).y, 240.0f) << "the list closes up";
            EXPECT_EQ(FrameCalcSize(list, FrameSize{150, 500}).h, 60.0f);
        }
        FrameDestroy(list);
    }
    FrameId widest = List(kCtlFrameListStyleWidest);
    Add(widest, 1, 20);
    Add(widest, 2, 35);
    // The rows ask for 40 and 70. This style answers with the larger of them instead of the 500
    // offered.
    EXPECT_EQ(FrameCalcSize(widest, FrameSize{500, 500}).w, 70.0f);
}

TEST_F(CtlFrameListTest, CallbacksReplaceTheLayoutAndTheMeasure) {
    FrameId list = List();
    const FrameId a = Add(list, 1, 20);
    Add(list, 2, 20);
    Step(0.016f);
    CtlSend82(list, reinterpret_cast<intptr_t>(&CountingLayout));
    CtlSend83(list, reinterpret_cast<intptr_t>(&FixedMeasure));
    // Only the width changes, from 200 to 220. The height stays 300, so the expected y of the
    // first row is still 280 after the layout.
    FrameSetRect(list, FramePoint{100, 100}, FrameSize{220, 300});
    Step(0.016f);
    EXPECT_EQ(g_layoutCalls, 2u) << "the callback got both rows";
    EXPECT_EQ(PosOf(a).y, 280.0f) << "and the rows stay where they were";
    EXPECT_EQ(FrameCalcSize(list, FrameSize{500, 500}).w, 7.0f);
    // Null brings back the built-in layout and measure. The height is then 20 + 20 = 40 again
    // instead of the 9 from FixedMeasure.
    CtlSend82(list, 0);
    CtlSend83(list, 0);
    Step(0.016f);
    EXPECT_EQ(FrameCalcSize(list, FrameSize{500, 500}).h, 40.0f);
}

TEST_F(CtlFrameListTest, ASortedListPutsNewRowsInTheirPlace) {
    FrameId list = List();
    // The compare function is set while the list is empty, so the final order comes from placing
    // each row as it is added and not from a sort of the whole list.
    CtlSend84(list, reinterpret_cast<intptr_t>(&ByTens));
    // A new row that does not come after the first row goes in front of it, even when equal.
    for (uint32_t id : {30u, 10u, 20u, 11u, 31u, 5u, 21u}) Add(list, id);
    // Row 11 stands before 10 because 10 was the first row when it arrived. Rows 21 and 31 arrived
    // when 20 and 30 were further back, so they went behind their equals.
    EXPECT_EQ(Order(list), (std::vector<uint32_t>{5, 11, 10, 20, 21, 30, 31}));
}

TEST_F(CtlFrameListTest, SortingIsStableAndHappensOnlyWhenAsked) {
    FrameId list = List();
    for (uint32_t id : {30u, 10u, 21u, 20u, 11u, 5u}) Add(list, id);
    // Setting a new compare function on a filled list sorts it at once. 10 was added before 11 and
    // 21 before 20, and both pairs come out in that order.
    CtlSend84(list, reinterpret_cast<intptr_t>(&ByTens));
    EXPECT_EQ(Order(list), (std::vector<uint32_t>{5, 10, 11, 21, 20, 30})) << "equal rows keep their order";
    // A move ignores the compare function and may leave the list unsorted. Setting the same
    // function again does not repair that; command 80 does.
    CtlFrameListMoveFrame(list, 30, kCtlFrameListMoveFront, 0);
    CtlSend84(list, reinterpret_cast<intptr_t>(&ByTens));
    EXPECT_EQ(Order(list).front(), 30u) << "the same compare function again does not sort";
    CtlCmd80(list);
    EXPECT_EQ(Order(list), (std::vector<uint32_t>{5, 10, 11, 21, 20, 30}));
    // Message 81 takes out one row by id and places it again. Row 5 has to travel from the end to
    // the front here, and row 30 below goes the other way, so both directions are covered.
    CtlFrameListMoveFrame(list, 5, kCtlFrameListMoveEnd, 0);
    CtlSend81(list, 5);
    EXPECT_EQ(Order(list), (std::vector<uint32_t>{5, 10, 11, 21, 20, 30})) << "one row put back in its place";
    CtlFrameListMoveFrame(list, 30, kCtlFrameListMoveFront, 0);
    CtlSend81(list, 30);
    EXPECT_EQ(Order(list), (std::vector<uint32_t>{5, 10, 11, 21, 20, 30}));
    // Clearing the compare function leaves the current order alone, and command 80 has nothing to
    // sort by after that.
    CtlSend84(list, 0);
    CtlFrameListMoveFrame(list, 30, kCtlFrameListMoveFront, 0);
    CtlCmd80(list);
    EXPECT_EQ(Order(list).front(), 30u) << "no compare function: no sort";

    // Larger lists, every size up to 40 rows: the result is sorted and stable.
    for (uint32_t n = 1; n <= 40; ++n) {
        FrameId big = List();
        // The factor 37 mixes the groups: for n = 5 the ids are 100, 121, 140, 111, 130. Each
        // group occurs once unless n is 37, where every product leaves remainder 0 and all rows
        // compare equal.
        for (uint32_t i = 0; i < n; ++i) Add(big, 100 + ((i * 37) % n) * 10 + (i % 2));
        CtlSend84(big, reinterpret_cast<intptr_t>(&ByTens));
        const std::vector<uint32_t> o = Order(big);
        for (size_t i = 1; i < o.size(); ++i) EXPECT_LE(o[i - 1] / 10, o[i] / 10) << n << " rows";
        FrameDestroy(big);
    }
}

TEST_F(CtlFrameListTest, FindAndMoveRows) {
    FrameId list = List();
    FrameId row = 77;
    uint32_t id = 77;
    for (uint32_t how : {kCtlFrameListFindFirst, kCtlFrameListFindLast}) {
        // Both outputs are set to 77 before each call, so the zeros prove that an empty list
        // writes them and does not just leave them untouched.
        row = id = 77;
        CtlFrameListFindFrame(list, how, 0, &row, &id);
        EXPECT_EQ(row, 0u);
        EXPECT_EQ(id, 0u);
        row = id = 77;
        CtlFrameListFindShownFrame(list, how, 0, &row, &id);
        EXPECT_EQ(row, 0u);
        EXPECT_EQ(id, 0u);
    }
    EXPECT_EQ(CtlGet77(list), 1u);
    for (uint32_t i = 1; i <= 4; ++i) Add(list, i);
    EXPECT_EQ(CtlGet77(list), 0u);
    // With rows 1 and 3 hidden the two searches give different answers. Going on from 2, the plain
    // one finds 3 while the shown one skips it and finds 4. Going back from 2, the shown one finds
    // nothing and gives 0.
    CtlFrameListShowFrame(list, 1, 0);
    CtlFrameListShowFrame(list, 3, 0);
    struct Case {
        uint32_t how, from;
        uint32_t any, shown;
    } cases[] = {{kCtlFrameListFindNext, 2, 3, 4}, {kCtlFrameListFindPrevious, 4, 3, 2}, {kCtlFrameListFindPrevious, 2, 1, 0},
                 {kCtlFrameListFindNext, 4, 0, 0}, {kCtlFrameListFindFirst, 0, 1, 2},  {kCtlFrameListFindLast, 0, 4, 4}};
    for (const Case& c : cases) {
        CtlFrameListFindFrame(list, c.how, c.from, &row, &id);
        EXPECT_EQ(id, c.any) << c.how << " from " << c.from;
        EXPECT_EQ(row, c.any ? CtlQuery75(list, c.any) : 0u);
        CtlFrameListFindShownFrame(list, c.how, c.from, nullptr, &id);
        EXPECT_EQ(id, c.shown) << c.how << " from " << c.from << " (shown)";
    }
    CtlFrameListFindFrame(list, kCtlFrameListFindFirst, 0, nullptr, nullptr); // both outputs may be null
    // Looking up an id that is not in the list gives 0, unlike removing one with message 72, which
    // asserts.
    EXPECT_EQ(CtlQuery75(list, 9), 0u);

    // The moves build on each other: every case starts from the order the previous one left, so
    // cases cannot be reordered or dropped alone. Front and end need no reference row and pass 0.
    struct Move {
        uint32_t id, where, reference;
        std::vector<uint32_t> order;
    } moves[] = {{1, kCtlFrameListMoveAfter, 3, {2, 3, 1, 4}}, {4, kCtlFrameListMoveBefore, 2, {4, 2, 3, 1}},
                 {3, kCtlFrameListMoveFront, 0, {3, 4, 2, 1}}, {3, kCtlFrameListMoveEnd, 0, {4, 2, 1, 3}}};
    for (const Move& m : moves) {
        CtlFrameListMoveFrame(list, m.id, m.where, m.reference);
        EXPECT_EQ(Order(list), m.order) << m.id << " " << m.where;
    }
    Step(0.016f);
    FrameRect r{0, 0, 0, 0};
    // The order is now 4, 2, 1, 3, with 1 and 3 hidden. Row 4 is at y 280 to 300 in the list, and
    // the list's own corner at 100, 100 turns that into 380 to 400.
    CtlFrameListGetFrameRect(list, 4, &r);
    EXPECT_EQ(r.x1, 100.0f);
    EXPECT_EQ(r.x2, 300.0f);
    EXPECT_EQ(r.y2, 400.0f) << "the first shown row, in root coordinates";
    EXPECT_EQ(r.y1, 380.0f);
    // Message 72 removes a single row, and command 70 removes all that are left, the hidden ones
    // included, so the list reports itself empty again.
    CtlSend72(list, 4);
    CtlCmd70(list);
    EXPECT_EQ(CtlGet77(list), 1u);
}

TEST_F(CtlFrameListTest, RowNotificationsReachTheParentAsSix) {
    FrameId catcher = CreateAt(&CatcherProc, FrameRect{0, 0, 600, 600}, 0, 9);
    FrameId list = Create(&CtlFrameListProc, 0, 4, 0, nullptr, catcher);
    const FrameId row = Add(list, 12);
    // The row's own code goes inside the record and the list's code is 6 every time. The second
    // call shows that a row's 6 is wrapped like any other code and not passed through bare.
    FrameNotify(row, 9, 41, 42);
    FrameNotify(row, 6, 43, 0);
    ASSERT_EQ(g_copies.size(), 2u);
    EXPECT_EQ(g_copies[0].frame, row);
    EXPECT_EQ(g_copies[0].childId, 12u);
    EXPECT_EQ(g_copies[0].code, 9u);
    EXPECT_EQ(g_copies[0].a, 41);
    EXPECT_EQ(g_copies[0].b, 42);
    EXPECT_EQ(g_copies[1].code, 6u);
    EXPECT_EQ(g_copies[1].a, 43);
}

TEST_F(CtlFrameListTest, TheSelectionLayerSelectsTheFirstRowAndRowsThatAsk) {
    FrameId list = List(kCtlFrameListStyleSelectFirst, &CtlFrameListSelProc);
    std::vector<FrameId> rows;
    for (uint32_t id = 1; id <= 3; ++id) {
        // These rows are selectable texts, not RowProc rows, because the test needs rows that keep
        // a selected state and raise a notification when clicked.
        rows.push_back(CtlFrameListAddFrame(list, 0, id, &CtlTextSelectableProc, 0));
        CtlSend79(rows.back(), reinterpret_cast<intptr_t>(L"Row"));
    }
    Step(0.016f);
    EXPECT_EQ(Selection(list).selected, 1u);
    EXPECT_EQ(Selection(list).childId, 1u) << "only the first row added";
    EXPECT_EQ(CtlGetZ74(rows[0]), 1u);
    EXPECT_EQ(CtlGetZ74(rows[1]), 0u);
    // Adding the first row has already selected it, so the earlier notices are dropped and only
    // those caused by the click are compared.
    ClearNotices();
    ClickOn(rows[2]);
    EXPECT_EQ(Selection(list).childId, 3u);
    EXPECT_EQ(CtlGetZ74(rows[0]), 0u);
    EXPECT_EQ(CtlGetZ74(rows[2]), 1u);
    // Deselected 1, selected 3, then the row's choice (its 8) as the list's 6.
    std::vector<std::pair<uint32_t, intptr_t>> heard;
    // The wparam of a 6 is a pointer to a record and has no fixed value, so it is replaced by 0.
    // For 7 and 8 it is the row's id and is compared.
    for (const UiNotice& n : Notices())
        if (n.sender == list && n.code >= 6) heard.push_back({n.code, n.code == 6 ? 0 : n.wparam});
    EXPECT_EQ(heard, (std::vector<std::pair<uint32_t, intptr_t>>{{7, 1}, {8, 3}, {6, 0}}));
    CtlCmd86(list);
    EXPECT_EQ(Selection(list).selected, 0u);
    CtlSend88(list, 2);
    EXPECT_EQ(Selection(list).childId, 2u);
    ClearNotices();
    CtlSend88(list, 2);
    EXPECT_TRUE(NoticesOf(8, list).empty()) << "selecting the selected row again does nothing";
}

TEST_F(CtlFrameListTest, ALostSelectionMovesToAShownNeighbourWithStyle8000) {
    struct Case {
        uint32_t style;
        uint32_t selected;
        bool hide; // hide the row instead of removing it
        uint32_t hidden; // a row hidden before (0: none)
        CtlFrameListSelection after;
    } cases[] = {
        {kCtlFrameListStyleSelectNext, 2, false, 0, {1, 3}},
        {kCtlFrameListStyleSelectNext, 2, false, 3, {1, 4}},
        {kCtlFrameListStyleSelectNext, 4, false, 0, {1, 3}},
        {kCtlFrameListStyleSelectNext, 4, true, 3, {1, 2}},
        {kCtlFrameListStyleSelectNext, 2, true, 0, {1, 3}},
        {0, 2, false, 0, {0, 2}},
        {0, 2, true, 0, {0, 2}},
    };
    // The next shown row is tried first, then the ones before: losing 2 selects 3, or 4 if 3 is
    // hidden. Row 4 has nothing after it, so losing it selects 3, or 2 if 3 is hidden.
    for (const Case& c : cases) {
        FrameId list = List(c.style, &CtlFrameListSelProc);
        for (uint32_t id = 1; id <= 4; ++id) Add(list, id);
        if (c.hidden) CtlFrameListShowFrame(list, c.hidden, 0);
        CtlSend88(list, c.selected);
        // Selecting the row has already sent it a 71, which must not be counted with the messages
        // caused by losing it.
        g_rowMsgs.clear();
        if (c.hide) CtlFrameListShowFrame(list, c.selected, 0);
        else CtlSend72(list, c.selected);
        const CtlFrameListSelection s = Selection(list);
        EXPECT_EQ(s.selected, c.after.selected) << c.style << " " << c.selected << " " << c.hide;
        if (s.selected) {
            EXPECT_EQ(s.childId, c.after.childId) << c.style << " " << c.selected << " " << c.hide;
            // The old row gets its 70 before the new one gets its 71. This holds for a removed row
            // too, so it must still exist when it is deselected.
            EXPECT_EQ(g_rowMsgs, (std::vector<std::pair<uint32_t, uint32_t>>{{c.selected, 70}, {c.after.childId, 71}}));
        }
        FrameDestroy(list);
    }
    // A selected row that raises 6 loses the selection; the list raises no 6 for it.
    FrameId list = List(kCtlFrameListStyleSelectNext, &CtlFrameListSelProc);
    for (uint32_t id = 1; id <= 2; ++id) Add(list, id);
    CtlSend88(list, 1);
    ClearNotices();
    FrameNotify(CtlQuery75(list, 1), 6, 0, 0);
    EXPECT_EQ(Selection(list).childId, 2u);
    EXPECT_TRUE(NoticesOf(6, list).empty());
    CtlCmd70(list);
    EXPECT_EQ(Selection(list).selected, 0u) << "removing every row deselects";
    EXPECT_EQ(CtlGet77(list), 1u);
}

// A selecting list of selectable texts inside a scrollable view: the window talks to the list
// through the view, the rows sort by their texts, the view scrolls a row into sight and the
// list's selection notices reach the window from the view.
TEST_F(CtlFrameListTest, AListOfSelectableTextsInsideAView) {
    const CtlFrameDef content{kCtlFrameListStyleSelectFirst, &CtlFrameListSelProc, 0};
    // The view is only 60 units high, so that the eight rows overflow it and the vertical bar,
    // shown when needed, has to appear.
    FrameId view = CreateAt(&CtlViewProc, FrameRect{100, 100, 300, 160}, kCtlViewStyleVertAtX2 | kCtlViewStyleBarsWhenNeeded,
                            6, reinterpret_cast<intptr_t>(&content));
    Step(0.016f);
    const FrameId list = CtlViewGetContent(view);
    ASSERT_NE(list, 0u);
    const wchar_t* texts[] = {L"Row 10", L"Row 9", L"Apple", L"Row 100", L"Pear", L"Row 2", L"Fig", L"Kiwi"};
    uint32_t id = 1;
    for (const wchar_t* t : texts) {
        // The rows are added with the view's id, not the list's. The view hands the request to its
        // content, and the new rows become children of the list.
        const FrameId row = CtlFrameListAddFrame(view, 0, id++, &CtlTextSelectableProc, 0);
        ASSERT_NE(row, 0u) << "added through the view";
        CtlSend79(row, reinterpret_cast<intptr_t>(t));
    }
    CtlSend84(view, reinterpret_cast<intptr_t>(&CtlTextSelectableCompare));
    // Numbers inside the texts compare by value: Row 9, which is id 2, comes before Row 10, id 1,
    // although the character 1 sorts before 9.
    EXPECT_EQ(Order(list), (std::vector<uint32_t>{3, 7, 8, 5, 6, 2, 1, 4})) << "Apple Fig Kiwi Pear Row 2 9 10 100";
    Step(0.016f);
    ASSERT_NE(FrameGetChild(view, kCtlViewChildVert), 0u) << "eight rows do not fit in 60 units";
    CtlFrameListSelection sel{0, 0};
    CtlFrameListGetSelection(view, &sel);
    EXPECT_EQ(sel.selected, 1u);
    // The selection belongs to the row and not to a position: row 1 stays selected although
    // sorting has put it seventh.
    EXPECT_EQ(sel.childId, 1u) << "the first row added";

    // The last row (Row 100) is below the view: making its rectangle visible scrolls to it.
    const FrameId last = CtlQuery75(view, 4);
    FramePoint pos{0, 0};
    FrameSize size{0, 0};
    FrameGetGeometry(last, &pos, &size, nullptr, nullptr);
    // The rectangle is in the content's coordinates, taken from the row's position within the
    // list, while the checks around it compare root coordinates.
    const FrameRect inContent{pos.x, pos.y, pos.x + size.w, pos.y + size.h};
    EXPECT_LT(FrameGetFrameRect(last).y2, FrameGetFrameRect(FrameGetChild(view, kCtlViewChildClip)).y1)
        << "out of sight below the view";
    CtlViewMakeVisible(view, &inContent);
    Step(0.016f);
    const FrameRect clip = FrameGetFrameRect(FrameGetChild(view, kCtlViewChildClip));
    const FrameRect seen = FrameGetFrameRect(last);
    EXPECT_GE(seen.y1, clip.y1 - 1.0f);
    EXPECT_LE(seen.y2, clip.y2 + 1.0f);

    ClearNotices();
    // The click comes after the scrolling because the row has to be inside the clip area to be
    // hit.
    ClickOn(last);
    CtlFrameListGetSelection(view, &sel);
    EXPECT_EQ(sel.childId, 4u);
    ASSERT_EQ(NoticesOf(8, view).size(), 1u) << "the list's notices come from the view";
    EXPECT_EQ(NoticesOf(8, view)[0].wparam, 4);
    ASSERT_EQ(NoticesOf(7, view).size(), 1u);
    EXPECT_EQ(NoticesOf(7, view)[0].wparam, 1);
}

// --- Misuse -----------------------------------------------------------------------------------

HV_CHILD_CASE(CtlFrameListUnknownHow) {
    UiHarnessChild h;
    FrameId list = h.Create(&CtlFrameListProc);
    CtlFrameListFindFrame(list, 7, 0, nullptr, nullptr);
}
HV_CHILD_CASE(CtlFrameListUnknownWhere) {
    UiHarnessChild h;
    FrameId list = h.Create(&CtlFrameListProc);
    // The list needs a real row 1, otherwise the missing row could raise the assert before the
    // value 9 is looked at.
    CtlFrameListAddFrame(list, 0, 1, &RowProc, 10);
    CtlFrameListMoveFrame(list, 1, 9, 0);
}
HV_CHILD_CASE(CtlFrameListMissingRow) {
    UiHarnessChild h;
    CtlSend72(h.Create(&CtlFrameListProc), 5);
}
HV_CHILD_CASE(CtlFrameListSelectionWithoutReply) {
    UiHarnessChild h;
    // The message is sent by hand with both arguments 0, so the list has nowhere to write the
    // selection.
    FrameSend(h.Create(&CtlFrameListSelProc), 87, 0, 0);
}

TEST(CtlFrameListMisuse, IsAsserted) {
    // The first string of each entry has to match the name of a child case above, since that is
    // how the case is found.
    HvExpectAsserts({{"CtlFrameListUnknownHow", "CtlFrameList", 231},
                     {"CtlFrameListUnknownWhere", "CtlFrameList", 283},
                     {"CtlFrameListMissingRow", "CtlFrameList", 210},
                     {"CtlFrameListSelectionWithoutReply", "CtlFrameListSel", 200}});
}

} // namespace
