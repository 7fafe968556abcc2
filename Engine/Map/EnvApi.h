// EnvApi: a map's environment (prefix Env): the settings record and its defaults, the pool of
// texture names that settings share, the "Environment" chunk (row 9 of the chunk table), the
// regional environments blended at the camera's target every frame, tagged fades, the lights,
// the sky and clouds and the fireworks show.
//
// Colours are kept in the renderer's byte order: blue, green, red (then alpha). Every name
// pointer inside an EnvSettings is a pooled name (EnvNameIntern). Texture names are used only
// when they are packed file names. A malformed chunk is refused (EnvImport returns null); misuse
// (null objects, a light-zone kind above 2) is an assertion failure (source "EnvApi"). Main
// thread only; the name pool and the scratch arrays are process-wide and not re-entrant.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Map/MapImport.h"
#include "Engine/Terrain/MapTypes.h"
#include "Engine/Services/MsProgress.h"
#include "Engine/Services/Partition.h"

#include <cstdint>

constexpr uint32_t EnvChunkMagic = 0x92991030;
constexpr uint32_t EnvChunkVersion = 16;
constexpr float EnvSkyRadius = 33941.0f;
constexpr uint32_t EnvCloudAlphaSlots = 5;

// Which groups a setting supplies.
enum EnvOverride : uint32_t {
    EnvOverrideClouds = 0x1,
    EnvOverridePostProc = 0x2,
    EnvOverrideHaze = 0x4,
    EnvOverrideLight = 0x8,
    EnvOverrideExtra = 0x20,
    EnvOverrideSky = 0x40,
    EnvOverrideWater = 0x80,
    EnvOverrideWind = 0x100,
};

struct EnvSettings {
    // Header (regions only).
    float centreX, centreY;
    float innerRadiusSq; // polygon regions: the edge fade distance squared
    float outerRadiusSq; // polygon regions: the polygon's radius squared
    uint32_t overrides;  // EnvOverride bits
    // Clouds.
    float cloudDensity;
    float cloudFadeBand;
    float cloudAltitude;
    float cloudScale;
    float cloudSpeed;
    const wchar_t* cloudTexture;
    // Post-processing.
    float postA, postB, postC;
    uint8_t postColour[3];
    // Haze.
    uint8_t hazeColour[3];
    float hazeStart, hazeEnd;
    float heightHazeFirst, heightHazeSecond;
    // Light.
    uint8_t ambientColour[3];
    float ambientIntensity;
    uint8_t lightColour[3];
    float lightIntensity;
    float lightAngle;
    // Extra texture (carried only).
    const wchar_t* extraTexture;
    // Sky.
    float skyDomeScale;
    float skyHazeOffset;
    float skyHazeHeight;
    const wchar_t* skyTexture[3];
    float skyScroll[2];
    float sunSize;
    const wchar_t* sunTexture;
    // Water.
    uint32_t waterKind;
    uint32_t waterFlags;
    float waterLevel;
    float waterValues[9];
    uint8_t waterColour[2][4];
    const wchar_t* waterTexture[2];
    // Wind.
    float windDirection;
    float windPitch;
    float windGust;
    float windSpeed;
};

struct EnvTag;

struct EnvRegion {
    EnvSettings settings;
    int32_t index = -1;          // position in the region array once in the partition
    IPartition::Entry entry;     // link into the environment's partition
    EnvTag* tag = nullptr;
    Array<Vector2> polygon;      // empty for a circle

    EnvRegion() { polygon.SetStep(32); }
};

struct EnvTag {
    uint32_t id;
    int32_t region;   // -1: the base settings
    uint32_t disabled;
    HashLink link;
    struct Traits {
        using Key = uint32_t;
        static uint32_t HashOf(const uint32_t& key) { return HashKey(key); }
        static bool Matches(const EnvTag& e, const uint32_t& key) { return e.id == key; }
    };
};

// The light group as handed around.
struct EnvLightInfo {
    uint8_t ambientColour[3];
    float ambientIntensity;
    uint8_t lightColour[3];
    float lightIntensity;
    float lightAngle;
};

