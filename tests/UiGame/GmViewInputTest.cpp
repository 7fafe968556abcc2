// The in-game view's input in the UI harness: keys pressed through bindings stored in the
// preferences reach the view as key commands and act by the view's rules (the cinematic, the
// start-menu entries, the selection, the party, the skill slots, the developer keys and the
// post-processing presets), the agent action counts idle clicks on a mission map against the
// harness's clock, and drops onto the world ask for confirmation after a trade step. The
// services, the agent view and the window table are the test's own behind the view's and the
// input's links (Ui/Game/GmViewTest.h, Ui/Game/GmViewInput.h).
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmCamTest.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewInput.h"
#include "Ui/Game/GmViewNotify.h"
#include "Ui/Game/GmViewParts.h"
#include "Ui/Game/GmViewTest.h"
#include "Ui/Game/StartMenuBar.h"

#include "Core/PrApi.h"
#include "Const/ConstMap.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/AgentView/AvAgent.h"
#include "Text/TextApi.h"
#include "Ui/UiMsg.h"
#include "tests/Agent/AgentTestEnv.h"
#include "tests/UiGame/GmViewTestCam.h"
#include "tests/support/HvTempDir.h"
#include "tests/support/UiHarness.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uigame_gm_view_input_test {

namespace {

// State the replaced links read and change. Tests set fields to choose a case, press keys or send
// messages, and then compare the log with the calls they expect.
struct InputWorld {
    uint32_t observing = 0;
    uint32_t instanceType = 1;
    uint32_t sessionFlag3 = 0;
    uint32_t cinematic = 0;
    // Starts well above 60001, so the drop test can subtract that many milliseconds and still have
    // a time above zero.
    uint32_t now = 100000;
    AgentId selected = 0, hovered = 0, lastSelected = 0;
    AgentId controlled = 7;
    // An id missing from this map counts as an agent that is not in the world.
    std::map<AgentId, uint32_t> agents; // id -> type
    uint32_t coreDefault = 0;
    uint32_t idleMap = 1;
    uint32_t signalHeld = 0;
    std::map<uint32_t, uint32_t> available; // start-menu entry -> available
    std::map<uint32_t, std::vector<uint32_t>> menuEntries; // command -> entries
    uint32_t tradeOpen = 0;
    uint32_t mapKind5 = 0;
    uint32_t quantity = 1;
    AgentId picked = 0;
    // The links that act append one line per call. Comparing the whole list checks the order of
    // calls and also that no other logged call was made.
    std::vector<std::string> log;
};
// Points at the running fixture's world from SetUp to the end of TearDown. The link lambdas and
// frame procedures capture nothing, so this is their way to it, and none of them may run outside
// that span.
InputWorld* s_world = nullptr;
InputWorld& W() { return *s_world; }
void Log(const std::string& line) { W().log.push_back(line); }
std::string N(uint32_t v) { return std::to_string(v); }

GmViewLinks MakeViewLinks() {
    GmViewLinks l{};
    l.MapGetId = [] { return 40u; };
    l.MissionCliGetInstanceType = [] { return W().instanceType; };
    l.MissionCliIsObserving = [] { return W().observing; };
    l.MissionCliMapKindIs5 = [] { return W().mapKind5; };
    l.CharCliGetControlledAgent = [] { return W().controlled; };
    l.AgentViewIsValid = [](AgentId id) -> uint32_t { return W().agents.count(id) ? 1 : 0; };
    // The count is checked first because operator[] would insert the missing id, and
    // AgentViewIsValid would then report it as present.
    l.AgentViewGetType = [](AgentId id) -> uint32_t { return W().agents.count(id) ? W().agents[id] : 0; };
    l.AgentViewGetAllegiance = [](AgentId) { return 3u; };
    l.TimeGetMs = [] { return W().now; };
    // The comma expression logs the pick and then yields the agent the test placed under the
    // pointer, 0 for none.
    l.AgentViewPickAt = [](uint32_t mask, float, float) -> AgentId { return Log("pick " + N(mask)), W().picked; };
    // Answers that the walk code did not handle the command, so the view goes on to its own step.
    // This is why an accepted command logs "walk" before anything else.
    l.WalkCommandDown = [](uint32_t c, uint32_t* handled) {
        Log("walk " + N(c));
        *handled = 0;
    };
    return l;
}

// The inventory (window table row 17) as a real child of the view, so that whether it exists
// and what it is sent can be seen.
constexpr uint32_t kInventoryIndex = 17;
// Message 72 carries the bag number in wp. It is logged so that tests can see it arrive after the
// window was opened.
intptr_t InventoryProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == 72) Log("inventory bag " + N(uint32_t(wp)));
    return FrameDefaultProc(msg, wp, lp);
}
// Returns the existing window when there is one, so a second open does not create a duplicate
// child. With show 0 it destroys the window if present and returns 0.
FrameId InventoryOpen(FrameId view, uint32_t show) {
    const uint32_t child = kGmViewChildWindowFirst + kInventoryIndex;
    FrameId w = FrameGetChild(view, child);
    if (!show) {
        if (w) FrameDestroy(w);
        return 0;
    }
    return w ? w : FrameCreate(view, 0, child, &InventoryProc, 0, L"Inventory");
}

