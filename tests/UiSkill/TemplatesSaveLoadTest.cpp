// The template save, load and manage windows in the UI harness, over real template files in a
// temporary user folder written and scanned by the template store: typed-name navigation and
// saving over a stored name, names refused (device names, a folder and name beyond the path
// limit), loading refused while the party waits, deleting without confirmation, a rename onto a
// stored name refused, the manage window's page by kind; and the joined names and equipment
// records the windows build.
#include "tests/UiSkill/UiSkillSupport.h"

#include "Base/rtl/Prop.h"
#include "Client/Svc/SvcTest.h"
#include "Core/PrApi.h"
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Acct/AcctCliContext.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Party/PyCliContext.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Engine/Frames/FrTest.h"
#include "Os/OsPath.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/Templates.h"
#include "Ui/Skill/TemplatesCode.h"
#include "Ui/Skill/TemplatesList.h"
#include "Ui/Skill/TemplatesSummary.h"
#include "Ui/Skill/TemplatesWindows.h"
#include "Ui/UiMsg.h"
#include "Core/PrTest.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_templates_save_load_test {

namespace {

// The links report this as the controlled character. Tests that need someone else use a different
// number, such as kAgent + 1 for another hero.
constexpr uint32_t kAgent = 40;

// ChatListenerProc is a plain function and the link lambdas capture nothing, so what they record
// has to live at namespace scope. These lists outlive a test, and SetUp empties them so that a
// test's counts start from zero.
std::vector<std::wstring> g_chat;
std::vector<std::vector<uint32_t>> g_bars; // skill bars requested
std::vector<std::wstring> g_inserted;      // texts put into the chat input line
std::vector<TempltSaveRecord> g_saves;     // save windows asked for
// The PrimaryProfession link reads this at call time. A test may therefore change it after the
// links are built, as long as it does so before opening the window that captures the character.
uint32_t g_primary = 3;
uint32_t g_barSkill = 5; // the character's first bar slot

// A skill a template may hold for the profession (0: any), not a variant.
uint32_t PlayableSkill(uint32_t profession) {
    // The scan starts at 1 because 0 stands for an empty slot. The profession has to match the row
    // exactly, so asking for 0 finds only rows whose own profession is 0. The flag 0x400000 marks
    // variants, which are passed over.
    for (uint32_t s = 1; s < kAcctTemplateSkillLimit; ++s) {
        const ConstSkillRow* row = ConstSkillGet(s);
        if (ConstSkillGetMark(*row) == kConstSkillMarkPlayable && row->profession == profession && !(row->flags & 0x400000)) return s;
    }
    // No match gives 0, which callers have to check for: a bar slot of 0 would look like an empty
    // bar rather than a missing table row.
    return 0;
}
// A variant skill whose ordinary skill a template may hold; 0 when the table has none.
uint32_t VariantSkill(uint32_t* ordinary) {
    for (uint32_t s = 1; s < kAcctTemplateSkillLimit; ++s) {
        const ConstSkillRow* row = ConstSkillGet(s);
        // A variant is of use here when its related row exists and lies below the template limit.
        // Without the limit check the next line could pick an ordinary skill that no template can
        // hold.
        if (!(row->flags & 0x400000) || !row->related || row->related >= kAcctTemplateSkillLimit) continue;
        if (ConstSkillGetMark(*ConstSkillGet(row->related)) != kConstSkillMarkPlayable) continue;
        *ordinary = AcctTemplateOrdinarySkill(s);
        return s;
    }
    // The sealed-deck substitute stands for its ordinary skill too.
    *ordinary = AcctTemplateOrdinarySkill(3068);
    // AcctTemplateOrdinarySkill returning 3068 unchanged means there is no substitute, so the
    // result is 0 and the caller skips its test. In that case *ordinary is left at 3068 and must
    // not be used.
    return *ordinary != 3068 ? 3068 : 0;
}

// Records the three messages SetUp subscribes it to and answers them with 0. Everything else goes
// to FrameDefaultProc. The texts and records are copied here, so the tests can look at them after
// the sending window has closed.
intptr_t ChatListenerProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kUiChatLine) {
        // A line record with a null text still adds an empty string, so g_chat.size() counts the
        // lines sent even when one carries no text.
        if (const auto* line = reinterpret_cast<const CommCliChatLine*>(wp)) g_chat.push_back(line->text ? line->text : L"");
        return 0;
    }
    if (msg->code == kUiMsgChatInsertText) {
        g_inserted.push_back(wp ? reinterpret_cast<const wchar_t*>(wp) : L"");
        return 0;
    }
    if (msg->code == kUiMsgTempltSave) {
        if (wp) g_saves.push_back(*reinterpret_cast<const TempltSaveRecord*>(wp));
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

// 1 when a coded chat line is the text id's.
bool IsText(const std::wstring& line, TextId id) {
    // Only the start of the line is compared, so a text with parameters after its id still
    // matches. A line shorter than the encoded id, the empty one included, does not match.
    const std::wstring head = TextEncode(id);
    return line.compare(0, head.size(), head) == 0;
}

// Gives each test its own account and mission contexts, a temporary template folder, a scripted
// character and a preferences file. The windows under test run against the real template store,
// and their effects are read back from files, from the g_ lists and from the frames themselves.
class TemplatesSaveLoadTest : public UiSkillHarness {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone. Without this check
        // the setup would carry on over a harness that is not ready.
        if (HasFatalFailure()) return;
        g_chat.clear();
        g_bars.clear();
        g_inserted.clear();
        g_saves.clear();
        g_primary = 3;
        g_barSkill = 5;
        // The slots' former contexts are kept so that TearDown can put them back. They have to be
        // read before the PropSet calls below overwrite them.
        m_previousAcct = PropGet(PropSlotAccount);
        m_previousMission = PropGet(PropSlotMission);
        PropSet(PropSlotAccount, AcctCliContextCreate());
        PropSet(PropSlotMission, MissionCliContextCreate());
        MsCliCtx()->instanceType = 0;
        MsCliCtx()->mapId = kConstMissionNone;
        PyCtx()->pending = 0;
        // The folder text is held in a member so that the pointer handed to the store stays valid
        // until TearDown sets it back to null. One trailing unit of the root is dropped first.
        m_user = m_tmp.Root();
        m_user.pop_back();
        AcctCliTemplateSetUserDirForTest(m_user.c_str());
        // Built once, by the first test that gets here, and shared by the later ones, so nothing
        // belonging to a single test may be baked in. Values that vary go through g_primary and
        // g_barSkill. Starting from TempltL() keeps the entries not replaced below.
        static const TempltLinks links = [] {
            TempltLinks l = TempltL();
            l.ControlledAgent = [] { return kAgent; };
            l.PrimaryProfession = [](uint32_t) { return g_primary; };
            // With no secondary profession, no attributes and one filled bar slot, a template
            // captured from this character holds just a primary and a first skill. That is what
            // SkillCode(g_primary, g_barSkill) builds, so the tests can compare whole codes.
            l.SecondaryProfession = [](uint32_t) { return 0u; };
            l.SecondaryProfessionBits = [](uint32_t) { return 0u; };
            l.NextAttribute = [](uint32_t, uint32_t*, uint32_t*, uint32_t*) { return 0u; };
            l.SkillBarSlot = [](uint32_t, uint32_t slot) { return slot == 0 ? g_barSkill : 0u; };
            l.AgentName = [](uint32_t) { return static_cast<const wchar_t*>(L"Aldric Venn"); };
            l.IsObserving = [] { return 0u; };
            l.InstanceType = [] { return 0u; };
            l.ContentMask = [] { return 0xFFFFFFFFu; };
            l.ContentMask2 = [] { return 0xFFFFFFFFu; };
            l.InventoryOf = [](uint32_t) { return 0u; };
            l.ControlledPlayerFlag11 = [] { return 1u; };
            // The profession and attribute requests are swallowed, and the bar request is recorded
            // with its eight skills. One applied template therefore shows up as one entry in
            // g_bars.
            l.RequestSecondaryProfession = [](uint32_t, uint32_t) {};
            l.RequestAttributes = [](uint32_t, uint32_t, const uint32_t*, const uint32_t*) {};
            l.RequestSkillBar = [](uint32_t, const uint32_t* skills) { g_bars.emplace_back(skills, skills + 8); };
            l.MapId = [] { return uint32_t(kConstMissionNone); };
            l.MapFlags = [] { return 0u; };
            l.MapType = [] { return 0u; };
            return l;
        }();
        TempltTestSetLinks(&links);
        // The listener has to be subscribed before a test opens a window, or the lines and save
        // requests that window sends would go unrecorded.
        const FrameId listener = Create(&ChatListenerProc, 0, 90);
        for (uint32_t code : {uint32_t(kUiChatLine), uint32_t(kUiMsgChatInsertText), uint32_t(kUiMsgTempltSave)})
            FrameSubscribe(listener, code);
        // The client loads the preferences before any window; the dialog decoration reads them.
        // Defaults on a file of the test's own, with no timers and no key bindings installed.
        PrServices prefs{};
        prefs.timerAdd = [](uint32_t, float) {};
        prefs.timerRemove = [](uint32_t) {};
        prefs.keyInstall = [](uint32_t, const uint32_t*) {};
        prefs.queryAdapter = [](uint32_t* caps, uint32_t* memory) {
            *caps = 0;
            *memory = 0;
            return 1;
        };
        prefs.deviceProperty = [](uint32_t) { return 0u; };
        prefs.userLanguage = [] { return 0u; };
        // Kept in a member because localFile below points into it, and the preferences stay loaded
        // until TearDown. The folder is separate from m_tmp, so the preferences file does not lie
        // among the templates the store scans.
        m_prefsFile = m_prefsDir.Path(L"prefs.ini");
        prefs.localFile = m_prefsFile.c_str();
        // The services go in before PrLoad, which would otherwise not read the file named here.
        PrSetServices(&prefs);
        PrLoad();
    }
    void TearDown() override {
        // The windows go first, while the links, preferences and contexts they may use on being
        // destroyed are still in place. Moving this below any of the following lines would let a
        // window's cleanup reach something already gone.
        FrameDestroyChildren(Parent());
        PrUnload();
        PrSetServices(nullptr);
        PyCtx()->pending = 0;
        TempltTestSetLinks(nullptr);
        AcctCliTemplateSetUserDirForTest(nullptr);
        // The test's own context is fetched from the slot and destroyed before the former one is
        // put back. In the other order, PropGet would return the former context and destroy that
        // instead.
        AcctCliContextDestroy(PropGet(PropSlotAccount));
        PropSet(PropSlotAccount, m_previousAcct);
        MissionCliContextDestroy(PropGet(PropSlotMission));
        PropSet(PropSlotMission, m_previousMission);
        UiSkillHarness::TearDown();
    }

    std::wstring FileOf(uint32_t kind, const std::wstring& relative) {
        wchar_t root[kPathMax];
        // Asking the store for the root keeps the tests on the very folder it scans for that kind,
        // so they need no knowledge of its folder names.
        AcctCliTemplateGetRootPath(kind, root);
        return std::wstring(root) + L"\\" + relative;
    }
    void Write(uint32_t kind, const std::wstring& relative, const std::string& bytes) {
        const std::wstring path = FileOf(kind, relative);
        // An output stream creates no folders, so the parents are made first; kPathDirIsFile marks
        // the last part as the file's name. The asserts in this helper end the helper alone, and
        // the calling test continues.
        ASSERT_EQ(PathCreateDirectory(path.c_str(), kPathDirParents | kPathDirIsFile), 0u);
        // Binary mode stops line ends from being translated, so Read gives back exactly the bytes
        // written.
        std::ofstream f(path.c_str(), std::ios::binary);
        f << bytes;
        ASSERT_TRUE(f.good());
    }
    std::string Read(uint32_t kind, const std::wstring& relative) {
        std::ifstream f(FileOf(kind, relative).c_str(), std::ios::binary);
        // A marker instead of an empty string lets a test tell a missing file from one that exists
        // but is empty.
        if (!f) return "(none)";
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Builds the code for a template with one primary and at most one skill, all else zero. Two
    // codes with different first skills differ, which is how the tests tell whether a file was
    // replaced, moved or left alone.
    static std::string SkillCode(uint32_t primary, uint32_t firstSkill = 0) {
        AcctSkillTemplate t{};
        t.primary = primary;
        t.skills[0] = firstSkill;
        Array<wchar_t> code;
        AcctTemplateSkillToCode(t, &code);
        // The array's count includes the terminator, so one unit is left off to match what a
        // template file holds. Each wide unit is narrowed on its own, which suits the plain
        // letters and digits of a code.
        return std::string(code.Data(), code.Data() + code.Count() - 1);
    }
    static TempltListSelection Selection(FrameId list) {
        // The fill of 7 exposes a list that answers without writing a selection. When the list
        // reports none, the result is {0, 2}: isTemplate is 0 for a folder and 1 for a template,
        // so 2 cannot be mistaken for either, nor for the ".." row, which is {0, 0}.
        TempltListSelection sel{7, 7};
        if (!FrameSend(list, kTempltListMsgGetSelection, reinterpret_cast<intptr_t>(&sel), 0)) return {0, 2};
        return sel;
    }
    static std::wstring Path(FrameId list) {
        wchar_t path[kTempltPathMax] = {};
        FrameSend(list, kTempltListMsgGetPath, reinterpret_cast<intptr_t>(path), 0);
        return path;
    }
    static std::wstring EditText(FrameId edit) {
        wchar_t text[kTempltPathMax + 1] = {};
        CtlEditGetText(edit, kTempltPathMax + 1, text);
        return text;
    }
    // The stored template of a kind by its name inside a folder text ("" the root).
    static uint32_t Stored(uint32_t kind, const wchar_t* folder, const wchar_t* name) {
        // A cursor of 0 starts the walk, and after each step the cursor is the id of the template
        // reached, the same id the list uses in a selection. Names are compared with case. The
        // folder is written without a leading backslash, as in "Arena\", unlike the list's own
        // path "\Arena\". A result of 0 means no such template.
        uint32_t cursor = 0;
        while (AcctCliTemplateNext(kind, folder, &cursor))
            if (std::wstring(AcctCliTemplateGetName(cursor)) == name) return cursor;
        return 0;
    }
    void Press(FrameId window, uint32_t child) {
        const FrameId b = FrameGetChild(window, child);
        ASSERT_NE(b, 0u);
        // The notification is sent on the button's behalf, with no mouse involved. This helper
        // does not look at whether the button is enabled or shown, so a test to which that matters
        // asserts it before pressing.
        FrameNotify(b, 6, 0, 0);
    }
    FrameId OpenSave(uint32_t agent) {
        // Static, so the record outlives this call, and reset on the next line so that nothing
        // from an earlier window leaks in. Windows opened through this helper share the one
        // record.
        static TempltSaveRecord rec{};
        rec = TempltSaveRecord{};
        rec.kind = kTempltKindSkill;
        rec.agent = agent;
        // With an agent the window captures the character's own skills. With 0 the template comes
        // from the record, so it needs a primary of its own here.
        if (!agent) rec.skill.primary = 3;
        return CreateAt(&TempltSaveProc, FrameRect{0, 0, 700, 500}, 0, 1, reinterpret_cast<intptr_t>(&rec));
    }
    void Type(FrameId edit, const std::wstring& text) {
        // The old text is cleared directly, then the new one is typed as keys so that the window
        // reacts as it does to a user. Focus has to be set before TypeText, since keys go to the
        // focused frame, and the step lets the window act on them.
        CtlEditSetText(edit, L"");
        FrameSetFocus(edit);
        TypeText(text);
        Step(0.016f);
    }

    HvTempDir m_tmp;
    std::wstring m_user;
    HvTempDir m_prefsDir;
    std::wstring m_prefsFile;
    void* m_previousAcct = nullptr;
    void* m_previousMission = nullptr;
};

// ---- The names and records the windows build ----

TEST(TemplatesJoinName, FolderAndTypedNameWithinThePathLimit) {
    // This folder is 202 units long with both backslashes, and the join drops the leading one,
    // leaving 201. A name of 58 gives 259, which fits in 260 with the terminator; a name of 59
    // gives 260 and leaves no room for it.
    const std::wstring folder200 = L"\\" + std::wstring(200, L'f') + L"\\";
    struct Case {
        std::wstring folder, typed;
        uint32_t ok;
        std::wstring joined;
    } cases[] = {
        {L"\\", L"Arena", 1, L"Arena"},
        {L"\\Duels\\", L"Mesmer", 1, L"Duels\\Mesmer"},
        {folder200, std::wstring(58, L'n'), 1, folder200.substr(1) + std::wstring(58, L'n')},  // 259 units
        {folder200, std::wstring(59, L'n'), 0, L""},                                           // 260: no room for the end
        {folder200, std::wstring(260, L'n'), 0, L""},
    };
    for (const Case& c : cases) {
        // Filled beforehand so that a refused join has to empty the result. If it returned 0 and
        // left the text alone, "stale" would show up in the comparison below.
        std::wstring out = L"stale";
        EXPECT_EQ(TempltJoinName(c.folder.c_str(), c.typed.c_str(), &out), c.ok) << c.typed.size();
        EXPECT_EQ(out, c.joined);
    }
}

TEST(TemplatesEquipRecord, CountClampedAndUnstoredSlotsLeftOut) {
    ItemEquipmentRecord r{};
    r.count = 9; // beyond the seven entries the record holds
    // Entries 1, 3 and 6 carry slots 7, 8 and 12, which the template does not keep. Entries 0, 2,
    // 4 and 5 remain, so the items expected are 100, 102, 104 and 105, packed together without
    // gaps.
    const uint32_t slots[7] = {0, 7, 1, 8, 2, 3, 12};
    for (uint32_t i = 0; i < 7; ++i) {
        r.entries[i].slot = slots[i];
        r.entries[i].itemNumber = 100 + i;
        r.entries[i].upgradeCount = i == 0 ? 9 : 1;
        r.entries[i].upgrades[0] = 200 + i;
        r.entries[i].value = i;
    }
    AcctEquipmentTemplate t;
    TempltEquipFromRecord(r, &t);
    ASSERT_EQ(t.itemCount, 4u) << "slots 7, 8 and 12 left out, the count is what was kept";
    const uint32_t keptSlots[4] = {0, 1, 2, 3}, keptItems[4] = {100, 102, 104, 105};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(t.items[i].slot, keptSlots[i]);
        EXPECT_EQ(t.items[i].item, keptItems[i]);
    }
    EXPECT_EQ(t.items[0].upgradeCount, kAcctTemplateUpgrades) << "an upgrade count beyond three is clamped";
    // Index 4 is the first one past the four kept entries, and it has to read as empty rather than
    // hold a dropped item.
    EXPECT_EQ(t.items[4].item, 0u);

    // Of the first two entries, slot 0 is kept and slot 7 is left out, so the count is 1. The
    // template still holds four items from the call before, which shows that the conversion starts
    // afresh instead of adding to them.
    r.count = 2;
    TempltEquipFromRecord(r, &t);
    EXPECT_EQ(t.itemCount, 1u) << "only the given entries are read";
}

