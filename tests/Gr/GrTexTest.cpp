// Image files for the renderer, texture objects and sharing, 2-D textures with their deferred
// operations, sheets and cube textures, on a device over the recording stub.
#include "Base/rtl/File.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTexLocal.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgScale.h"
#include "Engine/Img/ImgTtex.h"
#include "Os/OsPath.h"
#include "Os/OsWin.h"
#include "tests/Gr/GrTestSupport.h"
#include "tests/support/HvFuzz.h"
#include "tests/support/HvTempDir.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using F = ImgFormat;

// Scratch files go to a temporary folder of this run's own, removed when the program ends.
std::wstring ScratchPath(const wchar_t* name) {
    // Built at the first call and shared by later ones until the program ends, so two tests that
    // pass the same name get the same path and can meet each other's file.
    static HvTempDir s_dir;
    return s_dir.Path(name);
}

// CREATE_ALWAYS empties a file that is already there, so old contents never mix with new ones.
// With zero bytes the file is still made, which the empty.tga case needs. A failed ASSERT leaves
// only this helper; the calling test goes on.
void WriteBytes(const std::wstring& path, const uint8_t* data, uint32_t bytes) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    if (bytes) WriteFile(f, data, bytes, &n, nullptr);
    CloseHandle(f);
}

// Also true for a folder, since it only asks whether the path has attributes.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// An ARGB 8888 image of one colour, full chain.
ImgMipChain* Solid(ImgSize size, uint32_t argb, F format = F::Argb8888) {
    // The filled image starts as ARGB 8888 whatever format is asked for, so the loop can write
    // whole 32-bit pixels. Each level is filled directly and not filtered from the one above: an 8
    // x 8 image gets 64, 16, 4 and 1 pixels of the colour.
    ImgMipChain* argbImage = GrImageCreate(F::Argb8888, size, 0, nullptr);
    for (uint32_t l = 0; l < ImgMemCountLevels(argbImage); ++l) {
        ImgSize ls = ImgCalcLevelSize(size, l);
        auto* p = reinterpret_cast<uint32_t*>(ImgMemLevels(argbImage)[l]);
        for (uint32_t i = 0; i < ls.width * ls.height; ++i) p[i] = argb;
    }
    // The caller owns the chain on both ways out. It must either pass it to GrImageFree or hand it
    // to a texture with kGrTexOwnImage.
    if (format == F::Argb8888) return argbImage;
    ImgMipChain* out = GrImageCreate(format, size, 0, nullptr);
    // Level count 0 converts the whole chain, so the smaller levels of the new image hold the
    // colour too and not just the first.
    GrImageBlt(out, nullptr, format, argbImage, nullptr, F::Argb8888, size, 0, 0);
    GrImageFree(argbImage);
    return out;
}

// An image file of a solid colour, written with the writer of an extension.
std::vector<uint8_t> FileBytes(const wchar_t* ext, ImgSize size, uint32_t argb, F format = F::Argb8888,
                               uint32_t levels = 1) {
    ImgMipChain* image = Solid(size, argb, format);
    ImgBytes bytes;
    // EXPECT and not ASSERT, because a fatal gtest assertion needs a function that returns
    // nothing. A failed save is recorded here and the caller still gets whatever bytes there are.
    EXPECT_EQ(GrImageSaveMemory(&bytes, ext, image, nullptr, format, size, levels), 1u);
    GrImageFree(image);
    // Copied out because the ImgBytes buffer ends with this function.
    return std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Count());
}

// Reads the texture's image in memory, not what the device was sent. The index runs row by row, y
// * level width + x, and is not checked. Without an image, or with a format other than ARGB 8888,
// the marker 0xDEADBEEF comes back in place of a misread pixel.
uint32_t Pixel(HGrTexture t, uint32_t level = 0, uint32_t index = 0) {
    ImgFormat f;
    ImgSize s;
    uint32_t n;
    const ImgMipChain* image = GrTextureGetImage(t, &f, &s, &n);
    if (!image || f != F::Argb8888) return 0xDEADBEEF;
    return reinterpret_cast<const uint32_t*>(ImgMemLevels(image)[level])[index];
}

// Adds to the device fixture a known operation budget, a count of live textures to compare at the
// end, and temporary files that go away with the test.
class GrTexTest : public GrDeviceTest {
protected:
    // The base class goes first because it makes the device. Limit and counter are set again for
    // each test, so operations run by an earlier test do not use up the budget of this one. With
    // this limit sixty adjustments of an 8 x 8 texture run at once and further ones wait for a
    // frame.
    void SetUp() override {
        GrDeviceTest::SetUp();
        GrTextureInstall();
        GrTextureSetOperationLimit(1);
        GrTextureResetOperationCount();
        // Read after the install, so whatever already lives by then counts as the baseline and not
        // as a leak of the test.
        live = GrTextureLiveCount();
    }
    // The count is compared before the base class closes the device, so a handle the test forgot
    // shows as a failure here. A test therefore has to close each texture it makes, refused files
    // and placeholders included.
    void TearDown() override {
        EXPECT_EQ(GrTextureLiveCount(), live); // every texture of the test is gone
        for (const std::wstring& p : files) DeleteFileW(p.c_str());
        GrDeviceTest::TearDown();
    }
    // Writes a scratch file and remembers its path for TearDown. The path comes back because the
    // log lines that tests expect quote it in full.
    std::wstring Write(const wchar_t* name, const std::vector<uint8_t>& bytes) {
        std::wstring p = ScratchPath(name);
        WriteBytes(p, bytes.data(), uint32_t(bytes.size()));
        files.push_back(p);
        return p;
    }
    // Ends one device frame. Tests use it as the point where queued texture operations run and
    // file loads move on.
    void Frame() { GrDeviceEndFrame(device); }
    // Paths made by Write, deleted in TearDown.
    std::vector<std::wstring> files;
    // Live texture count when the test began. The test must end on the same number, which need not
    // be zero.
    uint32_t live = 0;
};

// ---- Image files ------------------------------------------------------------------------------

TEST(GrImage, WriterChosenByExtensionIgnoringCase) {
    ImgMipChain* image = Solid({8, 8}, 0xFF102030);
    struct Case {
        const wchar_t* name;
        // Expected return value: 1 when a writer was found, 0 when the name is refused.
        uint32_t ok;
        const char* magic; // first bytes of the file written, or null
    } cases[] = {
        {L"x.TGA", 1, nullptr}, {L"tga", 1, nullptr}, {L"a.b\\c.Dds", 1, "DDS "}, {L"dds", 1, "DDS "},
        {L"pic.xyz", 0, nullptr}, {L"noext.", 0, nullptr}, {L"psd", 1, "8BPS"},
    };
    for (const Case& c : cases) {
        // A fresh buffer for each case, so the magic bytes of one file cannot satisfy the check of
        // the next.
        ImgBytes out;
        // The name may be a path or a bare extension: "x.TGA" and "tga" reach the same kind of
        // writer. In "a.b\\c.Dds" the dot of the folder must not be taken for the start of the
        // extension, and "noext." has nothing after its dot and is refused.
        EXPECT_EQ(GrImageSaveMemory(&out, c.name, image, nullptr, F::Argb8888, {8, 8}, 1), c.ok) << c.name;
        if (c.magic) {
            // Must be fatal: the memcmp below would otherwise read past a shorter buffer.
            ASSERT_GE(out.Count(), strlen(c.magic));
            EXPECT_EQ(std::memcmp(out.Data(), c.magic, strlen(c.magic)), 0) << c.name;
        }
    }
    GrImageFree(image);
}

