// AvSelect: see AvSelect.h.
#include "Engine/AgentView/AvSelect.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvFlag.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvPick.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/AgentView/AvUtil.h"
#include "Engine/AgentView/avmap.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrApi.h"

#include <cmath>

namespace {

// Keeps three agent ids (selected, hovered, marked) in the single state s and tells the views how
// to show them. Each frame's update runs the hover pick on every second call; a changed pick goes
// through AgentSelectSet, which moves the highlight and the hover mark between views and then
// broadcasts the change. The mark has its own setter and broadcasts nothing. When views are added,
// removed or replaced, the handlers go through the same setters, and these change nothing while
// the views are not shown. The rest builds ring overlays, keeps one walk-target ghost and fills
// the module table, through which other code reaches these functions.
constexpr const char* kSource = "AvSelect";
constexpr uint32_t kHostile = 3;
constexpr float kHoverHold = 0.2f;
constexpr uint32_t kFacingMask = 0x1F808;
constexpr uint32_t kNearestMask = 0x301FE80;
constexpr uint32_t kUnselectableFlag = 0x10000;

// In every id field 0 means none. The saved ids hold a selection only between a suspend and the
// resume that follows it.
struct SelectState {
    AgentId selected = 0;
    AgentId hovered = 0;
    AgentId marked = 0;
    // The selected agent whose view was removed with the remember flag; AgentSelectSet drops it as
    // soon as an agent is selected.
    AgentId reselectCandidate = 0;
    AgentId savedSelected = 0;
    AgentId savedMarked = 0;
    uint32_t facingPickOn = 0;
    uint32_t nearestPickOn = 0;
    // Seconds left in which the hovered agent keeps its bonus in AgentSelectPickFacing.
    float hoverHold = 0.0f;
    uint32_t pickCountdown = 0;
    HGrTexture ringTextureA = HGrTexture::None;
    HGrTexture ringTextureB = HGrTexture::None;
    AgentGhost* walkMarker = nullptr;
};
SelectState s;

// Resetting the handle to None makes a second close of the same field harmless.
void CloseTexture(HGrTexture* t) {
    if (*t != HGrTexture::None) HandleClose(reinterpret_cast<HandleRecord*>(*t));
    *t = HGrTexture::None;
}

HGrTexture LoadTexture(FileId id) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(id, name);
    return GrTextureCreateFromFile(name, 0x20);
}

AgentId HighlightTarget(AgentId sel, AgentId hov) { return sel ? sel : hov; }

// The hover mark appears only beside a highlight on another agent. With 5 selected and 8 hovered
// it goes to 8, or to nobody when 5 is a hostile character. With nothing selected, or with 5 both
// selected and hovered, the highlight is already on the hovered agent and the answer is 0.
AgentId HoverMarkTarget(AgentId sel, AgentId hov) {
    if (HighlightTarget(sel, hov) == hov) return 0;
    if (CAgentView* v = AgentViewFind(sel)) {
        if (v->kind == kAgentViewCharacter && AgentViewModules().AvCharGetAllegiance &&
            AgentViewModules().AvCharGetAllegiance(v) == kHostile)
            return 0;
    }
    return hov;
}

// An id the caller passes must have a view; ids come from the services and the server, so a
// missing view is logged and the call refused.
bool HasViewOrLog(AgentId id, const char* what) {
    // Id 0 passes without a lookup, because it is how callers clear a selection.
    if (id == 0 || AgentViewFind(id)) return true;
    LogPrintfA(2, "Agent selection: %s agent %u has no view; ignored", what, id);
    return false;
}

// The view is looked up anew and may be missing: the old id can belong to an agent whose view is
// already gone.
void SetHighlightedOn(AgentId id, bool on) {
    if (CAgentView* v = AgentViewFind(id)) v->SetHighlighted(on);
}

void SetHoverMarkOn(AgentId id, bool on) {
    if (CAgentView* v = AgentViewFind(id)) v->SetHoverMark(on);
}

// Called when the ghost ends by itself. Clearing the pointer keeps AgentSelectShowWalkTarget from
// destroying a ghost that no longer exists.
void OnWalkTargetGone(AgentGhost* ghost) {
    ED_ASSERT(ghost == s.walkMarker, kSource, 30);
    s.walkMarker = nullptr;
}

} // namespace

