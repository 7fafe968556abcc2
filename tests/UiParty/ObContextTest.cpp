// The observer context's lifetime and the run-wide lists of the automatic pick, driven with a
// seeded generator over many picks.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Random.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Party/ObContext.h"
#include "Ui/Party/PtTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace {

class ObPick : public ::testing::Test {
protected:
    void SetUp() override {
        ObPickReset();
        // The generator lives in the calling thread's property context.
        m_previous = PropGetCurrent();
        m_context = PropContextCreate(PropInteractive);
        PropSetCurrent(m_context);
        RandomSeed(20261216, 7);
    }
    void TearDown() override {
        ObPickReset();
        PropSetCurrent(m_previous);
        PropContextDestroy(m_context);
    }
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;

    // A full update with the given collapsed and expanded ids.
    static void Full(const std::vector<uint32_t>& collapsed, const std::vector<uint32_t>& expanded) {
        ObPickUpdate(collapsed, &expanded);
    }
};

TEST(ObContextLife, CreatedOnceAndDestroyedWithTheGameViewContext) {
    ASSERT_EQ(ObContextExists(), 0u);
    ObContextCreate();
    EXPECT_EQ(ObContextExists(), 1u);
    ObContextCheck();
    // The game view's context takes its companions with it.
    GmContextCreate();
    GmContextDestroy();
    EXPECT_EQ(ObContextExists(), 0u);
    ObContextDestroy(); // destroying nothing is harmless
    EXPECT_EQ(ObContextExists(), 0u);
}

TEST_F(ObPick, ManyPicksNeverRepeatAtOnceAndVisitEveryShownMatch) {
    // Two categories: 11-13 expanded, 21-22 collapsed.
    const std::vector<uint32_t> shown{11, 12, 13, 14, 15};
    const std::vector<uint32_t> folded{21, 22};
    Full(folded, shown);
    ASSERT_EQ(ObPickUnwatched().size(), shown.size());

    // The first picks take every unwatched match once.
    std::set<uint32_t> first;
    for (size_t i = 0; i < shown.size(); ++i) first.insert(ObPickNext());
    EXPECT_EQ(first, std::set<uint32_t>(shown.begin(), shown.end()));
    EXPECT_TRUE(ObPickUnwatched().empty());
    EXPECT_EQ(ObPickWatched().size(), shown.size());

    std::vector<uint32_t> picks;
    uint32_t previous = ObPickLastPicked();
    for (int i = 0; i < 2000; ++i) {
        const uint32_t id = ObPickNext();
        ASSERT_NE(id, 0u) << "pick " << i;
        ASSERT_NE(id, previous) << "pick " << i << " repeats the one before";
        ASSERT_TRUE(std::count(shown.begin(), shown.end(), id)) << id;
        previous = id;
        picks.push_back(id);
    }
    // Walking the reshuffled watched list reaches every match within three rounds.
    const size_t window = 3 * shown.size();
    for (size_t start = 0; start + window <= picks.size(); ++start) {
        std::set<uint32_t> seen(picks.begin() + start, picks.begin() + start + window);
        ASSERT_EQ(seen.size(), shown.size()) << "window at " << start;
    }
    // Not always the same order: the rounds are reshuffled.
    std::set<std::vector<uint32_t>> orders;
    for (size_t i = 0; i + 4 <= 400; i += 4) orders.insert(std::vector<uint32_t>(picks.begin() + i, picks.begin() + i + 4));
    EXPECT_GT(orders.size(), 3u);
}

