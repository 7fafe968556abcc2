// The guild request registry hosted by the guild window: requests leave through the guild service
// (captured as their record words), refusals of the service and results come back through the
// window, and the outcome reaches the player as a chat line, a failure box or the acceptance
// sound with the texts of the type and result code.
#include "Ui/Guild/GuildTest.h"
#include "tests/UiGuild/GuildSupport.h"

namespace {

// Calls GuildTransactionBegin directly and follows each request to its outcome. A nonzero return
// is the context of a request that was sent and recorded; zero means that no record was kept.
// Results are broadcast as a context and a code, and the open window passes them to the registry,
// which finds the record by context and ends it. A test therefore feeds the guild state first,
// opens the window, begins the request and only then broadcasts. Expected texts are built in
// encoded form and compared with what GuildOut recorded.
class GuildTransactionTest : public GuildTestBase {};

TEST_F(GuildTransactionTest, ARequestRefusedByTheRankGateKeepsNoRecordAndShowsItsFailureText) {
    // Rank 3 is too low for this request; the next test sends the same one at rank 5.
    InGuild(3);
    Open();
    // The second argument is the request's own data carried as an integer, here a pointer to the
    // name, elsewhere an invitation slot. The third is the name shown in the outcome's text.
    EXPECT_EQ(GuildTransactionBegin(kGuildRequest186, reinterpret_cast<uintptr_t>(L"Brin"), L"Brin"), 0u);
    EXPECT_TRUE(guildfeed::Sent().empty());
    // Starts at 9 so that the zero below must have been written by GuildTransactionRecords.
    uint32_t count = 9;
    GuildTransactionRecords(&count);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(GuildOut().boxes.size(), 1u);
    EXPECT_EQ(GuildOut().boxes[0], Named(619, L"Brin"));
    EXPECT_TRUE(GuildOut().chat.empty());
}

TEST_F(GuildTransactionTest, TwoPendingRequestsKeepTheirContextsAndAResultEndsOnlyItsOwn) {
    InGuild(5);
    Open();
    const uint32_t first = GuildTransactionBegin(kGuildRequest186, reinterpret_cast<uintptr_t>(L"Brin"), L"Brin");
    const uint32_t second = GuildTransactionBegin(kGuildRequestInviteKind1, reinterpret_cast<uintptr_t>(L"Tamsin"), L"Tamsin");
    ASSERT_NE(first, 0u);
    // Contexts are handed out in sequence, so the two requests can be told apart by number alone.
    EXPECT_EQ(second, first + 1);
    ASSERT_EQ(guildfeed::Sent().size(), 2u);
    EXPECT_EQ(guildfeed::Sent()[0][0], 186u);
    EXPECT_EQ(guildfeed::Sent()[0][1], first);
    EXPECT_EQ(guildfeed::Sent()[1][0], 188u);
    EXPECT_EQ(guildfeed::Sent()[1][1], second);

    // Ends the older request while the newer one waits. Matching by position or by latest request
    // would fail here: the survivor must be the second, now at index 0.
    const GuildResultRecord done{first, 0};
    Broadcast(kUiGuildResult, &done);
    uint32_t count = 0;
    const GuildRequestRecord* left = GuildTransactionRecords(&count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(left[0].context, second);
    EXPECT_EQ(left[0].type, uint32_t(kGuildRequestInviteKind1));
    EXPECT_EQ(std::wstring(left[0].name), L"Tamsin");
    ASSERT_EQ(GuildOut().chat.size(), 1u);
    EXPECT_EQ(GuildOut().chat[0].first, 10u);
    EXPECT_EQ(GuildOut().chat[0].second, Named(1836, L"Brin"));
    // A second result for the same context, and one for a context never begun, show nothing.
    Broadcast(kUiGuildResult, &done);
    // Code 25 is a failure, so a wrong match would show up as a box. The context lies 40 past the
    // last one given out, so no record can carry it.
    const GuildResultRecord stranger{second + 40, 25};
    Broadcast(kUiGuildResult, &stranger);
    EXPECT_EQ(GuildOut().chat.size(), 1u);
    EXPECT_TRUE(GuildOut().boxes.empty());
    GuildTransactionRecords(&count);
    EXPECT_EQ(count, 1u);
}

TEST_F(GuildTransactionTest, FailureTextsFollowTheTypeAndTheResultCode) {
    InGuild(5);
    Open();
    const std::wstring name = L"Orrin Vale";
    struct Case {
        uint32_t type;
        uint32_t code;
        std::wstring want;
    };
    // One type can take either way: type 186 with code 26 has its own text 620, but with code 40
    // it falls back to 617, filled with the type's name 595, the player's name and 40.
    const Case cases[] = {
        {kGuildRequest186, 26, Named(620, name.c_str())},
        {kGuildRequest187, 25, Named(622, name.c_str())},
        {kGuildRequest194, 99, Named(641, L"")},
        {kGuildRequestInviteGuild, 22, Named(31698, name.c_str())},
        {kGuildRequestInviteKind2, 18, Named(627, name.c_str())},
        {kGuildRequest193, 19, Named(643, name.c_str())},
        {kGuildRequestCancelKind2, 17, Named(27928, name.c_str())},
        // A code without its own text: 71292 for code 11, else 617 with the type's name, the name
        // and the code.
        {kGuildRequest196, 11, Named(71292, name.c_str())},
        {kGuildRequest186, 40,
         TextEncodeParams(617, uint32_t(kTextParamCoded1), TextEncode(595), uint32_t(kTextParamStr1 + 1), name.c_str(),
                          uint32_t(kTextParamNum1), 40u, uint32_t(kTextParamEnd))},
    };
    for (const Case& c : cases) {
        // Cleared on each pass so that the size of 1 below counts this case alone. The chat is
        // left to run on, and the check after the loop covers all the cases together.
        GuildOut().boxes.clear();
        // Type 194 is begun without a name, which is why its expected text 641 carries an empty
        // one.
        const bool named = c.type != kGuildRequest194;
        const uint32_t context = GuildTransactionBegin(c.type, named ? reinterpret_cast<uintptr_t>(name.c_str()) : 0,
                                                       named ? name.c_str() : nullptr);
        // Rank 5 lets each of these requests through. A zero here would mean a refusal at the
        // start, whose box would be mistaken for the result's.
        ASSERT_NE(context, 0u) << c.type;
        const GuildResultRecord result{context, c.code};
        Broadcast(kUiGuildResult, &result);
        ASSERT_EQ(GuildOut().boxes.size(), 1u) << c.type << "/" << c.code;
        EXPECT_EQ(GuildOut().boxes[0], c.want) << c.type << "/" << c.code;
    }
    EXPECT_TRUE(GuildOut().chat.empty());
}

TEST_F(GuildTransactionTest, AcceptingAMembershipInvitationPlaysTheSoundAndWritesItsText) {
    guildfeed::InfoReady();
    // The player is in no guild in this test. The returned slot is what the accept request takes
    // as its data, and zero would mean that no invitation was stored.
    const uint32_t slot = guildfeed::Invite('h', L"Ashen Oak", L"ASH", L"Merrow", 5, 2);
    ASSERT_NE(slot, 0u);
    Open();
    const uint32_t context = GuildTransactionBegin(kGuildRequestAcceptMember, slot, L"Ashen Oak");
    ASSERT_NE(context, 0u);
    ASSERT_EQ(guildfeed::Sent().size(), 1u);
    const std::vector<uint32_t>& sent = guildfeed::Sent()[0];
    // Seven words: the code, the context, four words for the 16-byte guild id, and a last word
    // equal to the 2 given to Invite.
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent[0], 189u);
    EXPECT_EQ(sent[1], context);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sent[2]), 16), guildfeed::Id('h'));
    EXPECT_EQ(sent[6], 2u);
    const GuildResultRecord done{context, 0};
    Broadcast(kUiGuildResult, &done);
    ASSERT_EQ(GuildOut().chat.size(), 1u);
    EXPECT_EQ(GuildOut().chat[0].second, Named(1845, L"Ashen Oak"));
    // The sound's name is made of coded units, not readable text. The closing zero is needed
    // because the comparison treats the array as a wide string.
    const wchar_t sound[] = {0x11EB, 0x0102, 0};
    ASSERT_EQ(GuildOut().sounds.size(), 1u);
    EXPECT_EQ(GuildOut().sounds[0], sound);
    // Another type's success plays nothing.
    const uint32_t decline = GuildTransactionBegin(kGuildRequestDecline, 40, L"Gone");
    EXPECT_EQ(decline, 0u); // no invitation in slot 40: refused with 17 at once
    ASSERT_EQ(GuildOut().boxes.size(), 1u);
    EXPECT_EQ(GuildOut().boxes[0], Named(642, L"Gone"));
    EXPECT_EQ(GuildOut().sounds.size(), 1u);
}

