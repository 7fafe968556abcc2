// The low-detail chunk texture: a DXT1 image composed block by block from the piece images of
// the terrain textures (TrnDxtBlend), in slices of cell rows, then its lower mip levels made by
// reducing 2 x 2 blocks.
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnDxtBlend.h"
#include "Engine/Terrain/TrnTask.h"
#include "Engine/Terrain/TrnTexSteps.h"

#include <cstring>

namespace ITerrain {

namespace {

const char kSource[] = "TrnTexBlendLo";

// Problems of a terrain's data logged once per terrain (bits beside TrnTexBlendHi's 1 and 2).
enum : uint32_t {
    LoggedLowEntry = 4,
    LoggedLowLayers = 8,
};

// By source level d: blocks per cell row of the chunk, cell rows per slice, cost factor.
const uint32_t kBlocksPerRow[4] = {2048, 512, 128, 32};
const uint32_t kRowsPerSlice[4] = {1, 4, 16, 32};
const uint32_t kCostFactor[4] = {700, 748, 983, 1147};
// Base pieces by rotation: the masks whose only quadrant is that rotation's, unturned.
const uint32_t kBasePiece[4] = {12, 2, 5, 8};
const uint8_t kZeroRecord[16] = {};

uint32_t Charge(int32_t* budget, uint32_t need, uint32_t take) {
    if (*budget < int32_t(need)) return 0;
    *budget -= int32_t(take);
    return 1;
}

TrnChunk* TaskChunk(CTerrain* t, const TextureTask* task, int line) {
    TrnChunk* c = task->x < uint32_t(t->chunksAcross) && task->y < uint32_t(t->chunksDown)
                      ? t->chunkGrid.At({task->x, task->y})
                      : nullptr;
    ED_ASSERT(c != nullptr, kSource, line);
    ED_ASSERT(c->textureLevel >= 0 && c->textureLevel <= 3, kSource, line);
    return c;
}

const TrnTexFileEntry* Entry(TrnTex* tex, uint32_t material) {
    const Array<TrnTexFileEntry*>& entries = tex->atlas.entries;
    if (material < entries.Count() && entries[material]) return entries[material];
    // A material of the map's data without a texture file: drawn with the first.
    if (!(tex->logged & LoggedLowEntry)) {
        tex->logged |= LoggedLowEntry;
        LogPrintfA(LogProblem, "Terrain: material %u has no texture file; the first one is drawn.", material);
    }
    return entries.Count() ? entries[0] : nullptr;
}

const uint8_t* PieceBlocks(const TrnTexFileEntry* e, uint32_t d, uint32_t piece, uint32_t w) {
    if (!e || !e->piece) return nullptr;
    return ImgMemLevels(e->piece)[d] + piece * w * w * 16;
}

} // namespace

void TrnTexLoCell(TrnTex* tex, const CTerrain* t, uint32_t d, const uint8_t materials[4], uint32_t code, uint32_t w,
                  uint32_t chunkRow, uint32_t rotation, uint8_t* dest) {
    ED_ASSERT(tex != nullptr && t != nullptr && materials != nullptr && dest != nullptr, kSource, 100);
    ED_ASSERT(d < 4 && w == (8u >> d), kSource, 101);
    const uint32_t next = tex->cells.Next();
    const uint32_t r = rotation ? rotation & 3u : next & 3u;
    uint32_t corner[4], rank[4];
    for (uint32_t k = 0; k < 4; ++k) {
        corner[k] = (code >> (2 * k)) & 3u;
        rank[k] = TrnTexRank(t, materials[corner[k]]);
    }
    const uint8_t* layer[3] = {PieceBlocks(Entry(tex, materials[corner[0]]), d, kBasePiece[r], w), kZeroRecord,
                               kZeroRecord};
    uint32_t step[3] = {16, 0, 0};
    if (!layer[0]) layer[0] = kZeroRecord, step[0] = 0;
    // Runs of higher ranks, each one layer: the piece of its corner mask.
    uint32_t i = 1;
    while (i < 4 && rank[i] == rank[0]) ++i;
    uint32_t count = 1;
    if (i < 4) {
        uint32_t material = materials[corner[i]], runRank = rank[i], mask = 0;
        auto emit = [&]() {
            if (count < 3) {
                if (const uint8_t* p = PieceBlocks(Entry(tex, material), d, mask, w)) layer[count] = p, step[count] = 16;
                ++count;
            } else if (!(tex->logged & LoggedLowLayers)) {
                // Four different ranks at one cell: drawn with the first three layers.
                tex->logged |= LoggedLowLayers;
                LogPrintfA(LogProblem, "Terrain: a cell needs more than three texture layers; the others are not drawn.");
            }
        };
        for (uint32_t j = i; j < 4; ++j) {
            if (rank[j] != runRank) {
                emit();
                material = materials[corner[j]], runRank = rank[j], mask = 0;
            }
            mask |= 1u << corner[j];
        }
        emit();
    }
    for (uint32_t by = 0; by < w; ++by) {
        uint8_t* out = dest + by * chunkRow * 8;
        for (uint32_t bx = 0; bx < w; ++bx, out += 8) {
            DxtLayersCombine(layer[0], layer[1], layer[2], out);
            for (uint32_t k = 0; k < 3; ++k) layer[k] += step[k];
        }
    }
}

uint32_t TrnTexBlendLoStep(TrnTex* tex, CTerrain* t, TextureTask* task, int32_t* budget) {
    ED_ASSERT(tex != nullptr && t != nullptr && task != nullptr, kSource, 200);
    const TrnChunk* c = TaskChunk(t, task, 201);
    const uint32_t L = uint32_t(c->textureLevel);
    uint32_t d = L + (task->extra >> 16), f = task->extra & 0xFFFFu;
    ED_ASSERT(d < 4 && f < 32, kSource, 202);
    uint32_t cost = (kBlocksPerRow[d] * kRowsPerSlice[d] * kCostFactor[d]) >> 10;
    if (cost > 1000) cost = 1000;
    if (!Charge(budget, cost, cost)) return 0;
    TrnTexCornerCodes(tex, t, task->x, task->y);
    if (task->extra == 0) {
        TrnTexSeedCells(tex, task->x, task->y);
        ED_ASSERT(tex->lowImage == nullptr, kSource, 210);
        tex->lowImage = GrImageCreate(ImgFormat::Dxt1, {1024u >> L, 1024u >> L}, 0, nullptr);
    }
    const uint32_t w = 8u >> d, g = kBlocksPerRow[d], chunkRow = 256u >> d;
    uint8_t* dest = ImgMemLevels(tex->lowImage)[d - L] + f * g * 8;
    const uint32_t x0 = 32 * task->x, y0 = 32 * task->y;
    for (uint32_t row = f; row < f + kRowsPerSlice[d]; ++row) {
        for (uint32_t i = 0; i < 32; ++i, dest += w * 8) {
            const uint32_t x = x0 + i, y = y0 + row;
            const uint8_t materials[4] = {*t->map.materials.At(x, y), *t->map.materials.At(x + 1, y),
                                          *t->map.materials.At(x, y + 1), *t->map.materials.At(x + 1, y + 1)};
            TrnTexLoCell(tex, t, d, materials, tex->cornerCodes[row * 32 + i], w, chunkRow, t->map.twoBit.Code(x, y),
                         dest);
        }
        dest += (w - 1) * chunkRow * 8;
    }
    f += kRowsPerSlice[d];
    if (f > 31) {
        TrnTexSeedCells(tex, task->x, task->y);
        if (d == 3) {
            task->step = 4;
            task->extra = 0;
            return 1;
        }
        f = 0;
        ++d;
    }
    task->extra = f | (d - L) << 16;
    return 1;
}

uint32_t TrnTexMipsStep(TrnTex* tex, CTerrain* t, TextureTask* task, int32_t* budget) {
    ED_ASSERT(tex != nullptr && t != nullptr && task != nullptr, kSource, 300);
    const TrnChunk* c = TaskChunk(t, task, 301);
    ED_ASSERT(tex->lowImage != nullptr, kSource, 302);
    if (!Charge(budget, 265, 265)) return 0;
    const uint32_t L = uint32_t(c->textureLevel);
    const uint32_t n = 10 - L;
    uint8_t** level = ImgMemLevels(tex->lowImage);
    for (uint32_t l = 4 - L; l <= n; ++l) {
        const uint32_t above = (256u >> L) >> (l - 1); // blocks across the level above (0: under a block)
        const uint8_t* src = level[l - 1];
        uint8_t* dst = level[l];
        if (above >= 2) {
            const uint32_t blocks = above / 2;
            for (uint32_t by = 0; by < blocks; ++by)
                for (uint32_t bx = 0; bx < blocks; ++bx)
                    DxtBlockReduce(src + (2 * by * above + 2 * bx) * 8, above, dst + (by * blocks + bx) * 8);
        } else {
            // Levels under one block: the block's texels in its top-left corner, reduced as one.
            uint8_t four[32];
            for (uint32_t k = 0; k < 4; ++k) std::memcpy(four + 8 * k, src, 8);
            DxtBlockReduce(four, 2, dst);
        }
    }
    task->step = 5;
    task->extra = 0;
    return 1;
}

} // namespace ITerrain
