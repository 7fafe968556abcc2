// The chat window's and the chat log's rules as plain functions: tabs and their states, colours,
// the outgoing line, capacities, slash commands, the text check, the log's line rewrite
// (literal player text, template links, paragraphs, the filter applied first), the row ring and
// the line gap.
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Acct/AcctTemplate.h"
#include "Client/Svc/Chat/CtApi.h"
#include "Client/Svc/SvcTest.h"
#include "Ui/Game/GmChatFilter.h"
#include "Ui/Social/GmChat.h"
#include "Ui/Social/GmChatLog.h"
#include "Ui/Social/GmSocialTest.h"
#include "tests/support/HvFiles.h"
#include "tests/support/HvTempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Cuts each wide character to one char, which is enough for the failure messages it serves here.
// Text outside Latin-1, such as the katakana help command below, prints as unrelated bytes, so
// never compare results through it.
std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

TEST(GmChatRules, TabsWriteToTheirChannelsWithTheirPrefixes) {
    // Both arrays are indexed by tab number, not by position in the strip. If kGmChatTabCount
    // grows, the missing entries become zero without a build error, so a new tab needs a value in
    // each array.
    const uint32_t channels[kGmChatTabCount] = {3, 0, 9, 11, 12, 14};
    const wchar_t prefixes[kGmChatTabCount] = {L'!', L'%', L'@', L'#', L'$', L'"'};
    for (uint32_t tab = 0; tab < kGmChatTabCount; ++tab) {
        EXPECT_EQ(GmChatTabChannel(tab), channels[tab]) << tab;
        EXPECT_EQ(GmChatTabPrefix(tab), prefixes[tab]) << tab;
    }
    // The strip's order.
    const uint32_t order[kGmChatTabCount] = {0, 2, 3, 4, 1, 5};
    // GmChatTabTable is indexed by strip position and yields a tab number: position 1 holds tab 2,
    // and tab 1 stands at position 4. Mixing up the two indices would pair a button with another
    // tab's channel.
    for (uint32_t i = 0; i < kGmChatTabCount; ++i) EXPECT_EQ(GmChatTabTable[i].tab, order[i]) << i;
}

// Observing disables tabs 0 and 4, being outside a guild disables tabs 1 and 2, and the two add
// up: 100010 together with 011000 gives 111010.
TEST(GmChatRules, TabsAreDisabledWhileObservingOrOutsideAGuild) {
    struct Case {
        uint32_t observing, inGuild;
        const char* disabled; // one character per tab 0-5
        uint32_t storedTwoOpensAs;
    };
    const Case cases[] = {
        {0, 1, "000000", 2},
        {0, 0, "011000", 0}, // the guild tabs
        {1, 1, "100010", 2},
        {1, 0, "111010", 3}, // tab 0 is disabled too: the first enabled is 3
    };
    for (const Case& c : cases) {
        for (uint32_t tab = 0; tab < kGmChatTabCount; ++tab)
            EXPECT_EQ(GmChatTabIsDisabled(tab, c.observing, c.inGuild), uint32_t(c.disabled[tab] - '0'))
                << "tab " << tab << " observing " << c.observing << " guild " << c.inGuild;
        // A stored tab that is still enabled is kept. A disabled one gives way to the lowest
        // enabled tab number, so outside a guild tab 2 becomes 0, and when also observing it
        // becomes 3.
        EXPECT_EQ(GmChatTabOrFirstEnabled(2, c.observing, c.inGuild), c.storedTwoOpensAs);
    }
    // No stored tab is handled like a disabled one: with every tab enabled the answer is tab 0.
    EXPECT_EQ(GmChatTabOrFirstEnabled(kGmChatTabNone, 0, 1), 0u);
}