GmViewInputLinks MakeInputLinks() {
    GmViewInputLinks l{};
    l.SessionFlag3 = [] { return W().sessionFlag3; };
    l.CinematicRuns = [] { return W().cinematic; };
    l.MapCountsIdleClicks = [](uint32_t) { return W().idleMap; };
    // The caller keeps a cursor in n and calls until it gets 17, which ends the list here. For
    // entries {13, 14} the calls return 13, 14 and then 17.
    l.StartMenuFindEntryByAction = [](uint32_t command, uint32_t* n) -> uint32_t {
        const auto& list = W().menuEntries[command];
        return *n < list.size() ? list[(*n)++] : 17u;
    };
    // An entry the test did not list reads as 0, that is, not available.
    l.StartMenuEntryAvailable = [](uint32_t entry) { return W().available[entry]; };
    // Only the inventory gets a real frame; for other windows the log line is the whole effect and
    // the caller receives 0.
    l.WindowOpen = [](FrameId view, uint32_t index, uint32_t show, intptr_t) -> FrameId {
        Log("window " + N(index) + " " + N(show));
        return index == kInventoryIndex ? InventoryOpen(view, show) : 0;
    };
    l.CloseAllWindows = [](FrameId) { Log("close all"); };
    l.ShowHint = [](uint32_t text) { Log("hint " + N(text)); };
    l.GetSelected = [] { return W().selected; };
    l.GetHovered = [] { return W().hovered; };
    l.GetSelectedOrHovered = [] { return W().selected ? W().selected : W().hovered; };
    l.GetLastSelected = [] { return W().lastSelected; };
    // The selection really changes, so a following key press acts on the new state, as the test of
    // command 302 needs.
    l.SetSelected = [](AgentId id) {
        Log("select " + N(id));
        W().selected = id;
    };
    // The three searches return different ids, 21, 22 and 23, so the "select" line that follows
    // tells which of them supplied the agent.
    l.TargetNearest = [](uint32_t mask) -> AgentId { return Log("nearest " + N(mask)), 21; };
    l.TargetNext = [](uint32_t mask) -> AgentId { return Log("next " + N(mask)), 22; };
    l.TargetPrevious = [](uint32_t mask) -> AgentId { return Log("previous " + N(mask)), 23; };
    l.ControlledAlive = [] { return 1u; };
    l.CharacterKnownDead = [](AgentId) { return 0u; };
    l.StopMoving = [] { Log("stop"); };
    l.CancelAction = [] { Log("cancel"); };
    l.DropBundle = [] { Log("drop bundle"); };
    l.SendAgentSignal = [](uint32_t kind, AgentId a) { Log("signal " + N(kind) + " " + N(a)); };
    l.CoreActionDefault = [](AgentId) { return W().coreDefault; };
    l.CoreActionPerform = [](uint32_t action, AgentId a) { Log("perform " + N(action) + " " + N(a)); };
    l.SignalKeyHeld = [] { return W().signalHeld; };
    // Hero 2 with agent 30 is the one hero that exists, and slot 3 is the one filled slot. Command
    // 248 has to resolve to exactly this pair to log a use.
    l.HeroAgent = [](uint32_t hero) -> AgentId { return hero == 2 ? 30 : 0; };
    l.SkillBarSlot = [](AgentId, uint32_t slot) -> uint32_t { return slot == 3 ? 500 : 0; };
    l.SlotNeedsTarget = [](AgentId, uint32_t) { return 1u; };
    l.UseSkill = [](AgentId a, uint32_t slot, AgentId target) {
        Log("use " + N(a) + " " + N(slot) + " " + N(target));
    };
    l.ItemQuantity = [](uint32_t) { return W().quantity; };
    l.DropGold = [](uint32_t amount) { Log("drop gold " + N(amount)); };
    l.WalkClickGround = [](float, float) { Log("ground"); };
    l.WalkPointerMoved = [](float, float) { Log("pointer"); };
    l.WalkButtons = [](uint32_t held, uint32_t pressed) { Log("buttons " + N(held) + " " + N(pressed)); };
    l.WalkWorldRelease = [] { Log("release"); };
    l.LockCursor = [](uint32_t button) -> uint32_t { return Log("lock " + N(button)), 1; };
    l.PostProcAvailable = [] { return 1u; };
    // Floats are logged as rounded hundredths, so they can be compared as text: 0.6 becomes 60,
    // 1.01 becomes 101 and 0.375 becomes 38.
    l.PostProcMotionBlur = [](float m, float n) { Log("blur " + N(uint32_t(m * 100 + 0.5f)) + " " + N(uint32_t(n * 100 + 0.5f))); };
    l.PostProcTint = [](uint8_t r, uint8_t g, uint8_t b, float amount, float) {
        Log("tint " + N(r) + " " + N(g) + " " + N(b) + " " + N(uint32_t(amount * 100 + 0.5f)));
    };
    l.PostProcFadeOut = [](float) { Log("fade out"); };
    l.DevSwitch = [](uint32_t key) { Log("switch " + N(key)); };
    l.PropPick = [](float, float) { Log("prop pick"); };
    l.WriteAgentLog = [] { Log("agent log"); };
    return l;
}

using gmviewtest::kCamLinks;


// The coded text the drop confirmation was created with.
std::wstring s_confirmText;
// On attach, wp points at the creation parameter, whose value is itself a pointer to the coded
// text. The text is copied, so the check does not depend on how long the caller keeps it.
intptr_t ConfirmProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgAttach && wp)
        if (const auto* coded = reinterpret_cast<const wchar_t*>(*reinterpret_cast<const intptr_t*>(wp)))
            s_confirmText = coded;
    return FrameDefaultProc(msg, wp, lp);
}

GmViewNotifyLinks MakeNotifyLinks() {
    GmViewNotifyLinks l{};
    l.TimeGetMs = [] { return W().now; };
    l.CharCliDropItem = [](uint32_t item) { Log("drop item " + N(item)); };
    return l;
}

// Physical keys bound to the commands the tests press (delivered as the command).
constexpr uint32_t kFirstKey = 90;
// The position in this list gives the key: command 302 is on key 90, 191 on 91, and the last one,
// 181, on 112. The keys stay clear of the developer keys used below, the highest of which is 86.
constexpr uint32_t kBound[] = {302, 191, 205, 175, 147, 149, 158, 227, 160, 164, 248, 140, 208,
                               148, 133, 210, 211, 303, 139, 178, 179, 180, 181};
// Returns 0 for a command that is not in the list; Press asserts on that, so a forgotten entry
// shows up as a failure.
uint32_t KeyFor(uint32_t command) {
    for (uint32_t i = 0; i < std::size(kBound); ++i)
        if (kBound[i] == command) return kFirstKey + i;
    return 0;
}
constexpr uint32_t kDevPreset = 38; // raw developer key

