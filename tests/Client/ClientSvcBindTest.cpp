// The start-up bindings between the game services and the agent views: the services' neighbour
// entries of characters, mannequins, gadgets and dropped items reach the agent view's facade, the agents'
// service queries reach the services, and the adapters between their records.
#include "App/ClientSvc.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Client/Svc/Gadget/GdCliApi.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/Composite/CpsBase.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Terrain/MapTypes.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace client_client_svc_bind_test {

namespace {

using LogLines = HvLogLines;

// Checks the start-up binding between the services and the agent view by calling entries of the
// bound table and looking at what the facade reports, logs or does to a map. The fixture runs
// ClientSvcBind before each test, and the tests then take the table from SvcN. Agents are plain
// ids without a view, so effects show in the agent's record or in a log line. The
// ClientSvcAdapters tests call the conversion functions directly and do without the fixture.
// Records and mode bits outlive a test, so a test that changes them also resets them.
class ClientSvcBindTest : public ::testing::Test {
protected:
    // Binding anew for each test is needed because TearDown replaces the table.
    void SetUp() override { ClientSvcBind(); }
    void TearDown() override {
        // Puts a table of absent entries in place, so that the bound one does not stay in force
        // for a later test in the same program that binds nothing.
        SvcNeighbours absent{};
        SvcNeighboursInitAbsent(&absent);
        SvcNeighboursSet(&absent);
    }
};

// Brings function pointers of unlike signatures to one type, so that a single table can hold and
// compare them. C++ leaves this cast to the platform; it needs function and data pointers of the
// same size.
template <class F>
const void* Addr(F f) {
    return reinterpret_cast<const void*>(f);
}

// Compares addresses only, so no agent or view is needed. Many pairs carry different names:
// AgentViewGadgetActivate, for one, runs AgentViewGadgetOpen, so go by the target column to learn
// what an entry does. This way of testing suits entries bound directly; one that goes through an
// adapter holds the adapter's address and has to be tested by its effect, as further below.
TEST_F(ClientSvcBindTest, CharacterGadgetItemAndMannequinEntriesReachTheFacade) {
    const SvcNeighbours& n = SvcN();
    struct Case {
        const char* entry;
        // What the bound table holds, next to the facade function expected there.
        const void* bound;
        const void* target;
    } cases[] = {
        {"AgentViewGadgetActivate", Addr(n.AgentViewGadgetActivate), Addr(&AgentViewGadgetOpen)},
        {"AgentViewGadgetDeactivate", Addr(n.AgentViewGadgetDeactivate), Addr(&AgentViewGadgetClose)},
        {"AgentViewGadgetSetTeamColor", Addr(n.AgentViewGadgetSetTeamColor), Addr(&AgentViewGadgetTint)},
        {"AgentViewGadgetSetTeam", Addr(n.AgentViewGadgetSetTeam), Addr(&AgentViewGadgetColourByTeam)},
        {"AgentViewGadgetSetOption", Addr(n.AgentViewGadgetSetOption), Addr(&AgentViewGadgetSetUntargetable)},
        {"AgentViewItemHandOver", Addr(n.AgentViewItemHandOver), Addr(&AgentViewItemPickedUp)},
        {"AgentViewItemNotice", Addr(n.AgentViewItemNotice), Addr(&AgentViewItemDropped)},
        {"AgentViewRemoveMannequin", Addr(n.AgentViewRemoveMannequin), Addr(&AgentViewMannequinClear)},
        {"AgentViewCreateNpc", Addr(n.AgentViewCreateNpc), Addr(&AgentViewCreateNpc)},
        {"CompositeRefreshItem", Addr(n.CompositeRefreshItem), Addr(&CompositeItemRedefined)},
        {"AgentViewCreatePlayer", Addr(n.AgentViewCreatePlayer), Addr(&AgentViewCreatePlayer)},
        {"AgentViewSetControlled", Addr(n.AgentViewSetControlled), Addr(&AgentViewSetPlayerAgent)},
        {"AgentViewSetProfessions", Addr(n.AgentViewSetProfessions), Addr(&AgentViewSetProfessions)},
        {"AgentViewSetCharLevel", Addr(n.AgentViewSetCharLevel), Addr(&AgentViewSetLevel)},
        {"AgentViewDeferCall", Addr(n.AgentViewDeferCall), Addr(&AgentViewDeferCall)},
        {"AgentViewSetSelected", Addr(n.AgentViewSetSelected), Addr(&AgentViewSetSelected)},
        {"AgentViewGetSelected", Addr(n.AgentViewGetSelected), Addr(&AgentViewGetSelected)},
        {"AgentViewGetSelectedOrHovered", Addr(n.AgentViewGetSelectedOrHovered), Addr(&AgentViewGetSelectedOrHovered)},
        {"AgentViewRefreshCharacters", Addr(n.AgentViewRefreshCharacters), Addr(&AgentViewUpdateInterestAll)},
        {"AgentViewCharLevelUp", Addr(n.AgentViewCharLevelUp), Addr(&AgentViewQueueLevelUp)},
        {"AgentViewSetCharStatus", Addr(n.AgentViewSetCharStatus), Addr(&AgentViewQueueStatusSet)},
        {"AgentViewUpdateCharStatus", Addr(n.AgentViewUpdateCharStatus), Addr(&AgentViewQueueStatusChange)},
        {"AgentViewSetAllegiance", Addr(n.AgentViewSetAllegiance), Addr(&AgentViewQueueAllegiance)},
        {"AgentViewResetCharData", Addr(n.AgentViewResetCharData), Addr(&AgentViewResetRecord)},
        {"AgentViewSetCharLink", Addr(n.AgentViewSetCharLink), Addr(&AgentViewSetMarkValue)},
        {"AgentViewArmNextAction", Addr(n.AgentViewArmNextAction), Addr(&AgentViewSetFollowUp)},
        {"AgentViewSetGlowColour", Addr(n.AgentViewSetGlowColour), Addr(&AgentViewApplyGlow)},
        {"AgentViewSetCharByte", Addr(n.AgentViewSetCharByte), Addr(&AgentViewSetTeamColourShown)},
        {"AgentViewSetCharLook", Addr(n.AgentViewSetCharLook), Addr(&AgentViewSetOverride)},
        {"AgentViewClearCharLook", Addr(n.AgentViewClearCharLook), Addr(&AgentViewClearOverride)},
        {"AgentViewSetCharPair", Addr(n.AgentViewSetCharPair), Addr(&AgentViewSetAnimationSpeeds)},
        {"AgentViewPlayCharSound", Addr(n.AgentViewPlayCharSound), Addr(&AgentViewPlaySound)},
        {"AgentViewShowMarker", Addr(n.AgentViewShowMarker), Addr(&AgentViewObserveMarker)},
        {"AgentViewModelSequenceOff", Addr(n.AgentViewModelSequenceOff), Addr(&AgentViewOverlayStop)},
        {"AgentViewStopAnimation", Addr(n.AgentViewStopAnimation), Addr(&AgentViewStopCinematic)},
        {"AgentViewSetWeaponDisplay", Addr(n.AgentViewSetWeaponDisplay), Addr(&AgentViewRefreshWeapons)},
        {"AgentViewModelSequenceWeight", Addr(n.AgentViewModelSequenceWeight), Addr(&AgentViewOverlaySet)},
        {"AgentViewQueueCharAction", Addr(n.AgentViewQueueCharAction), Addr(&AgentViewQueueCharAction)},
        {"AgentViewQueueCharEffect", Addr(n.AgentViewQueueCharEffect), Addr(&AgentViewQueueCharEffect)},
        {"AgentViewSetEquipment", Addr(n.AgentViewSetEquipment), Addr(&AgentViewEquip)},
        {"AgentViewClearEquipment", Addr(n.AgentViewClearEquipment), Addr(&AgentViewUnequip)},
        {"AgentViewRefreshEquipment", Addr(n.AgentViewRefreshEquipment), Addr(&AgentViewRebuildModel)},
    };
    // EXPECT carries on after a mismatch, so a single run names each wrongly bound entry.
    for (const Case& c : cases) EXPECT_EQ(c.bound, c.target) << c.entry;
}

// Goes one step further than comparing addresses: the call is made with the entry's own argument
// types and has to arrive. Agent 4001 has no gadget view, so the only trace is the facade's log
// line, which begins with the operation's name.
TEST_F(ClientSvcBindTest, GadgetEntriesWithoutAViewAreLoggedByTheirFacadeOperation) {
    // Each entry names the facade operation it reached in the line about the missing view.
    const SvcNeighbours& n = SvcN();
    struct Case {
        // Lambdas without captures turn into plain function pointers, which lets entries with
        // different arguments share one table.
        void (*call)(const SvcNeighbours&);
        const wchar_t* operation;
    } cases[] = {
        {[](const SvcNeighbours& t) { t.AgentViewGadgetActivate(4001, 1); }, L"AgentViewGadgetOpen"},
        {[](const SvcNeighbours& t) { t.AgentViewGadgetDeactivate(4001, 0); }, L"AgentViewGadgetClose"},
        {[](const SvcNeighbours& t) { t.AgentViewGadgetSetTeamColor(4001, 3); }, L"AgentViewGadgetTint"},
        {[](const SvcNeighbours& t) { t.AgentViewGadgetSetTeam(4001, 0xA1); }, L"AgentViewGadgetColourByTeam"},
        {[](const SvcNeighbours& t) { t.AgentViewGadgetSetOption(4001, 1); }, L"AgentViewGadgetSetUntargetable"},
    };
    for (const Case& c : cases) {
        // A log made inside the loop starts its count afresh, so lines of earlier cases do not add
        // up.
        LogLines log;
        c.call(n);
        // Exactly one line is asked for: silence fails, and so does reporting the same call twice.
        EXPECT_EQ(log.Count(std::wstring(c.operation) + L": agent 4001 has no gadget view"), 1u) << c.operation;
    }
}

// Both bars of an agent as the facade reports them.
struct Bars {
    AvCharBarReport energy, health;
};
// The reports start zeroed, so a value that a query leaves unwritten reads as 0 and not as a
// leftover.
Bars BarsOf(uint32_t agent) {
    Bars b{};
    AgentViewGetEnergy(agent, &b.energy);
    AgentViewGetHealth(agent, &b.health);
    return b;
}
// Exact float comparison is intended, since the callers expect untouched values or ones given as
// exact constants. A NaN in either report makes the answer false, even for two identical reports.
bool Same(const AvCharBarReport& a, const AvCharBarReport& b) {
    return a.fraction == b.fraction && a.maximum == b.maximum && a.rate == b.rate && a.cap == b.cap &&
           a.status == b.status;
}

// Both sides number the bars alike, so what the adapter adds is the range check: 0 and 1 pass and
// the rest of the cases are refused. 0x80000000 and 0xFFFFFFFF are there because they turn
// negative as signed numbers and would slip through a signed "less than 2".
TEST(ClientSvcAdapters, TheServicesBarNumbersAreTheAgentViewsAndOthersAreRefused) {
    struct Case {
        uint32_t serviceBar;
        bool ok;
        // Compared only where ok is true; the zeros of the refused rows have no meaning.
        uint32_t viewBar;
    } cases[] = {
        {0, true, 0},  // the energy bar
        {1, true, 1},  // the health bar
        {2, false, 0},
        {0x80000000u, false, 0},
        {0xFFFFFFFFu, false, 0},
    };
    for (const Case& c : cases) {
        // 77 is no bar number, so finding it afterwards shows that a refusal leaves the output
        // alone.
        uint32_t bar = 77;
        ASSERT_EQ(ClientSvcAgentViewBar(c.serviceBar, &bar), c.ok) << c.serviceBar;
        EXPECT_EQ(bar, c.ok ? c.viewBar : 77u) << c.serviceBar;
    }
}

// Runs each listed entry against both bars and against two numbers out of range. With a valid
// number the named bar must show the change and the other must equal a new one. With an invalid
// number neither bar may move and one log line must give the number.
TEST_F(ClientSvcBindTest, BarEntriesReachTheRecordOfTheNamedBar) {
    // Without a view the facade keeps the bar in the agent's record, which its bar queries read.
    const SvcNeighbours& n = SvcN();
    // The tests that write to records use a different id each, so that a leftover of one cannot
    // show in another. The id is also spelled out in the expected log text, so change both
    // together.
    constexpr uint32_t kAgent = 6101;
    struct Case {
        const char* entry;
        void (*call)(const SvcNeighbours&, uint32_t agent, uint32_t bar);
        // Recognises the call by the values it leaves. A new bar fails each of these conditions,
        // so a call that does nothing is caught: BarChange has to bring the fraction from 1.0 to
        // 0.75, and SetBarFractions with 0.75 has to bring down both the cap and the fraction.
        bool (*changed)(const AvCharBarReport&);
    } cases[] = {
        {"SetBarMax", [](const SvcNeighbours& t, uint32_t a, uint32_t b) { t.AgentViewSetBarMax(a, b, 480); },
         [](const AvCharBarReport& r) { return r.maximum == 480u; }},
        {"SetBarValue", [](const SvcNeighbours& t, uint32_t a, uint32_t b) { t.AgentViewSetBarValue(a, b, 0.25f); },
         [](const AvCharBarReport& r) { return r.fraction == 0.25f; }},
        {"SetBarRate", [](const SvcNeighbours& t, uint32_t a, uint32_t b) { t.AgentViewSetBarRate(a, b, -0.5f); },
         [](const AvCharBarReport& r) { return r.rate == -0.5f; }},
        {"BarChange",
         [](const SvcNeighbours& t, uint32_t a, uint32_t b) { t.AgentViewBarChange(a, 7, b, -0.25f, 0.0f, 0); },
         [](const AvCharBarReport& r) { return r.fraction == 0.75f; }},
        {"SetBarFractions",
         [](const SvcNeighbours& t, uint32_t a, uint32_t b) { t.AgentViewSetBarFractions(a, b, 0.75f, 0.1f); },
         [](const AvCharBarReport& r) { return r.cap == 0.75f && r.fraction == 0.75f; }},
    };
    for (const Case& c : cases) {
        for (uint32_t bar : {0u, 1u}) {
            // Each case needs a full bar to start from. Without the reset, BarChange would work on
            // the 0.25 left by SetBarValue and end at 0 instead of 0.75, and the comparison of the
            // other bar with a new one would fail as well.
            AgentViewResetRecord(kAgent);
            c.call(n, kAgent, bar);
            const Bars after = BarsOf(kAgent);
            // Bar 0 is energy and bar 1 is health, the same numbering as in the adapter test.
            const AvCharBarReport& hit = bar == 0 ? after.energy : after.health;
            const AvCharBarReport& other = bar == 0 ? after.health : after.energy;
            EXPECT_TRUE(c.changed(hit)) << c.entry << " bar " << bar;
            const AvCharBarReport full{1.0f, 0, 0.0f, 1.0f, 0}; // a record's bar as made
            EXPECT_TRUE(Same(other, full)) << c.entry << " bar " << bar;
        }
        for (uint32_t bar : {2u, 0xFFFFFFFFu}) {
            AgentViewResetRecord(kAgent);
            const Bars before = BarsOf(kAgent);
            LogLines log;
            c.call(n, kAgent, bar);
            const Bars after = BarsOf(kAgent);
            // The number is part of the expected text, so the log has to give it as it was passed:
            // the second one reads 4294967295 and not -1.
            EXPECT_EQ(log.Count(L"agent 6101: bar " + std::to_wstring(bar) + L" out of range; ignored"), 1u)
                << c.entry << " bar " << bar;
            EXPECT_TRUE(Same(after.energy, before.energy) && Same(after.health, before.health)) << c.entry;
        }
    }
    // Leaves the record as new for later tests and for repeated runs in one process.
    AgentViewResetRecord(kAgent);
}

// A NaN compares false with every number, so a plain range check or clamp can let it into the
// record, where it would spoil each later sum. The test therefore asks for a refusal before
// anything is stored, for NaN and for both infinities.
TEST_F(ClientSvcBindTest, BarValuesThatAreNotFiniteAreRefused) {
    const SvcNeighbours& n = SvcN();
    constexpr uint32_t kAgent = 6102;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float v : {nan, inf, -inf}) {
        AgentViewResetRecord(kAgent);
        const Bars before = BarsOf(kAgent);
        LogLines log;
        n.AgentViewSetBarValue(kAgent, 1, v);
        n.AgentViewSetBarRate(kAgent, 0, v);
        n.AgentViewSetBarFractions(kAgent, 1, v, 0.0f);
        // SetBarFractions takes two floats, so it is called twice with the bad value in one place
        // at a time; otherwise a check on the first alone would pass.
        n.AgentViewSetBarFractions(kAgent, 1, 0.5f, v);
        n.AgentViewBarDrain(kAgent, 0, v);
        n.AgentViewBarChange(kAgent, 7, 1, v, 0.0f, 0);
        n.AgentViewBarEffect(kAgent, 7, v, 0.0f, 0);
        // One line for each of the seven calls above. An entry that drops the value silently
        // lowers the count even though the record is unchanged.
        EXPECT_EQ(log.Count(L"agent 6102: value not finite; ignored"), 7u) << v;
        const Bars after = BarsOf(kAgent);
        EXPECT_TRUE(Same(after.energy, before.energy) && Same(after.health, before.health)) << v;
    }
    AgentViewResetRecord(kAgent);
}

