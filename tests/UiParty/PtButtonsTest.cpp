// The kick, leave and party-search buttons and the join panel in the UI harness, with the party
// and character services fed through their own handlers (PartyFeed.cpp) and the requests they
// send captured as record words.
#include "Engine/Frames/FrTest.h"
#include "tests/support/UiHarness.h"

#include "Ui/Party/PtButtons.h"
#include "Ui/Party/PtRedirect.h"
#include "Ui/Party/PtRoster.h"
#include "Ui/Party/PtRows.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Party/PtUtil.h"
#include "Engine/Controls/CtlView.h"
#include "tests/UiParty/PartyFeed.h"

#include <gtest/gtest.h>

#include <vector>

namespace pf = partyfeed;

namespace {

using Requests = std::vector<std::vector<uint32_t>>;

// Shared fixture for the party buttons, the join panel and the redirect dialog. A test builds its
// party through the feed, creates one control on the recording parent, and then checks three
// outputs: the control's shown and enabled state, the notices its parent received, and the request
// words captured by pf::Sent().
class PtButtonsTest : public UiHarness {
public:
    // A fatal assertion in the base SetUp only leaves that function, so the failure is checked
    // here before the services are started on a half-built harness.
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        // The second argument lists flags the map must have and the third those it must not: a
        // type 2 map with bit 0x80000 clear.
        pf::Start(pf::FindMap(2, 0, 0x80000));
    }
    // Frames go first, while the party and character records they read still exist; pf::Finish
    // then drops those records.
    void TearDown() override {
        FrameDestroyChildren(parent);
        pf::Finish();
        UiHarness::TearDown();
    }
    FrameId Button(uint32_t type) { return Create(&PtPartyButtonProc, 0, 10 + type, type, nullptr); }
    // Hands the button a selection as the roster would. The middle field is 1 for a real kind and
    // 0 for kind 0. The struct lives on this stack frame, so its pointer is good only during the
    // send.
    static void Select(FrameId button, uint32_t kind, uint32_t key) {
        const PtSelection s{kind, kind ? 1u : 0u, key};
        FrameSend(button, kPtButtonMsgSelection, reinterpret_cast<intptr_t>(&s), 0);
    }
    FrameId JoinRoster(FrameId join) { return CtlViewGetContent(FrameFindChild(join, kPtJoinChildView)); }
};

} // namespace

TEST_F(PtButtonsTest, KickEnablingAndTooltipFollowTheSelectionAndLeadership) {
    pf::BuildParty(31, {pf::kOwnPlayer, 6}, true);
    const FrameId kick = Button(kPtButtonKick);
    EXPECT_EQ(PtPartyButtonGetTooltip(kick), 1209u) << "no selection";
    EXPECT_EQ(FrameIsEnabled(kick), 0u);
    struct Case {
        bool leader;
        uint32_t kind, key, enabled;
        TextId tip;
    };
    // One button serves the whole table, so each case must override the state left by the one
    // before. A leader may kick anyone but himself; a member may only dismiss his own hero.
    // PtPackPair puts the owner before the agent, which is how (6, 101) and (kOwnPlayer, 101)
    // differ. The own row is disabled yet keeps the plain tooltip 1209.
    const Case cases[] = {
        {true, kPtSelPlayer, pf::kOwnPlayer, 0, 1209},         // the own row
        {true, kPtSelPlayer, 6, 1, 1209},                      // another player
        {true, kPtSelSent, 40, 1, 1211},                       // a sent invitation
        {true, kPtSelHenchman, 300, 1, 1209},                  // a henchman
        {false, kPtSelHero, PtPackPair(6, 101), 0, 51805},     // another member's hero
        {false, kPtSelHero, PtPackPair(pf::kOwnPlayer, 101), 1, 1209}, // the own hero
        {false, kPtSelHenchman, 300, 0, 51806},
        {false, kPtSelPlayer, 6, 0, 51806},
        {false, kPtSelNone, 0, 0, 1209},
    };
    for (const Case& c : cases) {
        pf::SetLeader(c.leader);
        Select(kick, c.kind, c.key);
        EXPECT_EQ(FrameIsEnabled(kick), c.enabled) << "leader " << c.leader << " kind " << c.kind << " key " << c.key;
        EXPECT_EQ(PtPartyButtonGetTooltip(kick), c.tip) << "leader " << c.leader << " kind " << c.kind;
    }
}

