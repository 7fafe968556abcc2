// The game camera's rig on a map made with the map tool, through the links bound to the engine:
// a terrain sloping in both directions, so that the clearance, the push-out's height grid and
// its column and row directions meet the real terrain.
#include "Ui/Game/GmCamRig.h"
#include "Ui/Game/GmCamTest.h"

#include "Engine/Map/MapQuery.h"
#include "Engine/Map/PathPos.h"
#include "tests/Map/MapTestSupport.h"

#include <cmath>
#include <string>

namespace {

class GmCamMapTest : public MapArchiveTest {
protected:
    void SetUp() override {
        MapArchiveTest::SetUp();
        // The sample map's flat terrain replaced by a plane falling 96 per column (eastward) and
        // 48 per row (northward, toward smaller y).
        std::string desc = MapSampleDesc("bloated", 0x91);
        const std::string flat = "flat -160";
        const size_t at = desc.find(flat);
        ASSERT_NE(at, std::string::npos);
        desc.replace(at, flat.size(), "plane -3000 96 48");
        Store(0x91, 1, MapFromDesc(desc));
        ASSERT_EQ(MapLoad(Name(0x91).c_str(), 0, nullptr, nullptr), 1u);
        ASSERT_EQ(MapIsDefault(), 0u);
        GmCamTestSetLinks(nullptr);
    }
    static float Ground(float x, float y) { return MapGetAltitude(PathPos{x, y, 0, 0}, 0.0f); }
};

TEST_F(GmCamMapTest, OnTheSlopeTheEyeNeverGoesBelowTheGround) {
    for (const float pitch : {0.224f, 0.0f, -0.5f}) {
        for (const float distance : {200.0f, 400.0f, 900.0f}) {
            for (const Vector2 facing : {Vector2{1.0f, 0.0f}, Vector2{0.0f, -1.0f}, Vector2{0.6f, -0.8f}}) {
                CameraRig rig;
                rig.pitchTarget = pitch;
                rig.distanceTarget = distance;
                const Vector3 base{500.0f, 300.0f, Ground(500.0f, 300.0f) - 100.0f};
                for (int frame = 0; frame < 180; ++frame) {
                    CameraRigUpdate(&rig, 1.0f / 60.0f, 6.0f, base, facing, kCameraDefaultFov);
                    const Vector3& e = rig.eye.current;
                    ASSERT_LT(e.z, Ground(e.x, e.y)) << pitch << " " << distance << " " << facing.x << " " << frame;
                }
            }
        }
    }
}

TEST_F(GmCamMapTest, PushOutRestsTheSphereOnTheTerrainGrid) {
    // The sphere of 50 resting on the sloping plane stands 50 times the normal's length over
    // its vertical part above the ground.
    const float x = 400.0f, y = -700.0f, g = Ground(x, y);
    const float sx = (Ground(x + 96.0f, y) - g) / 96.0f, sy = (Ground(x, y + 96.0f) - g) / 96.0f;
    ASSERT_GT(std::fabs(sx), 0.5f);
    ASSERT_GT(std::fabs(sy), 0.2f);
    const float rest = g - 50.0f * std::sqrt(1.0f + sx * sx + sy * sy);
    for (const float above : {-10.0f, 20.0f, 60.0f}) {
        const Vector3 r = CameraTerrainPushOut(Vector3{x, y, g - above}, 50.0f);
        EXPECT_NEAR(r.z, rest, 2.0f) << above;
    }
    // Well above the ground, or outside the map, the point stays.
    EXPECT_EQ(CameraTerrainPushOut(Vector3{x, y, g - 300.0f}, 50.0f).z, g - 300.0f);
    EXPECT_EQ(CameraTerrainPushOut(Vector3{9000.0f, y, 0.0f}, 50.0f).z, 0.0f);
}

} // namespace
