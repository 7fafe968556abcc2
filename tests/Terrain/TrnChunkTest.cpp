// The Terrain chunk: expansion of the stored form, import of the expanded form, the intensity
// computation, progress, and damaged chunks.
#include "Base/rtl/LeBytes.h"
#include "tests/Terrain/TrnTestSupport.h"
#include "tests/support/HvFuzz.h"
#include "tests/support/HvLogLines.h"

#include <cmath>

using namespace ITerrain;

namespace {

// A 32 x 32 terrain with a few of everything.
TrnStoredDesc SmallDesc() {
    TrnStoredDesc d;
    // Heights are stored by row. The pattern gives multiples of 16 from 0 down to -96, for example
    // -48 at (1, 0) and -80 at (0, 1), and later tests count on these numbers.
    d.heights.assign(32 * 32, 0);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) d.heights[y * 32 + x] = -16 * int32_t((x * 3 + y * 5) % 7);
    d.materials.assign(32 * 32, 0);
    // Sample (31, 5) is in the last column, so the repeated column 32 can be checked against it.
    // Index 2 picks the last entry of both material tables, 7 and 0x7F.
    d.materials[5 * 32 + 31] = 2;
    d.materialBytes = {9, 8, 7};
    d.materialFlags = {0x04, 0x3C, 0x7F};
    d.twoBit.assign(32 * 32, 0);
    d.twoBit[3 * 32 + 5] = 3;
    d.radiusChunks = 2;
    d.color = 0xF81F;
    return d;
}

// Index of the first byte of the expanded section with the tag at or after from, walking the
// Bloated sections.
size_t SectionAt(const TrnBytes& b, uint32_t tag, size_t from = 8) {
    // A section is a tag byte, a four-byte length and the data, so each step skips 5 bytes and the
    // length. The start has to be the beginning of a section, or the walk would read data as a
    // tag.
    size_t p = from;
    while (p + 5 <= b.size()) {
        if (b[p] == tag) return p;
        p += 5 + LeLoad32(&b[p + 1]);
    }
    // The size of the buffer means "not found", so callers check for that before they index.
    return b.size();
}

// The callback is a plain function, so the log reaches it through the user pointer and has to
// outlive the progress object.
struct ProgressLog {
    std::vector<float> values;
    static void Proc(uint32_t, void* user, float f) { static_cast<ProgressLog*>(user)->values.push_back(f); }
};

} // namespace

TEST(TrnChunkTest, StoredToExpandedToTerrainKeepsEveryLayer) {
    const TrnStoredDesc d = SmallDesc();
    const TrnBytes expanded = TrnExpand(TrnStoredOf(d), 32, 32);
    ASSERT_FALSE(expanded.empty());
    // Heights section: one block of 4,096 bytes.
    const size_t heightsAt = SectionAt(expanded, 1);
    ASSERT_LT(heightsAt, expanded.size());
    EXPECT_EQ(LeLoad32(&expanded[heightsAt + 1]), 4096u);
    CTerrain* t = TrnImport(expanded, 32, 32);
    ASSERT_NE(t, nullptr);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) ASSERT_EQ(*t->map.heights.At(x, y), float(d.heights[y * 32 + x]));
    // The far column and row repeat their neighbours.
    for (uint32_t k = 0; k <= 32; ++k) {
        // At k = 32 the index is held at 31, because row 32 is itself a repeat. The corner (32,
        // 32) is covered by the second check.
        EXPECT_EQ(*t->map.heights.At(32, k < 32 ? k : 31), *t->map.heights.At(31, k < 32 ? k : 31));
        EXPECT_EQ(*t->map.heights.At(k, 32), *t->map.heights.At(k, 31));
    }
    EXPECT_EQ(TerrainGetSampleMaterial(t, 31, 5), 0x7Fu);
    EXPECT_EQ(TerrainGetSampleMaterial(t, 32, 5), 0x7Fu);
    EXPECT_EQ(t->map.materialBytes.Count(), 3u);
    EXPECT_EQ(t->map.materialBytes[2], 7u);
    EXPECT_EQ(t->map.twoBit.Code(5, 3), 3u);
    EXPECT_EQ(t->map.twoBit.Code(4, 3), 0u);
    // The stored radius counts chunks: 2 * 3072 = 6144.
    EXPECT_EQ(t->update.activeRadius, 6144.0f);
    // The 16-bit color 0xF81F is repeated in both halves of the word.
    EXPECT_EQ(t->tex.lightColor, 0xF81FF81Fu);
    // The bounds follow from the height pattern, whose largest step is 6: -16 * 6 = -96.
    EXPECT_EQ(t->map.bounds[0].minimum, -96.0f);
    EXPECT_EQ(t->map.bounds[0].maximum, 0.0f);
    // No shadow section stored: length 0 and a zero cell mask for every chunk.
    EXPECT_EQ(t->map.shadows.At(0, 0).length, 0u);
    for (uint32_t k = 0; k < 128; ++k) ASSERT_EQ(t->map.shadows.At(0, 0).cellMask[k], 0u);
    TerrainDestroy(t);
}