TEST(GmChatRules, ChannelColoursAndLinkColours) {
    struct Case {
        uint32_t channel, color, link;
    };
    const Case cases[] = {
        {0, 0xFFE0E0E0u, 0xFFFFC060u},  {1, 0xFFE0E0E0u, 0xFF60A0FFu},  {2, 0xFFC0D0FFu, 0xFFC0D0FFu},
        {3, 0xFFFFFFFFu, 0xFFFFFF80u},  {4, 0xFFB0B0B0u, 0xFFCCCCCCu},  {5, 0xFF50FFDFu, 0xFF50FFDFu},
        {6, 0xFFFFFFFFu, 0xFFFFFFFFu},  {7, 0xFFCCCCCCu, 0xFFCCCCCCu},  {8, 0xFF50FFDFu, 0xFFCCCCCCu},
        {9, 0xFFE0E0E0u, 0xFF00FF60u},  {10, 0xFF80FF80u, 0xFF80FF80u}, {11, 0xFFE0E0E0u, 0xFF80C0FFu},
        {12, 0xFFFFC4C0u, 0xFFFFC0C4u}, {13, 0xFFFF9020u, 0xFFFF9020u}, {14, 0xFFE0E0E0u, 0xFF80C0FFu},
        {15, 0xFFCCCCCCu, 0xFFCCCCCCu}, {0xFFFFFFFFu, 0xFFCCCCCCu, 0xFFCCCCCCu},
    };
    // The last row, 0xFFFFFFFF, stands for a number that is no channel. It must still get a
    // visible colour, the same 0xFFCCCCCC for text and links as channel 15.
    for (const Case& c : cases) {
        EXPECT_EQ(GmChatChannelColor(c.channel), c.color) << c.channel;
        EXPECT_EQ(GmChatChannelLinkColor(c.channel), c.link) << c.channel;
    }
    // The typed text: the slash and refused text take channel 3's colour.
    EXPECT_EQ(GmChatTypedTextColor(1, 0, L"hi"), 0xFFFFC060u);
    EXPECT_EQ(GmChatTypedTextColor(1, 0, L"/wiki"), 0xFFFFFFFFu);
    // A nonzero second argument turns the text to channel 3's white even though the text itself is
    // harmless and tab 4 writes to channel 12.
    EXPECT_EQ(GmChatTypedTextColor(4, 2, L"hi"), 0xFFFFFFFFu);
    // Tab 5 gets 0xFFE0E0E0, which is channel 14's text colour and not its link colour, while tab
    // 1 above gets channel 0's link colour. One rule for both tabs would break one of these
    // checks.
    EXPECT_EQ(GmChatTypedTextColor(5, 0, L"hi"), 0xFFE0E0E0u);
}

TEST(GmChatRules, TheOutgoingLine) {
    struct Case {
        const wchar_t* text;
        uint32_t tab;
        const wchar_t* recipient;
        const wchar_t* line;
        uint32_t content;
    };
    const Case cases[] = {
        {L"hello", 0, L"", L"!hello", 1},
        {L"hello", 3, L"", L"#hello", 1},
        {L"hi there", 5, L"Ayla Morn", L"\"Ayla Morn,hi there", 1}, // no blank after the comma
        {L"#guild words", 0, L"", L"#guild words", 1},              // a prefix: as typed
        {L"/wiki moss", 5, L"Ayla", L"/wiki moss", 1},
        {L"@x", 1, L"", L"@x", 1},
        {L"   ", 0, L"", L"!   ", 0},                               // blanks only
        {L"\t \r\n", 2, L"", L"@\t \r\n", 0},
        {L"%", 0, L"", L"%", 0},                                   // a bare prefix
        {L"$ ", 0, L"", L"$ ", 0},
    };
    for (const Case& c : cases) {
        // A text that already starts with a channel prefix or a slash goes out as typed, whatever
        // the tab and recipient. Otherwise the tab's prefix is put in front, and tab 5 adds the
        // recipient and a comma.
        const std::wstring line = GmChatBuildLine(c.text, c.tab, c.recipient);
        EXPECT_EQ(line, c.line) << Narrow(c.text);
        // The check runs on the built line, not on the typed text, so it has to look past the
        // prefix: three blanks in tab 0 become an exclamation mark and three blanks, which still
        // counts as empty.
        EXPECT_EQ(GmChatLineHasContent(line), c.content) << Narrow(c.text);
    }
    // The line with its terminator never exceeds 122 characters.
    EXPECT_EQ(GmChatBuildLine(std::wstring(300, L'x').c_str(), 5, std::wstring(19, L'n').c_str()).size(), 121u);
}

// Capacities include the terminator and come from the 122 characters of a whole line. The prefix
// takes one, leaving 121; on tab 5 the comma takes another, leaving 120, and a 19-character
// recipient leaves 101.
TEST(GmChatRules, MessageCapacityByTabAndRecipient) {
    EXPECT_EQ(GmChatMessageCapacity(0, 0), 121u);
    EXPECT_EQ(GmChatMessageCapacity(4, 19), 121u);
    EXPECT_EQ(GmChatMessageCapacity(5, 0), 120u);
    EXPECT_EQ(GmChatMessageCapacity(5, 19), 101u); // at most 100 characters
    EXPECT_EQ(GmChatMessageCapacity(5, 40), 101u); // a recipient is never longer than 19
}