// A drain of -0.25 takes the full bar to 0.75. The numbers are exact in binary floating point,
// which is why they can be compared with ==.
TEST_F(ClientSvcBindTest, TheEnergyDrainChangesTheEnergyBarOnly) {
    const SvcNeighbours& n = SvcN();
    constexpr uint32_t kAgent = 6103;
    AgentViewResetRecord(kAgent);
    n.AgentViewBarDrain(kAgent, 0, -0.25f);
    Bars b = BarsOf(kAgent);
    EXPECT_EQ(b.energy.fraction, 0.75f);
    EXPECT_EQ(b.health.fraction, 1.0f);
    {
        // The health bar takes no energy change: the facade says so, nothing changes.
        LogLines log;
        // Bar 1 is in range, so this is a different refusal from the one for unknown bar numbers:
        // the call gets past the range check and is turned down because the change is for energy.
        n.AgentViewBarDrain(kAgent, 1, -0.25f);
        EXPECT_EQ(log.Count(L"energy change for bar 1 ignored"), 1u);
        b = BarsOf(kAgent);
        // Still 0.75. Had the refused drain landed on the energy bar after all, it would read 0.5.
        EXPECT_EQ(b.energy.fraction, 0.75f);
        EXPECT_EQ(b.health.fraction, 1.0f);
    }
    AgentViewResetRecord(kAgent);
}

