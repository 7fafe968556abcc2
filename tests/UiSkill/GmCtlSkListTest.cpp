// The skill list, its groups and entries, and the remembered group states in the UI harness:
// the states' defaults, slots, toggles and attribute following with their broadcasts; a group's
// row ids for repeated skills, its header and open state, the compact grid's arithmetic; an
// entry's full row with and without its note and its tooltip placement; the list's group rows,
// selection, regrouping, grouping by cost, the compact style and the card's room.
#include "UiSkillSupport.h"

#include "Base/rtl/Prop.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Game/GmViewNotify.h"
#include "Ui/Skill/GmCtlSkList.h"
#include "Ui/Skill/GmCtlSkListContext.h"
#include "Ui/Skill/GmCtlSkListEntry.h"
#include "Ui/Skill/GmCtlSkListGroup.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/UiMsg.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_ctl_sk_list_test {

namespace {

// kStranger is the agent no fake answers for: it is not controlled, has hero id -1 and is never
// enumerated. The cases about agents without a slot depend on that.
constexpr uint32_t kControlled = 40, kHero1 = 41, kHero37 = 42, kHero38 = 43, kStranger = 44;

// The character service as the states read it: the controlled character, three heroes (ids 0,
// 37 and 38) and attribute levels set by the tests.
std::map<std::pair<uint32_t, uint32_t>, int32_t> g_levels;
// Builds the links the remembered group states read through. The levels live in g_levels outside
// the lambdas, so a test can change them after the links are installed and the next read sees the
// new value.
SkListLinks FakeStateLinks() {
    SkListLinks l{};
    l.ControlledAgent = [] { return kControlled; };
    // The states place a hero one slot after its id, so 0, 37 and 38 cover the first hero slot,
    // the last one and the first id with no slot. -1 means the agent is no hero.
    l.HeroIdOfAgent = [](uint32_t agent) -> int32_t {
        switch (agent) {
        case kHero1: return 0;
        case kHero37: return 37;
        case kHero38: return 38;
        case kControlled: return 5; // the controlled character listed as a hero keeps slot 0
        default: return -1;
        }
    };
    // The caller starts the cursor at 0 and calls until 0 comes back: kHero1, then kHero37, then
    // 0. kHero38 is left out, so a refresh of all agents does not reach it here.
    l.EnumHeroAgents = [](uint32_t* cursor) -> uint32_t {
        static const uint32_t heroes[] = {kHero1, kHero37};
        return *cursor < 2 ? heroes[(*cursor)++] : 0u;
    };
    // A level that was never set reads as 0, so a test writes only the attributes it wants to have
    // points in.
    l.AttributeBase = [](uint32_t agent, uint32_t n) -> int32_t {
        const auto it = g_levels.find({agent, n});
        return it == g_levels.end() ? 0 : it->second;
    };
    // Records that carry player number 3 are therefore the local player's own, and the ones with 2
    // in the tests below belong to somebody else.
    l.LocalPlayerNumber = [] { return 3u; };
    return l;
}

// Keeps the bound links and replaces just the two preference reads, so each test starts with every
// flag and number at 0 whatever the preferences hold.
GmSkLinks FakeSkLinks() {
    GmSkLinks l = GmSkBoundLinks();
    l.PrefFlag = [](uint32_t) { return 0u; };
    l.PrefNumber = [](uint32_t) { return 0u; };
    return l;
}

std::vector<SkListGroupNotice> g_broadcasts;
// Runs as a frame of its own that subscribes when it is attached, so it must exist before a test
// toggles anything. The notice is copied, because the checks read it after the broadcast has
// returned.
intptr_t StateRecorderProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgAttach) FrameSubscribe(msg->frame, kUiMsgSkillListGroupState);
    if (msg->code == kUiMsgSkillListGroupState && wp) g_broadcasts.push_back(*reinterpret_cast<const SkListGroupNotice*>(wp));
    return FrameDefaultProc(msg, wp, lp);
}

// Skills 1 to 8: energy 1 and 2 (attribute 3), adrenaline 2 and 4 strikes (attribute 3 and 7),
// no cost (no attribute, no title), a title skill, and two more without cost.
constexpr uint32_t kSkillCount = 8;
// Overwrites real skill rows with known costs and groups. Row i describes skill i + 1 and keeps
// that row's other fields. The array is static because the pointer stays installed for the whole
// test, and it is filled again on each call, so no change survives into the next test.
const ConstSkillRow* ListRows() {
    static ConstSkillRow rows[kSkillCount];
    for (uint32_t i = 0; i < kSkillCount; ++i) {
        ConstSkillRow& r = rows[i];
        r = *ConstSkillGet(i + 1);
        r.value56 = 0;
        r.bytes52[0] = 0;
        // Attribute 51 and title 48 are the values for having none; such a skill lands in group 51
        // when the list groups by attribute.
        r.attribute = 51;
        r.title = 48;
        r.chapter = 0;
        // The elite bit is cleared on all rows first, so that skill 7 is the one elite skill
        // whatever the real rows say.
        r.flags &= ~4u;
        r.name = 20001 + i;
    }
    rows[0].bytes52[0] = 1;
    rows[0].attribute = 3;
    rows[1].bytes52[0] = 2;
    rows[1].attribute = 3;
    // Adrenaline is stored at 25 to a strike: 50 gives 2 strikes and 100 gives 4, which become the
    // groups 0x10002 and 0x10004 when grouping by cost.
    rows[2].value56 = 50;
    rows[2].attribute = 3;
    rows[3].value56 = 100;
    rows[3].attribute = 7;
    rows[5].title = 4;
    rows[6].flags |= 4u; // elite: its full row's name takes the elite colour
    return rows;
}

