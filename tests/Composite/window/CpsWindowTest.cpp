// A player composite on the whole drawing stack: composite data from the cps tool's language,
// a skeleton and body and item pieces from the model tool's language (quads textured from the
// armour composite texture), solid-colour component textures, one item dyed through a mask
// that covers half of it. The composite is rebuilt, its armour texture read back rectangle by
// rectangle, and the character drawn by the Direct3D 9 back end and read back from the frame.
#include "Engine/Composite/CpsTest.h"
#include "Engine/Gr/GrTest.h"
#include "tests/Dx9/Dx9StackSupport.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Char/CharData.h"
#include "Dn/Dn.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Composite/CpsCache.h"
#include "Engine/Composite/CpsComponent.h"
#include "Engine/Composite/CpsData.h"
#include "Engine/Composite/CpsPlayer.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/MdlTest.h"
#include "tests/Composite/window/CpsWindowContent.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/HvTempDir.h"
#include "tools/cps/CpsText.h"
#include "tools/mdl/MdlText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 160, kHeight = 120;
constexpr Color32 kClear = 0xFF102030u;
constexpr uint32_t kArmour = 1; // the blit id of the armour composite texture (512 x 512)

// The component textures' colours (exact in 5:6:5, so the block compression keeps them).
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kYellow = 0xFFFFFF00u;
constexpr uint32_t kMagenta = 0xFFFF00FFu, kCyan = 0xFF00FFFFu, kItem = 0xFFC08040u;

// The armour rectangles {left, top, right, bottom} the components own. Component 6 owns two,
// its texture (the bounds, 128 x 128) is magenta on the left half and cyan on the right.
struct Owned {
    uint32_t component;
    ImgRect rect;
};
constexpr Owned kOwned[] = {
    {3, {0, 0, 64, 64}},      {4, {64, 0, 128, 64}},    {5, {128, 0, 192, 64}},
    {6, {192, 0, 224, 64}},   {6, {288, 64, 320, 128}}, {1, {0, 64, 128, 128}},
};

uint32_t OwnedRects(uint32_t, uint32_t, uint32_t blitId, uint32_t component, ImgRect* out, uint32_t max) {
    uint32_t n = 0;
    if (blitId != kArmour) return 0;
    for (const Owned& o : kOwned)
        if (o.component == component && n < max) out[n++] = o.rect;
    return n;
}

// A texture file of one level whose pixels come from fn (x, y).
std::vector<uint8_t> ImageBytes(ImgSize size, const std::function<uint32_t(uint32_t, uint32_t)>& fn) {
    ImgMipChain* image = GrImageCreate(ImgFormat::Argb8888, size, 1, nullptr);
    auto* p = reinterpret_cast<uint32_t*>(ImgMemLevels(image)[0]);
    for (uint32_t y = 0; y < size.height; ++y)
        for (uint32_t x = 0; x < size.width; ++x) p[y * size.width + x] = fn(x, y);
    ImgBytes bytes;
    EXPECT_EQ(GrImageSaveMemory(&bytes, L"tga", image, nullptr, ImgFormat::Argb8888, size, 1), 1u);
    GrImageFree(image);
    return std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Count());
}

// A piece: one quad per (world square, armour rectangle), textured from the armour blit slot.
struct Quad {
    float x, y, half; // centre and half side in inches
    ImgRect rect;     // armour texels
};
std::string Piece(const std::vector<Quad>& quads) {
    std::string positions, uvs, indices;
    char buffer[256];
    uint32_t base = 0;
    for (const Quad& q : quads) {
        std::snprintf(buffer, sizeof buffer, " %g %g 0  %g %g 0  %g %g 0  %g %g 0", q.x - q.half, q.y - q.half,
                      q.x + q.half, q.y - q.half, q.x + q.half, q.y + q.half, q.x - q.half, q.y + q.half);
        positions += buffer;
        const float l = q.rect.left / 512.0f, t = q.rect.top / 512.0f, r = q.rect.right / 512.0f,
                    b = q.rect.bottom / 512.0f;
        std::snprintf(buffer, sizeof buffer, " %g %g  %g %g  %g %g  %g %g", l, t, r, t, r, b, l, b);
        uvs += buffer;
        std::snprintf(buffer, sizeof buffer, " %u %u %u  %u %u %u  %u %u %u  %u %u %u", base, base + 1, base + 2,
                      base, base + 2, base + 3, base, base + 2, base + 1, base, base + 3, base + 2);
        indices += buffer;
        base += 4;
    }
    return cpswindow::ArmourPiece(positions, uvs, indices, base);
}

