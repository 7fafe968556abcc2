// The world: the display clock's rate and carry, the time messages' drift, creation on both
// timelines, motion, facing and turns, notifications and their stamps, the cells, clearing,
// the bounds and the growth of the tables.
#include "tests/Agent/AgentTestEnv.h"
#include "tests/support/HvLogLines.h"

#include <cmath>

using namespace agtest;

namespace {

// Plays unpacked messages and direct calls into a fresh agent world, then checks the clocks,
// records and notifications they leave behind. Each created agent has two records, index 0 on the
// server clock and index 1 on the display clock, and many tests compare the two. Deliver picks a
// handler by a message's first word; the remaining words are its fields, with floats passed as raw
// bits. Notifications collect in the shared Log(), so tests that count or index entries clear it
// once their setup has posted its own. Moving a clock by a test hook is what makes moves, turns
// and cell changes happen.
std::vector<uint32_t> Msg(std::initializer_list<uint32_t> words) { return std::vector<uint32_t>(words); }

TEST_F(AgentWorldTest, TheDisplayClockRunsAtTheRateTheDriftAndTheSilenceGive) {
    struct Case {
        const char* name;
        int32_t drift;
        uint32_t silenceMs, elapsed;
        uint32_t advanced, carry;
    };
    // The clock advances by elapsed * rate / 32 and keeps the remainder as carry: 100 * 33 = 3300
    // gives 103 and 4 left over, 100 * 31 = 3100 gives 96 and 28. The silence rows name the total
    // including the measured step, 1150 + 100 = 1250. They lie on a straight line from full rate
    // at 1250 ms to zero at 3250 ms, so 1750 ms gives three quarters.
    const Case cases[] = {
        {"drift above 250: 33/32", 300, 0, 100, 103, 4},
        {"drift below -50: 31/32", -100, 0, 100, 96, 28},
        {"drift in between: 32/32", 0, 0, 100, 100, 0},
        {"1250 ms of silence: rate falls", 0, 1150, 100, 100, 0},
        {"1750 ms of silence", 0, 1650, 100, 75, 0},
        {"3250 ms of silence: the clock stands", 0, 3150, 100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Deliver(Msg({31, 0})), 1); // silence and drift start afresh
        AgentSetClocksForTest(5000, 5000);
        AgentSetDriftForTest(0, 0);
        if (c.silenceMs) {
            // Silence that moves nothing: the display timer has nothing queued.
            AgentAdvanceTime(int32_t(c.silenceMs));
            // The silent advance may have moved the clocks, so both go back to 5000, the base that
            // the expected advance is measured from. The silence already counted has to survive
            // this call.
            AgentSetClocksForTest(5000, 5000);
        }
        // The drift is set only now, so the silent advance above ran without it and the measured
        // step alone uses it.
        AgentSetDriftForTest(c.drift, 0);
        AgentAdvanceTime(int32_t(c.elapsed));
        EXPECT_EQ(AgentGetDisplayTimeForTest() - 5000, c.advanced);
        EXPECT_EQ(AgentGetCarryForTest(), c.carry);
    }
}

TEST_F(AgentWorldTest, TimeMessagesMeasureTheDriftAndCatchTheDisplayClockUp) {
    // The first argument is the server clock, the second the display clock; drift is server minus
    // display. Here 4000 - 2999 = 1001, one past the limit, so the display clock jumps and no
    // drift remains.
    AgentSetClocksForTest(4000, 2999);
    ASSERT_EQ(Deliver(Msg({31, 0})), 1);
    EXPECT_EQ(AgentGetDisplayTimeForTest(), 4000u) << "a drift of 1001 is made up at once";
    EXPECT_EQ(AgentGetDriftForTest(), 0);

    AgentSetClocksForTest(4000, 3000);
    ASSERT_EQ(Deliver(Msg({31, 0})), 1);
    EXPECT_EQ(AgentGetDisplayTimeForTest(), 3000u) << "a drift of 1000 is left to the rate";
    EXPECT_EQ(AgentGetDriftForTest(), 1000);

    // A drift of -10001: the display clock is not set back but pushed forward by 0x7FFFFFFF.
    AgentSetClocksForTest(4000, 14001);
    ASSERT_EQ(Deliver(Msg({31, 0})), 1);
    EXPECT_EQ(AgentGetDisplayTimeForTest(), 14001u + 0x7FFFFFFFu) << "a display clock far ahead is flushed";
    EXPECT_EQ(AgentGetDriftForTest(), 0);
    // In signed 32-bit arithmetic 4000 - (14001 + 0x7FFFFFFF) wraps to +2147473648. The server now
    // counts as far ahead, so the ordinary catch-up for drifts above 1000 brings the display clock
    // to 4000.
    ASSERT_EQ(Deliver(Msg({31, 0})), 1);
    EXPECT_EQ(AgentGetDisplayTimeForTest(), 4000u) << "and then catches up at the next time message";

    ASSERT_EQ(Deliver(Msg({32, 77777})), 1);
    EXPECT_EQ(AgentGetServerTime(), 77777u);
    EXPECT_EQ(AgentGetDisplayTimeForTest(), 77777u);
}

TEST_F(AgentWorldTest, CreationMovesTheEndTimesIntoEachTimelinesClock) {
    AgentSetClocksForTest(4000, 3900);
    Create c;
    c.id = 3;
    c.moveEnd = 5000;
    c.turnEnd = 4100;
    c.stateTime = 4000;
    c.velX = 100;
    c.finalX = c.legX = 100;
    ASSERT_EQ(Deliver(c.Record()), 1);
    CAgent* s = AgentGetRecordForTest(0, 3);
    CAgent* d = AgentGetRecordForTest(1, 3);
    ASSERT_TRUE(s && d);
    // End times arrive in server time. The server record keeps them; the display record takes end
    // + display - server, so 5000 + 3900 - 4000 = 4900. Both then have the same time left on their
    // own clock.
    EXPECT_EQ(s->moveEnd, 5000u);
    EXPECT_EQ(d->moveEnd, 4900u);
    EXPECT_EQ(s->turnEnd, 4100u);
    EXPECT_EQ(d->turnEnd, 4000u);
    // One notice for the agent, although two records were made.
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].code, kAgentNotifyCreated);
    EXPECT_EQ(Log()[0].agent, 3u);
    uint32_t type = 0;
    void* data = nullptr;
    EXPECT_EQ(AgentGetTypeAndData(3, &type, &data), 1u);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(data, &s_typeData);
    // A failed lookup also clears its outputs: type still held 1 from the call before.
    EXPECT_EQ(AgentGetTypeAndData(0, &type, &data), 0u);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(AgentGetTypeAndData(900, &type, &data), 0u);
    EXPECT_EQ(data, nullptr);
}

