// AvGhost: see AvGhost.h.
#include "Engine/AgentView/AvGhost.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/AgentView/AvModules.h"
#include "Const/ConstItem.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvPrefs.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/AgentView/avmap.h"
#include "Engine/Model/MdlPreload.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <new>

using IAgentView::ActionChar;
using IAgentView::CTrigger;

namespace {

constexpr const char* kSource = "AvGhost";
// GhostPlay uses this when the caller gives the duration, and kPlayFlagsOwnDuration when the
// sequence's own is taken.
constexpr uint32_t kPlayFlags = 2;
constexpr uint32_t kPlayFlagsOwnDuration = 6;
constexpr uint32_t kRenderLayer = 2;
// Subtracted from the water level's z, because a smaller z is higher here; the ghost ends up just
// above the surface.
constexpr float kWaterLift = 0.5f;

// Lets GhostFind get from an agent to its ghost. Only ghosts with kGhostOnWater are entered, and
// the entry must go before the record is reused, as it holds a bare pointer.
struct TableEntry {
    AgentId agent;
    AgentGhost* ghost;
};

// The records and where they stand. A ghost is in one list at a time, since all three use the same
// link: live while shown, recycle once destroyed, freeList from the next GhostRenderAll on, where
// TakeRecord picks it up again. The stop in recycle keeps a destroyed record from being handed out
// again within the same frame.
struct GhostState {
    GhostState() {
        const uint32_t off = uint32_t(offsetof(AgentGhost, link));
        live.Init(off);
        recycle.Init(off);
        freeList.Init(off);
        table.SetStep(32);
    }
    List<AgentGhost> live;
    List<AgentGhost> recycle;
    List<AgentGhost> freeList;
    Array<TableEntry> table;
};

GhostState& State() {
    static GhostState s;
    return s;
}

// Done once per allocation. Reused records keep their set-up links, and GhostDestroy has emptied
// their trigger list.
void InitRecord(AgentGhost* g) {
    ListCore::InitElementLink(&g->link, uint32_t(offsetof(AgentGhost, link)));
    g->triggers.Init(AgentTriggerOwnerLinkOffset());
}

// A record from the free list still holds its last ghost's values, so GhostCreate has to set them
// all again.
AgentGhost* TakeRecord() {
    GhostState& s = State();
    AgentGhost* g = s.freeList.First();
    if (g) {
        s.freeList.Remove(g);
        return g;
    }
    void* p = MemAlloc(uint32_t(sizeof(AgentGhost)), 0, kSource, 1);
    g = new (p) AgentGhost();
    InitRecord(g);
    return g;
}

// The record was built with placement new in MemAlloc memory, so the destructor is called by hand
// before MemFree.
void FreeRecord(AgentGhost* g) {
    g->~AgentGhost();
    MemFree(g);
}

// Scans the whole table, because each GhostAttach of a ghost on water adds an entry. After a swap
// removal the index stays, as another entry now fills the slot.
void RemoveTableEntries(AgentGhost* g) {
    Array<TableEntry>& t = State().table;
    for (uint32_t i = 0; i < t.Count();) {
        if (t[i].ghost == g)
            t.RemoveAtSwap(i);
        else
            ++i;
    }
}

// Accepts null. Link points are asked only of views that have a model and carry kAvFlagDrawn.
bool ViewLoaded(const CAgentView* v) { return v && v->model != HModel::None && (v->flags & kAvFlagDrawn); }

Vector3 RaisedPosition(const CAgentView* v, bool raise) {
    Vector3 p = v->position;
    // Raising lowers z: with a height of 80, z drops by 40.
    if (raise) p.z -= v->bounds[1].height * 0.5f; // record 1: the view's own height
    return p;
}

// One end of a beam: the view's model link point under the key, else its middle.
Vector3 BeamEnd(const CAgentView* v, uint32_t linkKey) {
    Vector3 p;
    if (AgentViewGetLinkPoint(v->model, linkKey, &p)) return p;
    return RaisedPosition(v, true);
}

// The beam position: 1 when both ends have loaded views.
bool PlaceBeam(AgentGhost* g, const CAgentView* anchor) {
    const CAgentView* target = AgentViewFind(g->target);
    // On false, Follow falls back to the anchor's link point.
    if (!ViewLoaded(target) || !ViewLoaded(anchor)) return false;
    const Vector3 a = BeamEnd(anchor, g->linkKey);
    const Vector3 b = BeamEnd(target, g->linkKey);
    const float va[4] = {a.x, a.y, a.z, 0.0f};
    const float vb[4] = {b.x, b.y, b.z, 0.0f};
    // The model's properties 1 and 2 take the two ends, anchor first. The ghost's own position is
    // simply the anchor's.
    ModelSetProperty(g->model, 1, va);
    ModelSetProperty(g->model, 2, vb);
    g->position = anchor->position;
    return true;
}

// Brings the ghost to its anchor each frame, trying the beam, then the link point, then the
// anchor's position. If the anchor has no view, the ghost stays where it last was.
void Follow(AgentGhost* g) {
    const CAgentView* v = AgentViewFind(g->anchor);
    if (!v) return;
    g->flags |= kGhostMoved;
    bool placed = false;
    if (g->linkKey && ViewLoaded(v)) {
        if (g->flags & kGhostBeam) placed = PlaceBeam(g, v);
        if (!placed) placed = AgentViewGetLinkPoint(v->model, g->linkKey, &g->position) != 0;
    }
    if (!placed) g->position = RaisedPosition(v, (g->flags & kGhostRaiseToMiddle) != 0);
    // Comes last because it replaces the height found by any of the ways above, while x and y
    // still follow the anchor.
    if (g->flags & kGhostOnWater) g->position.z = AgentMapGetWaterLevel() - kWaterLift;
}

// Facing a target takes precedence over copying the anchor's direction, even while the target has
// no view; the old direction is then kept.
void Face(AgentGhost* g) {
    if (g->flags & kGhostFaceTarget) {
        if (const CAgentView* t = AgentViewFind(g->target)) {
            float dx = t->position.x - g->position.x;
            float dy = t->position.y - g->position.y;
            const float len = std::sqrt(dx * dx + dy * dy);
            // An offset of (3, 4) becomes (0.6, 0.8). A target straight above or below leaves (0,
            // 0), which GhostRenderAll replaces by (1, 0).
            if (len > 0.0f) {
                dx /= len;
                dy /= len;
            }
            g->direction = {dx, dy};
            g->flags |= kGhostMoved;
        }
    } else if (g->flags & kGhostFollow) {
        if (const CAgentView* v = AgentViewFind(g->anchor)) {
            g->direction = v->direction;
            g->flags |= kGhostMoved;
        }
    }
}

void CallbackTrigger(CTrigger* t) { GhostOnTrigger(t); }

} // namespace

