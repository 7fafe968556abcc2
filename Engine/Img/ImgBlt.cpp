// ImgBlt: the blit registry, the kernel lookup with its ARGB 8888 fallback, and the chain
// and rectangle blits.
#include "Engine/Img/ImgBlt.h"

#include "Ed/EdError.h"
#include "Engine/Img/ImgHeap.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Img/ImgMip.h"
#include "Engine/Img/ImgPal.h"
#include "Engine/Img/ImgTest.h"

namespace {

// Converts pixels between formats, for whole mip chains or for a rectangle of one. Kernels
// register themselves here under destination format, source format and mode; ImgBltFind picks a
// direct kernel or a pair that meets in ARGB 8888, and a BlitJob holds that choice with its
// temporary and palette matcher for the length of one call. ImgBltRect converts levels from the
// source while both block grids line up, and makes partly covered edge blocks and the remaining
// levels by filtering the destination's own finer level. Levels must therefore be finished in
// order, finest first.
constinit ImgRegistry s_registry;

// The kernel families live in sources of their own; naming their anchors here links them
// (and so their static registrations) into every program that blits.
} // namespace

extern const int g_imgKernUncAnchor;
extern const int g_imgKernDxtDecAnchor;
extern const int g_imgKernDxtEncAnchor;
extern const int g_imgKernBlendAnchor;
extern const int g_imgKernDxtMixAnchor;


namespace {

const int* const s_anchors[] = {&g_imgKernUncAnchor, &g_imgKernDxtDecAnchor, &g_imgKernDxtEncAnchor,
                                &g_imgKernBlendAnchor, &g_imgKernDxtMixAnchor};

// Rounds down and gives 0 for 0; for the power-of-two block sides it is used on, the result is
// exact (4 gives 2).
uint32_t Log2(uint32_t v) {
    uint32_t n = 0;
    while (v >>= 1) ++n;
    return n;
}

bool IsPow2(uint32_t v) { return v && !(v & (v - 1)); }

// Palette pointers count only for palette formats, where they are required.
const uint32_t* CheckPalette(ImgFormat format, const uint32_t* palette, int line) {
    if (ImgFmtGetFlags(format) & kImgFlagPalette) {
        ED_ASSERT(palette != nullptr, "ImgBlt", line);
        return palette;
    }
    // A pointer passed for a format without a palette is dropped, so two such formats compare as
    // having the same palette in Prepare.
    return nullptr;
}

// Bytes of one block: 4 bits per pixel in 4 x 4 blocks gives 8, and 32 bits in 1 x 1 blocks gives
// 4.
uint32_t BlockBytes(ImgFormat format) {
    ImgSize b = ImgFmtGetBlockSize(format);
    return ImgFmtGetBitsPerPixel(format) * b.width * b.height / 8;
}

// The per-call resources of a blit: the kernels, the temporary and the palette matcher.
struct BlitJob {
    ImgBltPair pair;
    uint8_t* temp = nullptr;
    uint8_t* matcher = nullptr;
    const uint32_t* destPalette = nullptr;
    const uint32_t* sourcePalette = nullptr;

    // The job owns the matcher and the temporary, so they are released on return from the blit;
    // the palettes stay the caller's.
    ~BlitJob() {
        if (matcher) ImgPalMatcherFree(matcher);
        ImgHeapFree(temp);
    }

