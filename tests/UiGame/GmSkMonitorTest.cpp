// The skill monitor in the UI harness on the injected clock: warm-up and use lines per agent,
// their lifetime and fades, the current warm-up line that executed and interrupted
// notifications mark, the cross-fade on selection, the line layout, the signal click (request
// 42 recorded) and notifications naming agents out of range.
#include "tests/support/UiHarness.h"

#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/SvcTest.h"
#include "Engine/AgentView/AvSelect.h"
#include "Ui/Game/GmSkMonitor.h"
#include "Ui/Skill/GmSkHelpers.h"
// Last: it brings in the platform headers.
#include "Ui/Game/GmTest.h"
#include "Ui/Skill/GmCtlTest.h"
#include "tests/Svc/SvcKit.h"

#include <cstring>

namespace {

// Both ids lie inside the range the monitor accepts, so each gets a frame of its own; the range
// test uses 0 and 0xFFFFFF upwards instead.
constexpr uint32_t kAgent = 40, kOther = 41;
// The link lambda captures nothing, so it reads the key state from here. SetUp puts it back to 0
// for each test.
uint32_t g_held = 0;

class GmSkMonitorTest : public UiHarness {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        // The links start as the client's own and only the signal key is replaced, so the click
        // test runs the real path down to the send hook.
        m_links = GmSkBoundLinks();
        m_links.SignalKeyHeld = [] { return g_held; };
        GmSkTestSetLinks(&m_links);
        g_held = 0;
        svctest::SvcSentRecords().clear();
        SvcTestSetSendHook(&svctest::SvcRecordSend);
        m_monitor = Create(&GmSkMonitorProc, 0, 102);
        // The 40 by 40 size goes with the 20-unit offsets the selection test expects for a use
        // line.
        FrameSetRect(m_monitor, FramePoint{500, 300}, FrameSize{40, 40});
        Step(0.016f);
    }
    // The monitor's links point at a member of this fixture, so they are reset before the fixture
    // goes away.
    void TearDown() override {
        SvcTestSetSendHook(nullptr);
        GmSkTestSetLinks(nullptr);
        UiHarness::TearDown();
    }
    // The record is four words, with the seconds stored as float bits in the third: 2.0f arrives
    // as 0x40000000. It lives on the stack, so it holds only during the broadcast.
    static void Note(uint32_t code, uint32_t agent, uint32_t skill, float seconds = 0) {
        uint32_t rec[4] = {agent, skill, 0, 0};
        std::memcpy(&rec[2], &seconds, 4);
        FrameBroadcast(code, reinterpret_cast<intptr_t>(rec), 0);
    }
    // Agent 0 stands for no selection, which fades out the agent shown before.
    static void Select(uint32_t agent) {
        const AgentSelectNotify n{agent, 1, 0, 0, agent, 1};
        FrameBroadcast(0x10000020, reinterpret_cast<intptr_t>(&n), 0);
    }
    // An agent's frame is the child numbered base plus agent id, and it does not exist until a
    // notification has named that agent.
    FrameId AgentFrame(uint32_t agent) const { return FrameGetChild(m_monitor, kGmSkMonitorAgentBase + agent); }
    FrameId Line(uint32_t agent, uint32_t id) const { return FrameGetChild(AgentFrame(agent), id); }

    GmSkLinks m_links{};
    FrameId m_monitor = 0;
};

} // namespace

TEST_F(GmSkMonitorTest, AWarmupLineRunsItsBarThenLingersFiveSecondsAndFades) {
    Note(0x10000027, kAgent, 7, 2.0f);
    const FrameId line = Line(kAgent, kGmSkMonitorWarmFirst);
    ASSERT_NE(line, 0u);
    EXPECT_FLOAT_EQ(FrameGetAlpha(AgentFrame(kAgent)), 0.0f) << "not the watched agent";
    Advance(2.0f);
    Note(0x10000024, kAgent, 7);
    // Marking the line as executed moves on the id that the next warm-up will take.
    EXPECT_EQ(GmSkMonitorAgentRead(AgentFrame(kAgent)).nextWarm, kGmSkMonitorWarmFirst + 1);
    // 2.0 + 4.9 puts the clock at 6.9 s, just before the fade starts at 2 s of bar plus 5 s of
    // lingering. The next steps reach 7.5 s, half faded, and 8.1 s, past the end at 8 s.
    Advance(4.9f);
    ASSERT_TRUE(FrameIsValid(line));
    EXPECT_FLOAT_EQ(FrameGetAlpha(line), 1.0f) << "still shown 6.9 s after its start";
    Advance(0.6f);
    ASSERT_TRUE(FrameIsValid(line));
    EXPECT_NEAR(FrameGetAlpha(line), 0.5f, 0.1f) << "fading over a second from 7 s";
    Advance(0.6f);
    EXPECT_FALSE(FrameIsValid(line));
}

