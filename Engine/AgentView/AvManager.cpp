// AvManager: the view manager.
//
// The partition holds every view on the square of half-size bounds[1].radius around its (x, y).
// The render pass gathers the cells within the render radius of the camera that the map's
// visibility shows (its ground set, 0, and its water set, 1) and stamps their views: the first
// stamp for cells of the ground set, the second for cells of the water set. A view with neither
// stamp of the pass is culled: it animates but draws nothing, and picking passes it by. Without
// the map's masks (no map answers them) every cell within the radius counts as in both sets.
#include "Engine/AgentView/AvManager.h"

#include "Base/rtl/Crc.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/AgentView/AvUtil.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Services/Partition.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Owns the agent views and runs their frame. AgentViewManagerInit must come first; AgentViewAdd
// then enters a view in the table indexed by agent id, in one of two kind lists and in the spatial
// partition, and AgentViewRemove undoes all three before deleting it. Each frame,
// AgentViewManagerUpdate advances the views and places them again, and AgentViewManagerCollect
// stamps the visible ones, draws both lists and hands out model references. The shared state also
// holds the hide counter, the mode bits and the controlled agent, which other modules read through
// the small accessors at the end.
constexpr char kSource[] = "AvManager";
// The largest map the partition's cells can cover (254 cells of 768 inches a side).
constexpr float kFallbackHalf = 127.0f * 768.0f;

// The table owns the views; the kind lists, hover candidates and partition only point at them. The
// two model arrays own a reference per entry, which must be closed before the entry is dropped.
struct ManagerState {
    uint32_t started = 0;
    Array<CAgentView*> views;
    List<CAgentView> characterViews;
    List<CAgentView> otherViews;
    CPartition* partition = nullptr;
    Array<CAgentView*> hoverCandidates;
    Array<HGrModel> viewModels;
    Array<HModel> deferredRelease;
    Array<CAgentView*> rectScratch;
    uint32_t modes = 0;
    // Negative while views are hidden, one step for each open AgentViewHideAll.
    int32_t hideCounter = 0;
    AgentId controlledAgent = 0;
    uint32_t observedMarker = 0;
    Vector3 referencePosition{0, 0, 0};
    uint32_t engagedCount = 0;
    int32_t renderStamp = -1;
};

ManagerState s;

void CloseModel(HModel m) { HandleClose(reinterpret_cast<HandleRecord*>(m)); }
void CloseGr(HGrModel m) { HandleClose(reinterpret_cast<HandleRecord*>(m)); }

// References from one render pass live until the next pass or shutdown, so AgentViewGetViewModels
// can be read between frames.
void ReleaseViewModels() {
    for (HGrModel m : s.viewModels) CloseGr(m);
    s.viewModels.Truncate(0);
}

void ReleaseDeferred() {
    for (HModel m : s.deferredRelease) CloseModel(m);
    s.deferredRelease.Truncate(0);
}

void Place(CAgentView* v) {
    if (!s.partition || !s.partition->IsConfigured()) return;
    // A view without a model yet still occupies the cell under it.
    float r = v->bounds[1].radius;
    // The comparison alone would let NaN through, hence the finite test. A radius of 0 becomes 1.
    if (!std::isfinite(r) || r < 1.0f) r = 1.0f;
    s.partition->UpdateCircle(static_cast<void*>(v), {v->position.x, v->position.y}, r);
}

uint32_t DeliverTrigger(AgentId id, IAgentView::CTrigger* trigger) {
    // The trigger names its agent by id, so one that outlives its view finds nothing here and
    // answers 0.
    CAgentView* v = AgentViewFind(id);
    if (!v) return 0;
    v->OnTrigger(trigger);
    return 1;
}

CAgentView* OfKind(AgentId id, uint32_t kind) {
    CAgentView* v = AgentViewFind(id);
    return v && v->kind == kind ? v : nullptr;
}

