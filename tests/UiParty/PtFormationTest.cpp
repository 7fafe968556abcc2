// The formation panel in the UI harness, with the party, character and mission services fed
// through their own message handlers (PartyFeed.cpp) and the requests they send captured as
// record words: who sees the main button and the invite controls, entering by the map's kind
// (the full-party confirmation, the offered entry, the area options, battles), the mission
// selection's controls, the server's confirmations, the invite lock on a driven clock, the size
// limits and the mode choice.
#include "Ui/Controls/UiCtlSkin.h"
#include "tests/support/UiHarness.h"

#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Party/PtButtons.h"
#include "Ui/Party/PtFormation.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Party/PtUtil.h"
#include "Ui/UiMsg.h"
#include "tests/Svc/SvcKit.h"
#include "tests/UiParty/PartyFeed.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiparty_pt_formation_test {

namespace pf = partyfeed;

namespace {

using Requests = std::vector<std::vector<uint32_t>>;

// An outpost whose map asks for a full party before entering.
bool FullPartyOutpost(const ConstMissionRow& r) {
    // A minimum of two or more means a leader alone is always below it, which is what the
    // confirmation test needs. Types 4 and 15 and rows with flag 0x100000 are left out even when
    // they carry 0x100.
    return r.type != 4 && r.type != 15 && (r.flags & 0x100) && !(r.flags & 0x100000) && r.partyMin >= 2;
}

// The panel reads the test context's simulated clock (each test has its own context): it is
// moved forward to the wanted millisecond, wrapping as the clock does.
void SetNow(uint32_t ms) { TimeAdvance(ms - TimeGetMs()); }

// The target the invite bar sees through Agent(). It stays 0 in these tests, so the invite button
// depends on the typed name alone.
uint32_t g_agent = 0;
uint32_t Agent() { return g_agent; }

// Payload of kUiPartyTravelResult, sent by address, so the order and width of the fields must
// match what the panel reads from the message.
struct TravelRecord {
    uint32_t code;
    // Only kind 2 can open the entry dialog in the cases below; kind 8 does not, even with text.
    uint32_t kind;
    const wchar_t* text;
};

// Each test gets freshly started services on an outpost that forms parties, a clock at 5000 ms and
// no invite target. Party state goes in through the feed, the panel is opened with Panel(), and
// the requests it causes are read back with pf::Sent().
class PtFormationTest : public UiHarness {
public:
    // Builds the text table as "id text" lines. One map name depends on the mission table, so it
    // is looked up here and added at the end.
    std::string StringSource() const override {
        // The name of the first outpost that requires a full party (its confirmation names it).
        std::string fullName;
        // Stops at the first match, because FindMap also returns the first. The two searches must
        // settle on the same row, or the confirmation text would name a map without a string.
        for (uint32_t m = 0; m < kConstMissionCount && fullName.empty(); ++m) {
            const ConstMissionRow& r = *ConstMissionGet(m);
            // Bit n of the mask stands for map type n: 0, 1, 4 to 9, 11, 12 and 15 pass. Type 4
            // gives 0x9bf3 >> 4 = 0x9bf, an odd number, so it passes; type 2 gives 0x26fc, so it
            // does not. The check below 32 comes first because a longer shift of a 32-bit value is
            // undefined.
            const bool enters = r.type < 32 && ((0x9bf3u >> r.type) & 1) && !(r.flags & 0x1000000);
            // Rows with flag 0x80000 form no parties, so FindMap would pass over them as well.
            if (enters && !(r.flags & 0x80000) && FullPartyOutpost(r))
                fullName = std::to_string(r.name) + " Stonewatch\n";
        }
        // Text 1223 takes the map's name, its size and the party's size, in that order. With no
        // matching outpost the added name is empty, and the test that would read it skips itself.
        return "language 0\n1 ~\n2 |\n4 %num1%\n8 %str1%\n25 Yes\n26 No\n42 Caps Lock\n704 Someone\n"
               "1209 Kick\n1211 Cancel\n1212 Leave\n1214 Enter\n1219 Accept\n1220 Decline\n"
               "1223 %str1% needs %num1%, you are %num2%\n31436 Enter mission\n31437 Enter\n36701 Go\n"
               "39942 Leave the party\n51805 Not your hero\n51806 Only the leader\n52266 Search\n57810 Search\n"
               "61767 Battle\n61768 Arena\n61769 Hard\n64897 Normal\n68602 Invite\n51862 Pets\n56559 Allies\n" + fullName;
    }
    void SetUp() override {
        UiHarness::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be checked here before the services are touched.
        if (HasFatalFailure()) return;
        // Flags 0x100 and 0x100000 are both excluded, so the main button sends its request
        // directly, without a confirmation or area options. Room for two or more lets a party of
        // one still invite.
        m_outpost = FindMap([](const ConstMissionRow& r) {
            return r.type != 4 && r.type != 15 && !(r.flags & 0x100100) && r.partyMax >= 2;
        });
        ASSERT_LT(m_outpost, 877u) << "an outpost that forms parties";
        // FindMap has been switching the current map while it searched; the start on the chosen
        // map comes after it so that each test begins from that map.
        pf::Start(m_outpost);
        // The invite lock test counts its steps from this moment: its first press is also at 5000.
        SetNow(5000);
        g_agent = 0;
        PtInviteBarSetAgentSource(&Agent);
    }
    // Frames go first, while the services and the agent source they use are still in place. The
    // map row is reset here as well, because a failed ASSERT can leave a test before its own
    // reset.
    void TearDown() override {
        FrameDestroyChildren(parent);
        PtInviteBarSetAgentSource(nullptr);
        MissionCliTestSetMapRow(nullptr);
        pf::Finish();
        UiHarness::TearDown();
    }

