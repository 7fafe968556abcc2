// One frame of 1,000 instances over 10 materials, drawn twice: the second frame finds its
// geometry, shaders and states in place; it must make no state, texture or constant call that
// repeats the value already set (counted by the recording wrapper) and take at most half the
// first frame's time.
#include "bench/support/HvBench.h"
#include "bench/Dx9/BenchDx9Host.h"

#include "Engine/Dx9/Dx9Ddi.h"
#include "Engine/Dx9/Dx9ShaderStage.h"
#include "tests/Dx9/Dx9Wrap.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kSlot = 2;
constexpr uint32_t kMaterials = 10;
constexpr uint32_t kInstances = 1000;

std::vector<float> g_vertices(4 * 3);
const uint16_t g_indices[6] = {0, 1, 2, 0, 2, 3};

const uint16_t* GeosetIndices(uint32_t, uint32_t* count, uint32_t* vertices) {
    *count = 6;
    *vertices = 4;
    return g_indices;
}
const void* VertexData(uint32_t, uint32_t* count, uint32_t* fvf) {
    *count = 4;
    *fvf = 0x1;
    return g_vertices.data();
}
void Convert(void* dest, uint32_t, const void* source, uint32_t, uint32_t count, const GrMatrix*) {
    std::memcpy(dest, source, count * 12);
}
// Material m: one white stage, blend mode m (0-9 all exist).
uint32_t GetPass(uint32_t id, uint32_t pass, uint32_t* budgets, GrStageRecord* records, uint32_t* flags,
                 uint32_t* last) {
    if (pass != 0 || budgets[0] < 2) return 0;
    Dx9StageRecord r[2] = {{0x10 | 0x20, 0, 0, 0, -1, 0, -1, {0, 0}},
                           {0, id % kMaterials, 0, 0, -1, -1, -1, {-1, -1}}};
    std::memcpy(records, r, sizeof r);
    budgets[0] = 2;
    *flags = 0;
    *last = 1;
    return 1;
}
uint32_t TextureList(uint32_t, const uint32_t** ids) {
    *ids = nullptr;
    return 0;
}
void Camera(uint32_t, float* view, float* projection, float* eye) {
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(view, kIdentity, sizeof kIdentity);
    std::memcpy(projection, kIdentity, sizeof kIdentity);
    eye[0] = eye[1] = eye[2] = 0;
}
const float* Matrices(uint32_t model, uint32_t, uint32_t* count) {
    static float rows[kInstances][12];
    float* m = rows[model % kInstances];
    const float r[12] = {0.1f, 0, 0, (model % 20) * 0.1f - 1.0f, 0, 0.1f, 0, (model / 20 % 20) * 0.1f - 1.0f, 0, 0, 1, 0};
    std::memcpy(m, r, sizeof r);
    *count = 1;
    return m;
}

std::vector<uint8_t> g_frame;

void BuildFrame() {
    auto put = [](const void* p, size_t n) {
        size_t at = g_frame.size();
        g_frame.resize(at + n);
        std::memcpy(g_frame.data() + at, p, n);
    };
    GrDdiClearRecord clear{};
    clear.h = {sizeof clear, GrDdiCmdClear};
    clear.flags = GrClearTarget | GrClearDepth;
    put(&clear, sizeof clear);
    size_t batchAt = g_frame.size();
    GrDdiDrawBatchRecord b{};
    b.h = {sizeof b, GrDdiCmdDrawBatch};
    put(&b, sizeof b);
    for (uint32_t m = 0; m < kMaterials; ++m) {
        GrDdiMaterialRecord p{};
        p.h = {sizeof p, GrDdiCmdMaterial};
        p.implId = m;
        put(&p, sizeof p);
        GrDdiDepthGroupRecord t{};
        t.h = {sizeof t, GrDdiCmdDepthGroup};
        t.depth = 1.0f;
        put(&t, sizeof t);
        for (uint32_t i = 0; i < kInstances / kMaterials; ++i) {
            GrDdiDrawPartRecord d{};
            d.h = {sizeof d, GrDdiCmdDrawStatic};
            d.modelId = m * (kInstances / kMaterials) + i;
            d.color = 0xFFFFFFFFu;
            put(&d, sizeof d);
        }
    }
    uint32_t batchSize = static_cast<uint32_t>(g_frame.size() - batchAt);
    std::memcpy(g_frame.data() + batchAt + offsetof(GrDdiDrawBatchRecord, batchSize), &batchSize, 4);
    GrDdiEndFrameRecord end{};
    end.h = {sizeof end, GrDdiCmdEndFrame};
    end.resetFlag = 1;
    put(&end, sizeof end);
}

