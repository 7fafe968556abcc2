// Profession texts, appearance counts and the campaign appearance choices, attributes and
// heroes.
#include "Const/ConstChar.h"

#include "Const/ConstGenerated.h"
#include "Const/ConstLocal.h"
#include "Ed/EdError.h"
#include "Const/ConstTest.h"

#include <algorithm>
#include <cstddef>

// Looks up texts, appearance choices, attribute rows and hero rows in constant tables, and
// converts appearance choices between two numberings. A local choice counts from 0 within one
// campaign; a global choice is one number below 32 across the campaigns. The Compose and Renumber
// functions turn local into global through the lists below, and the Split functions go back,
// trying campaign 0 first. Get functions assert that an id is in range, while Find functions check
// it and return null or a fixed text number. The attribute index is sorted once at static
// initialisation and only read afterwards.
static_assert(kConstCharProfessionNamesCount == kConstProfessionCount && kConstCharProfessionAbbrevsCount == 11 &&
                  kConstCharProfessionTextsCount == 11 && kConstCharProfessionChaptersCount == 11,
              "profession tables cover professions 0 to 10");
// BaseTable reads entry which * 10 + profession - 1, so the last one used is 3 * 10 + 10 - 1 = 39.
static_assert(kConstCharAppearanceBasesCount == 40, "four base tables of professions 1 to 10");
// 28 is two sets of 14 and 24 is two sets of 12, the strides ConstCharGetTextB and
// ConstCharGetTextC multiply by.
static_assert(kConstCharTextsACount == 9 && kConstCharTextsBCount == 28 && kConstCharTextsCCount == 24,
              "further text tables");
static_assert(kConstCharCampaignNamesCount == 4 && kConstCharCampaignTextsCount == 4, "campaign texts");
static_assert(kConstAttribRowsCount == kConstAttribCount, "one row per attribute");
static_assert(kConstHeroRowsCount == kConstHeroCount, "one row per hero");

