// Model sequences: lookup with substitutes, slot advance with its event windows, blends, timed
// overlays, deformers and children that follow their parent.
#include "Base/rtl/Time.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlSeq.h"
#include "tests/Model/ModelArchiveTest.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvLogLines.h"
#include "tools/mdl/MdlText.h"
#include "Engine/Model/MdlTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace model_mdl_seq_test {

namespace {

// Nothing in these tests changes this value, so the clock stands still and sequence time moves
// through the steps handed to ModelAdvanceSequences.
uint32_t s_now = 1000;
uint32_t Now() { return s_now; }
uint64_t FileTime() { return 0; }
const TimeClockSource kClock = {&Now, &FileTime};

// Sequences: id 3 three times (the first loops from 10000), 7 long and plain, 9 empty, 0x20 with
// a loop start at its end; bone sets for 7 (bones 0 and 1, sub-key 0) and 0x20 (bone 1).
const char kModel[] = R"(geometry
  signature 0x50
end
animation
  signature 0x50
  link 0x8EBF 0 0 0 0 0
  link 5 0 0 8 0 0
  bone 0 0 0 flags=0x0
  bone 0 0 0 flags=0x0
  sequence 3 0 30000 0 0 11 10000
  sequence 3 0 5000 0 0 12 0
  sequence 3 0 5000 0 0 13 0
  sequence 7 0 100000 0 0 0 0
  sequence 9 40000 40000 0 0 0 0
  sequence 0x20 0 10000 0 0 0 10000
  boneset 0 7 0 2 1
  boneset 0 0x20 0 2
end
)";

class MdlSeqTest : public ModelArchiveTest {
protected:
    // The description is parsed, built into a model file, stored under kId and then expanded;
    // MdlBloat must report kMdlBloatDone before Make can create instances by the packed name.
    void SetUp() override {
        ModelArchiveTest::SetUp();
        TimeSetClockSource(&kClock);
        ModelSetKeepCache(1);
        MdlDescription d;
        std::string error;
        ASSERT_TRUE(MdlParse(kModel, &d, &error)) << error;
        const MdlBytes file = MdlBuildDescription(d);
        Store(kId, MDL_STREAM_STORED_MODEL, file);
        ASSERT_EQ(MdlBloat(kId, uint32_t(file.size()), file.data(), nullptr), kMdlBloatDone);
        name = Packed(kId);
    }
    void TearDown() override {
        for (HModel m : handles) HandleClose(reinterpret_cast<HandleRecord*>(m));
        // A second ModelSetSequenceSubstitutes without a clear between stops the program, as
        // ModelSubstitutesTwice shows, so a table left here would end the run at the next test
        // that sets one.
        ModelClearSequenceSubstitutes();
        ModelSetKeepCache(0);
        ModelArchiveTest::TearDown();
        TimeSetClockSource(nullptr);
    }
    HModel Make() {
        HModel m = ModelCreateAt(name.c_str(), {0, 0, 0});
        handles.push_back(m);
        return m;
    }
    // Turns a slot's record pointer into its place in the sequence table, in the order of kModel:
    // 0 to 2 are id 3, 3 is id 7, 4 is id 9 and 5 is id 0x20. An empty slot gives 0xFFFFFFFF. The
    // slot must belong to m, as the difference has a meaning just within one array.
    static uint32_t Index(ModelInstance* m, const ModelSequenceSlot& s) {
        return s.record ? uint32_t(s.record - m->animation->data.sequences.data()) : 0xFFFFFFFFu;
    }
    static constexpr FileId kId = 0x61;
    std::wstring name;
    std::vector<HModel> handles;
};

using Windows = std::vector<std::pair<int32_t, int32_t>>;
// Event callback: context is the caller's Windows list, and each call appends one stretch of time,
// so a wrap shows as two entries in the order played.
void Record(void* context, const ModelSequenceRec*, int32_t from, int32_t to) {
    static_cast<Windows*>(context)->push_back({from, to});
}

// At exit the substitute table goes (its exit step, registered after this printer, runs first).
void PrintSubstitutesLeft() { std::printf("substitutes left at exit: %u\n", unsigned(ModelSequenceSubstituteCount())); }

