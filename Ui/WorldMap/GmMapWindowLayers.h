// GmMapWindowLayers: what the world map window draws. The map's own picture (CMapImageLayer,
// maps drawn from their own image) or the world picture around the map's area (CMapWorldLayer,
// an embedded GmMapView fed with the window's rectangle, zoom and player).
// GmMapWindowLayersInstall gives the window its makers.
// Threads: the main thread only.
#pragma once

#include "Engine/Gr/GrTypes.h"
#include "Ui/WorldMap/GmMapView.h"
#include "Ui/WorldMap/GmMapWindow.h"

#include <cstdint>

constexpr float kMapLayerBorderBand = 32.0f;

// The map's own DXT1 picture in 256 x 256 tiles, and a surround around the clamp rectangle that
// is rebuilt only when the visible rectangle leaves the one it was built for. A picture that
// does not load or is not DXT1 leaves the layer without a grid (logged once per file); the
// surround is still built.
class CMapImageLayer : public CMapWindowLayer {
public:
    explicit CMapImageLayer(CMapWindowView* view);
    ~CMapImageLayer() override;
    void Update(float dt) override;
    void Draw() override;

    HGrModel border = HGrModel::None;
    Rect built{0.0f, 0.0f, 0.0f, 0.0f}; // drawing-space rectangle the surround covers
    bool hasBuilt = false;
    HGrModel grid = HGrModel::None;
    uint32_t borderBuilds = 0; // times the surround was made or rebuilt (tests)
};

// Copies one 256 x 256 tile (row i, column j) out of a DXT1 picture of w x h texels: 64 block
// rows of 512 bytes, zero past the picture.
void GmMapCopyDxt1Tile(const uint8_t* source, uint32_t w, uint32_t h, uint32_t i, uint32_t j, uint8_t* tile);

class CMapWorldLayer : public CMapWindowLayer {
public:
    explicit CMapWorldLayer(CMapWindowView* view);
    ~CMapWorldLayer() override;
    void Update(float dt) override;
    void OnNotify(uint32_t code, intptr_t argument) override;
    void Draw() override;
    void DrawOverlay() override;
    // The ring marker on a quest's position (world units of the current map; unset stays unset).
    void SetQuestRing(int32_t quest, const Vector2& position);

    GmMapView mapView;
};

void GmMapWindowLayersInstall();
