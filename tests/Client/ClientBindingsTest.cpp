// The start-up's bindings between the engine and the services as the program makes them (that
// every entry is bound is the bindings' completeness test): a services' table of another version
// is refused; and the agent world's entries check what the services hand on from the server
// before the world would assert on it.
#include "App/ClientBind.h"
#include "App/ClientHooks.h"
#include "App/ClientSvc.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Engine/Agent/Agent.h"
#include "Net/Msg/Msg.h"
#include "tests/Agent/AgentTestEnv.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// The common starting point of these tests: a table of the right version and size whose entries
// answer as for modules that are not there.
void InstallAbsentServices() {
    SvcNeighbours absent{};
    SvcNeighboursInitAbsent(&absent);
    SvcNeighboursSet(&absent);
}

// Each case differs from a valid table in one field only, by one version or by the size of one
// pointer, so a refusal can be traced to that field.
TEST(ClientBindings, AServicesTableOfAnotherVersionOrSizeIsRefusedNamingIt) {
    const struct {
        const char* what;
        uint32_t version;
        uint32_t size;
    } cases[] = {
        {"an older version", kSvcNeighboursVersion - 1, sizeof(SvcNeighbours)},
        {"a newer version", kSvcNeighboursVersion + 1, sizeof(SvcNeighbours)},
        {"a smaller table", kSvcNeighboursVersion, sizeof(SvcNeighbours) - sizeof(void*)},
        {"a larger table", kSvcNeighboursVersion, sizeof(SvcNeighbours) + sizeof(void*)},
    };
    // Installed first, so that a table known to answer 0 for MapIsLoaded is in place when the
    // refused ones are offered.
    InstallAbsentServices();
    for (const auto& c : cases) {
        SvcNeighbours t{};
        SvcNeighboursInitAbsent(&t);
        // The marker: the offered table answers 1 and the installed one 0. Reading 0 after the
        // refusal shows that the entry was not taken over.
        t.MapIsLoaded = [] { return 1; };
        t.version = c.version;
        t.size = c.size;
        // Made inside the loop, so the count of one below belongs to this case and not to the
        // earlier ones.
        HvLogLines log;
        EXPECT_FALSE(SvcNeighboursSet(&t)) << c.what;
        EXPECT_EQ(log.Count(L"SvcNeighbours: a table of version"), 1u) << c.what;
        // Nothing of it was installed.
        EXPECT_EQ(SvcN().MapIsLoaded(), 0) << c.what;
    }
}

// ---- The agent world's entries, against a world of the test's own ---------------------------------

int s_serviceData = 0;
// A static inside a function is built at its first use. It outlives the single test, so the
// fixture's SetUp empties it.
std::vector<std::vector<uint32_t>>& Created() {
    static std::vector<std::vector<uint32_t>> created;
    return created;
}
std::vector<std::vector<uint32_t>>& Seen() {
    static std::vector<std::vector<uint32_t>> seen;
    return seen;
}
// Stores code, agent and value in that order; the tests below read them by index. The data pointer
// is compared on the spot instead, as it has no place in a row of 32-bit numbers.
void ServiceNotify(uint32_t code, uint32_t agent, void* data, uint32_t value) {
    Seen().push_back({code, agent, value});
    EXPECT_EQ(data, &s_serviceData);
}
// Definition 0 gets no notification procedure.
SvcAgentNotifyProc ServiceCreate(uint32_t agent, uint32_t creation, void** data) {
    // Recorded before the procedure is chosen, so an agent that gets none still leaves a row.
    Created().push_back({agent, creation});
    *data = &s_serviceData;
    return creation ? &ServiceNotify : nullptr;
}

