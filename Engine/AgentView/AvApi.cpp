// AvApi: the agent-view facade: start and stop in the modules' order, the frame, the camera,
// views as agents come and go, the cinematic presentation.
#include "Engine/AgentView/AvApi.h"

#include "Base/rtl/Crc.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvGadget.h"
#include "Engine/AgentView/AvItem.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvPrefs.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/AgentView/AvTrigger.h"
#include "Engine/AgentView/AvUtil.h"
#include "Engine/AgentView/avmap.h"
#include "Engine/Frames/FrApi.h"

#include <cmath>
#include <cstring>

namespace {

// Turns calls that name agents by id into work on views and modules. Init brings up the manager,
// the map and the modules, and creation, update and render do nothing until it has finished. Each
// new view comes from a creator in the module table and is handed to the manager, where later
// calls look it up again by id. A frame advances the agents' time before the views, then render
// gathers their models into one draw list. Camera, started mark, shadow level and text mode live
// in one shared state, touched without a lock.
constexpr char kSource[] = "AvApi";

// The two directions are derived from position and target, so all four camera fields change
// together in AgentViewSetCamera. Init and shutdown reset only the started mark; the camera and
// the floating-text mode carry over from one map to the next.
struct FacadeState {
    uint32_t started = 0;
    Vector3 cameraPosition{0, 0, 0};
    Vector3 cameraTarget{0, 0, 0};
    Vector3 cameraDir{0, 0, 0};
    Vector2 cameraDir2{0, 0};
    uint32_t savedShadowLevel = 0;
    uint32_t floatingTextMode = 0;
};

FacadeState s;

// The id travels by value inside the pointer-sized first argument. AgentViewObserveMarker sends an
// address in that same argument, so a receiver must go by the code to know which it has.
void Broadcast(uint32_t code, AgentId id) { FrameBroadcast(code, intptr_t(id), 0); }

// Views are made only for agents of the world, whose ids lie in 1 .. the world's cap.
bool AcceptId(AgentId id, const char* kind) {
    // The range is tested first, so AgentIsValid is asked only about ids from 1 to kAgentIdMax.
    if (id == 0 || id > kAgentIdMax) {
        LogPrintfA(2, "Agent view: no %s view for agent %u: id out of range", kind, id);
        return false;
    }
    if (!AgentIsValid(id)) {
        LogPrintfA(2, "Agent view: no %s view for agent %u: no such agent", kind, id);
        return false;
    }
    return true;
}

// NPCs and players share this path; an NPC comes with player number 0. The allegiance is not
// passed in but read from the agent client at the moment the view is made.
void AddCharacter(AgentId id, uint32_t identity, uint32_t playerNumber) {
    if (!s.started || !AcceptId(id, "character")) return;
    CAgentView* view = nullptr;
    // An empty table entry leaves the view null, so a missing module and a creator that fails end
    // in the same log line.
    if (AgentViewModules().AvCharCreate)
        view = AgentViewModules().AvCharCreate(id, identity, AgentClientGetAllegiance(id), playerNumber);
    if (!view) {
        LogPrintfA(2, "Agent view: no character view for agent %u", id);
        return;
    }
    // Selection and the UI are told only after the manager has accepted the view, so a listener
    // that looks the id up finds it. A refused view is not announced.
    if (!AgentViewAdd(view)) return;
    AV_MODULE_CALL(AgentSelectOnViewAdded, id);
    Broadcast(kAvNotifyCharacterAdded, id);
}

} // namespace

// ---- Start and stop ------------------------------------------------------------------------------

void AgentViewInit() {
    ED_ASSERT(!s.started, kSource, 10);
    AgentViewManagerInit();
    AgentViewMapInit();
    AV_MODULE_CALL0(AvDecalInit);
    AV_MODULE_CALL0(AvFootprintInit);
    AV_MODULE_CALL0(AgentShadowInit);
    AV_MODULE_CALL0(AvCharStartup);
    AV_MODULE_CALL0(AgentSelectInit);
    AV_MODULE_CALL0(AvSoundInit);
    AV_MODULE_CALL0(AvMusicInit);
    AgentTriggerInit();
    // Set last, so an update, render or view creation arriving during the start-up above is still
    // turned away.
    s.started = 1;
}

