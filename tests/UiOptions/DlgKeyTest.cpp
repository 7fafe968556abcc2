// The key-binding page: the sorted action list, the keys of an action, binding (a key moves
// from the action it had), removing, key 116, defaults and revert, table entries from the
// preferences that name no action, and the action list's scrolling. Keys are pressed through the
// harness into the key capture box.
#include "tests/UiOptions/UiOptionsSupport.h"

#include "Const/ConstGenerated.h"
#include "Const/ConstKey.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrTest.h"
#include "Ui/Dialogs/DlgKey.h"
#include "Ui/Dialogs/DlgTest.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class DlgKeyTest : public OptionsHarness {
public:
    std::string StringSource() const override {
        std::string s = OptionsHarness::StringSource();
        // Action 128 sorts last; the others in code order.
        s += "1417 Zeta\n1418 About128\n";
        for (uint32_t a = 1; a < kConstKeyActionsCount; ++a) {
            const uint32_t name = kConstKeyActions[a].name, about = kConstKeyActions[a].description;
            if (name != 1417) s += std::to_string(name) + " A" + std::to_string(100000 + a) + "\n";
            if (about != 1418) s += std::to_string(about) + " About" + std::to_string(a) + "\n";
        }
        for (uint32_t id = 1500; id < 1620; ++id) s += std::to_string(id) + " K" + std::to_string(id) + "\n";
        s += "8 %str1%\n164 Does %str1%\n165 Nothing\n";
        for (uint32_t id : {167u, 168u, 169u, 20u, 21u, 41930u, 41982u, 38703u})
            s += std::to_string(id) + " T" + std::to_string(id) + "\n";
        return s;
    }

    FrameId Open() {
        page = CreateAt(&DlgKeyProc, FrameRect{0, 0, 700, 500}, 0, 8, 0, L"Keys");
        Step(0.016f);
        PumpTexts();
        Step(0.016f);
        return page;
    }
    FrameId Of(uint32_t id) const { return FrameGetChild(page, id); }
    FrameId Actions() const { return CtlViewGetContent(Of(kDlgKeyChildActions)); }
    void SelectAction(uint32_t action) {
        CtlSend88(Actions(), action);
        Step(0.016f);
        ASSERT_EQ(DlgKeyGetAction(), action);
    }
    // A key pressed in the capture field. Writing the table installs it in the toolkit, which
    // then delivers bound keys as their actions: the tests press physical codes.
    void Press(uint32_t key) {
        uint32_t identity[kFrameKeyBindingCount];
        for (uint32_t k = 0; k < kFrameKeyBindingCount; ++k) identity[k] = k;
        FrameKeyBindingsSet(kFrameKeyBindingCount, identity);
        FrameSetFocus(Of(kDlgKeyChildCapture));
        PressKey(key);
        Step(0.016f);
    }
    void Click(uint32_t id) {
        ASSERT_TRUE(Enabled(Of(id))) << id;
        FrameNotify(Of(id), 6, 0, 0);
        Step(0.016f);
    }
    // The keys list 5 shows.
    std::vector<uint32_t> Keys() const {
        std::vector<uint32_t> out;
        const FrameId list = Of(kDlgKeyChildKeys);
        const int32_t rows = int32_t(CtlGet77(list));
        for (int32_t r = 0; r < rows; ++r) {
            CtlListFieldDef f{};
            f.mask = kCtlListMaskValue;
            f.row = r;
            CtlSend76(list, reinterpret_cast<intptr_t>(&f));
            out.push_back(f.value);
        }
        return out;
    }
    static uint32_t Stored(uint32_t key) { return PrGetKeyBindings()[key]; }
    static bool Logged(const std::string& text) {
        const std::wstring wide(text.begin(), text.end());
        for (const std::wstring& line : LogLines())
            if (line.find(wide) != std::wstring::npos) return true;
        return false;
    }

    FrameId page = 0;
};

