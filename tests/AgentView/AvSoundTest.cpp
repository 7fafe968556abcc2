// Agent sounds: the strike table and its fallbacks, the random choices, the crowd, attack
// results, type marks, model slots and the scripted sounds, through a recorder in the sound
// table; the event-rate counter on the trigger clock.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Random.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/AgentView/AvTrigger.h"
#include "tests/AgentView/AvEffectsTestSupport.h"
#include "tests/support/HvLogLines.h"
#include "tools/snd/SndBuild.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Three different coordinates, so that swapped or dropped components show up.
const Vector3 kAt{100, 200, -30};

// Fixture that runs the agent sounds against a recorder: what they do shows up as events marked
// 'A' for a script value, 'S' for a start and 'C' for a close, after the play itself.
class AvSoundTest : public AvEffectsTest {
protected:
    void SetUp() override {
        AvEffectsTest::SetUp();
        AgentTriggerInit();
        AgentSoundInit();
        // The tests run in a property context of their own, made current here and taken off again
        // in TearDown before it is destroyed.
        context = PropContextCreate(PropInteractive);
        PropSetCurrent(context);
        // A fixed seed keeps the random choices, and with them the measured shares, the same on
        // each run.
        RandomSeed(0xA8, 0x51);
    }
    void TearDown() override {
        PropSetCurrent(nullptr);
        PropContextDestroy(context);
        AgentTriggerShutdown();
        AvEffectsTest::TearDown();
    }
    static const AvSoundContentIds& C() { return AvSoundContent(); }
    // The file of the single play since the last clear; empty when nothing or more played.
    static std::wstring OnlyPlay(uint32_t* flags = nullptr) {
        // An empty name stands for no play as well as for several, so comparing the result with a
        // file name also checks that exactly one sound played. The flags are written only in that
        // case.
        auto plays = AvSoundRecorder::Plays();
        if (plays.size() != 1) return L"";
        if (flags) *flags = plays[0].flags;
        return plays[0].file;
    }
    // Empties the recorder only. The strike counter and the random state run on, which the crowd
    // test relies on.
    static void Clear() { AvSoundRecorder::Events().clear(); }
    PropContext* context = nullptr;
};

TEST_F(AvSoundTest, StrikesPlayTheirTableRowWithTheScriptValues) {
    // Kind k reads row k - 1 and bit 1 << b reads column b: kind 7 with 0x100 is strike[6][8].
    const struct {
        uint32_t kind, bit;
        FileId file;
    } rows[] = {{1, 0x1, 79815},   {1, 0x2, 87269},          {1, 0x4, 79822},          {1, 0x8, 79828},
                {1, 0x10, 175198}, {1, 0x200, C().strike[0][9]}, {4, 0x20, C().strike[3][5]},
                {7, 0x100, C().strike[6][8]}};
    for (auto r : rows) {
        Clear();
        AgentSoundPlayStrike(HModel::None, r.kind, r.bit, kAt, 500.0f, 0, 0, 0);
        auto& e = AvSoundRecorder::Events();
        // A strike gives three events: the play, its start and the close of its handle. The start
        // is separate so that script values can be set before it.
        ASSERT_EQ(e.size(), 3u) << r.kind << " " << r.bit;
        EXPECT_EQ(e[0].file, AvPackedName(r.file)) << r.kind << " " << r.bit;
        // Sounds started in a second step carry 0x1. Those played in one go, such as attack
        // results and type marks, carry 0x41.
        EXPECT_EQ(e[0].flags, 0x1u);
        EXPECT_EQ(e[0].range, 500.0f);
        EXPECT_EQ(e[0].position.z, kAt.z);
        EXPECT_EQ(e[1].what, 'S');
        EXPECT_EQ(e[2].what, 'C');
        // The handle that is closed must be the one the play returned; otherwise it would leak.
        EXPECT_EQ(e[2].handle, e[0].handle);
    }
    // The first and second flags set their script values before the start; the controlled
    // agent's sounds are bumped.
    const struct {
        uint32_t first, second, controlled;
        // The expected script keys in the order they are set, first before second.
        std::vector<uint32_t> keys;
    } flags[] = {{1, 0, 0, {kAvSoundKeyStrikeFirst}},
                 {0, 1, 1, {kAvSoundKeyStrikeSecond}},
                 {1, 1, 0, {kAvSoundKeyStrikeFirst, kAvSoundKeyStrikeSecond}}};
    for (auto& f : flags) {
        Clear();
        AgentSoundPlayStrike(HModel::None, 2, 0x8, kAt, 0.0f, f.first, f.second, f.controlled);
        auto& e = AvSoundRecorder::Events();
        // One event per key on top of the play, the start and the close.
        ASSERT_EQ(e.size(), f.keys.size() + 3);
        EXPECT_EQ(e[0].flags, f.controlled ? 0x2001u : 0x1u);
        for (size_t i = 0; i < f.keys.size(); ++i) {
            EXPECT_EQ(e[1 + i].what, 'A');
            EXPECT_EQ(e[1 + i].key, f.keys[i]);
            EXPECT_EQ(e[1 + i].value, 1u);
        }
        // The start is the last event but one, after every script value and just before the close.
        EXPECT_EQ(e[e.size() - 2].what, 'S');
    }
}

