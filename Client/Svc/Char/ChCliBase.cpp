// ChCliBase: the base record of every character agent, its notifications, the controlled
// character's walking, turning, facing and following on the server clock, and the movement
// messages 67, 68, 70 and 77. The movement path allocates nothing: traces and paths go into a
// fixed buffer of 9 points and the waypoints are a fixed array.
#include "Client/Svc/Char/ChCliBase.h"

#include "Base/rtl/RtlMath.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/CharData.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/SvcTest.h"
#include "Ed/EdError.h"
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

const char kSource[] = "ChCliBase";
// CharCliGetAgentBase casts an agent's data to the base record only for this type.
constexpr uint32_t kAgentTypeCharacter = 1;
constexpr uint32_t kNoItemType = 46;
constexpr uint32_t kTraceFlags = 0;
// Size of the point buffers. The first usable point becomes the current step and later ones go to
// the waypoints.
constexpr uint32_t kMostPoints = 9;
constexpr float kFindPathDistance = 10000.0f;
// A third of a full circle per second, scaled by a rate from 0 to 1.
constexpr float kTurnSpeed = 2.0943952f; // radians per second at rate 1
constexpr uint32_t kTurnDelayMs = 250;
constexpr uint32_t kFollowDelayMs = 100;
constexpr uint32_t kFollowWindowMs = 2000;
constexpr uint32_t kEngagedMs = 2500;
// The timer ids are bits, so armedTimers can hold both at once.
constexpr uint32_t kTimerTurn = 1;
constexpr uint32_t kTimerFollow = 2;
constexpr uint32_t kInstanceCompetitive = 1;

// The `type` values of CharCliAgentNotify. Its `value` depends on them: control bits for
// kNotifyControl, the move tag for kNotifyStepDone.
enum : uint32_t {
    kNotifyCreated = 0,
    kNotifyRemoved = 1,
    kNotifyControl = 2,
    kNotifyAllegiance = 3,
    kNotifyPathReset = 4,
    kNotifyStepDone = 5,
};

// An identity carries its kind in the high bits and a table index in the low ones; masking out the
// index leaves the kind.
bool IsNpc(uint32_t identity) { return (identity & ~kCharCliIdentityIndexMask) == kCharCliNpcIdentity; }
bool IsPlayer(uint32_t identity) { return (identity & ~kCharCliIdentityIndexMask) == kCharCliPlayerIdentity; }

uint32_t Now() { return SvcN().AgentGetServerTime(); }

bool Dead(const CharCliAgentBase* b) { return (b->statusFlags & kCharStatusDead) != 0; }

SvcPathPos Position(uint32_t agent) {
    // Starts as the unset position, so a query that writes nothing is not mistaken for the map's
    // origin.
    SvcPathPos p = SvcNoPosition();
    SvcN().AgentGetPosition(&p, agent);
    return p;
}

bool Moving(uint32_t agent) {
    float v[2] = {0.0f, 0.0f};
    SvcN().AgentGetVelocity(v, agent);
    return v[0] != 0.0f || v[1] != 0.0f;
}

// Radians from -pi to pi: (0, 1) gives about 1.571. The zero vector gives 0, so callers that need
// a real direction test for it first.
float Angle(const float* v) { return std::atan2(v[1], v[0]); }

void UnsetWaypoints(CharCliAgentBase* b, uint32_t from) {
    // The unset position ends the waypoint list: StepFinished looks at slot 0 to learn whether a
    // leg is left.
    for (uint32_t i = from; i < kCharCliWaypoints; ++i) b->waypoints[i] = SvcNoPosition();
}

void ClearPath(CharCliAgentBase* b) {
    UnsetWaypoints(b, 0);
    // Tag 0 means no walk is under way; CharCliIsControllerMoving relies on it.
    b->moveTag = 0;
}

// ---- Timers -------------------------------------------------------------------------------------

void ScheduleEarliest(CharCliAgentBase* b) {
    // One engine timer serves both deadlines, so it is always set to the nearer one. With nothing
    // armed, a scheduled timer is taken back.
    if (!b->armedTimers) {
        if (b->scheduled) SvcN().AgentTimerRemove(b->timer);
        b->scheduled = false;
        return;
    }
    uint32_t due;
    // The signed difference keeps the order right when the clock wraps: turn due at 0x10 and
    // follow due at 0xFFFFFFF0 differ by +32, so follow comes first.
    if (b->armedTimers == (kTimerTurn | kTimerFollow))
        due = int32_t(b->turnDue - b->followDue) <= 0 ? b->turnDue : b->followDue;
    else
        due = (b->armedTimers & kTimerTurn) ? b->turnDue : b->followDue;
    // Remembered so that OnTimer can tell which deadline this expiry stands for.
    b->due = due;
    b->scheduled = true;
    SvcN().AgentTimerSchedule(b->timer, due);
}

