// PostProcManager: the post-processing effect settings (bloom, distortion, motion blur, tint),
// their critically damped smoothing over time, the master weight that fades them in and out,
// and the device qualification made at start. The per-frame update computes the values used
// this frame and the set of passes with visible output.
// Threads: the main thread only; all state is file-level and unlocked.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

// Critically damped followers of a target: smooth time (seconds), value, target, velocity.
struct SmoothedFloat {
    float smoothTime = 1.0f;
    float value = 0.0f;
    float target = 0.0f;
    float velocity = 0.0f;
    void Step(float dt);
};

struct SmoothedVector2 {
    float smoothTime = 1.0f;
    Vector2 value{0.0f, 0.0f};
    Vector2 target{0.0f, 0.0f};
    Vector2 velocity{0.0f, 0.0f};
    void Step(float dt);
};

struct SmoothedVector3 {
    float smoothTime = 1.0f;
    Vector3 value{0.0f, 0.0f, 0.0f};
    Vector3 target{0.0f, 0.0f, 0.0f};
    Vector3 velocity{0.0f, 0.0f, 0.0f};
    void Step(float dt);
};

// One damped step of a single component (shared by the three widths).
void PostProcSmoothStep(float smoothTime, float dt, float* value, float target, float* velocity);

// Effect and pass bits.
enum PostProcFlag : uint32_t {
    PostProcBloom = 1,
    PostProcDistortion = 2, // in the render mask: overlay models sample the scene texture
    PostProcMotionBlur = 4,
    PostProcTint = 8,
};

// The named shader constants of the passes, in the order they are looked up.
enum PostProcConstant : uint32_t {
    PostProcConstBloomAmount,
    PostProcConstBlurParams,
    PostProcConstDistortAFT,
    PostProcConstMotionBlur,
    PostProcConstLevels,
    PostProcConstSaturation,
    PostProcConstScreenDimsInv,
    PostProcConstTintColor,
    PostProcConstTintColorComp,
    PostProcConstTransferAmount,
    PostProcConstCount,
};

void PostProcInit();
void PostProcShutdown();
uint32_t PostProcIsInitialised();
void PostProcReset();
void PostProcSetBaseBloom(int32_t alternate, float amount);
void PostProcSetBaseTint(const Color32* color, float strength, float saturation);
void PostProcFadeIn(float seconds);
void PostProcFadeOut(float seconds);
void PostProcSetBloom(float amount);
void PostProcSetDistortion(float amplitude, float frequency, float speed);
void PostProcSetMotionBlur(float amount, float zoom);
void PostProcSetTint(const Color32* color, float strength, float saturation);
void PostProcUpdate(float seconds);

// Read-only view of the manager's state (the render half and tests read it).
struct PostProcState {
    SmoothedFloat weight;
    SmoothedFloat bloom;
    float baseBloom;
    float bloomOut;
    SmoothedVector3 distortion;
    float distortionPhase;
    SmoothedVector2 motionBlur;
    Vector2 motionBlurBase;
    Vector2 motionBlurOut;
    SmoothedVector2 tintAmounts;
    Vector2 tintAmountsBase;
    Vector2 tintAmountsOut;
    SmoothedVector3 tintColor;
    Vector3 tintColorBase;
    Vector3 tintColorOut;
    uint8_t enabledEffects;
    uint32_t framePasses;
    uint32_t allowedPasses;
    int32_t alternateComposite;
    int32_t initialised;
    uint32_t constantIds[PostProcConstCount];
};
const PostProcState& PostProcGetState();
