// The party roster on the whole drawing stack (Direct3D 9 in a window, tests/support/
// UiGameWindow.h), on party state a loopback game server sends: two players, a hero of the local
// player and a henchman, with an allied agent. The selected player's name bar draws the status
// bar's selection frame around its health bar and the other player's does not; the allies'
// group header shows its expanded check box and the pets' header (no pets) draws nothing. The
// art comes from the uiart tool's builder.
#include "Engine/Frames/FrTest.h"
#include "tests/support/UiGameWindow.h"

#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Ui/Party/PtRoster.h"
#include "Ui/Party/PtRows.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Skill/GmAgentStatus.h"
#include "Ui/Social/GmPosseRoster.h"
#include "tests/support/UiArtStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kOwnPlayer = 5;
constexpr uint32_t kExpanded = 0xE0E010u, kCollapsed = 0x402080u;
constexpr Color32 kClear = 0xFF000000u;

uint32_t Distance(uint32_t a, uint32_t b) {
    uint32_t d = 0;
    for (uint32_t s : {0u, 8u, 16u})
        d = std::max<uint32_t>(d, uint32_t(std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF))));
    return d;
}

class PtRosterWindowTest : public UiGameWindowFixture {
protected:
    // The texts the rows and the name label use (names, the profession line, the headers).
    std::string StringSource() const override {
        return "language 0\n1 ~\n4 %num1%\n8 %str1%\n705 L%num1%\n825 %str1%%num1%\n826 %str1%/%str2%%num1%\n"
               "51862 Pets\n56559 Allies\n50539 Add a hero\n";
    }
    void TearDown() override {
        if (m_roster && FrameIsValid(m_roster)) FrameDestroy(m_roster);
        GmAgentStatusSetNameProc(nullptr);
        for (HGrTexture t : m_textures) GrTextureClose(t);
        m_textures.clear();
        UiGameWindowFixture::TearDown();
    }
    // The pixels of the rectangle (x1, y1)-(x2, y2) that pass the test.
    template <class F>
    static uint32_t Count(const UiGamePicture& p, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, F test) {
        uint32_t n = 0;
        for (uint32_t y = y1; y < y2 && y < p.height; ++y)
            for (uint32_t x = x1; x < x2 && x < p.width; ++x) n += test(p.At(x, y)) ? 1 : 0;
        return n;
    }
    // Glyph pixels of the selection colour (0xFFFFEB46: red and green strong, blue low) or of
    // white (all three strong and alike), at any coverage above a third.
    static bool Yellow(uint32_t c) {
        const uint32_t r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        return r > 100 && g * 10 > r * 8 && b * 2 < r;
    }
    static bool White(uint32_t c) {
        const uint32_t r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        return r > 100 && g * 10 > r * 9 && b * 10 > r * 9;
    }

    FrameId m_roster = 0;
    std::map<uint32_t, UiArtColours> m_art;
    std::vector<HGrTexture> m_textures;
};

} // namespace

