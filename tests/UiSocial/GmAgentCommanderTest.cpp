// The agent commander window in the UI harness over a hero the test describes: the target button's
// enabling, cell and press (attack, cancel, drop the bundle through the hero's or the player's
// request), the behaviour buttons, and the window's announcements once per agent.
#include "tests/support/HvLogLines.h"
#include "tests/support/UiHarness.h"

#include "Core/PrApi.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmEffect.h"
#include "Ui/Skill/GmSkBar.h"
#include "Text/TextApi.h"
#include "Ui/Social/GmAgentCommander.h"
#include "Core/PrTest.h"
#include "Ui/Social/GmSocialTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr AgentId kHero = 50, kPlayer = 51, kFoe = 77, kFriend = 78;

struct HeroWorld {
    uint32_t instanceType = 1, bundle = 0, behaviour = 1;
    AgentId target = 0, selected = 0, controlled = kPlayer;
    std::vector<std::string> sent;
    std::vector<std::pair<uint32_t, uint32_t>> heard; // {code, agent}
    std::wstring name; // the name the character service gives agents other than the foe, when set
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
    .AgentName = [](AgentId a) -> const wchar_t* {
        return a == kFoe ? L"Grub" : W().name.empty() ? L"Ayla" : W().name.c_str();
    },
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

// The agent view announces a character view made with the agent id itself as the argument: the
// window refreshes its target button when that agent is its hero's target, and reads nothing
// through the argument.
TEST_F(GmAgentCommanderTest, AViewMadeForTheHerosTargetRefreshesTheTargetButton) {
    struct Case {
        AgentId made;
        bool enabled;
    } cases[] = {{kFriend, false}, {kFoe, true}};
    for (const Case& c : cases) {
        W() = HeroWorld{};
        W().selected = kFriend; // nothing hostile selected: the button starts disabled
        Open(kHero);
        ASSERT_FALSE(FrameIsEnabled(Target())) << c.made;
        W().target = kFoe; // the hero attacks meanwhile; the window learns it from the notice
        FrameBroadcast(0x10000007, intptr_t(c.made), 0);
        EXPECT_EQ(FrameIsEnabled(Target()) != 0, c.enabled) << c.made;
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

TEST_F(GmAgentCommanderTest, TheSkillBarFollowsTheAgentAndFormsTheBottomBandWithTheTargetButton) {
    // Outside explorable areas the player may rearrange the hero's bar; elsewhere only use it.
    for (const auto& [instanceType, style] : {std::pair{1u, 0x14100u}, std::pair{2u, 0x14100u}, std::pair{0u, 0x16100u}}) {
        W() = HeroWorld{};
        W().instanceType = instanceType;
        m_window = CreateAt(&GmAgentCommanderProc, FrameRect{100, 100, 400, 220}, 0x20, 18, 0, L"Commander");
        const FrameId bar = FrameGetChild(m_window, kGmAgentCommanderChildSkills);
        ASSERT_NE(bar, 0u);
        EXPECT_TRUE(FrameHasProc(bar, &SkillBarProc));
        EXPECT_EQ(FrameGetStyle(bar), style) << instanceType;
        EXPECT_EQ(SkillBarRead(bar).agent, 0u);
        FrameSend(m_window, kGmAgentCommanderMsgAgent, intptr_t(kHero), 0);
        Step(0.016f);
        EXPECT_EQ(SkillBarRead(bar).agent, uint32_t(kHero));
        FrameDestroy(m_window);
    }
    // A window 300 wide: the bar takes the 266 units right of the button and its gap, one row of
    // eight slots 33.25 high, taller than the button, so the band is the bar's height; the doll
    // starts 3 units above the band. Rects are the window's own, whatever its place on screen.
    m_window = CreateAt(&GmAgentCommanderProc, FrameRect{100, 100, 400, 220}, 0x20, 18, 0, L"Commander");
    FrameSend(m_window, kGmAgentCommanderMsgAgent, intptr_t(kHero), 0);
    Step(0.016f);
    struct Placed {
        FramePoint at;
        FrameSize size;
    };
    auto placed = [&](uint32_t child) {
        Placed p{};
        FrameGetGeometry(FrameGetChild(m_window, child), &p.at, &p.size, nullptr, nullptr);
        return p;
    };
    const FrameSize client{FrameGetClientRect(m_window).x2 - FrameGetClientRect(m_window).x1,
                           FrameGetClientRect(m_window).y2 - FrameGetClientRect(m_window).y1};
    const float room = client.w - 34.0f, cell = std::min(room / 8.0f, client.h);
    const Placed skills = placed(kGmAgentCommanderChildSkills), target = placed(kGmAgentCommanderChildTarget),
                 doll = placed(kGmAgentCommanderChildDoll), upkeep = placed(kGmAgentCommanderChildUpkeep);
    EXPECT_FLOAT_EQ(target.at.x, 0.0f);
    EXPECT_FLOAT_EQ(target.at.y, 0.0f);
    EXPECT_FLOAT_EQ(skills.at.x, 34.0f);
    EXPECT_FLOAT_EQ(skills.at.y, 0.0f);
    EXPECT_FLOAT_EQ(skills.size.w, 8.0f * cell);
    EXPECT_FLOAT_EQ(skills.size.h, cell);
    EXPECT_FLOAT_EQ(doll.at.x, 3.0f);
    EXPECT_FLOAT_EQ(doll.at.y, std::max(cell, 32.0f) + 3.0f);
    EXPECT_FLOAT_EQ(doll.size.h, client.h - doll.at.y);
    // The upkeep bar hangs below the window with its top 9 units under the bottom edge.
    EXPECT_FLOAT_EQ(upkeep.at.y + upkeep.size.h, -9.0f);
    // The effects' icons as tall as the skill bar, the upkeep bar's at most 26 units.
    EXPECT_FLOAT_EQ(GmEffectRead(FrameGetChild(m_window, kGmAgentCommanderChildEffects)).iconSize, cell);
    EXPECT_FLOAT_EQ(GmEffectRead(FrameGetChild(m_window, kGmAgentCommanderChildUpkeep)).iconSize, std::min(cell, 26.0f));
}

// The character service gives an agent's name as a coded text (a hero's is its hero table's
// name): the title shows the name it codes; a plain name is shown as it is.
TEST_F(GmAgentCommanderTest, TheTitleShowsTheCharacterServicesCodedName) {
    LoadStrings("language 0\n8 %str1%\n44155 [%str2%]\n52263 Orrin Vale\n");
    const std::wstring coded = TextEncode(52263);
    const std::pair<std::wstring, std::wstring> cases[] = {{coded, L"[Orrin Vale]"}, {L"", L"[Ayla]"}};
    for (const auto& [name, want] : cases) {
        W() = HeroWorld{};
        W().name = name;
        Open(kFriend);
        // The title is decoded on the text system's clock (bounded).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::wstring(FrameGetTitle(m_window)).empty() && std::chrono::steady_clock::now() < deadline) {
            TextUpdate(10);
            Step(0.016f);
        }
        EXPECT_EQ(std::wstring(FrameGetTitle(m_window)), want);
        FrameDestroy(m_window);
        m_window = 0;
    }
}

} // namespace