// Zero is the end time of an agent that is not moving or turning, so a real end that lands on 0
// would read as no turn at all. It is moved to 1 instead, at the cost of one millisecond.
TEST_F(AgentWorldTest, ATranslatedEndTimeOfZeroBecomesOne) {
    AgentSetClocksForTest(100, 0);
    Create c;
    c.turnEnd = 100; // 100 + 0 - 100 = 0 on the display timeline
    ASSERT_EQ(Deliver(c.Record()), 1);
    EXPECT_EQ(AgentGetRecordForTest(1, 1)->turnEnd, 1u);
}

TEST_F(AgentWorldTest, AMoveArrivesAtItsTimeWithItsCookie) {
    struct Case {
        float distance, speed, factor;
        uint32_t ms;
    };
    // Duration is distance / (speed * factor), cut down to whole milliseconds: 300 / 150 is 2000
    // ms, and 10 / 7 is 1428.57, which becomes 1428.
    for (const Case& c : {Case{300, 300, 0.5f, 2000}, Case{10, 7, 1, 1428}}) {
        SCOPED_TRACE(c.ms);
        // Both cases create agent 1, so the one from the previous round has to go first.
        AgentWorldClear(1);
        Log().clear();
        Create a;
        a.baseSpeed = c.speed;
        ASSERT_EQ(Deliver(a.Record()), 1);
        const uint32_t start = AgentGetDisplayTimeForTest();
        AgentMoveTo(1, {c.distance, 0, 0, 0}, c.factor, 1, 0xC00C1E);
        EXPECT_EQ(AgentGetRecordForTest(1, 1)->moveEnd, start + c.ms);
        AgentAdvanceDisplayForTest(c.ms - 1);
        EXPECT_EQ(CountCode(kAgentNotifyMoveArrived), 0u);
        EXPECT_NEAR(AgentGetPosition(1).x, c.distance * (c.ms - 1) / c.ms, 0.5f);
        AgentAdvanceDisplayForTest(1);
        ASSERT_EQ(CountCode(kAgentNotifyMoveArrived), 1u);
        EXPECT_EQ(Log().back().value, 0xC00C1Eu);
        // Exact equality holds because arrival sets the position to the target. Moving at 7 units
        // a second for 1428 ms would reach only 9.996.
        EXPECT_EQ(AgentGetPosition(1).x, c.distance);
        EXPECT_EQ(AgentGetVelocity(1).x, 0.0f);
        EXPECT_EQ(AgentGetRecordForTest(1, 1)->moveCookie, 0u);
    }
}

