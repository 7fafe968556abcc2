// Store entries and their groups, account texts, countries and states, tournament, observer
// and match texts, guild prices.
#include "Const/ConstStore.h"

#include "Const/ConstGenerated.h"
#include "Const/ConstLocal.h"
#include "Ed/EdError.h"
#include "Const/ConstTest.h"

#include <algorithm>

// Answers lookups over the compiled-in store, account, country, state, tournament, observer, match
// and guild tables, turning an index or a server code into a row, a number, a text id or an
// encoded name. The sorted store order and its groups are built once, when g_store is constructed
// during static initialization, and the accessors only read them. Program indexes are asserted,
// while values from outside end in a default text, a zero or null. The compile-time checks tie the
// table sizes to the bounds that the accessors test.
static_assert(kConstStoreRowsCount == kConstStoreCount, "store entries");
static_assert(kConstAccountRowsCount == kConstAccountRowCount, "account rows");
static_assert(kConstCountryRowsCount == kConstCountryCount && kConstStateRowsCount == kConstStateCount,
              "countries and states");
// The match count is compared with a literal because ConstStore.h has no constant for it, only the
// documented index range 1 to 24.
static_assert(kConstTournamentTextsCount == kConstTournamentTextCount &&
                  kConstObserveTextsCount == kConstObserveTextCount && kConstMatchTextsCount == 24,
              "tournament, observer and match texts");
static_assert(kConstGuildPricesCount == kConstGuildPriceCount, "guild prices");

namespace {

constexpr char kSource[] = "ConstStore";
constexpr char kSourceAccount[] = "ConstAccount";
constexpr uint32_t kNoText = 100298;

// Only the low byte of the kind word counts for sorting and grouping: 0x0102 and 0x0002 are both
// kind 2. This limits the kinds to 256, so the groups array cannot overflow.
uint32_t KindOf(const ConstStoreRow* row) { return row->kind & 0xFF; }

// The entries sorted by kind and one group per kind present.
struct StoreIndex {
    // The groups hold pointers into this array, so a copied StoreIndex would still refer to the
    // original's elements.
    const ConstStoreRow* byKind[kConstStoreCount];
    ConstStoreGroup groups[256];
    uint32_t groupCount = 0;
    StoreIndex() {
        for (uint32_t i = 0; i < kConstStoreCount; ++i) byKind[i] = &kConstStoreRows[i];
        // The stable sort keeps table order within a kind, which ConstStoreSortedByKind promises.
        // Grouping needs equal kinds side by side, so it must follow the sort.
        std::stable_sort(byKind, byKind + kConstStoreCount,
                         [](const ConstStoreRow* a, const ConstStoreRow* b) { return KindOf(a) < KindOf(b); });
        for (uint32_t i = 0; i < kConstStoreCount; ++i) {
            // The test for i == 0 comes first: it avoids reading byKind[-1] and guarantees an open
            // group before the else branch uses groupCount - 1. Sorted kinds 1, 1, 4 give two
            // groups, the first spanning elements 0 to 1, the second starting and ending at 2.
            if (i == 0 || KindOf(byKind[i]) != KindOf(byKind[i - 1])) {
                groups[groupCount++] = ConstStoreGroup{KindOf(byKind[i]), &byKind[i], &byKind[i]};
            } else {
                groups[groupCount - 1].last = &byKind[i];
            }
        }
    }
};
const StoreIndex g_store;

} // namespace

const ConstStoreRow* ConstStoreGet(uint32_t entry) {
    ED_ASSERT(entry < kConstStoreCount, kSource, 10);
    return &kConstStoreRows[entry];
}

const ConstStoreRow* const* ConstStoreSortedByKind() { return g_store.byKind; }

uint32_t ConstStoreGroupCount() { return g_store.groupCount; }

const ConstStoreGroup* ConstStoreGetGroup(uint32_t group) {
    ED_ASSERT(group < g_store.groupCount, kSource, 20);
    return &g_store.groups[group];
}

// The language matters only for territory 2: (2, 3) gives 5, but (0, 3) gives 1.
uint32_t ConstStoreRegion(int32_t territory, uint32_t language) {
    if (territory != 2) return 1;
    switch (language) {
    case 2: return 3; // French
    case 3: return 5; // German
    case 4: return 4; // Italian
    case 5: return 6; // Spanish
    default: return 2;
    }
}