HV_CHILD_CASE(ModelSubstitutesAtExit) {
    ModelClearSequenceSubstitutes();
    std::atexit(&PrintSubstitutesLeft);
    const uint32_t pairs[] = {10, 20, 11, 21, 12, 0xFFFFFFFFu};
    ModelSetSequenceSubstitutes(3, pairs);
    std::printf("substitutes in use: %u\n", unsigned(ModelSequenceSubstituteCount()));
    std::fflush(stdout);
    std::exit(0); // the process's own end, exit steps included
}

TEST(ModelSubstitutes, TheTableIsFreedAtExit) {
    const HvChildResult r = HvRunChild("ModelSubstitutesAtExit");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("substitutes in use: 3"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("substitutes left at exit: 0"), std::string::npos) << r.output;
}

TEST(ModelSlot, AdvancesWrapsAndStops) {
    // {start, end, loop start, flags, time, step} -> {time, moved, windows}
    struct Case {
        int32_t start, end, loop;
        uint32_t flags;
        int32_t time, step;
        int32_t want;
        // This is 0 once a play-once slot rests at its end and for a range of no length, frozen or
        // not. A frozen slot with a real range reports 1 although its time stays and no window is
        // raised.
        uint32_t moved;
        Windows windows;
    } cases[] = {
        {0, 30000, 10000, 0, 29000, 3000, 12000, 1, {{29000, 30000}, {10000, 12000}}},
        {0, 30000, 10000, 0, 1000, 2000, 3000, 1, {{1000, 3000}}},
        {0, 30000, 0, 0, 25000, 50000, 15000, 1, {{25000, 30000}, {0, 15000}}},
        {0, 30000, 0, kModelPlayOnce, 29000, 3000, 30000, 1, {{29000, 30000}}},
        {0, 30000, 0, kModelPlayOnce, 30000, 3000, 30000, 0, {}},
        {0, 30000, 0, kModelPlayFrozen, 500, 3000, 500, 1, {}},
        {5, 5, 0, kModelPlayFrozen, 5, 3000, 5, 0, {}},
        {7, 7, 0, 0, 7, 3000, 7, 0, {}},
        // A loop that starts at its end has no length: it plays once.
        {0, 10000, 10000, 0, 9000, 3000, 10000, 1, {{9000, 10000}}},
        {0, 10000, 10000, 0, 10000, 3000, 10000, 0, {}},
    };
    // First row: 29000 + 3000 is 2000 past the end at 30000, so time resumes at the loop start,
    // 10000 + 2000 = 12000, and two windows come out. Third row: 25000 + 50000 is 45000 past the
    // end; a lap is 30000, so 15000 is left, and the whole lap skipped adds no window of its own.
    for (const Case& c : cases) {
        ModelSequenceRec r = {1, 0, c.start, c.end, 0, c.loop, 0, 0};
        ModelSequenceSlot slot = {c.flags, c.time, &r};
        Windows got;
        EXPECT_EQ(ModelSlotAdvance(&slot, c.step, &Record, &got), c.moved) << c.time << " " << c.step;
        EXPECT_EQ(slot.time, c.want) << c.time << " " << c.step;
        EXPECT_EQ(got, c.windows) << c.time << " " << c.step;
    }
}

TEST(ModelSlot, BlendShapeIsATrapezoid) {
    // A 0.25 s overlay with ramps of 0.05 s and 0.2 s.
    struct {
        int32_t elapsed;
        float want;
    } cases[] = {{0, 0.0f}, {2500, 0.5f}, {5000, 1.0f}, {10000, 0.75f}, {15000, 0.5f}, {25000, 0.0f}};
    // The rise is 2500 / 5000 = 0.5; the fall is the time left over its ramp, (25000 - 10000) /
    // 20000 = 0.75. The ramps add up to the whole length, so the weight touches 1 at 5000 and has
    // no flat top.
    for (auto c : cases) EXPECT_NEAR(ModelBlendShape(c.elapsed, 25000, 5000, 20000), c.want, 1e-5f) << c.elapsed;
}

