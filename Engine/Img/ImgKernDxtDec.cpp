// ImgKernDxtDec: blit kernels that decode the eight block formats into ARGB 8888 and, for
// the common pairs, straight into a 16-bit or 8-bit format.
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgKernel.h"

// Blocks are expanded one at a time: a decoder turns 4x4 texels into a local ARGB 8888 array, then
// a store function packs each texel inside the image area into the destination format.
// DecodeKernel takes both as template arguments, so one loop serves all the format pairs in
// s_decoders and no state survives from block to block. The extern matters because a const at
// namespace scope would otherwise have internal linkage.
extern const int g_imgKernDxtDecAnchor = 1;

namespace {

using F = ImgFormat;

// Decodes one block of the source format into 16 ARGB 8888 texels.
using DecodeFn = void (*)(uint32_t out[16], const uint8_t* block);

void DecDxt1(uint32_t o[16], const uint8_t* b) { ImgDxtDecodeBlock(o, b, kImgDxtColor, kImgDxtStraight); }
void DecDxt2(uint32_t o[16], const uint8_t* b) { ImgDxtDecodeBlock(o, b, kImgDxtAlpha4, kImgDxtPremultiplied); }
void DecDxt3(uint32_t o[16], const uint8_t* b) { ImgDxtDecodeBlock(o, b, kImgDxtAlpha4, kImgDxtStraight); }
void DecDxt4(uint32_t o[16], const uint8_t* b) { ImgDxtDecodeBlock(o, b, kImgDxtAlpha8, kImgDxtPremultiplied); }
void DecDxt5(uint32_t o[16], const uint8_t* b) { ImgDxtDecodeBlock(o, b, kImgDxtAlpha8, kImgDxtStraight); }
void DecDxtl(uint32_t o[16], const uint8_t* b) { ImgDxtDecodeBlock(o, b, kImgDxtAlpha8, kImgDxtIntensity); }
// The decoded alpha stays in the top byte and the colour bits are forced to white, so a texel of
// alpha 0x40 comes out as 0x40FFFFFF.
void DecDxta(uint32_t o[16], const uint8_t* b) {
    ImgDxtDecodeBlock(o, b, kImgDxtAlpha8, kImgDxtAlphaOnly);
    for (int i = 0; i < 16; ++i) o[i] |= 0x00FFFFFFu;
}
void DecDxtn(uint32_t o[16], const uint8_t* b) {
    ImgDxtDecodeBlock(o, b, kImgDxtAlpha8, kImgDxtStraight);
    // The red channel is stored in the alpha half of the block. It moves back to bits 16 to 23,
    // green and blue stay, and alpha becomes opaque: 0x80402010 turns into 0xFF802010.
    for (int i = 0; i < 16; ++i) o[i] = 0xFF000000u | (o[i] >> 24) << 16 | (o[i] & 0xFFFF);
}

using StoreFn = void (*)(uint8_t* d, uint32_t argb);

void St8888(uint8_t* d, uint32_t v) { ImgStore32(d, v); }
void St565(uint8_t* d, uint32_t v) { ImgStore16(d, ImgPack565(v)); }
void St1555(uint8_t* d, uint32_t v) { ImgStore16(d, ImgPack1555(v)); }
void St4444(uint8_t* d, uint32_t v) { ImgStore16(d, ImgPack4444(v)); }
void StL8(uint8_t* d, uint32_t v) { d[0] = static_cast<uint8_t>(ImgLuminance(v)); }
void StA8(uint8_t* d, uint32_t v) { d[0] = static_cast<uint8_t>(v >> 24); }

// BlockBytes is the source step per block and DB the destination step per pixel; both must match
// Dec and Store, as nothing here checks them.
template <DecodeFn Dec, uint32_t BlockBytes, StoreFn Store, uint32_t DB>
void DecodeKernel(uint8_t* dest, const uint32_t*, const uint8_t*, uint32_t destPitch, const uint8_t* source,
                  const uint32_t*, uint32_t sourcePitch, const ImgSize* size) {
    uint32_t texels[16];
    for (uint32_t by = 0; by < size->height; by += 4) {
        // sourcePitch spans one row of blocks, not one row of pixels, hence by / 4.
        const uint8_t* block = source + size_t(by / 4) * sourcePitch;
        // Blocks at the bottom and right edges are decoded whole but stored only in part. With a
        // height of 6, the second block row starts at by = 4 and writes 2 rows, so nothing lands
        // outside the destination area.
        uint32_t rows = size->height - by < 4 ? size->height - by : 4;
        for (uint32_t bx = 0; bx < size->width; bx += 4, block += BlockBytes) {
            Dec(texels, block);
            uint32_t cols = size->width - bx < 4 ? size->width - bx : 4;
            for (uint32_t r = 0; r < rows; ++r) {
                uint8_t* d = dest + size_t(by + r) * destPitch + size_t(bx) * DB;
                for (uint32_t c = 0; c < cols; ++c, d += DB) Store(d, texels[r * 4 + c]);
            }
        }
    }
}

// The kernel argument needs its own parentheses in the table, since the preprocessor would split a
// template argument list at its commas.
#define K(d, s, m, fn) ImgBltKernel(F::d, F::s, m, fn)

ImgBltKernel s_decoders[] = {
    K(Argb8888, Dxt1, 0, (DecodeKernel<DecDxt1, 8, St8888, 4>)),
    K(Argb8888, Dxt2, 0, (DecodeKernel<DecDxt2, 16, St8888, 4>)),
    K(Argb8888, Dxt3, 0, (DecodeKernel<DecDxt3, 16, St8888, 4>)),
    K(Argb8888, Dxt4, 0, (DecodeKernel<DecDxt4, 16, St8888, 4>)),
    K(Argb8888, Dxt5, 0, (DecodeKernel<DecDxt5, 16, St8888, 4>)),
    K(Argb8888, Dxta, 0, (DecodeKernel<DecDxta, 8, St8888, 4>)),
    K(Argb8888, Dxtl, 0, (DecodeKernel<DecDxtl, 16, St8888, 4>)),
    K(Argb8888, Dxtn, 0, (DecodeKernel<DecDxtn, 16, St8888, 4>)),
    K(Rgb565, Dxt1, 0, (DecodeKernel<DecDxt1, 8, St565, 2>)),
    K(L8, Dxt1, 0, (DecodeKernel<DecDxt1, 8, StL8, 1>)),
    K(A8, Dxt1, 0, (DecodeKernel<DecDxt1, 8, StA8, 1>)),
    K(Argb1555, Dxt1, 0, (DecodeKernel<DecDxt1, 8, St1555, 2>)),
    K(Argb4444, Dxt2, 0, (DecodeKernel<DecDxt2, 16, St4444, 2>)),
    K(Argb4444, Dxt3, 0, (DecodeKernel<DecDxt3, 16, St4444, 2>)),
    K(Argb4444, Dxt4, 0, (DecodeKernel<DecDxt4, 16, St4444, 2>)),
    K(Argb4444, Dxt5, 0, (DecodeKernel<DecDxt5, 16, St4444, 2>)),
    K(Argb4444, Dxta, 0, (DecodeKernel<DecDxta, 8, St4444, 2>)),
    K(Rgb565, Dxtl, 0, (DecodeKernel<DecDxtl, 16, St565, 2>)),
};

#undef K

} // namespace