// Fixture that puts fake links, eight known skills and a broadcast recorder under the skill list.
// The helpers talk to lists and groups by frame messages and read the rows back from the frames,
// so the tests check what is really shown rather than inner state.
class GmCtlSkListTest : public UiSkillHarness {
protected:
    // Each line is a string id followed by its text. Ids 20001 to 20008 are the names ListRows
    // gives to skills 1 to 8, so the two must be changed together.
    std::string StringSource() const override {
        return "language 0\n1 .\n4 %num1%\n886 None\n892 Free\n58915 %num1% strikes\n58916 %num1% energy\n"
               "59833 %str1% (%num1%)\n20001 Hmm\n20002 Gale\n20003 Fury\n20004 Clash\n20005 Mend\n20006 Oath\n"
               "20007 Ward\n20008 Dusk\n";
    }
    void SetUp() override {
        UiSkillHarness::SetUp();
        // If the harness could not start, nothing below is installed; m_ownCharacter then stays
        // false and TearDown leaves the character slot alone.
        if (HasFatalFailure()) return;
        g_levels.clear();
        g_broadcasts.clear();
        m_links = FakeStateLinks();
        // The address of the member is handed over, not a temporary's, since the links are used
        // throughout the test. They go in before the context starts.
        SkListTestSetLinks(&m_links);
        m_skLinks = FakeSkLinks();
        GmSkTestSetLinks(&m_skLinks);
        SkListContextStart();
        GmCtlTestSetSkillRows(ListRows(), kSkillCount);
        // A character context is made only when the slot is empty, and the answer is remembered so
        // that TearDown destroys just the one made here.
        m_ownCharacter = PropGet(PropSlotCharacter) == nullptr;
        if (m_ownCharacter) PropSet(PropSlotCharacter, CharCliContextCreate());
        // The recorder comes last, once links and context stand, and before the test body can
        // cause a broadcast. Child id 99 keeps clear of the ids the tests use.
        Create(&StateRecorderProc, 0, 99);
    }
    void TearDown() override {
        GmCtlTestSetSkillRows(nullptr, 0);
        if (m_ownCharacter) {
            CharCliContextDestroy(PropGet(PropSlotCharacter));
            PropSet(PropSlotCharacter, nullptr);
        }
        // The harness goes down while the list context and the links are still in place, and these
        // are removed afterwards. In the other order, frames that still exist could call into a
        // stopped context or cleared links.
        UiSkillHarness::TearDown();
        SkListContextStop();
        SkListTestSetLinks(nullptr);
        GmSkTestSetLinks(nullptr);
    }
    // Announces a number preference as if it had just changed. Nothing is stored: the value
    // travels in the record alone, and the PrefNumber link goes on answering 0.
    static void SetPref(uint32_t n, uint32_t value) {
        const PrNotifyRecord rec{n, value};
        FrameBroadcast(kPrNotifyNumber, reinterpret_cast<intptr_t>(&rec), 0);
    }
    // Creates a list as child 7 and then announces grouping 0 (by attribute) and view 2, so every
    // test starts from the same arrangement.
    FrameId MakeList(uint32_t style = 0, FrameRect r = {0, 0, 300, 500}) {
        const FrameId list = CreateAt(&GmCtlSkListProc, r, style, 7);
        SetPref(kSkListPrefGrouping, 0);
        SetPref(kSkListPrefView, 2);
        return list;
    }
    static void Add(FrameId list, uint32_t skill, uint32_t flags = 0) {
        const SkListEntry e{skill, flags};
        FrameSend(list, 71, reinterpret_cast<intptr_t>(&e), 0);
    }
    // Returns the group ids in the order of the rows, so a test can check the order too. Tests
    // that care only about membership sort the result first.
    static std::vector<uint32_t> GroupIds(FrameId list) {
        std::vector<uint32_t> ids;
        const FrameId groups = GmCtlSkListGroups(list);
        FrameId row = 0;
        uint32_t id = 0;
        // The list writes both the row and its id. A row of 0 means there is no further one, so an
        // empty list never enters the loop.
        CtlFrameListFindFrame(groups, kCtlFrameListFindFirst, 0, &row, &id);
        while (row) {
            ids.push_back(id);
            // The id goes in as the place to continue from and is overwritten with the next row's
            // id by the same call.
            CtlFrameListFindFrame(groups, kCtlFrameListFindNext, id, &row, &id);
        }
        return ids;
    }
    // Starts with all bits set, so that a message nobody answers cannot be mistaken for a real
    // selection or for skill 0.
    static SkListEntry SelectedOf(FrameId list) {
        SkListEntry e{0xFFFFFFFFu, 0xFFFFFFFFu};
        FrameSend(list, 74, reinterpret_cast<intptr_t>(&e), 0);
        return e;
    }
    static CtlFrameListSelection GroupSelection(FrameId list) {
        CtlFrameListSelection sel{};
        CtlFrameListGetSelection(GmCtlSkListGroups(list), &sel);
        return sel;
    }
    // Creates a single group without a list around it. The argument lives on this function's stack
    // and is gone once Create has returned. A null title makes a group without a header.
    FrameId MakeGroup(const wchar_t* title) {
        const SkListGroupArg arg{3, title, nullptr};
        return Create(&GmCtlSkListGroupProc, 0, 5, reinterpret_cast<intptr_t>(&arg));
    }
    // Walks the rows of one group as GroupIds walks the rows of a list. The ids are skill ids for
    // first copies and larger numbers for repeats.
    static std::vector<uint32_t> RowIds(FrameId group) {
        std::vector<uint32_t> ids;
        const FrameId entries = FrameGetChild(group, kSkListGroupChildEntries);
        FrameId row = 0;
        uint32_t id = 0;
        CtlFrameListFindFrame(entries, kCtlFrameListFindFirst, 0, &row, &id);
        while (row) {
            ids.push_back(id);
            CtlFrameListFindFrame(entries, kCtlFrameListFindNext, id, &row, &id);
        }
        return ids;
    }

    SkListLinks m_links{};
    GmSkLinks m_skLinks{};
    // True when SetUp created the character context and TearDown therefore has to destroy it.
    bool m_ownCharacter = false;
};

// ---- Remembered group states ------------------------------------------------------------------

