// The cinematic effects: bar geometry, a cinematic's start and end, subtitles, fades and the
// skip button, driven by the cinematic notifications on the harness clock.
#include "tests/support/UiHarness.h"

#include "Ui/Game/GmCinematicEffects.h"
#include "Ui/Game/GmLabel.h"
#include "Ui/Game/GmTest.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Counts calls of the skip link. The lambda that raises it captures nothing, so the counter has to
// be reachable without the fixture, and being static it outlives a test, which is why SetUp zeroes
// it.
uint32_t& Skips() {
    static uint32_t n = 0;
    return n;
}

class GmCinematicEffectsTest : public UiHarness {
public:
    // The links go in before the effects frame is created, and TearDown takes them out before the
    // harness goes down. The 1024 by 768 size is what the expected bar height of 107.24 rests on.
    void SetUp() override {
        UiHarness::SetUp();
        Skips() = 0;
        m_links = GmCinematicLinks{[] { return 0u; }, [] { return int(++Skips()); }};
        GmCinematicSetLinks(&m_links);
        fx = Create(&GmCinematicEffectsProc, 0x80, 1, 0, L"Cinematic");
        FrameSetRect(fx, FramePoint{0, 0}, FrameSize{1024, 768});
        Step(0.016f);
    }
    void TearDown() override {
        GmCinematicSetLinks(nullptr);
        UiHarness::TearDown();
    }
    FrameId C(uint32_t id) { return FrameGetChild(fx, id); }
    FrameId fx = 0;

private:
    GmCinematicLinks m_links{};
};

// The figures fit a picture 1.85 times as wide as high: 1024 / 1.85 = 553.5, which leaves 214.5 of
// 768, or 107.24 a bar.
TEST_F(GmCinematicEffectsTest, BarsTakeHalfTheRoomAWidePictureLeaves) {
    EXPECT_NEAR(GmLetterbox(1024, 768), 107.24f, 0.01f);
    EXPECT_NEAR(GmLetterbox(1280, 1024), 166.05f, 0.01f);
    EXPECT_NEAR(GmLetterbox(2000, 768), 48.0f, 0.01f);  // raised to H / 8
    EXPECT_NEAR(GmLetterbox(200, 1000), 250.0f, 0.01f); // capped at H / 2
}

TEST_F(GmCinematicEffectsTest, ACinematicShowsBarsAndASkipButtonUntilItEnds) {
    // The payload is the number 1 cast to a pointer, not an address, so it can be tested for null
    // but not read through.
    Broadcast(0x10000075, reinterpret_cast<const void*>(intptr_t(1)));
    Step(0.016f);
    ASSERT_NE(C(kGmCineSkip), 0u);
    ASSERT_NE(C(kGmCineBarTop), 0u);
    ASSERT_NE(C(kGmCineBarBottom), 0u);
    FrameLayoutPass();
    const FrameRect top = FrameGetFrameRect(C(kGmCineBarTop)), bottom = FrameGetFrameRect(C(kGmCineBarBottom));
    EXPECT_NEAR(top.y2 - top.y1, 107.24f, 1.0f);
    EXPECT_NEAR(bottom.y2 - bottom.y1, 107.24f, 1.0f);
    // The absolute difference makes the check independent of which way y runs.
    EXPECT_NEAR(std::fabs(top.y1 - bottom.y1), 768.0f - 107.24f, 1.0f) << "one bar at each edge";
    EXPECT_EQ(C(kGmCineFade), 0u) << "a cinematic with its record starts without a black screen";
    // The skip button asks once and is disabled.
    ClickOn(C(kGmCineSkip));
    EXPECT_EQ(Skips(), 1u);
    EXPECT_FALSE(FrameIsEnabled(C(kGmCineSkip)));
    Broadcast(0x10000079, nullptr);
    Step(0.016f);
    EXPECT_EQ(C(kGmCineSkip), 0u);
    EXPECT_EQ(C(kGmCineBarTop), 0u);
    EXPECT_EQ(C(kGmCineVotes), 0u);
}