TEST_F(AvSoundTest, KindsWithoutRowsPlayTheirDefaultOrNothing) {
    // Kinds 8 to 14 have no row of their own, so any of the ten type bits must lead to the same
    // default. The defaults are indexed by the kind itself, not by kind - 1.
    for (uint32_t kind = 8; kind <= 14; ++kind)
        for (uint32_t bit = 1; bit <= 0x200; bit <<= 1) {
            Clear();
            AgentSoundPlayStrike(HModel::None, kind, bit, kAt, 0.0f, 0, 0, 0);
            EXPECT_EQ(OnlyPlay(), AvPackedName(C().defaults[kind])) << kind << " " << bit;
        }
    // A bit past the table in a kind without a default, and kinds past the table.
    HvLogLines log;
    Clear();
    // 0x400 is bit 10, one past the last column, and kind 1 has no default to fall back on.
    AgentSoundPlayStrike(HModel::None, 1, 0x400, kAt, 0.0f, 0, 0, 0);
    AgentSoundPlayStrike(HModel::None, 15, 0x1, kAt, 0.0f, 0, 0, 0);
    // The largest kind must be turned away before any table is indexed with it.
    AgentSoundPlayStrike(HModel::None, 0xFFFFFFFFu, 0x1, kAt, 0.0f, 0, 0, 0);
    AgentSoundPlayStrike(HModel::None, 1, 0, kAt, 0.0f, 0, 0, 0); // kind 1: no crowd
    EXPECT_TRUE(AvSoundRecorder::Events().empty());
    EXPECT_EQ(HvLogLines::Count(L"strike kind 15 has no sounds"), 1u);
    // Only the strike with an empty mask is reported this way. The one with 0x400 has a type bit,
    // just none with a sound.
    EXPECT_EQ(HvLogLines::Count(L"without a type"), 1u);
}

