// The tournament windows' computations: records read by name (bounded names and tags), the
// phase, the texts, the row order, the party arrangement, the category choice and memory, and the
// party-order preference's value map through the preference layer.
#include "tests/support/UiHarness.h"

#include "Core/PrApi.h"
#include "Core/PrLocal.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Const/ConstKey.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Party/AtnCore.h"
#include "Ui/Party/PtTest.h"
#include "tests/UiParty/AtnTestSupport.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Builds a zeroed record with just the three fields the arrangement depends on. The partner is
// signed so that -1 can stand for nobody, and the middle word of fields17to19 is the active flag,
// on unless a test passes 0.
MsCliTournResult Result(int32_t partner, uint32_t status, uint32_t active = 1) {
    MsCliTournResult r{};
    r.field4 = partner;
    r.field20 = status;
    r.fields17to19[1] = active;
    return r;
}

// Goes through AtnPartyRead instead of filling AtnParty directly, so the arrangement tests also
// rely on the record mapping. The order is kept, because a partner number is an index into this
// same list.
std::vector<AtnParty> Parties(const std::vector<MsCliTournResult>& results) {
    std::vector<AtnParty> out;
    for (const MsCliTournResult& r : results) out.push_back(AtnPartyRead(r));
    return out;
}

// Reduces each place to {index, shade} in output order, so one comparison checks the sequence, the
// pairing and the shading. The index refers to the input list, even when some parties were
// skipped.
std::vector<std::pair<uint32_t, uint32_t>> Arrange(const std::vector<AtnParty>& p, uint32_t section, bool paired) {
    std::vector<AtnPartyPlace> places;
    AtnArrangeParties(p.data(), uint32_t(p.size()), section, paired, &places);
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const AtnPartyPlace& x : places) out.push_back({x.index, x.shade});
    return out;
}

} // namespace

// Nearly every source word gets its own value, so a reader that takes a neighbouring field fails
// on a specific line. The title, for example, must be 501 from value4 and not 500 from nameText.
TEST(AtnRecords, TournamentWordsByName) {
    MsCliTournSlot s{};
    s.slot = 7;
    s.kind = 1;
    s.nameText = 500;
    s.value4 = 501;
    s.startTime = 1000;
    s.values6[0] = 2000;
    s.values6[1] = 3000;
    s.values6[2] = 600; // the duration, not read
    s.schedule[2] = 8;
    s.schedule[3] = 2;
    s.schedule[4] = 3;
    // Fills 10 to 14. The category count must come from the first element (10) and numberF from
    // the last (14), which pins both ends of the array.
    for (uint32_t i = 0; i < 5; ++i) s.values16[i] = 10 + i;
    s.pair[0] = 31;
    s.pair[1] = 4;
    const AtnTournament t = AtnTournamentRead(s);
    EXPECT_EQ(t.id, 7u);
    EXPECT_EQ(t.title, 501u);
    EXPECT_EQ(t.startTime, 1000u);
    EXPECT_EQ(t.secondTime, 2000u);
    EXPECT_EQ(t.thirdTime, 3000u);
    EXPECT_EQ(t.countA, 8u);
    EXPECT_EQ(t.formatKind, 2u);
    EXPECT_EQ(t.countB, 3u);
    EXPECT_EQ(t.categoryCount, 10u);
    EXPECT_EQ(t.numberF, 14u);
    EXPECT_EQ(t.type, 31u);
    EXPECT_EQ(t.state, 4u);
}

