// ShrApi: the shore lines of a map and their waves (prefix Shr / Shore), the map's "Shore"
// chunk (row 16 of the chunk table).
//
// The chunk holds chains of points along the shore, each with a texture (an index into the
// chunk's dependency names), a level, an opacity and a wave rate. The cells of an 11 x 11
// window of 3072-unit cells around the camera hold one model pair each, built from the strips
// of the chains that start inside them; two wave layers slide the texture across the strips.
// A chunk that breaks the format (wrong header, truncated, an opacity outside [0, 1], a chain
// without points, a texture index past the names, no end section) is refused (null). Texture
// names are used only when they are packed file names. Misuse (null objects) is an assertion
// failure (source "Shore"). Main thread; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Services/MsProgress.h"

#include <cstdint>

constexpr uint32_t ShoreMagic = 0x53484F52;
constexpr uint32_t ShoreVersion = 3;
constexpr uint32_t ShoreWindow = 11;
constexpr float ShoreCellSize = 3072.0f;
constexpr uint32_t ShoreFvf = 0x109;

struct ShoreVertex {
    float x, y, z;
    uint32_t color; // bytes blue, green, red, alpha
    float u, v;
};
static_assert(sizeof(ShoreVertex) == 24, "format 0x109");

struct ShoreChain {
    Array<Vector2> points;
    float box[4]; // min x, min y, max x, max y
    uint32_t closed;
    float level;
    float opacity;
    float rate;
    wchar_t texture[MapNameMax]; // empty: none
    uint32_t width, height;      // of the texture, read on first use (0: not yet)
};

struct ShoreCell {
    uint32_t parts;
    Array<float> rates; // 1 / rate per part, 0 for rate 0
    HGrModel a;
    HGrModel b;
};

struct Shore {
    Array<ShoreChain*> chains;
    float rect[4]; // min x, min y, max x, max y
    Vector3 last;
    ShoreCell cells[ShoreWindow * ShoreWindow];
    int32_t extent[2];  // the map in cells
    int32_t window[4];  // first column, first row, end column, end row
    int32_t cell[2];    // the camera's cell of the window
    double time;
    Vector3 lightDir;
    uint8_t light[3];   // the light's channels in the order the environment gives them
    uint32_t material;  // bit 0: not yet tested; bit 1: the staged material works
    Array<HGrModel> drawn;
};

Shore* ShoreCreate(const Rect& mapRect);
// A shore from the chunk bytes (Bloated), or null.
Shore* ShoreLoad(const Rect& mapRect, const uint8_t* data, uint32_t size, const wchar_t* deps);
void ShoreDestroy(Shore* shore);
void ShoreUpdate(Shore* shore, const Vector3& camera, float elapsed, float water);
void ShoreSetLight(Shore* shore, const Vector3& direction, const uint8_t color1[3], float intensity1,
                   const uint8_t color2[3], float intensity2);
// Appends the models of the cells whose level-4 visibility bit is set; returns how many.
uint32_t ShoreRender(Shore* shore, Array<HGrModel>* list);

// Layer values of a wave phase (offset and intensity).
void ShoreWave(float phase, float* offset, float* intensity);
// Builds the strip of one chain in one cell (the cell's rectangle); the vertices and indices
// are appended. Returns 0 when the strip is empty.
uint32_t ShoreBuildStrip(const ShoreChain& chain, const float cell[4], Array<ShoreVertex>* vertices,
                         Array<uint16_t>* indices);

// Row callbacks.
void ShoreChunkCreate(const MapSize& size, uint32_t form, uint32_t encoding, MsProgress* progress, MapRecord* record);
uint32_t ShoreChunkLoad(uint32_t encoding, const wchar_t* name, uint32_t form, uint32_t loadFlag, uint32_t size,
                        const uint8_t* data, const wchar_t* deps, MsProgress* progress, MapRecord* record);
void ShoreChunkDestroy(uint32_t encoding, MapRecord* record);

// ---- Internal to the shore's files ----
void ShrCellBuild(Shore* shore, ShoreCell* cell, int32_t column, int32_t row);
void ShrCellRelease(ShoreCell* cell);
void ShrChainFree(ShoreChain* chain);
