// Particle cloud output of 16,000 camera-facing particles with colour and size tables and a
// texture-frame table, against memcpy of the same vertex bytes (target: at most 3x). The
// back-to-front sorted output is reported beside it.
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrTest.h"
#include "bench/support/HvBench.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kParticles = 16000;

struct Job {
    HGrCloud handle = HGrCloud::None;
    GrCloud* cloud = nullptr;
    std::vector<uint8_t> vertices, source;
    std::vector<uint16_t> indices;
    GrMatrix palette{}, view{};
    uint32_t extra = 0;
};

Job& Setup() {
    static Job job = [] {
        Job j;
        const Vector3 zero{0, 0, 0};
        const float life[2] = {1.0f, 3.0f};
        j.handle = GrCloudCreate(0, &zero, 1.0f, &zero, 0.0f, life, 0.0f, HGrCloud::None, GrCloudQuads);
        j.cloud = GrCloudFromHandle(j.handle);
        const float times[3] = {0, 1, 3};
        const Color32 colors[3] = {0xFFFFFFFFu, 0x80FF8000u, 0};
        const float sizes[3] = {0.5f, 2.0f, 1.0f};
        GrCloudSetColorKeys(j.handle, 3, times, colors);
        GrCloudSetSizeKeys(j.handle, 3, times, sizes);
        GrCloudSetTextureFrames(j.handle, 4, 4, 0, 16, 8.0f);
        std::srand(1);
        for (uint32_t i = 0; i < kParticles; ++i) {
            GrCloudParticle p{};
            p.position = {std::rand() / 327.67f, std::rand() / 327.67f, std::rand() / 3276.7f};
            p.lifetime = 3.0f;
            p.age = std::rand() / 10923.0f;
            p.rotation = i & 15;
            p.inverseMass = 1;
            j.cloud->particles.Add(p);
        }
        GrMatrixIdentity(&j.palette);
        j.palette.m[0][3] = 5.0f;
        // A view turned about z: rotated, not scaled.
        GrMatrixIdentity(&j.view);
        j.view.m[0][0] = j.view.m[1][1] = 0.6f;
        j.view.m[0][1] = -0.8f;
        j.view.m[1][0] = 0.8f;
        j.view.kind = GrMatrixRotated;
        j.vertices.resize(static_cast<size_t>(kParticles) * 4 * 24);
        j.source.resize(j.vertices.size(), 1);
        j.indices.resize(static_cast<size_t>(kParticles) * 6);
        return j;
    }();
    return job;
}

void RunOutput(void* arg) {
    Job& j = *static_cast<Job*>(arg);
    uint32_t flag;
    for (int r = 0; r < 10; ++r)
        j.cloud->OutputVertices(kParticles * 4, j.vertices.data(), GrCloudFvf, kParticles * 6, j.indices.data(),
                                &j.palette, &j.view, &flag, j.extra);
    HvBenchKeep(j.vertices[0]);
}

void RunMemcpy(void* arg) {
    Job& j = *static_cast<Job*>(arg);
    for (int r = 0; r < 10; ++r) std::memcpy(j.vertices.data(), j.source.data(), j.vertices.size());
    HvBenchKeep(j.vertices[0]);
}

// Minimum times of two runs measured in alternation, so that both see the same machine load.
void BestOfBoth(Job& j, void (*a)(void*), double* ta, void (*b)(void*), double* tb) {
    *ta = *tb = 1e30;
    for (int i = 0; i < 15; ++i) {
        double s = HvBenchSeconds(a, &j);
        if (s < *ta) *ta = s;
        s = HvBenchSeconds(b, &j);
        if (s < *tb) *tb = s;
    }
}

} // namespace

HV_BENCH_UNIT(GrCloudOutput_16k, 1, "") {
    Job& j = Setup();
    j.extra = 0;
    double output, copy;
    BestOfBoth(j, &RunOutput, &output, &RunMemcpy, &copy);
    HvBenchReport("GrCloudOutput_16k", "output %.3f ms, memcpy of the vertex bytes %.3f ms, ratio %.2f (target <= 3)",
                  output * 100, copy * 100, output / copy);
    HvBenchAtMost("GrCloudOutput_16k", "output against memcpy", output / copy, 3);
    // Sorted back to front (the particles are already in order after the first run).
    j.extra = 0x20000;
    double sorted, copy2;
    BestOfBoth(j, &RunOutput, &sorted, &RunMemcpy, &copy2);
    HvBenchReport("GrCloudOutput_16k", "sorted output %.3f ms (ratio %.2f to memcpy)", sorted * 100, sorted / copy2);
    return 0;
}