// The default table binds key 21 to action 128 and key 0 to 137.
TEST_F(DlgKeyTest, TheActionListIsSortedAndShowsTheKeysOfAnAction) {
    ASSERT_EQ(ConstKeyGetDefaults()[21], 128u);
    Open();
    EXPECT_EQ(DlgKeyGetAction(), 128u) << "the first action is chosen";
    EXPECT_EQ(Keys(), (std::vector<uint32_t>{21}));
    // Sorted by text: "Zeta" (128) goes last.
    uint32_t first = 0, last = 0;
    CtlFrameListFindFrame(Actions(), kCtlFrameListFindFirst, 0, nullptr, &first);
    CtlFrameListFindFrame(Actions(), kCtlFrameListFindLast, 0, nullptr, &last);
    EXPECT_EQ(first, 129u);
    EXPECT_EQ(last, 128u);
    Array<wchar_t> source;
    CtlTextGetSource(Of(kDlgKeyChildDescription), &source);
    EXPECT_EQ(std::wstring(source.Data()), std::wstring(ConstKeyGetActionText(128)));
    EXPECT_FALSE(Enabled(Of(kDlgKeyChildBind))) << "no key captured";
    EXPECT_FALSE(Enabled(Of(kDlgKeyChildRemove)));
    EXPECT_FALSE(Enabled(Of(kDlgKeyChildDefaults))) << "the table is the defaults";
    EXPECT_FALSE(Enabled(Of(kDlgKeyChildRevert)));
}

TEST_F(DlgKeyTest, BindingAKeyMovesItFromItsAction) {
    Open();
    ASSERT_EQ(ConstKeyGetDefaults()[0], 137u);
    Press(0);
    EXPECT_EQ(DlgKeyGetCurrentKey(), 0);
    Array<wchar_t> info;
    CtlTextGetSource(Of(kDlgKeyChildCurrent), &info);
    EXPECT_EQ(std::wstring(info.Data()), std::wstring(TextEncodeParams(164, kTextParamCoded1, ConstKeyGetName(137), 0u)));
    Click(kDlgKeyChildBind);
    EXPECT_EQ(Stored(0), 128u) << "written at once";
    EXPECT_EQ(Keys(), (std::vector<uint32_t>{21, 0}));
    EXPECT_EQ(DlgKeyGetCurrentKey(), -1);
    EXPECT_FALSE(Enabled(Of(kDlgKeyChildBind)));
    EXPECT_TRUE(Enabled(Of(kDlgKeyChildDefaults)));
    EXPECT_TRUE(Enabled(Of(kDlgKeyChildRevert)));
    SelectAction(137);
    EXPECT_EQ(Keys(), std::vector<uint32_t>{}) << "the key left its old action";
    // A key of the selected action cannot be bound again.
    SelectAction(128);
    Press(21);
    EXPECT_EQ(DlgKeyGetCurrentKey(), 21);
    EXPECT_FALSE(Enabled(Of(kDlgKeyChildBind)));
}

TEST_F(DlgKeyTest, CaptureFieldKeys) {
    Open();
    Press(0);
    ASSERT_EQ(DlgKeyGetCurrentKey(), 0);
    Press(kDlgKeyNoCode);
    EXPECT_EQ(DlgKeyGetCurrentKey(), 0) << "key 116 is ignored";
    Press(18); // Backspace empties the field
    EXPECT_EQ(DlgKeyGetCurrentKey(), -1);
    EXPECT_EQ(CtlGet72(Of(kDlgKeyChildCapture)), 0u);
    // Reported directly (another capture field): key 116 still never binds.
    FrameNotify(Of(kDlgKeyChildCapture), 12, kDlgKeyNoCode, 0);
    EXPECT_EQ(DlgKeyGetCurrentKey(), -1);
    EXPECT_FALSE(Enabled(Of(kDlgKeyChildBind)));
}

TEST_F(DlgKeyTest, RemovingAKeyLeavesItUnbound) {
    Open();
    const FrameId keys = Of(kDlgKeyChildKeys);
    CtlSend88(keys, 0); // the row of key 21
    FrameNotify(keys, 17, 0, 0);
    Click(kDlgKeyChildRemove);
    EXPECT_EQ(Stored(21), 21u);
    EXPECT_EQ(Keys(), std::vector<uint32_t>{});
    EXPECT_FALSE(Enabled(Of(kDlgKeyChildRemove)));
    EXPECT_TRUE(Enabled(Of(kDlgKeyChildDefaults)));
}

