// The observer selection window's list on the recording parent, with matches delivered through
// the mission service's handlers and the observe requests (148) captured: folding categories
// (remembered, skipped by the automatic pick), the card of the selected match with its team
// colours and its running time on the clock, event rows, and the countdown of automatic
// observation.
#include "tests/support/UiHarness.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Time.h"
#include "Core/PrApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Const/ConstItem.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextApi.h"
#include "Ui/Party/ObContext.h"
#include "Ui/Party/ObGameList.h"
#include "Ui/Party/ObGameRules.h"
#include "Ui/Party/ObGameWindow.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Skill/GmCtlSelection.h"
#include "Ui/Skill/GmCtlTest.h"
#include "tests/UiParty/ObFeed.h"
#include "tests/UiParty/PartyFeed.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiparty_ob_game_list_test {

// A neighbour may include <windows.h> first, whose function FrameRect hides the type.
using FrameRect = struct ::FrameRect;

namespace pf = partyfeed;
namespace of = obfeed;

namespace {

class ObGameListTest : public UiHarness {
public:
    std::string StringSource() const override {
        return "language 0\n3 -\n8 %str1%\n40 Close\n827 Observe\n829 %str1%\n831 Pick a match\n832 Nothing to watch\n"
               "833 versus\n834 nobody\n835 %str1% / %str2%\n2663 Events\n2664 Skirmish\n2688 Grand Bout\n"
               "50511 Next in\n50512 Watch on my own\n1130 %str1%:%str2%\n";
    }
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        PrLoad();
        pf::Start(0);
        of::Clear();
        ObPickReset();
        ObCategoryResetMemory();
        RandomSeed(7, 11);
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
        const FrameId w = CreateAt(&ObGameSelectProc, FrameRect{50, 50, 450, 650});
        Step(0.05f);
        return w;
    }
    // Match 21: a skirmish (category 7) of 30 minutes with two teams; match 22: an event match
    // (event 5, category 0) of 4 minutes with one team.
    static void PublishTwo() {
        const of::Team teams[2] = {{3, 1, L"Tide Keepers"}, {5, 0, L"Ashen Pact"}};
        of::Match(21, 10, 30, 1, 0, 2, teams);
        of::Match(22, 10, 4, 0, 5, 1, teams);
        of::Publish();
    }
    static size_t CountSent(uint32_t code) {
        size_t n = 0;
        for (const auto& r : pf::Sent())
            if (!r.empty() && r[0] == code) ++n;
        return n;
    }
    static FrameId Box(FrameId category) {
        return FrameGetChild(FrameGetChild(category, kObCategoryChildHeader), 0); // the header's expand box
    }
    static FrameId Card(FrameId w) { return FrameGetChild(FrameGetChild(w, kObSelectChildList), kObListChildCard); }
};

TEST_F(ObGameListTest, FoldedCategoriesAreRememberedAndSkippedByTheAutomaticPick) {
    FrameId w = Open();
    PublishTwo();
    Step(0.05f);
    FrameId list = Child(kObSelectChildList, w);
    FrameId events = ObGameListCategory(list, 0), skirmish = ObGameListCategory(list, 7);
    ASSERT_TRUE(events && skirmish);
    EXPECT_EQ(ObGameCategoryExpanded(events), 1u);
    EXPECT_EQ(ObGameCategoryExpanded(skirmish), 1u);

    CtlCmd70(Box(skirmish)); // fold
    EXPECT_EQ(ObGameCategoryExpanded(skirmish), 0u);
    EXPECT_EQ(PrGetFlag(27 + 7), 1u);
    EXPECT_EQ(ObPickCollapsed(), (std::vector<uint32_t>{21}));

    // Closing and opening again keeps it folded.
    FrameDestroy(w);
    Step(0.05f);
    w = Open(); // asked again within 15 s: the service answers at once from what it has
    list = Child(kObSelectChildList, w);
    events = ObGameListCategory(list, 0);
    skirmish = ObGameListCategory(list, 7);
    ASSERT_TRUE(events && skirmish);
    EXPECT_EQ(ObGameCategoryExpanded(skirmish), 0u);
    EXPECT_EQ(ObGameCategoryExpanded(events), 1u);

    // Automatic observation picks only the unfolded match; with everything folded no pick is
    // made and the countdown starts again.
    pf::ClearSent();
    CtlCmd70(FrameGetChild(Child(kObSelectChildAuto, w), kObAutoChildBox));
    Advance(kObAutoSeconds + 0.2f, 0.25f);
    ASSERT_EQ(CountSent(148), 1u);
    Broadcast(kObObserveEnded, nullptr);
    CtlCmd70(Box(events));
    EXPECT_EQ(PrGetFlag(27), 1u);
    pf::ClearSent();
    for (int i = 0; i < 3; ++i) {
        Advance(kObAutoSeconds + 0.2f, 0.25f);
        const ObAutoReadout a = ObAutoObserveRead(Child(kObSelectChildAuto, w));
        EXPECT_EQ(a.on, 1u);
        EXPECT_LT(a.countdown, 0.0f) << "counting again";
    }
    EXPECT_EQ(CountSent(148), 0u) << "every category folded: no request";
    CtlCmd70(Box(events)); // unfold
    EXPECT_EQ(PrGetFlag(27), 0u);
}