// Runs the real view and its real key handling on links owned by the fixture. The link tables are
// members because the setters receive their addresses.
class GmViewInputTest : public UiHarness {
protected:
    void SetUp() override {
        // Comes first because the links installed below dereference this pointer when called.
        s_world = &m_world;
        m_prefFile = m_prefDir.Path(L"prefs.ini");
        // Drops preferences an earlier test may have left loaded before the services and the file
        // change.
        PrUnload();
        PrServices s{};
        s.nowMs = [] { return 0u; };
        s.timerAdd = [](uint32_t, float) {};
        s.timerRemove = [](uint32_t) {};
        // This pointer refers to the member string's buffer, so the string must stay unchanged
        // until TearDown clears the services.
        s.localFile = m_prefFile.c_str();
        PrSetServices(&s);
        PrLoad();
        m_viewLinks = MakeViewLinks();
        // The view registers its own key commands here. Without them the presses would not arrive
        // as commands.
        m_viewLinks.HotKeysRegister = &GmViewRegisterKeys;
        m_inputLinks = MakeInputLinks();
        GmViewTestSetLinks(&m_viewLinks);
        GmViewInputTestSetLinks(&m_inputLinks);
        m_notifyLinks = MakeNotifyLinks();
        GmViewNotifySetLinks(&m_notifyLinks);
        GmCamTestSetLinks(&kCamLinks);
        UiHarness::SetUp();
        // Each key is first bound to its own number, so raw developer keys such as 38 and 70
        // arrive unchanged. Then the keys from 90 on are given the commands under test.
        uint32_t table[kPrKeyBindingCount];
        for (uint32_t i = 0; i < kPrKeyBindingCount; ++i) table[i] = i;
        for (uint32_t i = 0; i < std::size(kBound); ++i) table[kFirstKey + i] = kBound[i];
        PrSetKeyBindings(kPrKeyBindingCount, table);
        m_world.agents = {{7, kAgentViewCharacter}, {12, kAgentViewCharacter}, {21, kAgentViewCharacter},
                          {30, kAgentViewCharacter}};
    }
    void TearDown() override {
        // The view goes first, while its links and the world still exist for whatever it calls as
        // it is destroyed.
        if (view && FrameIsValid(view)) FrameDestroy(view);
        UiHarness::TearDown();
        // Part procedures and the skill slot hook are kept outside the view, so they are cleared
        // here or the next test's view would pick them up.
        GmViewSetPartProc(91, nullptr);
        GmViewSetPartProc(kGmViewChildStartMenuBar, nullptr);
        GmViewTestSetLinks(nullptr);
        GmViewInputTestSetLinks(nullptr);
        GmViewNotifySetLinks(nullptr);
        GmCamTestSetLinks(nullptr);
        GmViewSetSkillSlotHook(nullptr);
        PrUnload();
        PrSetServices(nullptr);
        // Cleared last, after the links that read it have been removed.
        s_world = nullptr;
    }
    void MakeView() {
        view = Create(&GmViewProc, 0x80, 6, 0, L"GmView");
        Step(0.016f);
        // Drops anything logged while the view was created, so a test sees only the calls it
        // causes itself.
        W().log.clear();
    }
    void Press(uint32_t command, uint32_t mods = 0) {
        // Stops this press only: the assertion returns from Press, and the test goes on with the
        // failure recorded.
        ASSERT_NE(KeyFor(command), 0u) << command;
        PressKey(KeyFor(command), mods);
    }
    HvTempDir m_prefDir;
    std::wstring m_prefFile;
    InputWorld m_world;
    GmViewLinks m_viewLinks{};
    GmViewInputLinks m_inputLinks{};
    GmViewNotifyLinks m_notifyLinks{};
    FrameId view = 0;
};

using Lines = std::vector<std::string>;

// ---- Commands ------------------------------------------------------------------------------------------

struct CommandCase {
    uint32_t command;
    uint32_t mods;
    Lines expected;
};

// With modifier 4 commands 149 and 158 swap directions: 149 goes from next to previous and 158
// from previous to next.
TEST_F(GmViewInputTest, BoundKeysActByTheCommandTable) {
    const CommandCase cases[] = {
        {205, 0, {"walk 205", "drop bundle"}},
        {175, 0, {"walk 175", "stop", "cancel"}},
        {147, 0, {"walk 147", "nearest " + N(kGmClassA), "select 21"}},
        {149, 0, {"walk 149", "next " + N(kGmClassA), "select 22"}},
        {149, 4, {"walk 149", "previous " + N(kGmClassA), "select 23"}},
        {158, 0, {"walk 158", "previous " + N(kGmClassA), "select 23"}},
        {158, 4, {"walk 158", "next " + N(kGmClassA), "select 22"}},
        {227, 0, {"walk 227", "select 0"}},
        {160, 0, {"walk 160", "select 7"}},
        // Hero 2's slot 3 on the selected-or-hovered agent (here: the one selected before).
        {248, 0, {"walk 248", "use 30 3 0"}},
    };
    MakeView();
    for (const CommandCase& c : cases) {
        W().log.clear();
        // Several rows change the selection. After command 160 it is 7, and without this reset the
        // hero's skill row would log target 7 instead of 0.
        W().selected = 0;
        Press(c.command, c.mods);
        EXPECT_EQ(W().log, c.expected) << c.command << " mods " << c.mods;
    }
}

