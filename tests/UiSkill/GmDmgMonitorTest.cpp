// The damage monitor and the blurb panel in the UI harness on the injected clock: hits of one
// skill share a row, a new skill takes the row idle longest when no more fit, rows fade after
// their idle time but not while the player is dead; blurb lines, bullets and the panel's timed
// fade with its notifications.
#include "tests/UiSkill/UiSkillSupport.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextApi.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmDmgMonitor.h"
#include "Ui/UiFrameQueue.h"
// Last: it brings in the platform headers.
#include "tests/Svc/SvcKit.h"

#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_dmg_monitor_test {

using UiRect = struct FrameRect;

namespace {

uint32_t g_dead = 0;

class GmDmgMonitorTest : public UiSkillHarness {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        if (HasFatalFailure()) return;
        g_dead = 0;
        GmDmgMonitorTestSetDeadTest([] { return g_dead; });
        m_previousChar = PropGet(PropSlotCharacter);
        PropSet(PropSlotCharacter, CharCliContextCreate());
    }
    void TearDown() override {
        FrameDestroyChildren(Parent());
        Step(0.016f);
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, m_previousChar);
        GmDmgMonitorTestSetDeadTest(nullptr);
        UiSkillHarness::TearDown();
    }
    static void Hit(uint32_t points, uint32_t skill) {
        const uint32_t rec[2] = {points, skill};
        FrameBroadcast(kGmDmgNotice, reinterpret_cast<intptr_t>(rec), 0);
    }
    // A monitor that holds `rows` rows.
    FrameId Monitor(uint32_t rows) {
        const FrameId m = CreateAt(&GmDmgMonitorProc, UiRect{10, 300, 310, 301}, 0, 14);
        const float rh = FrameGetFontHeight(m) / 2 + 32;
        FrameSetRect(m, FramePoint{10, 300}, FrameSize{300, rh * float(rows) + 1});
        Step(0.016f);
        return m;
    }
    static std::vector<DamageMonitorRowInfo> Rows(FrameId m) {
        FrameId rows[16];
        const uint32_t n = GmDmgMonitorRows(m, rows, 16);
        std::vector<DamageMonitorRowInfo> out;
        for (uint32_t i = 0; i < n && i < 16; ++i) out.push_back(GmDmgMonitorRowRead(rows[i]));
        return out;
    }

    void* m_previousChar = nullptr;
};

} // namespace

TEST_F(GmDmgMonitorTest, HitsOfOneSkillShareARowAndANewSkillTakesTheLongestIdleRow) {
    const FrameId m = Monitor(3);
    Hit(10, 1);
    Hit(15, 1);
    auto rows = Rows(m);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].hits, 2u);
    EXPECT_EQ(rows[0].total, 25u);
    Advance(1.0f);
    Hit(5, 2);
    Advance(1.0f);
    Hit(5, 3);
    Advance(0.5f);
    Hit(7, 2); // refreshes row 2's idle time: row 1 stays the longest idle
    Hit(8, 4);
    rows = Rows(m);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].skill, 4u);
    EXPECT_EQ(rows[0].total, 8u);
    EXPECT_EQ(rows[0].hits, 1u);
    EXPECT_EQ(rows[1].skill, 2u);
    EXPECT_EQ(rows[2].skill, 3u);
    // Skill 0 is no damage source.
    Hit(9, 0);
    EXPECT_EQ(Rows(m)[0].skill, 4u);
}

// A row names its skill as the skill bar and the skill cards name it: from the skill texts' row,
// which may stand in for the table's.
TEST_F(GmDmgMonitorTest, ARowNamesItsSkillAsTheSkillTextsNameIt) {
    ConstSkillRow stand = *ConstSkillGet(7);
    stand.name = 75810;
    GmCtlTestSetSkillRows(&stand, 1);
    struct Restore {
        ~Restore() { GmCtlTestSetSkillRows(nullptr, 0); }
    } restore;
    const FrameId m = Monitor(2);
    Hit(12, 7);
    FrameId rows[2];
    ASSERT_EQ(GmDmgMonitorRows(m, rows, 2), 1u);
    Array<wchar_t> source;
    CtlTextGetSource(FrameGetChild(rows[0], 1), &source);
    const wchar_t* want = TextEncode(75810);
    ASSERT_NE(want, nullptr);
    EXPECT_EQ(source.Count() ? std::wstring(source.Data()) : std::wstring(), std::wstring(want));
}