void ArmTurn(CharCliAgentBase* b) {
    // An armed turn keeps its deadline, so repeated requests cannot postpone it forever. Dead and
    // frozen characters are refused, which is why revival and unfreezing arm the turn themselves.
    if (Dead(b) || (b->flags & kCharBaseFrozen) || !(b->flags & kCharBaseControlled) || (b->armedTimers & kTimerTurn))
        return;
    b->armedTimers |= kTimerTurn;
    b->turnDue = Now() + kTurnDelayMs;
    ScheduleEarliest(b);
}

void ArmFollow(CharCliAgentBase* b) {
    // Unlike ArmTurn this works for a frozen character too.
    if (Dead(b) || !(b->flags & kCharBaseControlled) || (b->armedTimers & kTimerFollow)) return;
    b->armedTimers |= kTimerFollow;
    b->followDue = Now() + kFollowDelayMs;
    ScheduleEarliest(b);
}

// ---- Messages of the movement -------------------------------------------------------------------

uint32_t Bits(float f) {
    // Copies the bit pattern instead of converting the number: 1.0f becomes 0x3F800000.
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

int SendTurn(CharCliAgentBase* b, float heading, float rate) {
    const uint32_t r[3] = {70, Bits(heading), Bits(rate)};
    // The last heading and rate are stored only after a successful send, so TurnByInput does not
    // take an unsent turn for one already reported.
    if (!SvcSend(sizeof r, r)) return 0;
    b->lastHeading = heading;
    b->lastRate = rate;
    return 1;
}

void SetDesiredFacing(CharCliAgentBase* b, float x, float y) {
    // Only stores the wish; FacingStep acts on it when the timer expires. Several requests within
    // the delay end in one turn to the latest direction.
    b->desiredFacing[0] = x;
    b->desiredFacing[1] = y;
    ArmTurn(b);
}

// ---- Steps --------------------------------------------------------------------------------------

void FacingStep(CharCliAgentBase* b) {
    if (!(b->flags & kCharBaseControlled)) return;
    // These cases end without arming the timer again; a later facing request or
    // CharCliSetAutoFacing starts a new attempt.
    if ((b->flags & kCharBaseNoTurn) || (b->desiredFacing[0] == 0.0f && b->desiredFacing[1] == 0.0f) ||
        !(b->flags & kCharBaseAutoFacing))
        return;
    // Turning has to wait while the player steers or the character walks, so the step tries again
    // every 250 ms. For a dead or frozen character ArmTurn does nothing and the retries end.
    if (Dead(b) || (b->flags & kCharBaseFrozen) || b->turnInput != 0.0f || Moving(b->agent)) {
        ArmTurn(b);
        return;
    }
    float facing[2] = {0.0f, 0.0f};
    SvcN().AgentGetFacing(facing, b->agent);
    const float want = Angle(b->desiredFacing);
    // The loops after this bring the difference into -pi to pi, the shorter way round: wanted 3.0
    // and facing -3.0 give 6.0, which becomes about -0.283.
    float delta = want - Angle(facing);
    while (delta > kMathPi) delta -= 2 * kMathPi;
    while (delta < -kMathPi) delta += 2 * kMathPi;
    // The factor is 1.5 / pi, so a difference of 60 degrees or more turns at full rate and smaller
    // ones proportionally slower: 0.5 radians gives a rate of about 0.48.
    const float scaled = std::fabs(delta) * 0.47746482f;
    const float rate = scaled >= 0.5f ? 1.0f : scaled * 2.0f;
    // Below about 6 degrees the character counts as facing the right way, which avoids tiny turns
    // and their messages.
    if (rate < 0.1f) return;
    SvcN().AgentTurnToward(b->agent, 0, want, rate * kTurnSpeed);
    SendTurn(b, want, rate);
}

void FollowStep(CharCliAgentBase* b) {
    if (!(b->flags & kCharBaseControlled)) return;
    // Only a walk to a point turns the character along its velocity; a directional walk has mode 0
    // and keeps its facing.
    if (!Dead(b) && b->moveMode == 1) {
        float v[2] = {0.0f, 0.0f};
        SvcN().AgentGetVelocity(v, b->agent);
        if (v[0] != 0.0f || v[1] != 0.0f) {
            SetDesiredFacing(b, v[0], v[1]);
            b->lastMoveTime = Now();
        }
    }
    // Keeps polling every 100 ms until 2 seconds have passed since the last movement seen, so a
    // short halt does not end the following. Unsigned subtraction stays right across a clock wrap.
    if (Now() - b->lastMoveTime < kFollowWindowMs) ArmFollow(b);
}

void OnTimer(void* data) {
    auto* b = static_cast<CharCliAgentBase*>(data);
    if (!b->scheduled) return;
    // Cleared before the steps run, because they may arm and schedule the timer again.
    b->scheduled = false;
    // Copied first: a step that arms a timer overwrites `due`, and the second comparison would
    // then test the wrong deadline.
    const uint32_t t = b->due;
    if ((b->armedTimers & kTimerTurn) && t == b->turnDue) {
        // The bit has to go before the step, or the ArmTurn inside FacingStep would see the turn
        // as still armed and do nothing.
        b->armedTimers &= ~kTimerTurn;
        FacingStep(b);
    }
    if ((b->armedTimers & kTimerFollow) && t == b->followDue) {
        b->armedTimers &= ~kTimerFollow;
        FollowStep(b);
    }
    // Picks up the deadline that did not expire now, or stays idle when none is armed.
    ScheduleEarliest(b);
}

// ---- Turning and walking ------------------------------------------------------------------------

void TurnByInput(CharCliAgentBase* b, float r) {
    // The sign of `r` gives the direction and its size the rate; 0 stops. The stored input is
    // zeroed for a character that cannot turn, so no old steering holds FacingStep back later.
    if (Dead(b) || (b->flags & kCharBaseFrozen) || !(b->flags & kCharBaseControlled)) {
        b->turnInput = 0.0f;
        return;
    }
    if (b->flags & kCharBaseNoTurn) return;
    b->turnInput = r;
    float heading, rate;
    if (r == 0.0f) {
        // Stopping is reported as a turn to the current facing at full rate, which fixes the final
        // heading.
        float facing[2] = {0.0f, 0.0f};
        SvcN().AgentGetFacing(facing, b->agent);
        heading = Angle(facing);
        rate = 1.0f;
        SvcN().AgentStopTurn(b->agent, 0);
    } else {
        // An infinite heading is never reached, so the turn goes on until another input arrives;
        // its sign selects the side.
        heading = r > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        rate = std::fabs(r);
        SvcN().AgentTurnToward(b->agent, 0, heading, rate * kTurnSpeed);
    }
    // Sent only when standing and only when something changed, so holding a key does not repeat
    // the message.
    if (!Moving(b->agent) && (heading != b->lastHeading || rate != b->lastRate)) SendTurn(b, heading, rate);
}

// The leading points within 1 of `from` on its plane are dropped; the index of the first kept.
uint32_t FirstUsable(const SvcPathPos& from, const SvcPathPos* points, uint32_t count) {
    // With path lengths of 0.4, 0.9 and 5 the result is 2. When all points are too near it equals
    // the count, which the callers treat as no way found.
    uint32_t i = 0;
    while (i < count && points[i].plane == from.plane && SvcN().MapPathLength(&from, &points[i], 1.0f, 1) <= 1.0f) ++i;
    return i;
}

void TakeWaypoints(CharCliAgentBase* b, const SvcPathPos* rest, uint32_t count) {
    // Points beyond the waypoint array are dropped, and the slots after the last one become unset
    // so that old legs cannot follow.
    const uint32_t n = std::min(count, kCharCliWaypoints);
    for (uint32_t i = 0; i < n; ++i) b->waypoints[i] = rest[i];
    UnsetWaypoints(b, n);
}

CharCliContext* Ctx() { return CharCliCtx(); }

// Ends a walking request on the controlled record: the controlled position becomes unset.
int WalkDone(CharCliAgentBase* b) {
    CharCliContext* c = Ctx();
    // With no last reported position, the next CharCliReportPosition sends whatever the distance
    // walked.
    if (c && c->controlledBase == b) c->controlledPosition = SvcNoPosition();
    return 1;
}

int MoveInDirection(CharCliAgentBase* b, const SvcPathPos& from, const float* d, const float* v, uint32_t code) {
    // A character that may not move counts as handled: the track is cleared and 1 returned, so the
    // caller does not take the failure path with its stop and possible resync.
    if ((b->statusFlags & (kCharStatusNoMove | kCharStatusDead)) || (b->flags & kCharBaseFrozen)) {
        SvcN().AgentTrackClear(b->agent);
        return WalkDone(b);
    }
    SvcPathPos points[kMostPoints];
    uint32_t count = 0;
    SvcN().MapTraceMove(&from, v, kTraceFlags, kMostPoints, &count, points);
    // Keeps later reads inside the fixed buffer whatever count comes back.
    count = std::min(count, kMostPoints);
    if (!count) return 0;
    const uint32_t first = FirstUsable(from, points, count);
    if (first >= count) return 0;
    // Changes under about 0.017, near one degree for unit vectors, are not passed on. The
    // comparison uses the last stored direction, so slow drift still adds up until it crosses the
    // limit.
    const float dx = d[0] - b->moveDirection[0], dy = d[1] - b->moveDirection[1];
    if (dx * dx + dy * dy >= 0.0003f || code != b->moveCode) {
        b->moveDirection[0] = d[0];
        b->moveDirection[1] = d[1];
        b->moveCode = code;
        SvcN().AgentSetMoveDirection(b->agent, b->moveDirection, code);
    }
    // Full speed forward, 0.66 backward and 0.75 straight sideways, with the codes assigned by
    // CharCliMoveInDirection. Other codes leave the factor as it was.
    if (code >= 1 && code <= 3)
        b->speedFactor = 1.0f;
    else if (code >= 4 && code <= 6)
        b->speedFactor = 0.66f;
    else if (code == 7 || code == 8)
        b->speedFactor = 0.75f;
    float ux = points[first].x - from.x, uy = points[first].y - from.y;
    const float len = std::sqrt(ux * ux + uy * uy);
    if (len > 0) {
        ux /= len;
        uy /= len;
    }
    // Compares the first leg with the wanted direction, so a path that bends away is walked
    // slower. At 60 degrees off the forward speed is 0.51; at 90 degrees 0.01 is raised to 0.33.
    // The added 0.01 lets a straight leg reach 1 despite rounding.
    const float dot = ux * b->moveDirection[0] + uy * b->moveDirection[1] + 0.01f;
    const float speed = std::clamp(dot, 0.33f, 1.0f) * b->speedFactor;
    b->moveMode = 0;
    // A new tag for each leg lets StepFinished match the engine's notice to the order that caused
    // it.
    ++b->moveTag;
    SvcN().AgentMoveToward(b->agent, &points[first], speed, 0, b->moveTag);
    TakeWaypoints(b, points + first + 1, count - first - 1);
    return WalkDone(b);
}

int MoveToPoint(CharCliAgentBase* b, const SvcPathPos& t) {
    const SvcPathPos p = Position(b->agent);
    if (t.x != p.x || t.y != p.y) {
        float fx = t.x - p.x, fy = t.y - p.y;
        const float len = std::sqrt(fx * fx + fy * fy);
        // Requested before the checks for movement, so the desired facing changes even when
        // walking is refused. The finite test keeps an unusable distance out of the facing.
        if (len > 0 && std::isfinite(len)) SetDesiredFacing(b, fx / len, fy / len);
    }
    b->lastMoveTime = Now();
    ArmFollow(b);
    if ((b->statusFlags & kCharStatusNoMove) || (b->flags & kCharBaseFrozen)) {
        SvcN().AgentTrackClear(b->agent);
        return WalkDone(b);
    }
    // A target within a path length of 1 counts as reached. The negated comparison also treats a
    // NaN length that way.
    if (!(SvcN().MapPathLength(&t, &p, 1.0f, 1) > 1.0f)) return WalkDone(b);
    SvcPathPos points[kMostPoints];
    uint32_t count = 0;
    SvcN().MapFindPath(&p, &t, kFindPathDistance, kMostPoints, &count, points);
    count = std::min(count, kMostPoints);
    if (!count) return 0;
    const uint32_t first = FirstUsable(p, points, count);
    if (first >= count) return 0;
    // A zero direction tells StepFinished that this walk follows a path, so its later legs run at
    // the plain speed factor.
    b->moveDirection[0] = b->moveDirection[1] = 0.0f;
    b->moveCode = 1;
    b->moveMode = 1;
    b->speedFactor = 1.0f;
    ++b->moveTag;
    SvcN().AgentMoveToward(b->agent, &points[first], 1.0f, 1, b->moveTag);
    TakeWaypoints(b, points + first + 1, count - first - 1);
    return WalkDone(b);
}

void StepFinished(CharCliAgentBase* b, uint32_t tag) {
    if (tag == b->moveTag && !SvcIsNoPosition(b->waypoints[0])) {
        float speed = b->speedFactor;
        // In a directional walk each leg gets its own speed from its angle to the wanted
        // direction. A leg of zero length leaves the product at 0 and so gets the minimum of 0.33
        // times the factor.
        if (b->moveDirection[0] != 0.0f || b->moveDirection[1] != 0.0f) {
            const SvcPathPos p = Position(b->agent);
            float ux = b->waypoints[0].x - p.x, uy = b->waypoints[0].y - p.y;
            const float len = std::sqrt(ux * ux + uy * uy);
            if (len > 0 && std::isfinite(len)) {
                ux /= len;
                uy /= len;
            }
            speed = std::clamp(ux * b->moveDirection[0] + uy * b->moveDirection[1], 0.33f, 1.0f) * b->speedFactor;
        }
        ++b->moveTag;
        const SvcPathPos next = b->waypoints[0];
        SvcN().AgentMoveToward(b->agent, &next, speed, b->moveMode, b->moveTag);
        // Moves the remaining waypoints one place forward; the freed last slot must become unset
        // or the last point would be walked twice.
        for (uint32_t i = 0; i + 1 < kCharCliWaypoints; ++i) b->waypoints[i] = b->waypoints[i + 1];
        b->waypoints[kCharCliWaypoints - 1] = SvcNoPosition();
        return;
    }
    // At the path's end the character stands, so a facing that had to wait for it can now be
    // applied.
    ClearPath(b);
    ArmTurn(b);
}

// ---- Notifications ------------------------------------------------------------------------------

void CheckSide(const CharCliContext* c, uint32_t agent) {
    const uint32_t team = SvcN().AgentGetTeamCode(agent);
    // Only logs a mismatch; control is given all the same.
    if (team != c->ownSideCode) SvcLogDropped("CharCliAgentNotify", agent, "controlled character of another side");
}

void OnCreated(CharCliContext* c, CharCliAgentBase* b) {
    // Starting with the present facing means a new character has no turn to make.
    SvcN().AgentGetFacing(b->desiredFacing, b->agent);
    // OnRemoved keeps controlledPlayer, so when that player's agent is created again it gets
    // control back here without a new control notice.
    if (IsPlayer(b->identity) && c->controlledPlayer &&
        b->identity == kCharCliPlayerIdentity + c->controlledPlayer) {
        c->controlledBase = b;
        b->flags |= kCharBaseControlled;
        CheckSide(c, b->agent);
    }
    if (IsPlayer(b->identity)) {
        SvcN().AgentViewCreatePlayer(b->agent, b->identity, b->identity & kCharCliIdentityIndexMask);
    } else if (IsNpc(b->identity)) {
        const uint32_t index = b->identity & kCharCliIdentityIndexMask;
        // The index comes from the identity and must be tested before the table is read; a bad one
        // leaves the agent without a view.
        if (index >= c->npcs.size()) {
            SvcLogDropped("CharCliAgentNotify", b->identity, "NPC identity beyond the NPC table");
            return;
        }
        SvcN().AgentViewCreateNpc(b->agent, b->identity);
        if (MissionCliGetInstanceType() == kInstanceCompetitive && CharCliIsListedAgent(b->agent))
            b->flags |= kCharBaseListed;
        const uint32_t flags = c->npcs[index].def[4];
        if (flags & 0x10) b->flags |= kCharBaseNpcFlag10;
        if (flags & 0x20) b->flags |= kCharBaseNpcFlag20;
        // The record then refuses both automatic facing and turning by input.
        if (flags & 0x1000) b->flags |= kCharBaseNoTurn;
    } else {
        SvcLogDropped("CharCliAgentNotify", b->identity, "identity neither NPC nor player");
    }
}

void OnRemoved(CharCliContext* c, CharCliAgentBase* b) {
    if (c->controlledBase == b) {
        c->controlledBase = nullptr;
        c->controlledPosition = SvcNoPosition();
    }
    // Keeps the extra data of players and listed agents, and of NPCs with kCharBaseNpcFlag10 when
    // the instance type is 0; the bounds test guards the table access.
    if (!IsPlayer(b->identity) && b->agent < c->agentExtra.size() &&
        (!(b->flags & kCharBaseNpcFlag10) || MissionCliGetInstanceType() != 0) && !CharCliIsListedAgent(b->agent))
        c->agentExtra[b->agent] = CharCliAgentExtra{};
    // A map left clears the world before its removal notices arrive: an agent the world no
    // longer holds has no team to ask for (none, 0).
    const uint32_t team = SvcN().AgentIsValid(b->agent) ? SvcN().AgentGetTeamCode(b->agent) : 0;
    if (IsPlayer(b->identity) && team != c->ownSideCode) SvcN().AgentViewResetCharData(b->agent);
    SvcN().AgentViewRemove(b->agent);
    // Must stay last: it frees the record.
    CharCliDestroyAgentBase(b);
}

void OnControl(CharCliContext* c, CharCliAgentBase* b, uint32_t bits) {
    // Bit 2 starts over: objectives and the reported position are dropped and the text gender is
    // set, 0 when the identity is no player or lies beyond the player table. Bit 1 hands over
    // control. Both can come in one notice.
    if (bits & 2) {
        c->objectives.clear();
        c->controlledPosition = SvcNoPosition();
        uint32_t gender = 0;
        if (IsPlayer(b->identity)) {
            const uint32_t n = b->identity & kCharCliIdentityIndexMask;
            if (n < c->players.size()) gender = CharDataUnpackAppearanceField(6, c->players[n].data.appearance);
        }
        TextSetGender(gender);
    }
    if (bits & 1) {
        if (IsPlayer(b->identity)) {
            b->flags |= kCharBaseControlled;
            c->controlledPlayer = b->identity & kCharCliIdentityIndexMask;
            c->controlledBase = b;
            CheckSide(c, b->agent);
        } else {
            SvcLogDropped("CharCliAgentNotify", b->identity, "control given to a character that is not a player");
        }
    }
    // The broadcasts wait until the context is updated, so a receiver that queries the controlled
    // character finds the new one.
    if (bits & 2) FrameBroadcast(kUiAgentInitReporting, 0, 0);
    if ((bits & 1) && IsPlayer(b->identity)) FrameBroadcast(kUiCharControlGiven, intptr_t(c->controlledPlayer), 0);
    SvcN().AgentViewSetControlled(b->agent);
}

} // namespace