// ---- Save window ----

TEST_F(TemplatesSaveLoadTest, TypedNamesSelectFoldersAndTemplatesAndSavingReplacesAStoredName) {
    // The files are written before the window opens, so that they are there when it fills its
    // list. Both hold a code with an empty bar, so a save of the character, whose first skill is
    // 5, changes the bytes.
    Write(0, L"Arena\\duel.txt", SkillCode(3));
    Write(0, L"Keep.txt", SkillCode(3));
    const FrameId save = OpenSave(kAgent);
    const FrameId list = FrameGetChild(save, kTempltSaveChildList), edit = FrameGetChild(save, kTempltSaveChildEdit);
    const FrameId saveButton = FrameGetChild(save, kTempltSaveChildSave), open = FrameGetChild(save, kTempltSaveChildOpen);
    ASSERT_NE(list, 0u);
    EXPECT_FALSE(FrameIsEnabled(saveButton)) << "an empty name saves nothing";

    // An unknown folder with a backslash changes nothing.
    Type(edit, L"Nowhere\\");
    // The text stays in the edit and nothing is selected. A match would have emptied the edit, as
    // the next step shows.
    EXPECT_EQ(EditText(edit), L"Nowhere\\");
    EXPECT_EQ(Selection(list).isTemplate, 2u);

    // A folder's name (any case) and a backslash select its row and empty the edit.
    Type(edit, L"arena\\");
    EXPECT_EQ(EditText(edit), L"");
    TempltListSelection sel = Selection(list);
    EXPECT_EQ(sel.isTemplate, 0u);
    EXPECT_NE(sel.id, 0u);
    // Open and Save take turns: a selected folder shows Open, and a selected template or a new
    // name shows Save.
    EXPECT_TRUE(FrameIsShown(open));
    EXPECT_FALSE(FrameIsShown(saveButton));
    Press(save, kTempltSaveChildOpen);
    EXPECT_EQ(Path(list), L"\\Arena\\");

    // "..\" selects the ".." row.
    Type(edit, L"..\\");
    sel = Selection(list);
    // The ".." row has id 0, so isTemplate has to be checked as well: 0 here, against 2 when
    // nothing is selected.
    EXPECT_EQ(sel.id, 0u);
    EXPECT_EQ(sel.isTemplate, 0u);
    EXPECT_EQ(EditText(edit), L"");

    // A stored name selects its row; saving replaces it without asking.
    Type(edit, L"DUEL");
    sel = Selection(list);
    EXPECT_EQ(sel.isTemplate, 1u);
    // The typed "DUEL" finds the stored "duel", so the list's match ignores case, while Stored
    // compares exactly and needs the name as written.
    EXPECT_EQ(sel.id, Stored(0, L"Arena\\", L"duel"));
    EXPECT_TRUE(FrameIsShown(saveButton));
    EXPECT_TRUE(FrameIsEnabled(saveButton));
    Press(save, kTempltSaveChildSave);
    EXPECT_FALSE(FrameIsValid(save)) << "saving closes the window";
    ASSERT_EQ(g_chat.size(), 1u);
    EXPECT_TRUE(IsText(g_chat[0], kTempltTextSaved));
    EXPECT_EQ(Read(0, L"Arena\\DUEL.txt").empty() ? Read(0, L"Arena\\duel.txt") : Read(0, L"Arena\\DUEL.txt"), SkillCode(3, g_barSkill))
        << "the character's bar replaced the stored template";
    // The template next to the folder keeps its old bytes, which would show a save that went to
    // the wrong name or the wrong folder.
    EXPECT_EQ(Read(0, L"Keep.txt"), SkillCode(3));
}

