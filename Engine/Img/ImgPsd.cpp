// ImgPsd: Photoshop PSD probe, decoder (raw and PackBits) and writer.
#include "Ed/EdError.h"
#include "Engine/Img/ImgCodec.h"
#include "Engine/Img/ImgMem.h"

namespace {

// Reads and writes flat 8-bit PSD images, converting between the file's separate channel planes
// and interleaved pixels. The analysis accepts a file only if its header, its three
// length-prefixed sections and a minimum of channel data fit, and the probe returns just that. The
// decoder runs the same analysis again, writes nothing on a mismatch with the caller's format or
// size, then walks the sections a second time to reach the pixels. It takes raw or PackBits data,
// while the writer produces raw data alone. Offsets are summed in 64 bits so that a huge section
// length fails the bounds check instead of wrapping.
bool Analyse(const uint8_t* data, uint32_t bytes, ImgProbe* out) {
    if (bytes < 26) return false;
    ImgReader r(data, bytes);
    if (r.U8(0) != '8' || r.U8(1) != 'B' || r.U8(2) != 'P' || r.U8(3) != 'S') return false;
    if (r.B16(4) != 1 || r.B16(22) != 8) return false;
    uint32_t channels = r.B16(12), mode = r.B16(24), h = r.B32(14), w = r.B32(18);
    ImgFormat f;
    if (mode == 1) f = ImgFormat::L8;
    else if (mode == 2 && channels == 1) f = ImgFormat::P8;
    else if (mode == 3 && channels == 3) f = ImgFormat::Rgb888;
    else if (mode == 3 && channels >= 4) f = ImgFormat::Argb8888;
    else return false;
    if (!w || !h || !channels || !ImgMemFits(f, {w, h}, 1)) return false;
    // The channel data must fit the file: raw planes whole, PackBits rows at least one
    // two-byte packet per 129 bytes after the table of row counts.
    uint64_t at = 26;
    for (int section = 0; section < 3; ++section) {
        if (at + 4 > bytes) return false;
        at += 4 + uint64_t(r.B32(uint32_t(at)));
    }
    if (at + 2 > bytes) return false;
    uint32_t compression = r.B16(uint32_t(at));
    at += 2;
    uint32_t used = channels < ImgFmtGetBitsPerPixel(f) / 8 ? channels : ImgFmtGetBitsPerPixel(f) / 8;
    uint64_t need;
    if (compression == 0) need = uint64_t(w) * h * used;
    else if (compression == 1) need = 2ull * channels * h + uint64_t(used) * h * ((w + 128) / 129) * 2;
    else return false;
    if (at + need > bytes) return false;
    out->format = f;
    out->size = {w, h};
    out->info = 1;
    out->kind = 0;
    return true;
}

} // namespace

bool ImgPsdProbe(const uint8_t* data, uint32_t bytes, ImgProbe* out) { return Analyse(data, bytes, out); }

