// PostProc: the render half of post-processing. PostProcRender decides from the frame's pass
// bits which passes run and draws the frame; the render-target set (slot 0 is the back buffer,
// 1 and 2 quarter size, 3 the full-size scene texture) is prepared, validated against the
// device reset count and remade when the back-buffer size changes. When no pass can run the
// frame is drawn directly, brightened by a grey full-screen quad for a positive bloom.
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

// Called by the manager: make the targets at start, release everything at shutdown.
void PostProcTargetsRequest();
void PostProcRenderRelease();
// Tests only: the fallback quad (none until a direct frame with bloom made it).
HGrModel PostProcTestFallbackQuad();
