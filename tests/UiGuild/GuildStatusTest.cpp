// The status page: the message of the day by the player's rank, editing and its end on a
// demotion, a submission through the registry (the author changes when the service announces
// the message; a refusal shows the failure and keeps the old message and author), and the history
// newest first.
#include "tests/UiGuild/GuildPagesSupport.h"

#include "Const/ConstKey.h"
#include "Engine/Controls/CtlEdit.h"
#include "Os/OsTime.h"

namespace {

// Feeds the guild service, opens the window on the status page and checks what its controls show.
// Each accessor walks down from the page frame again on every call, so no frame id is kept across
// a change of the page. A test sets the rank first and then the message or the events before
// OpenOn, and later feeds reach the open page. Requests are read back as words from
// guildfeed::Sent, while failure boxes and chat lines collect in GuildOut for the length of one
// test.
class GuildStatusTest : public GuildPagesTest {
public:
    FrameId Motd() const { return FrameGetChild(PageFrame(kGuildPageStatus), kGuildStatusChildMotd); }
    FrameId MotdChild(uint32_t id) const { return FrameGetChild(Motd(), id); }
    FrameId History() const { return FrameGetChild(FrameGetChild(PageFrame(kGuildPageStatus), kGuildStatusChildHistory), kGuildHistoryChildEvents); }
    // The edit control answers message 70 by writing through the pointer in the last argument. The
    // variable starts at zero, so a control that writes nothing reads as editable.
    bool ReadOnly() const {
        uint32_t readOnly = 0;
        FrameSend(MotdChild(kGuildMotdChildEdit), 70, 0, reinterpret_cast<intptr_t>(&readOnly));
        return readOnly != 0;
    }
    // The buffer has one unit more than kGuildMotdChars for the closing zero, and the same size
    // goes to the control. Widening one without the other would cut a full message or overrun the
    // buffer.
    std::wstring Message() const {
        wchar_t text[kGuildMotdChars + 1] = {};
        CtlEditGetText(MotdChild(kGuildMotdChildEdit), kGuildMotdChars + 1, text);
        return text;
    }
    std::wstring AuthorLine() const { return TextOf(MotdChild(kGuildMotdChildAuthor)); }
    // Expected author lines are compared in encoded form, text 579 with the name as a string
    // parameter, so no test here has to wait for a decoded text.
    static std::wstring By(const wchar_t* name) { return TextEncodeParams(579, uint32_t(kTextParamStr1), name, uint32_t(kTextParamEnd)); }
    // Notifies straight from the button's frame and doesn't look at whether it is shown or
    // enabled; a test has to check that for itself.
    void Press(uint32_t id) { FrameNotify(MotdChild(id), 6, 0, 0); }
    // Edit mode is read from the Cancel button, which is enabled only while an edit runs.
    bool Editing() const { return FrameIsEnabled(MotdChild(kGuildMotdChildBtnCancel)) != 0; }
};

TEST_F(GuildStatusTest, AMemberReadsTheMessageWithoutButtons) {
    InGuild(3);
    guildfeed::Motd(L"Meet at the <c=@Warning>gate</c>", L"Oren Lusk");
    OpenOn(kGuildPageStatus);
    ASSERT_NE(Motd(), 0u);
    EXPECT_EQ(Message(), L"Meet at the <c=@Warning>gate</c>");
    EXPECT_EQ(AuthorLine(), By(L"Oren Lusk"));
    EXPECT_TRUE(ReadOnly());
    for (uint32_t id : {kGuildMotdChildBtnEdit, kGuildMotdChildBtnCancel, kGuildMotdChildBtnSubmit})
        EXPECT_EQ(FrameIsShown(MotdChild(id)), 0u) << id;
    // The page is already open, so this covers the live update as well. A name still comes with
    // the empty message, so the blank author line has to follow from the text.
    guildfeed::Motd(L"", L"Oren Lusk");
    EXPECT_EQ(Message(), L"");
    EXPECT_EQ(AuthorLine(), Coded(0)) << "no author without a message";
}

TEST_F(GuildStatusTest, AnOfficerDemotedWhileEditingLeavesEditModeAtOnce) {
    InGuild(4);
    guildfeed::Motd(L"Old news", L"Oren Lusk");
    OpenOn(kGuildPageStatus);
    EXPECT_NE(FrameIsShown(MotdChild(kGuildMotdChildBtnEdit)), 0u);
    EXPECT_FALSE(Editing());
    Press(kGuildMotdChildBtnEdit);
    EXPECT_TRUE(Editing());
    EXPECT_FALSE(ReadOnly());
    EXPECT_EQ(AuthorLine(), Coded(578));
    CtlEditSetText(MotdChild(kGuildMotdChildEdit), L"Half typed");
    // Arrives in the middle of the edit: the typed text stays, yet the page must remember this
    // message for when the edit ends.
    guildfeed::Motd(L"Someone else's news", L"Oren Lusk");
    EXPECT_EQ(Message(), L"Half typed") << "an edit is not overwritten";
    // Rank 3 may only read. The demotion drops "Half typed" and shows the message announced during
    // the edit, not "Old news" from which the edit began.
    guildfeed::Rank(3);
    EXPECT_FALSE(Editing());
    EXPECT_TRUE(ReadOnly());
    EXPECT_EQ(Message(), L"Someone else's news");
    EXPECT_EQ(FrameIsShown(MotdChild(kGuildMotdChildBtnEdit)), 0u);
    // Leaving the edit through a demotion must not submit the half typed text.
    EXPECT_TRUE(guildfeed::Sent().empty());
}

TEST_F(GuildStatusTest, ASubmissionChangesTheAuthorOnlyWhenTheServiceAgrees) {
    InGuild(4);
    guildfeed::Motd(L"Old news", L"Oren Lusk");
    OpenOn(kGuildPageStatus);
    Press(kGuildMotdChildBtnEdit);
    CtlEditSetText(MotdChild(kGuildMotdChildEdit), L"Raid at dusk");
    FrameNotify(MotdChild(kGuildMotdChildEdit), 9, 0, 0); // Enter
    EXPECT_FALSE(Editing());
    EXPECT_TRUE(ReadOnly());
    ASSERT_EQ(guildfeed::Sent().size(), 1u);
    // Word 0 is the message code, word 1 the context, and the zero-terminated text starts at word
    // 2, hence at least three words.
    const std::vector<uint32_t>& sent = guildfeed::Sent()[0];
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], 197u);
    const uint32_t context = sent[1];
    EXPECT_NE(context, 0u) << "a context of its own";
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(&sent[2])), L"Raid at dusk");
    EXPECT_EQ(Message(), L"Raid at dusk");
    EXPECT_EQ(AuthorLine(), By(L"Oren Lusk")) << "not yet";
    // The announcement carries the new author and the result closes the request. The author is
    // checked after both, so the test doesn't tell which of them redraws the line.
    guildfeed::Motd(L"Raid at dusk", kPlayer);
    guildfeed::Result(context, 0);
    EXPECT_EQ(AuthorLine(), By(kPlayer));
    EXPECT_TRUE(GuildOut().chat.empty()) << "a success shows nothing of its own";

    // Refused: the failure is shown, the message and its author stay the service's.
    Press(kGuildMotdChildBtnEdit);
    CtlEditSetText(MotdChild(kGuildMotdChildEdit), L"Something rude");
    Press(kGuildMotdChildBtnSubmit);
    ASSERT_EQ(guildfeed::Sent().size(), 2u);
    // The context comes from the second captured request; the first one has already ended with its
    // own result.
    guildfeed::Result(guildfeed::Sent()[1][1], 26);
    EXPECT_EQ(GuildOut().boxes.size(), 1u);
    EXPECT_EQ(Message(), L"Raid at dusk");
    EXPECT_EQ(AuthorLine(), By(kPlayer));

    // Without a connection nothing is sent and nothing waits.
    guildfeed::CaptureSends(false);
    Press(kGuildMotdChildBtnEdit);
    CtlEditSetText(MotdChild(kGuildMotdChildEdit), L"Lost words");
    Press(kGuildMotdChildBtnSubmit);
    // The count runs on from the refusal: one box there, one here. No result is fed this time, so
    // the failure and the restored message come from the submission itself.
    EXPECT_EQ(GuildOut().boxes.size(), 2u);
    EXPECT_EQ(Message(), L"Raid at dusk");
}

