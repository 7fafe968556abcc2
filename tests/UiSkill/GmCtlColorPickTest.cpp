// The colour picker: its rules (the swatch grid with columns from count and rows, square cells,
// the first row at the top, rows of 0 from outside records; the hover spring between 0.85 and 1.0
// on a driven clock) and the control in the UI harness: swatches placed by the grid, selection by
// message 71 (notified) and by a rebuild (not notified), the mouse, the first-swatch flag, the
// hover growth and the checks on outside values.
#include "Ui/Skill/GmCtlColorPick.h"
#include "Ui/Skill/GmCtlTest.h"

#include "UiSkillSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_ctl_color_pick_test {

TEST(GmCtlColorPick, TheGridLaysSquareCellsRowByRowFromTheTop) {
    struct Case {
        uint32_t count, rows;
        float w, h;
        uint32_t placed, columns;
        float side;
    } cases[] = {
        {7, 2, 80, 40, 7, 4, 20},   // 4 columns; the second row holds 3
        {7, 2, 400, 40, 7, 4, 40},  // wide: cells of side h
        {8, 2, 40, 400, 8, 4, 10},  // tall: cells of side w / columns
        {5, 0, 100, 30, 5, 5, 20},  // rows 0 counts as 1
        {0, 3, 100, 100, 0, 0, 0},  // an empty grid
        {4, 2, 0, 100, 0, 0, 0},    // an empty control
        {3, 1, 90, -5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<FrameRect> r(c.count + 1, FrameRect{-1, -1, -1, -1});
        ASSERT_EQ(GmCtlColorPickGrid(c.count, c.rows, c.w, c.h, r.data()), c.placed) << c.count << "/" << c.rows;
        for (uint32_t i = 0; i < c.placed; ++i) {
            const uint32_t row = i / c.columns, column = i % c.columns;
            EXPECT_FLOAT_EQ(r[i].x1, c.side * float(column)) << i;
            EXPECT_FLOAT_EQ(r[i].y1, c.h - c.side * float(row + 1)) << i;
            EXPECT_FLOAT_EQ(r[i].x2 - r[i].x1, c.side) << i;
            EXPECT_FLOAT_EQ(r[i].y2 - r[i].y1, c.side) << i;
        }
        EXPECT_EQ(r[c.placed].x1, -1.0f) << "nothing written beyond the placed swatches";
    }
}

TEST(GmCtlColorPick, TheHoverSpringGrowsAndShrinksSmoothlyWithoutOvershoot) {
    float scale = kGmColorSwatchRestScale, velocity = 0.0f;
    float previous = scale;
    // Hovered: a 60 Hz clock; the scale rises monotonically toward 1.0 and settles within 0.5 s.
    for (int step = 0; step < 30; ++step) {
        GmCtlColorSwatchSpring(&scale, &velocity, kGmColorSwatchActiveScale, 1.0f / 60.0f);
        EXPECT_GE(scale, previous) << step;
        EXPECT_LE(scale, kGmColorSwatchActiveScale + 1e-5f) << step;
        previous = scale;
    }
    EXPECT_NEAR(scale, 1.0f, 0.002f);
    // After one smooth time the way is well begun but not done.
    float probe = kGmColorSwatchRestScale, v = 0.0f;
    GmCtlColorSwatchSpring(&probe, &v, 1.0f, kGmColorSwatchSmoothTime);
    EXPECT_GT(probe, 0.85f + 0.15f * 0.3f);
    EXPECT_LT(probe, 0.85f + 0.15f * 0.9f);
    // The mouse leaves: back to 0.85, again without overshoot.
    for (int step = 0; step < 30; ++step) {
        GmCtlColorSwatchSpring(&scale, &velocity, kGmColorSwatchRestScale, 1.0f / 60.0f);
        EXPECT_GE(scale, kGmColorSwatchRestScale - 1e-5f) << step;
    }
    EXPECT_NEAR(scale, 0.85f, 0.002f);
    // A long tick lands on the target at once.
    GmCtlColorSwatchSpring(&scale, &velocity, 1.0f, 5.0f);
    EXPECT_NEAR(scale, 1.0f, 1e-3f);
}

namespace {

constexpr uint32_t kSwatchArtColours[4] = {0xFF303030, 0xFF000000, 0xFFFFD040, 0xFFC0C0C0};

std::string SwatchArt() {
    char line[200];
    std::snprintf(line, sizeof line, "texture %u 128 32 ARGB8888\n  cells 32 32 %08X %08X %08X %08X\nend\n",
                  kGmColorPickFile, kSwatchArtColours[0], kSwatchArtColours[1], kSwatchArtColours[2],
                  kSwatchArtColours[3]);
    return line;
}

const uint32_t kValues[7] = {0x10, 0x23, 0x36, 0x49, 0x5C, 0x6F, 0x72};

class GmCtlColorPickControlTest : public UiSkillHarness {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        if (HasFatalFailure()) return;
        UiArtWriteFiles(SwatchArt());
    }
    FrameId Make(uint32_t count, uint32_t rows, uint32_t selected, FrameRect at = FrameRect{100, 100, 180, 140},
                 uint32_t first = 0, const uint32_t* values = kValues, uint32_t mode = kGmColorPickTableColours) {
        const GmCtlColorPickCreate c{values, mode, first, count, rows, selected};
        const FrameId f = CreateAt(&GmCtlColorPickProc, at, 0, 4, reinterpret_cast<intptr_t>(&c));
        Step(0.016f);
        return f;
    }
    static uint32_t Checked(FrameId swatch) {
        uint32_t v = 0;
        FrameSend(swatch, 72, 0, reinterpret_cast<intptr_t>(&v));
        return v;
    }
    static std::vector<uint32_t> CheckedOf(FrameId picker, uint32_t count) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < count; ++i)
            if (Checked(FrameGetChild(picker, i))) out.push_back(i);
        return out;
    }
    static uint32_t Selected(FrameId picker) {
        uint32_t v = 99;
        FrameSend(picker, 70, reinterpret_cast<intptr_t>(&v), 0);
        return v;
    }
};

} // namespace

