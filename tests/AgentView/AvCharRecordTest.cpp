// Character records by agent id: defaults, the bar arithmetic, rescaling, status words and the
// notifications of the record-only setters.
#include "Engine/AgentView/AvChar.h"
#include "tests/AgentView/AvViewTestSupport.h"

#include <gtest/gtest.h>

using namespace avtest;
using IAgentView::CCharData;

namespace {

// Checks a character's bars and records at two levels: the CharBar arithmetic by itself, and the
// record functions that keep two such bars per agent id beside level, status and other fields. The
// CharBar tests run tables of start values through one call. The record tests write through
// setters, then read back through getters or the raw record and search HeardLog for what was
// broadcast. Records outlive the calls that make them, so the fixture shuts them down after each
// test.
struct AddCase {
    float q, delta, expect;
};

// The floor is 0 for a bar starting at or above 0, and the bar's own value for one starting below
// it: -0.2 with -0.3 stays -0.2, while -0.2 with 0.1 rises to -0.1 rather than jumping to 0. The
// cap holds for a downward change too: 1.5 - 0.25 = 1.25 comes back as 1.
TEST(CharBarTest, AddIsCappedAtOneAndNeverPushesBelowTheFloor) {
    const AddCase cases[] = {
        {0.5f, 0.25f, 0.75f}, {0.8f, 0.5f, 1.0f},   {0.3f, -0.5f, 0.0f},  {-0.2f, -0.3f, -0.2f},
        {-0.2f, 0.1f, -0.1f}, {0.0f, -1.0f, 0.0f}, {1.5f, -0.25f, 1.0f}, {0.4f, 0.0f, 0.4f},
    };
    for (const AddCase& c : cases)
        EXPECT_FLOAT_EQ(CharBar::AddClamped(c.q, c.delta), c.expect) << c.q << " + " << c.delta;
}

struct ChangeCase {
    float value, cap, delta, stored, applied, shown;
};

// The delta is added to the smaller of value and cap, and the return is the distance really moved
// from there. First row: min(0.8, 0.6) = 0.6, plus 0.5 is 1.1, held to 1.0, so 0.4 is returned.
// The cap does not limit what is stored, so value ends at 1.0 while Shown answers 0.6.
TEST(CharBarTest, ChangeStartsFromTheShownValue) {
    const ChangeCase cases[] = {
        {0.8f, 0.6f, 0.5f, 1.0f, 0.4f, 0.6f},   // a heal above the cap starts from the cap
        {0.5f, 1.0f, -0.2f, 0.3f, -0.2f, 0.3f}, // a plain hit
        {0.2f, 1.0f, -0.5f, 0.0f, -0.2f, 0.0f}, // no lower than 0
        {0.4f, 0.3f, -0.1f, 0.2f, -0.1f, 0.2f}, // a hit below the cap starts from the cap
        {0.9f, 1.0f, 0.3f, 1.0f, 0.1f, 1.0f},   // no higher than 1
    };
    for (const ChangeCase& c : cases) {
        CharBar b;
        b.value = c.value;
        b.cap = c.cap;
        EXPECT_FLOAT_EQ(b.ChangeValue(c.delta), c.applied);
        EXPECT_FLOAT_EQ(b.value, c.stored);
        EXPECT_FLOAT_EQ(b.Shown(), c.shown);
    }
}

// Rates are fractions per second: two seconds take value to 0.5 + 0.1 * 2 = 0.7 and cap to 0.9 -
// 0.2 * 2 = 0.5, and the lower of the two is shown.
TEST(CharBarTest, AdvanceMovesValueAndCapByTheirRates) {
    CharBar b;
    b.value = 0.5f;
    b.valueRate = 0.1f;
    b.cap = 0.9f;
    b.capRate = -0.2f;
    b.Advance(2.0f);
    EXPECT_FLOAT_EQ(b.value, 0.7f);
    EXPECT_FLOAT_EQ(b.cap, 0.5f);
    EXPECT_FLOAT_EQ(b.Shown(), 0.5f);
    b.Advance(10.0f); // value reaches 1, cap is held at 0
    EXPECT_FLOAT_EQ(b.value, 1.0f);
    EXPECT_FLOAT_EQ(b.cap, 0.0f);
}

struct RescaleCase {
    uint32_t m0;
    float value, cap, rate;
    uint32_t m1;
    float value1, cap1, rate1;
};

// Value and cap both move by the full difference in points, so the points missing stay the same:
// 250 of 500 becomes 750 of 1000, 250 short each time. Rates keep their points per second: 0.1 *
// 500 = 50, and 50 / 1000 = 0.05. In the third row the cap goes from 50 of 100 to 150 of 200, or
// 0.75.
TEST(CharBarTest, RescaleKeepsAmountsAndRatesInPoints) {
    const RescaleCase cases[] = {
        {500, 0.5f, 1.0f, 0.1f, 1000, 0.75f, 1.0f, 0.05f}, // 250 + 500 points = 750
        {500, 0.5f, 1.0f, 0.1f, 250, 0.0f, 1.0f, 0.2f},    // 250 - 250 points = 0
        {100, 1.0f, 0.5f, 0.0f, 200, 1.0f, 0.75f, 0.0f},   // full stays full
        {0, 0.3f, 0.6f, 0.2f, 400, 0.3f, 0.6f, 0.2f},      // from 0 only the maximum is stored
    };
    for (const RescaleCase& c : cases) {
        CharBar b;
        b.maximum = c.m0;
        b.value = c.value;
        b.cap = c.cap;
        b.valueRate = c.rate;
        b.capRate = c.rate;
        b.Rescale(c.m1);
        EXPECT_EQ(b.maximum, c.m1);
        EXPECT_FLOAT_EQ(b.value, c.value1) << c.m0 << " -> " << c.m1;
        EXPECT_FLOAT_EQ(b.cap, c.cap1) << c.m0 << " -> " << c.m1;
        EXPECT_FLOAT_EQ(b.valueRate, c.rate1);
        EXPECT_FLOAT_EQ(b.capRate, c.rate1);
    }
    CharBar b;
    b.maximum = 300;
    b.value = 0.2f;
    b.valueRate = 1.0f;
    b.Rescale(0); // back to the defaults
    EXPECT_EQ(b.maximum, 0u);
    EXPECT_FLOAT_EQ(b.value, 1.0f);
    EXPECT_FLOAT_EQ(b.cap, 1.0f);
    EXPECT_FLOAT_EQ(b.valueRate, 0.0f);
}

// Subscribes the frame to the notification codes that the tests look up in HeardLog. m_frame
// belongs to the base, so the base SetUp runs before the subscriptions, and the records are shut
// down before the base is torn down.
class CharRecordTest : public AgentViewFixture {
protected:
    void SetUp() override {
        AgentViewFixture::SetUp();
        for (uint32_t code : {kAvNotifyStatus, kAvNotifyLevel, kAvNotifyProfessions}) FrameSubscribe(m_frame, code);
    }
    void TearDown() override {
        AvCharRecordsShutdown();
        AgentViewFixture::TearDown();
    }
    // Copies the matching entries in the order heard, so the result survives a later clear of the
    // log.
    static std::vector<Heard> HeardOf(uint32_t code) {
        std::vector<Heard> out;
        for (const Heard& h : HeardLog())
            if (h.code == code) out.push_back(h);
        return out;
    }
};

// Level 255 stands for unknown. AvCharGetRecord makes a missing record, while AvCharFindRecord
// just looks one up, so code that merely asks should use the latter or the getters.
TEST_F(CharRecordTest, ReadsOfUnknownAgentsAnswerDefaultsAndCreateNothing) {
    EXPECT_EQ(AvCharGetLevel(42), 255u);
    EXPECT_EQ(AvCharIsKnown(42), 0u);
    EXPECT_EQ(AvCharGetProfession(42, 0), 0u);
    EXPECT_EQ(AvCharGetStatus(42), 0u);
    AvCharBarReport r{};
    AvCharGetBar(42, 1, &r);
    EXPECT_FLOAT_EQ(r.fraction, 1.0f);
    EXPECT_EQ(r.maximum, 0u);
    EXPECT_FLOAT_EQ(r.rate, 0.0f);
    EXPECT_EQ(AvCharFindRecord(42), nullptr);

    CCharData* d = AvCharGetRecord(42);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->level, 255);
    EXPECT_EQ(AvCharIsKnown(42), 0u) << "a record of unknown level is not known";
    AvCharRecordSetLevel(42, 7);
    EXPECT_EQ(AvCharIsKnown(42), 1u);
    EXPECT_EQ(AvCharGetLevel(42), 7u);
}

