// The customisation page against a holding frame that answers the windows query with a few
// windows: place controls, the check-box list and its flag, revert and defaults following the
// placements, the end broadcast, and answers that name windows or placements that do not exist.
#include "tests/UiOptions/UiOptionsSupport.h"

#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlPlace.h"
#include "Ui/Dialogs/DlgCustomize.h"
#include "Ui/UiMsg.h"

#include <gtest/gtest.h>

namespace {

// What HolderProc answers with, plus the tally it keeps. ids, flags and placements are parallel
// arrays: entry i describes one window. count is handed out beside raw pointers into the vectors,
// so each vector must hold at least count elements. firstFree is the child id the page gives its
// first place control, so entry i lands at 50 + i under the holder.
struct Answer {
    bool answer = true;
    std::vector<uint32_t> ids{1, 2, 3};
    std::vector<uint32_t> flags{0, kCustomizeWindowNoBox, 0};
    std::vector<uint32_t> placements{10, 11, 12};
    uint32_t count = 3;
    uint32_t firstFree = 50;
    FrameId holder = 0;
    uint32_t ends = 0;
};
// HolderProc is a plain function and cannot reach the fixture, so both share this one instance. It
// outlives a test, which is why SetUp assigns a fresh Answer.
Answer& A() {
    static Answer a;
    return a;
}

intptr_t HolderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kDlgCustomizeMsgQuery && lparam && A().answer) {
        // The query is filled in place with pointers into A()'s vectors, so a test that changes
        // them does so before Open. With answer false the struct is left as the sender prepared
        // it.
        auto* q = reinterpret_cast<CustomizeWindowsQuery*>(lparam);
        *q = CustomizeWindowsQuery{A().holder, A().count, A().ids.data(), A().flags.data(), A().placements.data(),
                                   A().firstFree};
    }
    if (msg->code == kUiMsgPlacementEditEnd) ++A().ends;
    return FrameDefaultProc(msg, wparam, lparam);
}

class DlgCustomizeTest : public OptionsHarness {
public:
    void SetUp() override {
        OptionsHarness::SetUp();
        // Reset before the holder exists, because HolderProc may read A() from its first message
        // on. The holder id can only be filled in after CreateAt returns.
        A() = Answer{};
        holder = CreateAt(&HolderProc, FrameRect{0, 0, 1024, 768}, 0, 91);
        A().holder = holder;
        FrameSubscribe(holder, kDlgCustomizeMsgQuery);
        FrameSubscribe(holder, kUiMsgPlacementEditEnd);
        const wchar_t* titles[3] = {L"Bag", L"Map", L"Chat"};
        for (uint32_t i = 0; i < 3; ++i) {
            // Child ids 1 to 3 match the default Answer::ids, which is how an entry finds its
            // window.
            const FrameId w = FrameCreate(holder, 0, i + 1, &FrameDefaultProc, 0, nullptr);
            FrameSetRect(w, FramePoint{100.0f * float(i), 100}, FrameSize{80, 60});
            // Text 8 is just its parameter, as StringSource defines it, so the decoded title is
            // the literal itself once the texts are pumped.
            FrameSetTitle(w, TextEncodeParams(8, kTextParamStr1, titles[i], 0u));
        }
        PumpTexts();
    }
    std::string StringSource() const override {
        return OptionsHarness::StringSource() + "8 %str1%\n758 T758\n760 T760\n38704 T38704\n41930 T41930\n41982 T41982\n";
    }

    FrameId Open() {
        page = CreateAt(&DlgCustomizeProc, FrameRect{0, 0, 600, 400}, 0, 8, 0, L"Customise", 0);
        Step(0.016f);
        PumpTexts();
        return page;
    }
    FrameId Of(uint32_t id) const { return FrameGetChild(page, id); }
    // The boxes in this list are keyed by placement id (10, 11, 12), not by window id or entry
    // index.
    FrameId List() const { return CtlViewGetContent(Of(kDlgCustomizeChildView)); }
    static PrPlacement Moved() { return PrPlacement{kPrPlaceShown | 0x0C, {10, 20, 110, 120}}; }

