// The in-game view frame in the UI harness: creation with the interface hidden (children 10-133
// hidden at once, labels off, no post-processing until the cinematic begins), the observer's
// HUD, label masks that walk the agent views only when they change, the cursor step over
// agents that may be gone, the frustum check's log lines, layout and destruction, the child-id
// ranges and the parts table's plain-frame fallback. The engine and the services are a small
// world of the test's own behind the view's links (Ui/Game/GmViewTest.h) and the camera's
// (Ui/Game/GmCamTest.h); the clock is the harness's.
#include "Engine/Frames/FrTest.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmCamRig.h"
#include "Ui/Game/GmCamTest.h"
#include "Ui/Game/GmLabel.h"
#include "Ui/Game/GmView.h"
#include "Ui/UiIcon.h"
#include "Ui/Game/GmViewParts.h"
#include "Ui/Game/GmViewTest.h"
#include "Ui/UiProcTable.h"
#include "tests/UiGame/GmViewTestCam.h"

#include "Base/rtl/Handle.h"
#include "Core/PrApi.h"
#include "Client/Svc/Mission/MsCliClock.h"
#include "Const/ConstMap.h"
#include "Engine/AgentView/AvAgent.h"
#include "Ui/Game/GmTest.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/UiHarness.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uigame_gm_view_test {

