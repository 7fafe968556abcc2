// GmMapTileCache: the world map's ground at two resolutions, both fogged where the character
// has not been.
//
// The explored-area grid (the character service's, one bit per cell of 32 x 32 map units,
// row-major) comes from the server: GmMapGetExplored clamps it to the world's bounds and to the
// words it really has, so that every cell outside reads as unexplored.
//
// Tiles: 512 x 512 map units each, one DXT1 picture of 512 x 512 texels per tile, streamed from
// the archive around the visible rectangle (at most one decode per Update), faded in over
// 0.25 s and evicted 10 s after their last request. Each tile's mesh carries per vertex the
// explored fraction of the four cells meeting there, which the material's second stage looks
// up in the fog ramp. A picture that cannot be decoded, or is not 512 x 512 DXT1, leaves its
// tile empty (the base picture below shows through), logged once per tile.
//
// Detail layer (GmMapDetailLayer): a grid of DXT3 textures whose colour comes from the world's
// detail pictures and whose alpha is rebuilt from the explored grid, 4 x 4 texels per cell.
// A world whose detail grid is not 4 texels per explored cell reads every cell as unexplored
// (logged).
//
// Clocks are the view's: seconds as floats, passed in by the caller.
// Threads: the main thread only.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

constexpr uint32_t kGmMapTileUnits = 512;
constexpr uint32_t kGmMapCellUnits = 32;
constexpr uint32_t kGmMapTileCells = kGmMapTileUnits / kGmMapCellUnits; // 16
constexpr uint32_t kGmMapTexelsPerCell = 4;
constexpr float kGmMapTileFade = 0.25f;
constexpr float kGmMapTileKeep = 10.0f;
constexpr uint32_t kGmMapFogRamp = 52024;

// The explored grid as the fog reads it.
struct GmMapExplored {
    const uint32_t* words;
    uint32_t wordCount;
    uint32_t stride; // words per row
    uint32_t width;  // readable cells per row and rows (clamped to the world and the words)
    uint32_t height;
};

// The character service's grid for a world (0-8), clamped to the world's bounds.
GmMapExplored GmMapGetExplored(uint32_t world);
// A grid over caller-owned words (width a multiple of 32), clamped to `maxWidth` x `maxHeight`.
GmMapExplored GmMapMakeExplored(const uint32_t* words, uint32_t wordCount, uint32_t width, uint32_t height,
                                uint32_t maxWidth, uint32_t maxHeight);
// 1 when the cell is explored; cells outside the grid read 0.
uint32_t GmMapExploredBit(const GmMapExplored& grid, int32_t x, int32_t y);
// The 3 x 3 cells around (x, y): bit 3 (dy + 1) + (dx + 1); outside counts as unexplored.
uint32_t GmMapNeighbourMask(const GmMapExplored& grid, int32_t x, int32_t y);
// The explored fraction at a cell's corners from its mask: top-left, top-right, bottom-left,
// bottom-right (top = smaller y).
void GmMapCornerValues(uint32_t mask, float corners[4]);

// A tile mesh vertex (renderer vertex format 769: position, the picture's pair, the fog pair).
struct GmMapTileVertex {
    float x, y, z;
    float u, v;
    float a, a2;
};
static_assert(sizeof(GmMapTileVertex) == 28, "tile vertices are 28 bytes");
constexpr uint32_t kGmMapTileVertexFormat = 769;
constexpr uint32_t kGmMapTileVertexCount = 4 * kGmMapTileCells * kGmMapTileCells; // 1,024
constexpr uint32_t kGmMapTileIndexCount = 6 * kGmMapTileCells * kGmMapTileCells;  // 1,536

// The mesh of tile (column, row) over the grid: vertices in model space (y = -(map y)).
void GmMapBuildTileMesh(const GmMapExplored& grid, uint32_t column, uint32_t row, GmMapTileVertex* vertices);
const uint16_t* GmMapTileIndices();
HGrGeoset GmMapBuildTileGeoset(const GmMapExplored& grid, uint32_t column, uint32_t row);

class GmMapTileCache {
public:
    explicit GmMapTileCache(uint32_t world); // loads the fog ramp
    ~GmMapTileCache();
    GmMapTileCache(const GmMapTileCache&) = delete;
    GmMapTileCache& operator=(const GmMapTileCache&) = delete;