TEST_F(MdlSeqTest, RangesInfoAndIds) {
    HModel m = Make();
    uint32_t count = 9, first = 9;
    ModelGetSequenceRange(m, 3, &count, &first);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(first, 0u);
    ModelGetSequenceRange(m, 8, &count, &first);
    EXPECT_EQ(count, 0u);
    ModelGetSequenceRange(m, 7, &count, &first);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(first, 3u);

    ModelSequenceInfo info;
    EXPECT_EQ(ModelGetSequenceInfo(m, 1, &info), 12u);
    EXPECT_EQ(info.id, 3u);
    // Times are in units of 1/100000 s: record 1 runs from 0 to 5000, which is 0.05 s.
    EXPECT_NEAR(info.duration, 0.05f, 1e-6f);
    {
        HvLogLines log;
        // An index past the table is logged and answered with 11, the value record 0 carries,
        // where index 1 gave 12.
        EXPECT_EQ(ModelGetSequenceInfo(m, 99, &info), 11u);
        EXPECT_EQ(HvLogLines::Count(L"Attempt to query invalid sequence 99"), 1u);
    }
    Array<uint32_t> ids;
    ModelGetSequenceIds(m, &ids);
    EXPECT_EQ(std::vector<uint32_t>(ids.Data(), ids.Data() + ids.Count()),
              (std::vector<uint32_t>{3, 3, 3, 7, 9, 0x20}));
    uint32_t n = 5;
    EXPECT_EQ(ModelGetSequenceEventData(m, 99, &n), nullptr);
    EXPECT_EQ(n, 0u);
}

TEST_F(MdlSeqTest, UnknownIdsPlayTheirSubstituteOrTheFirstSequence) {
    // 100 leads to id 7 at index 3. 101 has the substitute 0xFFFFFFFF and 102 leads to 555, an id
    // the model lacks; both end at index 0, as does 103, which has no pair.
    const uint32_t pairs[] = {100, 7, 101, 0xFFFFFFFFu, 102, 555};
    ModelSetSequenceSubstitutes(3, pairs);
    HModel m = Make();
    ModelInstance* x = ModelFromHandle(m);
    struct {
        uint32_t id, index;
    } cases[] = {{7, 3}, {100, 3}, {101, 0}, {102, 0}, {103, 0}, {9, 4}};
    for (auto c : cases) {
        ModelPlaySequence(m, c.id, kModelPlayCut);
        EXPECT_EQ(Index(x, x->current), c.index) << c.id;
    }
}

TEST_F(MdlSeqTest, ChangesBlendOverAFifthOfASecond) {
    HModel m = Make();
    ModelInstance* x = ModelFromHandle(m);
    ModelPlaySequence(m, 9, kModelPlayCut); // the empty one, so the seam blend stays out
    ModelPlaySequence(m, 7, 0);
    EXPECT_EQ(Index(x, x->blendSource), 4u);
    // The weight belongs to the blend source, the sequence being left: it starts at 1 and falls to
    // 0 over 20000 units, so 5000 units leave 1 - 5000 / 20000 = 0.75.
    EXPECT_FLOAT_EQ(ModelBlendWeightNow(x), 1.0f);
    EXPECT_NEAR(ModelAdvanceSequences(x, 5000, nullptr, nullptr), 0.75f, 1e-5f);
    EXPECT_NEAR(ModelAdvanceSequences(x, 5000, nullptr, nullptr), 0.5f, 1e-5f);
    // A second change 0.1 s after the first finds its blend at 0.5: the blend source stays.
    ModelPlaySequence(m, 0x20, 0);
    EXPECT_EQ(Index(x, x->blendSource), 4u);
    EXPECT_EQ(Index(x, x->current), 5u);
    // The fade begun by the change to 7 had 10000 units left, and this step ends it. Had the
    // change to 0x20 started a new one, the weight here would be 0.5.
    EXPECT_NEAR(ModelAdvanceSequences(x, 10000, nullptr, nullptr), 0.0f, 1e-5f);
    EXPECT_EQ(x->blendDuration, 0);
    // Now no blend runs: the next change fades the old sequence out again.
    ModelPlaySequence(m, 7, 0);
    EXPECT_EQ(Index(x, x->blendSource), 5u);
    EXPECT_EQ(x->blendDuration, kModelBlendUnits);
    // Flags 0x2 cut at once.
    ModelPlaySequence(m, 3, kModelPlayCut);
    EXPECT_EQ(x->blendDuration, 0);
    EXPECT_FLOAT_EQ(ModelBlendWeightNow(x), 0.0f);
}

