// The list control: selection rules (no-selection style, unselectable fields, the header, keys),
// removal and insertion around the selection, scrolling by the bar, the wheel and the keys,
// find / read / set, hover and drag notifications, undecoded texts, layout and size, the hit
// test after the rows changed, icons, owner-drawn fields and reversed lists.
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlScroll.h"

#include <cmath>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace ctl_ctl_list_test {

namespace {

// Texts of string files that the archive gets only when a test loads them: they stay undecoded
// until then.
constexpr TextId kLate = 9390, kLateA = 9391, kLateB = 9392, kLateSet = 10391;
// The ids match the constants above. These texts are absent from StringSource, so rows can be
// filled with them before they can be decoded.
const char kLateSource[] = "language 0\n9390 Late text\n9391 Delta\n9392 Epsilon\n";
// Kept apart from kLateSource so that a text set after the first load is still undecoded.
const char kLateSetSource[] = "language 0\n10391 Gamma gamma\n";

// The helpers talk to the list by messages alone: structures go in the first parameter and are
// filled in place, and plain numbers are answered through a pointer in the second.
class CtlListTest : public UiHarness {
protected:
    std::string StringSource() const override {
        return "language 0\n"
               "1 OK\n"
               "6301 Alpha\n"
               "6302 Beta\n"
               "6303 Gamma gamma gamma\n";
    }

