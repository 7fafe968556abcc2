// Terrain textures: the files with their one-time rewrite in a scratch archive, the piece image
// against the quadrants of the texture, solid white substitutes, the atlas, corner codes and
// cell layers, the texture state's setters and the terrain preferences.
#include "Base/rtl/File.h"
#include "Base/rtl/Riff.h"
#include "Dn/Dn.h"
#include "Engine/Dx8/DxShadAsm.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnTexBlendHi.h"
#include "Engine/Terrain/TrnTexFile.h"
#include "Engine/Terrain/TrnTexPrograms.h"
#include "tests/Terrain/TrnTestSupport.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/HvTempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace ITerrain;

namespace {

using Bytes = std::vector<uint8_t>;

// An ARGB image whose four quadrants differ: colour gradients of their own (so that a turned
// quadrant shows) and alpha 255 in quadrants 0 and 2, 0 in quadrants 1 and 3.
ImgMipChain* QuadrantImage(uint32_t side) {
    ImgMipChain* argb = GrImageCreate(ImgFormat::Argb8888, {side, side}, 1, nullptr);
    auto* px = reinterpret_cast<uint32_t*>(ImgMemLevels(argb)[0]);
    const uint32_t half = side / 2;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const uint32_t q = (x / half) + 2 * (y / half);
            const uint32_t a = (q == 0 || q == 2) ? 255u : 0u;
            const uint32_t r = q == 0 ? 255u : (x % half) * 255 / half;
            const uint32_t g = q == 1 ? 255u : (y % half) * 255 / half;
            const uint32_t b = q * 60u;
            px[y * side + x] = a << 24 | r << 16 | g << 8 | b;
        }
    return argb;
}

// The quadrant image as a file of the format and extension.
Bytes TestTexture(ImgFormat format, uint32_t side, const wchar_t* extension = L"dds") {
    ImgMipChain* argb = QuadrantImage(side);
    ImgMipChain* image = GrImageCreate(format, {side, side}, 1, nullptr);
    GrImageBlt(image, nullptr, format, argb, nullptr, ImgFormat::Argb8888, {side, side}, 1, 0);
    Array<uint8_t> out;
    EXPECT_EQ(1u, GrImageSaveMemory(&out, extension, image, nullptr, format, {side, side}, 1));
    GrImageFree(argb);
    GrImageFree(image);
    return Bytes(out.Data(), out.Data() + out.Count());
}

// The texels of levels of a DXT3 chain as ARGB.
std::vector<uint32_t> Texels(const ImgMipChain* chain, ImgSize size, uint32_t level) {
    const ImgSize s = ImgCalcLevelSize(size, level);
    ImgMipChain* level0 = GrImageCreate(ImgFormat::Dxt3, s, 1, nullptr);
    std::memcpy(ImgMemLevels(level0)[0], ImgMemLevels(chain)[level], ImgCalcLevelBytes(ImgFormat::Dxt3, s, 0));
    ImgMipChain* argb = GrImageCreate(ImgFormat::Argb8888, s, 1, nullptr);
    GrImageBlt(argb, nullptr, ImgFormat::Argb8888, level0, nullptr, ImgFormat::Dxt3, s, 1, 0);
    const auto* p = reinterpret_cast<const uint32_t*>(ImgMemLevels(argb)[0]);
    std::vector<uint32_t> out(p, p + s.width * s.height);
    GrImageFree(level0);
    GrImageFree(argb);
    return out;
}

// Where a piece image (levels piece-major) differs from the quadrants of level 2 of its full
// image that its row of the pieces table names, the second laid over the first where opaque
// (the test textures' quadrants are wholly opaque or wholly clear); empty when it does not.
std::string PiecesProblem(const ImgMipChain* pieces, const ImgMipChain* full) {
    const std::vector<uint32_t> quads = Texels(full, {256, 256}, 2); // 64 x 64
    ImgMipChain* ordered = GrImageCreate(ImgFormat::Dxt3, {128, 128}, 1, nullptr);
    const uint8_t* src = ImgMemLevels(pieces)[0];
    for (uint32_t m = 0; m < 16; ++m)
        for (uint32_t by = 0; by < 8; ++by)
            for (uint32_t bx = 0; bx < 8; ++bx, src += 16)
                std::memcpy(ImgMemLevels(ordered)[0] + (((m / 4) * 8 + by) * 32 + (m % 4) * 8 + bx) * 16, src, 16);
    const std::vector<uint32_t> got = Texels(ordered, {128, 128}, 0);
    GrImageFree(ordered);
    auto quadTexel = [&](int32_t code, uint32_t x, uint32_t y) {
        const uint32_t q = uint32_t(code) & 3u;
        if (code & 0x8000) x = 31 - x, y = 31 - y;
        return quads[(32 * (q / 2) + y) * 64 + 32 * (q & 1) + x];
    };
    for (uint32_t m = 0; m < 16; ++m)
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                uint32_t want = quadTexel(TrnTexPieceTable[m][0], x, y);
                if (TrnTexPieceTable[m][1] >= 0) {
                    const uint32_t over = quadTexel(TrnTexPieceTable[m][1], x, y);
                    if ((over >> 24) == 255) want = over;
                }
                if (want != got[(32 * (m / 4) + y) * 128 + 32 * (m % 4) + x])
                    return "piece " + std::to_string(m) + " differs at " + std::to_string(x) + ", " + std::to_string(y);
            }
    return "";
}

