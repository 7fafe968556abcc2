// The party window's observe panel, its team switch and team buttons in the UI harness, with
// the team table and the parties filled through the mission and party services' handlers: the
// buttons by team, the selection (a second press on the chosen team changes nothing), the rows
// the buttons wrap into, the roster of the chosen team, the menu button's record, and the party
// window showing and tinting the observed team.
#include "tests/support/UiHarness.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Party/PtFrame.h"
#include "Ui/Party/PtObserve.h"
#include "Ui/Party/PtRoster.h"
#include "Ui/Party/PtRows.h"
#include "Ui/Party/PtTest.h"
#include "tests/Svc/SvcKit.h"
#include "tests/UiParty/PartyFeed.h"

#include <gtest/gtest.h>

#include <vector>

namespace pf = partyfeed;

namespace {

intptr_t BarStandIn(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgSizeQuery) {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, 18};
        return 0;
    }
    if (msg->code >= kPtNameBarMsgAgent && msg->code <= kPtNameBarMsgSelected) return 0;
    return FrameDefaultProc(msg, wparam, lparam);
}

class PtObserveTest : public UiHarness {
public:
    std::string StringSource() const override {
        return "language 0\n1 ~\n2 |\n4 %num1%\n8 %str1%\n51862 Pets\n56559 Allies\n1207 Party\n1234 Menu\n";
    }
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        pf::Start(pf::FindMap(2));
        pf::SetInstance(1);
        PtNameBarSetBase(&BarStandIn);
    }
    void TearDown() override {
        FrameDestroyChildren(parent);
        PtNameBarSetBase(nullptr);
        pf::Finish();
        UiHarness::TearDown();
    }
    // n teams: key k, party 40 + k of team k, with two players.
    static void Teams(uint32_t n) {
        for (uint32_t k = 1; k <= n; ++k) {
            pf::BuildParty(40 + k, {100 + 2 * k, 101 + 2 * k}, false);
            svctest::SvcMsg(431).U(40 + k).U(k).U(0).U(k).U(0).Str(L"Team").Deliver();
        }
    }
    static uint32_t Checked(FrameId button) {
        uint32_t checked = 0;
        FrameSend(button, 72, 0, reinterpret_cast<intptr_t>(&checked));
        return checked;
    }
    static uint32_t Selected(FrameId sw) {
        uint32_t party = 0;
        FrameSend(sw, kPtObserveSwitchMsgSelected, reinterpret_cast<intptr_t>(&party), 0);
        return party;
    }
};

} // namespace

TEST_F(PtObserveTest, TheSwitchHasAButtonATeamAndAPressOnTheChosenTeamChangesNothing) {
    Teams(3);
    const FrameId sw = Create(&PtObserveSwitchProc, 0x300, 0);
    for (uint32_t k = 1; k <= 3; ++k) {
        const FrameId b = FrameFindChild(sw, 40 + k + 1);
        ASSERT_NE(b, 0u) << k;
        EXPECT_EQ(PtObserveButtonGetTeam(b), k) << "its team's colour";
        EXPECT_EQ(Checked(b), k == 1 ? 1u : 0u) << "the first team is chosen";
    }
    EXPECT_NE(FrameFindChild(sw, kPtObserveSwitchMenu), 0u);
    EXPECT_EQ(Selected(sw), 41u);
    // Margins {left, bottom, right, top}: 2 around the face, which sits one lower when checked.
    const struct {
        uint32_t child;
        FrameMargins want;
    } margins[] = {{42, {2, 3, 2, 1}}, {43, {2, 2, 2, 2}}};
    for (const auto& m : margins) {
        const FrameMargins got = FrameGetMargins(FrameFindChild(sw, m.child));
        EXPECT_EQ(got.left, m.want.left) << m.child;
        EXPECT_EQ(got.bottom, m.want.bottom) << m.child;
        EXPECT_EQ(got.right, m.want.right) << m.child;
        EXPECT_EQ(got.top, m.want.top) << m.child;
    }

    // The chosen team's button pressed again: no news, nothing moves.
    FrameNotify(FrameFindChild(sw, 42), 7, 0, 0);
    EXPECT_TRUE(NoticesOf(6).empty());
    EXPECT_EQ(Selected(sw), 41u);
    // Another team's button.
    FrameNotify(FrameFindChild(sw, 44), 7, 0, 0);
    ASSERT_EQ(NoticesOf(6).size(), 1u);
    EXPECT_EQ(NoticesOf(6)[0].wparam, 43);
    EXPECT_EQ(Selected(sw), 43u);
    EXPECT_EQ(Checked(FrameFindChild(sw, 42)), 0u);
    EXPECT_EQ(Checked(FrameFindChild(sw, 44)), 1u);
    // Selecting through the record (fifth word), and a party the switch has no button for.
    const uint32_t pick[5] = {0, 0, 0, 0, 42};
    FrameSend(sw, kPtObserveSwitchMsgSelect, reinterpret_cast<intptr_t>(pick), 0);
    EXPECT_EQ(Selected(sw), 42u);
    const uint32_t unknown[5] = {0, 0, 0, 0, 77};
    FrameSend(sw, kPtObserveSwitchMsgSelect, reinterpret_cast<intptr_t>(unknown), 0);
    EXPECT_EQ(Selected(sw), 42u);
}

