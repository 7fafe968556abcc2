// ImgMip: the mip registry, ImgMipGenerate and the kernels of the uncompressed formats.
#include "Engine/Img/ImgMip.h"

#include "Ed/EdError.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgKernel.h"

namespace {

// Finds the kernel for a format and lets it write each mip level by halving the level above.
// Kernels enter s_mipRegistry through static ImgMipRegistration objects; the registry is
// constinit, so it is ready before their constructors run, whichever source file holds them.
// ImgMipGenerate picks one of three halvings per step, HalvingKernel maps them to one Run with
// shift counts, and Run gathers two or four source pixels per result. FieldMipKernel combines
// packed pixels directly, while DxtMipKernel decodes 4x4 blocks, averages ARGB values and encodes
// again.
constinit ImgRegistry s_mipRegistry;

} // namespace

ImgMipRegistration::ImgMipRegistration(ImgFormat f, const ImgMipKernel& k) : format(ImgFormatIndex(f)), kernel(&k) {
    // hash is set before Add because ImgMipFindKernel looks links up by format index. The
    // registration keeps the kernel's address, so the kernel must outlive it.
    hash = format;
    s_mipRegistry.Add(this);
}

ImgMipRegistration::~ImgMipRegistration() { s_mipRegistry.Remove(this); }

const ImgMipKernel* ImgMipFindKernel(ImgFormat format) {
    uint32_t f = ImgFormatIndex(format);
    for (ImgRegLink* l = s_mipRegistry.First(f); l; l = l->nextBucket) {
        auto* r = static_cast<ImgMipRegistration*>(l);
        if (r->hash == f && r->format == f) return r->kernel;
    }
    return nullptr;
}

void ImgMipGenerate(uint8_t* const* levels, ImgFormat format, ImgSize size, const uint32_t* pitches,
                    uint32_t firstLevel, uint32_t endLevel) {
    // Palette indices are not colours, so their average would name an unrelated entry.
    ED_ASSERT(!(ImgFmtGetFlags(format) & kImgFlagPalette), "ImgMip", 40);
    ED_ASSERT(firstLevel != 0 && endLevel >= firstLevel, "ImgMip", 41);
    const ImgMipKernel* kernel = ImgMipFindKernel(format);
    ED_ASSERT(kernel != nullptr, "ImgMip", 43);
    uint32_t shift = firstLevel - 1;
    // Recovers the size of the level above firstLevel: 256x64 with firstLevel 3 shifts by 2 to
    // 64x16. Shifting a 32-bit value by 32 or more is undefined, hence the guard; the next lines
    // lift a zero to 1.
    ImgSize src{shift >= 32 ? 1 : size.width >> shift, shift >= 32 ? 1 : size.height >> shift};
    if (!src.width) src.width = 1;
    if (!src.height) src.height = 1;
    uint32_t srcPitch = pitches ? pitches[firstLevel - 1] : 0;
    for (uint32_t level = firstLevel; level < endLevel; ++level) {
        // Kernels take pixels in pairs, so an odd side above 1 would lose its last column or row.
        // A 6x6 level yields 3x3, and the step after that asserts.
        ED_ASSERT((src.width == 1 || !(src.width & 1)) && (src.height == 1 || !(src.height & 1)), "ImgMip", 50);
        ImgSize dst{src.width > 1 ? src.width / 2 : 1, src.height > 1 ? src.height / 2 : 1};
        uint32_t dstPitch = pitches ? pitches[level] : 0;
        if (src.width == 1) {
            // A 1x1 source has nothing left to halve, so endLevel must not run past the full
            // chain.
            ED_ASSERT(src.height > 1, "ImgMip", 54);
            kernel->HalveHeight(levels[level], dstPitch, dst, levels[level - 1], srcPitch);
        } else if (src.height > 1) {
            kernel->HalveBoth(levels[level], dstPitch, dst, levels[level - 1], srcPitch);
        } else {
            kernel->HalveWidth(levels[level], dstPitch, dst, levels[level - 1], srcPitch);
        }
        src = dst;
        srcPitch = dstPitch;
    }
}

