// The in-game view's window table in the UI harness: opening an open window (to the front, or
// made anew with a new argument at its stored placement), the remembered shown bit (also when
// closing a window that is not open), windows made while the interface is hidden, reopening
// on entry by the four conditions, closing all (the trade window and a vetoing window stay),
// saving placements on moves (the vendor's special slot, slots never written past the table),
// stored placements clamped or refused, the HUD children's placements and shown bits, the
// table windows' child notifications and the start menu's entries. The view runs on a small
// world of the test's own behind its links; the preferences are the real ones.
#include "Ui/Game/GmCamTest.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewParts.h"
#include "Ui/Game/GmViewTest.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Social/GmSelectMission.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/UiMsg.h"

#include "Core/PrApi.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstKey.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Social/GmSocialTest.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/UiHarness.h"
#include "Ui/UiPrefPlacement.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <limits>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uigame_gm_view_windows_test {

namespace {

// The links, hooks and recording procedures read and write this world through W(). It is a member
// of the fixture, so the counters and lists start empty in each test and a count such as
// arguments.size() covers that test alone.
struct WinWorld {
    uint32_t observing = 0;
    uint32_t instanceType = 0;
    uint32_t available = 0xFFFFFFFF; // start-menu entries available (bits)
    // Bit n answers the hook's question about player flag n: 1u << 11 says yes to flag 11 and no
    // to the others.
    uint32_t playerFlags = 0;
    uint32_t canTrade = 0;
    uint32_t now = 5000;
    std::vector<intptr_t> arguments; // creation arguments of the recording windows
    uint32_t chatCloses = 0;
    uint32_t worldMaps = 0;
    std::vector<uint32_t> returned;
    std::vector<SvcPathPos> compassPlaced; // positions of the compass's control message 71
    std::vector<std::vector<uint32_t>> partyControls; // the party window's 71 {words} and 73 {flag}
};
// The links and hooks are plain function pointers and cannot capture, so they reach the running
// test's world through this pointer. It is set first in SetUp and cleared last in TearDown;
// calling W() outside that span would dereference null.
WinWorld* s_w = nullptr;
WinWorld& W() { return *s_w; }

// On attach, wp points at the creation argument, and a null wp is recorded as 0. One entry is
// added for each window made, so an unchanged size shows that an open call returned the existing
// window.
intptr_t RecordingProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgAttach) W().arguments.push_back(wp ? *reinterpret_cast<const intptr_t*>(wp) : 0);
    return FrameDefaultProc(msg, wp, lp);
}
// Refuses to close by writing 1 to the word that lp points at. The message still goes to the
// default procedure, so the frame behaves normally otherwise.
intptr_t VetoProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgCloseQuery && lp) *reinterpret_cast<uint32_t*>(lp) = 1;
    return FrameDefaultProc(msg, wp, lp);
}
// Copies the position out while the message is handled, so the test can check it after the
// sender's own value is gone. Message 71 must carry a position, because wp is read without a null
// test.
intptr_t CompassProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == 71) W().compassPlaced.push_back(*reinterpret_cast<const SvcPathPos*>(wp));
    return FrameDefaultProc(msg, wp, lp);
}
// The two messages carry their data differently: 71 passes a pointer to two words, 73 passes its
// value in wp itself. The message code is stored in front, so one list also shows the order in
// which they came.
intptr_t PartyProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == 71 && wp) {
        const auto* words = reinterpret_cast<const uint32_t*>(wp);
        W().partyControls.push_back({71, words[0], words[1]});
    } else if (msg->code == 73) {
        W().partyControls.push_back({73, uint32_t(wp)});
    }
    return FrameDefaultProc(msg, wp, lp);
}
// Only message 70 with a zero wp counts as a close; the same message with another value is left to
// the default procedure.
intptr_t ChatProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == 70 && wp == 0) ++W().chatCloses;
    return FrameDefaultProc(msg, wp, lp);
}

// WindowsReopen and PlacementsRestore lead to the real functions, so making a view runs the real
// reopening and HUD placement code. Only the clock and the mission's state are faked. Links that
// are not assigned keep their value-initialised state.
GmViewLinks MakeLinks() {
    GmViewLinks l{};
    l.MissionCliIsObserving = [] { return W().observing; };
    l.MissionCliGetInstanceType = [] { return W().instanceType; };
    l.TimeGetMs = [] { return W().now; };
    l.WindowsReopen = &GmViewWindowsAttach;
    l.PlacementsRestore = &GmViewRestoreHudPlacements;
    return l;
}
GmViewLinks s_links;

// The entries are positional and must stay in the order of the struct's fields. Availability is
// one bit per entry: with available = ~(1u << 7), entry 7 gives 0 and entry 1 gives 1. Entries and
// flags must be below 32 for the shift to be defined.
const GmViewWindowHooks kHooks = {
    [](uint32_t entry) -> uint32_t { return (W().available >> entry) & 1; },
    [](FrameId, uint32_t entry) { W().returned.push_back(entry); },
    [](FrameId) { ++W().worldMaps; },
    nullptr,
    [](uint32_t flag) -> uint32_t { return (W().playerFlags >> flag) & 1; },
    [] { return W().canTrade; },
    nullptr,
    nullptr,
};

