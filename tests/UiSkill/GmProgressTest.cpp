// The HUD's progress bars in the UI harness over the mission and character services fed through
// their own messages: the spring and the level bar's values as rules; the mission panel's items
// (one frame per item, fades, removal during the fade-out) and their edge arrangement; the level
// bar at the highest level and its level-up button with preference 49.
#include "tests/UiSkill/UiSkillSupport.h"

#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstMap.h"
#include "Text/TextApi.h"
#include "Ui/Skill/GmProgress.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/UiMsg.h"
// Last: it brings in the platform headers.
#include "Ui/Skill/GmCtlTest.h"
#include "tests/Svc/SvcKit.h"

#include <cmath>
#include <string>
#include <vector>

using svctest::SvcMsg;

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_progress_test {

using UiRect = struct FrameRect;

namespace {

uint32_t g_flag49 = 0;
const GmSkLinks kLinks = {
    [](uint32_t flag) -> uint32_t { return flag == kGmProgressPrefLevelUp ? g_flag49 : 0u; },
    [](uint32_t) { return 0u; },
    [] { return 0u; },
    [] { return 0u; },
    [](uint32_t) { return 0u; },
    [](uint32_t) {},
    [](uint32_t, uint32_t) { return 0u; },
    [](uint32_t) { return 0u; },
    [] { return 0u; },
};

class GmProgressTest : public UiSkillHarness {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        if (HasFatalFailure()) return;
        SvcTestRegisterTablesAgain();
        GmSkTestSetLinks(&kLinks);
        g_flag49 = 0;
        // The preference store as the client's: the value, then its broadcast.
        GmProgressTestSetFlagSetter([](uint32_t flag, uint32_t value) {
            if (flag != kGmProgressPrefLevelUp || (value != 0) == (g_flag49 != 0)) return;
            g_flag49 = value;
            const PrNotifyRecord r{flag, value};
            FrameBroadcast(kUiMsgPrefFlagChanged, reinterpret_cast<intptr_t>(&r), 0);
        });
        m_previousChar = PropGet(PropSlotCharacter);
        m_previousMission = PropGet(PropSlotMission);
        m_mission = MissionCliContextCreate();
        PropSet(PropSlotMission, m_mission);
        PropSet(PropSlotCharacter, CharCliContextCreate());
        MsCliCtx()->mapId = kConstMissionNone;
    }
    void TearDown() override {
        FrameDestroyChildren(Parent());
        Step(0.016f);
        GmProgressTestSetFlagSetter(nullptr);
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, m_previousChar);
        PropSet(PropSlotMission, m_previousMission);
        MissionCliContextDestroy(m_mission);
        GmSkTestSetLinks(nullptr);
        UiSkillHarness::TearDown();
    }
    static void Item(uint32_t index, float fraction, float rate = 0) {
        ASSERT_EQ(SvcMsg(418).U(index).Str(std::wstring(TextEncode(1))).Str(L"").U(2).F(rate).F(fraction).U(0xFF112233).U(0xFF445566).Deliver(), 1);
    }

    void* m_previousChar = nullptr;
    void* m_previousMission = nullptr;
    void* m_mission = nullptr;
};

} // namespace

TEST(GmProgressRules, SpringGlidesWithoutOvershoot) {
    float shown = 0, velocity = 0;
    float last = 0;
    for (int i = 0; i < 120; ++i) {
        GmProgressSpringStep(&shown, &velocity, 1.0f, 1.0f / 60, 0.5f);
        EXPECT_GE(shown, last) << i; // rises monotonically
        EXPECT_LE(shown, 1.0f + 1e-5f) << i;
        last = shown;
    }
    EXPECT_NEAR(shown, 1.0f, 0.02f); // settled after 2 s
    // Half-way after roughly the smoothing time's third.
    shown = velocity = 0;
    for (int i = 0; i < 10; ++i) GmProgressSpringStep(&shown, &velocity, 1.0f, 1.0f / 60, 0.5f);
    EXPECT_GT(shown, 0.1f);
    EXPECT_LT(shown, 0.7f);
}

TEST(GmProgressRules, LevelValuesClampAndFillAtTheTop) {
    struct Case {
        uint32_t xp, low, high, maximum, value;
    };
    const Case cases[] = {
        {1500, 1000, 2000, 1000, 500},
        {1000, 1000, 2000, 1000, 0},
        {9000, 1000, 2000, 1000, 1000}, // above the level: clamped (logged)
        {500, 1000, 2000, 1000, 0},     // below: clamped
        {7, 5, 0xFFFFFFFFu, 1, 1},      // no next level: full
    };
    for (const Case& c : cases) {
        uint32_t maximum = 0, value = 0;
        GmLevelProgressValues(c.xp, c.low, c.high, &maximum, &value);
        EXPECT_EQ(maximum, c.maximum) << c.xp;
        EXPECT_EQ(value, c.value) << c.xp;
    }
}

