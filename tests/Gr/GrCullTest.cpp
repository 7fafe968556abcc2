// Frustum footprint: bounds and row spans of the view projected onto the ground grid.
#include "Engine/Gr/GrCull.h"

#include "Engine/Gr/GrTrans.h"
#include "GrTestSupport.h"

#include <cmath>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace gr_gr_cull_test {

namespace {

// Sets up a known view and checks which ground cells it covers. The fixture pushes transform
// stacks 0 and 1, loads identities and puts a perspective on stack 0; a test may add a camera on
// stack 1. GrCullFrustumCells then yields overall bounds, one column span per requested row, or
// both. The tests compare these with exact numbers or with random points inside the frustum, and
// TearDown unwinds the stacks before the device goes.
class GrCullTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        GrTransPush(0);
        GrTransPush(1);
        GrTransLoadIdentity(0);
        GrTransLoadIdentity(1);
        GrTransPerspective(0, {-1, -0.75f, 1, 0.75f}, 100);
    }
    void TearDown() override {
        GrTransPop(0, 1);
        GrTransPop(1, 1);
        GrTransShutdown();
        GrDeviceTest::TearDown();
    }
};

TEST_F(GrCullTest, LookingStraightDownGivesTheFarRectangle) {
    const float cell[2] = {0.25f, 0.25f};
    const int32_t rows[2] = {-5, 5};
    GrCullSpan spans[10];
    int32_t bounds[4];
    // The far rectangle spans x -1 to 1 and y -0.75 to 0.75, so cells of 0.25 give columns -4 to 4
    // and rows -3 to 3, the ends exclusive.
    GrCullFrustumCells(cell, rows, spans, bounds);
    EXPECT_EQ(bounds[0], -4); // a minimum exactly on a cell border starts at that cell
    EXPECT_EQ(bounds[1], -3);
    EXPECT_EQ(bounds[2], 4);
    EXPECT_EQ(bounds[3], 3);
    for (int32_t r = -5; r < 5; ++r) {
        const GrCullSpan& s = spans[r + 5];
        if (r < -3 || r >= 3) {
            EXPECT_EQ(s.firstColumn, 0) << r;
            EXPECT_EQ(s.endColumn, 0) << r;
        } else {
            EXPECT_EQ(s.firstColumn, -4) << r;
            EXPECT_EQ(s.endColumn, 4) << r;
        }
    }
    // Bounds alone, with an empty row range.
    const int32_t none[2] = {3, 3};
    int32_t only[4] = {};
    // An empty row range needs no span array, so null is passed for it.
    GrCullFrustumCells(cell, none, nullptr, only);
    EXPECT_EQ(only[2], 4);
}

TEST_F(GrCullTest, TiltedViewSpansCoverEveryPointOfTheFrustum) {
    GrTransLookAt(1, {0, 0, -50}, {60, 20, 10}, {0, 0, -1});
    const float cell[2] = {8, 8};
    int32_t bounds[4];
    const int32_t none[2] = {0, 0};
    GrCullFrustumCells(cell, none, nullptr, bounds);
    // The first call gave the bounds that size this one. Two spare rows on each side make the
    // first and last spans empty.
    const int32_t rows[2] = {bounds[1] - 2, bounds[3] + 2};
    std::vector<GrCullSpan> spans(static_cast<size_t>(rows[1] - rows[0]));
    GrCullFrustumCells(cell, rows, spans.data(), nullptr);
    EXPECT_EQ(spans[0].endColumn, 0);
    EXPECT_EQ(spans.back().endColumn, 0);

    const float (*planes)[4];
    const Vector3* p;
    GrTransSnapshotGetFrustum(GrTransGetSnapshot(), &planes, &p);
    uint32_t seed = 3;
    auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a value from 0 up to but not including 1, which a
        // float holds exactly.
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int i = 0; i < 2000; ++i) {
        float s = rnd(), u = rnd(), v = rnd();
        // Blends the far corners p[1] to p[4]; z stays 0 because just x and y are compared with
        // the grid.
        Vector3 farPoint{(1 - u) * ((1 - v) * p[1].x + v * p[4].x) + u * ((1 - v) * p[2].x + v * p[3].x),
                    (1 - u) * ((1 - v) * p[1].y + v * p[4].y) + u * ((1 - v) * p[2].y + v * p[3].y), 0};
        float x = p[0].x + s * (farPoint.x - p[0].x), y = p[0].y + s * (farPoint.y - p[0].y);
        float cx = x / cell[0], cy = y / cell[1];
        // Points within a hundredth of a cell of a border are skipped, as rounding could put them
        // in the neighbouring cell: 2.995 is dropped, 2.98 is kept.
        if (std::fabs(cx - std::round(cx)) < 1e-2f || std::fabs(cy - std::round(cy)) < 1e-2f) continue;
        // Floor is needed for negative positions: -0.5 belongs to cell -1, while a bare cast gives
        // 0.
        int32_t row = static_cast<int32_t>(std::floor(cy)), col = static_cast<int32_t>(std::floor(cx));
        ASSERT_GE(row, rows[0]);
        ASSERT_LT(row, rows[1]);
        const GrCullSpan& span = spans[static_cast<size_t>(row - rows[0])];
        EXPECT_LE(span.firstColumn, col) << x << "," << y;
        EXPECT_GT(span.endColumn, col) << x << "," << y;
    }
}

TEST_F(GrCullTest, SilhouetteLinesAreStoredOnce) {
    const float (*planes)[4];
    const Vector3* p;
    GrTransSnapshotGetFrustum(GrTransGetSnapshot(), &planes, &p);
    GrCullLine lines[5];
    uint32_t count = 0;
    for (uint32_t e = 0; e < 8; ++e) GrCullAddSilhouetteLine(&count, lines, planes, p, e);
    // The second pass starts from the lines already stored, so each edge must be recognised as a
    // duplicate or skipped for the count to stay.
    uint32_t again = count;
    for (uint32_t e = 0; e < 8; ++e) GrCullAddSilhouetteLine(&again, lines, planes, p, e);
    EXPECT_EQ(again, count);
    EXPECT_GE(count, 2u); // the far rectangle's edges with x changing (a != 0)
    for (uint32_t i = 0; i < count; ++i) EXPECT_NE(lines[i].a, 0.0f);
}

HV_CHILD_CASE(GrCullZeroCell) {
    GrChildDevice();
    // A cell width of zero can't divide the ground into columns.
    const float cell[2] = {0, 1};
    const int32_t rows[2] = {0, 0};
    int32_t b[4];
    GrCullFrustumCells(cell, rows, nullptr, b);
}

TEST(GrCull, MisuseEndsTheProcess) {
    HvExpectAsserts({{"GrCullZeroCell", "GrCull", 10}});
}

} // namespace

} // namespace gr_gr_cull_test
