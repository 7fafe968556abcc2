// Animation sequence ids: letter codes, ids of (base, letter), the base table's lookup, the
// substitutes handed to the models before main, and the sequence queries over models written
// with the model tool.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Time.h"
#include "Engine/AgentView/AvSeq.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlSeq.h"
#include "tests/Model/ModelArchiveTest.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/HvLogLines.h"
#include "tools/mdl/MdlText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace agentview_av_seq_test {

namespace {

TEST(AvSeqIds, LetterCodesFollowTheTwentyThreeSymbolAlphabet) {
    const char* letters = "abcdefghijklmnopqrstuvwxyz";
    // 26 letters share the codes 0 to 22: k has the code of j (9), v that of q (15) and z that of
    // x (21). Ids made with such a pair of letters are therefore equal.
    const uint32_t want[26] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  9,  10, 11,
                               12, 13, 14, 15, 16, 17, 18, 19, 15, 20, 21, 22, 21};
    for (int i = 0; i < 26; ++i) EXPECT_EQ(AvSeqLetterCode(letters[i]), want[i]) << letters[i];
    // The stance letters.
    const uint32_t stance[8] = {1, 7, 20, 17, 19, 18, 14, 3};
    // Read back through the alphabet, the expected codes are the letters b, h, w, s, u, t, p, d.
    // Their order matters, as the substitute pairs are produced in it.
    for (uint32_t i = 0; i < kAvSeqStanceCount; ++i) EXPECT_EQ(AvSeqLetterCode(kAvSeqStanceLetters[i]), stance[i]);
}

TEST(AvSeqIds, IdsOfBaseAndLetter) {
    // (base x 23 + code - 0x20000000) mod 2^32, worked by hand.
    const struct {
        uint32_t base;
        char letter;
        uint32_t id;
    } cases[] = {
        {0x337C96C1, 'b', 0x80318B58}, {0x337C96C1, 'd', 0x80318B5A}, {0x34D2901F, 'h', 0x9EEAF2D0},
        {0x365BE353, 'w', 0xC2416C89}, {0x9F04883F, 'z', 0x29683DBE}, {0x00000000, 'a', 0xE0000000},
        {0xFFFFFFFF, 'y', 0xDFFFFFFF}, {0x3001EFF5, 'p', 0x302C8F11},
    };
    for (auto c : cases) EXPECT_EQ(AvSeqMakeId(c.base, c.letter), c.id) << std::hex << c.base << " " << c.letter;
}

TEST(AvSeqLookup, GivesTheFallbacksOfTableRowsAndNoneElse) {
    // Column 0 returns the base itself, even for 0x12345678, which is no row. Columns 1 and 2
    // return the row's fallbacks, or kAvSeqNone when the row or the fallback is missing.
    const struct {
        uint32_t base, column, want;
    } cases[] = {
        {0x337C96C1, 0, 0x337C96C1}, {0x337C96C1, 1, 0x3712868A}, {0x337C96C1, 2, kAvSeqNone},
        {0x34D2901F, 1, 0x337C96C1}, {0x34D2901F, 2, 0x3712868A}, {0x33E47BF0, 1, kAvSeqNone},
        {0x365BE353, 2, 0x337428C9}, {0x12345678, 0, 0x12345678}, {0x12345678, 1, kAvSeqNone},
        {0x12345678, 2, kAvSeqNone}, {kAvSeqNone, 1, kAvSeqNone},  {0x9F04883F, 1, kAvSeqNone},
    };
    for (auto c : cases) EXPECT_EQ(AvSeqLookup(c.base, c.column), c.want) << std::hex << c.base << " " << c.column;
    // Every row is found, whatever its slot's collisions.
    const AvSeqBase* rows = AvSeqBaseTable();
    std::set<uint32_t> bases;
    for (uint32_t i = 0; i < kAvSeqBaseCount; ++i) {
        bases.insert(rows[i].base);
        EXPECT_EQ(AvSeqLookup(rows[i].base, 1), rows[i].fallback1) << i;
        EXPECT_EQ(AvSeqLookup(rows[i].base, 2), rows[i].fallback2) << i;
    }
    // Bases must be unique: of two rows with the same base a lookup could reach only one.
    EXPECT_EQ(bases.size(), kAvSeqBaseCount);
}

// The case names are repeated as strings in HvExpectAsserts below, so both places must be renamed
// together.
HV_CHILD_CASE(AvSeqLookupColumnThree) { AvSeqLookup(0x337C96C1, 3); }
HV_CHILD_CASE(AvSeqLetterNotALetter) { AvSeqLetterCode('A'); }

TEST(AvSeqLookup, AColumnAboveTwoOrAWrongLetterIsAnErrorOfTheCaller) {
    HvExpectAsserts({{"AvSeqLookupColumnThree", "AvSeq", 20}, {"AvSeqLetterNotALetter", "AvSeq", 10}});
}

