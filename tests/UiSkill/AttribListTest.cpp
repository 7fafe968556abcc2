// The attribute list in the UI harness over the character and mission services' own state: rows
// by the agent's listed attributes (the same agent again keeps them; removal, addition, and ids
// beyond the table skipped); the buttons' visibility, enabling and labels by base level, cost,
// free points and place; the level's number and colour; clicks asking the character service, and
// requests that did not leave keeping the buttons; the art's cells and label offsets.
#include "tests/UiSkill/UiSkillSupport.h"

#include "Base/rtl/Prop.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliAttrib.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Text/TextApi.h"
#include "Ui/Skill/AttribHooks.h"
#include "Ui/Skill/AttribList.h"
#include "Ui/Skill/GmCtlTest.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using UiRect = struct FrameRect;

namespace {

// The stub hooks log a request only when it names this agent, so a request sent for another agent
// leaves the log short and fails the click test's comparison.
constexpr uint32_t kAgent = 41;

// What the stub hooks saw and what they answer. A result of 1 stands for a request that left and 0
// for one that did not; the log keeps the order of the clicks.
struct Requests {
    std::vector<std::pair<char, uint32_t>> sent; // '+' increase, '-' decrease with the attribute
    int result = 1;
};
// The hooks are captureless lambdas held as plain function pointers, so they can reach no fixture
// member. This static is their shared state, and SetUp has to reset it because it outlives each
// test.
Requests& R() {
    static Requests r;
    return r;
}

// The initialisers are positional, so their order must stay that of the fields of AttribHooks:
// increase first, then decrease. Both log before they return, so a refused request is counted as
// well. The fifth reports 0 for both of its outputs.
const AttribHooks kHooks = {
    [](uint32_t agent, uint32_t attribute) {
        if (agent == kAgent) R().sent.push_back({'+', attribute});
        return R().result;
    },
    [](uint32_t agent, uint32_t attribute) {
        if (agent == kAgent) R().sent.push_back({'-', attribute});
        return R().result;
    },
    [](uint32_t) { return 1; },
    [] { return 1; },
    [](uint32_t, uint32_t* p, uint32_t* s) { *p = *s = 0; },
    nullptr,
};

// The last label each button was given.
std::map<FrameId, std::wstring>& Labels() {
    // Keyed by the button's frame. Reading a button that got no label inserts an empty string,
    // which then fails against the encoded number instead of crashing.
    static std::map<FrameId, std::wstring> labels;
    return labels;
}
// Copies the text carried by message 76 at the moment it passes and forwards every message, so the
// button behaves as it would without the spy. A null text is not recorded and leaves the earlier
// label in place.
intptr_t LabelSpy(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == 76 && wparam) Labels()[msg->frame] = reinterpret_cast<const wchar_t*>(wparam);
    return FrameDefaultProc(msg, wparam, lparam);
}

// Building a std::wstring from a null pointer is undefined, so null becomes an empty string that
// can be compared.
std::wstring Coded(const wchar_t* s) { return s ? std::wstring(s) : std::wstring(); }
// Expected labels are built in encoded form, text 4 with one number, and compared with the encoded
// source of the control, so the tests do not depend on how the text is finally drawn.
std::wstring Number(uint32_t n) { return Coded(TextEncodeParams(4, kTextParamNum1, n, kTextParamEnd)); }
// Reads the encoded source up to its terminating zero. An empty array gives an empty string,
// because its data must not be read.
std::wstring Source(FrameId text) {
    Array<wchar_t> out;
    CtlTextGetSource(text, &out);
    return out.Count() ? std::wstring(out.Data()) : std::wstring();
}

// The first map whose flags hold the bit, or whose world index is the value.
uint32_t MapWithFlag(uint32_t flag) {
    for (uint32_t m = 0; m < kConstMissionCount; ++m)
        if (ConstMissionGet(m)->flags & flag) return m;
    // The caller asserts against this value, so constant data without such a map fails the test at
    // once instead of running the barred cases on no map.
    return kConstMissionNone;
}

