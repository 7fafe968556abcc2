// ImgFlip: the flip registry, its pixel and block kernels, and ImgFlipImage.
#include "Engine/Img/ImgFlip.h"

#include "Ed/EdError.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgHeap.h"
#include "Engine/Img/ImgReg.h"

#include <cstring>
#include <utility>

namespace {

// Mirrors image levels in place. Static FlipKernel objects enter themselves in the shared registry
// at start-up, keyed by kind and flip axes; constinit makes the registry ready before their
// constructors run. ImgFlipImage turns the format into a kind, finds the kernel and runs it on the
// levels whose flipped sides are whole blocks. Smaller block levels get their single block
// remapped or take a round trip through ARGB 8888. Block kernels first reorder the texels inside
// each block, then move the blocks as if they were large pixels.
constinit ImgRegistry s_flipRegistry;

uint32_t BitHigh(uint32_t v) {
    uint32_t n = 0;
    while (v >>= 1) ++n;
    return n;
}

// Left-right and top-bottom share a hash because only fx + fy counts: kind 32 gives 5 ^ 1 ^ 128 =
// 132 for both. FindKernel must therefore compare the full key too.
uint32_t FlipHash(uint32_t kind, uint32_t fx, uint32_t fy) {
    uint32_t h = kind < 8 ? fx + fy : BitHigh(kind) ^ (fx + fy);
    return h ^ (kind << 2);
}

class FlipKernel : public ImgRegLink {
public:
    using Fn = void (*)(uint8_t* data, ImgSize size, uint32_t pitch);
    FlipKernel(uint32_t k, uint32_t x, uint32_t y, Fn f) : kind(k), flipX(x), flipY(y), fn(f) {
        // Add receives only the link, so the hash has to be in place first.
        hash = FlipHash(k, x, y);
        s_flipRegistry.Add(this);
    }
    ~FlipKernel() { s_flipRegistry.Remove(this); }
    FlipKernel(const FlipKernel&) = delete;
    FlipKernel& operator=(const FlipKernel&) = delete;

    uint32_t kind, flipX, flipY;
    Fn fn;
};

const FlipKernel* FindKernel(uint32_t kind, uint32_t fx, uint32_t fy) {
    uint32_t h = FlipHash(kind, fx, fy);
    for (ImgRegLink* l = s_flipRegistry.First(h); l; l = l->nextBucket) {
        auto* k = static_cast<FlipKernel*>(l);
        if (k->hash == h && k->kind == kind && k->flipX == fx && k->flipY == fy) return k;
    }
    return nullptr;
}

template <uint32_t N>
void SwapPixels(uint8_t* a, uint8_t* b) {
    uint8_t t[N];
    std::memcpy(t, a, N);
    std::memcpy(a, b, N);
    std::memcpy(b, t, N);
}

template <uint32_t N, bool FX, bool FY>
void FlipPixels(uint8_t* data, ImgSize size, uint32_t pitch) {
    uint32_t w = size.width, h = size.height;
    if (FX && !FY) {
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* row = data + size_t(y) * pitch;
            for (uint32_t x = 0; x < w / 2; ++x) SwapPixels<N>(row + x * N, row + (w - 1 - x) * N);
        }
    } else if (FY && !FX) {
        for (uint32_t y = 0; y < h / 2; ++y) {
            uint8_t* a = data + size_t(y) * pitch;
            uint8_t* b = data + size_t(h - 1 - y) * pitch;
            // Swaps only the w * N pixel bytes, so padding up to pitch is untouched.
            for (uint32_t x = 0; x < w * N; ++x) std::swap(a[x], b[x]);
        }
    } else {
        // Pixel i of the level (row order) with pixel w * h - 1 - i.
        uint64_t total = uint64_t(w) * h;
        // Each swap settles two pixels, so half the total is enough. In a 3x2 level pixel 0 at
        // (0,0) trades with pixel 5 at (2,1); the middle pixel of an odd total stays.
        for (uint64_t i = 0; i < total / 2; ++i) {
            uint64_t j = total - 1 - i;
            SwapPixels<N>(data + size_t(i / w) * pitch + (i % w) * N, data + size_t(j / w) * pitch + (j % w) * N);
        }
    }
}

