// ImgDds: DirectDraw Surface probe, decoders (plain chain and cube map) and writer.
#include "Ed/EdError.h"
#include "Engine/Img/ImgCodec.h"
#include "Engine/Img/ImgMem.h"

#include <cstring>

namespace {

// Analyse turns a DDS header into a format, size, level count and kind, and lowers the level count
// until the data fits in the file. Both decoders run it again and copy nothing if the result
// disagrees with the caller's image. They then walk the levels, which lie back to back from the
// largest down, face after face in a cube map. The writer produces the same layout for a plain
// chain behind a 128-byte header.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// The order must follow ImgFormat from Dxt1 onwards: Analyse adds the index found here to Dxt1,
// and ImgDdsSave subtracts Dxt1 to get back.
constexpr uint32_t kFourCCs[8] = {FourCC('D', 'X', 'T', '1'), FourCC('D', 'X', 'T', '2'), FourCC('D', 'X', 'T', '3'),
                                  FourCC('D', 'X', 'T', '4'), FourCC('D', 'X', 'T', '5'), FourCC('D', 'X', 'T', 'A'),
                                  FourCC('D', 'X', 'T', 'L'), FourCC('D', 'X', 'T', 'N')};

// Sums the levels without padding between them, as they lie in the file; 64 bits keep large
// headers from wrapping the sum.
uint64_t ChainBytes(ImgFormat f, ImgSize size, uint32_t levels) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < levels; ++i)
        total += ImgCalcBlockLevelBytes64(ImgFmtGetBitsPerPixel(f), ImgFmtGetBlockSize(f), size, i);
    return total;
}

bool Analyse(const uint8_t* data, uint32_t bytes, ImgProbe* out, uint32_t* dataAt) {
    // The magic and a 124-byte header make 128 bytes, so the fixed fields read below are all
    // inside the file.
    if (bytes < 128) return false;
    ImgReader r(data, bytes);
    if (r.U32(0) != FourCC('D', 'D', 'S', ' ')) return false;
    uint32_t header = r.U32(4), flags = r.U32(8);
    if (header < 124 && header != 120) return false;
    // Height, width and pixel format must all be flagged as present.
    if ((flags & 0x1006) != 0x1006) return false;
    uint32_t mips = r.U32(28);
    if ((flags & 0x20000) && !mips) return false;
    if (r.U32(76) != 32) return false;
    uint32_t pf = r.U32(80), fourcc = r.U32(84), bits = r.U32(88);
    // The four-character code and its flag must be present together or absent together.
    if (((pf & 4) != 0) != (fourcc != 0)) return false;
    uint32_t caps2 = r.U32(112), kind = 0;
    if (caps2 & 0x200) {
        // A cube map is accepted only with all six faces.
        if ((caps2 & 0xFC00) != 0xFC00) return false;
        kind = 2;
    } else if (caps2 & 0x200000) {
        kind = 1;
    }
    ImgFormat f = ImgFormat::None;
    if (fourcc) {
        for (uint32_t i = 0; i < 8; ++i)
            if (fourcc == kFourCCs[i]) f = static_cast<ImgFormat>(ImgFormatIndex(ImgFormat::Dxt1) + i);
    } else if (pf & 0x80000) {
        if (bits == 16 && r.U32(92) == 0xFF && r.U32(96) == 0xFF00) f = ImgFormat::Vu88;
    } else {
        bool alphaOnly = (pf & 2) != 0, lum = (pf & 0x20000) != 0;
        uint32_t alpha = (pf & 1) || alphaOnly ? r.U32(104) : 0;
        ImgChannelMasks m;
        // Luminance formats keep their mask in the red field, and alpha-only formats use the alpha
        // mask alone.
        if (alphaOnly || lum) m = {0, 0, alphaOnly ? 0 : r.U32(92), alpha};
        else m = {r.U32(100), r.U32(96), r.U32(92), alpha};
        f = ImgFmtFindByMasks(m, lum ? 1 : 0);
    }
    if (f == ImgFormat::None || f == ImgFormat::P8) return false;
    ImgSize size{r.U32(16), r.U32(12)};
    if (!size.width || !size.height || !ImgMemFits(f, size, 1)) return false;
    uint32_t levels = (flags & 0x20000) ? mips : 1;
    uint32_t full = ImgCalcLevelCount(size);
    // A header may claim more levels than the size allows, so the count is capped at a full chain.
    if (levels > full) levels = full;
    // A plain file cut short loses its smallest levels. An 8x8 Dxt1 chain has levels of 32, 8, 8
    // and 8 bytes, so a 170-byte file with data at 128 keeps two levels (168 bytes); with no room
    // for level 0 it is refused.
    uint64_t start = 4ull + header, faces = kind == 2 ? 6 : 1;
    while (levels && start + faces * ChainBytes(f, size, levels) > bytes) --levels;
    // The caller creates the levels it is told of, six times for a cube map (each face also
    // holds its level table and rounding: well under 4 KiB).
    if (!levels || !ImgMemFits(f, size, levels) || faces * (ChainBytes(f, size, levels) + 4096) >= kImgMemMaxBlock)
        return false;
    out->format = f;
    out->size = size;
    out->info = levels;
    out->kind = kind;
    *dataAt = uint32_t(start);
    return true;
}

} // namespace

