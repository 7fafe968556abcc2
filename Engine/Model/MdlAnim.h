// MdlAnim: the animation record of a model file, read from its expanded animation chunk. Every
// section is walked against the chunk end and checked where later users would index with its
// values (sequence event ranges, sound effect sequences, bone key times); a failed section
// gives its load error code and leaves the record cleared with the default bounds.
// Main thread only; no lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Load error codes of the animation chunk.
enum ModelLoadError : uint32_t {
    kModelLoadOk = 0,
    kModelLoadAnimFile = 2,
    kModelLoadShort = 3,
    kModelLoadTrailing = 4,
    kModelLoadVersion = 6,
    kModelLoadSequences = 8,
    kModelLoadLinks = 9,
    kModelLoadBones = 12,
    kModelLoadTexAnims = 13,
    kModelLoadKeysA = 15,
    kModelLoadVisTracks = 17,
    kModelLoadColorTracks = 18,
    kModelLoadBounds = 19,
    kModelLoadEvents = 23,
    kModelLoadSounds = 25,
    kModelLoadKeysB = 30,
    kModelLoadKeysC = 31,
    kModelLoadKeysD = 32,
    kModelLoadBoneSets = 33,
    kModelLoadEventPairs = 34,
};

// Animation flags.
enum : uint32_t {
    kModelAnimFlagBounded = 0x1,  // header flag bits 1-2 (cleared for flat or tiny models)
    kModelAnimFlagAnimated = 0x2, // cleared for a model that cannot move
    kModelAnimFlagBit0 = 0x4,     // header flag bit 0
};

struct ModelBoundsRec {
    float radius = 36, top = 72, bottom = 0; // inches
};

struct ModelEventRec {
    uint8_t kind;
    float time; // seconds
};

struct ModelSequenceRec {
    uint32_t id;
    uint32_t source;
    int32_t start, end;
    uint32_t info;
    int32_t loopStart;
    uint32_t eventCount;
    uint32_t firstEvent; // index into the events
};

struct ModelBoneRec {
    float pivot[3];
    uint32_t flags;
    uint32_t keyOffset; // offset of the bone's key data {u16 t, r, s, keys} in the chunk copy
};

struct ModelAnimationData {
    uint32_t flags = 0;
    uint32_t signature = 0, visSignature = 0, collisionWord = 0;
    ModelBoundsRec bounds[3];
    std::vector<ModelSequenceRec> sequences;
    uint32_t soundCount = 0, soundPositionCount = 0;
    uint32_t soundOffset = 0;     // the sound section in the chunk copy
    uint32_t eventPairOffset = 0; // the event pair section in the chunk copy
    std::vector<ModelEventRec> events;
    uint32_t eventPairCount = 0;
    uint32_t boneSetCount = 0;
    uint32_t boneSetOffset = 0; // the bone set records in the chunk copy
    uint32_t paletteWord = 0;
    std::vector<ModelBoneRec> bones;
    uint32_t visTrackCount = 0, texAnimCount = 0, colorTrackCount = 0;
    uint32_t keyTables[4] = {0, 0, 0, 0}; // A, B, C, D
    // Offsets in the chunk copy of the visibility tracks, texture animations, colour tracks and
    // key tables A-D.
    uint32_t visTrackOffset = 0, texAnimOffset = 0, colorTrackOffset = 0;
    uint32_t keyTableOffset[4] = {0, 0, 0, 0};
    uint32_t linkCount = 0;
    uint32_t linkOffset = 0; // offset of the 24-byte link locations in the chunk copy
    // Sound names listed under a key, sorted by key: {key, index into the name list}. No chunk
    // of the expanded stream carries the list yet, so the loader leaves it empty.
    struct KeyedSound {
        uint32_t key, nameIndex;
    };
    std::vector<KeyedSound> keyedSounds;
    uint32_t attachKey = 0;
    float defaultScale = 0;
    float impostorDistance = 0;
    std::vector<uint8_t> chunk; // the chunk's bytes; sections point into it by offset

    void Clear() { *this = ModelAnimationData(); }
};

// Parses an expanded animation chunk into data: a load error code (0 on success). An empty
// chunk succeeds with nothing loaded. On failure data is cleared.
uint32_t ModelAnimationParse(const uint8_t* chunk, uint32_t size, ModelAnimationData* data);

// The names a loaded animation indexes with: every sound effect's name below names (chunk 4006)
// and every model event's (kind 0) model name below modelNames (chunk 4014). A load error code.
uint32_t ModelAnimationCheckNames(const ModelAnimationData& data, uint32_t names, uint32_t modelNames);
