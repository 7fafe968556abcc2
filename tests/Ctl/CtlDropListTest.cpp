// The drop-down list: the first selection, choices and their notifications, the popup and its
// placement, hover selection, keys and type-ahead on the harness clock, disabled items, sorting
// that keeps the selected item, undecoded items, and the fallback painting.
#include "tests/support/UiHarness.h"

#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlList.h"

#include <cstdlib>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace ctl_ctl_drop_list_test {

namespace {

constexpr TextId kApple = 6401, kBanana = 6402, kCherry = 6403, kBlueberry = 6404;
// Left out of StringSource, so an item with this text stays undecoded until a test loads
// kLateSource.
constexpr TextId kLate = 11401; // of a string file the archive gets only when loaded
const char kLateSource[] = "language 0\n11401 Damson\n";

bool Near(uint32_t a, uint32_t b) {
    // Compares the four bytes of the colours one by one and allows a difference of 8 in each: 0x60
    // against 0x68 passes, 0x60 against 0x69 does not. The casts to int keep the subtraction from
    // wrapping below zero.
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 8) return false;
    return true;
}

// Sorts by decoded text, byte order.
uint32_t ByText(const wchar_t* a, uint32_t, const wchar_t* b, uint32_t) { return StrCompareW(a, b) > 0 ? 1 : 0; }
// Sorts by value, largest first.
uint32_t ByValueDown(const wchar_t*, uint32_t a, const wchar_t*, uint32_t b) { return a < b ? 1 : 0; }

class CtlDropListTest : public UiHarness {
protected:
    // The mixed case matters to the sorting test: in byte order capitals come before small
    // letters, so Banana and Blueberry sort ahead of apple.
    std::string StringSource() const override {
        return "language 0\n"
               "1 OK\n"
               "6401 apple\n"
               "6402 Banana\n"
               "6403 cherry\n"
               "6404 Blueberry\n";
    }
    // The creation argument: coded texts, each with its terminator, then an empty text.
    static std::wstring Sequence(std::initializer_list<TextId> ids) {
        std::wstring out;
        for (TextId id : ids) {
            out += TextEncode(id);
            out.push_back(0);
        }
        // This extra terminator is the empty text that ends the list. Two ids give text, 0, text,
        // 0, 0.
        out.push_back(0);
        return out;
    }
    FrameId Drop(uint32_t style, const std::wstring* texts, float y = 400) {
        FrameId f = CreateAt(&CtlDropListProc, FrameRect{100, y, 300, y + 20}, style, 6,
                             texts ? reinterpret_cast<intptr_t>(texts->c_str()) : 0);
        // Texts are decoded some time after they are added, so this waits for them before a test
        // reads any item.
        PumpTexts();
        return f;
    }
    static std::wstring ItemText(FrameId f, uint32_t i) {
        // Preset to "?" so that a call that writes nothing can be told from one that writes an
        // empty text.
        wchar_t buffer[32] = L"?";
        CtlDropListGetItemText(f, i, 32, buffer);
        return buffer;
    }
    static std::vector<std::wstring> Items(FrameId f) {
        std::vector<std::wstring> out;
        for (uint32_t i = 0; i < CtlDropListGetCount(f); ++i) out.push_back(ItemText(f, i));
        return out;
    }
    static FrameId Popup(FrameId f) { return FrameGetChild(f, 0); }
    // The item indices carried by the choice notifications (6), in the order they arrived.
    static std::vector<intptr_t> Changes(FrameId f) {
        std::vector<intptr_t> out;
        for (const UiNotice& n : NoticesOf(6, f)) out.push_back(n.wparam);
        return out;
    }
    // The centre of popup row r (rows one font height each from the popup's top).
    static FramePoint RowPoint(FrameId f, int32_t r) {
        // The popup's rectangle is only current after a layout pass. Rows are counted down from
        // y2, the upper edge: with y2 at 400 and a font height of 20, the centre of row 2 is 400 -
        // 2.5 * 20 = 350.
        FrameLayoutPass();
        const FrameRect p = FrameGetFrameRect(Popup(f));
        const float F = FrameGetFontHeight(Popup(f));
        return FramePoint{(p.x1 + p.x2) / 2, p.y2 - (float(r) + 0.5f) * F};
    }
};