TEST_F(AgentWorldTest, AMoveShorterThanOneUnitEndsAtTheNextMillisecondWithoutTurning) {
    Create a;
    a.dirX = 0;
    a.dirY = 1;
    ASSERT_EQ(Deliver(a.Record()), 1);
    const uint32_t now = AgentGetDisplayTimeForTest();
    // The distance is 0.707, which at 300 units a second would take 2 ms; the expected end of now
    // + 1 shows that speed plays no part here. Turning towards the target would have changed the
    // direction's y from 1 to 0.707.
    AgentMoveTo(1, {0.5f, 0.5f, 0, 0}, 1, 1, 5);
    CAgent* d = AgentGetRecordForTest(1, 1);
    EXPECT_EQ(d->moveEnd, now + 1);
    EXPECT_EQ(AgentGetDirection(1).y, 1.0f);
    AgentAdvanceDisplayForTest(1);
    EXPECT_EQ(CountCode(kAgentNotifyMoveArrived), 1u);
}

TEST_F(AgentWorldTest, FacingModesTurnTheDirection) {
    struct Case {
        uint32_t mode;
        float x, y;
    };
    // Results are relative to the direction passed in, (1, 0): mode 1 takes it as it is, 4
    // reverses it, and 2 and 3 lean to either side of it, 0.894 and 0.447 being 2 and 1 over the
    // root of 5. Modes 0, 9 and 15 expect the starting direction (0, 1).
    const Case cases[] = {{0, 0, 1},          {1, 1, 0},           {2, 0.894f, -0.447f}, {3, 0.894f, 0.447f},
                          {4, -1, 0},         {5, -0.707f, -0.707f}, {6, -0.707f, 0.707f}, {7, 0, -1},
                          {8, 0, 1},          {9, 0, 1},           {15, 0, 1}};
    Create a;
    a.dirX = 0;
    a.dirY = 1;
    ASSERT_EQ(Deliver(a.Record()), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Each case has to start from the same direction, since the one before may have turned the
        // agent.
        AgentGetRecordForTest(1, 1)->direction = {0, 1};
        AgentSetFacing(1, {1, 0}, c.mode);
        EXPECT_NEAR(AgentGetDirection(1).x, c.x, 0.01f);
        EXPECT_NEAR(AgentGetDirection(1).y, c.y, 0.01f);
    }
}

TEST_F(AgentWorldTest, TurnsGoTheShortWayAndEndlessTurnsEndAtNever) {
    Create a;
    a.dirX = std::cos(3.0f);
    a.dirY = std::sin(3.0f);
    ASSERT_EQ(Deliver(a.Record()), 1);
    const uint32_t now = AgentGetDisplayTimeForTest();
    // From 3.0 to -3.0 the direct way is 6 radians, but across pi it is only 2 * pi - 6 = 0.2832,
    // which takes 283 ms at 1 rad/s.
    AgentTurnTo(1, 11, -3.0f, 1.0f);
    EXPECT_EQ(AgentGetRecordForTest(1, 1)->turnEnd, now + 283);
    AgentAdvanceDisplayForTest(283);
    ASSERT_EQ(CountCode(kAgentNotifyTurnDone), 1u);
    EXPECT_EQ(Log().back().value, 11u);
    EXPECT_NEAR(AgentGetDirection(1).x, std::cos(-3.0f), 1e-5f);

    AgentTurnTo(1, 12, __builtin_inff(), 0.001f); // clamped to 0.03141593 rad/s
    CAgent* d = AgentGetRecordForTest(1, 1);
    EXPECT_FLOAT_EQ(d->turnRate, 0.03141593f);
    // The end is a finite stamp, kAgentNever milliseconds after the start, so even an endless turn
    // finishes and gives notice if the clock gets that far.
    EXPECT_EQ(d->turnEnd, now + 283 + kAgentNever);
    AgentAdvanceDisplayForTest(kAgentNever - 1);
    EXPECT_EQ(CountCode(kAgentNotifyTurnDone), 1u);
    // Read before the last millisecond, because finishing the turn rewrites the record. An
    // infinite target has no heading to snap to, so the agent must keep the one it has rotated to
    // by then.
    const float h = d->HeadingAt(now + 283 + kAgentNever);
    AgentAdvanceDisplayForTest(1);
    ASSERT_EQ(CountCode(kAgentNotifyTurnDone), 2u);
    EXPECT_EQ(Log().back().value, 12u);
    EXPECT_FLOAT_EQ(d->heading, h);
    EXPECT_NEAR(AgentGetDirection(1).x, std::cos(h), 1e-6f);
    EXPECT_NEAR(AgentGetDirection(1).y, std::sin(h), 1e-6f);
    EXPECT_FALSE(d->Turning());
}

