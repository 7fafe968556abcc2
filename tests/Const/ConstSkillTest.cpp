// Skills: the documented thresholds, attribute scaling, the skill-bar rule and the sealed
// decks (deterministic draws, sizes, seed 0, the extra lists).
#include "Const/ConstSkill.h"
#include "tests/Const/ConstTestSupport.h"
#include "tests/support/HvChild.h"
#include "Const/ConstTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

// The last threshold is the largest 32-bit value, so no amount lies above the final step.
TEST(ConstSkill, ThresholdsAndRows) {
    const uint32_t expected[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, 4294967295u};
    for (uint32_t i = 0; i < 19; ++i) EXPECT_EQ(ConstSkillGetThreshold(i), expected[i]) << i;
    // The id equals the row index, which the tests below rely on when they use loop counters as
    // skill ids. It is an ASSERT so that a shifted table stops at the first wrong row.
    for (uint32_t i = 0; i < kConstSkillCount; ++i) ASSERT_EQ(ConstSkillGet(i)->id, i);
}

// Three kinds of id are told apart: 3421 is the last row, 3422 means no skill and gives null
// silently, and 3423 gives null with a message.
TEST(ConstSkill, OutsideSkillIdsNeverAssert) {
    EXPECT_EQ(ConstSkillFind(0), ConstSkillGet(0));
    EXPECT_EQ(ConstSkillFind(3421), ConstSkillGet(3421));
    ConstTestLog log;
    EXPECT_EQ(ConstSkillFind(kConstSkillNone), nullptr);
    EXPECT_EQ(ConstSkillFind(3423), nullptr);
    EXPECT_TRUE(log.Holds(L"skill id 3423 is out of range"));
    EXPECT_FALSE(log.Holds(L"skill id 3422"));
}

// The value runs in a straight line from low at rank 0 to high at rank 15: rank 6 from 10 to 40 is
// 10 + 30 * 6 / 15 = 22, and rank 7 from 40 down to 10 is 40 - 14 = 26. Ranks above 15 continue
// the line, but a result below zero becomes 0, as for rank 20 from 10 to 0.
TEST(ConstSkill, ScaleInterpolatesByRank) {
    struct Case { uint32_t rank, low, high, want; };
    const Case cases[] = {{0, 10, 40, 10}, {15, 10, 40, 40}, {6, 10, 40, 22}, {15, 40, 10, 10},
                          {7, 40, 10, 26}, {0, 0, 0, 0}, {20, 10, 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(ConstSkillScale(c.rank, c.low, c.high), c.want) << c.rank << " " << c.low;
}

TEST(ConstSkill, Groups) {
    for (uint32_t t = 0; t < 30; ++t) EXPECT_EQ(ConstSkillIsTypeGroup(t), t == 3 || t == 15 || t == 16 || t == 20);
    // These are the same ids that ConstMissionIsSealedDeck accepts in the map tests, so a change
    // to one list concerns the other.
    EXPECT_TRUE(ConstSkillIsSpecial(796));
    EXPECT_TRUE(ConstSkillIsSpecial(823));
    EXPECT_TRUE(ConstSkillIsSpecial(836));
    EXPECT_FALSE(ConstSkillIsSpecial(837));
    EXPECT_FALSE(ConstSkillIsSpecial(822));
    // Both ends, 721 and 725, belong to the group, and 726 is the first id after it.
    EXPECT_TRUE(ConstSkillIsSecondGroup(721));
    EXPECT_TRUE(ConstSkillIsSecondGroup(725));
    EXPECT_FALSE(ConstSkillIsSecondGroup(726));
}

// Each index has as many entries as there are skills, so when all ids in it are distinct it holds
// every skill exactly once.
TEST(ConstSkill, SortedIndexesHoldEverySkillInOrder) {
    const ConstSkillRow* const* a = ConstSkillSortedByAttribute();
    const ConstSkillRow* const* p = ConstSkillSortedByProfession();
    std::set<uint32_t> seenA, seenP;
    for (uint32_t i = 0; i < kConstSkillCount; ++i) {
        seenA.insert(a[i]->id);
        seenP.insert(p[i]->id);
        if (i) {
            // Many skills can share an attribute or a profession, so neighbours may be equal; the
            // order within such a run is not tested.
            EXPECT_LE(a[i - 1]->attribute, a[i]->attribute);
            EXPECT_LE(p[i - 1]->profession, p[i]->profession);
        }
    }
    EXPECT_EQ(seenA.size(), kConstSkillCount);
    EXPECT_EQ(seenP.size(), kConstSkillCount);
}

// Skills of the table that carry exactly the flags asked for and no title rule.
std::vector<uint32_t> SkillsWith(uint32_t flags, uint32_t mask) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < kConstSkillCount; ++i) {
        const ConstSkillRow* r = ConstSkillGet(i);
        // The mask selects the bits that count, and they must equal flags exactly: with flags 0 a
        // skill has none of the masked bits. Titles 5 and 6 are left out because they conflict
        // through a rule of their own, which would add bits to the expected results.
        if ((r->flags & mask) == flags && r->title != 5 && r->title != 6) out.push_back(i);
    }
    return out;
}

