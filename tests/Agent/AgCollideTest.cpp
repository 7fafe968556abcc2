// Collision: contact distances and times, moves blocked by the map's obstacles (stops and
// side-steps), contacts between agents, and map answers that cannot be used as they are.
#include "Engine/Agent/AgTest.h"
#include "tests/Agent/AgFakeMap.h"
#include "tests/Agent/AgentTestEnv.h"
#include "tests/support/HvLogLines.h"

#include <algorithm>
#include <cmath>

using namespace agtest;

namespace {

// The map table handed to the engine holds plain functions that find their map through
// FakeMap::Current, so the map member has to stay installed for as long as an agent may sweep. It
// goes in after the base set-up and comes out after the base tear-down, while the fixture still
// exists.
class AgentCollideTest : public AgentWorldTest {
protected:
    void SetUp() override {
        AgentWorldTest::SetUp();
        // Cases that need two different agent types pair this one with type 1, the default of
        // Make.
        AgentRegisterType(2, &TypeProc);
        map.Install();
    }
    void TearDown() override {
        AgentWorldTest::TearDown();
        FakeMap::Uninstall();
    }
    // Delivers one creation record. The ASSERT ends this helper but not the test that called it,
    // so after a refused creation the caller runs on and D(id) has no new agent to return.
    static void Make(uint32_t id, float x, float y, uint32_t flags = 0x01, uint32_t type = 1, float radius = 20,
                     uint32_t team = 0, float teamRadius = 10) {
        Create c;
        c.id = id;
        c.x = x;
        c.y = y;
        c.flags = flags;
        c.type = type;
        c.radius = radius;
        c.team = team;
        c.teamRadius = teamRadius;
        ASSERT_EQ(Deliver(c.Record()), 1);
    }
    // Timeline 1 holds the display records, the ones that predict moves and meet obstacles here.
    // Timeline 0 holds the server's.
    static CAgent* D(uint32_t id) { return AgentGetRecordForTest(1, id); }
    static size_t CountFor(uint32_t code, uint32_t agent) {
        size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const Seen& s : Log()) n += s.code == code && s.agent == agent;
        return n;
    }
    // Notifications are handed out by the flush, not by the advance alone, so a test that reads
    // Log() after moving time has to go through here or flush by itself.
    static void Run(uint32_t ms) {
        AgentAdvanceDisplayForTest(ms);
        AgentNotifyFlush();
    }
    FakeMap map;
};

TEST_F(AgentCollideTest, ContactDistancesDependOnTypeTeamAndTarget) {
    struct Case {
        const char* name;
        uint32_t typeB, teamA, teamB;
        bool targetsB;
        float expected;
    };
    // Radii are 20 and 30, team radii 10 and 15. Different types give 20 + 30 = 50, the same type
    // gives 50 + 56 = 106, and a shared team gives 2 * min(10, 15) = 20. Team 0 counts as no team,
    // which is why the second case still gets the margin.
    const Case cases[] = {
        {"different types touch at the sum of the radii", 2, 0, 0, false, 50},
        {"same type adds the type's margin", 1, 0, 0, false, 106},
        {"same non-zero team: twice the smaller team radius", 1, 7, 7, false, 20},
        {"same team but the other is the target", 1, 7, 7, true, 106},
        {"different teams", 1, 7, 8, false, 106},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1, 0, 0, 0x01, 1, 20, c.teamA, 10);
        Make(2, 500, 0, 0x01, c.typeB, 30, c.teamB, 15);
        // Being the target of a move takes the pair out of the team rule. Agent 1 alone holds the
        // target, yet both directions below must answer 106, so the rule has to look at both
        // records.
        if (c.targetsB) D(1)->MoveTo({100, 0, 0, 0}, 2, -1);
        // Distances are compared squared: 2500, 11236 or 400. The answer must be the same
        // whichever agent asks, or two agents would disagree about when they touch.
        EXPECT_FLOAT_EQ(D(1)->ContactDistanceSq(*D(2)), c.expected * c.expected);
        EXPECT_FLOAT_EQ(D(2)->ContactDistanceSq(*D(1)), c.expected * c.expected);
        // The next case creates ids 1 and 2 again, and a creation with an id in use is refused.
        AgentWorldClear(1);
    }
}

