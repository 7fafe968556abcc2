// The battle guide on the whole drawing stack (Direct3D 9 in a window, tests/support/
// UiGameWindow.h), in a battle outpost, on party state a loopback game server sends: the leader's
// pending battle selection with three battles. The selected battle's row draws the selection
// highlight's colour and the other rows do not; closing the window by its close box reaches the
// server as request 160; after the server renews the session, naming the battle that needs a name
// and starting it reaches the server as request 171 with the battle and the name. The art comes
// from the uiart tool's builder.
// The frame list's header names the toolkit's rectangle, which the window system's headers that
// the window fixture brings would hide.
#include "Engine/Controls/CtlFrameList.h"
#include "tests/support/UiGameWindow.h"

#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlEdit.h"
#include "Ui/Party/PtBattleGuide.h"
#include "Ui/Party/PtTest.h"
#include "tests/support/UiArtStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiparty_pt_battle_guide_window_test {

namespace {

constexpr uint32_t kOwnPlayer = 5;
constexpr uint32_t kSelectedColour = 0xDF60F2u; // image 1 of the selection highlight
constexpr Color32 kClear = 0xFF000000u;

uint32_t ColourDistance(uint32_t a, uint32_t b) {
    uint32_t d = 0;
    for (uint32_t s : {0u, 8u, 16u})
        d = std::max<uint32_t>(d, uint32_t(std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF))));
    return d;
}

// The highlight's three images, the panel behind the list and the rows' pictures.
std::string BattleArt() {
    return "texture 122679 16 16 ARGB8888\n  fill FF4782B2\nend\n"
           "texture 122681 16 16 ARGB8888\n  fill FFDF60F2\nend\n"
           "texture 122683 16 16 ARGB8888\n  fill FFB26547\nend\n"
           "texture 134697 32 32 ARGB8888\n  fill FF202020\nend\n"
           "texture 283989 128 128 ARGB8888\n  cells 64 64 FF30A030 FF3030A0 FFA03030 FF808080\nend\n";
}

std::string Battle(uint8_t slot, uint8_t type, const std::u16string& name) {
    return GamePeerMessage(437).U8(slot).U8(type).Text(name).U32(0).U8(0).U32(0).Bytes();
}

class PtBattleGuideWindowTest : public UiGameWindowFixture {
protected:
    std::string StringSource() const override {
        return UiGameWindowFixture::StringSource() + "8 %str1%\n24 Cancel\n59871 Enter\n63140 Enter named\n";
    }
    void TearDown() override {
        if (m_window && FrameIsValid(m_window)) FrameDestroy(m_window);
        for (HGrTexture t : m_textures) GrTextureClose(t);
        m_textures.clear();
        PtBattleRememberReset();
        UiGameWindowFixture::TearDown();
    }
    FrameId Open() {
        m_window = CreateAt(&PartyBattleProc, {0, 0, float(kWidth), float(kHeight)}, 0, 45, 0, L"PartyBattle");
        Step(0.016f);
        return m_window;
    }
    FrameId RowOf(uint32_t id) {
        FrameId row = 0;
        uint32_t found = 0;
        const FrameId list = PtBattleGuideRead(m_window).list;
        for (CtlFrameListFindFrame(list, kCtlFrameListFindFirst, 0, &row, &found); row;
             CtlFrameListFindFrame(list, kCtlFrameListFindNext, found, &row, &found))
            if (found == id) return row;
        return 0;
    }
    uint32_t HighlightPixels(const UiGamePicture& p, FrameId row) {
        uint32_t x1, y1, x2, y2;
        Pixels(row, &x1, &y1, &x2, &y2);
        // Inside the row: neighbouring rows share its edge lines.
        return p.Count(x1 + 1, y1 + 1, x2 - 1, y2 - 1, [](uint32_t c) { return ColourDistance(c, kSelectedColour) <= 16; });
    }

    FrameId m_window = 0;
    std::map<uint32_t, UiArtColours> m_art;
    std::vector<HGrTexture> m_textures;
};

uint32_t BattleOutpost() {
    for (uint32_t m = 0; m < kConstMissionCount; ++m)
        if (const ConstMissionRow* r = ConstMissionGet(m); r && r->type == 4) return m;
    return 877;
}

} // namespace