TEST(GrImage, SaveFilePicksJpegForCapitalsAndCreatesNoFileForUnknownExtension) {
    ImgMipChain* image = Solid({16, 16}, 0xFF808080, F::Xrgb8888);
    std::wstring jpg = ScratchPath(L"x.JPG"), bad = ScratchPath(L"x.qqq");
    // The capitals matter here, as the file's contents are then checked to be JPEG.
    EXPECT_EQ(GrImageSaveFile(jpg.c_str(), image, nullptr, F::Xrgb8888, {16, 16}, 1), 1u);
    EXPECT_EQ(GrImageSaveFile(bad.c_str(), image, nullptr, F::Xrgb8888, {16, 16}, 1), 0u);
    // The extension has to be refused before the file is opened for writing, or an empty x.qqq
    // would be left behind.
    EXPECT_FALSE(Exists(bad));
    ImgMipChain* back = nullptr;
    ImgFormat f;
    // The JPEG writer's file starts with the start-of-image marker; no decoder reads JPEG.
    HANDLE h = CreateFileW(jpg.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Zeroed, so a read that returns fewer than two bytes fails the comparisons below and does not
    // compare leftovers.
    uint8_t head[2] = {};
    DWORD n = 0;
    ReadFile(h, head, 2, &n, nullptr);
    CloseHandle(h);
    EXPECT_EQ(head[0], 0xFF);
    EXPECT_EQ(head[1], 0xD8);
    // A refused load still writes its outputs: f has no value before this call and must read None
    // after it.
    EXPECT_EQ(GrImageLoadFile(jpg.c_str(), &back, nullptr, &f, nullptr, nullptr), 0u);
    EXPECT_EQ(back, nullptr);
    EXPECT_EQ(f, F::None);
    // Deleted by hand because this is a plain TEST, without the fixture that removes files.
    DeleteFileW(jpg.c_str());
    GrImageFree(image);
}

TEST(GrImage, LoadRoundTripAndClearedOutsOnBadData) {
    // Only one level is stored, which is the number that info must report further down.
    std::vector<uint8_t> tga = FileBytes(L"tga", {8, 4}, 0x80112233);
    ImgMipChain* image = nullptr;
    ImgFormat f;
    ImgSize s;
    uint32_t info = 0;
    ASSERT_EQ(GrImageLoadMemory(uint32_t(tga.size()), tga.data(), &image, nullptr, &f, &s, &info), 1u);
    EXPECT_EQ(s.width, 8u);
    EXPECT_EQ(s.height, 4u);
    EXPECT_EQ(info, 1u);
    // The loader chooses the format, so the pixels are converted to ARGB 8888 before they are
    // compared. One level is enough, since only level 0 is read.
    ImgMipChain* argb = GrImageCreate(F::Argb8888, s, 0, nullptr);
    GrImageBlt(argb, nullptr, F::Argb8888, image, nullptr, f, s, 1, 0);
    // Index 5 is the texel at x 5 in the first row of the 8 wide image. Its alpha of 0x80 shows
    // that the alpha channel survives the file as well.
    EXPECT_EQ(reinterpret_cast<uint32_t*>(ImgMemLevels(argb)[0])[5], 0x80112233u);
    GrImageFree(argb);
    GrImageFree(image);

    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A pointer value that is not null and is never followed. It shows that a failed load clears
    // the output and does not merely leave it alone, and f is set to a real format for the same
    // reason.
    image = reinterpret_cast<ImgMipChain*>(1);
    f = F::Argb8888;
    EXPECT_EQ(GrImageLoadMemory(sizeof junk, junk, &image, nullptr, &f, &s, &info), 0u);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(f, F::None);
    EXPECT_EQ(info, 0u);
    // A length of zero is refused even though the data pointer is valid.
    EXPECT_EQ(GrImageLoadMemory(0, junk, &image, nullptr, &f, &s, &info), 0u);
}

TEST(GrImage, PaletteFilesBecomeTrueColourUnlessThePaletteIsWanted) {
    // An 8-bit PCX written from a palette image: opaque palette -> RGB 888.
    uint32_t* pal = nullptr;
    // Asks for one level and for the palette. The palette is filled through pal and is not freed
    // on its own, only the image is.
    ImgMipChain* p8 = GrImageCreate(F::P8, {8, 8}, 1, &pal);
    ASSERT_NE(pal, nullptr);
    // Entry i is an opaque grey with i in each colour byte, so entry 7 is 0xFF070707, the value
    // looked up at the end.
    for (uint32_t i = 0; i < 256; ++i) pal[i] = 0xFF000000u | i * 0x010101u;
    // One byte per texel: 64 bytes fill the 8 x 8 level with palette index 7.
    std::memset(ImgMemLevels(p8)[0], 7, 64);
    ImgBytes pcx;
    ASSERT_EQ(GrImageSaveMemory(&pcx, L"pcx", p8, pal, F::P8, {8, 8}, 1), 1u);
    GrImageFree(p8);
    ImgFormat f;
    ImgMipChain* image = nullptr;
    uint32_t* outPal = nullptr;
    // No palette output is passed, so the caller could not make sense of indices. The loader turns
    // them into colours, and RGB 888 is enough because the palette is opaque.
    ASSERT_EQ(GrImageLoadMemory(pcx.Count(), pcx.Data(), &image, nullptr, &f, nullptr, nullptr), 1u);
    EXPECT_EQ(f, F::Rgb888);
    GrImageFree(image);
    // With no image output either, the call only answers what the format would be, and it must
    // give the same answer as a real load.
    ASSERT_EQ(GrImageLoadMemory(pcx.Count(), pcx.Data(), nullptr, nullptr, &f, nullptr, nullptr), 1u);
    EXPECT_EQ(f, F::Rgb888);
    // The same bytes with a palette output: now the indices and the palette come back as stored.
    ASSERT_EQ(GrImageLoadMemory(pcx.Count(), pcx.Data(), &image, &outPal, &f, nullptr, nullptr), 1u);
    EXPECT_EQ(f, F::P8);
    ASSERT_NE(outPal, nullptr);
    EXPECT_EQ(outPal[7], 0xFF070707u);
    GrImageFree(image);
}

TEST(GrImage, ContainerWithOneStoredLevelReportsInfoOneAndAFullChain) {
    // The last argument stores one level only, though the image made for it has the full chain.
    std::vector<uint8_t> ttex = FileBytes(L"ttex", {256, 256}, 0xFF336699, F::Dxt1, 1);
    ImgMipChain* image = nullptr;
    ImgFormat f;
    ImgSize s;
    uint32_t info = 0;
    ASSERT_EQ(GrImageLoadMemory(uint32_t(ttex.size()), ttex.data(), &image, nullptr, &f, &s, &info), 1u);
    EXPECT_EQ(f, F::Dxt1);
    // info counts the levels stored in the file, while the image has the levels a full chain
    // needs: 256, 128 and so on down to 1 are nine.
    EXPECT_EQ(info, 1u);
    EXPECT_EQ(ImgMemCountLevels(image), 9u);
    GrImageFree(image);
}

TEST(GrImage, BltWithLevelCountZeroConvertsTheWholeChain) {
    // White is used because it becomes 0xFFFF in RGB 565, which differs from the zeroes written
    // below in each bit.
    ImgMipChain* src = Solid({64, 16}, 0xFFFFFFFF);
    ImgMipChain* dst = GrImageCreate(F::Rgb565, {64, 16}, 0, nullptr);
    // The longer side decides the count: 64, 32, 16, 8, 4, 2, 1 are seven levels, with the height
    // staying at 1 once it gets there.
    ASSERT_EQ(ImgMemCountLevels(dst), 7u);
    // Clears each level first, so a level that the conversion skipped reads 0 and fails.
    for (uint32_t l = 0; l < 7; ++l) std::memset(ImgMemLevels(dst)[l], 0, ImgCalcLevelBytes(F::Rgb565, {64, 16}, l));
    GrImageBlt(dst, nullptr, F::Rgb565, src, nullptr, F::Argb8888, {64, 16}, 0, 0);
    for (uint32_t l = 0; l < 7; ++l) EXPECT_EQ(reinterpret_cast<uint16_t*>(ImgMemLevels(dst)[l])[0], 0xFFFF) << l;
    GrImageFree(src);
    GrImageFree(dst);
}

TEST(GrImage, OversizedAndZeroSizedContainersAreRefused) {
    // Zero, the largest 16-bit value and twice the renderer's limit. Only the low 16 bits of the
    // number reach the header below, so the doubled limit has to fit in them.
    for (uint32_t dims : {0u, 65535u, kGrImageMaxDimension * 2}) {
        // Header, then one 9-byte chunk.
        std::vector<uint8_t> f = {'T', 'T', 'E', 'X', 'D', 'X', 'T', '1'};
        // The width, low byte first. The height that follows is a valid 4, so the width alone is
        // the reason for the refusal.
        f.push_back(uint8_t(dims));
        f.push_back(uint8_t(dims >> 8));
        f.push_back(4);
        f.push_back(0);
        const uint8_t chunk[] = {9, 0, 0, 0, 0, 0, 0, 0, 0};
        f.insert(f.end(), chunk, chunk + 9);
        ImgMipChain* image = nullptr;
        // The format, size and info outputs may be null.
        EXPECT_EQ(GrImageLoadMemory(uint32_t(f.size()), f.data(), &image, nullptr, nullptr, nullptr, nullptr), 0u)
            << dims;
        EXPECT_EQ(image, nullptr);
    }
}

TEST(GrImage, DamagedFilesNeverEndTheProcess) {
    // One kind of file to damage: its writer, pixel format and number of levels to store.
    struct Kind {
        const wchar_t* ext;
        F format;
        uint32_t levels;
    } kinds[] = {{L"tga", F::Argb8888, 1}, {L"bmp", F::Rgb888, 1}, {L"pcx", F::Rgb888, 1},
                 {L"psd", F::Argb8888, 1}, {L"dds", F::Dxt5, 0},    {L"ttex", F::Dxt1, 0}};
    // A fixed start value, so the same damage is done in the same order on each run and a failure
    // can be repeated.
    uint32_t x = 7;
    for (const Kind& k : kinds) {
        std::vector<uint8_t> file = FileBytes(k.ext, {32, 16}, 0x80C04020, k.format, k.levels);
        ASSERT_FALSE(file.empty()) << k.ext;
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> bad = file;
            // Each third round also cuts the file short, in steps of a hundredth: round 0 leaves
            // nothing, round 150 leaves half and round 297 leaves 99 hundredths.
            if (round % 3 == 0) bad.resize(size_t(round / 3) * bad.size() / 100);
            // One to four bytes are damaged, depending on the round. The check for an empty file
            // keeps the remainder below from dividing by zero.
            for (int j = 0; j < 1 + round % 4 && !bad.empty(); ++j) {
                // Unsigned arithmetic wraps, so the sequence is well defined and the same on each
                // platform.
                x = x * 1664525u + 1013904223u;
                // The XOR value is never zero: if one of the top three bits of x is set, the top
                // byte is at least 32, otherwise 0xFF is used. So each hit changes the byte it
                // lands on.
                bad[(x >> 8) % bad.size()] ^= uint8_t(x >> 29 ? x >> 24 : 0xFF);
            }
            ImgMipChain* image = nullptr;
            ImgSize s{};
            // Both results are fine, since some damage only touches pixels. What is checked is
            // that the program survives and that an image that does load keeps to the size limit.
            if (GrImageLoadMemory(uint32_t(bad.size()), bad.data(), &image, nullptr, nullptr, &s, nullptr)) {
                EXPECT_LE(s.width, kGrImageMaxDimension);
                EXPECT_NE(image, nullptr);
            }
            GrImageFree(image);
            ImgMipCube* cube = nullptr;
            // The same bytes go to the cube loader, which reads a file by a different path. Its
            // result is ignored, as a refusal is the usual answer for these files.
            GrImageLoadCube(uint32_t(bad.size()), bad.data(), &cube, nullptr, nullptr, nullptr);
            if (cube) ImgMemFree(cube);
        }
    }
}

