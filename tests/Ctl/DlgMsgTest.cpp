// The message dialog: its children by style, results and closing, the check box, links of the
// message, the skin query, the size rule and the icon image list.
#include "tests/support/UiHarness.h"

#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"

#include <set>

namespace {

// Reads the reference count of the object behind the handle; 0 stands for a handle that gives no
// object.
uint32_t RefsOf(HFrameImageList list) {
    CRefObject* o = HandleGetObject(reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(list)), HandleTagUnchecked);
    return o ? o->RefCount() : 0;
}

class DlgMsgTest : public UiHarness {
protected:
    // Texts 1 to 3 are short captions, and 4101 is the message that Dialog() encodes. The tests on
    // size and layout depend on it being short.
    std::string StringSource() const override {
        return "language 0\n"
               "1 OK\n"
               "2 _Cancel\n"
               "3 Torvelin\n"
               "4101 Short.\n";
    }
    FrameId Dialog(uint32_t style) {
        coded = TextEncode(4101);
        // The creation argument is the address of a word that holds the text pointer. The word is
        // a local and lasts only for the creation call, while the text itself is in a member and
        // stays alive after it.
        const intptr_t word = reinterpret_cast<intptr_t>(coded.c_str());
        return CreateAt(&DlgMsgProc, FrameRect{100, 100, 500, 300}, style, 9, reinterpret_cast<intptr_t>(&word));
    }
    // Collects the ids by walking the sibling chain, so an unexpected child fails the comparison
    // as well as a missing one.
    static std::set<uint32_t> ChildIds(FrameId f) {
        std::set<uint32_t> ids;
        for (FrameId c = FrameGetFirstChild(f); c; c = FrameGetNextChild(c)) ids.insert(FrameGetChildId(c));
        return ids;
    }
    std::wstring coded;
};

TEST_F(DlgMsgTest, TheStyleChoosesButtonsIconAndCheckBox) {
    struct Case {
        uint32_t style;
        std::set<uint32_t> ids;
        // The bits 0x4000 and 0x2000 follow the place in the row: the first button listed has
        // 0x4000, the last 0x2000, a middle one neither, and a single button both, 0x226300. A
        // style with neither 0x8000 nor 0x4000 still gets child 2, so there is a way to close the
        // dialog; with 0x10000 and 0x4000, adding 0x8000 brings no child 5.
        std::vector<std::pair<uint32_t, uint32_t>> buttons; // child id, style
    };
    const Case cases[] = {
        {0x8000 | 0x1000, {1, 2, 5}, {{5, 0x224300}, {2, 0x222300}}},
        {0x8000, {1, 5}, {{5, 0x226300}}},
        {0, {1, 2}, {{2, 0x226300}}},
        {0x10000, {1, 2}, {{2, 0x226300}}},
        {0x10000 | 0x4000 | 0x1000, {1, 2, 4, 6}, {{6, 0x224300}, {4, 0x220300}, {2, 0x222300}}},
        {0x10000 | 0x4000, {1, 4, 6}, {{6, 0x224300}, {4, 0x222300}}},
        {0x10000 | 0x4000 | 0x8000, {1, 4, 6}, {{6, 0x224300}, {4, 0x222300}}},
        {0x8000 | 0x2000, {1, 3, 5}, {{3, 0x8300}, {5, 0x226300}}},
        {0x20000, {0, 1, 2}, {}},
        {0x80000 | 0x2000, {0, 1, 2, 3}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.style);
        FrameId d = Dialog(c.style);
        EXPECT_EQ(ChildIds(d), c.ids);
        for (const auto& [id, style] : c.buttons) {
            const FrameId b = FrameGetChild(d, id);
            ASSERT_NE(b, 0u);
            EXPECT_TRUE(FrameHasProc(b, &CtlBtnProc));
            // Tests only that the expected bits are set; a button may carry others besides.
            EXPECT_EQ(FrameGetStyle(b) & style, style) << id;
        }
        EXPECT_TRUE(FrameHasProc(FrameGetChild(d, 1), &CtlViewProc));
        EXPECT_EQ(FrameGetStyle(d) & 0x30u, 0x30u) << "a top-level window";
        FrameDestroy(d);
    }
}