// Puts one agent, made by a delivered server message, into a world whose notifications go to
// ServiceNotify through the real bindings.
class ClientBindingsAgents : public agtest::AgentWorldTest {
protected:
    void SetUp() override {
        agtest::AgentWorldTest::SetUp();
        AgentMsgRegister();
        ASSERT_TRUE(ClientSvcBind());
        // Registered for agent type 1, and before the message below is delivered; otherwise the
        // new agent would find no service to ask.
        SvcN().AgentSetCreateProc(1, &ServiceCreate);
        // Emptied before the delivery, so the first rows are those of this test's agent.
        Created().clear();
        Seen().clear();
        agtest::Create c;
        c.id = kAgent;
        c.definition = 0x44;
        c.x = 100.0f;
        c.y = -200.0f;
        ASSERT_EQ(agtest::Deliver(c.Record()), 1);
        // Flushed here so that the created notification has already arrived when a test body looks
        // at Seen()[0].
        AgentNotifyFlush();
    }
    // The services' table is replaced last, after the agent world has been taken down with the
    // bindings it ran on.
    void TearDown() override {
        MsgChannelUnregister(kMsgProtocolGame, 0);
        agtest::AgentWorldTest::TearDown();
        InstallAbsentServices();
    }
    // The agent that exists in each test. The second test adds agent 6; 99 is used for one that
    // does not exist.
    static constexpr uint32_t kAgent = 5;
};

TEST_F(ClientBindingsAgents, AnAgentTheServerCreatesReachesItsServiceAndIsReadBackThroughTheTable) {
    // Compares the whole list, so a second call for the same agent would fail too.
    EXPECT_EQ(Created(), (std::vector<std::vector<uint32_t>>{{kAgent, 0x44}}));
    ASSERT_FALSE(Seen().empty());
    EXPECT_EQ(Seen()[0], (std::vector<uint32_t>{kAgentNotifyCreated, kAgent, 0}));
    const SvcNeighbours& n = SvcN();
    EXPECT_EQ(n.AgentIsValid(kAgent), 1);
    SvcPathPos at{};
    n.AgentGetPosition(&at, kAgent);
    EXPECT_FLOAT_EQ(at.x, 100.0f);
    EXPECT_FLOAT_EQ(at.y, -200.0f);
    float x = 0, y = 0;
    n.AgentGetPosition2D(&x, &y, kAgent);
    EXPECT_FLOAT_EQ(x, 100.0f);
    EXPECT_FLOAT_EQ(y, -200.0f);
    uint32_t type = 0;
    void* data = nullptr;
    EXPECT_EQ(n.AgentGetTypeAndData(kAgent, &type, &data), 1);
    // The type the creation procedure was registered for in SetUp; the data below is the pointer
    // that procedure handed back.
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(data, &s_serviceData);
    // A removal reaches the service once and forgets its procedure.
    AgentWorldClear(1);
    size_t removals = 0;
    // Each comparison adds 0 or 1. Other notifications may arrive during the removal; only those
    // with this code and agent are counted.
    for (const auto& s : Seen()) removals += s[0] == kAgentNotifyRemoved && s[1] == kAgent;
    EXPECT_EQ(removals, 1u);
}

TEST_F(ClientBindingsAgents, AnAgentWhoseServiceGivesNoProcedureStaysQuiet) {
    agtest::Create c;
    c.id = 6;
    c.definition = 0;
    ASSERT_EQ(agtest::Deliver(c.Record()), 1);
    AgentNotifyFlush();
    // The last row, because the fixture's own agent was recorded first.
    EXPECT_EQ(Created().back(), (std::vector<uint32_t>{6, 0}));
    // Index 1 of a row is the agent. Having no procedure silences the notifications only: the
    // agent itself is valid, as the next check shows.
    for (const auto& s : Seen()) EXPECT_NE(s[1], 6u);
    EXPECT_EQ(SvcN().AgentIsValid(6), 1);
}