// A camera without a map or agents.
const GmCamLinks kCamLinks = {
    [] { return 0u; },
    [](Rect* out) { *out = Rect{0, 0, 0, 0}; },
    [](float, float) { return 0.0f; },
    [](const Vector3&, const Vector3&, uint32_t, float*) { return 0u; },
    [](const Vector2&, const Vector2&, Array<Vector3>* out) { out->Truncate(0); },
    [](uint32_t*, uint32_t*) { return 0u; },
    [](uint32_t, uint32_t) { return 0.0f; },
    [](uint32_t) {},
    [](AgentId) -> uint32_t { return 0; },
    [](AgentId, Vector3* out) { *out = Vector3{0.0f, 0.0f, 0.0f}; },
    [](AgentId, float* x, float* y) { *x = 1.0f, *y = 0.0f; },
    [](AgentId) { return 0.0f; },
    [](AgentId) { return 0u; },
    [] { return AgentId(0); },
    [](AgentId, uint8_t) {},
    [](const Rect&, uint32_t, Array<AgentId>*) {},
    [](uint32_t, Array<AgentId>*) {},
    [](AgentId) { return 0u; },
    [](Vector2* out) { *out = Vector2{1.0f, 0.0f}; },
    [](const Vector2&) {},
    [] { return 0u; },
    [](uint32_t, float*, float*) { return 0u; },
    [](uint32_t) {},
    [](Vector3*, Vector3*, float, float*, uint32_t*) { return 0; },
    [] { return 877u; },
    [](uint32_t) { return 0u; },
    [](const wchar_t*) {},
};

// Window rows the tests open, and the slots they touch.
constexpr uint32_t kRecorded[] = {0, 8, 11, 13, 17, 19, 21, 23, 28, 38, 53, 54};