// ---- Record -------------------------------------------------------------------------------------

SvcAgentNotifyProc CharCliCreateAgent(uint32_t agent, uint32_t identity, void** data) {
    // The record is owned through a raw pointer: the agent list, the timer and the engine's agent
    // data all refer to it, and CharCliDestroyAgentBase frees it.
    auto* b = new CharCliAgentBase{};
    b->agent = agent;
    b->identity = identity;
    b->heldItemType = kNoItemType;
    b->moveCode = 1;
    b->moveMode = 1;
    b->speedFactor = 1.0f;
    ClearPath(b);
    b->lastEventPosition = SvcPathPos{0, 0, 0, 0};
    CharCliContext* c = Ctx();
    if (c) {
        // A status stored for this agent id before its record existed is taken over here.
        if (agent < c->agentStatus.size()) b->statusFlags = c->agentStatus[agent].status;
        c->agentList.push_back(b);
    }
    b->timer = SvcN().AgentTimerCreate(&OnTimer, b);
    if (data) *data = b;
    return &CharCliAgentNotify;
}

// Removes the references in the context and ends the timer before the delete, because the timer
// carries this pointer into OnTimer. Null is accepted.
void CharCliDestroyAgentBase(CharCliAgentBase* b) {
    if (!b) return;
    CharCliContext* c = Ctx();
    if (c) {
        auto it = std::find(c->agentList.begin(), c->agentList.end(), b);
        if (it != c->agentList.end()) c->agentList.erase(it);
        if (c->controlledBase == b) c->controlledBase = nullptr;
    }
    if (b->timer) {
        if (b->scheduled) SvcN().AgentTimerRemove(b->timer);
        SvcN().AgentTimerDestroy(b->timer);
    }
    delete b;
}

