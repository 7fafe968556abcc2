// The template browser, summary and storage menu in the UI harness, over real template files in a
// temporary user folder written and scanned by the template store: rows of folders and numeric
// names in order, no row for a device name, an unreadable code marked for a character, folder
// navigation with messages 71-76 and a folder deeper than the path buffer refused with a chat line;
// the summary's part, code button, equipment images, attribute lines and variant skills; the
// storage menu's entries, their enabled states and the notifications that close its list.
#include "tests/UiSkill/UiSkillSupport.h"

#include "Base/rtl/Prop.h"
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Acct/AcctCliContext.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstChar.h"
#include "Const/ConstItem.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Os/OsPath.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/Templates.h"
#include "Ui/Skill/TemplatesList.h"
#include "Ui/Skill/TemplatesMenu.h"
#include "Ui/Skill/TemplatesSummary.h"
#include "Ui/UiMsg.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_templates_windows_test {

namespace {

constexpr uint32_t kAgent = 40;

struct Heard {
    std::vector<std::wstring> chat;
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> templt; // code, record words
    std::vector<std::wstring> codes;                                 // kUiMsgTempltCode: code text
    uint32_t openType = ~0u;                                         // the answer to kUiMsgTempltQuery
};
Heard g_heard;
uint32_t g_primary = 3;
struct MapState {
    uint32_t id = kConstMissionNone, flags = 0, type = 0;
};
MapState g_map;

intptr_t ListenerProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    switch (msg->code) {
    case kUiChatLine:
        if (const auto* line = reinterpret_cast<const CommCliChatLine*>(wp)) g_heard.chat.push_back(line->text ? line->text : L"");
        return 0;
    case kUiMsgTempltQuery:
        if (const auto* q = reinterpret_cast<const UiMsgTempltQueryRecord*>(wp))
            if (q->open && q->type == g_heard.openType) *q->open = 1;
        return 0;
    case kUiMsgTempltClose: g_heard.templt.push_back({msg->code, {uint32_t(wp)}}); return 0;
    case kUiMsgTempltLoad:
    case kUiMsgTempltSave:
        if (const auto* r = reinterpret_cast<const UiMsgTempltAgentRecord*>(wp)) g_heard.templt.push_back({msg->code, {r->kind, r->agent}});
        return 0;
    case kUiMsgTempltManage:
        if (wp) g_heard.templt.push_back({msg->code, {*reinterpret_cast<const uint32_t*>(wp)}});
        return 0;
    case kUiMsgTempltCode:
        if (const auto* r = reinterpret_cast<const UiMsgTempltCodeRecord*>(wp)) {
            g_heard.templt.push_back({msg->code, {r->agent, r->kind}});
            g_heard.codes.push_back(r->code.data && r->code.count ? std::wstring(r->code.data) : L"");
        }
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wp, lp);
}

