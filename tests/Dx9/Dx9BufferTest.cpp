// Vertex and index buffers on a real Direct3D 9 device: the sub-allocator's size classes and
// alignment, lock hints, idle chunks, the geometry caches, CPU skinning, the triangle order and
// the vertex formats.
#include "Engine/Dx9/Dx9LocalTest.h"
#include "tests/Dx9/Dx9TestSupport.h"

#include "Engine/Dx9/Dx9Buffer.h"

#include <algorithm>

// Own namespace: this file shares a compile unit with its neighbours.
namespace dx9_dx9_buffer_test {

namespace {

// The suite's device is created, configured, looked up and destroyed through this slot number, so
// each call that takes a slot has to pass the same one.
constexpr uint32_t kSlot = 5;

// One device for the suite (making one costs seconds under the emulation); every test starts
// with no geometry on it.
class Dx9BufferTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        Dx9Fake() = Dx9FakeRenderer{};
        Dx9Fake().Set(2, 10, 64);
        Dx9Fake().Set(2, 11, 64);
        ASSERT_EQ(Dx9CreateDevice(kSlot), GrDdiOk);
        // The mask sets every bit but 0x80000, giving 0xFFF7FFFF. A failed ASSERT here or above
        // leaves the suite without a usable device.
        ASSERT_EQ(Dx9Apply(kSlot, 0xFFFFFFFFu & ~0x80000u), GrDdiOk);
    }
    static void TearDownTestSuite() { EXPECT_EQ(Dx9Run(kSlot, GrDdiCmdDestroyDevice), GrDdiOk); }
    // Buffers and declarations left on the shared device would skew the chunk and declaration
    // counts the tests check, so both are dropped here as well as in TearDown. The fake geometry
    // is replaced too, which puts its call counters back to their defaults and makes ids from an
    // earlier test meaningless.
    void SetUp() override {
        Dx9Geometry() = Dx9FakeGeometry{};
        dev = Dx9DdiGetDevice(kSlot);
        ASSERT_TRUE(dev && dev->device);
        DxBufferDestroyAll(dev);
        DxFvfReleaseDeclarations(dev);
        // The skinning test depends on this limit, so it is set again for each test and not just
        // once for the suite.
        dev->boneMatrixCount = 20;
    }
    void TearDown() override {
        DxBufferDestroyAll(dev);
        DxFvfReleaseDeclarations(dev);
    }
    // The buffer state hangs off the device by a pointer that may be null, which counts as no
    // chunks.
    uint32_t ChunkCount() const { return dev->buffers ? dev->buffers->chunks.Count() : 0; }
    void EndFrames(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) DxBufferEndFrame(dev);
    }
    // A vertex set of positions with matrix indices (GrFvf 0x3).
    uint32_t AddSkinnedSet(std::initializer_list<uint32_t> matrixIndices) {
        // Each vertex takes 16 bytes: a 12-byte position, whose x is the vertex's own number, then
        // the 4-byte matrix index. The value returned is the position in vertexSets, which a draw
        // item uses as its vertex set id.
        Dx9FakeVertexSet v;
        v.fvf = 0x3;
        for (uint32_t m : matrixIndices) {
            float p[3] = {static_cast<float>(v.count), 0, 0};
            v.bytes.insert(v.bytes.end(), reinterpret_cast<uint8_t*>(p), reinterpret_cast<uint8_t*>(p) + 12);
            v.bytes.insert(v.bytes.end(), reinterpret_cast<uint8_t*>(&m), reinterpret_cast<uint8_t*>(&m) + 4);
            ++v.count;
        }
        Dx9Geometry().vertexSets.push_back(v);
        return static_cast<uint32_t>(Dx9Geometry().vertexSets.size() - 1);
    }
    uint32_t AddPlainSet(uint32_t count) {
        Dx9FakeVertexSet v;
        v.fvf = 0x1;
        v.count = count;
        // Positions only, so the stride is 12 bytes; z carries the vertex number.
        v.bytes.resize(count * 12);
        for (uint32_t i = 0; i < count; ++i) {
            float p[3] = {0, 0, static_cast<float>(i)};
            std::memcpy(v.bytes.data() + i * 12, p, 12);
        }
        Dx9Geometry().vertexSets.push_back(v);
        return static_cast<uint32_t>(Dx9Geometry().vertexSets.size() - 1);
    }
    // The index list is moved into the fake renderer, and the returned id is its position in
    // geosets. vertexCount is given separately and is not checked against the indices.
    uint32_t AddGeoset(std::vector<uint16_t> indices, uint32_t vertexCount) {
        Dx9Geometry().geosets.push_back(Dx9FakeGeoset{std::move(indices), vertexCount});
        return static_cast<uint32_t>(Dx9Geometry().geosets.size() - 1);
    }
    Dx9Device* dev = nullptr;
};

