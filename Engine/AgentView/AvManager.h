// AvManager: the view manager. It keeps every CAgentView of the current map under its agent
// id, in a list per kind (characters, the others) and in the spatial partition, runs the
// per-frame update and the per-frame collection of the views' models, and holds the state all
// views consult: the hide counter, the modes, the controlled agent, the observed marker, the
// reference position and the engaged count. Started and stopped by the facade.
// Threads: main thread only; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/MdlApi.h"

#include <cstdint>

class CAgentView;
class CPartition;

// Manager modes.
constexpr uint32_t kAgentViewModeFullOpacity = 1;
constexpr uint32_t kAgentViewModeNotOwn = 4;

// Partition settings: 8 x 96-inch cells, a render radius of 7 cells around the camera; the
// map's visibility masks are read at level 2, whose cells are the partition's (four of the
// finest visibility cells a side).
constexpr uint32_t kAgentViewCellN = 8;
constexpr uint32_t kAgentViewRenderCells = 7;
constexpr uint32_t kAgentViewVisLevel = 2;

void AgentViewManagerInit();
void AgentViewManagerShutdown();
uint32_t AgentViewManagerIsStarted();

// Takes ownership of a constructed view. A view whose id is 0 or above the world's cap, or
// whose id already has a view, is refused (logged) and deleted: returns 0.
uint32_t AgentViewAdd(CAgentView* view);
// Removes and deletes a view.
void AgentViewRemove(CAgentView* view);
// Removes every remaining view in id order (their queued actions play out as they go).
void AgentViewRemoveAll();
CAgentView* AgentViewFind(AgentId id);
CAgentView* AgentViewFindCharacter(AgentId id);
CAgentView* AgentViewFindGadget(AgentId id);
CAgentView* AgentViewFindItem(AgentId id);
// One past the highest id that has a view.
uint32_t AgentViewTableCount();

void AgentViewManagerUpdate(float elapsed);
// The CRC-32 continued from `previous` over every view in id order: id, position, plane and
// heading (the floats' bits). Equal states give equal words on every run.
uint32_t AgentViewManagerCheckWord(uint32_t previous);
void AgentViewManagerCollect(float elapsed, Array<HGrModel>* drawList);

void AgentViewCollectByFlags(uint32_t mask, Array<AgentId>* out);
void AgentViewQueryRect(const Rect& rect, uint32_t mask, Array<AgentId>* out);

// One hide level each; both answer the new counter (below 0: every view hidden).
int32_t AgentViewHideAll();
int32_t AgentViewShowAll();
uint32_t AgentViewsShown();

void AgentViewSetModes(uint32_t bits);
void AgentViewClearModes(uint32_t bits);
uint32_t AgentViewTestModes(uint32_t bits);

void AgentViewSetControlled(AgentId id);
void AgentViewSetObservedMarker(uint32_t marker);
AgentId AgentViewGetPlayerAgent();
uint32_t AgentViewGetObservedMarker();
// The controlled agent whether or not it has a view.
AgentId AgentViewGetControlled();

void AgentViewSetReferencePosition(const Vector3& position);
Vector3 AgentViewGetReferencePosition();

void AgentViewEngage();
void AgentViewDisengage();
uint32_t AgentViewAnyEngaged();
uint32_t AgentViewIsObserving();

void AgentViewDeferRelease(HModel model);

// The models the views added in the last render pass (picking reads them).
const Array<HGrModel>& AgentViewGetViewModels();
// The views flagged as hover candidates.
Array<CAgentView*>& AgentViewHoverCandidates();
// The partition (null while the manager is stopped).
CPartition* AgentViewGetPartition();
// The stamp of the last render pass.
int32_t AgentViewGetRenderStamp();
