// The help guide's recent lists: the same skill twice broadcasts nothing, a seen skill moves to
// the front, the 19th distinct skill drops the oldest, skills on the skill bar are never listed
// and at most 10 are, the map list keys on map and instance, ids out of range are ignored, the
// lists empty on a reset; the expanded set and the map type texts. The window: the topics, a
// group hidden until its first entry, guild names from both sources listed once and sorted,
// a collapsed group staying collapsed when the guide is reopened, and the search's addresses.
#include "tests/support/UiHarness.h"
#include "tests/UiGuild/GuildFeed.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Prop.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Const/ConstSkill.h"
#include "Base/rtl/Url.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Social/GmHelpGuide.h"
#include "Ui/Social/GmSocialTest.h"
#include "Ui/UiMsg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Counted outside the fixture because the listener is a plain function; SetUp sets both back to 0.
uint32_t g_mapBroadcasts = 0, g_skillBroadcasts = 0;

// Stands in for an open guide: it subscribes to both messages when attached, counts each arrival
// and still passes every message on to the default handling.
intptr_t RecentListenerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        FrameSubscribe(msg->frame, kGmHelpMsgRecentMaps);
        FrameSubscribe(msg->frame, kGmHelpMsgRecentSkills);
    }
    if (msg->code == kGmHelpMsgRecentMaps) ++g_mapBroadcasts;
    if (msg->code == kGmHelpMsgRecentSkills) ++g_skillBroadcasts;
    return FrameDefaultProc(msg, wparam, lparam);
}

// Gives each test freshly created recent lists, all groups expanded and a listener whose counts
// start at 0. The recent lists and the expanded set live outside any window, so they have to be
// reset here and cleaned up in TearDown.
class GmHelpGuideTest : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        g_mapBroadcasts = g_skillBroadcasts = 0;
        GmHelpGuideCreateRecent();
        GmHelpExpandedReset();
        Create(&RecentListenerProc, 0, 901);
    }
    void TearDown() override {
        GmHelpGuideDestroyRecent();
        GmHelpExpandedReset();
        UiHarness::TearDown();
    }
};

TEST_F(GmHelpGuideTest, RecentSkillsMoveToTheFrontAndKeepEighteen) {
    GmHelpGuideAddRecent(7);
    GmHelpGuideAddRecent(7);
    EXPECT_EQ(g_skillBroadcasts, 1u) << "the same skill again changes nothing";
    GmHelpGuideAddRecent(8);
    GmHelpGuideAddRecent(7);
    EXPECT_EQ(GmHelpRecentSkills(), (std::vector<uint32_t>{7, 8}));
    // The first 7, the 8 and the 7 moving back to the front each broadcast; only the repeat at the
    // front is silent.
    EXPECT_EQ(g_skillBroadcasts, 3u);
    // 100 to 116 are 17 skills, which together with 7 and 8 make 19, one more than the list holds.
    for (uint32_t s = 100; s < 117; ++s) GmHelpGuideAddRecent(s); // 19 distinct in all
    const std::vector<uint32_t> kept = GmHelpRecentSkills();
    ASSERT_EQ(kept.size(), 18u);
    EXPECT_EQ(kept.front(), 116u);
    // Adding 7 again had moved it in front of 8, so 8 is the one dropped.
    EXPECT_EQ(kept.back(), 7u) << "8 was the oldest";
    GmHelpGuideAddRecent(kGmHelpSkillIdMax + 1);
    EXPECT_EQ(GmHelpRecentSkills().front(), 116u) << "an id out of range is ignored";
    // The rejected id is also logged, once.
    EXPECT_EQ(LogCount(L"not a skill"), 1u);
}

TEST_F(GmHelpGuideTest, SkillBarSkillsAreNeverShownAndAtMostTenAre) {
    for (uint32_t s = 1; s <= 14; ++s) GmHelpGuideAddRecent(s); // 14 first
    // Without 14, 12 and 3 eleven skills remain, and the limit of ten then drops 1. The bar has to
    // be filtered before the limit: cutting to ten first would leave only eight. The zeros are
    // empty places and match nothing.
    const uint32_t bar[8] = {14, 12, 0, 0, 0, 0, 0, 3};
    EXPECT_EQ(GmHelpRecentSkillsShown(bar), (std::vector<uint32_t>{13, 11, 10, 9, 8, 7, 6, 5, 4, 2}));
    // Without a skill bar nothing is filtered, so the ten newest are shown.
    EXPECT_EQ(GmHelpRecentSkillsShown(nullptr), (std::vector<uint32_t>{14, 13, 12, 11, 10, 9, 8, 7, 6, 5}));
}

