// Professions, appearance counts, the campaign appearance choices both ways, attributes and
// heroes.
#include "Const/ConstChar.h"
#include "tests/Const/ConstTestSupport.h"
#include "tests/support/HvChild.h"
#include "Const/ConstTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

// The four expected arrays are indexed by profession from 0 and hold 11 entries, so
// kConstProfessionCount must not pass 11 without new entries here, or the loop would read past
// their ends.
TEST(ConstChar, ProfessionTables) {
    const uint32_t names[] = {2040, 2041, 2042, 2043, 2044, 2045, 2046, 2047, 2048, 31548, 31549};
    const uint32_t abbrevs[] = {2049, 2050, 2051, 2052, 2053, 2054, 2055, 2056, 2057, 31553, 31554};
    const uint32_t texts[] = {2058, 2059, 2060, 2061, 2062, 2063, 2064, 2065, 2066, 31556, 34524};
    const uint32_t chapters[] = {0, 0, 0, 0, 0, 0, 0, 2, 2, 3, 3};
    for (uint32_t p = 0; p < kConstProfessionCount; ++p) {
        EXPECT_EQ(ConstCharGetProfessionName(p), names[p]);
        EXPECT_EQ(ConstCharGetProfessionAbbrev(p), abbrevs[p]);
        EXPECT_EQ(ConstCharGetProfessionText(p), texts[p]);
        EXPECT_EQ(ConstCharGetProfessionChapter(p), chapters[p]);
        // Inside the range the Find lookup must agree with the Get one; they part only for values
        // outside it, where Find returns a fallback text and Get asserts.
        EXPECT_EQ(ConstCharFindProfessionName(p), names[p]);
    }
    // These tables start at profession 1, hence the p - 1 index: profession 10 reads entry 9 and
    // expects a base A of 16. Base C is the only one of the three that also depends on sex.
    const uint32_t a[] = {24, 27, 24, 28, 30, 30, 7, 7, 16, 16};
    const uint32_t b[] = {22, 21, 20, 20, 18, 22, 6, 7, 8, 8};
    const uint32_t c0[] = {26, 27, 28, 27, 25, 27, 8, 9, 11, 12};
    const uint32_t c1[] = {29, 29, 26, 32, 29, 28, 10, 10, 13, 11};
    for (uint32_t p = 1; p <= 10; ++p) {
        EXPECT_EQ(ConstCharGetAppearanceBaseA(p), a[p - 1]);
        EXPECT_EQ(ConstCharGetAppearanceBaseB(p), b[p - 1]);
        EXPECT_EQ(ConstCharGetAppearanceBaseC(p, 0), c0[p - 1]);
        EXPECT_EQ(ConstCharGetAppearanceBaseC(p, 1), c1[p - 1]);
    }
}

TEST(ConstChar, FurtherTexts) {
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(ConstCharGetTextA(i), 24968 + 2 * i);
    // The ids do not run in index order: 2005 and 2011 come late, at indexes 11 and 12, and 2009
    // serves both index 7 and index 13. A formula over the index cannot replace the table. With
    // first argument 1 every id moves up by 13, so index 0 goes from 2001 to 2014.
    const uint32_t b[] = {2001, 2002, 2003, 2004, 2006, 2007, 2008, 2009, 2010, 2012, 2013, 2005, 2011, 2009};
    for (uint32_t i = 0; i < 14; ++i) {
        EXPECT_EQ(ConstCharGetTextB(0, i), b[i]);
        EXPECT_EQ(ConstCharGetTextB(1, i), b[i] + 13);
    }
    const uint32_t c0[] = {2039, 2028, 2038, 2035, 2036, 2033, 2031, 2037, 2029, 2030, 2032, 2034};
    // Each entry is the c0 entry at the same index plus 369, for example 2039 and 2408, so both
    // rows share one irregular order.
    const uint32_t c1[] = {2408, 2397, 2407, 2404, 2405, 2402, 2400, 2406, 2398, 2399, 2401, 2403};
    for (uint32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(ConstCharGetTextC(0, i), c0[i]);
        EXPECT_EQ(ConstCharGetTextC(1, i), c1[i]);
    }
    const uint32_t campaigns[] = {27709, 27710, 27711, 95122};
    const uint32_t rewardKinds[] = {100298, 33633, 33635, 33634};
    // Index 3 is valid for these two name lookups, although ConstCharGetAppearanceCount asserts on
    // campaign 3.
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(ConstCharGetCampaignName(c), campaigns[c]);
        EXPECT_EQ(ConstCharGetRewardKindName(c), rewardKinds[c]);
    }
}

