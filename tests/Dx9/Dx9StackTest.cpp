// The whole drawing stack on a real window: the renderer opens a device of the back-end type the
// test program instantiates (Direct3D 9 here, Direct3D 8 in the Direct3D 8 tests, which compile
// this file with DX_STACK_BACK_END), uploads textures and materials through its own callbacks,
// queues quad models and reads the frame back. Nothing here stands in for the renderer.
#include "tests/Dx9/Dx9StackSupport.h"

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgFmt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <functional>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace dx9_dx9_stack_test {

namespace {

constexpr uint32_t kWidth = 160, kHeight = 120;

#ifndef DX_STACK_BACK_END
#define DX_STACK_BACK_END GrBackEndDx9
#endif

class Dx9StackTest : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        device = Dx9StackOpenDevice(kWidth, kHeight, GetParam());
        ASSERT_NE(device, HGrDevice::None);
        ASSERT_EQ(GrDeviceGetBackEnd(device), GetParam());
        // One unit per pixel, depth 0..1, models placed by identity.
        GrTransLoadIdentity(GrStackProjection);
        GrTransOrtho(GrStackProjection, Rect{0, 0, float(kWidth), float(kHeight)}, 1.0f);
        GrTransLoadIdentity(GrStackView);
        GrTransLoadIdentity(GrStackObject);
    }
    void TearDown() override {
        for (HGrModel m : models) GrModelClose(m);
        for (HGrMaterial m : materials) GrMaterialClose(m);
        if (device != HGrDevice::None) HandleClose(reinterpret_cast<HandleRecord*>(device));
    }
    // A model made elsewhere, placed by identity and drawn with the others.
    void Add(HGrModel m) {
        ASSERT_NE(m, HGrModel::None);
        GrModelSetTransform(m, 0);
        models.push_back(m);
    }
    HGrModel Quad(const Rect& r, HGrMaterial material) {
        materials.push_back(material);
        HGrModel m = GrModelCreateQuad(r, 1, 0.5f, material);
        EXPECT_NE(m, HGrModel::None);
        GrModelSetTransform(m, 0);
        models.push_back(m);
        return m;
    }
    // Clears, draws every model made so far and reads the back buffer before presenting it.
    std::vector<uint32_t> DrawFrame(Color32 clear) {
        GrModelCaptureTransformsList(uint32_t(models.size()), models.data());
        GrDeviceClear(device, GrClearTarget | GrClearDepth, &clear);
        GrDeviceDrawModels(device, uint32_t(models.size()), models.data(), 0);
        GrDeviceEndScene(device);
        std::vector<uint32_t> pixels(kWidth * kHeight, 0x12345678u);
        const uint32_t size[2] = {kWidth, kHeight};
        GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels.data());
        GrDeviceEndFrame(device);
        return pixels;
    }
    // Checks every pixel at least two pixels away from the edges of the rectangle [x0, x1) x
    // [y0, y1) (the edges go by the rasterizer's rules): inside against `inside`, outside
    // against `outside`.
    static void Expect(const std::vector<uint32_t>& pixels, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                       const std::function<uint32_t(uint32_t, uint32_t)>& inside, uint32_t outside) {
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                bool in = x >= x0 + 2 && x + 2 < x1 && y >= y0 + 2 && y + 2 < y1;
                bool out = x + 2 < x0 || x >= x1 + 2 || y + 2 < y0 || y >= y1 + 2;
                if (!in && !out) continue;
                ASSERT_EQ(pixels[y * kWidth + x] & 0xFFFFFFu, (in ? inside(x, y) : outside) & 0xFFFFFFu)
                    << "pixel " << x << "," << y;
            }
    }

    HGrDevice device = HGrDevice::None;
    std::vector<HGrModel> models;
    std::vector<HGrMaterial> materials;
};

TEST_P(Dx9StackTest, SolidQuadShowsItsColourExactly) {
    // Channels that survive the solid texture's 5:6:5 block unchanged.
    const Color32 clear = 0xFF204060u, fill = 0xFFFF00FFu;
    Quad(Rect{40, 30, 120, 90}, GrMaterialCreateSolidColor(&fill));
    std::vector<uint32_t> pixels = DrawFrame(clear);
    Expect(pixels, 40, 30, 120, 90, [&](uint32_t, uint32_t) { return fill; }, clear);
}

