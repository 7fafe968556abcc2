// agint: the agent world's internal records: the timer queue and its clients, the agent
// record, the cells, the notification hub, the display track's clock state and the world
// that holds them (slot 2 of the property context).
//
// Threads: main thread only; no lock.
#pragma once

#include "Engine/Agent/Agent.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/BitArray.h"

#include <cstdint>

namespace agint {
inline constexpr char kSrc[] = "agint";
inline constexpr char kSrcAgent[] = "AgAgent";
inline constexpr char kSrcTimer[] = "AgTimer";
inline constexpr char kSrcNotify[] = "AgNotify";
inline constexpr char kSrcCells[] = "AgMap";
} // namespace agint

// Agent flag bits.
enum : uint32_t {
    kAgentFlagCollides = 0x01,
    kAgentFlagNotSolid = 0x02,
    kAgentFlagTurnWhileMoving = 0x04,
    kAgentFlagNoEarlyStop = 0x08,
    kAgentFlagRemoved = 0x10000,
    kAgentFlagPlaced = 0x20000,
    kAgentFlagSidestep = 0x40000,
    kAgentFlagSpeedStaged = 0x80000,
    kAgentFlagsKept = 0x3F0000, // bits 16-21
};

// Events due at one instant before an advance gives up on that instant.
constexpr uint32_t kAgentBurstLimit = 4096;
constexpr uint32_t kAgentBurstFlagAt = 3072;
constexpr uint32_t kAgentCellSize = 2048;
constexpr float kAgentTypeMargin = 56.0f;
// Bounds whose cells fit the cells' signed bytes.
constexpr float kAgentBoundsMin = -262144.0f;
constexpr float kAgentBoundsMax = 258047.0f;

inline bool AgentTimeAfter(uint32_t a, uint32_t b) { return int32_t(a - b) > 0; }
inline uint32_t AgentNonZero(uint32_t t) { return t ? t : 1; }
PathPos AgentNonePos();
inline bool AgentIsNone(const PathPos& p) { return p.x == __builtin_inff() && p.y == __builtin_inff(); }

class CAgentTimer;
class CAgentTimerClient;
struct CAgentWorld;

// Base of everything that runs at a time of a timeline. Every client has a number for its life
// (numbers of destroyed clients are reused); a table by number, shared by all the queues, holds
// each client and its position in the heap of the queue it is in, so the heaps hold compact
// (due time, number) pairs and reordering one writes to that table, never to the clients.
// Main thread only.
class CAgentTimerClient {
public:
    CAgentTimerClient();
    CAgentTimerClient(const CAgentTimerClient&) = delete;
    CAgentTimerClient& operator=(const CAgentTimerClient&) = delete;
    // Leaves the queue.
    virtual ~CAgentTimerClient();
    virtual void OnTimer() = 0;

    bool IsQueued() const { return m_queue != nullptr; }
    uint32_t GetDueTime() const;
    // Sets the due time and (re)queues on the server or display timeline of the current world.
    void SetDueServer(uint32_t t);
    void SetDueDisplay(uint32_t t);
    // Sets the due time and (re)queues on a given queue (a queued client stays on its own).
    void SetDue(CAgentTimer* queue, uint32_t t);
    void Unqueue();
    // The second ordering word; a queued client takes its new place at once.
    void SetTieBreak(uint32_t word);
    uint32_t TieBreak() const { return m_tie; }

private:
    friend class CAgentTimer;
    CAgentTimer* m_queue = nullptr; // the queue holding it, or none
    uint32_t m_number;
    uint32_t m_due = 0; // while queued
    uint32_t m_tie = 0;
};

