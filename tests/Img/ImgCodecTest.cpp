// Image file codecs: probes, decoders, writers, and malformed files (truncations, bit flips).
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgCodec.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Img/ImgTtex.h"
#include "tests/support/HvFuzz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using F = ImgFormat;

using ProbeFn = bool (*)(const uint8_t*, uint32_t, ImgProbe*);
using DecodeFn = void (*)(const uint8_t*, uint32_t, ImgFormat, ImgSize, uint32_t, uint8_t* const*, uint32_t*);
using SaveFn = uint32_t (*)(const uint8_t* const*, const uint32_t*, ImgFormat, ImgSize, uint32_t, ImgBytes*);

// What Load brings back from one file. With ok false, levels and palette are empty, and probe
// holds whatever the probe call left in it. With ok true, levels has one byte vector per level of
// the created chain, and palette has 256 entries if the chain came with a palette and none
// otherwise.
struct Decoded {
    bool ok = false;
    ImgProbe probe{};
    std::vector<std::vector<uint8_t>> levels;
    std::vector<uint32_t> palette;
};

// Runs a reader the way a caller would: probe, check that the reported image can be created,
// create the chain, decode into it, then copy everything out so that the chain can be freed here.
// The probe's info is handed on as the level count. A refusal is a normal result, returned with ok
// false, so the fuzz tests can call this on any bytes.
Decoded Load(ProbeFn probe, DecodeFn decode, const uint8_t* data, uint32_t bytes) {
    Decoded d;
    if (!probe(data, bytes, &d.probe)) return d;
    // Whatever a probe accepts, the caller can create: the whole chain it reports.
    EXPECT_TRUE(ImgMemFits(d.probe.format, d.probe.size, d.probe.info));
    // The check above is non-fatal and lets the function go on, so the same condition is tested
    // again to keep an oversized image from reaching ImgMemCreate.
    if (!ImgMemFits(d.probe.format, d.probe.size, d.probe.info)) return d;
    d.ok = true;
    uint32_t* pal = nullptr;
    ImgMipChain* c = ImgMemCreate(d.probe.format, d.probe.size, d.probe.info, &pal);
    uint32_t n = ImgMemCountLevels(c);
    // Fills each level with a known non-zero byte before decoding. Pixels a decoder leaves
    // unwritten then show up as 0xCD in a comparison, where zeroed memory could pass for a correct
    // black or empty pixel.
    for (uint32_t i = 0; i < n; ++i) std::memset(ImgMemLevels(c)[i], 0xCD, ImgCalcLevelBytes(d.probe.format, d.probe.size, i));
    decode(data, bytes, d.probe.format, d.probe.size, d.probe.info, ImgMemLevels(c), pal);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* l = ImgMemLevels(c)[i];
        d.levels.emplace_back(l, l + ImgCalcLevelBytes(d.probe.format, d.probe.size, i));
    }
    // pal is still null here if ImgMemCreate set no palette, and d.palette then stays empty.
    // Callers use that emptiness to tell whether the image has a palette.
    if (pal) d.palette.assign(pal, pal + 256);
    ImgMemFree(c);
    return d;
}

// Calls a writer on levels held in vectors, the number of vectors being the level count. An empty
// result means that the writer returned 0, so callers test empty() for a refusal. The pointers
// passed on borrow from levels, which has to outlive the call.
std::vector<uint8_t> Save(SaveFn save, F format, ImgSize size, const std::vector<std::vector<uint8_t>>& levels,
                          const uint32_t* palette = nullptr) {
    std::vector<const uint8_t*> ptrs;
    for (auto& l : levels) ptrs.push_back(l.data());
    ImgBytes out;
    if (!save(ptrs.data(), palette, format, size, uint32_t(levels.size()), &out)) return {};
    return std::vector<uint8_t>(out.Data(), out.Data() + out.Count());
}

// Makes repeatable test bytes with both runs and noise: in each 21 bytes the first 7 are 0x44 and
// the next 14 are random. Bytes 0 to 6 give (i / 7) % 3 == 0, bytes 7 to 20 give 1 or 2, and byte
// 21 starts over. The same seed gives the same bytes, so tests can call this again for the
// expected data.
std::vector<uint8_t> Pattern(uint32_t bytes, uint32_t seed) {
    std::vector<uint8_t> v(bytes);
    std::mt19937 rng(seed);
    for (uint32_t i = 0; i < bytes; ++i) v[i] = uint8_t((i / 7) % 3 ? rng() : 0x44);
    return v;
}

// Opaque entries whose three colour bytes differ for most indices: entry 1 is 0xFF010203 and entry
// 16 is 0xFF102030. A reader or writer that swaps red and blue therefore fails the palette
// comparison. The low byte is 3 * i modulo 256, which is different for each index, so misplaced
// entries are noticed too.
std::vector<uint32_t> GreyPalette() {
    std::vector<uint32_t> p(256);
    for (uint32_t i = 0; i < 256; ++i) p[i] = 0xFF000000u | i * 0x010203u;
    return p;
}

