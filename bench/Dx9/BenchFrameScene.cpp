// The scene of the frame benchmarks of both back ends (see BenchFrameScene.h).
#include "bench/Dx9/BenchFrameScene.h"

#include "bench/Dx9/BenchDx9Host.h"
#include "bench/support/HvBench.h"

#include "Engine/Dx9/Dx9Test.h"
#include "Engine/Dx9/DxShare.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// Draws one prepared command stream through a back end's entry and collects times and call counts.
// BenchFrameRun fills a callback table with the scene's geometry, materials, camera and matrices,
// opens the device, and has BuildFrame write the stream once. DrawFrame then submits those same
// bytes for each timed frame, and the back end asks the callbacks for what it needs. The stream,
// the vertices and the matrix rows are globals or statics, so runs must not overlap.
constexpr uint32_t kSlot = 2;
constexpr uint32_t kMaterials = 10;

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
// Copies 12 bytes per vertex, the three position floats that VertexData announces. Four vertices
// make 48 bytes, exactly the size of g_vertices; a change to the vertex format has to change this
// stride too.
void Convert(void* dest, uint32_t, const void* source, uint32_t, uint32_t count, const GrMatrix*) {
    std::memcpy(dest, source, count * 12);
}
// Material m: one white stage, blend mode m (0-9 all exist).
uint32_t GetPass(uint32_t id, uint32_t pass, uint32_t* budgets, GrStageRecord* records, uint32_t* flags,
                 uint32_t* last) {
    // The first budget is the room for stage records on entry and the number written on return.
    // Two records are written, so a smaller room is refused, as is any pass after the first.
    if (pass != 0 || budgets[0] < 2) return 0;
    DxStageRecord r[2] = {{0x10 | 0x20, 0, 0, 0, -1, 0, -1, {0, 0}},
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
    // Static, since the returned pointer is read after this function ends. Each model id below
    // 1,000 has its own row, so results for different models don't overwrite each other.
    static float rows[kBenchFrameInstances][12];
    float* m = rows[model % kBenchFrameInstances];
    // Three rows of four: a scale of 0.1 in x and y, with the position in the fourth column. Model
    // 45 lands at x = 5 * 0.1 - 1 = -0.5 and y = 2 * 0.1 - 1 = -0.8. The grid has 400 places, so
    // model 400 lies on model 0 again.
    const float r[12] = {0.1f, 0, 0, (model % 20) * 0.1f - 1.0f, 0, 0.1f, 0, (model / 20 % 20) * 0.1f - 1.0f, 0, 0, 1, 0};
    std::memcpy(m, r, sizeof r);
    *count = 1;
    return m;
}

std::vector<uint8_t> g_frame;

void BuildFrame() {
    g_frame.clear();
    auto put = [](const void* p, size_t n) {
        size_t at = g_frame.size();
        g_frame.resize(at + n);
        std::memcpy(g_frame.data() + at, p, n);
    };
    GrDdiClearRecord clear{};
    clear.h = {sizeof clear, GrDdiCmdClear};
    clear.flags = GrClearTarget | GrClearDepth;
    put(&clear, sizeof clear);
    // Kept as an offset and not a pointer, because put can move the buffer when it grows.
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
        // Each material draws 100 models of its own: material 0 has models 0 to 99, material 9 has
        // 900 to 999.
        for (uint32_t i = 0; i < kBenchFrameInstances / kMaterials; ++i) {
            GrDdiDrawPartRecord d{};
            d.h = {sizeof d, GrDdiCmdDrawStatic};
            d.modelId = m * (kBenchFrameInstances / kMaterials) + i;
            d.color = 0xFFFFFFFFu;
            put(&d, sizeof d);
        }
    }
    // The batch size is known once its last part is written, so it is patched in here. It counts
    // the batch record itself and leaves out the clear before it and the end-of-frame record after
    // it.
    uint32_t batchSize = static_cast<uint32_t>(g_frame.size() - batchAt);
    std::memcpy(g_frame.data() + batchAt + offsetof(GrDdiDrawBatchRecord, batchSize), &batchSize, 4);
    GrDdiEndFrameRecord end{};
    end.h = {sizeof end, GrDdiCmdEndFrame};
    end.resetFlag = 1;
    put(&end, sizeof end);
}

