// AvSelect: the agents the player's interaction is about (prefix AgentSelect): the selected
// agent (the current target), the hovered agent (picked automatically every second frame by
// where the camera looks or by nearness) and the marked agent. It decides which views show the
// highlight ring and the hover mark, saves and restores the ids while the views are hidden,
// selects a character again once its removed view comes back, builds the selection rings and
// places the walk-target marker.
// Threads: main thread only; no lock.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvModules.h"

#include <cstdint>

struct AgentGhost;

// UI notification of a selection or hover change; the record is six u32: highlight target,
// highlight changed, hovered, hovered changed, selected, selected changed.
constexpr uint32_t kAvNotifySelection = 0x10000020;
struct AgentSelectNotify {
    uint32_t highlight;
    uint32_t highlightChanged;
    uint32_t hovered;
    uint32_t hoveredChanged;
    uint32_t selected;
    uint32_t selectedChanged;
};
static_assert(sizeof(AgentSelectNotify) == 24, "selection notification record");

// Content files of the rings and the walk-target marker.
constexpr FileId kAgentSelectRingFileA = 0x2381;
constexpr FileId kAgentSelectRingFileB = 0x2383;
constexpr FileId kAgentSelectWalkMarkerFile = 0x2389;

void AgentSelectInit();
void AgentSelectShutdown();

// Changes the selected and hovered agents together. An id without a view (ids come from the
// services and the server) is logged and nothing changes.
void AgentSelectSet(AgentId selected, AgentId hovered);
void AgentSelectSetSelected(AgentId id);
void AgentSelectSetMarked(AgentId id);

AgentId AgentSelectGetSelected();
AgentId AgentSelectGetHovered();
AgentId AgentSelectGetMarked();

// The hover pick modes (by camera facing, by nearness); a change picks again at once. Each
// answers the mode's previous state.
uint32_t AgentViewSetHoverFacing(uint32_t on);
uint32_t AgentViewSetHoverNearest(uint32_t on);

void AgentSelectUpdate(float elapsed);
void AgentSelectRefreshHover();
AgentId AgentSelectPickFacing();
AgentId AgentSelectPickNearest();
uint32_t AgentSelectIsSelectable(AgentId id);
void AgentSelectSuspend(uint32_t suspend);

void AgentSelectOnViewAdded(AgentId id);
void AgentSelectOnViewRemoved(AgentId id, uint32_t rememberForReselect);
void AgentSelectOnViewReplaced(AgentId id);

// A ring overlay of style 0 to 2 (0 when the map makes none).
AvRing AgentSelectCreateRing(uint32_t style, float radius);

// Places the walk-target marker at a ground position, replacing the previous one.
void AgentSelectShowWalkTarget(const PathPos& pos);

// Sets the module-table entries of selection, picking, ghosts and flags.
void AgentViewRegisterSelection();