// Seeded mutations of every kind the loader detects by content, a cube map and a texture
// container for the downloader's expansion: each is refused or loaded within the renderer's
// limits, and what loads has the size and level count it reports.
TEST(GrImage, MutatedFilesOfEveryKindLoadOrAreRefused) {
    // The order of this list matters further down, where each fourth round also tries the
    // container expansion.
    std::vector<std::vector<uint8_t>> samples = {
        FileBytes(L"tga", {16, 8}, 0x80C04020, F::Argb8888), FileBytes(L"tga", {8, 8}, 0xFFC04020, F::L8),
        FileBytes(L"bmp", {8, 4}, 0xFF102030, F::Rgb565),     FileBytes(L"pcx", {8, 8}, 0xFF102030, F::Rgb888),
        FileBytes(L"dcx", {8, 8}, 0xFF102030, F::Rgb888, 3),  FileBytes(L"psd", {4, 8}, 0x80102030, F::Argb8888),
        FileBytes(L"dds", {16, 16}, 0x80102030, F::Dxt5, 0),  FileBytes(L"dds", {8, 8}, 0x80102030, F::Al88, 2),
        FileBytes(L"ttex", {32, 16}, 0x80C04020, F::Dxt1, 0), FileBytes(L"ttex", {16, 16}, 0x80C04020, F::Dxt3, 2),
        FileBytes(L"tttx", {16, 16}, 0x80C04020, F::Dxt5, 1),
    };
    // A cube map: the file of one face with the cube flags and five more faces.
    std::vector<uint8_t> cube = FileBytes(L"dds", {8, 8}, 0xFF00FF00, F::Dxt1, 0);
    // In a DDS header 0x200 marks a cube map and the six bits from 0x400 to 0x8000 announce one
    // face each, which together give 0xFE00.
    const uint32_t caps2 = 0xFE00;
    std::memcpy(cube.data() + 112, &caps2, 4);
    // A DDS file has 128 bytes before its pixels: the 4-byte magic and a 124-byte header. The rest
    // is one face with its levels. It is copied out because inserting into a vector from its own
    // range is not allowed.
    std::vector<uint8_t> face(cube.begin() + 128, cube.end());
    for (int f = 1; f < 6; ++f) cube.insert(cube.end(), face.begin(), face.end());
    samples.push_back(cube);
    HvFuzz fuzz(0x61A6E);
    uint32_t loaded = 0, cubes = 0, expanded = 0;
    // Samples are taken in turn, so each of the twelve gets about the same number of mutations.
    for (uint32_t i = 0; i < fuzz.Iterations(1500); ++i) {
        const std::vector<uint8_t>& sample = samples[i % samples.size()];
        std::vector<uint8_t> bad = fuzz.Mutate(sample);
        // Adds the description of this mutation to a failure message, so the input can be made
        // again.
        SCOPED_TRACE(fuzz.Describe(i));
        ImgMipChain* image = nullptr;
        ImgFormat f = F::None;
        ImgSize s{};
        uint32_t info = 0;
        // An accepted image must agree with the format and size that were reported, because
        // callers work out level addresses from them. A refused one must leave the pointer null.
        if (GrImageLoadMemory(uint32_t(bad.size()), bad.data(), &image, nullptr, &f, &s, &info)) {
            ++loaded;
            ASSERT_NE(image, nullptr);
            ASSERT_LE(s.width, kGrImageMaxDimension);
            ASSERT_LE(s.height, kGrImageMaxDimension);
            ASSERT_GE(info, 1u);
            EXPECT_EQ(ImgMemCountLevels(image), ImgCalcLevelCount(s)); // always the full chain
            EXPECT_TRUE(ImgMemCheckLayout(image, f, s, 0, 0));
        } else {
            EXPECT_EQ(image, nullptr);
        }
        GrImageFree(image);
        ImgMipCube* c = nullptr;
        uint32_t levels = 0;
        // f and s are written again by this call, so the layout check below uses the cube's own
        // values and not those of the flat image.
        if (GrImageLoadCube(uint32_t(bad.size()), bad.data(), &c, &f, &s, &levels)) {
            ++cubes;
            ASSERT_NE(c, nullptr);
            EXPECT_TRUE(ImgMemCheckCubeLayout(c, f, s, 0));
            ImgMemFree(c);
        }
        // With twelve samples, each fourth round meets only samples 0, 4 and 8: a TGA, a DCX and
        // the 32 x 16 DXT1 container. The count of expansions checked at the end comes from sample
        // 8, so adding or moving samples changes what is tried here.
        if (i % 4 == 0) {
            ImgBytes out;
            TtexBloatState* state = nullptr;
            uint32_t steps = 0, result = GrImageBloatTtex(uint32_t(bad.size()), bad.data(), &out, &state);
            // With a state pointer the expansion runs in steps: result 1 with a state still set
            // means call again. The limit of 100 steps ends the loop if the work never finishes.
            while (result == 1 && state && ++steps < 100)
                result = GrImageBloatTtex(uint32_t(bad.size()), bad.data(), &out, &state);
            // The state must be gone after success and after failure alike. This also fails if the
            // loop stopped at its step limit.
            EXPECT_EQ(state, nullptr);
            ImgProbe in, p;
            if (result == 1) {
                ++expanded;
                // An expansion that succeeds writes a container of the same size holding at least
                // the levels given; for the sizes textures take (powers of two), the full chain.
                ASSERT_TRUE(ImgTtexProbe(bad.data(), uint32_t(bad.size()), &in));
                ASSERT_TRUE(ImgTtexProbe(out.Data(), out.Count(), &p));
                EXPECT_EQ(p.size.width, in.size.width);
                EXPECT_EQ(p.size.height, in.size.height);
                EXPECT_GE(p.info, in.info);
                // The full chain is asked for only where the texture code accepts the size. A
                // mutation may change the size in the header to one that is valid for the
                // container but not for a texture.
                if (GrTexCheckDimensions(p.size) == kGrTexLoadOk) {
                    EXPECT_EQ(p.info, ImgCalcLevelCount(p.size));
                }
            }
        }
    }
    // Guards the test itself: if nearly all mutations were refused, the checks on loaded images
    // above would hardly run.
    EXPECT_GT(loaded, fuzz.Iterations(1500) / 4);
    EXPECT_GT(cubes, 0u);
    EXPECT_GT(expanded, 0u);
}

TEST(GrImage, CubeLoaderTakesOnlyCompleteDdsCubeMaps) {
    // A valid DDS, but of a single flat image, so the refusal is about the missing faces and not
    // about damage.
    std::vector<uint8_t> dds = FileBytes(L"dds", {16, 16}, 0xFF00FF00);
    ImgMipCube* cube = nullptr;
    EXPECT_EQ(GrImageLoadCube(uint32_t(dds.size()), dds.data(), &cube, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(cube, nullptr);
}

TEST(GrImage, ScaleAndBuildMipsGoThroughArgb) {
    ImgMipChain* src = Solid({64, 64}, 0xFF404040, F::Rgb565);
    ImgMipChain* dst = GrImageCreate(F::Rgb565, {32, 16}, 1, nullptr);
    GrImageScale(ImgMemLevels(dst)[0], nullptr, F::Rgb565, {32, 16}, ImgMemLevels(src)[0], nullptr, F::Rgb565,
                 {64, 64}, 1.0f);
    // The expected value is read from the source and not written as a constant, as RGB 565 cannot
    // hold 0x40 exactly. A single colour must come through the trip to ARGB, the filter and back
    // unchanged.
    uint16_t expect = reinterpret_cast<uint16_t*>(ImgMemLevels(src)[0])[0];
    EXPECT_EQ(reinterpret_cast<uint16_t*>(ImgMemLevels(dst)[0])[17], expect);
    // Rebuild the levels of the source after spoiling them.
    std::memset(ImgMemLevels(src)[3], 0, ImgCalcLevelBytes(F::Rgb565, {64, 64}, 3));
    // Level 3 was zeroed just before, so the colour found there afterwards can only come from the
    // rebuild.
    GrImageBuildMips(src, nullptr, F::Rgb565, {64, 64}, 1, 0, 1.0f);
    EXPECT_EQ(reinterpret_cast<uint16_t*>(ImgMemLevels(src)[3])[5], expect);
    GrImageFree(src);
    GrImageFree(dst);
}

TEST(GrImage, ExactHalfAgreesWithTheGeneralFilter) {
    // From 64 x 32 to 32 x 16 is exactly half on both axes, the case in which the two ways of
    // scaling are compared.
    std::vector<uint32_t> src(64 * 32), half(32 * 16), general(32 * 16);
    uint32_t x = 99;
    for (uint32_t& p : src) {
        x = x * 1664525u + 1013904223u;
        p = (x & 0x00FFFFFF) | ((x >> 24) & 1 ? 0xFF000000u : (x >> 8) & 0xFF000000u);
    }
    // Both calls get the same last argument in each round, so the agreement is checked at its ends
    // and in the middle.
    for (float e : {0.0f, 0.5f, 1.0f}) {
        GrImageScale(reinterpret_cast<uint8_t*>(half.data()), nullptr, F::Argb8888, {32, 16},
                     reinterpret_cast<const uint8_t*>(src.data()), nullptr, F::Argb8888, {64, 32}, e);
        ImgScaleCubic(general.data(), {32, 16}, src.data(), {64, 32}, e);
        // Compares the four 8-bit channels one at a time. A difference of 1 is allowed for
        // rounding, and comparing whole pixels would turn such a step into a mismatch.
        for (size_t i = 0; i < half.size(); ++i)
            for (int ch = 0; ch < 32; ch += 8)
                ASSERT_NEAR(int((half[i] >> ch) & 0xFF), int((general[i] >> ch) & 0xFF), 1) << i << " " << e;
    }
}

TEST(GrImage, BloatTtexTakesOnlyTtexAndExpandsTheChain) {
    std::vector<uint8_t> stored = FileBytes(L"ttex", {64, 64}, 0x80FF0000, F::Dxt5, 1);
    ImgBytes out;
    // Without a state pointer the whole expansion is done in this one call.
    ASSERT_EQ(GrImageBloatTtex(uint32_t(stored.size()), stored.data(), &out, nullptr), 1u);
    ImgProbe p;
    ASSERT_TRUE(ImgTtexProbe(out.Data(), out.Count(), &p));
    // The stored file had one level. A full chain for 64 x 64 has seven: 64, 32, 16, 8, 4, 2, 1.
    EXPECT_EQ(p.info, 7u);
    std::vector<uint8_t> tttx = FileBytes(L"tttx", {64, 64}, 0x80FF0000, F::Dxt5, 1);
    // The tttx container is refused although its contents are made from the same image, so the
    // check is on the kind of container and not on the pixels.
    EXPECT_EQ(GrImageBloatTtex(uint32_t(tttx.size()), tttx.data(), &out, nullptr), 0u);
    // Three bytes are fewer than the four letters of the magic, so the length has to be checked
    // before they are compared.
    EXPECT_EQ(GrImageBloatTtex(3, "TTE", &out, nullptr), 0u);
}

// ---- Texture objects and sharing ---------------------------------------------------------------

TEST_F(GrTexTest, FormatFallbackLists) {
    struct Case {
        F format;
        // Formats in the order they are offered. In each case here the texture's own format comes
        // first.
        std::vector<F> list;
    } cases[] = {
        {F::Argb8888, {F::Argb8888, F::Argb4444}},
        {F::Xrgb8888, {F::Xrgb8888, F::Rgb565, F::Rgb555, F::Argb1555, F::Argb4444, F::Rgb888, F::Argb8888}},
        {F::Argb4444, {F::Argb4444, F::Argb8888}},
        {F::Argb1555, {F::Argb1555, F::Argb4444, F::Argb8888}},
        {F::Rgb888, {F::Rgb888, F::Argb8888, F::Rgb565, F::Rgb555, F::Argb1555, F::Argb4444}},
        {F::Rgb565, {F::Rgb565, F::Rgb555, F::Argb1555, F::Argb4444, F::Rgb888, F::Xrgb8888, F::Argb8888}},
        {F::Rgb555, {F::Rgb555, F::Argb1555, F::Rgb565, F::Argb4444, F::Rgb888, F::Xrgb8888, F::Argb8888}},
        {F::R32F, {F::R32F, F::Rgb565, F::Rgb555, F::Argb1555, F::Argb4444, F::Rgb888, F::Xrgb8888, F::Argb8888}},
        {F::Al88, {F::Al88, F::Argb4444, F::Argb8888}},
        {F::Al44, {F::Al44, F::Al88, F::Argb4444, F::Argb8888}},
        {F::Al8, {F::Al8, F::Al88, F::Argb4444, F::Argb8888}},
        {F::L8, {F::L8, F::Al88, F::Rgb565, F::Rgb555, F::Argb1555, F::Argb4444, F::Rgb888, F::Xrgb8888,
                 F::Argb8888}},
        {F::A8, {F::A8, F::Argb4444, F::Argb8888}},
        {F::Vu88, {F::Vu88}},
        {F::Dxt1, {F::Dxt1, F::Dxt3, F::Argb1555, F::Argb4444, F::Argb8888}},
        {F::Dxt3, {F::Dxt3, F::Argb4444, F::Argb8888}},
        {F::Dxt5, {F::Dxt5, F::Argb4444, F::Argb8888}},
        {F::Dxta, {F::Dxta, F::Dxt5, F::Argb4444, F::Argb8888}},
        {F::Dxtl, {F::Dxtl, F::Rgb565, F::Rgb555, F::Argb1555, F::Argb4444, F::Rgb888, F::Xrgb8888, F::Argb8888}},
        {F::Dxtn, {F::Dxtn, F::Rgb565, F::Rgb555, F::Argb1555, F::Argb4444, F::Rgb888, F::Xrgb8888, F::Argb8888}},
    };
    for (const Case& c : cases) {
        HGrTexture t = GrTextureCreate(c.format, {8, 8}, 0, 0);
        // An empty texture presents the placeholder; give it pixels of its format first.
        ImgMipChain* image = GrImageCreate(c.format, {8, 8}, 0, nullptr);
        std::memset(ImgMemLevels(image)[0], 0, ImgCalcLevelBytes(c.format, {8, 8}, 0));
        // The texture takes over the image, which is why it is not freed here.
        HGrTexture src = GrTextureCreateFromImage(image, c.format, {8, 8}, 1, kGrTexOwnImage);
        // The blit gives the texture an image of its own. Until then the list would be that of the
        // placeholder's format.
        GrTextureBlt(t, {0, 0}, src, 0);
        uint32_t id = GrTextureGetId(t);
        std::vector<F> got;
        uint32_t format = 0, bits = 0;
        // Asks for entry 0, 1, 2 and so on until the answer is 0. The call that ends the list
        // still writes both outputs, and the two checks after the loop look at those values.
        for (uint32_t i = 0; DdiTextureGetFormat(id, i, &format, &bits); ++i) {
            got.push_back(F(format));
            EXPECT_EQ(bits, ImgFmtGetBitsPerPixel(F(format)));
        }
        EXPECT_EQ(format, 23u);
        EXPECT_EQ(bits, 0u);
        // Compares the order as well as the contents.
        EXPECT_EQ(got, c.list) << ImgFormatIndex(c.format);
        GrTextureClose(src);
        GrTextureClose(t);
    }
}

TEST_F(GrTexTest, MissingDiskFileLogsOnceAndDrawsThePlaceholder) {
    GrLogCapture log;
    std::wstring path = ScratchPath(L"missing.tga");
    // A missing file still gives a valid handle, so callers can draw without checking. The problem
    // is reported once, during this call.
    HGrTexture t = GrTextureCreateFromFile(path.c_str(), 0);
    ASSERT_NE(t, HGrTexture::None);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], L"Texture '" + path + L"' file not found");
    uint32_t id = GrTextureGetId(t), w, h, n, flags, format = 0, bits;
    // The placeholder is 4 x 4 texels in DXT1, which is a single block of 8 bytes. That is why the
    // target below has a pitch of 8.
    DdiTextureDescribe(id, &w, &h, &n, &flags);
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 4u);
    ASSERT_EQ(DdiTextureGetFormat(id, 0, &format, &bits), 1u);
    EXPECT_EQ(format, uint32_t(F::Dxt1));
    // Zeroed, so the 0xFF bytes expected below can only come from the blit.
    uint8_t block[8] = {};
    GrDdiTextureTarget target{uint32_t(F::Dxt1), 8, 0};
    DdiTextureBlt(id, block, &target);
    for (uint8_t b : block) EXPECT_EQ(b, 0xFF);
    // Twelve frames give the loader time to try again. The line count must stay at one, or a
    // missing file would fill the log.
    for (int i = 0; i < 12; ++i) Frame();
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(DdiTextureExists(id), 1u);
    // An id that belongs to no texture is answered with 0, not with an assertion.
    EXPECT_EQ(DdiTextureExists(0xFFFFF), 0u);
    GrTextureClose(t);
}

