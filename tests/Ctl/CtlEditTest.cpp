// The edit control: typing through the style filters, the maximum length, keys and word moves,
// focus, the clipboard, the multi-line variant's lines and scrolling, and input-method
// composition driven as the event records the toolkit delivers.
#include "tests/support/HvAssertCases.h"
#include "tests/support/UiHarness.h"

#include "Base/rtl/Char.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlTest.h"
#include "Engine/Dx8/DxTest.h"
#include "Engine/Gr/GrDdi.h"
#include "Os/OsInput.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Key codes as PressKey takes them. Letter keys are passed as the codes of their capitals: 65, 67,
// 86 and 88 are A, C, V and X.
constexpr uint32_t kLeft = 29, kRight = 30, kBackspace = 18, kDown = 28, kUp = 31, kHome = 24, kEnd = 23;

class CtlEditTest : public UiHarness {
protected:
    FrameId Edit(uint32_t style = 0, FrameRect r = FrameRect{100, 100, 400, 124}) {
        return CreateAt(&CtlEditProc, r, style, 5);
    }
    static std::wstring Text(FrameId f) {
        // The buffer starts unset, so the helper relies on CtlEditGetText writing a terminator
        // even for an empty text.
        wchar_t buffer[512];
        CtlEditGetText(f, 512, buffer);
        return buffer;
    }
    // Leaves out notice codes below 6. Of those kept, the tests show 6 for a changed text, 7 and 8
    // for gaining and losing the focus, 9 for Enter, 10 for Escape and 11 for Tab.
    static std::vector<uint32_t> Heard(FrameId f) {
        std::vector<uint32_t> out;
        for (uint32_t c : NoticeCodes(f))
            if (c >= 6) out.push_back(c);
        return out;
    }
    // Input-method operations sent to the device, in order: {operation, a, b}.
    static std::vector<std::vector<uint32_t>> ImeOps() {
        std::vector<std::vector<uint32_t>> out;
        for (uint32_t i = 0; i < DxStubRecordCount(); ++i) {
            const DxStubRecord r = DxStubGetRecord(i);
            if (r.code == GrDdiCmdInputMethod) out.push_back(std::vector<uint32_t>(r.words, r.words + r.wordCount));
        }
        return out;
    }
    // Takes the first word of each recorded operation. The whole record is read again on each
    // call, so within a test a later list still begins with the operations checked earlier.
    static std::vector<uint32_t> ImeOpCodes() {
        std::vector<uint32_t> out;
        for (const auto& w : ImeOps())
            if (!w.empty()) out.push_back(w[0]);
        return out;
    }
    void ImeState(uint32_t mode, uint32_t kind) {
        const uint32_t w[3] = {0, mode, kind};
        Dispatch(kEvtImeState, w, sizeof w);
    }
    // Builds a composition record: nine header words, the text as 16-bit characters with a
    // terminator, then the runs at three words each. For "ab" with the runs {0, 2, 1}, the text
    // takes 6 bytes and the single run 12, so the header ends in 6, 12, 18 and the record is 36 +
    // 18 = 54 bytes long.
    void Composition(const std::wstring& text, uint32_t caret, uint32_t composing,
                     std::vector<uint32_t> runs = {}) {
        const uint32_t textBytes = uint32_t((text.size() + 1) * 2);
        const uint32_t runBytes = uint32_t(runs.size() * 4);
        // The vector starts zeroed, so the text's terminator is in place without being written.
        std::vector<uint8_t> p(36 + textBytes + runBytes);
        const uint32_t head[9] = {0, uint32_t(text.size()), caret, composing, 0, uint32_t(runs.size() / 3),
                                  textBytes, runBytes, textBytes + runBytes};
        std::memcpy(p.data(), head, 36);
        // Characters are narrowed one at a time, because the record holds 16-bit units and wchar_t
        // is wider on some platforms.
        for (size_t i = 0; i < text.size(); ++i) {
            const uint16_t c = uint16_t(text[i]);
            std::memcpy(p.data() + 36 + 2 * i, &c, 2);
        }
        if (runBytes) std::memcpy(p.data() + 36 + textBytes, runs.data(), runBytes);
        Dispatch(kEvtImeComposition, p.data(), uint32_t(p.size()));
    }
};

