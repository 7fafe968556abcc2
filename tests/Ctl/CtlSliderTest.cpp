// The slider: values of fractions, keys, dragging the thumb, holding a click on the track on the
// frame timer, a range of one value, the metrics a skin may answer, the fallback colours, and
// misuse.
#include "tests/support/HvAssertCases.h"
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlSlider.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

#include <cstdlib>

// Own namespace: this file shares a compile unit with its neighbours.
namespace ctl_ctl_slider_test {

namespace {

// Compares all four bytes, the top one included, and lets each differ by up to 8: 0x80 matches
// 0x88 but not 0x89. The slack absorbs what drawing and reading back a texel do to a colour.
bool Near(uint32_t a, uint32_t b) {
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 8) return false;
    return true;
}

// Metrics a skin above the slider may answer.
SliderMetrics g_skinMetrics{0, 0, 0};
// Stands in for a skin laid over the slider. It names CtlSliderProc as its base, answers message
// 73 itself and leaves the rest to FrameDefaultProc, so the slider's own behaviour shows through
// with other metrics.
intptr_t SkinnedSliderProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgTraits) {
        *reinterpret_cast<FrameProcTraits*>(wp)->baseProc = &CtlSliderProc;
        return 0;
    }
    // The answer is written through lp from the global at the moment of asking, so a test has to
    // fill g_skinMetrics before it creates the skinned frame.
    if (msg->code == 73) {
        *reinterpret_cast<SliderMetrics*>(lp) = g_skinMetrics;
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

class CtlSliderTest : public UiHarness {
protected:
    // A horizontal slider whose free length is 100: 108 wide (the thumb is 8 wide), 16 high.
    FrameId Slider(int32_t minimum, int32_t maximum, uint32_t style = 0) {
        // The creation argument is the address of this member, not of a local. A later Slider call
        // overwrites it, so two sliders alive in one test should be made with the same limits.
        range = CtlSliderRange{minimum, maximum};
        // The vertical frame is 8 wide and 116 high. At moves the pointer along x at a fixed y, so
        // it only makes sense for the horizontal frame.
        const FrameRect r = (style & kCtlSliderStyleVertical) ? FrameRect{100, 100, 108, 216} : FrameRect{100, 100, 208, 116};
        FrameId f = CreateAt(&CtlSliderProc, r, style | kCtlStyleTabStop, 2, reinterpret_cast<intptr_t>(&range));
        // One frame step, so that the models exist before a test reads them.
        Step(0.016f);
        return f;
    }
    static int32_t Value(FrameId f) { return static_cast<int32_t>(CtlGet72(f)); }
    // The thumb's offset along x (its model's transform).
    static float ThumbOffset(FrameId f, bool vertical = false) {
        // The thumb is the only model expected on layer 5. Any other count gives -1000, which no
        // offset check accepts, so a missing thumb fails the test instead of indexing an empty
        // vector.
        std::vector<UiModel> m = Models(f, 5);
        if (m.size() != 1) return -1000.0f;
        // The transform is loaded onto the object stack first and then read from its top. Column 3
        // holds the translation, row 0 for x and row 1 for y.
        GrModelLoadTransform(m[0].handle, 0);
        return GrTransGetTop(GrStackObject)->m[vertical ? 1 : 0][3];
    }
    // Notice 7 carries the new value in wparam. The list keeps the order of arrival, so tests can
    // check both the sequence and the absence of repeats.
    static std::vector<intptr_t> Changes(FrameId f) {
        std::vector<intptr_t> out;
        for (const UiNotice& n : NoticesOf(7, f)) out.push_back(n.wparam);
        return out;
    }
    // A point of the slider at the given distance along it (x from its left, y its middle).
    void At(float along) { MoveTo(100.0f + along, 108.0f); }

    CtlSliderRange range{0, 0};
};

TEST(CtlSliderValue, OfAFraction) {
    // The value is rounded to the nearest: 0.54 of 0..10 is 5.4 and gives 5, 0.56 gives 6.
    // Fractions outside 0..1 end at the limits, and a range of one value gives that value for any
    // fraction.
    struct Case {
        int32_t minimum, maximum;
        float fraction;
        int32_t value;
    } cases[] = {{0, 10, 0.54f, 5}, {0, 10, 0.56f, 6}, {-5, 5, 0.5f, 0}, {-5, 5, 0.0f, -5}, {-5, 5, 1.0f, 5},
                 {3, 3, 0.7f, 3},   {3, 3, 1.0f, 3},   {0, 0, 0.5f, 0}, {0, 10, 2.0f, 10}, {0, 10, -1.0f, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CtlSliderValueOf(c.minimum, c.maximum, c.fraction), c.value)
            << c.minimum << ".." << c.maximum << " at " << c.fraction;
}

TEST_F(CtlSliderTest, MessageSeventyOnePlacesTheThumbWithoutNotifying) {
    FrameId f = Slider(0, 10);
    EXPECT_EQ(ThumbOffset(f), 0.0f);
    CtlSend71(f, 7);
    EXPECT_EQ(Value(f), 7);
    EXPECT_NEAR(ThumbOffset(f), 70.0f, 0.01f) << "0.7 of the free length";
    EXPECT_TRUE(Changes(f).empty());
    // Only the range changes here. The stored fraction 0.7 is applied to the new limits, 0.7 * 20
    // = 14, rather than the old value 7 being kept.
    CtlSliderRange wider{0, 20};
    CtlSend70(f, reinterpret_cast<intptr_t>(&wider));
    EXPECT_EQ(Value(f), 14) << "the fraction stays";
}

TEST_F(CtlSliderTest, ArrowKeysStepOnBothKindsOfSlider) {
    for (uint32_t style : {0u, uint32_t{kCtlSliderStyleVertical}}) {
        // The second slider's counts have to start at zero, as heard does, even if its frame id
        // repeats that of the destroyed one.
        ClearNotices();
        FrameId f = Slider(0, 3, style);
        FrameSetFocus(f);
        // This local type hides the harness's Step function for the rest of the block.
        struct Step {
            uint32_t key;
            int32_t value;
            bool notified;
        } steps[] = {{29, 0, false}, {31, 0, false}, {28, 1, true}, {30, 2, true},
                     {28, 3, true},  {28, 3, false}, {30, 3, false}, {31, 2, true}, {29, 1, true}};
        size_t heard = 0;
        for (const Step& s : steps) {
            PressKey(s.key);
            EXPECT_EQ(Value(f), s.value) << "style " << style << " key " << s.key;
            const std::vector<intptr_t> changes = Changes(f);
            EXPECT_EQ(changes.size(), heard + (s.notified ? 1 : 0)) << "style " << style << " key " << s.key;
            if (s.notified && !changes.empty()) { EXPECT_EQ(changes.back(), s.value); }
            heard = changes.size();
        }
        FrameDestroy(f);
    }
}

TEST_F(CtlSliderTest, DraggingTheThumbNotifiesOncePerValue) {
    FrameId f = Slider(0, 10);
    // The grab point lies 4 from the thumb's left, so the thumb's offset is the pointer's distance
    // minus 4 throughout the drag.
    At(4); // the thumb's centre
    Press(0);
    EXPECT_EQ(NoticesOf(6, f).size(), 1u);
    // Over a hundred small moves pass, yet only ten notices may come, one for each new value. The
    // last moves go beyond 104, where the fraction is already 1, and must add nothing.
    for (float along = 5; along <= 110; along += 1) At(along);
    EXPECT_EQ(Changes(f), (std::vector<intptr_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    At(4 + 43); // 0.43: back to 4
    Release(0);
    ASSERT_EQ(NoticesOf(8, f).size(), 1u);
    EXPECT_EQ(NoticesOf(8, f)[0].wparam, 4);
    EXPECT_EQ(Value(f), 4);
    EXPECT_NEAR(ThumbOffset(f), 40.0f, 0.01f) << "snapped to the value's place";
}

TEST_F(CtlSliderTest, AHeldClickOnTheTrackStepsTowardsIt) {
    FrameId f = Slider(0, 10);
    // The thumb would be centred on the click at offset 84 - 4 = 80 of 100, which is value 8.
    At(84); // fraction 0.8
    Press(0);
    EXPECT_EQ(Value(f), 1) << "one step at once";
    // The slices are short because the checks sit close to the repeat times: 0.2 s is before the
    // first repeat at 0.25 s, 0.3 s is after it, and 0.4 s is after the next at 0.35 s.
    Advance(0.2f, 0.01f);
    EXPECT_EQ(Value(f), 1);
    Advance(0.1f, 0.01f);
    EXPECT_EQ(Value(f), 2) << "again after 0.25 s";
    Advance(0.1f, 0.01f);
    EXPECT_EQ(Value(f), 3) << "then every tenth of a second";
    // A whole second would allow about ten more steps. The value must stop at 8 and not overshoot
    // or swing back.
    Advance(1.0f, 0.05f);
    EXPECT_EQ(Value(f), 8) << "until the thumb reaches the click";
    Release(0);
    ASSERT_EQ(NoticesOf(8, f).size(), 1u);
    EXPECT_EQ(NoticesOf(8, f)[0].wparam, 8);
    EXPECT_EQ(Changes(f), (std::vector<intptr_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(CtlSliderTest, ReleasingStopsTheStepping) {
    FrameId f = Slider(0, 10);
    // The click is at the far end, fraction 1, so a timer still running after the release would
    // carry the value well past 1 in the second that follows.
    At(104);
    Press(0);
    Release(0);
    Advance(1.0f);
    EXPECT_EQ(Value(f), 1);
}

TEST_F(CtlSliderTest, ARangeOfOneValueAlwaysReportsTheMinimumAndNeverSteps) {
    FrameId f = Slider(3, 3);
    EXPECT_EQ(Value(f), 3);
    CtlSend71(f, 3);
    EXPECT_EQ(Value(f), 3);
    FrameSetFocus(f);
    PressKey(28);
    PressKey(31);
    EXPECT_EQ(Value(f), 3);
    // The frame is now exactly as wide as the thumb, so the free length is 8 - 8 = 0 and a pointer
    // position cannot simply be divided by it.
    FrameSetRect(f, FramePoint{100, 100}, FrameSize{8, 16}); // no free length either
    Step(0.016f);
    At(2);
    Press(0);
    At(200);
    Advance(1.0f);
    Release(0);
    EXPECT_EQ(Value(f), 3);
    EXPECT_TRUE(Changes(f).empty());
    // The release is still reported once with the value, although nothing changed in between.
    ASSERT_EQ(NoticesOf(8, f).size(), 1u);
    EXPECT_EQ(NoticesOf(8, f)[0].wparam, 3);
    EXPECT_EQ(FrameCalcSize(f, FrameSize{500, 500}).w, 0.0f);
}

TEST_F(CtlSliderTest, SizesFromTheMetricsASkinMayAnswer) {
    FrameId plain = Slider(0, 10);
    FrameId vertical = Slider(0, 10, kCtlSliderStyleVertical);
    FrameSize s = FrameCalcSize(plain, FrameSize{500, 500});
    // The wanted length follows the span of the range: 80 for the ten steps of 0..10, and 0 for
    // 3..3 in the test above.
    EXPECT_EQ(s.w, 80.0f);
    EXPECT_EQ(s.h, 16.0f);
    s = FrameCalcSize(vertical, FrameSize{500, 500});
    EXPECT_EQ(s.w, 8.0f);
    EXPECT_EQ(s.h, 40.0f);
    g_skinMetrics = SliderMetrics{20.0f, 10.0f, 6.0f};
    // The range member still holds 0..10 from the Slider calls. The skin's second metric gives the
    // length, 10 steps of 10 = 100, whatever the frame's actual width of 106.
    FrameId skinned = CreateAt(&SkinnedSliderProc, FrameRect{100, 300, 206, 320}, 0, 3, reinterpret_cast<intptr_t>(&range));
    s = FrameCalcSize(skinned, FrameSize{500, 500});
    EXPECT_EQ(s.h, 20.0f) << "the skin's track thickness";
    EXPECT_EQ(s.w, 100.0f);
    CtlSend71(skinned, 5);
    Step(0.016f);
    ASSERT_EQ(Models(skinned, 5).size(), 1u);
    EXPECT_NEAR(Models(skinned, 5)[0].rect.x2 - Models(skinned, 5)[0].rect.x1, 6.0f, 0.5f) << "the skin's thumb";
    EXPECT_NEAR(ThumbOffset(skinned), 50.0f, 0.01f) << "half of 106 - 6";
}

TEST_F(CtlSliderTest, FallbackTrackAndThumbColours) {
    FrameId f = Slider(0, 10);
    std::vector<UiModel> track = Models(f, 4), thumb = Models(f, 5);
    ASSERT_EQ(track.size(), 1u);
    ASSERT_EQ(thumb.size(), 1u);
    EXPECT_TRUE(Near(track[0].texel, kCtlSliderTrack)) << std::hex << track[0].texel;
    EXPECT_TRUE(Near(thumb[0].texel, kCtlSliderThumb)) << std::hex << thumb[0].texel;
    // The track is a strip 4 high inside the 16 high frame, but it runs the full width, past the
    // thumb's free length.
    EXPECT_NEAR(track[0].rect.y2 - track[0].rect.y1, 4.0f, 0.5f);
    EXPECT_NEAR(track[0].rect.x2 - track[0].rect.x1, 108.0f, 0.5f);
    FrameEnable(f, 0);
    // The disabled colour shows only in a new drawing, so a frame step has to come before the
    // models are read again.
    Step(0.016f);
    thumb = Models(f, 5);
    ASSERT_EQ(thumb.size(), 1u);
    EXPECT_TRUE(Near(thumb[0].texel, kCtlSliderThumbDisabled)) << std::hex << thumb[0].texel;
}

// --- Misuse -----------------------------------------------------------------------------------

HV_CHILD_CASE(CtlSliderValueOutsideTheRange) {
    UiHarnessChild h;
    CtlSliderRange r{0, 10};
    // 11 is the first value above the maximum, so this also guards against a check that is off by
    // one.
    CtlSend71(h.Create(&CtlSliderProc, 0, 0, reinterpret_cast<intptr_t>(&r)), 11);
}
HV_CHILD_CASE(CtlSliderRangeMissing) {
    UiHarnessChild h;
    CtlSend70(h.Create(&CtlSliderProc), 0);
}

TEST(CtlSliderMisuse, IsAsserted) {
    // Each entry pairs a child case, by name, with the module and number its assertion must carry.
    // Renaming a case or renumbering an assertion needs the same change here.
    HvExpectAsserts({{"CtlSliderValueOutsideTheRange", "CtlSlider", 210}, {"CtlSliderRangeMissing", "CtlSlider", 200}});
}

} // namespace

} // namespace ctl_ctl_slider_test
