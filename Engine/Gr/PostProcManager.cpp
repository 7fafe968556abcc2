// PostProcManager: effect settings, smoothing, fades and the per-frame update.
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/PostProcManager.h"

#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/PostProc.h"

namespace {

// Keeps the settings of the post-processing effects and turns them into the values and pass bits
// that the renderer reads. The setters store targets, and PostProcUpdate moves the smoothed values
// towards them, blends them over the base settings by a common fade weight and writes the output
// fields. The renderer reads the result through PostProcGetState, so the update has to run before
// the frame is drawn. PostProcInit decides once whether the device may run passes at all.
constexpr float kVisible = 1.0f / 512.0f;   // below this an effect has no visible output
constexpr float kByteToUnit = 0.003921569f; // 1 / 255
constexpr uint32_t kCapRenderTargetTextures = 0x80000;
constexpr uint32_t kCapRequired = 0x4000;
constexpr uint32_t kCapRefused = 0x200;
constexpr uint32_t kMinVideoMemory = 33554432; // 32 MiB

// The pairs are neutral: a motion blur amount of 0 with zoom 1, and a tint strength of 0 with
// saturation 1 and a white colour. None of them would set a pass bit in PostProcUpdate.
PostProcState MakeStart() {
    PostProcState s{};
    s.weight = SmoothedFloat{};
    s.bloom = SmoothedFloat{};
    s.distortion = SmoothedVector3{};
    s.motionBlur = SmoothedVector2{};
    s.tintAmounts = SmoothedVector2{};
    s.tintColor = SmoothedVector3{};
    s.motionBlurBase = {0.0f, 1.0f};
    s.motionBlurOut = {0.0f, 1.0f};
    s.tintAmountsBase = {0.0f, 1.0f};
    s.tintAmountsOut = {0.0f, 1.0f};
    s.tintColorBase = {1.0f, 1.0f, 1.0f};
    s.tintColorOut = {1.0f, 1.0f, 1.0f};
    return s;
}

PostProcState g = MakeStart();

// Reads red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, and ignores the top byte.
// 0xFF8000 gives about (1, 0.502, 0), and a null pointer counts as white.
Vector3 ColorToVector(const Color32* color) {
    Color32 c = color ? *color : 0xFFFFFFFFu;
    return {static_cast<float>((c >> 16) & 0xFF) * kByteToUnit, static_cast<float>((c >> 8) & 0xFF) * kByteToUnit,
            static_cast<float>(c & 0xFF) * kByteToUnit};
}

float Blend(float base, float value, float weight) {
    return base + (value - base) * weight;
}

} // namespace

// Moves the value like a critically damped spring, carrying the velocity between calls so that a
// new target does not cause a jerk. With smoothTime 1, dt 0.5, value 0, target 1 and no velocity,
// omega is 2, x is 1 and k is 0.375, giving a value of 0.25 and a velocity of 0.75. A dt of 0
// changes nothing.
void PostProcSmoothStep(float smoothTime, float dt, float* value, float target, float* velocity) {
    if (!(smoothTime > 0.0f)) { // a zero, negative or NaN time (scripts give them) reaches the target at once
        *value = target;
        *velocity = 0.0f;
        return;
    }
    float omega = 2.0f / smoothTime;
    float x = omega * dt;
    float k = 1.0f / (1.0f + x + 0.5f * x * x + 0.16666667f * x * x * x);
    float change = *value - target;
    float temp = (*velocity + omega * change) * dt;
    *velocity = (*velocity - omega * temp) * k;
    *value = target + (change + temp) * k;
}

void SmoothedFloat::Step(float dt) {
    PostProcSmoothStep(smoothTime, dt, &value, target, &velocity);
}

// The components share one smoothing time but keep separate velocities, so each follows its own
// target.
void SmoothedVector2::Step(float dt) {
    PostProcSmoothStep(smoothTime, dt, &value.x, target.x, &velocity.x);
    PostProcSmoothStep(smoothTime, dt, &value.y, target.y, &velocity.y);
}

void SmoothedVector3::Step(float dt) {
    PostProcSmoothStep(smoothTime, dt, &value.x, target.x, &velocity.x);
    PostProcSmoothStep(smoothTime, dt, &value.y, target.y, &velocity.y);
    PostProcSmoothStep(smoothTime, dt, &value.z, target.z, &velocity.z);
}

