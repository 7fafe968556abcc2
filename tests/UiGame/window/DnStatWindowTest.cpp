// The connection indicator and the clock text on the whole drawing stack (Direct3D 9 in a
// window, tests/support/UiGameWindow.h): the indicator draws the cell of its quality picture list
// (made by the uiart tool's builder, one colour a cell) that the newest round trip calls for; the
// clock draws its time in a font made by the fnt tool's encoder in "ClockMode" 1 and nothing in
// mode 0.
#include "Engine/Gr/GrTest.h"
#include "tests/support/UiGameWindow.h"

#include "Core/PrApi.h"
#include "Dn/Dn.h"
#include "Engine/Gr/GrFont.h"
#include "Net/Gc/GcGame.h"
#include "Net/Gc/GcTest.h"
#include "Ui/Game/DnStat.h"
#include "tests/support/HvFiles.h"
#include "tests/support/HvTempDir.h"
#include "tests/support/UiArtStore.h"
#include "tools/fnt/FntBuild.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

constexpr Color32 kClear = 0xFF102030u;
// The quality cells: good, fair, poor.
constexpr uint32_t kCellColours[3] = {0x00FF00u, 0xFFFF00u, 0xFF0000u};

class DnStatWindowTest : public UiGameWindowFixture {
protected:
    void SetUp() override {
        UiGameWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        DnSetEnabled(0); // no file client: requests for missing files are dropped
        DnStatSetEnabled(1);
    }
    void TearDown() override {
        for (HGrTexture t : textures) GrTextureClose(t);
        textures.clear();
        DnSetEnabled(1);
        UiGameWindowFixture::TearDown();
    }
    // The frame system's picture over a cleared back buffer.
    UiGamePicture Cleared() {
        GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &kClear);
        return Shot();
    }

    std::map<uint32_t, UiArtColours> art;
    std::vector<HGrTexture> textures;
};

// The newest round trip picks the cell: a slow one (1,000 ms) shows the poor cell's colour, a
// fast one (under 250 ms) the good cell's, across the indicator's middle.
TEST_F(DnStatWindowTest, TheIndicatorShowsTheCellOfTheNewestRoundTrip) {
    UiArtStore("texture 277147 64 16 ARGB8888\n  cells 16 16 FF00FF00 FFFFFF00 FFFF0000 FF000000\nend\n", &art,
               &textures);
    if (HasFatalFailure()) return;
    const struct FrameRect at{100, 100, 132, 132};
    const FrameId f = CreateAt(&DnStatProc, at, 0, 77, 0, L"DnStat");
    ASSERT_NE(f, 0u);
    Step(0.016f);
    uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Pixels(f, &x1, &y1, &x2, &y2);
    ASSERT_LT(x1 + 8, x2);
    ASSERT_LT(y1 + 8, y2);
    const uint32_t cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    for (const auto& [ms, cell] : {std::pair{1000u, 2u}, {120u, 0u}, {600u, 1u}}) {
        GcGameAddLatency(ms);
        Advance(1.1f);
        const UiGamePicture p = Cleared();
        EXPECT_EQ(p.At(cx, cy), kCellColours[cell]) << ms << " ms: " << std::hex << p.At(cx, cy);
        // The cell fills the middle of the indicator; the picture around it stays clear.
        EXPECT_GE(p.Count(cx - 3, cy - 3, cx + 3, cy + 3, [&](uint32_t c) { return c == kCellColours[cell]; }), 30u)
            << ms << " ms";
        EXPECT_EQ(p.At(4, 4), kClear & 0xFFFFFFu);
    }
}

// The clock's time (its text style resolved to a font of solid blocks, one per printable
// character) covers pixels of its rectangle in mode 1 and none in mode 0.
TEST_F(DnStatWindowTest, TheClockDrawsItsTimeInModeOneAndNothingInModeZero) {
    HvTempDir dir;
    FntToolFont font;
    font.first = 0x21;
    for (uint32_t c = 0x21; c < 0x7F; ++c) {
        FntToolGlyph g;
        g.rows.assign(10, std::string(4, 'F'));
        g.top = 1;
        font.glyphs.push_back(g);
    }
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(FntToolEncode(font, &bytes, &error)) << error;
    const std::wstring path = dir.Path(L"clock.fnt");
    ASSERT_TRUE(HvWriteFile(path, std::string(bytes.begin(), bytes.end())));
    const wchar_t* names[1] = {path.c_str()};
    const uint32_t ranges[1][2] = {{0x21, 0x7E}};
    const uint32_t size[2] = {12, 12};
    FrameFontDefine(0, 0, 0, 0, size, 1, names, ranges);
    FrameFontSetLanguage(0);
    // The clock's texts: hours and minutes (the half-day marker left out).
    LoadStrings("language 0\n100275 %str1%:%str2%\n1634 %str1%:%str2%\n1632 AM\n1633 PM\n");

    PrSetNumber(kStClockPref, 0);
    const struct FrameRect at{20, 100, 220, 130};
    const FrameId clock = CreateAt(&StClockProc, at, 0x800, 15, 0, L"StClock");
    ASSERT_NE(clock, 0u);
    Advance(1.1f);
    uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Pixels(clock, &x1, &y1, &x2, &y2);
    ASSERT_LT(x1 + 20, x2);
    ASSERT_LT(y1 + 8, y2);
    const auto inked = [](uint32_t c) { return c != (kClear & 0xFFFFFFu); };
    const UiGamePicture hidden = Cleared();
    EXPECT_EQ(hidden.Count(0, 0, kWidth, kHeight, inked), 0u) << "mode 0 draws no time";
    PrSetNumber(kStClockPref, 1);
    Advance(0.1f);
    PumpTexts();
    const UiGamePicture shown = Cleared();
    const uint32_t inside = shown.Count(x1, y1, x2, y2, inked);
    EXPECT_GE(inside, 12u) << "the time's characters in the clock's rectangle";
    EXPECT_EQ(shown.Count(0, 0, kWidth, kHeight, inked), inside) << "nothing drawn outside the clock";
    // The characters came from the font file, not the built-in font.
    HGrFont used = HGrFont::None;
    FrameFontGet(11, &used, nullptr, nullptr);
    EXPECT_EQ(GrFontTestRangeState(used, '0'), uint32_t(kGrFontRangeLoaded));
    if (used != HGrFont::None) GrFontClose(used);
    PrSetNumber(kStClockPref, 0);
    Advance(0.1f);
    EXPECT_EQ(Cleared().Count(0, 0, kWidth, kHeight, inked), 0u) << "mode 0 again hides the time";
}

} // namespace