class TemplatesWindowsTest : public UiSkillHarness {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        if (HasFatalFailure()) return;
        g_heard = Heard{};
        g_primary = 3;
        g_map = MapState{};
        m_previousAcct = PropGet(PropSlotAccount);
        m_previousMission = PropGet(PropSlotMission);
        PropSet(PropSlotAccount, AcctCliContextCreate());
        PropSet(PropSlotMission, MissionCliContextCreate());
        MsCliCtx()->instanceType = 0;
        MsCliCtx()->mapId = kConstMissionNone;
        m_user = m_tmp.Root();
        m_user.pop_back();
        AcctCliTemplateSetUserDirForTest(m_user.c_str());
        static const TempltLinks links = [] {
            TempltLinks l = TempltL();
            l.ControlledAgent = [] { return 0u; };
            l.PrimaryProfession = [](uint32_t) { return g_primary; };
            l.SecondaryProfession = [](uint32_t) { return 0u; };
            l.SecondaryProfessionBits = [](uint32_t) { return 0u; };
            l.IsObserving = [] { return 0u; };
            l.InstanceType = [] { return 0u; };
            l.ContentMask = [] { return 0xFFFFFFFFu; };
            l.ContentMask2 = [] { return 0xFFFFFFFFu; };
            l.InventoryOf = [](uint32_t) { return 0u; };
            l.ControlledPlayerFlag11 = [] { return 1u; };
            l.MapId = [] { return g_map.id; };
            l.MapFlags = [] { return g_map.flags; };
            l.MapType = [] { return g_map.type; };
            return l;
        }();
        TempltTestSetLinks(&links);
        m_listener = Create(&ListenerProc, 0, 90);
        for (uint32_t code : {uint32_t(kUiChatLine), uint32_t(kUiMsgTempltQuery), uint32_t(kUiMsgTempltClose), uint32_t(kUiMsgTempltLoad),
                              uint32_t(kUiMsgTempltManage), uint32_t(kUiMsgTempltSave), uint32_t(kUiMsgTempltCode)})
            FrameSubscribe(m_listener, code);
    }
    void TearDown() override {
        FrameDestroyChildren(Parent());
        TempltTestSetLinks(nullptr);
        AcctCliTemplateSetUserDirForTest(nullptr);
        AcctCliContextDestroy(PropGet(PropSlotAccount));
        PropSet(PropSlotAccount, m_previousAcct);
        MissionCliContextDestroy(PropGet(PropSlotMission));
        PropSet(PropSlotMission, m_previousMission);
        UiSkillHarness::TearDown();
    }

    void Write(uint32_t kind, const std::wstring& relative, const std::string& bytes) {
        wchar_t root[kPathMax];
        AcctCliTemplateGetRootPath(kind, root);
        const std::wstring path = std::wstring(root) + L"\\" + relative;
        ASSERT_EQ(PathCreateDirectory(path.c_str(), kPathDirParents | kPathDirIsFile), 0u) << std::string(path.begin(), path.end());
        std::ofstream f(path.c_str(), std::ios::binary);
        f << bytes;
        ASSERT_TRUE(f.good());
    }
    static std::string SkillCode(const AcctSkillTemplate& t) {
        Array<wchar_t> code;
        AcctTemplateSkillToCode(t, &code);
        return std::string(code.Data(), code.Data() + code.Count() - 1);
    }
    static std::string SkillCode(uint32_t primary) {
        AcctSkillTemplate t{};
        t.primary = primary;
        return SkillCode(t);
    }

    // The rows in display order: "name" for templates, "name/" for folders, "(x)" marks a row
    // that is not applicable.
    static std::vector<std::wstring> Rows(FrameId list) {
        const FrameId rows = TempltListRows(list);
        std::vector<std::wstring> out;
        FrameId row = 0;
        uint32_t child = 0;
        CtlFrameListFindFrame(rows, kCtlFrameListFindFirst, 0, &row, &child);
        while (row) {
            wchar_t name[kTempltPathMax] = {};
            FrameSend(row, kTempltRowMsgGetName, reinterpret_cast<intptr_t>(name), 0);
            std::wstring s = name;
            if (FrameSend(row, kTempltRowMsgIsFolder, 0, 0)) s += L"/";
            else if (FrameSend(row, kTempltRowMsgGetValue, 0, 0)) s += L"(x)";
            out.push_back(s);
            CtlFrameListFindFrame(rows, kCtlFrameListFindNext, child, &row, &child);
        }
        return out;
    }
    static std::wstring Path(FrameId list) {
        wchar_t path[kTempltPathMax] = {};
        FrameSend(list, kTempltListMsgGetPath, reinterpret_cast<intptr_t>(path), 0);
        return path;
    }
    // The row whose name (row message 73) is the text.
    static FrameId RowNamed(FrameId list, const std::wstring& text) {
        const FrameId rows = TempltListRows(list);
        FrameId row = 0;
        uint32_t child = 0;
        CtlFrameListFindFrame(rows, kCtlFrameListFindFirst, 0, &row, &child);
        while (row) {
            wchar_t name[kTempltPathMax] = {};
            FrameSend(row, kTempltRowMsgGetName, reinterpret_cast<intptr_t>(name), 0);
            std::wstring s = name;
            const size_t cut = s.find_last_of(L'\\');
            if (s == text || (cut != std::wstring::npos && s.substr(cut + 1) == text)) return row;
            CtlFrameListFindFrame(rows, kCtlFrameListFindNext, child, &row, &child);
        }
        return 0;
    }
    static TempltListSelection Selection(FrameId list, intptr_t* result = nullptr) {
        TempltListSelection sel{7, 7};
        const intptr_t r = FrameSend(list, kTempltListMsgGetSelection, reinterpret_cast<intptr_t>(&sel), 0);
        if (result) *result = r;
        return sel;
    }
    void SelectAndOpen(FrameId list, FrameId row) {
        const uint32_t child = FrameGetChildId(row);
        const TempltListSelection want{TempltListRowId(child), TempltListRowIsTemplate(child)};
        FrameSend(list, kTempltListMsgSelect, reinterpret_cast<intptr_t>(&want), 0);
        EXPECT_EQ(FrameSend(list, kTempltListMsgOpen, 0, 0), 0);
    }

    HvTempDir m_tmp;
    std::wstring m_user;
    void* m_previousAcct = nullptr;
    void* m_previousMission = nullptr;
    FrameId m_listener = 0;
};

