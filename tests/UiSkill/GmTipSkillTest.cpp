// The skill stat box and the skill tooltip in the UI harness: the stat boxes a skill's record
// asks for, their values, icons and tooltips; the tooltip's description by mode with its key
// hint, its layout under the name, its width rule, and the rewrites on the agent's attribute and
// the concise-description preference while it is open. The skill card: its stat boxes, name,
// description and tag line, and the drag its parent allows or refuses.
#include "UiSkillSupport.h"
#include "tests/support/HvFiles.h"
#include "tests/support/HvTempDir.h"

#include "Base/rtl/Prop.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliAttrib.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Const/ConstChar.h"
#include "Const/ConstKey.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrApi.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Skill/GmCtlSkCard.h"
#include "Ui/Skill/GmCtlSkStat.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/Skill/GmTipSkill.h"
#include "Ui/Skill/GmTipItem.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Const/ConstItem.h"
#include "Base/rtl/Log.h"

#include <algorithm>
#include <functional>
#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_tip_skill_test {

// A neighbour may include <windows.h> first, whose function FrameRect hides the type.
using FrameRect = struct ::FrameRect;

namespace {

// Agent whose attribute record the tests create. The tooltip test also sends a note for kAgent +
// 1, which must leave this agent's tooltip alone.
constexpr uint32_t kAgent = 40;

// The concise preference as the code under test sees it. The link reads it on each call, so a test
// can flip it while a tooltip is open; SetUp puts it back to 1.
uint32_t g_concise = 1;
// Starts from the bound links and replaces the two preference readers, so the other links keep
// their usual behaviour. Apart from the concise flag, every preference flag and number reads as 0.
GmSkLinks FakeLinks() {
    GmSkLinks l = GmSkBoundLinks();
    l.PrefFlag = [](uint32_t flag) { return flag == kGmSkPrefConcise ? g_concise : 0u; };
    l.PrefNumber = [](uint32_t) { return 0u; };
    return l;
}

// Skills 1 to 4 with the values these tests need: no stats; every stat; an adrenaline skill
// without recharge (0x7FFFFFFF); an attribute skill whose value grows with rank.
constexpr uint32_t kBare = 1, kFull = 2, kNoRecharge = 3, kAttribute = 4;
// Serves both as the attribute id in the skill row and as the index into an agent's attribute
// entries. StringSource also uses it to give the attribute a name.
constexpr uint32_t kAttributeId = 5;
// Builds the replacement skill table, with skill n in rows[n - 1]. The array is static, so the
// returned pointer stays valid after the call, and each call rewrites the rows from the constant
// table, so nothing a test changed is carried over.
const ConstSkillRow* TestRows() {
    static ConstSkillRow rows[4];
    for (uint32_t i = 0; i < 4; ++i) {
        ConstSkillRow& r = rows[i];
        r = *ConstSkillGet(i + 1);
        // The copied rows bring their own values. Clearing the fields behind the stat boxes makes
        // a row without stats, which kBare stays; the other rows then turn on just what they need.
        r.value56 = 0;
        r.bytes52[0] = r.bytes52[1] = 0;
        r.costs[3] = 0;
        r.value76 = 0;
        r.float60 = 0;
        r.third[0] = r.third[1] = 0;
        r.flags &= ~1u;
        r.title = 48;
        r.attribute = 51;
        r.type = 1;
        // Text ids from StringSource: 20000 is the name, and 20003 serves as both descriptions.
        // For these rows the concise preference therefore makes no difference to the text chosen.
        r.name = 20000;
        r.description = r.description2 = 20003;
    }
    ConstSkillRow& full = rows[kFull - 1];
    // The stat test traces these values: 100 adrenaline becomes 4 (100 / 25), value76 shows as 20,
    // and float60 as 1.5 formatted as seconds. Changing one here means changing the expected
    // tables of the stat and tooltip tests.
    full.value56 = 100;
    full.bytes52[0] = 5;
    full.bytes52[1] = 3;
    full.costs[3] = 2;
    full.flags |= 1;
    full.value76 = 20;
    full.float60 = 1.5f;
    full.third[0] = 0x20000;
    ConstSkillRow& noRecharge = rows[kNoRecharge - 1];
    noRecharge.value56 = 50;
    // This value stands for no recharge, so the skill must get no recharge box at all rather than
    // one with a huge number.
    noRecharge.value76 = 0x7FFFFFFF;
    ConstSkillRow& attribute = rows[kAttribute - 1];
    attribute.attribute = kAttributeId;
    // The two ends must differ. With equal ends the description would read the same at ranks 3 and
    // 8, and the tests that expect a rewrite could not tell an old text from a new one.
    attribute.scale1[0] = 10;
    attribute.scale1[1] = 40;
    // Unlike in the other rows, the two descriptions are different texts, so a change of the
    // concise preference shows up in the description's source.
    attribute.description = 20001;
    attribute.description2 = 20002;
    return rows;
}

// Returns the coded source of a multi-line text, not the words on screen, so results compare
// directly with what TextEncode and the describe helpers return. An empty array gives an empty
// string without its data pointer being read.
std::wstring Source(FrameId textMl) {
    Array<wchar_t> out;
    CtlTextMlGetSource(textMl, &out);
    return out.Count() ? std::wstring(out.Data()) : std::wstring();
}

// Fixture for all tests here. It puts the preference links, the skill table, the key bindings and
// a character context in place before each test and takes back its links, its table and a context
// it created itself.
class GmTipSkillTest : public UiSkillHarness {
protected:
    // The string table of the harness, one text per line as id and pattern. The attribute's name
    // id is looked up when the table is built, so the line stays right whatever id the constant
    // table gives it.
    std::string StringSource() const override {
        return "language 0\n"
               "1 .\n"
               "3 ?\n"
               "4 %num1%\n"
               "7 ;\n"
               "8 %str1%\n"
               "859 %num1%..%num2%\n"
               "876 %str1%: %str2% (%str3%)\n"
               "877 %str1% (%str2%)\n"
               "878 %str1%\n"
               "20000 Ember Ward\n"
               "20001 Burns for %str1%.\n"
               "20002 Burns foes nearby for %str1% each second.\n"
               "20003 Wards the caster.\n"
               "903 Elite\n"
               "1060 %str1%: %num1% stacks of %num2%\n"
               "1061 %str1%: fewer than %num1%\n"
               "2457 Gear.\n"
               "2458 Stackable gear.\n"
               "904 Locked\n"
               "34036 Spell\n" +
               std::to_string(ConstAttribGetName(kAttributeId)) + " Emberlore\n";
    }
    // The base class comes first, since the rest builds on the harness. A fatal failure there only
    // leaves the base's own SetUp, so it has to be checked here before going on.
    void SetUp() override {
        UiSkillHarness::SetUp();
        if (HasFatalFailure()) return;
        // The hint names the key bound to its action: start from no bindings (a test that loaded
        // the preferences leaves the default keys installed in the process-wide table).
        uint32_t identity[kFrameKeyBindingCount];
        // Entry i holds i, so an action maps to its own code. That is why the hint test can expect
        // ConstKeyGetName of the hint's action itself.
        for (uint32_t i = 0; i < kFrameKeyBindingCount; ++i) identity[i] = i;
        FrameKeyBindingsSet(kFrameKeyBindingCount, identity);
        g_concise = 1;
        // Kept in a member because the hook receives its address: the links must live until
        // TearDown takes the hook away.
        m_links = FakeLinks();
        GmSkTestSetLinks(&m_links);
        GmCtlTestSetSkillRows(TestRows(), 4);
        // Remembers who owns the character context. One that was already in the slot is used as it
        // is and left in place by TearDown.
        m_ownCharacter = PropGet(PropSlotCharacter) == nullptr;
        if (m_ownCharacter) PropSet(PropSlotCharacter, CharCliContextCreate());
    }
    // Undoes SetUp in reverse: the hooks are cleared while the member they point to still exists,
    // an own context is destroyed and its slot emptied so no stale pointer stays behind, and the
    // base class goes last.
    void TearDown() override {
        GmSkTestSetLinks(nullptr);
        GmCtlTestSetSkillRows(nullptr, 0);
        if (m_ownCharacter) {
            CharCliContextDestroy(PropGet(PropSlotCharacter));
            PropSet(PropSlotCharacter, nullptr);
        }
        UiSkillHarness::TearDown();
    }
    // Opens a skill tooltip from {skill, flags, mode, agent, rank}. Callers pass temporaries that
    // end with the statement, so the proc can read the record only while it is being created and
    // must keep its own copy of what it needs later.
    FrameId Tip(const GmTipSkillData& data) { return Create(&GmTipSkillProc, 0, 1, reinterpret_cast<intptr_t>(&data)); }
    FrameId Description(FrameId tip) const { return FrameGetChild(tip, kGmTipSkillChildDescription); }

