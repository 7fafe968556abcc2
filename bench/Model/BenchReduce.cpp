// Mesh reduction of a closed torus: 20,000 triangles to 2,000, and twice the triangles to a
// tenth (target: at most 2.5 times as long as the smaller one).
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MeshReduce.h"
#include "bench/support/HvBench.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Times MeshReduceToTriangleCount on a closed torus at two sizes. MakeTorus generates positions,
// indices and the adjacency once per size, and Small and Large keep the results for the process,
// so Reduce measures the reduction without that preparation. The adjacency belongs to exactly
// these positions and indices and has to be rebuilt if either changes. The scaling case compares
// the best time for each size.
struct Torus {
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    MeshReduceAdjacency adjacency;
};

// A torus of rings x sides quads (2 x rings x sides triangles), radii 10 and 3.
Torus MakeTorus(uint32_t rings, uint32_t sides) {
    Torus t;
    const double pi = 3.14159265358979323846;
    for (uint32_t r = 0; r < rings; ++r)
        for (uint32_t s = 0; s < sides; ++s) {
            double a = 2 * pi * r / rings, b = 2 * pi * s / sides;
            // Distance from the torus's axis: 13 on the outer rim, 7 on the inner one.
            double w = 10 + 3 * std::cos(b);
            t.positions.push_back(float(w * std::cos(a)));
            t.positions.push_back(float(w * std::sin(a)));
            t.positions.push_back(float(3 * std::sin(b)));
        }
    // The modulo joins the last ring and side to the first, which closes the surface without
    // duplicate vertices: with 100 x 100, at(100, 5) is vertex 5. The larger torus has 20,000
    // vertices, within the 16-bit range.
    auto at = [&](uint32_t r, uint32_t s) { return uint16_t((r % rings) * sides + s % sides); };
    for (uint32_t r = 0; r < rings; ++r)
        for (uint32_t s = 0; s < sides; ++s) {
            uint16_t a = at(r, s), b = at(r + 1, s), c = at(r, s + 1), d = at(r + 1, s + 1);
            // The triangles run along their shared edge b-c in opposite directions, so both face
            // the same way. The first quad of the small torus gives 0, 100, 1 and 100, 101, 1.
            t.indices.insert(t.indices.end(), {a, b, c, b, d, c});
        }
    MeshReduceBuildAdjacency(12, uint32_t(t.positions.size() / 3), t.positions.data(), uint32_t(t.indices.size()),
                             t.indices.data(), 0.1f, &t.adjacency);
    return t;
}

Torus& Small() {
    static Torus t = MakeTorus(100, 100); // 20,000 triangles
    return t;
}
Torus& Large() {
    static Torus t = MakeTorus(200, 100); // 40,000 triangles
    return t;
}

// The target is a tenth of the input, so both sizes are reduced by the same proportion. The result
// goes to a local array, which leaves the shared torus ready for the next run.
void Reduce(void* arg) {
    Torus& t = *static_cast<Torus*>(arg);
    Array<uint16_t> out;
    uint32_t triangles = uint32_t(t.indices.size() / 3);
    MeshReduceToTriangleCount(GrFvfPosition, uint32_t(t.positions.size() / 3), t.positions.data(),
                              uint32_t(t.indices.size()), t.indices.data(), 0, nullptr, t.adjacency, triangles / 10,
                              100, 100, &out);
    HvBenchKeep(out.Count());
}

} // namespace

HV_BENCH_UNIT(MeshReduce20000To2000, 5, "triangles") {
    Reduce(&Small());
    // Counts the triangles put in, 20,000, rather than those left.
    return Small().indices.size() / 3;
}

HV_BENCH_UNIT(MeshReduceScaling, 1, "triangles") {
    double small = 1e30, large = 1e30;
    for (int k = 0; k < HvBenchPick(3, 1); ++k) {
        // Small and Large build their torus while the arguments are evaluated, outside the
        // measured time; the minimum drops rounds slowed by other work.
        small = std::min(small, HvBenchSeconds(Reduce, &Small()));
        large = std::min(large, HvBenchSeconds(Reduce, &Large()));
    }
    HvBenchReport("MeshReduceScaling", "20,000 -> 2,000: %.1f ms; 40,000 -> 4,000: %.1f ms; ratio %.2f (target 2.50)",
                  small * 1e3, large * 1e3, large / small);
    HvBenchAtMost("MeshReduceScaling", "twice the triangles against once", large / small, 2.5);
    return Large().indices.size() / 3;
}