TEST_F(GrTexTest, MissingArchiveFileIsRetriedSilently) {
    GrLogCapture log;
    wchar_t name[kFilePackedNameSize];
    // Builds the packed name for a file id, which the loader tells apart from a path on disk.
    FileIdToName(0x1234, name);
    HGrTexture t = GrTextureCreateFromFile(name, 0);
    // In contrast to a missing disk file nothing is logged, even after 25 frames. The texture
    // simply stays unready and goes on presenting the 4 x 4 placeholder.
    for (int i = 0; i < 25; ++i) Frame();
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(GrTextureIsReady(t));
    uint32_t w, h, n, f, format = 0, bits;
    DdiTextureDescribe(GrTextureGetId(t), &w, &h, &n, &f);
    DdiTextureGetFormat(GrTextureGetId(t), 0, &format, &bits);
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(format, uint32_t(F::Dxt1));
    GrTextureClose(t);
}

TEST_F(GrTexTest, BadFilesAreRefusedWithTheirMessage) {
    // The first two files decode properly and are refused for their size only: 2 x 2 is too small,
    // and 48 is no power of two. The last two cannot be recognized as images at all.
    struct Case {
        const wchar_t* name;
        std::vector<uint8_t> bytes;
        const wchar_t* message;
    } cases[] = {
        {L"small.tga", FileBytes(L"tga", {2, 2}, 0xFFFFFFFF), L"dimensions too small"},
        {L"odd.tga", FileBytes(L"tga", {48, 64}, 0xFFFFFFFF), L"dimensions not a power of two"},
        {L"junk.tga", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, L"format unrecognized"},
        {L"empty.tga", {}, L"format unrecognized"},
    };
    for (const Case& c : cases) {
        // Made inside the loop because its constructor clears the captured lines, so each case
        // counts from zero.
        GrLogCapture log;
        std::wstring path = Write(c.name, c.bytes);
        HGrTexture t = GrTextureCreateFromFile(path.c_str(), 0);
        // The answer is not used. The description two lines down is what must bring the load to
        // its end.
        GrTextureIsReady(t);
        uint32_t w = 0, h = 0, n = 0, flags = 0;
        DdiTextureDescribe(GrTextureGetId(t), &w, &h, &n, &flags); // finishes the load
        ASSERT_EQ(log.Lines().size(), 1u) << c.name;
        EXPECT_EQ(log.Lines()[0], L"Texture '" + path + L"' " + c.message);
        EXPECT_EQ(w, 4u);
        // The placeholder samples as opaque, so a hit test on a texture that failed to load does
        // not fall through it.
        EXPECT_EQ(GrTextureSampleAlpha(t, 0.5f, 0.5f, 0), 255u);
        GrTextureClose(t);
    }
}

TEST_F(GrTexTest, SharingByNameAndKeyAndLoadingThroughThePump) {
    // All three handles name the same file. The first two also agree in their flags and share one
    // handle object, while the third asks for one level only and gets a texture of its own.
    std::wstring path = Write(L"share.tga", FileBytes(L"tga", {16, 16}, 0xFF204060));
    HGrTexture a = GrTextureCreateFromFile(path.c_str(), 0);
    HGrTexture b = GrTextureCreateFromFile(path.c_str(), 0);
    HGrTexture c = GrTextureCreateFromFile(path.c_str(), kGrTexOneLevel);
    EXPECT_EQ(GrTextureGetHandleObject(a), GrTextureGetHandleObject(b));
    EXPECT_NE(GrTextureGetId(a), GrTextureGetId(c));
    EXPECT_EQ(GrTextureGetFlags(c) & 0x30, 0x30u); // one level implies no reduction
    // Loading is spread over frames. The loop stops as soon as the texture is ready and allows
    // eleven frames at most.
    for (int i = 0; i < 11 && !GrTextureIsReady(a); ++i) Frame();
    ASSERT_TRUE(GrTextureIsReady(a));
    uint32_t w, h, n, flags;
    DdiTextureDescribe(GrTextureGetId(a), &w, &h, &n, &flags);
    EXPECT_EQ(w, 16u);
    // Five levels for a side of 16: 16, 8, 4, 2, 1.
    EXPECT_EQ(n, 5u);
    // No frame loop waited for c, so this description has to finish its load if it is not done
    // yet.
    DdiTextureDescribe(GrTextureGetId(c), &w, &h, &n, &flags);
    EXPECT_EQ(n, 1u);
    for (HGrTexture t : {a, b, c}) GrTextureClose(t);
}