TEST_F(GmHelpGuideTest, RecentMapsKeyOnMapAndInstanceAndKeepFive) {
    GmHelpGuideAddRecentMission(40, 0);
    GmHelpGuideAddRecentMission(40, 1);
    GmHelpGuideAddRecentMission(40, 1);
    // The same map with another instance is an entry of its own; only the exact repeat is silent.
    EXPECT_EQ(g_mapBroadcasts, 2u);
    // Four more maps make six entries for five places.
    for (uint32_t m = 50; m < 54; ++m) GmHelpGuideAddRecentMission(m, 0);
    std::vector<GmHelpRecentMap> maps = GmHelpRecentMaps();
    ASSERT_EQ(maps.size(), 5u);
    EXPECT_EQ(maps.front().map, 53u);
    EXPECT_EQ(maps.back().map, 40u);
    EXPECT_EQ(maps.back().instance, 1u) << "(40, 0) was the oldest";
    GmHelpGuideAddRecentMission(877, 0);
    GmHelpGuideAddRecentMission(41, 2);
    EXPECT_EQ(GmHelpRecentMaps().size(), 5u);
    // Map 877 and instance 2 are out of range and broadcast nothing, so the count is the first 2
    // plus the 4 maps added after them.
    EXPECT_EQ(g_mapBroadcasts, 6u);

    GmHelpGuideClearRecent();
    EXPECT_TRUE(GmHelpRecentMaps().empty());
    EXPECT_TRUE(GmHelpRecentSkills().empty());
    // TearDown destroys the lists once more, so the call has to accept lists that are already
    // gone.
    GmHelpGuideDestroyRecent();
    GmHelpGuideAddRecent(5);
    EXPECT_TRUE(GmHelpRecentSkills().empty()) << "no lists, nothing kept";
}

