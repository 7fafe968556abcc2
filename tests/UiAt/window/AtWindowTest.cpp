// The agent tags on the whole drawing stack (Direct3D 9 in a window, tests/support/UiGameWindow.h):
// a name tag's darkened background centred over its agent's projected anchor, the nine-part
// frame (made by the uiart tool's builder) around a tag with a description, and a speech
// bubble's fill inside its rectangle with the tail in the band below it, at the tail's columns
// only. The agents, the view width and the camera are the test's own behind the tags' hooks;
// the camera transforms are the identity, so a point (x, y, 1) projects to u = x, v = y.
#include "tests/support/UiGameWindow.h"

#include "Client/Svc/Chat/CtApi.h"
#include "Client/Svc/SvcTest.h"
#include "Engine/Gr/GrTrans.h"
#include "Text/TextApi.h"
#include "Ui/At/AtApi.h"
#include "Ui/At/AtBase.h"
#include "Ui/At/AtTest.h"
#include "tests/support/HvTempDir.h"
#include "tests/support/UiArtStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr Color32 kClear = 0xFF808080u;
constexpr uint32_t kFrameColour = 0xFF20C040u; // the nine-part frame's border
constexpr uint32_t kBubbleColour = 0xFF3060E0u;

std::map<AgentId, Vector3>* s_agents = nullptr;
FrameSize s_view{0.0f, 0.0f}; // the virtual screen, in UI units

AtHooks WindowHooks() {
    AtHooks h = AtDefaultHooks();
    h.ViewSize = [](uint32_t* w, uint32_t* hh) {
        *w = uint32_t(s_view.w);
        *hh = uint32_t(s_view.h);
    };
    h.CameraEye = [](Vector3* e) { *e = Vector3{0.0f, 0.0f, 0.0f}; };
    h.TextSeconds = [](const wchar_t*) { return 30.0f; };
    h.AgentValid = [](AgentId a) -> uint32_t { return s_agents->count(a) ? 1 : 0; };
    h.AgentPosition = [](AgentId a, Vector3* out) { *out = s_agents->at(a); };
    h.AgentHeight = [](AgentId) { return 0.0f; };
    h.AgentStatusFlags = [](AgentId) { return 0u; };
    h.PrefFlag = [](uint32_t f) { return f == 60 ? 1u : 0u; };
    h.ChatFilterLevel = [] { return 0u; };
    return h;
}

uint32_t Channel(uint32_t c, uint32_t shift) { return c >> shift & 0xFF; }
bool Near(uint32_t pixel, uint32_t colour, uint32_t tolerance = 24) {
    for (uint32_t shift : {0u, 8u, 16u}) {
        const int d = int(Channel(pixel, shift)) - int(Channel(colour, shift));
        if (d > int(tolerance) || d < -int(tolerance)) return false;
    }
    return true;
}
// The clear grey under black at alpha 64: a darker grey.
bool Darkened(uint32_t pixel) {
    const uint32_t r = Channel(pixel, 16), g = Channel(pixel, 8), b = Channel(pixel, 0);
    return r == g && g == b && r >= 0x50 && r <= 0x70;
}

class AtWindowTest : public UiGameWindowFixture {
protected:
    std::string StringSource() const override { return UiHarness::StringSource() + "4 %num1%\n8 %str1%\n"; }
    void SetUp() override {
        UiGameWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        s_agents = &agents;
        // The tags' parent covers the screen, as the in-game view does.
        const struct FrameRect screen = FrameGetFrameRect(root);
        s_view = FrameSize{screen.x2 - screen.x1, screen.y2 - screen.y1};
        FrameSetRect(Parent(), FramePoint{0, 0}, s_view);
        FrameLayoutPass();
        ChatTestSetUserDir(userDir.Root().c_str());
        const AtHooks hooks = WindowHooks();
        AtSetHooks(&hooks);
        AtInitialize();
    }
    void TearDown() override {
        if (AtIsRunning()) AtShutdown();
        AtSetHooks(nullptr);
        ChatTestSetUserDir(nullptr);
        for (HGrTexture t : textures) GrTextureClose(t);
        textures.clear();
        s_agents = nullptr;
        UiGameWindowFixture::TearDown();
    }
    UiGamePicture Drawn() {
        GrTransLoadIdentity(GrStackProjection);
        GrTransLoadIdentity(GrStackView);
        AtUpdate(0);
        FrameLayoutPass();
        GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &kClear);
        return Shot();
    }
    FrameId Name(AgentId a, const wchar_t* name, const wchar_t* desc) {
        const AtNameInfo info{a, 1, 1, TextEncodeParams(8, 7u, name, 0u), -6, 0, 0, 0,
                              desc ? TextEncodeParams(8, 7u, desc, 0u) : nullptr, 0, 0};
        const FrameId f = FrameCreate(Parent(), 0x100, kAtRangeName + a, &AtNameProc, reinterpret_cast<intptr_t>(&info),
                                      nullptr);
        PumpTexts();
        return f;
    }

    std::map<AgentId, Vector3> agents;
    std::map<uint32_t, UiArtColours> art;
    std::vector<HGrTexture> textures;
    HvTempDir userDir;
};