CharCliAgentBase* CharCliGetAgentBase(uint32_t agent) {
    uint32_t type = 0;
    void* data = nullptr;
    // The type test must precede the cast, since another kind of agent may have different data
    // behind the pointer.
    if (!SvcN().AgentGetTypeAndData(agent, &type, &data) || type != kAgentTypeCharacter) return nullptr;
    return static_cast<CharCliAgentBase*>(data);
}

void CharCliAgentNotify(uint32_t type, uint32_t agent, void* data, uint32_t value) {
    auto* b = static_cast<CharCliAgentBase*>(data);
    CharCliContext* c = Ctx();
    if (!b || !c) {
        SvcLogDropped("CharCliAgentNotify", agent, "character agent without its record");
        return;
    }
    // The creation notice is exempt from the id comparison; any other type must name the record's
    // own agent.
    if (type != kNotifyCreated && agent != b->agent) {
        SvcLogDropped("CharCliAgentNotify", agent, "notification for another agent's record");
        return;
    }
    switch (type) {
    case kNotifyCreated: OnCreated(c, b); break;
    case kNotifyRemoved: OnRemoved(c, b); break;
    case kNotifyControl: OnControl(c, b, value); break;
    case kNotifyAllegiance: SvcN().AgentViewSetAllegiance(b->agent, CharCliGetAllegiance(b->agent)); break;
    case kNotifyPathReset:
        ClearPath(b);
        ArmTurn(b);
        break;
    case kNotifyStepDone: StepFinished(b, value); break;
    default: break;
    }
}