// The two calls differ only in the last argument, so the flag alone decides whether the record
// follows. The flagged call comes first, while the bar is full, so that its lack of effect cannot
// be mixed up with the result of the second.
TEST_F(ClientSvcBindTest, ABarChangeWithFlag1LeavesTheBar) {
    const SvcNeighbours& n = SvcN();
    constexpr uint32_t kAgent = 6105;
    AgentViewResetRecord(kAgent);
    n.AgentViewBarChange(kAgent, 7, 1, -0.5f, 0.125f, 1);
    EXPECT_EQ(BarsOf(kAgent).health.fraction, 1.0f);
    n.AgentViewBarChange(kAgent, 7, 1, -0.5f, 0.125f, 0);
    // 1.0 - 0.5 gives 0.5; the 0.125 that is passed along does not enter the bar's fraction.
    EXPECT_EQ(BarsOf(kAgent).health.fraction, 0.5f);
    AgentViewResetRecord(kAgent);
}

// The mode word belongs to the agent view as a whole and not to an agent, so these cases share it
// with each other and with other tests.
TEST_F(ClientSvcBindTest, TheModeTestReadsTheAgentViewsModeWord) {
    const SvcNeighbours& n = SvcN();
    struct Case {
        uint32_t set, asked;
        // A plain 1 or 0 whichever bit was asked for, not the masked bits themselves.
        int answer;
    } cases[] = {
        {0, kAgentViewModeFullOpacity, 0},
        {kAgentViewModeFullOpacity, kAgentViewModeFullOpacity, 1},
        {kAgentViewModeNotOwn, kAgentViewModeFullOpacity, 0},
        {kAgentViewModeNotOwn | kAgentViewModeFullOpacity, kAgentViewModeNotOwn, 1},
    };
    for (const Case& c : cases) {
        // Clearing all bits first makes the word hold the bits of this case alone, whatever an
        // earlier case or test left.
        AgentViewClearModes(0xFFFFFFFFu);
        AgentViewSetModes(c.set);
        EXPECT_EQ(n.AgentViewTestMode(c.asked), c.answer) << c.set << " " << c.asked;
    }
    AgentViewClearModes(0xFFFFFFFFu);
}