struct Recorded {
    int calls = 0;
    std::vector<uint32_t> pairs;
};
// Global because the callback is a plain function pointer and has no context argument. The test
// resets it before use.
Recorded s_recorded;
void Record(uint32_t count, const uint32_t* pairs) {
    ++s_recorded.calls;
    // The count is in pairs, so twice as many words are read. A second call would replace the
    // first one's pairs, which is why the calls are counted too.
    s_recorded.pairs.assign(pairs, pairs + 2 * count);
}

TEST(AvSeqSubstitutes, EightPairsOfEveryRowWithASubstituteInOneCall) {
    s_recorded = {};
    AvSeqRegisterSubstitutes(&Record);
    EXPECT_EQ(s_recorded.calls, 1);
    // 296 pairs are 37 rows with a substitute times 8 stance letters.
    ASSERT_EQ(s_recorded.pairs.size(), 2u * 296u);
    EXPECT_EQ(s_recorded.pairs[0], 0x80318B58u); // row 0 with the letter b
    EXPECT_EQ(s_recorded.pairs[1], 0x9F04883Fu);
    // Rows in table order, the letters in stance order; rows without a substitute give none.
    size_t k = 0;
    const AvSeqBase* rows = AvSeqBaseTable();
    for (uint32_t i = 0; i < kAvSeqBaseCount; ++i) {
        // Skipped rows leave k where it is, so the next row with a substitute is compared with the
        // next recorded pair.
        if (rows[i].substitute == kAvSeqNone) continue;
        for (uint32_t l = 0; l < kAvSeqStanceCount; ++l, k += 2) {
            ASSERT_LT(k + 1, s_recorded.pairs.size());
            EXPECT_EQ(s_recorded.pairs[k], AvSeqMakeId(rows[i].base, kAvSeqStanceLetters[l])) << i << " " << l;
            EXPECT_EQ(s_recorded.pairs[k + 1], rows[i].substitute);
        }
    }
    // Nothing is left over after the last row.
    EXPECT_EQ(k, s_recorded.pairs.size());
}

// Sequence ids 1 to 10 (indexes 0 to 9), id 20 three times from index 10, then the common
// substitute. Id 1 lasts half a second and has events of keys 8, 6 and 8 again.
const char kModel[] = R"(geometry
  signature 0x50
end
animation
  signature 0x50
  bone 0 0 0 flags=0x0
  event 30000 8
  event 45000 6
  event 60000 8
  sequence 1 0 50000 0 3 0 0
  sequence 2 0 10000 0 0 0 0
  sequence 3 0 10000 0 0 0 0
  sequence 4 0 10000 0 0 0 0
  sequence 5 0 10000 0 0 0 0
  sequence 6 0 10000 0 0 0 0
  sequence 7 0 10000 0 0 0 0
  sequence 8 0 10000 0 0 0 0
  sequence 9 0 10000 0 0 0 0
  sequence 10 0 10000 0 0 0 0
  sequence 20 0 20000 0 0 0 0
  sequence 20 0 25000 0 0 0 0
  sequence 20 0 30000 0 0 0 0
  sequence 0x9F04883F 0 70000 0 0 0 0
end
)";

uint32_t Now() { return 1000; }
uint64_t FileTime() { return 0; }
// The time never moves, so the model's timing does not depend on the machine. The table has to
// outlive the fixture's use of it, hence the static storage.
const TimeClockSource kClock = {&Now, &FileTime};

class AvSeqModelTest : public ModelArchiveTest {
protected:
    void SetUp() override {
        ModelArchiveTest::SetUp();
        TimeSetClockSource(&kClock);
        MdlDescription d;
        std::string error;
        ASSERT_TRUE(MdlParse(kModel, &d, &error)) << error;
        const MdlBytes file = MdlBuildDescription(d);
        Store(kId, MDL_STREAM_STORED_MODEL, file);
        ASSERT_EQ(MdlBloat(kId, uint32_t(file.size()), file.data(), nullptr), kMdlBloatDone);
        // Opened after storing and bloating, so the check below concerns the loading of the model
        // alone.
        HvLogLines log;
        model = ModelCreateAt(Packed(kId).c_str(), {0, 0, 0});
        EXPECT_TRUE(HvLogLines::Lines().empty()) << "the model loads";
    }
    // The model is closed before the archive fixture goes down, and the fixed clock stays in place
    // until both are done.
    void TearDown() override {
        HandleClose(reinterpret_cast<HandleRecord*>(model));
        ModelArchiveTest::TearDown();
        TimeSetClockSource(nullptr);
    }
    static constexpr FileId kId = 0x71;
    HModel model = HModel::None;
};

