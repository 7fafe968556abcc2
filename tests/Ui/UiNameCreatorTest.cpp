// The name creator: name types by territory, the rule lines that tick live, the status line and
// the valid flag, with the name rules scripted after their tables.
#include "Ui/UiNameCreator.h"

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiTest.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

int32_t g_territory = 0;
int32_t LoginTerritory() { return g_territory; }

// The name rules' tables.
const uint32_t* Types(uint32_t kind, int32_t territory, uint32_t* count) {
    static const uint32_t names[7][2] = {{2}, {4, 2}, {2}, {1, 2}, {3, 2}, {0, 2}, {0, 2}};
    static const uint32_t namesCount[7] = {1, 2, 1, 2, 2, 2, 2};
    static const uint32_t tags[7] = {2, 4, 2, 1, 3, 0, 0};
    if (territory < 0 || territory > 6) territory = 0;
    *count = kind == 2 ? 1 : namesCount[territory];
    return kind == 2 ? &tags[territory] : names[territory];
}
void Lengths(uint32_t kind, uint32_t type, uint32_t* minimum, uint32_t* maximum) {
    static const uint32_t mins[5] = {4, 3, 3, 4, 3};
    static const uint32_t maxChar[5] = {16, 16, 19, 16, 19};
    static const uint32_t maxGuild[5] = {16, 16, 31, 16, 31};
    *minimum = kind == 2 ? 2 : mins[type];
    *maximum = kind == 2 ? 4 : kind == 1 ? maxGuild[type] : maxChar[type];
}
uint32_t Mask(uint32_t kind, uint32_t type) {
    static const uint32_t masks[5] = {0x77, 0x77, 0x3B, 0x77, 0x17};
    return kind == 2 ? 0x73 : masks[type];
}
// Type 2 allows letters and blanks; the others letters only.
void Validate(uint32_t kind, wchar_t* copy, const wchar_t* name, uint32_t size, uint32_t type, uint32_t* broken,
              uint32_t* left) {
    uint32_t minimum = 0, maximum = 0;
    Lengths(kind, type, &minimum, &maximum);
    uint32_t n = 0;
    *broken = 0;
    for (; name[n] && n + 1 < size; ++n) {
        const wchar_t c = name[n];
        const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (type == 2 && c == L' ');
        copy[n] = ok ? c : L'#';
        if (!ok) *broken |= 0x10;
    }
    copy[n] = 0;
    if (n > maximum) *broken |= 0x01;
    if (n < minimum) *broken |= 0x02;
    *left = n >= maximum ? 0 : maximum - n;
}

class UiNameCreatorTest : public UiHarness {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.GmNameTypes = &Types;
        t.GmNameLengths = &Lengths;
        t.GmNameRuleMask = &Mask;
        t.GmNameValidate = &Validate;
        UiNeighboursSet(&t);
        UiTestHooks hooks{};
        hooks.loginTerritory = &LoginTerritory;
        UiTestSetHooks(&hooks);
    }
    void TearDown() override {
        UiTestSetHooks(nullptr);
        UiNeighboursSet(nullptr);
        UiHarness::TearDown();
    }
    FrameId Make(uint32_t kind, int32_t territory) {
        g_territory = territory;
        FrameId f = CreateAt(&UiNameCreatorProc, FrameRect{100, 100, 500, 600}, 0, 1, kind);
        Step(0.016f);
        return f;
    }
    static std::wstring Source(FrameId text, bool marked) {
        Array<wchar_t> out;
        if (marked) CtlTextMlGetSource(text, &out);
        else CtlTextGetSource(text, &out);
        return out.Count() ? std::wstring(out.Data()) : std::wstring();
    }
    static std::wstring Coded(uint32_t id, int32_t number) {
        return TextEncodeParams(id, uint32_t(kTextParamNum1), uint32_t(number), uint32_t(kTextParamEnd));
    }
    static std::wstring Coded(uint32_t id) { return TextEncode(id); }
    static uint32_t Cell(FrameId panel, uint32_t rule) {
        uint32_t cell = 99;
        CtlImageListGetImage(FrameGetChild(FrameGetChild(panel, kUiNameChildRules + rule), 0), nullptr, &cell);
        return cell;
    }
    void Type(FrameId panel, const wchar_t* text) {
        FrameSetFocus(FrameGetChild(panel, kUiNameChildEdit));
        TypeText(text);
        Step(0.016f);
    }
    static uint32_t Valid(FrameId panel) {
        uint32_t v = 7;
        FrameSend(panel, 72, 0, reinterpret_cast<intptr_t>(&v));
        return v;
    }
};

} // namespace

