// UI art: the highlight by flag and state, the banner's pieces by width, the quad geometry,
// the header, the field marker, the toggle and window buttons and the decorated panel.
#include "tests/Ui/UiArtHarness.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/UiArt.h"
#include "Ui/UiTest.h"

namespace {

class UiArtTest : public UiArtHarness {};

// A frame that draws what the test asks for on its drawing message.
std::function<void(FrameId)>& Painter() {
    // One painter serves all frames made with PaintProc and lives on between tests. A test sets it
    // back to null at its end, since its lambda may refer to locals that are gone by then.
    static std::function<void(FrameId)> painter;
    return painter;
}
// The default procedure still gets the drawing message after the painter has run, so the painter
// adds to the frame and replaces nothing.
intptr_t PaintProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgDrawContent && Painter()) Painter()(msg->frame);
    return FrameDefaultProc(msg, wp, lp);
}

// The highlight reaches 2 units past the given rectangle on all sides: {20, 10, 120, 40} is drawn
// as {18, 8, 122, 42}. With flag and state both 0 there must be no model on the layer at all.
TEST_F(UiArtTest, HighlightImageByFlagAndState) {
    struct Case {
        uint32_t flag, state, texture;
    } cases[] = {{0, 0, 0}, {0, 1, kUiArtHighlightState}, {1, 0, kUiArtHighlightFlag}, {1, 1, kUiArtHighlightBoth}};
    for (const Case& c : cases) {
        Painter() = [&](FrameId f) { UiArtDrawHighlight(f, FrameRect{20, 10, 120, 40}, 4, c.flag, c.state, nullptr); };
        FrameId f = CreateAt(&PaintProc, FrameRect{100, 100, 300, 200});
        Draw();
        const std::vector<UiModel> m = Models(f, 4);
        if (c.texture == 0) {
            EXPECT_TRUE(m.empty());
        } else {
            ASSERT_EQ(m.size(), 1u);
            EXPECT_EQ(m[0].texel, Border(c.texture));
            EXPECT_TRUE(NearRect(m[0].rect, FrameRect{18, 8, 122, 42})) << RectText(m[0].rect);
        }
        FrameDestroy(f);
    }
    Painter() = nullptr;
}

// An end piece takes half the width, but at most 384 units. At 600 the ends meet at 300, at 768
// they are full and still meet, and at 1000 they stop at 384 and 616 with a middle between them.
// The banner fills the top 128 units of the height, 300 - 128 = 172, as y grows upwards.
TEST_F(UiArtTest, BannerEndsAndMiddleByWidth) {
    struct Case {
        float w;
        float x1, x2;
        bool middle;
        float endU;
    } cases[] = {{600, 300, 300, false, 600 / 2 / 384.0f}, {768, 384, 384, false, 0.75f}, {1000, 384, 616, true, 0.75f}};
    for (const Case& c : cases) {
        const UiArtBannerLayout b = UiArtBannerMeasure(FrameSize{c.w, 300});
        EXPECT_EQ(b.x[0], 0.0f);
        EXPECT_EQ(b.x[1], c.x1) << c.w;
        EXPECT_EQ(b.x[2], c.x2) << c.w;
        EXPECT_EQ(b.x[3], c.w);
        EXPECT_EQ(b.middle, c.middle) << c.w;
        EXPECT_FLOAT_EQ(b.endU, c.endU);
        EXPECT_EQ(b.y1, 172.0f);
        EXPECT_EQ(b.y2, 300.0f);
    }
    Painter() = [](FrameId f) { UiArtAddBanner(f, FrameSize{600, 300}, 2); };
    FrameId f = CreateAt(&PaintProc, FrameRect{0, 0, 600, 300});
    Draw();
    const std::vector<UiModel> m = Models(f, 2);
    // Both ends are drawn as one model across the full width, so its rectangle is that of the
    // whole banner.
    ASSERT_EQ(m.size(), 1u);
    EXPECT_TRUE(NearRect(m[0].rect, FrameRect{0, 172, 600, 300}, 0.01f)) << RectText(m[0].rect);
    EXPECT_FLOAT_EQ(m[0].u2, 0.78125f) << "two 300-unit ends, no middle";
    Painter() = nullptr;
}

