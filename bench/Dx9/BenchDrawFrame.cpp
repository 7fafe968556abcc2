// One frame of 1,000 instances over 10 materials, drawn twice: the second frame finds its
// geometry, shaders and states in place; it must make no state, texture or constant call that
// repeats the value already set (counted by the recording wrapper) and take at most half the
// first frame's time.
#include "bench/Dx9/BenchFrameScene.h"
#include "bench/support/HvBench.h"


namespace {

HV_BENCH_UNIT(Dx9FrameDrawnTwice, 1, "instances") {
    BenchFrameResult r = BenchFrameRun(BenchDx9FrameHooks());
    if (!r.opened) {
        HvBenchReport("Dx9FrameDrawnTwice", "skipped: no Direct3D 9 device (needs a display)");
        return 0;
    }
    HvBenchReport("Dx9FrameDrawnTwice",
                  "first frame %.3f ms (%u draws), second frame %.3f ms (%u draws, %u state, texture or constant "
                  "calls repeating the set value; target 0), ratio %.3f (target <= 0.5)%s",
                  r.first * 1e3, r.firstDraws, r.second * 1e3, r.secondDraws, r.redundant, r.second / r.first,
                  r.ok ? "" : ", FAILED");
    HvBenchAtMost("Dx9FrameDrawnTwice", "second frame: calls repeating the set value", r.redundant, 0);
    HvBenchAtMost("Dx9FrameDrawnTwice", "second frame against first", r.second / r.first, 0.5);
    return kBenchFrameInstances * 2;
}

} // namespace
