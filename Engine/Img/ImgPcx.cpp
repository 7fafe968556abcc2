// ImgPcx: PCX and its multi-page DCX: probes, decoders and writers.
#include "Ed/EdError.h"
#include "Engine/Img/ImgCodec.h"
#include "Engine/Img/ImgMem.h"

namespace {

// Reads and writes run-length coded PCX images, alone or as the pages of a DCX file whose pages
// form one mip chain. Both probes and both decoders go through the same header analysis, and a
// decoder repeats it and leaves the levels untouched if the format or size differs from what the
// caller passes. The DCX code adds a table of page offsets and hands each page to the single-image
// routines as if it were a file of its own. Both savers check their input before they clear the
// output.
constexpr uint32_t kDcxMagic = 0x3ADE68B1;

bool PcxAnalyse(const uint8_t* data, uint32_t bytes, ImgProbe* out, uint32_t* dataEnd) {
    if (bytes < 128) return false;
    ImgReader r(data, bytes);
    if (r.U8(0) != 10 || r.U8(1) < 5 || r.U8(2) != 1 || r.U8(3) != 8) return false;
    // The corners are inclusive: xmin 0 and xmax 639 make a width of 640.
    uint32_t xmin = r.U16(4), ymin = r.U16(6), xmax = r.U16(8), ymax = r.U16(10);
    if (xmax < xmin || ymax < ymin || r.U8(64) != 0) return false;
    uint32_t planes = r.U8(65), bpl = r.U16(66), palType = r.U16(68);
    // Some writers pad each plane's row (odd widths to even): bytes per line may exceed the
    // width, and the padding is skipped; fewer bytes than the width cannot hold a row.
    uint32_t w = xmax - xmin + 1, h = ymax - ymin + 1;
    if ((planes != 1 && planes != 3) || bpl < w || (palType != 1 && palType != 2)) return false;
    bool palette = planes == 1 && palType == 1;
    // The 256-colour palette is found from the end of the data: a marker byte of 12, then 768
    // bytes of RGB. The smallest such file is 128 + 769 = 897 bytes.
    if (palette && (bytes < 897 || r.U8(bytes - 769) != 12)) return false;
    if (uint64_t(bytes) < 128 + uint64_t(planes) * h + (palette ? 769 : 0)) return false;
    // A run holds at most 63 bytes, so each row of each plane needs (bpl + 62) / 63 bytes or more.
    if (uint64_t(bytes) < 128 + uint64_t(planes) * h * ((bpl + 62) / 63) + (palette ? 769 : 0)) return false;
    // Three planes are colour whatever the palette type says; one plane is indexed for type 1 and
    // grey for type 2.
    ImgFormat f = planes == 3 ? ImgFormat::Rgb888 : palette ? ImgFormat::P8 : ImgFormat::L8;
    if (!ImgMemFits(f, {w, h}, 1)) return false;
    out->format = f;
    out->size = {w, h};
    out->info = 1;
    out->kind = 0;
    *dataEnd = palette ? bytes - 769 : bytes;
    return true;
}

void PcxDecodeLevel(const uint8_t* data, uint32_t bytes, ImgFormat format, ImgSize size, uint8_t* level,
                    uint32_t* palette) {
    ImgProbe p;
    uint32_t end = 0;
    if (!PcxAnalyse(data, bytes, &p, &end) || p.format != format || p.size.width != size.width ||
        p.size.height != size.height)
        return;
    // This reader stops where the palette block starts, so damaged runs cannot take palette bytes
    // for pixels.
    ImgReader r(data, end);
    uint32_t planes = format == ImgFormat::Rgb888 ? 3 : 1, w = size.width, at = 128;
    const uint32_t bpl = ImgReader(data, bytes).U16(66); // at least w (checked by the probe)
    for (uint32_t y = 0; y < size.height; ++y) {
        for (uint32_t plane = 0; plane < planes; ++plane) {
            // Planes come as red, green, blue while a pixel is stored blue first, so plane 0 goes
            // to byte 2.
            uint32_t byteOfPixel = planes == 3 ? 2 - plane : 0;
            uint8_t* out = level + size_t(y) * w * planes + byteOfPixel;
            uint32_t x = 0;
            // Counts up to the stored row length, not the width, so that padding bytes are
            // consumed before the next plane starts. A run that passes the row's end is cut there.
            while (x < bpl) {
                uint32_t b = r.U8(at++), count = 1;
                // The two top bits mark a run and the low six hold its length: C5 07 gives five
                // bytes of 7. A length of 0 uses up both bytes and writes nothing.
                if (b >= 0xC0) {
                    count = b & 0x3F;
                    b = r.U8(at++);
                }
                for (uint32_t k = 0; k < count && x < bpl; ++k, ++x)
                    if (x < w) out[size_t(x) * planes] = uint8_t(b);
                // Without the clamp the offset would keep growing on truncated data. Zeros read
                // past the end count as single pixels, so the loop still finishes.
                if (at > end + 2) at = end + 2; // stays past the end: reads give 0
            }
        }
    }
    if (palette && format == ImgFormat::P8) {
        ImgReader pr(data, bytes);
        uint32_t base = bytes - 768;
        for (uint32_t i = 0; i < 256; ++i)
            palette[i] = 0xFF000000u | pr.U8(base + 3 * i) << 16 | pr.U8(base + 3 * i + 1) << 8 | pr.U8(base + 3 * i + 2);
    }
}

// Appends one complete image at the writer's current position. The header is reserved as zeros and
// filled in afterwards relative to that position, so the same code serves a lone PCX and a later
// DCX page.
void PcxWriteLevel(const uint8_t* level, const uint32_t* palette, ImgFormat format, ImgSize size, ImgWriter& wr,
                   ImgBytes* out) {
    uint32_t planes = format == ImgFormat::Rgb888 ? 3 : 1, w = size.width, h = size.height;
    uint32_t start = wr.Count();
    wr.Zeros(128);
    auto set8 = [&](uint32_t at, uint32_t v) { (*out)[start + at] = uint8_t(v); };
    auto set16 = [&](uint32_t at, uint32_t v) {
        set8(at, v);
        set8(at + 1, v >> 8);
    };
    set8(0, 10);
    set8(1, 5);
    set8(2, 1);
    set8(3, 8);
    set16(8, w - 1);
    set16(10, h - 1);
    set16(12, 72);
    set16(14, 72);
    set8(65, planes);
    set16(66, w);
    // Type 2 is what makes the probe report a one-plane image as grey instead of looking for a
    // palette.
    set16(68, format == ImgFormat::L8 ? 2 : 1);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t plane = 0; plane < planes; ++plane) {
            const uint8_t* row = level + size_t(y) * w * planes + (planes == 3 ? 2 - plane : 0);
            uint32_t x = 0;
            while (x < w) {
                uint8_t v = row[size_t(x) * planes];
                uint32_t run = 1;
                while (x + run < w && run < 63 && row[size_t(x + run) * planes] == v) ++run;
                // A lone byte of C0 or more would read back as a run mark, so it is written as a
                // run of one: C8 becomes C1 C8. Runs stop at 63 and at the end of the plane's row.
                if (run > 1 || v >= 0xC0) wr.U8(0xC0 | run);
                wr.U8(v);
                x += run;
            }
        }
    }
    if (planes == 1) {
        uint32_t pal[256];
        // Grey images get a ramp, for example 5 becomes 050505. The decoder does not need it,
        // since it stops once the rows are full.
        for (uint32_t i = 0; i < 256; ++i) pal[i] = format == ImgFormat::P8 ? palette[i] : i * 0x010101u;
        wr.U8(12);
        for (uint32_t i = 0; i < 256; ++i) {
            wr.U8(pal[i] >> 16);
            wr.U8(pal[i] >> 8);
            wr.U8(pal[i]);
        }
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t c = pal[240 + i];
            set8(16 + 3 * i, c >> 16);
            set8(17 + 3 * i, c >> 8);
            set8(18 + 3 * i, c);
        }
    }
}

