// The member rows: the action menu by the player's rank against the member's, the own row's
// entries, a confirmed action sent with the member's identity name, the row's texts and colours,
// the double click, and the tooltip's lines and refresh.
#include "tests/UiGuild/GuildPagesSupport.h"

#include "Const/ConstKey.h"
#include "Engine/Frames/FrInputApi.h"

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiguild_guild_member_test {

namespace {

// Checks what a member's row and tooltip offer and show for a given pair of ranks and a given
// presence. The menu tests work on the roster record alone, without a window: they add a member to
// the feed, find its record and compare the entries built from it. The other tests open frames and
// drive them with notifications, messages and clock steps, then read the requests sent, the
// whispers recorded or the texts shown. Members are added before the page or tooltip that shows
// them is opened.
class GuildMemberTest : public GuildPagesTest {
public:
    static std::wstring SentName(const std::vector<uint32_t>& words) {
        // The name starts at word 2. A request of fewer than 12 words yields a marker that matches
        // no expected name, so the comparison fails instead of reading past the end.
        return words.size() >= 12 ? std::wstring(reinterpret_cast<const wchar_t*>(&words[2])) : L"<short>";
    }
    void DoubleClick(FrameId row) {
        // One mouse-down message, sent straight to the row, stands for the whole double click.
        FrameMouseMsg mouse{0, 1, 1, 1, 1, 1, 0};
        FrameMsgSend(row, kFrameMsgMouseDown, reinterpret_cast<intptr_t>(&mouse), 0);
    }
};

// A comparable and printable copy of a menu entry: the equality lets whole menus be compared as
// vectors, and the stream operator lets a failed comparison show its numbers.
struct Entry {
    uint32_t section, item;
    TextId text;
    bool enabled;
    bool operator==(const Entry& o) const {
        return section == o.section && item == o.item && text == o.text && enabled == o.enabled;
    }
};
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{" << e.section << "," << e.item << "," << e.text << "," << e.enabled << "}";
}

// Keeps the order of the entries, so a test that compares the result also checks the order in the
// menu.
std::vector<Entry> Menu(const GuildMemberRecord& m) {
    std::vector<Entry> out;
    for (const GuildMenuEntry& e : GuildMemberMenu(m)) out.push_back({e.section, e.item, e.text, e.enabled});
    return out;
}

TEST_F(GuildMemberTest, TheMenuFollowsBothRanks) {
    struct Case {
        const char* what;
        uint32_t myRank, rank, status;
        std::vector<Entry> want;
    };
    // Each row gives the player's rank, then the member's rank and status. Entry {0, 19} needs a
    // status other than 0: an officer gets it on a present officer but not on an offline member.
    // Entry {2, 2} appears only for the leader, and a member of rank 3 gets nothing at all on the
    // offline leader.
    const Case cases[] = {
        {"leader on a present officer", 5, 4, 1, {{0, 19, 443, true}, {2, 13, 562, true}, {2, 2, 561, true}, {2, 1, 560, true}}},
        {"leader on an offline member", 5, 3, 0, {{2, 16, 568, true}, {2, 13, 562, true}, {2, 2, 561, true}}},
        {"officer on an officer", 4, 4, 1, {{0, 19, 443, true}}},
        {"officer on a member", 4, 3, 0, {{2, 16, 568, true}, {2, 13, 562, true}}},
        {"officer on an invited member", 4, 2, 0, {{2, 11, 563, true}}},
        {"officer on a guest", 4, 1, 2, {{0, 19, 443, true}, {1, 18, 548, true}}},
        {"member on a guest", 3, 1, 2, {{0, 19, 443, true}}},
        {"member on the leader", 3, 5, 0, {}},
    };
    for (const Case& c : cases) {
        // Every case adds the same identity with another rank and status, so the feed is prepared
        // again each time before the player joins.
        guildfeed::Prepare();
        InGuild(c.myRank);
        const uint32_t id = guildfeed::Member(L"kestrel", L"Brin Hale", c.rank, c.status);
        const GuildMemberRecord* m = GuildMemberFind(id);
        ASSERT_NE(m, nullptr) << c.what;
        EXPECT_EQ(Menu(*m), c.want) << c.what;
    }
}

TEST_F(GuildMemberTest, TheOwnRowOffersLeavingOrTheLeadersOneEntry) {
    struct Case {
        const char* what;
        uint32_t myRank;
        bool secondSenior;
        std::vector<Entry> want;
    };
    // The leader's entry turns on whether a member of rank 4 exists. With only the guest Gus
    // beside him it is enabled with text 567; with Oren it is disabled and reads 641, although
    // Oren is offline.
    const Case cases[] = {
        {"member", 3, false, {{3, 15, 564, true}}},
        {"officer", 4, true, {{3, 15, 564, true}}},
        {"invited member", 2, false, {}},
        {"leader alone", 5, false, {{3, 3, 567, true}}},
        {"leader with an officer", 5, true, {{3, 3, 641, false}}},
    };
    for (const Case& c : cases) {
        guildfeed::Prepare();
        InGuild(c.myRank);
        const uint32_t own = guildfeed::Member(L"arivane", kPlayer, c.myRank, 1);
        guildfeed::Member(L"gus", L"Gus", 1, 1);
        // Has to be in the roster before the menu is built, since the leader's entry depends on
        // the other members and not only on the own record.
        if (c.secondSenior) guildfeed::Member(L"oren", L"Oren Lusk", 4, 0);
        const GuildMemberRecord* m = GuildMemberFind(own);
        ASSERT_NE(m, nullptr) << c.what;
        EXPECT_EQ(Menu(*m), c.want) << c.what;
    }
}

TEST_F(GuildMemberTest, AConfirmedActionSendsTheIdentityName) {
    InGuild(5);
    guildfeed::Member(L"arivane", kPlayer, 5, 1);
    const uint32_t id = guildfeed::Member(L"kestrel", L"Brin Hale", 4, 1);
    OpenOn(kGuildPageRoster);
    const FrameId row = MemberRow(4, id);
    ASSERT_NE(row, 0u);
    EXPECT_NE(FrameIsEnabled(FrameGetChild(row, kGuildMemberChildMenu)), 0u);
    // Notification 7 carries the chosen entry as its argument. Choosing an action only opens the
    // confirmation; the request waits for the dialog's answer.
    FrameNotify(FrameGetChild(row, kGuildMemberChildMenu), 7, kGuildRequest193, 0);
    EXPECT_TRUE(guildfeed::Sent().empty()) << "nothing before the confirmation";
    const FrameId confirm = FrameGetChild(row, kGuildMemberChildConfirm);
    ASSERT_NE(confirm, 0u);
    FrameNotify(confirm, 9, 0, 0); // cancelled
    EXPECT_TRUE(guildfeed::Sent().empty());
    FrameNotify(FrameGetChild(row, kGuildMemberChildMenu), 7, kGuildRequest193, 0);
    // The dialog is looked up again after the second choice, because the handle in confirm belongs
    // to the one that was cancelled.
    FrameNotify(FrameGetChild(row, kGuildMemberChildConfirm), 11, 0, 0);
    ASSERT_EQ(guildfeed::Sent().size(), 1u);
    EXPECT_EQ(guildfeed::Sent()[0][0], 193u);
    // The request names the member by the identity, kestrel, and not by the character Brin Hale
    // shown in the row.
    EXPECT_EQ(SentName(guildfeed::Sent()[0]), L"kestrel");
    // The whisper entry goes to the character.
    FrameNotify(FrameGetChild(row, kGuildMemberChildMenu), 7, kGuildMenuWhisper, 0);
    EXPECT_EQ(GuildWhispers(), (std::vector<std::wstring>{L"Brin Hale"}));
}

TEST_F(GuildMemberTest, RowsShowPresenceAndWhisperOnlyToPresentMembers) {
    InGuild(3);
    const uint32_t guest = guildfeed::Member(L"gus", L"Gus", 1, 1);
    const uint32_t present = guildfeed::Member(L"ayla", L"Ayla", 3, 3);
    const uint32_t away = guildfeed::Member(L"dain", L"Dain", 3, 0, 0);
    OpenOn(kGuildPageRoster);
    EXPECT_EQ(FrameGetChild(MemberRow(1, guest), kGuildMemberChildStatus), 0u) << "a guest has no status text";
    const FrameId presentRow = MemberRow(3, present), awayRow = MemberRow(3, away);
    EXPECT_EQ(TextOf(FrameGetChild(presentRow, kGuildMemberChildStatus)), Coded(491));
    // The row answers with the status number it currently shows, here the 3 that the member was
    // added with.
    EXPECT_EQ(FrameSend(presentRow, kGuildMemberMsgShownStatus, 0, 0), 3);
    uint32_t colour = 0;
    // Message 71 returns the text colour through the pointer in its last argument.
    FrameSend(FrameGetChild(awayRow, kGuildMemberChildName), 71, 0, reinterpret_cast<intptr_t>(&colour));
    EXPECT_EQ(colour, kGuildColourOffline);
    FrameSend(FrameGetChild(presentRow, kGuildMemberChildName), 71, 0, reinterpret_cast<intptr_t>(&colour));
    EXPECT_EQ(colour, kGuildColourPresent);
    EXPECT_EQ(FrameIsEnabled(FrameGetChild(awayRow, kGuildMemberChildMenu)), 0u) << "nothing a member may do to another offline";
    // The offline row is clicked first, while the recorder is still empty, so a wrong whisper
    // cannot be confused with the one expected from the present row.
    DoubleClick(awayRow);
    EXPECT_TRUE(GuildWhispers().empty());
    DoubleClick(presentRow);
    EXPECT_EQ(GuildWhispers(), (std::vector<std::wstring>{L"Ayla"}));
}

TEST_F(GuildMemberTest, TheTooltipShowsTheMemberAndRefreshes) {
    InGuild(3);
    const uint32_t id = guildfeed::Member(L"kestrel", L"Brin Hale", 3, 0, 90, L"Second Brin", L"Back on Sunday");
    // Stamps the record with the current time, so that no time has passed since it was received
    // and the tooltip shows exactly the 90 minutes given.
    GuildRosterFind(GuildCliCtx(), L"kestrel")->timeStamp = GuildOut().now;
    Open();
    const FrameId tip = CreateAt(&GuildMemberTipProc, FrameRect{10, 10, 300, 200}, 0, 60, reinterpret_cast<intptr_t>(&id), L"Tip");
    ASSERT_NE(tip, 0u);
    EXPECT_EQ(TextOf(FrameGetChild(tip, 0)),
              std::wstring(TextEncodeParams(8, uint32_t(kTextParamStr1), L"Brin Hale", uint32_t(kTextParamEnd))));
    EXPECT_NE(FrameIsShown(FrameGetChild(tip, 1)), 0u) << "another character than the identity";
    EXPECT_EQ(TextOf(FrameGetChild(tip, 1)),
              std::wstring(TextEncodeParams(559, uint32_t(kTextParamStr1), L"kestrel", uint32_t(kTextParamEnd))));
    EXPECT_EQ(TextOf(FrameGetChild(tip, 3)),
              std::wstring(TextEncodeParams(555, uint32_t(kTextParamStr1), L"Second Brin", uint32_t(kTextParamEnd))));
    EXPECT_NE(FrameIsShown(FrameGetChild(tip, 4)), 0u) << "the note";
    const std::wstring away = Coded(493);
    const std::wstring ninety = ConstTimeFormatDuration(90 * 60);
    EXPECT_EQ(TextOf(FrameGetChild(tip, 5)),
              std::wstring(TextEncodeParams(38395, uint32_t(kTextParamCoded1), away.c_str(), uint32_t(kTextParamCoded1 + 1),
                                            ninety.c_str(), uint32_t(kTextParamEnd))));
    // Thirty seconds on, the time offline is read again; a change of the member refreshes at once.
    GuildOut().now += 3 * 3600 * 1000;
    // The clock has moved three hours, but the text is read again only when frame time passes the
    // thirty-second mark. The result is the 90 minutes given plus the time since the stamp: 5400 +
    // 10800 = 16200 seconds.
    Step(30.5f);
    const std::wstring later = ConstTimeFormatDuration(90 * 60 + 3 * 3600);
    EXPECT_EQ(TextOf(FrameGetChild(tip, 5)),
              std::wstring(TextEncodeParams(38395, uint32_t(kTextParamCoded1), away.c_str(), uint32_t(kTextParamCoded1 + 1),
                                            later.c_str(), uint32_t(kTextParamEnd))));
    // No step follows, so the tooltip has to refresh on the notification itself. With status 2 the
    // text changes from 38395 to 557, which takes no duration.
    guildfeed::MemberStatus(L"kestrel", 0, 2);
    const std::wstring here = Coded(492);
    EXPECT_EQ(TextOf(FrameGetChild(tip, 5)),
              std::wstring(TextEncodeParams(557, uint32_t(kTextParamCoded1), here.c_str(), uint32_t(kTextParamEnd))));
}

} // namespace

} // namespace uiguild_guild_member_test