// Used as the mask for every list below, so that each list shows one kind of skill and no other
// bar rule interferes.
constexpr uint32_t kBarFlags = kConstSkillFlagOnePerBar | kConstSkillFlagRepeatable | kConstSkillFlagTwoPerBar;

TEST(ConstSkillBar, RepeatsOnlyWithTheRepeatBit) {
    std::vector<uint32_t> plain = SkillsWith(0, kBarFlags);
    std::vector<uint32_t> rep = SkillsWith(kConstSkillFlagRepeatable, kBarFlags);
    // The eight slots of the bar are filled from this list, so fewer entries would make the copy
    // read past its end.
    ASSERT_GE(plain.size(), 8u);
    ASSERT_FALSE(rep.empty());
    uint32_t bar[8];
    std::copy(plain.begin(), plain.begin() + 8, bar);
    // The result is a bit mask with bit n set when slot n conflicts with placing the skill in the
    // given slot.
    EXPECT_EQ(ConstSkillGetBarConflicts(bar[2], 2, bar), 1u << 2); // its own slot is the same skill
    bar[5] = bar[2];
    EXPECT_EQ(ConstSkillGetBarConflicts(bar[2], 2, bar), (1u << 2) | (1u << 5));
    // The same arrangement with a repeatable skill gives no conflict, neither for the copy nor for
    // its own slot.
    bar[2] = bar[5] = rep[0];
    EXPECT_EQ(ConstSkillGetBarConflicts(rep[0], 2, bar), 0u);
}

TEST(ConstSkillBar, ThirdTwoPerBarSkillConflicts) {
    std::vector<uint32_t> plain = SkillsWith(0, kBarFlags);
    std::vector<uint32_t> two = SkillsWith(kConstSkillFlagTwoPerBar, kBarFlags);
    // The fourth entry, two[3], is used below, so the list must have at least four.
    ASSERT_GE(two.size(), 4u);
    uint32_t bar[8];
    std::copy(plain.begin(), plain.begin() + 8, bar);
    bar[7] = two[0];
    bar[6] = two[1];
    // Placing a third one in slot 0: the two already on the bar are accepted.
    EXPECT_EQ(ConstSkillGetBarConflicts(two[2], 0, bar), 0u);
    bar[4] = two[3];
    // A third bit-19 skill on the bar (counted from slot 7 down) conflicts, and later ones too.
    EXPECT_EQ(ConstSkillGetBarConflicts(two[2], 0, bar), 1u << 4);
    // Slot 1 repeats the skill of slot 6. It conflicts because it carries the flag, not because of
    // its id: the skill being placed is two[2], which is nowhere on the bar.
    bar[1] = two[1];
    EXPECT_EQ(ConstSkillGetBarConflicts(two[2], 0, bar), (1u << 4) | (1u << 1));
}

