// AgApi: the world in its property slot, the display clock's rate, the time messages'
// effect on both clocks, and the functions that the services and the game view call.
#include "Engine/Agent/AgTest.h"
#include "Engine/Agent/agint.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Ed/EdError.h"
#include "Net/Gc/GcGame.h"
#include "Net/Msg/Msg.h"

#include <cmath>
#include <new>

using agint::kSrc;

namespace {

// Ages of the last server time message between which the display clock slows from full rate to a
// stop. They lie 2000 ms apart, the divisor in AgentAdvanceTime, so change them together.
constexpr uint32_t kLagAfterMs = 1250;
constexpr uint32_t kStandStillMs = 3250;

void* WorldCreate() {
    void* p = MemAlloc(sizeof(CAgentWorld), 0, kSrc, __LINE__);
    return new (p) CAgentWorld();
}

// Removes what is left without notifying anyone: the context is going away.
void WorldDestroy(void* object) {
    auto* w = static_cast<CAgentWorld*>(object);
    // Placement new in WorldCreate pairs with this explicit destructor call and MemFree; a plain
    // delete would not match MemAlloc.
    w->~CAgentWorld();
    MemFree(w);
}

// Sets a timeline's clock; every time held by its agents and its queue moves by the same
// amount, so that each motion goes on from where it stood.
void SetTimelineTime(AgentTimeline& t, uint32_t time) {
    // Unsigned wraparound lets the shift go backwards too: from clock 500 to time 100 it is 2^32 -
    // 400, and adding that subtracts 400.
    const uint32_t shift = time - t.timer.Clock();
    CAgentWorld* w = AgentWorld();
    w->track.ShiftTimes(&t == &w->timelines[1] ? 1 : 0, shift);
    for (CAgent* a : t.agents) {
        if (!a) continue;
        a->stateTime += shift;
        // A zero field means no event and must stay zero. A shifted time that lands on zero is
        // made nonzero, or the event would be lost.
        for (uint32_t* f : {&a->moveEnd, &a->turnEnd, &a->cellExit, &a->pathCheck, &a->contactCheck})
            if (*f) *f = AgentNonZero(*f + shift);
    }
    // Set last, because the shift is measured from the old clock.
    t.timer.SetTime(time);
}

CAgent* DisplayAgent(AgentId id) {
    CAgent* a = AgentWorld()->timelines[1].Get(id);
    ED_ASSERT(a != nullptr, kSrc, __LINE__);
    return a;
}

} // namespace

// Each context has its own world, so there must be a current context when the slot is still empty.
CAgentWorld* AgentWorld() {
    void* p = PropGet(PropSlotAgentWorld);
    if (!p) {
        // The world comes into being at the first use of its slot in a context.
        ED_ASSERT(PropGetCurrent() != PropNoContext(), kSrc, __LINE__);
        p = WorldCreate();
        PropSet(PropSlotAgentWorld, p);
    }
    return static_cast<CAgentWorld*>(p);
}

// The edges count as inside. A NaN coordinate fails every comparison and is therefore outside.
bool AgentInBounds(const CAgentWorld* w, float x, float y) {
    return x >= w->bounds.left && y >= w->bounds.top && x <= w->bounds.right && y <= w->bounds.bottom;
}

void AgentWorldInit() {
    PropSetCreateProc(PropSlotAgentWorld, &WorldCreate);
    PropSetDestroyProc(PropSlotAgentWorld, &WorldDestroy);
}

void AgentInit() {
    AgentWorldInit();
    AgentMsgRegister();
    GcGameSetConnectionProc(&AgentSetConnection);
}

// Without a connection the message is dropped, not kept for later. The record is the bare
// four-byte code.
void AgentSendLag(uint32_t code) {
    CAgentWorld* w = AgentWorld();
    if (!w->track.conn) return;
    const uint32_t record = code;
    MsgConnSend(w->track.conn, 4, &record);
}