    // The first map of the table where the party window offers entering and forming parties
    // and the row passes the test (877 when none).
    uint32_t FindMap(const std::function<bool(const ConstMissionRow&)>& test, uint32_t instance = 0) {
        // The instance kind is set before the search, since what a map allows is asked of the
        // services and not of the row alone. It stays set after the return.
        pf::SetInstance(instance);
        for (uint32_t m = 0; m < kConstMissionCount; ++m) {
            const ConstMissionRow* r = ConstMissionGet(m);
            if (!r || !test(*r)) continue;
            // The two questions below are about the current map, so each candidate has to be made
            // current first. A successful search therefore leaves the services on the map it
            // returns, a failed one on the last map it tried.
            pf::SetMap(m);
            if (PtMapAllowsEnter() && PtMapAllowsParty()) return m;
        }
        // One past the last valid map id, so callers test the result with "< 877".
        return 877;
    }
    FrameId Panel() { return Create(&PtFormationProc, 0, 1, 0, L"Formation"); }
    // The invite button and the edit box are children of the bar, not of the panel, so both are
    // reached through here.
    static FrameId Bar(FrameId panel) { return FrameFindChild(panel, kPtFormChildInviteBar); }
    static FrameId InviteButton(FrameId panel) { return FrameFindChild(Bar(panel), kPtInviteChildButton); }
    static FrameId Edit(FrameId panel) { return FrameFindChild(Bar(panel), kPtInviteChildEdit); }
    // A missing frame counts as not shown. Tests that must tell hidden from missing check the id
    // separately.
    static bool Shown(FrameId f) { return f && FrameIsShown(f); }
    // Sends the panel the main button's press notification without going through the button, so it
    // also works when the button is hidden or disabled. The tests of refused requests rely on
    // that.
    static void PressMain(FrameId panel) { FrameNotify(FrameFindChild(panel, kPtFormChildMain), 6, 0, 0); }
    // Notification 11 is the dialog's "yes"; the dialog id selects which of the panel's
    // confirmations is answered.
    static void Confirm(FrameId panel, uint32_t dialog) { FrameNotify(FrameFindChild(panel, dialog), 11, 0, 0); }
    // Goes to the button itself, unlike PressMain, so the button's own handling takes part and the
    // lock is tested with it.
    static void Invite(FrameId panel) { FrameSend(InviteButton(panel), kPtButtonMsgPress, 0, 0); }
    // Message 475 switches the pending operation on or off by its first word; the other two fields
    // stay neutral.
    static void Pending(bool on) { svctest::SvcMsg(475).U(on ? 1 : 0).U(0).Str(L"").Deliver(); }

    uint32_t m_outpost = 877;
};

} // namespace

