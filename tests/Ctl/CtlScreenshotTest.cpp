// The whole stack on a real window: the frame system on a Direct3D 9 device, controls drawn by
// the toolkit and the renderer, the back buffer read back and compared with reference pictures
// that the test paints itself from the controls' rules (faces inset by one unit in the state's
// colour; image windows placed, fitted or cropped). Pixels closer than three pixels to an edge of
// the reference are not compared (the rasterizer's and the filter's business). On a mismatch both
// pictures are written as BMP files beside the test program.
#include "tests/Dx9/Dx9FrameCapture.h"
#include "tests/Dx9/Dx9StackSupport.h"
#include "tests/support/UiHarness.h"

#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Gr/GrTex.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>

// Own namespace: this file shares a compile unit with its neighbours.
namespace ctl_ctl_screenshot_test {

namespace {

// The window's client area (a window with a caption must fit the test display's 1024 x 768).
constexpr uint32_t kWidth = 800, kHeight = 600;
constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kGreen = 0xFF00FF00u,
                   kWhite = 0xFFFFFFFFu;
// Reference pixels that are not compared (text and what the test does not paint).
constexpr uint32_t kUnknown = 0x00FEDCBAu;

// The reference: one colour per pixel, painted in drawing order by rectangles in UI units.
struct Picture {
    std::vector<uint32_t> px = std::vector<uint32_t>(kWidth * kHeight, kBlack);
    float unitsX = 1, unitsY = 1, screenH = kHeight; // UI units per pixel, screen height in units

    // Paints the pixels whose centres lie inside r with colour(x, y) of the centre in UI units.
    void Paint(FrameRect r, const std::function<uint32_t(float, float)>& colour) {
        for (uint32_t py = 0; py < kHeight; ++py)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const float ux = (x + 0.5f) * unitsX, uy = screenH - (py + 0.5f) * unitsY;
                if (ux >= r.x1 && ux < r.x2 && uy >= r.y1 && uy < r.y2) px[py * kWidth + x] = colour(ux, uy);
            }
    }
    void Fill(FrameRect r, uint32_t c) {
        Paint(r, [c](float, float) { return c; });
    }
    // Whether every pixel within `margin` pixels has the same colour (pixels nearer an edge are
    // the rasterizer's and the texture filter's business).
    int margin = 2;
    bool Settled(uint32_t x, uint32_t y) const {
        const uint32_t c = px[y * kWidth + x];
        if (c == kUnknown) return false;
        for (int dy = -margin; dy <= margin; ++dy)
            for (int dx = -margin; dx <= margin; ++dx) {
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

// A 24-bit BMP of the picture (rows bottom-up, as the format stores them).
void Save(const char* name, const std::vector<uint32_t>& pixels) {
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
    if (FILE* f = std::fopen(name, "wb")) {
        std::fwrite(out.data(), 1, out.size(), f);
        std::fclose(f);
    }
}

// A 64 x 32 texture of four vertical stripes, red and blue in turn (natural size 2:1).
HGrTexture StripeTexture() {
    static uint32_t texels[64 * 32];
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x) texels[y * 64 + x] = (x / 16) % 2 ? kBlue : kRed;
    uint8_t* levels[2] = {reinterpret_cast<uint8_t*>(texels), nullptr};
    return GrTextureCreateFromImage(reinterpret_cast<ImgMipChain*>(levels), ImgFormat::Argb8888, {64, 32}, 1, 0);
}
uint32_t Stripe(float u) { return int(std::floor(u * 4.0f)) % 2 ? kBlue : kRed; }

// A 32 x 32 texture: left half green, right half white (the shown cell), or all red.
HGrTexture CellTexture(bool shown) {
    static uint32_t texels[2][32 * 32];
    uint32_t* t = texels[shown ? 1 : 0];
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) t[y * 32 + x] = shown ? (x < 16 ? kGreen : kWhite) : kRed;
    uint8_t* levels[2] = {reinterpret_cast<uint8_t*>(t), nullptr};
    return GrTextureCreateFromImage(reinterpret_cast<ImgMipChain*>(levels), ImgFormat::Argb8888, {32, 32}, 1,
                                    kGrTexModifiable);
}

class CtlScreenshotTest : public Dx9StackWindow<UiHarness, kWidth, kHeight> {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        const FrameSize screen = FrameGetScreenSize();
        reference.unitsX = screen.w / kWidth;
        reference.unitsY = screen.h / kHeight;
        reference.screenH = screen.h;
    }
    // One frame drawn by the toolkit and read back from the back buffer.
    std::vector<uint32_t> Draw() { return Dx9FrameCapture(device, kWidth, kHeight); }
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
        EXPECT_EQ(compared, Compared()) << "every settled pixel";
        EXPECT_LT(FrameGetScreenSize().w, 1000.0f) << "the screen follows the window";
        EXPECT_EQ(wrong, 0u) << first;
        if (wrong) {
            Save((std::string(name) + "-actual.bmp").c_str(), actual);
            Save((std::string(name) + "-expected.bmp").c_str(), reference.px);
        }
    }
    uint32_t Compared() const {
        uint32_t n = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) n += reference.Settled(x, y) ? 1 : 0;
        return n;
    }
    Picture reference;
};