// The writer only stores raw planes; this one re-packs a raw PSD's rows with PackBits so
// that the run-length reader meets the fuzzing too.
uint32_t SavePsdPackBits(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, ImgSize size,
                         uint32_t levelCount, ImgBytes* out) {
    // The raw file goes into its own buffer because its header and rows are still being read while
    // out is written.
    ImgBytes raw;
    if (!ImgPsdSave(levels, palette, format, size, levelCount, &raw)) return 0;
    // Bytes 12 and 13 of a PSD header hold the channel count, high byte first. Each channel is a
    // separate plane, so a 300x5 image with 4 channels has 20 rows of 300 bytes. The size test
    // keeps the two header bytes from being read out of a file shorter than the 26-byte header.
    uint32_t w = size.width, rows = raw.Count() >= 26 ? (uint32_t(raw[12]) << 8 | raw[13]) * size.height : 0;
    // The planes are the last thing in the file, so their start is found by counting back from the
    // end, without parsing the sections in between.
    uint32_t dataAt = raw.Count() - rows * w;
    std::vector<uint8_t> counts, packed;
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* row = raw.Data() + dataAt + size_t(r) * w;
        size_t start = packed.size();
        // Each row is packed on its own: x starts at 0 again and no run crosses into the next row,
        // as the table of per-row lengths requires.
        for (uint32_t x = 0; x < w;) {
            uint32_t run = 1;
            while (x + run < w && run < 128 && row[x + run] == row[x]) ++run;
            if (run >= 2) {
                // A PackBits repeat header is 257 minus the run length: a run of 2 gives 255 and a
                // run of 128 gives 129. With runs limited to 128, the value 128, which PackBits
                // treats as no operation, is not produced.
                packed.push_back(uint8_t(257 - run));
                packed.push_back(row[x]);
                x += run;
                continue;
            }
            // Collects a literal up to the next pair of equal bytes or 128 bytes. For the row 1 2
            // 3 3 the literal stops at 1 2, because the byte after the first 3 equals it, and the
            // next pass packs the two 3s as a run. The first byte needs no check, since a run of 1
            // was just measured there.
            uint32_t n = 1;
            while (x + n < w && n < 128 && !(x + n + 1 < w && row[x + n + 1] == row[x + n])) ++n;
            // Literal headers hold the length minus one, so 1 to 128 bytes map to 0 to 127 and
            // stay apart from the repeat headers.
            packed.push_back(uint8_t(n - 1));
            packed.insert(packed.end(), row + x, row + x + n);
            x += n;
        }
        // The packed length of this row goes into the table as 16 bits, high byte first. The
        // lengths are kept apart from the data because the whole table precedes the first packed
        // row in the file.
        size_t len = packed.size() - start;
        counts.push_back(uint8_t(len >> 8));
        counts.push_back(uint8_t(len));
    }
    out->Truncate(0);
    ImgWriter wr(out);
    // Copies everything before the two-byte compression field, which sits directly in front of the
    // planes. The next write puts 1 (PackBits) there in place of the raw file's value, followed by
    // the row lengths and the packed rows.
    wr.Bytes(raw.Data(), dataAt - 2);
    wr.B16(1);
    wr.Bytes(counts.data(), uint32_t(counts.size()));
    wr.Bytes(packed.data(), uint32_t(packed.size()));
    return 1;
}

// One file kind: its reader and writer, and the image it is tried with.
struct CodecCase {
    // Becomes the last part of the generated test name, so it has to be unique within its suite
    // and made of characters GoogleTest accepts in a name.
    const char* name;
    ProbeFn probe;
    DecodeFn decode;
    SaveFn save;
    F format;
    ImgSize size;
    // Number of mip levels to write. It must not exceed the chain that size allows, and the round
    // trip expects the probe to report the same number.
    uint32_t levels;
};

class ImgCodecRoundTrip : public ::testing::TestWithParam<CodecCase> {};

// Writes a generated image, loads it and expects the same format, size, level count and bytes.
// Each level has its own seed, so levels stored in the wrong order are noticed. The palette is
// passed for each case but compared just for P8.
TEST_P(ImgCodecRoundTrip, WritesAndReadsBack) {
    const CodecCase& c = GetParam();
    std::vector<std::vector<uint8_t>> levels;
    for (uint32_t i = 0; i < c.levels; ++i) levels.push_back(Pattern(ImgCalcLevelBytes(c.format, c.size, i), 5 + i));
    std::vector<uint32_t> pal = GreyPalette();
    std::vector<uint8_t> file = Save(c.save, c.format, c.size, levels, pal.data());
    ASSERT_FALSE(file.empty()) << c.name;
    Decoded d = Load(c.probe, c.decode, file.data(), uint32_t(file.size()));
    ASSERT_TRUE(d.ok) << c.name;
    EXPECT_EQ(d.probe.format, c.format) << c.name;
    EXPECT_EQ(d.probe.size.width, c.size.width);
    EXPECT_EQ(d.probe.size.height, c.size.height);
    EXPECT_EQ(d.probe.info, c.levels);
    for (uint32_t i = 0; i < c.levels; ++i) EXPECT_EQ(d.levels[i], levels[i]) << c.name << " level " << i;
    if (c.format == F::P8) {
        EXPECT_EQ(d.palette, pal) << c.name;
    }
}