// Hands out the live state, not a copy, so a caller that keeps the reference sees later changes.
const PostProcState& PostProcGetState() {
    return g;
}

// Passes are allowed all together or not at all. On a device that does not qualify no targets are
// made, and the zero mask sends every frame down the direct path. The initialised flag is set
// either way.
void PostProcInit() {
    g.allowedPasses = 0;
    uint32_t caps = GrDeviceGetProperty(HGrDevice::None, GrPropCaps);
    uint32_t memory = GrDeviceGetProperty(HGrDevice::None, GrPropVideoMemory);
    bool qualifies = (caps & kCapRenderTargetTextures) && (caps & kCapRequired) && !(caps & kCapRefused) &&
                     memory >= kMinVideoMemory;
    if (qualifies) {
        g.allowedPasses = 0xFFFFFFFFu;
        PostProcRenderCreate();
        // The position of a name is its index in constantIds, which SetConstant looks up by
        // PostProcConstant, so this order must match that enum.
        static const char* const kNames[PostProcConstCount] = {
            "BloomAmount", "BlurParams", "DistortAFT", "MotionBlur", "Levels", "PostProcSaturation",
            "ScreenDimsInv", "PostProcTintColor", "PostProcTintColorComp", "TransferAmount"};
        for (uint32_t i = 0; i < PostProcConstCount; ++i) g.constantIds[i] = GrMaterialConstantGet(kNames[i]);
    }
    g.initialised = 1;
}

// Also works when PostProcInit made no targets, because the release checks each handle before
// closing it.
void PostProcShutdown() {
    PostProcRenderRelease();
    PostProcReset();
    g.allowedPasses = 0;
    g.initialised = 0;
}

uint32_t PostProcIsInitialised() {
    return static_cast<uint32_t>(g.initialised);
}

// Clears the base settings and the fade weight but not the output fields, which keep their last
// values until the next PostProcUpdate. The smoothed effects need no clearing, since the setters
// give them new starting values once their enabled bits are gone.
void PostProcReset() {
    g.alternateComposite = 0;
    g.enabledEffects = 0;
    g.weight.value = 0.0f;
    g.weight.target = 0.0f;
    g.baseBloom = 0.0f;
    g.motionBlurBase = {0.0f, 1.0f};
    g.tintAmountsBase = {0.0f, 1.0f};
    g.tintColorBase = {1.0f, 1.0f, 1.0f};
}

// The base bloom is what shows at weight 0, so it needs no fade and no enabled effect.
void PostProcSetBaseBloom(int32_t alternate, float amount) {
    g.alternateComposite = alternate;
    g.baseBloom = amount;
}

void PostProcSetBaseTint(const Color32* color, float strength, float saturation) {
    g.tintAmountsBase = {strength, saturation};
    g.tintColorBase = ColorToVector(color);
}

// The weight starts from where it is, so a fade in during a fade out turns around smoothly. The
// time is a smoothing time: the weight nears 1 gradually and need not reach it after that many
// seconds.
void PostProcFadeIn(float seconds) {
    g.weight.target = 1.0f;
    g.weight.smoothTime = seconds;
}

void PostProcFadeOut(float seconds) {
    g.weight.target = 0.0f;
    if (seconds == 0.0f)
        g.weight.value = 0.0f; // velocity kept
    else
        g.weight.smoothTime = seconds;
}

void PostProcSetBloom(float amount) {
    g.bloom.target = amount;
    // Only the first call after the effect was off sets a starting value, here the base bloom.
    // Later calls move just the target, so the amount glides to it.
    if (!(g.enabledEffects & PostProcBloom)) {
        g.bloom.value = g.baseBloom;
        g.enabledEffects |= PostProcBloom;
    }
}

void PostProcSetDistortion(float amplitude, float frequency, float speed) {
    g.distortion.target = {amplitude, frequency, speed};
    if (!(g.enabledEffects & PostProcDistortion)) {
        // Starts with no amplitude but with the final frequency and speed, so the waves grow in
        // place instead of changing shape as they appear.
        g.distortion.value = {0.0f, frequency, speed};
        g.distortionPhase = 0.0f;
        g.enabledEffects |= PostProcDistortion;
    }
}

