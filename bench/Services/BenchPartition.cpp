// Moving objects in the spatial partition: 10,000 objects each moved a few units per frame for
// 1,000 frames. Updating in place (only the edge strips that change) must take at most a third
// of the time of taking every object out and putting it back each frame. The motion alone is
// timed too and taken off both, so that the ratio compares the partition's own work.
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

enum Mode { kMotionOnly, kUpdate, kRemoveAndUpdate };

struct Run {
    Mode mode;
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
            if (run->mode == kMotionOnly) continue;
            if (run->mode == kRemoveAndUpdate) grid.Remove(&m);
            grid.UpdateRect(&m, {m.x - m.half, m.y - m.half, m.x + m.half, m.y + m.half});
        }
    }
    HvBenchKeep(movers.data());
    uint64_t tags = 0;
    for (Mover& m : movers) tags += m.entry.tags.CountSlow();
    run->tags = tags;
    grid.Clear();
}

} // namespace

HV_BENCH(PartitionMoveInPlaceVsReinsert_10k, 1) {
    // Interleaved rounds, the best time of each kind.
    double best[3] = {1e30, 1e30, 1e30};
    uint64_t tags[3] = {};
    for (int round = 0; round < HvBenchPick(5, 1); ++round) {
        for (int i = 0; i < 3; ++i) {
            Run run{static_cast<Mode>(i), 0};
            best[i] = std::min(best[i], HvBenchSeconds(&Simulate, &run));
            tags[i] = run.tags;
        }
    }
    const double inPlace = best[kUpdate] - best[kMotionOnly];
    const double reinsert = best[kRemoveAndUpdate] - best[kMotionOnly];
    HvBenchReport("PartitionMoveInPlaceVsReinsert_10k",
                  "%u objects x %u frames: motion alone %.1f ms; UpdateRect %.1f ms, Remove + UpdateRect %.1f ms "
                  "beyond it: ratio %.3f (target <= 0.333; %.3f with the motion)%s",
                  kObjects, kFrames, best[kMotionOnly] * 1e3, inPlace * 1e3, reinsert * 1e3, inPlace / reinsert,
                  best[kUpdate] / best[kRemoveAndUpdate],
                  tags[kUpdate] == tags[kRemoveAndUpdate] ? "" : ", FAILED: the runs ended with different tags");
    HvBenchAtMost("PartitionMoveInPlaceVsReinsert_10k", "UpdateRect against Remove + UpdateRect", inPlace / reinsert, 0.333);
    return static_cast<uint64_t>(kObjects) * kFrames * 3;
}