TEST_F(ClientBindingsAgents, ValuesTheWorldAndTheSoundLayerWouldAssertOnAreLoggedAndDropped) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const SvcNeighbours& n = SvcN();
    // Has the same y as the agent, which stands at (100, -200). A move that does start runs along
    // x, so the check of y at the end still holds.
    static const SvcPathPos good{150.0f, -200.0f, 0, 0};
    static const SvcPathPos far{1.0e7f, 0.0f, 0, 0};
    static SvcPathPos notFinite{};
    notFinite = SvcPathPos{nan, 0.0f, 0, 0};
    static const float direction[2] = {1.0f, 0.0f};
    static float badDirection[2];
    badDirection[0] = inf;
    badDirection[1] = 0.0f;
    static SvcVector3 badAt;
    badAt = SvcVector3{nan, 0.0f, 0.0f};
    // Each case pairs a call with a piece of the log line it must cause. Values are treated in two
    // ways: a speed of 5 or 0 is clamped to 1 or 0.01 and the call goes on, while others, such as
    // a speed that is not a number, are refused.
    const struct {
        const char* what;
        std::function<void()> call;
        const wchar_t* logged;
    } cases[] = {
        {"a move of an agent that does not exist", [&] { n.AgentMoveToward(99, &good, 1.0f, 0, 1); },
         L"AgentMoveToward: agent 99 does not exist"},
        {"a speed that is not a number", [&] { n.AgentMoveToward(kAgent, &good, nan, 0, 1); },
         L"speed not a number"},
        {"a speed above 1", [&] { n.AgentMoveToward(kAgent, &good, 5.0f, 0, 1); }, L"speed 5 clamped to 1"},
        {"a speed below 0.01", [&] { n.AgentMoveToward(kAgent, &good, 0.0f, 0, 1); }, L"clamped to 0.01"},
        {"a destination off the world", [&] { n.AgentMoveToward(kAgent, &far, 1.0f, 0, 1); },
         L"destination not on the world"},
        {"a destination that is not finite", [&] { n.AgentMoveToward(kAgent, &notFinite, 1.0f, 0, 1); },
         L"destination not on the world"},
        {"no destination", [&] { n.AgentMoveToward(kAgent, nullptr, 1.0f, 0, 1); }, L"destination not on the world"},
        {"a move code above 15", [&] { n.AgentSetMoveDirection(kAgent, direction, 16); }, L"code 16 out of range"},
        {"a direction that is not finite", [&] { n.AgentSetMoveDirection(kAgent, badDirection, 1); },
         L"code 1 out of range"},
        {"a heading that is not a number", [&] { n.AgentTurnToward(kAgent, 0, nan, 1.0f); }, L"AgentTurnToward"},
        {"a rate of 0", [&] { n.AgentTurnToward(kAgent, 0, 1.0f, 0.0f); }, L"AgentTurnToward"},
        {"a rate that is not a number", [&] { n.AgentTurnToward(kAgent, 0, 1.0f, nan); }, L"AgentTurnToward"},
        {"a heading beyond pi", [&] { n.AgentTurnToward(kAgent, 0, 7.0f, 1.0f); }, L"heading 7 taken as"},
        {"a turn of an agent that does not exist", [&] { n.AgentTurnToward(99, 0, 1.0f, 1.0f); },
         L"AgentTurnToward: agent 99 does not exist"},
        {"a stop of an agent that does not exist", [&] { n.AgentStopLocalMove(99, 1); },
         L"AgentStopLocalMove: agent 99 does not exist"},
        {"a turn stop of an agent that does not exist", [&] { n.AgentStopTurn(0, 1); },
         L"AgentStopTurn: agent 0 does not exist"},
        {"the position of an agent that does not exist",
         [&] {
             SvcPathPos p{};
             n.AgentGetPosition(&p, 99);
             // The answer is checked inside the call, since the loop below looks only at the log.
             EXPECT_TRUE(SvcIsNoPosition(p));
         },
         L"AgentGetPosition: agent 99 does not exist"},
        {"the team of an agent beyond the ids", [&] { EXPECT_EQ(n.AgentGetTeamCode(70000), 0u); },
         L"AgentGetTeamCode: agent 70000 does not exist"},
        {"an agent type beyond 8", [&] { n.AgentSetCreateProc(9, &ServiceCreate); }, L"agent type 9 out of range"},
        {"a sound channel beyond 4", [&] { n.SndFadeChannel(7, 0, 1.0f); }, L"SndFadeChannel: channel 7"},
        {"a channel volume beyond the channels", [&] { EXPECT_EQ(n.SndGetChannelVolume(5), 0.0f); },
         L"SndGetChannelVolume: channel 5"},
        {"a fade level that is not a number", [&] { n.SndFadeChannel(0, 0, nan); }, L"level not a number"},
        {"a sound's level that is not a number", [&] { n.SndSetVolume(1, nan); }, L"SndSetVolume: level not a number"},
        {"a sound at a position that is not finite", [&] { EXPECT_EQ(n.SndPlay3d(L"x", 0, &badAt, 0.0f), 0u); },
         L"SndPlay3d: play flags 0x0 or position refused"},
        {"play flags the sound layer refuses", [&] { EXPECT_EQ(n.SndPlay(L"x", 0x80000000u), 0u); },
         L"SndPlay: play flags 0x80000000 refused"},
        {"a prop beyond the map's keys", [&] { n.MapPropPlaySequence(0x10000, 1, 0); },
         L"MapPropPlaySequence: prop 65536"},
    };
    for (const auto& c : cases) {
        // A fresh log for each case, so that exactly one line is required: none would mean a
        // silent drop, two a value reported twice.
        HvLogLines log;
        c.call();
        EXPECT_EQ(log.Count(c.logged), 1u) << c.what;
    }
    // The agent stands where it was made (moves toward the good point only start).
    SvcPathPos at{};
    n.AgentGetPosition(&at, kAgent);
    EXPECT_FLOAT_EQ(at.y, -200.0f);
}