TEST_F(PtBattleGuideWindowTest, TheSelectedBattleDrawsTheHighlightAndTheChoicesReachTheServer) {
    UiArtStore(BattleArt(), &m_art, &m_textures);
    ASSERT_FALSE(HasFailure());
    PtBattleRememberReset();
    const uint32_t map = BattleOutpost();
    ASSERT_LT(map, 877u);
    MsCliCtx()->playerNumber = kOwnPlayer;
    MsCliCtx()->instanceType = 0;
    MsCliCtx()->mapId = map;
    // The own party 31 led by the player, a pending battle selection and three battles.
    const std::string battles = Battle(1, 4, u"Ironvale") + Battle(2, 0, u"Ridge") + Battle(3, 3, u"Open field");
    const std::string state = GamePeerMessage(468).U16(31).Bytes() +
                              GamePeerMessage(461).U16(31).U16(kOwnPlayer).U8(1).Bytes() +
                              GamePeerMessage(469).U16(31).Bytes() + GamePeerMessage(436).U16(31).U8(1).Bytes() +
                              GamePeerMessage(460).U8(1).Bytes() + GamePeerMessage(443).Bytes() + battles;
    // The server ends the withdrawn session and the leader asks again.
    const std::string renewed = GamePeerMessage(444).Bytes() + GamePeerMessage(443).Bytes() + battles;
    const std::string withdraw = Sent(160).Bytes();
    const std::string choose = Sent(171).U8(3).Text(u"Vale Cup").Bytes();
    ASSERT_TRUE(ConnectGame({{AuthPeerStep::Send, state},
                             {AuthPeerStep::Expect, "", uint32_t(withdraw.size())},
                             {AuthPeerStep::Send, renewed},
                             {AuthPeerStep::Expect, "", uint32_t(choose.size())}}))
        << gamePeer.Error();
    ASSERT_TRUE(Pump([] { return PartyCliIsLeader() && PartyCliGetFlag6() && PartyCliGetBattle(3) != nullptr; }))
        << gamePeer.Error();

    ASSERT_NE(Open(), 0u);
    const FrameId list = PtBattleGuideRead(m_window).list;
    ASSERT_NE(list, 0u);
    CtlSend88(list, 2);
    Step(0.016f);
    EXPECT_EQ(PtBattleGuideRead(m_window).selected, 2u);
    const FrameId selected = RowOf(2), first = RowOf(1), third = RowOf(3);
    ASSERT_TRUE(selected && first && third);
    GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &kClear);
    const UiGamePicture p = Shot();
    EXPECT_GT(HighlightPixels(p, selected), 0u) << "the selected battle";
    EXPECT_EQ(HighlightPixels(p, first), 0u);
    EXPECT_EQ(HighlightPixels(p, third), 0u);

    // The close box: the pending selection is withdrawn.
    EXPECT_EQ(FrameClose(m_window), 1u);
    EXPECT_EQ(PartyCliGetPartyFlags() & 1u, 1u) << "the withdrawal waits for the server";
    // The renewed session: the request answered, the session pending again with its battles.
    ASSERT_TRUE(Pump([] {
        return (PartyCliGetPartyFlags() & 1u) == 0 && PartyCliGetFlag6() && PartyCliGetBattle(3) != nullptr;
    })) << gamePeer.Error();

    // Reopened: the last type is selected again; the named battle with its name is chosen.
    ASSERT_NE(Open(), 0u);
    EXPECT_EQ(PtBattleGuideRead(m_window).selected, 2u);
    CtlSend88(PtBattleGuideRead(m_window).list, 3);
    Step(0.016f);
    const FrameId edit = FrameGetChild(m_window, kPtBattleChildName);
    ASSERT_TRUE(FrameIsShown(edit));
    CtlEditSetText(edit, L"Vale Cup");
    FrameNotify(edit, kCtlEditNotifyChanged, 0, 0);
    const FrameId start = FrameGetChild(m_window, kPtBattleChildStart);
    ASSERT_TRUE(FrameIsEnabled(start));
    CtlCmd70(start);
    ASSERT_TRUE(Pump([&] {
        return gamePeer.StepsDone() >= GamePeer::Opening().size() + 4 || !gamePeer.Error().empty();
    })) << gamePeer.Error();
    ASSERT_TRUE(gamePeer.Wait()) << gamePeer.Error();
    EXPECT_EQ(nettest::Hex(gamePeer.Received()), nettest::Hex(withdraw + choose));
}

} // namespace uiparty_pt_battle_guide_window_test
