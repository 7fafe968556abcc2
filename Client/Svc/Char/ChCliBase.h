// ChCliBase: the character service's record of every character agent (agent type 1). It
// carries the agent's identity, look identity, equipment words and held-item type and, for
// the player's own character, the client side of walking, path walking, keyboard turning,
// facing and following, with a waypoint list fed to the agent world one step at a time and
// two timers on the agent world's server clock that share one queue entry.
// Threads: the main thread only; no lock.
#pragma once

#include "Client/Svc/Common/SvcNeighbour.h"
#include "Engine/AgentView/AvStatusFlags.h"

#include <cstdint>

constexpr uint32_t kCharCliWaypoints = 8;

// Base flags.
enum : uint32_t {
    kCharBaseFrozen = 0x01,
    kCharBaseControlled = 0x02,
    kCharBaseAutoFacing = 0x04,
    kCharBaseNpcFlag10 = 0x08,
    kCharBaseNpcFlag20 = 0x10,
    kCharBaseNoTurn = 0x20,
    kCharBaseListed = 0x40,
};
// Status flags of the agent (the others: CharStatusFlags).
constexpr uint32_t kCharStatusNoMove = 0x100;

struct CharCliAgentBase {
    SvcTimedRecord* timer; // the one queue entry of both timers
    bool scheduled;
    uint32_t due;
    uint32_t agent;
    uint32_t identity;
    uint32_t lookIdentity;
    uint32_t compositeMask;
    uint32_t itemSlots[9];
    uint32_t heldItemType;
    float desiredFacing[2];
    float moveDirection[2];
    uint32_t moveCode;
    uint32_t moveMode;
    uint32_t flags;
    uint32_t moveTag;
    float speedFactor;
    SvcPathPos waypoints[kCharCliWaypoints];
    SvcPathPos lastEventPosition;
    float turnInput;
    float lastHeading;
    float lastRate;
    uint32_t statusFlags;
    uint32_t armedTimers;
    uint32_t turnDue;
    uint32_t followDue;
    uint32_t lastEventTime;
    uint32_t lastMoveTime;

    void OnAgentValue(uint32_t kind, uint32_t other, uint32_t value);
    void SetStatusFlags(uint32_t status);
    void SetItemSlot(uint32_t slot, uint32_t item);
};

// The agent-type-1 procedure: a new base record for the agent and its notification procedure.
SvcAgentNotifyProc CharCliCreateAgent(uint32_t agent, uint32_t identity, void** data);
// The notification procedure of character agents: (type, agent id, base record, value).
void CharCliAgentNotify(uint32_t type, uint32_t agent, void* data, uint32_t value);
// The base record of a character agent, or null.
CharCliAgentBase* CharCliGetAgentBase(uint32_t agent);
// Destroys a base record without notifications (context destruction).
void CharCliDestroyAgentBase(CharCliAgentBase* base);

// Stops the base's walking: clears the local track and the path, stamps the last move time,
// arms the follow timer; for the controlled character broadcasts 0x1000004F.
void CharCliStopMoving(CharCliAgentBase* base);