namespace {

// ---- The test's world -------------------------------------------------------------------------------

struct FakeAgent {
    uint32_t type = kAgentViewCharacter;
    uint32_t allegiance = 1;
    uint32_t filterBits = 0; // the filter bits its view accepts
    uint32_t flags = 0;      // label flags set on its view
};

// One instance belongs to each test through the fixture. The links count calls and store arguments
// here, and the tests change the answers by writing to the same fields, so a change such as a new
// picked agent takes effect at the view's next call without touching the link table.
struct ViewWorld {
    uint32_t observing = 0;
    uint32_t instanceType = 0;
    uint32_t mapFlags = 0;
    // Also the sentinel of the map search in the deferred-label test, which looks at the ids below
    // it.
    uint32_t mapId = 877;
    std::map<uint32_t, uint32_t> prefs;
    std::map<AgentId, FakeAgent> agents;
    AgentId picked = 0;
    uint32_t picks = 0;
    uint32_t lastPickMask = 0;
    uint32_t walks = 0;
    uint32_t postProcs = 0;
    uint32_t mapRenders = 0;
    bool hugeFrustum = false;
    // A history of the hovered ids in call order, 0 standing for no agent. Tests look at the last
    // entry for the current hover and at an empty list for no call at all.
    std::vector<AgentId> hovered;
    std::vector<uint32_t> cursorFiles;
    uint32_t cursorClears = 0;
    uint32_t labelsCreated = 0;
    uint32_t introShown = 0;
    std::vector<std::wstring> sounds;
    std::vector<uint32_t> soundFlags;
    uint32_t lookAts = 0;
    std::vector<std::string> walk; // walking's calls
    // Stays 0 unless a test sets it, so by default walking reports each command as not handled.
    uint32_t handles = 0;          // walking handles the commands it is given
    uint32_t hideAll = 0, showAll = 0;
    uint32_t fullScreen = 0;
    HandleRecord* model = nullptr; // drawn by two agents (references of the list's own) and by the map (borrowed)
    HandleRecord* lent = nullptr;  // a ghost's and a projectile's, lent around the agents' models
};
// The links are lambdas without captures, so they reach the running test's world through this
// pointer. It is null outside SetUp and TearDown, and W() dereferences it without a check, so no
// link that uses the world may be called then.
ViewWorld* s_world = nullptr;
ViewWorld& W() { return *s_world; }

// Builds the fake engine and services. The table is value-initialised first, so a link not listed
// here stays at its empty value; tests that need another one, such as OpenWindow or AgentTagsStep,
// assign it in s_links themselves.
GmViewLinks MakeLinks() {
    GmViewLinks l{};
    l.MapIsLoaded = [] { return 1u; };
    l.MapGetId = [] { return W().mapId; };
    // A constant direction, so the result does not depend on the eye, the target or the time step.
    l.MapUpdate = [](const Vector3&, const Vector3&, float, Vector3* d) { *d = Vector3{1.0f, 0.0f, 0.0f}; };
    l.MapRender = [](Array<HGrModel>* list, Array<HGrModel>*, float, uint32_t* clear, Color32* colour) {
        ++W().mapRenders;
        // Added without duplicating the handle: the view must not close this entry, or the
        // reference held by the test would be lost.
        if (W().model) list->Add(HGrModel(reinterpret_cast<uintptr_t>(W().model)));
        *clear = 1;
        *colour = 0xFF102030u;
    };
    // Only counted. Comparing the count before and after some frames tells whether the view
    // post-processed them.
    l.PostProcRender = [](Array<HGrModel>*, Array<HGrModel>*, uint32_t, Color32) { ++W().postProcs; };
    // Reproduces a list of mixed ownership. With a list that starts empty and both models set, the
    // order is lent, agent, agent, lent; first becomes 1 and count 2. Just that middle span
    // carries references for the view to close, so closing from the start or to the end of the
    // list would hit a lent model.
    l.AgentViewRender = [](Array<HGrModel>* list, float, uint32_t* first, uint32_t* count) {
        const HGrModel lent = HGrModel(reinterpret_cast<uintptr_t>(W().lent));
        if (W().lent) list->Add(lent);
        *first = list->Count();
        if (W().model)
            for (int i = 0; i < 2; ++i) list->Add(HGrModel(reinterpret_cast<uintptr_t>(HandleDuplicate(W().model))));
        *count = list->Count() - *first;
        if (W().lent) list->Add(lent);
    };
    // Depth 0 gives a point on a near plane at distance 1, any other depth one on the far plane.
    // For x = 0.5 and depth 1 the result is x = 2000 with the normal far plane of 4000, and x =
    // 1500000 with the huge one, which is meant to fail the plausibility check.
    l.TransUnproject = [](float x, float y, float depth, Vector3* out) {
        const float farPlane = W().hugeFrustum ? 3.0e6f : 4000.0f;
        *out = Vector3{x * (depth ? farPlane : 1.0f), y * (depth ? farPlane : 1.0f), depth ? farPlane : 1.0f};
    };
    l.AgentViewPickAt = [](uint32_t mask, float, float) {
        // Counted on each call, since the number of picks is how the tests see how often the
        // cursor step runs.
        ++W().picks;
        W().lastPickMask = mask;
        return W().picked;
    };
    l.AgentViewIsValid = [](AgentId id) -> uint32_t { return W().agents.count(id) ? 1 : 0; };
    // An id that is not in the map answers 0 here and 7 for the allegiance. The count check comes
    // first because indexing a std::map with an unknown id would insert that agent and make it
    // valid from then on.
    l.AgentViewGetType = [](AgentId id) -> uint32_t { return W().agents.count(id) ? W().agents[id].type : 0; };
    l.AgentViewGetAllegiance = [](AgentId id) -> uint32_t {
        return W().agents.count(id) ? W().agents[id].allegiance : 7;
    };
    l.AgentViewSetHovered = [](AgentId id) { W().hovered.push_back(id); };
    l.AgentViewListIds = [](Array<AgentId>* out) {
        // One call is one walk over the agent views, the cost the label mask test measures.
        ++W().walks;
        for (auto& [id, a] : W().agents) out->Add(id);
    };
    l.AgentViewMatchesFilter = [](AgentId id, uint32_t mask) -> uint32_t {
        // One shared bit is enough: filter bits 0x4 match the mask 0x404.
        return W().agents.count(id) && (W().agents[id].filterBits & mask) ? 1 : 0;
    };
    l.AgentViewSetFlag = [](AgentId id, uint32_t flag, uint32_t on) {
        // Without this return the index below would create an agent that is gone.
        if (!W().agents.count(id)) return;
        uint32_t& f = W().agents[id].flags;
        f = on ? (f | flag) : (f & ~flag);
    };
    l.CursorSet = [](FrameId, uint32_t file) { W().cursorFiles.push_back(file); };
    l.CursorClear = [](FrameId) { ++W().cursorClears; };
    l.MissionCliGetInstanceType = [] { return W().instanceType; };
    l.MissionCliIsObserving = [] { return W().observing; };
    l.MissionCliGetMapFlags = [] { return W().mapFlags; };
    // A preference that no test has set reads as 0.
    l.PrGetFlag = [](uint32_t n) -> uint32_t { return W().prefs.count(n) ? W().prefs[n] : 0; };
    l.SndPlay = [](const wchar_t* name, uint32_t flags) -> uintptr_t {
        W().sounds.push_back(name);
        W().soundFlags.push_back(flags);
        return 1;
    };
    l.TransViewLookAt = [](const Vector3&, const Vector3&) { ++W().lookAts; };
    // The first hide answers -1 and the first show 1, so the two counters also serve as the return
    // values.
    l.AgentViewHideAll = [] { return -int32_t(++W().hideAll); };
    l.AgentViewShowAll = [] { return int32_t(++W().showAll); };
    l.WalkUpdate = [](float) { W().walk.push_back("update"); };
    l.WalkSetPlayer = [](uint32_t p) { W().walk.push_back("player " + std::to_string(p)); };
    l.WalkReset = [] { W().walk.push_back("reset"); };
    l.WalkShutdown = [] { W().walk.push_back("shutdown"); };
    l.WalkSetDoubleTap = [](uint32_t on) { W().walk.push_back("double tap " + std::to_string(on)); };
    l.WalkSetAnalog = [](float x, float y) {
        // Scaled by ten and cut to whole numbers to keep the text exact: 0.5 and 1.0 are logged as
        // "analog 5 10".
        W().walk.push_back("analog " + std::to_string(int(x * 10)) + " " + std::to_string(int(y * 10)));
    };
    l.WalkCommandDown = [](uint32_t c, uint32_t* handled) {
        W().walk.push_back("down " + std::to_string(c));
        *handled = W().handles;
    };
    l.WalkCommandUp = [](uint32_t c, uint32_t* handled) {
        W().walk.push_back("up " + std::to_string(c));
        *handled = W().handles;
    };
    l.MissionCliGetPlayerNumber = [] { return 4u; };
    l.CreateLabels = [](FrameId) { ++W().labelsCreated; };
    l.MatchShow = [](FrameId) { ++W().introShown; };
    l.GrIsFullScreen = [] { return W().fullScreen; };
    return l;
}
// The view is given the address of this table, so a test may replace single links after SetUp.
// SetUp assigns the whole table anew, which drops such replacements before the next test.
GmViewLinks s_links;

using gmviewtest::kCamLinks;
using gmviewtest::kCameraAgent;

// Child ids the view has for a player and lacks for an observer.
constexpr uint32_t kNotObservingIds[] = {92, 93, 11, 13, 75, 95, 79, 84, 101, 104, 103, 108, 109, 112, 113};
// Child ids that exist in both modes; they are also expected to be shown once the interface is.
constexpr uint32_t kAlwaysIds[] = {94, 12, 14, 77, 15, 85, 102, 110, 111};

// Holds the world and the view for one test. A test first sets the world's fields, then calls
// MakeView, because much of the view's state is decided at creation. One that destroys the view
// itself may set the member back to 0; TearDown also checks that the frame is still valid.
class GmViewTest : public UiHarness {
protected:
    void SetUp() override {
        // The world and both link tables are in place before the harness starts, so frame code
        // that runs from here on already finds them.
        s_world = &m_world;
        s_links = MakeLinks();
        GmViewTestSetLinks(&s_links);
        GmCamTestSetLinks(&kCamLinks);
        UiHarness::SetUp();
        // The view reads its preferences as it is made: fresh defaults for every case; labels
        // are the label module's own and outlive the views of earlier cases.
        PrUnload();
        PrLoad();
        GmLabelClearAll();
    }
    void TearDown() override {
        // The view goes first, while links and world still exist: its destruction shuts walking
        // down and plays the leave sound through them. Clearing s_world earlier would make those
        // calls dereference null.
        if (view && FrameIsValid(view)) FrameDestroy(view);
        PrUnload();
        UiHarness::TearDown();
        GmViewTestSetLinks(nullptr);
        GmCamTestSetLinks(nullptr);
        s_world = nullptr;
    }
    // The view as the "Game" frame makes it: child 6, covering its parent.
    FrameId MakeView(uint32_t creationWord) {
        view = Create(&GmViewProc, 0x80, 6, intptr_t(creationWord), L"GmView");
        // One frame is run so that the callers see a view that has been laid out and ticked once.
        // Counters such as walks or mapRenders may therefore be above zero already, which is why
        // tests take a baseline after this call.
        Step(0.016f);
        return view;
    }
    // False both for a hidden child and for one that does not exist, so a false answer alone does
    // not prove that the child was made.
    bool Shown(uint32_t id) {
        const FrameId c = FrameGetChild(view, id);
        return c && FrameIsShown(c);
    }
    ViewWorld m_world;
    FrameId view = 0;
};

// ---- Creation ---------------------------------------------------------------------------------------------

TEST_F(GmViewTest, CreationWithBit0HidesTheInterfaceAndDrawsWithoutPostProcessingUntilTheCinematicBegins) {
    // Bit 0 of the creation word starts the view with the interface hidden.
    MakeView(1);
    ASSERT_TRUE(view);
    EXPECT_EQ(GmViewGet(), view);
    const GmViewState& s = GmViewStateGet();
    EXPECT_EQ(s.flags & (kGmViewStartedHidden | kGmViewNoPostProc), kGmViewStartedHidden | kGmViewNoPostProc);
    uint32_t existing = 0;
    for (uint32_t id = 10; id <= 133; ++id) {
        // Each id has a mask with one bit per reason to hide it. The bit is expected for all ids
        // of the range, including those without a child at this moment.
        EXPECT_TRUE(s.hideMask[id] & (1u << kGmHideInterface)) << id;
        if (const FrameId c = FrameGetChild(view, id)) {
            ++existing;
            EXPECT_FALSE(FrameIsShown(c)) << id;
        }
    }
    // Keeps the loop above from passing merely because the view made hardly any children.
    EXPECT_GT(existing, 20u);
    // The id just below the range, to catch a range that starts one too early.
    EXPECT_EQ(s.hideMask[9], 0);
    EXPECT_TRUE(Shown(kGmViewChildCinematic));
    EXPECT_EQ(FrameGetStyle(FrameGetChild(view, kGmViewChildCinematic)) & 0x1080u, 0x1080u);
    EXPECT_EQ(W().labelsCreated, 0u);
    EXPECT_EQ(W().introShown, 0u);
    // Long enough for several frames: the map must be drawn in them while post-processing stays
    // off.
    Advance(0.2f);
    EXPECT_GT(W().mapRenders, 0u);
    EXPECT_EQ(W().postProcs, 0u);

    // The message that begins the cinematic. It lifts the post-processing ban and turns camera
    // switch 0 on, but the labels still wait for the end.
    Broadcast(0x10000075, 0, 0);
    EXPECT_FALSE(s.flags & kGmViewNoPostProc);
    Advance(0.1f);
    EXPECT_GT(W().postProcs, 0u);
    EXPECT_EQ(W().labelsCreated, 0u);
    EXPECT_EQ(GmCamGetSwitch(0), 1u);

    // The message that ends the cinematic: the camera switch goes off, the interface bit is
    // lifted, and the labels and the intro left out at creation are made now, once each.
    Broadcast(0x10000079, 0, 0);
    EXPECT_EQ(GmCamGetSwitch(0), 0u);
    for (uint32_t id : kAlwaysIds) EXPECT_TRUE(Shown(id)) << id;
    EXPECT_TRUE(Shown(kGmViewChildSkillBar));
    EXPECT_FALSE(Shown(kGmViewChildBtnTrade)); // still hidden by its own rule
    EXPECT_EQ(W().labelsCreated, 1u);
    EXPECT_EQ(W().introShown, 1u);
    EXPECT_FALSE(s.flags & kGmViewStartedHidden);
}

TEST_F(GmViewTest, APlainCreationShowsTheIntroMakesTheLabelsAndPostProcessesFromTheFirstFrame) {
    // Set before the view is made, since the flags checked below are derived from preferences at
    // creation. With 23 on, the ground move flag must be clear, while the click attack flag is
    // still set.
    W().prefs[23] = 1; // the ground moves the character
    MakeView(0);
    const GmViewState& s = GmViewStateGet();
    EXPECT_EQ(s.flags & (kGmViewStartedHidden | kGmViewNoPostProc), 0u);
    EXPECT_TRUE(s.flags & kGmViewIntroShown);
    EXPECT_TRUE(s.flags & kGmViewNoClickAttack);
    EXPECT_FALSE(s.flags & kGmViewNoGroundMove);
    EXPECT_EQ(W().introShown, 1u);
    EXPECT_EQ(W().labelsCreated, 1u);
    EXPECT_TRUE(Shown(kGmViewChildChat));
    EXPECT_EQ(FrameGetStyle(FrameGetChild(view, kGmViewChildCinematic)) & 0x1000u, 0u);
    EXPECT_EQ(FrameGetState(view) & kFrameStateHideWithUi, 0u) << "the world stays drawn with the interface hidden";
    Advance(0.1f);
    EXPECT_GT(W().postProcs, 0u);
    EXPECT_TRUE(s.flags & kGmViewColourClear);
    // The colour the map's fake render wrote, carried through the view's state together with the
    // flag that asks for the clear.
    EXPECT_EQ(s.clearColour, 0xFF102030u);
}

TEST_F(GmViewTest, LabelsWaitForTheGuildNotificationsOnMapsOfType4) {
    // Map 0 of the tables is of no deferred type; find one of type 4.
    uint32_t map = 877;
    // Stops at the first match, because the second condition fails as soon as map differs from
    // 877. If no row has type 4, the value stays 877 and the assertion below reports it.
    for (uint32_t m = 0; m < 877 && map == 877; ++m)
        if (const ConstMissionRow* row = ConstMissionGet(m); row && row->type == 4) map = m;
    ASSERT_NE(map, 877u);
    W().mapId = map;
    MakeView(0);
    EXPECT_TRUE(GmViewStateGet().flags & kGmViewLabelsDeferred);
    EXPECT_EQ(W().labelsCreated, 0u);
    // Either notification may come first in principle; here the first makes the labels and the
    // second must find them made, so the count stays at 1.
    Broadcast(0x100000C8, 0, 0);
    EXPECT_EQ(W().labelsCreated, 1u);
    Broadcast(0x100000C9, 0, 0);
    EXPECT_EQ(W().labelsCreated, 1u);
}

// Items waiting in the auxiliary bag (6) open its window (table index 20) as the view is made,
// outside missions only.
TEST_F(GmViewTest, TheAuxiliaryInventoryOpensAtCreationWhenItsBagHoldsItems) {
    // Static because the lambdas below capture nothing. Both are set again for each case, as they
    // outlive a single pass of the loop.
    static uint32_t s_items = 0;
    static std::vector<uint32_t> s_asked; // the bags asked, the windows opened (+1000)
    s_links.ItemCliGetBagItemCount = [](uint32_t bag) {
        s_asked.push_back(bag);
        return s_items;
    };
    // Windows share the list with the bags and are told apart by the offset: window 20 is stored
    // as 1020, while bag 6 stays 6.
    s_links.OpenWindow = [](FrameId, uint32_t index) { s_asked.push_back(1000 + index); };
    // Items outside a mission open the window; an empty bag does not, and neither do two items
    // with instance type 1.
    const struct {
        uint32_t instanceType, items;
        bool opened;
    } cases[] = {{0, 2, true}, {0, 0, false}, {1, 2, false}};
    for (const auto& c : cases) {
        s_items = c.items;
        s_asked.clear();
        W().instanceType = c.instanceType;
        // The check happens at creation, so each case needs a new view, and the one of the case
        // before has to go first. TearDown destroys the last.
        if (view && FrameIsValid(view)) FrameDestroy(view);
        MakeView(0);
        bool opened = false;
        for (uint32_t what : s_asked) {
            if (what < 1000) {
                EXPECT_EQ(what, 6u);
            }
            opened = opened || what == 1020;
        }
        EXPECT_EQ(opened, c.opened) << c.instanceType << " " << c.items;
    }
}

TEST(GmViewLabels, MapsOfType4AndMapsWithAHoldingNumberDeferTheLabels) {
    // Either condition is enough: type 4 without a holding number and type 5 with holding 3 both
    // defer, while type 5 with holding 0 does not.
    const struct {
        uint32_t type, holding, deferred;
    } cases[] = {{4, 0, 1}, {5, 3, 1}, {4, 3, 1}, {5, 0, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        ConstMissionRow row{};
        row.type = c.type;
        row.holding = c.holding;
        EXPECT_EQ(GmViewLabelsDeferredOn(&row), c.deferred) << "type " << c.type << " holding " << c.holding;
    }
    // A missing row counts as not deferred, so the function has to test the pointer before it
    // reads the type.
    EXPECT_EQ(GmViewLabelsDeferredOn(nullptr), 0u) << "no map";
}

TEST_F(GmViewTest, TheObserverGetsOnlyTheObserverPartsOfTheFirstGroup) {
    struct Case {
        uint32_t observing;
        bool observerParts, playerParts;
    };
    // The observer runs first and the player second, with the view destroyed in between, so
    // neither set of children can be left over from the other.
    for (const Case c : {Case{1, true, false}, Case{0, false, true}}) {
        W().observing = c.observing;
        MakeView(0);
        for (uint32_t id : {kGmViewChildObserveAuto, kGmViewChildObservedParties})
            EXPECT_EQ(FrameGetChild(view, id) != 0, c.observerParts) << c.observing << " " << id;
        for (uint32_t id : kNotObservingIds)
            EXPECT_EQ(FrameGetChild(view, id) != 0, c.playerParts) << c.observing << " " << id;
        for (uint32_t id : kAlwaysIds) EXPECT_NE(FrameGetChild(view, id), 0u) << c.observing << " " << id;
        // Camera switch 7 mirrors the observing state, 1 for the observer and 0 for the player.
        EXPECT_EQ(GmCamGetSwitch(7), c.observing);
        FrameDestroy(view);
        Step(0.016f);
        // The frame is gone after the step, so the stale id is dropped before the next creation.
        view = 0;
    }
    // Children made from the table carry their names.
    MakeView(0);
    EXPECT_EQ(FrameGetChildByName(view, L"SkillBar"), FrameGetChild(view, kGmViewChildSkillBar));
    EXPECT_EQ(FrameGetChildByName(view, L"StatHealth"), FrameGetChild(view, kGmViewChildStatHealth));
    // Every child, the queues and containers the view makes with procedures of its own among
    // them, is known under the name the forms place it by.
    for (FrameId c = FrameGetFirstChild(view); c; c = FrameGetNextChild(c)) {
        const uint32_t id = FrameGetChildId(c);
        const wchar_t* name = GmViewPartName(id);
        // Fails for a child id that has no entry in the name table, so a new child of the view
        // needs a name there as well.
        ASSERT_TRUE(name && *name) << id;
        // Looking the name up must lead back to the same frame, which also catches two children
        // that share one name.
        EXPECT_EQ(FrameGetChildByName(view, name), c) << id;
    }
    EXPECT_STREQ(GmViewPartName(kGmViewChildNotifyText), L"NotifyText");
    EXPECT_STREQ(GmViewPartName(kGmViewChildMissionStatus), L"MissionStatus");
}

// ---- Forms ------------------------------------------------------------------------------------------------

TEST_F(GmViewTest, EveryLayoutPlacesTheHudByTheFormOfTheDisplayMode) {
    // Two forms that place the skill bar apart (x, y from the top left, width, height).
    struct Place {
        const wchar_t* form;
        int32_t x, y;
        uint32_t w, h;
    };
    const Place kWindowed{L"GmView-Windowed", 10, 20, 300, 40}, kFullScreen{L"GmView-FullScreen", 30, 50, 200, 30};
    for (const Place& p : {kWindowed, kFullScreen}) {
        // The same size as the client area the layout test reads, so the placements are expected
        // back unscaled.
        const uint32_t size[2] = {1024, 768};
        const FrameFormControlDef line{kGmViewChildSkillBar, p.x, p.y, p.w, p.h, kFormAnchorLeft | kFormAnchorTop, 0, 0};
        // The forms are stored on the parent before the view exists, so that its first layout
        // already finds them.
        FrameSetFormData(Parent(), p.form, size, 1, &line);
    }
    const auto placed = [&](const Place& p) {
        const FrameRect v = FrameGetFrameRect(view), r = FrameGetFrameRect(FrameGetChild(view, kGmViewChildSkillBar));
        EXPECT_FLOAT_EQ(r.x1 - v.x1, float(p.x)) << p.form;
        // The frame rectangles have y growing upwards, so the distance from the top is the view's
        // y2 minus the child's y2. For the windowed form the bar's top lies 20 below the view's
        // top and its left edge 10 from the view's left.
        EXPECT_FLOAT_EQ(v.y2 - r.y2, float(p.y)) << p.form;
        EXPECT_FLOAT_EQ(r.x2 - r.x1, float(p.w)) << p.form;
        EXPECT_FLOAT_EQ(r.y2 - r.y1, float(p.h)) << p.form;
    };
    MakeView(0);
    placed(kWindowed);
    // The display mode is read at every layout: the next one takes the other form.
    W().fullScreen = 1;
    // Changing the mode alone moves nothing here; the layout has to be invalidated and a frame run
    // before the other form shows.
    FrameInvalidateLayout(view);
    Step(0.016f);
    placed(kFullScreen);
    W().fullScreen = 0;
    FrameInvalidateLayout(view);
    Step(0.016f);
    placed(kWindowed);
}

// ---- Label masks ------------------------------------------------------------------------------------------

TEST_F(GmViewTest, ALabelMaskWalksTheAgentViewsOnlyWhenItChanges) {
    W().agents[7].filterBits = 0x1;    // class A outside instance type 1
    W().agents[8].filterBits = 0x20;   // class B
    W().agents[9].filterBits = 0x4;    // the second mask (0x404)
    // Agent 8 does not match the mask for class A, so the flag has to be taken away again: a walk
    // clears flags as well as setting them.
    W().agents[8].flags = kGmAgentFlagLabel; // stale
    MakeView(0);
    GmViewState& s = GmViewStateGet();
    EXPECT_EQ(s.labelMask2, 0x404u);
    // The second mask is applied during creation. Agent 9 has bit 0x4, which is part of 0x404, and
    // so it alone gets the second label flag.
    EXPECT_EQ(W().agents[9].flags, kGmAgentFlagLabel2);
    // The baseline after creation. Applying masks that have not changed must leave it as it is.
    const uint32_t walks = W().walks;
    GmViewApplyLabelMasks();
    EXPECT_EQ(W().walks, walks);

    // Changes the first mask from none to class A, which costs exactly one walk. The repeated call
    // below finds the mask stored in the state equal and walks no more.
    s.flags |= kGmViewLabelsA;
    GmViewApplyLabelMasks();
    EXPECT_EQ(W().walks, walks + 1);
    EXPECT_EQ(s.labelMask, kGmClassA);
    EXPECT_EQ(W().agents[7].flags, kGmAgentFlagLabel);
    EXPECT_EQ(W().agents[8].flags, 0u);
    GmViewApplyLabelMasks();
    EXPECT_EQ(W().walks, walks + 1);

    struct Case {
        uint32_t instanceType, observing, flags, mask;
    };
    // The same label flags give different masks by instance type and observing state, and no flags
    // give 0. The last case leaves instance type 1 behind for the checks of the second mask.
    const Case cases[] = {
        {0, 0, kGmViewLabelsA | kGmViewLabelsB, kGmClassA | kGmClassB},
        {1, 0, kGmViewLabelsA | kGmViewLabelsB, kGmClassAInstance1 | kGmClassBInstance1},
        {1, 1, kGmViewLabelsB, kGmClassBInstance1Observing},
        {1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        W().instanceType = c.instanceType;
        W().observing = c.observing;
        // Replaces just the two label bits and keeps the rest of the view's flags.
        s.flags = (s.flags & ~(kGmViewLabelsA | kGmViewLabelsB)) | c.flags;
        EXPECT_EQ(GmViewLabelMask(), c.mask) << c.instanceType << c.observing << c.flags;
    }
    W().prefs[59] = 1;
    W().mapFlags = 0x40000;
    W().observing = 0;
    // Instance type 1 is still set here. Observing takes the bit 0x2000000 out: 0xA00249F becomes
    // 0x800249F. Back at instance type 0 the mask is 0x404 again, although the preference, the map
    // flag and observing are still set.
    EXPECT_EQ(GmViewLabelMask2(), 0xA00249Fu);
    W().observing = 1;
    EXPECT_EQ(GmViewLabelMask2(), 0x800249Fu);
    W().instanceType = 0;
    EXPECT_EQ(GmViewLabelMask2(), 0x404u);
}

// ---- Cursor step -------------------------------------------------------------------------------------------

TEST_F(GmViewTest, TheCursorStepPicksEveryFourthFrameAndAGoneAgentIsNoAgent) {
    // Allegiance 3 on a character is the case for the hostile cursor; the gadget below gets the
    // general agent cursor.
    W().agents[20] = FakeAgent{kAgentViewCharacter, 3, 0, 0};
    W().agents[21] = FakeAgent{kAgentViewGadget, 1, 0, 0};
    MakeView(0);
    GmViewState& s = GmViewStateGet();
    s.flags |= kGmViewPointerOver | kGmViewHoverFollows;
    // The cursor step runs on one frame in four, so four frames contain exactly one step wherever
    // the count stands, and eight contain two.
    auto frames = [&](uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) Step(0.016f);
    };
    W().picked = 99; // named by the server, already gone
    W().picks = 0;
    frames(8);
    EXPECT_EQ(W().picks, 2u);
    // The two parts combine to 0x60026DB.
    EXPECT_EQ(W().lastPickMask, 0x40026DBu | 0x2000000u);
    // Agent 99 is not in the world. It must neither choose a cursor nor become the hovered agent,
    // so the last hover reported is 0.
    EXPECT_TRUE(W().cursorFiles.empty());
    ASSERT_FALSE(W().hovered.empty());
    EXPECT_EQ(W().hovered.back(), 0u);

    struct Case {
        AgentId picked;
        uint32_t file; // 0: cleared
    };
    // The order matters: each pick is of another kind than the one before, so each causes one
    // change of the cursor. The last one, no agent, must clear it once.
    for (const Case c : {Case{20, kGmCursorHostileFile}, Case{21, kGmCursorAgentFile}, Case{0, 0}}) {
        W().picked = c.picked;
        W().cursorFiles.clear();
        const uint32_t clears = W().cursorClears;
        frames(4);
        if (c.file) {
            ASSERT_EQ(W().cursorFiles.size(), 1u) << c.picked;
            EXPECT_EQ(W().cursorFiles[0], c.file);
        } else {
            EXPECT_EQ(W().cursorClears, clears + 1);
        }
        EXPECT_EQ(W().hovered.back(), c.picked);
    }
    // The same kind again sets nothing; a pinned hover is left alone; limited picking.
    W().picked = 20;
    // The loop ended with no agent, so these frames set the hostile cursor again. Only after the
    // list is emptied do the next four show that an unchanged kind sets nothing.
    frames(4);
    W().cursorFiles.clear();
    frames(4);
    EXPECT_TRUE(W().cursorFiles.empty());
    // Two rules in one step: the pinned flag suppresses the hover call, while picking goes on, now
    // with the limited mask 0x200 for the observer.
    s.flags |= kGmViewHoverPinned | kGmViewPickLimited;
    W().hovered.clear();
    W().observing = 1;
    frames(4);
    EXPECT_TRUE(W().hovered.empty());
    EXPECT_EQ(W().lastPickMask, 0x200u);
}

// ---- Projection --------------------------------------------------------------------------------------------

TEST_F(GmViewTest, AnImplausibleFrustumIsLoggedAndTheFrameStillDraws) {
    MakeView(0);
    GmViewState& s = GmViewStateGet();
    s.eye = Vector3{0.0f, 0.0f, -500.0f};
    s.target = Vector3{100.0f, 0.0f, -480.0f};
    Advance(0.05f);
    // The normal far plane of 4000 has to pass the check, so no line may appear before the world
    // is switched to the huge one.
    for (const std::wstring& line : LogLines()) EXPECT_EQ(line.find(L"Invalid frustum"), std::wstring::npos) << line;
    W().hugeFrustum = true;
    const uint32_t renders = W().mapRenders, posts = W().postProcs;
    // A single frame is enough for the message, and both render counts must still rise in it: the
    // check reports and does not abort the frame.
    Step(0.016f);
    EXPECT_GT(W().mapRenders, renders);
    EXPECT_GT(W().postProcs, posts);
    const std::vector<std::wstring> expected = {L"Invalid frustum:", L"Fov = ",
                                                L"Position = 0.000000, 0.000000, -500.000000",
                                                L"Target = 100.000000, 0.000000, -480.000000", L"Fov = ", L"Point 0: ",
                                                L"Point 7: "};
    // Advances through the expected texts in order, so other lines may lie between them but a
    // wrong order leaves it short of the end. It is compared with the full count afterwards.
    size_t at = 0;
    for (const std::wstring& line : LogLines())
        if (at < expected.size() && line.find(expected[at]) != std::wstring::npos) ++at;
    EXPECT_EQ(at, expected.size());
}

TEST_F(GmViewTest, EyeEqualToTargetSkipsTheProjectionBeforeAMessageButNotInThePreRenderTick) {
    MakeView(0);
    GmViewState& s = GmViewStateGet();
    // With eye and target at the same point there is no view direction. The projection done ahead
    // of a message must be left out then, whereas the tick before the render still calls the
    // look-at.
    s.eye = s.target = Vector3{5.0f, 5.0f, -100.0f};
    uint32_t before = W().lookAts;
    FrameMsgSend(view, kFrameMsgBindings, 0, 0);
    EXPECT_EQ(W().lookAts, before);
    Step(0.016f);
    EXPECT_GT(W().lookAts, before);
    s.target.x += 1.0f;
    before = W().lookAts;
    FrameMsgSend(view, kFrameMsgBindings, 0, 0);
    // One unit between the points is enough, and a single message applies the projection exactly
    // once.
    EXPECT_EQ(W().lookAts, before + 1);
}

TEST_F(GmViewTest, TheCameraFollowsTheAgentTheCharacterServiceHandsControlOf) {
    MakeView(0);
    const GmViewState& s = GmViewStateGet();
    Advance(0.1f);
    EXPECT_EQ(s.target.x, 0.0f);
    // The notification carries the agent id itself in its pointer argument; nothing is pointed to.
    Broadcast(0x10000022, reinterpret_cast<const void*>(intptr_t(kCameraAgent)));
    Advance(0.1f);
    // The target lands near the agent at (300, 200), and the eye has to stand well apart from it,
    // measured as the sum of the x and y distances.
    EXPECT_NEAR(s.target.x, 300.0f, 1.0f);
    EXPECT_NEAR(s.target.y, 200.0f, 1.0f);
    EXPECT_GT(std::fabs(s.eye.x - s.target.x) + std::fabs(s.eye.y - s.target.y), 100.0f);
}

// ---- Walking and the world map --------------------------------------------------------------------------------

TEST_F(GmViewTest, KeysAndTicksGoToWalkingUnlessObservingOrTheFreeCameraRuns) {
    MakeView(0);
    EXPECT_NE(std::find(W().walk.begin(), W().walk.end(), "player 4"), W().walk.end());
    W().walk.clear();
    Step(0.016f);
    EXPECT_NE(std::find(W().walk.begin(), W().walk.end(), "update"), W().walk.end());
    FrameKeyMsg key{173, 0, 0};
    W().walk.clear();
    FrameMsgSend(view, kFrameMsgKeyDown, reinterpret_cast<intptr_t>(&key), 0);
    FrameMsgSend(view, kFrameMsgKeyUp, reinterpret_cast<intptr_t>(&key), 0);
    // Walking gets the second and third values, 0.5 and 1.0; the others are 0.
    const float analog[5] = {0.0f, 0.5f, 1.0f, 0.0f, 0.0f};
    FrameMsgSend(view, 16, reinterpret_cast<intptr_t>(analog), 0);
    EXPECT_EQ(W().walk, (std::vector<std::string>{"down 173", "up 173", "analog 5 10"}));

    // Switch 2 turns the free camera on. It is turned off again below so that the next check
    // depends on observing alone.
    GmCamSetSwitch(2, 1); // the free camera takes the keys
    W().walk.clear();
    FrameMsgSend(view, kFrameMsgKeyDown, reinterpret_cast<intptr_t>(&key), 0);
    EXPECT_TRUE(W().walk.empty());
    GmCamSetSwitch(2, 0);
    W().observing = 1;
    Step(0.016f);
    FrameMsgSend(view, kFrameMsgKeyDown, reinterpret_cast<intptr_t>(&key), 0);
    // The list was last cleared before the step, so this covers the tick as well as the key:
    // neither may reach walking for an observer.
    EXPECT_TRUE(W().walk.empty());
}

// Walking starts afresh with the view and is cleared with it: its modes and the player number of
// an earlier map never carry over.
TEST_F(GmViewTest, WalkingIsShutDownWhenTheViewIsMadeBeforeItsPlayerAndWhenItGoes) {
    MakeView(0);
    ASSERT_GE(W().walk.size(), 3u);
    // The order is the point: a shutdown after the player number was set would wipe it.
    EXPECT_EQ(W().walk[0], "shutdown");
    EXPECT_EQ(W().walk[1].rfind("double tap ", 0), 0u) << W().walk[1];
    EXPECT_EQ(W().walk[2], "player 4");
    W().walk.clear();
    FrameDestroy(view);
    EXPECT_EQ(W().walk, (std::vector<std::string>{"shutdown"}));
}

TEST_F(GmViewTest, TheCinematicHidesAndShowsTheAgentViewsInPairs) {
    MakeView(1);
    // A hidden start alone must not hide the agent views, or the hide at the cinematic's beginning
    // would be a second one against a single show at its end.
    EXPECT_EQ(W().hideAll, 0u);
    Broadcast(0x10000075, 0, 0);
    Broadcast(0x10000079, 0, 0);
    EXPECT_EQ(W().hideAll, 1u);
    EXPECT_EQ(W().showAll, 1u);
    EXPECT_NE(std::find(W().walk.begin(), W().walk.end(), "reset"), W().walk.end());
}

// A frame procedure with default behaviour, also used for the error text frame further down.
intptr_t WorldMapProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) { return FrameDefaultProc(msg, wp, lp); }

TEST_F(GmViewTest, TheWorldMapFadedInHidesTheHudAndStopsThePostProcessing) {
    MakeView(0);
    const FrameId map = FrameCreate(view, 0, kGmViewChildWorldMap, &WorldMapProc, 0, L"WorldMap");
    FrameTimerRecord timer{1, 0.0f};
    // The timer message is sent by hand with id 1, so the world map's step runs at once and the
    // test need not wait for a fade.
    FrameMsgSend(view, kFrameMsgTimer, reinterpret_cast<intptr_t>(&timer), 0);
    const GmViewState& s = GmViewStateGet();
    EXPECT_TRUE(s.flags & kGmViewWorldMapShown);
    EXPECT_EQ(FrameGetUserValue(map), 2);
    EXPECT_FALSE(Shown(kGmViewChildChat));
    EXPECT_FALSE(Shown(kGmViewChildSkillBar));
    EXPECT_TRUE(Shown(kGmViewChildWorldMap));
    EXPECT_TRUE(s.hideMask[11] & (1u << kGmHideWorldMap));
    // The hidden range is 11 to 131 with both ends included. Ids 10 and 132 lie just outside it
    // and must not carry the bit.
    EXPECT_FALSE(s.hideMask[10] & (1u << kGmHideWorldMap));
    EXPECT_FALSE(s.hideMask[132] & (1u << kGmHideWorldMap));
    const uint32_t posts = W().postProcs;
    Advance(0.1f);
    EXPECT_EQ(W().postProcs, posts);
    // Lifting one reason shows a child only if no other reason remains: the chat comes back, the
    // trade button has another bit set and stays hidden.
    GmViewSetHidden(11, 131, kGmHideWorldMap, 0);
    EXPECT_TRUE(Shown(kGmViewChildChat));
    EXPECT_FALSE(Shown(kGmViewChildBtnTrade));
}

// ---- Layout and destruction ---------------------------------------------------------------------------------

// The icon overlays the HUD's icons are composed with: the view makes them when it starts and
// closes them when it goes; overlays that character creation still holds are left to it.
TEST_F(GmViewTest, TheViewMakesTheIconOverlaysItNeedsAndClosesOnlyItsOwn) {
    // The list is shared by the process, so the test has to begin without one; otherwise it could
    // not tell who made it.
    ASSERT_EQ(UiIconOverlayList(), HFrameImageList::None);
    MakeView(0);
    EXPECT_NE(UiIconOverlayList(), HFrameImageList::None) << "the HUD's icons would lose their frames";
    FrameDestroy(view);
    EXPECT_EQ(UiIconOverlayList(), HFrameImageList::None);
    // Now the overlays exist before the view does. It must take the list as it finds it and leave
    // it open when it goes, so the test closes it itself.
    UiIconOverlayCreate();
    const HFrameImageList other = UiIconOverlayList();
    MakeView(0);
    EXPECT_EQ(UiIconOverlayList(), other);
    FrameDestroy(view);
    EXPECT_EQ(UiIconOverlayList(), other);
    UiIconOverlayDestroy();
}

TEST_F(GmViewTest, LayoutStoresTheClientSizeAndDestructionClearsItAndPlaysTheLeaveSound) {
    MakeView(0);
    Step(0.016f);
    uint32_t w = 0, h = 0;
    GmViewGetClientSize(&w, &h);
    EXPECT_EQ(w, 1024u);
    EXPECT_EQ(h, 768u);
    FrameDestroy(view);
    Step(0.016f);
    // Cleared after the step that finishes the destruction. The size and the view's id are read
    // next and must both be back at 0.
    view = 0;
    GmViewGetClientSize(&w, &h);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(GmViewGet(), 0u);
    ASSERT_EQ(W().sounds.size(), 1u);
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(kGmViewLeaveSoundFile, name);
    EXPECT_EQ(W().sounds[0], name);
    EXPECT_EQ(W().soundFlags[0], 0x41u);
    // The observer leaves quietly.
    W().observing = 1;
    // The sound list is kept from the first half, so a count still at 1 means that no second sound
    // was played.
    MakeView(0);
    FrameDestroy(view);
    Step(0.016f);
    view = 0;
    EXPECT_EQ(W().sounds.size(), 1u);
}

struct DrawnModel : CRefObject {};

TEST_F(GmViewTest, EachFrameClosesTheAgentsModelsOfTheFrameBeforeAndDestructionTheLastOnes) {
    auto* object = new DrawnModel;
    W().model = HandleCreate(object, "HGrModel", 0);
    // The models the agent view lends (a ghost's before the agents', a projectile's after them)
    // stay their owner's: the test holds a second reference to see the first one kept.
    auto* ghost = new DrawnModel;
    W().lent = HandleCreate(ghost, "HGrModel", 0);
    // If the view wrongly closed a lent entry, the count checked at the end would fall below 2.
    // This second reference keeps the object alive for that reading even after one wrong close.
    HandleRecord* kept = HandleDuplicate(W().lent);
    MakeView(0);
    // With two duplicated handles added per frame, a view that kept old ones would pass the
    // expected count after the second frame and be far above it after fifty.
    for (int i = 0; i < 50; ++i) Step(0.016f);
    EXPECT_GT(W().mapRenders, 1u);
    // The frame on show holds its two agent references; the map's entry is borrowed.
    EXPECT_EQ(object->RefCount(), 3u);
    FrameDestroy(view);
    Step(0.016f);
    view = 0;
    // Destruction has to close the last frame's two references too, leaving the one the test
    // closes next.
    EXPECT_EQ(object->RefCount(), 1u);
    HandleClose(W().model);
    W().model = nullptr;
    EXPECT_EQ(ghost->RefCount(), 2u) << "a lent model was closed";
    HandleCloseIfValid(W().lent);
    W().lent = nullptr;
    HandleClose(kept);
}

// Answers the size query with a fixed 200 by 50, so that the position expected of the layout can
// be worked out.
intptr_t ScoreProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgSizeQuery) {
        *reinterpret_cast<FrameSizeQuery*>(wp)->answer = FrameSize{200.0f, 50.0f};
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

TEST_F(GmViewTest, TheScoreSummarySitsCentredAboveTheLowerEdgeAndTheErrorTextFadesAway) {
    for (uint32_t word : {0u, 1u}) {
        MakeView(word);
        const FrameId score = FrameCreate(view, 0, kGmViewChildScoreSummary, &ScoreProc, 0, L"Score");
        FrameInvalidateLayout(view);
        FrameLayoutPass();
        const struct FrameRect r = FrameGetFrameRect(score);
        // Centred in a width of 1024: (1024 - 200) / 2 = 412.
        EXPECT_FLOAT_EQ(r.x1, 412.0f) << word;
        EXPECT_FLOAT_EQ(r.x2 - r.x1, 200.0f);
        // Measured from the lower edge. The view that starts with its interface hidden places the
        // summary 100 higher.
        EXPECT_FLOAT_EQ(r.y1, word ? 195.0f : 95.0f);
        FrameDestroy(view);
        Step(0.016f);
        view = 0;
    }
    MakeView(0);
    const FrameId error = FrameCreate(view, 0, kGmViewChildErrorText, &WorldMapProc, 0, L"TxtError");
    FrameTimerRecord timer{0, 0.0f};
    // Timer 0 is sent by hand and starts the fade. The text must still be there after 0.5 seconds
    // and be gone, or on its way out, after 2 seconds in all.
    FrameMsgSend(view, kFrameMsgTimer, reinterpret_cast<intptr_t>(&timer), 0);
    Advance(0.5f);
    EXPECT_TRUE(FrameIsValid(error) && !FrameIsDestroying(error));
    Advance(1.5f);
    EXPECT_FALSE(FrameIsValid(error) && !FrameIsDestroying(error));
}

// ---- The parts table ------------------------------------------------------------------------------------------

uint32_t s_partCreated = 0;
// Counts the attach message, which here stands for one frame created with this procedure.
intptr_t RecordingPartProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgAttach) ++s_partCreated;
    return FrameDefaultProc(msg, wp, lp);
}

