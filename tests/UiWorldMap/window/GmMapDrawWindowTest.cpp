// The world map on a Direct3D 9 window: two neighbouring tiles of world 0, each a picture of
// its own colour stored in the harness's archive, drawn by the tile cache over an explored grid
// in which only the first tile's cells are explored: the first tile shows its colour at full
// brightness, the second the fog; and the player arrow of a stand-alone map window at the
// window's centre.
#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Const/ConstMap.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgCodec.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Frames/FrInputApi.h"
#include "Engine/Frames/FrInternal.h"
#include "Ui/Game/GmApi.h"
#include "Ui/WorldMap/GmMapTest.h"
#include "Ui/WorldMap/GmMapTileCache.h"
#include "Ui/WorldMap/GmMapWindow.h"
#include "tests/Dx9/Dx9FrameCapture.h"
#include "tests/Dx9/Dx9StackSupport.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kWidth = 512, kHeight = 384;
constexpr uint32_t kTileColour[2] = {0xFFD04020u, 0xFF20A0E0u};
constexpr uint32_t kArrowColour = 0xFF40E040u;

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }
bool Near(uint32_t a, uint32_t b, int tolerance = 16) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int(Channel(a, s)) - int(Channel(b, s))) > tolerance) return false;
    return true;
}

// A picture of one colour, in a format and size, as a DDS file under a packed name.
void StorePicture(const wchar_t* name, ImgFormat format, uint32_t side, uint32_t colour) {
    ImgMipChain* image = GrImageCreate(format, {side, side}, 1, nullptr);
    uint8_t* level = ImgMemLevels(image)[0];
    if (format == ImgFormat::Dxt1) {
        for (uint32_t b = 0; b < (side / 4) * (side / 4); ++b) {
            uint32_t words[2];
            ImgDxtEncodeSolidColor(words, colour, false);
            std::memcpy(level + 8 * b, words, 8);
        }
    } else {
        for (uint32_t p = 0; p < side * side; ++p) std::memcpy(level + 4 * p, &colour, 4);
    }
    ImgBytes bytes;
    ASSERT_EQ(GrImageSaveMemory(&bytes, L"dds", image, nullptr, format, {side, side}, 1), 1u);
    GrImageFree(image);
    int err = -1;
    HFile f = FileOpenArchiveFile(HArchive::None, FileIdFromName(name), 0, kFileAccessWrite, &err);
    ASSERT_NE(f, HFile::None);
    EXPECT_EQ(FileWriteAll(f, bytes.Data(), bytes.Count()), 1);
    HandleClose(f);
}

// The fog ramp: its alpha runs from 0 at the left edge (unexplored: the ground below shows
// through) to 255 at the right (explored), 256 x 4 texels.
void StoreRamp() {
    ImgMipChain* image = GrImageCreate(ImgFormat::Argb8888, {256, 4}, 1, nullptr);
    uint8_t* level = ImgMemLevels(image)[0];
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 256; ++x) {
            const uint32_t c = (x << 24) | 0x00FFFFFFu;
            std::memcpy(level + 4 * (y * 256 + x), &c, 4);
        }
    ImgBytes bytes;
    ASSERT_EQ(GrImageSaveMemory(&bytes, L"dds", image, nullptr, ImgFormat::Argb8888, {256, 4}, 1), 1u);
    GrImageFree(image);
    wchar_t name[8] = {};
    FileIdToName(kGmMapFogRamp, name);
    int err = -1;
    HFile f = FileOpenArchiveFile(HArchive::None, FileIdFromName(name), 0, kFileAccessWrite, &err);
    ASSERT_NE(f, HFile::None);
    EXPECT_EQ(FileWriteAll(f, bytes.Data(), bytes.Count()), 1);
    HandleClose(f);
}

void StoreFile(uint32_t id, ImgFormat format, uint32_t side, uint32_t colour) {
    wchar_t name[8] = {};
    FileIdToName(id, name);
    StorePicture(name, format, side, colour);
}

