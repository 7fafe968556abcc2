// The store context: the cart's lines and broadcasts, the purchase rules (tables of account and
// cart states against reasons and maxima), the price answer, the offers and the listing, the
// region change.
#include "tests/UiStore/StoreSupport.h"

#include "Net/Gc/GcOps.h"
#include "Ui/Store/StoreShared.h"

#include <cmath>

namespace {

class StoreCartTest : public StoreTestBase {};

constexpr uint64_t kBit17 = 0x20000;
constexpr uint64_t kBit32 = uint64_t(1) << 32;
constexpr int32_t kTableMax = -1; // the entry's table maximum less its cart quantity

struct RuleCase {
    const char* what;
    uint64_t chapters;
    uint64_t features;
    std::map<uint16_t, uint16_t> counts;
    std::vector<std::pair<uint32_t, uint32_t>> cart;
    uint32_t entry;
    uint32_t reason;
    int32_t max; // counting the cart; kTableMax for the table's maximum less the cart quantity
};

TEST_F(StoreCartTest, PurchaseRulesGiveReasonsAndMaxima) {
    const RuleCase cases[] = {
        // Entry 19 (maximum 26): two campaigns owned, feature bit 17, five bought: v 2, u 1.
        {"19 below the limit", 3, kBit17, {{1, 5}}, {{19, 24}}, 19, 0, 25},
        {"19 at the limit", 3, kBit17, {{1, 5}}, {{19, 25}}, 19, 1, 0},
        {"19 without bit 17: v 1, u 3", 3, 0, {{1, 5}}, {}, 19, 0, 23},
        {"19 without a campaign", 0, 0, {}, {}, 19, 2, 0},
        {"19 with a campaign in the cart", 0, 0, {}, {{7, 1}}, 19, 0, 26},
        {"no rule row", 7, 0, {}, {}, 20, 1, 0},
        {"chapter owned", 1, 0, {}, {}, 0, 1, 0},
        {"chapter of a campaign in the cart", 0, 0, {}, {{31, 1}}, 0, 1, 0},
        {"first-chapter product without it", 2, 0, {}, {}, 37, 3, 0},
        {"first-chapter product with it", 1, 0, {}, {}, 37, 0, kTableMax},
        {"43 with 18 in the cart", 0, 0, {}, {{18, 1}}, 43, 1, 0},
        {"17 without campaigns", 0, 0, {}, {}, 17, 2, 0},
        {"17 with one", 1, 0, {}, {}, 17, 0, kTableMax},
        {"17 owned", 1, kBit17, {}, {}, 17, 1, 0},
        {"17 beside 64", 1, 0, {}, {{64, 1}}, 17, 1, 0},
        {"56 without campaigns", 0, 0, {}, {}, 56, 2, 0},
        {"57 without chapters", 0, 0, {}, {}, 57, 2, 0},
        {"57 already counted", 1, 0, {{87, 1}}, {}, 57, 1, 0},
        {"63 with two chapters", 3, 0, {}, {}, 63, 1, 0},
        {"50 needs its campaign", 0, 0, {}, {}, 50, 4, 0},
        {"50 with its campaign in the cart", 0, 0, {}, {{31, 1}}, 50, 0, 1},
        {"50 with 54 in the cart", 0, 0, {}, {{54, 1}}, 50, 0, 1},
        {"50 owned through feature 15", 8, 0, {{15, 1}}, {}, 50, 1, 0},
        {"50 in the cart already", 8, 0, {}, {{50, 1}}, 50, 1, 0},
        {"53 with feature bit 32", 0, kBit32, {}, {}, 53, 0, 1},
        {"53 without", 0, 0, {}, {}, 53, 4, 0},
        {"49 beside 54", 0, 0, {}, {{54, 1}, {49, 1}}, 49, 1, 0},
        {"54 with every part counted", 1, 0, {{15, 1}, {17, 1}, {18, 1}, {32, 1}}, {}, 54, 1, 0},
        {"54 with one part missing", 1, 0, {{15, 1}, {17, 1}, {18, 1}}, {}, 54, 0, 1},
        {"68 alone", 1, 0, {}, {}, 68, 0, 1},
        {"68 beside 70", 1, 0, {}, {{70, 1}}, 68, 1, 0},
        {"68 without a campaign", 0, 0, {}, {}, 68, 2, 0},
        {"70 with both halves", 1, 0, {{99, 1}}, {{68, 1}}, 70, 1, 0},
        {"73 beside 71", 1, 0, {}, {{71, 1}}, 73, 1, 0},
        {"73 with 103 owned", 1, 0, {{103, 1}}, {}, 73, 1, 0},
        {"73 alone", 1, 0, {}, {}, 73, 0, 1},
        {"92 with 122 owned", 1, 0, {{122, 1}}, {}, 92, 1, 0},
        {"96 with 132 owned", 1, 0, {{132, 1}}, {}, 96, 1, 0},
        {"98 with one half", 1, 0, {{129, 1}}, {}, 98, 0, 1},
        {"98 with both halves", 1, 0, {{129, 1}}, {{97, 1}}, 98, 1, 0},
        {"88: t 2", 1, 0, {{118, 2}}, {}, 88, 0, 2},
        {"88: t 3", 1, 0, {{119, 1}}, {}, 88, 0, 1},
        {"88: t 6", 1, 0, {{119, 2}}, {}, 88, 1, 0},
        {"89 beside 87", 1, 0, {}, {{87, 1}}, 89, 1, 0},
        {"83 with two of three", 1, 0, {{112, 1}}, {{81, 1}}, 83, 1, 0},
        {"83 with one of three", 1, 0, {{112, 1}}, {}, 83, 0, 1},
        {"99: total 4", 1, 0, {{99, 1}, {98, 1}, {130, 1}, {129, 1}}, {}, 99, 0, 1},
        {"99: total 6", 1, 0, {{99, 1}, {98, 1}, {130, 1}, {129, 1}, {131, 1}}, {}, 99, 1, 0},
        {"99 beside 68", 1, 0, {}, {{68, 1}}, 99, 1, 0},
    };
    for (const RuleCase& c : cases) {
        StoreCartReset(0);
        SetAccount(c.chapters, c.features, c.counts);
        Put(c.cart);
        const int32_t want = c.max == kTableMax ? int32_t(MaxOf(c.entry)) - int32_t(StoreCartQuantity(c.entry)) : c.max;
        EXPECT_EQ(int32_t(StoreCartMaxQuantity(c.entry, 1)), want) << c.what;
        EXPECT_EQ(StoreCartCanAdd(c.entry), want > 0 ? 0u : c.reason) << c.what;
    }
}

TEST_F(StoreCartTest, FullCartRefusesEveryEntry) {
    SetAccount(3, kBit17, {{1, 5}});
    Put({{19, 1}, {0, 127}});
    EXPECT_EQ(StoreCartMaxQuantity(19, 1), 25u);
    for (uint32_t e = 0; e < kStoreEntryCount; ++e) EXPECT_EQ(StoreCartCanAdd(e), 5u) << e;
    // Adding at the limit changes nothing; a quantity is cut to what the limit leaves.
    StoreCartAdd(19);
    EXPECT_EQ(StoreCartQuantity(19), 1u);
    EXPECT_TRUE(StoreHeardLog().empty());
    StoreCartContext().lines[1].quantity = 110;
    StoreCartSetQuantity(19, 30);
    EXPECT_EQ(StoreCartQuantity(19), 18u);
    EXPECT_EQ(StoreCartTotalUnits(), 128u);
}

TEST_F(StoreCartTest, AddingAgainRaisesTheQuantityOnly) {
    SetAccount(3, kBit17);
    StoreCartAdd(19);
    StoreCartAdd(19);
    ASSERT_EQ(StoreCartContext().lines.Count(), 1u);
    EXPECT_EQ(StoreCartQuantity(19), 2u);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{StoreMsgCartAdded, StoreMsgCartQuantity}));
    EXPECT_EQ(StoreHeardLog()[1].wparam, 19);
    EXPECT_EQ(StoreHeardLog()[1].lparam, 2);
    // A quantity above the maximum is cut to it (counting no cart quantity).
    StoreCartSetQuantity(19, 40);
    EXPECT_EQ(StoreCartQuantity(19), 26u);
    EXPECT_EQ(StoreHeardLog().back().lparam, 26);
    EXPECT_EQ(StoreCartFind(19), 0);
    EXPECT_EQ(StoreCartFind(7), -1);
    EXPECT_EQ(StoreCartQuantity(7), 0u);
}