// Moves the display clock by elapsed time scaled in 32nds. While server times arrive, the rate is
// 33 when the display is over 250 ms behind, 31 when it is over 50 ms ahead, and 32 otherwise.
// After 1250 ms of silence it falls in a line: 16 at 2250 ms, 0 at 3250 ms.
int32_t AgentAdvanceTime(int32_t elapsedMs) {
    ED_ASSERT(elapsedMs >= 0, kSrc, __LINE__);
    CAgentWorld* w = AgentWorld();
    const uint32_t elapsed = uint32_t(elapsedMs);
    w->sinceTime += elapsed;
    const uint32_t s = w->sinceTime;
    uint32_t r;
    if (s >= kStandStillMs) r = 0;
    else if (s >= kLagAfterMs) r = 32 - (s - kLagAfterMs) * 32 / 2000;
    else r = w->drift > 250 ? 33 : w->drift < -50 ? 31 : 32;
    ED_ASSERT(r <= 33, kSrc, __LINE__);
    // The remainder is carried so that short frames lose nothing: at rate 33, 16 ms gives 528,
    // which is 16 ms and 16 left over; the next 16 ms gives 544, which is 17 ms. The product is
    // 64-bit so that a long elapsed time cannot overflow it.
    const uint64_t carry = uint64_t(w->track.carry) + uint64_t(elapsed) * r;
    const uint32_t scaled = uint32_t(carry >> 5);
    w->track.carry = uint32_t(carry & 31);
    // Comparing with the previous call's value sends one message at each crossing of the limit,
    // not one per frame: 12 when silence sets in, 13 when it is over.
    if (s >= kLagAfterMs && w->track.prevSince < kLagAfterMs) AgentSendLag(12);
    if (s < kLagAfterMs && w->track.prevSince >= kLagAfterMs) AgentSendLag(13);
    w->track.prevSince = s;
    // Runs before the display clock advances, so it still sees the clock of the previous call.
    w->track.Reconcile();
    w->timelines[1].timer.Advance(scaled);
    return -1;
}

void AgentOnServerTime(uint32_t delta) {
    CAgentWorld* w = AgentWorld();
    w->timelines[0].timer.Advance(delta);
    w->sinceTime = 0;
    // Positive when the display is behind the server. The signed difference stays right when the
    // clocks wrap.
    w->drift = int32_t(w->timelines[0].timer.Clock() - w->timelines[1].timer.Clock());
    if (w->drift < -10000) {
        w->timelines[1].timer.Advance(0x7FFFFFFFu);
        w->drift = 0;
    }
    // More than a second behind is made up in one jump; at rate 33 the display gains only 1 ms in
    // 32, so 1000 ms would take 32 seconds.
    if (w->drift > 1000) {
        w->timelines[1].timer.Advance(uint32_t(w->drift));
        w->drift = 0;
    }
    // Comes after the clocks have moved, so notifications posted by events on the way are
    // delivered in this call.
    AgentNotifyFlush();
}

void AgentOnSetTime(uint32_t time) {
    CAgentWorld* w = AgentWorld();
    // Whatever is still pending is delivered at the clocks it was posted at.
    if (!AgentNotifyIsIdle()) AgentNotifyFlush();
    w->drift = 0;
    w->sinceTime = 0;
    // Both clocks get the same time, which agrees with the zero drift set above.
    SetTimelineTime(w->timelines[0], time);
    SetTimelineTime(w->timelines[1], time);
}

// Marks agents removed without deleting their records. With flag 1, an advance of 0 ms before and
// after runs Reconcile without adding elapsed time.
void AgentWorldClear(uint32_t flag) {
    CAgentWorld* w = AgentWorld();
    if (flag == 1) AgentAdvanceTime(0);
    // Ids run from the highest down to 1, and slot 0 is not visited; an empty table ends the loop
    // at the first test.
    for (AgentTimeline& t : w->timelines)
        for (uint32_t id = t.agents.Count(); id-- > 1;)
            if (CAgent* a = t.agents[id]; a && !a->Removed()) a->Remove();
    if (flag == 1) AgentAdvanceTime(0);
}

// The entry belongs to the current context's world, so each context needs its own registration.
// Registering a type again overwrites its entry, and the returned pointer refers to that same
// slot.
const AgentTypeEntry* AgentRegisterType(uint32_t type, AgentTypeProc proc) {
    ED_ASSERT(type >= 1 && type <= 8, kSrc, __LINE__);
    CAgentWorld* w = AgentWorld();
    w->types[type] = {proc, kAgentTypeMargin};
    return &w->types[type];
}

