// Textures and buffers on a real Direct3D 8 device: the size classes of 1 MiB chunks, the vertex
// formats, skinning on the vertex shader or the CPU by the highest matrix index, indices bound
// with their base vertex, the format choice without R 32F, render targets in the back buffer's
// format, drawing into a texture and reading it back, the back-buffer copy and the releases.
#include "Engine/Dx8/DxLocalTest.h"
#include "Engine/Dx8/DxTest.h"
#include "tests/Dx8/Dx8TestSupport.h"
#include "tests/support/HvChild.h"

#include <cstring>

namespace {

using namespace IDx8;

uint32_t Release(uint32_t slot, uint32_t kind, uint32_t id) {
    GrDdiReleaseObjectRecord r{{sizeof r, GrDdiCmdReleaseObject}, kind, id};
    return DxDdiExecute(slot, sizeof r, &r);
}

class Dx8GeometryTest : public Dx8DeviceTest {
protected:
    void SetUp() override {
        Dx8DeviceTest::SetUp();
        Dx9Geometry() = Dx9FakeGeometry{};
        Dx9TextureFakes() = Dx9FakeTextures{};
        ASSERT_EQ(Open(), GrDdiOk);
        Dx8Rec().ResetCounts();
    }
    void TearDown() override {
        Dx9Geometry() = Dx9FakeGeometry{};
        Dx9TextureFakes() = Dx9FakeTextures{};
        Dx8DeviceTest::TearDown();
    }
    // A vertex set of positions with matrix indices (GrFvf 0x3).
    uint32_t AddSkinnedSet(std::initializer_list<uint32_t> matrixIndices) {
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
        v.bytes.resize(count * 12);
        Dx9Geometry().vertexSets.push_back(v);
        return static_cast<uint32_t>(Dx9Geometry().vertexSets.size() - 1);
    }
    uint32_t AddGeoset(std::vector<uint16_t> indices, uint32_t vertexCount) {
        Dx9Geometry().geosets.push_back(Dx9FakeGeoset{std::move(indices), vertexCount});
        return static_cast<uint32_t>(Dx9Geometry().geosets.size() - 1);
    }
    uint32_t AddTexture(const Dx9FakeTexture& t) {
        Dx9TextureFakes().textures.push_back(t);
        return static_cast<uint32_t>(Dx9TextureFakes().textures.size() - 1);
    }
};

TEST_F(Dx8GeometryTest, ChunksOfOneMegabyteAndTheirOwnFromHalfOfIt) {
    struct Case {
        uint32_t bytes;
        uint32_t chunkSize;
    } cases[] = {{524287, 1048576}, {524288, 524288}, {600000, 600000}, {16, 1048576}};
    for (const Case& c : cases) {
        DxBufferAlloc* a = DxBufferAllocVertices(Dev(), D3DFVF_XYZ, 1, c.bytes, nullptr, false);
        ASSERT_TRUE(a && a->chunk) << c.bytes;
        EXPECT_EQ(a->chunk->size, c.chunkSize) << c.bytes;
        DxBufferFree(Dev(), a);
    }
    EXPECT_GE(Dx8Rec().Calls(Dx8Call::CreateVertexBuffer), 3u);
}

TEST_F(Dx8GeometryTest, VertexFormatsAndStrides) {
    struct Case {
        uint32_t grFvf, fvf, stride;
    } cases[] = {
        {0x3, D3DFVF_XYZB1 | D3DFVF_LASTBETA_UBYTE4, 16},
        {0x1, D3DFVF_XYZ, 12},
        {0x5, D3DFVF_XYZ | D3DFVF_NORMAL, 24},
        {0xD, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE, 28},
        {0x101, D3DFVF_XYZ | D3DFVF_TEX1, 20},
        {0x30F, D3DFVF_XYZB1 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2, 48},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DxFvfFromGrFvf(c.grFvf), c.fvf) << std::hex << c.grFvf;
        EXPECT_EQ(DxFvfStride(c.grFvf), c.stride) << std::hex << c.grFvf;
        EXPECT_EQ(DxFvfCodeStride(c.fvf), c.stride) << std::hex << c.fvf;
    }
}