TEST_F(StoreCartTest, FirstCampaignFollowsAddsAndRemovals) {
    StoreCartAdd(9);
    StoreCartAdd(14);
    EXPECT_EQ(StoreCartContext().firstCampaign, 9); // the first one added
    StoreCartAdd(0);                                // not a campaign: recomputed in campaign order
    EXPECT_EQ(StoreCartContext().firstCampaign, 14);
    StoreCartRemove(14);
    EXPECT_EQ(StoreCartContext().firstCampaign, 9);
    StoreCartRemove(9);
    EXPECT_EQ(StoreCartContext().firstCampaign, kStoreNoCampaign);
}

TEST_F(StoreCartTest, RemovingACampaignRemovesWhatDependsOnIt) {
    SetAccount(0, 0);
    StoreCartAdd(7);
    Put({{57, 1}, {54, 1}, {49, 1}, {19, 1}});
    ASSERT_EQ(StoreCartCanAdd(19), 0u);
    StoreHeardLog().clear();
    StoreCartRemove(7);
    // 19 and 57 now need a campaign (reason 2) and go in the dependent order; 49 answers 1
    // (54 is in the cart) and stays.
    EXPECT_EQ(Args(StoreMsgCartRemoved), (std::vector<intptr_t>{7, 19, 57}));
    EXPECT_EQ(StoreCartFind(49), 1);
    EXPECT_EQ(StoreCartFind(54), 0);
    EXPECT_EQ(StoreCartContext().firstCampaign, kStoreNoCampaign);
}