TEST_F(ClientBindingsAgents, TimedRecordsFireOnTheServerClockAndATimePastAtTheNextStep) {
    const SvcNeighbours& n = SvcN();
    int fired = 0;
    // The procedure has no captures and so fits a plain function pointer; the counter reaches it
    // through the data pointer and must live as long as the record.
    SvcTimedRecord* r = n.AgentTimerCreate([](void* d) { ++*static_cast<int*>(d); }, &fired);
    ASSERT_NE(r, nullptr);
    const uint32_t now = n.AgentGetServerTime();
    // 50 behind the clock already. One step of 1 is enough to fire it.
    n.AgentTimerSchedule(r, now - 50);
    AgentAdvanceServerForTest(1);
    EXPECT_EQ(fired, 1);
    // A removed record does not fire; a moved one fires once, at its new time.
    n.AgentTimerSchedule(r, n.AgentGetServerTime() + 100);
    // Taken out before its time; the clock then passes it by 100 without a call. The record itself
    // stays usable and is scheduled again below.
    n.AgentTimerRemove(r);
    AgentAdvanceServerForTest(200);
    EXPECT_EQ(fired, 1);
    n.AgentTimerSchedule(r, n.AgentGetServerTime() + 10);
    // Replaces the time of 10. After 20 the old time has passed and the count is still 1; after 10
    // more the new time of 30 is reached and it becomes 2.
    n.AgentTimerSchedule(r, n.AgentGetServerTime() + 30);
    AgentAdvanceServerForTest(20);
    EXPECT_EQ(fired, 1);
    AgentAdvanceServerForTest(10);
    EXPECT_EQ(fired, 2);
    n.AgentTimerSchedule(r, n.AgentGetServerTime() + 10);
    // The record must not be used after this. The advance of 20 goes past its time of 10 to show
    // that nothing is left to fire.
    n.AgentTimerDestroy(r); // leaves the queue
    AgentAdvanceServerForTest(20);
    EXPECT_EQ(fired, 2);
}

} // namespace
