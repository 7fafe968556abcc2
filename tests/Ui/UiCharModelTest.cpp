// Character model dressing, stances and the shared lights, with the neighbours' recorder.
#include "Engine/Gr/GrTest.h"
#include "Ui/UiCharModel.h"

#include "Engine/Gr/GrLight.h"
#include "Ui/UiNeighbours.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// What the item service, the model and the composite saw and answer.
struct Recorder {
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> items; // id -> {type, flags}
    std::map<uint32_t, uint32_t> sequences;                  // sequence id -> first index
    std::vector<std::vector<uint32_t>> slots;                // {slot, item, dye}
    std::vector<std::pair<uint32_t, uint32_t>> played;       // {index, play flags}
    uint32_t lighting = 0;
};
Recorder* g_rec = nullptr;

uint32_t Exists(uint32_t item) { return g_rec->items.count(item) ? 1 : 0; }
// An unknown item returns 0 and still writes type 0 and flags 0, so the caller never reads stale
// outputs.
uint32_t Info(uint32_t item, uint32_t* type, uint32_t* flags) {
    auto it = g_rec->items.find(item);
    *type = it == g_rec->items.end() ? 0 : it->second.first;
    *flags = it == g_rec->items.end() ? 0 : it->second.second;
    return it == g_rec->items.end() ? 0 : 1;
}
// An id in the map counts as one sequence starting at the stored index. A missing id gives count 0
// and first 0, and the count is what tells it from a real sequence at index 0.
void Range(HModel, uint32_t id, uint32_t* count, uint32_t* first) {
    auto it = g_rec->sequences.find(id);
    *count = it == g_rec->sequences.end() ? 0 : 1;
    *first = it == g_rec->sequences.end() ? 0 : it->second;
}
void PlayIndex(HModel, uint32_t index, uint32_t flags) { g_rec->played.push_back({index, flags}); }
void SetSlot(uintptr_t, uint32_t slot, uint32_t item, uint32_t dye) { g_rec->slots.push_back({slot, item, dye}); }
uint32_t Lighting() { return g_rec->lighting; }

class UiCharModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_rec = &rec;
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.ItemCliItemExists = &Exists;
        t.ItemCliGetItemTypeFlags = &Info;
        t.ModelGetSequenceRange = &Range;
        t.ModelPlaySequenceIndex = &PlayIndex;
        t.CpsCompositeSetSlot = &SetSlot;
        t.ModelTexLightingFlag = &Lighting;
        UiNeighboursSet(&t);
    }
    void TearDown() override {
        UiNeighboursSet(nullptr);
        g_rec = nullptr;
    }
    // gtest builds a new fixture object for each test, so the recorder starts empty every time.
    Recorder rec;
    const HModel model = static_cast<HModel>(0x40);
};

using Slots = std::vector<std::vector<uint32_t>>;

} // namespace

TEST_F(UiCharModelTest, SequenceIdsOfLetters) {
    // The sum is 2307259429, which still fits in 32 bits, so adding the small letter offsets does
    // not wrap. Neighbouring letters may share an id: 'j' and 'k' both give base + 9, 'v' and 'q'
    // both base + 15. The capital and the digit take the multiplier 1 in place of 23 and no
    // offset.
    const uint32_t base = 0x30000000u + 23u * 65302307u;
    const struct { char c; uint32_t id; } cases[] = {
        {'a', base}, {'j', base + 9}, {'k', base + 9}, {'v', base + 15}, {'q', base + 15},
        {'w', base + 20}, {'z', base + 21}, {'y', base + 22}, {'A', 0x30000000u + 65302307u},
        {'1', 0x30000000u + 65302307u},
    };
    for (const auto& c : cases) EXPECT_EQ(UiCharModelSequenceId(c.c), c.id) << c.c;
}

TEST_F(UiCharModelTest, StanceRowsByType) {
    // Whole rows are compared because the order of the letters decides which sequence plays. Types
    // 0, 46 and 255 share one row, and so do 1, 12 and 27.
    const struct { uint32_t type; const char* row; } cases[] = {
        {46, "usthbcr"}, {0, "usthbcr"}, {255, "usthbcr"}, {24, "stuhbcr"}, {1, "wstuhcr"}, {27, "wstuhcr"},
        {12, "wstuhcr"}, {15, "hbwsucr"}, {5, "bswuhcr"}, {28, "tsrcubh"}, {6, "phbuscr"}, {22, "rswcubh"},
        {26, "crswuhb"}, {32, "dswtuhc"}, {35, "yhcwsur"}, {36, "atrswch"},
    };
    for (const auto& c : cases) EXPECT_STREQ(UiCharModelStanceRow(c.type), c.row) << c.type;
}

