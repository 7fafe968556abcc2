// The observe panel's team switch on the whole drawing stack (Direct3D 9 in a window,
// tests/support/UiGameWindow.h): three teams a loopback game server announces in the team table,
// each team button drawn in its team's colour from the material it builds. The buttons' frame
// and glow art are transparent (the uiart tool's builder), so the centre of each button shows the
// material: not the background, and a different colour for each team.
#include "Engine/Frames/FrTest.h"
#include "tests/support/UiGameWindow.h"

#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsnTeam.h"
#include "Const/ConstMap.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/Party/PtObserve.h"
#include "Ui/Party/PtTest.h"
#include "tests/support/UiArtStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiparty_pt_observe_window_test {

namespace {

constexpr Color32 kClear = 0xFF000000u;

uint32_t Distance(uint32_t a, uint32_t b) {
    uint32_t d = 0;
    for (uint32_t s : {0u, 8u, 16u})
        d = std::max<uint32_t>(d, uint32_t(std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF))));
    return d;
}

class PtObserveWindowTest : public UiGameWindowFixture {
protected:
    std::string StringSource() const override { return "language 0\n1 ~\n2 |\n8 %str1%\n1234 Menu\n"; }
    void TearDown() override {
        if (m_switch && FrameIsValid(m_switch)) FrameDestroy(m_switch);
        for (HGrTexture t : m_textures) GrTextureClose(t);
        m_textures.clear();
        UiGameWindowFixture::TearDown();
    }
    FrameId m_switch = 0;
    std::map<uint32_t, UiArtColours> m_art;
    std::vector<HGrTexture> m_textures;
};

} // namespace

TEST_F(PtObserveWindowTest, EachTeamButtonDrawsItsTeamsColour) {
    UiArtStore("texture 158269 128 64 ARGB8888\n  fill 00000000\nend\n"
               "texture 152636 32 32 ARGB8888\n  fill 00000000\nend\n",
               &m_art, &m_textures);
    ASSERT_FALSE(HasFailure());
    MsCliCtx()->instanceType = 1;
    // Teams 1, 2 and 3: key k, party 40 + k.
    std::string teams;
    for (uint32_t k = 1; k <= 3; ++k)
        teams += GamePeerMessage(431).U16(uint16_t(40 + k)).U32(k).U8(0).U8(uint8_t(k)).U8(0).Text(u"Team").Bytes();
    ASSERT_TRUE(ConnectGame({{AuthPeerStep::Send, teams}})) << gamePeer.Error();
    ASSERT_TRUE(Pump([] { return MissionCliGetTeamMember(3, 0) == 43; })) << gamePeer.Error();

    m_switch = CreateAt(&PtObserveSwitchProc, {40, 40, 300, 80}, 0x300, 0);
    ASSERT_NE(m_switch, 0u);
    GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &kClear);
    const UiGamePicture p = Shot();
    std::vector<uint32_t> colours;
    for (uint32_t k = 1; k <= 3; ++k) {
        const FrameId b = FrameFindChild(m_switch, 40 + k + 1);
        ASSERT_NE(b, 0u) << k;
        EXPECT_EQ(PtObserveButtonGetTeam(b), k);
        uint32_t x1, y1, x2, y2;
        Pixels(b, &x1, &y1, &x2, &y2);
        const uint32_t c = p.At((x1 + x2) / 2, (y1 + y2) / 2) & 0xFFFFFFu;
        EXPECT_GT(Distance(c, 0x000000u), 40u) << std::hex << c << ": team " << k << " draws its material";
        colours.push_back(c);
        // The material is drawn with its coordinates turned a quarter turn.
        GrTransLoadIdentity(GrStackTexture);
        GrTransMultiply(GrStackTexture, kPtObserveQuarterTurn);
        const GrMatrix want = *GrTransGetTop(GrStackTexture);
        const HGrModel* drawn = nullptr;
        const uint32_t count = FrameGetLayerModels(b, 0, &drawn);
        uint32_t turned = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t n = 0;
            const GrMatrix* slots = GrModelGetTextureSlots(GrModelFromHandle(drawn[i]), &n);
            bool same = n >= 1;
            for (int row = 0; same && row < 3; ++row)
                for (int col = 0; col < 4; ++col) same = same && slots[0].m[row][col] == want.m[row][col];
            turned += same ? 1 : 0;
        }
        EXPECT_EQ(turned, 1u) << "team " << k << ": " << count << " models";
    }
    EXPECT_GT(Distance(colours[0], colours[1]), 20u) << std::hex << colours[0] << " " << colours[1];
    EXPECT_GT(Distance(colours[1], colours[2]), 20u) << std::hex << colours[1] << " " << colours[2];
    EXPECT_GT(Distance(colours[0], colours[2]), 20u) << std::hex << colours[0] << " " << colours[2];
}