// The face element of a button in the frame rectangle r (screen units): inset by one unit.
void Face(Picture& p, FrameRect r, uint32_t colour) { p.Fill(FrameRect{r.x1 + 1, r.y1 + 1, r.x2 - 1, r.y2 - 1}, colour); }

// An image control of natural size 2:1 showing the stripe texture's whole window in frame r.
void Image(Picture& p, FrameRect r, uint32_t style) {
    const float w = r.x2 - r.x1, h = r.y2 - r.y1, a = w / h, b = 2.0f;
    FrameRect drawn = r;
    float u0 = 0, us = 1;
    if (style & (kCtlImgStyleCoverCentre | kCtlImgStyleCoverOrigin)) {
        const float fx = a > b ? 1.0f : a / b; // the visible fraction of the window's width
        us = fx;
        if (style & kCtlImgStyleCoverCentre) u0 = (1.0f - fx) / 2.0f;
    } else if (style & kCtlImgStyleFit) {
        const float sy = a > b ? 1.0f : a / b; // height share of the frame
        const float hh = h * sy;
        drawn = FrameRect{r.x1, r.y1 + (h - hh) / 2, r.x2, r.y1 + (h - hh) / 2 + hh};
    }
    p.Paint(drawn, [=](float x, float) { return Stripe(u0 + (x - drawn.x1) / (drawn.x2 - drawn.x1) * us); });
}