TEST_F(ClientSvcBindTest, TheCinematicPresentationBeginsOnceForItsScriptsAndEndsOnce) {
    // The cinematic service sets the cinematic bit and suspends the selection at each script's
    // begin (a second script may begin before the first ends) and ends the presentation once.
    const SvcNeighbours& n = SvcN();
    AgentViewClearModes(0xFFFFFFFFu);
    for (int script = 0; script < 2; ++script) {
        // On the second pass the bit is already set and the selection already suspended. Begins
        // must not be counted, because one end has to undo them all.
        n.AgentViewSetModeFlags(kAgentViewModeFullOpacity);
        n.AgentViewSuspendSelection();
        EXPECT_EQ(n.AgentViewTestMode(kAgentViewModeFullOpacity), 1);
        EXPECT_FALSE(AgentViewsShown());
    }
    // A single end after two begins takes the bit away and brings the views back.
    n.AgentViewEndCinematic();
    EXPECT_EQ(n.AgentViewTestMode(kAgentViewModeFullOpacity), 0);
    EXPECT_TRUE(AgentViewsShown());
    n.AgentViewEndCinematic(); // an end without a begin changes nothing
    EXPECT_TRUE(AgentViewsShown());
    // Other mode bits are set as they are.
    n.AgentViewSetModeFlags(kAgentViewModeNotOwn);
    EXPECT_EQ(n.AgentViewTestMode(kAgentViewModeNotOwn), 1);
    // Setting another bit neither brings the cinematic bit along nor hides the views.
    EXPECT_EQ(n.AgentViewTestMode(kAgentViewModeFullOpacity), 0);
    EXPECT_TRUE(AgentViewsShown());
    AgentViewClearModes(0xFFFFFFFFu);
}

