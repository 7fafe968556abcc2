// The alliance page: the invited-guilds category's hint and editor, the categories' captions and
// rows, the actions by the player's rank and the selected guild, one request at a time, the
// double click, and the incoming alliance invitations switching the form.
#include "tests/UiGuild/GuildPagesSupport.h"

namespace {

// Feeds guild messages to the client service, sends notifications to the alliance page's list and
// buttons, and reads captions, colours and button states back from the frames. InGuild() and then
// Alliance() set the service up, OpenOn() builds the page, and later messages change it while it
// is open. The helpers look each frame up from the page again on every call, so they stay valid
// after a message has rebuilt the rows. Category rows are keyed by alliance rank (3 leading, 2
// member, 1 invited), guild rows by guild index.
class GuildAllianceTest : public GuildPagesTest {
public:
    FrameId Page() const { return PageFrame(kGuildPageAlliance); }
    FrameId List() const { return FrameGetChild(Page(), kGuildAllianceChildList); }
    FrameId Categories() const { return FrameGetChild(List(), 0); }
    FrameId Category(uint32_t rank) const { return GuildListRow(Categories(), rank); }
    // Two lists are nested here: the category found by alliance rank holds its own row list, which
    // is searched by guild index. An index under the wrong rank does not find its row.
    FrameId GuildRow(uint32_t rank, uint32_t index) const {
        return GuildListRow(FrameGetChild(Category(rank), kGuildGroupChildRows), index);
    }
    FrameId Button(uint32_t id) const { return FrameGetChild(Page(), id); }
    // Stands in for a press on a guild row: notification 7 carries the guild index, not the row's
    // position.
    void Select(uint32_t index) { FrameNotify(List(), 7, index, 0); }
    // Shown and enabled, as "se", "s-", "--" (or "none" when the button does not exist).
    std::string State(uint32_t id) const {
        // The missing button is answered first, so "none" (never created) stays distinct from "--"
        // (created, but hidden and disabled).
        const FrameId b = Button(id);
        if (!b) return "none";
        return std::string(FrameIsShown(b) ? "s" : "-") + (FrameIsEnabled(b) ? "e" : "-");
    }
    // The own guild (2) leads; Ashen Oak (3) is a member guild, Birch Court (4) invited.
    static void Alliance() {
        // Guilds are described before they are allied, as Ally() expects. Guild 2 is not described
        // here, so InGuild() has to run first.
        guildfeed::Describe(3, 'a', L"Ashen Oak", L"ASH", 50);
        guildfeed::Describe(4, 'b', L"Birch Court", L"BC", 50);
        guildfeed::Ally(2, 'g', 3);
        guildfeed::Ally(3, 'a', 2);
        guildfeed::Ally(4, 'b', 1);
    }
};

TEST_F(GuildAllianceTest, TheInvitedCategoryExplainsWhyInvitingIsOrIsNotPossible) {
    struct Case {
        const char* what;
        uint32_t rank, value, faction;
        TextId hint;
        bool editor;
    };
    // Each refusal breaks one condition and meets the others: 50 is ample without a faction, 19
    // falls one short of the 20 that passes in the last row, and rank 4 is one below the leader's
    // 5. Only the last row gets the editor.
    const Case cases[] = {
        {"leader without a faction", 5, 50, kGuildFactionNone, 33162, false},
        {"leader of a young guild", 5, 19, 1, 33165, false},
        {"not the alliance's leader", 4, 50, 1, 33164, false},
        {"leader", 5, 20, 1, 514, true},
    };
    for (const Case& c : cases) {
        // A fresh service for each case, so that no faction, rank or alliance is carried over from
        // the case before.
        guildfeed::Prepare();
        InGuild(c.rank, c.value);
        Alliance();
        // Has to follow InGuild(), as a description sends the guild without a faction, and precede
        // OpenOn(), so the page is built with the faction in place.
        guildfeed::Faction(2, c.faction, 100);
        OpenOn(kGuildPageAlliance);
        ASSERT_NE(Category(1), 0u) << c.what;
        EXPECT_EQ(HintOf(Category(1)), Coded(c.hint)) << c.what;
        EXPECT_EQ(FrameGetChild(Category(1), kGuildGroupChildEditor) != 0, c.editor) << c.what;
        Close();
    }
}

TEST_F(GuildAllianceTest, CategoriesCountFromTwoGuildsAndRowsShowTheirGuild) {
    InGuild(5);
    Alliance();
    guildfeed::Describe(5, 'c', L"Cedar Row", L"CR", 50);
    // The explicit 0 replaces the default join date; Cedar Row is the guild whose date must stay
    // hidden.
    guildfeed::Ally(5, 'c', 2, 0);
    OpenOn(kGuildPageAlliance);
    EXPECT_EQ(RowIds(Categories()), (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_EQ(CaptionOf(Category(3), kGuildAllyCategoryCaptionText), Coded(504));
    // With two guilds the caption 505 is wrapped in 33692 together with the count; with one guild,
    // as in the leading category above, the plain caption stands alone.
    EXPECT_EQ(CaptionOf(Category(2), kGuildAllyCategoryCaptionText), Nested(33692, 505, 2));
    EXPECT_EQ(RowIds(FrameGetChild(Category(2), kGuildGroupChildRows)), (std::vector<uint32_t>{3, 5})) << "by name";
    const FrameId cedar = GuildRow(2, 5), ashen = GuildRow(2, 3);
    ASSERT_NE(cedar, 0u);
    EXPECT_EQ(FrameIsShown(FrameGetChild(cedar, kGuildAllyChildJoinDate)), 0u) << "join date 0";
    EXPECT_NE(FrameIsShown(FrameGetChild(ashen, kGuildAllyChildJoinDate)), 0u);
    EXPECT_EQ(TextOf(FrameGetChild(cedar, kGuildAllyChildTitle)),
              std::wstring(TextEncodeParams(510, uint32_t(kTextParamStr1), L"Cedar Row", uint32_t(kTextParamStr1 + 1), L"CR",
                                            uint32_t(kTextParamEnd))));
    EXPECT_NE(FrameIsShown(FrameGetChild(cedar, kGuildAllyChildTabard)), 0u);
    EXPECT_NE(FrameIsShown(FrameGetChild(Page(), kGuildAllianceChildTabard)), 0u) << "the leading guild's tabard";
    // The page selected the first guild: the own, leading guild's row is lit.
    uint32_t colour = 0;
    // Message 71 writes the title's colour through the pointer passed as the last argument.
    FrameSend(FrameGetChild(GuildRow(3, 2), kGuildAllyChildTitle), 71, 0, reinterpret_cast<intptr_t>(&colour));
    EXPECT_EQ(colour, kGuildAllyColourSelected);
    // The variable still holds the selected colour, so this check passes only if the second title
    // really answers with its own.
    FrameSend(FrameGetChild(ashen, kGuildAllyChildTitle), 71, 0, reinterpret_cast<intptr_t>(&colour));
    EXPECT_EQ(colour, kGuildAllyColourTitle);

    // Member guilds drop from two to one, and the caption loses its count without the page being
    // reopened.
    guildfeed::Unally('c');
    EXPECT_EQ(CaptionOf(Category(2), kGuildAllyCategoryCaptionText), Coded(505));
    // Ally() on a guild that is already in the alliance moves it: rank 2 is left without guilds,
    // so its category disappears, and Ashen Oak joins Birch Court under rank 1.
    guildfeed::Ally(3, 'a', 1); // back to invited
    EXPECT_EQ(RowIds(Categories()), (std::vector<uint32_t>{3, 1}));
    EXPECT_EQ(RowIds(FrameGetChild(Category(1), kGuildGroupChildRows)), (std::vector<uint32_t>{3, 4}));
}

// Walks the selection over a leading, an invited and a member guild at rank 5, then lowers the
// rank on the open page. Each button's state depends on both the rank and the selected guild.
TEST_F(GuildAllianceTest, ActionsFollowTheRankAndTheSelectedGuild) {
    InGuild(5);
    Alliance();
    OpenOn(kGuildPageAlliance);
    // The own, leading guild selected.
    EXPECT_EQ(State(kGuildAllianceChildLeave), "s-") << "the leading guild cannot leave";
    EXPECT_EQ(State(kGuildAllianceChildRemove), "--");
    EXPECT_EQ(State(kGuildAllianceChildCancel), "--");
    EXPECT_EQ(State(kGuildAllianceChildLeaveHall), "none");
    Select(4);
    EXPECT_EQ(State(kGuildAllianceChildCancel), "se");
    EXPECT_EQ(State(kGuildAllianceChildRemove), "--");
    EXPECT_EQ(State(kGuildAllianceChildLeave), "--");
    EXPECT_EQ(State(kGuildAllianceChildTravel), "s-") << "no travel to an invited guild";
    Select(3);
    EXPECT_EQ(State(kGuildAllianceChildRemove), "se");
    EXPECT_EQ(State(kGuildAllianceChildTravel), "se");
    // The notification carries no guild index, so the target is the guild selected just before,
    // number 3 with the id of sixteen 'a'.
    FrameNotify(List(), 6, 0, 0); // a double click travels
    ASSERT_EQ(GuildOut().travels.size(), 1u);
    EXPECT_EQ(GuildOut().travels[0].code, uint32_t(kUiMsgTravelTarget));
    EXPECT_EQ(GuildOut().travels[0].id, guildfeed::Id('a'));
    // The rank arrives while guild 3 is still selected, so the remove button has to follow the
    // message without a new selection.
    guildfeed::Rank(4);
    EXPECT_EQ(State(kGuildAllianceChildRemove), "--") << "only the alliance's leader";
    Select(2);
    EXPECT_EQ(State(kGuildAllianceChildLeave), "--") << "only the guild's leader";

    // The leader of a member guild may leave.
    Close();
    // Starts over with the roles swapped: Ashen Oak leads and the own guild is a member, which is
    // why Alliance() is not used.
    guildfeed::Prepare();
    InGuild(5);
    guildfeed::Describe(3, 'a', L"Ashen Oak", L"ASH", 50);
    guildfeed::Ally(3, 'a', 3);
    guildfeed::Ally(2, 'g', 2);
    OpenOn(kGuildPageAlliance);
    // The page opens on its first guild, here the leading Ashen Oak, so the own guild must be
    // selected before leaving can be offered.
    Select(2);
    EXPECT_EQ(State(kGuildAllianceChildLeave), "se");
    EXPECT_EQ(State(kGuildAllianceChildRemove), "--");
}

TEST_F(GuildAllianceTest, OneRequestAtATimeUntilItsResultOrItsFailureToLeave) {
    InGuild(5);
    Alliance();
    OpenOn(kGuildPageAlliance);
    Select(3);
    // Pressing remove only opens the confirmation. The request goes out when the confirmation
    // reports 11, hence the empty send list in between.
    FrameNotify(Button(kGuildAllianceChildRemove), 6, 0, 0);
    const FrameId confirm = Button(kGuildAllianceChildConfirm);
    ASSERT_NE(confirm, 0u);
    EXPECT_TRUE(guildfeed::Sent().empty());
    FrameNotify(confirm, 11, 0, 0);
    ASSERT_EQ(guildfeed::Sent().size(), 1u);
    // Word 0 of a captured record is the message number and word 1 the request's context, which
    // its result has to repeat.
    EXPECT_EQ(guildfeed::Sent()[0][0], 192u);
    EXPECT_EQ(State(kGuildAllianceChildRemove), "s-") << "pending";
    EXPECT_EQ(State(kGuildAllianceChildTravel), "s-");
    // Adding 7 gives a context that belongs to no request sent here, so the pending state must
    // survive it.
    guildfeed::Result(guildfeed::Sent()[0][1] + 7, 0);
    EXPECT_EQ(State(kGuildAllianceChildRemove), "s-") << "another request's result";
    // The matching context with a code other than 0 is a failure: the buttons come back and one
    // message box has been raised.
    guildfeed::Result(guildfeed::Sent()[0][1], 13);
    EXPECT_EQ(State(kGuildAllianceChildRemove), "se");
    EXPECT_EQ(GuildOut().boxes.size(), 1u);

    // Not sent: nothing stays pending.
    guildfeed::CaptureSends(false);
    FrameNotify(Button(kGuildAllianceChildRemove), 6, 0, 0);
    FrameNotify(Button(kGuildAllianceChildConfirm), 11, 0, 0);
    EXPECT_EQ(GuildOut().boxes.size(), 2u);
    EXPECT_EQ(State(kGuildAllianceChildRemove), "se");
}

TEST_F(GuildAllianceTest, IncomingAllianceInvitationsShowTheirListWhileThereAreAny) {
    InGuild(5);
    OpenOn(kGuildPageAlliance);
    EXPECT_EQ(Button(kGuildAllianceChildInvites), 0u);
    guildfeed::Invite('z', L"Zephyr Keep", L"ZK", L"Merrow", 0, kGuildInviteKindAlliance);
    EXPECT_NE(Button(kGuildAllianceChildInvites), 0u);
    guildfeed::Invite('y', L"Yew Watch", L"YW", L"Merrow", 0, kGuildInviteKindAlliance);
    // A guest invitation must not count: once 'z' and 'y' are gone it is the only one left, and
    // the list has to disappear all the same.
    guildfeed::Invite('x', L"Guest House", L"GH", L"Merrow", 0, kGuildInviteKindGuest);
    guildfeed::Uninvite('z', kGuildInviteKindAlliance);
    EXPECT_NE(Button(kGuildAllianceChildInvites), 0u);
    guildfeed::Uninvite('y', kGuildInviteKindAlliance);
    EXPECT_EQ(Button(kGuildAllianceChildInvites), 0u);
    Close();
    // Arrives while the window is closed, so no open page sees the message; the page must find the
    // invitation when it is created.
    guildfeed::Invite('z', L"Zephyr Keep", L"ZK", L"Merrow", 0, kGuildInviteKindAlliance);
    OpenOn(kGuildPageAlliance);
    EXPECT_NE(Button(kGuildAllianceChildInvites), 0u) << "listed at creation";
}

} // namespace
