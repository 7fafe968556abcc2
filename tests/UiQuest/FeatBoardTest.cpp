// The feat board in the UI harness: the request of the shown page at once, on a tab change and
// every 30 seconds of frame time; the rows of a fill (medals, position numbers, text styles,
// tooltips); fills and sets that are not the board's; and the detail tooltip's line flow.
#include "tests/UiQuest/QuestFeed.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/UiHarness.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Quest/FeatBoard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs a feat board against a played server: the entries arrive through the mission service's own
// message handlers, and the requests the board causes are captured instead of sent. A test creates
// the board, names a set with Show, delivers a page with Fill and then settles the frames before
// it reads the rows. The feat lists live in the mission context, outside the fixture, so they are
// emptied before and after a test.
class FeatBoardTest : public UiHarness {
public:
    // Texts 5001 to 5005 are the names of the entries. The name of map 40 is added under the text
    // id the mission table gives for it, so that it decodes to "Tarnhold".
    std::string StringSource() const override {
        return std::string("language 0\n") +
               "4 %num1% pts\n"
               "8 %str1%\n"
               "27505 No. %num1%\n"
               "31715 Week\n31843 Month\n58890 Ever\n"
               "32232 This week\n32233 This month\n58891 All time\n"
               "34034 %str1%, %str2%: %num1%\n"
               "5001 Ana\n5002 Bo\n5003 Cy\n5004 Dee\n5005 Eli\n" +
               std::to_string(ConstMissionGet(40)->name) + " Tarnhold\n";
    }
    void SetUp() override {
        UiHarness::SetUp();
        // A fatal failure in the base's SetUp only returns from that function, so it has to be
        // asked for here before anything uses the harness.
        if (HasFatalFailure()) return;
        questfeed::Prepare();
        MsCliCtx()->feats.lists.clear();
        MsCliCtx()->mapId = 40;
        questfeed::CaptureSends(true);
    }
    void TearDown() override {
        questfeed::CaptureSends(false);
        // The board goes while the harness is still up. The validity check covers a test that has
        // already destroyed it.
        if (m_board && FrameIsValid(m_board)) FrameDestroy(m_board);
        MsCliCtx()->feats.lists.clear();
        UiHarness::TearDown();
    }
    FrameId Board() {
        m_board = CreateAt(&FeatBoardProc, FrameRect{100, 60, 600, 660}, 0x20, 30, 0, L"FeatBoard");
        Settle();
        return m_board;
    }
    // Texts are decoded first and a frame is stepped after that, so the layout works with the
    // decoded texts.
    void Settle() {
        PumpTexts();
        Step(0.016f);
    }
    void Show(uint32_t set, uint32_t agent = 0) {
        // The agent comes first in the note and the set second, the other way round from the
        // parameters.
        const uint32_t note[2] = {agent, set};
        FrameSend(m_board, kUiCharFeat2, reinterpret_cast<intptr_t>(note), 0);
        Settle();
    }
    // The requests for feat pages sent so far ({set, page} each), cleared.
    static std::vector<std::vector<uint32_t>> TakeRequests() {
        std::vector<std::vector<uint32_t>> out;
        // Word 0 of a record is the request's number, 147 for a feat page. The clearing below
        // drops the other records too, so the next call starts from an empty capture.
        for (const auto& r : questfeed::Sent())
            if (r.at(0) == 147) out.push_back({r.at(1), r.at(2)});
        questfeed::Sent().clear();
        return out;
    }
    FrameId Pages() const { return FrameGetChild(m_board, kFeatBoardChildPages); }
    FrameId Rows(uint32_t type) const {
        uint32_t view = 0;
        // The page control answers message 74 with the view of the page asked for; the rows are in
        // a list that is child 1 of that view's content.
        FrameSend(Pages(), 74, type, reinterpret_cast<intptr_t>(&view));
        return FrameGetChild(CtlViewGetContent(view), 1);
    }
    static std::wstring Shown(FrameId f) {
        Array<wchar_t> out;
        CtlTextGetText(f, &out);
        return out.Count() ? std::wstring(out.Data()) : std::wstring();
    }
    static void Fill(uint32_t set, uint32_t page, uint32_t count, uint32_t detail = 0) {
        // Scores fall from 100 by one per position, and the five names repeat: position 5 is
        // called 5001 again. The page is closed with its complete message after the last entry.
        for (uint32_t i = 0; i < count; ++i)
            questfeed::FeatEntry(set, detail, page, i, 100 - i, TextEncode(5001 + i % 5), {});
        questfeed::FeatComplete(set, page);
    }