TEST_F(GmHelpGuideTest, ExpandedSetAndMapTypeTexts) {
    // A group counts as expanded until something collapses it.
    for (uint32_t k = 0; k < kGmHelpGroupKindCount; ++k) EXPECT_EQ(GmHelpExpandedGet(k), 1u);
    GmHelpExpandedSet(3, 0);
    EXPECT_EQ(GmHelpExpandedGet(3), 0u);
    EXPECT_EQ(GmHelpExpandedGet(2), 1u);
    // The instance matters as much as the type: type 0 gives 70143 with one and 70144 without.
    // Text 3 is the fallback, and types 2 and 14 also log that they have no text.
    struct Case {
        uint32_t type, instance, text;
    } cases[] = {{0, 1, 70143}, {0, 0, 70144}, {12, 0, 70151}, {7, 1, 70148}, {16, 0, 70141}, {20, 1, 3},
                 {2, 0, 3},     {14, 1, 3},     {21, 0, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(GmHelpMapTypeText(c.type, c.instance, 500 + c.type), c.text) << c.type << "/" << c.instance;
    // The mission id passed is 500 plus the type, so each log line can be traced to its case: 514
    // is type 14.
    EXPECT_EQ(LogCount(L"There's no type string for missionId 514 and missionMap (1)"), 1u);
    EXPECT_EQ(LogCount(L"There's no type string for missionId 502"), 1u);
    EXPECT_EQ(LogCount(L"There's no type string for missionId 520"), 0u) << "type 20 with an instance has text 3 itself";
}

// ---- The window ------------------------------------------------------------------------------

std::vector<std::string> g_urls;

// Catches the addresses the guide wants opened and ends the message there, without the default
// handling. The text is copied into a string at once, so the tests do not depend on the sender's
// buffer.
intptr_t UrlListenerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) FrameSubscribe(msg->frame, kUiMsgUrlOpen);
    if (msg->frame && msg->code == kUiMsgUrlOpen) {
        g_urls.push_back(reinterpret_cast<const char*>(wparam));
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Adds the guide window to the lists of the base fixture, together with guild data and a listener
// for opened addresses.
class GmHelpGuideWindowTest : public GmHelpGuideTest {
public:
    // One text per line, the id first. Text 8 consists of its parameter alone, which lets a test
    // encode any name it likes, and 75800 and 75801 are the names given to replaced skill rows.
    std::string StringSource() const override {
        return "language 0\n3 Torvelin\n8 %str1%\n69090 Basics\n69091 Combat\n69093 Getting started\n"
               "70158 Crafting\n91435 Travel\n70138 Search\n75800 Lantern Ward\n75801 Reedwater Step\n";
    }
    void SetUp() override {
        GmHelpGuideTest::SetUp();
        if (HasFatalFailure()) return;
        guildfeed::Prepare();
        g_urls.clear();
        Create(&UrlListenerProc, 0, 902);
    }
    void TearDown() override {
        // The guide goes before the guild data and the recent lists it shows.
        if (m_guide) FrameDestroy(m_guide);
        guildfeed::Finish();
        GmHelpGuideTest::TearDown();
    }
    // Opens the guide; pump: decode its texts (the skill and map names of the test tables have
    // no strings here, so a guide listing them is only stepped).
    void Open(bool pump = true) {
        // Opening again destroys the old guide first, so what the new one shows comes from state
        // kept outside the window.
        if (m_guide) FrameDestroy(m_guide);
        m_guide = Create(&GmHelpGuideProc, 0, 16, 0, L"HelpGuide");
        FrameSetRect(m_guide, FramePoint{0, 0}, FrameSize{400, 600});
        Step(0.016f);
        if (pump) PumpTexts();
        Step(0.016f);
    }
    FrameId Group(uint32_t kind) { return GmHelpGuideGroupOf(m_guide, kind); }
    // Whether the group's row is shown in its list.
    bool Shown(uint32_t kind) {
        const FrameId g = Group(kind);
        // A group that was not created counts as hidden.
        return g && FrameIsShown(g);
    }
    // Reads the entries by child id, counting up from 0 until an id is missing, so it gives the
    // order in which they were made and relies on ids without gaps.
    std::vector<std::wstring> Labels(uint32_t kind) {
        std::vector<std::wstring> labels;
        const FrameId g = Group(kind);
        const FrameId entries = g ? FrameGetChild(g, kGmHelpGroupChildEntries) : 0;
        for (uint32_t id = 0; entries && FrameGetChild(entries, id); ++id) {
            Array<wchar_t> text;
            FrameSend(FrameGetChild(entries, id), 76, reinterpret_cast<intptr_t>(&text), 0);
            // An entry without text gives an empty label, so the number of labels still matches
            // the number of entries.
            labels.push_back(text.Count() && text.Data() ? text.Data() : L"");
        }
        return labels;
    }
    // The labels in display order (sibling order of the entries list).
    std::vector<std::wstring> SortedLabels(uint32_t kind) {
        std::vector<std::wstring> labels;
        const FrameId g = Group(kind);
        const FrameId entries = g ? FrameGetChild(g, kGmHelpGroupChildEntries) : 0;
        FrameId row = 0;
        uint32_t id = 0;
        // Asks the list for its first row and then for the one after each id, which follows the
        // displayed order where Labels follows the ids.
        CtlFrameListFindFrame(entries, kCtlFrameListFindFirst, 0, &row, &id);
        while (row) {
            Array<wchar_t> text;
            FrameSend(row, 76, reinterpret_cast<intptr_t>(&text), 0);
            labels.push_back(text.Count() && text.Data() ? text.Data() : L"");
            // Set to 0 before each search, so the loop ends when no row follows.
            FrameId next = 0;
            CtlFrameListFindFrame(entries, kCtlFrameListFindNext, id, &next, &id);
            row = next;
        }
        return labels;
    }
    FrameId m_guide = 0;
};

TEST_F(GmHelpGuideWindowTest, TopicsAlwaysAndOtherGroupsOnlyWithEntries) {
    Open();
    ASSERT_NE(m_guide, 0u);
    // The topics are listed in the guide's own order, not by name.
    EXPECT_EQ(Labels(5), (std::vector<std::wstring>{L"Getting started", L"Combat", L"Crafting", L"Basics", L"Travel"}));
    EXPECT_TRUE(Shown(5));
    // The group answers message 70 with 1 when it has entries and with 0 when it has none, in step
    // with whether its row is shown.
    EXPECT_EQ(FrameSend(Group(5), 70, 0, 0), 1);
    for (uint32_t kind : {0u, 1u, 2u, 3u, 4u}) {
        EXPECT_FALSE(Shown(kind)) << "kind " << kind << " has no entries";
        EXPECT_EQ(FrameSend(Group(kind), 70, 0, 0), 0) << kind;
    }
    GmHelpGuideAddRecent(7);
    GmHelpGuideAddRecentMission(3, 0);
    Step(0.016f);
    EXPECT_TRUE(Shown(3)) << "the first recent skill shows the group";
    EXPECT_TRUE(Shown(2));
    EXPECT_EQ(Labels(3).size(), 1u);
    GmHelpGuideAddRecent(8);
    GmHelpGuideAddRecent(9);
    Step(0.016f);
    EXPECT_EQ(Labels(3).size(), 3u);
    // Clearing alone is followed by no check; it is the next added skill that refills the group.
    // If the refill only appended, four labels would be left instead of one.
    GmHelpGuideClearRecent();
    GmHelpGuideAddRecent(10); // refills the skills with only the new one
    Step(0.016f);
    EXPECT_EQ(Labels(3).size(), 1u) << "a refill is a complete rebuild";
}

TEST_F(GmHelpGuideWindowTest, GuildNamesFromBothSourcesAreListedOnceAndSorted) {
    // Guild 'a' comes both as a described guild and as an invitation, 'b' only as the former and
    // 'c' only as the latter, so the list has to merge the two sources and drop the duplicate.
    guildfeed::Describe(1, 'a', L"Wardens of Ash", L"WoA", 10);
    guildfeed::Describe(2, 'b', L"Copper Vale", L"CV", 10);
    guildfeed::Invite('a', L"Wardens of Ash", L"WoA", L"Mira Sollen", 0, 1);
    guildfeed::Invite('c', L"Birch Hollow", L"BH", L"Tomas Reed", 0, 1);
    Open();
    EXPECT_TRUE(Shown(1));
    EXPECT_EQ(SortedLabels(1), (std::vector<std::wstring>{L"Birch Hollow", L"Copper Vale", L"Wardens of Ash"}));
    // 'c' was known only through its invitation, so its name has to go while the guide stays open.
    guildfeed::Uninvite('c', 1);
    Step(0.016f);
    // The refill makes new rows, whose texts have to be decoded before they can be read.
    PumpTexts();
    EXPECT_EQ(SortedLabels(1), (std::vector<std::wstring>{L"Copper Vale", L"Wardens of Ash"})) << "refilled on the removal";
}

TEST_F(GmHelpGuideWindowTest, ACollapsedGroupStaysCollapsedWhenReopened) {
    Open();
    GmHelpGuideAddRecent(7);
    Step(0.016f);
    const FrameId header = FrameGetChild(Group(3), kGmHelpGroupChildHeader);
    ASSERT_NE(header, 0u);
    const FrameId entries = FrameGetChild(Group(3), kGmHelpGroupChildEntries);
    EXPECT_TRUE(FrameIsShown(entries));
    FrameNotify(header, 6, 0, 0); // the header closes
    EXPECT_FALSE(FrameIsShown(entries));
    // The state is written to the expanded set when the header is clicked, which is how it
    // outlives the window.
    EXPECT_EQ(GmHelpExpandedGet(3), 0u);
    Open(false);
    // Starts at 1 so that a header that does not answer fails the check.
    uint32_t open = 1;
    FrameSend(FrameGetChild(Group(3), kGmHelpGroupChildHeader), 70, 0, reinterpret_cast<intptr_t>(&open));
    EXPECT_EQ(open, 0u) << "the header shows the group collapsed";
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Group(3), kGmHelpGroupChildEntries)));
    // Collapsing hides the entries below the header; only having no entries hides the whole group.
    EXPECT_TRUE(Shown(3)) << "a collapsed group with entries keeps its row";
}