    void Run(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch, ImgSize area) const {
        if (!pair.second) {
            pair.first->Blit(dest, destPalette, matcher, destPitch, source, sourcePalette, sourcePitch, &area);
            return;
        }
        // The temporary is packed to this area's width, whatever the pitches of the two surfaces.
        // It holds true colours, so the source palette serves only the first half and the
        // destination palette only the second.
        pair.first->Blit(temp, nullptr, nullptr, area.width * 4, source, sourcePalette, sourcePitch, &area);
        pair.second->Blit(dest, destPalette, matcher, destPitch, temp, nullptr, area.width * 4, &area);
    }
};

// Both palettes must already be set in the job: their pointers, not their contents, decide whether
// they count as the same, and the matcher is built from the destination's. tempPixels has to cover
// the largest area later given to Run.
void Prepare(BlitJob* job, ImgFormat destFormat, ImgFormat sourceFormat, uint32_t mode, uint64_t tempPixels) {
    job->pair = ImgBltFind(destFormat, sourceFormat, mode, job->destPalette == job->sourcePalette);
    if (job->pair.second) job->temp = static_cast<uint8_t*>(ImgHeapAlloc(static_cast<size_t>(tempPixels * 4), "ImgBlt", 80));
    if (job->destPalette) job->matcher = ImgPalMatcherCreate(job->destPalette);
}

// The part of a block, n / d, by which a true start lies beyond its whole block number; n stays
// below d.
struct Fraction {
    uint32_t n = 0;
    uint32_t d = 1;
};

// Halves the position v + n / d without loss. A start at block 5 becomes 2 + 1/2, then 1 + 1/4,
// then 0 + 5/8.
void HalveEdge(uint32_t* v, Fraction* f) {
    if (*v & 1) {
        f->n += f->d;
        f->d *= 2;
    } else if (f->n) {
        f->d *= 2;
    }
    *v >>= 1;
}

// Moves the finer side's start by the other side's gap (both in blocks of their side).
void AlignStarts(uint32_t* destStart, const Fraction& fd, uint32_t logD, uint32_t* srcStart, const Fraction& fs,
                 uint32_t logS) {
    // The gap is the distance from the true start up to the next whole block, and 0 when the start
    // is already on one.
    uint64_t gd = fd.n ? fd.d - fd.n : 0;
    uint64_t gs = fs.n ? fs.d - fs.n : 0;
    uint64_t den = uint64_t(fs.d) * fd.d;
    // With 4-texel destination blocks and single-texel source pixels, a destination start of 1 +
    // 1/2 blocks (texel 6) has been rounded up to block 2 (texel 8), so the source start moves
    // from 6 to 8. The unsigned subtraction and the division come out right only for starts that
    // Aligned accepted.
    if (logS < logD) *srcStart += static_cast<uint32_t>((((gd * fs.d) << (logD - logS)) - gs * fd.d) / den);
    if (logD < logS) *destStart += static_cast<uint32_t>((((gs * fd.d) << (logS - logD)) - gd * fs.d) / den);
}

// Tells whether the two starts can be brought together by moving whole blocks. It compares their
// fractions first in texels, then in blocks of the finer side, over a common denominator; the
// remainder drops whole units. Single-texel starts 5 and 4 halve to 2 + 1/2 and 2, which no whole
// step can reconcile.
bool Aligned(const Fraction& fd, uint32_t logD, const Fraction& fs, uint32_t logS) {
    uint64_t den = uint64_t(fs.d) * fd.d;
    if (((uint64_t(fd.n) << logD) * fs.d) % den != ((uint64_t(fs.n) << logS) * fd.d) % den) return false;
    if (logD > 0 || logS > 0) {
        uint32_t a = logD > logS ? logD - logS : 0;
        uint32_t b = logS > logD ? logS - logD : 0;
        if (((uint64_t(fs.d) * fd.n) << a) % den != ((uint64_t(fs.n) * fd.d) << b) % den) return false;
    }
    return true;
}

} // namespace

ImgBlitter::ImgBlitter(ImgFormat dest, ImgFormat source, uint32_t m)
    : destFormat(ImgFormatIndex(dest)), sourceFormat(ImgFormatIndex(source)), mode(m) {
    // The registry files the kernel by this hash, so it must be set before Add.
    hash = ImgBltHash(destFormat, sourceFormat, mode);
    s_registry.Add(this);
}

ImgBlitter::~ImgBlitter() { s_registry.Remove(this); }

uint32_t ImgBltCount() { return s_registry.Count(); }

const ImgBlitter* ImgBltLookup(ImgFormat dest, ImgFormat source, uint32_t mode) {
    // Reading the anchors keeps the kernel sources linked.
    volatile int keep = *s_anchors[0] + *s_anchors[1] + *s_anchors[2] + *s_anchors[3] + *s_anchors[4];
    (void)keep;
    uint32_t d = ImgFormatIndex(dest), s = ImgFormatIndex(source);
    uint32_t hash = ImgBltHash(d, s, mode);
    for (ImgRegLink* l = s_registry.First(hash); l; l = l->nextBucket) {
        auto* b = static_cast<ImgBlitter*>(l);
        // Different triples can share a bucket or even a hash, so the formats and the mode are
        // compared too.
        if (b->hash == hash && b->destFormat == d && b->sourceFormat == s && b->mode == mode) return b;
    }
    return nullptr;
}