TEST_F(PtButtonsTest, KickPressesSendTheRequestOfTheSelectedKindAndARefusedOneKeepsTheSelection) {
    pf::BuildParty(31, {pf::kOwnPlayer, 6}, true);
    pf::BuildParty(40, {20}, false);
    pf::LinkOutgoing(40);
    // Ties agent 101 to hero 4. The selection names the agent but the request carries the hero, so
    // the hero case below expects {36, 4} and not 101.
    pf::HeroRoster(4, 1);
    pf::HeroActive(4, 101);
    const FrameId kick = Button(kPtButtonKick);
    struct Case {
        uint32_t kind, key;
        std::vector<uint32_t> request;
    };
    // Player, henchman and invitation requests carry the selected key unchanged. Henchman 300 is
    // never added to the party, so that case rests on the selection alone.
    const Case cases[] = {{kPtSelPlayer, 6, {176, 6}},
                          {kPtSelHenchman, 300, {175, 300}},
                          {kPtSelSent, 40, {164, 40}},
                          {kPtSelHero, PtPackPair(pf::kOwnPlayer, 101), {36, 4}}};
    for (const Case& c : cases) {
        pf::ClearSent();
        Select(kick, c.kind, c.key);
        // Also shows that a new selection re-enables the button after the previous press cleared
        // it.
        ASSERT_EQ(FrameIsEnabled(kick), 1u) << c.kind;
        FrameSend(kick, kPtButtonMsgPress, 0, 0);
        EXPECT_EQ(pf::Sent(), Requests{c.request}) << "kind " << c.kind;
        EXPECT_EQ(FrameIsEnabled(kick), 0u) << "the selection is cleared after a press";
    }
    EXPECT_EQ(NoticesOf(kPtButtonNotifyPress).size(), 4u);

    // A hero without its record on this side: logged, nothing sent, the selection kept.
    pf::ClearSent();
    // Agent 102 belongs to the own player, which is enough to enable the button, but no HeroActive
    // message tied it to a hero, so the press finds no hero number to send.
    Select(kick, kPtSelHero, PtPackPair(pf::kOwnPlayer, 102));
    FrameSend(kick, kPtButtonMsgPress, 0, 0);
    EXPECT_TRUE(pf::Sent().empty());
    EXPECT_GE(HvLogLines::Count(L"no hero record"), 1u);
    EXPECT_EQ(FrameIsEnabled(kick), 1u) << "nothing went out: the button stays as it was";
}

TEST_F(PtButtonsTest, LeaveIsHiddenForAPartyOfOneAndSendsLeaveThenTheDismissal) {
    pf::BuildParty(31, {pf::kOwnPlayer}, true);
    const FrameId leave = Button(kPtButtonLeave);
    EXPECT_EQ(FrameIsShown(leave), 0u);
    EXPECT_EQ(PtPartyButtonGetTooltip(leave), 39942u);
    // A baseline taken before the change, so that notices sent while the button was created cannot
    // satisfy the check below.
    const size_t shownBefore = NoticesOf(kPtButtonNotifyShown).size();
    pf::AddHenchman(31, 300);
    EXPECT_EQ(FrameIsShown(leave), 1u) << "a henchman counts";
    EXPECT_GT(NoticesOf(kPtButtonNotifyShown).size(), shownBefore);
    pf::ClearSent();
    FrameSend(leave, kPtButtonMsgPress, 0, 0);
    // Compares the whole list, so the order counts and an extra request fails. Request 36 is the
    // one a hero kick uses, sent here with 38 although the party has no hero.
    EXPECT_EQ(pf::Sent(), (Requests{{169}, {36, 38}}));
}