intptr_t OtherPartProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) { return FrameDefaultProc(msg, wp, lp); }

TEST(GmViewParts, AnUnsetEntryAnswersThePlaceholderLoggedOncePerEntry) {
    HvLogLines log;
    // A table of its own, so the entries set here do not reach the view's parts.
    UiProcTable<4> table{};
    EXPECT_EQ(table.Get(2, &GmViewPartPlaceholderProc, "Parts: part"), &GmViewPartPlaceholderProc);
    EXPECT_EQ(table.Get(2, &GmViewPartPlaceholderProc, "Parts: part"), &GmViewPartPlaceholderProc);
    EXPECT_EQ(table.Get(3, &GmViewPartPlaceholderProc, "Parts: part"), &GmViewPartPlaceholderProc);
    // Setting an entry takes effect at the next Get. Entry 2 was asked for twice while unset and
    // entry 3 once, which gives two log lines and not three.
    table.procs[2] = &OtherPartProc;
    EXPECT_EQ(table.Get(2, &GmViewPartPlaceholderProc, "Parts: part"), &OtherPartProc);
    std::vector<std::wstring> lines;
    for (const std::wstring& line : HvLogLines::Lines())
        if (line.find(L"has no procedure yet") != std::wstring::npos) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(L"Parts: part 2 has no procedure yet"), std::wstring::npos);
    EXPECT_NE(lines[1].find(L"Parts: part 3 has no procedure yet"), std::wstring::npos);
}