TEST_F(AgentWorldTest, TheFastestTurnRateIsClamped) {
    ASSERT_EQ(Deliver(Create().Record()), 1);
    AgentTurnTo(1, 0, 1.0f, 100.0f);
    EXPECT_FLOAT_EQ(AgentGetRecordForTest(1, 1)->turnRate, 62.831856f);
}

// The offsets follow from one running stamp: a delivery reports stamp - now, then the stamp
// becomes the larger of stamp and now, plus 2. At 1000 the first post gets 992 - 1000 = -8; the
// stamp goes to 1002, 1004, 1006 and finally 1008, which at 1100 gives -92.
TEST_F(AgentWorldTest, StampOffsetsGrowByTwoPerDeliveryAndNeverFallBehind) {
    AgentSetClocksForTest(990, 990);
    Create c;
    ASSERT_EQ(Deliver(c.Record()), 1);
    Log().clear();
    // The creation notice took one stamp at 990: it stands at 992 now.
    AgentSetClocksForTest(1000, 1000);
    for (uint32_t v : {1u, 2u, 3u, 4u}) AgentNotifyPost(kAgentNotifyValue, 1, nullptr, v);
    AgentNotifyFlush();
    ASSERT_EQ(Log().size(), 4u);
    EXPECT_EQ(Log()[0].offset, -8);
    EXPECT_EQ(Log()[1].offset, 2);
    EXPECT_EQ(Log()[2].offset, 4);
    EXPECT_EQ(Log()[3].offset, 6);
    AgentSetClocksForTest(1100, 1100);
    AgentNotifyPost(kAgentNotifyValue, 1, nullptr, 5);
    AgentNotifyFlush();
    EXPECT_EQ(Log().back().offset, -92);
}

TEST_F(AgentWorldTest, PostsFromTheFirstPassArriveInTheSameFlushThoseFromTheSecondWait) {
    ASSERT_EQ(Deliver(Create().Record()), 1);
    Log().clear();
    // The hook answers 100 with 101 and 101 with 102, then stops. A flush makes two passes: 101,
    // posted during the first, goes out in the second, while 102 is left in the queue.
    OnSeen() = [](const AgentNotifyRecord* r) {
        if (r->value == 100 || r->value == 101) AgentNotifyPost(kAgentNotifyValue, r->agent, nullptr, r->value + 1);
    };
    AgentNotifyPost(kAgentNotifyValue, 1, nullptr, 100);
    AgentNotifyFlush();
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[1].value, 101u);
    EXPECT_EQ(AgentNotifyIsIdle(), 0u);
    OnSeen() = nullptr;
    AgentNotifyFlush();
    ASSERT_EQ(Log().size(), 3u);
    EXPECT_EQ(Log()[2].value, 102u);
    EXPECT_EQ(AgentNotifyIsIdle(), 1u);
}

TEST_F(AgentWorldTest, AfterARemovalLaterPostsAreDroppedAndItsDeliveryDeletesBothRecords) {
    ASSERT_EQ(Deliver(Create().Record()), 1);
    Log().clear();
    AgentGetRecordForTest(0, 1)->Remove();
    AgentGetRecordForTest(1, 1)->Remove();
    // Removal makes the agent invalid at once, but the records stay in the tables until the notice
    // is delivered. Pointers to them must not be used after that flush.
    EXPECT_EQ(AgentIsValid(1), 0u);
    EXPECT_NE(AgentGetRecordForTest(1, 1), nullptr);
    AgentStopMove(1, 9);
    AgentNotifyPost(kAgentNotifyMoveStopped, 1, nullptr, 9);
    AgentNotifyFlush();
    // Two Remove calls give a single notice, and neither the stop nor the post made afterwards
    // reaches the log.
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].code, kAgentNotifyRemoved);
    EXPECT_EQ(AgentGetRecordForTest(0, 1), nullptr);
    EXPECT_EQ(AgentGetRecordForTest(1, 1), nullptr);
}

