// ImgBmp: BMP probe, decoder (uncompressed, bit fields, RLE8) and writers.
#include "Ed/EdError.h"
#include "Engine/Img/ImgCodec.h"
#include "Engine/Img/ImgMem.h"

#include <cstring>

namespace {

// Analyse checks a BMP's headers and works out the pixel format and where the palette and pixels
// start. The probe returns that result; the decoder runs Analyse again and leaves image and
// palette untouched unless format and size match what the caller allocated. RLE8 data must also
// pass RleFills before it is accepted. Files hold rows bottom-up with padding to 4 bytes, while
// images are top-down without padding, so both directions flip rows. The two writers share Save
// and differ only in whether RLE8 is tried.
struct BmpLayout {
    uint32_t bits;
    uint32_t compression;
    uint32_t paletteAt; // after the header and the masks
    uint32_t pixelAt;
};

// True when the RLE8 data from pixelAt describes every row of a w x h image before the file
// ends: through runs, literal runs, ends of line and deltas; an end of bitmap may only pass
// over the rest of the last row. The decoder reads bytes past the end as 0 (ends of line)
// and fills what an end of bitmap passes over, so without this check a small file could
// claim an image of any size (a damaged height, say) and be filled with nothing but padding.
bool RleFills(const uint8_t* data, uint32_t bytes, uint32_t pixelAt, uint32_t w, uint32_t h) {
    // Pixels are counted in file order across rows, in 64 bits so that neither w * h nor a long
    // delta can wrap.
    const uint64_t total = uint64_t(w) * h;
    uint64_t pos = 0;
    uint64_t at = pixelAt;
    while (pos < total) {
        if (at + 2 > bytes) return false;
        uint32_t count = data[at], value = data[at + 1];
        at += 2;
        if (count) {
            pos += count;
        } else if (value == 0) {
            // With w = 10, pos 13 becomes 22 / 10 * 10 = 20, while pos 20 gives 29 / 10 * 10 and
            // stays 20.
            pos = (pos + w - 1) / w * w; // the rest of the row (nothing at a row's start)
        } else if (value == 1) {
            return total - pos <= w;
        } else if (value == 2) {
            if (at + 2 > bytes) return false;
            // A delta moves right by its first byte and on by its second byte in whole rows, so it
            // adds dx + dy * w.
            pos += uint64_t(data[at]) + uint64_t(data[at + 1]) * w;
            at += 2;
        } else {
            if (at + value > bytes) return false;
            pos += value;
            // Literal runs are padded to an even length: 5 pixels take 6 bytes.
            at += (value + 1) & ~1u;
        }
    }
    return true;
}

// Writes out and l only once every check has passed, so a refused file leaves both as they were.
bool Analyse(const uint8_t* data, uint32_t bytes, ImgProbe* out, BmpLayout* l) {
    // 30 bytes reach the end of the bit count at offset 28, the last field that every accepted
    // header has.
    if (bytes < 30) return false;
    ImgReader r(data, bytes);
    if (r.U8(0) != 'B' || r.U8(1) != 'M' || r.U32(2) != bytes || r.U32(6) != 0) return false;
    uint32_t header = r.U32(14), pixelAt = r.U32(10);
    if (header < 16 || header > bytes || uint64_t(pixelAt) < uint64_t(header) + 14) return false;
    if (r.U16(26) != 1) return false;
    uint32_t bits = r.U16(28);
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    // Headers under 40 bytes have no compression field and count as uncompressed.
    uint32_t compression = header >= 40 ? r.U32(30) : 0;
    if (compression != 0 && !(compression == 1 && bits == 8) && compression != 3) return false;
    int32_t w = int32_t(r.U32(18)), h = int32_t(r.U32(22));
    if (w <= 0 || h <= 0) return false; // top-down files are refused
    uint32_t paletteAt = 14 + header;
    ImgFormat f;
    if (compression == 3) {
        // The three colour masks occupy offsets 54 to 65, whether they belong to the header or
        // follow a 40-byte one.
        if (bytes <= 65) return false;
        ImgChannelMasks m{r.U32(62), r.U32(58), r.U32(54), header >= 56 ? r.U32(66) : 0};
        // A short header does not include the masks, so the palette starts after them, at 66.
        if (header < 52) paletteAt = 14 + 40 + 12;
        // An 8-bit file with all masks zero and a nonzero colour count is taken as a palette
        // image.
        if (bits == 8 && !m.red && !m.green && !m.blue && !m.alpha && r.U32(46)) {
            f = ImgFormat::P8;
        } else {
            f = ImgFmtFindByMasks(m, 0);
            // The decoder copies the format's bytes out of each file pixel, so a format wider than
            // the file pixel would run into the next one.
            if (f == ImgFormat::None || ImgFmtGetBitsPerPixel(f) > bits) return false;
        }
    } else {
        // Without masks, 16 bits mean 5-5-5, and 32 bits load as Rgb888 with the fourth byte
        // dropped.
        f = bits == 8 ? ImgFormat::P8 : bits == 16 ? ImgFormat::Rgb555 : ImgFormat::Rgb888;
    }
    if (f == ImgFormat::P8) {
        if (header < 40) return false;
        // The colour count at offset 46 must fit before the pixels. A count of 0 passes, because
        // the decoder sizes the palette from the gap instead.
        uint64_t need = uint64_t(paletteAt) + uint64_t(r.U32(46)) * 4;
        if (need > pixelAt) return false;
    }
    if (pixelAt > bytes) return false;
    uint32_t imageSize = r.U32(34);
    if (uint64_t(pixelAt) + imageSize > bytes) return false;
    uint64_t rowBytes = (uint64_t(uint32_t(w)) * bits / 8 + 3) & ~uint64_t(3);
    // A declared size of 0 is let through, so for uncompressed data this does not prove that all
    // rows are present; the decoder checks each byte itself.
    if (compression != 1 && imageSize && imageSize < rowBytes * uint32_t(h)) return false;
    if (!ImgMemFits(f, {uint32_t(w), uint32_t(h)}, 1)) return false;
    if (compression == 1 && !RleFills(data, bytes, pixelAt, uint32_t(w), uint32_t(h))) return false;
    out->format = f;
    out->size = {uint32_t(w), uint32_t(h)};
    out->info = 1;
    out->kind = 0;
    l->bits = bits;
    l->compression = compression;
    l->paletteAt = paletteAt;
    l->pixelAt = pixelAt;
    return true;
}

} // namespace