// Texel remapping inside one block: dst texel i takes the value of texel map[i].
struct BlockLayout {
    uint32_t bytes;
    int alpha; // 0 none, 4 explicit, 8 interpolated
    bool colour;
};

constexpr BlockLayout kLayouts[4] = {{8, 0, true}, {16, 4, true}, {16, 8, true}, {8, 8, false}};

uint64_t LoadBits(const uint8_t* p, uint32_t bytes) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

void StoreBits(uint8_t* p, uint32_t bytes, uint64_t v) {
    for (uint32_t i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint64_t Remap(uint64_t bits, uint32_t width, const uint8_t map[16]) {
    uint64_t mask = (1ull << width) - 1, out = 0;
    // Reads from the original bits and builds a separate result, so no texel is overwritten before
    // it is used.
    for (uint32_t i = 0; i < 16; ++i) out |= ((bits >> (width * map[i])) & mask) << (width * i);
    return out;
}

void RemapBlock(uint8_t* block, uint32_t kind, const uint8_t map[16]) {
    const BlockLayout& l = kLayouts[kind];
    uint8_t* colour = block;
    if (l.alpha == 4) {
        StoreBits(block, 8, Remap(LoadBits(block, 8), 4, map));
        colour = block + 8;
    } else if (l.alpha == 8) {
        // The first two bytes are the end alphas and stay as they are; the other 48 bits are
        // sixteen 3-bit indices.
        StoreBits(block + 2, 6, Remap(LoadBits(block + 2, 6), 3, map));
        colour = block + 8;
    }
    // The end colours in the first four bytes keep their order; only the sixteen 2-bit indices
    // move.
    if (l.colour) StoreBits(colour + 4, 4, Remap(LoadBits(colour + 4, 4), 2, map));
}

template <uint32_t Kind, bool FX, bool FY>
void FlipBlocks(uint8_t* data, ImgSize size, uint32_t pitch) {
    // With a partly used block on a flipped axis, mirroring would bring its unused texels into the
    // visible area.
    ED_ASSERT((!FX || !(size.width & 3)) && (!FY || !(size.height & 3)), "ImgFlip", 150);
    constexpr uint32_t bb = kLayouts[Kind].bytes;
    uint8_t map[16];
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t x = i & 3, y = i >> 2;
        // Left-right alone maps texel 0 to 3, top-bottom alone maps 1 to 13, and both together map
        // 0 to 15.
        map[i] = uint8_t((FY ? 3 - y : y) * 4 + (FX ? 3 - x : x));
    }
    uint32_t cols = (size.width + 3) / 4, rows = (size.height + 3) / 4;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) RemapBlock(data + size_t(r) * pitch + c * bb, Kind, map);
    ImgSize blocks{cols, rows};
    FlipPixels<bb, FX, FY>(data, blocks, pitch);
}

#define PIXEL_KERNELS(n)                                                                       \
    FlipKernel(n * 8, 1, 0, FlipPixels<n, true, false>), FlipKernel(n * 8, 0, 1, FlipPixels<n, false, true>), \
        FlipKernel(n * 8, 1, 1, FlipPixels<n, true, true>)
#define BLOCK_KERNELS(k)                                                                          \
    FlipKernel(k, 1, 0, FlipBlocks<k, true, false>), FlipKernel(k, 0, 1, FlipBlocks<k, false, true>), \
        FlipKernel(k, 1, 1, FlipBlocks<k, true, true>)

// Block kinds 0 to 3 index kLayouts, while pixel kinds are bit counts from 8 up, so the two ranges
// cannot clash.
FlipKernel s_flipKernels[] = {PIXEL_KERNELS(1), PIXEL_KERNELS(2), PIXEL_KERNELS(3), PIXEL_KERNELS(4),
                              BLOCK_KERNELS(0), BLOCK_KERNELS(1), BLOCK_KERNELS(2), BLOCK_KERNELS(3)};