    GmSkLinks m_links{};
    bool m_ownCharacter = false;
};

// ---- Stat boxes ----------------------------------------------------------------------------------

TEST_F(GmTipSkillTest, StatValuesIconsAndTooltipTextsByKind) {
    // Fills the %num1% of text 4. In these parameter lists a tag stands before each value, here 1u
    // for the first number, and 0u ends the list.
    auto number = [](uint32_t n) { return std::wstring(TextEncodeParams(4, 1u, n, 0u)); };
    struct Case {
        uint32_t kind;
        std::wstring value;
        uint32_t cell;
        TextId tip;
    };
    // Kinds 0 and 8 have no value of their own and show text 3, the question mark. Kind 9 has a
    // value, 2, but its tooltip still falls back to text 3.
    const Case cases[] = {
        {0, TextEncode(3), 8, 3},
        {1, number(4), 4, 905}, // 100 adrenaline: 4 (25ths, raised to a whole number)
        {2, TextEncodeParams(858, 10u, TextEncodeParams(4, 1u, 5u, 0u), 0u), 5, 906},
        {3, number(5), 1, 907}, // energy index 5
        {4, TextEncodeParams(858, 10u, TextEncodeParams(4, 1u, 3u, 0u), 0u), 7, 73188},
        {5, GmSkFormatSeconds(1.5f), 2, 910},
        {6, number(20), 3, 908},
        {7, TextEncodeParams(5, 1u, 1u, 0u), 0, 909},
        {8, TextEncode(3), 6, 3},
        {9, number(2), 10, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::wstring(GmCtlSkStatValueText(kFull, c.kind)), c.value) << c.kind;
        EXPECT_EQ(GmCtlSkStatIconCell(c.kind), c.cell) << c.kind;
        EXPECT_EQ(GmCtlSkStatTipText(c.kind), c.tip) << c.kind;
    }
    // The same division by 25 as above: 50 / 25 is 2, so the shown value follows the record and is
    // not fixed at 4.
    EXPECT_EQ(std::wstring(GmCtlSkStatValueText(kNoRecharge, 1)), number(2)) << "50 adrenaline";
}

TEST_F(GmTipSkillTest, AStatBoxShowsItsIconRightOfItsValueWithATooltip) {
    // Kind 6 of the full skill is the recharge, so the value is 20 and the icon is cell 3, as in
    // the table of the test above.
    const GmCtlSkStatArg arg{kFull, 6};
    const FrameId stat = CreateAt(&GmCtlSkStatProc, FrameRect{100, 100, 200, 130}, 0, 5, reinterpret_cast<intptr_t>(&arg));
    PumpTexts();
    const FrameId icon = FrameGetChild(stat, kGmCtlSkStatChildIcon), value = FrameGetChild(stat, kGmCtlSkStatChildValue);
    ASSERT_TRUE(icon && value);
    HFrameImageList list = HFrameImageList::None;
    // Starts at a cell that no kind uses, so a getter that leaves it untouched fails the check
    // instead of passing by chance.
    uint32_t cell = 99;
    CtlImageListGetImage(icon, &list, &cell);
    EXPECT_EQ(cell, 3u);
    // The getter hands out an image list handle, which the caller closes; None means there is
    // nothing to close.
    if (list != HFrameImageList::None) FrameImageListClose(list);
    Array<wchar_t> src;
    CtlTextGetSource(value, &src);
    EXPECT_EQ(std::wstring(src.Data()), std::wstring(GmCtlSkStatValueText(kFull, 6)));
    FrameLayoutPass();
    const FrameRect box = FrameGetFrameRect(stat), ri = FrameGetFrameRect(icon), rv = FrameGetFrameRect(value);
    EXPECT_FLOAT_EQ(ri.x2, box.x2) << "the icon sits at the right edge";
    EXPECT_LE(rv.x2, ri.x1 + 0.01f) << "the value stands left of the icon";
    EXPECT_EQ(FrameHasTooltip(stat), 1u);
    // The wanted width is exactly the icon's plus the value's, so the box adds no gap of its own
    // between them.
    const FrameSize wanted = FrameCalcSize(stat, FrameSize{0, 0});
    EXPECT_FLOAT_EQ(wanted.w, FrameCalcSize(icon, FrameSize{0, 0}).w + FrameCalcSize(value, FrameSize{0, 0}).w);
}

// ---- Tooltip ---------------------------------------------------------------------------------------

TEST_F(GmTipSkillTest, TheTooltipHasTheStatBoxesItsRecordAsksFor) {
    struct Case {
        uint32_t skill;
        std::vector<uint32_t> stats;
    };
    // The full skill gets no box of kind 2 or 8, although GmCtlSkStatValueText answers for those
    // kinds when asked directly.
    const Case cases[] = {
        {kBare, {}},
        {kFull, {1, 3, 4, 5, 6, 7, 9}},
        {kNoRecharge, {1}}, // a recharge of 0x7FFFFFFF is none
    };
    for (const Case& c : cases) {
        const FrameId tip = Tip(GmTipSkillData{c.skill, 0, kGmTipSkillModeRange, 0, 0});
        std::vector<uint32_t> got;
        // In the tooltip a stat box's child id is its kind, so probing 0 to 10 lists the kinds
        // present. This relies on the name and description children having ids outside that range.
        for (uint32_t id = 0; id <= 10; ++id)
            if (FrameGetChild(tip, id)) got.push_back(id);
        EXPECT_EQ(got, c.stats) << "skill " << c.skill;
        EXPECT_NE(FrameGetChild(tip, kGmTipSkillChildName), 0u);
        FrameDestroy(tip);
    }
}

TEST_F(GmTipSkillTest, WithoutStatsTheDescriptionStandsRightUnderTheName) {
    const FrameId tip = Tip(GmTipSkillData{kBare, 0, kGmTipSkillModeRange, 0, 0});
    // The texts are pumped before measuring so that the wanted size is that of the decoded words;
    // the layout pass then places the children in that size.
    PumpTexts();
    const FrameSize wanted = FrameCalcSize(tip, FrameSize{1000, 1000});
    FrameSetRect(tip, FramePoint{10, 10}, wanted);
    FrameLayoutPass();
    const FrameRect name = FrameGetFrameRect(FrameGetChild(tip, kGmTipSkillChildName));
    const FrameRect description = FrameGetFrameRect(Description(tip));
    // The y axis points up: y2 is the top edge and y1 the bottom edge. The description's top thus
    // lies 5 units below the name's bottom, with no room left for a row of stat boxes.
    EXPECT_NEAR(description.y2, name.y1 - 5, 0.01f);
    EXPECT_NEAR(description.x1, name.x1, 0.01f);
    // A short tooltip is still as wide as its description wants at a width of 200.
    EXPECT_GE(wanted.w + 0.01f, FrameCalcSize(Description(tip), FrameSize{200, 0}).w);
}

TEST_F(GmTipSkillTest, TheDescriptionFollowsTheModeAndTheHint) {
    const uint32_t skill = kAttribute;
    CharCliAttribOnCreate(kAgent, 0, 0);
    // The rank is written straight into the record, at the index of the skill's attribute. Agent
    // mode must find 6 there, while rank mode below gets its 9 from the tooltip data.
    CharCliAttribFind(kAgent, nullptr)->entries[kAttributeId].current = 6;
    const std::wstring rank6 = GmSkDescribeAtRank(skill, 6);
    // The hint follows the description, separated by text 7. Flag 1 uses text 54515 and flag 2
    // text 56680; both are filled with the same key name.
    const std::wstring hint =
        TextAppendParams(TextAppend(rank6.c_str(), 7), 54515, 10u, ConstKeyGetName(kGmTipSkillHintAction), 0u);
    struct Case {
        GmTipSkillData data;
        std::wstring want;
    };
    const Case cases[] = {
        {{skill, 0, kGmTipSkillModeAgent, kAgent, 0}, rank6},
        {{skill, 0, kGmTipSkillModeRange, kAgent, 0}, GmSkDescribeRange(skill)},
        {{skill, 0, kGmTipSkillModeRank, 0, 9}, GmSkDescribeAtRank(skill, 9)},
        // No key is bound to the hint's action: the hint names the action's code.
        {{skill, 1, kGmTipSkillModeAgent, kAgent, 0}, hint},
        {{skill, 2, kGmTipSkillModeAgent, kAgent, 0},
         TextAppendParams(TextAppend(rank6.c_str(), 7), 56680, 10u, ConstKeyGetName(kGmTipSkillHintAction), 0u)},
    };
    for (const Case& c : cases) {
        const FrameId tip = Tip(c.data);
        EXPECT_EQ(Source(Description(tip)), c.want) << "mode " << c.data.mode << " flags " << c.data.flags;
        FrameDestroy(tip);
    }
}

TEST_F(GmTipSkillTest, AnOpenTooltipIsRewrittenOnItsAttributeAndThePreference) {
    const uint32_t skill = kAttribute, attribute = kAttributeId;
    CharCliAttribOnCreate(kAgent, 0, 0);
    CharCliAttribRecord* rec = CharCliAttribFind(kAgent, nullptr);
    rec->entries[attribute].current = 3;
    const FrameId tip = Tip(GmTipSkillData{skill, 0, kGmTipSkillModeAgent, kAgent, 0});
    // The control tooltip: its rank is fixed at 3 by the data, so the attribute notes must not
    // change it even though it names the same agent.
    const FrameId ranged = Tip(GmTipSkillData{skill, 0, kGmTipSkillModeRank, kAgent, 3});
    EXPECT_EQ(Source(Description(tip)), std::wstring(GmSkDescribeAtRank(skill, 3)));
    // Sends the change note as the tooltips receive it: the agent, then a pointer to the changed
    // entry. The entry's own attribute field is set first, because the record was filled by index
    // only.
    auto attributeNote = [&](uint32_t agent, uint32_t which) {
        rec->entries[which].attribute = which;
        const uintptr_t note[2] = {agent, reinterpret_cast<uintptr_t>(&rec->entries[which])};
        Broadcast(kUiAttribEntry, note);
    };
    // The new rank is stored before the two notes that do not concern the tooltip. If it answered
    // either of them it would read 8 and no longer match the text for rank 3.
    rec->entries[attribute].current = 8;
    attributeNote(kAgent, attribute + 1);
    attributeNote(kAgent + 1, attribute);
    EXPECT_EQ(Source(Description(tip)), std::wstring(GmSkDescribeAtRank(skill, 3))) << "other attributes and agents";
    attributeNote(kAgent, attribute);
    EXPECT_EQ(Source(Description(tip)), std::wstring(GmSkDescribeAtRank(skill, 8)));
    EXPECT_EQ(Source(Description(ranged)), std::wstring(GmSkDescribeAtRank(skill, 3))) << "mode 2 keeps its rank";
    // The concise preference: another flag changes nothing, flag 50 rewrites both tooltips.
    g_concise = 0;
    // Flag 49 goes out while the preference reads 0. A tooltip that wrongly answered would take
    // the other description, the text saved in before would be that one, and the check that the
    // text differs after flag 50 would fail.
    const PrNotifyRecord other{49, 0}, concise{kGmSkPrefConcise, 0};
    Broadcast(kPrNotifyFlag, &other);
    g_concise = 1;
    const std::wstring before = Source(Description(tip));
    // Changing the preference alone does nothing to an open tooltip; only the broadcast for flag
    // 50 makes it write its description again.
    g_concise = 0;
    EXPECT_EQ(Source(Description(tip)), before);
    Broadcast(kPrNotifyFlag, &concise);
    EXPECT_EQ(Source(Description(tip)), std::wstring(GmSkDescribeAtRank(skill, 8)));
    EXPECT_NE(Source(Description(tip)), before);
    EXPECT_EQ(Source(Description(ranged)), std::wstring(GmSkDescribeAtRank(skill, 3)));
}

// ---- Skill card ------------------------------------------------------------------------------------

std::wstring TextSource(FrameId text) {
    Array<wchar_t> out;
    CtlTextGetSource(text, &out);
    return out.Count() ? std::wstring(out.Data()) : std::wstring();
}

TEST_F(GmTipSkillTest, TheCardShowsItsSkillsStatsNameAndDescription) {
    const FrameId card = CreateAt(&GmCtlSkCardProc, FrameRect{100, 100, 400, 300});
    // The description sits inside a scrolling view, so its text is read from the view's content
    // and not from the child itself.
    auto description = [&] { return Source(CtlViewGetContent(FrameGetChild(card, kGmCtlSkCardChildDescription))); };
    auto stats = [&] {
        std::vector<uint32_t> got;
        // On the card the ids 1 to 4 are fixed places, such as 1 for the cost and 4 for the
        // special mark, unlike the tooltip, where the id is the stat's kind.
        for (uint32_t id = 1; id <= 4; ++id)
            if (FrameGetChild(card, id)) got.push_back(id);
        return got;
    };
    struct Case {
        uint32_t skill;
        std::vector<uint32_t> stats;
    };
    const Case cases[] = {
        {kFull, {1, 2, 3, 4}},
        {kNoRecharge, {1}}, // adrenaline, a recharge of 0x7FFFFFFF: only the cost box
        {kBare, {}},
        {0, {}},
    };
    for (const Case& c : cases) {
        // Message 72 sets the skill. One card goes through all cases, from four boxes down to
        // none, so boxes left over from the previous skill would be noticed.
        FrameSend(card, 72, c.skill, 0);
        EXPECT_EQ(stats(), c.stats) << c.skill;
        const std::wstring name = c.skill ? TextEncode(20000) : TextEncode(1);
        EXPECT_EQ(TextSource(FrameGetChild(card, kGmCtlSkCardChildName)), name) << c.skill;
        EXPECT_EQ(description(), c.skill ? std::wstring(GmSkDescribeRange(c.skill)) : std::wstring(TextEncode(1)))
            << c.skill;
        EXPECT_EQ(FrameIsShown(FrameGetChild(card, kGmCtlSkCardChildTag)), 0u);
    }
    // The full skill's cost box shows its energy (cell 1) and its special box the kind-7 mark (cell 0).
    FrameSend(card, 72, kFull, 0);
    // The full skill has both adrenaline and energy, and the cost box must choose energy:
    // adrenaline would show cell 4 instead of 1.
    for (auto [child, want] : {std::pair<uint32_t, uint32_t>{1, 1}, {4, 0}}) {
        HFrameImageList list = HFrameImageList::None;
        uint32_t cell = 99;
        CtlImageListGetImage(FrameGetChild(FrameGetChild(card, child), kGmCtlSkStatChildIcon), &list, &cell);
        if (list != HFrameImageList::None) FrameImageListClose(list);
        EXPECT_EQ(cell, want) << "box " << child;
    }
    // With an agent the description is at the agent's rank.
    CharCliAttribOnCreate(kAgent, 0, 0);
    CharCliAttribFind(kAgent, nullptr)->entries[kAttributeId].current = 7;
    FrameSend(card, 72, kAttribute, 0);
    // Message 70 sets the agent. The skill is already on the card, so this also checks that the
    // description changes at once from the range to the value at rank 7.
    FrameSend(card, 70, kAgent, 0);
    EXPECT_EQ(description(), std::wstring(GmSkDescribeAtRank(kAttribute, 7)));
    // A skill beyond the table is no skill.
    FrameSend(card, 72, 90000, 0);
    EXPECT_EQ(TextSource(FrameGetChild(card, kGmCtlSkCardChildName)), std::wstring(TextEncode(1)));
}

TEST_F(GmTipSkillTest, TheCardsFormPlacesItsStatBoxesByName) {
    // The content's form names the stat boxes; a box the form cannot find would stay at the
    // card's corner, all four piled there.
    HvTempDir dir;
    const std::wstring path = dir.Path(L"card-forms.txt");
    // The form is as large as the card, 300 by 200, so its coordinates apply unscaled: boxes 40
    // wide starting at 20, 80, 140 and 200.
    const std::wstring text = L"[GmCtlSkList-Description-NoTag]\r\nDefSize=300,200\r\n"
                              L"SkillStat1=20,4,40,16,LT\r\nSkillStat2=80,4,40,16,LT\r\n"
                              L"SkillStat3=140,4,40,16,LT\r\nSkillStat4=200,4,40,16,LT\r\n";
    // The form file is written as UTF-16 with the low byte first: the two-byte mark, then each
    // character's low and high byte.
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) bytes += {char(c & 0xFF), char((c >> 8) & 0xFF)};
    ASSERT_TRUE(HvWriteFile(path, bytes));
    ASSERT_EQ(FrameFormLoad(path.c_str()), 1u);
    const FrameId card = CreateAt(&GmCtlSkCardProc, FrameRect{100, 100, 400, 300});
    FrameSend(card, 72, kFull, 0);
    Step(0.016f);
    const FrameRect at = FrameGetFrameRect(card);
    // The form's numbers do not follow the child ids: SkillStat1 is the special box, SkillStat2
    // the cost, then activation and recharge.
    const struct {
        uint32_t child;
        float x;
    } cases[] = {{kGmCtlSkCardChildSpecial, 20}, {kGmCtlSkCardChildCost, 80}, {kGmCtlSkCardChildActivation, 140},
                 {kGmCtlSkCardChildRecharge, 200}};
    for (const auto& c : cases) {
        const FrameId box = FrameGetChild(card, c.child);
        ASSERT_NE(box, 0u) << c.child;
        const FrameRect r = FrameGetFrameRect(box);
        EXPECT_FLOAT_EQ(r.x1 - at.x1, c.x) << c.child;
        EXPECT_FLOAT_EQ(r.x2 - r.x1, 40.0f) << c.child;
    }
}

