// Fonts: range files written with the font tool's encoder, loaded on first use (or refused when
// malformed), measured, unloaded when idle; text built into models whose pages sit in shared
// sheets and draw through the recording stub; the built-in font; the per-frame busy check.
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/FntGeo.h"
#include "Engine/Gr/FntRle.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTexLocal.h"
#include "GrModelTestSupport.h"
#include "tools/fnt/FntBuild.h"

#include <random>
#include <string>

namespace {

uint32_t g_now = 0;
uint32_t TestClock() {
    return g_now;
}

// A glyph of w columns of full ink, h rows, at top offset top.
FntToolGlyph Block(uint32_t w, uint32_t h, uint32_t top) {
    FntToolGlyph g;
    g.top = top;
    g.rows.assign(h, std::string(w, 'F'));
    return g;
}

std::vector<uint8_t> RangeFile(const std::vector<FntToolGlyph>& glyphs) {
    FntToolFont f;
    f.glyphs = glyphs;
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(FntToolEncode(f, &out, &error)) << error;
    return out;
}

// The quads of a model's part: four vertices a strip.
const FntVertex* Quads(HGrModel m, uint32_t part = 0, uint32_t* vertexCount = nullptr) {
    uint32_t count, fvf;
    const void* v =
        DdiVertexDataGet(GrGeosetGetVertexDataId(GrModelFromHandle(m)->parts[part].geometrySet), &count, &fvf);
    EXPECT_EQ(fvf, 0x101u);
    if (vertexCount) *vertexCount = count;
    return static_cast<const FntVertex*>(v);
}

class GrFontTest : public GrModelTest {
protected:
    void SetUp() override {
        GrModelTest::SetUp();
        GrFontInstall();
        g_now = 1000;
        GrFontTestSetClock(&TestClock);
        GrFontTestRestart();
    }
    void TearDown() override {
        for (HGrFont f : fonts) GrFontClose(f);
        EXPECT_EQ(GrFontLiveCount(), 0u);
        EXPECT_EQ(GrFontGetSheetCount(), 0u);
        GrFontTestSetClock(nullptr);
        GrModelTest::TearDown();
    }
    // A font of line height 8 whose range [first, end) comes from a file of the glyphs.
    HGrFont FileFont(uint32_t first, uint32_t end, const std::vector<FntToolGlyph>& glyphs,
                     const std::wstring& name = L"range.fnt") {
        std::wstring path = dir.Path(name);
        WriteBytes(path, RangeFile(glyphs));
        HGrFont f = GrFontCreate(0, {8, 8});
        GrFontAddRange(f, first, end, path.c_str());
        fonts.push_back(f);
        return f;
    }
    // Count and width (font pixels at size = line height) of a text.
    std::pair<uint32_t, float> Measure(HGrFont f, const std::wstring& text, uint32_t effects = 0,
                                       float maxWidth = 1e9f) {
        uint32_t count = 0;
        float width = 0;
        float size = static_cast<float>(GrFontGetMetrics(f).lineHeight);
        GrFontMeasure(f, text.c_str(), uint32_t(text.size()), maxWidth, size, effects, &count, &width);
        return {count, width};
    }
    std::vector<HGrFont> fonts;
};

// ---- Ranges ------------------------------------------------------------------------------------------

TEST_F(GrFontTest, RangesLoadOnFirstUseAndMeasureByTheirGlyphs) {
    // 'A' .. 'C' as boxes of widths 3, 4, 5 (letters get measured profiles: full-height blocks
    // whose ink is their whole width).
    HGrFont f = FileFont('A', 'D', {Block(3, 8, 0), Block(4, 8, 0), Block(5, 8, 0)});
    EXPECT_EQ(GrFontTestRangeState(f, 'A'), kGrFontRangePending);
    auto [n, w] = Measure(f, L"ABC");
    EXPECT_EQ(GrFontTestRangeState(f, 'A'), kGrFontRangeLoaded);
    EXPECT_EQ(n, 3u);
    // Gap (8 + 23) / 24 = 1 after each letter: 3 + 1 + 4 + 1 + 5 + 1.
    EXPECT_EQ(w, 15.0f);
    // At twice the size the width doubles; a limit leaves out what does not fit.
    uint32_t count;
    float width;
    GrFontMeasure(f, L"ABC", 3, 20, 16, 0, &count, &width);
    EXPECT_EQ(count, 2u); // 10 font pixels fit in 20 / 2
    EXPECT_EQ(width, 18.0f);
    // The text ends at a zero character.
    EXPECT_EQ(Measure(f, std::wstring(L"AB\0C", 4)).first, 2u);
}

TEST_F(GrFontTest, HotKeyUnderscoresTakeNoRoomAndUnknownCodesAdvanceLikeASpace) {
    HGrFont f = FileFont('A', 'C', {Block(3, 8, 0), Block(4, 8, 0)});
    GrFontAddRange(f, '_', '_' + 1, dir.Path(L"underscore.fnt").c_str());
    WriteBytes(dir.Path(L"underscore.fnt"), RangeFile({Block(5, 1, 7)}));
    const float ab = Measure(f, L"AB").second;
    auto [n, w] = Measure(f, L"A_B", kGrFontHotKey);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(w, ab);
    // Two underscores draw one: the room of A, one underscore and B.
    auto two = Measure(f, L"A__B", kGrFontHotKey);
    EXPECT_EQ(two.first, 4u);
    EXPECT_EQ(two.second, Measure(f, L"A_B").second);
    // A code point in no range advances like a space: (8 + 3) / 4 = 2.
    EXPECT_EQ(Measure(f, L"A\x4E00").second, Measure(f, L"A ").second);
    EXPECT_EQ(Measure(f, L" ").second, 2.0f);
}

TEST_F(GrFontTest, AMissingRangeFileFailsOnceAndIsNotRetried) {
    HGrFont f = GrFontCreate(0, {8, 8});
    fonts.push_back(f);
    GrFontAddRange(f, 0x400, 0x500, dir.Path(L"missing.fnt").c_str());
    GrLogCapture log;
    EXPECT_EQ(Measure(f, L"\x410\x411").second, 4.0f); // two space advances
    WriteBytes(dir.Path(L"missing.fnt"), RangeFile({Block(3, 8, 0)}));
    Measure(f, L"\x410");
    EXPECT_EQ(GrFontTestRangeState(f, 0x410), kGrFontRangeFailed);
    ASSERT_EQ(GrLogCapture::Lines().size(), 1u);
    EXPECT_EQ(GrLogCapture::Lines()[0], L"Failed to load font range 0x400 - 0x500\n");
}

TEST_F(GrFontTest, MalformedRangeFilesFailTheRangeWithoutEndingTheProgram) {
    std::vector<uint8_t> good = RangeFile({Block(3, 8, 0), Block(4, 8, 0)});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t end;
        const wchar_t* cause;
    };
    std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    std::vector<uint8_t> runPast = {0x00, 0x00, 0x01}; // 1x1 glyph, a run of 2
    std::vector<uint8_t> badMode = {0x00, 0x70, 0x00};
    std::vector<uint8_t> tall = RangeFile({Block(3, 8, 1)}); // top 1 + 8 rows > line height 8
    const Case cases[] = {
        {"more records than codes", good, 'A' + 1, L"more records than the range holds at byte 3"},
        {"cut short", cut, 'C', L"record runs past the data"},
        {"run past the glyph", runPast, 'C', L"run past the glyph at byte 0"},
        {"unknown mode", badMode, 'C', L"unknown glyph mode at byte 0"},
        {"taller than the line", tall, 'C', L"glyph taller than the line at byte 0"},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::wstring path = dir.Path(L"bad" + std::to_wstring(i++) + L".fnt");
        WriteBytes(path, c.bytes);
        HGrFont f = GrFontCreate(0, {8, 8});
        GrFontAddRange(f, 'A', c.end, path.c_str());
        GrLogCapture log;
        EXPECT_EQ(Measure(f, L"AB").second, 4.0f) << c.name; // both advance like a space
        EXPECT_EQ(GrFontTestRangeState(f, 'A'), kGrFontRangeFailed) << c.name;
        ASSERT_EQ(GrLogCapture::Lines().size(), 1u) << c.name;
        const std::wstring& line = GrLogCapture::Lines()[0];
        EXPECT_EQ(line.rfind(L"Failed to load font range 0x41 - 0x", 0), 0u) << c.name;
        EXPECT_NE(line.find(c.cause), std::wstring::npos) << c.name << ": " << std::string(line.begin(), line.end());
        HGrModel m = GrFontBuildModel(f, L"AB", 2, 8, {0, 0, 0}, {-100, -100, 100, 100}, 0xFFFFFFFF, 0);
        EXPECT_NE(m, HGrModel::None) << c.name;
        GrModelClose(m);
        GrFontClose(f);
    }
}

