// AgMsg: the agent messages of the game protocol. Every value of a message is checked
// before any agent changes; a message that breaks a limit is refused through AgentRefuse,
// which logs it and lets the connection go on.
#include "Engine/Agent/AgTest.h"
#include "Engine/Agent/agint.h"

#include "Base/rtl/Log.h"
#include "Net/Msg/Msg.h"

#include <cmath>
#include <cstring>

namespace {

// Field words of the agent messages.
constexpr uint32_t kF = MsgFieldWord(kMsgFieldWord, 0, 0);         // a float's bits
constexpr uint32_t kF2 = MsgFieldWord(kMsgFieldWord, 0, 2);        // a float's bits
constexpr uint32_t kV = MsgFieldWord(kMsgFieldTwoWords, 0, 0);     // Vector2
constexpr uint32_t kV1 = MsgFieldWord(kMsgFieldTwoWords, 0, 1);    // Vector2
constexpr uint32_t U32 = kMsgU32, U16 = kMsgU16, U8 = kMsgU8;

// The one way a message is refused: logged with its code, agent and reason. The result is
// what the handler returns (1: the connection goes on).
int AgentRefuse(uint32_t code, uint32_t agent, const char* reason) {
    LogPrintfA(LogProblem, "Agent message %u for agent %u refused: %s", code, agent, reason);
    return 1;
}

// Reads a message record as 4-byte words, word 0 being the message code. A field of two words
// takes two indexes, so indexes count words and not fields. memcpy keeps the reads valid whatever
// the alignment of p. There is no length test: each handler may read only the words its row in
// kInRows describes.
struct Rec {
    const uint8_t* p;
    uint32_t U(uint32_t word) const {
        uint32_t v;
        std::memcpy(&v, p + 4 * word, 4);
        return v;
    }
    // Takes the bits as they came, so the result can be NaN or infinite and has to be tested
    // before use.
    float F(uint32_t word) const {
        float v;
        std::memcpy(&v, p + 4 * word, 4);
        return v;
    }
    uint32_t Code() const { return U(0); }
};

bool Finite(float f) { return std::isfinite(f); }

// The agent named by word 1 exists (and is not removed) on the server timeline and, unless
// only the server record is touched, on the display timeline too; else the reason.
const char* CheckAgent(CAgentWorld* w, uint32_t id, bool display) {
    // The range is tested before the lookup, and an agent whose removal awaits delivery counts as
    // gone. The answer is null when all is well, which is why handlers write "if (const char* why
    // = ...)".
    if (id == 0 || id > kAgentIdMax) return "agent id out of range";
    CAgent* s = w->timelines[0].Get(id);
    if (!s || s->Removed()) return "no such agent";
    if (display) {
        CAgent* d = w->timelines[1].Get(id);
        if (!d || d->Removed()) return "no such agent";
    }
    return nullptr;
}

// Finiteness comes first so that the bounds test gets real numbers only.
const char* CheckPos(CAgentWorld* w, float x, float y) {
    if (!Finite(x) || !Finite(y)) return "position not finite";
    if (!AgentInBounds(w, x, y)) return "position outside the world";
    return nullptr;
}

// For a predicted or controlled agent the display record follows the local prediction, so facing
// and turn messages then change the server record alone.
bool UnlessPredicted(CAgentWorld* w, uint32_t id) { return !w->track.IsPredictedOrControlled(id); }

// S and D may answer null, so use them only after CheckAgent has passed the id, with display set
// if D is wanted.
CAgent* S(CAgentWorld* w, uint32_t id) { return w->timelines[0].Get(id); }
CAgent* D(CAgentWorld* w, uint32_t id) { return w->timelines[1].Get(id); }

int OnTimeDelta(const void* record, void*) {
    const Rec r{static_cast<const uint8_t*>(record)};
    // The word is read as signed: 0x80000000 and above count as negative and are refused, so the
    // server time cannot jump by half its range. The refusal gives agent 0 because the message
    // names none.
    if (int32_t(r.U(1)) < 0) return AgentRefuse(31, 0, "negative time delta");
    AgentOnServerTime(r.U(1));
    return 1;
}

int OnTimeSet(const void* record, void*) {
    const Rec r{static_cast<const uint8_t*>(record)};
    AgentOnSetTime(r.U(1));
    return 1;
}

// Creates the agent on both timelines from one message. All values are read and checked first, so
// a refusal leaves neither record behind.
int OnCreate(const void* record, void*) {
    const Rec r{static_cast<const uint8_t*>(record)};
    CAgentWorld* w = AgentWorld();
    const uint32_t id = r.U(1);
    if (id == 0 || id > kAgentIdMax) return AgentRefuse(33, id, "agent id out of range");
    // Removals still waiting for their delivery free their ids first.
    CAgent* s = w->timelines[0].Get(id);
    CAgent* d = w->timelines[1].Get(id);
    if ((s && s->Removed()) || (d && d->Removed())) {
        // Delivering the waiting removals may free the records just found, so both pointers are
        // fetched again and not reused.
        AgentNotifyFlush();
        s = w->timelines[0].Get(id);
        d = w->timelines[1].Get(id);
    }
    if (s || d) return AgentRefuse(33, id, "agent id in use");
    // The 23 fields spread over words 1 to 28, because five of them are vectors of two words each.
    // A change to kIn33 shifts each later index here.
    CAgent::Init in{};
    in.id = id;
    in.definition = r.U(2);
    in.type = r.U(3);
    in.flags = r.U(4);
    in.position = {r.F(5), r.F(6), r.U(7), 0};
    in.direction = {r.F(8), r.F(9)};
    in.movementMode = r.U(10);
    in.baseSpeed = r.F(11);
    in.speedFactor = r.F(12);
    in.radius = r.F(13);
    in.teamCode = r.U(14);
    in.teamRadius = r.F(15);
    in.moveEnd = r.U(16);
    in.turnEnd = r.U(17);
    in.stateTime = r.U(18);
    in.sidesteps = r.U(19);
    in.velocity = {r.F(20), r.F(21)};
    in.finalDest = {r.F(22), r.F(23), r.U(24), 0};
    in.target = r.U(25);
    in.legDest = {r.F(26), r.F(27), r.U(28), 0};
    // The range test has to come first, as type indexes the types array.
    if (in.type < 1 || in.type > 8 || !w->types[in.type].proc) return AgentRefuse(33, id, "agent type not registered");
    if (const char* why = CheckPos(w, in.position.x, in.position.y)) return AgentRefuse(33, id, why);
    if (!Finite(in.direction.x) || !Finite(in.direction.y)) return AgentRefuse(33, id, "direction not finite");
    if (in.movementMode > 15) return AgentRefuse(33, id, "movement mode out of range");
    if (!Finite(in.baseSpeed) || in.baseSpeed < 0) return AgentRefuse(33, id, "base speed out of range");
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(in.speedFactor >= 0.01f && in.speedFactor <= 1.0f)) return AgentRefuse(33, id, "speed factor out of range");
    if (!Finite(in.radius) || in.radius < 0) return AgentRefuse(33, id, "radius out of range");
    if (!Finite(in.teamRadius) || in.teamRadius > in.radius) return AgentRefuse(33, id, "team radius out of range");
    const uint32_t serverClock = w->timelines[0].timer.Clock();
    // A moveEnd of 0 means that no move is under way, so the move's velocity, destinations and
    // target are tested only when it is set.
    if (in.moveEnd) {
        if (AgentTimeAfter(serverClock, in.moveEnd)) return AgentRefuse(33, id, "move ended before the clock");
        if (!Finite(in.velocity.x) || !Finite(in.velocity.y)) return AgentRefuse(33, id, "velocity not finite");
        if (const char* why = CheckPos(w, in.finalDest.x, in.finalDest.y)) return AgentRefuse(33, id, why);
        if (const char* why = CheckPos(w, in.legDest.x, in.legDest.y)) return AgentRefuse(33, id, why);
        if (in.target > kAgentIdMax) return AgentRefuse(33, id, "target id out of range");
    }
    for (uint32_t t = 0; t < 2; ++t) {
        CAgent::Init ti = in;
        const uint32_t clock = w->timelines[t].timer.Clock();
        // End times arrive on the server clock and are shifted to the clock of each timeline,
        // which keeps the time left the same. With the server clock at 10000, a moveEnd of 10500
        // and the display clock at 9800, the display agent gets 10300: 500 ms left on both.
        // AgentNonZero keeps a shifted value of 0 from reading as "no move".
        if (in.moveEnd) ti.moveEnd = AgentNonZero(in.moveEnd + clock - serverClock);
        if (in.turnEnd) ti.turnEnd = AgentNonZero(in.turnEnd + clock - serverClock);
        // The pointer is not kept here; later handlers reach the agent by id through its timeline.
        new CAgent(t, ti);
    }
    // Notifications go out after both records exist, so a listener can look the agent up on either
    // timeline.
    AgentNotifyFlush();
    return 1;
}

