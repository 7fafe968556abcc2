// Map visibility with a camera: level 0 keeps only the columns of each grid row that the view
// frustum covers, and the levels above follow.
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Map/MapVis.h"
#include "MapGrSupport.h"

namespace {

class MapVisFrustumTest : public MapDeviceTest {};

TEST_F(MapVisFrustumTest, RowsAreCutToTheFrustum) {
    MsProgress progress(nullptr, nullptr, 0.0f, 1.0f);
    MapSetCurrent(MapCreate(MapFormClient, {3072.0f * 32, 3072.0f * 32}, &progress));
    MapVisReset();
    // Looking straight down from 2000 units above (0, 0): the footprint is a small rectangle.
    GrTransPush(0);
    GrTransPush(1);
    GrTransLoadIdentity(0);
    GrTransLoadIdentity(1);
    GrTransPerspective(0, {-0.5f, -0.5f, 0.5f, 0.5f}, 4000);
    GrTransLookAt(1, {0, 0, -2000}, {0, 0, 0}, {0, 1, 0});
    MapVisUpdate({0, 0, -2000}, 1e9f);
    GrTransPop(0, 1);
    GrTransPop(1, 1);
    int32_t ex = 0, ey = 0;
    MapVisGetEyeCell(&ex, &ey);
    const uint32_t* raw = MapVisGetRawMask(0);
    uint32_t kept = 0, rawSet = 0;
    for (uint32_t y = 0; y < 400; ++y) {
        for (uint32_t x = 0; x < 400; ++x) {
            const uint32_t r = raw[y * MapVisRawWords + x / 32] >> (x % 32) & 1u;
            const uint32_t m = MapVisMaskTest(0, 0, x, y);
            rawSet += r;
            kept += m;
            EXPECT_LE(m, r) << x << "," << y; // the cut only removes
        }
    }
    EXPECT_GT(rawSet, 100000u);
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, 2000u);
    // The eye's cell is under the camera and kept; far cells are cut.
    EXPECT_EQ(MapVisMaskTest(0, 0, uint32_t(ex), uint32_t(ey)), 1u);
    EXPECT_EQ(MapVisMaskTest(0, 0, uint32_t(ex) + 100, uint32_t(ey)), 0u);
    EXPECT_EQ(MapVisMaskTest(0, 4, uint32_t(ex) / 16, uint32_t(ey) / 16), 1u);
    GrTransShutdown();
}

} // namespace

namespace {

TEST_F(MapVisFrustumTest, TheDebugDisplayShowsTheMasksAndTheCellsNearTheEye) {
    MsProgress progress(nullptr, nullptr, 0.0f, 1.0f);
    MapSetCurrent(MapCreate(MapFormClient, {3072.0f * 32, 3072.0f * 32}, &progress));
    MapVisReset();
    MapVisUpdate({0, 0, -2000}, 1e9f); // the raw masks reach level 0 whole: no camera was set
    MapVisDebugUpdate();
    int32_t ex = 0, ey = 0;
    MapVisGetEyeCell(&ex, &ey);
    const uint16_t* image = MapVisDebugImage();
    const uint32_t tx = (uint32_t(ex) * 256 + 399) / 400, ty = (uint32_t(ey) * 256 + 399) / 400;
    EXPECT_EQ(image[ty * 256 + tx], 0xF800) << "the eye's cell";
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x) {
            const uint32_t cx = x * 400 / 256, cy = y * 400 / 256;
            if (int32_t(cx) == ex && int32_t(cy) == ey) continue;
            const uint16_t want = MapVisMaskTest(1, 0, cx, cy) ? 0x001F : MapVisMaskTest(0, 0, cx, cy) ? 0x07E0 : 0x0841;
            ASSERT_EQ(image[y * 256 + x], want) << x << "," << y;
        }
    EXPECT_NE(MapVisDebugBoxModel(), HGrModel::None);
    EXPECT_NE(MapVisDebugQuadModel(), HGrModel::None);
    MapVisDebugUpdate(); // rebuilt in place
    MapVisClear();
    EXPECT_EQ(MapVisDebugBoxModel(), HGrModel::None);
    EXPECT_EQ(MapVisDebugQuadModel(), HGrModel::None);
    GrTransShutdown();
}

} // namespace