TEST(AtnRecords, NameAndTagCopiedBoundedAndTerminated) {
    MsCliTournResult r{};
    // With no terminator to stop at, the copy has to stop at the field's length and add its own.
    // The expected 32 and 5 characters mean the party's arrays need room for one more each.
    std::fill(std::begin(r.name), std::end(r.name), L'n');
    std::fill(std::begin(r.tag), std::end(r.tag), L't'); // no terminator inside the record
    r.fields5to14[0] = 1;
    r.fields5to14[9] = 10;
    // These two words change places on the way: field16 lands in statsT[4] and field15 in
    // statsT[5], right after the last of the ten words in statsT[3].
    r.field16 = 16;
    r.field15 = 15;
    r.fields17to19[0] = 42;
    r.position = 3;
    r.field20 = 5;
    const AtnParty p = AtnPartyRead(r);
    EXPECT_EQ(std::wstring(p.name), std::wstring(32, L'n'));
    EXPECT_EQ(std::wstring(p.tag), std::wstring(5, L't'));
    EXPECT_EQ(p.statsS[0], 1u);
    EXPECT_EQ(p.statsT[3], 10u);
    EXPECT_EQ(p.statsT[4], 16u);
    EXPECT_EQ(p.statsT[5], 15u);
    EXPECT_EQ(p.number, 42u);
    EXPECT_EQ(p.position, 3u);
    EXPECT_EQ(p.status, 5u);
    // A terminator inside the field ends the name early, so the n's still behind it must not show.
    r.name[2] = 0;
    EXPECT_EQ(std::wstring(AtnPartyRead(r).name), L"nn");
}

TEST(AtnRecords, PhaseOfStateAndCounts) {
    // State 1 gives phase 0 whatever the counts. Otherwise countB decides: 0 gives phase 1, below
    // countA gives 2, equal or above gives 3. The last row has both counts 0 and expects 1, so the
    // zero test must come before the comparison, which would give 3.
    struct Case {
        uint32_t state, a, b, phase;
    } cases[] = {{1, 4, 9, 0}, {0, 4, 0, 1}, {2, 4, 2, 2}, {3, 4, 4, 3}, {5, 4, 7, 3}, {4, 0, 0, 1}};
    for (const Case& c : cases) {
        AtnTournament t{};
        t.state = c.state;
        t.countA = c.a;
        t.countB = c.b;
        EXPECT_EQ(AtnTournamentPhase(t), c.phase) << c.state << " " << c.a << " " << c.b;
    }
}

TEST(AtnRecords, RowOrderByStartThenId) {
    AtnTournament a{}, b{}, c{};
    a.id = 9, a.startTime = 100;
    b.id = 3, b.startTime = 100;
    c.id = 1, c.startTime = 200;
    std::vector<AtnTournament> v{c, a, b};
    // The arguments are swapped to turn "after" into the "before" that std::sort expects. Ids 3
    // and 9 share start 100, so the smaller id goes first; id 1 starts at 200 and comes last
    // despite being the smallest.
    std::sort(v.begin(), v.end(), [](const AtnTournament& x, const AtnTournament& y) { return AtnTournamentAfter(y, x); });
    EXPECT_EQ(v[0].id, 3u);
    EXPECT_EQ(v[1].id, 9u);
    EXPECT_EQ(v[2].id, 1u);
}

TEST(AtnTexts, StatusTypeAndStateEdges) {
    HvLogLines log;
    // Status 11 has no text although 10 and 12 do, and 0 and 14 lie just outside the statuses that
    // have one. A plain range check would therefore not be enough.
    struct Case {
        uint32_t status;
        TextId text;
    } cases[] = {{1, 61760}, {4, 61763}, {5, 63121}, {6, 63126}, {8, 61765}, {9, 63123}, {10, 63122},
                 {11, kTextIdNone}, {12, 63125}, {13, 63247}, {0, kTextIdNone}, {14, kTextIdNone}};
    for (const Case& c : cases) EXPECT_EQ(AtnPartyStatusText(c.status), c.text) << c.status;
    // Type 31 is the last with a text here and 32 the first without; likewise state 5 is known and
    // 6 is not.
    EXPECT_EQ(AtnTournamentTypeText(32), kTextIdNone);
    EXPECT_NE(AtnTournamentTypeText(31), kTextIdNone);
    EXPECT_TRUE(AtnTournamentStateKnown(5));
    EXPECT_FALSE(AtnTournamentStateKnown(6));
    EXPECT_FALSE(AtnTournamentStateKnown(7));
}