// Valid ids run from 1 to kAgentIdMax inclusive. A setter given another id drops the call without
// a broadcast, so the caller gets no sign of it.
TEST_F(CharRecordTest, IdsOutsideTheWorldAreRefused) {
    EXPECT_EQ(AvCharGetRecord(0), nullptr);
    EXPECT_EQ(AvCharGetRecord(kAgentIdMax + 1), nullptr);
    AvCharRecordSetLevel(kAgentIdMax + 1, 3);
    AvCharRecordSetGuild(0, 3);
    EXPECT_EQ(AvCharGetLevel(kAgentIdMax + 1), 255u);
    EXPECT_EQ(CountHeard(kAvNotifyLevel), 0u);
    EXPECT_NE(AvCharGetRecord(kAgentIdMax), nullptr);
}

TEST_F(CharRecordTest, SettersWriteTheRecordAndBroadcast) {
    AvCharRecordSetGuild(5, 12);
    AvCharRecordSetProfessions(5, 3, 6);
    AvCharRecordLevelUp(5, 20);
    AvCharRecordSetPose(5, 2);
    AvCharRecordSetTeamColour(5, 4);
    const CCharData* d = AvCharFindRecord(5);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->guild, 12);
    EXPECT_EQ(d->pose, 2);
    EXPECT_EQ(d->teamColour, 4);
    EXPECT_EQ(AvCharGetProfession(5, 0), 3u);
    EXPECT_EQ(AvCharGetProfession(5, 1), 6u);
    auto prof = HeardOf(kAvNotifyProfessions);
    ASSERT_EQ(prof.size(), 1u);
    // The agent id comes first, then the new values in the order the setter takes them.
    EXPECT_EQ(prof[0].words, (std::vector<uintptr_t>{5, 3, 6}));
    auto level = HeardOf(kAvNotifyLevel);
    ASSERT_EQ(level.size(), 1u);
    EXPECT_EQ(level[0].words[0], 5u);
    EXPECT_EQ(level[0].words[1], 20u);
}