TEST(TrnChunkTest, AHillyTerrainComesBackExactly) {
    TrnStoredDesc d;
    d.width = d.height = 128;
    d.heights.assign(128 * 128, 0);
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 128; ++x) {
            const double r = std::hypot(double(x) - 60.0, double(y) - 70.0);
            // A round hill over a small ripple. Each term is a multiple of 16, including the
            // rounded hill, so the heights can be compared for equality and not just for
            // closeness.
            d.heights[y * 128 + x] = -16 * int32_t(std::lround(800.0 * std::exp(-r * r / 400.0) / 16.0)) +
                                     16 * int32_t((x * 7 + y * 13) % 5) - 16000;
        }
    const TrnBytes stored = TrnStoredOf(d);
    const TrnBytes expanded = TrnExpand(stored, 128, 128);
    CTerrain* t = TrnImport(expanded, 128, 128);
    ASSERT_NE(t, nullptr);
    uint32_t size[2];
    Array<float> heights;
    GridSpanIter::CopyOut(t, size, &heights);
    // The terrain keeps its samples in blocks, while the copy comes out row by row, so one running
    // index serves both sides.
    for (uint32_t k = 0; k < 128 * 128; ++k) ASSERT_EQ(heights[k], float(d.heights[k])) << k;
    TerrainDestroy(t);
}

TEST(TrnChunkTest, HeaderFieldsOfTheStoredForm) {
    // Width byte 0, height byte 1: 32 x 64 cells on a 3072 x 6144 map.
    TrnStoredDesc d;
    d.width = 32;
    d.height = 64;
    // The byte is scaled by about 0.0061842, so 254 gives 1.5707964, the largest angle the import
    // accepts. 255 gives about 1.577.
    d.elevation = 254;
    d.ambient = 0;
    d.diffuse = 255;
    const TrnBytes stored = TrnStoredOf(d);
    // Each size is stored as its number of 32-cell chunks less one: 64 gives 1 and 32 gives 0,
    // which makes the upper half of the word 0x0001.
    EXPECT_EQ(LeLoad32(&stored[9]) >> 16, 0x0001u);
    const TrnBytes expanded = TrnExpand(stored, 32, 64);
    ASSERT_FALSE(expanded.empty());
    const uint8_t* h = &expanded[kTrnHeaderAt];
    EXPECT_EQ(LeLoad32(h), 32u);
    EXPECT_EQ(LeLoad32(h + 4), 64u);
    EXPECT_EQ(LeLoad32(h + 12), 0x3FC90FDBu); // 1.5707964
    float ambient;
    // The ambient value starts 18 bytes into the header, which is not a multiple of four, so it is
    // copied out instead of being read through a float pointer.
    std::memcpy(&ambient, h + 18, 4);
    EXPECT_EQ(ambient, 0.0f);
    CTerrain* t = TrnImport(expanded, 32, 64);
    ASSERT_NE(t, nullptr);
    // The expansion passes the 0 on unchanged; it is the import that puts 0.01 in its place.
    EXPECT_EQ(t->tex.ambient, 0.01f); // raised
    EXPECT_EQ(t->tex.diffuse, 255 * 0.0078431377f);
    TerrainDestroy(t);
    // Elevation 255 goes past pi/2: expanded, then refused by the import.
    d.elevation = 255;
    const TrnBytes steep = TrnExpand(TrnStoredOf(d), 32, 64);
    ASSERT_FALSE(steep.empty());
    HvLogLines log;
    EXPECT_EQ(TrnImport(steep, 32, 64), nullptr);
    EXPECT_EQ(HvLogLines::Count(L"Terrain: Failed to import data."), 1u);
}

