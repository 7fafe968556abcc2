// The matrix-card keypad: the shuffle of the digit slots (uniform over all ten slots), the
// slot geometry, and the keypad frame (digits move between layouts, the clear button never).
#include "tests/support/UiHarness.h"

#include "Ui/Account/ActMatrixCard.h"
#include "Ui/Account/ActTest.h"

#include <gtest/gtest.h>

#include <random>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiaccount_act_matrix_keypad_test {

namespace {

std::mt19937& Engine() {
    static std::mt19937 e(12345);
    return e;
}
uint32_t Uniform(uint32_t bound) { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(Engine()); }

TEST(ActMatrixKeypadShuffle, EveryDigitReachesEverySlotEvenly) {
    constexpr uint32_t kRuns = 10000;
    uint32_t counts[10][10] = {};
    for (uint32_t r = 0; r < kRuns; ++r) {
        uint32_t position[10];
        ActMatrixKeypadShuffle(position, &Uniform);
        bool seen[10] = {};
        for (uint32_t d = 0; d < 10; ++d) {
            ASSERT_LT(position[d], 10u);
            EXPECT_FALSE(seen[position[d]]);
            seen[position[d]] = true;
            ++counts[d][position[d]];
        }
    }
    // Chi-square over the 100 cells (81 degrees of freedom); 140 is far beyond the 99.9% point
    // (about 124) and far below what the draw that never picks slot 9 gives.
    double chi = 0;
    const double expected = kRuns / 10.0;
    for (auto& row : counts)
        for (uint32_t c : row) chi += (c - expected) * (c - expected) / expected;
    EXPECT_LT(chi, 140.0);
    for (auto& row : counts)
        for (uint32_t c : row) EXPECT_GT(c, 0u);
}

TEST(ActMatrixKeypadShuffle, SlotGeometry) {
    struct Case {
        uint32_t p;
        float x, y;
    };
    for (const Case& c : {Case{0, 0, 140}, Case{2, 80, 140}, Case{3, 0, 100}, Case{9, 0, 20}}) {
        const FramePoint at = ActMatrixKeypadSlot(c.p, 40, 180);
        EXPECT_EQ(at.x, c.x) << c.p;
        EXPECT_EQ(at.y, c.y) << c.p;
    }
}

class ActMatrixKeypadTest : public UiHarness {
public:
    void TearDown() override {
        ActMatrixKeypadSetDraw(nullptr);
        UiHarness::TearDown();
    }
};

TEST_F(ActMatrixKeypadTest, DigitsMoveTheClearButtonStays) {
    ActMatrixKeypadSetDraw(&Uniform);
    const FrameId keypad = FrameCreate(Parent(), 0x300, 6, &ActMatrixKeypadProc, 0, nullptr);
    FrameSetRect(keypad, FramePoint{10, 10}, FrameSize{200, 200});
    Step(0.016f);
    // The clear button's place, from the keypad's left and top edges.
    auto clearPlace = [&] {
        const FrameRect k = FrameGetFrameRect(keypad), c = FrameGetFrameRect(FrameGetChild(keypad, kMatrixKeypadChildClear));
        return std::make_pair(c.x1 - k.x1, k.y2 - c.y1);
    };
    const auto clear = clearPlace();
    bool moved = false;
    FrameRect first[10];
    for (uint32_t d = 0; d < 10; ++d) first[d] = FrameGetFrameRect(FrameGetChild(keypad, d));
    for (int pass = 0; pass < 5 && !moved; ++pass) {
        FrameSetRect(keypad, FramePoint{10, 10}, FrameSize{200, 200 + float(pass + 1)});
        Step(0.016f);
        EXPECT_EQ(clearPlace(), clear);
        for (uint32_t d = 0; d < 10; ++d)
            if (FrameGetFrameRect(FrameGetChild(keypad, d)).x1 != first[d].x1) moved = true;
    }
    EXPECT_TRUE(moved);
    ClearNotices();
    FrameNotify(FrameGetChild(keypad, 7), 6, 0, 0);
    FrameNotify(FrameGetChild(keypad, kMatrixKeypadChildClear), 6, 0, 0);
    const auto six = NoticesOf(6, keypad), seven = NoticesOf(7, keypad);
    ASSERT_EQ(six.size(), 1u);
    EXPECT_EQ(six[0].wparam, 7);
    ASSERT_EQ(seven.size(), 1u);
    EXPECT_EQ(seven[0].wparam, 10);
}

} // namespace

} // namespace uiaccount_act_matrix_keypad_test
