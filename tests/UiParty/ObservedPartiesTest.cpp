// The observed-parties strip and overlay and the observer camera panel in the UI harness, with
// the party and mission services fed through their own message handlers: how many parties fit
// the width, the list held while the mouse is over the strip, the overlay's corner, and the
// automatic camera's request, camera switch and preference.
#include "Ui/Controls/UiCtlSkin.h"
#include "tests/support/UiHarness.h"

#include "Core/PrApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Party/ObservedParties.h"
#include "Ui/Party/PtRows.h"
#include "Ui/Party/PtTest.h"
#include "tests/Svc/SvcKit.h"
#include "tests/UiParty/PartyFeed.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace pf = partyfeed;

namespace {

using Requests = std::vector<std::vector<uint32_t>>;

// Takes the place of the real name bar so the strip's layout depends on fixed numbers: it answers
// a size query with the full width offered and a height of 18. Anything it does not handle goes to
// the default procedure.
intptr_t BarStandIn(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgSizeQuery) {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, 18};
        return 0;
    }
    // Both ends of the range are included; these messages stop here and do not reach the default
    // procedure.
    if (msg->code >= kPtNameBarMsgAgent && msg->code <= kPtNameBarMsgSelected) return 0;
    return FrameDefaultProc(msg, wparam, lparam);
}

// Payload of the ranking broadcast, passed as a raw pointer, so the order of the two fields
// matters. It borrows the keys and does not own them.
struct TeamsRecord {
    uint32_t count;
    const uint32_t* keys;
};

class ObservedPartiesTest : public UiHarness {
public:
    std::string StringSource() const override {
        return "language 0\n1 ~\n2 |\n4 %num1%\n8 %str1%\n51862 Pets\n56559 Allies\n828 Automatic camera\n"
               "50513 Hide\n1130 %str1%:%str2%\n";
    }
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        PrLoad();
        pf::Start(pf::FindMap(2));
        // Must follow pf::Start, which sets the instance type back to 0.
        pf::SetInstance(1);
        PtNameBarSetBase(&BarStandIn);
        // Five teams of one party each: key k, party 40 + k, two players.
        for (uint32_t k = 1; k <= 5; ++k) {
            // For k = 1 this is party 41 with players 102 and 103, for k = 5 party 45 with players
            // 110 and 111, so no player belongs to two parties.
            pf::BuildParty(40 + k, {100 + 2 * k, 101 + 2 * k}, false);
            svctest::SvcMsg(431).U(40 + k).U(k).U(0).U(k).U(0).Str(L"Team").Deliver();
        }
    }
    // Undoes SetUp from the outside in: frames go while the services they read still exist, then
    // the global camera switch and name bar base are reset so the next test does not inherit them.
    void TearDown() override {
        FrameDestroyChildren(parent);
        GmCamSetSwitch(kObserveAutoCameraFlag, 0);
        PtNameBarSetBase(nullptr);
        pf::Finish();
        PrUnload();
        UiHarness::TearDown();
    }
    // Announces the team keys and lays the frames out at once, so a test can read the strip
    // straight after the call.
    void Teams(std::vector<uint32_t> keys) {
        // Kept in the fixture because the record carries only a pointer; the keys stay readable
        // after this function returns, until the next call replaces them.
        m_keys = std::move(keys);
        const TeamsRecord r{uint32_t(m_keys.size()), m_keys.data()};
        Broadcast(kUiCharObserverRanking, &r);
        FrameLayoutPass();
    }
    // Reports a mouse move as a pair: the frame now under the mouse, then the one it left, with 0
    // for none.
    void Hover(FrameId now, FrameId before) {
        const uint32_t r[2] = {now, before};
        Broadcast(kFrameMsgMouseFrame, r);
    }
    // Expected ids of the first n parties in key order: Parties(3) is 41, 42, 43.
    static std::vector<uint32_t> Parties(uint32_t n) {
        std::vector<uint32_t> out;
        for (uint32_t k = 1; k <= n; ++k) out.push_back(40 + k);
        return out;
    }

    std::vector<uint32_t> m_keys;
};

} // namespace