// The order is roughly the reverse of AgentViewInit, except that triggers stop after music and
// sound. Several modules stopped here have no start call there. A second call returns at once.
void AgentViewShutdown() {
    if (!s.started) return;
    AgentWorldClear(1);
    // Views still present go while the modules and the action and effect pools they use run.
    AgentViewRemoveAll();
    AgentViewHelpersShutdown();
    AV_MODULE_CALL0(AvGhostShutdown);
    AV_MODULE_CALL0(AvStreakShutdown);
    AV_MODULE_CALL0(AgentProjectileShutdown);
    AV_MODULE_CALL0(AvMusicShutdown);
    AV_MODULE_CALL0(AvSoundShutdown);
    AgentTriggerShutdown();
    AV_MODULE_CALL0(AgentSelectShutdown);
    AV_MODULE_CALL0(AvFlagShutdown);
    AV_MODULE_CALL0(AvItemShutdownDrops);
    AV_MODULE_CALL0(AvCharShutdown);
    AV_MODULE_CALL0(AvMannequinShutdown);
    AV_MODULE_CALL0(AvAnimSetShutdown);
    AV_MODULE_CALL0(AvGadgetShutdownDrops);
    AV_MODULE_CALL0(AgentShadowShutdown);
    AV_MODULE_CALL0(AvFootprintShutdown);
    AV_MODULE_CALL0(AvDecalShutdown);
    AgentViewMapShutdown();
    // The pools go after the modules and the manager goes last, because removing views needs both.
    AgentViewPoolsRelease();
    AgentViewManagerShutdown();
    s.started = 0;
}

uint32_t AgentViewIsStarted() { return s.started; }

// ---- Frame ---------------------------------------------------------------------------------------

void AgentViewUpdate(float elapsed) {
    if (elapsed == 0.0f || !s.started) return;
    // Agent time runs in whole milliseconds, rounded to nearest: 0.0166 s gives 16.6 and advances
    // 17. The modules and the manager below receive the unrounded seconds. Time moves first
    // because the views follow their agents along it.
    AgentAdvanceTime(int32_t(std::lround(double(elapsed) * 1000.0)));
    AV_MODULE_CALL0(AvCharRetryPending);
    AV_MODULE_CALL(AvDecalUpdate, elapsed);
    AV_MODULE_CALL(AvMusicUpdate, elapsed);
    AgentTriggerAdvance(elapsed);
    AgentViewManagerUpdate(elapsed);
    // Selection and shadows come after the manager's update, so they work from this frame's views
    // and not the last one's.
    AV_MODULE_CALL(AgentSelectUpdate, elapsed);
    AV_MODULE_CALL(AgentShadowUpdate, elapsed);
}

// Both outputs are set before the started test, so a caller gets an empty range at the end of the
// list while the agent view is stopped.
void AgentViewRender(Array<HGrModel>* drawList, uint32_t* first, float elapsed, uint32_t* count) {
    *first = drawList->Count();
    *count = 0;
    if (!s.started) return;
    AV_MODULE_CALL0(CompositeUpdate);
    Vector3 centre{0, 0, 0};
    // Without a view for the player's agent, shadows are sorted around the world's origin.
    if (CAgentView* player = AgentViewFind(AgentViewGetPlayerAgent())) centre = player->position;
    AV_MODULE_CALL(AgentShadowSort, centre);
    AV_MODULE_CALL(AvFootprintRender, drawList);
    AV_MODULE_CALL(AvGhostRender, elapsed, drawList);
    *first = drawList->Count();
    // The start is taken again just above because footprints and ghosts may have appended models.
    // With 10 entries on arrival, 3 from those and 5 from the views, first is 13 and count 5;
    // projectiles and streaks then follow from index 18, outside the range.
    AgentViewManagerCollect(elapsed, drawList);
    *count = drawList->Count() - *first;
    AV_MODULE_CALL(AgentProjectileRenderAll, elapsed, drawList);
    AV_MODULE_CALL(AvStreakRender, elapsed, drawList);
}