// The test frame: draws the cache's tiles of a map rectangle over the whole screen.
struct TileScene {
    GmMapTileCache* cache = nullptr;
    uint32_t column = 0, row = 0; // the first of two tiles side by side
    float left = 0.0f, top = 0.0f, width = 1024.0f, height = 768.0f;
};
TileScene* g_scene = nullptr;


intptr_t TileSceneProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgCustomDraw && g_scene && g_scene->cache) {
        TileScene& s = *g_scene;
        GrTransPush(GrStackProjection);
        GrTransPush(GrStackView);
        GrTransLoadIdentity(GrStackView);
        GrTransTranslate(GrStackView, Vector3{-s.left, s.top + s.height, 0.0f});
        GrTransLoadIdentity(GrStackProjection);
        GrTransOrtho(GrStackProjection, Rect{0.0f, 0.0f, s.width, s.height}, 1.0f);
        Array<HGrModel> list;
        for (uint32_t k = 0; k < 2; ++k) s.cache->DrawTile(s.column + k, s.row, 1.0f, &list);

        if (list.Count()) {
            GrModelCaptureTransformsList(list.Count(), list.Data());
            GrDeviceDrawModels(HGrDevice::None, list.Count(), list.Data(), 0);
        }
        GrTransPop(GrStackView, 1);
        GrTransPop(GrStackProjection, 1);
    }
    return FrameDefaultProc(msg, wp, lp);
}

class GmMapDrawWindowTest : public Dx9StackWindow<UiHarness, kWidth, kHeight> {
protected:
    void SetUp() override {
        Dx9StackWindow::SetUp();
        if (HasFatalFailure()) return;
        if (!CharCliCtx()) {
            PropSet(PropSlotCharacter, CharCliContextCreate());
            m_ownCharacter = true;
        }
        if (!MsCliCtx()) {
            PropSet(PropSlotMission, MissionCliContextCreate());
            m_ownMission = true;
        }
        GmContextCreate();
    }
    void TearDown() override {
        GmContextDestroy();
        if (m_ownMission) {
            MissionCliContextDestroy(PropGet(PropSlotMission));
            PropSet(PropSlotMission, nullptr);
        }
        if (m_ownCharacter) {
            CharCliContextDestroy(PropGet(PropSlotCharacter));
            PropSet(PropSlotCharacter, nullptr);
        }
        Dx9StackWindow::TearDown();
    }
    std::vector<uint32_t> Shot() { return Dx9FrameCapture(device, kWidth, kHeight); }
    // The pixel under a point of the screen (units; y grows upward).
    static uint32_t At(const std::vector<uint32_t>& pixels, FramePoint p) {
        const FrameSize screen = FrameGetScreenSize();
        const uint32_t x = uint32_t(p.x / (screen.w / kWidth));
        const uint32_t y = uint32_t((screen.h - p.y) / (screen.h / kHeight));
        return pixels[std::min(y, kHeight - 1) * kWidth + std::min(x, kWidth - 1)];
    }
    bool m_ownCharacter = false, m_ownMission = false;
};

