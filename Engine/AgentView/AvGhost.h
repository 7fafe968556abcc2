// AvGhost: ghosts, free-standing models the agent view shows for a while (prefix Ghost): an
// effect at a position, a model following an agent or one of its link points, a beam between
// two agents, a model floating on the water. A ghost plays one sequence; when it ends the
// model's effects finish and the ghost goes. Timing runs on the agent view's triggers. Records
// are pooled: destroyed ghosts wait one frame in the recycle list before their memory is reused.
// Threads: main thread only; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvTrigger.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/MdlApi.h"

#include <cstdint>

// Ghost flag bits.
enum : uint32_t {
    kGhostRaiseToMiddle = 0x1, // an anchor position is raised by half the agent's height
    kGhostNoPreloadWait = 0x2, // create from a file even when it is not preloaded
    kGhostCreateFlags10 = 0x4, // model creation flags 10 instead of 2
    kGhostOnWater = 0x8,       // listed under its anchor; floats half an inch above the water
    kGhostEnding = 0x10,       // passed to the model's render (its effects finish)
    kGhostBeam = 0x20,         // the ends are the anchor's and the target's points
    kGhostMoved = 0x40,        // position or direction changed since the last render
    kGhostFollow = 0x80,       // follows the anchor
    kGhostFaceTarget = 0x100,  // faces the target
};

// Trigger kinds of ghosts.
constexpr uint32_t kGhostTriggerDestroy = 11;
constexpr uint32_t kGhostTriggerSequenceEnded = 12;
constexpr uint32_t kGhostTriggerPlayQueued = 17;
// The action kind whose sequences a kind 17 trigger plays.
constexpr uint32_t kGhostActionPlaySequence = 28;

struct AgentGhost;
using GhostEndProc = void (*)(AgentGhost* ghost);

struct AgentGhost {
    AgentId anchor;
    uint32_t linkKey;
    GhostEndProc endCallback;
    Vector2 direction;
    uint32_t flags;
    HModel model;
    AgentId target;
    Vector3 position;
    List<IAgentView::CTrigger> triggers;
    ListLink link;
};

// Each returns the live ghost, or null. The model gets its own reference.
AgentGhost* GhostCreate(HModel model, uint32_t sequenceId, float duration, const Vector3& position, uint32_t flags);
// Null when the file is not ready in the preload cache (unless flags has kGhostNoPreloadWait).
AgentGhost* GhostCreateFromFile(const wchar_t* name, uint32_t sequenceId, float duration, const Vector3& position,
                                uint32_t flags);
AgentGhost* GhostCreateAtAgent(HModel model, uint32_t sequenceId, float duration, AgentId agent, uint32_t flags);

// Plays the sequence (index 0 when the model has none of the id); a duration of 0 is the
// sequence's own, +infinity never ends.
void GhostPlay(AgentGhost* ghost, uint32_t sequenceId, float duration);
void GhostPlaySequence(AgentGhost* ghost, uint32_t sequenceId);
void GhostAttach(AgentGhost* ghost, AgentId anchor);
void GhostSetBeamTarget(AgentGhost* ghost, AgentId target);
void GhostFaceAgent(AgentGhost* ghost, AgentId target);
void GhostSetDirection(AgentGhost* ghost, float x, float y);
void GhostSetScale(AgentGhost* ghost, float scale);
void GhostSetTeamColor(AgentGhost* ghost, uint32_t team);
void GhostSetEndCallback(AgentGhost* ghost, GhostEndProc callback);
// The first ghost listed under the agent, or null.
AgentGhost* GhostFind(AgentId agent);
// Ends the ghost's sequence after delay seconds.
void GhostEnd(AgentGhost* ghost, float delay);
// Closes the model, cancels its triggers and retires the record (no end callback).
void GhostDestroy(AgentGhost* ghost);
// Per frame: recycles last frame's records, moves and draws the live ghosts. 1 when the draw
// list grew.
uint32_t GhostRenderAll(Array<HGrModel>* drawList, float elapsed);
// Destroys and frees every record and the table.
void GhostShutdown();

// Schedules a trigger of a ghost kind (11, 12 or 17) after delay seconds, attached to the ghost;
// callers attach action records of kind 28 to a kind 17 trigger for their sequences to play.
IAgentView::CTrigger* GhostAddTrigger(AgentGhost* ghost, uint32_t kind, float delay);
// The dispatcher of ghost triggers.
void GhostOnTrigger(IAgentView::CTrigger* trigger);