TEST_F(TemplatesSaveLoadTest, RefusedNamesGiveTheFailureLineAndWriteNothing) {
    // The folder with its backslash takes 151 units, and the 120 typed later bring the name to
    // 271, past the 259 that fit. Neither part is too long by itself, so it is the joined length
    // that is refused.
    const std::wstring deep(150, L'd'), deepText = deep + L"\\";
    Write(0, deep + L"\\x.txt", SkillCode(3));
    struct Case {
        const wchar_t* what;
        std::wstring typed;
        bool inDeep;
    } cases[] = {
        {L"device name", L"CON", false},
        {L"device name with a number", L"lpt3", false},
        {L"a long name in a long folder", std::wstring(120, L'n'), true},
    };
    for (const Case& c : cases) {
        g_chat.clear();
        const FrameId save = OpenSave(0);
        const FrameId list = FrameGetChild(save, kTempltSaveChildList), edit = FrameGetChild(save, kTempltSaveChildEdit);
        if (c.inDeep) {
            // Typing the folder's name with a backslash selects its row, and pressing Open then
            // enters it. The path is checked before going on, because in the root the same long
            // name would fit and the case would prove nothing.
            Type(edit, deep + L"\\");
            Press(save, kTempltSaveChildOpen);
            ASSERT_EQ(Path(list), L"\\" + deep + L"\\") << c.what;
        }
        Type(edit, c.typed);
        // The window accepts the name while it is typed and refuses it when Save is pressed. An
        // enabled button here shows that the failure line below comes from the save itself.
        ASSERT_TRUE(FrameIsEnabled(FrameGetChild(save, kTempltSaveChildSave))) << c.what;
        Press(save, kTempltSaveChildSave);
        ASSERT_EQ(g_chat.size(), 1u) << c.what;
        EXPECT_TRUE(IsText(g_chat[0], kTempltTextSaveFailed)) << c.what;
        EXPECT_EQ(Stored(0, c.inDeep ? deepText.c_str() : L"", c.typed.c_str()), 0u) << c.what;
    }
    EXPECT_EQ(Read(0, L"CON.txt"), "(none)");
}