TEST_F(Dx8GeometryTest, SkinningOnTheShaderOrTheCpuByTheHighestMatrixIndex) {
    struct Case {
        std::initializer_list<uint32_t> indices;
        uint32_t capsClear, quirksSet;
        bool onShader;
    } cases[] = {
        {{1, 6, 2}, 0, 0, true},
        {{1, 7, 2}, 0, 0, false},
        {{9, 0}, 0, 0, false},                  // the last vertex's index is small; the highest is not
        {{0, 6}, DxCapsVertexShader, 0, false}, // no vertex shaders
        {{0, 6}, 0, 0x10000, false},            // the card's quirk
    };
    for (const Case& c : cases) {
        DxDdiAdjustAdapter(kSlot, DxCapsVertexShader, DxCapsVertexShader & ~c.capsClear, 0x10000, c.quirksSet);
        uint32_t vs = AddSkinnedSet(c.indices);
        uint32_t gs = AddGeoset({0, 1, 0}, static_cast<uint32_t>(c.indices.size()));
        DxDrawItem item{1, 0, gs, vs, 0, 0, 0, 0};
        DxUpload up{};
        ASSERT_TRUE(DxBufferOutputGeoset(Dev(), 0, &item, &up));
        if (c.onShader) {
            EXPECT_EQ(up.fvf, static_cast<uint32_t>(D3DFVF_XYZB1 | D3DFVF_LASTBETA_UBYTE4)) << vs;
            EXPECT_EQ(up.transformed, 0u) << vs;
            EXPECT_EQ(Dx9Geometry().lastConvertFvf, 0x3u) << vs;
            EXPECT_EQ(Dev()->vertexCache[vs].alloc, up.vertices) << "kept for the next frames";
        } else {
            EXPECT_EQ(up.fvf, static_cast<uint32_t>(D3DFVF_XYZ)) << vs;
            EXPECT_EQ(up.transformed, 1u) << vs;
            EXPECT_EQ(Dx9Geometry().lastConvertFvf, 0x1u) << vs;
            EXPECT_NE(Dx9Geometry().lastMatrices, nullptr) << vs;
            EXPECT_EQ(up.vertices->chunk->dynamic, 1u) << "uploaded every frame";
        }
    }
}

TEST_F(Dx8GeometryTest, IndicesAreBoundWithTheVerticesBaseAndReleasedObjectsComeBack) {
    uint32_t vs0 = AddPlainSet(5);
    uint32_t vs = AddPlainSet(4);
    uint32_t gs = AddGeoset({0, 1, 2, 2, 1, 3}, 4);
    DxDrawItem first{1, 0, AddGeoset({0, 1, 2}, 5), vs0, 0, 0, 0, 0};
    DxUpload up0{}, up{};
    ASSERT_TRUE(DxBufferOutputGeoset(Dev(), 0, &first, &up0));
    DxDrawItem item{1, 0, gs, vs, 0, 0, 0, 0};
    ASSERT_TRUE(DxBufferOutputGeoset(Dev(), 0, &item, &up));
    ASSERT_EQ(up.vertices->chunk, up0.vertices->chunk);
    ASSERT_EQ(up.vertices->offset, 5u * 12);
    DxBufferBindIndices(Dev(), up.indices, up.vertices);
    DxBufferBindIndices(Dev(), up.indices, up.vertices);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::SetIndices), 2u) << "bound for every indexed draw";
    IDirect3DIndexBuffer8* ib = nullptr;
    UINT base = 0;
    ASSERT_EQ(Dev()->device->GetIndices(&ib, &base), D3D_OK);
    EXPECT_EQ(base, 5u);
    if (ib) ib->Release();

    // Kind 5 drops the vertex copy, kind 4 the index copy: both are uploaded again.
    uint32_t converts = Dx9Geometry().converts;
    EXPECT_EQ(Release(kSlot, 5, vs), GrDdiOk);
    EXPECT_EQ(Release(kSlot, 4, gs), GrDdiOk);
    EXPECT_EQ(Release(kSlot, 4, 5000), GrDdiOk); // past the table: nothing
    EXPECT_EQ(Dev()->vertexCache[vs].alloc, nullptr);
    EXPECT_EQ(Dev()->indexCache[gs].alloc, nullptr);
    ASSERT_TRUE(DxBufferOutputGeoset(Dev(), 0, &item, &up));
    EXPECT_EQ(Dx9Geometry().converts, converts + 1);
    EXPECT_NE(Dev()->indexCache[gs].alloc, nullptr);
}