TEST_F(Dx9BufferTest, SizeClassesAndAlignment) {
    // The two requests sit on either side of the limit. 87,381 two-byte indices make 174,762 bytes
    // and get a chunk of exactly that size; 174,761 one-byte vertices fall one byte short and go
    // into a shared chunk of kDxChunkSize.
    DxBufferAlloc* pooled = DxBufferAllocIndices(dev, kDxLargeAlloc / 2, false); // 174,762 bytes: dedicated
    ASSERT_TRUE(pooled);
    EXPECT_EQ(pooled->chunk->size, 174762u);
    DxBufferAlloc* little = DxBufferAllocVertices(dev, 0x2, 1, 174761, nullptr, false);
    ASSERT_TRUE(little);
    EXPECT_EQ(little->chunk->size, kDxChunkSize);
    EXPECT_EQ(ChunkCount(), 2u);
    DxBufferFree(dev, pooled); // a dedicated chunk goes with its allocation
    EXPECT_EQ(ChunkCount(), 1u);
    DxBufferFree(dev, little);

    // An offset must be a whole multiple of the stride, or the range could not be given as a first
    // vertex number. The first request ends at byte 100, so the 36-byte vertices start at 108,
    // which is 3 * 36. The 8 bytes skipped are charged to the second allocation: 72 + 8 = 80
    // reserved, first vertex 3, count 2.
    DxBufferAlloc* a = DxBufferAllocVertices(dev, 0x2, 4, 25, nullptr, true); // 100 bytes
    DxBufferAlloc* b = DxBufferAllocVertices(dev, 0x12, 36, 2, nullptr, true);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->chunk, b->chunk);
    EXPECT_EQ(b->offset, 108u);
    EXPECT_EQ(b->reserved, 72u + 8u);
    uint32_t first = 0, count = 0;
    DxBufferGetRange(b, &first, &count);
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(count, 2u);
    // Static requests never share a dynamic chunk.
    DxBufferAlloc* s = DxBufferAllocVertices(dev, 0x2, 4, 4, nullptr, false);
    EXPECT_NE(s->chunk, a->chunk);
}

// Discarding hands back fresh memory, so it is only right while nothing in the chunk has been
// written this frame. The second lock has to use no-overwrite, or the data of the first allocation
// would be lost.
TEST_F(Dx9BufferTest, DynamicChunkIsDiscardedOnItsFirstLockOfAFrameOnly) {
    DxBufferAlloc* a = DxBufferAllocVertices(dev, 0x2, 12, 4, nullptr, true);
    DxBufferAlloc* b = DxBufferAllocVertices(dev, 0x2, 12, 4, nullptr, true);
    ASSERT_TRUE(DxBufferLock(dev, a));
    EXPECT_EQ(a->chunk->lastLockFlags, static_cast<uint32_t>(D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK));
    DxBufferUnlock(a);
    ASSERT_TRUE(DxBufferLock(dev, b));
    EXPECT_EQ(b->chunk->lastLockFlags, static_cast<uint32_t>(D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK));
    DxBufferUnlock(b);
    // The chunk pointer is kept because the frame end frees the allocation records, and even a
    // touched dynamic allocation does not outlive its frame.
    DxBufferChunk* chunk = a->chunk;
    DxBufferTouch(dev, a);
    DxBufferEndFrame(dev); // frees both, resets the chunk
    EXPECT_EQ(chunk->used, 0u);
    DxBufferAlloc* c = DxBufferAllocVertices(dev, 0x2, 12, 4, nullptr, true);
    // Getting the same chunk back matters: it shows that the frame end made an already used chunk
    // due for a discard again, not that a new chunk started with one.
    ASSERT_EQ(c->chunk, chunk);
    ASSERT_TRUE(DxBufferLock(dev, c));
    EXPECT_EQ(chunk->lastLockFlags, static_cast<uint32_t>(D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK));
    DxBufferUnlock(c);
    // A static chunk is locked without discard.
    DxBufferAlloc* s = DxBufferAllocIndices(dev, 6, false);
    ASSERT_TRUE(DxBufferLock(dev, s));
    EXPECT_EQ(s->chunk->lastLockFlags, static_cast<uint32_t>(D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK));
    DxBufferUnlock(s);
}