TEST_F(GmViewTest, AnUnsetPartIsAPlainNamedFrameAndASetPartRunsItsProcedure) {
    const FrameId a = GmViewCreatePart(Parent(), 0, kGmViewChildPromotion, 0, L"Promotion");
    const FrameId b = GmViewCreatePart(Parent(), 0, kGmViewChildPromotion, 0, L"Promotion");
    ASSERT_TRUE(a && b);
    // Two siblings may share an id and a name; the lookup by name answers the first one made.
    EXPECT_EQ(FrameGetChildByName(Parent(), L"Promotion"), a);
    EXPECT_TRUE(FrameHasProc(a, &GmViewPartPlaceholderProc));
    // Logged at most once in the process, never for the second frame.
    uint32_t logged = 0;
    for (const std::wstring& line : LogLines())
        if (line.find(L"view child 270 has no procedure yet") != std::wstring::npos) ++logged;
    // Not compared with exactly 1, because an earlier test in the same process may have used up
    // the one message.
    EXPECT_LE(logged, 1u);
    EXPECT_EQ(GmViewPartIsSet(kGmViewChildCompass), 0u);

    s_partCreated = 0;
    // This table is shared by the process, unlike the one in the test above, so the entry is set
    // back to null below; otherwise later views would be made with the recording procedure.
    GmViewSetPartProc(kGmViewChildCompass, &RecordingPartProc);
    MakeView(0);
    EXPECT_EQ(s_partCreated, 1u);
    EXPECT_TRUE(FrameHasProc(FrameGetChild(view, kGmViewChildCompass), &RecordingPartProc));
    GmViewSetPartProc(kGmViewChildCompass, nullptr);
    EXPECT_EQ(GmViewPartIsSet(kGmViewChildCompass), 0u);
}