TEST_F(AgentWorldTest, ClearingWithAgentZeroRemovesEveryAgentAndNotifiesAtTheNextFlush) {
    for (uint32_t id : {1u, 2u, 7u}) {
        Create c;
        c.id = id;
        ASSERT_EQ(Deliver(c.Record()), 1);
    }
    Log().clear();
    ASSERT_EQ(Deliver(Msg({35, 0, 0})), 1);
    EXPECT_EQ(Log().size(), 0u);
    for (uint32_t id : {1u, 2u, 7u}) EXPECT_EQ(AgentIsValid(id), 0u);
    // The handler still returns 1 for an agent it does not know; nothing is posted, as the count
    // of three below confirms.
    ASSERT_EQ(Deliver(Msg({35, 99, 5})), 1) << "an unknown agent is ignored";
    AgentNotifyFlush();
    ASSERT_EQ(CountCode(kAgentNotifyRemoved), 3u);
    EXPECT_EQ(Log()[0].agent, 7u) << "highest id first";
    for (uint32_t id : {1u, 2u, 7u}) EXPECT_EQ(AgentGetRecordForTest(0, id), nullptr);
}

TEST_F(AgentWorldTest, AnIdFreedByAPendingRemovalCanBeCreatedAgain) {
    ASSERT_EQ(Deliver(Create().Record()), 1);
    ASSERT_EQ(Deliver(Msg({35, 0, 0})), 1);
    HvLogLines log;
    // No flush is called in this test. Creating the agent delivers the pending removal itself,
    // which frees the id and puts the one removal notice in the log.
    ASSERT_EQ(Deliver(Create().Record()), 1);
    EXPECT_EQ(AgentIsValid(1), 1u);
    EXPECT_EQ(HvLogLines::Count(L"refused"), 0u);
    EXPECT_EQ(CountCode(kAgentNotifyRemoved), 1u);
}

TEST_F(AgentWorldTest, TimeSetWhileNotificationsArePendingDeliversThemFirst) {
    ASSERT_EQ(Deliver(Create().Record()), 1);
    Log().clear();
    AgentNotifyPost(kAgentNotifyValue, 1, nullptr, 42);
    // Message 32 empties the queue without a flush from the test.
    ASSERT_EQ(Deliver(Msg({32, 6000})), 1);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].value, 42u);
    EXPECT_EQ(AgentGetServerTime(), 6000u);
}

TEST_F(AgentWorldTest, TeamCodesNotifyFromTheDisplayRecord) {
    ASSERT_EQ(Deliver(Create().Record()), 1);
    Log().clear();
    ASSERT_EQ(Deliver(Msg({48, 1, 0xAB})), 1);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].code, kAgentNotifyTeam);
    EXPECT_EQ(Log()[0].value, 0xABu);
    EXPECT_EQ(AgentGetTeamCode(1), 0xABu);
}

TEST(AgentCells, SquaresRectanglesAndSets) {
    AgentCells cells;
    cells.SetGrid({-2, -2, 2, 2});
    // Cells are 2048 units wide and rectangles exclude their far edge. A square of 40 around 2048
    // covers 2008 to 2088, cells 0 and 1, hence x1 = 2.
    const AgentCellRect r = AgentSquareToCells(2048, 0, 40);
    EXPECT_EQ(r.x0, 0);
    EXPECT_EQ(r.x1, 2);

    // A rectangle whose near and far edges coincide is empty: this is how an agent that stands in
    // no cell is stored, and moving to it takes the agent out.
    AgentCellRect stored{-2, -2, -2, -2};
    cells.Move(1, 5, &stored, {10, 10, 12, 12});
    EXPECT_TRUE(stored.Empty()) << "a rectangle outside the grid touches no cell";
    BitArray out;
    cells.Query(out, 1, {-2, -2, 2, 2});
    EXPECT_EQ(out.WordCount(), 0u);

    EXPECT_EQ(cells.Move(1, 5, &stored, {-1, -1, 1, 1}), 1u);
    EXPECT_EQ(cells.Move(1, 5, &stored, {-1, -1, 1, 1}), 0u) << "the stored rectangle again changes nothing";
    EXPECT_EQ(cells.Move(1, 5, &stored, {-4, -4, 1, 1}), 1u) << "clipped to the grid";
    EXPECT_EQ(stored.x0, -2);

    AgentCellRect high{-2, -2, -2, -2};
    // Agent 100 is bit 100, in the fourth 32-bit word, so the cell's set grows to 4 words; agent 5
    // needs only the first.
    EXPECT_EQ(cells.Move(1, 100, &high, {0, 0, 1, 1}), 1u);
    EXPECT_EQ(cells.Cell(1, 0, 0).WordCount(), 4u);
    cells.Query(out, 1, {0, 0, 1, 1});
    EXPECT_EQ(out.FindSet(0, ~0u), 5);
    // The first argument is not a bit number to search from: starting at bit 1 would find 5 again.
    EXPECT_EQ(out.FindSet(1, ~0u), 100);
    EXPECT_EQ(cells.Move(1, 100, &high, {-2, -2, -2, -2}), 1u);
    EXPECT_EQ(cells.Cell(1, 0, 0).WordCount(), 1u) << "the cell's set shrinks to its last non-zero word";
    cells.Query(out, 1, {-2, -2, 2, 2});
    EXPECT_EQ(out.FindSet(0, ~0u), 5);
    EXPECT_EQ(out.WordCount(), 1u) << "an agent that left is no longer found";
    EXPECT_EQ(cells.Move(1, 5, &stored, {-2, -2, -2, -2}), 1u);
    cells.Query(out, 1, {-2, -2, 2, 2});
    EXPECT_EQ(out.WordCount(), 0u);
}

