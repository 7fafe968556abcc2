// Reading expanded animation chunks: what a tool-made model loads as, the load error codes of
// damaged chunks (every cut, a trailing byte, event ranges, sound sequences, key times), the
// static rule and the impostor distance.
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlLoad.h"
#include "tests/Model/ModelTestSupport.h"
#include "Engine/Model/MdlSkeleton.h"
#include "tests/support/HvFuzz.h"
#include "tools/mdl/MdlText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

MdlBytes Expanded(const std::string& text) {
    MdlDescription d;
    std::string error;
    EXPECT_TRUE(MdlParse(text, &d, &error)) << error;
    ModelExpanded x = ModelTestExpand(MdlBuildDescription(d));
    EXPECT_EQ(x.ok, 1u);
    return x.bloated[4001];
}

// One bone with two rotation keys (times 0 and 500), one event, one sequence, one sound.
// Offsets: header 0, bounds 88, bone head 104, key counts 120, rotation times 126 and 130,
// events 166, sequences 171, sound sequence numbers 194.
const char kSmall[] = R"(animation
  signature 0x10
  bounds 0 10 72 0
  bone 0 0 0 flags=0x0
    r 0 32768 32768 32768
    r 500 40960 32768 32768
  event 100 3
  sequence 7 0 1000 0 1 0 0
  sound 0 7 0 0 300 0 0 3
end
)";

void Put32(MdlBytes* b, size_t offset, uint32_t v) { std::memcpy(b->data() + offset, &v, 4); }

TEST(ModelAnimationParse, AToolMadeModelLoads) {
    const MdlBytes chunk = Expanded(kSmall);
    ModelAnimationData a;
    ASSERT_EQ(ModelAnimationParse(chunk.data(), uint32_t(chunk.size()), &a), 0u);
    EXPECT_EQ(a.signature, 0x10u);
    ASSERT_EQ(a.sequences.size(), 1u);
    EXPECT_EQ(a.sequences[0].id, 7u);
    EXPECT_EQ(a.sequences[0].eventCount, 1u);
    ASSERT_EQ(a.events.size(), 1u);
    EXPECT_EQ(a.events[0].kind, 3);
    EXPECT_FLOAT_EQ(a.events[0].time, 0.001f);
    EXPECT_EQ(a.bones.size(), 1u);
    EXPECT_EQ(a.soundCount, 1u);
    EXPECT_EQ(a.flags & kModelAnimFlagAnimated, kModelAnimFlagAnimated); // the bone has keys
    for (const ModelBoundsRec& b : a.bounds) EXPECT_FLOAT_EQ(b.top, 72.0f); // slot 0 fills the others
    EXPECT_FLOAT_EQ(a.impostorDistance, 3000.0f);

    // The examples: a model without bones has no animation to load.
    for (unsigned i = 0; i < kModelExampleCount; ++i) {
        MdlDescription d;
        std::string error;
        ASSERT_TRUE(MdlParse(kModelExamples[i].text, &d, &error));
        MdlBytes c = ModelTestExpand(MdlBuildDescription(d)).bloated[4001];
        ModelAnimationData e;
        const bool bones = std::string(kModelExamples[i].text).find("\n  bone ") != std::string::npos;
        EXPECT_EQ(ModelAnimationParse(c.data(), uint32_t(c.size()), &e), bones ? 0u : 12u) << kModelExamples[i].name;
    }
}

TEST(ModelAnimationParse, DamagedChunksGiveTheirCodes) {
    const MdlBytes good = Expanded(kSmall);
    struct Case {
        const char* what;
        MdlBytes chunk;
        uint32_t code;
    };
    std::vector<Case> cases;
    MdlBytes b = good;
    Put32(&b, 0, 37);
    cases.push_back({"version", b, 6});
    cases.push_back({"three bytes", MdlBytes(good.begin(), good.begin() + 3), 6});
    cases.push_back({"header cut", MdlBytes(good.begin(), good.begin() + 87), 3});
    b = good;
    Put32(&b, 126, 600); // the first rotation time above the second
    Put32(&b, 130, 100);
    cases.push_back({"decreasing key times", b, 12});
    b = good;
    b[171 + 1 + 3 * 4 + 1] = 2; // end event beyond the one event
    cases.push_back({"sequence events", b, 8});
    b = good;
    Put32(&b, 171 + 23, 1); // sound tied to sequence number 1 of 1
    cases.push_back({"sound sequence", b, 25});
    b = good;
    Put32(&b, 24, 0); // no sequences
    cases.push_back({"no sequences", b, 8});
    for (const Case& c : cases) {
        ModelAnimationData a;
        a.signature = 99;
        EXPECT_EQ(ModelAnimationParse(c.chunk.data(), uint32_t(c.chunk.size()), &a), c.code) << c.what;
        EXPECT_EQ(a.signature, 0u) << c.what;
        EXPECT_FLOAT_EQ(a.bounds[0].radius, 36.0f);
        EXPECT_TRUE(a.sequences.empty());
    }
    // Bytes after the event pairs are left unread: the chunk loads as it would without them.
    b = good;
    b.push_back(0);
    ModelAnimationData trailing;
    EXPECT_EQ(ModelAnimationParse(b.data(), uint32_t(b.size()), &trailing), 0u);
    EXPECT_EQ(trailing.sequences.size(), 1u);
    // Every cut fails with a code and reads nothing past the cut (the copy has no slack).
    for (size_t n = 4; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + n);
        ModelAnimationData a;
        EXPECT_NE(ModelAnimationParse(cut.data(), uint32_t(n), &a), 0u) << n;
    }
}