TEST_F(GmCtlSkListTest, UntouchedKeysReadTheirDefaults) {
    struct Case {
        uint32_t agent, kind, grouping, group, state;
    };
    // State 1 is open and 0 closed. Only kind 1 with grouping 0 starts closed, and only for the
    // attribute groups below 51: group 50 gives 0 and group 51 gives 1. Changing the kind or the
    // grouping gives 1, as does agent 0.
    const Case cases[] = {
        {kControlled, 1, 0, 0, 0},   {kControlled, 1, 0, 50, 0}, {kControlled, 1, 0, 51, 1},
        {kControlled, 0, 0, 7, 1},   {kControlled, 1, 1, 7, 1},  {kHero1, 1, 0, 7, 0},
        {0, 1, 0, 7, 1},             {kControlled, 5, 0, 7, 1},  {kStranger, 2, 3, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SkListGroupStateGet(c.agent, c.kind, c.grouping, c.group), c.state)
            << c.agent << " " << c.kind << " " << c.grouping << " " << c.group;
    // Reading defaults must not leave records behind; a record appears only once a state is
    // stored.
    EXPECT_EQ(SkListSlotRecordCount(0), 0u);
}

TEST_F(GmCtlSkListTest, ToggleStoresTheFlippedDefaultAndBroadcastsOnce) {
    // Group 9 is an attribute group of kind 1, so it starts closed and the first toggle opens it:
    // 0 becomes 1, and the broadcast carries the new state.
    SkListGroupStateToggle(kControlled, 1, 0, 9);
    ASSERT_EQ(g_broadcasts.size(), 1u);
    EXPECT_EQ(g_broadcasts[0].agent, kControlled);
    EXPECT_EQ(g_broadcasts[0].listKind, 1u);
    EXPECT_EQ(g_broadcasts[0].groupId, 9u);
    EXPECT_EQ(g_broadcasts[0].state, 1u);
    EXPECT_EQ(SkListGroupStateGet(kControlled, 1, 0, 9), 1u);
    EXPECT_EQ(SkListSlotRecordCount(0), 1u);
    SkListGroupStateToggle(kControlled, 1, 0, 9);
    EXPECT_EQ(g_broadcasts.size(), 2u);
    EXPECT_EQ(SkListGroupStateGet(kControlled, 1, 0, 9), 0u);
    // Another character's slot is its own.
    EXPECT_EQ(SkListGroupStateGet(kHero1, 1, 0, 9), 0u);
    // Lists that keep no states, agent 0 and agents without a slot change nothing.
    SkListGroupStateToggle(kControlled, kSkListKindNone, 0, 9);
    // Each of these three calls breaks one condition for storing: a kind that keeps states, an
    // agent other than 0, and an agent with a slot. The broadcast count must stay at 2.
    SkListGroupStateToggle(0, 1, 0, 9);
    SkListGroupStateToggle(kStranger, 1, 0, 9);
    EXPECT_EQ(g_broadcasts.size(), 2u);
    // Drops the stored records, after which group 9 reads its default of 0 again.
    GmCtlSkListResetStates();
    EXPECT_EQ(SkListSlotRecordCount(0), 0u);
    EXPECT_EQ(SkListGroupStateGet(kControlled, 1, 0, 9), 0u);
}

TEST_F(GmCtlSkListTest, SlotsOfTheControlledCharacterAndHeroes) {
    EXPECT_EQ(SkListSlotOfAgent(kControlled), 0u); // even though it is listed as hero 5
    // A hero's slot is its id plus 1, since slot 0 belongs to the controlled character: id 0 gives
    // 1 and id 37 gives 38. Id 38 would need slot 39, so it gets kSkListNoSlot and a log line.
    EXPECT_EQ(SkListSlotOfAgent(kHero1), 1u);
    EXPECT_EQ(SkListSlotOfAgent(kHero37), 38u);
    EXPECT_EQ(SkListSlotOfAgent(kHero38), kSkListNoSlot);
    EXPECT_GE(LogCount(L"beyond the 38 remembered slots"), 1u);
    EXPECT_EQ(SkListSlotOfAgent(kStranger), kSkListNoSlot);
    EXPECT_EQ(SkListSlotOfAgent(0), kSkListNoSlot);
    // Slot 38 is the last one, and this shows that it can really hold a record.
    SkListGroupStateToggle(kHero37, 2, 4, 1);
    EXPECT_EQ(SkListSlotRecordCount(38), 1u);
}

TEST_F(GmCtlSkListTest, AttributeGroupsFollowTheCharactersPoints) {
    // The level is set before the call, because the change carries only agent and attribute; the
    // level itself is read through the AttributeBase link.
    g_levels[{kControlled, 7}] = 1;
    GmCtlSkListAttributeChanged(kControlled, 7);
    ASSERT_EQ(g_broadcasts.size(), 1u);
    EXPECT_EQ(g_broadcasts[0].groupId, 7u);
    EXPECT_EQ(g_broadcasts[0].state, 1u);
    EXPECT_EQ(SkListGroupStateGet(kControlled, 1, 0, 7), 1u);
    // The slot keeps one bit per attribute telling whether it has points. A change that leaves the
    // bit as it was broadcasts nothing, which is what the repeated call below relies on.
    EXPECT_EQ(SkListSlotAttributeBit(0, 7), 1u);
    GmCtlSkListAttributeChanged(kControlled, 7); // the same level: nothing
    EXPECT_EQ(g_broadcasts.size(), 1u);
    g_levels[{kControlled, 7}] = 0;
    GmCtlSkListAttributeChanged(kControlled, 7);
    ASSERT_EQ(g_broadcasts.size(), 2u);
    EXPECT_EQ(g_broadcasts[1].state, 0u);
    EXPECT_EQ(SkListSlotAttributeBit(0, 7), 0u);
    // Strangers, and attribute ids beyond the table, are ignored.
    g_levels[{kStranger, 7}] = 4;
    GmCtlSkListAttributeChanged(kStranger, 7);
    GmCtlSkListAttributeChanged(kControlled, 200);
    EXPECT_EQ(g_broadcasts.size(), 2u);
    // Refreshing everyone opens the groups of the heroes' attributes; a player record of another
    // player refreshes nothing, one of the local player does.
    g_levels[{kHero1, 40}] = 2;
    // Attribute 0 is a real id, so it must be handled like the others and not taken for none.
    g_levels[{kHero37, 0}] = 1;
    GmCtlSkListRefreshAttributes();
    EXPECT_EQ(SkListGroupStateGet(kHero1, 1, 0, 40), 1u);
    EXPECT_EQ(SkListGroupStateGet(kHero37, 1, 0, 0), 1u);
    g_levels[{kControlled, 12}] = 3;
    // The second field is the player number, compared with the local player's 3. The agent is the
    // same in both records, so only the number can make the difference.
    const SkListPlayerAgent other{kControlled, 2}, local{kControlled, 3};
    const SkListPlayerAgentRecord otherRec{0, &other}, localRec{0, &local};
    GmCtlSkListPlayerAgentChanged(&otherRec);
    EXPECT_EQ(SkListGroupStateGet(kControlled, 1, 0, 12), 0u);
    GmCtlSkListPlayerAgentChanged(&localRec);
    EXPECT_EQ(SkListGroupStateGet(kControlled, 1, 0, 12), 1u);
}

// The in-game view's bound link unpacks the character service's records as they are broadcast:
// {agent, attribute}, {agent, attribute entry} and {party, hero member}; empty ones are ignored.
TEST_F(GmCtlSkListTest, TheViewsLinkUnpacksAttributeAndHeroRecords) {
    ASSERT_EQ(GmViewNotifyL().SkillListNotify, &GmViewSkillListNotify);
    g_levels[{kControlled, 7}] = 1;
    // This record is two 32-bit words. The records below carry a pointer in their second place and
    // so are built from pointer-sized words; mixing up the two layouts would misread the second
    // field.
    const uint32_t unlisted[2] = {kControlled, 7};
    GmViewSkillListNotify(kUiAttribUnlisted, intptr_t(unlisted));
    ASSERT_EQ(g_broadcasts.size(), 1u);
    EXPECT_EQ(g_broadcasts[0].groupId, 7u);
    EXPECT_EQ(g_broadcasts[0].state, 1u);
    g_levels[{kHero1, 9}] = 2;
    // The attribute id comes from the entry's first field, 9, while the level is still read
    // through the link; that is why g_levels is set as well.
    const CharCliAttribEntry entry{9, 2, 2, 0, 0};
    const uintptr_t changed[2] = {kHero1, reinterpret_cast<uintptr_t>(&entry)};
    GmViewSkillListNotify(kUiAttribEntry, intptr_t(changed));
    ASSERT_EQ(g_broadcasts.size(), 2u);
    EXPECT_EQ(g_broadcasts[1].agent, kHero1);
    EXPECT_EQ(g_broadcasts[1].groupId, 9u);
    // A hero member of the local player (3) refreshes its agent; another player's does not.
    g_levels[{kHero37, 4}] = 1;
    // Both members name the same hero agent and differ only in the player number, 2 against the
    // local 3.
    const PartyHeroMember foreign{kHero37, 2, 37, 0, 0, 0}, own{kHero37, 3, 37, 0, 0, 0};
    const uintptr_t foreignRec[2] = {1, reinterpret_cast<uintptr_t>(&foreign)};
    const uintptr_t ownRec[2] = {1, reinterpret_cast<uintptr_t>(&own)};
    GmViewSkillListNotify(kUiPartyHeroAdded, intptr_t(foreignRec));
    EXPECT_EQ(g_broadcasts.size(), 2u);
    GmViewSkillListNotify(kUiPartyHeroAdded, intptr_t(ownRec));
    EXPECT_EQ(SkListGroupStateGet(kHero37, 1, 0, 4), 1u);
    // Malformed records: no record, agent 0, no entry, no member, an attribute beyond the table.
    const size_t before = g_broadcasts.size();
    // The attribute table covers ids 0 to 50, so 51 is the first id beyond it.
    const uint32_t noAgent[2] = {0, 7}, beyond[2] = {kControlled, 51};
    const uintptr_t noEntry[2] = {kControlled, 0}, noMember[2] = {1, 0};
    // One record has no data at all, three have an empty second or first word, and one has an
    // attribute out of range. The log counts below follow this split: 1, 3 and 1.
    const std::pair<uint32_t, intptr_t> bad[] = {
        {kUiAttribUnlisted, 0},
        {kUiAttribUnlisted, intptr_t(noAgent)},
        {kUiAttribUnlisted, intptr_t(beyond)},
        {kUiAttribEntry, intptr_t(noEntry)},
        {kUiPartyHeroAdded, intptr_t(noMember)},
    };
    for (const auto& [code, record] : bad) GmViewSkillListNotify(code, record);
    EXPECT_EQ(g_broadcasts.size(), before);
    EXPECT_GE(LogCount(L"without its record"), 1u);
    EXPECT_GE(LogCount(L"empty agent or entry"), 3u);
    EXPECT_GE(LogCount(L"beyond the attribute table"), 1u);
}

// ---- Groups and entries ---------------------------------------------------------------------

TEST_F(GmCtlSkListTest, RepeatedSkillsTakeRowIdsByCopy) {
    const FrameId group = MakeGroup(TextEncode(886));
    const SkListEntry e{5, 0}, other{2, 0};
    // A group may hold the same skill more than once. Each copy needs a row id of its own, formed
    // as skill + copy * 65536: 5, 65541 and 131077 for skill 5.
    for (int i = 0; i < 3; ++i) FrameSend(group, 72, reinterpret_cast<intptr_t>(&e), 0);
    FrameSend(group, 72, reinterpret_cast<intptr_t>(&other), 0);
    auto ids = RowIds(group);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<uint32_t>{2, 5, 5 + 65536, 5 + 131072}));
    // Removing by skill takes away the copy with the highest row id. The remaining copies stay
    // numbered without a gap, so the next one added can take the free id.
    FrameSend(group, 73, 5, 0);
    ids = RowIds(group);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 5u + 131072u), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 5u + 65536u), 1);
    uint32_t count = 0;
    FrameSend(group, 77, 5, reinterpret_cast<intptr_t>(&count));
    EXPECT_EQ(count, 2u);
    // Starts at 9, so the check sees that the group really wrote a 0.
    uint32_t empty = 9;
    FrameSend(group, 74, reinterpret_cast<intptr_t>(&empty), 0);
    EXPECT_EQ(empty, 0u);
    Array<SkListEntry> all;
    FrameSend(group, 78, reinterpret_cast<intptr_t>(&all), 0);
    // Two copies of skill 5 are left together with skill 2.
    EXPECT_EQ(all.Count(), 3u);
}