std::wstring Packed(FileId id) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(id, name);
    return name;
}

std::wstring Shown(FileId id) {
    wchar_t b[32];
    swprintf(b, 32, L"%#08x", unsigned(id));
    return b;
}

class TrnTexFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::wstring dir = m_temp.Root();
        dir.pop_back();
        int err = -1;
        archive = FileOpenArchive((dir + L"\\tex.arc").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        ASSERT_NE(archive, HArchive::None);
        FileSetDefaultArchive(archive);
        terrain = TerrainCreate({0.0f, 0.0f, 6144.0f, 6144.0f}, 0);
        ASSERT_NE(terrain, nullptr);
    }
    void TearDown() override {
        if (terrain) TerrainDestroy(terrain);
        FileSetDefaultArchive(HArchive::None);
        if (archive != HArchive::None) HandleClose(archive);
    }
    static void Store(FileId id, const Bytes& bytes) {
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, id, 0, kFileAccessWrite, &err);
        ASSERT_NE(f, HFile::None);
        EXPECT_EQ(FileWriteAll(f, bytes.data(), uint32_t(bytes.size())), 1);
        HandleClose(f);
    }
    static Bytes Read(FileId id) {
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, id, 0, kFileAccessRead, &err);
        if (f == HFile::None) return {};
        uint32_t size = 0;
        void* data = FileReadAll(f, &size);
        Bytes out;
        if (data) {
            out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
            FileReleaseData(f, data);
        }
        HandleClose(f);
        return out;
    }
    // Sets the list on the fixture's terrain; the names as given.
    uint32_t SetFiles(const std::vector<std::wstring>& names) {
        std::vector<const wchar_t*> p;
        for (const std::wstring& n : names) p.push_back(n.c_str());
        return TrnTexSetFiles(&terrain->tex, p.data(), uint32_t(p.size()));
    }

    HvTempDir m_temp;
    HArchive archive = HArchive::None;
    CTerrain* terrain = nullptr;
};

TEST_F(TrnTexFileTest, AFileIsBloatedOnceRewrittenAndLoadedFromItsNewBytes) {
    const FileId id = 0x4321;
    Store(id, TestTexture(ImgFormat::Dxt3, 256));
    {
        HvLogLines log;
        ASSERT_EQ(1u, SetFiles({Packed(id)}));
        EXPECT_EQ(1u, HvLogLines::Count(L"Bloating terrain texture: '" + Shown(id) + L"'"));
        EXPECT_EQ(0u, HvLogLines::Count(L"failed to load"));
    }
    const Bytes file = Read(id);
    ASSERT_EQ(1u, TrnTexFileIsBloated(file.data(), uint32_t(file.size())));
    // The trailer: a type-7 container with a 4-level DXT3 128 x 128 piece image and the colour.
    const uint32_t at = uint32_t(file[file.size() - 12]) | uint32_t(file[file.size() - 11]) << 8 |
                        uint32_t(file[file.size() - 10]) << 16 | uint32_t(file[file.size() - 9]) << 24;
    ASSERT_EQ(7u, RiffGetType(uint32_t(file.size() - 12 - at), file.data() + at));
    HRiff riff = RiffOpen(0, uint32_t(file.size() - 12 - at), file.data() + at);
    ASSERT_NE(HRiff::None, riff);
    uint32_t n = 0;
    const auto* color = static_cast<const uint8_t*>(RiffGetChunk(riff, 2, &n));
    ASSERT_EQ(2u, n);
    uint32_t colorCount = 0;
    const uint16_t* colors = TrnTexGetColors(terrain, &colorCount);
    ASSERT_EQ(1u, colorCount);
    EXPECT_EQ(uint16_t(color[0] | color[1] << 8), colors[0]);
    EXPECT_NE(0xFFFFu, colors[0]);
    RiffReleaseChunk(riff, 2);
    const void* piece = RiffGetChunk(riff, 1, &n);
    ImgMipChain* pieces = nullptr;
    ImgFormat format = ImgFormat::None;
    ImgSize size{};
    uint32_t levels = 0;
    ASSERT_EQ(1u, GrImageLoadMemory(n, piece, &pieces, nullptr, &format, &size, &levels));
    EXPECT_EQ(ImgFormat::Dxt3, format);
    EXPECT_EQ(128u, size.width);
    EXPECT_EQ(4u, levels);
    RiffReleaseChunk(riff, 1);
    RiffClose(riff);
    // The leading image: the rewritten texture, full chain, whose level 2 the pieces come from.
    ImgMipChain* full = nullptr;
    ASSERT_EQ(1u, GrImageLoadMemory(uint32_t(file.size()), file.data(), &full, nullptr, &format, &size, &levels));
    EXPECT_EQ(ImgFormat::Dxt3, format);
    EXPECT_EQ(256u, size.width);
    EXPECT_EQ(9u, levels);
    EXPECT_EQ("", PiecesProblem(pieces, full));
    GrImageFree(pieces);
    GrImageFree(full);
    // The second load (another terrain) reads the trailer and does not bloat.
    HvLogLines log;
    CTerrain* again = TerrainCreate({0.0f, 0.0f, 3072.0f, 3072.0f}, 0);
    const std::wstring name = Packed(id);
    const wchar_t* names[] = {name.c_str()};
    ASSERT_EQ(1u, TrnTexSetFiles(&again->tex, names, 1));
    EXPECT_EQ(0u, HvLogLines::Count(L"Bloating"));
    EXPECT_EQ(colors[0], TrnTexGetColors(again, &colorCount)[0]);
    EXPECT_EQ(file, Read(id));
    TerrainDestroy(again);
}