TEST_F(CtlDropListTest, TheFirstSelectionAndWhatNotifies) {
    const std::wstring seq = Sequence({kApple, kBanana, kCherry});
    FrameId withTexts = Drop(0, &seq);
    EXPECT_EQ(CtlDropListGetSel(withTexts), 0) << "created with texts: item 0 at once";
    EXPECT_EQ(Items(withTexts), (std::vector<std::wstring>{L"apple", L"Banana", L"cherry"}));
    FrameId empty = Drop(0, nullptr, 300);
    CtlDropListAddItem(empty, TextEncode(kApple), 10);
    CtlDropListAddItem(empty, TextEncode(kBanana), 20);
    PumpTexts();
    EXPECT_EQ(CtlDropListGetSel(empty), -1) << "created empty: nothing until chosen";
    EXPECT_EQ(CtlDropListGetItemData(empty, 1), 20u);
    CtlDropListSetItemData(empty, -1, 21);
    EXPECT_EQ(CtlDropListGetItemData(empty, 1), 21u) << "-1 names the last item";
    // The selection is moved to 1 and back to 0, so the check below also covers real changes of
    // selection made by message 81.
    CtlSend81(empty, 1);
    CtlSend81(empty, 0);
    EXPECT_EQ(CtlDropListGetSel(empty), 0);
    EXPECT_TRUE(NoticesOf(6).empty()) << "message 81 never notifies";

    // User choices: a press opens (8), a click on a row chooses (6) and closes (7).
    ClickOn(withTexts);
    ASSERT_TRUE(CtlDropListIsOpen(withTexts));
    EXPECT_EQ(NoticesOf(8, withTexts).size(), 1u);
    Step(0.016f); // the popup's rows are placed by its first draw pass
    const FramePoint r2 = RowPoint(withTexts, 2);
    MoveTo(r2.x, r2.y);
    Press(0);
    Release(0);
    EXPECT_FALSE(CtlDropListIsOpen(withTexts));
    EXPECT_EQ(CtlDropListGetSel(withTexts), 2);
    EXPECT_EQ(Changes(withTexts), (std::vector<intptr_t>{2}));
    EXPECT_EQ(NoticesOf(7, withTexts).size(), 1u);
    // Choosing the selected item again does not notify.
    ClickOn(withTexts);
    Step(0.016f);
    // Worked out again because the popup has been opened anew since the last point was taken.
    const FramePoint again = RowPoint(withTexts, 2);
    MoveTo(again.x, again.y);
    Press(0);
    Release(0);
    EXPECT_EQ(Changes(withTexts), (std::vector<intptr_t>{2}));
    // A second press on the field closes the popup.
    ClickOn(withTexts);
    ClickOn(withTexts);
    EXPECT_FALSE(CtlDropListIsOpen(withTexts));
    CtlCmd72(withTexts);
    EXPECT_EQ(CtlDropListGetCount(withTexts), 0u);
    EXPECT_EQ(CtlDropListGetSel(withTexts), -1);
}

