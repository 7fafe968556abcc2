// Baked terrain light: the light cell kernels, the shadow step (the chunk's shadow mask
// expanded into the state's sample mask), the light slices into the light byte buffer and the
// DXT5 encode of the light image with its mip chain built in place in that buffer.
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnTask.h"
#include "Engine/Terrain/TrnTexSteps.h"

#include <cstring>

namespace ITerrain {

namespace {

const char kSource[] = "TrnTexLight";

constexpr uint32_t kMaskPitch = 34;
// 272 rows of 34 bytes: the chunk's 256 x 256 samples at one bit each, with a border of 8 samples
// on every side for the kernels that look past their cell.
constexpr uint32_t kMaskBytes = 9248;
// Values of task->extra below this count finished light slices; from this value on, the light step
// encodes.
constexpr uint32_t kEncodeProgress = 0x10000;

struct BitCounts {
    uint8_t v[256];
    constexpr BitCounts() : v() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t n = 0;
            for (uint32_t b = i; b; b &= b - 1) ++n;
            v[i] = uint8_t(n);
        }
    }
};
constexpr BitCounts kBitCounts;

// Sample (x, y) of the cell, x and y from -1 to 8 (neighbouring cells' samples at -1 and 8).
inline uint32_t Sample(const uint8_t* rows, int32_t x, int32_t y) {
    // The leftmost sample is the highest bit. x = -1 gives byte -1 and bit 0, the last sample of
    // the cell to the left; a division would round to byte 0 instead.
    const int32_t byte = x >> 3; // floor
    const uint32_t bit = 7u - uint32_t(x & 7);
    return (rows[y * int32_t(kMaskPitch) + byte] >> bit) & 1u;
}

// k of n parts are shadowed: shadow 0, value 200, k = 4 and n = 16 give 150. The division
// truncates, and k must not exceed n, as n - k is unsigned.
inline uint8_t Blend(uint32_t shadow, uint32_t value, uint32_t k, uint32_t n) {
    return uint8_t((k * shadow + (n - k) * value) / n);
}

// One texel a sample. The base is the bilinear mix of the four corners with weights that sum to
// 64, so + 32 rounds it. The shadow share comes from a 3 x 3 filter whose shift gives 4 to the
// centre, 2 to the sides and 1 to the diagonals, 16 in all, which softens shadow edges across cell
// borders.
void Kernel8(const TrnLightCell* c) {
    const uint32_t* v = c->corner;
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const uint32_t base = (v[0] * (8 - x) * (8 - y) + v[1] * x * (8 - y) + v[2] * (8 - x) * y +
                                   v[3] * uint32_t(x * y) + 32) >> 6;
            uint32_t k = 0;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx)
                    k += Sample(c->rows, x + dx, y + dy) << ((dx == 0) + (dy == 0));
            c->out[uint32_t(y) * c->pitch + uint32_t(x)] = Blend(c->shadow, base, k, 16);
        }
}

// One texel for 2 x 2 samples. Each group holds a count of 0 to 4 and the same 3 x 3 weights
// apply, so k reaches 4 * 16 = 64. The outer groups read samples -2 to 9, still inside the mask's
// border.
void Kernel4(const TrnLightCell* c) {
    const uint32_t* v = c->corner;
    // Shadowed samples of each 2 x 2 group, groups -1..4 each way.
    uint32_t group[6][6];
    for (int32_t gy = -1; gy <= 4; ++gy)
        for (int32_t gx = -1; gx <= 4; ++gx)
            group[gy + 1][gx + 1] = Sample(c->rows, 2 * gx, 2 * gy) + Sample(c->rows, 2 * gx + 1, 2 * gy) +
                                    Sample(c->rows, 2 * gx, 2 * gy + 1) + Sample(c->rows, 2 * gx + 1, 2 * gy + 1);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            const uint32_t base = (v[0] * (4 - x) * (4 - y) + v[1] * x * (4 - y) + v[2] * (4 - x) * y +
                                   v[3] * uint32_t(x * y) + 8) >> 4;
            uint32_t k = 0;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) k += group[y + 1 + dy][x + 1 + dx] << ((dx == 0) + (dy == 0));
            c->out[uint32_t(y) * c->pitch + uint32_t(x)] = Blend(c->shadow, base, k, 64);
        }
}

// One texel for 4 x 4 samples, counted within the cell without a filter. Bits 7 to 4 of a row byte
// are the left half. The last base value is the midpoint between corners 1 and 2, so corner 3
// plays no part.
void Kernel2(const TrnLightCell* c) {
    const uint32_t* v = c->corner;
    const uint32_t base[4] = {v[0], (v[0] + v[1] + 1) / 2, (v[0] + v[2] + 1) / 2, (v[1] + v[2] + 1) / 2};
    for (uint32_t ty = 0; ty < 2; ++ty)
        for (uint32_t tx = 0; tx < 2; ++tx) {
            uint32_t k = 0;
            for (uint32_t r = 4 * ty; r < 4 * ty + 4; ++r) {
                const uint32_t byte = c->rows[r * kMaskPitch];
                k += kBitCounts.v[tx ? byte & 0x0Fu : byte >> 4];
            }
            c->out[ty * c->pitch + tx] = Blend(c->shadow, base[2 * ty + tx], k, 16);
        }
}