uint32_t TrailerAt(const Bytes& b) {
    const size_t e = b.size() - 12;
    return uint32_t(b[e]) | uint32_t(b[e + 1]) << 8 | uint32_t(b[e + 2]) << 16 | uint32_t(b[e + 3]) << 24;
}

// A bloated file whose trailer cannot be used for what it holds.
Bytes WithTrailer(const Bytes& bloated, const Bytes& piece, uint32_t colorBytes, uint32_t middle = 0) {
    const uint32_t at = TrailerAt(bloated);
    Bytes out(bloated.begin(), bloated.begin() + at);
    HRiff riff = RiffCreate(7);
    Array<uint8_t>* c = RiffBeginChunk(riff, 1);
    for (uint8_t b : piece) c->Add(b);
    RiffEndChunk(riff, 1);
    c = RiffBeginChunk(riff, 2);
    for (uint32_t k = 0; k < colorBytes; ++k) c->Add(0x12);
    RiffEndChunk(riff, 2);
    Array<uint8_t> blob;
    RiffSave(riff, &blob);
    RiffClose(riff);
    out.insert(out.end(), blob.Data(), blob.Data() + blob.Count());
    for (uint32_t v : {at, middle, TrnTexFileMagic})
        for (uint32_t k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
    return out;
}

TEST_F(TrnTexFileTest, UnusableFilesBecomeSolidWhiteAndBadTrailersAreBloatedAgain) {
    Array<uint8_t> good;
    const Bytes source = TestTexture(ImgFormat::Dxt3, 256);
    ASSERT_EQ(1u, TrnTexFileBloat(source.data(), uint32_t(source.size()), &good));
    const Bytes bloated(good.Data(), good.Data() + good.Count());
    const Bytes goodPiece = [&] {
        const uint32_t at = TrailerAt(bloated);
        HRiff r = RiffOpen(0, uint32_t(bloated.size() - 12 - at), bloated.data() + at);
        uint32_t n = 0;
        const auto* p = static_cast<const uint8_t*>(RiffGetChunk(r, 1, &n));
        Bytes b(p, p + n);
        RiffReleaseChunk(r, 1);
        RiffClose(r);
        return b;
    }();
    struct Case {
        const char* what;
        Bytes bytes;
        bool solid;
        bool bloats;
    } cases[] = {
        {"DXT1 256 x 256", TestTexture(ImgFormat::Dxt1, 256), true, true},
        {"DXT3 512 x 512", TestTexture(ImgFormat::Dxt3, 512), true, true},
        {"not an image", Bytes(3000, 0x5A), true, true},
        {"colour chunk of 3 bytes", WithTrailer(bloated, goodPiece, 3), true, false},
        {"piece image DXT1", WithTrailer(bloated, TestTexture(ImgFormat::Dxt1, 128), 2), false, true},
        {"piece image 64 x 64", WithTrailer(bloated, TestTexture(ImgFormat::Dxt3, 64), 2), false, true},
        {"magic after a non-zero word", WithTrailer(bloated, goodPiece, 2, 5), false, true},
        {"already bloated", bloated, false, false},
    };
    FileId id = 0x700;
    for (const Case& c : cases) {
        ++id;
        Store(id, c.bytes);
        HvLogLines log;
        ASSERT_EQ(1u, SetFiles({Packed(id)})) << c.what;
        uint32_t n = 0;
        const uint16_t color = TrnTexGetColors(terrain, &n)[0];
        EXPECT_EQ(c.solid, color == 0xFFFF) << c.what;
        EXPECT_EQ(c.solid ? 1u : 0u,
                  HvLogLines::Count(L"Terrain texture '" + Shown(id) + L"' failed to load.Solid texture substituted."))
            << c.what;
        EXPECT_EQ(c.bloats ? 1u : 0u, HvLogLines::Count(L"Bloating terrain texture")) << c.what;
        const Bytes after = Read(id);
        // A file that bloated is rewritten; the others stay as they were.
        EXPECT_EQ(c.bloats && !c.solid, TrnTexFileIsBloated(after.data(), uint32_t(after.size())) && after != c.bytes)
            << c.what;
        if (c.solid) {
            EXPECT_EQ(c.bytes, after) << c.what;
        }
    }
}

TEST_F(TrnTexFileTest, NamesThatAreNotPackedAreNeverOpened) {
    // A real texture on disk under a plain path, and a path that does not exist.
    const std::wstring onDisk = m_temp.Path(L"ground.dds"), missing = m_temp.Path(L"nothing.dds");
    const Bytes bytes = TestTexture(ImgFormat::Dxt3, 256);
    FILE* f = _wfopen(onDisk.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    HvLogLines log;
    ASSERT_EQ(1u, SetFiles({onDisk, missing, L"SolidWhite"}));
    uint32_t n = 0;
    const uint16_t* colors = TrnTexGetColors(terrain, &n);
    ASSERT_EQ(3u, n);
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(0xFFFFu, colors[i]);
    EXPECT_EQ(1u, HvLogLines::Count(L"Terrain texture '" + onDisk + L"' failed to load.Solid texture substituted."));
    EXPECT_EQ(0u, HvLogLines::Count(L"Bloating"));
    f = _wfopen(onDisk.c_str(), L"rb");
    ASSERT_NE(f, nullptr);
    Bytes back(bytes.size() + 16);
    back.resize(fread(back.data(), 1, back.size(), f));
    fclose(f);
    EXPECT_EQ(bytes, back);
    EXPECT_EQ(nullptr, _wfopen(missing.c_str(), L"rb"));
}

TEST_F(TrnTexFileTest, AtlasSlotsFollowTheTextureCount) {
    struct Case {
        uint32_t count, columns, rows;
    } cases[] = {{0, 2, 1}, {1, 2, 1}, {3, 2, 2}, {4, 4, 2}, {7, 4, 2}, {8, 4, 4}, {63, 8, 8}};
    for (const Case& c : cases) {
        std::vector<std::wstring> names;
        for (uint32_t i = 0; i < c.count; ++i) names.push_back(Packed(0x9000 + i)); // not stored: solid
        ASSERT_EQ(1u, SetFiles(names)) << c.count;
        const TrnTexBlendHi& a = terrain->tex.atlas;
        EXPECT_EQ(c.columns, a.columns) << c.count;
        EXPECT_EQ(c.rows, a.rows) << c.count;
        ImgFormat format = ImgFormat::None;
        ImgSize size{};
        uint32_t levels = 0;
        ASSERT_NE(nullptr, GrTextureGetImage(a.atlas, &format, &size, &levels));
        EXPECT_EQ(256 * c.columns, size.width) << c.count;
        EXPECT_EQ(256 * c.rows, size.height) << c.count;
        EXPECT_EQ(ImgFormat::Dxt3, format);
        uint32_t n = 0;
        TrnTexGetColors(terrain, &n);
        EXPECT_EQ(c.count ? c.count : 1u, n);
        // Slot 0 is the solid slot; texture i sits in slot i + 1, row by row.
        EXPECT_EQ(0.0f, a.solidU);
        EXPECT_FLOAT_EQ(0.5f / float(c.columns), a.solidCu);
        for (uint32_t i = 0; i < a.entries.Count(); ++i) {
            EXPECT_FLOAT_EQ(float((i + 1) % c.columns) / float(c.columns), a.entries[i]->u) << c.count << " " << i;
            EXPECT_FLOAT_EQ(float((i + 1) / c.columns) / float(c.rows), a.entries[i]->v) << c.count << " " << i;
        }
    }
    // An empty list: the "SolidWhite" entry, colour 0xFFFF.
    ASSERT_EQ(1u, SetFiles({}));
    ASSERT_EQ(1u, terrain->tex.atlas.entries.Count());
    EXPECT_EQ(std::wstring(L"SolidWhite"), terrain->tex.atlas.entries[0]->name.Data());
    uint32_t n = 0;
    EXPECT_EQ(0xFFFFu, TrnTexGetColors(terrain, &n)[0]);
    // 64 names are refused (the atlas holds 63 and the solid slot).
    std::vector<std::wstring> many;
    for (uint32_t i = 0; i < 64; ++i) many.push_back(Packed(0x9000 + i));
    HvLogLines log;
    EXPECT_EQ(0u, SetFiles(many));
    EXPECT_EQ(1u, HvLogLines::Count(L"texture files"));
}

TEST_F(TrnTexFileTest, TheDownloaderHandsTerrainTexturesToTheBloat) {
    MapRegisterBloat();
    const Bytes tttx = TestTexture(ImgFormat::Dxt3, 256, L"tttx");
    ASSERT_EQ(uint32_t(kDnBloatTerrainTexture), DnBloatGetType(uint32_t(tttx.size()), tttx.data()));
    int failed = -1;
    Array<uint8_t> output;
    DnBloatFile(0x555, uint32_t(tttx.size()), tttx.data(), &failed, &output, nullptr);
    EXPECT_EQ(0, failed);
    EXPECT_EQ(1u, TrnTexFileIsBloated(output.Data(), output.Count()));
    DnBloatSetHook(kDnBloatMap, nullptr);
    DnBloatSetHook(kDnBloatTerrainTexture, nullptr);
}

TEST(TrnTexBlocks, AverageColourAndTurnedBlocks) {
    // Endpoints 0xF800 and 0x001F, first index 2: (2 c0 + c1 + 1) / 3 = (170, 0, 85).
    const uint8_t block[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0x02, 0, 0, 0};
    EXPECT_EQ(0xA80Au, TrnTexBlockColor(block));
    const uint8_t white[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0xFFFFu, TrnTexBlockColor(white));
    // Texel i's alpha and index move to texel 15 - i.
    uint8_t in[16], out[16];
    for (uint32_t k = 0; k < 16; ++k) in[k] = uint8_t(k * 17 + 3);
    TrnTexRotateBlock(in, out);
    auto alpha = [](const uint8_t* b, uint32_t i) { return (b[i / 2] >> (4 * (i & 1))) & 15u; };
    auto index = [](const uint8_t* b, uint32_t i) { return (b[12 + i / 4] >> (2 * (i % 4))) & 3u; };
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(alpha(in, i), alpha(out, 15 - i)) << i;
        EXPECT_EQ(index(in, i), index(out, 15 - i)) << i;
    }
    EXPECT_EQ(0, std::memcmp(in + 8, out + 8, 4));
}

// ---- Corner codes and layers ------------------------------------------------------------

struct LayerTerrain {
    CTerrain* t;
    // Materials 0..3 with ranks 0..3.
    LayerTerrain() {
        t = TerrainCreate({0.0f, 0.0f, 3072.0f, 3072.0f}, 0);
        const uint8_t ranks[4] = {0, 1, 2, 3};
        const uint32_t flags[4] = {};
        t->map.SetMaterialBytes(4, ranks);
        t->map.SetMaterialFlags(4, flags);
    }
    ~LayerTerrain() { TerrainDestroy(t); }
};

TEST(TrnTexLayers, CornerCodesRankTheCorners) {
    struct Case {
        uint32_t ranks[4];
        uint32_t order[4];
    } cases[] = {
        {{0, 1, 1, 0}, {0, 3, 2, 1}},
        {{0, 0, 0, 0}, {0, 1, 2, 3}},
        {{3, 2, 1, 0}, {3, 2, 1, 0}},
        {{1, 0, 0, 1}, {1, 2, 0, 3}},
    };
    for (const Case& c : cases) {
        const uint8_t code = TrnTexCornerCode(c.ranks);
        for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(c.order[k], (code >> (2 * k)) & 3u) << k;
    }
    // Every code orders the corners by rank and names each corner once.
    for (uint32_t v = 0; v < 256; ++v) {
        const uint32_t ranks[4] = {v & 3u, (v >> 2) & 3u, (v >> 4) & 3u, v >> 6};
        const uint8_t code = TrnTexCornerCode(ranks);
        uint32_t seen = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            seen |= 1u << ((code >> (2 * k)) & 3u);
            if (k) {
                EXPECT_LE(ranks[(code >> (2 * k - 2)) & 3u], ranks[(code >> (2 * k)) & 3u]) << v;
            }
        }
        EXPECT_EQ(15u, seen) << v;
    }
    // A chunk's codes come from its 33 x 33 material window.
    LayerTerrain l;
    *l.t->map.materials.At(5, 7) = 1;
    TrnTexCornerCodes(&l.t->tex, l.t, 0, 0);
    const uint32_t cell = l.t->tex.cornerCodes[6 * 32 + 4]; // cell (4, 6): sample (5, 7) is corner 3
    EXPECT_EQ(3u, (cell >> 6) & 3u);
    EXPECT_EQ(0, l.t->tex.codesColumn);
}

