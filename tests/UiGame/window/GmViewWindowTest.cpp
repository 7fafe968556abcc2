// The in-game view on the whole stack (Direct3D 9 in a window, tests/support/UiGameWindow.h):
// the services announce the demo map and the player's character as the server's messages do,
// the "Game" frame shows the loading screen, loads the map and, once the character is ready,
// creates the view, which draws the world through the map, terrain, agent-view, model and sound
// modules (sound on the null device) from the game camera; the loading screen fades. Holding
// the forward key walks the character along the camera's heading over the demo's ground and
// the camera follows it. A table window covers the
// world where it stands; an error line pops up in its red and fades after its time. Three hits
// in a row stand as three health numbers over the character; its death greys the world and its
// revival brings the colours back.
#include "tests/support/UiGameWindow.h"

#include "Const/ConstKey.h"
#include "Dn/Dn.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/Gr/PostProcManager.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewTest.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Game/GmWalk.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Text/TextApi.h"
#include "Ui/Game/LdFrame.h"
#include "Ui/Game/LdFrameTest.h"

#include "Core/PrApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapFrame.h"
#include "tests/support/UiArtStore.h"
#include "Ui/At/AtApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <thread>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uigame_gm_view_window_test {

namespace {

constexpr uint32_t kPlayer = 1;
constexpr AgentId kAgent = 40;
constexpr uint32_t kMission = 10;
// On the ground west of the water line at the map's centre.
constexpr Vector2 kStart{-800.0f, 0.0f};
// The demo's haze colour, which the map clears to above the horizon.
constexpr uint32_t kHaze = 0x608080u;

// The water of the demo: blue well above red and green.
bool IsWater(uint32_t c) {
    const uint32_t r = UiGamePicture::Channel(c, 16), g = UiGamePicture::Channel(c, 8), b = UiGamePicture::Channel(c, 0);
    return b > r + 30 && b > g + 10;
}
// Neither the haze nor the water: the character or the ground.
bool IsSolid(uint32_t c) { return c != kHaze && !IsWater(c); }

class GmViewWindowTest : public UiGameWindowFixture {
protected:
    void SetUp() override {
        UiGameWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        DnSetEnabled(0); // no file client: requests for missing files are dropped
        BindClientUi();
        FrameKeyBindingsSet(kFrameKeyBindingCount, ConstKeyGetDefaults());
        CreateGame();
    }
    void TearDown() override {
        DnSetEnabled(1);
        UiGameWindowFixture::TearDown();
    }
    // The loading screen, the map entry at the map's centre (the map lies around the origin),
    // the player's character there facing west, up the slope from the water line.
    void Enter() {
        const UiLoadingArgs loading{kMission, 0, 0}; // {map id, reuse the view, wait for files}
        Broadcast(kUiMsgLoadingScreen, &loading);
        ASSERT_NE(FrameGetChild(Game(), kUiGameLoading), 0u) << "no loading screen";
        EnterDemoMap(kPlayer, kMission, kStart.x, kStart.y);
        if (HasFatalFailure()) return;
        AnnouncePlayer(kPlayer, kAgent, kStart.x, kStart.y, Vector2{-1.0f, 0.0f});
    }
    // The physical key the default bindings give a command.
    static uint32_t KeyOfCommand(uint32_t command) {
        uint32_t cursor = 0, key = 0;
        EXPECT_EQ(FrameKeyFindBound(command, &cursor, &key), 1u) << command;
        return key;
    }
    // The character's pixels: the solid pixels of the picture's middle third.
    static bool CharacterAtCentre(const UiGamePicture& p, float* cx, float* cy) {
        const UiGamePicture middle = [&] {
            UiGamePicture m = p;
            for (uint32_t y = 0; y < p.height; ++y)
                for (uint32_t x = 0; x < p.width; ++x)
                    if (x < p.width / 3 || x >= 2 * p.width / 3 || y < p.height / 4 || y >= 3 * p.height / 4)
                        m.pixels[y * p.width + x] = kHaze;
            return m;
        }();
        uint32_t n = 0;
        return middle.Centre(&IsSolid, cx, cy, &n) && n > 50;
    }
};

TEST_F(GmViewWindowTest, TheLoadingScreenFadesTheViewShowsTheCharacterAndForwardWalksItAlongTheCameraHeading) {
    // The services' requests leave through a keyed game connection, as in the game.
    ASSERT_TRUE(ConnectGame()) << gamePeer.Error();
    Enter();
    if (HasFatalFailure()) return;
    EXPECT_EQ(CharCliGetControlledAgent(), kAgent);
    EXPECT_EQ(AgentViewGetType(kAgent), uint32_t(kAgentViewCharacter));
    // The services reach the agent the server created through their table of calls into the
    // agent world, as the client binds it.
    SvcPathPos at{};
    SvcN().AgentGetPosition(&at, kAgent);
    EXPECT_EQ(SvcN().AgentIsValid(kAgent), 1);
    EXPECT_NEAR(at.x, kStart.x, 1.0f);
    EXPECT_NEAR(at.y, kStart.y, 1.0f);
    ASSERT_NE(FrameGetChild(Game(), kUiGameView), 0u) << "no in-game view";
    // The loading screen was told to close when the view came: it fades over 1.5 s.
    Advance(1.0f);
    EXPECT_NE(FrameGetChild(Game(), kUiGameLoading), 0u) << "the loading screen went before its fade ended";
    Advance(1.0f);
    EXPECT_EQ(FrameGetChild(Game(), kUiGameLoading), 0u) << "the loading screen is still there after its fade";
    // The camera behind the character (east of it, toward the water), looking west at it.
    const GmViewState& view = GmViewStateGet();
    EXPECT_GT(view.eye.x, kStart.x + 100.0f);
    EXPECT_NEAR(view.eye.y, kStart.y, 1.0f);
    float cx = 0, cy = 0;
    const UiGamePicture first = Shot();
    ASSERT_TRUE(CharacterAtCentre(first, &cx, &cy)) << "no character in the middle of the picture";
    // The character in its own colour: the view steps the composites, which build its armour.
    EXPECT_GE(first.Count(kWidth / 3, kHeight / 4, 2 * kWidth / 3, 3 * kHeight / 4, &UiGamePicture::ShowsPlayer), 50u)
        << std::hex << first.At(uint32_t(cx), uint32_t(cy)) << ": the character is not in its colour";
    EXPECT_NEAR(cx, kWidth / 2.0f, kWidth / 20.0f);
    EXPECT_NEAR(cy, kHeight / 2.0f, kHeight / 6.0f);
    // The lowest part of the picture is the ground before the character, in its textures'
    // colours: the agent shadow's picture, drawn from about a second on, does not leave the
    // terrain's draw hazed.
    const uint32_t groundRows = kHeight / 8, groundPixels = kWidth * groundRows;
    EXPECT_GE(first.Count(0, kHeight - groundRows, kWidth, kHeight, &IsSolid), groundPixels * 9 / 10)
        << std::hex << first.At(kWidth / 2, kHeight - 1) << ": the ground is not drawn";
    // Forward held for a second, the server's clock running: walking steers toward a goal 768
    // inches ahead along the camera's heading (west), the character walks that way over the
    // demo's ground and the camera follows it.
    const PathPos from = AgentGetPosition(kAgent);
    const Vector3 eyeBefore = view.eye;
    const uint32_t forward = KeyOfCommand(kGmWalkCmdForward);
    Key(forward);
    AdvanceLive(0.5f);
    const GmWalkState& walk = GmWalkGetState();
    EXPECT_EQ(walk.held.forward, 1u);
    EXPECT_NEAR(walk.lastGoal.x, kStart.x - kGmWalkGoalDistance, 5.0f);
    EXPECT_NEAR(walk.lastGoal.y, kStart.y, 5.0f);
    AdvanceLive(0.5f);
    KeyUp(forward);
    AdvanceLive(0.1f);
    EXPECT_EQ(walk.held.forward, 0u);
    const PathPos to = AgentGetPosition(kAgent);
    const float walked = from.x - to.x;
    // About a second at the running speed (300 inches a second).
    EXPECT_GT(walked, 200.0f) << "the character did not walk west";
    EXPECT_LT(walked, 400.0f);
    EXPECT_LT(std::fabs(to.y - from.y), walked / 10.0f) << "the character left the camera's heading";
    EXPECT_NEAR(eyeBefore.x - view.eye.x, walked, walked / 10.0f) << "the camera did not follow";
    EXPECT_NEAR(view.eye.y, to.y, 5.0f);
    // A second picture: the character, in its colour, still in the middle.
    const UiGamePicture second = Shot();
    ASSERT_TRUE(CharacterAtCentre(second, &cx, &cy)) << "the character left the middle of the picture";
    EXPECT_NEAR(cx, kWidth / 2.0f, kWidth / 20.0f);
    EXPECT_NEAR(cy, kHeight / 2.0f, kHeight / 6.0f);
    EXPECT_GE(second.Count(kWidth / 3, kHeight / 4, 2 * kWidth / 3, 3 * kHeight / 4, &UiGamePicture::ShowsPlayer), 50u)
        << "the character is not in its colour after walking";
}

// The loading screen with the map's picture (a picture file in the archive, one colour) behind
// it and the download bar, empty and then full as the downloader's progress reports it.
TEST_F(GmViewWindowTest, TheLoadingScreenShowsTheMapPictureAndTheDownloadBar) {
    constexpr uint32_t kPicture = 0xFFA020F0u;
    StoreSolidImage(LdMapPictureFile(kMission), {1024, 512}, kPicture);
    static uint32_t s_percent = 0;
    static LdFrameLinks links{};
    links = LdFrameBoundLinks();
    links.GetProgress = [](uint32_t* stamp, uint32_t* percent, uint32_t* phase, uint32_t* bytes, uint32_t* rate,
                           uint32_t* filesLeft) {
        *stamp = 1 + s_percent;
        *percent = s_percent;
        *phase = 2;
        *bytes = 10240 * s_percent;
        *rate = 2048;
        *filesLeft = 3;
    };
    LdFrameTestSetLinks(&links);
    const UiLoadingArgs loading{kMission, 0, 0};
    Broadcast(kUiMsgLoadingScreen, &loading);
    const FrameId screen = FrameGetChild(Game(), kUiGameLoading);
    ASSERT_NE(screen, 0u);
    Advance(0.5f);
    const UiGamePicture empty = Shot();
    // The picture fills the screen below the top band and away from the texts.
    const uint32_t picture = kPicture & 0xFFFFFFu;
    EXPECT_GE(empty.Count(kWidth / 10, kHeight / 3, kWidth * 9 / 10, kHeight * 2 / 3,
                          [&](uint32_t c) { return c == picture; }),
              (kWidth * 8 / 10) * (kHeight / 3) * 9 / 10)
        << std::hex << empty.At(kWidth / 2, kHeight / 2);
    // The bar (child 2) fills as the progress reaches 100 %.
    s_percent = 100;
    Advance(0.5f);
    const UiGamePicture full = Shot();
    const FrameId bar = FrameGetChild(screen, kLdChildBar);
    ASSERT_NE(bar, 0u);
    const struct FrameRect r = FrameGetFrameRect(bar), screenRect = FrameGetFrameRect(screen);
    const float sx = kWidth / (screenRect.x2 - screenRect.x1), sy = kHeight / (screenRect.y2 - screenRect.y1);
    const uint32_t x1 = uint32_t(r.x1 * sx) + 1, x2 = uint32_t(r.x2 * sx) - 1;
    // UI rectangles are y-up: the bar sits just above the bottom edge.
    const uint32_t y1 = kHeight - uint32_t(r.y2 * sy), y2 = kHeight - uint32_t(r.y1 * sy);
    ASSERT_LT(x1 + 10, x2);
    ASSERT_LT(y1, y2);
    EXPECT_GT(y1, kHeight * 3 / 4) << "the bar is not at the bottom";
    uint32_t changed = 0, outside = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const bool differs = empty.At(x, y) != full.At(x, y);
            if (x >= x1 && x < x2 && y >= y1 && y < y2) changed += differs ? 1 : 0;
            else if (y < y1 - 2 || y > y2 + 2) outside += differs ? 1 : 0;
        }
    EXPECT_GE(changed, 10u) << "the bar did not show the new progress";
    EXPECT_EQ(outside, 0u) << "the progress changed the picture away from the bar and its lines";
    // Outside the bar the picture stays.
    EXPECT_EQ(full.At(kWidth / 2, kHeight / 2), picture);
    LdFrameTestSetLinks(nullptr);
}