TEST_F(AvSoundTest, KindZeroTakesTheModelsOwnSoundsThenTheKindThreeRow) {
    HModel m = Posed({0, 0, 0});
    const uint32_t bit = 2; // type bit 0x4
    // The order of preference is the bit's first sound, its second sound, the general sound, then
    // the kind 3 row. The list's own order does not count: in the fifth case the second sound is
    // listed first and the first still wins. Sounds of another bit are ignored.
    const struct {
        std::vector<std::pair<uint32_t, std::wstring>> list;
        std::wstring expected;
    } cases[] = {
        {{}, AvPackedName(C().strike[2][bit])},
        {{{0x12345678, L"other.mp3"}}, AvPackedName(C().strike[2][bit])},
        {{{C().generalSound, L"general.mp3"}}, L"general.mp3"},
        {{{C().generalSound, L"general.mp3"}, {C().bitSounds[bit][1], L"second.mp3"}}, L"second.mp3"},
        {{{C().bitSounds[bit][1], L"second.mp3"}, {C().bitSounds[bit][0], L"first.mp3"}}, L"first.mp3"},
        {{{C().bitSounds[3][0], L"wrong-bit.mp3"}}, AvPackedName(C().strike[2][bit])},
    };
    for (auto& c : cases) {
        // Replaces the model's whole sound list, so nothing carries over from the case before.
        SetSounds(m, c.list);
        Clear();
        AgentSoundPlayStrike(m, 0, 1u << bit, kAt, 0.0f, 0, 0, 0);
        EXPECT_EQ(OnlyPlay(), c.expected) << c.list.size();
    }
    // Without a model the model has no sounds.
    Clear();
    AgentSoundPlayStrike(HModel::None, 0, 0x1, kAt, 0.0f, 0, 0, 0);
    EXPECT_EQ(OnlyPlay(), AvPackedName(C().strike[2][0]));
}

TEST_F(AvSoundTest, OneBitOfTheMaskIsChosenEvenly) {
    std::map<std::wstring, uint32_t> files;
    // Maps each file back to its bit, so a play tells which bit was chosen. Kind 1 is used because
    // it has no crowd sound that could add a second play.
    for (uint32_t b = 0; b < 10; ++b) files[AvPackedName(C().strike[0][b])] = 1u << b;
    const uint32_t masks[] = {0x1, 0x40, 0x200, 0x2 | 0x10 | 0x100, 0x3FF};
    for (uint32_t mask : masks) {
        std::map<uint32_t, uint32_t> seen;
        // With three bits the standard deviation of a share is about 0.006 over 6000 draws, so the
        // tolerance of 0.03 leaves room for chance but not for a bias.
        const uint32_t draws = 6000;
        for (uint32_t i = 0; i < draws; ++i) {
            Clear();
            AgentSoundPlayStrike(HModel::None, 1, mask, kAt, 0.0f, 0, 0, 0);
            // An unknown or empty name maps to bit 0, which becomes an extra entry in seen and
            // fails the size check below.
            ++seen[files[OnlyPlay()]];
        }
        uint32_t bits = 0;
        // x &= x - 1 clears the lowest set bit, so the loop runs once per set bit: three times for
        // 0x112.
        for (uint32_t x = mask; x; x &= x - 1) ++bits;
        ASSERT_EQ(seen.size(), bits) << mask;
        for (auto [bit, n] : seen) {
            EXPECT_NE(mask & bit, 0u) << mask;
            EXPECT_NEAR(double(n) / draws, 1.0 / bits, 0.03) << mask << " " << bit;
        }
    }
}

