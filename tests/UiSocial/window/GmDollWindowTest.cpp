// The character doll on the whole drawing stack (Direct3D 9 in a window, tests/support/UiGameWindow.h):
// the doll builds its own composite from the default look out of the fixture's player composite
// (four body parts of one solid colour), frames it whole and draws it over what its parent drew;
// a part mask of -1 leaves the figure out of the picture.
#include "Ui/Social/GmDoll.h"

#include "tests/support/UiGameWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr Color32 kClear = 0xFF102030u;

class GmDollWindowTest : public UiGameWindowFixture {
protected:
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
    // The pixels within a frame's root rectangle that show the player's colour.
    static uint32_t FigureWithin(const UiGamePicture& p, FrameId f) {
        const struct FrameRect r = FrameGetFrameRect(f);
        return p.Count(Column(r.x1), Row(r.y2), Column(r.x2) + 1, Row(r.y1) + 1, &UiGamePicture::ShowsPlayer);
    }
    // Frames until the composite's textures are in and its rebuild has run.
    void Settle(FrameId doll) {
        for (int i = 0; i < 20; ++i) {
            CompositeUpdate();
            Step(0.016f);
            Cleared();
        }
        GmDollCamera c{};
        ASSERT_EQ(GmDollGetCamera(doll, &c), 1u);
        ASSERT_NE(c.model, HModel::None);
    }
};

TEST_F(GmDollWindowTest, TheDollDrawsItsFigureAndAPartMaskOfAllLeavesOnlyTheParentsPicture) {
    const struct FrameRect at{312, 134, 712, 634};
    const FrameId doll = CreateAt(&GmDollProc, at, 0, 60);
    FrameSend(doll, kGmDollMsgAppearance, 0, 0);
    const GmDollShowPreset fit{3, 1};
    FrameSend(doll, kGmDollMsgPreset, reinterpret_cast<intptr_t>(&fit), 0);
    Settle(doll);
    const uint32_t figure = FigureWithin(Cleared(), doll);
    EXPECT_GT(figure, 200u);
    // Nothing of the figure outside the doll's rectangle.
    const UiGamePicture p = Cleared();
    EXPECT_EQ(p.Count(0, 0, Column(300), kUiGameWindowHeight, &UiGamePicture::ShowsPlayer), 0u);

    FrameSend(doll, kGmDollMsgPartMask, intptr_t(kGmDollAllParts), 0);
    Step(0.016f);
    const UiGamePicture hidden = Cleared();
    EXPECT_EQ(FigureWithin(hidden, doll), 0u);
    const struct FrameRect r = FrameGetFrameRect(doll);
    EXPECT_EQ(hidden.At(Column((r.x1 + r.x2) / 2), Row((r.y1 + r.y2) / 2)), kClear & 0xFFFFFFu);
}

} // namespace