    FrameId m_board = 0;
};

TEST_F(FeatBoardTest, TheShownPageIsAskedForAtOnceOnATabChangeAndEvery30Seconds) {
    Board();
    EXPECT_TRUE(TakeRequests().empty()) << "nothing before a set is shown";
    Show(3);
    EXPECT_EQ(TakeRequests(), (std::vector<std::vector<uint32_t>>{{3, 0}}));
    // 29.5 seconds stay short of the 30, and one more makes 30.5. The half second on either side
    // leaves room for the short steps taken by Settle.
    Advance(29.5f);
    EXPECT_TRUE(TakeRequests().empty());
    Advance(1.0f);
    EXPECT_EQ(TakeRequests(), (std::vector<std::vector<uint32_t>>{{3, 0}}));
    // A click on the third tab asks for that page at once and starts the 30 seconds again.
    Advance(20.0f);
    // The tab of a page is the child whose id is the complement of the page's index, so ~2 is the
    // tab of page 2, the third one.
    ClickOn(FrameGetChild(Pages(), ~2u));
    Settle();
    EXPECT_EQ(TakeRequests(), (std::vector<std::vector<uint32_t>>{{3, 2}}));
    // By now 40 seconds have passed since the last timed request but only 20 since the click; a
    // timer that kept running would have asked again. The 10.5 seconds that follow bring it to
    // 30.5 after the click.
    Advance(20.0f);
    EXPECT_TRUE(TakeRequests().empty()) << "the timer was restarted by the change";
    Advance(10.5f);
    EXPECT_EQ(TakeRequests(), (std::vector<std::vector<uint32_t>>{{3, 2}}));
}

TEST_F(FeatBoardTest, ARowPerPositionWithMedalsNumbersAndTextStyles) {
    Board();
    Show(3);
    for (uint32_t i = 0; i < 5; ++i) questfeed::FeatEntry(3, 0, 0, i, 100 - i, TextEncode(5001 + i), {});
    // The sixth entry alone has the detail flag and a line of text, so it alone is to have a
    // tooltip.
    questfeed::FeatEntry(3, 1, 0, 5, 7, TextEncode(5001), {L"one"});
    questfeed::FeatComplete(3, 0);
    Settle();
    const FrameId rows = Rows(0);
    struct Want {
        uint32_t medalCell; // 99: none
        const wchar_t* number;
        uint32_t textStyle;
    };
    // The first three positions show a medal, whose cell is the position, and no number. From
    // position 3 on there is no medal but a number counted from 1, so position 3 reads "No. 4".
    const Want want[] = {{0, nullptr, 8}, {1, nullptr, 7}, {2, nullptr, 7}, {99, L"No. 4", 0}, {99, L"No. 5", 0}};
    for (uint32_t p = 0; p < 5; ++p) {
        uint32_t row = 0;
        // Message 75 looks a row up by its position and writes the frame, or 0 when the list has
        // no such row.
        FrameSend(rows, 75, p, reinterpret_cast<intptr_t>(&row));
        ASSERT_NE(row, 0u) << p;
        const FrameId medal = FrameGetChild(row, kFeatEntryChildMedal);
        EXPECT_EQ(medal != 0, want[p].medalCell != 99) << p;
        if (medal) {
            HFrameImageList list = HFrameImageList::None;
            // 99 is no medal cell, so a read that writes nothing cannot pass for the first medal,
            // cell 0.
            uint32_t cell = 99;
            CtlImageListGetImage(medal, &list, &cell);
            EXPECT_EQ(cell, want[p].medalCell) << p;
        }
        const FrameId number = FrameGetChild(row, kFeatEntryChildPosition);
        EXPECT_EQ(number != 0, want[p].number != nullptr) << p;
        if (number) {
            EXPECT_EQ(Shown(number), want[p].number) << p;
        }
        EXPECT_EQ(Shown(FrameGetChild(row, kFeatEntryChildScore)), std::to_wstring(100 - p) + L" pts") << p;
        EXPECT_EQ(FrameGetTextStyle(FrameGetChild(row, kFeatEntryChildName)), want[p].textStyle) << p;
        EXPECT_FALSE(FrameHasTooltip(row)) << "no details, no tooltip";
    }
    uint32_t detailed = 0;
    FrameSend(rows, 75, 5, reinterpret_cast<intptr_t>(&detailed));
    ASSERT_NE(detailed, 0u);
    EXPECT_TRUE(FrameHasTooltip(detailed));
    // A new fill replaces the rows.
    Fill(3, 0, 2);
    Settle();
    // Starts at 1 because 0 is the expected answer: the list has to write it. The new fill holds
    // positions 0 and 1 only, so position 3 must be gone.
    uint32_t gone = 1;
    FrameSend(rows, 75, 3, reinterpret_cast<intptr_t>(&gone));
    EXPECT_EQ(gone, 0u);
}

