// StApi: the map's sight occluders (prefix Sight), chunk type 17: convex hulls placed in the
// world and a two-dimensional tree over the map that finds the occluders near a segment.
// SightQueryLine answers whether a segment passes through an active occluder of the requested
// kinds and at what fraction it first enters one; keyed occluders switch state at run time.
// The loader checks every offset, index and count of the Bloated payload before anything
// follows it: a breach refuses the chunk (null). Main thread; one record per map.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Map/MapFile.h"

#include <cstdint>
#include <memory>

constexpr uint32_t SightMagic = 0x53474854u; // "THGS"
constexpr uint32_t SightVersion = 2;
constexpr uint32_t SightOccluderSize = 56;
constexpr uint32_t SightNodeHeaderSize = 16;

enum : uint32_t {
    SightHullState1 = 0x01, // active only while the occluder's state is 1
    SightHullState2 = 0x02, // active only while the occluder's state is 2
    SightHullKinds = 0x0C,
    SightKindDefault = 0x08,
};

struct SightKeyEntry {
    HashLink link;
    int32_t key;
    uint32_t index;
};
struct SightKeyTraits {
    using Key = int32_t;
    static uint32_t HashOf(const int32_t& key) { return HashBytes(&key, 4); }
    static bool Matches(const SightKeyEntry& e, const int32_t& key) { return e.key == key; }
};

struct SightData {
    uint32_t identity[4];
    Rect rect;
    Array<uint8_t> nodes;
    Array<uint8_t> occluders;
    Array<uint8_t> hulls;
    std::unique_ptr<SightKeyEntry[]> keyEntries; // one per keyed occluder, never moved
    uint32_t keyCount = 0;
    Hash<SightKeyEntry, SightKeyTraits> keys;
    uint32_t refCount;
};

struct SightRecord {
    SightData* data;
    Array<uint32_t> stamps;
    Array<uint32_t> states;
    uint32_t counter;
};

SightRecord* SightCreate(const uint32_t identity[4], const Rect& rect);
// The Bloated payload; null when it is refused.
SightRecord* SightLoad(const uint32_t identity[4], const Rect& rect, const uint8_t* data, uint32_t size);
void SightDestroy(SightRecord* sight);
// 1 when the segment is blocked by an active hull of the kinds (0 means 8); *fraction gets
// the smallest entry fraction (1 when none). radius > 0 widens the segment.
uint32_t SightQueryLine(SightRecord* sight, float fromX, float fromY, float fromZ, float toX, float toY, float toZ,
                        uint32_t kinds, float* fraction, float radius);
void SightSetState(SightRecord* sight, int32_t key, uint32_t state);

// ---- Row callbacks ----
void SightChunkCreate(const MapSize& size, uint32_t form, uint32_t encoding, MsProgress* progress, MapRecord* record);
uint32_t SightChunkLoad(uint32_t encoding, const wchar_t* name, uint32_t form, uint32_t loadFlag, uint32_t size,
                        const uint8_t* data, const wchar_t* deps, MsProgress* progress, MapRecord* record);
void SightChunkDestroy(uint32_t encoding, MapRecord* record);

// ---- Builder ----
// One hull of a model as the builder reads it: the type word's low 4 bits and its planes.
struct SightModelHull {
    uint32_t flags;
    Array<float> planes; // four per plane
};
// Reads a model's sight hulls; 0 when the model cannot be opened (it then places no
// occluders). The default reads the model's collision stream.
using SightHullReader = uint32_t (*)(const wchar_t* model, Array<SightModelHull*>* hulls);
uint32_t SightReadModelHulls(const wchar_t* model, Array<SightModelHull*>* hulls);
// One placed model.
struct SightSource {
    const wchar_t* model;
    Vector3 position, forward, up;
    float scale;
    int32_t key;
};
// Builds and appends the three sections (Bloated) for the sources over the map rectangle.
void SightBuildSections(const Rect& rect, const SightSource* sources, uint32_t count, SightHullReader reader,
                        Array<uint8_t>* out);
// The Stripped chunk made Bloated from the props and zones of the bloat; 0 when the source is
// refused (wrong magic or version, no end section).
uint32_t SightBloat(const Rect& rect, const uint8_t* source, uint32_t size, const void* props, void* zones,
                    MsProgress* progress, Array<uint8_t>* out, SightHullReader reader = &SightReadModelHulls);
uint32_t SightChunkBloat(uint32_t target, uint32_t form, uint32_t size, const uint8_t* data, const wchar_t* deps,
                         MapBloatContext* context, MsProgress* progress, Array<uint8_t>* out);
