// Store entries and groups, account texts, countries and states, tournament, observer and
// match texts, guild prices.
#include "Base/rtl/Array.h"
#include "Const/ConstStore.h"
#include "tests/Const/ConstTestSupport.h"
#include "tests/support/HvChild.h"
#include "Const/ConstTest.h"

#include <gtest/gtest.h>

#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace const_const_store_test {

namespace {

using ConstStoreTest = ConstTextTest;

// Checks the Const lookup functions against literal expected values: a test walks a case table or
// an index range, calls the getter and compares. Tests that compare coded strings use the
// ConstTextTest fixture, because the encoder needs the property context it sets up; the others
// compare numbers and ids and run without it. Calls with an index that must assert are the
// HV_CHILD_CASE bodies near the end, started by name in child processes so that the assertion does
// not hit the test run itself.
std::wstring Str(const wchar_t* s) { return s ? std::wstring(s) : std::wstring(L"<null>"); }

// Copies the encoded text into a std::wstring before b is destroyed, so the caller holds no
// pointer into the local array. Call it only from fixture tests.
std::wstring Encoded(TextId id) {
    Array<wchar_t> b;
    return std::wstring(TextBufferEncode(b, id));
}

TEST(ConstStore, EntriesAndGroupsByKind) {
    uint32_t kinds[2] = {0, 0};
    for (uint32_t e = 0; e < kConstStoreCount; ++e) {
        const ConstStoreRow* r = ConstStoreGet(e);
        EXPECT_EQ(r->entry, e);
        EXPECT_EQ(r->file9, 350602u);
        // The low byte of kind indexes the two counters below, so this is an ASSERT: a larger
        // value must stop the test before it writes past the array.
        ASSERT_LE(r->kind & 0xFF, 1u);
        ++kinds[r->kind & 0xFF];
    }
    EXPECT_EQ(kinds[0], 36u);
    EXPECT_EQ(kinds[1], 64u);
    // Two groups in kind order covering the sorted entries; table order within a group.
    ASSERT_EQ(ConstStoreGroupCount(), 2u);
    // The sorted array holds pointers to rows, and both groups point into this same array, so the
    // pointer comparisons below are valid.
    const ConstStoreRow* const* sorted = ConstStoreSortedByKind();
    const ConstStoreGroup* g0 = ConstStoreGetGroup(0);
    const ConstStoreGroup* g1 = ConstStoreGetGroup(1);
    EXPECT_EQ(g0->kind, 0u);
    EXPECT_EQ(g1->kind, 1u);
    EXPECT_EQ(g0->first, sorted);
    // last is inclusive: 36 rows put it at first + 35, and the second group then runs from sorted
    // + 36 to sorted + 99.
    EXPECT_EQ(g0->last - g0->first + 1, 36);
    EXPECT_EQ(g1->first, g0->last + 1);
    EXPECT_EQ(g1->last, sorted + kConstStoreCount - 1);
    for (const ConstStoreGroup* g : {g0, g1}) {
        for (const ConstStoreRow* const* r = g->first; r <= g->last; ++r) {
            EXPECT_EQ((*r)->kind & 0xFF, g->kind);
            // The first row of a group has no predecessor in that group; for group 0, r - 1 would
            // even lie before the array.
            if (r != g->first) {
                EXPECT_LT((*(r - 1))->entry, (*r)->entry);
            }
        }
    }
}

TEST(ConstStore, RegionOfTerritoryAndLanguage) {
    struct Case { int32_t territory; uint32_t language, want; };
    // Language matters only for territory 2, where 2, 3, 4 and 5 give 3, 5, 4 and 6 and the other
    // tested values fall back to 2. Thus {2, 3} gives 5, while {3, 4} gives 1.
    const Case cases[] = {{0, 2, 1}, {1, 3, 1}, {-1, 5, 1}, {3, 4, 1}, {2, 0, 2}, {2, 1, 2}, {2, 2, 3},
                          {2, 3, 5}, {2, 4, 4}, {2, 5, 6}, {2, 10, 2}, {2, 0xFFFFFFFFu, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(ConstStoreRegion(c.territory, c.language), c.want) << c.territory << " " << c.language;
}

TEST(ConstStore, SlotCounts) {
    struct Case { uint32_t mode, kind, want; };
    // Same pattern as the region cases, with mode in the place of territory: only mode 2 looks at
    // kind.
    const Case cases[] = {{0, 3, 1}, {1, 5, 1}, {3, 2, 1}, {2, 2, 3}, {2, 3, 5}, {2, 4, 4},
                          {2, 5, 6}, {2, 0, 2}, {2, 1, 2}, {2, 6, 2}, {2, 0xFFFFFFFFu, 2}};
    for (const Case& c : cases) EXPECT_EQ(ConstStoreSlotCount(c.mode, c.kind), c.want) << c.mode << " " << c.kind;
}

TEST(ConstAccount, KindTexts) {
    struct Case { uint32_t kind, text; };
    // Kinds 44 and 45 share the texts of 2 and 3. 131 is the last kind in range, and it gives the
    // same fallback text, 100298, as 0 and 6.
    const Case cases[] = {{0, 100298}, {1, 2073},  {2, 2074},    {44, 2074}, {3, 2075},   {45, 2075},
                          {4, 2077},   {5, 2076},  {36, 78987},  {6, 100298}, {131, 100298}};
    for (const Case& c : cases) EXPECT_EQ(ConstAccountGetKindText(c.kind), c.text) << c.kind;
    // Created after the in-range loop, so the message it finds can only come from the two calls
    // below. Kinds out of range log and fall back; they do not assert.
    ConstTestLog log;
    EXPECT_EQ(ConstAccountGetKindText(132), 100298u);
    EXPECT_EQ(ConstAccountGetKindText(0xFFFFFFFFu), 100298u);
    EXPECT_TRUE(log.Holds(L"account kind 132 is out of range"));
}

TEST(ConstAccount, CodeTexts) {
    struct Case { uint32_t code, text, text2, text3, value; };
    // Codes 79 to 82 share their three texts and differ only in value. 98 and 0 give the same
    // results as 77.
    const Case cases[] = {{77, 81955, 81953, 81954, 0},      {78, 82404, 82799, 82800, 0},
                          {79, 82405, 81953, 81954, 345011}, {80, 82405, 81953, 81954, 344388},
                          {81, 82405, 81953, 81954, 359267}, {82, 82405, 81953, 81954, 359265},
                          {97, 82405, 81953, 81954, 0},      {98, 81955, 81953, 81954, 0},
                          {0, 81955, 81953, 81954, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ConstAccountGetCodeText(c.code), c.text) << c.code;
        EXPECT_EQ(ConstAccountGetCodeText2(c.code), c.text2) << c.code;
        EXPECT_EQ(ConstAccountGetCodeText3(c.code), c.text3) << c.code;
        EXPECT_EQ(ConstAccountGetCodeValue(c.code), c.value) << c.code;
    }
}

TEST(ConstAccount, RowsAndCodeReplacements) {
    const uint32_t rows[10][3] = {{91, 164429, 73491},    {92, 164431, 73491},    {51763, 205456, 73491},
                                  {91, 164429, 73491},    {91, 164429, 73491},    {92, 164431, 73491},
                                  {51763, 205456, 73491}, {57877, 326477, 73491}, {82798, 257830, 73491},
                                  {82798, 257830, 73491}};
    for (uint32_t i = 0; i < kConstAccountRowCount; ++i) {
        // Code 0 leaves the table row as it is.
        ConstAccountRow r = ConstAccountGetRow(i, 0);
        EXPECT_EQ(r.text, rows[i][0]);
        EXPECT_EQ(r.value, rows[i][1]);
        EXPECT_EQ(r.text2, rows[i][2]);
        ConstAccountRow r79 = ConstAccountGetRow(i, 79);
        // Code 79 replaces both texts but keeps the row's value; 81 and 82 replace text2, and 80
        // leaves it alone.
        EXPECT_EQ(r79.text, 82764u);
        EXPECT_EQ(r79.value, rows[i][1]);
        EXPECT_EQ(r79.text2, 82766u);
        EXPECT_EQ(ConstAccountGetRow(i, 80).text2, 73491u);
        EXPECT_EQ(ConstAccountGetRow(i, 81).text2, 88083u);
        EXPECT_EQ(ConstAccountGetRow(i, 82).text2, 88082u);
        EXPECT_EQ(ConstAccountGetRow(i, 82).text, rows[i][0]);
    }
}

TEST_F(ConstStoreTest, CountriesAndStates) {
    // Str turns a null result into "<null>", so a missing code fails the comparison instead of
    // building a string from a null pointer.
    EXPECT_EQ(Str(ConstCountryGetCode(0)), L"AF");
    EXPECT_EQ(Str(ConstCountryGetCode(1)), L"AL");
    EXPECT_EQ(Str(ConstCountryGetCode(2)), L"DZ");
    EXPECT_EQ(Str(ConstCountryGetCode(195)), L"ZW");
    EXPECT_EQ(Str(ConstCountryGetName(0)), Encoded(40198));
    // Name ids run in step with the index: 40198 + 195 = 40393.
    EXPECT_EQ(Str(ConstCountryGetName(195)), Encoded(40393));
    // 196 is the first index past the end; here a bad index returns null rather than asserting.
    EXPECT_EQ(ConstCountryGetCode(196), nullptr);
    EXPECT_EQ(ConstCountryGetName(196), nullptr);
    EXPECT_EQ(ConstCountryGetName(0xFFFFFFFFu), nullptr);
    // The order is the table's own, not alphabetical, and it fixes the name ids: the last entry,
    // index 60, pairs with 40460.
    const wchar_t* states[] = {L"AL", L"AK", L"AS", L"AZ", L"AR", L"CA", L"CZ", L"CO", L"CT", L"DE", L"DC", L"FL",
                               L"GA", L"GU", L"HI", L"ID", L"IL", L"IN", L"IA", L"KS", L"KY", L"LA", L"ME", L"MP",
                               L"MD", L"MA", L"MI", L"MN", L"MS", L"MO", L"MT", L"NE", L"NV", L"NH", L"NJ", L"NM",
                               L"NY", L"NC", L"ND", L"OH", L"OK", L"OR", L"PA", L"PR", L"RI", L"SC", L"SD", L"TN",
                               L"TX", L"UT", L"VT", L"VI", L"VA", L"WA", L"WV", L"WI", L"WY", L"AE", L"AA", L"AP",
                               L"Ot"};
    for (uint32_t i = 0; i < kConstStateCount; ++i) {
        EXPECT_EQ(Str(ConstStateGetCode(i)), states[i]) << i;
        EXPECT_EQ(Str(ConstStateGetName(i)), Encoded(40400 + i)) << i;
    }
    EXPECT_EQ(ConstStateGetCode(61), nullptr);
    EXPECT_EQ(ConstStateGetName(61), nullptr);
}

TEST_F(ConstStoreTest, TournamentLines) {
    struct Case { uint32_t state; TextId text; };
    // State 5 and the largest value share text 73496.
    const Case cases[] = {{0, 73504}, {1, 73499}, {2, 73500}, {3, 73501}, {4, 73497}, {5, 73496}, {0xFFFFFFFFu, 73496}};
    for (const Case& c : cases) {
        Array<wchar_t> b;
        // The record's 7 and 12 reappear in the parameter list; the state is not in it and only
        // selects the text id. kTextParamEnd must close the list.
        std::wstring want(TextBufferEncodeParams(b, c.text, kTextParamNum1, 7u, 2u, 12u, kTextParamEnd));
        EXPECT_EQ(Str(ConstTournamentFormatLine(ConstTournamentRecord{7, c.state, 12})), want) << c.state;
    }
}

TEST(ConstTournament, TextTables) {
    EXPECT_EQ(ConstTournamentGetText(0), 59135u);
    EXPECT_EQ(ConstTournamentGetText(1), 75506u);
    // From index 2 the ids are consecutive, starting at 81892.
    for (uint32_t i = 2; i < kConstTournamentTextCount; ++i) EXPECT_EQ(ConstTournamentGetText(i), 81890 + i);
    const uint32_t observe[] = {2663, 2664, 2665, 2666, 2667, 2668, 2669, 65454, 69103, 69104};
    for (uint32_t i = 0; i < kConstObserveTextCount; ++i) EXPECT_EQ(ConstObserveGetText(i), observe[i]);
    struct Case { uint32_t index, text; };
    // The cases sit at the edges of each run of indexes: 1 to 13 rises from 2684 to 2696, while 15
    // to 19 and 20 to 24 end on lower ids than they start. The gap from 25 to 99 and indexes past
    // 102 give 100298.
    const Case match[] = {{0, 100298},  {1, 2684},   {13, 2696},  {14, 34457}, {15, 59961}, {19, 59957},
                          {20, 59966},  {24, 59962}, {25, 100298}, {99, 100298}, {100, 2697}, {101, 2698},
                          {102, 31743}, {103, 100298}, {0xFFFFFFFFu, 100298}};
    for (const Case& c : match) EXPECT_EQ(ConstMatchGetText(c.index), c.text) << c.index;
}

TEST(ConstGuild, Prices) {
    const uint32_t prices[] = {1000,  10000, 100000, 50000, 100000, 100000, 25000, 50000,
                               100000, 10000, 25000, 10000, 10000, 10000, 10000};
    for (uint32_t i = 0; i < kConstGuildPriceCount; ++i) {
        // Starts at a value other than 0 to prove that the call writes the output.
        uint32_t second = 99;
        EXPECT_EQ(ConstGuildGetPrice(i, &second), prices[i]);
        EXPECT_EQ(second, 0u);
    }
}

// Each child case uses the first index past its table's end: 100, the group count, 10 and 15.
HV_CHILD_CASE(ConstStoreEntry100) { ConstStoreGet(100); }
HV_CHILD_CASE(ConstStoreGroupPastCount) { ConstStoreGetGroup(ConstStoreGroupCount()); }
HV_CHILD_CASE(ConstAccountRowTen) { ConstAccountGetRow(10, 0); }
HV_CHILD_CASE(ConstGuildPriceFifteen) { uint32_t s; ConstGuildGetPrice(15, &s); }

TEST(ConstStore, BadIndexesAssert) {
    struct Case { const char* name; const char* source; };
    // Names must match the HV_CHILD_CASE names above; source is the module in which the assertion
    // has to be raised.
    const Case cases[] = {{"ConstStoreEntry100", "ConstStore"}, {"ConstStoreGroupPastCount", "ConstStore"},
                          {"ConstAccountRowTen", "ConstAccount"}, {"ConstGuildPriceFifteen", "ConstGuild"}};
    for (const Case& c : cases) EXPECT_TRUE(HvChildAsserted(HvRunChild(c.name), c.source)) << c.name;
}

} // namespace

} // namespace const_const_store_test
