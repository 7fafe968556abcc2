// Draw batches on a real device: the work list's order, passes over runs of instances, depth
// states of later passes, lights, and a solid quad that reaches the back buffer.
#include "Engine/Dx9/Dx9LocalTest.h"
#include "Engine/Dx9/Dx9Test.h"
#include "tests/Dx9/Dx9TestSupport.h"
#include "tests/Dx9/Dx9Wrap.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/HvChild.h"

#include "Engine/Dx9/Dx9Buffer.h"
#include "Engine/Dx9/Dx9Shader.h"
#include "Engine/Dx9/Dx9ShaderStage.h"
#include "Engine/Dx9/DxDrawShare.h"
#include "Engine/Dx9/DxShare.h"
#include "Engine/Gr/GrTrans.h"

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace dx9_dx9_draw_test {

namespace {

constexpr uint32_t kSlot = 8;

// Stage records per material id: each material is a list of passes.
std::map<uint32_t, std::vector<std::vector<Dx9StageRecord>>> g_passes;
std::vector<uint32_t> g_matrixCalls; // model ids in the order their matrices were asked for

uint32_t GetPass(uint32_t id, uint32_t pass, uint32_t* budgets, GrStageRecord* records, uint32_t* flags,
                 uint32_t* last) {
    auto it = g_passes.find(id);
    if (it == g_passes.end() || pass >= it->second.size()) return 0;
    const auto& p = it->second[pass];
    std::memcpy(records, p.data(), p.size() * sizeof(Dx9StageRecord));
    budgets[pass] = static_cast<uint32_t>(p.size());
    *flags = 0;
    *last = pass + 1 == it->second.size();
    return 1;
}
uint32_t TextureList(uint32_t, const uint32_t** ids) {
    *ids = nullptr;
    return 0;
}
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float g_projection[16]; // the camera's projection (the identity unless a test sets it)
void Camera(uint32_t, float* view, float* projection, float* eye) {
    std::memcpy(view, kIdentity, sizeof kIdentity);
    std::memcpy(projection, g_projection, sizeof g_projection);
    eye[0] = eye[1] = eye[2] = 0;
}
const float* Matrices(uint32_t model, uint32_t, uint32_t* count) {
    static const float kRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}; // the renderer's three rows
    g_matrixCalls.push_back(model);
    *count = 1;
    return kRows;
}

// A white stage (the lit colour, which is 1 without lights and normals) and no blending.
std::vector<Dx9StageRecord> WhitePass(uint32_t blend = 0) {
    return {Dx9StageRecord{0x10 | 0x20, 0, 0, 0, -1, 0, -1, {0, 0}},
            Dx9StageRecord{0, blend, 0, 0, -1, -1, -1, {-1, -1}}};
}

// A batch being written.
class Batch {
public:
    explicit Batch(uint32_t ambient = 0) {
        GrDdiDrawBatchRecord b{};
        b.h = {sizeof b, GrDdiCmdDrawBatch};
        std::memcpy(&b.ambient, &ambient, 4);
        Put(b);
    }
    void Program(uint32_t material, uint32_t flags = 0) {
        GrDdiMaterialRecord r{};
        r.h = {sizeof r, GrDdiCmdMaterial};
        r.implId = material;
        r.implFlags = flags;
        Put(r);
    }
    void TextureSet() {
        GrDdiDepthGroupRecord r{};
        r.h = {sizeof r, GrDdiCmdDepthGroup};
        r.depth = 1.0f;
        Put(r);
    }
    void Item(uint32_t model, uint32_t geoset, uint32_t vertexSet, uint32_t group = 0, uint32_t drawFlags = 0,
              uint32_t lights = 0) {
        GrDdiDrawPartRecord r{};
        r.h = {sizeof r, GrDdiCmdDrawStatic};
        r.modelId = model;
        r.geometryId = geoset;
        r.vertexDataId = vertexSet;
        r.materialFlags = drawFlags;
        r.stateGroup = group;
        r.lightSet = lights;
        r.color = 0xFFFFFFFFu;
        Put(r);
    }
    uint32_t Run() {
        uint32_t size = static_cast<uint32_t>(m_bytes.size());
        std::memcpy(m_bytes.data() + offsetof(GrDdiDrawBatchRecord, batchSize), &size, 4);
        return Dx9DdiExecute(kSlot, size, m_bytes.data());
    }

private:
    template <class R>
    void Put(const R& r) {
        size_t at = m_bytes.size();
        m_bytes.resize(at + sizeof r);
        std::memcpy(m_bytes.data() + at, &r, sizeof r);
    }
    std::vector<uint8_t> m_bytes;
};

class Dx9DrawTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        auto* cb = const_cast<GrDdiCallbacks*>(Dx9FakeCallbacks());
        cb->DdiMaterialGetPass = &GetPass;
        cb->DdiTextureListGetIds = &TextureList;
        cb->DdiGetSnapshotCamera = &Camera;
        DxDrawSetModelRows(&Matrices);
        ASSERT_EQ(Dx9SuiteOpenDevice(kSlot), GrDdiOk);
    }
    static void TearDownTestSuite() {
        Dx9SuiteCloseDevice(kSlot);
        auto* cb = const_cast<GrDdiCallbacks*>(Dx9FakeCallbacks());
        cb->DdiMaterialGetPass = nullptr;
        cb->DdiTextureListGetIds = nullptr;
        cb->DdiGetSnapshotCamera = nullptr;
        DxDrawSetModelRows(nullptr);
    }
    void SetUp() override {
        dev = Dx9DdiGetDevice(kSlot);
        ASSERT_TRUE(dev && dev->device);
        Dx9Geometry() = Dx9FakeGeometry{};
        // Geometry ids restart with every test: no copy of an earlier test's sets may remain.
        DxBufferDestroyAll(dev);
        DxFvfReleaseDeclarations(dev);
        g_passes.clear();
        g_matrixCalls.clear();
        std::memcpy(g_projection, kIdentity, sizeof kIdentity);
        Dx9ReleaseShaders(dev);
        Dx9ResetStates(dev);
        Dx9Rec().Clear();
        Dx9Rec().ResetCounts();
    }
    // A quad (two triangles) of positions at depth 0.5 over [-s, s] in x and y; GrFvf extra
    // bits give the vertex set another format.
    uint32_t Quad(float s, uint32_t extraFvf = 0) {
        Dx9FakeVertexSet v;
        v.fvf = 0x1 | extraFvf;
        uint32_t stride = 12 + ((extraFvf & 0x8) ? 4 : 0) + ((extraFvf & 0x100) ? 8 : 0);
        const float corners[4][3] = {{-s, -s, 0.5f}, {-s, s, 0.5f}, {s, s, 0.5f}, {s, -s, 0.5f}};
        for (const auto& c : corners) {
            size_t at = v.bytes.size();
            v.bytes.resize(at + stride, 0xFF);
            std::memcpy(v.bytes.data() + at, c, 12);
        }
        v.count = 4;
        Dx9Geometry().vertexSets.push_back(v);
        Dx9FakeGeoset g;
        g.indices = {0, 1, 2, 0, 2, 3};
        g.vertexCount = 4;
        Dx9Geometry().geosets.push_back(g);
        return static_cast<uint32_t>(Dx9Geometry().geosets.size() - 1);
    }
    uint32_t Draws() { return Dx9Rec().Calls(Dx9Call::DrawIndexedPrimitive) + Dx9Rec().Calls(Dx9Call::DrawPrimitive); }
    // Clears the target to 0x336699 and draws a white quad over the middle half, one draw.
    void ClearAndDrawWhiteQuad() {
        g_passes[1] = {WhitePass()};
        uint32_t q = Quad(0.5f);
        GrDdiClearRecord clear{};
        clear.h = {sizeof clear, GrDdiCmdClear};
        clear.flags = GrClearTarget | GrClearDepth | GrClearStencil;
        clear.color = 0xFF336699u;
        ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof clear, &clear), GrDdiOk);
        Batch b;
        b.Program(1);
        b.TextureSet();
        b.Item(1, q, q);
        ASSERT_EQ(b.Run(), GrDdiOk);
        ASSERT_EQ(Draws(), 1u);
    }
    // Ends the frame and reads the 64 x 64 back buffer.
    static void EndFrameAndReadBack(std::vector<uint32_t>* pixels) {
        GrDdiEndFrameRecord end{};
        end.h = {sizeof end, GrDdiCmdEndFrame};
        end.resetFlag = 1;
        ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof end, &end), GrDdiOk);
        pixels->assign(64 * 64, 0x12345678u);
        GrDdiReadBackBufferRecord rb{};
        rb.h = {sizeof rb, GrDdiCmdReadBackBuffer};
        rb.convert = [](void* d, uint32_t, const uint32_t* ds, const void* s, uint32_t, const uint32_t* ss, uint32_t pitch) {
            for (uint32_t y = 0; y < ds[1] && y < ss[1]; ++y)
                std::memcpy(static_cast<uint8_t*>(d) + y * ds[0] * 4, static_cast<const uint8_t*>(s) + y * pitch,
                            4 * (ds[0] < ss[0] ? ds[0] : ss[0]));
        };
        rb.width = rb.height = 64;
        rb.pixels = pixels->data();
        ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof rb, &rb), GrDdiOk);
    }
    // White strictly inside the rectangle (x0, x1) x (y0, y1), the clear colour more than two
    // pixels outside it; the pixels near its edges go by the rasterizer's rules (and, where a clip
    // plane cuts, by its interpolation) and are not looked at.
    static void ExpectWhiteRect(const std::vector<uint32_t>& pixels, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                bool inside = x > x0 && x < x1 && y > y0 && y < y1;
                bool outside = x + 2 < x0 || x > x1 + 2 || y + 2 < y0 || y > y1 + 2;
                if (!inside && !outside) continue;
                ASSERT_EQ(pixels[y * 64 + x] & 0xFFFFFF, inside ? 0xFFFFFFu : 0x336699u) << x << "," << y;
            }
    }
    Dx9Device* dev = nullptr;
};

