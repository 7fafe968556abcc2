// The target display's clear button on the whole drawing stack (Direct3D 9 in a window,
// tests/support/UiGameWindow.h), drawn from a uiart-made picture list over a grey ground.
#include "tests/support/UiGameWindow.h"

#include "Ui/Game/GmTarget.h"
#include "tests/support/UiArtStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uigame_target_window_test {

namespace {

constexpr uint32_t kButton = 0x20A020u;

class GmTargetWindowTest : public UiGameWindowFixture {
protected:
    void TearDown() override {
        for (HGrTexture t : textures) GrTextureClose(t);
        textures.clear();
        UiGameWindowFixture::TearDown();
    }
    std::map<uint32_t, UiArtColours> art;
    std::vector<HGrTexture> textures;
};

// The button's cells show in their own colour over whatever lies beneath (a list that
// modulated the ground by the cells' colour drew the button at a fraction of its brightness).
TEST_F(GmTargetWindowTest, TheClearButtonShowsItsArtInItsOwnColour) {
    UiArtStore("texture 293019 64 16 ARGB8888\n  cells 16 16 FF20A020 FF20A020 FF20A020\nend\n", &art, &textures);
    if (HasFatalFailure()) return;
    const struct FrameRect at{40, 40, 88, 88}; // three times its own size: big enough in pixels
    const FrameId button = CreateAt(&GmTargetButtonProc, at, 0x100, kGmTargetClear, 0, nullptr);
    ASSERT_NE(button, 0u);
    Advance(0.1f);
    uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Pixels(button, &x1, &y1, &x2, &y2);
    ASSERT_GT(x2, x1 + 8);
    ASSERT_GT(y2, y1 + 8);
    const Color32 ground = 0xFF8090A0u;
    GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &ground);
    const UiGamePicture p = Shot();
    const auto near = [](uint32_t a, uint32_t b) {
        for (uint32_t shift : {0u, 8u, 16u})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 3) return false;
        return true;
    };
    EXPECT_PRED2(near, p.At((x1 + x2) / 2, (y1 + y2) / 2), kButton) << std::hex << p.At((x1 + x2) / 2, (y1 + y2) / 2);
    EXPECT_GE(p.Count(x1, y1, x2, y2, [&](uint32_t c) { return near(c, kButton); }) * 5, (x2 - x1) * (y2 - y1) * 4);
    EXPECT_EQ(p.At(x2 + 4, (y1 + y2) / 2), ground & 0xFFFFFFu) << "nothing beside the button";
}

} // namespace

} // namespace uigame_target_window_test
