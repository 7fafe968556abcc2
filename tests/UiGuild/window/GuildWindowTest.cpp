// The roster page on the whole drawing stack (Direct3D 9 in a window, tests/support/
// UiGameWindow.h): each member row's action button draws the status icon art (made by the uiart
// tool's builder) in its enabled cell for the rows the player may act on (present members, the
// player's own row) and in its disabled cell for the others, and the guild's tabard is placed and
// drawn beside the list; on the alliance page the selected guild's name reads light gold, and on
// the invitations page the selected invitation's. Members, guilds and invitations come through
// the guild service's message handlers.
// The window's headers bring the platform's own FrameRect function: the guild's come first.
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrTest.h"
#include "Ui/Guild/GuildCategory.h"
#include "Ui/Guild/GuildAlliance.h"
#include "Ui/Guild/GuildContext.h"
#include "Ui/Guild/GuildFrame.h"
#include "Ui/Guild/GuildInvitations.h"
#include "Ui/Guild/GuildInviteEdit.h"
#include "Ui/Guild/GuildMember.h"
#include "Ui/Guild/GuildRoster.h"

#include "tests/support/UiGameWindow.h"

#include "tests/UiGuild/GuildFeed.h"
#include "tests/support/UiArtStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiguild_guild_window_test {

namespace {

constexpr Color32 kClear = 0xFF102030u;
constexpr uint32_t kEnabledCell = 0x20C020u, kDisabledCell = 0xC02020u;

uint32_t Distance(uint32_t a, uint32_t b) {
    uint32_t d = 0;
    for (uint32_t s : {0u, 8u, 16u}) d = std::max<uint32_t>(d, uint32_t(std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF))));
    return d;
}

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

class GuildWindowTest : public UiGameWindowFixture {
protected:
    // The alliance page's texts: captions, buttons, the guild's name and tag, faction points, the
    // hint; the invitation rows' inviter, date and time left.
    std::string StringSource() const override {
        return UiGameWindowFixture::StringSource() +
               "504 Leading guild\n505 Member guilds\n506 Invited guilds\n507 Remove\n508 Travel\n509 Withdraw\n"
               "510 %str1% [%str2%]\n512 Leave hall\n565 Leave\n33162 No faction\n34456 %num1% points\n"
               "511 Travel\n518 Visit\n519 %num1% h\n520 %num1% min\n522 %str1%\n530 Guest invitations\n533 Alliance\n534 Invitations\n"
               "535 Roster\n536 Status\n1630 %num2%.%num3%.%num4%\n31242 %num1% %num2% %num3%\n";
    }
    void SetUp() override {
        UiGameWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        m_ready = true;
        guildfeed::Prepare();
        if (!GuildContextExists()) GuildContextCreate();
        GuildContextReset();
        std::wcsncpy(MsCliCtx()->characterName, L"Ari Vane", kMsCliNameUnits - 1);
        // The status icons: 32 x 16 cells, the enabled one green, the disabled one red.
        UiArtStore("texture 16929321 64 32 ARGB8888\n  fill FF000000\n  cells 32 16 FF20C020 FF2020C0 FFC02020 FF000000\nend\n",
                   &art, &textures);
    }
    void TearDown() override {
        for (HGrTexture t : textures) GrTextureClose(t);
        textures.clear();
        if (m_ready) {
            for (uint32_t i = 0; i < kGuildPageCount; ++i) GuildSetPageProc(i, nullptr);
            guildfeed::Finish();
            MsCliCtx()->characterName[0] = 0;
        }
        UiGameWindowFixture::TearDown();
    }
    UiGamePicture Cleared() {
        GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &kClear);
        return Shot();
    }
    static FrameSize Screen() { return FrameGetScreenSize(); }
    static uint32_t Column(float x) { return std::min(uint32_t(x * kUiGameWindowWidth / Screen().w), kUiGameWindowWidth - 1); }
    static uint32_t Row(float y) {
        const float row = float(kUiGameWindowHeight) - 1 - y * kUiGameWindowHeight / Screen().h;
        return uint32_t(std::clamp(row, 0.0f, float(kUiGameWindowHeight - 1)));
    }
    // The pixels near a colour within a root rectangle (its edge rows left out: rows touch).
    static uint32_t CountNear(const UiGamePicture& p, struct FrameRect r, uint32_t colour) {
        return p.Count(Column(r.x1) + 1, Row(r.y2) + 1, Column(r.x2), Row(r.y1),
                       [colour](uint32_t c) { return Distance(c, colour) <= 24; });
    }

    // The player's guild (2, rank `rank`) with an opaque tabard.
    static void InGuild(uint32_t rank) {
        guildfeed::Describe(2, 'g', L"Juniper Hall", L"JH", 50);
        // An opaque tabard: background, pattern and symbol colours, then their shapes.
        GuildTableGet(GuildCliCtx(), 2)->tabard = GuildTabard{0xFFC08020u, 0xFF2080C0u, 0xFFF0F0F0u, 1, 1, 1, 0};
        guildfeed::Join(2, 'g', rank);
        guildfeed::InfoReady();
    }
    // The pixels near a colour within a root rectangle, all of it.
    static uint32_t CountWithin(const UiGamePicture& p, struct FrameRect r, uint32_t colour) {
        return p.Count(Column(r.x1), Row(r.y2), Column(r.x2) + 1, Row(r.y1) + 1,
                       [colour](uint32_t c) { return Distance(c, colour) <= 16; });
    }

    std::map<uint32_t, UiArtColours> art;
    std::vector<HGrTexture> textures;
    bool m_ready = false;
};