TEST_F(StoreCartTest, ClearingACartWithACampaignSetsTheOfferState) {
    struct Case { bool campaign, purchase; uint32_t state; };
    for (const Case& c : {Case{true, false, 2}, Case{true, true, 1}, Case{false, false, 1}}) {
        StoreCartReset(0);
        StoreCartContext().offerState = 1;
        StoreCartAdd(c.campaign ? 8 : 0);
        StoreCartAdd(3);
        if (c.purchase) {
            uint32_t order[9] = {};
            const float amount = 12.5f;
            std::memcpy(&order[6], &amount, 4);
            StoreCartNotePurchase(order, sizeof order);
        }
        StoreHeardLog().clear();
        StoreCartClear();
        EXPECT_EQ(Args(StoreMsgCartRemoved), (std::vector<intptr_t>{c.campaign ? 8 : 0, 3, -1}));
        EXPECT_EQ(StoreCartContext().lines.Count(), 0u);
        EXPECT_EQ(StoreCartContext().firstCampaign, kStoreNoCampaign);
        EXPECT_EQ(StoreCartContext().offerState, c.state) << c.campaign << c.purchase;
    }
    // An order answer of no amount, or too short, makes no purchase.
    StoreCartReset(0);
    uint32_t order[9] = {};
    StoreCartNotePurchase(order, sizeof order);
    StoreCartNotePurchase(order, 20);
    EXPECT_EQ(StoreCartContext().purchaseMade, 0u);
}

uint32_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

// A price answer: lines of {code, list price row, first and second phone rows}.
struct PriceLine {
    uint32_t code;
    float list[4], phone1[4], phone2[4];
};
GcStoreCatalog Answer(uint32_t currency, uint32_t offer, const std::vector<PriceLine>& lines) {
    GcStoreCatalog a{};
    a.second = currency;
    a.first = offer;
    a.count = uint32_t(lines.size());
    for (uint32_t i = 0; i < lines.size(); ++i) {
        a.values[i] = lines[i].code;
        for (uint32_t s = 0; s < 4; ++s) {
            a.planes[0][s][i] = Bits(lines[i].list[s]);
            a.planes[1][s][i] = Bits(lines[i].phone1[s]);
            a.planes[2][s][i] = Bits(lines[i].phone2[s]);
        }
    }
    return a;
}

std::vector<float> Row(void (*get)(uint32_t, float*), uint32_t entry) {
    float out[4];
    get(entry, out);
    return std::vector<float>(out, out + 4);
}
std::vector<float> PhoneRow(void (*get)(float*)) {
    float out[4];
    get(out);
    return std::vector<float>(out, out + 4);
}