TEST_F(FeatBoardTest, ABoardTooNarrowForItsRowsLaysThemOutEmptyNeverInverted) {
    Board();
    Show(3);
    Fill(3, 0, 6);
    Settle();
    // The first size is that of a normal board; the others shrink it until margins and columns no
    // longer fit, down to nothing at all.
    for (const FrameSize& size : {FrameSize{500, 600}, FrameSize{60, 300}, FrameSize{10, 10}, FrameSize{0, 0}}) {
        FrameSetRect(m_board, FramePoint{100, 60}, size);
        Settle();
        EXPECT_EQ(InvertedRects(m_board), std::vector<std::string>{}) << size.w << " x " << size.h;
    }
}

TEST_F(FeatBoardTest, FillsAndSetsThatAreNotTheBoardsChangeNothing) {
    Board();
    Show(3);
    Fill(4, 0, 3); // another set's page
    Settle();
    // The list answers 1 while it has no rows and 0 once it has some, as at the end of this test.
    EXPECT_EQ(CtlGet77(Rows(0)), 1u) << "no rows";
    // Drops the request that showing set 3 caused, so that the next check sees only what set 13
    // brings about.
    TakeRequests();
    Show(13); // beyond the table: logged and ignored
    EXPECT_TRUE(TakeRequests().empty());
    EXPECT_EQ(HvLogLines::Count(L"feat set 13 is out of range"), 1u);
    // A fill for a page the board has not.
    Fill(3, 5, 1);
    Settle();
    EXPECT_EQ(HvLogLines::Count(L"feat page 5 does not exist"), 1u);
    // The board still follows set 3.
    Fill(3, 0, 2);
    Settle();
    EXPECT_EQ(CtlGet77(Rows(0)), 0u);
}

TEST_F(FeatBoardTest, DetailLinesShareRowsWithBulletsAndWrapWithout) {
    questfeed::FeatEntry(3, 1, 0, 0, 50, TextEncode(5001),
                         {L"a", L"b", L"c", L"d", L"e", L"f", L"WWWWWWWWWWWWWWWWWWW", L"h"});
    questfeed::FeatComplete(3, 0);
    // Picks out the entry delivered above, in set 3 with page and position both 0. The tooltip is
    // created directly from it, without a board.
    const uint32_t data[3] = {3, 0, 0};
    const FrameId tip = Create(&FeatDetailProc, 0, 7, reinterpret_cast<intptr_t>(data));
    const FrameSize size = FrameCalcSize(tip, FrameSize{0, 0});
    EXPECT_GE(size.w, 224.0f + 68.0f);
    EXPECT_GE(size.h, 96.0f);
    // The size query asks for at least 292 in width; the tip is then made only 180 wide, so that
    // the lines have to break into several rows.
    FrameSetRect(tip, FramePoint{100, 100}, FrameSize{180, size.h});
    Settle();
    // Lines 3-10 (children), bullets 11-17 between them.
    for (uint32_t id = 3; id <= 10; ++id) ASSERT_NE(FrameGetChild(tip, id), 0u) << id;
    // Eight lines have seven gaps. The bullet behind line n is child n + 8, so 11 follows the
    // first line (3) and 17 comes before the last (10).
    for (uint32_t id = 11; id <= 17; ++id) ASSERT_NE(FrameGetChild(tip, id), 0u) << id;
    EXPECT_EQ(FrameGetChild(tip, 18), 0u) << "no bullet after the last line";
    const FrameRect a = FrameGetFrameRect(FrameGetChild(tip, 3)), b = FrameGetFrameRect(FrameGetChild(tip, 4));
    EXPECT_FLOAT_EQ(a.y2, b.y2) << "short lines share a row";
    const FrameRect bullet = FrameGetFrameRect(FrameGetChild(tip, 11));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(tip, 11)));
    EXPECT_GT(bullet.x1, a.x2);
    EXPECT_LT(bullet.x2, b.x1);
    EXPECT_FLOAT_EQ(bullet.x2 - bullet.x1, 7.0f);
    // The long line starts a new row at the left edge, without a bullet before it.
    const FrameRect longLine = FrameGetFrameRect(FrameGetChild(tip, 9));
    EXPECT_LT(longLine.y2, a.y1 + 0.01f);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(tip, 16)));
    FrameDestroy(tip);
}

} // namespace