TEST_F(Dx9DrawTest, BatchWithoutItemsDrawsNothing) {
    Batch b(0xFF203040u);
    b.Program(1);
    b.TextureSet();
    EXPECT_EQ(b.Run(), GrDdiOk);
    EXPECT_EQ(Draws(), 0u);
    EXPECT_EQ(dev->draw.ambient, 0xFF203040u);
    EXPECT_EQ(dev->sceneOpen, 1u);
}

// A pending rebuild skips the batches of an open scene; with no scene open the batch opens one
// and uploads its instances, drawing nothing. Either way the call answers 0.
TEST_F(Dx9DrawTest, PendingRebuildSkipsOnlyBatchesOfAnOpenScene) {
    g_passes[1] = {WhitePass()};
    uint32_t q = Quad(0.5f);
    for (uint32_t open : {1u, 0u}) {
        SCOPED_TRACE(open);
        if (!open) {
            GrDdiEndFrameRecord end{};
            end.h = {sizeof end, GrDdiCmdEndFrame};
            end.resetFlag = 1;
            ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof end, &end), GrDdiOk);
        } else {
            Batch warm;
            warm.Program(1);
            warm.TextureSet();
            ASSERT_EQ(warm.Run(), GrDdiOk);
        }
        ASSERT_EQ(dev->sceneOpen, open);
        g_matrixCalls.clear();
        Dx9Rec().ResetCounts();
        dev->rebuildRequested = 1;
        Batch b;
        b.Program(1);
        b.TextureSet();
        b.Item(7, q, q);
        EXPECT_EQ(b.Run(), GrDdiOk);
        EXPECT_EQ(dev->sceneOpen, 1u);
        EXPECT_EQ(Draws(), 0u);
        dev->rebuildRequested = 0;
    }
}