// ---- Load window ----

TEST_F(TemplatesSaveLoadTest, LoadAppliesAndIsRefusedWhileThePartyWaitsOrForAnotherProfession) {
    Write(0, L"mine.txt", SkillCode(3));
    Write(0, L"other.txt", SkillCode(1));
    const UiMsgTempltAgentRecord rec{kTempltKindSkill, kAgent};
    const FrameId load = CreateAt(&TempltLoadProc, FrameRect{0, 0, 700, 500}, 0, 1, reinterpret_cast<intptr_t>(&rec));
    const FrameId list = FrameGetChild(load, kTempltLoadChildList), button = FrameGetChild(load, kTempltLoadChildLoad);
    ASSERT_NE(list, 0u);
    EXPECT_FALSE(FrameIsEnabled(button)) << "nothing selected";

    // Selects by the store's id rather than by row position, so the order in which the list sorts
    // its rows does not matter.
    auto select = [&](const wchar_t* name) {
        const TempltListSelection want{Stored(0, L"", name), 1};
        FrameSend(list, kTempltListMsgSelect, reinterpret_cast<intptr_t>(&want), 0);
    };
    // The character's primary is 3 and this template's is 1, so it can be selected but not loaded.
    select(L"other");
    EXPECT_FALSE(FrameIsEnabled(button)) << "another profession's template";
    EXPECT_TRUE(FrameHasTooltip(button)) << "the refusal is explained";

    select(L"mine");
    EXPECT_TRUE(FrameIsEnabled(button));
    EXPECT_FALSE(FrameHasTooltip(button));

    // The party's pending operation disables the load without a refusal tooltip.
    PyCtx()->pending = 1;
    const uint32_t waiting = 1;
    Broadcast(kUiPartyWaiting, &waiting);
    EXPECT_FALSE(FrameIsEnabled(button));
    EXPECT_FALSE(FrameHasTooltip(button)) << "the template itself is fine";
    PyCtx()->pending = 0;
    const uint32_t idle = 0;
    Broadcast(kUiPartyWaiting, &idle);
    ASSERT_TRUE(FrameIsEnabled(button));

    Press(load, kTempltLoadChildLoad);
    EXPECT_FALSE(FrameIsValid(load));
    EXPECT_EQ(g_bars.size(), 1u) << "the template's bar was requested";
    ASSERT_EQ(g_chat.size(), 1u);
    EXPECT_TRUE(IsText(g_chat[0], kTempltTextLoaded));
}

TEST_F(TemplatesSaveLoadTest, ACharacterThatLeavesDisablesTheLoad) {
    Write(0, L"mine.txt", SkillCode(3));
    const UiMsgTempltAgentRecord rec{kTempltKindSkill, kAgent};
    const FrameId load = CreateAt(&TempltLoadProc, FrameRect{0, 0, 700, 500}, 0, 1, reinterpret_cast<intptr_t>(&rec));
    const FrameId list = FrameGetChild(load, kTempltLoadChildList), button = FrameGetChild(load, kTempltLoadChildLoad);
    const TempltListSelection want{Stored(0, L"", L"mine"), 1};
    FrameSend(list, kTempltListMsgSelect, reinterpret_cast<intptr_t>(&want), 0);
    ASSERT_TRUE(FrameIsEnabled(button));
    // The second word carries the agent that left. The other hero comes first on purpose: once the
    // load is disabled, a message wrongly taken for this character's would no longer show.
    const uint32_t other[4] = {1, kAgent + 1, 0, 0};
    Broadcast(kUiHeroDeactivated, other);
    EXPECT_TRUE(FrameIsEnabled(button)) << "another hero left";
    const uint32_t hero[4] = {1, kAgent, 0, 0};
    Broadcast(kUiHeroDeactivated, hero);
    EXPECT_FALSE(FrameIsEnabled(button));
    const FrameId warning = FrameGetChild(load, kTempltLoadChildWarning);
    EXPECT_TRUE(FrameIsShown(warning));
    // The warning line: above the other children, in the tooltip decoration, taking the mouse.
    EXPECT_EQ(FrameGetLayer(warning), 1);
    EXPECT_TRUE(FrameHasProc(warning, &UiCtlTipProc));
    // The value is masked because the frame may carry further mouse flags, which this check leaves
    // open.
    EXPECT_EQ(FrameGetMouseFlags(warning) & kFrameMouseInitial, uint32_t(kFrameMouseInitial));
}

