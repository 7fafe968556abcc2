// The template browser's and storage menu's rules: the row order (folders, "..", applicable
// templates, numeric-aware names), row child ids, the folder path (opening, going up, and a folder
// too deep for the path buffer refused), the menu's entries by kind and character, their enabled
// states, the template notifications that close the menu's list, and the summary's attribute
// order and shown skills.
#include "Const/ConstSkill.h"
#include "Ui/Skill/TemplatesList.h"
#include "Ui/Skill/TemplatesMenu.h"
#include "Ui/Skill/TemplatesSummary.h"
#include "Ui/UiMsg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(TemplatesBrowserTest, RowsOrderFoldersUpApplicableThenNumericNames) {
    const std::vector<TempltRowKey> rows = {
        {1, 5, 0, L"t10"}, {1, 6, 1, L"a1"},   {0, 7, 0, L"Zeta"}, {1, 8, 0, L"t2"},
        {0, 0, 0, L".."},  {0, 9, 0, L"b3"},   {1, 4, 1, L"a0"},      {0, 3, 0, L"b20"},
    };
    std::vector<TempltRowKey> sorted = rows;
    std::sort(sorted.begin(), sorted.end(),
              [](const TempltRowKey& a, const TempltRowKey& b) { return TempltListCompareRows(b, a) != 0; });
    std::vector<std::wstring> names;
    for (const TempltRowKey& r : sorted) names.push_back(r.name);
    const std::vector<std::wstring> expected = {L"..", L"Zeta", L"b3", L"b20", L"t2", L"t10", L"a0", L"a1"};
    EXPECT_EQ(names, expected);
    // Equal rows sort neither way.
    EXPECT_EQ(TempltListCompareRows(rows[0], rows[0]), 0u);
}

TEST(TemplatesBrowserTest, RowChildIdsCarryTheTemplateFlag) {
    EXPECT_EQ(TempltListRowChild(0, 0), 0u);
    EXPECT_EQ(TempltListRowChild(0, 7), 14u);
    EXPECT_EQ(TempltListRowChild(1, 7), 15u);
    EXPECT_EQ(TempltListRowId(15), 7u);
    EXPECT_EQ(TempltListRowIsTemplate(15), 1u);
    EXPECT_EQ(TempltListRowIsTemplate(14), 0u);
}

TEST(TemplatesBrowserTest, FolderPathOpensAndGoesUp) {
    wchar_t path[kTempltPathMax];
    TempltListPathRoot(path);
    EXPECT_EQ(std::wstring(path), L"\\");
    ASSERT_EQ(TempltListPathOpen(path, L"\\Arena"), 1u);
    EXPECT_EQ(std::wstring(path), L"\\Arena\\");
    ASSERT_EQ(TempltListPathOpen(path, L"Arena\\Team 2"), 1u);
    EXPECT_EQ(std::wstring(path), L"\\Arena\\Team 2\\");
    TempltListPathUp(path);
    EXPECT_EQ(std::wstring(path), L"\\Arena\\");
    TempltListPathUp(path);
    EXPECT_EQ(std::wstring(path), L"\\");
    TempltListPathUp(path);
    EXPECT_EQ(std::wstring(path), L"\\");

    // Folder names from the disk that do not make a plain path are refused; the path stays.
    ASSERT_EQ(TempltListPathOpen(path, L"\\Arena"), 1u);
    const wchar_t* refused[] = {L"", L"..", L"\\Arena\\..\\..", L"C:\\Windows", L"\\Arena\\\\x", L"\\.\\x", nullptr};
    for (const wchar_t* folder : refused) {
        EXPECT_EQ(TempltListPathOpen(path, folder), 0u) << (folder ? folder : L"(null)");
        EXPECT_EQ(std::wstring(path), L"\\Arena\\");
    }
}