// ---- Creation -----------------------------------------------------------------------------------

AgentGhost* GhostCreate(HModel model, uint32_t sequenceId, float duration, const Vector3& position, uint32_t flags) {
    // The two flags are exclusive, as each decides the ghost's height.
    ED_ASSERT(!((flags & kGhostRaiseToMiddle) && (flags & kGhostOnWater)), kSource, 10);
    if (model == HModel::None) {
        LogPrintfA(2, "Ghost: no model");
        return nullptr;
    }
    AgentGhost* g = TakeRecord();
    g->anchor = 0;
    g->linkKey = 0;
    g->endCallback = nullptr;
    g->direction = {1.0f, 0.0f};
    g->target = 0;
    g->position = position;
    g->flags = flags;
    // The ghost holds its own reference, closed in GhostDestroy; the caller keeps the one passed
    // in.
    g->model = HModel(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(model))));
    GhostPlay(g, sequenceId, duration);
    // GhostOnTrigger ignores ghosts outside this list, so the end trigger set by GhostPlay works
    // only once the ghost is in it.
    State().live.InsertTail(g);
    return g;
}

AgentGhost* GhostCreateFromFile(const wchar_t* name, uint32_t sequenceId, float duration, const Vector3& position,
                                uint32_t flags) {
    if (!name) return nullptr;
    // Unless kGhostNoPreloadWait is set, a model that is not preloaded yet gives null without a
    // log line.
    if (!(flags & kGhostNoPreloadWait) && !ModelPreload(name)) return nullptr;
    const HModel model = ModelCreate(name, position, (flags & kGhostCreateFlags10) ? 10u : 2u, nullptr);
    if (model == HModel::None) {
        LogPrintfA(2, "Ghost: model file could not be made");
        return nullptr;
    }
    ModelSetLayer(model, kRenderLayer);
    AgentGhost* g = GhostCreate(model, sequenceId, duration, position, flags);
    // GhostCreate took its own reference, so the one from ModelCreate is given back.
    HandleClose(reinterpret_cast<HandleRecord*>(model));
    return g;
}

