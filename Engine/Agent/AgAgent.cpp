// AgAgent: one agent on one timeline: the piecewise-linear motion, facing, turns and the
// notifications they post.
#include "Engine/Agent/agint.h"

#include "Base/rtl/RtlMath.h"
#include "Ed/EdError.h"

#include <cmath>
#include <cstring>

using agint::kSrcAgent;

namespace {

constexpr float kTwoPi = 6.2831855f;

// Corrects by one full turn at most, so the input must lie within three half turns of zero. The
// difference of two wrapped headings does: 3.0 - (-3.0) = 6.0 becomes about -0.283, the short way
// round.
float WrapPi(float d) {
    if (d > kMathPi) d -= kTwoPi;
    else if (d < -kMathPi) d += kTwoPi;
    return d;
}

// memcpy reads the float's bit pattern without breaking the aliasing rules that a pointer cast
// would.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Whole milliseconds of a duration, held to the never time (a zero speed or rate, or a
// duration beyond it, gives never).
uint32_t DurationMs(float ms) {
    // The negated test also catches NaN, which a zero distance over a zero rate gives, so the cast
    // below gets neither NaN nor infinity.
    if (!(ms < float(kAgentNever))) return kAgentNever;
    return uint32_t(ms);
}

} // namespace

// Scales by the inverse square root, which replaces the squared length in place. A zero or NaN
// vector comes back unchanged instead of being divided by zero.
Vector2 AgentFastNormalize(Vector2 v) {
    float inv = v.x * v.x + v.y * v.y;
    if (!(inv > 0)) return v;
    MathFastInvSqrt(&inv);
    return {v.x * inv, v.y * inv};
}

PathPos AgentNonePos() { return {__builtin_inff(), __builtin_inff(), 0, 0}; }

// Enters the record in its timeline's table under its id, which must be free there, then takes
// over the state in Init. The positions begin as none and only the low eight flag bits come from
// Init; the placed and sidestep bits are set here.
CAgent::CAgent(uint32_t tl, const Init& in)
    : id(in.id), definition(in.definition), type(in.type), flags(in.flags & 0xFF), timeline(tl),
      stateTime(in.stateTime), baseSpeed(in.baseSpeed), speedFactor(in.speedFactor), position(AgentNonePos()),
      legDest(AgentNonePos()), finalDest(AgentNonePos()), heading(__builtin_inff()), direction(in.direction),
      movementMode(in.movementMode), radius(in.radius), teamCode(in.teamCode), teamRadius(in.teamRadius) {
    ED_ASSERT(teamRadius <= radius, kSrcAgent, __LINE__);
    SetTieBreak(id);
    CAgentWorld* w = AgentWorld();
    AgentTimeline& t = w->timelines[timeline];
    if (t.agents.Count() <= id) t.agents.Extend(id + 1, true);
    ED_ASSERT(t.agents[id] == nullptr, kSrcAgent, __LINE__);
    t.agents[id] = this;
    w->track.AddAgent(id);
    // The type's proc supplies the listener, and timeline 0 alone registers it, so a second record
    // of the same id on timeline 1 does not register or announce the agent again. Registration
    // comes before the created notification is posted.
    if (timeline == 0) {
        ED_ASSERT(type < kAgentTypeCount && w->types[type].proc, kSrcAgent, __LINE__);
        AgentNotifyProc notify = nullptr;
        void* data = nullptr;
        float floats[3] = {0, 0, 0};
        uint32_t words[3] = {0, 0, 0};
        w->types[type].proc(id, definition, 0, &notify, &data, floats, words);
        ED_ASSERT(floats[0] == 0 && floats[2] == 0, kSrcAgent, __LINE__);
        AgentNotifyRegister(id, notify, data);
        AgentNotifyPost(kAgentNotifyCreated, id, nullptr, 0);
    }
    flags |= kAgentFlagPlaced;
    position = in.position;
    // A nonzero moveEnd means the agent joins a move already under way. Start time, velocity and
    // end are taken over as they are, so interpolation continues the same line instead of starting
    // a new one here.
    if (in.moveEnd) {
        moveEnd = in.moveEnd;
        t.movers.Set(id);
        sidesteps = in.sidesteps;
        velocity = in.velocity;
        finalDest = in.finalDest;
        target = in.target;
        legDest = in.legDest;
        // A leg that ends elsewhere than the final destination is a detour; the flag makes
        // OnMoveEnd go on to finalDest instead of reporting arrival.
        if (legDest.x != finalDest.x || legDest.y != finalDest.y || legDest.plane != finalDest.plane)
            flags |= kAgentFlagSidestep;
    }
    if (in.turnEnd) turnEnd = in.turnEnd;
    const uint32_t clock = t.timer.Clock();
    const PathPos q = InterpolatePosition(clock);
    UpdateCells(clock, q);
    // Zero stands for no pending event in these time fields, so a clock of zero has to be stored
    // as a nonzero time. Both checks are due at once.
    pathCheck = contactCheck = AgentNonZero(clock);
    UpdateOthersContacts(clock, q, true, false);
    Reschedule(clock);
}

