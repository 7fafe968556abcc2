// TrnChunk: the working records of the chunks near the viewer (TrnChunk), the per-terrain chunk
// grid that hands them out and takes them back into a pool (TrnChunkGrid, with the chain block
// pool of the detail states), and the four scratch stacks of the mesh walks.
//
// Records keep their node buffer and detail-state blocks across reuse. Main thread; no lock.
// Misuse (positions out of range, releasing an empty slot, handles set on a reset record, a
// scratch slot taken twice or used while empty) is an assertion failure (source "TrnChunk").
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Terrain/TrnChunkBox.h"

#include <cstdint>

struct HandleRecord;

namespace ITerrain {

struct TrnRect;
class TrnChunkGrid;

// Flag word bits used here (the update driver gives the others their meaning).
enum : uint32_t {
    TrnChunkFlagsInitial = 0xA00,
    TrnChunkFlagReset = 0x100,
    TrnChunkFlagInstalling = 0x2000,
    TrnChunkFlagNewMesh = 0x8000,
    TrnChunkFlagNewMaterial = 0x10000,
};

// The handle slots, in order.
enum TrnChunkHandle : uint32_t {
    TrnChunkGeoset = 0,
    TrnChunkNewGeoset = 1,
    TrnChunkMaterial = 2,
    TrnChunkNewMaterial = 3,
    TrnChunkModel = 4,
    TrnChunkLightTexture = 5,
    TrnChunkBorderModel = 6,
    TrnChunkHandleCount = 7,
};

constexpr uint32_t TrnChunkNodeBufferBytes = 1023;
constexpr uint32_t TrnChunkRoughnessOffset = 682;

// A counted list of quadtree nodes of a neighbouring chunk (nodes from the shared pool).
struct TrnConstraintNode {
    uint32_t node;
    TrnConstraintNode* next;
};
struct TrnConstraintSet {
    uint32_t count;
    TrnConstraintNode* head;
};

struct TrnChunkPos {
    uint32_t x, y;
};

class TrnChunk {
public:
    TrnChunk() = default;
    TrnChunk(const TrnChunk&) = delete;
    TrnChunk& operator=(const TrnChunk&) = delete;

    void Init(TrnChunkGrid* grid);
    void Reset();
    // Frees what the record owns (after Reset or on a never-used record).
    void Free();
    void SetPosition(TrnChunkPos pos, const TrnRect& world);
    void SetCornerHeights(float h00, float h10, float h01, float h11);
    // Each closes the slot's old handle and keeps a duplicate of the new one (none: empty).
    void SetMeshHandle(HGrGeoset geoset);
    void SetTextureA(HGrMaterial material);
    void SetTextureB(HGrTexture lightTexture);

    uint32_t column = 0, row = 0;
    float worldX = 0.0f, worldY = 0.0f;
    TrnChunk* neighbour[4] = {}; // column - 1, column + 1, row - 1, row + 1
    float distance = 0.0f;
    float corner[4] = {}; // (0, 0), (32, 0), (0, 32), (32, 32)
    uint8_t* roughness = nullptr;
    uint32_t indexCount = 0;
    uint32_t vertexLimit = 0;
    uint16_t* indices = nullptr; // MemAlloc'd; Reset frees it
    uint8_t* nodeBuffer = nullptr;
    float zLargest = 0.0f, zSmallest = 0.0f;
    TrnChunkBox box[2];
    TrnChunkBox* current = nullptr;
    uint32_t flags = 0;
    int32_t textureLevel = -1, previousTextureLevel = -1;
    uint32_t triangleCount = 0;
    TrnConstraintSet constraints[4] = {}; // nodes of the neighbour on each side to split
    uint8_t pendingEdges = 0, queuedSides = 0;
    HandleRecord* handle[TrnChunkHandleCount] = {};
    ListLink poolLink;

private:
    void SetHandle(uint32_t slot, HandleRecord* h);
};

class TrnChunkGrid {
public:
    TrnChunkGrid() = default;
    TrnChunkGrid(const TrnChunkGrid&) = delete;
    TrnChunkGrid& operator=(const TrnChunkGrid&) = delete;

    // Terrain width and height in cells.
    void Construct(uint32_t width, uint32_t height);
    void Destroy();
    TrnChunk* Acquire(TrnChunkPos pos);
    void Release(TrnChunkPos pos);
    uint32_t IndexOf(TrnChunkPos pos) const;
    // The record in the chunk's slot, null when it has none.
    TrnChunk* At(TrnChunkPos pos) const { return slots[IndexOf(pos)]; }

    TrnChainPool chain;
    Array<TrnChunk*> slots;
    uint32_t across = 0, down = 0;
    List<TrnChunk> pool;
};

// Scratch stacks: four slots of 16,376 bytes (a u32 per bintree triangle).
constexpr uint32_t ScratchStackBytes = 16376;
void* ScratchStackTake(uint32_t slot);
void* ScratchStackGet(uint32_t slot);
void ScratchStackRelease(uint32_t slot);

} // namespace ITerrain