TEST_P(Dx9StackTest, TexturedQuadShowsItsTexels) {
    // An 8 x 8 texture of four single-coloured 4 x 4 squares stretched over 64 x 64 pixels.
    // Filtering blends texels only near the seams and (wrapping) near the quad's edges.
    const uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    uint32_t texels[64];
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) texels[y * 8 + x] = colours[(y / 4) * 2 + x / 4];
    uint8_t* levels[2] = {reinterpret_cast<uint8_t*>(texels), nullptr};
    HGrTexture texture =
        GrTextureCreateFromImage(reinterpret_cast<ImgMipChain*>(levels), ImgFormat::Argb8888, {8, 8}, 1, 0);
    ASSERT_NE(texture, HGrTexture::None);
    const uint32_t op = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0);
    GrTextureClose(texture);
    Quad(Rect{48, 28, 112, 92}, material);
    const Color32 clear = 0xFF000000u;
    std::vector<uint32_t> pixels = DrawFrame(clear);
    // Which square lands in which corner follows from the quad's texture coordinates and the
    // projection: read the corners' colours at their centres, then check each is one texture
    // colour and that every pixel of its square away from the blended bands matches it.
    const uint32_t corner[4] = {pixels[44 * kWidth + 64], pixels[44 * kWidth + 96], pixels[76 * kWidth + 64],
                                pixels[76 * kWidth + 96]};
    std::vector<uint32_t> seen;
    for (uint32_t c : corner) seen.push_back(c & 0xFFFFFF);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF}));
    Expect(pixels, 48, 28, 112, 92,
           [&](uint32_t x, uint32_t y) {
               bool blended = x < 54 || x >= 106 || y < 34 || y >= 86 || (x >= 74 && x < 86) || (y >= 54 && y < 66);
               if (blended) return pixels[y * kWidth + x];
               return corner[(y < 60 ? 0 : 2) + (x < 80 ? 0 : 1)];
           },
           clear);
}

