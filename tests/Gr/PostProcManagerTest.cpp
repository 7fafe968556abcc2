// Post-processing settings: smoothing, fades, setters, the per-frame update and qualification.
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/PostProcManager.h"
#include "tests/Gr/GrTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each test starts from restarted settings on a live device, changes them through the setters and
// fades, runs PostProcUpdate with a chosen time step, and then reads the results from the state.
// Setters only move targets and starting values; the blended outputs and the pass mask appear
// after an update. S() returns a reference to the live state, so a value needed for a later
// comparison has to be copied first.
class PostProcManagerTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        PostProcTestRestart();
    }
    void TearDown() override {
        PostProcShutdown();
        GrDeviceTest::TearDown();
    }
    const PostProcState& S() { return PostProcGetState(); }
};

TEST(PostProcSmoothTest, StepFollowsTheDampedFormula) {
    struct Case {
        float time, dt, value, target, velocity;
    };
    const Case cases[] = {{1.0f, 0.5f, 0.0f, 1.0f, 0.0f}, {0.25f, 0.016f, 2.0f, -1.0f, 3.0f}, {4.0f, 1.0f, 5.0f, 5.0f, 0.0f}};
    for (const Case& c : cases) {
        // The expected step is worked out in double precision. For the first case omega is 2, x is
        // 1 and k is 1 / 2.6667 = 0.375; change and temp are both -1, so the value becomes 1 - 2 *
        // 0.375 = 0.25 and the velocity 2 * 0.375 = 0.75.
        double omega = 2.0 / c.time, x = omega * c.dt;
        double k = 1.0 / (1.0 + x + 0.5 * x * x + 0.16666667 * x * x * x);
        double change = c.value - c.target, temp = (c.velocity + omega * change) * c.dt;
        double vel = (c.velocity - omega * temp) * k, val = c.target + (change + temp) * k;
        float v = c.value, u = c.velocity;
        PostProcSmoothStep(c.time, c.dt, &v, c.target, &u);
        EXPECT_NEAR(v, val, 1e-5) << c.time;
        EXPECT_NEAR(u, vel, 1e-5) << c.time;
    }
    SmoothedVector3 s;
    EXPECT_EQ(s.smoothTime, 1.0f);
    s.target = {1.0f, 2.0f, 3.0f};
    // Ten seconds in all, ten times the smooth time, so the rest of the distance is far below the
    // tolerance.
    for (int i = 0; i < 600; ++i) s.Step(1.0f / 60.0f);
    EXPECT_NEAR(s.value.z, 3.0f, 1e-3);
    EXPECT_NEAR(s.value.x, 1.0f, 1e-3);
}

TEST(PostProcSmoothTest, ZeroOrBadTimeReachesTheTargetWithoutNaN) {
    // The formula divides by the time, so these values must be caught before it. The step then
    // jumps to the target and discards the velocity of 2.
    for (float t : {0.0f, -1.0f, NAN}) {
        float v = 0.0f, u = 2.0f;
        PostProcSmoothStep(t, 0.016f, &v, 1.0f, &u);
        EXPECT_EQ(v, 1.0f);
        EXPECT_EQ(u, 0.0f);
    }
}