// Where each rectangle is drawn: world squares 24 inches a side (one inch a pixel, the world
// origin at pixel (80, 60)); the item's 128 x 64 rectangle is drawn 48 x 24.
constexpr float kHalf = 12;
constexpr Quad kBody3{-60, -30, kHalf, {0, 0, 64, 64}};
constexpr Quad kBody4{-30, -30, kHalf, {64, 0, 128, 64}};
constexpr Quad kBody5{0, -30, kHalf, {128, 0, 192, 64}};
constexpr Quad kBody6a{30, -30, kHalf, {192, 0, 224, 64}};
constexpr Quad kBody6b{60, -30, kHalf, {288, 64, 320, 128}};
constexpr Quad kItemLeft{-12, 20, kHalf, {0, 64, 64, 128}};
constexpr Quad kItemRight{12, 20, kHalf, {64, 64, 128, 128}};

using cpswindow::kData;
using cpswindow::kItemComposite;
using cpswindow::kSkeleton;

uint32_t Word(uint32_t profession, uint32_t race, uint32_t sex) {
    return CharDataPackAppearanceField(3, profession) | CharDataPackAppearanceField(4, race) |
           CharDataPackAppearanceField(6, sex);
}

uint32_t Channel(uint32_t c, uint32_t shift) { return c >> shift & 0xFF; }