TEST_F(GmCtlSkListTest, GroupHeaderInsetAndOpenState) {
    const FrameId titled = MakeGroup(TextEncode(886));
    const FrameId bare = MakeGroup(nullptr);
    EXPECT_NE(FrameGetChild(titled, kSkListGroupChildHeader), 0u);
    EXPECT_EQ(FrameGetChild(bare, kSkListGroupChildHeader), 0u);
    const SkListEntry e{5, 0};
    // Both groups get the same messages in the same order, so that any difference measured later
    // comes from the header alone. Message 83 opens the group with 1 and closes it with 0.
    for (FrameId g : {titled, bare}) {
        FrameSend(g, 82, 1, 0);
        FrameSend(g, 72, reinterpret_cast<intptr_t>(&e), 0);
        FrameSend(g, 83, 1, 0);
        FrameSetRect(g, FramePoint{0, 0}, FrameSize{200, 200});
    }
    // Rectangles are valid only after a layout pass, so it has to run before the positions are
    // compared.
    FrameLayoutPass();
    const FrameId titledList = FrameGetChild(titled, kSkListGroupChildEntries);
    const FrameId bareList = FrameGetChild(bare, kSkListGroupChildEntries);
    EXPECT_TRUE(Shown(titledList));
    // Under a header the entries are set in by 10 units; without one they start at the group's own
    // left edge.
    EXPECT_NEAR(FrameGetFrameRect(titledList).x1 - FrameGetFrameRect(titled).x1, 10.0f, 0.01f);
    EXPECT_NEAR(FrameGetFrameRect(bareList).x1 - FrameGetFrameRect(bare).x1, 0.0f, 0.01f);
    // The bare group's size is its list's alone: one 44-unit cell.
    EXPECT_NEAR(FrameCalcSize(bare, FrameSize{200, 1000}).h, 44.0f, 0.01f);
    // Closing hides the entries and keeps them.
    FrameSend(titled, 83, 0, 0);
    EXPECT_FALSE(Shown(titledList));
    EXPECT_EQ(RowIds(titled).size(), 1u);
    FrameSend(titled, 83, 1, 0);
    EXPECT_TRUE(Shown(titledList));
    EXPECT_EQ(RowIds(titled).size(), 1u);
}