TEST_F(AgentWorldTest, AMovingAgentChangesCellsAsItGoes) {
    Create a;
    a.x = 1000;
    ASSERT_EQ(Deliver(a.Record()), 1);
    CAgent* d = AgentGetRecordForTest(1, 1);
    EXPECT_EQ(d->cells[1].x0, 0);
    EXPECT_EQ(d->cells[1].x1, 1);
    AgentMoveTo(1, {5000, 0, 0, 0}, 1, 1, 0);
    // The leading edge (x + 48) meets the rectangle's far side at 2048 after 1000 units.
    EXPECT_EQ(d->cellExit, AgentGetDisplayTimeForTest() + 3334);
    // After 3400 ms x is 2020, still inside cell 0; it is the edge at 2068 that has passed 2048.
    AgentAdvanceDisplayForTest(3400);
    EXPECT_EQ(d->cells[1].x1, 2) << "the agent now reaches into cell 1";
    EXPECT_EQ(AgentGetRecordForTest(0, 1)->cells[1].x1, 1) << "the server record did not move";
}

TEST_F(AgentWorldTest, BoundsBeyondTheCellsRangeAreClampedAndLogged) {
    HvLogLines log;
    AgentWorldSetBounds({-1e7f, -5000, 1e7f, 5000});
    EXPECT_EQ(HvLogLines::Count(L"bounds clamped"), 1u);
    Create a;
    a.x = 258000;
    ASSERT_EQ(Deliver(a.Record()), 1);
    // Clamping the bounds leaves positions inside them untouched. At 2048 units a cell, 258000
    // lies in cell 125 and -262000 in cell -128.
    EXPECT_EQ(AgentGetPosition(1).x, 258000.0f);
    a.id = 2;
    a.x = -262000;
    ASSERT_EQ(Deliver(a.Record()), 1);
    EXPECT_EQ(AgentIsValid(2), 1u);
    AgentWorldClear(1);
    AgentWorldSetBounds({-5000, -5000, 5000, 5000});
    EXPECT_EQ(HvLogLines::Count(L"bounds clamped"), 1u) << "bounds within range are taken as they are";
}

TEST_F(AgentWorldTest, TablesGrowOnlyToTheHighestAcceptedId) {
    Create a;
    a.id = 40;
    ASSERT_EQ(Deliver(a.Record()), 1);
    // Slots run from 0 to the highest id, so id 40 needs 41.
    EXPECT_EQ(AgentTableCountForTest(0), 41u);
    EXPECT_EQ(AgentTableCountForTest(1), 41u);
    EXPECT_EQ(AgentListenerCountForTest(), 41u);
    HvLogLines log;
    // The id has to be checked before any table is sized from it: for 0xFFFFFFFF, id + 1 wraps to
    // 0. A refused creation still returns 1 and shows only in the log.
    for (uint32_t id : {kAgentIdMax + 1, 0xFFFFFFFFu}) {
        a.id = id;
        ASSERT_EQ(Deliver(a.Record()), 1);
    }
    EXPECT_EQ(HvLogLines::Count(L"refused"), 2u);
    EXPECT_EQ(AgentTableCountForTest(0), 41u);
    EXPECT_EQ(AgentTableCountForTest(1), 41u);
    EXPECT_EQ(AgentListenerCountForTest(), 41u);
}