TEST_F(PostProcManagerTest, FadeOutWithZeroSecondsDropsTheWeightAndTheNextUpdateClearsEffects) {
    PostProcFadeIn(0.5f);
    PostProcSetBloom(0.8f);
    Color32 red = 0x00FF0000;
    PostProcSetTint(&red, 0.5f, 0.2f);
    // One second in all, twice the smooth time, which brings the weight well past one half.
    for (int i = 0; i < 30; ++i) PostProcUpdate(1.0f / 30.0f);
    ASSERT_GT(S().weight.value, 0.5f);
    EXPECT_EQ(S().enabledEffects, PostProcBloom | PostProcTint);
    EXPECT_EQ(S().framePasses, PostProcBloom | PostProcTint);
    float velocity = S().weight.velocity;
    // Zero seconds drops only the value and the target; velocity and smooth time stay. The effects
    // are still enabled until the next update sees the weight of 0.
    PostProcFadeOut(0.0f);
    EXPECT_EQ(S().weight.value, 0.0f);
    EXPECT_EQ(S().weight.target, 0.0f);
    EXPECT_EQ(S().weight.velocity, velocity);
    EXPECT_EQ(S().weight.smoothTime, 0.5f);
    PostProcUpdate(1.0f / 30.0f);
    EXPECT_EQ(S().enabledEffects, 0u);
    EXPECT_EQ(S().bloomOut, 0.0f);
    EXPECT_EQ(S().tintAmountsOut.x, 0.0f);
    // With effects cleared the outputs are neutral, not all zero: saturation and tint colour go to
    // 1, strength to 0.
    EXPECT_EQ(S().tintAmountsOut.y, 1.0f);
    EXPECT_EQ(S().tintColorOut.x, 1.0f);
    EXPECT_EQ(S().framePasses, 0u);
}

TEST_F(PostProcManagerTest, SlowFadeOutClearsEffectsOnceTheWeightIsInvisible) {
    PostProcFadeIn(0.0f);
    PostProcSetMotionBlur(0.5f, 1.1f);
    PostProcUpdate(0.1f);
    EXPECT_EQ(S().weight.value, 1.0f);
    // At a weight of exactly 1 the outputs are the plain settings.
    EXPECT_NEAR(S().motionBlurOut.x, 0.5f, 1e-6);
    EXPECT_NEAR(S().motionBlurOut.y, 1.1f, 1e-6);
    EXPECT_EQ(S().framePasses, PostProcMotionBlur);
    PostProcFadeOut(0.25f);
    EXPECT_EQ(S().weight.smoothTime, 0.25f);
    int frames = 0;
    // The frame limit keeps a fade that never finishes from hanging the test.
    while (S().enabledEffects != 0 && frames < 1000) {
        PostProcUpdate(1.0f / 60.0f);
        ++frames;
    }
    EXPECT_GT(frames, 5);
    EXPECT_LT(frames, 1000);
    EXPECT_EQ(S().motionBlurOut.x, 0.0f);
    EXPECT_EQ(S().motionBlurOut.y, 1.0f);
}

TEST_F(PostProcManagerTest, FirstSetterCallsStartTheirFollowers) {
    PostProcSetBaseBloom(0, 0.3f);
    PostProcSetBloom(0.9f);
    // The first call enables bloom and starts it from the base of 0.3, so it moves on from what is
    // already shown.
    EXPECT_EQ(S().bloom.value, 0.3f);
    EXPECT_EQ(S().bloom.target, 0.9f);
    PostProcSetBloom(0.1f); // already enabled: value kept
    EXPECT_EQ(S().bloom.value, 0.3f);

    PostProcSetDistortion(0.2f, 4.0f, 2.0f);
    // Only the strength starts from 0; the other two start at their targets, so just the strength
    // fades in.
    EXPECT_EQ(S().distortion.value.x, 0.0f);
    EXPECT_EQ(S().distortion.value.y, 4.0f);
    EXPECT_EQ(S().distortion.value.z, 2.0f);
    EXPECT_EQ(S().distortionPhase, 0.0f);

    Color32 c = 0x00336699;
    PostProcSetTint(&c, 0.4f, 0.6f);
    EXPECT_EQ(S().tintAmounts.value.x, 0.4f);
    EXPECT_EQ(S().tintAmounts.value.y, 0.6f);
    // Red is in bits 16 to 23: 0x33 is 51, and 51 / 255 = 0.2.
    EXPECT_NEAR(S().tintColor.value.x, 0x33 / 255.0f, 1e-6);
    EXPECT_NEAR(S().tintColor.value.y, 0x66 / 255.0f, 1e-6);
    EXPECT_NEAR(S().tintColor.value.z, 0x99 / 255.0f, 1e-6);
    EXPECT_EQ(S().enabledEffects, PostProcBloom | PostProcDistortion | PostProcTint);
    // Setters leave the effect followers' smooth times at one second.
    EXPECT_EQ(S().bloom.smoothTime, 1.0f);
    EXPECT_EQ(S().tintColor.smoothTime, 1.0f);
}

