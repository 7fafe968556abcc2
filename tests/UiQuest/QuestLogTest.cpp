// The quest log in the UI harness: the objective keywords, the group ids, the groups and their
// order, the remembered open state, colliding area names, the selection across groups and the
// requests it sends, the initial selection, the abandon button and its confirmation, and the
// details of quests and of the mission.
#include "Engine/Frames/FrTest.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "tests/UiQuest/QuestSupport.h"

#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextApi.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvLogLines.h"
#include "Ui/Quest/QuestTest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <unordered_map>

namespace {

// What the text of an objective row is told: colour (77) and option word (79).
std::vector<std::pair<uint32_t, intptr_t>> g_look;
// Pushed onto a row's text frame to watch what it is told, it notes the two messages and passes
// every message on, so the text still changes as usual. For 77, wparam is a pointer to the colour
// and may be null, hence the check; for 79 it is the value itself.
intptr_t TextLookProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame && msg->code == 77 && wparam) g_look.emplace_back(77, *reinterpret_cast<const Color32*>(wparam));
    if (msg->frame && msg->code == 79) g_look.emplace_back(79, wparam);
    return FrameDefaultProc(msg, wparam, lparam);
}
// The cell an objective row's bullet shows (0 done, 1 open; 99 without a bullet).
uint32_t BulletCell(FrameId row) {
    HFrameImageList list = HFrameImageList::None;
    // Stays 99 when the row has no child 0, so a missing bullet cannot be mistaken for cell 0,
    // done.
    uint32_t cell = 99;
    if (const FrameId bullet = FrameGetChild(row, 0)) CtlImageListGetImage(bullet, &list, &cell);
    return cell;
}

// ---- Pure parts ----------------------------------------------------------------------------------

TEST(QuestObjectives, SplitOnTheKeywords) {
    struct Case {
        const wchar_t* text;
        std::vector<std::pair<std::wstring, uint32_t>> rows;
    };
    // The number of a row is its done flag: {s} starts an open row, {sc} a done one. In the last
    // case {s} opens "a"; {b} is no keyword, so it ends that row and begins an open one that keeps
    // its brace, "{b}c".
    const Case cases[] = {
        {L"{s}Kill 5{sc}Find key", {{L"Kill 5", 0}, {L"Find key", 1}}},
        {L"{S}Kill 5{SC}Find key", {{L"Kill 5", 0}, {L"Find key", 1}}}, // keywords ignore case
        {L"{s}Kill 5{sc}", {{L"Kill 5", 0}}},                             // no empty last row
        {L"Plain", {{L"Plain", 0}}},                                      // no keyword: one open row
        {L"", {}},
        {L"{s}", {}},
        {L"{sc}a{s}b{sc}c", {{L"a", 1}, {L"b", 0}, {L"c", 1}}},
        {L"{s}a{b}c", {{L"a", 0}, {L"{b}c", 0}}}, // a brace that is no keyword starts an open row
    };
    for (const Case& c : cases) {
        // Turned into plain pairs so that the whole result is compared at once, in number, order
        // and content.
        std::vector<std::pair<std::wstring, uint32_t>> got;
        for (const QuestObjective& o : QuestSplitObjectives(c.text)) got.emplace_back(o.text, o.done);
        EXPECT_EQ(got, c.rows) << std::string(c.text, c.text + std::wcslen(c.text));
    }
    EXPECT_TRUE(QuestSplitObjectives(nullptr).empty());
}

