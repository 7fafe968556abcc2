// Zones on the whole drawing stack: a level-1 layer of a solid square model placed by the
// population over flat ground, streamed in by the grid, drawn by the Direct3D 9 back end and
// seen from above through an orthographic projection. The read-back shows the model around
// each placed site's projection and nowhere else.
#include "tests/Dx9/Dx9StackSupport.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Time.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTest.h"
#include "Engine/Zones/ZnApi.h"
#include "Engine/Zones/ZnData.h"
#include "tests/Zones/ZnGridSupport.h"
#include "tests/support/HvTempDir.h"
#include "tools/mdl/MdlText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Frame sizes its pixel buffer from these two, and the test's projection box of 320 by 240 inches
// is twice each of them. Changing one without the box breaks the scale of two inches a pixel that
// the site and pixel conversions below rely on.
constexpr uint32_t kWidth = 160, kHeight = 120;
constexpr Color32 kClear = 0xFF102030u;

// A 20-inch square (both faces) at the model's origin.
const char kSquare[] = R"(geometry
  signature 0x50
  texgroup 0 1 0 0
  geoset material=0
    positions -10 -10 0  10 -10 0  10 10 0  -10 10 0
    normalv 0 0 -1  0 0 -1  0 0 -1  0 0 -1
    indices 0 1 2  0 2 3  0 2 1  0 3 2
    groups 4:1
    bones 0
  end
end
animation
  signature 0x50
  bounds 0 14 1 0
  bone 0 0 0 flags=0x0
    t 0 0 0 0
    t 100000 0 0 0
  sequence 1 0 100000 0 0 0 0
end
)";

class ZnWindowTest : public testing::Test {
protected:
    // A failed ASSERT leaves this method early, yet gtest still runs TearDown, which is why the
    // handles start as None and are tested there before they are closed.
    void SetUp() override {
        device = Dx9StackOpenDevice(kWidth, kHeight);
        ASSERT_NE(device, HGrDevice::None);
        std::wstring dir = temp.Root();
        dir.pop_back();
        int err = -1;
        archive = FileOpenArchive((dir + L"\\arc").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        ASSERT_NE(archive, HArchive::None);
        // Store opens its file with HArchive::None, so it relies on this default being set before
        // a test body runs.
        FileSetDefaultArchive(archive);
        TimeSetClockSource(&kClock);
        ModelSetKeepCache(1);
        ZnSetLodScale(1);
        ZtVis::Install();
    }
    // The zone system goes first, because the live model count is checked next and has to be zero
    // before the cache is emptied. The default archive is reset before its handle is closed, so
    // the default never names a closed archive.
    void TearDown() override {
        if (system) ZnDestroy(system);
        ZtVis::Remove();
        ModelSetKeepCache(0);
        EXPECT_EQ(ModelLiveCount(), 0u) << "a live model would hold records the cache frees";
        ModelCacheEmpty();
        FileSetDefaultArchive(HArchive::None);
        if (archive != HArchive::None) HandleClose(archive);
        TimeSetClockSource(nullptr);
        if (device != HGrDevice::None) HandleClose(reinterpret_cast<HandleRecord*>(device));
    }
    // Turns the text into binary model bytes, writes them to the default archive under the id,
    // runs the bloat step on the same bytes and returns the packed file name that a layer lists as
    // its model. Failures are recorded with EXPECT, so the test goes on and reports them all.
    std::wstring Store(FileId id, const char* text) {
        MdlDescription d;
        std::string error;
        EXPECT_TRUE(MdlParse(text, &d, &error)) << error;
        const MdlBytes file = MdlBuildDescription(d);
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, id, MDL_STREAM_STORED_MODEL, kFileAccessWrite, &err);
        EXPECT_NE(f, HFile::None);
        if (f != HFile::None) {
            EXPECT_EQ(FileWriteAll(f, file.data(), uint32_t(file.size())), 1);
            HandleClose(f);
        }
        EXPECT_EQ(MdlBloat(id, uint32_t(file.size()), file.data(), nullptr), kMdlBloatDone);
        wchar_t name[kFilePackedNameSize];
        FileIdToName(id, name);
        return name;
    }
    // Two inches a pixel, the world origin at pixel (80, 60), x to the right and y upwards.
    std::vector<uint32_t> Frame(const Array<HGrModel>& list) {
        GrModelCaptureTransformsList(list.Count(), list.Data());
        GrDeviceClear(device, GrClearTarget | GrClearDepth, &kClear);
        GrDeviceDrawModels(device, list.Count(), list.Data(), 0);
        GrDeviceEndScene(device);
        // The fill differs from the clear colour: if the capture wrote nothing, each pixel would
        // count as drawn and the check of empty ground would fail instead of passing on stale
        // data.
        std::vector<uint32_t> pixels(kWidth * kHeight, 0x12345678u);
        const uint32_t size[2] = {kWidth, kHeight};
        GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels.data());
        GrDeviceEndFrame(device);
        return pixels;
    }

    HGrDevice device = HGrDevice::None;
    CZoneSystem* system = nullptr;

