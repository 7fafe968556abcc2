// The character delete and rename dialogs: the confirmation by the typed name (normalised),
// the rename button's rule, the paid dialog's match mark and confirmation, the requests behind
// the network-wait dialog and the answers (success once to the owner, cancel, refusal, answers
// for other names).
#include "Ui/Char/UiChDelete.h"
#include "Ui/Char/UiChRename.h"

#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Net/Gc/GcOps.h"
#include "Ui/UiNameCreator.h"
#include "tests/UiChar/UiChSupport.h"

#include <gtest/gtest.h>

using namespace uich;

namespace {

class UiChDialogsTest : public Fixture {
protected:
    FrameId Open(FrameProc proc, uint32_t childId, const wchar_t* name) {
        const wchar_t* word = name;
        const FrameId d = Create(proc, 0, childId, reinterpret_cast<intptr_t>(&word), nullptr, owner);
        FrameSetRect(d, FramePoint{100, 100}, FrameSize{500, 500});
        Step(0.016f);
        return d;
    }
    static FrameId Of(FrameId d, uint32_t id) { return FrameGetChild(d, id); }
    static FrameId CreatorEdit(FrameId creator) { return FrameGetChild(creator, kUiNameChildEdit); }
    static std::wstring Source(FrameId text) {
        Array<wchar_t> s;
        CtlTextGetSource(text, &s);
        return s.Count() ? std::wstring(s.Data()) : std::wstring();
    }
    static UiChRenameAnswer Answer(int32_t result, const wchar_t* oldName, const wchar_t* newName) {
        UiChRenameAnswer a{};
        a.result = result;
        std::wcsncpy(a.newName, newName, 19);
        std::wcsncpy(a.oldName, oldName, 19);
        return a;
    }
};

TEST_F(UiChDialogsTest, DeleteButtonFollowsTheNormalisedTypedName) {
    struct Case {
        const wchar_t* typed;
        bool enabled;
    };
    const Case cases[] = {
        {L"Tavi Ro", true},   {L"tavi ro", true}, {L"  TAVI   ro ", true}, {L"  tavi   ro ", true},
        {L"Tavi", false},     {L"Tavi Rox", false}, {L"", false},           {L"Tavi  Ro  x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "typed '" << std::string(c.typed, c.typed + wcslen(c.typed)) << "'");
        const FrameId d = Open(&UiChDeleteProc, 15, L"Tavi Ro");
        EXPECT_FALSE(Enabled(Of(d, kUiChDeleteChildDelete)));
        EXPECT_EQ(Focus(), Of(d, kUiChDeleteChildEdit));
        TypeInto(Of(d, kUiChDeleteChildEdit), c.typed);
        EXPECT_EQ(Enabled(Of(d, kUiChDeleteChildDelete)) != 0, c.enabled);
        FrameDestroy(d);
    }
}

TEST_F(UiChDialogsTest, DeleteTellsTheOwnerTheNameOrTheCancelAndGoes) {
    FrameId d = Open(&UiChDeleteProc, 15, L"Tavi Ro");
    TypeInto(Of(d, kUiChDeleteChildEdit), L"tavi ro");
    Press(Of(d, kUiChDeleteChildDelete));
    EXPECT_FALSE(FrameIsValid(d));
    ASSERT_EQ(OwnedOf(6).size(), 1u);
    EXPECT_EQ(OwnedOf(6)[0].name, L"Tavi Ro");
    EXPECT_TRUE(Acct().calls.empty()); // the owner sends the request
    d = Open(&UiChDeleteProc, 15, L"Tavi Ro");
    Press(Of(d, kUiChDeleteChildCancel));
    EXPECT_FALSE(FrameIsValid(d));
    ASSERT_EQ(OwnedOf(7).size(), 1u);
    EXPECT_EQ(OwnedOf(7)[0].word, 0);
    // The dialog fits its texts: at least 240 wide.
    d = Open(&UiChDeleteProc, 15, L"Tavi Ro");
    EXPECT_GE(FrameCalcSize(d, FrameSize{1000, 1000}).w, 240.0f);
}

TEST_F(UiChDialogsTest, DialogsStackDownwardWithTheButtonsAtTheBottomRight) {
    const FrameId d = Open(&UiChDeleteProc, 15, L"Tavi Ro");
    Step(0.016f);
    FrameLayoutPass();
    const FrameRect text = FrameGetFrameRect(Of(d, kUiChDeleteChildText));
    const FrameRect edit = FrameGetFrameRect(Of(d, kUiChDeleteChildEdit));
    const FrameRect remove = FrameGetFrameRect(Of(d, kUiChDeleteChildDelete));
    const FrameRect cancel = FrameGetFrameRect(Of(d, kUiChDeleteChildCancel));
    const FrameRect client = FrameGetFrameRect(d);
    // Upward coordinates: the prompt above the edit box, both above the buttons.
    EXPECT_GT(text.y1, edit.y1);
    EXPECT_GE(edit.y1, std::max(remove.y2, cancel.y2));
    EXPECT_NEAR(edit.x2 - edit.x1, client.x2 - client.x1, 1.0f); // across the full width
    // Cancel at the right edge, delete beside it, each at least 120 wide.
    EXPECT_GT(cancel.x1, remove.x1);
    EXPECT_GE(cancel.x2 - cancel.x1, 120.0f);
    EXPECT_GE(remove.x2 - remove.x1, 120.0f);
    EXPECT_LE(remove.x2, cancel.x1 + 0.5f);
    // The rename dialog: the introduction above the name creator, rename left of cancel.
    const FrameId r = Open(&UiChRenameProc, 20, L"Tavi Ro");
    Step(0.016f);
    FrameLayoutPass();
    EXPECT_GT(FrameGetFrameRect(Of(r, kUiChRenameChildText)).y1, FrameGetFrameRect(Of(r, kUiChRenameChildCreator)).y1);
    EXPECT_GT(FrameGetFrameRect(Of(r, kUiChRenameChildCancel)).x1, FrameGetFrameRect(Of(r, kUiChRenameChildOk)).x1);
    EXPECT_GE(FrameGetFrameRect(Of(r, kUiChRenameChildOk)).x2 - FrameGetFrameRect(Of(r, kUiChRenameChildOk)).x1, 100.0f);
}

TEST_F(UiChDialogsTest, RenameButtonNeedsAValidNameOtherThanTheOld) {
    const FrameId d = Open(&UiChRenameProc, 20, L"Tavi Ro");
    const FrameId ok = Of(d, kUiChRenameChildOk);
    const FrameId edit = CreatorEdit(Of(d, kUiChRenameChildCreator));
    ASSERT_NE(edit, 0u);
    EXPECT_FALSE(Enabled(ok));
    EXPECT_TRUE(Enabled(Of(d, kUiChRenameChildCancel)));
    TypeInto(edit, L"Tavi Ro");
    EXPECT_FALSE(Enabled(ok)); // the old name again
    TypeInto(edit, L"T#");
    EXPECT_FALSE(Enabled(ok)); // refused by the name rules
    TypeInto(edit, L"Nyra Bel");
    EXPECT_TRUE(Enabled(ok));
    // Disabling the dialog disables both buttons and the name creator.
    FrameEnable(d, 0);
    EXPECT_FALSE(Enabled(ok));
    EXPECT_FALSE(Enabled(Of(d, kUiChRenameChildCancel)));
    EXPECT_FALSE(Enabled(Of(d, kUiChRenameChildCreator)));
    FrameEnable(d, 1);
    EXPECT_TRUE(Enabled(ok));
}

TEST_F(UiChDialogsTest, PaidRenameMatchMarkFollowsTheTypedCurrentName) {
    const FrameId d = Open(&UiChPaidRenameProc, 19, L"Tavi Ro");
    const FrameId ok = Of(d, kUiChRenameChildOk);
    const FrameId mark = Of(d, kUiChPaidChildMark);
    const FrameId match = Of(d, kUiChPaidChildMatch);
    EXPECT_EQ(Focus(), Of(d, kUiChPaidChildTyped));
    TypeInto(CreatorEdit(Of(d, kUiChPaidChildCreator)), L"Nyra Bel");
    struct Case {
        const wchar_t* typed;
        bool matches;
    };
    for (const Case& c : {Case{L"  tavi  ro", true}, Case{L"Tavi Ro", true}, Case{L"Tavi Rox", false}, Case{L"", false}}) {
        SCOPED_TRACE(testing::Message() << "typed '" << std::string(c.typed, c.typed + wcslen(c.typed)) << "'");
        TypeInto(Of(d, kUiChPaidChildTyped), c.typed);
        uint32_t cell = 99;
        FrameSend(mark, 71, 0, reinterpret_cast<intptr_t>(&cell));
        EXPECT_EQ(cell, c.matches ? kUiChPaidMarkMatch : kUiChPaidMarkNoMatch);
        EXPECT_EQ(Source(match), std::wstring(TextEncode(c.matches ? kUiChPaidTextMatch : kUiChPaidTextNoMatch)));
        EXPECT_EQ(Enabled(ok) != 0, c.matches);
    }
    // A matching current name with the old name as the new one stays disabled.
    TypeInto(Of(d, kUiChPaidChildTyped), L"tavi ro");
    TypeInto(CreatorEdit(Of(d, kUiChPaidChildCreator)), L"Tavi Ro");
    EXPECT_FALSE(Enabled(ok));
}

TEST_F(UiChDialogsTest, PaidRenameAsksFirstThenSendsAndReportsOnce) {
    const FrameId d = Open(&UiChPaidRenameProc, 19, L"Tavi Ro");
    TypeInto(Of(d, kUiChPaidChildTyped), L"tavi ro");
    TypeInto(CreatorEdit(Of(d, kUiChPaidChildCreator)), L"Nyra Bel");
    Press(Of(d, kUiChRenameChildOk));
    const FrameId confirm = Of(d, kUiChPaidChildConfirm);
    ASSERT_NE(confirm, 0u);
    EXPECT_TRUE(Acct().calls.empty());
    FrameNotify(confirm, 11, 0, 0);
    ASSERT_EQ(Acct().calls, std::vector<std::wstring>{L"paid Tavi Ro>Nyra Bel"});
    EXPECT_FALSE(Enabled(d));
    ASSERT_NE(Of(d, kUiChRenameChildWait), 0u);
    // An answer for other names is not this dialog's.
    Post(kGcEventCharacterRenamedPaid, Answer(0, L"Somebody", L"Nyra Bel"));
    Post(kGcEventCharacterRenamedPaid, Answer(0, L"Tavi Ro", L"Other Name"));
    Post(kGcEventCharacterRenamed, Answer(0, L"Tavi Ro", L"Nyra Bel")); // the other dialog's event
    EXPECT_TRUE(FrameIsValid(d));
    EXPECT_TRUE(OwnedOf(6).empty());
    EXPECT_GE(LogCount(L"UiChRename"), 2u);
    // Cancelling from the wait dialog cancels the rename request; its answer comes back as 1.
    FrameNotify(Of(d, kUiChRenameChildWait), 7, 0, 0);
    EXPECT_EQ(Acct().calls.back(), L"cancel 19");
    Post(kGcEventCharacterRenamedPaid, Answer(1, L"Tavi Ro", L"Nyra Bel"));
    EXPECT_TRUE(FrameIsValid(d));
    EXPECT_TRUE(Enabled(d));
    EXPECT_EQ(Of(d, kUiChRenameChildWait), 0u);
    EXPECT_EQ(Of(d, kUiChRenameChildError), 0u);
    // Again, accepted: the owner hears {old, new} once and the dialog goes.
    Press(Of(d, kUiChRenameChildOk));
    FrameNotify(Of(d, kUiChPaidChildConfirm), 11, 0, 0);
    Post(kGcEventCharacterRenamedPaid, Answer(0, L"Tavi Ro", L"Nyra Bel"));
    EXPECT_FALSE(FrameIsValid(d));
    ASSERT_EQ(OwnedOf(6).size(), 1u);
    EXPECT_EQ(OwnedOf(6)[0].name, L"Tavi Ro");
    EXPECT_EQ(OwnedOf(6)[0].second, L"Nyra Bel");
    Post(kGcEventCharacterRenamedPaid, Answer(0, L"Tavi Ro", L"Nyra Bel"));
    EXPECT_EQ(OwnedOf(6).size(), 1u);
}

TEST_F(UiChDialogsTest, RenameRefusalShowsTheErrorAndKeepsTheInputs) {
    const FrameId d = Open(&UiChRenameProc, 20, L"Tavi Ro");
    const FrameId edit = CreatorEdit(Of(d, kUiChRenameChildCreator));
    TypeInto(edit, L"Nyra Bel");
    Press(Of(d, kUiChRenameChildOk));
    ASSERT_EQ(Acct().calls, std::vector<std::wstring>{L"rename Tavi Ro>Nyra Bel"});
    Post(kGcEventCharacterRenamed, Answer(30, L"Tavi Ro", L"Nyra Bel"));
    EXPECT_TRUE(FrameIsValid(d));
    EXPECT_TRUE(Enabled(d));
    EXPECT_NE(Of(d, kUiChRenameChildError), 0u);
    EXPECT_EQ(Of(d, kUiChRenameChildWait), 0u);
    EXPECT_TRUE(OwnedOf(6).empty());
    wchar_t kept[20] = {};
    CtlEditGetText(edit, 20, kept);
    EXPECT_EQ(std::wstring(kept), L"Nyra Bel");
    // A short record is logged and changes nothing.
    PostEvent(kGcEventCharacterRenamed, 0, {0, 0});
    EXPECT_TRUE(FrameIsValid(d));
    // Cancel: 7 to the owner and the dialog goes.
    Press(Of(d, kUiChRenameChildCancel));
    EXPECT_FALSE(FrameIsValid(d));
    EXPECT_EQ(OwnedOf(7).size(), 1u);
}

} // namespace