TEST(TrnTexLayers, LayerCodesByRankRuns) {
    LayerTerrain l;
    struct Case {
        uint8_t materials[4];
        uint32_t rotation;
        uint32_t layers[3];
    } cases[] = {
        // Ranks (0, 1, 1, 0): base corner 0, corners 2 and 1 one run (mask 6).
        {{0, 1, 1, 0}, 2, {2u << 16 | 0, 0x8001u << 16 | 1, 1u << 16 | 1}},
        // One rank: the base alone.
        {{2, 2, 2, 2}, 1, {1u << 16 | 2, TrnTexLayerNone, TrnTexLayerNone}},
        // Corner 3 alone above the others: mask 8, one piece.
        {{1, 1, 1, 3}, 3, {3u << 16 | 1, 3u << 16 | 3, TrnTexLayerNone}},
        // Corners 1, 2, 3 one run (mask 14): pieces 0 and 1.
        {{0, 2, 2, 2}, 1, {1u << 16 | 0, 0u << 16 | 2, 1u << 16 | 2}},
    };
    for (const Case& c : cases) {
        const uint32_t ranks[4] = {c.materials[0], c.materials[1], c.materials[2], c.materials[3]};
        uint32_t layers[3];
        TrnTexCellLayerCodes(&l.t->tex, l.t, c.materials, TrnTexCornerCode(ranks), c.rotation, layers);
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(c.layers[k], layers[k]) << k;
    }
    // Four ranks need four layers: the first three are kept, logged once per terrain.
    HvLogLines log;
    const uint8_t four[4] = {0, 1, 2, 3};
    const uint32_t ranks[4] = {0, 1, 2, 3};
    uint32_t layers[3];
    for (int k = 0; k < 2; ++k) TrnTexCellLayerCodes(&l.t->tex, l.t, four, TrnTexCornerCode(ranks), 1, layers);
    EXPECT_EQ(1u << 16 | 0, layers[0]);
    EXPECT_EQ(1u << 16 | 1, layers[1]);
    EXPECT_EQ(0x8001u << 16 | 2, layers[2]);
    EXPECT_EQ(1u, HvLogLines::Count(L"more than three texture layers"));
    // The same seed gives the same random base quadrants.
    const uint8_t same[4] = {1, 1, 1, 1};
    const uint32_t sameRanks[4] = {1, 1, 1, 1};
    std::vector<uint32_t> first, second;
    for (std::vector<uint32_t>* run : {&first, &second}) {
        TrnTexSeedCells(&l.t->tex, 3, 5);
        for (int k = 0; k < 32; ++k) {
            TrnTexCellLayerCodes(&l.t->tex, l.t, same, TrnTexCornerCode(sameRanks), 0, layers);
            run->push_back(layers[0] >> 16);
        }
    }
    EXPECT_EQ(first, second);
    EXPECT_NE(std::vector<uint32_t>(32, first[0]), first);
}