TEST_F(GmTipSkillTest, TheCardsTagLineFollowsItsFlags) {
    const FrameId card = CreateAt(&GmCtlSkCardProc, FrameRect{100, 100, 400, 300});
    FrameSend(card, 72, kAttribute, 0);
    const FrameId tag = FrameGetChild(card, kGmCtlSkCardChildTag);
    struct Case {
        uint32_t flags;
        bool shown;
        TextId text;
    };
    // Bit 4 shows the line and bit 2 picks the text: 6 is 4 + 2 and gives 903, while 4 gives 904.
    // Bit 1 changes nothing, as 5 and 1 show. The line is also hidden and shown again in between.
    const Case cases[] = {{6, true, 903}, {0, false, 0}, {4, true, 904}, {5, true, 904}, {1, false, 0}};
    for (const Case& c : cases) {
        FrameSend(card, 71, c.flags, 0);
        EXPECT_EQ(FrameIsShown(tag), c.shown ? 1u : 0u) << c.flags;
        if (c.shown) {
            EXPECT_EQ(TextSource(tag), std::wstring(TextEncode(c.text))) << c.flags;
        }
    }
}

uint32_t g_dragReply = 0;
// Parent that answers the card's notifications through the pointer in lparam: code 7 gets
// g_dragReply, where 0 refuses the drag, and code 6 gets a size of 40 by 40. Everything but child
// notifications goes to the default proc.
intptr_t DragParentProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (n && n->code == 7 && n->lparam) *reinterpret_cast<uint32_t*>(n->lparam) = g_dragReply;
        if (n && n->code == 6 && n->lparam) *reinterpret_cast<FrameSize*>(n->lparam) = FrameSize{40, 40};
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