TEST_F(GrTexTest, ModifyingASharedFileTextureCopiesIt) {
    std::wstring path = Write(L"cow.tga", FileBytes(L"tga", {16, 16}, 0xFF808080));
    HGrTexture plain = GrTextureCreateFromFile(path.c_str(), 0);
    HGrTexture mod = GrTextureCreateFromFile(path.c_str(), kGrTexModifiable);
    // The handle objects differ because only one of them may be modified, yet both still point to
    // one texture. The copy is put off until the first change.
    EXPECT_NE(GrTextureGetHandleObject(plain), GrTextureGetHandleObject(mod));
    EXPECT_EQ(GrTextureGetId(plain), GrTextureGetId(mod));
    GrTextureIsReady(plain);
    uint32_t w, h, n, f;
    // Finishes the load, so the adjustment below works on the file's pixels and not on a texture
    // still waiting for them.
    DdiTextureDescribe(GrTextureGetId(plain), &w, &h, &n, &f);
    // The counter runs on across tests, so only its growth is checked.
    uint32_t cow = GrTextureGetCopyOnWriteCount();
    ImgFormat format;
    GrTextureGetImage(plain, &format, nullptr, nullptr);
    // This is the change that forces the split: mod gets a new texture with a new id and plain
    // keeps the old one.
    GrTextureAdjustColor(mod, 0.25f, 1, 0, 1, 1);
    EXPECT_EQ(GrTextureGetCopyOnWriteCount(), cow + 1);
    EXPECT_NE(GrTextureGetId(plain), GrTextureGetId(mod));
    // The other holder still sees the pixels as loaded.
    ImgMipChain* back = nullptr;
    const ImgMipChain* img = GrTextureGetImage(plain, &format, nullptr, nullptr);
    ASSERT_NE(img, nullptr);
    // Converted to ARGB 8888 so that the check does not depend on the format the file was loaded
    // in.
    back = GrImageCreate(F::Argb8888, {16, 16}, 1, nullptr);
    GrImageBlt(back, nullptr, F::Argb8888, img, nullptr, format, {16, 16}, 1, 0);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(ImgMemLevels(back)[0])[0], 0xFF808080u);
    GrImageFree(back);
    GrTextureClose(plain);
    GrTextureClose(mod);
}

TEST_F(GrTexTest, DiscardablePixelsAreFreedAfterUploadAndReloadedWhenDescribed) {
    std::wstring path = Write(L"disc.tga", FileBytes(L"tga", {16, 16}, 0xFF306090));
    HGrTexture t = GrTextureCreateFromFile(path.c_str(), kGrTexDiscardable);
    uint32_t id = GrTextureGetId(t), w, h, n, f;
    DdiTextureDescribe(id, &w, &h, &n, &f);
    ASSERT_EQ(w, 16u);
    ASSERT_NE(GrTextureGetImage(t, nullptr, nullptr, nullptr), nullptr);
    // Tells the texture that its pixels may go, as happens after an upload. The image is freed but
    // the texture and its id stay.
    DdiTextureDiscard(id);
    EXPECT_EQ(GrTextureGetImage(t, nullptr, nullptr, nullptr), nullptr);
    // A back end that needs the pixels again starts with a description, so this call must load the
    // file again before it returns. Otherwise the caller would get the placeholder's size.
    DdiTextureDescribe(id, &w, &h, &n, &f);
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(Pixel(t), 0xFF306090u);
    EXPECT_NE(GrTextureGetImage(t, nullptr, nullptr, nullptr), nullptr);
    // A later request that keeps pixels ends the discarding.
    HGrTexture keep = GrTextureCreateFromFile(path.c_str(), kGrTexKeepPixels);
    EXPECT_EQ(GrTextureGetFlags(keep) & kGrTexDiscardable, 0u);
    GrTextureClose(keep);
    GrTextureClose(t);
}

TEST_F(GrTexTest, DuplicateSharesOrSplitsHandleObjects) {
    HGrTexture plain = GrTextureCreateFromImage(Solid({8, 8}, 0xFF000000), F::Argb8888, {8, 8}, 1, kGrTexOwnImage);
    HGrTexture mod = GrTextureCreate(F::Argb8888, {8, 8}, 0, 0);
    // Handles to a plain texture can share one handle object, as none of them can change it. Those
    // to a modifiable texture need separate ones, so that a change through one can be told from
    // the other.
    HGrTexture plain2 = GrTextureDuplicate(plain), mod2 = GrTextureDuplicate(mod);
    EXPECT_EQ(GrTextureGetHandleObject(plain2), GrTextureGetHandleObject(plain));
    EXPECT_NE(GrTextureGetHandleObject(mod2), GrTextureGetHandleObject(mod));
    EXPECT_EQ(GrTextureGetId(mod2), GrTextureGetId(mod));
    // Modifying through one of two handle objects copies: the other keeps the texture.
    GrTextureBlt(mod2, {0, 0}, plain, 0);
    // The blit through mod2 gave it a texture of its own and left mod with the old id.
    EXPECT_NE(GrTextureGetId(mod2), GrTextureGetId(mod));
    EXPECT_EQ(Pixel(mod2), 0xFF000000u);
    // mod was created empty and never written, so it must still have no image. An image here would
    // mean that the blit reached the shared texture.
    EXPECT_EQ(GrTextureGetImage(mod, nullptr, nullptr, nullptr), nullptr);
    for (HGrTexture t : {plain, plain2, mod, mod2}) GrTextureClose(t);
}

TEST_F(GrTexTest, ASingleHolderModifyingAFileTextureLeavesTheCache) {
    std::wstring path = Write(L"own.tga", FileBytes(L"tga", {16, 16}, 0xFF808080));
    HGrTexture mine = GrTextureCreateFromFile(path.c_str(), kGrTexModifiable);
    GrTextureIsReady(mine);
    uint32_t w, h, n, f;
    // Finishes the load before the id is noted and the pixels are changed.
    DdiTextureDescribe(GrTextureGetId(mine), &w, &h, &n, &f);
    uint32_t id = GrTextureGetId(mine), cow = GrTextureGetCopyOnWriteCount();
    GrTextureAdjustColor(mine, 0.25f, 1, 0, 1, 1);
    EXPECT_EQ(GrTextureGetId(mine), id); // no copy: it was the only holder
    EXPECT_EQ(GrTextureGetCopyOnWriteCount(), cow);
    // The same path is asked for again. It must be loaded anew and not answered with the changed
    // texture, which is why a modified texture has to leave the cache even when nobody else holds
    // it.
    HGrTexture fresh = GrTextureCreateFromFile(path.c_str(), 0);
    EXPECT_NE(GrTextureGetId(fresh), id);
    DdiTextureDescribe(GrTextureGetId(fresh), &w, &h, &n, &f);
    EXPECT_EQ(Pixel(fresh), 0xFF808080u);
    EXPECT_NE(Pixel(mine), 0xFF808080u);
    GrTextureClose(mine);
    GrTextureClose(fresh);
}

// ---- 2-D textures and deferred operations ------------------------------------------------------

TEST_F(GrTexTest, SeventyAdjustmentsRunSixtyAtOnceAndQueueTen) {
    HGrTexture t = GrTextureCreateFromImage(Solid({8, 8}, 0xFF000000), F::Argb8888, {8, 8}, 1,
                                            kGrTexOwnImage | kGrTexModifiable);
    // Sixty adjustments use up exactly what may run at once, so the texture is still ready after
    // the last of them.
    for (int i = 0; i < 60; ++i) GrTextureAdjustColor(t, 1.0f / 256, 1, 0, 1, 1);
    EXPECT_TRUE(GrTextureIsReady(t));
    uint32_t after60 = Pixel(t);
    // These ten go over the budget and are queued. While they wait the texture reports not ready,
    // and its image stays as the first sixty left it.
    for (int i = 0; i < 10; ++i) GrTextureAdjustColor(t, 1.0f / 256, 1, 0, 1, 1);
    EXPECT_FALSE(GrTextureIsReady(t));
    EXPECT_EQ(Pixel(t), after60);
    // Ending the frame runs the queued operations.
    Frame();
    EXPECT_TRUE(GrTextureIsReady(t));
    EXPECT_NE(Pixel(t), after60);
    GrTextureClose(t);
}

TEST_F(GrTexTest, QueuedBlitReadsTheSourceAsItWasWhenQueued) {
    HGrTexture a = GrTextureCreateFromImage(Solid({64, 64}, 0xFF404040), F::Argb8888, {64, 64}, 1,
                                            kGrTexOwnImage | kGrTexModifiable);
    HGrTexture b = GrTextureCreate(F::Argb8888, {64, 64}, 0, 0);
    HGrTexture c = GrTextureCreateFromImage(Solid({8, 8}, 0xFF000000), F::Argb8888, {8, 8}, 1,
                                            kGrTexOwnImage | kGrTexModifiable);
    for (int i = 0; i < 60; ++i) GrTextureAdjustColor(c, 0, 1, 0, 1, 1); // the budget is spent
    // The order is the point here: the blit from a is queued first and the change to a second. If
    // the change could overtake the blit, b would get the new colour.
    GrTextureBlt(b, {0, 0}, a, 0);
    GrTextureAdjustColor(a, 0.5f, 1, 0, 1, 1);
    // Both wait: b for the blit, a for its own adjustment.
    EXPECT_FALSE(GrTextureIsReady(a));
    EXPECT_FALSE(GrTextureIsReady(b));
    Frame();
    EXPECT_TRUE(GrTextureIsReady(a));
    EXPECT_TRUE(GrTextureIsReady(b));
    // b holds the colour a had when the blit was queued, and the next check shows that a has
    // changed since.
    EXPECT_EQ(Pixel(b), 0xFF404040u);
    EXPECT_NE(Pixel(a), 0xFF404040u);
    for (HGrTexture t : {a, b, c}) GrTextureClose(t);
}

TEST_F(GrTexTest, BlitClampsToTheDestinationAndReportsRectanglesOutside) {
    GrLogCapture log;
    HGrTexture src = GrTextureCreateFromImage(Solid({128, 128}, 0xFF112233), F::Argb8888, {128, 128}, 1,
                                              kGrTexOwnImage);
    HGrTexture dst = GrTextureCreate(F::Argb8888, {64, 64}, 0, 0);
    // The source is twice as large as the destination on each side, so the blit is cut to the 64 x
    // 64 that fit.
    GrTextureBlt(dst, {0, 0}, src, 0);
    // Index 63 * 64 + 63 is 4095, the last texel of the level, so the copy reached the far corner.
    EXPECT_EQ(Pixel(dst, 0, 63 * 64 + 63), 0xFF112233u);
    // x 64 is one past the last column, so nothing is left after the cut. This is logged and does
    // not end the program.
    GrTextureBlt(dst, {64, 0}, src, 0);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], L"ProcessBlt(): Rectangle entirely outside bounds");
    // The 128 x 128 source has eight levels, 0 to 7, so level 9 does not exist.
    GrTextureBltRect(dst, {0, 0}, src, {0, 0, 4, 4}, 9, 0);
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(log.Lines()[1], L"ProcessBlt(): Level offset beyond available level data");
    GrTextureClose(src);
    GrTextureClose(dst);
}