uint32_t ConstStoreSlotCount(uint32_t mode, uint32_t kind) {
    if (mode != 2) return 1;
    switch (kind) {
    case 2: return 3;
    case 3: return 5;
    case 4: return 4;
    case 5: return 6;
    default: return 2;
    }
}

uint32_t ConstAccountGetKindText(uint32_t kind) {
    // Kinds without a text end in kNoText anyway; this check adds the log entry for kinds above
    // 131.
    if (!ConstCheckOutsideId(kind, kConstAccountKindCount, kSourceAccount, 10, "account kind")) return kNoText;
    switch (kind) {
    case 1: return 2073;
    case 2:
    case 44: return 2074;
    case 3:
    case 45: return 2075;
    case 4: return 2077;
    case 5: return 2076;
    case 36: return 78987;
    default: return kNoText;
    }
}

uint32_t ConstAccountGetCodeText(uint32_t code) {
    if (code == 78) return 82404;
    // Both ends belong to the range: 97 gives 82405, 98 gives 81955.
    return code >= 79 && code <= 97 ? 82405 : 81955;
}

uint32_t ConstAccountGetCodeText2(uint32_t code) { return code == 78 ? 82799 : 81953; }
uint32_t ConstAccountGetCodeText3(uint32_t code) { return code == 78 ? 82800 : 81954; }

uint32_t ConstAccountGetCodeValue(uint32_t code) {
    switch (code) {
    case 79: return 345011;
    case 80: return 344388;
    case 81: return 359267;
    case 82: return 359265;
    default: return 0;
    }
}

ConstAccountRow ConstAccountGetRow(uint32_t index, uint32_t code) {
    ED_ASSERT(index < kConstAccountRowCount, kSourceAccount, 20);
    // The row is copied so that the replacements below never touch the shared table. A code
    // without a case, such as 80, returns the row as stored.
    ConstAccountRow row = kConstAccountRows[index];
    switch (code) {
    case 79:
        row.text = 82764;
        row.text2 = 82766;
        break;
    case 81: row.text2 = 88083; break;
    case 82: row.text2 = 88082; break;
    default: break;
    }
    return row;
}

const wchar_t* ConstCountryGetCode(uint32_t index) {
    return index < kConstCountryCount ? kConstCountryRows[index].code : nullptr;
}

CodedString ConstCountryGetName(uint32_t index) {
    return index < kConstCountryCount ? TextEncode(kConstCountryRows[index].name) : nullptr;
}

const wchar_t* ConstStateGetCode(uint32_t index) {
    return index < kConstStateCount ? kConstStateRows[index].code : nullptr;
}

CodedString ConstStateGetName(uint32_t index) {
    return index < kConstStateCount ? TextEncode(kConstStateRows[index].name) : nullptr;
}

uint32_t ConstTournamentGetText(uint32_t index) {
    ED_ASSERT(index < kConstTournamentTextCount, "ConstTournament", 10);
    return kConstTournamentTexts[index];
}

CodedString ConstTournamentFormatLine(const ConstTournamentRecord& record) {
    static const TextId kLines[5] = {73504, 73499, 73500, 73501, 73497};
    // The state comes from a server record, so it is tested before it indexes kLines; state 5 or
    // above takes text 73496.
    TextId text = record.state < 5 ? kLines[record.state] : 73496;
    return TextEncodeParams(text, kTextParamNum1, record.number1, 2u, record.number2, kTextParamEnd);
}

uint32_t ConstObserveGetText(uint32_t index) {
    ED_ASSERT(index < kConstObserveTextCount, "ConstObserve", 10);
    return kConstObserveTexts[index];
}

uint32_t ConstMatchGetText(uint32_t index) {
    // Indexes start at 1 and the table at 0: index 24 reads element 23. Index 0 fails the range
    // test and ends in kNoText.
    if (index >= 1 && index <= kConstMatchTextsCount) return kConstMatchTexts[index - 1];
    switch (index) {
    case 100: return 2697;
    case 101: return 2698;
    case 102: return 31743;
    default: return kNoText;
    }
}

// `second` is written without a null test, so the caller must pass a valid pointer.
uint32_t ConstGuildGetPrice(uint32_t index, uint32_t* second) {
    ED_ASSERT(index < kConstGuildPriceCount, "ConstGuild", 10);
    *second = 0;
    return kConstGuildPrices[index];
}
