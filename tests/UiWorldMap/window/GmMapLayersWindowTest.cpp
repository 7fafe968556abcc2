// The map window of a mission map on the whole drawing stack (Direct3D 9 in a window over the
// demo map, tests/support/UiGameWindow.h), its state set by the character service's own message
// handlers as the game server sends it: the world's tile pictures show where the explored-map
// messages opened cells and the base picture elsewhere, a marker's icon stands at its world
// position (tinted by its team colour when it has one), and the party flag stands where the
// server placed it.
#include "tests/support/UiGameWindow.h"

#include "Client/Svc/Char/ChCliHero.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Const/ConstMap.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgMem.h"
#include "Ui/Game/GmApi.h"
#include "Ui/WorldMap/GmMapTest.h"
#include "Ui/WorldMap/GmMapTileCache.h"
#include "Ui/WorldMap/GmMapWindow.h"
#include "Ui/WorldMap/GmMapWindowLayers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiworldmap_gm_map_layers_window_test {

namespace {

constexpr uint32_t kTileColour = 0xFFD04020u, kBaseColour = 0xFF2050A0u;
constexpr uint32_t kIconColour = 0xFF30E030u, kFlagColour = 0xFFF0F0F0u;
constexpr uint32_t kIconFile = 5201;
constexpr uint32_t kMap = 16; // a map of world 2 whose area lies inside the world's bounds
constexpr struct FrameRect kWindow{150, 100, 650, 500}; // inside the 800 x 600 screen

bool Near(uint32_t a, uint32_t b, int tolerance = 24) {
    for (int s = 0; s < 24; s += 8) {
        const int x = int((a >> s) & 0xFF), y = int((b >> s) & 0xFF);
        if (x - y > tolerance || y - x > tolerance) return false;
    }
    return true;
}

class GmMapLayersWindowTest : public UiGameWindowFixture {
protected:
    void SetUp() override {
        UiGameWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        LoadDemoMap();
        if (HasFatalFailure()) return;
        GmContextCreate();
        GmMapWindowLayersInstall();
        MsCliCtx()->mapId = kMap;
        MsCliCtx()->instanceType = 1;
        // One hero: the flag layer is made on a mission map where heroes can be flagged.
        CharCliHeroArgs a{};
        a.code = 116;
        a.fields[0] = 1;
        a.name = L"Tamsin";
        HeroDataAdd(&a);
        HeroActivate(1, 0x0201, 0, 1);
        StoreSolidImage(kMapWindowArrowTexture, {32, 32}, 0x00000000u);
        StoreSolidImage(kIconFile, {32, 32}, kIconColour);
        StoreSolidImage(kGmMapFlagTexture, {64, 64}, kFlagColour);
        StoreRamp();
    }
    void TearDown() override {
        if (window) FrameDestroy(window);
        GmContextDestroy();
        UiGameWindowFixture::TearDown();
    }
    // A DXT1 picture of one colour under a packed name.
    void StoreDxt1(const wchar_t* name, uint32_t side, uint32_t colour) {
        ImgMipChain* image = GrImageCreate(ImgFormat::Dxt1, {side, side}, 1, nullptr);
        uint8_t* level = ImgMemLevels(image)[0];
        for (uint32_t b = 0; b < (side / 4) * (side / 4); ++b) {
            uint32_t words[2];
            ImgDxtEncodeSolidColor(words, colour, false);
            std::memcpy(level + 8 * b, words, 8);
        }
        ImgBytes bytes;
        ASSERT_EQ(GrImageSaveMemory(&bytes, L"dds", image, nullptr, ImgFormat::Dxt1, {side, side}, 1), 1u);
        GrImageFree(image);
        StoreFile(FileIdFromName(name), 0, std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Count()));
    }
    // The fog ramp: transparent at its unexplored end, opaque at its explored end.
    void StoreRamp() {
        ImgMipChain* image = GrImageCreate(ImgFormat::Argb8888, {256, 4}, 1, nullptr);
        auto* p = reinterpret_cast<uint32_t*>(ImgMemLevels(image)[0]);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 256; ++x) p[y * 256 + x] = (x << 24) | 0x00FFFFFFu;
        ImgBytes bytes;
        ASSERT_EQ(GrImageSaveMemory(&bytes, L"dds", image, nullptr, ImgFormat::Argb8888, {256, 4}, 1), 1u);
        GrImageFree(image);
        StoreFile(kGmMapFogRamp, 0, std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Count()));
    }
    // Every base picture of the world in one colour, and the tiles of the map's area in another
    // (stored before the window asks for them: the tile cache does not ask twice for a missing
    // file).
    void StoreWorld() {
        const MapWindowPlace place = MapWindowPlaceOf(*ConstMissionGet(kMap), 1, false, mapRect);
        const ConstWorldRow* w = ConstWorldGet(place.world);
        for (uint32_t y = 0; y < w->height1; ++y)
            for (uint32_t x = 0; x < w->width1; ++x)
                if (const wchar_t* name = ConstWorldMapGetTile(place.world, 1, x, y)) StoreDxt1(name, 64, kBaseColour);
        uint32_t stored = 0;
        for (uint32_t y = place.area.y0 / 512; y <= place.area.y1 / 512 && y < w->height0; ++y)
            for (uint32_t x = place.area.x0 / 512; x <= place.area.x1 / 512 && x < w->width0; ++x)
                if (const wchar_t* name = ConstWorldMapGetTile(place.world, 0, x, y)) {
                    StoreDxt1(name, 512, kTileColour);
                    ++stored;
                }
        ASSERT_GT(stored, 0u);
        ASSERT_LT(stored, 100u);
    }
    // The pixel under a content point of the window (-1 to 1, y up).
    uint32_t AtContent(const UiGamePicture& p, Vector2 c) {
        uint32_t x1, y1, x2, y2;
        Pixels(window, &x1, &y1, &x2, &y2);
        const float x = float(x1) + (c.x + 1.0f) * 0.5f * float(x2 - x1);
        const float y = float(y1) + (1.0f - c.y) * 0.5f * float(y2 - y1);
        return p.At(uint32_t(x), uint32_t(y));
    }
    // The content point (-1 to 1, y up) of a world point as the window shows it now.
    static Vector2 ContentOf(const CMapWindowView& view, Vector2 world) {
        const Vector2 m = view.WorldToMap(world), e = view.GetExtent(), c = view.spring.current;
        return {(m.x - c.x) * 2.0f / e.x, (c.y - m.y) * 2.0f / e.y};
    }
    // Draws until the tile cache has loaded what the window asked for and faded it in (bounded:
    // the files load on the platform's worker).
    template <class Ready>
    UiGamePicture Settle(Ready ready) {
        UiGamePicture p = Shot();
        for (int i = 0; i < 400 && !ready(p); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            p = Shot();
        }
        for (int i = 0; i < 20; ++i) Shot(0.05f); // faded in
        return Shot();
    }
    FrameId window = 0;
};