// ---- Manage window ----

TEST_F(TemplatesSaveLoadTest, ManageOpensByKindDeletesWithoutAskingAndRefusesARenameOntoAStoredName) {
    Write(0, L"alpha.txt", SkillCode(3));
    // A first skill of 9 sets beta's bytes apart from alpha's, so the checks after the refused
    // rename would notice an overwritten file as well as a missing one.
    Write(0, L"beta.txt", SkillCode(3, 9));
    for (uint32_t kind : {2u, 0u, 1u}) {
        const FrameId manage = CreateAt(&TempltManageProc, FrameRect{0, 0, 370, 300}, 0, 1, reinterpret_cast<intptr_t>(&kind));
        const FrameId pages = FrameGetChild(manage, kTempltManageChildPages);
        // Starts at -1, which is no page, so a query that goes unanswered fails instead of passing
        // as page 0. Kind 1 opens page 1; kinds 0 and 2 both open page 0.
        int32_t current = -1;
        FrameSend(pages, 73, 0, reinterpret_cast<intptr_t>(&current));
        EXPECT_EQ(current, kind == 1 ? 1 : 0) << "kind " << kind;
        FrameDestroy(manage);
    }
    const uint32_t skills = 0;
    const FrameId manage = CreateAt(&TempltManageProc, FrameRect{0, 0, 370, 300}, 0, 1, reinterpret_cast<intptr_t>(&skills));
    const FrameId page = TempltManagePage(manage, 0);
    ASSERT_NE(page, 0u);
    const FrameId list = FrameGetChild(page, kTempltPageChildList);
    const uint32_t alpha = Stored(0, L"", L"alpha");
    TempltListSelection want{alpha, 1};
    FrameSend(list, kTempltListMsgSelect, reinterpret_cast<intptr_t>(&want), 0);
    ASSERT_TRUE(FrameIsEnabled(FrameGetChild(page, kTempltPageChildRename)));

    // Rename onto "beta": refused with 63270, both stay.
    Press(page, kTempltPageChildRename);
    const FrameId dialog = FrameGetChild(page, kTempltPageChildDialog);
    ASSERT_NE(dialog, 0u);
    EXPECT_TRUE(FrameHasProc(dialog, &UiCtlDlgProc)) << "the dialog's caption and close button";
    const FrameId edit = FrameGetChild(dialog, kTempltRenameChildEdit);
    // Rename stays disabled until a name is typed, and the same button is checked again as enabled
    // after "beta" has been entered.
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, kTempltRenameChildRename)));
    Type(edit, L"beta");
    ASSERT_TRUE(FrameIsEnabled(FrameGetChild(dialog, kTempltRenameChildRename)));
    Press(dialog, kTempltRenameChildRename);
    // The dialog closes on a refused rename too; the chat line is what tells the user it failed.
    EXPECT_FALSE(FrameIsValid(dialog));
    ASSERT_EQ(g_chat.size(), 1u);
    EXPECT_TRUE(IsText(g_chat[0], kTempltTextRenameFailed));
    EXPECT_EQ(Read(0, L"alpha.txt"), SkillCode(3));
    EXPECT_EQ(Read(0, L"beta.txt"), SkillCode(3, 9));

    // Rename onto a free name.
    g_chat.clear();
    // The refused rename left alpha's id as it was, so the same selection can be sent again. The
    // dialog is then looked up anew below, because the first one no longer exists.
    FrameSend(list, kTempltListMsgSelect, reinterpret_cast<intptr_t>(&want), 0);
    Press(page, kTempltPageChildRename);
    const FrameId again = FrameGetChild(page, kTempltPageChildDialog);
    Type(FrameGetChild(again, kTempltRenameChildEdit), L"gamma");
    Press(again, kTempltRenameChildRename);
    ASSERT_EQ(g_chat.size(), 1u);
    EXPECT_TRUE(IsText(g_chat[0], kTempltTextRenamed));
    EXPECT_EQ(Read(0, L"gamma.txt"), SkillCode(3));
    EXPECT_EQ(Read(0, L"alpha.txt"), "(none)");

    // Delete asks nothing.
    g_chat.clear();
    // The selection now has to carry beta's id. The id is looked up at this point, after the
    // rename, from the store's current state.
    want = {Stored(0, L"", L"beta"), 1};
    FrameSend(list, kTempltListMsgSelect, reinterpret_cast<intptr_t>(&want), 0);
    ASSERT_TRUE(FrameIsEnabled(FrameGetChild(page, kTempltPageChildDelete)));
    Press(page, kTempltPageChildDelete);
    EXPECT_EQ(Read(0, L"beta.txt"), "(none)");
    ASSERT_EQ(g_chat.size(), 1u);
    EXPECT_TRUE(IsText(g_chat[0], kTempltTextDeleted));
    // The file and the store's entry are checked separately, since either could remain without the
    // other.
    EXPECT_EQ(Stored(0, L"", L"beta"), 0u);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page, kTempltPageChildDelete))) << "nothing selected any more";

    // The close button closes the whole window.
    Press(page, kTempltPageChildClose);
    EXPECT_FALSE(FrameIsValid(manage));
}