// ---- Child ids ---------------------------------------------------------------------------------------------------

TEST(GmViewIds, PerAgentIdsAreBasePlusOffsetInsideTheirRange) {
    // A range holds the offsets 0 to 0xFFFFFF: the largest one gives 0x4FFFFFF in the fourth
    // range, still below the next base. The start menu's 17 ids run from offset 0 to 16.
    EXPECT_EQ(GmViewChildId(kGmViewRange1, 5), 0x1000005u);
    EXPECT_EQ(GmViewChildId(kGmViewRange4, 0xFFFFFF), 0x4FFFFFFu);
    EXPECT_EQ(GmViewChildId(kGmViewChildStartMenuFirst, 16), kGmViewChildStartMenuLast);
}

// The range size itself is the first offset that no longer fits.
HV_CHILD_CASE(GmViewIdPastItsRange) { GmViewChildId(kGmViewRange2, kGmViewRangeSize); }
// In 32 bits the sum wraps round to 0x10, a small id that looks plausible, so comparing the sum
// with an upper limit alone would miss it.
HV_CHILD_CASE(GmViewIdWraps) { GmViewChildId(0xFFFFFFF0u, 0x20); }
// The count is one past the last valid index, and a null procedure must not get round the check.
HV_CHILD_CASE(GmViewPartPastTheTable) { GmViewSetPartProc(kGmViewPartCount, nullptr); }