namespace {

using F = ImgFormat;

// The three halvings of a kernel K, all through K::Run(..., dx, dy) with dx, dy the
// halvings of width and height.
template <class K>
class HalvingKernel : public ImgMipKernel {
public:
    void HalveBoth(uint8_t* dest, uint32_t destPitch, ImgSize size, const uint8_t* source,
                   uint32_t sourcePitch) const override {
        Self().Run(dest, destPitch, size, source, sourcePitch, 1, 1);
    }
    void HalveWidth(uint8_t* dest, uint32_t destPitch, ImgSize size, const uint8_t* source,
                    uint32_t sourcePitch) const override {
        Self().Run(dest, destPitch, size, source, sourcePitch, 1, 0);
    }
    void HalveHeight(uint8_t* dest, uint32_t destPitch, ImgSize size, const uint8_t* source,
                     uint32_t sourcePitch) const override {
        Self().Run(dest, destPitch, size, source, sourcePitch, 0, 1);
    }

private:
    const K& Self() const { return static_cast<const K&>(*this); }
};

// Average treats the fields alike. Where alpha differs between the pixels, Alpha weights the
// colours by it and OneBit takes colour from the opaque pixels alone.
enum class Rule { Average, Alpha, OneBit };

// A pixel layout: bytes per pixel and up to four fields; the alpha field (if any) is last.
struct Layout {
    uint32_t bytes;
    uint32_t fields;
    uint32_t shift[4];
    uint32_t width[4];
    Rule rule;
    uint32_t keepMask; // bits kept at zero in results outside the fields
};

// Goes byte by byte, so a 3-byte pixel at the end of a buffer is read without touching the byte
// after it.
inline uint32_t LoadPixel(const uint8_t* p, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

inline void StorePixel(uint8_t* p, uint32_t bytes, uint32_t v) {
    for (uint32_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Combine(const Layout& l, const uint32_t* px, uint32_t n) {
    uint32_t f[4][4];
    for (uint32_t k = 0; k < n; ++k)
        for (uint32_t i = 0; i < l.fields; ++i) f[k][i] = (px[k] >> l.shift[i]) & ((1u << l.width[i]) - 1);
    uint32_t out = 0;
    uint32_t colorFields = l.rule == Rule::Average ? l.fields : l.fields - 1;
    uint32_t ai = l.fields - 1;
    bool equal = true;
    if (l.rule != Rule::Average)
        for (uint32_t k = 1; k < n; ++k) equal = equal && f[k][ai] == f[0][ai];
    // Equal alpha makes weighting pointless, and this branch also takes the case where all alphas
    // are 0, which would divide by zero below. The mean is rounded: 10, 11, 11, 11 gives (43 + 2)
    // / 4 = 11.
    if (l.rule == Rule::Average || equal) {
        for (uint32_t i = 0; i < colorFields; ++i) {
            uint32_t s = 0;
            for (uint32_t k = 0; k < n; ++k) s += f[k][i];
            out |= ((s + n / 2) / n) << l.shift[i];
        }
        if (l.rule != Rule::Average) out |= f[0][ai] << l.shift[ai];
        return out;
    }
    if (l.rule == Rule::Alpha) {
        uint32_t sa = 0;
        for (uint32_t k = 0; k < n; ++k) sa += f[k][ai];
        ED_ASSERT(sa != 0, "ImgMip", 120);
        for (uint32_t i = 0; i < colorFields; ++i) {
            uint32_t s = 0;
            // Weighting keeps the colour of transparent pixels out of the result: 200 at alpha 255
            // with 100 at alpha 0 gives 51000 / 255 = 200, and an alpha of 255 / 2 = 127. The
            // alphas differ here, so sa is above zero. These divisions truncate.
            for (uint32_t k = 0; k < n; ++k) s += f[k][i] * f[k][ai];
            out |= (s / sa) << l.shift[i];
        }
        return out | (sa / n) << l.shift[ai];
    }
    // One-bit alpha that differs.
    if (n == 2) return f[0][ai] ? px[0] & ~l.keepMask : px[1] & ~l.keepMask;
    // Four pixels with mixed bits hold 1 to 3 opaque ones, so the division is defined. Two or more
    // set the alpha bit; a single one gives its colour with the bit clear.
    uint32_t opaque = 0;
    for (uint32_t k = 0; k < n; ++k) opaque += f[k][ai];
    for (uint32_t i = 0; i < colorFields; ++i) {
        uint32_t s = 0;
        for (uint32_t k = 0; k < n; ++k)
            if (f[k][ai]) s += f[k][i];
        out |= (s / opaque) << l.shift[i];
    }
    return out | (opaque >= 2 ? 1u : 0u) << l.shift[ai];
}

class FieldMipKernel final : public HalvingKernel<FieldMipKernel> {
public:
    constexpr explicit FieldMipKernel(const Layout& layout) : m_l(layout) {}

private:
    friend HalvingKernel<FieldMipKernel>;
    void Run(uint8_t* dest, uint32_t destPitch, ImgSize size, const uint8_t* source, uint32_t sourcePitch,
             uint32_t dx, uint32_t dy) const {
        uint32_t bpp = m_l.bytes;
        uint32_t srcWidth = size.width << dx;
        // A pitch of 0, which ImgMipGenerate passes when it has no pitch table, means rows without
        // padding.
        if (!destPitch) destPitch = size.width * bpp;
        if (!sourcePitch) sourcePitch = srcWidth * bpp;
        for (uint32_t y = 0; y < size.height; ++y) {
            const uint8_t* s0 = source + size_t(y << dy) * sourcePitch;
            const uint8_t* s1 = dy ? s0 + sourcePitch : s0;
            uint8_t* d = dest + size_t(y) * destPitch;
            for (uint32_t x = 0; x < size.width; ++x) {
                uint32_t px[4], n = 0;
                uint32_t sx = (x << dx) * bpp;
                px[n++] = LoadPixel(s0 + sx, bpp);
                if (dx) px[n++] = LoadPixel(s0 + sx + bpp, bpp);
                if (dy) {
                    px[n++] = LoadPixel(s1 + sx, bpp);
                    if (dx) px[n++] = LoadPixel(s1 + sx + bpp, bpp);
                }
                StorePixel(d + x * bpp, bpp, Combine(m_l, px, n));
            }
        }
    }

    Layout m_l;
};

constexpr Layout kArgb8888{4, 4, {0, 8, 16, 24}, {8, 8, 8, 8}, Rule::Alpha, 0};
constexpr Layout kArgb4444{2, 4, {0, 4, 8, 12}, {4, 4, 4, 4}, Rule::Alpha, 0};
constexpr Layout kArgb1555{2, 4, {0, 5, 10, 15}, {5, 5, 5, 1}, Rule::OneBit, 0};
constexpr Layout kRgb888{3, 3, {0, 8, 16, 0}, {8, 8, 8, 0}, Rule::Average, 0};
constexpr Layout kRgb565{2, 3, {0, 5, 11, 0}, {5, 6, 5, 0}, Rule::Average, 0};
// Bit 15 belongs to no field, and averaged results are built from the fields alone, so it comes
// out 0.
constexpr Layout kRgb555{2, 3, {0, 5, 10, 0}, {5, 5, 5, 0}, Rule::Average, 0x8000};
constexpr Layout kAl88{2, 2, {0, 8, 0, 0}, {8, 8, 0, 0}, Rule::Alpha, 0};
constexpr Layout kAl44{1, 2, {0, 4, 0, 0}, {4, 4, 0, 0}, Rule::Alpha, 0};
constexpr Layout kByte{1, 1, {0, 0, 0, 0}, {8, 0, 0, 0}, Rule::Average, 0};

const FieldMipKernel s_kArgb(kArgb8888);
const FieldMipKernel s_k4444(kArgb4444);
const FieldMipKernel s_k1555(kArgb1555);
const FieldMipKernel s_k888(kRgb888);
const FieldMipKernel s_k565(kRgb565);
const FieldMipKernel s_k555(kRgb555);
const FieldMipKernel s_kAl88(kAl88);
const FieldMipKernel s_kAl44(kAl44);
const FieldMipKernel s_kByte(kByte);

// Xrgb8888 shares the Argb8888 kernel, so its top byte acts as the alpha weight; when that byte is
// equal across the pixels, the colours get a plain mean.
ImgMipRegistration s_mipRegs[] = {
    {F::Argb8888, s_kArgb}, {F::Xrgb8888, s_kArgb}, {F::Argb4444, s_k4444}, {F::Argb1555, s_k1555},
    {F::Rgb888, s_k888},    {F::Rgb565, s_k565},    {F::Rgb555, s_k555},    {F::Al88, s_kAl88},
    {F::Al44, s_kAl44},     {F::Al8, s_kByte},      {F::L8, s_kByte},       {F::A8, s_kByte},
};

// ---- Block formats: decode, average as pixels, encode again.

enum class DxtRule { OneBit, Alpha, AlphaPremul, AlphaOnly, AllFields };

struct DxtMip {
    uint32_t decodeType;
    uint32_t encodeType;
    uint32_t encodeMode;
    uint32_t blockBytes;
    DxtRule rule;
};

uint32_t AverageArgb(const DxtMip& m, const uint32_t* px, uint32_t n) {
    uint32_t a[4];
    for (uint32_t k = 0; k < n; ++k) a[k] = px[k] >> 24;
    auto field = [&](uint32_t k, int ch) { return (px[k] >> (8 * ch)) & 0xFF; };
    uint32_t out = 0;
    switch (m.rule) {
    case DxtRule::AlphaOnly: {
        uint32_t s = 0;
        for (uint32_t k = 0; k < n; ++k) s += a[k];
        return ((s + n / 2) / n) << 24;
    }
    // Alpha does not weight the colours here; the four channels are averaged as independent
    // values.
    case DxtRule::AllFields:
        for (int ch = 0; ch < 4; ++ch) {
            uint32_t s = 0;
            for (uint32_t k = 0; k < n; ++k) s += field(k, ch);
            out |= ((s + n / 2) / n) << (8 * ch);
        }
        return out;
    case DxtRule::OneBit: {
        bool equal = true;
        // Opaque means an alpha of exactly 255. The yes or no is compared, not the value, so
        // alphas of 0 and 100 count as equal and the result gets alpha 0.
        for (uint32_t k = 1; k < n; ++k) equal = equal && (a[k] == 255) == (a[0] == 255);
        if (equal) {
            for (int ch = 0; ch < 3; ++ch) {
                uint32_t s = 0;
                for (uint32_t k = 0; k < n; ++k) s += field(k, ch);
                out |= ((s + n / 2) / n) << (8 * ch);
            }
            return out | (a[0] == 255 ? 0xFF000000u : 0);
        }
        if (n == 2) return a[0] == 255 ? px[0] : px[1];
        uint32_t opaque = 0;
        for (uint32_t k = 0; k < n; ++k) opaque += a[k] == 255;
        for (int ch = 0; ch < 3; ++ch) {
            uint32_t s = 0;
            for (uint32_t k = 0; k < n; ++k)
                if (a[k] == 255) s += field(k, ch);
            out |= (s / opaque) << (8 * ch);
        }
        return out | (opaque >= 2 ? 0xFF000000u : 0);
    }
    // Serves Alpha and AlphaPremul; for the latter Decode has already divided the colours by
    // alpha. Equal alphas take the rounded mean, which also keeps the all-transparent case away
    // from the division by sa.
    default: {
        bool equal = true;
        for (uint32_t k = 1; k < n; ++k) equal = equal && a[k] == a[0];
        uint32_t sa = 0;
        for (uint32_t k = 0; k < n; ++k) sa += a[k];
        for (int ch = 0; ch < 3; ++ch) {
            uint32_t s = 0;
            if (equal) {
                for (uint32_t k = 0; k < n; ++k) s += field(k, ch);
                out |= ((s + n / 2) / n) << (8 * ch);
            } else {
                for (uint32_t k = 0; k < n; ++k) s += field(k, ch) * a[k];
                ED_ASSERT(sa != 0, "ImgMip", 260);
                out |= (s / sa) << (8 * ch);
            }
        }
        return out | (equal ? a[0] : sa / n) << 24;
    }
    }
}

class DxtMipKernel final : public HalvingKernel<DxtMipKernel> {
public:
    constexpr explicit DxtMipKernel(const DxtMip& m) : m_m(m) {}

private:
    friend HalvingKernel<DxtMipKernel>;
    void Decode(uint32_t out[16], const uint8_t* block) const {
        if (m_m.decodeType == kImgDxtColor) {
            ImgDxtDecodeBlock(out, block, kImgDxtColor, kImgDxtStraight);
            return;
        }
        if (m_m.rule == DxtRule::AlphaOnly) {
            ImgDxtDecodeBlock(out, block, kImgDxtAlpha8, kImgDxtAlphaOnly);
            return;
        }
        ImgDxtDecodeBlock(out, block, m_m.decodeType, kImgDxtStraight);
        if (m_m.rule == DxtRule::AlphaPremul) {
            // Undoes the premultiplication, so that AverageArgb weights the colours by alpha once
            // and not twice.
            for (int i = 0; i < 16; ++i) {
                uint32_t p = out[i], a = p >> 24;
                // Alpha 0 cannot be divided by; the texel stays as decoded.
                if (!a) continue;
                uint32_t r = 0;
                for (int ch = 0; ch < 3; ++ch) {
                    // 64 at alpha 128 becomes 64 * 255 / 128 = 127. A colour above its alpha, such
                    // as 130 at 128, gives 258 and is clamped, or it would spill into the next
                    // channel.
                    uint32_t q = ((p >> (8 * ch)) & 0xFF) * 255 / a;
                    r |= (q > 255 ? 255 : q) << (8 * ch);
                }
                out[i] = (p & 0xFF000000u) | r;
            }
        }
    }

    void Run(uint8_t* dest, uint32_t destPitch, ImgSize size, const uint8_t* source, uint32_t sourcePitch,
             uint32_t dx, uint32_t dy) const {
        uint32_t bb = m_m.blockBytes;
        uint32_t srcW = size.width << dx, srcH = size.height << dy;
        (void)srcH;
        // Pitches here are bytes per row of blocks, not of texels. A level narrower than 4 texels
        // still takes one block.
        uint32_t destBlocks = size.width / 4 ? size.width / 4 : 1, srcBlocks = srcW / 4 ? srcW / 4 : 1;
        if (!destPitch) destPitch = destBlocks * bb;
        if (!sourcePitch) sourcePitch = srcBlocks * bb;
        uint32_t rows = (size.height + 3) / 4, cols = (size.width + 3) / 4;
        uint32_t decoded[2][2][16];
        uint32_t last[16] = {};
        for (uint32_t by = 0; by < rows; ++by) {
            uint8_t* d = dest + size_t(by) * destPitch;
            for (uint32_t bx = 0; bx < cols; ++bx, d += bb) {
                uint32_t x = bx * 4, y = by * 4;
                for (uint32_t j = 0; j <= dy; ++j) {
                    for (uint32_t k = 0; k <= dx; ++k) {
                        // When the width is halved, source block k feeds destination columns from
                        // x + 2 * k on, so it is read if that column exists. At destination width
                        // 2 the source has one block, and k = 1 reuses the last decoded one as
                        // filler for texels outside the level. The first of the blocks passes this
                        // test for each destination block, so last is filled before it is copied.
                        if (x + 2 * k < size.width && y + 2 * j < size.height) {
                            const uint8_t* sb = source + size_t((by << dy) + j) * sourcePitch + size_t((bx << dx) + k) * bb;
                            Decode(last, sb);
                        }
                        std::memcpy(decoded[j][k], last, sizeof last);
                    }
                }
                uint32_t texels[16], words[4], n = 0;
                for (uint32_t py = 0; py < 4; ++py) {
                    for (uint32_t px = 0; px < 4; ++px) {
                        uint32_t samples[4], count = 0;
                        for (uint32_t sy = 0; sy <= dy; ++sy) {
                            for (uint32_t sx = 0; sx <= dx; ++sx) {
                                uint32_t vx = (px << dx) + sx, vy = (py << dy) + sy;
                                // The quotient picks the decoded block and the remainder the texel
                                // in it: px = 3, dx = 1, sx = 1 gives vx = 7, which is block 1,
                                // column 3.
                                samples[count++] = decoded[vy / 4][vx / 4][(vy % 4) * 4 + vx % 4];
                            }
                        }
                        texels[py * 4 + px] = AverageArgb(m_m, samples, count);
                    }
                }
                // The encoder reports its word count through n while d advances by blockBytes, so
                // the two must agree: 2 words for 8 bytes, 4 for 16.
                ImgDxtEncodeBlock(words, &n, texels, m_m.encodeType, m_m.encodeMode);
                for (uint32_t w = 0; w < n; ++w) ImgStore32(d + 4 * w, words[w]);
            }
        }
    }

    DxtMip m_m;
};

const DxtMipKernel s_kDxt1({kImgDxtColor, kImgDxtColor, kImgDxtStraight, 8, DxtRule::OneBit});
const DxtMipKernel s_kDxt2({kImgDxtAlpha4, kImgDxtAlpha4, kImgDxtPremultiplied, 16, DxtRule::AlphaPremul});
const DxtMipKernel s_kDxt3({kImgDxtAlpha4, kImgDxtAlpha4, kImgDxtStraight, 16, DxtRule::Alpha});
const DxtMipKernel s_kDxt4({kImgDxtAlpha8, kImgDxtAlpha8, kImgDxtPremultiplied, 16, DxtRule::AlphaPremul});
const DxtMipKernel s_kDxt5({kImgDxtAlpha8, kImgDxtAlpha8, kImgDxtStraight, 16, DxtRule::Alpha});
// Blocks of this kind carry alpha alone, hence 8 bytes; AverageArgb leaves the colour channels at
// 0 for them.
const DxtMipKernel s_kDxta({kImgDxtAlpha8, kImgDxtAlpha8, kImgDxtAlphaOnly, 8, DxtRule::AlphaOnly});
const DxtMipKernel s_kDxtl({kImgDxtAlpha8, kImgDxtAlpha8, kImgDxtStraight, 16, DxtRule::AllFields});

ImgMipRegistration s_mipDxtRegs[] = {
    {F::Dxt1, s_kDxt1}, {F::Dxt2, s_kDxt2}, {F::Dxt3, s_kDxt3}, {F::Dxt4, s_kDxt4},
    {F::Dxt5, s_kDxt5}, {F::Dxta, s_kDxta}, {F::Dxtl, s_kDxtl},
};

} // namespace
