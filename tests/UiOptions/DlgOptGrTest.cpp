// The graphics page of the options window on the recording device: its display-mode list from
// the device's modes, confirmation and revert of a new mode, a refused mode, multisampling,
// the interface scale and the quality level.
#include "tests/UiOptions/UiOptionsSupport.h"

#include "Engine/Controls/CtlSlider.h"
#include "Engine/Frames/FrTest.h"
#include "Exe/ExeEntry.h"
#include "Engine/Frames/FrUiScale.h"
#include "Ui/Dialogs/DlgOptGr.h"
#include "Ui/Dialogs/DlgOptGrAdvanced.h"
#include "Exe/ExeTest.h"

#include <gtest/gtest.h>

namespace {

// The page runs on the recording device, so a mode change only alters recorded settings. Modes,
// the setting in force and any failure condition are prepared through the harness, and the page
// then acts on them. The lists build on what was set before Open.
class DlgOptGrTest : public OptionsHarness {
public:
    FrameId Open() {
        page = CreateAt(&DlgOptGrProc, FrameRect{0, 0, 600, 700}, 0, 7, 0, L"Graphics");
        Step(0.016f);
        return page;
    }
    FrameId Of(uint32_t id) const { return FrameGetChild(page, id); }

    FrameId page = 0;
};

// Width, height, colour depth and refresh rate, out of order on purpose for the sorting checks.
// Three sizes survive the page's filter: 800 x 600, 1024 x 768 and 1280 x 1024. With the three
// window entries in front, they become list items 3, 4 and 5, which the tests below use as plain
// indices.
const std::vector<OptMode> kDevice = {
    {1024, 768, 32, 75}, {1024, 768, 32, 60}, {1024, 768, 16, 60}, {640, 480, 32, 60},   {1280, 1024, 24, 60},
    {800, 600, 32, 60},  {800, 600, 32, 60},  {0, 0, 32, 60},      {99999, 99999, 32, 60},
};

TEST_F(DlgOptGrTest, ModesAreGroupedBySizeSortedAndCheckedForSense) {
    SetModes(kDevice);
    UseWindow(1024, 768);
    Open();
    const FrameId modes = Of(kDlgOptGrChildResolution);
    EXPECT_EQ(Texts(modes), (std::vector<std::wstring>{L"Window", L"Borderless", L"Full-screen window", L"800 x 600",
                                                      L"1024 x 768", L"1280 x 1024"}))
        << "below 800 x 600, below 24 bits, no size or an impossible size: not listed";
    EXPECT_GE(LogCount(L"impossible sizes"), 1u);

    // 1024 x 768 once, with the rates default, 60, 75 (the 16-bit mode adds nothing).
    Choose(modes, 4);
    const FrameId rates = Of(kDlgOptGrChildRefresh);
    // The device names 75 before 60, so the order here comes from sorting. The value 0 stands for
    // the default rate.
    EXPECT_EQ(Values(rates), (std::vector<uint32_t>{0, 60, 75}));
    EXPECT_EQ(Texts(rates), (std::vector<std::wstring>{L"Default", L"60 Hz", L"75 Hz"}));
    EXPECT_TRUE(Enabled(rates));
    // A mode listed twice is one rate.
    Choose(modes, 3);
    EXPECT_EQ(Values(rates), (std::vector<uint32_t>{0, 60}));
    // A window entry has the default rate only, and the list is disabled.
    Choose(modes, 1);
    EXPECT_EQ(Values(rates), (std::vector<uint32_t>{0}));
    EXPECT_FALSE(Enabled(rates));
}

TEST_F(DlgOptGrTest, ADeviceWithoutModesOffersTheWindowsOnly) {
    // No modes were given to the device, which leaves only the window entries. The first is
    // selected because a plain window is in use.
    UseWindow(1024, 768);
    Open();
    EXPECT_EQ(Values(Of(kDlgOptGrChildResolution)), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(CtlDropListGetSel(Of(kDlgOptGrChildResolution)), 0);
}

TEST_F(DlgOptGrTest, ANewResolutionIsUndoneWhenNotConfirmedInFifteenSeconds) {
    SetModes(kDevice);
    // Starting at a definite rate of 60 makes the revert provable: the new mode uses the default
    // rate 0, so a rate that was not restored would remain 0.
    UseFullScreen(800, 600, 60);
    Open();
    const FrameId modes = Of(kDlgOptGrChildResolution);
    ASSERT_EQ(CtlDropListGetSel(modes), 3) << "the page shows the mode in force";
    EXPECT_EQ(SelectedValue(Of(kDlgOptGrChildRefresh)), 60u);

    Choose(modes, 4); // 1024 x 768 at the default rate
    EXPECT_EQ(Prop(GrSettingsFullScreen, GrPropWidth), 1024u);
    // Setting 8 holds the refresh rate, and 0 asks for the default.
    EXPECT_EQ(Prop(GrSettingsFullScreen, 8), 0u);
    const FrameId countdown = Of(kDlgOptGrChildCountdown);
    ASSERT_TRUE(countdown) << "another full-screen resolution asks for confirmation";
    // The two advances bracket the limit: at 14.5 seconds the question is still open, at 15.5 it
    // has run out.
    Advance(14.5f);
    EXPECT_TRUE(FrameIsValid(countdown));
    EXPECT_EQ(Prop(GrSettingsFullScreen, GrPropWidth), 1024u);
    Advance(1.0f);
    EXPECT_FALSE(FrameIsValid(countdown));
    EXPECT_EQ(Prop(GrSettingsFullScreen, GrPropWidth), 800u);
    EXPECT_EQ(Prop(GrSettingsFullScreen, GrPropHeight), 600u);
    EXPECT_EQ(Prop(GrSettingsFullScreen, 8), 60u) << "the refresh rate comes back too";
    // The stored preference has to return as well, or the next start would use the rate that was
    // never confirmed.
    EXPECT_EQ(PrGetNumber(13), 60u);
    EXPECT_EQ(CtlDropListGetSel(modes), 3);
    EXPECT_FALSE(Of(kDlgOptGrChildCountdown)) << "the revert asks nothing";

    // Kept: the new mode becomes the one a later revert returns to.
    Choose(modes, 5);
    ASSERT_TRUE(Of(kDlgOptGrChildCountdown));
    // In the countdown box, child 6 keeps the mode and child 4 refuses it. Notification 6 is the
    // click of a button.
    FrameNotify(FrameGetChild(Of(kDlgOptGrChildCountdown), 6), 6, 0, 0);
    EXPECT_FALSE(Of(kDlgOptGrChildCountdown));
    EXPECT_EQ(Prop(GrSettingsFullScreen, GrPropWidth), 1280u);
    // A different rate at the same size is enough to ask again.
    Choose(Of(kDlgOptGrChildRefresh), 1); // 60 Hz
    ASSERT_TRUE(Of(kDlgOptGrChildCountdown));
    FrameNotify(FrameGetChild(Of(kDlgOptGrChildCountdown), 4), 6, 0, 0); // refused
    // The refusal returns to 1280 x 1024 at the default rate, the mode just kept, and not to the
    // 800 x 600 the page opened with.
    EXPECT_EQ(Prop(GrSettingsFullScreen, GrPropWidth), 1280u);
    EXPECT_EQ(Prop(GrSettingsFullScreen, 8), 0u);
    EXPECT_TRUE(OptPlatformLog().alerts.empty());
}

TEST_F(DlgOptGrTest, AWindowEntryAppliesWithoutQuestion) {
    SetModes(kDevice);
    UseFullScreen(1024, 768, 60);
    Open();
    // Item 1 is the borderless window. It takes effect at once, switching the active set and
    // writing both the setting and its preferences.
    Choose(Of(kDlgOptGrChildResolution), 1);
    EXPECT_FALSE(Of(kDlgOptGrChildCountdown));
    EXPECT_EQ(Active(), uint32_t(GrSettingsWindowed));
    EXPECT_EQ(Prop(GrSettingsWindowed, GrPropBorderless), 1u);
    EXPECT_EQ(PrGetNumber(38), 1u);
    EXPECT_EQ(PrGetFlag(46), 1u);
    // Back to full screen: a question.
    Choose(Of(kDlgOptGrChildResolution), 4);
    // The full-screen set still holds 1024 x 768, so the size is not new; leaving the window is
    // what calls for the question.
    EXPECT_TRUE(Of(kDlgOptGrChildCountdown));
    EXPECT_EQ(Active(), uint32_t(GrSettingsFullScreen));
}

TEST_F(DlgOptGrTest, AModeTheDeviceRefusesIsUndoneAndReported) {
    SetModes(kDevice);
    UseFullScreen(800, 600, 60);
    Open();
    // The display cannot take 1280 x 1024.
    FailWhile([] { return Prop(GrSettingsFullScreen, GrPropWidth) == 1280; });
    Choose(Of(kDlgOptGrChildResolution), 5);
    EXPECT_EQ(Prop(GrSettingsFullScreen, GrPropWidth), 800u);
    EXPECT_EQ(Prop(GrSettingsFullScreen, 8), 60u);
    // A mode that never came up has nothing to confirm, so a message takes the place of the
    // countdown.
    EXPECT_FALSE(Of(kDlgOptGrChildCountdown));
    EXPECT_TRUE(Of(kDlgOptGrChildFailure)) << "the failure message";
    EXPECT_TRUE(OptPlatformLog().alerts.empty());
    EXPECT_EQ(OptPlatformLog().stops, 0);
    EXPECT_EQ(ExeGetExitCode(), 0) << "a mode undone is no failure of the run";
}

TEST_F(DlgOptGrTest, WhenThePreviousModeCannotComeBackTheProgramEnds) {
    // The display goes either as the new mode is applied or while its countdown runs out.
    for (const bool inCountdown : {false, true}) {
        SCOPED_TRACE(inCountdown ? "the countdown ran out" : "the new mode was refused");
        // The log is emptied in each pass, as the checks below expect exactly one alert and one
        // stop.
        OptPlatformLog() = {};
        SetModes(kDevice);
        UseFullScreen(800, 600, 60);
        Open();
        // In this pass the new mode must first be accepted, so the failure is switched on only
        // after the countdown has appeared.
        if (inCountdown) {
            Choose(Of(kDlgOptGrChildResolution), 4);
            ASSERT_TRUE(Of(kDlgOptGrChildCountdown));
            EXPECT_EQ(ExeGetExitCode(), 0);
        }
        // Every setting now fails, including the old mode, so the revert has nowhere to go.
        FailWhile([] { return true; }); // the display is gone
        if (inCountdown)
            Advance(15.5f);
        else
            Choose(Of(kDlgOptGrChildResolution), 5);
        // Stops the test if there is no alert, since the next line reads the first one.
        ASSERT_EQ(OptPlatformLog().alerts.size(), 1u);
        EXPECT_EQ(OptPlatformLog().alerts[0], std::string(ConstTxtEmbGet(60)));
        EXPECT_EQ(OptPlatformLog().stops, 1);
        // With the display gone, a message inside the page could not be seen; the platform alert
        // carries the text instead.
        EXPECT_FALSE(Of(kDlgOptGrChildFailure));
        // Whoever started the client learns that the run failed.
        EXPECT_EQ(ExeGetExitCode(), kDlgOptGrExitNoDisplayMode);
        // The exit code belongs to the whole process. Cleared here, it lets the second pass check
        // for 0 before its failure, and leaves nothing for later tests.
        ExeSetExitCode(0);
        FailWhile([] { return false; });
        FrameDestroy(page);
    }
}

TEST_F(DlgOptGrTest, MultisamplingOffersWhatTheDeviceCan) {
    // Each capability bit adds one item: 0x400 gives value 1, 0x800 gives 2, 0x1000 gives 3 and
    // 0x2000 gives 4. So 0x400 with 0x1000 offers 1 and 3, and 0x3C00 offers all four. Value 0 is
    // there even without a bit.
    struct Case {
        uint32_t caps;
        std::vector<uint32_t> values;
    };
    const Case cases[] = {{0, {0}}, {0x400 | 0x1000, {0, 1, 3}}, {0x3C00, {0, 1, 2, 3, 4}}};
    UseWindow(1024, 768);
    for (const Case& c : cases) {
        SetProp(GrSettingsWindowed, GrPropCaps, c.caps);
        // The highest offered value is in force, so the selection has to be found by value: in the
        // second case 3 sits at index 2.
        SetProp(GrSettingsWindowed, GrPropMultisample, c.values.back());
        Open();
        const FrameId list = Of(kDlgOptGrChildMultiSample);
        EXPECT_EQ(Values(list), c.values) << c.caps;
        EXPECT_EQ(SelectedValue(list), c.values.back()) << c.caps;
        FrameDestroy(page);
    }
    // Choosing writes both sets and the preference; a full-screen lock keeps set 0.
    SetProp(GrSettingsFullScreen, GrPropBackEndOption, 1);
    // This option in the full-screen set is the lock: the choice below changes the window set and
    // the preference but not set 0.
    SetProp(GrSettingsFullScreen, GrPropMultisample, 0);
    SetProp(GrSettingsWindowed, GrPropMultisample, 0);
    Open();
    // The capabilities of the last case are still in force, so index 2 is value 2.
    Choose(Of(kDlgOptGrChildMultiSample), 2);
    EXPECT_EQ(Prop(GrSettingsWindowed, GrPropMultisample), 2u);
    EXPECT_EQ(Prop(GrSettingsFullScreen, GrPropMultisample), 0u);
    EXPECT_EQ(PrGetValue(1), 2u);
    EXPECT_FALSE(Of(kDlgOptGrChildCountdown));
    // A value the list does not offer leaves the selection and is logged.
    SetProp(GrSettingsWindowed, GrPropMultisample, 9);
    Step(0.016f);
    // A new layout makes the page read the settings again, which is when it meets the 9.
    FrameInvalidateLayout(page);
    Step(0.016f);
    EXPECT_EQ(SelectedValue(Of(kDlgOptGrChildMultiSample)), 2u);
    EXPECT_GE(LogCount(L"multisample value 9"), 1u);
}

TEST_F(DlgOptGrTest, TheScaleListNeedsRoomAndNoLock) {
    // Both sides must exceed 800 x 600. At 1024 x 600 the width would do but the height does not,
    // and 801 x 601 is just enough. A lock disables the list at any of the sizes, shown here at
    // 1024 x 768.
    struct Case {
        uint32_t width, height, locked;
        bool enabled;
    };
    const Case cases[] = {{800, 600, 0, false}, {801, 601, 0, true}, {1024, 768, 1, false}, {1024, 600, 0, false}};
    for (const Case& c : cases) {
        UseWindow(c.width, c.height);
        FrameUiSizeSetLocked(c.locked);
        FrameUiSizeSet(1);
        Open();
        const FrameId list = Of(kDlgOptGrChildScale);
        EXPECT_EQ(Enabled(list) != 0, c.enabled) << c.width << " x " << c.height << " lock " << c.locked;
        // The list index is the scale plus one, so scale 1 shows as index 2. A disabled list shows
        // index 0 although scale 1 was asked for.
        EXPECT_EQ(CtlDropListGetSel(list), c.enabled ? 2 : 0) << c.width << " x " << c.height;
        FrameDestroy(page);
        // Lock and scale do not belong to the page and survive its end, so each pass puts them
        // back for the next.
        FrameUiSizeSetLocked(0);
        FrameUiSizeSet(0);
    }
    UseWindow(1024, 768);
    Open();
    Choose(Of(kDlgOptGrChildScale), 3);
    EXPECT_EQ(FrameUiSizeGet(), 2);
    EXPECT_EQ(PrGetValue(kPrValUiScale), 2u);
    FrameUiSizeSet(0);
}

TEST_F(DlgOptGrTest, TheQualityLevelSetsEverythingItStandsFor) {
    // One row is a slider level and what it must write. Level 2, for example, means terrain 3,
    // reflections 2, shader 3, shadows 3, no forced filtering, full texture detail and
    // post-processing on. Levels 2 and 3 share terrain and shader, so only the other columns tell
    // them apart.
    struct Case {
        int32_t level;
        uint32_t terrain, reflections, shader, shadows, filter, detail, post, player;
    };
    const Case cases[] = {
        {0, 1, 0, 1, 1, 0, 1, 0, 0},
        {1, 2, 1, 2, 2, 0, 0, 0, 0},
        {2, 3, 2, 3, 3, 0, 0, 1, 0},
        {3, 3, 3, 3, 4, 1, 0, 1, 1},
    };
    UseWindow(1024, 768);
    Open();
    for (const Case& c : cases) {
        Slide(Of(kDlgOptGrChildQuality), c.level);
        const OptNbState& nb = OptNb();
        EXPECT_EQ(nb.map[2], c.terrain) << c.level;
        EXPECT_EQ(nb.map[1], c.reflections) << c.level;
        EXPECT_EQ(nb.shadows, c.shadows) << c.level;
        EXPECT_EQ(nb.postOn, c.post) << c.level;
        // Terrain has to be applied last, after the other values it may depend on have been set.
        EXPECT_EQ(nb.calls.back(), "ApplyTerrain") << c.level;
        // Both the full-screen and the window set are written, so a later switch between them
        // keeps the quality.
        for (uint32_t set : {0u, 2u}) {
            EXPECT_EQ(Prop(set, GrPropShaderQuality), c.shader) << c.level;
            EXPECT_EQ(Prop(set, GrPropShaderRefresh), c.filter) << c.level;
            EXPECT_EQ(Prop(set, GrPropTextureReduction), c.detail) << c.level;
        }
        EXPECT_EQ(PrGetValue(kPrValTerrainQuality), c.terrain);
        EXPECT_EQ(PrGetValue(kPrValReflections), c.reflections);
        EXPECT_EQ(PrGetValue(3), c.shader);
        EXPECT_EQ(PrGetValue(kPrValShadowQuality), c.shadows);
        EXPECT_EQ(PrGetNumber(23), c.filter);
        EXPECT_EQ(PrGetNumber(22), c.detail);
        EXPECT_EQ(PrGetFlag(44), c.post);
        EXPECT_EQ(PrGetFlag(82), c.player);
        // The advanced panel shows the new values.
        const FrameId advanced = Of(kDlgOptGrChildAdvanced);
        // The panel is a child of this page and stays open throughout, so it has to be refreshed
        // by the slider change and not by being opened again.
        EXPECT_EQ(SelectedValue(FrameGetChild(advanced, kDlgOptAdvChildTerrain)), c.terrain);
        EXPECT_EQ(SelectedValue(FrameGetChild(advanced, kDlgOptAdvChildShadows)), c.shadows);
        // The level read back from what it set.
        FrameInvalidateLayout(page);
        Step(0.016f);
        // Nothing stores the level for this check but the settings themselves: each row must lead
        // back to its own level, or the slider would jump after a layout.
        EXPECT_EQ(int32_t(CtlGet72(Of(kDlgOptGrChildQuality))), c.level);
    }
}

TEST_F(DlgOptGrTest, ATerrainQualityOutsideItsRangeIsTakenAsTheLowest) {
    // The quality levels use terrain 1 to 3, so 7 matches none. It is set before Open, and the
    // page must log it and show level 0 instead of failing or picking the top level.
    OptNb().map[2] = 7;
    UseWindow(1024, 768);
    Open();
    EXPECT_EQ(CtlGet72(Of(kDlgOptGrChildQuality)), 0u);
    EXPECT_GE(LogCount(L"terrain quality 7"), 1u);
}

} // namespace
