/*
 * Records which nodes of a chunk's patch quadtree are subdivided and lists the resulting leaves in
 * the order of the curve tables. After TrnChunkBoxInit, TrnChunkBoxMark adds subdivisions, parent
 * before child, and TrnChunkBoxBuildChain turns the marks into the leaf list; later marks do not
 * show there until it is built again. Blocks of a list belong to one state, and taking over a list
 * empties the other state's. The read cursor lives in the state too, so a state supports one walk
 * at a time, started with TrnChunkBoxRewind.
 */
#include "Engine/Terrain/TrnChunkBox.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Terrain/TrnTable.h"

#include <cstring>

namespace ITerrain {

namespace {
const char kBoxSource[] = "TrnChunkBox";
const char kChainSource[] = "TrnChain";

// Node n has bit n - 1, lowest bit first from byte 1: node 6 is bit 5 of byte 1.
bool MarkBit(const uint8_t* data, uint32_t bit) { return (data[1 + bit / 8] >> (bit % 8)) & 1u; }

bool Subdivided(const uint8_t* data, uint32_t node) {
    for (uint32_t k = 0; k < 4; ++k)
        if (!MarkBit(data, 4 * node + k)) return false;
    return true;
}
} // namespace

// ---- Chain blocks ---------------------------------------------------------------------

void TrnChainPoolConstruct(TrnChainPool* pool) {
    pool->blocks.Truncate(0);
    pool->blocks.SetStep(65536);
    pool->blocks.Add(TrnChainBlock{});
    pool->freeHead = 0;
}

void TrnChainPoolDestroy(TrnChainPool* pool) {
    pool->blocks = Array<TrnChainBlock>();
    pool->freeHead = 0;
}

uint16_t TrnChainAlloc(TrnChainPool* pool, uint32_t n) {
    ED_ASSERT(pool != nullptr && pool->blocks.Count() != 0, kChainSource, 30);
    uint16_t first = 0, last = 0;
    for (uint32_t k = 0; k < (n + 15) / 16; ++k) {
        uint16_t b = pool->freeHead;
        if (b != 0) {
            pool->freeHead = pool->blocks[b].next;
        } else {
            ED_ASSERT(pool->blocks.Count() < TrnChainMaxBlocks, kChainSource, 40);
            b = uint16_t(pool->blocks.Count());
            pool->blocks.Add(TrnChainBlock{});
        }
        // A block from the free list still carries its link there, which would pull free blocks
        // into the chain.
        pool->blocks[b].next = 0;
        if (last)
            pool->blocks[last].next = b;
        else
            first = b;
        last = b;
    }
    return first;
}

void TrnChainRelease(TrnChainPool* pool, uint16_t first) {
    for (uint16_t b = first; b != 0;) {
        ED_ASSERT(b < pool->blocks.Count(), kChainSource, 58);
        // Read before the link is overwritten. Blocks are pushed one by one and so end up
        // reversed: chain 5, 7 leaves the free list as 7, 5 and then the old head.
        const uint16_t next = pool->blocks[b].next;
        pool->blocks[b].next = pool->freeHead;
        pool->freeHead = b;
        b = next;
    }
}

// With 25 items the calls return 4, 16, 5 and then 0. The pointer leads into the state or the
// pool's array, so use it before the pool changes.
uint32_t TrnChainNext(TrnChunkBox* cursor, const uint16_t** items) {
    ED_ASSERT(cursor != nullptr && items != nullptr, kChainSource, 66);
    if (cursor->consumed >= cursor->totalItems) return 0;
    if (cursor->consumed == 0) {
        const uint32_t n = cursor->totalItems < 4 ? cursor->totalItems : 4;
        *items = cursor->firstItems;
        cursor->consumed = uint16_t(n);
        return n;
    }
    ED_ASSERT(cursor->currentBlock != 0 && cursor->currentBlock < cursor->pool->blocks.Count(), kChainSource, 70);
    const TrnChainBlock& block = cursor->pool->blocks[cursor->currentBlock];
    const uint32_t left = uint32_t(cursor->totalItems) - cursor->consumed;
    const uint32_t n = left < 16 ? left : 16;
    *items = block.items;
    cursor->consumed = uint16_t(cursor->consumed + n);
    cursor->currentBlock = block.next;
    return n;
}

// ---- Detail state ---------------------------------------------------------------------

void TrnChunkBoxInit(TrnChunkBox* box, TrnChainPool* pool) {
    // The whole state is overwritten, so it must not own data or a chain at this point.
    ED_ASSERT(box != nullptr && pool != nullptr, kBoxSource, 26);
    *box = TrnChunkBox{};
    box->pool = pool;
    box->data = static_cast<uint8_t*>(MemAlloc(TrnChunkBoxDataBytes, MemAllocZero, kBoxSource, 27));
    box->triangleBits = box->data + TrnChunkBoxMarkBytes;
    TrnChunkBoxClear(box);
}

void TrnChunkBoxDestroy(TrnChunkBox* box) {
    ED_ASSERT(box != nullptr, kBoxSource, 35);
    TrnChunkBoxReleaseChain(box);
    MemFree(box->data);
    box->data = box->triangleBits = nullptr;
}

void TrnChunkBoxClear(TrnChunkBox* box) {
    ED_ASSERT(box != nullptr && box->data != nullptr, kBoxSource, 42);
    TrnChunkBoxReleaseChain(box);
    box->leafCount = 1;
    std::memset(box->data, 0, TrnChunkBoxMarkBytes);
    box->data[0] = 255;
    box->hash = 0;
}

void TrnChunkBoxReleaseChain(TrnChunkBox* box) {
    ED_ASSERT(box != nullptr, kBoxSource, 51);
    if (box->firstBlock) TrnChainRelease(box->pool, box->firstBlock);
    box->firstBlock = box->currentBlock = 0;
    box->totalItems = box->consumed = 0;
}

namespace {
// Moves the chain instead of copying it: other is left without blocks, so none is released twice.
// Marks and triangle bits are not moved.
void TakeOver(TrnChunkBox* box, TrnChunkBox* other) {
    ED_ASSERT(box != other, kChainSource, 260);
    ED_ASSERT(box->pool == other->pool, kChainSource, 261);
    TrnChunkBoxReleaseChain(box);
    box->firstBlock = other->firstBlock;
    box->totalItems = other->totalItems;
    std::memcpy(box->firstItems, other->firstItems, sizeof(box->firstItems));
    box->leafCount = other->leafCount;
    box->hash = other->hash;
    other->firstBlock = other->currentBlock = 0;
    other->totalItems = other->consumed = 0;
    TrnChunkBoxRewind(box);
}
} // namespace

// Copies marks and triangle bits but takes the chain away from other, which needs
// TrnChunkBoxBuildChain or TrnChunkBoxTakeChain before its leaves can be walked again.
void TrnChunkBoxCopy(TrnChunkBox* box, TrnChunkBox* other) {
    TakeOver(box, other);
    std::memcpy(box->data, other->data, TrnChunkBoxDataBytes);
}

void TrnChunkBoxTakeChain(TrnChunkBox* box, TrnChunkBox* other) { TakeOver(box, other); }

uint32_t TrnChunkBoxHasNode(const TrnChunkBox* box, uint32_t node) {
    ED_ASSERT(box != nullptr && node >= 1 && node < QuadtreeNodeCount, kBoxSource, 140);
    return MarkBit(box->data, node - 1) ? 1 : 0;
}

void TrnChunkBoxMark(TrnChunkBox* box, uint32_t node) {
    ED_ASSERT(box != nullptr, kBoxSource, 148);
    if (node != 0) {
        // The node must itself be in the tree, so parents are marked before children.
        ED_ASSERT(node < QuadtreeNodeCount && MarkBit(box->data, node - 1), kBoxSource, 149);
        ED_ASSERT(node < QuadtreeInnerCount, kBoxSource, 150);
    }
    // Node n's four bits are 4n .. 4n + 3 from byte 1: one nibble.
    box->data[1 + node / 2] |= uint8_t(node & 1 ? 0xF0 : 0x0F);
    // One leaf becomes four. The hash mixes in the running count and so depends on the order of
    // the marks: node 0 gives 4, then node 1 adds 65536 | (1 ^ 7) = 65542. Marking a node twice
    // would count it twice.
    box->leafCount += 3;
    box->hash += (node ^ box->leafCount) | (node << 16);
}

uint32_t TrnChunkBoxPresentAncestor(const TrnChunkBox* box, uint32_t node) {
    ED_ASSERT(box != nullptr && node < QuadtreeNodeCount, kBoxSource, 160);
    while (node != 0) {
        // The search starts with node itself. The root has no bit and counts as present, hence the
        // 0 at the end.
        if (MarkBit(box->data, node - 1)) return node;
        node = (node - 1) / 4;
    }
    return 0;
}

void TrnChunkBoxFill(TrnChunkBox* box) {
    ED_ASSERT(box != nullptr, kBoxSource, 170);
    std::memset(box->data, 255, TrnChunkBoxDataBytes);
    box->leafCount = 1024;
    // A fixed value instead of a sum; TrnChunkReselect recognises a full state by it. The chain is
    // not rebuilt here.
    box->hash = 0xFFFFFFFFu;
}

void TrnChunkBoxRewind(TrnChunkBox* box) {
    box->currentBlock = box->firstBlock;
    box->consumed = 0;
}

void TrnChunkBoxBuildChain(TrnChunkBox* box) {
    ED_ASSERT(box != nullptr && box->data != nullptr, kBoxSource, 185);
    TerrainTablesBuild();
    const TrnTables& t = TrnTablesGet();
    uint32_t stack[QuadtreeNodeCount];
    uint16_t leaves[1024];
    uint32_t depth = 0, count = 0;
    stack[depth++] = 0;
    while (depth) {
        const uint32_t node = stack[--depth];
        if (node < QuadtreeInnerCount && Subdivided(box->data, node)) {
            uint32_t order[4];
            order[0] = 4 * node + 1 + t.curveCode[node];
            for (uint32_t k = 1; k < 4; ++k) order[k] = t.curveNext[order[k - 1]];
            // Pushed backwards so that order[0] is popped first and the leaves come out along the
            // curve.
            for (uint32_t k = 4; k-- > 0;) stack[depth++] = order[k];
        } else {
            ED_ASSERT(count < 1024, kBoxSource, 200);
            leaves[count++] = uint16_t(node);
        }
    }
    // Released before the allocation so that its blocks can be used again. Of 25 leaves, 4 go into
    // the state and 21 into 2 blocks, holding 16 and 5.
    TrnChunkBoxReleaseChain(box);
    const uint32_t inline_ = count < 4 ? count : 4;
    std::memcpy(box->firstItems, leaves, inline_ * sizeof(uint16_t));
    if (count > 4) {
        box->firstBlock = TrnChainAlloc(box->pool, count - 4);
        uint32_t at = 4;
        for (uint16_t b = box->firstBlock; b != 0; b = box->pool->blocks[b].next) {
            const uint32_t n = count - at < 16 ? count - at : 16;
            std::memcpy(box->pool->blocks[b].items, leaves + at, n * sizeof(uint16_t));
            at += n;
        }
    }
    box->totalItems = uint16_t(count);
    TrnChunkBoxRewind(box);
}

} // namespace ITerrain
