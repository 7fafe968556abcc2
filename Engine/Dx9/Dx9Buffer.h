// Dx9Buffer: the back end's copies of the renderer's geometry in Direct3D vertex and index
// buffers. Small allocations share 256 KiB chunks, large ones get a chunk of their own; static
// copies are cached per renderer object (geoset indices, vertex-set vertices) until released,
// reclaimed or lost with the device; per-frame data (dynasets, CPU-skinned vertices, sorted
// indices) lives for one frame. Dx9Fvf: the renderer's vertex formats as Direct3D formats.
//
// Threads: the back end's owner thread only, no lock.
#pragma once

#include "Engine/Dx9/Dx9Local.h"

struct DxBufferChunk;

// One sub-allocation of a chunk.
struct DxBufferAlloc {
    DxBufferChunk* chunk; // null once its chunk has gone (the data must be uploaded again)
    uint32_t fvf;         // DxFvfWord of the vertices, 0 for indices
    uint32_t mark;        // DxBufferLiveMark while live
    uint32_t offset;
    uint32_t reserved;    // size plus the alignment gap in front of it
    uint32_t stride;
    uint32_t size;
    uint32_t ringIndex;   // position in the chunk's ring
    uint32_t allIndex;    // position in the manager's list of all allocations
    uint32_t frameIndex;  // position in the per-frame list, or kDxNone
};

constexpr uint32_t DxBufferLiveMark = 0xBFFBB0F0u;
constexpr uint32_t DxBufferDeadMark = 0xDEADBEEFu;
constexpr uint32_t kDxNone = 0xFFFFFFFFu;
constexpr uint32_t kDxChunkSize = 262144;
constexpr uint32_t kDxLargeAlloc = kDxChunkSize * 2 / 3; // 174,762 bytes and more: a chunk of its own
constexpr uint32_t kDxIdleFrames = 600;

struct DxBufferChunk {
    IDirect3DIndexBuffer9* indices;
    IDirect3DVertexBuffer9* vertices;
    uint32_t used;  // fill mark
    uint32_t live;  // bytes reserved by live allocations
    uint32_t dynamic;
    uint32_t lastBind;
    uint32_t lastLock;
    uint32_t size;
    uint32_t lastLockFlags; // the flags of the latest lock (for diagnostics and tests)
    Array<DxBufferAlloc*> ring;
};

struct DxBufferManager {
    Array<DxBufferAlloc*> all;
    Array<DxBufferChunk*> chunks; // least recently bound first
    Array<DxBufferChunk*> pooled[2];    // [0] indices, [1] vertices; newest first
    Array<DxBufferChunk*> dedicated[2];
    Array<DxBufferAlloc*> frameList;
    uint32_t frame;
};

// A draw item as the uploads read it.
struct Dx9DrawItem {
    uint32_t modelId;
    uint32_t slot;        // the model's transform slot
    uint32_t geometryId;  // geoset or dynaset id
    uint32_t vertexSetId; // geoset items
    uint32_t snapshotId;
    uint32_t flags;       // 0x20000, 0x40000, 0x80000: sorted triangles
    uint32_t vertexCount; // written by the uploads
    uint32_t transformed; // dynaset items: set by the dynaset when it wrote world-space vertices
};

// What an upload gives the draw.
struct Dx9Upload {
    DxBufferAlloc* vertices;
    DxBufferAlloc* indices;
    uint32_t fvf;         // DxFvfWord
    uint32_t transformed; // the vertices are in world space
    uint32_t vertexCount;
};

DxBufferAlloc* DxBufferAllocVertices(Dx9Device* dev, uint32_t fvf, uint32_t stride, uint32_t count, uint32_t* outFvf,
                                     bool dynamic);
DxBufferAlloc* DxBufferAllocIndices(Dx9Device* dev, uint32_t count, bool dynamic);
void* DxBufferLock(Dx9Device* dev, DxBufferAlloc* alloc);
HRESULT DxBufferUnlock(DxBufferAlloc* alloc);
void DxBufferFree(Dx9Device* dev, DxBufferAlloc* alloc);
void DxBufferFreeLater(Dx9Device* dev, DxBufferAlloc* alloc);
void DxBufferTouch(Dx9Device* dev, DxBufferAlloc* alloc);
void DxBufferGetRange(const DxBufferAlloc* alloc, uint32_t* first, uint32_t* count);
void DxBufferBindIndices(Dx9Device* dev, DxBufferAlloc* alloc);
void DxBufferBindVertices(Dx9Device* dev, DxBufferAlloc* alloc);
void DxBufferEndFrame(Dx9Device* dev);
void DxBufferDestroyAll(Dx9Device* dev);
void DxBufferReleaseGeoset(Dx9Device* dev, uint32_t geosetId);
void DxBufferReleaseVertexSet(Dx9Device* dev, uint32_t vertexSetId);

// Uploads; false when the item cannot be drawn this time (no space, a lock failure, a fault in
// the renderer's output).
bool DxBufferOutputDynaset(Dx9Device* dev, Dx9DrawItem* item, Dx9Upload* out);
bool DxBufferOutputGeoset(Dx9Device* dev, uint32_t formatNeeds, Dx9DrawItem* item, Dx9Upload* out);

// Sorts triangles (three indices each) by their depth keys, farthest first; ties by ascending
// indices. flags picks the key: 0x20000 nearest corner, 0x40000 sum, 0x80000 farthest corner.
void DxBufferSortByDepth(uint32_t flags, const float* depths, uint32_t vertexCount, uint32_t indexCount,
                         uint16_t* indices);

// Vertex formats.
uint32_t DxFvfFromGrFvf(uint32_t grFvf);
uint32_t DxFvfStride(uint32_t grFvf);
void DxFvfSetVertexFormat(Dx9Device* dev, uint32_t fvf);
void DxFvfReleaseDeclarations(Dx9Device* dev);
