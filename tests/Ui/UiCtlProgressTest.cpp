// The progress bar skins: the textured bar's geometry (the fill's leading edge, an empty bar for
// a maximum of 0), the pips beside the label, the status bar's colour rows, the colour bar's
// cross-fade and flash, the status bar's faint style and pips, and the thin bar's highlight
// easing back on the harness's clock.
#include "tests/Ui/UiArtHarness.h"

#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiCtlTest.h"

namespace {

class UiCtlProgressTest : public UiArtHarness {
public:
    std::string StringSource() const override { return "language 0\n1 OK\n8 %str1%\n"; }
    FrameId Bar(FrameProc proc, FrameRect r, uint32_t style, uint32_t value, uint32_t maximum) {
        FrameId f = CreateAt(proc, r, style, 1);
        CtlSend74(f, maximum);
        CtlSend72(f, value);
        return f;
    }
    static uint32_t Alpha(const UiModel& m) { return m.color >> 24; }
};

TEST_F(UiCtlProgressTest, BarQuadsPutTheLeadingEdgeAtTheValue) {
    const UiProgressRow colour{HGrMaterial::None, 0, 0, 1, 1, 256, 16, 180, 186};
    // 50 % of 256 units: the edge texels 180 to 186 start at unit 125; the last column is
    // stretched to the right end.
    auto q = UiProgressBarQuads(FrameRect{0, 0, 256, 16}, colour, 128, 256);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].x1, 0.0f);
    EXPECT_EQ(q[0].x2, 201.0f);
    const float sAt125 = q[0].sA + (q[0].sB - q[0].sA) * (125.0f - q[0].x1) / (q[0].x2 - q[0].x1);
    EXPECT_NEAR(sAt125 * 256.0f, 180.0f, 1e-3f);
    EXPECT_EQ(q[1].x1, 201.0f);
    EXPECT_EQ(q[1].x2, 256.0f);
    EXPECT_EQ(q[1].sA, 1.0f);
    EXPECT_EQ(q[1].sB, 1.0f);

    struct Case {
        uint32_t value, maximum;
        float edge; // where texel S sits
    } cases[] = {
        {0, 0, 0.0f},       // a maximum of 0: an empty bar, no division
        {7, 0, 0.0f},
        {0, 100, 0.0f},
        {100, 100, 250.0f}, // full: the edge's end at x2
        {500, 100, 250.0f}, // beyond the maximum: full
    };
    for (const Case& c : cases) {
        q = UiProgressBarQuads(FrameRect{0, 0, 256, 16}, colour, c.value, c.maximum);
        ASSERT_FALSE(q.empty());
        const UiProgressQuad* mid = nullptr;
        for (const auto& part : q)
            if (part.sA != part.sB) mid = &part;
        ASSERT_NE(mid, nullptr) << c.value << "/" << c.maximum;
        // s grows by 1/256 per unit along the strip: texel S is at x = x1 + (S/256 - sA) * 256.
        EXPECT_NEAR(mid->x1 + (180.0f / 256.0f - mid->sA) * 256.0f, c.edge, 1e-3f) << c.value << "/" << c.maximum;
    }
    // A leading edge of negative width (E < S, the status rows): p and a exchanged.
    const UiProgressRow status{HGrMaterial::None, 0, 0, 1, 1, 16, 16, 5, 4};
    // 40 %: p = round(0.4 x 101) = 40, the edge runs from 39 to 40; the strip from 34 to 52.
    q = UiProgressBarQuads(FrameRect{0, 0, 100, 16}, status, 40, 100);
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].x2, 34.0f);
    EXPECT_EQ(q[1].x2, 52.0f);
    EXPECT_EQ(q[2].x2, 100.0f);
}