int OnRemove(const void* record, void*) {
    const Rec r{static_cast<const uint8_t*>(record)};
    CAgentWorld* w = AgentWorld();
    const uint32_t id = r.U(1);
    // Asks for both records, since both are removed below.
    if (const char* why = CheckAgent(w, id, true)) return AgentRefuse(34, id, why);
    S(w, id)->Remove();
    D(w, id)->Remove();
    AgentNotifyFlush();
    return 1;
}

int OnValue(const void* record, void*) {
    const Rec r{static_cast<const uint8_t*>(record)};
    CAgentWorld* w = AgentWorld();
    const uint32_t id = r.U(1);
    // Id 0 names no agent; here it asks for the agent world to be cleared.
    if (id == 0) {
        AgentWorldClear(0);
        return 1;
    }
    CAgent* s = w->timelines[0].Get(id);
    if (!s || s->Removed()) return 1; // an agent that does not exist is ignored
    AgentNotifyPost(kAgentNotifyValue, id, &id, r.U(2));
    AgentNotifyFlush();
    return 1;
}

int OnSync(const void* record, void*) {
    const Rec r{static_cast<const uint8_t*>(record)};
    CAgentWorld* w = AgentWorld();
    const uint32_t id = r.U(1);
    // Only the server record is compared, so the display record need not exist.
    if (const char* why = CheckAgent(w, id, false)) return AgentRefuse(36, id, why);
    // A difference is logged and nothing is corrected. While pathingMismatch is set, differences
    // are not even logged.
    if (S(w, id)->GetSyncValue() != r.U(2) && !w->pathingMismatch)
        LogPrintfA(LogProblem, "Agent %u position out of sync with server", id);
    return 1;
}