// Uses the agent only for the starting place; the ghost does not follow it until GhostAttach is
// called. An agent without a view puts the ghost at the origin.
AgentGhost* GhostCreateAtAgent(HModel model, uint32_t sequenceId, float duration, AgentId agent, uint32_t flags) {
    Vector3 at{0.0f, 0.0f, 0.0f};
    if (const CAgentView* v = AgentViewFind(agent)) at = RaisedPosition(v, (flags & kGhostRaiseToMiddle) != 0);
    // Moves the model now, because GhostRenderAll positions only ghosts with kGhostMoved.
    if (model != HModel::None) ModelSetTranslation(model, at);
    return GhostCreate(model, sequenceId, duration, at, flags);
}

// ---- Operations ---------------------------------------------------------------------------------

CTrigger* GhostAddTrigger(AgentGhost* g, uint32_t kind, float delay) {
    ED_ASSERT(g != nullptr, kSource, 20);
    // The ghost travels as a bare pointer in the trigger's data word; GhostOnTrigger checks it
    // against the live list before using it.
    CTrigger* t = AgentTriggerCreateCallback(kind, &CallbackTrigger, {delay, 0, reinterpret_cast<uintptr_t>(g)});
    g->triggers.InsertTail(t);
    return t;
}

// Plays the sequence, or index 0 if the model lacks it, and sets the trigger that ends the ghost.
// A duration of 0 asks for the sequence's own: one of 2.5 ends the ghost after 2.5, and an
// unusable one leaves 0, so the end comes due without delay.
void GhostPlay(AgentGhost* g, uint32_t sequenceId, float duration) {
    ED_ASSERT(g != nullptr, kSource, 21);
    uint32_t count = 0, first = 0;
    ModelGetSequenceRange(g->model, sequenceId, &count, &first);
    const uint32_t index = count ? first : 0;
    uint32_t playFlags = kPlayFlags;
    if (duration == 0.0f) {
        ModelSequenceInfo info{};
        ModelGetSequenceInfo(g->model, index, &info); // answers the sequence's value word, not success
        if (std::isfinite(info.duration) && info.duration > 0.0f)
            duration = info.duration;
        playFlags = kPlayFlagsOwnDuration;
    }
    ModelPlaySequenceIndex(g->model, index, playFlags);
    // An infinite duration sets no end trigger, so the ghost stays until GhostEnd or GhostDestroy.
    if (duration != std::numeric_limits<float>::infinity()) GhostAddTrigger(g, kGhostTriggerSequenceEnded, duration);
}

// Changes only the animation; an end trigger set earlier by GhostPlay stays in force.
void GhostPlaySequence(AgentGhost* g, uint32_t sequenceId) { ModelPlaySequence(g->model, sequenceId, 0); }