TEST_F(UiCtlProgressTest, PipsBesideTheMiddleGap) {
    const FrameRect r{0, 0, 200, 16};
    struct Case {
        int32_t k;
        float gap;
        std::vector<float> x1s;
    } cases[] = {
        {3, 40, {130, 140, 150}},  // right of the label's gap
        {-3, 40, {60, 50, 40}},    // left of it, pointing towards x1
        {3, 0, {115, 125, 135}},   // no label: three pip widths apart
        {1, 0, {115}},
        {-1, 0, {75}},
    };
    for (const Case& c : cases) {
        const auto pips = UiProgressPipRects(r, c.k, 10, 16, 16, c.gap);
        std::vector<float> x1s;
        for (const FrameRect& p : pips) {
            x1s.push_back(p.x1);
            EXPECT_EQ(p.x2 - p.x1, 10.0f);
            EXPECT_EQ(p.y1, 0.0f);
            EXPECT_EQ(p.y2, 16.0f);
        }
        EXPECT_EQ(x1s, c.x1s) << c.k << " " << c.gap;
    }
    // More pips than fit: only those inside the bar.
    for (int32_t k : {30, -30, 1000000}) {
        const auto pips = UiProgressPipRects(r, k, 10, 16, 16, 40);
        // The run starts 10 units before the first whole pip inside the bar.
        EXPECT_GE(pips.size(), 19u) << k;
        EXPECT_LE(pips.size(), 20u) << k;
        for (const FrameRect& p : pips) {
            EXPECT_GE(p.x1, 0.0f);
            EXPECT_LE(p.x2, 200.0f);
        }
    }
    EXPECT_TRUE(UiProgressPipRects(r, 0, 10, 16, 16, 0).empty());
    EXPECT_TRUE(UiProgressPipRects(r, 3, 10, 16, 0, 0).empty());
}

TEST_F(UiCtlProgressTest, StatusRowsByTypeAndTeam) {
    struct Case {
        uint32_t type, team, row;
    } cases[] = {{0, 8, 0}, {6, 8, 6}, {7, 8, 8}, {8, 8, 9}, {9, 8, 18},
                 {5, 0, 10}, {5, 7, 17}, {0, 3, 18}, {9, 2, 18}};
    for (const Case& c : cases) EXPECT_EQ(UiProgressStatusRow(c.type, c.team), c.row) << c.type << " " << c.team;
    EXPECT_EQ(UiProgressSmoothStep(0.3f, 0.3f), 0.0f);
    EXPECT_EQ(UiProgressSmoothStep(0.0f, 0.3f), 1.0f);
    EXPECT_NEAR(UiProgressSmoothStep(0.15f, 0.3f), 0.5f, 1e-6f);
    EXPECT_EQ(UiProgressSmoothStep(5.0f, 0.0f), 1.0f);
}

TEST_F(UiCtlProgressTest, ColourBarCrossFadesBetweenKinds) {
    FrameId f = Bar(&UiProgressColorProc, FrameRect{100, 100, 400, 124}, 0, 50, 100);
    Draw();
    // Kind 4 (none) at first: the placeholder.
    EXPECT_FALSE(Models(f, 4).empty());
    EXPECT_EQ(Models(f, 4)[0].texel & 0xFFFFFFu, kUiProgressPlaceholderFill & 0xFFFFFFu);
    EXPECT_EQ(ModelsOf(f, kUiProgressColourFrame).size(), 1u);
    FrameSend(f, 82, 1, 0);
    Draw();
    EXPECT_EQ(UiProgressColourFadeLeft(f), 0.0f) << "from kind 4: at once";
    ASSERT_EQ(ModelsOf(f, kUiProgressColourTextures[1]).size(), 1u);
    EXPECT_TRUE(Models(f, 5).empty());
    FrameSend(f, 82, 2, 0);
    Step(0.1f);
    Draw();
    EXPECT_NEAR(UiProgressColourFadeLeft(f), 0.3f - 0.116f, 0.02f);
    auto newer = ModelsOf(f, kUiProgressColourTextures[2]);
    auto older = ModelsOf(f, kUiProgressColourTextures[1]);
    ASSERT_EQ(newer.size(), 1u);
    ASSERT_EQ(older.size(), 1u);
    EXPECT_EQ(newer[0].layer, 4u);
    EXPECT_EQ(older[0].layer, 5u);
    const uint32_t early = Alpha(older[0].model);
    Advance(0.1f);
    older = ModelsOf(f, kUiProgressColourTextures[1]);
    ASSERT_EQ(older.size(), 1u);
    EXPECT_LT(Alpha(older[0].model), early) << "the old one fades";
    Advance(0.2f);
    Draw();
    EXPECT_EQ(UiProgressColourFadeLeft(f), 0.0f);
    EXPECT_TRUE(ModelsOf(f, kUiProgressColourTextures[1]).empty());
    EXPECT_EQ(ModelsOf(f, kUiProgressColourTextures[2]).size(), 1u);
    // To kind 4: at once.
    FrameSend(f, 82, 4, 0);
    Draw();
    EXPECT_EQ(UiProgressColourFadeLeft(f), 0.0f);
    EXPECT_TRUE(ModelsOf(f, kUiProgressColourTextures[2]).empty());
    // A maximum of 0: an empty bar, drawn.
    CtlSend74(f, 0);
    FrameSend(f, 82, 0, 0);
    Draw();
    EXPECT_EQ(ModelsOf(f, kUiProgressColourTextures[0]).size(), 1u);
}

