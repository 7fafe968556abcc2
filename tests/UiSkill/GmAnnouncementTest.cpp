// The announcement window in the UI harness: its text in a scroll view, and a window opened
// without a text left empty.
#include "tests/UiSkill/UiSkillSupport.h"

#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Text/TextApi.h"
#include "Ui/Skill/GmAnnouncement.h"

#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_announcement_test {

namespace {

class GmAnnouncementTest : public UiSkillHarness {};

TEST_F(GmAnnouncementTest, ShowsItsTextInAScrollViewAndNothingWithoutOne) {
    const std::wstring coded = TextEncode(1);
    const GmAnnouncementRecord rec{coded.c_str()};
    const FrameId w = CreateAt(&GmAnnouncementProc, FrameRect{0, 0, 300, 200}, 0, 1, reinterpret_cast<intptr_t>(&rec));
    const FrameId view = FrameGetChild(w, kGmAnnouncementChildView);
    ASSERT_NE(view, 0u);
    EXPECT_EQ(FrameGetStyle(view) & kGmAnnouncementViewStyle, uint32_t(kGmAnnouncementViewStyle));
    const FrameId body = CtlViewGetContent(view);
    ASSERT_NE(body, 0u);
    Array<wchar_t> source;
    CtlTextMlGetSource(body, &source);
    ASSERT_GT(source.Count(), 0u);
    EXPECT_EQ(std::wstring(source.Data()), coded);

    const GmAnnouncementRecord none{nullptr};
    const FrameId empty = CreateAt(&GmAnnouncementProc, FrameRect{0, 0, 300, 200}, 0, 2, reinterpret_cast<intptr_t>(&none));
    EXPECT_NE(FrameGetChild(empty, kGmAnnouncementChildView), 0u) << "the window stays, empty";
    EXPECT_GE(LogCount(L"without a text"), 1u);
    Step(0.016f);
}

} // namespace

} // namespace uiskill_gm_announcement_test