TEST_F(GmTipSkillTest, TheCardDragsItsSkillOnlyWhenItsParentAllows) {
    const FrameId holder = CreateAt(&DragParentProc, FrameRect{0, 0, 600, 600});
    // The card is created under the holder, because the question whether it may be dragged goes to
    // its parent.
    const FrameId card = Create(&GmCtlSkCardProc, 0, 0, 0, nullptr, holder);
    FrameSetRect(card, FramePoint{100, 100}, FrameSize{300, 200});
    FrameSend(card, 72, kAttribute, 0);
    FrameSend(card, 70, kAgent, 0);
    FrameMouseMsg press{0, 0, 10, 10, 1, 1, 0};
    g_dragReply = 0;
    FrameMsgSend(card, kFrameMsgMouseDown, reinterpret_cast<intptr_t>(&press), 0);
    EXPECT_EQ(FrameDragSource(), 0u) << "refused";
    g_dragReply = 1;
    FrameMsgSend(card, kFrameMsgMouseDown, reinterpret_cast<intptr_t>(&press), 0);
    EXPECT_EQ(FrameDragSource(), card);
    // Ends the allowed drag, so that the checks below find a drag source only if a later press
    // started one. The parent keeps allowing, so any refusal from here on is the card's own.
    FrameDragCancel();
    // Another button, or no skill, drags nothing.
    press.button = 1;
    FrameMsgSend(card, kFrameMsgMouseDown, reinterpret_cast<intptr_t>(&press), 0);
    EXPECT_EQ(FrameDragSource(), 0u);
    press.button = 0;
    FrameSend(card, 72, 0, 0);
    FrameMsgSend(card, kFrameMsgMouseDown, reinterpret_cast<intptr_t>(&press), 0);
    EXPECT_EQ(FrameDragSource(), 0u);
}