TEST(GmViewIds, AnIdPastItsRangeOrPastThePartsTableIsAnErrorOfTheCaller) {
    HvExpectAsserts({{"GmViewIdPastItsRange", "GmView", 100},
                     {"GmViewIdWraps", "GmView", 100},
                     {"GmViewPartPastTheTable", "GmViewParts", 100}});
}

} // namespace

TEST_F(GmViewTest, AServiceCaptionShowsAsALabelUntilACinematicBegins) {
    // The caption reaches the labels through the view's notifications (subscribed by the client's
    // links, which these tests replace).
    FrameSubscribe(MakeView(0), 0x10000029);
    // Labels belong to their own module, so the number is taken for the failure text and the check
    // below asks for exactly one.
    const uint32_t before = GmLabelCount();
    const MsCliChatLine line{TextEncode(3), nullptr, 0, -1.0f, 0xFFFFFFFFu};
    Broadcast(0x10000029, &line);
    EXPECT_EQ(GmLabelCount(), 1u) << "the new caption replaces " << before << " older labels";
    Broadcast(0x10000075, 0, 0);
    EXPECT_EQ(GmLabelCount(), 0u);
}


// The agent tags project their agents through the camera-view stack in their per-frame step, so
// the pre-render tick puts the camera on it for that step and leaves it at identity again for
// what follows (the update tick and the messages before the render).
std::vector<std::string> s_viewStack;
// The top of the recorded view stack at two moments of the frame. An empty text means that the
// link was not reached or that nothing had been put on the stack yet.
std::string s_viewAtTags, s_viewAtUpdate;
TEST_F(GmViewTest, TheTagsStepSeesTheCameraOnTheViewStackAndTheStackIsIdentityAfterIt) {
    s_viewStack.clear();
    s_viewAtTags.clear();
    s_viewAtUpdate.clear();
    s_links.TransViewLookAt = [](const Vector3&, const Vector3&) { s_viewStack.push_back("camera"); };
    s_links.TransViewIdentity = [] { s_viewStack.push_back("identity"); };
    s_links.AgentTagsStep = [](float) { s_viewAtTags = s_viewStack.empty() ? "" : s_viewStack.back(); };
    s_links.AgentViewUpdate = [](float) {
        // Keeps the first value that is not empty, so later updates do not overwrite it.
        if (s_viewAtUpdate.empty()) s_viewAtUpdate = s_viewStack.empty() ? "" : s_viewStack.back();
    };
    MakeView(0);
    // Drops what the frame run by MakeView left, so the value checked comes from the step below.
    s_viewAtTags.clear();
    Step(0.016f);
    EXPECT_EQ(s_viewAtTags, "camera");
    EXPECT_EQ(s_viewAtUpdate, "identity");
}

