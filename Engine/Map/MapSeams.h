// MapSeams: the calls the map makes into the sound layer and the model layer, as tables that
// those layers fill when they start (prefix MapSeam). An empty slot does nothing (and a call
// that returns something returns null); tests install recorders. The tables are set during
// start-up or by a test before maps are used, and then only read (main thread).
#pragma once

#include "Base/rtl/RtlMath.h"

#include <cstdint>

// The sound layer's calls that the map, its map sounds and the fireworks use.
struct MapSoundCalls {
    void* (*play)(const wchar_t* name, uint32_t flags);   // SndPlay: a sound handle or null
    void (*release)(void* sound, uint32_t fadeMs);         // SndRelease (stop with the fade, close)
    void (*setVolume)(void* sound, float volume);          // SndSetVolume, 0 to 1
    void (*setListener)(const Vector3* position, const Vector3* forward); // SndSetListener
    void (*stopAll)(uint32_t fadeMs);                      // SndStopAll
    void (*update)();                                      // SndUpdate
};

// The model layer's process-wide settings that the map changes.
struct MapModelCalls {
    void (*setMapFlag)(uint32_t flag);       // ModelSetMapFlag: the map's kind flag (a change empties the model cache)
    void (*setDoubleLighting)(uint32_t on);  // ModelSetDoubleLighting: the models lit twice (maps of kind 3 and up)
    void (*forceFullDetail)(uint32_t on);    // ModelForceFullDetail (nesting counter)
    void (*disableImpostors)(uint32_t on);   // ModelDisableImpostors (nesting counter)
    void (*setPlainMaterials)(uint32_t on);  // ModelSetPlainMaterials (nesting counter): the world drawn into a texture
};

// The slots' names in table order (for the start-up's completeness check and tests).
#define MAP_SOUND_CALL_NAMES(X) X(play) X(release) X(setVolume) X(setListener) X(stopAll) X(update)
#define MAP_MODEL_CALL_NAMES(X) X(setMapFlag) X(setDoubleLighting) X(forceFullDetail) X(disableImpostors) X(setPlainMaterials)
#define MAP_SEAM_COUNT_ONE(name) +1
static_assert(sizeof(MapSoundCalls) == (0 MAP_SOUND_CALL_NAMES(MAP_SEAM_COUNT_ONE)) * sizeof(void (*)()),
              "MAP_SOUND_CALL_NAMES names every slot");
static_assert(sizeof(MapModelCalls) == (0 MAP_MODEL_CALL_NAMES(MAP_SEAM_COUNT_ONE)) * sizeof(void (*)()),
              "MAP_MODEL_CALL_NAMES names every slot");

// Installs a table (copied; null: every slot empty).
void MapSetSoundCalls(const MapSoundCalls* calls);
void MapSetModelCalls(const MapModelCalls* calls);

// The calls as the map makes them.
void* MapSndPlay(const wchar_t* name, uint32_t flags);
void MapSndRelease(void* sound, uint32_t fadeMs);
void MapSndSetVolume(void* sound, float volume);
void MapSndSetListener(const Vector3* position, const Vector3* forward);
void MapSndStopAll(uint32_t fadeMs);
void MapSndUpdate();
void MapModelSetMapFlag(uint32_t flag);
void MapModelSetDoubleLighting(uint32_t flag);
void MapModelForceFullDetail(uint32_t on);
void MapModelDisableImpostors(uint32_t on);
void MapModelSetPlainMaterials(uint32_t on);