TEST_F(DlgMsgTest, AButtonRaisesItsResultAndClosesTheDialog) {
    // The result code differs from the child id: child 5 raises 10, child 2 raises 7, child 4
    // raises 9 and child 6 raises 11.
    struct Case {
        uint32_t style, child, result;
    };
    const Case cases[] = {
        {0x8000 | 0x1000, 5, 10},
        {0x8000 | 0x1000, 2, 7},
        {0x10000 | 0x4000 | 0x1000, 4, 9},
        {0x10000 | 0x4000 | 0x1000, 6, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.style << " child " << c.child);
        ClearNotices();
        FrameId d = Dialog(c.style);
        CtlCmd70(FrameGetChild(d, c.child));
        // The notices are kept by the harness, so they can still be looked up by the id of a
        // dialog that has already closed.
        const auto seen = NoticesOf(c.result, d);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].wparam, 0);
        EXPECT_FALSE(FrameIsValid(d)) << "closed";
    }
    ClearNotices();
    // 0x100000 keeps the dialog after a result, which is why a second button can be pressed on the
    // same one.
    FrameId d = Dialog(0x8000 | 0x1000 | 0x100000);
    CtlCmd70(FrameGetChild(d, 5));
    CtlCmd70(FrameGetChild(d, 2));
    ASSERT_TRUE(FrameIsValid(d)) << "kept open";
    EXPECT_EQ(NoticesOf(10, d).size(), 1u);
    EXPECT_EQ(NoticesOf(7, d).size(), 1u);
}

TEST_F(DlgMsgTest, TheCheckBoxReportsItsStateAndKeepsTheDialogOpen) {
    FrameId d = Dialog(0x8000 | 0x2000);
    const FrameId box = FrameGetChild(d, 3);
    // Each press flips the box, so the two notices carry 1 and then 0.
    CtlCmd70(box);
    CtlCmd70(box);
    const auto seen = NoticesOf(8, d);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].wparam, 1);
    EXPECT_EQ(seen[1].wparam, 0);
    EXPECT_TRUE(FrameIsValid(d));
    // Sent to the dialog and not to the box. The state reads back as 1, yet the count of notices
    // stays at the two from the presses.
    CtlSend74(d, 1);
    EXPECT_EQ(CtlGet71(d), 1u);
    EXPECT_EQ(NoticesOf(8, d).size(), 2u) << "set without a notification";
}

TEST_F(DlgMsgTest, ALinkOfTheMessageIsReportedAndClosesTheDialog) {
    FrameId d = Dialog(0x8000);
    const FrameId text = CtlViewGetContent(FrameGetChild(d, 1));
    ASSERT_NE(text, 0u);
    EXPECT_TRUE(FrameHasProc(text, &CtlTextMlProc));
    // Raised by the text, which is the content of the view in child 1. The view passes it on to
    // the dialog, which reports code 7 to its own parent as 6 and keeps the value 42.
    FrameNotify(text, 7, 42, 0);
    const auto seen = NoticesOf(6, d);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].wparam, 42);
    EXPECT_FALSE(FrameIsValid(d));
}

TEST_F(DlgMsgTest, AShortMessageStillGivesTheMinimumSize) {
    // The plain dialog must measure exactly 330 x 130. The other styles may need more room, so for
    // them these are only lower bounds.
    for (uint32_t style : {0x8000u, 0x8000u | 0x1000u | 0x20000u, 0x8000u | 0x400000u}) {
        SCOPED_TRACE(style);
        FrameId d = Dialog(style);
        // The text has to be resolved before measuring, or the size would not include the message.
        PumpTexts();
        const FrameSize s = FrameCalcSize(d, FrameSize{1000, 1000});
        EXPECT_GE(s.w, 330.0f);
        EXPECT_GE(s.h, 130.0f);
        if (style == 0x8000u) {
            EXPECT_FLOAT_EQ(s.w, 330.0f);
            EXPECT_FLOAT_EQ(s.h, 130.0f);
        }
        FrameDestroy(d);
    }
}

// The message view keeps room for its scroll bar: a short message is laid out on one line and
// shown whole, not wrapped into the width the bar leaves and cut to its first line.
TEST_F(DlgMsgTest, AShortMessageIsShownWholeBesideTheScrollBar) {
    const FrameId d = Dialog(0x8000);
    // Texts first, then the step, so that the layout works with the resolved message.
    PumpTexts();
    Step(0.016f);
    const FrameId view = FrameGetChild(d, kDlgMsgChildMessage);
    const FrameId text = CtlViewGetContent(view);
    ASSERT_NE(text, 0u);
    Array<wchar_t> shown;
    CtlTextMlGetText(text, &shown);
    ASSERT_GT(shown.Count(), 0u);
    EXPECT_EQ(std::wstring(shown.Data()), L"Short.");
    const FrameRect t = FrameGetFrameRect(text), v = FrameGetFrameRect(FrameGetChild(view, kCtlViewChildClip));
    // The text must lie within the clip on all four sides; 0.01 allows for rounding.
    EXPECT_GE(t.x1, v.x1 - 0.01f);
    EXPECT_LE(t.x2, v.x2 + 0.01f);
    EXPECT_GE(t.y1, v.y1 - 0.01f) << "wrapped below the view";
    EXPECT_LE(t.y2, v.y2 + 0.01f);
    // One line stays below one and a half font heights, while two lines would exceed it.
    EXPECT_LE(t.y2 - t.y1, 1.5f * FrameGetFontHeight(text)) << "one line";
}

