// Lights: colours, slot binding once per scene, the 32-slot limit, zones (exclusive, default,
// current) and the grid of a partitioned zone.
#include "Engine/Gr/GrLight.h"

#include "Engine/Gr/GrTest.h"
#include "GrTestSupport.h"

#include <cstring>
#include <limits>
#include <vector>

namespace {

class GrLightTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        deviceId = GrDeviceGetId(device);
        GrLightEndScene();
    }
    void TearDown() override {
        GrLightEndScene();
        GrDeviceTest::TearDown();
    }
    // Number of light records waiting in buffer 2 since the last call.
    uint32_t LightRecords() {
        GrDeviceFlush(device);
        uint32_t n = 0;
        for (uint32_t code : GrTestCodes()) n += code == GrDdiCmdLight;
        DxStubLogClear();
        return n;
    }
    GrBound Part(float x, float y, float r) {
        GrBound b;
        GrBoundFromBox(&b, {x - r, y - r, -r}, {x + r, y + r, r});
        b.radius = r;
        return b;
    }
    // A point light of the zone at (x, 0) with the two ranges.
    HGrLight PointLight(HGrLightZone z, float x, float firstRange, float secondRange) {
        const Color32 c = 0xFFFFFFFF;
        HGrLight l = GrLightCreateInZone(z, GrLightPoint, &c, 1.0f);
        const Vector3 at{x, 0, 0};
        GrLightSetPosition(l, &at, 0);
        GrLightSetRange(l, firstRange, secondRange);
        return l;
    }
    // Whether a part of radius r at (x, 0) drawn in the zone gets any light.
    bool Lit(HGrLightZone z, float x, float r, uint32_t pointLights = 1) {
        uint32_t set = 0, used = 0;
        GrLightSelect(deviceId, GrLightZoneFromHandle(z), Part(x, 0, r), pointLights, &set, &used);
        return set != 0;
    }
    uint32_t deviceId = 0;
};

TEST_F(GrLightTest, ColourAndWords) {
    const Color32 white = 0x12FFFFFF;
    HGrLight l = GrLightCreate(GrLightDirectional, &white, 0.5f);
    uint32_t w[12];
    GrLightGetWords(l, w);
    EXPECT_EQ(w[0], 0u);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(w[i], GrTestBits(0.5f));
    EXPECT_EQ(w[4], 0u);
    EXPECT_EQ(w[10], GrTestBits(std::numeric_limits<float>::infinity()));
    const Color32 blue = 0x000000FF;
    GrLightSetAmbient(l, &blue, 1.0f);
    GrLightGetWords(l, w);
    EXPECT_EQ(w[4], GrTestBits(1.0f)); // blue first
    EXPECT_EQ(w[6], 0u);
    GrLightClose(l);
}

TEST_F(GrLightTest, RecordSentOncePerSceneAndAgainAfterAChange) {
    const Color32 c = 0xFFFFFFFF;
    HGrLight l = GrLightCreate(GrLightDirectional, &c, 1.0f);
    GrBound b = Part(0, 0, 1);
    uint32_t set = 0, used = 0;
    EXPECT_EQ(GrLightSelect(deviceId, nullptr, b, 1, &set, &used), 1u);
    EXPECT_NE(set, 0u);
    used = 0;
    EXPECT_EQ(GrLightSelect(deviceId, nullptr, b, 1, &set, &used), 1u);
    EXPECT_EQ(LightRecords(), 1u);
    GrLightEndScene();
    used = 0;
    GrLightSelect(deviceId, nullptr, b, 1, &set, &used);
    EXPECT_EQ(LightRecords(), 1u);
    GrLightSetDiffuse(l, &c, 0.25f); // a change between draws sends the light again
    used = 0;
    GrLightSelect(deviceId, nullptr, b, 1, &set, &used);
    EXPECT_EQ(LightRecords(), 1u);
    GrLightClose(l);
}