// A bag key opens the inventory when it is not there (also after the inventory key opened and
// closed it again) and sends it the bag; with the inventory open, only the bag goes to it; on a
// map of kind 5 the key opens nothing.
TEST_F(GmViewInputTest, BagKeysOpenTheInventoryWithTheirBagUnlessTheMapKindIs5) {
    struct BagCase {
        uint32_t mapKind5;
        bool openBefore;
        uint32_t command;
        Lines expected;
    };
    // The bag sent is the command minus 178, so 181 sends bag 3. On map kind 5 an open inventory
    // still receives its bag, but a closed one stays closed.
    const BagCase cases[] = {
        {0, false, 178, {"walk 178", "window 17 1", "inventory bag 0"}},
        {0, false, 181, {"walk 181", "window 17 1", "inventory bag 3"}},
        {0, true, 179, {"walk 179", "inventory bag 1"}},
        {1, false, 178, {"walk 178"}},
        {1, true, 180, {"walk 180", "inventory bag 2"}},
    };
    W().instanceType = 0;
    MakeView();
    for (const BagCase& c : cases) {
        W().mapKind5 = c.mapKind5;
        // The inventory key opens the inventory and closes it again; pressed once more it stays.
        Press(139);
        // This also holds in the rows with map kind 5: the restriction is on the bag keys, while
        // the inventory key still opens the window.
        ASSERT_TRUE(FrameGetChild(view, kGmViewChildWindowFirst + kInventoryIndex));
        Press(139);
        ASSERT_FALSE(FrameGetChild(view, kGmViewChildWindowFirst + kInventoryIndex));
        if (c.openBefore) Press(139);
        W().log.clear();
        Press(c.command);
        EXPECT_EQ(W().log, c.expected) << c.command << " kind 5 " << c.mapKind5 << " open " << c.openBefore;
        // The window is there if it was open before or if the bag key was allowed to open it. Only
        // the fourth row, closed on map kind 5, ends without one.
        EXPECT_EQ(FrameGetChild(view, kGmViewChildWindowFirst + kInventoryIndex) != 0, c.openBefore || !c.mapKind5)
            << c.command;
        // Closes the window directly, so the next row again starts from a closed inventory.
        InventoryOpen(view, 0);
    }
}

TEST_F(GmViewInputTest, WhileACinematicRunsOnlyTheDeveloperAndFreeCameraKeysAct) {
    W().sessionFlag3 = 1;
    MakeView();
    W().cinematic = 1;
    W().selected = 12;
    Press(302);
    Press(205);
    // Not even "walk" is logged, so the command is stopped before the walk code is asked about it.
    EXPECT_TRUE(W().log.empty());
    EXPECT_EQ(W().selected, 12u);
    const int32_t before = GmViewPostProcCurrent();
    PressKey(kDevPreset, kFrameModCtrl | kFrameModShift);
    // The current preset runs from -1, which is off, to 8 and wraps. From 8 the next value would
    // be 9, so -1 is expected.
    EXPECT_EQ(GmViewPostProcCurrent(), before + 1 > 8 ? -1 : before + 1);
    // Developer key 70 turns the free camera on; its keys then act during the cinematic too.
    PressKey(70, kFrameModCtrl | kFrameModShift);
    EXPECT_EQ(GmCamGetSwitch(2), 1u);
    const CameraRig* rig = GmCamRig();
    ASSERT_NE(rig, nullptr);
    W().log.clear();
    // An ordinary key pressed while the free camera is on. The empty log below shows that it did
    // not reach the view as a command.
    Key(7); // slower
    KeyUp(7);
    // The second press turns the free camera off again, so the switch is not left on for later
    // tests.
    PressKey(70, kFrameModCtrl | kFrameModShift);
    EXPECT_EQ(GmCamGetSwitch(2), 0u);
    EXPECT_TRUE(W().log.empty());
}

TEST_F(GmViewInputTest, DeveloperKeysNeedSessionFlag3) {
    MakeView();
    // The preset is kept across views, so it is compared with its value at the start and not with
    // a fixed number.
    const int32_t before = GmViewPostProcCurrent();
    PressKey(kDevPreset, kFrameModCtrl | kFrameModShift);
    PressKey(70, kFrameModCtrl | kFrameModShift);
    EXPECT_EQ(GmViewPostProcCurrent(), before);
    EXPECT_EQ(GmCamGetSwitch(2), 0u);
}

// The developer switches the engine has, each toggled by its key's second press.
TEST_F(GmViewInputTest, TheBoundDeveloperSwitchesToggleTheModelDetailAndTheMapsDebugDisplay) {
    const auto dev = GmViewInputBoundLinks().DevSwitch;
    ASSERT_NE(dev, nullptr);
    // The starting values come from the engine itself, since this test uses the client's own
    // switch and not the logging one.
    const uint32_t detail = ModelFullDetailForced(), impostorsOff = ModelImpostorsDisabled(), debug = MapGetOption(0);
    dev(34);
    // One press of key 34 changes two settings together: full detail is forced and the impostors
    // are disabled. The +1 assumes both start at 0.
    EXPECT_EQ(ModelFullDetailForced(), detail + 1);
    EXPECT_EQ(ModelImpostorsDisabled(), impostorsOff + 1);
    dev(86);
    EXPECT_EQ(MapGetOption(0), debug ? 0u : 1u);
    // The second presses check the way back and also leave the engine as other tests expect it.
    dev(34);
    dev(86);
    EXPECT_EQ(ModelFullDetailForced(), detail);
    EXPECT_EQ(ModelImpostorsDisabled(), impostorsOff);
    EXPECT_EQ(MapGetOption(0), debug);
}

// The map's and the renderer's debug toggles: each key reaches its switch (none of them ends in
// the line of a key without one); the cloth and the visibility data flip back and forth, and
// the occluder planes answer that their display exists in development builds only. Without a
// map the map's own displays are left alone.
TEST_F(GmViewInputTest, TheDebugKeysRunTheMapsAndTheRenderersToggles) {
    const auto dev = GmViewInputBoundLinks().DevSwitch;
    ASSERT_NE(dev, nullptr);
    // A precondition of this test: with a map loaded, the keys for the map's own displays would
    // change it.
    ASSERT_EQ(MapIsLoaded(), 0u);
    for (uint32_t key : {33u, 35u, 39u, 40u, 75u, 79u, 80u}) {
        const size_t before = LogCount(L"has no switch");
        dev(key);
        EXPECT_EQ(LogCount(L"has no switch"), before) << "key " << key;
        // Only these two are pressed twice here, because each press flips a state that outlives
        // the test.
        if (key == 39 || key == 40) dev(key); // back as it was
    }
    const uint32_t cloth = GrClothIsEnabled();
    dev(40);
    EXPECT_EQ(GrClothIsEnabled(), cloth ? 0u : 1u);
    dev(40);
    EXPECT_EQ(GrClothIsEnabled(), cloth);
    // The function flips the state and returns the new one. If the key flips it exactly once, the
    // next call lands on the same value again; a key without effect would give the opposite.
    const uint32_t flipped = MapToggleVisData();
    dev(39);
    EXPECT_EQ(MapToggleVisData(), flipped);
    // This is the fourth flip since the cloth check, an even number, so the visibility data ends
    // as it began.
    MapToggleVisData();
    // One line in total, since the occluder key is pressed only once in the loop above.
    EXPECT_EQ(LogCount(L"Occlusion plane rendering is only enabled for Dev. build versions."), 1u);
}