// Leadership decides on the main button and the invite controls, while kick and leave are open to
// members too. A pending operation hides all four kinds for everyone.
TEST_F(PtFormationTest, TheLeaderSeesTheMainButtonAndInviteControlsAndNobodyDoesWhileAnOperationIsPending) {
    pf::BuildParty(31, {pf::kOwnPlayer, 6}, true);
    struct Case {
        bool leader, pending;
        bool main, invite, kick, leave;
    };
    const Case cases[] = {
        {true, false, true, true, true, true},
        {false, false, false, false, true, true},
        {true, true, false, false, false, false},
        {false, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        // Leadership and the pending flag are set before the panel opens, so the loop checks what
        // a new panel reads; the end of the test checks an open one.
        pf::SetLeader(c.leader);
        Pending(c.pending);
        const FrameId panel = Panel();
        const FrameId main = FrameFindChild(panel, kPtFormChildMain);
        // Shown() is false for a missing frame as well, so without this check the hidden cases
        // would pass on a panel that has no main button.
        ASSERT_NE(main, 0u) << "an outpost lets a party enter";
        EXPECT_EQ(Shown(main), c.main) << c.leader << c.pending;
        EXPECT_EQ(Shown(InviteButton(panel)), c.invite) << c.leader << c.pending;
        EXPECT_EQ(Shown(Edit(panel)), c.invite) << c.leader << c.pending;
        EXPECT_EQ(Shown(FrameFindChild(panel, kPtFormChildKick)), c.kick) << c.leader << c.pending;
        EXPECT_EQ(Shown(FrameFindChild(panel, kPtFormChildLeave)), c.leave) << c.leader << c.pending;
        EXPECT_TRUE(Shown(Bar(panel))) << "the roster always shows";
        EXPECT_FALSE(Shown(FrameFindChild(panel, kPtFormChildJoin)));
        EXPECT_FALSE(Shown(FrameFindChild(panel, kPtFormChildSeparator)));
        // 2 is the answer without an invitation to show; the window's tests get 4 once another
        // party's invitation is linked.
        EXPECT_EQ(FrameSend(panel, kPtFormMsgQuery, 0, 0), 2);
        FrameDestroy(panel);
        // Cleared so that the next case, and the part after the loop, do not start with the
        // operation still pending.
        Pending(false);
    }
    // The leadership changing under an open panel.
    pf::SetLeader(false);
    // This panel stays open while the leadership changes, so the controls must follow the
    // service's messages and not only the state at creation.
    const FrameId panel = Panel();
    EXPECT_FALSE(Shown(FrameFindChild(panel, kPtFormChildMain)));
    pf::SetLeader(true);
    EXPECT_TRUE(Shown(FrameFindChild(panel, kPtFormChildMain)));
    EXPECT_TRUE(Shown(InviteButton(panel)));
}

// The press only opens a dialog; the request and the waiting state come with the dialog's answer,
// and the server's answer ends the wait.
TEST_F(PtFormationTest, ALeaderBelowTheMapsMinimumConfirmsFirstAndNothingLeavesBefore) {
    const uint32_t map = FindMap(&FullPartyOutpost);
    if (map >= 877) GTEST_SKIP() << "the table has no outpost that requires a full party";
    pf::SetMap(map);
    // One player, against a minimum of at least two.
    pf::BuildParty(31, {pf::kOwnPlayer}, true);
    pf::SetLeader(true);
    const FrameId panel = Panel();
    // Emptied after the panel is open, so that only what the press causes is compared.
    pf::ClearSent();
    PressMain(panel);
    EXPECT_TRUE(pf::Sent().empty()) << "nothing before the confirmation";
    const FrameId dialog = FrameFindChild(panel, kPtFormChildConfirmFull);
    ASSERT_NE(dialog, 0u);
    EXPECT_TRUE(FrameHasProc(dialog, &UiDlgMsgSkinProc)) << "the UI's message dialog";
    // The text names the map, its size and the party's.
    PumpTexts();
    Array<wchar_t> text;
    CtlTextGetText(CtlViewGetContent(FrameFindChild(dialog, kDlgMsgChildMessage)), &text);
    // The number in the text is the map's maximum, although the minimum decides whether the dialog
    // appears. A map for eight would read "Stonewatch needs 8, you are 1".
    EXPECT_EQ(std::wstring(text.Count() ? text.Data() : L""),
              L"Stonewatch needs " + std::to_wstring(ConstMissionGet(map)->partyMax) + L", you are 1");
    EXPECT_EQ(PtFormationGetState(panel), 0u);
    Confirm(panel, kPtFormChildConfirmFull);
    // The word after 172 is 1 here, the same as for a plain entry; the server's own confirmation
    // sends 0 instead.
    EXPECT_EQ(pf::Sent(), (Requests{{172, 1}}));
    EXPECT_EQ(PtFormationGetState(panel), uint32_t(kPtFormSent));
    EXPECT_EQ(FrameIsEnabled(FrameFindChild(panel, kPtFormChildMain)), 0u) << "waiting for the answer";
    svctest::SvcMsg(485).U(2).Deliver(); // the server's answer
    EXPECT_EQ(PtFormationGetState(panel), 0u);
    EXPECT_EQ(FrameIsEnabled(FrameFindChild(panel, kPtFormChildMain)), 1u);
}

TEST_F(PtFormationTest, EnteringAsksWhatTheMapAndTheServersOfferCall) {
    const uint32_t plain = m_outpost;
    const uint32_t battle = FindMap([](const ConstMissionRow& r) { return r.type == 4; });
    // The map table has no area map that forms parties: the outpost's row with the area flag
    // stands in for one.
    ConstMissionRow areaRow = *ConstMissionGet(plain);
    // Only the copy is changed, so the shared table stays as it is. The service is given its
    // address, so the copy has to outlive the cases that use it.
    areaRow.flags |= 0x100000;
    struct Case {
        const char* what;
        uint32_t map;
        const ConstMissionRow* row; // in place of the table's
        // Sent with message 447. A 1 means the server offers the entry, which then goes out as
        // 170.
        uint32_t eventWord;
        bool session;
        Requests sent;
        uint32_t state;
    };
    // The offered entry wins over the area flag: the area row sends 161 without it and 170 with
    // it. In a battle outpost a pending selection changes 159 into 160. Only the area options
    // leave the panel blocked instead of waiting for an answer.
    const Case cases[] = {
        {"plain", plain, nullptr, 0, false, {{172, 1}}, kPtFormSent},
        {"plain, entry ready", plain, nullptr, 1, false, {{170}}, kPtFormSent},
        {"area", plain, &areaRow, 0, false, {{161}}, kPtFormBlocked},
        {"area, entry ready", plain, &areaRow, 1, false, {{170}}, kPtFormSent},
        {"battle", battle, nullptr, 0, false, {{159}}, kPtFormSent},
        {"battle, selection pending", battle, nullptr, 0, true, {{160}}, kPtFormSent},
    };
    ASSERT_LT(battle, 877u) << "a battle outpost";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Started anew for each case, so an offer or a selection from the case before cannot
        // change which request is sent.
        pf::Start(c.map);
        // Set after the start and before the panel opens, so that both the map checks and the
        // panel see the replaced row.
        MissionCliTestSetMapRow(c.row);
        ASSERT_EQ(PtMapAllowsEnter() && PtMapAllowsParty(), true);
        pf::BuildParty(31, {pf::kOwnPlayer, 6, 7, 8, 9, 10, 11, 12}, true);
        pf::SetLeader(true);
        svctest::SvcMsg(447).U(c.eventWord).Deliver();
        // Message 443 starts the battle's selection, the only difference between the last two
        // cases.
        if (c.session) svctest::SvcMsg(443).Deliver();
        const FrameId panel = Panel();
        pf::ClearSent();
        PressMain(panel);
        EXPECT_EQ(pf::Sent(), c.sent);
        EXPECT_EQ(PtFormationGetState(panel), c.state);
        FrameDestroy(panel);
        MissionCliTestSetMapRow(nullptr);
    }
}