TEST(QuestGroupIds, AreasNeverTakeTheFixedIdsAndStepPastTakenOnes) {
    struct Case {
        uint32_t hash, kind;
        std::set<uint32_t> taken;
        uint32_t id;
    };
    // Kind 0 keeps its id even when that id is taken. For areas, ids 0 and 1 are passed over: hash
    // 1 moves to 2 and, with 2 taken, to 3. At the top the step wraps round: 0xFFFFFFFF is taken,
    // 0 and 1 are reserved, so the answer is 2.
    const Case cases[] = {
        {0, 0, {0}, 0},   // the fixed groups keep their ids
        {1, 1, {}, 1},
        {0, 3, {}, 2},    // an area hashing to 0 or 1 does not file into a fixed group
        {1, 2, {2}, 3},
        {77, 3, {}, 77},
        {77, 3, {77, 78}, 79}, // colliding hashes step to the next free id
        {0xFFFFFFFFu, 3, {0xFFFFFFFFu}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuestGroupFreeId(c.hash, c.kind, [&](uint32_t id) { return c.taken.count(id) != 0; }), c.id) << c.hash;
}

// At exit: the states left are counted after the records' own exit step (registered later, so
// it runs first).
void PrintGroupStatesLeft() { std::printf("group states left at exit: %u\n", unsigned(QuestGroupStateCount())); }

// Runs in a process of its own because it ends that process; the parent test reads the two printed
// counts.
HV_CHILD_CASE(QuestGroupStatesAtExit) {
    QuestGroupStateReset();
    // Exit steps run in reverse order of registration, so this must stay ahead of the first
    // QuestGroupStateGet. Registered after it, the count would be printed before the records are
    // freed and show 2 instead of 0.
    std::atexit(&PrintGroupStatesLeft);
    QuestGroupStateGet(L"A");
    QuestGroupStateGet(L"B");
    std::printf("group states in use: %u\n", unsigned(QuestGroupStateCount()));
    // Writes the first count out before the exit steps run, so it is in the output even if one of
    // them crashes.
    std::fflush(stdout);
    std::exit(0); // the process's own end, exit steps included
}

// Checks the exit code too, since a crash while the records are freed would show there; the
// child's output is added to a failure.
TEST(QuestGroupStates, TheRecordsAreFreedAtExit) {
    const HvChildResult r = HvRunChild("QuestGroupStatesAtExit");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("group states in use: 2"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("group states left at exit: 0"), std::string::npos) << r.output;
}

TEST(QuestGroupStates, OneRecordPerTitleCreatedOpen) {
    QuestGroupStateReset();
    QuestGroupState* a = QuestGroupStateGet(L"A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->open, 1u);
    // Written straight into the record: the next lookup has to find the same record with the
    // change in it, not a new one that is open again.
    a->open = 0;
    EXPECT_EQ(QuestGroupStateGet(L"A"), a);
    EXPECT_EQ(QuestGroupStateGet(L"A")->open, 0u);
    EXPECT_NE(QuestGroupStateGet(L"B"), a);
    EXPECT_EQ(QuestGroupStateGet(nullptr), nullptr);
    // The reset drops the records, so "A" is created anew and open. The pointer held in a must not
    // be used from here on.
    QuestGroupStateReset();
    EXPECT_EQ(QuestGroupStateGet(L"A")->open, 1u);
    QuestGroupStateReset();

    // Setting a text returns the text now held, so the result and h.text are the same pointer.
    // Setting null returns null and leaves the holder empty, which is also how the test leaves it.
    OwnedStringHolder h{0, nullptr};
    wchar_t* first = SetOwnedString(&h, L"abc");
    EXPECT_EQ(first, h.text);
    EXPECT_STREQ(h.text, L"abc");
    EXPECT_STREQ(SetOwnedString(&h, L"de"), L"de");
    EXPECT_EQ(SetOwnedString(&h, nullptr), nullptr);
    EXPECT_EQ(h.text, nullptr);
}

// ---- The list -----------------------------------------------------------------------------------

class QuestLogTest : public QuestTestBase {};

TEST_F(QuestLogTest, GroupsByKindAndTitleAndEntriesBySortFlagAndName) {
    struct Row {
        uint32_t id, area, name, flags;
    };
    // Area and name are text ids that T turns into coded texts. The rows are added in an order
    // that differs from the expected one, so the list has to do the sorting itself.
    const Row rows[] = {
        {1, 5001, 5101, 0},    // In Vale: Alpha
        {2, 5002, 5102, 0},    // In Abbey: Bravo
        {3, 5001, 5103, 0x04}, // In Vale, sorted first: Zulu
        {4, 5003, 5104, 0x40}, // Off Moor (kind 2)
        {5, 5004, 5105, 0x20}, // Primary (kind 1)
        {6, 5005, 5106, 0x10}, // with the mission around the current map
    };
    for (const Row& r : rows) AddQuest(r.id, T(r.area), T(r.name), r.flags);
    // The mission has no row of its own above; this objective is what makes its entry appear in
    // the map group.
    Objective(7, 1, L"Hold the gate");
    OpenLog();
    const std::vector<Group> groups = Groups();
    ASSERT_EQ(groups.size(), 5u);
    struct Want {
        uint32_t kind;
        std::wstring title;
        std::vector<QuestEntryKey> entries;
    };
    // Groups sort by kind and then by title, so "In Abbey" comes before "In Vale" although it was
    // added later. In Vale, Zulu precedes Alpha because flag 0x04 goes before the name.
    const Want want[] = {
        {0, L"Around Tarnhold", {kQuestKeyMission, QuestKey(6)}},
        {1, L"Primary", {QuestKey(5)}},
        {2, L"Off Moor", {QuestKey(4)}},
        {3, L"In Abbey", {QuestKey(2)}},
        {3, L"In Vale", {QuestKey(3), QuestKey(1)}},
    };
    for (size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i].kind, want[i].kind) << i;
        EXPECT_EQ(groups[i].title, want[i].title) << i;
        EXPECT_EQ(groups[i].entries, want[i].entries) << i;
        EXPECT_TRUE(groups[i].open) << i;
    }
    // The map group and the primary group have the fixed child ids 0 and 1, which area groups are
    // kept away from.
    EXPECT_EQ(groups[0].childId, 0u);
    EXPECT_EQ(groups[1].childId, 1u);
    EXPECT_EQ(groups[0].names, (std::vector<std::wstring>{L"Mission goals", L"Zed"}));
    // Group 0's title follows the current map.
    CloseLog();
    MsCliCtx()->mapId = kQuestTestNoMap;
    OpenLog();
    // A map without a name leaves the title's parameter empty, so only the fixed part with its
    // trailing space remains.
    EXPECT_EQ(Groups()[0].title, L"Around ");
}