TEST(TrnChunkTest, StoredHeadersThatFail) {
    const TrnBytes good = TrnStoredOf(TrnStoredDesc());
    struct Case {
        const char* name;
        uint32_t word;
        uint32_t mapW, mapH;
        bool logged;
    } cases[] = {
        {"format bits 1", 0x00006040u, 32, 32, false},
        {"spacing 64", 0x00004080u, 32, 32, false},
        {"map rectangle of another size", 0x00006080u, 64, 32, true},
        {"grid past the largest", 0xFFFF6080u, 8192, 8192, false},
    };
    // Each case overwrites only the header word at offset 9. In the last one both size bytes are
    // 255, or 256 * 32 = 8192 cells, and the map has that size too, so the refusal comes from the
    // limit and not from a mismatch.
    for (const Case& c : cases) {
        TrnBytes b = good;
        TrnPut32(&b, 9, c.word);
        HvLogLines log;
        EXPECT_TRUE(TrnExpand(b, c.mapW, c.mapH).empty()) << c.name;
        EXPECT_EQ(HvLogLines::Count(L"does not match the map rectangle"), c.logged ? 1u : 0u) << c.name;
    }
    // The unchanged header expands, so the failures above come from the replaced word.
    EXPECT_FALSE(TrnExpand(good, 32, 32).empty());
}

TEST(TrnChunkTest, BitPackedTables) {
    TrnStoredDesc d;
    d.materialBytes = {1, 2, 3};
    const TrnBytes stored = TrnStoredOf(d);
    // The table follows the material indices: tag 4, then 3 bytes (8 + 3 + 6 bits, padded).
    const size_t at = 9 + 1 + 9 + 1; // magic, version, tag 0 + header, then tag 1 ...
    (void)at;
    const TrnBytes expanded = TrnExpand(stored, 32, 32);
    const size_t table = SectionAt(expanded, 4);
    ASSERT_LT(table + 9, expanded.size());
    EXPECT_EQ(TrnBytes(expanded.begin() + long(table), expanded.begin() + long(table) + 9),
              (TrnBytes{4, 4, 0, 0, 0, 3, 1, 2, 3}));
    // In the stored form: 0x03 (count), then 010 (width 2), 01 10 11, padded: 0x03 0x4D 0x80.
    const uint8_t packed[] = {4, 0x03, 0x4D, 0x80, 5};
    // The trailing 5 in the pattern is the tag of the next section, so the match also shows that
    // the padding ends at a whole byte.
    EXPECT_NE(std::search(stored.begin(), stored.end(), packed, packed + 5), stored.end());
    // An empty table expands to a section of count 0, which the import accepts.
    d.materialBytes = {};
    d.materialFlags = {};
    const TrnBytes empty = TrnExpand(TrnStoredOf(d), 32, 32);
    ASSERT_FALSE(empty.empty());
    const size_t e = SectionAt(empty, 4);
    EXPECT_EQ(TrnBytes(empty.begin() + long(e), empty.begin() + long(e) + 6), (TrnBytes{4, 1, 0, 0, 0, 0}));
    const size_t f = SectionAt(empty, 5);
    EXPECT_EQ(TrnBytes(empty.begin() + long(f), empty.begin() + long(f) + 6), (TrnBytes{5, 1, 0, 0, 0, 0}));
    CTerrain* t = TrnImport(empty, 32, 32);
    ASSERT_NE(t, nullptr);
    // Starts at 9 so that the written 0 can be seen.
    uint32_t count = 9;
    TerrainGetMaterialTable(t, &count);
    EXPECT_EQ(count, 0u);
    // With empty tables the default index 0 is accepted, and a sample reads as material 0.
    EXPECT_EQ(TerrainGetSampleMaterial(t, 3, 3), 0u);
    TerrainDestroy(t);
}