TEST_F(GrFontTest, RandomRangeFilesLoadOrFailButNeverEndTheProgram) {
    std::mt19937 rng(77);
    uint32_t loaded = 0;
    for (int n = 0; n < 150; ++n) {
        // Mostly valid glyphs, some bytes damaged or cut.
        std::vector<FntToolGlyph> glyphs;
        for (uint32_t k = 0; k < 1 + rng() % 4; ++k) {
            FntToolGlyph g;
            uint32_t w = 1 + rng() % 6, h = 1 + rng() % 5;
            g.top = rng() % (9 - h);
            for (uint32_t y = 0; y < h; ++y) {
                std::string row;
                for (uint32_t x = 0; x < w; ++x) row += "0F5A"[rng() % 4];
                g.rows.push_back(row);
            }
            glyphs.push_back(g);
        }
        std::vector<uint8_t> bytes = RangeFile(glyphs);
        if (rng() % 2) bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
        if (rng() % 3 == 0) bytes.resize(rng() % (bytes.size() + 1));
        std::wstring path = dir.Path(L"random" + std::to_wstring(n) + L".fnt");
        WriteBytes(path, bytes);
        HGrFont f = GrFontCreate(n % 2, {8, 8});
        GrFontAddRange(f, 'A', 'E', path.c_str());
        {
            GrLogCapture log;
            Measure(f, L"ABCD");
            HGrModel m = GrFontBuildModel(f, L"ABCD", 4, 8, {0, 0, 0}, {-100, -100, 100, 100}, 0xFFFFFFFF,
                                          (n % 5) ? 0x10 : 0x48);
            EXPECT_NE(m, HGrModel::None);
            GrModelClose(m);
        }
        const uint32_t state = GrFontTestRangeState(f, 'A');
        EXPECT_TRUE(state == kGrFontRangeLoaded || state == kGrFontRangeFailed) << n;
        loaded += state == kGrFontRangeLoaded;
        GrFontClose(f);
    }
    EXPECT_GT(loaded, 30u);
    EXPECT_LT(loaded, 150u);
}