TEST_F(GuildTransactionTest, RequestsThatAreNotSentKeepNoRecord) {
    InGuild(5);
    Open();
    // Type 14 while the own guild heads the alliance: nothing to send, nothing to report.
    guildfeed::LeadAlliance(2, 'g');
    EXPECT_EQ(GuildTransactionBegin(kGuildRequest195, 0, nullptr), 0u);
    EXPECT_TRUE(guildfeed::Sent().empty());
    uint32_t count = 9;
    GuildTransactionRecords(&count);
    EXPECT_EQ(count, 0u);
    // Begin returns zero here just as it does for a refusal; only the missing box tells the two
    // apart.
    EXPECT_TRUE(GuildOut().boxes.empty());
    // No game connection: the general failure text.
    guildfeed::CaptureSends(false);
    EXPECT_EQ(GuildTransactionBegin(kGuildRequest191, reinterpret_cast<uintptr_t>(L"Kell"), L"Kell"), 0u);
    GuildTransactionRecords(&count);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(GuildOut().boxes.size(), 1u);
    // The number is 0 because no result code ever came back. In this text it doesn't mean success;
    // 602 is the name of the request's type.
    EXPECT_EQ(GuildOut().boxes[0], TextEncodeParams(617, uint32_t(kTextParamCoded1), TextEncode(602),
                                                    uint32_t(kTextParamStr1 + 1), L"Kell", uint32_t(kTextParamNum1),
                                                    0u, uint32_t(kTextParamEnd)));
}