TEST_F(GrLightTest, ThirtyThreeLightsDoNotFit) {
    const Color32 c = 0xFFFFFFFF;
    HGrLightZone z = GrLightZoneCreate(GrLightZoneExclusive);
    std::vector<HGrLight> lights;
    for (int i = 0; i < 33; ++i) lights.push_back(GrLightCreateInZone(z, GrLightDirectional, &c, 1.0f));
    uint32_t set = 0, used = 0;
    EXPECT_EQ(GrLightSelect(deviceId, GrLightZoneFromHandle(z), Part(0, 0, 1), 1, &set, &used), 0u);
    GrLightClose(lights.back());
    lights.pop_back();
    GrLightEndScene();
    used = 0;
    EXPECT_EQ(GrLightSelect(deviceId, GrLightZoneFromHandle(z), Part(0, 0, 1), 1, &set, &used), 1u);
    EXPECT_EQ(set, 0xFFFFFFFFu);
    for (HGrLight l : lights) GrLightClose(l);
    GrLightZoneClose(z);
}

TEST_F(GrLightTest, ExclusiveZonesAndTheCurrentZone) {
    const Color32 c = 0xFFFFFFFF;
    HGrLight d = GrLightCreate(GrLightDirectional, &c, 1.0f); // the default zone
    HGrLightZone plain = GrLightZoneCreate(0), exclusive = GrLightZoneCreate(GrLightZoneExclusive);
    HGrLight a = GrLightCreateInZone(plain, GrLightDirectional, &c, 1.0f);
    HGrLight e = GrLightCreateInZone(exclusive, GrLightDirectional, &c, 1.0f);
    auto lit = [&](CGrLightZone* zone) {
        uint32_t set = 0, used = 0;
        GrLightSelect(deviceId, zone, Part(0, 0, 1), 1, &set, &used);
        return static_cast<uint32_t>(__builtin_popcount(set));
    };
    EXPECT_EQ(lit(GrLightZoneFromHandle(plain)), 2u);
    EXPECT_EQ(lit(GrLightZoneFromHandle(exclusive)), 1u);
    EXPECT_EQ(lit(nullptr), 1u); // the current zone is the default one

    GrLightZoneSetCurrent(exclusive);
    EXPECT_EQ(GrLightZoneGetCurrent(), GrLightZoneFromHandle(exclusive));
    GrLightClose(e);
    GrLightZoneClose(exclusive); // the last reference: the default zone becomes current again
    EXPECT_EQ(GrLightZoneGetCurrent(), GrLightZoneGetDefault());
    GrLightClose(a);
    GrLightZoneClose(plain);
    GrLightClose(d);
}

TEST_F(GrLightTest, PartitionedZoneFindsNearbyPointLights) {
    HGrLightZone z = GrLightZoneCreate(GrLightZoneExclusive);
    HGrLight p = PointLight(z, 0, 50, 100); // finite first range: the box test applies
    ASSERT_EQ(GrLightZoneSetPartition(z, {-1024, -1024, 1024, 1024}, 6), 1u);
    EXPECT_TRUE(Lit(z, 150, 60));     // boxes overlap: 100 + 60 > 150
    EXPECT_FALSE(Lit(z, 150, 60, 0)); // point lights not asked for
    EXPECT_FALSE(Lit(z, 500, 60));    // not in the cells under the part
    GrLightSetRange(p, std::numeric_limits<float>::infinity(), 100);
    EXPECT_TRUE(Lit(z, 150, 60));
    GrLightDisable(p);
    EXPECT_FALSE(Lit(z, 150, 60));
    GrLightEnable(p);
    // Rebuilding the grid keeps the lights of the old one.
    ASSERT_EQ(GrLightZoneSetPartition(z, {-2048, -2048, 2048, 2048}, 7), 1u);
    EXPECT_TRUE(Lit(z, 150, 60));
    GrLightClose(p);
    GrLightZoneClose(z);
}

