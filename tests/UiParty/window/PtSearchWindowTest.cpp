// The party search window and the observer selection window on the whole drawing stack
// (Direct3D 9 in a window, tests/support/UiGameWindow.h), on state a loopback game server sends.
// The party search's parties tab shows two groups; the selected row's name draws in the
// selection colour, another party's in the row colour and the own listing greyed; asking the
// selected party to join reaches the server as request 179, a new kind as 181 and a new
// description as 177. The observer window asks for the list (150), shows the first match's
// card with both teams' names in their team colours and the selected row in the selection
// colour, and its observe button reaches the server as 148.
#include "Engine/Controls/CtlView.h"
#include "tests/support/UiGameWindow.h"

#include "Client/Svc/SvcTest.h"
#include "Core/LangApi.h"
#include "Client/Svc/Chat/CtApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsCliObserve.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstChar.h"
#include "Const/ConstItem.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Party/ObGameList.h"
#include "Ui/Party/ObGameWindow.h"
#include "Ui/Party/PtSearch.h"
#include "Ui/Party/PtSearchList.h"
#include "Ui/Party/PtTest.h"
#include "tests/support/UiArtStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiparty_pt_search_window_test {

namespace {

constexpr uint32_t kOwnPlayer = 5;
constexpr Color32 kClear = 0xFF000000u;

uint32_t Distance(uint32_t a, uint32_t b) {
    uint32_t d = 0;
    for (uint32_t s : {0u, 8u, 16u})
        d = std::max<uint32_t>(d, uint32_t(std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF))));
    return d;
}

uint32_t SearchMap() {
    for (uint32_t m = 0; m < kConstMissionCount; ++m) {
        const ConstMissionRow* r = ConstMissionGet(m);
        if (r && r->type != 4 && r->partyMax > 2 && r->word8 != 1) return m;
    }
    return 877;
}

class PtSearchWindowTest : public UiGameWindowFixture {
protected:
    std::string StringSource() const override {
        std::string s = UiGameWindowFixture::StringSource() +
                        "1222 %str1% %str2%\n705 L%num1%\n825 %str1%%num1%\n826 %str1%/%str2%%num1%\n"
                        "57884 %str1% (%num1%)\n57885 %str1% (%num1%/%num2%)\n57782 Quests\n57784 Missions\n"
                        "52140 Parties\n52139 Heroes\n52138 Henchmen\n1210 Ask\n39926 Whisper\n"
                        "835 %str1% / %str2%\n827 Observe\n831 Pick a match\n2663 Events\n2664 Skirmish\n"
                        "2688 Grand Bout\n8 %str1%\n833 vs\n834 nobody\n";
        for (uint32_t p = 1; p <= 10; ++p) {
            const uint32_t id = ConstCharGetProfessionAbbrev(p);
            if (id < kTextIdCount && m_seen.insert(id).second)
                s += std::to_string(id) + " P" + std::to_string(p) + "\n";
        }
        return s;
    }
    // The rows filter descriptions with the chat filter, which reads its user list from a
    // folder of the test's own.
    void SetUp() override {
        UiGameWindowFixture::SetUp();
        ChatTestSetUserDir(m_dir.Root().c_str());
        ChatFilterTestReset();
    }
    void TearDown() override {
        if (m_window && FrameIsValid(m_window)) FrameDestroy(m_window);
        for (HGrTexture t : m_textures) GrTextureClose(t);
        m_textures.clear();
        ChatTestSetUserDir(nullptr);
        ChatFilterTestReset();
        UiGameWindowFixture::TearDown();
    }
    UiGamePicture Cleared() {
        GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &kClear);
        return Shot();
    }
    // The pixels near a colour inside a frame's rectangle.
    uint32_t CountNear(const UiGamePicture& p, FrameId f, uint32_t colour) {
        uint32_t x1, y1, x2, y2;
        Pixels(f, &x1, &y1, &x2, &y2);
        return p.Count(x1, y1, x2, y2, [colour](uint32_t c) { return Distance(c, colour & 0xFFFFFFu) <= 16; });
    }
    static bool Decoded(FrameId text) {
        Array<wchar_t> t;
        CtlTextGetText(text, &t);
        return t.Count() > 1;
    }
    // Decodes texts until every control of the list shows its text (bounded).
    bool AwaitTexts(const std::vector<FrameId>& texts) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            bool all = true;
            for (FrameId t : texts) all = all && Decoded(t);
            if (all) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            TextUpdate(10);
            Step(0.016f);
        }
    }

    mutable std::set<uint32_t> m_seen;
    HvTempDir m_dir;
    std::map<uint32_t, UiArtColours> m_art;
    std::vector<HGrTexture> m_textures;
    FrameId m_window = 0;
};