TEST_F(UiNameCreatorTest, TypesByTerritoryAndKind) {
    const struct { uint32_t kind; int32_t territory; uint32_t items; bool list; uint32_t hint; } cases[] = {
        {0, 0, 1, false, 1176}, {0, 9, 1, false, 1176}, {0, 1, 2, true, 1178}, {0, 3, 2, true, 1175},
        {1, 4, 2, true, 1177},  {0, 5, 2, true, 0},     {2, 1, 1, false, 0},   {2, 4, 1, false, 0},
    };
    for (const auto& c : cases) {
        FrameId f = Make(c.kind, c.territory);
        const FrameId list = FrameGetChild(f, kUiNameChildTypes);
        EXPECT_EQ(CtlDropListGetCount(list), c.items) << c.kind << "/" << c.territory;
        EXPECT_EQ(FrameIsShown(list) != 0, c.list) << c.kind << "/" << c.territory;
        EXPECT_EQ(FrameIsShown(FrameGetChild(f, kUiNameChildLabel)) != 0, c.list);
        const FrameId hint = FrameGetChild(f, kUiNameChildHint);
        EXPECT_EQ(FrameIsShown(hint) != 0, c.hint != 0) << c.kind << "/" << c.territory;
        if (c.hint) {
            EXPECT_EQ(Source(hint, false), Coded(c.hint));
        }
        FrameDestroy(f);
    }
}

TEST_F(UiNameCreatorTest, RuleLinesOfTheTypeAndTheirTexts) {
    FrameId f = Make(0, 3); // types 1 and 2: type 1 first (mask 0x77: rules 0, 1, 3, 5, 2)
    for (uint32_t rule = 0; rule < 6; ++rule) {
        const FrameId line = FrameGetChild(f, kUiNameChildRules + rule);
        EXPECT_EQ(line != 0, rule != 4) << rule;
        if (line) {
            EXPECT_TRUE(FrameIsShown(line)) << rule;
        }
    }
    // The order of the rule table: 0, 1, 3, 4, 5 and then 2.
    std::vector<uint32_t> order;
    for (FrameId c = FrameGetFirstChild(f); c; c = FrameGetNextChild(c))
        if (FrameGetChildId(c) >= kUiNameChildRules) order.push_back(FrameGetChildId(c) - kUiNameChildRules);
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 3, 5, 2}));
    // Empty name: too short, so the minimum line is broken; the status shows the maximum left.
    EXPECT_EQ(Cell(f, 1), uint32_t(kUiNameRuleCellBroken));
    EXPECT_EQ(Cell(f, 0), uint32_t(kUiNameRuleCellSatisfied));
    EXPECT_EQ(Source(FrameGetChild(f, kUiNameChildStatus), true), Coded(1171, 16));
    EXPECT_EQ(Source(FrameGetChild(FrameGetChild(f, kUiNameChildRules + 0), 1), false), Coded(1180, 16));
    EXPECT_EQ(Source(FrameGetChild(FrameGetChild(f, kUiNameChildRules + 1), 1), false), Coded(1181, 3));
    EXPECT_EQ(Valid(f), 0u);
    // The other type (2, mask 0x3B): rule lines 2 (allowed characters), 0, 1, 3 shown; 4? no.
    FrameSend(FrameGetChild(f, kUiNameChildTypes), 81, 1, 0);
    FrameNotify(FrameGetChild(f, kUiNameChildTypes), 6, 0, 0);
    Step(0.016f);
    // 0x3B = 0x01 | 0x02 | 0x08 | 0x10 | 0x20: rules 0, 1, 4, 2; not 3 (0x04) nor 5 (0x40).
    const bool want[6] = {true, true, true, false, true, false};
    for (uint32_t rule = 0; rule < 6; ++rule)
        EXPECT_EQ(FrameGetChild(f, kUiNameChildRules + rule) && FrameIsShown(FrameGetChild(f, kUiNameChildRules + rule)),
                  want[rule])
            << rule;
    // The lines are only hidden and shown again, in the table's order: 0, 1, 4, then 2.
    order.clear();
    for (FrameId c = FrameGetFirstChild(f); c; c = FrameGetNextChild(c))
        if (FrameGetChildId(c) >= kUiNameChildRules && FrameIsShown(c)) order.push_back(FrameGetChildId(c) - kUiNameChildRules);
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 4, 2}));
    EXPECT_EQ(Source(FrameGetChild(f, kUiNameChildHint), false), Coded(1176));
    FrameDestroy(f);
}