uint32_t AgentViewCheckWord() {
    float camera[6] = {s.cameraPosition.x, s.cameraPosition.y, s.cameraPosition.z,
                       s.cameraTarget.x,   s.cameraTarget.y,   s.cameraTarget.z};
    uint32_t words[6];
    // Copies the floats' bits instead of converting their values, so even 0.0 and -0.0 give
    // different check words.
    std::memcpy(words, camera, sizeof words);
    return AgentViewManagerCheckWord(CrcCompute(0, words, sizeof words));
}

void AgentViewSetCamera(const Vector3& position, const Vector3& target) {
    s.cameraPosition = position;
    s.cameraTarget = target;
    // Both directions come from this unnormalised difference; the flat one is not the 3D one with
    // z dropped. From the origin to (3, 4, 12) the length is 13, giving (3/13, 4/13, 12/13), while
    // the flat direction is (0.6, 0.8).
    const Vector3 d{target.x - position.x, target.y - position.y, target.z - position.z};
    MathNormalize3(&s.cameraDir, d);
    MathNormalize2(&s.cameraDir2, {d.x, d.y});
    AvUtilStoreCamera(position, s.cameraDir2);
}

// These return references into the shared state, so a caller that needs the value past the next
// AgentViewSetCamera must copy it.
const Vector3& AgentViewGetCameraTarget() { return s.cameraTarget; }
const Vector3& AgentViewGetCameraDir() { return s.cameraDir; }

// ---- Views as agents come and go ---------------------------------------------------------------------

void AgentViewCreateNpc(AgentId id, uint32_t identity) { AddCharacter(id, identity, 0); }

void AgentViewCreatePlayer(AgentId id, uint32_t identity, uint32_t playerNumber) {
    AddCharacter(id, identity, playerNumber);
}

void AgentViewRemoveCharacter(AgentId id) {
    if (CAgentView* v = AgentViewFindCharacter(id)) AgentViewRemove(v);
    // Sent after the removal, so a listener that looks for the character's view no longer finds
    // it.
    Broadcast(kAvNotifyCharacterRemoved, id);
}

void AgentViewCreateGadget(AgentId id, const void* record) {
    if (!s.started || !AcceptId(id, "gadget")) return;
    // A view of any kind blocks the gadget and stays as it is. AgentViewCreateItem does the
    // opposite and replaces the old view.
    if (CAgentView* old = AgentViewFind(id)) {
        LogPrintfA(2, "Agent view: gadget refused for agent %u, which has a view of type %u", id, old->kind);
        return;
    }
    CAgentView* view = AgentViewModules().AvGadgetCreate ? AgentViewModules().AvGadgetCreate(id, record) : nullptr;
    if (!view) {
        LogPrintfA(2, "Agent view: no gadget view for agent %u", id);
        return;
    }
    AgentViewAdd(view);
}

void AgentViewRemoveGadget(AgentId id) {
    CAgentView* v = AgentViewFindGadget(id);
    if (!v) {
        LogPrintfA(2, "Agent view: agent %u has no gadget view to remove", id);
        return;
    }
    AgentViewRemove(v);
}

void AgentViewCreateItem(AgentId id, uint32_t itemId) {
    if (!s.started || !AcceptId(id, "item")) return;
    if (CAgentView* old = AgentViewFind(id)) {
        const uint32_t oldKind = old->kind;
        LogPrintfA(2, "Agentview type %d replaced by item", int(oldKind));
        // No removal notice here: the UI hears of a character's end when its client removes
        // it (AgentViewRemoveCharacter announces it whether or not a view is left).
        AgentViewRemove(old);
    }
    CAgentView* view = AgentViewModules().AvItemCreate ? AgentViewModules().AvItemCreate(id, itemId) : nullptr;
    if (!view) {
        LogPrintfA(2, "Agent view: no item view for agent %u", id);
        return;
    }
    AgentViewAdd(view);
}

void AgentViewRemoveItem(AgentId id) {
    CAgentView* v = AgentViewFindItem(id);
    // A view already flagged as picked up is left alone, so the item's removal does not cut its
    // pick-up short.
    if (v && !(v->flags & kAvFlagItemPickedUp)) AgentViewRemove(v);
}

