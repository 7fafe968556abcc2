// The guild pages of the vendor window on the whole drawing stack (Direct3D 9 in a window,
// tests/support/UiGameWindow.h), bound as the program binds them, the guild and the carried gold
// told to the services through their own handlers, the requests read at a loopback game server:
// the tabard editor draws its emblem cells with the selected one's border, a click on another
// cell moves the border and enables Accept for the changed design (and back), and Accept sends
// the price and the seven design words; the doll wears the design, its emblem and background
// colours changing on screen as they are picked; the guild service page sends its purchase with
// the price in the request's one-byte field. Art made by the uiart tool's builder, the figure's
// tabard piece in the model tool's language, texts in a font of solid blocks made by the fnt
// tool's encoder.
// The controls' headers come before the window fixture's, which brings in the system's.
#include "Base/rtl/Random.h"
#include "Const/ConstItem.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTex.h"
#include "Ui/Skill/GmCtlColorPick.h"
#include "Ui/Vendor/VnGuildService.h"
#include "Ui/Vendor/VnGuildTabard.h"

#include "tests/support/UiArtFiles.h"
#include "tests/support/UiGameWindow.h"
#include "tests/UiGuild/GuildFeed.h"
#include "tests/UiSocial/ItemFeed.h"
#include "tests/UiSocial/window/BlockFont.h"
#include "tests/UiVendor/VendorFeed.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uivendor_vn_guild_window_test {