struct EnvWeight {
    int32_t region; // -1: the base
    float weight;
};

struct EnvLight {
    HGrLight fill = HGrLight::None;
    HGrLightZone fillZone = HGrLightZone::None;
    HGrLight sun = HGrLight::None;
    Vector3 sunDirection{1.0f, 0.0f, 0.0f};
    HGrLight sunCopy = HGrLight::None;
    HGrLightZone sunCopyZone = HGrLightZone::None;
};

struct EnvState;
class EnvFireworks;

// A first-layer sky texture loaded once per map, by name (compared with regard to case).
struct EnvSkyCacheEntry {
    wchar_t* name;
    HGrTexture texture;
};

struct EnvSky {
    uint32_t constants[5] = {}; // skyBlendWeights0, skyBlendWeights1, skyCloudScroll1, skyCloudScroll2, skyHazeScale
    int32_t key = -2;
    uint32_t upperHasTextures = 0;
    EnvState* env = nullptr;
    float radius = 0.0f;
    uint32_t built = 0;
    HGrModel lower = HGrModel::None;
    HGrModel upper = HGrModel::None;
    HGrMaterialProgram programs[6] = {};
    HGrTexture defaultTexture = HGrTexture::None;
    Array<EnvSkyCacheEntry*> cache;
    float offset[2] = {0.0f, 1.5707964f};
    Array<EnvWeight> entries;
    HGrModel sun = HGrModel::None;
    uint32_t shaderPath = 0;
    uint32_t programMaterials = 0;
};

struct EnvClouds {
    HGrTexture alpha[EnvCloudAlphaSlots] = {};
    float altitude[EnvCloudAlphaSlots] = {};
    int32_t key = -2;
    float u = 0.0f, v = 0.0f;
    EnvState* env = nullptr;
    HGrGeoset plane = HGrGeoset::None;
    HGrModel layer[2] = {};
    uint32_t layerHasAlpha[2] = {};
    Array<EnvWeight> entries;
};

struct EnvState {
    EnvClouds clouds;
    EnvFireworks* fireworks = nullptr;
    EnvLight light;
    EnvSky sky;
    EnvSettings current{};
    uint32_t waterState = 0;
    float drawScaleInForce = 1.0f;
    Vector3 windDirection{1.0f, 0.0f, 0.0f};
    EnvRegion base;
    Array<EnvRegion*> regions;
    EnvSettings saved{};
    uint32_t hasSaved = 0;
    CPartition partition;
    Hash<EnvTag, EnvTag::Traits> tags;
    Rect rect{};

    EnvState();
    ~EnvState();
};

// ---- Settings and names ----
// Builds the process-wide defaults (the module's start-up; EnvCreate calls it when needed).
void EnvStartup();
const wchar_t* EnvNameIntern(const wchar_t* name); // null stays null
void EnvNameRelease(const wchar_t* name);
void EnvSettingsAddRefNames(EnvSettings* settings);
void EnvSettingsReleaseNames(EnvSettings* settings);

// ---- The chunk ----
// A new environment filled from the chunk (not started), or null when the chunk is malformed.
EnvState* EnvImport(uint32_t size, const uint8_t* data, const wchar_t* deps, const MapImportFilter* filter = nullptr);

// ---- State ----
EnvState* EnvCreate(const Rect& mapRect);
// Frees an environment (names, regions, tags, lights, sky, clouds, a running show) without
// touching the renderer's haze and post-processing; EnvDestroy also resets those.
void EnvFree(EnvState* env);
void EnvStart(EnvState* env, const Rect& mapRect, const void* terrain, void* water);
void EnvDestroy(EnvState* env);
void EnvUpdate(EnvState* env, void* water, float seconds, const Vector3& target, const Vector3& view);
void EnvRender(EnvState* env, const Vector3& eye, Array<HGrModel>* list);
void EnvFade(EnvState* env, uint32_t fromTag, uint32_t toTag, float seconds);
void EnvFireworksStart(EnvState* env, const wchar_t* const textures[4], const wchar_t* skyTexture,
                       const wchar_t* sound, uint32_t palette);
void EnvFireworksStop(EnvState* env);

