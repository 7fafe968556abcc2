// The key capture box on the whole drawing stack (Direct3D 9 in a window,
// tests/support/UiGameWindow.h): the key-binding page of the options window, with the UI bound as
// the program binds it, draws the real capture box (the edit box's field skin, made by the uiart
// tool's builder, one colour unfocused and another focused).
#include "tests/support/UiGameWindow.h"

#include "Dn/Dn.h"
#include "Ui/Dialogs/DlgKey.h"
#include "tests/support/UiArtStore.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uigame_gm_key_capture_window_test {

namespace {

constexpr Color32 kClear = 0xFF102030u;
constexpr uint32_t kField = 0xFF00FFu, kFocused = 0x00FFFFu;

class GmKeyCaptureWindowTest : public UiGameWindowFixture {
protected:
    void SetUp() override {
        UiGameWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        DnSetEnabled(0); // no file client: requests for missing files are dropped
        BindClientUi();
    }
    void TearDown() override {
        if (page && FrameIsValid(page)) FrameDestroy(page);
        for (HGrTexture t : textures) GrTextureClose(t);
        textures.clear();
        DnSetEnabled(1);
        UiGameWindowFixture::TearDown();
    }

    FrameId page = 0;
    std::map<uint32_t, UiArtColours> art;
    std::vector<HGrTexture> textures;
};

TEST_F(GmKeyCaptureWindowTest, TheKeyPageDrawsTheCaptureBoxFieldAndItsFocus) {
    UiArtStore("texture 134716 32 16 ARGB8888\n  fill FFFF00FF\nend\n"
               "texture 134717 32 16 ARGB8888\n  fill FF00FFFF\nend\n",
               &art, &textures);
    if (HasFatalFailure()) return;
    const struct FrameRect at{0, 0, 700, 500};
    page = CreateAt(&DlgKeyProc, at, 0, 8, 0, L"Keys");
    ASSERT_NE(page, 0u);
    Step(0.016f);
    const FrameId capture = FrameGetChild(page, kDlgKeyChildCapture);
    ASSERT_NE(capture, 0u);
    FrameLayoutPass();
    const struct FrameRect r = FrameGetFrameRect(capture), screen = FrameGetFrameRect(root);
    const float sx = kWidth / (screen.x2 - screen.x1), sy = kHeight / (screen.y2 - screen.y1);
    const uint32_t x1 = uint32_t(r.x1 * sx), x2 = uint32_t(r.x2 * sx);
    const uint32_t y1 = kHeight - uint32_t(r.y2 * sy), y2 = kHeight - uint32_t(r.y1 * sy);
    ASSERT_LT(x1 + 4, x2);
    ASSERT_LT(y1 + 2, y2);
    const uint32_t area = (x2 - x1) * (y2 - y1);
    const auto count = [&](uint32_t colour) {
        GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &kClear);
        const UiGamePicture p = Shot();
        return p.Count(x1, y1, x2, y2, [&](uint32_t c) { return c == colour; });
    };
    // Unfocused: the field's skin covers most of the box.
    EXPECT_GE(count(kField), area / 2) << "the capture box's field";
    FrameSetFocus(capture);
    Step(0.016f);
    EXPECT_GE(count(kFocused), area / 2) << "the focused field";
}

} // namespace

} // namespace uigame_gm_key_capture_window_test
