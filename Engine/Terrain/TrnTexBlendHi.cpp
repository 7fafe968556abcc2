// The terrain texture atlas, the corner ranking and the layers of a cell.
#include "Engine/Terrain/TrnTexBlendHi.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Terrain/TrnMap.h"
#include "Engine/Terrain/TrnTexFile.h"

namespace ITerrain {

namespace {

// Lays the terrain textures out in one atlas and turns the materials at a cell's four corners into
// three atlas coordinate pairs per vertex. Reset sizes the atlas and must run before Add, which
// hands out places in call order. For a chunk, TrnTexCornerCodes sorts each cell's corners by
// rank; TrnTexCellLayerCodes groups equal ranks into layer codes, and TrnTexCellLayers looks those
// up in the atlas. The generator in TrnTex advances once per cell, so random base quadrants repeat
// only if the chunk is seeded again and its cells are visited in the same order.
const char kSource[] = "TrnTexBlendHi";

// Transparent grey: alpha 0, both colours 0x8410, indices 0.
const uint8_t kClearBlock[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};

// Problems of a terrain's data logged once per terrain.
enum : uint32_t {
    LoggedMissingEntry = 1,
    LoggedLayers = 2, // (4, 8: the low-detail texture's, TrnTexBlendLo)
};

} // namespace

uint32_t TrnTexRank(const CTerrain* t, uint32_t material) {
    const Array<uint8_t>& bytes = t->map.materialBytes;
    return material < bytes.Count() ? bytes[material] : 0;
}

// The index has bit k set when corner k belongs to the run. Mask 8 (corner 3 alone) is quadrant 3
// as it stands, and mask 1 (corner 0 alone) is the same quadrant turned, since a half turn swaps
// corners 0 and 3. Opposite corners, as in mask 6, take two pieces. Codes with 0x8000 are still
// positive in an int32_t, so a sign test finds just the -1 entries.
const int32_t TrnTexPieceTable[16][2] = {
    {0x8000, 0},  {0x8003, -1}, {1, -1},      {0x8000, -1}, {0x8001, -1}, {2, -1},      {0x8001, 1}, {2, 1},
    {3, -1},      {0x8003, 3},  {0x8002, -1}, {0x8000, 3},  {0, -1},      {0, 0x8003},  {0, 1},      {0x8002, 2},
};

// ---- Atlas ----------------------------------------------------------------------------------

void TrnTexBlendHi::Release() {
    if (atlas != HGrTexture::None) GrTextureClose(atlas);
    atlas = HGrTexture::None;
}

void TrnTexBlendHi::Reset(uint32_t n) {
    ED_ASSERT(n < 64, kSource, 100);
    Release();
    column = row = 0;
    u = v = 0.0f;
    uint32_t slots = 1, k = 0;
    while (slots < n + 1) slots <<= 1, ++k;
    // An odd power of two goes to the width: n = 5 needs 6 slots, rounded up to 8 (k = 3), which
    // gives 4 columns and 2 rows. The limit n = 63 gives 8 x 8.
    columns = 1u << (k - k / 2);
    rows = 1u << (k / 2);
    du = 1.0f / float(columns);
    dv = 1.0f / float(rows);
    tu = 1.0f / float(256 * columns);
    tv = 1.0f / float(256 * rows);
    // A quadrant is 128 texels wide; the quad starts 8.5 texels in and spans 111, ending at 119.5.
    // The equal margin on both sides keeps filtering at the top level from picking up the
    // neighbouring quadrant or slot.
    su = 0.5f * du - 17.0f * tu;
    sv = 0.5f * dv - 17.0f * tv;
    quadrant[0][0] = 8.5f * tu, quadrant[0][1] = 8.5f * tv;
    quadrant[1][0] = 0.5f * du + 8.5f * tu, quadrant[1][1] = 8.5f * tv;
    quadrant[2][0] = 8.5f * tu, quadrant[2][1] = 0.5f * dv + 8.5f * tv;
    quadrant[3][0] = 0.5f * du + 8.5f * tu, quadrant[3][1] = 0.5f * dv + 8.5f * tv;
    atlas = GrTextureCreate(ImgFormat::Dxt3, {256 * columns, 256 * rows}, 6, 0x350);
    // The solid slot: transparent, so that a missing layer draws nothing.
    ImgMipChain* clear = TrnTexFilledImage({256, 256}, TrnTexFullLevels, kClearBlock);
    HGrTexture solid = GrTextureCreateFromImage(clear, ImgFormat::Dxt3, {256, 256}, TrnTexFullLevels, kGrTexKeepPixels);
    if (atlas != HGrTexture::None && solid != HGrTexture::None)
        GrTextureBltRect(atlas, {256 * column, 256 * row}, solid, {0, 0, 256, 256}, 0, 0);
    if (solid != HGrTexture::None) GrTextureClose(solid);
    GrImageFree(clear);
    solidU = u, solidV = v;
    solidCu = u + du / 2.0f, solidCv = v + dv / 2.0f;
    Advance();
}

void TrnTexBlendHi::Add(TrnTexFileEntry* entry) {
    ED_ASSERT(entry != nullptr, kSource, 120);
    // The place is assigned and used up even when there is no image to copy, so slots follow the
    // order of the Add calls. TakeFull empties the entry, which therefore needs a new full image
    // before it can be drawn into an atlas rebuilt by Reset.
    entry->u = u, entry->v = v;
    ImgMipChain* image = entry->TakeFull();
    if (image) {
        HGrTexture t = GrTextureCreateFromImage(image, ImgFormat::Dxt3, {256, 256}, TrnTexFullLevels,
                                                kGrTexOwnImage | kGrTexKeepPixels);
        if (t != HGrTexture::None) {
            if (atlas != HGrTexture::None) GrTextureBlt(atlas, {256 * column, 256 * row}, t, 0);
            GrTextureClose(t);
        }
    }
    Advance();
}

void TrnTexBlendHi::Advance() {
    // Filling the last slot leaves row equal to rows, which is allowed; it is the next call that
    // fails here.
    ED_ASSERT(column < columns && row < rows, kSource, 130);
    ++column;
    u += du;
    if (column == columns) {
        column = 0;
        u = 0.0f;
        ++row;
        v += dv;
    }
}

// ---- Corner codes ---------------------------------------------------------------------------

uint8_t TrnTexCornerCode(const uint32_t T[4]) {
    // Five comparisons sort the corner numbers: ranks {5, 2, 2, 9} give the order 1, 2, 0, 3,
    // packed as 0xC9. Ties do not always keep corner order: {5, 5, 2, 9} gives 2, 1, 0, 3. That
    // matters because a run takes its texture from its first corner, so another sorting method
    // could change the picture where different materials share a rank.
    uint32_t a = 0, b = 1;
    if (T[1] < T[0]) a = 1, b = 0;
    uint32_t c = 2, e = 3;
    if (T[c] < T[a]) {
        const uint32_t x = a;
        a = c, c = x;
    }
    if (T[e] < T[a]) {
        const uint32_t x = a;
        a = e, e = x;
    }
    uint32_t p, q;
    if (T[c] < T[b])
        p = c, q = b;
    else
        p = b, q = c;
    uint32_t second, l;
    if (T[e] < T[p])
        second = e, l = p;
    else
        second = p, l = e;
    uint32_t third, fourth;
    if (T[l] < T[q])
        third = l, fourth = q;
    else
        third = q, fourth = l;
    return uint8_t(a | second << 2 | third << 4 | fourth << 6);
}

void TrnTexCornerCodes(TrnTex* tex, const CTerrain* t, uint32_t column, uint32_t row) {
    ED_ASSERT(tex != nullptr && t != nullptr, kSource, 200);
    ED_ASSERT(column < uint32_t(t->chunksAcross) && row < uint32_t(t->chunksDown), kSource, 201);
    // The codes are remembered by chunk position alone. After a change to the materials or ranks
    // under the same chunk, codesColumn or codesRow must be altered too, or the old codes stay in
    // use.
    if (tex->codesColumn == int32_t(column) && tex->codesRow == int32_t(row)) return;
    const uint32_t x0 = 32 * column, y0 = 32 * row;
    for (uint32_t j = 0; j < 32; ++j)
        for (uint32_t i = 0; i < 32; ++i) {
            const uint32_t ranks[4] = {TrnTexRank(t, *t->map.materials.At(x0 + i, y0 + j)),
                                       TrnTexRank(t, *t->map.materials.At(x0 + i + 1, y0 + j)),
                                       TrnTexRank(t, *t->map.materials.At(x0 + i, y0 + j + 1)),
                                       TrnTexRank(t, *t->map.materials.At(x0 + i + 1, y0 + j + 1))};
            tex->cornerCodes[j * 32 + i] = TrnTexCornerCode(ranks);
        }
    tex->codesColumn = int32_t(column);
    tex->codesRow = int32_t(row);
}

void TrnTexSeedCells(TrnTex* tex, uint32_t column, uint32_t row) {
    ED_ASSERT(tex != nullptr, kSource, 210);
    tex->cells.Seed(row ^ (column << 16));
}

// ---- Layers ---------------------------------------------------------------------------------

void TrnTexCellLayerCodes(TrnTex* tex, const CTerrain* t, const uint8_t materials[4], uint32_t code,
                          uint32_t rotation, uint32_t layers[3]) {
    ED_ASSERT(tex != nullptr && t != nullptr && materials != nullptr && layers != nullptr, kSource, 300);
    // Drawn even when the rotation is given, so that fixing one cell's rotation does not shift the
    // random quadrants of the cells after it.
    const uint32_t next = tex->cells.Next();
    const uint32_t r = rotation ? rotation & 3u : next & 3u;
    uint32_t corner[4], rank[4];
    for (uint32_t k = 0; k < 4; ++k) {
        corner[k] = (code >> (2 * k)) & 3u;
        rank[k] = TrnTexRank(t, materials[corner[k]]);
    }
    layers[0] = r << 16 | materials[corner[0]];
    layers[1] = layers[2] = TrnTexLayerNone;
    // Corners that tie with the lowest rank are covered by the base, even if their material
    // differs from corner[0]'s.
    uint32_t i = 1;
    while (i < 4 && rank[i] == rank[0]) ++i;
    if (i == 4) return;
    uint32_t count = 1, dropped = 0;
    // A run uses one layer per piece, so two opposite corners use both overlay layers. With ranks
    // {1, 3, 3, 5}, mask 6 fills layers 1 and 2 and the run of corner 3 is dropped.
    auto emit = [&](uint32_t material, uint32_t mask) {
        for (uint32_t k = 0; k < 2; ++k) {
            const int32_t piece = TrnTexPieceTable[mask][k];
            if (piece < 0) continue;
            if (count < 3)
                layers[count++] = uint32_t(piece) << 16 | material;
            else
                dropped = 1;
        }
    };
    uint32_t material = materials[corner[i]], runRank = rank[i], mask = 0;
    for (uint32_t j = i; j < 4; ++j) {
        if (rank[j] != runRank) {
            emit(material, mask);
            material = materials[corner[j]], runRank = rank[j], mask = 0;
        }
        // The bit is the corner's own number, not its place in the rank order, because the piece
        // table is indexed by position in the cell.
        mask |= 1u << corner[j];
    }
    emit(material, mask);
    // Four different ranks at one cell's corners need more layers than a vertex carries: the
    // map's data is drawn with the first three.
    if (dropped && !(tex->logged & LoggedLayers)) {
        tex->logged |= LoggedLayers;
        LogPrintfA(LogProblem, "Terrain: a cell needs more than three texture layers; the others are not drawn.");
    }
}

void TrnTexCellLayers(TrnTex* tex, const CTerrain* t, const uint8_t materials[4], uint32_t code, uint32_t rotation,
                      TrnFullVertex* vertices) {
    ED_ASSERT(vertices != nullptr, kSource, 310);
    uint32_t layers[3];
    TrnTexCellLayerCodes(tex, t, materials, code, rotation, layers);
    const TrnTexBlendHi& a = tex->atlas;
    for (uint32_t k = 0; k < 3; ++k) {
        float uv[4][2];
        if ((layers[k] >> 16) == 0xFFFFu) {
            const float cu = a.solidCu, cv = a.solidCv;
            uv[0][0] = cu, uv[0][1] = cv;
            uv[1][0] = cu + a.tu, uv[1][1] = cv;
            uv[2][0] = cu, uv[2][1] = cv + a.tv;
            uv[3][0] = cu + a.tu, uv[3][1] = cv + a.tv;
        } else {
            uint32_t index = layers[k] & 0xFFFFu;
            if (index >= a.entries.Count() || !a.entries[index]) {
                // A material of the map's data without a texture file: drawn with the first.
                if (!(tex->logged & LoggedMissingEntry)) {
                    tex->logged |= LoggedMissingEntry;
                    LogPrintfA(LogProblem, "Terrain: material %u has no texture file; the first one is drawn.", index);
                }
                index = 0;
            }
            // Entry 0 can itself be missing; the layer then falls back to the solid slot and is
            // transparent.
            const TrnTexFileEntry* e = a.entries.Count() ? a.entries[index] : nullptr;
            const uint32_t quad = (layers[k] >> 16) & 3u;
            const float U = (e ? e->u : a.solidU) + a.quadrant[quad][0];
            const float V = (e ? e->v : a.solidV) + a.quadrant[quad][1];
            const uint32_t order[4] = {0, 1, 2, 3}, turned[4] = {3, 2, 1, 0};
            // The turn bit 0x8000 of the quadrant code sits at bit 31 here. Reversing the vertex
            // order gives corner 3 the quad's origin and corner 0 its far end, which is a half
            // turn without a second copy of the texture.
            const uint32_t* o = (layers[k] & 0x80000000u) ? turned : order;
            uv[o[0]][0] = U, uv[o[0]][1] = V;
            uv[o[1]][0] = U + a.su, uv[o[1]][1] = V;
            uv[o[2]][0] = U, uv[o[2]][1] = V + a.sv;
            uv[o[3]][0] = U + a.su, uv[o[3]][1] = V + a.sv;
        }
        for (uint32_t c = 0; c < 4; ++c) {
            vertices[c].layers[2 * k] = uv[c][0];
            vertices[c].layers[2 * k + 1] = uv[c][1];
        }
    }
}

} // namespace ITerrain
