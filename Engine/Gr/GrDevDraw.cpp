// GrDevDraw: the model draw queue of a device (GrDeviceDrawModels). Every visible part of the
// drawn models lands in one of 17 buckets by its material's sort order; each bucket is sorted
// by its mode (front to back by nearest depths, back to front by the part's depth, or by
// material keys alone), the buckets are walked in ascending order, and the parts go out as
// draw batches (record 21 with records 22-25) in the device's main buffer. A batch ends early
// when the lights of the next part no longer fit into the back end's light slots.
//
// The buckets, the nearest-depth tables and the command buffer keep their storage from call to
// call, so a steady frame allocates nothing here. Main thread only, no lock.
#include "Ed/EdError.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDevLocal.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTest.h"

#include <algorithm>
#include <cmath>

namespace {

// Batches go into the main stream with the device's own records (clears, viewports, lights), so a
// clear made before a draw reaches the back end before it.
constexpr uint32_t kMainBuffer = 2;

constexpr uint32_t kHalveColor = 0x2000;

struct DrawState {
    Array<GrModelPart*> buckets[GrDrawBucketCount];
    Array<float> implDepth; // nearest depth by material implementation id
    Array<float> listDepth; // nearest depth by texture-list id
};

DrawState& State() {
    static DrawState state = [] {
        DrawState s;
        for (Array<GrModelPart*>& b : s.buckets) b.SetStep(64);
        return s;
    }();
    return state;
}

// Sort modes: 1 front to back by nearest depths, 2 back to front by depth, 3 by keys.
uint32_t ModeOf(uint32_t sortOrder) {
    if (sortOrder >= 1 && sortOrder <= 3) return 1;
    if (sortOrder >= 12 && sortOrder <= 14) return 3;
    return 2;
}

void Cover(Array<float>* table, uint32_t id, float fill) {
    ED_ASSERT(id != GrIdNone, kGrDevSource, 700);
    uint32_t old = table->Count();
    if (id < old) return;
    table->Extend(id + 1, false);
    for (uint32_t i = old; i <= id; ++i) (*table)[i] = fill;
}

void NearestDepths(DrawState& st, uint32_t keep) {
    if (!keep) {
        for (float& d : st.implDepth) d = INFINITY;
        for (float& d : st.listDepth) d = INFINITY;
    }
    const float fill = keep ? 0.0f : INFINITY;
    for (uint32_t b = GrDrawBucketCount; b-- > 1;) {
        for (GrModelPart* p : st.buckets[b]) {
            Cover(&st.implDepth, p->implementationId, fill);
            Cover(&st.listDepth, p->textureListId, fill);
            if (keep) continue;
            float& impl = st.implDepth[p->implementationId];
            if (p->depth < impl) impl = p->depth;
            float& list = st.listDepth[p->textureListId];
            if (p->depth < list) list = p->depth;
        }
    }
}

// The last keys: parts equal in every other key (one material, one camera) keep the order in which
// they were queued, so that overlapping translucent parts, such as neighbouring interface cells,
// always cover one another the same way whatever else shares the bucket.
bool SnapshotThenQueueLess(const GrModelPart* a, const GrModelPart* b) {
    if (a->snapshotId != b->snapshotId) return a->snapshotId < b->snapshotId;
    return a->queueIndex < b->queueIndex;
}

bool KeysLess(const GrModelPart* a, const GrModelPart* b) {
    if (a->implementationId != b->implementationId) return a->implementationId < b->implementationId;
    if (a->textureListId != b->textureListId) return a->textureListId < b->textureListId;
    return SnapshotThenQueueLess(a, b);
}

void SortBucket(DrawState& st, uint32_t sortOrder) {
    Array<GrModelPart*>& bucket = st.buckets[sortOrder];
    if (bucket.Count() < 2) return;
    GrModelPart** first = bucket.Data();
    GrModelPart** last = first + bucket.Count();
    switch (ModeOf(sortOrder)) {
    case 1: {
        const float* impl = st.implDepth.Data();
        const float* list = st.listDepth.Data();
        std::sort(first, last, [impl, list](const GrModelPart* a, const GrModelPart* b) {
            if (a->implementationId != b->implementationId) {
                const float da = impl[a->implementationId], db = impl[b->implementationId];
                if (da < db) return true;
                if (db < da) return false;
                return a->implementationId < b->implementationId;
            }
            if (a->textureListId != b->textureListId) {
                const float da = list[a->textureListId], db = list[b->textureListId];
                if (da < db) return true;
                if (db < da) return false;
                return a->textureListId < b->textureListId;
            }
            return SnapshotThenQueueLess(a, b);
        });
        break;
    }
    case 2:
        std::sort(first, last, [](const GrModelPart* a, const GrModelPart* b) {
            if (a->depth > b->depth) return true;
            if (b->depth > a->depth) return false;
            return KeysLess(a, b);
        });
        break;
    case 3:
        std::sort(first, last, KeysLess);
        break;
    default:
        ED_ASSERT(false, kGrDevSource, 710);
    }
}

// A position in the walk through the buckets in ascending order.
struct Cursor {
    uint32_t bucket;
    uint32_t index;
};

void SkipEmpty(const DrawState& st, Cursor* c) {
    while (c->bucket < GrDrawBucketCount && c->index >= st.buckets[c->bucket].Count()) {
        ++c->bucket;
        c->index = 0;
    }
}

bool AtEnd(const Cursor& c) {
    return c.bucket >= GrDrawBucketCount;
}

void Advance(const DrawState& st, Cursor* c) {
    ++c->index;
    SkipEmpty(st, c);
}

bool TakesLights(const GrModelPart* p, bool debugOverride) {
    if (!debugOverride && !(p->implementationState & kGrMatStateLit)) return false;
    return p->dynamicGeometryId == GrIdNone || (DdiDynasetGetFvf(p->dynamicGeometryId) & GrFvfNormal);
}

// Finds where the batch starting at `start` ends, choosing each part's lights on the way.
Cursor BatchEnd(const DrawState& st, Cursor start, uint32_t deviceId, bool debugOverride) {
    uint32_t slotsUsed = 0;
    Cursor c = start;
    bool first = true;
    while (!AtEnd(c)) {
        GrModelPart* p = st.buckets[c.bucket][c.index];
        if (TakesLights(p, debugOverride)) {
            const uint32_t fitted = GrLightSelect(deviceId, p->drawLightZone, p->bounds, 1, &p->lightSet, &slotsUsed);
            if (!fitted && !first) break;
        } else {
            p->lightSet = 0;
        }
        first = false;
        Advance(st, &c);
    }
    return c;
}

bool SameCursor(const Cursor& a, const Cursor& b) {
    return a.bucket == b.bucket && a.index == b.index;
}

void EmitBatch(GrDevice* d, const DrawState& st, Cursor start, Cursor end) {
    // The size first: the header goes out before its sub-records.
    uint32_t size = sizeof(GrDdiDrawBatchRecord);
    uint32_t impl = GrIdNone, list = GrIdNone;
    bool firstPart = true;
    for (Cursor c = start; !SameCursor(c, end); Advance(st, &c)) {
        const GrModelPart* p = st.buckets[c.bucket][c.index];
        if (firstPart || p->implementationId != impl) size += sizeof(GrDdiMaterialRecord);
        if (firstPart || p->textureListId != list) size += sizeof(GrDdiDepthGroupRecord);
        size += sizeof(GrDdiDrawPartRecord);
        impl = p->implementationId;
        list = p->textureListId;
        firstPart = false;
    }
    auto* header = static_cast<GrDdiDrawBatchRecord*>(GrDevAppend(d, kMainBuffer, sizeof(GrDdiDrawBatchRecord)));
    header->h.code = GrDdiCmdDrawBatch;
    header->ambient = 0;
    header->batchSize = size;

    uint32_t group = 0, previousSort = 0;
    firstPart = true;
    for (Cursor c = start; !SameCursor(c, end); Advance(st, &c)) {
        const GrModelPart* p = st.buckets[c.bucket][c.index];
        if (firstPart || p->implementationId != impl) {
            auto* r = static_cast<GrDdiMaterialRecord*>(GrDevAppend(d, kMainBuffer, sizeof(GrDdiMaterialRecord)));
            r->h.code = GrDdiCmdMaterial;
            r->implId = p->implementationId;
            r->implFlags = p->implementationState;
        }
        if (firstPart || p->textureListId != list) {
            auto* r = static_cast<GrDdiDepthGroupRecord*>(GrDevAppend(d, kMainBuffer, sizeof(GrDdiDepthGroupRecord)));
            r->h.code = GrDdiCmdDepthGroup;
            r->textureListId = p->textureListId;
            r->depth = st.listDepth[p->textureListId];
        }
        impl = p->implementationId;
        list = p->textureListId;
        firstPart = false;
        if (p->sortOrder != previousSort || ModeOf(p->sortOrder) == 2) ++group;
        previousSort = p->sortOrder;
        auto* r = static_cast<GrDdiDrawPartRecord*>(GrDevAppend(d, kMainBuffer, sizeof(GrDdiDrawPartRecord)));
        const bool dynamic = p->dynamicGeometryId != GrIdNone;
        r->h.code = dynamic ? GrDdiCmdDrawDynamic : GrDdiCmdDrawStatic;
        r->modelId = p->modelId;
        r->partIndex = p->partIndex;
        r->geometryId = dynamic ? p->dynamicGeometryId : p->indexSetId;
        r->vertexDataId = dynamic ? GrIdNone : p->vertexDataId;
        r->snapshotId = p->snapshotId;
        r->materialFlags = p->materialFlags;
        r->color = (p->materialFlags & kHalveColor) ? (p->color >> 1) & 0x7F7F7F7Fu : p->color;
        r->stateGroup = group;
        r->lightSet = p->lightSet;
        r->constants = p->constants.Data();
        r->constantCount = p->constants.Count();
    }
}

} // namespace