TEST_F(CtlDropListTest, ThePopupOpensBelowUnlessThatLeavesTheRoot) {
    const std::wstring seq = Sequence({kApple, kBanana, kCherry});
    // At y 400 there is room for three rows beneath the field; at y 10 there are only 10 units
    // down to the root's edge, so the popup has to go above.
    struct Case {
        float y;
        bool below;
    } cases[] = {{400, true}, {10, false}};
    for (const Case& c : cases) {
        FrameId f = Drop(0, &seq, c.y);
        CtlCmd79(f);
        Step(0.016f);
        FrameLayoutPass();
        ASSERT_TRUE(CtlDropListIsOpen(f));
        const FrameRect field = FrameGetFrameRect(f), popup = FrameGetFrameRect(Popup(f));
        if (c.below) EXPECT_EQ(popup.y2, field.y1) << "against the field's y1 edge";
        else EXPECT_EQ(popup.y1, field.y2) << "against the field's y2 edge";
        EXPECT_EQ(popup.x1, field.x1);
        EXPECT_EQ(popup.x2, field.x2) << "as wide as the field with its button";
        EXPECT_EQ(popup.y2 - popup.y1, 3 * FrameGetFontHeight(f)) << "three rows";
        // The list size limits the popup's height to the rows that fit.
        CtlDropListSetListSize(f, 2 * FrameGetFontHeight(f) + 1);
        Step(0.016f);
        FrameLayoutPass();
        const FrameRect limited = FrameGetFrameRect(Popup(f));
        // The limit was set to two rows plus one unit, and only whole rows count: with a font
        // height of 20, a limit of 41 gives a popup 40 high.
        EXPECT_EQ(limited.y2 - limited.y1, 2 * FrameGetFontHeight(f));
        CtlCmd73(f);
        EXPECT_FALSE(CtlDropListIsOpen(f));
        FrameDestroy(f);
    }
}

TEST_F(CtlDropListTest, HoverSelectsInThePopupAndAReleaseChooses) {
    const std::wstring seq = Sequence({kApple, kBanana, kCherry});
    FrameId f = Drop(0, &seq);
    ClickOn(f);
    Step(0.016f);
    const FramePoint r1 = RowPoint(f, 1);
    MoveTo(r1.x, r1.y);
    int32_t sel = -1;
    // Message 80 sent to the popup reports the popup's own selection through lp. It is separate
    // from the field's selection, which changes only when a row is chosen.
    FrameSend(Popup(f), 80, 0, reinterpret_cast<intptr_t>(&sel));
    EXPECT_EQ(sel, 1) << "the row under the pointer is selected in the popup";
    EXPECT_EQ(CtlDropListGetSel(f), 0) << "but not chosen";
    // Press on the field, drag onto a row, release there.
    ClickOn(f);
    ASSERT_FALSE(CtlDropListIsOpen(f));
    // The button stays down from here to the release over row 2. The popup therefore has to open
    // on the press, and the release alone has to make the choice.
    PressOn(f);
    ASSERT_TRUE(CtlDropListIsOpen(f));
    Step(0.016f);
    const FramePoint r2 = RowPoint(f, 2);
    MoveTo(r2.x, r2.y);
    FrameSend(Popup(f), 80, 0, reinterpret_cast<intptr_t>(&sel));
    EXPECT_EQ(sel, 2);
    Release(0);
    EXPECT_FALSE(CtlDropListIsOpen(f));
    EXPECT_EQ(CtlDropListGetSel(f), 2);
}