TEST_F(GmHelpGuideWindowTest, SearchOpensPageTwentyWithOrWithoutAQuery) {
    Open();
    const FrameId button = FrameGetChild(m_guide, kGmHelpChildSearch);
    const FrameId box = FrameGetChild(m_guide, kGmHelpChildSearchBox);
    ASSERT_NE(button, 0u);
    ASSERT_NE(box, 0u);
    // Sent to the search button, message 70 presses it.
    FrameSend(button, 70, 0, 0);
    char plain[1024] = {}, query[1024] = {};
    // The expected addresses come from the same builders the rest of the program uses, so the test
    // does not fix the page's full address.
    UrlBuild(kGmHelpSearchPage, sizeof plain, plain);
    UrlBuildWikiSearch(L"ember sigil", sizeof query, query);
    // Asserted before the element is read, since indexing an empty vector is undefined.
    ASSERT_EQ(g_urls.size(), 1u);
    EXPECT_EQ(g_urls[0], plain) << "an empty search opens the page itself";
    CtlEditSetText(box, L"ember sigil");
    FrameNotify(box, 9, 0, 0); // Enter
    ASSERT_EQ(g_urls.size(), 2u) << "Enter in the box presses the button";
    EXPECT_EQ(g_urls[1], query);
    // Checks the query text literally as well, with the space turned into a plus, because
    // comparing with the builder's own result would not notice a wrong encoding.
    EXPECT_NE(g_urls[1].find("?search=ember+sigil"), std::string::npos);
}