TEST_F(GmCtlSkListTest, CompactGridColumnsMarginAndRows) {
    struct Case {
        uint32_t count;
        float width, cell;
        uint32_t columns, rows;
        float margin;
    };
    // Columns are the whole cells that fit, at least one; rows round up; the margin is half the
    // width left over. For 10 cells of 44 in 200: 4 columns, 3 rows, (200 - 176) / 2 = 12. A width
    // of 30 still gets one column, and its margin is (30 - 44) / 2 = -7. At 168 two cells of 84
    // fit exactly.
    const Case cases[] = {
        {10, 200, 44, 4, 3, 12}, {4, 200, 44, 4, 1, 12}, {3, 30, 44, 1, 3, -7}, {2, 168, 84, 2, 1, 0},
    };
    for (const Case& c : cases) {
        const SkListGridShape s = SkListGridCompute(c.count, c.width, c.cell);
        EXPECT_EQ(s.columns, c.columns) << c.count << " in " << c.width;
        EXPECT_EQ(s.rows, c.rows) << c.count << " in " << c.width;
        EXPECT_NEAR(s.margin, c.margin, 0.001f) << c.count << " in " << c.width;
    }
}

TEST_F(GmCtlSkListTest, FullRowShowsTheNoteOrTheStats) {
    // Both entries carry the note flag, but only the first is also greyed. The note shows when
    // both flags are set, and then takes the place of the stats.
    const SkListEntry greyed{1, kSkListEntryGreyed | kSkListEntryNote903}, plain{1, kSkListEntryNote903};
    const FrameId a = Create(&GmCtlSkListEntryProc, 0, 1, reinterpret_cast<intptr_t>(&greyed));
    const FrameId b = Create(&GmCtlSkListEntryProc, 0, 2, reinterpret_cast<intptr_t>(&plain));
    // Message 75 sets the view mode, and the children are made for it: 2 is the full row, 1 a
    // compact one.
    FrameSend(a, 75, 2, 0);
    FrameSend(b, 75, 2, 0);
    EXPECT_NE(FrameGetChild(a, kSkListEntryChildNote), 0u);
    EXPECT_EQ(FrameGetChild(a, kSkListEntryChildStatCost), 0u);
    EXPECT_EQ(FrameGetChild(b, kSkListEntryChildNote), 0u);
    EXPECT_NE(FrameGetChild(b, kSkListEntryChildStatCost), 0u); // skill 1 costs energy
    EXPECT_NE(FrameGetChild(b, kSkListEntryChildName), 0u);
    // An elite skill's full row colours its name.
    const SkListEntry elite{7, 0};
    const FrameId c = Create(&GmCtlSkListEntryProc, 0, 3, reinterpret_cast<intptr_t>(&elite));
    FrameSend(c, 75, 2, 0);
    EXPECT_NE(FrameGetChild(c, kSkListEntryChildName), 0u);
    // Back to a compact mode: only the image.
    FrameSend(b, 75, 1, 0);
    EXPECT_EQ(FrameGetChild(b, kSkListEntryChildName), 0u);
    EXPECT_NE(FrameGetChild(b, kSkListEntryChildImage), 0u);
    EXPECT_EQ(FrameCalcSize(b, FrameSize{0, 0}).w, 44.0f);
    uint32_t anchors[2] = {};
    // In mode 2 the side depends on where the entry lies: 700 is beyond the middle of a 1024 wide
    // screen and 300 before it, and the anchor pairs differ. Mode 0 at the same 700 gives the
    // first pair in reverse order.
    SkListEntryTipAnchors(2, 700, 1024, anchors);
    EXPECT_EQ(anchors[0], 3u);
    EXPECT_EQ(anchors[1], 12u);
    SkListEntryTipAnchors(2, 300, 1024, anchors);
    EXPECT_EQ(anchors[0], 5u);
    EXPECT_EQ(anchors[1], 10u);
    SkListEntryTipAnchors(0, 700, 1024, anchors);
    EXPECT_EQ(anchors[0], 12u);
    EXPECT_EQ(anchors[1], 3u);
}

// Pressing an entry makes the list ask its parent with notice 7. The parent consents by writing to
// a word in that notice; if it stays at 0, notice 6 is not sent and no drag begins.
TEST_F(GmCtlSkListTest, AnEntryDragNeedsTheParentsConsent) {
    const FrameId list = MakeList();
    Add(list, 1);
    FrameLayoutPass();
    FrameLayoutPass();
    const FrameId group = FrameGetChild(GmCtlSkListGroups(list), 3); // skill 1's attribute
    ASSERT_NE(group, 0u);
    // Within a group a row is found by its id, and the first copy of a skill has the skill's own
    // id, here 1.
    const FrameId entry = FrameGetChild(FrameGetChild(group, kSkListGroupChildEntries), 1);
    ASSERT_NE(entry, 0u);
    // Creating and filling the list sends notices too; they are dropped so that the single
    // question can be counted.
    ClearNotices();
    PressOn(entry);
    const auto asks = NoticesOf(7, list);
    ASSERT_EQ(asks.size(), 1u); // the recording parent leaves the word at 0
    EXPECT_TRUE(NoticesOf(6, list).empty());
    EXPECT_EQ(FrameDragSource(), 0u);
    // Ends the press, so that no held button is left over when the frames go away.
    ReleaseOn(entry);
}

// ---- The list -------------------------------------------------------------------------------