ImgBltPair ImgBltFind(ImgFormat dest, ImgFormat source, uint32_t mode, bool samePalette) {
    ED_ASSERT(ImgFormatIndex(dest) < kImgFormatCount && ImgFormatIndex(source) < kImgFormatCount, "ImgBlt", 150);
    // Between equal palette formats with different palettes an index means another colour, so
    // without blending the direct kernel is passed over and the pixels go through ARGB 8888.
    if (!(dest == source && !(mode & kImgBltBlend) && !samePalette)) {
        if (const ImgBlitter* direct = ImgBltLookup(dest, source, mode)) return {direct, nullptr};
    }
    // The first half is a plain conversion with mode 0; the mode belongs to the second half, the
    // only one that writes the real destination.
    const ImgBlitter* first = ImgBltLookup(ImgFormat::Argb8888, source, 0);
    const ImgBlitter* second = ImgBltLookup(dest, ImgFormat::Argb8888, mode);
    ED_ASSERT(first && second, "ImgBlt", 157);
    return {first, second};
}

// Answers false for a format out of range or a missing kernel, which are assertion failures in
// ImgBltFind.
bool ImgBltCanConvert(ImgFormat dest, ImgFormat source, uint32_t mode) {
    if (ImgFormatIndex(dest) >= kImgFormatCount || ImgFormatIndex(source) >= kImgFormatCount) return false;
    if (ImgBltLookup(dest, source, mode)) return true;
    return ImgBltLookup(ImgFormat::Argb8888, source, 0) && ImgBltLookup(dest, ImgFormat::Argb8888, mode);
}

void ImgBltCalcPitches(ImgFormat format, uint32_t width, uint32_t levelCount, uint32_t* pitches) {
    ImgSize block = ImgFmtGetBlockSize(format);
    uint32_t bpp = ImgFmtGetBitsPerPixel(format);
    for (uint32_t i = 0; i < levelCount; ++i) {
        // Shifting a 32-bit value by 32 or more is undefined, so such levels go straight to the
        // minimum width of 1.
        uint32_t w = i >= 32 ? 0 : width >> i;
        if (!w) w = 1;
        uint32_t rounded = (w + block.width - 1) & ~(block.width - 1);
        // A pitch spans one row of blocks, not of texels. Width 10 in 4 x 4 blocks at 4 bits
        // rounds up to 12 and gives 24 bytes; the next level, 5 wide, rounds to 8 and gives 16.
        pitches[i] = rounded * block.height * bpp / 8;
    }
}

void ImgBltChain(uint8_t* const* destLevels, const uint32_t* destPalette, ImgFormat destFormat,
                 const uint32_t* destPitches, const uint8_t* const* sourceLevels, const uint32_t* sourcePalette,
                 ImgFormat sourceFormat, const uint32_t* sourcePitches, ImgSize size, uint32_t levelCount,
                 uint32_t mode, uint32_t* result) {
    BlitJob job;
    job.destPalette = CheckPalette(destFormat, destPalette, 175);
    job.sourcePalette = CheckPalette(sourceFormat, sourcePalette, 176);
    // Sized for level 0, the largest, so one temporary serves the whole chain.
    Prepare(&job, destFormat, sourceFormat, mode, uint64_t(size.width) * size.height);
    for (uint32_t i = 0; i < levelCount; ++i) {
        ED_ASSERT(destLevels[i] && sourceLevels[i], "ImgBlt", 190);
        // Pitches not given are those of packed rows, level by level: a chain may have any
        // number of levels (a texture of 8192 texels a side has 14).
        ImgSize ls = ImgCalcLevelSize(size, i);
        uint32_t dp = 0, sp = 0;
        if (destPitches) dp = destPitches[i];
        else ImgBltCalcPitches(destFormat, ls.width, 1, &dp);
        if (sourcePitches) sp = sourcePitches[i];
        else ImgBltCalcPitches(sourceFormat, ls.width, 1, &sp);
        job.Run(destLevels[i], dp, sourceLevels[i], sp, ls);
    }
    if (result) *result = job.pair.second ? kImgBltChained : kImgBltDirect;
}

