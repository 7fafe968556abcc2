// ImgAdj: adjust matrices, the adjust registry and its pixel and block kernels.
#include "Engine/Img/ImgAdj.h"

#include "Ed/EdError.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgKernel.h"
#include "Engine/Img/ImgReg.h"

#include <bit>
#include <cmath>

namespace {

// Applies one 3 x 4 colour matrix to pixels in place, whatever their storage format. Each entry of
// the s_adjusters table links itself into this registry while statics are initialised, and
// constinit has the registry ready before the first of them runs. The matrix functions compose
// float steps by concatenation; ImgAdjApply then turns the result into 16.16 fixed point, finds
// the kernel of the format and runs it level by level. Pixel kernels go through AdjustArgb, while
// the DXT kernels change block endpoints or decode and encode the block again.
constinit ImgRegistry s_adjRegistry;

// The matrix in 16.16 fixed point, laid out as in ImgAdjMatrix, so entries 3, 7 and 11 are the
// offsets.
struct Fixed {
    int32_t m[12];
};

using AdjustFn = void (*)(uint8_t* pixels, const ImgSize* size, const Fixed& fx);

class ImgAdjuster : public ImgRegLink {
public:
    ImgAdjuster(ImgFormat f, AdjustFn fn) : format(ImgFormatIndex(f)), m_fn(fn) {
        hash = format;
        s_adjRegistry.Add(this);
    }
    ~ImgAdjuster() { s_adjRegistry.Remove(this); }
    ImgAdjuster(const ImgAdjuster&) = delete;
    ImgAdjuster& operator=(const ImgAdjuster&) = delete;
    void Adjust(uint8_t* pixels, const ImgSize* size, const Fixed& fx) const { m_fn(pixels, size, fx); }
    uint32_t format;

private:
    AdjustFn m_fn;
};

inline uint32_t Channel(const Fixed& f, int row, uint32_t b, uint32_t g, uint32_t r) {
    // Summed in unsigned arithmetic because signed overflow is undefined; the true sum has to stay
    // within 32768 channel units either way for the clamps to see the right sign. A factor of 0.5
    // is 32768, so blue 255 gives 8355840, and the shift by 16 cuts that to 127.
    int32_t v = int32_t(uint32_t(f.m[row * 4 + 3]) + uint32_t(f.m[row * 4]) * b + uint32_t(f.m[row * 4 + 1]) * g +
                        uint32_t(f.m[row * 4 + 2]) * r);
    if (v < 0) v = 0;
    if (v > 0xFFFFFF) v = 0xFFFFFF;
    return uint32_t(v) >> 16;
}

// Adjusts the B, G, R bytes of an ARGB value, keeping the top byte.
inline uint32_t AdjustArgb(uint32_t p, const Fixed& f) {
    uint32_t b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
    // Each row reads the three old channels, so no new channel feeds into another.
    return (p & 0xFF000000u) | Channel(f, 2, b, g, r) << 16 | Channel(f, 1, b, g, r) << 8 | Channel(f, 0, b, g, r);
}

uint64_t Pixels(const ImgSize* s) { return uint64_t(s->width) * s->height; }

void Adj32(uint8_t* p, const ImgSize* s, const Fixed& f) {
    for (uint64_t i = 0; i < Pixels(s); ++i) ImgStore32(p + 4 * i, AdjustArgb(ImgLoad32(p + 4 * i), f));
}
void Adj888(uint8_t* p, const ImgSize* s, const Fixed& f) {
    for (uint64_t i = 0; i < Pixels(s); ++i) {
        uint8_t* q = p + 3 * i;
        uint32_t v = AdjustArgb(uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0], f);
        q[0] = uint8_t(v);
        q[1] = uint8_t(v >> 8);
        q[2] = uint8_t(v >> 16);
    }
}
template <uint32_t RS, uint32_t RW, uint32_t GS, uint32_t GW, uint32_t BW, uint32_t Keep>
void Adj16(uint8_t* p, const ImgSize* s, const Fixed& f) {
    for (uint64_t i = 0; i < Pixels(s); ++i) {
        uint32_t v = ImgLoad16(p + 2 * i);
        uint32_t r = ImgBitExpand((v >> RS) & ((1u << RW) - 1), RW);
        uint32_t g = ImgBitExpand((v >> GS) & ((1u << GW) - 1), GW);
        uint32_t b = ImgBitExpand(v & ((1u << BW) - 1), BW);
        uint32_t a = AdjustArgb(r << 16 | g << 8 | b, f);
        uint32_t out = ImgBitQuantize(a >> 16, RW) << RS | ImgBitQuantize((a >> 8) & 0xFF, GW) << GS |
                       ImgBitQuantize(a & 0xFF, BW);
        // Keep selects the bits carried over from the old pixel, such as alpha; with Keep 0 the
        // bits outside the three fields become zero.
        ImgStore16(p + 2 * i, out | (v & Keep));
    }
}
// Treats the level as a grey pixel and takes the luminance of the adjusted colour, so a tint
// survives only as a change of brightness.
inline uint32_t GreyAdjLum(uint32_t l, const Fixed& f) { return ImgLuminance(AdjustArgb(l << 16 | l << 8 | l, f)); }
void AdjAl88(uint8_t* p, const ImgSize* s, const Fixed& f) {
    for (uint64_t i = 0; i < Pixels(s); ++i) p[2 * i] = uint8_t(GreyAdjLum(p[2 * i], f));
}
void AdjAl44(uint8_t* p, const ImgSize* s, const Fixed& f) {
    // Multiplying by 17 spreads 0-15 over 0-255 exactly (15 gives 255); the high four bits stay as
    // they were.
    for (uint64_t i = 0; i < Pixels(s); ++i)
        p[i] = uint8_t((p[i] & 0xF0) | ImgBitQuantize(GreyAdjLum((p[i] & 15) * 17, f), 4));
}
void AdjL8(uint8_t* p, const ImgSize* s, const Fixed& f) {
    for (uint64_t i = 0; i < Pixels(s); ++i) p[i] = uint8_t(GreyAdjLum(p[i], f));
}

