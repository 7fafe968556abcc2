// The page board and the letter in the UI harness, and the book kit's pure parts: the grid of
// slots, which pages can be dragged and when a drag starts, pictures of missing pages, the
// board's drop of a carried page, its close, the letter's page; button cells, arrow cells,
// icon sizes and the mirrored corner mark.
// The frame toolkit's headers come before the service kit, which brings the platform's.
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Book/BkArt.h"
#include "Ui/Book/BkBoard.h"
#include "Ui/Book/BkButton.h"
#include "Ui/Book/BkLetter.h"
#include "Ui/Book/BkText.h"
#include "tests/UiBook/BookSupport.h"

#include <cmath>
#include <map>

using namespace booktest;

namespace {

using Words = std::vector<uint32_t>;

class BookBoardTest : public BookTest {
public:
    // Book 4: seven pages; pages 1, 3 and 6 present. Pages 1, 3, 5 and 7 may be taken out.
    FrameId OpenBoard(uint32_t mask = 0b0100101) {
        BookItem(kBook, 4, mask);
        if (!Open(kBook)) return 0;
        FrameLayoutPass();
        return Presentation();
    }
    FrameId Slot(uint32_t page) {
        const FrameId grid = FrameGetChild(Presentation(), kBkBoardChildGrid);
        const FrameId list = grid ? FrameGetChild(grid, 0) : 0;
        return list ? FrameGetChild(list, page) : 0;
    }
    static constexpr uint32_t kBook = 1000;
};

TEST_F(BookBoardTest, SevenPagesLieInRowsOfThreeThreeAndOne) {
    ASSERT_NE(OpenBoard(), 0u);
    std::map<float, std::vector<uint32_t>> rows; // top edge -> pages, left to right
    for (uint32_t page = 1; page <= 7; ++page) {
        const FrameId slot = Slot(page);
        ASSERT_NE(slot, 0u) << page;
        const struct FrameRect r = FrameGetFrameRect(slot);
        EXPECT_FLOAT_EQ(r.x2 - r.x1, 64.0f);
        rows[r.y1].push_back(page);
    }
    EXPECT_EQ(Slot(8), 0u);
    ASSERT_EQ(rows.size(), 3u);
    std::vector<size_t> counts;
    for (const auto& row : rows) counts.push_back(row.second.size());
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, (std::vector<size_t>{1, 3, 3}));
    // Page order runs along the rows: pages 1, 4 and 7 start them.
    EXPECT_FLOAT_EQ(FrameGetFrameRect(Slot(1)).x1, FrameGetFrameRect(Slot(4)).x1);
    EXPECT_FLOAT_EQ(FrameGetFrameRect(Slot(1)).x1, FrameGetFrameRect(Slot(7)).x1);
    EXPECT_FLOAT_EQ(FrameGetFrameRect(Slot(1)).y1, FrameGetFrameRect(Slot(3)).y1);
    EXPECT_NE(FrameGetFrameRect(Slot(3)).y1, FrameGetFrameRect(Slot(4)).y1);
}

TEST_F(BookBoardTest, MissingPagesShowHalfTransparent) {
    ASSERT_NE(OpenBoard(), 0u);
    for (uint32_t page = 1; page <= 7; ++page) {
        const FrameId icon = FrameGetChild(Slot(page), kBkSlotChildIcon);
        ASSERT_NE(icon, 0u);
        const bool present = (0b0100101u >> (page - 1)) & 1u;
        EXPECT_FLOAT_EQ(FrameGetAlpha(icon), present ? 1.0f : 0.5f) << page;
    }
    // The page is put in: a reload shows it at full strength.
    BookItem(kBook, 4, 0b0100111);
    const uint32_t changed = kBook;
    Broadcast(kUiItemChanged, &changed);
    Step(0.016f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(FrameGetChild(Slot(2), kBkSlotChildIcon)), 1.0f);
}