TEST_F(QuestLogTest, TheMapGroupStaysOneGroupAcrossMapChangesWithTheLogOpen) {
    // What reaches the open log, in order: the mission's objectives (o), a quest of the map group
    // (q, flag 0x10) or of the area Vale (a), a quest's removal (r), the current map changing to
    // one without a name (m) or back (b), and a selection of the mission (s).
    struct Act {
        char op;
        uint32_t id;
    };
    struct Want {
        uint32_t kind;
        std::wstring title;
        std::vector<QuestEntryKey> entries;
    };
    struct Case {
        std::vector<Act> acts;
        std::vector<Want> groups;
    };
    // The first three cases change the map between two additions, which must not produce a second
    // group of kind 0. In the second, quest 9 is named Alpha and so comes before quest 6. In the
    // fourth, the map group loses its last quest and goes, leaving only the area. The last goes to
    // the nameless map and back again.
    const Case cases[] = {
        {{{'o', 7}, {'m', 0}, {'o', 8}}, {{0, L"Around ", {kQuestKeyMission}}}},
        {{{'q', 6}, {'m', 0}, {'q', 9}}, {{0, L"Around ", {QuestKey(9), QuestKey(6)}}}},
        {{{'o', 7}, {'q', 6}, {'m', 0}, {'r', 6}, {'o', 8}}, {{0, L"Around ", {kQuestKeyMission}}}},
        {{{'q', 6}, {'m', 0}, {'a', 1}, {'q', 9}, {'r', 6}, {'r', 9}}, {{3, L"In Vale", {QuestKey(1)}}}},
        {{{'o', 7}, {'m', 0}, {'s', 0}, {'b', 0}, {'q', 6}, {'s', 0}},
         {{0, L"Around Tarnhold", {kQuestKeyMission, QuestKey(6)}}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A new character context drops the quests and objectives of the case before. The slot is
        // filled again at once because the quest messages work on the context found there, and the
        // log is closed at this point.
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, CharCliContextCreate());
        // The case before may have ended on the nameless map.
        MsCliCtx()->mapId = kQuestTestMap;
        OpenLog();
        for (const Act& a : cases[i].acts) {
            switch (a.op) {
            case 'o': Objective(a.id, 1, L"Hold"); break;
            case 'q': AddQuest(a.id, T(5005), a.id == 6 ? T(5106) : T(5101), 0x10); break;
            case 'a': AddQuest(a.id, T(5001), T(5102)); break;
            case 'r': RemoveQuest(a.id); break;
            // Only the field is written; no message tells the log about the new map.
            case 'm': MsCliCtx()->mapId = kQuestTestNoMap; break;
            case 'b': MsCliCtx()->mapId = kQuestTestMap; break;
            case 's':
                Select(kQuestKeyMission);
                EXPECT_EQ(Selected(), kQuestKeyMission) << i;
                break;
            default: FAIL() << a.op;
            }
            // Settled after every act, so that the acts reach the log one at a time and not as one
            // combined change.
            Settle();
        }
        const std::vector<Group> groups = Groups();
        ASSERT_EQ(groups.size(), cases[i].groups.size()) << i;
        for (size_t g = 0; g < groups.size(); ++g) {
            EXPECT_EQ(groups[g].kind, cases[i].groups[g].kind) << i;
            EXPECT_EQ(groups[g].title, cases[i].groups[g].title) << i;
            EXPECT_EQ(groups[g].entries, cases[i].groups[g].entries) << i;
        }
        CloseLog();
    }
    EXPECT_EQ(HvLogLines::Count(L"is not listed"), 0u);

    // The group takes the open state remembered for the new map's title, and the old one's back.
    CharCliContextDestroy(PropGet(PropSlotCharacter));
    PropSet(PropSlotCharacter, CharCliContextCreate());
    MsCliCtx()->mapId = kQuestTestMap;
    Objective(7, 1, L"Hold");
    OpenLog();
    FrameNotify(FrameGetChild(Groups().at(0).frame, 0), 6, 0, 0); // the player closes "Around Tarnhold"
    Settle();
    EXPECT_FALSE(Groups().at(0).open);
    // The title changes to one that has no remembered state yet, and a new state starts open.
    // Going back to the named map below finds the state stored when the player closed the group.
    MsCliCtx()->mapId = kQuestTestNoMap;
    Objective(8, 1, L"Hold");
    Settle();
    ASSERT_EQ(Groups().size(), 1u);
    EXPECT_EQ(Groups()[0].title, L"Around ");
    EXPECT_TRUE(Groups()[0].open);
    // No message comes with the map change, so here the selection is what makes the group take the
    // other title, and with it the closed state.
    MsCliCtx()->mapId = kQuestTestMap;
    Select(kQuestKeyMission);
    ASSERT_EQ(Groups().size(), 1u);
    EXPECT_EQ(Groups()[0].title, L"Around Tarnhold");
    EXPECT_FALSE(Groups()[0].open);
}

TEST_F(QuestLogTest, OutOfRangeQuestIdsAreLoggedAndNotListed) {
    AddQuest(0x7FFFFFFF, T(5001), T(5101));
    AddQuest(9, T(5001), T(5102));
    OpenLog();
    ASSERT_EQ(Groups().size(), 1u);
    EXPECT_EQ(Groups()[0].entries, (std::vector<QuestEntryKey>{QuestKey(9)}));
    // The refused id was logged once when the log opened; the count goes on from there, so the
    // notice below brings it to 2.
    EXPECT_EQ(HvLogLines::Count(L"out of range"), 1u);
    // The server's notices about such an id, with the log open, are ignored: the list's row
    // ids hold none, and reading one asserted.
    RemoveQuest(0xFFFFFFF0u);
    EXPECT_EQ(Groups()[0].entries, (std::vector<QuestEntryKey>{QuestKey(9)}));
    EXPECT_EQ(HvLogLines::Count(L"out of range"), 2u);
}

TEST_F(QuestLogTest, ClosedGroupsStayClosedAcrossReopeningAndRecreation) {
    AddQuest(1, T(5001), T(5101));
    AddQuest(2, T(5002), T(5102));
    OpenLog();
    ASSERT_EQ(Groups().size(), 2u);
    // "In Abbey" sorts first, so "In Vale" is at index 1.
    const FrameId vale = Groups()[1].frame;
    // Measured before the group is closed, at the same width of 300 as the later query, so the two
    // heights can be compared.
    const float openHeight = FrameCalcSize(vale, FrameSize{300, 0}).h;
    // The player closes "In Vale" with its header.
    FrameNotify(FrameGetChild(vale, 0), 6, 0, 0);
    Settle();
    EXPECT_FALSE(Groups()[1].open);
    EXPECT_LT(FrameCalcSize(vale, FrameSize{300, 0}).h, openHeight) << "the group shrinks to its header";
    CloseLog();
    OpenLog();
    EXPECT_TRUE(Groups()[0].open);
    EXPECT_FALSE(Groups()[1].open) << "the state survives closing the log";
    // The last quest of the area goes: its group goes; a new quest of the area brings it back closed.
    RemoveQuest(1);
    Settle();
    ASSERT_EQ(Groups().size(), 1u);
    EXPECT_EQ(Groups()[0].title, L"In Abbey");
    AddQuest(8, T(5001), T(5103));
    Settle();
    ASSERT_EQ(Groups().size(), 2u);
    EXPECT_EQ(Groups()[1].title, L"In Vale");
    EXPECT_FALSE(Groups()[1].open);
    EXPECT_EQ(Groups()[1].entries, (std::vector<QuestEntryKey>{QuestKey(8)}));
}

TEST_F(QuestLogTest, AreasWhoseNamesHashAlikeGetGroupsOfTheirOwn) {
    // Two short coded area texts with the same hash.
    std::unordered_map<uint32_t, std::wstring> seen;
    std::wstring a, b;
    // A search for any two texts that collide, not for a partner to a given one. With an evenly
    // spread 32-bit hash, 2^20 texts hold about 2^40 / 2 / 2^32 = 128 such pairs; the texts
    // skipped for their length lower that number. The loop ends with the first pair.
    for (uint32_t n = 0; n < (1u << 20) && a.empty(); ++n) {
        const std::wstring coded = TextEncodeParams(8, uint32_t(kTextParamNum1), n, uint32_t(kTextParamEnd));
        // Each round encodes a text, so the buffers are recycled every 1024 rounds. The text is
        // already copied into a string by then, and this stands before the skip so that skipped
        // rounds count too.
        if ((n & 1023) == 0) TextRecycleBuffers();
        if (coded.size() > 7) continue;
        // The map keeps the first text seen for a hash. An insertion that is refused although the
        // texts differ is the pair wanted.
        auto [it, fresh] = seen.emplace(StrHashW(coded.c_str()), coded);
        if (!fresh && it->second != coded) {
            a = it->second;
            b = coded;
        }
    }
    ASSERT_FALSE(a.empty()) << "no colliding pair found";
    ASSERT_EQ(StrHashW(a.c_str()), StrHashW(b.c_str()));
    AddQuest(1, a, T(5101));
    AddQuest(2, b, T(5102));
    AddQuest(3, a, T(5103));
    OpenLog();
    const std::vector<Group> groups = Groups();
    ASSERT_EQ(groups.size(), 2u);
    // Both areas hash to the same id, so one group has to step on to another; with equal child ids
    // they would be the same frame.
    EXPECT_NE(groups[0].childId, groups[1].childId);
    // Which of the two groups comes first depends on the texts that were found, so the sizes are
    // compared without regard to order.
    std::set<uint32_t> sizes{uint32_t(groups[0].entries.size()), uint32_t(groups[1].entries.size())};
    EXPECT_EQ(sizes, (std::set<uint32_t>{1, 2}));
    // Removing from one leaves the other alone.
    RemoveQuest(2);
    Settle();
    ASSERT_EQ(Groups().size(), 1u);
    const std::vector<QuestEntryKey> left = Groups()[0].entries;
    // at() fails the test if an entry is missing, and the set ignores the order of the two.
    EXPECT_EQ(std::set<uint32_t>({left.at(0).id, left.at(1).id}), (std::set<uint32_t>{1, 3}));
}

TEST_F(QuestLogTest, OneSelectionAcrossGroupsAndTheRequestsItSends) {
    AddQuest(1, T(5001), T(5101));
    AddQuest(2, T(5002), T(5102));
    Objective(7, 1, L"Hold");
    OpenLog();
    // Opening the log may already send requests of its own; only those caused by the clicks are to
    // be counted.
    Sent().clear();
    // A click on quest 1 (In Vale), then on quest 2 (In Abbey).
    ClickOn(EntryRow(QuestKey(1)));
    Settle();
    EXPECT_EQ(Selected(), QuestKey(1));
    EXPECT_EQ(DetailsKey(), QuestKey(1));
    ClickOn(EntryRow(QuestKey(2)));
    Settle();
    EXPECT_EQ(Selected(), QuestKey(2));
    EXPECT_EQ(DetailsKey(), QuestKey(2));
    uint32_t selectedGroups = 0;
    // Adds 1 for each group that reports a selection. The second click is in another group, so the
    // first group has to give its selection up.
    for (const Group& g : Groups()) selectedGroups += g.hasSelection;
    EXPECT_EQ(selectedGroups, 1u);
    // Each click made its quest active (request 22, quest, "no place" 1).
    const std::vector<std::vector<uint32_t>> activate = {{22, 1, 1}, {22, 2, 1}};
    std::vector<std::vector<uint32_t>> got;
    // Picks out the requests that make a quest active, since selecting a quest can send others as
    // well, such as the one for its details (19).
    for (const auto& r : Sent())
        if (r.at(0) == 22) got.push_back(r);
    EXPECT_EQ(got, activate);
    // The mission clears the active quest (request 20); nothing clears every group.
    Sent().clear();
    ClickOn(EntryRow(kQuestKeyMission));
    Settle();
    EXPECT_EQ(Selected(), kQuestKeyMission);
    EXPECT_EQ(DetailsKey(), kQuestKeyMission);
    ASSERT_FALSE(Sent().empty());
    // The last request is looked at, so anything sent before it for the same click does not
    // matter.
    EXPECT_EQ(Sent().back(), (std::vector<uint32_t>{20}));
    Select(kQuestKeyNone);
    for (const Group& g : Groups()) EXPECT_FALSE(g.hasSelection) << g.childId;
    EXPECT_EQ(Selected(), kQuestKeyNone);
    EXPECT_EQ(DetailsKey(), kQuestKeyNone) << "the details are emptied";
}

TEST_F(QuestLogTest, InitialSelection) {
    struct Case {
        bool placedActive, unplacedActive, mission;
        QuestEntryKey want;
    };
    // A placed active quest wins over the mission, and the mission wins over an active quest
    // without a place. That quest is chosen only when no mission runs.
    const Case cases[] = {
        {true, false, false, QuestKey(3)},
        {true, false, true, QuestKey(3)},
        {false, true, true, kQuestKeyMission}, // the active quest has no place, a mission runs
        {false, true, false, QuestKey(4)},
        {false, false, true, kQuestKeyMission},
        {false, false, false, kQuestKeyNone},
    };
    for (const Case& c : cases) {
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, CharCliContextCreate());
        // Listed in every case but never active: as the last case shows, being in the list is not
        // enough to be selected on opening.
        AddQuest(1, T(5001), T(5101));
        if (c.placedActive) AddPlacedQuest(3, T(5002), T(5103));
        if (c.unplacedActive) {
            AddQuest(4, T(5002), T(5104));
            // Quest 4 is made active without a place, in contrast to quest 3, whose own message
            // makes it active at one.
            Activate(4, false);
        }
        if (c.mission) Objective(7, 1, L"Hold");
        OpenLog();
        EXPECT_EQ(Selected(), c.want) << c.placedActive << c.unplacedActive << c.mission;
        EXPECT_EQ(DetailsKey(), c.want) << c.placedActive << c.unplacedActive << c.mission;
        CloseLog();
    }
}