bool ImgBmpProbe(const uint8_t* data, uint32_t bytes, ImgProbe* out) {
    BmpLayout l;
    return Analyse(data, bytes, out, &l);
}

void ImgBmpDecode(const uint8_t* data, uint32_t bytes, ImgFormat format, ImgSize size, uint32_t info,
                  uint8_t* const* levels, uint32_t* palette) {
    ED_ASSERT(info == 1, "ImgBmp", 80);
    ImgProbe p;
    BmpLayout l;
    if (!Analyse(data, bytes, &p, &l) || p.format != format || p.size.width != size.width ||
        p.size.height != size.height)
        return;
    ImgReader r(data, bytes);
    if (palette) {
        uint32_t gap = l.pixelAt > l.paletteAt ? l.pixelAt - l.paletteAt : 0;
        // The palette length comes from the gap before the pixels, capped at 256: a gap of 64
        // bytes gives 16 colours, and the remaining entries become opaque black.
        uint32_t n = gap > 1027 ? 256 : gap / 4;
        if (n > 256) n = 256;
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t at = l.paletteAt + 4 * i;
            // File entries are blue, green, red and a fourth byte, which is ignored; alpha is
            // forced to 255.
            palette[i] = i < n ? 0xFF000000u | r.U8(at + 2) << 16 | r.U8(at + 1) << 8 | r.U8(at) : 0xFF000000u;
        }
    }
    uint32_t w = size.width, h = size.height, pb = ImgFmtGetBitsPerPixel(format) / 8;
    uint8_t* img = levels[0];
    if (l.compression == 1) {
        // RLE8: rows bottom-up.
        uint64_t total = uint64_t(w) * h, pos = 0; // pos counts pixels in file order
        uint32_t at = l.pixelAt;
        // Maps a file-order index to the flipped row. With w = 10 and h = 4, index 12 is file row
        // 1, column 2, and lands in image row 2. The index must be below total.
        auto put = [&](uint64_t i, uint8_t v) {
            uint64_t row = i / w, col = i % w;
            img[size_t(h - 1 - row) * w + col] = v;
        };
        while (pos < total && at < bytes) {
            uint32_t count = r.U8(at), value = r.U8(at + 1);
            at += 2;
            if (count) {
                // A run may carry on into the next row, as RleFills also counts it, but the test
                // against total stops it at the end of the image.
                for (uint32_t k = 0; k < count && pos < total; ++k) put(pos++, uint8_t(value));
            } else if (value == 0) {
                while (pos % w && pos < total) put(pos++, 255);
            } else if (value == 1) {
                while (pos < total) put(pos++, 255);
            } else if (value == 2) {
                // Pixels skipped by a delta become index 0, whereas those passed over by an end of
                // line or end of bitmap become 255.
                uint64_t skip = uint64_t(r.U8(at)) + uint64_t(r.U8(at + 1)) * w;
                at += 2;
                for (uint64_t k = 0; k < skip && pos < total; ++k) put(pos++, 0);
            } else {
                for (uint32_t k = 0; k < value && pos < total; ++k) put(pos++, uint8_t(r.U8(at + k)));
                at += (value + 1) & ~1u;
            }
        }
        while (pos < total) put(pos++, 255);
        return;
    }
    // File and image pixel sizes can differ: a 32-bit file loaded as Rgb888 steps 4 bytes in the
    // file and 3 in the image.
    uint32_t filePb = l.bits / 8;
    uint64_t rowBytes = (uint64_t(w) * filePb + 3) & ~uint64_t(3);
    for (uint32_t row = 0; row < h; ++row) {
        uint8_t* line = img + size_t(h - 1 - row) * w * pb;
        uint64_t base = uint64_t(l.pixelAt) + row * rowBytes;
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t k = 0; k < pb; ++k) {
                uint64_t at = base + uint64_t(x) * filePb + k;
                line[size_t(x) * pb + k] = at < bytes ? data[at] : 0;
            }
    }
}