// A waiting state without a request would never be ended by an answer, so the panel may enter it
// only when the service really sent something.
TEST_F(PtFormationTest, RequestsThatDoNotLeaveSetNoWaitingState) {
    pf::BuildParty(31, {pf::kOwnPlayer, 6}, true);
    pf::SetLeader(false);
    const FrameId panel = Panel();
    pf::ClearSent();
    // The main button is hidden from a member; the direct notification gets past that, so the
    // refusal tested is the service's.
    PressMain(panel);
    const uint32_t choice[2] = {m_outpost, 3};
    FrameSend(panel, kPtFormMsgMission, reinterpret_cast<intptr_t>(choice), 0);
    EXPECT_TRUE(pf::Sent().empty()) << "the service refuses a member";
    EXPECT_EQ(PtFormationGetState(panel), 0u) << "nothing to wait for";
    pf::SetLeader(true);
    // Had the refused presses left a wait behind, the button would come back disabled.
    EXPECT_EQ(FrameIsEnabled(FrameFindChild(panel, kPtFormChildMain)), 1u);
}

// The state goes from blocked, while the selection is open, to sent with the choice, and back to 0
// with the server's refusal. The main button is disabled in both states.
TEST_F(PtFormationTest, TheMissionSelectionBlocksEnteringAndItsChoiceGoesOutOnce) {
    pf::BuildParty(31, {pf::kOwnPlayer, 6}, true);
    pf::SetLeader(true);
    const FrameId panel = Panel();
    const FrameId main = FrameFindChild(panel, kPtFormChildMain);
    FrameSend(panel, kPtFormMsgSelectOpen, 1, 0);
    EXPECT_EQ(PtFormationGetState(panel), uint32_t(kPtFormBlocked));
    EXPECT_EQ(FrameIsEnabled(main), 0u);

    pf::ClearSent();
    // 877 is the first id past the table, 900 lies further out and 0xFFFFFFFF is the largest
    // possible word. Each must be logged and dropped before anything is sent.
    for (uint32_t bad : {877u, 900u, 0xFFFFFFFFu}) {
        const uint32_t choice[2] = {bad, 1};
        FrameSend(panel, kPtFormMsgMission, reinterpret_cast<intptr_t>(choice), 0);
    }
    EXPECT_TRUE(pf::Sent().empty()) << "a map the table does not have";
    EXPECT_GE(LogCount(L"mission choice with map id"), 3u);
    EXPECT_EQ(PtFormationGetState(panel), uint32_t(kPtFormBlocked)) << "ignored entirely";

    // The record is the map and a second word, passed by address; both go out after 173, followed
    // by a 0.
    const uint32_t choice[2] = {m_outpost, 3};
    FrameSend(panel, kPtFormMsgMission, reinterpret_cast<intptr_t>(choice), 0);
    EXPECT_EQ(pf::Sent(), (Requests{{173, m_outpost, 3, 0}}));
    EXPECT_EQ(PtFormationGetState(panel), uint32_t(kPtFormSent));
    EXPECT_EQ(FrameIsEnabled(main), 0u);
    // Closing the selection ends only the blocked state. If it also cleared the sent state, the
    // main button would be free before the server had answered.
    FrameSend(panel, kPtFormMsgSelectOpen, 0, 0);
    EXPECT_EQ(PtFormationGetState(panel), uint32_t(kPtFormSent)) << "closing keeps the wait";
    svctest::SvcMsg(446).U(2).Deliver(); // refused
    EXPECT_EQ(PtFormationGetState(panel), 0u);
    EXPECT_EQ(FrameIsEnabled(main), 1u);
}