// ---- Item tooltips ---------------------------------------------------------------------------------

// Items of the item service named by literal texts (text 8), with a quantity.
void HoldItem(uint32_t id, const std::wstring& name, uint32_t quantity) {
    ItemCliContext* ctx = ItemCliGetContext();
    // A fatal failure here leaves only this helper; the calling test runs on.
    ASSERT_NE(ItemCliItemSetInfo(ctx, id, 100, 2, 1, 2, 0, 0, 0, 5, nullptr), nullptr);
    const std::wstring coded = TextEncodeParams(8, 7u, name.c_str(), 0u);
    ItemCliItemSetName(ctx, id, 0, quantity, coded.c_str(), 0, nullptr);
}

TEST_F(GmTipSkillTest, TheQuantityLineCountsWholeStacks) {
    struct Case {
        uint32_t quantity, unit;
        bool stacks;
        uint32_t count;
    };
    // The stacks are rounded down: 250 / 100 counts 2. The cases 100 and 99 stand on either side
    // of the limit where the line changes from a count to "fewer than".
    const Case cases[] = {{250, 100, true, 2}, {50, 100, false, 0}, {100, 100, true, 1}, {99, 100, false, 0}};
    uint32_t id = 700;
    for (const Case& c : cases) {
        HoldItem(++id, L"Ember Shard", c.quantity);
        const GmTipItemQuantityRecord rec{id, c.unit, 0};
        const FrameId tip = Create(&GmTipItemQuantityProc, 0, 1, reinterpret_cast<intptr_t>(&rec));
        const std::wstring name = ItemCliGetItemName(id, 0, 0);
        // The numbers change their meaning between the texts: in 1060 the first is the count of
        // stacks and the second the unit, while 1061 has just the unit.
        const std::wstring want = c.stacks ? TextEncodeParams(1060, 10u, name.c_str(), 1u, c.count, 2u, c.unit, 0u)
                                           : TextEncodeParams(1061, 10u, name.c_str(), 1u, c.unit, 0u);
        EXPECT_EQ(Source(FrameGetChild(tip, 2)), want) << c.quantity << " of " << c.unit;
        FrameDestroy(tip);
    }
}