TEST_F(GmCtlColorPickControlTest, SwatchesArePlacedByTheGridAndTheRecordSelectsOne) {
    const FrameId f = Make(7, 2, 5);
    FrameRect expected[7];
    ASSERT_EQ(GmCtlColorPickGrid(7, 2, 80, 40, expected), 7u);
    for (uint32_t i = 0; i < 7; ++i) {
        const FrameId s = FrameGetChild(f, i);
        ASSERT_NE(s, 0u) << i;
        FramePoint pos{};
        FrameSize size{};
        FrameGetGeometry(s, &pos, &size, nullptr, nullptr);
        EXPECT_FLOAT_EQ(pos.x, expected[i].x1) << i;
        EXPECT_FLOAT_EQ(pos.y, expected[i].y1) << i;
        EXPECT_FLOAT_EQ(size.w, 20.0f) << i;
        EXPECT_FLOAT_EQ(size.h, 20.0f) << i;
    }
    EXPECT_EQ(FrameGetChild(f, 7), 0u);
    EXPECT_EQ(CheckedOf(f, 7), std::vector<uint32_t>{5});
    EXPECT_EQ(Selected(f), 5u);
    EXPECT_TRUE(NoticesOf(kGmColorPickChosen).empty()) << "the record's selection is not a choice";
    // The selected swatch wears the selection frame and the highlight cell.
    const FrameId chosen = FrameGetChild(f, 5);
    EXPECT_NE(FrameIsShown(FrameGetChild(chosen, 0)), 0u);
    EXPECT_EQ(FrameIsShown(FrameGetChild(FrameGetChild(f, 4), 0)), 0u);
    EXPECT_EQ(GmCtlColorSwatchRead(chosen).frameCell, 2u);
    EXPECT_EQ(GmCtlColorSwatchRead(FrameGetChild(f, 4)).frameCell, 0u);
    ASSERT_EQ(Models(chosen, 1).size(), 1u) << "the frame cell";
    EXPECT_EQ(Models(chosen, 0).size(), 1u) << "the tinted colour";
}