void EachItemView(void (*fn)(CAgentView*)) {
    // The callback is a module table entry and is null until that module is bound.
    if (!fn) return;
    for (CAgentView* v = s.otherViews.First(); v;) {
        // The next view is fetched first, so the callback may remove the one it is given.
        CAgentView* next = s.otherViews.Next(v);
        if (v->kind == kAgentViewItem) fn(v);
        v = next;
    }
}

void TellPlayer(AgentId id, uint32_t isPlayer) {
    if (!id) return;
    if (CAgentView* v = AgentViewFindCharacter(id)) AV_MODULE_CALL(AvCharSetPlayer, v, isPlayer);
}

// Draws the views of one list with the bookkeeping of their models.
void DrawList(List<CAgentView>& list, float elapsed, int32_t stamp) {
    for (CAgentView* v = list.First(); v; v = list.Next(v)) {
        // One current stamp is enough to be visible. Culled views are still passed to Draw, so
        // they can animate.
        const bool culled = v->partition.stampA != stamp && v->partition.stampB != stamp;
        const uint32_t before = s.viewModels.Count();
        if (v->Draw(culled, elapsed, &s.viewModels)) {
            // Records which slice of the view models belongs to this view: 10 models before and 13
            // after give first 10, count 3.
            v->drawFirst = uint16_t(before);
            v->drawCount = uint16_t(s.viewModels.Count() - before);
        } else {
            v->drawFirst = 0;
            v->drawCount = 0;
        }
    }
}

// Gathers the cells in reach of the camera that the map's visibility shows and stamps their
// views; returns the pass's stamp.
int32_t StampVisible() {
    if (!s.partition || !s.partition->IsConfigured()) return -1;
    const Vector3& camera = *AgentViewGetCameraPosition();
    // A fresh stamp that no view carries culls everything for this pass instead of gathering cells
    // around a bad position.
    if (!std::isfinite(camera.x) || !std::isfinite(camera.y)) return s.partition->NextQueryStamp();
    const uint32_t* ground = AgentMapGetVisMask(0, kAgentViewVisLevel);
    const uint32_t* water = AgentMapGetVisMask(1, kAgentViewVisLevel);
    // A single mask is enough for this path; the square fallback is for when both are missing.
    if (ground || water) {
        s.partition->GatherVisible({camera.x, camera.y}, kAgentViewRenderCells, kAgentViewVisLevel, ground, water);
    } else {
        const float reach = float(kAgentViewRenderCells) * s.partition->CellSize();
        const Rect area{camera.x - reach, camera.y - reach, camera.x + reach, camera.y + reach};
        s.partition->GatherCells(s.partition->RectToCells(area));
        // Both bits are set so that the loop below stamps these views for ground and water alike.
        for (IPartition::Cell* cell : s.partition->Result()) cell->flags = 1 | 2;
    }
    const int32_t stamp = s.partition->NextQueryStamp();
    // A view lying in several cells is met once per cell; writing the same stamp again changes
    // nothing.
    for (IPartition::Cell* cell : s.partition->Result()) {
        for (IPartition::Tag* t = cell->tags.First(); t; t = cell->tags.Next(t)) {
            IPartition::Entry* e = s.partition->EntryOf(t->object);
            if (cell->flags & 1) e->stampA = stamp;
            if (cell->flags & 2) e->stampB = stamp;
        }
    }
    return stamp;
}

} // namespace

// ---- Start and stop --------------------------------------------------------------------------------

