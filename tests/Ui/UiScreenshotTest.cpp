// The skins on a real window: the frame system on a Direct3D 9 device with the UI art of the
// checked-in description, drawn by the toolkit and the renderer, read back from the back buffer
// and compared with reference pictures painted from the skins' rules: a nine-part frame of a
// texture with a border of b texels (less than a third) shows a band of b units in the border
// colour around the fill colour, whatever its size; an image-list cell shows its cell's colour.
// Pixels within three pixels of a colour edge of the reference are not compared; on a mismatch
// both pictures are written as BMP files beside the test program.
#include "tests/Dx9/Dx9FrameCapture.h"
#include "tests/Dx9/Dx9StackSupport.h"
#include "tests/Ui/UiArtHarness.h"

#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Engine/Controls/CtlSlider.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Own namespace: this file shares a compile unit with its neighbours.
namespace ui_ui_screenshot_test {

namespace {

constexpr uint32_t kWidth = 800, kHeight = 600;
constexpr uint32_t kBlack = 0xFF000000u;
// Reference pixels that are not compared.
constexpr uint32_t kUnknown = 0x00FEDCBAu;

struct Picture {
    std::vector<uint32_t> px = std::vector<uint32_t>(kWidth * kHeight, kBlack);
    float unitsX = 1, unitsY = 1, screenH = kHeight;
    void Fill(FrameRect r, uint32_t c) {
        for (uint32_t py = 0; py < kHeight; ++py)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const float ux = (x + 0.5f) * unitsX, uy = screenH - (py + 0.5f) * unitsY;
                if (ux >= r.x1 && ux < r.x2 && uy >= r.y1 && uy < r.y2)
                    px[py * kWidth + x] = c == kUnknown ? c : c | 0xFF000000u;
            }
    }
    // A nine-part frame of a texture with a border band of b texels.
    void NineSlice(FrameRect r, float b, uint32_t border, uint32_t fill) {
        Fill(r, border);
        Fill(FrameRect{r.x1 + b, r.y1 + b, r.x2 - b, r.y2 - b}, fill);
    }
    bool Settled(uint32_t x, uint32_t y) const {
        const uint32_t c = px[y * kWidth + x];
        if (c == kUnknown) return false;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const int xx = int(x) + dx, yy = int(y) + dy;
                if (xx < 0 || yy < 0 || xx >= int(kWidth) || yy >= int(kHeight)) return false;
                if (px[yy * kWidth + xx] != c) return false;
            }
        return true;
    }
};

bool Near(uint32_t a, uint32_t b) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 10) return false;
    return true;
}

void Save(const std::string& name, const std::vector<uint32_t>& pixels) {
    const uint32_t row = kWidth * 3, data = row * kHeight;
    std::vector<uint8_t> out(54 + data, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&out[at], &v, 4); };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, uint32_t(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, kWidth);
    put32(22, kHeight);
    out[26] = 1;
    out[28] = 24;
    put32(34, data);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint32_t c = pixels[(kHeight - 1 - y) * kWidth + x];
            uint8_t* p = &out[54 + y * row + x * 3];
            p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
        }
    if (FILE* f = std::fopen(name.c_str(), "wb")) {
        std::fwrite(out.data(), 1, out.size(), f);
        std::fclose(f);
    }
}

class UiScreenshotTest : public Dx9StackWindow<UiArtHarness, kWidth, kHeight> {
protected:
    void SetUp() override {
        UiArtHarness::SetUp();
        if (HasFatalFailure()) return;
        const FrameSize screen = FrameGetScreenSize();
        reference.unitsX = screen.w / kWidth;
        reference.unitsY = screen.h / kHeight;
        reference.screenH = screen.h;
    }
    std::vector<uint32_t> Shot() { return Dx9FrameCapture(device, kWidth, kHeight); }
    void Compare(const std::vector<uint32_t>& actual, const char* name) {
        uint32_t compared = 0, wrong = 0;
        std::string first;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                if (!reference.Settled(x, y)) continue;
                ++compared;
                const uint32_t want = reference.px[y * kWidth + x], got = actual[y * kWidth + x];
                if (Near(want, got)) continue;
                if (wrong++ == 0) {
                    char buf[96];
                    snprintf(buf, sizeof buf, "pixel %u,%u is %08X, expected %08X", x, y, got, want);
                    first = buf;
                }
            }
        EXPECT_GT(compared, kWidth * kHeight / 2);
        EXPECT_EQ(wrong, 0u) << first;
        if (wrong) {
            Save(std::string(name) + "-actual.bmp", actual);
            Save(std::string(name) + "-expected.bmp", reference.px);
        }
    }
    // A fresh reference in the screen's units.
    void SetUp2() {
        const FrameSize screen = FrameGetScreenSize();
        reference.unitsX = screen.w / kWidth;
        reference.unitsY = screen.h / kHeight;
        reference.screenH = screen.h;
    }
    Picture reference;
};

