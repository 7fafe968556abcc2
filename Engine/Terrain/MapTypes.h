// MapTypes: the records of the current map and of its file (prefix Map): the chunk types and
// encodings, the Map Parameters, Mission and Light blocks, the location lists and the map
// record itself. The chunks of the terrain and the zones fill the record as the map's do, so
// the records sit here, below the three (the map's own services are in Engine/Map). The map
// belongs to the main thread of its property context; nothing here takes a lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

// Chunk types of a map file (the rows of the chunk table).
enum MapChunkType : uint32_t {
    MapChunkHeader = 0,
    MapChunkEditorOld = 1,
    MapChunkTerrain = 2,
    MapChunkZones = 3,
    MapChunkProps = 4,
    MapChunkObsolete1 = 5,
    MapChunkWater = 6,
    MapChunkMission = 7,
    MapChunkPath = 8,
    MapChunkEnvironment = 9,
    MapChunkLocations = 10,
    MapChunkObsolete2 = 11,
    MapChunkParams = 12,
    MapChunkEditor = 13,
    MapChunkCollision = 14,
    MapChunkLight = 15,
    MapChunkShore = 16,
    MapChunkSight = 17,
    MapChunkSound = 18,
    MapChunkCubeMap = 19,
    MapChunkVisData = 20,
    MapChunkOccluders = 21,
    MapChunkPathEngine = 22,
    MapChunkTypeCount = 23,
};

// Encodings, the top nibble of a chunk id (the same values as the section encodings).
enum MapChunkEncoding : uint32_t {
    MapEncodingRaw = 0,
    MapEncodingStripped = 1,
    MapEncodingBloated = 2,
};

// Forms of a map file: the lists of chunk types it holds (the client loads and expands 0).
enum MapForm : uint32_t {
    MapFormClient = 0,
    MapFormEditor = 1,
    MapFormServer = 2,
    MapFormEditorBloated = 3,
    MapFormCount = 4,
};

struct MapSize {
    float width;
    float height;
};

// Map Parameters: the rectangle (left/top/right/bottom = minX/minY/maxX/maxY), the flags word
// (top byte: the map kind; bit 0x20 for kinds 3 and up) and the identity words.
constexpr uint32_t MapFlagKindShift = 24;
constexpr uint32_t MapFlagLargeKind = 0x20;
struct MapParams {
    Rect rect;
    uint32_t flags;
    uint32_t identity[4];
};
static_assert(sizeof(MapParams) == 36, "rectangle, flags, four words");

struct MapMissionPoint {
    float x;
    float y;
    float heading; // radians
    uint32_t value;
};
static_assert(sizeof(MapMissionPoint) == 16, "16-byte points");

constexpr uint32_t MapMissionListCount = 3;
struct MapMission {
    Array<MapMissionPoint> lists[MapMissionListCount];
    Vector3 previewEye;
    Vector3 previewTarget;
};

struct MapLightRecord {
    float x, y, z;
    uint8_t color[3]; // blue, green, red
    uint8_t pad;
    float intensity;
    float rangeA;
    float rangeB;
};
static_assert(sizeof(MapLightRecord) == 28, "28-byte light records");

struct MapLight {
    Array<MapLightRecord> records; // growth step 9
    Array<HGrLight> lights;        // growth step 64, same index as the record
};

struct LocationRecord {
    float x;
    float y;
    float size;
    float angle; // radians
};
static_assert(sizeof(LocationRecord) == 16, "16-byte location records");

struct LocationSet {
    Array<LocationRecord> lists[2]; // growth step 16
};

// How the current map came to be.
enum MapOrigin : uint32_t {
    MapOriginFile = 0,         // loaded from its file
    MapOriginCreated = 1,      // created on request (an empty name)
    MapOriginDefaultMissing = 2, // the flat default: the file could not be found or read
    MapOriginDefaultCorrupt = 3, // the flat default: the file was there but did not load
};

// The current map. Chunk objects of later chunk types are held as opaque pointers until
// their modules fill them; each is null exactly when its chunk type was neither created nor
// loaded.
struct MapRecord {
    uint32_t form = 0;
    MapParams params{};
    LocationSet* locations = nullptr;
    MapMission* mission = nullptr;
    void* path = nullptr;
    void* pathEngine = nullptr;
    void* props = nullptr;
    void* sight = nullptr;
    void* terrain = nullptr;
    void* collision = nullptr;
    uint32_t missionId = 0;
    uint32_t frame = 0;
    Vector3 eye{}, target{}, up{};
    uint32_t frozen = 0;
    uint32_t updateFlags = 0;
    void* cubeMap = nullptr;
    uint32_t pathOverlay = 0;
    // Set when the camera changed: every overlay is rebuilt at its next draw.
    uint32_t overlaysDirty = 0;
    void* environment = nullptr;
    MapLight* light = nullptr;
    void* overlays = nullptr;
    uint32_t visibility = 0xFFFFFFFFu;
    Array<HGrModel> reflectionList;
    void* occluders = nullptr;
    void* shore = nullptr;
    void* sounds = nullptr;
    void* visData = nullptr;
    void* water = nullptr;
    void* zones = nullptr;
    // How the map came to be (MapIsDefault).
    uint32_t origin = MapOriginFile;

    MapRecord() { reflectionList.SetStep(64); }
};

// The scratch record of one MapBloat: the Map Parameters read from the file and the objects
// that earlier chunk expansions of the same file leave for later ones.
struct MapBloatContext {
    MapParams params;
    void* zones;
    void* props;
    void* terrain;
    void* collision;
};