void CharCliStopMoving(CharCliAgentBase* b) {
    if (!b) return;
    SvcN().AgentTrackClear(b->agent);
    ClearPath(b);
    // Restarts the follow window, so FollowStep goes on for another 2 seconds and notices a
    // character that is still moving.
    b->lastMoveTime = Now();
    ArmFollow(b);
    const CharCliContext* c = Ctx();
    if (c && c->controlledBase == b) FrameBroadcast(kUiCharStopMoving, 0, 0);
}

void CharCliAgentBase::OnAgentValue(uint32_t kind, uint32_t other, uint32_t value) {
    if (kind == 4 || kind == 50) {
        if (other && SvcN().AgentIsValid(other)) {
            lastEventPosition = Position(other);
            const uint32_t now = Now();
            // Time 0 means no event yet, as CharCliWasRecentlyEngaged tests it, so a clock reading
            // of 0 is stored as 1.
            lastEventTime = now ? now : 1;
        }
    } else if (kind == 8) {
        if (value) {
            flags |= kCharBaseFrozen;
            // Cleared so that steering from before the freeze does not block FacingStep after it.
            turnInput = 0.0f;
        } else {
            flags &= ~uint32_t(kCharBaseFrozen);
            // Comes after the flag is cleared, because ArmTurn refuses a frozen character.
            ArmTurn(this);
        }
    } else if (kind == 13) {
        compositeMask = value;
    }
}