TEST_F(MdlSeqTest, FlagsOnlyReplacesThePlayFlagsAndKeepsTheTime) {
    HModel m = Make();
    ModelInstance* x = ModelFromHandle(m);
    ModelPlaySequence(m, 7, kModelPlayCut);
    ModelAdvanceSequences(x, 1234, nullptr, nullptr);
    ModelPlaySequence(m, 7, kModelPlayFlagsOnly | kModelPlayFrozen);
    EXPECT_EQ(x->current.time, 1234);
    EXPECT_EQ(x->current.playFlags, kModelPlayFlagsOnly | kModelPlayFrozen);
    ModelAdvanceSequences(x, 1000, nullptr, nullptr);
    EXPECT_EQ(x->current.time, 1234);
    ModelPlaySequence(m, 7, kModelPlayFromEnd | kModelPlayCut);
    EXPECT_EQ(x->current.time, 100000);
}

TEST_F(MdlSeqTest, ALongPlainLoopIsBlendedWithItsOtherEndAtTheSeam) {
    HModel m = Make();
    ModelInstance* x = ModelFromHandle(m);
    ModelPlaySequence(m, 7, kModelPlayCut);
    EXPECT_FLOAT_EQ(ModelAdvanceSequences(x, 0, nullptr, nullptr), 0.0f); // a cut slot has no seam blend
    // Changes the flags without touching the time, which drops the cut flag and so lets the seam
    // blend in while the slot still stands at 0.
    ModelPlaySequence(m, 7, kModelPlayFlagsOnly);
    EXPECT_NEAR(ModelAdvanceSequences(x, 0, nullptr, nullptr), 0.5f, 1e-5f);
    EXPECT_EQ(x->blendSource.time, 100000);
    // The seam weight is 0.5 at the start of the loop, 0.25 at 5000 units from it and 0 in the
    // middle at 50000. The last step reaches 95000, 5000 before the end, and the blend source has
    // changed from the end time, 100000, to the start time, 0.
    EXPECT_NEAR(ModelAdvanceSequences(x, 5000, nullptr, nullptr), 0.25f, 1e-5f);
    EXPECT_FLOAT_EQ(ModelAdvanceSequences(x, 45000, nullptr, nullptr), 0.0f);
    EXPECT_NEAR(ModelAdvanceSequences(x, 45000, nullptr, nullptr), 0.25f, 1e-5f);
    EXPECT_EQ(x->blendSource.time, 0);
}

TEST_F(MdlSeqTest, ATimedOverlayRisesAndFalls) {
    HModel m = Make();
    ModelInstance* x = ModelFromHandle(m);
    ModelPlaySequence(m, 9, kModelPlayCut);
    // The second argument is an index into the sequence table, not an id: 3 is the sequence with
    // id 7, while id 3 would begin at index 0. The start of 0.01 s becomes time 1000.
    ModelPlayTimedSequence(m, 3, 0.01f, 0.25f, 0.05f, 0.2f, 1.0f);
    EXPECT_TRUE(x->flags & kModelTimedOverlay);
    EXPECT_EQ(Index(x, x->blendSource), 3u);
    EXPECT_EQ(x->blendSource.time, 1000);
    // A second overlay while one plays is ignored.
    ModelPlayTimedSequence(m, 0, 0, 0.25f, 0.05f, 0.2f, 1.0f);
    EXPECT_EQ(Index(x, x->blendSource), 3u);
    const struct {
        int32_t step;
        float want;
    } steps[] = {{2500, 0.5f}, {2500, 1.0f}, {5000, 0.75f}, {5000, 0.5f}, {5000, 0.25f}, {5000, 0.0f}};
    // The steps add up to 2500, 5000, 10000, 15000, 20000 and 25000 and trace the shape tested in
    // BlendShapeIsATrapezoid. On the last one the overlay has run out and its flag goes.
    for (auto s : steps) EXPECT_NEAR(ModelAdvanceSequences(x, s.step, nullptr, nullptr), s.want, 1e-5f);
    EXPECT_FALSE(x->flags & kModelTimedOverlay);
}

