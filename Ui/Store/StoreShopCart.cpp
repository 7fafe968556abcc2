// StoreShopCart: see StoreShopCart.h.
#include "Ui/Store/StoreShopCart.h"

#include "Base/rtl/Log.h"
#include "Const/ConstStore.h"
#include "Ed/EdError.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcOps.h"
#include "Text/TextApi.h"
#include "Ui/Store/StoreMsg.h"
#include "Ui/Store/StoreShared.h"
#include "Ui/Store/StoreTest.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>

// The price answer under the connection client's field names: the currency type is the closing
// answer's second word, the offer state its first; the three price blocks of a line are the
// list price and the two phone price rows, each four currency slots.
static_assert(offsetof(GcStoreCatalog, second) == 4 && offsetof(GcStoreCatalog, first) == 8,
              "currency type and offer state");
static_assert(offsetof(GcStoreCatalog, count) == 12 && offsetof(GcStoreCatalog, values) == 16, "line count, codes");
// The price blocks start at byte 528, behind 128 codes of four bytes, and are read as
// planes[block][slot][line]. This check covers place and size only; it would not notice a change
// in the order of the indexes.
static_assert(offsetof(GcStoreCatalog, planes) == 16 + 4 * 128 && sizeof(GcStoreCatalog::planes) == 3 * 4 * 128 * 4,
              "price blocks");

