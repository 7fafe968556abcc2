// The credits in the UI harness on its driven clock: the browser's chapters and rows by chapter;
// the roll's lifetime (list height plus its own, at 16 units per second), an empty chapter that
// ends the roll by itself, message 70 restarting the rows but not the offset, and a new roll
// waiting for its first layout before it may end. The rows' texts are not in the harness's text
// store: they stay undecoded, so the list keeps its height while the roll runs.
#include "tests/UiSkill/UiSkillSupport.h"

#include "Base/rtl/Prop.h"

#include "Const/ConstMap.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Text/TextApi.h"
#include "Ui/Skill/GmCredits.h"

#include <cmath>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_credits_test {

using UiRect = struct FrameRect;

namespace {

class GmCreditsTest : public UiSkillHarness {
protected:
    void TearDown() override {
        FrameDestroyChildren(Parent());
        Step(0.016f);
        UiSkillHarness::TearDown();
    }
    static std::vector<uint32_t> RowIds(FrameId rows) {
        std::vector<uint32_t> ids;
        FrameId row = 0;
        uint32_t id = 0;
        CtlFrameListFindFrame(rows, kCtlFrameListFindFirst, 0, &row, &id);
        while (row) {
            ids.push_back(id);
            FrameId next = 0;
            CtlFrameListFindFrame(rows, kCtlFrameListFindNext, id, &next, &id);
            row = next;
        }
        return ids;
    }
    // A roll of its own size (the view's roll fills the view).
    FrameId Roll(uint32_t chapter, float height) {
        const FrameId roll = CreateAt(&CreditsRollProc, UiRect{100, 100, 400, 100 + height}, 0, 2);
        FrameSend(roll, kCreditsMsgChapter, chapter, 0);
        return roll;
    }
    // Steps whole ticks until the frame is gone or the time is up; the seconds it lived.
    float LiveUntilGone(FrameId f, float limit) {
        float t = 0;
        while (FrameIsValid(f) && t < limit) {
            Step(0.05f);
            t += 0.05f;
        }
        return t;
    }
};

} // namespace

TEST_F(GmCreditsTest, TheBrowserListsChaptersAndShowsTheChosenOnesRows) {
    const FrameId browser = CreateAt(&CreditsRollProc, UiRect{362, 234, 662, 534}, kCreditsStyleBrowser | 0x20, 3);
    const FrameId chapters = FrameGetChild(browser, kCreditsChildChapters);
    ASSERT_NE(chapters, 0u);
    ASSERT_EQ(CtlDropListGetCount(chapters), kCreditsChapterCount);
    for (uint32_t i = 0; i < kCreditsChapterCount; ++i) EXPECT_EQ(CtlDropListGetItemData(chapters, int32_t(i)), i + 1);
    const FrameId rows = CtlViewGetContent(FrameGetChild(browser, kCreditsChildList));
    ASSERT_NE(rows, 0u);
    // The player picks item 3: chapter 3's 85 rows, ids 42 to 126.
    CtlSend81(chapters, 2);
    FrameNotify(chapters, 6, 2, 0);
    std::vector<uint32_t> want;
    for (uint32_t id = 42; id <= 126; ++id) want.push_back(id);
    EXPECT_EQ(RowIds(rows), want);
    // Message 70 selects the chapter's item; chapter 5 has no rows.
    FrameSend(browser, kCreditsMsgChapter, 5, 0);
    EXPECT_EQ(CtlDropListGetSel(chapters), 4);
    EXPECT_TRUE(RowIds(rows).empty());
    // A chapter outside the list: logged, nothing selected anew, no rows.
    const size_t logged = LogCount(L"has no credits");
    FrameSend(browser, kCreditsMsgChapter, 9, 0);
    EXPECT_EQ(CtlDropListGetSel(chapters), 4);
    EXPECT_EQ(LogCount(L"has no credits"), logged + 1);
}

TEST_F(GmCreditsTest, TheRollLastsItsListAndItsOwnHeightAtSixteenUnitsASecond) {
    const FrameId roll = Roll(3, 400);
    Step(0.016f);
    const FrameId list = FrameGetChild(roll, kCreditsChildList);
    ASSERT_NE(list, 0u);
    EXPECT_EQ(RowIds(list).size(), 85u);
    const float listHeight = FrameCalcSize(list, FrameSize{300, 1.0e9f}).h;
    ASSERT_GT(listHeight, 0.0f);
    const float lifetime = (listHeight + 400.0f) / 16.0f;
    const float lived = LiveUntilGone(roll, lifetime + 5);
    EXPECT_FALSE(FrameIsValid(roll));
    EXPECT_NEAR(lived, lifetime, 0.2f);
}

TEST_F(GmCreditsTest, AnEmptyChapterEndsTheRollOnceItsOwnHeightHasPassed) {
    for (uint32_t chapter : {1u, 5u}) {
        const FrameId roll = Roll(chapter, 400);
        Step(0.016f);
        EXPECT_TRUE(RowIds(FrameGetChild(roll, kCreditsChildList)).empty()) << chapter;
        const float lived = LiveUntilGone(roll, 60);
        EXPECT_FALSE(FrameIsValid(roll)) << chapter;
        EXPECT_NEAR(lived, 400.0f / 16.0f, 0.2f) << chapter;
    }
}

TEST_F(GmCreditsTest, MessageSeventyRestartsTheRowsButNotTheOffset) {
    const FrameId roll = Roll(1, 400); // empty: 25 s
    Advance(10.0f);
    ASSERT_TRUE(FrameIsValid(roll));
    FrameSend(roll, kCreditsMsgChapter, 2, 0);
    const FrameId list = FrameGetChild(roll, kCreditsChildList);
    EXPECT_EQ(RowIds(list).size(), 41u);
    const FrameId firstRow = FrameGetChild(list, 1);
    FrameSend(roll, kCreditsMsgChapter, 2, 0);
    EXPECT_NE(FrameGetChild(list, 1), firstRow) << "the rows were made again";
    Step(0.016f);
    const float listHeight = FrameCalcSize(list, FrameSize{300, 1.0e9f}).h;
    // The offset kept its 10 s: the roll ends (list + 400) / 16 s after it started.
    const float lived = 10.0f + 0.016f * 2 + LiveUntilGone(roll, 400);
    EXPECT_NEAR(lived, (listHeight + 400.0f) / 16.0f, 0.3f);
}

TEST_F(GmCreditsTest, ANewRollWaitsForItsFirstLayoutBeforeItMayEnd) {
    // The update comes before the first layout pass of a new roll: the roll must not end there.
    const FrameId roll = Roll(1, 400);
    Step(0.016f);
    EXPECT_TRUE(FrameIsValid(roll));
    Step(0.016f);
    EXPECT_TRUE(FrameIsValid(roll));
}

} // namespace uiskill_gm_credits_test