// Odd widths bring row padding into play: a 7-pixel RGB 888 row in a BMP is 21 bytes padded to 24,
// and a 5-pixel 565 row is 10 padded to 12. The multi-level cases reach down to 1x1: 16x8 with 5
// levels runs 16x8, 8x4, 4x2, 2x1, 1x1.
INSTANTIATE_TEST_SUITE_P(
    Files, ImgCodecRoundTrip,
    ::testing::Values(CodecCase{"TgaArgb", ImgTgaProbe, ImgTgaDecode, ImgTgaSave, F::Argb8888, {13, 7}, 1},
                      CodecCase{"Tga888", ImgTgaProbe, ImgTgaDecode, ImgTgaSave, F::Rgb888, {16, 9}, 1},
                      CodecCase{"Tga1555", ImgTgaProbe, ImgTgaDecode, ImgTgaSave, F::Argb1555, {5, 5}, 1},
                      CodecCase{"TgaL8", ImgTgaProbe, ImgTgaDecode, ImgTgaSave, F::L8, {31, 3}, 1},
                      CodecCase{"TgaA8", ImgTgaProbe, ImgTgaDecode, ImgTgaSave, F::A8, {4, 4}, 1},
                      CodecCase{"TgaP8", ImgTgaProbe, ImgTgaDecode, ImgTgaSave, F::P8, {8, 8}, 1},
                      CodecCase{"PsdArgb", ImgPsdProbe, ImgPsdDecode, ImgPsdSave, F::Argb8888, {9, 4}, 1},
                      CodecCase{"PsdP8", ImgPsdProbe, ImgPsdDecode, ImgPsdSave, F::P8, {6, 6}, 1},
                      CodecCase{"PsdPackBits", ImgPsdProbe, ImgPsdDecode, SavePsdPackBits, F::Argb8888, {300, 5}, 1},
                      CodecCase{"PsdL8", ImgPsdProbe, ImgPsdDecode, ImgPsdSave, F::L8, {6, 2}, 1},
                      CodecCase{"Pcx888", ImgPcxProbe, ImgPcxDecode, ImgPcxSave, F::Rgb888, {11, 5}, 1},
                      CodecCase{"PcxP8", ImgPcxProbe, ImgPcxDecode, ImgPcxSave, F::P8, {16, 16}, 1},
                      CodecCase{"PcxL8", ImgPcxProbe, ImgPcxDecode, ImgPcxSave, F::L8, {3, 3}, 1},
                      CodecCase{"Dcx888", ImgDcxProbe, ImgDcxDecode, ImgDcxSave, F::Rgb888, {16, 8}, 5},
                      CodecCase{"Bmp888", ImgBmpProbe, ImgBmpDecode, ImgBmpSave, F::Rgb888, {7, 5}, 1},
                      CodecCase{"BmpXrgb", ImgBmpProbe, ImgBmpDecode, ImgBmpSave, F::Xrgb8888, {3, 3}, 1},
                      CodecCase{"Bmp565", ImgBmpProbe, ImgBmpDecode, ImgBmpSave, F::Rgb565, {5, 2}, 1},
                      CodecCase{"BmpP8", ImgBmpProbe, ImgBmpDecode, ImgBmpSave, F::P8, {9, 9}, 1},
                      CodecCase{"BmpRleP8", ImgBmpProbe, ImgBmpDecode, ImgBmpSaveRle, F::P8, {40, 6}, 1},
                      CodecCase{"DdsDxt5", ImgDdsProbe, ImgDdsDecode, ImgDdsSave, F::Dxt5, {16, 16}, 5},
                      CodecCase{"DdsArgb", ImgDdsProbe, ImgDdsDecode, ImgDdsSave, F::Argb8888, {8, 4}, 4},
                      CodecCase{"DdsAl88", ImgDdsProbe, ImgDdsDecode, ImgDdsSave, F::Al88, {4, 4}, 1},
                      CodecCase{"DdsA8", ImgDdsProbe, ImgDdsDecode, ImgDdsSave, F::A8, {4, 4}, 1},
                      CodecCase{"DdsVu", ImgDdsProbe, ImgDdsDecode, ImgDdsSave, F::Vu88, {4, 4}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImgTga, OnePixelFileAndOrigins) {
    std::vector<std::vector<uint8_t>> one{{1, 2, 3, 4}};
    std::vector<uint8_t> file = Save(ImgTgaSave, F::Argb8888, {1, 1}, one);
    // An 18-byte header, 4 bytes for the single pixel and the 26-byte footer.
    EXPECT_EQ(file.size(), 48u);
    EXPECT_EQ(file[2], 2); // uncompressed
    // Top-down and right-to-left rows (descriptor bits 5 and 4).
    std::vector<uint8_t> tga(18 + 4, 0);
    // A hand-made 2x2 file of uncompressed 8-bit grey (type 3) without a footer. The pixels 1, 2,
    // 3, 4 follow the 18-byte header in file order.
    tga[2] = 3;
    tga[12] = 2;
    tga[14] = 2;
    tga[16] = 8;
    tga[17] = 0x30;
    tga[18] = 1, tga[19] = 2, tga[20] = 3, tga[21] = 4;
    Decoded d = Load(ImgTgaProbe, ImgTgaDecode, tga.data(), uint32_t(tga.size()));
    ASSERT_TRUE(d.ok);
    // Top-down keeps the row order and right-to-left reverses each row, so 1 2 / 3 4 becomes 2 1 /
    // 4 3.
    EXPECT_EQ(d.levels[0], (std::vector<uint8_t>{2, 1, 4, 3}));
    // With both bits clear the first row in the file is the bottom one and runs left to right, so
    // only the rows change places: 3 4 / 1 2.
    tga[17] = 0;
    d = Load(ImgTgaProbe, ImgTgaDecode, tga.data(), uint32_t(tga.size()));
    EXPECT_EQ(d.levels[0], (std::vector<uint8_t>{3, 4, 1, 2}));
}

TEST(ImgTga, ColourMapAndFooterChecks) {
    // True-colour with a colour map: pixels come from behind the map.
    std::vector<uint8_t> tga(18 + 2 * 3 + 1, 0);
    tga[1] = 1;
    tga[2] = 3;
    tga[5] = 2; // map length 2
    // Two map entries of 24 bits take 6 bytes, which puts the only pixel at offset 18 + 6 = 24. A
    // reader that ignored the map would take the 0 at offset 18 instead.
    tga[7] = 24;
    tga[12] = 1;
    tga[14] = 1;
    tga[16] = 8;
    tga[24] = 0x77;
    Decoded d = Load(ImgTgaProbe, ImgTgaDecode, tga.data(), uint32_t(tga.size()));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.levels[0][0], 0x77);
    // A footer whose extension offset points into the pixel data is refused.
    std::vector<uint8_t> ramp(64);
    // Neighbouring bytes differ by 3, so run-length coding has nothing to gain and the pixels are
    // stored plainly. That makes their place in the file known: offsets 18 to 81.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i * 3);
    std::vector<uint8_t> file = Save(ImgTgaSave, F::L8, {8, 8}, {ramp});
    ASSERT_EQ(file[2], 3); // stored uncompressed
    ImgProbe p;
    // The untouched file has to pass first, so that the refusal below can only come from the
    // changed offset.
    ASSERT_TRUE(ImgTgaProbe(file.data(), uint32_t(file.size()), &p));
    uint32_t ext = 20;
    // The footer is the last 26 bytes and begins with the extension offset. The value 20 falls
    // inside the pixels.
    std::memcpy(file.data() + file.size() - 26, &ext, 4);
    EXPECT_FALSE(ImgTgaProbe(file.data(), uint32_t(file.size()), &p));
}

TEST(ImgPsd, ChannelRules) {
    std::vector<std::vector<uint8_t>> px{Pattern(4 * 4, 2)};
    std::vector<uint8_t> file = Save(ImgPsdSave, F::Argb8888, {2, 2}, px);
    ImgProbe p;
    // The low byte of the channel count, which is stored high byte first at offsets 12 and 13.
    file[13] = 2; // RGB with 2 channels
    EXPECT_FALSE(ImgPsdProbe(file.data(), uint32_t(file.size()), &p));
    // Five channels: the first four are read.
    file[13] = 5;
    // Raw planes follow one another, so the extra channel is just one more plane of 2 * 2 = 4
    // bytes at the end. If the reader mixed it in, 0x99 would show up in the comparison with px.
    file.insert(file.end(), 4, 0x99);
    Decoded d = Load(ImgPsdProbe, ImgPsdDecode, file.data(), uint32_t(file.size()));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.probe.format, F::Argb8888);
    EXPECT_EQ(d.levels[0], px[0]);
}