namespace {

constexpr char kSource[] = "StoreShopCart";

// One purchase rule. The chapters and features masks name what the account must not have yet; a
// featureId other than 0 is a feature whose count FeatureRule looks up; entry is the key.
struct Rule {
    uint64_t chapters;
    uint64_t features;
    uint32_t featureId;
    uint32_t entry;
};

// The purchase rules (the last row of an entry wins; an entry without a row cannot be bought).
constexpr uint64_t kHigh2 = uint64_t(2) << 32;
// Entries 20 to 26, 30 and 84 to 86 have no row, so their maximum quantity is 0. Rows with
// features 0x3F80 are decided inside StoreCartMaxQuantity; the others, unless an earlier test
// there settles them, go on to FeatureRule.
constexpr Rule kRules[] = {
    {1, 0, 0, 0}, {1, 0, 0, 1}, {1, 0, 0, 2}, {1, 0, 0, 3}, {1, 0, 0, 4}, {1, 0, 0, 5}, {1, 0, 0, 6},
    {2, 0, 0, 7}, {2, 0, 0, 8}, {2, 0, 0, 9}, {2, 0, 0, 10}, {2, 0, 0, 11}, {2, 0, 0, 12}, {2, 0, 0, 13},
    {4, 0, 0, 14}, {4, 0, 0, 15},
    {0, 0x10000, 0, 16}, {0, 0x20000, 0, 17}, {1, 0x20000, 0, 18}, {0, 0, 1, 19},
    {0, 0, 15, 27}, {0, 0, 17, 28}, {0, 0, 18, 29},
    {1, 0x3F80, 0, 31}, {1, 0x3F80, 0, 32}, {1, 0x3F80, 0, 33}, {1, 0x3F80, 0, 34}, {1, 0x3F80, 0, 35},
    {1, 0x3F80, 0, 36}, {1, 0x3F80, 0, 43}, {1, 0x3F80, 0, 44}, {1, 0x3F80, 0, 45}, {1, 0x3F80, 0, 46},
    {1, 0x3F80, 0, 47}, {1, 0x3F80, 0, 48},
    {0, 0x3F80, 0, 37}, {0, 0x3F80, 0, 38}, {0, 0x3F80, 0, 39}, {0, 0x3F80, 0, 40}, {0, 0x3F80, 0, 41},
    {0, 0x3F80, 0, 42},
    {0, 0, 28, 49}, {0, 0, 29, 50}, {0, 0, 30, 51}, {0, 0, 31, 52}, {0, 0, 32, 53},
    {0, 0, 88, 54}, {0, 0, 33, 55}, {0, kHigh2, 0, 56},
    {0, 0, 87, 57}, {0, 0, 91, 58}, {0, 0, 92, 59}, {0, 0, 89, 60}, {0, 0, 90, 61}, {0, 0, 93, 62},
    {7, 0, 0, 63}, {1, 0x20000, 0, 64}, {2, 0x20000, 0, 65}, {4, 0x20000, 0, 66}, {7, 0x20000, 0, 67},
    {0, 0, 98, 68}, {0, 0, 99, 69}, {0, 0, 101, 70}, {0, 0, 102, 71}, {0, 0, 103, 72}, {0, 0, 104, 73},
    {0, 0, 105, 74}, {0, 0, 106, 75}, {0, 0, 107, 76}, {0, 0, 108, 77}, {0, 0, 109, 78}, {0, 0, 110, 79},
    {0, 0, 112, 80}, {0, 0, 114, 81}, {0, 0, 115, 82}, {0, 0, 117, 83},
    {0, 0, 118, 87}, {0, 0, 119, 88}, {0, 0, 120, 89}, {0, 0, 121, 90}, {0, 0, 122, 91}, {0, 0, 123, 92},
    {0, 0, 124, 93}, {0, 0, 125, 94}, {0, 0, 126, 95}, {0, 0, 129, 96}, {0, 0, 130, 97}, {0, 0, 131, 98},
    {0, 0, 132, 99},
};
static_assert(sizeof kRules / sizeof kRules[0] == 89, "89 purchase rules");

// The order is a ranking: the first of these found in the cart becomes the first campaign when it
// is worked out anew, so a cart with 31 and 8 gives 8. The list must hold the same entries as
// IsCampaign.
constexpr uint32_t kCampaignOrder[] = {14, 7, 8, 9, 10, 11, 12, 31, 32, 33, 34, 35, 36};
// The entries that RemoveLine tests again after a removal, in this order, because they may have
// been allowed only through the entry that went.
constexpr uint32_t kDependents[] = {87, 88, 89, 84, 80, 85, 81, 82, 86, 83, 74, 75, 76, 77, 78, 79, 73, 71, 72,
                                    70, 68, 69, 61, 58, 59, 60, 62, 19, 56, 17, 49, 50, 51, 52, 53, 55, 57};
static_assert(sizeof kDependents / sizeof kDependents[0] == 37, "37 dependent entries");

// The one cart that all functions here work on. Pages ask StoreCartCanAdd, change the cart through
// StoreCartAdd, StoreCartSetQuantity and StoreCartRemove, and follow it through the broadcasts
// these send. StoreCartSetPrices fills the currency type and offer state kept in it, and the price
// functions read them.
CStoreShopCart g_cart;
// Prices by entry and currency slot, for the list and the two phone rows. Each accepted price
// answer replaces them as a whole; StoreCartReset leaves them alone.
float g_list[kStoreEntryCount][4];
float g_phone1[kStoreEntryCount][4];
float g_phone2[kStoreEntryCount][4];

const Rule* RuleOf(uint32_t entry) {
    for (size_t i = sizeof kRules / sizeof kRules[0]; i-- > 0;)
        if (kRules[i].entry == entry) return &kRules[i];
    return nullptr;
}

// Entry indexes from messages: 100 or more is logged and dropped.
bool EntryOk(uint32_t entry, const char* what) {
    if (entry < kStoreEntryCount) return true;
    LogPrintfA(LogProblem, "StoreShopCart: %s of entry %u, beyond the store's entries: ignored\n", what, entry);
    return false;
}

bool IsCampaign(uint32_t entry) { return (entry >= 7 && entry <= 12) || entry == 14 || (entry >= 31 && entry <= 36); }

bool Has(uint32_t entry) { return StoreCartFind(entry) >= 0; }
// Feature id 0 means that a rule has none, and counts as 0 without asking the account.
uint32_t Cnt(uint32_t id) { return id ? GcGetAccountFeatureCount(uint16_t(id)) : 0; }
// The second byte of kind is the largest quantity and the lowest byte the catalogue: a kind of
// 0x0501 means catalogue 1 and at most 5.
uint32_t MaxOf(const ConstStoreRow* row) { return (row->kind >> 8) & 0xFF; }
uint32_t RegionOf(uint32_t entry) { return ConstStoreGet(entry)->word2; }

int32_t FirstCampaignInCart() {
    for (uint32_t e : kCampaignOrder)
        if (Has(e)) return int32_t(e);
    return kStoreNoCampaign;
}

void Broadcast(uint32_t code, intptr_t wparam, intptr_t lparam) { FrameBroadcast(code, wparam, lparam); }

// max - n, not below 0.
uint32_t Left(int64_t max, int64_t n) { return max > n ? uint32_t(max - n) : 0; }

// Owned (a count of the feature) or in the cart (the entry).
bool Either(uint32_t id, uint32_t entry) { return Cnt(id) != 0 || Has(entry); }

// Products of one unit chosen among others: 0 when owned or in the cart (l or r), without a
// campaign (N), with feature 132 or entry 99 where noted, or beside what blocks it; otherwise 1
// unless the other choice is owned or in the cart.
struct ChoiceRule {
    // The feature id that selects the row. The fields below come in pairs, because a product can
    // be held as an account feature or lie in the cart as an entry, and Either() accepts both.
    uint32_t id;
    bool needsNo132;
    uint32_t blockId, blockEntry; // 0: nothing blocks
    // The other choice, which excludes this one: feature 98 is refused once feature 101 is owned
    // or entry 70 is in the cart.
    uint32_t freeId, freeEntry;
};
constexpr ChoiceRule kChoiceRules[] = {
    {98, true, 0, 0, 101, 70},    {99, true, 0, 0, 101, 70},    {102, false, 0, 0, 104, 73},
    {103, false, 0, 0, 104, 73},  {104, false, 102, 71, 103, 72}, {105, false, 0, 0, 107, 76},
    {106, false, 0, 0, 107, 76},  {107, false, 105, 74, 106, 75}, {108, true, 0, 0, 110, 79},
    {109, true, 0, 0, 110, 79},   {112, false, 0, 0, 117, 83},  {114, false, 0, 0, 117, 83},
    {115, false, 0, 0, 117, 83},  {121, false, 0, 0, 123, 92},  {122, false, 0, 0, 123, 92},
    {123, false, 122, 91, 121, 90}, {124, false, 0, 0, 126, 95}, {125, false, 0, 0, 126, 95},
    {126, false, 124, 93, 125, 94}, {129, true, 0, 0, 131, 98},  {130, true, 0, 0, 131, 98},
};
// Products that stand for two others: 0 as above (feature 132 or entry 99 always blocks) or when
// both halves are owned or in the cart, else 1.
struct PairRule {
    uint32_t id;
    // Holding one half still allows the pair; only both together refuse it. Feature 101 is refused
    // when 99 (entry 69) and 98 (entry 68) are each owned or in the cart.
    uint32_t firstId, firstEntry;
    uint32_t secondId, secondEntry;
};
constexpr PairRule kPairRules[] = {{101, 99, 69, 98, 68}, {110, 108, 77, 109, 78}, {131, 129, 96, 130, 97}};

// Entries whose rule counts account features (no 0x3F80 bit): the answer by feature id.
uint32_t FeatureRule(uint32_t entry, const Rule& rule, uint32_t max, uint32_t r, uint32_t c, uint64_t f) {
    const uint32_t id = rule.featureId;
    // l is how many the account owns and r how many units in the cart the caller wants counted;
    // most cases refuse on l and limit by r.
    const uint32_t l = Cnt(id);
    // Entry 54 in the cart serves several cases below in place of the chapter or campaign they
    // need.
    const bool b = Has(54);
    // True when there is nothing to build on: the account has no chapter and the cart holds no
    // entry of any campaign group.
    const bool n = c == 0 && !StoreCartHasCampaign(0xFFFFFFFFu);
    const uint32_t s = r == 0 ? 1 : 0;
    const bool lr = l != 0 || r != 0;
    const bool c132 = Cnt(132) || Has(99);
    // The loop variable hides the parameter of the same name, so inside the loop rule is the table
    // row. The first row with the id decides and the switch below is not reached.
    for (const ChoiceRule& rule : kChoiceRules) {
        if (rule.id != id) continue;
        if (lr || n || (rule.needsNo132 && c132)) return 0;
        if (rule.blockId && Either(rule.blockId, rule.blockEntry)) return 0;
        return Either(rule.freeId, rule.freeEntry) ? 0 : 1;
    }
    for (const PairRule& rule : kPairRules) {
        if (rule.id != id) continue;
        if (lr || n || c132) return 0;
        return Either(rule.firstId, rule.firstEntry) && Either(rule.secondId, rule.secondEntry) ? 0 : 1;
    }
    switch (id) {
    case 1: {
        // Each chapter of the first three after the first accounts for two owned units, and
        // feature bit 0x20000 makes the first one count too. Two chapters without the bit give v =
        // 1, so 5 owned leave u = 3. With a maximum of 8 the answer is 5 while fewer than 5 are in
        // the cart, and 0 from then on.
        int32_t v = int32_t(std::popcount(c & 7)) - ((f & 0x20000) ? 0 : 1);
        if (v < 0) v = 0;
        const int64_t u = int64_t(l) - 2 * int64_t(v) > 0 ? int64_t(l) - 2 * int64_t(v) : 0;
        if (n) return 0;
        return int64_t(r) + u < int64_t(max) ? Left(max, u) : 0;
    }
    case 27:
    case 88:
        // Refused once the account holds one of 15 and 29, one of 17 and 30, one of 18 and 31, and
        // also 32, for then nothing in the set is left to gain.
        if (((Cnt(15) || Cnt(29)) && (Cnt(17) || Cnt(30)) && (Cnt(18) || Cnt(31)) && Cnt(32)) || l) return 0;
        return s;
    case 28:
        if (Cnt(15) || Cnt(17) || Cnt(18) || (c == 0 && !StoreCartHasCampaign(0xFFFFFFFFu) && !b) || l) return 0;
        return s;
    case 33:
        if ((c == 0 && !StoreCartHasCampaign(0xFFFFFFFFu) && !b) || l) return 0;
        return s;
    case 15:
    case 17:
    case 18: return l ? 0 : s;
    case 29:
        // Three things can open this entry: the account's chapter bit, a campaign of the matching
        // group in the cart, or entry 54 in the cart. Owning feature 15 or 29 closes it. Cases 30,
        // 31 and 32 follow the same pattern with their own bit and group.
        if (Cnt(15) || (!(c & 8) && !StoreCartHasCampaign(2) && !b) || l) return 0;
        return s;
    case 30:
        if (Cnt(17) || (!(c & 16) && !StoreCartHasCampaign(4) && !b) || l) return 0;
        return s;
    case 31:
        if (Cnt(18) || (!(c & 32) && !StoreCartHasCampaign(8) && !b) || l) return 0;
        return s;
    case 32:
        if ((!(f & (uint64_t(1) << 32)) && !StoreCartHasCampaign(16) && !b) || l) return 0;
        return s;
    case 89:
    case 90:
    case 91:
    case 92:
    case 93:
        if (n) return 0;
        // The result is the maximum less what is owned; the units in the cart only decide whether
        // it drops to 0. With a maximum of 5 and 2 owned, it is 3 for up to two units in the cart
        // and 0 from three on.
        return r + l < max ? Left(max, l) : 0;
    case 117: {
        if (lr || n) return 0;
        // Counts how many of the three single products are held; the bundle is still allowed with
        // one of them and refused from two on.
        const int held = int(Either(112, 80)) + int(Either(114, 81)) + int(Either(115, 82));
        return held < 2 ? 1 : 0;
    }
    case 118:
    case 119: {
        if (n || Either(120, 89)) return 0;
        // Counts in single units, where one of entry 88 or feature 119 is worth three. Nine is the
        // ceiling: two of entry 87 and one of entry 88 make 5, which leaves room for one more
        // triple. The cart is counted here even when the caller passed r as 0.
        const uint32_t t = StoreCartQuantity(87) + 3 * StoreCartQuantity(88) + 3 * Cnt(119) + Cnt(118);
        if (id == 118) return t < 9 ? Left(max, t) : 0;
        return t < 3 ? 2 : t < 6 ? 1 : 0;
    }
    case 120:
        if (n || Either(118, 87) || Either(119, 88)) return 0;
        return Either(120, 89) ? 0 : 1;
    case 132: {
        if (lr || n || Has(69) || Has(68) || Has(77) || Has(78)) return 0;
        // k counts the owned halves out of six: 98, 99, 108, 109, 129 and 130 count one each,
        // while 101, 110 and 131 stand for two. Owning 101 and 108 makes 3, so the product is
        // still allowed; at 6 there is nothing left to gain. Any of these products in the cart
        // refuses it as well.
        uint32_t k = uint32_t(Cnt(99) != 0) + uint32_t(Cnt(98) != 0) + uint32_t(Cnt(108) != 0) + uint32_t(Cnt(109) != 0);
        if (Cnt(130)) k += Cnt(129) ? 2 : 1;
        else if (Cnt(129)) k += 1;
        for (uint32_t more : {131u, 110u, 101u})
            if (Cnt(more)) k += 2;
        const bool none = !Has(96) && !Has(97) && !Has(98) && !Has(79) && !Has(70);
        return none && k < 6 ? 1 : 0;
    }
    // Reached by rows without a feature id, such as entry 0: once the chapter and feature tests
    // have passed, only the maximum and the units in the cart count.
    default: (void)entry; return Left(max, r);
    }
}

// The entry must be in the cart. The line goes and the first campaign is renewed before the
// broadcast, so listeners see the cart as it now is. Afterwards each dependent entry is tested
// again, and one that has lost its ground is removed the same way, with its own broadcast and its
// own round of tests.
void RemoveLine(uint32_t entry) {
    const int32_t at = StoreCartFind(entry);
    ED_ASSERT(at >= 0, kSource, 10);
    g_cart.lines.RemoveAt(uint32_t(at));
    if (int32_t(entry) == g_cart.firstCampaign) g_cart.firstCampaign = FirstCampaignInCart();
    Broadcast(StoreMsgCartRemoved, intptr_t(entry), 0);
    for (uint32_t dep : kDependents) {
        // Asked at every step, because a nested removal may already have taken this entry out.
        if (!Has(dep)) continue;
        const uint32_t reason = StoreCartCanAdd(dep);
        // Reasons 0 and 1 keep the line: it could still be added, or is refused merely because it
        // is already held or at its limit. The others mean that a condition is missing: if entry
        // 31 goes and nothing else supports entry 50, StoreCartCanAdd gives 4 and entry 50 goes
        // too.
        if (reason != 0 && reason != 1) RemoveLine(dep);
    }
}

// The answer carries prices as raw 32-bit words; the bytes are copied into a float, not converted
// as a number.
float PriceOf(uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// The entry that a product code belongs to (the first), or -1.
int32_t EntryOfCode(uint32_t code) {
    for (uint32_t e = 0; e < kStoreEntryCount; ++e)
        if (StoreEntryProductCode(e) == code) return int32_t(e);
    return -1;
}

} // namespace

CStoreShopCart& StoreCartContext() { return g_cart; }

// Empties the cart without any broadcast, unlike StoreCartClear, so pages that are already showing
// it are not told.
void StoreCartReset(uint32_t offerFlags) {
    g_cart.lines.Truncate(0);
    g_cart.phoneEntry = 0;
    g_cart.currencyType = 0;
    g_cart.offerState = 0;
    g_cart.offerFlags = offerFlags;
    g_cart.firstCampaign = kStoreNoCampaign;
    g_cart.purchaseMade = 0;
}

// An entry has at most one line, since adding it again raises the quantity. The index holds only
// until a line is removed.
int32_t StoreCartFind(uint32_t entry) {
    for (uint32_t i = 0; i < g_cart.lines.Count(); ++i)
        if (g_cart.lines[i].entry->entry == entry) return int32_t(i);
    return -1;
}

uint32_t StoreCartQuantity(uint32_t entry) {
    const int32_t at = StoreCartFind(entry);
    return at < 0 ? 0 : g_cart.lines[uint32_t(at)].quantity;
}

uint32_t StoreCartTotalUnits() {
    uint32_t total = 0;
    for (uint32_t i = 0; i < g_cart.lines.Count(); ++i) total += g_cart.lines[i].quantity;
    return total;
}

// Checks the entry's range and the limit on total units, but not the purchase rules: callers ask
// StoreCartCanAdd first. A repeated entry raises its line's quantity and is announced as a
// quantity change, not as an addition.
void StoreCartAdd(uint32_t entry) {
    if (!EntryOk(entry, "adding")) return;
    if (StoreCartTotalUnits() >= kStoreCartUnitLimit) {
        LogPrintfA(LogInfo, "StoreShopCart: the cart holds %u units: entry %u not added\n", kStoreCartUnitLimit, entry);
        return;
    }
    const int32_t at = StoreCartFind(entry);
    if (at >= 0) {
        StoreCartLine& line = g_cart.lines[uint32_t(at)];
        ++line.quantity;
        Broadcast(StoreMsgCartQuantity, intptr_t(entry), intptr_t(line.quantity));
        return;
    }
    g_cart.lines.Add(StoreCartLine{ConstStoreGet(entry), 1});
    if (IsCampaign(entry)) {
        // While one campaign entry is marked as first, further ones do not replace it. A new line
        // of any other kind works the mark out again by kCampaignOrder.
        if (g_cart.firstCampaign == kStoreNoCampaign) g_cart.firstCampaign = int32_t(entry);
    } else {
        g_cart.firstCampaign = FirstCampaignInCart();
    }
    Broadcast(StoreMsgCartAdded, intptr_t(entry), 0);
}

void StoreCartRemove(uint32_t entry) { RemoveLine(entry); }

// The entry must be in the cart. The wish is cut to the rule's maximum and then to the units still
// free in the cart, and the broadcast carries the quantity really set, so a page should show that
// value and not its own.
void StoreCartSetQuantity(uint32_t entry, uint32_t quantity) {
    const int32_t at = StoreCartFind(entry);
    ED_ASSERT(at >= 0, kSource, 20);
    StoreCartLine& line = g_cart.lines[uint32_t(at)];
    uint32_t q = quantity;
    const uint32_t max = StoreCartMaxQuantity(entry, 0);
    if (q > max) q = max;
    // The line's old quantity is taken out first, because the new one replaces it and must not
    // compete with it for the limit.
    const uint32_t others = StoreCartTotalUnits() - line.quantity;
    if (q > kStoreCartUnitLimit - others) q = kStoreCartUnitLimit - others;
    line.quantity = q;
    Broadcast(StoreMsgCartQuantity, intptr_t(entry), intptr_t(q));
}

void StoreCartClear() {
    // Each line is announced while the cart still holds them all; the -1 after the cart is emptied
    // tells listeners that everything is gone.
    for (uint32_t i = 0; i < g_cart.lines.Count(); ++i)
        Broadcast(StoreMsgCartRemoved, intptr_t(g_cart.lines[i].entry->entry), 0);
    g_cart.lines = Array<StoreCartLine>();
    Broadcast(StoreMsgCartRemoved, -1, 0);
    if (g_cart.firstCampaign != kStoreNoCampaign) {
        g_cart.firstCampaign = kStoreNoCampaign;
        // Dropping a campaign without having bought sets the offer state to 2, the state in which
        // StoreEntryDiscounted gives the discount to the first campaign and not to a second one.
        if (!g_cart.purchaseMade) g_cart.offerState = 2;
    }
}

// Each of the mask bits 2, 4, 8 and 16 selects one group and other bits are ignored, so 14 asks
// for the first three groups and 30 for all four. The groups are wider than IsCampaign: they also
// hold 17, 18, 63 and 64 to 67.
uint32_t StoreCartHasCampaign(uint32_t mask) {
    static constexpr uint32_t kGroup2[] = {31, 32, 33, 34, 35, 36, 63, 18, 64, 67};
    static constexpr uint32_t kGroup4[] = {7, 8, 9, 10, 11, 12, 63, 65, 67};
    static constexpr uint32_t kGroup8[] = {14, 63, 66, 67};
    static constexpr uint32_t kGroup16[] = {17, 18, 64, 65, 66, 67};
    auto any = [](const uint32_t* first, const uint32_t* last) {
        for (const uint32_t* e = first; e != last; ++e)
            if (Has(*e)) return true;
        return false;
    };
    if ((mask & 2) && any(std::begin(kGroup2), std::end(kGroup2))) return 1;
    if ((mask & 4) && any(std::begin(kGroup4), std::end(kGroup4))) return 1;
    if ((mask & 8) && any(std::begin(kGroup8), std::end(kGroup8))) return 1;
    if ((mask & 16) && any(std::begin(kGroup16), std::end(kGroup16))) return 1;
    return 0;
}

// Runs from special entries to general tests, and the first one that applies decides, so the order
// matters. countCart 0 leaves the entry's own units out of r; the campaign tests look at the cart
// either way.
uint32_t StoreCartMaxQuantity(uint32_t entry, int countCart) {
    if (!EntryOk(entry, "the maximum quantity")) return 0;
    const Rule* rule = RuleOf(entry);
    if (!rule) return 0;
    const uint32_t r = countCart ? StoreCartQuantity(entry) : 0;
    const uint32_t max = MaxOf(ConstStoreGet(entry));
    const uint32_t c = uint32_t(GcGetAccountChapters(0) & 0x3F);
    const uint32_t c3 = c & 7;
    uint64_t f = GcGetAccountFeatures(0);
    // Keeps only the feature bits the rules use: 0x33F80 and bits 32 and 33.
    f = (f & 0x33F80) | (f & (uint64_t(3) << 32));
    auto camp = [](uint32_t m) { return StoreCartHasCampaign(m) != 0; };

    // These two rows name all three chapters, so the general chapter test further down would
    // refuse an account that has just one. Handled here, they are refused only from two chapters
    // on, or beside a campaign in the cart.
    if (entry == 63 || entry == 67) {
        if (std::popcount(c3) > 1 || camp(2) || camp(4) || camp(8)) return 0;
        return Left(max, r);
    }
    // Chapter bits 1, 2 and 4 go with campaign masks 2, 4 and 8. Entry 8 has chapter bit 2, so
    // entry 65 in the cart refuses it here, and an account that has the chapter is refused by the
    // next test.
    if (((rule->chapters & 1) && camp(2)) || ((rule->chapters & 2) && camp(4)) || ((rule->chapters & 4) && camp(8)))
        return 0;
    if (rule->chapters & c) return 0;
    // Returning before the feature test means that an account's 0x3F80 bits do not refuse these
    // entries.
    if (entry >= 31 && entry <= 36) return Left(max, r);
    if (entry == 57) return c == 0 || camp(30) || Cnt(87) ? 0 : Left(max, r);
    if (entry >= 64 && entry <= 66) {
        static constexpr uint32_t kGroup[] = {2, 4, 8};
        // Entries 64, 65 and 66 are checked against campaign masks 2, 4 and 8 in that order. They
        // too return before the feature test below.
        return Has(17) || camp(kGroup[entry - 64]) || Cnt(rule->featureId) ? 0 : Left(max, r);
    }
    if (f & rule->features) return 0;
    if (rule->features & 0x20000) {
        // Entry 17 excludes the entries that carry the same feature bit, and needs a chapter in
        // the account or a campaign of the first three groups in the cart.
        if (entry == 17 && (Has(18) || Has(64) || Has(65) || Has(66) || Has(67) || (c3 == 0 && !camp(14)))) return 0;
        if (entry == 18 && (Has(17) || camp(2))) return 0;
    }
    if ((rule->features & kHigh2) && c3 == 0 && !camp(14)) return 0;
    // Only entries 37 to 48 get past this line, since they alone still carry 0x3F80 bits here.
    if (!(rule->features & 0x3F80)) return FeatureRule(entry, *rule, max, r, c, f);
    if (entry >= 37 && entry <= 42) return (c & 1) ? Left(max, r) : 0;
    if (entry >= 43 && entry <= 48) return Has(18) ? 0 : Left(max, r);
    return Left(max, r);
}

// Returns 0 when one more unit may be added, otherwise the reason: 5 the cart is full, 2 no
// chapter or campaign to build on, 3 the account lacks chapter bit 1, 4 the matching campaign is
// missing, 1 any other refusal. RemoveLine relies on the line between 1 and the higher reasons, so
// a new reason must fit that use.
uint32_t StoreCartCanAdd(uint32_t entry) {
    if (!EntryOk(entry, "the purchase test")) return 1;
    if (StoreCartTotalUnits() >= kStoreCartUnitLimit) return 5;
    if (StoreCartMaxQuantity(entry, 1) > 0) return 0;
    const uint32_t c = uint32_t(GcGetAccountChapters(0) & 0x3F);
    const uint64_t f = GcGetAccountFeatures(0);
    uint32_t test = 0;
    switch (entry) {
    case 17:
    case 56: return (c & 7) == 0 && !StoreCartHasCampaign(14) ? 2 : 1;
    case 19:
    case 58: case 59: case 60: case 61: case 62:
    case 68: case 69: case 70: case 71: case 72: case 73: case 74: case 75: case 76: case 77: case 78: case 79:
    case 80: case 81: case 82: case 83:
    case 87:
    case 90: case 91: case 92: case 93: case 94: case 95: case 96: case 97: case 98: case 99:
        return c != 0 || StoreCartHasCampaign(0xFFFFFFFFu) ? 1 : 2;
    case 37: case 38: case 39: case 40: case 41: case 42: return (c & 1) ? 1 : 3;
    case 49:
    case 55:
        if (c != 0) return 1;
        // test becomes the campaign mask for the last line of the function; 0xFF takes in all four
        // groups.
        test = 0xFF;
        break;
    case 50:
        if (c & 8) return 1;
        test = 2;
        break;
    case 51:
        if (c & 16) return 1;
        test = 4;
        break;
    case 52:
        if (c & 32) return 1;
        test = 8;
        break;
    case 53:
        if (f & (uint64_t(1) << 32)) return 1;
        test = 16;
        break;
    case 57: return (c & 7) || StoreCartHasCampaign(30) ? 1 : 2;
    default: return 1;
    }
    // The same two ways out that FeatureRule accepts, a matching campaign or entry 54 in the cart;
    // with either of them the refusal has another cause and is reported as 1.
    return StoreCartHasCampaign(test) || Has(54) ? 1 : 4;
}

// Everything is checked before anything is stored, so a refused answer returns 0 and leaves the
// old prices and currency type in place. The currency type must be below 4 because it later
// indexes the price slots.
int StoreCartSetPrices(const GcStoreCatalog& answer) {
    if (answer.count > kStorePriceLineMax || answer.second >= 4 || answer.first >= 4) {
        LogPrintfA(LogProblem, "StoreShopCart: price answer refused: %u lines, currency type %u, offer state %u\n",
                   answer.count, answer.second, answer.first);
        return 0;
    }
    // A line whose code names no entry (a product newer than this client) prices nothing: it is
    // logged and skipped, the lines the store knows keep their prices.
    for (uint32_t i = 0; i < answer.count; ++i) {
        if (EntryOfCode(answer.values[i]) < 0)
            LogPrintfA(LogProblem, "StoreShopCart: price answer line %u has product code %u of no entry; skipped\n", i,
                       answer.values[i]);
    }
    g_cart.currencyType = answer.second;
    g_cart.offerState = answer.first;
    // Cleared first, so an entry that the new answer does not mention ends at price 0, which
    // StoreEntryListed treats as not offered.
    std::memset(g_list, 0, sizeof g_list);
    std::memset(g_phone1, 0, sizeof g_phone1);
    std::memset(g_phone2, 0, sizeof g_phone2);
    for (uint32_t i = 0; i < answer.count; ++i) {
        for (uint32_t e = 0; e < kStoreEntryCount; ++e) {
            // The search goes on after a match, because one line prices every entry with its code:
            // code 1 fills entries 0 to 5.
            if (StoreEntryProductCode(e) != answer.values[i]) continue;
            for (uint32_t s = 0; s < 4; ++s) {
                g_list[e][s] = PriceOf(answer.planes[0][s][i]);
                g_phone1[e][s] = PriceOf(answer.planes[1][s][i]);
                g_phone2[e][s] = PriceOf(answer.planes[2][s][i]);
            }
        }
    }
    return 1;
}

void StoreCartNotePurchase(const void* record, uint32_t size) {
    // The amount is a float at byte 24, so the record needs at least 28 bytes.
    if (!record || size < 28) {
        LogPrintfA(LogProblem, "StoreShopCart: order answer of %u bytes, too short: ignored\n", size);
        return;
    }
    float amount;
    std::memcpy(&amount, static_cast<const uint8_t*>(record) + 24, 4);
    // Only a positive amount counts as a purchase. Once the flag is set, StoreCartClear no longer
    // changes the offer state.
    if (amount > 0.0f) g_cart.purchaseMade = 1;
}

// The first group of the wanted kind wins, and both pointers are null when there is none. last
// points at the final row itself, not behind it, so loops must include it.
void StoreCatalogList(uint32_t catalogue, const ConstStoreRow* const** first, const ConstStoreRow* const** last) {
    *first = *last = nullptr;
    for (uint32_t g = 0; g < ConstStoreGroupCount(); ++g) {
        const ConstStoreGroup* group = ConstStoreGetGroup(g);
        if (group->kind == catalogue) {
            *first = group->first;
            *last = group->last;
            return;
        }
    }
}

void StoreCartMatchRegion() {
    const uint32_t region = StoreRegion();
    // The first line stands for the whole cart: if it already matches, nothing is changed and no
    // broadcast is sent. An empty cart goes on and still sends StoreMsgCartRegionDone.
    if (g_cart.lines.Count() != 0 && g_cart.lines[0].entry->word2 == region) return;
    for (uint32_t i = 0; i < g_cart.lines.Count(); ++i) {
        StoreCartLine& line = g_cart.lines[i];
        const uint32_t old = line.entry->entry;
        const uint32_t code = StoreEntryProductCode(old);
        const ConstStoreRow* const* first;
        const ConstStoreRow* const* last;
        StoreCatalogList(line.entry->kind & 0xFF, &first, &last);
        for (const ConstStoreRow* const* r = first; r && r <= last; ++r) {
            // A replacement must have the same product code and belong to the new region or to
            // region 0. A line without one keeps its entry.
            if (StoreEntryProductCode((*r)->entry) != code || ((*r)->word2 != region && (*r)->word2 != 0)) continue;
            line.entry = *r;
            // The first campaign is stored as an entry number, so it has to follow the line to its
            // new entry.
            if (int32_t(old) == g_cart.firstCampaign) g_cart.firstCampaign = int32_t((*r)->entry);
            Broadcast(StoreMsgCartEntryReplaced, intptr_t(old), intptr_t((*r)->entry));
            break;
        }
    }
    Broadcast(StoreMsgCartRegionDone, 0, 0);
}

void StoreCartSetPhoneEntry(uint32_t entry) {
    if (!EntryOk(entry, "the phone payment")) return;
    g_cart.phoneEntry = entry;
    Broadcast(StoreMsgPhoneEntry, intptr_t(entry), 0);
}

uint32_t StoreCartPhoneEntryCode() { return StoreEntryProductCode(g_cart.phoneEntry); }

uint32_t StoreCartOfferFlag(uint32_t mask) { return g_cart.offerFlags & mask; }

// The row is written in full even for an entry out of range, with zeros, so callers need not
// prepare it.
void StoreListPriceRow(uint32_t entry, float out[4]) {
    const bool ok = EntryOk(entry, "the list price");
    for (uint32_t s = 0; s < 4; ++s) out[s] = ok ? g_list[entry][s] : 0.0f;
}

void StoreHalfListPriceRow(uint32_t entry, float out[4]) {
    StoreListPriceRow(entry, out);
    for (uint32_t s = 0; s < 4; ++s) out[s] *= 0.5f;
}

// The entry needs no check here: it is 0 after a reset, and StoreCartSetPhoneEntry stores only
// entries in range.
void StorePhonePriceRow1(float out[4]) { std::memcpy(out, g_phone1[g_cart.phoneEntry], 4 * sizeof(float)); }
void StorePhonePriceRow2(float out[4]) { std::memcpy(out, g_phone2[g_cart.phoneEntry], 4 * sizeof(float)); }

uint32_t StoreEntryListed(uint32_t entry) {
    if (!EntryOk(entry, "the listing")) return 0;
    // Offered where its catalogue region is the current one (or every region), at a price in
    // the current currency slot: an entry the price answer left unpriced is not offered.
    const uint32_t region = RegionOf(entry);
    return (region == 0 || region == StoreRegion()) && g_list[entry][g_cart.currencyType] > 0.0f ? 1 : 0;
}

uint32_t StoreEntryListedHere(uint32_t entry) {
    if (!StoreEntryListed(entry)) return 0;
    const uint32_t region = RegionOf(entry);
    return region == 0 || region == StoreRegion() ? 1 : 0;
}

uint32_t StoreEntryPhonePriceListed(uint32_t entry) {
    if (!StoreEntryListed(entry)) return 0;
    return g_phone1[entry][g_cart.currencyType] > 0.0f ? 1 : 0;
}

// For campaign entries, flag 16 always gives the discount and flag 4 gives it depending on the
// cart; other entries depend on their own flags alone.
uint32_t StoreEntryDiscounted(uint32_t entry, int considerCart) {
    if (!EntryOk(entry, "the discount test")) return 0;
    const uint32_t o = g_cart.offerFlags;
    if (IsCampaign(entry)) {
        if (o & 16) return 1;
        if (!(o & 4)) return 0;
        if (!considerCart) return 1;
        const int32_t first = g_cart.firstCampaign;
        // In state 2 the discount belongs to the first campaign, or to any campaign while the cart
        // has none.
        if (g_cart.offerState == 2) return first == kStoreNoCampaign || first == int32_t(entry) ? 1 : 0;
        if (int32_t(entry) == first) return 0;
        // In the other states the first campaign gets no discount and the next one by
        // kCampaignOrder does. With 7 as the first and 9 and 31 also in the cart, 9 is discounted
        // and 31 is not. If the first is alone, any other campaign would get it.
        for (uint32_t e : kCampaignOrder)
            if (int32_t(e) != first && Has(e)) return e == entry ? 1 : 0;
        return first != kStoreNoCampaign ? 1 : 0;
    }
    switch (entry) {
    case 17:
    case 63: return (o & 16) ? 1 : 0;
    case 49: case 50: case 51: case 52: case 53: case 87: return (o & 2048) ? 1 : 0;
    case 61: return (o & (8 | 8192)) ? 1 : 0;
    case 19: return (o & 8192) ? 1 : 0;
    case 70:
    case 79:
    case 98: return (o & 4096) ? 1 : 0;
    default: return 0;
    }
}

// Finds the full price for a known reduced one, or 0 if there is none. The same number can mean
// different things: 4.49 gives 8.99 in currency type 2 but 5.99 in type 3. The comparison is
// exact, so a price matches only if it is the very float of the literal.
float StoreRegularPrice(float price) {
    switch (g_cart.currencyType) {
    case 0:
    case 1:
        if (price == 4.95f) return 9.95f;
        if (price == 4.99f || price == 7.49f) return 9.99f;
        return 0.0f;
    case 2:
        if (price == 4.49f || price == 6.74f) return 8.99f;
        return 0.0f;
    case 3:
        if (price == 2.99f || price == 4.49f) return 5.99f;
        return 0.0f;
    default: return 0.0f;
    }
}

// Worked out anew on each call from the login territory and the text language, so it can change
// while the cart holds lines; StoreCartMatchRegion then brings them into line.
uint32_t StoreRegion() { return ConstStoreRegion(GcGetLoginTerritory(), TextGetLanguage()); }