// A binary heap of (due time, client number), earliest due first (by signed difference, so the
// order holds across the clock's wrap), then the smaller tie-break word.
class CAgentTimer {
public:
    CAgentTimer() = default;
    CAgentTimer(const CAgentTimer&) = delete;
    CAgentTimer& operator=(const CAgentTimer&) = delete;
    // Clients still queued are let go (they are no longer queued).
    ~CAgentTimer();
    // Fires what comes due within ms; the time to the next due client, or -1 when none.
    int32_t Advance(uint32_t ms);
    // Queues an unqueued client at a due time; returns the due time minus the clock.
    uint32_t Schedule(CAgentTimerClient* client, uint32_t due);
    void SetTime(uint32_t t);
    uint32_t Clock() const { return m_clock; }
    uint32_t Count() const { return m_heap.Count(); }
    bool Busy() const { return m_busy != 0; }
    bool Burst() const { return m_burst != 0; }
    // Run at every step of an advance before the next due client is looked at.
    void SetFlushProc(void (*proc)()) { m_flush = proc; }

private:
    friend class CAgentTimerClient;
    struct Entry {
        uint32_t due;
        uint32_t number;
    };
    static bool Before(const Entry& a, const Entry& b);
    // Queues a client (it is queued here from then on).
    void Add(CAgentTimerClient* client, uint32_t due);
    // Takes the entry at heap position i out (its client is the caller's to mark unqueued).
    void RemoveAt(uint32_t i);
    void SiftUp(uint32_t i, Entry e, uint32_t top = 0);
    void SiftDown(uint32_t i, Entry e);

    uint32_t m_busy = 0;
    uint32_t m_burst = 0;
    Array<Entry> m_heap;
    uint32_t m_clock = 0;
    void (*m_flush)() = nullptr;
};

// Four signed bytes {x0, y0, x1, y1} in cell units, upper bounds exclusive.
struct AgentCellRect {
    int8_t x0, y0, x1, y1;
    bool operator==(const AgentCellRect& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
};
static_assert(sizeof(AgentCellRect) == 4, "cell rectangle is four bytes");

class AgentCells {
public:
    void SetGrid(AgentCellRect rect);
    uint32_t Move(uint32_t layer, AgentId id, AgentCellRect* stored, AgentCellRect next);
    BitArray& Query(BitArray& out, uint32_t layer, AgentCellRect rect) const;
    void CheckPoint(float x, float y) const;
    AgentCellRect Clip(AgentCellRect r) const;
    AgentCellRect Grid() const { return m_grid; }
    const BitArray& Cell(uint32_t layer, int32_t cx, int32_t cy) const;

private:
    void Update(uint32_t layer, AgentId id, AgentCellRect r, bool set);
    // Per cell and layer, the set of agents touching it, and the same agents as a list, so
    // that a query costs the agents it finds rather than the width of the highest id.
    Array<BitArray> m_layer[2];
    Array<Array<AgentId>> m_members[2];
    AgentCellRect m_grid{0, 0, 0, 0};
};

// Square of half-size e around (x, y) in cells, upper bounds exclusive.
AgentCellRect AgentSquareToCells(float x, float y, float e);
float AgentContactTime(float d2, float v2, float dot, float c2);
// Unit vector by the fast approximate inverse square root; a zero vector stays zero.
Vector2 AgentFastNormalize(Vector2 v);

// The map's path queries through the table; answers are checked before they are used.
uint32_t AgentMapIsOnMap(const PathPos& p);
// Seconds until the touch; a negative or non-finite answer is logged and counts as 0.
float AgentMapSweep(const PathPos& start, Vector2 velocity, float radius, const Rect& limits, Vector2* touch,
                    float* clearance);
uint32_t AgentMapProbe(const PathPos& from, Vector2 delta, PathPos points[4]);
uint32_t AgentMapFind(const PathPos& from, const PathPos& to, float limit, PathPos points[4]);
float AgentMapDistance(const PathPos& a, const PathPos& b, float limit, uint32_t straight);

class CAgent : public CAgentTimerClient {
public:
    // Creation from message 33: the move and turn end times are already in the timeline's clock.
    struct Init {
        AgentId id;
        uint32_t definition, type, flags;
        PathPos position;
        Vector2 direction;
        uint32_t movementMode;
        float baseSpeed, speedFactor, radius;
        uint32_t teamCode;
        float teamRadius;
        uint32_t moveEnd, turnEnd, stateTime, sidesteps;
        Vector2 velocity;
        PathPos finalDest;
        AgentId target;
        PathPos legDest;
    };
    CAgent(uint32_t timeline, const Init& init);
    ~CAgent() override;
    void OnTimer() override;