TEST(AtnTexts, ThreeDigitStatistic) {
    // Short values are padded with zeros, and long ones keep their leading digits: 1234 gives 123,
    // not 234. The buffer of four holds three digits and the terminator.
    struct Case {
        uint32_t value;
        const wchar_t* text;
    } cases[] = {{7, L"007"}, {0, L"000"}, {999, L"999"}, {1234, L"123"}};
    for (const Case& c : cases) {
        wchar_t out[4];
        AtnFormatThreeDigits(c.value, out);
        EXPECT_STREQ(out, c.text) << c.value;
    }
}

TEST(AtnTexts, SectionHeaders) {
    // The arguments are the section, then the phase. Section 2 has one header in phase 2, where it
    // follows section 1, and another in phase 3, where it stands alone.
    EXPECT_EQ(AtnPartySectionHeaderText(1, 2), 73507u);
    EXPECT_EQ(AtnPartySectionHeaderText(2, 2), 73509u);
    EXPECT_EQ(AtnPartySectionHeaderText(2, 3), 73508u);
}

class AtnTitleTest : public UiHarness {};

TEST_F(AtnTitleTest, KindZeroHasFixedArgumentsWhateverItsDates) {
    AtnTournament t{};
    t.title = 900;
    const std::wstring fixed =
        TextEncodeParams(900, uint32_t(kTextParamCoded1), TextEncode(76871), 11u, TextEncode(76873), 12u, TextEncode(76875), 0u);
    // Counted from the start of 2001, these fall in January, February and July, so a title that
    // took its month from the date would differ between them.
    for (uint32_t seconds : {0u, 86400u * 40u, 86400u * 200u}) {
        t.secondTime = seconds;
        EXPECT_EQ(std::wstring(AtnTournamentTitleText(t)), fixed) << seconds;
    }
}

TEST_F(AtnTitleTest, OtherKindsTakeTheMonthOfTheSecondTime) {
    AtnTournament t{};
    t.kind = 2;
    t.title = 900;
    // 2001-02-10 and 2001-11-30 (UTC).
    struct Case {
        // Seconds count from 2001-01-01, so 40 days give February 10 and 333 days give November
        // 30.
        uint32_t seconds;
        TextId a, b0, b1, b2, c;
    } cases[] = {{86400u * 40u, 39738, 22084, 22072, 22078, 10696}, {86400u * 333u, 41160, 22078, 10678, 22072, 22084}};
    for (const Case& c : cases) {
        t.secondTime = c.seconds;
        // The title is nested: three texts chosen by the month fill text 88057, and that result
        // becomes argument 11 of the title. Keeping it in a string holds it valid while the outer
        // text is encoded.
        const std::wstring middle =
            TextEncodeParams(88057, 10u, TextEncode(c.b0), 11u, TextEncode(c.b1), 12u, TextEncode(c.b2), 0u);
        const std::wstring want =
            TextEncodeParams(900, 10u, TextEncode(c.a), 11u, middle.c_str(), 12u, TextEncode(c.c), 0u);
        EXPECT_EQ(std::wstring(AtnTournamentTitleText(t)), want) << c.seconds;
    }
}

TEST_F(AtnTitleTest, LabelIsNameWithStartDate) {
    AtnTournament t{};
    t.name = 901;
    t.startTime = 86400u * 3u;
    // The label takes the start time and the name, whereas the title tests above use the second
    // time and the title text.
    const std::wstring date = ConstTimeFormatDate(false, AtnSecondsToFileTime(t.startTime));
    const std::wstring want = TextEncodeParams(61756, 10u, TextEncode(901), 11u, date.c_str(), 0u);
    EXPECT_EQ(std::wstring(AtnTournamentLabelText(t)), want);
}