TEST_F(MdlSeqTest, DeformersFollowTheBoneSets) {
    HModel m = Make();
    ModelInstance* x = ModelFromHandle(m);
    // The bone set for 7 names two bones, so one call makes two slots; the weight of 2.0 asked for
    // is held at 1.
    ModelPlayDeformer(m, 7, 2.0f, 0);
    ASSERT_EQ(ModelDeformerCount(x), 2u);
    EXPECT_EQ(ModelDeformers(x)[0].bone, 0u);
    EXPECT_EQ(ModelDeformers(x)[1].bone, 1u);
    EXPECT_FLOAT_EQ(ModelDeformers(x)[0].weight, 1.0f);
    ModelAdvanceSequences(x, 500, nullptr, nullptr);
    ModelPlayDeformer(m, 0x20, 0.5f, kModelPlayOnce);
    ASSERT_EQ(ModelDeformerCount(x), 3u);
    EXPECT_EQ(ModelDeformers(x)[1].bone, 1u);
    EXPECT_EQ(ModelDeformers(x)[2].bone, 1u);
    // Again for the same id: the slots are updated, not added.
    ModelPlayDeformer(m, 7, 1.0f, 0);
    EXPECT_EQ(ModelDeformerCount(x), 3u);
    EXPECT_EQ(ModelDeformers(x)[0].time, 0);
    ModelSetDeformerPosition(m, 7, 1.5f);
    EXPECT_EQ(ModelDeformers(x)[0].time, 100000);
    // The play-once deformer ends and goes.
    ModelAdvanceSequences(x, 20000, nullptr, nullptr);
    ModelAdvanceSequences(x, 1000, nullptr, nullptr);
    EXPECT_EQ(ModelDeformerCount(x), 2u);
    ModelStopDeformer(m, 7);
    EXPECT_EQ(ModelDeformerCount(x), 0u);
    HvLogLines log;
    // Id 3 is in the model but has no bone set, while id 8 is not in the model at all; each logs
    // its own line.
    ModelPlayDeformer(m, 3, 1.0f, 0);
    ModelPlayDeformer(m, 8, 1.0f, 0);
    EXPECT_EQ(HvLogLines::Count(L"has no deformers for sequence 0x3:0"), 1u);
    EXPECT_EQ(HvLogLines::Count(L"has no deformers for sequence 0x8"), 1u);
}

TEST_F(MdlSeqTest, ChildrenFollowTheirParent) {
    HModel parent = Make(), child = Make(), own = Make();
    ModelInstance* p = ModelFromHandle(parent);
    ModelInstance* c = ModelFromHandle(child);
    ModelInstance* o = ModelFromHandle(own);
    ModelPlaySequence(parent, 7, kModelPlayCut);
    // The child takes up the parent's sequence on attaching, without a play call of its own; the
    // other one, linked with kModelLinkOwnSequences, stays at index 0.
    ModelAttach(parent, 5, child, 0);
    ModelAttach(parent, 5, own, kModelLinkOwnSequences);
    EXPECT_EQ(Index(c, c->current), 3u);
    EXPECT_EQ(c->current.playFlags, 2u);
    EXPECT_EQ(Index(o, o->current), 0u);
    ModelPlaySequence(parent, 0x20, kModelPlayOnce);
    EXPECT_EQ(Index(c, c->current), 5u);
    EXPECT_EQ(c->current.playFlags, 2u); // the child keeps its own play flags
    EXPECT_EQ(Index(o, o->current), 0u);
    // Played as an overlay on the parent, index 3 becomes the child's current sequence.
    ModelPlayTimedSequence(parent, 3, 0, 0.1f, 0, 0, 1.0f);
    EXPECT_EQ(Index(c, c->current), 3u);
    (void)p;
}

} // namespace

namespace {

HV_CHILD_CASE(ModelViewPopOfTheLastEntry) {
    ModelViewPop();
}
HV_CHILD_CASE(ModelViewPushPastNine) {
    for (int i = 0; i < 9; ++i) ModelViewPush();
}
HV_CHILD_CASE(ModelSubstitutesTwice) {
    const uint32_t pairs[] = {1, 2};
    ModelSetSequenceSubstitutes(1, pairs);
    ModelSetSequenceSubstitutes(1, pairs);
}

// Misuse by the program's own callers stops it.
TEST(ModelSequenceMisuse, StopsTheProgram) {
    // Each name is an HV_CHILD_CASE above: an assert that stops the program would otherwise end
    // the test run itself.
    HvExpectAsserts({{"ModelViewPopOfTheLastEntry", "MdlFrame", 101},
                     {"ModelViewPushPastNine", "MdlFrame", 100},
                     {"ModelSubstitutesTwice", "MdlSeq", 100}});
}

} // namespace

} // namespace model_mdl_seq_test
