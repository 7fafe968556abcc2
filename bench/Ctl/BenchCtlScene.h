// The control benchmarks' common ground: the renderer on a back end that takes every command
// and does nothing, a 1024 x 768 screen and the frame toolkit started. Both programs' cases run
// in one process, so it is made once, by whichever case comes first.
#pragma once

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInternal.h"

inline uint32_t BenchCtlNullBackEnd(uint32_t, uint32_t, const void*) {
    return GrDdiOk;
}

inline void BenchCtlStartFrames() {
    static const bool s_started = [] {
        GrDdiSetBackEnd(GrBackEndStub, &BenchCtlNullBackEnd);
        GrTextureInstall();
        GrMaterialInstall();
        GrModelInstall();
        GrDeviceSetDefault(GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None));
        GrFontInstall();
        FrameScreenStateSet(1024.0f, 768.0f, 1.0f);
        FrStartup();
        return true;
    }();
    (void)s_started;
}