TEST(ConstChar, OutsideProfessionsNeverAssert) {
    ConstTestLog log;
    // The none value and an out-of-range one give the same fallback text, 100298. The difference
    // is in the log: none is an expected input and stays silent, while 12 is reported.
    EXPECT_EQ(ConstCharFindProfessionName(kConstProfessionNone), 100298u);
    EXPECT_FALSE(log.Holds(L"profession 11"));
    EXPECT_EQ(ConstCharFindProfessionName(12), 100298u);
    EXPECT_TRUE(log.Holds(L"profession 12 is out of range"));
}

TEST(ConstChar, AppearanceCounts) {
    struct Case { uint32_t feature, campaign, profession, sex, want; };
    // Columns follow the struct, with the wanted count last: {0, 1, 6, 1, 8} means feature 0,
    // campaign 1, profession 6, sex 1 has 8 choices. Combinations whose values are each in range
    // but do not belong together count 0, whereas a value out of range asserts, as the child cases
    // below show.
    const Case cases[] = {
        {0, 0, 1, 0, 9},  {0, 0, 1, 1, 16}, {0, 1, 6, 1, 8},  {0, 2, 9, 0, 10}, {0, 2, 10, 1, 9},
        {1, 0, 4, 1, 11}, {1, 1, 7, 0, 7},  {1, 2, 10, 1, 16}, {2, 0, 3, 0, 12}, {2, 1, 8, 1, 10},
        {2, 2, 9, 1, 13}, {7, 0, 6, 0, 9},  {7, 1, 8, 1, 7},  {7, 2, 1, 1, 8},
        // Professions outside their campaigns and features without campaign choices.
        {0, 0, 7, 0, 0},  {7, 1, 9, 0, 0},  {2, 2, 8, 1, 0},  {3, 0, 1, 0, 0},  {6, 2, 5, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConstCharGetAppearanceCount(c.feature, c.campaign, c.profession, c.sex), c.want)
            << c.feature << " " << c.campaign << " " << c.profession << " " << c.sex;
    }
}

// Lists the global choice for each local choice, so the index in the result is the local choice.
// Only features 1, 2 and 7 have a mapping here; another feature gives an empty list, as does a
// combination whose count is 0. Sex reaches only the feature 2 mapping directly, but it sets the
// length of the list for all three.
std::vector<uint32_t> Composed(uint32_t feature, uint32_t campaign, uint32_t profession, uint32_t sex) {
    std::vector<uint32_t> out;
    uint32_t n = ConstCharGetAppearanceCount(feature, campaign, profession, sex);
    for (uint32_t local = 0; local < n; ++local) {
        if (feature == 7) out.push_back(ConstCharComposeFeature7(local, campaign, profession));
        if (feature == 2) out.push_back(ConstCharComposeFeature2(local, campaign, profession, sex));
        if (feature == 1) out.push_back(ConstCharRenumberFeature1(local, campaign, profession));
    }
    return out;
}

