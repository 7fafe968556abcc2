// The observer selection's state over the mission service fed through its handlers: grouping
// and syncing the observable matches, the observe request (148) with its pending state on a
// driven clock, and the automatic pick over collapsed categories and vanished matches.
#include "tests/support/UiHarness.h"

#include "Base/rtl/Random.h"
#include "Client/Svc/SvcTest.h"
#include "Core/PrApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Mission/MsCliObserve.h"
#include "Ui/Party/ObContext.h"
#include "Ui/Party/ObGameSelect.h"
#include "Ui/Party/PtTest.h"
#include "tests/UiParty/ObFeed.h"
#include "tests/UiParty/PartyFeed.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace pf = partyfeed;
namespace of = obfeed;

namespace {

class ObGameSelectTest : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        PrLoad();
        pf::Start(0);
        of::Clear();
        ObPickReset();
        ObCategoryResetMemory();
        RandomSeed(41, 43);
    }
    void TearDown() override {
        of::Clear();
        ObPickReset();
        ObCategoryResetMemory();
        pf::Finish();
        PrUnload();
        UiHarness::TearDown();
    }

    static std::vector<uint32_t> Codes(const ObGameSelectState& s) {
        std::vector<uint32_t> out;
        for (const ObCategory& c : s.Categories()) out.push_back(c.code);
        return out;
    }
    static std::vector<std::vector<uint32_t>> Observed() {
        std::vector<std::vector<uint32_t>> out;
        for (const auto& r : pf::Sent())
            if (!r.empty() && r[0] == 148) out.push_back(r);
        return out;
    }
};

TEST_F(ObGameSelectTest, MatchesAreGroupedSyncedAndTheFirstIsSelected) {
    ObGameSelectState s;
    EXPECT_FALSE(s.Sync()) << "no matches: the empty notice";
    EXPECT_TRUE(s.Categories().empty());
    EXPECT_EQ(s.Selected(), 0u);

    const of::Team teams[2] = {{3, 1, L"Tide Keepers"}, {5, 0, L"Ashen Pact"}};
    of::Match(40, 10, 25, 1, 0, 2, teams); // code 7
    of::Match(41, 10, 5, 1, 0, 1, teams);  // code 7, shorter
    of::Match(30, 12, 9, 0, 5);            // code 0 (event)
    of::Match(50, 12, 1, 0, 0);            // code 10
    of::Match(41, 10, 5, 1, 0, 1, teams);  // listed twice by the server
    of::Match(60, 12, 1, 14, 0);           // a game type without a title: code 13
    of::Publish();
    EXPECT_TRUE(s.Sync());
    EXPECT_EQ(Codes(s), (std::vector<uint32_t>{0, 7, 10, 13}));
    EXPECT_EQ(s.Categories()[1].games, (std::vector<uint32_t>{41, 40})) << "by running time, once each";
    EXPECT_EQ(s.Categories()[3].title.text, kObNoText);
    EXPECT_EQ(s.Selected(), 30u) << "the first match of the first category";

    // The record as read: teams with colours, emblem flag and bounded names.
    const ObGame g = ObGameRead(*MissionCliFindMatch(40));
    EXPECT_EQ(g.mapId, 10u);
    EXPECT_EQ(g.minutes, 25u);
    EXPECT_EQ(g.teamCount, 2u);
    EXPECT_EQ(g.teams[0].colour, 3u);
    EXPECT_EQ(g.teams[0].emblemFlag, 1u);
    EXPECT_EQ(g.teams[1].emblemFlag, 0u);
    EXPECT_EQ(std::wstring(g.teams[1].name), L"Ashen Pact");

    // The selected match and category 0 vanish; a new match joins category 7.
    ASSERT_EQ(s.Select(40), 1);
    of::Match(41, 10, 5, 1, 0);
    of::Match(50, 12, 1, 0, 0);
    of::Match(42, 10, 15, 1, 0);
    of::Publish();
    EXPECT_TRUE(s.Sync());
    EXPECT_EQ(Codes(s), (std::vector<uint32_t>{7, 10}));
    EXPECT_EQ(s.Categories()[0].games, (std::vector<uint32_t>{41, 42}));
    EXPECT_EQ(s.Selected(), 41u) << "the selection cleared and the first taken again";
    EXPECT_EQ(s.Select(99), 0) << "an unlisted match is not selected";
    EXPECT_EQ(s.Selected(), 41u);

    of::Publish(); // nothing pending: the service has no matches any more
    EXPECT_FALSE(s.Sync());
    EXPECT_TRUE(s.Categories().empty());
    EXPECT_EQ(s.Selected(), 0u);
}