TEST(GmChatRules, SlashCommandsMatchWithoutRegardToCase) {
    struct Case {
        const wchar_t* text;
        int32_t command;
        const wchar_t* argument;
    };
    const Case cases[] = {
        {L"/wiki", kGmChatCmdWiki, L""},
        {L"/WiKi  red moss", kGmChatCmdWiki, L"red moss"},
        {L"/REPORT", kGmChatCmdReport, L""},
        {L"/report Someone", kGmChatCmdReport, L"Someone"},
        {L"/Hilfe", kGmChatCmdHelp, L""},
        {L"/\u30D8\u30EB\u30D7", kGmChatCmdHelp, L""},
        {L"/.CHATDUMP", kGmChatCmdDump, L""},
        {L"/.examine", kGmChatCmdExamine, L""},
        {L"/.ToggleExamine", kGmChatCmdToggleExamine, L""},
        {L"/wikis", kGmChatCmdNone, L""},
        {L"/dance", kGmChatCmdNone, L""},
        {L"wiki", kGmChatCmdNone, L""},
        {L"/", kGmChatCmdNone, L""},
    };
    for (const Case& c : cases) {
        // The junk start value shows that a matched command without an argument clears the string
        // instead of leaving the caller's old text in it.
        std::wstring argument = L"junk";
        EXPECT_EQ(GmChatParseCommand(c.text, &argument), c.command) << Narrow(c.text);
        // For a text that is no command only the return value is checked, so callers should not
        // rely on the argument then.
        if (c.command != kGmChatCmdNone) {
            EXPECT_EQ(argument, c.argument) << Narrow(c.text);
        }
    }
}

TEST(GmChatRules, TheWikiCommandSearchesOrOpensThePlainPage) {
    const std::string search = GmChatWikiUrl(L"red moss");
    const std::string plain = GmChatWikiUrl(L"");
    // rfind with position 0 can match only at the start, so this asks whether the address begins
    // with http.
    EXPECT_EQ(search.rfind("http", 0), 0u) << search;
    EXPECT_NE(search.find("search=red+moss"), std::string::npos) << search;
    EXPECT_EQ(plain.rfind("http", 0), 0u) << plain;
    EXPECT_EQ(plain.find('?'), std::string::npos) << plain;
}

TEST(GmChatRules, TheTextCheckHighlightsRefusedCharacters) {
    std::vector<uint8_t> marks;
    EXPECT_EQ(GmChatCheckText(L"plain words", 0, 0, 0, 0, &marks), 0u);
    EXPECT_TRUE(marks.empty());
    // Spelled as an array because in a literal the b after \x0001 is itself a hex digit and would
    // be drawn into the escape. The final 0 is the terminator.
    const wchar_t bad[] = {L'a', 0x0001, L'b', 0};
    // Masked to one bit, so the check still holds if the same character is refused for further
    // reasons.
    EXPECT_EQ(GmChatCheckText(bad, 0, 0, 0, 0, &marks) & kGmChatReasonControl, uint32_t(kGmChatReasonControl));
    // One mark per character, 1 for a refused one. For an accepted text the vector stays empty
    // instead of being filled with zeros.
    EXPECT_EQ(marks, (std::vector<uint8_t>{0, 1, 0}));
    EXPECT_EQ(GmChatCheckText(bad, kGmChatTabNone, 0, 0, 0, &marks), 0u); // no tab: nothing checked
    // With several reasons set only one hint shows, and the control character's 715 wins over the
    // territory's 714.
    EXPECT_EQ(GmChatCheckHintText(kGmChatReasonControl | kGmChatReasonTerritory), 715u);
    EXPECT_EQ(GmChatCheckHintText(4), 713u);
    EXPECT_EQ(GmChatCheckHintText(kGmChatReasonTerritory), 714u);
    EXPECT_EQ(GmChatCheckHintText(0), 100298u);
}

// ---- The log's rewrite -------------------------------------------------------------------------

std::wstring ValidCode() {
    AcctSkillTemplate t{};
    t.primary = 1;
    Array<wchar_t> code;
    AcctCliSkillToCode(t, &code);
    // The trip through c_str() cuts the string at the first null. A terminator counted in the
    // array would otherwise stay inside the string and spoil the comparisons and the texts built
    // around the code.
    return std::wstring(code.Data(), code.Data() + code.Count()).c_str();
}