std::string Listing(uint16_t id, uint8_t kind, const std::u16string& description, const std::u16string& leader,
                    uint32_t sortKey) {
    return GamePeerMessage(479)
        .U16(id)
        .U16(3) // district
        .U8(1)  // language
        .U8(2)  // members
        .U8(0)  // second count
        .U8(kind)
        .U8(0) // flags
        .Text(description)
        .Text(leader)
        .U8(1)
        .U8(0)
        .U8(20)
        .U32(sortKey)
        .Bytes();
}

} // namespace

TEST_F(PtSearchWindowTest, ThePartiesTabDrawsItsGroupsAndTheSelectionAndAsksTheServer) {
    const uint32_t map = SearchMap();
    ASSERT_LT(map, 877u);
    MsCliCtx()->playerNumber = kOwnPlayer;
    MsCliCtx()->instanceType = 0;
    MsCliCtx()->mapId = map;
    MsCliCtx()->district = 3;
    MsCliCtx()->districtLanguage = 1;
    // The own party 31 led by the player, listed as entry 1; two other parties in two kinds,
    // one with a description as long as the message allows.
    const std::string state =
        GamePeerMessage(468).U16(31).Bytes() + GamePeerMessage(461).U16(31).U16(kOwnPlayer).U8(1).Bytes() +
        GamePeerMessage(469).U16(31).Bytes() + GamePeerMessage(436).U16(31).U8(1).Bytes() +
        GamePeerMessage(460).U8(1).Bytes() + Listing(1, 1, u"Our own", u"Orla Venn", 0) +
        Listing(2, 1, u"Bring snacks", u"Tamsin Roe", 1) +
        Listing(3, 0, std::u16string(31, u'x'), std::u16string(19, u'B'), 2) + GamePeerMessage(480).U16(1).Bytes();
    const std::string ask = Sent(179).U16(2).Bytes();
    const std::string kind = Sent(181).U8(0).Bytes();
    const std::string listing = Sent(177).U8(0).Text(u"Heading north").U16(0).Bytes();
    ASSERT_TRUE(ConnectGame({{AuthPeerStep::Send, state},
                             {AuthPeerStep::Expect, "", uint32_t(ask.size())},
                             {AuthPeerStep::Expect, "", uint32_t(kind.size())},
                             {AuthPeerStep::Expect, "", uint32_t(listing.size())}}))
        << gamePeer.Error();
    ASSERT_TRUE(Pump([] {
        return PartyCliIsLeader() && PartyCliGetOwnSearchEntryId() == 1 && PartyCliGetSearchEntry(3) != nullptr;
    })) << gamePeer.Error();

    m_window = CreateAt(&PtSearchProc, {0, 0, float(kWidth), float(kHeight)}, 0, 29, 0, L"PartySearch");
    ASSERT_NE(m_window, 0u);
    Step(0.016f);
    const FrameId tab = FrameId(CtlQuery74(FrameGetChild(m_window, kPtSearchChildPages), kPtSearchTabParties));
    ASSERT_NE(tab, 0u);
    const FrameId quests = PtSearchListGroup(tab, 0), missions = PtSearchListGroup(tab, 1);
    EXPECT_TRUE(FrameIsShown(quests));
    EXPECT_TRUE(FrameIsShown(missions));
    for (uint32_t k : {2u, 3u, 4u}) EXPECT_FALSE(FrameIsShown(PtSearchListGroup(tab, k))) << k;
    CtlSend88(PtSearchGroupRows(missions), 2);
    EXPECT_EQ(PtSearchRead(m_window).selection[0], 2u);

    const FrameId own = FrameGetChild(PtSearchGroupRow(missions, 1), kPtSearchRowChildName);
    const FrameId selected = FrameGetChild(PtSearchGroupRow(missions, 2), kPtSearchRowChildName);
    const FrameId other = FrameGetChild(PtSearchGroupRow(quests, 3), kPtSearchRowChildName);
    ASSERT_TRUE(own && selected && other);
    ASSERT_TRUE(AwaitTexts({own, selected, other})) << "texts still pending";
    // The list's border takes a few units of its height: the groups' last row, the other party,
    // is scrolled fully into view (the content's lower edge is its y = 0).
    const FrameRect lowest{0, 0, 1, 1};
    CtlViewMakeVisible(FrameGetChild(tab, kPtSearchListChildView), &lowest);
    const UiGamePicture p = Cleared();
    EXPECT_GT(CountNear(p, selected, kPtSearchColourSelected), 0u) << "the selected party";
    EXPECT_EQ(CountNear(p, selected, kPtSearchColourOther), 0u);
    EXPECT_GT(CountNear(p, other, kPtSearchColourOther), 0u) << "another party";
    EXPECT_EQ(CountNear(p, other, kPtSearchColourSelected), 0u);
    EXPECT_GT(CountNear(p, own, kPtSearchColourOwn), 0u) << "the own listing, greyed";
    EXPECT_EQ(CountNear(p, own, kPtSearchColourOther), 0u);

    // Asking the selected party: the listed party's request 179 with the party's id.
    const FrameId askButton = FrameGetChild(m_window, kPtSearchChildAsk);
    ASSERT_TRUE(FrameIsShown(askButton) && FrameIsEnabled(askButton));
    CtlCmd70(askButton);
    // The listing controls: the same description with another kind sends only the kind (181);
    // a new description sends the listing (177).
    const FrameId desc = FrameGetChild(m_window, kPtSearchChildDescription);
    ASSERT_TRUE(FrameIsShown(desc));
    const FrameId edit = FrameGetChild(desc, kPtSearchDescChildEdit),
                  kinds = FrameGetChild(desc, kPtSearchDescChildKind);
    CtlEditSetText(edit, L"Our own");
    CtlSend81(kinds, 2); // kind 0
    FrameNotify(kinds, 6, 2, 0);
    CtlEditSetText(edit, L"Heading north");
    FrameNotify(edit, 9, 0, 0); // confirmed
    ASSERT_TRUE(Pump([&] {
        return gamePeer.StepsDone() >= GamePeer::Opening().size() + 4 || !gamePeer.Error().empty();
    })) << gamePeer.Error();
    ASSERT_TRUE(gamePeer.Wait()) << gamePeer.Error();
    EXPECT_EQ(nettest::Hex(gamePeer.Received()), nettest::Hex(ask + kind + listing));
}