TEST_F(ObservedPartiesTest, AsManyPartiesShowAsFitTheWidthAndWideningShowsMore) {
    struct Case {
        float width;
        uint32_t shown;
    };
    // The expected count is the width divided by 220, rounded up and capped at the five parties
    // there are: 220 gives 1, 221 gives 2, 600 (2.73) gives 3, and 2000 would give 10 but stops at
    // 5.
    const Case cases[] = {{100, 1}, {220, 1}, {221, 2}, {440, 2}, {600, 3}, {880, 4}, {2000, 5}};
    const FrameId strip = CreateAt(&ObservedPartiesStripProc, {0, 0, 100, 100}, 0x300, 0);
    EXPECT_EQ(FrameIsShown(strip), 0u) << "hidden until parties are observed";
    Teams({1, 2, 3, 4, 5});
    EXPECT_EQ(FrameIsShown(strip), 1u);
    // The list holds all five parties although the strip is only 100 wide; the width limits what
    // is shown, not what is listed.
    EXPECT_EQ(ObservedPartiesGetList(strip), Parties(5));
    for (const Case& c : cases) {
        FrameSetRect(strip, FramePoint{0, 0}, FrameSize{c.width, 200});
        FrameLayoutPass();
        EXPECT_EQ(ObservedPartiesGetShown(strip), Parties(c.shown)) << "width " << c.width;
        for (uint32_t k = 1; k <= 5; ++k) {
            const FrameId panel = FrameFindChild(strip, 40 + k + kObservedPanelBase);
            // A party that has not fitted yet may have no panel, so a missing one is accepted
            // here.
            if (!panel) continue;
            // A panel that exists but does not fit carries the left-out bit in its user value. At
            // width 221, panels 41 and 42 must have it clear and later ones set.
            EXPECT_EQ((FrameGetUserValue(panel) & kObservedPanelLeftOut) != 0, k > c.shown) << c.width << " " << k;
        }
    }
    // Narrowing again hides the panels it made; none is destroyed.
    FrameSetRect(strip, FramePoint{0, 0}, FrameSize{200, 200});
    FrameLayoutPass();
    EXPECT_EQ(ObservedPartiesGetShown(strip), Parties(1));
    EXPECT_NE(FrameFindChild(strip, 45 + kObservedPanelBase), 0u);
    // The size it wants: 280 a party, within the width offered.
    EXPECT_FLOAT_EQ(FrameCalcSize(strip, FrameSize{2000, 0}).w, 5 * 280.0f);
    // Five parties want 1400 units, more than the 700 offered, so the offer is the answer.
    EXPECT_FLOAT_EQ(FrameCalcSize(strip, FrameSize{700, 0}).w, 700.0f);
}

TEST_F(ObservedPartiesTest, ChangesWhileHoveredAreDroppedAndTheNextOneAfterwardsApplies) {
    const FrameId strip = CreateAt(&ObservedPartiesStripProc, {0, 0, 1000, 200}, 0x300, 0);
    Teams({1, 2});
    ASSERT_EQ(ObservedPartiesGetList(strip), Parties(2));
    // The mouse goes over a child panel, not the strip itself, so the test also covers hovering on
    // something inside it.
    const FrameId panel = FrameFindChild(strip, 41 + kObservedPanelBase);
    ASSERT_NE(panel, 0u);
    Hover(panel, 0); // over a panel inside the strip
    Teams({1, 2, 3});
    EXPECT_EQ(ObservedPartiesGetList(strip), Parties(2)) << "frozen while hovered";
    Hover(parent, panel);
    EXPECT_EQ(ObservedPartiesGetList(strip), Parties(2)) << "a dropped change is not replayed";
    // The same keys have to be announced again, since the strip kept nothing of the dropped
    // change.
    Teams({1, 2, 3});
    EXPECT_EQ(ObservedPartiesGetList(strip), Parties(3));
    EXPECT_EQ(ObservedPartiesGetShown(strip), Parties(3));

    // A key without a first member is skipped; an empty list hides the strip.
    Teams({1, 99, 2});
    // Key 99 was never given a team in SetUp; keys 1 and 2 around it still give parties 41 and 42
    // in order.
    EXPECT_EQ(ObservedPartiesGetList(strip), Parties(2));
    EXPECT_GE(LogCount(L"has no first member"), 1u);
    Teams({});
    EXPECT_EQ(FrameIsShown(strip), 0u);
    EXPECT_TRUE(ObservedPartiesGetList(strip).empty());
    // Outside a competitive instance the team table has no answer: the change is ignored.
    Teams({1});
    // The list holds party 41 at this point, so an ignored change can be told from one that
    // empties the list or applies both keys.
    pf::SetInstance(0);
    Teams({1, 2});
    EXPECT_EQ(ObservedPartiesGetList(strip), Parties(1));
    EXPECT_GE(LogCount(L"outside a competitive instance"), 1u);
}

