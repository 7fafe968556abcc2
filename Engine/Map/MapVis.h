// MapVis: the conservative visibility of the ground around the camera (prefix Map).
//
// A process-wide grid of 400 x 400 cells of 192 x 192 units, aligned to 3072-unit terrain
// blocks (12 blocks before the eye's block, the eye's block, 12 after), holds per cell the
// highest ground (minus a height margin) and the lowest. Rays swept from the eye to every
// border cell mark the cells whose ground may be seen (layer 0) and the visible cells where
// the line of sight reaches the water level (layer 1). Each layer is kept as a pyramid of
// bit masks, level k having 400 >> k cells per side, rows of (cells + 31) / 32 words, one bit
// per cell (bit x mod 32 of word x / 32), rows counted from the map's maxY side.
//
// The map's VisData chunk (row 20 of the chunk table) raises the top of cells that carry
// content taller than the ground and sets the margin. Its block data is checked whole when
// the chunk loads; a chunk that breaks any limit is dropped (the load still succeeds) and the
// grid uses the bare terrain.
//
// Everything acts on the current map (its rectangle, terrain and VisData). Main thread; no
// lock. Misuse (no current map, a layer above 1, a level above 4) is an assertion failure
// (source "MapVis").
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Services/MsProgress.h"

#include <cstdint>

constexpr uint32_t MapVisDataMagic = 0x44534956; // "VISD"
constexpr uint32_t MapVisGridCells = 400;
constexpr uint32_t MapVisRowCells = 416;   // a row's stride, of which 400 cells are used
constexpr uint32_t MapVisRawWords = 13;    // 416 bits a raw row
constexpr uint32_t MapVisLevels = 5;
constexpr uint32_t MapVisLayers = 2;
constexpr uint32_t MapVisCacheSide = 26;
constexpr float MapVisCellSize = 192.0f;
constexpr float MapVisDefaultMargin = 240.0f;
constexpr float MapVisWall = -3.4028235e38f; // the top and bottom of cells outside the map

// The VisData object of a map: its block counts, margin and the checked block data.
struct MapVisData {
    uint32_t across;
    uint32_t down;
    float margin;
    Array<uint8_t> blocks;
};

// Update result bits.
enum : uint32_t {
    MapVisRebuilt = 1,     // the grid was rebuilt or swept again
    MapVisWaterInView = 2, // some cell of layer 1 is set
};

// Per frame with the eye and the water z (minus the environment's level): rebuilds, sweeps and
// fills the pyramids. Returns MapVisRebuilt and MapVisWaterInView bits.
uint32_t MapVisUpdate(const Vector3& eye, float waterZ);
// The first word of the mask of layer 0 (ground) or 1 (water) at level 0 to 4, and in *end,
// when asked, the word after its last. The terrain, props, zones, shore and agent view read
// the visibility rows here.
const uint32_t* MapGetVisMask(uint32_t layer, uint32_t level, const uint32_t** end = nullptr);
// Words per row of a level.
uint32_t MapVisMaskWords(uint32_t level);
// Whether the cell (column, row) of a level is set in the layer's mask.
uint32_t MapVisMaskTest(uint32_t layer, uint32_t level, uint32_t column, uint32_t row);
// Invalidates the block cache; margin 240; threshold and lowest top +infinity (MapLoad).
void MapVisReset();
// Releases the debug display's models (MapUnload).
void MapVisClear();
// Sets every bit of every pyramid (the first update of a map).
void MapVisFillMasks();
// Flips the use-VisData switch and resets the module. Returns the new switch.
uint32_t MapToggleVisData();
void MapVisSetMargin(float margin);
// The eye's grid cell of the last update.
void MapVisGetEyeCell(int32_t* column, int32_t* row);
// The window origin (u, w) in terrain cells of the last update.
void MapVisGetOrigin(int32_t* u, int32_t* w);
// The top and bottom of a grid cell of the last build.
void MapVisGetCell(uint32_t column, uint32_t row, float* top, float* bottom);

// ---- The VisData chunk ----
// A VisData object from chunk bytes whose blocks are checked against the map rectangle, or
// null (the reason logged at level 2) when any limit is broken.
MapVisData* MapVisDataRead(const Rect& mapRect, uint32_t size, const uint8_t* data);
void MapVisDataFree(MapVisData* data);
// Lowers the tops of a block's 16 x 16 cells (row order, 2 floats each: top, bottom) by the
// block's record; nothing when the block has none.
void MapVisDataApply(const MapVisData* data, uint32_t blockColumn, uint32_t blockRow, float* cells);

// Row callbacks: create keeps nothing, load always succeeds (a refused chunk leaves no object).
void MapVisDataCreate(const MapSize& size, uint32_t form, uint32_t encoding, MsProgress* progress,
                      MapRecord* record);
uint32_t MapVisDataLoad(uint32_t encoding, const wchar_t* name, uint32_t form, uint32_t loadFlag, uint32_t size,
                        const uint8_t* data, const wchar_t* deps, MsProgress* progress, MapRecord* record);
void MapVisDataDestroy(uint32_t encoding, MapRecord* record);

// ---- Debug display (map option 0) ----
// Rebuilds the debug image and boxes from the masks (MapUpdate with option 0 set).
void MapVisDebugUpdate();
// The debug display's box model and screen quad (none until built).
HGrModel MapVisDebugBoxModel();
HGrModel MapVisDebugQuadModel();