TEST(ModelAnimationParse, AModelThatCannotMoveIsNotAnimated) {
    const char* still = "animation\n  bounds 0 500 100 0\n  bone 0 0 0 flags=0x0\n  sequence 1 0 10 0 0 0 0\nend\n";
    MdlBytes chunk = Expanded(still);
    ModelAnimationData a;
    ASSERT_EQ(ModelAnimationParse(chunk.data(), uint32_t(chunk.size()), &a), 0u);
    EXPECT_EQ(a.flags & kModelAnimFlagAnimated, 0u);
    EXPECT_FLOAT_EQ(a.impostorDistance, ModelImpostorDistance(500, 100));
    // A second sequence makes it animated.
    chunk = Expanded("animation\n  bone 0 0 0 flags=0x0\n  sequence 1 0 10 0 0 0 0\n  sequence 2 0 10 0 0 0 0\nend\n");
    ASSERT_EQ(ModelAnimationParse(chunk.data(), uint32_t(chunk.size()), &a), 0u);
    EXPECT_EQ(a.flags & kModelAnimFlagAnimated, kModelAnimFlagAnimated);
    EXPECT_FLOAT_EQ(a.bounds[0].radius, 36.0f); // no bounds records: the defaults
}

TEST(ModelAnimationParse, DamagedChunksNeverIndexOutsideTheirRecords) {
    std::string text = "animation\n  signature 0x2002\n  bounds 0 1.5 6 0\n  palette 0x1\n  bone 0 0 0 flags=0x0\n"
                       "  bone 0 0 3 flags=0x1\n    r 0 32768 32768 32768\n    r 50000 40960 32768 32768\n"
                       "  event 10 1\n  event 20 2\n  sequence 10 0 100000 0 2 0 0\n  sequence 20 100000 200000 1 2 0 0\n"
                       "  sound 50000 10 0 0 300 0 0 3\nend\n";
    const MdlBytes sample = Expanded(text);
    ModelAnimationData a;
    ASSERT_EQ(ModelAnimationParse(sample.data(), uint32_t(sample.size()), &a), 0u);
    HvFuzz fuzz(0x6d646c41);
    for (uint32_t i = 0; i < fuzz.Iterations(600); ++i) {
        MdlBytes bytes = fuzz.Mutate(sample);
        SCOPED_TRACE(fuzz.Describe(i));
        if (ModelAnimationParse(bytes.data(), uint32_t(bytes.size()), &a) == 0) {
            for (const ModelSequenceRec& q : a.sequences) EXPECT_LE(uint64_t(q.firstEvent) + q.eventCount, a.events.size());
            EXPECT_EQ(a.chunk.size(), bytes.size());
        } else {
            EXPECT_TRUE(a.sequences.empty());
        }
        MdlSkeletonSource source;
        uint8_t header[88];
        PartialSkeletonParse(bytes.data(), bytes.data() + bytes.size(), &source, header);
    }
}

// A track is sampled between two keys: a track of one key, or with times going back, is refused.
TEST(ModelAnimationParse, TracksOfOneKeyOrGoingBackAreRefused) {
    const std::string head = "animation\n  bounds 0 10 72 0\n  bone 0 0 0 flags=0x0\n";
    const std::string tail = "  sequence 7 0 1000 0 0 0 0\nend\n";
    const struct {
        const char* what;
        std::string body;
        uint32_t code;
    } cases[] = {
        {"bone of one translation key", "    t 0 1 2 3\n", 12},
        {"bone of two translation keys", "    t 0 1 2 3\n    t 10 1 2 3\n", 0},
        {"colour track of one key", "  track color 1 0:ffffffff\n", 18},
        {"colour track of two keys", "  track color 1 0:ffffffff 9:00000000\n", 0},
        {"key table A of one key", "  track a 1 5:00000000\n", 15},
        {"key table C going back", "  track c 1 9:01 5:02\n", 31},
        {"key table D of two keys", "  track d 1 0:00000000000000000000000000000000 4:00000000000000000000000000000000\n", 0},
        {"visibility track of one key", "  vistrack 0 0 40\n", 17},
        {"visibility track going back", "  vistrack 0 0 40 20\n", 17},
        {"visibility track of two keys", "  vistrack 0 0 20 40\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MdlBytes chunk = Expanded(head + c.body + tail);
        ModelAnimationData a;
        EXPECT_EQ(ModelAnimationParse(chunk.data(), uint32_t(chunk.size()), &a), c.code);
    }
}

} // namespace