TEST(ImgPcx, Refusals) {
    std::vector<std::vector<uint8_t>> px{Pattern(4 * 4 * 3, 3)};
    std::vector<uint8_t> file = Save(ImgPcxSave, F::Rgb888, {4, 4}, px);
    ImgProbe p;
    ASSERT_TRUE(ImgPcxProbe(file.data(), uint32_t(file.size()), &p));
    // The low byte of the field at offset 66. A plane's row needs at least 4 bytes for 4 pixels.
    file[66] = 3; // bytes per line below the width
    EXPECT_FALSE(ImgPcxProbe(file.data(), uint32_t(file.size()), &p));
    // A DCX whose second page has the size of the first is refused.
    std::vector<uint8_t> page = Save(ImgPcxSave, F::Rgb888, {4, 4}, px);
    std::vector<uint8_t> dcx(12, 0);
    // The page offsets start right after the 4-byte magic. Two offsets and the zero that ends the
    // table bring the header to 16 bytes, so the first page starts at 16 and the second right
    // behind it.
    uint32_t magic = 0x3ADE68B1, o1 = 16, o2 = 16 + uint32_t(page.size());
    std::memcpy(dcx.data(), &magic, 4);
    std::memcpy(dcx.data() + 4, &o1, 4);
    std::memcpy(dcx.data() + 8, &o2, 4);
    // Adds the zero offset that ends the page table.
    dcx.resize(16, 0);
    dcx.insert(dcx.end(), page.begin(), page.end());
    dcx.insert(dcx.end(), page.begin(), page.end());
    EXPECT_FALSE(ImgDcxProbe(dcx.data(), uint32_t(dcx.size()), &p));
}

// Other writers pad each plane's row to an even byte count: bytes per line above the width
// is read, the padding skipped.
TEST(ImgPcx, PaddedRowsAreRead) {
    const uint32_t w = 3, h = 2;
    std::vector<uint8_t> file(128, 0);
    file[0] = 10;
    file[1] = 5;
    file[2] = 1;
    file[3] = 8;
    // The header stores the last column and row, not the size, so 3x2 is written as 2 and 1. The
    // minimum corner stays at 0.
    file[8] = w - 1;
    file[10] = h - 1;
    file[65] = 3;     // planes
    file[66] = w + 1; // bytes per line: padded to 4
    file[68] = 1;
    std::vector<uint8_t> want(w * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t plane = 0; plane < 3; ++plane) {
            for (uint32_t x = 0; x < w; ++x) {
                // Each sample gets its own value, from 1 to 19. All are below 0xC0, so they stand
                // in the file as literals and need no run header.
                uint8_t v = uint8_t(10 * y + 3 * x + plane + 1);
                file.push_back(v);
                // The file keeps planes in red, green, blue order while the decoded pixel has blue
                // first, so plane 0 lands in byte 2. For y = 1, x = 2, plane 0 the value is 10 + 6
                // + 0 + 1 = 17, expected at (3 + 2) * 3 + 2 = 17.
                want[(y * w + x) * 3 + (2 - plane)] = v;
            }
            file.push_back(0x7E); // the padding byte (a literal: below 0xC0)
        }
    Decoded d = Load(ImgPcxProbe, ImgPcxDecode, file.data(), uint32_t(file.size()));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.probe.format, F::Rgb888);
    EXPECT_EQ(d.probe.size.width, w);
    EXPECT_EQ(d.levels[0], want);
    // A run that covers the padding too ends with the row.
    file.resize(128);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t plane = 0; plane < 3; ++plane) {
            // 0xC4 is a run of 4: the three pixels of the row and its padding byte. A reader that
            // let the fourth byte spill over would shift the rows that follow.
            file.push_back(0xC4);
            file.push_back(uint8_t(0x20 + plane));
        }
    d = Load(ImgPcxProbe, ImgPcxDecode, file.data(), uint32_t(file.size()));
    ASSERT_TRUE(d.ok);
    // Byte 0 of a pixel is blue, which comes from plane 2 and so has the value 0x20 + 2.
    for (uint32_t i = 0; i < w * h; ++i) EXPECT_EQ(d.levels[0][3 * i], 0x22) << i;
}