TEST_F(GuildWindowTest, TheRosterDrawsStatusIconsAndTheTabard) {
    if (HasFatalFailure()) return;
    InGuild(3);
    struct Who {
        const wchar_t* name;
        const wchar_t* character;
        uint32_t rank, status;
        bool enabled;
    };
    const Who members[] = {
        {L"oren", L"Oren Lusk", 5, 1, true},  {L"kestrel", L"Brin Hale", 4, 0, false}, {L"arivane", L"Ari Vane", 3, 0, true},
        {L"ayla", L"Ayla", 3, 2, true},       {L"dain", L"Dain", 3, 0, false},         {L"gus", L"Gus", 1, 1, true},
    };
    std::vector<uint32_t> ids;
    for (const Who& w : members) ids.push_back(guildfeed::Member(w.name, w.character, w.rank, w.status));
    BindClientUi(); // the tabard's painter, as the program binds it
    const FrameSize screen = Screen();
    const FrameId roster = CreateAt(&GuildRosterProc, {0, 0, screen.w, screen.h}, 0, 61, 0, L"Roster");
    ASSERT_NE(roster, 0u);
    Step(0.016f);
    Step(0.016f);
    const FrameId view = FrameGetChild(FrameGetChild(roster, kGuildRosterChildMembers), kGuildRosterListChildView);
    const UiGamePicture p = Cleared();
    for (size_t i = 0; i < ids.size(); ++i) {
        const FrameId category = GuildListRow(view, members[i].rank);
        ASSERT_NE(category, 0u) << i;
        const FrameId row = GuildListRow(FrameGetChild(category, kGuildCategoryChildMembers), ids[i]);
        ASSERT_NE(row, 0u) << i;
        const struct FrameRect button = FrameGetFrameRect(FrameGetChild(row, kGuildMemberChildMenu));
        const uint32_t want = members[i].enabled ? kEnabledCell : kDisabledCell;
        const uint32_t centre = p.At(Column((button.x1 + button.x2) / 2), Row((button.y1 + button.y2) / 2));
        EXPECT_LE(Distance(centre, want), 24u) << i << std::hex << ": " << centre;
        EXPECT_GT(CountNear(p, button, want), 0u) << i;
    }
    const FrameId tabard = FrameGetChild(roster, kGuildRosterChildTabard);
    ASSERT_NE(FrameIsShown(tabard), 0u);
    const struct FrameRect t = FrameGetFrameRect(tabard);
    const struct FrameRect list = FrameGetFrameRect(FrameGetChild(roster, kGuildRosterChildMembers));
    EXPECT_GE(t.x1, list.x2) << "beside the list";
    // The tabard's art is the composite module's (none in this archive): its quad is drawn.
    const HGrModel* models = nullptr;
    EXPECT_GT(FrameGetLayerModels(tabard, 5, &models), 0u) << "the tabard's quad";
}

