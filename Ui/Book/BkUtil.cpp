// BkUtil: see BkUtil.h.
#include "Ui/Book/BkUtil.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Text/TextApi.h"
#include "Ui/Book/BkMain.h"

#include <cstring>

namespace {

// Answers questions about the open book's pages by joining the book context, the constant book
// table and the item service. Nothing is cached: each query reads the context anew and falls back
// to null, 0 or -1 when no book is open. BkUtilGetPageInfo gathers the single queries into one
// record, from which BookPageCaption picks the caption.
constexpr uint32_t kTextContents = 71972;

// The id is checked against the table's size before the lookup, so callers have to expect null.
const ConstItemBook* Book() {
    const BkContext* c = BkContextGet();
    return c && c->bookId < kConstItemBookCount ? ConstItemGetBook(c->bookId) : nullptr;
}

uint32_t CarriedByKey(uint32_t key) {
    // The no-key value must not reach the search, since it marks a page without an item.
    if (key == kConstItemBookNoKey || !ItemCliHasInventory()) return 0;
    return ItemCliFindCarriedItemByKindCode(key, 0);
}

} // namespace

bool BkUtilItemDescribed(uint32_t item) {
    if (!item || !ItemCliItemExists(item)) return false;
    return ItemCliGetKindCode(item, nullptr) || ItemCliGetKindCodeMarked(item, nullptr);
}

uint32_t BkUtilGetPageCount() {
    const ConstItemBook* b = Book();
    return b ? uint32_t(b->pagesEnd - b->pagesBegin) : 0;
}

const ConstItemBookPage* BkUtilGetPageRecord(uint32_t page) {
    if (page == 0) return nullptr;
    const ConstItemBook* b = Book();
    // Pages count from 1, so the last page equals the record count: with 5 records page 5 is valid
    // and reads record 4.
    if (!b || page > uint32_t(b->pagesEnd - b->pagesBegin)) {
        LogPrintfA(LogProblem, "Book: page %u is outside the open book\n", unsigned(page));
        return nullptr;
    }
    return b->pagesBegin + (page - 1);
}

uint32_t BkUtilIsPagePresent(uint32_t page) {
    const BkContext* c = BkContextGet();
    if (!c) return 0;
    if (page == 0) return c->pageCount != 0 ? 1 : 0;
    // Page 32 reads bit 31; later pages have no bit and count as missing.
    if (page > 32) return 0;
    return (c->pageMask >> (page - 1)) & 1u;
}

void BkUtilGetPageTexts(uint32_t page, const wchar_t* out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = nullptr;
    const BkContext* c = BkContextGet();
    if (page == 0 || !c || !BkUtilItemDescribed(c->item)) return;
    ItemCliGetBookText(c->item, page - 1, out);
    // The server's strings are coded texts; one that is not is logged and shown as none.
    for (int i = 0; i < 4; ++i) {
        // Empty strings become null before the validity test and so are not logged.
        if (out[i] && !out[i][0]) out[i] = nullptr;
        if (!out[i] || TextIsValid(out[i])) continue;
        LogPrintfA(LogProblem, "Book: text %d of page %u of book %u is not a valid text\n", i, unsigned(page),
                   unsigned(c->bookId));
        out[i] = nullptr;
    }
}

void BkUtilGetPageInfo(uint32_t page, BookPageInfo* out) {
    std::memset(out, 0, sizeof(*out));
    out->page = page;
    out->present = BkUtilIsPagePresent(page);
    const wchar_t* texts[4];
    BkUtilGetPageTexts(page, texts);
    out->title = texts[0];
    out->missingTitle = texts[1];
    out->body = texts[2];
    out->note = texts[3];
    out->record = BkUtilGetPageRecord(page);
    if (out->record) out->carriedItem = CarriedByKey(out->record->itemKey);
}

uint32_t BkUtilCarriedPageItem(uint32_t page) {
    const ConstItemBookPage* r = BkUtilGetPageRecord(page);
    return r ? CarriedByKey(r->itemKey) : 0;
}

// Compares the item's kind code with the records' keys; the first match wins. The page comes from
// the record's own index, so index 4 gives page 5. Failure is -1 because 0 is the contents.
int32_t BkUtilPageOfItem(uint32_t item) {
    uint32_t key = 0;
    if (!item || !ItemCliItemExists(item) || !ItemCliGetKindCode(item, &key)) return -1;
    const ConstItemBook* b = Book();
    if (!b) return -1;
    for (const ConstItemBookPage* r = b->pagesBegin; r != b->pagesEnd; ++r)
        if (r->itemKey == key && key != kConstItemBookNoKey) return int32_t(r->index) + 1;
    return -1;
}

const wchar_t* BkUtilGetBookName() {
    const BkContext* c = BkContextGet();
    CodedString name = nullptr;
    if (c && BkUtilItemDescribed(c->item)) ItemCliDescribeItem(c->item, 0, 0, 0, &name, nullptr);
    return name;
}

const wchar_t* BookPageCaption(const BookPageInfo* info) {
    if (info->page == 0) return TextEncode(kTextContents);
    // A missing page without a missing title falls through to its ordinary title, which may be
    // null.
    if (!info->present && info->missingTitle) return info->missingTitle;
    return info->title;
}