// Remove must have run first: it clears the placed flag and sets the removed one. The table slot
// is emptied here, which frees the id for a new record.
CAgent::~CAgent() {
    ED_ASSERT(Removed() && !Placed(), kSrcAgent, __LINE__);
    CAgentWorld* w = AgentWorld();
    if (timeline == 0) AgentNotifyUnregister(id);
    AgentTimeline& t = w->timelines[timeline];
    ED_ASSERT(t.Get(id) == this, kSrcAgent, __LINE__);
    t.agents[id] = nullptr;
    w->track.RemoveAgent(id);
    // The timer client's link leaves the queue.
}

uint32_t CAgent::Now() const { return AgentWorld()->timelines[timeline].timer.Clock(); }

void CAgent::Post(uint32_t code, uint32_t value) { AgentNotifyPost(code, id, nullptr, value); }

PathPos CAgent::GetPositionAt(uint32_t t) const { return GetPositionAt(t, AgentWorld()); }

PathPos CAgent::GetPositionAt(uint32_t t, const CAgentWorld* w) const {
    // From moveEnd on, the answer is the leg's exact end. This also keeps later times away from
    // InterpolatePosition, which asserts that a moving agent is not asked beyond moveEnd.
    if (Moving() && !AgentTimeAfter(moveEnd, t)) return legDest;
    return InterpolatePosition(t, w);
}

PathPos CAgent::InterpolatePosition(uint32_t t) const { return InterpolatePosition(t, AgentWorld()); }

PathPos CAgent::InterpolatePosition(uint32_t t, const CAgentWorld* w) const {
    ED_ASSERT(!AgentIsNone(position), kSrcAgent, __LINE__);
    if (Moving()) ED_ASSERT(!AgentTimeAfter(t, moveEnd), kSrcAgent, __LINE__);
    // The unsigned difference read as signed stays right when the clock wraps, and is negative for
    // a time shortly before stateTime. Velocity is per second, hence the 0.001: 200 units per
    // second over 50 ms gives 10 units.
    const float dt = float(int32_t(t - stateTime));
    float x = position.x + velocity.x * 0.001f * dt;
    float y = position.y + velocity.y * 0.001f * dt;
    x = std::fmin(std::fmax(x, w->bounds.left), w->bounds.right);
    y = std::fmin(std::fmax(y, w->bounds.top), w->bounds.bottom);
    return {x, y, position.plane, 0};
}

float CAgent::HeadingAt(uint32_t t) {
    // An infinite heading marks the cached angle as stale. SetFacing leaves it so, and the arc
    // tangent is taken when an angle is first needed.
    if (heading == __builtin_inff()) heading = std::atan2(direction.y, direction.x);
    if (!Turning()) return heading;
    // The sign of the wrapped difference picks the shorter way round. An infinite target stays
    // infinite through WrapPi, so its sign alone sets the direction of an endless turn.
    const float d = WrapPi(turnTarget - heading);
    float h = heading + float(int32_t(t - stateTime)) * (d >= 0 ? turnRate : -turnRate) * 0.001f;
    // A long turn can pass many full circles; fmod brings the angle within one of them, where
    // WrapPi's single correction is enough.
    h = float(std::fmod(double(h), 6.2831854820251465));
    return WrapPi(h);
}