TEST_F(AvSeqModelTest, TheModelsPlayTheSubstituteRegisteredBeforeMain) {
    // The playing sequence is read from the instance behind the handle.
    ModelInstance* m = ModelFromHandle(model);
    // No sequence of these ids: the substitute of their base row plays.
    for (char letter : {'b', 'd', 'p'}) {
        // For b the id is 0x80318B58, which the model lacks. The registered pair leads to
        // 0x9F04883F, the model's last sequence.
        ModelPlaySequence(model, AvSeqMakeId(0x337C96C1, letter), kModelPlayCut);
        ASSERT_NE(m->current.record, nullptr);
        EXPECT_EQ(m->current.record->id, 0x9F04883Fu) << letter;
    }
    // A base without a substitute (row 4): the model's first sequence.
    ModelPlaySequence(model, AvSeqMakeId(0x33E47BF0, 'b'), kModelPlayCut);
    EXPECT_EQ(m->current.record->id, 1u);
}

TEST_F(AvSeqModelTest, VariantsChooseAmongTheSequencesOfOneId) {
    // Indexes count the sequence lines from 0, so the three of id 20 are 10, 11 and 12. Variant 5
    // gives (5 - 1) mod 3 = 1, hence 11. With one sequence every variant ends at the same index,
    // and an unknown id gives -1.
    const struct {
        uint32_t id, variant;
        int32_t want;
    } cases[] = {
        {20, 1, 10}, {20, 2, 11}, {20, 3, 12}, {20, 4, 10}, {20, 5, 11}, // (variant - 1) mod 3
        {7, 0, 6},   {7, 9, 6},                                          // one sequence
        {11, 0, -1}, {11, 2, -1},                                        // none
    };
    for (auto c : cases) EXPECT_EQ(AvSeqChooseVariant(model, c.id, c.variant), c.want) << c.id << " " << c.variant;
    // Variant 0 picks at random among the three, each of them in time.
    PropContext* ctx = PropContextCreate(PropInteractive);
    PropSetCurrent(ctx);
    // The fixed seed makes the 200 draws repeat on each run, so the check that all three variants
    // turn up cannot fail by chance.
    RandomSeed(7, 9);
    std::set<int32_t> seen;
    for (int i = 0; i < 200; ++i) {
        const int32_t v = AvSeqChooseVariant(model, 20, 0);
        ASSERT_GE(v, 10);
        ASSERT_LE(v, 12);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 3u);
    PropSetCurrent(nullptr);
    PropContextDestroy(ctx);
}

TEST_F(AvSeqModelTest, DurationsAndEventTimes) {
    const float inf = INFINITY;
    // Index -1, the answer for an id without sequences, counts as one second. The others divide
    // the length by 100000: 50000 gives 0.5 and 30000 gives 0.3.
    EXPECT_FLOAT_EQ(AvSeqGetDuration(model, -1), 1.0f);
    EXPECT_FLOAT_EQ(AvSeqGetDuration(model, 0), 0.5f);
    EXPECT_FLOAT_EQ(AvSeqGetDuration(model, 12), 0.3f);
    // Key 8 finds the event at 30000, not the later one at 60000, which lies past the sequence's
    // end at 50000. Key 0x108 must not match 8 through its low byte. Sequence 1 ends at 10000,
    // before the first event.
    const struct {
        int32_t index;
        uint32_t key;
        float want;
    } cases[] = {
        {0, 8, 0.3f}, {0, 6, 0.45f}, {0, 7, inf}, {0, 0x108, inf}, {1, 8, inf}, {-1, 8, inf}, {99, 8, inf},
    };
    for (auto c : cases) {
        const float t = AvSeqGetEventTime(model, c.index, c.key);
        // Infinity is compared exactly, because EXPECT_FLOAT_EQ allows a few units in the last
        // place and would take the largest finite float for it.
        if (std::isinf(c.want)) {
            EXPECT_EQ(t, c.want) << c.index << " " << c.key;
        } else {
            EXPECT_FLOAT_EQ(t, c.want) << c.index << " " << c.key;
        }
    }
}

TEST_F(AvSeqModelTest, AModelWithoutSequencesAnswersWithoutAsserting) {
    HvLogLines log;
    HModel missing = ModelCreateAt(L"nowhere\\gone.mdl", {0, 0, 0});
    EXPECT_EQ(AvSeqChooseVariant(missing, 20, 0), -1);
    // Without a loaded model the duration is 0, unlike the one second given for index -1 on a
    // model that has sequences.
    EXPECT_FLOAT_EQ(AvSeqGetDuration(missing, 0), 0.0f);
    EXPECT_EQ(AvSeqGetEventTime(missing, 0, 8), INFINITY);
    HandleClose(reinterpret_cast<HandleRecord*>(missing));
}

} // namespace

} // namespace agentview_av_seq_test