TEST_F(CtlDropListTest, KeysAndTypeAheadOnTheClock) {
    const std::wstring seq = Sequence({kApple, kBanana, kCherry, kBlueberry});
    FrameId f = Drop(kCtlDropListStyleKeys, &seq);
    FrameSetFocus(f);
    PressKey(29);
    EXPECT_FALSE(CtlDropListIsOpen(f)) << "up does not open";
    PressKey(28);
    ASSERT_TRUE(CtlDropListIsOpen(f)) << "down opens";
    EXPECT_EQ(NoticesOf(8, f).size(), 1u);
    EXPECT_EQ(CtlDropListGetSel(f), 0) << "and moves nothing yet";
    PressKey(28);
    PressKey(28);
    // The first down key only opened the popup, so the two after it give exactly two
    // notifications, for items 1 and 2.
    EXPECT_EQ(Changes(f), (std::vector<intptr_t>{1, 2}));
    struct Step_ {
        uint32_t key;
        float wait;
        int32_t selected;
    } steps[] = {
        {'B', 0.0f, 1},  // "b" -> Banana (case of A-Z ignored)
        {'L', 0.5f, 3},  // "bl" -> Blueberry, half a second later
        {'A', 1.2f, 0},  // the buffer was cleared a second after the last key: "a" -> apple
        {'X', 0.0f, 0},  // "ax": nothing begins so: the selection stays
        {'C', 1.2f, 2},  // "c" -> cherry
    };
    // The wait comes before the key. Half a second keeps the typed text, so B then L searches for
    // "bl"; 1.2 seconds is past the one-second limit and starts a new search. "b" fits items 1 and
    // 3, and the first one wins.
    for (const Step_& s : steps) {
        if (s.wait > 0) Advance(s.wait);
        PressKey(s.key);
        EXPECT_EQ(CtlDropListGetSel(f), s.selected) << char(s.key);
    }
    int32_t sel = -1;
    FrameSend(Popup(f), 80, 0, reinterpret_cast<intptr_t>(&sel));
    EXPECT_EQ(sel, 2) << "the popup follows";
    PressKey(kCtlKeyEscape);
    EXPECT_FALSE(CtlDropListIsOpen(f));
    // Closed, type-ahead does nothing.
    PressKey('A');
    EXPECT_EQ(CtlDropListGetSel(f), 2);
    // Losing the focus closes the popup.
    CtlCmd79(f);
    ASSERT_TRUE(CtlDropListIsOpen(f));
    // Makes sure the field still holds the focus, since otherwise clearing it would not be a loss
    // and the next check would prove nothing.
    EXPECT_EQ(Focus(), f);
    FrameSetFocus(0);
    EXPECT_FALSE(CtlDropListIsOpen(f));
}

TEST_F(CtlDropListTest, DisabledItemsCannotBeChosen) {
    FrameId f = Drop(kCtlDropListStyleKeys, nullptr);
    CtlDropListAddItem(f, TextEncode(kApple), 0);
    CtlDropListAddDisabledItem(f, TextEncode(kBanana), 0);
    CtlDropListAddItem(f, TextEncode(kCherry), 0);
    PumpTexts();
    // A list created empty has no selection, so item 0 is selected here to give the click and the
    // keys a known start.
    CtlSend81(f, 0);
    FrameSetFocus(f);
    CtlCmd79(f);
    Step(0.016f);
    const FramePoint r1 = RowPoint(f, 1);
    MoveTo(r1.x, r1.y);
    Press(0);
    Release(0);
    EXPECT_EQ(CtlDropListGetSel(f), 0) << "a click on a disabled row chooses nothing";
    // The test does not fix whether a click on a disabled row leaves the popup open. Opening it
    // only when closed gives the keys the same starting state either way.
    if (!CtlDropListIsOpen(f)) CtlCmd79(f);
    PressKey(28);
    EXPECT_EQ(CtlDropListGetSel(f), 2) << "keys step over it";
    PressKey(31);
    EXPECT_EQ(CtlDropListGetSel(f), 0);
}