namespace {

constexpr Color32 kClear = 0xFF102030u;
constexpr struct FrameRect kVendorRect{20, 20, 1000, 740};
constexpr uint32_t kPrice = 300, kGuild = 3;
// The emblem cells' art: cell 1 the highlight (a square in the corner), cell 2 the frame and
// the border of a cell not selected, cell 3 the border of the selected cell.
constexpr uint32_t kCellArt = 61201, kBorderPlain = 0x404040, kBorderSelected = 0xFF00FF, kHighlight = 0xFFFF00;
// The guild's tabard: emblem 0, which stands first in the picker.
constexpr uint32_t kTabard[7] = {0x38, 0x5A, 0xF2, 2, 5, 0, 3};

bool Near(uint32_t pixel, uint32_t rgb) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((pixel >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > 16) return false;
    return true;
}

// The emblem art's colour, and a mark in its upper part that shows which way the cells turn it.
// The art is twice the cell's size: the cells show its second level.
constexpr uint32_t kEmblemArt = 0x806040, kEmblemMark = 0x101010;
// The mark on the cell-sized level: x 36-52, y 12-24.
constexpr uint32_t kMark[4] = {36, 12, 52, 24};

// A colour of emblem art as the emblem cells show it: in the lightest shade of the last hue.
uint32_t EmblemShown(uint32_t rgb) {
    ConstColorAdjust a{};
    ConstColorGetAdjust(15, 15, &a);
    const ImgSize size{4, 4};
    ImgMipChain* image = GrImageCreate(ImgFormat::Argb8888, size, 1, nullptr);
    auto* px = reinterpret_cast<uint32_t*>(ImgMemLevels(image)[0]);
    for (uint32_t i = 0; i < 16; ++i) px[i] = 0xFF000000u | rgb;
    const HGrTexture t = GrTextureCreateFromImage(image, ImgFormat::Argb8888, size, 1, kGrTexModifiable);
    GrImageFree(image);
    GrTextureAdjustColor(t, a.brightness, a.contrast, a.hue, a.saturation, a.value);
    uint32_t w = 0, h = 0, n = 0, flags = 0;
    DdiTextureDescribe(GrTextureGetId(t), &w, &h, &n, &flags); // runs what is still queued
    ImgFormat f{};
    ImgSize s{0, 0};
    const ImgMipChain* adjusted = GrTextureGetImage(t, &f, &s, nullptr);
    const uint32_t c = adjusted && f == ImgFormat::Argb8888 ? reinterpret_cast<const uint32_t*>(ImgMemLevels(adjusted)[0])[0]
                                                             : 0xDEADBEEFu;
    GrTextureClose(t);
    return c & 0xFFFFFFu;
}

// The tabard piece of the player's figure: a square tube around the body (which stands 40 wide
// and 100 high), textured with the whole emblem picture (the composite's third texture).
std::string TabardPiece() {
    std::string positions, uvs, indices, normals;
    const float corners[4][2][2] = {{{-25, -25}, {25, -25}}, {{25, -25}, {25, 25}}, {{25, 25}, {-25, 25}}, {{-25, 25}, {-25, -25}}};
    char buffer[200];
    for (uint32_t q = 0; q < 4; ++q) {
        const auto& c = corners[q];
        std::snprintf(buffer, sizeof buffer, " %g %g -10  %g %g -10  %g %g -95  %g %g -95", c[0][0], c[0][1], c[1][0], c[1][1],
                      c[1][0], c[1][1], c[0][0], c[0][1]);
        positions += buffer;
        uvs += " 0 1  1 1  1 0  0 0";
        const uint32_t b = q * 4;
        std::snprintf(buffer, sizeof buffer, " %u %u %u  %u %u %u  %u %u %u  %u %u %u", b, b + 1, b + 2, b, b + 2, b + 3, b,
                      b + 2, b + 1, b, b + 3, b + 2);
        indices += buffer;
    }
    for (uint32_t i = 0; i < 16; ++i) normals += " 0 0 -1";
    return "names 3003 tabard.tga\n"
           "geometry\n"
           "  signature 0x4C41\n"
           "  blit 1\n"
           "  texgroup 0 1 0 0\n"
           "    texref 1 0 0 0 0 3\n"
           "  geoset material=0\n"
           "    positions" + positions + "\n"
           "    normalv" + normals + "\n"
           "    texsets 1\n"
           "    uv" + uvs + "\n"
           "    indices" + indices + "\n"
           "    groups 8:1 8:1\n"
           "    bones 0 1\n"
           "  end\n"
           "end\n";
}

class VnGuildWindowTest : public UiGameWindowFixture {
protected:
    std::string StringSource() const override {
        return UiGameWindowFixture::StringSource() +
               "34 Random\n35 Accept\n765 Gold\n766 Platinum\n967 Cancel\n982 Buy\n985 Services\n1027 Design\n"
               "1028 Pattern\n1029 Emblem\n1030 Background\n1031 Pattern colour\n1036 Tabard\n";
    }
    void SetUp() override {
        UiGameWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        guildfeed::Prepare();
        guildfeed::CaptureSends(false); // the requests leave through the game connection
        RandomSeed(77, 88);
        std::string art = "texture " + std::to_string(kCellArt) + " 256 64 ARGB8888\n  fill 00000000\n";
        char line[160];
        const struct { uint32_t cell, rgb; } borders[] = {{2, kBorderPlain}, {3, kBorderSelected}};
        // Borders 10 texels wide along the four edges of cells 2 and 3.
        for (const auto& b : borders) {
            const uint32_t x = b.cell * 64;
            const uint32_t rects[4][4] = {{x, 0, 64, 10}, {x, 54, 64, 10}, {x, 0, 10, 64}, {x + 54, 0, 10, 64}};
            for (const auto& r : rects) {
                std::snprintf(line, sizeof line, "  rect %u %u %u %u FF%06X\n", r[0], r[1], r[2], r[3], b.rgb);
                art += line;
            }
        }
        std::snprintf(line, sizeof line, "  rect 64 0 16 16 FF%06X\nend\n", kHighlight);
        art += line;
        for (uint32_t e = 0; e < 4; ++e)
            {
            std::snprintf(line, sizeof line, "texture %u 128 128 ARGB8888\n  fill FF%06X\n  rect %u %u %u %u FF%06X\nend\n",
                          ConstEmblemGetImage(e), kEmblemArt, kMark[0] * 2, kMark[1] * 2, (kMark[2] - kMark[0]) * 2,
                          (kMark[3] - kMark[1]) * 2, kEmblemMark);
            art += line;
        }
        art += "texture 111776 128 64 ARGB8888\n  fill FF808080\nend\n";
        UiArtWriteFiles(art);
        UseBlockFont(m_dir);
        if (HasFatalFailure()) return;
        BindClientUi();
        vendorfeed::Controlled(true);
    }
    void TearDown() override {
        if (m_vendor && FrameIsValid(m_vendor)) FrameDestroy(m_vendor);
        vendorfeed::Controlled(false);
        guildfeed::DropItems();
        guildfeed::Finish();
        UiGameWindowFixture::TearDown();
    }
    UiGamePicture Cleared(Color32 clear = kClear) {
        GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &clear);
        return Shot();
    }
    // The pixels near a colour within a frame, two pixels in from its edges (where the
    // neighbours' pixels may reach on rounding).
    uint32_t ColourIn(const UiGamePicture& p, FrameId f, uint32_t rgb) {
        uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        Pixels(f, &x1, &y1, &x2, &y2);
        return p.Count(x1 + 2, y1 + 2, x2 > 2 ? x2 - 2 : 0, y2 > 2 ? y2 - 2 : 0, [rgb](uint32_t c) { return Near(c, rgb); });
    }
    void Settle() {
        for (int i = 0; i < 5; ++i) {
            Step(0.05f);
            Cleared();
        }
    }
    // Waits (bounded) until the game server has taken `n` steps after its opening.
    bool Arrived(size_t n) {
        const size_t opening = GamePeer::Opening().size();
        return Pump([&] { return gamePeer.StepsDone() >= opening + n || !gamePeer.Error().empty(); }, 5000) &&
               gamePeer.StepsDone() >= opening + n;
    }
    FrameId OpenPage(const VnPageRecord* record) {
        if (!m_vendor) m_vendor = CreateAt(&VnFrameProc, kVendorRect, 0, 72, 0, L"Vendor");
        const FrameId page = VnFrameAddPage(m_vendor, record);
        Step(0.016f);
        return page;
    }