TEST_F(TemplatesWindowsTest, BrowserListsFoldersAndNumericNamesAndMarksForACharacter) {
    Write(0, L"t10.txt", SkillCode(3));
    Write(0, L"t2.txt", SkillCode(3));
    Write(0, L"warrior.txt", SkillCode(1));
    Write(0, L"bad.txt", "not a code at all");
    Write(0, L"NUL.txt", SkillCode(3));
    Write(0, L"Arena\\a1.txt", SkillCode(3));
    Write(0, L"Zeta\\z.txt", SkillCode(3));
    const FrameId list = CreateAt(&TempltListProc, FrameRect{0, 0, 300, 400}, 0, 1);
    EXPECT_TRUE(Rows(list).empty()) << "kind 2 at creation: no rows";

    FrameSend(list, kTempltListMsgSetKind, 0, 0);
    EXPECT_EQ(Path(list), L"\\");
    const std::vector<std::wstring> unmarked = {L"Arena/", L"Zeta/", L"bad", L"t2", L"t10", L"warrior"};
    EXPECT_EQ(Rows(list), unmarked) << "no \"..\" in the root, folders first, names by value; NUL.txt has no row";

    // Nothing selected: {0, 1} and 0.
    intptr_t result = 5;
    TempltListSelection sel = Selection(list, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(sel.id, 0u);
    EXPECT_EQ(sel.isTemplate, 1u);

    // Marked for a character of profession 3: the unreadable code and the other profession sort last.
    FrameSend(list, kTempltListMsgSetAgent, kAgent, 0);
    const std::vector<std::wstring> marked = {L"Arena/", L"Zeta/", L"t2", L"t10", L"bad(x)", L"warrior(x)"};
    EXPECT_EQ(Rows(list), marked);
    EXPECT_TRUE(FrameHasTooltip(RowNamed(list, L"t2")));

    // Setting the same kind again changes nothing (the same row frames stay).
    const FrameId before = RowNamed(list, L"t2");
    FrameSend(list, kTempltListMsgSetKind, 0, 0);
    EXPECT_EQ(RowNamed(list, L"t2"), before);

    // Selecting a template notifies the parent and answers 71; 72 refuses to open it.
    const FrameId t10 = RowNamed(list, L"t10");
    ASSERT_NE(t10, 0u);
    const uint32_t t10Id = TempltListRowId(FrameGetChildId(t10));
    const TempltListSelection pick{t10Id, 1};
    FrameSend(list, kTempltListMsgSelect, reinterpret_cast<intptr_t>(&pick), 0);
    sel = Selection(list, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(sel.id, t10Id);
    EXPECT_EQ(sel.isTemplate, 1u);
    ASSERT_FALSE(NoticesOf(8).empty());
    EXPECT_NE(FrameSend(list, kTempltListMsgOpen, 0, 0), 0);
    EXPECT_EQ(Path(list), L"\\");

    // Into a folder: ".." first; up again gives the root, a single backslash.
    SelectAndOpen(list, RowNamed(list, L"Arena"));
    EXPECT_EQ(Path(list), L"\\Arena\\");
    const std::vector<std::wstring> inside = {L"../", L"a1"};
    EXPECT_EQ(Rows(list), inside);
    const TempltListSelection up{0, 0};
    FrameSend(list, kTempltListMsgSelect, reinterpret_cast<intptr_t>(&up), 0);
    sel = Selection(list, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(sel.id, 0u);
    EXPECT_EQ(sel.isTemplate, 0u);
    EXPECT_EQ(FrameSend(list, kTempltListMsgOpen, 0, 0), 0);
    EXPECT_EQ(Path(list), L"\\");
    EXPECT_EQ(Rows(list), marked);
    // In the root, message 74 with {0, 0} clears the selection (there is no "..").
    FrameSend(list, kTempltListMsgSelect, reinterpret_cast<intptr_t>(&pick), 0);
    FrameSend(list, kTempltListMsgSelect, reinterpret_cast<intptr_t>(&up), 0);
    Selection(list, &result);
    EXPECT_EQ(result, 0);

    // Kind 2 removes every row.
    FrameSend(list, kTempltListMsgSetKind, 2, 0);
    EXPECT_TRUE(Rows(list).empty());
}

TEST_F(TemplatesWindowsTest, BrowserFollowsTheStoreAndReloads) {
    Write(0, L"t1.txt", SkillCode(3));
    const FrameId list = CreateAt(&TempltListProc, FrameRect{0, 0, 300, 400}, 0, 1);
    FrameSend(list, kTempltListMsgSetKind, 0, 0);
    EXPECT_EQ(Rows(list), std::vector<std::wstring>{L"t1"});
    // A save announces its template; a delete its removal.
    AcctSkillTemplate t{};
    t.primary = 3;
    uint32_t result = 0;
    ASSERT_EQ(AcctCliTemplateSaveSkill(0, L"t0", t, &result), 1u);
    const std::vector<std::wstring> two = {L"t0", L"t1"};
    EXPECT_EQ(Rows(list), two);
    const FrameId t0 = RowNamed(list, L"t0");
    ASSERT_EQ(AcctCliTemplateDelete(TempltListRowId(FrameGetChildId(t0)), &result), 1u);
    EXPECT_EQ(Rows(list), std::vector<std::wstring>{L"t1"});
    // A file written behind the store's back shows after a reload (73).
    Write(0, L"t3.txt", SkillCode(3));
    EXPECT_EQ(Rows(list), std::vector<std::wstring>{L"t1"});
    FrameSend(list, kTempltListMsgReload, 0, 0);
    const std::vector<std::wstring> reloaded = {L"t1", L"t3"};
    EXPECT_EQ(Rows(list), reloaded);
    EXPECT_EQ(FrameGetChild(list, kTempltListChildWait), 0u) << "a finished scan shows no waiting panel";
    // Another window scans the kind again: the store's removals empty the list, its scan
    // notification fills it again.
    Write(0, L"t4.txt", SkillCode(3));
    AcctCliTemplateUnloadKind(0);
    EXPECT_TRUE(Rows(list).empty());
    AcctCliTemplateLoadKind(0);
    const std::vector<std::wstring> rescanned = {L"t1", L"t3", L"t4"};
    EXPECT_EQ(Rows(list), rescanned);
}

TEST_F(TemplatesWindowsTest, AFolderDeeperThanThePathBufferIsRefusedWithAChatLine) {
    // Two real folders of 60 units, and below them a folder the store names with 140 units more:
    // its path (262 units) leaves no room for the list's backslashes and terminator. The disk of
    // the test cannot hold a path that long under its temporary folder, so that folder enters the
    // store's records as a scan of a shorter root would have named it.
    const std::wstring a(60, L'a'), b(60, L'b'), c(140, L'c');
    Write(0, a + L"\\" + b + L"\\near.txt", SkillCode(3));
    const FrameId list = CreateAt(&TempltListProc, FrameRect{0, 0, 300, 400}, 0, 1);
    FrameSend(list, kTempltListMsgSetKind, 0, 0);
    AcctCliTemplate& lib = AcctCliCtx()->templates;
    auto* deepFolder = new AcctTemplateFolder{0, a + L"\\" + b + L"\\" + c, 0};
    deepFolder->id = lib.folders.Add(deepFolder);
    SelectAndOpen(list, RowNamed(list, a));
    SelectAndOpen(list, RowNamed(list, b));
    const std::wstring where = L"\\" + a + L"\\" + b + L"\\";
    ASSERT_EQ(Path(list), where);
    const std::vector<std::wstring> rows = Rows(list);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], L"../");
    EXPECT_EQ(rows[2], L"near");

    // (its name, cut to the 260-unit buffer of row message 73, is the second row's)
    FrameId deep = 0;
    uint32_t child = 0;
    CtlFrameListFindFrame(TempltListRows(list), kCtlFrameListFindFirst, 0, &deep, &child);
    CtlFrameListFindFrame(TempltListRows(list), kCtlFrameListFindNext, child, &deep, &child);
    ASSERT_EQ(child, TempltListRowChild(0, deepFolder->id));
    const TempltListSelection want{TempltListRowId(child), 0};
    FrameSend(list, kTempltListMsgSelect, reinterpret_cast<intptr_t>(&want), 0);
    g_heard.chat.clear();
    FrameSend(list, kTempltListMsgOpen, 0, 0);
    EXPECT_EQ(Path(list), where) << "the list stays where it was";
    EXPECT_EQ(Rows(list), rows);
    EXPECT_EQ(g_heard.chat.size(), 1u) << "one chat line tells of the failure";
    EXPECT_GE(LogCount(L"too deep"), 1u);
    // A double click on the row is refused the same way.
    g_heard.chat.clear();
    FrameNotify(deep, 8, 0, 0);
    EXPECT_EQ(Path(list), where);
    EXPECT_EQ(g_heard.chat.size(), 1u);
}

// ---- Summary ----

TEST_F(TemplatesWindowsTest, SummaryShowsAPartAndTheCodeButtonOnlyWhileThereIsOne) {
    Write(0, L"good.txt", SkillCode(3));
    Write(0, L"bad.txt", "####");
    AcctCliTemplateLoadKind(0);
    uint32_t good = 0, bad = 0;
    for (uint32_t cursor = 0; AcctCliTemplateNext(0, L"", &cursor);)
        (std::wstring(AcctCliTemplateGetName(cursor)) == L"good" ? good : bad) = cursor;
    ASSERT_TRUE(good && bad);

    const FrameId summary = CreateAt(&TempltSummaryProc, FrameRect{0, 0, 400, 300}, kTempltSummaryStyleCode, 1);
    EXPECT_EQ(FrameGetChild(summary, kTempltSummaryChildCode), 0u);
    FrameSend(summary, kTempltSummaryMsgTemplate, good, 0);
    EXPECT_NE(FrameGetChild(summary, kTempltSummaryChildSkills), 0u);
    EXPECT_NE(FrameGetChild(summary, kTempltSummaryChildCode), 0u);
    EXPECT_NE(FrameGetChild(summary, kTempltSummaryChildTitle), 0u) << "the template's name is the title";
    EXPECT_EQ(FrameGetChild(summary, kTempltSummaryChildError), 0u);

    // The code button broadcasts the shown template's code.
    ClickOn(FrameGetChild(summary, kTempltSummaryChildCode));
    ASSERT_EQ(g_heard.codes.size(), 1u);
    EXPECT_EQ(std::string(g_heard.codes[0].begin(), g_heard.codes[0].end()), SkillCode(3));
    EXPECT_EQ(g_heard.templt.back().second, (std::vector<uint32_t>{0, 0}));

    // An unreadable file: the name and the error line, no part and no button.
    FrameSend(summary, kTempltSummaryMsgTemplate, bad, 0);
    EXPECT_EQ(FrameGetChild(summary, kTempltSummaryChildSkills), 0u);
    EXPECT_EQ(FrameGetChild(summary, kTempltSummaryChildCode), 0u);
    EXPECT_NE(FrameGetChild(summary, kTempltSummaryChildError), 0u);
    EXPECT_NE(FrameGetChild(summary, kTempltSummaryChildTitle), 0u);

    // Template id 0 hides the part and the button.
    FrameSend(summary, kTempltSummaryMsgTemplate, good, 0);
    ASSERT_NE(FrameGetChild(summary, kTempltSummaryChildCode), 0u);
    FrameSend(summary, kTempltSummaryMsgTemplate, 0, 0);
    EXPECT_EQ(FrameGetChild(summary, kTempltSummaryChildSkills), 0u);
    EXPECT_EQ(FrameGetChild(summary, kTempltSummaryChildEquip), 0u);
    EXPECT_EQ(FrameGetChild(summary, kTempltSummaryChildCode), 0u);
    EXPECT_EQ(FrameGetChild(summary, kTempltSummaryChildError), 0u);

    // Without style 4096 there is never a button.
    const FrameId plain = CreateAt(&TempltSummaryProc, FrameRect{0, 0, 400, 300}, 0, 2);
    FrameSend(plain, kTempltSummaryMsgTemplate, good, 0);
    EXPECT_NE(FrameGetChild(plain, kTempltSummaryChildSkills), 0u);
    EXPECT_EQ(FrameGetChild(plain, kTempltSummaryChildCode), 0u);

    // A template the store lets go of (here a reload of the kind) is shown no more, and the
    // summary never reads it again (a new character refreshes it).
    FrameSend(summary, kTempltSummaryMsgTemplate, good, 0);
    AcctCliTemplateUnloadKind(0);
    for (FrameId s : {summary, plain}) {
        EXPECT_EQ(FrameGetChild(s, kTempltSummaryChildSkills), 0u);
        EXPECT_EQ(FrameGetChild(s, kTempltSummaryChildCode), 0u);
        FrameSend(s, kTempltSummaryMsgAgent, kAgent, 0);
        EXPECT_EQ(FrameGetChild(s, kTempltSummaryChildSkills), 0u);
    }
}

TEST_F(TemplatesWindowsTest, EquipmentEntriesOfSlotsSevenAndEightShowNoImages) {
    uint32_t armour = 0;
    for (uint32_t d = 1; d < kAcctTemplateItemLimit && !armour; ++d)
        if (ConstItemPvpGetItemDef(d)->values[kConstPvpItemProfession] == 3) armour = d;
    ASSERT_NE(armour, 0u);
    const FrameId summary = CreateAt(&TempltSummaryProc, FrameRect{0, 0, 400, 300}, 0, 1);
    FrameSend(summary, kTempltSummaryMsgAgent, kAgent, 0);
    struct Case {
        std::vector<uint32_t> slots;
        std::vector<bool> shown; // the item images of entries 0-6
    };
    const Case cases[] = {
        {{7, 8}, {false, false, false, false, false, false, false}},
        {{2, 7, 3}, {true, false, true, false, false, false, false}},
    };
    for (const Case& c : cases) {
        AcctEquipmentTemplate t{};
        t.itemCount = uint32_t(c.slots.size());
        for (size_t i = 0; i < c.slots.size(); ++i) t.items[i] = AcctEquipmentItem{c.slots[i], armour, 1, {1, 0, 0}, 0};
        FrameSend(summary, kTempltSummaryMsgEquip, reinterpret_cast<intptr_t>(&t), 0);
        const FrameId part = FrameGetChild(summary, kTempltSummaryChildEquip);
        ASSERT_NE(part, 0u);
        for (uint32_t j = 0; j < kAcctTemplateItems; ++j) {
            const FrameId item = FrameGetChild(part, kTempltEquipPartItem + j);
            EXPECT_EQ(FrameIsShown(item) != 0, bool(c.shown[j])) << "entry " << j << " of case " << c.slots.size();
            EXPECT_EQ(FrameIsShown(FrameGetChild(part, kTempltEquipPartUpgrade + j)) != 0, bool(c.shown[j]));
            EXPECT_FALSE(FrameIsShown(FrameGetChild(part, kTempltEquipPartUpgrade + 10 + j)));
        }
        EXPECT_TRUE(FrameIsShown(FrameGetChild(part, kTempltEquipPartProfession))) << "the armour's profession line";
    }
    // The armour's profession in the warning colour only while it differs from the character's.
    for (uint32_t primary : {3u, 5u}) {
        g_primary = primary;
        FrameSend(summary, kTempltSummaryMsgAgent, kAgent + primary, 0);
        Array<wchar_t> source;
        CtlTextMlGetSource(FrameGetChild(FrameGetChild(summary, kTempltSummaryChildEquip), kTempltEquipPartProfession), &source);
        EXPECT_EQ(std::wstring(source.Data()).find(L"<c=@Warning>") != std::wstring::npos, primary != 3) << primary;
    }
}

TEST_F(TemplatesWindowsTest, AttributeLinesRunFromTheFewestPoints) {
    std::vector<uint32_t> attributes;
    for (uint32_t a = 0; a <= 50 && attributes.size() < 3; ++a)
        if (ConstAttribGetProfession(a) == 3) attributes.push_back(a);
    ASSERT_EQ(attributes.size(), 3u);
    AcctSkillTemplate t{};
    t.primary = 3;
    t.attributeCount = 3;
    const uint32_t points[3] = {12, 10, 10};
    for (uint32_t i = 0; i < 3; ++i) {
        t.attributeIds[i] = attributes[i];
        t.attributeValues[i] = points[i];
    }
    const FrameId summary = CreateAt(&TempltSummaryProc, FrameRect{0, 0, 400, 300}, 0, 1);
    FrameSend(summary, kTempltSummaryMsgSkill, reinterpret_cast<intptr_t>(&t), 0);
    const FrameId part = FrameGetChild(summary, kTempltSummaryChildSkills);
    ASSERT_NE(part, 0u);
    const FrameId lines = FrameGetChild(part, kTempltSkillPartAttributes);
    ASSERT_TRUE(FrameIsShown(lines));
    Array<wchar_t> source;
    CtlTextMlGetSource(lines, &source);
    // The two with 10 in reverse template order, then the one with 12.
    Array<wchar_t> want;
    const uint32_t order[3] = {2, 1, 0};
    for (uint32_t k = 0; k < 3; ++k) {
        const CodedString name = TextEncode(ConstAttribGetName(attributes[order[k]]));
        if (k) TextBufferAppend(want, 9);
        if (k == 0)
            TextBufferEncodeParams(want, 47348, uint32_t(kTextParamNum1), points[order[k]], uint32_t(kTextParamCoded1), name, uint32_t(kTextParamEnd));
        else
            TextBufferAppendParams(want, 47348, uint32_t(kTextParamNum1), points[order[k]], uint32_t(kTextParamCoded1), name, uint32_t(kTextParamEnd));
    }
    EXPECT_EQ(std::wstring(source.Data()), std::wstring(want.Data()));

    // Without attributes the list hides.
    t.attributeCount = 0;
    FrameSend(summary, kTempltSummaryMsgSkill, reinterpret_cast<intptr_t>(&t), 0);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(part, kTempltSkillPartAttributes)));
}

