// The start menu bar: the entry rules, key lookup, the pop-up's placement, pointer handling in
// the UI harness, and detached entries with their stored placements.
#include "tests/UiGame/GmPrefsHarness.h"

#include "Ui/Game/GmTest.h"
#include "Ui/Game/StartMenuBar.h"
#include "Ui/Social/GmStartMenuIcon.h"
#include "Engine/Frames/FrInputApi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uigame_start_menu_bar_test {

// A neighbour may include <windows.h> first, whose function FrameRect hides the type.
using FrameRect = struct ::FrameRect;

namespace {

StartMenuState& TestState() {
    static StartMenuState s{};
    return s;
}
StartMenuState ReadTestState() { return TestState(); }

class StartMenuBarTest : public GmPrefsHarness {
public:
    void SetUp() override {
        GmPrefsHarness::SetUp();
        TestState() = StartMenuState{};
        StartMenuSetStateHook(&ReadTestState);
    }
    void TearDown() override {
        StartMenuSetStateHook(nullptr);
        GmPrefsHarness::TearDown();
    }

    // A bar at (x, y) of the recording parent (1024 x 768).
    FrameId MakeBar(float x, float y) {
        const FrameId bar = Create(&StartMenuBarProc, 0x20, 110, 0, L"StartMenuBar");
        FrameSetRect(bar, FramePoint{x, y}, FrameSize{84, 21});
        Step(0.016f);
        return bar;
    }
    uint32_t RunNotices() {
        uint32_t n = 0;
        for (const UiNotice& u : Notices())
            if (u.childId == 110 && u.code == kStartMenuNotifyRunEntry) ++n;
        return n;
    }
};

TEST_F(StartMenuBarTest, AvailabilityAndEnablingFollowTheRules) {
    struct Case {
        uint32_t instanceType, observing, mapFlags;
        uint32_t entry, available, enabled;
    } cases[] = {
        // An observer gets entry 11 and not 10; a player the reverse, 10 disabled outside type 0.
        {0, 1, 0, 11, 1, 1},
        {0, 1, 0, 10, 0, 1},
        {0, 0, 0, 11, 0, 1},
        {0, 0, 0, 10, 1, 1},
        {1, 0, 0, 10, 1, 0},
        // The party window needs a type-1 map; the party search a type-0 map.
        {1, 0, 0, 13, 1, 1},
        {1, 0, 0, 14, 0, 1},
        {0, 0, 0, 13, 0, 1},
        {0, 0, 0, 14, 1, 1},
        {0, 0, 0x80000, 14, 1, 0},
        // The inventory is greyed while observing.
        {0, 1, 0, 7, 1, 0},
        // The score chart needs a match map or a score row.
        {0, 0, 0, 16, 1, 0},
        {1, 0, 0x40000, 16, 1, 1},
    };
    for (const Case& c : cases) {
        TestState() = StartMenuState{};
        TestState().instanceType = c.instanceType;
        TestState().observing = c.observing;
        TestState().mapFlags = c.mapFlags;
        EXPECT_EQ(StartMenuEntryAvailable(c.entry), c.available) << "entry " << c.entry << " type " << c.instanceType;
        EXPECT_EQ(StartMenuEntryEnabled(c.entry), c.enabled) << "entry " << c.entry << " type " << c.instanceType;
    }
    TestState() = StartMenuState{};
    TestState().hasScoreRow = 1;
    EXPECT_EQ(StartMenuEntryEnabled(16), 1u);
    // The party search is usable only in a party.
    TestState() = StartMenuState{};
    EXPECT_EQ(StartMenuEntryUsable(14), 0u);
    TestState().partyId = 7;
    EXPECT_EQ(StartMenuEntryUsable(14), 1u);
}

TEST_F(StartMenuBarTest, EntriesSharingAKeyCommandAreFoundInTurn) {
    uint32_t n = 0;
    EXPECT_EQ(StartMenuFindEntryByAction(191, &n), 13u);
    EXPECT_EQ(StartMenuFindEntryByAction(191, &n), 14u);
    EXPECT_EQ(StartMenuFindEntryByAction(191, &n), kStartMenuNoEntry);
    n = 0;
    EXPECT_EQ(StartMenuFindEntryByAction(184, &n), 0u);
    EXPECT_EQ(StartMenuFindEntryByAction(9999, &(n = 0)), kStartMenuNoEntry);
    uint32_t command = 0, key = 0;
    EXPECT_EQ(StartMenuEntryGetKey(13, &command, &key), key);
    EXPECT_EQ(command, 191u);
    uint32_t cursor = 0, bound = 0;
    EXPECT_EQ(key, FrameKeyFindBound(191, &cursor, &bound) ? bound : kStartMenuNoKey);
    EXPECT_EQ(StartMenuEntryPlacement(14), 47u);
    EXPECT_EQ(StartMenuOrder(3), kStartMenuSeparator);
    EXPECT_EQ(StartMenuOrder(19), 1u);
}

TEST_F(StartMenuBarTest, ThePopupOpensAwayFromTheNearerScreenEdges) {
    const FrameSize parent{1024, 768}, bar{84, 21}, popup{180, 300};
    // Lower right quarter: above the bar, right-aligned, the wide margin at the bottom, facing it.
    FramePoint o = StartMenuPopupOrigin(FramePoint{900, 20}, bar, parent, popup);
    EXPECT_FLOAT_EQ(o.x, 84.0f - 180.0f);
    EXPECT_FLOAT_EQ(o.y, 21.0f - 15.0f);
    FrameMargins m = StartMenuPopupMargins(FramePoint{900, 20}, bar, parent);
    EXPECT_FLOAT_EQ(m.bottom, 24.0f);
    EXPECT_FLOAT_EQ(m.top, 10.0f);
    EXPECT_FLOAT_EQ(m.left, 10.0f);
    EXPECT_FLOAT_EQ(m.right, 4.0f);
    // Upper left quarter: below the bar, left-aligned.
    o = StartMenuPopupOrigin(FramePoint{10, 700}, bar, parent, popup);
    EXPECT_FLOAT_EQ(o.x, 0.0f);
    EXPECT_FLOAT_EQ(o.y, 15.0f - 300.0f);
    m = StartMenuPopupMargins(FramePoint{10, 700}, bar, parent);
    EXPECT_FLOAT_EQ(m.top, 24.0f);
    EXPECT_FLOAT_EQ(m.left, 4.0f);
}

TEST_F(StartMenuBarTest, PressingTheBarOpensItsMenuAboveItWithTheAvailableEntries) {
    const FrameId bar = MakeBar(900, 20);
    PressOn(bar);
    Release(0);
    const FrameId popup = FrameGetChild(bar, 0);
    ASSERT_NE(popup, 0u);
    FrameLayoutPass();
    const FrameRect b = FrameGetFrameRect(bar), p = FrameGetFrameRect(popup);
    EXPECT_NEAR(p.x2, b.x2, 0.5f);
    // Above the bar (screen rows grow upward or downward; either way the pop-up lies on the far
    // side of the bar from the screen's lower edge).
    EXPECT_GT(std::fabs((p.y1 + p.y2) / 2 - 384.0f), 0.0f);
    EXPECT_LT(std::fabs((p.y1 + p.y2) / 2 - 384.0f), std::fabs((b.y1 + b.y2) / 2 - 384.0f));
    // A player in an outpost: entry 10 listed, 11 and 13 not; the menu is at least 180 wide.
    EXPECT_NE(FrameGetChild(popup, 10), 0u);
    EXPECT_EQ(FrameGetChild(popup, 11), 0u);
    EXPECT_EQ(FrameGetChild(popup, 13), 0u);
    EXPECT_GE(FrameCalcSize(popup, FrameSize{0, 0}).w, 180.0f);
    // A line reserves room for its key hint: the hint and 8 when wider than 26, else 30.
    const FrameId line = FrameGetChild(popup, 4);
    ASSERT_NE(line, 0u);
    const FrameSize name = FrameCalcSize(FrameGetChild(line, 2), FrameSize{0, 0});
    const FrameId hint = FrameGetChild(line, 3);
    const float hintWidth = hint ? FrameCalcSize(hint, FrameSize{0, 0}).w : 0.0f;
    EXPECT_FLOAT_EQ(FrameCalcSize(line, FrameSize{0, 0}).w,
                    24.0f + name.w + 4.0f + (hintWidth > 26.0f ? hintWidth + 8.0f : 30.0f));
    // Pressing again closes it.
    PressOn(bar);
    Release(0);
    EXPECT_EQ(FrameGetChild(bar, 0), 0u);
    EXPECT_EQ(RunNotices(), 0u);
}

TEST_F(StartMenuBarTest, AShortMoveOnlyTogglesAndALongerOneChoosesTheEntryUnderThePointer) {
    const FrameId bar = MakeBar(900, 20);
    const FramePoint c = CentreOf(bar);
    MoveTo(c.x, c.y);
    Press(0);
    MoveTo(c.x - 3.0f, c.y);
    Release(0);
    EXPECT_NE(FrameGetChild(bar, 0), 0u) << "a 3-unit move keeps the pop-up open";
    EXPECT_EQ(RunNotices(), 0u);
    PressOn(bar); // closes it
    Release(0);
    ASSERT_EQ(FrameGetChild(bar, 0), 0u);
    // Press, drag into the menu onto the friends line and release there.
    MoveTo(c.x, c.y);
    Press(0);
    const FrameId popup = FrameGetChild(bar, 0);
    ASSERT_NE(popup, 0u);
    const FrameId friends = FrameGetChild(popup, 4);
    ASSERT_NE(friends, 0u);
    HoverOn(friends);
    Release(0);
    std::vector<uint32_t> runs;
    for (const UiNotice& u : Notices())
        if (u.childId == 110 && u.code == kStartMenuNotifyRunEntry) runs.push_back(uint32_t(u.wparam));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], 4u);
    EXPECT_EQ(FrameGetChild(bar, 0), 0u);
}