uint32_t KindOfCode(const wchar_t* code) { return AcctCliTemplateKindOfCode(code); }

const std::wstring kLabels[2] = {L"Skills", L"Gear"};

std::wstring Rewrite(const std::wstring& decoded, uint32_t channel, std::vector<GmChatTemplateLink>* links = nullptr) {
    std::vector<GmChatTemplateLink> ignored;
    // The kind found by KindOfCode decides the label a link shows: the skill code of these tests
    // has kind 0 and shows kLabels[0], Skills.
    return GmChatLogRewrite(decoded.c_str(), channel, kLabels, 0, &KindOfCode, links ? links : &ignored);
}

// The chat filter reads its user list from a scratch folder.
class GmChatLogRules : public ::testing::Test {
protected:
    void SetUp() override {
        ChatTestSetUserDir(m_dir.Root().c_str());
        ChatFilterTestReset();
    }
    void TearDown() override {
        ChatTestSetUserDir(nullptr);
        ChatFilterTestReset();
    }
    // Each test gets a new fixture object and so its own folder. The member outlives TearDown,
    // which takes the folder away from the filter before it is destroyed.
    HvTempDir m_dir;
};

TEST_F(GmChatLogRules, PlayerMarkupIsShownLiterally) {
    const std::wstring player = L"<a=1 color=0xFF00FF00>x</a><quote=2>ab<b>";
    // Only what follows the service's quote tag is player text. Its 41 characters are announced as
    // quote=41, so the player's own link and quote=2 fall within that count and are not read as
    // tags.
    const std::wstring out = Rewrite(L"<a=1>Tam</a>: <quote>" + player, 3);
    EXPECT_EQ(out, L"<a=1>Tam</a>: <quote=" + std::to_wstring(player.size()) + L">" + player);
    // A text without the quote tag is the service's own: unchanged.
    EXPECT_EQ(Rewrite(L"<c=@Warning>notice</c>", 3), L"<c=@Warning>notice</c>");
}

TEST_F(GmChatLogRules, TemplateLinksOnTheChannelsThatAllowThem) {
    const std::wstring code = ValidCode();
    ASSERT_FALSE(code.empty());
    ASSERT_EQ(KindOfCode(code.c_str()), 0u);
    const std::wstring text = L"see [Build;" + code + L"] now";
    for (uint32_t channel : {11u, 0u, 9u, 14u}) {
        std::vector<GmChatTemplateLink> links;
        const std::wstring out = Rewrite(L"<quote>" + text, channel, &links);
        ASSERT_EQ(links.size(), 1u) << channel;
        // Template links are numbered from 2 because link 1 is the sender's name at the start of a
        // player's line.
        EXPECT_EQ(links[0].link, 2u);
        EXPECT_EQ(links[0].name, L"Build");
        EXPECT_EQ(links[0].code, code);
        EXPECT_EQ(links[0].kind, 0u);
        // The colour is written into the tag in decimal: 0xFFE0E0E0 becomes 4292927712. The quote
        // counts around it cover each piece alone, 4 for the text before the link, 5 for Build and
        // 4 for the rest.
        const std::wstring color = std::to_wstring(GmChatChannelColor(channel));
        EXPECT_EQ(out, L"<quote=4>see <a=2 color=@Quest>[Skills</a><a=2 color=" + color +
                           L"><quote=5>Build</a><a=2 color=@Quest>]</a><quote=4> now")
            << channel;
    }
    // These are the channels of tabs 0 and 4. The same text stays one literal piece here, brackets
    // and code included.
    for (uint32_t channel : {3u, 12u}) {
        std::vector<GmChatTemplateLink> links;
        EXPECT_EQ(Rewrite(L"<quote>" + text, channel, &links),
                  L"<quote=" + std::to_wstring(text.size()) + L">" + text);
        EXPECT_TRUE(links.empty()) << channel;
    }
}