TEST_F(UiCtlProgressTest, FlashRisesThenFallsAndEndsAtOnePointTwo) {
    FrameId f = Bar(&UiProgressColorProc, FrameRect{100, 100, 400, 124}, 0, 50, 100);
    Draw();
    EXPECT_EQ(UiProgressColourFlashLevel(f), -1.0f) << "no flash";
    FrameSend(f, 81, 0, 0);
    Draw();
    ASSERT_EQ(ModelsOf(f, kUiProgressFlash1).size(), 1u);
    std::vector<float> levels;
    for (int i = 0; i < 13; ++i) {
        Step(0.1f);
        levels.push_back(UiProgressColourFlashLevel(f));
    }
    // 0.1 s: rising; 0.2 s: at the top; then falling over a second; gone at 1.2 s.
    EXPECT_GT(levels[0], 0.0f);
    EXPECT_LT(levels[0], 1.0f);
    EXPECT_NEAR(levels[1], 1.0f, 1e-3f);
    for (int i = 2; i < 11; ++i) EXPECT_LT(levels[i], levels[i - 1]) << i;
    EXPECT_EQ(levels[11], -1.0f);
    Draw();
    EXPECT_TRUE(ModelsOf(f, kUiProgressFlash1).empty());
    EXPECT_TRUE(Models(f, 9).empty());
}

TEST_F(UiCtlProgressTest, FaintStatusBarAtAlphaSixtyWithoutCrossFade) {
    FrameId f = Bar(&UiProgressStatusProc, FrameRect{100, 100, 400, 124}, kUiProgressStatusFaint, 50, 100);
    FrameSend(f, 84, 0, 0);
    Draw();
    FrameSend(f, 84, 1, 0);
    Draw();
    EXPECT_TRUE(ModelsOf(f, kUiProgressStatusTextures[0]).empty()) << "no cross-fade";
    const auto all = AllModels(f);
    ASSERT_FALSE(all.empty());
    for (const auto& m : all) EXPECT_EQ(Alpha(m.model), 60u) << m.layer;

    FrameId g = Bar(&UiProgressStatusProc, FrameRect{100, 200, 400, 224}, 0, 50, 100);
    FrameSend(g, 84, 0, 0);
    Draw();
    FrameSend(g, 84, 1, 0);
    Draw();
    EXPECT_EQ(ModelsOf(g, kUiProgressStatusTextures[0]).size(), 1u) << "the old row fades";
    Advance(0.25f);
    Draw();
    EXPECT_TRUE(ModelsOf(g, kUiProgressStatusTextures[0]).empty());
    // The secondary value: a row 7 bar on layer 5.
    FrameSend(g, 81, 75, 0);
    Draw();
    const auto secondary = ModelsOf(g, kUiProgressStatusTextures[7]);
    ASSERT_EQ(secondary.size(), 1u);
    EXPECT_EQ(secondary[0].layer, 5u);
    // Overlays by flag bits.
    FrameSend(g, 80, 1, 0);
    Draw();
    EXPECT_EQ(ModelsOf(g, kUiProgressOverlay0).size(), 1u);
    FrameSend(g, 83, 1, 0);
    Draw();
    EXPECT_EQ(ModelsOf(g, kUiProgressOverlayBoth).size(), 1u);
}