// A null payload stands for a missing record. The end removes the caption by the next step, but
// the black frame stays until its fade has run out.
TEST_F(GmCinematicEffectsTest, WithoutARecordTheScreenGoesBlackWithACaptionThatTheEndRemoves) {
    Broadcast(0x10000075, nullptr);
    Step(0.016f);
    ASSERT_NE(C(kGmCineFade), 0u);
    EXPECT_FLOAT_EQ(FrameGetAlpha(C(kGmCineFade)), 1.0f);
    EXPECT_NE(C(kGmCineCaption), 0u);
    Broadcast(0x10000079, nullptr);
    Step(0.016f);
    EXPECT_EQ(C(kGmCineCaption), 0u);
    // 0.3 seconds falls inside the half-second fade; the further 0.6 goes well past it.
    Advance(0.3f);
    ASSERT_NE(C(kGmCineFade), 0u);
    EXPECT_LT(FrameGetAlpha(C(kGmCineFade)), 1.0f) << "fading out over half a second";
    Advance(0.6f);
    EXPECT_EQ(C(kGmCineFade), 0u);
}

TEST_F(GmCinematicEffectsTest, ASecondSubtitleReplacesTheFirstAndRestartsItsTimer) {
    // The payload is a text pointer followed by a duration in milliseconds.
    const uintptr_t first[2] = {reinterpret_cast<uintptr_t>(TextEncode(1)), 2000};
    Broadcast(0x10000076, first);
    Step(0.016f);
    // The frame id is kept because looking up the child id again would find the replacement and
    // couldn't tell the two apart.
    const FrameId a = C(kGmCineSubtitle);
    ASSERT_NE(a, 0u);
    Advance(1.5f);
    const uintptr_t second[2] = {reinterpret_cast<uintptr_t>(TextEncode(3)), 2000};
    Broadcast(0x10000076, second);
    Step(0.016f);
    const FrameId b = C(kGmCineSubtitle);
    ASSERT_NE(b, 0u);
    EXPECT_FALSE(FrameIsValid(a));
    // The first subtitle would end at about 2.0 seconds. The second starts at about 1.5 and ends
    // near 3.5, so it is still up at 2.5 and gone at 3.7.
    Advance(1.0f); // past the first one's end
    EXPECT_EQ(C(kGmCineSubtitle), b);
    Advance(1.2f);
    EXPECT_EQ(C(kGmCineSubtitle), 0u);
}

TEST_F(GmCinematicEffectsTest, AFadeToAColourWithNoSecondsCoversTheScreenAtOnce) {
    const float zero = 0.0f, two = 2.0f;
    // The record is seconds, colour, operation. The seconds are a float's bits in an integer slot,
    // hence the memcpy.
    uint32_t rec[3] = {0, 0xFF3060C0u, 99}; // an operation the renderer has not is blended
    std::memcpy(&rec[0], &zero, sizeof zero);
    Broadcast(0x1000007C, rec);
    Step(0.016f);
    ASSERT_NE(C(kGmCineFade), 0u);
    EXPECT_FLOAT_EQ(FrameGetAlpha(C(kGmCineFade)), 1.0f);
    // Faded out again over two seconds, then gone.
    Broadcast(0x1000007B, &two);
    Advance(1.0f);
    ASSERT_NE(C(kGmCineFade), 0u);
    // Halfway through two seconds an even fade would stand near 0.5, so 0.8 leaves slack for step
    // timing.
    EXPECT_LT(FrameGetAlpha(C(kGmCineFade)), 0.8f);
    Advance(1.2f);
    EXPECT_EQ(C(kGmCineFade), 0u);
}

TEST_F(GmCinematicEffectsTest, UnpairedStartsAndEndsFromTheServerAreTakenInStride) {
    Broadcast(0x10000079, nullptr); // an end with no start
    Step(0.016f);
    Broadcast(0x10000075, reinterpret_cast<const void*>(intptr_t(1)));
    Broadcast(0x10000075, reinterpret_cast<const void*>(intptr_t(1))); // a second start
    Step(0.016f);
    // The children are walked because a lookup by id returns a single frame and would hide a
    // duplicate. Frames already being destroyed are passed over, as they can still be in the list.
    uint32_t buttons = 0;
    for (FrameId c = FrameGetFirstChild(fx); c; c = FrameGetNextChild(c))
        if (FrameGetChildId(c) == kGmCineSkip && !FrameIsDestroying(c)) ++buttons;
    EXPECT_EQ(buttons, 1u);
    // One end is enough after two starts: starts are not counted against ends.
    Broadcast(0x10000079, nullptr);
    Step(0.016f);
    EXPECT_EQ(C(kGmCineSkip), 0u);
}

} // namespace