TEST_F(GuildTransactionTest, NamesAreCutToTheRecordAndAResultWithoutItsWordsIsDropped) {
    InGuild(5);
    Open();
    // Of the 60 characters 31 are kept. The record's name is read back as a zero-terminated
    // string, so the cut must leave room for the closing zero.
    const std::wstring longName(60, L'x');
    const uint32_t context = GuildTransactionBegin(kGuildRequestInviteGuild, reinterpret_cast<uintptr_t>(longName.c_str()),
                                                   longName.c_str());
    ASSERT_NE(context, 0u);
    uint32_t count = 0;
    const GuildRequestRecord* r = GuildTransactionRecords(&count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(std::wstring(r[0].name), std::wstring(31, L'x'));
    // Without a record there is no context to match, so the pending request has to stay and no
    // failure may be shown.
    Broadcast(kUiGuildResult, nullptr);
    GuildTransactionRecords(&count);
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(GuildOut().boxes.empty());
}

TEST_F(GuildTransactionTest, TypeNamesAndTheRegistryLivesWithTheWindow) {
    const std::pair<uint32_t, TextId> names[] = {{0, 100298}, {1, 595}, {5, 592}, {14, 610}, {18, 27533}};
    // Runs before any window is open: type names come without a registry, including type 0, which
    // gets text 100298.
    for (const auto& [type, text] : names) EXPECT_EQ(GuildTransactionTypeName(type), text) << type;
    EXPECT_FALSE(GuildTransactionExists());
    // Opening the window creates the registry and closing it destroys the registry, so the other
    // tests open the window before they begin a request.
    Open();
    EXPECT_TRUE(GuildTransactionExists());
    Close();
    EXPECT_FALSE(GuildTransactionExists());
}

} // namespace