namespace {

// Encodes each row by itself, so no run crosses a row. The row 7 7 7 7 7 1 2 becomes 05 07, 01 01,
// 01 02 and then the end-of-line pair.
void EncodeRle8(const uint8_t* img, uint32_t w, uint32_t h, ImgBytes* out) {
    ImgWriter wr(out);
    for (uint32_t row = 0; row < h; ++row) {
        const uint8_t* line = img + size_t(h - 1 - row) * w;
        uint32_t x = 0;
        while (x < w) {
            uint32_t run = 1;
            while (x + run < w && run < 255 && line[x + run] == line[x]) ++run;
            if (run >= 4) {
                wr.U8(run);
                wr.U8(line[x]);
                x += run;
                continue;
            }
            // Literal: gather until a run of 4 starts or 254 pixels.
            uint32_t start = x, n = 0;
            // The first pixel is known not to start a run of 4, so at least one is gathered and
            // the outer loop moves on.
            while (x < w && n < 254) {
                uint32_t r2 = 1;
                while (x + r2 < w && r2 < 4 && line[x + r2] == line[x]) ++r2;
                if (r2 >= 4) break;
                ++x;
                ++n;
            }
            // Literal counts 1 and 2 would read as end of bitmap and delta, so such short
            // stretches are written as runs of one pixel.
            if (n <= 2) {
                for (uint32_t k = 0; k < n; ++k) {
                    wr.U8(1);
                    wr.U8(line[start + k]);
                }
            } else {
                wr.U8(0);
                wr.U8(n);
                wr.Bytes(line + start, n);
                if (n & 1) wr.U8(0);
            }
        }
        wr.U8(0);
        // The last row ends with end of bitmap (0 1) instead of end of line (0 0).
        wr.U8(row + 1 == h ? 1 : 0);
    }
}

uint32_t Save(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, ImgSize size,
              uint32_t levelCount, ImgBytes* out, bool rle) {
    using F = ImgFormat;
    if (levelCount != 1) return 0;
    if (format != F::Xrgb8888 && format != F::Rgb888 && format != F::Rgb565 && format != F::Rgb555 && format != F::P8)
        return 0;
    if (format == F::P8 && !palette) return 0;
    uint32_t w = size.width, h = size.height, bits = ImgFmtGetBitsPerPixel(format), pb = bits / 8;
    uint64_t rowBytes = (uint64_t(w) * pb + 3) & ~uint64_t(3);
    // Leaves room for the headers and palette on top, so the file size still fits in 32 bits.
    if (rowBytes * h > 0x7FFF0000ull) return 0;
    bool masks = format == F::Xrgb8888 || format == F::Rgb565;
    bool pal = format == F::P8;
    uint32_t headerEnd = 14 + 40 + (masks ? 12 : 0) + (pal ? 1024 : 0);
    ImgBytes rleData;
    bool useRle = false;
    if (rle && pal) {
        EncodeRle8(levels[0], w, h, &rleData);
        // RLE8 is kept only when smaller than the padded rows; otherwise the file is written
        // uncompressed.
        useRle = rleData.Count() < rowBytes * h;
    }
    // Uncompressed pixels start on a multiple of 4: 66 becomes 68 with masks, and 1078 becomes
    // 1080 with a palette.
    uint32_t pixelAt = useRle ? headerEnd : (headerEnd + 3) & ~3u;
    uint32_t fileSize = pixelAt + (useRle ? rleData.Count() : uint32_t(rowBytes * h));
    // The whole file's room at once: appended row by row, the buffer would otherwise be
    // reallocated and copied many times over for a large image.
    out->Truncate(0);
    if (out->Capacity() < fileSize) out->Reallocate(fileSize, 0);
    ImgWriter wr(out);
    wr.U8('B');
    wr.U8('M');
    wr.U32(fileSize);
    wr.U32(0);
    wr.U32(pixelAt);
    wr.U32(40);
    wr.U32(w);
    wr.U32(h);
    wr.U16(1);
    wr.U16(bits);
    // Xrgb8888 and Rgb565 need explicit masks, since Analyse reads plain 32-bit and 16-bit files
    // as Rgb888 and Rgb555.
    wr.U32(useRle ? 1 : masks ? 3 : 0);
    wr.U32(fileSize - pixelAt);
    wr.U32(0);
    wr.U32(0);
    wr.U32(pal ? 256 : 0);
    wr.U32(pal ? 256 : 0);
    if (masks) {
        ImgChannelMasks m = ImgFmtGetChannelMasks(format);
        wr.U32(m.red);
        wr.U32(m.green);
        wr.U32(m.blue);
    }
    if (pal) {
        for (uint32_t i = 0; i < 256; ++i) {
            wr.U8(palette[i]);
            wr.U8(palette[i] >> 8);
            wr.U8(palette[i] >> 16);
            wr.U8(0);
        }
    }
    wr.Zeros(pixelAt - wr.Count());
    if (useRle) {
        wr.Bytes(rleData.Data(), rleData.Count());
        return 1;
    }
    // A row of 5 pixels at 3 bytes is 15 bytes long and gets 1 byte of padding.
    uint32_t pad = uint32_t(rowBytes - uint64_t(w) * pb);
    for (uint32_t row = 0; row < h; ++row) {
        wr.Bytes(levels[0] + size_t(h - 1 - row) * w * pb, w * pb);
        wr.Zeros(pad);
    }
    return 1;
}

} // namespace

uint32_t ImgBmpSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, ImgSize size,
                    uint32_t levelCount, ImgBytes* out) {
    return Save(levels, palette, format, size, levelCount, out, false);
}

// Only P8 images can come out compressed; the other formats give the same file as ImgBmpSave.
uint32_t ImgBmpSaveRle(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, ImgSize size,
                       uint32_t levelCount, ImgBytes* out) {
    return Save(levels, palette, format, size, levelCount, out, true);
}
