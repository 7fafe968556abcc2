// The character doll on the whole drawing stack (Direct3D 9 in a window, tests/support/UiGameWindow.h):
// the doll builds its own composite from the default look out of the fixture's player composite
// (four body parts of one solid colour), frames it whole and draws it over what its parent drew;
// a part mask of -1 leaves the figure out of the picture. A hint notice shows its image file at
// its outer edge once it has faded in.
#include "Text/TextApi.h"
#include "Ui/Social/GmDoll.h"
#include "Ui/Social/GmDye.h"
#include "Ui/Social/GmNotices.h"

#include "Ui/Social/GmSocialTest.h"
#include "tests/support/UiGameWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uisocial_gm_doll_window_test {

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
    // The pixels within a frame's root rectangle near a colour.
    static uint32_t ColourWithin(const UiGamePicture& p, FrameId f, uint32_t colour) {
        const struct FrameRect r = FrameGetFrameRect(f);
        return p.Count(Column(r.x1), Row(r.y2), Column(r.x2) + 1, Row(r.y1) + 1, [colour](uint32_t c) {
            uint32_t d = 0;
            for (uint32_t s : {0u, 8u, 16u})
                d = std::max<uint32_t>(d, uint32_t(std::abs(int(c >> s & 0xFF) - int(colour >> s & 0xFF))));
            return d <= 16;
        });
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

TEST_F(GmDollWindowTest, AHintShowsItsImageAtItsOuterEdgeOnceFadedIn) {
    constexpr FileId kImage = 900100;
    constexpr uint32_t kGreen = 0xFF20C040u;
    StoreSolidImage(kImage, {64, 64}, kGreen);
    const struct FrameRect area{0, 0, 1024, 768};
    const FrameId queue = CreateAt(&FrameDefaultProc, area, 0, 61);
    ASSERT_NE(queue, 0u);
    const GmHintRecord hint{1, TextEncode(3), kImage, 3000, 0};
    const struct FrameRect at{100, 300, 500, 420};
    const FrameId notice = CreateAt(&GmHintProc, at, 0, 1, reinterpret_cast<intptr_t>(&hint), nullptr, queue);
    const FrameId image = FrameGetChild(notice, kGmNoticeChildImage);
    ASSERT_NE(image, 0u);
    EXPECT_EQ(ColourWithin(Cleared(), image, kGreen), 0u); // not started: fully transparent
    FrameSend(notice, kGmNoticeMsgStart, 0, 0);
    for (int i = 0; i < 8; ++i) Step(0.2f);
    const UiGamePicture p = Cleared();
    const uint32_t shown = ColourWithin(p, image, kGreen);
    EXPECT_GT(shown, 1000u);
    // Left of the screen's centre: at the notice's left edge, nothing of it in the right half.
    EXPECT_LT(FrameGetFrameRect(image).x1, 200.0f);
    EXPECT_EQ(p.Count(Column(512), 0, kUiGameWindowWidth, kUiGameWindowHeight,
                      [](uint32_t c) { return (c & 0xFF00u) >> 8 > 0xA0 && (c & 0xFFu) < 0x80; }),
              0u);
}

} // namespace