TEST_F(Dx9BufferTest, IdleChunksGoAfter600Frames) {
    DxBufferAlloc* a = DxBufferAllocIndices(dev, 6, false);
    DxBufferTouch(dev, a);
    // The frame of the last bind is the base for the age. The sweep at the end of frame bound +
    // 600 sees an age of 600 and keeps the chunk; the next one sees 601 and drops it, so the limit
    // is strictly more than 600.
    uint32_t bound = dev->buffers->frame;
    EndFrames(600); // the ends of frames bound + 0 .. bound + 599
    EndFrames(1);   // the end of frame bound + 600
    ASSERT_EQ(dev->buffers->frame, bound + 601);
    EXPECT_TRUE(a->chunk) << "600 frames after its last bind";
    EndFrames(1);
    // Only the storage goes. The record stays with its owner, its chunk pointer cleared, so an
    // owner must test that pointer before use and still free the record.
    EXPECT_FALSE(a->chunk) << "601 frames after its last bind";
    EXPECT_EQ(ChunkCount(), 0u);
    DxBufferFree(dev, a); // a record without storage frees cleanly
}

TEST_F(Dx9BufferTest, FrameNumberSkipsZero) {
    // The allocation comes first because the test then writes through dev->buffers, which may be
    // null on a device without geometry.
    DxBufferAllocIndices(dev, 3, true);
    dev->buffers->frame = 0xFFFFFFFFu;
    DxBufferEndFrame(dev);
    EXPECT_EQ(dev->buffers->frame, 1u);
}

// Compaction here evicts and does not move data. Of 13 * 20,000 = 260,000 bytes, 11 blocks are
// freed and 40,000 bytes stay live; the frame end then empties the chunk, taking the block touched
// in this very frame as well. Owners find a null chunk and have to upload again.
TEST_F(Dx9BufferTest, FragmentedStaticChunkIsCompacted) {
    std::vector<DxBufferAlloc*> all;
    for (int i = 0; i < 13; ++i) all.push_back(DxBufferAllocIndices(dev, 10000, false)); // 20,000 bytes each
    DxBufferChunk* chunk = all[0]->chunk;
    for (int i = 1; i < 13; ++i) ASSERT_EQ(all[i]->chunk, chunk);
    for (int i = 0; i < 11; ++i) DxBufferFree(dev, all[i]);
    DxBufferTouch(dev, all[12]);
    DxBufferEndFrame(dev);
    EXPECT_EQ(chunk->used, 0u);
    EXPECT_FALSE(all[11]->chunk);
    EXPECT_FALSE(all[12]->chunk);
}

TEST_F(Dx9BufferTest, GeosetCachesAndRelease) {
    uint32_t vs = AddPlainSet(4);
    uint32_t gs = AddGeoset({0, 1, 2, 2, 1, 3}, 4);
    Dx9DrawItem item{1, 0, gs, vs, 0, 0, 0, 0};
    Dx9Upload up{};
    ASSERT_TRUE(DxBufferOutputGeoset(dev, 0, &item, &up));
    EXPECT_EQ(up.fvf, 0x2u);
    EXPECT_EQ(up.vertexCount, 4u);
    // converts counts vertex conversions, so it shows whether vertices were uploaded; index
    // uploads are judged by comparing the allocation pointers.
    EXPECT_EQ(Dx9Geometry().converts, 1u);
    EXPECT_EQ(Dx9Geometry().residentCalls, 2u);
    Dx9Upload again{};
    ASSERT_TRUE(DxBufferOutputGeoset(dev, 0, &item, &again));
    EXPECT_EQ(again.vertices, up.vertices);
    EXPECT_EQ(again.indices, up.indices);
    EXPECT_EQ(Dx9Geometry().converts, 1u) << "cached: nothing uploaded";

    // Released objects are uploaded again on their next draw.
    GrDdiReleaseObjectRecord r{};
    r.h = {sizeof r, GrDdiCmdReleaseObject};
    // Kind 5 with the vertex set's id drops the cached vertices only: the next draw converts a
    // second time but gets the same index allocation as before.
    r.kind = 5;
    r.id = vs;
    EXPECT_EQ(Dx9DdiExecute(kSlot, sizeof r, &r), GrDdiOk);
    r.id = 5000; // past the table: ignored
    EXPECT_EQ(Dx9DdiExecute(kSlot, sizeof r, &r), GrDdiOk);
    ASSERT_TRUE(DxBufferOutputGeoset(dev, 0, &item, &again));
    EXPECT_EQ(Dx9Geometry().converts, 2u);
    EXPECT_EQ(again.indices, up.indices);
}

