// Building one path plane: a seeded plane of 20,000 segments (a walled field of small
// obstacles of four to six sides, in shuffled order) and the same with twice the segments.
// Time per plane; twice the segments must take at most 2.5 times as long. Also planes of many
// walls on a few lines (pieces of one line once doubled the segment tree with each piece), and
// long walls crossing each other (a crossing wall was once carried whole into both sides).
#include "bench/support/HvBench.h"

#include "Engine/Map/PathBuild.h"
#include "Engine/Services/MsChunk.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct PlaneInput {
    std::vector<PathBuildSegment> segments;
    std::vector<PathBuildSeed> seeds;
    uint32_t ok = 0;
    uint32_t bytes = 0;
};

PathBuildSegment Seg(double ax, double ay, double bx, double by) {
    PathPoint a = {ax, ay}, b = {bx, by};
    if (IPath::PathAbove(b, a)) std::swap(a, b);
    return {a.x, a.y, b.x, b.y, b.x - a.x, b.y - a.y, 0, PathNoPortal};
}

// Obstacles on a square grid of cells, one to a cell, until the segment count is reached.
PlaneInput MakePlane(uint32_t wanted, uint32_t seed) {
    PlaneInput p;
    uint32_t state = seed;
    auto next = [&state](double lo, double hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<double>(state >> 8) / 16777216.0;
    };
    const uint32_t obstacles = wanted / 5;
    const uint32_t side = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(obstacles))));
    const double cell = 100.0, extent = side * cell;
    for (uint32_t i = 0; i < obstacles && p.segments.size() + 6 <= wanted; ++i) {
        const double cx = (i % side + 0.5) * cell, cy = (i / side + 0.5) * cell;
        const uint32_t n = 4 + static_cast<uint32_t>(next(0, 2.999));
        std::vector<PathPoint> ring;
        const double turn = next(0, 6.283);
        for (uint32_t k = 0; k < n; ++k) {
            const double a = turn + 6.2831853 * k / n, r = next(15, 40);
            ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        for (uint32_t k = 0; k < n; ++k) p.segments.push_back(Seg(ring[k].x, ring[k].y, ring[(k + 1) % n].x, ring[(k + 1) % n].y));
    }
    p.segments.push_back(Seg(-10, -10, extent + 10, -10));
    p.segments.push_back(Seg(extent + 10, -10, extent + 10, extent + 10));
    p.segments.push_back(Seg(extent + 10, extent + 10, -10, extent + 10));
    p.segments.push_back(Seg(-10, extent + 10, -10, -10));
    for (size_t i = p.segments.size(); i > 1; --i) {
        state = state * 1664525u + 1013904223u;
        std::swap(p.segments[i - 1], p.segments[(state >> 8) % i]);
    }
    p.seeds.push_back({-5, -5, 0});
    return p;
}

void BuildOnce(void* arg) {
    PlaneInput* p = static_cast<PlaneInput*>(arg);
    Array<uint8_t> out;
    p->ok = PathBuildPlane(MsEncodingBloated, 0, static_cast<uint32_t>(p->segments.size()), p->segments.data(), 0,
                           nullptr, static_cast<uint32_t>(p->seeds.size()), p->seeds.data(), nullptr, nullptr, &out);
    p->bytes = out.Count();
}

} // namespace

HV_BENCH(PathBuildPlane_20k, 1) {
    PlaneInput one = MakePlane(HvBenchPick(20000u, 2000u), 12345), two = MakePlane(HvBenchPick(40000u, 4000u), 12345);
    double best[2] = {1e30, 1e30};
    for (int round = 0; round < HvBenchPick(3, 1); ++round) {
        best[0] = std::min(best[0], HvBenchSeconds(&BuildOnce, &one));
        best[1] = std::min(best[1], HvBenchSeconds(&BuildOnce, &two));
    }
    HvBenchReport("PathBuildPlane_20k",
                  "%zu segments: %.1f ms a plane (%u bytes); %zu segments: %.1f ms; ratio %.2f (target <= 2.5)%s",
                  one.segments.size(), best[0] * 1e3, one.bytes, two.segments.size(), best[1] * 1e3,
                  best[1] / best[0], one.ok && two.ok ? "" : ", FAILED: a plane did not build");
    HvBenchAtMost("PathBuildPlane_20k", "twice the segments against once", best[1] / best[0], 2.5);
    return one.segments.size() + two.segments.size();
}

