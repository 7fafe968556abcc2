// The graphics page on a Direct3D 9 window (Wine under Xvfb): the display modes the real
// adapter lists, sorted and each size once, and a window entry applied on the real device.
#include "tests/UiOptions/UiOptionsSupport.h"

#include "tests/Dx9/Dx9StackSupport.h"

#include "Ui/Dialogs/DlgOptGr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <utility>

namespace {

constexpr uint32_t kWidth = 1024, kHeight = 768;

class DlgOptGrWindowTest : public Dx9StackWindow<OptionsHarness, kWidth, kHeight> {};

TEST_F(DlgOptGrWindowTest, TheAdaptersModesAreListedOncePerSize) {
    // What the adapter offers, asked directly.
    std::set<std::pair<uint32_t, uint32_t>> sizes;
    for (uint32_t i = 0; i < 4096; ++i) {
        uint32_t w = 0, h = 0, depth = 0, rate = 0;
        if (!GrDeviceEnumModes(GrBackEndDx9, 0, i, &w, &h, &depth, &rate)) break;
        if (depth >= 24 && w >= 800 && h >= 600 && w <= 16384 && h <= 16384) sizes.insert({w, h});
    }
    const FrameId page = CreateAt(&DlgOptGrProc, FrameRect{0, 0, 600, 700}, 0, 7, 0, L"Graphics");
    Step(0.016f);
    const FrameId modes = FrameGetChild(page, kDlgOptGrChildResolution);
    const std::vector<std::wstring> texts = Texts(modes);
    ASSERT_EQ(texts.size(), 3 + sizes.size());
    EXPECT_EQ(texts[0], L"Window");
    auto expected = sizes.begin();
    for (size_t i = 3; i < texts.size(); ++i, ++expected) {
        unsigned w = 0, h = 0;
        ASSERT_EQ(swscanf(texts[i].c_str(), L"%u x %u", &w, &h), 2) << i;
        EXPECT_EQ(std::make_pair(uint32_t(w), uint32_t(h)), *expected) << i;
    }
    // The window in force is the first entry; another window variant applies without question.
    EXPECT_EQ(CtlDropListGetSel(modes), 0);
    Choose(modes, 1);
    EXPECT_FALSE(FrameGetChild(page, kDlgOptGrChildCountdown));
    EXPECT_FALSE(FrameGetChild(page, kDlgOptGrChildFailure));
    EXPECT_EQ(Prop(GrSettingsWindowed, GrPropBorderless), 1u);
    Choose(modes, 0);
    EXPECT_EQ(Prop(GrSettingsWindowed, GrPropBorderless), 0u);
    EXPECT_TRUE(OptPlatformLog().alerts.empty());
}

} // namespace