TEST_F(CtlDropListTest, SortingKeepsTheSelectedItem) {
    FrameId f = Drop(0, nullptr);
    const TextId ids[] = {kCherry, kApple, kBlueberry, kBanana};
    // The values record the order of adding: cherry 1, apple 2, Blueberry 3, Banana 4. Largest
    // first therefore gives the same order as sorting by text, and a value of 4 at index 0 shows
    // that the data moved with its item.
    for (uint32_t i = 0; i < 4; ++i) CtlDropListAddItem(f, TextEncode(ids[i]), i + 1);
    PumpTexts();
    CtlSend81(f, 0); // cherry
    CtlSend82(f, reinterpret_cast<intptr_t>(&ByText));
    EXPECT_EQ(Items(f), (std::vector<std::wstring>{L"Banana", L"Blueberry", L"apple", L"cherry"}));
    EXPECT_EQ(ItemText(f, uint32_t(CtlDropListGetSel(f))), L"cherry") << "the selection follows its item";
    CtlSend82(f, reinterpret_cast<intptr_t>(&ByValueDown));
    EXPECT_EQ(Items(f), (std::vector<std::wstring>{L"Banana", L"Blueberry", L"apple", L"cherry"}));
    EXPECT_EQ(CtlDropListGetItemData(f, 0), 4u);
    EXPECT_EQ(ItemText(f, uint32_t(CtlDropListGetSel(f))), L"cherry");
    // A language change decodes every item again; each decoded text sorts again.
    CtlSend82(f, reinterpret_cast<intptr_t>(&ByText));
    CtlSend81(f, 1); // Blueberry
    FrameLanguageSet(0, 1);
    PumpTexts();
    EXPECT_EQ(Items(f), (std::vector<std::wstring>{L"Banana", L"Blueberry", L"apple", L"cherry"}));
    EXPECT_EQ(ItemText(f, uint32_t(CtlDropListGetSel(f))), L"Blueberry");
    EXPECT_TRUE(NoticesOf(6, f).empty()) << "sorting never notifies";
    // Larger lists come out sorted.
    FrameId big = Drop(0, nullptr, 200);
    // (i * 7) % 4 runs 0, 3, 2, 1 and repeats, so each of the four texts is added ten times. The
    // check below has to accept equal neighbours.
    for (uint32_t i = 0; i < 40; ++i) CtlDropListAddItem(big, TextEncode(ids[(i * 7) % 4]), i);
    PumpTexts();
    CtlSend82(big, reinterpret_cast<intptr_t>(&ByText));
    const std::vector<std::wstring> sorted = Items(big);
    for (size_t i = 1; i < sorted.size(); ++i) EXPECT_LE(StrCompareW(sorted[i - 1].c_str(), sorted[i].c_str()), 0);
}

TEST_F(CtlDropListTest, UndecodedItemsShowNothingAndGiveAnEmptyText) {
    FrameId f = Drop(0, nullptr);
    CtlDropListAddItem(f, TextEncode(kLate), 0);
    CtlDropListAddItem(f, TextEncode(kApple), 0);
    Step(0.016f);
    // Empty rather than the preset "?", so the call does write a text for an item that is not
    // decoded yet.
    EXPECT_EQ(ItemText(f, 0), L"");
    CtlSend81(f, 0);
    Step(0.016f);
    EXPECT_TRUE(Models(f, 6).empty()) << "nothing drawn for an undecoded selected item";
    const float F = FrameGetFontHeight(f);
    // The height comes from the font and not from the text, so the field keeps its size while the
    // selected item is undecoded.
    EXPECT_EQ(FrameCalcSize(f, FrameSize{500, 500}).h, F);
    LoadStrings(kLateSource);
    PumpTexts();
    EXPECT_EQ(ItemText(f, 0), L"Damson");
    EXPECT_FALSE(Models(f, 6).empty());
}

TEST_F(CtlDropListTest, TheFallbackPaintingShowsTheOpenState) {
    const std::wstring seq = Sequence({kApple});
    FrameId f = Drop(0, &seq);
    Step(0.016f);
    // Collects the colours of the models in element 0 in drawing order. It is called again after
    // each repaint, because the models change with the state.
    auto colours = [&] {
        std::vector<uint32_t> out;
        for (const UiModel& m : Models(f, 0)) out.push_back(m.texel);
        return out;
    };
    std::vector<uint32_t> closed = colours();
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_TRUE(Near(closed[0], kCtlDropListFieldColour));
    EXPECT_TRUE(Near(closed[1], kCtlDropListButtonColour));
    CtlCmd79(f);
    Step(0.016f);
    std::vector<uint32_t> open = colours();
    // Fatal on purpose, as the next line reads index 1. The field's quad comes first and the
    // button's second; the open state is checked on the button.
    ASSERT_EQ(open.size(), 2u);
    EXPECT_TRUE(Near(open[1], kCtlDropListButtonOpenColour));
}

} // namespace

} // namespace ctl_ctl_drop_list_test