// The alliance page: the page selected the first guild, the own leading guild, whose name reads
// light gold; the other guild's name reads in the plain colour; the leading guild's tabard shows.
TEST_F(GuildWindowTest, TheAlliancePageLightsTheSelectedGuild) {
    if (HasFatalFailure()) return;
    InGuild(5);
    guildfeed::Describe(3, 'a', L"Ashen Oak", L"ASH", 50);
    guildfeed::Ally(2, 'g', 3, 0); // no join dates: no date texts
    guildfeed::Ally(3, 'a', 2, 0);
    BindClientUi();
    const FrameSize screen = Screen();
    const FrameId page = CreateAt(&GuildAllianceProc, {0, 0, screen.w, screen.h}, 0, 62, 0, L"Alliance");
    ASSERT_NE(page, 0u);
    Step(0.016f);
    Step(0.016f);
    Step(0.016f);
    const FrameId categories = FrameGetChild(FrameGetChild(page, kGuildAllianceChildList), 0);
    const FrameId own = GuildListRow(FrameGetChild(GuildListRow(categories, 3), kGuildGroupChildRows), 2);
    const FrameId other = GuildListRow(FrameGetChild(GuildListRow(categories, 2), kGuildGroupChildRows), 3);
    ASSERT_NE(own, 0u);
    ASSERT_NE(other, 0u);
    PumpTexts();
    const UiGamePicture p = Cleared();
    const struct FrameRect lit = FrameGetFrameRect(FrameGetChild(own, kGuildAllyChildTitle));
    const struct FrameRect plain = FrameGetFrameRect(FrameGetChild(other, kGuildAllyChildTitle));
    EXPECT_GT(CountWithin(p, lit, kGuildAllyColourSelected & 0xFFFFFFu), 0u) << "the selected guild's name";
    EXPECT_EQ(CountWithin(p, plain, kGuildAllyColourSelected & 0xFFFFFFu), 0u);
    EXPECT_GT(CountWithin(p, plain, kGuildAllyColourTitle & 0xFFFFFFu), 0u) << "the other guild's name";
    const FrameId tabard = FrameGetChild(page, kGuildAllianceChildTabard);
    EXPECT_NE(FrameIsShown(tabard), 0u);
    const HGrModel* models = nullptr;
    EXPECT_GT(FrameGetLayerModels(tabard, 5, &models), 0u) << "the leading guild's tabard";
}

// The "Guild" window of a member on its invitations page with two guest invitations: the
// header's guild name reads light gold, the selected invitation's guild name light gold and the
// other one's the plain near-white.
TEST_F(GuildWindowTest, TheInvitationsPageLightsTheSelectedInvitation) {
    if (HasFatalFailure()) return;
    InGuild(3);
    const uint32_t first = guildfeed::Invite('p', L"Pale Tide", L"PT", L"Oren Lusk", 0, kGuildInviteKindGuest);
    const uint32_t second = guildfeed::Invite('q', L"Quill Gate", L"QG", L"Brin Hale", 0, kGuildInviteKindGuest);
    GuildContextGet()->page = kGuildPageInvitations;
    BindClientUi();
    const FrameSize screen = Screen();
    const FrameId window = CreateAt(&GuildFrameProc, {0, 0, screen.w, screen.h}, 0, 14, 0, L"Guild");
    ASSERT_NE(window, 0u);
    Step(0.016f);
    Step(0.016f);
    const FrameId nav = FrameGetChild(window, kGuildChildPage);
    const FrameId page = FrameGetChild(FrameGetChild(nav, kGuildNavChildPages), kGuildPageInvitations);
    const FrameId list = FrameGetChild(FrameGetChild(page, kGuildIncomingChildGuest), kGuildListChildRows);
    ASSERT_NE(list, 0u);
    CtlFrameListSelection sel{};
    CtlFrameListGetSelection(list, &sel);
    ASSERT_NE(sel.selected, 0u);
    const uint32_t other = sel.childId == first ? second : first;
    const FrameId selected = GuildListRow(list, sel.childId), plain = GuildListRow(list, other);
    ASSERT_NE(selected, 0u);
    ASSERT_NE(plain, 0u);
    // The probed texts decoded (the status line names a region this archive has no string for).
    const FrameId probed[] = {FrameGetChild(nav, kGuildNavChildHeader), FrameGetChild(selected, kGuildRowChildGuild),
                              FrameGetChild(plain, kGuildRowChildGuild)};
    const auto decoded = [&probed] {
        for (FrameId t : probed) {
            Array<wchar_t> text;
            CtlTextGetText(t, &text);
            if (!text.Count() || !text.Data()[0]) return false;
        }
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!decoded() && std::chrono::steady_clock::now() < deadline) {
        TextUpdate(10);
        Step(0.016f);
    }
    ASSERT_TRUE(decoded()) << "texts still pending";
    Step(0.016f);
    const UiGamePicture p = Cleared();
    const struct FrameRect header = FrameGetFrameRect(probed[0]);
    const struct FrameRect lit = FrameGetFrameRect(FrameGetChild(selected, kGuildRowChildGuild));
    const struct FrameRect unlit = FrameGetFrameRect(FrameGetChild(plain, kGuildRowChildGuild));
    EXPECT_GT(CountWithin(p, header, 0xFFEAB8u), 0u) << "the header's guild name";
    EXPECT_GT(CountWithin(p, lit, kGuildRowColourSelected & 0xFFFFFFu), 0u) << "the selected invitation";
    EXPECT_EQ(CountWithin(p, lit, kGuildRowColourNormal & 0xFFFFFFu), 0u);
    EXPECT_GT(CountWithin(p, unlit, kGuildRowColourNormal & 0xFFFFFFu), 0u) << "the other invitation";
    EXPECT_EQ(CountWithin(p, unlit, kGuildRowColourSelected & 0xFFFFFFu), 0u);
    FrameDestroy(window);
}

