// The account choice on the UI harness: rows sorted by name, the OK state, choosing by a
// double click and by OK, cancelling, and lists without usable names.
#include "tests/support/UiHarness.h"

#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/GcLogin.h"
#include "Ui/Account/ActDlgChooseAcct.h"
#include "Ui/Account/ActTest.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiTest.h"
#include "Ui/Skill/GmCtlSelection.h"

#include <gtest/gtest.h>

namespace {

// Opens the account choice over a list of names supplied by a hook and checks its rows, its OK
// button and the notices it raises. MakeDialog stores the names in a static list, and ListNames
// hands that list to the dialog as a pointer and a count. The list holds bare pointers, so the
// caller's strings must outlive their use. A choice comes back as notice 6 with the name in
// wparam, a cancel as notice 7.
std::vector<const wchar_t*>& Names() {
    static std::vector<const wchar_t*> names;
    return names;
}
void ListNames(GcPortalAccountList* out) {
    // data() of an empty vector need not be null, so an empty list is given as an explicit null
    // with count 0.
    out->names = Names().empty() ? nullptr : Names().data();
    out->count = uint32_t(Names().size());
}

class ActDlgChooseAcctTest : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        UiTestSetAccountListCall(&ListNames);
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        // The table supplies the procedure for the selection highlight, so it is installed before
        // a dialog is made.
        t.GmCtlSelectionProc = &GmCtlSelectionProc;
        UiNeighboursSet(&t);
    }
    void TearDown() override {
        UiNeighboursSet(nullptr);
        UiTestSetAccountListCall(nullptr);
        UiHarness::TearDown();
    }
    FrameId MakeDialog(std::vector<const wchar_t*> names) {
        // The names must be in place before FrameCreate, because the dialog can ask for the list
        // while it is being created.
        Names() = std::move(names);
        FrameId d = FrameCreate(Parent(), 0, 5, &ActDlgChooseAcctProc, 0, L"ChooseAccount");
        FrameSetRect(d, FramePoint{100, 100}, FrameSize{400, 300});
        Step(0.016f);
        return d;
    }
    static std::wstring RowName(FrameId row) {
        Array<wchar_t> text;
        // The row writes its text into the array passed with message 72. An array left empty gives
        // an empty name instead of reading from it.
        FrameSend(row, 72, reinterpret_cast<intptr_t>(&text), 0);
        return text.Count() ? std::wstring(text.Data()) : std::wstring();
    }
    static FrameId Ok(FrameId d) { return FrameGetChild(d, kActChooseChildOk); }
};

TEST_F(ActDlgChooseAcctTest, RowsInNameOrderAndDoubleClickChooses) {
    // The names are given in reverse order, so the row order below shows the sorting.
    const FrameId dialog = MakeDialog({L"game-2", L"game-1"});
    EXPECT_EQ(RowName(ActChooseAcctRow(dialog, 0)), L"game-1");
    EXPECT_EQ(RowName(ActChooseAcctRow(dialog, 1)), L"game-2");
    EXPECT_TRUE(FrameIsEnabled(Ok(dialog)));
    ClearNotices();
    const FrameId second = ActChooseAcctRow(dialog, 1);
    // The first row starts selected; a click moves the highlight.
    const FrameId firstHighlight = FrameGetChild(ActChooseAcctRow(dialog, 0), 0);
    // The highlight is child 0 of its row, and bit 2 of its flags tells whether the row is
    // selected.
    EXPECT_EQ(GmCtlSelectionFlags(firstHighlight) & 2, 2u);
    Step(0.05f);
    EXPECT_FALSE(Models(firstHighlight, 0).empty()) << "the selected row draws the highlight";
    EXPECT_TRUE(Models(FrameGetChild(second, 0), 0).empty());
    ClickOn(second);
    // A single click moves the selection but chooses nothing.
    EXPECT_TRUE(NoticesOf(6, dialog).empty());
    EXPECT_TRUE(FrameIsEnabled(Ok(dialog)));
    EXPECT_EQ(GmCtlSelectionFlags(firstHighlight) & 2, 0u);
    EXPECT_EQ(GmCtlSelectionFlags(FrameGetChild(second, 0)) & 2, 2u);
    // A double click chooses the row.
    FrameNotify(second, 8, 0, 0);
    const auto chosen = NoticesOf(6, dialog);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_STREQ(reinterpret_cast<const wchar_t*>(chosen[0].wparam), L"game-2");
    // Once chosen, OK stays disabled.
    EXPECT_FALSE(FrameIsEnabled(Ok(dialog)));
    // A second double click, on another row, must raise nothing more: the count stays at 1.
    FrameNotify(ActChooseAcctRow(dialog, 0), 8, 0, 0);
    EXPECT_EQ(NoticesOf(6, dialog).size(), 1u);
}

TEST_F(ActDlgChooseAcctTest, OkChoosesTheSelectedRowAndCancelRaisesSeven) {
    const FrameId dialog = MakeDialog({L"zeta", L"alpha", L"mid"});
    ClearNotices();
    // No row was clicked, so OK takes the one selected at the start. That is the first after
    // sorting, "alpha", although it was given second.
    FrameNotify(Ok(dialog), 6, 0, 0);
    const auto chosen = NoticesOf(6, dialog);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_STREQ(reinterpret_cast<const wchar_t*>(chosen[0].wparam), L"alpha");
    FrameNotify(FrameGetChild(dialog, kActChooseChildCancel), 6, 0, 0);
    EXPECT_EQ(NoticesOf(7, dialog).size(), 1u);
}

TEST_F(ActDlgChooseAcctTest, EmptyOrNamelessListsKeepOkDisabled) {
    // The second list has a count of 2, but a null and an empty name make no row, so it must
    // behave like the empty list.
    for (const auto& names : {std::vector<const wchar_t*>{}, std::vector<const wchar_t*>{nullptr, L""}}) {
        const FrameId dialog = MakeDialog(names);
        EXPECT_FALSE(FrameIsEnabled(Ok(dialog)));
        EXPECT_EQ(ActChooseAcctRow(dialog, 0), 0u);
        // The notice is sent straight to the dialog although the button is disabled, so the dialog
        // itself has to refuse when no row is selected.
        FrameNotify(Ok(dialog), 6, 0, 0);
        EXPECT_TRUE(NoticesOf(6, dialog).empty());
        FrameDestroy(dialog);
    }
}

TEST_F(ActDlgChooseAcctTest, LongNamesAreCut) {
    const std::wstring longName(100, L'g');
    const FrameId dialog = MakeDialog({longName.c_str()});
    // The last place of the name buffer is kept for the terminator, so one character less than its
    // size remains. The cut also leaves one log line with the full length, 100.
    EXPECT_EQ(RowName(ActChooseAcctRow(dialog, 0)), std::wstring(kActAccountNameChars - 1, L'g'));
    EXPECT_EQ(HvLogLines::Count(L"100 characters; cut"), 1u);
}

} // namespace
