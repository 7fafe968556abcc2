// The status dots: which icons a character's status flags and condition value show, the row's
// layout and wanted size, the notifications that keep it current (and those it ignores), and a
// condition value beyond the marker cells from outside.
#include "Ui/Skill/GmAgentStatusDot.h"

#include "Engine/AgentView/AvAgent.h"
#include "Engine/Controls/CtlImg.h"
#include "UiSkillSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_agent_status_dot_test {

// A neighbour may include <windows.h> first, whose function FrameRect hides the type.
using FrameRect = struct ::FrameRect;

namespace {

// Stands in for the agent view's record of one agent. The defaults describe a character with no
// flags and no condition, so a default entry counts as valid and shows no icon.
struct FakeAgent {
    uint32_t type = kAgentViewCharacter;
    uint32_t flags = 0;
    uint32_t condition = 0;
};
// One table shared by the links below, which are plain function pointers and so cannot capture a
// fixture member. It outlives each test, hence the clearing in SetUp and TearDown.
std::map<AgentId, FakeAgent>& Agents() {
    static std::map<AgentId, FakeAgent> agents;
    return agents;
}

// Each link checks count() before indexing, because operator[] would insert a default character
// and turn an unknown id into a valid agent for later calls.
const GmAgentStatusDotLinks kFakeLinks = {
    [](AgentId id) -> uint32_t { return Agents().count(id) ? 1u : 0u; },
    [](AgentId id) -> uint32_t { return Agents().count(id) ? Agents()[id].type : 0u; },
    [](AgentId id) -> uint32_t { return Agents().count(id) ? Agents()[id].flags : 0u; },
    [](AgentId id) -> uint32_t { return Agents().count(id) ? Agents()[id].condition : 0u; },
};

// Two textures of four 16 by 16 cells, each cell in its own colour.
std::string DotArt() {
    return "texture 143004 32 32 ARGB8888\n  cells 16 16 FFFF0000 FF00FF00 FF0000FF FFFFFF00\nend\n"
           "texture 164481 32 32 ARGB8888\n  cells 16 16 FFFF00FF FF00FFFF FFFFFFFF FF000000\nend\n";
}

class GmAgentStatusDotTest : public UiSkillHarness {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure has
        // to be checked here before going on.
        if (HasFatalFailure()) return;
        UiArtWriteFiles(DotArt());
        Agents().clear();
        GmAgentStatusDotTestSetLinks(&kFakeLinks);
    }
    // Runs even when SetUp stopped early, so it must cope with links that were never set.
    void TearDown() override {
        GmAgentStatusDotTestSetLinks(nullptr);
        Agents().clear();
        UiSkillHarness::TearDown();
    }
    // The create parameter is a local passed by address, so the frame may read it only until this
    // function returns. The step lets the new row settle before a test looks at it.
    FrameId Make(AgentId agent, float w = 100, float h = 20) {
        const GmAgentStatusDotCreate c{agent};
        const FrameId f = CreateAt(&GmAgentStatusDotProc, FrameRect{200, 200, 200 + w, 200 + h}, 0, 5,
                                   reinterpret_cast<intptr_t>(&c));
        Step(0.016f);
        return f;
    }
    // Collects the child ids of the visible icons. Id 0 is the condition marker; 1 to 4 follow the
    // flag bits.
    static std::set<uint32_t> Shown(FrameId f) {
        std::set<uint32_t> out;
        for (uint32_t i = 0; i < kGmAgentStatusDotCount; ++i)
            if (FrameIsShown(FrameGetChild(f, i))) out.insert(i);
        return out;
    }
    static uint32_t MarkerCell(FrameId f) {
        // 99 lies outside the cells 0 to 2 the tests expect, so a query that writes nothing cannot
        // pass for a real cell.
        uint32_t cell = 99;
        CtlImageListGetImage(FrameGetChild(f, kGmAgentStatusDotMarker), nullptr, &cell);
        return cell;
    }
    // The agent view's notifications carry pointer-sized words.
    void Notify(uint32_t code, uintptr_t a, uintptr_t b, uintptr_t c = 0) {
        // The broadcast passes the address of this local array, which stays valid through the
        // step. Condition reports use two words and leave the third 0.
        const uintptr_t record[3] = {a, b, c};
        Broadcast(code, record);
        Step(0.016f);
    }
};

} // namespace