void PostProcSetMotionBlur(float amount, float zoom) {
    g.motionBlur.target = {amount, zoom};
    if (!(g.enabledEffects & PostProcMotionBlur)) {
        // Starts at the target, because the fade weight already brings the effect in from the base
        // values. The tint below starts the same way.
        g.motionBlur.value = g.motionBlur.target;
        g.enabledEffects |= PostProcMotionBlur;
    }
}

void PostProcSetTint(const Color32* color, float strength, float saturation) {
    g.tintAmounts.target = {strength, saturation};
    g.tintColor.target = ColorToVector(color);
    if (!(g.enabledEffects & PostProcTint)) {
        g.tintAmounts.value = g.tintAmounts.target;
        g.tintColor.value = g.tintColor.target;
        g.enabledEffects |= PostProcTint;
    }
}

void PostProcUpdate(float dt) {
    g.framePasses = 0;
    g.weight.Step(dt);
    // A positive target counts as active even while the weight is still near 0, or a fade in could
    // not begin.
    bool active = g.weight.value > kVisible || g.weight.target > 0.0f;
    if (!active) {
        // Forgetting the enabled effects once the fade is over makes the next setter call choose a
        // starting value again.
        g.enabledEffects = 0;
        g.bloomOut = g.baseBloom;
        g.motionBlurOut = {0.0f, 1.0f};
        g.tintAmountsOut = g.tintAmountsBase;
        g.tintColorOut = g.tintColorBase;
    } else {
        g.weight.Step(dt);
        float w = g.weight.value;
        if (g.enabledEffects & PostProcDistortion) {
            g.distortion.Step(dt);
            // The phase adds up speed * dt, so a change of speed alters how fast the waves move
            // from now on without making them jump.
            g.distortionPhase += g.distortion.value.z * dt;
        }
        if (g.enabledEffects & PostProcBloom) {
            g.bloom.Step(dt);
            // For a base of 0.2, a smoothed value of 1 and a weight of 0.25 the output is 0.2 +
            // 0.8 * 0.25 = 0.4.
            g.bloomOut = Blend(g.baseBloom, g.bloom.value, w);
        } else {
            g.bloomOut = g.baseBloom;
        }
        if (g.enabledEffects & PostProcMotionBlur) {
            g.motionBlur.Step(dt);
            g.motionBlurOut = {Blend(g.motionBlurBase.x, g.motionBlur.value.x, w),
                               Blend(g.motionBlurBase.y, g.motionBlur.value.y, w)};
        } else {
            g.motionBlurOut = g.motionBlurBase;
        }
        if (g.enabledEffects & PostProcTint) {
            g.tintAmounts.Step(dt);
            g.tintColor.Step(dt);
            g.tintAmountsOut = {Blend(g.tintAmountsBase.x, g.tintAmounts.value.x, w),
                                Blend(g.tintAmountsBase.y, g.tintAmounts.value.y, w)};
            // The colour moves from its last output, not from the base colour.
            g.tintColorOut = {Blend(g.tintColorOut.x, g.tintColor.value.x, w),
                              Blend(g.tintColorOut.y, g.tintColor.value.y, w),
                              Blend(g.tintColorOut.z, g.tintColor.value.z, w)};
        } else {
            g.tintAmountsOut = g.tintAmountsBase;
            g.tintColorOut = g.tintColorBase;
        }
    }
    // The bits follow the outputs, not the enabled effects, so a base bloom or base tint alone can
    // ask for a pass. Distortion gets no bit here: PostProcRender adds it when there is an
    // overlay.
    if (g.bloomOut > kVisible) g.framePasses |= PostProcBloom;
    if (g.motionBlurOut.x > kVisible) g.framePasses |= PostProcMotionBlur;
    // A saturation of 0.98 or more without visible tint strength asks for no pass: 0.99 is
    // skipped, 0.95 is drawn.
    if (g.tintAmountsOut.x > kVisible || g.tintAmountsOut.y < 0.98f) g.framePasses |= PostProcTint;
}

// Replaces the whole state, including the allowed passes, the constant ids and the initialised
// flag, so PostProcInit has to run again before passes are drawn. The targets and the pass cache
// are not touched.
void PostProcTestRestart() {
    g = MakeStart();
}