// A team whose guild shows its emblem draws the emblem over its colour, turned a quarter turn:
// the emblem art here is opaque on its left half and clear on its right, so on screen the
// button's halves differ top against bottom and agree left against right. A team without an
// emblem draws its colour alone (every side alike).
TEST_F(PtObserveWindowTest, AnEmblemIsDrawnOverTheColourTurnedAQuarterTurn) {
    constexpr uint32_t kEmblem = 12;
    const uint32_t emblemFile = ConstEmblemGetImage(kEmblem);
    ASSERT_NE(emblemFile, 0u);
    UiArtStore("texture 158269 128 64 ARGB8888\n  fill 00000000\nend\n"
               "texture 152636 32 32 ARGB8888\n  fill 00000000\nend\n"
               "texture " + std::to_string(emblemFile) + " 32 32 ARGB8888\n  fill 00000000\n"
               "  rect 0 0 16 32 FFFFFFFF\nend\n",
               &m_art, &m_textures);
    ASSERT_FALSE(HasFailure());
    MsCliCtx()->instanceType = 1;
    // Party 41 (key 1, team 1) plays for a guild showing its emblem; party 42 (key 2, team 2)
    // has no affiliation.
    std::string teams = GamePeerMessage(431).U16(41).U32(1).U8(kMsnTeamGuild | kMsnTeamEmblem).U8(1).U8(0)
                            .Text(u"Guild team").Bytes();
    teams += GamePeerMessage(432).U16(41).U8(0x1F).U8(0x2F).U8(0x3F).U8(1).U8(2).U16(kEmblem).U8(0).U32(0).U32(0)
                 .Text(u"Guild").Text(u"TAG").Bytes();
    teams += GamePeerMessage(431).U16(42).U32(2).U8(0).U8(2).U8(0).Text(u"Plain team").Bytes();
    ASSERT_TRUE(ConnectGame({{AuthPeerStep::Send, teams}})) << gamePeer.Error();
    ASSERT_TRUE(Pump([] { return MissionCliGetTeamMember(2, 0) == 42 && MissionCliGetPartyAffiliation(41); }))
        << gamePeer.Error();

    m_switch = CreateAt(&PtObserveSwitchProc, {40, 40, 300, 100}, 0x300, 0);
    ASSERT_NE(m_switch, 0u);
    const FrameId guild = FrameFindChild(m_switch, 42), plain = FrameFindChild(m_switch, 43);
    ASSERT_NE(guild, 0u);
    ASSERT_NE(plain, 0u);
    EXPECT_EQ(PtObserveButtonHasEmblem(guild), 1u);
    EXPECT_EQ(PtObserveButtonHasEmblem(plain), 0u);
    // The four probes of a button: a quarter of its face in from the top, bottom, left and right.
    struct Sides {
        uint32_t top, bottom, left, right;
    };
    auto sides = [&](const UiGamePicture& p, FrameId b) {
        uint32_t x1, y1, x2, y2;
        Pixels(b, &x1, &y1, &x2, &y2);
        const uint32_t cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, qx = (x2 - x1) / 4, qy = (y2 - y1) / 4;
        return Sides{p.At(cx, y1 + qy), p.At(cx, y2 - qy), p.At(x1 + qx, cy), p.At(x2 - qx, cy)};
    };
    // The emblem file is read in the background: draw until it shows (bounded).
    UiGamePicture p;
    Sides g{};
    const bool shown = Pump([&] {
        GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &kClear);
        p = Shot();
        g = sides(p, guild);
        return Distance(g.top, g.bottom) > 40;
    });
    EXPECT_TRUE(shown) << std::hex << "top " << g.top << " bottom " << g.bottom << " left " << g.left << " right "
                       << g.right;
    EXPECT_LT(Distance(g.left, g.right), 12u) << std::hex << g.left << " " << g.right;
    const Sides c = sides(p, plain);
    EXPECT_LT(Distance(c.top, c.bottom), 12u) << std::hex << c.top << " " << c.bottom;
    EXPECT_LT(Distance(c.left, c.right), 12u) << std::hex << c.left << " " << c.right;
    EXPECT_GT(Distance(c.top, 0), 40u) << std::hex << c.top << ": the plain team draws its colour";
}

} // namespace uiparty_pt_observe_window_test