intptr_t PlainProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) { return FrameDefaultProc(msg, wp, lp); }

TEST_F(UiScreenshotTest, CaptionDialogWithCloseButtonAndButtonStates) {
    // A caption-style dialog with a close button (entry flags 0x41), no title.
    FrameId dialog = CreateAt(&PlainProc, FrameRect{100, 300, 460, 520}, 0, 1);
    FramePushProc(dialog, &UiCtlDlgProc, kUiDlgCaption | kUiDlgCloseButton);
    // Skinned push buttons: normal, under the mouse, pressed.
    const FrameRect normal{520, 460, 640, 500}, hover{520, 380, 640, 420}, pressed{520, 300, 640, 340};
    CreateAt(&UiCtlBtnProc, normal, kCtlBtnStyleNoMark, 2);
    FrameId h = CreateAt(&UiCtlBtnProc, hover, kCtlBtnStyleNoMark, 3);
    FrameId p = CreateAt(&UiCtlBtnProc, pressed, kCtlBtnStyleNoMark, 4);
    const FrameId n = FrameGetChild(parent, 2);
    auto paint = [&](bool held) {
        reference = Picture{};
        const FrameSize screen = FrameGetScreenSize();
        reference.unitsX = screen.w / kWidth;
        reference.unitsY = screen.h / kHeight;
        reference.screenH = screen.h;
        const FrameRect f = FrameGetFrameRect(dialog);
        const FrameRect outer{f.x1 - 3, f.y1 - 5, f.x2 + 3, f.y2 + 12};
        reference.NineSlice(FrameRect{outer.x1, outer.y1, outer.x2, outer.y2 - 32}, 16, Border(kUiDlgBody),
                            Centre(kUiDlgBody));
        reference.NineSlice(FrameRect{outer.x1, outer.y2 - 32, outer.x2, outer.y2}, 4, Border(kUiDlgCaptionStrip),
                            Centre(kUiDlgCaptionStrip));
        // The close button's cell 0 at (x2 - 8, y2 - 2) of the frame rectangle.
        reference.Fill(FrameRect{f.x2 - 8 - 16, f.y2 - 2 - 16, f.x2 - 8, f.y2 - 2}, Border(kUiDlgCloseList));
        // Faces by state over the frame rectangles; the hover overlay of the test art is mid grey,
        // which the overlay's blend (twice the product) leaves as the face shows it.
        reference.NineSlice(FrameGetFrameRect(n), 4, Border(kUiBtnNormal), Centre(kUiBtnNormal));
        reference.NineSlice(FrameGetFrameRect(h), 4, Border(kUiBtnNormal), Centre(kUiBtnNormal));
        const uint32_t face = held ? kUiBtnActive : kUiBtnNormal;
        reference.NineSlice(FrameGetFrameRect(p), 4, Border(face), Centre(face));
    };
    // Under the mouse.
    HoverOn(h);
    Step(0.016f);
    ASSERT_TRUE(FrameIsMouseOver(h));
    std::vector<uint32_t> actual = Shot();
    paint(false);
    Compare(actual, "UiScreenshotHover");
    // Held down.
    PressOn(p);
    Step(0.016f);
    Step(0.016f);
    ASSERT_NE(CtlGet73(p), 0u) << "held down";
    ASSERT_FALSE(FrameIsMouseOver(h));
    EXPECT_TRUE(ModelsOf(h, kUiBtnHover).empty()) << "the overlay is gone from the button the mouse left";
    actual = Shot();
    paint(true);
    Compare(actual, "UiScreenshot");
    Release(0);
    Dispatch(kEvtShutdown, nullptr, 0);
}