TEST_F(GmTipSkillTest, EveryItemTooltipAnswersAtMost400Units) {
    const std::wstring longName(300, L'm');
    HoldItem(801, longName, 1);
    HoldItem(802, longName, 1);
    const GmTipItemRecord item{801, 0};
    const GmTipItemCodeRecord code{801, 0, 0};
    const GmTipItemQuantityRecord quantity{801, 1, 0};
    const GmTipItemPairRecord pair{801, 802, 0};
    const uint32_t type = 2;
    struct Case {
        FrameProc proc;
        const void* record;
    };
    const Case cases[] = {{&GmTipItemProc, &item},
                          {&GmTipItemCodeProc, &code},
                          {&GmTipItemQuantityProc, &quantity},
                          {&GmTipItemPairProc, &pair},
                          {&GmTipItemTypeProc, &type}};
    // The type tooltip takes its words from the string table and not from an item, so its long
    // line has to be loaded as the name of type 2.
    LoadStrings("language 0\n" + std::to_string(ConstItemGetType(type)->name) + " " + std::string(500, 'w') + "\n");
    for (const Case& c : cases) {
        const FrameId tip = Create(c.proc, 0, 1, reinterpret_cast<intptr_t>(c.record));
        PumpTexts();
        // Offers 600 units, more than the limit, so a result of at most 400 comes from the tooltip
        // itself. The limit is for the content, which is why the margins are subtracted below.
        const FrameSize wanted = FrameCalcSize(tip, FrameSize{600, 2000});
        const FrameMargins m = FrameGetMargins(tip);
        EXPECT_LE(wanted.w - m.left - m.right, 400.01f);
        EXPECT_GT(wanted.w - m.left - m.right, 300.0f) << "a long line fills the width";
        FrameDestroy(tip);
    }
}