void GhostAttach(AgentGhost* g, AgentId anchor) {
    g->anchor = anchor;
    // The ghost's model names the link point to sit on. With a key of 0 the ghost uses the
    // anchor's position instead, and no beam is placed.
    g->linkKey = ModelGetLinkLocation(g->model);
    g->flags |= kGhostMoved | kGhostFollow;
    if (g->flags & kGhostOnWater) State().table.Add({anchor, g});
}

// Takes effect only on an attached ghost with a link key, since beams are placed in Follow. The
// target is shared with GhostFaceAgent: the later call decides it for both.
void GhostSetBeamTarget(AgentGhost* g, AgentId target) {
    g->target = target;
    g->flags |= kGhostMoved | kGhostBeam;
}

void GhostFaceAgent(AgentGhost* g, AgentId target) {
    g->target = target;
    g->flags |= kGhostMoved | kGhostFaceTarget;
}

// Ends facing a target. On an attached ghost the direction lasts only until Face copies the
// anchor's again.
void GhostSetDirection(AgentGhost* g, float x, float y) {
    g->direction = {x, y};
    g->flags = (g->flags & ~kGhostFaceTarget) | kGhostMoved;
}

void GhostSetScale(AgentGhost* g, float scale) {
    if (scale != 0.0f) ModelSetScale(g->model, scale);
}

void GhostSetTeamColor(AgentGhost* g, uint32_t team) {
    // The instance's own texture of blit 0, tinted in place.
    HGrTexture replacement = HGrTexture::None, file = HGrTexture::None;
    ModelGetTexture(g->model, 0, &replacement, &file);
    const ConstColorAdjust* tint = ConstColorGetTeamTint(team);
    if (replacement != HGrTexture::None && tint) AV_MODULE_CALL(AvTintTexture, replacement, tint);
    if (replacement != HGrTexture::None) HandleClose(reinterpret_cast<HandleRecord*>(replacement));
    // The file texture is not tinted, but its reference was handed out too and has to be closed.
    if (file != HGrTexture::None) HandleClose(reinterpret_cast<HandleRecord*>(file));
}

void GhostSetEndCallback(AgentGhost* g, GhostEndProc callback) { g->endCallback = callback; }

AgentGhost* GhostFind(AgentId agent) {
    for (const TableEntry& e : State().table)
        if (e.agent == agent) return e.ghost;
    return nullptr;
}

// Leaves the table at once, so GhostFind no longer returns a ghost that is on its way out, even
// though it is still drawn during the delay.
void GhostEnd(AgentGhost* g, float delay) {
    if (g->flags & kGhostOnWater) RemoveTableEntries(g);
    GhostAddTrigger(g, kGhostTriggerSequenceEnded, delay);
}

// Closes the model, cancels the triggers and moves the record to recycle. The memory is not freed
// here, so code that still holds the pointer in this frame, such as GhostOnTrigger after an end
// callback, can ask whether the ghost is live.
void GhostDestroy(AgentGhost* g) {
    ED_ASSERT(g != nullptr && State().live.IsLinked(g), kSource, 30);
    if (g->model != HModel::None) HandleClose(reinterpret_cast<HandleRecord*>(g->model));
    g->model = HModel::None;
    // Pending triggers point at this record and have to go before it is reused; their attached
    // actions are freed first.
    while (CTrigger* t = g->triggers.First()) {
        while (ActionChar* a = t->attached.First()) ActionCharFree(a);
        g->triggers.Remove(t);
        AgentTriggerCancel(t);
    }
    if (g->flags & kGhostOnWater) RemoveTableEntries(g);
    GhostState& s = State();
    s.live.Remove(g);
    s.recycle.InsertTail(g);
}

// ---- Triggers -----------------------------------------------------------------------------------

