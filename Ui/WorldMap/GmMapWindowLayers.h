// GmMapWindowLayers: what the world map window draws. The map's own picture (CMapImageLayer,
// maps drawn from their own image) or the world picture around the map's area (CMapWorldLayer,
// an embedded GmMapView fed with the window's rectangle, zoom and player).
// GmMapWindowLayersInstall gives the window its makers.
// Threads: the main thread only.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrTypes.h"
#include "Ui/WorldMap/GmMapView.h"
#include "Ui/WorldMap/GmMapWindow.h"

#include <cstdint>
#include <set>
#include <vector>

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

// The words of a world-marker record as the layers read them: team colour index (0 none),
// flags (bit 0: shown even where the character has not been), icon file and tooltip text.
struct GmMapMarkerInfo {
    uint32_t id;
    Vector2 position; // world units
    uint32_t colour;
    uint32_t flags;
    uint32_t icon;
    const wchar_t* text; // null for none; valid while the record is unchanged
};
constexpr uint32_t kGmMapMarkerUnexploredShown = 1;
struct CharCliMarker;
GmMapMarkerInfo GmMapMarkerInfoOf(const CharCliMarker& record);
// Loads a marker's icon, tints it by the marker's team colour and copies it into cell n of a
// 128 x 128 atlas of 16 cells of 32 x 32. An icon that does not load leaves the cell empty and is
// logged once per icon id (for `who`); 0 then.
uint32_t GmMapMarkerIconToCell(const GmMapMarkerInfo& info, HGrTexture atlas, uint32_t cell,
                               std::set<uint32_t>* logged, const char* who);
// Whether a map point lies in an explored cell: 1 when the explored grid has no width; 0 for a
// point outside the grid (server data: such a marker counts as unexplored).
uint32_t GmMapIsExplored(const Vector2& map);
// Whether a world marker that is visible on a view lies within 384 inches of a world point.
uint32_t GmMapNearMarker(const CMapWindowView* view, const Vector2& world);


// Party flag (slot 0) and hero flags (1-3), drawn at 32 screen units; a flag near a visible
// world marker uses the lower half of the flag image.
constexpr uint32_t kGmMapFlagTexture = 256682;
constexpr uint32_t kGmMapFlagSlots = 4;
constexpr float kGmMapNearMarkerSquared = 147456.0f; // 384 inches
class CMapFlagLayer : public CMapWindowLayer {
public:
    explicit CMapFlagLayer(CMapWindowView* view);
    ~CMapFlagLayer() override;
    void OnNotify(uint32_t code, intptr_t argument) override;
    void OnZoomChanged() override;
    void Draw() override;
    void SetFlag(uint32_t slot, const Vector2& position);

    struct Slot {
        Vector2 position; // world units; unset = +infinity
        HGrModel model;
        uint32_t alternate; // the lower half of the image is in use
    };
    Slot slots[kGmMapFlagSlots];

private:
    void PlaceFlag(uint32_t slot);
};
// The geometry of a flag quad: 4 vertices {x, y, z, colour, u, v}.
void GmMapFlagQuad(uint32_t slot, uint32_t alternate, float vertices[4][6]);

// The world markers: icons blitted once into 128 x 128 atlases of 16 cells (tinted by team
// colour), drawn as one model with one part per atlas; the quads are rebuilt only after a marker
// or zoom change. Icons keep 32 screen units at any zoom. A ring marks the marker the camera
// follows; hovering shows a marker's text, a click while observing watches the marker.
constexpr uint32_t kGmMapTargetRingTexture = 191421;
constexpr uint32_t kGmMapAtlasCells = 16;
class CMapMarkerLayer : public CMapWindowLayer {
public:
    explicit CMapMarkerLayer(CMapWindowView* view);
    ~CMapMarkerLayer() override;
    void Update(float dt) override;
    uint32_t OnMouseDown(const FrameMouseMsg& m) override;
    void OnMouseMove(const FrameMouseMsg& m) override;
    void OnNotify(uint32_t code, intptr_t argument) override;
    void OnZoomChanged() override;
    void Draw() override;
    void LoadAll();
    void SetMarker(uint32_t id);
    uint32_t Pick(const Vector2& content); // marker id, 0 none

    struct Slot {
        uint32_t id; // 0 free
        uint32_t cell;
        uint32_t shown;
    };
    struct Atlas {
        HGrGeoset geometry; // None until built
        HGrMaterial material;
        HGrTexture texture;
    };
    std::vector<Slot> slots; // by marker id
    HGrModel markerModel = HGrModel::None;
    uint32_t rebuildModel = 0;
    uint32_t cellCount = 0;
    std::vector<Atlas> atlases;
    HGrModel targetModel = HGrModel::None;
    uint32_t hovered = 0;
    uint32_t quadBuilds = 0;  // atlas geometries built (tests)
    uint32_t modelBuilds = 0; // marker models built (tests)

private:
    std::vector<uint32_t> m_cellIds; // the marker id of each cell handed out
    std::vector<float> m_vertices; // scratch: one atlas's quads, six words per vertex
    std::vector<uint16_t> m_indices;
    std::set<uint32_t> m_loggedIcons;
};

// While observing: a dot per observed agent (one dynaset refilled every frame, one model), a
// ring under the player's agent; a click selects and follows an agent, a hover names it.
constexpr uint32_t kGmMapDotTexture = 50465;
constexpr uint32_t kGmMapDotRingTexture = 50466;
constexpr uint32_t kGmMapSelectAgent = 0x100000B0; // {how, agent}
struct GmMapDotVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(GmMapDotVertex) == 24, "dot vertices are 24 bytes");
// The four corners of an agent's dot: kind bit 0 halves the colour, bit 1 the right half of the
// image; 7 screen units around p.
void GmMapDot(Color32 colour, uint32_t kind, const Vector2& p, float zoom, GmMapDotVertex out[4]);
class CMapAgentLayer : public CMapWindowLayer {
public:
    explicit CMapAgentLayer(CMapWindowView* view);
    ~CMapAgentLayer() override;
    void Update(float dt) override;
    uint32_t OnMouseDown(const FrameMouseMsg& m) override;
    void OnMouseMove(const FrameMouseMsg& m) override;
    void OnNotify(uint32_t code, intptr_t argument) override;
    void Draw() override;
    AgentId Pick(const Vector2& content) const;

    Array<AgentId> agents;
    HGrDynaset dots = HGrDynaset::None;
    Array<AgentId> scratch;
    std::vector<Vector2> positions; // (mx, -my) per agent in `agents`
    Vector3 boundsMax{0, 0, 0}, boundsMin{0, 0, 0};
    HGrModel dotsModel = HGrModel::None;
    AgentId player = 0;
    HGrModel highlight = HGrModel::None;
    AgentId hovered = 0;
    uint32_t holdFollow = 0;
    std::vector<uint32_t> kinds;
};

void GmMapWindowLayersInstall();