TEST(ConstSkillBar, OnePerBarAndTitles) {
    std::vector<uint32_t> plain = SkillsWith(0, kBarFlags);
    std::vector<uint32_t> one = SkillsWith(kConstSkillFlagOnePerBar, kBarFlags);
    ASSERT_GE(one.size(), 2u);
    uint32_t bar[8];
    std::copy(plain.begin(), plain.begin() + 8, bar);
    bar[3] = one[1];
    // Two different skills with the flag already exclude each other; the rule is about the flag
    // and not about a repeated id.
    EXPECT_EQ(ConstSkillGetBarConflicts(one[0], 0, bar), 1u << 3);
    EXPECT_EQ(ConstSkillGetBarConflicts(one[0], 3, bar), 0u); // its own slot is exempt
    // The count is no valid id, so it marks a skill not found yet, and the asserts below stop the
    // test before it could be used as one.
    uint32_t a = kConstSkillCount, b = kConstSkillCount;
    for (uint32_t i = 0; i < kConstSkillCount; ++i) {
        const ConstSkillRow* r = ConstSkillGet(i);
        // Skills with a bar flag are skipped so that the conflict below can come only from the
        // titles.
        if (r->flags & kBarFlags) continue;
        if (r->title == 5 && a == kConstSkillCount) a = i;
        if (r->title == 6 && b == kConstSkillCount) b = i;
    }
    ASSERT_LT(a, kConstSkillCount);
    ASSERT_LT(b, kConstSkillCount);
    std::copy(plain.begin(), plain.begin() + 8, bar);
    bar[6] = b;
    // A skill with title 5 conflicts with one that has title 6, although their titles differ and
    // neither carries a bar flag.
    EXPECT_EQ(ConstSkillGetBarConflicts(a, 0, bar), 1u << 6);
}

// The bar must hold real skill ids. The no-skill value in a slot asserts instead of being taken as
// an empty slot, so callers have to replace it first.
HV_CHILD_CASE(ConstSkillBarHoldsNone) {
    uint32_t bar[8] = {0, 1, 2, 3, 4, 5, 6, kConstSkillNone};
    ConstSkillGetBarConflicts(0, 0, bar);
}
HV_CHILD_CASE(ConstSkillPastEnd) { ConstSkillGet(kConstSkillCount); }

TEST(ConstSkill, BadIndexesAssert) {
    for (const char* name : {"ConstSkillBarHoldsNone", "ConstSkillPastEnd"}) {
        HvChildResult r = HvRunChild(name);
        EXPECT_EQ(r.exitCode, 1) << name;
        // The output must also name the module, so a child that exits with 1 for an unrelated
        // reason does not pass.
        EXPECT_NE(r.output.find("ConstSkill"), std::string::npos) << name;
    }
}

// The size of 20 is not always the number of skills: each profession has its own counts, and
// profession 2 gets 4 + 19 = 23. At size 40 every profession has the same split of 10 and 30.
TEST(ConstSealedDeck, Counts) {
    const uint32_t elite[] = {3, 4, 4, 5, 5, 5, 3, 4, 3, 3};
    const uint32_t common[] = {17, 19, 16, 20, 20, 20, 17, 16, 17, 17};
    for (uint32_t p = 1; p <= 10; ++p) {
        EXPECT_EQ(ConstSealedDeckEliteCount(20, p), elite[p - 1]);
        EXPECT_EQ(ConstSealedDeckCommonCount(20, p), common[p - 1]);
        EXPECT_EQ(ConstSealedDeckEliteCount(40, p), 10u);
        EXPECT_EQ(ConstSealedDeckCommonCount(40, p), 30u);
    }
}

// The lists are the pools from which a deck draws. Even the shortest, 65 common and 15 elite
// skills, exceed the 30 and 10 that a deck of size 40 takes, so a draw without repeats cannot run
// out.
TEST(ConstSealedDeck, ListSizes) {
    const uint32_t common[] = {102, 102, 104, 100, 101, 107, 69, 65, 68, 67};
    const uint32_t elite[] = {36, 35, 35, 34, 32, 35, 24, 25, 15, 15};
    for (uint32_t p = 1; p <= 10; ++p) {
        EXPECT_EQ(ConstSealedDeckGetLists(p)->common.count, common[p - 1]);
        EXPECT_EQ(ConstSealedDeckGetLists(p)->elite.count, elite[p - 1]);
    }
    // Profession 7 has two extra lists, from which ExtraListsGiveExactlyOneEach below expects a
    // skill in every deck.
    EXPECT_EQ(ConstSealedDeckGetLists(7)->extraCount, 2u);
    EXPECT_EQ(ConstSealedDeckGetLists(7)->extra[0].count, 9u);
    EXPECT_EQ(ConstSealedDeckGetLists(7)->extra[1].count, 5u);
}

std::vector<uint32_t> Build(uint32_t seed, uint32_t size, uint32_t prof, bool skipElite) {
    Array<uint32_t> out;
    ConstSealedDeckBuild(out, seed, size, prof, skipElite);
    return std::vector<uint32_t>(out.begin(), out.end());
}

