// GrDyn: the base of on-demand vertex objects, the plain dynamic vertex set and its callbacks.
#include "Engine/Gr/GrDyn.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTrans.h"

#include <cmath>
#include <cstring>

namespace {

constexpr char kSource[] = "GrDyn";

// Takes the highest entry plus one, so a table of {0, 3, 1} needs 4 slots; an empty table gives 0.
uint32_t SlotCountOf(const Array<uint32_t>& table) {
    uint32_t slots = 0;
    for (uint32_t e : table)
        if (e + 1 > slots) slots = e + 1;
    return slots;
}

// Holds a copy of the vertices and indices that the owner refills through the lock calls;
// OutputVertices copies both out unchanged.
class GrDynaset final : public GrDynObject {
public:
    GrDynaset(uint32_t format, uint32_t slot) : GrDynObject(slot), fvf(format) {
        indices.SetStep(128);
        bytes.SetStep(256);
        uint32_t sets = format & GrFvfTexCoordMask;
        // Texture coordinate bits are masked off and sized apart, at 8 bytes a set: a highest bit
        // of 8 adds 8 * (8 - 7) = 8 bytes, 9 adds 16. Without such bits there is no highest bit to
        // ask for, so the term is 0.
        vertexSize = GrFvfVertexSize(format & ~GrFvfTexCoordMask) + (sets ? 8 * (MathBitHigh(sets) - 7) : 0);
    }
    uint32_t GetFvf() override { return fvf; }
    uint32_t GetIndexCount() override { return indices.Count(); }
    uint32_t GetVertexCount() override { return vertexCount; }
    void OutputVertices(uint32_t nv, void* v, uint32_t format, uint32_t ni, uint16_t* out, const GrMatrix*,
                        const GrMatrix*, uint32_t* transformed, uint32_t) override {
        // Nothing is converted here, so the caller's format and counts must match what the set
        // holds now; the vertex copy takes its size from the set's own bytes.
        ED_ASSERT(format == fvf && ni == indices.Count() && nv == vertexCount, kSource, 200);
        if (bytes.Count()) std::memcpy(v, bytes.Data(), bytes.Count());
        *transformed = 0;
        if (ni) std::memcpy(out, indices.Data(), static_cast<size_t>(ni) * 2);
    }

    uint32_t indexOpen = 0;
    uint32_t vertexOpen = 0;
    Array<uint16_t> indices;
    Array<uint8_t> bytes;
    uint32_t vertexCount = 0;
    uint32_t fvf;
    uint32_t vertexSize;
};

// The handle may name another class derived from GrDynObject, so the cast is checked at run time
// before plain-set fields are touched.
GrDynaset* Plain(HGrDynaset h) {
    GrDynObject* o = GrDynasetFromHandle(h);
    auto* d = dynamic_cast<GrDynaset*>(o);
    ED_ASSERT(d != nullptr, kSource, 100);
    return d;
}

GrDynObject* FromId(uint32_t id) {
    return GrObjectFromIdAs<GrDynObject>(GrKindDynamic, id);
}

// Runs during static initialisation, which fills the callback slots without an install call.
const bool s_installed = [] {
    GrDdiCallbacks& t = GrDdiCallbackTable();
    t.DdiDynasetGetFvf = &DdiDynasetGetFvf;
    t.DdiDynasetGetIndexCount = &DdiDynasetGetIndexCount;
    t.DdiDynasetGetVertexCount = &DdiDynasetGetVertexCount;
    t.DdiDynasetOutput = &DdiDynasetOutput;
    return true;
}();

} // namespace

// Slot 2 gives one group of blend count 1, the table {2} and a slotCount of 3.
GrDynObject::GrDynObject(uint32_t slot) : GrIdObject(GrKindDynamic), slotCount(slot + 1) {
    blendCounts.Add(1);
    table.Add(slot);
}

GrDynObject::GrDynObject(uint32_t groups, const uint32_t* blend, uint32_t tableCount, const uint32_t* entries)
    : GrIdObject(GrKindDynamic) {
    groupCount = groups ? groups : 1;
    blendCounts.Extend(groupCount, true);
    for (uint32_t i = 0; i < groupCount; ++i) {
        blendCounts[i] = blend ? blend[i] : 1;
        ED_ASSERT(blendCounts[i] != 0, kSource, 50);
    }
    // The table gets at least one entry per group even when the caller supplies fewer, and
    // slotCount is taken over its whole length.
    uint32_t length = tableCount > groupCount ? tableCount : groupCount;
    table.Extend(length, true);
    if (entries && tableCount) std::memcpy(table.Data(), entries, static_cast<size_t>(tableCount) * 4);
    slotCount = SlotCountOf(table);
}

GrDynObject::~GrDynObject() {
    ED_ASSERT(RefCount() == 0, kSource, 60);
    GrIdObjectReleaseId(this);
}