TEST_F(UiCharModelTest, StancePlaysTheFirstSequenceOfTheRowOrIndexZero) {
    rec.items[500] = {5, 0}; // row "bswuhcr"
    // The model has 'w' (index 7) and 'u' (index 3): 'w' comes first in the row.
    rec.sequences[UiCharModelSequenceId('w')] = 7;
    rec.sequences[UiCharModelSequenceId('u')] = 3;
    // The letters 'b' and 's' of the row have no sequence here, so the search goes on to 'w' and
    // plays index 7. The last argument 0 becomes play flags 16, and 1 becomes 18.
    UiCharModelPlayStance(model, 500, 0);
    // An unknown item takes the default row "usthbcr": 'u' first.
    UiCharModelPlayStance(model, 999, 1);
    // No item: type 46, the default row as well.
    UiCharModelPlayStance(model, 0, 0);
    rec.sequences.clear();
    // With no sequence known the whole row fails; index 0 is played even so, and the play flags
    // still follow the last argument.
    UiCharModelPlayStance(model, 500, 1);
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{7, 16}, {3, 18}, {3, 16}, {0, 18}};
    EXPECT_EQ(rec.played, want);
}

TEST_F(UiCharModelTest, DressingSlots) {
    rec.items[10] = {2, 0};          // one-handed sword
    rec.items[11] = {24, 0};         // shield-ish off hand
    rec.items[12] = {5, kUiItemTwoHanded}; // two-handed bow
    rec.items[40] = {0, 0};
    // Indexes 1 to 3 tell which letter won. Type 24 has the row "stuhbcr" and gives 's', index 2;
    // type 5 has "bswuhcr" and gives 'b', index 3. The default row "usthbcr" finds no 'u' and also
    // ends at 's'.
    rec.sequences[UiCharModelSequenceId('w')] = 1;
    rec.sequences[UiCharModelSequenceId('s')] = 2;
    rec.sequences[UiCharModelSequenceId('b')] = 3;
    // Each dye is its slot number plus one, so a recorded dye shows which array entry it was read
    // from.
    const uint32_t dyes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case {
        const char* name;
        uint32_t ids[9];
        const uint32_t* dyes;
        uint32_t slot, flags;
        Slots slots;
        std::vector<std::pair<uint32_t, uint32_t>> played;
    };
    // In the first two rows a change of slot 1 rewrites both hands, the off hand before the main
    // hand. With items 10 and 11 this plays index 2 and then 1, so the main hand's stance is the
    // one left running. An unknown item is written as 0 but keeps its dye, as in {7, 0, 8}; a
    // hidden slot loses both.
    const Case cases[] = {
        {"two-handed empties the off hand", {12, 11, 0, 0, 0, 0, 0, 0, 0}, dyes, 1, 0,
         {{1, 0, 0}, {0, 12, 1}}, {{3, 16}}},
        {"one-handed: off hand decides first, main hand last", {10, 11, 0, 0, 0, 0, 0, 0, 0}, dyes, 1, 2,
         {{1, 11, 2}, {0, 10, 1}}, {{2, 18}, {1, 18}}},
        {"main slot plays the main stance", {10, 11, 0, 0, 0, 0, 0, 0, 0}, nullptr, 0, 0,
         {{1, 11, 0}, {0, 10, 0}}, {{1, 16}}},
        {"unknown items dress empty, default stance", {77, 78, 0, 0, 0, 0, 0, 0, 0}, dyes, 0, 0,
         {{1, 0, 2}, {0, 0, 1}}, {{2, 16}}},
        {"other slot with a known item", {0, 0, 0, 0, 40, 0, 0, 0, 0}, dyes, 4, 0, {{4, 40, 5}}, {}},
        {"other slot with an unknown item", {0, 0, 0, 0, 0, 0, 0, 41, 0}, dyes, 7, 0, {{7, 0, 8}}, {}},
        {"hidden slot 4", {0, 0, 0, 0, 40, 0, 0, 0, 0}, dyes, 4, 1, {{4, 0, 0}}, {}},
        {"hidden slot 7", {0, 0, 0, 0, 0, 0, 0, 40, 0}, dyes, 7, 4, {{7, 0, 0}}, {}},
        {"hidden slot 8", {0, 0, 0, 0, 0, 0, 0, 0, 40}, dyes, 8, 8, {{8, 0, 0}}, {}},
        {"flag 1 does not hide slot 7", {0, 0, 0, 0, 0, 0, 0, 40, 0}, nullptr, 7, 1, {{7, 40, 0}}, {}},
    };
    for (const Case& c : cases) {
        rec.slots.clear();
        rec.played.clear();
        UiCharModelSetSlot(0x99, model, c.ids, c.dyes, c.slot, c.flags);
        EXPECT_EQ(rec.slots, c.slots) << c.name;
        EXPECT_EQ(rec.played, c.played) << c.name;
    }
}

