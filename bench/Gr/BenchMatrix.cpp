// Matrix inverses: the rigid inverse against the general one on the same rigid matrices
// (rotations with a uniform scale and a translation), 10^6 inversions per repetition. The kind
// word exists so callers can take the rigid one; it should cost well under half as much.
#include "Engine/Gr/GrMatrix.h"
#include "bench/support/HvBench.h"

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kInversions = 1000000;
constexpr uint32_t kDistinct = 1024; // matrices cycled through (fits the data cache)

const std::vector<GrMatrix>& RigidMatrices() {
    static std::vector<GrMatrix> matrices = [] {
        std::vector<GrMatrix> m(kDistinct);
        for (uint32_t i = 0; i < kDistinct; ++i) {
            float a = 0.01f * i, b = 0.007f * i, s = 1.0f + 0.001f * i;
            float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
            // Rz(a) . Rx(b), scaled by s.
            const float rows[3][4] = {{s * ca, -s * sa * cb, s * sa * sb, 1.0f * i},
                                      {s * sa, s * ca * cb, -s * ca * sb, -2.0f},
                                      {0.0f, s * sb, s * cb, 0.5f * i}};
            GrMatrixFromRows(&m[i], rows);
        }
        return m;
    }();
    return matrices;
}

template <void (*Invert)(GrMatrix*)>
void InvertAll(void*) {
    const std::vector<GrMatrix>& source = RigidMatrices();
    float sum = 0.0f;
    for (uint32_t n = 0; n < kInversions; ++n) {
        GrMatrix m = source[n % kDistinct];
        Invert(&m);
        sum += m.m[0][3];
    }
    HvBenchKeep(sum);
}

} // namespace

HV_BENCH_UNIT(GrMatrixInvertRigid_1M, 9, "inversions") {
    InvertAll<&GrMatrixInvertRigid>(nullptr);
    return kInversions;
}

HV_BENCH_UNIT(GrMatrixInvertGeneral_1M, 9, "inversions") {
    InvertAll<&GrMatrixInvertGeneral>(nullptr);
    return kInversions;
}

// The ratio from the best of several paired runs (the target is at least 2).
HV_BENCH_UNIT(GrMatrixInvertRigidSpeedup, 1, "") {
    double rigid = 1e30, general = 1e30;
    for (int i = 0; i < 7; ++i) {
        double r = HvBenchSeconds(&InvertAll<&GrMatrixInvertRigid>, nullptr);
        double g = HvBenchSeconds(&InvertAll<&GrMatrixInvertGeneral>, nullptr);
        if (r < rigid) rigid = r;
        if (g < general) general = g;
    }
    HvBenchReport("GrMatrixInvertRigidSpeedup", "rigid %.2f ms, general %.2f ms, speed-up %.2fx (target >= 2x)",
                  rigid * 1e3, general * 1e3, general / rigid);
    HvBenchAtLeast("GrMatrixInvertRigidSpeedup", "speed-up", general / rigid, 2);
    return 0;
}