// Refilters a rectangle of one level, given in blocks, from the area twice as large in the level
// above it. That finer level must already hold its final pixels there.
void ImgBltMipRect(uint8_t* const* destLevels, ImgFormat destFormat, ImgSize destSize, const uint32_t* destPitches,
                   ImgSize blockSize, uint32_t blockBytes, ImgRect rect, uint32_t level) {
    ED_ASSERT(IsPow2(blockSize.width) && IsPow2(blockSize.height), "ImgBlt", 200);
    ED_ASSERT(rect.left < rect.right && rect.top < rect.bottom && level >= 1, "ImgBlt", 201);
    uint32_t pw = destSize.width >> (level - 1), ph = destSize.height >> (level - 1);
    if (!pw) pw = 1;
    if (!ph) ph = 1;
    ImgSize parent{(rect.right - rect.left) * blockSize.width * 2, (rect.bottom - rect.top) * blockSize.height * 2};
    // Levels smaller than a block cover less than the doubled rectangle: for an 8 x 8 surface in 4
    // x 4 blocks, level 2 asks for 8 texels of a parent that has only 4.
    if (parent.width > pw) parent.width = pw;
    if (parent.height > ph) parent.height = ph;
    uint8_t* levels[2] = {
        destLevels[level - 1] + 2 * rect.left * blockBytes + 2 * rect.top * destPitches[level - 1],
        destLevels[level] + rect.left * blockBytes + rect.top * destPitches[level],
    };
    uint32_t pitches[2] = {destPitches[level - 1], destPitches[level]};
    ImgMipGenerate(levels, destFormat, parent, pitches, 1, 2);
}

