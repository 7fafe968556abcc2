// The book window in the UI harness: the presentation chosen by the book's kind, toggling and
// reloading, the server's close, item changes, books the server sent wrong, the page queries,
// and the requests the presentation's notifications become.
#include "Client/Svc/SvcTest.h"
#include "tests/UiBook/BookSupport.h"

#include "Const/ConstItem.h"
#include "Ui/Book/BkBoard.h"
#include "Ui/Book/BkLetter.h"
#include "Ui/Inventory/InvBag.h"
#include "Ui/Inventory/InvSlot.h"
#include "tests/support/HvLogLines.h"

#include <cwchar>

using namespace booktest;

namespace {

using Words = std::vector<uint32_t>;

TEST(BookTable, KindsAndPageCountsOfTheBooks) {
    struct Case {
        uint32_t book, kind, flags, pages;
    };
    const Case cases[] = {
        {0, 0, 1, 4},  {1, 3, 0, 3},  {2, 2, 0, 3},  {3, 1, 0, 1},  {4, 2, 0, 7},  {6, 2, 1, 6},
        {7, 0, 1, 13}, {8, 0, 0, 18}, {11, 0, 0, 16}, {12, 1, 0, 9}, {13, 3, 0, 1}, {32, 3, 0, 1},
        {20, 0, 3, 6}, {24, 0, 3, 5}, {27, 0, 0, 17}, {31, 0, 0, 13},
    };
    for (const Case& c : cases) {
        const ConstItemBook* b = ConstItemGetBook(c.book);
        EXPECT_EQ(b->bookId, c.book);
        EXPECT_EQ(b->kind, c.kind) << c.book;
        EXPECT_EQ(b->flags, c.flags) << c.book;
        EXPECT_EQ(uint32_t(b->pagesEnd - b->pagesBegin), c.pages) << c.book;
        for (uint32_t i = 0; i < c.pages; ++i) EXPECT_EQ(b->pagesBegin[i].index, i);
    }
    for (uint32_t none : {5u, 16u, 19u}) {
        EXPECT_EQ(ConstItemGetBook(none)->bookId, kConstItemBookNone);
        EXPECT_EQ(ConstItemGetBook(none)->kind, kConstItemBookKindNone);
    }
    const ConstItemBook* first = ConstItemGetBook(0);
    EXPECT_EQ(first->pagesBegin[0].itemKey, 26u);
    EXPECT_EQ(first->pagesBegin[3].itemKey, 29u);
    EXPECT_EQ(first->pagesBegin[0].flags, 7u);
    EXPECT_EQ(ConstItemGetBook(21)->descriptionText, 77195u);
    EXPECT_EQ(ConstItemGetBook(21)->coverFile, 339653u);
    EXPECT_EQ(ConstItemGetBook(9)->descriptionText, 100298u);
    const ConstItemBookPage& letter = *ConstItemGetBook(14)->pagesBegin;
    EXPECT_EQ(letter.itemKey, kConstItemBookNoKey);
    EXPECT_EQ(letter.pictureFile, 0u);
}

TEST_F(BookTest, TheBooksKindChoosesThePresentation) {
    struct Case {
        uint32_t book;
        FrameProc proc;
    };
    const Case cases[] = {
        {0, &BkMainEmptyProc},  {3, &BkMainEmptyProc},  {2, &BookBoardProc},   {4, &BookBoardProc},
        {6, &BookBoardProc},    {1, &BookLetterProc},   {13, &BookLetterProc},  {14, &BookLetterProc},
        {15, &BookLetterProc},  {32, &BookLetterProc},
    };
    uint32_t item = 500;
    for (const Case& c : cases) {
        BookItem(++item, c.book);
        ASSERT_NE(Open(item), 0u) << c.book;
        ASSERT_NE(Presentation(), 0u);
        EXPECT_TRUE(FrameHasProc(Presentation(), c.proc)) << c.book;
        EXPECT_EQ(BkContextGet()->bookId, c.book);
        EXPECT_EQ(BkContextGet()->kind, ConstItemGetBook(c.book)->kind);
        EXPECT_EQ(BkContextGet()->pageCount, BkUtilGetPageCount() + 1);
    }
}

TEST_F(BookTest, OpeningTheOpenBookClosesAndAReloadDoesNot) {
    BookItem(600, 4, 0b101);
    BookItem(601, 2);
    ASSERT_NE(Open(600, 77), 0u);
    EXPECT_EQ(Sounds(), (Words{77}));
    EXPECT_EQ(BkContextGet()->pageMask, 0b101u);
    const FrameId board = Presentation();

    // Another book of the same kind keeps the presentation and tells it 70 again.
    ASSERT_NE(Open(601), 0u);
    EXPECT_EQ(Presentation(), board);
    EXPECT_EQ(BkContextGet()->item, 601u);

    // The server changed the open book: a reload, which never closes.
    BookItem(601, 2, 0b11);
    const uint32_t changed = 601;
    Broadcast(kUiItemChanged, &changed);
    Step(0.016f);
    ASSERT_TRUE(IsOpen());
    EXPECT_EQ(BkContextGet()->pageMask, 0b11u);
    EXPECT_EQ(Presentation(), board);

    // A change of another item is ignored.
    BookItem(600, 4, 0b1);
    const uint32_t other = 600;
    Broadcast(kUiItemChanged, &other);
    EXPECT_EQ(BkContextGet()->item, 601u);

    // The open book again closes the window.
    EXPECT_EQ(Open(601), 0u);
    EXPECT_FALSE(IsOpen());
}

TEST_F(BookTest, TheServersCloseAndTheBookLeavingItsBagCloseTheWindow) {
    BookItem(610, 13);
    ASSERT_NE(Open(610), 0u);
    const uint32_t silent = 0;
    Broadcast(kUiItemValueF0, &silent);
    EXPECT_FALSE(IsOpen());
    EXPECT_TRUE(Sounds().empty());

    ASSERT_NE(Open(610), 0u);
    const uint32_t sound = 91;
    Broadcast(kUiItemValueF0, &sound);
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(Sounds(), (Words{91}));

    ASSERT_NE(Open(610), 0u);
    const uint32_t otherLeft[4] = {kAgent, 611, kCarriedKind, 2};
    Broadcast(kUiItemRemoved, otherLeft);
    EXPECT_TRUE(IsOpen());
    const uint32_t bookLeft[4] = {kAgent, 610, kCarriedKind, 1};
    Broadcast(kUiItemRemoved, bookLeft);
    EXPECT_FALSE(IsOpen());
}

TEST_F(BookTest, ABookTheServerSentWrongIsRefusedAndLogged) {
    struct Case {
        const char* what;
        std::vector<uint32_t> mods;
    };
    const Case cases[] = {
        {"no book id", {}},
        {"book id above 32", {ItemModWord(647, 0, 0) | 40}},
        {"a row without a book", {ItemModWord(647, 0, 0) | 5}},
        {"more pages in the mask than the book has", {ItemModWord(647, 0, 0) | 2, ItemModWord(648, 0, 0) | 0b1111}},
        {"a page beyond the book", {ItemModWord(647, 0, 0) | 2, ItemModWord(648, 0, 0) | 0b1000}},
    };
    uint32_t item = 700;
    for (const Case& c : cases) {
        Item(++item, 1, c.mods);
        HvLogLines::Lines().clear();
        EXPECT_EQ(Open(item), 0u) << c.what;
        EXPECT_TRUE(HvLogLines::Count(L"Book") > 0) << c.what;
    }
    // An item the service never heard of.
    HvLogLines::Lines().clear();
    EXPECT_EQ(Open(999), 0u);
    // A refused book closes an open window.
    BookItem(720, 4);
    ASSERT_NE(Open(720), 0u);
    const uint32_t changed = 720;
    Item(720, 1, {ItemModWord(647, 0, 0) | 40});
    Broadcast(kUiItemChanged, &changed);
    EXPECT_FALSE(IsOpen());
}

TEST_F(BookTest, PageQueries) {
    BookItem(800, 4, 0b0100101); // pages 1, 3 and 6 present
    Carry(801, PageKey(4, 1), 0);  // a carried copy of page 2
    Carry(802, 4242, 1);           // no page of the book
    Item(803, PageKey(4, 3));      // page 4, not carried
    PageTexts(4, 0, Coded(5001), Coded(5002), Coded(5003));
    PageTexts(4, 2, L"Ash", L"", L""); // no coded text
    ASSERT_NE(Open(800), 0u);

    // Page 0: present, no texts, no record, no carried item.
    BookPageInfo info{};
    BkUtilGetPageInfo(0, &info);
    EXPECT_EQ(info.present, 1u);
    EXPECT_EQ(info.record, nullptr);
    EXPECT_EQ(info.carriedItem, 0u);
    EXPECT_EQ(info.title, nullptr);
    EXPECT_EQ(info.body, nullptr);
    EXPECT_NE(BookPageCaption(&info), nullptr);

    struct Case {
        uint32_t page, present, carried;
    };
    const Case cases[] = {{1, 1, 0}, {2, 0, 801}, {3, 1, 0}, {4, 0, 0}, {6, 1, 0}, {7, 0, 0}};
    for (const Case& c : cases) {
        BkUtilGetPageInfo(c.page, &info);
        EXPECT_EQ(info.present, c.present) << c.page;
        EXPECT_EQ(info.carriedItem, c.carried) << c.page;
        ASSERT_NE(info.record, nullptr);
        EXPECT_EQ(info.record->index, c.page - 1);
        EXPECT_EQ(BkUtilCarriedPageItem(c.page), c.carried);
    }

    // Page 1's texts; its caption is the title while present, the missing title while not.
    BkUtilGetPageInfo(1, &info);
    ASSERT_NE(info.title, nullptr);
    EXPECT_EQ(std::wstring(info.title), Coded(5001));
    EXPECT_EQ(std::wstring(BookPageCaption(&info)), Coded(5001));
    info.present = 0;
    EXPECT_EQ(std::wstring(BookPageCaption(&info)), Coded(5002));
    // A string that is no coded text is logged and shown as none; an empty one is none.
    HvLogLines::Lines().clear();
    BkUtilGetPageInfo(3, &info);
    EXPECT_EQ(info.title, nullptr);
    EXPECT_EQ(info.missingTitle, nullptr);
    EXPECT_EQ(BookPageCaption(&info), nullptr);
    EXPECT_TRUE(HvLogLines::Count(L"not a valid text") > 0);

    // The page an item fills, 1-based; -1 for an item that is no page of the book.
    EXPECT_EQ(BkUtilPageOfItem(801), 2);
    EXPECT_EQ(BkUtilPageOfItem(803), 4);
    EXPECT_EQ(BkUtilPageOfItem(802), -1);
    EXPECT_EQ(BkUtilPageOfItem(800), -1);
    EXPECT_EQ(BkUtilPageOfItem(12345), -1);

    // A page outside the book is logged and has no record.
    HvLogLines::Lines().clear();
    EXPECT_EQ(BkUtilGetPageRecord(8), nullptr);
    EXPECT_EQ(BkMainPageIndex(8), -1);
    EXPECT_EQ(BkMainPageIndex(0), -1);
    EXPECT_EQ(BkMainPageIndex(7), 6);
    EXPECT_TRUE(HvLogLines::Count(L"outside the open book") > 0);
}

TEST_F(BookTest, ALetterHasNoPageItems) {
    BookItem(810, 14);
    Carry(811, PageKey(4, 1), 0);
    ASSERT_NE(Open(810), 0u);
    EXPECT_EQ(BkUtilPageOfItem(811), -1);
    EXPECT_EQ(BkUtilCarriedPageItem(1), 0u);
}

TEST_F(BookTest, ThePresentationsNotificationsBecomeItemRequests) {
    BookItem(900, 4, 0b1);
    Carry(901, PageKey(4, 2), 3); // page 3
    ASSERT_NE(Open(900), 0u);
    const FrameId p = Presentation();
    Sent().clear();

    FrameNotify(p, kBkNotifyAction, 0, 0);
    FrameNotify(p, kBkNotifyInsert, 3, 0);
    FrameNotify(p, kBkNotifyInsert, 5, 0); // page 5 is not carried: nothing
    FrameNotify(p, kBkNotifyTakeOut, 1, 0);
    {
        HvLogLines::Lines().clear();
        FrameNotify(p, kBkNotifyTakeOut, 9, 0); // outside the book: logged, nothing sent
        FrameNotify(p, kBkNotifyInsert, 0, 0);
        EXPECT_TRUE(HvLogLines::Count(L"outside the open book") > 0);
    }
    EXPECT_EQ(Sent(), (std::vector<Words>{{107, 900}, {108, 900, 901, 2}, {109, 900, 0, 0, 0xFF}}));

    // A page dropped on a bag slot: the bag hands over the drag's payload.
    Sent().clear();
    const BookPageDrag payload{900, 0};
    EXPECT_EQ(BkMainTakePageOut(&payload, int32_t(kCarriedKind), 4), 1);
    EXPECT_EQ(Sent(), (std::vector<Words>{{109, 900, 0, kCarriedBag, 4}}));
    Sent().clear();
    HvLogLines::Lines().clear();
    const BookPageDrag stale{777, 0}, beyond{900, 7};
    EXPECT_EQ(BkMainTakePageOut(&stale, int32_t(kCarriedKind), 4), 0);
    EXPECT_EQ(BkMainTakePageOut(&beyond, int32_t(kCarriedKind), 4), 0);
    EXPECT_TRUE(Sent().empty());
    // The same through the bag window: its slot 4 reports the page dropped on it.
    const FrameId bag = FrameCreate(Parent(), 0, 77, &InvBagProc, intptr_t(kCarriedKind), L"Bag");
    ASSERT_TRUE(bag);
    FrameId slot = FrameGetChild(bag, kInvBagFirstSlotChild + 4);
    if (!slot) slot = FrameCreate(bag, 0, kInvBagFirstSlotChild + 4, &FrameDefaultProc, 0, L"Slot");
    const BookPageDrag notOpen{901, 0}; // an item the player holds, but not the open book
    FrameNotify(slot, kInvSlotNotifyBookPage, reinterpret_cast<intptr_t>(&notOpen), 0);
    EXPECT_TRUE(Sent().empty());
    FrameNotify(slot, kInvSlotNotifyBookPage, reinterpret_cast<intptr_t>(&payload), 0);
    EXPECT_EQ(Sent(), (std::vector<Words>{{109, 900, 0, kCarriedBag, 4}}));
    FrameDestroy(bag);
    Sent().clear();

    // Notification 6 closes the window.
    FrameNotify(p, kBkNotifyClose, 0, 0);
    EXPECT_FALSE(IsOpen());
}

} // namespace

namespace {

TEST_F(BookTest, HotKeyNineClosesUnlessThePreferenceTurnsItOff) {
    BookItem(1400, 13);
    ASSERT_NE(Open(1400), 0u);
    PressKey(9);
    Step(0.016f);
    EXPECT_FALSE(IsOpen());

    ASSERT_NE(Open(1400), 0u);
    PrSetFlag(69, 1);
    const PrNotifyRecord flag{69, 1};
    Broadcast(kPrNotifyFlag, &flag);
    PressKey(9);
    Step(0.016f);
    EXPECT_TRUE(IsOpen());

    PrSetFlag(69, 0);
    const PrNotifyRecord cleared{69, 0};
    Broadcast(kPrNotifyFlag, &cleared);
    PressKey(9);
    Step(0.016f);
    EXPECT_FALSE(IsOpen());
}

} // namespace