TEST_F(PtButtonsTest, TheJoinPanelAnswersOnceUntilTheSelectionChangesAndShowsOnlyToTheLeader) {
    pf::BuildParty(31, {pf::kOwnPlayer}, true);
    // Party 40 gets player 20 and party 41 gets player 21, so a mix-up of party and player numbers
    // would show in the requests.
    for (uint32_t p : {40u, 41u}) pf::BuildParty(p, {p - 20}, false);
    const FrameId join = Create(&PtJoinProc, 0, 20, 0, nullptr);
    const FrameId accept = FrameFindChild(join, kPtJoinChildAccept);
    const FrameId decline = FrameFindChild(join, kPtJoinChildDecline);
    EXPECT_EQ(FrameIsEnabled(accept), 0u) << "created disabled";
    pf::LinkIncoming(40);
    pf::LinkIncoming(41);
    // Two parties were linked but one notice is expected: the second request arriving does not
    // repeat it.
    ASSERT_EQ(NoticesOf(kPtJoinNotifyReceived).size(), 1u);
    EXPECT_EQ(NoticesOf(kPtJoinNotifyReceived)[0].wparam, 1);
    const PtSelection pick40{kPtSelReceived, 1, 40};
    // The click is raised from the row itself, found by party number inside the received list, so
    // it travels through the roster to the panel as a real one would.
    FrameNotify(FrameFindChild(FrameFindChild(JoinRoster(join), kPtRosterListReceived), 40), kPtRowNotifyClick,
                reinterpret_cast<intptr_t>(&pick40), 0);
    EXPECT_EQ(FrameIsEnabled(accept), 1u);
    EXPECT_EQ(FrameIsEnabled(decline), 1u);

    pf::ClearSent();
    FrameNotify(accept, 6, 0, 0);
    EXPECT_EQ(pf::Sent(), (Requests{{163, 40}}));
    EXPECT_EQ(FrameIsEnabled(accept), 0u);
    EXPECT_EQ(FrameIsEnabled(decline), 0u);
    pf::SetLeader(true); // a refresh from elsewhere does not undo the answer
    EXPECT_EQ(FrameIsEnabled(accept), 0u);

    // Picking another party lifts the block left by the first answer. Accepting sends 163 and
    // declining 165, each with the party number.
    const PtSelection pick41{kPtSelReceived, 1, 41};
    FrameNotify(FrameFindChild(FrameFindChild(JoinRoster(join), kPtRosterListReceived), 41), kPtRowNotifyClick,
                reinterpret_cast<intptr_t>(&pick41), 0);
    EXPECT_EQ(FrameIsEnabled(decline), 1u) << "a new selection";
    pf::ClearSent();
    FrameNotify(decline, 6, 0, 0);
    EXPECT_EQ(pf::Sent(), (Requests{{165, 41}}));

    pf::SetLeader(false);
    EXPECT_EQ(FrameIsShown(accept), 0u);
    EXPECT_EQ(FrameIsShown(decline), 0u);
}

TEST_F(PtButtonsTest, TheRedirectDialogOffersTheButtonToTheLeaderOnly) {
    pf::BuildParty(31, {pf::kOwnPlayer, 6}, true);
    // The offer is delivered before the dialog is created, so the dialog must pick it up from the
    // party service's state.
    pf::OfferRedirect();
    const FrameId dlg = Create(&PtRedirectProc, 0, 90, 0, L"DlgRedirect");
    const FrameId button = FrameFindChild(dlg, kPtRedirectChildButton);
    ASSERT_NE(button, 0u);
    EXPECT_EQ(FrameGetChildByName(dlg, L"TxtRedirect"), FrameFindChild(dlg, kPtRedirectChildText));
    EXPECT_EQ(FrameIsShown(button), 1u);
    pf::ClearSent();
    FrameNotify(button, 6, 0, 0);
    EXPECT_EQ(pf::Sent(), (Requests{{174}}));

    pf::SetLeader(false);
    EXPECT_EQ(FrameIsShown(button), 0u) << "members only read the offer";
    pf::ClearSent();
    // The press is notified although the button is hidden, which proves that the dialog checks
    // leadership itself and does not rely on the button being out of reach.
    FrameNotify(button, 6, 0, 0);
    EXPECT_TRUE(pf::Sent().empty());
}