TEST_F(PtObserveTest, FourTeamsWrapIntoASecondRowWhenThePanelIsNarrow) {
    Teams(4);
    const FrameId sw = Create(&PtObserveSwitchProc, 0x300, 0);
    struct Case {
        float width;
        float height;
    };
    // Four buttons 25 apart and the menu button 8 further: 132 units on one row.
    const Case cases[] = {{300, 24}, {132, 24}, {120, 49}, {60, 74}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(FrameCalcSize(sw, FrameSize{c.width, 0}).h, c.height) << "width " << c.width;
    FrameSetRect(sw, FramePoint{0, 0}, FrameSize{60, 80});
    FrameLayoutPass();
    // Two buttons a row at 60 units: the third starts the second row at the left.
    const struct FrameRect first = FrameGetFrameRect(FrameFindChild(sw, 42));
    const struct FrameRect third = FrameGetFrameRect(FrameFindChild(sw, 44));
    const struct FrameRect fourth = FrameGetFrameRect(FrameFindChild(sw, 45));
    EXPECT_FLOAT_EQ(third.y1 - first.y1, 25.0f) << "the next row 25 units up";
    EXPECT_FLOAT_EQ(third.x1, first.x1) << "rows start at the left";
    EXPECT_FLOAT_EQ(fourth.x1 - third.x1, 25.0f);
}

TEST_F(PtObserveTest, ThePanelShowsTheChosenTeamsRosterAndPassesOnTheMenuRecord) {
    Teams(3);
    const FrameId panel = Create(&PtObserveProc, 0, 2);
    const auto shown = NoticesOf(kPtObserveNotifyShown);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].wparam, 41);
    auto roster = [panel] { return CtlViewGetContent(FrameFindChild(panel, kPtObserveChildView)); };
    EXPECT_EQ(PtRosterGetCount(roster(), kPtSelPlayer), 2u);

    const uint32_t pick[5] = {0, 0, 0, 0, 43};
    FrameSend(panel, kPtObserveMsgSelect, reinterpret_cast<intptr_t>(pick), 0);
    EXPECT_EQ(NoticesOf(kPtObserveNotifyShown).back().wparam, 43);
    EXPECT_EQ(Selected(FrameFindChild(panel, kPtObserveChildSwitch)), 43u);
    float h = 0;
    FrameSend(panel, kPtObserveMsgHeight, reinterpret_cast<intptr_t>(&h), 0);
    EXPECT_GT(h, 0.0f);

    FrameNotify(FrameFindChild(FrameFindChild(panel, kPtObserveChildSwitch), kPtObserveSwitchMenu), 6, 0, 0);
    const auto menu = NoticesOf(kPtObserveNotifyMenu);
    ASSERT_EQ(menu.size(), 1u);
    const auto* rec = reinterpret_cast<const PtObserveMenuRecord*>(menu[0].wparam);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->selected, 43u);
}