// Bar 1 is the one AvCharRecordChangeHealth works on. Passing it 0x2 leaves that bar alone, as 0x1
// passed to AvCharRecordChangeBar does for bar 0; with flags of 0 the change goes through.
TEST_F(CharRecordTest, BarChangesHonourTheirSkipFlags) {
    AvCharRecordSetBarValue(9, 1, 0.8f);
    AvCharRecordSetBarCap(9, 1, 0.6f, 0.0f);
    AvCharRecordChangeHealth(9, 0.5f, 0);
    EXPECT_FLOAT_EQ(AvCharFindRecord(9)->bars[1].value, 1.0f);
    AvCharBarReport r{};
    AvCharGetBar(9, 1, &r);
    EXPECT_FLOAT_EQ(r.fraction, 0.6f) << "the cap still limits what is shown";

    AvCharRecordChangeHealth(9, -0.5f, 0x2);
    EXPECT_FLOAT_EQ(AvCharFindRecord(9)->bars[1].value, 1.0f);
    AvCharRecordChangeBar(9, 0, -0.25f, 0x1);
    EXPECT_FLOAT_EQ(AvCharFindRecord(9)->bars[0].value, 1.0f);
    AvCharRecordChangeBar(9, 0, -0.25f, 0);
    // Second of two cuts made through different functions: 1.0 - 0.25 - 0.25 = 0.5.
    AvCharRecordChangeEnergy(9, 0, -0.25f);
    EXPECT_FLOAT_EQ(AvCharFindRecord(9)->bars[0].value, 0.5f);
    AvCharRecordChangeEnergy(9, 1, -0.25f); // refused, logged
    AvCharRecordChangeBar(9, 7, -0.25f, 0); // refused, logged
    EXPECT_FLOAT_EQ(AvCharFindRecord(9)->bars[1].value, 1.0f);

    AvCharRecordSetBarMaximum(9, 0, 500);
    AvCharRecordSetBarRate(9, 0, 0.1f);
    // Two seconds at the rate just set: 0.5 + 0.1 * 2 = 0.7.
    AvCharUpdateRecords(2.0f);
    AvCharGetBar(9, 0, &r);
    EXPECT_EQ(r.maximum, 500u);
    EXPECT_FLOAT_EQ(r.fraction, 0.7f);
    EXPECT_FLOAT_EQ(r.rate, 0.1f);
    EXPECT_FLOAT_EQ(AvCharFindRecord(9)->bars[0].value, 0.7f) << "the maximum is stored, not rescaled";
}