    FrameId holder = 0;
    FrameId page = 0;
};

TEST_F(DlgCustomizeTest, EveryWindowGetsAPlaceControlAndUnflaggedOnesABox) {
    Open();
    for (uint32_t i = 0; i < 3; ++i) {
        // The no-box flag on the second entry does not cost it a place control: all three ids 50,
        // 51 and 52 must exist.
        const FrameId place = FrameGetChild(holder, 50 + i);
        ASSERT_TRUE(place) << i;
        EXPECT_TRUE(FrameHasProc(place, &UiPlaceProc)) << i;
    }
    EXPECT_TRUE(FrameGetChild(List(), 10));
    EXPECT_FALSE(FrameGetChild(List(), 11)) << "flagged: no box";
    EXPECT_TRUE(FrameGetChild(List(), 12));
    EXPECT_FALSE(Enabled(Of(kDlgCustomizeChildDefaults))) << "every window in its default place";
    EXPECT_FALSE(Enabled(Of(kDlgCustomizeChildRevert)));
}

TEST_F(DlgCustomizeTest, RevertAndDefaultsFollowThePlacements) {
    Open();
    const PrPlacement moved = Moved();
    // Placement 11 belongs to the window without a box, so this also shows that the flag leaves
    // revert and defaults in force for it.
    PrSetPlacement(11, &moved); // a window moved
    EXPECT_TRUE(Enabled(Of(kDlgCustomizeChildRevert)));
    EXPECT_TRUE(Enabled(Of(kDlgCustomizeChildDefaults)));
    FrameNotify(Of(kDlgCustomizeChildRevert), 6, 0, 0);
    EXPECT_TRUE(PrIsPlacementDefault(11)) << "back where it was when the page opened";
    EXPECT_FALSE(Enabled(Of(kDlgCustomizeChildRevert)));
    EXPECT_FALSE(Enabled(Of(kDlgCustomizeChildDefaults)));
    PrSetPlacement(10, &moved);
    PrSetPlacement(12, &moved);
    FrameNotify(Of(kDlgCustomizeChildDefaults), 6, 0, 0);
    EXPECT_TRUE(PrIsPlacementDefault(10));
    EXPECT_TRUE(PrIsPlacementDefault(12));
    EXPECT_FALSE(Enabled(Of(kDlgCustomizeChildDefaults)));
    // A placement the page does not list changes nothing.
    PrSetPlacement(30, &moved);
    // Placement 30 is now off its default, yet the button stays disabled because only 10, 11 and
    // 12 count.
    EXPECT_FALSE(Enabled(Of(kDlgCustomizeChildDefaults)));
}

TEST_F(DlgCustomizeTest, RevertRestoresThePlacementOfTheOpening) {
    const PrPlacement before = Moved();
    PrSetPlacement(10, &before);
    Open();
    EXPECT_TRUE(Enabled(Of(kDlgCustomizeChildDefaults)));
    // Moves the placement away from its opening state. Without this the final comparison would
    // hold even if revert did nothing.
    PrResetPlacement(10);
    FrameNotify(Of(kDlgCustomizeChildRevert), 6, 0, 0);
    PrPlacement now{};
    PrGetPlacement(10, &now);
    EXPECT_TRUE(PrPlacementEqual(now, before));
}

TEST_F(DlgCustomizeTest, TheBoxesShowAndSetTheShownBit) {
    PrSetPlacementVisible(10, 1);
    PrSetPlacementVisible(12, 1);
    Open();
    const FrameId box = FrameGetChild(List(), 10);
    EXPECT_EQ(Checked(box), 1u);
    // This direction goes from box to placement; the hiding of 12 below goes the other way, and
    // its box must follow without the page being reopened.
    Tick(box, false);
    EXPECT_EQ(PrGetPlacementVisible(10), 0u);
    PrSetPlacementVisible(12, 0); // hidden elsewhere
    EXPECT_EQ(Checked(FrameGetChild(List(), 12)), 0u);
}