TEST_F(GmCtlSkListTest, GroupRowsComeAndGoWithTheirEntries) {
    const FrameId list = MakeList();
    Add(list, 5); // no attribute, no title: group 51
    ASSERT_EQ(GroupIds(list), (std::vector<uint32_t>{51}));
    // The first group added to an empty list becomes the selected one without being asked for.
    EXPECT_EQ(GroupSelection(list).childId, 51u);
    EXPECT_EQ(GroupSelection(list).selected, 1u);
    Add(list, 1); // attribute 3: group 3, ordered first
    // Skill 2 joins the existing row of group 3. The new row stands in front of 51, yet the
    // selection stays on 51, because it follows the id and not the position.
    Add(list, 2);
    EXPECT_EQ(GroupIds(list), (std::vector<uint32_t>{3, 51}));
    EXPECT_EQ(GroupSelection(list).childId, 51u);
    uint32_t count = 0;
    FrameSend(list, 75, 2, reinterpret_cast<intptr_t>(&count));
    EXPECT_EQ(count, 1u);
    // Group 3 still holds skill 2, so its row stays; it goes with its last entry, at the next
    // removal.
    FrameSend(list, 72, 1, 0);
    EXPECT_EQ(GroupIds(list), (std::vector<uint32_t>{3, 51}));
    FrameSend(list, 72, 2, 0);
    EXPECT_EQ(GroupIds(list), (std::vector<uint32_t>{51}));
    FrameSend(list, 72, 2, 0); // no longer listed: logged, nothing else
    EXPECT_GE(LogCount(L"skill 2 is not listed"), 1u);
    uint32_t empty = 9;
    FrameSend(list, 73, reinterpret_cast<intptr_t>(&empty), 0);
    EXPECT_EQ(empty, 0u);
    // Message 70 clears the whole list. The same question that answered 0 before must now answer
    // 1.
    FrameSend(list, 70, 0, 0);
    FrameSend(list, 73, reinterpret_cast<intptr_t>(&empty), 0);
    EXPECT_EQ(empty, 1u);
    // A skill beyond the table is refused.
    Add(list, kConstSkillCount + 5);
    EXPECT_TRUE(GroupIds(list).empty());
}

