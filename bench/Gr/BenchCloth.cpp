// Cloth at the size of a long cape: a 32x32 grid hanging from its top row, stretch and shear
// constraints relaxed 8 times a step, a sphere and a plane on the model's second slot, the model
// swaying so that every step has inertia to work off. Timed: one simulation step, and one
// output of the double-sided cloth as a back end reads it. Reported beside them: the heap calls
// (malloc, calloc, realloc, counted through link-time wrappers) made by 100 steps and outputs
// after the first ones, which should be none.
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTex.h"
#include "bench/support/HvBench.h"

#include <cmath>
#include <cstddef>
#include <vector>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);

static uint64_t s_heapCalls = 0;

void* __wrap_malloc(size_t size) {
    ++s_heapCalls;
    return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
    ++s_heapCalls;
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* block, size_t size) {
    ++s_heapCalls;
    return __real_realloc(block, size);
}
}

namespace {

constexpr uint32_t kSide = 32;
constexpr uint32_t kParticles = kSide * kSide;
constexpr uint32_t kIterations = 8;

struct Cape {
    HGrCloth cloth = HGrCloth::None;
    HGrModel model = HGrModel::None;
    uint32_t frame = 0;
    std::vector<float> vertices; // output buffer
    std::vector<uint16_t> indices;
};

void SetSlot(Cape& c, uint32_t slot, float x, float y, float z) {
    GrMatrix m;
    GrMatrixIdentity(&m);
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    *GrModelGetTransformSlot(GrModelFromHandle(c.model), slot) = m;
}

Cape& Setup() {
    static Cape cape = [] {
        Cape c;
        GrTextureInstall();
        GrMaterialInstall();
        GrModelInstall();
        std::vector<float> v;
        std::vector<uint16_t> idx;
        for (uint32_t r = 0; r < kSide; ++r)
            for (uint32_t k = 0; k < kSide; ++k)
                v.insert(v.end(), {float(k) * 2, 0.0f, float(r) * 2, float(k) / kSide, float(r) / kSide});
        std::vector<uint16_t> pairs;
        std::vector<float> lengths;
        for (uint32_t r = 0; r < kSide; ++r)
            for (uint32_t k = 0; k < kSide; ++k) {
                const uint16_t a = uint16_t(r * kSide + k);
                if (k + 1 < kSide) pairs.insert(pairs.end(), {a, uint16_t(a + 1)}), lengths.push_back(2);
                if (r + 1 < kSide) pairs.insert(pairs.end(), {a, uint16_t(a + kSide)}), lengths.push_back(2);
                if (k + 1 < kSide && r + 1 < kSide) {
                    pairs.insert(pairs.end(), {a, uint16_t(a + kSide + 1)});
                    lengths.push_back(2.828427f);
                    idx.insert(idx.end(), {a, uint16_t(a + 1), uint16_t(a + kSide), uint16_t(a + 1),
                                           uint16_t(a + kSide + 1), uint16_t(a + kSide)});
                }
            }
        const uint32_t table[2] = {0, 1};
        c.cloth = GrClothCreate(1, kParticles, v.data(), uint32_t(idx.size()), idx.data(), kSide, nullptr, 2,
                                nullptr, 2, table, GrClothDoubleSided | GrClothNormalize);
        GrClothSetConstraints(c.cloth, 0, uint32_t(lengths.size()), pairs.data(), lengths.data());
        GrClothAddCollider(c.cloth, GrClothColliderSphere, 1, {32, 10, 30}, {0, 0, 1}, 12);
        GrClothAddCollider(c.cloth, GrClothColliderPlane, 1, {0, 0, 70}, {0, 0, -1}, 0);
        HGrTexture texture = GrTextureCreate(ImgFormat::Argb8888, {4, 4}, 0, 0);
        const uint32_t op = 0;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0);
        const uintptr_t geometry = static_cast<uintptr_t>(c.cloth);
        c.model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        SetSlot(c, 0, 0, 0, 0);
        SetSlot(c, 1, 0, 0, 0);
        GrCloth* o = GrClothFromHandle(c.cloth);
        c.vertices.resize(size_t(o->GetVertexCount()) * GrFvfVertexSize(o->GetFvf()) / 4);
        c.indices.resize(o->GetIndexCount());
        return c;
    }();
    return cape;
}

// One step: the model sways a little along x, gravity along +z.
void StepOnce(Cape& c) {
    ++c.frame;
    SetSlot(c, 0, 3.0f * std::sin(float(c.frame) * 0.2f), 0, 0);
    GrClothStep(c.cloth, kIterations, GrClothStepSeconds, c.model, 0, {0, 0, 980}, 1.0f);
}

void OutputOnce(Cape& c) {
    GrCloth* o = GrClothFromHandle(c.cloth);
    uint32_t count;
    const GrMatrix* palette = GrModelGetPartTransforms(GrModelFromHandle(c.model), 0, &count);
    uint32_t transformed = 0;
    o->OutputVertices(o->GetVertexCount(), c.vertices.data(), o->GetFvf(), uint32_t(c.indices.size()),
                      c.indices.data(), palette, nullptr, &transformed, 0);
    HvBenchKeep(c.vertices[0]);
}

} // namespace

HV_BENCH_UNIT(GrClothStep32x32, 9, "steps") {
    Cape& c = Setup();
    for (int i = 0; i < 100; ++i) StepOnce(c);
    return 100;
}

HV_BENCH_UNIT(GrClothOutput32x32DoubleSided, 9, "vertices") {
    Cape& c = Setup();
    StepOnce(c);
    for (int i = 0; i < 100; ++i) OutputOnce(c);
    return 100ull * 2 * kParticles;
}

HV_BENCH_UNIT(GrClothHeapCallsAfterTheFirstStep, 1, "steps") {
    Cape& c = Setup();
    StepOnce(c);
    OutputOnce(c);
    const uint64_t before = s_heapCalls;
    for (int i = 0; i < 100; ++i) {
        StepOnce(c);
        OutputOnce(c);
    }
    HvBenchReport("cloth heap calls",
                  "%llu heap calls in 100 steps and outputs of a 32x32 cloth after the first (%llu since start)",
                  static_cast<unsigned long long>(s_heapCalls - before), static_cast<unsigned long long>(before));
    return 100;
}
