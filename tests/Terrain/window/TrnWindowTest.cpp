// The terrain on the whole drawing stack: a hilly 4 x 4-chunk terrain made by the map tool's
// encoders under a camera looking straight down, its chunks built by the update driver and
// drawn by the Direct3D 9 back end. A crack between patches or chunks would let the clear
// colour through.
#include "Engine/Terrain/TrnTest.h"
#include "tests/Dx9/Dx9StackSupport.h"

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnTable.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Terrain/TrnTexFile.h"
#include "tests/Terrain/TrnTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace ITerrain;

namespace {
constexpr uint32_t kWidth = 160, kHeight = 120;
}

TEST(TrnWindow, TerrainCoversItsProjectedSquareInTheStandInColour) {
    HGrDevice device = Dx9StackOpenDevice(kWidth, kHeight);
    ASSERT_NE(device, HGrDevice::None);
    // The geometry alone: every chunk gets the one solid stand-in material.
    TrnSetTextureSteps(&TrnStandInTextureSteps());
    for (uint32_t quality : {1u, 2u}) {
        // Hills with heights 100 .. 700, inside the projection's depth range.
        TrnStoredDesc desc;
        desc.width = desc.height = 128;
        desc.heights.resize(128 * 128);
        for (uint32_t y = 0; y < 128; ++y)
            for (uint32_t x = 0; x < 128; ++x)
                desc.heights[y * 128 + x] =
                    16 * int32_t(std::lround((400.0 + 300.0 * std::sin(0.11 * x) * std::cos(0.07 * y)) / 16.0));
        CTerrain* t = TrnImport(TrnExpand(TrnStoredOf(desc), 128, 128), 128, 128);
        ASSERT_NE(nullptr, t);
        t->tex.quality = quality;
        const Vector3 camera{6144.0f, 6144.0f, -2000.0f};
        TrnUpdateFrame(t, camera, {6144.0f, 6144.0f, 0.0f}, 1);
        TrnFlushTasks(t);
        Array<HGrModel> models;
        TrnRender(t, 0, &models);
        ASSERT_EQ(16u, models.Count());
        uint32_t mixed = 0;
        for (TrnChunk* c : t->chunkGrid.slots) mixed += c->current->leafCount > 1 && c->current->leafCount < 1024;
        EXPECT_GT(mixed, 0u) << "patches of several sizes meet";

        // 128 units a pixel: the terrain lands on pixels 32..128 across and 12..108 down.
        GrTransLoadIdentity(GrStackProjection);
        GrTransOrtho(GrStackProjection, Rect{-4096.0f, -1536.0f, 16384.0f, 13824.0f}, 1024.0f);
        GrTransLoadIdentity(GrStackView);
        GrTransLoadIdentity(GrStackObject);
        GrModelCaptureTransformsList(models.Count(), models.Data());
        const Color32 clear = 0xFF102030u;
        GrDeviceClear(device, GrClearTarget | GrClearDepth, &clear);
        GrDeviceDrawModels(device, models.Count(), models.Data(), 0);
        GrDeviceEndScene(device);
        std::vector<uint32_t> pixels(kWidth * kHeight, 0x12345678u);
        const uint32_t size[2] = {kWidth, kHeight};
        GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels.data());
        GrDeviceEndFrame(device);
        uint32_t inside = 0, wrong = 0;
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const bool in = x >= 34 && x < 126 && y >= 14 && y < 106;
                const bool out = x < 30 || x >= 130 || y < 10 || y >= 110;
                if (!in && !out) continue;
                const uint32_t want = (in ? TrnStandInColor : clear) & 0xFFFFFFu;
                inside += in ? 1 : 0;
                if ((pixels[y * kWidth + x] & 0xFFFFFFu) != want && wrong++ < 5)
                    ADD_FAILURE() << "quality " << quality << " pixel " << x << "," << y << " " << std::hex
                                  << pixels[y * kWidth + x];
            }
        }
        EXPECT_EQ(0u, wrong) << "quality " << quality;
        EXPECT_EQ(92u * 92u, inside);
        TerrainDestroy(t);
    }
    TrnSetTextureSteps(nullptr);
    HandleClose(reinterpret_cast<HandleRecord*>(device));
}

namespace {

// Gives texture entry i the solid colour c (R5G6B5) in its piece image and its atlas slot.
void PaintEntries(CTerrain* t, const uint16_t* colors, uint32_t count) {
    TrnTexBlendHi& atlas = t->tex.atlas;
    atlas.Reset(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t block[16];
        std::memset(block, 0xFF, 8);
        block[8] = block[10] = uint8_t(colors[i]);
        block[9] = block[11] = uint8_t(colors[i] >> 8);
        std::memset(block + 12, 0, 4);
        TrnTexFileEntry* e = atlas.entries[i];
        GrImageFree(e->piece);
        e->piece = TrnTexFilledImage({128, 128}, 4, block);
        GrImageFree(e->full);
        e->full = TrnTexFilledImage({256, 256}, 9, block);
        atlas.Add(e);
    }
}

struct Shot {
    std::vector<uint32_t> pixels;
    // Mean red, green and blue of a pixel rectangle.
    void Mean(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, double rgb[3]) const {
        rgb[0] = rgb[1] = rgb[2] = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) {
                const uint32_t p = pixels[y * kWidth + x];
                rgb[0] += (p >> 16) & 0xFF, rgb[1] += (p >> 8) & 0xFF, rgb[2] += p & 0xFF;
            }
        for (uint32_t k = 0; k < 3; ++k) rgb[k] /= double((x1 - x0) * (y1 - y0));
    }
};

} // namespace