TEST_F(UiArtTest, QuadGeometryHasATextureSetPerSize) {
    // Entry i of both arrays describes texture set i: the first covers the whole texture, the
    // second starts at (0.25, 0.5) and is half as wide and a quarter as high.
    const FramePoint sizes[2] = {{1, 1}, {0.5f, 0.25f}}, origins[2] = {{0, 0}, {0.25f, 0.5f}};
    HGrGeoset g = UiArtQuadGeometry(FramePoint{64, 32}, 2, sizes, origins);
    ASSERT_NE(g, HGrGeoset::None);
    // The caller owns the returned geometry and has to close it.
    GrGeosetClose(g);
}

TEST_F(UiArtTest, HeaderMarkerAndPanel) {
    // The frame is 400 wide, but the header is asked for at 300, so the expected rectangle follows
    // the argument and not the frame.
    Painter() = [](FrameId f) { UiArtAddHeader(f, 300, 7); };
    FrameId h = CreateAt(&PaintProc, FrameRect{100, 100, 500, 300});
    Draw();
    const auto header = ModelsOf(h, kUiArtHeader);
    ASSERT_EQ(header.size(), 1u);
    EXPECT_EQ(header[0].layer, 7u);
    EXPECT_TRUE(NearRect(header[0].model.rect, FrameRect{0, 0, 300, 64})) << RectText(header[0].model.rect);
    // The frames below share PaintProc and would draw a header of their own if the painter stayed
    // set.
    Painter() = nullptr;

    // The marker stands left of the frame beside its top line (12 below the top edge to 4 above
    // it), whatever the frame's height: a 20-high link and a 60-high block.
    for (const float h : {20.0f, 60.0f}) {
        FrameId marked = CreateAt(&PaintProc, FrameRect{100, 400, 300, 400 + h});
        // The marker procedure is pushed on top of the frame's own one. Its rectangle is relative
        // to the frame, with 0 at the bottom: a height of 20 gives y from 8 to 24, a height of 60
        // gives 48 to 64.
        FramePushProc(marked, &UiFieldMarkerProc, 0);
        Draw();
        const auto marker = ModelsOf(marked, kUiArtFieldMarker);
        ASSERT_EQ(marker.size(), 1u);
        EXPECT_EQ(marker[0].layer, 4u);
        EXPECT_TRUE(NearRect(marker[0].model.rect, FrameRect{-16, h - 12, 0, h + 4})) << h << ": " << RectText(marker[0].model.rect);
    }

    FrameId panel = CreateAt(&PaintProc, FrameRect{500, 400, 800, 600});
    FramePushProc(panel, &UiPanelProc, 0);
    FrameLayoutPass();
    Draw();
    // The margins are read after a layout pass has run with the panel procedure in place.
    const FrameMargins m = FrameGetMargins(panel);
    EXPECT_EQ(m.left, 8.0f);
    EXPECT_EQ(m.bottom, 14.0f);
    EXPECT_EQ(m.right, 16.0f);
    EXPECT_EQ(m.top, 10.0f);
    const auto art = ModelsOf(panel, kUiArtPanel);
    ASSERT_EQ(art.size(), 1u);
    EXPECT_EQ(art[0].layer, 7u);
}

// One panel procedure for both its users: pushed as it is it draws over the content on layer 7;
// as the base of a list (the background flag) it draws beneath the list on layer 0. Both keep the
// panel's margins.
TEST_F(UiArtTest, PanelLayerFollowsItsEntryFlags) {
    struct Case {
        uint32_t flags, layer;
    };
    // The flags go in with the push, so both cases use the same procedure on a new frame and
    // differ in nothing else.
    for (const Case c : {Case{0, 7}, Case{kUiPanelOnBackground, 0}}) {
        const FrameId panel = CreateAt(&PaintProc, FrameRect{100, 100, 300, 300});
        FramePushProc(panel, &UiPanelProc, c.flags);
        FrameLayoutPass();
        Draw();
        const auto art = ModelsOf(panel, kUiArtPanel);
        ASSERT_EQ(art.size(), 1u) << c.flags;
        EXPECT_EQ(art[0].layer, c.layer) << c.flags;
        EXPECT_EQ(FrameGetMargins(panel).left, kUiPanelMargins.left) << c.flags;
        EXPECT_EQ(FrameGetMargins(panel).bottom, kUiPanelMargins.bottom) << c.flags;
        FrameDestroy(panel);
    }
}