// Covers the group ids for grouping by type, first straight from SkListGroupOf and then as rows in
// a list.
TEST_F(GmCtlSkListTest, TypeGroupsSplitAttackSkillsByComboAndWeapons) {
    // Group id by type: (d << 28) + (e << 16) + (type << 8) + c; d 4, e 0, c 11 unless the type
    // says otherwise (type 16 counts as 10).
    struct Case {
        uint32_t type, combo, attack, flags, profession, group;
    };
    // The first case comes out as 0x10000000 + 0x80000 + 0xE00 + 0xB = 0x10080E0B. Type 6 turns
    // its flag bit into 1 << 16, giving 0x4001060B, although its combo is 3. Type 4 has a combo
    // and weapons as well but uses neither.
    const Case cases[] = {
        {14, 1, 8, 0, 0, (1u << 28) + (8u << 16) + (14u << 8) + 11},       // combo 1, daggers
        {14, 2, 8, 0, 0, (2u << 28) + (8u << 16) + (14u << 8) + 11},       // combo 2, daggers
        {14, 0, 2, 0, 0, (0u << 28) + (2u << 16) + (14u << 8) + 11},       // no combo
        {14, 0, 0x46, 0, 0, (0u << 28) + (0x46u << 16) + (14u << 8) + 11}, // another weapon set
        {6, 3, 8, 1u << 23, 0, (4u << 28) + (1u << 16) + (6u << 8) + 11},  // type 6: the flag bit
        {22, 1, 8, 0, 3, (4u << 28) + (22u << 8) + 3},                     // type 22: the profession
        {16, 1, 8, 0, 0, (4u << 28) + (10u << 8) + 11},                    // 16 as 10
        {4, 2, 8, 0, 0, (4u << 28) + (4u << 8) + 11},                      // combo and weapons ignored
    };
    // Static, because the rows stay installed until TearDown, which runs after this body has
    // returned and its locals are gone.
    static ConstSkillRow rows[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i) {
        rows[i] = *ConstSkillGet(uint32_t(i) + 1);
        rows[i].type = cases[i].type;
        rows[i].costs[0] = uint8_t(cases[i].combo);
        rows[i].flagsMore[1] = cases[i].attack;
        rows[i].flags = cases[i].flags;
        rows[i].profession = uint8_t(cases[i].profession);
    }
    GmCtlTestSetSkillRows(rows, uint32_t(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(SkListGroupOf(6, uint32_t(i) + 1, kControlled).groupId, cases[i].group) << "case " << i;

    // In the list every attack kind makes its own group, and two skills of one kind share one.
    rows[1] = rows[0];
    // The copied row brought the id of skill 1 with it, so the id has to be set back for skill 2
    // to remain a skill of its own.
    rows[1].id = 2;
    const FrameId list = MakeList();
    SetPref(kSkListPrefGrouping, 6);
    for (uint32_t s = 1; s <= 4; ++s) Add(list, s);
    std::vector<uint32_t> ids = GroupIds(list);
    std::sort(ids.begin(), ids.end());
    // Four skills make three groups, since skills 1 and 2 now share one. In ascending order these
    // are 0x20E0B, 0x460E0B and 0x10080E0B.
    EXPECT_EQ(ids, (std::vector<uint32_t>{cases[2].group, cases[3].group, cases[0].group}));
}

TEST_F(GmCtlSkListTest, RegroupingKeepsTheSelectedSkill) {
    const FrameId list = MakeList();
    for (uint32_t s = 1; s <= 6; ++s) Add(list, s);
    // Message 76 selects a skill by its id, and the list reports the selection to its parent with
    // notice 8.
    FrameSend(list, 76, 4, 0);
    EXPECT_EQ(SelectedOf(list).skill, 4u);
    const auto noticesBefore = NoticesOf(8, list).size();
    EXPECT_GT(noticesBefore, 0u);
    SetPref(kSkListPrefGrouping, 2); // by cost
    EXPECT_EQ(SelectedOf(list).skill, 4u);
    // Skill 4 costs 4 strikes, so its group under the new grouping is 0x10004. The rows were
    // rebuilt, and both the selected skill and its group had to be found again.
    EXPECT_EQ(GroupSelection(list).childId, 0x10000u + 4u);
    // No cost first, then adrenaline (2 and 4 strikes), then energy.
    const uint32_t e1 = ConstSkillGetThreshold(1), e2 = ConstSkillGetThreshold(2);
    std::vector<uint32_t> expected{0, 0x10002, 0x10004};
    for (uint32_t e : {std::min(e1, e2), std::max(e1, e2)}) expected.push_back(0x20000 + e);
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(GroupIds(list), expected);
    // Setting the same grouping again rebuilds nothing.
    const FrameId row = FrameGetChild(GmCtlSkListGroups(list), 0);
    SetPref(kSkListPrefGrouping, 2);
    EXPECT_EQ(FrameGetChild(GmCtlSkListGroups(list), 0), row);
    // The same agent again refreshes nothing either.
    FrameSend(list, 77, kControlled, 0);
    FrameSend(list, 77, kControlled, 0);
    EXPECT_EQ(FrameGetChild(GmCtlSkListGroups(list), 0), row);
}

TEST_F(GmCtlSkListTest, GroupStatesFollowTheAgentAndTheBroadcast) {
    const FrameId list = MakeList();
    // Kind and agent are set before the entries are added, since together with the grouping they
    // decide which remembered state a new group starts with.
    FrameSend(list, 79, 1, 0); // list kind 1: attribute groups start closed
    FrameSend(list, 77, kControlled, 0);
    Add(list, 1);
    Add(list, 5);
    const FrameId attr = FrameGetChild(GmCtlSkListGroups(list), 3);
    const FrameId none = FrameGetChild(GmCtlSkListGroups(list), 51);
    EXPECT_FALSE(Shown(FrameGetChild(attr, kSkListGroupChildEntries)));
    EXPECT_TRUE(Shown(FrameGetChild(none, kSkListGroupChildEntries)));
    // The toggle only changes the stored state and broadcasts it. The list has to match agent,
    // kind, grouping and group against its own before it opens the row.
    SkListGroupStateToggle(kControlled, 1, 0, 3);
    EXPECT_TRUE(Shown(FrameGetChild(attr, kSkListGroupChildEntries)));
    // Another list kind's change leaves this list alone.
    SkListGroupStateToggle(kControlled, 2, 0, 51);
    EXPECT_TRUE(Shown(FrameGetChild(none, kSkListGroupChildEntries)));
}

TEST_F(GmCtlSkListTest, CompactListHasNoCardButStillReportsTheSelection) {
    const FrameId list = MakeList(kSkListStyleCompact);
    EXPECT_EQ(FrameGetChild(list, kSkListChildCard), 0u);
    Add(list, 1);
    Add(list, 2);
    ClearNotices();
    FrameSend(list, 76, 2, 0);
    const auto n = NoticesOf(8, list);
    ASSERT_FALSE(n.empty());
    // The pointer in the recorded notice is compared with null and never followed, because the
    // entry it pointed to need not exist once the notice is over. The selected skill is asked for
    // separately.
    EXPECT_EQ(reinterpret_cast<const SkListEntry*>(n.back().wparam) ? 1 : 0, 1);
    EXPECT_EQ(SelectedOf(list).skill, 2u);
}

TEST_F(GmCtlSkListTest, ACardWithoutRoomForTheListIsHidden) {
    // Both lists are 300 wide and lie side by side without overlapping, so only the height
    // differs: 500 against 200. In the lower one the card gives way to the list.
    const FrameId roomy = MakeList(0, FrameRect{0, 0, 300, 500});
    const FrameId tight = MakeList(0, FrameRect{310, 0, 610, 200});
    FrameLayoutPass();
    FrameLayoutPass();
    EXPECT_TRUE(Shown(FrameGetChild(roomy, kSkListChildCard)));
    EXPECT_FALSE(Shown(FrameGetChild(tight, kSkListChildCard)));
}

TEST_F(GmCtlSkListTest, SortButtonsReportTheChosenOptionByKind) {
    struct Case {
        uint32_t setCode, value, chosen, notice;
    };
    // Each kind of button has its own message for setting the value and its own notice for
    // reporting. The chosen option always differs from the value set before, so the report cannot
    // simply be the old value.
    const Case cases[] = {{72, 3, 6, 8}, {73, 2, 0, 9}, {70, 1, 2, 6}};
    for (const Case& c : cases) {
        // The buttons of all cases exist at the same time, and adding the message code gives them
        // the distinct child ids 102, 103 and 100.
        const FrameId button = Create(&GmCtlSkListSortButtonProc, 0, 30 + c.setCode);
        FrameSend(button, c.setCode, c.value, 0);
        const FrameId menu = FrameGetChild(button, 0);
        ASSERT_NE(menu, 0u);
        FrameId inner = 0;
        // The menu hands out the frame inside its button through the pointer; it stays 0 if the
        // message is not answered.
        FrameMsgSend(menu, 73, 0, reinterpret_cast<intptr_t>(&inner));
        EXPECT_TRUE(inner != 0 && FrameHasTooltip(inner)) << c.setCode;
        EXPECT_TRUE(FrameHasProc(inner, &GmCtlSkListElementProc)) << c.setCode;
        ClearNotices();
        // Plays the menu's part: notice 7 from child 0 with the chosen option in it. No menu has
        // to be opened, and the button must pass the option on under the notice code of its kind.
        FrameNotifyRecord n{menu, 0, 7, intptr_t(c.chosen), 0, 0};
        FrameMsgSend(button, kFrameMsgChildNotify, reinterpret_cast<intptr_t>(&n), 0);
        const auto got = NoticesOf(c.notice, button);
        ASSERT_EQ(got.size(), 1u) << c.setCode;
        EXPECT_EQ(uint32_t(got[0].wparam), c.chosen);
    }
}

TEST_F(GmCtlSkListTest, ElementCellsByKindEnabledAndState) {
    struct Case {
        uint32_t element;
        bool enabled;
        uint32_t state, list, cell;
    };
    // Elements 1 and 2 have their own cell when enabled and share cell 0 when disabled. Element 3
    // ignores the enabled flag. Elements 4 and 5 choose by state: disabled, states 0 and 2 give
    // cell 11, states 3 and 4 give cell 6, and state 5 gives no picture at all. Elements 0 and 6
    // lie outside the range.
    const Case cases[] = {
        {1, true, 0, kSkListElementToggles, 2},   {2, true, 0, kSkListElementToggles, 1},
        {1, false, 0, kSkListElementToggles, 0},  {2, false, 0, kSkListElementToggles, 0},
        {3, true, 0, kSkListElementHover, 0},     {3, false, 0, kSkListElementHover, 0},
        {5, true, 0, kSkListElementOptions, 16},  {4, true, 0, kSkListElementOptions, 17},
        {5, true, 3, kSkListElementOptions, 9},   {5, true, 5, kSkListElementOptions, 18},
        {4, true, 11, kSkListElementOptions, 31}, {5, true, 14, kSkListElementOptions, 0},
        {4, true, 16, kSkListElementOptions, 33}, {5, false, 0, kSkListElementOptions, 11},
        {4, false, 2, kSkListElementOptions, 11}, {5, false, 3, kSkListElementOptions, 6},
        {4, false, 4, kSkListElementOptions, 6},  {5, false, 5, kSkListElementNone, 0},
        {0, true, 0, kSkListElementNone, 0},      {6, true, 0, kSkListElementNone, 0},
    };
    for (const Case& c : cases) {
        const SkListElementCell got = SkListElementCellOf(c.element, c.enabled, c.state);
        EXPECT_EQ(got.list, c.list) << c.element << " " << c.enabled << " " << c.state;
        // Without a list the cell number has no meaning, so it is not compared.
        if (c.list != kSkListElementNone) {
            EXPECT_EQ(got.cell, c.cell) << c.element << " " << c.enabled << " " << c.state;
        }
    }
}

std::vector<UiDropMenuEntry> g_menuEntries;
// Takes the place of a drop menu and records what the button adds with message 70. The entry is
// copied, but its icon argument remains a pointer into the button's data and is read after the
// call.
intptr_t MenuRecorderProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == 70 && wp) g_menuEntries.push_back(*reinterpret_cast<const UiDropMenuEntry*>(wp));
    return FrameDefaultProc(msg, wp, lp);
}