// Times after turnEnd are held to it, because HeadingAt itself would go on turning past the
// target.
float CAgent::GetHeadingAt(uint32_t t) {
    if (Turning()) return HeadingAt(AgentTimeAfter(t, turnEnd) ? turnEnd : t);
    return HeadingAt(t);
}

Vector2 CAgent::GetDirectionAt(uint32_t t) {
    if (!Turning()) return direction;
    const float h = HeadingAt(AgentTimeAfter(t, turnEnd) ? turnEnd : t);
    return {std::cos(h), std::sin(h)};
}

// Combines exact float bits as they stood at stateTime, without interpolating to the clock. A
// rounding difference in a single field is enough to change the value.
uint32_t CAgent::GetSyncValue() const {
    return Bits(position.x) ^ Bits(position.y) ^ position.plane ^ Bits(velocity.x) ^ Bits(velocity.y);
}

// Rebases the motion: position and heading become their values at the clock, and stateTime
// follows. Call it before changing velocity, rate or target, or the new values would be applied to
// time already spent. stateTime is written last because both interpolations measure from the old
// one.
void CAgent::UpdateTo() {
    CAgentWorld* w = AgentWorld();
    const uint32_t now = w->timelines[timeline].timer.Clock();
    if (Moving()) {
        position = InterpolatePosition(now);
        w->timelines[timeline].cells.CheckPoint(position.x, position.y);
    }
    if (Turning()) {
        heading = HeadingAt(now);
        direction = {std::cos(heading), std::sin(heading)};
    }
    stateTime = now;
}

// A plane of -1 keeps the present one. StartMove sets stateTime to the clock, so the cell, path
// and contact steps after it share one time and position. Reschedule comes last, when the event
// times have been worked out.
void CAgent::MoveTo(const PathPos& destination, AgentId targetAgent, int32_t plane) {
    ED_ASSERT(Placed(), kSrcAgent, __LINE__);
    // SetSpeed only stores its values; StartMove turns them into a velocity, so they are no longer
    // waiting.
    flags &= ~kAgentFlagSpeedStaged;
    if (plane != -1) position.plane = uint32_t(plane);
    legDest = finalDest = destination;
    target = targetAgent;
    StartMove(destination, false, true);
    const uint32_t now = stateTime;
    const PathPos p = position;
    UpdateCells(now, p);
    CheckPathBlock(now, p);
    CheckContacts(now, p, true, false);
    UpdateOthersContacts(now, p, true, false);
    Reschedule(now);
}

void CAgent::StartMove(const PathPos& destination, bool sidestep, bool face) {
    ED_ASSERT(!AgentIsNone(destination) && !AgentIsNone(position), kSrcAgent, __LINE__);
    CAgentWorld* w = AgentWorld();
    w->timelines[timeline].cells.CheckPoint(destination.x, destination.y);
    UpdateTo();
    // Without the flag a move ends any turn. This follows UpdateTo, so the agent keeps the heading
    // it had reached.
    if (!(flags & kAgentFlagTurnWhileMoving)) turnEnd = 0, turnRate = 0, turnTarget = 0;
    if (sidestep) {
        flags |= kAgentFlagSidestep;
    } else {
        flags &= ~kAgentFlagSidestep;
        sidesteps = 0;
    }
    const float dx = destination.x - position.x, dy = destination.y - position.y;
    const float d2 = dx * dx + dy * dy;
    const uint32_t now = stateTime;
    w->timelines[timeline].movers.Set(id);
    // Within one unit the agent is put on the spot, which avoids dividing by a tiny or zero
    // distance. The move still ends 1 ms later, so arrival takes the usual path through OnMoveEnd.
    if (d2 <= 1.0f) {
        position = destination;
        moveEnd = AgentNonZero(now + 1);
        velocity = {0, 0};
        return;
    }
    legDest = destination;
    const float speed = baseSpeed * speedFactor;
    const float distance = std::sqrt(d2);
    // A distance of 300 at speed 200 takes 1500 ms. A zero speed makes the quotient infinite,
    // which DurationMs turns into the never time.
    moveEnd = AgentNonZero(now + DurationMs(std::floor(distance * 1000.0f / speed)));
    velocity = {dx / distance * speed, dy / distance * speed};
    if (face) SetFacing({dx / distance, dy / distance}, movementMode);
    w->track.OnAgentMove(this);
}