void GrDeviceDrawModels(HGrDevice device, uint32_t count, const HGrModel* models, uint32_t flags) {
    GrDevice* d = GrDevFromHandle(device);
    GrDevBeginScene(d);
    GrPerfAdd(GrPerfDrawCalls, 1);
    GrPerfAdd(GrPerfModelsDrawn, count);
    DrawState& st = State();
    for (Array<GrModelPart*>& b : st.buckets) b.Truncate(0);
    for (uint32_t i = 0; i < count; ++i) GrModelQueue(d->Id(), GrModelFromHandle(models[i]), flags, st.buckets);
    ED_ASSERT(st.buckets[0].Count() == 0, kGrDevSource, 720);

    NearestDepths(st, flags & GrDrawKeepDepths);
    for (uint32_t b = 1; b < GrDrawBucketCount; ++b) SortBucket(st, b);

    const bool debugOverride = d->debugOverride != nullptr;
    Cursor start{1, 0};
    SkipEmpty(st, &start);
    while (!AtEnd(start)) {
        Cursor end = BatchEnd(st, start, d->Id(), debugOverride);
        EmitBatch(d, st, start, end);
        start = end;
    }
}

uint32_t GrDeviceTestNearestDepth(uint32_t table, uint32_t id, float* depth) {
    const Array<float>& t = table ? State().listDepth : State().implDepth;
    if (id >= t.Count()) return 0;
    *depth = t[id];
    return 1;
}