TEST_F(ObGameListTest, TheCardShowsTheSelectedMatchAndCountsWholeMinutes) {
    const FrameId w = Open();
    PublishTwo();
    Step(0.05f);
    const FrameId list = Child(kObSelectChildList, w);
    ObCardReadout c = ObGameCardRead(Card(w));
    EXPECT_EQ(c.game, 22u) << "the first match is selected and carded";
    EXPECT_EQ(c.minutes, 4u);
    EXPECT_EQ(c.colour[0], ConstColorGetTeamColor2(3));
    EXPECT_EQ(c.colour[1], 0xFFF0F0F0u) << "one team: the second place shows no team";

    // The player selects the skirmish: the card follows, the event row loses its highlight.
    const FrameId skirmish = ObGameListCategory(list, 7), events = ObGameListCategory(list, 0);
    CtlSend88(FrameGetChild(skirmish, kObCategoryChildRows), 21);
    EXPECT_EQ(ObGameSelectRead(w).selected, 21u);
    c = ObGameCardRead(Card(w));
    EXPECT_EQ(c.game, 21u);
    EXPECT_EQ(c.minutes, 30u);
    EXPECT_EQ(c.colour[0], ConstColorGetTeamColor2(3));
    EXPECT_EQ(c.colour[1], ConstColorGetTeamColor2(5));
    EXPECT_EQ(GmCtlSelectionFlags(FrameGetChild(ObGameCategoryRow(events, 22), kObEntryChildSelect)) & 2u, 0u);
    EXPECT_NE(GmCtlSelectionFlags(FrameGetChild(ObGameCategoryRow(skirmish, 21), kObEntryChildSelect)) & 2u, 0u);

    // Every 30 seconds the card adds the whole minutes that passed on the clock (the frame
    // clock drives both the timer and the time).
    const uint32_t expected[4] = {30, 31, 31, 32};
    for (uint32_t k = 0; k < 4; ++k) {
        Advance(30.05f, 0.5f);
        EXPECT_EQ(ObGameCardRead(Card(w)).minutes, expected[k]) << "after " << (k + 1) * 30 << " s";
        // The service's list arrives again (as it does every 15 s): the card keeps counting.
        Broadcast(kUiMatchListChanged, nullptr);
        EXPECT_EQ(ObGameListCategory(list, 7), skirmish) << "the same matches: the rows stay";
        EXPECT_EQ(ObGameCardRead(Card(w)).game, 21u);
        EXPECT_EQ(ObGameCardRead(Card(w)).minutes, expected[k]);
    }

    // A match the card cannot find any more hides it (logged), never asserted.
    FrameSend(Card(w), kObCardMsgShow, 999, 0);
    EXPECT_EQ(ObGameCardRead(Card(w)).game, 0u);
    EXPECT_GE(LogCount(L"match 999 is gone"), 1u);
}

TEST_F(ObGameListTest, TheCardShowsTheRunningTimeAsAClock) {
    const FrameId w = Open();
    // Text 829 around the clock: 31896 {minutes, seconds} below an hour, else 31895 {hours,
    // minutes, seconds}, each two digits.
    struct Case {
        uint32_t game, minutes;
        const wchar_t *h, *m;
    };
    const Case cases[] = {
        {31, 0, nullptr, L"00"},
        {32, 59, nullptr, L"59"},
        {33, 60, L"01", L"00"},
        {34, 125, L"02", L"05"},
    };
    const of::Team teams[1] = {{3, 1, L"Tide Keepers"}};
    for (const Case& c : cases) of::Match(c.game, 10, c.minutes, 7, 0, 1, teams);
    of::Publish();
    Step(0.05f);
    for (const Case& c : cases) {
        FrameSend(Card(w), kObCardMsgShow, intptr_t(c.game), 0);
        Step(0.05f);
        ASSERT_EQ(ObGameCardRead(Card(w)).game, c.game);
        const std::wstring clock = c.h ? TextEncodeParams(31895, 7u, c.h, 8u, c.m, 9u, L"00", 0u)
                                       : TextEncodeParams(31896, 8u, c.m, 9u, L"00", 0u);
        const std::wstring expected = TextEncodeParams(829, uint32_t(kTextParamCoded1), clock.c_str(), 0u);
        Array<wchar_t> source;
        CtlTextGetSource(FrameGetChild(Card(w), kObCardChildTime), &source);
        EXPECT_EQ(std::wstring(source.Count() ? source.Data() : L""), expected) << c.minutes << " minutes";
    }
}