TEST(AtnArrange, PairsAlternateShadesAndLoneFollow) {
    // 0-3 and 1-2 pair; 4 names nobody; 5 names 4, which does not name it back.
    const auto p = Parties({Result(3, 1), Result(2, 1), Result(1, 1), Result(0, 1), Result(-1, 1), Result(4, 1)});
    // A pair is placed where its first member stands, with the partner pulled up behind it: 0
    // brings 3 with shades 0 and 1, then 1 brings 2 with shades 2 and 3. Pairing must be mutual,
    // so 5 stays lone with shade 4.
    const std::vector<std::pair<uint32_t, uint32_t>> want{{0, 0}, {3, 1}, {1, 2}, {2, 3}, {4, 4}, {5, 4}};
    EXPECT_EQ(Arrange(p, 1, true), want);
    const std::vector<std::pair<uint32_t, uint32_t>> flat{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}};
    EXPECT_EQ(Arrange(p, 1, false), flat);
}

TEST(AtnArrange, EdgesOfPairing) {
    // A partner number needs a bounds check before it is looked up, as 7 in a list of two shows. A
    // party naming itself would pass the mutual test, so it needs its own exclusion or it would be
    // placed twice.
    struct Case {
        const char* what;
        std::vector<MsCliTournResult> parties;
        uint32_t section;
        std::vector<std::pair<uint32_t, uint32_t>> want;
    } cases[] = {
        {"both out (status 5) stay alone", {Result(1, 5), Result(0, 5)}, 2, {{0, 4}, {1, 4}}},
        {"one out still pairs", {Result(1, 5), Result(0, 1)}, 2, {{0, 0}, {1, 1}}},
        {"partner outside the list", {Result(7, 1), Result(0, 1)}, 2, {{0, 4}, {1, 4}}},
        {"naming itself", {Result(0, 1)}, 2, {{0, 4}}},
        {"inactive skipped in section 1", {Result(-1, 1, 0), Result(-1, 1)}, 1, {{1, 4}}},
        {"inactive kept in section 2", {Result(-1, 1, 0), Result(-1, 1)}, 2, {{0, 4}, {1, 4}}},
        {"inactive partner joins its pair", {Result(1, 1), Result(0, 1, 0)}, 1, {{0, 0}, {1, 1}}},
    };
    HvLogLines log;
    for (const Case& c : cases) EXPECT_EQ(Arrange(Parties(c.parties), c.section, true), c.want) << c.what;
}

TEST(AtnArrange, SectionsOfEachPhase) {
    AtnSectionFill out[2];
    // The return value is how many entries of out were filled; only those may be read. Phase 0
    // stays flat even when the paired order is asked for.
    ASSERT_EQ(AtnSectionsOfPhase(0, kAtnOrderPaired, out), 1u);
    EXPECT_EQ(out[0].section, 0u);
    EXPECT_FALSE(out[0].paired);
    // In phase 2 the order preference applies to the first section only; the second stays flat.
    ASSERT_EQ(AtnSectionsOfPhase(2, kAtnOrderPaired, out), 2u);
    EXPECT_TRUE(out[0].paired);
    EXPECT_EQ(out[1].section, 2u);
    EXPECT_FALSE(out[1].paired);
    ASSERT_EQ(AtnSectionsOfPhase(3, kAtnOrderFlat, out), 1u);
    EXPECT_EQ(out[0].section, 2u);
    EXPECT_FALSE(out[0].paired);
    EXPECT_EQ(AtnSectionsOfPhase(4, kAtnOrderFlat, out), 0u);
}

TEST(AtnCategory, ChoiceFallsBackToRegistrationThenOne) {
    // Zero means "none" for the asked, remembered and registered categories, which are tried in
    // that order. With 4 remembered out of 3, the choice moves on to the registered 2, and to 1 if
    // that is 0 as well.
    struct Case {
        uint32_t asked, remembered, count, registered, want;
    } cases[] = {
        {0, 3, 3, 2, 3}, // remembered equal to the count is restored
        {0, 4, 3, 2, 2}, // above the count: the registered one
        {0, 0, 3, 2, 2}, // none remembered
        {0, 4, 3, 0, 1}, // nor registered
        {2, 3, 3, 1, 2}, // asked
    };
    for (const Case& c : cases)
        EXPECT_EQ(AtnChooseCategory(c.asked, c.remembered, c.count, c.registered), c.want)
            << c.asked << " " << c.remembered << " " << c.count << " " << c.registered;
}