TEST_F(QuestLogTest, SelectingTheShownEntryKeepsItsDetails) {
    AddPlacedQuest(3, T(5002), T(5103));
    AddQuest(1, T(5001), T(5101));
    OpenLog();
    // The frame id serves as the identity of the details: the same id later on means they were
    // kept, a different one that they were built again.
    const FrameId details = Details();
    ASSERT_NE(details, 0u);
    Activate(3, true); // the active quest is announced again
    Settle();
    EXPECT_EQ(Details(), details);
    // Quest 1 is not the one shown, so this time the selection moves and new details are built.
    Activate(1, true);
    Settle();
    EXPECT_EQ(Selected(), QuestKey(1));
    EXPECT_NE(Details(), details);
}

// ---- The abandon button and its confirmation --------------------------------------------------

TEST_F(QuestLogTest, AbandonButtonByQuestAndPlace) {
    struct Case {
        uint32_t flags, instance;
        QuestEntryKey select;
        bool shown, enabled;
        uint32_t tip; // 0: none
    };
    // Flag 0x08 and an instance each disable the button. When both apply, in the fourth case, the
    // tooltip gives the quest's reason (73947) and not the place's (1119). For a quest with flag
    // 0x10 and for the mission the button is hidden.
    const Case cases[] = {
        {0, 0, QuestKey(1), true, true, 0},
        {0x08, 0, QuestKey(1), true, false, 73947},
        {0, 2, QuestKey(1), true, false, 1119},
        {0x08, 2, QuestKey(1), true, false, 73947},
        {0x10, 0, QuestKey(1), false, false, 0},
        {0, 0, kQuestKeyMission, false, false, 0},
    };
    for (const Case& c : cases) {
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, CharCliContextCreate());
        // Set before the log opens, so the button is judged with the instance already in place.
        MsCliCtx()->instanceType = c.instance;
        AddQuest(1, T(5001), T(5101), c.flags);
        Objective(7, 1, L"Hold");
        OpenLog();
        Select(c.select);
        const FrameId button = FrameGetChild(m_log, kQuestLogChildAbandon);
        EXPECT_EQ(FrameIsShown(button) != 0, c.shown) << c.flags << "/" << c.instance;
        EXPECT_EQ(FrameIsEnabled(button) != 0, c.enabled) << c.flags << "/" << c.instance;
        EXPECT_EQ(FrameHasTooltip(button) != 0, c.tip != 0) << c.flags << "/" << c.instance;
        if (c.tip) {
            // The tooltip comes only after the pointer has rested for a while; two seconds are
            // enough. Its text is decoded by the pump further down.
            HoverOn(button);
            Advance(2.0f);
            const FrameId tip = FrameGetTooltipFrame();
            ASSERT_NE(tip, 0u);
            PumpTexts();
            EXPECT_EQ(MlText(FrameGetChild(tip, 0)), std::wstring(c.tip == 1119 ? L"Not inside" : L"Kept"));
            // Takes the pointer off the button and lets the tooltip go, so that the next case does
            // not begin with it still up.
            MoveTo(5, 5);
            Advance(0.5f);
        }
        CloseLog();
    }
}

