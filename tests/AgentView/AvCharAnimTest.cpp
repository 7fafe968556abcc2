// Character animation sets: stance letters and fallbacks, the lazy lookup with its no-sequence
// mark, variants, fidgets, links, and the cache shared by model name with its unused list.
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvModules.h"

#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Base/rtl/Handle.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Model/MdlBloat.h"
#include "tests/Model/ModelArchiveTest.h"
#include "tools/mdl/MdlText.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kIdle = 0x33E46F23;    // type 2's base
constexpr uint32_t kAttack = 0x34D2901F;  // type 44's base (own stance only)
constexpr uint32_t kAttackSub = 0x337C96C1; // its first substitute

CCharAnimSet MakeSet(const std::vector<uint32_t>& ids, const std::vector<uint32_t>& links = {},
                     bool fidgets = false) {
    return CCharAnimSet(L"test.mdl", ids.data(), uint32_t(ids.size()), links.data(), uint32_t(links.size()),
                        fidgets);
}

// Variants and fidgets are drawn from the property context's generator.
class CharAnimSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_ctx = PropContextCreate(PropInteractive);
        PropSetCurrent(m_ctx);
    }
    void TearDown() override {
        PropSetCurrent(nullptr);
        PropContextDestroy(m_ctx);
    }
    PropContext* m_ctx = nullptr;
};

TEST(CharStanceTest, LettersMatchTheSequenceAlphabet) {
    const uint32_t values[kCharStanceCount] = {19, 17, 20, 7, 1, 18, 14, 16, 2, 3, 22, 0};
    for (uint32_t s = 0; s < kCharStanceCount; ++s) {
        EXPECT_EQ(AvSeqLetterCode(CharStanceGet(s).letter), values[s]) << s;
        for (uint8_t f : CharStanceGet(s).fallbacks) EXPECT_NE(f, s);
    }
    for (uint32_t id : kCharFidgetIds) EXPECT_EQ((id - 0x30000000u) % 23u, 4u) << std::hex << id;
}

TEST_F(CharAnimSetTest, ASequenceOnlyInLetterUAnswersEveryStance) {
    CCharAnimSet set = MakeSet({5, AvSeqMakeId(kIdle, 'u'), 0x40000000});
    for (uint32_t s = 0; s < kCharStanceCount; ++s) {
        uint32_t id = 0, index = 0;
        ASSERT_EQ(set.Find(s, 2, &id, &index), 1u) << s;
        EXPECT_EQ(id, AvSeqMakeId(kIdle, 'u'));
        EXPECT_EQ(index, id < 5 ? 0u : (id < 0x40000000u ? 1u : 2u)) << "the sorted position";
        // Type 0 reaches it through its base's second substitute.
        ASSERT_EQ(set.Find(s, 0, &id, &index), 1u) << s;
        EXPECT_EQ(id, AvSeqMakeId(kIdle, 'u'));
    }
}

TEST_F(CharAnimSetTest, AMissingTypeAnswersNoneAndCachesTheMark) {
    CCharAnimSet set = MakeSet({0x12345});
    uint32_t id = 0, index = 7;
    EXPECT_EQ(set.Cell(4, 2), 0u);
    EXPECT_EQ(set.Find(4, 2, &id, &index), 0u);
    EXPECT_EQ(id, kAvSeqNone);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(set.Cell(4, 2), CCharAnimSet::kNoSequence);
    EXPECT_EQ(set.Find(4, 2, &id, &index), 0u);
    EXPECT_EQ(set.Find(4, 12, &id, &index), 0u) << "explicit types are never looked up";
    EXPECT_EQ(set.Cell(4, 12), CCharAnimSet::kNoSequence);
}

struct StanceCase {
    uint32_t stance;
    char letter;
};

TEST_F(CharAnimSetTest, StancesPreferTheirOwnLetterThenFallbacksInOrder) {
    // Idles in s and h: stance 9 (d) falls back to s first, stance 4 (b) to s, stance 6 (p) to h.
    CCharAnimSet set = MakeSet({AvSeqMakeId(kIdle, 's'), AvSeqMakeId(kIdle, 'h')});
    const StanceCase cases[] = {{1, 's'}, {3, 'h'}, {9, 's'}, {4, 's'}, {6, 'h'}, {10, 'h'}, {0, 's'}, {2, 's'}};
    for (const StanceCase& c : cases) {
        uint32_t id = 0, index = 0;
        ASSERT_EQ(set.Find(c.stance, 2, &id, &index), 1u);
        EXPECT_EQ(id, AvSeqMakeId(kIdle, c.letter)) << "stance " << c.stance;
    }
}