void AgentViewManagerInit() {
    ED_ASSERT(!s.started, kSource, 10);
    s.views.SetStep(64);
    s.hoverCandidates.SetStep(64);
    s.viewModels.SetStep(64);
    s.deferredRelease.SetStep(64);
    s.rectScratch.SetStep(64);
    // The lists link views through a field inside them, so they need its offset before the first
    // insert.
    s.characterViews.Init(AgentViewKindLinkOffset());
    s.otherViews.Init(AgentViewKindLinkOffset());
    Rect rect{};
    const uint32_t given = AgentMapGetRect(&rect);
    // A missing rectangle falls back quietly and one that does not fit is logged. The fallback
    // reaches 127 * 768 = 97536 to each side of the origin.
    if (!given || !CPartition::BoundsFit(rect, kAgentViewCellN)) {
        if (given) LogPrintfA(2, "Agent view: map rectangle does not fit the view partition");
        rect = {-kFallbackHalf, -kFallbackHalf, kFallbackHalf, kFallbackHalf};
    }
    s.partition = new CPartition(AgentViewPartitionOffset());
    s.partition->SetBounds(rect, kAgentViewCellN);
    s.partition->SetQueryStamp(0);
    s.modes = 0;
    s.hideCounter = 0;
    s.controlledAgent = 0;
    s.observedMarker = 0;
    s.engagedCount = 0;
    s.referencePosition = {0, 0, 0};
    s.renderStamp = -1;
    s.started = 1;
    // Trigger delivery is hooked up last, once the table it searches is ready.
    AgentViewModules().AgentViewDeliverTrigger = &DeliverTrigger;
}

void AgentViewManagerShutdown() {
    if (!s.started) return;
    // Views go first, because their removal still uses the partition and the lists released below.
    AgentViewRemoveAll();
    ReleaseDeferred();
    ReleaseViewModels();
    s.views = Array<CAgentView*>();
    s.hoverCandidates = Array<CAgentView*>();
    s.viewModels = Array<HGrModel>();
    s.deferredRelease = Array<HModel>();
    s.rectScratch = Array<CAgentView*>();
    s.partition->Clear();
    delete s.partition;
    s.partition = nullptr;
    // The entry is cleared only if it is still this manager's own.
    if (AgentViewModules().AgentViewDeliverTrigger == &DeliverTrigger) AgentViewModules().AgentViewDeliverTrigger = nullptr;
    s.started = 0;
}

uint32_t AgentViewManagerIsStarted() { return s.started; }

// ---- Views by id -------------------------------------------------------------------------------------

uint32_t AgentViewAdd(CAgentView* view) {
    // Takes ownership in every case: a refused view is deleted, so the caller must not use the
    // pointer after a 0.
    ED_ASSERT(view != nullptr && s.started, kSource, 30);
    const AgentId id = view->agentId;
    if (id == 0 || id > kAgentIdMax || (id < s.views.Count() && s.views[id])) {
        LogPrintfA(2, "Agent view: no view for agent %u (%s)", id,
                  id == 0 || id > kAgentIdMax ? "id out of range" : "it has one");
        delete view;
        return 0;
    }
    // The table grows to fit the id: id 70 with 10 entries extends it to 71.
    if (s.views.Count() <= id) s.views.Extend(id + 1, true); // new entries are null
    s.views[id] = view;
    if (view->kind == kAgentViewCharacter)
        s.characterViews.InsertTail(view);
    else
        s.otherViews.InsertTail(view);
    Place(view);
    return 1;
}

void AgentViewRemove(CAgentView* view) {
    ED_ASSERT(view != nullptr && s.started, kSource, 40);
    const AgentId id = view->agentId;
    ED_ASSERT(id < s.views.Count() && s.views[id] == view, kSource, 41);
    // The cycling module may unlink the view itself; whatever is still linked afterwards is
    // unlinked here, so that no list points at freed memory.
    if (ListCore::IsLinked(&view->cycleLink)) {
        AV_MODULE_CALL(AgentViewCycleForget, view);
        if (ListCore::IsLinked(&view->cycleLink)) {
            ListCore::Unlink(&view->cycleLink);
            ListCore::InitElementLink(&view->cycleLink, AgentViewCycleLinkOffset());
        }
    }
    // The flag saves searching the candidates for views that were never among them.
    if (view->flags & kAvFlagHoverCandidate) {
        for (uint32_t i = 0; i < s.hoverCandidates.Count(); ++i)
            if (s.hoverCandidates[i] == view) {
                s.hoverCandidates.RemoveAtSwap(i);
                break;
            }
    }
    // Selection is told, and actions are flushed, while the view can still be found by its id.
    AV_MODULE_CALL(AgentSelectOnViewRemoved, id, view->kind == kAgentViewCharacter ? 1u : 0u);
    view->FlushActions();
    if (ListCore::IsLinked(&view->kindLink)) ListCore::Unlink(&view->kindLink);
    ListCore::InitElementLink(&view->kindLink, AgentViewKindLinkOffset());
    s.views[id] = nullptr;
    // Trailing empty entries are trimmed: removing id 5 with 3 and 4 already empty and 2 in use
    // leaves a count of 3.
    if (id + 1 == s.views.Count()) {
        uint32_t n = id;
        while (n > 0 && !s.views[n - 1]) --n;
        s.views.Truncate(n);
    }
    // The partition holds a bare pointer to the view, so this must precede the delete.
    s.partition->Remove(static_cast<void*>(view));
    delete view;
}