// Whether a lit pixel shows the colour: the colour scaled by one light level (0.6 to 1.1) within
// the tolerance on each of red, green and blue.
bool Shows(uint32_t pixel, uint32_t colour, int tolerance) {
    float p = 0, c = 0;
    for (uint32_t shift : {0u, 8u, 16u}) {
        p += float(Channel(pixel, shift));
        c += float(Channel(colour, shift));
    }
    const float k = c > 0 ? p / c : 0;
    if (k < 0.6f || k > 1.1f) return false;
    for (uint32_t shift : {0u, 8u, 16u}) {
        const float d = float(Channel(pixel, shift)) - k * float(Channel(colour, shift));
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

// Whether two colours agree within the tolerance on each of red, green and blue.
bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (uint32_t shift : {0u, 8u, 16u}) {
        const int d = int(Channel(a, shift)) - int(Channel(b, shift));
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

class CpsWindowTest : public testing::Test {
protected:
    void SetUp() override {
        device = Dx9StackOpenDevice(kWidth, kHeight);
        ASSERT_NE(device, HGrDevice::None);
        std::wstring dir = temp.Root();
        dir.pop_back();
        int err = -1;
        archive = FileOpenArchive((dir + L"\\arc").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        ASSERT_NE(archive, HArchive::None);
        FileSetDefaultArchive(archive);
        TimeSetClockSource(&kClock);
        ModelSetKeepCache(1);
        AgentClientCalls calls{};
        calls.CharCliUnpackAppearanceField = &CharDataUnpackAppearanceField;
        AgentSetClientCalls(&calls);
        DnSetEnabled(0); // no file client: requests for missing files are dropped
        CompositeSetRectsProc(&OwnedRects);
    }
    void TearDown() override {
        if (player != HCompositePlayer::None) HandleClose(reinterpret_cast<HandleRecord*>(player));
        if (model != HModel::None) HandleClose(reinterpret_cast<HandleRecord*>(model));
        EXPECT_EQ(CompositeLiveCount(), 0u);
        CompositeCacheClear();
        CompositeDataFree();
        CompositeSetRectsProc(nullptr);
        DnSetEnabled(1);
        AgentSetClientCalls(nullptr);
        ModelSetKeepCache(0);
        EXPECT_EQ(ModelLiveCount(), 0u) << "a live model would hold records the cache frees";
        ModelCacheEmpty();
        FileSetDefaultArchive(HArchive::None);
        if (archive != HArchive::None) HandleClose(archive);
        TimeSetClockSource(nullptr);
        if (device != HGrDevice::None) HandleClose(reinterpret_cast<HandleRecord*>(device));
    }
    void StoreFile(FileId id, uint32_t stream, const std::vector<uint8_t>& bytes) {
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, id, stream, kFileAccessWrite, &err);
        ASSERT_NE(f, HFile::None);
        EXPECT_EQ(FileWriteAll(f, bytes.data(), uint32_t(bytes.size())), 1);
        HandleClose(f);
    }
    void StoreModel(FileId id, const std::string& text) {
        MdlDescription d;
        std::string error;
        ASSERT_TRUE(MdlParse(text, &d, &error)) << error;
        const MdlBytes file = MdlBuildDescription(d);
        StoreFile(id, MDL_STREAM_STORED_MODEL, std::vector<uint8_t>(file.begin(), file.end()));
        EXPECT_EQ(MdlBloat(id, uint32_t(file.size()), file.data(), nullptr), kMdlBloatDone);
    }
    void StoreContent() {
        CpsDescription d;
        std::string error;
        ASSERT_TRUE(CpsParse(kData, &d, &error)) << error;
        StoreFile(kCompositeDataFileId, 0, CpsEncode(d));
        CompositeDataLoad(kCompositeDataFileId);
        StoreModel(520, kSkeleton);
        StoreModel(530, Piece({kBody3}));
        StoreModel(540, Piece({kBody4}));
        StoreModel(550, Piece({kBody5}));
        StoreModel(560, Piece({kBody6a, kBody6b}));
        StoreModel(570, Piece({kItemLeft, kItemRight}));
        auto solid = [](uint32_t c) { return [c](uint32_t, uint32_t) { return c; }; };
        StoreFile(730, 0, ImageBytes({64, 64}, solid(kRed)));
        StoreFile(740, 0, ImageBytes({64, 64}, solid(kGreen)));
        StoreFile(750, 0, ImageBytes({64, 64}, solid(kBlue)));
        StoreFile(760, 0, ImageBytes({128, 128}, [](uint32_t x, uint32_t) { return x < 64 ? kMagenta : kCyan; }));
        StoreFile(770, 0, ImageBytes({128, 64}, solid(kItem)));
        // The mask's alpha chooses the dyed pixels: the left half.
        StoreFile(771, 0, ImageBytes({128, 64}, [](uint32_t x, uint32_t) { return x < 64 ? 0xFFFFFFFFu : 0u; }));
    }
    // Runs the texture's queued work now (loading its sources), as a draw that uses it would.
    static void Settle(HGrTexture t) {
        uint32_t w = 0, h = 0, n = 0, flags = 0;
        DdiTextureDescribe(GrTextureGetId(t), &w, &h, &n, &flags);
    }
    // The colour (alpha opaque) of the armour texel (x, y), decoded from its block.
    uint32_t ArmourTexel(uint32_t x, uint32_t y) {
        HGrTexture t = HGrTexture::None, f = HGrTexture::None;
        ModelGetTexture(model, kArmour, &t, &f);
        if (f != HGrTexture::None) GrTextureClose(f);
        if (t == HGrTexture::None) return 0xDEADBEEF;
        Settle(t);
        ImgFormat format = ImgFormat::None;
        ImgSize size{0, 0};
        const ImgMipChain* image = GrTextureGetImage(t, &format, &size, nullptr);
        uint32_t texel = 0xDEADBEEF;
        if (image && format == ImgFormat::Dxt5 && x < size.width && y < size.height) {
            const uint8_t* block = ImgMemLevels(image)[0] + (y / 4 * (size.width / 4) + x / 4) * 16;
            uint32_t pixels[16];
            ImgDxtDecodeBlock(pixels, block, kImgDxtAlpha8, kImgDxtStraight);
            texel = pixels[(y % 4) * 4 + x % 4] | 0xFF000000u;
        }
        GrTextureClose(t);
        return texel;
    }
    // Draws the model seen from below the plane of its pieces (orthographic, one inch a pixel)
    // and reads the frame back.
    std::vector<uint32_t> Frame() {
        GrTransLoadIdentity(GrStackProjection);
        GrTransOrtho(GrStackProjection, Rect{-80.0f, -60.0f, 80.0f, 60.0f}, 1024.0f);
        GrTransLoadIdentity(GrStackView);
        GrTransTranslate(GrStackView, {0, 0, 500});
        GrTransLoadIdentity(GrStackObject);
        ModelViewChanged(0, 0, -500, 0, 0, 1);
        Array<HGrModel> list;
        ModelRender(model, &list, 0, 0);
        EXPECT_GE(list.Count(), 1u);
        GrModelCaptureTransformsList(list.Count(), list.Data());
        GrDeviceClear(device, GrClearTarget | GrClearDepth, &kClear);
        GrDeviceDrawModels(device, list.Count(), list.Data(), 0);
        GrDeviceEndScene(device);
        std::vector<uint32_t> pixels(kWidth * kHeight, 0x12345678u);
        const uint32_t size[2] = {kWidth, kHeight};
        GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels.data());
        GrDeviceEndFrame(device);
        return pixels;
    }
    // The pixel at the centre of a quad of the model drawn at that scale (world y is up).
    static uint32_t At(const std::vector<uint32_t>& frame, const Quad& q, float scale) {
        const int32_t x = int32_t(80.0f + q.x * scale), y = int32_t(60.0f - q.y * scale);
        return frame[uint32_t(y) * kWidth + uint32_t(x)];
    }

    HGrDevice device = HGrDevice::None;
    HCompositePlayer player = HCompositePlayer::None;
    HModel model = HModel::None;

private:
    static uint32_t Now() { return 1000; }
    static uint64_t FileTime() { return 0; }
    static constexpr TimeClockSource kClock = {&Now, &FileTime};
    HvTempDir temp;
    HArchive archive = HArchive::None;
};

TEST_F(CpsWindowTest, EachComponentsColourIsDrawnInItsRectanglesAndTheDyedOneInItsDye) {
    StoreContent();
    HvLogLines log;
    float scale = 0;
    player = CompositePlayerCreate(0, 0, Word(1, 0, 0), {0, 0, 0}, &model, &scale);
    ASSERT_NE(player, HCompositePlayer::None);
    ASSERT_NE(model, HModel::None);
    CompositePlayerSetItem(player, kItemComposite, 3, 1); // dye 3
    const CICompositePlayer* p = static_cast<const CICompositePlayer*>(
        HandleGetObject(reinterpret_cast<HandleRecord*>(player), HandleTagCompositePlayer));
    ASSERT_NE(p, nullptr);
    // The component textures are loaded before the rebuild (on frames in the game), so that
    // its blits run at once or wait only for the textures they write.
    for (uint32_t c = 0; c < kCompositeComponents; ++c)
        for (uint32_t i = 0; i < 4; ++i) {
            if (p->Body(c).Texture(i) != HGrTexture::None) Settle(p->Body(c).Texture(i));
            if (p->Item(c).Texture(i) != HGrTexture::None) Settle(p->Item(c).Texture(i));
        }
    CompositeUpdate();

    // The colour the item's dye gives its texture, as the renderer computes it.
    ASSERT_NE(p->Item(1).ArmorColor(), nullptr);
    HGrTexture reference = GrTextureCreate(ImgFormat::Argb8888, {4, 4}, 0, kGrTexModifiable);
    GrTextureBlt(reference, {0, 0}, p->Item(1).Texture(0), 0);
    p->Item(1).ArmorColor()->Apply(reference);
    Settle(reference);
    ImgFormat format = ImgFormat::None;
    const ImgMipChain* image = GrTextureGetImage(reference, &format, nullptr, nullptr);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(format, ImgFormat::Argb8888);
    const uint32_t dyed = reinterpret_cast<const uint32_t*>(ImgMemLevels(image)[0])[0] | 0xFF000000u;
    GrTextureClose(reference);
    ASSERT_FALSE(Near(dyed, kItem, 24)) << std::hex << dyed << ": the dye must change the colour";

    // The armour texture, at the centre of every rectangle (block compression: a small tolerance).
    const struct {
        const char* what;
        Quad quad;
        uint32_t colour;
    } cases[] = {
        {"component 3", kBody3, kRed},
        {"component 4", kBody4, kGreen},
        {"component 5", kBody5, kBlue},
        {"component 6, first rectangle", kBody6a, kMagenta},
        {"component 6, second rectangle", kBody6b, kCyan},
        {"item, under its mask", kItemLeft, dyed},
        {"item, outside its mask", kItemRight, kItem},
    };
    for (const auto& c : cases) {
        const uint32_t x = (c.quad.rect.left + c.quad.rect.right) / 2, y = (c.quad.rect.top + c.quad.rect.bottom) / 2;
        const uint32_t texel = ArmourTexel(x, y);
        EXPECT_TRUE(Near(texel, c.colour, 12)) << c.what << ": " << std::hex << texel << " not " << c.colour;
    }
    // Outside every rectangle nothing was painted.
    EXPECT_EQ(ArmourTexel(400, 300) & 0xFFFFFFu, 0u);
    EXPECT_EQ(log.Count(L"Substituting"), 0u);
    EXPECT_EQ(log.Count(L"combine skips"), 0u);

    // The drawn character shows the same colours where each rectangle is mapped.
    const std::vector<uint32_t> frame = Frame();
    for (const auto& c : cases) {
        const uint32_t pixel = At(frame, c.quad, scale);
        EXPECT_TRUE(Shows(pixel, c.colour, 32)) << c.what << ": drawn " << std::hex << pixel << " not " << c.colour;
    }
    EXPECT_EQ(frame[5 * kWidth + 5] & 0xFFFFFFu, kClear & 0xFFFFFFu);
}

// ---- The local world's figures ---------------------------------------------------------------
// The characters of the local world (scripts/world.sh builds them from tests/world/Figures.py) as
// the world serves them: the files its figures folder lists, the composite of profession 7 in
// both sexes assembled from them, posed by the model clock over frames and drawn from the side.
// Run by the test CompositeWorldFigures with HV_WORLD_FIGURES naming the folder (the world is
// built by the set-up test of the run command's road).
class CpsWorldFigures : public CpsWindowTest {
protected:
    // The folder's files by the ids files.txt gives them; the models bloated as the downloader
    // leaves them.
    void StoreWorldFigures(const std::string& folder) {
        std::ifstream list(folder + "\\files.txt");
        ASSERT_TRUE(list.good()) << folder << " has no files.txt";
        std::string line;
        uint32_t stored = 0;
        while (std::getline(list, line)) {
            std::istringstream words(line);
            uint32_t id = 0;
            std::string name;
            if (!(words >> id >> name)) continue;
            std::ifstream file(folder + "\\" + name, std::ios::binary);
            ASSERT_TRUE(file.good()) << name;
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            StoreFile(id, 0, bytes);
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mdl") == 0) {
                EXPECT_EQ(MdlBloat(id, uint32_t(bytes.size()), bytes.data(), nullptr), kMdlBloatDone) << name;
            }
            ++stored;
        }
        ASSERT_GT(stored, 0u);
        CompositeDataLoad(kCompositeDataFileId);
    }
    // The figure seen from the side (the camera on the -y axis looking along +y, the world's up
    // -z on screen up, one inch a pixel, its feet at the world origin on row 96), one frame of
    // 50 ms. The end of a frame pumps the textures' loads.
    std::vector<uint32_t> SideFrame() {
        std::vector<uint32_t> pixels(kWidth * kHeight, 0x12345678u);
        GrTransLoadIdentity(GrStackProjection);
        GrTransOrtho(GrStackProjection, Rect{-80.0f, -60.0f, 80.0f, 60.0f}, 4096.0f);
        GrTransLoadIdentity(GrStackView);
        GrTransLookAt(GrStackView, {0, -500, -36}, {0, 0, -36}, {0, 0, -1});
        GrTransLoadIdentity(GrStackObject);
        ModelViewChanged(0, -500, -36, 0, 1, 0);
        Array<HGrModel> list;
        ModelRender(model, &list, 0.05f, 0);
        GrModelCaptureTransformsList(list.Count(), list.Data());
        GrDeviceClear(device, GrClearTarget | GrClearDepth, &kClear);
        GrDeviceDrawModels(device, list.Count(), list.Data(), 0);
        GrDeviceEndScene(device);
        const uint32_t size[2] = {kWidth, kHeight};
        GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels.data());
        GrDeviceEndFrame(device);
        return pixels;
    }
    // Frames until the figure has shown in `colour` on 10 frames running (its textures read in
    // the background and its fade-in over), at most 600: the last frame.
    std::vector<uint32_t> SettledFrame(uint32_t colour) {
        std::vector<uint32_t> frame;
        for (uint32_t k = 0, shown = 0; k < 600 && shown < 10; ++k) {
            frame = SideFrame();
            const auto n = std::count_if(frame.begin(), frame.end(), [&](uint32_t p) { return Shows(p, colour, 40); });
            shown = n > 0 ? shown + 1 : 0;
        }
        return frame;
    }
};

