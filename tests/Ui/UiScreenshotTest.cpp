// The skins on a real window: the frame system on a Direct3D 9 device with the UI art of the
// checked-in description, drawn by the toolkit and the renderer, read back from the back buffer
// and compared with reference pictures painted from the skins' rules: a nine-part frame of a
// texture with a border of b texels (less than a third) shows a band of b units in the border
// colour around the fill colour, whatever its size; an image-list cell shows its cell's colour.
// Pixels within three pixels of a colour edge of the reference are not compared; on a mismatch
// both pictures are written as BMP files beside the test program.
#include "tests/Dx9/Dx9StackSupport.h"
#include "tests/Ui/UiArtHarness.h"

#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Fr/FrInputApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

class UiScreenshotTest : public UiArtHarness {
public:
    HGrDevice OpenDevice() override { return Dx9StackOpenDevice(kWidth, kHeight); }
    void CloseDevice(HGrDevice d) override {
        if (d != HGrDevice::None) HandleClose(reinterpret_cast<HandleRecord*>(d));
    }
    void WindowSize(uint32_t size[2]) const override {
        size[0] = kWidth;
        size[1] = kHeight;
    }

protected:
    void SetUp() override {
        UiArtHarness::SetUp();
        if (HasFatalFailure()) return;
        const FrameSize screen = FrameGetScreenSize();
        reference.unitsX = screen.w / kWidth;
        reference.unitsY = screen.h / kHeight;
        reference.screenH = screen.h;
    }
    std::vector<uint32_t> Shot() {
        FrameLayoutPass();
        FrameContentPass(0.016f);
        const Color32 black = kBlack;
        GrDeviceClear(device, GrClearTarget | GrClearDepth, &black);
        FrameCacheDraw(0.016f);
        std::vector<uint32_t> pixels(kWidth * kHeight, 0x12345678u);
        const uint32_t size[2] = {kWidth, kHeight};
        GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels.data());
        GrDeviceEndFrame(device);
        return pixels;
    }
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

} // namespace