TEST_F(AgentWorldTest, TheSyncValueIsComparedUnlessThePathingDiffers) {
    Create a;
    a.x = 5;
    ASSERT_EQ(Deliver(a.Record()), 1);
    const uint32_t sync = AgentGetRecordForTest(0, 1)->GetSyncValue();
    // The sync value is an XOR of raw bits, and here every term but the x of 5 is zero.
    EXPECT_EQ(sync, Bits(5.0f) ^ Bits(0.0f) ^ 0u ^ Bits(0.0f) ^ Bits(0.0f));
    HvLogLines log;
    ASSERT_EQ(Deliver(Msg({36, 1, sync})), 1);
    // One flipped bit is enough for a mismatch; there is no tolerance for small differences in
    // position.
    ASSERT_EQ(Deliver(Msg({36, 1, sync ^ 1})), 1);
    EXPECT_EQ(HvLogLines::Count(L"Agent 1 position out of sync with server"), 1u);
    AgentSetPathingMismatch();
    ASSERT_EQ(Deliver(Msg({36, 1, sync ^ 1})), 1);
    // The count stays at the one line from before, as the second mismatch is no longer reported.
    EXPECT_EQ(HvLogLines::Count(L"out of sync"), 1u);
}

TEST_F(AgentWorldTest, PredictedDisplayRecordsKeepTheirOwnTurn) {
    ASSERT_EQ(Deliver(Create().Record()), 1);
    AgentSetFacing(1, {0, 1}, 1); // marks the agent as predicted
    // The words after the agent are the heading to reach and the rate, both as float bits.
    ASSERT_EQ(Deliver(Msg({47, 1, Bits(1.0f), Bits(2.0f)})), 1);
    EXPECT_TRUE(AgentGetRecordForTest(0, 1)->Turning());
    EXPECT_FALSE(AgentGetRecordForTest(1, 1)->Turning());
    // Ending the prediction leaves the agent the one the player steers: its display record
    // still keeps its own turn. Any other agent turns on both records.
    AgentEndPrediction(1);
    ASSERT_EQ(Deliver(Msg({47, 1, Bits(1.0f), Bits(2.0f)})), 1);
    EXPECT_FALSE(AgentGetRecordForTest(1, 1)->Turning());
    Create other;
    other.id = 2;
    ASSERT_EQ(Deliver(other.Record()), 1);
    ASSERT_EQ(Deliver(Msg({47, 2, Bits(1.0f), Bits(2.0f)})), 1);
    EXPECT_TRUE(AgentGetRecordForTest(1, 2)->Turning());
}

TEST_F(AgentWorldTest, ServerMovesChangeOnlyTheServerRecord) {
    ASSERT_EQ(Deliver(Create().Record()), 1);
    ASSERT_EQ(Deliver(Msg({44, 1, Bits(0.5f), 3})), 1);
    EXPECT_TRUE(AgentGetRecordForTest(0, 1)->flags & kAgentFlagSpeedStaged);
    // The move takes up the staged factor: 300 units at 300 * 0.5 last 2000 ms, where the unstaged
    // factor of 1 would give 1000. The last word is the plane the position gets at once; the 2
    // before it does not show there yet.
    ASSERT_EQ(Deliver(Msg({42, 1, Bits(300.0f), Bits(0.0f), 2, 1})), 1);
    CAgent* s = AgentGetRecordForTest(0, 1);
    EXPECT_FALSE(s->flags & kAgentFlagSpeedStaged);
    EXPECT_EQ(s->moveEnd, AgentGetServerTime() + 2000);
    EXPECT_EQ(s->position.plane, 1u);
    EXPECT_FALSE(AgentGetRecordForTest(1, 1)->Moving());
    ASSERT_EQ(Deliver(Msg({44, 1, Bits(1.0f), 1})), 1);
    AgentAdvanceServerForTest(2500); // a staged speed waits; the move still ends
    EXPECT_FALSE(s->Moving());
    EXPECT_EQ(s->position.x, 300.0f);
    // Only the start of a move uses up a staged speed, so it outlasts the end of this one.
    EXPECT_TRUE(s->flags & kAgentFlagSpeedStaged);
    EXPECT_EQ(CountCode(kAgentNotifyMoveArrived), 0u) << "arrivals are told from the display record";
}

} // namespace