// A run-length file whose data ends before its claimed size is filled is refused at once.
TEST(ImgBmp, RleDataMustFillTheClaimedSize) {
    std::vector<uint32_t> pal = GreyPalette();
    std::vector<uint8_t> runs(16 * 4, 7);
    std::vector<uint8_t> good = Save(ImgBmpSaveRle, F::P8, {16, 4}, {runs}, pal.data());
    // Offset 30 holds the compression field, where 1 means 8-bit run-length. The cases below rely
    // on starting from such a file.
    ASSERT_EQ(good[30], 1);
    ImgProbe p;
    ASSERT_TRUE(ImgBmpProbe(good.data(), uint32_t(good.size()), &p));
    // Takes the file by value and patches the height at offset 22 in that copy, so good stays as
    // written for the other cases.
    auto withHeight = [&](std::vector<uint8_t> f, uint32_t height) {
        std::memcpy(f.data() + 22, &height, 4);
        return f;
    };
    // Replaces the pixel data of good, found through the offset stored at byte 10, and updates the
    // file size at 2 and the image size at 34. The sizes therefore agree with the new data, and
    // the outcome depends on the runs alone.
    auto withData = [&](const std::vector<uint8_t>& rle) {
        std::vector<uint8_t> f = good;
        uint32_t pixelAt;
        std::memcpy(&pixelAt, f.data() + 10, 4);
        f.resize(pixelAt);
        f.insert(f.end(), rle.begin(), rle.end());
        uint32_t size = uint32_t(f.size()), image = uint32_t(rle.size());
        std::memcpy(f.data() + 2, &size, 4);
        std::memcpy(f.data() + 34, &image, 4);
        return f;
    };
    // The data is for 16x4, 64 pixels. A pair is a count and a value; after a 0 count, 0 ends the
    // line, 1 ends the bitmap, 2 moves by the next two bytes (right, up), and 3 or more gives that
    // many literal bytes. "Runs one short" covers 16 + 16 + 16 + 15 = 63 pixels, "delta" skips
    // three rows and fills the last, and "literal cut" promises 16 bytes but has 3.
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        bool opens;
    } cases[] = {
        {"as written", good, true},
        {"67 million rows claimed", withHeight(good, 67108871), false},
        {"two rows more", withHeight(good, 6), false},
        {"runs cover it", withData({16, 1, 16, 2, 16, 3, 16, 4}), true},
        {"runs one short", withData({16, 1, 16, 2, 16, 3, 15, 4}), false},
        {"end of bitmap early", withData({16, 1, 0, 1}), false},
        {"end of bitmap in the last row", withData({16, 1, 16, 2, 16, 3, 3, 4, 0, 1}), true},
        {"ends of line", withData({3, 1, 0, 0, 3, 1, 0, 0, 0, 0, 3, 1, 0, 0, 1, 1}), false},
        {"ends of line fill", withData({3, 1, 0, 0, 3, 1, 0, 0, 3, 1, 0, 0, 3, 1, 0, 0}), true},
        {"delta", withData({0, 2, 0, 3, 16, 9}), true},
        {"delta cut", withData({0, 2, 0}), false},
        {"literal", withData({16, 1, 16, 1, 16, 1, 0, 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), true},
        {"literal cut", withData({0, 16, 1, 2, 3}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImgBmpProbe(c.file.data(), uint32_t(c.file.size()), &p), c.opens) << c.name;
        // What the probe accepts also has to go through creation and decoding, so an accepted case
        // exercises the decoder too.
        if (c.opens) {
            EXPECT_TRUE(Load(ImgBmpProbe, ImgBmpDecode, c.file.data(), uint32_t(c.file.size())).ok);
        }
    }
    // Index 9 is the "delta" case. Adding or moving an entry before it changes which file is
    // examined here.
    Decoded d = Load(ImgBmpProbe, ImgBmpDecode, cases[9].file.data(), uint32_t(cases[9].file.size()));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.levels[0][0], 9);  // the top row (stored last) holds the run after the delta
    // Load filled the level with 0xCD beforehand, so this 0 has to be written by the decoder.
    EXPECT_EQ(d.levels[0][16], 0); // rows passed over by the delta are 0
}

TEST(ImgBmp, Variants) {
    // 32-bit without bit fields loads as RGB 888.
    std::vector<std::vector<uint8_t>> px{Pattern(2 * 2 * 4, 4)};
    std::vector<uint8_t> file = Save(ImgBmpSave, F::Xrgb8888, {2, 2}, px);
    file[30] = 0; // compression none
    Decoded d = Load(ImgBmpProbe, ImgBmpDecode, file.data(), uint32_t(file.size()));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.probe.format, F::Rgb888);
    // Compares the first byte of the second pixel, at offset 3 with three bytes per pixel and at
    // offset 4 with four. It matches only if the fourth byte of each pixel is dropped.
    EXPECT_EQ(d.levels[0][3], px[0][4]);
    // An 8-bit image without runs written through "rle" is stored uncompressed.
    std::vector<uint8_t> noRuns(16 * 4);
    // No two neighbours are equal, so runs would not make the data smaller.
    for (size_t i = 0; i < noRuns.size(); ++i) noRuns[i] = uint8_t(i);
    std::vector<uint32_t> pal = GreyPalette();
    file = Save(ImgBmpSaveRle, F::P8, {16, 4}, {noRuns}, pal.data());
    EXPECT_EQ(file[30], 0);
    std::vector<uint8_t> runs(64, 7);
    file = Save(ImgBmpSaveRle, F::P8, {16, 4}, {runs}, pal.data());
    EXPECT_EQ(file[30], 1);
}