// The skill images share the width in eighths that end on whole pixels: side by side without a
// gap or an overlap, whatever the width.
TEST_F(TemplatesWindowsTest, SkillImagesAbutOnWholePixels) {
    for (float width : {220.0f, 400.0f, 203.0f}) {
        SCOPED_TRACE(width);
        AcctSkillTemplate t{};
        t.primary = 3;
        const FrameId summary = CreateAt(&TempltSummaryProc, FrameRect{0, 0, width, 300}, 0, 1);
        FrameSend(summary, kTempltSummaryMsgSkill, reinterpret_cast<intptr_t>(&t), 0);
        const FrameId part = FrameGetChild(summary, kTempltSummaryChildSkills);
        ASSERT_NE(part, 0u);
        FrameLayoutPass();
        const FrameRect whole = FrameGetFrameRect(part);
        float x = whole.x1;
        for (uint32_t i = 0; i < kAcctTemplateSkills; ++i) {
            const FrameRect r = FrameGetFrameRect(FrameGetChild(part, i));
            EXPECT_EQ(r.x1, x) << i;
            EXPECT_EQ(r.x1, std::round(r.x1)) << i;
            EXPECT_NEAR(r.x2 - r.x1, (whole.x2 - whole.x1) / kAcctTemplateSkills, 1.0f) << i;
            x = r.x2;
        }
        EXPECT_EQ(x, FrameSnapToPixel(whole.x2));
        FrameDestroy(summary);
    }
}