// Each window's shown buttons stand apart in one button area as wide as the widest (at least 100
// units), inside the window, beside the list and the summary; the manage window at its own size
// of 370 x 200 held more buttons in a row than it is wide, and they piled up on its left edge.
TEST_F(TemplatesSaveLoadTest, TheShownButtonsStandApartInTheirAreaBesideTheList) {
    Write(0, L"alpha.txt", SkillCode(3));
    static const UiMsgTempltAgentRecord loadRec{kTempltKindSkill, 0};
    const uint32_t skills = 0;
    const struct {
        const char* what;
        // For the manage window this is its skill page and not the window itself, because the
        // buttons and the list are children of the page.
        FrameId window;           // the frame holding the buttons
        std::vector<uint32_t> buttons;
        std::vector<uint32_t> others; // the list and the summary
    } cases[] = {
        {"save", OpenSave(0),
         {kTempltSaveChildClose, kTempltSaveChildOpen, kTempltSaveChildSave, kTempltSaveChildReload},
         {kTempltSaveChildList, kTempltSaveChildSummary, kTempltSaveChildEdit}},
        {"load",
         CreateAt(&TempltLoadProc, FrameRect{0, 0, 560, 300}, 0, 2, reinterpret_cast<intptr_t>(&loadRec)),
         {kTempltLoadChildClose, kTempltLoadChildLoad, kTempltLoadChildOpen, kTempltLoadChildReload},
         {kTempltLoadChildList, kTempltLoadChildSummary}},
        {"manage",
         TempltManagePage(CreateAt(&TempltManageProc, FrameRect{0, 0, 370, 200}, 0, 3, reinterpret_cast<intptr_t>(&skills)), 0),
         {kTempltPageChildClose, kTempltPageChildDelete, kTempltPageChildOpen, kTempltPageChildReload, kTempltPageChildRename},
         {kTempltPageChildList}},
    };
    // One step lets the three windows lay themselves out; rectangles read before it would not yet
    // be the final ones.
    Step(0.016f);
    auto overlap = [](const FrameRect& a, const FrameRect& b) {
        // The comparisons are strict, so rectangles that share just an edge do not overlap: for
        // spans of 0 to 100 and 100 to 200, 100 < 100 is false. Buttons stacked without a gap
        // therefore pass.
        return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2;
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.window, 0u) << c.what;
        const FrameRect w = FrameGetFrameRect(c.window);
        std::vector<FrameRect> shown;
        for (uint32_t id : c.buttons) {
            const FrameId b = FrameGetChild(c.window, id);
            ASSERT_NE(b, 0u) << c.what << " button " << id;
            // Hidden buttons are left out, since Open gives way to Save or Load and the other way
            // round, and a hidden one may keep a place that a shown one uses.
            if (!FrameIsShown(b)) continue;
            const FrameRect r = FrameGetFrameRect(b);
            EXPECT_GE(r.x2 - r.x1, 100.0f) << c.what << " button " << id;
            EXPECT_GT(r.y2 - r.y1, 0.0f) << c.what << " button " << id;
            EXPECT_TRUE(r.x1 >= w.x1 && r.x2 <= w.x2 && r.y1 >= w.y1 && r.y2 <= w.y2) << c.what << " button " << id << " leaves the window";
            for (const FrameRect& o : shown) EXPECT_FALSE(overlap(r, o)) << c.what << " button " << id << " lies over another";
            // Comparing with the first shown button is enough: if all are as wide as that one,
            // they are as wide as one another.
            if (!shown.empty()) {
                EXPECT_EQ(r.x2 - r.x1, shown[0].x2 - shown[0].x1) << c.what << ": one area, one width";
            }
            shown.push_back(r);
        }
        // At least three buttons have to be shown, or the checks above could pass with little or
        // nothing to compare.
        EXPECT_GE(shown.size(), 3u) << c.what;
        for (uint32_t id : c.others) {
            const FrameId f = FrameGetChild(c.window, id);
            // These children may be absent or hidden, as the summary can be, and are then not held
            // to a place in the layout.
            if (!f || !FrameIsShown(f)) continue;
            const FrameRect r = FrameGetFrameRect(f);
            EXPECT_GT(r.x2 - r.x1, 0.0f) << c.what << " child " << id;
            for (const FrameRect& b : shown) EXPECT_FALSE(overlap(r, b)) << c.what << " child " << id << " lies under a button";
        }
    }
}

// The manage page's button texts may come after the page laid its buttons out (their string file
// read late): once they are in, the buttons stand in one column as wide as the widest text.
TEST_F(TemplatesSaveLoadTest, TheManagePageLaysItsButtonsOutAgainOnceTheirTextsAreIn) {
    const uint32_t skills = 0;
    const FrameId page = TempltManagePage(CreateAt(&TempltManageProc, FrameRect{0, 0, 370, 200}, 0, 3, reinterpret_cast<intptr_t>(&skills)), 0);
    ASSERT_NE(page, 0u);
    // This step gives the page a first layout without the texts. Loading the strings before it
    // would leave no second layout to test.
    Step(0.016f);
    static const uint32_t kButtons[] = {kTempltPageChildClose, kTempltPageChildDelete, kTempltPageChildReload, kTempltPageChildRename};
    for (uint32_t id : kButtons) ASSERT_TRUE(FrameIsShown(FrameGetChild(page, id))) << id;
    // The texts arrive only now; Reload's is the widest.
    LoadStrings(StringSource() + "40 Done\n54202 Delete\n59046 Reload every stored template\n63266 Rename\n"
                "54205 Gear\n54206 Skills\n27 Up\n59775 Open folder\n");
    // The texts have to reach the buttons first, and the step after that gives the page the chance
    // to lay them out again.
    PumpTexts();
    Step(0.016f);
    float widest = 0;
    for (uint32_t id : kButtons) widest = std::max(widest, FrameCalcSize(FrameGetChild(page, id), FrameSize{0, 0}).w);
    // Above 100 the text decides the width and not the buttons' minimum of 100. Otherwise the
    // check below could pass with the first layout unchanged.
    ASSERT_GT(widest, 100.0f) << "the texts never came";
    const FrameRect p = FrameGetFrameRect(page);
    for (uint32_t id : kButtons) {
        const FrameRect r = FrameGetFrameRect(FrameGetChild(page, id));
        // The column is as wide as the widest text but no wider than the page. With a text of 240
        // on a page of 370 each button should be 240 wide; with one of 400 it should be 370. Half
        // a unit is allowed for rounding.
        EXPECT_NEAR(r.x2 - r.x1, std::min(widest, p.x2 - p.x1), 0.5f) << "button " << id << " keeps the width it had without the texts";
        EXPECT_NEAR(r.x2, p.x2, 0.5f) << "button " << id << " leaves the right edge";
    }
}

// The save, load and manage windows open together, their texts coming after their first layout:
// every window's Reload button gets its text (one string asked for by three buttons at once),
// whichever order the decoded texts come back in.
TEST_F(TemplatesSaveLoadTest, EveryOpenWindowsReloadButtonGetsItsTextOnceItArrives) {
    static const UiMsgTempltAgentRecord loadRec{kTempltKindSkill, 0};
    const uint32_t skills = 0;
    const FrameId save = OpenSave(0);
    const FrameId load = CreateAt(&TempltLoadProc, FrameRect{0, 0, 560, 300}, 0, 2, reinterpret_cast<intptr_t>(&loadRec));
    const FrameId manage = CreateAt(&TempltManageProc, FrameRect{0, 0, 370, 200}, 0, 3, reinterpret_cast<intptr_t>(&skills));
    const struct {
        const char* what;
        FrameId button;
    } cases[] = {
        {"save", FrameGetChild(save, kTempltSaveChildReload)},
        {"load", FrameGetChild(load, kTempltLoadChildReload)},
        {"manage", FrameGetChild(TempltManagePage(manage, 0), kTempltPageChildReload)},
    };
    for (const auto& c : cases) ASSERT_NE(c.button, 0u) << c.what;
    // The three windows are laid out once while their Reload texts are still outstanding, so that
    // each has to take its text afterwards.
    Step(0.016f);
    LoadStrings(StringSource() + "40 Done\n54202 Delete\n59046 Reload every stored template\n63266 Rename\n"
                "54205 Gear\n54206 Skills\n27 Up\n59775 Open folder\n");
    // The long text is far wider than a button without one (bounded: the text layer decodes on
    // its workers; texts this test does not give stay pending).
    auto texted = [](FrameId button) { return FrameCalcSize(button, FrameSize{0, 0}).w > 150.0f; };
    // The steady clock is not moved by changes to the system time. The loop ends as soon as all
    // three buttons have their text, so the 30 seconds are spent only on a failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline &&
           !(texted(cases[0].button) && texted(cases[1].button) && texted(cases[2].button))) {
        TextUpdate(10);
        Step(0.016f);
    }
    // Checked again per window after the loop, so that a timeout names the window whose button
    // went without.
    for (const auto& c : cases) EXPECT_TRUE(texted(c.button)) << c.what << ": the Reload button never got its text";
}

// ---- Code window ----