// The variant comes in as a float and has to fit an unsigned 32-bit number; in C++, converting a
// float outside that range, or a NaN, is undefined. The limits are tight: floats just below 2 to
// the power of 32 lie 256 apart, so 4294967040 is the largest that fits and its neighbour
// 4294967296 is the first refused.
TEST_F(ClientSvcBindTest, ScriptedAnimationVariantsOutOfRangeAreRefused) {
    const SvcNeighbours& n = SvcN();
    struct Case {
        float offset;
        bool refused;
    } cases[] = {
        {0.0f, false}, {3.0f, false}, {4294967040.0f, false},
        {-1.0f, true}, {4294967296.0f, true}, {std::numeric_limits<float>::quiet_NaN(), true},
        {std::numeric_limits<float>::infinity(), true},
    };
    for (const Case& c : cases) {
        LogLines log;
        n.AgentViewPlayAnimation(6106, 0x1234, 0, c.offset); // no view: nothing more happens
        // Only the beginning of the line is matched. For accepted values the count must be 0, so a
        // refusal of too much fails as well.
        EXPECT_EQ(log.Count(L"AgentViewPlayAnimation: agent 6106: variant"), c.refused ? 1u : 0u) << c.offset;
    }
}

// Modes 0 and 1 apply the change, 1.0 - 0.25 = 0.75. Mode 2 is accepted but leaves the record at
// 1.0, while 3 and 0xFFFFFFFF are refused and leave it there too. The bar alone cannot tell these
// two outcomes apart, so the log line is counted as well.
TEST_F(ClientSvcBindTest, HealthEffectsChangeTheHealthBarByTheirMode) {
    const SvcNeighbours& n = SvcN();
    constexpr uint32_t kAgent = 6107;
    struct Case {
        uint32_t mode;
        float health; // after a change of -0.25 from full
        bool refused;
    } cases[] = {
        {0, 0.75f, false}, {1, 0.75f, false}, {2, 1.0f, false}, // 0x2: the record stays
        {3, 1.0f, true},   {0xFFFFFFFFu, 1.0f, true},
    };
    for (const Case& c : cases) {
        AgentViewResetRecord(kAgent);
        LogLines log;
        n.AgentViewBarEffect(kAgent, 7, -0.25f, 0.0f, c.mode);
        const Bars b = BarsOf(kAgent);
        EXPECT_EQ(b.health.fraction, c.health) << c.mode;
        // The entry takes no bar number, so energy has to stay full in each mode.
        EXPECT_EQ(b.energy.fraction, 1.0f) << c.mode;
        EXPECT_EQ(log.Count(L"AgentViewBarEffect: agent 6107: mode"), c.refused ? 1u : 0u) << c.mode;
    }
    AgentViewResetRecord(kAgent);
}