TEST_F(ObPick, CollapsedCategoriesAreSkippedAndFoldingEverythingMakesEveryPickFail) {
    Full({}, {1, 2, 3, 4});
    for (int i = 0; i < 6; ++i) ObPickNext();
    // Folding the category of 1 and 2 (collapsed-only update): the lists keep their ids.
    const std::vector<uint32_t> watched = ObPickWatched();
    ObPickUpdate({2, 1}, nullptr);
    EXPECT_EQ(ObPickCollapsed(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(ObPickWatched(), watched);
    uint32_t previous = ObPickLastPicked();
    for (int i = 0; i < 300; ++i) {
        const uint32_t id = ObPickNext();
        ASSERT_TRUE(id == 3 || id == 4) << id;
        ASSERT_TRUE(id != previous || previous == 0);
        previous = id;
    }
    // Every category folded: nothing can be picked, and the lists stay as they are.
    ObPickUpdate({1, 2, 3, 4}, nullptr);
    const std::vector<uint32_t> before = ObPickWatched();
    for (int i = 0; i < 50; ++i) ASSERT_EQ(ObPickNext(), 0u);
    EXPECT_EQ(ObPickWatched().size(), before.size());
    // A match not yet watched in a folded category is not picked either.
    Full({1, 2, 3, 4, 9}, {});
    EXPECT_EQ(ObPickNext(), 0u);
}

TEST_F(ObPick, TheOnlyMatchMayRepeatAndTwoMatchesAlternate) {
    struct Case {
        std::vector<uint32_t> shown;
        std::vector<uint32_t> folded;
        bool alternate; // else the one match repeats
    };
    const Case cases[] = {
        {{7}, {}, false},
        {{7, 8}, {9}, true},
        {{7, 8, 9}, {8}, true}, // 8 listed as expanded but folded since: 7 and 9 alternate
        {{7, 8}, {8}, false},   // only 7 can be picked
    };
    for (const Case& c : cases) {
        ObPickReset();
        Full(c.folded, c.shown);
        uint32_t previous = 0;
        std::set<uint32_t> seen;
        for (int i = 0; i < 40; ++i) {
            const uint32_t id = ObPickNext();
            ASSERT_NE(id, 0u) << "case of " << c.shown.size() << " pick " << i;
            ASSERT_FALSE(std::count(c.folded.begin(), c.folded.end(), id));
            if (c.alternate) {
                ASSERT_NE(id, previous) << "pick " << i;
            } else if (previous) {
                ASSERT_EQ(id, previous);
            }
            previous = id;
            seen.insert(id);
        }
        EXPECT_EQ(seen.size(), c.alternate ? 2u : 1u);
    }
}

TEST_F(ObPick, AFullUpdateDropsVanishedMatchesAndKeepsTheCursorOnItsPlace) {
    Full({}, {1, 2, 3, 4, 5});
    for (int i = 0; i < 5; ++i) ObPickNext();
    // Pick once more: the watched list is reshuffled and the walk starts at its top (one step
    // lower when the top is the match just picked).
    ObPickNext();
    const uint32_t cursor = ObPickCursor();
    ASSERT_TRUE(cursor == 3 || cursor == 4) << cursor;
    const std::vector<uint32_t> watched = ObPickWatched();
    // Drop one id below the cursor and the one at the top; add a new match.
    const uint32_t below = watched[0];
    const uint32_t top = watched[4];
    std::vector<uint32_t> expect;
    for (uint32_t id : watched)
        if (id != below && id != top) expect.push_back(id);
    std::vector<uint32_t> shown = expect;
    shown.push_back(40);
    Full({}, shown);
    EXPECT_EQ(ObPickWatched(), expect) << "order kept";
    EXPECT_EQ(ObPickCursor(), cursor - 1) << "one removal below the cursor";
    EXPECT_EQ(ObPickUnwatched(), (std::vector<uint32_t>{40}));
    // The new match comes first, then the walk goes on from the same element.
    EXPECT_EQ(ObPickNext(), 40u);
    EXPECT_EQ(ObPickNext(), expect[cursor - 2]);

    // Everything vanishes: the lists empty and no pick is made.
    Full({}, {});
    EXPECT_TRUE(ObPickWatched().empty());
    EXPECT_TRUE(ObPickUnwatched().empty());
    EXPECT_EQ(ObPickCursor(), 0u);
    EXPECT_EQ(ObPickNext(), 0u);
}

TEST_F(ObPick, TheShuffleIsAPermutationAndFollowsTheSeed) {
    std::vector<uint32_t> a{1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint32_t> b = a;
    RandomSeed(5, 5);
    ObPickShuffle(&a);
    RandomSeed(5, 5);
    ObPickShuffle(&b);
    EXPECT_EQ(a, b);
    std::vector<uint32_t> sorted = a;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    std::vector<uint32_t> none;
    ObPickShuffle(&none);
    EXPECT_TRUE(none.empty());
}

} // namespace