void CharCliAgentBase::SetStatusFlags(uint32_t w) {
    const uint32_t o = statusFlags;
    if ((w ^ o) & kCharStatusDead) {
        if (w & kCharStatusDead) {
            SvcN().AgentStopLocalMove(agent, moveTag);
            // Runs while statusFlags still holds the living state; once marked dead, TurnByInput
            // would return before stopping the turn.
            TurnByInput(this, 0.0f);
        } else {
            // Set early for the opposite reason: ArmTurn must already see the character alive.
            statusFlags = w;
            ArmTurn(this);
        }
    }
    // Acts only when the flag appears, so a repeated status does not stop the local move again.
    if ((w & kCharStatusNoMove) && !(o & kCharStatusNoMove)) SvcN().AgentStopLocalMove(agent, moveTag);
    statusFlags = w;
}

void CharCliAgentBase::SetItemSlot(uint32_t slot, uint32_t item) {
    if (slot >= 9) {
        SvcLogDropped("CharCliSetItemSlot", slot, "equipment slot beyond 8");
        return;
    }
    itemSlots[slot] = item;
    // Slot 0 alone decides the held item type; an item without known information counts as
    // kNoItemType.
    if (slot == 0) {
        const ItemCliLook* look = ItemCliFindItemInfo(item); // the server may name an unknown item
        heldItemType = look ? look->type : kNoItemType;
    }
}