TEST_F(GrTexTest, PartialBlitsAnnounceTheMergedDirtyRectangle) {
    HGrTexture src = GrTextureCreateFromImage(Solid({16, 16}, 0xFF112233), F::Argb8888, {16, 16}, 1,
                                              kGrTexOwnImage);
    HGrTexture dst = GrTextureCreate(F::Argb8888, {64, 64}, 0, 0);
    GrTextureBlt(dst, {0, 0}, src, 0); // allocates: the whole texture changed
    uint32_t w, h, n, f;
    uint32_t id = GrTextureGetId(dst);
    // After the description the texture counts as uploaded, so later blits add dirty rectangles
    // and no longer mark it as changed as a whole.
    DdiTextureDescribe(id, &w, &h, &n, &f); // uploaded
    DdiObjectResident(GrDeviceGetId(device), GrKindTexture, id);
    // The two blits cover 8, 4 to 12, 8 and 20, 30 to 28, 38. The smallest rectangle around both
    // is 8, 4 to 28, 38, and that is what a single command announces.
    GrTextureBltRect(dst, {8, 4}, src, {0, 0, 4, 4}, 0, 0);
    GrTextureBltRect(dst, {20, 30}, src, {0, 0, 8, 8}, 0, 0);
    // Cleared right before the flush because GrTestWords finds the first record of a code, which
    // could otherwise be an older one.
    DxStubLogClear();
    GrDeviceFlush(device);
    EXPECT_EQ(GrTestWords(GrDdiCmdTextureChanged), (std::vector<uint32_t>{id, 8, 4, 28, 38}));
    DxStubLogClear();
    GrDeviceFlush(device); // announced once
    EXPECT_TRUE(GrTestWords(GrDdiCmdTextureChanged).empty());
    // Column 27 of row 30 is the right edge of the second rectangle, so the blit filled its whole
    // width.
    EXPECT_EQ(Pixel(dst, 0, 30 * 64 + 27), 0xFF112233u);
    GrTextureClose(src);
    GrTextureClose(dst);
}

// A texture's format comes from its file: an adjustment or unpack step the format has no kernel
// for is logged and leaves the pixels as loaded (it must not end the program).
TEST_F(GrTexTest, OperationsTheFilesFormatCannotTakeLeaveTheTextureAsLoaded) {
    struct Case {
        const wchar_t* name;
        const wchar_t* ext;
        F format;
        // Whether the color adjustment exists for the format. If not, one log line is expected.
        bool adjusts;
        // The same for the unpack step.
        bool unpacks;
    } cases[] = {
        {L"argb.tga", L"tga", F::Argb8888, true, true}, {L"a8.tga", L"tga", F::A8, false, false},
        {L"rgb.tga", L"tga", F::Rgb888, true, false},   {L"vu.dds", L"dds", F::Vu88, false, false},
        {L"dxt1.dds", L"dds", F::Dxt1, true, false},    {L"dxta.ttex", L"ttex", F::Dxta, false, false},
    };
    for (const Case& c : cases) {
        // Copies the wide characters one by one, which is enough because the names in the table
        // are plain ASCII.
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        std::wstring path = Write(c.name, FileBytes(c.ext, {16, 16}, 0x40A08060, c.format));
        HGrTexture t = GrTextureCreateFromFile(path.c_str(), kGrTexModifiable);
        ASSERT_TRUE(GrTextureIsReady(t));
        ImgFormat f;
        const ImgMipChain* image = GrTextureGetImage(t, &f, nullptr, nullptr);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(f, c.format);
        uint32_t bytes = ImgCalcLevelBytes(f, {16, 16}, 0);
        // A copy of the bytes and not a pointer, since the operations may change the image or
        // replace it.
        std::vector<uint8_t> before(ImgMemLevels(image)[0], ImgMemLevels(image)[0] + bytes);
        // Starts after the load, so only lines written by the two operations are counted.
        GrLogCapture log;
        GrTextureAdjustColor(t, 0.25f, 1, 0, 1, 1);
        GrTextureUnpack(t, 1);
        Frame();
        ASSERT_TRUE(GrTextureIsReady(t));
        // The expected lines stand in the order the operations were requested: adjustment first,
        // then unpack.
        std::vector<std::wstring> want;
        if (!c.adjusts) want.push_back(L"ProcessAdjust(): No color adjustment for format " + std::wstring(ImgFmtGetName(f)));
        if (!c.unpacks) want.push_back(L"ProcessUnpack(): No unpack step for format " + std::wstring(ImgFmtGetName(f)));
        EXPECT_EQ(log.Lines(), want);
        image = GrTextureGetImage(t, &f, nullptr, nullptr);
        std::vector<uint8_t> after(ImgMemLevels(image)[0], ImgMemLevels(image)[0] + bytes);
        // Works in both directions: the bytes must be the same when neither step exists, and must
        // differ as soon as one of them ran.
        EXPECT_EQ(after == before, !c.adjusts && !c.unpacks);
        GrTextureClose(t);
    }
}

// Blits whose formats come from files: a conversion the formats cannot take, flags that do not
// apply to the destination's format and a source level smaller than one block are logged and
// skipped (they must not end the program); the destination keeps its pixels.
TEST_F(GrTexTest, BlitsTheFilesFormatsCannotTakeAreLoggedAndSkipped) {
    std::wstring rgb = Write(L"blit-rgb.tga", FileBytes(L"tga", {16, 16}, 0xFF102030, F::Rgb888));
    std::wstring dxtl = Write(L"blit-dxtl.ttex", FileBytes(L"ttex", {16, 16}, 0xFF102030, F::Dxtl));
    // Three levels are stored: 4 x 4, 2 x 2 and 1 x 1. Level 1 is smaller than a DXT block of 4 x
    // 4, which is what the last case needs.
    std::wstring dxt1 = Write(L"blit-dxt1.dds", FileBytes(L"dds", {4, 4}, 0xFF102030, F::Dxt1, 3));
    auto name = [](F f) { return std::wstring(ImgFmtGetName(f)); };
    struct Case {
        const char* what;
        std::wstring destFile; // empty: a 64 x 64 ARGB 8888 texture made in memory
        std::wstring sourceFile; // empty: an 8 x 8 ARGB 8888 texture made in memory
        // Level of the source to read from. It is 0 except in the case about the small DXT level.
        uint32_t sourceLevel;
        uint32_t flags;
        std::wstring line;
    } cases[] = {
        {"no blend into RGB 888", rgb, L"", 0, kImgBltBlend | kImgBltColorOnly,
         L"ProcessBlt(): No conversion from " + name(F::Argb8888) + L" to " + name(F::Rgb888) + L" with flags 0x3"},
        {"preserve alpha of a format without alpha", dxtl, L"", 0, kImgBltBlend | kImgBltColorOnly,
         L"ProcessBlt(): Flags 0x3 do not apply to format " + name(F::Dxtl)},
        {"a DXT level of 2 x 2", L"", dxt1, 1, 0, L"ProcessBlt(): Rectangle not aligned to the blocks of its format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HGrTexture dest = c.destFile.empty() ? GrTextureCreateFromImage(Solid({64, 64}, 0xFF000000), F::Argb8888,
                                                                         {64, 64}, 1, kGrTexOwnImage | kGrTexModifiable)
                                             : GrTextureCreateFromFile(c.destFile.c_str(), kGrTexModifiable);
        HGrTexture source = c.sourceFile.empty() ? GrTextureCreateFromImage(Solid({8, 8}, 0x80FFFFFF), F::Argb8888,
                                                                             {8, 8}, 1, kGrTexOwnImage)
                                                 : GrTextureCreateFromFile(c.sourceFile.c_str(), 0);
        ASSERT_TRUE(GrTextureIsReady(dest));
        ASSERT_TRUE(GrTextureIsReady(source));
        ImgFormat f;
        ImgSize size;
        const ImgMipChain* image = GrTextureGetImage(dest, &f, &size, nullptr);
        ASSERT_NE(image, nullptr);
        uint32_t bytes = ImgCalcLevelBytes(f, size, 0);
        // Copied before the blit, so the comparison at the end does not depend on the image
        // staying at the same address.
        std::vector<uint8_t> before(ImgMemLevels(image)[0], ImgMemLevels(image)[0] + bytes);
        GrLogCapture log;
        // The right and bottom edges are the largest value there is and stand for the whole source
        // level. They are cut to its real size before the copy.
        GrTextureBltRect(dest, {0, 0}, source, {0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}, c.sourceLevel, c.flags);
        Frame();
        // Exactly one line: the blit is reported once and then dropped, not tried again in the
        // next frame.
        EXPECT_EQ(log.Lines(), std::vector<std::wstring>{c.line});
        image = GrTextureGetImage(dest, &f, &size, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(ImgMemLevels(image)[0], ImgMemLevels(image)[0] + bytes), before);
        GrTextureClose(dest);
        GrTextureClose(source);
    }
}

// Files may name textures of 4096 and 8192 texels a side (13 and 14 levels): copying one for a
// modification and blitting it whole convert every level.
TEST_F(GrTexTest, TexturesWithMoreThanTwelveLevelsCopyAndBlitEveryLevel) {
    const ImgSize size{4096, 4096};
    // DXT1 takes half a byte per texel, so this level is 8 MiB. Filled with zeroes, its blocks
    // decode to black.
    std::vector<uint8_t> level(ImgCalcLevelBytes(F::Dxt1, size, 0), 0); // one colour: a few bits stored
    // Only the first level is stored. The other twelve are made when the file is loaded.
    const uint8_t* levels[1] = {level.data()};
    ImgBytes ttex;
    ASSERT_EQ(ImgTtexEncode(levels, F::Dxt1, size, 1, kImgTtexMagic, &ttex), 1u);
    std::wstring path = Write(L"big.ttex", std::vector<uint8_t>(ttex.Data(), ttex.Data() + ttex.Count()));
    HGrTexture shared = GrTextureCreateFromFile(path.c_str(), 0);
    HGrTexture mine = GrTextureCreateFromFile(path.c_str(), kGrTexModifiable);
    ASSERT_TRUE(GrTextureIsReady(shared));
    // The file's texture is still held by shared, so all 13 levels must be copied before the
    // change is made to the copy.
    GrTextureAdjustColor(mine, 0.5f, 1, 0, 1, 1); // copies the shared texture first
    Frame();
    ASSERT_TRUE(GrTextureIsReady(mine));
    uint32_t n = 0;
    ImgFormat f;
    const ImgMipChain* image = GrTextureGetImage(mine, &f, nullptr, &n);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(n, 13u);
    EXPECT_EQ(f, F::Dxt1);
    // The smallest level was adjusted like the largest.
    auto texel = [&](uint32_t l) {
        // Decodes the first block of a level and returns its first texel. Levels smaller than a
        // block still occupy a whole one, so this works down to 1 x 1.
        uint32_t px[16];
        ImgDxtDecodeBlock(px, ImgMemLevels(image)[l], kImgDxtColor, kImgDxtStraight);
        return px[0];
    };
    // Level 12 is the last of the 13. Had it been left out of the copy or the adjustment, it would
    // not match level 0.
    EXPECT_EQ(texel(12), texel(0));
    // The file was black, so a colour other than zero shows that the adjustment took place. The
    // check above would also pass if no level had changed.
    EXPECT_NE(texel(0) & 0xFFFFFF, 0u);
    HGrTexture target = GrTextureCreate(F::Rgb565, size, 0, 0);
    // DXT1 to RGB 565 cannot be a plain copy, so each level has to go through the conversion.
    GrTextureBlt(target, {0, 0}, mine, 0);
    Frame();
    image = GrTextureGetImage(target, &f, nullptr, &n);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(n, 13u);
    uint16_t first = reinterpret_cast<const uint16_t*>(ImgMemLevels(image)[0])[0];
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(ImgMemLevels(image)[12])[0], first);
    EXPECT_NE(first, 0u);
    for (HGrTexture t : {shared, mine, target}) GrTextureClose(t);
}

