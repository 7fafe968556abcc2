// The party window on the whole drawing stack (Direct3D 9 in a window, tests/support/
// UiGameWindow.h) in an outpost, on party state a loopback game server sends: the local player
// leads a party of three. The window holds the formation panel with the roster of three and the
// join panel hidden; the invite button draws its dim image until a name is typed and its bright
// one after; the invite by name and the main button's entry reach the server in the bytes it
// expects. The art comes from the uiart tool's builder.
// The controls' headers name the frame rectangle type, which the platform's headers (through
// the window fixture) hide behind a function of the same name: they come first.
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlView.h"
#include "tests/support/UiGameWindow.h"

#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstMap.h"
#include "Ui/Party/PtButtons.h"
#include "Ui/Party/PtFormation.h"
#include "Ui/Party/PtFrame.h"
#include "Ui/Party/PtRoster.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Party/PtUtil.h"
#include "tests/support/UiArtStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiparty_pt_party_window_test {

namespace {

constexpr uint32_t kOwnPlayer = 5;
// The invite button's cells: 6 bright (enabled), 7 pressed, 8 dim (disabled).
constexpr uint32_t kBright = 0x20C040u, kPressed = 0xC0C020u, kDim = 0x606060u;

uint32_t Distance(uint32_t a, uint32_t b) {
    uint32_t d = 0;
    for (uint32_t s : {0u, 8u, 16u})
        d = std::max<uint32_t>(d, uint32_t(std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF))));
    return d;
}

// An outpost where the party window offers entering and inviting for at least four, with no
// confirmation before entering (877 when the table has none).
uint32_t Outpost() {
    MsCliCtx()->instanceType = 0;
    for (uint32_t m = 0; m < kConstMissionCount; ++m) {
        const ConstMissionRow* r = ConstMissionGet(m);
        if (!r || r->type == 4 || r->type == 15 || (r->flags & 0x100100) || r->partyMax < 4 || r->partySize < 4)
            continue;
        MsCliCtx()->mapId = m;
        if (PtMapAllowsEnter() && PtMapAllowsParty()) return m;
    }
    return 877;
}

class PtPartyWindowTest : public UiGameWindowFixture {
protected:
    std::string StringSource() const override {
        return "language 0\n1 ~\n2 |\n4 %num1%\n8 %str1%\n25 Yes\n26 No\n42 Caps Lock\n704 Someone\n705 L%num1%\n"
               "825 %str1%%num1%\n826 %str1%/%str2%%num1%\n1207 Party\n1209 Kick\n1211 Cancel\n1212 Leave\n"
               "1214 Enter\n1219 Accept\n1220 Decline\n31436 Enter mission\n31437 Enter\n36701 Go\n39942 Leave\n"
               "50539 Add a hero\n51805 Not yours\n51806 Leader only\n51862 Pets\n52068 Party %num1%/%num2%\n"
               "52266 Search\n56559 Allies\n57810 Search\n61767 Battle\n61768 Arena\n68602 Invite\n";
    }
    void TearDown() override {
        if (m_window && FrameIsValid(m_window)) FrameDestroy(m_window);
        for (HGrTexture t : m_textures) GrTextureClose(t);
        m_textures.clear();
        UiGameWindowFixture::TearDown();
    }
    uint32_t CentreOfButton(const UiGamePicture& p, FrameId button) {
        uint32_t x1, y1, x2, y2;
        Pixels(button, &x1, &y1, &x2, &y2);
        return p.At((x1 + x2) / 2, (y1 + y2) / 2) & 0xFFFFFFu;
    }

    FrameId m_window = 0;
    std::map<uint32_t, UiArtColours> m_art;
    std::vector<HGrTexture> m_textures;
};

} // namespace