TEST_F(PtSearchWindowTest, TheObserverCardDrawsBothTeamsInTheirColoursAndObservingReachesTheServer) {
    // The match icons' art, of one colour: a row's icon shows it as drawn (a list that
    // modulated the ground by it left the icons black on black).
    constexpr uint32_t kIconColour = 0x40C0A0u;
    UiArtStore("texture 158156 256 128 ARGB8888\n  fill FF40C0A0\nend\n", &m_art, &m_textures);
    if (HasFatalFailure()) return;
    MsCliCtx()->playerNumber = kOwnPlayer;
    MsCliCtx()->instanceType = 0;
    // Two matches with two teams each: 22 an event match (category 0, selected first), 21 a
    // skirmish. A team: flags byte (bit 1 the emblem), colour, five bytes, a word, a byte, name.
    auto match = [](uint32_t id, uint8_t type, uint8_t event, uint8_t c1, const std::u16string& n1, uint8_t c2,
                    const std::u16string& n2) {
        GamePeerMessage m(415);
        m.U32(id).U16(10).U16(12).U8(type).U8(event).U8(0).U8(2);
        m.U8(0).U8(c1).U8(1).U8(2).U8(3).U8(4).U8(5).U16(6).U8(7).Text(n1);
        m.U8(0).U8(c2).U8(1).U8(2).U8(3).U8(4).U8(5).U16(6).U8(7).Text(n2);
        return m.Bytes();
    };
    const std::string list = match(22, 0, 5, 3, u"Tide Keepers", 5, u"Ashen Pact") +
                             match(21, 1, 0, 2, u"Grey Wardens", 6, u"Salt Crows") + GamePeerMessage(416).Bytes();
    const std::string ask = Sent(150).Bytes(), observe = Sent(148).U32(22).Bytes();
    ASSERT_TRUE(ConnectGame({{AuthPeerStep::Expect, "", uint32_t(ask.size())},
                             {AuthPeerStep::Send, list},
                             {AuthPeerStep::Expect, "", uint32_t(observe.size())}}))
        << gamePeer.Error();
    m_window = CreateAt(&ObGameSelectProc, {0, 0, float(kWidth), float(kHeight)}, 0, 26, 0, L"ObserveSelect");
    ASSERT_NE(m_window, 0u);
    ASSERT_TRUE(Pump([] { return MissionCliGetMatchCount() == 2; })) << gamePeer.Error();
    ASSERT_TRUE(Pump([&] { return ObGameSelectRead(m_window).selected == 22; })) << "the list notification";

    const FrameId listFrame = FrameGetChild(m_window, kObSelectChildList);
    const FrameId card = FrameGetChild(listFrame, kObListChildCard);
    ASSERT_TRUE(FrameIsShown(card)) << "the card fits above the categories";
    const ObCardReadout c = ObGameCardRead(card);
    EXPECT_EQ(c.game, 22u);
    const FrameId team1 = FrameGetChild(card, kObCardChildTeam1), team2 = FrameGetChild(card, kObCardChildTeam2);
    const FrameId selectedTitle =
        FrameGetChild(ObGameCategoryRow(ObGameListCategory(listFrame, 0), 22), kObEntryChildTitle);
    const FrameId otherTitle =
        FrameGetChild(ObGameCategoryRow(ObGameListCategory(listFrame, 7), 21), kObEntryChildTitle);
    ASSERT_TRUE(team1 && team2 && selectedTitle && otherTitle);
    ASSERT_TRUE(AwaitTexts({team1, team2, selectedTitle, otherTitle})) << "texts still pending";
    const UiGamePicture p = Cleared();
    const uint32_t colour1 = ConstColorGetTeamColor2(3), colour2 = ConstColorGetTeamColor2(5);
    EXPECT_GT(CountNear(p, team1, colour1), 0u) << std::hex << colour1;
    EXPECT_EQ(CountNear(p, team1, colour2), 0u);
    EXPECT_GT(CountNear(p, team2, colour2), 0u) << std::hex << colour2;
    EXPECT_EQ(CountNear(p, team2, colour1), 0u);
    EXPECT_GT(CountNear(p, selectedTitle, 0xFFFFEAB8u), 0u) << "the selected row";
    EXPECT_GT(CountNear(p, otherTitle, 0xFFF0F0F0u), 0u);
    EXPECT_EQ(CountNear(p, otherTitle, 0xFFFFEAB8u), 0u);
    // The event match's icon (event code 5) over the black ground.
    const FrameId icon = FrameGetChild(ObGameCategoryRow(ObGameListCategory(listFrame, 0), 22), kObEntryChildIcon);
    ASSERT_NE(icon, 0u);
    uint32_t ix1 = 0, iy1 = 0, ix2 = 0, iy2 = 0;
    Pixels(icon, &ix1, &iy1, &ix2, &iy2);
    ASSERT_TRUE(ix2 > ix1 + 2 && iy2 > iy1 + 2);
    EXPECT_GE(CountNear(p, icon, kIconColour) * 2, (ix2 - ix1) * (iy2 - iy1)) << "the icon in its own colour";

    CtlCmd70(FrameGetChild(m_window, kObSelectChildObserve));
    EXPECT_EQ(ObGameSelectRead(m_window).pending, 1u);
    ASSERT_TRUE(Pump([&] {
        return gamePeer.StepsDone() >= GamePeer::Opening().size() + 3 || !gamePeer.Error().empty();
    })) << gamePeer.Error();
    ASSERT_TRUE(gamePeer.Wait()) << gamePeer.Error();
    EXPECT_EQ(nettest::Hex(gamePeer.Received()), nettest::Hex(ask + observe));
}

} // namespace uiparty_pt_search_window_test