TEST_F(DlgKeyTest, RevertAndDefaults) {
    uint32_t start[kPrKeyBindingCount];
    std::memcpy(start, ConstKeyGetDefaults(), sizeof start);
    start[5] = 200; // the player's own binding
    PrSetKeyBindings(kPrKeyBindingCount, start);
    Open();
    EXPECT_TRUE(Enabled(Of(kDlgKeyChildDefaults)));
    EXPECT_FALSE(Enabled(Of(kDlgKeyChildRevert)));
    Press(0);
    Click(kDlgKeyChildBind);
    Press(1);
    Click(kDlgKeyChildBind);
    Click(kDlgKeyChildRevert);
    EXPECT_EQ(std::memcmp(PrGetKeyBindings(), start, sizeof start), 0) << "the table of the moment the page opened";
    EXPECT_FALSE(Enabled(Of(kDlgKeyChildRevert)));
    EXPECT_EQ(Keys(), (std::vector<uint32_t>{21}));
    Click(kDlgKeyChildDefaults);
    EXPECT_EQ(std::memcmp(PrGetKeyBindings(), ConstKeyGetDefaults(), sizeof start), 0);
    EXPECT_FALSE(Enabled(Of(kDlgKeyChildDefaults)));
    EXPECT_TRUE(Enabled(Of(kDlgKeyChildRevert)));
}

TEST_F(DlgKeyTest, EntriesThatNameNoActionReadAsUnbound) {
    struct Case {
        uint32_t key, stored;
        bool logged;
    };
    const Case cases[] = {{3, 298, true}, {4, 0xFFFF, true}, {6, 117, true}, {7, 127, true}, {8, 8, false},
                          {kDlgKeyNoCode, 150, true}};
    uint32_t table[kPrKeyBindingCount];
    std::memcpy(table, ConstKeyGetDefaults(), sizeof table);
    for (const Case& c : cases) table[c.key] = c.stored;
    PrSetKeyBindings(kPrKeyBindingCount, table);
    Open();
    const uint32_t* working = DlgKeyGetTable();
    ASSERT_TRUE(working);
    for (const Case& c : cases) {
        EXPECT_EQ(working[c.key], c.key) << c.key;
        const std::string line = "key " + std::to_string(c.key) + " bound to " + std::to_string(c.stored);
        EXPECT_EQ(Logged(line), c.logged) << line;
    }
    // Key 116 never lists under an action, even where the stored table put it.
    SelectAction(150);
    const std::vector<uint32_t> keys = Keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), kDlgKeyNoCode), 0);
}

TEST_F(DlgKeyTest, Layout) {
    Open();
    Step(0.016f);
    const FrameRect revert = FrameGetFrameRect(Of(kDlgKeyChildRevert));
    const FrameRect defaults = FrameGetFrameRect(Of(kDlgKeyChildDefaults));
    const FrameRect bind = FrameGetFrameRect(Of(kDlgKeyChildBind));
    const FrameRect keys = FrameGetFrameRect(Of(kDlgKeyChildKeys));
    const FrameRect actions = FrameGetFrameRect(Of(kDlgKeyChildActions));
    const FrameRect page = FrameGetFrameRect(this->page);
    EXPECT_FLOAT_EQ(revert.x2 - revert.x1, 130.0f);
    EXPECT_FLOAT_EQ(revert.x2, page.x2) << "buttons on the right";
    EXPECT_FLOAT_EQ(revert.y1, page.y1) << "revert at the bottom";
    EXPECT_FLOAT_EQ(defaults.y1, revert.y2) << "defaults stacked on it";
    EXPECT_GT(bind.y1, defaults.y2);
    EXPECT_GE(keys.x2 - keys.x1, 162.0f);
    EXPECT_GT(keys.y1, bind.y2);
    EXPECT_FLOAT_EQ(actions.x1, page.x1);
    EXPECT_LT(actions.x2, keys.x1) << "the action list left of the column";
    EXPECT_GT(actions.y2 - actions.y1, 100.0f);
}

// 170 actions do not fit the page: the action list scrolls, by its bar and by the wheel over it
// (the wheel stops at the list; it never reaches the camera behind the window).
TEST_F(DlgKeyTest, TheActionListScrolls) {
    Open();
    Step(0.016f);
    const FrameId view = Of(kDlgKeyChildActions);
    CtlScrollState before{};
    CtlViewGetVertScroll(view, &before);
    ASSERT_GT(before.last, before.first) << "no vertical scroll bar over a list taller than its room";
    EXPECT_TRUE(FrameGetMouseFlags(view) & kFrameMouseWheel) << "the list takes the wheel";
    WheelOn(view, -120);
    for (int i = 0; i < 6; ++i) Step(0.05f); // the list glides to its new place
    CtlScrollState after{};
    CtlViewGetVertScroll(view, &after);
    EXPECT_NE(after.position, before.position) << "a wheel notch over the list scrolls it";
}

} // namespace