namespace {
// The lights go through the real graphics calls, hence the full harness below this fixture; only
// the lighting flag is answered by the recorder.
class UiCharModelLights : public UiHarness {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        g_rec = &rec;
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.ModelTexLightingFlag = &Lighting;
        UiNeighboursSet(&t);
    }
    void TearDown() override {
        UiNeighboursSet(nullptr);
        g_rec = nullptr;
        UiHarness::TearDown();
    }
    Recorder rec;
};
} // namespace

TEST_F(UiCharModelLights, SharedZoneCountedAndHalvedByTheLightingFlag) {
    EXPECT_EQ(UiCharModelLightsZone(), HGrLightZone::None);
    // Acquire returns the new number of holders. The zone is made for the first one, shared by the
    // second, and gone only after as many releases as acquires.
    EXPECT_EQ(UiCharModelLightsAcquire(), 1u);
    const HGrLightZone zone = UiCharModelLightsZone();
    ASSERT_NE(zone, HGrLightZone::None);
    EXPECT_EQ(UiCharModelLightsAcquire(), 2u);
    EXPECT_EQ(UiCharModelLightsZone(), zone);
    UiCharModelLightsRelease();
    EXPECT_EQ(UiCharModelLightsZone(), zone);
    UiCharModelLightsRelease();
    EXPECT_EQ(UiCharModelLightsZone(), HGrLightZone::None);

    // The lights' colour words follow the intensity: half with the lighting flag.
    float red[2][2] = {};
    // The loop value is both the flag and the row of red. Each pass starts from zero holders, so
    // the lights are made anew under the flag in force.
    for (uint32_t flag : {0u, 1u}) {
        rec.lighting = flag;
        UiCharModelLightsAcquire();
        for (uint32_t l = 0; l < 2; ++l) {
            uint32_t words[12];
            GrLightGetWords(UiCharModelLightsLight(l), words);
            EXPECT_EQ(words[0], 0u);
            // The word holds the bits of a float; copying the bytes keeps the value where a cast
            // would convert the integer.
            std::memcpy(&red[flag][l], &words[1], 4);
        }
        UiCharModelLightsRelease();
    }
    for (uint32_t l = 0; l < 2; ++l) {
        // Stops before the division below if a light is black.
        ASSERT_GT(red[0][l], 0.0f);
        EXPECT_NEAR(red[1][l] / red[0][l], 0.5f, 1e-5f) << l;
    }
    EXPECT_GT(red[0][0], red[0][1] * 0.5f);
}

HV_CHILD_CASE(UiCharModelReleaseWithoutAcquire) { UiCharModelLightsRelease(); }
HV_CHILD_CASE(UiCharModelApplyWithoutLights) {
    // The handle is made up: the call is expected to assert on the absent lights.
    HGrModel m = static_cast<HGrModel>(1);
    UiCharModelLightsApply(&m, 1);
}

TEST(UiCharModelMisuse, Asserted) {
    // The first string of each row has to match an HV_CHILD_CASE name above, so the two are
    // renamed together.
    HvExpectAsserts({{"UiCharModelReleaseWithoutAcquire", "UiCharModel", 210},
                     {"UiCharModelApplyWithoutLights", "UiCharModel", 200}});
}