TEST(TrnTexLayers, CoordinatesOfTheLayers) {
    LayerTerrain l;
    TrnTex* tex = &l.t->tex;
    const TrnTexBlendHi& a = tex->atlas; // the empty list: entry 0 "SolidWhite" in slot 1
    TrnFullVertex v[4] = {};
    const uint8_t materials[4] = {0, 1, 1, 0};
    const uint32_t ranks[4] = {0, 1, 1, 0};
    HvLogLines log;
    TrnTexCellLayers(tex, l.t, materials, TrnTexCornerCode(ranks), 2, v);
    // Material 1 has no texture entry: drawn with entry 0 and logged once.
    EXPECT_EQ(1u, HvLogLines::Count(L"has no texture file"));
    const float U0 = a.entries[0]->u, V0 = a.entries[0]->v;
    // Base: quadrant 2, not turned: P0 at the origin, P3 one quad size further.
    EXPECT_FLOAT_EQ(U0 + a.quadrant[2][0], v[0].layers[0]);
    EXPECT_FLOAT_EQ(V0 + a.quadrant[2][1], v[0].layers[1]);
    EXPECT_FLOAT_EQ(U0 + a.quadrant[2][0] + a.su, v[3].layers[0]);
    EXPECT_FLOAT_EQ(V0 + a.quadrant[2][1] + a.sv, v[3].layers[1]);
    // Layer 1: quadrant code 0x8001 (turned): P3 at the origin, P0 opposite.
    EXPECT_FLOAT_EQ(U0 + a.quadrant[1][0], v[3].layers[2]);
    EXPECT_FLOAT_EQ(V0 + a.quadrant[1][1], v[3].layers[3]);
    EXPECT_FLOAT_EQ(U0 + a.quadrant[1][0] + a.su, v[0].layers[2]);
    EXPECT_FLOAT_EQ(U0 + a.quadrant[1][0], v[1].layers[2]);
    EXPECT_FLOAT_EQ(V0 + a.quadrant[1][1] + a.sv, v[1].layers[3]);
    // One rank: layers 1 and 2 sit in the solid slot's centre, a texel apart.
    const uint8_t flat[4] = {0, 0, 0, 0};
    const uint32_t flatRanks[4] = {0, 0, 0, 0};
    TrnTexCellLayers(tex, l.t, flat, TrnTexCornerCode(flatRanks), 1, v);
    for (uint32_t k = 1; k < 3; ++k) {
        EXPECT_FLOAT_EQ(a.solidCu, v[0].layers[2 * k]);
        EXPECT_FLOAT_EQ(a.solidCv, v[0].layers[2 * k + 1]);
        EXPECT_FLOAT_EQ(a.solidCu + a.tu, v[3].layers[2 * k]);
        EXPECT_FLOAT_EQ(a.solidCv + a.tv, v[3].layers[2 * k + 1]);
    }
    TrnTexCellLayers(tex, l.t, materials, TrnTexCornerCode(ranks), 2, v);
    EXPECT_EQ(1u, HvLogLines::Count(L"has no texture file"));
    // The full-detail vertices carry the same layers (seeded per chunk).
    TrnBuildFullVertices(&l.t->update, l.t, {0, 0});
    const TrnFullVertex* full = l.t->update.pendingFull;
    ASSERT_NE(nullptr, full);
    TrnTexSeedCells(tex, 0, 0);
    for (uint32_t cell = 0; cell < 8; ++cell) {
        TrnFullVertex w[4] = {};
        TrnTexCellLayers(tex, l.t, flat, tex->cornerCodes[cell], 0, w);
        for (uint32_t c = 0; c < 4; ++c)
            for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(w[c].layers[k], full[4 * cell + c].layers[k]) << cell;
    }
}

