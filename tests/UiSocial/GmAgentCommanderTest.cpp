// The agent commander window in the UI harness over a hero the test describes: the target button's
// enabling, cell and press (attack, cancel, drop the bundle through the hero's or the player's
// request), the behaviour buttons, and the window's announcements once per agent.
#include "tests/support/HvLogLines.h"
#include "tests/support/UiHarness.h"

#include "Client/Core/PrApi.h"
#include "Ui/Social/GmAgentCommander.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr AgentId kHero = 50, kPlayer = 51, kFoe = 77, kFriend = 78;

struct HeroWorld {
    uint32_t instanceType = 1, bundle = 0, behaviour = 1;
    AgentId target = 0, selected = 0, controlled = kPlayer;
    std::vector<std::string> sent;
    std::vector<std::pair<uint32_t, uint32_t>> heard; // {code, agent}
};
HeroWorld& W() {
    static HeroWorld w;
    return w;
}

const GmAgentCommanderHooks kHooks = {
    .Hero = [](AgentId a, uint32_t* hero, uint32_t* behaviour, AgentId* target) -> uint32_t {
        if (a != kHero && a != kPlayer) return 0;
        *hero = 0; // no commander record: the title is left as it is (logged)
        *behaviour = W().behaviour;
        *target = W().target;
        return 1;
    },
    .Bundle = [](uint32_t) { return W().bundle; },
    .BundleName = nullptr,
    .Controlled = [] { return W().controlled; },
    .InstanceType = [] { return W().instanceType; },
    .SelectedOrHovered = [] { return W().selected; },
    .IsFoe = [](AgentId a) -> uint32_t { return a == kFoe ? 1 : 0; },
    .AgentName = [](AgentId a) -> const wchar_t* { return a == kFoe ? L"Grub" : L"Ayla"; },
    .CommandBehaviour = [](AgentId a, uint32_t b) -> int {
        W().sent.push_back("23 " + std::to_string(a) + " " + std::to_string(b));
        return 1;
    },
    .CommandTarget = [](AgentId a, AgentId t) -> int {
        W().sent.push_back("24 " + std::to_string(a) + " " + std::to_string(t));
        return 1;
    },
    .DropBundle = []() -> int {
        W().sent.push_back("52");
        return 1;
    },
    .HeroDropBundle = [](AgentId a) -> int {
        W().sent.push_back("25 " + std::to_string(a));
        return 1;
    },
};

intptr_t ListenerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kGmAgentCommanderOpened || msg->code == kGmAgentCommanderClosed) {
        W().heard.emplace_back(msg->code, uint32_t(wparam));
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

class GmAgentCommanderTest : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        PrLoad(); // the effect bars read their preferences
        W() = HeroWorld{};
        GmAgentCommanderSetHooks(&kHooks);
        m_listener = Create(&ListenerProc, 0, 90);
        FrameSubscribe(m_listener, kGmAgentCommanderOpened);
        FrameSubscribe(m_listener, kGmAgentCommanderClosed);
    }
    void TearDown() override {
        if (m_window && FrameIsValid(m_window)) FrameDestroy(m_window);
        if (m_listener && FrameIsValid(m_listener)) FrameDestroy(m_listener);
        GmAgentCommanderSetHooks(nullptr);
        PrUnload();
        UiHarness::TearDown();
    }
    FrameId Open(AgentId agent) {
        m_window = CreateAt(&GmAgentCommanderProc, FrameRect{100, 100, 320, 140}, 0x20, 18, 0, L"Commander");
        FrameSend(m_window, kGmAgentCommanderMsgAgent, intptr_t(agent), 0);
        Step(0.016f);
        return m_window;
    }
    FrameId Target() const { return FrameGetChild(m_window, kGmAgentCommanderChildTarget); }
    FrameId m_window = 0, m_listener = 0;
};

TEST_F(GmAgentCommanderTest, TheTargetButtonAttacksCancelsOrDropsTheBundle) {
    struct Case {
        AgentId agent;
        uint32_t instanceType, bundle;
        AgentId target, selected;
        bool enabled;
        uint32_t cell;
        std::vector<std::string> sent;
    } cases[] = {
        {kHero, 1, 0, 0, kFoe, true, 0, {"24 50 77"}},   // attack the selected foe
        {kHero, 1, 0, kFoe, kFoe, true, 1, {"24 50 0"}}, // already attacking: cancel
        {kHero, 1, 0, 0, kFriend, false, 2, {}},         // nothing hostile: disabled
        {kHero, 1, 9, 0, 0, true, 3, {"25 50"}},         // a hero drops its bundle
        {kPlayer, 1, 9, 0, kFoe, true, 3, {"52"}},       // the player's own character drops
        {kHero, 0, 0, 0, kFoe, false, 2, {}},            // no fighting in instance type 0
    };
    for (const Case& c : cases) {
        W() = HeroWorld{};
        W().instanceType = c.instanceType;
        W().bundle = c.bundle;
        W().target = c.target;
        W().selected = c.selected;
        Open(c.agent);
        const std::string label = std::to_string(c.agent) + "/" + std::to_string(c.instanceType) + "/" +
                                  std::to_string(c.bundle) + "/" + std::to_string(c.target) + "/" +
                                  std::to_string(c.selected);
        EXPECT_EQ(FrameIsEnabled(Target()) != 0, c.enabled) << label;
        EXPECT_EQ(GmAgentTargetCell(FrameIsEnabled(Target()), c.bundle, c.target), c.cell) << label;
        EXPECT_TRUE(FrameHasTooltip(Target())) << label;
        // A click; a disabled button sends nothing.
        ClickOn(Target());
        Step(0.016f);
        EXPECT_EQ(W().sent, c.sent) << label;
        FrameDestroy(m_window);
    }
}

TEST_F(GmAgentCommanderTest, TheWindowAnnouncesEachAgentOnceAndBehaviourButtonsSendTheirBehaviour) {
    Open(kHero);
    FrameSend(m_window, kGmAgentCommanderMsgAgent, intptr_t(kHero), 0);
    FrameSend(m_window, kGmAgentCommanderMsgAgent, intptr_t(kPlayer), 0);
    EXPECT_EQ(W().heard, (std::vector<std::pair<uint32_t, uint32_t>>{{kGmAgentCommanderOpened, uint32_t(kHero)},
                                                                     {kGmAgentCommanderOpened, uint32_t(kPlayer)}}));
    uint32_t open = 0;
    const struct {
        uint32_t agent;
        uint32_t* out;
    } ask{uint32_t(kPlayer), &open};
    FrameBroadcast(kGmAgentCommanderQuery, reinterpret_cast<intptr_t>(&ask), 0);
    EXPECT_EQ(open, 1u);
    // The behaviour buttons send their own behaviour for a hero, nothing for another agent.
    ClickOn(FrameGetChild(m_window, 2));
    Step(0.016f);
    EXPECT_EQ(W().sent, (std::vector<std::string>{"23 51 2"}));
    W().sent.clear();
    FrameSend(m_window, kGmAgentCommanderMsgAgent, intptr_t(kFoe), 0);
    ClickOn(FrameGetChild(m_window, 0));
    ClickOn(Target());
    Step(0.016f);
    EXPECT_TRUE(W().sent.empty());
    // Closing announces the window's agent.
    W().heard.clear();
    FrameClose(m_window);
    Step(0.016f);
    EXPECT_EQ(W().heard, (std::vector<std::pair<uint32_t, uint32_t>>{{kGmAgentCommanderClosed, uint32_t(kFoe)}}));
}

} // namespace