    // Creates the tile on first request (its file opened, when the world has one there) and
    // stamps it with the clock.
    void Request(uint32_t column, uint32_t row, float clock);
    // Finishes at most one load (in request order) and advances the fade-ins.
    void Update(float dt);
    // Destroys the tiles not requested for 10 s or more.
    void Evict(float clock);
    // Appends a loaded tile's model, its alpha faded in, to the draw list.
    void DrawTile(uint32_t column, uint32_t row, float alpha, Array<HGrModel>* drawList);
    // Rebuilds the meshes of the loaded tiles in the tile rectangle [x0, x1) x [y0, y1).
    void RefreshRegion(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

    // State, for the view's tests and benchmarks.
    enum State : uint32_t { kOff = 0, kUntried = 1, kUsable = 2 };
    uint32_t GetState() const { return m_state; }
    uint32_t GetTileCount() const { return uint32_t(m_tiles.size()); }
    uint32_t GetLoadingCount() const { return uint32_t(m_loading.size()); }
    uint32_t GetFadingCount() const { return uint32_t(m_fading.size()); }
    uint32_t GetReadyCount() const; // loading tiles whose file has arrived
    bool HasTile(uint32_t column, uint32_t row) const;
    HGrModel GetModel(uint32_t column, uint32_t row) const;
    float GetFadeLeft(uint32_t column, uint32_t row) const; // 0 for a tile not in the cache

private:
    struct Tile {
        uint32_t column, row;
        float fadeLeft;
        HFile file;
        float lastUsed;
        HGrModel model;
    };
    static uint64_t Key(uint32_t column, uint32_t row) { return (uint64_t(row) << 32) | column; }
    const Tile* Find(uint32_t column, uint32_t row) const;
    uint32_t Load(Tile* tile);
    void MakeModel(Tile* tile, HGrTexture texture);
    void Destroy(Tile* tile);

    HGrTexture m_fogRamp = HGrTexture::None;
    std::unordered_map<uint64_t, Tile*> m_tiles;
    std::vector<Tile*> m_fading;
    std::vector<Tile*> m_loading; // request order
    uint32_t m_state = kUntried;
    uint32_t m_world;
    std::set<uint64_t> m_logged; // tiles whose picture was refused once
};

// A rectangle of the detail area's alpha to rebuild in one detail texture: the texture (row-
// major index), the rectangle's start in whole-area texels and its size (powers of two, 4 to
// the texture size).
struct GmMapDetailRect {
    uint32_t texture;
    uint32_t x, y;
    uint32_t width, height;
};
// The rectangles RebuildDetailAlpha writes for the texel rectangle [x0, x1) x [y0, y1) over
// `columns` x `rows` textures of `size` texels.
void GmMapDetailAlphaRects(uint32_t size, uint32_t columns, uint32_t rows, uint32_t x0, uint32_t y0, uint32_t x1,
                           uint32_t y1, std::vector<GmMapDetailRect>* out);
// The 8 alpha bytes of the DXT3 block of cell (x, y): 4-bit alpha per texel, rows of four,
// lowest nibble first, interpolated between the cell's corner values.
void GmMapDetailAlphaBlock(const GmMapExplored& grid, int32_t x, int32_t y, uint8_t alpha[8]);

class GmMapDetailLayer {
public:
    explicit GmMapDetailLayer(uint32_t world); // builds the textures and their alpha
    ~GmMapDetailLayer();
    GmMapDetailLayer(const GmMapDetailLayer&) = delete;
    GmMapDetailLayer& operator=(const GmMapDetailLayer&) = delete;

    // Rebuilds the alpha of the texel rectangle [x0, x1) x [y0, y1) of the whole detail area.
    void RebuildDetailAlpha(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    uint32_t GetTextureSize() const { return m_size; }
    uint32_t GetColumns() const { return m_columns; }
    uint32_t GetRows() const { return m_rows; }
    HGrTexture GetTexture(uint32_t column, uint32_t row) const { return m_textures[row * m_columns + column]; }
    HGrMaterial GetMaterial(uint32_t column, uint32_t row) const { return m_materials[row * m_columns + column]; }
    // Whether the explored grid matches the detail area (4 texels per cell); else all is fog.
    bool IsGridUsable() const { return m_gridUsable; }

private:
    GmMapExplored Grid(); // the explored grid, or an empty one when it does not fit (logged once)

    uint32_t m_world;
    uint32_t m_size = 0;
    uint32_t m_columns = 0;
    uint32_t m_rows = 0;
    bool m_gridUsable = false;
    bool m_logged = false;
    std::vector<HGrTexture> m_textures;
    std::vector<HGrMaterial> m_materials;
};

// What a grown explored area around the map rectangle [x0, x1] x [y0, y1] refreshes: the tiles
// within 128 map units (tile rectangle [t0, t1) x [t2, t3) as x0, y0, x1, y1) and the detail
// texels within 16 texels, kept inside the world's detail area (texel rectangle likewise).
struct GmMapExploredRefresh {
    int32_t tiles[4];
    uint32_t texels[4];
};
GmMapExploredRefresh GmMapExploredRefreshOf(uint32_t world, float x0, float y0, float x1, float y1);
// The view's refresh after the character's explored area grew (0x1000008D) around a rectangle
// (the map window passes the player's position plus and minus 52.083332 map units).
void GmMapRefreshExplored(GmMapTileCache* cache, GmMapDetailLayer* detail, uint32_t world, float x0, float y0,
                          float x1, float y1);