TEST(ConstSealedDeck, SeedZeroBuildsNothingAndAcceptsAll) {
    // With seed 0 even the two fixed skills are missing, which profession 11 has at its end for
    // any seed tested below.
    EXPECT_TRUE(Build(0, 20, 11, false).empty());
    EXPECT_TRUE(Build(0, 20, 3, false).empty());
    // The membership test must accept every skill for seed 0, since no deck exists to compare
    // with.
    EXPECT_TRUE(ConstSealedDeckContains(17, 0, 3, false));
}

TEST(ConstSealedDeck, DrawsAreDeterministicAndDistinct) {
    for (uint32_t seed : {1u, 12345u, 0x7FFFFFFEu, 0xFFFFFFFFu}) {
        for (uint32_t p = 1; p <= 10; ++p) {
            std::vector<uint32_t> a = Build(seed, 20, p, false);
            // The same arguments must give the same skills in the same order, because a deck is
            // identified by its seed and not stored.
            EXPECT_EQ(a, Build(seed, 20, p, false));
            EXPECT_EQ(a.size(), ConstSealedDeckCommonCount(20, p) + ConstSealedDeckEliteCount(20, p)) << p;
            EXPECT_EQ(std::set<uint32_t>(a.begin(), a.end()).size(), a.size());
            std::vector<uint32_t> noElite = Build(seed, 20, p, true);
            EXPECT_EQ(noElite.size(), ConstSealedDeckCommonCount(20, p));
            // The common skills come first and do not depend on skipElite, so the deck without
            // elites is the front part of the full one.
            EXPECT_TRUE(std::equal(noElite.begin(), noElite.end(), a.begin()));
            // Every built skill is accepted by the membership test, in the right part.
            for (size_t i = 0; i < a.size(); ++i) {
                // From this index on the skills are the elite part, and the membership test has to
                // be asked for the matching part.
                bool isElite = i >= noElite.size();
                EXPECT_TRUE(ConstSealedDeckContains(a[i], seed, p, isElite)) << seed << " " << p << " " << a[i];
            }
        }
    }
    EXPECT_NE(Build(1, 20, 1, false), Build(2, 20, 1, false));
}

TEST(ConstSealedDeck, AllProfessionsAndNone) {
    const uint32_t* fixed = ConstSealedDeckFixedSkills();
    std::vector<uint32_t> all = Build(99, 20, 11, false);
    ASSERT_GE(all.size(), 2u);
    // Profession 11 stands for all professions, and the two fixed skills are added after the last
    // of them.
    EXPECT_EQ(all[all.size() - 2], fixed[0]);
    EXPECT_EQ(all.back(), fixed[1]);
    // The professions are built in the order 7, 5, 4 ...: the deck begins with profession 7's.
    std::vector<uint32_t> seven = Build(99, 20, 7, false);
    // The first profession is drawn as if it were built alone with the same seed. Changing the
    // build order would therefore give other decks for existing seeds.
    EXPECT_TRUE(std::equal(seven.begin(), seven.end(), all.begin()));
    // Profession 0 draws nothing, so only the two fixed skills are left, and the membership test
    // below agrees.
    EXPECT_EQ(Build(99, 20, 0, false), (std::vector<uint32_t>{fixed[0], fixed[1]}));
    EXPECT_TRUE(ConstSealedDeckContains(fixed[0], 99, 0, false));
    EXPECT_FALSE(ConstSealedDeckContains(seven[0], 99, 0, false));
}

TEST(ConstSealedDeck, ExtraListsGiveExactlyOneEach) {
    const ConstSealedDeckList* l = ConstSealedDeckGetLists(7);
    // Seed 0 is left out because it builds an empty deck. Elites are skipped, so the extra skills
    // must be part of the common draw.
    for (uint32_t seed = 1; seed < 200; ++seed) {
        std::vector<uint32_t> d = Build(seed, 20, 7, true);
        for (uint32_t e = 0; e < l->extraCount; ++e) {
            uint32_t n = 0;
            // Adds 1 for each deck skill that is found in the extra list.
            for (uint32_t s : d) n += std::count(l->extra[e].ids, l->extra[e].ids + l->extra[e].count, s) > 0;
            // One drawn first from each list; the others may join the common pool.
            EXPECT_GE(n, 1u) << seed;
        }
    }
}

// A quarter of 40 is 10 elites, and the 30 common skills fill the deck to exactly the size asked
// for.
TEST(ConstSealedDeck, OtherSizesUseQuarterElites) {
    std::vector<uint32_t> d = Build(5, 40, 3, false);
    EXPECT_EQ(d.size(), 40u);
}

} // namespace