    // A list at {100, 100} of w x h in the parent (= root coordinates).
    FrameId List(uint32_t style = 0, const CtlListCreate* create = nullptr, float w = 300, float h = 300) {
        FrameId f = CreateAt(&CtlListProc, FrameRect{100, 100, 100 + w, 100 + h}, style, 9,
                             reinterpret_cast<intptr_t>(create));
        // One step runs before any row exists. A test that has to change the list before its first
        // step must call CreateAt itself.
        Step(0.016f);
        return f;
    }
    // Inserts a row of one field without text (height: one font height).
    static void AddRow(FrameId list, uint32_t value = 0, uint32_t kind = 0, int32_t at = -1) {
        // Without a position the row mask bit stays off and the row is appended; the -1 in def.row
        // is then not looked at. With at >= 0 the new row goes in front of that row.
        CtlListFieldDef def{};
        def.mask = kCtlListMaskValue | kCtlListMaskKind | (at >= 0 ? kCtlListMaskRow : 0u);
        def.value = value;
        def.kind = kind;
        def.row = at;
        FrameSend(list, 70, reinterpret_cast<intptr_t>(&def), 0);
    }
    static void AddTextRow(FrameId list, const std::vector<std::wstring>& texts, uint32_t value = 0) {
        // One definition per column, passed as a bare array. No count goes with the message, so
        // texts must have as many entries as the list has columns.
        std::vector<CtlListFieldDef> defs(texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            defs[i].mask = kCtlListMaskText | kCtlListMaskValue;
            // The field's text pointer is not const because the same structure serves as an output
            // buffer when a field is read.
            defs[i].text = const_cast<wchar_t*>(texts[i].c_str());
            defs[i].value = value;
        }
        FrameSend(list, 70, reinterpret_cast<intptr_t>(defs.data()), 0);
    }
    static int32_t Reply(FrameId list, uint32_t code) {
        // -7 is not a row, a count or the -1 for none, so a message that goes unanswered fails the
        // comparison.
        int32_t r = -7;
        FrameSend(list, code, 0, reinterpret_cast<intptr_t>(&r));
        return r;
    }
    static int32_t Selected(FrameId list) { return Reply(list, 80); }
    static int32_t Rows(FrameId list) { return Reply(list, 77); }
    static int32_t First(FrameId list) { return Reply(list, 79); }
    static CtlListHit Hit(FrameId list, float x, float y) {
        // Row and column start at -9, which keeps an unanswered hit test apart from the -1 that
        // means no row.
        CtlListHit h{x, y, -9, -9};
        FrameSend(list, 75, reinterpret_cast<intptr_t>(&h), 0);
        return h;
    }
    // The centre of row r of a list at {100, 100} of height h, rows of height F stacked from the top.
    static FramePoint RowPoint(FrameId list, int32_t r, float h = 300) {
        // Row 0 is at the top and y grows upward. With F = 12 and h = 300, row 2 has its centre at
        // 400 - 2.5 * 12 = 370. This holds only while the list is not scrolled and its rows are
        // one font height each, without margins or gaps.
        const float F = FrameGetFontHeight(list);
        return FramePoint{150, 100 + h - (float(r) + 0.5f) * F};
    }
    void ClickAt(FramePoint p) {
        MoveTo(p.x, p.y);
        Press(0);
        Release(0);
    }
    static std::vector<int32_t> Selections(FrameId list) {
        std::vector<int32_t> out;
        // Collects the row numbers carried by the 17 notices, in the order they were raised.
        for (const UiNotice& n : NoticesOf(17, list)) out.push_back(int32_t(n.wparam));
        return out;
    }
};

TEST_F(CtlListTest, StyleNoSelectionNeverSelectsNorRaises17) {
    FrameId list = List(kCtlListStyleNoSelection);
    for (int i = 0; i < 4; ++i) AddRow(list, uint32_t(i + 1));
    Step(0.016f);
    CtlSend88(list, 1);
    EXPECT_EQ(Selected(list), -1) << "not even by message 88";
    // Keys are sent to the focused frame, so without this the key presses would prove nothing.
    FrameSetFocus(list);
    PressKey(28);
    PressKey(65);
    ClickAt(RowPoint(list, 2));
    EXPECT_EQ(Selected(list), -1);
    EXPECT_TRUE(NoticesOf(17, list).empty());
    EXPECT_EQ(NoticesOf(8, list).size(), 1u) << "the press itself is still reported";
}

TEST_F(CtlListTest, UnselectableFieldsAndTheHeaderIgnorePresses) {
    CtlListFieldDef header{};
    header.mask = kCtlListMaskValue;
    header.value = 99;
    // One column, no column shares and a header. The header counts as row 0, so three added rows
    // make four.
    const CtlListCreate create{1, nullptr, &header};
    FrameId list = List(kCtlListStyleHeader, &create);
    AddRow(list, 1);
    AddRow(list, 2, kCtlListKindUnselectable);
    AddRow(list, 3);
    Step(0.016f);
    ASSERT_EQ(Rows(list), 4);
    struct Case {
        int32_t row;
        int32_t selected;
        // The count runs on over the cases, since notices are not cleared between them; the order
        // of the table therefore matters.
        size_t raised;
    } cases[] = {{0, -1, 0}, {2, -1, 0}, {3, 3, 1}, {1, 1, 2}};
    for (const Case& c : cases) {
        ClickAt(RowPoint(list, c.row));
        EXPECT_EQ(Selected(list), c.selected) << "row " << c.row;
        EXPECT_EQ(NoticesOf(17, list).size(), c.raised) << "row " << c.row;
    }
    EXPECT_EQ(NoticesOf(8, list).size(), 2u) << "presses on unselectable fields raise nothing at all";
    // Row 1 was selected by the last click. Naming the unselectable row does not keep that
    // selection but clears it.
    CtlSend88(list, 2);
    EXPECT_EQ(Selected(list), -1) << "a row whose first field cannot be selected selects none";
    // Keys skip the unselectable row and never reach the header.
    FrameSetFocus(list);
    // From row 3 the first press steps over row 2 to row 1. The second would reach the header and
    // so stays at 1, and key 28 then steps over row 2 again.
    CtlSend88(list, 3);
    PressKey(31);
    EXPECT_EQ(Selected(list), 1);
    PressKey(31);
    EXPECT_EQ(Selected(list), 1);
    PressKey(28);
    EXPECT_EQ(Selected(list), 3);
}

TEST_F(CtlListTest, EveryKeyPressRaises17) {
    FrameId list = List();
    AddRow(list, 1);
    AddRow(list, 2);
    Step(0.016f);
    FrameSetFocus(list);
    ClearNotices();
    // Traced from no selection: 28 takes row 0 and then row 1, 30 and 65 stay on the last row, 29
    // returns to row 0, and 31 twice stays there. The repeated numbers show that a notice is
    // raised even when the row does not change.
    for (uint32_t key : {28u, 28u, 30u, 65u, 29u, 31u, 31u}) PressKey(key);
    EXPECT_EQ(Selections(list), (std::vector<int32_t>{0, 1, 1, 1, 0, 0, 0}));
    // From no selection the previous-row keys take the last row.
    CtlSend88(list, -1);
    PressKey(29);
    EXPECT_EQ(Selected(list), 1);
}

TEST_F(CtlListTest, RemovalAndInsertionKeepTheSelectionOnItsRow) {
    struct Case {
        const char* what;
        int32_t selected;
        int32_t remove; // -2: insert before row 1 instead
        // A notice depends on the row and not on its number. Removing selected row 1 leaves the
        // number at 1, but the row that moved up is a different one, so it is reported. Removing
        // row 0 changes the number from 2 to 1 for the same row and raises nothing.
        int32_t after;
        bool notified;
    } cases[] = {
        {"selected last row removed", 3, 3, 2, true},
        {"selected middle row removed", 1, 1, 1, true},
        {"selection -1 names the selected row", 2, -1, 2, true},
        {"a row before the selection", 2, 0, 1, false},
        {"a row after the selection", 1, 3, 1, false},
        {"a row that does not exist", 1, 9, 1, false},
        {"insert before the selection", 2, -2, 3, false},
    };
    for (const Case& c : cases) {
        FrameId list = List();
        for (int i = 0; i < 4; ++i) AddRow(list, uint32_t(i));
        Step(0.016f);
        CtlSend88(list, c.selected);
        // From here on, only what the removal or insertion itself raises is counted.
        ClearNotices();
        if (c.remove == -2) AddRow(list, 7, 0, 1);
        else CtlSend72(list, c.remove);
        EXPECT_EQ(Selected(list), c.after) << c.what;
        EXPECT_EQ(NoticesOf(17, list).empty(), !c.notified) << c.what;
        FrameDestroy(list);
    }
    // The new selection skips rows that cannot be selected, looking back first.
    FrameId list = List();
    AddRow(list, 0);
    AddRow(list, 0, kCtlListKindUnselectable);
    AddRow(list, 0);
    AddRow(list, 0, kCtlListKindUnselectable);
    CtlSend88(list, 2);
    // With row 2 gone, row 0 is selectable while row 1 and the old row 3, now row 2, are not. The
    // search back from there passes row 1 and ends at row 0.
    CtlSend72(list, 2);
    EXPECT_EQ(Selected(list), 0);
}

TEST_F(CtlListTest, RowsWithDataReport7WhenRemoved) {
    FrameId list = List();
    AddRow(list, 0);
    // A value other than 0 counts as data too. This row carries no data block, yet its removal is
    // the first one reported.
    AddRow(list, 5);
    CtlListFieldDef def{};
    uint32_t payload = 0x1234;
    def.mask = kCtlListMaskData;
    def.dataSize = 4;
    def.data = &payload;
    FrameSend(list, 70, reinterpret_cast<intptr_t>(&def), 0);
    CtlSend72(list, 0);
    EXPECT_TRUE(NoticesOf(7, list).empty()) << "nothing to report";
    // The row with value 5 has moved up to 0, and the notice carries the number the row had when
    // it was removed.
    CtlSend72(list, 0);
    ASSERT_EQ(NoticesOf(7, list).size(), 1u);
    EXPECT_EQ(NoticesOf(7, list)[0].wparam, 0);
    // Only the row with the data block is left, and it brings the count to two.
    CtlCmd71(list);
    EXPECT_EQ(NoticesOf(7, list).size(), 2u) << "removing all reports each row with data";
    EXPECT_EQ(Rows(list), 0);
}

TEST_F(CtlListTest, TheScrollBarPagesByTheVisibleCount) {
    FrameId list = List(0, nullptr, 300, 100);
    for (int i = 0; i < 30; ++i) AddRow(list, uint32_t(i));
    Step(0.016f);
    Step(0.016f);
    const FrameId bar = FrameGetChild(list, 0);
    ASSERT_NE(bar, 0u);
    EXPECT_TRUE(FrameIsShown(bar));
    // Only rows that fit completely count. A font height of 12 gives 100 / 12, so 8 visible rows.
    const int32_t visible = int32_t(std::floor(100.0f / FrameGetFontHeight(list)));
    ASSERT_GT(visible, 2);
    EXPECT_EQ(CtlGet72(bar), uint32_t(visible)) << "the bar's page is the rows per page";
    CtlSend86(list, 10);
    Step(0.016f);
    EXPECT_EQ(First(list), 10);
    struct Case {
        uint32_t code;
        // Each case starts where the one before ended. With 8 visible rows the first row goes from
        // 10 to 17, 8, 9 and 8: notice 8 moves forward by one less than the page, 9 moves back by
        // one more than it, and 6 and 7 move by a single row.
        int32_t first;
    } cases[] = {{8, 10 + visible - 1}, {9, 10 + visible - 1 - (visible + 1)}, {6, 10 + visible - 1 - (visible + 1) + 1},
                 {7, 10 + visible - 1 - (visible + 1)}};
    for (const Case& c : cases) {
        FrameNotify(bar, c.code, 0, 0);
        Step(0.016f);
        EXPECT_EQ(First(list), c.first) << "bar notice " << c.code;
    }
    FrameNotify(bar, 10, 25, 0);
    EXPECT_EQ(First(list), 30 - visible) << "clamped to the last page";
    int32_t position = -1;
    // The bar is asked as well, because it must show the clamped position and not the 25 it
    // reported itself.
    FrameSend(bar, 73, 0, reinterpret_cast<intptr_t>(&position));
    EXPECT_EQ(position, 30 - visible);
    // The wheel: up scrolls back, down forward.
    Step(0.016f);
    WheelOn(list, 120);
    EXPECT_EQ(First(list), 30 - visible - 1);
    Wheel(-120);
    EXPECT_EQ(First(list), 30 - visible);
    // Keys bring the selection into view.
    FrameSetFocus(list);
    CtlSend88(list, 0);
    EXPECT_EQ(First(list), 0);
    Step(0.016f);
    // Selecting row 0 has put it at the top, so the last fully visible row is visible - 1. That
    // many presses select the row just below it, and the list scrolls by exactly one.
    for (int i = 0; i < visible; ++i) PressKey(28);
    EXPECT_EQ(First(list), 1);
}

TEST_F(CtlListTest, FindReadAndSetFields) {
    // Encoding needs only the id, so it works before the strings are loaded. alpha stands for the
    // text Delta and beta for Epsilon.
    const std::wstring alpha = TextEncode(kLateA), beta = TextEncode(kLateB);
    // Two columns come with a single share; none is given for the second.
    const float shares[1] = {0.5f};
    const CtlListCreate create{2, shares, nullptr};
    FrameId list = List(0, &create);
    AddTextRow(list, {alpha, beta}, 1);
    // The texts are swapped between the rows, so the column decides the answer: beta is in row 1
    // of column 0 and in row 0 of column 1.
    AddTextRow(list, {beta, alpha}, 2);
    CtlListFieldDef find{};
    find.mask = kCtlListMaskText;
    find.text = const_cast<wchar_t*>(beta.c_str());
    find.column = 0;
    FrameSend(list, 74, reinterpret_cast<intptr_t>(&find), 0);
    EXPECT_EQ(find.row, -1) << "texts are found only once decoded";
    LoadStrings(kLateSource);
    PumpTexts();
    FrameSend(list, 74, reinterpret_cast<intptr_t>(&find), 0);
    EXPECT_EQ(find.row, 1);
    find.column = 1;
    FrameSend(list, 74, reinterpret_cast<intptr_t>(&find), 0);
    EXPECT_EQ(find.row, 0);
    // The mask selects what is compared. The text pointer is still set but no longer used, and the
    // row from the previous search is overwritten.
    find.mask = kCtlListMaskValue;
    find.value = 2;
    FrameSend(list, 74, reinterpret_cast<intptr_t>(&find), 0);
    EXPECT_EQ(find.row, 1);

    // Filled with question marks and no terminator, so a read that failed to end the string would
    // show.
    wchar_t buffer[4] = {L'?', L'?', L'?', L'?'};
    CtlListFieldDef read{};
    read.mask = kCtlListMaskText | kCtlListMaskValue;
    read.row = 0;
    read.column = 1;
    read.text = buffer;
    // The size counts characters, including the terminator: of Epsilon, three letters and the
    // closing zero fit.
    read.textSize = 4;
    FrameSend(list, 76, reinterpret_cast<intptr_t>(&read), 0);
    EXPECT_EQ(std::wstring(buffer), L"Eps") << "cut to the buffer";
    EXPECT_EQ(read.value, 1u);
    read.row = 5;
    FrameSend(list, 76, reinterpret_cast<intptr_t>(&read), 0);
    EXPECT_EQ(read.row, -1) << "a row beyond the last";

    // A new text replaces the old one and waits for its decode again.
    const std::wstring gamma = TextEncode(kLateSet);
    CtlListFieldDef set{};
    set.mask = kCtlListMaskText;
    set.text = const_cast<wchar_t*>(gamma.c_str());
    set.row = 0;
    set.column = 1;
    FrameSend(list, 85, reinterpret_cast<intptr_t>(&set), 0);
    // The failed read above left -1 in read.row, so the row must be set again before the structure
    // is reused.
    read.row = 0;
    read.mask = kCtlListMaskText;
    FrameSend(list, 76, reinterpret_cast<intptr_t>(&read), 0);
    EXPECT_EQ(std::wstring(buffer), L"") << "empty while undecoded";
    LoadStrings(kLateSetSource);
    // Loading alone is not enough here: the texts are pumped before the list is read again.
    PumpTexts();
    FrameSend(list, 76, reinterpret_cast<intptr_t>(&read), 0);
    EXPECT_EQ(std::wstring(buffer), L"Gam");
}

TEST_F(CtlListTest, AnUndecodedTextMeasuresAsAThinLine) {
    const std::wstring late = TextEncode(kLate);
    FrameId list = List();
    AddTextRow(list, {late});
    Step(0.016f);
    const FrameSize wanted = FrameCalcSize(list, FrameSize{300, 300});
    // A row whose text is not decoded asks for 3 units of height in place of a font height. The
    // same row takes its full size once the text arrives, without being inserted again.
    EXPECT_EQ(wanted.h, 3.0f);
    EXPECT_LE(wanted.w, 12.0f) << "no text width: at most the scroll bar's place";
    const std::vector<UiModel> models = Models(list, 6);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].texel, 0xFF000000u);
    EXPECT_EQ(models[0].rect.y2 - models[0].rect.y1, 1.0f) << "a line one unit high";
    LoadStrings(kLateSource);
    PumpTexts();
    Step(0.016f);
    EXPECT_EQ(FrameCalcSize(list, FrameSize{300, 300}).h, FrameGetFontHeight(list));
    EXPECT_GT(FrameCalcSize(list, FrameSize{300, 300}).w, 20.0f);
}