void AgentViewItemPickedUp(AgentId item, AgentId picker) {
    CAgentView* v = AgentViewFindItem(item);
    if (!v) return;
    CAgentView* p = AgentViewFindCharacter(picker);
    // The pick-up needs a character view to go to. Without one, or without the module's entry, the
    // item view is removed at once unless it is already flagged.
    if (p && AgentViewModules().AvItemPickUp) {
        AgentViewModules().AvItemPickUp(v, p);
        return;
    }
    if (!(v->flags & kAvFlagItemPickedUp)) AgentViewRemove(v);
}

void AgentViewItemDropped(AgentId item, AgentId dropper) {
    CAgentView* d = AgentViewFind(dropper);
    // A dropper without a view ends it here, before the item is recorded as dropped.
    if (!d) return;
    AV_MODULE_CALL(AvItemRecordDropped, item);
    // Kinds are compared whole, not by bit, since the character kind 219 has several bits set. A
    // dropper of another kind gets no drop added, though the item stays recorded.
    if (d->kind == kAgentViewCharacter)
        AV_MODULE_CALL(AvCharAddDrop, item, dropper);
    else if (d->kind == kAgentViewGadget)
        AV_MODULE_CALL(AvGadgetAddDrop, item, dropper);
}

// ---- The controlled agent ----------------------------------------------------------------------

void AgentViewSetPlayerAgent(AgentId id) {
    AgentViewSetControlled(id); // tells the old view it no longer is the player's, the new one it is
    Broadcast(kAvNotifyControlled, id);
}

void AgentViewObserveMarker(uint32_t marker) {
    uint32_t record[5] = {};
    if (!AgentClientGetMarker(marker, record)) {
        LogPrintfA(2, "Agent view: observed marker %u does not exist", marker);
        return;
    }
    AgentViewSetObservedMarker(marker);
    // Word 0 of the record is replaced by the marker's own number. The array lives on this
    // function's stack, so a receiver must copy what it wants to keep and not hold the pointer.
    uint32_t words[5] = {marker, record[1], record[2], record[3], record[4]};
    FrameBroadcast(kAvNotifyMarkerObserved, reinterpret_cast<intptr_t>(words), 0);
}

// ---- Cinematic presentation ------------------------------------------------------------------------

void AgentViewBeginCinematic() {
    AgentViewSetModes(kAgentViewModeFullOpacity);
    AgentViewHideAll();
    // Begin and end must come in pairs: a second begin would overwrite the level saved by the
    // first, and the end would restore the wrong one.
    s.savedShadowLevel = AvModShadowGetLevel();
    AV_MODULE_CALL(AgentShadowSetLevel, 1u);
}

void AgentViewEndCinematic() {
    AgentViewClearModes(kAgentViewModeFullOpacity);
    AgentViewShowAll();
    Array<AgentId> ids;
    ids.SetStep(64);
    AgentViewCollectByFlags(kAgentViewCharacter, &ids);
    for (AgentId id : ids) {
        // Only ids were collected, and each view is looked up afresh, so a view that goes away
        // during the loop is logged and skipped instead of being used through a stale pointer.
        CAgentView* v = AgentViewFindCharacter(id);
        if (!v) {
            LogPrintfA(2, "Agent view: agent %u has no character view at the end of a cinematic", id);
            continue;
        }
        AV_MODULE_CALL(AvCharStopCinematic, v);
        // The 0 means not to clear: each hand gets the item the character service holds for it.
        AV_MODULE_CALL(AgentViewRefreshWeapons, id, 0u);
    }
    AV_MODULE_CALL(AgentShadowSetLevel, s.savedShadowLevel);
}

uint32_t AgentViewInFullOpacityMode() { return AgentViewTestModes(kAgentViewModeFullOpacity) ? 1 : 0; }

// ---- Settings ---------------------------------------------------------------------------------------

void AgentViewSetFloatingTextMode(uint32_t mode) { s.floatingTextMode = mode; }
uint32_t AgentViewGetFloatingTextMode() { return s.floatingTextMode; }

