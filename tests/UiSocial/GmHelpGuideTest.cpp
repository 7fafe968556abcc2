// The help guide's recent lists: the same skill twice broadcasts nothing, a seen skill moves to
// the front, the 19th distinct skill drops the oldest, skills on the skill bar are never listed
// and at most 10 are, the map list keys on map and instance, ids out of range are ignored, the
// lists empty on a reset; the expanded set and the map type texts.
#include "tests/support/UiHarness.h"

#include "Ui/Social/GmHelpGuide.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

uint32_t g_mapBroadcasts = 0, g_skillBroadcasts = 0;

intptr_t RecentListenerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        FrameSubscribe(msg->frame, kGmHelpMsgRecentMaps);
        FrameSubscribe(msg->frame, kGmHelpMsgRecentSkills);
    }
    if (msg->code == kGmHelpMsgRecentMaps) ++g_mapBroadcasts;
    if (msg->code == kGmHelpMsgRecentSkills) ++g_skillBroadcasts;
    return FrameDefaultProc(msg, wparam, lparam);
}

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
    EXPECT_EQ(g_skillBroadcasts, 3u);
    for (uint32_t s = 100; s < 117; ++s) GmHelpGuideAddRecent(s); // 19 distinct in all
    const std::vector<uint32_t> kept = GmHelpRecentSkills();
    ASSERT_EQ(kept.size(), 18u);
    EXPECT_EQ(kept.front(), 116u);
    EXPECT_EQ(kept.back(), 7u) << "8 was the oldest";
    GmHelpGuideAddRecent(kGmHelpSkillIdMax + 1);
    EXPECT_EQ(GmHelpRecentSkills().front(), 116u) << "an id out of range is ignored";
    EXPECT_EQ(LogCount(L"not a skill"), 1u);
}

TEST_F(GmHelpGuideTest, SkillBarSkillsAreNeverShownAndAtMostTenAre) {
    for (uint32_t s = 1; s <= 14; ++s) GmHelpGuideAddRecent(s); // 14 first
    const uint32_t bar[8] = {14, 12, 0, 0, 0, 0, 0, 3};
    EXPECT_EQ(GmHelpRecentSkillsShown(bar), (std::vector<uint32_t>{13, 11, 10, 9, 8, 7, 6, 5, 4, 2}));
    EXPECT_EQ(GmHelpRecentSkillsShown(nullptr), (std::vector<uint32_t>{14, 13, 12, 11, 10, 9, 8, 7, 6, 5}));
}

TEST_F(GmHelpGuideTest, RecentMapsKeyOnMapAndInstanceAndKeepFive) {
    GmHelpGuideAddRecentMission(40, 0);
    GmHelpGuideAddRecentMission(40, 1);
    GmHelpGuideAddRecentMission(40, 1);
    EXPECT_EQ(g_mapBroadcasts, 2u);
    for (uint32_t m = 50; m < 54; ++m) GmHelpGuideAddRecentMission(m, 0);
    std::vector<GmHelpRecentMap> maps = GmHelpRecentMaps();
    ASSERT_EQ(maps.size(), 5u);
    EXPECT_EQ(maps.front().map, 53u);
    EXPECT_EQ(maps.back().map, 40u);
    EXPECT_EQ(maps.back().instance, 1u) << "(40, 0) was the oldest";
    GmHelpGuideAddRecentMission(877, 0);
    GmHelpGuideAddRecentMission(41, 2);
    EXPECT_EQ(GmHelpRecentMaps().size(), 5u);
    EXPECT_EQ(g_mapBroadcasts, 6u);

    GmHelpGuideClearRecent();
    EXPECT_TRUE(GmHelpRecentMaps().empty());
    EXPECT_TRUE(GmHelpRecentSkills().empty());
    GmHelpGuideDestroyRecent();
    GmHelpGuideAddRecent(5);
    EXPECT_TRUE(GmHelpRecentSkills().empty()) << "no lists, nothing kept";
}

TEST_F(GmHelpGuideTest, ExpandedSetAndMapTypeTexts) {
    for (uint32_t k = 0; k < kGmHelpGroupKindCount; ++k) EXPECT_EQ(GmHelpExpandedGet(k), 1u);
    GmHelpExpandedSet(3, 0);
    EXPECT_EQ(GmHelpExpandedGet(3), 0u);
    EXPECT_EQ(GmHelpExpandedGet(2), 1u);
    struct Case {
        uint32_t type, instance, text;
    } cases[] = {{0, 1, 70143}, {0, 0, 70144}, {12, 0, 70151}, {7, 1, 70148}, {16, 0, 70141}, {20, 1, 3},
                 {2, 0, 3},     {14, 1, 3},     {21, 0, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(GmHelpMapTypeText(c.type, c.instance, 500 + c.type), c.text) << c.type << "/" << c.instance;
    EXPECT_EQ(LogCount(L"There's no type string for missionId 514 and missionMap (1)"), 1u);
    EXPECT_EQ(LogCount(L"There's no type string for missionId 502"), 1u);
    EXPECT_EQ(LogCount(L"There's no type string for missionId 520"), 0u) << "type 20 with an instance has text 3 itself";
}

} // namespace
