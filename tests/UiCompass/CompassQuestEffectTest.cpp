// The quest flash: its value rises towards 1 and falls back after half a second, its alpha
// follows the fade ramp of its age (at most 0.85), and the frame ends by itself after a second,
// driven by the harness's clock.
#include "Engine/Frames/FrTest.h"
#include "tests/support/UiHarness.h"

#include "Ui/Compass/CompassTarget.h"

#include <cmath>

namespace {

TEST(CompassQuestEffectStep, ValueAndAlphaOverALife) {
    CompassQuestEffect e;
    uint8_t alpha = 0;
    struct Case {
        float age;
        uint8_t alpha;
        uint32_t alive;
    };
    // Steps of 0.05 s: the ramp is 10 x up to 0.1, 1 to 0.9, then falls to 0 at 1.0.
    const Case cases[] = {{0.05f, uint8_t(std::floor(0.5f * 0.85f * 255.0f)), 1},
                          {0.5f, uint8_t(std::floor(0.85f * 255.0f)), 1},
                          {0.95f, 108, 1},
                          {1.0f, 0, 0}};
    float peak = 0.0f;
    float t = 0.0f;
    for (const Case& c : cases) {
        uint32_t alive = 1;
        while (t + 1e-4f < c.age) {
            alive = CompassQuestEffectStep(&e, 0.05f, &alpha);
            t += 0.05f;
            peak = std::fmax(peak, e.value);
        }
        EXPECT_NEAR(float(alpha), float(c.alpha), 1.0f) << c.age;
        EXPECT_EQ(alive, c.alive) << c.age;
    }
    EXPECT_GT(peak, 0.55f) << "the rings grow towards their full size (0.59 after half a second)";
    EXPECT_LT(e.value, peak) << "and shrink after half a second";
}

using CompassQuestEffectFrame = UiHarness;

TEST_F(CompassQuestEffectFrame, EndsByItselfAfterASecond) {
    const float size = 65.0f;
    const FrameId f = Create(&CompassQuestEffectProc, 0, 0, reinterpret_cast<intptr_t>(&size), L"Flash");
    ASSERT_NE(f, 0u);
    FrameSetRect(f, FramePoint{10, 10}, FrameSize{65, 65});
    Advance(0.5f);
    EXPECT_NE(Child(0), 0u) << "still flashing";
    const HGrModel* models = nullptr;
    EXPECT_EQ(FrameGetLayerModels(f, 4, &models), 1u);
    Advance(0.6f);
    EXPECT_EQ(Child(0), 0u) << "gone after a second";
}

} // namespace