TEST_F(GmSkMonitorTest, TheLaterOfTwoWarmupsIsOnTopAndTheOneMarked) {
    Note(0x10000027, kAgent, 7, 3.0f);
    Note(0x10000027, kAgent, 8, 3.0f);
    const FrameId first = Line(kAgent, kGmSkMonitorWarmFirst), second = Line(kAgent, kGmSkMonitorWarmFirst + 1);
    ASSERT_TRUE(first && second);
    EXPECT_GT(FrameGetLayer(second), FrameGetLayer(first));
    // A frame has to run before the rectangles of the new lines are compared.
    Step(0.016f);
    EXPECT_EQ(FrameGetFrameRect(first).x1, FrameGetFrameRect(second).x1);
    EXPECT_EQ(FrameGetFrameRect(first).y1, FrameGetFrameRect(second).y1);
    Note(0x10000026, kAgent, 8);
    // Two warm-ups took the first two ids, so after the mark the next free one is first + 2. The
    // later warm-up, skill 9, is then found under exactly that id.
    EXPECT_EQ(GmSkMonitorAgentRead(AgentFrame(kAgent)).nextWarm, kGmSkMonitorWarmFirst + 2);
    // With no warm-up line in place an executed notification changes nothing.
    Note(0x10000024, kAgent, 8);
    EXPECT_EQ(GmSkMonitorAgentRead(AgentFrame(kAgent)).nextWarm, kGmSkMonitorWarmFirst + 2);
    Note(0x10000027, kAgent, 9, 1.0f);
    EXPECT_NE(Line(kAgent, kGmSkMonitorWarmFirst + 2), 0u);
}

TEST_F(GmSkMonitorTest, SelectionCrossFadesBetweenAgents) {
    Note(0x10000025, kOther, 5);
    const FrameId other = AgentFrame(kOther);
    ASSERT_NE(other, 0u);
    EXPECT_FLOAT_EQ(FrameGetAlpha(other), 0.0f);
    Select(kOther);
    Advance(0.2f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(other), 1.0f);
    EXPECT_NE(Line(kOther, kGmSkMonitorUseFirst), 0u) << "its lines keep running while unseen";
    // A use line sits half an icon right of and above the warm-up lines.
    const auto r = FrameGetFrameRect(Line(kOther, kGmSkMonitorUseFirst));
    const auto a = FrameGetFrameRect(other);
    EXPECT_FLOAT_EQ(r.x1 - a.x1, 20.0f);
    EXPECT_FLOAT_EQ(r.y1 - a.y1, -20.0f);
    Select(0);
    Advance(0.2f);
    // The other agent has no line here, yet the frame still fades out, because nothing is
    // selected.
    EXPECT_FLOAT_EQ(FrameGetAlpha(other), 0.0f);
    EXPECT_TRUE(FrameIsValid(other)) << "faded, not destroyed";
    // The agent leaves (the agent view's notice carries the id itself): its frame goes.
    FrameBroadcast(0x10000008, intptr_t(kOther), 0);
    EXPECT_FALSE(FrameIsValid(other));
}

TEST_F(GmSkMonitorTest, AgentsOutOfRangeAreDroppedAndLogged) {
    for (uint32_t agent : {0u, 0xFFFFFFu, 0x7FFFFFFFu}) Note(0x10000025, agent, 5);
    // Here the agent is valid and the skill is 0, which is refused too. With the three agents
    // above that makes the four log lines expected below.
    Note(0x10000027, kAgent, 0, 1.0f);
    EXPECT_EQ(FrameGetFirstChild(m_monitor), 0u);
    EXPECT_EQ(HvLogLines::Count(L"GmSkMonitor"), 4u);
}

TEST_F(GmSkMonitorTest, ASignalClickSendsTheLinesSkill) {
    Note(0x10000025, kAgent, 12);
    const FrameId line = Line(kAgent, kGmSkMonitorUseFirst);
    ASSERT_NE(line, 0u);
    const uint32_t zero = 0;
    FrameNotify(line, 7, reinterpret_cast<intptr_t>(&zero), 0);
    EXPECT_TRUE(svctest::SvcSentRecords().empty()) << "without the signal key";
    // The same click is repeated with only the key state changed, so the request can come from
    // nothing else.
    g_held = 1;
    FrameNotify(line, 7, reinterpret_cast<intptr_t>(&zero), 0);
    ASSERT_EQ(svctest::SvcSentRecords().size(), 1u);
    EXPECT_EQ(svctest::SvcSentRecords()[0], (std::vector<uint32_t>{42, kAgent, 12}));
}
