// Glyph codecs: records decoded against hand-made bytes and against the font tool's encoder,
// malformed records refused, the glyph table's chains, histograms, profiles and layout, the
// coverage band with its strips and pages, converters, colour tables and strip quads.
#include "Engine/Gr/FntBand.h"
#include "Engine/Gr/FntColor.h"
#include "Engine/Gr/FntConv.h"
#include "Engine/Gr/FntGeo.h"
#include "Engine/Gr/FntHash.h"
#include "Engine/Gr/FntHist.h"
#include "Engine/Gr/FntRle.h"
#include "Engine/Gr/GrTest.h"
#include "tests/Gr/GrTestSupport.h"
#include "tools/fnt/FntBuild.h"

#include <random>

namespace {

std::vector<uint32_t> Decode(const std::vector<uint8_t>& bytes, FntGlyphHeader* header = nullptr) {
    FntRleReader r;
    std::vector<uint32_t> px;
    if (!FntRleBegin(&r, bytes.data(), uint32_t(bytes.size()), 0)) return px;
    if (header) *header = r.header;
    for (uint32_t i = 0; i < r.header.width * r.header.height; ++i) px.push_back(FntRleReadPixel(&r));
    EXPECT_FALSE(r.failed);
    return px;
}

std::vector<uint8_t> Encode(std::vector<std::string> rows, uint32_t top = 0, int32_t mode = -1) {
    FntToolGlyph g;
    g.rows = std::move(rows);
    g.top = top;
    g.mode = mode;
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(FntToolEncodeGlyph(g, &out, &error)) << error;
    return out;
}

// ---- Records ----------------------------------------------------------------------------------------

TEST(FntRle, HandMadeRecordsDecode) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t width, height, top, size;
        std::vector<uint32_t> pixels;
    };
    const Case cases[] = {
        // top 0, width 1, height 1, mode 0, run nibble 0: one pixel of the mode's own level.
        {"1x1 mode 0", {0x00, 0x00, 0x00}, 1, 1, 0, 3, {0}},
        {"1x1 mode 15", {0x00, 0xF0, 0x00}, 1, 1, 0, 3, {255}},
        // width 34 = value 33 = nibbles 9, 4; runs 15, 15, 3 = one run of 1 + 15 + 15 + 3 pixels.
        {"run of 34", {0x90, 0x04, 0xF0, 0x3F}, 34, 1, 0, 4, std::vector<uint32_t>(34, 0)},
        // Two-level runs alternate: top 7, 2 x 2, mode 15: runs 1 (255), 2 (0), 1 (255).
        {"alternating", {0x17, 0xF1, 0x10, 0x00}, 2, 2, 7, 4, {255, 0, 0, 255}},
        // Multi-level: index 5 (one pixel), index 0 with length 2, index 15 with length 1.
        // Nibbles 0 1 1 1 | 5 | 0 1 | F 0: the last nibble is a low nibble and still takes its byte.
        {"multi-level", {0x10, 0x11, 0x05, 0xF1, 0x00}, 2, 2, 0, 5, {165, 0, 0, 255}},
        // top 9 needs two nibbles: 9 & 7 = 1 | 8, then 9 >> 3 = 1.
        {"two-nibble top", {0x19, 0x00, 0x00, 0x00}, 1, 1, 9, 3, {0}},
    };
    for (const Case& c : cases) {
        FntGlyphHeader h{};
        EXPECT_EQ(Decode(c.bytes, &h), c.pixels) << c.name;
        EXPECT_EQ(h.width, c.width) << c.name;
        EXPECT_EQ(h.height, c.height) << c.name;
        EXPECT_EQ(h.top, c.top) << c.name;
        FntGlyphEntry e{};
        std::vector<uint8_t> padded = c.bytes;
        padded.push_back(0xAB); // the next record's first byte
        EXPECT_EQ(FntGlyphParse(padded.data(), uint32_t(padded.size()), 0, 7, &e, nullptr), c.size) << c.name;
        EXPECT_EQ(e.rangeIndex, 7u);
    }
}

