// GmMapView: the drawing object behind the world's map pictures (the world map frame's, with
// animated overlays, and the map window's world layer, without them). Not a frame: its owner
// feeds it every frame with the visible rectangle, the opacity, the zoom blend and the player's
// position, and asks it to draw into the owner's frame.
//
// Back to front: the coarse base picture of the whole world, the streamed tiles or the detail
// layer (both fogged where the character has not been), the frontier lines, three decorative
// overlays, the trail of the player's recent positions and a surround that covers everything
// outside the world's bounds and fades in along their inside. Two sprite markers for the active
// quest (an arrow and a rotating ring) are drawn on top by DrawMarker.
//
// Map units: x right, y down; models are built with model y = -(map y), so the world covers x
// 0..W and model y -H..0 (W, H = 512 x the world's tiles). Rectangles are {x0, y0, x1, y1} in
// map units unless said otherwise.
// Threads: the main thread only.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"
#include "Base/rtl/Array.h"
#include "Ui/WorldMap/GmMapFrontier.h"
#include "Ui/WorldMap/GmMapHelpers.h"
#include "Ui/WorldMap/GmMapTileCache.h"

#include <cstdint>
#include <vector>

// File ids of the view's textures.
constexpr uint32_t kGmMapOverlayA0 = 78881;
constexpr uint32_t kGmMapOverlayA1 = 78880;
constexpr uint32_t kGmMapOverlayB = 72304;
constexpr uint32_t kGmMapOverlayC = 72168;
constexpr uint32_t kGmMapTrailTexture = 66630;
constexpr uint32_t kGmMapMarkerTexture = 111829;
constexpr float kGmMapMarkerFade = 36.0f;       // map units around the player
constexpr float kGmMapMarkerSpin = 0.3926991f;  // radians per second
constexpr float kGmMapExploredRadius = 52.083332f;
constexpr uint32_t kGmMapTrailCell = 1152;      // inches per trail cell

// 0 for instance type 0; else 1 unless the map's flags (word 4) carry 0x40000.
uint32_t GmMapTrailAllowed(uint32_t instanceType, uint32_t mapFlags);

// One model of columns x rows quads (vertex format 257), one material per cell in row-major
// order, over `rect` in model coordinates {x0, y0, x1, y1} (y1 the top): each quad spans
// (texture size - overlap) texels, its coordinates on the texel centres, v down.
HGrModel GmMapBuildGridModel(const Rect& rect, uint32_t columns, uint32_t rows, uint32_t texWidth, uint32_t texHeight,
                             uint32_t overlap, const HGrMaterial* materials);

// The surround's geometry between the inner rectangle `inner` (model coordinates) and `outer`,
// with a fading band of `band` units inside the inner one: 16 vertices {x, y, z, u, v}, 48
// indices.
void GmMapBorderGeometry(const Rect& inner, const Rect& outer, float band, float vertices[16][5], uint16_t indices[48]);

// The surround as a model (texture: a 32-row fade, luminance) and its geometry rebuilt in place.
HGrModel GmMapBuildBorderModel(const Rect& inner, const Rect& outer, float band);
void GmMapRebuildBorderModel(HGrModel border, const Rect& inner, float band, const Rect& outer);

class GmMapView {
public:
    struct Marker {
        Vector2 position;
        float angle;
        HGrModel model;
    };

    GmMapView() = default;
    ~GmMapView() { Destroy(); }
    GmMapView(const GmMapView&) = delete;
    GmMapView& operator=(const GmMapView&) = delete;

    void Create(uint32_t world, uint32_t animated);
    void Destroy();
    void Update(float dt);
    void Draw();
    void DrawMarker();
    void SetViewRect(const Rect& r);
    void SetCameraRect(const Rect& r);
    void SetBounds(const Rect& r);
    void SetPlayerPos(const Vector2& p);
    void SetZoneRect(const GmMapArea& r);
    void SetOpacity(float opacity);     // 0 to 1; outside is logged and ignored
    void SetZoomBlend(float zoomBlend); // 0 to 1; outside is logged and ignored
    void SetMarkerScale(float scale) { markerScale = scale; }
    void ShowTrail(uint32_t shown) { trailShown = shown; }
    void SetMarkers(int32_t quest, const Vector2& a, const Vector2& b);
    void ClearMarkers();
    void RefreshExplored(const Rect& r);
    void RebuildBorder();
    void RefreshFrontier(); // the frontier set's sources and models anew

    // The last drawn frame (models and batch ends), for tests and benchmarks.
    const std::vector<HGrModel>& GetLastDrawList() const { return lastDrawList; }
    const std::vector<uint32_t>& GetLastBatchEnds() const { return lastBatchEnds; }
    GmMapDetailLayer* GetDetailLayer() { return detailLayer; }

    uint32_t baseCols = 0, baseRows = 0;
    uint32_t detailCols = 0, detailRows = 0;
    uint32_t detailTexSize = 0;
    uint32_t widthTiles = 0, heightTiles = 0;
    GmMapTileCache* tiles = nullptr;
    HGrModel overlayA = HGrModel::None, overlayB = HGrModel::None, overlayC = HGrModel::None;
    uint32_t animated = 0;
    HGrModel border = HGrModel::None;
    Rect borderOuter{0, 0, 0, 0};
    GmMapFrontierSet* frontier = nullptr;
    Array<HGrModel> frontierModels;
    uint32_t visibleCols = 0, visibleRows = 0;
    HGrDynaset trailDynaset = HGrDynaset::None;
    uint32_t trailShown = 0;
    HGrModel trailModel = HGrModel::None;
    uint32_t trailCell[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    HGrModel base = HGrModel::None;
    Vector2 playerPos{0.0f, 0.0f};
    int32_t markerQuest = -1;
    Marker markerA{}, markerB{};
    uint32_t markerIndex = 2;
    uint32_t markerAlpha = 0;
    std::vector<uint32_t> batchEnds;
    Array<HGrModel> drawList;
    std::vector<Vector2> trailPoints;
    float clock = 0.0f;
    float opacity = 0.0f;
    Vector2 viewSize{0.0f, 0.0f};
    Rect cameraRect{0, 0, 0, 0};
    uint32_t world = 0;
    GmMapDetailLayer* detailLayer = nullptr; // owns the detail textures
    HGrModel detail = HGrModel::None;
    int32_t firstTile[2] = {0, 0};
    Vector2 viewOrigin{0.0f, 0.0f};
    GmMapArea zoneRect{0, 0, 0, 0};
    Rect bounds{0, 0, 0, 0};
    float zoomBlend = 1.0f;
    float markerScale = 1.0f;
    uint32_t trailRebuilds = 0; // times the trail was refilled (tests)

private:
    void RequestVisible();
    void RebuildTrail();
    void CullCells();
    void EndBatch() { batchEnds.push_back(drawList.Count()); }
    Rect defBounds{0, 0, 0, 0}; // the definition's bounds (model coordinates)
    Rect culledRect{0, 0, -1, -1}; // the camera rectangle the cells were last shown for
    std::vector<HGrModel> lastDrawList;
    std::vector<uint32_t> lastBatchEnds;
    std::vector<uint8_t> trailScratch;
    bool created = false;
};