// A table window ("Attributes": caption style, both resize corners) with a skin made by the
// uiart tool's builder over the drawn demo map: where the window stands its body covers the
// world; closing it gives the world back.
TEST_F(GmViewWindowTest, ATableWindowCoversTheWorldWhereItStandsAndClosingItRestoresIt) {
    constexpr uint32_t kBody = 0xFF00FFu, kStrip = 0xFFFF00u;
    std::map<uint32_t, UiArtColours> art;
    std::vector<HGrTexture> textures;
    struct Release {
        std::vector<HGrTexture>& list;
        ~Release() {
            for (HGrTexture t : list) GrTextureClose(t);
        }
    } release{textures};
    UiArtStore("texture 134711 128 128 ARGB8888\n  fill FFFF00FF\n  border 16 FF00FFFF\nend\n"
               "texture 134731 128 32 ARGB8888\n  fill FFFFFF00\n  border 4 FF0000FF\nend\n"
               "texture 134733 64 16 ARGB8888\n  cells 16 16 FF00FF00 FF00C000 FF008000\nend\n",
               &art, &textures);
    Enter();
    if (HasFatalFailure()) return;
    Advance(2.0f); // the loading screen's fade
    const FrameId view = GmViewGet();
    ASSERT_NE(view, 0u);
    // The window's slot, in UI units from the left and the top: x 100 to 600, y 100 to 450.
    const PrPlacement stored{kPrPlaceAnchorLow1 | kPrPlaceAnchorLow2, {100.0f, 100.0f, 600.0f, 450.0f}};
    PrSetPlacement(54, &stored);
    const UiGamePicture world = Shot();
    const FrameId w = GmViewWindowOpen(view, kGmWinAttributes, 1, 0);
    ASSERT_NE(w, 0u);
    const UiGamePicture covered = Shot();
    // The window's rectangle in pixels (UI rectangles are y-up), its body inside the borders and
    // below the caption strip.
    const struct FrameRect r = FrameGetFrameRect(w);
    // UI units to pixels.
    const FrameSize screen = FrameGetScreenSize();
    const float sx = kWidth / screen.w, sy = kHeight / screen.h;
    EXPECT_NEAR(r.x1, 100.0f, 1.0f);
    EXPECT_NEAR(r.x2, 600.0f, 1.0f);
    EXPECT_NEAR(screen.h - r.y2, 100.0f, 1.0f);
    EXPECT_NEAR(screen.h - r.y1, 450.0f, 1.0f);
    const uint32_t x1 = uint32_t(r.x1 * sx) + 10, x2 = uint32_t(r.x2 * sx) - 10;
    const uint32_t y1 = kHeight - uint32_t(r.y2 * sy) + 16, y2 = kHeight - uint32_t(r.y1 * sy) - 8;
    ASSERT_LT(x1 + 100, x2);
    ASSERT_LT(y1 + 80, y2);
    const uint32_t area = (x2 - x1) * (y2 - y1);
    auto differs = [](const UiGamePicture& a, const UiGamePicture& b, uint32_t xa, uint32_t ya, uint32_t xb, uint32_t yb) {
        uint32_t n = 0;
        for (uint32_t y = ya; y < yb; ++y)
            for (uint32_t x = xa; x < xb; ++x) n += a.At(x, y) != b.At(x, y) ? 1 : 0;
        return n;
    };
    EXPECT_GE(covered.Count(x1, y1, x2, y2, [&](uint32_t c) { return c == kBody; }), area * 9 / 10)
        << std::hex << covered.At((x1 + x2) / 2, (y1 + y2) / 2);
    EXPECT_GE(world.Count(x1, y1, x2, y2, [&](uint32_t c) { return c != kBody; }), area * 9 / 10)
        << "the world itself shows the skin's colour";
    EXPECT_GT(covered.Count(0, 0, kWidth, kHeight, [&](uint32_t c) { return c == kStrip; }), 100u) << "no caption strip";
    // Away from the window (its left, a strip of the picture) the world stays.
    EXPECT_LE(differs(world, covered, 0, 0, uint32_t(r.x1 * sx) - 10, kHeight), kHeight * 2u);
    EXPECT_EQ(PrGetPlacementVisible(54), 1u);

    GmViewWindowOpen(view, kGmWinAttributes, 0, 0);
    EXPECT_EQ(GmViewWindowGet(view, kGmWinAttributes), 0u);
    EXPECT_EQ(PrGetPlacementVisible(54), 0u);
    const UiGamePicture restored = Shot();
    EXPECT_EQ(restored.Count(0, 0, kWidth, kHeight, [&](uint32_t c) { return c == kBody || c == kStrip; }), 0u);
    EXPECT_LE(differs(world, restored, x1, y1, x2, y2), area / 20) << "the world did not come back";
}

