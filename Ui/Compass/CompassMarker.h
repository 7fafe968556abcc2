// CompassMarker: the world markers the server places on the map, drawn as small icons on the
// compass. Each marker's icon is loaded once per change, tinted by its team colour and copied
// into a cell of a 128 x 128 atlas of 16 cells (a new atlas for the 17th icon); each atlas's
// icons are one dynamic vertex set refilled every frame. A marker shows when its flags say "on
// the compass" (bit 1) and it stands in an explored area, unless its flags say "also where
// unexplored" (bit 0) or the map draws its own picture. Icons beyond the compass stay on the rim
// in their direction; an icon's alpha rises from 0 at the centre to 158 and reaches 191 beyond
// the rim (255 for the hovered marker).
//
// Markers are server data: a cell outside the explored grid counts as unexplored, a missing
// record is skipped, an icon that does not load leaves its cell empty (logged once).
// Threads: the main thread only.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"
#include "Ui/Compass/CompassTarget.h"
#include "Ui/WorldMap/GmMapHelpers.h"

#include <cstdint>
#include <set>
#include <vector>

struct GmMapMarkerInfo;

constexpr uint32_t kCompassMarkerNoCell = 0xFFFFFFFFu;
constexpr uint32_t kCompassMarkerAtlasCells = 16;
constexpr uint32_t kCompassMarkerOnCompass = 2; // flag bit 1

// The alpha of an icon by its distance m (face sides) from the centre before the rim clamp.
uint32_t CompassMarkerAlpha(float m);

// Where a marker's explored cell is looked up: the marker grid rectangle (cells of 96 inches)
// and the map rectangle.
struct CompassMarkerGrid {
    GmMapArea grid;
    Rect map;
    bool ownImage;
};
// Whether a marker shows on the compass.
bool CompassMarkerVisible(const GmMapMarkerInfo& marker, const CompassMarkerGrid& where);

struct CompassMarkerEntry {
    uint32_t id; // 0 = unused
    uint32_t visible;
    uint32_t cell;
    float x, y;   // the icon's last position in the frame; +infinity until drawn
    float wx, wy; // the marker's world position as last read
    uint32_t held; // the service holds the marker (its change notes keep this)
};

class CompassMarker {
public:
    explicit CompassMarker(const Rect& face);
    ~CompassMarker();
    CompassMarker(const CompassMarker&) = delete;
    CompassMarker& operator=(const CompassMarker&) = delete;

    void SetRect(const Rect& face) { m_face = face; }
    void AddContent(FrameId frame);
    void Update(const Vector2& centre, const Vector2& up);
    // Notifications: one marker changed (or went); every marker's visibility again.
    void Changed(uint32_t id);
    void RefreshAll();
    // The marker whose icon centre is nearest to a frame point within 3/64 of the face, else 0.
    uint32_t At(const Vector2& point, Vector2* position) const;
    // The visible marker nearest to a world position within the same radius, else 0.
    uint32_t Near(const Vector2& world) const;
    void SetHovered(uint32_t id) { m_hovered = id; }
    // Tests read the grid from here; the compass reads it from the map.
    void SetGrid(const CompassMarkerGrid& grid) { m_grid = grid; }

    uint32_t AtlasCount() const { return uint32_t(m_atlases.size()); }
    const CompassMarkerEntry* Entry(uint32_t id) const;
    // The quads of an atlas's last update.
    uint32_t QuadCount(uint32_t atlas) const { return m_quads[atlas]; }
    const CompassDotVertex* Vertices(uint32_t atlas) const { return m_atlases[atlas].vertices.data(); }

private:
    struct Atlas {
        std::vector<CompassDotVertex> vertices;
        HGrDynaset set = HGrDynaset::None;
        HGrModel model = HGrModel::None;
        HGrTexture texture = HGrTexture::None;
    };
    void Add(const GmMapMarkerInfo& marker);
    bool NewAtlas();

    Rect m_face;
    CompassMarkerGrid m_grid;
    std::vector<CompassMarkerEntry> m_entries;
    std::vector<Atlas> m_atlases;
    std::vector<uint32_t> m_quads;
    std::vector<uint16_t> m_indices;
    uint32_t m_cells = 0;
    uint32_t m_hovered = 0;
    std::set<uint32_t> m_loggedIcons;
};