TEST_F(GmMapLayersWindowTest, ExploredTilesMarkersAndThePartyFlagFromTheServer) {
    StoreWorld();
    window = CreateAt(&MapWindowProc, kWindow, 0, 41);
    ASSERT_NE(window, 0u);
    CMapWindow* w = MapWindowGet(window);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->view, nullptr);
    CMapWindowView& view = *w->view;
    // The view settles on its centre first (it eases there).
    for (int i = 0; i < 40; ++i) Shot(0.05f);
    // Points of the window, as content points, and their world positions.
    const Vector2 explored{-0.5f, 0.4f}, unexplored{0.6f, -0.6f}, marker{-0.5f, -0.2f}, tinted{0.1f, -0.5f},
        flag{0.5f, 0.5f};
    const auto world = [&](Vector2 c) { return view.MapToWorld(view.ContentToMap(c)); };
    // The explored grid: 32 map units a cell; the cells around `explored` and `marker` opened.
    const ConstWorldRow* row = ConstWorldGet(view.world);
    const uint32_t cols = (row->width0 * 512 / 32 + 31) / 32 * 32, rows = row->height0 * 512 / 32;
    ASSERT_EQ(svctest::SvcMsg(139).U(cols).U(rows).U(0).Deliver(), 1);
    for (Vector2 c : {explored, marker}) {
        const Vector2 m = view.ContentToMap(c);
        for (int dy = -3; dy <= 3; dy += 3)
            for (int dx = -3; dx <= 3; dx += 3)
                ASSERT_EQ(svctest::SvcMsg(140).U(uint32_t(m.x / 32.0f) + dx).U(uint32_t(m.y / 32.0f) + dy).Deliver(), 1);
    }
    // Two markers (the second shown where unexplored, with team colour 1) and the party flag.
    const Vector2 we = world(explored), wm = world(marker), wt = world(tinted), wf = world(flag);
    ASSERT_EQ(svctest::SvcMsg(141).U(1).F(wm.x).F(wm.y).U(0).U(0).U(0).U(kIconFile).Str(L"").Deliver(), 1);
    ASSERT_EQ(svctest::SvcMsg(141).U(2).F(wt.x).F(wt.y).U(0).U(1).U(kGmMapMarkerUnexploredShown).U(kIconFile).Str(L"")
                  .Deliver(),
              1);
    ASSERT_EQ(svctest::SvcMsg(103).F(wf.x).F(wf.y).U(0).Deliver(), 1);
    const UiGamePicture p = Settle([&](const UiGamePicture& now) {
        return Near(AtContent(now, ContentOf(view, we)), kTileColour, 40);
    });
    const auto at = [&](Vector2 c, Vector2 world) {
        const Vector2 now = ContentOf(view, world);
        EXPECT_NEAR(now.x, c.x, 0.02f);
        EXPECT_NEAR(now.y, c.y, 0.02f);
        return AtContent(p, now);
    };
    const uint32_t atExplored = at(explored, we), atUnexplored = AtContent(p, unexplored);
    EXPECT_TRUE(Near(atExplored, kTileColour)) << std::hex << atExplored;
    EXPECT_TRUE(Near(atUnexplored, kBaseColour)) << std::hex << atUnexplored;
    const uint32_t atMarker = at(marker, wm), atTinted = at(tinted, wt), atFlag = at(flag, wf);
    EXPECT_TRUE(Near(atMarker, kIconColour)) << std::hex << atMarker;
    EXPECT_FALSE(Near(atTinted, kIconColour, 8)) << std::hex << atTinted << ": no tint";
    EXPECT_FALSE(Near(atTinted, kBaseColour, 24)) << std::hex << atTinted << ": no marker";
    EXPECT_TRUE(Near(atFlag, kFlagColour, 40)) << std::hex << atFlag;
    // Beside the flag (32 units wide), no flag.
    EXPECT_FALSE(Near(AtContent(p, {flag.x + 0.3f, flag.y}), kFlagColour, 40));
}

} // namespace

} // namespace uiworldmap_gm_map_layers_window_test
