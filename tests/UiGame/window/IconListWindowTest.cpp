// Shared icon picture lists on the whole drawing stack (Direct3D 9 in a window,
// tests/support/UiGameWindow.h): the target display's clear button, a start menu icon and a
// party search row's request icon (on listings a loopback game server sends) each draw their
// cell from a list of their own module over uiart-made art of one colour, and the art shows in
// that colour over a grey ground. A list
// that modulated the ground by the cells' colour drew them at a fraction of their brightness
// (over black, not at all).
#include "tests/support/UiGameWindow.h"

#include "Ui/Game/GmTarget.h"
#include "Ui/Party/PtSearchList.h"
#include "Ui/Social/GmStartMenuIcon.h"
#include "tests/support/UiArtStore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uigame_icon_list_window_test {

namespace {

constexpr Color32 kGround = 0xFF8090A0u;

bool NearArt(uint32_t a, uint32_t b) {
    for (uint32_t shift : {0u, 8u, 16u})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 3) return false;
    return true;
}

// A party search listing (message 479) with its id.
std::string Listing(uint16_t id, const std::u16string& leader) {
    return GamePeerMessage(479)
        .U16(id)
        .U16(3) // district
        .U8(1)  // language
        .U8(2)  // members
        .U8(0)  // second count
        .U8(1)  // kind
        .U8(0)  // flags
        .Text(u"Heading north")
        .Text(leader)
        .U8(1)
        .U8(0)
        .U8(20)
        .U32(id)
        .Bytes();
}

class IconListWindowTest : public UiGameWindowFixture {
public:
    void TearDown() override {
        for (FrameId f : frames)
            if (FrameIsValid(f)) FrameDestroy(f);
        frames.clear();
        for (HGrTexture t : textures) GrTextureClose(t);
        textures.clear();
        UiGameWindowFixture::TearDown();
    }
    std::map<uint32_t, UiArtColours> art;
    std::vector<HGrTexture> textures;
    std::vector<FrameId> frames;
};

} // namespace

TEST_F(IconListWindowTest, EachListShowsItsArtInItsOwnColour) {
    struct Case {
        const char* name;
        uint32_t file, width, height, colour;
        // Creates the control at (x, y) with its art showing; answers the frame whose whole
        // rectangle the art covers.
        FrameId (*make)(IconListWindowTest& t, float x, float y);
    };
    static uint32_t s_kind = 3;
    const Case cases[] = {
        {"target clear button", 293019, 64, 16, 0x20A020u,
         [](IconListWindowTest& t, float x, float y) {
             return t.CreateAt(&GmTargetButtonProc, {x, y, x + 64, y + 64}, 0, kGmTargetClear);
         }},
        {"start menu icon", kGmStartMenuIconArt, 256, 256, 0xC06020u,
         [](IconListWindowTest& t, float x, float y) {
             return t.CreateAt(&GmStartMenuIconProc, {x, y, x + 72, y + 72}, kGmStartMenuIconStyleNoTip, 1,
                               reinterpret_cast<intptr_t>(&s_kind));
         }},
        {"party search request icon", 265576, 128, 16, 0x3060C0u,
         [](IconListWindowTest& t, float x, float y) {
             // Listing 7, which the own listing (1) has asked to join: the row shows "sent".
             const FrameId row = t.CreateAt(&PtSearchRowProc, {x, y, x + 300, y + 40}, 0, 7, 7);
             if (!row) return FrameId(0);
             t.frames.push_back(row);
             return FrameGetChild(row, kPtSearchRowChildIcon);
         }},
    };
    std::string description;
    for (const Case& c : cases)
        description += "texture " + std::to_string(c.file) + " " + std::to_string(c.width) + " " +
                       std::to_string(c.height) + " ARGB8888\n  fill FF" + [&] {
                           char hex[8];
                           std::snprintf(hex, sizeof hex, "%06X", c.colour);
                           return std::string(hex);
                       }() + "\nend\n";
    UiArtStore(description, &art, &textures);
    if (HasFatalFailure()) return;
    const std::string search = Listing(1, u"Orla Venn") + Listing(7, u"Tamsin Roe") +
                               GamePeerMessage(480).U16(1).Bytes() + GamePeerMessage(477).U16(1).U16(7).Bytes();
    ASSERT_TRUE(ConnectGame({{AuthPeerStep::Send, search}})) << gamePeer.Error();
    ASSERT_TRUE(Pump([] { return PtSearchRequestState(7) == kPtSearchRequestSent; })) << gamePeer.Error();

    std::vector<FrameId> shown;
    float x = 40;
    for (const Case& c : cases) {
        const FrameId f = c.make(*this, x, 200);
        ASSERT_NE(f, 0u) << c.name;
        frames.push_back(f);
        shown.push_back(f);
        x += 320;
    }
    Advance(0.1f);
    GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &kGround);
    const UiGamePicture p = Shot();
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        ASSERT_TRUE(FrameIsShown(shown[k])) << c.name;
        uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        Pixels(shown[k], &x1, &y1, &x2, &y2);
        ASSERT_GT(x2, x1 + 4) << c.name;
        ASSERT_GT(y2, y1 + 3) << c.name;
        const uint32_t centre = p.At((x1 + x2) / 2, (y1 + y2) / 2);
        EXPECT_PRED2(NearArt, centre, c.colour) << c.name << std::hex << ": " << centre;
        // The whole rectangle but its edges shows the art.
        EXPECT_GE(p.Count(x1, y1, x2, y2, [&](uint32_t px) { return NearArt(px, c.colour); }) * 5,
                  (x2 - x1) * (y2 - y1) * 4)
            << c.name;
    }
}

} // namespace uigame_icon_list_window_test