TEST_F(AvSoundTest, TheCrowdJoinsFromTheSixteenthStrikeInTheWindow) {
    // The crowd table is indexed by the kind itself, while the strike rows start at kind 1.
    const std::wstring crowd = AvPackedName(C().crowd[3]);
    auto crowdPlays = [&] {
        uint32_t n = 0;
        for (auto& p : AvSoundRecorder::Plays())
            if (p.file == crowd) {
                // The crowd sound plays in one go and lacks 0x2000 even though these strikes are
                // the controlled agent's. It takes over the strike's range.
                EXPECT_EQ(p.flags, 0x41u);
                EXPECT_EQ(p.range, 250.0f);
                ++n;
            }
        return n;
    };
    // Fifteen strikes at the same clock time stay just below the threshold, so no crowd is heard
    // yet.
    for (uint32_t i = 0; i < 15; ++i) AgentSoundPlayStrike(HModel::None, 3, 0x1, kAt, 250.0f, 0, 0, 1);
    EXPECT_EQ(crowdPlays(), 0u);
    // Clearing removes the recorded plays but not the count, so the very next strike is the
    // sixteenth.
    Clear();
    const uint32_t draws = 6000;
    for (uint32_t i = 0; i < draws; ++i) AgentSoundPlayStrike(HModel::None, 3, 0x1, kAt, 250.0f, 0, 0, 1);
    // From then on one strike in six brings the crowd, about 1000 of 6000. The tolerance allows
    // roughly 880 to 1120.
    EXPECT_NEAR(double(crowdPlays()) / draws, 1.0 / 6.0, 0.02);
    // A kind without a crowd sound never adds one.
    Clear();
    for (uint32_t i = 0; i < 600; ++i) AgentSoundPlayStrike(HModel::None, 1, 0x1, kAt, 250.0f, 0, 0, 1);
    // The count is far above the threshold here, so exactly one play per strike shows that the
    // kind alone keeps the crowd out.
    EXPECT_EQ(AvSoundRecorder::Plays().size(), 600u);
    // The window moves on with the clock: after 12 s the count starts again.
    AgentTriggerAdvance(12.0);
    Clear();
    for (uint32_t i = 0; i < 15; ++i) AgentSoundPlayStrike(HModel::None, 3, 0x1, kAt, 250.0f, 0, 0, 1);
    EXPECT_EQ(crowdPlays(), 0u);
}

TEST_F(AvSoundTest, AttackResultsPlayTheModelsSoundOfTheirEntry) {
    HModel m = Posed({0, 0, 0});
    std::vector<std::pair<uint32_t, std::wstring>> list;
    // Every entry gets a file named after its index, so the name that plays shows which index was
    // computed.
    for (uint32_t i = 0; i < kAvSoundAttackResults; ++i)
        list.push_back({C().attackResult[i], L"result" + std::to_wstring(i) + L".mp3"});
    SetSounds(m, list);
    // The entry is (group - 1) × 20 + (class - 1) × 2 + result, and class 0 counts as class 2.
    // Result 1, class 10, group 12 gives 220 + 18 + 1 = 239; result 0, class 3, group 5 gives 80 +
    // 4 = 84. Results above 1, groups above 12 and the huge values play nothing.
    const struct {
        uint32_t result, weaponClass, group, controlled;
        int32_t entry; // -1 nothing
    } cases[] = {{0, 1, 1, 0, 0},   {1, 1, 1, 1, 1},    {0, 0, 1, 0, 2},   {0, 2, 1, 0, 2},
                 {1, 10, 12, 0, 239}, {0, 3, 5, 0, 84}, {0, 1, 13, 0, -1}, {2, 10, 12, 0, -1},
                 {0, 0xFFFFFFFFu, 1, 0, -1}, {0, 1, 0xFFFFFFFFu, 0, -1}};
    for (auto c : cases) {
        Clear();
        AgentSoundPlayAttackResult(m, c.result, c.weaponClass, c.group, kAt, c.controlled);
        uint32_t flags = 0;
        if (c.entry < 0) {
            EXPECT_TRUE(AvSoundRecorder::Events().empty()) << c.result << " " << c.weaponClass << " " << c.group;
        } else {
            EXPECT_EQ(OnlyPlay(&flags), L"result" + std::to_wstring(c.entry) + L".mp3");
            // The controlled agent's sound adds 0x2000 to the 0x41 of a sound played in one go.
            EXPECT_EQ(flags, c.controlled ? 0x2041u : 0x41u);
            EXPECT_EQ(AvSoundRecorder::Events().size(), 1u); // played alone: no start, no close
        }
    }
    HvLogLines log;
    Clear();
    // Three ways to stay silent: group 0, no model, and a model without sounds. Only group 0 is
    // reported, once.
    AgentSoundPlayAttackResult(m, 0, 1, 0, kAt, 0);
    AgentSoundPlayAttackResult(HModel::None, 0, 1, 1, kAt, 0);
    SetSounds(m, {});
    AgentSoundPlayAttackResult(m, 0, 1, 1, kAt, 0);
    EXPECT_TRUE(AvSoundRecorder::Events().empty());
    EXPECT_EQ(HvLogLines::Count(L"attack result without a group"), 1u);
}

