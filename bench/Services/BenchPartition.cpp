// Moving objects in the spatial partition: 10,000 objects each moved a few units per frame for
// 1,000 frames. Updating in place (only the edge strips that change) must take at most a third
// of the time of taking every object out and putting it back each frame.
#include "bench/support/HvBench.h"

#include "Engine/Services/Partition.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

constexpr uint32_t kObjects = 10000;
constexpr uint32_t kFrames = 1000;
constexpr float kWorld = 24576.0f; // 32 x 32 cells of 768

struct Mover {
    IPartition::Entry entry;
    float x, y, vx, vy, half;
};

struct Run {
    bool removeFirst;
    uint64_t tags;
};

// The same deterministic motion for both runs.
void Simulate(void* arg) {
    Run* run = static_cast<Run*>(arg);
    CPartition grid(static_cast<uint32_t>(offsetof(Mover, entry)));
    grid.SetBounds({0, 0, kWorld, kWorld}, 8);
    std::vector<Mover> movers(kObjects);
    uint32_t seed = 12345;
    auto next = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (Mover& m : movers) {
        m.x = next(0, kWorld);
        m.y = next(0, kWorld);
        m.vx = next(-4, 4);
        m.vy = next(-4, 4);
        m.half = next(30, 250);
    }
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        for (Mover& m : movers) {
            m.x += m.vx;
            m.y += m.vy;
            if (m.x < 0 || m.x > kWorld) m.vx = -m.vx;
            if (m.y < 0 || m.y > kWorld) m.vy = -m.vy;
            if (run->removeFirst) grid.Remove(&m);
            grid.UpdateRect(&m, {m.x - m.half, m.y - m.half, m.x + m.half, m.y + m.half});
        }
    }
    uint64_t tags = 0;
    for (Mover& m : movers) tags += m.entry.tags.CountSlow();
    run->tags = tags;
    grid.Clear();
}

} // namespace

HV_BENCH(PartitionMoveInPlaceVsReinsert_10k, 1) {
    double best[2] = {1e30, 1e30};
    uint64_t tags[2] = {};
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 2; ++i) {
            Run run{i == 1, 0};
            best[i] = std::min(best[i], HvBenchSeconds(&Simulate, &run));
            tags[i] = run.tags;
        }
    }
    HvBenchReport("PartitionMoveInPlaceVsReinsert_10k",
                  "UpdateRect %.1f ms, Remove + UpdateRect %.1f ms for %u objects x %u frames: ratio %.3f "
                  "(target <= 0.333)%s",
                  best[0] * 1e3, best[1] * 1e3, kObjects, kFrames, best[0] / best[1],
                  tags[0] == tags[1] ? "" : ", FAILED: the runs ended with different tags");
    return static_cast<uint64_t>(kObjects) * kFrames * 2;
}
