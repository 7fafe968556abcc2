// The world map frame on a Direct3D 9 window, over world 2 with pictures of one colour stored
// for three location tags' images: each tag's image shows at its location; zoomed in on the
// active quest's location, its name is green; a press on its tag opens the information panel,
// whose thumbnail shows the map's picture (the solid stand-in: the table names none) and whose
// wedge darkens the ground between panel and tag.
#include "tests/UiWorldMap/WorldMapFrameSupport.h"

#include "Base/rtl/File.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Img/ImgMem.h"
#include "Ui/WorldMap/GmMapCtlLocationTag.h"
#include "Ui/WorldMap/GmMapInfo.h"
#include "Ui/WorldMap/GmMapTest.h"
#include "Ui/WorldMap/GmMapWorld.h"
#include "tests/Dx9/Dx9FrameCapture.h"
#include "tests/Dx9/Dx9StackSupport.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace worldmaptest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiworldmap_gm_map_world_window_test {

// A neighbour may include <windows.h> first, whose function FrameRect hides the type.
using FrameRect = struct ::FrameRect;

namespace {

constexpr uint32_t kWidth = 512, kHeight = 384;

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }
bool Near(uint32_t a, uint32_t b, int tolerance = 24) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int(Channel(a, s)) - int(Channel(b, s))) > tolerance) return false;
    return true;
}
uint32_t Brightness(uint32_t c) { return Channel(c, 0) + Channel(c, 8) + Channel(c, 16); }

// A picture of one colour under a file id (A8R8G8B8, w x h).
void StoreFile(uint32_t id, uint32_t w, uint32_t h, uint32_t colour) {
    ImgMipChain* image = GrImageCreate(ImgFormat::Argb8888, {w, h}, 1, nullptr);
    uint8_t* level = ImgMemLevels(image)[0];
    for (uint32_t p = 0; p < w * h; ++p) std::memcpy(level + 4 * p, &colour, 4);
    ImgBytes bytes;
    ASSERT_EQ(GrImageSaveMemory(&bytes, L"dds", image, nullptr, ImgFormat::Argb8888, {w, h}, 1), 1u);
    GrImageFree(image);
    wchar_t name[8] = {};
    FileIdToName(id, name);
    int err = -1;
    HFile f = FileOpenArchiveFile(HArchive::None, FileIdFromName(name), 0, kFileAccessWrite, &err);
    ASSERT_NE(f, HFile::None);
    EXPECT_EQ(FileWriteAll(f, bytes.Data(), bytes.Count()), 1);
    HandleClose(f);
}

