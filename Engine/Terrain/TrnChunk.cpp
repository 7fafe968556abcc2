/*
 * Keeps one record per occupied chunk slot of a terrain and recycles the records. Acquire fills a
 * slot with a pooled or new record and runs Init on it; Release runs Reset and moves the record to
 * the pool, stripped of handles, indices and chain blocks. The reset flag marks the time in
 * between. All records draw chain blocks from the grid's one pool, so Construct must precede the
 * first Acquire, and Destroy frees that pool after the records. The scratch slots are separate and
 * shared by all callers.
 */
#include "Engine/Terrain/TrnChunk.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Space.h"
#include "Ed/EdError.h"
#include "Engine/Terrain/TrnMap.h"
#include "Engine/Terrain/TrnTable.h"

#include <cstddef>
#include <cstring>

namespace ITerrain {

namespace {
const char kSource[] = "TrnChunk";

void* s_scratch[4];
} // namespace

// ---- Records --------------------------------------------------------------------------

void TrnChunk::Init(TrnChunkGrid* grid) {
    ED_ASSERT(grid != nullptr, kSource, 40);
    column = row = 0;
    worldX = worldY = 0.0f;
    for (TrnChunk*& n : neighbour) n = nullptr;
    distance = 0.0f;
    for (float& c : corner) c = 0.0f;
    indexCount = vertexLimit = 0;
    ED_ASSERT(indices == nullptr, kSource, 48);
    // Allocated once and kept in the pool, so a reused record still holds its former chunk's
    // roughness until that is filled again. Roughness has 1023 - 682 = 341 bytes, one per inner
    // quadtree node (1 + 4 + 16 + 64 + 256).
    if (!nodeBuffer) {
        ED_ASSERT(roughness == nullptr, kSource, 50);
        nodeBuffer = static_cast<uint8_t*>(MemAlloc(TrnChunkNodeBufferBytes, MemAllocZero, kSource, 51));
    }
    roughness = nodeBuffer + TrnChunkRoughnessOffset;
    zLargest = zSmallest = 0.0f;
    for (TrnChunkBox& b : box) {
        if (!b.data)
            TrnChunkBoxInit(&b, &grid->chain);
        else {
            // Block numbers mean something only in the pool they came from, so a record cannot
            // move to another grid.
            ED_ASSERT(b.pool == &grid->chain, kSource, 58);
            TrnChunkBoxClear(&b);
        }
    }
    current = &box[0];
    // The value 0xA00 lacks the reset bit 0x100, so position and handles may be set from here on.
    flags = TrnChunkFlagsInitial;
    textureLevel = previousTextureLevel = -1;
    triangleCount = 0;
    // Only overwrites the heads. Nodes still listed would stay counted as live, so the sets must
    // have been cleared before a record gets here.
    for (TrnConstraintSet& set : constraints) set = {0, nullptr};
    pendingEdges = queuedSides = 0;
    for (HandleRecord*& h : handle) {
        ED_ASSERT(h == nullptr, kSource, 68);
    }
}

void TrnChunk::Reset() {
    for (HandleRecord*& h : handle) {
        if (h) HandleClose(h);
        h = nullptr;
    }
    MemFree(indices);
    indices = nullptr;
    indexCount = vertexLimit = 0;
    for (TrnChunkBox& b : box)
        if (b.data) TrnChunkBoxReleaseChain(&b);
    flags |= TrnChunkFlagReset;
}

void TrnChunk::Free() {
    Reset();
    for (TrnChunkBox& b : box)
        if (b.data) TrnChunkBoxDestroy(&b);
    MemFree(nodeBuffer);
    nodeBuffer = nullptr;
    roughness = nullptr;
}

// Rows grow towards smaller world y: row 3 starts three chunk lengths below world.top.
void TrnChunk::SetPosition(TrnChunkPos pos, const TrnRect& world) {
    ED_ASSERT(!(flags & TrnChunkFlagReset), kSource, 90);
    column = pos.x;
    row = pos.y;
    worldX = world.left + TerrainChunkUnits * float(pos.x);
    worldY = world.top - TerrainChunkUnits * float(pos.y);
}

void TrnChunk::SetCornerHeights(float h00, float h10, float h01, float h11) {
    corner[0] = h00, corner[1] = h10, corner[2] = h01, corner[3] = h11;
}

void TrnChunk::SetHandle(uint32_t slot, HandleRecord* h) {
    ED_ASSERT(!(flags & TrnChunkFlagReset), kSource, 105);
    if (handle[slot]) HandleClose(handle[slot]);
    // The slot owns its duplicate; the caller still has to close h.
    handle[slot] = h ? HandleDuplicate(h) : nullptr;
}

void TrnChunk::SetMeshHandle(HGrGeoset geoset) {
    SetHandle(TrnChunkNewGeoset, reinterpret_cast<HandleRecord*>(geoset));
    if (flags & TrnChunkFlagInstalling)
        flags |= TrnChunkFlagNewMesh;
    else
        flags &= ~uint32_t(TrnChunkFlagNewMesh);
}

void TrnChunk::SetTextureA(HGrMaterial material) {
    SetHandle(TrnChunkNewMaterial, reinterpret_cast<HandleRecord*>(material));
    if (flags & TrnChunkFlagInstalling)
        flags |= TrnChunkFlagNewMaterial;
    else
        flags &= ~uint32_t(TrnChunkFlagNewMaterial);
}

void TrnChunk::SetTextureB(HGrTexture lightTexture) {
    SetHandle(TrnChunkLightTexture, reinterpret_cast<HandleRecord*>(lightTexture));
}

// ---- Grid -----------------------------------------------------------------------------

void TrnChunkGrid::Construct(uint32_t width, uint32_t height) {
    TrnChainPoolConstruct(&chain);
    across = width / TerrainChunkSize;
    down = height / TerrainChunkSize;
    slots.Truncate(0);
    for (uint32_t i = 0; i < across * down; ++i) slots.Add(nullptr);
    pool.Init(offsetof(TrnChunk, poolLink));
}

void TrnChunkGrid::Destroy() {
    for (TrnChunk*& c : slots) {
        if (!c) continue;
        c->Free();
        delete c;
        c = nullptr;
    }
    while (TrnChunk* c = pool.First()) {
        pool.Remove(c);
        c->Free();
        delete c;
    }
    slots = Array<TrnChunk*>();
    // Comes last, because Free gives the records' chain blocks back to this pool.
    TrnChainPoolDestroy(&chain);
    across = down = 0;
}

uint32_t TrnChunkGrid::IndexOf(TrnChunkPos pos) const {
    // Checked apart from the row, since too large a column would land in the next row: with 16
    // across, (16, 0) and (0, 1) both give 16.
    ED_ASSERT(pos.x < across, kSource, 150);
    ED_ASSERT(pos.y < down, kSource, 151);
    return pos.x + pos.y * across;
}

TrnChunk* TrnChunkGrid::Acquire(TrnChunkPos pos) {
    const uint32_t i = IndexOf(pos);
    ED_ASSERT(i < slots.Count(), kSource, 157);
    // An occupied slot is returned as it stands, without Init.
    if (slots[i]) return slots[i];
    TrnChunk* c = pool.First();
    if (c) {
        pool.Remove(c);
        ED_ASSERT(c->flags & TrnChunkFlagReset, kSource, 162);
    } else {
        c = new TrnChunk();
    }
    c->Init(this);
    slots[i] = c;
    return c;
}

void TrnChunkGrid::Release(TrnChunkPos pos) {
    const uint32_t i = IndexOf(pos);
    ED_ASSERT(i < slots.Count() && slots[i] != nullptr, kSource, 172);
    TrnChunk* c = slots[i];
    // Neighbour pointers that other records hold to c are not touched here; the caller has to drop
    // them.
    c->Reset();
    pool.InsertHead(c);
    slots[i] = nullptr;
}

// ---- Scratch stacks -------------------------------------------------------------------

void* ScratchStackTake(uint32_t slot) {
    ED_ASSERT(slot < 4, kSource, 180);
    // A slot has one user at a time, so nested walks need different slots.
    ED_ASSERT(s_scratch[slot] == nullptr, kSource, 181);
    s_scratch[slot] = SpaceAlloc(ScratchStackBytes, 0);
    return s_scratch[slot];
}

void* ScratchStackGet(uint32_t slot) {
    ED_ASSERT(slot < 4 && s_scratch[slot] != nullptr, kSource, 187);
    return s_scratch[slot];
}

void ScratchStackRelease(uint32_t slot) {
    ED_ASSERT(slot < 4 && s_scratch[slot] != nullptr, kSource, 192);
    SpaceFree(s_scratch[slot]);
    s_scratch[slot] = nullptr;
}

} // namespace ITerrain
