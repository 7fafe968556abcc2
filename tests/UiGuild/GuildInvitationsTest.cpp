// The incoming invitations: the lists by kind (buttons by rank, kind and map, acceptance and
// refusal through the registry with their pending marks, guest acceptance by travelling), the
// rows' time left on the test clock, and the incoming page with and without a guild.
#include "tests/UiGuild/GuildSupport.h"

#include "Const/ConstKey.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Os/OsTime.h"
#include "Ui/Guild/GuildCategory.h"
#include "Ui/Guild/GuildTest.h"
#include "Ui/Skill/GmCtlSelection.h"
#include "Ui/Guild/GuildInvitations.h"
#include "Ui/Skill/GmCtlTest.h"

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiguild_guild_invitations_test {

namespace {

// Covers incoming invitations from the arithmetic of their time left to the lists and the page
// that holds them. Most tests feed invitations to the service, create one list directly for a
// kind, and then select rows and press buttons by notification. Rows are keyed by the invitation's
// slot, which guildfeed::Invite() returns. Tests that accept or decline also open the guild
// window, because it hosts the registry behind those requests. m_list is the list all the helpers
// read, so OpenList() or an assignment has to come first.
class GuildInvitationsTest : public GuildTestBase {
public:
    // Creates the list on its own, outside the incoming page, with the kind as its creation
    // parameter. It does not destroy an earlier list; a test that opens several does that itself.
    FrameId OpenList(uint32_t kind) {
        m_list = CreateAt(&GuildInvitationListProc, FrameRect{100, 40, 500, 400}, 0, 40, kind, L"List");
        Step(0.016f);
        return m_list;
    }
    FrameId Rows() const { return FrameGetChild(m_list, kGuildListChildRows); }
    FrameId Button(uint32_t id) const { return FrameGetChild(m_list, id); }
    // 88 changes the selection inside the rows, and notification 8 with the same slot is then sent
    // by hand. The argument is an invitation slot, not a position.
    void SelectSlot(uint32_t slot) {
        FrameSend(Rows(), 88, slot, 0);
        FrameNotify(Rows(), 8, slot, 0);
    }
    std::vector<uint32_t> RowIds() const {
        std::vector<uint32_t> out;
        FrameId row = 0;
        uint32_t id = 0;
        // The id found last is the key for the next search, and a row of 0 ends the walk, so an
        // empty list gives an empty vector.
        for (CtlFrameListFindFrame(Rows(), kCtlFrameListFindFirst, 0, &row, &id); row;
             CtlFrameListFindFrame(Rows(), kCtlFrameListFindNext, id, &row, &id))
            out.push_back(id);
        return out;
    }
    FrameId m_list = 0;
};

TEST_F(GuildInvitationsTest, TheTimeLeftCountsWholeHoursAndNeverGoesBelowZero) {
    struct Case {
        uint32_t elapsed, arrival, now;
        GuildTimeLeft want;
    };
    // An invitation lasts 480 minutes, and the clock values are milliseconds. Elapsed 470 leaves
    // 10 minutes; 420 leaves exactly one hour; 419 leaves 61 minutes, which reads as 2 hours
    // because hours round up and the minutes are then 0. Only whole minutes count: 59999 ms after
    // arrival, 420 still leaves {1, 0}. After 21 minutes 400 becomes 421 and leaves 59. In the
    // wrapped row the unsigned difference is 32 ms, so 470 minutes remain and round up to 8 hours.
    // 470 plus 20 passes 480 and stops at zero.
    const Case cases[] = {
        {470, 0, 0, {0, 10}},          {420, 0, 0, {1, 0}},        {480, 0, 0, {0, 0}},
        {4000, 0, 0, {0, 0}},          {0, 0, 0, {8, 0}},          {420, 5000, 5000 + 59999, {1, 0}},
        {419, 0, 0, {2, 0}},           {400, 1000, 1000 + 21 * 60000, {0, 59}},
        {10, 0xFFFFFFF0u, 0x10, {8, 0}}, // the clock wrapped since the arrival
        {470, 0, 20 * 60000, {0, 0}},
    };
    for (const Case& c : cases) {
        const GuildTimeLeft got = GuildInviteTimeLeft(c.elapsed, c.arrival, c.now);
        EXPECT_EQ(got.hours, c.want.hours) << c.elapsed << " " << c.now;
        EXPECT_EQ(got.minutes, c.want.minutes) << c.elapsed << " " << c.now;
    }
}

TEST_F(GuildInvitationsTest, ButtonsFollowKindRankAndMap) {
    InGuild(4);
    // The only invitation in this test: the guest and member lists stay empty, so their buttons
    // can be shown but not enabled.
    guildfeed::Invite('a', L"Ashen Oak", L"ASH", L"Merrow", 0, kGuildInviteKindAlliance);
    const uint32_t world1 = MapWhere([](const ConstMissionRow& r) { return r.group == 1; });
    struct Case {
        const char* what;
        uint32_t kind;
        uint32_t rank;
        bool world1;
        bool accept, decline;
    };
    // Alliance invitations need rank 5 for both buttons. Guest invitations offer no refusal at
    // all, and acceptance disappears in world 1 because it works by travelling. Member invitations
    // depend on neither here.
    const Case cases[] = {
        {"alliance, officer", kGuildInviteKindAlliance, 4, false, false, false},
        {"alliance, leader", kGuildInviteKindAlliance, 5, false, true, true},
        {"guest", kGuildInviteKindGuest, 0, false, true, false},
        {"guest in world 1", kGuildInviteKindGuest, 0, true, false, false},
        {"member", kGuildInviteKindMember, 0, false, true, true},
    };
    // Read before the loop, as the world 1 case changes the map and later cases have to return to
    // this one.
    const uint32_t plain = MsCliCtx()->mapId;
    for (const Case& c : cases) {
        guildfeed::Rank(c.rank);
        SetMap(c.world1 ? world1 : plain);
        OpenList(c.kind);
        EXPECT_EQ(FrameIsShown(Button(kGuildListChildAccept)) != 0, c.accept) << c.what;
        EXPECT_EQ(FrameIsShown(Button(kGuildListChildDecline)) != 0, c.decline) << c.what;
        // The list selects its first row: only the alliance list has one.
        const bool selected = c.kind == kGuildInviteKindAlliance;
        EXPECT_EQ(FrameIsEnabled(Button(kGuildListChildAccept)) != 0, c.accept && selected) << c.what;
        // The next case opens its own list at the same place, so this one must go first.
        FrameDestroy(m_list);
    }
    // The rank changing while the alliance list shows.
    guildfeed::Rank(4);
    // Opened at rank 4 with the buttons hidden; the rank message alone must then bring them up in
    // the open list.
    OpenList(kGuildInviteKindAlliance);
    EXPECT_EQ(FrameIsShown(Button(kGuildListChildAccept)), 0u);
    guildfeed::Rank(5);
    EXPECT_NE(FrameIsShown(Button(kGuildListChildAccept)), 0u);
}

TEST_F(GuildInvitationsTest, ListsTooNarrowForTheirButtonsLayTheRestOutEmpty) {
    guildfeed::Invite('h', L"Ashen Oak", L"ASH", L"Merrow", 0, kGuildInviteKindMember);
    guildfeed::Invite('q', L"Quill", L"QQ", L"Ro", 0, kGuildInviteKindGuest);
    struct Case {
        uint32_t kind;
        float w, h;
    };
    // Buttons of at least 100 units each, side by side at the lower right: narrower than their
    // row, the second one and the rows get an empty rectangle.
    const Case cases[] = {
        {kGuildInviteKindMember, 96, 200}, {kGuildInviteKindMember, 30, 12}, {kGuildInviteKindMember, 8, 8},
        {kGuildInviteKindGuest, 40, 200},  {kGuildInviteKindMember, 112, 200}, {kGuildInviteKindMember, 400, 360},
    };
    for (const Case& c : cases) {
        m_list = CreateAt(&GuildInvitationListProc, FrameRect{100, 40, 100 + c.w, 40 + c.h}, 0, 40, c.kind, L"List");
        Step(0.016f);
        // The button stays shown however narrow the list is; only rectangles may become empty, and
        // none may be inverted.
        EXPECT_NE(FrameIsShown(Button(kGuildListChildAccept)), 0u) << c.w;
        EXPECT_EQ(InvertedRects(m_list), std::vector<std::string>{}) << c.w << " x " << c.h;
        FrameDestroy(m_list);
    }
}

// Two marks are followed: the list's pending acceptance, of which there is one at a time, and each
// row's own pending request. Both hold the request's context, by which a result finds what to
// clear.
TEST_F(GuildInvitationsTest, AcceptingAndDecliningMarkRowsUntilTheResult) {
    guildfeed::InfoReady();
    const uint32_t first = guildfeed::Invite('h', L"Ashen Oak", L"ASH", L"Merrow", 0, kGuildInviteKindMember);
    const uint32_t second = guildfeed::Invite('k', L"Brightwater", L"BW", L"Sel", 0, kGuildInviteKindMember);
    // Of another kind, so it must not appear among the member rows checked below.
    guildfeed::Invite('q', L"Quill", L"QQ", L"Ro", 0, kGuildInviteKindGuest);
    Open(); // the window hosts the registry
    OpenList(kGuildInviteKindMember);
    EXPECT_EQ(RowIds(), (std::vector<uint32_t>{first, second}));

    SelectSlot(first);
    EXPECT_NE(FrameIsEnabled(Button(kGuildListChildAccept)), 0u);
    FrameNotify(Button(kGuildListChildAccept), 6, 0, 0);
    const uint32_t accept = GuildInvitationListPending(m_list);
    ASSERT_NE(accept, 0u);
    // The acceptance marks both the list and its row with the same context.
    EXPECT_EQ(GuildInvitationRowPending(m_list, first), accept);
    ASSERT_EQ(guildfeed::Sent().size(), 1u);
    // 189 is the message sent for accepting, 190 further down the one for declining.
    EXPECT_EQ(guildfeed::Sent()[0][0], 189u);
    EXPECT_EQ(FrameIsEnabled(Button(kGuildListChildAccept)), 0u);
    EXPECT_EQ(FrameIsEnabled(Button(kGuildListChildDecline)), 0u);

    // Another row may be declined while the acceptance is pending, but not accepted.
    SelectSlot(second);
    // The list's pending acceptance blocks accepting any other row, while declining looks only at
    // the selected row, which has no mark yet.
    EXPECT_EQ(FrameIsEnabled(Button(kGuildListChildAccept)), 0u);
    EXPECT_NE(FrameIsEnabled(Button(kGuildListChildDecline)), 0u);
    FrameNotify(Button(kGuildListChildDecline), 6, 0, 0);
    // A refusal is recorded on its row alone; the list's mark keeps belonging to the acceptance.
    const uint32_t decline = GuildInvitationRowPending(m_list, second);
    ASSERT_NE(decline, 0u);
    ASSERT_EQ(guildfeed::Sent().size(), 2u);
    EXPECT_EQ(guildfeed::Sent()[1][0], 190u);

    // A failure clears the marks of its request only.
    const GuildResultRecord failed{decline, 3};
    Broadcast(kUiGuildResult, &failed);
    EXPECT_EQ(GuildInvitationRowPending(m_list, second), 0u);
    EXPECT_EQ(GuildInvitationListPending(m_list), accept);
    // With its mark cleared, the second row can be declined again.
    EXPECT_NE(FrameIsEnabled(Button(kGuildListChildDecline)), 0u);
    // A success ends the list's pending acceptance at once; the row stays marked until the
    // invitation goes.
    const GuildResultRecord done{accept, 0};
    Broadcast(kUiGuildResult, &done);
    EXPECT_EQ(GuildInvitationListPending(m_list), 0u);
    EXPECT_EQ(GuildInvitationRowPending(m_list, first), accept);
    // Removing the invitation takes the marked row away; the other row keeps its slot as id.
    guildfeed::Uninvite('h', kGuildInviteKindMember);
    EXPECT_EQ(RowIds(), (std::vector<uint32_t>{second}));
    // The list must still take new invitations after a removal.
    guildfeed::Invite('z', L"Zephyr", L"ZZ", L"Io", 0, kGuildInviteKindMember);
    EXPECT_EQ(RowIds().size(), 2u);
}

// Guest acceptance sends a travel broadcast with the guild's id instead of a service request. No
// result will come back, so nothing may be marked pending.
TEST_F(GuildInvitationsTest, AcceptingAGuestInvitationTravelsWithoutARequest) {
    guildfeed::InfoReady();
    const uint32_t slot = guildfeed::Invite('q', L"Quill", L"QQ", L"Ro", 0, kGuildInviteKindGuest);
    Open();
    OpenList(kGuildInviteKindGuest);
    SelectSlot(slot);
    FrameNotify(Button(kGuildListChildAccept), 6, 0, 0);
    EXPECT_TRUE(guildfeed::Sent().empty());
    ASSERT_EQ(GuildOut().travels.size(), 1u);
    EXPECT_EQ(GuildOut().travels[0].code, uint32_t(kUiMsgTravelTarget));
    EXPECT_EQ(GuildOut().travels[0].id, guildfeed::Id('q'));
    EXPECT_EQ(GuildInvitationListPending(m_list), 0u);
}

TEST_F(GuildInvitationsTest, TheIncomingPageHoldsTheMembershipListOnlyWithoutAGuild) {
    // Makes sure that the built-in page is registered, as the handler for this slot can be
    // replaced.
    GuildSetPageProc(kGuildPageInvitations, nullptr);
    guildfeed::Describe(2, 'g', L"Juniper Hall", L"JH", 50);
    guildfeed::InfoReady();
    Open();
    ASSERT_TRUE(FrameHasProc(Page(), &GuildInviteIncomingProc));
    EXPECT_NE(FrameGetChild(Page(), kGuildIncomingChildMember), 0u);
    EXPECT_NE(FrameGetChild(Page(), kGuildIncomingChildGuest), 0u);
    EXPECT_NE(FrameGetChild(Page(), kGuildIncomingChildTitle), 0u);
    // Joining replaces the window's child with the navigation, so the incoming page has to be
    // looked up again inside its pages.
    guildfeed::Join(2, 'g', 1);
    ASSERT_TRUE(FrameHasProc(Page(), &GuildNavProc));
    const FrameId incoming = FrameGetChild(Nav(kGuildNavChildPages), kGuildPageInvitations);
    ASSERT_TRUE(FrameHasProc(incoming, &GuildInviteIncomingProc));
    // A player with a guild has no use for membership offers, while guest invitations are still
    // listed.
    EXPECT_EQ(FrameGetChild(incoming, kGuildIncomingChildMember), 0u);
    EXPECT_NE(FrameGetChild(incoming, kGuildIncomingChildGuest), 0u);
}

TEST_F(GuildInvitationsTest, AGuestRowShowsItsTimeLeftOnTheTestClock) {
    guildfeed::InfoReady();
    GuildOut().now = 1000;
    // 470 of the 480 minutes have already passed on arrival, which leaves the 10 minutes expected
    // below.
    guildfeed::Invite('q', L"Quill", L"QQ", L"Ro", 470, kGuildInviteKindGuest);
    // The arrival is the service's clock; the row reads the test clock from there.
    const GuildInvitation* inv = GuildCliGetInvitation(1);
    ASSERT_NE(inv, nullptr);
    // Setting the test clock to the arrival itself makes the time since then zero, whatever the
    // service's clock read.
    GuildOut().now = inv->arrival;
    OpenList(kGuildInviteKindGuest);
    FrameId row = 0;
    CtlFrameListFindFrame(Rows(), kCtlFrameListFindFirst, 0, &row, nullptr);
    ASSERT_NE(row, 0u);
    Array<wchar_t> text;
    CtlTextGetSource(FrameGetChild(row, kGuildRowChildTime), &text);
    ASSERT_GT(text.Count(), 0u);
    EXPECT_EQ(std::wstring(text.Data()), std::wstring(TextEncodeParams(520, uint32_t(kTextParamNum1), 10u, uint32_t(kTextParamEnd))));
    // 470 and 11 make 481 minutes, one past the end, so the text must read 0 and not wrap around.
    GuildOut().now = inv->arrival + 11 * 60000;
    // Changing the clock does not alter the text by itself; the row reads it again as frame time
    // passes, and 31 seconds are enough for that.
    Advance(31.0f);
    CtlTextGetSource(FrameGetChild(row, kGuildRowChildTime), &text);
    ASSERT_GT(text.Count(), 0u);
    EXPECT_EQ(std::wstring(text.Data()), std::wstring(TextEncodeParams(520, uint32_t(kTextParamNum1), 0u, uint32_t(kTextParamEnd))));
}

// A row names the inviter with the invitation's date; a press on a row selects it, lighting its
// highlight and its guild name, and the other row loses both; the pointer over a row lights the
// highlight too.
TEST_F(GuildInvitationsTest, RowsCarryTheDateAndFollowTheSelectionWithTheirHighlight) {
    guildfeed::InfoReady();
    const uint32_t a = guildfeed::Invite('a', L"Ashen Oak", L"ASH", L"Merrow", 0, kGuildInviteKindMember);
    const uint32_t b = guildfeed::Invite('b', L"Birch Hollow", L"BH", L"Tomas", 0, kGuildInviteKindMember);
    OpenList(kGuildInviteKindMember);
    const FrameId rowA = GuildListRow(Rows(), a), rowB = GuildListRow(Rows(), b);
    ASSERT_NE(rowA, 0u);
    ASSERT_NE(rowB, 0u);
    const GuildInvitation* inv = GuildCliGetInvitation(a);
    ASSERT_NE(inv, nullptr);
    // Built from the stored record's date by the same conversion, so the expected text does not
    // depend on how a date is formatted.
    const std::wstring date = ConstTimeFormatDate(true, OsTimePackedToFileTime(inv->valueD));
    Array<wchar_t> text;
    CtlTextGetSource(FrameGetChild(rowA, kGuildRowChildInviter), &text);
    ASSERT_GT(text.Count(), 0u);
    EXPECT_EQ(std::wstring(text.Data()), std::wstring(TextEncodeParams(522, uint32_t(kTextParamStr1), L"Merrow", 11u, date.c_str(),
                                                                       uint32_t(kTextParamEnd))));
    // Message 71 stores the guild name's colour through the pointer, as the title does on the
    // alliance page.
    const auto colourOf = [](FrameId row) {
        uint32_t c = 0;
        FrameSend(FrameGetChild(row, kGuildRowChildGuild), 71, 0, reinterpret_cast<intptr_t>(&c));
        return c;
    };
    const FrameId lightA = FrameGetChild(rowA, kGuildRowChildSelect), lightB = FrameGetChild(rowB, kGuildRowChildSelect);
    ASSERT_NE(lightA, 0u);
    // The flags combine: 2 for the selected row and 1 for the pointer, so 3 means both at once.
    EXPECT_EQ(GmCtlSelectionFlags(lightA), 2u) << "the list selects its first row";
    EXPECT_EQ(GmCtlSelectionFlags(lightB), 0u);
    // A real pointer click, unlike SelectSlot(), so the selection and the highlight under the
    // pointer are tested together.
    ClickOn(rowB);
    Step(0.016f);
    EXPECT_EQ(GmCtlSelectionFlags(lightA), 0u);
    EXPECT_EQ(GmCtlSelectionFlags(lightB), 3u) << "selected, and the pointer is over it";
    EXPECT_EQ(colourOf(rowB), kGuildRowColourSelected);
    EXPECT_EQ(colourOf(rowA), kGuildRowColourNormal);
    // Moving the pointer away takes 1 from row B but leaves its 2: hovering must not change the
    // selection.
    HoverOn(rowA);
    Step(0.016f);
    EXPECT_EQ(GmCtlSelectionFlags(lightA), 1u) << "the pointer over the row";
    EXPECT_EQ(GmCtlSelectionFlags(lightB), 2u);
}

} // namespace

} // namespace uiguild_guild_invitations_test