TEST_F(CtlListTest, HeaderRowsHaveNoGapBeforeTheFirstScrolledRow) {
    // A skin above the list answers the metrics: margins and gaps.
    static const FrameProc skin = [](const FrameMsg* msg, intptr_t wp, intptr_t lp) -> intptr_t {
        // Only the metrics message with a reply structure is answered here. Everything else has to
        // be passed on, or the list underneath would not get its messages.
        if (msg->frame != 0 && msg->code == 78 && lp) {
            auto* m = reinterpret_cast<CtlListMetrics*>(lp);
            m->x1 = 3;
            m->y1 = 4;
            m->x2 = 5;
            m->y2 = 6;
            m->rowGap = 2;
            m->columnGap = 7;
            return 1;
        }
        return FrameDefaultProc(msg, wp, lp);
    };
    CtlListFieldDef header{};
    const CtlListCreate create{1, nullptr, &header};
    // List is not used because it steps at once; the skin has to be in place before the first
    // layout.
    FrameId list = CreateAt(&CtlListProc, FrameRect{100, 100, 400, 400}, kCtlListStyleHeader, 9,
                            reinterpret_cast<intptr_t>(&create));
    FramePushProc(list, skin, 0);
    for (int i = 0; i < 3; ++i) AddRow(list, uint32_t(i));
    Step(0.016f);
    Step(0.016f);
    const float F = FrameGetFontHeight(list);
    const float top = 300 - 6; // the client height less the y2 margin
    // Header rows: [top - F, top); the first scrolled row right below it, F + 2 high with the gap
    // above the next row belonging to that row.
    struct Case {
        // With F = 12, top is 294: 293.5 is in the header, 281.5 and 270.5 are in row 1, and 269.5
        // falls in the gap above row 2 and counts as row 2. At 2 the point is below the last row.
        float y;
        int32_t row;
    } cases[] = {{top - 0.5f, 0}, {top - F - 0.5f, 1}, {top - 2 * F + 0.5f, 1}, {top - 2 * F - 0.5f, 2}, {2.0f, -1}};
    for (const Case& c : cases) EXPECT_EQ(Hit(list, 10, c.y).row, c.row) << c.y;
    EXPECT_EQ(Hit(list, 1, top - 0.5f).row, -1) << "the x1 margin";
    // The size query counts gaps only between columns (none here) and a row gap after every
    // row but the first scrolled one.
    const FrameSize wanted = FrameCalcSize(list, FrameSize{1000, 1000});
    // Four rows with the header, three gaps of 2 and the margins 4 and 6; with F = 12 that is 64.
    // The width is the x margins alone, as the fields have no text and a single column uses no
    // column gap.
    EXPECT_EQ(wanted.h, 4 * F + 3 * 2 + 4 + 6);
    EXPECT_EQ(wanted.w, 3.0f + 5.0f);
}

