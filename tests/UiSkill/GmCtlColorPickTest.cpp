// The colour picker's rules: the swatch grid (columns from count and rows, square cells, the first
// row at the top, rows of 0 from outside records) and the hover spring between 0.85 and 1.0 on a
// driven clock.
#include "Ui/Skill/GmCtlColorPick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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