// Fixture that puts fresh character and mission contexts into the property slots and stub hooks
// under the list. Tests write service state directly with Entry() and Record(), then broadcast the
// matching notice themselves, because a direct write tells an open list nothing.
class AttribListTest : public UiSkillHarness {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so it has to be checked
        // here before anything is built on a harness that did not come up.
        if (HasFatalFailure()) return;
        SvcTestRegisterTablesAgain();
        R() = Requests{};
        Labels().clear();
        AttribSetHooks(&kHooks);
        // The slots' earlier contents are kept before they are overwritten; TearDown puts the same
        // pointers back.
        m_previousChar = PropGet(PropSlotCharacter);
        m_previousMission = PropGet(PropSlotMission);
        m_mission = MissionCliContextCreate();
        PropSet(PropSlotMission, m_mission);
        PropSet(PropSlotCharacter, CharCliContextCreate());
        // No map is the starting point, so the barred-map rule plays a part only in the cases that
        // choose a map.
        MsCliCtx()->mapId = kConstMissionNone;
        // Creates the attribute record that Record() looks up. Entry() dereferences that pointer
        // unchecked, so this has to come before any use of it.
        CharCliAttribOnCreate(kAgent, 0, 0);
    }
    void TearDown() override {
        // The frames go first, with one step run while the contexts and hooks are still installed,
        // so that whatever they do on the way out still finds their services.
        FrameDestroyChildren(Parent());
        Step(0.016f);
        // The contexts go down in the reverse order of their creation. The character one is
        // fetched from its slot, as no member holds it, so this must come before the slot is
        // restored.
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, m_previousChar);
        PropSet(PropSlotMission, m_previousMission);
        MissionCliContextDestroy(m_mission);
        AttribSetHooks(nullptr);
        UiSkillHarness::TearDown();
    }
    static CharCliAttribRecord* Record() { return CharCliAttribFind(kAgent, nullptr); }
    // Writes the entry at the index equal to its own id and lists the id once. Repeated calls for
    // one attribute therefore change its numbers but not its place in the listed order, which is
    // also the order of the rows.
    static void Entry(uint32_t attribute, int32_t base, int32_t current, int32_t refund, uint32_t cost) {
        CharCliAttribRecord* r = Record();
        r->entries[attribute] = CharCliAttribEntry{attribute, base, current, refund, int32_t(cost)};
        if (std::find(r->listed.begin(), r->listed.end(), attribute) == r->listed.end()) r->listed.push_back(attribute);
    }
    // The list is created without an agent and fills on the agent message. The step afterwards
    // gives the new rows a frame to settle before a test looks at them or clicks.
    FrameId List(uint32_t agent = kAgent) {
        const FrameId list = CreateAt(&AttribListProc, UiRect{100, 100, 400, 500}, 0, 5);
        FrameSend(list, kAttribListMsgAgent, intptr_t(agent), 0);
        Step(0.016f);
        return list;
    }
    static FrameId Rows(FrameId list) { return CtlViewGetContent(FrameGetChild(list, 0)); }
    // A row's child id is its attribute id, so a row is found directly, and 0 comes back when the
    // attribute has none.
    static FrameId Row(FrameId list, uint32_t attribute) { return FrameGetChild(Rows(list), attribute); }
    // The row's child is a holder; the button itself is child 0 inside it.
    static FrameId Button(FrameId row, uint32_t child) { return FrameGetChild(FrameGetChild(row, child), 0); }
    // Spies on both buttons' labels, then has them refresh.
    void SpyLabels(FrameId row) {
        // The rows set their labels while they were being built, before a spy could be attached.
        // Broadcasting the unspent points again, with the value unchanged, makes the buttons set
        // their labels once more, now in view of the spy.
        for (uint32_t c : {kAttribRowBtnDec, kAttribRowBtnInc}) FramePushProc(Button(row, c), &LabelSpy, 0);
        const uint32_t note[2] = {kAgent, uint32_t(Record()->unspent)};
        Broadcast(kUiAttribUnspent, note);
    }
    // Follows the sibling chain and does not sort, so a comparison also checks the order of the
    // rows.
    static std::vector<uint32_t> RowIds(FrameId list) {
        std::vector<uint32_t> ids;
        const FrameId rows = Rows(list);
        for (FrameId f = FrameGetRelative(rows, kFrameRelFirstChild, 0); f; f = FrameGetRelative(rows, kFrameRelNextChild, f))
            ids.push_back(FrameGetChildId(f));
        return ids;
    }

    // The first two belong to whoever filled the slots and are only put back; m_mission is created
    // by SetUp and destroyed by TearDown.
    void* m_previousChar = nullptr;
    void* m_previousMission = nullptr;
    void* m_mission = nullptr;
};

} // namespace

