// The target display: when it shows, the panel's tint and the clear-selection button, against
// an agent world behind the display's links.
#include "tests/support/UiHarness.h"

#include "Ui/Game/GmTarget.h"
#include "Ui/Game/GmTest.h"

#include <gtest/gtest.h>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uigame_gm_target_test {

namespace {

// State behind the display's links, which capture nothing and reach it through W(). The defaults
// describe a valid character in instance type 1, so a test changes only what it is about.
struct World {
    AgentId selected = 0, hovered = 0;
    uint32_t valid = 1, type = 219, allegiance = 1, team = 0, instanceType = 1, mapFlags = 0;
    // Starts at a value other than 0, so that reading 0 later proves the button really called
    // SetSelected with 0.
    AgentId cleared = 99;
};
World& W() {
    // One object serves all tests in the process, which is why SetUp assigns a fresh World.
    static World w;
    return w;
}

class GmTargetTest : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        W() = World{};
        GmTargetLinks l{};
        // A selected agent wins over a hovered one, so this link alone cannot tell the display
        // which of the two it got.
        l.SelectedOrHovered = [] { return W().selected ? W().selected : W().hovered; };
        l.Selected = [] { return W().selected; };
        // The selection changes as well as being recorded, so the next SelectionChanged finds it
        // empty.
        l.SetSelected = [](AgentId id) {
            W().cleared = id;
            W().selected = id;
        };
        l.IsValid = [](AgentId) { return W().valid; };
        l.Type = [](AgentId) { return W().type; };
        l.Allegiance = [](AgentId) { return W().allegiance; };
        l.TeamCode = [](AgentId) { return W().team; };
        l.NameColour = [](AgentId) -> Color32 { return 0xFF20A040u; };
        l.InstanceType = [] { return W().instanceType; };
        l.MapFlags = [] { return W().mapFlags; };
        // The pointer handed over must outlive this function, so the local links are copied into
        // the member first.
        m_links = l;
        GmTargetSetLinks(&m_links);
    }
    void TearDown() override {
        GmTargetSetLinks(nullptr);
        UiHarness::TearDown();
    }
    FrameId Make() {
        const FrameId t = Create(&GmTargetProc, 0, 111, 0, L"Target");
        FrameSetRect(t, FramePoint{400, 600}, FrameSize{250, 50});
        Step(0.016f);
        return t;
    }
    // The record is null, so the display has to take the new state from its links. The step then
    // lets it update.
    void SelectionChanged() {
        Broadcast(0x10000020, nullptr);
        Step(0.016f);
    }

private:
    GmTargetLinks m_links{};
};

TEST_F(GmTargetTest, ItShowsForASelectedAgentOnlyAndItsButtonClearsTheSelection) {
    const FrameId t = Make();
    EXPECT_FALSE(FrameIsShown(FrameGetChild(t, kGmTargetStatus)));
    W().hovered = 7; // hovering with nothing selected hides it
    SelectionChanged();
    EXPECT_FALSE(FrameIsShown(FrameGetChild(t, kGmTargetStatus)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(t, kGmTargetClear)));
    W().selected = 7;
    SelectionChanged();
    EXPECT_TRUE(FrameIsShown(FrameGetChild(t, kGmTargetStatus)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(t, kGmTargetPanel)));
    ASSERT_TRUE(FrameIsShown(FrameGetChild(t, kGmTargetClear)));
    ClickOn(FrameGetChild(t, kGmTargetClear));
    EXPECT_EQ(W().cleared, 0u);
    // The hovered agent is still 7 here, so hiding again also shows that hovering does not keep
    // the display open.
    SelectionChanged();
    EXPECT_FALSE(FrameIsShown(FrameGetChild(t, kGmTargetStatus)));
    // A selected agent that is gone from the world shows nothing.
    W().selected = 8;
    W().valid = 0;
    SelectionChanged();
    EXPECT_FALSE(FrameIsShown(FrameGetChild(t, kGmTargetStatus)));
}

TEST_F(GmTargetTest, ThePanelTakesTheNameColourOfCharactersOnCompetitiveMaps) {
    const uint32_t nonc = 0x6E6F6E63u;
    // A tint of 0 means none. In the first row the name colour 0xFF20A040 keeps its red, green and
    // blue and gets alpha 0x80, giving 0x8020A040.
    const struct {
        uint32_t instanceType, type, mapFlags, allegiance, team;
        Color32 tint;
    } cases[] = {
        {1, 219, 0, 1, 0, 0x8020A040u},
        {0, 219, 0, 1, 0, 0},        // an outpost
        {1, 200, 0, 1, 0, 0},        // not a character
        {1, 219, 0x20000, 1, 0, 0},  // an allies' map: only enemies
        {1, 219, 0x20000, 3, 0, 0x8020A040u},
        {1, 219, 0, 1, nonc, 0},     // a neutral team
    };
    // All five fields are set for each row, so no row depends on the one before it. The tint is
    // asked for directly, without a display frame.
    for (const auto& c : cases) {
        W().instanceType = c.instanceType;
        W().type = c.type;
        W().mapFlags = c.mapFlags;
        W().allegiance = c.allegiance;
        W().team = c.team;
        EXPECT_EQ(GmTargetTint(5), c.tint) << c.instanceType << " " << c.type << " " << c.mapFlags;
    }
}

} // namespace

} // namespace uigame_gm_target_test