TEST_F(CtlScreenshotTest, ButtonFacesImageListCellsAndImagesAsTheRulesPaintThem) {
    // Buttons in their three fallback states (no label, no check mark).
    const FrameRect normal{40, 560, 140, 600}, hover{160, 560, 260, 600}, checked{280, 560, 380, 600};
    CreateAt(&CtlBtnProc, normal, kCtlBtnStyleToggle | kCtlBtnStyleNoMark, 1);
    FrameId h = CreateAt(&CtlBtnProc, hover, kCtlBtnStyleToggle | kCtlBtnStyleNoMark, 2);
    FrameId c = CreateAt(&CtlBtnProc, checked, kCtlBtnStyleToggle | kCtlBtnStyleNoMark, 3);
    CtlSend71(c, 1);

    // An image list of 32 x 32 cells: cell 0 red, cell 1 green and white.
    const uint32_t cellSize[2] = {32, 32}, origin[2] = {0, 0};
    HFrameImageList list = FrameImageListCreate(ImgFormat::Argb8888, 0, 0, cellSize);
    for (uint32_t n = 0; n < 2; ++n) {
        ASSERT_EQ(FrameImageListAllocCell(list), n);
        HGrTexture t = CellTexture(n == 1);
        FrameImageListSetCell(list, n, t, origin, 0, 0);
        GrTextureClose(t);
    }
    const FrameRect listButton{400, 550, 520, 610}, listControl{560, 550, 624, 614};
    FrameId lb = CreateAt(&CtlBtnProc, listButton, 0, 4);
    CtlSend75(lb, static_cast<intptr_t>(list));
    CtlSend74(lb, 1);
    const CtlImageListImage shown{list, 1};
    CreateAt(&CtlImageListProc, listControl, 0, 5, reinterpret_cast<intptr_t>(&shown));
    FrameImageListClose(list);

    // Image controls of the 2:1 stripe texture in square frames.
    HGrTexture stripes = StripeTexture();
    ASSERT_NE(stripes, HGrTexture::None);
    const uint32_t op = 0;
    HGrMaterial material = GrMaterialCreate(1, &stripes, &op, nullptr, nullptr, nullptr, 0x3E0, 0);
    GrTextureClose(stripes);
    const CtlImgImage image{material, {1, 1}, {0, 0}, {64, 32}};
    struct ImageCase {
        FrameRect r;
        uint32_t style;
    } images[] = {
        {{40, 340, 168, 468}, 0},
        {{200, 340, 328, 468}, kCtlImgStyleFit},
        {{360, 340, 488, 468}, kCtlImgStyleCoverCentre},
        {{520, 340, 648, 468}, kCtlImgStyleCoverOrigin},
        {{680, 340, 856, 404}, kCtlImgStyleFit}, // wider than 2:1: fitted by height
    };
    for (const ImageCase& ic : images) CreateAt(&CtlImgProc, ic.r, ic.style, 6, reinterpret_cast<intptr_t>(&image));
    GrMaterialClose(material);

    HoverOn(h);
    Step(0.016f);
    std::vector<uint32_t> actual = Draw();

    Face(reference, normal, kCtlBtnFaceNormal);
    Face(reference, hover, kCtlBtnFaceHover);
    Face(reference, checked, kCtlBtnFaceActive);
    Face(reference, listButton, kCtlBtnFaceNormal);
    // The cell sits at the client area's left edge (margins of 4), centred vertically.
    const float cy = (listButton.y1 + listButton.y2) / 2;
    const FrameRect cellRect{listButton.x1 + 4, cy - 16, listButton.x1 + 4 + 32, cy + 16};
    reference.Paint(cellRect, [&](float x, float) { return x < cellRect.x1 + 16 ? kGreen : kWhite; });
    reference.Paint(listControl, [&](float x, float) { return x < listControl.x1 + 32 ? kGreen : kWhite; });
    for (const ImageCase& ic : images) {
        if (ic.style == kCtlImgStyleFit && ic.r.x2 - ic.r.x1 > 2 * (ic.r.y2 - ic.r.y1)) {
            // A frame wider than the image: the image keeps its height and is centred across.
            const float w = 2 * (ic.r.y2 - ic.r.y1), x = ic.r.x1 + ((ic.r.x2 - ic.r.x1) - w) / 2;
            const FrameRect d{x, ic.r.y1, x + w, ic.r.y2};
            reference.Paint(d, [=](float px, float) { return Stripe((px - d.x1) / w); });
        } else {
            Image(reference, ic.r, ic.style);
        }
    }
    Compare(actual, "CtlScreenshot");
}

// Sliders drawn by their fallback elements: a track 4 units thick across the middle in
// 0xFFC8C8C8 and an 8 x 16 thumb (16 x 8 standing) at the start of the track, 0xFF808080 while
// enabled and 0xFFC8C8C8 while disabled. Tracks are thin, so pixels one away from an edge count.
// The sliders stand at their minimum: a thumb away from it is placed by its model's transform.
TEST_F(CtlScreenshotTest, SliderTracksAndThumbsAsTheirGeometryPlacesThem) {
    reference.margin = 1;
    struct SliderCase {
        FrameRect r;
        uint32_t style;
        int32_t value;
        bool enabled;
    } sliders[] = {
        {{40, 500, 148, 516}, 0, 0, true},
        {{40, 440, 260, 460}, 0, 0, false}, // 220 wide, 20 high
        {{500, 400, 516, 508}, kCtlSliderStyleVertical, 0, true},
        {{600, 400, 620, 600}, kCtlSliderStyleVertical, 0, false},
    };
    CtlSliderRange range{0, 10};
    for (const SliderCase& c : sliders) {
        FrameId f = CreateAt(&CtlSliderProc, c.r, c.style, 1, reinterpret_cast<intptr_t>(&range));
        CtlSend71(f, c.value);
        if (!c.enabled) FrameEnable(f, 0);
    }
    Step(0.016f);
    std::vector<uint32_t> actual = Draw();

    for (const SliderCase& c : sliders) {
        const float w = c.r.x2 - c.r.x1, h = c.r.y2 - c.r.y1;
        const uint32_t thumb = c.enabled ? kCtlSliderThumb : kCtlSliderThumbDisabled;
        if (c.style & kCtlSliderStyleVertical) {
            const float cx = c.r.x1 + w / 2, y = c.r.y1 + (h - 16) * c.value / 10.0f;
            reference.Fill(FrameRect{cx - 2, c.r.y1, cx + 2, c.r.y2}, kCtlSliderTrack);
            reference.Fill(FrameRect{cx - 4, y, cx + 4, y + 16}, thumb);
        } else {
            const float cy = c.r.y1 + h / 2, x = c.r.x1 + (w - 8) * c.value / 10.0f;
            reference.Fill(FrameRect{c.r.x1, cy - 2, c.r.x2, cy + 2}, kCtlSliderTrack);
            reference.Fill(FrameRect{x, cy - 8, x + 8, cy + 8}, thumb);
        }
    }
    Compare(actual, "CtlScreenshotSlider");
}