uint32_t Adjust565(uint32_t c, const Fixed& f) {
    uint32_t a = AdjustArgb(ImgBitExpand(c >> 11, 5) << 16 | ImgBitExpand((c >> 5) & 63, 6) << 8 |
                                ImgBitExpand(c & 31, 5),
                            f);
    return ImgBitQuantize(a >> 16, 5) << 11 | ImgBitQuantize((a >> 8) & 0xFF, 6) << 5 | ImgBitQuantize(a & 0xFF, 5);
}

// Recolours the two 565 endpoints and leaves the interpolated colours to follow. In DXT1 the
// endpoint order selects four-colour or three-colour mode, so the new pair must keep the old
// order; where the adjustment reverses it, the endpoints are swapped and the indices renumbered to
// match.
void AdjustColourBlock(uint8_t* cb, const Fixed& f, bool allowThree) {
    uint32_t c0 = ImgLoad16(cb), c1 = ImgLoad16(cb + 2), idx = ImgLoad32(cb + 4);
    bool four = !allowThree || c1 < c0;
    uint32_t n0 = Adjust565(c0, f), n1 = Adjust565(c1, f);
    if (four) {
        // Equal endpoints would put a DXT1 block into three-colour mode, where index 3 is
        // transparent; index 0 throughout keeps the block opaque.
        if (n0 == n1) idx = 0;
        else if (n0 < n1) {
            std::swap(n0, n1);
            // Flipping the low bit of each index exchanges 0 with 1 and 2 with 3, which mirrors
            // the four-colour ramp.
            idx ^= 0x55555555u;
        }
    } else if (!(n0 < n1)) {
        std::swap(n0, n1);
        uint32_t swapped = 0;
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t k = (idx >> (2 * i)) & 3;
            // Only the endpoints trade places: index 2 is their midpoint and index 3 is
            // transparent in either order.
            if (k < 2) k ^= 1;
            swapped |= k << (2 * i);
        }
        idx = swapped;
    }
    ImgStore32(cb, n0 | n1 << 16);
    ImgStore32(cb + 4, idx);
}