TEST(AttribListRules, ArtCellsAndLabelOffsetsFollowTheButtonsState) {
    // The rows fix the precedence: disabled gives 3 even while pressed and hovered, pressed gives
    // 2 even while hovered, and hover alone gives 1.
    const struct {
        uint32_t enabled, pressed, hover, state;
    } states[] = {{0, 1, 1, 3}, {1, 1, 1, 2}, {1, 0, 1, 1}, {1, 0, 0, 0}};
    for (const auto& s : states) EXPECT_EQ(AttribBtnArtState(s.enabled, s.pressed, s.hover), s.state) << s.state;
    // The shifts add up. An increase button starts at (0, -2); disabled adds (-1, -1), pressed
    // adds (0, -1) and hover adds (-1, 0), so with all three it reaches (-2, -4). A decrease
    // button starts at (0, -1), and being disabled moves it sideways only, to (-1, -1).
    const struct {
        uint32_t increase, enabled, pressed, hover;
        float dx, dy;
    } offsets[] = {
        {0, 1, 0, 0, 0, -1},  {0, 1, 0, 1, -1, -1}, {0, 0, 0, 0, -1, -1}, {1, 1, 0, 0, 0, -2},
        {1, 1, 1, 0, 0, -3},  {1, 0, 0, 0, -1, -3}, {1, 1, 0, 1, -1, -2}, {1, 0, 1, 1, -2, -4},
    };
    for (const auto& o : offsets) {
        const FramePoint d = AttribBtnLabelOffset(o.increase, o.enabled, o.pressed, o.hover);
        EXPECT_EQ(d.x, o.dx) << o.increase << o.enabled << o.pressed << o.hover;
        EXPECT_EQ(d.y, o.dy) << o.increase << o.enabled << o.pressed << o.hover;
    }
}