TEST_F(CtlListTest, HoverAndDragMessagesReportTheRow) {
    FrameId list = List();
    AddRow(list, 11);
    AddRow(list, 22);
    Step(0.016f);
    const FramePoint p0 = RowPoint(list, 0), p1 = RowPoint(list, 1);
    MoveTo(p0.x, p0.y);
    MoveTo(p1.x, p1.y);
    // A move within the row raises nothing. The three moves give 18 for row 0, 19 on leaving it
    // and 18 for row 1.
    MoveTo(p1.x + 1, p1.y);
    ASSERT_EQ(NoticesOf(18, list).size(), 2u);
    ASSERT_EQ(NoticesOf(19, list).size(), 1u);
    MoveTo(900, 700);
    EXPECT_EQ(NoticesOf(19, list).size(), 2u) << "leaving the list ends the hover";
    // A drag-over message names the row under the pointer.
    static std::vector<CtlListRowPointer> seen;
    // The vector is static because a lambda used as a FrameProc cannot capture. It therefore keeps
    // its contents if the test is run again and has to be emptied.
    seen.clear();
    static const FrameProc catcher = [](const FrameMsg* msg, intptr_t wp, intptr_t lp) -> intptr_t {
        if (msg->frame != 0 && msg->code == kFrameMsgChildNotify) {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wp);
            // The record is copied, since the notice only carries a pointer to it.
            if (n->code >= 12 && n->code <= 15) seen.push_back(*reinterpret_cast<const CtlListRowPointer*>(n->wparam));
        }
        return FrameDefaultProc(msg, wp, lp);
    };
    FramePushProc(Parent(), catcher, 0);
    const float F = FrameGetFontHeight(list);
    // The point is in the list's own coordinates, in the middle of row 1. The list stands at x 100
    // in its parent, so x 50 has to be reported as 150.
    FrameDragMsg drag{50, 300 - 1.5f * F, 0, nullptr, 0, 0, 0};
    FrameMsgSend(list, kFrameMsgDragOver, reinterpret_cast<intptr_t>(&drag), 0);
    drag.y = 5;
    FrameMsgSend(list, kFrameMsgDragOver, reinterpret_cast<intptr_t>(&drag), 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].row, 1);
    EXPECT_EQ(seen[0].value, 22u);
    EXPECT_EQ(seen[0].parentX, 150.0f);
    EXPECT_EQ(seen[1].row, -1) << "no row under the pointer";
}