// Each developer key with both modifiers reaches its step: the switches, the prop pick and the
// agent view's error log. Key 82 is registered but has no step: it goes on as an ordinary key.
TEST_F(GmViewInputTest, TheDeveloperKeysReachTheirSwitchesThePropPickAndTheAgentLog) {
    struct DevCase {
        uint32_t key;
        const char* line;
    };
    const DevCase cases[] = {{33, "switch 33"}, {34, "switch 34"}, {35, "switch 35"}, {39, "switch 39"},
                             {40, "switch 40"}, {75, "switch 75"}, {79, "switch 79"}, {80, "switch 80"},
                             {83, "switch 83"}, {86, "switch 86"}, {42, "prop pick"},  {65, "agent log"}};
    W().sessionFlag3 = 1;
    MakeView();
    for (const DevCase& c : cases) {
        W().log.clear();
        PressKey(c.key, kFrameModCtrl | kFrameModShift);
        // The whole log is compared, so a developer key must not also be passed on as a walk
        // command.
        EXPECT_EQ(W().log, (Lines{c.line})) << "key " << c.key;
    }
    W().log.clear();
    PressKey(82, kFrameModCtrl | kFrameModShift);
    // Other lines are allowed, because the key continues as an ordinary one. rfind with position 0
    // matches only at the start, so it returns 0 exactly for a line that begins with "switch".
    for (const std::string& line : W().log) {
        EXPECT_NE(line.rfind("switch", 0), 0u) << line;
        EXPECT_NE(line, "agent log");
    }
}

// The prop pick without a map asks nothing and logs nothing; the agent log is bound too.
TEST_F(GmViewInputTest, ThePropPickIsBoundAndWantsAMap) {
    EXPECT_NE(GmViewInputBoundLinks().WriteAgentLog, nullptr);
    const auto pick = GmViewInputBoundLinks().PropPick;
    ASSERT_NE(pick, nullptr);
    pick(0.0f, 0.0f);
    // The message is expected zero times: without a map the pick ends before it has anything to
    // report.
    EXPECT_EQ(LogCount(L"prop intersection"), 0u);
}

struct MenuCase {
    std::map<uint32_t, uint32_t> available;
    bool acts;
};

// For availability {0, 1} the search offers 13, which is refused, and then 14, which is accepted,
// so window 29 opens. With both available it still opens only once.
TEST_F(GmViewInputTest, ACommandSharedByTwoStartMenuEntriesActsWhenEitherIsAvailable) {
    const MenuCase cases[] = {
        {{{13, 0}, {14, 0}}, false},
        {{{13, 1}, {14, 0}}, true},
        {{{13, 0}, {14, 1}}, true},
        {{{13, 1}, {14, 1}}, true},
    };
    W().instanceType = 0;
    W().menuEntries[191] = {13, 14};
    MakeView();
    for (const MenuCase& c : cases) {
        // The whole map is replaced, so no availability is carried over from the previous row.
        W().available = c.available;
        W().log.clear();
        Press(191);
        // When neither entry is available the command is dropped before the walk code sees it, so
        // even the "walk" line is missing.
        const Lines expected = c.acts ? Lines{"walk 191", "window 29 1"} : Lines{};
        EXPECT_EQ(W().log, expected) << c.available.at(13) << c.available.at(14);
    }
}

TEST_F(GmViewInputTest, Command302ClearsASelectionFirstAndThenClosesTheWindows) {
    MakeView();
    W().selected = 12;
    Press(302);
    EXPECT_EQ(W().log, (Lines{"walk 302", "select 0"}));
    W().log.clear();
    // The first press set the selection to 0 through the link, so the same key now finds nothing
    // to clear and closes the windows.
    Press(302);
    EXPECT_EQ(W().log, (Lines{"walk 302", "close all"}));
}

TEST_F(GmViewInputTest, TheStartMenuKeyOpensAndClosesTheMenuAsAClickOnTheBarDoes) {
    // Has to come before MakeView, because the view creates its bar child with the procedure
    // registered at that time.
    GmViewSetPartProc(kGmViewChildStartMenuBar, &StartMenuBarProc);
    MakeView();
    const FrameId bar = FrameGetChild(view, kGmViewChildStartMenuBar);
    ASSERT_NE(bar, 0u);
    // The menu is child 0 of the bar and exists only while it is open, so its presence serves as
    // the open state below.
    ASSERT_EQ(FrameGetChild(bar, 0), 0u);
    Press(303);
    EXPECT_NE(FrameGetChild(bar, 0), 0u) << "the menu opens";
    Press(303);
    EXPECT_EQ(FrameGetChild(bar, 0), 0u) << "and closes again";
}

TEST_F(GmViewInputTest, SkillSlotsOfThePlayerGoThroughTheHookOnceSet) {
    MakeView();
    Press(164);
    // Without a hook the player's slot command passes the walk code and then does nothing more.
    EXPECT_EQ(W().log, (Lines{"walk 164"}));
    GmViewSetSkillSlotHook([](AgentId a, uint32_t slot) { Log("slot " + N(a) + " " + N(slot)); });
    W().log.clear();
    Press(164);
    // The hook receives the controlled agent, 7, and slot 0, which is the slot of command 164.
    EXPECT_EQ(W().log, (Lines{"walk 164", "slot 7 0"}));
}

// ---- The agent action ----------------------------------------------------------------------------------