TEST_F(GmCtlSkListTest, SortMenuEntriesAndButtonUseTheElementIcons) {
    const FrameId button = Create(&GmCtlSkListSortButtonProc, 0, 40);
    FrameSend(button, 73, 1, 0); // view mode 1
    const FrameId menu = FrameGetChild(button, 0);
    ASSERT_NE(menu, 0u);
    FrameId inner = 0;
    FrameMsgSend(menu, 73, 0, reinterpret_cast<intptr_t>(&inner));
    ASSERT_NE(inner, 0u);
    const FrameSize size = FrameCalcSize(inner, FrameSize{100, 100});
    EXPECT_EQ(size.w, 23.0f);
    EXPECT_EQ(size.h, 23.0f);

    // Opening the menu fills it in the kind's order, each entry with its option's icon.
    g_menuEntries.clear();
    const FrameId recorder = Create(&MenuRecorderProc, 0, 41);
    // Notice 6 says that a menu is opening. It names the recorder as its sender, and the button
    // fills the frame that sent the notice, so the entries end up in g_menuEntries.
    FrameNotifyRecord n{recorder, 0, 6, 0, 0, 0};
    FrameMsgSend(button, kFrameMsgChildNotify, reinterpret_cast<intptr_t>(&n), 0);
    // The view modes are listed from 2 down to 0, and the icon is 12 plus the mode: 14, 13, 12.
    const uint32_t values[] = {2, 1, 0}, icons[] = {14, 13, 12};
    ASSERT_EQ(g_menuEntries.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g_menuEntries[i].value, values[i]);
        EXPECT_EQ(g_menuEntries[i].iconProc, &GmCtlSkListElementProc);
        ASSERT_NE(g_menuEntries[i].iconArgument, 0);
        EXPECT_EQ(*reinterpret_cast<const uint32_t*>(g_menuEntries[i].iconArgument), icons[i]);
    }
}

bool g_hideFour = false;
// Returns true to keep an entry. Changing g_hideFour does nothing by itself; the list notices it
// only when something makes it run the filter again, and that is what the test measures.
bool HideFourWhenAsked(const SkListEntry& e, uint32_t) { return !(g_hideFour && e.skill == 4); }
uint32_t g_flag53 = 0;

TEST_F(GmCtlSkListTest, FilterRunsAgainOnItsPreferencesAndAttributes) {
    // Changed in the member after SetUp has installed its address, so the new read takes effect
    // without setting the links again.
    m_skLinks.PrefFlag = [](uint32_t n) { return n == kSkListPrefFilterFlag ? g_flag53 : 0u; };
    SkListTestSetFilter(&HideFourWhenAsked);
    enum Trigger { FlagPref, NumberPref, Attribute };
    struct Case {
        uint32_t filterFlags;
        Trigger trigger;
        uint32_t n; // preference index, or the attribute's agent
        uint32_t flag53;
        bool refilters;
    };
    // Bit 1 of the filter flags makes the list listen to flag preference 53, bit 2 to number
    // preference 16. An attribute change counts only while the filter flag reads 1 and only for
    // the list's own agent. Each trigger is paired with cases where one condition is missing.
    const Case cases[] = {
        {1, FlagPref, 53, 0, true},        {2, FlagPref, 53, 0, false},   {1, FlagPref, 52, 0, false},
        {2, NumberPref, 16, 0, true},      {1, NumberPref, 16, 0, false}, {2, NumberPref, 15, 0, false},
        {0, Attribute, kControlled, 1, true}, {0, Attribute, kControlled, 0, false}, {0, Attribute, kHero1, 1, false},
    };
    const auto sortedIds = [](FrameId list) {
        std::vector<uint32_t> ids = GroupIds(list);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    uint32_t i = 0;
    for (const Case& c : cases) {
        // The filter must pass everything while the list is filled, so that both groups, 3 for
        // skill 1 and 7 for skill 4, are there before the trigger.
        g_hideFour = false;
        g_flag53 = c.flag53;
        const FrameId list = MakeList(0, FrameRect{0, 0, 300, 500});
        // The list needs its agent for the attribute cases, which tell a change of this agent from
        // one of kHero1.
        FrameSend(list, 77, kControlled, 0);
        FrameSend(list, 78, c.filterFlags, 0);
        Add(list, 1);
        Add(list, 4);
        ASSERT_EQ(sortedIds(list), (std::vector<uint32_t>{3, 7})) << i;
        g_hideFour = true;
        const PrNotifyRecord pref{c.n, 1};
        const uint32_t attribute[2] = {c.n, 7};
        if (c.trigger == FlagPref) FrameBroadcast(kPrNotifyFlag, reinterpret_cast<intptr_t>(&pref), 0);
        else if (c.trigger == NumberPref) FrameBroadcast(kPrNotifyNumber, reinterpret_cast<intptr_t>(&pref), 0);
        else FrameSend(list, kUiAttribEntry, reinterpret_cast<intptr_t>(attribute), 0);
        const std::vector<uint32_t> expect = c.refilters ? std::vector<uint32_t>{3} : std::vector<uint32_t>{3, 7};
        EXPECT_EQ(sortedIds(list), expect) << i;
        // A held-back entry still counts, and comes back once the filter passes it again.
        uint32_t count = 0;
        FrameSend(list, 75, 4, reinterpret_cast<intptr_t>(&count));
        EXPECT_EQ(count, 1u) << i;
        g_hideFour = false;
        // New filter flags also run the filter. Flipping bit 4 makes sure the value differs from
        // the present one (1 becomes 5, 0 becomes 4) while the two bits under test stay as they
        // are.
        FrameSend(list, 78, c.filterFlags ^ 4, 0);
        EXPECT_EQ(sortedIds(list), (std::vector<uint32_t>{3, 7})) << i;
        // The next case creates its list under the same child id, and an old list would go on
        // receiving the broadcasts, so this one has to go first.
        FrameDestroy(list);
        ++i;
    }
    // TearDown does not reset the filter, so the test puts the default back itself.
    SkListTestSetFilter(nullptr);
}

} // namespace

} // namespace uiskill_gm_ctl_sk_list_test