TEST_F(AttribListTest, ButtonsShowEnableAndLabelByTheEntryThePointsAndThePlace) {
    const uint32_t barredMap = MapWithFlag(0x40000);
    ASSERT_NE(barredMap, kConstMissionNone);
    // The decrease label is the refund and the increase label is the cost. With 3 points free and
    // a cost of 4 the increase is disabled. Outside instance 0 a clear bit 0 disables only the
    // decrease, while a barred map disables only the increase, even with 9 points free. A cost of
    // 5000 is labelled 999 but still weighed in full against the 9000 free.
    const struct {
        const char* what;
        int32_t base;
        int32_t refund;
        uint32_t cost;
        int32_t free;
        uint32_t instance, stateBit, map;
        bool decShown, decEnabled, incShown, incEnabled;
        // A label of 0 belongs to a button that is hidden in that case and is not compared.
        uint32_t decLabel, incLabel;
    } cases[] = {
        {"base 0: no decrease", 0, 0, 1, 5, 0, 0, kConstMissionNone, false, true, true, true, 0, 1},
        {"at the maximum: no increase", 12, 20, kAttribCostMaximum, 50, 0, 0, kConstMissionNone, true, true, false, false, 20, 0},
        {"3 free, cost 4", 4, 3, 4, 3, 0, 0, kConstMissionNone, true, true, true, false, 3, 4},
        {"outside instance 0 without bit 0", 4, 3, 4, 9, 1, 0, kConstMissionNone, true, false, true, true, 3, 4},
        {"outside instance 0 with bit 0", 4, 3, 4, 9, 1, 1, kConstMissionNone, true, true, true, true, 3, 4},
        {"a barred map outside instance 0", 4, 3, 4, 9, 1, 1, barredMap, true, true, true, false, 3, 4},
        {"a barred map in instance 0", 4, 3, 4, 9, 0, 0, barredMap, true, true, true, true, 3, 4},
        {"a cost beyond the shown range", 4, 3, 5000, 9000, 0, 0, kConstMissionNone, true, true, true, true, 3, 999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Base and current level are kept equal, so no case differs by the effective level.
        Entry(7, c.base, c.base, c.refund, c.cost);
        Record()->unspent = c.free;
        MsCliCtx()->instanceType = c.instance;
        // Changes bit 0 alone and keeps the other bits of the entry state. The assertion that
        // follows makes sure the accessor sees this direct write, as the cases would otherwise
        // prove nothing.
        MsCliCtx()->entryState = c.stateBit ? (MsCliCtx()->entryState | 1u) : (MsCliCtx()->entryState & ~1u);
        ASSERT_EQ(MissionCliGetMapStateBit0() != 0, c.stateBit != 0);
        MsCliCtx()->mapId = c.map;
        // A new list is built for each case after all the state is in place, so its buttons start
        // from this case and not from a change to the last one.
        const FrameId list = List();
        const FrameId row = Row(list, 7);
        ASSERT_NE(row, 0u);
        SpyLabels(row);
        const FrameId dec = Button(row, kAttribRowBtnDec), inc = Button(row, kAttribRowBtnInc);
        EXPECT_EQ(FrameIsShown(dec) != 0, c.decShown);
        EXPECT_EQ(FrameIsShown(inc) != 0, c.incShown);
        // Enabling and label are checked only for a shown button; the values in the table for a
        // hidden one carry no meaning.
        if (c.decShown) {
            EXPECT_EQ(FrameIsEnabled(dec) != 0, c.decEnabled);
            EXPECT_EQ(Labels()[dec], Number(c.decLabel));
        }
        if (c.incShown) {
            EXPECT_EQ(FrameIsEnabled(inc) != 0, c.incEnabled);
            EXPECT_EQ(Labels()[inc], Number(c.incLabel));
        }
        FrameDestroy(list);
    }
}

TEST_F(AttribListTest, TheLevelShowsTheEffectiveLevelColouredAgainstTheBase) {
    // The number is held within 0 to 999, while the colour compares the raw levels: -1 against
    // base 0 shows 0 yet counts as below the base, and 4000 against base 1 shows 999 as above it.
    const struct {
        int32_t base, current;
        uint32_t shown, colour;
    } cases[] = {{10, 12, 12, kAttribColourAboveBase}, {0, -1, 0, kAttribColourBelowBase}, {8, 8, 8, kAttribColourAtBase},
                 {8, 3, 3, kAttribColourBelowBase}, {1, 4000, 999, kAttribColourAboveBase}};
    // The attribute has to be listed before the list is built, or there would be no row whose
    // level could be read.
    Entry(3, 0, 0, 0, 1);
    const FrameId list = List();
    const FrameId level = FrameGetChild(FrameGetChild(Row(list, 3), kAttribRowLevel), 0);
    ASSERT_NE(level, 0u);
    for (const auto& c : cases) {
        Entry(3, c.base, c.current, 1, 1);
        // The second word carries the entry's address, so the note is made of pointer-sized words;
        // 32-bit ones would cut the pointer on a 64-bit build.
        const uintptr_t note[2] = {kAgent, reinterpret_cast<uintptr_t>(&Record()->entries[3])};
        Broadcast(kUiAttribEntry, note);
        EXPECT_EQ(Source(level), Number(c.shown)) << c.base << "/" << c.current;
        // On this text control the value read is the colour.
        EXPECT_EQ(CtlGet71(level), c.colour) << c.base << "/" << c.current;
    }
    // Another agent's entry of the same attribute changes nothing.
    CharCliAttribEntry other{3, 1, 50, 0, 0};
    // The last case left 999 on show. A list that ignored the agent would now show 50.
    const uintptr_t note[2] = {kAgent + 1, reinterpret_cast<uintptr_t>(&other)};
    Broadcast(kUiAttribEntry, note);
    EXPECT_EQ(Source(level), Number(999));
}

TEST_F(AttribListTest, RowsFollowTheAgentsAttributesAndSkipIdsBeyondTheTable) {
    Entry(5, 1, 1, 1, 1);
    Entry(9, 2, 2, 1, 1);
    const FrameId list = List();
    EXPECT_EQ(RowIds(list), (std::vector<uint32_t>{5, 9}));
    // The frame handle is kept because the ids alone would look the same after a rebuild; an equal
    // handle proves that the row survived.
    const FrameId row5 = Row(list, 5);
    // The same agent again keeps the rows; another agent's notices change nothing.
    FrameSend(list, kAttribListMsgAgent, kAgent, 0);
    EXPECT_EQ(Row(list, 5), row5);
    const uint32_t otherRemoval[2] = {kAgent + 1, 5};
    Broadcast(kUiAttribUnlisted, otherRemoval);
    EXPECT_EQ(RowIds(list).size(), 2u);
    // Removal and addition.
    const uint32_t removal[2] = {kAgent, 5};
    Broadcast(kUiAttribUnlisted, removal);
    EXPECT_EQ(RowIds(list), (std::vector<uint32_t>{9}));
    // This only changes the service's record. The row appears with the broadcast below, which
    // hands over the entry's address.
    Entry(12, 0, 0, 0, 1);
    const uintptr_t added[2] = {kAgent, reinterpret_cast<uintptr_t>(&Record()->entries[12])};
    Broadcast(kUiAttribEntry, added);
    EXPECT_EQ(RowIds(list), (std::vector<uint32_t>{9, 12}));
    // An entry the server sent with an id beyond the table: no row, a logged line.
    const size_t logged = LogCount(L"beyond the attribute table");
    // A local entry is used because Entry() would index the record's array with 60.
    CharCliAttribEntry stray{60, 1, 1, 1, 1};
    const uintptr_t strayNote[2] = {kAgent, reinterpret_cast<uintptr_t>(&stray)};
    Broadcast(kUiAttribEntry, strayNote);
    EXPECT_EQ(RowIds(list), (std::vector<uint32_t>{9, 12}));
    EXPECT_EQ(LogCount(L"beyond the attribute table"), logged + 1);
    // All attributes replaced: the list fills again in the service's order; agent 0 empties it.
    Record()->listed = {12, 3};
    Entry(3, 0, 0, 0, 1);
    const uint32_t replaced[3] = {kAgent, 1, 2};
    Broadcast(kUiCharProfessions, replaced);
    EXPECT_EQ(RowIds(list), (std::vector<uint32_t>{12, 3}));
    FrameSend(list, kAttribListMsgAgent, 0, 0);
    EXPECT_TRUE(RowIds(list).empty());
}

TEST_F(AttribListTest, ClicksAskTheServiceAndARequestThatDidNotLeaveKeepsTheButtons) {
    // Refund 2, cost 4 and 10 free points in instance 0 leave both buttons shown and enabled, so
    // each click below can reach its hook.
    Entry(4, 3, 3, 2, 4);
    Record()->unspent = 10;
    MsCliCtx()->instanceType = 0;
    const FrameId list = List();
    const FrameId row = Row(list, 4);
    SpyLabels(row);
    const FrameId dec = Button(row, kAttribRowBtnDec), inc = Button(row, kAttribRowBtnInc);
    ClickOn(inc);
    Step(0.016f);
    ClickOn(dec);
    Step(0.016f);
    // The decrease is logged right after the increase, so a request that left does not block the
    // other button.
    EXPECT_EQ(R().sent, (std::vector<std::pair<char, uint32_t>>{{'+', 4}, {'-', 4}}));
    // From here the hooks report that nothing left. The third click is still logged, and the
    // labels stay at cost 4 and refund 2.
    R().result = 0;
    ClickOn(inc);
    Step(0.016f);
    EXPECT_EQ(R().sent.size(), 3u);
    EXPECT_TRUE(FrameIsShown(inc) && FrameIsEnabled(inc));
    EXPECT_TRUE(FrameIsShown(dec) && FrameIsEnabled(dec));
    EXPECT_EQ(Labels()[inc], Number(4));
    EXPECT_EQ(Labels()[dec], Number(2));
}