int OnDefinition(const void* record, void*) {
    const Rec r{static_cast<const uint8_t*>(record)};
    CAgentWorld* w = AgentWorld();
    const uint32_t id = r.U(1);
    if (const char* why = CheckAgent(w, id, true)) return AgentRefuse(37, id, why);
    S(w, id)->SetDefinition(r.U(2));
    D(w, id)->SetDefinition(r.U(2));
    AgentNotifyFlush();
    return 1;
}

int OnFacing(const void* record, void*) {
    const Rec r{static_cast<const uint8_t*>(record)};
    CAgentWorld* w = AgentWorld();
    const uint32_t id = r.U(1);
    const Vector2 v{r.F(2), r.F(3)};
    if (const char* why = CheckAgent(w, id, true)) return AgentRefuse(38, id, why);
    if (!Finite(v.x) || !Finite(v.y)) return AgentRefuse(38, id, "direction not finite");
    if (r.U(4) > 15) return AgentRefuse(38, id, "facing mode out of range");
    S(w, id)->SetFacing(v, r.U(4));
    // The server record has already taken the facing, so the two timelines may differ until the
    // prediction ends.
    if (UnlessPredicted(w, id)) D(w, id)->SetFacing(v, r.U(4));
    AgentNotifyFlush();
    return 1;
}

int OnFlags(const void* record, void*) {
    const Rec r{static_cast<const uint8_t*>(record)};
    CAgentWorld* w = AgentWorld();
    const uint32_t id = r.U(1);
    if (const char* why = CheckAgent(w, id, true)) return AgentRefuse(39, id, why);
    // Both records are tested before either changes. The exclusive or picks out a change of the
    // one bit: other flags may change during a move, and so may a message that repeats the bit as
    // it stands.
    for (CAgent* a : {S(w, id), D(w, id)})
        if (((a->flags ^ r.U(2)) & kAgentFlagNotSolid) && a->Moving())
            return AgentRefuse(39, id, "solidity changed while moving");
    S(w, id)->SetFlags(r.U(2));
    D(w, id)->SetFlags(r.U(2));
    AgentNotifyFlush();
    return 1;
}

