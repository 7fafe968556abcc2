// The advanced graphics panel: what it shows, what each change writes (and leaves alone), the
// gamma scale, the frame-rate list under the "fps" option and the automatic detection.
#include "tests/UiOptions/UiOptionsSupport.h"

#include "Core/ParamTesting.h"
#include "Ui/Dialogs/DlgOptGrAdvanced.h"

#include <gtest/gtest.h>

namespace {

// Opens the panel by itself, without the graphics page around it, so the notices counted in these
// tests are those the panel sends. Device settings and preferences are prepared first, then Open
// builds the panel from them.
class DlgOptGrAdvancedTest : public OptionsHarness {
public:
    // Parsed options outlive a panel, so without this reset the "-fps 20" of one test would still
    // disable the frame-rate list in the next.
    void TearDown() override {
        ParamResetForTest();
        OptionsHarness::TearDown();
    }
    FrameId Open() {
        panel = CreateAt(&DlgOptGrAdvancedProc, FrameRect{0, 0, 600, 600}, 0, 2, 0, L"Advanced");
        Step(0.016f);
        return panel;
    }
    FrameId Of(uint32_t id) const { return FrameGetChild(panel, id); }

    FrameId panel = 0;
};

// Gamma is fixed point with 65536 as 1.0, and the slider's 0 to 1000 spans 32768 (0.5) to 229376
// (3.5). One slider step is 196.608, so 166 gives 32768 + 32636.9, cut to 65404. Values outside
// either range are clamped to its ends.
TEST(DlgOptGamma, SliderAndGammaConvert) {
    struct Case {
        int32_t slider;
        uint32_t gamma;
    };
    const Case cases[] = {{166, 65404}, {0, 32768}, {1000, 229376}, {-5, 32768}, {5000, 229376}};
    for (const Case& c : cases) EXPECT_EQ(DlgOptGammaOfSlider(c.slider), c.gamma) << c.slider;
    EXPECT_EQ(DlgOptSliderOfGamma(0), 166) << "a stored 0 means 1.0";
    EXPECT_EQ(DlgOptSliderOfGamma(32768), 0);
    EXPECT_EQ(DlgOptSliderOfGamma(229376), 1000);
    // The largest unsigned value must land on the top end and not be taken for a negative number.
    EXPECT_EQ(DlgOptSliderOfGamma(0xFFFFFFFFu), 1000);
}

TEST_F(DlgOptGrAdvancedTest, ShowsTheValuesInForce) {
    UseWindow(1024, 768);
    OptNb().map[2] = 3;
    OptNb().map[1] = 1;
    OptNb().shadows = 4;
    SetProp(GrSettingsWindowed, GrPropShaderQuality, 2);
    SetProp(GrSettingsWindowed, GrPropTextureReduction, 1);
    SetProp(GrSettingsWindowed, GrPropShaderRefresh, 1);
    SetProp(GrSettingsWindowed, GrPropVsync, 0);
    // Gamma goes into the full-screen set although a window is in use. The 0 stored there appears
    // as slider position 166, which stands for 1.0.
    SetProp(GrSettingsFullScreen, GrPropGamma, 0);
    PrSetValue(kPrValFpsLimit, 2);
    PrSetFlag(84, 1);
    Open();
    EXPECT_EQ(SelectedValue(Of(kDlgOptAdvChildTerrain)), 3u);
    EXPECT_EQ(SelectedValue(Of(kDlgOptAdvChildReflections)), 1u);
    EXPECT_EQ(SelectedValue(Of(kDlgOptAdvChildShadows)), 4u);
    EXPECT_EQ(SelectedValue(Of(kDlgOptAdvChildShaders)), 2u);
    EXPECT_EQ(SelectedValue(Of(kDlgOptAdvChildTextures)), 1u);
    EXPECT_EQ(SelectedValue(Of(kDlgOptAdvChildFpsLimit)), 2u);
    EXPECT_EQ(Checked(Of(kDlgOptAdvChildForceFiltering)), 1u);
    EXPECT_EQ(Checked(Of(kDlgOptAdvChildVsync)), 0u);
    EXPECT_EQ(Checked(Of(kDlgOptAdvChildNoLod)), 1u);
    EXPECT_EQ(CtlGet72(Of(kDlgOptAdvChildGamma)), 166u);
    // A value no item offers leaves the selection (logged).
    OptNb().map[2] = 9;
    // Makes the panel read its values again. The terrain list cannot show 9, so it keeps the 3
    // from the opening.
    CtlCmd70(panel);
    EXPECT_EQ(SelectedValue(Of(kDlgOptAdvChildTerrain)), 3u);
    EXPECT_GE(LogCount(L"value 9 in force"), 1u);
}

// The panel is laid out before the check boxes' labels are decoded: once they arrive, each box
// is laid out again as wide as its whole label (not cut after its first letters).
TEST_F(DlgOptGrAdvancedTest, CheckBoxesTakeTheWidthOfTheirLabelsOnceTheyArrive) {
    UseWindow(1024, 768);
    Open();
    // Only now do the labels arrive; the step after it is the frame in which the boxes can be laid
    // out anew.
    PumpTexts();
    Step(0.016f);
    for (uint32_t box : {kDlgOptAdvChildForceFiltering, kDlgOptAdvChildPostProcess, kDlgOptAdvChildVsync,
                         kDlgOptAdvChildPlayerResolution, kDlgOptAdvChildNoLod}) {
        SCOPED_TRACE(box);
        const FrameRect r = FrameGetFrameRect(Of(box));
        const FrameSize wanted = FrameCalcSize(Of(box), FrameSize{0.0f, 0.0f});
        // Guards the next check, which an empty label with almost no width would pass without
        // proving anything.
        EXPECT_GT(wanted.w, 40.0f) << "the label is measured";
        // The half unit allows for edges that were rounded to whole positions.
        EXPECT_GE(r.x2 - r.x1 + 0.5f, wanted.w);
    }
}

TEST_F(DlgOptGrAdvancedTest, ATerrainChangeLeavesTheDeviceSettingsItDoesNotName) {
    UseWindow(1024, 768);
    // Sets 0 and 2 are the full-screen and the window settings. Both start with the same values,
    // so a stray write to either one shows up.
    for (uint32_t set : {0u, 2u}) {
        SetProp(set, GrPropShaderQuality, 2);
        SetProp(set, GrPropTextureReduction, 1);
        SetProp(set, GrPropVsync, 1);
        SetProp(set, GrPropGamma, 40000);
    }
    Open();
    // The other lists and boxes change on screen without telling the panel.
    CtlSend81(Of(kDlgOptAdvChildShaders), 2);
    CtlSend81(Of(kDlgOptAdvChildTextures), 0);
    CtlSend71(Of(kDlgOptAdvChildVsync), 0);
    CtlSend71(Of(kDlgOptAdvChildGamma), 900);
    // Drops earlier notices, so the count below belongs to the terrain choice alone.
    ClearNotices();
    // The terrain values start at 1, so index 0 writes 1. The shader list works the same way:
    // index 2 writes 3.
    Choose(Of(kDlgOptAdvChildTerrain), 0);
    EXPECT_EQ(OptNb().map[2], 1u);
    EXPECT_EQ(PrGetValue(kPrValTerrainQuality), 1u);
    for (uint32_t set : {0u, 2u}) {
        EXPECT_EQ(Prop(set, GrPropShaderQuality), 2u);
        EXPECT_EQ(Prop(set, GrPropTextureReduction), 1u);
        EXPECT_EQ(Prop(set, GrPropVsync), 1u);
        EXPECT_EQ(Prop(set, GrPropGamma), 40000u);
    }
    EXPECT_EQ(NoticesOf(6, panel).size(), 1u) << "the page hears of every change";
    // Each with its own pending bit.
    Choose(Of(kDlgOptAdvChildShaders), 2);
    EXPECT_EQ(Prop(0, GrPropShaderQuality), 3u);
    EXPECT_EQ(Prop(2, GrPropShaderQuality), 3u);
    // The texture list still shows the 0 set behind the panel's back, and the shader change must
    // not carry it along.
    EXPECT_EQ(Prop(0, GrPropTextureReduction), 1u);
    Slide(Of(kDlgOptAdvChildGamma), 1000);
    EXPECT_EQ(Prop(0, GrPropGamma), 229376u);
    EXPECT_EQ(PrGetNumber(8), 229376u);
    Tick(Of(kDlgOptAdvChildVsync), false);
    EXPECT_EQ(Prop(2, GrPropVsync), 0u);
    EXPECT_EQ(PrGetFlag(65), 0u);
}

TEST_F(DlgOptGrAdvancedTest, PostProcessingOnlyWhereTheDeviceHasIt) {
    // The recording device is no Direct3D 9 device: the box is disabled and the preference
    // never changes.
    UseWindow(1024, 768);
    // The flag starts at 1 so that an unwanted write of 0 would be seen.
    PrSetFlag(44, 1);
    Open();
    EXPECT_FALSE(Enabled(Of(kDlgOptAdvChildPostProcess)));
    EXPECT_FALSE(Of(kDlgOptAdvChildInterface)) << "no interface line for another back end";
    Tick(Of(kDlgOptAdvChildPostProcess), false);
    // Changing reflections makes the panel apply its settings, which is the second way the
    // disabled box could have reached the preference or the device.
    Choose(Of(kDlgOptAdvChildReflections), 3);
    EXPECT_EQ(PrGetFlag(44), 1u);
    for (const std::string& call : OptNb().calls) EXPECT_EQ(call.find("PostProc"), std::string::npos) << call;
}

TEST_F(DlgOptGrAdvancedTest, TheFrameRateListYieldsToTheFpsOption) {
    UseWindow(1024, 768);
    Open();
    EXPECT_TRUE(Enabled(Of(kDlgOptAdvChildFpsLimit)));
    Choose(Of(kDlgOptAdvChildFpsLimit), 1);
    EXPECT_EQ(PrGetValue(kPrValFpsLimit), 1u);
    FrameDestroy(panel);
    // The option is parsed before the panel is opened again, and the fresh panel then starts with
    // its list disabled.
    ParamParseText(L"-fps 20");
    Open();
    EXPECT_FALSE(Enabled(Of(kDlgOptAdvChildFpsLimit)));
}

TEST_F(DlgOptGrAdvancedTest, AutomaticDetectionAppliesEverythingAtOnce) {
    UseWindow(1024, 768);
    // The starting vertical sync and gamma, like the two flags below, differ from what detection
    // should leave, so a setting it missed would stand out.
    for (uint32_t set : {0u, 2u}) {
        SetProp(set, GrPropVsync, 0);
        SetProp(set, GrPropGamma, 40000);
        SetProp(set, GrPropTextureReduction, 2);
    }
    PrSetFlag(82, 1);
    PrSetFlag(84, 1);
    Open();
    PrDeviceDefaults d{};
    // The expected values come from the same calculation the preferences use, so the test holds
    // whatever defaults it gives for this device.
    PrComputeDeviceDefaults(1, &d);
    ClearNotices();
    FrameNotify(Of(kDlgOptAdvChildAutoDetect), 6, 0, 0);
    EXPECT_EQ(OptNb().shadows, d.shadowQuality);
    EXPECT_EQ(OptNb().map[2], d.terrainQuality);
    EXPECT_EQ(OptNb().map[1], d.reflections);
    EXPECT_EQ(OptNb().map[3], 0u);
    for (uint32_t set : {0u, 2u}) {
        EXPECT_EQ(Prop(set, GrPropVsync), 1u);
        // This is slider position 166 converted back, not exactly 65536.
        EXPECT_EQ(Prop(set, GrPropGamma), 65404u);
        EXPECT_EQ(Prop(set, GrPropTextureReduction), d.textureLod);
        EXPECT_EQ(Prop(set, GrPropShaderRefresh), 0u);
    }
    EXPECT_EQ(PrGetFlag(82), 0u);
    EXPECT_EQ(PrGetFlag(84), 0u);
    EXPECT_EQ(PrGetFlag(65), 1u);
    EXPECT_EQ(NoticesOf(6, panel).size(), 1u) << "one pass";
}

} // namespace