TEST_F(UiNameCreatorTest, TypingTicksTheLinesLive) {
    FrameId f = Make(0, 0); // type 2: letters and blanks, 3 to 19 characters
    ClearNotices();
    Type(f, L"Ab9d");
    EXPECT_EQ(Cell(f, 2), uint32_t(kUiNameRuleCellBroken)) << "a character outside the set";
    EXPECT_EQ(Cell(f, 1), uint32_t(kUiNameRuleCellSatisfied));
    EXPECT_EQ(Valid(f), 0u);
    EXPECT_FALSE(NoticesOf(6).empty()) << "the parent hears of every check the player caused";
    PressKey(18);
    PressKey(18);
    Type(f, L"x");
    // "Abx" is acceptable now.
    EXPECT_EQ(Cell(f, 2), uint32_t(kUiNameRuleCellSatisfied));
    EXPECT_EQ(Valid(f), 1u);
    EXPECT_EQ(Source(FrameGetChild(f, kUiNameChildStatus), true), Coded(1171, 16));
    Type(f, L"abcdefghijklmnopqrstu"); // 24 characters: over the maximum of 19
    EXPECT_EQ(Source(FrameGetChild(f, kUiNameChildStatus), true), Coded(1173));
    EXPECT_EQ(Cell(f, 0), uint32_t(kUiNameRuleCellBroken));
    EXPECT_EQ(Valid(f), 0u);
    uint32_t length = 0;
    FrameSend(f, 71, 0, reinterpret_cast<intptr_t>(&length));
    EXPECT_EQ(length, 24u);
    wchar_t buffer[8] = {};
    FrameSend(f, 70, 8, reinterpret_cast<intptr_t>(buffer));
    EXPECT_EQ(std::wstring(buffer), L"Abxabcd");
    FrameDestroy(f);
}

// Whatever the player types goes through the name rules only: a name longer than the panel's
// own buffer and characters of any kind are checked, marked and refused, never asserted.
TEST_F(UiNameCreatorTest, AnyTypedNameIsCheckedNotAsserted) {
    const struct { const wchar_t* text; uint32_t status; } cases[] = {
        {L"abcdefghijklmnopqrstuvwxyzabcdefghijklmn", 1173}, // 40 characters, past the buffer of 33
        {L"Ab\x00A0\x2028\xFFFF", 1171},                      // blanks and non-characters: marked
        {L"\xD800xy", 1171},                                  // a lone surrogate half
    };
    for (const auto& c : cases) {
        FrameId f = Make(0, 0);
        Type(f, c.text);
        const std::wstring status = Source(FrameGetChild(f, kUiNameChildStatus), true);
        if (c.status == 1173) {
            EXPECT_EQ(status, Coded(1173));
        } else {
            EXPECT_NE(status, Coded(1173));
        }
        EXPECT_EQ(Valid(f), 0u);
        FrameDestroy(f);
    }
}