TEST_F(PostProcManagerTest, ActiveUpdateStepsTheWeightTwiceAndBlendsOutputs) {
    PostProcFadeIn(1.0f);
    PostProcSetDistortion(0.2f, 4.0f, 2.0f);
    PostProcSetBloom(1.0f);
    PostProcUpdate(0.1f);
    // The weight takes two steps of 0.1 per update but bloom only one, so the two followers are
    // rebuilt separately and multiplied.
    float w = 0.0f, u = 0.0f;
    PostProcSmoothStep(1.0f, 0.1f, &w, 1.0f, &u);
    PostProcSmoothStep(1.0f, 0.1f, &w, 1.0f, &u);
    EXPECT_FLOAT_EQ(S().weight.value, w);
    float b = 0.0f, bv = 0.0f;
    PostProcSmoothStep(1.0f, 0.1f, &b, 1.0f, &bv);
    EXPECT_FLOAT_EQ(S().bloomOut, b * w);
    // The phase grows by the third distortion number times the time step, 2 * 0.1 = 0.2, and is
    // not scaled by the weight.
    EXPECT_FLOAT_EQ(S().distortionPhase, 2.0f * 0.1f);
}

TEST_F(PostProcManagerTest, StandingBasesKeepTheirPassesAtWeightZero) {
    struct Case {
        float baseBloom, tintStrength, saturation;
        uint32_t passes;
    };
    // The rows sit on both sides of the visibility limits: a bloom of 1/512 and a saturation of
    // 0.98 are too weak for a pass, a tint strength of 0.01 is enough.
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f, 0},
        {0.5f, 0.0f, 1.0f, PostProcBloom},
        {1.0f / 512.0f, 0.0f, 1.0f, 0},
        {0.0f, 0.0f, 0.5f, PostProcTint},
        {0.0f, 0.01f, 1.0f, PostProcTint},
        {0.0f, 0.0f, 0.98f, 0},
    };
    for (const Case& c : cases) {
        PostProcReset();
        PostProcSetBaseBloom(0, c.baseBloom);
        Color32 white = 0x00FFFFFF;
        PostProcSetBaseTint(&white, c.tintStrength, c.saturation);
        PostProcUpdate(0.016f);
        EXPECT_EQ(S().framePasses, c.passes) << c.baseBloom << " " << c.tintStrength << " " << c.saturation;
        EXPECT_EQ(S().weight.value, 0.0f);
    }
}

TEST_F(PostProcManagerTest, ResetRestoresBasesAndShutdownClearsInitialised) {
    PostProcInit();
    EXPECT_EQ(PostProcIsInitialised(), 1u);
    EXPECT_EQ(S().allowedPasses, 0u); // the stub reports no capabilities
    PostProcSetBaseBloom(1, 0.5f);
    PostProcFadeIn(1.0f);
    PostProcSetBloom(1.0f);
    // Shutdown also resets the settings: the base bloom, its alternate flag, the enabled effects
    // and the fade target all return to their defaults.
    PostProcShutdown();
    EXPECT_EQ(PostProcIsInitialised(), 0u);
    EXPECT_EQ(S().alternateComposite, 0);
    EXPECT_EQ(S().baseBloom, 0.0f);
    EXPECT_EQ(S().enabledEffects, 0u);
    EXPECT_EQ(S().weight.target, 0.0f);
    EXPECT_EQ(S().tintColorBase.y, 1.0f);
}

} // namespace