TEST_F(GrFontTest, IdleRangesUnloadAfter300SecondsAndReloadOnUse) {
    HGrFont f = FileFont('A', 'C', {Block(3, 8, 0), Block(4, 8, 0)});
    const float w = Measure(f, L"AB").second;
    g_now += 300000;
    GrFontFrameUpdate();
    GrFontUnloadIdle();
    EXPECT_EQ(GrFontTestRangeState(f, 'A'), kGrFontRangeLoaded); // exactly 300 s is not more
    g_now += 1;
    GrFontFrameUpdate();
    GrFontUnloadIdle();
    EXPECT_EQ(GrFontTestRangeState(f, 'A'), kGrFontRangeUnloaded);
    EXPECT_EQ(Measure(f, L"AB").second, w);
    EXPECT_EQ(GrFontTestRangeState(f, 'A'), kGrFontRangeLoaded);
    // The built-in font never unloads.
    HGrFont d = GrFontCreateDefault();
    fonts.push_back(d);
    Measure(d, L"A");
    g_now += 1000000;
    GrFontFrameUpdate();
    GrFontUnloadIdle();
    EXPECT_EQ(GrFontTestRangeState(d, 'A'), kGrFontRangeBuiltIn);
}

TEST_F(GrFontTest, AnalysisSetsLevelsFromTheRangesCoverage) {
    // Coverage counts in 1..254: indices 1-14 once each, 231 (index C) eight times more;
    // 255 forty-nine times.
    FntToolGlyph g;
    g.rows = {"0123456789ABCDEF", "CCCCCCCC00000000", std::string(16, 'F'), std::string(16, 'F'), std::string(16, 'F')};
    std::wstring path = dir.Path(L"levels.fnt");
    WriteBytes(path, RangeFile({g}));
    HGrFont f = GrFontCreate(1, {16, 24});
    fonts.push_back(f);
    GrFontAddRange(f, 'A', 'B', path.c_str());
    // Levels {alpha-start, alpha-full, bright-start, bright-full}, ink threshold, gap, space.
    using Settings = std::vector<uint32_t>;
    auto settings = [](HGrFont font) {
        uint32_t levels[4], ink, gap, space;
        GrFontTestSettings(font, levels, &ink, &gap, &space);
        return Settings{levels[0], levels[1], levels[2], levels[3], ink, gap, space};
    };
    EXPECT_EQ(settings(f), (Settings{0, 0, 255, 255, 0, 1, 6})); // nothing loaded: bright-full >= bright-start
    Measure(f, L"A");                                            // loads the range: the analysis runs before the layout
    // Half the counts in 1..254 are reached at 222 and the peak from there is 231 (bright-start);
    // 90 % of the counts below 231 (the eleven levels 102..222) are reached at 214 (alpha-full);
    // 95 % of those above 231 at 255 (bright-full). Gap (24 + 23) / 24, space (24 + 3) / 4.
    EXPECT_EQ(settings(f), (Settings{0, 214, 231, 255, 107, 1, 6}));
    // A font without analysis keeps its levels whatever its glyphs.
    HGrFont plain = GrFontCreate(0, {16, 24});
    fonts.push_back(plain);
    GrFontAddRange(plain, 'A', 'B', path.c_str());
    Measure(plain, L"A");
    EXPECT_EQ(settings(plain), (Settings{0, 255, 255, 255, 127, 1, 6}));
}