TEST(TemplatesBrowserTest, AFolderDeeperThanThePathLimitIsRefused) {
    wchar_t path[kTempltPathMax];
    TempltListPathRoot(path);
    // Nested folders of 19 units each: the deepest that fits, and one level more.
    std::wstring folder;
    std::wstring last;
    uint32_t opened = 0;
    for (int level = 0; level < 20; ++level) {
        folder += L"\\Folder with a name";
        if (TempltListPathOpen(path, folder.c_str())) {
            ++opened;
            last = path;
            EXPECT_LT(std::wstring(path).size(), size_t(kTempltPathMax));
        } else {
            EXPECT_EQ(std::wstring(path), last) << "a refused folder leaves the path where it was";
        }
    }
    EXPECT_EQ(opened, 13u); // 13 x 19 + 2 units fit in 260 with the terminator; 14 x 19 + 2 do not
    // Exactly at the limit: 257 units of name, a trailing backslash and the terminator.
    const std::wstring fits = L"\\" + std::wstring(257, L'n'), over = L"\\" + std::wstring(258, L'n');
    EXPECT_EQ(TempltListPathOpen(path, fits.c_str()), 1u);
    EXPECT_EQ(std::wstring(path).size(), 259u);
    EXPECT_EQ(TempltListPathOpen(path, over.c_str()), 0u);
    EXPECT_EQ(std::wstring(path).size(), 259u);
}

TEST(TemplatesBrowserTest, StorageMenuEntriesByKindAndCharacter) {
    struct Case {
        uint32_t kind, agent;
        std::vector<uint32_t> types;
    };
    const Case cases[] = {
        {2, 40, {kTempltWindowManage}},
        {2, 0, {kTempltWindowManage}},
        {0, 0, {kTempltWindowManage, kTempltWindowCodeSkill}},
        {1, 0, {kTempltWindowManage, kTempltWindowCodeEquip}},
        {0, 40, {kTempltWindowLoadSkill, kTempltWindowSaveSkill, kTempltWindowManage, kTempltWindowCodeSkill}},
        {1, 40, {kTempltWindowLoadEquip, kTempltWindowSaveEquip, kTempltWindowManage, kTempltWindowCodeEquip}},
    };
    for (const Case& c : cases) {
        uint32_t out[4] = {};
        const uint32_t n = TempltStorageMenuEntries(c.kind, c.agent, out);
        EXPECT_EQ(std::vector<uint32_t>(out, out + n), c.types) << c.kind << " " << c.agent;
    }
    struct Entry {
        uint32_t type, text, icon, index;
    };
    const Entry entries[] = {{0, 59953, 4, 0}, {1, 59953, 4, 0}, {2, 54455, 1, 1}, {3, 54455, 1, 1},
                             {4, 54456, 3, 2}, {5, 54457, 2, 3}, {6, 54457, 2, 3}};
    for (const Entry& e : entries) {
        const TempltMenuEntry m = TempltStorageMenuEntryOf(e.type);
        EXPECT_EQ(m.text, e.text) << e.type;
        EXPECT_EQ(m.iconCell, e.icon) << e.type;
        EXPECT_EQ(m.index, e.index) << e.type;
    }
    // An open window disables its entry; instance type 1 disables the load entries only.
    EXPECT_EQ(TempltStorageMenuEntryEnabled(kTempltWindowLoadSkill, 0, 0), 1u);
    EXPECT_EQ(TempltStorageMenuEntryEnabled(kTempltWindowLoadSkill, 1, 0), 0u);
    EXPECT_EQ(TempltStorageMenuEntryEnabled(kTempltWindowLoadEquip, 0, 1), 0u);
    EXPECT_EQ(TempltStorageMenuEntryEnabled(kTempltWindowSaveEquip, 0, 1), 1u);
    EXPECT_EQ(TempltStorageMenuEntryEnabled(kTempltWindowManage, 1, 0), 0u);
}

TEST(TemplatesBrowserTest, TemplateNotificationsCloseTheMenuOfTheirKind) {
    const UiMsgTempltAgentRecord skills{0, 40}, equipment{1, 40};
    const uint32_t kindSkill = 0, kindEquip = 1;
    UiMsgTempltCodeRecord code{};
    code.kind = 1;
    struct Case {
        uint32_t menuKind, code;
        intptr_t argument;
        uint32_t closes;
    };
    const Case cases[] = {
        {0, kUiMsgTempltClose, 4, 1},  {1, kUiMsgTempltClose, 4, 1},  {2, kUiMsgTempltClose, 4, 1},
        {0, kUiMsgTempltClose, 1, 1},  {0, kUiMsgTempltClose, 3, 1},  {0, kUiMsgTempltClose, 6, 1},
        {0, kUiMsgTempltClose, 0, 0},  {1, kUiMsgTempltClose, 2, 1},  {1, kUiMsgTempltClose, 6, 0},
        {1, kUiMsgTempltClose, 9, 0},  {0, kUiMsgTempltLoad, intptr_t(&skills), 1},
        {1, kUiMsgTempltLoad, intptr_t(&skills), 0},                  {1, kUiMsgTempltSave, intptr_t(&equipment), 1},
        {2, kUiMsgTempltManage, intptr_t(&kindSkill), 1},             {1, kUiMsgTempltManage, intptr_t(&kindEquip), 1},
        {1, kUiMsgTempltCode, intptr_t(&code), 1},                    {0, kUiMsgTempltCode, intptr_t(&code), 0},
        {0, kUiMsgTempltLoad, 0, 0},   {0, kUiMsgTempltQuery, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TempltStorageMenuClosesOn(c.menuKind, c.code, c.argument), c.closes)
            << c.menuKind << " " << std::hex << c.code << " " << std::dec << c.argument;
}

} // namespace