// Takes one record through level, status and reset. The steps depend on their order, since each
// check reads what the calls before it left behind.
TEST_F(ClientSvcBindTest, LevelStatusAndResetEntriesReachTheRecord) {
    const SvcNeighbours& n = SvcN();
    constexpr uint32_t kAgent = 6104;
    AgentViewResetRecord(kAgent);
    // The entry is bound to a facade function that queues by name, yet for an agent without a view
    // the record has to show the new level as soon as the call returns.
    n.AgentViewCharLevelUp(kAgent, 20);
    EXPECT_EQ(AgentViewGetLevel(kAgent), 20u);
    n.AgentViewSetCharStatus(kAgent, 0x8);
    EXPECT_EQ(AgentViewGetStatusFlags(kAgent), 0x8u);
    // Adds 0x10 to the 0x8 already set, giving 0x18. The status change by itself takes both
    // fractions from 1.0 to 0; no bar entry is called here.
    n.AgentViewUpdateCharStatus(kAgent, 0x8 | 0x10); // dead: both bars empty
    EXPECT_EQ(AgentViewGetStatusFlags(kAgent), 0x18u);
    const Bars b = BarsOf(kAgent);
    EXPECT_EQ(b.energy.fraction, 0.0f);
    EXPECT_EQ(b.health.fraction, 0.0f);
    // The reset has to undo all of the above: status back to 0, health full again, and the level
    // at 255, which is what a reset record reports instead of 0.
    n.AgentViewResetCharData(kAgent);
    EXPECT_EQ(AgentViewGetLevel(kAgent), 255u);
    EXPECT_EQ(AgentViewGetStatusFlags(kAgent), 0u);
    EXPECT_EQ(BarsOf(kAgent).health.fraction, 1.0f);
}

TEST_F(ClientSvcBindTest, QueriesOfAnAgentWithoutACharacterViewAnswerNothing) {
    const SvcNeighbours& n = SvcN();
    for (uint32_t agent : {0u, 5u, 0xFFFFu}) {
        EXPECT_EQ(n.AgentViewIsValid(agent), 0) << agent;
        // Known values, so that a write on the failing path would show.
        SvcVector3 at{1, 2, 3};
        EXPECT_EQ(n.AgentViewGetPosition(agent, &at), 0) << agent;
        EXPECT_EQ(at.x, 1.0f); // untouched
        EXPECT_EQ(n.AgentViewGetHeight(agent), 0.0f) << agent;
    }
    // With no view to report on, a null output is answered with 0 like the calls before.
    EXPECT_EQ(n.AgentViewGetPosition(5, nullptr), 0);
}