// Works in destination blocks. On each level the blocks wholly inside the scaled rectangle are
// converted from the source, and those it only partly covers are filtered from the finer level,
// since the source rectangle lacks some of their texels. Once nothing whole is left or the grids
// no longer line up, the remaining levels are filtered entirely.
void ImgBltRect(uint8_t* const* destLevels, const uint32_t* destPalette, ImgFormat destFormat, ImgPoint destPos,
                ImgSize destSize, const uint32_t* destPitches, const uint8_t* const* sourceLevels,
                const uint32_t* sourcePalette, ImgFormat sourceFormat, ImgRect sourceRect, ImgSize sourceSize,
                const uint32_t* sourcePitches, uint32_t levelCount, uint32_t mode, uint32_t* result) {
    BlitJob job;
    job.destPalette = CheckPalette(destFormat, destPalette, 220);
    job.sourcePalette = CheckPalette(sourceFormat, sourcePalette, 221);
    ED_ASSERT(levelCount >= 1 && levelCount <= kImgBltMaxLevels, "ImgBlt", 222);

    ImgSize db = ImgFmtGetBlockSize(destFormat), sb = ImgFmtGetBlockSize(sourceFormat);
    uint32_t lbw = Log2(db.width), lbh = Log2(db.height), lsw = Log2(sb.width), lsh = Log2(sb.height);
    uint32_t dbb = BlockBytes(destFormat), sbb = BlockBytes(sourceFormat);

    ED_ASSERT(IsPow2(destSize.width) && IsPow2(destSize.height) && IsPow2(sourceSize.width) &&
                  IsPow2(sourceSize.height),
              "ImgBlt", 229);
    ED_ASSERT(destPos.x < destSize.width && destPos.y < destSize.height, "ImgBlt", 230);
    ED_ASSERT(sourceRect.left < sourceSize.width && sourceRect.top < sourceSize.height &&
                  sourceRect.right >= sourceRect.left && sourceRect.bottom >= sourceRect.top,
              "ImgBlt", 231);
    ED_ASSERT(!((mode & kImgBltColorOnly) && (mode & kImgBltAlphaOnly)), "ImgBlt", 232);
    ED_ASSERT(!(mode & kImgBltAlphaOnly) || (ImgFmtGetFlags(destFormat) & kImgFlagColor), "ImgBlt", 233);
    ED_ASSERT(!(mode & kImgBltColorOnly) || (ImgFmtGetFlags(destFormat) & kImgFlagAlpha), "ImgBlt", 234);
    ED_ASSERT(!(destSize.width & (db.width - 1)) && !(destSize.height & (db.height - 1)) &&
                  !(sourceSize.width & (sb.width - 1)) && !(sourceSize.height & (sb.height - 1)),
              "ImgBlt", 235);

    uint32_t rw = sourceRect.right - sourceRect.left, rh = sourceRect.bottom - sourceRect.top;
    uint32_t left = destPos.x, top = destPos.y;
    // Clips to the destination by comparing against the room left, which cannot wrap because the
    // position was asserted inside. At x 48 of 64, a width of 32 is cut to 16.
    uint32_t right = left + (rw < destSize.width - left ? rw : destSize.width - left);
    uint32_t bottom = top + (rh < destSize.height - top ? rh : destSize.height - top);
    // Checked after clipping, so level 0 starts out in whole blocks with no fractions and no edge
    // strips.
    ED_ASSERT(!(left & (db.width - 1)) && !(right & (db.width - 1)) && !(top & (db.height - 1)) &&
                  !(bottom & (db.height - 1)),
              "ImgBlt", 242);
    ED_ASSERT(!(sourceRect.left & (sb.width - 1)) && !(sourceRect.right & (sb.width - 1)) &&
                  !(sourceRect.top & (sb.height - 1)) && !(sourceRect.bottom & (sb.height - 1)),
              "ImgBlt", 245);

    uint32_t dp[kImgBltMaxLevels], sp[kImgBltMaxLevels];
    if (!destPitches) {
        // Default pitches come from the full surface widths, not the rectangle's; the assertion on
        // levelCount keeps them inside the arrays.
        ImgBltCalcPitches(destFormat, destSize.width, levelCount, dp);
        destPitches = dp;
    }
    if (!sourcePitches) {
        ImgBltCalcPitches(sourceFormat, sourceSize.width, levelCount, sp);
        sourcePitches = sp;
    }
    Prepare(&job, destFormat, sourceFormat, mode, uint64_t(right - left) * (bottom - top));

    uint32_t L = left >> lbw, T = top >> lbh, R = right >> lbw, B = bottom >> lbh;
    // R and B round down to the last wholly covered block, Ro and Bo round up to take in the
    // partly covered one.
    uint32_t Ro = R, Bo = B;
    uint32_t SL = sourceRect.left >> lsw, ST = sourceRect.top >> lsh;
    Fraction fL, fT, fSL, fST;

    auto mip = [&](uint32_t l, uint32_t t, uint32_t r, uint32_t b, uint32_t level) {
        ImgBltMipRect(destLevels, destFormat, destSize, destPitches, db, dbb, {l, t, r, b}, level);
    };

    uint32_t level = 0;
    bool converting = true;
    while (converting) {
        // A start with a fraction moves up to the next whole block. Blocks 1 to 6 halve to 1/2 to
        // 3, so level 1 converts blocks 1 to 3 and filters block 0.
        uint32_t L1 = L + (fL.n ? 1 : 0), T1 = T + (fT.n ? 1 : 0);
        uint32_t SL1 = SL + (fSL.n ? 1 : 0), ST1 = ST + (fST.n ? 1 : 0);
        AlignStarts(&L1, fL, lbw, &SL1, fSL, lsw);
        AlignStarts(&T1, fT, lbh, &ST1, fST, lsh);
        if (L1 >= R || T1 >= B) {
            // Level 0 has no finer level to filter from, so an empty rectangle is an assertion
            // failure here.
            ED_ASSERT(level != 0, "ImgBlt", 275);
            break; // the remaining levels, this one included, are filtered below
        }
        ED_ASSERT(destLevels[level] && sourceLevels[level], "ImgBlt", 278);
        uint8_t* d = destLevels[level] + L1 * dbb + T1 * destPitches[level];
        const uint8_t* s = sourceLevels[level] + SL1 * sbb + ST1 * sourcePitches[level];
        job.Run(d, destPitches[level], s, sourcePitches[level], {(R - L1) * db.width, (B - T1) * db.height});

        // The top and bottom strips run the full outer width and the side strips only between
        // them, so corners are filtered once.
        if (T < T1) mip(L, T, Ro, T1, level);
        if (B < Bo) mip(L, B, Ro, Bo, level);
        if (L < L1 && T1 < B) mip(L, T1, L1, B, level);
        if (R < Ro && T1 < B) mip(R, T1, Ro, B, level);

        if (level + 1 >= levelCount) {
            // Leaves nothing for the filtering loop below.
            level = levelCount;
            break;
        }
        HalveEdge(&L, &fL);
        HalveEdge(&T, &fT);
        HalveEdge(&SL, &fSL);
        HalveEdge(&ST, &fST);
        Ro = (Ro + 1) >> 1;
        R >>= 1;
        Bo = (Bo + 1) >> 1;
        B >>= 1;
        ++level;
        // Also ends conversion when one side has shrunk below a block: a rectangle 8 x 1 in single
        // texels has B at 0 on level 1.
        if (R <= L || B <= T || !Aligned(fL, lbw, fSL, lsw) || !Aligned(fT, lbh, fST, lsh)) converting = false;
    }
    for (; level < levelCount; ++level) {
        // The edges already belong to this level on entry, so they are halved after use. Starts
        // round down and ends round up, which keeps each touched block inside the rectangle.
        mip(L, T, Ro, Bo, level);
        L >>= 1;
        T >>= 1;
        Ro = (Ro + 1) >> 1;
        Bo = (Bo + 1) >> 1;
    }
    if (result) *result = job.pair.second ? kImgBltChained : kImgBltDirect;
}