// The parent of the next test answers the selection notification with a hit test of its own,
// while the list is still removing a row: the rows changed since the last draw pass.
std::vector<int32_t> g_hits;
// Limits the procedure below to one list, so notices from other frames cause no hit test. Like
// g_hits it is global because a FrameProc has nowhere to keep state for the test.
FrameId g_hitList = 0;
intptr_t HitOnSelect(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame != 0 && msg->code == kFrameMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wp);
        if (n->code == 17 && n->sender == g_hitList) {
            CtlListHit h{10, 5, -9, -9};
            // Sent from inside the notification, before the message that caused it has returned.
            // The list therefore has to cope with being asked while its rows are changing.
            FrameSend(g_hitList, 75, reinterpret_cast<intptr_t>(&h), 0);
            g_hits.push_back(h.row);
        }
    }
    return FrameDefaultProc(msg, wp, lp);
}

TEST_F(CtlListTest, AHitTestAfterTheRowsChangedFindsNothingAndIsLogged) {
    g_hits.clear();
    FrameId list = List();
    g_hitList = list;
    for (int i = 0; i < 5; ++i) AddRow(list, uint32_t(i));
    Step(0.016f);
    FramePushProc(Parent(), &HitOnSelect, 0);
    // Selecting by message raises no 17, so the single hit recorded below comes from the removal.
    CtlSend88(list, 4);
    CtlSend72(list, 4);
    ASSERT_EQ(g_hits.size(), 1u);
    EXPECT_EQ(g_hits[0], -1);
    // The line names the child ids of the list and of every ancestor, the list's first.
    std::wstring chain;
    // Builds the text ",id,id" from the list up to the topmost frame, where the parent is 0.
    for (FrameId f = list; f != 0; f = FrameGetParent(f)) chain += L"," + std::to_wstring(int32_t(FrameGetChildId(f)));
    EXPECT_EQ(LogCount(L"Field out of bounds " + chain), 1u) << "the chain " << std::string(chain.begin(), chain.end());
    EXPECT_EQ(Selected(list), 3);
    // Once drawn again the list answers as before.
    Step(0.016f);
    const float F = FrameGetFontHeight(list);
    EXPECT_EQ(Hit(list, 10, 300 - 3.5f * F).row, 3);
    // The total is still one: the hit test made after the step was answered without another log
    // line.
    EXPECT_EQ(LogCount(L"Field out of bounds"), 1u);
}

