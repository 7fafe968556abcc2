// The minion window and its roster in the UI harness, with the party service fed through its own
// calls and the allied agents' character flags through NPC definitions (PartyFeed.cpp): agents
// sorted into the two lists by flags 0x100 and 0x4000 (0x4000 winning), style 0x1000 keeping only
// agents with 0x400, headers shown while their list has rows, the changed flag read once, server
// repeats and strays logged, the selection relayed, and the window's close and size fitting.
#include "tests/support/UiHarness.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Party/PtMinions.h"
#include "Ui/Party/PtRows.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Party/PtUtil.h"
#include "tests/UiParty/PartyFeed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiparty_pt_minions_test {

// A neighbour may include <windows.h> first, whose function FrameRect hides the type.
using FrameRect = struct ::FrameRect;

namespace pf = partyfeed;

namespace {

intptr_t MinionBarStandIn(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgSizeQuery) {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, 18};
        return 0;
    }
    if (msg->frame && msg->code >= kCtlMsgFirst && msg->code < kUiMsgBase) return 0;
    return FrameDefaultProc(msg, wparam, lparam);
}

struct MinionNote {
    uint32_t party;
    const void* pointer;
};

// Agents 701-706 and their character flags.
const std::vector<std::pair<uint32_t, uint32_t>> kMinionAgents = {
    {701, 0x100}, {702, 0x4000}, {703, 0x4500}, {704, 0x0}, {705, 0x500}, {706, 0x4400},
};

class PtMinionsTest : public UiHarness {
public:
    std::string StringSource() const override { return "language 0\n88052 Minions\n94075 Spirits\n"; }
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        uint32_t map = 877;
        for (uint32_t m = 0; m < kConstMissionCount && map == 877; ++m)
            if (const ConstMissionRow* r = ConstMissionGet(m); r && r->partyMax >= 4) map = m;
        ASSERT_LT(map, 877u);
        pf::Start(map);
        pf::FlaggedAgents(kMinionAgents);
        PtNameBarSetBase(&MinionBarStandIn);
        pf::BuildParty(31, {pf::kOwnPlayer}, true);
    }
    void TearDown() override {
        FrameDestroyChildren(parent);
        PtNameBarSetBase(nullptr);
        pf::Finish();
        UiHarness::TearDown();
    }

    FrameId Roster(uint32_t style) {
        const FrameId r = Create(&PtMinionContentProc, style, 1, reinterpret_cast<intptr_t>(&m_party), nullptr);
        FrameSetRect(r, FramePoint{100, 100}, FrameSize{300, 400});
        Step(0.016f);
        return r;
    }
    static std::vector<uint32_t> Keys(FrameId roster, uint32_t list) {
        std::vector<uint32_t> out;
        for (FrameId r = FrameGetFirstChild(FrameFindChild(roster, list)); r; r = FrameGetNextChild(r))
            out.push_back(FrameGetChildId(r));
        return out;
    }
    static uint32_t HeaderShown(FrameId roster, uint32_t header) {
        const FrameId h = FrameFindChild(roster, header);
        return h && FrameIsShown(h) ? 1 : 0;
    }
    static uint32_t Changed(FrameId roster) {
        uint32_t changed = 7;
        FrameSend(roster, kPtMinionMsgChanged, reinterpret_cast<intptr_t>(&changed), 0);
        return changed;
    }

    const uint32_t m_party = 0;
};