TEST_F(GmMapDrawWindowTest, TilesShowTheirPicturesWhereExploredAndFogElsewhere) {
    // Two named tiles side by side.
    const ConstWorldRow* w = ConstWorldGet(0);
    uint32_t column = w->width0, row = 0;
    for (uint32_t r = 0; r < w->height0 && column == w->width0; ++r)
        for (uint32_t c = 0; c + 1 < w->width0; ++c)
            if (ConstWorldMapGetTile(0, 0, c, r) && ConstWorldMapGetTile(0, 0, c + 1, r)) {
                column = c, row = r;
                break;
            }
    ASSERT_LT(column, w->width0);
    for (uint32_t k = 0; k < 2; ++k)
        StorePicture(ConstWorldMapGetTile(0, 0, column + k, row), ImgFormat::Dxt1, 512, kTileColour[k]);
    StoreRamp();
    // World 0's grid: 256 cells a row; the first tile's 16 x 16 cells explored.
    CharCliContext* ch = CharCliCtx();
    ch->exploredMap.width = 256;
    ch->exploredMap.height = 288;
    ch->exploredMap.bits.assign(8 * 288, 0);
    for (uint32_t y = row * 16; y < row * 16 + 16; ++y)
        for (uint32_t x = column * 16; x < column * 16 + 16; ++x) ch->exploredMap.bits[y * 8 + x / 32] |= 1u << (x % 32);

    GmMapTileCache cache(0);
    TileScene scene;
    scene.cache = &cache;
    scene.column = column;
    scene.row = row;
    scene.left = float(column * 512);
    scene.top = float(row * 512) - 128.0f;
    g_scene = &scene;
    // One map unit per screen unit over the whole screen; a frame that draws itself (style 0x40).
    const FrameSize screenSize = FrameGetScreenSize();
    ASSERT_GE(screenSize.w, 720.0f);
    scene.width = screenSize.w;
    scene.height = screenSize.h;
    const FrameId f = CreateAt(&TileSceneProc, FrameRect{0, 0, screenSize.w, screenSize.h}, 0x40, 7);
    FrameSetCustomDraw(f, 1);
    for (uint32_t k = 0; k < 2; ++k) cache.Request(column + k, row, 0.0f);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (cache.GetLoadingCount() && std::chrono::steady_clock::now() < until) {
        cache.Update(0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(cache.GetLoadingCount(), 0u);
    cache.Update(0.25f); // faded in
    ASSERT_NE(cache.GetModel(column, row), HGrModel::None);
    Step(0.016f);
    // On a grey back buffer, so that a tile that is not drawn shows.
    const uint32_t grey = 0xFF808080u;
    GrDeviceClear(device, GrClearTarget | GrClearDepth, &grey);
    const std::vector<uint32_t> px = Dx9FrameCapture(device, kWidth, kHeight, 0);
    const FrameSize screen = FrameGetScreenSize();
    // Map y = row * 512 + 256 lies 384 units below the screen's top.
    const float y = screen.h - 384.0f;
    const uint32_t explored = At(px, FramePoint{256.0f, y}), fogged = At(px, FramePoint{700.0f, y});
    EXPECT_TRUE(Near(explored, kTileColour[0])) << std::hex << explored;
    // Far from the explored block the fog hides the picture: the ground below shows.
    EXPECT_TRUE(Near(fogged, grey)) << std::hex << fogged;
    // The second tile's cells next to the explored block are half lit: between the two.
    const uint32_t edge = At(px, FramePoint{512.0f + 4.0f, y});
    EXPECT_FALSE(Near(edge, grey, 24)) << std::hex << edge;
    EXPECT_FALSE(Near(edge, kTileColour[1], 24)) << std::hex << edge;
    g_scene = nullptr;
    FrameDestroy(f);
    Dispatch(kEvtShutdown, nullptr, 0);
}

TEST_F(GmMapDrawWindowTest, TheArrowOfAStandAloneWindowStandsAtItsCentre) {
    StoreFile(kMapWindowArrowTexture, ImgFormat::Argb8888, 64, kArrowColour);
    // Map 16 of world 2 is current (its area lies inside the world's bounds); no player agent:
    // the view stands at the area's centre, and so does the arrow.
    MsCliCtx()->mapId = 16;
    const FrameId f = CreateAt(&MapWindowProc, FrameRect{256, 192, 768, 576}, 0, 41);
    ASSERT_NE(MapWindowGet(f), nullptr);
    for (int i = 0; i < 3; ++i) Step(0.016f);
    const std::vector<uint32_t> px = Shot();
    const uint32_t centre = At(px, FramePoint{512.0f, 384.0f});
    EXPECT_TRUE(Near(centre, kArrowColour)) << std::hex << centre;
    // Far from the centre (the arrow is 32 units wide): no arrow.
    const uint32_t aside = At(px, FramePoint{512.0f + 120.0f, 384.0f});
    EXPECT_FALSE(Near(aside, kArrowColour)) << std::hex << aside;
    FrameDestroy(f);
    Dispatch(kEvtShutdown, nullptr, 0);
}

} // namespace
