// The online and offline notices: reports about one character within 2 seconds make one line
// naming the names that differ, a late report makes a second line, the friends service's and the
// guild's transitions that count (and those that do not), the player's own guild entry, and the
// clearing on a context reset. The lines are decoded through a text control of the harness.
#include "tests/support/UiHarness.h"

#include "Client/Svc/Chat/FriendApi.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Social/GmPerson.h"
#include "Ui/Social/GmSocialTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The printer is a plain function pointer that cannot carry the fixture, so the captured {channel,
// coded text} pairs live at file level. They outlive a test, which is why SetUp empties them.
std::vector<std::pair<uint32_t, std::wstring>> g_lines;
void Capture(uint32_t channel, const wchar_t* coded) { g_lines.emplace_back(channel, coded); }

class GmPersonTest : public UiHarness {
public:
    // The expected lines are built in two layers: 70167 to 70170 join the names, then 70171 or
    // 70172 wraps the result. "Rob Vale (Bo, Bobby)" is 70169 placed in %str1% of 70171.
    std::string StringSource() const override {
        return "language 0\n70167 %str1%\n70168 %str1% (%str2%)\n70169 %str1% (%str2%, %str3%)\n"
               "70170 %str1% [%str2%]\n70171 %str1% is online\n70172 %str1% is offline\n";
    }
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        g_lines.clear();
        GmPersonSetPrinter(&Capture);
        GmPersonListCreate();
        m_text = Create(&CtlTextProc, 0, 7);
    }
    // The last test destroys the list itself, so GmPersonDestroy also has to cope with there being
    // no list.
    void TearDown() override {
        GmPersonDestroy();
        GmPersonSetPrinter(nullptr);
        UiHarness::TearDown();
    }
    // The printed lines, decoded (all on channel 10).
    std::vector<std::wstring> Lines() {
        // One text control decodes the lines in turn, so PumpTexts must run between setting a text
        // and reading it back. g_lines is not emptied here; a second call would return the same
        // lines again.
        std::vector<std::wstring> out;
        for (const auto& [channel, coded] : g_lines) {
            EXPECT_EQ(channel, 10u);
            CtlTextSetText(m_text, coded.c_str());
            PumpTexts();
            Array<wchar_t> shown;
            CtlTextGetText(m_text, &shown);
            out.push_back(shown.Count() ? std::wstring(shown.Data()) : std::wstring());
        }
        return out;
    }

    FrameId m_text = 0;
};

TEST_F(GmPersonTest, ReportsWithinTwoSecondsMakeOneLine) {
    struct Case {
        const wchar_t *listName, *memberName; // null: not reported
        const wchar_t* line;
    } cases[] = {
        {L"Bo", L"Bobby", L"Rob Vale (Bo, Bobby) is online"},
        {L"Bo", L"bo", L"Rob Vale (Bo) is online"},         // member name as the list name
        {L"rob vale", L"Bobby", L"Rob Vale [Bobby] is online"}, // list name as the character
        {L"ROB VALE", nullptr, L"Rob Vale is online"},
    };
    for (const Case& c : cases) {
        g_lines.clear();
        if (c.listName) GmPersonFriendOnline(c.listName, L"Rob Vale");
        // The time runs from the first report: 1.5 + 0.5 reaches exactly 2 seconds. If the guild
        // report at 1.5 restarted it, nothing would be printed until 3.5. That report spells the
        // character "rob vale", so merging must ignore case, and the line keeps the first
        // spelling.
        GmPersonUpdate(1.5f);
        if (c.memberName) GmPersonGuildOnline(c.memberName, L"rob vale");
        EXPECT_TRUE(g_lines.empty());
        GmPersonUpdate(0.5f);
        EXPECT_EQ(Lines(), (std::vector<std::wstring>{c.line})) << c.line;
        EXPECT_EQ(GmPersonPendingCount(), 0u);
    }
}

TEST_F(GmPersonTest, ALateReportMakesASecondLineAndDirectionsAreSeparate) {
    GmPersonFriendOnline(L"Bo", L"Rob Vale");
    GmPersonUpdate(2.0f);
    // The first notice was printed at 2 seconds and is gone, so the guild report a second later
    // starts a new one that no longer knows the name "Bo".
    GmPersonUpdate(1.0f);
    GmPersonGuildOnline(L"Bobby", L"Rob Vale");
    GmPersonFriendOffline(L"Bo", L"Rob Vale");
    EXPECT_EQ(GmPersonPendingCount(), 2u);
    GmPersonUpdate(2.0f);
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"Rob Vale (Bo) is online", L"Rob Vale [Bobby] is online",
                                                  L"Rob Vale (Bo) is offline"}));
}

TEST_F(GmPersonTest, FeedingRulesOfFriendsAndGuild) {
    struct Case {
        // Only list type 1 makes notices here. Going from 0 to 1, or from 1 or 4 to 0, makes one;
        // 1 to 2 and 0 to 4 make none.
        uint32_t type, before, now;
        uint32_t pending; // notices made
    } friends[] = {
        {1, 0, 1, 1}, {1, 1, 0, 1}, {1, 1, 2, 0}, {1, 0, 4, 0}, {1, 4, 0, 1}, {2, 0, 1, 0}, {3, 1, 0, 0},
    };
    for (const Case& c : friends) {
        GmPersonClear();
        FriendEntry e{};
        e.listType = c.type;
        e.status = c.now;
        std::wcscpy(e.name, L"Bo");
        std::wcscpy(e.characterName, L"Rob Vale");
        GmPersonFriendChanged(&e, c.before);
        EXPECT_EQ(GmPersonPendingCount(), c.pending) << c.type << ": " << c.before << " -> " << c.now;
    }
    GmPersonClear();
    // The last argument is the player's own character name. It differs from the entry only in
    // case, so the 0 to 1 transition must still be recognised as the player's own.
    GmPersonGuildChanged(L"Me", L"My Self", 0, 1, L"my self");
    EXPECT_EQ(GmPersonPendingCount(), 0u) << "the player's own entry";
    GmPersonGuildChanged(L"Bobby", L"Rob Vale", 1, 1, L"My Self");
    EXPECT_EQ(GmPersonPendingCount(), 0u) << "no transition";
    GmPersonGuildChanged(L"Bobby", L"Rob Vale", 1, 0, L"My Self");
    EXPECT_EQ(GmPersonPendingCount(), 1u);
    GmPersonUpdate(5.0f);
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"Rob Vale [Bobby] is offline"}));
}

TEST_F(GmPersonTest, ClearDropsWithoutPrintingAndEmptyNamesAreIgnored) {
    GmPersonFriendOnline(L"Bo", L"Rob Vale");
    GmPersonFriendOnline(L"Bo", L"");
    EXPECT_EQ(GmPersonPendingCount(), 1u);
    GmPersonClear();
    // Three seconds is past the 2 second limit, so a notice that had survived the clearing would
    // be printed here.
    GmPersonUpdate(3.0f);
    EXPECT_TRUE(g_lines.empty());
    GmPersonDestroy();
    GmPersonFriendOnline(L"Bo", L"Rob Vale");
    EXPECT_EQ(GmPersonPendingCount(), 0u) << "no list, no notices";
}

} // namespace