TEST(FntRle, ToolEncoderAndReaderAgreeOnRandomGlyphs) {
    std::mt19937 rng(25);
    for (int n = 0; n < 300; ++n) {
        uint32_t w = 1 + rng() % 40, h = 1 + rng() % 30;
        bool two = rng() % 2;
        std::vector<std::string> rows(h);
        std::vector<uint32_t> want;
        for (auto& row : rows)
            for (uint32_t x = 0; x < w; ++x) {
                // Runs of a kind, as glyphs have them.
                uint32_t i = (rng() % 4 == 0) ? (two ? 15 * (rng() % 2) : rng() % 16)
                                              : (row.empty()         ? 0
                                                 : row.back() <= '9' ? row.back() - '0'
                                                                     : row.back() - 'A' + 10);
                row += "0123456789ABCDEF"[i];
                want.push_back(kFntLevels[i]);
            }
        std::vector<uint8_t> bytes = Encode(rows, rng() % 100);
        FntGlyphHeader header{};
        ASSERT_EQ(Decode(bytes, &header), want) << n;
        FntGlyphEntry e{};
        EXPECT_EQ(FntGlyphParse(bytes.data(), uint32_t(bytes.size()), 0, 0, &e, nullptr), bytes.size()) << n;
        // Whole runs give the same pixels as single reads, and skips land on the same pixel.
        FntRleReader r;
        ASSERT_TRUE(FntRleBegin(&r, bytes.data(), uint32_t(bytes.size()), 0));
        std::vector<uint32_t> runs;
        uint32_t value, length;
        while (FntRleReadRun(&r, &value, &length)) runs.insert(runs.end(), length, value);
        EXPECT_EQ(runs, want) << n;
        uint32_t skip = rng() % (w * h);
        ASSERT_TRUE(FntRleBegin(&r, bytes.data(), uint32_t(bytes.size()), 0));
        ASSERT_TRUE(FntRleSkip(&r, skip));
        EXPECT_EQ(FntRleReadPixel(&r), want[skip]) << n;
    }
}

TEST(FntRle, MalformedRecordsAreRefusedWithTheirCause) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* why;
    };
    const Case cases[] = {
        {"empty", {}, "record runs past the data"},
        {"header cut", {0x00}, "record runs past the data"},
        {"mode 7", {0x00, 0x70, 0x00}, "unknown glyph mode"},
        {"runs cut", {0x10, 0x10, 0x00}, "record runs past the data"},           // 2x2 mode 0, no runs
        {"run past the glyph", {0x00, 0x00, 0x01}, "run past the glyph"},        // 1x1, a run of 2
        {"long run past", {0x00, 0x00, 0xFF, 0xFF, 0xFF}, "run past the glyph"}, // a run of 61
        {"bad multi index run", {0x00, 0x10, 0x10}, "run past the glyph"},       // 1x1, index 0, length 2
    };
    for (const Case& c : cases) {
        FntGlyphEntry e{};
        const char* why = nullptr;
        EXPECT_EQ(FntGlyphParse(c.bytes.data(), uint32_t(c.bytes.size()), 0, 0, &e, &why), 0u) << c.name;
        ASSERT_NE(why, nullptr) << c.name;
        EXPECT_STREQ(why, c.why) << c.name;
    }
    // Asking more pixels than the glyph has fails instead of reading on.
    std::vector<uint8_t> one = {0x00, 0xF0, 0x00, 0xFF};
    FntRleReader r;
    ASSERT_TRUE(FntRleBegin(&r, one.data(), 4, 0));
    EXPECT_FALSE(FntRleSkip(&r, 2));
    EXPECT_TRUE(r.failed);
}