TEST_F(PtPartyWindowTest, AnOutpostPartyOfThreeInvitesByNameAndEntersThroughTheServer) {
    // The invite button's art: 21 cells of 22 x 22 in 256 x 64, cells 6, 7 and 8 coloured.
    std::string cells = "  cells 22 22";
    for (uint32_t i = 0; i < 21; ++i) {
        const uint32_t c = i == 6 ? kBright : i == 7 ? kPressed : i == 8 ? kDim : 0x000000u;
        char word[16];
        std::snprintf(word, sizeof word, " FF%06X", c);
        cells += word;
    }
    UiArtStore("texture 301079 256 64 ARGB8888\n  fill FF000000\n" + cells + "\nend\n", &m_art, &m_textures);
    ASSERT_FALSE(HasFailure());
    const uint32_t map = Outpost();
    ASSERT_LT(map, 877u) << "an outpost for a party of four";
    MsCliCtx()->playerNumber = kOwnPlayer;

    // The own party 31 of players 5, 6 and 7, led by the local player.
    const std::string party = GamePeerMessage(468).U16(31).Bytes() +
                              GamePeerMessage(461).U16(31).U16(kOwnPlayer).U8(1).Bytes() +
                              GamePeerMessage(461).U16(31).U16(6).U8(1).Bytes() +
                              GamePeerMessage(461).U16(31).U16(7).U8(1).Bytes() +
                              GamePeerMessage(469).U16(31).Bytes() + GamePeerMessage(436).U16(31).U8(1).Bytes() +
                              GamePeerMessage(88).U32(kOwnPlayer).Text(u"Orla Venn").Bytes() +
                              GamePeerMessage(88).U32(6).Text(u"Bram Tessel").Bytes() +
                              GamePeerMessage(88).U32(7).Text(u"Ysolde Marr").Bytes();
    const std::string want = Sent(168).Text(u"Corwen Hale").Bytes() + Sent(172).U8(1).Bytes();
    const std::vector<AuthPeerStep> steps = {
        {AuthPeerStep::Send, party},
        {AuthPeerStep::Expect, "", uint32_t(want.size())},
        {AuthPeerStep::Send, GamePeerMessage(460).U8(0).Bytes()},
    };
    ASSERT_TRUE(ConnectGame(steps)) << gamePeer.Error();
    ASSERT_TRUE(Pump([] { return PartyCliIsLeader() != 0 && PartyCliGetPlayerMemberCount(0) == 3; }))
        << gamePeer.Error();

    m_window = CreateAt(&PtFrameProc, {20, 20, 340, 400}, 0x20, 89, 0, L"Party");
    ASSERT_NE(m_window, 0u);
    const FrameId panel = FrameFindChild(m_window, kPtFrameChildFormation);
    ASSERT_NE(panel, 0u);
    const FrameId bar = FrameFindChild(panel, kPtFormChildInviteBar);
    const FrameId roster = CtlViewGetContent(FrameFindChild(bar, kPtInviteChildView));
    EXPECT_EQ(PtRosterGetCount(roster, kPtSelPlayer), 3u);
    EXPECT_FALSE(FrameIsShown(FrameFindChild(panel, kPtFormChildJoin))) << "no invitations";
    EXPECT_FALSE(FrameIsShown(FrameFindChild(panel, kPtFormChildSeparator)));
    const FrameId main = FrameFindChild(panel, kPtFormChildMain);
    const FrameId invite = FrameFindChild(bar, kPtInviteChildButton);
    const FrameId edit = FrameFindChild(bar, kPtInviteChildEdit);
    ASSERT_TRUE(main && FrameIsShown(main)) << "the leader enters";
    ASSERT_TRUE(invite && FrameIsShown(invite));
    ASSERT_TRUE(edit && FrameIsShown(edit));

    UiGamePicture p = Shot();
    EXPECT_LE(Distance(CentreOfButton(p, invite), kDim), 12u) << std::hex << CentreOfButton(p, invite)
                                                               << ": nothing to invite yet";
    CtlEditSetText(edit, L"Corwen Hale");
    FrameNotify(edit, 6, 0, 0);
    p = Shot();
    EXPECT_LE(Distance(CentreOfButton(p, invite), kBright), 12u) << std::hex << CentreOfButton(p, invite)
                                                                  << ": a name typed";

    FrameSend(invite, kPtButtonMsgPress, 0, 0);
    FrameNotify(main, 6, 0, 0);
    EXPECT_EQ(PtFormationGetState(panel), uint32_t(kPtFormSent));
    ASSERT_TRUE(Pump([] { return PartyCliIsLeader() == 0; })) << gamePeer.Error();
    EXPECT_EQ(nettest::Hex(gamePeer.Received()), nettest::Hex(want));
    Shot();
    EXPECT_FALSE(FrameIsShown(main)) << "a member does not enter";
    EXPECT_FALSE(FrameIsShown(invite));
}

} // namespace uiparty_pt_party_window_test
