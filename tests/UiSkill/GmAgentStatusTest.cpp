// The agent status bars' rules: what a bar shows for the agent view's record (value and limit of
// 2048, pips from the regeneration rate, the number of the compact label), the HUD and plain
// sizes, and the name colours by state.
#include "Engine/AgentView/AvChar.h"
#include "Ui/Skill/GmAgentStatus.h"
#include "Ui/Skill/GmCtlTest.h"
#include "UiSkillSupport.h"

#include <gtest/gtest.h>

#include <limits>

TEST(AgentStatusRules, BarsShowValuesPipsAndNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        AvCharBarReport r;
        float divisor, minimum, scale;
        uint32_t value, limit;
        int32_t pips;
        uint32_t number;
    };
    const Case cases[] = {
        {{0.5f, 480, 0.01f, 1, 0}, 2.0f, 1, 0, 1024, 2048, 2, 240},    // health pips round(4.8 / 2)
        {{1.0f, 30, 0.033f, 1, 0}, 0.33f, 0, 0, 2048, 2048, 3, 30},    // energy pips
        {{0.5f, 480, 0.01f, 1, 0x10}, 2.0f, 1, 0, 1024, 2048, 2, 0},   // dead: number 0
        {{1.0f, 480, 0, 1, 0x20}, 2.0f, 1, 0.8f, 1638, 1638, 0, 480},  // drawn at 0.8
        {{0.9f, 100, 0, 0.5f, 0}, 2.0f, 1, 0, 1024, 1024, 0, 50},      // capped
        {{0.0f, 480, -0.02f, 1, 0}, 2.0f, 1, 0, 0, 2048, -5, 1},       // degeneration, minimum 1
        {{nan, 480, nan, nan, 0}, 2.0f, 1, 0, 0, 0, 0, 1},             // nonsense from outside
        {{2.0f, 100, 0, 3.0f, 0}, 2.0f, 1, 0, 2048, 2048, 0, 100},     // clamped into 0..1
    };
    for (const Case& c : cases) {
        const AgentStatusBarShown s = AgentStatusBarFor(c.r, 1, c.divisor, c.minimum, c.scale);
        EXPECT_EQ(s.value, c.value) << c.r.maximum << " " << c.r.fraction;
        EXPECT_EQ(s.limit, c.limit) << c.r.maximum << " " << c.r.fraction;
        EXPECT_EQ(s.pips, c.pips) << c.r.maximum << " " << c.r.rate;
        EXPECT_EQ(s.number, c.number) << c.r.maximum << " " << c.r.fraction;
    }
    const AgentStatusBarShown plain = AgentStatusBarFor(AvCharBarReport{0.5f, 480, 0.01f, 1, 0}, 0, 2.0f, 1, 0);
    EXPECT_EQ(plain.hasNumber, 0u);
    EXPECT_EQ(plain.pips, 0) << "pips only on the compact bars";
}

TEST(AgentStatusRules, SizesAndNameColours) {
    struct Case {
        uint32_t style;
        float w, h, ww, wh;
    };
    const Case cases[] = {
        {0xA2000, 600, 60, 600, 48}, {0xA2000, 40, 20, 40, 4},  {0xA2000, 100, 300, 24, 300},
        {0x20000, 600, 60, 600, 22}, {0x30000, 600, 60, 600, 34},
    };
    for (const Case& c : cases) {
        const FrameSize s = AgentStatusSizeFor(c.style, c.w, c.h);
        EXPECT_FLOAT_EQ(s.w, c.ww) << c.style << " " << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(s.h, c.wh) << c.style << " " << c.w << "x" << c.h;
    }
    EXPECT_EQ(AgentStatusNameColour(kAgentStatusInactive | kAgentStatusDead, 0), 0xFF808080u);
    EXPECT_EQ(AgentStatusNameColour(kAgentStatusDead | kAgentStatusGone, 0), 0xFFA0A0A0u);
    EXPECT_EQ(AgentStatusNameColour(kAgentStatusGone | kAgentStatusSelected, 0x8000), 0xFFC0C0C0u);
    EXPECT_EQ(AgentStatusNameColour(kAgentStatusSelected, 0x8000), 0xFFFFEB46u);
    EXPECT_EQ(AgentStatusNameColour(kAgentStatusSelected, 0), 0xFFFFFFFFu);
}


// The agent view announces a character view made (0x10000007) or removed (0x10000008) with the
// agent id itself as the argument. A bar that follows whether its agent is in view takes the id
// from the argument (reading it as a record's address crashed on the first view made).
class AgentStatusViewNoticeTest : public UiSkillHarness {};

TEST_F(AgentStatusViewNoticeTest, ViewNoticesCarryTheAgentIdItself) {
    constexpr uint32_t kAgent = 41;
    const struct FrameRect place{10, 10, 210, 30};
    const FrameId bar = CreateAt(&GmAgentStatusProc, place, 0x20000 | kAgentStatusTrackValid, 3);
    ASSERT_NE(bar, 0u);
    FrameSend(bar, 70, kAgent, 0);
    Step(0.016f);
    ASSERT_EQ(GmAgentStatusRead(bar).agent, kAgent);
    EXPECT_NE(GmAgentStatusRead(bar).state & kAgentStatusGone, 0u) << "no view of the agent yet";
    const struct {
        uint32_t code;
        intptr_t argument;
        bool gone;
    } steps[] = {
        {0x10000007, kAgent + 1, true},  // another agent's view
        {0x10000007, kAgent, false},     // its own
        {0x10000008, kAgent + 1, false}, // another agent's removed
        {0x10000008, kAgent, true},      // its own removed
    };
    for (const auto& s : steps) {
        FrameBroadcast(s.code, s.argument, 0);
        Step(0.016f);
        EXPECT_EQ((GmAgentStatusRead(bar).state & kAgentStatusGone) != 0, s.gone) << std::hex << s.code << " " << s.argument;
    }
}

// The agent view's status notice (0x10000009) is {agent, status, changed} in pointer-sized
// words: the bar's agent dies when the death bit changed and is set, and lives again when it
// changed and is clear; other agents' notices and changes of other bits leave it.
TEST_F(AgentStatusViewNoticeTest, TheStatusNoticeMarksTheAgentDeadOrAliveWhenItsDeathBitChanged) {
    constexpr uint32_t kAgent = 41;
    const struct FrameRect place{10, 10, 210, 30};
    const FrameId bar = CreateAt(&GmAgentStatusProc, place, 0x20000, 3);
    ASSERT_NE(bar, 0u);
    FrameSend(bar, 70, kAgent, 0);
    Step(0.016f);
    const struct {
        uintptr_t agent, status, changed;
        bool dead;
    } steps[] = {
        {kAgent, 0x10, 0x10, true},      // died
        {kAgent, 0x00, 0x20, true},      // another bit changed
        {kAgent + 1, 0x00, 0x10, true},  // another agent lives again
        {kAgent, 0x00, 0x10, false},     // lives again
        {kAgent + 1, 0x10, 0x10, false}, // another agent died
        {kAgent, 0x8010, 0x8010, true},  // died, with another bit
    };
    for (const auto& s : steps) {
        const uintptr_t record[3] = {s.agent, s.status, s.changed};
        FrameBroadcast(0x10000009, reinterpret_cast<intptr_t>(record), 0);
        Step(0.016f);
        EXPECT_EQ((GmAgentStatusRead(bar).state & kAgentStatusDead) != 0, s.dead)
            << s.agent << " " << std::hex << s.status << " " << s.changed;
    }
}
