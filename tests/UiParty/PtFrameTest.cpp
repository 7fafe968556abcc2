// The party window in the UI harness, with the party and mission services fed through their own
// message handlers (PartyFeed.cpp): its content and decoration by place, its title with the
// party's size, its tint, its size fitting and what it passes on to the in-game view.
#include "tests/support/UiHarness.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstItem.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrTypes.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Party/PtButtons.h"
#include "Ui/Party/PtFormation.h"
#include "Ui/Party/PtFrame.h"
#include "Ui/Party/PtRoster.h"
#include "Ui/Party/PtRows.h"
#include "Ui/Party/PtTest.h"
#include "tests/UiParty/PartyFeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace pf = partyfeed;

namespace {

// The tints the window sends its decoration.
std::vector<Color32>& Tints() {
    // One list shared by the recorder, which is a plain function without a fixture, and the tests.
    // It outlives each test, so it has to be cleared before use.
    static std::vector<Color32> tints;
    return tints;
}
// Pushed on top of the window's own proc. It notes the colour and hands every message on, so the
// window goes on working as before.
intptr_t TintRecorder(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The colour is copied out of the message at once; a highlight without one is not recorded.
    if (msg->code == kUiMsgHighlight && wparam) Tints().push_back(*reinterpret_cast<const Color32*>(wparam));
    return FrameDefaultProc(msg, wparam, lparam);
}

// The name bars stand on a fixed-height stand-in: the agent status bar needs the agent world.
intptr_t BarStandIn(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Takes the full width on offer and a height of 18, so the rows have a known size without an
    // agent. Nothing is written when the query brings no place for the answer.
    if (msg->code == kFrameMsgSizeQuery) {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, 18};
        return 0;
    }
    // The name bar's own messages end here, since there is no status bar below to take them. The
    // test covers the whole range from first to last id.
    if (msg->code >= kPtNameBarMsgAgent && msg->code <= kPtNameBarMsgSelected) return 0;
    return FrameDefaultProc(msg, wparam, lparam);
}

// What the window gets as its random number. A test that depends on the colour sets it before the
// retint.
uint32_t g_random = 0;
uint32_t FixedRandom() { return g_random; }

// Opens the whole party window on a map that forms parties, with fixed name bars and a fixed
// random source. The party is left to each test, because one of them needs the window without any.
class PtFrameTest : public UiHarness {
public:
    // Text 52068 is the title with the party's size and the map's maximum, which the title checks
    // compare word for word.
    std::string StringSource() const override {
        return "language 0\n1 ~\n2 |\n4 %num1%\n8 %str1%\n1207 Party\n52068 Party %num1%/%num2%\n"
               "51862 Pets\n56559 Allies\n42 Caps Lock\n704 Someone\n68602 Invite\n57810 Search\n52266 Search\n"
               "1214 Enter\n31436 Enter mission\n31437 Enter\n36701 Go\n61767 Battle\n61768 Arena\n";
    }
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        m_map = pf::FindMap(2, 0, 0x80000);
        // The second search runs only when the first found no map.
        if (m_map >= 877) m_map = pf::FindMap(4, 0, 0x80000);
        ASSERT_LT(m_map, 877u) << "a map that forms parties";
        pf::Start(m_map);
        // Set before any window is created, so that no row is built on the real status bar.
        PtNameBarSetBase(&BarStandIn);
        PtFrameSetRandom(&FixedRandom);
        Tints().clear();
    }
    void TearDown() override {
        // The windows must be gone before the name bar base, the random source and the services
        // they use are reset.
        FrameDestroyChildren(parent);
        PtFrameSetRandom(nullptr);
        PtNameBarSetBase(nullptr);
        MissionCliTestSetMapRow(nullptr);
        pf::Finish();
        UiHarness::TearDown();
    }

    FrameId Window() { return Create(&PtFrameProc, 0x20, 89, 0, L"Party"); }
    std::wstring Title(FrameId w) {
        // The title is a text that is resolved later; without pumping, the old one could still be
        // read after a party change.
        PumpTexts();
        const wchar_t* t = FrameGetTitle(w);
        return t ? t : L"";
    }
    static FrameSize SizeOf(FrameId f) {
        // Geometry is brought up to date by the layout pass, so a size read before it could be the
        // one from before the change.
        FrameLayoutPass();
        FrameSize s{0, 0};
        FrameGetGeometry(f, nullptr, &s, nullptr, nullptr);
        return s;
    }
    // The roster inside the formation panel or the team instance's view.
    static FrameId RosterOf(FrameId w) {
        // Here the roster sits three levels down: formation panel, invite bar, and the view whose
        // content it is. On a map without parties there is no bar, and the result is expected to
        // be 0.
        if (const FrameId panel = FrameFindChild(w, kPtFrameChildFormation))
            return CtlViewGetContent(FrameFindChild(FrameFindChild(panel, kPtFormChildInviteBar), kPtInviteChildView));
        if (const FrameId view = FrameFindChild(w, kPtFrameChildRoster)) return CtlViewGetContent(view);
        return 0;
    }

    uint32_t m_map = 877;
};

} // namespace

