// Lights: colours, slot binding once per scene, the 32-slot limit, zones (exclusive, default,
// current) and the grid of a partitioned zone.
#include "Engine/Gr/GrLight.h"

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
    const Color32 c = 0xFFFFFFFF;
    HGrLightZone z = GrLightZoneCreate(GrLightZoneExclusive);
    HGrLight p = GrLightCreateInZone(z, GrLightPoint, &c, 1.0f);
    const Vector3 origin{0, 0, 0};
    GrLightSetPosition(p, &origin, 0);
    GrLightSetRange(p, 50, 100); // finite first range: the box test applies
    ASSERT_EQ(GrLightZoneSetPartition(z, {-1024, -1024, 1024, 1024}, 6), 1u);
    CGrLightZone* zone = GrLightZoneFromHandle(z);
    auto lit = [&](float x, uint32_t points) {
        uint32_t set = 0, used = 0;
        GrLightSelect(deviceId, zone, Part(x, 0, 60), points, &set, &used);
        return set != 0;
    };
    EXPECT_TRUE(lit(150, 1));  // boxes overlap: 100 + 60 > 150
    EXPECT_FALSE(lit(150, 0)); // point lights not asked for
    EXPECT_FALSE(lit(500, 1)); // not in the cells under the part
    GrLightSetRange(p, std::numeric_limits<float>::infinity(), 100);
    EXPECT_TRUE(lit(150, 1));
    GrLightDisable(p);
    EXPECT_FALSE(lit(150, 1));
    GrLightEnable(p);
    // Rebuilding the grid keeps the lights of the old one.
    ASSERT_EQ(GrLightZoneSetPartition(z, {-2048, -2048, 2048, 2048}, 7), 1u);
    EXPECT_TRUE(lit(150, 1));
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
