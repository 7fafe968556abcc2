// PostProc: the render half of post-processing. PostProcRender decides from the frame's pass
// bits which passes run and draws the frame; the render-target set (slot 0 is the back buffer,
// 1 and 2 quarter size, 3 the full-size scene texture) is prepared, validated against the
// device reset count and remade when the back-buffer size changes. Each pass sets its named
// shader constants and draws one cached full-screen model (the unit quad, or a 40 x 40 grid for
// the distortion) whose material is one of ten built-in bodies, into a target: the scene goes
// into the scene texture (or the back buffer, copied once, under multisampling or motion blur),
// is downsampled and blurred at quarter size and composited onto the back buffer. When no pass
// can run the frame is drawn directly, brightened by a grey full-screen quad for a positive
// bloom.
// Threads: the main thread only; all state is file-level and unlocked.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Gr/PostProcManager.h"

#include <cstdint>

// Draws the frame: scene list, optional overlay list (models sampling the scene texture), and
// the clear colour (cleared when clearColorFlag is non-zero, else depth only). The caller's
// arrays are never changed.
void PostProcRender(const Array<HGrModel>& scene, const Array<HGrModel>* overlay, int32_t clearColorFlag,
                    const Color32* clearColor);
// The texture of a target slot 0..4 (none for slot 0, a slot not made or a bad slot).
HGrTexture PostProcGetTarget(int32_t slot);

// Called by the manager: make the unit quad and the targets at start, release everything
// (pass cache, targets, fallback quad) at shutdown.
void PostProcRenderCreate();
void PostProcRenderRelease();

// The material bodies of the passes.
enum PostProcBody : uint32_t {
    PostProcBodyMotionBlur,
    PostProcBodyDownsample,
    PostProcBodyBlurH,
    PostProcBodyBlurV,
    PostProcBodyCopy,
    PostProcBodyBloom,
    PostProcBodyScreenBloom,
    PostProcBodySaturation,
    PostProcBodyTint,
    PostProcBodyDistortion,
    PostProcBodyCount,
};

// Slots of the pass cache (13 in all; the others are unused).
enum PostProcPassSlot : uint32_t {
    PostProcPassComposite = 0, // bloom, screen bloom, saturation or tint
    PostProcPassDistortion = 1,
    PostProcPassBlurH = 2,
    PostProcPassBlurV = 3,
    PostProcPassCopy = 6,
    PostProcPassDownsample = 8,
    PostProcPassMotionBlur = 10,
};