// The time is the smaller root of d2 + 2 * dot * t + v2 * t * t = c2. Head on that is 10000 -
// 20000t + 10000t² = 2500, with roots 0.5 and 1.5, and the answer is 0.5. When passing by, the
// discriminant 1000² - 10000 * 7500 is negative, so there is no contact and the answer is
// infinity.
TEST_F(AgentCollideTest, ContactTimeIsTheFirstInstantAtTheContactDistance) {
    struct Case {
        const char* name;
        float d2, v2, dot, c2, expected;
    };
    const float inf = __builtin_inff();
    const Case cases[] = {
        {"head on at 100 per second from 100 to 50", 10000, 10000, -10000, 2500, 0.5f},
        {"still relative to each other", 10000, 0, 0, 2500, inf},
        {"moving apart", 10000, 10000, 10000, 2500, inf},
        {"passing by beyond the distance", 10000, 10000, -1000, 2500, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(AgentContactTime(c.d2, c.v2, c.dot, c.c2), c.expected);
    }
}

// The obstacle's edge is at x = 200 - 50 = 150 and the agent has radius 20, so its centre is
// blocked at 130. The destination 165 lies 15 from the touching point, inside clearance plus
// radius, 5 + 20 = 25. Flag 0x08 turns the early stop off and the agent reaches 165.
TEST_F(AgentCollideTest, ADestinationInsideAnObstaclesClearanceStopsUnlessEarlyStopIsOff) {
    map.obstacles.push_back({200, 0, 50, 5});
    struct Case {
        const char* name;
        uint32_t flags;
        bool stops;
    };
    const Case cases[] = {{"stops short of the obstacle", 0x01, true}, {"flag 0x08 goes on", 0x09, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log().clear();
        Make(1, 0, 0, c.flags);
        // The last argument comes back as the value of the notification that ends the move, which
        // is how a caller tells its moves apart.
        AgentMoveTo(1, {165, 0, 0, 0}, 1, 1, 0x55);
        EXPECT_NE(D(1)->pathCheck, 0u) << "the sweep's time becomes the path check";
        Run(1000);
        EXPECT_EQ(CountFor(kAgentNotifyMoveStopped, 1), c.stops ? 1u : 0u);
        EXPECT_EQ(CountFor(kAgentNotifyMoveArrived, 1), c.stops ? 0u : 1u);
        EXPECT_FALSE(D(1)->Moving());
        if (c.stops) {
            // The bounds bracket 130, the centre position at which the agent's circle meets the
            // obstacle's edge.
            EXPECT_GE(D(1)->position.x, 125.0f);
            EXPECT_LE(D(1)->position.x, 150.0f) << "stopped where the obstacle blocked it";
            for (const Seen& s : Log())
                if (s.code == kAgentNotifyMoveStopped) {
                    EXPECT_EQ(s.value, 0x55u);
                }
        }
        AgentWorldClear(1);
    }
}

// Every other sweep answers "blocked now" just ahead, until blockedLimit blocked answers were
// given; the sweeps in between (the side-step's own segment test) answer clear.
float AlternateBlocked(FakeMap& m, const PathPos& p, Vector2 v, Vector2* touch, float* clearance) {
    // FakeMap::Sweep raises the counter before it calls the script, so the first sweep after a
    // reset to 0 is seen here as number 1.
    const uint32_t k = m.sweeps;
    // Odd sweeps are blocked, and (k + 1) / 2 is the number of the blocked answer: sweep 11 gives
    // the sixth and sweep 13 the seventh. With a limit of 6, sweep 13 and later ones are clear.
    if (k % 2 == 0 || (k + 1) / 2 > m.blockedLimit) return __builtin_inff();
    // The velocity is reduced to a direction so that the touch lies 30 units ahead whatever the
    // speed. It must not be zero, as the division would give no usable point.
    const float len = std::sqrt(v.x * v.x + v.y * v.y);
    *touch = {p.x + v.x / len * 30, p.y + v.y / len * 30};
    *clearance = 20;
    return 0;
}

// Six blocked legs leave the agent on a side-step, the seventh ends the move. The limit counts
// over one move, so an agent boxed in by obstacles cannot side-step for ever.
TEST_F(AgentCollideTest, TheSeventhBlockedLegOfOneMoveStopsTheAgent) {
    struct Case {
        uint32_t blocked;
        bool stops;
    };
    for (const Case& c : {Case{6, false}, Case{7, true}}) {
        SCOPED_TRACE(c.blocked);
        Log().clear();
        Make(1, 0, 0);
        // The script tells blocked from clear sweeps by odd and even numbers, so the count has to
        // start at 0 right before the move.
        map.sweeps = 0;
        map.blockedLimit = c.blocked;
        map.script = &AlternateBlocked;
        AgentMoveTo(1, {600, 0, 0, 0}, 1, 1, 9);
        // The script is taken out as soon as the call returns, so all the blocked legs counted
        // below were worked through inside AgentMoveTo, without any time passing.
        map.script = nullptr;
        AgentNotifyFlush();
        // The count includes the blocked leg that stops the agent, so it reaches 7 and not 6 in
        // the second case.
        EXPECT_EQ(D(1)->sidesteps, c.blocked);
        EXPECT_EQ(D(1)->Moving(), !c.stops);
        if (!c.stops) {
            EXPECT_NE(D(1)->flags & 0x40000, 0u) << "on a side-step leg";
        }
        EXPECT_EQ(CountFor(kAgentNotifyMoveStopped, 1), c.stops ? 1u : 0u);
        AgentWorldClear(1);
    }
}

// Answers the scripted time with a touch just ahead.
float Scripted(FakeMap& m, const PathPos& p, Vector2, Vector2* touch, float* clearance) {
    *touch = {p.x + m.scriptTouch.x, p.y + m.scriptTouch.y};
    *clearance = m.scriptClearance;
    // Touch and clearance are filled in even when the time means no contact, so a caller has to
    // judge the time before it uses them.
    return m.scriptTime;
}

// A time below zero or one that is not a number cannot be scheduled, so it is taken as blocked at
// once and logged. Plus infinity is the regular answer for a clear way and must pass without a log
// line.
TEST_F(AgentCollideTest, SweepAnswersThatAreNegativeOrNotFiniteCountAsBlockedNow) {
    struct Case {
        const char* name;
        float time;
        bool blocked;
    };
    const Case cases[] = {
        {"negative", -1.0f, true},
        {"not a number", std::nanf(""), true},
        {"minus infinity", -__builtin_inff(), true},
        {"plus infinity is never", __builtin_inff(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log().clear();
        HvLogLines log;
        Make(1, 0, 0);
        map.script = &Scripted;
        map.scriptTime = c.time;
        map.scriptTouch = {50, 0};
        map.scriptClearance = 5;
        // The destination lies 10 from the touch at 50, inside clearance plus radius, 5 + 20 = 25.
        // A blocked sweep therefore ends in a stop and not in a side-step, and Moving() alone
        // tells the cases apart.
        AgentMoveTo(1, {60, 0, 0, 0}, 1, 1, 0);
        map.script = nullptr;
        AgentNotifyFlush();
        EXPECT_EQ(D(1)->Moving(), !c.blocked);
        EXPECT_EQ(CountFor(kAgentNotifyMoveStopped, 1), c.blocked ? 1u : 0u);
        EXPECT_EQ(HvLogLines::Count(L"Path sweep answered"), c.blocked ? 1u : 0u);
        AgentWorldClear(1);
    }
}

// A touch at the agent's own centre gives no direction to step aside from, so the move has to end.
// Flag 0x08 and a destination 600 away make sure that the early stop for a destination near the
// obstacle is not what ends it.
TEST_F(AgentCollideTest, ATouchAtTheAgentsOwnPositionStopsItAndIsLogged) {
    HvLogLines log;
    Make(1, 0, 0, 0x09);
    map.script = &Scripted;
    map.scriptTime = 0;
    map.scriptTouch = {0, 0};
    map.scriptClearance = 5;
    AgentMoveTo(1, {600, 0, 0, 0}, 1, 1, 0);
    map.script = nullptr;
    AgentNotifyFlush();
    EXPECT_FALSE(D(1)->Moving());
    EXPECT_EQ(CountFor(kAgentNotifyMoveStopped, 1), 1u);
    EXPECT_EQ(HvLogLines::Count(L"own position"), 1u);
}

// The side-step point lies clearance + radius + 10 = 20 + 20 + 10 = 50 to one side. In the second
// case the map is a strip from y = -5 to 5, so that point is off it. In the third the probe
// answers plane 3 while the agent is on plane 0.
TEST_F(AgentCollideTest, ASideStepMustStayOnTheMapAndOnTheAgentsPlane) {
    struct Case {
        const char* name;
        Rect onMap;
        uint32_t probePlane;
        bool sidesteps;
    };
    const Case cases[] = {
        {"side-steps", {-1e9f, -1e9f, 1e9f, 1e9f}, 0, true},
        {"side-step point off the map", {-1e9f, -5, 1e9f, 5}, 0, false},
        {"probe meets another plane", {-1e9f, -1e9f, 1e9f, 1e9f}, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1, 0, 0);
        map.onMap = c.onMap;
        map.probePlane = c.probePlane;
        map.sweeps = 0;
        // One blocked answer is enough: sweep 1 is blocked and the sweeps after it are clear, so
        // whether a side-step was taken depends on the map and the probe alone.
        map.blockedLimit = 1;
        map.script = &AlternateBlocked;
        AgentMoveTo(1, {600, 0, 0, 0}, 1, 1, 0);
        map.script = nullptr;
        EXPECT_EQ((D(1)->flags & 0x40000) != 0, c.sidesteps);
        EXPECT_TRUE(D(1)->Moving()) << "without a side-step the move goes on";
        if (c.sidesteps) {
            // The absolute value is taken because the test leaves open on which side the agent
            // passes.
            EXPECT_NEAR(std::fabs(D(1)->legDest.y), 50.0f, 1.0f) << "clearance + radius + 10 aside";
        }
        AgentWorldClear(1);
    }
}

TEST_F(AgentCollideTest, AFinalDestinationWithinTheClearanceOfTheTouchGetsNoSideStep) {
    // The touch lies 30 ahead with clearance 20 and radius 20: the side-step's reach is 40.
    struct Case {
        const char* name;
        float destX;
        bool sidesteps;
    };
    const Case cases[] = {
        {"destination exactly at the reach: no side-step", 70, false},
        {"destination beyond the reach: side-steps", 71, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1, 0, 0);
        map.sweeps = 0;
        map.blockedLimit = 1;
        map.script = &AlternateBlocked;
        // The distance from the touch at 30 to the destination is 40 in the first case, equal to
        // the reach, and 41 in the second. The comparison has to include the equal case.
        AgentMoveTo(1, {c.destX, 0, 0, 0}, 1, 1, 0);
        map.script = nullptr;
        EXPECT_EQ((D(1)->flags & 0x40000) != 0, c.sidesteps);
        EXPECT_TRUE(D(1)->Moving()) << "without a side-step the move goes on";
        AgentWorldClear(1);
    }
}

// Two agents of type 1 with radius 20 touch at 20 + 20 + 56 = 96, so the mover ends near x = 300 -
// 96 = 204. The same contact counts as an arrival when the other agent is the target, and as a
// stop when it merely stands over the destination, here 350 - 300 = 50 away.
TEST_F(AgentCollideTest, ReachingTheTargetAgentArrivesAndAnAgentAtTheDestinationStops) {
    struct Case {
        const char* name;
        float destX;
        bool targetsB;
        uint32_t code;
    };
    const Case cases[] = {
        {"target agent reached", 1000, true, kAgentNotifyMoveArrived},
        {"destination beside the other agent", 350, false, kAgentNotifyMoveStopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log().clear();
        Make(1, 0, 0);
        Make(2, 300, 0);
        // CAgent::MoveTo takes no cookie, so it is set on the record beforehand. It must come back
        // as the value of the notification.
        D(1)->moveCookie = 0x77;
        D(1)->MoveTo({c.destX, 0, 0, 0}, c.targetsB ? 2 : 0, -1);
        EXPECT_NE(D(1)->contactCheck, 0u);
        Run(1500);
        EXPECT_EQ(CountFor(c.code, 1), 1u);
        // One move ends with one notification, never with both a stop and an arrival.
        EXPECT_EQ(CountFor(kAgentNotifyMoveStopped, 1) + CountFor(kAgentNotifyMoveArrived, 1), 1u);
        for (const Seen& s : Log())
            if (s.agent == 1 && s.code == c.code) {
                EXPECT_EQ(s.value, 0x77u);
            }
        EXPECT_FALSE(D(1)->Moving());
        // The two bounds, 230 and 174, leave room around 204 for the steps in which time advances.
        EXPECT_LE(D(1)->position.x, 300.0f - 70.0f) << "stopped at the contact distance";
        EXPECT_GE(D(1)->position.x, 300.0f - 106.0f - 20.0f);
        AgentWorldClear(1);
    }
}

// The destination lies far behind the other agent, so the contact leads to a side-step instead of
// a stop. The run has to end after the contact near x = 204 and before the side-step leg is
// finished, as the flag is checked on the way.
TEST_F(AgentCollideTest, AnAgentInTheWaySideStepsTheMover) {
    Make(1, 0, 0);
    Make(2, 300, 0);
    D(1)->MoveTo({1000, 0, 0, 0}, 0, -1);
    Run(760);
    EXPECT_TRUE(D(1)->Moving());
    EXPECT_NE(D(1)->flags & 0x40000, 0u) << "on a side-step leg";
    EXPECT_EQ(D(1)->sidesteps, 1u);
    // The sideways distance must exceed the contact distance of 96, or the mover would touch the
    // other agent again while passing.
    EXPECT_GT(std::fabs(D(1)->legDest.y), 100.0f);
    EXPECT_EQ(CountFor(kAgentNotifyMoveStopped, 1), 0u);
}

TEST_F(AgentCollideTest, AgentsMovingApartSetNoContactTimes) {
    struct Case {
        const char* name;
        float destA, destB;
        bool contact;
    };
    const Case cases[] = {{"moving apart", -3000, 3000, false}, {"closing in", 3000, -3000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1, 0, 0);
        Make(2, 300, 0);
        // Agent 1 starts while agent 2 still stands, then agent 2 starts. The second move has to
        // work out its own contact time and bring the one on agent 1's record up to date as well.
        D(1)->MoveTo({c.destA, 0, 0, 0}, 0, -1);
        D(2)->MoveTo({c.destB, 0, 0, 0}, 0, -1);
        EXPECT_EQ(D(2)->contactCheck != 0, c.contact);
        EXPECT_EQ(D(1)->contactCheck != 0, c.contact) << "told by the other's move";
        AgentWorldClear(1);
    }
}

// The agents stand 50 apart, inside their contact distance of 96, while agent 2 walks away. An
// ordinary update sees the distance growing and sets nothing. A forced one reports the touch all
// the same.
TEST_F(AgentCollideTest, ForcedChecksTellAnAgentMovingAwayThatItTouches) {
    struct Case {
        const char* name;
        bool force;
    };
    for (const Case& c : {Case{"not forced", false}, Case{"forced", true}}) {
        SCOPED_TRACE(c.name);
        Make(1, 0, 0);
        Make(2, 50, 0);
        D(2)->MoveTo({3000, 0, 0, 0}, 0, -1);
        // Cleared by hand so that a value found afterwards can only come from the call below.
        D(2)->contactCheck = 0;
        const uint32_t now = AgentGetDisplayTimeForTest();
        D(1)->UpdateOthersContacts(now, D(1)->position, true, c.force);
        // The check is set one millisecond ahead of the present time. Zero in this field means
        // that no check is due.
        EXPECT_EQ(D(2)->contactCheck, c.force ? now + 1 : 0u);
        AgentWorldClear(1);
    }
}

// Bit 0x02 makes an agent non-solid. Agent 2 is slowed to a tenth, so agent 1 would run into it
// from behind if it were solid.
TEST_F(AgentCollideTest, ANonSolidAgentIsNoObstacleAndShortensNoContactTimes) {
    struct Case {
        const char* name;
        uint32_t flagsA;
        bool contact;
    };
    const Case cases[] = {{"solid", 0x01, true}, {"not solid", 0x03, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log().clear();
        Make(1, 0, 0, c.flagsA);
        Make(2, 600, 0);
        D(2)->SetSpeed(0.1f, 1);
        // Agent 2 starts first, away from agent 1, which still stands. Its contact time can
        // therefore only come from agent 1's later move.
        D(2)->MoveTo({3000, 0, 0, 0}, 0, -1);
        D(1)->MoveTo({3000, 0, 0, 0}, 0, -1);
        EXPECT_EQ(D(2)->contactCheck != 0, c.contact) << "the mover behind shortens the other's contact time";
        if (!c.contact) {
            // The non-solid agent walks on; a solid one moving onto it is not stopped either.
            Make(3, 2000, 0, 0x03);
            Make(4, 1500, 0);
            // The way from 1500 to 2500 leads straight over the non-solid agent at 2000, and agent
            // 4 must still arrive.
            D(4)->MoveTo({2500, 0, 0, 0}, 0, -1);
            EXPECT_EQ(D(4)->contactCheck, 0u) << "the non-solid agent is not collected";
            Run(4000);
            EXPECT_EQ(CountFor(kAgentNotifyMoveStopped, 4), 0u);
            EXPECT_EQ(CountFor(kAgentNotifyMoveArrived, 4), 1u);
        }
        AgentWorldClear(1);
    }
}

// The same scripted crowd in two worlds, one whose contact updates visit every agent in the
// cells and one that passes over the agents standing still: every record of both timelines,
// every notification and every answer to a message must agree at every frame. The crowd has a
// dense knot (side-steps, stops, arrivals) and sparse walkers; agents get moves, moves onto
// other agents, stops, new positions, speeds, turns and removals, and new agents take freed ids.
TEST_F(AgentCollideTest, ContactUpdatesThatPassOverStillAgentsChangeNothing) {
    constexpr uint32_t kAgents = 300, kFrames = 2500, kWords = 17;
    // Both worlds are cleared and the test's own made current again however the test ends.
    struct Worlds {
        // Each world is a context of its own. World 0 runs the plain scan and world 1 the one that
        // passes over still agents.
        PropContext* ctx[2] = {PropContextCreate(0), PropContextCreate(0)};
        PropContext* back;
        // A failed ASSERT leaves the test early, so the clean-up hangs on this destructor. The
        // scan switch goes back first, then each context is made current to be cleared, and is no
        // longer current when it is destroyed.
        ~Worlds() {
            AgentUsePlainContactScan(0);
            for (PropContext* c : ctx) {
                PropSetCurrent(c);
                AgentWorldClear(1);
                PropSetCurrent(nullptr);
                PropContextDestroy(c);
            }
            PropSetCurrent(back);
        }
    } owned{.back = m_ctx};
    PropContext* const* worlds = owned.ctx;
    for (PropContext* ctx : owned.ctx) {
        PropSetCurrent(ctx);
        AgentWorldSetBounds({-10000, -10000, 10000, 10000});
        AgentRegisterType(1, &TypeProc);
        AgentRegisterType(2, &TypeProc);
    }
    // Two obstacles lie in the dense square, two among the sparse walkers. Both worlds use this
    // one map, and without a script its answers depend on the arguments alone, so it cannot make
    // the worlds differ.
    map.obstacles = {{-4800, -4800, 150, 10}, {-4000, -5600, 80, 20}, {2000, 3000, 300, 10}, {-7000, 6000, 120, 0}};
    uint32_t seed = 99;
    auto next = [&seed](uint32_t range) {
        // Unsigned overflow wraps, so the sequence is the same on every run. The low eight bits
        // are dropped below because they repeat after short periods in a generator of this kind.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    // Dense agents live in a 2,400-unit square; the others anywhere.
    auto spot = [&](uint32_t id, float* x, float* y) {
        if (id <= 200) {
            *x = -6000 + float(next(2400));
            *y = -6000 + float(next(2400));
        } else {
            *x = -9500 + float(next(19000));
            *y = -9500 + float(next(19000));
        }
    };
    // The random values are drawn once and the finished record goes to both worlds. Drawing per
    // world would make them differ from the start.
    auto creation = [&](uint32_t id) {
        Create c;
        c.id = id;
        spot(id, &c.x, &c.y);
        const uint32_t kind = next(20);
        c.flags = kind == 0 ? 0x03 : kind == 1 ? 0x00 : kind == 2 ? 0x09 : 0x01;
        c.type = next(8) == 0 ? 2 : 1;
        c.radius = float(10 + next(40));
        c.team = next(6) == 0 ? 5 : 0;
        c.teamRadius = c.radius / 2;
        c.baseSpeed = float(150 + next(300));
        // Every other agent that comes later arrives with a move under way.
        if (AgentGetServerTime() != 0 && next(2) == 0) {
            float dx, dy;
            spot(id, &dx, &dy);
            const float len = std::hypot(dx - c.x, dy - c.y);
            // Keeps the divisions by len away from zero. A shorter way leaves the new agent
            // standing.
            if (len > 10) {
                c.stateTime = AgentGetServerTime();
                // The end fits distance and speed: 900 units at 300 per second take 3000 ms from
                // the state time.
                c.moveEnd = c.stateTime + uint32_t(len / c.baseSpeed * 1000.0f);
                c.velX = (dx - c.x) / len * c.baseSpeed;
                c.velY = (dy - c.y) / len * c.baseSpeed;
                c.finalX = c.legX = dx;
                c.finalY = c.legY = dy;
            }
        }
        return c.Record();
    };
    // Delivers a record to both worlds (same answer expected) and returns the first's answer.
    std::vector<Seen> seen[2];
    auto both = [&](const std::vector<uint32_t>& r) {
        int answer[2];
        for (int k = 0; k < 2; ++k) {
            PropSetCurrent(worlds[k]);
            // The scan switch and the log are shared by the worlds, so the switch is set and the
            // log emptied at each change of world. World 1 is left current afterwards, which is
            // why code that reads world 0 selects it first.
            AgentUsePlainContactScan(k == 0);
            Log().clear();
            answer[k] = Deliver(r);
            seen[k].insert(seen[k].end(), Log().begin(), Log().end());
        }
        EXPECT_EQ(answer[0], answer[1]) << "message " << r[0] << " for agent " << r[1];
    };
    auto snapshot = [&](std::vector<uint32_t>& out) {
        out.clear();
        for (uint32_t t = 0; t < 2; ++t)
            for (uint32_t id = 1; id <= kAgents; ++id) {
                const CAgent* a = AgentGetRecordForTest(t, id);
                if (!a) {
                    // A missing agent fills its place with zeros, so every agent keeps its offset
                    // and a removal in one world alone shows up as a difference.
                    out.insert(out.end(), kWords, 0u);
                    continue;
                }
                // The number of values must equal kWords. Floats go in as bits, so the smallest
                // rounding difference counts, and the due time is read only for agents that are
                // queued.
                out.insert(out.end(), {id, Bits(a->position.x), Bits(a->position.y), a->position.plane,
                                       Bits(a->velocity.x), Bits(a->velocity.y), Bits(a->legDest.x), Bits(a->legDest.y),
                                       a->moveEnd, a->turnEnd, a->contactCheck, a->pathCheck, a->cellExit, a->stateTime,
                                       a->sidesteps, a->flags, a->IsQueued() ? a->GetDueTime() : 0u});
            }
    };
    for (uint32_t id = 1; id <= kAgents; ++id) both(creation(id));
    std::vector<uint32_t> shot[2];
    uint32_t moving = 0, maxMoving = 0, sidestepped = 0, stops = 0, arrivals = 0;
    for (uint32_t f = 0; f < kFrames && !HasFailure(); ++f) {
        if (f % 10 == 0) {
            // The server clock moves 160 ms every ten frames, the same as ten display frames of 16
            // ms.
            both({31, 160});
            for (uint32_t k = 0; k < 24; ++k) {
                // Out of 40 draws, 24 are moves, 4 moves onto an agent, 3 stops, 2 each new
                // positions, speeds, turns and removals, and 1 a new base speed.
                const uint32_t id = 1 + next(kAgents), what = next(40);
                float x, y;
                spot(id, &x, &y);
                PropSetCurrent(worlds[0]);
                if (!AgentGetRecordForTest(0, id)) {
                    both(creation(id));
                } else if (what < 24) {
                    both({42, id, Bits(x), Bits(y), 0, 0});
                } else if (what < 28) {
                    // The target is any id, so it can be the agent itself or one that has been
                    // removed.
                    both({43, id, Bits(x), Bits(y), 0, 0, 1 + next(kAgents)});
                } else if (what < 31) {
                    both({41, id});
                } else if (what < 33) {
                    both({45, id, Bits(x), Bits(y), 0});
                } else if (what < 35) {
                    both({44, id, Bits(0.2f + 0.1f * float(next(8))), 1});
                } else if (what < 37) {
                    both({47, id, Bits(float(next(628)) / 100.0f - 3.14f), Bits(2.0f)});
                } else if (what < 39) {
                    both({34, id});
                } else {
                    both({40, id, Bits(float(100 + next(400)))});
                }
            }
        }
        for (int k = 0; k < 2; ++k) {
            PropSetCurrent(worlds[k]);
            AgentUsePlainContactScan(k == 0);
            Log().clear();
            AgentAdvanceTime(16);
            seen[k].insert(seen[k].end(), Log().begin(), Log().end());
            snapshot(shot[k]);
        }
        ASSERT_EQ(shot[0].size(), shot[1].size());
        const auto diff = std::mismatch(shot[0].begin(), shot[0].end(), shot[1].begin());
        if (diff.first != shot[0].end()) {
            // The offset is taken apart again for the message: 5200 is timeline 5200 / 5100 = 1,
            // agent 5200 / 17 % 300 + 1 = 6 and word 5200 % 17 = 15, the flags.
            const size_t at = size_t(diff.first - shot[0].begin());
            FAIL() << "after frame " << f << ", timeline " << at / (kWords * kAgents) << ", agent "
                   << at / kWords % kAgents + 1 << ", word " << at % kWords << ": " << *diff.first << " against "
                   << *diff.second;
        }
        ASSERT_EQ(seen[0].size(), seen[1].size()) << "notifications differ after frame " << f;
        for (size_t i = 0; i < seen[0].size(); ++i) {
            const Seen &a = seen[0][i], &b = seen[1][i];
            ASSERT_TRUE(a.code == b.code && a.agent == b.agent && a.other == b.other && a.value == b.value &&
                        a.offset == b.offset)
                << "notification " << i << " after frame " << f;
        }
        for (const Seen& n : seen[0]) {
            stops += n.code == kAgentNotifyMoveStopped;
            arrivals += n.code == kAgentNotifyMoveArrived;
        }
        seen[0].clear();
        seen[1].clear();
        PropSetCurrent(worlds[0]);
        moving = 0;
        for (uint32_t id = 1; id <= kAgents; ++id)
            if (const CAgent* a = AgentGetRecordForTest(1, id)) {
                moving += a->Moving();
                // Counts agents on a side-step leg once per frame, so it is a sum over frames and
                // not a number of side-steps.
                sidestepped += (a->flags & kAgentFlagSidestep) != 0;
            }
        maxMoving = std::max(maxMoving, moving);
    }
    // The crowd did move, and agents came close enough to be stopped or side-stepped.
    EXPECT_GT(maxMoving, kAgents / 3);
    EXPECT_GT(sidestepped, 0u);
    EXPECT_GT(stops, 0u);
    EXPECT_GT(arrivals, 0u);
}

// A path finder that answers too many points and a point that is not finite.
void BadFind(const PathPos&, const PathPos& to, float, uint32_t, uint32_t* count, PathPos* out) {
    // Writes four points, as many as the caller's array holds, and then claims nine.
    for (int i = 0; i < 4; ++i) out[i] = to;
    out[2].x = std::nanf("");
    *count = 9;
}
float BadDistance(const PathPos&, const PathPos&, float, uint32_t) {
    return std::nanf("");
}

TEST_F(AgentCollideTest, MapAnswersOutOfRangeAreCutToWhatCanBeUsed) {
    HvLogLines log;
    const AgentMapCalls calls{nullptr, nullptr, nullptr, &BadFind, &BadDistance};
    AgentSetMapCalls(&calls);
    PathPos pts[4];
    // The count of 9 is cut and the list ends before the third point, which is not a number, so
    // two points are left.
    EXPECT_EQ(AgentMapFind({0, 0, 0, 0}, {10, 0, 0, 0}, 300, pts), 2u);
    EXPECT_EQ(AgentMapDistance({0, 0, 0, 0}, {10, 0, 0, 0}, 25, 0), 26.0f) << "not a number counts as no path";
    EXPECT_GE(HvLogLines::Count(L"Path"), 2u);
    // The empty table answers "no pathing data".
    AgentSetMapCalls(nullptr);
    EXPECT_EQ(AgentMapFind({0, 0, 0, 0}, {10, 0, 0, 0}, 300, pts), 0u);
    EXPECT_EQ(AgentMapDistance({0, 0, 0, 0}, {30, 40, 0, 0}, 100, 0), 50.0f);
    // No path is answered as the limit plus one: the straight line is 500 long, above 100, so the
    // answer is 101. The 26 above comes from a limit of 25 in the same way.
    EXPECT_EQ(AgentMapDistance({0, 0, 0, 0}, {300, 400, 0, 0}, 100, 0), 101.0f);
    EXPECT_EQ(AgentMapIsOnMap({1e8f, 1e8f, 5, 0}), 1u);
    Vector2 touch;
    float clearance;
    EXPECT_EQ(AgentMapSweep({0, 0, 0, 0}, {1, 0}, 10, {0, 0, 1, 1}, &touch, &clearance), __builtin_inff());
}

} // namespace