void Kernel1(const TrnLightCell* c) {
    uint32_t k = 0;
    for (uint32_t r = 0; r < 8; ++r) k += kBitCounts.v[c->rows[r * kMaskPitch]];
    c->out[0] = Blend(c->shadow, c->corner[0], k, 64);
}

// On 0 nothing has been taken or changed, so the caller can return and repeat the same step later.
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
    return c;
}

uint32_t Level(const TrnChunk* c, int line) {
    ED_ASSERT(c->textureLevel >= 0 && c->textureLevel <= 3, kSource, line);
    return uint32_t(c->textureLevel);
}

} // namespace

// B2, B4 and B6 cover 2, 4 and 6 low bits, and the four B6 blocks stand for the top two bits.
// Entry 193 (11000001) lies in B6(2) and adds 1 for its lowest bit, giving 3.
const uint8_t TrnBitCount[256] = {
#define B2(n) n, n + 1, n + 1, n + 2
#define B4(n) B2(n), B2(n + 1), B2(n + 1), B2(n + 2)
#define B6(n) B4(n), B4(n + 1), B4(n + 1), B4(n + 2)
    B6(0), B6(1), B6(1), B6(2)
#undef B6
#undef B4
#undef B2
};

// Indexed by texture level; entry L writes a square of 8 >> L texels a side.
const TrnLightKernel TrnLightKernels[4] = {Kernel8, Kernel4, Kernel2, Kernel1};

// Stores 255 - value as DXT5 alpha. The first endpoint is the larger one, which selects the
// eight-step mode, and kIndex maps steps 0 to 7 to that mode's index order. For values 100 to 170
// the endpoints are 155 and 85; value 120 gives step 2, index 3, which decodes to 135 = 255 - 120.
// A flat block has r = 0, so all its texels use the first endpoint.
void TrnTexEncodeLightBlock(const uint8_t values[16], uint32_t colorWord, uint8_t out[16]) {
    static const uint8_t kIndex[8] = {0, 2, 3, 4, 5, 6, 7, 1};
    uint32_t lo = 255, hi = 0;
    for (uint32_t t = 0; t < 16; ++t) {
        if (values[t] < lo) lo = values[t];
        if (values[t] > hi) hi = values[t];
    }
    // Reciprocal of the value range: 7 steps over it in 16 fraction bits.
    const uint32_t range = hi - lo, r = range ? 0x70000u / range : 0u;
    out[0] = uint8_t(255 - lo);
    out[1] = uint8_t(255 - hi);
    uint64_t bits = 0;
    for (uint32_t t = 0; t < 16; ++t) {
        uint32_t p = ((values[t] - lo) * r + 0x8000u) >> 16;
        if (p > 7) p = 7;
        bits |= uint64_t(kIndex[p]) << (3 * t);
    }
    for (uint32_t i = 0; i < 6; ++i) out[2 + i] = uint8_t(bits >> (8 * i));
    for (uint32_t i = 0; i < 4; ++i) out[8 + i] = uint8_t(colorWord >> (8 * i));
    // Colour indices of 0 give every texel the first endpoint, the low 16 bits of colorWord.
    out[12] = out[13] = out[14] = out[15] = 0;
}

uint32_t TrnTexShadowStep(TrnTex* tex, CTerrain* t, TextureTask* task, int32_t* budget) {
    ED_ASSERT(tex != nullptr && t != nullptr && task != nullptr, kSource, 100);
    TaskChunk(t, task, 101);
    if (!Charge(budget, 300, 300)) return 0;
    if (tex->shadowMask.Count() < kMaskBytes) tex->shadowMask.Extend(kMaskBytes - tex->shadowMask.Count(), true);
    // A failed decompression leaves a cleared mask, so the chunk is lit without shadows rather
    // than with leftover bits.
    if (!t->map.shadows.Decompress(task->x, task->y, tex->shadowMask.Data())) {
        std::memset(tex->shadowMask.Data(), 0, kMaskBytes);
        LogPrintfA(2, "Shadow decompression failure");
    }
    task->step = 2;
    // The light step reads extra as its slice number, so it has to begin at 0.
    task->extra = 0;
    return 1;
}