// The renderer's own contracts on this back end: a dynaset in a vertex format with a tangent
// frame (no Direct3D 8 format), and a render target whose own format has no alpha and for which
// the back buffer's format is not offered, end the process.
HV_CHILD_CASE(Dx8GeometryContract) {
    Dx9TestUseEntry(&DxDdiExecute);
    Dx9Fake() = Dx9FakeRenderer{};
    Dx9Fake().Set(2, 10, 64);
    Dx9Fake().Set(2, 11, 64);
    constexpr uint32_t kChildSlot = 2;
    if (Dx9CreateDevice(kChildSlot) != GrDdiOk || Dx9Apply(kChildSlot, 0xFFFFFFFFu & ~0x80000u) != GrDdiOk) return;
    DxDevice* dev = DxDdiGetDevice(kChildSlot);
    if (HvChildArgs() == L"tangentDynaset") {
        Dx9Geometry().dynasetFvf = 0x11; // position and tangent
        Dx9Geometry().dynasetVertices = 3;
        DxDrawItem item{1, 0, 7, 0xFFFFFFFFu, 0, 0, 0, 0};
        DxUpload up{};
        DxBufferOutputDynaset(dev, &item, &up);
    } else {
        Dx9FakeTexture t;
        t.flags = DxTexRenderTarget;
        t.formats = {5}; // RGB 565 only, on a 32-bit back buffer
        t.bits = {16};
        Dx9TextureFakes() = Dx9FakeTextures{};
        Dx9TextureFakes().textures.push_back(t);
        DxTextureCreate(dev, 0);
    }
}

TEST(Dx8GeometryContract, FormatsTheRendererGuaranteesEndTheProcess) {
    EXPECT_TRUE(HvChildAsserted(HvRunChildArgs("Dx8GeometryContract", L"tangentDynaset"), "DxFvf", 100));
    EXPECT_TRUE(HvChildAsserted(HvRunChildArgs("Dx8GeometryContract", L"targetNoFormat"), "DxTex", 215));
}

TEST_F(Dx8GeometryTest, FormatChoice) {
    struct Case {
        const char* what;
        uint32_t flags;
        std::vector<uint32_t> formats;
        std::vector<uint32_t> bits;
        uint32_t chosen;
    } cases[] = {
        {"R 32F has no format: the next candidate", 0, {7, 0}, {32, 32}, 0},
        {"a plain texture takes its own format", 0, {5, 0}, {16, 32}, 5},
        {"a target with alpha takes an alpha target format", DxTexRenderTarget, {0, 1}, {32, 32}, 0},
        {"a target without alpha only in the back buffer's format", DxTexRenderTarget, {5, 0, 1}, {16, 32, 32}, 1},
    };
    ASSERT_EQ(Dev()->displayFormat, static_cast<uint32_t>(D3DFMT_X8R8G8B8)) << "the desktop Xvfb gives";
    EXPECT_FALSE(Dev()->textureFormats >> 7 & 1) << "no R 32F on Direct3D 8";
    for (const Case& c : cases) {
        Dx9FakeTexture t;
        t.width = t.height = 16;
        t.flags = c.flags;
        t.formats = c.formats;
        t.bits = c.bits;
        uint32_t id = AddTexture(t);
        DxTexture* tex = DxTextureCreate(Dev(), id);
        ASSERT_TRUE(tex && tex->texture) << c.what;
        EXPECT_EQ(tex->format, c.chosen) << c.what;
        EXPECT_EQ(tex->pool, static_cast<uint32_t>(c.flags ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED)) << c.what;
        EXPECT_EQ(Release(kSlot, 11, id), GrDdiOk);
        EXPECT_EQ(DxTextureFind(Dev(), id), nullptr) << c.what;
    }
}

TEST_F(Dx8GeometryTest, RenderTargetMakingMakesRoomFirst) {
    DxBufferAlloc* a = DxBufferAllocIndices(Dev(), 30, false);
    ASSERT_TRUE(a);
    Dx9FakeTexture t;
    t.width = t.height = 32;
    t.flags = DxTexRenderTarget;
    t.formats = {0};
    uint32_t id = AddTexture(t);
    ASSERT_TRUE(DxTextureCreate(Dev(), id));
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::ResourceManagerDiscardBytes), 1u);
    EXPECT_EQ(Dev()->buffers, nullptr) << "every buffer went outside a draw batch";
}