// Three things must hold together for the dialog: the player leads, the kind is 2 and the text is
// not empty. Each later case breaks one of them.
TEST_F(PtFormationTest, TheServersConfirmationOpensADialogForTheLeaderOnlyWhenItHasText) {
    pf::BuildParty(31, {pf::kOwnPlayer, 6}, true);
    struct Case {
        bool leader;
        uint32_t kind;
        const wchar_t* text;
        bool dialog;
    };
    const Case cases[] = {
        {true, 2, L"\x0108\x0107Go now?\x0001", true},
        {true, 8, L"\x0108\x0107Refused\x0001", false},
        {false, 2, L"\x0108\x0107Go now?\x0001", false},
        {true, 2, L"", false},
        {true, 2, nullptr, false},
    };
    for (const Case& c : cases) {
        pf::SetLeader(c.leader);
        const FrameId panel = Panel();
        // The code is 80 in every case, so only the kind, the text and the leadership can make the
        // difference.
        const TravelRecord r{80, c.kind, c.text};
        Broadcast(kUiPartyTravelResult, &r);
        EXPECT_EQ(FrameFindChild(panel, kPtFormChildConfirmEntry) != 0, c.dialog) << c.leader << " " << c.kind;
        if (c.dialog) {
            pf::ClearSent();
            Confirm(panel, kPtFormChildConfirmEntry);
            EXPECT_EQ(pf::Sent(), (Requests{{172, 0}})) << "the server's own confirmation enters with 0";
        }
        // Takes the dialog of the first case with it; otherwise the next case would still find
        // one.
        FrameDestroy(panel);
    }
    EXPECT_GE(LogCount(L"without text"), 1u) << "the text-less confirmation is logged";
}