// With 20 matrices the valid indices are 0 to 19. The 25 sits in the middle, so looking only at
// the last vertex, with its 2, would wrongly choose the hardware path. On the CPU path the
// matrices are handed to the conversion and the format loses its matrix index bit, 0x3 becoming
// 0x1.
TEST_F(Dx9BufferTest, SkinningOnTheCpuUsesTheHighestMatrixIndex) {
    dev->boneMatrixCount = 20;
    // The last vertex has a small index, a middle one is past the limit.
    uint32_t vs = AddSkinnedSet({1, 25, 2});
    uint32_t gs = AddGeoset({0, 1, 2}, 3);
    Dx9DrawItem item{1, 0, gs, vs, 0, 0, 0, 0};
    Dx9Upload up{};
    ASSERT_TRUE(DxBufferOutputGeoset(dev, 0, &item, &up));
    EXPECT_EQ(up.transformed, 1u);
    EXPECT_EQ(Dx9Geometry().lastConvertFvf, 0x1u);
    EXPECT_NE(Dx9Geometry().lastMatrices, nullptr);
    EXPECT_EQ(up.vertices->chunk->dynamic, 1u);
    // Never cached: every frame uploads again.
    ASSERT_TRUE(DxBufferOutputGeoset(dev, 0, &item, &up));
    EXPECT_EQ(Dx9Geometry().converts, 2u);

    // Within the limit: hardware skinning, cached.
    uint32_t vs2 = AddSkinnedSet({1, 19, 2});
    Dx9DrawItem item2{1, 0, gs, vs2, 0, 0, 0, 0};
    ASSERT_TRUE(DxBufferOutputGeoset(dev, 0, &item2, &up));
    EXPECT_EQ(up.transformed, 0u);
    EXPECT_EQ(up.fvf, 0x8006u);
}