TEST_F(CharAnimSetTest, OwnStanceOnlyTypesTrySubstitutesBeforeOtherStances) {
    CCharAnimSet set = MakeSet({AvSeqMakeId(kAttack, 'u'), AvSeqMakeId(kAttackSub, 's')});
    uint32_t id = 0, index = 0;
    ASSERT_EQ(set.Find(0, 44, &id, &index), 1u);
    EXPECT_EQ(id, AvSeqMakeId(kAttack, 'u'));
    ASSERT_EQ(set.Find(1, 44, &id, &index), 1u);
    EXPECT_EQ(id, AvSeqMakeId(kAttackSub, 's')) << "not the base in another stance";
    ASSERT_EQ(set.Find(4, 44, &id, &index), 1u);
    EXPECT_EQ(id, AvSeqMakeId(kAttackSub, 's'));
}

TEST_F(CharAnimSetTest, VariantsAreChosenAmongTheirRun) {
    const uint32_t v = AvSeqMakeId(kIdle, 'b');
    CCharAnimSet set = MakeSet({1, 2, v, v, v, 0xF0000000});
    EXPECT_EQ(set.GroupCount(), 4u);
    std::vector<bool> seen(3, false);
    for (int k = 0; k < 200; ++k) {
        uint32_t id = 0, index = 0;
        ASSERT_EQ(set.Find(4, 2, &id, &index), 1u);
        ASSERT_GE(index, 2u);
        ASSERT_LE(index, 4u);
        seen[index - 2] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST_F(CharAnimSetTest, FindAnyFidgetsAndLinks) {
    const uint32_t base = 0x30000123;
    CCharAnimSet set = MakeSet({AvSeqMakeId(base, 'b'), AvSeqMakeId(base, 'u'), kCharFidgetIds[1], kCharFidgetIds[4],
                                kCharFidgetIds[4] + 23},
                               {9, 3, 0x100}, true);
    uint32_t index = 9;
    ASSERT_EQ(set.FindAny(4, base, &index), 1u); // its own letter b
    EXPECT_EQ(index, AvSeqMakeId(base, 'b') < AvSeqMakeId(base, 'u') ? 0u : 1u);
    ASSERT_EQ(set.FindAny(10, base, &index), 1u); // y: h, s, then u
    EXPECT_EQ(index, AvSeqMakeId(base, 'u') < AvSeqMakeId(base, 'b') ? 0u : 1u);
    EXPECT_EQ(set.FindAny(3, base + 1, &index), 0u);
    EXPECT_EQ(index, 0u);

    ASSERT_EQ(set.FidgetIds().Count(), 2u) << "only the table's ids";
    for (int k = 0; k < 20; ++k) {
        uint32_t f = set.RandomFidget();
        EXPECT_TRUE(f == kCharFidgetIds[1] || f == kCharFidgetIds[4]);
    }
    EXPECT_EQ(MakeSet({kCharFidgetIds[1]}).RandomFidget(), kAvSeqNone) << "without the option";

    EXPECT_EQ(set.HasLink(3), 1u);
    EXPECT_EQ(set.HasLink(0x100), 1u);
    EXPECT_EQ(set.HasLink(4), 0u);
}

uint32_t g_now = 0;
uint32_t Now() { return g_now; }
uint64_t FileTime() { return 0; }
const TimeClockSource kClock = {&Now, &FileTime};

class CharAnimCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 100000;
        TimeSetClockSource(&kClock);
    }
    void TearDown() override {
        CharAnimCacheShutdown();
        TimeSetClockSource(nullptr);
    }
    static CCharAnimSet* Get(const wchar_t* name) {
        const uint32_t ids[] = {AvSeqMakeId(kIdle, 'u')};
        return CharAnimCacheGetFrom(name, ids, 1, nullptr, 0, 0);
    }
};

TEST_F(CharAnimCacheTest, SetsAreSharedByNameWhateverTheCase) {
    CCharAnimSet* a = Get(L"Chars\\Warden.mdl");
    CCharAnimSet* b = Get(L"chars\\WARDEN.MDL");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->References(), 3u);
    CCharAnimSet* other = Get(L"chars\\other.mdl");
    EXPECT_NE(other, a);
    EXPECT_EQ(CharAnimCacheCount(), 2u);
    CharAnimCacheRelease(a);
    CharAnimCacheRelease(b);
    EXPECT_EQ(a->References(), 1u);
    EXPECT_EQ(CharAnimCacheUnusedCount(), 1u);
    CharAnimCacheRelease(other);
    EXPECT_EQ(CharAnimCacheUnusedCount(), 2u);
}

// The character module's binding empties the cache through the agent view's shutdown slot:
// sets, used or waiting in the unused list, do not outlive the map's agent views.
TEST_F(CharAnimCacheTest, TheAgentViewsShutdownSlotEmptiesTheCache) {
    AvCharBindModule();
    const auto shutdown = AgentViewModules().AvAnimSetShutdown;
    AgentViewModulesReset();
    ASSERT_NE(shutdown, nullptr) << "the sets would outlive every map";
    // The views are gone: one set waits in the unused list, the other has just been let go.
    CharAnimCacheRelease(Get(L"chars\\warden.mdl"));
    CharAnimCacheRelease(Get(L"chars\\other.mdl"));
    ASSERT_EQ(CharAnimCacheCount(), 2u);
    shutdown();
    EXPECT_EQ(CharAnimCacheCount(), 0u);
    EXPECT_EQ(CharAnimCacheUnusedCount(), 0u);
}