TEST_F(UiCtlProgressTest, StatusPipsEitherSideOfTheMiddle) {
    FrameId f = Bar(&UiProgressStatusProc, FrameRect{100, 100, 400, 124}, 0, 50, 100);
    FrameSend(f, 82, 3, 0);
    Draw();
    const float middle = (FrameGetClientRect(f).x2 - FrameGetClientRect(f).x1) / 2;
    auto pips = ModelsOf(f, kUiProgressPips);
    ASSERT_EQ(pips.size(), 3u);
    for (const auto& p : pips) {
        EXPECT_EQ(p.layer, 8u);
        EXPECT_GT(p.model.rect.x1, middle);
    }
    FrameSend(f, 82, static_cast<intptr_t>(-3), 0);
    Draw();
    pips = ModelsOf(f, kUiProgressPips);
    ASSERT_EQ(pips.size(), 3u);
    for (const auto& p : pips) EXPECT_LT(p.model.rect.x2, middle);
    FrameSend(f, 82, 100000, 0);
    Draw();
    pips = ModelsOf(f, kUiProgressPips);
    EXPECT_FALSE(pips.empty());
    EXPECT_LT(pips.size(), 100u);
    // A team colour (type 5 with team 3): a tinted copy of the team texture.
    FrameSend(f, 85, 3, 0);
    FrameSend(f, 84, 5, 0);
    Draw();
    ASSERT_EQ(Models(f, 4).size(), 1u);
    EXPECT_NE(Models(f, 4)[0].texel & 0xFFFFFFu, kUiProgressPlaceholderFill & 0xFFFFFFu);
    FrameSend(f, 84, 4, 0);
    Draw();
    ASSERT_FALSE(Models(f, 4).empty());
    EXPECT_EQ(Models(f, 4)[0].texel & 0xFFFFFFu, kUiProgressPlaceholderFill & 0xFFFFFFu) << "no row: the placeholder";
}

TEST_F(UiCtlProgressTest, TintedBarFadesItsColoursAndShowsPips) {
    FrameId f = Bar(&UiProgressTintProc, FrameRect{100, 100, 400, 124}, 0, 50, 100);
    Draw();
    auto one = [&](uint32_t texture, uint32_t layer) {
        const auto m = ModelsOf(f, texture);
        EXPECT_EQ(m.size(), 1u) << texture;
        if (m.empty()) return UiModel{};
        EXPECT_EQ(m[0].layer, layer) << texture;
        return m[0].model;
    };
    EXPECT_EQ(one(kUiProgressTintBar, 4).color, 0xFFFFFFFFu);
    one(kUiProgressTintBar2, 5);
    EXPECT_EQ(one(kUiProgressTintFrame, 8).color, 0xFFFFFFFFu);
    const Color32 bar = 0xFF804020u, frame = 0xFF00FF00u;
    FrameSend(f, 81, reinterpret_cast<intptr_t>(&bar), 0);
    FrameSend(f, 80, reinterpret_cast<intptr_t>(&frame), 0);
    Advance(0.25f);
    const Color32 mid = one(kUiProgressTintBar, 4).color;
    EXPECT_GT((mid >> 16) & 0xFF, 0x80u);
    EXPECT_LT((mid >> 16) & 0xFF, 0xFFu);
    Advance(0.3f);
    EXPECT_EQ(one(kUiProgressTintBar, 4).color, bar);
    EXPECT_EQ(one(kUiProgressTintFrame, 8).color, frame);
    // Redrawn, the bar keeps its colour.
    CtlSend72(f, 60);
    Draw();
    EXPECT_EQ(one(kUiProgressTintBar, 4).color, bar);
    FrameSend(f, 82, 2, 0);
    Draw();
    const auto pips = ModelsOf(f, kUiProgressPips);
    ASSERT_EQ(pips.size(), 2u);
    EXPECT_EQ(pips[0].layer, 6u);
}

TEST_F(UiCtlProgressTest, ThinBarHighlightEasesBackToItsTint) {
    FrameId f = Bar(&UiProgressThinProc, FrameRect{100, 100, 300, 103}, 0, 50, 100);
    EXPECT_EQ(FrameCalcSize(f, FrameSize{200, 100}).h, 3.0f * FramePixelSize());
    FrameSend(f, 81, 0xFF204060, 0);
    Draw();
    ASSERT_EQ(Models(f, 0).size(), 1u);
    ASSERT_EQ(Models(f, 1).size(), 1u);
    EXPECT_EQ(Models(f, 1)[0].color, 0xFF204060u);
    EXPECT_EQ(Models(f, 0)[0].color, 0xFF000000u);
    FrameSend(f, 80, 0, 0);
    EXPECT_EQ(UiProgressThinHighlight(f), 1.0f);
    EXPECT_EQ(Models(f, 1)[0].color, 0xFFFFFFFFu);
    Advance(0.5f);
    const float half = UiProgressThinHighlight(f);
    EXPECT_GT(half, 0.3f);
    EXPECT_LT(half, 0.5f);
    Advance(1.0f);
    EXPECT_LT(UiProgressThinHighlight(f), 0.03f);
    Advance(1.0f);
    EXPECT_EQ(Models(f, 1)[0].color, 0xFF204060u);
}

} // namespace
