// The model draw queue at scale: 10,000 one-part models spread over every bucket and sort mode,
// drawn frame after frame into a back end that only counts what it receives. Reported beside
// it: std::sort of the same parts' keys (depth, implementation, texture list, snapshot) as plain
// records, the yardstick for the queue's sorting, and whether a steady frame still grows the
// heap.
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Os/OsWin.h"

#include "bench/support/HvBench.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kModels = 10000;

uint64_t s_records = 0;

// A back end that answers every block with success and counts the records in it.
uint32_t CountingBackEnd(uint32_t, uint32_t byteCount, const void* records) {
    const auto* p = static_cast<const uint8_t*>(records);
    for (uint32_t at = 0; at + 8 <= byteCount;) {
        const auto* r = reinterpret_cast<const GrDdiCommand*>(p + at);
        if (r->size < 8) break;
        ++s_records;
        at += r->code == GrDdiCmdDrawBatch ? 16 : r->size; // sub-records counted one by one
    }
    return GrDdiOk;
}

struct Scene {
    HGrDevice device = HGrDevice::None;
    std::vector<HGrModel> models;
};

Scene& Setup() {
    static Scene scene = [] {
        Scene s;
        GrDdiSetBackEnd(GrBackEndStub, &CountingBackEnd);
        GrTextureInstall();
        GrMaterialInstall();
        GrModelInstall();
        s.device = GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None);
        GrDeviceSetDefault(s.device);
        GrTransPerspective(GrStackProjection, {-1, -0.75f, 1, 0.75f}, 1000);
        HGrTexture textures[8];
        for (HGrTexture& t : textures) t = GrTextureCreate(ImgFormat::Argb8888, {4, 4}, 0, 0);
        // Opaque materials in the front-to-back and key-sorted buckets, translucent ones in
        // the depth-sorted buckets; several textures each so that the keys differ.
        std::vector<HGrMaterial> materials;
        const uint32_t opaque[] = {1, 2, 3, 12, 13, 14};
        for (uint32_t order = 1; order <= 15; ++order) {
            const bool isOpaque = std::find(std::begin(opaque), std::end(opaque), order) != std::end(opaque);
            for (uint32_t t = 0; t < 4; ++t) {
                uint32_t ops[2] = {isOpaque ? 0u : 3u, isOpaque ? 0u : 3u};
                materials.push_back(GrMaterialCreate(1 + (t & 1), &textures[t], ops, nullptr, nullptr, nullptr, 0,
                                                     order));
            }
        }
        const float v[9] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
        const uint16_t i[6] = {0, 1, 2, 2, 1, 0};
        uintptr_t g = static_cast<uintptr_t>(GrGeosetCreate(3, GrFvfPosition, v, 6, i, 0));
        srand(7);
        for (uint32_t n = 0; n < kModels; ++n) {
            HGrMaterial m = materials[n % materials.size()];
            HGrModel model = GrModelCreate(1, &g, &m, nullptr, nullptr);
            GrTransPush(GrStackObject);
            GrTransLoadIdentity(GrStackObject);
            const float z = 10.0f + static_cast<float>(rand() % 900);
            GrTransTranslate(GrStackObject, {0, 0, z});
            GrModelSetTransform(model, 0);
            GrTransPop(GrStackObject, 1);
            s.models.push_back(model);
        }
        GrModelCaptureTransformsList(kModels, s.models.data());
        return s;
    }();
    return scene;
}

void DrawFrame(Scene& s) {
    GrDeviceDrawModels(s.device, kModels, s.models.data(), 0);
    GrDeviceEndScene(s.device);
}

struct Key {
    float depth;
    uint32_t impl, list, snapshot;
};

std::vector<Key> Keys(Scene& s) {
    std::vector<Key> keys;
    for (HGrModel h : s.models) {
        const GrModelPart& p = GrModelFromHandle(h)->parts[0];
        keys.push_back({p.depth, p.implementationId, p.textureListId, p.snapshotId});
    }
    return keys;
}

} // namespace

HV_BENCH_UNIT(GrDrawModels10000, 9, "models") {
    Scene& s = Setup();
    DrawFrame(s);
    return kModels;
}

HV_BENCH_UNIT(GrDrawModelsSortYardstick, 1, "models") {
    Scene& s = Setup();
    DrawFrame(s); // depths written
    std::vector<Key> keys = Keys(s);
    std::vector<Key> work;
    struct Arg {
        std::vector<Key>* keys;
        std::vector<Key>* work;
    } arg{&keys, &work};
    auto sortKeys = [](void* a) {
        auto* x = static_cast<Arg*>(a);
        for (int r = 0; r < 20; ++r) {
            *x->work = *x->keys;
            std::sort(x->work->begin(), x->work->end(), [](const Key& l, const Key& r2) {
                if (l.depth > r2.depth) return true;
                if (r2.depth > l.depth) return false;
                if (l.impl != r2.impl) return l.impl < r2.impl;
                if (l.list != r2.list) return l.list < r2.list;
                return l.snapshot < r2.snapshot;
            });
        }
    };
    auto draw = [](void* a) {
        Scene& sc = *static_cast<Scene*>(a);
        for (int r = 0; r < 20; ++r) DrawFrame(sc);
    };
    const double sortSeconds = HvBenchSeconds(sortKeys, &arg);
    const size_t before = HvBenchPrivateBytes();
    const double drawSeconds = HvBenchSeconds(draw, &s);
    const size_t after = HvBenchPrivateBytes();
    HvBenchReport("draw queue", "whole draw (queue, sort, batches) %.3f ms, std::sort of the keys alone %.3f ms",
                  drawSeconds * 1000 / 20, sortSeconds * 1000 / 20);
    HvBenchReport("steady frames", "private bytes grew by %lld over 20 frames",
                  static_cast<long long>(after) - static_cast<long long>(before));
    return kModels;
}
