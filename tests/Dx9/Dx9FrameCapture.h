// One frame of the frame toolkit drawn on a Direct3D window device (Dx9StackSupport.h) and read
// back, for the window tests of the user interface.
#pragma once

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Frames/FrApi.h"
#include "Engine/Frames/FrInternal.h"

#include <cstdint>
#include <vector>

// Lays out, rebuilds the content, draws (on a black back buffer unless clear is 0) and reads
// back width x height pixels, rows from the top.
inline std::vector<uint32_t> Dx9FrameCapture(HGrDevice device, uint32_t width, uint32_t height, int clear = 1) {
    FrameLayoutPass();
    FrameContentPass(0.016f);
    if (clear) {
        const uint32_t black = 0xFF000000u;
        GrDeviceClear(device, GrClearTarget | GrClearDepth, &black);
    }
    FrameCacheDraw(0.016f);
    std::vector<uint32_t> pixels(width * height, 0x12345678u);
    const uint32_t size[2] = {width, height};
    GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels.data());
    GrDeviceEndFrame(device);
    return pixels;
}
