// TrnChunkBox: a chunk's detail state (which patch-quadtree nodes are subdivided, which bintree
// triangles are present, the leaf count and a running hash of the subdivisions) and TrnChain,
// the lists of leaf patches kept in 34-byte blocks of one pool per terrain (the chunk grid's
// chain node pool; block index 0 means none).
//
// A chain's first four items are kept in the state itself; TrnChainNext gives them first,
// then the blocks in chain order.
//
// Main thread; no lock. Misuse is an assertion failure (sources "TrnChunkBox", "TrnChain").
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

namespace ITerrain {

struct TrnChainBlock {
    uint16_t next; // 0 ends the chain
    uint16_t items[16];
};
static_assert(sizeof(TrnChainBlock) == 34, "chain block size");

struct TrnChainPool {
    Array<TrnChainBlock> blocks; // block 0 is never handed out
    uint16_t freeHead = 0;
};
constexpr uint32_t TrnChainMaxBlocks = 65535;

void TrnChainPoolConstruct(TrnChainPool* pool);
void TrnChainPoolDestroy(TrnChainPool* pool);
// ceil(n / 16) linked blocks (free ones first, then new ones); the first, 0 for n = 0.
uint16_t TrnChainAlloc(TrnChainPool* pool, uint32_t n);
// Pushes every block of the chain onto the free list.
void TrnChainRelease(TrnChainPool* pool, uint16_t first);

constexpr uint32_t TrnChunkBoxDataBytes = 684;
constexpr uint32_t TrnChunkBoxMarkBytes = 172;

struct TrnChunkBox {
    uint32_t leafCount = 1;
    TrnChainPool* pool = nullptr;
    uint16_t firstItems[4] = {};
    uint16_t firstBlock = 0;
    uint16_t currentBlock = 0;
    uint16_t totalItems = 0;
    uint16_t consumed = 0;
    uint8_t* data = nullptr; // byte 0: 255; 1..171: node marks; 172..683: triangle bits
    uint32_t hash = 0;
    uint8_t* triangleBits = nullptr; // data + 172
};

void TrnChunkBoxInit(TrnChunkBox* box, TrnChainPool* pool);
void TrnChunkBoxDestroy(TrnChunkBox* box);
// Back to one leaf (node 0 not subdivided), no chain, hash 0; the triangle bits are left.
void TrnChunkBoxClear(TrnChunkBox* box);
// Returns the chain's blocks to the pool; the state keeps its marks.
void TrnChunkBoxReleaseChain(TrnChunkBox* box);
void TrnChunkBoxCopy(TrnChunkBox* box, TrnChunkBox* other);
void TrnChunkBoxTakeChain(TrnChunkBox* box, TrnChunkBox* other);
void TrnChunkBoxMark(TrnChunkBox* box, uint32_t node);
// 1 when node (1..1364) is part of the tree: its bit in its parent's mark is set.
uint32_t TrnChunkBoxHasNode(const TrnChunkBox* box, uint32_t node);
uint32_t TrnChunkBoxPresentAncestor(const TrnChunkBox* box, uint32_t node);
void TrnChunkBoxFill(TrnChunkBox* box);
void TrnChunkBoxBuildChain(TrnChunkBox* box);
// Rewinds the chain's cursor.
void TrnChunkBoxRewind(TrnChunkBox* box);
// The next items of the chain (the four first items, then a block at a time); 0 at the end.
uint32_t TrnChainNext(TrnChunkBox* cursor, const uint16_t** items);

} // namespace ITerrain