TEST_F(QuestLogTest, ConfirmingAbandonsTheQuestTheConfirmationHolds) {
    AddQuest(1, T(5001), T(5101));
    AddQuest(2, T(5002), T(5102));
    OpenLog();
    Select(QuestKey(1));
    Sent().clear();
    ClickOn(FrameGetChild(m_log, kQuestLogChildAbandon));
    Settle();
    const FrameId confirm = FrameGetChild(m_log, kQuestLogChildConfirm);
    ASSERT_NE(confirm, 0u);
    EXPECT_TRUE(FrameHasProc(confirm, &UiDlgMsgSkinProc)) << "the UI's message dialog";
    QuestEntryKey held = kQuestKeyNone;
    // Message 80 asks the confirmation which entry it was opened for; the answer is written to
    // held, which starts as "none" so that silence is noticed.
    FrameSend(confirm, 80, reinterpret_cast<intptr_t>(&held), 0);
    EXPECT_EQ(held, QuestKey(1));
    EXPECT_TRUE(Sent().empty()) << "nothing before the answer";
    Select(QuestKey(2)); // the selection moves while the confirmation is open
    // Selecting quest 2 sends requests of its own; without this the exact comparison at the end
    // would include them.
    Sent().clear();
    FrameNotify(confirm, 10, 0, 0);
    Settle();
    // Request 18 names quest 1, the one the confirmation was opened for, although quest 2 is
    // selected by now.
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{18, 1}}));
}