// The panel stacks its rows from the top: label and list side by side, the edit box (at most
// 250 wide) a quarter font height below, the status half a font height below that, the hint a
// font height lower, then each rule line half a font height apart in the lines' order; the size
// query measures the same stack.
TEST_F(UiNameCreatorTest, LayoutStacksTheRowsWithTheirGaps) {
    FrameId f = Make(0, 3); // label, list and hint shown; rule lines 0, 1, 3, 5, 2
    Step(0.016f);
    const float font = FrameGetFontHeight(f);
    ASSERT_GT(font, 0.0f);
    struct Box {
        float left, right, top, bottom;
    };
    auto box = [](FrameId c) {
        FramePoint pos{};
        FrameSize size{};
        FrameGetGeometry(c, &pos, &size, nullptr, nullptr);
        return Box{pos.x, pos.x + size.w, pos.y + size.h, pos.y};
    };
    const Box label = box(FrameGetChild(f, kUiNameChildLabel));
    const Box list = box(FrameGetChild(f, kUiNameChildTypes));
    EXPECT_NEAR(label.top, list.top, 0.5f) << "one row";
    EXPECT_LE(label.right, list.left + 0.5f) << "the label before the list";
    const Box edit = box(FrameGetChild(f, kUiNameChildEdit));
    EXPECT_LE(edit.right - edit.left, 250.0f + 0.5f);
    EXPECT_GT(edit.right - edit.left, 0.0f);
    EXPECT_NEAR(edit.top, std::min(label.bottom, list.bottom) - font / 4.0f, 1.0f);
    const Box status = box(FrameGetChild(f, kUiNameChildStatus));
    EXPECT_NEAR(status.top, edit.bottom - font / 2.0f, 1.0f);
    const Box hint = box(FrameGetChild(f, kUiNameChildHint));
    EXPECT_NEAR(hint.top, status.bottom - font, 1.0f);
    float previous = hint.bottom;
    std::vector<uint32_t> order;
    for (FrameId c = FrameGetFirstChild(f); c; c = FrameGetNextChild(c)) {
        if (FrameGetChildId(c) < kUiNameChildRules || !FrameIsShown(c)) continue;
        order.push_back(FrameGetChildId(c) - kUiNameChildRules);
        const Box line = box(c);
        EXPECT_NEAR(line.top, previous - font / 2.0f, 1.0f) << "rule line " << order.back();
        EXPECT_GT(line.top, line.bottom);
        previous = line.bottom;
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 3, 5, 2}));
    // The size query: the stack from the top row to the last rule line.
    const FrameSize wanted = FrameCalcSize(f, FrameSize{400, 0});
    EXPECT_NEAR(wanted.h, std::max(label.top, list.top) - previous, 1.0f);
    // Without the hint (guild tags) the rule lines follow the status at once.
    FrameDestroy(f);
    f = Make(2, 1);
    Step(0.016f);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(f, kUiNameChildHint)));
    const Box tagStatus = box(FrameGetChild(f, kUiNameChildStatus));
    for (FrameId c = FrameGetFirstChild(f); c; c = FrameGetNextChild(c)) {
        if (FrameGetChildId(c) < kUiNameChildRules || !FrameIsShown(c)) continue;
        EXPECT_NEAR(box(c).top, tagStatus.bottom - font / 2.0f, 1.0f) << "the first rule line";
        break;
    }
    FrameDestroy(f);
}

TEST(UiNameMarks, OnePerCharacter) {
    const struct { const wchar_t* copy; uint32_t length; std::vector<uint32_t> marks; } cases[] = {
        {L"Ab#d", 4, {0, 0, 1, 0}},
        {L"abc", 5, {0, 0, 0, 1, 1}},
        {L"", 2, {1, 1}},
        {L"#", 1, {1}},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> marks(c.length, 9);
        UiNameMarks(c.copy, 33, c.length, marks.data());
        EXPECT_EQ(marks, c.marks) << std::string(c.copy, c.copy + wcslen(c.copy));
    }
}

TEST(UiNameRuleText, Ids) {
    UiNeighbours t{};
    t.version = kUiNeighboursVersion;
    t.GmNameLengths = &Lengths;
    UiNeighboursSet(&t);
    const struct { uint32_t kind, rule, type, satisfied, id; int32_t number; } cases[] = {
        {0, 0, 5, 1, 3, -1},  {0, 0, 2, 0, 1179, 19}, {1, 0, 2, 1, 1180, 31}, {2, 1, 4, 0, 1181, 2},
        {0, 2, 0, 0, 1193, -1}, {0, 2, 4, 1, 1202, -1}, {2, 2, 4, 0, 1203, -1}, {0, 3, 0, 1, 18431, -1},
        {0, 3, 1, 0, 1185, -1}, {0, 3, 3, 0, 1187, -1}, {0, 3, 4, 1, 1190, -1}, {0, 4, 1, 0, 1191, -1},
        {0, 5, 0, 1, 1206, -1},
    };
    for (const auto& c : cases) {
        int32_t n = 7;
        EXPECT_EQ(UiNameRuleTextId(c.kind, c.rule, c.type, c.satisfied, &n), c.id) << c.rule << "/" << c.type;
        EXPECT_EQ(n, c.number) << c.rule << "/" << c.type;
    }
    UiNeighboursSet(nullptr);
}
