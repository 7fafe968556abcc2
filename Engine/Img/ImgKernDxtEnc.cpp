// ImgKernDxtEnc: blit kernels that encode ARGB 8888 (and ARGB 4444) into the block formats,
// and the channel-selective kernels that replace only the alpha or only the colour of an
// existing DXT1, DXT3 or DXT5 image.
#include "Ed/EdError.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgKernel.h"

#include <cstring>

extern const int g_imgKernDxtEncAnchor = 1;

namespace {

using F = ImgFormat;

using ReadFn = uint32_t (*)(const uint8_t* p);

uint32_t Read8888(const uint8_t* p) { return ImgLoad32(p); }
uint32_t Read4444(const uint8_t* p) { return ImgUnpack4444(ImgLoad16(p)); }
uint32_t ReadNormal(const uint8_t* p) {
    uint32_t v = ImgLoad32(p);
    return ((v >> 16) & 0xFF) << 24 | 0x800000u | (v & 0xFFFF);
}

// Fills the 16 texels of block (bx, by); texels outside the area repeat the previous one.
template <ReadFn Read, uint32_t SB>
void Gather(uint32_t texels[16], const uint8_t* source, uint32_t sourcePitch, const ImgSize* size, uint32_t bx,
            uint32_t by) {
    if (by + 4 <= size->height && bx + 4 <= size->width) {
        // A block inside the area (all but the last row or column of blocks of an odd-sized
        // one): no test per texel. ARGB 8888 rows are copied whole, which also lets the
        // encoder read them back four texels at a time without waiting on four small stores.
        for (uint32_t r = 0; r < 4; ++r) {
            const uint8_t* row = source + size_t(by + r) * sourcePitch + size_t(bx) * SB;
            if constexpr (Read == &Read8888) {
                std::memcpy(texels + r * 4, row, 16);
            } else {
                for (uint32_t c = 0; c < 4; ++c) texels[r * 4 + c] = Read(row + c * SB);
            }
        }
        return;
    }
    uint32_t last = 0;
    for (uint32_t r = 0; r < 4; ++r) {
        const uint8_t* row = source + size_t(by + r) * sourcePitch + size_t(bx) * SB;
        for (uint32_t c = 0; c < 4; ++c) {
            if (by + r < size->height && bx + c < size->width) last = Read(row + c * SB);
            texels[r * 4 + c] = last;
        }
    }
}

template <ReadFn Read, uint32_t SB, uint32_t Type, uint32_t Mode>
void EncodeKernel(uint8_t* dest, const uint32_t*, const uint8_t*, uint32_t destPitch, const uint8_t* source,
                  const uint32_t*, uint32_t sourcePitch, const ImgSize* size) {
    uint32_t texels[16], words[4], count = 0;
    for (uint32_t by = 0; by < size->height; by += 4) {
        uint8_t* d = dest + size_t(by / 4) * destPitch;
        for (uint32_t bx = 0; bx < size->width; bx += 4) {
            Gather<Read, SB>(texels, source, sourcePitch, size, bx, by);
            ImgDxtEncodeBlock(words, &count, texels, Type, Mode);
            for (uint32_t w = 0; w < count; ++w, d += 4) ImgStore32(d, words[w]);
        }
    }
}

// Alpha only into DXT3 or DXT5: the alpha half of each block is replaced.
template <uint32_t Type>
void AlphaOnlyKernel(uint8_t* dest, const uint32_t*, const uint8_t*, uint32_t destPitch, const uint8_t* source,
                     const uint32_t*, uint32_t sourcePitch, const ImgSize* size) {
    uint32_t texels[16], words[4], count = 0;
    for (uint32_t by = 0; by < size->height; by += 4) {
        uint8_t* d = dest + size_t(by / 4) * destPitch;
        for (uint32_t bx = 0; bx < size->width; bx += 4, d += 16) {
            Gather<Read8888, 4>(texels, source, sourcePitch, size, bx, by);
            ImgDxtEncodeBlock(words, &count, texels, Type, kImgDxtStraight);
            ED_ASSERT(count == 4, "ImgBlt", 70);
            ImgStore32(d, words[0]);
            ImgStore32(d + 4, words[1]);
        }
    }
}

// Alpha only (KeepColor) or colour only (keep alpha) into DXT1, block by block in place.
template <bool KeepColor>
void Dxt1SelectiveKernel(uint8_t* dest, const uint32_t*, const uint8_t*, uint32_t destPitch, const uint8_t* source,
                         const uint32_t*, uint32_t sourcePitch, const ImgSize* size) {
    uint32_t texels[16], words[4], count = 0, pal[4];
    for (uint32_t by = 0; by < size->height; by += 4) {
        uint8_t* d = dest + size_t(by / 4) * destPitch;
        for (uint32_t bx = 0; bx < size->width; bx += 4, d += 8) {
            ImgDxtColorPalette(pal, ImgLoad16(d), ImgLoad16(d + 2));
            uint32_t indices = ImgLoad32(d + 4);
            uint32_t last = 0;
            for (uint32_t r = 0; r < 4; ++r) {
                const uint8_t* row = source + size_t(by + r) * sourcePitch + size_t(bx) * 4;
                for (uint32_t c = 0; c < 4; ++c) {
                    uint32_t i = r * 4 + c;
                    if (by + r < size->height && bx + c < size->width) {
                        uint32_t existing = pal[(indices >> (2 * i)) & 3];
                        uint32_t src = ImgLoad32(row + c * 4);
                        last = KeepColor ? (existing & 0x00FFFFFFu) | (src & 0xFF000000u)
                                         : (src & 0x00FFFFFFu) | (existing & 0xFF000000u);
                    }
                    texels[i] = last;
                }
            }
            ImgDxtEncodeBlock(words, &count, texels, kImgDxtColor, kImgDxtStraight);
            ED_ASSERT(count == 2, "ImgBlt", 100);
            ImgStore32(d, words[0]);
            ImgStore32(d + 4, words[1]);
        }
    }
}

#define K(d, s, m, fn) ImgBltKernel(F::d, F::s, m, fn)

ImgBltKernel s_encoders[] = {
    K(Dxt1, Argb8888, 0, (EncodeKernel<Read8888, 4, kImgDxtColor, kImgDxtStraight>)),
    K(Dxt2, Argb8888, 0, (EncodeKernel<Read8888, 4, kImgDxtAlpha4, kImgDxtPremultiplied>)),
    K(Dxt3, Argb8888, 0, (EncodeKernel<Read8888, 4, kImgDxtAlpha4, kImgDxtStraight>)),
    K(Dxt4, Argb8888, 0, (EncodeKernel<Read8888, 4, kImgDxtAlpha8, kImgDxtPremultiplied>)),
    K(Dxt5, Argb8888, 0, (EncodeKernel<Read8888, 4, kImgDxtAlpha8, kImgDxtStraight>)),
    K(Dxta, Argb8888, 0, (EncodeKernel<Read8888, 4, kImgDxtAlpha8, kImgDxtAlphaOnly>)),
    K(Dxtl, Argb8888, 0, (EncodeKernel<Read8888, 4, kImgDxtAlpha8, kImgDxtIntensity>)),
    K(Dxtn, Argb8888, 0, (EncodeKernel<ReadNormal, 4, kImgDxtAlpha8, kImgDxtStraight>)),
    K(Dxt5, Argb4444, 0, (EncodeKernel<Read4444, 2, kImgDxtAlpha8, kImgDxtStraight>)),
    K(Dxt3, Argb8888, 4, AlphaOnlyKernel<kImgDxtAlpha4>),
    K(Dxt5, Argb8888, 4, AlphaOnlyKernel<kImgDxtAlpha8>),
    K(Dxt1, Argb8888, 4, Dxt1SelectiveKernel<true>),
    K(Dxt1, Argb8888, 2, Dxt1SelectiveKernel<false>),
};

#undef K

} // namespace