TEST_F(UiArtTest, ToggleAndWindowButtonCells) {
    FrameId toggle = CreateAt(&UiArtToggleButtonProc, FrameRect{100, 100, 132, 116}, kCtlBtnStyleToggle, 1);
    EXPECT_EQ(FrameCalcSize(toggle, FrameSize{0, 0}).w, 32.0f);
    EXPECT_EQ(FrameCalcSize(toggle, FrameSize{0, 0}).h, 16.0f);
    // Works back from a model's texture coordinates to its cell number; the added 0.5 rounds to
    // the nearest cell. For the toggle, u1 = 0 and v1 = 0.5 on a 64 by 32 page give column 0 and
    // row 0.5 * 32 / 16 = 1, so cell 1 * 2 + 0 = 2. Models without a texture width are passed
    // over, and -1 means that none was found.
    auto cellOf = [&](FrameId f, float cellW, float pageW, float cellH, float pageH, uint32_t perRow) {
        const std::vector<LayerModel> all = AllModels(f);
        for (const LayerModel& m : all)
            if (m.model.u2 > m.model.u1) {
                const uint32_t col = uint32_t(m.model.u1 * pageW / cellW + 0.5f);
                const uint32_t row = uint32_t(m.model.v1 * pageH / cellH + 0.5f);
                return int(row * perRow + col);
            }
        return -1;
    };
    Draw();
    EXPECT_EQ(cellOf(toggle, 32, 64, 16, 32, 2), 0);
    CtlSend71(toggle, 1);
    FrameInvalidate(toggle);
    Draw();
    EXPECT_EQ(cellOf(toggle, 32, 64, 16, 32, 2), 1);
    // The toggle still has the state that showed cell 1; being disabled takes precedence and shows
    // cell 2.
    FrameEnable(toggle, 0);
    Draw();
    EXPECT_EQ(cellOf(toggle, 32, 64, 16, 32, 2), 2);

    struct Case {
        uint32_t style;
        int cell;
    } cases[] = {{0, 0}, {kUiWindowButtonRestore, 2}, {kUiWindowButtonMinimise, 4}};
    // The three styles use every second cell of a row of six. Cell 4 starts at 4 * 21 = 84 of 128
    // units.
    for (const Case& c : cases) {
        FrameId b = CreateAt(&UiWindowButtonProc, FrameRect{300, 100, 321, 121}, c.style, 2);
        Draw();
        EXPECT_EQ(cellOf(b, 21, 128, 21, 32, 6), c.cell) << c.style;
        const FrameMargins m = FrameGetMargins(b);
        EXPECT_EQ(m.left + m.right + m.top + m.bottom, 0.0f);
        FrameDestroy(b);
    }
}

} // namespace

namespace {

class UiArtFormTest : public UiArtHarness {};

// The form file of the description loads from the archive by its packed name and places a
// dialog's child by its entry.
TEST_F(UiArtFormTest, FormFileOfTheDescriptionPlacesChildren) {
    wchar_t name[4] = {};
    // The archive knows the form file by its number, 90001, which is packed into a short name. The
    // buffer starts zeroed.
    FileIdToName(90001, name);
    ASSERT_EQ(FrameFormLoad(name), 1u);
    FrameId dialog = CreateAt(&PaintProc, FrameRect{100, 100, 460, 320});
    FrameId ok = Create(&PaintProc, 0, 1, 0, L"Ok", dialog);
    // The form is found by name, so its file has to be loaded before this. The child gets its
    // place in the layout pass that follows, which is why its rectangle is read after that.
    EXPECT_NE(FrameSetForm(dialog, L"UiTestDialog"), 0u);
    FrameLayoutPass();
    const FrameRect r = FrameGetFrameRect(ok);
    EXPECT_FLOAT_EQ(r.x2 - r.x1, 120.0f);
    EXPECT_FLOAT_EQ(r.y2 - r.y1, 40.0f);
}

} // namespace