bool ImgDdsProbe(const uint8_t* data, uint32_t bytes, ImgProbe* out) {
    uint32_t at;
    return Analyse(data, bytes, out, &at);
}

void ImgDdsDecode(const uint8_t* data, uint32_t bytes, ImgFormat format, ImgSize size, uint32_t info,
                  uint8_t* const* levels, uint32_t*) {
    ImgProbe p;
    uint32_t at = 0;
    ED_ASSERT(levels != nullptr, "ImgDds", 90);
    if (!Analyse(data, bytes, &p, &at) || p.format != format || p.size.width != size.width ||
        p.size.height != size.height)
        return;
    // Copies no more levels than the caller asked for or the file holds, so the copies below stay
    // inside the data Analyse measured.
    uint32_t n = info < p.info ? info : p.info;
    uint64_t pos = at;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t lb = ImgCalcLevelBytes(format, size, i);
        std::memcpy(levels[i], data + pos, lb);
        pos += lb;
    }
}

void ImgDdsDecodeCube(const uint8_t* data, uint32_t bytes, ImgFormat format, ImgSize size, uint32_t info,
                      uint8_t* const* const* faces) {
    ImgProbe p;
    uint32_t at = 0;
    ED_ASSERT(faces != nullptr, "ImgDds", 110);
    if (!Analyse(data, bytes, &p, &at) || p.kind != 2 || p.format != format || p.size.width != size.width ||
        p.size.height != size.height)
        return;
    uint32_t n = info < p.info ? info : p.info;
    uint64_t pos = at;
    for (uint32_t f = 0; f < 6; ++f) {
        // Each face holds the file's full set of levels; only the first n are kept.
        for (uint32_t i = 0; i < p.info; ++i) {
            uint32_t lb = ImgCalcLevelBytes(format, size, i);
            if (i < n) std::memcpy(faces[f][i], data + pos, lb);
            // Advances past levels that are not kept too, or the next face would start at the
            // wrong place.
            pos += lb;
        }
    }
}

uint32_t ImgDdsSave(const uint8_t* const* levels, const uint32_t*, ImgFormat format, ImgSize size, uint32_t levelCount,
                    ImgBytes* out) {
    if (format == ImgFormat::P8 || ImgFormatIndex(format) >= kImgFormatCount || !levelCount) return 0;
    // Keeps the file, header included, within 32-bit sizes.
    if (ChainBytes(format, size, levelCount) > 0x7FFF0000ull) return 0;
    uint32_t flags = ImgFmtGetFlags(format);
    bool block = (flags & kImgFlagBlock4x4) != 0;
    uint32_t bpp = ImgFmtGetBitsPerPixel(format);
    out->Truncate(0);
    ImgWriter wr(out);
    wr.U32(FourCC('D', 'D', 'S', ' '));
    wr.U32(124);
    // Block formats flag the size of level 0 as a whole (0x80000), others the bytes per row (8);
    // the field written after the width follows the same choice.
    uint32_t hf = 0x1007 | (block ? 0x80000 : 8) | (levelCount > 1 ? 0x20000 : 0);
    wr.U32(hf);
    wr.U32(size.height);
    wr.U32(size.width);
    wr.U32(block ? ImgCalcLevelBytes(format, size, 0) : size.width * bpp / 8);
    wr.U32(0);
    // A single level leaves both the count and its flag clear, which Analyse reads as one level.
    wr.U32(levelCount > 1 ? levelCount : 0);
    wr.Zeros(44);
    wr.U32(32);
    if (block) {
        wr.U32(4);
        wr.U32(kFourCCs[ImgFormatIndex(format) - ImgFormatIndex(ImgFormat::Dxt1)]);
        // Covers the bit count and the four masks, which a four-character code makes unnecessary.
        wr.Zeros(20);
    } else {
        ImgChannelMasks m = ImgFmtGetChannelMasks(format);
        uint32_t pf;
        if (format == ImgFormat::Vu88) pf = 0x80000;
        else if (format == ImgFormat::A8) pf = 2;
        else if (flags & kImgFlagLuminance) pf = 0x20000 | ((flags & kImgFlagAlpha) ? 1 : 0);
        else pf = 0x40 | ((flags & kImgFlagAlpha) ? 1 : 0);
        wr.U32(pf);
        wr.U32(0);
        wr.U32(bpp);
        wr.U32(m.red);
        wr.U32(m.green);
        wr.U32(m.blue);
        wr.U32(m.alpha);
    }
    // Marks a texture, and with several levels also a complex surface with mipmaps.
    wr.U32(0x1000 | (levelCount > 1 ? 0x400008 : 0));
    // Fills the header up to byte 128, where the first level has to start.
    wr.Zeros(16);
    for (uint32_t i = 0; i < levelCount; ++i) wr.Bytes(levels[i], ImgCalcLevelBytes(format, size, i));
    return 1;
}