// ---- The built-in font ---------------------------------------------------------------------------------

TEST_F(GrFontTest, TheBuiltInFontHoldsThePrintableCharacters) {
    HGrFont d = GrFontCreateDefault();
    fonts.push_back(d);
    GrFontMetrics m = GrFontGetMetrics(d);
    EXPECT_EQ(m.maxGlyphWidth, 18u);
    EXPECT_EQ(m.lineHeight, 21u);
    EXPECT_EQ(GrFontTestRangeState(d, 33), kGrFontRangeBuiltIn);
    EXPECT_EQ(GrFontTestRangeState(d, 126), kGrFontRangeBuiltIn);
    EXPECT_EQ(GrFontTestRangeState(d, 127), kGrFontRangeFailed); // no range holds it
    const float space = Measure(d, L" ").second;
    EXPECT_EQ(space, 6.0f); // (21 + 3) / 4
    for (wchar_t c = 33; c < 127; ++c) {
        auto [n, w] = Measure(d, std::wstring(1, c));
        EXPECT_EQ(n, 1u) << int(c);
        EXPECT_GT(w, 0.0f) << int(c);
    }
    // Wider glyphs take more room; a narrow text is narrower than a wide one.
    EXPECT_LT(Measure(d, L"iii").second, Measure(d, L"MMM").second);
}

// ---- Models ----------------------------------------------------------------------------------------------

TEST_F(GrFontTest, ARunOutsideTheClipRectangleBuildsAModelWithoutParts) {
    HGrFont d = GrFontCreateDefault();
    fonts.push_back(d);
    HGrModel m = GrFontBuildModel(d, L"Hello", 5, 21, {0, 0, 0}, {500, 0, 900, 100}, 0xFFFFFFFF, 0);
    ASSERT_NE(m, HGrModel::None);
    EXPECT_EQ(GrModelFromHandle(m)->parts.Count(), 0u);
    EXPECT_EQ(GrModelFromHandle(m)->layer, 6u);
    EXPECT_EQ(GrFontGetSheetCount(), 0u);
    GrModelCaptureTransforms(m);
    GrDeviceDrawModels(device, 1, &m, 0);
    GrDeviceEndScene(device);
    GrModelClose(m);
}

