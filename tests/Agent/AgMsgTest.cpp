// The agent messages on a game connection: the lag messages, refusals of values out of
// range (logged, the connection goes on), and fuzzed bursts of the 18 incoming messages.
#include "tests/Agent/AgentTestEnv.h"
#include "tests/Net/GcClientEnv.h"
#include "tests/peers/GamePeer.h"
#include "tests/Agent/AgFakeMap.h"
#include "tests/support/HvLogLines.h"

#include "Exe/ExeAddr.h"
#include "Net/Gc/GcGame.h"

#include <cmath>

using namespace agtest;
using namespace nettest;

namespace {

// The agent channel alone on a connection without a socket, keyed against the peer's keys.
class AgentConnTest : public AgentWorldTest {
protected:
    // The world has to exist before the messages are registered, and the messages before the
    // connection opens. TearDown goes the other way round and takes the connection from the world
    // before closing it, so that the world does not keep a closed one.
    void SetUp() override {
        AgentWorldTest::SetUp();
        AgentMsgRegister();
        m_conn.Open(kMsgProtocolGame);
    }
    void TearDown() override {
        AgentSetConnection(nullptr);
        m_conn.Close();
        MsgChannelUnregister(kMsgProtocolGame, 0);
        AgentWorldTest::TearDown();
    }
    // Flushes what is waiting and takes it out of the buffer, so each call shows just the bytes
    // sent since the call before.
    std::string Sent() {
        MsgConnFlush(m_conn.conn);
        return Hex(m_conn.TakeSent());
    }
    KeyedConn m_conn;
};

// The lag message is due after 1250 ms without word from the server: 1249 ms send nothing and one
// more sends it. In the hex text, 0C and 0D are the message numbers 12 and 13.
TEST_F(AgentConnTest, LagMessagesGoOutOnceEachAndOnlyOnAConnection) {
    AgentSetConnection(m_conn.conn);
    AgentAdvanceTime(1249);
    EXPECT_EQ(Sent(), "");
    AgentAdvanceTime(1);
    EXPECT_EQ(Sent(), "0C 80");
    AgentAdvanceTime(3000);
    AgentAdvanceTime(3000);
    EXPECT_EQ(Sent(), "") << "message 12 goes out once";
    // A time message from the server ends the lag. Message 13 does not go out on receipt but with
    // the next advance of time, hence the empty answer in between.
    ASSERT_EQ(m_conn.Feed(GamePeerMessage(31).U32(10).Bytes()), 1);
    EXPECT_EQ(Sent(), "");
    AgentAdvanceTime(16);
    EXPECT_EQ(Sent(), "0D 80");
    AgentAdvanceTime(16);
    EXPECT_EQ(Sent(), "");

    AgentSetConnection(nullptr);
    // Repeats the whole sequence without a connection: long enough for message 12, then the time
    // message that would call for message 13.
    AgentAdvanceTime(1300);
    ASSERT_EQ(m_conn.Feed(GamePeerMessage(31).U32(10).Bytes()), 1);
    AgentAdvanceTime(16);
    EXPECT_EQ(Sent(), "") << "nothing is sent without a connection";
}

TEST_F(AgentConnTest, MessagesThatBreakALimitAreLoggedAndDroppedBeforeAnyAgentChanges) {
    Create base;
    base.id = 5;
    ASSERT_EQ(m_conn.Feed(base.Wire()), 1);
    ASSERT_EQ(AgentIsValid(5), 1u);
    const float nan = std::nanf("");
    const float inf = __builtin_inff();
    // Builds a creation for agent 6 with one value spoiled, so that a check on id 6 shows whether
    // the refused message created anything. The id is set before the change runs, which lets a
    // case replace it.
    auto with = [&](auto change) {
        Create c = base;
        c.id = 6;
        change(c);
        return c.Wire();
    };
    struct Case {
        const char* reason;
        std::string wire;
    };
    // Each case breaks a single limit and names the reason expected in the log. Agent 5 is shared
    // by all of them, which works because no refused message may change it.
    const Case cases[] = {
        {"agent id in use", base.Wire()},
        {"agent id out of range", with([](Create& c) { c.id = kAgentIdMax + 1; })},
        {"agent id out of range", with([](Create& c) { c.id = 0; })},
        {"position not finite", with([&](Create& c) { c.x = nan; })},
        {"position outside the world", with([](Create& c) { c.y = 20000; })},
        {"agent type not registered", with([](Create& c) { c.type = 2; })},
        {"agent type not registered", with([](Create& c) { c.type = 200; })},
        {"direction not finite", with([&](Create& c) { c.dirY = inf; })},
        {"movement mode out of range", with([](Create& c) { c.mode = 16; })},
        {"base speed out of range", with([](Create& c) { c.baseSpeed = -1; })},
        {"speed factor out of range", with([](Create& c) { c.factor = 0; })},
        {"speed factor out of range", with([&](Create& c) { c.factor = nan; })},
        {"radius out of range", with([&](Create& c) { c.radius = inf; })},
        {"team radius out of range", with([](Create& c) { c.teamRadius = 30; })},
        {"move ended before the clock", with([](Create& c) {
             // Read as a signed difference, 0xFFFFFFF0 lies 16 ms before a clock at 0, so the move
             // would have ended already.
             c.moveEnd = 0xFFFFFFF0u;
             c.finalX = c.legX = 10;
         })},
        {"position outside the world", with([](Create& c) {
             // The end time makes this creation a moving one, which brings the destination and the
             // velocity under the checks.
             c.moveEnd = 100;
             c.finalX = 1e6f;
         })},
        {"velocity not finite", with([&](Create& c) {
             c.moveEnd = 100;
             c.velX = nan;
         })},
        {"negative time delta", GamePeerMessage(31).U32(0x80000000u).Bytes()},
        {"no such agent", GamePeerMessage(34).U32(6).Bytes()},
        {"no such agent", GamePeerMessage(36).U32(6).U32(0).Bytes()},
        {"no such agent", GamePeerMessage(42).U32(6).U32(0).U32(0).U16(0).U16(0).Bytes()},
        {"position not finite", GamePeerMessage(42).U32(5).U32(Bits(nan)).U32(0).U16(0).U16(0).Bytes()},
        {"position outside the world", GamePeerMessage(43).U32(5).U32(Bits(1e5f)).U32(0).U16(0).U16(0).U32(0).Bytes()},
        {"facing mode out of range", GamePeerMessage(38).U32(5).U32(Bits(1.0f)).U32(0).U8(16).Bytes()},
        {"direction not finite", GamePeerMessage(38).U32(5).U32(Bits(nan)).U32(0).U8(1).Bytes()},
        {"base speed out of range", GamePeerMessage(40).U32(5).U32(Bits(-5.0f)).Bytes()},
        {"speed factor out of range", GamePeerMessage(44).U32(5).U32(Bits(1.5f)).U8(1).Bytes()},
        {"movement mode out of range", GamePeerMessage(44).U32(5).U32(Bits(0.5f)).U8(99).Bytes()},
        {"position outside the world", GamePeerMessage(45).U32(5).U32(Bits(0.0f)).U32(Bits(-1e5f)).U16(0).Bytes()},
        {"turn rate out of range", GamePeerMessage(47).U32(5).U32(Bits(1.0f)).U32(Bits(0.0f)).Bytes()},
        {"turn rate out of range", GamePeerMessage(47).U32(5).U32(Bits(1.0f)).U32(Bits(-2.0f)).Bytes()},
        {"turn rate out of range", GamePeerMessage(47).U32(5).U32(Bits(1.0f)).U32(Bits(nan)).Bytes()},
        {"turn rate out of range", GamePeerMessage(47).U32(5).U32(Bits(1.0f)).U32(Bits(inf)).Bytes()},
        {"heading out of range", GamePeerMessage(47).U32(5).U32(Bits(4.0f)).U32(Bits(1.0f)).Bytes()},
        {"heading out of range", GamePeerMessage(47).U32(5).U32(Bits(nan)).U32(Bits(1.0f)).Bytes()},
        {"agent id out of range", GamePeerMessage(48).U32(70000).U32(1).Bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Created anew for each case, so the counts of one below belong to this message alone.
        HvLogLines log;
        const uint32_t server = AgentGetServerTime();
        const PathPos before = AgentGetRecordForTest(0, 5)->position;
        // A refused value is not a broken stream: Feed still answers 1, and the next case goes
        // over the same connection.
        ASSERT_EQ(m_conn.Feed(c.wire), 1) << "the connection goes on";
        EXPECT_EQ(HvLogLines::Count(L"refused"), 1u);
        // Widens the reason character by character, which is enough for its plain ASCII text.
        // Together with the line above it shows that one line was logged and that it gives the
        // right reason.
        EXPECT_EQ(HvLogLines::Count(std::wstring(c.reason, c.reason + std::strlen(c.reason))), 1u);
        EXPECT_EQ(AgentIsValid(6), 0u);
        // The clock must stay as it was for the negative delta too, since 0x80000000 is below zero
        // as a signed number.
        EXPECT_EQ(AgentGetServerTime(), server);
        EXPECT_EQ(AgentGetRecordForTest(0, 5)->position.x, before.x);
        EXPECT_FALSE(AgentGetRecordForTest(0, 5)->Moving());
        EXPECT_FALSE(AgentGetRecordForTest(0, 5)->Turning());
    }
    HvLogLines log;
    // An infinite heading stands for a turn without end and is the one value beyond the normal
    // range that is accepted. A heading of 4.0, which is more than pi, or one that is not a number
    // was refused above, and so was an infinite rate.
    ASSERT_EQ(m_conn.Feed(GamePeerMessage(47).U32(5).U32(Bits(inf)).U32(Bits(1.0f)).Bytes()), 1);
    EXPECT_TRUE(AgentGetRecordForTest(0, 5)->Turning()) << "an endless turn is taken";
    EXPECT_EQ(HvLogLines::Count(L"refused"), 0u);
    EXPECT_EQ(HvLogLines::Count(L"message 47 for agent 5"), 0u);
}

// Bit 0x02 decides whether an agent is solid. Other flags may change during a move: 0x05 leaves
// that bit as it was and is taken, while 0x03 sets it and is refused until message 41 has stopped
// the agent.
TEST_F(AgentConnTest, SolidityChangesWhileMovingAreRefused) {
    Create c;
    ASSERT_EQ(m_conn.Feed(c.Wire()), 1);
    ASSERT_EQ(m_conn.Feed(GamePeerMessage(42).U32(1).U32(Bits(500.0f)).U32(0).U16(0).U16(0).Bytes()), 1);
    HvLogLines log;
    ASSERT_EQ(m_conn.Feed(GamePeerMessage(39).U32(1).U8(0x03).Bytes()), 1);
    EXPECT_EQ(HvLogLines::Count(L"solidity changed while moving"), 1u);
    ASSERT_EQ(m_conn.Feed(GamePeerMessage(39).U32(1).U8(0x05).Bytes()), 1);
    EXPECT_EQ(AgentGetRecordForTest(0, 1)->flags & 0xFF, 0x05u);
    ASSERT_EQ(m_conn.Feed(GamePeerMessage(41).U32(1).Bytes()), 1);
    ASSERT_EQ(m_conn.Feed(GamePeerMessage(39).U32(1).U8(0x03).Bytes()), 1);
    EXPECT_EQ(AgentGetRecordForTest(0, 1)->cells[0].Empty(), true) << "a non-solid agent leaves the solid layer";
    // One refusal in all, so neither the change to 0x05 nor the second 0x03 was turned down.
    EXPECT_EQ(HvLogLines::Count(L"refused"), 1u);
}

TEST_F(AgentConnTest, FuzzedBurstsOfTheIncomingMessagesEndWithAValidCreation) {
    uint32_t rowCount = 0;
    const MsgInDef* rows = AgentInRowsForTest(&rowCount);
    ASSERT_EQ(rowCount, 18u);
    AgentRegisterType(4, &TypeProc);
    HvFuzz fuzz(0x41474E54);
    for (uint32_t round = 0; round < HvFuzz::Iterations(20); ++round) {
        SCOPED_TRACE(fuzz.Describe(round));
        std::string burst;
        for (uint32_t i = 0; i < 200; ++i) {
            const MsgInDef& row = rows[fuzz.Below(rowCount)];
            std::string m = RowWriter(fuzz, row).Write();
            // Small ids now and then, so that messages meet agents that exist.
            if (m.size() >= 6 && row.format[0] != 31 && row.format[0] != 32 && fuzz.Below(2)) {
                // Round r ends by creating agent 900 + r, so the ids drawn belong to agents of
                // earlier rounds or to the one this round is about to create.
                const uint32_t id = 900 + fuzz.Below(round + 1);
                for (int k = 0; k < 4; ++k) m[2 + k] = char(id >> (8 * k));
            }
            burst += m;
        }
        ASSERT_EQ(m_conn.Feed(burst), 1);
        // The world still works: a valid creation takes effect and its agent exists.
        AgentSetClocksForTest(1000, 1000);
        Create c;
        c.id = 900 + round;
        c.x = 100;
        ASSERT_EQ(m_conn.Feed(c.Wire()), 1);
        // This holds even if the burst already made an agent with this id. The creation is then
        // refused as in use, but the agent exists.
        EXPECT_EQ(AgentIsValid(c.id), 1u);
        AgentAdvanceTime(16);
    }
}

// A message of an incoming row whose values come mostly from ranges the handlers accept:
// ids of agents that exist, plausible floats and times, with the odd value out of range.
std::string PlausibleMessage(HvFuzz& fuzz, const MsgInDef& row, uint32_t lowId, uint32_t idCount) {
    static const float kFloats[] = {0.0f,  1.0f,   -1.0f,  0.5f,    0.01f,     100.0f,  -250.0f, 3000.0f,
                                    9999.0f, -9999.0f, 3.1415926f, -3.1415926f, 0.001f, 62.0f, 1e-30f, 300.0f};
    auto drawFloat = [&]() -> float {
        // One draw in 40 gives an odd value. The others come from the table of ordinary numbers,
        // so most messages get past the range checks and reach the code behind them.
        if (fuzz.Below(40) == 0) {
            static const float kOdd[] = {std::nanf(""), __builtin_inff(), -__builtin_inff(), 1e30f, -1e30f, 20000.0f};
            return kOdd[fuzz.Below(6)];
        }
        return kFloats[fuzz.Below(16)];
    };
    auto bits = [](float f) { return Bits(f); };
    std::string out;
    auto put = [&](uint32_t v, uint32_t n) {
        // Writes the lowest byte first, as on the wire, and cuts the value to n bytes, so a large
        // draw shrinks to fit a narrow field.
        for (uint32_t k = 0; k < n; ++k) out.push_back(char(v >> (8 * k)));
    };
    put(row.format[0], 2);
    // Starts at 1 because the first word of the format is the message number, already written
    // above.
    for (uint32_t k = 1; k < row.wordCount; ++k) {
        const uint32_t w = row.format[k];
        switch (MsgFieldType(w)) {
        case kMsgFieldWord: put(bits(drawFloat()), 4); break;
        case kMsgFieldTwoWords:
            put(bits(drawFloat()), 4);
            put(bits(drawFloat()), 4);
            break;
        default: {
            // A field of this kind is n bytes wide and may be an id, a time, a mode or a float
            // carried as an integer. The six draws below cover these meanings, since the format
            // does not tell them apart.
            const uint32_t n = MsgFieldN(w);
            uint32_t v;
            switch (fuzz.Below(6)) {
            case 0: v = lowId + fuzz.Below(idCount); break;
            case 1: v = bits(drawFloat()); break;
            case 2: v = fuzz.Below(16); break;
            case 3: v = 1000 + fuzz.Below(5000); break;
            case 4: v = fuzz.Next(); break;
            default: v = k == 1 ? lowId + fuzz.Below(idCount) : fuzz.Below(3); break;
            }
            // The first field is mostly the agent id, so three times in four the draw above is
            // replaced by an id from the range. With the two draws that give such an id anyway,
            // that makes at least five in six.
            if (k == 1 && fuzz.Below(4)) v = lowId + fuzz.Below(idCount);
            put(v, n);
        }
        }
    }
    return out;
}

// Creations of agents 1 to 6 at random places, some of them moving when asked.
std::string FuzzCreations(HvFuzz& fuzz, bool someMoving) {
    std::string burst;
    for (uint32_t id = 1; id <= 6; ++id) {
        Create c;
        c.id = id;
        // The cast to int comes before the subtraction. In unsigned arithmetic a draw below 2000
        // would wrap to a huge number instead of becoming negative.
        c.x = float(int(fuzz.Below(4000)) - 2000);
        c.y = float(int(fuzz.Below(4000)) - 2000);
        c.flags = fuzz.Below(16);
        c.radius = float(fuzz.Below(60));
        c.teamRadius = c.radius / 2;
        c.team = fuzz.Below(2);
        // Nothing is drawn here when no agent is to move.
        if (someMoving && fuzz.Below(2)) {
            // At least 1 ms after the clock, as a move that has already ended is refused. This
            // relies on the creations being fed before a message that advances the clock, so
            // callers put them first.
            c.moveEnd = AgentGetServerTime() + 1 + fuzz.Below(3000);
            c.velX = 50;
            c.finalX = c.legX = c.x + 100;
            c.finalY = c.legY = c.y + float(fuzz.Below(2)) * 40;
            c.turnEnd = AgentGetServerTime() + fuzz.Below(500);
        }
        burst += c.Wire();
    }
    return burst;
}

TEST_F(AgentConnTest, PlausibleBurstsDriveExistingAgentsWithoutEndingAnything) {
    uint32_t rowCount = 0;
    const MsgInDef* rows = AgentInRowsForTest(&rowCount);
    HvFuzz fuzz(0x504C4155);
    // Sets the server clock away from zero before the first creations take their end times from
    // it.
    ASSERT_EQ(m_conn.Feed(GamePeerMessage(32).U32(1000).Bytes()), 1);
    for (uint32_t round = 0; round < HvFuzz::Iterations(30); ++round) {
        SCOPED_TRACE(fuzz.Describe(round));
        std::string burst = FuzzCreations(fuzz, true);
        for (uint32_t i = 0; i < 150; ++i) {
            const MsgInDef& row = rows[fuzz.Below(rowCount)];
            // Two out of three creations are passed over, so the burst spends its messages on the
            // six agents made at its start.
            if (row.format[0] == 33 && fuzz.Below(3)) continue;
            // The range covers ids 1 to 7 while the creations stop at 6, so some messages name an
            // agent that is usually not there.
            burst += PlausibleMessage(fuzz, row, 1, 7);
            if (fuzz.Below(8) == 0) burst += GamePeerMessage(31).U32(fuzz.Below(700)).Bytes();
        }
        ASSERT_EQ(m_conn.Feed(burst), 1);
        for (int f = 0; f < 10; ++f) AgentAdvanceTime(int32_t(fuzz.Below(100)));
        // Message 35 empties the world. The next round creates ids 1 to 6 again, and its creations
        // would be refused as in use if an agent were left.
        ASSERT_EQ(m_conn.Feed(GamePeerMessage(35).U32(0).U32(0).Bytes()), 1);
        AgentAdvanceTime(0);
        for (uint32_t id = 1; id <= 6; ++id) ASSERT_EQ(AgentIsValid(id), 0u);
    }
}

// The same bursts with obstacles on the map and the player steering one agent between them:
// server moves for that agent are checked against the prediction, and whatever they do to
// the history, nothing ends the process.
TEST_F(AgentConnTest, PlausibleBurstsWithAPredictedAgentAmongObstacles) {
    uint32_t rowCount = 0;
    const MsgInDef* rows = AgentInRowsForTest(&rowCount);
    FakeMap map;
    map.obstacles = {{0, 0, 200, 10}, {600, -300, 50, 5}, {-700, 400, 120, 30}};
    map.onMap = {-2500, -2500, 2500, 2500};
    map.Install();
    HvFuzz fuzz(0x50524544);
    ASSERT_EQ(m_conn.Feed(GamePeerMessage(32).U32(1000).Bytes()), 1);
    for (uint32_t round = 0; round < HvFuzz::Iterations(20); ++round) {
        SCOPED_TRACE(fuzz.Describe(round));
        // The agents start out standing, so the early moves come from the player's calls and the
        // server messages below.
        ASSERT_EQ(m_conn.Feed(FuzzCreations(fuzz, false)), 1);
        for (int f = 0; f < 12; ++f) {
            const uint32_t id = 1 + fuzz.Below(6);
            // Messages of earlier steps may have removed the agent, so it is looked up before it
            // is steered.
            if (AgentIsValid(id) && fuzz.Below(2)) {
                const PathPos to{float(int(fuzz.Below(4000)) - 2000), float(int(fuzz.Below(4000)) - 2000), 0, 0};
                AgentMoveTo(id, to, fuzz.Below(2) ? 1.0f : 0.5f, fuzz.Below(10), 0);
            }
            // Now and then all display records are put back to the server's, which throws away
            // predictions in the middle of a move.
            if (fuzz.Below(6) == 0) AgentResyncAll();
            std::string more;
            for (uint32_t i = 0; i < 12; ++i) {
                const MsgInDef& row = rows[fuzz.Below(rowCount)];
                // Creations and messages that set the clock are left out. Time moves on by the
                // delta sent at the end of each step.
                if (row.format[0] == 33 || row.format[0] == 32) continue;
                more += PlausibleMessage(fuzz, row, 1, 7);
            }
            more += GamePeerMessage(31).U32(fuzz.Below(400)).Bytes();
            ASSERT_EQ(m_conn.Feed(more), 1);
            AgentAdvanceTime(int32_t(fuzz.Below(300)));
        }
        ASSERT_EQ(m_conn.Feed(GamePeerMessage(35).U32(0).U32(0).Bytes()), 1);
        AgentAdvanceTime(0);
        for (uint32_t id = 1; id <= 6; ++id) ASSERT_EQ(AgentIsValid(id), 0u);
    }
    FakeMap::Uninstall();
}

// Against the game peer over loopback: lag messages on the game connection, refusals and a
// fuzzed burst, the connection going on throughout.
class AgentPeerTest : public GcClientEnv {
protected:
    // This environment is built for connections and not for agents, so the agent type and the
    // world's bounds that creations are checked against are set here.
    void SetUp() override {
        GcClientEnv::SetUp();
        AgentRegisterType(1, &TypeProc);
        AgentWorldSetBounds({-10000, -10000, 10000, 10000});
    }
    void TearDown() override {
        // The agents go and the connection callback is removed before the base class takes the
        // network down.
        AgentWorldClear(1);
        GcGameSetConnectionProc(nullptr);
        GcClientEnv::TearDown();
    }
};

TEST_F(AgentPeerTest, TheGameConnectionCarriesTheLagMessagesAndTheAgentMessages) {
    // Start needs two ports. This peer accepts a connection and does nothing more, as the test is
    // about the game connection.
    AuthPeer idle;
    ASSERT_TRUE(idle.Listen());
    idle.Run({{AuthPeerStep::Accept}});
    GamePeer game;
    ASSERT_TRUE(game.Listen());
    std::vector<AuthPeerStep> steps = GamePeer::Opening();
    // The peer waits for two bytes, the whole of message 12, before it sends the burst. The order
    // of the steps therefore depends on what the client sends and not on timing.
    steps.push_back({AuthPeerStep::Expect, "", 2}); // message 12
    Create bad;
    bad.id = 4;
    bad.x = std::nanf("");
    Create good;
    good.id = 4;
    good.x = 50;
    uint32_t rowCount = 0;
    const MsgInDef* rows = AgentInRowsForTest(&rowCount);
    HvFuzz fuzz(0x50454552);
    // Three messages here must be refused: a creation with a position that is not a number, a
    // delta of 0xFFFFFFFF, which is -1 when signed, and a move for agent 77, which does not exist.
    std::string burst = GamePeerMessage(31).U32(40).Bytes() + bad.Wire() + GamePeerMessage(31).U32(0xFFFFFFFFu).Bytes() +
                        GamePeerMessage(42).U32(77).U32(0).U32(0).U16(0).U16(0).Bytes();
    for (uint32_t i = 0; i < HvFuzz::Iterations(300); ++i) burst += RowWriter(fuzz, rows[fuzz.Below(rowCount)]).Write();
    // The random messages may have left the clock anywhere, so it is set again before the creation
    // whose success ends the wait below.
    burst += GamePeerMessage(32).U32(5000).Bytes() + good.Wire();
    steps.push_back({AuthPeerStep::Send, burst});
    steps.push_back({AuthPeerStep::Expect, "", 2}); // message 13
    steps.push_back({AuthPeerStep::Send, GamePeerMessage(11).U32(33).Bytes()}); // the server ends it
    game.Run(steps);
    Start(idle.Port(), game.Port());
    AgentInit();
    ExeSockAddr address{};
    ASSERT_TRUE(ExeAddrParse(&address, L"127.0.0.1", 1));
    HvLogLines log;
    GcConnectGame(0, 0, &address, 0, 0, 0);
    ASSERT_TRUE(Pump([&] { return AgentWorld()->track.conn != nullptr; })) << game.Error();
    // More than the 1250 ms after which message 12 is due. The peer's script goes on when it
    // arrives.
    AgentAdvanceTime(1300);
    // The valid creation is the last message of the burst, so once agent 4 exists everything
    // before it has been handled and the connection has survived it.
    ASSERT_TRUE(Pump([&] { return AgentIsValid(4) == 1; })) << "seed " << fuzz.Seed() << ": " << game.Error();
    AgentAdvanceTime(16);
    ASSERT_TRUE(Pump([&] { return game.StepsDone() >= 7; })) << game.Error();
    ASSERT_TRUE(game.Wait()) << game.Error();
    EXPECT_EQ(Hex(game.Received()), "0C 80 0D 80");
    // At least one and not exactly one, as the random messages may be refused for the same
    // reasons.
    EXPECT_GE(HvLogLines::Count(L"Agent message 33 for agent 4 refused: position not finite"), 1u);
    EXPECT_GE(HvLogLines::Count(L"Agent message 31 for agent 0 refused: negative time delta"), 1u);
    EXPECT_GE(HvLogLines::Count(L"Agent message 42 for agent 77 refused: no such agent"), 1u);
    // The position tells the valid creation from the refused one, which used the same id.
    EXPECT_EQ(AgentGetPosition(4).x, 50.0f);
    // The server has ended the connection: the world no longer holds it.
    ASSERT_TRUE(Pump([&] { return GcGetGameConnection() == nullptr; }));
    EXPECT_EQ(AgentWorld()->track.conn, nullptr);
}

} // namespace

namespace {

// Over the game peer: the player steers agent 1 while the server moves it beside or far from
// the predicted path; a second agent's display record stands off its server record.
class AgentPredictPeerTest : public AgentPeerTest {
protected:
    // Steers agent 1 along y = 0 while the server sends it along y = side. If the server's move is
    // accepted, the display records stay as they are. If not, all of them are put back to the
    // server's, which agent 2 shows without having been moved by the server.
    void Run(float side, bool accepted) {
        AuthPeer idle;
        ASSERT_TRUE(idle.Listen());
        idle.Run({{AuthPeerStep::Accept}});
        GamePeer game;
        ASSERT_TRUE(game.Listen());
        std::vector<AuthPeerStep> steps = GamePeer::Opening();
        Create one, two;
        two.id = 2;
        two.x = two.y = 3000;
        // The first move and the 2000 ms after it bring agent 1's server record to rest at (0,
        // side), so that the later move runs beside the predicted one from its start.
        steps.push_back({AuthPeerStep::Send, one.Wire() + two.Wire() +
                                                 GamePeerMessage(42).U32(1).U32(Bits(0)).U32(Bits(side)).U16(0).U16(0).Bytes() +
                                                 GamePeerMessage(31).U32(2000).Bytes()});
        steps.push_back({AuthPeerStep::Expect, "", 2}); // message 12
        steps.push_back({AuthPeerStep::Send,
                         GamePeerMessage(42).U32(1).U32(Bits(1000)).U32(Bits(side)).U16(0).U16(0).Bytes() +
                             GamePeerMessage(31).U32(16).Bytes()});
        steps.push_back({AuthPeerStep::Expect, "", 2}); // message 13
        steps.push_back({AuthPeerStep::Send, GamePeerMessage(11).U32(33).Bytes()});
        game.Run(steps);
        Start(idle.Port(), game.Port());
        AgentInit();
        ExeSockAddr address{};
        ASSERT_TRUE(ExeAddrParse(&address, L"127.0.0.1", 1));
        GcConnectGame(0, 0, &address, 0, 0, 0);
        CAgentWorld* w = AgentWorld();
        // Reading y for an exact match works because an arriving agent is put on its destination.
        // The record is looked up anew on each pass, as it is null until the creation has come in.
        ASSERT_TRUE(Pump([&] {
            CAgent* s = w->timelines[0].Get(1);
            return AgentIsValid(2) && s && !s->Moving() && s->position.y == side;
        })) << game.Error();
        CAgent* d1 = w->timelines[1].Get(1);
        CAgent* d2 = w->timelines[1].Get(2);
        // Puts agent 2's display record 500 units off its server record at x = 3000. Whether it
        // stays there is the sign that tells the two outcomes apart.
        d2->SetPosition({3500, 3000, 0, 0});
        AgentMoveTo(1, {1000, 0, 0, 0}, 1, 1, 0);
        // The lag message this sends is what the peer waits for before it sends the second server
        // move, so the prediction is under way when that move arrives.
        AgentAdvanceTime(1300);
        ASSERT_TRUE(Pump([&] { return w->timelines[0].Get(1)->finalDest.x == 1000.0f; })) << game.Error();
        EXPECT_EQ(w->track.IsPredicted(1), accepted);
        if (accepted) {
            EXPECT_EQ(d1->finalDest.y, 0.0f) << "the prediction goes on";
            EXPECT_EQ(d2->position.x, 3500.0f);
        } else {
            EXPECT_EQ(d1->finalDest.y, side) << "the display record takes the server's move";
            EXPECT_EQ(d2->position.x, 3000.0f) << "every display record is put back";
        }
        // The 16 ms time message follows the move, and its arrival ends the lag. The advance after
        // it sends message 13, which lets the peer go on to its last step.
        ASSERT_TRUE(Pump([&] { return w->sinceTime == 0; })) << game.Error();
        AgentAdvanceTime(16);
        ASSERT_TRUE(Pump([&] { return game.StepsDone() >= steps.size(); })) << game.Error();
        ASSERT_TRUE(game.Wait()) << game.Error();
        ASSERT_TRUE(Pump([&] { return GcGetGameConnection() == nullptr; }));
    }
};

TEST_F(AgentPredictPeerTest, AServerMove80UnitsBesideThePredictionIsAccepted) { Run(80, true); }
TEST_F(AgentPredictPeerTest, AServerMove400UnitsAwayPutsEveryDisplayRecordBack) { Run(400, false); }

} // namespace
