// GmMapCtlLocationTag: the location labels of the world map frame. A label (procedure
// GmMapLocationLabelProc, creation argument the map id) holds the location's icon, the location
// tag (GmMapLocationTagProc), above its name. The tag draws its icon as a stack of image layers
// chosen from the map's world, its icon type, the character's progress on it, the mouse and the
// highlight its owner sets; layers that invite the player pulse. A press on the tag raises
// notification 6 (open the information panel), a double press 7 (travel), through the label.
//
// Map ids above 876 make no tag (logged). Layers name images of a 58-entry table (built when the
// tag procedure is first used, closed when its last frame goes); an image or cell outside it is
// drawn as the solid magenta square and logged.
// Threads: the main thread only (frame procedures).
#pragma once

#include "Base/rtl/Array.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

constexpr uint32_t kGmMapTagImageCount = 58;
constexpr uint32_t kGmMapTagNoImage = 58;
constexpr uint32_t kGmMapTagLayerChild = 0x1000000; // layer i is child 0x1000000 + i
constexpr uint32_t kGmMapTagCursor = 36880;
constexpr uint32_t kGmMapTagColourPlain = 0xFFB000B0u;
constexpr uint32_t kGmMapTagColourHover = 0xFFFF00FFu;
constexpr uint32_t kGmMapLabelQuestColour = 0xFF00FF00u;
// Control messages of both controls.
constexpr uint32_t kGmMapTagCtlMap = 70;   // out: the map id (uint32_t*)
constexpr uint32_t kGmMapTagCtlState = 71; // tag: highlight 0/1; label: 1 hides the name
// Notifications raised to the owner.
constexpr uint32_t kGmMapTagNotifyOpen = 6;
constexpr uint32_t kGmMapTagNotifyTravel = 7;

enum GmMapTagLayerKind : uint32_t {
    kGmMapTagBadge = 0,   // allegiance badge (image 14 tinted by the side's colour)
    kGmMapTagEmblem = 1,  // the holder's emblem
    kGmMapTagSquare = 2,  // solid square (variant 1: under the mouse)
    kGmMapTagImage = 3,   // a cell of an image of the table
};

struct GmMapTagLayer {
    uint32_t kind;
    uint32_t image;   // 0-57 for kind 3, else 58
    uint32_t variant; // cell (kind 3) or colour choice (kinds 1, 2)
    uint32_t pulse;
    bool operator==(const GmMapTagLayer& o) const {
        return kind == o.kind && image == o.image && variant == o.variant && pulse == o.pulse;
    }
    bool operator!=(const GmMapTagLayer& o) const { return !(*this == o); }
};

// One image of the table: the cell placed with its hot spot on the tag's centre.
struct GmMapTagImage {
    uint32_t file;
    uint32_t hotSpot[2];
    uint32_t cells;
    uint32_t cellSize[2];
    uint32_t page[2];    // the texture's size
    uint32_t format, operation;
    HFrameImageList list;
    uint32_t insets[4]; // left, top, right, bottom
};

// The table's rows as built (list not loaded), and the loaded table (null beyond 57 or before
// the tag procedure's first use).
GmMapTagImage GmMapTagImageDef(uint32_t index);
const GmMapTagImage* GmMapTagImageGet(uint32_t index);
void GmMapTagImagesBuild();
void GmMapTagImagesDestroy();
uint32_t GmMapTagImagesLoaded();

// What the icon is chosen from, for one map.
struct GmMapTagInputs {
    uint32_t map;
    uint32_t world;      // the record's world index
    uint32_t flags;      // the record's flags
    uint32_t type;       // GmGetMapType
    uint32_t mode;       // the party's mode flag
    uint32_t p, q;       // the map's bits of the pair the mode selects
    uint32_t hover;      // the mouse is over the tag
    uint32_t state;      // the owner's highlight
    uint32_t allegiance; // GmMapGetAllegiance
    uint32_t extra;      // the map's bit of map bit set 4 (outposts in the second mode)
};

// The map type icons use: the record's type, with 10 for a not yet opened map of worlds 4 and 5
// whose flags carry 0x100, and for map 38 5 once its three completion bits are set, else 10.
uint32_t GmGetMapType(uint32_t map);
// The inputs of a map from the services (hover and state as given). False for no map.
bool GmMapTagReadInputs(uint32_t map, uint32_t hover, uint32_t state, GmMapTagInputs* out);
bool GmMapTagPulses(const GmMapTagInputs& in);
void GmMapBuildTagLayers(const GmMapTagInputs& in, Array<GmMapTagLayer>* out);

// The tag's record (the tag frame's instance word).
struct GmMapLocationTag {
    FrameId frame = 0;
    uint32_t map = 877;
    Array<GmMapTagLayer> layers;
    uint32_t state = 0;
    uint32_t applied = 0;  // layers applied to children (tests, benchmark)
    uint32_t rebuilds = 0; // layer lists built
};
struct GmMapLocationLabel {
    FrameId frame = 0;
    uint32_t map = 877;
};

// The record of a tag or label frame (null for another frame).
GmMapLocationTag* GmMapLocationTagGet(FrameId frame);

intptr_t GmMapLocationTagProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmMapLocationLabelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