TEST_F(Dx9DrawTest, TwoPassesOverThreeInstances) {
    g_passes[1] = {WhitePass(), WhitePass(3)};
    uint32_t q = Quad(0.5f);
    Batch b;
    b.Program(1);
    b.TextureSet();
    for (uint32_t m = 10; m < 13; ++m) b.Item(m, q, q);
    Dx9Rec().logStates = true;
    ASSERT_EQ(b.Run(), GrDdiOk);
    EXPECT_EQ(Draws(), 6u);
    EXPECT_EQ(g_matrixCalls, (std::vector<uint32_t>{10, 11, 12, 10, 11, 12}));
    // The second pass tests depth for equality, and that is the only depth function change.
    std::vector<uint32_t> funcs;
    for (const auto& rs : Dx9Rec().renderStates)
        if (rs.first == D3DRS_ZFUNC) funcs.push_back(rs.second);
    EXPECT_EQ(funcs, (std::vector<uint32_t>{D3DCMP_EQUAL}));
    EXPECT_EQ(Dx9Rec().Calls(Dx9Call::SetVertexShader) >= 1, true);
}

TEST_F(Dx9DrawTest, InstancesGroupByFormatWithinAGroup) {
    g_passes[1] = {WhitePass()};
    uint32_t a = Quad(0.1f), bq = Quad(0.1f, 0x8), c = Quad(0.1f, 0x100), d = Quad(0.1f, 0x108);
    Batch b;
    b.Program(1);
    b.TextureSet();
    b.Item(1, a, a);
    b.Item(2, bq, bq);
    b.Item(3, a, a);
    b.Item(4, c, c);
    b.Item(5, d, d);
    b.Item(6, a, a, 1); // a new group keeps batch order
    b.Item(7, bq, bq, 1);
    ASSERT_EQ(b.Run(), GrDdiOk);
    EXPECT_EQ(g_matrixCalls, (std::vector<uint32_t>{1, 3, 2, 4, 5, 6, 7}));
}

