// The auto-complete edit: the entries and their generations, filtering and inline completion,
// the arrow keys through the rows and back to the typed text, closing on focus loss and on an
// empty text, the list's placement, and malformed strings from outside.
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextSelectable.h"

#include <string>
#include <vector>

namespace {

constexpr TextId kName = 6510; // a template that shows its literal argument

class CtlEditAutoCompleteTest : public UiHarness {
protected:
    // The template shows its argument unchanged, so the text a row decodes to is exactly the
    // string a test passed to Name.
    std::string StringSource() const override { return "language 0\n1 OK\n6510 %str1%\n"; }

    // Supplied names must be coded texts like this one; a plain string such as "plain" gets no
    // row, as MalformedStringsAreLeftOut shows.
    static std::wstring Name(const wchar_t* text) { return TextEncodeParams(kName, 7u, text, 0u); }
    FrameId Edit(uint32_t style = 0, float y = 300) {
        FrameId f = CreateAt(&CtlEditAutoCompleteProc, FrameRect{100, y, 300, y + 20}, style, 7);
        Step(0.016f);
        return f;
    }
    // Packs the names into one block, each ended by a zero, and sends it as message 82. The size
    // is in characters and includes the terminators, so an empty name adds one character. The
    // record points into the local block, so the send has to happen before this scope ends.
    static void Supply(FrameId edit, const std::vector<std::wstring>& names) {
        std::wstring block;
        for (const std::wstring& n : names) {
            block += n;
            block.push_back(0);
        }
        const CtlAutoCompleteStrings rec{block.c_str(), 0, uint32_t(block.size())};
        FrameSend(edit, 82, reinterpret_cast<intptr_t>(&rec), 0);
    }
    static FrameId ListOf(FrameId edit) { return FrameGetChild(edit, 0); }
    static std::wstring Text(FrameId edit) {
        // The "?" makes a read that wrote nothing differ from an empty text.
        wchar_t buffer[64] = L"?";
        CtlEditGetText(edit, 64, buffer);
        return buffer;
    }
    // The rows {id, decoded text, shown} in list order.
    struct Row {
        uint32_t id;
        std::wstring text;
        bool shown;
        bool operator==(const Row& o) const { return id == o.id && text == o.text && shown == o.shown; }
    };
    // Reads the list through its own search calls: the first row, then the row after the last id
    // found, until the search gives back frame 0. A closed list yields no rows, the same as an
    // open list that is empty.
    static std::vector<Row> Rows(FrameId edit) {
        std::vector<Row> out;
        const FrameId list = ListOf(edit);
        if (!list) return out;
        FrameId row = 0;
        uint32_t id = 0;
        CtlFrameListFindFrame(list, kCtlFrameListFindFirst, 0, &row, &id);
        while (row) {
            Array<wchar_t> t;
            CtlGetText75(row, &t);
            // An array without elements becomes an empty string instead of having its data pointer
            // read.
            out.push_back(Row{id, t.Count() ? std::wstring(t.Data()) : L"", FrameIsShown(row) != 0});
            CtlFrameListFindFrame(list, kCtlFrameListFindNext, id, &row, &id);
        }
        return out;
    }
    // Keeps list order, so shown[0] is the first visible row, the one that inline completion and
    // the first Down press take.
    static std::vector<std::wstring> ShownTexts(FrameId edit) {
        std::vector<std::wstring> out;
        for (const Row& r : Rows(edit))
            if (r.shown) out.push_back(r.text);
        return out;
    }
    // Adds one to the row's id because 0 is itself a valid id: row 0 reads as 1, and 0 is left to
    // mean that nothing is selected.
    static uint32_t SelectedRow(FrameId edit) {
        CtlFrameListSelection s{0, 0};
        CtlFrameListGetSelection(ListOf(edit), &s);
        return s.selected ? s.childId + 1 : 0;
    }
};

TEST_F(CtlEditAutoCompleteTest, EntriesKeepTheirRowsAcrossSupplies) {
    FrameId edit = Edit(kCtlAutoCompleteStyleAlways);
    Supply(edit, {Name(L"abc"), Name(L"Abd"), Name(L"xyz")});
    FrameSetFocus(edit);
    ASSERT_NE(ListOf(edit), 0u) << "style 0x4000000 opens the list on focus";
    PumpTexts();
    const std::vector<Row> before = Rows(edit);
    ASSERT_EQ(before.size(), 3u);
    // The order and the ASCII case change and an empty string is added, yet no row may appear,
    // vanish or move. Rows are compared without another PumpTexts, since kept rows already have
    // their text.
    Supply(edit, {Name(L"xyz"), Name(L"ABC"), Name(L"abd"), L""});
    EXPECT_EQ(Rows(edit), before) << "the same strings (in any ASCII case) keep their rows and ids";
    Supply(edit, {Name(L"abc"), Name(L"new")});
    PumpTexts();
    std::vector<uint32_t> ids;
    std::vector<std::wstring> texts;
    for (const Row& r : Rows(edit)) {
        ids.push_back(r.id);
        texts.push_back(r.text);
    }
    ASSERT_EQ(ids.size(), 2u) << "strings dropped from the supply lose their rows";
    // The old id is looked up by text and the new ids are checked in either order, so the test
    // does not depend on how the list sorts. The new entry must get 3 although two rows have just
    // been dropped.
    std::vector<uint32_t> old;
    for (const Row& r : before)
        if (r.text == L"abc") old.push_back(r.id);
    EXPECT_TRUE(ids[0] == old[0] || ids[1] == old[0]) << "abc keeps its id";
    EXPECT_EQ(std::max(ids[0], ids[1]), 3u) << "a new entry takes the next id";
}

TEST_F(CtlEditAutoCompleteTest, TypingFiltersAndCompletesInline) {
    FrameId edit = Edit();
    Supply(edit, {Name(L"abc"), Name(L"Abd"), Name(L"xyz")});
    FrameSetFocus(edit);
    EXPECT_EQ(ListOf(edit), 0u) << "no list for an empty text";
    TypeText(L"a");
    ASSERT_NE(ListOf(edit), 0u);
    PumpTexts();
    // The expected completion is taken from the list itself: typed "ab" fits both names, and the
    // row on top decides whether the edit then reads "abc" or "Abd".
    const std::vector<std::wstring> shown = ShownTexts(edit);
    ASSERT_EQ(shown.size(), 2u) << "abc and Abd begin with a";
    TypeText(L"b");
    EXPECT_EQ(ShownTexts(edit), shown);
    EXPECT_EQ(Text(edit), shown[0]) << "completed to the first row in sort order (its own case)";
    // The added letters are selected: a deletion takes them and does not complete again.
    PressKey(18);
    EXPECT_EQ(Text(edit), shown[0].substr(0, 2));
    EXPECT_EQ(SelectedRow(edit), 0u);
    // With the completion gone, this press removes a typed letter, leaving one. The "x" that
    // follows makes a text that no entry begins with, so the rows are all hidden.
    PressKey(18);
    EXPECT_EQ(Text(edit), shown[0].substr(0, 1));
    TypeText(L"x");
    EXPECT_EQ(Text(edit), shown[0].substr(0, 1) + L"x") << "nothing to complete";
    EXPECT_TRUE(ShownTexts(edit).empty());
    // Emptying the text closes the list.
    PressKey(18);
    PressKey(18);
    EXPECT_EQ(Text(edit), L"");
    EXPECT_EQ(ListOf(edit), 0u);
}

TEST_F(CtlEditAutoCompleteTest, ArrowKeysWalkTheRowsAndComeBack) {
    FrameId edit = Edit();
    Supply(edit, {Name(L"abc"), Name(L"Abd"), Name(L"xyz")});
    FrameSetFocus(edit);
    TypeText(L"a");
    PumpTexts();
    const std::vector<std::wstring> shown = ShownTexts(edit);
    ASSERT_EQ(shown.size(), 2u);
    // The presses continue from one another and run in a ring of three places: the typed "a", the
    // first row and the second row. Key 28 goes down and 31 goes up. The third Down leaves the
    // last row and restores "a" with no selection, and the next Up enters the ring from the
    // bottom.
    struct Case {
        uint32_t key;
        std::wstring text;
        bool selected;
    } cases[] = {{28, shown[0], true}, {28, shown[1], true}, {28, L"a", false},
                 {31, shown[1], true}, {31, shown[0], true}, {31, L"a", false}};
    for (const Case& c : cases) {
        PressKey(c.key);
        EXPECT_EQ(Text(edit), c.text) << c.key;
        EXPECT_EQ(SelectedRow(edit) != 0, c.selected) << c.key;
    }
    // Choosing a row with the mouse takes its text and closes the list.
    PressKey(28);
    // Down has put shown[0] into the edit. The click goes to the last shown row instead, so the
    // expected shown[1] can only come from the click.
    Step(0.016f);
    FrameId row = 0;
    CtlFrameListFindShownFrame(ListOf(edit), kCtlFrameListFindLast, 0, &row, nullptr);
    ASSERT_NE(row, 0u);
    ClickOn(row);
    EXPECT_EQ(Text(edit), shown[1]);
    EXPECT_EQ(ListOf(edit), 0u);
}

TEST_F(CtlEditAutoCompleteTest, TheListOpensBelowAndClosesOnFocusLoss) {
    // At y 300 there is room under the edit. At y 5 the list would have five units beneath the
    // edit, so it opens above. Coordinates run upward: below means that the list's top, y2, meets
    // the edit's bottom, y1.
    struct Case {
        float y;
        bool below;
    } cases[] = {{300, true}, {5, false}};
    for (const Case& c : cases) {
        FrameId edit = Edit(kCtlAutoCompleteStyleAlways, c.y);
        Supply(edit, {Name(L"abc"), Name(L"Abd")});
        FrameSetFocus(edit);
        PumpTexts();
        Step(0.016f);
        FrameLayoutPass();
        const FrameId list = ListOf(edit);
        ASSERT_NE(list, 0u);
        const FrameRect e = FrameGetFrameRect(edit), l = FrameGetFrameRect(list);
        if (c.below) EXPECT_EQ(l.y2, e.y1);
        else EXPECT_EQ(l.y1, e.y2);
        EXPECT_EQ(l.x1, e.x1);
        EXPECT_EQ(l.x2, e.x2);
        FrameSetFocus(0);
        EXPECT_EQ(ListOf(edit), 0u) << "losing the focus closes the list";
        FrameDestroy(edit);
    }
}

TEST_F(CtlEditAutoCompleteTest, MalformedStringsAreLeftOut) {
    FrameId edit = Edit(kCtlAutoCompleteStyleAlways);
    const std::wstring good = Name(L"abc");
    // A string that is not a coded text, and a block whose last string has no terminator.
    std::wstring block = L"plain";
    block.push_back(0);
    block += good;
    block.push_back(0);
    block += L"cut";
    // The size stops right after "cut". The zero that c_str() adds lies outside it, so the last
    // string is unterminated as far as the record says.
    const CtlAutoCompleteStrings rec{block.c_str(), 0, uint32_t(block.size())};
    FrameSend(edit, 82, reinterpret_cast<intptr_t>(&rec), 0);
    FrameSetFocus(edit);
    PumpTexts();
    ASSERT_EQ(Rows(edit).size(), 1u);
    EXPECT_EQ(Rows(edit)[0].text, L"abc");
    EXPECT_EQ(LogCount(L"not coded texts"), 1u);
}

} // namespace