void AgentViewRemoveAll() {
    if (!s.started) return;
    // The count is read again on each turn because a removal may shrink the table.
    for (uint32_t id = 0; id < s.views.Count(); ++id)
        if (CAgentView* v = s.views[id]) AgentViewRemove(v);
}

// Id 0 finds nothing, since AgentViewAdd refuses it and its entry stays null.
CAgentView* AgentViewFind(AgentId id) { return id < s.views.Count() ? s.views[id] : nullptr; }
CAgentView* AgentViewFindCharacter(AgentId id) { return OfKind(id, kAgentViewCharacter); }
CAgentView* AgentViewFindGadget(AgentId id) { return OfKind(id, kAgentViewGadget); }
CAgentView* AgentViewFindItem(AgentId id) { return OfKind(id, kAgentViewItem); }
uint32_t AgentViewTableCount() { return s.views.Count(); }

// ---- Frame -------------------------------------------------------------------------------------------

uint32_t AgentViewManagerCheckWord(uint32_t previous) {
    uint32_t crc = previous;
    if (!s.started) return crc;
    for (uint32_t id = 0; id < s.views.Count(); ++id) {
        const CAgentView* v = s.views[id];
        if (!v) continue;
        uint32_t words[6];
        words[0] = v->agentId;
        std::memcpy(&words[1], &v->position.x, 4);
        std::memcpy(&words[2], &v->position.y, 4);
        std::memcpy(&words[3], &v->position.z, 4);
        words[4] = v->plane;
        std::memcpy(&words[5], &v->heading, 4);
        crc = CrcCompute(crc, words, sizeof words);
    }
    return crc;
}

void AgentViewManagerUpdate(float elapsed) {
    if (!s.started) return;
    // Models deferred since the last update are released here, before any view runs again.
    if (!s.deferredRelease.Empty()) ReleaseDeferred();
    AV_MODULE_CALL(AvCharUpdateRecords, elapsed);
    // When the sequence queue is congested, pending character actions are flushed before the views
    // update.
    if (AgentViewModules().AvCharIsQueueCongested && AgentViewModules().AvCharIsQueueCongested()) {
        LogPrintfA(2, "Sequence queue congestion");
        AV_MODULE_CALL0(AvCharFlushTemplate);
        for (uint32_t id = 0; id < s.views.Count(); ++id) {
            CAgentView* v = s.views[id];
            if (v && v->kind == kAgentViewCharacter) v->FlushActions();
        }
    }
    for (uint32_t id = 0; id < s.views.Count(); ++id) {
        CAgentView* v = s.views[id];
        if (!v) continue;
        // A view outliving its agent (its service has not removed it yet) keeps its last state.
        if (!AgentIsValid(id)) continue;
        // Update must not remove its own view, because Place uses the pointer right after it.
        v->Update(elapsed);
        Place(v);
    }
}