TEST_F(Dx9DrawTest, UndrawableMaterialsSkipTheirInstances) {
    g_passes[1] = {WhitePass()};
    g_passes[2] = {{Dx9StageRecord{0x1 | 0x2, 1, 0, 0, 0, 0, -1, {0, 0}}, // no Direct3D operation
                    Dx9StageRecord{0, 0, 0, 0, -1, -1, -1, {-1, -1}}}};
    uint32_t q = Quad(0.2f);
    Batch b;
    b.Program(2);
    b.TextureSet();
    b.Item(1, q, q);
    b.Item(2, q, q);
    b.Program(1);
    b.Item(3, q, q);
    ASSERT_EQ(b.Run(), GrDdiOk);
    EXPECT_EQ(Draws(), 1u);
    EXPECT_EQ(g_matrixCalls, (std::vector<uint32_t>{3}));
}

TEST_F(Dx9DrawTest, LightsOfAnInstance) {
    // Ten directional lights: the seven highest slots are used (the shader key counts at most
    // seven), every ambient is summed.
    for (uint32_t slot = 0; slot < 12; ++slot) {
        GrDdiLight l{};
        l.h = {sizeof l, GrDdiCmdLight};
        l.slot = slot;
        float w[12] = {0, 0.5f, 0.25f, 0.125f, 0.01f, 0.02f, 0.03f, 0, 0, -1, 0, 0};
        std::memcpy(l.words, w, sizeof w);
        l.words[0] = slot < 10 ? 0u : 1u;
        float end = slot < 10 ? 0.0f : 64.0f;
        std::memcpy(&l.words[11], &end, 4);
        ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof l, &l), GrDdiOk);
    }
    EXPECT_FLOAT_EQ(dev->lights[3].diffuse[0], 0.125f) << "red comes last in the record";
    EXPECT_FLOAT_EQ(dev->lights[11].attenuation, 0.5f);

    g_passes[1] = {WhitePass()};
    Dx9FakeVertexSet v;
    uint32_t q = Quad(0.2f, 0x4 - 0x4); // positions only: add normals below
    Dx9Geometry().vertexSets[q].fvf = 0x5;
    Dx9Geometry().vertexSets[q].bytes.assign(4 * 24, 0);
    Batch one;
    one.Program(1, 0x80000);
    one.TextureSet();
    one.Item(1, q, q, 0, 0, 0x3FF);
    ASSERT_EQ(one.Run(), GrDdiOk);
    EXPECT_EQ(Draws(), 1u);
    EXPECT_EQ(dev->draw.dirCount, 7u);
    EXPECT_EQ(dev->draw.dirSlots[0], 9u);
    EXPECT_EQ(dev->draw.dirSlots[6], 3u);
    EXPECT_NEAR(dev->draw.ambientSum[0], 10 * 0.03f, 1e-5);
    Batch b;
    b.Program(1, 0x80000);
    b.TextureSet();
    b.Item(1, q, q, 0, 0, 0xFFF);
    b.Item(2, q, q, 0, 0x1000, 0xFFF);
    ASSERT_EQ(b.Run(), GrDdiOk);
    EXPECT_EQ(Draws(), 3u);
    // The last instance: no directional lights (flag 0x1000), both point lights, all ambient.
    EXPECT_EQ(dev->draw.dirCount, 0u);
    EXPECT_EQ(dev->draw.pointCount, 2u);
    EXPECT_EQ(dev->draw.pointSlots[0], 11u);
    EXPECT_NEAR(dev->draw.ambientSum[0], 12 * 0.03f, 1e-5);
}

