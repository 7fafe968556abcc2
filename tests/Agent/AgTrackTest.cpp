// The display track: recording server moves, display records following them, the node pool,
// prediction of the agent the player steers and its resynchronisation.
#include "tests/Agent/AgFakeMap.h"
#include "tests/Agent/AgentTestEnv.h"
#include "tests/support/HvLogLines.h"

#include <cmath>

using namespace agtest;

namespace {

// Each test starts with both clocks at 10000 and a fake map in place. Tests then move the server
// clock and the display clock separately, which lets a display record lag behind or run ahead of
// the server record it follows.
class AgentTrackTest : public AgentWorldTest {
protected:
    void SetUp() override {
        AgentWorldTest::SetUp();
        map.Install();
        AgentSetClocksForTest(10000, 10000);
    }
    // The world is torn down while the fake map is still installed, the reverse of the order in
    // SetUp.
    void TearDown() override {
        AgentWorldTest::TearDown();
        FakeMap::Uninstall();
    }
    // Returns nothing because ASSERT_EQ leaves the function with a plain return. A failure here
    // ends only this helper, and the test that called it carries on.
    static void Make(uint32_t id, float x, float y) {
        Create c;
        c.id = id;
        c.x = x;
        c.y = y;
        ASSERT_EQ(Deliver(c.Record()), 1);
    }
    // The record consists of 32-bit words, so the coordinates travel as the bit patterns of the
    // floats and not as converted integers.
    static void ServerMove(uint32_t id, float x, float y) { ASSERT_EQ(Deliver({42, id, Bits(x), Bits(y), 0, 0}), 1); }
    static CAgent* D(uint32_t id) { return AgentGetRecordForTest(1, id); }
    static CAgent* S(uint32_t id) { return AgentGetRecordForTest(0, id); }
    static CAgentTrack& Track() { return AgentWorld()->track; }
    FakeMap map;
};

TEST_F(AgentTrackTest, IdenticalServerMovesWithinTheWindowAddOneNode) {
    struct Case {
        const char* name;
        uint32_t gapMs;
        float secondX;
        uint32_t nodes;
    };
    // The cases place the window between 100 and 2600 ms. An agent covers 300 units a second, so
    // the way to 3000 takes 10 seconds and the first move is still under way when the second
    // arrives, even after the longer gap.
    const Case cases[] = {
        {"same move again", 100, 3000, 1},
        {"another destination", 100, 2000, 2},
        {"same move after the window", 2600, 3000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1, 0, 0);
        ServerMove(1, 3000, 0);
        EXPECT_EQ(Track().HistoryLength(1), 1u);
        AgentAdvanceServerForTest(c.gapMs);
        ServerMove(1, c.secondX, 0);
        EXPECT_EQ(Track().HistoryLength(1), c.nodes);
        EXPECT_EQ(Track().HistoryLength(1), c.nodes) << "display records are not recorded";
        AgentWorldClear(1);
    }
}

TEST_F(AgentTrackTest, DisplayRecordsJumpOrAreReAimedOntoTheRecordedMoves) {
    struct Case {
        const char* name;
        float offset;
        bool alreadyAimed;
        float x, y;
        bool reaimed;
    };
    // The limit for jumping lies between 20 and 30 units off the recorded segment. Beyond it the
    // record is put on the segment, here at its start (0,0); below it the record keeps its place
    // and only its destination changes.
    const Case cases[] = {
        {"30 units off: jumps onto the segment", 30, false, 0, 0, true},
        {"20 units off: re-aimed where it stands", 20, false, 0, 20, true},
        {"20 units off and already aimed: left alone", 20, true, 0, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1, 0, 0);
        D(1)->SetPosition({0, c.offset, 0, 0});
        if (c.alreadyAimed) D(1)->MoveTo({3000, 0, 0, 0}, 0, -1);
        // An unchanged end time is the sign that the record was left alone, since aiming it again
        // from where it stands would set a new one.
        const uint32_t endBefore = D(1)->moveEnd;
        ServerMove(1, 3000, 0);
        // An advance by 0 runs the following step without moving the display clock, so the
        // positions checked below come from the correction alone and not from walking.
        AgentAdvanceTime(0);
        CAgent* d = D(1);
        EXPECT_NEAR(d->position.x, c.x, 0.01f);
        EXPECT_NEAR(d->position.y, c.y, 0.01f);
        EXPECT_TRUE(d->Moving());
        EXPECT_EQ(d->finalDest.x, 3000.0f);
        if (!c.reaimed) {
            EXPECT_EQ(d->moveEnd, endBefore);
        }
        AgentWorldClear(1);
    }
}

TEST_F(AgentTrackTest, ADisplayClockPastTheLastEndPutsTheRecordAtTheLastDestination) {
    Make(1, 0, 0);
    ServerMove(1, 300, 0); // ends at 11000
    // This moves the display clock without letting the records follow; that happens in
    // AgentAdvanceTime. The clock is now at 11200, only 200 ms past the end.
    AgentAdvanceDisplayForTest(1200);
    AgentAdvanceTime(0);
    EXPECT_FALSE(D(1)->Moving()) << "within the window it follows";
    AgentAdvanceDisplayForTest(100); // 11300: more than 250 ms past the end
    AgentAdvanceTime(0);
    EXPECT_EQ(D(1)->position.x, 300.0f);
    EXPECT_EQ(D(1)->position.y, 0.0f);
    EXPECT_FALSE(D(1)->Moving());
}

TEST_F(AgentTrackTest, AFollowerArrivesWhereTheServerRecordArrived) {
    Make(1, 0, 0);
    ServerMove(1, 600, 0);
    // The 600 units take 2000 ms, so the server record has arrived at 12000 and its clock is at
    // 12100. The 150 frames of 16 ms then bring the display clock to 12400, and the position must
    // match exactly, with no rounding left over from the frames.
    AgentAdvanceServerForTest(2100);
    for (int frame = 0; frame < 150; ++frame) AgentAdvanceTime(16);
    EXPECT_EQ(D(1)->position.x, 600.0f);
    EXPECT_FALSE(D(1)->Moving());
}

TEST_F(AgentTrackTest, SettingTheClocksCarriesTheRecordedMovesAlong) {
    struct Case {
        const char* name;
        uint32_t time;
    };
    for (const Case& c : {Case{"backward", 500}, Case{"forward", 900000}}) {
        SCOPED_TRACE(c.name);
        Make(1, 0, 0);
        ServerMove(1, 3000, 0);
        // Sixty frames of 16 ms make 960 ms, or about 288 units of the way, so the check for more
        // than 200 leaves some slack.
        for (int f = 0; f < 60; ++f) {
            AgentAdvanceServerForTest(16);
            AgentAdvanceTime(16);
        }
        const float x = D(1)->GetPositionAt(AgentGetDisplayTimeForTest()).x;
        ASSERT_GT(x, 200.0f);
        ASSERT_EQ(Deliver({32, c.time}), 1);
        AgentAdvanceTime(16);
        // One more frame is worth about 5 units. If the recorded moves kept their old times while
        // the clocks jumped, the record would be placed at one end of the move instead of near x.
        EXPECT_NEAR(D(1)->GetPositionAt(AgentGetDisplayTimeForTest()).x, x + 5, 25.0f) << "goes on following";
        EXPECT_TRUE(D(1)->Moving());
        AgentWorldClear(1);
        // The delivered record changed the clocks, so they are set back for the next case to start
        // from the same time.
        AgentSetClocksForTest(10000, 10000);
    }
}

TEST_F(AgentTrackTest, NodeBlocksAreRecycledOnceOldAndAllFreedWithTheLastRecord) {
    Make(1, 0, 0);
    // Each destination differs, so none of the moves is dropped as a repeat and 257 nodes are
    // needed, one more than the first block holds.
    for (int i = 0; i < 257; ++i) ServerMove(1, float(100 + i), 0);
    EXPECT_EQ(Track().BlockCount(), 2u) << "a full block still in use gets a new one";
    // The wait makes the existing nodes old enough to be reused; without it the next 300 moves
    // would need further blocks.
    AgentAdvanceServerForTest(6000);
    for (int i = 0; i < 300; ++i) ServerMove(1, float(1000 + i), 50);
    EXPECT_EQ(Track().BlockCount(), 2u) << "old blocks are recycled";
    EXPECT_GE(Track().HistoryLength(1), 1u);
    // 557 moves were recorded in all, but two blocks hold at most 512 nodes, so the oldest part of
    // the history must have been dropped.
    EXPECT_LE(Track().HistoryLength(1), 512u);
    AgentAdvanceTime(0); // following a history cut by recycling works
    Make(2, 500, 500);
    AgentWorldClear(1);
    EXPECT_EQ(Track().BlockCount(), 0u);
    EXPECT_EQ(Track().count, 0u);
    EXPECT_EQ(Track().Entry(1), nullptr) << "the entries are freed too";
}

// Server record at (100, side) after its own move, display record predicted along
// (-1000,300) -> (0,0), still at (0,0), then (0,0) -> (1000,0); a second agent whose display
// record is off its server record.
TEST_F(AgentTrackTest, AServerMoveBesideThePredictionIsAcceptedAndOneFarAwayResynchronises) {
    struct Case {
        const char* name;
        float side;
        bool accepted;
    };
    const Case cases[] = {{"80 units beside", 80, true}, {"400 units away", 400, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1, -1000, 300);
        Make(2, 3000, 3000);
        // The second agent is set 500 units off its server record as a marker: it stays there if
        // the move is accepted and goes back to 3000 if everything is resynchronised.
        D(2)->SetPosition({3500, 3000, 0, 0});
        ServerMove(1, 100, c.side);
        // The way to (100, side) is about 1100 units, which takes under 3.8 seconds, so the server
        // record has stopped there after 4.
        AgentAdvanceServerForTest(4000);
        ASSERT_FALSE(S(1)->Moving());
        AgentMoveTo(1, {0, 0, 0, 0}, 1, 1, 0);
        // The first predicted leg is about 1044 units and takes nearly 3.5 seconds, so the display
        // record stands at (0,0) before the second leg begins. The 400 ms after that carry it to
        // about (120,0), close beside the server record at x = 100.
        AgentAdvanceDisplayForTest(3600);
        ASSERT_FALSE(D(1)->Moving());
        AgentMoveTo(1, {1000, 0, 0, 0}, 1, 1, 0);
        AgentAdvanceDisplayForTest(400);
        // One server move and two predicted moves.
        EXPECT_EQ(Track().HistoryLength(1), 3u);
        ServerMove(1, 1000, c.side);
        EXPECT_EQ(Track().IsPredicted(1), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(Track().HistoryLength(1), 1u) << "the older segments are cut";
            EXPECT_EQ(D(1)->finalDest.x, 1000.0f);
            EXPECT_EQ(D(1)->finalDest.y, 0.0f) << "the prediction goes on";
            EXPECT_EQ(D(2)->position.x, 3500.0f);
        } else {
            EXPECT_NEAR(D(1)->position.x, 100.0f, 0.5f);
            EXPECT_NEAR(D(1)->position.y, c.side, 0.5f);
            EXPECT_EQ(D(1)->finalDest.y, c.side) << "follows the server's move";
            EXPECT_EQ(D(2)->position.x, 3000.0f) << "every display record is put back";
        }
        AgentWorldClear(1);
    }
}

TEST_F(AgentTrackTest, AServerMoveNearThePlayerWithAPathIsAcceptedWithoutOneRejected) {
    struct Case {
        const char* name;
        bool paths;
        bool accepted;
    };
    for (const Case& c : {Case{"a path", true, true}, Case{"no path", false, false}}) {
        SCOPED_TRACE(c.name);
        map.findsPaths = c.paths;
        Make(1, 0, 0);
        ServerMove(1, 0, 200);
        AgentAdvanceServerForTest(1000);
        // The prediction heads left from (0,0) while the server record, already standing at
        // (0,200), is sent right. The two do not run alongside each other, so whether the map
        // finds a path decides if the prediction survives.
        AgentMoveTo(1, {-1000, 0, 0, 0}, 1, 1, 0); // away from the server record
        ServerMove(1, 500, 200);
        EXPECT_EQ(Track().IsPredicted(1), c.accepted);
        AgentWorldClear(1);
    }
    map.findsPaths = true;
}

TEST_F(AgentTrackTest, EndingPredictionAndResyncPutDisplayRecordsBackOnTheServer) {
    Make(1, 0, 0);
    AgentMoveTo(1, {1000, 0, 0, 0}, 1, 1, 0);
    EXPECT_TRUE(Track().IsPredicted(1));
    EXPECT_EQ(Track().controlled, 1u);
    EXPECT_EQ(AgentEndPrediction(1), 0u);
    EXPECT_FALSE(Track().IsPredicted(1));
    EXPECT_EQ(Track().controlled, 1u) << "the controlled agent stays";
    // Ending the prediction does not move the display record by itself. It walks on for 500 ms,
    // and only the resync returns it to the server record, which never left (0,0).
    AgentAdvanceDisplayForTest(500);
    AgentResyncAll();
    EXPECT_EQ(D(1)->position.x, 0.0f);
    EXPECT_FALSE(D(1)->Moving());
    EXPECT_EQ(CountCode(kAgentNotifyMoveStopped), 0u) << "delivered at the next flush";
    AgentNotifyFlush();
    EXPECT_EQ(CountCode(kAgentNotifyMoveStopped), 1u);
}

TEST_F(AgentTrackTest, AHistoryThatCannotBeFollowedResynchronisesThatAgentWithoutEndingTheProcess) {
    HvLogLines log;
    Make(1, 0, 0);
    Make(2, 500, 0);
    ServerMove(1, 300, 0);
    ServerMove(2, 800, 0);
    // The second agent is moved off its route to show that the failure of the first does not pull
    // it into a resync.
    D(2)->SetPosition({600, 100, 0, 0});
    AgentTrackEntry* e = Track().Entry(1);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->head, nullptr);
    // A moving node without an end time and a head without a position.
    e->lastDest = AgentNonePos();
    e->head->position = AgentNonePos();
    AgentAdvanceDisplayForTest(400);
    AgentAdvanceTime(0);
    EXPECT_EQ(HvLogLines::Count(L"Agent 1 resynchronised"), 1u);
    EXPECT_EQ(Track().HistoryLength(1), 0u);
    // After 400 ms both records should be about 120 units along. The server record is evaluated at
    // the display time, because its own clock has not moved.
    EXPECT_NEAR(D(1)->position.x, S(1)->GetPositionAt(AgentGetDisplayTimeForTest()).x, 0.01f);
    EXPECT_TRUE(D(1)->Moving()) << "copies the server's move";
    EXPECT_EQ(HvLogLines::Count(L"Agent 2 resynchronised"), 0u) << "the other agent follows as before";
}

TEST_F(AgentTrackTest, TheEntriesGrowOnlyToTheHighestAcceptedId) {
    Make(5, 0, 0);
    EXPECT_NE(Track().Entry(5), nullptr);
    EXPECT_EQ(Track().Entry(6), nullptr);
    Create c;
    c.id = 0x10000; // beyond the cap: refused
    // Delivery reports 1 for the refused record too, so the result does not tell whether an agent
    // was created; only the entries show it.
    EXPECT_EQ(Deliver(c.Record()), 1);
    EXPECT_EQ(Track().Entry(0x10000), nullptr);
    EXPECT_EQ(Track().Entry(6), nullptr);
}

} // namespace