TEST_F(PtFrameTest, DecorationAndContentFollowThePlace) {
    struct Case {
        uint32_t instance;
        bool noParty;
        uint32_t deco, content;
    };
    // The map table has no map without parties: the party map's row with that flag stands in.
    ConstMissionRow compactRow = *ConstMissionGet(m_map);
    // Only the copy gets the flag. It is declared outside the loop, so it lives as long as the
    // service holds its address.
    compactRow.flags |= 0x80000;
    // Decoration and content are chosen separately: instance kinds 1 and 2 share a decoration, but
    // only kind 1 shows the bare roster in place of the formation panel.
    const Case cases[] = {
        {0, false, kPtFrameDecoParty, kPtFrameChildFormation},
        {0, true, kPtFrameDecoCompact, kPtFrameChildFormation},
        {1, false, kPtFrameDecoInstance, kPtFrameChildRoster},
        {2, false, kPtFrameDecoInstance, kPtFrameChildFormation},
    };
    pf::BuildParty(31, {pf::kOwnPlayer}, true);
    for (const Case& c : cases) {
        pf::SetMap(m_map);
        // A null row puts the table's own row back, so each case states its row anew.
        MissionCliTestSetMapRow(c.noParty ? &compactRow : nullptr);
        pf::SetInstance(c.instance);
        EXPECT_EQ(PtFrameDecorationFlags(), c.deco) << "instance " << c.instance;
        const FrameId w = Window();
        EXPECT_TRUE(FrameHasProc(w, &UiCtlDlgProc));
        if (c.deco == kPtFrameDecoCompact) {
            // The compact window starts 150 wide, its default size 150 x 50.
            uint32_t def[2] = {};
            FrameGetDefaultSize(def, w);
            EXPECT_EQ(def[0], 150u);
            EXPECT_EQ(def[1], 50u);
            EXPECT_EQ(SizeOf(w).w, 150.0f);
        }
        // Checks all three possible children, so a second content beside the expected one fails
        // too.
        for (uint32_t id : {kPtFrameChildRoster, kPtFrameChildFormation, kPtFrameChildObserve})
            EXPECT_EQ(FrameFindChild(w, id) != 0, id == c.content) << "instance " << c.instance << " child " << id;
        // Without parties the formation panel has no invite bar, so no roster.
        EXPECT_EQ(RosterOf(w) != 0, !c.noParty) << "instance " << c.instance;
        FrameDestroy(w);
        MissionCliTestSetMapRow(nullptr);
    }
}

// The title has to follow changes to the own party, 31, and ignore those of another.
TEST_F(PtFrameTest, APartyOfOneShowsOneRowNoHeadersAndItsSizeInTheTitle) {
    pf::BuildParty(31, {pf::kOwnPlayer}, true);
    const FrameId w = Window();
    FrameSetRect(w, FramePoint{100, 100}, FrameSize{300, 200});
    const FrameId roster = RosterOf(w);
    ASSERT_NE(roster, 0u);
    EXPECT_EQ(PtRosterGetCount(roster, kPtSelPlayer), 1u);
    EXPECT_EQ(PtRosterGetTotal(roster), 1u);
    for (uint32_t header : {kPtRosterHeaderAllies, kPtRosterHeaderPets}) {
        const FrameId h = FrameFindChild(roster, header);
        // A header may be missing or merely hidden; either way the player sees none.
        EXPECT_TRUE(!h || !FrameIsShown(h)) << "header " << header;
    }
    const uint32_t max = ConstMissionGet(m_map)->partyMax;
    EXPECT_EQ(Title(w), L"Party 1/" + std::to_wstring(max));

    pf::AddPlayer(31, 6);
    EXPECT_EQ(Title(w), L"Party 2/" + std::to_wstring(max));
    // Party 40, player 9: a party that was never built, so the window must manage with an id it
    // does not know.
    const uint32_t other[2] = {40, 9};
    Broadcast(kUiPartyPlayerRemoved, other); // another party: no retitle, no harm
    EXPECT_EQ(Title(w), L"Party 2/" + std::to_wstring(max));
}