void AgentSelectInit() {
    // The textures must be closed before s is reset, since the reset overwrites the handles; this
    // lets init run again without losing them.
    CloseTexture(&s.ringTextureA);
    CloseTexture(&s.ringTextureB);
    s = SelectState{};
    s.ringTextureA = LoadTexture(kAgentSelectRingFileA);
    s.ringTextureB = LoadTexture(kAgentSelectRingFileB);
}

void AgentSelectShutdown() {
    CloseTexture(&s.ringTextureA);
    CloseTexture(&s.ringTextureB);
    // The pointer is dropped without destroying the ghost; ghosts have their own shutdown entry in
    // the module table.
    s.walkMarker = nullptr;
}

void AgentSelectSet(AgentId sel, AgentId hov) {
    if (!HasViewOrLog(sel, "selected") || !HasViewOrLog(hov, "hovered")) return;
    // Happens before the shown test, so a choice made while the views are hidden still cancels the
    // pending reselection.
    if (sel) s.reselectCandidate = 0;
    if (!AgentViewsShown()) return;
    const bool selectedChanged = sel != s.selected;
    const bool hoveredChanged = hov != s.hovered;
    if (!selectedChanged && !hoveredChanged) return;

    // Highlight targets are compared rather than ids, so selecting the agent that is already
    // hovered leaves its highlight alone: from (0, 5) to (5, 5) the target stays 5 and
    // highlightChanged is 0.
    const AgentId oldHighlight = HighlightTarget(s.selected, s.hovered);
    const AgentId newHighlight = HighlightTarget(sel, hov);
    const bool highlightChanged = oldHighlight != newHighlight;
    if (highlightChanged) {
        SetHighlightedOn(oldHighlight, false);
        SetHighlightedOn(newHighlight, true);
    }
    const AgentId oldMark = HoverMarkTarget(s.selected, s.hovered);
    const AgentId newMark = HoverMarkTarget(sel, hov);
    if (oldMark != newMark) {
        SetHoverMarkOn(oldMark, false);
        SetHoverMarkOn(newMark, true);
    }
    // Stored before the broadcast, so a listener that asks for the selected or hovered agent gets
    // the new one.
    s.selected = sel;
    s.hovered = hov;
    // The record lives on this stack frame; a listener must copy what it wants to keep.
    AgentSelectNotify n{newHighlight, highlightChanged ? 1u : 0u, hov, hoveredChanged ? 1u : 0u, sel,
                        selectedChanged ? 1u : 0u};
    FrameBroadcast(kAvNotifySelection, reinterpret_cast<intptr_t>(&n), 0);
}

void AgentSelectSetSelected(AgentId id) { AgentSelectSet(id, s.hovered); }

void AgentSelectSetMarked(AgentId id) {
    if (!HasViewOrLog(id, "marked")) return;
    if (!AgentViewsShown() || id == s.marked) return;
    if (CAgentView* v = AgentViewFind(s.marked)) v->SetMarked(false);
    if (CAgentView* v = AgentViewFind(id)) v->SetMarked(true);
    s.marked = id;
}

AgentId AgentSelectGetSelected() { return s.selected; }
AgentId AgentSelectGetHovered() { return s.hovered; }
AgentId AgentSelectGetMarked() { return s.marked; }

uint32_t AgentViewSetHoverFacing(uint32_t on) {
    // Any non-zero value counts as on, so switching from 1 to 2 is no change and causes no new
    // pick.
    const uint32_t v = on ? 1u : 0u;
    const uint32_t previous = s.facingPickOn;
    if (v == previous) return previous;
    s.facingPickOn = v;
    AgentSelectRefreshHover();
    return previous;
}

uint32_t AgentViewSetHoverNearest(uint32_t on) {
    const uint32_t v = on ? 1u : 0u;
    const uint32_t previous = s.nearestPickOn;
    if (v == previous) return previous;
    s.nearestPickOn = v;
    AgentSelectRefreshHover();
    return previous;
}