TEST_F(GmViewInputTest, FiveIdleClicksOnAMissionMapShowTheHintOnceAndTheCountDecaysPerSecond) {
    MakeView();
    for (int i = 0; i < 5; ++i) GmViewAgentAction(12, 0, 3);
    // The fifth click shows the hint and sets the count back to 0, while all five clicks still
    // perform their action.
    EXPECT_EQ(std::count(W().log.begin(), W().log.end(), "hint 2243"), 1);
    EXPECT_EQ(std::count(W().log.begin(), W().log.end(), "perform 0 12"), 5);
    EXPECT_EQ(GmViewStateGet().idleClicks, 0.0f);
    for (int i = 0; i < 4; ++i) GmViewAgentAction(12, 0, 3);
    EXPECT_EQ(GmViewStateGet().idleClicks, 4.0f);
    Step(1.0f); // the update tick's smoothed second
    // Four clicks less one second leave about 3. The tolerance covers the smoothing of the tick.
    EXPECT_NEAR(GmViewStateGet().idleClicks, 3.0f, 0.05f);
    W().log.clear();
    GmViewAgentAction(12, 0, 3);
    GmViewAgentAction(12, 0, 3);
    // Two more clicks on top of the remaining 3 bring the hint again, so the decay lowers the
    // count without clearing it.
    EXPECT_EQ(std::count(W().log.begin(), W().log.end(), "hint 2243"), 1);
    // Not a mission map: no count.
    W().idleMap = 0;
    GmViewAgentAction(12, 0, 3);
    // The hint had already reset the count, and a click on a map that does not count leaves it at
    // 0.
    EXPECT_EQ(GmViewStateGet().idleClicks, 0.0f);
}

// The client's own rule for the maps that count idle clicks, read from the map table: areas 7
// and 11 without flag 0x40000; an id from the server beyond the table counts nothing.
TEST_F(GmViewInputTest, TheBoundIdleClickRuleReadsTheMapTable) {
    const auto counts = GmViewInputBoundLinks().MapCountsIdleClicks;
    ASSERT_NE(counts, nullptr);
    // The table size is no valid map id, so it marks a kind of map that has not been found yet.
    uint32_t area7 = kConstMissionCount, area11 = kConstMissionCount, flagged = kConstMissionCount,
             other = kConstMissionCount;
    for (uint32_t m = 0; m < kConstMissionCount; ++m) {
        const ConstMissionRow* r = ConstMissionGet(m);
        const bool area = r->region == 7 || r->region == 11;
        // Picks the variable for this row. Flag 0x40000 in area 7 or 11 goes to the flagged one,
        // while the same flag elsewhere is just another map.
        uint32_t& slot = (r->flags & 0x40000) ? (area ? flagged : other)
                         : r->region == 7     ? area7
                         : r->region == 11    ? area11
                                              : other;
        // Keeps the first map of each kind and passes over later ones.
        if (slot == kConstMissionCount) slot = m;
    }
    const struct {
        uint32_t map;
        uint32_t counts;
    } cases[] = {{area7, 1}, {area11, 1}, {flagged, 0}, {other, 0}, {kConstMissionCount, 0}, {70000, 0}};
    for (const auto& c : cases) {
        // A kind that was not found holds the table size, which counts nothing. Rows expecting 0
        // can therefore still run, while a row expecting 1 is skipped; the check after the loop
        // insists that area 7 was found.
        if (c.map < kConstMissionCount || c.counts == 0) {
            EXPECT_EQ(counts(c.map), c.counts) << c.map;
        }
    }
    EXPECT_LT(area7, kConstMissionCount) << "the map table has no map of area 7";
    // Without a loaded map there are no warp points to step through.
    ASSERT_NE(GmViewInputBoundLinks().MapPointCount, nullptr);
    EXPECT_EQ(GmViewInputBoundLinks().MapPointCount(), 0u);
}

TEST_F(GmViewInputTest, TheAgentActionSignalsTheControlledAgentOnlyWithTheSignalKeyHeld) {
    MakeView();
    GmViewAgentAction(7, 0, 0);
    EXPECT_TRUE(W().log.empty());
    W().signalHeld = 1;
    GmViewAgentAction(7, 0, 0);
    // The signal goes out with kind 10, as the replaced link reports the agent as not known to be
    // dead.
    EXPECT_EQ(W().log, (Lines{"signal 10 7"}));
    W().log.clear();
    // Agent 99 is not in the world, so it adds no line to the log, even with the signal key held.
    GmViewAgentAction(99, 0, 0); // gone
    W().coreDefault = 2;
    // Forcing turns default action 2 into action 1. The signal key is still held, yet the action
    // is performed and no signal is sent.
    GmViewAgentAction(12, 1, 0); // forced: the other action
    EXPECT_EQ(W().log, (Lines{"perform 1 12"}));
}

// ---- Post-processing -------------------------------------------------------------------------------------

TEST_F(GmViewInputTest, ThePostProcessingCycleIsOffAgainOnTheTenthPress) {
    W().sessionFlag3 = 1;
    MakeView();
    // Bring the cycle to off first (it is the engine's, kept across views).
    for (int i = 0; i < 10 && GmViewPostProcCurrent() != -1; ++i) GmViewPostProcCycle();
    ASSERT_EQ(GmViewPostProcCurrent(), -1);
    W().log.clear();
    PressKey(kDevPreset, kFrameModCtrl | kFrameModShift);
    EXPECT_EQ(GmViewPostProcCurrent(), 0);
    EXPECT_EQ(W().log, (Lines{"blur 60 101", "tint 0 92 255 75"}));
    // Presses two to nine are eight steps and take preset 0 to 8; the tenth press then turns the
    // effect off.
    for (int i = 2; i <= 9; ++i) PressKey(kDevPreset, kFrameModCtrl | kFrameModShift);
    EXPECT_EQ(GmViewPostProcCurrent(), 8);
    W().log.clear();
    PressKey(kDevPreset, kFrameModCtrl | kFrameModShift);
    EXPECT_EQ(GmViewPostProcCurrent(), -1);
    // Turning off only fades out. No blur or tint is set in the same step.
    EXPECT_EQ(W().log, (Lines{"fade out"}));
}