TEST(TrnChunkTest, ExpandedHeadersTheImportChecks) {
    const TrnBytes good = TrnExpand(TrnStoredOf(TrnStoredDesc()), 32, 32);
    ASSERT_FALSE(good.empty());
    struct Case {
        const char* name;
        uint32_t width, height;
        float angle, radius;
        bool header; // passes the header section
    } cases[] = {
        {"32 x 32", 32, 32, 0.5f, 0.0f, true},
        {"4096 x 4096", 4096, 4096, 0.5f, 0.0f, true},
        {"4096 x 4128", 4096, 4128, 0.5f, 0.0f, false},
        {"65536 x 65536 (the product wraps in 32 bits)", 65536, 65536, 0.5f, 0.0f, false},
        {"width 48", 48, 32, 0.5f, 0.0f, false},
        {"width 0", 0, 32, 0.5f, 0.0f, false},
        {"height 0", 32, 0, 0.5f, 0.0f, false},
        {"angle pi/2", 32, 32, 1.5707964f, 0.0f, true},
        {"angle past pi/2", 32, 32, std::nextafter(1.5707964f, 2.0f), 0.0f, false},
        {"angle below 0", 32, 32, -0.0001f, 0.0f, false},
        {"angle not a number", 32, 32, NAN, 0.0f, false},
        {"radius below 0", 32, 32, 0.5f, -1.0f, false},
        {"radius not a number", 32, 32, 0.5f, NAN, false},
    };
    // The sizes are limited by their product, 4096 * 4096. For 65536 x 65536 that product is 2^32,
    // which is 0 in 32 bits, so it has to be taken in a wider type or the header would pass.
    for (const Case& c : cases) {
        TrnBytes b = good;
        TrnPut32(&b, kTrnHeaderAt, c.width);
        TrnPut32(&b, kTrnHeaderAt + 4, c.height);
        TrnPutF(&b, kTrnHeaderAt + 8, c.radius);
        TrnPutF(&b, kTrnHeaderAt + 12, c.angle);
        HvLogLines log;
        CTerrain* t = TrnImport(b, 32, 32);
        // Only the true 32 x 32 header can import the rest of the chunk.
        const bool whole = c.header && c.width == 32;
        EXPECT_EQ(t != nullptr, whole) << c.name;
        if (t) TerrainDestroy(t);
        // Each failure logs the line exactly once, whether the header or a later section caused
        // it.
        EXPECT_EQ(HvLogLines::Count(L"Terrain: Failed to import data."), whole ? 0u : 1u) << c.name;
    }
}

TEST(TrnChunkTest, TextureNamesAndSpecularSettings) {
    TrnStoredDesc d;
    d.specular = true;
    d.specularValues[0] = 1.5f;
    d.specularValues[3] = -2.0f;
    const TrnBytes expanded = TrnExpand(TrnStoredOf(d), 32, 32);
    // A list of names, each ended by a zero, with an empty name at the end. The literal's own
    // terminator provides that last zero.
    const wchar_t names[] = L"shiny.dds\0ground.dds\0";
    CTerrain* t = TrnImport(expanded, 32, 32, TerrainFlagSpecularFirst, names);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::wstring(t->tex.specularName.Data()), L"shiny.dds");
    EXPECT_EQ(t->tex.fileCount, 1u);
    EXPECT_EQ(std::wstring(t->tex.files.Data()), L"ground.dds");
    EXPECT_EQ(t->tex.shiny[0], 1.5f);
    EXPECT_EQ(t->tex.shiny[3], -2.0f);
    TerrainDestroy(t);
    // Without the flag the first name is an ordinary texture, so the same list gives two files and
    // no specular name.
    t = TrnImport(expanded, 32, 32, 0, names);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->tex.fileCount, 2u);
    EXPECT_EQ(t->tex.specularName.Count(), 0u);
    TerrainDestroy(t);
}