TEST_F(PtObserveTest, ServerDataWithoutAFirstMemberOrColourIsLoggedAndHandled) {
    Teams(2);
    svctest::SvcMsg(431).U(0).U(9).U(0).U(3).U(0).Str(L"Nobody").Deliver(); // a key without a party
    pf::BuildParty(60, {130}, false);
    svctest::SvcMsg(431).U(60).U(10).U(0).U(0).U(0).Str(L"Plain").Deliver(); // no team colour
    const FrameId sw = Create(&PtObserveSwitchProc, 0x300, 0);
    EXPECT_NE(FrameFindChild(sw, 42), 0u);
    EXPECT_NE(FrameFindChild(sw, 43), 0u);
    ASSERT_NE(FrameFindChild(sw, 61), 0u);
    EXPECT_EQ(PtObserveButtonGetTeam(FrameFindChild(sw, 61)), 7u) << "drawn in team colour 7";
    EXPECT_GE(LogCount(L"has no team colour"), 1u);
    EXPECT_GE(LogCount(L"has no first member"), 1u);
}

// A team's button carries its guild's emblem only when the team table says to show it and holds
// the guild's design; an emblem word beyond the emblem table (server data) takes entry 0.
TEST_F(PtObserveTest, ATeamButtonCarriesAnEmblemOnlyWhereTheTeamTableShowsOne) {
    struct Case {
        const char* name;
        uint32_t flags;  // of the team entry
        bool design;     // the guild's record sent
        uint32_t emblem; // its emblem word
        uint32_t want;
    };
    const Case cases[] = {
        {"no affiliation", 0, false, 0, 0},
        {"a guild not showing its emblem", kMsnTeamGuild, true, 3, 0},
        {"a guild showing its emblem", kMsnTeamGuild | kMsnTeamEmblem, true, 3, 1},
        {"the emblem shown but no design yet", kMsnTeamGuild | kMsnTeamEmblem, false, 3, 0},
        {"an emblem beyond the table", kMsnTeamGuild | kMsnTeamEmblem, true, 5000, 1},
    };
    uint32_t party = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++party;
        pf::BuildParty(party, {party + 100}, false);
        svctest::SvcMsg(431).U(party).U(party).U(c.flags).U(2).U(0).Str(L"Team").Deliver();
        if (c.design)
            svctest::SvcMsg(432).U(party).U(0x1F).U(0x2F).U(0x3F).U(1).U(2).U(c.emblem).U(0).U(0).U(0)
                .Str(L"Guild").Str(L"TAG").Deliver();
    }
    const FrameId sw = Create(&PtObserveSwitchProc, 0x300, 0);
    party = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++party;
        const FrameId b = FrameFindChild(sw, party + 1);
        ASSERT_NE(b, 0u);
        EXPECT_EQ(PtObserveButtonHasEmblem(b), c.want);
        EXPECT_EQ(PtObserveButtonGetTeam(b), 2u);
    }
}

TEST_F(PtObserveTest, AnObserversPartyWindowShowsTheObservedTeam) {
    Teams(2);
    MsCliCtx()->playFlags = 1u << 4;
    const FrameId w = Create(&PtFrameProc, 0x20, 89, 0, L"Party");
    const FrameId observe = FrameFindChild(w, kPtFrameChildObserve);
    ASSERT_NE(observe, 0u);
    EXPECT_EQ(FrameGetUserValue(observe), 41);
    EXPECT_EQ(FrameSend(w, kPtFrameMsgQuery, 0, 0), 1);
    const uint32_t pick[5] = {0, 0, 0, 0, 42};
    FrameSend(w, kPtFrameMsgObserved, reinterpret_cast<intptr_t>(pick), 0);
    EXPECT_EQ(FrameGetUserValue(observe), 42);
    MsCliCtx()->playFlags = 0;
}