void AgentSetPathingMismatch() { AgentWorld()->pathingMismatch = 1; }

Vector2 AgentGetDirection(AgentId id) {
    CAgent* a = DisplayAgent(id);
    return a->GetDirectionAt(a->Now());
}

PathPos AgentGetPosition(AgentId id) {
    CAgent* a = DisplayAgent(id);
    const PathPos p = a->GetPositionAt(a->Now());
    ED_ASSERT(AgentInBounds(AgentWorld(), p.x, p.y), kSrc, __LINE__);
    return p;
}

uint32_t AgentGetTeamCode(AgentId id) { return DisplayAgent(id)->teamCode; }
Vector2 AgentGetVelocity(AgentId id) { return DisplayAgent(id)->velocity; }

// Looks in timeline 0, unlike the getters above, which read the display record. An unknown id
// gives zero type and null data instead of an assertion, and data is also null when the id lies
// beyond the listener table.
uint32_t AgentGetTypeAndData(AgentId id, uint32_t* type, void** data) {
    CAgentWorld* w = AgentWorld();
    CAgent* a = w->timelines[0].Get(id);
    if (!a) {
        *type = 0;
        *data = nullptr;
        return 0;
    }
    *type = a->type;
    *data = id < w->hub.listeners.Count() ? w->hub.listeners[id].data : nullptr;
    return 1;
}

// An agent stops being valid at Remove, even while its record is still in the table.
uint32_t AgentIsValid(AgentId id) {
    CAgent* a = AgentWorld()->timelines[1].Get(id);
    return a && !a->Removed() ? 1 : 0;
}

// The cookie is stored first because StopMove posts it with the notification; it replaces the
// cookie of the move being stopped.
void AgentStopMove(AgentId id, uint32_t cookie) {
    CAgent* a = DisplayAgent(id);
    a->moveCookie = cookie;
    a->StopMove();
}

void AgentStopTurn(AgentId id, uint32_t cookie) {
    CAgent* a = DisplayAgent(id);
    a->turnCookie = cookie;
    a->StopTurn();
}

void AgentSetFacing(AgentId id, Vector2 direction, uint32_t mode) {
    ED_ASSERT(mode <= 15, kSrc, __LINE__);
    CAgent* a = DisplayAgent(id);
    AgentWorld()->track.Mark(id);
    a->SetFacing(direction, mode);
}

void AgentMoveTo(AgentId id, PathPos destination, float speedFactor, uint32_t mode, uint32_t cookie) {
    ED_ASSERT(!AgentIsNone(destination), kSrc, __LINE__);
    ED_ASSERT(speedFactor >= 0.01f && speedFactor <= 1.0f, kSrc, __LINE__);
    CAgentWorld* w = AgentWorld();
    ED_ASSERT(AgentInBounds(w, destination.x, destination.y), kSrc, __LINE__);
    CAgent* a = DisplayAgent(id);
    w->track.Mark(id);
    // Only the low four bits count, so 17 acts as mode 1 and the range check in SetSpeed holds.
    mode &= 15;
    if (!a->HasSpeed(speedFactor, mode)) a->SetSpeed(speedFactor, mode);
    // Set before MoveTo, so that whatever ends this move reports this cookie. MoveTo then gets no
    // target agent and keeps the present plane.
    a->moveCookie = cookie;
    a->MoveTo(destination, 0, -1);
}

void AgentTurnTo(AgentId id, uint32_t cookie, float heading, float rate) {
    // A heading that is not finite is let through: it asks for an endless turn, and the sign of an
    // infinity gives its direction.
    if (std::isfinite(heading)) ED_ASSERT(heading >= -3.1415927f && heading <= 3.1415927f, kSrc, __LINE__);
    ED_ASSERT(rate > 0, kSrc, __LINE__);
    // The limits keep durations reasonable: half a turn takes about 100 seconds at the slowest
    // rate and 50 ms at the fastest.
    rate = std::fmin(std::fmax(rate, 0.03141593f), 62.831856f);
    CAgent* a = DisplayAgent(id);
    a->turnCookie = cookie;
    a->TurnTo(heading, rate);
}