// ---- Controlled character -----------------------------------------------------------------------

namespace {
CharCliAgentBase* LivingControlled() {
    CharCliContext* c = Ctx();
    // Null for no context, no controlled record or a dead character, so callers need just one
    // test.
    CharCliAgentBase* b = c ? c->controlledBase : nullptr;
    return b && !Dead(b) ? b : nullptr;
}
// Inside the current map's rectangle: x and y at least its minimum and below its maximum.
bool InsideMap(const SvcPathPos& t) {
    // Starts as an empty rectangle: if no map fills it in, every point counts as outside.
    float rect[4] = {0, 0, 0, 0};
    SvcN().MapGetRect(rect);
    return t.x >= rect[0] && t.y >= rect[1] && t.x < rect[2] && t.y < rect[3];
}
} // namespace

void CharCliMoveInDirection(const float* d, float forward, float distance, float side, uint32_t send) {
    CharCliAgentBase* b = LivingControlled();
    if (!b || !d) return;
    // Codes 1 to 3 are forward, 4 to 6 backward, 7 and 8 purely sideways. Forward 0 with side -1
    // gives 7, and no input at all gives 1.
    uint32_t code;
    if (forward > 0)
        code = side < 0 ? 2 : side > 0 ? 3 : 1;
    else if (forward < 0)
        code = side < 0 ? 5 : side > 0 ? 6 : 4;
    else
        code = side < 0 ? 7 : side > 0 ? 8 : 1;
    const float v[2] = {d[0] * distance, d[1] * distance};
    // Read before the walk starts and also sent, so the message describes the point the movement
    // began at.
    const SvcPathPos from = Position(b->agent);
    if (!MoveInDirection(b, from, d, v, code)) {
        CharCliStopMoving(b);
        const SvcPathPos here = Position(b->agent);
        // After a failed move a character standing on unwalkable ground has its track synchronized
        // again.
        if (!SvcN().PathPosIsWalkable(&here)) SvcN().AgentTrackResync();
    }
    // Independent of the local result: the request goes out even when no way was found here.
    if (send) {
        const uint32_t r[7] = {67, Bits(from.x), Bits(from.y), from.plane, Bits(v[0]), Bits(v[1]), code};
        SvcSend(sizeof r, r);
    }
}

void CharCliMoveToPoint(const SvcPathPos* t) {
    CharCliAgentBase* b = LivingControlled();
    // A target outside the map is ignored completely: no facing change, no walk and no message.
    if (!b || !t || !InsideMap(*t)) return;
    if (!MoveToPoint(b, *t)) {
        CharCliStopMoving(b);
        const SvcPathPos here = Position(b->agent);
        if (!SvcN().PathPosIsWalkable(&here)) SvcN().AgentTrackResync();
    }
    const uint32_t r[4] = {68, Bits(t->x), Bits(t->y), t->plane};
    SvcSend(sizeof r, r);
}