// Each call does one slice of cells or, once all slices are done, the whole encode; level 0 takes
// two slices of 16 cell rows. The texels wait in tex->lightBuffer between calls, so neither that
// buffer nor the chunk's texture level may change until the encode is done: the level sets pitch,
// costs and slice count.
uint32_t TrnTexLightStep(TrnTex* tex, CTerrain* t, TextureTask* task, int32_t* budget) {
    ED_ASSERT(tex != nullptr && t != nullptr && task != nullptr, kSource, 200);
    TrnChunk* c = TaskChunk(t, task, 201);
    const uint32_t L = Level(c, 202);
    const uint32_t pitch = 256u >> L, side = 8u >> L;
    if (tex->lightBuffer.Count() < 65536) tex->lightBuffer.Extend(65536 - tex->lightBuffer.Count(), true);
    if (tex->shadowMask.Count() < kMaskBytes) tex->shadowMask.Extend(kMaskBytes - tex->shadowMask.Count(), true);
    uint8_t* buffer = tex->lightBuffer.Data();
    const uint32_t p = task->extra;
    if (p < kEncodeProgress) {
        static const uint32_t kCost[4] = {1000, 1000, 210, 125}, kSlices[4] = {2, 1, 1, 1};
        if (!Charge(budget, kCost[L], kCost[L])) return 0;
        ED_ASSERT(p < kSlices[L], kSource, 210);
        const uint32_t rows = 32 / kSlices[L], first = p * rows;
        const uint8_t* cellMask = t->map.shadows.At(task->x, task->y).cellMask;
        const uint32_t x0 = 32 * task->x, y0 = 32 * task->y;
        for (uint32_t j = first; j < first + rows; ++j)
            for (uint32_t i = 0; i < 32; ++i) {
                uint8_t* out = buffer + j * side * pitch + i * side;
                // A set bit marks a cell to be filled with 0, the same value as full shadow,
                // without running a kernel. Cell (10, 3) is byte 13, bit 0x20.
                if (cellMask && (cellMask[j * 4 + i / 8] & (0x80u >> (i % 8)))) {
                    for (uint32_t y = 0; y < side; ++y) std::memset(out + y * pitch, 0, side);
                    continue;
                }
                TrnLightCell cell;
                cell.shadow = 0;
                cell.corner[0] = *t->map.intensity.At(x0 + i, y0 + j);
                cell.corner[1] = *t->map.intensity.At(x0 + i + 1, y0 + j);
                cell.corner[2] = *t->map.intensity.At(x0 + i, y0 + j + 1);
                cell.corner[3] = *t->map.intensity.At(x0 + i + 1, y0 + j + 1);
                // Skips the 8 border rows and the border byte; a cell is one byte wide and 8 rows
                // high.
                cell.rows = tex->shadowMask.Data() + (8 + 8 * j) * kMaskPitch + 1 + i;
                cell.out = out;
                cell.pitch = pitch;
                TrnLightKernels[L](&cell);
            }
        task->extra = p + 1 == kSlices[L] ? kEncodeProgress : p + 1;
        return 1;
    }
    ED_ASSERT(p < 0x20000u, kSource, 220);
    static const uint32_t kEncodeCost[4] = {1000, 601, 151, 38};
    if (!Charge(budget, kEncodeCost[L], kEncodeCost[L])) return 0;
    // An image still held here would be lost by the assignment; FromImage clears the pointer when
    // a texture takes the image.
    ED_ASSERT(tex->lightImage == nullptr, kSource, 221);
    const ImgSize size{pitch, pitch};
    tex->lightImage = GrImageCreate(ImgFormat::Dxt5, size, 0, nullptr);
    const uint32_t levels = GrImageGetLevelCount(size);
    uint8_t** level = ImgMemLevels(tex->lightImage);
    for (uint32_t l = 0; l < levels; ++l) {
        const uint32_t s = pitch >> l, blocks = s >= 4 ? s / 4 : 1;
        uint8_t* dst = level[l];
        for (uint32_t by = 0; by < blocks; ++by)
            for (uint32_t bx = 0; bx < blocks; ++bx, dst += 16) {
                // A level smaller than a block repeats its edge texels.
                uint8_t v[16];
                for (uint32_t y = 0; y < 4; ++y)
                    for (uint32_t x = 0; x < 4; ++x) {
                        const uint32_t sx = 4 * bx + x < s ? 4 * bx + x : s - 1;
                        const uint32_t sy = 4 * by + y < s ? 4 * by + y : s - 1;
                        v[4 * y + x] = buffer[sy * pitch + sx];
                    }
                TrnTexEncodeLightBlock(v, tex->lightColor, dst);
                // The next level in place: 2 x 2 averages at half the block's coordinates.
                if (s >= 2) {
                    // The averages land in a block that has already been encoded, or in the
                    // current one, whose texels are safe in v, so no unread texel is overwritten.
                    // Level size 2 yields a single texel. The pitch stays the same while the used
                    // area halves, and the light values are gone afterwards.
                    const uint32_t n = s >= 4 ? 2 : 1;
                    for (uint32_t gy = 0; gy < n; ++gy)
                        for (uint32_t gx = 0; gx < n; ++gx) {
                            const uint32_t t0 = 8 * gy + 2 * gx;
                            buffer[(2 * by + gy) * pitch + 2 * bx + gx] =
                                uint8_t((v[t0] + v[t0 + 1] + v[t0 + 4] + v[t0 + 5]) >> 2);
                        }
                }
            }
    }
    task->extra = 0;
    task->step = (c->flags & TrnChunkFullDetail) ? 5 : 3;
    return 1;
}

} // namespace ITerrain