namespace {

constexpr char kSource[] = "ConstChar";
constexpr char kSourceAttrib[] = "ConstAttrib";
// The answer of ConstCharFindProfessionName for no profession and for an id out of range.
constexpr uint32_t kNoText = 100298;
// The largest global number in the lists is 31 (feature 2, campaign 2, profession 4, sex 1), so
// that list has no room for another new number under this limit.
constexpr uint32_t kGlobalLimit = 32; // global choices of 32 or more count as 0
constexpr uint32_t kCampaignProfessions = 6; // professions 1 to 6 have choices in every campaign

// Choices of campaign 0, 1 and 2 for professions 1 to 10 by sex, of features 0, 1, 2 and 7.
constexpr uint8_t kCounts[4][kConstCampaignCount][2][10] = {
    {{{9, 11, 10, 11, 12, 11, 0, 0, 0, 0}, {16, 13, 11, 15, 13, 12, 0, 0, 0, 0}},
     {{7, 7, 7, 7, 7, 7, 7, 7, 0, 0}, {7, 7, 7, 7, 7, 8, 7, 7, 0, 0}},
     {{8, 8, 8, 8, 8, 8, 0, 0, 10, 8}, {8, 8, 8, 8, 8, 8, 0, 0, 9, 9}}},
    {{{8, 7, 5, 11, 8, 10, 0, 0, 0, 0}, {8, 7, 5, 11, 8, 10, 0, 0, 0, 0}},
     {{8, 8, 5, 11, 8, 10, 7, 7, 0, 0}, {8, 8, 5, 11, 8, 10, 7, 7, 0, 0}},
     {{16, 16, 16, 16, 16, 16, 0, 0, 16, 16}, {16, 16, 16, 16, 16, 16, 0, 0, 16, 16}}},
    {{{9, 10, 12, 9, 8, 9, 0, 0, 0, 0}, {10, 10, 10, 11, 10, 9, 0, 0, 0, 0}},
     {{9, 8, 8, 8, 8, 9, 8, 9, 0, 0}, {10, 10, 10, 10, 10, 10, 10, 10, 0, 0}},
     {{9, 9, 10, 10, 9, 9, 0, 0, 11, 12}, {9, 9, 8, 11, 9, 9, 0, 0, 13, 11}}},
    {{{8, 7, 7, 7, 6, 9, 0, 0, 0, 0}, {8, 7, 7, 7, 6, 9, 0, 0, 0, 0}},
     {{7, 7, 6, 6, 6, 6, 6, 7, 0, 0}, {7, 7, 6, 6, 6, 6, 6, 7, 0, 0}},
     {{8, 8, 8, 8, 8, 8, 0, 0, 8, 8}, {8, 8, 8, 8, 8, 8, 0, 0, 8, 8}}},
};

// The global choices of a campaign's local choices 0, 1, 2 ... for one profession (and sex).
struct ChoiceList {
    // Points at one of the static arrays below; the list owns nothing.
    const uint8_t* global;
    size_t count;
};
// Takes the array by reference, so the count always follows its length. The matching entry of
// kCounts is separate: a choice added to an array must be counted there too, or callers are told
// the old number.
template <size_t N> constexpr ChoiceList Choices(const uint8_t (&a)[N]) { return {a, N}; }

// Names read feature, campaign, profession: this is feature 7, campaign 1, profession 1. The index
// is the local choice, the value the global one. A value below campaign 0's count reuses a choice
// of that campaign: local 5 here is global 0, which Split gives back as campaign 0, local 0.
constexpr uint8_t kF7c1p1[] = {8, 9, 10, 11, 12, 0, 13};
constexpr uint8_t kF7c1p2[] = {7, 8, 9, 10, 11, 0, 12};
constexpr uint8_t kF7c1p3[] = {7, 8, 9, 10, 11, 0};
constexpr uint8_t kF7c1p4[] = {7, 8, 9, 10, 11, 0};
constexpr uint8_t kF7c1p5[] = {6, 7, 8, 9, 10, 0};
constexpr uint8_t kF7c1p6[] = {9, 10, 11, 12, 13, 0};
constexpr uint8_t kF7c2p1[] = {14, 15, 16, 17, 18, 19, 20, 21};
constexpr uint8_t kF7c2p2[] = {13, 14, 15, 16, 17, 18, 19, 20};
constexpr uint8_t kF7c2p3[] = {12, 13, 14, 15, 16, 17, 18, 19};
constexpr uint8_t kF7c2p4[] = {12, 13, 14, 15, 16, 17, 18, 19};
constexpr uint8_t kF7c2p5[] = {11, 12, 13, 14, 15, 16, 17, 6};
// The feature 7 lists hold for both sexes, whose counts are equal in kCounts.
constexpr uint8_t kF7c2p6[] = {14, 15, 16, 17, 18, 19, 20, 21};
// Feature 2 differs by sex, hence the ending s0 or s1. New numbers start where campaign 0 stops:
// it has 9 choices for profession 1, sex 0, so the first one here is 9.
constexpr uint8_t kF2c1p1s0[] = {9, 10, 11, 12, 13, 14, 15, 16, 17};
constexpr uint8_t kF2c1p1s1[] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
constexpr uint8_t kF2c1p2s0[] = {10, 11, 12, 13, 14, 15, 16, 17};
constexpr uint8_t kF2c1p2s1[] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
constexpr uint8_t kF2c1p3s0[] = {0, 12, 13, 14, 15, 16, 17, 18};
constexpr uint8_t kF2c1p3s1[] = {10, 11, 12, 13, 14, 15, 4, 16, 17, 18};
constexpr uint8_t kF2c1p4s0[] = {9, 10, 11, 12, 13, 14, 15, 16};
constexpr uint8_t kF2c1p4s1[] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
constexpr uint8_t kF2c1p5s0[] = {8, 9, 10, 11, 12, 13, 14, 15};
constexpr uint8_t kF2c1p5s1[] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
constexpr uint8_t kF2c1p6s0[] = {9, 10, 11, 12, 13, 14, 15, 16, 17};
constexpr uint8_t kF2c1p6s1[] = {9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
constexpr uint8_t kF2c2p1s0[] = {18, 0, 19, 20, 21, 22, 23, 24, 25};
constexpr uint8_t kF2c2p1s1[] = {20, 21, 22, 23, 24, 25, 26, 27, 28};
constexpr uint8_t kF2c2p2s0[] = {18, 19, 20, 21, 22, 23, 24, 25, 26};
constexpr uint8_t kF2c2p2s1[] = {20, 21, 22, 23, 24, 25, 26, 27, 28};
constexpr uint8_t kF2c2p3s0[] = {0, 19, 20, 21, 22, 23, 24, 25, 26, 27};
constexpr uint8_t kF2c2p3s1[] = {19, 20, 21, 4, 22, 23, 24, 25};
constexpr uint8_t kF2c2p4s0[] = {17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
constexpr uint8_t kF2c2p4s1[] = {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
constexpr uint8_t kF2c2p5s0[] = {16, 17, 18, 19, 20, 21, 22, 23, 24};
constexpr uint8_t kF2c2p5s1[] = {20, 21, 22, 23, 24, 25, 26, 27, 28};
constexpr uint8_t kF2c2p6s0[] = {18, 19, 20, 21, 22, 23, 24, 25, 26};
constexpr uint8_t kF2c2p6s1[] = {19, 20, 21, 22, 23, 24, 25, 26, 27};
// Mostly a reordering of campaign 0's choices. For profession 1 all eight values lie below
// campaign 0's count of 8, so Split never reports campaign 1 for them; for profession 2, with a
// count of 7, the values 7 to 10 are new.
constexpr uint8_t kF1c1p1[] = {5, 2, 0, 6, 3, 1, 4, 7};
constexpr uint8_t kF1c1p2[] = {7, 8, 4, 0, 2, 3, 9, 10};
constexpr uint8_t kF1c1p3[] = {5, 6, 3, 7, 1};
constexpr uint8_t kF1c1p4[] = {3, 2, 4, 8, 6, 1, 7, 0, 11, 10, 9};
constexpr uint8_t kF1c1p5[] = {8, 7, 9, 10, 5, 11, 12, 13};
constexpr uint8_t kF1c1p6[] = {10, 0, 4, 2, 11, 12, 1, 13, 6, 5};

// Indexed by campaign - 1 and profession - 1. Campaign 0 and professions 7 to 10 have no row, so
// callers must handle them before they index.
constexpr ChoiceList kFeature7[2][6] = {
    {Choices(kF7c1p1), Choices(kF7c1p2), Choices(kF7c1p3), Choices(kF7c1p4), Choices(kF7c1p5), Choices(kF7c1p6)},
    {Choices(kF7c2p1), Choices(kF7c2p2), Choices(kF7c2p3), Choices(kF7c2p4), Choices(kF7c2p5), Choices(kF7c2p6)},
};
constexpr ChoiceList kFeature2[2][6][2] = {
    {{Choices(kF2c1p1s0), Choices(kF2c1p1s1)}, {Choices(kF2c1p2s0), Choices(kF2c1p2s1)}, {Choices(kF2c1p3s0), Choices(kF2c1p3s1)}, {Choices(kF2c1p4s0), Choices(kF2c1p4s1)}, {Choices(kF2c1p5s0), Choices(kF2c1p5s1)}, {Choices(kF2c1p6s0), Choices(kF2c1p6s1)}},
    {{Choices(kF2c2p1s0), Choices(kF2c2p1s1)}, {Choices(kF2c2p2s0), Choices(kF2c2p2s1)}, {Choices(kF2c2p3s0), Choices(kF2c2p3s1)}, {Choices(kF2c2p4s0), Choices(kF2c2p4s1)}, {Choices(kF2c2p5s0), Choices(kF2c2p5s1)}, {Choices(kF2c2p6s0), Choices(kF2c2p6s1)}},
};
constexpr ChoiceList kFeature1[6] = {Choices(kF1c1p1), Choices(kF1c1p2), Choices(kF1c1p3), Choices(kF1c1p4), Choices(kF1c1p5), Choices(kF1c1p6)};
// Campaign 2 adds its feature-1 choices after those of campaigns 0 and 1.
constexpr uint8_t kFeature1Campaign2Base[6] = {8, 11, 8, 12, 14, 14};

// The campaign (1 or 2) in which a profession that is not offered everywhere belongs.
uint32_t HomeCampaign(uint32_t profession) { return profession <= 8 ? 1 : 2; }

// A local choice past the end of the list comes back unchanged.
uint32_t Compose(const ChoiceList& list, uint32_t local) {
    return local < list.count ? list.global[local] : local;
}

// Gives the first position that holds the value, and writes the output only on a match, so Split
// can try one list after another with the same pointer.
bool Find(const ChoiceList& list, uint32_t global, uint32_t* local) {
    for (size_t i = 0; i < list.count; ++i) {
        if (list.global[i] == global) {
            *local = static_cast<uint32_t>(i);
            return true;
        }
    }
    return false;
}

// The split shared by the three features: campaign 0 below its count, then the lists of
// campaigns 1 and 2 in that order (the first match wins).
template <class ListOf>
void Split(uint32_t global, uint32_t profession, uint32_t sex, uint32_t featureRow, const ListOf& listOf,
           uint32_t* local, uint32_t* campaign, int line) {
    *local = 0;
    *campaign = 0;
    // On this return and the next the outputs keep the zeros set above, so the caller always gets
    // defined values.
    if (profession < 1 || profession > 10) {
        ConstReportOutside(kSource, line, "profession", profession);
        return;
    }
    if (sex > 1) {
        ConstReportOutside(kSource, line, "sex", sex);
        return;
    }
    // A value of 40, for instance, is handled as choice 0 and is not reported.
    if (global >= kGlobalLimit) global = 0;
    // Professions 7 to 10 have a count of 0 in campaign 0, so they always pass on to the branch
    // below.
    if (global < kCounts[featureRow][0][sex][profession - 1]) {
        *local = global;
        return;
    }
    if (profession > kCampaignProfessions) {
        // Offered in one campaign only, whose choices are the global ones.
        uint32_t home = HomeCampaign(profession);
        // For feature 7, profession 9 and global 5, the home campaign is 2 with 8 choices, which
        // gives local 5, campaign 2.
        if (global < kCounts[featureRow][home][sex][profession - 1]) {
            *local = global;
            *campaign = home;
            return;
        }
    } else {
        // The order matters where a number stands in both lists. Global 6 of feature 7, profession
        // 5 is local 0 in campaign 1 and local 7 in campaign 2; campaign 1 is reported.
        for (uint32_t c = 1; c <= 2; ++c) {
            if (listOf(c, profession, sex, global, local)) {
                *campaign = c;
                return;
            }
        }
    }
    *local = 0;
    // Uses the number after the caller's, so this report differs from the two range reports above.
    // A new caller needs two free numbers, as 60, 62 and 64 leave.
    ConstReportOutside(kSource, line + 1, "appearance choice", global);
}

// Pointers to the attribute rows, ordered by profession so that those of one profession stand side
// by side.
struct AttribIndex {
    const ConstAttribRow* byProfession[kConstAttribCount];
    AttribIndex() {
        for (uint32_t i = 0; i < kConstAttribCount; ++i) byProfession[i] = &kConstAttribRows[i];
        // Stable, so attributes of the same profession keep their table order, which is the order
        // ConstAttribNextOfProfession hands them out in.
        std::stable_sort(byProfession, byProfession + kConstAttribCount,
                         [](const ConstAttribRow* a, const ConstAttribRow* b) { return a->profession < b->profession; });
    }
};
const AttribIndex g_attribs;

// One bound serves the four profession tables; the assertion on their sizes at the top is what
// makes that valid.
uint32_t ProfessionTable(const uint32_t* table, uint32_t profession, int line) {
    ED_ASSERT(profession < kConstProfessionCount, kSource, line);
    return table[profession];
}

// The table number is not checked here: callers pass 0, 1, or 2 plus a sex of 0 or 1.
uint32_t BaseTable(uint32_t which, uint32_t profession, int line) {
    ED_ASSERT(profession >= 1 && profession <= 10, kSource, line);
    return kConstCharAppearanceBases[which * 10 + profession - 1];
}

} // namespace

uint32_t ConstCharGetProfessionName(uint32_t p) { return ProfessionTable(kConstCharProfessionNames, p, 10); }
uint32_t ConstCharGetProfessionAbbrev(uint32_t p) { return ProfessionTable(kConstCharProfessionAbbrevs, p, 11); }
uint32_t ConstCharGetProfessionText(uint32_t p) { return ProfessionTable(kConstCharProfessionTexts, p, 12); }
uint32_t ConstCharGetProfessionChapter(uint32_t p) { return ProfessionTable(kConstCharProfessionChapters, p, 13); }

uint32_t ConstCharFindProfessionName(uint32_t profession) {
    // Tested before the range check, so no profession is an accepted input and not an id out of
    // range.
    if (profession == kConstProfessionNone) return kNoText;
    if (!ConstCheckOutsideId(profession, kConstProfessionCount, kSource, 14, "profession")) return kNoText;
    return kConstCharProfessionNames[profession];
}

uint32_t ConstCharGetAppearanceBaseA(uint32_t p) { return BaseTable(0, p, 20); }
uint32_t ConstCharGetAppearanceBaseB(uint32_t p) { return BaseTable(1, p, 21); }

uint32_t ConstCharGetAppearanceBaseC(uint32_t p, uint32_t sex) {
    ED_ASSERT(sex <= 1, kSource, 22);
    // Sex 0 reads the third base table, sex 1 the fourth.
    return BaseTable(2 + sex, p, 23);
}

uint32_t ConstCharGetTextA(uint32_t index) {
    ED_ASSERT(index < kConstCharTextsACount, kSource, 30);
    return kConstCharTextsA[index];
}

uint32_t ConstCharGetTextB(uint32_t set, uint32_t index) {
    ED_ASSERT(set <= 1 && index < 14, kSource, 31);
    // Set 1, index 13 reads entry 1 * 14 + 13 = 27, the last one.
    return kConstCharTextsB[set * 14 + index];
}

uint32_t ConstCharGetTextC(uint32_t set, uint32_t index) {
    ED_ASSERT(set <= 1 && index < 12, kSource, 32);
    return kConstCharTextsC[set * 12 + index];
}

uint32_t ConstCharGetCampaignName(uint32_t campaign) {
    ED_ASSERT(campaign < kConstCharCampaignNamesCount, kSource, 33);
    return kConstCharCampaignNames[campaign];
}

uint32_t ConstCharGetRewardKindName(uint32_t kind) {
    ED_ASSERT(kind < kConstCharCampaignTextsCount, kSource, 34);
    return kConstCharCampaignTexts[kind];
}

uint32_t ConstCharGetAppearanceCount(uint32_t feature, uint32_t campaign, uint32_t profession, uint32_t sex) {
    ED_ASSERT(feature <= 7, kSource, 40);
    ED_ASSERT(campaign < kConstCampaignCount, kSource, 41);
    ED_ASSERT(profession >= 1 && profession <= 10, kSource, 42);
    ED_ASSERT(sex <= 1, kSource, 43);
    uint32_t row;
    switch (feature) {
    case 0: row = 0; break;
    case 1: row = 1; break;
    case 2: row = 2; break;
    // kCounts has four rows only, so feature 7 sits in row 3. Features 3 to 6 are valid input but
    // have no counts and give 0.
    case 7: row = 3; break;
    default: return 0;
    }
    return kCounts[row][campaign][sex][profession - 1];
}

uint32_t ConstCharComposeFeature7(uint32_t local, uint32_t campaign, uint32_t profession) {
    ED_ASSERT(campaign < kConstCampaignCount && profession >= 1 && profession <= 10, kSource, 50);
    // These choices have the same number locally and globally, and kFeature7 has no row for them.
    if (campaign == 0 || profession > kCampaignProfessions) return local;
    // For campaign 1, profession 1, local 6 becomes global 13.
    return Compose(kFeature7[campaign - 1][profession - 1], local);
}

uint32_t ConstCharComposeFeature2(uint32_t local, uint32_t campaign, uint32_t profession, uint32_t sex) {
    ED_ASSERT(campaign < kConstCampaignCount && profession >= 1 && profession <= 10 && sex <= 1, kSource, 51);
    if (campaign == 0 || profession > kCampaignProfessions) return local;
    return Compose(kFeature2[campaign - 1][profession - 1][sex], local);
}

uint32_t ConstCharRenumberFeature1(uint32_t local, uint32_t campaign, uint32_t profession) {
    ED_ASSERT(campaign < kConstCampaignCount && profession >= 1 && profession <= 10, kSource, 52);
    if (campaign == 0 || profession > kCampaignProfessions) return local;
    // Comes before the list lookup because kFeature1 holds campaign 1 only. Each base is one past
    // the highest number of campaigns 0 and 1: for profession 5 that is 13 + 1 = 14, so local 3
    // becomes 17.
    if (campaign == 2) return local + kFeature1Campaign2Base[profession - 1];
    return Compose(kFeature1[profession - 1], local);
}

void ConstCharSplitFeature7(uint32_t global, uint32_t profession, uint32_t* local, uint32_t* campaign) {
    auto listOf = [](uint32_t c, uint32_t p, uint32_t, uint32_t g, uint32_t* l) {
        return Find(kFeature7[c - 1][p - 1], g, l);
    };
    // Sex 0 stands for both, since the feature 7 counts do not differ by sex; 3 is the feature's
    // row in kCounts.
    Split(global, profession, 0, 3, listOf, local, campaign, 60);
}

void ConstCharSplitFeature2(uint32_t global, uint32_t profession, uint32_t sex, uint32_t* local,
                            uint32_t* campaign) {
    auto listOf = [](uint32_t c, uint32_t p, uint32_t s, uint32_t g, uint32_t* l) {
        return Find(kFeature2[c - 1][p - 1][s], g, l);
    };
    Split(global, profession, sex, 2, listOf, local, campaign, 62);
}

void ConstCharSplitFeature1(uint32_t global, uint32_t profession, uint32_t* local, uint32_t* campaign) {
    auto listOf = [](uint32_t c, uint32_t p, uint32_t, uint32_t g, uint32_t* l) {
        if (c == 1) return Find(kFeature1[p - 1], g, l);
        uint32_t base = kFeature1Campaign2Base[p - 1];
        // The first test keeps the unsigned subtraction from wrapping. For profession 5, global 17
        // gives 17 - 14 = 3, below the count of 16, so it is local 3 of campaign 2.
        if (g < base || g - base >= kCounts[1][2][0][p - 1]) return false;
        *l = g - base;
        return true;
    };
    Split(global, profession, 0, 1, listOf, local, campaign, 64);
}

uint32_t ConstCharFeatureNumber(uint32_t feature) {
    ED_ASSERT(feature <= 7, kSource, 70);
    // Features 0 to 7 give 28 to 35, so feature 2 is 30.
    return feature <= 7 ? 28 + feature : 38;
}

bool ConstCharIsNonCode(uint32_t code) { return code == 1852796515u || code == 1852796526u; }

const ConstAttribRow* ConstAttribGet(uint32_t attribute) {
    ED_ASSERT(attribute < kConstAttribCount, kSourceAttrib, 10);
    return &kConstAttribRows[attribute];
}

uint32_t ConstAttribGetProfession(uint32_t attribute) { return ConstAttribGet(attribute)->profession; }
uint32_t ConstAttribGetName(uint32_t attribute) { return ConstAttribGet(attribute)->name; }
uint32_t ConstAttribGetDescription(uint32_t attribute) { return ConstAttribGet(attribute)->description; }
bool ConstAttribIsPrimary(uint32_t attribute) { return ConstAttribGet(attribute)->primary != 0; }

const ConstAttribRow* ConstAttribFind(uint32_t attribute) {
    // No attribute gives null without going through the range check.
    if (attribute == kConstAttribNone) return nullptr;
    if (!ConstCheckOutsideId(attribute, kConstAttribCount, kSourceAttrib, 11, "attribute")) return nullptr;
    return &kConstAttribRows[attribute];
}

// Walks the attributes of one profession. The caller starts with a cursor of 0, passes the same
// profession each time and stops at kConstAttribNone.
uint32_t ConstAttribNextOfProfession(uint32_t profession, uint32_t* cursor) {
    const ConstAttribRow* const* begin = g_attribs.byProfession;
    const ConstAttribRow* const* end = begin + kConstAttribCount;
    // 0 can only mean the start, because a successful call leaves the cursor at 1 or more, even
    // when the group begins at position 0.
    if (*cursor == 0) {
        const ConstAttribRow* const* first = std::lower_bound(
            begin, end, profession, [](const ConstAttribRow* r, uint32_t p) { return r->profession < p; });
        *cursor = static_cast<uint32_t>(first - begin);
    }
    // The bound is tested first, since the search may end past the last row. Setting the cursor to
    // the count makes later calls end here as well.
    if (*cursor >= kConstAttribCount || begin[*cursor]->profession != profession) {
        *cursor = kConstAttribCount;
        return kConstAttribNone;
    }
    // If the group fills positions 4 to 6, the calls return those three, and the fourth finds
    // another profession at 7 and ends.
    return begin[(*cursor)++]->attribute;
}

const ConstHeroRow* ConstHeroGet(uint32_t hero) {
    ED_ASSERT(hero < kConstHeroCount, "ConstHero", 10);
    return &kConstHeroRows[hero];
}

const ConstHeroRow* ConstHeroFind(uint32_t hero) {
    // Heroes have no value for none here, so each id outside the table goes through the check and
    // gives null.
    if (!ConstCheckOutsideId(hero, kConstHeroCount, "ConstHero", 11, "hero")) return nullptr;
    return &kConstHeroRows[hero];
}