// Replaces the old bound either way: a rejected box clears it rather than leaving the previous one
// in place. Corners at exactly -1e6 and 1e6 still pass.
void GrDynObjectSetBounds(GrDynObject* o, const Vector3& mn, const Vector3& mx) {
    // Out of the world's range or not a number, in either corner: no usable bound.
    bool ok = mn.x >= -1e6f && mn.y >= -1e6f && mn.z >= -1e6f && mx.x <= 1e6f && mx.y <= 1e6f && mx.z <= 1e6f;
    if (ok)
        GrBoundFromBox(&o->bound, mn, mx);
    else
        GrBoundClear(&o->bound);
}

void GrDynObjectClearBounds(GrDynObject* o) {
    GrBoundClear(&o->bound);
}

void GrDynObjectCopyGroupBounds(GrDynObject* o, GrBound* bounds) {
    for (uint32_t i = 0; i < o->groupCount; ++i) bounds[i] = o->bound;
}

// Hands out pointers into the object's own arrays, not copies, so they must not outlive it or a
// resize.
void GrDynObjectGetGroups(GrDynObject* o, const uint32_t** blendCounts, const uint32_t** table) {
    *blendCounts = o->blendCounts.Data();
    *table = o->table.Data();
}

HGrDynaset GrDynasetCreate(uint32_t fvf, uint32_t slot) {
    ED_ASSERT(PropIsInteractive(), kSource, 10);
    auto* d = new GrDynaset(fvf, slot);
    HandleRecord* h = HandleCreate(d, "HGrDynaset", HandleTagGrGeometry);
    return static_cast<HGrDynaset>(reinterpret_cast<uintptr_t>(h));
}

void GrDynasetClose(HGrDynaset dynaset) {
    HandleClose(reinterpret_cast<HandleRecord*>(dynaset));
}

GrDynObject* GrDynasetFromHandle(HGrDynaset dynaset) {
    return GrObjectFromHandleAs<GrDynObject>(GrKindDynamic, dynaset);
}

// The new count shows in GetIndexCount at once, before the unlock. The pointer leads into the
// array itself, so a later resize can make it stale.
uint16_t* GrDynasetLockIndices(HGrDynaset h, uint32_t count) {
    GrDynaset* d = Plain(h);
    ED_ASSERT(!d->indexOpen, kSource, 110);
    d->indexOpen = 1;
    if (count > d->indices.Count())
        d->indices.Extend(count, true);
    else
        d->indices.Truncate(count);
    return d->indices.Data();
}

void GrDynasetUnlockIndices(HGrDynaset h) {
    GrDynaset* d = Plain(h);
    ED_ASSERT(d->indexOpen, kSource, 120);
    d->indexOpen = 0;
}

// Replaces the indices in one call, without the lock pair; a count of zero also gives the storage
// back.
void GrDynasetSetIndices(HGrDynaset h, uint32_t count, const uint16_t* indices) {
    GrDynaset* d = Plain(h);
    if (count == 0) {
        d->indices.Release();
        return;
    }
    d->indices.Truncate(0);
    d->indices.Extend(count, false);
    std::memcpy(d->indices.Data(), indices, static_cast<size_t>(count) * 2);
}

void* GrDynasetLockVertices(HGrDynaset h, uint32_t count) {
    GrDynaset* d = Plain(h);
    ED_ASSERT(!d->vertexOpen, kSource, 130);
    d->vertexOpen = 1;
    d->vertexCount = count;
    // The product is taken in 64 bits so that the check sees the true size: 100,000,000 vertices
    // of 48 bytes would wrap in 32 bits and look small.
    uint64_t bytes = static_cast<uint64_t>(count) * d->vertexSize;
    ED_ASSERT(bytes < 0x80000000u, kSource, 131);
    uint32_t n = static_cast<uint32_t>(bytes);
    if (n > d->bytes.Count())
        d->bytes.Extend(n, true);
    else
        d->bytes.Truncate(n);
    return d->bytes.Data();
}

// The set does not scan its vertices, so the owner has to supply the box that encloses what it
// wrote.
void GrDynasetUnlockVertices(HGrDynaset h, const Vector3& minimum, const Vector3& maximum) {
    GrDynaset* d = Plain(h);
    ED_ASSERT(d->vertexOpen, kSource, 140);
    d->vertexOpen = 0;
    GrDynObjectSetBounds(d, minimum, maximum);
}

uint32_t DdiDynasetGetFvf(uint32_t dynId) {
    return FromId(dynId)->GetFvf();
}

uint32_t DdiDynasetGetIndexCount(uint32_t dynId) {
    return FromId(dynId)->GetIndexCount();
}

uint32_t DdiDynasetGetVertexCount(uint32_t dynId) {
    return FromId(dynId)->GetVertexCount();
}

// Resolves both ids, then calls the virtual method, so one callback serves every class of dynamic
// object.
void DdiDynasetOutput(uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount, uint16_t* indices,
                      uint32_t dynId, uint32_t snapshotId, const GrMatrix* matrices, uint32_t* transformed,
                      uint32_t drawFlags) {
    GrDynObject* o = FromId(dynId);
    const GrMatrix* view = GrTransSnapshotGetView(GrTransSnapshotFromId(snapshotId));
    o->OutputVertices(vertexCount, vertices, fvf, indexCount, indices, matrices, view, transformed, drawFlags);
}