// Two places can refuse a record: the adapter checks the record's own contents, the mannequins
// check the slot. Their log lines differ, and the zero counts below show that a call stopped by
// the adapter never got as far as the mannequins.
TEST_F(ClientSvcBindTest, MannequinRecordsReachTheMannequinsOrAreRefused) {
    const SvcNeighbours& n = SvcN();
    // Five elements, as many as a record holds. With a count of 6 a copy would read one past the
    // end of each array, so the refusal has to come before the copy.
    const uint32_t ids[5] = {1, 2, 3, 4, 5};
    const uint16_t colours[5] = {};
    const uint8_t dyes[5] = {};
    {
        // More items than the record holds: refused before anything reads past it.
        LogLines log;
        n.AgentViewSetMannequin(3, 0x1234, 6, ids, colours, dyes);
        EXPECT_EQ(log.Count(L"Mannequin 3 refused: 6 items in a record of 5"), 1u);
        EXPECT_EQ(log.Count(L"Mannequin set refused"), 0u);
    }
    {
        // A slot beyond the table reaches the mannequins, which refuse it.
        LogLines log;
        // Two items are within the record, so the adapter lets the call through and the slot is
        // the only thing left to refuse.
        n.AgentViewSetMannequin(64, 0x1234, 2, ids, colours, dyes);
        EXPECT_EQ(log.Count(L"Mannequin set refused: slot 64"), 1u);
    }
    {
        LogLines log;
        // The height is stored as the bits of a float in an integer field, and the two facing
        // values are passed in the same way, hence the bit_cast.
        const SvcPathPos at{100.0f, -50.0f, std::bit_cast<uint32_t>(12.0f), 0};
        n.AgentViewPlaceMannequin(64, &at, std::bit_cast<uint32_t>(0.0f), std::bit_cast<uint32_t>(1.0f));
        EXPECT_EQ(log.Count(L"Mannequin place refused: slot 64"), 1u);
    }
    {
        LogLines log;
        // Inside an integer field a NaN is just another number; it can only be noticed once the
        // bits are read as a float again.
        const SvcPathPos at{100.0f, -50.0f, std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN()), 0};
        // The plain 0 has the same bits as 0.0f.
        n.AgentViewPlaceMannequin(2, &at, std::bit_cast<uint32_t>(1.0f), 0);
        EXPECT_EQ(log.Count(L"Mannequin 2: placement refused"), 1u);
        EXPECT_EQ(log.Count(L"Mannequin place refused"), 0u);
    }
}

// Position x and y are floats, while z and both facing parts are float bits held in integers. All
// five have to be finite or the placement is refused as a whole; the refused rows put one bad
// value into each place in turn, so a forgotten check shows up as its own case.
TEST(ClientSvcAdapters, MannequinPlacementsReadTheFloatBitsOfTheRecord) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, y, z, fx, fy;
        bool ok;
    } cases[] = {
        {100.0f, -50.0f, 12.5f, 0.0f, 1.0f, true},
        {-3.25f, 7.0f, -0.0f, -1.0f, 0.0f, true},
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, true},  // a facing of nothing is the mannequins' matter
        {nan, 0.0f, 0.0f, 1.0f, 0.0f, false},
        {0.0f, inf, 0.0f, 1.0f, 0.0f, false},
        {0.0f, 0.0f, -inf, 1.0f, 0.0f, false},
        {0.0f, 0.0f, 0.0f, nan, 0.0f, false},
        {0.0f, 0.0f, 0.0f, 1.0f, inf, false},
    };
    for (const Case& c : cases) {
        // The fourth field is set to a value that must not turn up in any output.
        const SvcPathPos at{c.x, c.y, std::bit_cast<uint32_t>(c.z), 77};
        Vector3 position{9, 9, 9};
        Vector2 facing{9, 9};
        const bool ok = ClientSvcMannequinPlacement(at, std::bit_cast<uint32_t>(c.fx), std::bit_cast<uint32_t>(c.fy),
                                                    &position, &facing);
        ASSERT_EQ(ok, c.ok) << c.x << " " << c.y << " " << c.z << " " << c.fx << " " << c.fy;
        if (!ok) {
            EXPECT_EQ(position.x, 9.0f);  // nothing written
            EXPECT_EQ(facing.x, 9.0f);
            continue;
        }
        // Compares bits and not values because of the row with -0.0: it equals 0.0 under ==, but
        // its bits are 0x80000000 and not 0. Comparing bits also shows if a number was converted
        // on the way instead of reinterpreted.
        EXPECT_EQ(std::bit_cast<uint32_t>(position.x), std::bit_cast<uint32_t>(c.x));
        EXPECT_EQ(std::bit_cast<uint32_t>(position.y), std::bit_cast<uint32_t>(c.y));
        EXPECT_EQ(std::bit_cast<uint32_t>(position.z), std::bit_cast<uint32_t>(c.z));
        EXPECT_EQ(std::bit_cast<uint32_t>(facing.x), std::bit_cast<uint32_t>(c.fx));
        EXPECT_EQ(std::bit_cast<uint32_t>(facing.y), std::bit_cast<uint32_t>(c.fy));
    }
}

// The options word goes over unchanged as the flags, bits without a special meaning included. The
// style is cut to its low byte, so 0x1FF becomes 0xFF, that is 255, while 100 and 150 stay as they
// are.
TEST(ClientSvcAdapters, GadgetDefinitionsBecomeModelFlagsAndScale) {
    struct Case {
        uint32_t model, options, style;
        uint32_t flags;
        uint8_t scale;
    } cases[] = {
        {4711, 0x2, 100, 0x2, 100},  // targetable, natural size
        {4712, 0x4, 150, 0x4, 150},  // targetable, half as large again
        {4713, 0x0, 0, 0x0, 0},      // neither 0x2 nor 0x4: never targeted
        {0, 0x1, 80, 0x1, 80},       // a definition without a view keeps its word
        {4714, 0x6, 0x1FF, 0x6, 0xFF}, // the style is a byte
    };
    for (const Case& c : cases) {
        GadgetCliDefinition d{c.model, c.options, c.style, nullptr};
        const AgentGadgetInfo info = ClientSvcGadgetInfo(d);
        EXPECT_EQ(info.modelId, c.model);
        EXPECT_EQ(info.flags, c.flags) << c.model;
        EXPECT_EQ(info.scale, c.scale) << c.model;
    }
}