// A light slot of a type other than directional (0) or point (1) in a lit instance's mask.
HV_CHILD_CASE(Dx9DrawUnknownLightType) {
    auto* cb = const_cast<GrDdiCallbacks*>(Dx9FakeCallbacks());
    cb->DdiMaterialGetPass = &GetPass;
    cb->DdiTextureListGetIds = &TextureList;
    cb->DdiGetSnapshotCamera = &Camera;
    DxDrawSetModelRows(&Matrices);
    std::memcpy(g_projection, kIdentity, sizeof kIdentity);
    if (Dx9SuiteOpenDevice(kSlot) != GrDdiOk) return;
    GrDdiLight l{};
    l.h = {sizeof l, GrDdiCmdLight};
    l.slot = 3;
    l.words[0] = 2;
    Dx9DdiExecute(kSlot, sizeof l, &l);
    g_passes[1] = {WhitePass()};
    Dx9FakeVertexSet v;
    v.fvf = 0x5; // positions and normals
    v.count = 4;
    v.bytes.assign(4 * 24, 0);
    Dx9Geometry().vertexSets.push_back(v);
    Dx9Geometry().geosets.push_back(Dx9FakeGeoset{{0, 1, 2, 0, 2, 3}, 4});
    Batch b;
    b.Program(1, 0x80000);
    b.TextureSet();
    b.Item(1, 0, 0, 0, 0, 1u << 3);
    b.Run();
}

// The renderer hands out 32 light slots: a slot past the table would be written past it.
HV_CHILD_CASE(Dx9DrawLightSlotPastTheTable) {
    if (Dx9SuiteOpenDevice(kSlot) != GrDdiOk) return;
    GrDdiLight bad{};
    bad.h = {sizeof bad, GrDdiCmdLight};
    bad.slot = 32;
    Dx9DdiExecute(kSlot, sizeof bad, &bad);
}

TEST(Dx9DrawContract, UnknownLightTypeAndSlotPastTheTableEndTheProcess) {
    HvExpectAsserts({{"Dx9DrawUnknownLightType", "Dx9Draw", 250}, {"Dx9DrawLightSlotPastTheTable", "Dx9Draw", 240}});
}

TEST_F(Dx9DrawTest, SolidQuadReachesTheBackBuffer) {
    ASSERT_NO_FATAL_FAILURE(ClearAndDrawWhiteQuad());
    std::vector<uint32_t> pixels;
    ASSERT_NO_FATAL_FAILURE(EndFrameAndReadBack(&pixels));
    // The quad covers the middle half.
    ExpectWhiteRect(pixels, 16, 47, 16, 47);
}

// On an adapter with hardware clip planes, the planes (given in world space) reach Direct3D in
// clip space, where a draw through a vertex shader clips: through the transposed inverse of the
// camera's view-projection.
TEST_F(Dx9DrawTest, ClipPlanesReachDirect3DInClipSpace) {
    const uint32_t quirks = dev->adapter.quirks;
    dev->adapter.quirks &= ~DxQuirkNoClipPlanes;
    const float projection[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(g_projection, projection, sizeof projection);
    struct {
        GrDdiClipPlanesRecord r;
        float plane[4];
    } planes{};
    planes.r.h = {sizeof planes, GrDdiCmdClipPlanes};
    planes.r.inFrame = 1;
    planes.r.planeCount = 1;
    const float world[4] = {1, 2, 0, 0.5f};
    std::memcpy(planes.plane, world, sizeof world);
    ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof planes, &planes), GrDdiOk);
    g_passes[1] = {WhitePass()};
    uint32_t q = Quad(0.5f);
    Batch b;
    b.Program(1);
    b.TextureSet();
    b.Item(1, q, q);
    ASSERT_EQ(b.Run(), GrDdiOk);
    EXPECT_EQ(Draws(), 1u);
    float sent[4] = {};
    ASSERT_EQ(dev->device->GetClipPlane(0, sent), D3D_OK);
    const float want[4] = {0.5f, 0.5f, 0, 0.5f}; // x / 2, y / 4 in clip space
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(sent[i], want[i]) << i;
    DWORD enabled = 0;
    dev->device->GetRenderState(D3DRS_CLIPPLANEENABLE, &enabled);
    EXPECT_EQ(enabled, 1u);
    planes.r.planeCount = 0;
    planes.r.h.size = sizeof planes.r;
    ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof planes.r, &planes.r), GrDdiOk);
    dev->device->GetRenderState(D3DRS_CLIPPLANEENABLE, &enabled);
    EXPECT_EQ(enabled, 0u);
    dev->adapter.quirks = quirks;
}

