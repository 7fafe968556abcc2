// Core actions: the default action and the menu's entries for each kind of agent, performing an
// action (requests, the signal of the command-148 key, walking to what is not a living
// character), the menu control (targets, filling on open, choosing, the empty menu), and agents
// that are gone: no action, an empty menu and a log line, never an assertion.
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Game/GmCoreAction.h"
#include "Ui/Game/GmCoreActionTest.h"

#include <map>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uigame_gm_core_action_test {

namespace {

// The agent the fake links report as the controlled one. SetUp puts it in the world as a living
// character; a test adds the other agents it needs, and an id that was never added, such as 99,
// plays the agent without a view.
constexpr AgentId kOwn = 10;
// GetInventoryAgent answers 50, GetEquippedItem answers 500 only for agent 50 and slot 0, and
// GetItemFlags answers only for item 500. A wrong id anywhere in this chain reads as flags 0, the
// same as a weapon that cannot attack.
constexpr uint32_t kInventory = 50;
constexpr uint32_t kSword = 500;

// The tests fill this by position: kind, status, allegiance, talkable, player, place. A field
// inserted in the middle would silently shift the values in every table below. In the cases here
// kind 219 is a character and status bit 0x10 marks it dead.
struct FakeAgent {
    uint32_t kind = 219;
    uint32_t status = 0;
    uint32_t allegiance = 3;
    uint32_t talkable = 0;
    uint32_t player = 0;
    PathPos at{100.0f, 200.0f, 1, 0};
};

// One request that reached the links. The comparison lets a whole vector of them be checked at
// once, so a missing, extra or reordered request fails the test.
struct Sent {
    std::string what;
    uint32_t agent;
    uint32_t value;
    bool operator==(const Sent& o) const { return what == o.what && agent == o.agent && value == o.value; }
};

// Everything the fake links read or write. They are lambdas that capture nothing, so this state
// has to be reachable through W() instead of the fixture, and SetUp replaces it so that no test
// sees the leftovers of another.
struct FakeWorld {
    std::map<AgentId, FakeAgent> agents;
    // Bit 25 is the one the cases call a ready weapon; with the flags at 0 the attack entry
    // disappears.
    uint32_t weaponFlags = 1u << 25;
    uint32_t bundle = 0;
    uint32_t instanceType = 1;
    uint32_t observing = 0;
    uint32_t key148 = 0;
    AgentId hovered = 0, selected = 0;
    std::vector<Sent> sent;
    std::vector<PathPos> walks;
};

FakeWorld& W() {
    static FakeWorld w;
    return w;
}

// Looks the agent up without creating it, which operator[] on the map would do; null means the
// agent is gone.
const FakeAgent* Find(AgentId id) {
    auto it = W().agents.find(id);
    return it == W().agents.end() ? nullptr : &it->second;
}

// Reads one field through a member pointer. A missing agent reads as 0 in each field instead of
// taking FakeAgent's defaults, so it has kind 0 and not 219.
uint32_t Word(AgentId id, uint32_t FakeAgent::*field) { return Find(id) ? Find(id)->*field : 0; }

GmCoreActionLinks FakeLinks() {
    // Starting from the bound links leaves no member empty: a link that is not replaced below
    // keeps its bound function.
    GmCoreActionLinks l = GmCoreActionBoundLinks();
    l.IsValid = [](AgentId a) -> uint32_t { return Find(a) ? 1 : 0; };
    l.GetType = [](AgentId a) { return Word(a, &FakeAgent::kind); };
    l.GetStatusFlags = [](AgentId a) { return Word(a, &FakeAgent::status); };
    l.GetAllegiance = [](AgentId a) { return Word(a, &FakeAgent::allegiance); };
    l.IsTalkable = [](AgentId a) { return Word(a, &FakeAgent::talkable); };
    l.GetPlayerNumber = [](AgentId a) { return Word(a, &FakeAgent::player); };
    // Looks at the kind only, not at the status, so a dead character is still known. The signal of
    // kind 0 further down depends on that.
    l.IsCharacterKnown = [](AgentId a) -> uint32_t { return Find(a) && Find(a)->kind == 219 ? 1 : 0; };
    l.GetHovered = [] { return W().hovered; };
    l.SetSelected = [](AgentId a) { W().selected = a; };
    // Leaves the output untouched and answers 0 when the agent is gone.
    l.GetPosition = [](AgentId a, PathPos* out) -> uint32_t {
        if (!Find(a)) return 0;
        *out = Find(a)->at;
        return 1;
    };
    l.GetControlledAgent = []() -> uint32_t { return kOwn; };
    l.GetCarriedBundle = [](uint32_t a) { return a == kOwn ? W().bundle : 0; };
    l.HasInventory = []() -> uint32_t { return 1; };
    l.GetInventoryAgent = []() -> uint32_t { return kInventory; };
    l.GetEquippedItem = [](uint32_t a, uint32_t slot) -> uint32_t { return a == kInventory && slot == 0 ? kSword : 0; };
    l.GetItemFlags = [](uint32_t item) { return item == kSword ? W().weaponFlags : 0; };
    l.GetInstanceType = [] { return W().instanceType; };
    l.IsObserving = [] { return W().observing; };
    l.Key148Held = [] { return W().key148; };
    // The comma expression records the request first and then yields 1 as the link's result.
    l.Attack = [](uint32_t a, uint32_t v) { return W().sent.push_back({"attack 44", a, v}), 1; };
    l.Follow = [](uint32_t a) { return W().sent.push_back({"follow 57", a, 0}), 1; };
    l.Talk = [](uint32_t a, uint32_t v) { return W().sent.push_back({"talk 63", a, v}), 1; };
    l.PickUp = [](uint32_t a, uint32_t v) { return W().sent.push_back({"pick up 69", a, v}), 1; };
    l.Use = [](uint32_t a, uint32_t v) { return W().sent.push_back({"use 87", a, v}), 1; };
    // The signal takes its kind first and the agent second; the record swaps them, so in Sent the
    // value column holds the kind.
    l.Signal = [](uint32_t kind, uint32_t a) { return W().sent.push_back({"signal 40", a, kind}), 1; };
    return l;
}

class GmCoreActionTest : public UiHarness {
protected:
    std::string StringSource() const override {
        return "language 0\n38887 Attack\n38888 Signal\n38889 No actions\n38890 Follow\n38891 Go to\n"
               "38892 Talk\n38893 Pick up\n38894 Trade\n38895 Use\n";
    }
    // The links and the walk hook are in place before the control is created. The links are handed
    // over by address, which is why they live in a member and not in a local variable.
    void SetUp() override {
        UiHarness::SetUp();
        W() = FakeWorld{};
        W().agents[kOwn] = FakeAgent{219, 0, 1, 0, 1, {}};
        m_links = FakeLinks();
        GmCoreActionTestSetLinks(&m_links);
        GmCoreActionSetWalkToPoint([](const PathPos& p) { W().walks.push_back(p); });
        m_control = CreateAt(&GmCoreActionControlProc, FrameRect{100, 100, 124, 124}, 0, 0);
    }
    // Both hooks are taken out while m_links still exists, so no pointer into the fixture outlives
    // it.
    void TearDown() override {
        GmCoreActionSetWalkToPoint(nullptr);
        GmCoreActionTestSetLinks(nullptr);
        UiHarness::TearDown();
    }
    // Names the target by message and then asks the control for its entries. The target stays set
    // afterwards, and later GmCoreActionExecute calls in a test act on it.
    std::vector<uint32_t> List(AgentId target) {
        FrameSend(m_control, kGmCoreActionSetAgent, intptr_t(target), 0);
        Array<uint32_t> ids;
        GmCoreActionList(m_control, &ids);
        return std::vector<uint32_t>(ids.begin(), ids.end());
    }
    FrameId Menu() const { return FrameGetChild(m_control, 0); }
    // Message 73 makes the menu write its button's id through the pointer in the last argument;
    // without an answer the result stays 0.
    FrameId MenuButton() const {
        FrameId b = 0;
        FrameSend(Menu(), 73, 0, reinterpret_cast<intptr_t>(&b));
        return b;
    }
    // Child 1 is there only while the menu is open, so 0 means closed.
    FrameId MenuList() const { return FrameGetChild(Menu(), 1); }
    // Gives the rows in sibling order, which the tests compare with the order of the entries; a
    // list id of 0 gives no rows.
    static std::vector<FrameId> Rows(FrameId list) {
        std::vector<FrameId> rows;
        for (FrameId r = list ? FrameGetFirstChild(list) : 0; r; r = FrameGetNextChild(r)) rows.push_back(r);
        return rows;
    }
    GmCoreActionLinks m_links{};
    FrameId m_control = 0;
};

// The entry ids are 24 attack, 25 go to, 26 talk, 27 pick up, 28 trade, 29 use and 3 signal. A
// default of go to is not listed twice, and a default of none still leaves 25 and 3 in the menu.
TEST_F(GmCoreActionTest, TheMenuListsTheDefaultFirstThenTheOthersThenTheSignal) {
    struct Case {
        const char* what;
        FakeAgent agent;
        uint32_t instanceType;
        uint32_t weaponFlags;
        std::vector<uint32_t> ids;
        CoreAction first;
    };
    const uint32_t kReady = 1u << 25;
    const Case kCases[] = {
        {"hostile with the weapon ready", {219, 0, 3, 0, 0, {}}, 1, kReady, {24, 25, 3}, kCoreActionAttack},
        {"hostile, the weapon cannot attack", {219, 0, 3, 0, 0, {}}, 1, 0, {25, 3}, kCoreActionGoTo},
        {"item", {1024, 0, 0, 0, 0, {}}, 1, kReady, {27, 25, 3}, kCoreActionPickUp},
        {"gadget", {512, 0, 0, 0, 0, {}}, 1, kReady, {29, 25, 3}, kCoreActionUse},
        {"friendly talkable player in an outpost", {219, 0, 1, 1, 4, {}}, 0, kReady, {26, 25, 28, 3}, kCoreActionTalk},
        {"friendly talkable player in an explorable", {219, 0, 1, 1, 4, {}}, 1, kReady, {25, 28, 3}, kCoreActionGoTo},
        {"allegiance 6 talks anywhere", {219, 0, 6, 0, 0, {}}, 1, kReady, {26, 25, 3}, kCoreActionTalk},
        {"dead hostile", {219, 0x10, 3, 0, 0, {}}, 1, kReady, {25, 3}, kCoreActionGoTo},
        {"allegiance 7", {219, 0, 7, 0, 0, {}}, 1, kReady, {25, 3}, kCoreActionNone},
        {"hostile player gets no trade", {219, 0, 3, 0, 5, {}}, 1, kReady, {24, 25, 3}, kCoreActionAttack},
        {"another kind", {7, 0, 0, 0, 0, {}}, 1, kReady, {25, 3}, kCoreActionNone},
    };
    for (const Case& c : kCases) {
        W().agents[20] = c.agent;
        W().instanceType = c.instanceType;
        W().weaponFlags = c.weaponFlags;
        // Each case rewrites agent 20 under the same id, and naming the current target again does
        // nothing. Clearing first makes each case a real change of target.
        FrameSend(m_control, kGmCoreActionSetAgent, 0, 0);
        EXPECT_EQ(List(20), c.ids) << c.what;
        EXPECT_EQ(GmCoreActionDefault(20), c.first) << c.what;
    }
    // A carried bundle puts the weapon away.
    W().agents[20] = FakeAgent{219, 0, 2, 0, 0, {}};
    // The last case left the weapon flags ready, yet the list equals the one for a weapon that
    // cannot attack.
    W().bundle = 77;
    EXPECT_EQ(List(20), (std::vector<uint32_t>{25, 3}));
    EXPECT_EQ(GmCoreActionDefault(20), kCoreActionGoTo);
}

TEST_F(GmCoreActionTest, OwnCharacterDeadPlayerObserverAndGoneAgents) {
    // The player's own character: only the signal; so for everything while the player is dead.
    EXPECT_EQ(List(kOwn), (std::vector<uint32_t>{3}));
    W().agents[20] = FakeAgent{1024, 0, 0, 0, 0, {}};
    // The target is an item that would list 27, 25 and 3; the dead controlled character alone cuts
    // that down to the signal.
    W().agents[kOwn].status = 0x10;
    EXPECT_EQ(List(20), (std::vector<uint32_t>{3}));
    W().agents[kOwn].status = 0;
    // Observing: nothing at all.
    W().observing = 1;
    FrameSend(m_control, kGmCoreActionSetAgent, 0, 0);
    EXPECT_TRUE(List(20).empty());
    W().observing = 0;
    // An agent the server named that has no view: kept as the target, an empty menu, logged.
    const size_t before = LogCount(L"no view");
    EXPECT_TRUE(List(99).empty());
    // Only growth is checked, since setting the target and listing it may each write a line.
    EXPECT_GT(LogCount(L"no view"), before);
    EXPECT_EQ(GmCoreActionDefault(99), kCoreActionNone);
    W().sent.clear();
    // Tries both ways in: performing directly on agent 99, and executing entries on the control,
    // whose target is still 99 from the List call above.
    GmCoreActionPerform(kCoreActionAttack, 99, 0);
    GmCoreActionExecute(m_control, 24);
    GmCoreActionExecute(m_control, 3);
    EXPECT_TRUE(W().sent.empty());
    // Once it has a view the same target lists its actions.
    W().agents[99] = FakeAgent{512, 0, 0, 0, 0, {}};
    EXPECT_EQ(List(99), (std::vector<uint32_t>{29, 25, 3}));
}

TEST_F(GmCoreActionTest, PerformSendsEachActionsRequestAndTheSignalOfTheHeldKey) {
    W().agents[20] = FakeAgent{219, 0, 3, 0, 0, {}};
    W().agents[21] = FakeAgent{1024, 0, 0, 0, 0, {300.0f, -40.0f, 2, 0}};
    // Selecting on attack is checked with the target under the pointer; selected starts at 0, so
    // the 20 can only come from this attack.
    W().hovered = 20;
    GmCoreActionPerform(kCoreActionAttack, 20, 0);
    EXPECT_EQ(W().selected, 20u) << "the hovered agent attacked becomes the selected one";
    GmCoreActionPerform(kCoreActionTalk, 20, 0);
    GmCoreActionPerform(kCoreActionPickUp, 21, 0);
    GmCoreActionPerform(kCoreActionUse, 21, 0);
    GmCoreActionPerform(kCoreActionGoTo, 20, 0);
    EXPECT_EQ(W().sent, (std::vector<Sent>{{"attack 44", 20, 0}, {"talk 63", 20, 0}, {"pick up 69", 21, 0},
                                           {"use 87", 21, 0}, {"follow 57", 20, 0}}));
    // With the command-148 key held: the requests carry the signal, go to on a living character
    // also sends signal kind 3; the no-signal flag ignores the key.
    W().sent.clear();
    W().key148 = 1;
    // With the key held, go to sends two requests in this order: the follow, whose value stays 0,
    // and then signal kind 3. Talk instead carries the signal as value 1 in its own request, and
    // attack with the last argument 1 sends value 0 despite the key.
    GmCoreActionPerform(kCoreActionGoTo, 20, 0);
    GmCoreActionPerform(kCoreActionTalk, 20, 0);
    GmCoreActionPerform(kCoreActionAttack, 20, 1);
    EXPECT_EQ(W().sent, (std::vector<Sent>{{"follow 57", 20, 0}, {"signal 40", 20, 3}, {"talk 63", 20, 1},
                                           {"attack 44", 20, 0}}));
    // Go to what is not a living character walks to its position.
    W().sent.clear();
    W().key148 = 0;
    // Agent 22 is a character but dead, and agent 21 is an item. Both are walked to through the
    // hook from SetUp, and no follow is sent.
    W().agents[22] = FakeAgent{219, 0x10, 3, 0, 0, {5.0f, 6.0f, 0, 0}};
    GmCoreActionPerform(kCoreActionGoTo, 21, 0);
    GmCoreActionPerform(kCoreActionGoTo, 22, 0);
    EXPECT_TRUE(W().sent.empty());
    ASSERT_EQ(W().walks.size(), 2u);
    EXPECT_EQ(W().walks[0].x, 300.0f);
    EXPECT_EQ(W().walks[0].y, -40.0f);
    EXPECT_EQ(W().walks[0].plane, 2u);
    EXPECT_EQ(W().walks[1].x, 5.0f);
}

TEST_F(GmCoreActionTest, TheControlFillsItsMenuOnOpenAndRunsTheChosenEntry) {
    W().agents[20] = FakeAgent{219, 0, 3, 0, 0, {}};
    FrameSend(m_control, kGmCoreActionSetAgent, 20, 0);
    Step(0.016f);
    ClickOn(MenuButton());
    ASSERT_NE(MenuList(), 0u);
    std::vector<FrameId> rows = Rows(MenuList());
    ASSERT_EQ(rows.size(), 3u);
    // A row's user data is its entry id, which ties the visible list to the ids GmCoreActionList
    // gives.
    EXPECT_EQ(FrameGetUserData(rows[0]), 24);
    EXPECT_EQ(FrameGetUserData(rows[1]), 25);
    EXPECT_EQ(FrameGetUserData(rows[2]), 3);
    ClickOn(rows[0]);
    EXPECT_EQ(W().sent, (std::vector<Sent>{{"attack 44", 20, 0}}));
    // Choosing an entry also closes the menu, so the ids kept in rows are stale from here on.
    EXPECT_EQ(MenuList(), 0u);
    // The signal entry: kind 10 for a living character, 0 for a dead one that is known.
    W().sent.clear();
    GmCoreActionExecute(m_control, 3);
    W().agents[20].status = 0x10;
    GmCoreActionExecute(m_control, 3);
    EXPECT_EQ(W().sent, (std::vector<Sent>{{"signal 40", 20, 10}, {"signal 40", 20, 0}}));
    // A name target clears the agent: the menu shows one disabled entry. A name longer than
    // the control keeps is cut (logged), never an assertion.
    const size_t cut = LogCount(L"was cut");
    FrameSend(m_control, kGmCoreActionSetName, reinterpret_cast<intptr_t>(L"Aldra Fenn of the Long Marsh Road"), 0);
    // The first name has 33 characters and adds exactly one log line; the second, with 10,
    // replaces it before the menu is opened.
    EXPECT_EQ(LogCount(L"was cut"), cut + 1);
    FrameSend(m_control, kGmCoreActionSetName, reinterpret_cast<intptr_t>(L"Aldra Fenn"), 0);
    Step(0.016f);
    ClickOn(MenuButton());
    ASSERT_NE(MenuList(), 0u);
    rows = Rows(MenuList());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(Enabled(rows[0]));
}

TEST_F(GmCoreActionTest, ANewTargetResetsTheOpenMenuTheSameTargetDoesNot) {
    W().agents[20] = FakeAgent{1024, 0, 0, 0, 0, {}};
    W().agents[21] = FakeAgent{512, 0, 0, 0, 0, {}};
    FrameSend(m_control, kGmCoreActionSetAgent, 20, 0);
    Step(0.016f);
    ClickOn(MenuButton());
    ASSERT_EQ(Rows(MenuList()).size(), 3u);
    EXPECT_EQ(FrameGetUserData(Rows(MenuList())[0]), 27);
    // The same agent: nothing happens.
    FrameSend(m_control, kGmCoreActionSetAgent, 20, 0);
    // The first row still carries 27, pick up, the default for an item.
    EXPECT_EQ(FrameGetUserData(Rows(MenuList())[0]), 27);
    // Another agent: the open list is refilled for it.
    FrameSend(m_control, kGmCoreActionSetAgent, 21, 0);
    ASSERT_EQ(Rows(MenuList()).size(), 3u);
    EXPECT_EQ(FrameGetUserData(Rows(MenuList())[0]), 29);
    // Clearing the target does not reset; the next opening is empty.
    FrameSend(m_control, kGmCoreActionSetAgent, 0, 0);
    // The open list keeps the rows of agent 21 although the target is gone; the next message is
    // what replaces them with the single disabled row.
    EXPECT_EQ(FrameGetUserData(Rows(MenuList())[0]), 29);
    FrameSend(m_control, kGmCoreActionSetOther, 0x1234, 0);
    ASSERT_EQ(Rows(MenuList()).size(), 1u);
    EXPECT_FALSE(Enabled(Rows(MenuList())[0]));
}

} // namespace

} // namespace uigame_gm_core_action_test