// Clears a 32 x 32 render-target texture through commands 18 and 0 and reads it with 16; copies
// the back buffer into a texture of its size with 3.
TEST_F(Dx8GeometryTest, DrawingIntoATextureAndReadingItBack) {
    Dx9FakeTexture t;
    t.width = t.height = 32;
    t.flags = DxTexRenderTarget;
    t.formats = {0};
    uint32_t target = AddTexture(t);
    GrDdiRenderTargetRecord r{{sizeof r, GrDdiCmdRenderTarget}, target, 1};
    ASSERT_EQ(DxDdiExecute(kSlot, sizeof r, &r), GrDdiOk);
    EXPECT_EQ(Dev()->renderTarget, target);
    ASSERT_EQ(Clear(0xFF10C030u), GrDdiOk);
    std::vector<uint32_t> pixels;
    ASSERT_EQ(ReadBack(32, 32, pixels), GrDdiOk);
    ASSERT_EQ(pixels.size(), 32u * 32u);
    for (uint32_t p : pixels) ASSERT_EQ(p & 0xFFFFFF, 0x10C030u);
    EXPECT_GE(Dx8Rec().Calls(Dx8Call::CopyRects), 1u) << "the target's copy in system memory";

    r.textureId = 0xFFFFFFFFu;
    ASSERT_EQ(DxDdiExecute(kSlot, sizeof r, &r), GrDdiOk);
    ASSERT_EQ(Clear(0xFF204080u), GrDdiOk);
    // Command 3 wants a texture of the back buffer's size.
    Dx9FakeTexture copy;
    copy.width = View().backBufferWidth;
    copy.height = View().backBufferHeight;
    copy.flags = DxTexRenderTarget;
    copy.formats = {1};
    uint32_t into = AddTexture(copy);
    GrDdiCopyBackBufferRecord c{};
    c.h = {sizeof c, GrDdiCmdCopyBackBuffer};
    c.textureId = into;
    ASSERT_EQ(DxDdiExecute(kSlot, sizeof c, &c), GrDdiOk);
    GrDdiCopyBackBufferRecord wrong = c;
    wrong.textureId = target; // 32 x 32: not the back buffer's size
    EXPECT_EQ(DxDdiExecute(kSlot, sizeof wrong, &wrong), GrDdiFailure);
    r.textureId = into;
    ASSERT_EQ(DxDdiExecute(kSlot, sizeof r, &r), GrDdiOk);
    ASSERT_EQ(ReadBack(8, 8, pixels), GrDdiOk);
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(pixels[i] & 0xFFFFFF, 0x204080u);
    r.textureId = 0xFFFFFFFFu;
    ASSERT_EQ(DxDdiExecute(kSlot, sizeof r, &r), GrDdiOk);
}

// As on Direct3D 9: a texture that asks (flag 0x20000) hears of its upload, and the frame's
// estimate of display memory counts the back buffer held for the frame.
TEST_F(Dx8GeometryTest, AnUploadIsReportedAndTheFrameEstimateCountsTheHeldBackBuffer) {
    Dx9FakeTexture t;
    t.width = t.height = 16;
    t.flags = 0x20000;
    const uint32_t told = AddTexture(t);
    t.flags = 0;
    const uint32_t quiet = AddTexture(t);
    ASSERT_TRUE(DxTextureCreate(Dev(), told));
    ASSERT_TRUE(DxTextureCreate(Dev(), quiet));
    EXPECT_EQ(Dx9TextureFakes().uploaded, std::vector<uint32_t>{told});

    Dx9FakeTexture rt;
    rt.width = rt.height = 32;
    rt.flags = DxTexRenderTarget;
    const uint32_t target = AddTexture(rt);
    GrDdiRenderTargetRecord r{{sizeof r, GrDdiCmdRenderTarget}, target, 1};
    ASSERT_EQ(DxDdiExecute(kSlot, sizeof r, &r), GrDdiOk);
    r.textureId = 0xFFFFFFFFu;
    ASSERT_EQ(DxDdiExecute(kSlot, sizeof r, &r), GrDdiOk);
    ASSERT_NE(Dev()->backBuffer, nullptr);
    D3DSURFACE_DESC back{};
    ASSERT_EQ(Dev()->backBuffer->GetDesc(&back), D3D_OK);
    const uint32_t display = (DxIsFormat32(Dev()->displayFormat) ? 4u : 2u) * Dev()->displayWidth * Dev()->displayHeight;
    ASSERT_EQ(EndFrame(1), GrDdiOk);
    EXPECT_EQ(Dx9Fake().perf[17] - Dx9Fake().perf[16], display + back.Width * back.Height * 4);
    EXPECT_EQ(Release(kSlot, 11, told), GrDdiOk);
    EXPECT_EQ(Release(kSlot, 11, quiet), GrDdiOk);
}