void AgentViewLogSaved() { LogPrintfA(2, "AgentView log saved to disk"); }

// ---- Gadget operations -------------------------------------------------------------------------------

namespace {

// Id 0 is not looked up but is logged like a missing view. The cast relies on AgentViewFindGadget
// returning gadget views only. Callers need just a null test, as the log line already names their
// operation.
CAgentViewGadget* GadgetOf(AgentId id, const char* operation) {
    CAgentView* v = id ? AgentViewFindGadget(id) : nullptr;
    if (!v) {
        LogPrintfA(2, "%s: agent %u has no gadget view", operation, id);
        return nullptr;
    }
    return static_cast<CAgentViewGadget*>(v);
}

} // namespace

void AgentViewGadgetOpen(AgentId id, uint32_t playFlags) {
    if (CAgentViewGadget* g = GadgetOf(id, "AgentViewGadgetOpen")) g->Open(playFlags);
}

void AgentViewGadgetClose(AgentId id, uint32_t playFlags) {
    if (CAgentViewGadget* g = GadgetOf(id, "AgentViewGadgetClose")) g->Close(playFlags);
}

void AgentViewGadgetLaunch(AgentId id) {
    if (CAgentViewGadget* g = GadgetOf(id, "AgentViewGadgetLaunch")) g->PlayLaunch();
}

void AgentViewGadgetQueueLaunch(AgentId id, const PathPos* target, float flight, uint32_t effect,
                                uint32_t projectile) {
    // A null target returns before the lookup, so nothing is logged for it. The gadget receives
    // the coordinates and plane as values, not the caller's pointer.
    if (!target) return;
    if (CAgentViewGadget* g = GadgetOf(id, "AgentViewGadgetQueueLaunch"))
        g->QueueLaunch(target->x, target->y, target->plane, flight, effect, projectile);
}

void AgentViewGadgetQueueHit(AgentId id, uint32_t projectile, uint32_t value) {
    if (CAgentViewGadget* g = GadgetOf(id, "AgentViewGadgetQueueHit")) g->QueueHit(projectile, value);
}

uint32_t AgentViewGadgetGetDefinition(AgentId id) {
    CAgentViewGadget* g = GadgetOf(id, "AgentViewGadgetGetDefinition");
    if (!g) return 0;
    // The view holds only the definition's id; the definition itself is fetched from the agent
    // client on each call and may be absent.
    const AgentGadgetInfo* info = AgentClientGetGadgetDefinition(g->definitionId);
    return info ? info->flags : 0;
}

void AgentViewGadgetTint(AgentId id, uint32_t teamColour) {
    if (CAgentViewGadget* g = GadgetOf(id, "AgentViewGadgetTint")) g->TintByTeam(teamColour);
}

void AgentViewGadgetColourByTeam(AgentId id, uint32_t teamKey) {
    if (CAgentViewGadget* g = GadgetOf(id, "AgentViewGadgetColourByTeam")) g->ColourByTeamKey(teamKey);
}

void AgentViewGadgetSetUntargetable(AgentId id, uint32_t on) {
    if (CAgentViewGadget* g = GadgetOf(id, "AgentViewGadgetSetUntargetable")) g->SetUntargetable(on != 0);
}

// ---- Item operations ---------------------------------------------------------------------------------

void AgentViewItemSetOwner(AgentId id, AgentId owner) {
    // Unlike the gadget operations, the item operations do not log a missing view.
    if (CAgentView* v = id ? AgentViewFindItem(id) : nullptr) static_cast<CAgentViewItem*>(v)->SetOwner(owner);
}

uint32_t AgentViewItemGetItemId(AgentId id) {
    CAgentView* v = id ? AgentViewFindItem(id) : nullptr;
    return v ? static_cast<CAgentViewItem*>(v)->itemId : 0;
}

void AgentViewItemRefreshModel(AgentId id) {
    CAgentView* v = id ? AgentViewFindItem(id) : nullptr;
    if (!v) return;
    // A view that has no model yet skips the detach, so BuildModel starts without an old model
    // attached in either case.
    if (v->model != HModel::None) v->DetachModel();
    static_cast<CAgentViewItem*>(v)->BuildModel();
}