TEST_F(AvSoundTest, TypeMarksFollowTheQualityAndTheFirstBitInOrder) {
    // At quality 0 nobody gets a mark, at 1 only the controlled agent, from 2 on everyone. Marks 0
    // to 3 belong to the bits 0x20, 0x2, 0x200 and 0x40, tried in that order and not by value:
    // 0x40 | 0x200 gives mark 2. Other bits have no mark.
    const struct {
        int32_t quality;
        uint32_t controlled, mask;
        int32_t mark; // -1 nothing
    } cases[] = {{0, 1, 0x20, -1},        {1, 0, 0x20, -1},         {1, 1, 0x20, 0},  {2, 0, 0x20, 0},
                 {4, 0, 0x2 | 0x40, 1},   {2, 0, 0x40 | 0x200, 2}, {2, 1, 0x40, 3},  {2, 0, 0x1 | 0x4, -1},
                 {2, 0, 0x20 | 0x2 | 0x200 | 0x40, 0}};
    for (auto c : cases) {
        AvSoundRecorder::Quality() = c.quality;
        Clear();
        AgentSoundPlayTypeMark(c.mask, kAt, c.controlled);
        uint32_t flags = 0;
        if (c.mark < 0) {
            EXPECT_TRUE(AvSoundRecorder::Events().empty()) << c.quality << " " << c.mask;
        } else {
            EXPECT_EQ(OnlyPlay(&flags), AvPackedName(C().typeMark[c.mark])) << c.quality << " " << c.mask;
            EXPECT_EQ(flags, c.controlled ? 0x2041u : 0x41u);
        }
    }
    // Without a sound layer the quality is 0: nothing plays.
    AgentViewSetSoundCalls(nullptr);
    AgentSoundPlayTypeMark(0x20, kAt, 1);
    // The recorder goes back in, so the rest of the test and TearDown find a sound table again.
    AvSoundRecorder::Install();
}

TEST_F(AvSoundTest, ModelSlotsChooseAmongTheModelsFiles) {
    HModel m = Posed({0, 0, 0});
    // Slot 0 has two files under one id and so needs a random choice; slot 5 has one.
    SetSounds(m, {{C().slot[0], L"a.mp3"}, {C().slot[0], L"b.mp3"}, {C().slot[5], L"five.mp3"}});
    std::map<std::wstring, uint32_t> seen;
    for (uint32_t i = 0; i < 2000; ++i) {
        Clear();
        AgentSoundPlayModelSlot(m, 0, kAt, 0);
        ++seen[OnlyPlay()];
    }
    ASSERT_EQ(seen.size(), 2u);
    // Each of the two files should get about half, that is 900 to 1100 of 2000 plays.
    EXPECT_NEAR(seen[L"a.mp3"] / 2000.0, 0.5, 0.05);
    Clear();
    AgentSoundPlayModelSlot(m, 5, kAt, 1);
    uint32_t flags = 0;
    EXPECT_EQ(OnlyPlay(&flags), L"five.mp3");
    EXPECT_EQ(flags, 0x2041u);
    HvLogLines log;
    Clear();
    // Slot 3 exists but this model has no file for it, which is silent and not reported. Slot 6
    // lies past the last slot, 5, and is logged.
    AgentSoundPlayModelSlot(m, 3, kAt, 0);
    AgentSoundPlayModelSlot(m, 6, kAt, 0);
    AgentSoundPlayModelSlot(HModel::None, 0, kAt, 0);
    EXPECT_TRUE(AvSoundRecorder::Events().empty());
    EXPECT_EQ(HvLogLines::Count(L"model sound slot 6 does not exist"), 1u);
}