TEST_F(ObservedPartiesTest, TheOverlayBuildsItsStripOnRequestAndKeepsItInTheNearestCorner) {
    const struct FrameRect screen = FrameGetFrameRect(parent);
    const float w = screen.x2 - screen.x1, h = screen.y2 - screen.y1;
    struct Case {
        struct FrameRect at;
        bool left, upper;
    };
    // y grows upwards here: the overlay from h - 300 to h is the upper one, and its strip must
    // share y2, the top edge.
    const Case cases[] = {
        {{0, h - 300, 600, h}, true, true},
        {{w - 600, 0, w, 300}, false, false},
    };
    for (const Case& c : cases) {
        const FrameId hud = CreateAt(&ObservedPartiesHudProc, c.at, 0, 88);
        EXPECT_EQ(FrameFindChild(hud, 0), 0u);
        // The strip does not exist before this broadcast, so it must come before Teams, or nobody
        // would receive the keys.
        Broadcast(kUiPartyFlag8, nullptr);
        const FrameId strip = FrameFindChild(hud, 0);
        ASSERT_NE(strip, 0u);
        Teams({1, 2});
        FrameLayoutPass();
        const struct FrameRect s = FrameGetFrameRect(strip), r = FrameGetFrameRect(hud);
        const struct FrameRect inside = FrameGetClientRect(strip);
        // The strip sits on the translucent dark panel, whose border adds 6 units each side.
        EXPECT_TRUE(FrameHasProc(strip, &UiPanelSkinProc));
        EXPECT_FLOAT_EQ(inside.x2 - inside.x1, 560.0f) << "two parties at their wanted width";
        EXPECT_FLOAT_EQ(s.x2 - s.x1, 560.0f + 12.0f) << "within the panel's border";
        // The strip is 572 wide in an overlay of 600, so the 28 units left over tell the left edge
        // from the right.
        if (c.left) EXPECT_FLOAT_EQ(s.x1, r.x1);
        else EXPECT_FLOAT_EQ(s.x2, r.x2);
        if (c.upper) EXPECT_FLOAT_EQ(s.y2, r.y2);
        else EXPECT_FLOAT_EQ(s.y1, r.y1);
        // Removed before the next case so that its broadcasts reach one overlay only.
        FrameDestroy(hud);
    }
}

TEST_F(ObservedPartiesTest, TheAutomaticCameraSendsItsRequestAndSetsTheSwitchAndPreference) {
    // The switch and preferences are set before the panel is created, because the box takes its
    // first state from them.
    GmCamSetSwitch(kObserveAutoCameraFlag, 1);
    PrSetFlag(kObserveAutoPrefCamera, 1);
    PrSetFlag(kObserveAutoPrefHideUi, 0);
    const FrameId panel = CreateAt(&ObserveAutoProc, {10, 10, 140, 80}, 0, 86);
    const FrameId camera = FrameFindChild(panel, kObserveAutoChildCamera);
    ASSERT_NE(camera, 0u);
    ASSERT_NE(FrameFindChild(panel, kObserveAutoChildHideUi), 0u);
    uint32_t checked = 0;
    // Message 72 asks the box for its state, which it writes through the pointer.
    FrameSend(camera, 72, 0, reinterpret_cast<intptr_t>(&checked));
    EXPECT_EQ(checked, 1u) << "switch and preference both set";
    // 130 units wide inside the dark panel's border (6 units each side).
    EXPECT_TRUE(FrameHasProc(panel, &UiPanelSkinProc));
    EXPECT_FLOAT_EQ(FrameCalcSize(panel, FrameSize{0, 0}).w, 130.0f + 12.0f);

    struct Case {
        uint32_t code, value;
    };
    // The box starts checked, so 8 (off) comes before 7 (on) and each notification is a real
    // change. Each must send exactly one request 37 with the new value.
    for (const Case c : {Case{8, 0}, Case{7, 1}}) {
        pf::ClearSent();
        FrameNotify(camera, c.code, 0, 0);
        EXPECT_EQ(pf::Sent(), (Requests{{37, c.value}})) << c.code;
        EXPECT_EQ(GmCamGetSwitch(kObserveAutoCameraFlag), c.value) << c.code;
        EXPECT_EQ(PrGetFlag(kObserveAutoPrefCamera), c.value) << c.code;
    }
    // The preference was set to 0 above, so reading 1 afterwards shows that this notification
    // wrote it.
    FrameNotify(FrameFindChild(panel, kObserveAutoChildHideUi), 7, 0, 0);
    EXPECT_EQ(PrGetFlag(kObserveAutoPrefHideUi), 1u);
}