// Quest entries come from the quest log: a quest id out of range and a quest without a valid
// name are logged and get no entry; the other quests are listed by their names.
TEST_F(GmHelpGuideWindowTest, QuestsOutOfRangeOrWithoutANameGetNoEntry) {
    // The quest log belongs to the character context, which the fixture does not create, so this
    // test makes one and removes it at the end.
    PropSet(PropSlotCharacter, CharCliContextCreate());
    struct Quest {
        uint32_t id;
        std::wstring name;
    };
    // Two good quests surround the two bad ones, so stopping at the first bad quest would lose Ash
    // Gate. The largest valid id is 1439, which makes the second quest 1440.
    const Quest quests[] = {
        {12, TextEncodeParams(8, uint32_t(kTextParamStr1), L"Ember Road", uint32_t(kTextParamEnd))},
        {kGmHelpQuestIdMax + 1, TextEncodeParams(8, uint32_t(kTextParamStr1), L"Far Away", uint32_t(kTextParamEnd))},
        {13, L""},
        {14, TextEncodeParams(8, uint32_t(kTextParamStr1), L"Ash Gate", uint32_t(kTextParamEnd))},
    };
    for (const Quest& q : quests) {
        CharCliCtx()->questLog.push_back(CharCliQuest{});
        CharCliCtx()->questLog.back().questId = q.id;
        CharCliCtx()->questLog.back().text2 = q.name;
    }
    Open();
    EXPECT_TRUE(Shown(0));
    // Sorted by name: Ember Road comes first in the log but second in the list.
    EXPECT_EQ(SortedLabels(0), (std::vector<std::wstring>{L"Ash Gate", L"Ember Road"}));
    EXPECT_EQ(LogCount(L"quest 1440 is out of range"), 1u);
    EXPECT_EQ(LogCount(L"quest 13 has no valid name"), 1u);
    // The guide is destroyed before the context whose quests it lists; setting m_guide to 0 keeps
    // TearDown from destroying it again.
    FrameDestroy(m_guide);
    m_guide = 0;
    CharCliContextDestroy(PropGet(PropSlotCharacter));
    // Empties the slot so that no later code finds the destroyed context through it.
    PropSet(PropSlotCharacter, nullptr);
}

// A skill's entry is named as the skill bar and the skill cards name it: from the skill texts'
// row, which may stand in for the table's.
TEST_F(GmHelpGuideWindowTest, SkillEntriesAreNamedAsTheSkillTextsNameThem) {
    // Copies of the real rows, so each skill keeps its id and other values and only the name
    // changes.
    ConstSkillRow rows[2] = {*ConstSkillGet(7), *ConstSkillGet(8)};
    rows[0].name = 75800;
    rows[1].name = 75801;
    GmCtlTestSetSkillRows(rows, 2);
    // Takes the replaced rows back however the test ends. It is declared after the array, so its
    // destructor runs while the rows still exist.
    struct Restore {
        ~Restore() { GmCtlTestSetSkillRows(nullptr, 0); }
    } restore;
    // Opened while the lists are empty; the skills are added afterwards, when their names already
    // come from the replaced rows.
    Open();
    GmHelpGuideAddRecent(7);
    GmHelpGuideAddRecent(8);
    Step(0.016f);
    PumpTexts();
    std::vector<std::wstring> labels = SortedLabels(3);
    // Only the names matter here, so they are sorted to keep the test independent of the order in
    // the group.
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"Lantern Ward", L"Reedwater Step"}));
}

} // namespace