// With the interface hidden (the screenshot key without its modifier, a start with the "noui"
// switch: the shown counter below zero) the window over the world goes and the world itself
// stays drawn where it was: the view is one of the frames drawn without the interface (a frame
// that draws nothing leaves the last picture, window and all, in the back buffer).
TEST_F(GmViewWindowTest, WithTheInterfaceHiddenTheWorldIsStillDrawnAndTheWindowsAreNot) {
    constexpr uint32_t kBody = 0xFF00FFu;
    std::map<uint32_t, UiArtColours> art;
    std::vector<HGrTexture> textures;
    struct Release {
        std::vector<HGrTexture>& list;
        ~Release() {
            for (HGrTexture t : list) GrTextureClose(t);
        }
    } release{textures};
    UiArtStore("texture 134711 128 128 ARGB8888\n  fill FFFF00FF\n  border 16 FF00FFFF\nend\n", &art, &textures);
    Enter();
    if (HasFatalFailure()) return;
    Advance(2.0f); // the loading screen's fade
    const FrameId view = GmViewGet();
    ASSERT_NE(view, 0u);
    const PrPlacement stored{kPrPlaceAnchorLow1 | kPrPlaceAnchorLow2, {100.0f, 100.0f, 600.0f, 450.0f}};
    PrSetPlacement(54, &stored);
    ASSERT_NE(GmViewWindowOpen(view, kGmWinAttributes, 1, 0), 0u);
    const uint32_t groundRows = kHeight / 8, groundPixels = kWidth * groundRows;
    const UiGamePicture shown = Shot();
    ASSERT_GT(shown.Count(0, 0, kWidth, kHeight, [&](uint32_t c) { return c == kBody; }), 1000u) << "no window";
    ASSERT_GE(shown.Count(0, kHeight - groundRows, kWidth, kHeight, &IsSolid), groundPixels * 9 / 10);
    FrameUiShow(0);
    const UiGamePicture hidden = Shot();
    FrameUiShow(1);
    EXPECT_EQ(hidden.Count(0, 0, kWidth, kHeight, [&](uint32_t c) { return c == kBody; }), 0u)
        << "the window is drawn with the interface hidden";
    EXPECT_GE(hidden.Count(0, kHeight - groundRows, kWidth, kHeight, &IsSolid), groundPixels * 9 / 10)
        << std::hex << hidden.At(kWidth / 2, kHeight - 1) << ": the world is not drawn with the interface hidden";
}