TEST_F(TemplatesWindowsTest, SkillsShowAsVariantsWhereTheMapShowsThem) {
    AcctSkillTemplate t{};
    t.primary = 3;
    t.skills[0] = 411;
    const FrameId summary = CreateAt(&TempltSummaryProc, FrameRect{0, 0, 400, 300}, 0, 1);
    struct Case {
        uint32_t map, flags, type;
        uint32_t shown;
    };
    // Variant display: map flag 0x40000 or map type 4; on the sealed-deck maps 411 shows as 3068.
    const Case cases[] = {{796, 0x40000, 0, 3068}, {796, 0, 4, 3068}, {830, 0x40000, 0, 3068},
                          {796, 0, 0, 411},        {100, 0x40000, 0, 411}};
    for (const Case& c : cases) {
        g_map = MapState{c.map, c.flags, c.type};
        FrameSend(summary, kTempltSummaryMsgTemplate, 0, 0);
        FrameSend(summary, kTempltSummaryMsgSkill, reinterpret_cast<intptr_t>(&t), 0);
        const FrameId part = FrameGetChild(summary, kTempltSummaryChildSkills);
        ASSERT_NE(part, 0u);
        EXPECT_EQ(TempltSkillSummaryShown(part, 0), c.shown) << c.map << " " << c.flags << " " << c.type;
        EXPECT_TRUE(FrameHasTooltip(FrameGetChild(part, 0)));
        EXPECT_FALSE(FrameHasTooltip(FrameGetChild(part, 1))) << "an empty slot has no tooltip";
    }
}