bool PcxWritable(ImgFormat f, ImgSize size, const uint32_t* palette) {
    if (f != ImgFormat::Rgb888 && f != ImgFormat::L8 && f != ImgFormat::P8) return false;
    // The writer reads all 256 entries of an indexed image's palette, so null must be refused
    // here.
    if (f == ImgFormat::P8 && !palette) return false;
    return size.width && size.height && size.width <= 0x10000 && size.height <= 0x10000;
}

struct DcxPage {
    uint32_t start;
    uint32_t end;
};

// The pages array must have room for 1024 entries. It is filled before the pages themselves are
// checked, so its content counts only when the result is true.
bool DcxAnalyse(const uint8_t* data, uint32_t bytes, ImgProbe* out, DcxPage* pages, uint32_t* pageCount) {
    if (bytes < 12) return false;
    ImgReader r(data, bytes);
    if (r.U32(0) != kDcxMagic) return false;
    uint32_t n = 0;
    while (n < 1024 && 4 + 4 * n + 4 <= bytes && r.U32(4 + 4 * n)) ++n;
    if (!n) return false;
    // A zero ends the table unless all 1024 slots are used: two pages give 4 + 4 * 3 = 16, a full
    // table 4 + 4 * 1024 = 4100.
    uint32_t tableEnd = 4 + 4 * (n < 1024 ? n + 1 : n);
    for (uint32_t i = 0; i < n; ++i) {
        // A page ends where the next one starts, and the last ends with the file. Offsets must
        // therefore rise strictly, and a page's palette must sit right before the next page.
        uint32_t s = r.U32(4 + 4 * i), e = i + 1 < n ? r.U32(8 + 4 * i) : bytes;
        if (s < tableEnd || e <= s || e > bytes) return false;
        pages[i] = {s, e};
    }
    ImgProbe first{};
    for (uint32_t i = 0; i < n; ++i) {
        ImgProbe p;
        uint32_t end;
        if (!PcxAnalyse(data + pages[i].start, pages[i].end - pages[i].start, &p, &end)) return false;
        if (i == 0) {
            first = p;
        } else {
            if (p.format != first.format) return false;
            ImgSize want = ImgCalcLevelSize(first.size, i);
            if (p.size.width != want.width || p.size.height != want.height) return false;
        }
    }
    // More pages than the chain has levels would address levels that do not exist, and the
    // whole chain must be creatable, not only its first page.
    if (n > ImgCalcLevelCount(first.size) || !ImgMemFits(first.format, first.size, n)) return false;
    *out = first;
    out->info = n;
    *pageCount = n;
    return true;
}

} // namespace