void CharCliDevWarp(const SvcPathPos* t) {
    if (!t) return;
    if (!InsideMap(*t)) {
        SvcLogDropped("CharCliDevWarp", t->plane, "warp point outside the map");
        return;
    }
    // Sends the request only; the local position is left alone, and no controlled character is
    // needed.
    const uint32_t r[4] = {78, Bits(t->x), Bits(t->y), t->plane};
    SvcSend(sizeof r, r);
}

void CharCliSetTurnRate(float rate) {
    ED_ASSERT(rate >= -1.0f && rate <= 1.0f, kSource, 1);
    CharCliTurnByInput(rate);
}

void CharCliStopMoving() {
    CharCliContext* c = Ctx();
    if (!c || !c->controlledBase) return;
    // Stops first, so the position reported next is where the character came to rest. A dead
    // character is stopped too, but CharCliReportPosition sends nothing for it.
    CharCliStopMoving(c->controlledBase);
    CharCliReportPosition();
}

uint32_t CharCliIsControllerMoving() {
    const CharCliAgentBase* b = LivingControlled();
    // True only for a walk to a point, as a directional walk has mode 0. New records start in mode
    // 1, so the tag has to be tested as well.
    return b && b->moveMode == 1 && b->moveTag != 0 ? 1 : 0;
}

void CharCliTurnByInput(float input) {
    CharCliAgentBase* b = LivingControlled();
    if (!b) return;
    // Written as a negated range so that NaN is rejected too.
    if (!(input >= -1.0f && input <= 1.0f)) {
        SvcLogDropped("CharCliTurnByInput", 0, "turn input outside -1 to 1");
        return;
    }
    TurnByInput(b, input);
}

void CharCliSetDesiredFacing(const float* facing) {
    CharCliAgentBase* b = LivingControlled();
    // The length of the vector does not matter, since FacingStep uses only its angle; (0, 0) means
    // no wish.
    if (b && facing) SetDesiredFacing(b, facing[0], facing[1]);
}

void CharCliSetAutoFacing(uint32_t on) {
    CharCliContext* c = Ctx();
    CharCliAgentBase* b = c ? c->controlledBase : nullptr;
    if (!b) return;
    if (on) {
        b->flags |= kCharBaseAutoFacing;
        // View test mode 1 sets the flag without starting a turn. Switching off leaves a running
        // timer alone; FacingStep then finds the flag missing and ends.
        if (!SvcN().AgentViewTestMode(1)) ArmTurn(b);
    } else {
        b->flags &= ~uint32_t(kCharBaseAutoFacing);
    }
}

void CharCliReportPosition() {
    CharCliContext* c = Ctx();
    CharCliAgentBase* b = LivingControlled();
    // A record from LivingControlled implies a context, so `c` needs no test of its own below.
    if (!b) return;
    const SvcPathPos p = Position(b->agent);
    const SvcPathPos& last = c->controlledPosition;
    // Each axis is tested by itself: from (10, 10) to (10.6, 10.7) nothing is sent, while a change
    // of plane is always reported.
    const bool moved = SvcIsNoPosition(last) || std::fabs(p.x - last.x) >= 1.0f || std::fabs(p.y - last.y) >= 1.0f ||
                       p.plane != last.plane;
    if (!moved) return;
    const uint32_t r[4] = {77, Bits(p.x), Bits(p.y), p.plane};
    // A failed send keeps the old reported position, so the next call tries again.
    if (!SvcSend(sizeof r, r)) return;
    c->controlledPosition = p;
    SvcN().AgentStopLocalMove(b->agent, b->moveTag);
}

uint32_t CharCliWasRecentlyEngaged() {
    CharCliContext* c = Ctx();
    const CharCliAgentBase* b = c ? c->controlledBase : nullptr;
    // True for 2.5 seconds after an event recorded by CharCliAgentBase::OnAgentValue; the
    // difference stays right across a clock wrap.
    return b && b->lastEventTime && Now() - b->lastEventTime < kEngagedMs;
}

void CharCliSetCameraInside(uint32_t inside) {
    if (CharCliContext* c = Ctx()) c->cameraInside = inside ? 1 : 0;
}

uint32_t CharCliIsCameraInside() {
    const CharCliContext* c = Ctx();
    return c ? c->cameraInside : 0;
}

void CharCliGetDesiredFacing(float* out) {
    if (!out) return;
    CharCliContext* c = Ctx();
    const CharCliAgentBase* b = c ? c->controlledBase : nullptr;
    out[0] = b ? b->desiredFacing[0] : 0.0f;
    out[1] = b ? b->desiredFacing[1] : 0.0f;
}

uint32_t CharCliIsControlledFrozen() {
    CharCliContext* c = Ctx();
    const CharCliAgentBase* b = c ? c->controlledBase : nullptr;
    // Returns the flag bit itself, so callers should test for nonzero rather than compare with 1.
    return b ? (b->flags & kCharBaseFrozen) : 0;
}