// A 2 x 2-chunk terrain whose left half is painted with a red ground texture and its right half
// with a blue one, in full light; chunk (1, 1) lies wholly in the shadow of its cell mask. Read
// back from above at full detail (camera close) and at texture level 3 (camera far).
TEST(TrnWindow, ChunkTexturesShowTheGroundAndTheDark) {
    HGrDevice device = Dx9StackOpenDevice(kWidth, kHeight);
    ASSERT_NE(device, HGrDevice::None);
    // Far: the camera beside the terrain with distances taken ten times over.
    struct Case {
        const char* what;
        float cameraX, lodScale;
        uint32_t quality;
        int32_t level;
    } cases[] = {{"full detail", 3072.0f, 1.0f, 2, 0}, {"texture level 3", -1000.0f, 0.1f, 1, 3}};
    for (const Case& c : cases) {
        TrnStoredDesc desc;
        desc.width = desc.height = 64;
        desc.heights.assign(64 * 64, 400);
        desc.materials.resize(64 * 64);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) desc.materials[y * 64 + x] = x < 32 ? 0 : 1;
        desc.materialBytes = {0, 1};
        desc.materialFlags = {0, 0};
        desc.shadows = true;
        desc.cellMasks.assign(4, std::vector<uint8_t>(128, 0));
        desc.cellMasks[3].assign(128, 0xFF); // chunk (1, 1)
        CTerrain* t = TrnImport(TrnExpand(TrnStoredOf(desc), 64, 64), 64, 64, 0, L"red\0blue\0");
        ASSERT_NE(nullptr, t);
        t->tex.quality = c.quality;
        TrnSetLodScale(t, c.lodScale);
        const uint16_t colors[2] = {0xF800, 0x001F};
        PaintEntries(t, colors, 2);
        for (uint32_t y = 0; y <= t->height; ++y)
            for (uint32_t x = 0; x <= t->width; ++x) *t->map.intensity.At(x, y) = 255;
        const Vector3 camera{c.cameraX, 3072.0f, -300.0f};
        TrnUpdateFrame(t, camera, {3072.0f, 3072.0f, 0.0f}, 1);
        TrnFlushTasks(t);
        Array<HGrModel> models;
        TrnRender(t, 0, &models);
        ASSERT_EQ(4u, models.Count()) << c.what;
        for (TrnChunk* chunk : t->chunkGrid.slots) {
            ASSERT_NE(nullptr, chunk);
            EXPECT_EQ(c.level, chunk->textureLevel) << c.what;
            EXPECT_EQ(c.level == 0, (chunk->flags & TrnChunkFullDetail) != 0) << c.what;
        }
        // 128 units a pixel: the terrain lands on pixels 32..80 across and 60..108 down.
        GrTransLoadIdentity(GrStackProjection);
        GrTransOrtho(GrStackProjection, Rect{-4096.0f, -1536.0f, 16384.0f, 13824.0f}, 1024.0f);
        GrTransLoadIdentity(GrStackView);
        GrTransLoadIdentity(GrStackObject);
        GrModelCaptureTransformsList(models.Count(), models.Data());
        const Color32 clear = 0xFF102030u;
        GrDeviceClear(device, GrClearTarget | GrClearDepth, &clear);
        GrDeviceDrawModels(device, models.Count(), models.Data(), 0);
        GrDeviceEndScene(device);
        Shot shot;
        shot.pixels.assign(kWidth * kHeight, 0);
        const uint32_t size[2] = {kWidth, kHeight};
        GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, shot.pixels.data());
        GrDeviceEndFrame(device);
        double leftTop[3], rightTop[3], leftBottom[3], rightBottom[3];
        shot.Mean(35, 63, 53, 81, leftTop);
        shot.Mean(59, 63, 77, 81, rightTop);
        shot.Mean(35, 87, 53, 105, leftBottom);
        shot.Mean(59, 87, 77, 105, rightBottom);
        for (const double* rgb : {leftTop, leftBottom})
            EXPECT_GT(rgb[0], 2.0 * std::max(rgb[1], rgb[2]) + 40.0)
                << c.what << " left half red: " << rgb[0] << " " << rgb[1] << " " << rgb[2];
        EXPECT_GT(rightTop[2], 2.0 * std::max(rightTop[0], rightTop[1]) + 40.0)
            << c.what << " right half blue: " << rightTop[0] << " " << rightTop[1] << " " << rightTop[2];
        const double lit = rightTop[0] + rightTop[1] + rightTop[2];
        const double dark = rightBottom[0] + rightBottom[1] + rightBottom[2];
        EXPECT_LT(dark + 60.0, lit) << c.what << " the masked chunk is darker: " << dark << " " << lit << " caps "
                                    << std::hex << GrDeviceGetProperty(HGrDevice::None, GrPropCaps) << std::dec
                                    << " variants " << t->tex.variants[0] << t->tex.variants[1] << t->tex.variants[2];
        TrnSetLodScale(nullptr, 1.0f);
        TerrainDestroy(t);
    }
    HandleClose(reinterpret_cast<HandleRecord*>(device));
}