TEST_F(GrTexTest, RemoveTopLevelHalvesUntilTheBlockSize) {
    GrLogCapture log;
    HGrTexture t = GrTextureCreateFromImage(Solid({64, 64}, 0xFF000000), F::Argb8888, {64, 64}, 1,
                                            kGrTexOwnImage | kGrTexModifiable);
    uint32_t w, h, n, f;
    // A full chain of seven levels is there before the removal, although the image was handed over
    // with a level count of 1.
    DdiTextureDescribe(GrTextureGetId(t), &w, &h, &n, &f);
    EXPECT_EQ(n, 7u);
    // Level 1 becomes the new first level: 64 x 64 with seven levels turns into 32 x 32 with six.
    GrTextureRemoveTopLevel(t, 1);
    DdiTextureDescribe(GrTextureGetId(t), &w, &h, &n, &f);
    EXPECT_EQ(w, 32u);
    EXPECT_EQ(h, 32u);
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(Pixel(t), 0xFF000000u);
    EXPECT_TRUE(log.Lines().empty());
    // Half of 8 x 4 would be 4 x 2, which is lower than one 4 x 4 block of DXT5. The removal is
    // therefore logged and not done.
    HGrTexture d = GrTextureCreateFromImage(Solid({8, 4}, 0xFF000000, F::Dxt5), F::Dxt5, {8, 4}, 1,
                                            kGrTexOwnImage | kGrTexModifiable);
    GrTextureRemoveTopLevel(d, 1);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], L"ProcessRemoveLevel(): Attempted to remove last level");
    GrTextureClose(t);
    GrTextureClose(d);
}

// A quarter turn moves the texel at x, y to size - 1 - y, x on every level; a texture it cannot
// turn (not square, block-compressed) is logged and keeps its texels.
TEST_F(GrTexTest, AQuarterTurnMovesEveryTexelAndRefusesWhatItCannotTurn) {
    ImgMipChain* image = Solid({4, 4}, 0);
    auto* px = reinterpret_cast<uint32_t*>(ImgMemLevels(image)[0]);
    // Each texel carries its own index, so a texel that lands in the wrong place shows where it
    // came from.
    for (uint32_t i = 0; i < 16; ++i) px[i] = 0xFF000000u | i;
    auto* small = reinterpret_cast<uint32_t*>(ImgMemLevels(image)[1]);
    // The added 0x100 keeps the values of level 1 apart from those of level 0. A turn that rebuilt
    // this level from level 0 would not give them.
    for (uint32_t i = 0; i < 4; ++i) small[i] = 0xFF000100u | i;
    // kGrTexLevelCount goes with the 3 given as level count, so the levels prepared above are
    // kept.
    HGrTexture t = GrTextureCreateFromImage(image, F::Argb8888, {4, 4}, 3, kGrTexOwnImage | kGrTexModifiable | kGrTexLevelCount);
    GrLogCapture log;
    GrTextureTurnQuarter(t);
    Frame();
    // Goes over the source positions and looks each one up where it must have gone. The texel at x
    // 1, y 0 with value 1 goes to x 3, y 1, which is index 1 * 4 + 3 = 7.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(Pixel(t, 0, x * 4 + (3 - y)), 0xFF000000u | (y * 4 + x)) << x << "," << y;
    // The same turn on the 2 x 2 level, with 1 in place of 3 as the largest coordinate.
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x)
            EXPECT_EQ(Pixel(t, 1, x * 2 + (1 - y)), 0xFF000100u | (y * 2 + x)) << "level 1 " << x << "," << y;
    EXPECT_TRUE(log.Lines().empty());
    GrTextureClose(t);

    const struct {
        const char* what;
        ImgSize size;
        F format;
        std::wstring line;
    } refused[] = {
        {"not square", {8, 4}, F::Argb8888, L"ProcessTurn(): No quarter turn for a 8x4 texture of format " + std::wstring(ImgFmtGetName(F::Argb8888))},
        {"block-compressed", {8, 8}, F::Dxt5, L"ProcessTurn(): No quarter turn for a 8x8 texture of format " + std::wstring(ImgFmtGetName(F::Dxt5))},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        // The capture lives on from the first part of the test, so its lines are cleared before
        // each case.
        log.Lines().clear();
        HGrTexture r = GrTextureCreateFromImage(Solid(c.size, 0xFF102030, c.format), c.format, c.size, 1,
                                                kGrTexOwnImage | kGrTexModifiable);
        const ImgMipChain* before = GrTextureGetImage(r, nullptr, nullptr, nullptr);
        ASSERT_NE(before, nullptr);
        const uint32_t bytes = ImgCalcLevelBytes(c.format, c.size, 0);
        // Copy of the first level, compared byte by byte after the refused turn.
        const std::vector<uint8_t> kept(ImgMemLevels(before)[0], ImgMemLevels(before)[0] + bytes);
        GrTextureTurnQuarter(r);
        Frame();
        EXPECT_EQ(log.Lines(), std::vector<std::wstring>{c.line});
        const ImgMipChain* after = GrTextureGetImage(r, nullptr, nullptr, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(ImgMemLevels(after)[0], ImgMemLevels(after)[0] + bytes), kept);
        GrTextureClose(r);
    }
}

TEST_F(GrTexTest, SampleAlphaClampsLevelAndCoordinates) {
    ImgMipChain* argb = Solid({16, 16}, 0x40FFFFFF);
    ImgMipChain* dxt5 = GrImageCreate(F::Dxt5, {16, 16}, 0, nullptr);
    GrImageBlt(dxt5, nullptr, F::Dxt5, argb, nullptr, F::Argb8888, {16, 16}, 0, 0);
    GrImageFree(argb);
    // All five levels were converted, and they are passed on as such, so the sampling of other
    // levels also finds real pixels.
    HGrTexture t = GrTextureCreateFromImage(dxt5, F::Dxt5, {16, 16}, 5, kGrTexOwnImage);
    // A difference of 2 is allowed because DXT5 compresses alpha.
    EXPECT_NEAR(int(GrTextureSampleAlpha(t, 0.5f, 0.5f, 0)), 0x40, 2);
    // Both coordinates lie outside 0 to 1 and level 99 does not exist. They are brought to the
    // nearest valid values, so the call may be given unchecked input.
    EXPECT_NEAR(int(GrTextureSampleAlpha(t, -3.0f, 7.0f, 99)), 0x40, 2);
    HGrTexture o = GrTextureCreateFromImage(Solid({8, 8}, 0x10000000), F::Argb8888, {8, 8}, 1, kGrTexOwnImage);
    // The pixels have an alpha of 0x10, yet the answer is 255: for this format the function
    // reports opaque and does not look at the pixel.
    EXPECT_EQ(GrTextureSampleAlpha(o, 0.5f, 0.5f, 0), 255u);
    GrTextureClose(t);
    GrTextureClose(o);
}

TEST_F(GrTexTest, CursorOfTheWrongSizeStaysAPlaceholder) {
    GrLogCapture log;
    HGrTexture t = GrTextureCreateFromImage(Solid({16, 16}, 0xFF000000), F::Argb8888, {16, 16}, 1,
                                            kGrTexOwnImage | kGrTexCursor);
    // The size is checked when the texture is created, so the line is there before anything is
    // drawn. The handle is still valid and has to be closed.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], L"Cursor dimensions must be 32x32");
    EXPECT_FALSE(GrTextureIsReady(t));
    GrTextureClose(t);
}

// ---- Sheets ------------------------------------------------------------------------------------

TEST_F(GrTexTest, SheetSplitsAndMergesBack) {
    HGrTextureSheet sheet = GrTextureSheetCreate({256, 256});
    ImgRect r{};
    // 300 is wider than the sheet, so no search can succeed and None comes back.
    EXPECT_EQ(GrTextureSheetAlloc(sheet, {300, 10}, &r), HGrTexture::None);
    HGrTexture strip = GrTextureSheetAlloc(sheet, {256, 16}, &r);
    ASSERT_NE(strip, HGrTexture::None);
    // The first rectangle starts at the top left corner. Right and bottom are one past the last
    // texel, so a 16 high strip ends at 16.
    EXPECT_EQ(r.left, 0u);
    EXPECT_EQ(r.top, 0u);
    EXPECT_EQ(r.right, 256u);
    EXPECT_EQ(r.bottom, 16u);
    // This returns a handle of its own, closed separately at the end. It names the same texture as
    // the strip does.
    HGrTexture whole = GrTextureSheetGetTexture(sheet);
    EXPECT_EQ(GrTextureGetId(whole), GrTextureGetId(strip));
    EXPECT_EQ(GrTextureGetFlags(whole) & 0x10130, 0x10130u);
    // Closing the strip gives its rectangle back to the sheet.
    GrTextureClose(strip);
    // Merged back into one free root: the whole sheet fits again.
    HGrTexture all = GrTextureSheetAlloc(sheet, {256, 256}, &r);
    ASSERT_NE(all, HGrTexture::None);
    // One rectangle covers the whole sheet, so nothing is free. Closing it makes the sheet usable
    // again.
    EXPECT_EQ(GrTextureSheetIsFull(sheet), 1u);
    GrTextureClose(all);
    EXPECT_EQ(GrTextureSheetIsFull(sheet), 0u);
    GrTextureClose(whole);
    GrTextureSheetClose(sheet);
}

