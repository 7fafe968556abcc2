// The frame of the Direct3D 9 benchmark (1,000 instances over 10 materials) on a device of type
// 2, drawn twice under the recording wrapper: the second frame must make no state, texture,
// constant or light call that repeats the value already set and take at most half the first
// frame's time; its time against the same scene on Direct3D 9 (the fastest of the second
// frame and a few repeats, on each) is reported as a ratio (target at most 1.5).
#include "bench/Dx9/BenchFrameScene.h"
#include "bench/support/HvBench.h"

#include "Engine/Dx8/DxDdi.h"
#include "tests/Dx8/Dx8Wrap.h"

namespace {

HV_BENCH_UNIT(Dx8FrameDrawnTwice, 1, "instances") {
    BenchFrameHooks dx8{&DxDdiExecute, &Dx8WrapInstall, [] { Dx8Rec().ResetCounts(); },
                        [] { return Dx8Rec().Calls(Dx8Call::DrawIndexedPrimitive); },
                        [] { return Dx8Rec().Redundant(); }};
    BenchFrameResult r = BenchFrameRun(dx8);
    if (!r.opened) {
        HvBenchReport("Dx8FrameDrawnTwice", "skipped: no Direct3D 8 device (needs a display)");
        return 0;
    }
    BenchFrameResult nine = BenchFrameRun(BenchDx9FrameHooks());
    HvBenchReport("Dx8FrameDrawnTwice",
                  "first frame %.3f ms (%u draws), second frame %.3f ms (%u draws, %u state, texture, constant or "
                  "light calls repeating the set value; target 0), ratio %.3f (target <= 0.5)%s",
                  r.first * 1e3, r.firstDraws, r.second * 1e3, r.secondDraws, r.redundant, r.second / r.first,
                  r.ok ? "" : ", FAILED");
    HvBenchAtMost("Dx8FrameDrawnTwice", "second frame: calls repeating the set value", r.redundant, 0);
    HvBenchAtMost("Dx8FrameDrawnTwice", "second frame against first", r.second / r.first, 0.5);
    if (nine.opened) {
        HvBenchReport("Dx8FrameAgainstDx9",
                      "steady frame (fastest of the second and its repeats) %.3f ms on Direct3D 8, %.3f ms on "
                      "Direct3D 9: ratio %.3f (target <= 1.5)",
                      r.steady * 1e3, nine.steady * 1e3, r.steady / nine.steady);
        HvBenchAtMost("Dx8FrameAgainstDx9", "steady frame on Direct3D 8 against 9", r.steady / nine.steady, 1.5);
    }
    return kBenchFrameInstances * 2;
}

} // namespace