TEST_F(ObGameListTest, EventRowsUseTheEventFormAndADoubleClickObserves) {
    const FrameId w = Open();
    PublishTwo();
    Step(0.05f);
    const FrameId list = Child(kObSelectChildList, w);
    const FrameId eventRow = ObGameCategoryRow(ObGameListCategory(list, 0), 22);
    const FrameId plainRow = ObGameCategoryRow(ObGameListCategory(list, 7), 21);
    ASSERT_TRUE(eventRow && plainRow);
    EXPECT_TRUE(FrameGetChild(eventRow, kObEntryChildEvent)) << "TxtEvent";
    EXPECT_FALSE(FrameGetChild(plainRow, kObEntryChildEvent));
    EXPECT_EQ(ObGameIcon(5, 0, 10, 0), 5u);
    if (const FrameId icon = FrameGetChild(eventRow, kObEntryChildIcon)) {
        HFrameImageList l = HFrameImageList::None;
        uint32_t cell = 0;
        CtlImageListGetImage(icon, &l, &cell);
        EXPECT_EQ(cell, 5u);
    }

    // A double click on the skirmish row selects and observes it.
    pf::ClearSent();
    FrameNotify(plainRow, 7, 0, 0);
    FrameNotify(plainRow, 8, 0, 0);
    EXPECT_EQ(CountSent(148), 1u);
    EXPECT_EQ(pf::Sent().back(), (std::vector<uint32_t>{148, 21}));
    EXPECT_EQ(ObGameSelectRead(w).pending, 1u);
    // Entering a map ends the pending request as well.
    Broadcast(0x10000095, nullptr);
    EXPECT_EQ(ObGameSelectRead(w).pending, 0u);
}

TEST_F(ObGameListTest, TheCountdownRunsOnTheFrameClockAndRestarts) {
    const FrameId control = CreateAt(&ObAutoObserveProc, FrameRect{0, 0, 300, 30});
    Step(0.02f);
    EXPECT_EQ(ObAutoObserveRead(control).on, 0u);
    EXPECT_FALSE(FrameGetChild(control, kObAutoChildCountdown));
    CtlCmd70(FrameGetChild(control, kObAutoChildBox));
    ASSERT_EQ(ObAutoObserveRead(control).on, 1u);
    EXPECT_TRUE(FrameGetChild(control, kObAutoChildCountdown));
    ClearNotices();
    Advance(10.0f, 0.25f);
    EXPECT_NEAR(ObAutoObserveRead(control).countdown, -5.0f, 0.6f);
    EXPECT_TRUE(NoticesOf(kObAutoNotifyDue, control).empty());
    Advance(5.5f, 0.25f);
    EXPECT_EQ(NoticesOf(kObAutoNotifyDue, control).size(), 1u) << "due once";
    Advance(20.0f, 0.25f);
    EXPECT_EQ(NoticesOf(kObAutoNotifyDue, control).size(), 1u) << "waits for a restart";
    CtlCmd70(control);
    EXPECT_NEAR(ObAutoObserveRead(control).countdown, -15.0f, 0.01f);
    Advance(15.5f, 0.25f);
    EXPECT_EQ(NoticesOf(kObAutoNotifyDue, control).size(), 2u);
    CtlCmd70(FrameGetChild(control, kObAutoChildBox)); // off
    EXPECT_FALSE(FrameGetChild(control, kObAutoChildCountdown));
    EXPECT_EQ(PrGetFlag(kObPrefAutoObserve), 0u);
}

TEST_F(ObGameListTest, WithNoMatchesTheNoticeShowsAndTheCountdownKeepsRestarting) {
    const FrameId w = Open();
    of::Publish(); // the service has nothing
    Step(0.05f);
    EXPECT_FALSE(Shown(Child(kObSelectChildList, w)));
    EXPECT_TRUE(Shown(Child(kObSelectChildEmpty, w)));
    pf::ClearSent();
    CtlCmd70(FrameGetChild(Child(kObSelectChildAuto, w), kObAutoChildBox));
    for (int i = 0; i < 3; ++i) {
        Advance(kObAutoSeconds + 0.2f, 0.25f);
        const ObAutoReadout a = ObAutoObserveRead(Child(kObSelectChildAuto, w));
        EXPECT_LT(a.countdown, -13.0f) << "restarted after pick " << i;
    }
    EXPECT_EQ(CountSent(148), 0u);
    EXPECT_GE(CountSent(150), 2u) << "the list is asked for again every 15 s";
}

} // namespace

} // namespace uiparty_ob_game_list_test
