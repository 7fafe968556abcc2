// MapWater: the water plane of a map (prefix MapWater), the map's "Water" chunk (row 6 of the
// chunk table).
//
// One horizontal plane whose level and look follow the environment's water settings: a disc
// mesh under the camera, one of five kinds (0 plain; 1 reflection, pattern and 32 animated
// frames; 2 reflection, pattern and bump map; 3 and 4 shader programs with the fresnel texture,
// 4 adding a glow pass) chosen by the settings and what the device can draw, generated
// support textures and a reflection render target. A kind the device refuses stays off for
// the life of the object. Frame names are used only when they are packed file names; a
// dependency list of fewer than 32 names gives grey frames. Misuse (a null object, drawing
// without a model) is an assertion failure (source "MapWater"). Main thread; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Services/MsProgress.h"

#include <cstdint>

constexpr uint32_t MapWaterFrames = 32;
constexpr uint32_t MapWaterKinds = 5;
constexpr uint32_t MapWaterNoKind = 5;
constexpr uint32_t MapWaterLayer = 7;

enum MapWaterKind : uint32_t {
    MapWaterPlain = 0,
    MapWaterAnimated = 1,
    MapWaterBumped = 2,
    MapWaterFresnel = 3,
    MapWaterGlow = 4,
};

// What the environment hands the water each frame.
struct MapWaterSettings {
    float level;          // height, growing upward
    float radius;         // disc radius
    float amplitude;      // wave amplitude
    float slot2Scale;     // non-zero also animates the frames
    float slot2Second;    // above 0 asks for kind 2
    float slot2Speed;
    float slot0Scale;
    float slot0Speed;
    float fresnel;        // above 0 asks for kind 3 or 4
    float specular;       // non-zero (with fresnel) asks for kind 4
    float mappingScale;   // reflection mapping scale
    float direction[2];   // scroll direction
    uint8_t pattern[4];   // blue, green, red, alpha
    uint8_t model[4];     // blue, green, red, alpha
};

struct MapWater {
    uint32_t constants[4];             // waterAbsorption, waterFresnel, waterPattern, waterSpecularColor
    uint8_t pattern[4];
    float radius;
    HGrMaterial materials[MapWaterFrames];
    wchar_t frames[MapWaterFrames][4]; // packed names; empty: none
    uint32_t frameNames;               // 1 when the 32 names are stored
    wchar_t baseName[MapNameMax];
    wchar_t bumpName[MapNameMax];
    HGrModel model;
    uint32_t switches[MapWaterKinds];
    HGrMaterialProgram programs[4];    // vertex 1, pixel 1, vertex 2, pixel 2
    uint32_t quality;
    float level;
    uint32_t kind;
    HGrTexture patternTexture;
    HGrTexture fresnelTexture;
    HGrTexture frameTextures[MapWaterFrames];
    HGrTexture baseTexture;
    HGrTexture bumpTexture;
    HGrTexture target;
    uint32_t targetWidth, targetHeight;
    HGrTexture glowTexture;
    uint32_t visible;
    // Per-frame state.
    uint32_t frame;            // the frame material shown (kind 1)
    uint8_t filledPattern[4];  // the colour the pattern texture holds
};

MapWater* MapWaterCreate();
// The water of a chunk: quality from the payload, frame names from the dependency list.
MapWater* MapWaterLoad(uint32_t size, const uint8_t* data, const wchar_t* deps);
void MapWaterDestroy(MapWater* water);
// Per frame (called by the environment's update): level, kind, model; *reflect tells whether
// a reflection is wanted. `light` is the sun's light direction (the environment's): kind 4 centres
// its glow on the sun's mirror image, the point R (the disc radius) back along the light from
// the camera point, mirrored in the water plane. (The camera's view direction would put that
// point behind the camera.)
void MapWaterUpdate(MapWater* water, float frameTime, const Vector3& camera, const Vector3& light,
                    const uint8_t sun[3], const MapWaterSettings& settings, uint32_t* reflect);
float MapWaterGetLevel(const MapWater* water);
void MapWaterRender(MapWater* water, Array<HGrModel>* list);
void MapWaterDrawReflection(MapWater* water, uint32_t count, const HGrModel* models);
void MapWaterSetQuality(MapWater* water, uint32_t quality);
void MapWaterSetBaseTexture(MapWater* water, const wchar_t* name);
void MapWaterSetBumpTexture(MapWater* water, const wchar_t* name);

// Pieces with their own tests.
// The kind the settings ask for.
uint32_t MapWaterWantedKind(const MapWaterSettings& settings);
// The reflection target's size for a screen, quality and video memory.
void MapWaterTargetSize(uint32_t width, uint32_t height, uint32_t quality, uint32_t videoMemory, uint32_t* outWidth,
                        uint32_t* outHeight);
// The shared level phases (advanced by frame time); returns the level z.
float MapWaterAdvanceLevel(float frameTime, float amplitude, float baseHeight);
// Generated images: fresnel (A8, 256 x 4), bump (VU88, 256 x 256), glow (L8, 256 x 256); each a
// full mip chain, freed by the caller with ImgMemFree.
ImgMipChain* MapWaterFresnelImage();
ImgMipChain* MapWaterBumpImage();
ImgMipChain* MapWaterGlowImage();
// The disc: 385 vertices (position, normal, and the horizontal position again as the texture
// coordinates that the texture transforms map) and its indices.
void MapWaterDisc(float radius, Array<float>* vertices, Array<uint16_t>* indices);

// Row callbacks.
void MapWaterChunkCreate(const MapSize& size, uint32_t form, uint32_t encoding, MsProgress* progress,
                         MapRecord* record);
uint32_t MapWaterChunkLoad(uint32_t encoding, const wchar_t* name, uint32_t form, uint32_t loadFlag, uint32_t size,
                           const uint8_t* data, const wchar_t* deps, MsProgress* progress, MapRecord* record);
void MapWaterChunkDestroy(uint32_t encoding, MapRecord* record);