TEST(TrnChunkTest, ShadowTables) {
    TrnStoredDesc d;
    // 64 cells make two chunks, hence the two entries in both mask lists. Each chunk gets only one
    // of the two here, so a mix-up between chunks would show.
    d.width = 64;
    d.shadows = true;
    d.masks.resize(2);
    d.masks[1].assign(9248, 0);
    // A mask has 272 rows of 34 bytes, 9,248 in all. This is byte 2 of row 10, at offset 342.
    d.masks[1][10 * 34 + 2] = 0x81;
    d.cellMasks.resize(2);
    d.cellMasks[0].assign(128, 0);
    d.cellMasks[0][127] = 1;
    const TrnBytes expanded = TrnExpand(TrnStoredOf(d), 64, 32);
    CTerrain* t = TrnImport(expanded, 64, 32);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->map.shadows.At(0, 0).length, 544u);
    EXPECT_EQ(t->map.shadows.At(0, 0).cellMask[127], 1u);
    // Filled with 0xAA so that a byte the decompression leaves out does not pass for a zero.
    std::vector<uint8_t> mask(9248, 0xAA);
    EXPECT_TRUE(t->map.shadows.Decompress(1, 0, mask.data()));
    EXPECT_EQ(mask, d.masks[1]);
    TerrainDestroy(t);
    // A table whose entries do not fit in their section fails the import.
    const size_t at = SectionAt(expanded, 7);
    ASSERT_LT(at, expanded.size());
    // Overwrites the length of the first chunk's entry: 545 is one more than its real 544, and the
    // largest values would wrap if they were added to an offset in 32 bits.
    for (uint32_t length : {545u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        TrnBytes b = expanded;
        TrnPut32(&b, at + 5, length);
        HvLogLines log;
        EXPECT_EQ(TrnImport(b, 64, 32), nullptr) << length;
    }
    // The section's own length bounds the table.
    TrnBytes shortSection = expanded;
    // One byte less than the table needs. The bytes are still in the buffer, so only the section's
    // own length can reveal it.
    TrnPut32(&shortSection, at + 1, LeLoad32(&expanded[at + 1]) - 1);
    EXPECT_EQ(TrnImport(shortSection, 64, 32), nullptr);
}

TEST(TrnChunkTest, AMaterialIndexPastTheTablesFailsTheImport) {
    TrnStoredDesc d = SmallDesc();
    d.materials[7] = 3; // three materials: 0 to 2
    HvLogLines log;
    EXPECT_EQ(TrnImport(TrnExpand(TrnStoredOf(d), 32, 32), 32, 32), nullptr);
    // Index 3 needs four entries in both tables, so extending the flags alone is not enough.
    d.materialFlags.push_back(0);
    EXPECT_EQ(TrnImport(TrnExpand(TrnStoredOf(d), 32, 32), 32, 32), nullptr); // bytes still hold 3
    d.materialBytes.push_back(0);
    CTerrain* t = TrnImport(TrnExpand(TrnStoredOf(d), 32, 32), 32, 32);
    ASSERT_NE(t, nullptr);
    TerrainDestroy(t);
}