TEST_F(CtlListTest, ReversedListsStackFromTheBottom) {
    FrameId list = List(kCtlListStyleReversed);
    AddRow(list, 1);
    AddRow(list, 2);
    Step(0.016f);
    const float F = FrameGetFontHeight(list);
    // Row 0 lies on the lower edge and covers y 0 to F, with row 1 above it. The space left over
    // is at the top, where 299 finds no row.
    EXPECT_EQ(Hit(list, 10, 0.5f * F).row, 0);
    EXPECT_EQ(Hit(list, 10, 1.5f * F).row, 1);
    EXPECT_EQ(Hit(list, 10, 299).row, -1);
}

TEST_F(CtlListTest, OwnerDrawnFieldsAreMeasuredAndDrawnByTheParent) {
    static uint32_t measured = 0, drawn = 0;
    // Both counters are static because the procedure cannot capture, so they are reset for a
    // repeated run.
    measured = drawn = 0;
    static const FrameProc owner = [](const FrameMsg* msg, intptr_t wp, intptr_t lp) -> intptr_t {
        if (msg->frame != 0 && msg->code == kFrameMsgChildNotify) {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wp);
            // On notice 11 the parent supplies the size by writing through the pointer in the
            // record. Notice 9 asks it to draw the field and is only counted.
            if (n->code == 11) {
                ++measured;
                *reinterpret_cast<const CtlListMeasureField*>(n->wparam)->size = FrameSize{40, 25};
            } else if (n->code == 9) {
                ++drawn;
            }
        }
        return FrameDefaultProc(msg, wp, lp);
    };
    FramePushProc(Parent(), owner, 0);
    FrameId list = List(kCtlListStyleOwnerDrawn);
    AddRow(list);
    AddRow(list);
    Step(0.016f);
    EXPECT_GE(measured, 2u);
    EXPECT_EQ(drawn, 2u);
    // Row 0 covers y 275 to 300, so 274 is the first whole unit inside row 1. With rows of one
    // font height the point could fall elsewhere.
    EXPECT_EQ(Hit(list, 10, 300 - 26).row, 1) << "rows 25 high";
    const uint32_t before = measured;
    Step(0.016f);
    EXPECT_EQ(measured, before) << "fields are measured once";
    // Message 73 marks fields to be measured again: one row, then all.
    struct Case {
        // -1 stands for all rows or all columns. {1, -1} marks the one field of row 1, {-1, -1}
        // marks both rows, and {0, 0} names a single field.
        CtlListRowColumn which;
        uint32_t again;
    } cases[] = {{{1, -1}, 1}, {{-1, -1}, 2}, {{0, 0}, 1}};
    for (const Case& c : cases) {
        const uint32_t was = measured;
        FrameSend(list, 73, reinterpret_cast<intptr_t>(&c.which), 0);
        Step(0.016f);
        EXPECT_EQ(measured - was, c.again) << c.which.row << "," << c.which.column;
    }
}