int OnBaseSpeed(const void* record, void*) {
    const Rec r{static_cast<const uint8_t*>(record)};
    CAgentWorld* w = AgentWorld();
    const uint32_t id = r.U(1);
    const float speed = r.F(2);
    if (const char* why = CheckAgent(w, id, true)) return AgentRefuse(40, id, why);
    if (!Finite(speed) || speed < 0) return AgentRefuse(40, id, "base speed out of range");
    S(w, id)->SetBaseSpeed(speed);
    D(w, id)->SetBaseSpeed(speed);
    AgentNotifyFlush();
    return 1;
}

int OnStopMove(const void* record, void*) {
    const Rec r{static_cast<const uint8_t*>(record)};
    CAgentWorld* w = AgentWorld();
    const uint32_t id = r.U(1);
    if (const char* why = CheckAgent(w, id, true)) return AgentRefuse(41, id, why);
    S(w, id)->StopMove();
    D(w, id)->StopMove();
    AgentNotifyFlush();
    return 1;
}

// Shared by messages 42 and 43; the code is read from the record so that a refusal names the right
// one. The move goes to the server record alone, hence CheckAgent without the display timeline.
int MoveCommon(const Rec& r, AgentId targetAgent) {
    CAgentWorld* w = AgentWorld();
    const uint32_t code = r.Code(), id = r.U(1);
    if (const char* why = CheckAgent(w, id, false)) return AgentRefuse(code, id, why);
    const PathPos dest{r.F(2), r.F(3), r.U(4), 0};
    if (const char* why = CheckPos(w, dest.x, dest.y)) return AgentRefuse(code, id, why);
    if (targetAgent > kAgentIdMax) return AgentRefuse(code, id, "target id out of range");
    S(w, id)->MoveTo(dest, targetAgent, int32_t(r.U(5)));
    AgentNotifyFlush();
    return 1;
}

// The record of message 42 ends at word 5, so the target is passed as 0 and word 6 is not read.
int OnMove(const void* record, void*) { return MoveCommon(Rec{static_cast<const uint8_t*>(record)}, 0); }
int OnMoveTarget(const void* record, void*) {
    const Rec r{static_cast<const uint8_t*>(record)};
    return MoveCommon(r, r.U(6));
}

int OnSpeed(const void* record, void*) {
    const Rec r{static_cast<const uint8_t*>(record)};
    CAgentWorld* w = AgentWorld();
    const uint32_t id = r.U(1);
    const float factor = r.F(2);
    if (const char* why = CheckAgent(w, id, false)) return AgentRefuse(44, id, why);
    // The same range as in OnCreate, and again negated so that NaN is refused. The lower bound
    // keeps the factor away from 0.
    if (!(factor >= 0.01f && factor <= 1.0f)) return AgentRefuse(44, id, "speed factor out of range");
    if (r.U(3) > 15) return AgentRefuse(44, id, "movement mode out of range");
    S(w, id)->SetSpeed(factor, r.U(3));
    AgentNotifyFlush();
    return 1;
}

int OnPosition(const void* record, void*) {
    const Rec r{static_cast<const uint8_t*>(record)};
    CAgentWorld* w = AgentWorld();
    const uint32_t id = r.U(1);
    const PathPos p{r.F(2), r.F(3), r.U(4), 0};
    if (const char* why = CheckAgent(w, id, true)) return AgentRefuse(45, id, why);
    if (const char* why = CheckPos(w, p.x, p.y)) return AgentRefuse(45, id, why);
    // The prediction ends before the position is set, so the server's position holds for a
    // predicted agent as well. It comes after the checks so that a refused message leaves the
    // prediction running.
    AgentEndPrediction(id);
    S(w, id)->SetPosition(p);
    D(w, id)->SetPosition(p);
    AgentNotifyFlush();
    return 1;
}

int OnStopTurn(const void* record, void*) {
    const Rec r{static_cast<const uint8_t*>(record)};
    CAgentWorld* w = AgentWorld();
    const uint32_t id = r.U(1);
    if (const char* why = CheckAgent(w, id, true)) return AgentRefuse(46, id, why);
    S(w, id)->StopTurn();
    if (UnlessPredicted(w, id)) D(w, id)->StopTurn();
    AgentNotifyFlush();
    return 1;
}