TEST_F(CharAnimCacheTest, AnUnusedSetLivesAMinuteAndPurgesRunEveryFifteenSeconds) {
    CCharAnimSet* a = Get(L"a.mdl");
    CCharAnimSet* a2 = Get(L"a.mdl");
    CharAnimCacheRelease(a);
    CharAnimCacheRelease(a2); // unused since 100,000
    g_now += 59000;
    CCharAnimSet* b = Get(L"b.mdl"); // a purge runs; a is 59 s unused and stays
    EXPECT_EQ(CharAnimCacheCount(), 2u);
    g_now += 2000;
    CharAnimCacheRelease(b); // 61 s, but the last purge was 2 s ago
    EXPECT_EQ(CharAnimCacheCount(), 2u);
    CCharAnimSet* again = Get(L"A.MDL");
    EXPECT_EQ(again, a) << "reused within its life";
    EXPECT_EQ(CharAnimCacheUnusedCount(), 1u);
    CharAnimCacheRelease(again); // unused since 161,000
    g_now += 13000;              // the next purge (15 s after 159,000): a is 13 s unused, b 13 s
    CCharAnimSet* c = Get(L"c.mdl");
    EXPECT_EQ(CharAnimCacheCount(), 3u);
    g_now += 61000;
    CCharAnimSet* d = Get(L"d.mdl"); // a and b go, c is still used
    EXPECT_EQ(CharAnimCacheCount(), 2u);
    EXPECT_EQ(CharAnimCacheUnusedCount(), 0u);
    CharAnimCacheRelease(c);
    CharAnimCacheRelease(d);
    EXPECT_EQ(CharAnimCacheUnusedCount(), 2u);
}

// A model with the usual idle in letter u (0x8985FC38 = idle base, letter u), two variants of
// another id and link locations 7 and 8.
const char kCharModel[] = R"(geometry
  signature 0x50
end
animation
  signature 0x50
  link 8 0 4 8 0 1
  link 7 0 0 8 0 1
  bone 0 0 0 flags=0x0
  sequence 0x10 0 10000 0 0 0 0
  sequence 0x10 0 20000 0 0 0 0
  sequence 0x8985FC38 0 10000 0 0 0 0
end
)";

class CharAnimModelTest : public ModelArchiveTest {
protected:
    void SetUp() override {
        ModelArchiveTest::SetUp();
        g_now = 5000;
        TimeSetClockSource(&kClock);
        MdlDescription d;
        std::string error;
        ASSERT_TRUE(MdlParse(kCharModel, &d, &error)) << error;
        const MdlBytes file = MdlBuildDescription(d);
        Store(kId, MDL_STREAM_STORED_MODEL, file);
        ASSERT_EQ(MdlBloat(kId, uint32_t(file.size()), file.data(), nullptr), kMdlBloatDone);
    }
    void TearDown() override {
        CharAnimCacheShutdown();
        ModelArchiveTest::TearDown();
        TimeSetClockSource(nullptr);
    }
    static constexpr FileId kId = 0x7A;
};

TEST_F(CharAnimModelTest, TwoCharactersOfOneModelShareItsSet) {
    HModel a = ModelCreateAt(Packed(kId).c_str(), {0, 0, 0});
    HModel b = ModelCreateAt(Packed(kId).c_str(), {10, 0, 0});
    ASSERT_NE(a, HModel::None);
    ASSERT_NE(b, HModel::None);
    CCharAnimSet* sa = CharAnimCacheGet(a, 1);
    CCharAnimSet* sb = CharAnimCacheGet(b, 0);
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(sa, sb);
    EXPECT_EQ(sa->GroupCount(), 2u);
    uint32_t id = 0, index = 0;
    ASSERT_EQ(sa->Find(9, 2, &id, &index), 1u);
    EXPECT_EQ(id, 0x8985FC38u);
    EXPECT_EQ(index, 2u) << "the third sequence of the file";
    EXPECT_EQ(sa->HasLink(7), 1u);
    EXPECT_EQ(sa->HasLink(8), 1u);
    EXPECT_EQ(sa->HasLink(9), 0u);
    CharAnimCacheRelease(sa);
    CharAnimCacheRelease(sb);
    EXPECT_EQ(CharAnimCacheUnusedCount(), 1u);
    HandleClose(reinterpret_cast<HandleRecord*>(a));
    HandleClose(reinterpret_cast<HandleRecord*>(b));
}

} // namespace
