// ItCliMarket: the market lists (six lists of item entries that the server delivers in two
// steps: pending entries, then a commit) and the book text table (short texts by book and
// column that the book windows show; it survives the service reset).
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/SvcTest.h"

#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Ed/EdError.h"
#include "Engine/Frames/FrApi.h"

#include <utility>

namespace {

const char kSource[] = "ItCliMarket";

// Listeners get the address of a local array, which stops being valid when this function returns.
void AnnounceList(uint32_t list, uint32_t count) {
    const uint32_t record[2] = {list, count};
    FrameBroadcast(kUiItemMarketList, reinterpret_cast<intptr_t>(record), 0);
}

ItemCliContext* Context() {
    ItemCliContext* context = ItemCliGetContext();
    ED_ASSERT(context != nullptr, kSource, 10);
    return context;
}

} // namespace

// ---- Market lists --------------------------------------------------------------------------------

int ItemMarketAddPending(uint32_t itemId, uint32_t valueA, uint32_t valueB, uint32_t age) {
    ItemCliContext* context = Context();
    // The age becomes a point on the client's clock, so the entry needs no update as time passes:
    // clock 1000 and age 30 store 970.
    const ItemMarketEntry e{itemId, valueA, valueB, TimeGetSeconds() - age};
    return SvcAppendCapped(context->markets.pending, &e, 1, kItemMarketPendingMax, "market entry", itemId);
}

// Whatever is pending becomes the list's whole content. With nothing pending the list ends up
// empty, and that is still a successful commit which is announced with count 0.
int ItemMarketCommit(uint32_t list, uint32_t value) {
    ItemCliContext* context = Context();
    if (list >= kItemMarketListCount) {
        SvcLogDropped("market list", list, "list out of range");
        // The pending entries are not touched by a refused commit.
        return 0;
    }
    ItemCliMarketLists& m = context->markets;
    // A list exists from its first commit until the next reset, so a null pointer means that
    // nothing was committed in between.
    if (!m.lists[list]) m.lists[list] = std::make_unique<ItemMarketList>();
    ItemMarketList& l = *m.lists[list];
    l.entries.clear();
    l.value = 0;
    if (!m.pending.empty()) {
        l.entries = std::move(m.pending);
        // A moved-from vector has no specified content, so a fresh one is assigned to start the
        // next delivery empty.
        m.pending = std::vector<ItemMarketEntry>();
    }
    l.value = value;
    AnnounceList(list, uint32_t(l.entries.size()));
    return 1;
}

// At most one entry goes from each list. The last entry fills the gap, so the order is not kept:
// taking A out of A, B, C leaves C, B.
void ItemMarketRemoveItem(uint32_t itemId) {
    ItemCliContext* context = Context();
    for (uint32_t i = 0; i < kItemMarketListCount; ++i) {
        ItemMarketList* l = context->markets.lists[i].get();
        if (!l) continue;
        for (size_t k = 0; k < l->entries.size(); ++k) {
            if (l->entries[k].itemId != itemId) continue;
            const uint32_t before = uint32_t(l->entries.size());
            l->entries[k] = l->entries.back();
            l->entries.pop_back();
            AnnounceList(i, before);
            break;
        }
    }
}

void ItemMarketReset(ItemCliContext* context) {
    ED_ASSERT(context != nullptr, kSource, 20);
    for (uint32_t i = 0; i < kItemMarketListCount; ++i) {
        if (!context->markets.lists[i]) continue;
        // The list goes before the announcement, so a listener that asks for it then gets null.
        context->markets.lists[i].reset();
        AnnounceList(i, 0);
    }
    context->markets.pending = std::vector<ItemMarketEntry>();
}

// Unlike the other calls here this one asserts nothing: no context, a bad index and a list never
// committed give null alike. The context owns the result, which dies at the reset.
const ItemMarketList* ItemMarketGetList(uint32_t list) {
    ItemCliContext* context = ItemCliGetContext();
    if (!context || list >= kItemMarketListCount) return nullptr;
    return context->markets.lists[list].get();
}

// ---- Book texts ------------------------------------------------------------------------------------

int ItemBookTextSet(uint32_t row, uint32_t column, const wchar_t* const texts[4]) {
    ItemCliContext* context = Context();
    if (row >= kItemBookRowsMax || column >= kItemBookColumnsMax) {
        SvcLogDropped("book text", row, row >= kItemBookRowsMax ? "book row out of range" : "column out of range");
        return 0;
    }
    std::vector<ItemBookRow>& table = context->bookTexts;
    // Rows and columns grow on demand: row 5 in an empty table makes six rows, the first five
    // without columns.
    if (table.size() <= row) table.resize(row + 1);
    ItemBookRow& r = table[row];
    if (r.size() <= column) r.resize(column + 1);
    // A null text, or a null array, is stored as an empty string.
    for (uint32_t i = 0; i < 4; ++i) r[column].texts[i] = std::wstring(texts && texts[i] ? texts[i] : L"");
    return 1;
}

// The pointers lead into the table itself, so a later set that grows it or replaces a text can
// invalidate them. On a miss all four are null.
uint32_t ItemBookTextGet(uint32_t row, uint32_t column, const wchar_t* out[4]) {
    for (uint32_t i = 0; i < 4; ++i) out[i] = nullptr;
    ItemCliContext* context = ItemCliGetContext();
    if (!context || row >= context->bookTexts.size() || column >= context->bookTexts[row].size()) return 0;
    const ItemBookCell& cell = context->bookTexts[row][column];
    for (uint32_t i = 0; i < 4; ++i) out[i] = cell.texts[i] ? cell.texts[i]->c_str() : nullptr;
    return 1;
}

uint32_t ItemCliGetBookText(uint32_t itemId, uint32_t column, const wchar_t* out[4]) {
    // The book id is read from a described item only: one whose description has not come (the
    // server sent its information again) reads no row.
    if (!ItemCliIsItemDescribed(itemId)) {
        for (uint32_t i = 0; i < 4; ++i) out[i] = nullptr;
        SvcLogDropped("book text of an item", itemId, "the item is not described");
        return 0;
    }
    return ItemBookTextGet(ItemCliGetBookId(itemId), column, out);
}