// Scroll bars drawn by their fallback elements: square arrows (the bar's thickness) at both ends
// in 0xFF606060, the track between them in 0xFFC8C8C8 and the thumb over it in 0xFF808080. The
// thumb is page / count of the track, at least 32 (or half a short track), and stands scale x
// (position - first) from the back arrow, scale = (track - thumb) / (count - page); a reversed
// bar counts from the forward end. A vertical bar's back end is its upper end, a horizontal bar's
// its left end.
TEST_F(CtlScreenshotTest, ScrollBarsAsTheirGeometryPlacesArrowsTrackAndThumb) {
    struct BarCase {
        FrameRect r;
        uint32_t style;
        CtlScrollRange range;
        uint32_t page;
        int32_t position;
    } bars[] = {
        {{40, 100, 56, 500}, 0, {0, 99}, 10, 0},
        {{80, 100, 96, 500}, 0, {0, 99}, 10, 45},
        {{120, 100, 136, 500}, 0, {100, 199}, 40, 160},
        {{160, 100, 176, 500}, kCtlScrollStyleReversed, {0, 99}, 10, 0},
        {{200, 100, 216, 160}, 0, {0, 99}, 10, 90}, // a short track: half of it
        {{260, 120, 700, 136}, kCtlScrollStyleHorizontal, {0, 99}, 10, 0},
        {{260, 200, 700, 216}, kCtlScrollStyleHorizontal, {0, 99}, 25, 75},
        {{260, 280, 700, 296}, kCtlScrollStyleHorizontal | kCtlScrollStyleReversed, {0, 99}, 10, 30},
        {{260, 360, 700, 376}, kCtlScrollStyleHorizontal, {-20, 79}, 100, 0}, // the page covers it all
    };
    for (const BarCase& c : bars) {
        FrameId f = CreateAt(&CtlScrollProc, c.r, c.style, 1);
        CtlSend79(f, reinterpret_cast<intptr_t>(&c.range));
        CtlSend77(f, c.page);
        CtlSend78(f, c.position);
    }
    Step(0.016f);
    std::vector<uint32_t> actual = Draw();

    for (const BarCase& c : bars) {
        const bool horizontal = (c.style & kCtlScrollStyleHorizontal) != 0;
        const float w = c.r.x2 - c.r.x1, h = c.r.y2 - c.r.y1;
        const float length = horizontal ? w : h, arrow = horizontal ? h : w;
        const float a = std::min(length / 2, arrow), track = length - 2 * a;
        const int64_t count = int64_t(c.range.last) - c.range.first + 1;
        float thumb = track, scale = 0;
        if (int64_t(c.page) < count) {
            thumb = track * c.page / count;
            if (thumb < 32) thumb = std::min(track / 2, 32.0f);
            scale = (track - thumb) / float(count - c.page);
        }
        const int64_t offset = (c.style & kCtlScrollStyleReversed) ? int64_t(c.range.last) - c.page + 1 - c.position
                                                                    : int64_t(c.position) - c.range.first;
        const float from = a + scale * offset; // the thumb's distance from the back arrow's inner edge
        if (horizontal) {
            reference.Fill(FrameRect{c.r.x1 + a, c.r.y1, c.r.x2 - a, c.r.y2}, kCtlScrollTrackColour);
            reference.Fill(FrameRect{c.r.x1, c.r.y1, c.r.x1 + a, c.r.y2}, kCtlScrollArrowColour);
            reference.Fill(FrameRect{c.r.x2 - a, c.r.y1, c.r.x2, c.r.y2}, kCtlScrollArrowColour);
            reference.Fill(FrameRect{c.r.x1 + from, c.r.y1, c.r.x1 + from + thumb, c.r.y2}, kCtlScrollThumbColour);
        } else {
            reference.Fill(FrameRect{c.r.x1, c.r.y1 + a, c.r.x2, c.r.y2 - a}, kCtlScrollTrackColour);
            reference.Fill(FrameRect{c.r.x1, c.r.y2 - a, c.r.x2, c.r.y2}, kCtlScrollArrowColour);
            reference.Fill(FrameRect{c.r.x1, c.r.y1, c.r.x2, c.r.y1 + a}, kCtlScrollArrowColour);
            reference.Fill(FrameRect{c.r.x1, c.r.y2 - from - thumb, c.r.x2, c.r.y2 - from}, kCtlScrollThumbColour);
        }
    }
    Compare(actual, "CtlScreenshotScroll");
}

} // namespace

