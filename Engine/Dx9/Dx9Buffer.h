// Dx9Buffer: the back end's copies of the renderer's geometry in Direct3D vertex and index
// buffers. Small allocations share 256 KiB chunks, large ones get a chunk of their own; static
// copies are cached per renderer object (geoset indices, vertex-set vertices) until released,
// reclaimed or lost with the device; per-frame data (dynasets, CPU-skinned vertices, sorted
// indices) lives for one frame. Dx9Fvf: the renderer's vertex formats as Direct3D formats.
//
// Threads: the back end's owner thread only, no lock.
#pragma once

#include "Engine/Dx9/Dx9Local.h"
#include "Engine/Dx9/DxBufferShare.h"

constexpr uint32_t kDxChunkSize = 262144;
constexpr uint32_t kDxLargeAlloc = kDxChunkSize * 2 / 3; // 174,762 bytes and more: a chunk of its own

// The records are shared with the Direct3D 8 back end (DxBufferShare.h).
using Dx9DrawItem = DxDrawItem;
using Dx9Upload = DxUploadOf<DxBufferAlloc>;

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

// Vertex formats.
uint32_t DxFvfFromGrFvf(uint32_t grFvf);
uint32_t DxFvfStride(uint32_t grFvf);
void DxFvfSetVertexFormat(Dx9Device* dev, uint32_t fvf);
void DxFvfReleaseDeclarations(Dx9Device* dev);