// The lock runs for 1000 ms from the last press that was sent. A press inside it is dropped and
// does not extend it.
TEST_F(PtFormationTest, InvitePressesInsideASecondAreDroppedAcrossTheClocksWrapAndANewAgentLiftsTheLock) {
    pf::BuildParty(31, {pf::kOwnPlayer}, true);
    pf::SetLeader(true);
    const FrameId panel = Panel();
    ASSERT_TRUE(Shown(InviteButton(panel)));
    EXPECT_EQ(FrameIsEnabled(InviteButton(panel)), 0u) << "nothing typed, no target";
    EXPECT_EQ(PtInviteButtonGetImage(InviteButton(panel)), 8u);
    // The bar is told about the text by the edit notification below; the button is checked only
    // after that.
    CtlEditSetText(Edit(panel), L"Orrin Vale");
    FrameNotify(Edit(panel), 6, 0, 0);
    EXPECT_EQ(FrameIsEnabled(InviteButton(panel)), 1u);
    EXPECT_EQ(PtInviteButtonGetImage(InviteButton(panel)), 6u);

    struct Step {
        uint32_t now;
        bool newAgent;
        bool sent;
    };
    // The distance to the last sent press decides: 5999 is 999 ms after 5000 and is dropped.
    // Across the wrap, 0x100 - 0xFFFFFE00 is 0x300, or 768 ms, and is dropped; 0x1E8 gives 0x3E8,
    // exactly 1000, and is sent, although the dropped press was only 232 ms before. Comparing the
    // times directly instead of their unsigned difference would fail here.
    const Step steps[] = {
        {5000, false, true},        {5999, false, false},      {6999, false, true},  {7500, false, false},
        {7500, true, true},         {7600, false, false},      {0xFFFFFE00u, false, true},
        {0x00000100u, false, false}, {0x000001E8u, false, true},
    };
    for (const Step& s : steps) {
        SetNow(s.now);
        // The selection message comes at the same millisecond as the press just dropped, so only
        // the message can have lifted the lock.
        if (s.newAgent) {
            const uint32_t selection[6] = {0, 0, 0, 0, 0, 0};
            Broadcast(0x10000020, selection);
        }
        pf::ClearSent();
        Invite(panel);
        // Has to stop the test on a mismatch, because the next check reads the first request.
        ASSERT_EQ(pf::Sent().size(), s.sent ? 1u : 0u) << "at " << s.now;
        if (s.sent) {
            EXPECT_EQ(pf::Sent()[0][0], 168u) << "the typed name goes by name";
        }
    }
    // Losing the focus clears the box: with no target the button goes dim.
    FrameNotify(Edit(panel), 8, 0, 0);
    EXPECT_EQ(CtlEditGetTextLength(Edit(panel)), 0u);
    EXPECT_EQ(FrameIsEnabled(InviteButton(panel)), 0u);
}

// A full party hides the invite controls, except on type 4 maps, where they stay.
TEST_F(PtFormationTest, TheInviteControlsFollowTheMapsLimitsExceptOnMapType4) {
    const uint32_t free = FindMap([](const ConstMissionRow& r) { return r.type == 4 && r.partyMax >= 1; });
    struct Case {
        uint32_t map;
        bool full;
        bool shown;
    };
    const Case cases[] = {
        {m_outpost, false, true},
        {m_outpost, true, false},
        {free, false, true},
        {free, true, true},
    };
    for (const Case& c : cases) {
        // Happens when the search for a type 4 map found nothing; the outpost's cases still run.
        if (c.map >= 877) continue; // the table has no such map
        pf::Start(c.map);
        const uint32_t max = ConstMissionGet(c.map)->partyMax;
        std::vector<uint32_t> players{pf::kOwnPlayer};
        // Adds ids from 6 upwards until the party is full: a maximum of 4 gives the own player, 6,
        // 7 and 8. When the party is not to be full the loop adds nobody.
        for (uint32_t p = 6; players.size() < (c.full ? max : 1); ++p) players.push_back(p);
        pf::BuildParty(31, players, true);
        pf::SetLeader(true);
        const FrameId panel = Panel();
        EXPECT_EQ(Shown(InviteButton(panel)), c.shown) << "map " << c.map << " full " << c.full;
        EXPECT_EQ(Shown(Edit(panel)), c.shown) << "map " << c.map << " full " << c.full;
        FrameDestroy(panel);
    }
}