// The model's texture transform moves the coordinates a stage samples with. Each row turns or
// shifts the coordinates of a quad whose texture is four single-coloured squares; the square a
// quadrant of the quad shows then follows from where its centre's coordinates land. The
// untransformed frame tells which texture square each screen quadrant shows (that depends on the
// projection, not on the transform), the transformed one must show the square the transform names.
TEST_P(Dx9StackTest, TextureTransformMovesTheCoordinatesTheQuadIsSampledWith) {
    const uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    uint32_t texels[64];
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) texels[y * 8 + x] = colours[(y / 4) * 2 + x / 4];
    auto square = [&](uint32_t pixel) {
        for (uint32_t i = 0; i < 4; ++i)
            if ((pixel & 0xFFFFFFu) == (colours[i] & 0xFFFFFFu)) return int(i);
        return -1;
    };
    // The quadrant centres of a 64 x 64 quad at (48, 28), in back-buffer pixels.
    const uint32_t probe[4][2] = {{64, 44}, {96, 44}, {64, 76}, {96, 76}};
    struct Case {
        const char* name;
        float rows[3][4];
        // The texture square sampled at the centre of the quad's square (tx, ty), as (tx', ty').
        uint32_t (*moved)(uint32_t tx, uint32_t ty);
    };
    const Case cases[] = {
        {"identity", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, [](uint32_t tx, uint32_t ty) { return ty * 2 + tx; }},
        // u' = -v, v' = u (the team buttons' and tabard's turn): wrapped, u' = 1 - v.
        {"quarter turn", {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}},
         [](uint32_t tx, uint32_t ty) { return tx * 2 + (1 - ty); }},
        {"half across", {{1, 0, 0, 0.5f}, {0, 1, 0, 0}, {0, 0, 1, 0}},
         [](uint32_t tx, uint32_t ty) { return ty * 2 + (1 - tx); }},
        {"half down", {{1, 0, 0, 0}, {0, 1, 0, 0.5f}, {0, 0, 1, 0}},
         [](uint32_t tx, uint32_t ty) { return (1 - ty) * 2 + tx; }},
    };
    // Untransformed first: which texture square each probe shows.
    int plain[4];
    {
        uint8_t* levels[2] = {reinterpret_cast<uint8_t*>(texels), nullptr};
        HGrTexture texture =
            GrTextureCreateFromImage(reinterpret_cast<ImgMipChain*>(levels), ImgFormat::Argb8888, {8, 8}, 1, 0);
        ASSERT_NE(texture, HGrTexture::None);
        const uint32_t op = 0;
        Quad(Rect{48, 28, 112, 92}, GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0));
        GrTextureClose(texture);
        std::vector<uint32_t> pixels = DrawFrame(0xFF000000u);
        for (int i = 0; i < 4; ++i) {
            plain[i] = square(pixels[probe[i][1] * kWidth + probe[i][0]]);
            ASSERT_GE(plain[i], 0) << "probe " << i << std::hex << " " << pixels[probe[i][1] * kWidth + probe[i][0]];
        }
        GrModelClose(models.back());
        models.pop_back();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t* levels[2] = {reinterpret_cast<uint8_t*>(texels), nullptr};
        HGrTexture texture =
            GrTextureCreateFromImage(reinterpret_cast<ImgMipChain*>(levels), ImgFormat::Argb8888, {8, 8}, 1, 0);
        ASSERT_NE(texture, HGrTexture::None);
        // One stage that reads its model's texture transform slot 0.
        const uint32_t op = 0, flags = kGrStageUsesTransform;
        const int32_t slot = 0;
        HGrModel quad = Quad(Rect{48, 28, 112, 92},
                             GrMaterialCreate(1, &texture, &op, &flags, nullptr, &slot, 0, 0));
        GrTextureClose(texture);
        GrTransLoadIdentity(GrStackTexture);
        GrTransMultiply(GrStackTexture, c.rows);
        GrModelSetTextureTransform(quad, 0);
        std::vector<uint32_t> pixels = DrawFrame(0xFF000000u);
        for (int i = 0; i < 4; ++i) {
            const uint32_t tx = uint32_t(plain[i]) % 2, ty = uint32_t(plain[i]) / 2;
            EXPECT_EQ(square(pixels[probe[i][1] * kWidth + probe[i][0]]), int(c.moved(tx, ty)))
                << "probe " << i << " (untransformed square " << plain[i] << ")" << std::hex << " pixel "
                << pixels[probe[i][1] * kWidth + probe[i][0]];
        }
        GrModelClose(models.back());
        models.pop_back();
    }
}

TEST_P(Dx9StackTest, TextOfTheBuiltInFontStaysInsideItsLine) {
    // One line of the built-in font, 21 pixels high, its lower left corner at (20, 50): every
    // pixel the text changes lies in the line's box, and enough of them change to be glyphs.
    HGrFont font = GrFontCreateDefault();
    ASSERT_NE(font, HGrFont::None);
    const wchar_t* text = L"Torvelin 0123";
    const float size = 21.0f;
    float width = 0;
    GrFontMeasure(font, text, uint32_t(wcslen(text)), 1000.0f, size, 0, nullptr, &width);
    ASSERT_GT(width, 50.0f);
    const Color32 ink = 0xFFFFFFFFu, clear = 0xFF000000u;
    Add(GrFontBuildModel(font, text, uint32_t(wcslen(text)), size, Vector3{20, 50, 0.5f}, Rect{0, 0, float(kWidth), float(kHeight)}, ink,
                         0));
    std::vector<uint32_t> pixels = DrawFrame(clear);
    // The box in back-buffer rows: y grows up in the projection, down in the buffer.
    const uint32_t x0 = 20, x1 = 20 + uint32_t(width + 0.999f), top = kHeight - 50 - uint32_t(size), bottom = kHeight - 50;
    uint32_t inked = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            if ((pixels[y * kWidth + x] & 0xFFFFFFu) == 0) continue;
            ASSERT_TRUE(x + 1 >= x0 && x <= x1 && y + 1 >= top && y <= bottom) << "text pixel at " << x << "," << y;
            ++inked;
        }
    EXPECT_GT(inked, 100u);
    GrFontClose(font);
}

INSTANTIATE_TEST_SUITE_P(BackEnd, Dx9StackTest, ::testing::Values(static_cast<uint32_t>(DX_STACK_BACK_END)),
                         ::testing::PrintToStringParamName());

} // namespace

} // namespace dx9_dx9_stack_test

#undef DX_STACK_BACK_END