TEST(TrnChunkTest, Intensity) {
    struct Case {
        float elevation;
        uint8_t flat;
    } cases[] = {{0.6981317f, 251}, {1.5707964f, 255}, {0.0f, 0}};
    for (const Case& c : cases) {
        const TrnLightDir light{std::cos(c.elevation), 0.0f, std::sin(c.elevation)};
        EXPECT_EQ(TrnSampleIntensity(-100, -100, -100, -100, -100, light), c.flat) << c.elevation;
        // A flat grid at another height gives the same byte as the single sample, so on level
        // ground only the light's angle counts. Border samples give it as well, although they lack
        // neighbours.
        std::vector<float> grid(64 * 32, 5.0f);
        Array<uint8_t> out;
        TrnTexIntensity(64, 32, light, grid.data(), &out);
        ASSERT_EQ(out.Count(), 64u * 32u);
        for (uint32_t k = 0; k < out.Count(); ++k) ASSERT_EQ(out[k], c.flat);
    }
    // A slope rising toward the light (smaller z is higher) is brighter than one falling away.
    const TrnLightDir light{std::cos(0.6981317f), 0.0f, std::sin(0.6981317f)};
    const uint8_t toward = TrnSampleIntensity(0, 0, -50, 50, 0, light);
    const uint8_t away = TrnSampleIntensity(0, 0, 50, -50, 0, light);
    EXPECT_NE(toward, away);
    // The expansion computes it from the decoded heights, in block order; the live rectangle
    // computation gives the same bytes.
    TrnStoredDesc d = SmallDesc();
    CTerrain* t = TrnImport(TrnExpand(TrnStoredOf(d), 32, 32), 32, 32);
    ASSERT_NE(t, nullptr);
    const float e = float(d.elevation) * 282.74335f * 0.000021872265f;
    const TrnLightDir stored{std::cos(e), 0.0f, std::sin(e)};
    EXPECT_EQ(t->tex.elevation, e);
    std::vector<uint8_t> before(32 * 32);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) before[y * 32 + x] = *t->map.intensity.At(x, y);
    // At the corner the missing neighbours count as the sample's own height 0. The other two are
    // -16 * 3 = -48 to the right and -16 * 5 = -80 below.
    EXPECT_EQ(before[0], TrnSampleIntensity(0, 0, 0, -48, -80, stored));
    // Cleared, so that values left from the import cannot pass as newly computed ones.
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) *t->map.intensity.At(x, y) = 0;
    SpanIter<float> hi;
    SpanIter<uint8_t> ii;
    hi.BeginRect(&t->map.heights, {0, 0, 32, 32});
    ii.BeginRect(&t->map.intensity, {0, 0, 32, 32});
    TrnTexIntensityRect({0, 0, 32, 32}, 0, stored, &hi, &ii);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) ASSERT_EQ(*t->map.intensity.At(x, y), before[y * 32 + x]) << x << "," << y;
    // An inner rectangle with neighbours on every side gives the same bytes; without them its
    // border samples are computed as at the grid's edge.
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) *t->map.intensity.At(x, y) = 0;
    // The 15 marks all four sides as having neighbours, so the border samples of the rectangle
    // read heights outside it.
    TrnTexIntensityRect({5, 7, 20, 19}, 15, stored, &hi, &ii);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            const bool inside = x >= 5 && x < 20 && y >= 7 && y < 19;
            // Samples outside the rectangle have to stay 0: heights are read across the border,
            // but intensities are not written there.
            ASSERT_EQ(*t->map.intensity.At(x, y), inside ? before[y * 32 + x] : 0) << x << "," << y;
        }
    TrnTexIntensityRect({5, 7, 20, 19}, 0, stored, &hi, &ii);
    const float hc = *t->map.heights.At(5, 7);
    // (5, 7) is a corner of the rectangle. With 0 for the sides its own height takes the place of
    // two neighbours, although the grid has real ones there.
    EXPECT_EQ(*t->map.intensity.At(5, 7),
              TrnSampleIntensity(hc, hc, hc, *t->map.heights.At(6, 7), *t->map.heights.At(5, 8), stored));
    TerrainDestroy(t);
}

TEST(TrnChunkTest, ProgressEndsExactlyAtTheRangeEnd) {
    const TrnBytes stored = TrnStoredOf(SmallDesc());
    ProgressLog log;
    MsProgress progress(&ProgressLog::Proc, &log, 0.25f, 0.75f);
    Array<uint8_t> out;
    ASSERT_TRUE(TerrainExpand(TrnRectOf(32, 32), stored.data(), uint32_t(stored.size()), &progress, &out));
    ASSERT_EQ(log.values.size(), 11u);
    // Compared exactly, so rounding in the summed steps must not leave the last report just short
    // of the end.
    EXPECT_EQ(log.values.back(), 0.75f);
    for (size_t k = 1; k < log.values.size(); ++k) EXPECT_GE(log.values[k], log.values[k - 1]);
    ProgressLog log2;
    MsProgress p2(&ProgressLog::Proc, &log2, 0.0f, 0.5f);
    const TrnImportContext context{TrnRectOf(32, 32), 0};
    CTerrain* t = TerrainImport(context, out.Data(), out.Count(), L"\0", &p2);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(log2.values.size(), 11u);
    EXPECT_EQ(log2.values.back(), 0.5f);
    // The steps add up to 1.04 and are scaled to the range, so the first one, 0.04, ends at 0.5 *
    // 0.04 / 1.04, about 0.0192.
    EXPECT_NEAR(log2.values[0], 0.5f * 0.04f / 1.04f, 1e-6);
    TerrainDestroy(t);
}