TEST_F(PtMinionsTest, AgentsAreSortedByTheirFlagsAndStyle0x1000KeepsOnlyListedOnes) {
    for (uint32_t a = 701; a <= 706; ++a) pf::AddAlly(31, a);
    struct Case {
        uint32_t style;
        std::vector<uint32_t> first, second;
    } cases[] = {
        {0, {701, 705}, {702, 703, 706}},
        {kPtMinionStyleFlagged, {705}, {703, 706}},
    };
    for (const Case& c : cases) {
        const FrameId roster = Roster(c.style);
        EXPECT_EQ(Keys(roster, kPtMinionListFirst), c.first) << c.style;
        EXPECT_EQ(Keys(roster, kPtMinionListSecond), c.second) << c.style << ": both flags list in list 2 only";
        EXPECT_EQ(HeaderShown(roster, kPtMinionHeaderFirst), 1u);
        EXPECT_EQ(HeaderShown(roster, kPtMinionHeaderSecond), 1u);
        FrameDestroy(roster);
    }
    // Disabling reaches the rows; rows added meanwhile arrive disabled.
    const FrameId roster = Roster(0);
    FrameEnable(roster, 0);
    EXPECT_EQ(FrameIsEnabled(FrameFindChild(FrameFindChild(roster, kPtMinionListFirst), 701)), 0u);
    PartyCliRemoveMinion(31, 701);
    ASSERT_EQ(FrameFindChild(FrameFindChild(roster, kPtMinionListFirst), 701), 0u);
    pf::AddAlly(31, 701);
    ASSERT_NE(FrameFindChild(FrameFindChild(roster, kPtMinionListFirst), 701), 0u);
    EXPECT_EQ(FrameIsEnabled(FrameFindChild(FrameFindChild(roster, kPtMinionListFirst), 701)), 0u);
    FrameEnable(roster, 1);
    EXPECT_EQ(FrameIsEnabled(FrameFindChild(FrameFindChild(roster, kPtMinionListFirst), 701)), 1u);
    FrameDestroy(roster);
    // Style 0x8000 builds nothing at all.
    const FrameId none = Roster(kPtMinionStyleNone);
    EXPECT_EQ(FrameGetFirstChild(none), 0u);
}

TEST_F(PtMinionsTest, AddingAndRemovingFollowTheServiceAndItsStraysAreLogged) {
    const FrameId roster = Roster(0);
    EXPECT_EQ(HeaderShown(roster, kPtMinionHeaderFirst), 0u) << "no minions: no header";
    EXPECT_EQ(HeaderShown(roster, kPtMinionHeaderSecond), 0u);
    Changed(roster);

    pf::AddAlly(31, 702);
    EXPECT_EQ(Keys(roster, kPtMinionListSecond), (std::vector<uint32_t>{702}));
    EXPECT_EQ(HeaderShown(roster, kPtMinionHeaderSecond), 1u);
    EXPECT_EQ(HeaderShown(roster, kPtMinionHeaderFirst), 0u);
    EXPECT_EQ(Changed(roster), 1u) << "an ally added";
    EXPECT_EQ(Changed(roster), 0u) << "read once";

    // A second add for a listed ally (the service dedups; a repeat notice may still come).
    const uint32_t again = 702;
    const MinionNote note{0, &again};
    Broadcast(kUiPartyMinionAdded, &note);
    EXPECT_EQ(Keys(roster, kPtMinionListSecond), (std::vector<uint32_t>{702}));
    EXPECT_EQ(LogCount(L"minion 702 added twice"), 1u);
    // Another party's ally and an agent with neither flag are not listed.
    pf::AddAlly(40, 701);
    pf::AddAlly(31, 704);
    EXPECT_TRUE(Keys(roster, kPtMinionListFirst).empty());

    // Removing the last ally of list 2 hides its header; an unlisted removal changes nothing.
    const uint32_t gone[2] = {0, 702};
    Broadcast(kUiPartyMinionRemoved, gone);
    EXPECT_TRUE(Keys(roster, kPtMinionListSecond).empty());
    EXPECT_EQ(HeaderShown(roster, kPtMinionHeaderSecond), 0u);
    Broadcast(kUiPartyMinionRemoved, gone);
    EXPECT_EQ(LogCount(L"minion 702 removed but not listed"), 1u);
    const uint32_t stranger[2] = {0, 9999};
    Broadcast(kUiPartyMinionRemoved, stranger);
    EXPECT_TRUE(FrameIsValid(roster));
}