// ---- Texture state ------------------------------------------------------------------------

TEST(TrnTexState, ModeOptionQualityAndLight) {
    CTerrain* t = TerrainCreate({0.0f, 0.0f, 4.0f * 3072.0f, 4.0f * 3072.0f}, 0);
    TrnSetViewRange(&t->update, 3.0f * 3072.0f);
    const Vector3 cam{6000.0f, 6000.0f, -3000.0f};
    TrnUpdateFrame(t, cam, cam, 0);
    // The same mode: nothing run, nothing queued.
    const uint32_t pending = t->tasks.total;
    ASSERT_NE(0u, pending);
    TrnTexSetMode(t, 0);
    EXPECT_EQ(pending, t->tasks.total);
    TrnFlushTasks(t);
    // A new mode: the pending work is run, the window's textures are queued again (their first
    // step computes the corner codes afresh) and run too.
    t->tex.codesColumn = t->tex.codesRow = -1;
    // Mode 1 draws the whole-map texture over every chunk: it must be set first.
    const Color32 white = 0xFFFFFFFFu;
    HGrTexture whole = GrTextureCreateSolid(&white);
    TrnTexSetMapTexture(t, whole);
    GrTextureClose(whole);
    TrnFlushTasks(t);
    t->tex.codesColumn = t->tex.codesRow = -1;
    TrnTexSetMode(t, 1);
    EXPECT_EQ(1u, t->tex.mode);
    EXPECT_NE(-1, t->tex.codesColumn);
    EXPECT_EQ(0u, t->tasks.total);
    t->tex.codesColumn = t->tex.codesRow = -1;
    TrnTexSetOption(t, 1);
    EXPECT_EQ(1u, t->tex.option);
    EXPECT_NE(-1, t->tex.codesColumn);
    EXPECT_EQ(0u, t->tasks.total);
    TrnTexSetMode(t, 0);
    // Light values re-queue the window's textures (left for the next frames).
    TrnTexSetAmbient(t, 0.4f);
    EXPECT_EQ(0.4f, t->tex.ambient);
    EXPECT_NE(0u, t->tasks.total);
    TrnTexSetLightElevation(t, 0.5f);
    EXPECT_FLOAT_EQ(std::cos(0.5f), t->tex.cosElevation);
    TrnTexSetLightColor565(t, 0x1234);
    EXPECT_EQ(0x12341234u, t->tex.lightColor);
    TrnFlushTasks(t);
    // The quality and the process-wide material flag word.
    TrnTexSetQuality(&t->tex, 2);
    EXPECT_EQ(384u, TrnTexMaterialFlags());
    TrnTexSetQuality(&t->tex, 3);
    EXPECT_EQ(8576u, TrnTexMaterialFlags());
    TrnTexSetQuality(&t->tex, TrnPrefsGet(TrnPrefTerrainQuality));
    TerrainDestroy(t);
}