TEST_F(GuildStatusTest, TheHistoryListsTheNewestFirst) {
    InGuild(3);
    // Stamps rise in the order of arrival and row ids count from 1, so ids 1 and 2 must be listed
    // as 2, 1.
    guildfeed::Event(0x1F4B2A30, L"First <c=@Warning>entry</c>");
    guildfeed::Event(0x1F4B2B30, L"Second entry");
    OpenOn(kGuildPageStatus);
    ASSERT_NE(History(), 0u);
    EXPECT_EQ(RowIds(History()), (std::vector<uint32_t>{2, 1}));
    guildfeed::Event(0x1F4B2C30, L"Third entry");
    EXPECT_EQ(RowIds(History()), (std::vector<uint32_t>{3, 2, 1}));
    FrameId row = 0;
    CtlFrameListFindFrame(History(), kCtlFrameListFindFirst, 0, &row, nullptr);
    // The expected row is built in two layers: text 8 takes the raw event text as a string
    // parameter, then text 31279 takes the date and that result as coded parameters. Passing the
    // event text straight in as coded would lose the check on its markup.
    const std::wstring literal = TextEncodeParams(8, uint32_t(kTextParamStr1), L"First <c=@Warning>entry</c>", uint32_t(kTextParamEnd));
    const std::wstring date = ConstTimeFormatDate(true, OsTimePackedToFileTime(0x1F4B2A30));
    // The oldest event sits in the last row, so that row must carry the first stamp and the first
    // text.
    CtlFrameListFindFrame(History(), kCtlFrameListFindLast, 0, &row, nullptr);
    EXPECT_EQ(TextOf(row), std::wstring(TextEncodeParams(31279, uint32_t(kTextParamCoded1), date.c_str(), uint32_t(kTextParamCoded1 + 1),
                                                         literal.c_str(), uint32_t(kTextParamEnd))))
        << "the event's text as literal text";
    // Compared with the count before, since the log may already hold this line. An event broadcast
    // with a null record has to be logged once.
    const size_t before = LogCount(L"history event without its record");
    Broadcast(kUiGuildEvent, 0);
    EXPECT_EQ(LogCount(L"history event without its record"), before + 1);
}

} // namespace