// ---- The summary's skill part -----------------------------------------------------------------

namespace {

TEST(TemplatesSummaryTest, AttributeLinesRunFromTheFewestPoints) {
    AcctSkillTemplate t{};
    t.attributeCount = 3;
    const uint32_t ids[3] = {4, 7, 9}, points[3] = {12, 10, 10};
    for (uint32_t i = 0; i < 3; ++i) {
        t.attributeIds[i] = ids[i];
        t.attributeValues[i] = points[i];
    }
    uint32_t order[kAcctTemplateAttributes];
    ASSERT_EQ(TempltSummaryAttributeOrder(t, order), 3u);
    EXPECT_EQ(std::vector<uint32_t>(order, order + 3), (std::vector<uint32_t>{2, 1, 0})); // 9, 7, then 4 (12)
    t.attributeValues[0] = 1;
    TempltSummaryAttributeOrder(t, order);
    EXPECT_EQ(std::vector<uint32_t>(order, order + 3), (std::vector<uint32_t>{0, 2, 1}));
    t.attributeCount = 0;
    EXPECT_EQ(TempltSummaryAttributeOrder(t, order), 0u);
    t.attributeCount = 40; // a count beyond the lists reads only the lists
    EXPECT_EQ(TempltSummaryAttributeOrder(t, order), kAcctTemplateAttributes);
}

TEST(TemplatesSummaryTest, ShownSkillsAndRanks) {
    // 411 shows as 3068 only in variant display on a sealed-deck map.
    struct Case {
        uint32_t skill, variantDisplay, map, shown;
    };
    const Case cases[] = {{411, 1, 796, 3068}, {411, 1, 830, 3068}, {411, 0, 796, 411},
                          {411, 1, 100, 411},  {0, 1, 796, 0},      {9000, 1, 796, 9000}};
    for (const Case& c : cases)
        EXPECT_EQ(TempltSummaryShownSkill(c.skill, c.variantDisplay, c.map), c.shown) << c.skill << " " << c.map;
    // An ordinary skill with a variant shows it in variant display (when the tables hold one).
    for (uint32_t s = 1; s < kConstSkillCount; ++s) {
        const ConstSkillRow* r = ConstSkillGet(s);
        if (!(r->flags & 0x400000) && r->related != kConstSkillNone && s != 411) {
            EXPECT_EQ(TempltSummaryShownSkill(s, 1, 100), r->related);
            EXPECT_EQ(TempltSummaryShownSkill(s, 0, 100), s);
            break;
        }
    }
    // The rank is the template's points in the shown skill's attribute.
    uint32_t skill = 0;
    for (uint32_t s = 1; s < kConstSkillCount && !skill; ++s)
        if (ConstSkillGet(s)->attribute < 51) skill = s;
    ASSERT_NE(skill, 0u);
    AcctSkillTemplate t{};
    t.attributeCount = 2;
    t.attributeIds[0] = (ConstSkillGet(skill)->attribute + 1) % 51;
    t.attributeValues[0] = 4;
    t.attributeIds[1] = ConstSkillGet(skill)->attribute;
    t.attributeValues[1] = 9;
    EXPECT_EQ(TempltSummarySkillRank(t, skill), 9u);
    t.attributeCount = 1;
    EXPECT_EQ(TempltSummarySkillRank(t, skill), 0u);
    EXPECT_EQ(TempltSummarySkillRank(t, 0), 0u);
}

} // namespace