TEST_F(PtMinionsTest, ARowsClickBecomesTheSelectionAndIsRaised) {
    pf::AddAlly(31, 701);
    pf::AddAlly(31, 703);
    const FrameId roster = Roster(0);
    ClearNotices();
    const FrameId row = FrameFindChild(FrameFindChild(roster, kPtMinionListSecond), 703);
    ASSERT_TRUE(row);
    const PtSelection pick{kPtSelHenchman, 1, 703};
    FrameNotify(row, kPtRowNotifyClick, reinterpret_cast<intptr_t>(&pick), 0);
    PtSelection s{};
    FrameSend(roster, kPtMinionMsgSelection, reinterpret_cast<intptr_t>(&s), 0);
    EXPECT_EQ((std::vector<uint32_t>{s.kind, s.selected, s.key}), (std::vector<uint32_t>{kPtSelHenchman, 1, 703}));
    EXPECT_EQ(NoticesOf(kPtMinionNotifySelection, roster).size(), 1u);
    // A deselection for another key is ignored; for the selected one it clears.
    const FrameId other = FrameFindChild(FrameFindChild(roster, kPtMinionListFirst), 701);
    const PtSelection stale{kPtSelHenchman, 0, 701};
    FrameNotify(other, kPtRowNotifyClick, reinterpret_cast<intptr_t>(&stale), 0);
    FrameSend(roster, kPtMinionMsgSelection, reinterpret_cast<intptr_t>(&s), 0);
    EXPECT_EQ(s.key, 703u);
    // The selected ally going clears the selection.
    const uint32_t gone[2] = {0, 703};
    Broadcast(kUiPartyMinionRemoved, gone);
    FrameSend(roster, kPtMinionMsgSelection, reinterpret_cast<intptr_t>(&s), 0);
    EXPECT_EQ(s.selected, 0u);
}

TEST_F(PtMinionsTest, TheWindowHoldsTheRosterClosesByNotificationAndFitsItsSize) {
    pf::AddAlly(31, 701);
    const FrameId w = CreateAt(&PartyMinionsProc, FrameRect{100, 100, 400, 400}, 0, 46, 0, L"PartyMinions");
    Step(0.016f);
    const FrameId view = FrameFindChild(w, kPtMinionsChildView);
    ASSERT_TRUE(view);
    const FrameId roster = CtlViewGetContent(view);
    ASSERT_TRUE(roster);
    EXPECT_EQ(Keys(roster, kPtMinionListFirst), (std::vector<uint32_t>{701}));

    // A party change refits the window: at its width, at least 200 x 50.
    FrameSetRect(w, FramePoint{100, 100}, FrameSize{120, 20});
    const uint32_t change[2] = {0, 5};
    Broadcast(kPtPartyChangeCodes[0], change);
    FrameSize size{0, 0};
    FrameGetGeometry(w, nullptr, &size, nullptr, nullptr);
    EXPECT_GE(size.w, 200.0f);
    EXPECT_GE(size.h, 50.0f);

    // The view's recount asks the roster whether it changed (and so clears the flag): a refit
    // after an ally came.
    pf::AddAlly(31, 702);
    FrameSetRect(w, FramePoint{100, 100}, FrameSize{120, 20});
    FrameNotify(view, 0x7FFFFFFF, 0, 0);
    FrameGetGeometry(w, nullptr, &size, nullptr, nullptr);
    EXPECT_GE(size.w, 200.0f) << "refitted";
    EXPECT_GE(size.h, 50.0f);
    uint32_t changed = 7;
    FrameSend(roster, kPtMinionMsgChanged, reinterpret_cast<intptr_t>(&changed), 0);
    EXPECT_EQ(changed, 0u) << "the window read the change";

    ClearNotices();
    FrameClose(w);
    EXPECT_EQ(NoticesOf(kPtMinionsNotifyClose, w).size(), 1u);
}

} // namespace

} // namespace uiparty_pt_minions_test