// The cursor step's new hovered agent is announced to the view within the render, and every
// message re-applies the projection: the camera stays on the camera-view stack for the map's
// render all the same (at identity only the sky and the water, which set their own camera, were
// drawn: a frame of only water whenever the hover changed).
std::string s_viewAtMap;
// Sends a message to the view from inside its own render and checks which transform the map is
// then drawn with.
TEST_F(GmViewTest, AMessageWithinTheRenderLeavesTheCameraForTheMapsRender) {
    s_viewStack.clear();
    s_viewAtMap.clear();
    s_links.TransViewLookAt = [](const Vector3&, const Vector3&) { s_viewStack.push_back("camera"); };
    s_links.TransViewIdentity = [] { s_viewStack.push_back("identity"); };
    s_links.AgentViewSetHovered = [](AgentId id) {
        W().hovered.push_back(id);
        // The nested call: the hover link runs within the cursor step, and the view handles this
        // message before its render goes on.
        FrameMsgSend(GmViewGet(), kFrameMsgMouseHover, 1, 0); // the view acts on nothing but the message
    };
    s_links.MapRender = [](Array<HGrModel>*, Array<HGrModel>*, float, uint32_t* clear, Color32*) {
        s_viewAtMap = s_viewStack.empty() ? "" : s_viewStack.back();
        *clear = 0;
    };
    W().agents[20] = FakeAgent{kAgentViewCharacter, 1, 0, 0};
    MakeView(0);
    // The camera behind an agent: eye and target apart, so every message applies the projection.
    Broadcast(0x10000022, reinterpret_cast<const void*>(intptr_t(kCameraAgent)));
    Advance(0.1f);
    const GmViewState& camera = GmViewStateGet();
    // Without this distance the projection before a message would be left out and the test would
    // pass without exercising it.
    ASSERT_GT(std::fabs(camera.eye.x - camera.target.x) + std::fabs(camera.eye.y - camera.target.y), 100.0f);
    GmViewStateGet().flags |= kGmViewPointerOver | kGmViewHoverFollows;
    W().picked = 20;
    // The cursor step falls on one of four frames. The loop stops right at that one, so the
    // transform seen by the map belongs to the frame in which the hover message was sent.
    for (uint32_t frame = 0; frame < 4; ++frame) {
        W().hovered.clear();
        Step(0.016f);
        if (!W().hovered.empty()) break;
    }
    ASSERT_FALSE(W().hovered.empty()) << "no cursor step within four frames";
    EXPECT_EQ(s_viewAtMap, "camera");
    EXPECT_EQ(s_viewStack.back(), "identity") << "the stack is left at identity after the frame";
    // Outside the render a message leaves the stack at identity as before.
    FrameMsgSend(GmViewGet(), kFrameMsgMouseHover, 1, 0);
    EXPECT_EQ(s_viewStack.back(), "identity");
}

} // namespace uigame_gm_view_test