// Ends any move and stands the agent at p; a turn goes on. It does not touch cells, contacts or
// the due time, so SetPosition and StopMove bring those up to date afterwards.
void CAgent::Place(const PathPos& p) {
    ED_ASSERT(!AgentIsNone(p), kSrcAgent, __LINE__);
    UpdateTo();
    position = p;
    velocity = {0, 0};
    legDest = finalDest = AgentNonePos();
    target = 0;
    cellExit = pathCheck = moveEnd = 0;
    CAgentWorld* w = AgentWorld();
    if (w->timelines[timeline].movers.Test(id)) w->timelines[timeline].movers.SetBits(id, 1, 0);
    w->track.OnAgentMove(this);
}

// A moving agent has to lose its velocity and end time as well, hence Place; a standing one just
// gets the new point.
void CAgent::SetPosition(const PathPos& p) {
    if (Moving()) {
        Place(p);
    } else {
        position = p;
        AgentWorld()->track.OnAgentMove(this);
    }
    const uint32_t now = Now();
    UpdateCells(now, position);
    pathCheck = 0;
    CheckContacts(now, position, true, true);
    UpdateOthersContacts(now, position, true, true);
    Reschedule(now);
}

void CAgent::StopMove() {
    if (!Placed()) return;
    // The cookie goes out with the notification and is then cleared, so a later stop does not
    // report it again.
    if (timeline == 1) {
        Post(kAgentNotifyMoveStopped, moveCookie);
        moveCookie = 0;
    }
    UpdateTo();
    Place(position);
    ED_ASSERT(stateTime == Now(), kSrcAgent, __LINE__);
    UpdateOthersContacts(stateTime, position, true, false);
    // The record no longer moves: its remaining event times decide its due time.
    Reschedule(stateTime);
}

// The current velocity and moveEnd stay as they are until the next StartMove, so a move in
// progress is not altered by this call.
void CAgent::SetSpeed(float factor, uint32_t mode) {
    ED_ASSERT(factor >= 0.01f && factor <= 1.0f && mode <= 15 && Placed(), kSrcAgent, __LINE__);
    flags |= kAgentFlagSpeedStaged;
    movementMode = mode;
    speedFactor = factor;
}

// With a destination set, the move starts again from the point reached, giving a new velocity and
// end. Otherwise the speed is just stored, since Place has set finalDest to none.
void CAgent::SetBaseSpeed(float speed) {
    ED_ASSERT(speed >= 0, kSrcAgent, __LINE__);
    UpdateTo();
    baseSpeed = speed;
    if (Placed() && !AgentIsNone(finalDest)) MoveTo(finalDest, target, -1);
}

// Turns the travel direction v into a facing. For v = (1, 0), modes 2 and 3 give about (0.89,
// -0.45) and (0.89, 0.45), 4 faces backwards, 5 and 6 the backward diagonals, 7 and 8 straight to
// the sides. Modes 1, 4, 7 and 8 do not normalize, so v should have unit length. Other modes leave
// the facing alone.
void CAgent::SetFacing(Vector2 v, uint32_t mode) {
    Vector2 d;
    switch (mode) {
    case 1: d = v; break;
    case 2: d = AgentFastNormalize({2 * v.x + v.y, 2 * v.y - v.x}); break;
    case 3: d = AgentFastNormalize({2 * v.x - v.y, 2 * v.y + v.x}); break;
    case 4: d = {-v.x, -v.y}; break;
    case 5: d = AgentFastNormalize({-v.x + v.y, -v.y - v.x}); break;
    case 6: d = AgentFastNormalize({-v.x - v.y, -v.y + v.x}); break;
    case 7: d = {v.y, -v.x}; break;
    case 8: d = {-v.y, v.x}; break;
    default: return;
    }
    heading = __builtin_inff();
    direction = d;
}

void CAgent::TurnTo(float h, float rate) {
    ED_ASSERT(Placed(), kSrcAgent, __LINE__);
    if (Moving() && !(flags & kAgentFlagTurnWhileMoving)) return;
    // A turn in progress keeps the heading it has reached before the new one starts.
    UpdateTo();
    turnTarget = h;
    turnRate = rate;
    StartTurn();
    Reschedule(Now());
}

