// MdlGeo: the geometry record of a model file, read from its expanded geometry chunk (lights and
// their animations, the two material tables with their values converted for the renderer, cloth,
// lightning, geosets, hit-test meshes, streaks, visibility objects and emitters). Every section
// is walked against the chunk end, and every value a later user indexes with (material, light,
// streak, emitter and cloth numbers, texture name indices, coordinate indices, key times,
// visibility kinds, counts that must add up) is checked here: a file that breaks them gives
// its load error code and leaves the record cleared, it never reaches an assertion later.
// Main thread only; no lock.
#pragma once

#include "Engine/Gr/GrTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// Load error codes of the geometry chunk (the shared codes are in MdlAnim.h).
enum : uint32_t {
    kModelLoadMaterials = 11,
    kModelLoadGeosets = 14,
    kModelLoadEmitters = 15,
    kModelLoadCloth = 16,
    kModelLoadLights = 20,
    kModelLoadLightning = 27,
    kModelLoadVisibility = 28,
    kModelLoadStreaks = 29,
};

// Geometry flags.
enum : uint32_t {
    kModelGeoFlagNoBone = 0x1,       // lightning, or a streak or emitter without a bone
    kModelGeoFlagParticles = 0x2,    // emitters, cloth or lightning
    kModelGeoFlagValueZero = 0x4,    // a value entry with a second word of 0 (or model flag 0x8000)
    kModelGeoFlagSpecialCoord = 0x8, // a special coordinate index without its flag (or model flag 0x10000)
    kModelGeoFlagModel1000 = 0x20,   // model flag 0x1000
    kModelGeoFlagFromPath = 0x40,    // loaded from a path rather than a packed file id
};

// One texture group (the first material table).
struct ModelTexGroup {
    uint32_t materialWord, loadFlags, refCount, sortOrder, value, colorRow, shaderKind;
    uint32_t firstRef; // index of its first reference in ModelGeometryData::texRefs
};
// One texture reference of a texture group, every value converted.
struct ModelTexRef {
    uint32_t blitId, flags;
    int32_t coordIndex;
    uint32_t transformSlot, zero, textureOp, indexWord;
};

// One binary material (the second material table).
struct ModelBinMaterial {
    uint32_t materialWord, loadFlags, nameIndex, textureCount, value, zero, firstController, endController,
        valueCount;
    uint32_t firstRef;   // index of its first reference in ModelGeometryData::binRefs
    uint32_t firstValue; // index of its first value entry in ModelGeometryData::binValues
};
struct ModelBinRef {
    uint32_t flags, indexWord, blitId;
};
struct ModelController {
    uint32_t first, second, zero, constantId;
    std::string name;
};
struct ModelValueEntry {
    uint32_t first, zero, second;
};

// A record of a copied section: its offset and size inside the section's bytes.
struct ModelRecordRef {
    uint32_t offset, size;
};

struct ModelGeometryData {
    uint32_t flags = 0;
    uint32_t signature = 0, visSignature = 0, modelFlags = 0;

    std::vector<uint8_t> lights; // 28-byte records as in the file
    uint32_t lightCount = 0;
    // Light animations: 24-byte heads and their tracks, times converted to 10-microsecond units.
    std::vector<uint8_t> lightAnims;
    std::vector<ModelRecordRef> lightAnimRecords;

    uint32_t bonesNeeded = 0;

    // Emitters: the emitters, the layers in link-location order, the obstacle records, values
    // and (converted) types, as one block.
    uint32_t emitterCount = 0, layerCount = 0, obstacleCount = 0;
    std::vector<uint8_t> emitterBlock;
    uint32_t firstLayer = 0;             // offset of the first layer in the block
    std::vector<uint32_t> layerEmitter;  // per layer (sorted): its 0-based emitter
    std::vector<uint32_t> layerRank;     // per layer (sorted): its rank among its emitter's layers

    std::vector<uint8_t> cloth; // expanded cloth records
    std::vector<ModelRecordRef> clothRecords;

    uint32_t lightningCount = 0;
    std::vector<uint8_t> lightning; // 48-byte records, 24-byte sources, 16-byte targets
    uint32_t lightningSources = 0, lightningTargets = 0; // offsets in the block

    uint32_t streakCount = 0, streakEndpointCount = 0;
    std::vector<uint8_t> streaks; // 16-byte streaks then 84-byte endpoints
    uint32_t streakEndpoints = 0; // offset of the endpoints

    // Expanded geosets, each head's format word converted to the renderer's vertex format.
    std::vector<uint8_t> geosets;
    std::vector<ModelRecordRef> geosetRecords;

    uint32_t graphicsWord = 0; // owned by the graphics build

    // Hit-test meshes: one position-only renderer geoset per mesh, and the mesh records.
    std::vector<HGrGeoset> hitMeshes;
    std::vector<uint8_t> hitMeshBytes;
    std::vector<ModelRecordRef> hitMeshRecords;

    // Visibility object lists {u32 m, m pairs {kind, index}}.
    std::vector<uint8_t> visibility;
    std::vector<ModelRecordRef> visibilityRecords;

    std::vector<ModelTexGroup> texGroups;
    std::vector<ModelTexRef> texRefs;
    uint32_t texBlitFlag = 0;

    void* graphicsState = nullptr; // owned by the graphics build
    uint32_t combineFlag = 0;      // the instance's create flag 1, for the combiner

    std::vector<ModelBinMaterial> binMaterials;
    std::vector<ModelBinRef> binRefs;
    std::vector<ModelController> controllers;
    std::vector<ModelValueEntry> binValues;
    uint32_t binBlitFlag = 0;

    // Material slots: texture groups, then binary materials.
    uint32_t MaterialCount() const { return uint32_t(texGroups.size() + binMaterials.size()); }
    // Closes the renderer geosets and empties every section.
    void Clear();
};

// Parses an expanded geometry chunk: a load error code (0 on success). textureNames and
// materialNames are the counts of the file's two name lists. An empty chunk succeeds with
// nothing loaded. On failure data is cleared.
uint32_t ModelGeometryParse(const uint8_t* chunk, uint32_t size, uint32_t textureNames, uint32_t materialNames,
                            ModelGeometryData* data);

// The byte size of an expanded cloth record from its 46-byte head; 0 when its counts do not fit
// together.
uint64_t ModelClothRecordSize(const uint8_t* head);
