// AvTrigger: the agent view's timed triggers (prefix AgentTrigger). A trigger fires once at a
// due time of the trigger clock (seconds, a double that starts at 0 with every agent view
// start and moves only in AgentTriggerAdvance): an agent trigger goes to the OnTrigger
// operation of its agent's view (dropped silently when the agent has none), a callback trigger
// to its callback. Triggers come from a node pool and wait in one binary heap by due time;
// triggers of one due time come out in the order that heap gives them (a new one stays below
// a parent of its own due time). Receivers may create, fire and cancel triggers, their own
// included: a trigger cancelled while it fires is freed once, by the firing loop.
// Threads: main thread only; no lock.
#pragma once

#include "Base/rtl/List.h"
#include "Engine/Agent/Agent.h"

#include <cstdint>

namespace IAgentView {

struct ActionChar;
class CTrigger;
using TriggerProc = void (*)(CTrigger* trigger);

class CTrigger {
public:
    CTrigger() = default;
    CTrigger(const CTrigger&) = delete;
    CTrigger& operator=(const CTrigger&) = delete;
    virtual ~CTrigger() = default;

    // The queue holding it (null when not queued) and the node's number in the pool, by which
    // the queue finds the node and keeps its place; then the due time, the queue's key.
    const void* queue = nullptr;
    uint32_t number = 0;
    float due = 0;
    // In the owner's list of pending triggers (the owner picks the list); alone when free.
    ListLink ownerLink;
    AgentId agentId = 0; // 0 for a callback trigger
    uint32_t fired = 0;  // 1 from the moment it starts firing
    uint32_t kind = 0;   // what it means to its receiver
    TriggerProc callback = nullptr;
    uint32_t value = 0;
    uintptr_t data = 0;
    // Queued actions waiting on the trigger (linked through their event link); they are
    // unlinked, not freed, when the trigger goes.
    List<ActionChar> attached;
};

} // namespace IAgentView

// 32-bit layout: {vtable, queue, number, due, owner link, agent, fired, kind, callback, value,
// data, attached list head}.
static_assert(sizeof(void*) != 4 || sizeof(IAgentView::CTrigger) == 60, "trigger record layout");

struct AgentTriggerArgs {
    float delay; // seconds from now
    uint32_t value;
    uintptr_t data;
};

// The clock to 0 (agent view start).
void AgentTriggerInit();
// An agent trigger due at clock + delay. Callers that may cancel it link it into a list of
// their own through ownerLink.
IAgentView::CTrigger* AgentTriggerCreate(uint32_t kind, AgentId agentId, const AgentTriggerArgs& args);
// A callback trigger (agent 0).
IAgentView::CTrigger* AgentTriggerCreateCallback(uint32_t kind, IAgentView::TriggerProc callback,
                                                 const AgentTriggerArgs& args);
// Moves the clock by the elapsed seconds and fires every trigger now due, in due order,
// triggers created or cancelled by receivers included.
void AgentTriggerAdvance(double elapsedSeconds);
// Fires the trigger at once and destroys it. A trigger that is firing already is an error of
// the caller (asserted).
void AgentTriggerFireNow(IAgentView::CTrigger* trigger);
// Takes the trigger out of the queue and its owner's list and destroys it, unless it is firing
// (the firing loop destroys it then).
void AgentTriggerCancel(IAgentView::CTrigger* trigger);
// Destroys every trigger without firing it and frees the pool (agent view stop).
void AgentTriggerShutdown();
// The trigger clock, seconds.
double AgentTriggerGetClock();
// The offset of ownerLink inside a trigger, for owners' lists of pending triggers.
uint32_t AgentTriggerOwnerLinkOffset();
