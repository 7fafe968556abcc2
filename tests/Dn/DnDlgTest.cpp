// The native dialog toolkit on real windows: what the controls paint into the back buffer,
// focus, default and hover marks, and keyboard and pointer activation.
#include "Dn/DnDlg.h"

#include "DnWindowSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace dntest;

namespace {

class TestDialog : public CDnDialog {
public:
    TestDialog(uint32_t w = 96, uint32_t h = 64) : CDnDialog("Toolkit test", w, h, true) {}
    void OnCommand(uint32_t id) override { commands.push_back(id); }
    void OnDeviceChange() override { ++devices; }
    std::vector<uint32_t> commands;
    int devices = 0;
};

// 16 x 16 picture, stored (not packed): block k (row-major) is one solid colour.
struct SolidBlocks {
    uint8_t bytes[16 * 8] = {};
    DnImage image{16, 16, sizeof bytes, bytes, sizeof bytes};
    explicit SolidBlocks(const uint16_t (&colours)[16]) {
        for (int k = 0; k < 16; ++k) {
            uint8_t* b = bytes + k * 8;
            b[0] = static_cast<uint8_t>(colours[k]);
            b[1] = static_cast<uint8_t>(colours[k] >> 8);
            // c1 = 0 < c0: four-colour block, every index 0.
        }
    }
};

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

// A fixed opaque background under each test.
constexpr uint32_t kBase = DnRgb(10, 20, 30);

TEST(DnDlg, FillsFramesAndBarsBlendIntoTheBackBuffer) {
    PaintCapture capture;
    TestDialog d;
    auto* bar = new CDnBar(7, {0, 40, 40, 44}, DnRgb(255, 0, 0));
    auto* percent = new CDnPercentBar(8, {0, 48, 60, 64}, DnRgb(0, 255, 0), DnRgb(0, 0, 0));
    d.AddControls({new CDnFill(0, {0, 0, 96, 64}, kBase),
                   new CDnFill(0, {0, 0, 8, 8}, DnRgb(250, 120, 0, 128)), // half-translucent
                   new CDnFrame(0, {10, 0, 30, 20}, DnRgb(200, 200, 200, 100)), bar, percent});
    d.SetControlWord(7, 2048);
    d.SetControlWord(8, 150); // shown as 100
    d.Redraw();
    const Frame& f = LastFrame();
    ASSERT_EQ(f.dialog, &d);
    ASSERT_EQ(f.width, 96u);
    // (dst * (255 - a) + src * a + 128) / 255 per channel.
    auto blend = [](uint32_t dst, uint32_t src, uint32_t a) { return (dst * (255 - a) + src * a + 128) / 255; };
    EXPECT_EQ(f.Rgb(3, 3), Rgb(blend(10, 250, 128), blend(20, 120, 128), blend(30, 0, 128)));
    // The frame is 2 pixels wide, its corners blended once, its inside untouched.
    const uint32_t framed = Rgb(blend(10, 200, 100), blend(20, 200, 100), blend(30, 200, 100));
    EXPECT_EQ(f.Rgb(10, 0), framed);
    EXPECT_EQ(f.Rgb(11, 1), framed);
    EXPECT_EQ(f.Rgb(29, 19), framed);
    EXPECT_EQ(f.Rgb(12, 2), Rgb(10, 20, 30));
    EXPECT_EQ(f.Rgb(28, 10), framed);
    // Bar: width * 2048 >> 12 = 20 pixels.
    EXPECT_EQ(f.Rgb(19, 41), Rgb(255, 0, 0));
    EXPECT_EQ(f.Rgb(20, 41), Rgb(10, 20, 30));
    // Percent bar at 150: capped, the inner bar fills up to right - 2.
    EXPECT_EQ(f.Rgb(0, 48), Rgb(0, 255, 0));  // frame
    EXPECT_EQ(f.Rgb(57, 50), Rgb(0, 255, 0)); // last inner column
    EXPECT_EQ(f.Rgb(58, 56), Rgb(0, 255, 0)); // frame on the right
}

TEST(DnDlg, PatternRepeatsItsColoursAcrossEachRow) {
    PaintCapture capture;
    TestDialog d;
    const uint32_t colours[3] = {DnRgb(1, 2, 3), DnRgb(4, 5, 6), DnRgb(7, 8, 9)};
    d.AddControls({new CDnPattern(0, {5, 0, 96, 64}, colours, 3)});
    d.Redraw();
    const Frame& f = LastFrame();
    for (uint32_t x = 5; x < 20; ++x) {
        const uint32_t i = (x - 5) % 3;
        EXPECT_EQ(f.Rgb(x, 7), Rgb(1 + 3 * i, 2 + 3 * i, 3 + 3 * i)) << x;
    }
}

TEST(DnDlg, ImageTilesWholeCellsAndRepeatsBlocks) {
    PaintCapture capture;
    uint16_t colours[16];
    for (uint16_t k = 0; k < 16; ++k) colours[k] = static_cast<uint16_t>(((k + 1) << 11) | (k << 5) | (31 - k));
    colours[0] = 0xF800; // red
    colours[1] = 0x07E0; // green
    colours[2] = 0x001F; // blue
    colours[3] = 0x8410; // grey: top bits replicated
    SolidBlocks blocks(colours);
    TestDialog d;
    // 24 x 10: cells 0..5 across (blocks 0, 1, 2, 3, 0, 1) and rows 0..1; rows 8, 9 are no whole cell.
    d.AddControls({new CDnFill(0, {0, 0, 96, 64}, kBase), new CDnImage(0, {4, 4, 28, 14}, blocks.image)});
    d.Redraw();
    const Frame& f = LastFrame();
    EXPECT_EQ(f.Rgb(4, 4), Rgb(255, 0, 0));
    EXPECT_EQ(f.Rgb(8, 4), Rgb(0, 255, 0));
    EXPECT_EQ(f.Rgb(12, 4), Rgb(0, 0, 255));
    EXPECT_EQ(f.Rgb(16, 4), Rgb(132, 130, 132));
    EXPECT_EQ(f.Rgb(20, 7), Rgb(255, 0, 0)); // block 0 again
    EXPECT_EQ(f.Rgb(27, 7), Rgb(0, 255, 0)); // block 1 again
    auto expand = [](uint16_t c) {
        uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
        return Rgb((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
    };
    EXPECT_EQ(f.Rgb(4, 8), expand(colours[4]));   // second row of cells: block row 1
    EXPECT_EQ(f.Rgb(16, 11), expand(colours[7]));
    EXPECT_EQ(f.Rgb(4, 12), Rgb(10, 20, 30));     // not a whole cell
}

TEST(DnDlg, ThreeColourBlocksLeaveTransparentTexelsAndShadeMultiplies) {
    PaintCapture capture;
    // c0 = 0x001F (blue) <= c1 = 0xF800 (red): colour 2 is their mean, colour 3 transparent.
    // Indices: texel 0 -> 0, texel 1 -> 1, texel 2 -> 2, everything else 3.
    uint8_t block[8] = {0x1F, 0x00, 0x00, 0xF8, 0x24, 0xFF, 0xFF, 0xFF};
    block[4] = 0 | (1 << 2) | (2 << 4) | (3 << 6);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 16; ++i) bytes.insert(bytes.end(), block, block + 8);
    DnImage image{16, 16, 128, bytes.data(), 128};
    TestDialog d;
    d.AddControls({new CDnFill(0, {0, 0, 96, 64}, DnRgb(200, 100, 50)), new CDnImage(0, {0, 0, 4, 4}, image),
                   new CDnImageShade(0, {8, 0, 12, 4}, image)});
    d.Redraw();
    const Frame& f = LastFrame();
    EXPECT_EQ(f.Rgb(0, 0), Rgb(0, 0, 255));
    EXPECT_EQ(f.Rgb(1, 0), Rgb(255, 0, 0));
    EXPECT_EQ(f.Rgb(2, 0), Rgb(128, 0, 128));
    EXPECT_EQ(f.Rgb(3, 0), Rgb(200, 100, 50)); // transparent
    // Shade: (texel * dst + 128) / 255.
    EXPECT_EQ(f.Rgb(8, 0), Rgb(0, 0, (255 * 50 + 128) / 255));
    EXPECT_EQ(f.Rgb(10, 0), Rgb((128 * 200 + 128) / 255, 0, (128 * 50 + 128) / 255));
    EXPECT_EQ(f.Rgb(11, 0), Rgb(200, 100, 50));
}

TEST(DnDlg, GlowBrightensOnlyPixelsInItsColourRangeAlongTheBand) {
    PaintCapture capture;
    TestDialog d(160, 64);
    auto* glow = new CDnGlow(1, {0, 0, 160, 64}, DnGrey(224), DnGrey(106), DnGrey(64));
    d.AddControls({new CDnFill(0, {0, 0, 160, 64}, DnGrey(100)), new CDnFill(0, {0, 32, 160, 64}, DnGrey(150)), glow});
    d.SetControlWord(1, 200); // phase m: the band is 72 < x + y < 200, brightest at 136
    d.Redraw();
    const Frame& f = LastFrame();
    // d = 136: table[63] = 63 * 118 / 63 = 118.
    EXPECT_EQ(f.Rgb(136, 0), Rgb(218, 218, 218));
    // d = 150: |150 + 64 - 200| = 14, table[49] = 49 * 118 / 63 = 91.
    EXPECT_EQ(f.Rgb(150, 0), Rgb(191, 191, 191));
    EXPECT_EQ(f.Rgb(72, 0), Rgb(100, 100, 100)); // outside the band
    EXPECT_EQ(f.Rgb(159, 41), Rgb(150, 150, 150)); // in the band but above the base colour: untouched
    // Phase 0 draws nothing.
    d.SetControlWord(1, 0);
    d.Redraw();
    EXPECT_EQ(LastFrame().Rgb(136, 0), Rgb(100, 100, 100));
}

TEST(DnDlg, ButtonShowsDefaultFrameFocusDotsAndPressedBevel) {
    PaintCapture capture;
    TestDialog d;
    const uint32_t face = DnRgb(100, 100, 100);
    auto* button = new CDnButton(1, {10, 10, 50, 30}, kDnCtlInitialDefault, face, DnRgb(0, 0, 0), "");
    d.AddControls({new CDnFill(0, {0, 0, 96, 64}, kBase), button});
    // The only tab stop has the focus and, as a button, the default mark.
    EXPECT_EQ(button->flags & (kDnCtlFocused | kDnCtlDefault), uint32_t{kDnCtlFocused | kDnCtlDefault});
    d.Redraw();
    const Frame* f = &LastFrame();
    EXPECT_EQ(f->Rgb(10, 10), 0u);                    // black default frame
    EXPECT_EQ(f->Rgb(49, 29), 0u);
    EXPECT_EQ(f->Rgb(11, 11), Rgb(164, 164, 164));    // light top-left edge (face + 64)
    EXPECT_EQ(f->Rgb(48, 28), Rgb(36, 36, 36));       // dark bottom-right edge (face - 64)
    EXPECT_EQ(f->Rgb(20, 20), Rgb(100, 100, 100));    // face
    EXPECT_EQ(f->Rgb(14, 14), 0u);                    // dotted focus rectangle 4 pixels in (even x + y)
    EXPECT_EQ(f->Rgb(15, 14), Rgb(100, 100, 100));
    // Pressed: the top-left edge darkens.
    d.Press(button);
    d.Redraw();
    f = &LastFrame();
    EXPECT_EQ(f->Rgb(11, 11), Rgb(36, 36, 36));
}

TEST(DnDlg, TabAndArrowsMoveTheFocusAndWrap) {
    TestDialog d;
    auto* a = new CDnButton(1, {0, 0, 20, 10}, 0, kBase, 0, "A");
    auto* label = new CDnLabel(0, {0, 12, 20, 20}, 0, 0, "label");
    auto* b = new CDnButton(2, {30, 0, 50, 10}, kDnCtlInitialDefault, kBase, 0, "B");
    auto* c = new CDnLink(3, {60, 0, 90, 10}, 0, kBase, kBase, 0, "C");
    d.AddControls({a, label, b, c});
    EXPECT_TRUE(a->flags & kDnCtlFocused);
    struct Step {
        uint32_t key; // 0: Shift+Tab
        CDnControl* focused;
    };
    const Step steps[] = {
        {kKeyTab, b}, {kKeyTab, c}, {kKeyTab, a},   // wraps forward
        {kKeyLeft, c},                              // Left moves back and wraps from the first
        {kKeyUp, b}, {28 /* Down */, c}, {kKeyRight, a},
        {0, c},                                     // Shift+Tab from the first wraps to the last
    };
    for (const Step& s : steps) {
        if (s.key == 0)
            d.MoveFocus(true, true);
        else
            d.OnInput(Input(kOsInputKeyDown, 0, 0, s.key));
        for (CDnControl* x : std::initializer_list<CDnControl*>{a, b, c}) EXPECT_EQ((x->flags & kDnCtlFocused) != 0, x == s.focused) << s.key;
        // The focused button carries the default mark; nobody else does.
        EXPECT_TRUE(s.focused->flags & kDnCtlDefault);
        EXPECT_EQ((a->flags & kDnCtlDefault) + (b->flags & kDnCtlDefault) + (c->flags & kDnCtlDefault),
                  uint32_t{kDnCtlDefault});
    }
    EXPECT_EQ(label->flags & (kDnCtlFocused | kDnCtlDefault), 0u);
}

TEST(DnDlg, EnterPressesTheFocusedButtonOrTheDefaultAndActivatesOnKeyUp) {
    TestDialog d;
    auto* a = new CDnButton(1, {0, 0, 20, 10}, 0, kBase, 0, "A");
    auto* b = new CDnButton(2, {30, 0, 50, 10}, kDnCtlInitialDefault, kBase, 0, "B");
    d.AddControls({a, b});
    d.OnInput(Input(kOsInputKeyDown, 0, 0, kKeyEnter));
    EXPECT_TRUE(a->flags & kDnCtlPressed);
    EXPECT_TRUE(d.commands.empty()); // key down only presses
    d.OnInput(Input(kOsInputKeyUp, 0, 0, kKeyEnter));
    EXPECT_EQ(d.commands, std::vector<uint32_t>{1});
    EXPECT_EQ(a->flags & kDnCtlPressed, 0u);
    // No button focused: Enter takes the default mark, Space does nothing.
    a->flags &= ~(kDnCtlFocused | kDnCtlDefault);
    b->flags |= kDnCtlDefault;
    d.OnInput(Input(kOsInputKeyDown, 0, 0, kKeySpace));
    d.OnInput(Input(kOsInputKeyUp, 0, 0, kKeySpace));
    EXPECT_EQ(d.commands.size(), 1u);
    d.OnInput(Input(kOsInputKeyDown, 0, 0, kKeyEnter));
    // While something is pressed the focus keys are ignored.
    d.OnInput(Input(kOsInputKeyDown, 0, 0, kKeyTab));
    EXPECT_EQ(a->flags & kDnCtlFocused, 0u);
    d.OnInput(Input(kOsInputKeyUp, 0, 0, kKeyEnter));
    EXPECT_EQ(d.commands, (std::vector<uint32_t>{1, 2}));
}

TEST(DnDlg, MouseActivatesOnlyWhenReleasedOverThePressedControl) {
    TestDialog d;
    auto* a = new CDnButton(1, {0, 0, 20, 10}, 0, kBase, 0, "A");
    auto* b = new CDnButton(2, {30, 0, 50, 10}, 0, kBase, 0, "B");
    d.AddControls({a, b});
    d.OnInput(Input(kOsInputButtonDown, 5, 5));
    EXPECT_TRUE(a->flags & kDnCtlPressed);
    d.OnInput(Input(kOsInputButtonUp, 35, 5)); // over B
    EXPECT_TRUE(d.commands.empty());
    EXPECT_EQ(a->flags & kDnCtlPressed, 0u);
    d.OnInput(Input(kOsInputButtonDown, 35, 5));
    d.OnInput(Input(kOsInputButtonUp, 36, 6));
    EXPECT_EQ(d.commands, std::vector<uint32_t>{2});
    // Released outside every control: nothing.
    d.OnInput(Input(kOsInputButtonDown, 35, 5));
    d.OnInput(Input(kOsInputButtonUp, 80, 50));
    EXPECT_EQ(d.commands.size(), 1u);
}

TEST(DnDlg, HoverStartsTheTimerAndItsTickMovesTheFocus) {
    TestDialog d;
    auto* ok = new CDnButton(1, {0, 0, 20, 10}, kDnCtlHoverable, kBase, 0, "OK");
    auto* link = new CDnLink(2, {0, 20, 60, 30}, 0, kBase, kBase, 0, "link");
    auto* label = new CDnLabel(0, {0, 40, 60, 50}, 0, 0, "label");
    d.AddControls({ok, link, label});
    EXPECT_TRUE(ok->flags & kDnCtlFocused);
    d.OnInput(Input(kOsInputMouseMove, 10, 25));
    EXPECT_TRUE(link->flags & kDnCtlHovered);
    EXPECT_EQ(d.HoverTimer(), 500u);
    d.OnInput(Input(kOsInputTimer));
    EXPECT_TRUE(link->flags & kDnCtlFocused);
    EXPECT_EQ(ok->flags & kDnCtlFocused, 0u);
    // Onto a control that cannot be hovered: the mark goes and the timer stops.
    d.OnInput(Input(kOsInputMouseMove, 10, 45));
    EXPECT_EQ(link->flags & kDnCtlHovered, 0u);
    EXPECT_EQ(d.HoverTimer(), 0u);
    // A key stops the timer too.
    d.OnInput(Input(kOsInputMouseMove, 5, 5));
    EXPECT_EQ(d.HoverTimer(), 500u);
    d.OnInput(Input(kOsInputKeyDown, 0, 0, kKeySpace));
    EXPECT_EQ(d.HoverTimer(), 0u);
}

TEST(DnDlg, HoveringWithTheRealWindowTimerMovesTheFocus) {
    TestDialog d;
    auto* ok = new CDnButton(1, {0, 0, 20, 10}, 0, kBase, 0, "OK");
    auto* link = new CDnLink(2, {0, 20, 60, 30}, 0, kBase, kBase, 0, "link");
    d.AddControls({ok, link});
    PostMessageW(Window(&d), WM_MOUSEMOVE, 0, MAKELPARAM(10, 25));
    const DWORD start = GetTickCount();
    while (!(link->flags & kDnCtlFocused) && GetTickCount() - start < 10000) {
        OsDialogPump(false);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT); // until input or 50 ms
    }
    EXPECT_TRUE(link->flags & kDnCtlFocused);
    EXPECT_GE(GetTickCount() - start, 400u); // not before the timer's period (with the tick's granularity)
}

TEST(DnDlg, DeviceArrivalReachesTheDownloaderDialogOnly) {
    TestDialog d;
    d.OnInput(Input(kOsInputDevice, 0, 0, 1));
    d.OnInput(Input(kOsInputDevice, 0, 0, 0)); // removal
    EXPECT_EQ(d.devices, 1);
    // The alert copy ignores devices.
    struct AlertDialog : CDnDialog {
        AlertDialog() : CDnDialog("Alert test", 64, 32, false, kDnDialogAlert) {}
        void OnDeviceChange() override { ++devices; }
        int devices = 0;
    } alert;
    alert.OnInput(Input(kOsInputDevice, 0, 0, 1));
    EXPECT_EQ(alert.devices, 0);
}

TEST(DnDlg, ClearControlsEmptiesAndAFindByMaskFindsTheFirst) {
    TestDialog d;
    auto* a = new CDnButton(5, {0, 0, 20, 10}, 0, kBase, 0, "A");
    auto* b = new CDnButton(6, {10, 0, 30, 10}, 0, kBase, 0, "B");
    d.AddControls({a, b});
    EXPECT_EQ(d.FindControlById(6), b);
    EXPECT_EQ(d.FindControlById(7), nullptr);
    EXPECT_EQ(d.ControlAt(15, 5), b); // the later control lies on top
    EXPECT_EQ(d.FindControl(kDnCtlButton, kDnCtlButton), a);
    d.SetControlText(5, "changed");
    EXPECT_STREQ(a->DataText(), "changed");
    d.ClearControls();
    EXPECT_EQ(d.ControlCount(), 0u);
    EXPECT_EQ(d.ControlAt(15, 5), nullptr);
}

TEST(DnDlg, CentreRectKeepsPicturesInsideTheWindow) {
    struct Case {
        DnRect area;
        uint32_t w, h;
        DnRect expected;
    };
    const Case cases[] = {
        {{28, 50, 488, 186}, 460, 136, {28, 50, 488, 186}}, // fits exactly
        {{0, 0, 100, 100}, 20, 10, {40, 45, 60, 55}},
        {{400, 300, 512, 360}, 200, 100, {312, 260, 512, 360}},   // moved back from the right and bottom
        {{28, 50, 488, 186}, 512, 360, {0, 0, 512, 298}},  // moved back from the right, clamped at the top
        {{0, 0, 10, 10}, 600, 400, {0, 0, 305, 205}},      // clamped at 0, the far edges kept
    };
    for (const Case& c : cases) {
        const DnRect r = CDnDialog::CentreRect(c.area, c.w, c.h, 512, 360);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

TEST(DnDlg, CompiledInPicturesUnpack) {
    for (const DnImage* image : {&DnImageLogo(), &DnImageBanner(), &DnImageFolder(), &DnImageCorner()}) {
        CDnImage control(0, {0, 0, 4, 4}, *image);
        EXPECT_EQ(control.DataSize(), image->width * image->height / 2) << image->width << "x" << image->height;
    }
    EXPECT_EQ(DnImageLogo().width, 460u);
    EXPECT_EQ(DnImageBanner().height, 84u);
}

} // namespace
