// The observer selection window on the recording parent, with matches delivered through the
// mission service's handlers and the requests it sends (150, 148) captured: the empty notice,
// the list and the first selection, observing with its pending state ended by the end
// notification or the clock, and automatic observing every 15 seconds.
#include "tests/support/UiHarness.h"

#include "Base/rtl/Random.h"
#include "Base/rtl/Time.h"
#include "Core/PrApi.h"
#include "Engine/Controls/CtlDef.h"
#include "Ui/Party/ObContext.h"
#include "Ui/Party/ObGameList.h"
#include "Ui/Party/ObGameRules.h"
#include "Ui/Party/ObGameWindow.h"
#include "Ui/Party/PtTest.h"
#include "tests/UiParty/ObFeed.h"
#include "tests/UiParty/PartyFeed.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiparty_ob_game_window_test {

// A neighbour may include <windows.h> first, whose function FrameRect hides the type.
using FrameRect = struct ::FrameRect;

namespace pf = partyfeed;
namespace of = obfeed;

namespace {

class ObGameWindowTest : public UiHarness {
public:
    std::string StringSource() const override {
        return "language 0\n3 -\n8 %str1%\n40 Close\n827 Observe\n831 Pick a match\n832 Nothing to watch\n"
               "2664 Skirmish\n2688 Grand Bout\n50512 Watch on my own\n";
    }
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        PrLoad();
        pf::Start(0);
        of::Clear();
        ObPickReset();
        ObCategoryResetMemory();
        RandomSeed(3, 5);
    }
    void TearDown() override {
        FrameDestroyChildren(parent);
        of::Clear();
        ObPickReset();
        pf::Finish();
        PrUnload();
        UiHarness::TearDown();
    }

    FrameId Open() {
        const FrameId w = CreateAt(&ObGameSelectProc, FrameRect{50, 50, 450, 550});
        Step(0.05f);
        return w;
    }
    static size_t CountSent(uint32_t code) {
        size_t n = 0;
        for (const auto& r : pf::Sent())
            if (!r.empty() && r[0] == code) ++n;
        return n;
    }
    static std::vector<uint32_t> LastSent(uint32_t code) {
        for (auto r = pf::Sent().rbegin(); r != pf::Sent().rend(); ++r)
            if (!r->empty() && (*r)[0] == code) return *r;
        return {code, 0};
    }
    static void PublishTwo() {
        const of::Team teams[2] = {{3, 1, L"Tide Keepers"}, {5, 0, L"Ashen Pact"}};
        of::Match(21, 10, 30, 1, 0, 2, teams);
        of::Match(22, 10, 4, 0, 5, 1, teams);
        of::Publish();
    }
};

TEST_F(ObGameWindowTest, EmptyNoticeThenListWithTheFirstMatchSelectedAndObserving) {
    const FrameId w = Open();
    ASSERT_TRUE(w);
    EXPECT_EQ(CountSent(150), 1u) << "the list is asked for on creation";
    // The service answers with nothing: the notice, no list, no observing.
    of::Publish();
    Step(0.05f);
    EXPECT_FALSE(Shown(Child(kObSelectChildList, w)));
    EXPECT_TRUE(Shown(Child(kObSelectChildEmpty, w)));
    EXPECT_FALSE(Enabled(Child(kObSelectChildObserve, w)));

    PublishTwo();
    Step(0.05f);
    EXPECT_TRUE(Shown(Child(kObSelectChildList, w)));
    EXPECT_FALSE(Shown(Child(kObSelectChildEmpty, w)));
    ObGameSelectReadout r = ObGameSelectRead(w);
    EXPECT_EQ(r.categories, 2u);
    EXPECT_EQ(r.selected, 22u) << "the event category (code 0) comes first";
    ASSERT_TRUE(Enabled(Child(kObSelectChildObserve, w)));

    // Observe: 148 sent, the button waits for the end notification.
    CtlCmd70(Child(kObSelectChildObserve, w));
    EXPECT_EQ(pf::Sent().back(), (std::vector<uint32_t>{148, 22}));
    EXPECT_FALSE(Enabled(Child(kObSelectChildObserve, w)));
    EXPECT_EQ(ObGameSelectRead(w).pending, 1u);
    Broadcast(kObObserveEnded, nullptr);
    EXPECT_TRUE(Enabled(Child(kObSelectChildObserve, w)));

    // Unanswered: the refresh after the timeout enables it again.
    CtlCmd70(Child(kObSelectChildObserve, w));
    ASSERT_FALSE(Enabled(Child(kObSelectChildObserve, w)));
    TimeAdvance(kObPendingTimeoutMs);
    Advance(15.1f, 0.5f);
    EXPECT_TRUE(Enabled(Child(kObSelectChildObserve, w)));
    EXPECT_GE(CountSent(150), 2u) << "asked again every 15 s";

    // The close button closes the window.
    CtlCmd70(Child(kObSelectChildClose, w));
    Step(0.05f);
    EXPECT_FALSE(FrameIsValid(w) && !FrameIsDestroying(w));
}

TEST_F(ObGameWindowTest, AutomaticObservingPicksEveryFifteenSecondsAndIsRemembered) {
    const FrameId w = Open();
    PublishTwo();
    Step(0.05f);
    pf::ClearSent();
    CtlCmd70(Child(kObAutoChildBox, Child(kObSelectChildAuto, w))); // check the box
    EXPECT_EQ(ObGameSelectRead(w).automatic, 1u);
    EXPECT_EQ(PrGetFlag(26), 1u);
    uint32_t previous = 0;
    for (int i = 0; i < 4; ++i) {
        Advance(kObAutoSeconds + 0.1f, 0.5f);
        ASSERT_EQ(CountSent(148), size_t(i + 1)) << "pick " << i;
        const uint32_t id = LastSent(148)[1]; // the list's refresh (150) may come after it
        EXPECT_TRUE(id == 21 || id == 22);
        EXPECT_NE(id, previous);
        previous = id;
        Broadcast(kObObserveEnded, nullptr);
    }
    FrameDestroy(w);
    // A new window starts with it on.
    const FrameId again = Open();
    EXPECT_EQ(ObGameSelectRead(again).automatic, 1u);
    CtlCmd70(Child(kObAutoChildBox, Child(kObSelectChildAuto, again))); // off
    EXPECT_EQ(PrGetFlag(26), 0u);
    pf::ClearSent();
    Advance(kObAutoSeconds * 2, 0.5f);
    EXPECT_EQ(CountSent(148), 0u);
}

} // namespace

} // namespace uiparty_ob_game_window_test