TEST_F(AtWindowTest, NameTagBackgroundIsCentredOverTheAnchor) {
    agents[1] = Vector3{-0.25f, 0.5f, -1.0f}; // 2 inches below: depth 1
    const FrameId f = Name(1, L"Vessa", nullptr);
    ASSERT_TRUE(f);
    Drawn();
    const UiGamePicture p = Drawn();
    ASSERT_TRUE(FrameIsShown(f));
    float cx = 0, cy = 0;
    uint32_t n = 0;
    ASSERT_TRUE(p.Centre(&Darkened, &cx, &cy, &n));
    EXPECT_GT(n, 40u);
    // The anchor: u = -0.25, v = 0.5 of the 320 x 240 view, y down in the picture.
    const float ax = (-0.25f + 1.0f) / 2 * kWidth, ay = kHeight - (0.5f + 1.0f) / 2 * kHeight;
    EXPECT_NEAR(cx, ax, 3.0f);
    EXPECT_NEAR(cy, ay, 3.0f);
    uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Pixels(f, &x1, &y1, &x2, &y2);
    EXPECT_EQ(p.Count(0, 0, kWidth, kHeight, &Darkened), p.Count(x1 - 1, y1 - 1, x2 + 1, y2 + 1, &Darkened))
        << "the background stays inside the tag";
}

TEST_F(AtWindowTest, DescribedNameTagDrawsItsNinePartFrame) {
    UiArtStore("texture 143005 32 32 ARGB8888\n  fill FF284060\n  border 4 FF20C040\nend\n", &art, &textures);
    if (HasFatalFailure()) return;
    agents[2] = Vector3{0.0f, 0.0f, -1.0f};
    const FrameId f = Name(2, L"Quartermaster Ilse", L"Merchant");
    Drawn();
    const UiGamePicture p = Drawn();
    uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Pixels(f, &x1, &y1, &x2, &y2);
    auto border = [](uint32_t px) { return Near(px, kFrameColour); };
    // The frame reaches 7 units left and right and 9 above and below the tag.
    EXPECT_GT(p.Count(x1 - 7, y1 - 9, x1, y2 + 9, border), 0u) << "left edge";
    EXPECT_GT(p.Count(x2, y1 - 9, x2 + 7, y2 + 9, border), 0u) << "right edge";
    EXPECT_GT(p.Count(x1, y1 - 9, x2, y1, border), 0u) << "upper edge";
    EXPECT_EQ(p.Count(0, 0, kWidth, kHeight, &Darkened), 0u) << "no solid background with a description";
}

TEST_F(AtWindowTest, BubbleFillsItsRectangleAndItsTailPointsDown) {
    UiArtStore("texture 144538 64 64 ARGB8888\n  fill 00000000\n  rect 0 0 64 54 FF3060E0\n"
               "  rect 28 54 8 10 FF3060E0\nend\n",
               &art, &textures);
    if (HasFatalFailure()) return;
    agents[3] = Vector3{0.0f, -0.2f, 13.0f}; // 12 inches above a head of height 0: depth 1
    const AtMonologInfo info{3, TextEncodeParams(8, 7u, L"Well met, traveller", 0u), 0, 0};
    const FrameId f = FrameCreate(Parent(), 0, kAtRangeBubble + 3, &AtMonologProc, reinterpret_cast<intptr_t>(&info),
                                  nullptr);
    FrameSetLayer(f, -7);
    PumpTexts();
    Drawn();
    const UiGamePicture p = Drawn();
    ASSERT_TRUE(FrameIsShown(f));
    uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Pixels(f, &x1, &y1, &x2, &y2);
    // UI units to pixels: the band of the tail is the lowest 10 units, the tail 8 units wide.
    const float sy = float(kHeight) / s_view.h, sx = float(kWidth) / s_view.w;
    const uint32_t band = uint32_t(10.0f * sy), tail = uint32_t(8.0f * sx + 0.999f);
    ASSERT_GT(y2, y1 + band + 4);
    auto fill = [](uint32_t px) { return Near(px, kBubbleColour); };
    // The body: most of the rectangle above the tail band (its text aside).
    const uint32_t top = y1 + 1, bottom = y2 - band - 1;
    EXPECT_GT(p.Count(x1 + 1, top, x2 - 1, bottom, fill), (x2 - x1 - 2) * (bottom - top) / 2);
    // The band: filled at the tail's few columns only, near the middle where the anchor is.
    std::vector<uint32_t> columns;
    for (uint32_t x = x1; x < x2; ++x)
        if (p.Count(x, y2 - band + 1, x + 1, y2 - 1, fill)) columns.push_back(x);
    ASSERT_FALSE(columns.empty()) << "no tail";
    EXPECT_LE(columns.size(), size_t(tail + 2));
    EXPECT_GT(columns.front(), x1 + (x2 - x1) / 4);
    EXPECT_LT(columns.back(), x2 - (x2 - x1) / 4);
    // Nothing of the bubble outside its rectangle.
    EXPECT_EQ(p.Count(0, 0, kWidth, kHeight, fill), p.Count(x1 - 1, y1 - 1, x2 + 1, y2 + 1, fill));
}