TEST_F(PtRosterWindowTest, TheSelectedNameBarAndTheShownGroupHeaderDraw) {
    UiArtStore("texture 205440 16 16 ARGB8888\n  fill FF10E0E0\nend\n"
               "texture 193142 32 32 ARGB8888\n  cells 16 16 FF402080 FF402080 FFE0E010 FFE0E010\nend\n",
               &m_art, &m_textures);
    ASSERT_FALSE(HasFailure());
    MsCliCtx()->playerNumber = kOwnPlayer;
    MsCliCtx()->instanceType = 0;
    // The own party 31: players 5 and 6, the local player's hero (agent 101) and a henchman (300).
    const std::string party = GamePeerMessage(468).U16(31).Bytes() +
                              GamePeerMessage(461).U16(31).U16(kOwnPlayer).U8(1).Bytes() +
                              GamePeerMessage(461).U16(31).U16(6).U8(1).Bytes() +
                              GamePeerMessage(452).U16(31).U16(kOwnPlayer).U16(101).U8(1).U8(0).Bytes() +
                              GamePeerMessage(449).U16(31).U16(300).Text(u"Hired Hand").U8(0).U8(0).Bytes() +
                              GamePeerMessage(469).U16(31).Bytes() + GamePeerMessage(436).U16(31).U8(1).Bytes() +
                              GamePeerMessage(88).U32(kOwnPlayer).Text(u"Orla Venn").Bytes() +
                              GamePeerMessage(88).U32(6).Text(u"Bram Tessel").Bytes();
    ASSERT_TRUE(ConnectGame({{AuthPeerStep::Send, party}})) << gamePeer.Error();
    ASSERT_TRUE(Pump([] { return PartyCliGetMyPartyId() == 31 && PartyCliGetAgentMemberCount(0) == 1; }))
        << gamePeer.Error();
    PartyCliAddMinion(31, 700); // an allied agent the character service reports
    // The status bars' name label, as the client binds it.
    GmAgentStatusSetNameProc(&GmAgentLabelProc);

    // The header's form as the archive's forms give it: the check box, then the name.
    const FrameFormControlDef header[] = {
        {0, 0, 0, 16, 16, kFormAnchorLeft | kFormAnchorTop, 16, 16},
        {1, 20, 0, 180, 16, kFormAnchorLeft | kFormAnchorTop | kFormAnchorRight, 180, 16}};
    const uint32_t headerSize[2] = {200, 18};
    const FrameId scratch = CreateAt(&UiParentProc, {0, 0, 10, 10}, 0, 71);
    FrameSetFormData(scratch, L"UiCtlGroupHeader", headerSize, 2, header);
    FrameDestroy(scratch);
    const uint32_t own = 0;
    m_roster = CreateAt(&PtRosterProc, {10, 10, 230, 230}, 0, 70, reinterpret_cast<intptr_t>(&own), L"Roster");
    ASSERT_NE(m_roster, 0u);
    EXPECT_EQ(PtRosterGetTotal(m_roster), 3u);
    const FrameId players = FrameFindChild(m_roster, kPtRosterListPlayers);
    const FrameId selectedBar = FrameFindChild(FrameFindChild(players, 6), kPtPlayerChildName);
    const FrameId otherBar = FrameFindChild(FrameFindChild(players, kOwnPlayer), kPtPlayerChildName);
    ASSERT_NE(selectedBar, 0u);
    ASSERT_NE(otherBar, 0u);
    // The player clicks the second player's name.
    FrameNotify(selectedBar, kPtNameBarNotifyClick, 1, 0);
    PtSelection s{};
    FrameSend(m_roster, kPtRosterMsgSelection, reinterpret_cast<intptr_t>(&s), 0);
    EXPECT_EQ(s.key, 6u);

    // The names decode on the file layer's workers: pictures until both names show (bounded).
    uint32_t x1, y1, x2, y2, sx1, sy1, sx2, sy2;
    Pixels(selectedBar, &sx1, &sy1, &sx2, &sy2);
    Pixels(otherBar, &x1, &y1, &x2, &y2);
    UiGamePicture p;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        TextUpdate(10);
        GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &kClear);
        p = Shot();
    } while ((Count(p, sx1, sy1, sx2, sy2, &Yellow) == 0 || Count(p, x1, y1, x2, y2, &White) == 0) &&
             std::chrono::steady_clock::now() < end);
    // The selected player's name is drawn in the selection colour, the other's in white.
    EXPECT_GT(Count(p, sx1, sy1, sx2, sy2, &Yellow), 0u) << "the selected name";
    EXPECT_EQ(Count(p, sx1, sy1, sx2, sy2, &White), 0u);
    EXPECT_GT(Count(p, x1, y1, x2, y2, &White), 0u) << "the other name";
    EXPECT_EQ(Count(p, x1, y1, x2, y2, &Yellow), 0u);

    const FrameId allies = FrameFindChild(m_roster, kPtRosterHeaderAllies);
    const FrameId pets = FrameFindChild(m_roster, kPtRosterHeaderPets);
    ASSERT_TRUE(FrameIsShown(allies));
    EXPECT_FALSE(FrameIsShown(pets));
    const FrameId check = FrameGetChildByName(allies, L"CheckOpen");
    ASSERT_NE(check, 0u);
    Pixels(check, &x1, &y1, &x2, &y2);
    const uint32_t centre = p.At((x1 + x2) / 2, (y1 + y2) / 2);
    EXPECT_LE(Distance(centre, kExpanded), 12u) << std::hex << centre << ": the header opens expanded";
    EXPECT_GT(Distance(centre, kCollapsed), 60u);
    uint32_t hits = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) hits += Distance(p.At(x, y), kExpanded) <= 12 ? 1 : 0;
    Pixels(check, &x1, &y1, &x2, &y2);
    EXPECT_LE(hits, (x2 - x1) * (y2 - y1) + 4) << "one expanded check box: the pets' header is not drawn";
}