// Typed text through the style filters.
TEST_F(CtlEditTest, TypingGoesThroughTheStyleFilters) {
    // The filters combine. 0x2000 alone keeps letters and 0x800000 alone keeps digits, while both
    // together keep either, so "a1 !" leaves "a1". With 0x8000 and 0x4000 both set, each word gets
    // a capital first letter and lower case after it.
    struct Case {
        uint32_t style;
        const wchar_t* typed;
        const wchar_t* kept;
    } cases[] = {
        {0, L"a b\tc", L"a b c"},
        {0x400000, L"a b c", L"abc"},
        {0x800000, L"x1y2", L"12"},
        {0x8000, L"abc", L"ABC"},
        {0x4000, L"AbC", L"abc"},
        {0xC000, L"hELLO wORLD", L"Hello World"},
        {0x2000, L"a1 b-c", L"abc"},
        {0x102000, L"  a  b ", L"a b"}, // the trailing blank is kept but not read
        {0x2000 | 0x800000, L"a1 !", L"a1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.style);
        const FrameId e = Edit(c.style);
        FrameSetFocus(e);
        TypeText(c.typed);
        EXPECT_EQ(Text(e), c.kept);
        // The length has to agree with what is read: for style 0x102000 it is 3, which leaves out
        // the kept trailing blank as well.
        EXPECT_EQ(CtlEditGetTextLength(e), std::wstring(c.kept).size());
        FrameDestroy(e);
    }
}

TEST_F(CtlEditTest, NormalisedBlanksKeepTheTrailingSpaceInTheTextButNotInTheReading) {
    const FrameId e = Edit(0x102000);
    FrameSetFocus(e);
    TypeText(L"  a  b ");
    // The edit now holds "a b " with the caret at 4. Left moves it to 3, so "c" goes in before the
    // blank. End then goes past that blank to 5, and once "d" follows it the blank is no longer
    // trailing and is read: "a bc d".
    PressKey(kLeft);
    TypeText(L"c"); // lands before the kept trailing space
    EXPECT_EQ(Text(e), L"a bc");
    PressKey(kEnd);
    TypeText(L"d");
    EXPECT_EQ(Text(e), L"a bc d");
}

TEST_F(CtlEditTest, TheMaximumLengthCountsTheTerminator) {
    const FrameId e = Edit();
    // Message 74 sets the maximum, so 5 leaves room for four characters. The same limit is checked
    // on three ways in: typing, pasting and CtlEditSetText, and then on a text that is already
    // there.
    FrameSend(e, 74, 5, 0);
    FrameSetFocus(e);
    TypeText(L"abcde");
    EXPECT_EQ(Text(e), L"abcd");
    ASSERT_TRUE(ClipboardSetText(L"uvwxyz"));
    const FrameId f = Edit();
    FrameSend(f, 74, 5, 0);
    FrameSetFocus(f);
    PressKey(86, kFrameModCtrl);
    EXPECT_EQ(Text(f), L"uvwx") << "the clipboard's text is cut to the room left";
    CtlEditSetText(f, L"0123456789");
    EXPECT_EQ(Text(f), L"0123");
    FrameSend(f, 74, 3, 0);
    EXPECT_EQ(Text(f), L"01") << "a lower maximum cuts the text";
}

TEST_F(CtlEditTest, WordMovesWithCtrl) {
    // "one  two three": words start at 0, 5 and 9.
    struct Case {
        uint32_t from, key, to;
    } cases[] = {
        {7, kLeft, 5},   // inside a word: to its first character
        {5, kLeft, 0},   // at a word's first character: to the previous word's
        {9, kLeft, 5},
        {1, kRight, 5},  // past the blanks to the next word
        {3, kRight, 5},  // from the blanks
        {10, kRight, 14},
    };
    const FrameId e = Edit(0x2000000);
    CtlEditSetText(e, L"one  two three");
    FrameSetFocus(e);
    for (const Case& c : cases) {
        // The caret is found by typing a mark: "|" appears where the caret stands, and Backspace
        // removes it so that the next case starts from the same text. In the last case 10 lies
        // inside "three" with no word after it, so the caret goes to the end, 14.
        SCOPED_TRACE(testing::Message() << c.from << " " << c.key);
        CtlEditSetSelection(e, c.from, c.from);
        PressKey(c.key, kFrameModCtrl);
        TypeText(L"|");
        std::wstring expected = L"one  two three";
        expected.insert(c.to, 1, L'|');
        EXPECT_EQ(Text(e), expected);
        PressKey(kBackspace);
    }
}

TEST_F(CtlEditTest, SelectionKeysAndShift) {
    const FrameId e = Edit(0x2000000);
    CtlEditSetText(e, L"abcdef");
    FrameSetFocus(e);
    // The ends are given in reverse, 4 and then 1, so Left has to pick the lower one and not
    // simply the first or the second.
    CtlEditSetSelection(e, 4, 1);
    PressKey(kLeft);
    TypeText(L"<");
    EXPECT_EQ(Text(e), L"a<bcdef") << "Left with a selection goes to its lower end";
    CtlEditSetSelection(e, 1, 4);
    PressKey(kRight);
    TypeText(L">");
    EXPECT_EQ(Text(e), L"a<bc>def") << "Right with a selection goes to its upper end";
    PressKey(kHome);
    // Two extended steps from the start cover "a<", the two characters that "X" then replaces.
    PressKey(kRight, kFrameModShift);
    PressKey(kRight, kFrameModShift);
    TypeText(L"X");
    EXPECT_EQ(Text(e), L"Xbc>def") << "Shift extends; typing replaces the selection";
    PressKey(65, kFrameModCtrl);
    PressKey(kBackspace);
    EXPECT_EQ(Text(e), L"");
}

TEST_F(CtlEditTest, FocusSelectsAllAndBlurCollapses) {
    const FrameId e = Edit();
    CtlEditSetText(e, L"hello");
    FrameSetFocus(e);
    EXPECT_EQ(CtlEditFocused(), e);
    TypeText(L"x");
    EXPECT_EQ(Text(e), L"x") << "everything was selected";
    // Setting the text from code adds no notice, as the list at the end of the test shows: its
    // single 6 comes from the typed "x".
    CtlEditSetText(e, L"hello");
    CtlEditSetSelection(e, 1, 4);
    FrameSetFocus(0);
    EXPECT_EQ(CtlEditFocused(), 0u);
    FrameSetFocus(e); // selects all again
    FrameSetFocus(0);
    // The selection is set before the edit gets the focus. Had the focus selected everything, "x"
    // would have replaced "hello" instead of landing at 2.
    const FrameId keep = Edit(0x2000000, FrameRect{100, 200, 400, 224});
    CtlEditSetText(keep, L"hello");
    CtlEditSetSelection(keep, 2, 2);
    FrameSetFocus(keep);
    TypeText(L"x");
    EXPECT_EQ(Text(keep), L"hexllo") << "style 0x2000000 keeps the selection";
    // In order: focus gained, "x" typed, focus lost, gained again, lost again. The second edit's
    // notices are not in this list.
    EXPECT_EQ(Heard(e), (std::vector<uint32_t>{7, 6, 8, 7, 8}));
}

TEST_F(CtlEditTest, LosingTheFocusCollapsesTheSelectionUnlessKept) {
    struct Case {
        uint32_t style;
        const wchar_t* after;
    } cases[] = {{0, L"hxello"}, {0x2000000, L"hxo"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        const FrameId e = Edit(c.style);
        CtlEditSetText(e, L"hello");
        FrameSend(e, 75, 1, 0); // read-only: gaining the focus selects nothing
        FrameSetFocus(e);
        // The range is set with its first argument at 1. Without the keeping style the blur
        // collapses it there, so "x" is inserted after "h". With the style, "ell" is still
        // selected after the focus returns and "x" replaces it.
        CtlEditSetSelection(e, 1, 4);
        FrameSetFocus(0);
        FrameSetFocus(e);
        // Writing is allowed again only after the focus has come back, because gaining it while
        // writable would select the whole text and hide the difference between the cases.
        FrameSend(e, 75, 0, 0);
        TypeText(L"x");
        EXPECT_EQ(Text(e), c.after);
        FrameDestroy(e);
    }
}

TEST_F(CtlEditTest, DoubleClickSelectsAWordAndDraggingSelects) {
    const FrameId e = Edit(0x2000000);
    CtlEditSetText(e, L"one two three");
    Step(0.016f);
    const FrameRect r = FrameGetFrameRect(e);
    const float y = (r.y1 + r.y2) / 2;
    // Near the right edge the pointer is past the text, so the first click puts the caret at the
    // end, against the word "three".
    MoveTo(r.x2 - 2, y);
    Press(0);
    Release(0);
    // The second argument marks this press as the second of a double click.
    Press(0, 1);
    Release(0);
    TypeText(L"X");
    EXPECT_EQ(Text(e), L"one two X") << "the word around the caret";
    // The press near the left edge puts one end of the selection at 0 and the release lies beyond
    // the text, so the drag covers all of it.
    MoveTo(r.x1 + 1, y);
    Press(0);
    MoveTo(r.x2 - 2, y);
    Release(0);
    TypeText(L"Y");
    EXPECT_EQ(Text(e), L"Y") << "a drag selects from the press to the pointer";
}

TEST_F(CtlEditTest, MultiLinePageDownMovesTheCaretAndTheView) {
    // The edit is 60 units high and the text has twenty rows, so it has to scroll.
    const FrameId e = Edit(0x80000 | 0x2000000, FrameRect{100, 100, 400, 160});
    std::wstring text;
    for (int i = 0; i < 20; ++i) text += L"row" + std::to_wstring(i) + L"\n";
    CtlEditSetText(e, text.c_str());
    FrameSetFocus(e);
    Step(0.016f);
    const FrameId bar = FrameGetChild(e, kCtlEditChildScroll);
    ASSERT_NE(bar, 0u);
    PressKey(26);
    Step(0.016f);
    // The scroll bar's position is the number of the first line in view.
    const uint32_t first = CtlGet73(bar);
    EXPECT_GT(first, 0u) << "the view moved a page";
    TypeText(L"#");
    EXPECT_EQ(Text(e).find(L"#row"), text.find(L"row" + std::to_wstring(first))) << "the caret is on the new first line";
    PressKey(kBackspace);
    // Key 27 pages back up, undoing what key 26 did.
    PressKey(27);
    Step(0.016f);
    EXPECT_EQ(CtlGet73(bar), 0u);
}

TEST_F(CtlEditTest, SelectionCaretAndClausesAreDrawnInTheirLayers) {
    const FrameId e = Edit();
    CtlEditSetText(e, L"abcdef");
    FrameSetFocus(e);
    Step(0.016f);
    // Models returns what the edit drew in a layer. The tests use layer 8 for the selection, 7 for
    // the caret, 6 for the text and 4 for the highlights of marked characters.
    const auto selection = Models(e, 8);
    ASSERT_EQ(selection.size(), 1u) << "everything selected";
    EXPECT_TRUE(Models(e, 7).empty()) << "no caret with a selection";
    // Right collapses the full selection to its upper end, so the caret comes back at the end of
    // the text.
    PressKey(kRight);
    Step(0.016f);
    EXPECT_TRUE(Models(e, 8).empty());
    const auto caret = Models(e, 7);
    ASSERT_EQ(caret.size(), 1u);
    EXPECT_NEAR(caret[0].rect.x2 - caret[0].rect.x1, 2.0f, 1.01f) << "two pixels wide";
    EXPECT_GT(caret[0].rect.x1, selection[0].rect.x1) << "at the end of the text";
    FrameSend(e, 75, 1, 0);
    Step(0.016f);
    EXPECT_TRUE(Models(e, 7).empty()) << "a read-only edit has no caret";
    FrameSend(e, 75, 0, 0);
    // There is one attribute per character, here for the first three of six. The two that are not
    // 0 each get a highlight and the middle one gets none.
    const uint32_t attributes[3] = {1, 0, 4};
    CtlEditSetAttributes(e, 3, attributes);
    Step(0.016f);
    EXPECT_EQ(Models(e, 4).size(), 2u) << "one highlight per marked character";
}

TEST_F(CtlEditTest, ALongSingleLineScrollsToKeepTheCaretInView) {
    const FrameId e = Edit(0, FrameRect{100, 100, 180, 124});
    CtlEditSetText(e, L"abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz");
    FrameSetFocus(e);
    PressKey(kEnd);
    Step(0.016f);
    // The text's smallest x shows how far it is scrolled: the further the view moves to the right,
    // the further left the text begins.
    auto leftmost = [&] {
        float x = 1.0e9f;
        for (const UiModel& m : Models(e, 6)) x = std::min(x, m.rect.x1);
        return x;
    };
    const float atEnd = leftmost();
    const auto caretEnd = Models(e, 7);
    ASSERT_EQ(caretEnd.size(), 1u);
    PressKey(kHome);
    Step(0.016f);
    const float atHome = leftmost();
    EXPECT_LT(atEnd, atHome - 100.0f) << "the text moved left to show its end";
    const auto caretHome = Models(e, 7);
    ASSERT_EQ(caretHome.size(), 1u);
    // The edit is 80 wide. At Home the caret stands at the left margin and at End close to the
    // right one, so the two lie about 70 apart although the text itself is much longer.
    EXPECT_NEAR(caretEnd[0].rect.x1, caretHome[0].rect.x1 + 70.0f, 12.0f) << "both carets inside the edit";
}

TEST_F(CtlEditTest, EveryEditTakesPartInTabOrderAndMeasuresItsText) {
    const FrameId e = Edit();
    EXPECT_EQ(FrameGetStyle(e) & kCtlStyleTabStop, kCtlStyleTabStop);
    const FrameMargins m = FrameGetMargins(e);
    EXPECT_EQ(m.left, 4.0f);
    EXPECT_EQ(m.top, 4.0f);
    const float F = FrameGetFontHeight(e);
    // The query carries a pointer to the place where the answer goes, which is why answer is set
    // before the message is sent.
    FrameSizeQuery q{1000, 1000, nullptr};
    FrameSize size{};
    q.answer = &size;
    FrameMsgSend(e, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
    // An empty edit still asks for one font height each way and does not shrink to nothing.
    EXPECT_EQ(size.w, F);
    EXPECT_EQ(size.h, F);
}

TEST_F(CtlEditTest, InputMethodWindowsHangFromTheCaretInsideTheEdit) {
    const FrameId e = Edit(0x20000);
    FrameSetFocus(e);
    ImeState(1, 1);
    // A reading record is a header of four words followed by the strings. The three here take four
    // bytes each, a character and its terminator, which gives the 12 in the last header word.
    std::vector<uint8_t> p(16 + 3 * 4);
    const uint32_t head[4] = {1, 3, 0, 12};
    std::memcpy(p.data(), head, 16);
    for (int i = 0; i < 3; ++i) {
        const uint16_t c = uint16_t('k' + i);
        std::memcpy(p.data() + 16 + 4 * i, &c, 2);
    }
    Dispatch(kEvtImeReading, p.data(), uint32_t(p.size()));
    // A candidate record has eight header words, the last two being the number of strings and
    // their size in bytes: two strings of one character and a terminator each make 8 bytes.
    std::vector<uint8_t> cand(32 + 8);
    const uint32_t ch[8] = {0, 2, 1, 0, 0, 9, 2, 8};
    std::memcpy(cand.data(), ch, 32);
    const uint16_t strings[4] = {'x', 0, 'y', 0};
    std::memcpy(cand.data() + 32, strings, 8);
    Dispatch(kEvtImeCandidateOpen, cand.data(), uint32_t(cand.size()));
    // The step lays out both child windows, and their rectangles are read after it.
    Step(0.016f);
    const FrameRect edit = FrameGetFrameRect(e);
    const FrameRect reading = FrameGetFrameRect(FrameGetChild(e, kCtlEditChildReading));
    const FrameRect cands = FrameGetFrameRect(FrameGetChild(e, kCtlEditChildCandidates));
    EXPECT_GT(reading.x2, reading.x1);
    EXPECT_GT(cands.x2, cands.x1);
    EXPECT_LE(reading.x2, cands.x1 + 0.5f) << "reading window, then candidate window, left to right";
    EXPECT_GE(reading.x1, edit.x1 - 0.5f);
    EXPECT_LE(cands.x2, edit.x2 + 0.5f) << "kept inside the edit's width";
}

TEST_F(CtlEditTest, BackspaceOnAnEmptyEditStillReportsAChange) {
    const FrameId e = Edit();
    FrameSetFocus(e);
    // Dropping the focus notice leaves the two key presses alone in the list; each reports 6
    // although there was nothing to delete.
    ClearNotices();
    PressKey(kBackspace);
    PressKey(19);
    EXPECT_EQ(Heard(e), (std::vector<uint32_t>{6, 6}));
}

TEST_F(CtlEditTest, EnterEscapeAndTabAreReported) {
    const FrameId e = Edit();
    FrameSetFocus(e);
    ClearNotices();
    PressKey(kCtlKeyEnter);
    PressKey(kCtlKeyPadEnter);
    PressKey(kCtlKeyEscape);
    PressKey(kCtlKeyTab);
    // Both Enter keys report the same code. In a single-line edit none of these keys changes the
    // text, so no 6 appears among them.
    EXPECT_EQ(Heard(e), (std::vector<uint32_t>{9, 9, 10, 11}));
}

TEST_F(CtlEditTest, ClipboardRefusals) {
    ASSERT_TRUE(ClipboardSetText(L"before"));
    const FrameId pw = Edit(0x1000000);
    CtlEditSetText(pw, L"secret");
    FrameSetFocus(pw);
    // Select all, copy, cut. Neither of the last two may replace "before", although the cut does
    // empty the edit.
    PressKey(65, kFrameModCtrl);
    PressKey(67, kFrameModCtrl);
    PressKey(88, kFrameModCtrl);
    Array<wchar_t> clip;
    ClipboardGetText(64, &clip);
    EXPECT_EQ(std::wstring(clip.Data()), L"before") << "a password never reaches the clipboard";
    EXPECT_EQ(Text(pw), L"") << "cut still deletes";

    // The clipboard still holds "before", so the edit stays empty because the paste was refused
    // and not for want of text.
    const FrameId noPaste = Edit(0x10000, FrameRect{100, 200, 400, 224});
    FrameSetFocus(noPaste);
    PressKey(86, kFrameModCtrl);
    EXPECT_EQ(Text(noPaste), L"");

    const FrameId ro = Edit(0, FrameRect{100, 300, 400, 324});
    CtlEditSetText(ro, L"fixed");
    // Read-only must hold against typing, deleting, pasting and cutting alike. CtlGet70 reads back
    // the state that message 75 set.
    FrameSend(ro, 75, 1, 0);
    FrameSetFocus(ro);
    TypeText(L"abc");
    PressKey(kBackspace);
    PressKey(86, kFrameModCtrl);
    PressKey(88, kFrameModCtrl);
    EXPECT_EQ(Text(ro), L"fixed");
    EXPECT_EQ(CtlGet70(ro), 1u);

    const FrameId plain = Edit(0, FrameRect{100, 400, 400, 424});
    CtlEditSetText(plain, L"copy me");
    FrameSetFocus(plain);
    PressKey(67, kFrameModCtrl);
    Array<wchar_t> copied;
    ClipboardGetText(64, &copied);
    EXPECT_EQ(std::wstring(copied.Data()), L"copy me");
    // Gaining the focus selected the whole text. Without End the paste would replace it, and the
    // result would again be "copy me".
    PressKey(kEnd);
    PressKey(86, kFrameModCtrl);
    EXPECT_EQ(Text(plain), L"copy mecopy me");
}

TEST_F(CtlEditTest, APasswordIsShownAsAsterisksAndReadInClear) {
    const FrameId pw = Edit(0x1000000);
    FrameSetFocus(pw);
    TypeText(L"abc");
    EXPECT_EQ(Text(pw), L"abc");
    // What is drawn is checked through its width: "abc" in a password edit must measure the same
    // as "***" in a plain one.
    FrameSizeQuery q{1000, 1000, nullptr};
    FrameSize a{}, b{};
    q.answer = &a;
    FrameMsgSend(pw, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
    const FrameId plain = Edit(0, FrameRect{100, 200, 400, 224});
    CtlEditSetText(plain, L"***");
    q.answer = &b;
    FrameMsgSend(plain, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
    EXPECT_FLOAT_EQ(a.w, b.w) << "the shown text is three asterisks";
}

// Every buffer a password outgrows, and the last one, is overwritten before it goes back.
struct Released {
    size_t buffers = 0;
    size_t unwiped = 0;
};
Released s_released;
// Called for each buffer handed back. Any character that is not 0 counts as left over. The totals
// sit in a global because the hook is a plain function pointer and can carry no state of its own.
void OnRelease(const wchar_t* buffer, size_t count) {
    ++s_released.buffers;
    for (size_t i = 0; i < count; ++i)
        if (buffer[i] != 0) ++s_released.unwiped;
}

TEST_F(CtlEditTest, APasswordLeavesNoCopyInTheBuffersItOutgrows) {
    s_released = Released{};
    CtlEditSetReleaseHook(&OnRelease);
    const FrameId pw = Edit(0x1000000);
    FrameSetFocus(pw);
    const std::wstring typed = L"correct-horse-battery-staple-and-more-words-to-grow";
    TypeText(typed.c_str());
    EXPECT_EQ(Text(pw), typed);
    // The count is taken before the edit is destroyed, so buffers outgrown while typing can be
    // told from the last one, which goes back with the frame.
    const size_t grown = s_released.buffers;
    EXPECT_GE(grown, 2u) << "the text outgrew its first buffers";
    FrameDestroy(pw);
    // The hook stays in place through one more step, so a buffer that goes back after FrameDestroy
    // has returned is still counted.
    Step(0.016f);
    CtlEditSetReleaseHook(nullptr);
    EXPECT_GT(s_released.buffers, grown) << "the last buffer went back too";
    EXPECT_EQ(s_released.unwiped, 0u);
}

TEST_F(CtlEditTest, MultiLineTextThatFitsDoesNotScroll) {
    const FrameId e = Edit(0x80000, FrameRect{100, 100, 400, 300});
    CtlEditSetText(e, L"one\ntwo\nthree");
    FrameSetFocus(e);
    Step(0.016f);
    const FrameId bar = FrameGetChild(e, kCtlEditChildScroll);
    ASSERT_NE(bar, 0u);
    EXPECT_EQ(CtlGet72(bar), 3u) << "the page is the line count";
    // Both ends start at -1, so the expected 0 and 2 show that the bar really filled in the range:
    // three lines, numbered from 0.
    CtlScrollRange range{-1, -1};
    FrameSend(bar, 74, 0, reinterpret_cast<intptr_t>(&range));
    EXPECT_EQ(range.first, 0);
    EXPECT_EQ(range.last, 2);
}

TEST_F(CtlEditTest, MultiLineUpAndDownStopAtTheEnds) {
    const FrameId e = Edit(0x80000 | 0x2000000, FrameRect{100, 100, 400, 300});
    CtlEditSetText(e, L"ab\ncd");
    FrameSetFocus(e);
    Step(0.016f);
    PressKey(kUp); // at 0 on the first line: nothing
    TypeText(L"<");
    EXPECT_EQ(Text(e), L"<ab\ncd");
    PressKey(kBackspace);
    PressKey(kEnd, kFrameModCtrl);
    Step(0.016f);
    PressKey(kDown); // at the end of the text: nothing
    TypeText(L">");
    EXPECT_EQ(Text(e), L"ab\ncd>");
    PressKey(kBackspace);
    // From the start of "ab", Down goes to the start of "cd" at index 3.
    CtlEditSetSelection(e, 0, 0);
    Step(0.016f);
    PressKey(kDown);
    TypeText(L"|");
    EXPECT_EQ(Text(e), L"ab\n|cd") << "down keeps the preferred x";
    PressKey(kBackspace);
    // Removing the mark left the caret at the start of "cd". Home keeps it there, and Up then
    // takes it back to 0.
    PressKey(kHome);
    PressKey(kUp);
    TypeText(L"^");
    EXPECT_EQ(Text(e), L"^ab\ncd");
}

TEST_F(CtlEditTest, MultiLineHomeEndAndClicksWorkOnTheCaretsLine) {
    const FrameId e = Edit(0x80000 | 0x2000000, FrameRect{100, 100, 400, 300});
    CtlEditSetText(e, L"first\nsecond\nthird");
    FrameSetFocus(e);
    Step(0.016f);
    // The first line and its line feed take six characters, so index 8 is two characters into
    // "second". End and Home must stay on this line; with Ctrl they go to the ends of the whole
    // text.
    CtlEditSetSelection(e, 8, 8); // inside "second"
    PressKey(kEnd);
    TypeText(L">");
    EXPECT_EQ(Text(e), L"first\nsecond>\nthird");
    PressKey(kHome);
    TypeText(L"<");
    EXPECT_EQ(Text(e), L"first\n<second>\nthird");
    PressKey(kEnd, kFrameModCtrl);
    TypeText(L"$");
    EXPECT_EQ(Text(e), L"first\n<second>\nthird$");
    PressKey(kHome, kFrameModCtrl);
    TypeText(L"^");
    EXPECT_EQ(Text(e), L"^first\n<second>\nthird$");
    // A click left of the second line's text puts the caret at that line's start.
    Step(0.016f);
    const auto caret = Models(e, 7);
    ASSERT_EQ(caret.size(), 1u);
    // The caret is as tall as a line, which gives the line height for aiming the click below.
    const float lineHeight = caret[0].rect.y2 - caret[0].rect.y1;
    // The first two lines take 7 and 9 characters with their line feeds, so 20 falls inside the
    // third line and the selection touches all three.
    CtlEditSetSelection(e, 0, 20);
    Step(0.016f);
    const auto highlights = Models(e, 8);
    ASSERT_EQ(highlights.size(), 3u) << "one highlight per line";
    EXPECT_GT(highlights[0].rect.y1, highlights[2].rect.y2) << "the lines run downward";
    // The caret is put back on the first line, so the "@" can reach the second line only through
    // the click.
    CtlEditSetSelection(e, 1, 1);
    Step(0.016f);
    // The click point is measured from the rectangle's top, y2: down by the margin of 4, then one
    // and a half line heights, which ends in the middle of the second line.
    const FrameRect r = FrameGetFrameRect(e);
    // UI coordinates run upward: the first line lies at the top of the client area.
    MoveTo(r.x1 + 5, r.y2 - 4 - lineHeight * 1.5f - 1);
    Press(0);
    Release(0);
    TypeText(L"@");
    EXPECT_EQ(Text(e), L"^first\n@<second>\nthird$");
}

TEST_F(CtlEditTest, MultiLineEnterTypesALineFeedAndReports) {
    const FrameId e = Edit(0x80000, FrameRect{100, 100, 400, 300});
    FrameSetFocus(e);
    TypeText(L"a");
    ClearNotices();
    PressKey(kCtlKeyEnter);
    TypeText(L"b");
    EXPECT_EQ(Text(e), L"a\nb");
    // Enter gives two notices here, first the change from the added line feed and then the key
    // itself. The last 6 is for "b".
    EXPECT_EQ(Heard(e), (std::vector<uint32_t>{6, 9, 6}));
}

TEST_F(CtlEditTest, TheWheelScrollsTheViewNotTheCaret) {
    const FrameId e = Edit(0x80000 | 0x2000000, FrameRect{100, 100, 400, 160});
    std::wstring text;
    for (int i = 0; i < 20; ++i) text += L"line\n";
    text += L"end";
    CtlEditSetText(e, text.c_str());
    FrameSetFocus(e);
    Step(0.016f);
    const FrameId bar = FrameGetChild(e, kCtlEditChildScroll);
    ASSERT_NE(bar, 0u);
    EXPECT_EQ(CtlGet72(bar), 1u) << "a text that does not fit: page 1";
    EXPECT_EQ(CtlGet73(bar), 0u);
    // One wheel notch is 120; a negative amount moves the view down the text.
    WheelOn(e, -120);
    Step(0.016f);
    EXPECT_EQ(CtlGet73(bar), 1u) << "one line down";
    WheelOn(e, 120);
    Step(0.016f);
    EXPECT_EQ(CtlGet73(bar), 0u);
    // A typed character shows where the caret is, since scrolling the view gives no sign of
    // whether the caret moved with it.
    TypeText(L"!");
    EXPECT_EQ(Text(e).substr(0, 2), L"!l") << "the caret stayed at the start";
}

TEST_F(CtlEditTest, ACompositionReplacesTheTextAndIsNotRefilteredUntilItEnds) {
    const FrameId e = Edit(0x8000 | 0x20000);
    FrameSetFocus(e);
    ImeState(1, 1);
    Composition(L"ab", 2, 1, {0, 2, 1});
    EXPECT_EQ(Text(e), L"ab") << "no upper-casing while composing";
    Composition(L"abc", 3, 1, {0, 3, 1});
    EXPECT_EQ(Text(e), L"abc");
    // A composing value of 0 ends the composition. The text is the same as before, so the upper
    // case comes from the filter that was held back until now.
    Composition(L"abc", 3, 0);
    EXPECT_EQ(Text(e), L"ABC") << "refiltered once it ended";
    // After the focus notice, each of the three records reports a change, including the one that
    // ends the composition.
    EXPECT_EQ(Heard(e), (std::vector<uint32_t>{7, 6, 6, 6}));
}

TEST_F(CtlEditTest, LosingTheFocusEndsACompositionAndClosesTheCandidates) {
    const FrameId e = Edit(0x20000);
    FrameSetFocus(e);
    EXPECT_EQ(ImeOpCodes(), (std::vector<uint32_t>{kImeOpOn}));
    ImeState(1, 1);
    Composition(L"ka", 2, 1);
    // A candidate list opens: the edit makes its child 1.
    std::vector<uint8_t> cand(32 + 8);
    const uint32_t head[8] = {0, 2, 1, 0, 0, 9, 2, 8};
    std::memcpy(cand.data(), head, 32);
    const wchar_t strings[4] = {L'x', 0, L'y', 0};
    // The strings are narrowed to the record's 16-bit characters, whatever the width of wchar_t.
    for (int i = 0; i < 4; ++i) {
        const uint16_t c = uint16_t(strings[i]);
        std::memcpy(cand.data() + 32 + 2 * i, &c, 2);
    }
    Dispatch(kEvtImeCandidateOpen, cand.data(), uint32_t(cand.size()));
    EXPECT_NE(FrameGetChild(e, kCtlEditChildCandidates), 0u);
    // This clears the notices but not the recorded input-method operations, so the list of
    // operations below still starts with the one sent on gaining the focus.
    ClearNotices();
    FrameSetFocus(0);
    EXPECT_EQ(FrameGetChild(e, kCtlEditChildCandidates), 0u);
    // The order matters: the composition is ended and the candidates are closed while the input
    // method is still on, and it is turned off last.
    EXPECT_EQ(ImeOpCodes(), (std::vector<uint32_t>{kImeOpOn, kImeOpEndComposition, kImeOpCloseCandidates, kImeOpOff}));
    // Ending the composition reports a change before the loss of the focus is reported.
    EXPECT_EQ(Heard(e), (std::vector<uint32_t>{6, 8}));
}

TEST_F(CtlEditTest, MalformedCompositionRecordsAreCutNotTrusted) {
    const FrameId e = Edit();
    FrameSetFocus(e);
    ImeState(1, 1);
    // Caret far beyond the text, runs claimed beyond the data, text without its terminator.
    std::vector<uint8_t> p(36 + 6);
    // The header agrees with itself, since 50 runs of three 4-byte words make 600 bytes, but the
    // data ends after the 6 bytes of text. The text must survive, the runs must not be read, and
    // the caret at 999 is cut to 3.
    const uint32_t head[9] = {0, 3, 999, 1, 0, 50, 6, 600, 6};
    std::memcpy(p.data(), head, 36);
    const uint16_t t[3] = {'a', 'b', 'c'};
    std::memcpy(p.data() + 36, t, 6);
    Dispatch(kEvtImeComposition, p.data(), uint32_t(p.size()));
    EXPECT_EQ(Text(e), L"abc");
    TypeText(L"d"); // lands at the clamped caret
    EXPECT_EQ(Text(e), L"abcd");
}

// What the edit reports to the input-method layer, through the platform's hook table.
struct ImeReports {
    std::vector<std::wstring> texts;
    std::vector<std::vector<uint32_t>> selections;
    uint32_t rects = 0;
    std::vector<uint32_t> pages;
};
// The hooks are lambdas without captures and cannot hold a reference to a test's own object, so
// what they record goes into this single shared instance.
ImeReports& Reports() {
    static ImeReports r;
    return r;
}
// Installs the hooks for the length of a scope. The constructor first empties the shared record,
// so nothing from an earlier test remains, and the destructor removes the hooks even when an
// assertion leaves the test early.
class ImeHooked {
public:
    ImeHooked() {
        Reports() = ImeReports{};
        OsInputImeHooks h{};
        // The text comes with its length, so it is copied by count and does not depend on a
        // terminator.
        h.setText = [](const wchar_t* t, uint32_t n) { Reports().texts.push_back(std::wstring(t, n)); };
        h.setSelection = [](uint32_t c, uint32_t a, uint32_t b) { Reports().selections.push_back({c, a, b}); };
        h.setCaretRect = [](int32_t, int32_t, int32_t, int32_t) { ++Reports().rects; };
        h.pressPage = [](uint32_t down) { Reports().pages.push_back(down); };
        OsInputSetImeHooks(&h);
    }
    ~ImeHooked() { OsInputSetImeHooks(nullptr); }
};

TEST_F(CtlEditTest, OnlyTheFocusedEditWithStyle20000ReportsToTheInputMethod) {
    ImeHooked hooks;
    const FrameId quiet = Edit();
    FrameSetFocus(quiet);
    TypeText(L"ab");
    EXPECT_TRUE(Reports().texts.empty());
    const FrameId e = Edit(0x20000, FrameRect{100, 200, 400, 224});
    // Setting the text before the edit has the focus must stay silent; the same text is reported
    // once the focus arrives.
    CtlEditSetText(e, L"xy");
    EXPECT_TRUE(Reports().texts.empty()) << "not focused yet";
    FrameSetFocus(e);
    ASSERT_FALSE(Reports().texts.empty());
    EXPECT_EQ(Reports().texts.back(), L"xy");
    // The three numbers are the caret and the two ends of the selection: caret at 2, and
    // everything between 2 and 0 selected.
    EXPECT_EQ(Reports().selections.back(), (std::vector<uint32_t>{2, 2, 0})) << "everything selected";
    PressKey(kLeft);
    // Left collapses the selection to its lower end, 0, which is why the "z" typed next comes
    // before "xy".
    EXPECT_EQ(Reports().selections.back(), (std::vector<uint32_t>{0, 0, 0}));
    TypeText(L"z");
    EXPECT_EQ(Reports().texts.back(), L"zxy");
    Step(0.016f);
    EXPECT_GT(Reports().rects, 0u) << "the window rectangle follows the layout";
}

TEST_F(CtlEditTest, TheCandidateWindowsPagingButtonsPressPageKeys) {
    ImeHooked hooks;
    const FrameId e = Edit(0x20000);
    FrameSetFocus(e);
    std::vector<uint8_t> cand(32 + 8);
    const uint32_t head[8] = {0, 20, 1, 12, 9, 9, 2, 8}; // paged, a selection, page start 9
    std::memcpy(cand.data(), head, 32);
    const uint16_t strings[4] = {'x', 0, 'y', 0};
    std::memcpy(cand.data() + 32, strings, 8);
    Dispatch(kEvtImeCandidateOpen, cand.data(), uint32_t(cand.size()));
    const FrameId w = FrameGetChild(e, kCtlEditChildCandidates);
    ASSERT_NE(w, 0u);
    // The candidate window's buttons have to be laid out before they can be clicked.
    Step(0.016f);
    ClickOn(FrameGetChild(w, 0));
    ClickOn(FrameGetChild(w, 1));
    // The first button reports 1 and the second 0, the value the hook takes as down.
    EXPECT_EQ(Reports().pages, (std::vector<uint32_t>{1, 0}));
    Dispatch(kEvtImeCandidateClose, nullptr, 0);
    EXPECT_EQ(FrameGetChild(e, kCtlEditChildCandidates), 0u);
}

TEST_F(CtlEditTest, AReadingRecordThroughTheEditMakesTheReadingWindow) {
    const FrameId e = Edit();
    FrameSetFocus(e);
    // 25 characters, each one reading string {u16 character, u16 0}.
    std::vector<uint8_t> p(16 + 25 * 4);
    const uint32_t head[4] = {1, 25, 0xFFFFFFFFu, 100};
    std::memcpy(p.data(), head, 16);
    for (int i = 0; i < 25; ++i) {
        const uint16_t c = uint16_t('a' + i);
        std::memcpy(p.data() + 16 + 4 * i, &c, 2);
    }
    Dispatch(kEvtImeReading, p.data(), uint32_t(p.size()));
    const FrameId r = FrameGetChild(e, kCtlEditChildReading);
    ASSERT_NE(r, 0u);
    // Both bits of 0x120 have to be set, so the mask is compared with itself and not just tested
    // for being non-zero.
    EXPECT_EQ(FrameGetStyle(r) & 0x120, 0x120u);
    Step(0.016f);
    EXPECT_GT(FrameGetFrameRect(r).x2 - FrameGetFrameRect(r).x1, 0.0f);
    // Zero strings and zero bytes: the record is a header alone.
    const uint32_t none[4] = {1, 0, 0, 0};
    Dispatch(kEvtImeReading, none, sizeof none);
    EXPECT_EQ(FrameGetChild(e, kCtlEditChildReading), 0u) << "an empty reading closes the window";
}

TEST_F(CtlEditTest, TheHintShowsWhileEmptyAndIsCopiedButNeverRead) {
    LoadStrings("language 0\n2201 Name here\n");
    const FrameId e = Edit();
    // The hint is given as a coded text, so PumpTexts runs before anything about it is checked.
    const std::wstring coded = TextEncode(2201);
    FrameSend(e, 76, reinterpret_cast<intptr_t>(coded.c_str()), 0);
    PumpTexts();
    Step(0.016f);
    EXPECT_EQ(Text(e), L"") << "the hint is not the text";
    EXPECT_EQ(CtlEditGetTextLength(e), 0u);
    FrameSetFocus(e);
    // Nothing was typed or selected, so there is no text of the edit's own to copy; what reaches
    // the clipboard is the hint.
    PressKey(67, kFrameModCtrl);
    Array<wchar_t> clip;
    ClipboardGetText(64, &clip);
    EXPECT_EQ(std::wstring(clip.Data()), L"Name here") << "while shown the hint is what is copied";
    TypeText(L"x");
    // Once there is a text, copying takes the selection again, so everything is selected first.
    PressKey(65, kFrameModCtrl);
    PressKey(67, kFrameModCtrl);
    Array<wchar_t> again;
    ClipboardGetText(64, &again);
    EXPECT_EQ(std::wstring(again.Data()), L"x");
}

TEST_F(CtlEditTest, AClickPlacesTheCaretAndShiftExtends) {
    const FrameId e = Edit(0x2000000);
    CtlEditSetText(e, L"abcdef");
    Step(0.016f);
    const FrameRect r = FrameGetFrameRect(e);
    MoveTo(r.x1 - 50 + 1, (r.y1 + r.y2) / 2); // outside: nothing happens there
    MoveTo(r.x1 + 1, (r.y1 + r.y2) / 2);
    Press(0);
    Release(0);
    TypeText(L"<");
    EXPECT_EQ(Text(e), L"<abcdef") << "a click at the left edge puts the caret at 0";
    MoveTo(r.x2 - 1, (r.y1 + r.y2) / 2);
    Press(0);
    Release(0);
    TypeText(L">");
    EXPECT_EQ(Text(e), L"<abcdef>") << "beyond the text: the end";
    // Inside the text: the nearest character boundary, measured in client coordinates.
    FrameTextArgs a{};
    a.rect = FrameRect{0, 0, 1000, 1000};
    a.layoutFlags = kFrameTextSingleLine;
    a.style = -1;
    a.maxChars = 0xFFFFFFFFu;
    // Measuring "<ab" on a single line gives the x of the boundary between "b" and "c". The client
    // area starts after the left margin, so the margin is added. The extra half unit falls inside
    // "c" but is still nearest to that boundary, index 3.
    const float w3 = FrameMeasureText(e, L"<ab", &a).w;
    const FrameMargins m = FrameGetMargins(e);
    MoveTo(r.x1 + m.left + w3 + 0.5f, (r.y1 + r.y2) / 2);
    Press(0);
    Release(0);
    TypeText(L"|");
    EXPECT_EQ(Text(e), L"<ab|cdef>");
}

// These cases each break one rule of the control, and IsAsserted looks them up by name. Reporting
// to the input method, 0x20000, may not be combined with the password style 0x1000000.
HV_CHILD_CASE(CtlEditImeReportWithPassword) {
    UiHarnessChild h;
    h.Create(&CtlEditProc, 0x20000 | 0x1000000);
}
// Normalising blanks needs a character class beside it; the tests above use it together with
// 0x2000.
HV_CHILD_CASE(CtlEditNormaliseWithoutClass) {
    UiHarnessChild h;
    h.Create(&CtlEditProc, 0x100000);
}
// The class is given here, but 0x400000 removes all blanks, which contradicts reducing them to
// single ones.
HV_CHILD_CASE(CtlEditNormaliseAndRemoveBlanks) {
    UiHarnessChild h;
    h.Create(&CtlEditProc, 0x100000 | 0x400000 | 0x2000);
}
// The maximum counts the terminator, so 0 would leave no room even for an empty text.
HV_CHILD_CASE(CtlEditZeroMaximum) {
    UiHarnessChild h;
    FrameSend(h.Create(&CtlEditProc), 74, 0, 0);
}
HV_CHILD_CASE(CtlEditSelectionBeyondText) {
    UiHarnessChild h;
    // The text has two characters, so 2 is the last valid position and 3 lies beyond it.
    FrameId f = h.Create(&CtlEditProc);
    CtlEditSetText(f, L"ab");
    CtlEditSetSelection(f, 3, 0);
}
HV_CHILD_CASE(CtlEditTextWithoutBuffer) { CtlEditGetText(1, 4, nullptr); }

TEST(CtlEditMisuse, IsAsserted) {
    // Each entry pairs the name of a child case with the source and number of the assertion
    // expected to stop it. The names must match those given to HV_CHILD_CASE, and the numbers must
    // follow any change to the control's assertions.
    HvExpectAsserts({{"CtlEditImeReportWithPassword", "CtlEdit", 10},
                     {"CtlEditNormaliseWithoutClass", "CtlEdit", 11},
                     {"CtlEditNormaliseAndRemoveBlanks", "CtlEdit", 12},
                     {"CtlEditZeroMaximum", "CtlEdit", 430},
                     {"CtlEditSelectionBeyondText", "CtlEdit", 440},
                     {"CtlEditTextWithoutBuffer", "CtlEdit", 500}});
}

} // namespace
