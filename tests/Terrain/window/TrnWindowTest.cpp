// The terrain on the whole drawing stack: a hilly 4 x 4-chunk terrain made by the map tool's
// encoders under a camera looking straight down, its chunks built by the update driver and
// drawn by the Direct3D 9 back end. A crack between patches or chunks would let the clear
// colour through.
#include "tests/Dx9/Dx9StackSupport.h"

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnTable.h"
#include "tests/Terrain/TrnTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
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