bool ImgPcxProbe(const uint8_t* data, uint32_t bytes, ImgProbe* out) {
    uint32_t end;
    return PcxAnalyse(data, bytes, out, &end);
}

void ImgPcxDecode(const uint8_t* data, uint32_t bytes, ImgFormat format, ImgSize size, uint32_t info,
                  uint8_t* const* levels, uint32_t* palette) {
    ED_ASSERT(info == 1, "ImgPcx", 150);
    PcxDecodeLevel(data, bytes, format, size, levels[0], palette);
}

uint32_t ImgPcxSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, ImgSize size,
                    uint32_t levelCount, ImgBytes* out) {
    if (levelCount != 1 || !PcxWritable(format, size, palette)) return 0;
    out->Truncate(0);
    ImgWriter wr(out);
    PcxWriteLevel(levels[0], palette, format, size, wr, out);
    return 1;
}

bool ImgDcxProbe(const uint8_t* data, uint32_t bytes, ImgProbe* out) {
    // Kept per thread, so that concurrent calls do not share the 8 KB table and it stays off the
    // stack.
    static thread_local DcxPage pages[1024];
    uint32_t n;
    return DcxAnalyse(data, bytes, out, pages, &n);
}

void ImgDcxDecode(const uint8_t* data, uint32_t bytes, ImgFormat format, ImgSize size, uint32_t info,
                  uint8_t* const* levels, uint32_t* palette) {
    static thread_local DcxPage pages[1024];
    ImgProbe p;
    uint32_t n;
    if (!DcxAnalyse(data, bytes, &p, pages, &n) || p.format != format || p.size.width != size.width ||
        p.size.height != size.height)
        return;
    // The caller's level count can lower the number of pages decoded but not raise it. Each
    // indexed page writes the same palette, so the last one decoded stays.
    if (info < n) n = info;
    for (uint32_t i = 0; i < n; ++i)
        PcxDecodeLevel(data + pages[i].start, pages[i].end - pages[i].start, format, ImgCalcLevelSize(size, i),
                       levels[i], palette);
}

uint32_t ImgDcxSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, ImgSize size,
                    uint32_t levelCount, ImgBytes* out) {
    if (levelCount < 1 || levelCount > 1024 || !PcxWritable(format, size, palette)) return 0;
    out->Truncate(0);
    ImgWriter wr(out);
    wr.U32(kDcxMagic);
    uint32_t tableAt = wr.Count();
    // The slots are reserved first because page offsets are known only as the pages are written.
    // The extra slot stays zero and ends the table; with three levels the first page starts at 4 +
    // 16 = 20.
    wr.Zeros(4 * levelCount + (levelCount < 1024 ? 4 : 0));
    for (uint32_t i = 0; i < levelCount; ++i) {
        wr.Patch32(tableAt + 4 * i, wr.Count());
        PcxWriteLevel(levels[i], palette, format, ImgCalcLevelSize(size, i), wr, out);
    }
    return 1;
}