TEST_F(GrFontTest, TextModelsPlaceStripsInSharedSheetsAndDraw) {
    HGrFont d = GrFontCreateDefault();
    fonts.push_back(d);
    const std::wstring text = L"Hello, world";
    const float w = Measure(d, text).second;
    HGrModel m = GrFontBuildModel(d, text.c_str(), uint32_t(text.size()), 21, {10, 20, 5}, {-1000, -1000, 1000, 1000},
                                  0xFFFFFFFF, 0);
    ASSERT_NE(m, HGrModel::None);
    GrModel* model = GrModelFromHandle(m);
    ASSERT_EQ(model->parts.Count(), 1u);
    EXPECT_EQ(model->layer, 6u);
    EXPECT_EQ(GrFontGetSheetCount(), 1u);
    uint32_t vertexCount, indexCount;
    const FntVertex* v = Quads(m, 0, &vertexCount);
    ASSERT_EQ(vertexCount, 4u);
    const uint16_t* indices =
        DdiGeosetGetIndices(GrGeosetGetId(model->parts[0].geometrySet), &indexCount, &vertexCount);
    ASSERT_EQ(indexCount, 6u);
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    // One strip: from the position, (columns - 1) pixels wide, band rows 0..21 high.
    EXPECT_EQ(v[0].x, 10.0f);
    EXPECT_EQ(v[2].y, 20.0f);
    EXPECT_EQ(v[0].y, 20.0f + 22);
    EXPECT_EQ(v[1].x, 10.0f + w + 1);
    EXPECT_EQ(v[0].z, 5.0f);
    // Texture coordinates inside the sheet, half a texel in.
    EXPECT_FLOAT_EQ(v[0].u, 1.0f / 512);
    EXPECT_FLOAT_EQ(v[0].v, 1.0f / 512);
    // The page's pixels: the sheet texture holds ink where the glyphs are.
    uint32_t listId = GrMaterialGetTextureListId(model->parts[0].material);
    const uint32_t* ids = nullptr;
    ASSERT_EQ(DdiTextureListGetIds(listId, &ids), 1u);
    auto* texture = static_cast<CGrTexture2d*>(GrObjectFromId(GrKindTexture, ids[0]));
    ASSERT_NE(texture->image, nullptr);
    EXPECT_EQ(texture->format, ImgFormat::Argb4444);
    const auto* px = reinterpret_cast<const uint16_t*>(ImgMemLevels(texture->image)[0]);
    uint32_t inked = 0;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 256; ++x) inked += (px[y * 256 + x] >> 12) == 0xF;
    EXPECT_GT(inked, 200u);
    GrModelClose(m);
    // A run small enough for the camera draws: its part reaches the back end.
    m = GrFontBuildModel(d, L"Hi", 2, 0.05f, {0, 0, 50}, {-1e6f, -1e6f, 1e6f, 1e6f}, 0xFFFFFFFF, 0);
    GrModelCaptureTransforms(m);
    DxStubLogClear();
    GrDeviceDrawModels(device, 1, &m, 0);
    GrDeviceEndScene(device);
    EXPECT_GT(DxStubRecordCount(), 1u);
    GrModelClose(m);
}

TEST_F(GrFontTest, LongRunsFillSeveralPagesAndSheetsAreReused) {
    HGrFont d = GrFontCreateDefault();
    fonts.push_back(d);
    std::wstring text(700, L'M');
    HGrModel m = GrFontBuildModel(d, text.c_str(), uint32_t(text.size()), 21, {0, 0, 0}, {-1e6f, -1e6f, 1e6f, 1e6f},
                                  0xFF00FF00, kGrFontUnderline | kGrFontShadow);
    ASSERT_NE(m, HGrModel::None);
    const uint32_t parts = GrModelFromHandle(m)->parts.Count();
    EXPECT_GE(parts, 2u);
    const uint32_t sheets = GrFontGetSheetCount();
    EXPECT_GE(sheets, parts - 1);
    GrModelClose(m);
    // The rectangles came back: the same text fits the same sheets again.
    m = GrFontBuildModel(d, text.c_str(), uint32_t(text.size()), 21, {0, 0, 0}, {-1e6f, -1e6f, 1e6f, 1e6f}, 0xFF00FF00,
                         0);
    EXPECT_EQ(GrFontGetSheetCount(), sheets);
    GrModelClose(m);
}

// The alpha of a model's strip (of its first page) at (column, row) of the strip, read from its
// sheet; the strip's place comes from its quad's texture coordinates.
uint32_t StripAlpha(HGrModel m, uint32_t column, uint32_t row, uint32_t strip = 0) {
    GrModel* model = GrModelFromHandle(m);
    const FntVertex* v = Quads(m) + 4 * strip;
    const uint32_t left = uint32_t((v[0].u - 1.0f / 512) * 256 + 0.5f),
                   top = uint32_t((v[0].v - 1.0f / 512) * 256 + 0.5f);
    const uint32_t* ids = nullptr;
    DdiTextureListGetIds(GrMaterialGetTextureListId(model->parts[0].material), &ids);
    auto* texture = static_cast<CGrTexture2d*>(GrObjectFromId(GrKindTexture, ids[0]));
    const auto* px = reinterpret_cast<const uint16_t*>(ImgMemLevels(texture->image)[0]);
    return px[(top + row) * 256 + left + column] >> 12;
}