// The weight of a region at the point; < 0 when the point lies outside.
float EnvRegionWeight(const EnvRegion& region, const Vector2& point);

// Accessors.
void EnvGetLightInfo(const EnvState* env, EnvLightInfo* out);
void EnvGetBaseLightInfo(const EnvState* env, EnvLightInfo* out);
const Vector3& EnvGetLightDirection(const EnvState* env);
HGrLightZone EnvSelectLightZoneOf(EnvState* env, uint32_t kind);
Color32 EnvGetHazeColour(const EnvState* env);
float EnvGetViewDistance(const EnvState* env);
float EnvGetWaterLevel(const EnvState* env);
uint32_t EnvGetWaterKind(const EnvState* env);
float EnvGetWindSpeedScaled(const EnvState* env);
uint32_t EnvGetWaterState(const EnvState* env);
void EnvSetDrawDistanceScale(float scale);

// ---- Light ----
void EnvLightCreate(EnvLight* light, const Rect& mapRect, const EnvLightInfo& info);
void EnvLightUpdate(EnvLight* light, const Vector3& view, const EnvLightInfo& previous, const EnvLightInfo& next);
void EnvLightDestroy(EnvLight* light);
HGrLightZone EnvSelectLightZone(EnvLight* light, uint32_t kind);
Vector3 EnvFillLightDirection(const Vector3& view);
Vector3 EnvSunDirection(float angle);
EnvLightInfo EnvLightInfoOf(const EnvSettings& settings);

// ---- Sky and clouds ----
void EnvSkyUpdate(EnvSky* sky, float seconds, EnvState* env, const EnvSettings& next);
void EnvSkyRender(EnvSky* sky, const EnvSettings& current, Array<HGrModel>* list);
void EnvSkyDestroy(EnvSky* sky);
void EnvSkyCacheTexture(EnvSky* sky, const wchar_t* name);
// Entry operations (sky and clouds alike).
void EnvWeightsAdd(Array<EnvWeight>* entries, int32_t region, float weight);
void EnvWeightsNormalise(Array<EnvWeight>* entries, float total);
void EnvWeightsTruncate(Array<EnvWeight>* entries, uint32_t n);
// Sorts largest first, keeps two (renormalised) and packs the region indices, the first highest.
int32_t EnvWeightsKey(Array<EnvWeight>* entries);
// The dome geometry of radius r: 264 vertices of 24 bytes and 1380 indices.
void EnvSkyDome(float radius, Array<uint8_t>* vertices, Array<uint16_t>* indices);
void EnvCloudPlane(Array<uint8_t>* vertices, Array<uint16_t>* indices);
void EnvCloudsPrepare(EnvState* env, const void* terrain);
void EnvCloudsUpdate(EnvState* env, float seconds, const Vector3& wind);
void EnvCloudsRender(EnvState* env, const Vector3& eye, Array<HGrModel>* list);
void EnvCloudsDestroy(EnvClouds* clouds);
// The alpha of a cloud fade texel at ground height g (growing upward) under altitude a, band f.
uint8_t EnvCloudFadeAlpha(float ground, float altitude, float band);
// The settings of a region index (-1: the base).
const EnvSettings& EnvSettingsOf(const EnvState* env, int32_t region);

// ---- Fireworks ----
EnvFireworks* EnvFireworksCreate(const wchar_t* const textures[4], const wchar_t* sound, uint32_t palette);
void EnvFireworksUpdate(EnvFireworks* show, const Vector3& target, float seconds, const Vector3& view);
void EnvFireworksRender(EnvFireworks* show, Array<HGrModel>* list);
void EnvFireworksDestroy(EnvFireworks* show);

// ---- Row 9 ----
void EnvChunkCreate(const MapSize& size, uint32_t form, uint32_t encoding, MsProgress* progress, MapRecord* record);
uint32_t EnvChunkLoad(uint32_t encoding, const wchar_t* name, uint32_t form, uint32_t loadFlag, uint32_t size,
                      const uint8_t* data, const wchar_t* deps, MsProgress* progress, MapRecord* record);
void EnvChunkDestroy(uint32_t encoding, MapRecord* record);