// Does the same as TextSkinProc but is a separate function, so that FrameHasProc can tell which of
// the two reply entries a child was given.
intptr_t PassProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    return FrameDefaultProc(msg, wp, lp);
}
intptr_t TextSkinProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    return FrameDefaultProc(msg, wp, lp);
}
// A skin procedure class pushed beneath the dialog's creation: answers the query 70.
intptr_t SkinProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    // Fills the reply only when the sender gave one; otherwise the query goes on like any other
    // message.
    if (msg->code == 70 && lp) {
        *reinterpret_cast<DlgMsgSkinReply*>(lp) = DlgMsgSkinReply{&PassProc, &TextSkinProc};
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

TEST_F(DlgMsgTest, ASkinAnsweringTheQueryGivesItsProceduresToTheChildren) {
    // The skin stands above the dialog (it names the dialog as its base).
    struct Skin {
        static intptr_t Proc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
            // With the dialog as the base, whatever SkinProc does not answer reaches DlgMsgProc
            // through the default procedure.
            if (msg->code == kFrameMsgTraits) {
                *reinterpret_cast<FrameProcTraits*>(wp)->baseProc = &DlgMsgProc;
                return 0;
            }
            return SkinProc(msg, wp, lp);
        }
    };
    coded = TextEncode(4101);
    const intptr_t word = reinterpret_cast<intptr_t>(coded.c_str());
    FrameId d = Create(&Skin::Proc, 0x8000 | 0x1000, 9, reinterpret_cast<intptr_t>(&word));
    ASSERT_TRUE(FrameHasProc(d, &DlgMsgProc));
    // Both buttons get the first procedure of the reply, and the message view gets the second.
    EXPECT_TRUE(FrameHasProc(FrameGetChild(d, 5), &PassProc));
    EXPECT_TRUE(FrameHasProc(FrameGetChild(d, 2), &PassProc));
    EXPECT_TRUE(FrameHasProc(FrameGetChild(d, 1), &TextSkinProc));
}

TEST_F(DlgMsgTest, SettingTheImageListTwiceReleasesTheFirst) {
    const uint32_t cell[2] = {16, 16};
    HFrameImageList a = FrameImageListCreate(ImgFormat::Argb8888, 0, 0, cell);
    HFrameImageList b = FrameImageListCreate(ImgFormat::Argb8888, 0, 0, cell);
    for (int i = 0; i < 3; ++i) {
        FrameImageListAllocCell(a);
        FrameImageListAllocCell(b);
    }
    DlgMsgSetImageList(a);
    // One reference belongs to this test and one to the dialog code, which holds the list before
    // any dialog exists.
    EXPECT_EQ(RefsOf(a), 2u);
    DlgMsgSetImageList(b);
    EXPECT_EQ(RefsOf(a), 1u) << "the first list was closed";
    EXPECT_EQ(RefsOf(b), 2u);
    FrameId d = Dialog(0x8000 | 0x20000);
    EXPECT_NE(FrameGetChild(d, 0), 0u);
    // The event is sent while the dialog is still open, and only the test's own reference to the
    // list remains after it.
    Dispatch(kEvtShutdown, nullptr, 0);
    EXPECT_EQ(RefsOf(b), 1u) << "shutdown closes the last";
    // Closes the references the test got from creating the lists.
    FrameImageListClose(a);
    FrameImageListClose(b);
}

TEST_F(DlgMsgTest, CaptionsForMissingChildrenDoNothing) {
    // Style 0x8000 makes only children 1 and 5. The test asks no more than that the dialog
    // survives these messages and the text work after them.
    FrameId d = Dialog(0x8000);
    CtlSend73(d, reinterpret_cast<intptr_t>(coded.c_str())); // no child 2
    CtlSend76(d, reinterpret_cast<intptr_t>(coded.c_str()));
    CtlSend75(d, reinterpret_cast<intptr_t>(coded.c_str()));
    CtlSend77(d, reinterpret_cast<intptr_t>(coded.c_str()));
    PumpTexts();
    EXPECT_TRUE(FrameIsValid(d));
}

} // namespace