TEST_F(ObGameSelectTest, ThePendingObserveRequestEndsOnItsAnswerOrAfterTheTimeout) {
    of::Match(7, 10, 1, 1, 0);
    of::Publish();
    ObGameSelectState s;
    ASSERT_TRUE(s.Sync());
    ASSERT_TRUE(s.ObserveEnabled(1000));

    ASSERT_EQ(s.Observe(1000), 1);
    EXPECT_EQ(Observed(), (std::vector<std::vector<uint32_t>>{{148, 7}}));
    EXPECT_FALSE(s.ObserveEnabled(1000 + kObPendingTimeoutMs - 1));
    EXPECT_EQ(s.Observe(2000), 0) << "nothing sent while pending";
    EXPECT_EQ(Observed().size(), 1u);
    // No answer: the clock ends it.
    EXPECT_TRUE(s.ObserveEnabled(1000 + kObPendingTimeoutMs));

    // Answered: ended at once.
    ASSERT_EQ(s.Observe(50000), 1);
    s.ObserveEnded();
    EXPECT_TRUE(s.ObserveEnabled(50001));

    // A new window starts with nothing pending.
    ASSERT_EQ(s.Observe(60000), 1);
    ObGameSelectState reopened;
    reopened.Sync();
    EXPECT_TRUE(reopened.ObserveEnabled(60001));

    // Not sent (no connection): the button stays as it was.
    pf::ClearSent();
    SvcTestSetSendHook(nullptr);
    ObGameSelectState offline;
    offline.Sync();
    EXPECT_EQ(offline.Observe(70000), 0);
    EXPECT_FALSE(offline.Pending());
    EXPECT_TRUE(offline.ObserveEnabled(70000));
}

TEST_F(ObGameSelectTest, AutomaticPicksSkipCollapsedCategoriesAndVanishedMatches) {
    for (uint32_t id = 1; id <= 4; ++id) of::Match(id, 10, id, 1, 0); // code 7
    for (uint32_t id = 11; id <= 12; ++id) of::Match(id, 10, id, 2, 0); // code 3
    of::Publish();
    ObGameSelectState s;
    ASSERT_TRUE(s.Sync());
    s.SetCollapsed(3, 1);
    EXPECT_EQ(PrGetFlag(27 + 3), 1u);

    uint32_t previous = 0;
    uint32_t now = 0;
    for (int i = 0; i < 60; ++i) {
        now += 15000;
        const uint32_t id = s.AutoPick(now);
        ASSERT_TRUE(id >= 1 && id <= 4) << id;
        ASSERT_NE(id, previous);
        EXPECT_EQ(s.Selected(), id);
        s.ObserveEnded();
        previous = id;
    }
    EXPECT_EQ(Observed().size(), 60u);

    // The collapsed state outlives the window.
    ObGameSelectState reopened;
    reopened.Sync();
    ASSERT_EQ(reopened.Categories().size(), 2u);
    EXPECT_EQ(reopened.Categories()[0].collapsed, 1u);
    EXPECT_EQ(reopened.Categories()[1].collapsed, 0u);

    // Everything folded: every pick fails and nothing is sent.
    reopened.SetCollapsed(7, 1);
    pf::ClearSent();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(reopened.AutoPick(now += 15000), 0u);
    EXPECT_TRUE(Observed().empty());

    // Matches that left the service before the window synced again are skipped, not observed.
    reopened.SetCollapsed(7, 0);
    of::Match(11, 10, 1, 2, 0);
    of::Publish();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(reopened.AutoPick(now += 15000), 0u);
    EXPECT_TRUE(Observed().empty());
}

} // namespace
