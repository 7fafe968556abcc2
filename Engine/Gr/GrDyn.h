// GrDyn: objects whose vertices are produced on demand (prefix GrDyn), object kind 2. The back
// end asks for the format and counts and has the object write its vertices and indices straight
// into its own buffers whenever it fills them. GrDynObject is the base of every such object
// (plain dynamic vertex sets here; cloth and sky effects elsewhere) with the vertex groups and
// transform table that graphics models read; GrDynaset is the plain set that its owner refills
// through lock and unlock calls (HGrDynaset, tag 'grgm').
//
// Misuse (a wrong handle, a lock while open, an unlock while closed, mismatched counts at
// output) is an assertion failure (source "GrDyn"). Bounds outside +-1e6 or not finite empty
// the bounding volume. Main thread only, no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Gr/grint.h"

#include <cstdint>

class GrDynObject : public GrIdObject {
public:
    // One group using transform slot `slot`.
    explicit GrDynObject(uint32_t slot);
    // Groups with blend counts (null: all 1) and a transform table of at least groupCount entries.
    GrDynObject(uint32_t groupCount, const uint32_t* blendCounts, uint32_t tableCount, const uint32_t* table);
    ~GrDynObject() override;

    virtual uint32_t GetOwnerTag() { return 0; }
    virtual uint32_t GetFvf() = 0;
    virtual void OutputVertices(uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount,
                                uint16_t* indices, const GrMatrix* palette, const GrMatrix* view,
                                uint32_t* transformed, uint32_t extra) = 0;
    virtual uint32_t GetIndexCount() { return 0; }
    virtual uint32_t GetVertexCount() = 0;

    GrBound bound{};
    Array<uint32_t> blendCounts;
    Array<uint32_t> table;
    uint32_t slotCount = 0;
    uint32_t groupCount = 1;
};

void GrDynObjectSetBounds(GrDynObject* object, const Vector3& minimum, const Vector3& maximum);
void GrDynObjectClearBounds(GrDynObject* object);
// Writes the one bound into the first group-count entries.
void GrDynObjectCopyGroupBounds(GrDynObject* object, GrBound* bounds);
void GrDynObjectGetGroups(GrDynObject* object, const uint32_t** blendCounts, const uint32_t** table);

// ---- Plain dynamic vertex sets ---------------------------------------------------------------
HGrDynaset GrDynasetCreate(uint32_t fvf, uint32_t slot);
void GrDynasetClose(HGrDynaset dynaset);
GrDynObject* GrDynasetFromHandle(HGrDynaset dynaset);
uint16_t* GrDynasetLockIndices(HGrDynaset dynaset, uint32_t count);
void GrDynasetUnlockIndices(HGrDynaset dynaset);
void GrDynasetSetIndices(HGrDynaset dynaset, uint32_t count, const uint16_t* indices);
void* GrDynasetLockVertices(HGrDynaset dynaset, uint32_t count);
void GrDynasetUnlockVertices(HGrDynaset dynaset, const Vector3& minimum, const Vector3& maximum);

// Callback slots 10 to 13.
uint32_t DdiDynasetGetFvf(uint32_t dynId);
uint32_t DdiDynasetGetIndexCount(uint32_t dynId);
uint32_t DdiDynasetGetVertexCount(uint32_t dynId);
void DdiDynasetOutput(uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount, uint16_t* indices,
                      uint32_t dynId, uint32_t snapshotId, const GrMatrix* matrices, uint32_t* transformed,
                      uint32_t drawFlags);