TEST_F(CtlListTest, MovedRowsTakeTheSelectionAlong) {
    FrameId list = List();
    for (uint32_t i = 0; i < 5; ++i) AddRow(list, 10 + i);
    CtlSend88(list, 1);
    auto selectedValue = [&] {
        CtlListFieldDef read{};
        read.mask = kCtlListMaskValue;
        // Reading row -1 reads the selected row, so the value identifies the row whatever its
        // number is.
        read.row = -1;
        FrameSend(list, 76, reinterpret_cast<intptr_t>(&read), 0);
        return read.value;
    };
    struct Case {
        // The target is the row's number after the move. From 10 11 12 13 14 the moves give 10 12
        // 13 11 14, then 14 10 12 13 11, then 10 12 14 13 11, and the last changes nothing. Value
        // 11 is thus at 3, 4, 4 and 4.
        CtlListMove move;
        int32_t selected;
    } cases[] = {{{1, 3}, 3}, {{4, 0}, 4}, {{0, 2}, 4}, {{4, 4}, 4}};
    for (const Case& c : cases) {
        FrameSend(list, 82, reinterpret_cast<intptr_t>(&c.move), 0);
        EXPECT_EQ(Selected(list), c.selected) << c.move.from << "->" << c.move.to;
        EXPECT_EQ(selectedValue(), 11u) << "the same row stays selected";
    }
    // The same row stayed selected throughout, so its changing number is not reported.
    EXPECT_TRUE(NoticesOf(17, list).empty());
}