TEST_F(AvSoundTest, FixedSoundsAndTheirScriptValues) {
    // Toward: 90 % of the way, the time after the first 220 ms, at least 100 ms.
    const struct {
        // The value is seconds × 1000 - 220, at least 100: 1.5 s gives 1280, while 0.3 s gives 80
        // and is raised to 100. Negative and NaN times also give 100, and 1e12 s stops at the
        // largest 32-bit value instead of wrapping.
        float seconds;
        uint32_t value;
    } towards[] = {{0.25f, 100}, {1.5f, 1280}, {0.3f, 100}, {0.33f, 110}, {0.322f, 102}, {0.345f, 125},
                   {2.0f, 1780}, {-1.0f, 100},
                   {std::numeric_limits<float>::quiet_NaN(), 100}, {1e12f, 0xFFFFFFFFu}};
    for (auto t : towards) {
        Clear();
        AgentSoundPlayToward({0, 0, 0}, {100, -50, 10}, t.seconds, 0);
        auto& e = AvSoundRecorder::Events();
        // The play, one script value, the start and the close.
        ASSERT_EQ(e.size(), 4u) << t.seconds;
        EXPECT_EQ(e[0].file, AvPackedName(C().toward));
        EXPECT_EQ(e[0].flags, 0x1u);
        // 90 % of the way from the origin to (100, -50, 10) is (90, -45, 9).
        EXPECT_NEAR(e[0].position.x, 90.0f, 1e-3f);
        EXPECT_NEAR(e[0].position.y, -45.0f, 1e-3f);
        EXPECT_NEAR(e[0].position.z, 9.0f, 1e-3f);
        EXPECT_EQ(e[1].key, kAvSoundKeyToward);
        EXPECT_EQ(e[1].value, t.value) << t.seconds;
        EXPECT_EQ(e[2].what, 'S');
        EXPECT_EQ(e[3].what, 'C');
    }
    Clear();
    AgentSoundPlayScripted(7, 0x90, 9, kAt, 1);
    auto& e = AvSoundRecorder::Events();
    // Three script values sit between the play and the closing start and close.
    ASSERT_EQ(e.size(), 6u);
    EXPECT_EQ(e[0].file, AvPackedName(C().scripted));
    EXPECT_EQ(e[0].flags, 0x2001u);
    std::map<uint32_t, uint32_t> values;
    // The values are collected by key, so the order in which the three are set is left open.
    for (size_t i = 1; i < 4; ++i) values[e[i].key] = e[i].value;
    EXPECT_EQ(values[kAvSoundKeyScriptedA], 7u);
    EXPECT_EQ(values[kAvSoundKeyScriptedC], 9u);
    // 0x90 has bits 4 and 7 set, so the value is the index 7 and not the mask. The first argument
    // is also 7; the separate keys tell the two apart.
    EXPECT_EQ(values[kAvSoundKeyScriptedB], 7u); // highest bit of 0x90

    HvLogLines log;
    Clear();
    AgentSoundPlayInterrupt(0, kAt, 1);
    uint32_t flags = 0;
    EXPECT_EQ(OnlyPlay(&flags), AvPackedName(C().interrupt));
    EXPECT_EQ(flags, 0x2041u);
    Clear();
    // Interrupt 0 is the one that has a sound. Any other number is reported and stays silent.
    AgentSoundPlayInterrupt(1, kAt, 0);
    EXPECT_TRUE(AvSoundRecorder::Events().empty());
    EXPECT_EQ(HvLogLines::Count(L"interrupt sound 1 does not exist"), 1u);
    Clear();
    AgentSoundPlay(L"item.mp3", kAt, 0);
    EXPECT_EQ(OnlyPlay(&flags), L"item.mp3");
    EXPECT_EQ(flags, 0x41u);
}

