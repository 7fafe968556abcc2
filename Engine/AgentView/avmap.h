// avmap: the agent view's map context and record pools (prefix AgentViewMap, ActionChar,
// EffectChar). The map context holds, for one game view, the current map's instance type (from
// the mission service) and its constant map row; the pools hold the queued actions and effects
// of the character and gadget views, so that queueing allocates no heap memory after the first
// records.
// Threads: main thread only; no lock.
#pragma once

#include "Base/rtl/List.h"
#include "Const/ConstGameTypes.h"
#include "Engine/Agent/Agent.h"

#include <cstddef>
#include <cstdint>

namespace IAgentView {

struct ActionChar;

// A queued effect of a character: its kind, the agent affected, the action it waits for (null
// when free), its link in the owning view's effect queue and in the tied action's effect list,
// and six argument words whose meaning depends on the kind.
struct EffectChar {
    uint32_t kind;
    AgentId agent;
    ActionChar* action;
    ListLink viewLink;
    ListLink actionLink;
    uint32_t p[6];
};

// A queued action of a character: its kind, the acting agent, the agent-view clock when it was
// queued, its links in the owning view's action queue, in the global list of queued actions and
// in the list of actions waiting for a timed event or trigger, the effects tied to it (linked
// through their action link) and six argument words.
struct ActionChar {
    uint32_t kind;
    AgentId agent;
    float time;
    ListLink viewLink;
    ListLink globalLink;
    ListLink eventLink;
    List<EffectChar> effects;
    uint32_t p[6];
};

} // namespace IAgentView

// 32-bit layouts: {kind, agent, action, 2 links, 6 words} and {kind, agent, time, 3 links, list
// head, 6 words}.
static_assert(sizeof(void*) != 4 || sizeof(IAgentView::EffectChar) == 52, "effect record layout");
static_assert(sizeof(void*) != 4 || sizeof(IAgentView::ActionChar) == 72, "action record layout");

// ---- Map context ----------------------------------------------------------------------------
// Reads the instance type and the current map's row (agent view start). A map id without a row
// leaves the row null (type and flags 0) and is logged.
void AgentViewMapInit();
// Forgets the row; the instance type becomes 2.
void AgentViewMapShutdown();
uint32_t AgentViewMapInstanceType();
// The map row's type field and flags word; 0 without a row.
uint32_t AgentViewMapType();
uint32_t AgentViewMapFlags();

// ---- Record pools ---------------------------------------------------------------------------
// A record with its links alone, its effect list empty and every other field 0.
IAgentView::ActionChar* ActionCharAlloc();
// Unties every effect tied to it, unlinks its three links (leaving a trigger's list it waits
// in) and returns it to the pool.
void ActionCharFree(IAgentView::ActionChar* action);
IAgentView::EffectChar* EffectCharAlloc();
// Unlinks both links and returns it to the pool.
void EffectCharFree(IAgentView::EffectChar* effect);
// Frees every block of both pools (agent view stop, process exit): no record may be in use.
void AgentViewPoolsRelease();