// The countdown starts at 0, so the first call picks and sets it to 2; the next lowers it to 1 and
// returns, and the one after reaches 0 and picks again.
void AgentSelectUpdate(float dt) {
    s.hoverHold = s.hoverHold > dt ? s.hoverHold - dt : 0.0f;
    if (s.pickCountdown != 0) {
        if (--s.pickCountdown != 0) return;
    }
    AgentSelectRefreshHover();
    s.pickCountdown = 2;
}

void AgentSelectRefreshHover() {
    AgentId candidate = 0;
    if (AgentViewsShown()) {
        if (s.facingPickOn) candidate = AgentSelectPickFacing();
        // Nearness is only the second choice: it is asked when the facing mode is off or found
        // nobody.
        if (candidate == 0 && s.nearestPickOn) candidate = AgentSelectPickNearest();
    }
    if (candidate != s.hovered) {
        // Restarts the hold on every change, so the newly hovered agent is the one protected from
        // small score differences.
        s.hoverHold = kHoverHold;
        AgentSelectSet(s.selected, candidate);
    }
}

// Scores each candidate by ground distance and by how well it lines up with the camera direction,
// and returns the best, or 0. Height plays no part, unlike in AgentSelectPickNearest.
AgentId AgentSelectPickFacing() {
    const Vector3 p = AgentViewGetReferencePosition();
    const Vector2 d = *AgentViewGetCameraDir2();
    // The bonus factor is 1.1 at the full hold of 0.2 seconds and falls evenly to 1.0 as the hold
    // runs out.
    const float f = s.hoverHold > 0.0f ? s.hoverHold * 5.0f * 0.10000002f + 1.0f : 1.0f;
    Array<AgentId> ids;
    AgentViewCollectByFlags(kFacingMask, &ids);
    AgentId best = 0;
    float bestScore = 0.0f;
    for (AgentId id : ids) {
        const CAgentView* v = AgentViewFind(id);
        if (!v) continue;
        const float dx = v->position.x - p.x;
        const float dy = v->position.y - p.y;
        const float d2 = dx * dx + dy * dy;
        // The square of 1250, compared before the root is taken.
        if (d2 > 1562500.0f) continue;
        float dist = d2;
        MathFastSqrt(&dist);
        if (!(dist > 0.0f)) continue; // on the reference point: no direction
        // Falls from 1 at the reference point to 0 at 168 and beyond. The far term falls much more
        // slowly and is still 0.9 at 1250.
        const float nearTerm = std::fmax(0.0f, (168.0f - dist) * 0.005952381f);
        const float farTerm = std::fmax(0.0f, (12499.997f - dist) * 0.00008000002f);
        const float c = (dx / dist) * d.x + (dy / dist) * d.y;
        // The alignment weight is 0 up to c = 0.5 and then rises as a cube: c = 0.75 gives 0.125,
        // c = 1 gives 1.
        float k = 0.0f;
        if (c > 0.5f) {
            const float t = (c - 0.5f) * 2.0f;
            k = t * t * t;
        }
        const float m = 1.0f - nearTerm;
        // Close agents score even off to the side, distant ones only when aligned. At 84 with k =
        // 0 the score is (0.15 + 0.5) x 0.8333, about 0.54; at 1000 with k = 1 it is about 0.77,
        // and with k = 0 it is 0, which never wins.
        const float score = (0.2f * (1.0f - m * m) + nearTerm + k * (farTerm - nearTerm)) * 0.8333333f;
        bool better;
        // The factor favours the hovered agent whichever of the two comes first in the list. With
        // f = 1.1, hovered 0.50 and another 0.54, the hovered one stays: 0.55 beats 0.54, and 0.54
        // does not beat 0.55. The stored score is the plain one, so the bonus is not applied
        // twice.
        if (id == s.hovered)
            better = score * f > bestScore;
        else if (best != 0 && best == s.hovered)
            better = score > bestScore * f;
        else
            better = score > bestScore;
        if (better) {
            best = id;
            bestScore = score;
        }
    }
    ED_ASSERT(best == 0 ? bestScore == 0.0f : bestScore > 0.0f, kSource, 20);
    return best;
}