void AgentViewManagerCollect(float elapsed, Array<HGrModel>* drawList) {
    if (!s.started) return;
    AV_MODULE_CALL(AvCharMarkerAdvance, elapsed);
    // Empties the list before drawing, so that the slices recorded by DrawList count from this
    // pass's first model.
    ReleaseViewModels();
    // Stamping must precede DrawList, which culls by comparing with this value.
    const int32_t stamp = StampVisible();
    s.renderStamp = stamp;
    const uint32_t drawBefore = drawList->Count();
    if (!s.characterViews.Empty()) {
        GrTransPush(1);
        GrTransPush(0);
        DrawList(s.characterViews, elapsed, stamp);
        if (GrDeviceGetDefaultId() != GrIdNone) GrDeviceSetRenderTarget(HGrDevice::None, HGrTexture::None, 1);
        GrTransPop(1, 1);
        GrTransPop(0, 1);
        if (drawList->Count() > drawBefore)
            GrModelCaptureTransformsList(drawList->Count() - drawBefore, drawList->Data() + drawBefore);
    }
    DrawList(s.otherViews, elapsed, stamp);
    // These models are appended after the views' own and so fall outside every view's recorded
    // slice.
    AV_MODULE_CALL(AvMannequinRender, *AgentViewGetCameraPosition(), &s.viewModels, elapsed);
    // The caller gets references of its own, while the manager keeps its set until the next pass.
    for (HGrModel m : s.viewModels)
        drawList->Add(HGrModel(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(m)))));
}

// ---- Queries -----------------------------------------------------------------------------------------

void AgentViewCollectByFlags(uint32_t mask, Array<AgentId>* out) {
    // Ids come out in ascending order; the weight is required by the call but not used.
    for (uint32_t id = 0; id < s.views.Count(); ++id) {
        CAgentView* v = s.views[id];
        uint32_t weight = 0;
        if (v && v->MatchesFilter(mask, &weight)) out->Add(id);
    }
}

void AgentViewQueryRect(const Rect& rect, uint32_t mask, Array<AgentId>* out) {
    // The scratch list is shared, so a filter must not start another rectangle query.
    ED_ASSERT(s.rectScratch.Empty(), kSource, 50);
    if (!s.started || !s.partition->IsConfigured()) return;
    const IPartition::CellRect cells = s.partition->RectToCells(rect);
    s.partition->GatherCells(cells);
    // Each view once, from the first cell it shares with the rectangle: the views' stamps stay
    // those of the last render pass, which picking reads.
    for (IPartition::Cell* cell : s.partition->Result())
        for (IPartition::Tag* t = cell->tags.First(); t; t = cell->tags.Next(t)) {
            const IPartition::Entry* e = s.partition->EntryOf(t->object);
            // The first shared cell has the larger of the two starting columns and rows. For a
            // view in columns 3 to 5 and a rectangle in columns 4 to 8, that is column 4, and the
            // view's tag in column 5 is skipped.
            const uint32_t column = e->cells.x0 > cells.x0 ? e->cells.x0 : cells.x0;
            const uint32_t row = e->cells.y0 > cells.y0 ? e->cells.y0 : cells.y0;
            if (t->column == column && t->row == row) s.rectScratch.Add(static_cast<CAgentView*>(t->object));
        }
    for (CAgentView* v : s.rectScratch) {
        uint32_t weight = 0;
        if (v->MatchesFilter(mask, &weight)) out->Add(v->agentId);
    }
    s.rectScratch.Truncate(0);
}

// ---- Hide counter and modes --------------------------------------------------------------------------

int32_t AgentViewHideAll() {
    if (s.hideCounter == 0) {
        AV_MODULE_CALL(AgentSelectSuspend, 1u);
        for (CAgentView* v : s.views)
            if (v) v->SetFlag(kAvFlagHidden, true);
    }
    return --s.hideCounter;
}

int32_t AgentViewShowAll() {
    // Only the call that brings the counter back to 0 shows the views; going from -2 to -1 changes
    // nothing visible. Selection resumes last, once they are shown.
    if (++s.hideCounter == 0) {
        for (CAgentView* v : s.views)
            if (v) v->SetFlag(kAvFlagHidden, false);
        AV_MODULE_CALL(AgentSelectSuspend, 0u);
    }
    return s.hideCounter;
}

