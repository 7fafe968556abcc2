// ImgFmt (prefix Img): pixel formats of the image library.
// Offers the format ids, the constant descriptor table (flags, bits per pixel, alpha depth,
// channel masks, names), the channel widening / narrowing and luminance rules, and the
// conversion of one colour value between channel-described formats.
// Any thread may call; everything here is constant data, so there is no lock.
#pragma once

#include <cstdint>

enum class ImgFormat : uint32_t {
    Argb8888 = 0,
    Xrgb8888 = 1,
    Argb4444 = 2,
    Argb1555 = 3,
    Rgb888 = 4,
    Rgb565 = 5,
    Rgb555 = 6,
    R32F = 7,
    Al88 = 8,
    Al44 = 9,
    Al8 = 10,
    L8 = 11,
    A8 = 12,
    P8 = 13,
    Vu88 = 14,
    Dxt1 = 15,
    Dxt2 = 16,
    Dxt3 = 17,
    Dxt4 = 18,
    Dxt5 = 19,
    Dxta = 20,
    Dxtl = 21,
    Dxtn = 22,
    None = 23,
};

constexpr uint32_t kImgFormatCount = 23;

// The format flag word.
enum ImgFormatFlags : uint32_t {
    kImgFlagBlock4x4 = 0x001,
    kImgFlagChannels = 0x002,
    kImgFlagLuminance = 0x004,
    kImgFlagPalette = 0x008,
    kImgFlagColor = 0x010,
    kImgFlagAlpha = 0x020,
    kImgFlagAlphaOneBit = 0x040,
    kImgFlagAlphaLevels = 0x080,
    kImgFlagIntensity = 0x100,
    kImgFlagDxtn = 0x200,
    kImgFlagSignedVu = 0x400,
};

struct ImgSize {
    uint32_t width;
    uint32_t height;
};
static_assert(sizeof(ImgSize) == 8);

// Bits of each channel inside one pixel value.
struct ImgChannelMasks {
    uint32_t blue;
    uint32_t green;
    uint32_t red;
    uint32_t alpha;
};
static_assert(sizeof(ImgChannelMasks) == 16);

inline uint32_t ImgFormatIndex(ImgFormat f) { return static_cast<uint32_t>(f); }

uint32_t ImgFmtGetFlags(ImgFormat format);
uint32_t ImgFmtGetBitsPerPixel(ImgFormat format);
uint32_t ImgFmtGetAlphaBits(ImgFormat format);
ImgSize ImgFmtGetBlockSize(ImgFormat format);
const wchar_t* ImgFmtGetName(ImgFormat format);
ImgChannelMasks ImgFmtGetChannelMasks(ImgFormat format);
ImgFormat ImgFmtFindByMasks(const ImgChannelMasks& masks, uint32_t luminance);
uint32_t ImgFmtConvertColor(ImgFormat dest, ImgFormat source, uint32_t value);

// True when the id names one of the 23 formats (for checking ids read from files).
inline bool ImgFmtIsValid(uint32_t id) { return id < kImgFormatCount; }

// Widens an n-bit channel value to 8 bits (width 0 gives 255).
uint32_t ImgBitExpand(uint32_t value, uint32_t width);
// Narrows an 8-bit channel value to n bits (width 0 gives 0).
uint32_t ImgBitQuantize(uint32_t value, uint32_t width);
// Luminance of an ARGB 8888 colour; white gives 255.
inline uint32_t ImgLuminance(uint32_t argb) {
    uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return (r * 14443 + g * 46649 + b * 4701) >> 16;
}

// The widening and narrowing tables the kernels read, built at compile time.
struct ImgByteTable {
    uint8_t v[256];
    constexpr uint8_t operator[](uint32_t i) const { return v[i]; }
};

constexpr ImgByteTable ImgMakeNarrowTable(uint32_t n) {
    ImgByteTable t{};
    for (uint32_t c = 0; c < 256; ++c) t.v[c] = static_cast<uint8_t>(((c + 1) * ((1u << n) - 1) + 128) >> 8);
    return t;
}

constexpr ImgByteTable ImgMakeExpandTable(uint32_t n) {
    ImgByteTable t{};
    for (uint32_t q = 0; q < (1u << n); ++q) {
        uint32_t v = n == 1 ? q * 255 : n == 4 ? q * 17 : n == 5 ? (q << 3) | (q >> 2) : n == 6 ? (q << 2) | (q >> 4) : q;
        t.v[q] = static_cast<uint8_t>(v);
    }
    return t;
}

inline constexpr ImgByteTable g_imgExpand4 = ImgMakeExpandTable(4);
inline constexpr ImgByteTable g_imgExpand5 = ImgMakeExpandTable(5);
inline constexpr ImgByteTable g_imgExpand6 = ImgMakeExpandTable(6);
inline constexpr ImgByteTable g_imgNarrow4 = ImgMakeNarrowTable(4);
inline constexpr ImgByteTable g_imgNarrow5 = ImgMakeNarrowTable(5);
inline constexpr ImgByteTable g_imgNarrow6 = ImgMakeNarrowTable(6);

// The names the renderer's side of the library uses for the same queries.
inline uint32_t ImgFormatGetFlags(ImgFormat f) { return ImgFmtGetFlags(f); }
inline uint32_t ImgFormatGetBits(ImgFormat f) { return ImgFmtGetBitsPerPixel(f); }
inline ImgSize ImgFormatGetBlockSize(ImgFormat f) { return ImgFmtGetBlockSize(f); }
inline uint32_t ImgFormatGetAlphaBits(ImgFormat f) { return ImgFmtGetAlphaBits(f); }
inline ImgChannelMasks ImgFormatGetMasks(ImgFormat f) { return ImgFmtGetChannelMasks(f); }
inline ImgFormat ImgFormatFromMasks(const ImgChannelMasks& m, uint32_t luminance) {
    return ImgFmtFindByMasks(m, luminance);
}
inline uint32_t ImgFormatConvertPixel(ImgFormat dest, ImgFormat source, uint32_t value) {
    return ImgFmtConvertColor(dest, source, value);
}
inline const wchar_t* ImgFormatGetName(ImgFormat f) { return ImgFmtGetName(f); }