namespace {

// Walls on a few lines: pieces along a level line, along a slanted one, and overlapping pieces
// of a third, inside a walled square.
PlaneInput MakeCollinear(uint32_t perLine) {
    PlaneInput p;
    const double extent = 100.0 * perLine + 1000.0;
    p.segments.push_back(Seg(-extent, -extent, extent, -extent));
    p.segments.push_back(Seg(extent, -extent, extent, extent));
    p.segments.push_back(Seg(extent, extent, -extent, extent));
    p.segments.push_back(Seg(-extent, extent, -extent, -extent));
    for (uint32_t i = 0; i < perLine; ++i) {
        const double x = -50.0 * perLine + 100.0 * i;
        p.segments.push_back(Seg(x, 0, x + 50, 0));
        p.segments.push_back(Seg(x, 0.5 * x + 300, x + 50, 0.5 * (x + 50) + 300));
        p.segments.push_back(Seg(x, -300, x + 150, -300));
    }
    p.seeds.push_back({0, extent - 10, 0});
    return p;
}

} // namespace

HV_BENCH(PathBuildPlane_Collinear, 1) {
    PlaneInput one = MakeCollinear(200), two = MakeCollinear(400);
    double best[2] = {1e30, 1e30};
    // A plane takes tens of ms, much of it the first touch of its memory, which a busy machine
    // slows by several times: more rounds than the larger planes take.
    for (int round = 0; round < HvBenchPick(9, 1); ++round) {
        best[0] = std::min(best[0], HvBenchSeconds(&BuildOnce, &one));
        best[1] = std::min(best[1], HvBenchSeconds(&BuildOnce, &two));
    }
    HvBenchReport("PathBuildPlane_Collinear",
                  "%zu segments on three lines: %.1f ms a plane (%u bytes); %zu segments: %.1f ms; ratio %.2f (target <= 3)%s",
                  one.segments.size(), best[0] * 1e3, one.bytes, two.segments.size(), best[1] * 1e3, best[1] / best[0],
                  one.ok && two.ok ? "" : ", FAILED: a plane did not build");
    HvBenchAtMost("PathBuildPlane_Collinear", "twice the segments against once", best[1] / best[0], 3);
    return one.segments.size() + two.segments.size();
}

namespace {

// Long walls across a square, from side to side, each crossing most of the others (a wall
// crossing a line of the segment tree was once carried whole into both sides).
PlaneInput MakeCrossing(uint32_t count, uint32_t seed) {
    PlaneInput p;
    uint32_t state = seed;
    auto next = [&state](double lo, double hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<double>(state >> 8) / 16777216.0;
    };
    while (p.segments.size() < count) {
        if (p.segments.size() % 2) p.segments.push_back(Seg(next(0, 100), next(-5, 5), next(0, 100), next(95, 105)));
        else p.segments.push_back(Seg(next(-5, 5), next(0, 100), next(95, 105), next(0, 100)));
    }
    p.segments.push_back(Seg(-20, -20, 120, -20));
    p.segments.push_back(Seg(120, -20, 120, 120));
    p.segments.push_back(Seg(120, 120, -20, 120));
    p.segments.push_back(Seg(-20, 120, -20, -20));
    p.seeds.push_back({-10, -10, 0});
    return p;
}

} // namespace

HV_BENCH(PathBuildPlane_Crossing, 1) {
    PlaneInput one = MakeCrossing(50, 777), two = MakeCrossing(100, 777);
    double best[2] = {1e30, 1e30};
    for (int round = 0; round < HvBenchPick(3, 1); ++round) {
        best[0] = std::min(best[0], HvBenchSeconds(&BuildOnce, &one));
        best[1] = std::min(best[1], HvBenchSeconds(&BuildOnce, &two));
    }
    // The pieces grow with the square of the count (four times the pieces for twice the walls),
    // and each is placed in the decomposition in logarithmic time: a little over 4; before, 100
    // walls did not build in minutes.
    HvBenchReport("PathBuildPlane_Crossing",
                  "%zu long crossing walls: %.1f ms a plane (%u bytes); %zu walls: %.1f ms; ratio %.2f (target <= 8)%s",
                  one.segments.size(), best[0] * 1e3, one.bytes, two.segments.size(), best[1] * 1e3, best[1] / best[0],
                  one.ok && two.ok ? "" : ", FAILED: a plane did not build");
    HvBenchAtMost("PathBuildPlane_Crossing", "twice the walls against once", best[1] / best[0], 8);
    return one.segments.size() + two.segments.size();
}