TEST_F(TemplatesWindowsTest, TemplateTooltipHoldsASummaryInTooltipUse) {
    Write(0, L"tip.txt", SkillCode(3));
    AcctCliTemplateLoadKind(0);
    uint32_t cursor = 0;
    ASSERT_EQ(AcctCliTemplateNext(0, L"", &cursor), 1u);
    const uint32_t record[2] = {cursor, kAgent};
    const FrameId tip = Create(&TempltTipProc, 0, 1, reinterpret_cast<intptr_t>(record));
    const FrameId summary = FrameGetChild(tip, 0);
    ASSERT_NE(summary, 0u);
    EXPECT_EQ(FrameGetStyle(summary) & (kTempltSummaryStyleTip | kTempltSummaryStyleCode), uint32_t(kTempltSummaryStyleTip));
    EXPECT_NE(FrameGetChild(summary, kTempltSummaryChildSkills), 0u);
    EXPECT_EQ(FrameGetChild(summary, kTempltSummaryChildCode), 0u);
    const FrameSize s = FrameCalcSize(tip, FrameSize{600, 600});
    EXPECT_GT(s.w, 0.0f);
    EXPECT_GT(s.h, 0.0f);
}

// The code button's text comes from a string file that may still be on its way when the summary
// lays the button out; once the text is in, the button is laid out again at the size its text
// gives it (it kept the size it had while it had no text, and its text ran over its edges).
class TemplatesSummaryTextTest : public TemplatesWindowsTest {};

