// The Direct3D 9 back end and its recording wrapper as the frame benchmark runs them.
#include "bench/Dx9/BenchFrameScene.h"

#include "Engine/Dx9/Dx9Ddi.h"
#include "tests/Dx9/Dx9Wrap.h"

BenchFrameHooks BenchDx9FrameHooks() {
    return BenchFrameHooks{&Dx9DdiExecute, &Dx9WrapInstall, [] { Dx9Rec().ResetCounts(); },
                           [] { return Dx9Rec().Calls(Dx9Call::DrawIndexedPrimitive); },
                           [] { return Dx9Rec().Redundant(); }};
}
