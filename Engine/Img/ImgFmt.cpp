// ImgFmt: the descriptor table of the 23 pixel formats and the colour rules.
#include "Engine/Img/ImgFmt.h"

#include "Ed/EdError.h"

#include <array>

namespace {

// Answers questions about pixel formats and converts single colour values from a constant table
// indexed by format id. Desc checks the id and supplies the row for the getters, the mask builder
// and ImgFmtConvertColor. The channel widths, taken from the lowest bit up, yield both the masks
// and the shifts, so a pixel layout is stated once. Conversion widens each channel to 8 bits,
// applies the luminance rules and narrows to the destination.
struct FormatDesc {
    const wchar_t* name;
    uint32_t flags;
    uint32_t bitsPerPixel;
    uint32_t alphaBits;
    uint8_t width[4]; // blue, green, red, alpha
};

// Rows must stay in the order of the ImgFormat ids, because Desc uses the id as the index.
constexpr FormatDesc kFormats[kImgFormatCount] = {
    {L"ARGB 8888", 0x0B2, 32, 8, {8, 8, 8, 8}},
    {L"XRGB 8888", 0x012, 32, 8, {8, 8, 8, 0}},
    {L"ARGB 4444", 0x0B2, 16, 4, {4, 4, 4, 4}},
    {L"ARGB 1555", 0x072, 16, 1, {5, 5, 5, 1}},
    {L"RGB 888", 0x012, 24, 0, {8, 8, 8, 0}},
    {L"RGB 565", 0x012, 16, 0, {5, 6, 5, 0}},
    {L"RGB 555", 0x012, 16, 0, {5, 5, 5, 0}},
    {L"R 32F", 0x100, 32, 0, {0, 0, 32, 0}},
    {L"AL 88", 0x1A4, 16, 8, {0, 0, 8, 8}},
    {L"AL 44", 0x1A4, 8, 4, {0, 0, 4, 4}},
    {L"AL 8", 0x1A4, 8, 8, {0, 0, 8, 0}},
    {L"L 8", 0x104, 8, 0, {0, 0, 8, 0}},
    {L"A 8", 0x0A2, 8, 8, {0, 0, 0, 8}},
    {L"P 8", 0x078, 8, 1, {0, 0, 0, 0}},
    {L"VU 88", 0x400, 16, 0, {0, 0, 0, 0}},
    {L"DXT1", 0x071, 4, 1, {0, 0, 0, 0}},
    {L"DXT2", 0x0B1, 8, 4, {0, 0, 0, 0}},
    {L"DXT3", 0x0B1, 8, 4, {0, 0, 0, 0}},
    {L"DXT4", 0x0B1, 8, 4, {0, 0, 0, 0}},
    {L"DXT5", 0x0B1, 8, 4, {0, 0, 0, 0}},
    {L"DXTA", 0x0A1, 4, 4, {0, 0, 0, 0}},
    {L"DXTL", 0x011, 8, 0, {0, 0, 0, 0}},
    {L"DXTN", 0x201, 8, 0, {0, 0, 0, 0}},
};

const FormatDesc& Desc(ImgFormat format, int line) {
    uint32_t id = ImgFormatIndex(format);
    ED_ASSERT(id < kImgFormatCount, "ImgFmt", line);
    return kFormats[id];
}

// Width 32 is handled apart because shifting a 32-bit value by 32 is undefined; width 0 gives an
// empty mask.
uint32_t Mask(uint32_t width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

} // namespace

uint32_t ImgBitExpand(uint32_t value, uint32_t width) {
    switch (width) {
    // An absent channel reads as full, so a format without alpha converts as opaque.
    case 0: return 255;
    case 1: return value ? 255 : 0;
    case 4: return g_imgExpand4[value & 0xF];
    case 5: return g_imgExpand5[value & 0x1F];
    case 6: return g_imgExpand6[value & 0x3F];
    default: return value & 0xFF;
    }
}

uint32_t ImgBitQuantize(uint32_t value, uint32_t width) {
    value &= 0xFF;
    switch (width) {
    case 0: return 0;
    // One bit splits at the middle: 127 gives 0, 128 gives 1.
    case 1: return value >> 7;
    case 4: return g_imgNarrow4[value];
    case 5: return g_imgNarrow5[value];
    case 6: return g_imgNarrow6[value];
    default: return value;
    }
}

uint32_t ImgFmtGetFlags(ImgFormat format) { return Desc(format, 40).flags; }
uint32_t ImgFmtGetBitsPerPixel(ImgFormat format) { return Desc(format, 41).bitsPerPixel; }
uint32_t ImgFmtGetAlphaBits(ImgFormat format) { return Desc(format, 42).alphaBits; }
const wchar_t* ImgFmtGetName(ImgFormat format) { return Desc(format, 43).name; }

ImgSize ImgFmtGetBlockSize(ImgFormat format) {
    return (Desc(format, 44).flags & kImgFlagBlock4x4) ? ImgSize{4, 4} : ImgSize{1, 1};
}

ImgChannelMasks ImgFmtGetChannelMasks(ImgFormat format) {
    const FormatDesc& d = Desc(format, 50);
    // The one byte serves as both luminance and alpha, an overlap the width list cannot express.
    if (format == ImgFormat::Al8) return {0, 0, 0xFF, 0xFF};
    if (format == ImgFormat::Vu88) return {0, 0xFF00, 0xFF, 0};
    if (format == ImgFormat::R32F) return {0, 0, 0, 0};
    uint32_t b = d.width[0], g = d.width[1], r = d.width[2], a = d.width[3];
    // For RGB 565 this gives blue 0x1F, green 0x7E0, red 0xF800 and alpha 0. Block formats have
    // zero widths and so empty masks.
    return {Mask(b), Mask(g) << b, Mask(r) << (b + g), Mask(a) << (b + g + r)};
}

ImgFormat ImgFmtFindByMasks(const ImgChannelMasks& masks, uint32_t luminance) {
    uint32_t want = luminance ? kImgFlagLuminance : kImgFlagChannels;
    for (uint32_t id = 0; id < kImgFormatCount; ++id) {
        // Formats with neither flag are passed over, so empty masks do not match a block format.
        // The lowest matching id wins.
        if (!(kFormats[id].flags & want)) continue;
        ImgChannelMasks m = ImgFmtGetChannelMasks(static_cast<ImgFormat>(id));
        if (m.blue == masks.blue && m.green == masks.green && m.red == masks.red && m.alpha == masks.alpha)
            return static_cast<ImgFormat>(id);
    }
    return ImgFormat::None;
}

uint32_t ImgFmtConvertColor(ImgFormat dest, ImgFormat source, uint32_t value) {
    const FormatDesc& dd = Desc(dest, 70);
    const FormatDesc& sd = Desc(source, 71);
    const uint32_t described = kImgFlagChannels | kImgFlagLuminance;
    // Other formats have widths that do not describe their bits; R 32F would even lead to a shift
    // by 32 below.
    ED_ASSERT((dd.flags & described) && (sd.flags & described), "ImgFmt", 72);

    // Decode into B, G, R, A bytes.
    uint32_t ch[4];
    uint32_t shift = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t w = sd.width[i];
        // Example: 0xF800 from RGB 565 gives red 31, widened to 255, and alpha 255; written as
        // ARGB 1555 it becomes 0xFC00.
        ch[i] = ImgBitExpand((value >> shift) & Mask(w), w);
        shift += w;
    }
    // The table gives AL 8 no alpha width, so alpha would otherwise come out as 255.
    if (source == ImgFormat::Al8) ch[3] = ch[2];

    bool srcLum = (sd.flags & kImgFlagLuminance) != 0;
    bool dstLum = (dd.flags & kImgFlagLuminance) != 0;
    if (srcLum && !dstLum) {
        // A luminance value sits in the red slot; the absent blue and green were read as 255 and
        // must be replaced.
        ch[0] = ch[2];
        ch[1] = ch[2];
    } else if (dstLum && !srcLum) {
        // A plain average, unlike the weighted ImgLuminance: pure red gives 85 here and 56 there.
        uint32_t avg = (ch[0] + ch[1] + ch[2]) / 3;
        ch[0] = ch[1] = ch[2] = avg;
    }

    uint32_t out = 0;
    shift = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t w = dd.width[i];
        if (w) out |= ImgBitQuantize(ch[i], w) << shift;
        shift += w;
    }
    return out;
}