TEST(TemplatesChatLink, NameAndCodeInBracketsWithTheLinkCharactersLeftOutOfTheName) {
    // Brackets and semicolons delimit a link, so they are dropped from the name while its spaces
    // stay: "[x] ; y" loses three characters and keeps both spaces, giving "x  y". A null name
    // gives the same link as an empty one.
    struct Case {
        const wchar_t* name;
        const wchar_t* code;
        const wchar_t* link;
    } cases[] = {
        {L"My;Build]", L"CODE", L"[MyBuild;CODE]"},
        {L"[x] ; y", L"OwAAA", L"[x  y;OwAAA]"},
        {L"", L"C", L"[;C]"},
        {nullptr, L"C", L"[;C]"},
    };
    for (const Case& c : cases) EXPECT_EQ(TempltChatLink(c.name, c.code), c.link) << (c.name ? c.name : L"(null)");
    // Four units come on top of the name: the two brackets, the semicolon and the one-letter code.
    // The result of 304 shows that a long name is not cut to a fixed size.
    const std::wstring longName(300, L'n');
    EXPECT_EQ(TempltChatLink(longName.c_str(), L"C").size(), 300u + 4u) << "sized by its parts";
}

// Adds to the save and load fixture the strings the code window needs and a way to open it. The
// default name arrives as a decoded text, so tests that use it wait for it first.
class TemplatesCodeTest : public TemplatesSaveLoadTest {
protected:
    std::string StringSource() const override {
        return "language 0\n1 OK\n8 %str1%\n24 Close\n44160 Bar of %str1%\n50491 Apply\n50492 Save\n50801 Name\n"
               "59954 Share\n59955 Gear of %str1%\n59956 Code\n";
    }
    FrameId OpenCode(uint32_t agent, uint32_t kind, const std::wstring& code = L"", const wchar_t* name = nullptr) {
        // The record points at the characters instead of holding them, so they are kept in a
        // member that outlives this call. The record itself is a local that lasts through the
        // window's creation and no longer. A further call replaces m_code, so an earlier window
        // must not depend on it by then.
        m_code = code;
        UiMsgTempltCodeRecord rec{};
        rec.agent = agent;
        rec.kind = kind;
        rec.code.data = m_code.data();
        rec.code.capacity = uint32_t(m_code.size());
        // Here the count leaves out the terminator, so an empty code has a count of 0.
        rec.code.count = uint32_t(m_code.size());
        rec.name = name;
        return CreateAt(&TempltCodeProc, FrameRect{0, 0, 500, 500}, 0, 2, reinterpret_cast<intptr_t>(&rec));
    }
    static std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }
    std::wstring m_code;
};

TEST_F(TemplatesCodeTest, OwnSkillsShowTheCodeAndNameAndShareALink) {
    // Set before the window opens, because the code box shows the bar as it was captured at that
    // moment.
    g_barSkill = PlayableSkill(3);
    ASSERT_NE(g_barSkill, 0u);
    const FrameId w = OpenCode(kAgent, kTempltKindSkill);
    const FrameId codeBox = FrameGetChild(w, kTempltCodeChildCode), nameBox = FrameGetChild(w, kTempltCodeChildName);
    EXPECT_EQ(EditText(codeBox), Wide(SkillCode(3, g_barSkill))) << "the captured bar's code";
    // The name's text decodes on the text layer's workers: wait for it, bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (EditText(nameBox).empty() && std::chrono::steady_clock::now() < deadline) {
        TextUpdate(10);
        Step(0.016f);
    }
    const std::wstring name = EditText(nameBox);
    EXPECT_FALSE(name.empty()) << "the default name arrives as a text";
    for (uint32_t child : {kTempltCodeChildApply, kTempltCodeChildSave, kTempltCodeChildShare})
        EXPECT_TRUE(FrameIsEnabled(FrameGetChild(w, child))) << child;

    Press(w, kTempltCodeChildShare);
    ASSERT_EQ(g_inserted.size(), 1u);
    EXPECT_EQ(g_inserted[0], L"[" + name + L";" + Wide(SkillCode(3, g_barSkill)) + L"]");

    // An empty name disables only the share.
    Type(nameBox, L"x");
    PressKey(18); // Backspace
    Step(0.016f);
    ASSERT_EQ(EditText(nameBox), L"");
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(w, kTempltCodeChildShare)));
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(w, kTempltCodeChildSave)));
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(w, kTempltCodeChildApply)));

    // Save hands the template to the save window; apply sends it to the own character.
    Press(w, kTempltCodeChildSave);
    ASSERT_EQ(g_saves.size(), 1u);
    EXPECT_EQ(g_saves[0].kind, kTempltKindSkill);
    // Agent 0 tells the save window to use the template in the record rather than capture the
    // character again, so what is saved is what the code window showed.
    EXPECT_EQ(g_saves[0].agent, 0u);
    EXPECT_EQ(g_saves[0].skill.skills[0], g_barSkill);
    Press(w, kTempltCodeChildApply);
    EXPECT_EQ(g_bars.size(), 1u);
    EXPECT_TRUE(FrameIsValid(w)) << "apply keeps the window open";
}

TEST_F(TemplatesCodeTest, PastedCodesAreReadByTheWindowsKind) {
    // A well-formed equipment code is needed: it shows that the window turns the code down for its
    // kind, where the "not a code" case is turned down as unreadable.
    AcctEquipmentTemplate e{};
    e.itemCount = 1;
    e.items[0].slot = 0;
    e.items[0].item = 1;
    Array<wchar_t> equipCode;
    AcctTemplateEquipmentToCode(e, &equipCode);
    struct Case {
        const wchar_t* what;
        std::wstring code;
        bool valid;
    } cases[] = {
        {L"a skill code", Wide(SkillCode(3)), true},
        {L"an equipment code", std::wstring(equipCode.Data()), false},
        {L"no code", L"not a code", false},
        {L"empty", L"", false},
    };
    for (const Case& c : cases) {
        // No agent is given, so the template can come from the code alone. The name is filled in
        // because an empty one would disable Share whatever the code was.
        const FrameId w = OpenCode(0, kTempltKindSkill, c.code, L"Pasted");
        EXPECT_EQ(FrameIsEnabled(FrameGetChild(w, kTempltCodeChildSave)) != 0, c.valid) << c.what;
        EXPECT_EQ(FrameIsEnabled(FrameGetChild(w, kTempltCodeChildShare)) != 0, c.valid) << c.what;
        FrameDestroy(w);
    }
}

TEST_F(TemplatesCodeTest, AVariantOnTheBarIsSharedAsTheOrdinarySkill) {
    uint32_t ordinary = 0;
    const uint32_t variant = VariantSkill(&ordinary);
    if (!variant) GTEST_SKIP() << "the skill table has no variant";
    ASSERT_NE(ordinary, variant);
    // The character takes the ordinary skill's profession so that the two fit together. A skill
    // with profession 0 belongs to none, and 3 is used then.
    g_primary = ConstSkillGet(ordinary)->profession ? ConstSkillGet(ordinary)->profession : 3;
    // The variant sits on the bar when the window captures it, yet the code expected at the end
    // holds the ordinary skill.
    g_barSkill = variant;
    const FrameId w = OpenCode(kAgent, kTempltKindSkill);
    // The default name decodes on the text layer's workers: let it arrive (bounded) before
    // typing over it, or it lands after the typed name on a busy machine.
    const FrameId nameBox = FrameGetChild(w, kTempltCodeChildName);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (EditText(nameBox).empty() && std::chrono::steady_clock::now() < deadline) {
        TextUpdate(10);
        Step(0.016f);
    }
    ASSERT_FALSE(EditText(nameBox).empty()) << "the default name arrives as a text";
    Type(nameBox, L"V");
    Press(w, kTempltCodeChildShare);
    ASSERT_EQ(g_inserted.size(), 1u);
    EXPECT_EQ(g_inserted[0], L"[V;" + Wide(SkillCode(g_primary, ordinary)) + L"]");
}

