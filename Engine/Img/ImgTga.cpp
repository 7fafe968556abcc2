// ImgTga: TGA probe, decoder (raw and run-length, any origin) and writer.
#include "Ed/EdError.h"
#include "Engine/Img/ImgCodec.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Img/ImgPal.h"

#include <cstring>

namespace {

// Where the pixel data lies in the file: dataStart is inclusive, dataEnd exclusive, both counted
// from the file's first byte. pixelBytes is the size of one stored pixel, so depth 15 gives 2.
struct TgaLayout {
    uint32_t dataStart;
    uint32_t dataEnd;
    uint32_t pixelBytes;
};

// Compares the last 18 bytes, the signature's 17 characters plus its closing zero, without regard
// to letter case. Files of 26 bytes or fewer are refused, so the two offsets at bytes - 26 and
// bytes - 22 exist whenever this returns true.
bool IsFooter(const uint8_t* data, uint32_t bytes) {
    static const char kSig[] = "TRUEVISION-XFILE.";
    if (bytes <= 26) return false;
    const uint8_t* p = data + bytes - 18;
    for (int i = 0; i < 18; ++i) {
        uint8_t c = p[i];
        if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
        if (c != uint8_t(kSig[i])) return false;
    }
    return true;
}

// Checks the whole header and fills both results only on success. ImgTgaProbe and ImgTgaDecode
// share it, so the decoder works from the same offsets and limits that the probe accepted.
bool Analyse(const uint8_t* data, uint32_t bytes, ImgProbe* out, TgaLayout* layout) {
    if (bytes < 18) return false;
    ImgReader r(data, bytes);
    uint32_t idLen = r.U8(0), cmType = r.U8(1), type = r.U8(2);
    uint32_t cmFirst = r.U16(3), cmLen = r.U16(5), cmBits = r.U8(7);
    uint32_t w = r.U16(12), h = r.U16(14), depth = r.U8(16), desc = r.U8(17);
    // The low three bits give the kind and bit 3 marks run-length data: type 10 is kind 2 with
    // run-length packets.
    uint32_t kind = type & 7;
    bool rle = (type & 8) != 0;
    if (type & ~0xFu) return false;
    if (kind == 1) {
        if (!(cmType & 1) || depth != 8) return false;
    } else if (kind == 2) {
        if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
    } else if (kind == 3) {
        if (depth != 8) return false;
    } else {
        return false;
    }
    uint32_t attr = desc & 15;
    if (attr > 8 || attr > depth) return false;
    if ((depth == 15 || depth == 16 || depth == 24) && attr > 1) return false;
    uint32_t cmBytes = 0;
    if (cmType & 1) {
        // The last entry must stay below 256, because the decoder writes palette[first + i] into a
        // table of 256 colours.
        if (cmLen < 1 || cmFirst + cmLen > 256) return false;
        if (cmBits != 15 && cmBits != 16 && cmBits != 24 && cmBits != 32) return false;
        cmBytes = cmLen * ((cmBits + 7) / 8);
    }
    if (!w || !h) return false;
    uint32_t pixelBytes = (depth + 7) / 8;
    // Computed in 64 bits, since 65535 x 65535 pixels of 4 bytes would overflow 32. Run-length
    // files add their own lower bound below: 129 pixels of 3 bytes need 2 packets, so at least 8
    // bytes.
    uint64_t minimum = 18ull + idLen + cmBytes + (rle ? 0 : uint64_t(w) * h * pixelBytes);
    if (bytes < minimum) return false;
    // Run-length data cannot hold more than 128 pixels per packet of 1 + pixel bytes.
    if (rle && bytes < minimum + (uint64_t(w) * h + 127) / 128 * (1 + pixelBytes)) return false;
    uint32_t end = bytes;
    if (IsFooter(data, bytes)) {
        if (bytes < minimum + 26) return false;
        uint32_t ext = r.U32(bytes - 26), dev = r.U32(bytes - 22);
        // A zero offset means that the area is absent. One that is present must start after the
        // header and palette (and raw pixels), and the earliest one ends the pixel data.
        for (uint32_t off : {ext, dev})
            if (off && (off < minimum || off > bytes)) return false;
        end = bytes - 26;
        if (ext && ext < end) end = ext;
        if (dev && dev < end) end = dev;
    }
    ImgFormat f;
    // Depth 16 carries alpha only when the descriptor names one attribute bit; otherwise it is
    // read like depth 15. Depth 8 without a palette becomes A8 when all 8 bits are attributes and
    // L8 in any other case.
    if (kind == 1) f = ImgFormat::P8;
    else if (depth == 32) f = ImgFormat::Argb8888;
    else if (depth == 24) f = ImgFormat::Rgb888;
    else if (depth == 16 && attr == 1) f = ImgFormat::Argb1555;
    else if (depth == 16 || depth == 15) f = ImgFormat::Rgb555;
    else f = attr == 8 ? ImgFormat::A8 : ImgFormat::L8;
    if (!ImgMemFits(f, {w, h}, 1)) return false;
    out->format = f;
    out->size = {w, h};
    out->info = 1;
    out->kind = 0;
    layout->dataStart = 18 + idLen + cmBytes;
    layout->dataEnd = end < layout->dataStart ? layout->dataStart : end;
    layout->pixelBytes = pixelBytes;
    return true;
}

// Repeats the top bits in the low ones so that the range is filled: 31 gives 248 | 7 = 255 and 0
// stays 0.
uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }

} // namespace

