// TrnApi: the terrain's entry points (prefix Terrain, Trn): creation, import, expansion,
// destruction, the material lookups, the texture-state setters the chunk reader uses, the
// intensity computation and the Terrain row of the map's chunk table.
//
// Outside data (the Terrain chunk in either form) is checked: a bad chunk makes the import
// return null (logged "Terrain: Failed to import data.") and the expansion 0; it never reaches
// an assertion. Caller misuse (null objects, indices past the tables) is an assertion failure.
// Main thread; no lock.
#pragma once

#include "Engine/Terrain/TrnPrefs.h"

#include "Base/rtl/Array.h"
#include "Engine/Services/MsProgress.h"
#include "Engine/Terrain/MapTypes.h"
#include "Engine/Terrain/TrnMap.h"

#include <cstdint>

namespace ITerrain {

constexpr uint32_t TerrainMagic = 0x87821134;
constexpr uint32_t TerrainVersion = 17;

struct TrnFitResult {
    uint32_t width;
    uint32_t height;
    TrnRect rect;
    uint32_t ok; // 0 when a side would exceed 4096
};

// The terrain rectangle of a map rectangle (Rect fields are smallest x, smallest y, largest x,
// largest y).
TrnRect TrnRectFromMap(const Rect& r);

TrnFitResult TerrainFitGrid(const TrnRect& rect);
// A flat terrain over the fitted rectangle; null (logged) when the grid would be too large.
CTerrain* TerrainCreate(const TrnRect& rect, uint32_t loadFlags);

struct TrnImportContext {
    TrnRect rect;
    uint32_t loadFlags;
};
// The terrain of an expanded Terrain chunk, or null ("Terrain: Failed to import data.").
CTerrain* TerrainImport(const TrnImportContext& context, const uint8_t* data, uint32_t size, const wchar_t* textures,
                        MsProgress* progress);
// Appends the expanded chunk of a stored one; 1, or 0 when a section fails. rect is the map's.
uint32_t TerrainExpand(const TrnRect& rect, const uint8_t* data, uint32_t size, MsProgress* progress,
                       Array<uint8_t>* out);
void TerrainDestroy(CTerrain* terrain);
// Pushes a weighted step of a run whose weights add up to total; the last step takes what
// remains of the active range, so that the run ends exactly at its end.
void TrnProgressStep(MsProgress* progress, float weight, float total, uint32_t last);
// A terrain of the given grid with its sub-objects set up, not yet filled (creation and
// import share it).
CTerrain* TrnBuild(uint32_t width, uint32_t height, const TrnRect& rect, uint32_t flags);

const uint32_t* TerrainGetMaterialTable(const CTerrain* terrain, uint32_t* count);
// The material flag word of sample (x, y) (0 when the terrain has no materials).
uint32_t TerrainGetSampleMaterial(const CTerrain* terrain, uint32_t x, uint32_t y);

// ---- Texture state (TrnTex.cpp) -----------------------------------------------------------
// Lifecycle: the light buffer and shadow mask only in an interactive context. The quality
// comes from the terrain preference.
void TrnTexCreate(TrnTex* tex);
void TrnTexDestroy(TrnTex* tex);
// The texture list: every name's entry (registry by name, case-insensitive; only packed file
// names are opened, anything else is solid white), the atlas and the average colours. An empty
// list gives the "SolidWhite" entry. More than 63 names: logged, nothing changed, 0.
uint32_t TrnTexSetFiles(TrnTex* tex, const wchar_t* const* names, uint32_t count);
// Mode and option: a new value flushes the tasks, re-queues the live window (flags 1) and
// flushes again; the same value does nothing.
void TrnTexSetMode(CTerrain* terrain, uint32_t mode);
void TrnTexSetOption(CTerrain* terrain, uint32_t value);
// Keeps a reference of its own (none: no texture) and re-queues the live window (flags 1).
void TrnTexSetMapTexture(CTerrain* terrain, HGrTexture texture);
// Stores the quality and sets the process-wide material flag word (384 below 3, else 8576).
void TrnTexSetQuality(TrnTex* tex, uint32_t quality);
uint32_t TrnTexMaterialFlags();
// Light values: each re-queues the live window with flags 2.
void TrnTexSetAmbient(CTerrain* terrain, float value);
void TrnTexSetDiffuse(CTerrain* terrain, float value);
void TrnTexSetLightElevation(CTerrain* terrain, float radians);
void TrnTexSetLightColor565(CTerrain* terrain, uint16_t color);
void TrnTexSetLightColor(CTerrain* terrain, uint8_t red, uint8_t green, uint8_t blue);
// The shiny texture's name (loaded only when it is a packed file name; null: none), the shiny
// strength, the shiny scale, the normal scale and the shiny height.
void TrnTexSetShiny(TrnTex* tex, const wchar_t* specularName, float strength, float scale, float normalScale,
                    float height);
// The average colour of each texture file.
const uint16_t* TrnTexGetColors(const CTerrain* terrain, uint32_t* count);
// Frees the light and low-detail images of the chunk being textured.
void TrnTexReleaseImages(TrnTex* tex);
void TrnLodRelease();

// ---- Intensity ---------------------------------------------------------------------------
struct TrnLightDir {
    float x, y, z;
};
// Intensity byte of one sample from its height and its four neighbours.
uint8_t TrnSampleIntensity(float hc, float hu, float hl, float hr, float hd, const TrnLightDir& light);
// Appends w x h intensity bytes in block order computed from a row-major w x h height grid.
void TrnTexIntensity(uint32_t w, uint32_t h, const TrnLightDir& light, const float* heights, Array<uint8_t>* out);
// Recomputes the intensity bytes of a rectangle of a live terrain. sides: bit 0 left, 1 top,
// 2 right, 3 bottom have neighbours (else that side is the grid's edge).
void TrnTexIntensityRect(const SampleRect& rect, uint32_t sides, const TrnLightDir& light, SpanIter<float>* heights,
                         SpanIter<uint8_t>* intensity);

// ---- The Terrain row of the map's chunk table ---------------------------------------------
void TrnChunkCreate(const MapSize& size, uint32_t form, uint32_t encoding, MsProgress* progress, MapRecord* record);
uint32_t TrnChunkLoad(uint32_t encoding, const wchar_t* name, uint32_t form, uint32_t loadFlag, uint32_t size,
                      const uint8_t* data, const wchar_t* deps, MsProgress* progress, MapRecord* record);
uint32_t TrnChunkBloat(uint32_t target, uint32_t form, uint32_t size, const uint8_t* data, const wchar_t* deps,
                       MapBloatContext* context, MsProgress* progress, Array<uint8_t>* out);
void TrnChunkDestroy(uint32_t encoding, MapRecord* record);
// Releases the terrain a bloat left in its context.
void TrnBloatContextRelease(MapBloatContext* context);

} // namespace ITerrain