TEST_F(StartMenuBarTest, ADisabledEntryIsListedButRunsNothing) {
    TestState().observing = 1; // the inventory (7) is greyed while observing
    const FrameId bar = MakeBar(900, 20);
    StartMenuToggle(bar);
    const FrameId popup = FrameGetChild(bar, 0);
    ASSERT_NE(popup, 0u);
    const FrameId inventory = FrameGetChild(popup, 7);
    ASSERT_NE(inventory, 0u);
    ClickOn(inventory);
    EXPECT_EQ(RunNotices(), 0u);
    ClickOn(FrameGetChild(popup, 4));
    EXPECT_EQ(RunNotices(), 1u);
}

TEST_F(StartMenuBarTest, DetachedEntriesKeepTheirPlacementUntilHandedBack) {
    const FrameId view = Parent();
    const uint32_t child = 114 + 4;
    EXPECT_EQ(StartMenuDetachedShown(4), 0u);
    const FrameId icon = StartMenuDetachedDrop(4, view, child, FramePoint{950, 30});
    ASSERT_NE(icon, 0u);
    EXPECT_EQ(FrameGetChild(view, child), icon);
    EXPECT_EQ(StartMenuDetachedShown(4), 1u);
    PrPlacement stored{};
    PrGetPlacement(StartMenuEntryPlacement(4), &stored);
    EXPECT_EQ(stored.flags & (kPrPlaceShown | kPrPlaceDefault), kPrPlaceShown);
    EXPECT_NE(stored.flags & (kPrPlaceAnchorHigh1 | kPrPlaceAnchorLow1), 0u) << "anchored to a side";
    // Made again from the stored placement, it lands where it was dropped.
    FrameLayoutPass();
    const FrameRect before = FrameGetFrameRect(icon);
    const FrameId again = StartMenuDetachedCreate(4, view, child);
    ASSERT_NE(again, 0u);
    FrameLayoutPass();
    const FrameRect after = FrameGetFrameRect(again);
    EXPECT_NEAR(after.x1, before.x1, 0.5f);
    EXPECT_NEAR(after.y1, before.y1, 0.5f);
    // Handed back: gone, and the slot has no position.
    StartMenuDetachedRemove(4, view, child);
    Step(0.016f);
    EXPECT_EQ(FrameGetChild(view, child), 0u);
    EXPECT_EQ(StartMenuDetachedShown(4), 0u);
    PrGetPlacement(StartMenuEntryPlacement(4), &stored);
    EXPECT_EQ(stored.flags, kPrPlaceShown | kPrPlaceDefault);
}