// On an adapter without hardware clip planes (as under Wine) the one plane is emulated in the
// projection, and Direct3D's own clipping cuts the draw at it: a plane keeping y >= 0 leaves
// the upper half of a quad (rows count down from the top) and nothing of the lower half.
TEST_F(Dx9DrawTest, AnEmulatedClipPlaneCutsTheDraw) {
    const uint32_t quirks = dev->adapter.quirks;
    dev->adapter.quirks |= DxQuirkNoClipPlanes;
    struct {
        GrDdiClipPlanesRecord r;
        float plane[4];
    } planes{};
    planes.r.h = {sizeof planes, GrDdiCmdClipPlanes};
    planes.r.inFrame = 1;
    planes.r.planeCount = 1;
    const float keep[4] = {0, 1, 0, 0};
    std::memcpy(planes.plane, keep, sizeof keep);
    ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof planes, &planes), GrDdiOk);
    ASSERT_NO_FATAL_FAILURE(ClearAndDrawWhiteQuad());
    planes.r.planeCount = 0;
    planes.r.h.size = sizeof planes.r;
    ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof planes.r, &planes.r), GrDdiOk);
    dev->adapter.quirks = quirks;
    std::vector<uint32_t> pixels;
    ASSERT_NO_FATAL_FAILURE(EndFrameAndReadBack(&pixels));
    ExpectWhiteRect(pixels, 16, 47, 16, 31);
}

} // namespace