uint32_t AgentEndPrediction(AgentId id) {
    AgentWorld()->track.Unmark(id);
    return 0;
}

void AgentResyncAll() { AgentWorld()->track.ResyncAll(); }

// Null is a valid value and silences AgentSendLag.
void AgentSetConnection(MsgConn* conn) { AgentWorld()->track.conn = conn; }

// Widens the map by 1024 on each side, then holds each edge to the allowed range. Inverted edges
// collapse to zero size, so that the clamping in InterpolatePosition always has a lower bound no
// greater than the upper one.
void AgentWorldSetBounds(const Rect& map) {
    CAgentWorld* w = AgentWorld();
    float b[4] = {map.left - 1024, map.top - 1024, map.right + 1024, map.bottom + 1024};
    bool clamped = false;
    for (float& v : b) {
        const float c = std::isnan(v) ? 0.0f : std::fmin(std::fmax(v, kAgentBoundsMin), kAgentBoundsMax);
        // NaN differs from every value, itself included, so a NaN edge replaced by 0 also counts
        // as clamped and gets logged.
        clamped |= c != v;
        v = c;
    }
    if (b[2] < b[0]) b[2] = b[0], clamped = true;
    if (b[3] < b[1]) b[3] = b[1], clamped = true;
    if (clamped)
        LogPrintfA(LogProblem, "Agent world bounds clamped to (%d, %d)-(%d, %d)", int(b[0]), int(b[1]), int(b[2]),
                   int(b[3]));
    w->bounds = {b[0], b[1], b[2], b[3]};
    const float s = float(kAgentCellSize);
    // Cell indices are stored in eight signed bits, so the allowed bounds divided by the cell size
    // must fit there. The far edges are one past the cell that holds the bound.
    const AgentCellRect grid{int8_t(std::floor(b[0] / s)), int8_t(std::floor(b[1] / s)),
                             int8_t(std::floor(b[2] / s) + 1), int8_t(std::floor(b[3] / s) + 1)};
    for (AgentTimeline& t : w->timelines) t.cells.SetGrid(grid);
}

uint32_t AgentWorldContains(float x, float y) { return AgentInBounds(AgentWorld(), x, y) ? 1 : 0; }

uint32_t AgentGetServerTime() { return AgentWorld()->timelines[0].timer.Clock(); }

// ---- Test hooks -----------------------------------------------------------------------------

void AgentSetClocksForTest(uint32_t server, uint32_t display) {
    CAgentWorld* w = AgentWorld();
    SetTimelineTime(w->timelines[0], server);
    SetTimelineTime(w->timelines[1], display);
}
// Goes straight to the timer, past the rate, the carry and the lag messages of AgentAdvanceTime.
void AgentAdvanceDisplayForTest(uint32_t ms) { AgentWorld()->timelines[1].timer.Advance(ms); }
void AgentAdvanceServerForTest(uint32_t ms) { AgentWorld()->timelines[0].timer.Advance(ms); }
uint32_t AgentGetDisplayTimeForTest() { return AgentWorld()->timelines[1].timer.Clock(); }
// carry is in 32nds of a millisecond, as AgentAdvanceTime keeps it, so 0 to 31 is its normal
// range.
void AgentSetDriftForTest(int32_t drift, uint32_t carry) {
    AgentWorld()->drift = drift;
    AgentWorld()->track.carry = carry;
}
uint32_t AgentGetCarryForTest() { return AgentWorld()->track.carry; }
int32_t AgentGetDriftForTest() { return AgentWorld()->drift; }
// Only the lowest bit of timeline is used, so the index stays within the two timelines.
CAgent* AgentGetRecordForTest(uint32_t timeline, AgentId id) { return AgentWorld()->timelines[timeline & 1].Get(id); }
uint32_t AgentTableCountForTest(uint32_t timeline) { return AgentWorld()->timelines[timeline & 1].agents.Count(); }
uint32_t AgentListenerCountForTest() { return AgentWorld()->hub.listeners.Count(); }
void AgentSetPredictedForTest(AgentId id, bool on) { AgentWorld()->track.SetPredicted(id, on); }