// Bit 0x80 shows icon 1, 0x2 icon 2, 0x800 icon 3 and 0x8000 icon 4. A nonzero condition shows the
// marker with cell condition - 1. Wanted width is the number of shown icons times the icon edge,
// so 0x8802 with condition 2 gives 4 * 16 = 64.
TEST_F(GmAgentStatusDotTest, FlagsAndConditionChooseTheIconsAndTheWantedSize) {
    const struct {
        uint32_t flags, condition;
        std::set<uint32_t> shown;
        uint32_t markerCell; // 99: not checked
        float wantedWidth;
    } cases[] = {
        {0x8802, 0, {2, 3, 4}, 99, 48},
        {0x8802, 2, {0, 2, 3, 4}, 1, 64},
        {0x80, 1, {0, 1}, 0, 32},
        {0x8882, 3, {0, 1, 2, 3, 4}, 2, 80},
        {0x10000 | 0x1, 0, {}, 99, 0}, // other bits show nothing
    };
    AgentId id = 10;
    for (const auto& c : cases) {
        Agents()[++id] = FakeAgent{kAgentViewCharacter, c.flags, c.condition};
        const FrameId f = Make(id);
        EXPECT_EQ(Shown(f), c.shown) << std::hex << c.flags;
        if (c.markerCell != 99) {
            EXPECT_EQ(MarkerCell(f), c.markerCell) << c.condition;
        }
        // The offer of 20 is above the 16 limit for an icon's edge, so the height comes out as 16,
        // even for the row with no icons and width 0.
        const FrameSize wanted = FrameCalcSize(f, FrameSize{300, 20});
        EXPECT_FLOAT_EQ(wanted.w, c.wantedWidth) << std::hex << c.flags;
        EXPECT_FLOAT_EQ(wanted.h, 16.0f);
        FrameDestroy(f);
    }
    // A low offer shrinks the icons.
    Agents()[50] = FakeAgent{kAgentViewCharacter, 0x8802, 2};
    // Here the edge is the offered height of 10, and four icons make 4 * 10 = 40.
    const FrameSize low = FrameCalcSize(Make(50), FrameSize{300, 10});
    EXPECT_FLOAT_EQ(low.w, 40.0f);
    EXPECT_FLOAT_EQ(low.h, 10.0f);
}

TEST_F(GmAgentStatusDotTest, OnlyAValidCharacterIsRead) {
    Agents()[3] = FakeAgent{kAgentViewCharacter, 0x8882, 2};
    // Carries the same flags and condition as agent 3, so only its type can empty the row.
    Agents()[4] = FakeAgent{0x99, 0x8882, 2}; // not a character
    const FrameId f = Make(3);
    EXPECT_EQ(Shown(f).size(), 5u);
    // Agent 4 has the wrong type, while 77 and 0 are not in the table at all. Setting agent 3
    // again afterwards must bring all five icons back.
    for (AgentId other : {AgentId(4), AgentId(77), AgentId(0)}) {
        FrameSend(f, kGmAgentStatusDotMsgSetAgent, intptr_t(other), 0);
        Step(0.016f);
        EXPECT_TRUE(Shown(f).empty()) << other;
    }
    FrameSend(f, kGmAgentStatusDotMsgSetAgent, 3, 0);
    Step(0.016f);
    EXPECT_EQ(Shown(f).size(), 5u);
    EXPECT_TRUE(Shown(Make(0)).empty()) << "created without an agent";
}