TEST(ConstChar, ComposeGivesTheCampaignLists) {
    using V = std::vector<uint32_t>;
    // A campaign list can reuse an earlier choice among its new ones: here local 5 maps to global
    // 0, while its neighbours map to 12 and 13.
    EXPECT_EQ(Composed(7, 1, 1, 0), (V{8, 9, 10, 11, 12, 0, 13}));
    EXPECT_EQ(Composed(7, 1, 6, 1), (V{9, 10, 11, 12, 13, 0}));
    // The last entry, 6, is also the first choice of campaign 1 for this profession, so splitting
    // 6 gives campaign 1 and local 0.
    EXPECT_EQ(Composed(7, 2, 5, 0), (V{11, 12, 13, 14, 15, 16, 17, 6}));
    EXPECT_EQ(Composed(7, 2, 2, 0), (V{13, 14, 15, 16, 17, 18, 19, 20}));
    EXPECT_EQ(Composed(2, 1, 3, 0), (V{0, 12, 13, 14, 15, 16, 17, 18}));
    EXPECT_EQ(Composed(2, 1, 3, 1), (V{10, 11, 12, 13, 14, 15, 4, 16, 17, 18}));
    EXPECT_EQ(Composed(2, 2, 1, 0), (V{18, 0, 19, 20, 21, 22, 23, 24, 25}));
    EXPECT_EQ(Composed(2, 2, 3, 1), (V{19, 20, 21, 4, 22, 23, 24, 25}));
    EXPECT_EQ(Composed(2, 2, 4, 1), (V{21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}));
    // Feature 1 is a renumbering in which old and new choices mix: local 0 becomes 3 and local 7
    // becomes 0. Neither the order nor the lowest value tells where a campaign's own choices
    // begin.
    EXPECT_EQ(Composed(1, 1, 4, 0), (V{3, 2, 4, 8, 6, 1, 7, 0, 11, 10, 9}));
    EXPECT_EQ(Composed(1, 1, 6, 1), (V{10, 0, 4, 2, 11, 12, 1, 13, 6, 5}));
    EXPECT_EQ(Composed(1, 2, 2, 0).front(), 11u);
    EXPECT_EQ(Composed(1, 2, 6, 0).back(), 29u);
    // Campaign 0 and the campaigns of professions 7 to 10 keep the local choice.
    EXPECT_EQ(Composed(7, 0, 3, 0), (V{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Composed(2, 1, 7, 1), (V{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Composed(1, 2, 9, 0), (V{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
}

// Counterpart of Composed for the same three features. Another feature leaves both outputs
// untouched, so callers fill them beforehand with a value that cannot pass their checks.
void SplitOf(uint32_t feature, uint32_t global, uint32_t profession, uint32_t sex, uint32_t* local,
             uint32_t* campaign) {
    if (feature == 7) ConstCharSplitFeature7(global, profession, local, campaign);
    if (feature == 2) ConstCharSplitFeature2(global, profession, sex, local, campaign);
    if (feature == 1) ConstCharSplitFeature1(global, profession, local, campaign);
}

TEST(ConstChar, SplitInvertsCompose) {
    // Every choice of every campaign splits to a (local, campaign) that composes to the same
    // global choice; a choice that maps onto an earlier one splits to that earlier one.
    for (uint32_t feature : {1u, 2u, 7u}) {
        for (uint32_t p = 1; p <= 10; ++p) {
            for (uint32_t sex = 0; sex <= 1; ++sex) {
                // Collects the globals seen so far for one feature, profession and sex. It must
                // span the campaigns and be filled in ascending campaign order, because the first
                // occurrence is the one a split has to return.
                std::set<uint32_t> globals;
                for (uint32_t c = 0; c < kConstCampaignCount; ++c) {
                    std::vector<uint32_t> g = Composed(feature, c, p, sex);
                    for (uint32_t local = 0; local < g.size(); ++local) {
                        uint32_t l2 = 99, c2 = 99;
                        SplitOf(feature, g[local], p, sex, &l2, &c2);
                        // These two checks must stop the test rather than just record a failure: a
                        // bad campaign would make the count lookup assert, and a bad local would
                        // index past the composed list below.
                        ASSERT_LT(c2, kConstCampaignCount);
                        ASSERT_LT(l2, ConstCharGetAppearanceCount(feature, c2, p, sex))
                            << feature << " p" << p << " s" << sex << " c" << c << " l" << local;
                        EXPECT_EQ(Composed(feature, c2, p, sex)[l2], g[local]);
                        // insert reports false in second when the value was already there. For
                        // feature 7 and profession 5, global 6 is first met in campaign 1, so
                        // campaign 2's local 7 is a repeat: it must still compose back to 6, but
                        // the pair is not compared with (2, 7).
                        bool repeat = !globals.insert(g[local]).second;
                        if (!repeat) {
                            EXPECT_EQ(c2, c) << feature << " p" << p << " l" << local;
                            EXPECT_EQ(l2, local) << feature << " p" << p << " c" << c;
                        }
                    }
                }
            }
        }
    }
}

TEST(ConstChar, SplitOfOutsideValuesNeverAsserts) {
    struct Case { uint32_t feature, global, profession, sex, local, campaign; const wchar_t* logged; };
    // An unknown input yields local 0 of campaign 0 and a log message. The second row shows the
    // precedence: for profession 3, sex 1, global 4 also appears in the lists of campaigns 1 and
    // 2, yet it splits to campaign 0, local 4.
    const Case cases[] = {
        {7, 6, 5, 0, 0, 1, nullptr},        // campaign 2's last choice is campaign 1's first
        {2, 4, 3, 1, 4, 0, nullptr},        // campaign choices that are campaign-0 choices
        {1, 12, 4, 0, 0, 2, nullptr},       {1, 11, 4, 1, 8, 1, nullptr},
        {7, 3, 7, 0, 3, 1, nullptr},        {2, 9, 10, 1, 9, 2, nullptr},
        {7, 32, 1, 0, 0, 0, nullptr},       {7, 0xFFFFFFFFu, 2, 1, 0, 0, nullptr}, // 32 and up count as 0
        {7, 25, 1, 0, 0, 0, L"appearance choice 25 is not known"},
        {7, 30, 9, 0, 0, 0, L"appearance choice 30 is not known"},
        {1, 0, 0, 0, 0, 0, L"profession 0 is not known"},
        {2, 3, 11, 0, 0, 0, L"profession 11 is not known"},
        {2, 3, 1, 2, 0, 0, L"sex 2 is not known"},
    };
    for (const Case& c : cases) {
        ConstTestLog log;
        // 99 is no expected result, so an output the split fails to write shows up as a mismatch.
        uint32_t local = 99, campaign = 99;
        SplitOf(c.feature, c.global, c.profession, c.sex, &local, &campaign);
        EXPECT_EQ(local, c.local) << c.feature << " " << c.global << " p" << c.profession;
        EXPECT_EQ(campaign, c.campaign) << c.feature << " " << c.global << " p" << c.profession;
        if (c.logged) {
            EXPECT_TRUE(log.Holds(c.logged)) << c.feature << " " << c.global;
        }
    }
}

TEST(ConstChar, FeatureNumbersAndCodes) {
    for (uint32_t f = 0; f <= 7; ++f) EXPECT_EQ(ConstCharFeatureNumber(f), 28 + f);
    uint32_t cnon, nnon, other;
    // The codes are compared as the four characters lie in memory, without a terminator. Of
    // "noncn" only "nonc" is copied, which has the right letters in the wrong order.
    std::memcpy(&cnon, "cnon", 4);
    std::memcpy(&nnon, "nnon", 4);
    std::memcpy(&other, "noncn", 4);
    EXPECT_TRUE(ConstCharIsNonCode(cnon));
    EXPECT_TRUE(ConstCharIsNonCode(nnon));
    EXPECT_FALSE(ConstCharIsNonCode(other));
    EXPECT_FALSE(ConstCharIsNonCode(0));
}

TEST(ConstAttrib, RowsAndProfessionWalk) {
    const ConstAttribRow* r0 = ConstAttribGet(0);
    EXPECT_EQ(r0->profession, 5u);
    EXPECT_EQ(ConstAttribGetName(0), 2078u);
    EXPECT_EQ(ConstAttribGetDescription(0), 2079u);
    EXPECT_TRUE(ConstAttribIsPrimary(0));
    EXPECT_EQ(ConstAttribGetProfession(50), 11u);
    EXPECT_EQ(ConstAttribGetName(50), 100265u);
    EXPECT_EQ(ConstAttribGetDescription(50), 100266u);
    EXPECT_FALSE(ConstAttribIsPrimary(50));
    for (uint32_t a = 0; a < kConstAttribCount; ++a) EXPECT_EQ(ConstAttribGet(a)->attribute, a);
    uint32_t walked = 0;
    // Runs past the playable professions because attribute 50 belongs to profession 11; stopping
    // at 10 would leave the total below kConstAttribCount.
    for (uint32_t p = 0; p <= 12; ++p) {
        std::vector<uint32_t> want, got;
        for (uint32_t a = 0; a < kConstAttribCount; ++a) {
            if (ConstAttribGetProfession(a) == p) want.push_back(a);
        }
        // The cursor is the walk's only state: it starts at 0 for each profession and is advanced
        // by the call. Once the walk has ended, another call with the same cursor must give none
        // again.
        uint32_t cursor = 0;
        for (uint32_t a; (a = ConstAttribNextOfProfession(p, &cursor)) != kConstAttribNone;) {
            // Ends the test if the cursor stops advancing, which would otherwise loop forever.
            ASSERT_LE(got.size(), kConstAttribCount);
            got.push_back(a);
        }
        EXPECT_EQ(ConstAttribNextOfProfession(p, &cursor), kConstAttribNone);
        EXPECT_EQ(got, want) << p;
        walked += static_cast<uint32_t>(got.size());
    }
    // Together with the equal lists above, this shows that each attribute belongs to exactly one
    // profession from 0 to 12.
    EXPECT_EQ(walked, kConstAttribCount);
    ConstTestLog log;
    EXPECT_EQ(ConstAttribFind(50), ConstAttribGet(50));
    // None gives null silently, while 52 gives null and a log message. ConstAttribGet has no such
    // fallback and asserts on 51.
    EXPECT_EQ(ConstAttribFind(kConstAttribNone), nullptr);
    EXPECT_EQ(ConstAttribFind(52), nullptr);
    EXPECT_TRUE(log.Holds(L"attribute 52 is out of range"));
    EXPECT_FALSE(log.Holds(L"attribute 51"));
}

TEST(ConstHero, Rows) {
    const ConstHeroRow* r0 = ConstHeroGet(0);
    EXPECT_EQ(r0->value, 0u);
    EXPECT_EQ(r0->file, 0u);
    EXPECT_EQ(r0->name, 100298u);
    EXPECT_EQ(r0->text2, 100298u);
    EXPECT_EQ(r0->text3, 100298u);
    // Starts at 1 because row 0 differs: its file is 0 and its three texts are all 100298.
    for (uint32_t h = 1; h < kConstHeroCount; ++h) {
        EXPECT_EQ(ConstHeroGet(h)->hero, h);
        EXPECT_EQ(ConstHeroGet(h)->file, 157942u);
    }
    ConstTestLog log;
    EXPECT_EQ(ConstHeroFind(37), ConstHeroGet(37));
    EXPECT_EQ(ConstHeroFind(38), nullptr);
    EXPECT_TRUE(log.Holds(L"hero 38 is out of range"));
}

// Each body makes one call with a single argument just outside its range. They are separate child
// cases because the assert ends the process, which would take the other tests with it.
HV_CHILD_CASE(ConstCharProfessionEleven) { ConstCharGetProfessionName(11); }
HV_CHILD_CASE(ConstCharCountFeatureEight) { ConstCharGetAppearanceCount(8, 0, 1, 0); }
HV_CHILD_CASE(ConstCharCountCampaignThree) { ConstCharGetAppearanceCount(0, 3, 1, 0); }
// Profession 0 has a name and the other table texts, but it is no valid profession for appearance
// counts.
HV_CHILD_CASE(ConstCharCountProfessionZero) { ConstCharGetAppearanceCount(0, 0, 0, 0); }
HV_CHILD_CASE(ConstCharComposeProfessionEleven) { ConstCharComposeFeature7(0, 1, 11); }
HV_CHILD_CASE(ConstCharFeatureNumberEight) { ConstCharFeatureNumber(8); }
HV_CHILD_CASE(ConstAttribFiftyOne) { ConstAttribGet(51); }
HV_CHILD_CASE(ConstHeroThirtyEight) { ConstHeroGet(38); }

TEST(ConstChar, BadIndexesAssert) {
    // The strings must match the HV_CHILD_CASE names above, and a new case has to be added in both
    // places to be run by this test.
    for (const char* name : {"ConstCharProfessionEleven", "ConstCharCountFeatureEight", "ConstCharCountCampaignThree",
                             "ConstCharCountProfessionZero", "ConstCharComposeProfessionEleven",
                             "ConstCharFeatureNumberEight", "ConstAttribFiftyOne", "ConstHeroThirtyEight"}) {
        EXPECT_EQ(HvRunChild(name).exitCode, 1) << name;
    }
}

} // namespace