#undef PIXEL_KERNELS
#undef BLOCK_KERNELS

} // namespace

void ImgFlipImage(uint8_t* const* levels, ImgFormat format, const ImgFlipRequest& req) {
    if (!req.flipX && !req.flipY) return;
    // The registry keys hold exactly 0 or 1, so other nonzero flags are reduced to 1.
    uint32_t fx = req.flipX ? 1 : 0, fy = req.flipY ? 1 : 0;
    bool block = (ImgFmtGetFlags(format) & kImgFlagBlock4x4) != 0;
    uint32_t kind;
    switch (format) {
    case ImgFormat::Dxt1: kind = 0; break;
    case ImgFormat::Dxt2:
    case ImgFormat::Dxt3: kind = 1; break;
    case ImgFormat::Dxt4:
    case ImgFormat::Dxt5:
    case ImgFormat::Dxtl: kind = 2; break;
    case ImgFormat::Dxta: kind = 3; break;
    default:
        // A block format without its own case must stop here, or its bit count would be taken for
        // a pixel kind.
        ED_ASSERT(!block, "ImgFlip", 200);
        kind = ImgFmtGetBitsPerPixel(format);
        break;
    }
    const FlipKernel* kernel = FindKernel(kind, fx, fy);
    ED_ASSERT(kernel != nullptr, "ImgFlip", 205);
    uint32_t bw = block ? 4 : 1, bpp = ImgFmtGetBitsPerPixel(format);
    uint32_t w = req.width, h = req.height, level = 0;

    for (; level < req.levelCount; ++level) {
        if ((fx && w % bw) || (fy && h % bw)) break;
        // Bytes in one row of blocks: a DXT1 level 8 wide gives 8 * 4 * 4 / 8 = 16, two blocks of
        // 8 bytes.
        uint32_t pitch = ((w + bw - 1) & ~(bw - 1)) * bpp * bw / 8;
        kernel->fn(levels[level], {w, h}, pitch);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // Here the whole level lies in one block, so moving index bits is enough.
    for (; block && level < req.levelCount && w <= 3 && h <= 3; ++level) {
        uint8_t map[16];
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t x = i & 3, y = i >> 2;
            // Mirrors within the used w by h corner; texels outside keep their own index. For w =
            // 3 flipped left-right, 0 and 2 trade places and column 3 stays.
            map[i] = uint8_t(x < w && y < h ? (fy ? h - 1 - y : y) * 4 + (fx ? w - 1 - x : x) : i);
        }
        RemapBlock(levels[level], kind, map);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // Uncompressed formats always end here, since with bw = 1 the first loop never breaks. What
    // remains is a block level such as 8x2 flipped top-bottom.
    if (level >= req.levelCount) return;
    const FlipKernel* flip32 = FindKernel(32, fx, fy);
    ED_ASSERT(flip32 != nullptr, "ImgFlip", 228);
    // Sized for the first remaining level; later ones are no larger, so one buffer serves them
    // all.
    auto* temp = static_cast<uint8_t*>(ImgHeapAlloc(size_t(w) * h * 4, "ImgFlip", 229));
    for (; level < req.levelCount; ++level) {
        uint8_t* t[1] = {temp};
        uint8_t* l[1] = {levels[level]};
        uint32_t tp = w * 4, lp = ((w + bw - 1) & ~(bw - 1)) * bpp * bw / 8;
        ImgBltChain(t, nullptr, ImgFormat::Argb8888, &tp, l, nullptr, format, &lp, {w, h}, 1, 0, nullptr);
        flip32->fn(temp, {w, h}, tp);
        ImgBltChain(l, nullptr, format, &lp, t, nullptr, ImgFormat::Argb8888, &tp, {w, h}, 1, 0, nullptr);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    ImgHeapFree(temp);
}
