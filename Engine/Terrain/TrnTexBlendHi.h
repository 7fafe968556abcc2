// TrnTexBlendHi: the terrain texture atlas (every terrain texture in one 256 x 256 slot of one
// texture, plus a transparent solid slot) and the layers of a cell: the cell's corners are
// ranked by their materials' blend ranks; the lowest-ranked corner's texture is the opaque
// base, and runs of higher-ranked corners lay their textures over it through the alpha masks in
// the quadrants of their own texture (TrnTexPieceTable). Full-detail chunks carry the three
// layers as atlas coordinates in every cell vertex.
//
// Corner k of cell (x, y): 0 (x, y), 1 (x + 1, y), 2 (x, y + 1), 3 (x + 1, y + 1). Corner code:
// four 2-bit corner numbers from the lowest rank up. Layer code: low 16 bits the texture index,
// high 16 bits a quadrant code (0..3, + 0x8000 turned 180 degrees), 0xFFFF none.
//
// Main thread; no lock. Misuse (more than 63 textures, more slots than the atlas has) is an
// assertion failure (source "TrnTexBlendHi").
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

namespace ITerrain {

class CTerrain;
class TrnTexFileEntry;
struct TrnTex;
struct TrnFullVertex;

constexpr uint32_t TrnTexMaxFiles = 63;
constexpr uint32_t TrnTexLayerNone = 0xFFFF0000u;

// Quadrant codes by corner mask: first and second (-1 none).
extern const int32_t TrnTexPieceTable[16][2];

class TrnTexBlendHi {
public:
    TrnTexBlendHi() = default;
    TrnTexBlendHi(const TrnTexBlendHi&) = delete;
    TrnTexBlendHi& operator=(const TrnTexBlendHi&) = delete;
    ~TrnTexBlendHi() { Release(); }

    // Rebuilds the atlas for n (< 64) textures plus the solid slot (slot 0).
    void Reset(uint32_t n);
    // Gives the entry the next slot and copies its full image there (the entry gives it up).
    void Add(TrnTexFileEntry* entry);
    // Closes the atlas.
    void Release();

    HGrTexture atlas = HGrTexture::None;
    float u = 0.0f, v = 0.0f;           // the next slot's origin
    float solidU = 0.0f, solidV = 0.0f; // the solid slot's origin
    uint32_t columns = 0, rows = 0;
    float du = 0.0f, dv = 0.0f;         // slot size
    float tu = 0.0f, tv = 0.0f;         // texel size
    float solidCu = 0.0f, solidCv = 0.0f;
    float su = 0.0f, sv = 0.0f;         // quad size
    float quadrant[4][2] = {};          // quadrant origins within a slot
    uint32_t column = 0, row = 0;
    Array<TrnTexFileEntry*> entries;    // by texture index (owned by the registry)

private:
    void Advance();
};

// The layer codes of a cell: layer 0 the base (its quadrant the rotation), layers 1 and 2 the
// runs of higher ranks (or none). rotation 0: random (the state's generator); the generator is
// advanced once either way.
void TrnTexCellLayerCodes(TrnTex* tex, const CTerrain* terrain, const uint8_t materials[4], uint32_t code,
                          uint32_t rotation, uint32_t layers[3]);
// Writes the three atlas coordinate pairs of a cell's four vertices (corners 0 to 3 in order).
void TrnTexCellLayers(TrnTex* tex, const CTerrain* terrain, const uint8_t materials[4], uint32_t code,
                      uint32_t rotation, TrnFullVertex* vertices);
// Fills the state's 1,024 corner codes for the chunk unless they are already its.
void TrnTexCornerCodes(TrnTex* tex, const CTerrain* terrain, uint32_t column, uint32_t row);
// The corner code of four rank values (the fixed exchange network).
uint8_t TrnTexCornerCode(const uint32_t ranks[4]);
// The blend rank of a material (its byte in the material table; 0 beyond the table).
uint32_t TrnTexRank(const CTerrain* terrain, uint32_t material);
// Seeds the cell generator for a chunk: row XOR (column << 16).
void TrnTexSeedCells(TrnTex* tex, uint32_t column, uint32_t row);

} // namespace ITerrain