TEST(ImgDds, CubeMaps) {
    std::vector<std::vector<uint8_t>> lv{Pattern(16, 1)};
    std::vector<uint8_t> file = Save(ImgDdsSave, F::Dxt1, {4, 8}, {Pattern(16, 1)});
    ASSERT_FALSE(file.empty());
    // Make it a cube map of 4x4 DXT1 faces, one level each.
    std::vector<uint8_t> cube = Save(ImgDdsSave, F::Dxt1, {4, 4}, {Pattern(8, 1)});
    // The second capability field at offset 112: 0x200 marks a cube map and 0x400 to 0x8000 are
    // the six face bits, together 0xFE00.
    uint32_t caps2 = 0xFE00;
    std::memcpy(cube.data() + 112, &caps2, 4);
    // Saving the 4x4 image supplied the first face. The other five are appended in order, each one
    // 8-byte DXT1 block with a seed of its own, so that mixed-up faces can be told apart.
    for (int f = 1; f < 6; ++f) {
        std::vector<uint8_t> face = Pattern(8, 10 + f);
        cube.insert(cube.end(), face.begin(), face.end());
    }
    ImgProbe p;
    ASSERT_TRUE(ImgDdsProbe(cube.data(), uint32_t(cube.size()), &p));
    EXPECT_EQ(p.kind, 2u);
    ImgMipCube* c = ImgMemCreateCube(F::Dxt1, {4, 4}, p.info);
    // One entry per face, each pointing to that face's own array of level pointers. The arrays
    // belong to the cube, so they are used up before ImgMemFree.
    uint8_t* const* faces[6];
    for (int f = 0; f < 6; ++f) faces[f] = ImgMemLevels(c->face[f]);
    ImgDdsDecodeCube(cube.data(), uint32_t(cube.size()), F::Dxt1, {4, 4}, p.info, faces);
    // Face 3 was generated with seed 10 + 3.
    EXPECT_EQ(std::memcmp(faces[3][0], Pattern(8, 13).data(), 8), 0);
    ImgMemFree(c);
    // Clears 0x4000, one of the six face bits, and leaves the cube map bit set.
    caps2 = 0xBE00; // one face missing
    std::memcpy(cube.data() + 112, &caps2, 4);
    EXPECT_FALSE(ImgDdsProbe(cube.data(), uint32_t(cube.size()), &p));
}

// The cube map reader meets truncations and bit flips of a cube of four-level faces.
TEST(ImgDds, MalformedCubeMaps) {
    std::vector<std::vector<uint8_t>> levels;
    for (uint32_t i = 0; i < 4; ++i) levels.push_back(Pattern(ImgCalcLevelBytes(F::Dxt1, {8, 8}, i), 30 + i));
    std::vector<uint8_t> file = Save(ImgDdsSave, F::Dxt1, {8, 8}, levels);
    ASSERT_FALSE(file.empty());
    uint32_t caps2 = 0xFE00;
    std::memcpy(file.data() + 112, &caps2, 4);
    // Everything behind the 128-byte header is one face with all its levels: 32 + 8 + 8 + 8 = 56
    // bytes. It is copied out first because a vector cannot insert a range of its own elements
    // into itself.
    std::vector<uint8_t> face(file.begin() + 128, file.end());
    for (int f = 1; f < 6; ++f) file.insert(file.end(), face.begin(), face.end());
    // The cube counterpart of Load. It creates the cube from what the probe reports, not from the
    // known 8x8, since a damaged header may describe another image. A file that no longer probes
    // as a cube counts as refused and returns false.
    auto load = [](const std::vector<uint8_t>& bytes) {
        ImgProbe p;
        if (!ImgDdsProbe(bytes.data(), uint32_t(bytes.size()), &p) || p.kind != 2) return false;
        ImgMipCube* c = ImgMemCreateCube(p.format, p.size, p.info);
        uint8_t* const* faces[6];
        for (int f = 0; f < 6; ++f) faces[f] = ImgMemLevels(c->face[f]);
        ImgDdsDecodeCube(bytes.data(), uint32_t(bytes.size()), p.format, p.size, p.info, faces);
        ImgMemFree(c);
        return true;
    };
    ASSERT_TRUE(load(file));
    // Tries each length up to 160 bytes, which takes in the whole header, and then each seventh.
    // The result is ignored: a cut file may be refused or not, as long as the call stays inside
    // its buffers.
    for (size_t n = 0; n < file.size(); n += n < 160 ? 1 : 7) load(std::vector<uint8_t>(file.begin(), file.begin() + n));
    std::mt19937 rng(7);
    for (int t = 0; t < 400; ++t) {
        std::vector<uint8_t> bad = file;
        // Flips stay in the 128 header bytes, where they change sizes, formats and flags. The loop
        // condition draws a new number on each pass, so there are one to three flips; the fixed
        // seed keeps the sequence repeatable.
        for (int k = 0; k < 1 + int(rng() % 3); ++k) bad[rng() % 128] ^= uint8_t(1u << (rng() % 8));
        load(bad);
    }
}

TEST(ImgJpeg, WritesThroughGdiplus) {
    std::vector<uint8_t> px(16 * 16 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 3);
    std::vector<uint8_t> file = Save(ImgJpegSave, F::Xrgb8888, {16, 16}, {px});
    ASSERT_GE(file.size(), 3u);
    // FF D8 is the JPEG start-of-image marker and the next FF opens the marker after it.
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);
    EXPECT_EQ(file[2], 0xFF);
    // The format with alpha is refused, although the same pixels are accepted as Xrgb8888.
    EXPECT_TRUE(Save(ImgJpegSave, F::Argb8888, {16, 16}, {px}).empty());
}

TEST(ImgRaw, Dump) {
    std::vector<uint8_t> px = Pattern(6 * 2 * 2, 9);
    // The dump has no header: the file is exactly the 24 pixel bytes.
    EXPECT_EQ(Save(ImgRawSave, F::Rgb565, {6, 2}, {px}), px);
    EXPECT_TRUE(Save(ImgRawSave, F::P8, {6, 2}, {px}).empty());
}

