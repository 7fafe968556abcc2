// Chunk records and their grid, the scratch stacks, and the chunk detail states with their
// chains of leaf patches.
#include "Base/rtl/Handle.h"
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnChunk.h"
#include "Engine/Terrain/TrnChunkBox.h"
#include "Engine/Terrain/TrnQuery.h"
#include "Engine/Terrain/TrnTable.h"
#include "tests/support/HvAssertCases.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

using namespace ITerrain;

namespace {

// Exercises the chunk grid and its record pool, the handle slots of a record, the scratch stacks,
// and the boxes that hold a chunk's quadtree of leaf patches. A box is tied to a chain pool,
// subdivided by marking or filling, given a chain of its leaves, and read by rewinding and
// stepping through it. The chain's blocks belong to the pool, so a box is destroyed before its
// pool. Calls that break a rule run as child cases, and two tests at the end list the check at
// which each has to stop.
class Thing : public CRefObject {};

// Destroys the grid on leaving the scope, so a test that ends early on a failed ASSERT still frees
// its records.
struct Grid {
    TrnChunkGrid grid;
    explicit Grid(uint32_t w = 128, uint32_t h = 64) { grid.Construct(w, h); }
    ~Grid() { grid.Destroy(); }
};

// Rewinds first, so it can be called repeatedly on one box. Each step yields a run of items and
// its length, and a length of 0 ends the chain.
std::vector<uint16_t> ChainOf(TrnChunkBox* box) {
    std::vector<uint16_t> out;
    TrnChunkBoxRewind(box);
    const uint16_t* items = nullptr;
    while (uint32_t n = TrnChainNext(box, &items)) out.insert(out.end(), items, items + n);
    return out;
}

// Block index 0 means "no block": the pool sets its first entry aside, so a real block never has
// that index and the loop can stop on it.
uint32_t BlocksOf(const TrnChunkBox& box) {
    uint32_t n = 0;
    for (uint16_t b = box.firstBlock; b; b = box.pool->blocks[b].next) ++n;
    return n;
}

TEST(TrnChunkRecordTest, AcquireReleaseAndReuse) {
    Grid g;
    // A chunk covers 32 x 32 cells, so 128 x 64 cells give 4 columns and 2 rows. The index runs by
    // row: 1 * 4 + 3 = 7.
    EXPECT_EQ(4u, g.grid.across);
    EXPECT_EQ(2u, g.grid.down);
    EXPECT_EQ(7u, g.grid.IndexOf({3, 1}));
    TrnChunk* c = g.grid.Acquire({3, 1});
    ASSERT_NE(nullptr, c);
    // Acquiring a cell that already has a record returns that same record, so callers need not
    // look first.
    EXPECT_EQ(c, g.grid.Acquire({3, 1}));
    EXPECT_EQ(c, g.grid.At({3, 1}));
    EXPECT_EQ(uint32_t(TrnChunkFlagsInitial), c->flags);
    EXPECT_EQ(-1, c->textureLevel);
    EXPECT_EQ(-1, c->previousTextureLevel);
    ASSERT_NE(nullptr, c->nodeBuffer);
    // The roughness values are not a separate allocation; they start 682 entries into the node
    // buffer.
    EXPECT_EQ(c->nodeBuffer + 682, c->roughness);
    EXPECT_EQ(&c->box[0], c->current);
    for (const TrnChunkBox& b : c->box) {
        EXPECT_EQ(1u, b.leafCount);
        EXPECT_EQ(255, b.data[0]);
        EXPECT_EQ(&g.grid.chain, b.pool);
    }
    // Columns count from the rectangle's first value and rows back from its last: x is 1000 + 3 *
    // 3072 = 10216 and y is 500 - 3072 = -2572.
    TrnRect world{1000.0f, -9000.0f, 1000.0f + 4 * 3072.0f, 500.0f};
    c->SetPosition({3, 1}, world);
    EXPECT_EQ(3u, c->column);
    EXPECT_EQ(1u, c->row);
    EXPECT_EQ(1000.0f + 3 * 3072.0f, c->worldX);
    EXPECT_EQ(500.0f - 3072.0f, c->worldY);
    c->SetCornerHeights(1, 2, 3, 4);
    EXPECT_EQ(3.0f, c->corner[2]);

    // Dirty the record, release it, acquire another chunk: the pooled record comes back clean.
    TrnChunk* other = g.grid.Acquire({0, 0});
    c->neighbour[1] = other;
    c->textureLevel = 3;
    c->flags |= 0x40;
    c->distance = 12.0f;
    c->triangleCount = 99;
    c->constraints[2].count = 7;
    uint8_t* buffer = c->nodeBuffer;
    buffer[0] = 0x5A;
    // Gives the current state a subdivision and a chain, so that the release has something to undo
    // in the box too.
    TrnChunkBoxMark(c->current, 0);
    TrnChunkBoxBuildChain(c->current);
    // Makes the second box current, to show that a reused record starts on the first one again.
    c->current = &c->box[1];
    g.grid.Release({3, 1});
    EXPECT_EQ(nullptr, g.grid.At({3, 1}));
    // The pointer is still good after the release, because the record moves to the grid's pool and
    // is marked as reset there instead of being freed.
    EXPECT_TRUE(c->flags & TrnChunkFlagReset);
    TrnChunk* again = g.grid.Acquire({1, 1});
    EXPECT_EQ(c, again);
    EXPECT_EQ(uint32_t(TrnChunkFlagsInitial), again->flags);
    for (TrnChunk* n : again->neighbour) EXPECT_EQ(nullptr, n);
    EXPECT_EQ(-1, again->textureLevel);
    EXPECT_EQ(0.0f, again->distance);
    EXPECT_EQ(0.0f, again->corner[2]);
    EXPECT_EQ(0u, again->triangleCount);
    EXPECT_EQ(0u, again->constraints[2].count);
    EXPECT_EQ(buffer, again->nodeBuffer); // kept across reuse
    EXPECT_EQ(0x5A, again->nodeBuffer[0]);
    EXPECT_EQ(&again->box[0], again->current);
    EXPECT_EQ(1u, again->box[0].leafCount);
    EXPECT_EQ(0u, again->box[0].hash);
    EXPECT_EQ(0, again->box[0].data[1]);
    // The pool is empty again: a new chunk gets a new record.
    EXPECT_NE(c, g.grid.Acquire({2, 0}));
}

TEST(TrnChunkRecordTest, HandleSlotsHoldTheirOwnReferences) {
    Grid g;
    Thing* geoset = new Thing;
    Thing* material = new Thing;
    Thing* light = new Thing;
    // These references keep the objects alive after their handles are closed, so the counts can
    // still be read at the end.
    geoset->AddRef(), material->AddRef(), light->AddRef(); // the test's own references
    // Objects of the test's own stand in for the renderer's: the slots only duplicate and close.
    HandleRecord* hg = HandleCreate(geoset, "HGrGeoset", 0);
    HandleRecord* hm = HandleCreate(material, "HGrMaterial", 0);
    HandleRecord* hl = HandleCreate(light, "HGrTexture", 0);
    // Later counts are compared with this one. It serves for all three objects, since they are
    // created and referenced in the same way.
    const uint32_t base = geoset->RefCount();
    TrnChunk* c = g.grid.Acquire({0, 0});

    struct Case {
        const char* name;
        uint32_t installing;
        uint32_t wantMesh, wantMaterial;
    } cases[] = {{"not installing", 0, 0, 0}, {"installing", TrnChunkFlagInstalling, TrnChunkFlagNewMesh, TrnChunkFlagNewMaterial}};
    // The case without the installing bit has to run first: the loop does not clear the two "new"
    // flags, so after the other case they would still be set.
    for (const Case& k : cases) {
        c->flags = (c->flags & ~uint32_t(TrnChunkFlagInstalling)) | k.installing;
        c->SetMeshHandle(HGrGeoset(reinterpret_cast<uintptr_t>(hg)));
        c->SetTextureA(HGrMaterial(reinterpret_cast<uintptr_t>(hm)));
        EXPECT_EQ(k.wantMesh, c->flags & TrnChunkFlagNewMesh) << k.name;
        EXPECT_EQ(k.wantMaterial, c->flags & TrnChunkFlagNewMaterial) << k.name;
        // Setting again closes the old duplicate: one reference held by the slot.
        EXPECT_EQ(base + 1, geoset->RefCount()) << k.name;
        EXPECT_EQ(base + 1, material->RefCount()) << k.name;
    }
    c->SetTextureB(HGrTexture(reinterpret_cast<uintptr_t>(hl)));
    EXPECT_EQ(base + 1, light->RefCount());
    EXPECT_NE(nullptr, c->handle[TrnChunkNewGeoset]);
    EXPECT_NE(hg, c->handle[TrnChunkNewGeoset]); // a duplicate, not the caller's handle
    EXPECT_NE(nullptr, c->handle[TrnChunkNewMaterial]);
    EXPECT_NE(nullptr, c->handle[TrnChunkLightTexture]);
    // Setting the empty handle closes the duplicate and leaves the slot null, which brings the
    // count back to where it started.
    c->SetMeshHandle(HGrGeoset::None);
    EXPECT_EQ(base, geoset->RefCount());
    EXPECT_EQ(nullptr, c->handle[TrnChunkNewGeoset]);
    // Releasing the chunk closes what it holds.
    g.grid.Release({0, 0});
    EXPECT_EQ(base, material->RefCount());
    EXPECT_EQ(base, light->RefCount());
    HandleClose(hg), HandleClose(hm), HandleClose(hl);
    geoset->Release(), material->Release(), light->Release();
}

TEST(TrnChunkRecordTest, TerrainsCarryAChunkGridOfTheirSize) {
    // A cell is 96 units wide, so a chunk is 32 * 96 = 3072 units. The 128 x 96 cells make 4
    // columns and 3 rows.
    CTerrain* t = TerrainCreate({0, 0, 96.0f * 128, 96.0f * 96}, 0);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(4u, t->chunkGrid.across);
    EXPECT_EQ(3u, t->chunkGrid.down);
    TrnChunk* c = t->chunkGrid.Acquire({3, 2});
    c->SetPosition({3, 2}, t->rect);
    EXPECT_EQ(t->rect.left + 3 * 3072.0f, c->worldX);
    TrnChunkBoxFill(c->current);
    TrnChunkBoxBuildChain(c->current);
    t->chunkGrid.Acquire({0, 0});
    t->chunkGrid.Release({0, 0});
    TerrainDestroy(t); // records in slots and in the pool, with chains, go with it
}

TEST(TrnChunkRecordTest, ScratchStacks) {
    for (uint32_t slot = 0; slot < 4; ++slot) {
        void* p = ScratchStackTake(slot);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(p, ScratchStackGet(slot));
        // Writes each stack to its full size while the others are held too.
        std::memset(p, 0xA5, ScratchStackBytes);
    }
    // The slots are shared by the whole program. One left taken would stop the next caller that
    // takes it.
    for (uint32_t slot = 0; slot < 4; ++slot) ScratchStackRelease(slot);
    ScratchStackTake(2); // a released slot can be taken again
    ScratchStackRelease(2);
}

TEST(TrnChunkBoxTest, MarkingCountsLeavesHashesAndChains) {
    TerrainTablesBuild();
    TrnChainPool pool;
    TrnChainPoolConstruct(&pool);
    TrnChunkBox box;
    TrnChunkBoxInit(&box, &pool);
    TrnChunkBoxBuildChain(&box);
    EXPECT_EQ((std::vector<uint16_t>{0}), ChainOf(&box)); // one leaf, no block
    EXPECT_EQ(0u, box.firstBlock);
    // Marking a node replaces one leaf by four, so three marks give 1 + 3 * 3 = 10 leaves. The
    // children of node n are 4n + 1 to 4n + 4, and a parent has to be marked before its child: 0,
    // then 1, then 5.
    for (uint32_t node : {0u, 1u, 5u}) TrnChunkBoxMark(&box, node);
    EXPECT_EQ(10u, box.leafCount);
    EXPECT_EQ(0x60019u, box.hash);
    TrnChunkBoxBuildChain(&box);
    EXPECT_EQ(10u, box.totalItems);
    // The first four items are held in the box itself, and the other six fit in one block of 16.
    EXPECT_EQ(1u, BlocksOf(box));
    EXPECT_EQ((std::vector<uint16_t>{7, 23, 21, 22}), std::vector<uint16_t>(box.firstItems, box.firstItems + 4));
    EXPECT_EQ((std::vector<uint16_t>{7, 23, 21, 22, 24, 6, 8, 2, 4, 3}), ChainOf(&box));
    // Present ancestors.
    struct Case {
        uint32_t node, want;
    } cases[] = {{0, 0}, {1, 1}, {5, 5}, {21, 21}, {6, 6}, {25, 6}, {9, 2}, {100, 24}, {680, 2}, {341, 21}, {1364, 4}};
    // A node in the tree answers itself; another climbs by (n - 1) / 4 until it meets one that is.
    // For 680 that is 169, 42, 10 and then 2, which is a leaf here.
    for (const Case& c : cases) EXPECT_EQ(c.want, TrnChunkBoxPresentAncestor(&box, c.node)) << c.node;
    TrnChunkBoxDestroy(&box);
    TrnChainPoolDestroy(&pool);
}

TEST(TrnChunkBoxTest, FullResolutionListsEveryCellAlongTheCurve) {
    TerrainTablesBuild();
    const TrnTables& t = TrnTablesGet();
    TrnChainPool pool;
    TrnChainPoolConstruct(&pool);
    TrnChunkBox box;
    TrnChunkBoxInit(&box, &pool);
    TrnChunkBoxFill(&box);
    EXPECT_EQ(1024u, box.leafCount);
    EXPECT_EQ(0xFFFFFFFFu, box.hash);
    EXPECT_EQ(255, box.triangleBits[511]);
    TrnChunkBoxBuildChain(&box);
    // Four of the 1,024 items are in the box, and the remaining 1,020 need 64 blocks of 16.
    EXPECT_EQ(64u, BlocksOf(box));
    const auto leaves = ChainOf(&box);
    ASSERT_EQ(1024u, leaves.size());
    std::set<uint16_t> seen(leaves.begin(), leaves.end());
    EXPECT_EQ(1024u, seen.size());
    // The levels above the cells have 1 + 4 + 16 + 64 + 256 = 341 nodes, so cells are numbered 341
    // to 1364. That range has exactly 1,024 numbers, so with 1,024 distinct leaves each cell
    // occurs once.
    EXPECT_EQ(341u, *seen.begin());
    EXPECT_EQ(1364u, *seen.rbegin());
    for (size_t i = 0; i + 1 < leaves.size(); ++i) {
        const int dx = std::abs(int(t.origin[leaves[i + 1]][0]) - int(t.origin[leaves[i]][0]));
        const int dy = std::abs(int(t.origin[leaves[i + 1]][1]) - int(t.origin[leaves[i]][1]));
        EXPECT_EQ(1, dx + dy) << i; // consecutive cells share an edge
    }
    // A destroyed state's blocks are reused before the pool grows.
    const uint32_t count = pool.blocks.Count();
    // The 64 blocks of the chain and the entry set aside at index 0.
    EXPECT_EQ(65u, count);
    TrnChunkBoxDestroy(&box);
    TrnChunkBox next;
    TrnChunkBoxInit(&next, &pool);
    TrnChunkBoxFill(&next);
    TrnChunkBoxBuildChain(&next);
    EXPECT_EQ(count, pool.blocks.Count());
    EXPECT_EQ(1024u, ChainOf(&next).size());
    // Rebuilding the chain frees the old one first.
    TrnChunkBoxBuildChain(&next);
    EXPECT_EQ(count, pool.blocks.Count());
    TrnChunkBoxDestroy(&next);
    TrnChainPoolDestroy(&pool);
}

TEST(TrnChunkBoxTest, CopyAndTakeChainMoveTheChain) {
    TerrainTablesBuild();
    TrnChainPool pool;
    TrnChainPoolConstruct(&pool);
    TrnChunkBox a, b;
    TrnChunkBoxInit(&a, &pool);
    TrnChunkBoxInit(&b, &pool);
    // Four marks give 1 + 4 * 3 = 13 leaves. That is more than the box holds itself, so the chain
    // has a block whose change of owner can be followed.
    for (uint32_t node : {0u, 1u, 2u, 5u}) TrnChunkBoxMark(&a, node);
    a.triangleBits[100] = 0x33;
    TrnChunkBoxBuildChain(&a);
    const auto chain = ChainOf(&a);
    const uint16_t first = a.firstBlock;
    ASSERT_NE(0u, first);
    // b has a chain of its own that goes back to the pool.
    TrnChunkBoxFill(&b);
    TrnChunkBoxBuildChain(&b);
    const uint32_t poolCount = pool.blocks.Count();
    // The copy duplicates the data but moves the chain. If both boxes kept the same blocks, each
    // would return them to the pool.
    TrnChunkBoxCopy(&b, &a);
    EXPECT_EQ(chain, ChainOf(&b));
    EXPECT_EQ(first, b.firstBlock);
    EXPECT_EQ(0u, a.firstBlock);
    EXPECT_EQ(0u, a.totalItems);
    EXPECT_EQ(a.leafCount, b.leafCount);
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(0, std::memcmp(a.data, b.data, TrnChunkBoxDataBytes));
    // Take the chain back without the data.
    TrnChunkBoxFill(&a);
    TrnChunkBoxTakeChain(&a, &b);
    EXPECT_EQ(chain, ChainOf(&a));
    EXPECT_EQ(255, a.triangleBits[100]); // data bytes kept
    EXPECT_EQ(13u, a.leafCount);
    EXPECT_EQ(0u, b.firstBlock);
    // b's full chain went to the free list: a new full chain fits without growing.
    TrnChunkBoxFill(&b);
    TrnChunkBoxBuildChain(&b);
    EXPECT_EQ(poolCount, pool.blocks.Count());
    TrnChunkBoxDestroy(&a);
    TrnChunkBoxDestroy(&b);
    TrnChainPoolDestroy(&pool);
}

TEST(TrnChunkBoxTest, ChainAllocationTakesFreeBlocksFirst) {
    TrnChainPool pool;
    TrnChainPoolConstruct(&pool);
    EXPECT_EQ(1u, pool.blocks.Count());
    EXPECT_EQ(0u, TrnChainAlloc(&pool, 0));
    // Blocks hold 16 items, so 33 items need 3. With the entry at index 0 the pool then has 4.
    const uint16_t a = TrnChainAlloc(&pool, 33); // 3 blocks
    EXPECT_EQ(4u, pool.blocks.Count());
    TrnChainRelease(&pool, a);
    const uint16_t b = TrnChainAlloc(&pool, 16 * 5); // 3 reused, 2 new
    EXPECT_EQ(6u, pool.blocks.Count());
    uint32_t n = 0;
    // Walks the links across the join between reused and new blocks; the last one has to end in 0.
    for (uint16_t k = b; k; k = pool.blocks[k].next) ++n;
    EXPECT_EQ(5u, n);
    TrnChainPoolDestroy(&pool);
}

// ---- Misuse ----------------------------------------------------------------------------

HV_CHILD_CASE(ChunkAcquirePastTheColumns) {
    // 64 cells make two columns, 0 and 1, so column 2 is the first one outside.
    TrnChunkGrid g;
    g.Construct(64, 64);
    g.Acquire({2, 0});
}
HV_CHILD_CASE(ChunkAcquirePastTheRows) {
    TrnChunkGrid g;
    g.Construct(64, 64);
    g.Acquire({0, 2});
}
HV_CHILD_CASE(ChunkReleaseOfAnEmptySlot) {
    TrnChunkGrid g;
    g.Construct(64, 64);
    g.Release({1, 1});
}
HV_CHILD_CASE(ChunkHandleOnAResetRecord) {
    TrnChunkGrid g;
    g.Construct(64, 64);
    TrnChunk* c = g.Acquire({1, 1});
    g.Release({1, 1});
    // The pointer still leads to a record, but that record is back in the pool, where changing it
    // would affect whichever chunk gets it next.
    c->SetTextureB(HGrTexture::None);
}
HV_CHILD_CASE(ChunkPositionOnAResetRecord) {
    TrnChunkGrid g;
    g.Construct(64, 64);
    TrnChunk* c = g.Acquire({1, 1});
    g.Release({1, 1});
    c->SetPosition({1, 1}, TrnRect{0, 0, 1, 1});
}
HV_CHILD_CASE(ScratchTakenTwice) {
    ScratchStackTake(1);
    ScratchStackTake(1);
}
HV_CHILD_CASE(ScratchUsedWhileEmpty) { ScratchStackGet(3); }
HV_CHILD_CASE(ScratchSlotPastFour) { ScratchStackTake(4); }
// The terrain's altitude query on the drawn meshes holds scratch stacks 0 and 1 for its run: with
// stack 1 held elsewhere it cannot start.
HV_CHILD_CASE(ScratchHeldWhenTheLodQueryStarts) {
    TerrainTablesBuild();
    CTerrain* t = TerrainCreate({0.0f, 0.0f, 3072.0f, 3072.0f}, 0);
    ScratchStackTake(1);
    float altitude = 0.0f;
    TerrainQueryAltitudeLod(t, {100.0f, 100.0f, 0.0f}, &altitude);
}
HV_CHILD_CASE(BoxMarkOfANodeNotInTheTree) {
    TrnChainPool pool;
    TrnChainPoolConstruct(&pool);
    TrnChunkBox box;
    TrnChunkBoxInit(&box, &pool);
    TrnChunkBoxMark(&box, 0);
    TrnChunkBoxMark(&box, 5); // node 1 is not subdivided
}
HV_CHILD_CASE(BoxMarkOfACell) {
    TrnChainPool pool;
    TrnChainPoolConstruct(&pool);
    TrnChunkBox box;
    TrnChunkBoxInit(&box, &pool);
    TrnChunkBoxFill(&box);
    // 400 lies in 341 to 1364, so it is a cell of the finest level and has no children to divide
    // into.
    TrnChunkBoxMark(&box, 400);
}
HV_CHILD_CASE(BoxCopyAcrossPools) {
    TrnChainPool p1, p2;
    TrnChainPoolConstruct(&p1);
    TrnChainPoolConstruct(&p2);
    TrnChunkBox a, b;
    TrnChunkBoxInit(&a, &p1);
    TrnChunkBoxInit(&b, &p2);
    // A chain is a list of block indexes, which mean something only in the pool they came from, so
    // it cannot be handed to a box of another pool.
    TrnChunkBoxCopy(&a, &b);
}
HV_CHILD_CASE(BoxCopyOntoItself) {
    TrnChainPool p;
    TrnChainPoolConstruct(&p);
    TrnChunkBox a;
    TrnChunkBoxInit(&a, &p);
    TrnChunkBoxCopy(&a, &a);
}
HV_CHILD_CASE(ChainPoolFull) {
    TrnChainPool p;
    TrnChainPoolConstruct(&p);
    // 65,534 blocks and the entry at index 0 reach the limit that 16-bit block indexes allow here.
    TrnChainAlloc(&p, 16 * 65534); // the pool now holds 65,535 blocks
    // If the pool is not exactly full, the case ends without the expected stop, and the parent
    // test reports that.
    if (p.blocks.Count() != TrnChainMaxBlocks) return;
    TrnChainAlloc(&p, 1);
}
HV_CHILD_CASE(ChainBlockPastThePool) {
    TrnChainPool p;
    TrnChainPoolConstruct(&p);
    TrnChunkBox a;
    TrnChunkBoxInit(&a, &p);
    // Sets up a position that building a chain would not give: 16 of 20 items still to read, and
    // the next block is 9 in a pool that has only entry 0.
    a.totalItems = 20;
    a.consumed = 4;
    a.currentBlock = 9;
    const uint16_t* items;
    TrnChainNext(&a, &items);
}

TEST(TrnChunkRecordTest, MisuseStopsTheProgram) {
    // The names have to match the child cases above. Taking a slot twice and starting the altitude
    // query while stack 1 is held end at the same check, 181.
    HvExpectAsserts({{"ChunkAcquirePastTheColumns", "TrnChunk", 150},
                     {"ChunkAcquirePastTheRows", "TrnChunk", 151},
                     {"ChunkReleaseOfAnEmptySlot", "TrnChunk", 172},
                     {"ChunkHandleOnAResetRecord", "TrnChunk", 105},
                     {"ChunkPositionOnAResetRecord", "TrnChunk", 90},
                     {"ScratchTakenTwice", "TrnChunk", 181},
                     {"ScratchUsedWhileEmpty", "TrnChunk", 187},
                     {"ScratchSlotPastFour", "TrnChunk", 180},
                     {"ScratchHeldWhenTheLodQueryStarts", "TrnChunk", 181}});
}

TEST(TrnChunkBoxTest, MisuseStopsTheProgram) {
    HvExpectAsserts({{"BoxMarkOfANodeNotInTheTree", "TrnChunkBox", 149},
                     {"BoxMarkOfACell", "TrnChunkBox", 150},
                     {"BoxCopyAcrossPools", "TrnChain", 261},
                     {"BoxCopyOntoItself", "TrnChain", 260},
                     {"ChainBlockPastThePool", "TrnChain", 70},
                     {"ChainPoolFull", "TrnChain", 40}});
}

} // namespace
