/*
 * Holds one table of sound calls and one of model settings, and passes each call through its slot
 * after testing that slot for null, so the map can run with either layer absent.
 */
#include "Engine/Map/MapSeams.h"

#include "Engine/Map/MapTest.h"

namespace {
MapSoundCalls s_sound{};
MapModelCalls s_model{};
} // namespace

// Replaces the whole table and merges nothing: a slot left null in the new table goes silent even
// if the old one filled it.
void MapSetSoundCalls(const MapSoundCalls* calls) { s_sound = calls ? *calls : MapSoundCalls{}; }
void MapSetModelCalls(const MapModelCalls* calls) { s_model = calls ? *calls : MapModelCalls{}; }
// The reference is to the live table, so a test that wants to restore it later must copy it before
// installing its own.
const MapSoundCalls& MapGetSoundCalls() { return s_sound; }
const MapModelCalls& MapGetModelCalls() { return s_model; }

void* MapSndPlay(const wchar_t* name, uint32_t flags) { return s_sound.play ? s_sound.play(name, flags) : nullptr; }
void MapSndRelease(void* sound, uint32_t fadeMs) {
    if (s_sound.release) s_sound.release(sound, fadeMs);
}
void MapSndSetVolume(void* sound, float volume) {
    if (s_sound.setVolume) s_sound.setVolume(sound, volume);
}
void MapSndSetListener(const Vector3* position, const Vector3* forward) {
    if (s_sound.setListener) s_sound.setListener(position, forward);
}
void MapSndStopAll(uint32_t fadeMs) {
    if (s_sound.stopAll) s_sound.stopAll(fadeMs);
}
void MapSndUpdate() {
    if (s_sound.update) s_sound.update();
}
void MapModelSetMapFlag(uint32_t flag) {
    if (s_model.setMapFlag) s_model.setMapFlag(flag);
}
void MapModelSetDoubleLighting(uint32_t flag) {
    if (s_model.setDoubleLighting) s_model.setDoubleLighting(flag);
}
// No count is kept here, so a table swapped between the on and off calls splits the pair across
// two layers.
void MapModelForceFullDetail(uint32_t on) {
    if (s_model.forceFullDetail) s_model.forceFullDetail(on);
}
void MapModelDisableImpostors(uint32_t on) {
    if (s_model.disableImpostors) s_model.disableImpostors(on);
}
void MapModelSetPlainMaterials(uint32_t on) {
    if (s_model.setPlainMaterials) s_model.setPlainMaterials(on);
}
