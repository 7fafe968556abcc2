// Vertex conversion of 10,000 vertices: each fast path against the generic path on the same
// formats (target: at least 2x), and the same-format copy against memcpy (target: within 1.2x).
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTest.h"
#include "bench/support/HvBench.h"

#include <cstring>
#include <vector>

namespace {

// Builds random source vertices for a destination format, a source format and a third value t,
// then times converters over them. MakeJob fills the buffers and matrix palette once, outside the
// timing, and the Run functions replay the same Job through a void pointer, so competing paths
// read identical input. Best reduces the timings to a minimum, and the two benchmark units turn
// those minima into ratios that are checked against their limits.
constexpr uint32_t kVertices = 10000;

struct Job {
    uint32_t d, s, t;
    std::vector<uint8_t> src, dst;
    std::vector<GrMatrix> palette;
};

Job MakeJob(uint32_t d, uint32_t s, uint32_t t) {
    Job j{d, s, t, {}, {}, std::vector<GrMatrix>(16)};
    j.src.resize(static_cast<size_t>(GrFvfVertexSize(s)) * kVertices);
    j.dst.resize(static_cast<size_t>(GrFvfVertexSize(d)) * kVertices);
    uint32_t seed = 1;
    for (size_t k = 0; k + 4 <= j.src.size(); k += 4) {
        seed = seed * 1664525u + 1013904223u;
        // The top 23 bits give a value in [0, 1), shifted to [-0.5, 0.5), so the floats are finite
        // whatever the seed.
        float f = static_cast<float>(seed >> 9) / 8388608.0f - 0.5f;
        std::memcpy(&j.src[k], &f, 4);
    }
    // Random float bits would be useless as matrix indices, so they are overwritten with values
    // that stay inside the 16-entry palette: vertex 625 gets 1 and vertex 9999 gets 15.
    if (s & GrFvfMatrixIndex) {
        uint32_t size = GrFvfVertexSize(s), off = GrFvfItemOffset(s, GrFvfMatrixIndex);
        for (uint32_t i = 0; i < kVertices; ++i) {
            uint32_t index = i * 16 / kVertices; // stored group by group, as geometry sets keep them
            std::memcpy(&j.src[static_cast<size_t>(i) * size + off], &index, 4);
        }
    }
    for (GrMatrix& m : j.palette) {
        GrMatrixIdentity(&m);
        m.m[0][1] = 0.5f;
        m.m[1][3] = 2.0f;
    }
    return j;
}

void RunFast(void* arg) {
    Job& j = *static_cast<Job*>(arg);
    for (int r = 0; r < 10; ++r)
        ConvertFvf(j.dst.data(), 0, j.d, j.src.data(), j.s, kVertices, j.palette.data(), 16, j.t);
    HvBenchKeep(j.dst[0]);
}

void RunGeneric(void* arg) {
    Job& j = *static_cast<Job*>(arg);
    for (int r = 0; r < 10; ++r)
        GrFvfConvertGeneric(j.dst.data(), j.d, j.src.data(), j.s, kVertices, j.palette.data(), 16, j.t);
    HvBenchKeep(j.dst[0]);
}

void RunMemcpy(void* arg) {
    Job& j = *static_cast<Job*>(arg);
    // Copying src.size() bytes fits dst because this job is made with equal source and destination
    // formats.
    for (int r = 0; r < 10; ++r) std::memcpy(j.dst.data(), j.src.data(), j.src.size());
    HvBenchKeep(j.dst[0]);
}

double Best(void (*fn)(void*), Job& j) {
    // The minimum of seven timings is the one least disturbed by other load.
    double best = 1e30;
    for (int i = 0; i < 7; ++i) {
        double s = HvBenchSeconds(fn, &j);
        if (s < best) best = s;
    }
    return best;
}

} // namespace

HV_BENCH_UNIT(GrFvfFastVsGeneric_10k, 1, "") {
    double worst = 1e30;
    for (uint32_t k = 0; k < GrFvfFastPathCount(); ++k) {
        uint32_t d, s, t;
        GrFvfFastPathKey(k, &d, &s, &t);
        Job j = MakeJob(d, s, t);
        double fast = Best(&RunFast, j), generic = Best(&RunGeneric, j);
        double ratio = generic / fast;
        if (ratio < worst) worst = ratio;
        // Each timing covers ten conversions, so seconds times 1000 / 10 gives milliseconds for
        // one.
        HvBenchReport("GrFvfFastVsGeneric_10k", "0x%03x <- 0x%03x t%u: fast %.3f ms, generic %.3f ms, %.2fx", d, s,
                      t, fast * 100, generic * 100, ratio);
    }
    HvBenchReport("GrFvfFastVsGeneric_10k", "slowest speed-up %.2fx (target >= 2x)", worst);
    HvBenchAtLeast("GrFvfFastVsGeneric_10k", "slowest speed-up", worst, 2);
    return 0;
}

HV_BENCH_UNIT(GrFvfSameFormatCopy_10k, 1, "") {
    for (uint32_t fvf : {0x105u, 0x337u, 0xF05u}) {
        Job j = MakeJob(fvf, fvf, 0);
        double copy = Best(&RunFast, j), mem = Best(&RunMemcpy, j);
        HvBenchReport("GrFvfSameFormatCopy_10k", "0x%03x: copy %.3f ms, memcpy %.3f ms, ratio %.2f (target <= 1.2)",
                      fvf, copy * 100, mem * 100, copy / mem);
        HvBenchAtMost("GrFvfSameFormatCopy_10k", "copy against memcpy", copy / mem, 1.2);
    }
    return 0;
}