TEST_F(GmViewInputTest, APresetFromTheServerIsClampedToThePresetsThatExist) {
    MakeView();
    // Preset 200 is taken as the last one. At intensity 1 its values are logged unscaled.
    GmViewPostProcApply(200, 1.0f);
    EXPECT_EQ(W().log, (Lines{"blur 60 101", "tint 120 120 252 100"}));
    W().log.clear();
    GmViewPostProcApply(-5, 0.5f); // preset 0 scales by the intensity itself
    // Preset -5 becomes 0. Intensity 0.5 halves the blur from 0.60 to 0.30 and the tint from 0.75
    // to 0.375, logged as 38, while the second blur value stays at 1.01.
    EXPECT_EQ(W().log, (Lines{"blur 30 101", "tint 0 92 255 38"}));
    W().log.clear();
    // An intensity of zero fades out and sets nothing, even for a preset that exists.
    GmViewPostProcApply(3, 0.0f);
    EXPECT_EQ(W().log, (Lines{"fade out"}));
    // The same through the view's notification {preset, intensity, raw}.
    W().log.clear();
    float intensity = 1.0f;
    // Read as a signed number the first word is -16, so it is clamped to preset 0. The intensity
    // is copied in as float bits because the record consists of words.
    uint32_t record[3] = {0xFFFFFFF0u, 0, 5};
    std::memcpy(&record[1], &intensity, sizeof intensity);
    Broadcast(0x10000034, record);
    EXPECT_EQ(W().log, (Lines{"blur 60 101", "tint 0 92 255 75"}));
}

// ---- Drops ---------------------------------------------------------------------------------------------

TEST_F(GmViewInputTest, ADropRightAfterATradeStepAsksForConfirmation) {
    // Registered before the view needs its child 91, so the confirmation is created with this
    // procedure and its text can be captured.
    GmViewSetPartProc(91, &ConfirmProc);
    m_notifyLinks.ItemName = [](uint32_t item) -> const wchar_t* {
        return item == 4321 ? TextEncodeParams(8, kTextParamStr1, L"Ember Lance", kTextParamEnd) : nullptr;
    };
    MakeView();
    const uint32_t item = 4321;
    int32_t accepted = 0;
    // The drag carries a pointer to the item id and the address where the view writes its answer,
    // so both locals must live until the last message that uses them.
    FrameDragMsg drag{0.0f, 0.0f, kGmDragItem, &item, reinterpret_cast<intptr_t>(&accepted), 0, 0};
    FrameMsgSend(view, kFrameMsgDragOver, reinterpret_cast<intptr_t>(&drag), 0);
    EXPECT_EQ(accepted, 5);

    // The trade step was one second ago, recent enough to ask first.
    GmViewStateGet().lastTradeTime = W().now - 1000;
    s_confirmText.clear();
    FrameMsgSend(view, kFrameMsgDrop, reinterpret_cast<intptr_t>(&drag), 0);
    const FrameId confirm = FrameGetChild(view, 91);
    ASSERT_NE(confirm, 0u);
    // The confirmation names the item.
    EXPECT_EQ(s_confirmText, std::wstring(TextEncodeParams(1112, kTextParamCoded1,
                                                           TextEncodeParams(8, kTextParamStr1, L"Ember Lance",
                                                                            kTextParamEnd),
                                                           kTextParamEnd)));
    // The confirmation carries the item id as its user value, which ties the later answer to this
    // item. Nothing has been dropped at this point.
    EXPECT_EQ(FrameGetUserValue(confirm), intptr_t(item));
    EXPECT_TRUE(W().log.empty());

    // At 60001 ms the trade step lies just over a minute back, and the same drop now goes straight
    // through.
    GmViewStateGet().lastTradeTime = W().now - 60001;
    FrameMsgSend(view, kFrameMsgDrop, reinterpret_cast<intptr_t>(&drag), 0);
    EXPECT_EQ(W().log, (Lines{"drop item 4321"}));

    // Gold: one piece drops at once; no drop outside instance type 1.
    W().log.clear();
    const uint32_t gold = 1;
    FrameDragMsg goldDrag{0.0f, 0.0f, kGmDragGold, &gold, reinterpret_cast<intptr_t>(&accepted), 0, 0};
    FrameMsgSend(view, kFrameMsgDrop, reinterpret_cast<intptr_t>(&goldDrag), 0);
    W().instanceType = 0;
    // The second gold drop is sent in instance type 0 and must add nothing, so one line remains
    // for two messages.
    FrameMsgSend(view, kFrameMsgDrop, reinterpret_cast<intptr_t>(&goldDrag), 0);
    EXPECT_EQ(W().log, (Lines{"drop gold 1"}));
}

// ---- Mouse ---------------------------------------------------------------------------------------------

std::vector<std::pair<uint32_t, uint32_t>> s_selections;
// The notification's record starts with two words, which are stored as a pair. They go to a
// file-level list because a frame procedure has no fixture to write to.
intptr_t SelectionRecorder(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == 0x100000B0u && wp) {
        const auto* r = reinterpret_cast<const uint32_t*>(wp);
        s_selections.emplace_back(r[0], r[1]);
    }
    return FrameDefaultProc(msg, wp, lp);
}