// Stopping the rates matters as much as emptying the bars: bar 0, left at 0.2 per second, would
// start to refill on the next AvCharUpdateRecords.
TEST_F(CharRecordTest, DeadZeroesValuesAndRatesButKeepsCapsAndMaxima) {
    AvCharRecordSetBarMaximum(3, 0, 200);
    AvCharRecordSetBarMaximum(3, 1, 480);
    AvCharRecordSetBarRate(3, 0, 0.2f);
    AvCharRecordSetBarRate(3, 1, -0.1f);
    AvCharRecordSetBarCap(3, 1, 0.7f, 0.05f);
    AvCharRecordSetStatus(3, kCharStatusDead | 0x2, 1);
    const CCharData* d = AvCharFindRecord(3);
    for (const CharBar& b : d->bars) {
        EXPECT_FLOAT_EQ(b.value, 0.0f);
        EXPECT_FLOAT_EQ(b.valueRate, 0.0f);
    }
    EXPECT_FLOAT_EQ(d->bars[1].cap, 0.7f);
    EXPECT_FLOAT_EQ(d->bars[1].capRate, 0.05f);
    EXPECT_EQ(d->bars[0].maximum, 200u);
    EXPECT_EQ(d->bars[1].maximum, 480u);
    auto st = HeardOf(kAvNotifyStatus);
    ASSERT_EQ(st.size(), 1u);
    // Dead is 0x10, so with 0x2 the word is 0x12. AvCharRecordSetStatus reports the whole mask as
    // changed, unlike AvCharRecordChangeStatus, which reports the bits that differ.
    EXPECT_EQ(st[0].words, (std::vector<uintptr_t>{3, 0x12, kCharStatusNotifyMask}));

    AvCharBarReport r{};
    AvCharRecordSetBarValue(3, 1, 0.5f); // a dead report answers 0 whatever the value
    AvCharGetBar(3, 1, &r);
    EXPECT_FLOAT_EQ(r.fraction, 0.0f);
    EXPECT_EQ(r.status, kCharStatusDead | 0x2u);
}

// The changed field is the expected third word, before ^ after limited to kCharStatusNotifyMask.
struct StatusCase {
    uint32_t before, after;
    bool heard;
    uint32_t changed;
};