TEST_F(PtFormationTest, TheModeChoiceLivesWhileOfferedAndDrawsTheCurrentMode) {
    pf::BuildParty(31, {pf::kOwnPlayer, 6}, true);
    pf::SetLeader(true);
    const FrameId panel = Panel();
    EXPECT_EQ(FrameFindChild(panel, kPtFormChildMode), 0u) << "not offered";
    // Delivered with the panel already open, so the panel has to create the mode control in answer
    // to the message.
    svctest::SvcMsg(112).U(1).Deliver();
    const FrameId mode = FrameFindChild(panel, kPtFormChildMode);
    ASSERT_NE(mode, 0u);
    const FrameId hard = FrameFindChild(mode, kPtModeChildHard), normal = FrameFindChild(mode, kPtModeChildNormal);
    struct Case {
        uint32_t flag;
        bool leader, pending;
        uint32_t hardImage, normalImage;
        bool enabled;
    };
    // The current mode keeps its image whether or not it can be changed: 1 for normal, 4 for hard.
    // The other one shows the difference, hard going from 3 to 5 and normal from 0 to 2 when the
    // player is no leader or an operation is pending.
    const Case cases[] = {
        {0, true, false, 3, 1, true},
        {1, true, false, 4, 0, true},
        {0, false, false, 5, 1, false},
        {1, true, true, 4, 2, false},
    };
    for (const Case& c : cases) {
        svctest::SvcMsg(448).U(c.flag).Deliver();
        pf::SetLeader(c.leader);
        Pending(c.pending);
        EXPECT_EQ(PtModeButtonGetImage(hard), c.hardImage) << c.flag << c.leader << c.pending;
        EXPECT_EQ(PtModeButtonGetImage(normal), c.normalImage) << c.flag << c.leader << c.pending;
        EXPECT_EQ(FrameIsEnabled(mode) != 0, c.enabled) << c.flag << c.leader << c.pending;
        Pending(false);
    }
    pf::SetLeader(true);
    // Back to normal mode, so the click on hard below is a real change.
    svctest::SvcMsg(448).U(0).Deliver();
    pf::ClearSent();
    FrameMouseMsg down{0, 0, 1, 1, 1, 1, 0};
    FrameMsgSend(hard, 34, reinterpret_cast<intptr_t>(&down), 0);
    EXPECT_EQ(pf::Sent(), (Requests{{162, 1}}));
    // The flag changes with the request, without waiting for an answer from the server.
    EXPECT_EQ(PartyCliGetModeFlag(), 1u) << "recorded at once";
    // Removes the control with its two buttons, so the ids held above must not be used after this.
    svctest::SvcMsg(112).U(0).Deliver();
    EXPECT_EQ(FrameFindChild(panel, kPtFormChildMode), 0u) << "no longer offered";
}

// A battle chosen before the selection has started is kept in the panel while the main button's
// request starts the selection. Once the selection runs, a choice is used directly and not kept.
TEST_F(PtFormationTest, ABattleChosenElsewhereIsRememberedUntilTheSelectionStarts) {
    const uint32_t battle = FindMap([](const ConstMissionRow& r) { return r.type == 4; });
    if (battle >= 877) GTEST_SKIP() << "the table has no battle outpost";
    pf::Start(battle);
    pf::BuildParty(31, {pf::kOwnPlayer, 6}, true);
    pf::SetLeader(true);
    const FrameId panel = Panel();
    pf::ClearSent();
    const uint32_t key = 77;
    Broadcast(kUiMsgBattleChosen, &key);
    EXPECT_EQ(PtFormationGetBattleKey(panel), 77u);
    // 159 and not 160, because no selection is pending yet.
    EXPECT_EQ(pf::Sent(), (Requests{{159}})) << "the main button pressed for it";
    svctest::SvcMsg(442).U(0).Deliver();
    svctest::SvcMsg(443).Deliver(); // the selection started
    EXPECT_EQ(PtFormationGetBattleKey(panel), 0u) << "used once";
    // The selection is now running, so the same message must leave no key behind that a later
    // selection would pick up.
    Broadcast(kUiMsgBattleChosen, &key);
    EXPECT_EQ(PtFormationGetBattleKey(panel), 0u) << "while pending it is chosen at once";
    svctest::SvcMsg(446).U(2).Deliver();
    EXPECT_EQ(PtFormationGetBattleKey(panel), 0u);
}

} // namespace uiparty_pt_formation_test