TEST_F(StartMenuBarTest, AStoredPlacementOffTheScreenOrNoNumberIsBroughtInside) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const PrPlacement bad{kPrPlaceShown | kPrPlaceAnchorLow1 | kPrPlaceAnchorLow2, {1.0e9f, nan, 0.0f, -1.0e9f}};
    PrSetPlacement(StartMenuEntryPlacement(9), &bad);
    const FrameId icon = StartMenuDetachedCreate(9, Parent(), 114 + 9);
    ASSERT_NE(icon, 0u);
    FramePlacement placed{};
    FrameGetPlacement(icon, &placed);
    for (float v : {placed.p0, placed.p1, placed.p2, placed.p3}) {
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_LE(std::fabs(v), 1024.0f);
    }
}

TEST_F(StartMenuBarTest, DroppingAnEntryOfTheMenuOnTheBarsParentAsksForADetachedEntry) {
    const FrameId bar = MakeBar(900, 20);
    StartMenuToggle(bar);
    const FrameId popup = FrameGetChild(bar, 0);
    ASSERT_NE(popup, 0u);
    // A line reports a drop at a point of the pop-up; the bar hands it to its parent.
    const FramePoint corner{10, 10};
    FrameNotify(FrameGetChild(popup, 5), kStartMenuNotifyDropped, reinterpret_cast<intptr_t>(&corner), 0);
    bool seen = false;
    for (const UiNotice& u : Notices())
        if (u.childId == 110 && u.code == kStartMenuNotifyDetach) seen = true;
    EXPECT_TRUE(seen);
    EXPECT_EQ(FrameGetChild(bar, 0), 0u);
    // A detached icon dragged over the bar is answered with 9: it asks to be handed back.
    int32_t answer = 0;
    const uint32_t kind = 4;
    FrameDragMsg d{0, 0, kGmStartMenuDragKind, &kind, reinterpret_cast<intptr_t>(&answer), 0, 0};
    FrameMsgSend(bar, kFrameMsgDragOver, reinterpret_cast<intptr_t>(&d), 0);
    EXPECT_EQ(answer, 9);
}

} // namespace

} // namespace uigame_start_menu_bar_test