namespace {

// The backdrop (style 0x1000) fills the doll's rectangle and nothing beyond it (a pixel of
// rounding aside), with no figure in the picture, in the colour of its tint: both layers (grey
// 0xC0 each) times the tint's channels.
TEST_F(GmDollWindowTest, TheBackdropFillsTheDollInItsTintAndStaysInside) {
    StoreSolidImage(122669, {64, 64}, 0xFFC0C0C0u);
    StoreSolidImage(122670, {64, 64}, 0xFFC0C0C0u);
    struct Case {
        uint8_t r, g, b;
    } cases[] = {{0xC0, 0x40, 0x20}, {0x20, 0xF0, 0x40}, {0x30, 0x30, 0xE0}};
    for (const Case& c : cases) {
        const struct FrameRect at{400, 300, 600, 500};
        const FrameId doll = CreateAt(&GmDollProc, at, kGmDollStyleBackdrop, 60);
        FrameSend(doll, kGmDollMsgAppearance, 0, 0);
        FrameSend(doll, kGmDollMsgPartMask, intptr_t(kGmDollAllParts), 0);
        const GmDollTint tint{{c.r, c.g, c.b, 0xFF}, 1};
        FrameSend(doll, kGmDollMsgTint, reinterpret_cast<intptr_t>(&tint), 0);
        Settle(doll);
        const UiGamePicture p = Cleared();
        const struct FrameRect r = FrameGetFrameRect(doll);
        const uint32_t expected = uint32_t(0xC0 * 0xC0 / 255 * c.r / 255) << 16 | uint32_t(0xC0 * 0xC0 / 255 * c.g / 255) << 8 |
                                  uint32_t(0xC0 * 0xC0 / 255 * c.b / 255);
        auto tinted = [expected](uint32_t px) {
            for (uint32_t s : {0u, 8u, 16u})
                if (std::abs(int(px >> s & 0xFF) - int(expected >> s & 0xFF)) > 8) return false;
            return true;
        };
        auto drawn = [](uint32_t px) { return (px & 0xFFFFFFu) != (kClear & 0xFFFFFFu); };
        const uint32_t x1 = Column(r.x1), x2 = Column(r.x2), top = Row(r.y2), bottom = Row(r.y1);
        const uint32_t area = (x2 - x1 + 1) * (bottom - top + 1);
        EXPECT_GT(p.Count(x1, top, x2 + 1, bottom + 1, tinted), area * 9 / 10) << std::hex << expected;
        const uint32_t grown = p.Count(x1 - 1, top - 1, x2 + 2, bottom + 2, drawn);
        EXPECT_EQ(p.Count(0, 0, kUiGameWindowWidth, kUiGameWindowHeight, drawn), grown) << std::hex << expected;
        FrameDestroy(doll);
    }
}

} // namespace

namespace {

// The dye window's preview tints its doll's backdrop with the mixed colour of the dyes.
TEST_F(GmDollWindowTest, TheDyePreviewShowsTheMixedColour) {
    StoreSolidImage(122669, {64, 64}, 0xFFC0C0C0u);
    StoreSolidImage(122670, {64, 64}, 0xFFC0C0C0u);
    const struct FrameRect at{400, 300, 600, 500};
    const FrameId preview = CreateAt(&GmDyePreviewProc, at, 0, 61);
    ASSERT_TRUE(FrameIsValid(preview));
    const FrameId doll = FrameGetChild(preview, 0);
    ASSERT_NE(doll, FrameId(0));
    FrameSend(doll, kGmDollMsgPartMask, intptr_t(kGmDollAllParts), 0);
    constexpr uint32_t kMix = 0x2;
    FrameSend(preview, kGmDyePreviewMsgMix, intptr_t(kMix), 0);
    Settle(doll);
    for (int i = 0; i < 60; ++i) {
        Step(0.016f);
        Cleared();
    }
    const uint32_t colour = GmDyeMixedColour(kMix);
    ASSERT_NE(colour, 0xFF808080u);
    auto part = [colour](uint32_t shift) { return uint32_t(0xC0 * 0xC0 / 255 * (colour >> shift & 0xFF) / 255); };
    const uint32_t expected = part(16) << 16 | part(8) << 8 | part(0);
    const UiGamePicture p = Cleared();
    const struct FrameRect r = FrameGetFrameRect(doll);
    const uint32_t x1 = Column(r.x1), x2 = Column(r.x2), top = Row(r.y2), bottom = Row(r.y1);
    const uint32_t tinted = p.Count(x1, top, x2 + 1, bottom + 1, [expected](uint32_t px) {
        for (uint32_t s : {0u, 8u, 16u})
            if (std::abs(int(px >> s & 0xFF) - int(expected >> s & 0xFF)) > 8) return false;
        return true;
    });
    EXPECT_GT(tinted, (x2 - x1 + 1) * (bottom - top + 1) * 9 / 10) << std::hex << colour << " " << expected << " "
                                                                   << p.At((x1 + x2) / 2, (top + bottom) / 2);
    FrameDestroy(preview);
}

} // namespace

} // namespace uisocial_gm_doll_window_test