TEST(AtnCategory, MemoryKeyedByIdAndCleared) {
    AtnContextCreate();
    // An id this large works only if the memory is looked up by key; a table indexed by id would
    // have to grow to billions of entries.
    AtnContextSetCategory(0xFFFFFFF0u, 2);
    AtnContextSetCategory(5, 3);
    EXPECT_EQ(AtnContextEntryCount(), 2u);
    EXPECT_EQ(AtnContextGetCategory(0xFFFFFFF0u), 2u);
    // An unknown id answers 0, the value AtnChooseCategory treats as nothing remembered.
    EXPECT_EQ(AtnContextGetCategory(6), 0u);
    AtnContextClear();
    EXPECT_EQ(AtnContextEntryCount(), 0u);
    EXPECT_EQ(AtnContextGetCategory(5), 0u);
    AtnContextDestroy();
    EXPECT_EQ(AtnContextExists(), 0u);
}

class AtnSortPreference : public UiHarness {
protected:
    void SetUp() override {
        AtnTestInstallSortMap();
        UiHarness::SetUp();
        PrLoad();
    }
    // Undoes SetUp in reverse. The services are cleared last, after the preferences are unloaded,
    // so the value map does not stay installed for later tests.
    void TearDown() override {
        PrUnload();
        UiHarness::TearDown();
        PrSetServices(nullptr);
    }
};

TEST_F(AtnSortPreference, ValueMapSwapsStoredValuesAndResetsToFlat) {
    const PrValuePair* pairs = nullptr;
    uint32_t count = 0;
    // For a preference it does not map, the function returns 0 and the outputs stay null and zero.
    EXPECT_EQ(AtnPartySortValueMap(16, &pairs, &count), 0);
    EXPECT_EQ(pairs, nullptr);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(AtnPartySortValueMap(kPrNumAutoTournPartySort, &pairs, &count), 1);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(pairs[0].value, 1u);
    EXPECT_EQ(pairs[0].code, 0u);
    EXPECT_EQ(pairs[1].value, 0u);
    EXPECT_EQ(pairs[1].code, 1u);

    // Moves the preference off the flat order first, so that the reset has something to undo.
    PrSetNumber(kPrNumAutoTournPartySort, kAtnOrderPaired);
    PrResetServerPrefs();
    EXPECT_EQ(PrGetNumber(kPrNumAutoTournPartySort), kAtnOrderFlat);
    // Stored 0 reads as 1 and stored 1 as 0. A code missing from the map, such as 9, reads as 1
    // rather than passing through unchanged.
    struct Case {
        uint32_t stored, value;
    } cases[] = {{0, 1}, {1, 0}, {9, 1}};
    for (const Case& c : cases) {
        PrStoreNumberCode(kPrNumAutoTournPartySort, c.stored, false, false);
        EXPECT_EQ(PrGetNumber(kPrNumAutoTournPartySort), c.value) << c.stored;
    }
    // The opposite direction: setting the paired order must store code 1, the code of the second
    // pair.
    PrSetNumber(kPrNumAutoTournPartySort, kAtnOrderPaired);
    EXPECT_EQ(PrGetNumberCode(kPrNumAutoTournPartySort), 1u);
}

TEST(AtnCategory, GameViewContextResetClearsAndDestroyDestroys) {
    GmContextCreate();
    AtnContextCreate();
    AtnContextSetCategory(12, 3);
    // A reset empties the memory but keeps the context alive, so categories can be stored again at
    // once. Destroying the game view context also removes this one, which is why the test does not
    // call AtnContextDestroy itself.
    GmContextReset();
    EXPECT_EQ(AtnContextExists(), 1u);
    EXPECT_EQ(AtnContextGetCategory(12), 0u);
    AtnContextSetCategory(12, 2);
    GmContextDestroy();
    EXPECT_EQ(AtnContextExists(), 0u);
}