TEST_F(BookBoardTest, OnlyPresentPagesThatMayBeTakenOutAreDraggedAfterThreeUnits) {
    ASSERT_NE(OpenBoard(), 0u);
    struct Case {
        uint32_t page;
        bool drags;
    };
    // 1: present, may be taken out; 6: present, may not; 2 and 5: missing.
    const Case cases[] = {{1, true}, {6, false}, {2, false}, {5, false}};
    for (const Case& c : cases) {
        const FramePoint at = CentreOf(Slot(c.page));
        MoveTo(at.x, at.y);
        Press(0);
        MoveTo(at.x + 2.0f, at.y);
        EXPECT_EQ(FrameDragSource(), 0u) << c.page;
        MoveTo(at.x + 2.0f, at.y + 2.3f);
        EXPECT_EQ(FrameDragSource() == Slot(c.page), c.drags) << c.page;
        FrameDragCancel();
        Release(0);
    }
}

TEST_F(BookBoardTest, ADroppedPageItemGoesIntoTheBook) {
    const FrameId board = OpenBoard();
    ASSERT_NE(board, 0u);
    Carry(1001, PageKey(4, 1), 0); // page 2, missing
    Carry(1002, PageKey(4, 0), 1); // page 1, present already
    Carry(1003, 5555, 2);          // no page of this book
    Sent().clear();
    struct Case {
        uint32_t kind, item;
        int32_t accepted;
    };
    const Case cases[] = {{5, 1001, 3}, {5, 1002, 0}, {5, 1003, 0}, {1, 1001, 0}};
    for (const Case& c : cases) {
        int32_t answer = -1;
        FrameDragMsg over{0, 0, c.kind, &c.item, reinterpret_cast<intptr_t>(&answer), 0, 0};
        FrameMsgSend(board, kFrameMsgDragOver, reinterpret_cast<intptr_t>(&over), 0);
        EXPECT_EQ(answer, c.accepted) << c.item;
    }
    const uint32_t item = 1001;
    FrameDragMsg drop{0, 0, kBkDragItem, &item, 0, 0, 0};
    FrameMsgSend(board, kFrameMsgDrop, reinterpret_cast<intptr_t>(&drop), 0);
    EXPECT_EQ(Sent(), (std::vector<Words>{{108, kBook, 1001, 1}}));
}

TEST_F(BookBoardTest, ClosingTheBoardsDialogClosesTheWindow) {
    const FrameId board = OpenBoard();
    ASSERT_NE(board, 0u);
    // The board's own close is vetoed and the whole window closes instead.
    FrameClose(board);
    EXPECT_FALSE(IsOpen());
}

TEST_F(BookTest, TheLetterShowsPageOneWhateverTheMask) {
    PageTexts(14, 0, L"", L"", Coded(5003));
    struct Case {
        uint32_t mask;
    };
    for (const Case& c : {Case{0}, Case{1}}) {
        BookItem(1100 + c.mask, 14, c.mask);
        ASSERT_NE(Open(1100 + c.mask), 0u);
        const FrameId page = FrameGetChild(Presentation(), kBkLetterChildPage);
        ASSERT_NE(page, 0u);
        const FrameId view = FrameGetChild(page, kBkLetterPageChildView);
        ASSERT_NE(view, 0u);
        EXPECT_TRUE(FrameIsShown(view)) << c.mask;
        PumpTexts();
        Array<wchar_t> text;
        CtlTextMlGetText(CtlViewGetContent(view), &text);
        EXPECT_EQ(std::wstring(text.Data()), L"Dear Oll");
        FrameDestroy(m_book);
    }
    // A letter whose page has no text shows no text view.
    BookItem(1110, 15);
    ASSERT_NE(Open(1110), 0u);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(FrameGetChild(Presentation(), kBkLetterChildPage), kBkLetterPageChildView)));
    // Its close button closes the window.
    FrameNotify(FrameGetChild(Presentation(), kBkLetterChildClose), 6, 0, 0);
    EXPECT_FALSE(IsOpen());
}