// A multi-page file whose first page alone fits the image limit but whose chain does not is
// refused by the probe (creating what it reported would end the process).
TEST(ImgDcx, ChainBeyondTheImageLimitIsRefused) {
    // Builds a square grey PCX of the given side: a 128-byte header and a body of 0xFF bytes. For
    // 30000 the body has 477 bytes per row, 14,310,000 in all, while the image it claims has 900
    // million pixels. These pages are only probed here, so no image of that size is created.
    auto page = [](uint32_t side) {
        std::vector<uint8_t> p(128 + size_t(side) * ((side + 62) / 63), 0xFF);
        std::fill(p.begin(), p.begin() + 128, 0);
        p[0] = 10, p[1] = 5, p[2] = 1, p[3] = 8;
        // The last column and row, low byte first: 29999 is 0x752F, stored as 2F 75.
        p[8] = uint8_t(side - 1), p[9] = uint8_t((side - 1) >> 8);
        p[10] = uint8_t(side - 1), p[11] = uint8_t((side - 1) >> 8);
        p[65] = 1, p[66] = uint8_t(side), p[67] = uint8_t(side >> 8), p[68] = 2; // one plane, grey
        return p;
    };
    // 15000 is half of 30000, so the second page has the size a second mip level needs and cannot
    // be refused for its dimensions.
    std::vector<uint8_t> big = page(30000), half = page(15000);
    ImgProbe p;
    ASSERT_TRUE(ImgPcxProbe(big.data(), uint32_t(big.size()), &p)); // level 0: 900 MB of L8
    EXPECT_EQ(p.format, F::L8);
    auto dcx = [&](bool two) {
        std::vector<uint8_t> f(16, 0);
        // The first page follows the 16-byte header and the second follows the first. In the
        // table, the slots left at 0 mark its end, whether one or two offsets are written.
        uint32_t at[2] = {16, uint32_t(16 + big.size())};
        f[0] = 0xB1, f[1] = 0x68, f[2] = 0xDE, f[3] = 0x3A;
        for (int i = 0; i < (two ? 2 : 1); ++i)
            for (int k = 0; k < 4; ++k) f[4 + 4 * i + k] = uint8_t(at[i] >> (8 * k));
        f.insert(f.end(), big.begin(), big.end());
        if (two) f.insert(f.end(), half.begin(), half.end());
        return f;
    };
    std::vector<uint8_t> one = dcx(false), two = dcx(true);
    // The same first page passes on its own, so the refusal below comes from adding the second:
    // 900,000,000 + 225,000,000 bytes.
    EXPECT_TRUE(ImgDcxProbe(one.data(), uint32_t(one.size()), &p));
    EXPECT_FALSE(ImgDcxProbe(two.data(), uint32_t(two.size()), &p)); // 1.1 GB as a chain
}

// Malformed files: every truncation and many bit flips of one valid file per kind must be
// refused or decoded without touching memory outside the buffers.
class ImgCodecFuzz : public ::testing::TestWithParam<CodecCase> {};

// Starts from a file that is known to load, then damages it in two ways. The results of Load are
// ignored because refusal and decoding are both fine, but Load still checks that whatever a probe
// accepts can be created.
TEST_P(ImgCodecFuzz, TruncationsAndBitFlips) {
    const CodecCase& c = GetParam();
    std::vector<std::vector<uint8_t>> levels;
    for (uint32_t i = 0; i < c.levels; ++i) {
        std::vector<uint8_t> l = Pattern(ImgCalcLevelBytes(c.format, c.size, i), 20 + i);
        for (size_t k = 0; k < l.size(); k += 5) l[k] = 0x10; // some runs for the compressors
        levels.push_back(l);
    }
    std::vector<uint32_t> pal = GreyPalette();
    std::vector<uint8_t> file = Save(c.save, c.format, c.size, levels, pal.data());
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(Load(c.probe, c.decode, file.data(), uint32_t(file.size())).ok);
    // Each length below 160 is tried, which covers the headers closely. After that the step grows
    // with the file, so large files add about 97 more cuts at most.
    for (size_t n = 0; n < file.size(); n += n < 160 ? 1 : 1 + file.size() / 97) {
        std::vector<uint8_t> cut(file.begin(), file.begin() + n); // exact size, so overreads are caught
        Load(c.probe, c.decode, cut.data(), uint32_t(cut.size()));
    }
    std::mt19937 rng(99);
    for (int t = 0; t < 400; ++t) {
        std::vector<uint8_t> bad = file;
        int flips = 1 + int(rng() % 4);
        for (int k = 0; k < flips; ++k) {
            // Odd rounds flip bits anywhere in the file, even rounds only within its first 140
            // bytes, so that headers, a small part of most files, are hit often enough.
            size_t at = rng() % (t % 2 ? bad.size() : std::min<size_t>(bad.size(), 140));
            bad[at] ^= uint8_t(1u << (rng() % 8));
        }
        Load(c.probe, c.decode, bad.data(), uint32_t(bad.size()));
    }
}

// What a level stands for: DXT1 texels without alpha are all alike (the texture container
// stores such blocks in one canonical form), so block levels are compared as ARGB 8888.
std::vector<uint32_t> Texels(F format, ImgSize size, uint32_t level, const std::vector<uint8_t>& bytes) {
    // The conversion below is given this one level as if it were a whole image, with a level count
    // of 1, so the size has to be that of the level and not of the top image.
    ImgSize ls = ImgCalcLevelSize(size, level);
    std::vector<uint32_t> px(size_t(ls.width) * ls.height);
    uint8_t* d[1] = {reinterpret_cast<uint8_t*>(px.data())};
    const uint8_t* s[1] = {bytes.data()};
    ImgBltChain(d, nullptr, F::Argb8888, nullptr, s, nullptr, format, nullptr, ls, 1, 0, nullptr);
    // A transparent DXT1 texel may still carry colour bits after the conversion. Setting it to 0
    // makes two such texels equal whatever colour lies under them.
    if (format == F::Dxt1)
        for (uint32_t& v : px)
            if (!(v >> 24)) v = 0;
    return px;
}