struct DrawArgs {
    GrDdiExecuteProc entry;
    bool ok;
};

void DrawFrame(void* arg) {
    auto* a = static_cast<DrawArgs*>(arg);
    // Once a frame has answered other than 0, ok stays false for the rest of the run.
    a->ok &= a->entry(kSlot, static_cast<uint32_t>(g_frame.size()), g_frame.data()) == 0;
}

} // namespace

BenchFrameResult BenchFrameRun(const BenchFrameHooks& h) {
    BenchFrameResult out{};
    const float quad[12] = {-0.04f, -0.04f, 0.5f, -0.04f, 0.04f, 0.5f, 0.04f, 0.04f, 0.5f, 0.04f, -0.04f, 0.5f};
    std::memcpy(g_vertices.data(), quad, sizeof quad);
    // Static because the create record passes its address to the back end, which calls through it
    // while drawing.
    static GrDdiCallbacks cb{};
    BenchDx9HostFill(&cb);
    cb.DdiGeosetGetIndices = &GeosetIndices;
    cb.DdiVertexDataGet = &VertexData;
    cb.DdiFvfConvert = &Convert;
    cb.DdiMaterialGetPass = &GetPass;
    cb.DdiTextureListGetIds = &TextureList;
    cb.DdiGetSnapshotCamera = &Camera;
    cb.DdiGetModelMatrices = &Matrices;
    // The back ends take bones and the shader world as rows from the renderer: the scene's models
    // are its own, so it hands over the same rows.
    DxDrawSetModelRows(&Matrices);
    BenchDx9HostSetProperty(2, 10, 256);
    BenchDx9HostSetProperty(2, 11, 256);
    h.wrap(true);
    GrDdiCreateDeviceRecord create{};
    create.h = {sizeof create, GrDdiCmdCreateDevice};
    create.callbacks = &cb;
    GrDdiApplySettingsRecord apply{};
    apply.h = {sizeof apply, GrDdiCmdApplySettings};
    apply.dirtyMask = 0xFFFFFFFFu & ~0x80000u;
    GrDdiCommand destroy{8, GrDdiCmdDestroyDevice};
    // Settings are not applied if the device could not be created. On either failure the times and
    // counts in the result stay zero and ok stays false.
    out.opened = h.entry(kSlot, sizeof create, &create) == 0 && h.entry(kSlot, sizeof apply, &apply) == 0;
    if (out.opened) {
        BuildFrame();
        DrawArgs args{h.entry, true};
        h.resetCounts();
        out.first = HvBenchSeconds(&DrawFrame, &args);
        out.firstDraws = h.draws();
        // Reset between the frames, so that the first frame's setup calls don't count towards the
        // second frame's draws and repeats.
        h.resetCounts();
        out.second = HvBenchSeconds(&DrawFrame, &args);
        out.secondDraws = h.draws();
        // Read before the steady repeats below, whose calls would otherwise be added to it.
        out.redundant = h.redundant();
        // One frame's time swings with the machine's load by more than the two back ends
        // differ: comparisons read the fastest of a few.
        out.steady = out.second;
        for (int k = HvBenchPick(6, 0); k > 0; --k) out.steady = std::min(out.steady, HvBenchSeconds(&DrawFrame, &args));
        out.ok = args.ok;
    }
    // Sent even when opening failed, since the device may exist with its settings refused. The
    // wrapper comes off after it, so it covers the device's whole life.
    h.entry(kSlot, 8, &destroy);
    h.wrap(false);
    DxDrawSetModelRows(nullptr);
    return out;
}