TEST_F(QuestLogTest, TheConfirmationClosesWhenItsQuestGoesAndRefusesInsideAnInstance) {
    AddQuest(1, T(5001), T(5101));
    AddQuest(2, T(5002), T(5102));
    OpenLog();
    Select(QuestKey(1));
    ClickOn(FrameGetChild(m_log, kQuestLogChildAbandon));
    Settle();
    ASSERT_NE(FrameGetChild(m_log, kQuestLogChildConfirm), 0u);
    RemoveQuest(2); // another quest: the confirmation stays
    Settle();
    ASSERT_NE(FrameGetChild(m_log, kQuestLogChildConfirm), 0u);
    RemoveQuest(1);
    Settle();
    EXPECT_EQ(FrameGetChild(m_log, kQuestLogChildConfirm), 0u);
    // A confirmation answered after entering an instance sends nothing.
    AddQuest(3, T(5001), T(5103));
    Settle();
    Select(QuestKey(3));
    ClickOn(FrameGetChild(m_log, kQuestLogChildAbandon));
    Settle();
    const FrameId confirm = FrameGetChild(m_log, kQuestLogChildConfirm);
    ASSERT_NE(confirm, 0u);
    Sent().clear();
    // The instance is entered only after the confirmation is up. The button's check at opening
    // time has passed by then, so the place has to be looked at again when the answer comes.
    MsCliCtx()->instanceType = 1;
    FrameNotify(confirm, 10, 0, 0);
    Settle();
    // Other requests may still go out; only the abandon request, 18, is ruled out.
    for (const auto& r : Sent()) EXPECT_NE(r.at(0), 18u);
    EXPECT_EQ(HvLogLines::Count(L"refused"), 1u);
}