TEST_F(DlgCustomizeTest, ClosingEndsTheCustomisation) {
    Open();
    FrameDestroy(page);
    Step(0.016f);
    EXPECT_EQ(A().ends, 1u);
    // Place controls are children of the holder, which is still alive, so they vanish only if
    // closing the page removes them.
    EXPECT_FALSE(FrameGetChild(holder, 50)) << "the place controls went with it";
}

TEST_F(DlgCustomizeTest, AnswersNamingWhatDoesNotExistAreSkipped) {
    A().count = 5; // more than the holder's three windows
    A().ids = {1, 9, 3, 2, 2};
    A().flags = {0, 0, 0, 0, 0};
    // Only entry 0 survives: entry 1 names window 9, entry 2 names placement 200, and entries 3
    // and 4 lie beyond the three children.
    A().placements = {10, 11, 200, 12, 13};
    Open();
    EXPECT_TRUE(FrameGetChild(List(), 10));
    EXPECT_FALSE(FrameGetChild(List(), 11)) << "window 9 does not exist";
    EXPECT_FALSE(FrameGetChild(List(), 12)) << "past the holder's children";
    EXPECT_TRUE(FrameGetChild(holder, 50));
    EXPECT_FALSE(FrameGetChild(holder, 51)) << "one entry remains";
    uint32_t logged = 0;
    // Each matching line adds 1 however often the name occurs in it. Three lines for four dropped
    // entries means the two past the end are not reported one by one.
    for (const std::wstring& line : LogLines()) logged += line.find(L"DlgCustomize") != std::wstring::npos;
    EXPECT_EQ(logged, 3u);
}

TEST_F(DlgCustomizeTest, AnUnansweredQueryLeavesNoWindows) {
    A().answer = false;
    Open();
    EXPECT_FALSE(FrameGetFirstChild(List()));
    EXPECT_FALSE(Enabled(Of(kDlgCustomizeChildDefaults)));
    // Sent straight to the disabled button, so the handler is exercised with an empty window list.
    FrameNotify(Of(kDlgCustomizeChildDefaults), 6, 0, 0);
    FrameDestroy(page);
    EXPECT_EQ(A().ends, 1u);
}

TEST_F(DlgCustomizeTest, Layout) {
    Open();
    Step(0.016f);
    // This local hides the member of the same name, but Of still looks up children through the
    // member.
    const FrameRect page = FrameGetFrameRect(this->page);
    const FrameRect defaults = FrameGetFrameRect(Of(kDlgCustomizeChildDefaults));
    const FrameRect revert = FrameGetFrameRect(Of(kDlgCustomizeChildRevert));
    const FrameRect view = FrameGetFrameRect(Of(kDlgCustomizeChildView));
    const FrameRect header = FrameGetFrameRect(Of(kDlgCustomizeChildHeader));
    EXPECT_FLOAT_EQ(defaults.x1, page.x2 - 210.0f) << "the right column is 210 wide";
    EXPECT_FLOAT_EQ(defaults.x2 - defaults.x1, 140.0f);
    // y grows upwards: y2 is a top edge, so revert's top touches the bottom of defaults.
    EXPECT_FLOAT_EQ(revert.y2, defaults.y1) << "revert below defaults";
    EXPECT_FLOAT_EQ(view.x1, page.x1);
    EXPECT_LT(view.x2, defaults.x1);
    EXPECT_FLOAT_EQ(view.y1, page.y1);
    EXPECT_FLOAT_EQ(header.y2, page.y2) << "the header at the top";
    EXPECT_LT(view.y2, header.y1);
}

} // namespace
