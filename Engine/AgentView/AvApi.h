// AvApi: the agent-view facade. The in-game view starts and stops the agent view with the map,
// runs its per-frame update and render and tells it the camera; the character client, the
// gadget service and the item service create and remove views through it as agents come and
// go; the cinematic service brackets cinematics with the full-opacity presentation.
// Threads: main thread only; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

// UI notifications of the facade.
constexpr uint32_t kAvNotifyCharacterAdded = 0x10000007;
constexpr uint32_t kAvNotifyCharacterRemoved = 0x10000008;
constexpr uint32_t kAvNotifyControlled = 0x10000022;
constexpr uint32_t kAvNotifyMarkerObserved = 0x1000006F;

void AgentViewInit();
void AgentViewShutdown();
uint32_t AgentViewIsStarted();
// Nothing happens when elapsed is exactly 0.
void AgentViewUpdate(float elapsed);
// first and count delimit the views' own models inside drawList.
void AgentViewRender(Array<HGrModel>* drawList, uint32_t* first, float elapsed, uint32_t* count);
void AgentViewSetCamera(const Vector3& position, const Vector3& target);
const Vector3& AgentViewGetCameraTarget();
const Vector3& AgentViewGetCameraDir();

void AgentViewCreateNpc(AgentId id, uint32_t identity);
void AgentViewCreatePlayer(AgentId id, uint32_t identity, uint32_t playerNumber);
void AgentViewRemoveCharacter(AgentId id);
void AgentViewCreateGadget(AgentId id, const void* record);
void AgentViewRemoveGadget(AgentId id);
void AgentViewCreateItem(AgentId id, uint32_t itemId);
void AgentViewRemoveItem(AgentId id);
void AgentViewItemPickedUp(AgentId item, AgentId picker);
void AgentViewItemDropped(AgentId item, AgentId dropper);

void AgentViewSetPlayerAgent(AgentId id);
void AgentViewObserveMarker(uint32_t marker);

void AgentViewBeginCinematic();
void AgentViewEndCinematic();
uint32_t AgentViewInFullOpacityMode();

void AgentViewSetFloatingTextMode(uint32_t mode);
uint32_t AgentViewGetFloatingTextMode();
void AgentViewLogSaved();

// ---- Gadget operations ----------------------------------------------------------------------------
// Each finds the gadget view of the id; without one it is logged (level 2) and nothing happens
// (the services call these as server messages arrive). Play flags as CAgentViewGadget's.
void AgentViewGadgetOpen(AgentId id, uint32_t playFlags);
void AgentViewGadgetClose(AgentId id, uint32_t playFlags);
void AgentViewGadgetLaunch(AgentId id);
void AgentViewGadgetQueueLaunch(AgentId id, const PathPos* target, float flight, uint32_t effect,
                                uint32_t projectile);
void AgentViewGadgetQueueHit(AgentId id, uint32_t projectile, uint32_t value);
// The definition's flags word; 0 without a gadget view or definition.
uint32_t AgentViewGadgetGetDefinition(AgentId id);
void AgentViewGadgetTint(AgentId id, uint32_t teamColour);
void AgentViewGadgetColourByTeam(AgentId id, uint32_t teamKey);
void AgentViewGadgetSetUntargetable(AgentId id, uint32_t on);

// ---- Item operations -------------------------------------------------------------------------------
// Without an item view of the id nothing happens (0 for the item id).
void AgentViewItemSetOwner(AgentId id, AgentId owner);
uint32_t AgentViewItemGetItemId(AgentId id);
void AgentViewItemRefreshModel(AgentId id);