TEST(TrnTexState, PreferencesAndApplyingTheQuality) {
    EXPECT_EQ(1u, TrnPrefsGet(TrnPrefReflectionQuality));
    EXPECT_EQ(2u, TrnPrefsGet(TrnPrefTerrainQuality));
    CTerrain* t = TerrainCreate({0.0f, 0.0f, 3072.0f, 3072.0f}, 0);
    EXPECT_EQ(2u, t->tex.quality);
    // Through the map's options.
    MapSetOption(2, 4);
    MapSetOption(1, 3);
    EXPECT_EQ(4u, TrnPrefsGet(TrnPrefTerrainQuality));
    EXPECT_EQ(3u, TrnPrefsGet(TrnPrefReflectionQuality));
    EXPECT_EQ(4u, MapGetOption(2));
    const uint32_t generation = t->update.generation;
    TrnApplyQuality(t);
    EXPECT_EQ(4u, t->tex.quality);
    EXPECT_EQ(8576u, TrnTexMaterialFlags());
    EXPECT_EQ(generation + 1, t->update.generation);
    EXPECT_TRUE(t->update.flags & TrnUpdateEvaluate);
    TrnApplyQuality(t); // the same value again: nothing
    EXPECT_EQ(generation + 1, t->update.generation);
    // A terrain made now takes the preference.
    CTerrain* u = TerrainCreate({0.0f, 0.0f, 3072.0f, 3072.0f}, 0);
    EXPECT_EQ(4u, u->tex.quality);
    TerrainDestroy(u);
    MapSetOption(2, 2);
    MapSetOption(1, 1);
    TrnApplyQuality(t);
    EXPECT_EQ(2u, t->tex.quality);
    EXPECT_EQ(384u, TrnTexMaterialFlags());
    TerrainDestroy(t);
}

TEST(TrnTexState, TheImportRefusesMoreThan63TextureNames) {
    const TrnBytes expanded = TrnExpand(TrnStoredOf(TrnStoredDesc()), 32, 32);
    for (const uint32_t count : {63u, 64u}) {
        std::wstring names;
        for (uint32_t i = 0; i < count; ++i) names += L"t" + std::to_wstring(i) + L".dds" + std::wstring(1, L'\0');
        names += std::wstring(1, L'\0');
        HvLogLines log;
        CTerrain* t = TrnImport(expanded, 32, 32, 0, names.c_str());
        EXPECT_EQ(count == 63, t != nullptr) << count;
        EXPECT_EQ(count == 63 ? 0u : 1u, HvLogLines::Count(L"Terrain: Failed to import data.")) << count;
        if (t) TerrainDestroy(t);
    }
}

TEST(TrnTexState, TheMapAppliesTheQualityToItsTerrain) {
    MsProgress progress(nullptr, nullptr);
    MapRecord* r = MapCreate(MapFormClient, {6144.0f, 6144.0f}, &progress);
    ASSERT_NE(r, nullptr);
    MapSetCurrent(r);
    auto* t = static_cast<CTerrain*>(r->terrain);
    MapSetOption(2, 3);
    EXPECT_EQ(2u, t->tex.quality); // the option alone changes no terrain
    MapApplyTerrainQuality();
    EXPECT_EQ(3u, t->tex.quality);
    MapSetOption(2, 2);
    MapApplyTerrainQuality();
    EXPECT_EQ(2u, t->tex.quality);
    MapUnload();
}

} // namespace

// ---- Textures made with the tools (driven by TerrainTexToolTest.sh) ----------------------

// Writes the quadrant image as a 32-bit TGA to the path given.
HV_CHILD_CASE(TrnTexWriteQuadrants) {
    ImgMipChain* argb = QuadrantImage(256);
    Array<uint8_t> out;
    const uint32_t saved = GrImageSaveMemory(&out, L"tga", argb, nullptr, ImgFormat::Argb8888, {256, 256}, 1);
    GrImageFree(argb);
    FILE* f = saved ? _wfopen(HvChildArgs().c_str(), L"wb") : nullptr;
    if (!f || fwrite(out.Data(), 1, out.Count(), f) != out.Count()) {
        fprintf(stderr, "FAIL: cannot write the quadrant image\n");
        std::exit(1);
    }
    fclose(f);
}