TEST_F(GmCtlColorPickControlTest, Message71PressesASwatchAndARebuildSelectsSilently) {
    const FrameId f = Make(7, 2, kGmColorPickNone);
    EXPECT_TRUE(CheckedOf(f, 7).empty());
    EXPECT_EQ(Selected(f), kGmColorPickNone);
    FrameSend(f, 71, 3, 0);
    ASSERT_EQ(NoticesOf(kGmColorPickChosen).size(), 1u);
    EXPECT_EQ(NoticesOf(kGmColorPickChosen)[0].wparam, 3);
    EXPECT_EQ(NoticesOf(kGmColorPickChosen)[0].sender, f);
    EXPECT_EQ(CheckedOf(f, 7), std::vector<uint32_t>{3});
    FrameSend(f, 71, 6, 0);
    EXPECT_EQ(CheckedOf(f, 7), std::vector<uint32_t>{6}) << "one swatch at a time";
    EXPECT_EQ(Selected(f), 6u);
    ClearNotices();
    const GmCtlColorPickValues v{kValues, 1};
    FrameSend(f, 72, reinterpret_cast<intptr_t>(&v), 0);
    EXPECT_EQ(CheckedOf(f, 7), std::vector<uint32_t>{1});
    EXPECT_EQ(Selected(f), 1u);
    EXPECT_TRUE(NoticesOf(kGmColorPickChosen).empty());
    // The player's click: the swatch under the mouse, on the press.
    Step(0.016f);
    PressOn(FrameGetChild(f, 4));
    ASSERT_EQ(NoticesOf(kGmColorPickChosen).size(), 1u);
    EXPECT_EQ(NoticesOf(kGmColorPickChosen)[0].wparam, 4);
    EXPECT_EQ(CheckedOf(f, 7), std::vector<uint32_t>{4});
    EXPECT_EQ(Selected(f), 4u);
}

TEST_F(GmCtlColorPickControlTest, TheFirstSwatchFlagLeavesSwatch0WithItsFrameOnly) {
    const FrameId f = Make(4, 1, kGmColorPickNone, FrameRect{100, 100, 180, 120}, 1);
    Step(0.016f);
    EXPECT_EQ(GmCtlColorSwatchRead(FrameGetChild(f, 0)).colourDrawn, 0u);
    EXPECT_TRUE(Models(FrameGetChild(f, 0), 0).empty());
    EXPECT_EQ(Models(FrameGetChild(f, 0), 1).size(), 1u);
    for (uint32_t i = 1; i < 4; ++i) EXPECT_EQ(GmCtlColorSwatchRead(FrameGetChild(f, i)).colourDrawn, 1u) << i;
}

TEST_F(GmCtlColorPickControlTest, AHoveredSwatchGrowsAndShrinksBack) {
    const FrameId f = Make(4, 1, 0, FrameRect{100, 100, 260, 140});
    const FrameId s = FrameGetChild(f, 2);
    EXPECT_FLOAT_EQ(GmCtlColorSwatchRead(s).scale, 0.85f);
    HoverOn(s);
    Advance(0.5f, 0.016f);
    GmCtlColorSwatchState st = GmCtlColorSwatchRead(s);
    EXPECT_FLOAT_EQ(st.target, 1.0f);
    EXPECT_EQ(st.frameCell, 2u);
    EXPECT_NEAR(st.scale, 1.0f, 0.005f);
    EXPECT_EQ(FrameIsShown(FrameGetChild(s, 0)), 0u) << "hovering is not selecting";
    // The drawn cell is the swatch scaled about its centre.
    const auto frame = Models(s, 1);
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_NEAR(frame[0].rect.x2 - frame[0].rect.x1, 40.0f * st.scale, 1.0f);
    HoverOn(FrameGetChild(f, 3));
    Advance(0.5f, 0.016f);
    st = GmCtlColorSwatchRead(s);
    EXPECT_FLOAT_EQ(st.target, 0.85f);
    EXPECT_NEAR(st.scale, 0.85f, 0.005f);
    EXPECT_NEAR(GmCtlColorSwatchRead(FrameGetChild(f, 0)).scale, 1.0f, 0.005f) << "the selected swatch stays large";
}

TEST_F(GmCtlColorPickControlTest, OutsideRecordsNeitherDivideByZeroNorLeaveTheColourTable) {
    const FrameId none = Make(0, 3, kGmColorPickNone);
    EXPECT_EQ(FrameGetFirstChild(none), 0u);
    const FrameId oneRow = Make(3, 0, 0, FrameRect{100, 200, 220, 240});
    FramePoint pos{};
    FrameGetGeometry(FrameGetChild(oneRow, 2), &pos, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos.x, 80.0f) << "rows 0 lays one row";
    const uint32_t odd[2] = {0x21, 300};
    Make(2, 1, 0, FrameRect{100, 300, 140, 320}, 0, odd);
    EXPECT_EQ(LogCount(L"colour value 300"), 1u);
    // Item colours go through the item colour table.
    const uint32_t dyes[3] = {2, 3, 0};
    const FrameId items = Make(3, 1, 2, FrameRect{100, 400, 160, 420}, 0, dyes, kGmColorPickItemColours);
    EXPECT_EQ(CheckedOf(items, 3), std::vector<uint32_t>{2});
}

} // namespace uiskill_gm_ctl_color_pick_test