// A frame that ends on a render target without a depth buffer: the next frame starts on the back
// buffer with its depth buffer, and returning to the back buffer finds that depth buffer.
TEST_F(Dx8GeometryTest, AFrameEndedOnADepthlessTargetReturnsToTheBackBufferAndItsDepth) {
    Dx9FakeTexture t;
    t.width = t.height = 32;
    t.flags = DxTexRenderTarget;
    t.formats = {0};
    uint32_t target = AddTexture(t);
    GrDdiClearRecord colourOnly{};
    colourOnly.h = {sizeof colourOnly, GrDdiCmdClear};
    colourOnly.flags = GrClearTarget;
    for (uint32_t skipPresent : {1u, 0u}) {
        GrDdiRenderTargetRecord r{{sizeof r, GrDdiCmdRenderTarget}, target, 0};
        ASSERT_EQ(DxDdiExecute(kSlot, sizeof r, &r), GrDdiOk);
        ASSERT_EQ(DxDdiExecute(kSlot, sizeof colourOnly, &colourOnly), GrDdiOk);
        ASSERT_EQ(EndFrame(skipPresent), GrDdiOk);
        EXPECT_EQ(Dev()->renderTarget, 0xFFFFFFFFu) << skipPresent;
        EXPECT_FALSE(Dev()->depthlessTarget) << skipPresent;
        IDirect3DSurface8* depth = nullptr;
        EXPECT_EQ(Dev()->device->GetDepthStencilSurface(&depth), D3D_OK) << skipPresent;
        if (depth) depth->Release();
        r.textureId = 0xFFFFFFFFu;
        r.depth = 1;
        ASSERT_EQ(DxDdiExecute(kSlot, sizeof r, &r), GrDdiOk);
        ASSERT_NE(Dev()->backDepth, nullptr);
        ASSERT_EQ(Clear(0xFF204080u), GrDdiOk);
        ASSERT_EQ(EndFrame(1), GrDdiOk);
    }
}

// The end of a frame weighs the textures that frame used against the video memory: over the
// budget, a texture of that frame drops its most detailed level.
TEST_F(Dx8GeometryTest, TheEndOfAFrameBudgetsTheTexturesItUsed) {
    Dx9FakeTexture t;
    t.levels = 3;
    uint32_t id = AddTexture(t);
    struct {
        GrDdiWantedTexturesRecord r;
        uint32_t words[1];
    } block{};
    block.r.h = {sizeof block, GrDdiCmdWantedTextures};
    block.r.wordCount = 1;
    block.words[0] = 1u << id;
    ASSERT_EQ(DxDdiExecute(kSlot, sizeof block, &block), GrDdiOk);
    ASSERT_TRUE(DxTextureFind(Dev(), id) && DxTextureFind(Dev(), id)->texture);
    ASSERT_EQ(DxTextureFind(Dev(), id)->level, 0u);
    const uint32_t memory = Dev()->videoMemory;
    // The frame's surfaces (the desktop-sized display among them) stay far below 7/8 of it.
    Dev()->videoMemory = 64u << 20;
    Dev()->frameBytes = 128u << 20; // this frame's textures: over the budget
    ASSERT_EQ(EndFrame(1), GrDdiOk);
    Dev()->videoMemory = memory;
    EXPECT_EQ(DxTextureFind(Dev(), id)->level, 1u);
    EXPECT_EQ(Dev()->frameBytes, 0u);
}

TEST_F(Dx8GeometryTest, PrefetchAndChangeWhileLost) {
    Dx9FakeTexture t;
    uint32_t id = AddTexture(t);
    struct {
        GrDdiWantedTexturesRecord r;
        uint32_t words[1];
    } block{};
    block.r.h = {sizeof block, GrDdiCmdWantedTextures};
    block.r.wordCount = 1;
    block.words[0] = 1u << id;
    ASSERT_EQ(DxDdiExecute(kSlot, sizeof block, &block), GrDdiOk);
    ASSERT_TRUE(DxTextureFind(Dev(), id));
    EXPECT_EQ(Dx9TextureFakes().bltLevels.size(), 1u);
    // A change while the device is lost drops the copy; it is made again on its next use.
    DxDdiSetDeviceLost(kSlot, true);
    struct {
        GrDdiCommand h;
        uint32_t id, x0, y0, x1, y1;
    } change{{sizeof change, GrDdiCmdTextureChanged}, id, 0, 0, 4, 4};
    ASSERT_EQ(DxDdiExecute(kSlot, sizeof change, &change), GrDdiOk);
    EXPECT_EQ(DxTextureFind(Dev(), id), nullptr);
    DxDdiSetDeviceLost(kSlot, false);
    // A change leaves the call's answer as the record before it left it: 4 from a capability
    // query for an adapter that does not exist, 0 alone.
    struct {
        GrDdiQueryCapsRecord q;
        decltype(change) c;
    } after{};
    after.q.h = {sizeof after.q, GrDdiCmdQueryCaps};
    after.q.adapter = 99;
    after.c = change;
    EXPECT_EQ(DxDdiExecute(kSlot, sizeof after, &after), GrDdiNoDevice);
    EXPECT_EQ(DxDdiExecute(kSlot, sizeof change, &change), GrDdiOk);
}

} // namespace