TEST_F(Dx9BufferTest, SortedItemsReuploadIndicesOnly) {
    uint32_t vs = AddPlainSet(6);
    uint32_t gs = AddGeoset({0, 1, 2, 3, 4, 5}, 6);
    // The 0x40000 flag asks for triangles sorted by summed depth. That order can change between
    // draws, so each draw gets a new index allocation while the vertices stay cached.
    Dx9DrawItem item{1, 0, gs, vs, 0, 0x40000, 0, 0};
    Dx9Upload a{}, b{};
    ASSERT_TRUE(DxBufferOutputGeoset(dev, 0, &item, &a));
    ASSERT_TRUE(DxBufferOutputGeoset(dev, 0, &item, &b));
    EXPECT_EQ(a.vertices, b.vertices);
    EXPECT_NE(a.indices, b.indices);
    EXPECT_EQ(Dx9Geometry().converts, 1u);
    // The renderer's own index array is left as it was.
    EXPECT_EQ(Dx9Geometry().geosets[gs].indices, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
}

// The flag picks how a triangle's key is made from its three corner depths: 0x20000 the smallest,
// 0x40000 the sum, 0x80000 the largest. Triangles move as whole triples with their corner order
// kept. Ties are settled by comparing the index values, not by input position: in the fourth case
// all keys are 0, and {5,4,3} goes from first to last.
TEST(Dx9BufferSort, FarthestFirstWithStableTies) {
    const float depths[6] = {1, 2, 3, 10, 0, 0};
    struct Case {
        uint32_t flags;
        std::vector<uint16_t> in, out;
    };
    const Case cases[] = {
        // nearest corner: {0,1,2} -> 1, {3,4,5} -> 0
        {0x20000, {3, 4, 5, 0, 1, 2}, {0, 1, 2, 3, 4, 5}},
        // sum: 6 vs 10
        {0x40000, {0, 1, 2, 3, 4, 5}, {3, 4, 5, 0, 1, 2}},
        // farthest corner: 3 vs 10
        {0x80000, {0, 1, 2, 3, 4, 5}, {3, 4, 5, 0, 1, 2}},
        // equal keys: ascending indices
        {0x20000, {5, 4, 3, 4, 5, 0, 4, 0, 5}, {4, 0, 5, 4, 5, 0, 5, 4, 3}},
        // one triangle: unchanged
        {0x80000, {2, 1, 0}, {2, 1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> v = c.in;
        DxBufferSortByDepth(c.flags, depths, 6, static_cast<uint32_t>(v.size()), v.data());
        EXPECT_EQ(v, c.out) << std::hex << c.flags;
    }
    // A larger set against a reference ordering.
    std::vector<float> d(300);
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<float>((i * 7919) % 97);
    std::vector<uint16_t> idx(300);
    // 31 and 300 share no factor, so this is a permutation in which each vertex is used exactly
    // once, giving 100 triangles.
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<uint16_t>((i * 31) % 300);
    std::vector<uint16_t> sorted = idx;
    DxBufferSortByDepth(0x40000, d.data(), 300, 300, sorted.data());
    // Only the falling order of the keys is checked, not how ties fall. The last pass has t = 98
    // and reads up to index 299.
    for (size_t t = 0; t + 1 < 100; ++t) {
        float k0 = d[sorted[t * 3]] + d[sorted[t * 3 + 1]] + d[sorted[t * 3 + 2]];
        float k1 = d[sorted[t * 3 + 3]] + d[sorted[t * 3 + 4]] + d[sorted[t * 3 + 5]];
        EXPECT_GE(k0, k1);
    }
}

TEST_F(Dx9BufferTest, DynasetFaultSkipsTheItem) {
    Dx9Geometry().dynasetVertices = 3;
    Dx9Geometry().dynasetIndices = 3;
    // No geoset or vertex set is added for this item. The first call succeeds with the same item,
    // so the later false can only come from the fault flag.
    Dx9DrawItem item{1, 0, 7, 0, 0, 0, 0, 0};
    Dx9Upload up{};
    EXPECT_TRUE(DxBufferOutputDynaset(dev, &item, &up));
    EXPECT_EQ(up.vertexCount, 3u);
    Dx9Geometry().dynasetFaults = true;
    EXPECT_FALSE(DxBufferOutputDynaset(dev, &item, &up));
}

TEST_F(Dx9BufferTest, VertexFormats) {
    // 0x252 is D3DFVF_XYZ, NORMAL, DIFFUSE and TEX2. The stride adds up as 12 for position, 12 for
    // normal, 4 for colour and 2 * 8 for texture coordinates, 44 bytes in all.
    EXPECT_EQ(DxFvfFromGrFvf(0x1 | 0x4 | 0x8 | 0x100 | 0x200), 0x252u);
    EXPECT_EQ(DxFvfStride(0x1 | 0x4 | 0x8 | 0x100 | 0x200), 12u + 12 + 4 + 16);
    EXPECT_EQ(DxFvfFromGrFvf(0x3), 0x8006u);
    EXPECT_EQ(DxFvfFromGrFvf(0x1 | 0x10 | 0x20 | 0x4), 0x30012u);
    EXPECT_EQ(DxFvfFromGrFvf(0x1 | 0x40 | 0x100), 0x40102u);
    // A format made only of standard bits is set as a plain FVF, which the device reports back,
    // and adds no declaration.
    DxFvfSetVertexFormat(dev, 0x252);
    EXPECT_TRUE(dev->declarations.Empty());
    DWORD fvf = 0;
    dev->device->GetFVF(&fvf);
    EXPECT_EQ(fvf, 0x252u);
    DxFvfSetVertexFormat(dev, 0x10252); // a tangent: a declaration
    EXPECT_EQ(dev->declarations.Count(), 1u);
    // Declarations are cached by format: repeating one reuses its entry, while 0x40102 below is
    // new and adds a second.
    DxFvfSetVertexFormat(dev, 0x10252);
    EXPECT_EQ(dev->declarations.Count(), 1u);
    DxFvfSetVertexFormat(dev, 0x40102);
    EXPECT_EQ(dev->declarations.Count(), 2u);
}

} // namespace

} // namespace dx9_dx9_buffer_test
