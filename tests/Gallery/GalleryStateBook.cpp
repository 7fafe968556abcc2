// The gallery's book pages: the texts of the tome's four pages (title and body of each) as the
// item service keeps them from the server (message 315), the book window's place on the view's
// form, and the tome turned to the spread of its first page (its picture on the left, its
// caption and text on the right).
#include "tests/Gallery/Gallery.h"

#include "Text/TextApi.h"
#include "Ui/Book/BkBook.h"
#include "Ui/Book/BkPages.h"
#include "Ui/Book/BkTest.h"

using svctest::SvcMsg;

namespace gallerystate {

namespace {

// The tome is book 0 (GalleryStateTrade.cpp); its pages' texts are the gallery's strings:
// titles 74400 + n, bodies 74410 + n.
constexpr uint32_t kBookPagesBookId = 0, kBookPagesTitle = 74400, kBookPagesBody = 74410;

} // namespace

void BuildBookPages() {
    for (uint32_t i = 0; i < kBookPageCount; ++i)
        EXPECT_EQ(SvcMsg(315).U(kBookPagesBookId).U(i).Str(TextEncode(kBookPagesTitle + i)).Str(L"")
                      .Str(TextEncode(kBookPagesBody + i)).Str(L"").Deliver(),
                  1);
}

const wchar_t* BookForms() {
    // The tome is 512 x 450 units; the view's form places it in the middle of the screen (the
    // section joins the view's form given before).
    return L"[GmView]\r\nBook=256,159,512,450\r\n";
}

FrameId OpenBookSpread(FrameId view) {
    const FrameId book = OpenBook(view);
    const FrameId tome = book ? FrameGetChild(book, 0) : 0;
    BkBook* turn = tome ? BkTomeGetBook(tome) : nullptr;
    if (!turn) return book; // (opened beside the Book row the notice closes it again)
    BkBookGoTo(turn, 1, true);
    BkTomeUpdate(tome, 0.0f);
    // The row's probe reads the right page of the tome's spread view kBookSpreadView: that view
    // must show the page now (the tome lays the open spread on either of its two views).
    const FrameId host = FrameGetChild(FrameGetChild(tome, kBookSpreadView), 1);
    const FrameId right = host ? FrameGetChild(host, 0) : 0;
    EXPECT_EQ(right ? BkPageNumberOf(right) : -1, 1) << "spread view " << kBookSpreadView << " does not show page 1";
    return book;
}

} // namespace gallerystate