TEST_F(ClientSvcBindTest, TheCinematicModeFreezesAndResumesTheCurrentMap) {
    const SvcNeighbours& n = SvcN();
    n.MapSetCinematicMode(1); // no map: nothing happens
    EXPECT_EQ(MapIsFrozen(), 0u);
    MapRecord map;
    // The map code works on whichever record is set as current, so the test can watch the frozen
    // field of its own record directly.
    MapSetCurrent(&map);
    n.MapSetCinematicMode(1);
    EXPECT_EQ(map.frozen, 1u);
    n.MapSetCinematicMode(0);
    EXPECT_EQ(map.frozen, 0u);
    // 7 is stored as 1: the argument is reduced to on or off and not copied into the field.
    n.MapSetCinematicMode(7); // any non-zero value is on
    EXPECT_EQ(map.frozen, 1u);
    n.MapSetCinematicMode(0);
    // The record is a local, so it has to stop being the current map before it goes out of scope;
    // otherwise the map code would keep a pointer to dead stack memory.
    MapSetCurrent(nullptr);
}

TEST_F(ClientSvcBindTest, PropPartsBeyondThePathKeysAreRefused) {
    const SvcNeighbours& n = SvcN();
    n.PathSetPropPartPassable(12, 3, 1); // no map: nothing happens
    MapRecord map;                       // a map without props or path graph
    MapSetCurrent(&map);
    LogLines log;
    // In range, but this map has neither props nor a path graph, so the call has to cope with
    // finding nothing.
    n.PathSetPropPartPassable(12, 3, 0);
    // 0x10000 is 65536, the first value that does not fit 16 bits. Cut to 16 bits it would become
    // 0 and mean another prop, so it has to be refused and not shortened. The next call does the
    // same for the part.
    n.PathSetPropPartPassable(0x10000, 3, 0);
    n.PathSetPropPartPassable(12, 0x10000, 1);
    EXPECT_EQ(log.Count(L"PathSetPropPartPassable: prop 65536 beyond the map's keys; ignored"), 1u);
    EXPECT_EQ(log.Count(L"PathSetPropPartPassable: part 65536 of prop 12 out of range; ignored"), 1u);
    MapSetCurrent(nullptr);
}

// Covers the opposite direction: the calls that the agent view makes into the services. The fill
// works on the table it is given, so the fixture is not needed.
TEST(ClientSvcAdapters, TheAgentsQueriesAreBoundToTheServices) {
    AgentClientCalls t;
    ClientSvcFillAgentCalls(&t);
    // Bound as they are.
    EXPECT_EQ(Addr(t.GadgetCliGetName), Addr(&GadgetCliGetName));
    EXPECT_EQ(Addr(t.GuildCliGetMyGuildIndex), Addr(&GuildCliGetMyGuildIndex));
    EXPECT_EQ(Addr(t.GuildCliGetGuildTag), Addr(&GuildCliGetGuildTag));
    EXPECT_EQ(Addr(t.GuildCliGetGuildTabard), Addr(&GuildCliGetGuildTabard));
    // Entry and function have different names here: the guild's flag 1 is answered by the alliance
    // query.
    EXPECT_EQ(Addr(t.GuildCliGuildFlag1), Addr(&GuildCliIsGuildInAlliance));
    EXPECT_EQ(Addr(t.CharCliGetPlayerTitle), Addr(&CharCliGetPlayerTitle));
    // Through adapters (their answers are tested with the services).
    for (const void* p : {Addr(t.GadgetCliGetDefinition), Addr(t.ItemCliGetItemName), Addr(t.ItemCliGetItemLabel),
                          Addr(t.CharCliGetMarker), Addr(t.CharCliGetEquippedItem),
                          Addr(t.MissionCliGetTeamMember), Addr(t.MissionCliGetAgentTeam),
                          Addr(t.MissionCliGetAgentAffiliation), Addr(t.MissionCliGetTeamCount),
                          Addr(t.GuildCliGetGuildFlags), Addr(t.CineCliIsRunning), Addr(t.CharCliGetPlayerRank)})
        EXPECT_NE(p, nullptr);
    // Nothing on the services' side answers this yet.
    EXPECT_EQ(t.CharCliGetOwnTagSetting, nullptr);
}

} // namespace

} // namespace client_client_svc_bind_test
