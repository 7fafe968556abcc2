// The world map view: the trail rule, the grid and surround geometry, and the view on the UI
// harness's stub device with its models inspected (colours, texture transforms, the draw list
// and its batches, the marker drawn) under a clock the test drives; the map window's image
// layer's tile copying and surround rebuilding.
#include "tests/UiWorldMap/UiWorldMapSupport.h"
#include "tests/support/UiHarness.h"

#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvTrail.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModel.h"
#include "Ui/Game/GmApi.h"
#include "Ui/WorldMap/GmMapView.h"
#include "Ui/WorldMap/GmMapWindowLayers.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace worldmaptest;

namespace {

TEST(GmMapView, TrailAllowedByInstanceTypeAndMapFlags) {
    struct Case {
        uint32_t instanceType, flags, allowed;
    };
    const Case cases[] = {{0, 0, 0}, {0, 0x40000, 0}, {1, 0x40000, 0}, {1, 0, 1}, {1, 0x20, 1}, {2, 0x40020, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(GmMapTrailAllowed(c.instanceType, c.flags), c.allowed) << c.instanceType << " " << c.flags;
}

TEST(GmMapView, SurroundGeometryBandsAndOuterTrapezoids) {
    float v[16][5];
    uint16_t idx[48];
    GmMapBorderGeometry({100.0f, -900.0f, 700.0f, -100.0f}, {0.0f, -1000.0f, 800.0f, 0.0f}, 85.0f, v, idx);
    struct Corner {
        uint32_t k;
        float x, y, v;
    };
    const float edge = 0.5f / 32.0f, inner = 31.5f / 32.0f;
    const Corner corners[] = {{0, 100, -100, edge},  {1, 185, -100, inner}, {3, 185, -900, inner},
                              {5, 700, -100, edge},  {8, 100, -185, inner}, {11, 700, -815, inner},
                              {12, 0, 0, edge},      {15, 800, -1000, edge}};
    for (const Corner& c : corners) {
        EXPECT_FLOAT_EQ(v[c.k][0], c.x) << c.k;
        EXPECT_FLOAT_EQ(v[c.k][1], c.y) << c.k;
        EXPECT_FLOAT_EQ(v[c.k][4], c.v) << c.k;
    }
    EXPECT_EQ(*std::max_element(idx, idx + 48), 15);
}

TEST(GmMapImageLayer, TilesCopyBlockRowsAndZeroFillBeyondThePicture) {
    // A 264 x 8 picture: 66 block columns, 2 block rows; tile (0, 1) holds columns 64 and 65.
    const uint32_t w = 264, h = 8, cols = w / 4;
    std::vector<uint8_t> source(cols * 2 * 8);
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < cols; ++c) std::fill_n(&source[(r * cols + c) * 8], 8, uint8_t(1 + c + 100 * r));
    std::vector<uint8_t> tile(64 * 512, 0xEE);
    GmMapCopyDxt1Tile(source.data(), w, h, 0, 1, tile.data());
    EXPECT_EQ(tile[0], 65);           // block column 64 of row 0
    EXPECT_EQ(tile[8], 66);           // block column 65
    EXPECT_EQ(tile[16], 0);           // past the picture's columns
    EXPECT_EQ(tile[512], 165);        // block row 1
    EXPECT_EQ(tile[2 * 512], 0);      // past the picture's rows
    EXPECT_EQ(tile[63 * 512 + 511], 0);
    GmMapCopyDxt1Tile(source.data(), w, h, 0, 0, tile.data());
    EXPECT_EQ(tile[63 * 8], 64);      // a full row of 64 blocks
}

// The view of world 0 on the harness's stub device (no pictures in its archive: black cells).
class GmMapViewTest : public UiHarness {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        if (!CharCliCtx()) {
            PropSet(PropSlotCharacter, CharCliContextCreate());
            m_ownCharacter = true;
        }
    }
    void TearDown() override {
        view.Destroy();
        if (m_ownCharacter) {
            CharCliContextDestroy(PropGet(PropSlotCharacter));
            PropSet(PropSlotCharacter, nullptr);
        }
        UiHarness::TearDown();
    }
    static Color32 ColorOf(HGrModel m) { return GrModelFromHandle(m)->parts[0].color; }
    static uint32_t AlphaOf(HGrModel m) { return ColorOf(m) >> 24; }
    bool Drawn(HGrModel m) const {
        const auto& list = view.GetLastDrawList();
        return m != HGrModel::None && std::find(list.begin(), list.end(), m) != list.end();
    }
    void Frame(float opacity, float blend) {
        view.SetOpacity(opacity);
        view.SetZoomBlend(blend);
        view.SetViewRect({1000.0f, 1000.0f, 2800.0f, 2200.0f});
        view.SetCameraRect({1000.0f, 1000.0f, 2800.0f, 2200.0f});
        view.Update(0.0f);
        view.Draw();
        GrDeviceEndScene(device);
    }
    void Marker() {
        view.DrawMarker();
        GrDeviceEndScene(device);
    }
    GmMapView view;
    bool m_ownCharacter = false;
};

TEST_F(GmMapViewTest, ZoomBlendChoosesLayersAlphasAndTheMarker) {
    view.Create(0, 1);
    view.SetMarkers(7, {1500.0f, 1500.0f}, {1600.0f, 1600.0f});
    struct Case {
        float blend;
        bool detail;
        uint32_t detailAlpha, overlayA, overlayB;
        uint32_t marker;
    };
    // The detail pass comes last below 1, so the ring is drawn; at 1 the arrow (set) is.
    // Opacity 1: overlay A = floor(clamp(1 - (f - 0.75) x 5) x 255); B and C floor(f x 255).
    const Case cases[] = {
        {0.0f, true, 255, 255, 0, 1},   {0.5f, true, 127, 255, 127, 1}, {0.75f, true, 63, 255, 191, 1},
        {0.9f, true, 25, 63, 229, 1},   {0.95f, true, 12, 0, 242, 1},   {1.0f, false, 0, 0, 255, 0},
    };
    for (const Case& c : cases) {
        Frame(1.0f, c.blend);
        EXPECT_TRUE(Drawn(view.base)) << c.blend;
        EXPECT_EQ(AlphaOf(view.base), 255u) << c.blend;
        EXPECT_EQ(Drawn(view.detail), c.detail) << c.blend;
        if (c.detail) {
            EXPECT_EQ(AlphaOf(view.detail), c.detailAlpha) << c.blend;
        }
        EXPECT_EQ(AlphaOf(view.overlayA), c.overlayA) << c.blend;
        EXPECT_EQ(ColorOf(view.overlayB), c.overlayB * 0x01010101u) << c.blend;
        EXPECT_EQ(view.markerIndex, c.marker) << c.blend;
        const auto& ends = view.GetLastBatchEnds();
        ASSERT_FALSE(ends.empty());
        EXPECT_EQ(ends.front(), 0u);
        EXPECT_EQ(ends.back(), view.GetLastDrawList().size()) << c.blend;
        EXPECT_TRUE(std::is_sorted(ends.begin(), ends.end())) << c.blend;
        EXPECT_EQ(view.GetLastDrawList().back(), view.border) << c.blend;
    }
    // Half opacity halves overlay A's alpha at blend 0.9 (0.25 x 0.5).
    Frame(0.5f, 0.9f);
    EXPECT_EQ(AlphaOf(view.overlayA), 31u);
    EXPECT_EQ(AlphaOf(view.border), 127u);
    // Between frames the batch list holds only its first entry.
    EXPECT_EQ(view.batchEnds.size(), 1u);
}

TEST_F(GmMapViewTest, OutOfRangeOpacityAndBlendAreIgnored) {
    view.Create(0, 0);
    view.SetOpacity(0.5f);
    view.SetZoomBlend(0.25f);
    for (float bad : {-0.01f, 1.01f, NAN}) {
        view.SetOpacity(bad);
        view.SetZoomBlend(bad);
    }
    EXPECT_FLOAT_EQ(view.opacity, 0.5f);
    EXPECT_FLOAT_EQ(view.zoomBlend, 0.25f);
    EXPECT_EQ(view.overlayA, HGrModel::None); // not animated
    EXPECT_EQ(view.overlayB, HGrModel::None);
    EXPECT_NE(view.overlayC, HGrModel::None);
}

TEST_F(GmMapViewTest, RingTurnsAtAnEighthOfPiPerSecondAndWraps) {
    view.Create(0, 0);
    view.SetMarkers(3, GmMapUnsetPoint(), {100.0f, 100.0f});
    EXPECT_EQ(GrModelFromHandle(view.markerA.model)->parts[0].visible, 0u);
    EXPECT_NE(GrModelFromHandle(view.markerB.model)->parts[0].visible, 0u);
    view.Update(1.0f);
    EXPECT_FLOAT_EQ(view.markerB.angle, 6.2831855f - 0.3926991f);
    view.Update(2.0f);
    EXPECT_FLOAT_EQ(view.markerB.angle, 6.2831855f - 3.0f * 0.3926991f);
    view.ClearMarkers();
    const float kept = view.markerB.angle;
    view.Update(1.0f);
    EXPECT_FLOAT_EQ(view.markerB.angle, kept); // an unset ring stands still
    EXPECT_EQ(view.markerQuest, -1);
}

TEST_F(GmMapViewTest, MarkerFadesNearThePlayerOnlyAtFullZoomBlend) {
    view.Create(0, 0);
    view.SetPlayerPos({1000.0f, 1000.0f});
    view.SetMarkers(3, GmMapUnsetPoint(), {1018.0f, 1000.0f}); // 18 units: half way
    struct Case {
        float blend;
        uint32_t alpha;
    };
    // At 1 the ring fades to half near the player; below 1 it keeps the detail pass's alpha.
    const Case cases[] = {{1.0f, 127}, {0.99f, uint32_t(std::floor((1.0f - 0.99f) * 255.0f))}};
    for (const Case& c : cases) {
        Frame(1.0f, c.blend);
        Marker();
        EXPECT_EQ(view.markerIndex, 1u);
        EXPECT_EQ(AlphaOf(view.markerB.model), c.alpha) << c.blend;
    }
    // Far from the player: no fade.
    view.SetMarkers(3, GmMapUnsetPoint(), {1100.0f, 1000.0f});
    Frame(1.0f, 1.0f);
    Marker();
    EXPECT_EQ(AlphaOf(view.markerB.model), 255u);
}

TEST_F(GmMapViewTest, ArrowPointsFromThePlayerOrTheZoneCentre) {
    view.Create(0, 0);
    view.SetZoneRect({0, 0, 200, 200}); // centre (100, 100)
    view.SetPlayerPos({50.0f, 100.0f});
    // Marker right of the centre, player left of it: s and p agree, the angle follows s.
    view.SetMarkers(1, {150.0f, 100.0f}, GmMapUnsetPoint());
    EXPECT_FLOAT_EQ(view.markerA.angle, 0.0f);
    // Marker above the centre, player above the marker: p . s < 0, the angle follows p (down).
    view.SetPlayerPos({100.0f, 20.0f});
    view.SetMarkers(1, {100.0f, 50.0f}, GmMapUnsetPoint());
    EXPECT_FLOAT_EQ(view.markerA.angle, std::atan2(-30.0f, 0.0f));
    // A ring-only or an empty zone leaves the angle 0.
    view.SetZoneRect({0, 0, 0, 0});
    view.SetMarkers(1, {100.0f, 50.0f}, GmMapUnsetPoint());
    EXPECT_FLOAT_EQ(view.markerA.angle, 0.0f);
}

TEST_F(GmMapViewTest, SmallViewChangesKeepTheTileCounts) {
    view.Create(0, 0);
    view.SetViewRect({0.0f, 0.0f, 1024.0f, 1024.0f});
    EXPECT_EQ(view.visibleCols, 3u);
    EXPECT_EQ(view.visibleRows, 3u);
    view.SetViewRect({600.0f, 0.0f, 1624.005f, 1024.0f}); // within 0.01: kept
    EXPECT_EQ(view.visibleCols, 3u);
    EXPECT_EQ(view.firstTile[0], 1);
    view.SetViewRect({0.0f, 0.0f, 1025.0f, 1024.0f});
    EXPECT_EQ(view.visibleCols, 4u);
    EXPECT_EQ(view.tiles->GetTileCount(), 12u);
}

TEST_F(GmMapViewTest, CameraAndBoundsGrowAndReplaceTheSurround) {
    view.Create(2, 0); // bounds {0, 0, 6144, 4608}
    EXPECT_FLOAT_EQ(view.bounds.top, -4608.0f);
    view.SetCameraRect({-100.0f, -50.0f, 500.0f, 400.0f});
    EXPECT_FLOAT_EQ(view.borderOuter.left, -100.0f);
    EXPECT_FLOAT_EQ(view.borderOuter.bottom, 50.0f);
    EXPECT_FLOAT_EQ(view.borderOuter.top, -4608.0f);
    view.SetBounds({100.0f, 200.0f, 900.0f, 700.0f});
    EXPECT_FLOAT_EQ(view.bounds.top, -700.0f);
    EXPECT_FLOAT_EQ(view.borderOuter.left, 100.0f);
}

// The walked trail is read from the agent view's grid and refilled only when the player moves
// into another trail cell (12 map units): staying inside a cell costs nothing per frame.
TEST_F(GmMapViewTest, TheTrailIsRefilledOnlyWhenThePlayerChangesTrailCell) {
    const AgentMapCalls saved = AgentMapGetCalls();
    AgentMapCalls calls = saved;
    calls.MapGetRect = +[](Rect* r) -> uint32_t {
        *r = Rect{0.0f, 0.0f, 11520.0f, 11520.0f}; // 10 x 10 cells of 1,152 inches
        return 1u;
    };
    AgentSetMapCalls(&calls);
    AgentTrailReset();
    AgentTrailRecord(100.0f, 100.0f);
    AgentTrailRecord(5000.0f, 3000.0f);
    view.Create(0, 1);
    view.ShowTrail(1);
    view.SetZoneRect(GmMapArea{1000, 1000, 1120, 1120});
    struct Step {
        Vector2 player;
        uint32_t rebuilds;
    };
    const Step steps[] = {
        {{1001.0f, 1119.0f}, 1}, // cell (0, 0)
        {{1010.0f, 1110.0f}, 1}, // still (0, 0)
        {{1011.9f, 1108.1f}, 1}, // the cell's far corner
        {{1013.0f, 1110.0f}, 2}, // cell (1, 0)
        {{1013.0f, 1107.0f}, 3}, // cell (1, 1)
        {{1013.0f, 1107.0f}, 3},
    };
    for (const Step& s : steps) {
        view.SetPlayerPos(s.player);
        Frame(1.0f, 0.0f);
        EXPECT_EQ(view.trailRebuilds, s.rebuilds) << s.player.x << " " << s.player.y;
    }
    EXPECT_EQ(view.trailPoints.size(), 2u);
    view.Destroy();
    AgentTrailFree();
    AgentSetMapCalls(&saved);
}

} // namespace