class GmMapWorldWindowTest : public WorldMapFrameKit<Dx9StackWindow<GmPrefsHarness, kWidth, kHeight>> {
protected:
    // The texts the frame and the panel show.
    std::string StringSource() const override {
        return "language 0\n2 -\n3 Torvelin\n7 .\n24 Cancel\n40 Close\n510 %str1% [%str2%]\n687 Travel\n"
               "688 Map of %str1%\n689 World map\n693 Unclaimed\n697 Ports\n698 Hold the button to zoom\n";
    }
    // Decodes the texts the strings above hold (the district lists' texts are not among them
    // and stay pending: a bounded wait), then draws.
    std::vector<uint32_t> Shot() {
        for (int i = 0; i < 200 && FrTextPendingCount() != 0; ++i) {
            TextUpdate(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Step(0.016f);
        return Dx9FrameCapture(device, kWidth, kHeight);
    }
    static uint32_t At(const std::vector<uint32_t>& pixels, FramePoint p) {
        const FrameSize screen = FrameGetScreenSize();
        const uint32_t x = uint32_t(p.x / (screen.w / kWidth));
        const uint32_t y = uint32_t((screen.h - p.y) / (screen.h / kHeight));
        return pixels[std::min(y, kHeight - 1) * kWidth + std::min(x, kWidth - 1)];
    }
    static FramePoint Centre(FrameId f) {
        const FrameRect r = FrameGetFrameRect(f);
        return FramePoint{(r.x1 + r.x2) / 2.0f, (r.y1 + r.y2) / 2.0f};
    }
    // Whether any pixel of a frame's rectangle is near the colour.
    static bool AnyIn(const std::vector<uint32_t>& pixels, FrameId f, uint32_t colour) {
        const FrameRect r = FrameGetFrameRect(f);
        for (float y = r.y1; y < r.y2; y += 0.5f)
            for (float x = r.x1; x < r.x2; x += 0.5f)
                if (Near(At(pixels, FramePoint{x, y}), colour, 60)) return true;
        return false;
    }
};

TEST_F(GmMapWorldWindowTest, TagsNamesPanelAndWedge) {
    // Three maps of the test's own; the first is the active quest's.
    const uint32_t maps[3] = {700, 701, 702};
    struct Tag {
        uint32_t type, image, file, w, h, colour;
        uint32_t x, y;
    };
    // A town (image 21), an outpost of type 10 (image 22) and one of type 13 (image 23).
    const Tag tags[3] = {{1, 21, 175167, 256, 128, 0xFFE03030u, 1500, 1200},
                         {10, 22, 175169, 128, 64, 0xFF3030E0u, 1800, 1250},
                         {13, 23, 175171, 256, 128, 0xFFE0E030u, 1550, 1450}};
    for (uint32_t i = 0; i < 3; ++i) {
        StoreFile(tags[i].file, tags[i].w, tags[i].h, tags[i].colour);
        Map(maps[i], 2, tags[i].type, 0, tags[i].x, tags[i].y);
    }
    // The table names no map pictures: the thumbnail shows its solid stand-in.
    ASSERT_EQ(ConstMissionGet(maps[0])->image, 0u);
    const uint32_t thumbColour = 0xFFFF00FFu;
    SetQuestMap(maps[0]);
    ms->mapId = 16;
    const FrameSize screen = FrameGetScreenSize();
    const FrameId frame = CreateAt(&MapWorldProc, FrameRect{0, 0, screen.w, screen.h}, 0xA0, 133, 2);
    CMapWorld* world = MapWorldGet(frame);
    ASSERT_NE(world, nullptr);
    FrameSend(frame, 70, 1, 0);
    Advance(0.3f);
    ASSERT_EQ(world->state, uint32_t(kMapWorldWorldView));
    // Zoomed in on the quest's location: every tag shows its own image at its location point,
    // the names show, the quest's in green.
    const Vector2 q = world->MapToFrame({float(tags[0].x), float(tags[0].y)});
    MoveTo(q.x, q.y);
    Press(0);
    Release(0);
    Advance(0.7f);
    ASSERT_EQ(world->state, uint32_t(kMapWorldMapView));
    std::vector<uint32_t> px = Shot();
    for (uint32_t i = 0; i < 3; ++i) {
        const FrameId label = FrameGetChild(frame, kMapWorldChildTagFirst + maps[i]);
        ASSERT_NE(label, 0u) << i;
        const FrameId layer = FrameGetChild(FrameGetChild(label, 0), kGmMapTagLayerChild);
        ASSERT_NE(layer, 0u) << i;
        const Vector2 at = world->MapToFrame({float(tags[i].x), float(tags[i].y)});
        const FramePoint c = Centre(layer);
        EXPECT_NEAR(c.x, at.x, 2.0f) << i;
        EXPECT_NEAR(c.y, at.y, 40.0f) << i;
        const uint32_t seen = At(px, c);
        EXPECT_TRUE(Near(seen, tags[i].colour)) << i << " " << std::hex << seen;
    }
    const FrameId questLabel = FrameGetChild(frame, kMapWorldChildTagFirst + maps[0]);
    ASSERT_NE(questLabel, 0u);
    const FrameId name = FrameGetChild(questLabel, 1);
    ASSERT_NE(name, 0u);
    EXPECT_TRUE(FrameIsShown(name));
    EXPECT_TRUE(AnyIn(px, name, kGmMapLabelQuestColour));
    // A press on the tag opens the panel beside it.
    const FrameId tag = FrameGetChild(questLabel, 0);
    PressOn(tag);
    Release(0);
    Step(0.016f);
    const FrameId panel = FrameGetChild(frame, kMapWorldChildInfo);
    ASSERT_NE(panel, 0u);
    px = Shot();
    const FrameId thumb = FrameGetChild(panel, kMapInfoChildThumb);
    ASSERT_NE(thumb, 0u);
    const FrameRect tr = FrameGetFrameRect(thumb);
    const uint32_t seen = At(px, FramePoint{(tr.x1 + tr.x2) / 2.0f, tr.y2 - (tr.y2 - tr.y1) / 4.0f});
    EXPECT_TRUE(Near(seen, thumbColour)) << std::hex << seen;
    // The wedge: a point a little below the line from the tag to the panel's near corner
    // (inside the wedge's first triangle) is darker with the panel shown than without.
    const Vector2 P = MapInfoGet(panel)->pointerTarget;
    const FrameRect pr = FrameGetFrameRect(panel);
    const FramePoint corner{P.x < (pr.x1 + pr.x2) / 2.0f ? pr.x1 : pr.x2, P.y < (pr.y1 + pr.y2) / 2.0f ? pr.y1 : pr.y2};
    const FramePoint probe{P.x + 0.5f * (corner.x - P.x), P.y + 0.4f * (corner.y - P.y)};
    FrameShow(panel, 0);
    const std::vector<uint32_t> before = Shot();
    FrameShow(panel, 1);
    px = Shot();
    EXPECT_LT(Brightness(At(px, probe)), Brightness(At(before, probe))) << std::hex << At(px, probe) << " "
                                                                        << At(before, probe);
    FrameDestroy(frame);
    Dispatch(kEvtShutdown, nullptr, 0);
}

} // namespace

} // namespace uiworldmap_gm_map_world_window_test