TEST_F(UiScreenshotTest, SkinnedSliderEnabledAndDisabled) {
    // Two sliders over 0 to 10, at 5 and at 10; the lower one disabled.
    const CtlSliderRange range{0, 10};
    const FrameRect upper{100, 400, 420, 440}, lower{100, 300, 420, 340};
    FrameId a = CreateAt(&UiSliderSkinProc, upper, 0, 1, reinterpret_cast<intptr_t>(&range));
    FrameId b = CreateAt(&UiSliderSkinProc, lower, 0, 2, reinterpret_cast<intptr_t>(&range));
    CtlSend71(a, 5);
    CtlSend71(b, 10);
    FrameEnable(b, 0);
    Step(0.016f);
    const std::vector<uint32_t> actual = Shot();
    // The track: a nine-part frame 16 units thick along the middle (band 4); the thumb: the
    // whole 32 x 32 texture (band 8) moved along the free length by the value.
    auto slider = [&](FrameRect r, float fraction, uint32_t track, uint32_t thumb) {
        const float midY = (r.y1 + r.y2) / 2;
        reference.NineSlice(FrameRect{r.x1, midY - 8, r.x2, midY + 8}, 4, Border(track), Centre(track));
        const float x = r.x1 + fraction * (r.x2 - r.x1 - 32);
        reference.NineSlice(FrameRect{x, midY - 16, x + 32, midY + 16}, 8, Border(thumb), Centre(thumb));
    };
    slider(FrameGetClientRect(a), 0.5f, kUiSliderTrack, kUiSliderThumb);
    slider(FrameGetClientRect(b), 1.0f, kUiSliderTrackDisabled, kUiSliderThumbDisabled);
    Compare(actual, "UiScreenshotSlider");
    // Enabled again: the first pair at once.
    FrameEnable(b, 1);
    Step(0.016f);
    const std::vector<uint32_t> again = Shot();
    reference = Picture{};
    SetUp2();
    slider(FrameGetClientRect(a), 0.5f, kUiSliderTrack, kUiSliderThumb);
    slider(FrameGetClientRect(b), 1.0f, kUiSliderTrack, kUiSliderThumb);
    Compare(again, "UiScreenshotSliderEnabled");
    Dispatch(kEvtShutdown, nullptr, 0);
}

TEST_F(UiScreenshotTest, ColourProgressBarAtSeveralValues) {
    // Colour kind 0: the filled colour up to the leading edge's texel 183, the empty part after
    // (the description's second colour of texture 205419); the frame art's band of 4 around the
    // bar grown by 3 at x1 and y1, 4 at x2 and 2 at y2.
    constexpr uint32_t kEmpty = 0xFF2A2AA0u;
    const uint32_t values[3] = {30, 75, 100};
    FrameId bars[3];
    for (uint32_t i = 0; i < 3; ++i) {
        const float y = 450 - 80.0f * i;
        bars[i] = CreateAt(&UiProgressColorProc, FrameRect{100, y, 400, y + 24}, 0, 1 + i);
        CtlSend74(bars[i], 100);
        CtlSend72(bars[i], values[i]);
        FrameSend(bars[i], 82, 0, 0);
    }
    Step(0.016f);
    const std::vector<uint32_t> actual = Shot();
    for (uint32_t i = 0; i < 3; ++i) {
        const FrameRect r = FrameGetClientRect(bars[i]);
        const float p = std::round(r.x1 + values[i] / 100.0f * (r.x2 - r.x1 - 6));
        const float edge = std::min(p + 3, r.x2);
        reference.Fill(FrameRect{r.x1, r.y1, edge, r.y2}, Border(kUiProgressColourTextures[0]));
        if (edge < r.x2) reference.Fill(FrameRect{edge, r.y1, r.x2, r.y2}, kEmpty);
        const FrameRect g{r.x1 - 3, r.y1 - 3, r.x2 + 4, r.y2 + 2};
        reference.Fill(FrameRect{g.x1, g.y1, g.x2, g.y1 + 4}, Border(kUiProgressColourFrame));
        reference.Fill(FrameRect{g.x1, g.y2 - 4, g.x2, g.y2}, Border(kUiProgressColourFrame));
        reference.Fill(FrameRect{g.x1, g.y1, g.x1 + 4, g.y2}, Border(kUiProgressColourFrame));
        reference.Fill(FrameRect{g.x2 - 4, g.y1, g.x2, g.y2}, Border(kUiProgressColourFrame));
    }
    Compare(actual, "UiScreenshotProgress");
    Dispatch(kEvtShutdown, nullptr, 0);
}

} // namespace

} // namespace ui_ui_screenshot_test