// A message dialog with an icon from a two-colour image list and two buttons, as its layout
// places them: the button row along the bottom edge from the right (at least 120 wide), the
// icon column of 56 x 56 at the upper left; the message area (text and its scroll bar) is not
// compared.
TEST_F(CtlScreenshotTest, MessageDialogButtonRowAndIconColumn) {
    const uint32_t cellSize[2] = {32, 32}, origin[2] = {0, 0};
    HFrameImageList list = FrameImageListCreate(ImgFormat::Argb8888, 0, 0, cellSize);
    for (uint32_t n = 0; n < 3; ++n) {
        ASSERT_EQ(FrameImageListAllocCell(list), n);
        HGrTexture t = CellTexture(n == 2);
        FrameImageListSetCell(list, n, t, origin, 0, 0);
        GrTextureClose(t);
    }
    DlgMsgSetImageList(list);
    FrameImageListClose(list);
    FrameId d = CreateAt(&DlgMsgProc, FrameRect{100, 100, 500, 300}, kDlgMsgStyleButtonS1 | kDlgMsgStyleButtonS2 | kDlgMsgStyleIconCell2, 7);
    const FrameSize s2 = FrameCalcSize(FrameGetChild(d, 2), FrameSize{400, 200});
    const FrameSize s5 = FrameCalcSize(FrameGetChild(d, 5), FrameSize{400, 200});
    MoveTo(5, 5);
    Step(0.016f);
    std::vector<uint32_t> actual = Draw();

    // A top-level window: the toolkit decides where it stands, the dialog lays out inside.
    const FrameRect r = FrameGetFrameRect(d);
    EXPECT_FLOAT_EQ(r.x2 - r.x1, 400.0f);
    const float w2 = std::max(120.0f, s2.w), w5 = std::max(120.0f, s5.w);
    const FrameRect b2{r.x2 - w2, r.y1, r.x2, r.y1 + s2.h};
    const FrameRect b5{b2.x1 - w5, r.y1, b2.x1, r.y1 + s5.h};
    const float row = std::max(s2.h, s5.h);
    reference.Fill(FrameRect{r.x1 + 66, r.y1 + row, r.x2, r.y2}, kUnknown);
    Face(reference, b2, kCtlBtnFaceNormal);
    Face(reference, b5, kCtlBtnFaceNormal);
    const FrameRect icon{r.x1, r.y2 - 56, r.x1 + 56, r.y2};
    reference.Paint(icon, [&](float x, float) { return x < icon.x1 + 28 ? kGreen : kWhite; });
    Compare(actual, "CtlScreenshotDlgMsg");
    Dispatch(kEvtShutdown, nullptr, 0);
}

} // namespace ctl_ctl_screenshot_test