TEST_F(CharRecordTest, StatusChangesBroadcastOnlyChangedInterfaceBits) {
    const StatusCase cases[] = {
        {0, 0x4, false, 0},                  // bit 0x4 is not the interface's
        {0x4, 0x4 | 0x8000, true, 0x8000},   // sheathed
        {0x10, 0x10 | 0x1000, false, 0},     // posing only
        {0x80, 0x800, true, 0x880},          // two interface bits flip
        {0x80000000u, 0, true, 0x80000000u}, // the top bit
    };
    AgentId id = 20;
    for (const StatusCase& c : cases) {
        AvCharRecordSetStatus(id, c.before, 0);
        // Drops whatever setting the start status sent, so the count below covers the change
        // alone.
        HeardLog().clear();
        AvCharRecordChangeStatus(id, c.after, 1);
        EXPECT_EQ(AvCharGetStatus(id), c.after);
        auto st = HeardOf(kAvNotifyStatus);
        ASSERT_EQ(st.size(), c.heard ? 1u : 0u) << std::hex << c.before << " -> " << c.after;
        if (c.heard) {
            // The status word is masked as well: 0x8004 is told as 0x8000.
            EXPECT_EQ(st[0].words, (std::vector<uintptr_t>{id, c.after & kCharStatusNotifyMask, c.changed}));
        }
        ++id;
    }
    // Already dead: values written since are kept; newly dead: zeroed.
    AvCharRecordSetStatus(30, kCharStatusDead, 0);
    AvCharRecordSetBarValue(30, 1, 0.4f);
    AvCharRecordChangeStatus(30, kCharStatusDead | 0x8, 0);
    EXPECT_FLOAT_EQ(AvCharFindRecord(30)->bars[1].value, 0.4f);
    // Clearing Dead first makes the next call a fresh change into death, which is what empties the
    // bar; staying dead does not.
    AvCharRecordChangeStatus(30, 0, 0);
    AvCharRecordChangeStatus(30, kCharStatusDead, 0);
    EXPECT_FLOAT_EQ(AvCharFindRecord(30)->bars[1].value, 0.0f);
}

// The record is rewritten where it stands, so a pointer obtained earlier stays usable and reads
// the defaults.
TEST_F(CharRecordTest, ResetReturnsTheRecordToDefaultsInPlace) {
    AvCharRecordSetLevel(8, 15);
    AvCharRecordSetStatus(8, 0x8000, 0);
    AvCharRecordSetBarMaximum(8, 1, 300);
    CCharData* before = AvCharFindRecord(8);
    AvCharRecordReset(8);
    EXPECT_EQ(AvCharFindRecord(8), before);
    EXPECT_EQ(AvCharGetLevel(8), 255u);
    EXPECT_EQ(AvCharGetStatus(8), 0u);
    EXPECT_EQ(before->bars[1].maximum, 0u);
    EXPECT_FLOAT_EQ(before->bars[1].value, 1.0f);
}

} // namespace

namespace {

// A colour change replaces the ring: one is still live afterwards, but not the same one.
TEST_F(CharRecordTest, TeamColourRemakesTheRingOfAMarkedOrHighlightedView) {
    CTestView* v = AddView(11, kAgentViewCharacter);
    AvCharRecordSetTeamColour(11, 2); // no ring: nothing to remake
    EXPECT_TRUE(LiveRings().empty());
    v->SetHighlighted(true);
    ASSERT_EQ(LiveRings().size(), 1u);
    const AvRing before = LiveRings()[0];
    Calls().clear();
    AvCharRecordSetTeamColour(11, 3);
    ASSERT_EQ(LiveRings().size(), 1u);
    EXPECT_NE(LiveRings()[0], before);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ring 1"}));
    EXPECT_EQ(AvCharFindRecord(11)->teamColour, 3);
    // The colour is kept for agent 12 although it has no view to redraw.
    AvCharRecordSetTeamColour(12, 4); // a record without a view
    EXPECT_EQ(AvCharFindRecord(12)->teamColour, 4);
}

} // namespace