// Arguments: an archive and a file id (decimal) holding a DXT3 texture made by the tools.
// Loads it as a terrain texture: bloated once, rewritten, pieces as the table names them; a
// second load does not bloat.
HV_CHILD_CASE(TrnTexLoadToolTexture) {
    auto fail = [](const std::string& why) {
        fprintf(stderr, "FAIL: %s\n", why.c_str());
        fflush(stderr);
        std::exit(1);
    };
    const std::wstring args = HvChildArgs();
    const size_t space = args.rfind(L' ');
    if (space == std::wstring::npos) fail("arguments: ARCHIVE ID");
    const std::wstring path = args.substr(0, space);
    const FileId id = FileId(std::wcstoul(args.c_str() + space + 1, nullptr, 10));
    int err = -1;
    HArchive archive = FileOpenArchive(path.c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
    if (archive == HArchive::None) fail("cannot open the archive");
    FileSetDefaultArchive(archive);
    const std::wstring name = Packed(id);
    const wchar_t* names[] = {name.c_str()};
    for (int pass = 0; pass < 2; ++pass) {
        HvLogLines log;
        CTerrain* t = TerrainCreate({0.0f, 0.0f, 3072.0f, 3072.0f}, 0);
        if (!TrnTexSetFiles(&t->tex, names, 1)) fail("the list was refused");
        uint32_t n = 0;
        if (TrnTexGetColors(t, &n)[0] == 0xFFFF) fail("solid white");
        if (HvLogLines::Count(L"Bloating terrain texture: '" + Shown(id) + L"'") != (pass == 0 ? 1u : 0u))
            fail(pass == 0 ? "not bloated once" : "bloated again");
        TerrainDestroy(t);
    }
    HFile f = FileOpenArchiveFile(HArchive::None, id, 0, kFileAccessRead, &err);
    uint32_t size = 0;
    const auto* data = f != HFile::None ? static_cast<const uint8_t*>(FileReadAll(f, &size)) : nullptr;
    if (!data || !TrnTexFileIsBloated(data, size)) fail("the archive file was not rewritten with its trailer");
    const uint32_t at = uint32_t(data[size - 12]) | uint32_t(data[size - 11]) << 8 | uint32_t(data[size - 10]) << 16 |
                        uint32_t(data[size - 9]) << 24;
    HRiff riff = RiffOpen(0, size - 12 - at, data + at);
    uint32_t pieceBytes = 0;
    const void* piece = riff != HRiff::None ? RiffGetChunk(riff, 1, &pieceBytes) : nullptr;
    ImgMipChain* pieces = nullptr;
    ImgMipChain* full = nullptr;
    if (!piece || !GrImageLoadMemory(pieceBytes, piece, &pieces, nullptr, nullptr, nullptr, nullptr) ||
        !GrImageLoadMemory(size, data, &full, nullptr, nullptr, nullptr, nullptr))
        fail("the trailer does not decode");
    const std::string problem = PiecesProblem(pieces, full);
    if (!problem.empty()) fail(problem);
    GrImageFree(pieces);
    GrImageFree(full);
    RiffReleaseChunk(riff, 1);
    RiffClose(riff);
    FileReleaseData(f, data);
    HandleClose(f);
    FileSetDefaultArchive(HArchive::None);
    HandleClose(archive);
    printf("terrain texture ok\n");
}

// The terrain's vertex programs as the Direct3D 8 back end links them: every row of the
// world-view-projection matrix is named (a row left unnamed is never placed nor uploaded, and
// the chunks vanish), and the inputs are the declaration's: v0 the position, v7 on the texture
// sets (input registers the declaration does not fill read nothing).
TEST(TrnTexPrograms, VertexProgramsLinkWithEveryMatrixRowAndTheDeclaredInputs) {
    struct Case {
        uint32_t program;
        uint32_t fvf; // position, normal and the program's texture sets
        uint32_t sets;
    } cases[] = {{ITerrain::TrnTexVsFull, 0x412, 4}, {ITerrain::TrnTexVsLow, 0x112, 1}};
    for (const Case& c : cases) {
        const ITerrain::TrnTexProgramData& data = ITerrain::TrnTexProgram(c.program);
        ASSERT_EQ(data.type, 1u);
        const IDx8::DxProgramSource source{data.size, static_cast<const uint32_t*>(data.data),
                                           ITerrain::TrnTexConstantNameCount, ITerrain::TrnTexConstantNames};
        IDx8::DxShaderKey key{};
        key.fvf = c.fvf;
        key.hazeMode = 2;
        for (uint32_t i = 0; i < 7; ++i) key.texSource[i] = i;
        key.program = 1;
        Array<uint32_t> tokens, map;
        uint32_t flags = 0;
        ASSERT_TRUE(IDx8::DxShadAsmBuildVertex(0, key, 1, &source, nullptr, &tokens, &map, &flags)) << c.program;
        std::set<uint32_t> ids;
        for (uint32_t i = 0; i + 1 < map.Count(); i += 2) ids.insert(map[i]);
        for (uint32_t row = 0; row < 4; ++row) EXPECT_TRUE(ids.count(row)) << "program " << c.program << " row " << row;
        std::set<uint32_t> inputs, allowed = {0};
        for (uint32_t s = 0; s < c.sets; ++s) allowed.insert(7 + s);
        for (uint32_t i = 1; i < tokens.Count(); ++i)
            if ((tokens[i] >> 31) && (tokens[i] >> 28 & 7) == IDx8::DxRegInput) inputs.insert(tokens[i] & 0x1FFF);
        for (uint32_t v : inputs) EXPECT_TRUE(allowed.count(v)) << "program " << c.program << " reads v" << v;
        EXPECT_TRUE(inputs.count(7)) << "program " << c.program << " reads no texture set";
    }
}