    HvTempDir m_dir;
    FrameId m_vendor = 0;
};

TEST_F(VnGuildWindowTest, TheEmblemPickedOnScreenMovesTheBorderAndAChangedDesignIsBought) {
    vendorfeed::Guild(kGuild, 'g', L"Lantern Keepers", kTabard);
    guildfeed::Join(kGuild, 'g', 5);
    guildfeed::CarryGold(kPrice);
    const uint32_t changed[7] = {kTabard[0], kTabard[1], kTabard[2], kTabard[3], kTabard[4], 2, kTabard[6]};
    const std::string buy = Sent(62).U32(kPrice).U8(uint8_t(changed[0])).U8(uint8_t(changed[1])).U8(uint8_t(changed[2]))
                                .U8(uint8_t(changed[3])).U8(uint8_t(changed[4])).U16(uint16_t(changed[5]))
                                .U8(uint8_t(changed[6])).Bytes();
    ASSERT_TRUE(ConnectGame({{AuthPeerStep::Expect, "", uint32_t(buy.size())}})) << gamePeer.Error();

    const VnPageRecord record{kVnPageGuildTabard, 5, kPrice, 1};
    const FrameId page = OpenPage(&record);
    ASSERT_NE(page, 0u) << "the tabard page is bound as the program binds it";
    ASSERT_EQ(uint32_t(FrameSend(page, kVnTabardQueryMode, 0, 0)), uint32_t(kVnTabardModeFull));
    // The emblem picker where the page's form puts it: a strip of two rows of cells.
    const FrameId picker = FrameGetChild(page, kVnTabardChildEmblem);
    const FrameId view = FrameGetChild(picker, kVnTabardEmblemChildView);
    ASSERT_NE(view, 0u);
    FrameSetRect(picker, FramePoint{10, 200}, FrameSize{700, 260});
    FrameSetRect(view, FramePoint{0, 0}, FrameSize{700, 260});
    Settle();
    const FrameId list = CtlViewGetContent(view);
    const FrameId accept = FrameGetChild(page, kVnTabardChildAccept);
    const auto cell = [list](uint32_t e) { return FrameGetChild(list, e); };
    ASSERT_TRUE(cell(0) && cell(1) && cell(2) && accept);

    UiGamePicture p = Cleared();
    EXPECT_GE(ColourIn(p, cell(0), kBorderSelected), 20u) << "the guild's emblem is selected";
    EXPECT_GE(ColourIn(p, cell(0), kHighlight), 1u) << "and highlighted";
    EXPECT_EQ(ColourIn(p, cell(1), kBorderSelected), 0u);
    EXPECT_GE(ColourIn(p, cell(1), kBorderPlain), 20u);
    const uint32_t tint = EmblemShown(kEmblemArt);
    ASSERT_NE(tint, 0xDEADBEEFu & 0xFFFFFFu);
    ASSERT_FALSE(Near(tint, kEmblemArt)) << "the tint changes the art";
    for (uint32_t e = 0; e < 3; ++e)
        EXPECT_GE(ColourIn(p, cell(e), tint), 100u) << "emblem " << e << " in its tint " << std::hex << tint;
    // The picture stands turned a quarter turn (x' = 64 - y, y' = x): the mark from the art's
    // upper part shows at the right, and none of it where the art has it. The art's largest
    // level is dropped: the cell shows the whole art, not its upper-left quarter.
    const uint32_t mark = EmblemShown(kEmblemMark);
    ASSERT_FALSE(Near(mark, tint)) << "the mark stands out from the art: " << std::hex << mark << " " << tint;
    for (uint32_t e = 0; e < 3; ++e) {
        uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        Pixels(cell(e), &x1, &y1, &x2, &y2);
        const auto at = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
            const auto sx = [&](uint32_t v) { return x1 + (x2 - x1) * v / 64; };
            const auto sy = [&](uint32_t v) { return y1 + (y2 - y1) * v / 64; };
            return p.Count(sx(a) + 1, sy(b) + 1, sx(c) - 1, sy(d) - 1, [mark](uint32_t c) { return Near(c, mark); });
        };
        EXPECT_GE(at(64 - kMark[3], kMark[0], 64 - kMark[1], kMark[2]), 60u) << "emblem " << e << ": the mark turned";
        EXPECT_EQ(at(kMark[0], kMark[1], kMark[2], kMark[3]), 0u) << "emblem " << e << ": not where the art has it";
    }
    EXPECT_FALSE(FrameIsEnabled(accept)) << "the guild's own design";

    // A click on another cell selects it on screen and makes the design new.
    const struct {
        uint32_t emblem;
        bool acceptOn;
    } picks[] = {{1, true}, {0, false}, {2, true}};
    for (const auto& pick : picks) {
        ClickOn(cell(pick.emblem));
        Settle();
        p = Cleared();
        EXPECT_GE(ColourIn(p, cell(pick.emblem), kBorderSelected), 20u) << pick.emblem;
        for (uint32_t other = 0; other < 3; ++other) {
            if (other == pick.emblem) continue;
            EXPECT_EQ(ColourIn(p, cell(other), kBorderSelected), 0u) << other;
        }
        EXPECT_EQ(FrameIsEnabled(accept) != 0, pick.acceptOn) << pick.emblem;
    }

    FrameNotify(accept, 6, 0, 0);
    Step(0.016f);
    EXPECT_FALSE(FrameIsEnabled(accept)) << "pending";
    ASSERT_TRUE(Arrived(1)) << gamePeer.Error();
    const std::string got = gamePeer.Received();
    ASSERT_GE(got.size(), buy.size()) << nettest::Hex(got);
    EXPECT_EQ(nettest::Hex(got.substr(got.size() - buy.size())), nettest::Hex(buy))
        << "the price and the seven words, the emblem in two bytes";
}

