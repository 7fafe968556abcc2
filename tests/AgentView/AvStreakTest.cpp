// Streaks: emission along the smooth curve, the fade, the end of a streak, the shared free
// segments, and the refusals.
#include "Engine/AgentView/AvTest.h"
#include "tests/AgentView/AvEffectsTestSupport.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

// Own namespace: this file shares a compile unit with its neighbours.
namespace agentview_av_streak_test {

namespace {

// Drives streaks through a fixture that moves a posed model, advances the streak system by a
// chosen time and reads back the counters and raw vertices. Each test creates a streak at the
// model's place, calls MoveTo and then Update, since an update emits towards the place the model
// has at that moment. The expected numbers come from two rates: 128 segments spread over the
// streak's duration, and an alpha of 128 lost in 0.3 s.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Segment casts the streak's vertices to this layout, so field order and size must match them byte
// for byte; color[3] is the alpha.
struct Vertex {
    float x, y, z;
    uint8_t color[4];
    float u, v;
};
// 12 bytes of position, 4 of color and 8 of texture coordinates leave no padding, so memcmp on two
// vertices compares nothing but their fields.
static_assert(sizeof(Vertex) == 24, "streak vertex");

class AvStreakTest : public AvEffectsTest {
protected:
    void SetUp() override {
        AvEffectsTest::SetUp();
        model = Posed({0, 0, 0});
    }
    // Update closes only the list of the frame before, so the last one is still open here and goes
    // before the base class tears down.
    void TearDown() override {
        CloseList(&list);
        AvEffectsTest::TearDown();
    }
    // Closing the previous list first makes list.Count() speak for this update alone.
    uint32_t Update(float seconds) {
        CloseList(&list);
        return StreakUpdateAll(&list, seconds);
    }
    // EXPECT, because gtest's ASSERT cannot be used in a function that returns a value. After a
    // failure the test runs on with whatever the zeroed state holds, so tests check
    // StreakTestCount first where the streak might be missing.
    static StreakTestState State(uint32_t i = 0) {
        StreakTestState s{};
        EXPECT_EQ(StreakTestGet(i, &s), 1u);
        return s;
    }
    // Six vertices make two triangles, so segment 2 starts at vertex 12. The index is a place in
    // storage; it follows the order of emission only until faded segments are reused.
    static const Vertex* Segment(const StreakTestState& s, uint32_t i) {
        return reinterpret_cast<const Vertex*>(s.vertices) + i * 6;
    }
    HModel model = HModel::None;
    Array<HGrModel> list;
};

// Share of the way covered at time share t. It runs from 0 to 1 but not evenly: W(0.5) is 0.40625,
// so over 100 units the halfway sample lies at 40.625, which a straight interpolation would fail.
float W(float t) { return 0.5f * t + 0.75f * t * t - 0.25f * t * t * t; }

TEST_F(AvStreakTest, AFirstFrameEmitsAlongTheCurveFromTheCreationSample) {
    HStreak h = StreakCreate(3, model, 0.5f, 0);
    ASSERT_NE(h, HStreak::None);
    MoveTo(model, {100, 0, 0});
    EXPECT_EQ(Update(0.1f), 1u);
    EXPECT_EQ(list.Count(), 1u);
    StreakTestState s = State();
    // 0.1 s gives 25.6 segments, and the unfinished one is not emitted.
    EXPECT_EQ(s.emitted, 25u); // 128 segments over 0.5 s: 256 a second
    EXPECT_EQ(s.segmentsAllocated, 25u);
    EXPECT_EQ(s.lastSegment, 24);
    for (uint32_t k = 0; k < 25; ++k) {
        const Vertex* v = Segment(s, k);
        const float t = float(k + 1) / 25.0f;
        const float startX = k ? W(float(k) / 25.0f) * 100.0f : 0.0f;
        EXPECT_NEAR(v[1].x, startX, 1e-3f) << k; // start point 1
        EXPECT_NEAR(v[1].y, 4.0f, 1e-4f);
        EXPECT_NEAR(v[0].y, -4.0f, 1e-4f); // start point 2
        EXPECT_NEAR(v[2].x, k == 24 ? 100.0f : W(t) * 100.0f, 1e-3f) << k;
        EXPECT_NEAR(v[2].y, 4.0f, 1e-4f);
        EXPECT_NEAR(v[5].x, v[2].x, 1e-4f);
        EXPECT_NEAR(v[5].y, -4.0f, 1e-4f);
        // Corners 0 and 1 are the start edge, 2 and 5 the end edge; 3 and 4 repeat 0 and 2 to
        // complete the second triangle.
        EXPECT_EQ(std::memcmp(&v[3], &v[0], sizeof(Vertex)), 0);
        EXPECT_EQ(std::memcmp(&v[4], &v[2], sizeof(Vertex)), 0);
        const uint8_t alphas[4] = {v[0].color[3], v[1].color[3], v[2].color[3], v[5].color[3]};
        for (uint8_t a : alphas) EXPECT_EQ(a, 128u) << k;
        EXPECT_NEAR(v[0].u, 0.1f * k, 1e-4f);
        EXPECT_NEAR(v[2].u, 0.1f * k + 0.1f, 1e-4f);
        EXPECT_EQ(v[0].v, 0.0f);
        EXPECT_EQ(v[1].v, 1.0f);
        EXPECT_EQ(v[2].v, 1.0f);
        EXPECT_EQ(v[5].v, 0.0f);
    }
    StreakClose(h); // the streak goes on
    EXPECT_EQ(StreakTestCount(), 1u);
}

TEST_F(AvStreakTest, EveryAlphaFadesByTheFrameShareOfTheFadeRate) {
    // With kStreakNoHandle the result is None even on success, so only the count shows that the
    // streak exists.
    StreakCreate(3, model, 0.5f, kStreakNoHandle);
    ASSERT_EQ(StreakTestCount(), 1u);
    MoveTo(model, {100, 0, 0});
    Update(0.1f);
    Update(0.05f); // 128 / 0.3 x 0.05 = 21.33: 21
    StreakTestState s = State();
    // Time adds up across frames: 0.15 s x 256 = 38.4. Dropping the fraction in each frame would
    // give 25 + 12 = 37.
    EXPECT_EQ(s.emitted, 38u);
    for (uint32_t k = 0; k < 25; ++k) {
        const Vertex* v = Segment(s, k);
        EXPECT_EQ(v[0].color[3], 107u) << k;
        EXPECT_EQ(v[1].color[3], 107u) << k;
        EXPECT_EQ(v[2].color[3], 107u) << k;
        EXPECT_EQ(v[5].color[3], 107u) << k;
        EXPECT_EQ(v[3].color[3], v[0].color[3]);
        EXPECT_EQ(v[4].color[3], v[2].color[3]);
    }
    // The new segments start from the faded end of the last one and reach the full alpha.
    EXPECT_EQ(Segment(s, 25)[1].color[3], 107u);
    EXPECT_EQ(Segment(s, 37)[2].color[3], 128u);
}

TEST_F(AvStreakTest, WithoutAHandleTheStreakStillDraws) {
    EXPECT_EQ(StreakCreate(5, model, 1.0f, kStreakNoHandle), HStreak::None);
    EXPECT_EQ(StreakTestCount(), 1u);
    MoveTo(model, {0, 50, 0});
    EXPECT_EQ(Update(0.1f), 1u);
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_GT(State().emitted, 0u);
}

TEST_F(AvStreakTest, ASecondPointAtInfinityEndsTheStreakInTheSameUpdate) {
    StreakCreate(3, model, 0.5f, kStreakNoHandle);
    ASSERT_EQ(StreakTestCount(), 1u);
    EXPECT_EQ(StreakTestCount(), 1u);
    Update(0.1f);
    // The creation sample and one update were finite, so it is the new sample that ends the
    // streak.
    MoveTo(model, {kInf, 0, 0});
    EXPECT_EQ(Update(0.1f), 0u);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(StreakTestCount(), 0u);
    // At creation: no streak.
    EXPECT_EQ(StreakCreate(3, model, 0.5f, 0), HStreak::None);
    EXPECT_EQ(StreakTestCount(), 0u);
}

TEST_F(AvStreakTest, AStreakEndsOnceAllItsSegmentsAreOutAndFaded) {
    HStreak h = StreakCreate(3, model, 0.5f, 0);
    ASSERT_NE(h, HStreak::None);
    StreakClose(h);
    float t = 0;
    uint32_t frames = 0;
    // The frame limit keeps a streak that never ends from hanging the test.
    while (StreakTestCount() && frames < 100) {
        MoveTo(model, {t * 100, 0, 0});
        Update(0.05f);
        t += 0.05f;
        ++frames;
    }
    EXPECT_EQ(StreakTestCount(), 0u);
    // Emission ends at 0.5 s, the last segments fade for 0.3 s more.
    EXPECT_GE(t, 0.8f - 1e-3f);
    // Two frames more than the ideal 0.8 s, as alphas fall in whole steps and the end is noticed
    // only at an update.
    EXPECT_LE(t, 0.9f + 1e-3f);
}

// A long frame that fades every segment while the streak still has segments to emit keeps the
// streak: it ends only once all are out and faded (ending it here would drop the new segments
// this same update emits).
TEST_F(AvStreakTest, AStreakWhoseSegmentsAllFadedWhileEmittingGoesOn) {
    StreakCreate(3, model, 0.5f, kStreakNoHandle);
    MoveTo(model, {100, 0, 0});
    Update(0.1f);
    ASSERT_EQ(State().emitted, 25u);
    MoveTo(model, {200, 0, 0});
    EXPECT_EQ(Update(0.35f), 1u) << "fade 149 takes every alpha of 128 to 0";
    ASSERT_EQ(StreakTestCount(), 1u);
    const StreakTestState s = State();
    EXPECT_EQ(s.emitted, 115u); // 256 a second for 0.45 s
    EXPECT_GT(s.liveSegments, 0u);
}

TEST_F(AvStreakTest, FadedSegmentsAreReusedBeforeTheSetGrows) {
    StreakCreate(3, model, 2.0f, kStreakNoHandle);
    ASSERT_EQ(StreakTestCount(), 1u);
    // 121 frames last just over 2 s, so all 128 segments are out, while the youngest have not had
    // 0.3 s to fade and the streak still exists.
    for (uint32_t i = 1; i <= 121; ++i) {
        MoveTo(model, {float(i), 0, 0});
        Update(1.0f / 60.0f);
    }
    StreakTestState s = State();
    EXPECT_EQ(s.emitted, 128u);
    // 64 segments a second living 0.3 s: about 20 at a time.
    EXPECT_LE(s.segmentsAllocated, 30u);
    EXPECT_GE(s.segmentsAllocated, 18u);
}

TEST_F(AvStreakTest, BadKindsDurationsAndModelsGiveNoStreak) {
    HvLogLines log;
    const struct {
        uint32_t kind;
        float seconds;
        const wchar_t* line;
    } cases[] = {{12, 1.0f, L"kind 12 does not exist"},
                 {0xFFFFFFFFu, 1.0f, L"kind 4294967295 does not exist"},
                 {0, 1.0f, L"kind 0 draws nothing"},
                 {3, 0.0f, L"duration 0 s"},
                 {3, -1.0f, L"duration -1 s"},
                 {3, 60.0f, L"duration 60 s"},
                 {3, std::numeric_limits<float>::quiet_NaN(), L"outside (0, 60)"},
                 {3, kInf, L"outside (0, 60)"}};
    for (auto& c : cases) {
        EXPECT_EQ(StreakCreate(c.kind, model, c.seconds, 0), HStreak::None) << c.kind << " " << c.seconds;
        EXPECT_GE(HvLogLines::Count(c.line), 1u) << c.kind << " " << c.seconds;
    }
    // One line for each of the five bad durations and none for the bad kinds. Both ends are
    // excluded: 60 is refused, 59.5 below is accepted.
    EXPECT_EQ(HvLogLines::Count(L"outside (0, 60)"), 5u);
    EXPECT_EQ(StreakCreate(3, HModel::None, 1.0f, 0), HStreak::None);
    // A model without the two link points.
    std::string text = AvEffectsModelText();
    // Swaps one link id for another of the same length. If the id were not in the text, replace
    // would throw, so the case cannot pass on an unchanged model.
    text.replace(text.find("0x5D820664"), 10, "0x00000017");
    Make(Model(0xA9, text));
    HModel one = handles.back();
    ModelRender(one, nullptr, 0, 0);
    EXPECT_EQ(StreakCreate(3, one, 1.0f, 0), HStreak::None);
    EXPECT_EQ(StreakTestCount(), 0u);
    // Every kind with segments starts.
    for (uint32_t kind = 1; kind <= kStreakKindMax; ++kind) {
        HStreak h = StreakCreate(kind, model, 59.5f, 0);
        EXPECT_NE(h, HStreak::None) << kind;
        StreakClose(h);
    }
    // Closing the handles ended none of them: one streak per kind from 1 up is still running for
    // StreakShutdown to remove.
    EXPECT_EQ(StreakTestCount(), kStreakKindMax);
    StreakShutdown();
    EXPECT_EQ(StreakTestCount(), 0u);
}

} // namespace

} // namespace agentview_av_streak_test