void GhostOnTrigger(CTrigger* t) {
    AgentGhost* g = reinterpret_cast<AgentGhost*>(t->data);
    if (!g || !State().live.IsLinked(g)) {
        LogPrintfA(2, "Ghost: trigger of kind %u for a ghost that is gone", t->kind);
        return;
    }
    switch (t->kind) {
    case kGhostTriggerDestroy:
        // Unlinked first, because GhostDestroy cancels whatever is still in the list, and this
        // trigger is the one being handled.
        g->triggers.Remove(t);
        GhostDestroy(g);
        break;
    case kGhostTriggerSequenceEnded: {
        if (g->endCallback) g->endCallback(g);
        if (g->triggers.IsLinked(t)) g->triggers.Remove(t);
        // The callback may have destroyed the ghost.
        if (!State().live.IsLinked(g)) break;
        // The ghost ends in two steps: the model is told to hide and answers how long that takes.
        // An answer of 1.5 keeps the ghost for another 1.5 before the destroy trigger; zero,
        // negative, NaN or infinite answers destroy it now.
        const float x = ModelHideForRemoval(g->model, 1);
        if (!(x > 0.0f) || !std::isfinite(x)) {
            GhostDestroy(g);
        } else {
            GhostAddTrigger(g, kGhostTriggerDestroy, x);
            // From now on GhostRenderAll passes this flag to ModelRender; the ghost still follows
            // and turns as before.
            g->flags |= kGhostEnding;
        }
        break;
    }
    case kGhostTriggerPlayQueued:
        while (ActionChar* a = t->attached.First()) {
            // Unknown kinds are logged and freed like the others, so the loop gets through the
            // whole list.
            if (a->kind == kGhostActionPlaySequence)
                ModelPlaySequence(g->model, a->p[0], 0);
            else
                LogPrintfA(2, "Ghost: queued action of kind %u skipped", a->kind);
            ActionCharFree(a);
        }
        g->triggers.Remove(t);
        break;
    default:
        ED_ASSERT(false, kSource, 40);
        break;
    }
}

// ---- Frame and shutdown -------------------------------------------------------------------------

uint32_t GhostRenderAll(Array<HGrModel>* drawList, float elapsed) {
    GhostState& s = State();
    // Records destroyed since the last frame become reusable only here, before the live ghosts are
    // walked.
    while (AgentGhost* g = s.recycle.First()) {
        s.recycle.Remove(g);
        s.freeList.InsertTail(g);
    }
    const uint32_t before = drawList->Count();
    for (AgentGhost* g = s.live.First(); g; g = s.live.Next(g)) {
        if (g->flags & kGhostFollow) Follow(g);
        // Runs after Follow, since the direction to a target is measured from this frame's
        // position.
        if (g->flags & (kGhostFaceTarget | kGhostFollow)) Face(g);
        if (g->direction.x == 0.0f && g->direction.y == 0.0f) g->direction = {1.0f, 0.0f};
        if (g->flags & kGhostMoved)
            ModelSetPosition(g->model, g->position, Vector3{g->direction.x, g->direction.y, 0.0f});
        ModelRender(g->model, drawList, elapsed, g->flags & kGhostEnding);
        // An attached ghost sets the flag again next frame in Follow; one that stands still is not
        // repositioned.
        g->flags &= ~kGhostMoved;
    }
    // The list may already hold other models, so growth is compared with the count taken before.
    return drawList->Count() != before;
}

// Live ghosts are destroyed first, which moves their records to recycle, so the loop below then
// frees every record.
void GhostShutdown() {
    GhostState& s = State();
    while (AgentGhost* g = s.live.First()) GhostDestroy(g);
    for (List<AgentGhost>* l : {&s.recycle, &s.freeList})
        while (AgentGhost* g = l->First()) {
            l->Remove(g);
            FreeRecord(g);
        }
    s.table.Truncate(0);
    s.table.Reallocate(0, 0);
}

void GhostGetCounts(uint32_t* live, uint32_t* recycle, uint32_t* freeRecords) {
    GhostState& s = State();
    *live = s.live.CountSlow();
    *recycle = s.recycle.CountSlow();
    *freeRecords = s.freeList.CountSlow();
}