// The guild service purchase as the game server reads it: the service, the price's low byte in
// the request's one-byte field, and an empty list of further values.
TEST_F(VnGuildWindowTest, AServicePurchaseReachesTheGameServerWithTheOneBytePriceField) {
    vendorfeed::Guild(kGuild, 'g', L"Lantern Keepers", kTabard);
    guildfeed::Join(kGuild, 'g', 5);
    constexpr uint32_t kService = 12;
    const uint32_t price = VnGuildServicePrice(kService);
    ASSERT_GT(price, 255u);
    guildfeed::CarryGold(price);
    const std::string purchase = Sent(58).U32(kService).U8(uint8_t(price & 0xFF)).U16(0).Bytes();
    ASSERT_TRUE(ConnectGame({{AuthPeerStep::Expect, "", uint32_t(purchase.size())}})) << gamePeer.Error();
    const VnGuildServiceRecord record{{kVnPageGuildAddService, 5, 0, 1}, 1u << kService, 0};
    const FrameId page = OpenPage(&record.head);
    ASSERT_NE(page, 0u);
    Settle();
    const FrameId buy = FrameGetChild(page, kVnGuildServiceChildBuy);
    ASSERT_TRUE(buy && FrameIsEnabled(buy)) << "the only service is selected and the gold covers it";
    FrameNotify(buy, 6, 0, 0);
    Step(0.016f);
    ASSERT_TRUE(Arrived(1)) << gamePeer.Error();
    const std::string got = gamePeer.Received();
    ASSERT_GE(got.size(), purchase.size()) << nettest::Hex(got);
    EXPECT_EQ(nettest::Hex(got.substr(got.size() - purchase.size())), nettest::Hex(purchase));
}