namespace {

TEST_F(AgentWorldTest, SettingTheClocksCarriesMovesAndTurnsAlong) {
    struct Case {
        const char* name;
        uint32_t newTime, late;
    };
    // An arrival carried onto clock 0 (never an event time) comes 1 ms later.
    for (const Case& c : {Case{"forward", 900000, 0}, Case{"backward", 10, 0}, Case{"across the wrap", 0xFFFFFF00u, 0},
                          Case{"onto zero", 0u - 500u, 1}}) {
        // The move lasts 1000 ms and the clock is set halfway, so its end must land at the new
        // time + 500. From 0xFFFFFF00 that wraps round to 244; from -500 it would be 0 and becomes
        // 1.
        SCOPED_TRACE(c.name);
        AgentWorldClear(1);
        ASSERT_EQ(Deliver(Msg({32, 5000})), 1);
        Log().clear();
        ASSERT_EQ(Deliver(Create().Record()), 1);
        AgentMoveTo(1, {300, 0, 0, 0}, 1, 1, 7);
        AgentAdvanceDisplayForTest(500); // halfway
        ASSERT_EQ(Deliver(Msg({32, c.newTime})), 1);
        EXPECT_NEAR(AgentGetPosition(1).x, 150.0f, 0.5f);
        AgentAdvanceDisplayForTest(499);
        EXPECT_EQ(CountCode(kAgentNotifyMoveArrived), 0u);
        AgentAdvanceDisplayForTest(1);
        EXPECT_EQ(CountCode(kAgentNotifyMoveArrived), 1u - c.late);
        // For the first three cases this advances by 0, which must not produce a second arrival.
        AgentAdvanceDisplayForTest(c.late);
        EXPECT_EQ(CountCode(kAgentNotifyMoveArrived), 1u);
        EXPECT_EQ(AgentGetPosition(1).x, 300.0f);
    }
}

} // namespace

namespace {

TEST_F(AgentWorldTest, ZeroSpeedsAndRatesGiveMovesAndTurnsThatEndAtNever) {
    Create a;
    a.baseSpeed = 0;
    ASSERT_EQ(Deliver(a.Record()), 1);
    const uint32_t now = AgentGetServerTime();
    ASSERT_EQ(Deliver(Msg({42, 1, Bits(500.0f), Bits(0.0f), 0, 0})), 1);
    CAgent* s = AgentGetRecordForTest(0, 1);
    EXPECT_EQ(s->moveEnd, now + kAgentNever);
    EXPECT_EQ(s->velocity.x, 0.0f);
    ASSERT_EQ(Deliver(Msg({41, 1})), 1);
    // Message 47 does not raise a slow rate the way AgentTurnTo does: at that minimum of 0.0314
    // rad/s, 3 radians would end after about 95 seconds.
    ASSERT_EQ(Deliver(Msg({47, 1, Bits(3.0f), Bits(1e-30f)})), 1);
    EXPECT_EQ(s->turnEnd, now + kAgentNever);
}

TEST_F(AgentWorldTest, ANewTurnStartsFromTheHeadingTheLastOneReached) {
    ASSERT_EQ(Deliver(Create().Record()), 1); // facing (1, 0), heading 0
    AgentTurnTo(1, 0, 2.0f, 1.0f);
    AgentAdvanceDisplayForTest(1000); // heading 1.0
    // The new turn has to bring the heading up to date first. From 1.0 to -2.0 is 3 radians, 48 ms
    // at this rate; from the old start of 0 it would be 2 radians and 32 ms.
    AgentTurnTo(1, 0, -2.0f, 62.0f);
    CAgent* d = AgentGetRecordForTest(1, 1);
    EXPECT_NEAR(d->heading, 1.0f, 1e-4f);
    EXPECT_EQ(d->turnEnd, AgentGetDisplayTimeForTest() + 48); // |−2 − 1| / 62 s
}

TEST_F(AgentWorldTest, ARemovedMovingAgentStopsWhereItWas) {
    ASSERT_EQ(Deliver(Create().Record()), 1);
    AgentMoveTo(1, {1000, 0, 0, 0}, 1, 1, 0);
    AgentAdvanceDisplayForTest(1000); // 300 units on
    CAgent* d = AgentGetRecordForTest(1, 1);
    // Removal first works out where the agent is now, then ends the move and takes it out of both
    // cell rectangles. The record can still be read because no flush has delivered the removal.
    d->Remove();
    EXPECT_NEAR(d->position.x, 300.0f, 0.5f);
    EXPECT_FALSE(d->Moving());
    EXPECT_TRUE(d->cells[0].Empty());
    EXPECT_TRUE(d->cells[1].Empty());
    AgentGetRecordForTest(0, 1)->Remove();
}

} // namespace