// Seeded mutations (boundary values in the header fields, inserted and removed bytes, copied
// slices) of a valid file: every case is refused or decoded inside the buffers, and whatever
// decodes is written again by the same kind's writer and reads back the same. The texture
// container stores a level's common solid colour as the nearest colour that survives its own
// block coding, so blocks of that colour may move once: there the second writing must read back
// as the first.
TEST_P(ImgCodecFuzz, SeededMutationsDecodeAndWriteBack) {
    const CodecCase& c = GetParam();
    std::vector<std::vector<uint8_t>> levels;
    for (uint32_t i = 0; i < c.levels; ++i) {
        std::vector<uint8_t> l = Pattern(ImgCalcLevelBytes(c.format, c.size, i), 40 + i);
        for (size_t k = 0; k < l.size(); k += 3) l[k] = 0x20;
        levels.push_back(l);
    }
    std::vector<uint32_t> pal = GreyPalette();
    std::vector<uint8_t> file = Save(c.save, c.format, c.size, levels, pal.data());
    ASSERT_FALSE(file.empty());
    // The seed depends on the format only. Cases that share a format share a seed but start from
    // different files.
    HvFuzz fuzz(0xC0DEC + ImgFormatIndex(c.format));
    uint32_t decoded = 0, written = 0;
    for (uint32_t i = 0; i < fuzz.Iterations(2000); ++i) {
        std::vector<uint8_t> bad = fuzz.Mutate(file);
        // Stands inside the loop so that a failure in this round, including one within Load, is
        // reported together with the description of its mutation.
        SCOPED_TRACE(fuzz.Describe(i));
        Decoded d = Load(c.probe, c.decode, bad.data(), uint32_t(bad.size()));
        if (!d.ok) continue;
        ++decoded;
        const uint32_t* palette = d.palette.empty() ? nullptr : d.palette.data();
        // Uses the format and size the probe found, since a mutated header may describe another
        // image than the case did.
        std::vector<uint8_t> again = Save(c.save, d.probe.format, d.probe.size, d.levels, palette);
        if (again.empty()) continue; // a format or size this writer does not write
        ++written;
        Decoded back = Load(c.probe, c.decode, again.data(), uint32_t(again.size()));
        ASSERT_TRUE(back.ok);
        if (c.probe == ImgTtexProbe) {
            // The first written file becomes the reference and is written and read once more, so
            // the comparison below is between the first and the second writing.
            d = back;
            again = Save(c.save, d.probe.format, d.probe.size, d.levels, nullptr);
            back = Load(c.probe, c.decode, again.data(), uint32_t(again.size()));
            ASSERT_TRUE(back.ok);
        }
        ASSERT_EQ(back.probe.format, d.probe.format);
        ASSERT_EQ(back.probe.size.width, d.probe.size.width);
        ASSERT_EQ(back.probe.size.height, d.probe.size.height);
        // The level counts have to agree before the loop, which indexes back.levels by the levels
        // of d.
        ASSERT_EQ(back.levels.size(), d.levels.size());
        for (size_t l = 0; l < d.levels.size(); ++l) {
            // Blocks with different bytes can decode to the same texels, so block formats are
            // compared after conversion and the others byte for byte.
            if (ImgFmtGetFlags(d.probe.format) & kImgFlagBlock4x4)
                ASSERT_EQ(Texels(d.probe.format, d.probe.size, uint32_t(l), back.levels[l]),
                          Texels(d.probe.format, d.probe.size, uint32_t(l), d.levels[l]))
                    << "level " << l;
            else
                ASSERT_EQ(back.levels[l], d.levels[l]) << "level " << l;
        }
        if (palette) {
            EXPECT_EQ(back.palette, d.palette);
        }
    }
    // Without these two checks the test would also pass if each mutated file were refused or none
    // could be written back, and nothing had been compared.
    EXPECT_GT(decoded, 0u);
    EXPECT_GT(written, 0u);
}

// Each entry runs through both tests of the fixture. The images are small, which keeps thousands
// of loads per case quick and makes a random change likely to hit a header or a run. Several
// chains stop before 1x1, such as 16x8 with 3 levels, so partial chains are covered as well.
INSTANTIATE_TEST_SUITE_P(
    Files, ImgCodecFuzz,
    ::testing::Values(CodecCase{"Tga", ImgTgaProbe, ImgTgaDecode, ImgTgaSave, F::Argb8888, {12, 10}, 1},
                      CodecCase{"TgaP8", ImgTgaProbe, ImgTgaDecode, ImgTgaSave, F::P8, {12, 10}, 1},
                      CodecCase{"Psd", ImgPsdProbe, ImgPsdDecode, ImgPsdSave, F::Rgb888, {12, 10}, 1},
                      CodecCase{"PsdPackBits", ImgPsdProbe, ImgPsdDecode, SavePsdPackBits, F::Argb8888, {12, 10}, 1},
                      CodecCase{"Pcx", ImgPcxProbe, ImgPcxDecode, ImgPcxSave, F::P8, {12, 10}, 1},
                      CodecCase{"Dcx", ImgDcxProbe, ImgDcxDecode, ImgDcxSave, F::Rgb888, {16, 8}, 3},
                      CodecCase{"Bmp", ImgBmpProbe, ImgBmpDecode, ImgBmpSave, F::Rgb565, {12, 10}, 1},
                      CodecCase{"BmpRle", ImgBmpProbe, ImgBmpDecode, ImgBmpSaveRle, F::P8, {24, 10}, 1},
                      CodecCase{"Dds", ImgDdsProbe, ImgDdsDecode, ImgDdsSave, F::Dxt1, {16, 16}, 5},
                      CodecCase{"DdsArgb", ImgDdsProbe, ImgDdsDecode, ImgDdsSave, F::Argb8888, {8, 4}, 3},
                      CodecCase{"TtexDxt1", ImgTtexProbe, ImgTtexDecode, ImgTtexSave, F::Dxt1, {16, 8}, 4},
                      CodecCase{"TtexDxt5", ImgTtexProbe, ImgTtexDecode, ImgTtexSave, F::Dxt5, {8, 8}, 3},
                      CodecCase{"TtexDxta", ImgTtexProbe, ImgTtexDecode, ImgTtexSave, F::Dxta, {8, 8}, 2},
                      CodecCase{"TtexDxtn", ImgTtexProbe, ImgTtexDecode, ImgTtexSave, F::Dxtn, {8, 8}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