// The fixture prepares the world, links, hooks and procedures but makes no view. A test calls
// MakeView itself, so it can store preferences first and see what the view does with them on
// entry.
class GmViewWindowsTest : public UiHarness {
protected:
    // The world pointer comes first because the links and hooks depend on it. The part procedures
    // are replaced before any view exists, so the chat, the compass and the reopened windows made
    // on entry already use the recording ones.
    void SetUp() override {
        s_w = &m_world;
        s_links = MakeLinks();
        GmViewTestSetLinks(&s_links);
        GmCamTestSetLinks(&kCamLinks);
        GmViewSetWindowHooks(&kHooks);
        // kRecorded holds row indices of the window table, while part procedures are numbered by
        // child, hence the offset.
        for (uint32_t i : kRecorded) GmViewSetPartProc(i + kGmViewChildWindowFirst, &RecordingProc);
        GmViewSetPartProc(kGmViewChildChat, &ChatProc);
        GmViewSetPartProc(kGmViewChildCompass, &CompassProc);
        UiHarness::SetUp();
        PrLoad();
    }
    // The view goes first, while the world, links, hooks and preferences still stand, because its
    // windows may call into them as they are destroyed. The validity test covers a view that is
    // already gone. The replaced procedures are then reset, so later tests do not inherit them.
    void TearDown() override {
        if (view && FrameIsValid(view)) FrameDestroy(view);
        PrUnload();
        UiHarness::TearDown();
        for (uint32_t i : kRecorded) GmViewSetPartProc(i + kGmViewChildWindowFirst, nullptr);
        GmViewSetPartProc(kGmViewChildChat, nullptr);
        GmViewSetPartProc(kGmViewChildCompass, nullptr);
        GmViewSetWindowHooks(nullptr);
        GmViewTestSetLinks(nullptr);
        GmCamTestSetLinks(nullptr);
        s_w = nullptr;
    }
    // Keeps the frame in `view` for Win() and TearDown, then runs one 16 ms step. Preferences that
    // should affect entry must be stored before this call, since remembered windows are reopened
    // as the view is made.
    FrameId MakeView() {
        view = Create(&GmViewProc, 0x80, 6, 0, L"GmView");
        Step(0.016f);
        return view;
    }
    // Gives 0 for a row whose window is not open, so the tests use the result directly as an open
    // check.
    FrameId Win(uint32_t index) { return GmViewWindowGet(view, index); }
    // The decoded title key once it reads `want` (bounded: the texts decode on the file layer's
    // workers; the HUD's titles without strings stay pending).
    std::wstring TitleKeyOnce(FrameId w, const wchar_t* want) {
        // The wait ends on a match or after ten seconds. On a timeout the key is returned as it
        // stands, so the caller's comparison fails with the actual text and the test does not
        // hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::wstring(FrameGetTitleKey(w)) != want && std::chrono::steady_clock::now() < deadline) {
            TextUpdate(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Step(0.016f);
        return FrameGetTitleKey(w);
    }
    // The values go into f[0] to f[3] in order, but the second and fourth change places in a frame
    // placement: with kAnchors, 120, 80, 420, 380 becomes p0 = 120, p1 = 380, p2 = 420, p3 = 80.
    static void Store(uint32_t slot, uint32_t flags, float a, float b, float c, float d) {
        const PrPlacement p{flags, {a, b, c, d}};
        PrSetPlacement(slot, &p);
    }
    WinWorld m_world;
    FrameId view = 0;
};

// The shown bit is left out on purpose. Storing a placement with these flags alone also marks its
// window as not shown.
constexpr uint32_t kAnchors = kPrPlaceAnchorLow1 | kPrPlaceAnchorLow2;

TEST_F(GmViewWindowsTest, AnOpenWindowComesToTheFrontWithArgumentZeroAndIsMadeAnewAtItsStoredPlacementWithAnArgument) {
    MakeView();
    const FrameId first = GmViewWindowOpen(view, kGmWinAttributes, 1, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(FrameGetChildId(first), kGmWinAttributes + 18u);
    EXPECT_EQ(PrGetPlacementVisible(54), 1u) << "a remembering window keeps its open state";
    EXPECT_EQ(GmViewWindowOpen(view, kGmWinAttributes, 1, 0), first);
    // One recorded attach after two open calls shows that the second call made no new window.
    EXPECT_EQ(W().arguments.size(), 1u);

    // Stored while the first window is open. The next call has a non-zero argument and therefore
    // makes a new window, which has to pick up this rectangle.
    Store(54, kPrPlaceShown | kAnchors, 120.0f, 80.0f, 420.0f, 380.0f);
    const FrameId second = GmViewWindowOpen(view, kGmWinAttributes, 1, 7);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_EQ(W().arguments.back(), 7);
    FramePlacement have{}, want{};
    FrameGetPlacement(second, &have);
    PrPlacement stored{};
    PrGetPlacement(54, &stored);
    // The expected flags come from the same conversion the view relies on, while the four
    // coordinates below are spelled out, so a wrong swap in the conversion would still be noticed.
    UiPlacementToFrame(&stored, &want);
    EXPECT_EQ(have.flags, want.flags);
    EXPECT_FLOAT_EQ(have.p0, 120.0f);
    EXPECT_FLOAT_EQ(have.p1, 380.0f);
    EXPECT_FLOAT_EQ(have.p2, 420.0f);
    EXPECT_FLOAT_EQ(have.p3, 80.0f);
    EXPECT_TRUE(FrameHasProc(second, &UiCtlDlgProc));
}

// Opening with a show value of 0 is the close request. It returns 0 and, for a remembering row,
// must clear the stored bit even though there is no frame whose close notification could do so.
TEST_F(GmViewWindowsTest, ClosingARememberingWindowThatIsNotOpenStillClearsItsShownBit) {
    MakeView();
    struct Case {
        uint32_t index, slot, remembers;
    };
    for (const Case c : {Case{kGmWinAttributes, 54, 1}, Case{11 /* Dye */, 57, 0}, Case{kGmWinPartyMinions, 93, 1}}) {
        // The bit is set first so that a clear can be seen. Row 11 does not remember its state, so
        // its bit in slot 57 must still be 1 afterwards.
        PrSetPlacementVisible(c.slot, 1);
        EXPECT_FALSE(Win(c.index));
        EXPECT_EQ(GmViewWindowOpen(view, c.index, 0, 0), 0u);
        EXPECT_EQ(PrGetPlacementVisible(c.slot), c.remembers ? 0u : 1u) << c.index;
        EXPECT_EQ(GmViewWindowRemembers(c.index), c.remembers) << c.index;
    }
}

TEST_F(GmViewWindowsTest, AWindowOpenedWhileTheInterfaceIsHiddenIsMadeHiddenAndShowsWhenTheReasonClears) {
    MakeView();
    const uint32_t id = kGmWinInventory + 18;
    // The hide reason is recorded under the child id before any such child exists. The window made
    // next has to take it over, and clearing the reason later shows the same frame without another
    // open call.
    GmViewSetHidden(id, id, kGmHideInterface, 1);
    const FrameId w = GmViewWindowOpen(view, kGmWinInventory, 1, 0);
    ASSERT_TRUE(w);
    EXPECT_FALSE(FrameIsShown(w));
    GmViewSetHidden(id, id, kGmHideInterface, 0);
    EXPECT_TRUE(FrameIsShown(w));
}

// A window comes back when its row remembers, its shown bit is set, and it has either an available
// menu entry or the reopen bit. Each slot set here differs in one of these points.
TEST_F(GmViewWindowsTest, EntryReopensOnlyRememberedShownWindowsWithAnAvailableEntryOrTheReopenBit) {
    PrSetPlacementVisible(93, 1); // "PartyMinions": no entry, reopen bit
    PrSetPlacementVisible(51, 1); // "AgentCommander0": remembers, no entry, no reopen bit
    PrSetPlacementVisible(54, 1); // "Attributes": entry 1, available
    PrSetPlacementVisible(62, 1); // "Inventory": entry 7, not available
    PrSetPlacementVisible(57, 1); // "Dye": not remembered
    // Clears only bit 7, so Inventory's entry is refused while Attributes' entry 1 stays
    // available. It has to be set before MakeView, which asks the hook while reopening.
    W().available = ~(1u << 7);
    MakeView();
    EXPECT_TRUE(Win(kGmWinPartyMinions));
    EXPECT_FALSE(Win(kGmWinAgentCommander0));
    EXPECT_TRUE(Win(kGmWinAttributes));
    EXPECT_FALSE(Win(kGmWinInventory));
    EXPECT_FALSE(Win(11));
    EXPECT_FALSE(Win(kGmWinQuest)) << "its shown bit is clear";
    // PartyMinions and AgentCommander0 both remember and have no entry; the reopen bit alone
    // separates them, so the two functions must not be treated as one.
    EXPECT_EQ(GmViewWindowReopens(kGmWinPartyMinions), 1u);
    EXPECT_EQ(GmViewWindowReopens(kGmWinAgentCommander0), 0u);
    EXPECT_EQ(GmViewWindowRemembers(kGmWinAgentCommander0), 1u);
}

TEST_F(GmViewWindowsTest, CloseAllLeavesTheTradeWindowAndAVetoingWindowAndTellsTheChat) {
    MakeView();
    // The vetoing procedure must be in place before the window is opened, so that this window
    // receives the close query.
    GmViewSetPartProc(kGmWinFriends + 18, &VetoProc);
    GmViewWindowOpen(view, kGmWinAttributes, 1, 0);
    GmViewWindowOpen(view, kGmWinTrade, 1, 0);
    GmViewWindowOpen(view, kGmWinFriends, 1, 0);
    // Slot 58 is seeded as shown, so a close that wrongly went through and cleared it would be
    // seen below.
    PrSetPlacementVisible(58, 1);
    GmViewCloseAllWindows(view);
    EXPECT_FALSE(Win(kGmWinAttributes));
    EXPECT_EQ(PrGetPlacementVisible(54), 0u) << "closed through its close notification";
    EXPECT_TRUE(Win(kGmWinTrade));
    EXPECT_TRUE(Win(kGmWinFriends));
    EXPECT_EQ(PrGetPlacementVisible(58), 1u);
    EXPECT_EQ(W().chatCloses, 1u);
    GmViewSetPartProc(kGmWinFriends + 18, &RecordingProc);
}

// Each case opens a window, moves it and broadcasts the move with a pointer to the frame id. The
// view must find the row from the frame and write the placement under that row's slot, with slot
// 92 for the vendor.
TEST_F(GmViewWindowsTest, AMovedWindowIsStoredUnderItsSlotTheVendorUnderSlot92AndStrangersAreIgnored) {
    MakeView();
    struct Case {
        uint32_t index, slot;
    };
    for (const Case c : {Case{kGmWinAttributes, 54}, Case{kGmWinVendor, 92}}) {
        PrSetPlacementVisible(c.slot, 1);
        FrameId w = GmViewWindowOpen(view, c.index, 1, 0);
        ASSERT_TRUE(w);
        const FramePlacement moved{kFramePlaceLeft | kFramePlaceTop, 33.0f, 44.0f, 233.0f, 244.0f};
        FrameSetPlacement(w, &moved);
        Broadcast(kUiMsgWindowMoved, &w);
        PrPlacement stored{};
        PrGetPlacement(c.slot, &stored);
        // The left and top anchors of the frame are stored as the two low anchors, and the shown
        // bit set before the move survives the save.
        EXPECT_EQ(stored.flags, kPrPlaceShown | kPrPlaceAnchorLow1 | kPrPlaceAnchorLow2) << c.index;
        // The stored order differs from the frame's: 33, 44, 233, 244 as p0 to p3 is kept as f[0],
        // f[3], f[2], f[1].
        EXPECT_FLOAT_EQ(stored.f[0], 33.0f);
        EXPECT_FLOAT_EQ(stored.f[3], 44.0f);
        EXPECT_FLOAT_EQ(stored.f[2], 233.0f);
        EXPECT_FLOAT_EQ(stored.f[1], 244.0f);
    }
    // A window outside the view and a table window without a slot change nothing.
    FrameId stranger = Create(&RecordingProc, 0x20, kGmWinAttributes + 18, 0, L"Stranger");
    // The stranger has the same child id as the Attributes window but is no child of the view.
    // Slot 54 must keep the 33 from the first case; a match by id alone would store 1.
    const FramePlacement far{kFramePlaceLeft | kFramePlaceTop, 1.0f, 2.0f, 3.0f, 4.0f};
    FrameSetPlacement(stranger, &far);
    Broadcast(kUiMsgWindowMoved, &stranger);
    PrPlacement stored{};
    PrGetPlacement(54, &stored);
    EXPECT_FLOAT_EQ(stored.f[0], 33.0f);
    FrameId equip = GmViewWindowOpen(view, kGmWinInvEquipSet, 1, 0);
    Broadcast(kUiMsgWindowMoved, &equip);
    GmViewSavePlacement(equip, 102); // past the table: never written
}

TEST_F(GmViewWindowsTest, StoredPlacementsBeyondTheScreenAreClampedAndOnesThatAreNoNumbersRefused) {
    MakeView();
    const FrameSize screen = FrameGetScreenSize();
    // The two extreme values test opposite bounds: 1.0e9 in f[0] comes out as p0 at the screen's
    // width, and -1.0e9 in f[1] comes out as p3 at minus its height.
    Store(54, kAnchors, 1.0e9f, -1.0e9f, 50.0f, 60.0f);
    FrameId w = GmViewWindowOpen(view, kGmWinAttributes, 1, 0);
    FramePlacement p{};
    FrameGetPlacement(w, &p);
    EXPECT_FLOAT_EQ(p.p0, screen.w);
    EXPECT_FLOAT_EQ(p.p3, -screen.h);
    // Closed so that the next open makes a new window and reads slot 54 again. An open window
    // would merely come to the front and keep its old placement.
    GmViewWindowOpen(view, kGmWinAttributes, 0, 0);

    // A NaN compares false with every bound, so clamping by comparison alone need not remove it.
    // All four results are checked, since one bad value must not reach the frame.
    Store(54, kAnchors, std::numeric_limits<float>::quiet_NaN(), 0.0f, 50.0f, 60.0f);
    w = GmViewWindowOpen(view, kGmWinAttributes, 1, 0);
    FrameGetPlacement(w, &p);
    EXPECT_TRUE(std::isfinite(p.p0));
    EXPECT_TRUE(std::isfinite(p.p1));
    EXPECT_TRUE(std::isfinite(p.p2));
    EXPECT_TRUE(std::isfinite(p.p3));
}

TEST_F(GmViewWindowsTest, HudChildrenFollowTheirStoredShownBitUnlessAlwaysShownAndFollowPlacementChanges) {
    PrSetPlacementVisible(4, 0); // the chat
    PrSetPlacementVisible(3, 0); // the bundle: always shown
    PrSetPlacementVisible(7, 1); // the compass
    MakeView();
    // A missing child counts as not shown, so the positive checks prove both that the child exists
    // and that it is visible.
    auto shown = [&](uint32_t id) {
        const FrameId c = FrameGetChild(view, id);
        return c && FrameIsShown(c);
    };
    EXPECT_FALSE(shown(kGmViewChildChat));
    EXPECT_TRUE(GmViewStateGet().hideMask[kGmViewChildChat] & (1u << kGmHidePlacement));
    EXPECT_TRUE(shown(kGmViewChildBundle));
    EXPECT_TRUE(shown(kGmViewChildCompass));
    // No call to the view follows this change or the one below: storing a preference has to reach
    // the HUD child by itself.
    PrSetPlacementVisible(4, 1);
    EXPECT_TRUE(shown(kGmViewChildChat));
    Store(7, kAnchors, 10.0f, 20.0f, 110.0f, 120.0f);
    FramePlacement p{};
    FrameGetPlacement(FrameGetChild(view, kGmViewChildCompass), &p);
    EXPECT_FLOAT_EQ(p.p0, 10.0f);
    EXPECT_FALSE(shown(kGmViewChildCompass)) << "the new placement's shown bit is clear";
}

TEST_F(GmViewWindowsTest, ChildNotificationsOfTheTableWindows) {
    MakeView();
    const FrameId inv = GmViewWindowOpen(view, kGmWinInventory, 1, 0);
    // 7 is neither possible answer, so reading 0 or 1 afterwards proves that the notification
    // wrote its result through the pointer.
    uint32_t open = 7;
    FrameNotify(inv, 8, reinterpret_cast<intptr_t>(&open), 0);
    EXPECT_EQ(open, 0u);
    GmViewWindowOpen(view, kGmWinInvAggregate, 1, 0);
    FrameNotify(inv, 8, reinterpret_cast<intptr_t>(&open), 0);
    EXPECT_EQ(open, 1u);
    // From the inventory, 7 closes the aggregate window, while 9 toggles the equipment window: the
    // first 9 opens it and the second closes it.
    FrameNotify(inv, 7, 0, 0);
    EXPECT_FALSE(Win(kGmWinInvAggregate));
    FrameNotify(inv, 9, 0, 0);
    EXPECT_TRUE(Win(kGmWinInvEquipSet));
    FrameNotify(inv, 9, 0, 0);
    EXPECT_FALSE(Win(kGmWinInvEquipSet));
    FrameNotify(inv, 10, 0, 0);
    EXPECT_FALSE(Win(kGmWinPvpItemCreate)) << "without the player's flag 11";
    W().playerFlags = 1u << 11;
    FrameNotify(inv, 10, 0, 0);
    EXPECT_TRUE(Win(kGmWinPvpItemCreate));

    const FrameId trade = GmViewWindowOpen(view, kGmWinTrade, 1, 0);
    // The clock is moved away from its starting 5000, so the recorded trade time can only come
    // from the clock link at the moment of the notification.
    W().now = 90000;
    FrameNotify(trade, 6, 0, 0);
    EXPECT_EQ(GmViewStateGet().lastTradeTime, 90000u);
    // The inventory is closed first, so that notification 7 from the trade window has to open it
    // again. The same notification hides the trade button.
    GmViewWindowOpen(view, kGmWinInventory, 0, 0);
    FrameNotify(trade, 7, 0, 0);
    EXPECT_TRUE(Win(kGmWinInventory));
    EXPECT_TRUE(GmViewIsHidden(kGmViewChildBtnTrade));
    // The trade window going (the toolkit's notification 3) brings the trade button back when
    // the selected agent can be traded with.
    W().canTrade = 1;
    GmViewWindowOpen(view, kGmWinTrade, 0, 0);
    EXPECT_FALSE(GmViewIsHidden(kGmViewChildBtnTrade));
}

TEST_F(GmViewWindowsTest, TheMapWindowPlacesTheCompassFlagAndTheMissionChoiceGoesToTheParty) {
    MakeView();
    ASSERT_TRUE(FrameGetChild(view, kGmViewChildCompass));
    // The party frame is made by hand under the child id the view looks up, so what the view sends
    // to its party window lands in PartyProc.
    const FrameId party = FrameCreate(view, 0, kGmViewChildPartyWindow, &PartyProc, 0, L"Party");
    ASSERT_TRUE(party);
    // The map window hands on its position.
    const SvcPathPos map{120.0f, -40.0f, 2, 0};
    // Both windows send notification 6, and the view chooses the receiver by the sending window:
    // here the compass, below the party window. Both receivers get it as message 71.
    FrameNotify(GmViewWindowOpen(view, kGmWinMapWindow, 1, 0), 6, reinterpret_cast<intptr_t>(&map), 0);
    ASSERT_EQ(W().compassPlaced.size(), 1u);
    EXPECT_EQ(W().compassPlaced[0].x, 120.0f);
    EXPECT_EQ(W().compassPlaced[0].plane, 2u);
    // The mission selection's choice {map id, mode value} goes to the party window, not the
    // compass; the window going tells the party window it is closed.
    const uint32_t choice[2] = {451, 3};
    FrameNotify(GmViewWindowOpen(view, kGmWinSelectMission, 1, 0), 6, reinterpret_cast<intptr_t>(choice), 0);
    EXPECT_EQ(W().compassPlaced.size(), 1u);
    ASSERT_FALSE(W().partyControls.empty());
    EXPECT_EQ(W().partyControls[0], (std::vector<uint32_t>{71, 451, 3}));
    GmViewWindowOpen(view, kGmWinSelectMission, 0, 0);
    EXPECT_EQ(W().partyControls.back(), (std::vector<uint32_t>{73, 0}));
}

// This runs the whole path with the real mission window: offer to view, view to new window, choice
// back to the party. The procedure is replaced before MakeView and reset at the end, because
// TearDown handles only the recorded rows.
TEST_F(GmViewWindowsTest, ThePartyWindowsOfferOpensTheMissionSelectionWhoseChoiceReturnsToIt) {
    const uint32_t procPart = GmViewWindowDef(kGmWinSelectMission).procPart;
    GmViewSetPartProc(procPart, &GmSelectMissionProc);
    MakeView();
    const FrameId party = FrameCreate(view, 0, kGmViewChildPartyWindow, &PartyProc, 0, L"Party");
    ASSERT_TRUE(party);
    // The party window raises the service's offer notice as its notification 8.
    PartyCliOptions offer;
    offer.list = {12, 31};
    offer.triples = {{{40, 9001, 9002}}, {{41, 9003, 9004}}};
    // The notification carries a pointer to an array whose first element points at the offer, not
    // a pointer to the offer itself.
    const PartyCliOptions* notice[1] = {&offer};
    FrameNotify(party, 8, reinterpret_cast<intptr_t>(notice), 0);
    const FrameId w = Win(kGmWinSelectMission);
    ASSERT_TRUE(w);
    EXPECT_EQ(GmSelectMissionGetMapCount(w), 2u);
    CtlSend88(GmSelectMissionGetList(w), 31);
    FrameSend(FrameGetChild(FrameGetChild(w, kGmSelMissionChildModes), kGmSelMissionModeChildList), 81, 2, 0);
    FrameNotify(FrameGetChild(w, kGmSelMissionChildAccept), 6, 0, 0);
    EXPECT_FALSE(Win(kGmWinSelectMission)) << "accepting closes the window";
    // The choice must arrive before the close message. Its words are the selected map 31 and 41,
    // the first word of the second triple.
    EXPECT_EQ(W().partyControls, (std::vector<std::vector<uint32_t>>{{71, 31, 41}, {73, 0}}));
    GmViewSetPartProc(procPart, nullptr);
}

TEST_F(GmViewWindowsTest, StartMenuEntriesActOnlyWhenAvailable) {
    MakeView();
    W().available = 0;
    GmViewOpenMenuEntry(view, 1);
    EXPECT_FALSE(Win(kGmWinAttributes));
    W().available = 0xFFFFFFFF;
    // The same call works as a toggle: with the entry available, the first call opens the window
    // and the next one closes it.
    GmViewOpenMenuEntry(view, 1);
    EXPECT_TRUE(Win(kGmWinAttributes));
    GmViewOpenMenuEntry(view, 1);
    EXPECT_FALSE(Win(kGmWinAttributes));
    GmViewOpenMenuEntry(view, 8);
    EXPECT_EQ(W().worldMaps, 1u);
    GmViewOpenMenuEntry(view, 9);
    EXPECT_TRUE(Win(kGmWinMapWindow));
    // A detached entry runs its entry (kind 6) and is handed back (kind 9).
    const FrameId detached = Create(&RecordingProc, 0, 0, 0, L"Detached");
    // The record names its sender by child id, the first start-menu child plus 4. The view
    // subtracts that base, so the hook below gets entry 4 and not the child id.
    FrameNotifyRecord rec{detached, kGmViewChildStartMenuFirst + 4 /* Friends */, 6, 0, 0, 0};
    EXPECT_EQ(GmViewWindowsChildNotify(view, &rec), 1u);
    EXPECT_TRUE(Win(kGmWinFriends));
    rec.code = 9;
    GmViewWindowsChildNotify(view, &rec);
    ASSERT_EQ(W().returned.size(), 1u);
    EXPECT_EQ(W().returned[0], 4u);
    // Template types 0 to 6 map onto the consecutive rows 46 to 52, so type 6 gives 46 + 6 = 52.
    // Type 7 is the first invalid one.
    EXPECT_EQ(GmViewTemplateWindow(0), 46u);
    EXPECT_EQ(GmViewTemplateWindow(6), 52u);
}

// The key whose character is c.
uint32_t KeyOfChar(uint32_t c) {
    // The first matching key wins. If none matches, the result is kFrameKeyBindingCount, which is
    // no valid table index, so callers must check it before they use it.
    for (uint32_t k = 0; k < kFrameKeyBindingCount; ++k)
        if (ConstKeyUsChar(k) == c) return k;
    return kFrameKeyBindingCount;
}

TEST_F(GmViewWindowsTest, TitleKeysFollowTheBindingsAndACommandWithoutAKeyKeepsItsHint) {
    LoadStrings("language 0\n8 %str1%\n706 Attributes\n");
    const uint32_t q = KeyOfChar('Q'), x = KeyOfChar('X');
    ASSERT_LT(q, kFrameKeyBindingCount);
    ASSERT_LT(x, kFrameKeyBindingCount);
    // The table is indexed by key and holds the command bound to it, with 0 for none. Moving 138
    // from Q's place to X's therefore rebinds the command that the Attributes title shows.
    uint32_t table[kFrameKeyBindingCount] = {};
    table[q] = 138;
    FrameKeyBindingsSet(kFrameKeyBindingCount, table);
    MakeView();
    const FrameId w = GmViewWindowOpen(view, kGmWinAttributes, 1, 0);
    EXPECT_EQ(TitleKeyOnce(w, L"Q"), L"Q");
    EXPECT_STREQ(FrameGetTitle(w), L"Attributes");
    table[q] = 0;
    table[x] = 138;
    FrameKeyBindingsSet(kFrameKeyBindingCount, table); // message 63 to the view
    EXPECT_EQ(TitleKeyOnce(w, L"X"), L"X");
    table[x] = 0;
    FrameKeyBindingsSet(kFrameKeyBindingCount, table);
    Step(0.016f);
    EXPECT_STREQ(FrameGetTitleKey(w), L"X") << "a command without a key keeps the hint it had";
}

// This checks the static table and needs no view. Rows 25 and 55 share a name but not a procedure,
// so a name does not identify a row; rows 48 and 49 share a slot, so they share one stored
// placement.
TEST(GmViewWindowsTable, RowsKeepTheirSharedProceduresNamesAndSlots) {
    EXPECT_EQ(GmViewWindowDef(3).procPart, GmViewWindowDef(0).procPart);
    EXPECT_EQ(GmViewWindowDef(37).procPart, GmViewWindowDef(30).procPart);
    EXPECT_EQ(GmViewWindowDef(55).procPart, GmViewWindowDef(54).procPart);
    EXPECT_NE(GmViewWindowDef(25).procPart, GmViewWindowDef(55).procPart);
    EXPECT_STREQ(GmViewWindowDef(25).name, GmViewWindowDef(55).name);
    EXPECT_EQ(GmViewWindowDef(48).placementId, GmViewWindowDef(49).placementId);
    uint32_t pairs = 0;
    GmViewHudPlacements(0, &pairs);
    EXPECT_EQ(pairs, 26u);
    GmViewHudPlacements(1, &pairs);
    EXPECT_EQ(pairs, 9u);
    for (uint32_t i = 0; i < kGmWindowCount; ++i) {
        const GmWindowDef& row = GmViewWindowDef(i);
        // A row may hold 102 only if it does not remember its state. A remembering row needs a
        // real slot, which is why the check inside the condition is strict.
        EXPECT_TRUE(row.placementId <= 102u) << i;
        EXPECT_TRUE(row.menuEntry <= 17u) << i;
        if (row.persistFlags & kGmWindowRemember) {
            EXPECT_LT(row.placementId, 102u) << i;
        }
    }
}

// kGmWindowCount is the first index past the end, so these cases catch a bound check that is off
// by one.
HV_CHILD_CASE(GmViewWindowPastTheTable) { GmViewWindowOpen(0, kGmWindowCount, 1, 0); }
HV_CHILD_CASE(GmViewWindowRemembersPastTheTable) { GmViewWindowRemembers(kGmWindowCount); }
HV_CHILD_CASE(GmViewTemplatePastItsTypes) { GmViewTemplateWindow(7); }

TEST(GmViewWindowsMisuse, AnIndexOrTypePastTheTableIsAnErrorOfTheCaller) {
    HvExpectAsserts({{"GmViewWindowPastTheTable", "GmViewWindows", 100},
                     {"GmViewWindowRemembersPastTheTable", "GmViewWindows", 100},
                     {"GmViewTemplatePastItsTypes", "GmViewWindows", 300}});
}

} // namespace

// While observing, the party window asks for more frames through notification 7. The view counts
// the shown party window itself towards the maximum, so a maximum of three leaves room for two
// member frames.
TEST_F(GmViewWindowsTest, WhileObservingThePartyWindowMakesMemberFramesUpToTheMaximumAndTheToggleShowsThemAlike) {
    W().observing = 1;
    GmViewWindowHooks hooks = kHooks;
    hooks.PartyObserved = [] { return 1u; };
    hooks.ObservedPartiesMax = [] { return 3u; };
    GmViewSetWindowHooks(&hooks);
    MakeView();
    const FrameId party = GmViewPartyWindowOpen(view);
    ASSERT_TRUE(party);
    FrameSetRect(party, FramePoint{10.0f, 20.0f}, FrameSize{200.0f, 100.0f});
    Step(0.016f); // laid out before it reports
    const FrameRect where{100.0f, 50.0f, 300.0f, 150.0f};
    uint32_t record = 7;
    FrameNotify(party, 7, 0, reinterpret_cast<intptr_t>(&record)); // no rectangle: nothing
    // Three requests for two free places: the last one must be ignored without making a frame.
    for (int i = 0; i < 3; ++i) FrameNotify(party, 7, reinterpret_cast<intptr_t>(&where), reinterpret_cast<intptr_t>(&record));
    Step(0.016f);
    std::vector<FrameId> members;
    // The member frames share one child id, so a lookup by id could not list them; the children
    // are walked one by one.
    for (FrameId f = FrameGetFirstChild(view); f; f = FrameGetNextChild(f))
        if (FrameGetChildId(f) == kGmViewChildPartyMember) members.push_back(f);
    // The shown party window and two member frames make the maximum of three.
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(GmViewStateGet().partyFrameCount, 2u);
    const FrameRect v = FrameGetFrameRect(view), m = FrameGetFrameRect(members[0]);
    EXPECT_FLOAT_EQ(m.x1 - v.x1, 100.0f); // centred under the rectangle: (100 + 300 - 200) / 2
    // The top of the member frame lies on the given rectangle's lower edge, y2 = 150, measured
    // from the view's own corner.
    EXPECT_FLOAT_EQ(m.y1 - v.y1, 150.0f);
    EXPECT_FLOAT_EQ(m.x2 - m.x1, 200.0f);

    // The party command while observing hides and shows the window and every member frame
    // alike and keeps the state in flag preference 36.
    for (uint32_t shown : {0u, 1u}) {
        // The first pass hides and the second shows. The party child must still be the same frame
        // each time, because toggling may not destroy and remake it.
        GmViewPartyWindowToggle(view);
        Step(0.016f);
        EXPECT_EQ(FrameIsShown(party) ? 1u : 0u, shown);
        for (FrameId f : members) EXPECT_EQ(FrameIsShown(f) ? 1u : 0u, shown);
        EXPECT_EQ(PrGetFlag(36), shown);
        EXPECT_EQ(FrameGetChild(view, kGmViewChildPartyWindow), party);
    }
}

} // namespace uigame_gm_view_windows_test