// The error line (a chat line on channel 7) pops up in its red over the world, is replaced by
// the next one, and fades out once its 1.5 s have passed: the world shows again.
TEST_F(GmViewWindowTest, TheErrorLineShowsInItsRedOverTheWorldAndFadesAfterItsTime) {
    Enter();
    if (HasFatalFailure()) return;
    Advance(2.0f); // the loading screen's fade
    const FrameId view = GmViewGet();
    ASSERT_NE(view, 0u);
    // The error colour (252, 66, 59), with room for the glyphs' edges.
    const auto errorRed = [](uint32_t c) {
        const int r = int(UiGamePicture::Channel(c, 16)), g = int(UiGamePicture::Channel(c, 8)),
                  b = int(UiGamePicture::Channel(c, 0));
        return r > 200 && g > 30 && g < 110 && b > 20 && b < 100;
    };
    // The line's text decoded (other texts of the session may stay pending: bounded).
    const auto decode = [] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (FrTextPendingCount() != 0 && std::chrono::steady_clock::now() < until) {
            TextUpdate(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    const UiGamePicture world = Shot();
    const CommCliChatLine line{7, TextEncode(3)};
    // The line's place: a band across the upper middle of the view (the popup form is the
    // content's; here the test places it).
    const FrameSize screen = FrameGetScreenSize();
    const auto place = [&] {
        const FrameId text = FrameGetChild(view, kGmViewChildErrorText);
        ASSERT_NE(text, 0u);
        FrameSetRect(text, FramePoint{screen.w * 0.1f, screen.h * 0.55f}, FrameSize{screen.w * 0.8f, screen.h * 0.2f});
    };
    Broadcast(0x1000007E, &line);
    place();
    Advance(0.1f);
    decode();
    const UiGamePicture shown = Shot();
    const uint32_t before = world.Count(0, 0, kWidth, kHeight, errorRed);
    EXPECT_GE(shown.Count(0, 0, kWidth, kHeight, errorRed), before + 8) << "no red error line";
    // Nothing red above the band.
    const uint32_t bandTop = uint32_t(kHeight * 0.25f) - 2, bandBottom = uint32_t(kHeight * 0.45f) + 2;
    EXPECT_LE(shown.Count(0, 0, kWidth, bandTop, errorRed), before + 2);
    EXPECT_GE(shown.Count(0, bandTop, kWidth, bandBottom, errorRed), before + 8) << "the line is not in its band";
    // A second line 1.0 s later replaces the first and starts its time again: at 2.0 s after
    // the first it still shows. (It is another text: a text control made anew with the coded
    // text of one just destroyed draws nothing yet.)
    Advance(1.0f);
    const CommCliChatLine line2{7, TextEncode(2)};
    Broadcast(0x1000007E, &line2);
    Advance(0.016f); // the first line's frame leaves
    place();
    Advance(1.0f);
    decode();
    EXPECT_GE(Shot().Count(0, bandTop, kWidth, bandBottom, errorRed), before + 8)
        << "the second line went with the first one's time";
    // 1.5 s and the 1.5 s fade later nothing red is left.
    Advance(2.5f);
    EXPECT_LE(Shot().Count(0, 0, kWidth, kHeight, errorRed), before + 2) << "the error line did not fade";
}

// The health numbers' digit atlas: 12 cells of a 4 x 4 grid of 16 x 16 texels, each glyph a solid
// square of its own colour in the left half of its cell (cells 10 and 11: minus and plus).
constexpr uint32_t kGlyphColours[12] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFFFF00FFu, 0xFF00FFFFu,
                                        0xFFFF8000u, 0xFF8000FFu, 0xFF00FF80u, 0xFF80FF00u, 0xFFFFFFFFu, 0xFF000000u};
std::string DigitAtlas(uint32_t file) {
    std::string s = "texture " + std::to_string(file) + " 64 64 ARGB8888\n  fill 00000000\n";
    char line[80];
    for (uint32_t j = 0; j < 12; ++j) {
        std::snprintf(line, sizeof line, "  rect %u %u 8 12 %08X\n", (j % 4) * 16 + 1, (j / 4) * 16 + 2,
                      unsigned(kGlyphColours[j]));
        s += line;
    }
    return s + "end\n";
}
// Three hits in a row over the character: three health numbers (+4, +6, +7) stand over it side
// by side, each in its glyph's colour; none replaces the one before.
TEST_F(GmViewWindowTest, ThreeHitsInARowOverTheCharacterShowThreeNumbers) {
    std::map<uint32_t, UiArtColours> art;
    std::vector<HGrTexture> textures;
    struct Release {
        std::vector<HGrTexture>& list;
        ~Release() {
            for (HGrTexture t : list) GrTextureClose(t);
        }
    } release{textures};
    // The digits are made with the view: the atlas goes in first.
    UiArtStore(DigitAtlas(265565) + DigitAtlas(265567), &art, &textures);
    if (HasFatalFailure()) return;
    Enter();
    if (HasFatalFailure()) return;
    Advance(2.0f); // the loading screen's fade
    ASSERT_NE(GmViewGet(), 0u);
    const UiGamePicture world = Shot();
    const int32_t values[3] = {4, 6, 7};
    for (int32_t value : values) {
        const AtModelNumberInfo hit{kAgent, 0, nullptr, 0, 0, 0, 0, 0, 0, value};
        Broadcast(0x1000000F, &hit);
    }
    Advance(0.3f);
    const UiGamePicture shown = Shot();
    // Each number's digit in its glyph's hue (the numbers fade, so the ground or the character
    // shows through): +4 magenta, +6 orange, +7 purple.
    struct Number {
        int32_t value;
        bool (*hue)(uint32_t);
    };
    static const Number numbers[3] = {
        {4, [](uint32_t c) { return UiGamePicture::Channel(c, 16) > 150 && UiGamePicture::Channel(c, 0) > 120 && UiGamePicture::Channel(c, 8) < 60; }},
        {6, [](uint32_t c) {
             const uint32_t g = UiGamePicture::Channel(c, 8);
             return UiGamePicture::Channel(c, 16) > 150 && g > 80 && g < 170 && UiGamePicture::Channel(c, 0) < 60;
         }},
        {7, [](uint32_t c) {
             const uint32_t r = UiGamePicture::Channel(c, 16);
             return r > 80 && r < 160 && UiGamePicture::Channel(c, 8) < 80 && UiGamePicture::Channel(c, 0) > 150;
         }},
    };
    std::vector<float> columns;
    for (const Number& n : numbers) {
        const uint32_t before = world.Count(0, 0, kWidth, kHeight, n.hue);
        EXPECT_GE(shown.Count(0, 0, kWidth, kHeight, n.hue), before + 8) << "no number " << n.value;
        float cx = 0, cy = 0;
        uint32_t count = 0;
        if (shown.Centre(n.hue, &cx, &cy, &count)) columns.push_back(cx);
    }
    // Side by side over the character, each in a column of its own.
    ASSERT_EQ(columns.size(), 3u);
    std::sort(columns.begin(), columns.end());
    EXPECT_GT(columns[1] - columns[0], 4.0f);
    EXPECT_GT(columns[2] - columns[1], 4.0f);
    EXPECT_NEAR((columns[0] + columns[2]) / 2, kWidth / 2.0f, kWidth / 8.0f);
}

// How coloured a picture is: the sum over its pixels of the spread of their channels.
uint64_t Colourfulness(const UiGamePicture& p) {
    uint64_t sum = 0;
    for (uint32_t c : p.pixels) {
        const uint32_t r = UiGamePicture::Channel(c, 16), g = UiGamePicture::Channel(c, 8), b = UiGamePicture::Channel(c, 0);
        sum += std::max({r, g, b}) - std::min({r, g, b});
    }
    return sum;
}

// The own character's death greys the world (the death tint's saturation 0.4 fading in over 4 s)
// and its revival brings the colours back within a few seconds.
TEST_F(GmViewWindowTest, TheOwnDeathGreysTheWorldAndRevivalBringsItsColoursBack) {
    const bool started = PostProcIsInitialised() != 0;
    if (!started) PostProcInit();
    struct Stop {
        bool started;
        ~Stop() {
            if (!started) PostProcShutdown();
        }
    } stop{started};
    ASSERT_NE(PostProcIsInitialised(), 0u) << "no post-processing on this device";
    Enter();
    if (HasFatalFailure()) return;
    Advance(2.0f); // the loading screen's fade
    ASSERT_NE(GmViewGet(), 0u);
    const uint64_t alive = Colourfulness(Shot());
    ASSERT_GT(alive, uint64_t(kWidth) * kHeight * 10) << "the world has no colour to lose";
    Broadcast(kAvNotifyDied, nullptr);
    Advance(10.0f);
    const uint64_t dead = Colourfulness(Shot());
    EXPECT_LT(dead, alive * 6 / 10) << "the world kept its colours after the death";
    Broadcast(kAvNotifyRisen, nullptr);
    Advance(4.0f);
    const uint64_t risen = Colourfulness(Shot());
    EXPECT_GT(risen, alive * 9 / 10) << "the colours did not come back";
}

// The water mirrors the world the camera sees: the character at the water line, the camera
// over the water looking back at it, every drawn frame runs the map's reflection pass and the
// water below the character shows its mirror image. Without the pass (the view's
// agent-environment step left out) the water keeps what its reflection held before: the two
// frozen frames differ on the water below the character, hardly anywhere else.
// Run after the tests above (which enter and leave the map), it also shows that the ground drawn
// after the reflection pass does not take the sky's blending.
TEST_F(GmViewWindowTest, TheWaterBelowTheCharacterMirrorsIt) {
    GmViewLinks withoutReflection = GmViewBoundLinks();
    withoutReflection.MapAgentEnvironment = [](Array<HGrModel>*, float) {};
    GmViewTestSetLinks(&withoutReflection);
    struct Restore {
        ~Restore() { GmViewTestSetLinks(nullptr); }
    } restore;
    const UiLoadingArgs loading{kMission, 0, 0};
    Broadcast(kUiMsgLoadingScreen, &loading);
    constexpr Vector2 kShore{-60.0f, 0.0f};
    EnterDemoMap(kPlayer, kMission, kShore.x, kShore.y);
    if (HasFatalFailure()) return;
    AnnouncePlayer(kPlayer, kAgent, kShore.x, kShore.y, Vector2{-1.0f, 0.0f});
    if (HasFatalFailure()) return;
    Advance(2.0f); // the loading screen's fade
    // Reflections of the agents, props, zones and ground (the options' second level).
    const uint32_t quality = MapGetOption(1);
    MapSetOption(1, 2);
    struct RestoreQuality {
        uint32_t q;
        ~RestoreQuality() { MapSetOption(1, q); }
    } restoreQuality{quality};
    const GmViewState& state = GmViewStateGet();
    EXPECT_GT(state.eye.x, 0.0f) << "the camera is not over the water";
    const MapReflectCounts before = MapGetReflectCounts();
    const UiGamePicture off = Shot(0.0f);
    EXPECT_EQ(MapGetReflectCounts().asked, before.asked);
    GmViewTestSetLinks(nullptr);
    const UiGamePicture on = Shot(0.0f);
    EXPECT_EQ(MapGetReflectCounts().asked, before.asked + 1) << "a drawn frame without the reflection pass";
    EXPECT_EQ(MapGetReflectCounts().drawn, before.drawn + 1) << "the water was not in view";
    const UiGamePicture still = Shot(0.0f);
    uint32_t water = 0, changedOnWater = 0, changedElsewhere = 0, unsteady = 0, sumX = 0, sumY = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const bool onWater = IsWater(off.At(x, y)) || IsWater(on.At(x, y));
            const bool changed = off.At(x, y) != on.At(x, y);
            water += onWater;
            if (onWater && changed) {
                ++changedOnWater;
                sumX += x;
                sumY += y;
            }
            changedElsewhere += !onWater && changed;
            unsteady += on.At(x, y) != still.At(x, y);
        }
    ASSERT_GE(water, kWidth * kHeight / 10) << "little water in the picture";
    EXPECT_EQ(unsteady, 0u) << "the frozen frame is not steady";
    // The mirrored character: on the water below it, around the picture's middle column.
    ASSERT_GE(changedOnWater, 300u) << "the reflection did not change the water";
    EXPECT_NEAR(float(sumX) / float(changedOnWater), kWidth / 2.0f, kWidth / 8.0f);
    EXPECT_GT(float(sumY) / float(changedOnWater), kHeight * 0.7f);
    EXPECT_LE(changedElsewhere, changedOnWater / 10) << "the reflection changed the picture away from the water";
}

} // namespace

} // namespace uigame_gm_view_window_test