TEST_F(QuestLogTest, AnUnsentAbandonDisablesTheButton) {
    AddQuest(1, T(5001), T(5101));
    OpenLog();
    Select(QuestKey(1));
    ClickOn(FrameGetChild(m_log, kQuestLogChildAbandon));
    Settle();
    const FrameId confirm = FrameGetChild(m_log, kQuestLogChildConfirm);
    ASSERT_NE(confirm, 0u);
    // Switched off only now, so that the steps up to the confirmation run with sending captured
    // and the abandon request alone fails.
    questfeed::CaptureSends(false); // no game connection: the request is not sent
    FrameNotify(confirm, 10, 0, 0);
    Settle();
    // Quest 1 is still selected and could be abandoned by its flags, so the disabled button comes
    // from the failed request.
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(m_log, kQuestLogChildAbandon)));
    EXPECT_EQ(HvLogLines::Count(L"was not sent"), 1u);
}

// ---- Details ---------------------------------------------------------------------------------------

TEST_F(QuestLogTest, QuestDetailsObjectivesLocationAndDescription) {
    AddQuest(1, T(5001), T(5101));
    OpenLog();
    Select(QuestKey(1));
    // Not loaded yet: asked for (request 19), empty until the server answers.
    EXPECT_NE(std::find(Sent().begin(), Sent().end(), std::vector<uint32_t>{19, 1}), Sent().end());
    const FrameId details = Details();
    const FrameId objectives = FrameGetChild(details, 0);
    // 1 means that the list has no rows yet.
    EXPECT_EQ(CtlGet77(objectives), 1u);
    Details(1, T(5301), Literal(L"{s}Kill 5{sc}Find key"));
    Settle();
    // A second round, because the objectives text has to be decoded before it can be split into
    // rows, and the rows' own texts are decoded after that.
    Settle();
    std::vector<FrameId> rows;
    FrameId row = 0;
    uint32_t id = 0;
    // Walks the list in order: the first call starts it, the later ones go on from the id found
    // last, and a row of 0 ends the loop.
    for (CtlFrameListFindFrame(objectives, kCtlFrameListFindFirst, 0, &row, &id); row;
         CtlFrameListFindFrame(objectives, kCtlFrameListFindNext, id, &row, &id))
        rows.push_back(row);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(MlText(FrameGetChild(rows[0], 1)), L"Kill 5");
    EXPECT_EQ(MlText(FrameGetChild(rows[1], 1)), L"Find key");
    // The bullet shows the state: cell 1 open, cell 0 done.
    EXPECT_EQ(BulletCell(rows[0]), 1u);
    EXPECT_EQ(BulletCell(rows[1]), 0u);
    EXPECT_EQ(MlText(FrameGetChild(details, 1)), L"Long ago");
    // No map and no location text: no line and no gap for it.
    EXPECT_FALSE(FrameIsShown(FrameGetChild(details, 2)));
    // The description sits one line height below the list. The hidden location line would
    // otherwise show up here as a larger distance.
    const FrameRect list = FrameGetFrameRect(objectives), description = FrameGetFrameRect(FrameGetChild(details, 1));
    EXPECT_NEAR(list.y1 - description.y2, FrameGetFontHeight(details), 0.01f);
}

TEST_F(QuestLogTest, ALanguageChangeDecodesTheObjectivesAgain) {
    // Both languages hold every text of the window; text 5401 differs.
    const std::string all = StringSource().substr(StringSource().find('\n') + 1);
    LoadStrings("language 0\n" + all + "5401 {s}Kill 5{sc}Find key\n");
    LoadStrings("language 1\n" + all + "5401 {sc}Erledigt\n");
    AddQuest(1, T(5001), T(5101));
    Details(1, T(5301), T(5401));
    OpenLog();
    Select(QuestKey(1));
    Settle();
    const FrameId objectives = FrameGetChild(Details(), 0);
    // Reads text and state together: a row whose bullet shows cell 0 gets " (done)" added, so one
    // comparison covers both.
    auto texts = [&] {
        std::vector<std::wstring> out;
        FrameId row = 0;
        uint32_t id = 0;
        for (CtlFrameListFindFrame(objectives, kCtlFrameListFindFirst, 0, &row, &id); row;
             CtlFrameListFindFrame(objectives, kCtlFrameListFindNext, id, &row, &id))
            out.push_back(MlText(FrameGetChild(row, 1)) + (BulletCell(row) == 0 ? L" (done)" : L""));
        return out;
    };
    EXPECT_EQ(texts(), (std::vector<std::wstring>{L"Kill 5", L"Find key (done)"}));
    TextSetLanguage(1);
    FrameLanguageSet(1, 1);
    Settle();
    // Two rounds again: the objectives text first, then the texts of the rows made from it.
    Settle();
    // Two rows become one, so the old rows have to be replaced and not merely given new texts.
    EXPECT_EQ(texts(), (std::vector<std::wstring>{L"Erledigt (done)"}));
    TextSetLanguage(0);
}

