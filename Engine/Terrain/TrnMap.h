// TrnMap: the terrain object and its per-sample and per-chunk layers (ITerrain::CTerrain,
// ITerrain::CTerrainMap, ChunkShadowTable, TwoBitGrid) and the sub-objects that the terrain's
// later parts fill (chunk grid, task lists, texture state, update state).
//
// Units: world inches, z grows downward (a smaller height is higher ground). Samples lie 96
// units apart; the grid is width x height cells (multiples of 32), a chunk 32 x 32 cells. The
// height grid holds (width + 1) x (height + 1) samples. The terrain belongs to the map of the
// main thread; nothing here takes a lock. Misuse is an assertion failure (source "TrnMap").
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Terrain/MapIter.h"
#include "Engine/Terrain/TrnChunk.h"
#include "Engine/Terrain/TrnTask.h"
#include "Engine/Terrain/TrnUpdate.h"
#include "Engine/Terrain/TrnTexBlendHi.h"
#include "Engine/Terrain/TrnTexFile.h"
#include "Base/rtl/Random.h"

#include <cstdint>

namespace ITerrain {

constexpr float TerrainSampleSpacing = 96.0f;
constexpr uint32_t TerrainChunkSize = 32;
constexpr float TerrainChunkUnits = 3072.0f;
constexpr uint32_t TerrainMaxSamples = 0x1000000; // width x height
constexpr uint32_t TerrainMaxSide = 4096;         // a flat terrain's side
constexpr uint32_t TerrainCellMaskBytes = 128;

// Load flags of a terrain.
enum : uint32_t {
    TerrainFlagGroundAtZero = 0x01,
    TerrainFlagSpecularFirst = 0x08,
    TerrainFlagTextureOption = 0x20,
};

// {smallest x, smallest y, largest x, largest y}
struct TrnRect {
    float left, bottom, right, top;
};

struct TrnBounds {
    float minimum, maximum;
};

struct TrnWorldBox {
    float x0, y0, x1, y1, zMin, zMax;
};

class ChunkShadowTable {
public:
    struct Entry {
        uint32_t length;
        const uint8_t* data;
        uint8_t* cellMask;
    };

    void Construct(uint32_t across, uint32_t down);
    void Destroy();
    // Every chunk gets the compressed all-zero mask and a zero cell mask.
    void ResetEmpty();
    // Every chunk gets length 0 and a zero cell mask.
    void ResetNone();
    // Reads one entry per chunk (u32 length, the bytes, the 128-byte cell mask) from the cursor;
    // 0 when an entry does not fit before end. The cursor moves past the entries.
    uint32_t Read(const uint8_t** cursor, const uint8_t* end);
    // Appends the entries in the same form.
    void Write(Array<uint8_t>* out) const;
    // Expands a chunk's mask into 272 x 272 bits (34 bytes a row); 1 when it decoded.
    uint32_t Decompress(uint32_t cx, uint32_t cy, uint8_t* out) const;

    uint32_t Across() const { return m_across; }
    uint32_t Down() const { return m_down; }
    const Entry& At(uint32_t cx, uint32_t cy) const { return m_entries[cx + cy * m_across]; }

private:
    uint32_t m_across = 0;
    uint32_t m_down = 0;
    Array<Entry> m_entries;
    Array<uint8_t> m_bytes;
    Array<uint8_t> m_cellMasks;
};

struct TwoBitGrid {
    uint32_t width = 0;
    uint32_t height = 0;
    Array<uint8_t> bytes; // width / 4 bytes a row
    uint32_t Code(uint32_t x, uint32_t y) const { return (bytes[y * (width / 4) + x / 4] >> (2 * (x % 4))) & 3u; }
};

class CTerrainMap {
public:
    void Construct(uint32_t width, uint32_t height);
    void Destroy();
    void SetMaterialFlags(uint32_t count, const uint32_t* values);
    void SetMaterialBytes(uint32_t count, const uint8_t* bytes);
    // Chunk rectangle, x1 and y1 exclusive.
    void UpdateChunkBounds(uint32_t cx0, uint32_t cy0, uint32_t cx1, uint32_t cy1);
    void UpdateAllChunkBounds();
    TrnWorldBox GetChunkBox(uint32_t cx, uint32_t cy, const TrnRect& world) const;

    uint32_t width = 0;
    uint32_t height = 0;
    MapBlockGrid<float> heights;
    Array<TrnBounds> bounds;
    MapBlockGrid<uint8_t> materials;
    Array<uint32_t> materialFlags;
    Array<uint8_t> materialBytes;
    MapBlockGrid<uint8_t> intensity;
    ChunkShadowTable shadows;
    TwoBitGrid twoBit;
};

// ---- Sub-objects of the terrain's later parts --------------------------------------------
// The update driver's state (TrnUpdate.h) follows the chunk grid and the task lists.
// The texture state: the registry of the terrain texture files and their atlas, the lighting
// of the Terrain chunk's header, the texture mode, option and quality, the specular values and
// the work buffers of the chunk texture task (TrnTex.cpp).
struct TrnTexFileTraits {
    using Key = const wchar_t*;
    static uint32_t HashOf(const Key& key);
    static bool Matches(const TrnTexFileEntry& e, const Key& key);
};

struct TrnTex {
    TrnTex() = default;
    TrnTex(const TrnTex&) = delete;
    TrnTex& operator=(const TrnTex&) = delete;

    uint32_t mode = 0;   // 0 normal, 1 one texture over the whole map
    uint32_t option = 0; // the second material body of each pair
    HGrTexture mapTexture = HGrTexture::None;
    uint32_t quality = 2;
    float ambient = 0.55f;
    float diffuse = 0.7f;
    uint32_t lightColor = 0; // R5G6B5 in both halves
    float elevation = 0.6981317f;
    float cosElevation = 0.76604444f;
    float sinElevation = 0.64278761f;
    Array<uint16_t> colors; // average colour per texture file
    TrnTexBlendHi atlas;
    Hash<TrnTexFileEntry, TrnTexFileTraits> registry;
    Lcg cells;
    uint8_t cornerCodes[1024] = {};
    int32_t codesColumn = -1, codesRow = -1;
    Array<uint8_t> shadowMask;  // 9,248 bytes (interactive only)
    Array<uint8_t> lightBuffer; // 65,536 bytes (interactive only)
    ImgMipChain* lightImage = nullptr;
    ImgMipChain* lowImage = nullptr;
    int32_t texturingLevel = -1; // the texture level the chunk being textured began with
    uint32_t variants[3] = {1, 1, 1}; // 1 untested, 2 validated, 0 failed
    float shiny[4] = {};               // normal scale, shiny height, shiny scale, shiny strength
    HGrTexture shinyTexture = HGrTexture::None;
    Array<wchar_t> specularName;
    Array<wchar_t> files; // names each ending with 0, the list ending with an empty name
    uint32_t fileCount = 0;
    uint32_t logged = 0; // problems of this terrain's data already logged (bits)
};

class CTerrain {
public:
    void Construct(uint32_t width, uint32_t height, const TrnRect& rect, uint32_t flags);
    void ResetFlat();

    uint32_t reserved = 0;
    uint32_t showBorders = 0; // chunk border display
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t chunksAcross = 0;
    int32_t chunksDown = 0;
    uint32_t loadFlags = 0;
    TrnRect rect{};
    CTerrainMap map;
    TrnChunkGrid chunkGrid;
    TrnTaskList tasks;
    TrnTex tex;
    TrnUpdateState update;
};

} // namespace ITerrain