TEST_F(GmTipSkillTest, ItemTooltipsFollowTheirOwnItemsChangesOnly) {
    HoldItem(901, L"Cinder Blade", 1);
    HoldItem(902, L"Ash Shield", 1);
    const GmTipItemRecord single{901, 0};
    const GmTipItemPairRecord pair{901, 902, 0};
    const FrameId one = Create(&GmTipItemProc, 0, 1, reinterpret_cast<intptr_t>(&single));
    const FrameId two = Create(&GmTipItemPairProc, 0, 2, reinterpret_cast<intptr_t>(&pair));
    auto name = [](FrameId tip, uint32_t child) { return Source(FrameGetChild(tip, child)); };
    const std::wstring bladeName = name(one, 1), shieldName = name(two, 3);
    EXPECT_EQ(name(two, 1), bladeName);
    EXPECT_NE(shieldName, bladeName);
    // Renamed items: a report for another item changes nothing.
    const std::wstring blade2 = TextEncodeParams(8, 7u, L"Cinder Blade II", 0u);
    const std::wstring shield2 = TextEncodeParams(8, 7u, L"Ash Shield II", 0u);
    // Setting a name does not touch open tooltips. They keep the old text until a report carries
    // their item's id, which lets the test send the reports one at a time.
    ItemCliItemSetName(ItemCliGetContext(), 901, 0, 1, blade2.c_str(), 0, nullptr);
    ItemCliItemSetName(ItemCliGetContext(), 902, 0, 1, shield2.c_str(), 0, nullptr);
    const uint32_t other[1] = {903};
    Broadcast(kUiItemChanged, other);
    EXPECT_EQ(name(one, 1), bladeName);
    const uint32_t shieldNote[1] = {902};
    Broadcast(kUiItemChanged, shieldNote);
    EXPECT_EQ(name(one, 1), bladeName);
    EXPECT_EQ(name(two, 1), bladeName) << "a report for B leaves A's lines";
    EXPECT_EQ(name(two, 3), std::wstring(ItemCliGetItemName(902, 0, 0)));
    EXPECT_NE(name(two, 3), shieldName);
    const uint32_t bladeNote[1] = {901};
    Broadcast(kUiItemChanged, bladeNote);
    EXPECT_EQ(name(one, 1), std::wstring(ItemCliGetItemName(901, 0, 0)));
    EXPECT_NE(name(one, 1), bladeName);
}