TEST_F(TemplatesSummaryTextTest, TheCodeButtonIsLaidOutAgainOnceItsTextIsIn) {
    Write(0, L"good.txt", SkillCode(3));
    AcctCliTemplateLoadKind(0);
    uint32_t good = 0;
    for (uint32_t cursor = 0; AcctCliTemplateNext(0, L"", &cursor);) good = cursor;
    ASSERT_NE(good, 0u);
    const FrameId summary = CreateAt(&TempltSummaryProc, FrameRect{0, 0, 400, 300}, kTempltSummaryStyleCode, 1);
    FrameSend(summary, kTempltSummaryMsgTemplate, good, 0);
    const FrameId button = FrameGetChild(summary, kTempltSummaryChildCode);
    ASSERT_NE(button, 0u);
    Step(0.016f);
    const float before = FrameCalcSize(button, FrameSize{0, 0}).w;
    // The text's string file is stored only after the summary laid the button out, so the text
    // surely comes late; the cache then reads it (bounded).
    LoadStrings(StringSource() + "59953 Copy the template's code\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (FrameCalcSize(button, FrameSize{0, 0}).w <= before && std::chrono::steady_clock::now() < deadline) {
        TextUpdate(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const FrameSize measured = FrameCalcSize(button, FrameSize{0, 0});
    ASSERT_GT(measured.w, before) << "the button's text never came";
    Step(0.016f);
    const struct FrameRect r = FrameGetFrameRect(button);
    EXPECT_NEAR(r.x2 - r.x1, std::min(400.0f, measured.w), 0.5f) << "the button keeps the width it had without its text";
    EXPECT_NEAR(r.y2 - r.y1, FrameCalcSize(button, FrameSize{400, 0}).h, 0.5f);
}

// ---- Storage menu ----

class TemplatesMenuTest : public TemplatesWindowsTest {
protected:
    // Opens the menu's list and reads its entries: {index, enabled}.
    std::vector<std::pair<uint32_t, bool>> Open(FrameId menu) {
        if (!TempltStorageMenuList(menu)) {
            FrameId button = 0;
            FrameSend(FrameGetChild(menu, 0), 73, 0, reinterpret_cast<intptr_t>(&button));
            // The button's press, as the toggle button reports it.
            FrameNotify(button, 7, 0, 0);
        }
        std::vector<std::pair<uint32_t, bool>> out;
        const FrameId list = TempltStorageMenuList(menu);
        if (!list) return out;
        // The entries share child id 0: walk the siblings in display order.
        for (FrameId row = FrameGetFirstChild(list); row; row = FrameGetNextChild(row))
            out.push_back({uint32_t(FrameGetUserData(row)), FrameIsEnabled(row) != 0});
        return out;
    }
    void Close(FrameId menu) {
        if (const FrameId list = TempltStorageMenuList(menu)) FrameDestroy(list);
        Step(0.05f);
    }
};

TEST_F(TemplatesMenuTest, EntriesByKindCharacterAndOpenWindows) {
    const FrameId menu = CreateAt(&TempltStorageMenuProc, FrameRect{10, 10, 33, 33}, 0, 1);
    using Entries = std::vector<std::pair<uint32_t, bool>>;
    struct Case {
        uint32_t kind, agent, instance, openType;
        Entries entries; // index: 0 code, 1 load, 2 manage, 3 save
    };
    const Case cases[] = {
        {2, kAgent, 0, ~0u, {{2, true}}},
        {0, 0, 0, ~0u, {{2, true}, {0, true}}},
        {0, kAgent, 0, ~0u, {{1, true}, {3, true}, {2, true}, {0, true}}},
        {1, kAgent, 0, kTempltWindowLoadEquip, {{1, false}, {3, true}, {2, true}, {0, true}}},
        {0, kAgent, 0, kTempltWindowLoadEquip, {{1, true}, {3, true}, {2, true}, {0, true}}},
        {0, kAgent, 1, ~0u, {{1, false}, {3, true}, {2, true}, {0, true}}},
        {1, kAgent, 0, kTempltWindowManage, {{1, true}, {3, true}, {2, false}, {0, true}}},
    };
    for (const Case& c : cases) {
        Close(menu);
        FrameSend(menu, kTempltMenuMsgKind, c.kind, 0);
        FrameSend(menu, kTempltMenuMsgAgent, c.agent, 0);
        MsCliCtx()->instanceType = c.instance;
        g_heard.openType = c.openType;
        EXPECT_EQ(Open(menu), c.entries) << "kind " << c.kind << " agent " << c.agent << " instance " << c.instance;
    }
    EXPECT_EQ(AcctCliTemplateIsKindLoaded(0), 1u) << "opening scans the kind";
}

TEST_F(TemplatesMenuTest, ChoosingAnEntryBroadcastsItsNotification) {
    const FrameId menu = CreateAt(&TempltStorageMenuProc, FrameRect{10, 10, 33, 33}, 0, 1);
    FrameSend(menu, kTempltMenuMsgKind, 1, 0);
    FrameSend(menu, kTempltMenuMsgAgent, kAgent, 0);
    struct Case {
        uint32_t index, code;
        std::vector<uint32_t> words;
    };
    const Case cases[] = {{0, kUiMsgTempltCode, {kAgent, 1}},
                          {1, kUiMsgTempltLoad, {1, kAgent}},
                          {2, kUiMsgTempltManage, {1}},
                          {3, kUiMsgTempltSave, {1, kAgent}}};
    for (const Case& c : cases) {
        ASSERT_EQ(Open(menu).size(), 4u);
        g_heard.templt.clear();
        FrameNotify(FrameGetChild(menu, 0), 7, intptr_t(c.index), 0);
        ASSERT_FALSE(g_heard.templt.empty()) << c.index;
        EXPECT_EQ(g_heard.templt[0].first, c.code);
        EXPECT_EQ(g_heard.templt[0].second, c.words);
        EXPECT_EQ(TempltStorageMenuList(menu), 0u) << "a broadcast of the menu's kind closes its list";
        Close(menu);
    }
}

TEST_F(TemplatesMenuTest, TemplateWindowsOfTheKindCloseTheOpenList) {
    const FrameId menu = CreateAt(&TempltStorageMenuProc, FrameRect{10, 10, 33, 33}, 0, 1);
    FrameSend(menu, kTempltMenuMsgKind, 0, 0);
    FrameSend(menu, kTempltMenuMsgAgent, kAgent, 0);
    struct Case {
        uint32_t code;
        uint32_t words[2];
        bool closes;
    };
    const Case cases[] = {
        {kUiMsgTempltClose, {kTempltWindowLoadSkill, 0}, true},  {kUiMsgTempltClose, {kTempltWindowLoadEquip, 0}, false},
        {kUiMsgTempltClose, {kTempltWindowManage, 0}, true},     {kUiMsgTempltLoad, {0, kAgent}, true},
        {kUiMsgTempltLoad, {1, kAgent}, false},                  {kUiMsgTempltSave, {0, 0}, true},
        {kUiMsgTempltManage, {1, 0}, true},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(Open(menu).empty());
        if (c.code == kUiMsgTempltClose) FrameBroadcast(c.code, intptr_t(c.words[0]), 0);
        else FrameBroadcast(c.code, reinterpret_cast<intptr_t>(c.words), 0);
        EXPECT_EQ(TempltStorageMenuList(menu) == 0, c.closes) << std::hex << c.code << " " << c.words[0];
        Close(menu);
    }
    // A changed character or kind closes the list too; the same ones do not.
    ASSERT_FALSE(Open(menu).empty());
    FrameSend(menu, kTempltMenuMsgAgent, kAgent, 0);
    EXPECT_NE(TempltStorageMenuList(menu), 0u);
    FrameSend(menu, kTempltMenuMsgAgent, kAgent + 1, 0);
    EXPECT_EQ(TempltStorageMenuList(menu), 0u);
}

TEST(TemplatesMenuArtTest, ElementCells) {
    struct Case {
        uint32_t element, icon, sheet, cell;
    };
    const Case cases[] = {{1, 0, 0, 1}, {2, 0, 0, 0}, {3, 0, 2, 0}, {4, 0, 1, 1}, {5, 0, 1, 0},
                          {4, 4, 1, 9}, {5, 3, 1, 6}, {5, 5, 3, 0}, {0, 0, 3, 0}, {6, 0, 3, 0}};
    for (const Case& c : cases) {
        const TempltMenuCell got = TempltStorageMenuElementCell(c.element, c.icon);
        EXPECT_EQ(got.sheet, c.sheet) << c.element << " " << c.icon;
        EXPECT_EQ(got.cell, c.cell) << c.element << " " << c.icon;
    }
}

} // namespace

} // namespace uiskill_templates_windows_test