TEST_F(GmProgressTest, AnItemAnnouncedTwiceKeepsOneFrameAndARemovedItemFadesOut) {
    const FrameId panel = CreateAt(&GmMissionProgressProc, UiRect{300, 600, 700, 700}, 0, 84);
    Step(0.016f);
    Item(3, 0.5f);
    const FrameId item = FrameGetChild(panel, 3);
    ASSERT_NE(item, 0u);
    Advance(0.1f);
    EXPECT_GT(FrameGetAlpha(item), 0.2f);
    EXPECT_LT(FrameGetAlpha(item), 0.8f);
    Advance(0.2f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(item), 1.0f);
    const uint32_t index = 3;
    FrameBroadcast(kUiProgressBarCreated, reinterpret_cast<intptr_t>(&index), 0);
    Step(0.016f);
    EXPECT_EQ(FrameGetChild(panel, 3), item);
    EXPECT_LT(FrameGetAlpha(item), 0.5f); // the fade-in restarted
    Advance(0.3f);
    ASSERT_EQ(SvcMsg(419).U(3).Deliver(), 1);
    // A change notice for the item the service dropped during the fade-out is ignored.
    FrameBroadcast(kUiProgressBarChanged, reinterpret_cast<intptr_t>(&index), 0);
    Advance(0.2f);
    EXPECT_TRUE(FrameIsValid(item));
    EXPECT_LT(FrameGetAlpha(item), 0.8f);
    Advance(0.3f);
    EXPECT_FALSE(FrameIsValid(item));
}

TEST_F(GmProgressTest, ATallPanelStandsVerticalBarsSideBySide) {
    const FrameId panel = CreateAt(&GmMissionProgressProc, UiRect{10, 100, 110, 700}, 0, 84);
    Step(0.016f);
    Item(1, 0.25f);
    Item(2, 0.75f);
    Step(0.016f);
    Step(0.016f);
    FramePoint p1{}, p2{};
    FrameSize s1{}, s2{};
    FrameGetGeometry(FrameGetChild(panel, 1), &p1, &s1, nullptr, nullptr);
    FrameGetGeometry(FrameGetChild(panel, 2), &p2, &s2, nullptr, nullptr);
    EXPECT_GE(s1.h, 150.0f);
    EXPECT_FLOAT_EQ(s1.w, 16.0f);
    // Left half: from x = 0 rightwards, 2 apart.
    EXPECT_FLOAT_EQ(p1.x, 0.0f);
    EXPECT_FLOAT_EQ(p2.x, s1.w + 2.0f);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(FrameGetChild(panel, 1), 1))); // no label when vertical
}

TEST_F(GmProgressTest, LevelBarIsFullAtTheTopAndItsButtonClearsThePreference) {
    CharCliCtx()->points[0].shown = int32_t(0xFFFFFFF0u);
    CharCliCtx()->points[9].shown = 20;
    uint32_t low = 0, high = 0;
    CharCliGetLevelBounds(0xFFFFFFF0u, &low, &high);
    ASSERT_EQ(high, 0xFFFFFFFFu);
    const FrameId level = CreateAt(&GmLevelProgressProc, UiRect{262, 0, 762, 20}, 0, 79);
    Step(0.016f);
    const FrameId bar = FrameGetChild(level, 1);
    ASSERT_NE(bar, 0u);
    uint32_t maximum = 0, value = 0;
    FrameSend(bar, 71, 0, reinterpret_cast<intptr_t>(&maximum));
    FrameSend(bar, 70, 0, reinterpret_cast<intptr_t>(&value));
    EXPECT_EQ(maximum, 1u);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(FrameGetChild(level, 0), 0u);
    // A level-up shows the button; pressing it hides it and clears the preference.
    FrameBroadcast(kUiCharPoints, 9, 0);
    Step(0.016f);
    EXPECT_EQ(g_flag49, 1u);
    const FrameId button = FrameGetChild(level, 0);
    ASSERT_NE(button, 0u);
    ClearNotices();
    FrameSend(button, 70, 0, 0); // a click
    Step(0.016f);
    EXPECT_EQ(g_flag49, 0u);
    EXPECT_EQ(FrameGetChild(level, 0), 0u);
    EXPECT_EQ(NoticesOf(6, level).size(), 1u);
}

} // namespace uiskill_gm_progress_test
