// The roster page: the member order, the categories, captions, hints and editors by the player's
// rank, members moving between places and categories on the service's notifications, the collapsed
// state kept across openings, the minute tick, and malformed notifications.
#include "tests/UiGuild/GuildPagesSupport.h"

#include "Const/ConstKey.h"

#include <cwchar>

namespace {

// Checks the roster page against a roster that changes under it. Members and ranks are fed in
// through guildfeed, the page is opened, and the order of categories and rows, the captions and
// the hints are read back through the helpers of GuildPagesTest. Most changes are made while the
// page is open and checked without a step, so the page has to follow the notifications directly.
// The ordering and time functions are also tested on their own, with records that never enter the
// roster.
class GuildRosterTest : public GuildPagesTest {};

// Both names are set alike, so the order cases do not depend on which of them breaks a tie. The
// record starts zeroed, and at most 19 units of each name are copied.
GuildMemberRecord Rec(const wchar_t* character, uint32_t status, uint32_t minutes, uint32_t stamp) {
    GuildMemberRecord r{};
    std::wcsncpy(r.displayName, character, 19);
    std::wcsncpy(r.name, character, 19);
    r.status = status;
    r.offlineFigure = minutes;
    r.timeStamp = stamp;
    return r;
}

TEST_F(GuildRosterTest, MemberOrderAndTimeOffline) {
    const uint32_t now = 5000000;
    struct Case {
        const char* what;
        GuildMemberRecord a, b;
        bool after;
    };
    // Online members come first, ordered by name whatever their status number. Offline ones follow
    // by rising time, and those without minutes come last. Most names are chosen to sort the
    // opposite way, so the name alone would give the wrong answer. With a stamp 61000 ms old, 1
    // minute becomes 60 + 61 = 121 seconds, which is 2 minutes and sorts after 1 minute.
    const Case cases[] = {
        {"offline after online", Rec(L"Abe", 0, 3, now), Rec(L"Zed", 1, 0, now), true},
        {"online before offline", Rec(L"Zed", 2, 0, now), Rec(L"Abe", 0, 0, now), false},
        {"both online: names", Rec(L"Bo", 1, 0, now), Rec(L"Al", 3, 0, now), true},
        {"2 minutes after 1 minute", Rec(L"Al", 0, 2, now), Rec(L"Bo", 0, 1, now), true},
        {"1 minute before 2 minutes", Rec(L"Bo", 0, 1, now), Rec(L"Al", 0, 2, now), false},
        {"an hour after 59 minutes", Rec(L"Al", 0, 60, now), Rec(L"Bo", 0, 59, now), true},
        {"30 days after an hour", Rec(L"Al", 0, 30 * 24 * 60, now), Rec(L"Bo", 0, 60, now), true},
        {"an hour before 30 days", Rec(L"Bo", 0, 60, now), Rec(L"Al", 0, 30 * 24 * 60, now), false},
        {"equal durations: names", Rec(L"Cy", 0, 5, now), Rec(L"Al", 0, 5, now), true},
        {"time since the record counts", Rec(L"Al", 0, 1, now - 61000), Rec(L"Bo", 0, 1, now), true},
        {"a receive time ahead counts as none", Rec(L"Al", 0, 1, now + 500000), Rec(L"Bo", 0, 1, now), false},
        {"minutes before none", Rec(L"Zed", 0, 9, now), Rec(L"Al", 0, 0, now), false},
        {"none after minutes", Rec(L"Al", 0, 0, now), Rec(L"Zed", 0, 9, now), true},
        {"neither has minutes: names", Rec(L"Bo", 0, 0, now), Rec(L"Al", 0, 0, now), true},
    };
    for (const Case& c : cases) EXPECT_EQ(GuildMemberSortsAfter(c.a, c.b, now), c.after) << c.what;

    struct Seconds {
        GuildMemberRecord m;
        uint32_t want;
    };
    // The time is the minutes given plus the time since the stamp: 2 minutes and 30000 ms make 150
    // seconds. No minutes means 0 however old the stamp is, a stamp ahead of the clock adds
    // nothing, and a figure too large for 32 bits of seconds stops at the maximum instead of
    // wrapping round.
    const Seconds seconds[] = {
        {Rec(L"A", 0, 0, now - 90000), 0},
        {Rec(L"A", 0, 2, now - 30000), 150},
        {Rec(L"A", 0, 1, now + 40000), 60},
        {Rec(L"A", 0, 0xFFFFFFFFu, now - 1000), 0xFFFFFFFFu},
    };
    for (const Seconds& s : seconds) EXPECT_EQ(GuildMemberSecondsOffline(s.m, now), s.want) << s.m.offlineFigure;
    EXPECT_TRUE((GuildMemberOfflineDuration(Rec(L"A", 0, 0, now), now) == GuildDuration{1, 0}));
    // A duration is a unit and a whole count: 90 minutes become unit 2 with count 1, so the half
    // hour is dropped. Without minutes the result is unit 1 with count 0.
    EXPECT_TRUE((GuildMemberOfflineDuration(Rec(L"A", 0, 90, now), now) == GuildDuration{2, 1}));
}

TEST_F(GuildRosterTest, CategoriesHintsAndEditorsFollowThePlayersRank) {
    struct Case {
        const char* what;
        uint32_t rank, value;
        std::vector<uint32_t> ranks;
        TextId guestHint, invitedHint;
        bool guestEditor, invitedEditor;
    };
    // The member sees only the category that has someone in it, while officers and the leader also
    // get the empty categories 1 and 2. The third case lies just below a limit: at value 39 the
    // invited category has another hint and no editor, and at 40 the leader has both the usual
    // hint and the editor.
    const Case cases[] = {
        {"member", 3, 50, {5}, 0, 0, false, false},
        {"officer", 4, 50, {5, 1, 2}, 516, 515, true, true},
        {"officer of a young guild", 4, 39, {5, 1, 2}, 516, 36695, true, false},
        {"leader", 5, 40, {5, 1, 2}, 516, 515, true, true},
    };
    for (const Case& c : cases) {
        guildfeed::Prepare();
        InGuild(c.rank, c.value);
        guildfeed::Member(L"oren", L"Oren Lusk", 5, 1);
        OpenOn(kGuildPageRoster);
        ASSERT_NE(Roster(), 0u) << c.what;
        EXPECT_TRUE(FrameHasProc(Roster(), &GuildRosterProc)) << c.what;
        EXPECT_EQ(Ranks(), c.ranks) << c.what;
        EXPECT_EQ(CaptionOf(MemberCategory(5), kGuildCategoryCaptionText), Coded(36697)) << c.what << ": a leader has no count";
        // Without a guest hint the case expects categories 1 and 2 to be absent, so there is
        // nothing to read from them.
        if (c.guestHint) {
            EXPECT_EQ(HintOf(MemberCategory(1)), Coded(c.guestHint)) << c.what;
            EXPECT_EQ(HintOf(MemberCategory(2)), Coded(c.invitedHint)) << c.what;
            EXPECT_EQ(FrameGetChild(MemberCategory(1), kGuildGroupChildEditor) != 0, c.guestEditor) << c.what;
            EXPECT_EQ(FrameGetChild(MemberCategory(2), kGuildGroupChildEditor) != 0, c.invitedEditor) << c.what;
            EXPECT_EQ(CaptionOf(MemberCategory(1), kGuildCategoryCaptionText), Coded(35881)) << c.what << ": empty";
        }
        Close();
    }
    // Demoted: the empty categories go; promoted again, they come back.
    guildfeed::Rank(3);
    // Down and up again while the window is closed; the same pair is repeated below with the page
    // open.
    guildfeed::Rank(4);
    Open();
    guildfeed::Rank(3);
    EXPECT_EQ(Ranks(), (std::vector<uint32_t>{5}));
    guildfeed::Rank(4);
    EXPECT_EQ(Ranks(), (std::vector<uint32_t>{5, 1, 2}));
}

TEST_F(GuildRosterTest, MembersMoveWithinAndBetweenCategories) {
    InGuild(3);
    const uint32_t ayla = guildfeed::Member(L"ayla", L"Ayla", 3, 1);
    const uint32_t bram = guildfeed::Member(L"bram", L"Bram", 3, 1);
    const uint32_t cato = guildfeed::Member(L"cato", L"Cato", 3, 2);
    const uint32_t dain = guildfeed::Member(L"dain", L"Dain", 3, 0, 5);
    guildfeed::Member(L"gus", L"Gus", 1, 0);
    OpenOn(kGuildPageRoster);
    EXPECT_EQ(Ranks(), (std::vector<uint32_t>{3, 1}));
    EXPECT_EQ(MembersOf(3), (std::vector<uint32_t>{ayla, bram, cato, dain}));
    // Ayla, Bram and Cato are present and Dain is not, hence 3 of 4. The guest category carries a
    // single number, its member count, and Gus is counted although he is offline.
    EXPECT_EQ(CaptionOf(MemberCategory(3), kGuildCategoryCaptionText), Nested(35880, 36696, 3, 4));
    EXPECT_EQ(CaptionOf(MemberCategory(1), kGuildCategoryCaptionText), Nested(33692, 35881, 1));

    guildfeed::MemberStatus(L"bram", 10, 0);
    // Bram has been away for 10 minutes and Dain for 5, so Bram drops past Dain to the end.
    EXPECT_EQ(MembersOf(3), (std::vector<uint32_t>{ayla, cato, dain, bram})) << "below every present member, after 5 minutes";
    EXPECT_EQ(CaptionOf(MemberCategory(3), kGuildCategoryCaptionText), Nested(35880, 36696, 2, 4));
    guildfeed::MemberStatus(L"dain", 0, 1);
    // The order is the same as before but for another reason: Dain now stands third by name among
    // the present members. Only the count changes, from 2 to 3.
    EXPECT_EQ(MembersOf(3), (std::vector<uint32_t>{ayla, cato, dain, bram}));
    EXPECT_EQ(CaptionOf(MemberCategory(3), kGuildCategoryCaptionText), Nested(35880, 36696, 3, 4));

    // A new rank moves the row to another category, which is created if it is not there yet. The
    // old category has to drop Cato from both of its numbers, leaving 2 of 3.
    guildfeed::MemberRank(L"cato", 4);
    EXPECT_EQ(Ranks(), (std::vector<uint32_t>{4, 3, 1}));
    EXPECT_EQ(MembersOf(4), (std::vector<uint32_t>{cato}));
    EXPECT_EQ(MembersOf(3), (std::vector<uint32_t>{ayla, dain, bram}));
    EXPECT_EQ(CaptionOf(MemberCategory(3), kGuildCategoryCaptionText), Nested(35880, 36696, 2, 3));
    guildfeed::MemberRank(L"cato", 3);
    EXPECT_EQ(Ranks(), (std::vector<uint32_t>{3, 1})) << "the emptied category goes";

    guildfeed::Unmember(L"gus");
    // The player is a plain member here, so the guest category goes with its last guest.
    EXPECT_EQ(Ranks(), (std::vector<uint32_t>{3}));
    guildfeed::Unmember(L"ayla");
    EXPECT_EQ(MembersOf(3), (std::vector<uint32_t>{cato, dain, bram}));
    EXPECT_EQ(CaptionOf(MemberCategory(3), kGuildCategoryCaptionText), Nested(35880, 36696, 2, 3));
    // An officer keeps the emptied guest category.
    guildfeed::Rank(4);
    const uint32_t guest = guildfeed::Member(L"hal", L"Hal", 1, 1);
    EXPECT_EQ(MembersOf(1), (std::vector<uint32_t>{guest}));
    guildfeed::Unmember(L"hal");
    EXPECT_EQ(Ranks(), (std::vector<uint32_t>{3, 1, 2}));
}

TEST_F(GuildRosterTest, ACollapsedCategoryStaysCollapsedAfterReopening) {
    InGuild(3);
    guildfeed::Member(L"ayla", L"Ayla", 3, 1);
    guildfeed::Member(L"oren", L"Oren Lusk", 5, 1);
    OpenOn(kGuildPageRoster);
    // The header's notification 6 carries the new state: 0 collapses the category and 1 opens it.
    FrameNotify(FrameGetChild(MemberCategory(3), kGuildGroupChildHeader), 6, 0, 0);
    // The collapsed categories are kept as one bit per rank in the guild context, which is how
    // they outlast the window: rank 3 is 1 << 3 = 8.
    EXPECT_EQ(GuildContextGet()->collapsedMemberCategories, 1u << 3);
    EXPECT_EQ(FrameIsShown(FrameGetChild(MemberCategory(3), kGuildCategoryChildMembers)), 0u);
    Close();
    Open();
    const FrameId rows = FrameGetChild(MemberCategory(3), kGuildCategoryChildMembers);
    EXPECT_EQ(FrameIsShown(rows), 0u);
    EXPECT_NE(FrameIsShown(FrameGetChild(MemberCategory(5), kGuildCategoryChildMembers)), 0u);
    // Starts as 1, so the check for 0 passes only if the header really writes its state.
    uint32_t open = 1;
    FrameSend(FrameGetChild(MemberCategory(3), kGuildGroupChildHeader), 70, 0, reinterpret_cast<intptr_t>(&open));
    EXPECT_EQ(open, 0u);
    FrameNotify(FrameGetChild(MemberCategory(3), kGuildGroupChildHeader), 6, 1, 0);
    EXPECT_EQ(GuildContextGet()->collapsedMemberCategories, 0u);
    EXPECT_NE(FrameIsShown(rows), 0u);
}

TEST_F(GuildRosterTest, TheMinuteTickRewritesTimesOffline) {
    InGuild(3);
    const uint32_t dain = guildfeed::Member(L"dain", L"Dain", 3, 0, 59);
    const uint32_t eli = guildfeed::Member(L"eli", L"Eli", 3, 0, 0);
    // Ties the 59 minutes to the current clock, so the steps below can be counted from zero.
    GuildRosterFind(GuildCliCtx(), L"dain")->timeStamp = GuildOut().now;
    OpenOn(kGuildPageRoster);
    const FrameId row = MemberRow(3, dain);
    ASSERT_NE(row, 0u);
    EXPECT_EQ(TextOf(FrameGetChild(row, kGuildMemberChildStatus)), std::wstring(ConstTimeFormatUnitCount(1, 59)));
    EXPECT_EQ(TextOf(FrameGetChild(MemberRow(3, eli), kGuildMemberChildStatus)), Coded(493)) << "offline, no time given";
    // The service clock and the frame time are separate and both have to move: the step lets the
    // page's timer run, and the clock gives the new figure. After 30 seconds the member is at 59
    // and a half minutes, so the text stays.
    GuildOut().now += 30000;
    Step(30.0f);
    EXPECT_EQ(TextOf(FrameGetChild(row, kGuildMemberChildStatus)), std::wstring(ConstTimeFormatUnitCount(1, 59)));
    // 61 seconds have now passed in all: 3540 + 61 = 3601 seconds, which is one whole hour.
    GuildOut().now += 31000;
    Step(31.0f);
    EXPECT_EQ(TextOf(FrameGetChild(row, kGuildMemberChildStatus)), std::wstring(ConstTimeFormatUnitCount(2, 1)));
}

TEST_F(GuildRosterTest, MalformedMemberNotificationsAreLoggedAndDropped) {
    InGuild(3);
    const uint32_t ayla = guildfeed::Member(L"ayla", L"Ayla", 3, 1);
    OpenOn(kGuildPageRoster);
    // The log may already hold such lines, so only the growth is checked: one line for each of the
    // three empty notifications.
    const size_t before = LogCount(L"without its record");
    Broadcast(kUiGuildMemberAdded, 0);
    Broadcast(kUiGuildMemberUpdated, 0);
    Broadcast(kUiGuildMemberRemoved, 0);
    EXPECT_EQ(LogCount(L"without its record"), before + 3);
    // These two carry a payload, but it names a member the roster does not hold. The log was
    // counted before them, so only the unchanged list and caption are checked.
    const wchar_t* stranger[3] = {L"nobody", nullptr, nullptr};
    Broadcast(kUiGuildMemberUpdated, stranger);
    const uint32_t unknown[1] = {999};
    Broadcast(kUiGuildMemberRemoved, unknown);
    EXPECT_EQ(MembersOf(3), (std::vector<uint32_t>{ayla}));
    EXPECT_EQ(CaptionOf(MemberCategory(3), kGuildCategoryCaptionText), Nested(35880, 36696, 1, 1));
}

// A guild's window smaller than its pages' parts (as it is laid out while it gets its size), the
// guild's tabard shown: the tabard takes what there is, the list what is left, the status page's
// message and history split what there is, and nothing is placed inside out.
TEST_F(GuildRosterTest, AGuildWindowSmallerThanItsPartsPlacesNothingInsideOut) {
    InGuild(5);
    guildfeed::Member(L"ayla", L"Ayla", 3, 1);
    const FrameId roster = OpenOn(kGuildPageRoster);
    const FrameId tabard = FrameGetChild(roster, kGuildRosterChildTabard);
    // The tabard takes room from the list, so without it the narrow sizes would not test how the
    // two share the space.
    ASSERT_NE(FrameIsShown(tabard), 0u) << "the guild's tabard";
    for (const FrameSize size : {FrameSize{60, 40}, FrameSize{0, 0}, FrameSize{140, 2}}) {
        // The whole window is resized, not the page, so the new size has to pass down through the
        // layout; the step comes before the rectangles are read.
        FrameSetRect(m_window, FramePoint{100, 40}, size);
        Step(0.016f);
        const FrameRect list = FrameGetFrameRect(FrameGetChild(roster, kGuildRosterChildMembers));
        // Equal edges are allowed: with no room left the list may be empty, but its end must not
        // come before its start.
        EXPECT_LE(list.x1, list.x2) << size.w << " x " << size.h;
        EXPECT_LE(list.y1, list.y2) << size.w << " x " << size.h;
    }
}

} // namespace