AgentId AgentSelectPickNearest() {
    const Vector3 p = AgentViewGetReferencePosition();
    Array<AgentId> ids;
    AgentViewCollectByFlags(kNearestMask, &ids);
    AgentId best = 0;
    float bestD2 = 40000.0f;
    for (AgentId id : ids) {
        const CAgentView* v = AgentViewFind(id);
        if (!v) continue;
        const float dx = v->position.x - p.x, dy = v->position.y - p.y, dz = v->position.z - p.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (d2 > 40000.0f) continue;
        // The test for best == 0 lets in a first agent at exactly 200, the limit whose square is
        // 40000. On equal distances the earlier one stays.
        if (best == 0 || d2 < bestD2) {
            best = id;
            bestD2 = d2;
        }
    }
    return best;
}

uint32_t AgentSelectIsSelectable(AgentId id) {
    if (AgentViewMapInstanceType() == 0) return 0;
    CAgentView* v = AgentViewFind(id);
    if (!v) return 0;
    // Without the module entry the flag cannot be asked for, and the character counts as
    // selectable.
    if (v->kind == kAgentViewCharacter && AgentViewModules().AvCharGetAppearanceFlags &&
        (AgentViewModules().AvCharGetAppearanceFlags(id) & kUnselectableFlag))
        return 0;
    return 1;
}

// Suspend while the views are still shown and resume once they are shown again, because the
// setters do nothing in between. A second suspend in a row would save the cleared ids over the
// real ones.
void AgentSelectSuspend(uint32_t suspend) {
    if (suspend) {
        s.savedMarked = s.marked;
        s.savedSelected = s.selected;
        AgentSelectSet(0, 0);
        AgentSelectSetMarked(0);
        return;
    }
    // The agent may have lost its view meanwhile, so it is tested first. The hover is not
    // restored; the next pick finds it.
    if (AgentSelectIsSelectable(s.savedSelected)) AgentSelectSet(s.savedSelected, 0);
    if (AgentSelectIsSelectable(s.savedMarked)) AgentSelectSetMarked(s.savedMarked);
    s.savedSelected = 0;
    s.savedMarked = 0;
}

// The view must already be findable, since the selectable test looks it up.
void AgentSelectOnViewAdded(AgentId id) {
    ED_ASSERT(id != 0, kSource, 40);
    if (id == s.reselectCandidate && AgentSelectIsSelectable(id)) AgentSelectSet(id, s.hovered);
}

void AgentSelectOnViewRemoved(AgentId id, uint32_t remember) {
    if (id == 0) return;
    if (id == s.hovered || id == s.selected) {
        const bool wasSelected = id == s.selected;
        // Only the removed id is replaced by 0; the other role is passed on unchanged and must
        // still have its view.
        AgentSelectSet(s.selected == id ? 0 : s.selected, s.hovered == id ? 0 : s.hovered);
        // Only a lost selection is remembered, not a lost hover.
        if (wasSelected && remember) s.reselectCandidate = id;
    }
    if (id == s.marked) AgentSelectSetMarked(0);
}

// The setters ignore an id they already hold, so each role is set to 0 and back to make them act
// on the new view. A selected or hovered agent therefore causes two notifications per role.
void AgentSelectOnViewReplaced(AgentId id) {
    if (id == 0) return;
    if (id == s.hovered) {
        AgentSelectSet(s.selected, 0);
        AgentSelectSet(s.selected, id);
    }
    if (id == s.selected) {
        AgentSelectSet(0, s.hovered);
        AgentSelectSet(id, s.hovered);
    }
    if (id == s.marked) {
        AgentSelectSetMarked(0);
        AgentSelectSetMarked(id);
    }
}