TEST_F(CtlListTest, TheBarSideAndReversedPositions) {
    for (uint32_t style : {0u, uint32_t{kCtlListStyleBarAtX1}}) {
        FrameId list = List(style, nullptr, 300, 100);
        for (int i = 0; i < 30; ++i) AddRow(list, uint32_t(i));
        Step(0.016f);
        Step(0.016f);
        const FrameRect bar = FrameGetFrameRect(FrameGetChild(list, 0));
        const float F = FrameGetFontHeight(list);
        if (style) {
            EXPECT_EQ(bar.x1, 100.0f);
            EXPECT_EQ(Hit(list, 1, 100 - 0.5f * F).row, -1) << "fields start after the bar";
            // The bar's rectangle is in root coordinates and the hit test in the list's own, so
            // the list's x of 100 is taken off. Adding F puts the point clearly inside the fields.
            EXPECT_EQ(Hit(list, bar.x2 - 100 + F, 100 - 0.5f * F).row, 0);
        } else {
            EXPECT_EQ(bar.x2, 400.0f);
            EXPECT_EQ(Hit(list, 1, 100 - 0.5f * F).row, 0);
        }
        FrameDestroy(list);
    }
    // A reversed list mirrors the bar: its first rows stand at the bar's far end.
    FrameId list = List(kCtlListStyleReversed, nullptr, 300, 100);
    for (int i = 0; i < 30; ++i) AddRow(list, uint32_t(i));
    Step(0.016f);
    Step(0.016f);
    const FrameId bar = FrameGetChild(list, 0);
    const int32_t page = int32_t(CtlGet72(bar));
    int32_t position = -1;
    FrameSend(bar, 73, 0, reinterpret_cast<intptr_t>(&position));
    // The position is 30 - page - first row, so a list at its first row puts the bar at its far
    // end.
    EXPECT_EQ(position, 30 - page);
    FrameNotify(bar, 6, 0, 0); // a line toward the bar's forward end: back through the rows
    // The list is already at row 0 and stays there. In a list that is not reversed the same notice
    // moves forward by a row.
    EXPECT_EQ(First(list), 0);
    FrameNotify(bar, 7, 0, 0);
    EXPECT_EQ(First(list), 1);
    FrameSend(bar, 73, 0, reinterpret_cast<intptr_t>(&position));
    EXPECT_EQ(position, 30 - page - 1);
    Step(0.016f);
    FrameNotify(bar, 10, 0, 0);
    EXPECT_EQ(First(list), 30 - page) << "the bar's first position is the list's last page";
}

TEST_F(CtlListTest, IconsThatDoNotFitAreLeftOutWhole) {
    const uint32_t cell[2] = {16, 16};
    HFrameImageList images = FrameImageListCreate(ImgFormat::Argb8888, 0, 0, cell);
    uint32_t cells[6];
    for (uint32_t& c : cells) c = FrameImageListAllocCell(images);
    // The font height is taken from the parent because the list's width depends on it and the list
    // does not exist yet.
    const float F = FrameGetFontHeight(Parent());
    // Columns so narrow that 2.5 icons fit: two are drawn.
    FrameId list = List(0, nullptr, 2.5f * F, 100);
    CtlSend84(list, static_cast<intptr_t>(static_cast<uintptr_t>(images)));
    // The list keeps drawing from these images after the test has closed its handle, so it must
    // hold its own reference.
    FrameImageListClose(images);
    CtlListFieldDef def{};
    def.mask = kCtlListMaskIcons;
    def.iconCount = 6;
    def.icons = cells;
    FrameSend(list, 70, reinterpret_cast<intptr_t>(&def), 0);
    Step(0.016f);
    // Two whole icons are drawn from the six given; the half that would still fit does not produce
    // a cut third one.
    EXPECT_EQ(Models(list, 6).size(), 2u);
}

} // namespace

} // namespace ctl_ctl_list_test