void ImgPsdDecode(const uint8_t* data, uint32_t bytes, ImgFormat format, ImgSize size, uint32_t info,
                  uint8_t* const* levels, uint32_t* palette) {
    ED_ASSERT(info == 1, "ImgPsd", 40);
    ImgProbe p;
    if (!Analyse(data, bytes, &p) || p.format != format || p.size.width != size.width || p.size.height != size.height)
        return;
    ImgReader r(data, bytes);
    uint32_t channels = r.B16(12);
    uint64_t at = 26;
    uint32_t modeLen = r.B32(26);
    if (palette && format == ImgFormat::P8) {
        for (uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u;
        // The colour table is planar: 256 reds, then 256 greens, then 256 blues. With any other
        // length the palette stays opaque black.
        if (modeLen == 768)
            for (uint32_t i = 0; i < 256; ++i)
                palette[i] = 0xFF000000u | r.U8(30 + i) << 16 | r.U8(30 + 256 + i) << 8 | r.U8(30 + 512 + i);
    }
    at += 4 + uint64_t(modeLen);
    if (at + 4 > bytes) return;
    at += 4 + uint64_t(r.B32(uint32_t(at)));
    if (at + 4 > bytes) return;
    at += 4 + uint64_t(r.B32(uint32_t(at)));
    if (at + 2 > bytes) return;
    uint32_t compression = r.B16(uint32_t(at));
    at += 2;
    uint32_t pb = ImgFmtGetBitsPerPixel(format) / 8, w = size.width, h = size.height;
    // Channels beyond those the pixel format holds are ignored, such as a fifth channel in an ARGB
    // image.
    uint32_t used = channels < pb ? channels : pb;
    uint8_t* img = levels[0];
    // Maps a file channel to its byte in the pixel: red, green, blue and alpha go to 2, 1, 0 and
    // 3. A single channel goes to byte 0.
    auto dest = [&](uint32_t c) { return used == 1 ? 0u : c == 0 ? 2u : c == 1 ? 1u : c == 2 ? 0u : 3u; };
    if (compression == 0) {
        for (uint32_t c = 0; c < used; ++c) {
            // Raw channels follow each other whole, so channel 1 of a 4 by 2 image starts 8 bytes
            // after channel 0.
            uint64_t plane = at + uint64_t(c) * w * h;
            uint32_t off = dest(c);
            for (uint64_t i = 0; i < uint64_t(w) * h; ++i) {
                uint64_t src = plane + i;
                img[size_t(i) * pb + off] = src < bytes ? data[src] : 0;
            }
        }
        return;
    }
    if (compression != 1) return;
    uint64_t counts = at;
    // The table has a two-byte count for each row of every channel, used or not, and the packed
    // rows begin after all of it.
    uint64_t rowAt = at + 2ull * channels * h;
    for (uint32_t c = 0; c < channels; ++c) {
        for (uint32_t y = 0; y < h; ++y) {
            uint64_t countAt = counts + 2ull * (uint64_t(c) * h + y);
            uint32_t n = countAt + 1 < bytes ? r.B16(uint32_t(countAt)) : 0;
            if (c < used) {
                uint8_t* row = img + size_t(y) * w * pb + dest(c);
                // Packets are read only within the row's own byte count. If they run out before
                // the width is reached, the remaining pixels keep what the level held.
                uint64_t p = rowAt, end = rowAt + n;
                uint32_t x = 0;
                while (p < end && x < w) {
                    uint32_t hdr = p < bytes ? data[p] : 0;
                    ++p;
                    // A header below 128 is followed by header + 1 literal bytes, so 2 copies
                    // three.
                    if (hdr < 128) {
                        for (uint32_t k = 0; k <= hdr && x < w && p < end; ++k, ++p, ++x)
                            row[size_t(x) * pb] = p < bytes ? data[p] : 0;
                    } else {
                        uint8_t v = p < bytes ? data[p] : 0;
                        ++p;
                        // A repeat header gives 257 - header copies of one byte: 254 gives three.
                        for (uint32_t k = 0; k < 257 - hdr && x < w; ++k, ++x) row[size_t(x) * pb] = v;
                    }
                }
            }
            // Moves on by the stored count, not by the bytes consumed, so a row that stops early
            // does not shift the rows after it.
            rowAt += n;
        }
    }
}

uint32_t ImgPsdSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, ImgSize size,
                    uint32_t levelCount, ImgBytes* out) {
    using F = ImgFormat;
    if (levelCount != 1) return 0;
    if (format != F::Argb8888 && format != F::Rgb888 && format != F::L8 && format != F::P8) return 0;
    if (format == F::P8 && !palette) return 0;
    uint32_t pb = ImgFmtGetBitsPerPixel(format) / 8, w = size.width, h = size.height;
    // Leaves 65,536 bytes below 2 GB, more than the at most 808 bytes written besides the pixels.
    if (uint64_t(w) * h * pb > 0x7FFF0000ull) return 0;
    out->Truncate(0);
    ImgWriter wr(out);
    wr.Bytes("8BPS", 4);
    wr.B16(1);
    wr.Zeros(6);
    wr.B16(pb);
    wr.B32(h);
    wr.B32(w);
    wr.B16(8);
    wr.B16(format == F::L8 ? 1 : format == F::P8 ? 2 : 3);
    if (format == F::P8) {
        wr.B32(768);
        // Written as three planes, the layout the decoder expects; the alpha of the entries is not
        // stored.
        for (int shift : {16, 8, 0})
            for (uint32_t i = 0; i < 256; ++i) wr.U8(palette[i] >> shift);
    } else {
        wr.B32(0);
    }
    // Two empty sections and compression 0 (raw) complete what the reader skips before the pixels.
    wr.B32(0);
    wr.B32(0);
    wr.B16(0);
    // The inverse of the decoder's mapping: the red plane is taken from byte 2 of each pixel.
    const uint32_t order[4] = {2, 1, 0, 3};
    for (uint32_t c = 0; c < pb; ++c) {
        uint32_t off = pb == 1 ? 0 : order[c];
        for (uint64_t i = 0; i < uint64_t(w) * h; ++i) wr.U8(levels[0][size_t(i) * pb + off]);
    }
    return 1;
}