    // Queries.
    PathPos GetPositionAt(uint32_t t) const;
    PathPos InterpolatePosition(uint32_t t) const;
    // The same with the world given (the contact loops look it up once, not per agent).
    PathPos GetPositionAt(uint32_t t, const CAgentWorld* w) const;
    PathPos InterpolatePosition(uint32_t t, const CAgentWorld* w) const;
    float GetHeadingAt(uint32_t t);
    Vector2 GetDirectionAt(uint32_t t);
    float HeadingAt(uint32_t t);
    uint32_t GetSyncValue() const;
    bool Moving() const { return moveEnd != 0; }
    bool Turning() const { return turnEnd != 0; }
    bool Placed() const { return (flags & kAgentFlagPlaced) != 0; }
    bool Removed() const { return (flags & kAgentFlagRemoved) != 0; }
    uint32_t Now() const;

    // Operations.
    void UpdateTo();
    void MoveTo(const PathPos& destination, AgentId targetAgent, int32_t plane);
    void StartMove(const PathPos& destination, bool sidestep, bool face);
    void Place(const PathPos& p);
    void SetPosition(const PathPos& p);
    void StopMove();
    void SetSpeed(float factor, uint32_t mode);
    uint32_t HasSpeed(float factor, uint32_t mode) const { return factor == speedFactor && mode == movementMode; }
    void SetBaseSpeed(float speed);
    void SetFacing(Vector2 v, uint32_t mode);
    void TurnTo(float heading, float rate);
    void StartTurn();
    void StopTurn();
    void SetFlags(uint32_t f);
    void SetTeamCode(uint32_t code);
    void SetDefinition(uint32_t word) { definition = word; }
    void Remove();
    void Reschedule(uint32_t a);
    uint32_t UpdateCells(uint32_t now, const PathPos& p);
    // Collision with the map and the other agents.
    float ContactDistanceSq(const CAgent& other) const;
    float ContactDistanceSq(const CAgent& other, const CAgentWorld* w) const;
    uint32_t CheckPathBlock(uint32_t now, const PathPos& p);
    uint32_t CheckContacts(uint32_t now, const PathPos& p, bool all, bool force);
    void UpdateOthersContacts(uint32_t now, const PathPos& p, bool all, bool force);
    PathPos FindSidestep(const PathPos& p, Vector2 blocking, float clearanceSq);
    uint32_t IsSegmentClear(const PathPos& from, const PathPos& to);
    // Stops where the agent is: notification 4 on the display timeline.
    void StopBlocked(const PathPos& p);
    Rect SolidLimits() const;
    void OnMoveEnd(uint32_t a);
    // The display record takes over the server record's motion (and turn).
    void CopyFrom(CAgent* server, bool withTurn);
    void OnTurnEnd(uint32_t a);

    AgentId id;
    uint32_t definition;
    uint32_t type;
    uint32_t flags;
    uint32_t timeline;
    uint32_t cellExit = 0, pathCheck = 0, contactCheck = 0, moveEnd = 0, turnEnd = 0;
    uint32_t moveCookie = 0, turnCookie = 0;
    uint32_t stateTime;
    float baseSpeed, speedFactor;
    uint32_t sidesteps = 0;
    PathPos position;
    PathPos legDest;
    AgentId target = 0;
    PathPos finalDest;
    Vector2 velocity{0, 0};
    float heading;
    Vector2 direction;
    uint32_t movementMode;
    float turnRate = 0, turnTarget = 0;
    float radius;
    uint32_t teamCode;
    float teamRadius;
    AgentCellRect cells[2]{{0, 0, 0, 0}, {0, 0, 0, 0}};

private:
    void Post(uint32_t code, uint32_t value);
};

struct AgentListener {
    uint32_t stamp;
    AgentNotifyProc proc;
    void* data;
};
struct AgentPost {
    AgentNotifyProc proc;
    AgentNotifyRecord record;
};

struct AgentNotifyHub {
    uint32_t current = 0;
    Array<AgentListener> listeners;
    Array<AgentPost> pending[2];
};

struct AgentTimeline {
    Array<CAgent*> agents;
    AgentCells cells;
    // Ids whose record has started a move since it last stood still. A bit is set whenever a
    // move starts and cleared when the record is placed; a bit left set only costs a look.
    BitArray movers;
    CAgentTimer timer;
    CAgent* Get(AgentId id) const { return id < agents.Count() ? agents[id] : nullptr; }
};

// One straight segment of an agent's recorded motion: it starts at its position and time
// and ends at the next newer node (or, for the head, at the entry's last destination and end).
struct AgentHistoryNode {
    uint32_t time;
    AgentHistoryNode* next; // older
    PathPos position;
    Vector2 velocity;
    float baseSpeed, factor;
    uint32_t mode;
};
constexpr uint32_t kAgentHistoryBlockNodes = 256;
struct AgentHistoryBlock {
    uint32_t used;
    AgentHistoryNode nodes[kAgentHistoryBlockNodes];
};
struct AgentTrackEntry {
    uint32_t predicted;
    AgentHistoryNode* head; // newest
    PathPos lastDest;
    uint32_t lastEnd;
};

// The controlled-agent track: the display clock's rate state, the recorded server moves of
// every agent that the display records follow, and the prediction of the agent the player
// steers.
class CAgentTrack {
public:
    CAgentTrack() { entries.SetStep(9); }
    ~CAgentTrack() { FreeAll(); }
    CAgentTrack(const CAgentTrack&) = delete;
    CAgentTrack& operator=(const CAgentTrack&) = delete;

