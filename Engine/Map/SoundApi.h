// SoundApi: the map's looping place sounds (prefix MapSound): circular regions each with an
// ambient and a zone sound, and map-wide base sounds, read from the map file's "Sound" chunk.
// Every frame MapSoundsUpdate mixes the ambient sounds around the camera's target (at most four)
// and one zone sound, through the map's sound table. Malformed chunks are refused (null). Main
// thread only.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Map/MapImport.h"
#include "Engine/Terrain/MapTypes.h"
#include "Engine/Services/MsProgress.h"

#include <cstdint>

constexpr uint32_t MapSoundsMagic = 0x6D736E64; // "dnsm"
constexpr uint32_t MapSoundsVersion = 2;
constexpr uint32_t MapSoundMixLimit = 4;

struct MapSoundRegion {
    const wchar_t* ambient = nullptr; // pooled names or null
    const wchar_t* zone = nullptr;
    float x = 0.0f, y = 0.0f;
    float inner2 = 0.0f, middle2 = 0.0f, outer2 = 0.0f;
};

struct MapSoundEntry {
    uint32_t failed;
    uint32_t stamp;
    int32_t key; // region index, -1 for a base sound
    const wchar_t* name;
    void* sound;
    float weight;
};

struct MapSoundChannel {
    uint32_t enabled = 1;
    uint32_t stamp = 0;
    Array<MapSoundEntry> entries;
    MapSoundChannel() { entries.SetStep(10); }
};

struct MapSounds {
    MapSoundRegion base;
    Array<MapSoundRegion> regions;
    MapSoundChannel ambient;
    MapSoundChannel zone;
    MapSounds() { regions.SetStep(9); }
};

// The process-wide pool of sound names (case-insensitive); null stays null.
const wchar_t* MapSoundNameIntern(const wchar_t* name);
void MapSoundNameRelease(const wchar_t* name);

MapSounds* MapSoundsCreate();
// Sounds from the chunk bytes; names index the dependency names (packed file names only).
MapSounds* MapSoundsLoad(uint32_t size, const uint8_t* data, const wchar_t* deps,
                         const MapImportFilter* filter = nullptr);
void MapSoundsDestroy(MapSounds* sounds);
void MapSoundsUpdate(MapSounds* sounds, const Vector2& point);
void MapSoundsSetEnabled(MapSounds* sounds, uint32_t zoneOn, uint32_t ambientOn);
void MapSoundChannelSetEnabled(MapSoundChannel* channel, uint32_t on);
void MapSoundChannelAdd(MapSoundChannel* channel, int32_t key, const wchar_t* name, float weight);
void MapSoundChannelMix(MapSoundChannel* channel, uint32_t playFlags);

// Row 18 of the chunk table (after the environment).
void MapSoundsChunkCreate(const MapSize& size, uint32_t form, uint32_t encoding, MsProgress* progress,
                          MapRecord* record);
uint32_t MapSoundsChunkLoad(uint32_t encoding, const wchar_t* name, uint32_t form, uint32_t loadFlag, uint32_t size,
                            const uint8_t* data, const wchar_t* deps, MsProgress* progress, MapRecord* record);
void MapSoundsChunkDestroy(uint32_t encoding, MapRecord* record);