TEST_F(TemplatesCodeTest, SummaryTitlesNameWhoseSkillsOrEquipmentTheyShow) {
    // Text 8 is nothing but its parameter, so this builds the coded form of a text that reads
    // exactly as given.
    const auto literal = [](const wchar_t* text) -> std::wstring {
        return TextEncodeParams(8, uint32_t(kTextParamStr1), text, uint32_t(kTextParamEnd));
    };
    const auto of = [&](TextId id) -> std::wstring {
        const std::wstring name = literal(L"Aldric Venn");
        return TextEncodeParams(id, uint32_t(kTextParamCoded1), name.c_str(), uint32_t(kTextParamEnd));
    };
    // Reads the line's coded source and not the decoded text, so the comparison does not wait for
    // the text layer. A missing title line gives an empty string, which matches none of the cases.
    const auto title = [](FrameId summary) {
        Array<wchar_t> source;
        if (const FrameId line = FrameGetChild(summary, kTempltSummaryChildTitle)) CtlTextGetSource(line, &source);
        return std::wstring(source.Count() ? source.Data() : L"");
    };
    struct Case {
        bool codeWindow;
        uint32_t kind, agent;
        const wchar_t* typed;
        std::wstring title;
    };
    // With an agent the title names the character, with a different text for skills and for
    // equipment. Without an agent it is text 3, and a typed name takes the place of the
    // character's title.
    const Case cases[] = {
        {false, kTempltKindSkill, kAgent, nullptr, of(58904)},
        {false, kTempltKindEquip, kAgent, nullptr, of(58903)},
        {false, kTempltKindSkill, 0, nullptr, TextEncode(3)},
        {false, kTempltKindSkill, kAgent, L"Arena", literal(L"Arena")},
        {true, kTempltKindSkill, kAgent, nullptr, of(58904)},
        {true, kTempltKindEquip, kAgent, nullptr, of(58903)},
    };
    for (const Case& c : cases) {
        FrameId w = 0, summary = 0;
        if (c.codeWindow) {
            w = OpenCode(c.agent, c.kind);
            summary = FrameGetChild(w, kTempltCodeChildSummary);
        } else {
            static TempltSaveRecord rec{};
            rec = TempltSaveRecord{};
            rec.kind = c.kind;
            rec.agent = c.agent;
            w = CreateAt(&TempltSaveProc, FrameRect{0, 0, 700, 500}, 0, 1, reinterpret_cast<intptr_t>(&rec));
            // The name is typed before the step below, which lets the summary take it over before
            // its title is read.
            if (c.typed) Type(FrameGetChild(w, kTempltSaveChildEdit), c.typed);
            summary = FrameGetChild(w, kTempltSaveChildSummary);
        }
        Step(0.016f);
        EXPECT_EQ(title(summary), c.title) << c.codeWindow << " kind " << c.kind << " agent " << c.agent;
        FrameDestroy(w);
        Step(0.016f);
    }
}

// A hero's equipment: the item service keeps inventories by their own id, which for a hero differs
// from its agent id. Both windows ask for the record of the hero's inventory and take it when the
// service announces that inventory (0x100000F7), never another.
TEST_F(TemplatesCodeTest, AHerosEquipmentIsAskedForAndTakenByItsInventory) {
    // The two numbers differ so that a window using the agent id as the inventory id would be
    // caught, both in the request it sends and in the announcement it accepts.
    constexpr uint32_t kHero = 41, kHeroInventory = 9001;
    // Static because the send hook captures nothing and can still reach it. It is cleared on
    // entry, since it would keep its contents if the test ran again.
    static std::vector<std::vector<uint32_t>> s_sent;
    s_sent.clear();
    static TempltLinks links;
    links = TempltL();
    links.InventoryOf = [](uint32_t agent) { return agent == kHero ? kHeroInventory : 0u; };
    TempltTestSetLinks(&links);
    // Copies each outgoing record as 32-bit words, size being in bytes, and answers 1 without
    // passing it on. The hook must be set before the windows open, because they send their
    // requests then.
    SvcTestSetSendHook([](uint32_t size, const void* record) {
        const auto* w = static_cast<const uint32_t*>(record);
        s_sent.emplace_back(w, w + size / 4);
        return 1;
    });
    ItemClient::CInventory* inv = ItemCliInventoryCreate(kHeroInventory, 0);
    ASSERT_NE(inv, nullptr);
    // A failed ASSERT returns from the test at once, so the hook and the inventory are cleaned up
    // by a destructor, which runs on that path too.
    struct Cleanup {
        ~Cleanup() {
            SvcTestSetSendHook(nullptr);
            if (ItemCliContext* ctx = ItemCliGetContext()) ItemCliInventoryDestroyAll(ctx);
        }
    } cleanup;

    static TempltSaveRecord rec{};
    rec = TempltSaveRecord{};
    rec.kind = kTempltKindEquip;
    rec.agent = kHero;
    const FrameId save = CreateAt(&TempltSaveProc, FrameRect{0, 0, 700, 500}, 0, 1, reinterpret_cast<intptr_t>(&rec));
    const FrameId code = OpenCode(kHero, kTempltKindEquip);
    Step(0.016f);
    // Two identical requests are expected, one from each window, and both carry the inventory's id
    // in place of the hero's.
    const std::vector<uint32_t> asked{139, kHeroInventory};
    ASSERT_EQ(s_sent, (std::vector<std::vector<uint32_t>>{asked, asked})) << "each window asks for the inventory's record";
    // With a name typed, the missing record is the one thing left to keep Save disabled.
    Type(FrameGetChild(save, kTempltSaveChildEdit), L"Hero gear");
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(save, kTempltSaveChildSave))) << "no record yet";
    EXPECT_EQ(EditText(FrameGetChild(code, kTempltCodeChildCode)), L"");

    // The record arrives; an announcement of the hero's agent id is not its inventory's.
    ASSERT_NE(inv->record, nullptr);
    // The record is filled in before any announcement, because a window reads it when it hears its
    // inventory's id. That also makes the first round meaningful: the data is there, and the
    // windows still must not take it.
    inv->record->count = 1;
    inv->record->entries[0] = ItemEquipmentEntry{0, 5, 0, {}, 0};
    inv->record->state = 1;
    // The hero's agent id goes first and must change nothing; the inventory's id follows and must
    // fill both windows. The other way round, a wrongly accepted agent id would go unseen.
    for (const uint32_t announced : {kHero, kHeroInventory}) {
        const uint32_t words[1] = {announced};
        FrameBroadcast(kUiItemEquipmentRecord, reinterpret_cast<intptr_t>(words), 0);
        Step(0.016f);
        const bool taken = announced == kHeroInventory;
        EXPECT_EQ(FrameIsEnabled(FrameGetChild(save, kTempltSaveChildSave)) != 0, taken) << announced;
        EXPECT_EQ(EditText(FrameGetChild(code, kTempltCodeChildCode)).empty(), !taken) << announced;
    }
}

} // namespace

} // namespace uiskill_templates_save_load_test