// The renderer keeps model matrices as three rows (translation in the fourth column); the world
// matrix is their 4 x 4 row-vector form.
TEST(DxRowsToWorld, TranslationMovesToTheFourthRow) {
    // A quarter turn about z moved by (5, 6, 7).
    const float rows[12] = {0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 7};
    const float want[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    float world[16] = {};
    DxRowsToWorld(rows, world);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(world[i], want[i]) << i;
}

namespace {

// The renderer's camera for an eye and target (z down), in the 4 x 4 row-vector forms the back
// end receives: a vertical field of view of one radian, 4:3, the given far distance.
void RendererCamera(const Vector3& eye, const Vector3& target, float farDist, float view[16], float projection[16]) {
    GrTransPush(GrStackProjection);
    GrTransPush(GrStackView);
    GrTransLoadIdentity(GrStackProjection);
    GrTransLoadIdentity(GrStackView);
    GrTransPerspectiveFov(GrStackProjection, 1, 1.0f, farDist, 4.0f / 3.0f);
    GrTransLookAt(GrStackView, eye, target, {0, 0, -1});
    GrTransToPlain4x4(view, *GrTransGetTop(GrStackView));
    GrTransToPerspective4x4(projection, *GrTransGetTop(GrStackProjection));
    GrTransPop(GrStackView, 1);
    GrTransPop(GrStackProjection, 1);
}

void Project(const float view[16], const float projection[16], const Vector3& p, float clip[4]) {
    float vp[16];
    DxMatrixMultiply(vp, view, projection);
    const float v[4] = {p.x, p.y, p.z, 1.0f};
    for (int c = 0; c < 4; ++c)
        clip[c] = v[0] * vp[c] + v[1] * vp[4 + c] + v[2] * vp[8 + c] + v[3] * vp[12 + c];
}

} // namespace

// The emulated user clip plane of a reflection pass: the camera is mirrored below a water plane
// (z grows downward; the plane keeps z <= level + 1) and the projection is bent so that its near
// clip lies in that plane. Points above the water inside the frustum stay inside 0 <= z <= w
// (also high above it under a camera that looks steeply down, and near the far distance),
// points below it fall under z < 0.
TEST(DxClipProjection, NearClipInTheWaterPlaneFrustumKept) {
    const float farDist = 20000.0f;
    struct Case {
        float level, height, ahead; // the real eye 'height' above the water looks at a point 'ahead' on it
        Vector3 point;
        bool kept;
    };
    const Case cases[] = {
        {0, 300, 2000, {1000, 0, -50}, true},        // above the water, near
        {0, 300, 2000, {1000, 200, -5}, true},       // just above it
        {0, 300, 2000, {6000, -1500, -900}, true},   // above it, off the middle
        {0, 300, 2000, {18000, 0, -2500}, true},     // above it, near the far distance
        {0, 300, 2000, {1000, 0, 50}, false},        // sea floor below the water
        {0, 300, 2000, {3000, 400, 5}, false},       // just below it
        {0, 300, 2000, {400, 100, 200}, false},      // between the mirrored eye and the water
        {0, 1000, 500, {2000, 0, -20000}, true},     // looking down steeply: high above the water
        {0, 1000, 500, {9000, 3000, -16000}, true},  // near the far corner
        {0, 1000, 500, {700, 0, 300}, false},        // below the water
        {-700, 300, 2000, {1000, 0, -760}, true},    // a higher water level
        {-700, 300, 2000, {1000, 0, -600}, false},
    };
    for (const Case& c : cases) {
        // The pass mirrors the eye in the water; the target lies on the water.
        const Vector3 eye{0, 0, c.level + c.height}, target{c.ahead, 0, c.level};
        float view[16], projection[16];
        RendererCamera(eye, target, farDist, view, projection);
        const float plane[4] = {0, 0, -1, c.level + 1};
        float plain[4];
        Project(view, projection, c.point, plain);
        // Every case lies inside the unbent frustum.
        ASSERT_GT(plain[2], 0.0f) << c.point.x;
        ASSERT_LT(plain[2], plain[3]) << c.point.x;
        ASSERT_LT(std::fabs(plain[0]), plain[3]) << c.point.x;
        ASSERT_LT(std::fabs(plain[1]), plain[3]) << c.point.x;
        float bent[16];
        std::memcpy(bent, projection, sizeof bent);
        DxClipProjection(bent, view, plane);
        float clip[4];
        Project(view, bent, c.point, clip);
        // x, y and w are those of the unbent projection: only depth changes.
        for (int i : {0, 1, 3}) EXPECT_NEAR(clip[i], plain[i], 1e-3f * std::fabs(plain[3])) << i;
        const bool kept = clip[2] >= 0 && clip[2] <= clip[3];
        EXPECT_EQ(kept, c.kept) << "level " << c.level << " height " << c.height << " point " << c.point.x << ","
                                << c.point.y << "," << c.point.z << ": z " << clip[2] << " w " << clip[3];
        if (!c.kept) {
            EXPECT_LT(clip[2], 0.0f) << "clipped at the near side";
        }
    }
}

// The bending needs the eye on the clipped side of the plane: with the eye on the kept side the
// projection stays as it is; with all of the frustum on the clipped side everything is clipped.
TEST(DxClipProjection, EyeOnTheKeptSideOrNothingToKeep) {
    const float plane[4] = {0, 0, -1, 1}; // keeps z <= 1
    float view[16], projection[16], bent[16], clip[4];
    RendererCamera({0, 0, -300}, {2000, 0, 0}, 20000, view, projection); // the eye above the water
    std::memcpy(bent, projection, sizeof bent);
    DxClipProjection(bent, view, plane);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bent[i], projection[i]) << i;
    RendererCamera({0, 0, 300}, {2000, 0, 800}, 20000, view, projection); // below it, looking down
    std::memcpy(bent, projection, sizeof bent);
    DxClipProjection(bent, view, plane);
    for (const Vector3& p : {Vector3{1000, 0, 550}, Vector3{15000, 2000, 4000}}) {
        Project(view, bent, p, clip);
        EXPECT_LT(clip[2], 0.0f) << p.x;
    }
}

} // namespace dx9_dx9_draw_test