// The doll wears the design being edited: the tabard on the figure changes where the emblem is
// when the emblem's colour is picked, and over most of its cloth when the background's is.
TEST_F(VnGuildWindowTest, TheDollWearsTheDesignsColours) {
    // The player's figure gets a tabard: the emblem list of its profession names a piece.
    CpsDescription d;
    std::string error;
    ASSERT_TRUE(CpsParse(std::string(cpswindow::kData) + "list 0 1 9 9\nrecord 9 1 0 0=580\n", &d, &error)) << error;
    CompositeDataFree();
    StoreFile(kCompositeDataFileId, 0, CpsEncode(d));
    CompositeDataLoad(kCompositeDataFileId);
    StoreModel(580, TabardPiece());
    // The guild's design: pattern 2 variant 5 (a pattern picture without texels), emblem 1; the
    // art in one brown, which each colour byte turns to a shade of its own.
    constexpr uint32_t kArt = 0xA06040;
    const uint32_t tabard[7] = {0x3C, 0x5A, 0xBC, 2, 5, 1, 0};
    // Block-compressed, as the content has them.
    char art[400];
    std::snprintf(art, sizeof art,
                  "texture %u 256 128 DXT5\n  fill FF%06X\nend\ntexture %u 256 128 DXT5\n  fill 00FFFFFF\nend\n"
                  "texture %u 64 64 DXT5\n  fill FF%06X\nend\n",
                  ConstEmblemGetBackground(tabard[3])->first, kArt, ConstEmblemGetExtra(tabard[4]),
                  ConstEmblemGetImage(tabard[5]), kArt);
    UiArtWriteFiles(art);

    vendorfeed::Guild(kGuild, 'g', L"Lantern Keepers", tabard);
    guildfeed::Join(kGuild, 'g', 5);
    guildfeed::CarryGold(kPrice);
    itemfeed::Player(4, 40); // the player's own character: the doll shows it
    const VnPageRecord record{kVnPageGuildTabard, 5, kPrice, 1};
    const FrameId page = OpenPage(&record);
    ASSERT_NE(page, 0u);
    const FrameId doll = FrameGetChild(page, kVnTabardChildDoll);
    ASSERT_NE(doll, 0u);
    FrameSetRect(doll, FramePoint{500, 40}, FrameSize{400, 400});
    uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // On black; the frames until the figure's textures are in and composed.
    constexpr Color32 kBlack = 0xFF000000u;
    const auto picture = [&] {
        UiGamePicture p;
        for (int i = 0; i < 20; ++i) {
            CompositeUpdate();
            Step(0.05f);
            p = Cleared(kBlack);
        }
        Pixels(doll, &x1, &y1, &x2, &y2);
        return p;
    };
    // The doll's pixels that differ between two pictures.
    const auto changed = [&](const UiGamePicture& a, const UiGamePicture& b) {
        uint32_t n = 0;
        for (uint32_t y = y1; y < y2 && y < a.height; ++y)
            for (uint32_t x = x1; x < x2 && x < a.width; ++x) n += a.At(x, y) != b.At(x, y) ? 1 : 0;
        return n;
    };
    picture(); // the doll's camera settles first
    const UiGamePicture before = picture();
    // The cloth: lit pixels that are neither the black behind nor the figure's red.
    const uint32_t cloth = before.Count(x1, y1, x2, y2, [](uint32_t c) { return c != 0 && !UiGamePicture::ShowsPlayer(c); });
    ASSERT_GE(cloth, 500u) << "the tabard on the figure";
    const uint32_t figure = before.Count(x1, y1, x2, y2, &UiGamePicture::ShowsPlayer);
    EXPECT_GE(figure, 100u) << "the figure shows below the tabard";

    // The emblem takes hue 9 in the colour picker: only the emblem's part of the cloth changes.
    const FrameId colours = FrameGetChild(page, kVnTabardChildColor);
    FrameNotify(FrameGetChild(colours, kVnTabardColorChildEmblem), 6, 0, 0);
    FrameNotify(FrameGetChild(colours, kVnTabardColorChildPick), kGmColorPickChosen, 9, 0);
    const UiGamePicture emblem = picture();
    const uint32_t emblemChanged = changed(before, emblem);
    EXPECT_GE(emblemChanged, 20u) << "the emblem's new colour";
    EXPECT_LT(emblemChanged, cloth / 4) << "the background keeps its colour";

    // The background takes hue 9: most of the cloth changes.
    FrameNotify(FrameGetChild(colours, kVnTabardColorChildBackground), 6, 0, 0);
    FrameNotify(FrameGetChild(colours, kVnTabardColorChildPick), kGmColorPickChosen, 9, 0);
    const UiGamePicture ground = picture();
    EXPECT_GE(changed(emblem, ground), cloth / 2) << "the background's new colour";
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(page, kVnTabardChildAccept))) << "a changed design";
}

} // namespace

} // namespace uivendor_vn_guild_window_test