uint32_t AgentViewsShown() { return s.hideCounter >= 0 ? 1 : 0; }

void AgentViewSetModes(uint32_t bits) { s.modes |= bits; }
void AgentViewClearModes(uint32_t bits) { s.modes &= ~bits; }
uint32_t AgentViewTestModes(uint32_t bits) { return s.modes & bits; }

// ---- Controlled agent and observed marker --------------------------------------------------------------

void AgentViewSetControlled(AgentId id) {
    // The old agent is told before the new one, so when both are the same it ends up marked as the
    // player.
    TellPlayer(s.controlledAgent, 0);
    TellPlayer(id, 1);
    s.controlledAgent = id;
    s.observedMarker = 0;
    if (id != 0 && id == AgentClientGetOwnAgent())
        s.modes &= ~kAgentViewModeNotOwn;
    else
        s.modes |= kAgentViewModeNotOwn;
    // Runs after the controlled agent is stored, because item tags compare their owner with it.
    EachItemView(AgentViewModules().AvItemUpdateOwnership);
}

void AgentViewSetObservedMarker(uint32_t marker) {
    uint32_t record[5] = {};
    // An unknown marker leaves the controlled agent, the modes and the reference position as they
    // were.
    if (!AgentClientGetMarker(marker, record)) {
        LogPrintfA(2, "Agent view: observed marker %u does not exist", marker);
        return;
    }
    TellPlayer(s.controlledAgent, 0);
    // Controlling an agent and observing a marker exclude each other; AgentViewSetControlled
    // clears the marker in turn.
    s.controlledAgent = 0;
    s.modes |= kAgentViewModeNotOwn;
    s.observedMarker = marker;
    float x, y;
    static_assert(sizeof(float) == sizeof(uint32_t), "marker words carry floats");
    // Words 1 and 2 carry the position as float bits, so they are copied rather than converted.
    __builtin_memcpy(&x, &record[1], 4);
    __builtin_memcpy(&y, &record[2], 4);
    const PathPos at{x, y, record[3], 0};
    s.referencePosition = {x, y, AgentMapGetAltitude(at, 0.0f)};
    EachItemView(AgentViewModules().AvItemUpdateOwnership);
}

// Answers 0 while the controlled agent has no view; AgentViewGetControlled returns the stored id
// regardless.
AgentId AgentViewGetPlayerAgent() { return AgentViewFind(s.controlledAgent) ? s.controlledAgent : 0; }
uint32_t AgentViewGetObservedMarker() { return s.observedMarker; }
AgentId AgentViewGetControlled() { return s.controlledAgent; }

void AgentViewSetReferencePosition(const Vector3& position) { s.referencePosition = position; }
Vector3 AgentViewGetReferencePosition() { return s.referencePosition; }

void AgentViewEngage() { ++s.engagedCount; }
void AgentViewDisengage() {
    // Each disengage needs an earlier engage. The count is unsigned, so going below 0 would wrap
    // and read as engaged.
    ED_ASSERT(s.engagedCount != 0, kSource, 60);
    --s.engagedCount;
}
uint32_t AgentViewAnyEngaged() { return s.engagedCount != 0; }
uint32_t AgentViewIsObserving() {
    return AgentClientIsObserving() || (s.modes & kAgentViewModeNotOwn) ? 1 : 0;
}

// Takes over the caller's reference, which is closed at the start of the next update or at
// shutdown.
void AgentViewDeferRelease(HModel model) { s.deferredRelease.Add(model); }

const Array<HGrModel>& AgentViewGetViewModels() { return s.viewModels; }
// Whoever changes this list must keep kAvFlagHoverCandidate in step, since AgentViewRemove
// searches it only for views with that flag.
Array<CAgentView*>& AgentViewHoverCandidates() { return s.hoverCandidates; }
CPartition* AgentViewGetPartition() { return s.partition; }
// Still -1 until the first render pass.
int32_t AgentViewGetRenderStamp() { return s.renderStamp; }