// The grid's cells are n x 96 units, n the power of two from 2 to 32 nearest to 2^exponent / 96:
// a light of half-size 100 at the origin reaches a part through the grid only when they share a
// cell, and every grid here has a cell border at 0.
TEST_F(GrLightTest, TheCellSizeExponentChoosesTheNearestGrid) {
    HGrLightZone z = GrLightZoneCreate(GrLightZoneExclusive);
    HGrLight p = PointLight(z, 0, std::numeric_limits<float>::infinity(), 100);
    const struct {
        uint32_t exponent;
        float x;
        bool lit;
    } cases[] = {
        {0, 150, true},   {8, 150, true},    {8, 300, false},   // cells of 192
        {9, 300, true},   {9, 500, false},                      // 384
        {10, 700, true},  {10, 1000, false},                    // 768
        {11, 1000, true}, {11, 2000, false},                    // 1536
        {12, 2000, true}, {12, 3500, false}, {40, 3500, false}, // 3072
        {40, 2000, true},
    };
    for (const auto& k : cases) {
        ASSERT_EQ(GrLightZoneSetPartition(z, {-6144, -6144, 6144, 6144}, k.exponent), 1u);
        EXPECT_EQ(Lit(z, k.x, 10), k.lit) << "exponent " << k.exponent << " at " << k.x;
    }
    GrLightClose(p);
    GrLightZoneClose(z);
}

// Bounds from outside data that no grid can cover are refused before the grid sees them; the
// zone keeps the grid it had.
TEST_F(GrLightTest, BoundsThatFitNoGridAreRefused) {
    HGrLightZone z = GrLightZoneCreate(GrLightZoneExclusive);
    HGrLight p = PointLight(z, 0, std::numeric_limits<float>::infinity(), 100);
    ASSERT_EQ(GrLightZoneSetPartition(z, {-6144, -6144, 6144, 6144}, 12), 1u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        Rect bounds;
        uint32_t exponent;
    } refused[] = {
        {{0, 0, 256 * 192, 192}, 6}, // 256 cells across
        {{0, 0, 192, 300 * 192}, 0},    {{0, nan, 6144, 6144}, 12}, {{0, 0, inf, 6144}, 12},
        {{-3e38f, 0, 3e38f, 6144}, 12}, {{10, 0, 10, 6144}, 12},    {{6144, 0, 0, 6144}, 12},
        {{0, 0, 50, 6144}, 6}, // under half a cell
    };
    for (const auto& r : refused) {
        EXPECT_EQ(GrLightZoneSetPartition(z, r.bounds, r.exponent), 0u) << r.bounds.left << "," << r.bounds.right;
        EXPECT_TRUE(Lit(z, 2000, 10)); // still the grid of 3072-unit cells
    }
    GrLightClose(p);
    GrLightZoneClose(z);
}

// A point light whose position is not a number stays out of the grid and lights nothing, until
// it gets a real position.
TEST_F(GrLightTest, APartitionedLightWithoutARealPositionLightsNothing) {
    HGrLightZone z = GrLightZoneCreate(GrLightZoneExclusive);
    ASSERT_EQ(GrLightZoneSetPartition(z, {-1024, -1024, 1024, 1024}, 6), 1u);
    HGrLight p = PointLight(z, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 100);
    for (float x : {-1000.0f, 0.0f, 1000.0f}) EXPECT_FALSE(Lit(z, x, 60));
    const Vector3 origin{0, 0, 0};
    GrLightSetPosition(p, &origin, 0);
    EXPECT_TRUE(Lit(z, 0, 60));
    GrLightClose(p);
    GrLightZoneClose(z);
}

TEST_F(GrLightTest, EndFrameResetsTheStatistic) {
    const Color32 c = 0xFFFFFFFF;
    HGrLight l = GrLightCreate(GrLightDirectional, &c, 1.0f);
    uint32_t set = 0, used = 0;
    GrLightSelect(deviceId, nullptr, Part(0, 0, 1), 1, &set, &used);
    EXPECT_GE(GrLightFrameMaximum(), 1u);
    GrLightEndFrame();
    EXPECT_EQ(GrLightFrameMaximum(), 0u);
    GrLightClose(l);
}

HV_CHILD_CASE(GrLightDirectionOnPoint) {
    const Color32 c = 0;
    const Vector3 v{1, 0, 0};
    GrLightSetDirection(GrLightCreate(GrLightPoint, &c, 1), &v, 0);
}
HV_CHILD_CASE(GrLightBadType) {
    const Color32 c = 0;
    GrLightCreate(2, &c, 1);
}

TEST(GrLight, MisuseEndsTheProcess) {
    HvExpectAsserts({{"GrLightDirectionOnPoint", "GrLight", 30}, {"GrLightBadType", "GrLight", 11}});
}

} // namespace