TEST_F(GmDmgMonitorTest, RowsFadeAfterTheirIdleTimeButNotWhileThePlayerIsDead) {
    const FrameId m = Monitor(3);
    Hit(10, 1);
    g_dead = 1;
    Advance(6.0f);
    EXPECT_EQ(Rows(m)[0].skill, 1u);
    FrameId row = 0;
    GmDmgMonitorRows(m, &row, 1);
    EXPECT_FLOAT_EQ(FrameGetAlpha(row), 1.0f);
    g_dead = 0;
    Advance(0.5f);
    EXPECT_EQ(Rows(m)[0].skill, 0u); // faded and free
    // A free row is taken before a new one.
    Hit(3, 2);
    ASSERT_EQ(Rows(m).size(), 1u);
    EXPECT_EQ(Rows(m)[0].skill, 2u);
    EXPECT_FLOAT_EQ(FrameGetAlpha(row), 1.0f);
}

TEST_F(GmDmgMonitorTest, ABlurbInItsQueueAsksItsTurnWhereTheQueueAnswers) {
    // In the view the blurb lives in a frame queue, which answers "is it my turn" through the
    // notice's second argument; the blurb put its answer word in the first, and the queue's
    // check stopped the program.
    uint32_t priority = 1;
    const FrameId queue = CreateAt(&UiFrameQueueProc, UiRect{300, 400, 700, 600}, 0x1000, 95,
                                   reinterpret_cast<intptr_t>(&priority));
    ASSERT_NE(queue, 0u);
    const UiFrameQueueChildRecord entry{0, 94, &GmBlurbProc, 0};
    FrameId blurb = 0;
    FrameSend(queue, 75, reinterpret_cast<intptr_t>(&entry), reinterpret_cast<intptr_t>(&blurb));
    ASSERT_NE(blurb, 0u);
    const std::wstring text(TextEncode(1));
    const CharCliNoticeInfo line{text.c_str(), 0};
    FrameBroadcast(kUiCharNoticeAdded, reinterpret_cast<intptr_t>(&line), 0);
    Advance(0.1f);
    EXPECT_TRUE(FrameIsValid(blurb));
    FrameDestroy(queue);
}

TEST_F(GmDmgMonitorTest, BlurbLinesBulletsAndTheTimedFade) {
    const FrameId blurb = CreateAt(&GmBlurbProc, UiRect{300, 400, 700, 600}, 0, 94);
    EXPECT_EQ(NoticesOf(6, blurb).size(), 1u); // nothing to show
    ClearNotices();
    const std::wstring text(TextEncode(1));
    CharCliNoticeInfo line{text.c_str(), 0};
    FrameBroadcast(kUiCharNoticeAdded, reinterpret_cast<intptr_t>(&line), 0);
    EXPECT_EQ(NoticesOf(10, blurb).size(), 1u);
    EXPECT_EQ(NoticesOf(9, blurb).size(), 1u); // nobody answered: the view is told
    const FrameId list = FrameGetChild(blurb, 0);
    const FrameId first = FrameGetFirstChild(list);
    ASSERT_NE(first, 0u);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(first, 1))); // a lone line has no bullet
    FrameBroadcast(kUiCharNoticeAdded, reinterpret_cast<intptr_t>(&line), 0);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(first, 1)));
    // A line that starts a new list empties the old one.
    line.value = 2;
    FrameBroadcast(kUiCharNoticeAdded, reinterpret_cast<intptr_t>(&line), 0);
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_EQ(FrameGetNextChild(FrameGetFirstChild(list)), 0u);
    // Shown: 21 s, then a fade with 7 and, a second later, 8.
    ClearNotices();
    FrameSend(blurb, 70, 0, 0);
    Advance(1.2f, 0.1f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(blurb), 1.0f);
    Advance(19.7f, 0.1f);
    EXPECT_TRUE(NoticesOf(7, blurb).empty());
    Advance(0.2f, 0.1f);
    EXPECT_EQ(NoticesOf(7, blurb).size(), 1u);
    EXPECT_TRUE(NoticesOf(8, blurb).empty());
    Advance(1.1f, 0.1f);
    EXPECT_EQ(NoticesOf(8, blurb).size(), 1u);
    EXPECT_LT(FrameGetAlpha(blurb), 0.05f);
    // Closing is vetoed: the panel turns transparent and raises 6.
    FrameSend(blurb, 70, 0, 0);
    Advance(1.2f, 0.1f);
    ClearNotices();
    EXPECT_EQ(FrameClose(blurb), 0u);
    EXPECT_FLOAT_EQ(FrameGetAlpha(blurb), 0.0f);
    EXPECT_EQ(NoticesOf(6, blurb).size(), 1u);
}

} // namespace uiskill_gm_dmg_monitor_test