// Partial blocks at the right and bottom edges count as whole ones: a 5 x 2 level has 2 blocks.
uint64_t Blocks(const ImgSize* s) { return uint64_t((s->height + 3) / 4) * ((s->width + 3) / 4); }

void AdjDxt1(uint8_t* p, const ImgSize* s, const Fixed& f) {
    for (uint64_t b = 0; b < Blocks(s); ++b) AdjustColourBlock(p + 8 * b, f, true);
}
void AdjDxt16(uint8_t* p, const ImgSize* s, const Fixed& f) {
    // The colour half starts after 8 bytes of alpha, which stay untouched, and has no three-colour
    // mode.
    for (uint64_t b = 0; b < Blocks(s); ++b) AdjustColourBlock(p + 16 * b + 8, f, false);
}
void AdjDxtl(uint8_t* p, const ImgSize* s, const Fixed& f) {
    for (uint64_t b = 0; b < Blocks(s); ++b) {
        uint32_t px[16], words[4], n = 0;
        uint8_t* block = p + 16 * b;
        ImgDxtDecodeBlock(px, block, kImgDxtAlpha8, kImgDxtIntensity);
        for (auto& v : px) v = AdjustArgb(v, f);
        ImgDxtEncodeBlock(words, &n, px, kImgDxtAlpha8, kImgDxtIntensity);
        for (uint32_t w = 0; w < n; ++w) ImgStore32(block + 4 * w, words[w]);
    }
}

using F = ImgFormat;
ImgAdjuster s_adjusters[] = {
    {F::Argb8888, Adj32},
    {F::Xrgb8888, Adj32},
    {F::Argb4444, Adj16<8, 4, 4, 4, 4, 0xF000>},
    {F::Argb1555, Adj16<10, 5, 5, 5, 5, 0x8000>},
    {F::Rgb888, Adj888},
    {F::Rgb565, Adj16<11, 5, 5, 6, 5, 0>},
    {F::Rgb555, Adj16<10, 5, 5, 5, 5, 0>},
    {F::Al88, AdjAl88},
    {F::Al44, AdjAl44},
    {F::Al8, AdjL8},
    {F::L8, AdjL8},
    {F::Dxt1, AdjDxt1},
    {F::Dxt2, AdjDxt16},
    {F::Dxt3, AdjDxt16},
    {F::Dxt4, AdjDxt16},
    {F::Dxt5, AdjDxt16},
    {F::Dxtl, AdjDxtl},
};

float F32(uint32_t bits) { return std::bit_cast<float>(bits); }

} // namespace

void ImgAdjMatrixIdentity(ImgAdjMatrix* m) {
    for (int i = 0; i < 12; ++i) m->m[i] = (i == 0 || i == 5 || i == 10) ? 1.0f : 0.0f;
}

void ImgAdjMatrixConcat(const ImgAdjMatrix* step, ImgAdjMatrix* m) {
    // Built aside, because each new element needs old values of m from three rows.
    ImgAdjMatrix out;
    for (int r = 0; r < 3; ++r) {
        const float* s = step->m + r * 4;
        for (int c = 0; c < 4; ++c) {
            float v = s[0] * m->m[c] + s[1] * m->m[4 + c] + s[2] * m->m[8 + c];
            // Both matrices have an implied last row of 0 0 0 1, so only the offset column picks
            // up the step's own offset.
            if (c == 3) v += s[3];
            out.m[r * 4 + c] = v;
        }
    }
    *m = out;
}

void ImgAdjMatrixChannelBrightness(ImgAdjMatrix* m, float blue, float green, float red, float contrast) {
    ImgAdjMatrix s{};
    const float bright[3] = {blue, green, red};
    for (int r = 0; r < 3; ++r) {
        s.m[r * 4 + r] = contrast;
        // With brightness 0 the offset keeps mid-grey 128 fixed: contrast 2 gives -128, so 128
        // stays 128 and 192 becomes 256, clamped later to 255. At contrast 1, brightness 0.5 adds
        // 128.
        s.m[r * 4 + 3] = (2 * bright[r] + 1 - contrast) * 128;
    }
    ImgAdjMatrixConcat(&s, m);
}