TEST_F(AvSoundTest, ScriptedSoundsWithoutAHandleGetNoValues) {
    AgentViewSoundCalls c{};
    // The play fails and leaves no event, while the other three entries still record. A script
    // value, start or close sent for the missing handle would therefore show up in the list.
    c.SndPlay3d = [](const wchar_t*, SndPlayFlags, const Vector3&, float) { return HSound::None; };
    c.SndSetScriptArgs = &AvSoundRecorder::Args;
    c.SndStart = &AvSoundRecorder::Start;
    c.HandleClose = &AvSoundRecorder::Close;
    AgentViewSetSoundCalls(&c);
    Clear();
    AgentSoundPlayToward({0, 0, 0}, {1, 1, 1}, 1.0f, 0);
    AgentSoundPlayStrike(HModel::None, 1, 0x1, kAt, 0.0f, 1, 1, 0);
    EXPECT_TRUE(AvSoundRecorder::Events().empty());
    // An empty table plays nothing at all.
    AgentViewSetSoundCalls(nullptr);
    // With no table bound there is nothing left to record, so these two calls only have to return.
    AgentSoundPlayStrike(HModel::None, 1, 0x1, kAt, 0.0f, 1, 1, 0);
    AgentSoundPlayScripted(1, 1, 1, kAt, 0);
}

TEST_F(AvSoundTest, KindByType) {
    // Half of the sixteen types, and every number beyond them, fall to kind 3. The others go to
    // kinds 8 to 14, which have a default sound; types 7 and 13 share kind 10.
    const uint32_t kinds[] = {3, 3, 3, 9, 12, 13, 8, 10, 14, 3, 3, 11, 3, 10, 3, 3};
    for (uint32_t type = 0; type < 16; ++type) EXPECT_EQ(AgentSoundKindForType(type), kinds[type]) << type;
    EXPECT_EQ(AgentSoundKindForType(0xFFFFFFFFu), 3u);
}

TEST_F(AvSoundTest, TheRateCounterSlidesByBucketsAndRestartsAfterAPause) {
    AgentRateCounter c;
    AgentRateInit(&c, 4.0f); // 1-second buckets
    // The clock is the sum of the advances. At 4.4 the events at 0 and 0.5 leave together with
    // their bucket, although the second is only 3.9 s old, so 1.5, 3.5 and 4.4 remain: 3.
    const struct {
        double advance;
        uint32_t total;
    } steps[] = {{0.0, 1}, {0.5, 2}, {1.0, 3}, {2.0, 4}, // events at 0, 0.5, 1.5, 3.5
                 {0.9, 3},                           // 4.4: the bucket [0, 1) leaves
                 {0.2, 4},                           // 4.6
                 {1.0, 4},                           // 5.6: [1, 2) leaves
                 {2.0, 4},                           // 7.6: [2, 3) and [3, 4) leave
                 {8.5, 1},                           // 16.1: 8 widths on, a new window
                 {0.1, 2}};
    for (auto s : steps) {
        // The clock moves first and the event is counted at the new time, so each total includes
        // the event just added.
        AgentTriggerAdvance(s.advance);
        AgentRateCount(&c);
        EXPECT_EQ(c.total, s.total) << AgentTriggerGetClock();
    }
    // A clock that went back (a new agent view start) opens a new window.
    AgentTriggerInit();
    AgentRateCount(&c);
    // Keeping the old buckets would leave events in the counter that lie in the future of the
    // restarted clock.
    EXPECT_EQ(c.total, 1u);
    EXPECT_EQ(AgentRateModuleCounter()->bucketWidth, 0.25f);
}