// The item service's description as the item tooltips call it: {item, count, value}.
struct DescribeCall {
    uint32_t item, count, value;
    bool operator==(const DescribeCall& o) const { return item == o.item && count == o.count && value == o.value; }
};
// The describing link captures nothing, so it needs a place outside the test to record its calls.
// The list outlives each test and has to be cleared before use.
std::vector<DescribeCall>& DescribeCalls() {
    static std::vector<DescribeCall> calls;
    return calls;
}

TEST_F(GmTipSkillTest, TheItemImagesTooltipDescribesItsItemAtTheHoldersLevel) {
    HoldItem(931, L"Cinder Blade", 1);
    HoldItem(932, L"Ash Shield", 1); // held by the inventory of an unknown character
    HoldItem(933, L"Ember Shard", 1); // in no character's inventory
    // The links lead from item to inventory, to the agent holding it, to whether that agent is
    // known, to its level. Item 931 goes 40, 7, known, 17. Item 932 goes 41, 8, unknown; a tooltip
    // that skipped the check would pass on 255 instead of 0.
    static const GmTipItemLinks kLinks = {
        [](uint32_t item) -> uint32_t { return item == 931 ? 40u : item == 932 ? 41u : 0u; },
        [](uint32_t inventory) -> uint32_t { return inventory == 40 ? 7u : inventory == 41 ? 8u : 0u; },
        [](AgentId agent) -> uint32_t { return agent == 7 ? 1u : 0u; },
        [](AgentId agent) -> uint32_t { return agent == 7 ? 17u : 255u; },
        [](uint32_t item, uint32_t, uint32_t count, uint32_t value, CodedString* name, CodedString* description) {
            DescribeCalls().push_back(DescribeCall{item, count, value});
            *name = TextEncode(1);
            *description = nullptr;
        },
    };
    GmTipItemTestSetLinks(&kLinks);
    // Takes the links away when the test ends, also when one of the ASSERT checks in the loop
    // returns early.
    struct Restore {
        ~Restore() { GmTipItemTestSetLinks(nullptr); }
    } restore;
    struct Case {
        FrameProc proc;
        uint32_t style;
        uint32_t record[3];
        DescribeCall expected;
    };
    // The level is passed only for style 0x1020; the same item with 0x20 gets 0. The record is a
    // plain array that each proc reads as its own record type.
    const Case cases[] = {
        // The item image's tooltip kind: the holder's level.
        {&GmTipItemProc, 0x1020, {931, 0, 0}, {931, 0, 17}},
        // Another kind, a holder the agent view does not know, or no holder: 0.
        {&GmTipItemProc, 0x20, {931, 0, 0}, {931, 0, 0}},
        {&GmTipItemProc, 0x1020, {932, 0, 0}, {932, 0, 0}},
        {&GmTipItemProc, 0x1020, {933, 0, 0}, {933, 0, 0}},
        // The code tooltip: its name code is the count the name is given for; no level.
        {&GmTipItemCodeProc, 0x1020, {931, 5, 0}, {931, 5, 0}},
    };
    for (const Case& c : cases) {
        DescribeCalls().clear();
        const FrameId tip = Create(c.proc, c.style, 1, reinterpret_cast<intptr_t>(c.record));
        ASSERT_EQ(DescribeCalls().size(), 1u);
        EXPECT_TRUE(DescribeCalls()[0] == c.expected)
            << "item " << c.record[0] << " style " << c.style << ": count " << DescribeCalls()[0].count << " value "
            << DescribeCalls()[0].value;
        // A change of the item describes it again the same way.
        const uint32_t note[1] = {c.record[0]};
        Broadcast(kUiItemChanged, note);
        // Exactly one more call: the change report describes the item once, with the same count
        // and level as at creation.
        ASSERT_EQ(DescribeCalls().size(), 2u);
        EXPECT_TRUE(DescribeCalls()[1] == c.expected);
        FrameDestroy(tip);
    }
}

std::vector<std::wstring>& Problems() {
    static std::vector<std::wstring> lines;
    return lines;
}
// Keeps only messages of level LogProblem or above, so ordinary log lines do not fill the list.
void ProblemSink(int level, const wchar_t* text) {
    if (level >= LogProblem) Problems().emplace_back(text);
}

TEST_F(GmTipSkillTest, AnItemThatIsGoneShowsAnEmptyTooltip) {
    Problems().clear();
    LogAddSink(&ProblemSink);
    const GmTipItemRecord gone{12345, 0};
    const FrameId tip = Create(&GmTipItemProc, 0, 1, reinterpret_cast<intptr_t>(&gone));
    EXPECT_EQ(Source(FrameGetChild(tip, 1)), std::wstring(TextEncode(1)));
    EXPECT_EQ(Source(FrameGetChild(tip, 0)), std::wstring(TextEncode(1)));
    // The sink is removed before the lines are counted, so later tests do not add to the list.
    LogRemoveSink(&ProblemSink);
    // The missing item must be reported exactly once, even though both text children are filled
    // with text 1.
    EXPECT_EQ(std::count_if(Problems().begin(), Problems().end(),
                            [](const std::wstring& l) { return l.find(L"item 12345 is not held") != std::wstring::npos; }),
              1);
}

} // namespace

} // namespace uiskill_gm_tip_skill_test