TEST_F(GmChatLogRules, MalformedBracketsMakeNoLinkAndABadCodeEndsTheSearch) {
    const std::wstring code = ValidCode();
    struct Case {
        std::wstring text;
        size_t links;
    };
    const Case cases[] = {
        {L"[;" + code + L"]", 0},                                 // empty name
        {L"[Build;]", 0},                                         // empty code
        {L"[Build " + code + L"]", 0},                            // no semicolon
        {L"[Build;" + code, 0},                                   // no closing bracket
        {L"[x [A;" + code + L"]", 1},                             // the inner bracket starts it
        {L"[A;" + code + L"] [B;" + code + L"]", 2},
        {L"[A;!!!] [B;" + code + L"]", 0},                        // a code that does not decode ends it
        {L"[A;" + code + L"] [B;!!!] [C;" + code + L"]", 1},
    };
    for (const Case& c : cases) {
        std::vector<GmChatTemplateLink> links;
        const std::wstring out = Rewrite(L"<quote>" + c.text, 11, &links);
        EXPECT_EQ(links.size(), c.links) << Narrow(c.text);
        // Numbers run on without gaps, so a link's position in the vector is its number minus 2.
        for (size_t i = 0; i < links.size(); ++i) EXPECT_EQ(links[i].link, 2 + i);
        if (c.links == 0) {
            EXPECT_EQ(out, L"<quote=" + std::to_wstring(c.text.size()) + L">" + c.text) << Narrow(c.text);
        }
    }
}

// On channel 11 each piece between paragraph tags gets its own count, 3, 3 and 5 for one, two and
// three. Elsewhere the tag is three more characters of text, which makes 3 + 3 + 3 = 9.
TEST_F(GmChatLogRules, ParagraphTagsOfChannel11AreRemoved) {
    struct Case {
        const wchar_t* line;
        uint32_t channel;
        const wchar_t* out;
    };
    const Case cases[] = {
        {L"<quote>one<p>two<p>three", 11, L"<quote=3>one<quote=3>two<quote=5>three"},
        {L"<quote><p>one<p><p>", 11, L"<quote=3>one"},   // empty pieces leave nothing
        {L"<quote>one<p>two", 0, L"<quote=9>one<p>two"}, // other channels keep the tag as text
        {L"<quote>one<p>two", 1, L"<quote=9>one<p>two"},
    };
    for (const Case& c : cases) EXPECT_EQ(Rewrite(c.line, c.channel), c.out) << Narrow(c.line) << " " << c.channel;
}

TEST_F(GmChatLogRules, ThePlayerTextIsFilteredBeforeItIsMeasured) {
    // The file is written after SetUp and its words must still apply, so the list may not be read
    // for good before the first line is filtered. Censoring puts one dash per letter, and the
    // count stays 2 + 5 + 9 = 16.
    ASSERT_TRUE(HvWriteFile(m_dir.Path(L"ChatFilter.ini"), "[ChatFilter]\r\nquote=Censor\r\nblorp=Suppress\r\n"));
    // The censored word of the player's text keeps the markup around it whole.
    EXPECT_EQ(Rewrite(L"<a=1>Tam</a>: <quote>a quote<quote=1>", 0), L"<a=1>Tam</a>: <quote=16>a -----<-----=1>");
    // A suppressed line comes out empty (its row hides).
    EXPECT_EQ(Rewrite(L"<a=1>Tam</a>: <quote>say blorp", 0), L"");
}

// This test needs no folder, but googletest requires every test of a suite to use the same fixture
// class, so TEST_F stays.
TEST_F(GmChatLogRules, TheRingReusesTheOldestRowAfter512) {
    GmChatLogRing ring;
    bool reused = true;
    for (uint32_t i = 0; i < kGmChatLogRows; ++i) {
        ASSERT_EQ(ring.Next(&reused), i);
        ASSERT_FALSE(reused);
    }
    EXPECT_EQ(ring.RowCount(), 512u);
    EXPECT_EQ(ring.Oldest(), 0u);
    EXPECT_EQ(ring.Next(&reused), 0u); // the 513th line
    EXPECT_TRUE(reused);
    EXPECT_EQ(ring.Oldest(), 1u);
    // These calls go round the ring almost four more times; the row count must stay at its limit
    // however often it wraps.
    for (uint32_t i = 0; i < 2000; ++i) ring.Next(&reused);
    EXPECT_EQ(ring.RowCount(), 512u);
}

TEST_F(GmChatLogRules, LineGapByLanguage) {
    for (uint32_t language = 0; language < 18; ++language) {
        // Both gaps are whole numbers that a float holds exactly, so the plain equality check
        // below is sound.
        const bool wide = language == 1 || language == 6 || language == 7 || language == 8;
        EXPECT_EQ(GmTextLineGap(language), wide ? 6.0f : 2.0f) << language;
    }
}

} // namespace