TEST(TrnChunkTest, CutAndFlippedChunksFailCleanly) {
    TrnStoredDesc d = SmallDesc();
    d.width = 64;
    // The layers with one value per cell are made again for 64 x 32, since the description was
    // built for 32 x 32. The two-bit layer is dropped instead.
    d.heights.assign(64 * 32, -32);
    d.materials.assign(64 * 32, 1);
    d.twoBit.clear();
    d.shadows = true;
    d.specular = true;
    const TrnBytes stored = TrnStoredOf(d);
    const TrnBytes expanded = TrnExpand(stored, 64, 32);
    ASSERT_FALSE(expanded.empty());
    HvLogLines log;
    // Every cut of the stored form fails (the end section is the last byte).
    for (size_t n = 0; n < stored.size(); ++n) {
        // The end section is the last byte, so even a form that lacks just that byte has to be
        // refused.
        TrnBytes cut(stored.begin(), stored.begin() + long(n));
        EXPECT_TRUE(TrnExpand(cut, 64, 32).empty()) << n;
    }
    // Every cut of the expanded form fails; the whole one imports.
    for (size_t n = 1; n < expanded.size(); n += (n < 200 || n + 700 > expanded.size()) ? 1 : 97) {
        // Each length is tried near both ends, in the first 200 and the last 700 bytes. In the
        // long middle only every 97th is, to keep the test short.
        TrnBytes cut(expanded.begin(), expanded.begin() + long(n));
        CTerrain* t = TrnImport(cut, 64, 32);
        EXPECT_EQ(t, nullptr) << n;
        if (t) TerrainDestroy(t);
    }
    // Flipped bytes: success or a clean failure, never an assertion.
    uint32_t seed = 12345;
    for (int round = 0; round < 400; ++round) {
        TrnBytes s = stored, e = expanded;
        for (int k = 0; k < 3; ++k) {
            // A fixed seed and a plain generator give the same flips on every run, so a failing
            // round can be repeated.
            seed = seed * 1103515245u + 12345u;
            s[(seed >> 8) % s.size()] ^= uint8_t(1u << ((seed >> 4) % 8));
            seed = seed * 1103515245u + 12345u;
            // Flips in the expanded form stay within its first 400 bytes, which hold the headers
            // at the front; spread over the whole buffer, most would only change sample data.
            e[(seed >> 8) % (e.size() < 400 ? e.size() : 400)] ^= uint8_t(1u << ((seed >> 4) % 8));
        }
        const TrnBytes x = TrnExpand(s, 64, 32);
        // An empty result means that the expansion refused the bytes, which is as good an outcome
        // here as a success.
        if (!x.empty()) {
            CTerrain* t = TrnImport(x, 64, 32);
            if (t) TerrainDestroy(t);
        }
        CTerrain* t = TrnImport(e, 64, 32);
        if (t) TerrainDestroy(t);
    }
}

TEST(TrnChunkTest, MutatedChunksNeverEndTheProcess) {
    TrnStoredDesc d = SmallDesc();
    d.shadows = true;
    d.masks.resize(1);
    d.masks[0].assign(9248, 0);
    d.masks[0][100] = 0x3C;
    d.specular = true;
    const TrnBytes stored = TrnStoredOf(d);
    const TrnBytes expanded = TrnExpand(stored, 32, 32);
    ASSERT_FALSE(expanded.empty());
    HvLogLines log;
    HvFuzz fuzz(0x7e44);
    for (uint32_t i = 0; i < fuzz.Iterations(600); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        const TrnBytes s = fuzz.Mutate(stored);
        // An input mutated down to nothing is skipped, and with it the rest of that round.
        if (s.empty()) continue;
        const TrnBytes x = TrnExpand(s, 32, 32);
        if (!x.empty()) {
            CTerrain* t = TrnImport(x, 32, 32);
            if (t) TerrainDestroy(t);
        }
        const TrnBytes e = fuzz.Mutate(expanded);
        if (e.empty()) continue;
        CTerrain* t = TrnImport(e, 32, 32);
        if (t) {
            // Whatever imported is usable: every sample's material and a chunk's mask.
            for (uint32_t y = 0; y <= 32; ++y)
                for (uint32_t x2 = 0; x2 <= 32; ++x2) TerrainGetSampleMaterial(t, x2, y);
            // The mask has the full 9,248 bytes that a decompressed chunk fills. The result is not
            // checked, since a damaged mask may be refused; the call only has to return.
            std::vector<uint8_t> mask(9248);
            t->map.shadows.Decompress(0, 0, mask.data());
            TerrainDestroy(t);
        }
    }
}