TEST(FntRle, TheReaderAndTheToolsDecoderAgreeOnRandomBytes) {
    // Two readers written apart: every record one accepts the other accepts with the same size
    // and pixels, and neither reads past the data.
    std::mt19937 rng(2525);
    uint32_t accepted = 0;
    for (int n = 0; n < 3000; ++n) {
        std::vector<uint8_t> bytes(rng() % 24);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0xFF : rng() & (rng() % 2 ? 0x11 : 0xFF));
        FntGlyphEntry e{};
        const uint32_t size = FntGlyphParse(bytes.data(), uint32_t(bytes.size()), 0, 0, &e, nullptr);
        FntToolFont font;
        std::string error;
        const bool whole = FntToolDecode(bytes.data(), size ? size : bytes.size(), 1, &font, &error);
        if (!size) {
            std::string hex;
            for (uint8_t b : bytes) hex += "0123456789ABCDEF"[b >> 4], hex += "0123456789ABCDEF"[b & 15];
            EXPECT_TRUE(!whole || bytes.empty()) << n << ": " << hex;
            continue;
        }
        ++accepted;
        ASSERT_TRUE(whole) << n << ": " << error;
        ASSERT_EQ(font.glyphs.size(), 1u) << n;
        std::vector<uint8_t> record(bytes.begin(), bytes.begin() + size);
        std::vector<uint32_t> pixels = Decode(record);
        std::vector<uint32_t> tool;
        for (const std::string& row : font.glyphs[0].rows)
            for (char c : row) tool.push_back(kFntLevels[c <= '9' ? c - '0' : c - 'A' + 10]);
        EXPECT_EQ(pixels, tool) << n;
    }
    EXPECT_GT(accepted, 100u);
}

// ---- Glyph table ------------------------------------------------------------------------------------

TEST(FntHash, CollidingCodesChainFromTheirHomeSlot) {
    FntHash t;
    FntHashInit(&t, 15);
    EXPECT_EQ(t.mask, 15u);
    FntGlyphEntry a{}, b{};
    a.offset = 50;
    b.offset = 210;
    FntHashInsert(&t, 5, a);
    FntHashInsert(&t, 21, b);
    ASSERT_EQ(t.slots.Count(), 17u);
    EXPECT_EQ(t.slots[5].code, 21);
    EXPECT_EQ(t.slots[5].next, 16u);
    EXPECT_EQ(t.slots[16].code, 5);
    ASSERT_NE(FntHashFind(&t, 5), nullptr);
    EXPECT_EQ(FntHashFind(&t, 5)->offset, 50u);
    EXPECT_EQ(FntHashFind(&t, 21)->offset, 210u);
    EXPECT_EQ(FntHashFind(&t, 37), nullptr);
    EXPECT_EQ(FntHashFind(&t, 6), nullptr);
    EXPECT_EQ(FntHashFind(&t, 0), nullptr);
    // A third code of the chain keeps the others reachable.
    FntGlyphEntry c{};
    c.offset = 370;
    FntHashInsert(&t, 37, c);
    for (auto [code, offset] : {std::pair{5u, 50u}, {21u, 210u}, {37u, 370u}}) {
        ASSERT_NE(FntHashFind(&t, code), nullptr) << code;
        EXPECT_EQ(FntHashFind(&t, code)->offset, offset) << code;
    }
    struct Size {
        uint32_t codes, mask;
    };
    for (Size s : {Size{1, 0}, Size{2, 1}, Size{3, 3}, Size{95, 127}, Size{128, 127}, Size{129, 255}}) {
        FntHashInit(&t, s.codes);
        EXPECT_EQ(t.mask, s.mask) << s.codes;
    }
}

// ---- Histograms ---------------------------------------------------------------------------------------