    void Reconcile();
    void OnAgentMove(CAgent* record);
    void Mark(AgentId id);
    void Unmark(AgentId id);
    bool IsPredictedOrControlled(AgentId id) const {
        return (controlled && id == controlled) || (id < entries.Count() && entries[id].predicted);
    }
    bool IsPredicted(AgentId id) const { return id < entries.Count() && entries[id].predicted; }
    void SetPredicted(AgentId id, bool on) { on ? Mark(id) : Unmark(id); }
    void ResyncAll();
    void AddAgent(AgentId id);
    void RemoveAgent(AgentId id);
    // Puts one agent's display record back on its server record and drops its history.
    void Resync(AgentId id, const char* reason);
    void Record(AgentTrackEntry& entry, CAgent* record);
    AgentTrackEntry* Entry(AgentId id) { return id < entries.Count() ? &entries[id] : nullptr; }
    uint32_t BlockCount() const { return blocks.Count(); }
    // A timeline's clock was set: the histories kept in its times move along.
    void ShiftTimes(uint32_t timeline, uint32_t shift);
    uint32_t HistoryLength(AgentId id) const;

    uint32_t count = 0;
    uint32_t carry = 0;
    AgentId controlled = 0;
    uint32_t prevSince = 0;
    MsgConn* conn = nullptr;

private:
    AgentHistoryNode* AllocNode(uint32_t time);
    void Recycle(AgentHistoryBlock* block);
    void FreeAll();
    bool FollowHistory(uint32_t a, const PathPos& q, Vector2 v, AgentTrackEntry& entry, PathPos* target,
                       PathPos* dest, AgentHistoryNode** node);
    bool CheckPrediction(AgentTrackEntry& entry, CAgent* record);

    Array<AgentHistoryBlock*> blocks; // oldest first
    Array<AgentTrackEntry> entries;
};

struct CAgentWorld {
    CAgentWorld();
    BitArray scratch[2];
    AgentTypeEntry types[kAgentTypeCount]{};
    AgentNotifyHub hub;
    AgentTimeline timelines[2];
    Rect bounds{0, 0, 0, 0};
    int32_t drift = 0;
    uint32_t sinceTime = 0;
    uint32_t pathingMismatch = 0;
    CAgentTrack track;
};

// The current context's world (created on first use).
CAgentWorld* AgentWorld();
bool AgentInBounds(const CAgentWorld* w, float x, float y);
// Posts a notification about an agent (nothing when it or the other was removed).
void AgentNotifyPost(uint32_t code, AgentId agent, const AgentId* other, uint32_t value);
// The lag messages on the world's connection.
void AgentSendLag(uint32_t code);
// Handler side of message 31 and 32.
void AgentOnServerTime(uint32_t delta);
void AgentOnSetTime(uint32_t time);