TEST_F(GmAgentStatusDotTest, TheRowSitsAtTheRightEdgeMarkerFirst) {
    Agents()[7] = FakeAgent{kAgentViewCharacter, 0x8802, 2};
    for (const float h : {10.0f, 20.0f}) {
        const FrameId f = Make(7, 100, h);
        const float e = std::min(h, 16.0f);
        // Child 1 is hidden because 0x80 is clear, and it leaves no gap. At height 20 the edge is
        // 16, so x runs 84, 68, 52, 36 and y is 2; at height 10 x runs 90, 80, 70, 60 and y is 0.
        const uint32_t order[] = {0, 2, 3, 4}; // shown, from the right edge leftwards
        float x = 100;
        for (uint32_t child : order) {
            x -= e;
            FramePoint pos{};
            FrameSize size{};
            FrameGetGeometry(FrameGetChild(f, child), &pos, &size, nullptr, nullptr);
            EXPECT_FLOAT_EQ(pos.x, x) << "child " << child << " at height " << h;
            EXPECT_FLOAT_EQ(pos.y, (h - e) / 2) << child;
            EXPECT_FLOAT_EQ(size.w, e) << child;
            EXPECT_FLOAT_EQ(size.h, e) << child;
        }
    }
}

// The table keeps flags 0x2 and condition 1 throughout, so the changes expected below can only
// come from the words of the notifications.
TEST_F(GmAgentStatusDotTest, NotificationsOfItsOwnAgentKeepItCurrent) {
    Agents()[7] = FakeAgent{kAgentViewCharacter, 0x2, 1};
    const FrameId f = Make(7);
    ASSERT_EQ(Shown(f), (std::set<uint32_t>{0, 2}));
    // Flags: only a change of a watched bit of this agent counts.
    Notify(0x10000009, 7, 0x8080, 0x10);
    EXPECT_EQ(Shown(f), (std::set<uint32_t>{0, 2})) << "no watched bit changed";
    Notify(0x10000009, 8, 0x8080, 0x8082);
    EXPECT_EQ(Shown(f), (std::set<uint32_t>{0, 2})) << "another agent";
    // The words are agent, new flags and changed bits. 0x8082 covers 0x2 going off and 0x80 and
    // 0x8000 coming on, so icon 2 gives way to 1 and 4.
    Notify(0x10000009, 7, 0x8080, 0x8082);
    EXPECT_EQ(Shown(f), (std::set<uint32_t>{0, 1, 4}));
    // Condition value: this agent's reports set the marker and clear it.
    Notify(0x1000000A, 7, 3);
    EXPECT_EQ(MarkerCell(f), 2u);
    EXPECT_EQ(FrameCalcSize(f, FrameSize{300, 20}).w, 48.0f) << "the size follows";
    Notify(0x1000000A, 7, 0);
    EXPECT_EQ(Shown(f), (std::set<uint32_t>{1, 4}));
    // Another agent's report, whatever its value, hides this agent's marker.
    for (uint32_t value : {2u, 0u}) {
        // Shows the marker again on each pass, so that its disappearance is due to the other
        // agent's report.
        Notify(0x1000000A, 7, 3);
        ASSERT_TRUE(Shown(f).count(0));
        Notify(0x1000000A, 8, value);
        EXPECT_EQ(Shown(f), (std::set<uint32_t>{1, 4})) << "another agent's value " << value;
        EXPECT_EQ(FrameCalcSize(f, FrameSize{300, 20}).w, 32.0f) << "the size follows";
    }
}

// Values above 3 use the last marker cell, 2. The 9 arrives through the link at creation and the
// 200 through a notification, so both ways in are covered, each logging its value once.
TEST_F(GmAgentStatusDotTest, AConditionValueBeyondTheMarkersIsLoggedAndDrawnAs3) {
    Agents()[7] = FakeAgent{kAgentViewCharacter, 0, 9};
    const FrameId f = Make(7);
    EXPECT_EQ(MarkerCell(f), 2u);
    EXPECT_EQ(LogCount(L"condition value 9"), 1u);
    Notify(0x1000000A, 7, 200);
    EXPECT_TRUE(Shown(f).count(0));
    EXPECT_EQ(MarkerCell(f), 2u);
    EXPECT_EQ(LogCount(L"condition value 200"), 1u);
}

} // namespace uiskill_gm_agent_status_dot_test