TEST_F(CpsWorldFigures, EachSexIsDrawnUprightInItsOwnColour) {
    const char* folder = std::getenv("HV_WORLD_FIGURES");
    ASSERT_NE(folder, nullptr) << "HV_WORLD_FIGURES names no folder";
    std::string path = folder;
    if (!path.empty() && path[0] == '/') { // a Unix path: the same folder on Wine's drive Z:
        path = "Z:" + path;
        for (char& c : path) {
            if (c == '/') c = '\\';
        }
    }
    StoreWorldFigures(path);
    if (HasFatalFailure()) return;
    // The own character is sex 0 in magenta, the walkers sex 1 in cyan.
    const struct {
        uint32_t sex, colour, other;
    } cases[] = {{0, 0xFFE020D0u, 0xFF18D8E8u}, {1, 0xFF18D8E8u, 0xFFE020D0u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sex " << c.sex);
        HvLogLines log;
        float scale = 0;
        player = CompositePlayerCreate(0, 0, Word(7, 0, c.sex), {0, 0, 0}, &model, &scale);
        ASSERT_NE(player, HCompositePlayer::None);
        ASSERT_NE(model, HModel::None);
        CompositeUpdate();
        ModelPlaySequence(model, 1, kModelPlayCut);
        const std::vector<uint32_t> frame = SettledFrame(c.colour);
        uint32_t own = 0, other = 0, top = kHeight, bottom = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint32_t p = frame[y * kWidth + x];
                if (Shows(p, c.colour, 40)) {
                    ++own;
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
                if (Shows(p, c.other, 40)) ++other;
            }
        // The front of a 72-inch figure: legs 18, torso 22, arms 34, head 12 inches wide.
        EXPECT_GT(own, 1200u);
        EXPECT_EQ(other, 0u);
        // Head up, feet on the ground: from 72 inches above the feet (at the composite's scale
        // of the sex) down to them.
        EXPECT_NEAR(double(top), 96.0 - 72.0 * scale, 3.0);
        EXPECT_NEAR(double(bottom), 96.0, 3.0);
        EXPECT_EQ(log.Count(L"Missing"), 0u);
        HandleClose(reinterpret_cast<HandleRecord*>(player));
        HandleClose(reinterpret_cast<HandleRecord*>(model));
        player = HCompositePlayer::None;
        model = HModel::None;
    }
}

} // namespace
