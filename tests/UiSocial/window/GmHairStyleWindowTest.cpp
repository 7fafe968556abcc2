// The stylist window on the whole drawing stack (Direct3D 9 in a window, tests/support/UiGameWindow.h):
// after a hair-colour choice the preview doll wears the chosen look and draws the character's figure
// (the fixture's player composite, one solid colour) inside the preview, and nowhere left of the
// window.
#include "Client/Svc/Char/ChCliApi.h"
#include "Ui/Social/GmDoll.h"
#include "Ui/Social/GmHairStyle.h"

#include "Ui/Social/GmSocialTest.h"
#include "tests/support/UiGameWindow.h"

#include <gtest/gtest.h>

#include <algorithm>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uisocial_gm_hair_style_window_test {

namespace {

constexpr Color32 kClear = 0xFF102030u;

uint32_t Count(uint32_t field, uint32_t, uint32_t) {
    return field == 2 ? 6 : field == 1 ? 8 : 3;
}
const GmStylistHooks kHooks = {
    .Look = [] { return CharCliPackAppearanceField(3, 1); },
    .Count = &Count,
    .Credits = [](uint32_t) { return 1u; },
    .SessionFlag = [] { return 0u; },
    .Apply = [](uint32_t) { return 0; },
    .Random = [] { return 0u; },
};

class GmHairStyleWindowTest : public UiGameWindowFixture {
protected:
    void SetUp() override {
        UiGameWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        GmStylistSetHooks(&kHooks);
    }
    void TearDown() override {
        GmStylistSetHooks(nullptr);
        UiGameWindowFixture::TearDown();
    }
    UiGamePicture Cleared() {
        GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &kClear);
        return Shot();
    }
    static FrameSize Screen() { return FrameGetScreenSize(); }
    static uint32_t Column(float x) { return std::min(uint32_t(x * kUiGameWindowWidth / Screen().w), kUiGameWindowWidth - 1); }
    static uint32_t Row(float y) {
        const float row = float(kUiGameWindowHeight) - 1 - y * kUiGameWindowHeight / Screen().h;
        return uint32_t(std::clamp(row, 0.0f, float(kUiGameWindowHeight - 1)));
    }
    static uint32_t FigureWithin(const UiGamePicture& p, FrameId f) {
        const struct FrameRect r = FrameGetFrameRect(f);
        return p.Count(Column(r.x1), Row(r.y2), Column(r.x2) + 1, Row(r.y1) + 1, &UiGamePicture::ShowsPlayer);
    }
};

TEST_F(GmHairStyleWindowTest, ThePreviewDrawsTheFigureInTheChosenLook) {
    const struct FrameRect kAt{312, 134, 712, 634};
    const FrameId window = CreateAt(&GmHairStyleProc, kAt, 0x20, 61, 0, L"Hair");
    ASSERT_TRUE(FrameIsValid(window));
    const FrameId preview = FrameGetChild(window, kGmStylistChildPreview);
    ASSERT_NE(preview, FrameId(0));
    // Without a form the preview is placed by hand over the window's right half.
    FrameSetRect(preview, FramePoint{200.0f, 0.0f}, FrameSize{200.0f, 500.0f});
    FrameNotify(FrameGetChild(window, kGmStylistChildHairColorPicker), kGmStylistPickerNotifyRow, 5, 0);
    EXPECT_EQ(CharCliUnpackAppearanceField(1, GmStylistPreviewLook(preview, nullptr)), 5u);
    const FrameId doll = FrameGetChild(preview, 0);
    ASSERT_NE(doll, FrameId(0));
    // Frames until the composite is built and the fade has ended.
    for (int i = 0; i < 90; ++i) {
        CompositeUpdate();
        Step(0.016f);
        Cleared();
    }
    GmDollCamera c{};
    ASSERT_EQ(GmDollGetCamera(doll, &c), 1u);
    ASSERT_NE(c.model, HModel::None);
    const UiGamePicture p = Cleared();
    EXPECT_GT(FigureWithin(p, preview), 100u);
    EXPECT_EQ(p.Count(0, 0, Column(300), kUiGameWindowHeight, &UiGamePicture::ShowsPlayer), 0u);
    FrameDestroy(window);
}

} // namespace

} // namespace uisocial_gm_hair_style_window_test
