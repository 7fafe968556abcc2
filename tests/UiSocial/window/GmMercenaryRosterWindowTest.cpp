// The mercenary roster on the whole drawing stack (Direct3D 9 in a window, tests/support/UiGameWindow.h):
// the preview doll draws the selected mercenary's figure (the fixture's player composite, one
// solid colour) inside the preview; in the picker's strip the row of the used slot shows its figure
// and the row of a free slot none.
#include "Client/Svc/Char/ChCliApi.h"
#include "Ui/Social/GmDoll.h"
#include "Ui/Social/GmPickerIcons.h"
#include "Ui/Social/GmMercenaryRoster.h"

#include "Ui/Social/GmSocialTest.h"
#include "tests/support/UiGameWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uisocial_gm_mercenary_roster_window_test {

namespace {

constexpr Color32 kRosterClear = 0xFF102030u;

CharCliHero& RosterHero(uint32_t slot) {
    static CharCliHero heroes[8];
    return heroes[slot];
}
const GmMercenaryHooks kRosterHooks = {
    .Hero = [](uint32_t hero) -> const CharCliHero* { return hero >= 28 && hero < 36 ? &RosterHero(hero - 28) : nullptr; },
    .FeatureTotal = [](uint32_t f) { return f == 119 ? 2u : 0u; },
    .PlayerName = []() -> const wchar_t* { return L"Aria Vel"; },
    .Create = [](uint32_t, uint32_t) { return 0; },
    .Remove = [](uint32_t) { return 0; },
    .Look = [] { return CharCliPackAppearanceField(3, 1); },
};

class GmMercenaryRosterWindowTest : public UiGameWindowFixture {
protected:
    void SetUp() override {
        UiGameWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        for (uint32_t i = 0; i < 8; ++i) RosterHero(i) = CharCliHero{};
        RosterHero(0).hero = 28;
        RosterHero(0).look = CharCliPackAppearanceField(3, 1);
        std::wcsncpy(RosterHero(0).name, L"McRae", kCharCliHeroNameUnits - 1);
        RosterHero(1).hero = 29;
        GmMercenarySetHooks(&kRosterHooks);
    }
    void TearDown() override {
        GmMercenarySetHooks(nullptr);
        UiGameWindowFixture::TearDown();
    }
    UiGamePicture Cleared() {
        GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &kRosterClear);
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

TEST_F(GmMercenaryRosterWindowTest, TheUsedSlotShowsItsFigureInThePreviewAndItsRow) {
    const struct FrameRect kAt{312, 84, 712, 684};
    const FrameId window = CreateAt(&GmMercenaryRosterProc, kAt, 0x20, 42, 0, L"Mercenaries");
    ASSERT_TRUE(FrameIsValid(window));
    const FrameId preview = FrameGetChild(window, kGmMercenaryChildPreview);
    const FrameId picker = FrameGetChild(window, kGmMercenaryChildPicker);
    ASSERT_TRUE(preview && picker);
    // Frames until the composites are built and the fades have ended.
    for (int i = 0; i < 90; ++i) {
        CompositeUpdate();
        Step(0.016f);
        Cleared();
    }
    GmDollCamera c{};
    ASSERT_EQ(GmDollGetCamera(FrameGetChild(preview, 0), &c), 1u);
    ASSERT_NE(c.model, HModel::None);
    const FrameId used = GmPickerIconsRow(picker, 0), free = GmPickerIconsRow(picker, 1);
    ASSERT_TRUE(used && free);
    const UiGamePicture p = Cleared();
    EXPECT_GT(FigureWithin(p, preview), 100u);
    EXPECT_GT(FigureWithin(p, used), 20u);
    EXPECT_EQ(FigureWithin(p, free), 0u);
    EXPECT_EQ(p.Count(0, 0, Column(kAt.x1 - 2), kUiGameWindowHeight, &UiGamePicture::ShowsPlayer), 0u);
    FrameDestroy(window);
}

} // namespace

} // namespace uisocial_gm_mercenary_roster_window_test