void DrawFrame(void* ok) {
    *static_cast<bool*>(ok) &= Dx9DdiExecute(kSlot, static_cast<uint32_t>(g_frame.size()), g_frame.data()) == 0;
}

HV_BENCH_UNIT(Dx9FrameDrawnTwice, 1, "instances") {
    const float quad[12] = {-0.04f, -0.04f, 0.5f, -0.04f, 0.04f, 0.5f, 0.04f, 0.04f, 0.5f, 0.04f, -0.04f, 0.5f};
    std::memcpy(g_vertices.data(), quad, sizeof quad);
    static GrDdiCallbacks cb{};
    BenchDx9HostFill(&cb);
    cb.DdiGeosetGetIndices = &GeosetIndices;
    cb.DdiVertexDataGet = &VertexData;
    cb.DdiFvfConvert = &Convert;
    cb.DdiMaterialGetPass = &GetPass;
    cb.DdiTextureListGetIds = &TextureList;
    cb.DdiGetSnapshotCamera = &Camera;
    cb.DdiGetModelMatrices = &Matrices;
    BenchDx9HostSetProperty(2, 10, 256);
    BenchDx9HostSetProperty(2, 11, 256);
    Dx9WrapInstall(true);
    GrDdiCreateDeviceRecord create{};
    create.h = {sizeof create, GrDdiCmdCreateDevice};
    create.callbacks = &cb;
    GrDdiApplySettingsRecord apply{};
    apply.h = {sizeof apply, GrDdiCmdApplySettings};
    apply.dirtyMask = 0xFFFFFFFFu & ~0x80000u;
    GrDdiCommand destroy{8, GrDdiCmdDestroyDevice};
    if (Dx9DdiExecute(kSlot, sizeof create, &create) != 0 || Dx9DdiExecute(kSlot, sizeof apply, &apply) != 0) {
        HvBenchReport("Dx9FrameDrawnTwice", "skipped: no Direct3D 9 device (needs a display)");
        Dx9DdiExecute(kSlot, 8, &destroy);
        Dx9WrapInstall(false);
        return 0;
    }
    BuildFrame();
    bool ok = true;
    Dx9Rec().ResetCounts();
    double first = HvBenchSeconds(&DrawFrame, &ok);
    uint32_t firstDraws = Dx9Rec().Calls(Dx9Call::DrawIndexedPrimitive);
    Dx9Rec().ResetCounts();
    double second = HvBenchSeconds(&DrawFrame, &ok);
    HvBenchReport("Dx9FrameDrawnTwice",
                  "first frame %.3f ms (%u draws), second frame %.3f ms (%u draws, %u state, texture or constant "
                  "calls repeating the set value; target 0), ratio %.3f (target <= 0.5)%s",
                  first * 1e3, firstDraws, second * 1e3, Dx9Rec().Calls(Dx9Call::DrawIndexedPrimitive),
                  Dx9Rec().Redundant(), second / first, ok ? "" : ", FAILED");
    Dx9DdiExecute(kSlot, 8, &destroy);
    Dx9WrapInstall(false);
    return kInstances * 2;
}

} // namespace
