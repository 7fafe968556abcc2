// The sound page against a fake sound device in the neighbour table: volumes while the thumb
// moves, the switches and their enabling rules, the defaults, the output text and the plug-in
// icon.
#include "tests/UiOptions/UiOptionsSupport.h"

#include "Engine/Controls/CtlText.h"
#include "Ui/Dialogs/DlgOptSound.h"

#include <gtest/gtest.h>

namespace {

// Each test scripts the fake device through OptNb(), calls Open, plays the player's choices with
// Slide, Tick or a notification, and compares the fake device with the stored preferences. The
// device state is set before Open because many checks look at what the page shows once created. Of
// looks children up under the page opened last, so the loops destroy one page before opening the
// next.
class DlgOptSoundTest : public OptionsHarness {
public:
    FrameId Open() {
        page = CreateAt(&DlgOptSoundProc, FrameRect{0, 0, 600, 600}, 0, 8, 0, L"Sound");
        Step(0.016f);
        return page;
    }
    FrameId Of(uint32_t id) const { return FrameGetChild(page, id); }
    // Returns the coded source of the output text, not its decoded words, so a test can compare it
    // with an encoded text directly. An empty source gives an empty string without reading Data().
    std::wstring OutputSource() const {
        Array<wchar_t> source;
        CtlTextGetSource(Of(kDlgOptSndChildOutput), &source);
        return source.Count() ? std::wstring(source.Data()) : std::wstring();
    }