TEST_F(StoreCartTest, PriceAnswersFillEveryEntryOfALineCode) {
    // Code 18 prices entries 31 to 36; code 32 entry 18.
    ASSERT_EQ(1, StoreCartSetPrices(Answer(2, 3, {{18, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}},
                                                  {32, {0, 0, 4.49f, 0}, {0, 0, 1, 0}, {0, 0, 2, 0}}})));
    EXPECT_EQ(StoreCartContext().currencyType, 2u);
    EXPECT_EQ(StoreCartContext().offerState, 3u);
    for (uint32_t e = 31; e <= 36; ++e) EXPECT_EQ(Row(&StoreListPriceRow, e), (std::vector<float>{1, 2, 3, 4})) << e;
    EXPECT_EQ(Row(&StoreHalfListPriceRow, 33), (std::vector<float>{0.5f, 1, 1.5f, 2}));
    EXPECT_EQ(Row(&StoreListPriceRow, 30), (std::vector<float>{0, 0, 0, 0}));
    StoreCartSetPhoneEntry(34);
    EXPECT_EQ(Args(StoreMsgPhoneEntry), (std::vector<intptr_t>{34}));
    EXPECT_EQ(StoreCartPhoneEntryCode(), 18u);
    EXPECT_EQ(PhoneRow(&StorePhonePriceRow1), (std::vector<float>{5, 6, 7, 8}));
    EXPECT_EQ(PhoneRow(&StorePhonePriceRow2), (std::vector<float>{9, 10, 11, 12}));

    // A second answer without phone prices and without code 18 leaves no old price behind.
    ASSERT_EQ(1, StoreCartSetPrices(Answer(2, 0, {{32, {0, 0, 6.74f, 0}, {}, {}}})));
    EXPECT_EQ(Row(&StoreListPriceRow, 31), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(PhoneRow(&StorePhonePriceRow1), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(PhoneRow(&StorePhonePriceRow2), (std::vector<float>{0, 0, 0, 0}));
    StoreCartSetPhoneEntry(18);
    EXPECT_EQ(PhoneRow(&StorePhonePriceRow1), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(Row(&StoreListPriceRow, 18), (std::vector<float>{0, 0, 6.74f, 0}));
}

TEST_F(StoreCartTest, MalformedPriceAnswersAreRefused) {
    ASSERT_EQ(1, StoreCartSetPrices(Answer(1, 1, {{2, {1, 1, 1, 1}, {}, {}}})));
    GcStoreCatalog tooMany = Answer(1, 1, {});
    tooMany.count = 79;
    for (uint32_t i = 0; i < 79; ++i) tooMany.values[i] = 1;
    const GcStoreCatalog bad[] = {
        tooMany,
        Answer(4, 0, {{2, {2, 2, 2, 2}, {}, {}}}),
        Answer(0, 4, {{2, {2, 2, 2, 2}, {}, {}}}),
    };
    for (const GcStoreCatalog& a : bad) {
        const size_t logged = LogLines().size();
        EXPECT_EQ(StoreCartSetPrices(a), 0);
        EXPECT_GT(LogLines().size(), logged);
        // Nothing of the refused answer is taken.
        EXPECT_EQ(StoreCartContext().currencyType, 1u);
        EXPECT_EQ(Row(&StoreListPriceRow, 7), (std::vector<float>{1, 1, 1, 1}));
    }
    // 78 lines are accepted.
    GcStoreCatalog most = Answer(0, 0, {});
    most.count = 78;
    for (uint32_t i = 0; i < 78; ++i) most.values[i] = 1;
    EXPECT_EQ(StoreCartSetPrices(most), 1);
}

TEST_F(StoreCartTest, LinesOfUnknownProductCodesAreSkippedAndTheRestPriced) {
    // Codes 31, 34 and 0 belong to no entry (a product newer than the client): each line is
    // logged and prices nothing; the known lines around them are priced and the answer taken.
    struct Case {
        std::vector<PriceLine> lines;
        size_t unknown;
    } cases[] = {
        {{{2, {2, 2, 2, 2}, {}, {}}, {31, {5, 5, 5, 5}, {}, {}}}, 1},
        {{{34, {5, 5, 5, 5}, {}, {}}, {2, {2, 2, 2, 2}, {}, {}}, {0, {5, 5, 5, 5}, {}, {}}}, 2},
        {{{31, {5, 5, 5, 5}, {}, {}}, {34, {}, {}, {}}, {2, {2, 2, 2, 2}, {}, {}}, {32, {0, 0, 4.49f, 0}, {}, {}}}, 2},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(1, StoreCartSetPrices(Answer(1, 1, {{18, {1, 1, 1, 1}, {}, {}}})));
        const size_t logged = LogLines().size();
        EXPECT_EQ(StoreCartSetPrices(Answer(2, 3, c.lines)), 1);
        EXPECT_EQ(LogLines().size() - logged, c.unknown);
        EXPECT_EQ(StoreCartContext().currencyType, 2u);
        EXPECT_EQ(StoreCartContext().offerState, 3u);
        EXPECT_EQ(Row(&StoreListPriceRow, 7), (std::vector<float>{2, 2, 2, 2}));
        // The earlier answer's prices are gone; the unknown lines priced nothing.
        EXPECT_EQ(Row(&StoreListPriceRow, 31), (std::vector<float>{0, 0, 0, 0}));
        for (uint32_t e = 0; e < kStoreEntryCount; ++e) {
            const std::vector<float> row = Row(&StoreListPriceRow, e);
            EXPECT_TRUE(row[0] != 5.0f && row[1] != 5.0f) << e;
        }
    }
}

TEST_F(StoreCartTest, RegularPricesByCurrency) {
    struct Case { uint32_t currency; float price, regular; };
    const Case cases[] = {{0, 4.95f, 9.95f}, {1, 4.99f, 9.99f}, {1, 7.49f, 9.99f}, {0, 4.49f, 0}, {2, 4.49f, 8.99f},
                          {2, 6.74f, 8.99f}, {2, 4.99f, 0}, {3, 2.99f, 5.99f}, {3, 4.49f, 5.99f}, {3, std::nextafter(4.49f, 5.0f), 0},
                          {1, 4.49f, 0}};
    for (const Case& c : cases) {
        StoreCartContext().currencyType = c.currency;
        EXPECT_EQ(StoreRegularPrice(c.price), c.regular) << c.currency << " " << c.price;
    }
}

TEST_F(StoreCartTest, DiscountsFollowOffersAndTheCart) {
    struct Case { uint32_t flags, state; std::vector<uint32_t> cart; uint32_t entry; int consider; uint32_t want; };
    const Case cases[] = {
        {16, 0, {}, 31, 1, 1},      {4, 0, {}, 31, 0, 1},        {0, 0, {}, 31, 0, 0},
        {4, 2, {}, 8, 1, 1},        {4, 2, {9}, 8, 1, 0},        {4, 2, {9}, 9, 1, 1},
        {4, 0, {9}, 9, 1, 0},       {4, 0, {9, 14}, 14, 1, 1},   {4, 0, {9, 14, 7}, 7, 1, 0},
        {4, 0, {9}, 8, 1, 1},       {4, 0, {}, 8, 1, 0},
        {16, 0, {}, 63, 1, 1},      {2048, 0, {}, 87, 0, 1},     {8, 0, {}, 61, 0, 1},
        {8192, 0, {}, 19, 0, 1},    {4096, 0, {}, 98, 0, 1},     {0xFFFFFFFF, 0, {}, 20, 0, 0},
    };
    for (const Case& c : cases) {
        StoreCartReset(c.flags);
        for (uint32_t e : c.cart) StoreCartAdd(e);
        StoreCartContext().offerState = c.state;
        EXPECT_EQ(StoreEntryDiscounted(c.entry, c.consider), c.want)
            << c.flags << " " << c.state << " " << c.entry << " " << c.consider;
    }
    StoreCartReset(0);
    EXPECT_EQ(StoreCartOfferFlag(0x1010), 0u);
    StoreCartReset(0x30);
    EXPECT_EQ(StoreCartOfferFlag(0x1010), 0x10u);
}

// An entry is offered where its region is the current one or every region, at a list price
// above 0 in the current currency slot; its phone payment also needs a first phone price there.
TEST_F(StoreCartTest, ListingOffersThePricedEntriesOfTheRegion) {
    // Entry 5 is of every region; entry 0 of region 5; the login territory 0 gives region 1.
    ASSERT_EQ(ConstStoreGet(5)->word2, 0u);
    ASSERT_EQ(ConstStoreGet(0)->word2, 5u);
    for (uint32_t e = 0; e < kStoreEntryCount; ++e) EXPECT_EQ(StoreEntryListed(e), 0u) << "unpriced entry " << e;
    // Code 1 (entries 0 to 5) priced in slot 1, with a phone price there; code 2 (entries 7 to
    // 12, none of this region) priced without one; the answer's currency type is 1.
    ASSERT_EQ(1, StoreCartSetPrices(Answer(1, 0, {{1, {0, 3, 0, 0}, {0, 2, 0, 0}, {}}, {2, {0, 4, 0, 0}, {}, {}}})));
    EXPECT_EQ(StoreRegion(), 1u);
    EXPECT_EQ(StoreEntryListed(5), 1u);
    EXPECT_EQ(StoreEntryListedHere(5), 1u);
    EXPECT_EQ(StoreEntryPhonePriceListed(5), 1u);
    EXPECT_EQ(StoreEntryListed(0), 0u) << "another region";
    EXPECT_EQ(StoreEntryListed(6), 0u) << "code 15: no price";
    for (uint32_t e = 7; e <= 12; ++e) {
        ASSERT_NE(ConstStoreGet(e)->word2, 0u);
        ASSERT_NE(ConstStoreGet(e)->word2, 1u);
        EXPECT_EQ(StoreEntryListed(e), 0u) << e << ": priced, but of another region";
    }
    // Another language of another territory: code 2's entry of that region is listed, with no
    // phone payment (no phone price).
    GcLoginSetTerritoryForTest(2);
    TextSetLanguage(5); // Spanish: region 6
    EXPECT_EQ(StoreEntryListed(8), 1u);
    EXPECT_EQ(StoreEntryPhonePriceListed(8), 0u);
    EXPECT_EQ(StoreEntryListed(5), 1u) << "of every region";
    GcLoginSetTerritoryForTest(0);
    TextSetLanguage(0);
    StoreCartContext().currencyType = 0;
    EXPECT_EQ(StoreEntryListed(5), 0u) << "no price in this slot";
}

TEST_F(StoreCartTest, LanguageChangeMovesLinesToTheNewRegion) {
    // Code 2 is entries 7 to 12 of catalogue 0: 7 of region 3, 8 and 11 of region 6.
    ASSERT_EQ(ConstStoreGet(7)->word2, 3u);
    ASSERT_EQ(ConstStoreGet(8)->word2, 6u);
    GcLoginSetTerritoryForTest(2);
    TextSetLanguage(5); // Spanish: region 6
    StoreCartAdd(11);
    StoreCartAdd(0);
    StoreHeardLog().clear();
    StoreCartMatchRegion(); // the first line is of region 6 already
    EXPECT_TRUE(StoreHeardLog().empty());

    TextSetLanguage(2); // French: region 3
    StoreCartMatchRegion();
    // 11 becomes 7 (the first of code 2 in region 3 or 0), 0 becomes 4 (the first of code 1).
    ASSERT_EQ(StoreHeardLog().size(), 3u);
    EXPECT_EQ(StoreHeardLog()[0].code, StoreMsgCartEntryReplaced);
    EXPECT_EQ(StoreHeardLog()[0].wparam, 11);
    EXPECT_EQ(StoreHeardLog()[0].lparam, 7);
    EXPECT_EQ(StoreHeardLog()[1].wparam, 0);
    EXPECT_EQ(StoreHeardLog()[1].lparam, 4);
    EXPECT_EQ(StoreHeardLog()[2].code, StoreMsgCartRegionDone);
    EXPECT_EQ(StoreCartFind(7), 0);
    EXPECT_EQ(StoreCartContext().firstCampaign, 7);
}

TEST_F(StoreCartTest, EntriesBeyondTheStoreAreDropped) {
    const size_t logged = LogLines().size();
    StoreCartAdd(100);
    StoreCartSetPhoneEntry(250);
    EXPECT_EQ(StoreCartContext().lines.Count(), 0u);
    EXPECT_EQ(StoreCartContext().phoneEntry, 0u);
    EXPECT_EQ(StoreCartCanAdd(100), 1u);
    EXPECT_EQ(StoreCartMaxQuantity(1000, 0), 0u);
    EXPECT_EQ(StoreEntryDiscounted(100, 0), 0u);
    EXPECT_TRUE(StoreHeardLog().empty());
    EXPECT_GE(LogLines().size(), logged + 5);
}

} // namespace
