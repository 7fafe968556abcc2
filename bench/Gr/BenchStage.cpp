// The stage splitter as back ends use it: every pass of an eight-texture material asked for one
// after the other (each call replays the split from pass 0), with room for four records a pass.
// It runs for every material a back end sets up, so it should stay well under a microsecond a
// pass and never allocate.
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrStage.h"
#include "bench/support/HvBench.h"

namespace {

constexpr int kRounds = 10000;

uint64_t SplitAll(uint32_t limit) {
    static const uint32_t ops[8] = {0, 4, 4, 3, 3, 13, 7, 5};
    static const uint32_t flags[8] = {0, 0, 0, 0, 0x1 | 0x08, 0, 0x400000, 0};
    uint64_t passes = 0;
    for (int r = 0; r < kRounds; ++r) {
        uint32_t limits[32] = {};
        GrStageRecord records[GrStageMaxRecords];
        uint32_t last = 0;
        for (uint32_t pass = 0; pass < 32 && !last; ++pass) {
            limits[pass] = limit;
            if (!GrStageSplit(8, ops, flags, pass, limits, records, &last)) break;
            ++passes;
        }
        HvBenchKeep(records[0]);
    }
    return passes;
}

} // namespace

HV_BENCH_UNIT(GrStageSplitEightTexturesLimit4, 9, "passes") { return SplitAll(4); }
HV_BENCH_UNIT(GrStageSplitEightTexturesLimit7, 9, "passes") { return SplitAll(7); }