private:
    // A constant clock keeps the engine's time still, so the frame does not depend on how long the
    // test takes.
    static uint32_t Now() { return 1000; }
    static uint64_t FileTime() { return 0; }
    static constexpr TimeClockSource kClock = {&Now, &FileTime};
    HvTempDir temp;
    HArchive archive = HArchive::None;
};

TEST_F(ZnWindowTest, ALayerOfSquaresIsDrawnAroundEachPlacedSite) {
    const std::wstring square = Store(0xD1, kSquare);
    // Level 1 (placement radius 15), one candidate in every slot that passes: sites about 40
    // inches apart, each square 20 inches wide.
    ZtDef d;
    d.id = 1;
    ZtLayer l = ZtLayerOf(15, {square}, 0x1, 4, 1.0f, 0.0f);
    d.layers = {l};
    const Rect map = {-3072, -3072, 3072, 3072};
    // The zone reaches 28 inches past the map on each side, so the whole map lies inside it.
    system = ZtMakeSystem(map, {d}, {}, {ZtZoneOf(1, 9, ZtRect(-3100, -3100, 3100, 3100))});
    ASSERT_NE(system, nullptr);
    const Vector3 eye = {0, 0, -500}, target = {0, 0, 0};
    ZnUpdate(system, eye, target);
    GrTransLoadIdentity(GrStackProjection);
    // The box is 320 by 240 inches on 160 by 120 pixels. The view translation of 500 below moves
    // the eye at z -500 to depth 0 and the ground to depth 500, inside the range of 1024.
    GrTransOrtho(GrStackProjection, Rect{-160.0f, -120.0f, 160.0f, 120.0f}, 1024.0f);
    GrTransLoadIdentity(GrStackView);
    GrTransTranslate(GrStackView, {0, 0, 500});
    GrTransLoadIdentity(GrStackObject);
    ModelViewChanged(eye.x, eye.y, eye.z, 0, 0, 1);
    Array<HGrModel> list;
    ZnRender(system, 0, 0.0f, 0.0f, 1, &list);
    ASSERT_GT(list.Count(), 0u);
    const std::vector<uint32_t> pixels = Frame(list);

    std::vector<Vector2> sites;
    // The window is 40 inches wider than the picture on each side. A square whose centre lies just
    // outside can still reach into the frame, and leaving it out would make its pixels look like
    // wrongly drawn ground.
    for (const IZones::ZoneInstance* i : system->map.Visible(0))
        if (std::fabs(i->position.x) < 200 && std::fabs(i->position.y) < 160) sites.push_back({i->position.x, i->position.y});
    ASSERT_GT(sites.size(), 5u);
    auto drawn = [&](uint32_t x, uint32_t y) { return (pixels[y * kWidth + x] & 0xFFFFFFu) != (kClear & 0xFFFFFFu); };
    uint32_t checkedSites = 0, checkedEmpty = 0;
    for (const Vector2& s : sites) {
        // Inverts the projection: a site at (20, -40) gives px = 180 / 2 = 90 and py = 160 / 2 =
        // 80.
        const float px = (s.x + 160) / 2, py = (120 - s.y) / 2;
        // Sites outside the frame or within two pixels of its edge are skipped, which also keeps
        // negative values out of the unsigned casts.
        if (px < 2 || py < 2 || px >= kWidth - 2 || py >= kHeight - 2) continue;
        EXPECT_TRUE(drawn(uint32_t(px), uint32_t(py))) << s.x << " " << s.y;
        ++checkedSites;
    }
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            // Takes the pixel's centre back to inches: pixel (80, 60) gives (1, -1), one inch from
            // the origin on both axes.
            const float wx = (x + 0.5f) * 2 - 160, wy = 120 - (y + 0.5f) * 2;
            float best = 1e9f;
            for (const Vector2& s : sites) best = std::min(best, std::hypot(wx - s.x, wy - s.y));
            // The distance to a corner bounds the square at any angle, so the test needs no
            // knowledge of how a site is turned. Nearer pixels are left unchecked.
            if (best > 18) { // beyond the square's corner (14.2) and a pixel
                EXPECT_FALSE(drawn(x, y)) << x << " " << y;
                ++checkedEmpty;
            }
        }
    // These minimum counts keep the loops from passing without having tested anything.
    EXPECT_GT(checkedSites, 5u);
    EXPECT_GT(checkedEmpty, 1000u);
}

} // namespace
