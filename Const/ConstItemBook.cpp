// The book table: kinds, flag words, page counts, description texts and covers of the game's
// books. The page records' item keys and picture files of books whose pages are items are
// stand-ins (keys 10000 + 32 x book + index, pictures 400000 + 32 x book + index) until the
// real game data replaces them; book 0's keys are its own.
#include "Const/ConstItem.h"

#include "Ed/EdError.h"

#include <array>

namespace {

constexpr char kSource[] = "ConstItemBook";
constexpr uint32_t kNoText = 100298;

// How the pages of a book are made.
enum PageRecipe : uint32_t {
    kPagesNone,      // no book
    kPagesItems,     // pages are items with a picture; every other page can be taken out
    kPagesPictures,  // pages have no item, a picture each
    kPagesLetter,    // one page without item or picture
    kPagesFirstBook, // book 0: keys 26-29
};

struct BookSpec {
    uint32_t kind;
    uint32_t flags;
    uint32_t pages;
    PageRecipe recipe;
    uint32_t description;
    uint32_t cover;
};

constexpr BookSpec kNone{kConstItemBookKindNone, 0, 0, kPagesNone, kNoText, 0};
constexpr BookSpec Tome(uint32_t flags, uint32_t pages) { return {0, flags, pages, kPagesPictures, kNoText, 0}; }

constexpr std::array<BookSpec, kConstItemBookCount> kSpecs = {{
    {0, 1, 4, kPagesFirstBook, kNoText, 0}, // 0
    {3, 0, 3, kPagesItems, kNoText, 0},     // 1
    {2, 0, 3, kPagesItems, kNoText, 0},     // 2
    {1, 0, 1, kPagesItems, kNoText, 0},     // 3
    {2, 0, 7, kPagesItems, kNoText, 0},     // 4
    kNone,                                  // 5
    {2, 1, 6, kPagesItems, kNoText, 0},     // 6
    Tome(1, 13),                            // 7
    Tome(0, 18), Tome(0, 18), Tome(0, 16), Tome(0, 16), // 8-11
    {1, 0, 9, kPagesItems, kNoText, 0},     // 12
    {3, 0, 1, kPagesLetter, kNoText, 0},    // 13
    {3, 0, 1, kPagesLetter, kNoText, 0},    // 14
    {3, 0, 1, kPagesLetter, kNoText, 0},    // 15
    kNone, kNone, kNone, kNone,             // 16-19
    {0, 3, 6, kPagesPictures, 77031, 339651}, // 20
    {0, 3, 6, kPagesPictures, 77195, 339653}, // 21
    {0, 3, 6, kPagesPictures, 76972, 339655}, // 22
    {0, 3, 6, kPagesPictures, 77149, 339657}, // 23
    {0, 3, 5, kPagesPictures, 82779, 346497}, // 24
    Tome(0, 11), Tome(0, 11), Tome(0, 17), Tome(0, 17), Tome(0, 18), Tome(0, 18), Tome(0, 13), // 25-31
    {3, 0, 1, kPagesLetter, kNoText, 0},    // 32
}};

constexpr uint32_t TotalPages() {
    uint32_t n = 0;
    for (const BookSpec& s : kSpecs) n += s.pages;
    return n;
}

constexpr ConstItemBookPage MakePage(uint32_t book, uint32_t index, PageRecipe recipe) {
    const uint32_t standIn = 32 * book + index;
    switch (recipe) {
    case kPagesFirstBook: return {26 + index, index, index == 0 ? 7u : 5u, 400000 + standIn};
    case kPagesItems: return {10000 + standIn, index, index % 2 == 0 ? 4u : 0u, 400000 + standIn};
    case kPagesPictures: return {kConstItemBookNoKey, index, 0, 400000 + standIn};
    default: return {kConstItemBookNoKey, index, 0, 0};
    }
}

constexpr std::array<ConstItemBookPage, TotalPages()> MakePages() {
    std::array<ConstItemBookPage, TotalPages()> pages{};
    uint32_t at = 0;
    for (uint32_t b = 0; b < kConstItemBookCount; ++b)
        for (uint32_t i = 0; i < kSpecs[b].pages; ++i) pages[at++] = MakePage(b, i, kSpecs[b].recipe);
    return pages;
}

constexpr std::array<ConstItemBookPage, TotalPages()> kPages = MakePages();

struct BookTable {
    std::array<ConstItemBook, kConstItemBookCount> rows;
    BookTable() {
        uint32_t at = 0;
        for (uint32_t b = 0; b < kConstItemBookCount; ++b) {
            const BookSpec& s = kSpecs[b];
            const bool none = s.kind == kConstItemBookKindNone;
            rows[b] = {none ? kConstItemBookNone : b, s.kind, s.flags, s.description, s.cover, kPages.data() + at,
                       kPages.data() + at + s.pages};
            at += s.pages;
        }
    }
};

static_assert([] {
    for (const BookSpec& s : kSpecs)
        if (s.pages > kConstItemBookMaxPages) return false;
    return true;
}(), "no book has more than 18 pages");

} // namespace

const ConstItemBook* ConstItemGetBook(uint32_t book) {
    ED_ASSERT(book < kConstItemBookCount, kSource, 20);
    if (book >= kConstItemBookCount) return nullptr;
    static const BookTable table;
    return &table.rows[book];
}