TEST_F(PtFrameTest, AWidthOfZeroSkipsTheRefitAndAPlacedWindowFitsItsContent) {
    // A window not placed yet has no width: a party change sets its default size only.
    pf::BuildParty(31, {pf::kOwnPlayer}, true);
    const FrameId w = Window();
    // Both records start zeroed, so the byte comparison below sees only what the two calls wrote.
    FramePlacement before{}, after{};
    FrameGetPlacement(w, &before);
    pf::AddPlayer(31, 6);
    FrameGetPlacement(w, &after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "width 0: the size stays";

    // Deliberately smaller than the window's minimum in width and too low for its content, so the
    // next party change has to enlarge it both ways.
    FrameSetRect(w, FramePoint{100, 100}, FrameSize{120, 10});
    FrameLayoutPass();
    pf::AddPlayer(31, 7);
    const FrameSize fitted = SizeOf(w);
    EXPECT_GE(fitted.w, 200) << "at least 200 wide";
    // The content is asked for its size at the old width of 120, and the wider of that and 200 is
    // taken.
    EXPECT_FLOAT_EQ(fitted.w, std::max(200.0f, FrameCalcSize(w, FrameSize{120, 0}).w)) << "or what the content wants";
    // The default height leaves out the invite bar with the roster, which scrolls.
    const FrameId formation = FrameFindChild(w, kPtFrameChildFormation);
    // Subtracts the invite bar because its roster can scroll and so must not force the window's
    // default height.
    const float content = FrameCalcSize(formation, FrameSize{0, 0}).h -
                          FrameCalcSize(FrameFindChild(formation, kPtFormChildInviteBar), FrameSize{0, 0}).h;
    uint32_t def[2] = {0, 0};
    FrameGetDefaultSize(def, w);
    EXPECT_EQ(def[0], 200u);
    // 100 is added for the decoration and the sum rounded to a whole number: content of 84.6 would
    // give 185.
    EXPECT_EQ(def[1], uint32_t(std::lround(content + 100)));
    EXPECT_GE(fitted.h, content + 100) << "the content with room for the decoration";
}

// Instance kind 1 would show the roster, but no party was built, so there is nothing to show. The
// window must still open and answer its messages.
TEST_F(PtFrameTest, ATeamInstanceWithoutAnOwnPartyStaysEmptyAndUntinted) {
    pf::SetInstance(1);
    const FrameId w = Window();
    EXPECT_EQ(FrameFindChild(w, kPtFrameChildRoster), 0u);
    EXPECT_EQ(FrameFindChild(w, kPtFrameChildFormation), 0u);
    EXPECT_GE(HvLogLines::Count(L"without an own party"), 1u);
    // Preset to -1, a size no layout would give, so an untouched answer can be told from an answer
    // of zero.
    FrameSize answer{-1, -1};
    FrameSizeQuery q{300, 0, &answer};
    FrameMsgSend(w, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
    EXPECT_FLOAT_EQ(answer.w, -1) << "no content: nothing answered, nothing asserted";
    EXPECT_EQ(FrameSend(w, kPtFrameMsgQuery, 0, 0), 0);
}

TEST_F(PtFrameTest, ARetintTakesATeamColourWithAlpha190FromTheRandomSource) {
    pf::BuildParty(31, {pf::kOwnPlayer}, true);
    const FrameId w = Window();
    // Pushed after creation, so it sees only the messages that come from now on.
    FramePushProc(w, &TintRecorder, 0);
    struct Case {
        uint32_t random, team;
    };
    // The team is the random number modulo 8, plus 1: 7 gives 8, and 0xFFFFFFF9 leaves 1 and gives
    // 2. The last case also needs the number to be taken as unsigned; as a signed -7 it would
    // leave a negative remainder.
    const Case cases[] = {{0, 1}, {6, 7}, {7, 8}, {0xFFFFFFF9u, 2}};
    for (const Case& c : cases) {
        Tints().clear();
        g_random = c.random;
        Broadcast(kPtFrameMsgRetint, nullptr);
        // Exactly one tint for each retint, and the list must not be empty when its first entry is
        // read below.
        ASSERT_EQ(Tints().size(), 1u) << c.random;
        // The team colour keeps its lower 24 bits; its own alpha is replaced by 0xBE, which is
        // 190.
        EXPECT_EQ(Tints()[0], (ConstColorGetTeamColor(c.team) & 0xFFFFFFu) | 0xBE000000u) << c.random;
    }
}

// The window does not act on these two events itself as far as the view is concerned: it turns
// each into one notification of its own.
TEST_F(PtFrameTest, TheWindowPassesItsChildrensNewsToTheView) {
    pf::BuildParty(31, {pf::kOwnPlayer}, true);
    const FrameId w = Window();
    const uint32_t veto = 0;
    FrameMsgSend(w, kFrameMsgCloseQuery, 0, reinterpret_cast<intptr_t>(&veto));
    ASSERT_EQ(NoticesOf(kPtFrameNotifyClose).size(), 1u);

    // The formation panel's answer record goes on to the view as notification 8.
    const uint32_t answer[3] = {1, 2, 3};
    FrameNotify(FrameFindChild(w, kPtFrameChildFormation), 6, reinterpret_cast<intptr_t>(answer), 0);
    const auto eights = NoticesOf(kPtFrameNotifyAnswer);
    ASSERT_EQ(eights.size(), 1u);
    // The same address arrives, so the record is passed through and not copied; it has to stay
    // valid while the notification is handled.
    EXPECT_EQ(eights[0].wparam, reinterpret_cast<intptr_t>(answer));
}

TEST_F(PtFrameTest, InAnOutpostTheJoinPanelAppearsWithInvitationsAndTheSelectionReachesKick) {
    pf::BuildParty(31, {pf::kOwnPlayer, 6}, true);
    // A second party, not the own one, which can then appear as the sender of an invitation.
    pf::BuildParty(40, {20}, false);
    const FrameId w = Window();
    const FrameId panel = FrameFindChild(w, kPtFrameChildFormation);
    ASSERT_NE(panel, 0u);
    const FrameId join = FrameFindChild(panel, 9), kick = FrameFindChild(panel, 1);
    ASSERT_NE(join, 0u);
    ASSERT_NE(kick, 0u);
    EXPECT_EQ(FrameIsShown(join), 0u) << "hidden at first";
    // The answer changes from 2 to 4 when the join panel appears, so the view can learn of it by
    // asking the window.
    EXPECT_EQ(FrameSend(w, kPtFrameMsgQuery, 0, 0), 2);
    pf::LinkIncoming(40);
    EXPECT_EQ(FrameIsShown(join), 1u);
    EXPECT_EQ(FrameSend(w, kPtFrameMsgQuery, 0, 0), 4);

    EXPECT_EQ(FrameIsEnabled(kick), 0u);
    // The selection names player 6, the same id as the row that sends it. The notification starts
    // at the row, so its whole way up to the panel is tested, not just the panel's handler.
    const PtSelection pick{kPtSelPlayer, 1, 6};
    FrameNotify(FrameFindChild(FrameFindChild(RosterOf(w), kPtRosterListPlayers), 6), kPtRowNotifyClick,
                reinterpret_cast<intptr_t>(&pick), 0);
    EXPECT_EQ(FrameIsEnabled(kick), 1u) << "the leader may kick the selected player";
    pf::ClearSent();
    FrameSend(kick, kPtButtonMsgPress, 0, 0);
    // The kick carries the selected player's id, which shows that the selection was kept from the
    // click to the press.
    EXPECT_EQ(pf::Sent(), (std::vector<std::vector<uint32_t>>{{176, 6}}));
}