    FrameId page = 0;
};

TEST_F(DlgOptSoundTest, VolumesChangeAsTheThumbMoves) {
    struct Case {
        uint32_t slider;
        int32_t channel; // -1 master
        uint32_t number;
    };
    // The three numbers follow no common order: the music slider drives channel 3 and preference
    // 27, the effect slider channel 1 and preference 26.
    const Case cases[] = {{kDlgOptSndChildMaster, -1, 39}, {kDlgOptSndChildMusic, 3, 27},
                          {kDlgOptSndChildBackground, 0, 24}, {kDlgOptSndChildEffect, 1, 26},
                          {kDlgOptSndChildDialog, 4, 25},     {kDlgOptSndChildUi, 2, 28}};
    // 0.3 differs from the fake's starting 0.75, so a slider at 30 must have read the device.
    OptNb().channel[3] = 0.3f;
    Open();
    EXPECT_EQ(CtlGet72(Of(kDlgOptSndChildMusic)), 30u) << "sliders show the sound layer's volumes";
    EXPECT_EQ(CtlGet72(Of(kDlgOptSndChildMaster)), 100u);
    // Each slider gets its own value (10, 17, 24, 31, 38, 45), so one wired to the wrong channel
    // or preference fails. Music, second in the table, is moved to 17 and must give level 0.17 and
    // number 17.
    int32_t value = 10;
    for (const Case& c : cases) {
        Slide(Of(c.slider), value);
        const float level = c.channel < 0 ? OptNb().master : OptNb().channel[c.channel];
        EXPECT_FLOAT_EQ(level, float(value) * 0.01f) << c.slider;
        EXPECT_EQ(PrGetNumber(c.number), uint32_t(value)) << c.slider;
        value += 7;
    }
    Slide(Of(kDlgOptSndChildQuality), 4);
    EXPECT_EQ(OptNb().quality, 4);
    EXPECT_EQ(PrGetNumber(19), 4u);
}

TEST_F(DlgOptSoundTest, HardwareSoundAndItsEffects) {
    OptNb().hardware = 1;
    OptNb().eax = 1;
    Open();
    const FrameId hardware = Of(kDlgOptSndChildHardware3d), eax = Of(kDlgOptSndChildEax);
    EXPECT_TRUE(Enabled(hardware));
    EXPECT_EQ(Checked(hardware), 1u);
    EXPECT_TRUE(Enabled(eax));
    EXPECT_EQ(Checked(eax), 1u);
    // Off: the effects are unchecked, disabled and off.
    Tick(hardware, false);
    EXPECT_EQ(OptNb().hardware, 0u);
    EXPECT_EQ(PrGetFlag(56), 0u);
    EXPECT_FALSE(Enabled(eax));
    EXPECT_EQ(Checked(eax), 0u);
    EXPECT_EQ(OptNb().eax, 0u);
    EXPECT_EQ(PrGetFlag(54), 0u);
    // On again: the effects box comes back when the device offers them.
    Tick(hardware, true);
    EXPECT_EQ(OptNb().hardware, 1u);
    EXPECT_EQ(PrGetFlag(56), 1u);
    EXPECT_TRUE(Enabled(eax));
    // The box is only known to be enabled again at this point, so the test ticks it itself before
    // expecting the effects to be on.
    Tick(eax, true);
    EXPECT_EQ(OptNb().eax, 1u);
    EXPECT_EQ(PrGetFlag(54), 1u);
    // Background sound: the box is checked when it is off.
    Tick(Of(kDlgOptSndChildMuteBackground), true);
    EXPECT_EQ(OptNb().focus, 0u);
    EXPECT_EQ(PrGetFlag(55), 0u);
    Tick(Of(kDlgOptSndChildOptimizeStereo), true);
    EXPECT_EQ(OptNb().stereo, 1u);
    EXPECT_EQ(PrGetFlag(78), 1u);
}

TEST_F(DlgOptSoundTest, WhatTheDeviceOffersEnablesTheSwitches) {
    struct Case {
        uint32_t has3d, hasEax, hardware;
        bool hardwareEnabled, eaxEnabled;
    };
    // The hardware box needs only 3-D voices. The effects box needs 3-D voices, an effects-capable
    // device and hardware sound switched on, so each of the first three rows takes away one of
    // these and only the last enables both boxes.
    const Case cases[] = {{0, 1, 1, false, false}, {1, 0, 1, true, false}, {1, 1, 0, true, false},
                          {1, 1, 1, true, true}};
    for (const Case& c : cases) {
        OptNb().has3d = c.has3d;
        OptNb().hasEax = c.hasEax;
        OptNb().hardware = c.hardware;
        Open();
        EXPECT_EQ(Enabled(Of(kDlgOptSndChildHardware3d)) != 0, c.hardwareEnabled) << c.has3d << c.hasEax << c.hardware;
        EXPECT_EQ(Enabled(Of(kDlgOptSndChildEax)) != 0, c.eaxEnabled) << c.has3d << c.hasEax << c.hardware;
        FrameDestroy(page);
    }
}

TEST_F(DlgOptSoundTest, DefaultsWriteWhatTheSoundLayerReset) {
    // Start away from the defaults, in the device and in the preference, so that each reset value
    // shows up as a change.
    OptNb().hardware = 1;
    OptNb().stereo = 1;
    OptNb().master = 0.2f;
    PrSetNumber(39, 20);
    Open();
    FrameNotify(Of(kDlgOptSndChildDefaults), 6, 0, 0);
    // The fake's SndResetDefaults leaves the master volume alone, so the return from 0.2 to 1.0
    // must come from the page.
    EXPECT_FLOAT_EQ(OptNb().master, 1.0f);
    // The fake resets its channels to 0.8, not to the 0.75 they start with, so 80 shows that the
    // page stored what the device held after the reset.
    for (uint32_t number : {24u, 25u, 26u, 27u, 28u}) EXPECT_EQ(PrGetNumber(number), 80u) << number;
    EXPECT_EQ(PrGetNumber(39), 100u);
    EXPECT_EQ(PrGetNumber(19), 2u);
    EXPECT_EQ(PrGetFlag(56), 0u);
    EXPECT_EQ(PrGetFlag(78), 0u);
    EXPECT_EQ(CtlGet72(Of(kDlgOptSndChildMusic)), 80u) << "the page shows the settings again";
    EXPECT_EQ(Checked(Of(kDlgOptSndChildHardware3d)), 0u);
}

TEST_F(DlgOptSoundTest, OutputKindText) {
    struct Case {
        uint32_t kind;
        uint32_t text;
    };
    // Kinds 1 to 4 map to 83471 plus the kind, so kind 3 gives 83474. Zero and unknown kinds such
    // as 77 fall back to 83471.
    const Case cases[] = {{1, 83472}, {2, 83473}, {3, 83474}, {4, 83475}, {0, 83471}, {77, 83471}};
    for (const Case& c : cases) {
        OptNb().outputKind = c.kind;
        Open();
        // The kind's text is nested as a coded parameter inside text 83470, so the expected value
        // is built the same way.
        EXPECT_EQ(OutputSource(), std::wstring(TextEncodeParams(83470, kTextParamCoded1, TextEncode(c.text), 0u)))
            << c.kind;
        FrameDestroy(page);
    }
}

TEST_F(DlgOptSoundTest, ThePluginIconShowsAStatusOnly) {
    for (uint32_t status : {0u, 1u, 2u, 3u, 9u}) {
        OptNb().pluginStatus = status;
        Open();
        const FrameId icon = ChildNamed(L"SongWeaveStatus", page);
        ASSERT_TRUE(icon) << status;
        // The icon frame exists for every status tried; only 1, 2 and 3 give it a child 0, while 0
        // and the unknown 9 leave it without one.
        EXPECT_EQ(FrameGetChild(icon, 0) != 0, status >= 1 && status <= 3) << status;
        FrameDestroy(page);
    }
}

TEST_F(DlgOptSoundTest, NoSoundDeviceLeavesTheSwitchesOff) {
    UiNeighboursSet(nullptr); // nothing bound: a device that reports nothing
    Open();
    EXPECT_FALSE(Enabled(Of(kDlgOptSndChildHardware3d)));
    EXPECT_FALSE(Enabled(Of(kDlgOptSndChildEax)));
    EXPECT_EQ(OutputSource(), std::wstring(TextEncodeParams(83470, kTextParamCoded1, TextEncode(83471), 0u)));
    // Both choices are made with no neighbour bound to receive them. The volume must still reach
    // preference 27.
    Tick(Of(kDlgOptSndChildHardware3d), true);
    Slide(Of(kDlgOptSndChildMusic), 50);
    EXPECT_EQ(PrGetNumber(27), 50u);
}

} // namespace