void ImgAdjMatrixBrightnessContrast(ImgAdjMatrix* m, float brightness, float contrast) {
    ImgAdjMatrixChannelBrightness(m, brightness, brightness, brightness, contrast);
}

void ImgAdjMatrixScale(ImgAdjMatrix* m, float blue, float green, float red) {
    ImgAdjMatrix s{};
    s.m[0] = blue;
    s.m[5] = green;
    s.m[10] = red;
    ImgAdjMatrixConcat(&s, m);
}

void ImgAdjMatrixHueSaturation(ImgAdjMatrix* m, float a, float sat, float value) {
    const float p7 = F32(0x3F3504F7), n7 = F32(0xBF3504F7), n4 = F32(0xBED105E2), p8 = F32(0x3F5105F3),
                p5 = F32(0x3F13CD36);
    // Turns the colour space so that the third axis is the grey diagonal. The hue step then
    // rotates and scales by saturation around that axis, and scales by value along it. With
    // saturation 0 and value 1 each channel ends as the average of the three.
    const ImgAdjMatrix rot{{p7, 0, n7, 0, n4, p8, n4, 0, p5, p5, p5, 0}};
    const ImgAdjMatrix hue{{sat * std::cos(a), sat * std::sin(a), 0, 0, -sat * std::sin(a), sat * std::cos(a), 0, 0, 0,
                            0, value, 0}};
    // The transpose of rot, which undoes the turn because its rows are perpendicular and of unit
    // length.
    const ImgAdjMatrix back{{p7, n4, p5, 0, 0, p8, p5, 0, n7, n4, p5, 0}};
    ImgAdjMatrixConcat(&rot, m);
    ImgAdjMatrixConcat(&hue, m);
    ImgAdjMatrixConcat(&back, m);
}

namespace {

const ImgAdjuster* FindAdjuster(ImgFormat format) {
    uint32_t f = ImgFormatIndex(format);
    for (ImgRegLink* l = s_adjRegistry.First(f); l; l = l->nextBucket) {
        auto* a = static_cast<ImgAdjuster*>(l);
        if (a->hash == f && a->format == f) return a;
    }
    return nullptr;
}

} // namespace

bool ImgAdjHasKernel(ImgFormat format) {
    uint32_t flags = ImgFmtGetFlags(format);
    // Makes the same flag test as ImgAdjApply and the same lookup, so a true answer covers both of
    // its format assertions.
    return (flags & (kImgFlagColor | kImgFlagIntensity)) && !(flags & kImgFlagPalette) && FindAdjuster(format);
}

void ImgAdjApply(uint8_t* const* levels, ImgFormat format, ImgSize size, uint32_t levelCount,
                 const ImgAdjMatrix* matrix) {
    uint32_t flags = ImgFmtGetFlags(format);
    ED_ASSERT((flags & (kImgFlagColor | kImgFlagIntensity)) && !(flags & kImgFlagPalette), "ImgAdj", 230);
    ED_ASSERT(levelCount != 0 && matrix != nullptr, "ImgAdj", 231);
    const ImgAdjuster* adj = FindAdjuster(format);
    ED_ASSERT(adj != nullptr, "ImgAdj", 238);
    Fixed fx;
    // Truncates toward zero; an entry has to lie within the 16.16 range, below 32768 in magnitude.
    for (int i = 0; i < 12; ++i) fx.m[i] = static_cast<int32_t>(matrix->m[i] * 65536.0f);
    uint32_t w = size.width, h = size.height;
    for (uint32_t i = 0; i < levelCount; ++i) {
        ImgSize ls{w, h};
        adj->Adjust(levels[i], &ls, fx);
        // Each side halves on its own and stops at 1: 8 x 2, 4 x 1, 2 x 1, 1 x 1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}
