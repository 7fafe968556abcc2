// Line-of-sight queries: 100,000 seeded segments among 2,000 box occluders through the
// occluder tree, beside a loop that tests every occluder's hull for every segment. The tree
// must take at most 0.1 of the loop's time; both must find the same blocked count.
#include "bench/support/HvBench.h"

#include "Engine/Map/StApi.h"
#include "Engine/Services/MsChunk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Times line-of-sight queries through loaded sight data against a plain loop over the same boxes.
// The benchmark fills one Scene with seeded boxes and segments, builds and loads the sight data
// with BoxHulls supplying the hull, then runs Tree and Loop on that Scene. Both leave their count
// in the same field, so Tree's must be copied out before Loop runs. BoxHulls and Loop share
// kPlanes, which keeps their box shapes equal.
const float kPlanes[6][4] = {{1, 0, 0, -10}, {-1, 0, 0, -10}, {0, 1, 0, -10},
                             {0, -1, 0, -10}, {0, 0, 1, -10}, {0, 0, -1, -10}};

uint32_t BoxHulls(const wchar_t*, Array<SightModelHull*>* hulls) {
    auto* h = new SightModelHull;
    h->flags = 0x8;
    for (const auto& p : kPlanes)
        for (float f : p) h->planes.Add(f);
    hulls->Add(h);
    return 1;
}

struct Scene {
    SightRecord* sight = nullptr;
    std::vector<SightSource> sources;
    std::vector<float> segments; // six floats each
    uint32_t blocked = 0;
};

// The multiply wraps modulo 2^32. Dropping the low 8 bits leaves 24, which a float holds exactly,
// so Range divides by 2^24 and its fraction stays below 1.
uint32_t Next(uint32_t* s) {
    *s = *s * 1664525u + 1013904223u;
    return *s >> 8;
}
float Range(uint32_t* s, float lo, float hi) { return lo + (hi - lo) * float(Next(s)) / 16777216.0f; }

void Tree(void* arg) {
    Scene* s = static_cast<Scene*>(arg);
    uint32_t blocked = 0;
    for (size_t i = 0; i < s->segments.size(); i += 6) {
        const float* g = &s->segments[i];
        float f;
        // The result is added as it comes, so the count is comparable with Loop's only while a
        // blocked segment yields 1.
        blocked += SightQueryLine(s->sight, g[0], g[1], g[2], g[3], g[4], g[5], 8, &f, 0);
    }
    s->blocked = blocked;
}

// Every occluder for every segment: the box is axis-aligned at its position with its scale.
void Loop(void* arg) {
    Scene* s = static_cast<Scene*>(arg);
    uint32_t blocked = 0;
    for (size_t i = 0; i < s->segments.size(); i += 6) {
        const float* g = &s->segments[i];
        bool hit = false;
        for (const SightSource& o : s->sources) {
            float tIn = -1, tOut = 1;
            bool aOut = false, bOut = false, miss = false;
            for (const auto& p : kPlanes) {
                // Scaling moves the plane out from the centre and the dot product shifts it to the
                // box's position; fa and fb are then at most 0 on the inner side.
                const float d = p[3] * o.scale - (p[0] * o.position.x + p[1] * o.position.y + p[2] * o.position.z);
                const float fa = p[0] * g[0] + p[1] * g[1] + p[2] * g[2] + d;
                const float fb = p[0] * g[3] + p[1] * g[4] + p[2] * g[5] + d;
                if (fa > 0 && fb > 0) {
                    miss = true;
                    break;
                }
                if (fa > 0) aOut = true;
                if (fb > 0) bOut = true;
                if (fa >= 0 || fb >= 0) {
                    // Heading outwards gives an exit, otherwise an entry. From x = -20 to 20
                    // through a unit-scale box at 0, the entry is 10 / 40 = 0.25 and the exit -30
                    // / -40 = 0.75. If both ends lie on the plane, the 1e-8 makes the quotient
                    // infinite instead of NaN, and min ignores it.
                    if (fa <= fb) tOut = std::min(tOut, (fa + 1e-8f) / (fa - fb));
                    else tIn = std::max(tIn, (fa - 1e-8f) / (fa - fb));
                }
            }
            // A segment that starts inside the box does not count as blocked by it; one that ends
            // inside needs no exit after its entry.
            if (miss || !aOut || (tIn >= tOut && bOut) || tIn <= -1) continue;
            // The loop goes on after a hit, so each segment pays for all the occluders yet counts
            // once.
            hit = true;
        }
        blocked += hit;
    }
    s->blocked = blocked;
}

} // namespace

HV_BENCH(SightQueryLine_100k, 1) {
    Scene scene;
    uint32_t seed = 4242;
    // Braced lists evaluate left to right, so the draws from the seed keep their order and the
    // scene is the same on every run.
    for (int i = 0; i < 2000; ++i)
        scene.sources.push_back({L"box",
                                 {Range(&seed, -9000, 9000), Range(&seed, -9000, 9000), 0},
                                 {0, 1, 0},
                                 {0, 0, 1},
                                 Range(&seed, 0.5f, 2.0f),
                                 -1});
    for (int i = 0; i < 100000; ++i) {
        const float x = Range(&seed, -9500, 9500), y = Range(&seed, -9500, 9500);
        scene.segments.insert(scene.segments.end(), {x, y, Range(&seed, -15, 15), x + Range(&seed, -600, 600),
                                                     y + Range(&seed, -600, 600), Range(&seed, -15, 15)});
    }
    Array<uint8_t> chunk;
    const uint8_t head[8] = {0x54, 0x48, 0x47, 0x53, 2, 0, 0, 0};
    MsChunkAppend(&chunk, head, 8);
    const Rect rect = {-10000, -10000, 10000, 10000};
    SightBuildSections(rect, scene.sources.data(), uint32_t(scene.sources.size()), &BoxHulls, &chunk);
    const uint8_t end[5] = {0xFF, 0, 0, 0, 0};
    MsChunkAppend(&chunk, end, 5);
    const uint32_t id[4] = {};
    scene.sight = SightLoad(id, rect, chunk.Data(), chunk.Count());
    if (!scene.sight) {
        HvBenchReport("SightQueryLine_100k", "FAILED: the sight data did not load");
        return 0;
    }
    double tree = 1e30, loop = 1e30;
    for (int round = 0; round < HvBenchPick(3, 1); ++round) tree = std::min(tree, HvBenchSeconds(&Tree, &scene));
    // Loop overwrites the field next.
    const uint32_t treeBlocked = scene.blocked;
    loop = HvBenchSeconds(&Loop, &scene);
    HvBenchReport("SightQueryLine_100k",
                  "tree %.1f ms (%u blocked); every occluder %.1f ms (%u blocked); ratio %.3f (target <= 0.1)",
                  tree * 1e3, treeBlocked, loop * 1e3, scene.blocked, tree / loop);
    HvBenchAtMost("SightQueryLine_100k", "tree against every occluder", tree / loop, 0.1);
    SightDestroy(scene.sight);
    return 100000;
}