TEST(FntHist, CountsRunsAndFindsPercentilesAndPeaks) {
    std::vector<uint8_t> data = Encode({"FF..", "55.F"});
    std::vector<uint8_t> second = Encode({"F"});
    data.insert(data.end(), second.begin(), second.end());
    FntHistogram h{};
    ASSERT_TRUE(FntHistBuild(&h, data.data(), uint32_t(data.size())));
    EXPECT_EQ(h.count[255], 4u);
    EXPECT_EQ(h.count[0], 3u);
    EXPECT_EQ(h.count[165], 2u);
    FntHistogram cut = {};
    EXPECT_FALSE(FntHistBuild(&cut, data.data(), uint32_t(data.size() - 1)));

    FntHistogram t{};
    t.count[10] = 1;
    t.count[20] = 3;
    t.count[30] = 3;
    t.count[40] = 3;
    struct Case {
        uint32_t from, to, percent, want;
    };
    for (Case c : {Case{1, 254, 50, 30}, Case{1, 254, 10, 10}, Case{1, 254, 11, 20}, Case{1, 254, 100, 40},
                   Case{21, 254, 50, 30}, Case{50, 254, 50, 50}, Case{1, 15, 90, 10}})
        EXPECT_EQ(FntHistPercentile(t, c.from, c.to, c.percent), c.want) << c.from << ".." << c.to << " " << c.percent;
    EXPECT_EQ(FntHistPeak(t, 1, 254), 20u); // first of the ties
    EXPECT_EQ(FntHistPeak(t, 25, 254), 30u);
    EXPECT_EQ(FntHistPeak(t, 41, 254), 41u);
}

// ---- Profiles and layout ----------------------------------------------------------------------------------

TEST(FntBand, ProfilesMeasureInkPerQuarterOfTheLine) {
    // Line height 8: rows 0-1 band 0, 2-3 band 1, 4-5 band 2, 6-7 band 3. The glyph starts at row 2.
    std::vector<uint8_t> data = Encode({"..F.", ".1F.", "....", "F..F"}, 2);
    FntGlyphEntry g{};
    ASSERT_GT(FntGlyphParse(data.data(), uint32_t(data.size()), 0, 0, &g, nullptr), 0u);
    FntProfileMeasure(&g, data.data(), uint32_t(data.size()), 8, 100);
    EXPECT_EQ(g.profiled, 1u);
    EXPECT_EQ(g.left[0], 0xFFFFFFFFu);
    EXPECT_EQ(g.width[0], 0u);
    EXPECT_EQ(g.left[1], 1u); // level 1 = 102 reaches the threshold
    EXPECT_EQ(g.width[1], 2u);
    EXPECT_EQ(g.left[2], 0u);
    EXPECT_EQ(g.width[2], 4u);
    EXPECT_EQ(g.width[3], 0u);
    FntProfileMeasure(&g, data.data(), uint32_t(data.size()), 8, 103);
    EXPECT_EQ(g.left[1], 2u);
    EXPECT_EQ(g.width[1], 1u);
    FntProfileBox(&g, 4);
    EXPECT_EQ(g.profiled, 0u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(g.left[k], 0u);
        EXPECT_EQ(g.width[k], 4u);
    }
}

TEST(FntBand, LayoutPlacesByProfilesBoxesAndBlanks) {
    FntGlyphEntry box{};
    FntProfileBox(&box, 5);
    FntGlyphEntry letter{};
    letter.profiled = 1;
    for (int k = 0; k < 4; ++k) {
        letter.left[k] = 1;
        letter.width[k] = 3;
    }
    FntLayout l;
    FntLayoutStart(&l);
    // A letter at the start: need = edge 0 (edge < left); m = 4, every edge >= 4 / 3? no.
    EXPECT_EQ(FntLayoutPlace(&l, letter, 1), 0u);
    FntLayoutFinish(&l, letter, 1, 0);
    EXPECT_EQ(l.cursor, 1u);
    EXPECT_EQ(l.edge[0], 5u); // cursor 1 + left 1 + width 3
    EXPECT_EQ(l.width, 5u);
    // The next letter: need = 5 - 1 = 4; m = 4, edges 5 >= 1: cursor = max(4, 5 - 1) = 4.
    EXPECT_EQ(FntLayoutPlace(&l, letter, 1), 4u);
    FntLayoutFinish(&l, letter, 1, 0);
    EXPECT_EQ(l.width, 9u);
    // A box after a letter starts where the letter's profile allows (the letter was profiled).
    uint32_t at = FntLayoutPlace(&l, box, 1);
    EXPECT_EQ(at, 9u);
    FntLayoutFinish(&l, box, 1, 0);
    EXPECT_EQ(l.width, 14u);
    // A box after a box abuts at edge 0; a letter after a box gets the gap.
    EXPECT_EQ(FntLayoutPlace(&l, box, 1), 14u);
    FntLayoutFinish(&l, box, 1, 0);
    EXPECT_EQ(FntLayoutPlace(&l, letter, 2), 19u + 2 - 1);
    FntLayoutFinish(&l, letter, 2, 0);
    // A blank starts after every edge and moves every edge.
    uint32_t before = l.width;
    EXPECT_EQ(FntLayoutBlank(&l, 6), before);
    EXPECT_EQ(l.width, before + 6);
    for (uint32_t e : l.edge) EXPECT_EQ(e, before + 6);
}