TEST_F(GrTexTest, SheetCanFitAnswersLargeRequestsWithoutSearching) {
    HGrTextureSheet sheet = GrTextureSheetCreate({256, 256});
    EXPECT_EQ(GrTextureSheetCanFit(sheet, {128, 128}), 1u);
    ImgRect r{};
    // Takes 200 x 200 out of 256 x 256, so what is left are strips 56 wide or high.
    HGrTexture big = GrTextureSheetAlloc(sheet, {200, 200}, &r);
    ASSERT_NE(big, HGrTexture::None);
    // For a large request the answer is yes without a search, even though the allocation in the
    // next line fails. A yes is therefore only a hint, and callers must still check the result of
    // the allocation.
    EXPECT_EQ(GrTextureSheetCanFit(sheet, {128, 128}), 1u);
    EXPECT_EQ(GrTextureSheetAlloc(sheet, {128, 128}, &r), HGrTexture::None);
    // This smaller request is really searched for, and neither strip of 56 can take 64.
    EXPECT_EQ(GrTextureSheetCanFit(sheet, {64, 64}), 0u);
    // Exactly the space beside the large rectangle: 256 - 200 = 56 wide and 200 high.
    EXPECT_EQ(GrTextureSheetCanFit(sheet, {56, 200}), 1u);
    // A sub-texture outliving its sheet only frees its record.
    GrTextureSheetClose(sheet);
    GrTextureClose(big);
}

TEST_F(GrTexTest, SheetPacksManyRectanglesWithoutOverlap) {
    HGrTextureSheet sheet = GrTextureSheetCreate({64, 64});
    std::vector<HGrTexture> subs;
    std::vector<ImgRect> rects;
    ImgRect r{};
    // Allocates until the sheet refuses, so the number found is what the packing achieves.
    for (;;) {
        HGrTexture t = GrTextureSheetAlloc(sheet, {8, 16}, &r);
        if (t == HGrTexture::None) break;
        subs.push_back(t);
        rects.push_back(r);
    }
    // 64 * 64 texels divided by 8 * 16 is 32, so the sheet is filled without waste.
    EXPECT_EQ(subs.size(), 32u);
    EXPECT_EQ(GrTextureSheetIsFull(sheet), 1u);
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j) {
            // Two rectangles are apart if one ends at or before the start of the other on either
            // axis. Touching edges count as apart because right and bottom are exclusive.
            bool apart = rects[i].right <= rects[j].left || rects[j].right <= rects[i].left ||
                         rects[i].bottom <= rects[j].top || rects[j].bottom <= rects[i].top;
            EXPECT_TRUE(apart) << i << " " << j;
        }
    for (HGrTexture t : subs) GrTextureClose(t);
    // Succeeds only if the 32 freed pieces were merged back into one, whatever order they were
    // closed in.
    HGrTexture all = GrTextureSheetAlloc(sheet, {64, 64}, &r);
    EXPECT_NE(all, HGrTexture::None);
    GrTextureClose(all);
    GrTextureSheetClose(sheet);
}

TEST_F(GrTexTest, FontSheetTakesPixelsAndMarksOnlyLaterRectanglesDirty) {
    CGrTextureSheet* sheet = GrTexSheetCreateInternal({64, 64}, F::Argb4444, kGrTexOneLevel);
    ImgMipChain* glyph = Solid({16, 16}, 0xFFFFFFFF);
    ImgRect r1{}, r2{};
    CGrTextureRef* a = GrTexSheetAllocPixels(sheet, {8, 8}, glyph, F::Argb8888, {16, 16}, 1, &r1);
    ASSERT_NE(a, nullptr);
    auto* t = static_cast<CGrTexture2d*>(a->texture);
    EXPECT_EQ(t->levelCount, 1u);
    // The first glyph gives the sheet its pixels, so the whole texture counts as changed and no
    // dirty rectangle is needed yet.
    EXPECT_TRUE(t->changed);
    uint32_t w, h, n, f;
    DdiTextureDescribe(t->Id(), &w, &h, &n, &f); // uploaded; the next glyph is a dirty rectangle
    CGrTextureRef* b = GrTexSheetAllocPixels(sheet, {4, 8}, glyph, F::Argb8888, {16, 16}, 1, &r2);
    ASSERT_NE(b, nullptr);
    // The second glyph comes after the upload, so only its own rectangle is marked and the rest of
    // the sheet is not sent again.
    EXPECT_FALSE(t->changed);
    EXPECT_EQ(t->dirty[0], r2.left);
    EXPECT_EQ(t->dirty[3], r2.bottom);
    auto* px = reinterpret_cast<const uint16_t*>(ImgMemLevels(t->image)[0]);
    // Finds the glyph's first texel by row * 64 + column, 64 being the width of the sheet. Opaque
    // white is 0xFFFF in ARGB 4444.
    EXPECT_EQ(px[r1.top * 64 + r1.left], 0xFFFF);
    // Column 3 is the last one of the 4 wide rectangle.
    EXPECT_EQ(px[r2.top * 64 + r2.left + 3], 0xFFFF);
    // Wider than the sheet, so no space is found and null comes back.
    EXPECT_EQ(GrTexSheetAllocPixels(sheet, {128, 8}, glyph, F::Argb8888, {128, 16}, 1, nullptr), nullptr);
    GrTexSheetReleaseAlloc(a);
    // Destroyed while b is still out, so the release of b that follows must not touch the sheet.
    GrTexSheetDestroyInternal(sheet);
    GrTexSheetReleaseAlloc(b); // after its sheet: frees only its record
    GrImageFree(glyph);
    GrTextureFlushChanges();
}

// ---- Cube textures -----------------------------------------------------------------------------

TEST_F(GrTexTest, PlainDdsIsNoCubeAndDrawsThePlaceholder) {
    GrLogCapture log;
    // A good DDS file but a flat image, so it fails only as a cube.
    std::wstring path = Write(L"flat.dds", FileBytes(L"dds", {16, 16}, 0xFF00FF00));
    HGrTextureCube cube = GrTextureCubeCreateFromFile(path.c_str(), 0);
    // The second request with the same name and flags shares the handle object of the first.
    HGrTextureCube again = GrTextureCubeCreateFromFile(path.c_str(), 0);
    uint32_t id = GrTextureGetId(static_cast<HGrTexture>(cube));
    EXPECT_EQ(GrTextureGetHandleObject(static_cast<HGrTexture>(cube)),
              GrTextureGetHandleObject(static_cast<HGrTexture>(again)));
    EXPECT_EQ(DdiTextureGetKind(id), 2u);
    uint8_t block[8] = {};
    DdiTextureCubeBlt(id, 5, block, uint32_t(F::Dxt1), 8, 0); // still loading: the placeholder
    for (uint8_t b : block) EXPECT_EQ(b, 0xFF);
    uint32_t w, h, n, f;
    // Finishes the load, and it is here that the file is found to be no cube. Both handles share
    // one texture, so the line is logged once.
    DdiTextureDescribe(id, &w, &h, &n, &f);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], L"Cube texture '" + path + L"' format unrecognized");
    EXPECT_EQ(w, 4u);
    GrTextureCubeClose(cube);
    GrTextureCubeClose(again);
    // Two handles were open, and the cube goes away only after both are closed.
    EXPECT_EQ(GrTextureCubeLiveCount(), 0u);
}

TEST_F(GrTexTest, CubeFromMemoryKeepsItsFacesAndBuildsTheChain) {
    ImgMipCube* image = ImgMemCreateCube(F::Argb8888, {8, 8}, 1);
    for (uint32_t face = 0; face < 6; ++face) {
        auto* p = reinterpret_cast<uint32_t*>(ImgMemLevels(image->face[face])[0]);
        // The face number is stored in the lowest byte, so face 3 is 0xFF000003 and faces in a
        // wrong order are noticed.
        for (int i = 0; i < 64; ++i) p[i] = 0xFF000000u | face;
    }
    // One level is given and kGrTexOwnImage hands the image over. The missing levels are built
    // later, to the four that 8 x 8 needs.
    HGrTextureCube cube = GrTextureCubeCreate(image, F::Argb8888, {8, 8}, 1, kGrTexOwnImage);
    uint32_t id = GrTextureGetId(static_cast<HGrTexture>(cube)), w, h, n, f;
    DdiTextureDescribe(id, &w, &h, &n, &f);
    EXPECT_EQ(n, 4u);
    uint32_t pixel[4] = {};
    for (uint32_t face = 0; face < 6; ++face) {
        // Level 2 of an 8 x 8 face is 2 x 2: four pixels in rows of 8 bytes, just what the buffer
        // holds. The level was not supplied, so its colour comes from the built chain.
        DdiTextureCubeBlt(id, face, pixel, uint32_t(F::Argb8888), 8, 2);
        EXPECT_EQ(pixel[0], 0xFF000000u | face);
    }
    GrTextureCubeClose(cube);
}

// ---- Contract breaches -------------------------------------------------------------------------

HV_CHILD_CASE(GrTexModifyPlain) {
    // The device must exist before any texture is made. Nothing is cleaned up, since the child
    // process is meant to end in the assertion.
    GrChildDevice();
    GrTextureInstall();
    HGrTexture t = GrTextureCreateFromImage(Solid({8, 8}, 0), F::Argb8888, {8, 8}, 1, kGrTexOwnImage);
    // The texture was made without kGrTexModifiable, so changing it is a mistake of the caller.
    GrTextureAdjustColor(t, 0, 1, 0, 1, 1);
}
HV_CHILD_CASE(GrTexCreateOddSize) {
    GrChildDevice();
    // The same size in a file is only logged, as files are outside the program's control. Passed
    // in code, it is an assertion.
    GrTextureCreate(F::Argb8888, {48, 64}, 0, 0);
}
HV_CHILD_CASE(GrTexCubeModifiable) {
    GrChildDevice();
    // Cube textures do not take the flag kGrTexModifiable.
    GrTextureCubeCreate(ImgMemCreateCube(F::Argb8888, {8, 8}, 1), F::Argb8888, {8, 8}, 1, kGrTexModifiable);
}

TEST(GrTexContract, BreachesAreAssertions) {
    // The names must match those of the child cases above, which are run by name, each in a
    // process of its own.
    HvExpectAsserts({
        {"GrTexModifyPlain", "GrTex2d", 712},
        {"GrTexCreateOddSize", "GrTex2d", 730},
        {"GrTexCubeModifiable", "GrTexCube", 204},
    });
}

} // namespace