TEST_F(BookTest, ALetterPageTooSmallForItsMarginsLaysItsTextOutEmptyNeverInverted) {
    PageTexts(14, 0, L"", L"", Coded(5003));
    BookItem(1100, 14, 0);
    ASSERT_NE(Open(1100), 0u);
    const FrameId page = FrameGetChild(Presentation(), kBkLetterChildPage);
    ASSERT_NE(page, 0u);
    for (const FrameSize& size : {FrameSize{400, 500}, FrameSize{50, 120}, FrameSize{0, 0}}) {
        FrameSetRect(page, FramePoint{0, 0}, size);
        Step(0.016f);
        EXPECT_EQ(InvertedRects(page), std::vector<std::string>{}) << size.w << " x " << size.h;
    }
}

// ---- The kit's pure parts ----------------------------------------------------------------

TEST(BookKit, StateButtonCells) {
    struct Case {
        uint32_t state, row;
        bool disabled, pressed, over;
        uint32_t cell;
    };
    const Case cases[] = {
        {kBkStateFollow, 0, false, false, false, 0}, {kBkStateFollow, 0, false, false, true, 1},
        {kBkStateFollow, 1, false, true, true, 5},   {kBkStateFollow, 1, true, false, false, 5},
        {1, 2, true, true, false, 7},                {kBkStateFollow, 4, false, false, true, 13},
        {kBkStateFollow, 4, false, true, false, 14}, {0, 5, false, false, false, kBkStateCellNone},
        {2, 9, false, false, false, kBkStateCellNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BkStateButtonCell(c.state, c.row, c.disabled, c.pressed, c.over), c.cell) << c.state << " " << c.row;
}

TEST(BookKit, ScrollArrowCellsFollowThePressedPart) {
    EXPECT_EQ(BkScrollArrowCell(1, 0), 1u);
    EXPECT_EQ(BkScrollArrowCell(1, 1), 3u);
    EXPECT_EQ(BkScrollArrowCell(1, 2), 1u);
    EXPECT_EQ(BkScrollArrowCell(2, 0), 0u);
    EXPECT_EQ(BkScrollArrowCell(2, 2), 2u);
    EXPECT_EQ(BkScrollArrowCell(2, 1), 0u);
}

TEST(BookKit, IconSizesByKind) {
    struct Case {
        uint32_t kind;
        float w, h, su, sv;
    };
    const Case cases[] = {{0, 64, 64, 1, 1}, {1, 240, 330, 0.9375f, 0.64453125f}, {2, 0, 0, 0, 0}, {7, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        float size[2], scale[2];
        BookIconSize(c.kind, size, scale);
        EXPECT_EQ(size[0], c.w);
        EXPECT_EQ(size[1], c.h);
        EXPECT_EQ(scale[0], c.su);
        EXPECT_EQ(scale[1], c.sv);
    }
}

TEST(BookKit, TheLeftPagesCornerMarkIsMirrored) {
    const struct FrameRect page{10, 20, 266, 532};
    struct FrameRect r{};
    FramePoint uv[2];
    BkArtCornerQuad(0, page, &r, uv);
    EXPECT_EQ(r.x1, 266.0f - 64.0f);
    EXPECT_EQ(r.x2, 266.0f);
    EXPECT_EQ(r.y1, 22.0f);
    EXPECT_EQ(r.y2, 86.0f);
    EXPECT_LT(uv[0].x, uv[1].x);
    BkArtCornerQuad(1, page, &r, uv);
    EXPECT_EQ(r.x1, 6.0f);
    EXPECT_EQ(r.x2, 70.0f);
    EXPECT_EQ(r.y1, 22.0f);
    EXPECT_GT(uv[0].x, uv[1].x);
}

} // namespace