// ---- The band ------------------------------------------------------------------------------------------

TEST(FntBand, BandFollowsTheClipRectangle) {
    struct Case {
        const char* name;
        uint32_t runWidth;
        float size, x, y, x0, y0, x1, y1;
        int32_t firstColumn, lastColumn, firstRow, lastRow;
        uint32_t strips;
    };
    const Case cases[] = {
        // Line height 20 shown at size 40: every font pixel is 2 units.
        {"whole", 100, 40, 0, 0, -1000, -1000, 1000, 1000, 0, 100, 0, 20, 1},
        {"left cut", 100, 40, 0, 0, 50, -1000, 1000, 1000, 25, 100, 0, 20, 1},
        {"right cut", 100, 40, 0, 0, -1000, -1000, 51, 1000, 0, 26, 0, 20, 1},
        {"bottom cut", 100, 40, 0, 0, -1000, 10, 1000, 1000, 0, 100, 0, 15, 1},
        {"top cut", 100, 40, 0, 0, -1000, -1000, 1000, 30, 0, 100, 5, 20, 1},
        {"wide", 600, 40, 0, 0, -1000, -1000, 5000, 1000, 0, 600, 0, 20, 3},
        {"clipped away on the left", 100, 40, 0, 0, 300, -1000, 1000, 1000, 0, 0, 0, 0, 0},
        {"clipped away above", 100, 40, 0, 0, -1000, 45, 1000, 1000, 0, 0, 0, 0, 0},
        {"empty run", 0, 40, 0, 0, -1000, -1000, 1000, 1000, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        FntBand b;
        FntBandSetup(&b, c.runWidth, 20, c.size, c.x, c.y, c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(b.strips, c.strips) << c.name;
        EXPECT_EQ(b.firstColumn, c.firstColumn) << c.name;
        EXPECT_EQ(b.lastColumn, c.lastColumn) << c.name;
        EXPECT_EQ(b.firstRow, c.firstRow) << c.name;
        EXPECT_EQ(b.lastRow, c.lastRow) << c.name;
        if (!b.strips) continue;
        EXPECT_EQ(b.width, uint32_t(c.lastColumn - c.firstColumn + 2)) << c.name;
        EXPECT_EQ(b.height, uint32_t(c.lastRow - c.firstRow + 1)) << c.name;
    }
}

TEST(FntBand, StripsShareAColumnAndPagesStackThem) {
    FntBand b;
    // 600 font pixels, line height 20: band 602 x 21, strips 256 x 32, 3 strips, 8 to a page.
    FntBandSetup(&b, 600, 20, 20, 0, 0, -1e6f, -1e6f, 1e6f, 1e6f);
    EXPECT_EQ(b.stripWidth, 256u);
    EXPECT_EQ(b.stripHeight, 32u);
    EXPECT_EQ(b.levelCount, 9u);
    ASSERT_EQ(b.strips, 3u);
    EXPECT_EQ(b.pages, 1u);
    const int32_t starts[3] = {-1, 254, 509};
    const uint32_t columns[3] = {256, 256, 92};
    for (uint32_t a = 0; a < 3; ++a) {
        FntStripRect r = FntBandStrip(b, a);
        EXPECT_EQ(r.column, starts[a]) << a;
        EXPECT_EQ(r.columns, columns[a]) << a;
        uint32_t page, row;
        FntBandStripPage(b, a, &page, &row);
        EXPECT_EQ(page, 0u);
        EXPECT_EQ(row, 32u * a);
    }
    EXPECT_EQ(FntBandStrip(b, 2).textureWidth, 128u);
    uint32_t w, h;
    FntBandPageSize(b, 0, &w, &h);
    EXPECT_EQ(w, 256u);
    EXPECT_EQ(h, 128u);

    struct Case {
        uint32_t runWidth, lineHeight, strips, pages, lastWidth, lastHeight;
    };
    for (Case c : {Case{10, 20, 1, 1, 32, 32},         // one narrow strip: 12 columns -> 16, at least its height 32
                   Case{100, 7, 1, 1, 128, 16},        // 102 columns -> 128 wide, 8 high doubled to 16
                   Case{3000, 60, 12, 3, 256, 256},    // strips of 64 rows, 4 to a page: the last page is full
                   Case{2300, 60, 10, 3, 256, 128}}) { // the last page holds 2 strips: 128 rows
        FntBandSetup(&b, c.runWidth, c.lineHeight, 10, 0, 0, -1e6f, -1e6f, 1e6f, 1e6f);
        EXPECT_EQ(b.strips, c.strips) << c.runWidth;
        ASSERT_EQ(b.pages, c.pages) << c.runWidth;
        FntBandPageSize(b, b.pages - 1, &w, &h);
        EXPECT_EQ(w, c.lastWidth) << c.runWidth;
        EXPECT_EQ(h, c.lastHeight) << c.runWidth;
        if (b.pages > 1) {
            FntBandPageSize(b, 0, &w, &h);
            EXPECT_EQ(w * h, 256u * 256u) << c.runWidth;
        }
    }
}

TEST(FntBand, BlitKeepsTheLargerCoverageInsideTheStrip) {
    // A 3x2 glyph at top 1, placed at column 254 of a run: it straddles strips 0 and 1.
    std::vector<uint8_t> data = Encode({"F5F", "5F5"}, 1);
    FntGlyphEntry g{};
    ASSERT_GT(FntGlyphParse(data.data(), uint32_t(data.size()), 0, 0, &g, nullptr), 0u);
    FntBand b;
    FntBandSetup(&b, 300, 4, 4, 0, 0, -1e6f, -1e6f, 1e6f, 1e6f);
    ASSERT_EQ(b.strips, 2u);
    std::vector<uint8_t> strip(b.stripWidth * b.stripHeight, 0);
    FntStripRect r0 = FntBandStrip(b, 0);
    strip[1 * b.stripWidth + 255] = 200; // above the glyph's 165 there, below its 255 beside it
    FntGlyphBlit(g, 254, data.data(), uint32_t(data.size()), strip.data(), b, r0);
    // Strip 0 starts at column -1: column 254 is strip column 255, the last one.
    EXPECT_EQ(strip[1 * b.stripWidth + 255], 255);
    EXPECT_EQ(strip[2 * b.stripWidth + 255], 165);
    EXPECT_EQ(strip[1 * b.stripWidth + 254], 0);
    std::vector<uint8_t> next(b.stripWidth * b.stripHeight, 0);
    next[2 * b.stripWidth + 1] = 200;
    FntGlyphBlit(g, 254, data.data(), uint32_t(data.size()), next.data(), b, FntBandStrip(b, 1));
    // Strip 1 starts at column 254.
    const uint8_t want[2][3] = {{255, 165, 255}, {165, 255, 165}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(next[(1 + y) * b.stripWidth + x], (y == 1 && x == 1) ? 255 : want[y][x]) << x << "," << y;
    EXPECT_EQ(next[2 * b.stripWidth + 1], 255);
    // A band whose top rows are clipped away shows the glyph's lower row only.
    FntBandSetup(&b, 300, 4, 4, 0, 0, -1e6f, -1e6f, 1e6f, 2.5f); // rows 1.. visible
    ASSERT_EQ(b.firstRow, 1);
    std::vector<uint8_t> cut(b.stripWidth * b.stripHeight, 0);
    FntGlyphBlit(g, 10, data.data(), uint32_t(data.size()), cut.data(), b, FntBandStrip(b, 0));
    EXPECT_EQ(cut[0 * b.stripWidth + 11], 255); // glyph row 0 = band row 1 = strip row 0
    EXPECT_EQ(cut[1 * b.stripWidth + 12], 255);
}

// ---- Converters and colours -------------------------------------------------------------------------------

TEST(FntColor, TablesRampAlphaAndRowOneEqualsRowZero) {
    FntColorTableData t;
    FntColorKey key{static_cast<uint32_t>(ImgFormat::Argb8888), 0x40, 0x80, 0xC0, 0xFF, 0, 255, 255, 255};
    FntColorBuild(&t, key);
    EXPECT_EQ(t.rows[0][0], 0x00C08040u);
    EXPECT_EQ(t.rows[0][255], 0xFFC08040u);
    EXPECT_EQ(t.rows[0][51] >> 24, 51u);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(t.rows[1][v], t.rows[0][v]) << v;
    // Row 17 (16) lays the glyph over black of full strength: fully opaque, the colour by coverage.
    EXPECT_EQ(t.rows[16][0] >> 24, 240u); // a(240) = 240
    EXPECT_EQ(t.rows[16][255], 0xFFC08040u);
    // Levels: below alpha-start nothing, above alpha-full all of the colour's alpha; dark below
    // bright-start, bright above bright-full.
    FntColorKey levels{static_cast<uint32_t>(ImgFormat::Argb8888), 0x40, 0x80, 0xC0, 0x80, 50, 150, 200, 250};
    FntColorBuild(&t, levels);
    EXPECT_EQ(t.rows[0][50] >> 24, 0u);
    EXPECT_EQ(t.rows[0][100] >> 24, 0x40u);
    EXPECT_EQ(t.rows[0][150] >> 24, 0x80u);
    EXPECT_EQ(t.rows[0][150] & 0xFFFFFF, 0x906030u); // dark: x 150 / 200
    EXPECT_EQ(t.rows[0][200] & 0xFFFFFF, 0xC08040u);
    // Bright: (max(other two) + 5 c) / 3, capped at 255: B (0xC0 + 5 x 0x40) / 3 = 0xAA.
    EXPECT_EQ(t.rows[0][255] & 0xFFFFFF, 0xFFFFAAu);
    // The cache hands out one table per key and frees it after 6,000 frames unused.
    FntColorAge(1);
    const FntColorTableData* a = FntColorTable(ImgFormat::Argb4444, 0xFF102030, 0, 255, 255, 255);
    EXPECT_EQ(FntColorTable(ImgFormat::Argb4444, 0xFF102030, 0, 255, 255, 255), a);
    EXPECT_EQ(FntColorCount(), 1u);
    for (int f = 0; f < 6000; ++f) FntColorAge(0);
    EXPECT_EQ(FntColorCount(), 1u);
    FntColorAge(0);
    EXPECT_EQ(FntColorCount(), 0u);
}

TEST(FntConv, ConvertersLookUpRowsByNeighbourhood) {
    FntColorTableData t;
    for (uint32_t r = 0; r < 17; ++r)
        for (uint32_t v = 0; v < 256; ++v) t.rows[r][v] = r << 8 | v;
    // A 4x4 strip with one inked pixel at (1, 1).
    uint8_t cov[16] = {};
    cov[5] = 200;
    struct Case {
        uint32_t effects;
        uint16_t at00, at11, at22, at12;
    };
    const Case cases[] = {
        {0x00, 0x0000, 0x00C8, 0x0000, 0x0000}, {0x04, 0x00FF, 0x0037, 0x00FF, 0x00FF},
        {0x01, 0x0000, 0x00C8, 0x0000, 0x00C8}, // bold: (2, 1) takes its left neighbour
        {0x10, 0x0000, 0x00C8, 0x0D00, 0x0000}, // lower right shadow: row 200 / 16 + 1
        {0x20, 0x0D00, 0x00C8, 0x0000, 0x0000}, // upper left shadow
        {0x08, 0x0700, 0x07C8, 0x0700, 0x0700}, // outline: s = 200 -> row 200 / 32 + 1
        {0x40, 0x0200, 0x02C8, 0x0200, 0x0200}, // glow: s = 200 -> 200 / 12 > 0, row 200 / 192 + 1
    };
    for (const Case& c : cases) {
        uint16_t page[16] = {};
        uint8_t* levels[1] = {reinterpret_cast<uint8_t*>(page)};
        const uint8_t* band[1] = {cov};
        FontConvert(levels, {0, 0}, 4, band, 4, 4, 4, 1, c.effects, &t, 2);
        EXPECT_EQ(page[0], c.at00) << std::hex << c.effects;
        EXPECT_EQ(page[5], c.at11) << std::hex << c.effects;
        EXPECT_EQ(page[10], c.at22) << std::hex << c.effects;
        EXPECT_EQ(page[6], c.at12) << std::hex << c.effects;
    }
    // Bits 0x02, 0x80 and 0x100 select nothing; 4-byte pages have no outline converter.
    EXPECT_EQ(FntConvFind(2, 0x182), FntConvFind(2, 0));
    EXPECT_EQ(FntConvFind(4, 0x08), nullptr);
    GrLogCapture log;
    uint32_t page4[16] = {}, plain[16] = {};
    uint8_t* l4[1] = {reinterpret_cast<uint8_t*>(page4)};
    uint8_t* lp[1] = {reinterpret_cast<uint8_t*>(plain)};
    const uint8_t* band[1] = {cov};
    FontConvert(l4, {0, 0}, 4, band, 4, 4, 4, 1, 0x08, &t, 4);
    FontConvert(lp, {0, 0}, 4, band, 4, 4, 4, 1, 0, &t, 4);
    ASSERT_EQ(GrLogCapture::Lines().size(), 1u);
    EXPECT_EQ(GrLogCapture::Lines()[0], L"FontConvert(): No converter available for effects 0x8\n");
    EXPECT_EQ(std::vector<uint32_t>(page4, page4 + 16), std::vector<uint32_t>(plain, plain + 16));
}

TEST(FntGeo, QuadsMeetOnTheSharedColumnAndIndexWithinTheirPage) {
    FntBand b;
    // Line height 20 at size 10: scale 0.5. 600 columns -> 3 strips of 21 rows, one page 256 x 128.
    FntBandSetup(&b, 600, 20, 10, 5, 7, -1e6f, -1e6f, 1e6f, 1e6f);
    FntGeo geo;
    FntGeoBuild(&geo, b, 10, 20, {5, 7, 3}, -1e6f, -1e6f);
    ASSERT_EQ(geo.vertices.Count(), 12u);
    ASSERT_EQ(geo.indices.Count(), 18u);
    ASSERT_EQ(geo.pageFirst.Count(), 2u);
    const FntVertex* v = geo.vertices.Data();
    EXPECT_EQ(v[0].x, 5.0f);
    EXPECT_EQ(v[0].y, 7.0f + 0.5f * 21);
    EXPECT_EQ(v[2].y, 7.0f);
    EXPECT_EQ(v[1].x, 5.0f + 0.5f * 255);
    EXPECT_EQ(v[4].x, v[1].x); // the next quad starts where this one ends
    EXPECT_EQ(v[0].z, 3.0f);
    EXPECT_EQ(v[1].u, 1.0f);
    EXPECT_EQ(v[0].v, 0.0f);
    EXPECT_EQ(v[2].v, 21.0f / 128);
    EXPECT_EQ(v[4].v, 32.0f / 128);
    EXPECT_EQ(v[9].u, 92.0f / 256);
    const uint16_t want[18] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9, 10, 10, 9, 11};
    for (uint32_t i = 0; i < 18; ++i) EXPECT_EQ(geo.indices[i], want[i]) << i;
}

} // namespace