TEST_F(GmViewInputTest, AWorldClickSelectsTheAgentHitOrWalksToTheGround) {
    MakeView();
    s_selections.clear();
    const FrameId recorder = Create(&SelectionRecorder, 0, 0, 0, L"Recorder");
    // The recorder is not the view's child, so it has to subscribe to see the notification.
    FrameSubscribe(recorder, 0x100000B0u);
    FrameMouseMsg m{0, 0, 0.2f, 0.3f, 1, 0, 0};
    FrameMsgSend(view, kFrameMsgMouseMove, reinterpret_cast<intptr_t>(&m), 0);
    EXPECT_EQ(GmViewStateGet().flags & kGmViewPointerOver, uint32_t(kGmViewPointerOver));
    EXPECT_EQ(W().log, (Lines{"pointer"}));

    W().log.clear();
    W().picked = 12;
    m.pressed = 1;
    FrameMsgSend(view, kFrameMsgMouseDown, reinterpret_cast<intptr_t>(&m), 0);
    // Windows 25 and 55 are closed before the pick, and the walk code hears of the buttons last.
    // No "ground" line appears, since an agent was hit.
    EXPECT_EQ(W().log, (Lines{"window 25 0", "window 55 0", "pick " + N(0x60026DB), "buttons 1 1"}));
    // The click does not set the selection through the link; it sends one notification with 2 and
    // the agent hit.
    EXPECT_EQ(s_selections, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 12}}));

    // Nothing hit: the ground, unless clicking the ground does not move the character.
    W().log.clear();
    W().picked = 0;
    // Set explicitly, because the flag decides whether a click that hits no agent reaches the
    // ground.
    GmViewStateGet().flags &= ~kGmViewNoGroundMove;
    FrameMsgSend(view, kFrameMsgMouseDown, reinterpret_cast<intptr_t>(&m), 0);
    EXPECT_EQ(W().log, (Lines{"window 25 0", "window 55 0", "pick " + N(0x60026DB), "ground", "buttons 1 1"}));
    W().log.clear();
    GmViewStateGet().flags |= kGmViewNoGroundMove;
    FrameMsgSend(view, kFrameMsgMouseDown, reinterpret_cast<intptr_t>(&m), 0);
    EXPECT_EQ(std::count(W().log.begin(), W().log.end(), "ground"), 0);

    // The right button turns the camera with the cursor locked; a cinematic ignores the buttons.
    W().log.clear();
    FrameMouseMsg right{1, 0, 0.2f, 0.3f, 1, 2, 0};
    FrameMsgSend(view, kFrameMsgMouseDown, reinterpret_cast<intptr_t>(&right), 0);
    // Camera switch 5 is on only while the right button is held, and the release below turns it
    // off.
    EXPECT_EQ(GmCamGetSwitch(5), 1u);
    right.pressed = 0;
    FrameMsgSend(view, kFrameMsgMouseUp, reinterpret_cast<intptr_t>(&right), 0);
    EXPECT_EQ(GmCamGetSwitch(5), 0u);
    // The right button neither picks nor closes windows. It locks the cursor once and reports its
    // press and its release to the walk code.
    EXPECT_EQ(W().log, (Lines{"lock 1", "buttons 2 1", "buttons 0 0"}));
    W().log.clear();
    W().cinematic = 1;
    FrameMsgSend(view, kFrameMsgMouseDown, reinterpret_cast<intptr_t>(&m), 0);
    // Even the closing of windows 25 and 55 is skipped, so the press is dropped before its first
    // step.
    EXPECT_TRUE(W().log.empty());
}

// ---- Template windows -------------------------------------------------------------------------------------

uint32_t s_templateOpen = 0;
std::vector<std::string> s_template;
// Stands in for the template windows: it logs each request and answers the query through the
// record's pointer, which is how the view learns whether the window is open.
intptr_t TemplateRecorder(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    switch (msg->code) {
    case kUiMsgTempltQuery: {
        const auto* q = reinterpret_cast<const UiMsgTempltQueryRecord*>(wp);
        s_template.push_back("query " + N(q->type));
        *q->open = s_templateOpen;
        break;
    }
    case kUiMsgTempltClose: s_template.push_back("close " + N(uint32_t(wp))); break;
    case kUiMsgTempltLoad: {
        const auto* r = reinterpret_cast<const UiMsgTempltAgentRecord*>(wp);
        s_template.push_back("load " + N(r->kind) + " " + N(r->agent));
        break;
    }
    case kUiMsgTempltManage: s_template.push_back("manage " + N(*reinterpret_cast<const uint32_t*>(wp))); break;
    default: break;
    }
    return FrameDefaultProc(msg, wp, lp);
}

TEST_F(GmViewInputTest, TemplateCommandsOpenTheirWindowOrCloseAnOpenOne) {
    MakeView();
    const FrameId recorder = Create(&TemplateRecorder, 0, 0, 0, L"Recorder");
    // All four messages are needed, because the query alone would not show what the view did with
    // the answer.
    for (uint32_t code : {kUiMsgTempltQuery, kUiMsgTempltClose, kUiMsgTempltLoad, kUiMsgTempltManage})
        FrameSubscribe(recorder, code);
    s_template.clear();
    s_templateOpen = 0;
    Press(210);
    Press(211);
    s_templateOpen = 1;
    Press(210);
    // Each command asks first. With the window closed 210 loads for the controlled agent, 7, and
    // 211 sends manage 2; with it open 210 sends close with the type it asked about, 3.
    EXPECT_EQ(s_template, (Lines{"query 3", "load 0 7", "query 4", "manage 2", "query 3", "close 3"}));
}

// Key 83 puts every agent shown back where the server has it: the own character's prediction
// ends and its shown position is the server's again.
class GmViewDevKeyAgentTest : public agtest::AgentWorldTest {};

TEST_F(GmViewDevKeyAgentTest, Key83PutsTheAgentsShownBackWhereTheServerHasThem) {
    agtest::Create c;
    c.id = 1;
    c.x = 100;
    ASSERT_EQ(agtest::Deliver(c.Record()), 1);
    // This is the shown record of the agent, so moving it leaves the server's position at x 100.
    CAgent* shown = AgentGetRecordForTest(1, 1);
    ASSERT_NE(shown, nullptr);
    // Moves the agent away on both axes, so the check below would notice if only one coordinate
    // were restored.
    shown->SetPosition({600, 100, 0, 0});
    AgentSetPredictedForTest(1, true);
    // Confirms the prediction is on before the key is pressed; otherwise finding it off afterwards
    // would prove nothing.
    ASSERT_TRUE(AgentWorld()->track.IsPredicted(1));
    GmViewInputBoundLinks().DevSwitch(83);
    EXPECT_FALSE(AgentWorld()->track.IsPredicted(1));
    EXPECT_EQ(shown->position.x, 100.0f);
    EXPECT_EQ(shown->position.y, 0.0f);
}

} // namespace

} // namespace uigame_gm_view_input_test