TEST_F(GrFontTest, LinesUnderlineStrikeAndMarkTheHotKey) {
    // Line height 8; 'A' and 'B' are 3x4 blocks in the top half, '_' is a 2x1 bar on row 7.
    HGrFont f = FileFont('A', 'C', {Block(3, 4, 0), Block(3, 4, 0)});
    GrFontAddRange(f, '_', '_' + 1, dir.Path(L"bar.fnt").c_str());
    WriteBytes(dir.Path(L"bar.fnt"), RangeFile({Block(2, 1, 7)}));
    auto build = [&](const wchar_t* text, uint32_t effects) {
        HGrModel m = GrFontBuildModel(f, text, uint32_t(wcslen(text)), 8, {0, 0, 0}, {-1e6f, -1e6f, 1e6f, 1e6f},
                                      0xFFFFFFFF, effects);
        models.push_back(m);
        return m;
    };
    // Strip column c shows run column c - 1. "AB": A at 0..2, B at 4..6 (gap 1), width 8.
    HGrModel plain = build(L"AB", 0);
    EXPECT_EQ(StripAlpha(plain, 1, 0), 0xFu);
    EXPECT_EQ(StripAlpha(plain, 4, 0), 0u); // the gap
    EXPECT_EQ(StripAlpha(plain, 1, 7), 0u);
    EXPECT_EQ(StripAlpha(plain, 1, 4), 0u);
    HGrModel under = build(L"AB", kGrFontUnderline | kGrFontStrikeOut);
    for (uint32_t c = 1; c <= 8; ++c) {
        EXPECT_EQ(StripAlpha(under, c, 7), 0xFu) << c; // the last text row, the whole run
        EXPECT_EQ(StripAlpha(under, c, 4), 0xFu) << c; // the middle row
    }
    EXPECT_EQ(StripAlpha(under, 0, 7), 0u);
    EXPECT_EQ(StripAlpha(under, 1, 6), 0u);
    // "A_B" with hot keys: the underscore is not drawn, B (now at 4..6) is underlined alone.
    HGrModel hot = build(L"A_B", kGrFontHotKey);
    for (uint32_t c = 1; c <= 7; ++c) EXPECT_EQ(StripAlpha(hot, c, 7), c >= 5 ? 0xFu : 0u) << c;
    // Two underscores draw one bar (at 4..5, underlined by the first underscore); B is not
    // underlined.
    HGrModel bar = build(L"A__B", kGrFontHotKey);
    for (uint32_t c = 1; c <= 10; ++c) EXPECT_EQ(StripAlpha(bar, c, 7), c == 5 || c == 6 ? 0xFu : 0u) << c;
}

TEST_F(GrFontTest, StripsResumeTheLayoutAndShareTheirBoundaryColumn) {
    // 'A' is a 5x6 block below a 2-row top: every 6 columns 5 of ink and 1 of gap. 100 of them
    // span 600 columns: three strips of one page; glyphs straddle both strip boundaries.
    HGrFont f = FileFont('A', 'B', {Block(5, 6, 2)});
    const std::wstring text(100, L'A');
    HGrModel m = GrFontBuildModel(f, text.c_str(), 100, 8, {0, 0, 0}, {-1e6f, -1e6f, 1e6f, 1e6f}, 0xFFFFFFFF, 0);
    models.push_back(m);
    ASSERT_EQ(GrModelFromHandle(m)->parts.Count(), 1u);
    // Strip a starts at run column 255 a - 1.
    for (uint32_t column = 0; column < 600; ++column) {
        const uint32_t strip = (column + 1) / 255 > 2 ? 2 : (column + 1) / 255;
        const uint32_t at = column + 1 - 255 * strip;
        const uint32_t want = column % 6 < 5 ? 0xF : 0;
        ASSERT_EQ(StripAlpha(m, at, 4, strip), want) << "column " << column;
        ASSERT_EQ(StripAlpha(m, at, 1, strip), 0u) << "column " << column; // above the glyphs
        if (at == 0 && strip > 0) {
            EXPECT_EQ(StripAlpha(m, 255, 4, strip - 1), want) << "shared column " << column;
        }
    }
}

