// MapOverlay: textured decals laid on the ground of the current map, on the terrain or on the
// walkable plane of a prop (prefix MapOverlay): circles and rectangles of one or more texture
// layers that can pulse in opacity and size and spin, reached through "HMapOverlay" handles.
// MapRender draws them. An overlay whose map went away stays an orphan until its handle
// closes: it draws nothing and its setters do no harm. Main thread only.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Map/PathPos.h"

#include <cstdint>

enum class HMapOverlay : uintptr_t { None = 0 };

// Layer flags.
enum : uint32_t {
    MapOverlayPulseOpacity = 0x01,
    MapOverlayStateAlt = 0x02, // texture state word 0x99A instead of 0x980
    MapOverlayPulseSize = 0x04,
    MapOverlayOpAlt = 0x08,    // texture operation 15 instead of 7
    MapOverlaySpin = 0x10,
};

// Layer settings by index.
enum : uint32_t {
    MapOverlayOpacityAmplitude = 0,
    MapOverlayOpacityPhase,
    MapOverlayOpacityFrequency,
    MapOverlaySizeAmplitude,
    MapOverlaySizePhase,
    MapOverlaySizeFrequency,
    MapOverlaySpinSpeed,
    MapOverlaySettingCount,
};

struct MapOverlaySetting {
    uint32_t layer;
    uint32_t index;
    float value;
};

HMapOverlay MapOverlayCreateCircle(uint32_t layerCount, const HGrTexture* textures, float radius,
                                   const uint32_t* layerFlags);
HMapOverlay MapOverlayCreateRect(const Rect& rect, uint32_t layerCount, const HGrTexture* textures,
                                 const uint32_t* layerFlags);
void MapOverlayClose(HMapOverlay overlay);
HGrTexture MapOverlayGetTexture(HMapOverlay overlay, uint32_t layer); // a new reference
void MapOverlayHide(HMapOverlay overlay);
void MapOverlayShow(HMapOverlay overlay);
void MapOverlaySetColor(HMapOverlay overlay, Color32 color);
void MapOverlaySetAlpha(HMapOverlay overlay, uint8_t alpha);
void MapOverlaySetLayerSettings(HMapOverlay overlay, uint32_t count, const MapOverlaySetting* settings);
void MapOverlaySetPosition(HMapOverlay overlay, const PathPos& position, const Vector2& rotation);
void MapOverlaySetScale(HMapOverlay overlay, float value);
void MapOverlaySetRadius(HMapOverlay overlay, float radius);
void MapOverlaySetRect(HMapOverlay overlay, const Rect& rect);
void MapOverlaySetTexture(HMapOverlay overlay, uint32_t layer, HGrTexture texture);

// ---- For the map record, MapRender and the tests ----
struct MapRecord;
// Draws the current map's overlays into the list (MapRender).
void MapOverlaysRender(MapRecord* map, float frameTime, Array<HGrModel>* list);
// Unlinks every overlay of the record (they become orphans) and frees the list (map destroy).
void MapOverlaysRelease(MapRecord* map);

struct MapOverlayState {
    float radius;
    uint32_t flags; // bit 0 circle, bit 1 dirty, bit 2 hidden
    HGrModel model;
    uint32_t orphan;
    double time; // the list's time
    float alpha; // the last animated alpha of layer 0's part colour (0 to 255)
};