TEST_F(QuestLogTest, LocationLineByLocationTextAndMap) {
    struct Case {
        uint32_t location, map;
        const wchar_t* line; // null: no line
    };
    // The four combinations of a location text and a map. With both, the line uses a wording of
    // its own that joins them, not one line after the other.
    const Case cases[] = {
        {0, kQuestTestNoMap, nullptr},
        {5201, kQuestTestNoMap, L"At Ford"},
        {0, kQuestTestMap, L"At Tarnhold"},
        {5201, kQuestTestMap, L"Ford near Tarnhold"},
    };
    uint32_t quest = 1;
    for (const Case& c : cases) {
        // Every case uses a new quest id, so no details loaded for an earlier case can be shown.
        // Location 0 is passed as an empty text.
        AddQuest(quest, T(5001), T(5101), 0, c.location ? T(c.location) : L"", c.map);
        Details(quest, T(5301), Literal(L"{s}Go"));
        OpenLog();
        Select(QuestKey(quest));
        const FrameId line = FrameGetChild(Details(), 2);
        EXPECT_EQ(FrameIsShown(line) != 0, c.line != nullptr) << quest;
        if (c.line) {
            Array<wchar_t> shown;
            CtlTextGetText(line, &shown);
            EXPECT_EQ(std::wstring(shown.Count() ? shown.Data() : L""), c.line) << quest;
        }
        CloseLog();
        RemoveQuest(quest);
        ++quest;
    }
}

TEST_F(QuestLogTest, MissingTextsAreLoggedAndShowNothing) {
    AddQuest(1, T(5001), T(5101));
    // The details do arrive here, but with empty texts. That differs from details not loaded yet,
    // which leave the log waiting for the server.
    Details(1, L"", L"");
    OpenLog();
    Select(QuestKey(1));
    const FrameId details = Details();
    EXPECT_EQ(CtlGet77(FrameGetChild(details, 0)), 1u) << "no objective rows";
    // The description falls back to a fixed text, while missing objectives just leave their list
    // empty. Both are logged once, with the quest's id.
    EXPECT_EQ(MlText(FrameGetChild(details, 1)), L"No description");
    EXPECT_EQ(HvLogLines::Count(L"No description text found for challenge 1"), 1u);
    EXPECT_EQ(HvLogLines::Count(L"No objective text found for challenge 1"), 1u);
}

TEST_F(QuestLogTest, MissionObjectivesWithBulletsAndDoneRows) {
    // Bit 0 of the flags gives the row a bullet and bit 1 marks it done: 1 is an open row with a
    // bullet, 0 a row without one, and 3, further down, a done row with a bullet.
    Objective(7, 1, L"Hold the gate");
    Objective(8, 0, L"Wait");
    OpenLog();
    ASSERT_EQ(DetailsKey(), kQuestKeyMission);
    const FrameId view = FrameGetChild(Details(), 0);
    // Looks a row up by its objective id; 0 means that there is none. It is asked again each time
    // because a row may have been added or replaced in between.
    auto rowOf = [&](uint32_t id) {
        uint32_t row = 0;
        FrameSend(view, 75, id, reinterpret_cast<intptr_t>(&row));
        return FrameId(row);
    };
    ASSERT_NE(rowOf(7), 0u);
    ASSERT_NE(rowOf(8), 0u);
    EXPECT_NE(FrameGetChild(rowOf(7), 0), 0u) << "flag bit 0: a bullet";
    EXPECT_EQ(FrameGetChild(rowOf(8), 0), 0u) << "no bullet";
    g_look.clear();
    // Pushed after the row was built and with the record emptied, so only what the done notice
    // causes is noted: first the colour, then the option word.
    FramePushProc(FrameGetChild(rowOf(8), 1), &TextLookProc, 0);
    ObjectiveDone(8);
    Settle();
    EXPECT_EQ(g_look, (std::vector<std::pair<uint32_t, intptr_t>>{{77, kQuestTaskColourDone}, {79, 128}}))
        << "marked done later: greyed";
    Objective(9, 3, L"Won");
    Settle();
    ASSERT_NE(rowOf(9), 0u);
    EXPECT_EQ(BulletCell(rowOf(9)), 0u) << "a new row that is done shows the done bullet";
    // Finishing other objectives leaves row 7 alone; it still shows the open bullet.
    EXPECT_EQ(BulletCell(rowOf(7)), 1u);
    EXPECT_EQ(MlText(FrameGetChild(rowOf(9), 1)), L"Won");
}

} // namespace
