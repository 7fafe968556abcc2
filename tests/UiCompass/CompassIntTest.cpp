// The flag buttons' rules: which slots are usable, which button a point hits (the ring's lower
// half, the sectors, the clear button only while a flag is placed) and the image cells.
#include "Ui/Compass/CompassInt.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Slot 0 is usable with at least one hero or while leading a party that has agents or party flags,
// and slots 1 to n need n heroes. With five heroes slots 0 to 5 answer 1, while 6 and 7 answer 0.
TEST(CompassSlots, Usable) {
    struct Case {
        const char* what;
        CompassSlotState state;
        uint32_t usable[8];
    };
    const Case cases[] = {
        {"not a mission-type map", {0, 7, 1, 3, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"no heroes, no party", {1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"leading a party with agents", {1, 0, 1, 2, 0}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"in a party, not leading", {1, 0, 0, 2, 1}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"leading with party flags only", {1, 0, 1, 0, 4}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"five heroes", {2, 5, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 0, 0}},
    };
    for (const Case& c : cases)
        for (uint32_t slot = 0; slot < 8; ++slot)
            EXPECT_EQ(CompassSlotUsableIn(c.state, slot), c.usable[slot]) << c.what << " slot " << slot;
    // Slot 8 is one past the last slot, so even a state with seven heroes answers 0.
    EXPECT_EQ(CompassSlotUsableIn({1, 7, 1, 1, 1}, 8), 0u);
}

// A point on the ring (radius 0.42 of the side) at a cosine c in the lower half.
void OnRing(float c, float lower, float* x, float* y) {
    // The root is never negative, so the sign passed as lower picks the half. For c = -0.4 and
    // lower = -1, s is 0.917 and the point is about (85, 29.5).
    const float s = std::sqrt(1.0f - c * c);
    *x = (0.5f + 0.42f * c) * 256.0f;
    *y = (0.5f + lower * 0.42f * s) * 256.0f;
}

TEST(CompassButtons, HitBySector) {
    struct Case {
        const char* what;
        float c, lower;
        bool anyPlaced;
        uint32_t slot;
        bool clear;
    };
    // Slot 8 is the answer for both the clear button and a miss, and only the bool tells them
    // apart.
    const Case cases[] = {
        {"slot 0", -0.4f, -1.0f, false, 0, false},   {"slot 1", -0.1f, -1.0f, false, 1, false},
        {"slot 2", 0.2f, -1.0f, false, 2, false},    {"slot 3", 0.5f, -1.0f, false, 3, false},
        {"clear, a flag placed", 0.75f, -1.0f, true, 8, true},
        {"clear sector, nothing placed: empty space", 0.75f, -1.0f, false, 8, false},
        {"beyond the clear sector", 0.95f, -1.0f, true, 8, false},
        {"before slot 0", -0.7f, -1.0f, true, 8, false},
        {"the upper half", 0.2f, 1.0f, true, 8, false},
    };
    for (const Case& c : cases) {
        float x, y;
        OnRing(c.c, c.lower, &x, &y);
        bool clear = false;
        EXPECT_EQ(CompassButtonHit(x, y, 256.0f, 256.0f, c.anyPlaced, &clear), c.slot) << c.what;
        EXPECT_EQ(clear, c.clear) << c.what;
    }
    // Starting from true shows that a miss writes false. The point is 28 units from the centre,
    // well short of the ring's 107.5.
    bool clear = true;
    EXPECT_EQ(CompassButtonHit(128.0f, 100.0f, 256.0f, 256.0f, true, &clear), 8u) << "inside the ring";
    EXPECT_FALSE(clear);
}

TEST(CompassButtons, Cells) {
    struct Case {
        uint32_t slot;
        bool usable, hovered, placed, armed;
        uint32_t cell;
    };
    // A cell is the slot plus a base: 0 plain, 4 hovered, 8 placed, 12 hovered while placed or
    // armed, 16 armed without hover, 20 unusable. Unusable outranks the rest, so slot 0 with every
    // other state set still gives 20.
    const Case cases[] = {
        {0, false, true, true, true, 20}, {3, false, false, false, false, 23}, {1, true, true, false, false, 5},
        {1, true, true, true, false, 13}, {2, true, true, false, true, 14},   {2, true, false, true, true, 18},
        {3, true, false, true, false, 11}, {0, true, false, false, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompassButtonCell(c.slot, c.usable, c.hovered, c.placed, c.armed), c.cell) << c.slot;
    // With nothing placed the hover makes no difference.
    EXPECT_EQ(CompassClearCell(false, true), 26u);
    EXPECT_EQ(CompassClearCell(true, true), 25u);
    EXPECT_EQ(CompassClearCell(true, false), 24u);
}

} // namespace