// The table bound to the sound layer itself, on its mute device: the agent sounds reach it with
// play flags it accepts and handle calls it takes (the content is absent here, which the layer
// reports by file id).
TEST(AvSoundLayer, TheBoundTableReachesTheSoundLayer) {
    // There is no fixture here, so the test saves the current property context itself and puts it
    // back at the end.
    PropContext* old = PropGetCurrent();
    PropSetCurrent(PropGetDefault());
    SndSetDeviceType(kSndDeviceMute);
    SndInit(1);
    ASSERT_EQ(SndIsSoundOff(), 0u);
    // Quality 2 is the lowest at which an agent that is not controlled gets its type mark, as the
    // call below needs.
    SndSetQuality(2);
    AgentViewBindSoundLayer();
    AgentTriggerInit();
    AgentSoundInit();
    HvLogLines log;
    // Range, both strike flags and the controlled flag are all set, so this one call takes the
    // bumped flags and the script values to the real layer.
    AgentSoundPlayStrike(HModel::None, 1, 0x1, kAt, 400.0f, 1, 1, 1);
    AgentSoundPlayToward({0, 0, 0}, {10, 0, 0}, 1.0f, 0);
    AgentSoundPlayTypeMark(0x20, kAt, 0);
    EXPECT_EQ(AvSndGetQuality(), 2);
    // 0x0137c7 is 79815, the sound of kind 1 with bit 0x1. One report per sound shows that each
    // request arrived once and with the right id.
    EXPECT_EQ(HvLogLines::Count(L"Sound '0x0137c7' not found"), 1u); // 79,815
    EXPECT_EQ(HvLogLines::Count(L"Sound '0x03ae3b' not found"), 1u); // the toward sound
    EXPECT_EQ(HvLogLines::Count(L"Sound '0x03ae30' not found"), 1u); // the first type mark
    AgentSoundShutdown();
    AgentTriggerShutdown();
    // The table is unbound before the layer shuts down, so no agent sound can reach a layer that
    // has ended.
    AgentViewSetSoundCalls(nullptr);
    SndShutdown();
    PropSetCurrent(old);
}

// With its content in the archive (a tone made with the sound tool's encoder) the toward sound
// plays on the mute device after its handle was let go.
TEST_F(AvEffectsTest, AnAgentSoundWithItsContentPlaysOnAfterItsHandleIsLetGo) {
    // The tone is built from text when the test runs, so no sound file has to be kept with the
    // tests.
    std::vector<uint8_t> tone;
    std::string error;
    ASSERT_TRUE(SndMp3FromText("frame 1 44100 mono\ngranule 0 0 gain=170\ntone 5 3\ngranule 1 0 gain=170\n"
                               "tone 5 3\nrepeat 39\n",
                               &tone, &error))
        << error;
    int err = -1;
    // Writes the tone under the id that AgentSoundPlayToward asks for, so the layer finds it like
    // any shipped sound.
    HFile f = FileOpenArchiveFile(HArchive::None, AvSoundContent().toward, 0, kFileAccessWrite, &err);
    ASSERT_NE(f, HFile::None);
    EXPECT_EQ(FileWriteAll(f, tone.data(), uint32_t(tone.size())), 1);
    // The file is closed before the sound is requested, so the writing is over by the time the
    // layer looks for it.
    HandleClose(f);

    PropContext* old = PropGetCurrent();
    PropSetCurrent(PropGetDefault());
    SndSetDeviceType(kSndDeviceMute);
    SndInit(1);
    ASSERT_EQ(SndIsSoundOff(), 0u);
    AgentViewBindSoundLayer();
    HvLogLines log;
    // Voices are counted relative to this value, so any already there do not disturb the check.
    const uint32_t before = SndCountVoices();
    AgentSoundPlayToward({0, 0, 0}, {10, 0, 0}, 1.0f, 1);
    // AgentSoundPlayToward closes its handle before it returns, so this voice is already playing
    // without one.
    EXPECT_EQ(SndCountVoices(), before + 1);
    EXPECT_EQ(HvLogLines::Count(L"not found"), 0u);
    SndUpdate();
    // An update could have collected a voice whose handle is closed. It must keep playing until
    // its sound ends.
    EXPECT_EQ(SndCountVoices(), before + 1);
    AgentViewSetSoundCalls(nullptr);
    SndShutdown();
    PropSetCurrent(old);
}

} // namespace