// The digit atlas: 12 cells of a 4 x 4 grid of 16 x 16 texels, each glyph a solid square of its
// own colour in the left half of its cell (neighbouring glyph quads overlap by half, so that
// half is the part no other quad covers). Cells 10 and 11: minus and plus.
constexpr uint32_t kGlyphColours[12] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFFFF00FFu, 0xFF00FFFFu,
                                        0xFFFF8000u, 0xFF8000FFu, 0xFF00FF80u, 0xFF80FF00u, 0xFFFFFFFFu, 0xFF000000u};

std::string DigitAtlas(uint32_t file) {
    std::string s = "texture " + std::to_string(file) + " 64 64 ARGB8888\n  fill 00000000\n";
    char line[80];
    for (uint32_t j = 0; j < 12; ++j) {
        std::snprintf(line, sizeof line, "  rect %u %u 8 12 %08X\n", (j % 4) * 16 + 1, (j / 4) * 16 + 2,
                      unsigned(kGlyphColours[j]));
        s += line;
    }
    return s + "end\n";
}

TEST_F(AtWindowTest, HealthNumberGlyphsAppearInOrderSignFirst) {
    // The digit materials are made when the module starts: the atlas goes in first.
    AtShutdown();
    UiArtStore(DigitAtlas(265565) + DigitAtlas(265567), &art, &textures);
    if (HasFatalFailure()) return;
    AtInitialize();
    struct Case {
        int32_t value;
        std::vector<uint32_t> cells;
    };
    for (const Case& c : {Case{250, {11, 2, 5, 0}}, Case{-7, {10, 7}}}) {
        agents[4] = Vector3{0.0f, 0.0f, 13.0f}; // 12 inches above three quarters of height 0: depth 1
        const AtModelNumberInfo info{4, 0, nullptr, 0, 0, 0, 0, 0, 0, c.value};
        const FrameId f = FrameCreate(Parent(), 0, kAtRangeFloat + 4, &AtModelNumberProc,
                                      reinterpret_cast<intptr_t>(&info), nullptr);
        ASSERT_TRUE(f);
        FrameSetLayer(f, -7);
        const float frame[2] = {0.5f, 0.5f};
        GrTransLoadIdentity(GrStackProjection);
        GrTransLoadIdentity(GrStackView);
        FrameMsgSend(f, kFrameMsgUpdate, reinterpret_cast<intptr_t>(frame), 0);
        Drawn();
        const UiGamePicture p = Drawn();
        ASSERT_TRUE(FrameIsShown(f)) << c.value;
        float last = -1.0f;
        for (uint32_t cell : c.cells) {
            const Color32 colour = kGlyphColours[cell];
            float cx = 0, cy = 0;
            uint32_t n = 0;
            ASSERT_TRUE(p.Centre([colour](uint32_t px) { return Near(px, colour, 16); }, &cx, &cy, &n))
                << c.value << ": glyph " << cell << " not drawn";
            EXPECT_GT(cx, last) << c.value << ": glyph " << cell << " out of order";
            last = cx;
        }
        for (uint32_t cell = 0; cell < 12; ++cell) {
            if (std::find(c.cells.begin(), c.cells.end(), cell) != c.cells.end()) continue;
            auto glyph = [cell](uint32_t px) { return Near(px, kGlyphColours[cell], 16); };
            EXPECT_EQ(p.Count(0, 0, kWidth, kHeight, glyph), 0u) << c.value << ": glyph " << cell << " drawn";
        }
        FrameDestroy(f);
    }
}

TEST_F(AtWindowTest, ModelTextIsDrawnInItsColourOverTheAgent) {
    agents[5] = Vector3{0.0f, 0.0f, 13.0f};
    const AtModelTextInfo info{5, 0, TextEncodeParams(8, 7u, L"Critical", 0u), 0xFF20E0E0u, 0, {0, 0, 0}, 0};
    const FrameId f =
        FrameCreate(Parent(), 0, kAtRangeFloat + 5, &AtModelTextProc, reinterpret_cast<intptr_t>(&info), nullptr);
    ASSERT_TRUE(f);
    FrameSetLayer(f, -7);
    PumpTexts();
    const float frame[2] = {0.5f, 0.5f};
    GrTransLoadIdentity(GrStackProjection);
    GrTransLoadIdentity(GrStackView);
    FrameMsgSend(f, kFrameMsgUpdate, reinterpret_cast<intptr_t>(frame), 0);
    Drawn();
    const UiGamePicture p = Drawn();
    ASSERT_TRUE(FrameIsShown(f));
    auto text = [](uint32_t px) { return Near(px, 0xFF20E0E0u, 40); };
    float cx = 0, cy = 0;
    uint32_t n = 0;
    ASSERT_TRUE(p.Centre(text, &cx, &cy, &n));
    EXPECT_GT(n, 10u);
    EXPECT_NEAR(cx, kWidth / 2.0f, kWidth / 4.0f);
}

} // namespace