void CAgent::StartTurn() {
    ED_ASSERT(!Moving() || (flags & kAgentFlagTurnWhileMoving), kSrcAgent, __LINE__);
    // After TurnTo no time has passed since its own UpdateTo, so this call cannot apply the new
    // target and rate to the past.
    UpdateTo();
    if (heading == __builtin_inff()) heading = std::atan2(direction.y, direction.x);
    if (std::isfinite(turnTarget)) {
        const float d = WrapPi(turnTarget - heading);
        // A quarter turn, 1.5708, at a rate of 3.1416 per second takes about 500 ms. A target that
        // is not finite has no such duration and gets the never time below.
        turnEnd = AgentNonZero(stateTime + DurationMs(std::floor(std::fabs(d) * 1000.0f / turnRate)));
    } else {
        turnEnd = AgentNonZero(stateTime + kAgentNever);
    }
}

void CAgent::StopTurn() {
    if (!Placed()) return;
    if (timeline == 1) {
        Post(kAgentNotifyTurnStopped, turnCookie);
        turnCookie = 0;
    }
    // The heading is fixed while turnEnd, rate and target still describe the turn; clearing them
    // first would lose the part already turned.
    UpdateTo();
    turnEnd = 0;
    turnRate = turnTarget = 0;
    Reschedule(Now());
}

void CAgent::SetFlags(uint32_t f) {
    ED_ASSERT(Placed(), kSrcAgent, __LINE__);
    const uint32_t old = flags;
    // Bits in kAgentFlagsKept belong to the agent's own state and survive; the rest come from f.
    flags = (flags & kAgentFlagsKept) | (f & ~kAgentFlagsKept);
    // Solidity affects contacts, so a change sets the agent on its own position again, which
    // redoes the cell and contact work. The agent must be standing.
    if ((old ^ flags) & kAgentFlagNotSolid) {
        ED_ASSERT(!Moving(), kSrcAgent, __LINE__);
        SetPosition(position);
    }
}

void CAgent::SetTeamCode(uint32_t code) {
    teamCode = code;
    if (timeline == 1) Post(kAgentNotifyTeam, code);
}

// A second call does nothing. The placed flag goes before SetPosition, so cells and contacts are
// updated for an agent that no longer counts as placed. The record stays in its table until the
// destructor runs.
void CAgent::Remove() {
    if (Removed()) return;
    // The state (and with it the position) is brought to the clock once.
    if (!AgentIsNone(position)) UpdateTo();
    flags &= ~kAgentFlagPlaced;
    SetPosition(position);
    if (timeline == 0) Post(kAgentNotifyRemoved, 0);
    flags |= kAgentFlagRemoved;
}

void CAgent::OnMoveEnd(uint32_t a) {
    ED_ASSERT(a == moveEnd, kSrcAgent, __LINE__);
    ED_ASSERT(!AgentIsNone(position) && !AgentIsNone(legDest) && !AgentIsNone(finalDest), kSrcAgent, __LINE__);
    // The detour's end is not an arrival: the agent goes on to the final destination, keeps its
    // facing and posts nothing.
    if (flags & kAgentFlagSidestep) {
        StartMove(finalDest, false, false);
        return;
    }
    const PathPos dest = finalDest;
    // Durations are rounded down, so interpolation stops slightly short: 100 units at speed 288
    // take 347 ms, which covers 99.94. Placing the agent at the destination removes the remainder.
    Place(dest);
    if (timeline == 1) {
        Post(kAgentNotifyMoveArrived, moveCookie);
        moveCookie = 0;
    }
}

void CAgent::OnTurnEnd(uint32_t a) {
    ED_ASSERT(a == turnEnd, kSrcAgent, __LINE__);
    // Read before turnEnd is cleared, since HeadingAt follows the turn only while one is active.
    // Clearing it then keeps UpdateTo from turning further, and a finite target is reached
    // exactly.
    const float h = std::isfinite(turnTarget) ? turnTarget : HeadingAt(a);
    turnEnd = 0;
    UpdateTo();
    heading = h;
    direction = {std::cos(h), std::sin(h)};
    turnRate = turnTarget = 0;
    if (timeline == 1) {
        Post(kAgentNotifyTurnDone, turnCookie);
        turnCookie = 0;
    }
}
