// The walked-area trail: one mark per cell at most, never two marks closer than a cell, the
// map's right and bottom edges left out, and a grid that stays bounded whatever rectangle the
// map gives.
#include "Engine/AgentView/AvTrail.h"
#include "tests/AgentView/AvGroundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using avground::Fake;

struct Mark {
    float x, y;
};

std::vector<Mark> Marks() {
    uint32_t w = 0, h = 0;
    const uint16_t* g = AgentTrailGetGrid(&w, &h);
    std::vector<Mark> out;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint16_t e = g[x + y * w];
            if (!e) continue;
            EXPECT_TRUE(e & 0x8000);
            out.push_back({Fake().rect.left + (float(x) + float(e & 63) / 63.0f) * kAgentTrailCell,
                           Fake().rect.top + (float(y) + float((e >> 6) & 63) / 63.0f) * kAgentTrailCell});
        }
    return out;
}

class AvTrailTest : public ::testing::Test {
protected:
    void SetUp() override {
        avground::InstallFakeMap();
        Fake().rect = {0.0f, 0.0f, 11520.0f, 5760.0f}; // 10 x 5 cells
        AgentTrailReset();
    }
    void TearDown() override {
        AgentTrailFree();
        avground::RemoveFakeMap();
    }
};

TEST_F(AvTrailTest, TheGridIsSizedFromTheMapRectangle) {
    uint32_t w = 0, h = 0;
    ASSERT_NE(AgentTrailGetGrid(&w, &h), nullptr);
    EXPECT_EQ(w, 11u); // floor(11520 / 1152) + 1
    EXPECT_EQ(h, 6u);
    for (uint32_t i = 0; i < w * h; ++i) EXPECT_EQ(AgentTrailGetGrid(&w, &h)[i], 0);
}

TEST_F(AvTrailTest, StandingStillRecordsOneMark) {
    for (int i = 0; i < 50; ++i) AgentTrailRecord(2000.0f, 3000.0f);
    const std::vector<Mark> m = Marks();
    ASSERT_EQ(m.size(), 1u);
    // The offset is kept in 63rds of a cell, rounded down.
    EXPECT_LE(m[0].x, 2000.0f);
    EXPECT_GT(m[0].x, 2000.0f - kAgentTrailCell / 63.0f);
    EXPECT_LE(m[0].y, 3000.0f);
    EXPECT_GT(m[0].y, 3000.0f - kAgentTrailCell / 63.0f);
}

TEST_F(AvTrailTest, PositionsOutsideOrOnTheRightAndBottomEdgesAreIgnored) {
    const Mark ignored[] = {{11520.0f, 100.0f}, {100.0f, 5760.0f}, {-0.5f, 100.0f}, {100.0f, -1.0f},
                            {NAN, 100.0f},      {100.0f, INFINITY}};
    for (const Mark& p : ignored) AgentTrailRecord(p.x, p.y);
    EXPECT_TRUE(Marks().empty());
    AgentTrailRecord(11519.0f, 5759.0f); // just inside
    EXPECT_EQ(Marks().size(), 1u);
}

TEST_F(AvTrailTest, AStraightWalkLeavesMarksAtLeastACellApart) {
    for (float x = 0.0f; x < 11520.0f; x += 7.0f) AgentTrailRecord(x, 1000.0f + x * 0.3f);
    const std::vector<Mark> m = Marks();
    EXPECT_GE(m.size(), 5u);
    for (size_t i = 0; i < m.size(); ++i)
        for (size_t j = i + 1; j < m.size(); ++j) {
            const float d = std::hypot(m[i].x - m[j].x, m[i].y - m[j].y);
            // Offsets are rounded down to 63rds of a cell.
            EXPECT_GE(d, kAgentTrailCell - 2.0f * kAgentTrailCell / 63.0f) << i << " " << j;
        }
}

TEST_F(AvTrailTest, ACellWhoseNeighbourHasANearMarkStaysEmpty) {
    AgentTrailRecord(1150.0f, 100.0f); // cell (0, 0), near its right edge
    AgentTrailRecord(1160.0f, 100.0f); // cell (1, 0): 10 inches away
    AgentTrailRecord(1152.0f * 2 + 100.0f, 100.0f); // cell (2, 0): far enough
    uint32_t w, h;
    const uint16_t* g = AgentTrailGetGrid(&w, &h);
    EXPECT_NE(g[0], 0);
    EXPECT_EQ(g[1], 0);
    EXPECT_NE(g[2], 0);
    // Still within a cell of the first mark: empty.
    AgentTrailRecord(1152.0f + 1100.0f, 100.0f);
    EXPECT_EQ(g[1], 0);
    // More than a cell from both neighbours' marks: taken.
    AgentTrailRecord(1800.0f, 1140.0f);
    EXPECT_NE(g[1], 0);
}

TEST_F(AvTrailTest, ARectangleBeyondTheWorldIsClampedSoTheGridStaysBounded) {
    struct Case {
        Rect rect;
        uint32_t width, height;
    };
    const float big = 1.0e30f;
    const uint32_t side = uint32_t(std::floor(2.0f * kAgentTrailWorldLimit / kAgentTrailCell)) + 1;
    const Case cases[] = {
        {{-big, -big, big, big}, side, side},
        {{NAN, 0.0f, 1152.0f, INFINITY}, uint32_t(std::floor((1152.0f + kAgentTrailWorldLimit) / kAgentTrailCell)) + 1,
         uint32_t(std::floor(kAgentTrailWorldLimit / kAgentTrailCell)) + 1},
        {{100.0f, 100.0f, 50.0f, 200.0f}, 0, 0},
    };
    for (const Case& c : cases) {
        Fake().rect = c.rect;
        AgentTrailReset();
        uint32_t w = 9, h = 9;
        AgentTrailGetGrid(&w, &h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        AgentTrailRecord(0.0f, 0.0f); // never outside the grid
    }
    Fake().hasRect = false;
    AgentTrailReset();
    uint32_t w = 9, h = 9;
    EXPECT_EQ(AgentTrailGetGrid(&w, &h), nullptr);
    EXPECT_EQ(w, 0u);
    AgentTrailRecord(10.0f, 10.0f);
}

TEST_F(AvTrailTest, ResetClearsTheMarks) {
    AgentTrailRecord(100.0f, 100.0f);
    ASSERT_EQ(Marks().size(), 1u);
    AgentTrailReset();
    EXPECT_TRUE(Marks().empty());
}

} // namespace
