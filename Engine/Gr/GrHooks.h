// GrHooks: the calls the device makes into renderer modules built on top of it (prefix Gr):
// models, lights, fonts, textures, materials, transforms and debug modes. Each of those modules
// installs its entries once at start-up; an entry left null is skipped, except the texture and
// material lookups, which a device needs as soon as a caller hands it such a handle (a null
// entry then is an assertion failure, source "GrDev"). Main thread only, no lock.
#pragma once

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

// The override object of debug render modes 2-5; a device holds one reference.
class GrDebugOverride : public CRefObject {
public:
    uint32_t clearFlag = 0; // clears always reach the colour target with colour 0x00000080
};

struct GrHooks {
    // End of a scene: models queued for the device are released; lights forget slot bindings.
    void (*modelQueueClear)(uint32_t deviceId);
    void (*lightEndScene)();
    // End of a frame, in this order after the performance counters' step (fonts come first).
    void (*fontFrameUpdate)();
    void (*lightEndFrame)();
    void (*textureResetOperationCount)();
    void (*materialPumpLoads)();
    void (*textureUpdate)();
    void (*textureCubeUpdate)();
    void (*fntColorAge)(uint32_t freeAll); // 0 per frame; 1 when the last device goes
    // When the last device is destroyed.
    void (*transShutdown)();
    // Flush step: pending changes of modifiable 2-D textures become records 34.
    void (*textureSendChanges)();
    // The texture object behind a handle (asserting the handle) and its id.
    CRefObject* (*textureFromHandle)(HGrTexture texture, uint32_t* textureId);
    // Makes a texture's data ready for the back end (the cursor image).
    void (*textureMakeReady)(CRefObject* texture);
    // Completes a material's pending validation: its implementation id, GrIdNone when invalid.
    uint32_t (*materialValidate)(HGrMaterial material);
    // The override object of a debug mode 2-5 with one reference, or null.
    GrDebugOverride* (*debugCreateOverride)(uint32_t mode);
};

// The one hook table; modules set their entries at start-up, tests may replace them.
GrHooks& GrHooksGet();