// The invitation editor against the loopback game server: an alliance invitation confirmed
// leaves as message 188 with the registry's context, the typed name and kind 0, and the field
// empties.
TEST_F(GuildWindowTest, AConfirmedAllianceInvitationReachesTheServer) {
    if (HasFatalFailure()) return;
    const std::string tail = GamePeerMessage(0).Text(u"Ashen Oak").U8(0).Bytes().substr(2);
    const uint32_t size = uint32_t(2 + 4 + tail.size());
    guildfeed::CaptureSends(false); // the requests leave through the connection
    ASSERT_TRUE(ConnectGame({{AuthPeerStep::Expect, "", size}})) << gamePeer.Error();
    InGuild(5);
    guildfeed::CarryGold(5000);
    const FrameId window = CreateAt(&GuildFrameProc, {0, 0, Screen().w, Screen().h}, 0, 14, 0, L"Guild"); // the registry
    ASSERT_NE(window, 0u);
    const FrameId editor = CreateAt(&GuildInviteEditProc, {0, 0, 300, 30}, 0, 41, 0, L"Editor");
    ASSERT_NE(editor, 0u);
    Step(0.016f);
    CtlEditSetText(FrameGetChild(editor, kGuildEditChildName), L"Ashen Oak");
    FrameNotify(FrameGetChild(editor, kGuildEditChildName), 6, 0, 0);
    FrameNotify(FrameGetChild(editor, kGuildEditChildInvite), 6, 0, 0);
    const FrameId confirm = FrameGetChild(editor, kGuildEditChildConfirm);
    ASSERT_NE(confirm, 0u) << "an alliance invitation asks first";
    FrameNotify(confirm, 11, 0, 0);
    ASSERT_TRUE(Pump([&] { return gamePeer.StepsDone() >= GamePeer::Opening().size() + 1 || !gamePeer.Error().empty(); }))
        << gamePeer.Error();
    ASSERT_TRUE(gamePeer.Wait()) << gamePeer.Error();
    const std::string got = gamePeer.Received().substr(gamePeer.Received().size() - size);
    const std::string code = Sent(188).Bytes();
    EXPECT_EQ(Hex(got.substr(0, 2)), Hex(code.substr(0, 2)));
    uint32_t context = 0;
    std::memcpy(&context, got.data() + 2, 4);
    EXPECT_NE(context, 0u) << "the registry's context";
    EXPECT_EQ(Hex(got.substr(6)), Hex(tail)) << "the name and kind 0";
    EXPECT_EQ(CtlEditGetTextLength(FrameGetChild(editor, kGuildEditChildName)), 0u);
    FrameDestroy(editor);
    FrameDestroy(window);
    guildfeed::DropItems();
}

} // namespace

} // namespace uiguild_guild_window_test