bool ImgTgaProbe(const uint8_t* data, uint32_t bytes, ImgProbe* out) {
    TgaLayout layout;
    return Analyse(data, bytes, out, &layout);
}

void ImgTgaDecode(const uint8_t* data, uint32_t bytes, ImgFormat format, ImgSize size, uint32_t info,
                  uint8_t* const* levels, uint32_t* palette) {
    ED_ASSERT(info == 1, "ImgTga", 100);
    ImgProbe probe;
    TgaLayout layout;
    if (!Analyse(data, bytes, &probe, &layout) || probe.format != format || probe.size.width != size.width ||
        probe.size.height != size.height)
        return; // not the file the probe accepted: nothing is written
    ImgReader r(data, bytes);
    if (palette && (r.U8(1) & 1)) {
        uint32_t first = r.U16(3), len = r.U16(5), bits = r.U8(7), eb = (bits + 7) / 8;
        uint32_t at = 18 + r.U8(0);
        // Entries outside the file's first..first + len range stay opaque black.
        for (uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u;
        for (uint32_t i = 0; i < len; ++i, at += eb) {
            uint32_t c;
            if (bits == 15 || bits == 16) {
                uint32_t v = r.U16(at);
                c = Widen5((v >> 10) & 31) << 16 | Widen5((v >> 5) & 31) << 8 | Widen5(v & 31);
                // A 15-bit entry is always opaque; a 16-bit entry takes its alpha from the top
                // bit.
                c |= bits == 15 || (v & 0x8000) ? 0xFF000000u : 0;
            } else if (bits == 24) {
                c = 0xFF000000u | r.U8(at + 2) << 16 | r.U8(at + 1) << 8 | r.U8(at);
            } else {
                c = r.U32(at);
            }
            palette[first + i] = c;
        }
    }
    uint32_t w = size.width, h = size.height, pb = ImgFmtGetBitsPerPixel(format) / 8;
    uint32_t desc = r.U8(17);
    bool bottomUp = !(desc & 0x20), rightToLeft = (desc & 0x10) != 0, rle = (r.U8(2) & 8) != 0;
    // Offsets in px count from the first pixel byte, and its length ends before any extension
    // area, developer area or footer.
    ImgReader px(data + layout.dataStart, layout.dataEnd - layout.dataStart);
    // The packet state lives outside the row loop, so a packet may run on from one row into the
    // next.
    uint32_t at = 0, left = 0, fileBytes = layout.pixelBytes;
    bool repeat = false;
    uint8_t value[4] = {};
    for (uint32_t row = 0; row < h; ++row) {
        uint32_t y = bottomUp ? h - 1 - row : row;
        uint8_t* line = levels[0] + size_t(y) * w * pb;
        for (uint32_t col = 0; col < w; ++col) {
            uint32_t x = rightToLeft ? w - 1 - col : col;
            if (rle) {
                if (!left) {
                    uint32_t packet = px.U8(at++);
                    // The low seven bits hold the length less one: 0x83 repeats one pixel 4 times,
                    // and 0x02 announces 3 separate pixels. A repeated pixel is read once here and
                    // kept in value until left reaches 0.
                    left = (packet & 0x7F) + 1;
                    repeat = (packet & 0x80) != 0;
                    if (repeat) {
                        for (uint32_t k = 0; k < fileBytes; ++k) value[k] = uint8_t(px.U8(at + k));
                        at += fileBytes;
                    }
                }
                if (!repeat) {
                    for (uint32_t k = 0; k < fileBytes; ++k) value[k] = uint8_t(px.U8(at + k));
                    at += fileBytes;
                }
                --left;
            } else {
                for (uint32_t k = 0; k < fileBytes; ++k) value[k] = uint8_t(px.U8(at + k));
                at += fileBytes;
            }
            std::memcpy(line + size_t(x) * pb, value, pb);
        }
    }
}

namespace {

// Run-length packets of the pixels (rows bottom-up).
void EncodeRle(const uint8_t* pixels, uint32_t w, uint32_t h, uint32_t pb, ImgBytes* out) {
    ImgWriter wr(out);
    uint64_t count = uint64_t(w) * h;
    auto pixel = [&](uint64_t i) { // i-th pixel in file order (bottom row first)
        uint64_t row = i / w, col = i % w;
        return pixels + size_t((h - 1 - row) * w + col) * pb;
    };
    uint64_t i = 0;
    uint32_t literalAt = 0, literalCount = 0;
    while (i < count) {
        uint64_t run = 1;
        while (i + run < count && run < 128 && std::memcmp(pixel(i), pixel(i + run), pb) == 0) ++run;
        if (run >= 2) {
            // Ends the open literal packet, so that the next single pixel starts a new count byte
            // after this run.
            literalCount = 0;
            wr.U8(0x80 | uint32_t(run - 1));
            wr.Bytes(pixel(i), pb);
            i += run;
        } else {
            if (!literalCount || literalCount == 128) {
                // The count byte is remembered by position and rewritten for each added pixel. It
                // holds the count less one, so three different pixels leave it at 0, 1 and then 2.
                literalAt = wr.Count();
                wr.U8(0);
                literalCount = 0;
            }
            (*out)[literalAt] = uint8_t(literalCount);
            ++literalCount;
            wr.Bytes(pixel(i), pb);
            ++i;
        }
    }
}

} // namespace

uint32_t ImgTgaSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, ImgSize size,
                    uint32_t levelCount, ImgBytes* out) {
    using F = ImgFormat;
    // All refusals come before the buffer is emptied, so out keeps its content when 0 is returned.
    if (levelCount != 1) return 0;
    if (format != F::Argb8888 && format != F::Argb1555 && format != F::Rgb888 && format != F::Rgb555 &&
        format != F::L8 && format != F::A8 && format != F::P8)
        return 0;
    if (size.width > 0xFFFF || size.height > 0xFFFF || (format == F::P8 && !palette)) return 0;
    uint32_t pb = ImgFmtGetBitsPerPixel(format) / 8, w = size.width, h = size.height;
    out->Truncate(0);
    ImgWriter wr(out);
    bool pal = format == F::P8;
    bool palAlpha = pal && ImgPalHasAlpha(palette);
    uint32_t typeAt = 2;
    wr.U8(0);
    wr.U8(pal ? 1 : 0);
    wr.U8(pal ? 1 : (pb == 1 ? 3 : 2));
    wr.U16(0);
    wr.U16(pal ? 256 : 0);
    wr.U8(pal ? (palAlpha ? 32 : 24) : 0);
    wr.U16(0);
    wr.U16(0);
    wr.U16(w);
    wr.U16(h);
    wr.U8(ImgFmtGetBitsPerPixel(format));
    // The origin bits stay clear, which means bottom row first and left to right; both pixel paths
    // below write in that order.
    wr.U8(pal ? 8 : ImgFmtGetAlphaBits(format));
    if (pal) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = palette[i];
            wr.U8(c);
            wr.U8(c >> 8);
            wr.U8(c >> 16);
            if (palAlpha) wr.U8(c >> 24);
        }
    }
    ImgBytes rle;
    EncodeRle(levels[0], w, h, pb, &rle);
    uint64_t raw = uint64_t(w) * h * pb;
    // Run-length data is used only when strictly smaller. 128 different 3-byte pixels would take
    // 385 bytes against 384, so they are stored raw.
    if (rle.Count() < raw) {
        (*out)[typeAt] = uint8_t((*out)[typeAt] | 8);
        wr.Bytes(rle.Data(), rle.Count());
    } else {
        for (uint32_t row = 0; row < h; ++row) wr.Bytes(levels[0] + size_t(h - 1 - row) * w * pb, w * pb);
    }
    // Two zero offsets tell the reader that no further areas exist. With the signature and its
    // closing zero, the footer is 26 bytes long.
    wr.U32(0);
    wr.U32(0);
    wr.Bytes("TRUEVISION-XFILE.", 18);
    return 1;
}