// Style 0 is one layer of texture B, style 1 two layers of texture A with five settings, style 2
// one plain layer of texture A. The caller closes the ring, through RingClose in the module table.
AvRing AgentSelectCreateRing(uint32_t style, float radius) {
    ED_ASSERT(style < 3, kSource, 50);
    if (!(radius >= 1.0f)) radius = 1.0f; // also a NaN radius
    HMapOverlay ring = HMapOverlay::None;
    switch (style) {
    case 0: {
        const HGrTexture tex[1] = {s.ringTextureB};
        const uint32_t layerFlags[1] = {18};
        ring = AgentMapOverlayCreate(1, tex, radius, layerFlags);
        const MapOverlaySetting set[1] = {{0, 6, 0.7853982f}};
        AgentMapOverlaySetProperties(ring, 1, set);
        break;
    }
    case 1: {
        const HGrTexture tex[2] = {s.ringTextureA, s.ringTextureA};
        const uint32_t layerFlags[2] = {6, 6};
        ring = AgentMapOverlayCreate(2, tex, radius, layerFlags);
        const MapOverlaySetting set[5] = {
            {0, 3, 0.25f}, {0, 5, 1.0f / 3.0f}, {1, 3, 0.25f}, {1, 5, 1.0f / 3.0f}, {1, 4, 1.5f}};
        AgentMapOverlaySetProperties(ring, 5, set);
        break;
    }
    default: {
        const HGrTexture tex[1] = {s.ringTextureA};
        const uint32_t layerFlags[1] = {2};
        ring = AgentMapOverlayCreate(1, tex, radius, layerFlags);
        break;
    }
    }
    return static_cast<AvRing>(ring);
}

void AgentSelectShowWalkTarget(const PathPos& pos) {
    // The old marker goes even when the views are hidden and no new one follows.
    if (s.walkMarker) {
        GhostDestroy(s.walkMarker);
        s.walkMarker = nullptr;
    }
    if (!AgentViewsShown()) return;
    wchar_t name[kFilePackedNameSize];
    FileIdToName(kAgentSelectWalkMarkerFile, name);
    const Vector3 at{pos.x, pos.y, AgentMapGetAltitude(pos, 1.0f)};
    AgentGhost* g = GhostCreateFromFile(name, 0, 0.0f, at, kGhostNoPreloadWait);
    if (!g) {
        LogPrintfA(2, "Agent selection: the walk-target marker could not be made");
        return;
    }
    // Stored before the callback is attached, because OnWalkTargetGone asserts that the ghost
    // ending is this one.
    s.walkMarker = g;
    GhostSetEndCallback(g, &OnWalkTargetGone);
}

AgentGhost* AgentSelectGetWalkMarker() { return s.walkMarker; }
float AgentSelectGetHoverHold() { return s.hoverHold; }
void AgentSelectSetHoverHold(float seconds) { s.hoverHold = seconds; }

// ---- Module table -------------------------------------------------------------------------------

namespace {
// These adapters convert the table's AvRing to the map's overlay handle and back the calls other
// modules make.
void RingPlace(AvRing ring, const PathPos& at, const Vector2& direction) {
    AgentMapOverlaySetPosition(static_cast<HMapOverlay>(ring), at, direction);
}
void RingSetColor(AvRing ring, Color32 colour) { AgentMapOverlaySetColor(static_cast<HMapOverlay>(ring), colour); }
void RingClose(AvRing ring) { AgentMapOverlayClose(static_cast<HMapOverlay>(ring)); }
// The table passes the elapsed time first, GhostRenderAll takes it last.
void GhostRender(float elapsed, Array<HGrModel>* drawList) { GhostRenderAll(drawList, elapsed); }
} // namespace

void AgentViewRegisterSelection() {
    AgentViewModuleCalls& m = AgentViewModules();
    m.AgentSelectInit = &AgentSelectInit;
    m.AgentSelectShutdown = &AgentSelectShutdown;
    m.AgentSelectUpdate = &AgentSelectUpdate;
    m.AgentSelectOnViewAdded = &AgentSelectOnViewAdded;
    m.AgentSelectOnViewRemoved = &AgentSelectOnViewRemoved;
    m.AgentSelectSuspend = &AgentSelectSuspend;
    m.AgentSelectCreateRing = &AgentSelectCreateRing;
    m.AvRingPlace = &RingPlace;
    m.AvRingSetColor = &RingSetColor;
    m.AvRingClose = &RingClose;
    m.AgentViewCycleForget = &AgentViewCycleForget;
    m.AvGhostShutdown = &GhostShutdown;
    m.AvGhostRender = &GhostRender;
    m.AvFlagShutdown = &AgentFlagShutdown;
}