TEST_F(GrFontTest, APartlyClippedRunStartsItsQuadAtTheClipEdge) {
    HGrFont f = FileFont('A', 'B', {Block(5, 6, 2)});
    const std::wstring text(10, L'A'); // 60 columns at size 16: 120 units wide
    HGrModel m = GrFontBuildModel(f, text.c_str(), 10, 16, {0, 0, 0}, {30, 4, 1000, 1000}, 0xFFFFFFFF, 0);
    models.push_back(m);
    ASSERT_EQ(GrModelFromHandle(m)->parts.Count(), 1u);
    const FntVertex* v = Quads(m);
    // Columns 15..60 and rows 0..6 (the bottom two rows are below y0 = 4): 47 columns, 7 rows.
    EXPECT_EQ(v[0].x, 30.0f);
    EXPECT_EQ(v[2].y, 4.0f);
    EXPECT_EQ(v[1].x, 30.0f + 2 * 46);
    EXPECT_EQ(v[0].y, 4.0f + 2 * 7);
    // Strip column 1 shows run column 15 (ink: 15 % 6 = 3), row 0 the text's top row.
    EXPECT_EQ(StripAlpha(m, 1, 2), 0xFu);
    EXPECT_EQ(StripAlpha(m, 3, 2), 0u); // column 17: the gap
}

// ---- Per frame ----------------------------------------------------------------------------------------------

TEST_F(GrFontTest, BusyFramesCountBuildsAboveFiftyAndExcessNeedsFastFrames) {
    HGrFont d = GrFontCreateDefault();
    fonts.push_back(d);
    auto frame = [&](uint32_t builds, uint32_t ms) {
        for (uint32_t i = 0; i < builds; ++i)
            GrModelClose(GrFontBuildModel(d, L"x", 1, 21, {0, 0, 0}, {500, 500, 600, 600}, 0xFFFFFFFF, 0));
        g_now += ms;
        GrFontFrameUpdate();
    };
    EXPECT_EQ(GrFontGetBusyFrames(), 0u);
    EXPECT_EQ(GrFontTestExcess(), 0u);
    frame(50, 16);
    EXPECT_EQ(GrFontGetBusyFrames(), 0u);
    EXPECT_EQ(GrFontTestExcess(), 49u); // every build counts; a fast frame takes one off
    frame(51, 16);
    EXPECT_EQ(GrFontGetBusyFrames(), 1u);
    EXPECT_EQ(GrFontTestExcess(), 48u); // the first busy frame adds nothing
    frame(60, 16);
    EXPECT_EQ(GrFontGetBusyFrames(), 2u);
    EXPECT_EQ(GrFontTestExcess(), 107u);
    frame(60, 101);
    EXPECT_EQ(GrFontGetBusyFrames(), 3u);
    EXPECT_EQ(GrFontTestExcess(), 0u); // more than 100 ms since the last step clears it
    frame(0, 100);
    EXPECT_EQ(GrFontGetBusyFrames(), 2u);
    frame(0, 16);
    EXPECT_EQ(GrFontGetBusyFrames(), 1u);
    // Sustained builds in fast frames: 59 a frame until 800 is reached, which starts again.
    for (int i = 0; i < 13; ++i) frame(60, 16);
    EXPECT_EQ(GrFontTestExcess(), 767u);
    frame(60, 16);
    EXPECT_EQ(GrFontTestExcess(), 0u);
}

// ---- Misuse --------------------------------------------------------------------------------------------------

HV_CHILD_CASE(GrFontMeasureNullText) {
    GrChildDevice();
    HGrFont f = GrFontCreate(0, {8, 8});
    uint32_t n;
    GrFontMeasure(f, nullptr, 1, 10, 8, 0, &n, nullptr);
}
HV_CHILD_CASE(GrFontMeasureZeroSize) {
    GrChildDevice();
    HGrFont f = GrFontCreate(0, {8, 8});
    uint32_t n;
    GrFontMeasure(f, L"a", 1, 10, 0, 0, &n, nullptr);
}
HV_CHILD_CASE(GrFontBuildNegativeSize) {
    GrChildDevice();
    HGrFont f = GrFontCreate(0, {8, 8});
    GrFontBuildModel(f, L"a", 1, -1, {0, 0, 0}, {0, 0, 1, 1}, 0, 0);
}

TEST(GrFontContract, MisuseEndsTheProcess) {
    HvExpectAsserts({{"GrFontMeasureNullText", "GrFont", 50},
                     {"GrFontMeasureZeroSize", "GrFont", 50},
                     {"GrFontBuildNegativeSize", "GrFont", 60}});
}

} // namespace