int OnTurn(const void* record, void*) {
    const Rec r{static_cast<const uint8_t*>(record)};
    CAgentWorld* w = AgentWorld();
    const uint32_t id = r.U(1);
    const float heading = r.F(2), rate = r.F(3);
    if (const char* why = CheckAgent(w, id, true)) return AgentRefuse(47, id, why);
    // A finite heading must lie within plus or minus pi, so 4.0 is refused. An infinite one passes
    // on purpose of this test's form and reaches TurnTo; NaN does not.
    if (std::isnan(heading) || (Finite(heading) && (heading < -3.1415927f || heading > 3.1415927f)))
        return AgentRefuse(47, id, "heading out of range");
    // NaN fails the comparison, and positive infinity is caught by the second test.
    if (!(rate > 0) || !Finite(rate)) return AgentRefuse(47, id, "turn rate out of range");
    S(w, id)->TurnTo(heading, rate);
    if (UnlessPredicted(w, id)) D(w, id)->TurnTo(heading, rate);
    AgentNotifyFlush();
    return 1;
}

int OnTeam(const void* record, void*) {
    const Rec r{static_cast<const uint8_t*>(record)};
    CAgentWorld* w = AgentWorld();
    const uint32_t id = r.U(1);
    if (const char* why = CheckAgent(w, id, true)) return AgentRefuse(48, id, why);
    S(w, id)->SetTeamCode(r.U(2));
    D(w, id)->SetTeamCode(r.U(2));
    AgentNotifyFlush();
    return 1;
}

const uint32_t kOut12[] = {12};
const uint32_t kOut13[] = {13};
const MsgOutDef kOutRows[] = {{kOut12, 1}, {kOut13, 1}};

const uint32_t kIn31[] = {31, U32};
const uint32_t kIn32[] = {32, U32};
// Each list starts with the message code, followed by one entry per field. The handler finds its
// values by word index, so the order here and the indexes in OnCreate must change together.
const uint32_t kIn33[] = {33, U32, U32, U8, U8, kV1, U16, kV, U8, kF2, kF, U32, U32,
                          U32, U32, U32, U32, U32, kV, kV1, U16, U32, kV1, U16};
const uint32_t kIn34[] = {34, U32};
const uint32_t kIn35[] = {35, U32, U32};
const uint32_t kIn36[] = {36, U32, U32};
const uint32_t kIn37[] = {37, U32, U32};
const uint32_t kIn38[] = {38, U32, kV, U8};
const uint32_t kIn39[] = {39, U32, U8};
const uint32_t kIn40[] = {40, U32, kF2};
const uint32_t kIn41[] = {41, U32};
const uint32_t kIn42[] = {42, U32, kV1, U16, U16};
const uint32_t kIn43[] = {43, U32, kV1, U16, U16, U32};
const uint32_t kIn44[] = {44, U32, kF, U8};
const uint32_t kIn45[] = {45, U32, kV1, U16};
const uint32_t kIn46[] = {46, U32};
// Heading and rate travel as plain words and are read as floats in OnTurn, which tests both.
const uint32_t kIn47[] = {47, U32, U32, U32};
const uint32_t kIn48[] = {48, U32, U32};
static_assert(sizeof kIn33 / sizeof kIn33[0] == 24, "message 33 has 23 fields");

// The middle number counts the entries of the list including its code, so kIn42 with four fields
// has 5. It must follow any change to the list it stands beside.
const MsgInDef kInRows[] = {
    {kIn31, 2, &OnTimeDelta},  {kIn32, 2, &OnTimeSet},     {kIn33, 24, &OnCreate},    {kIn34, 2, &OnRemove},
    {kIn35, 3, &OnValue},      {kIn36, 3, &OnSync},        {kIn37, 3, &OnDefinition}, {kIn38, 4, &OnFacing},
    {kIn39, 3, &OnFlags},      {kIn40, 3, &OnBaseSpeed},   {kIn41, 2, &OnStopMove},   {kIn42, 5, &OnMove},
    {kIn43, 6, &OnMoveTarget}, {kIn44, 4, &OnSpeed},       {kIn45, 4, &OnPosition},   {kIn46, 2, &OnStopTurn},
    {kIn47, 4, &OnTurn},       {kIn48, 3, &OnTeam},
};
static_assert(sizeof kInRows / sizeof kInRows[0] == 18, "18 incoming agent messages");

} // namespace

// The literal 2 and 18 are the lengths of the two tables and have to change with them.
void AgentMsgRegister() { MsgChannelRegister(kMsgProtocolGame, 0, kOutRows, 2, kInRows, 18); }

const MsgInDef* AgentInRowsForTest(uint32_t* count) {
    *count = uint32_t(sizeof kInRows / sizeof kInRows[0]);
    return kInRows;
}
