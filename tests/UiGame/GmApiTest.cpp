// The in-game view's public functions: the context's life and reset, the text time, the map
// access code, the item unlock texts, and the neighbour entries the UI core calls (field of
// view and preference ranges).
#include "Base/rtl/Prop.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Const/ConstMap.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmCamRig.h"
#include "Ui/UiNeighbours.h"
#include "tests/support/ClientUiBinding.h"

#include <gtest/gtest.h>

namespace {

TEST(GmApi, TextTimeGrowsWithTheLength) {
    EXPECT_FLOAT_EQ(GmGetTextSeconds(L""), 1.0f);
    EXPECT_FLOAT_EQ(GmGetTextSeconds(L"abcd"), 1.3f);
}

TEST(GmApi, ItemUnlockTexts) {
    constexpr uint32_t A = 0x10000, B = 0x100000, kNone = 100298;
    struct Case {
        uint32_t type, flags, text;
    };
    const Case cases[] = {
        {27, 0, kNone},      {27, B, 8640},       {27, A, 8628},      {27, A | B, 8628},
        {0, 0, 8629},        {19, B, 8629},       {13, A, 53717},     {12, A, kNone},
        {12, A | B, 39659},  {22, B, 39660},      {24, 0, kNone},     {32, A, 21694},
        {36, B, 39540},      {99, A | B, kNone},  {2, 0x4000000, 39906}, {99, 0x4000000, 39906},
    };
    for (const Case& c : cases) EXPECT_EQ(GmGetItemUnlockText(c.type, c.flags), c.text) << c.type << " " << c.flags;
}

TEST(GmApi, ResettingTheContextKeepsTheRecordAndItsStorage) {
    GmContextCreate();
    GmContext* c = GmContextGet();
    EXPECT_EQ(c->professionFilter, 11u);
    EXPECT_FLOAT_EQ(c->inventoryScale, 1.0f);
    EXPECT_GE(c->commanderRecords.Capacity(), 7u);
    c->commanderRecords.Add({-1, 2, 77});
    c->text1.Add(uint16_t('x'));
    c->deckPages[3] = 9;
    c->inventoryScale = 2.5f;
    c->partySearchTab = 4;
    const GmCommanderRecord* records = c->commanderRecords.Data();
    const uint16_t* text = c->text1.Data();
    GmContextReset();
    EXPECT_EQ(GmContextGet(), c);
    EXPECT_EQ(c->commanderRecords.Count(), 0u);
    EXPECT_EQ(c->commanderRecords.Data(), records);
    EXPECT_EQ(c->text1.Data(), text);
    EXPECT_EQ(c->text1.Count(), 0u);
    EXPECT_EQ(c->deckPages[3], 0u);
    EXPECT_FLOAT_EQ(c->inventoryScale, 1.0f);
    EXPECT_EQ(c->partySearchTab, 0u);
    GmContextDestroy();
    EXPECT_EQ(GmContextExists(), 0u);
}

// The map access code reads the character's bit sets: a property context with a character
// context, its record in c.
class GmApiAccess : public testing::Test {
protected:
    void SetUp() override {
        context = PropContextCreate(PropInteractive | PropNoCreate);
        PropSetCurrent(context);
        PropSet(PropSlotCharacter, CharCliContextCreate());
        c = CharCliCtx();
        ASSERT_NE(c, nullptr);
    }
    void TearDown() override {
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, nullptr);
        PropSetCurrent(nullptr);
        PropContextDestroy(context);
    }
    PropContext* context = nullptr;
    CharCliContext* c = nullptr;
};

TEST_F(GmApiAccess, Map38IsOpenWhenTheCharacterKnowsMaps116To118) {
    // Maps 116 to 118 are bits 20 to 22 of the fourth word of a set.
    struct Case {
        CharCliBitSet set0, set2;
        uint32_t code;
    };
    const Case cases[] = {
        {{0, 0, 0, (1u << 20) | (1u << 22)}, {0, 0, 0, 1u << 21}, 5},
        {{0, 0, 0, (1u << 20) | (1u << 21) | (1u << 22)}, {}, 5},
        {{0, 0, 0, (1u << 20) | (1u << 22)}, {}, 10},
        {{0, 0, 0}, {0, 0, 0}, 10}, // three words: every bit clear
    };
    for (const Case& k : cases) {
        c->mapBits[0] = k.set0;
        c->mapBits[2] = k.set2;
        EXPECT_EQ(GmGetMapAccessCode(38), k.code);
    }
}

TEST_F(GmApiAccess, LockedMapsOfWorlds4And5AreCode10UntilTheCharacterUnlocksThem) {
    // The map rows the cases read: {map, world index, flags bit 0x100, unlock quest, map type}.
    struct Row {
        uint32_t map, world, locked, unlockBit, type;
    };
    for (const Row& r : {Row{60, 5, 1, 520, 1}, Row{98, 4, 1, 502, 13}, Row{8, 2, 1, 530, 2},
                         Row{103, 4, 0, 555, 12}, Row{22, 5, 1, 1440, 19}}) {
        const ConstMissionRow* d = ConstMissionGet(r.map);
        ASSERT_EQ(d->group, r.world) << r.map;
        ASSERT_EQ((d->flags & 0x100) != 0, r.locked != 0) << r.map;
        ASSERT_EQ(d->unlockBit, r.unlockBit) << r.map;
        ASSERT_EQ(d->type, r.type) << r.map;
    }
    const auto bit = [](uint32_t n) {
        CharCliBitSet set(n / 32 + 1, 0);
        set[n / 32] = 1u << (n % 32);
        return set;
    };
    // Map bit sets 0 and 1 (the two-bit map state) and the completed quests.
    struct Case {
        uint32_t map;
        CharCliBitSet set0, set1, quests;
        uint32_t code;
    };
    const Case cases[] = {
        {60, {}, {}, {}, 10},                   // locked: no map bits, no quest bits at all
        {60, {}, {}, {0, 0, 0}, 10},            // quest 520 lies beyond the set
        {60, {}, {}, bit(521), 10},             // another quest
        {60, {}, {}, bit(520), 1},              // the unlocking quest is done
        {60, bit(60), {}, {}, 1},               // map state 2
        {60, {}, bit(60), {}, 1},               // map state 1
        {98, {}, {}, bit(555), 10},             // world 4
        {98, bit(61), bit(97), bit(503), 10},   // neighbours' bits count for nothing
        {98, {}, {}, bit(502), 13},
        {8, {}, {}, {}, 2},                     // world 2
        {103, {}, {}, {}, 12},                  // not a locked map
        {22, {}, {}, {}, 19},                   // no unlocking quest
        {877, {}, {}, {}, 0},                   // no map
    };
    for (const Case& k : cases) {
        c->mapBits[0] = k.set0;
        c->mapBits[1] = k.set1;
        c->completedQuests = k.quests;
        EXPECT_EQ(GmGetMapAccessCode(k.map), k.code) << k.map;
    }
}

TEST(GmApi, FieldOfViewFromThePreferencesIsClampedToTheOptionsRange) {
    struct Case {
        uint32_t degrees;
        float radians;
    };
    for (const Case& c : {Case{75, 75.0f}, Case{200, 100.0f}, Case{0, 50.0f}, Case{10, 50.0f}}) {
        GmCameraSetFov(c.degrees);
        EXPECT_NEAR(CameraSettingFov(), c.radians * 0.017453292f, 1e-6f) << c.degrees;
    }
    EXPECT_FLOAT_EQ(GmSetFieldOfView(60.0f), 60.0f);
    GmCameraSetRotationSpeed(0.0f);
    EXPECT_FLOAT_EQ(CameraSettingSensitivity(), 0.001f);
    GmCameraSetRotationSpeed(1.0f);
    CameraSettingSetFov(kCameraDefaultFov);
}

TEST(GmApi, PreferenceRangesComeFromTheValueLists) {
    int32_t lo = 0, hi = 0;
    GmPrefRange(0, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);
    GmApiHooks hooks{};
    hooks.PrefValueList = [](uint32_t preference, uint32_t* pairs) -> const uint32_t* {
        static const uint32_t kList[] = {3, 100, 1, 101, 7, 102};
        *pairs = preference == 0 ? 3 : 0;
        return preference == 0 ? kList : nullptr;
    };
    GmApiSetHooks(hooks);
    GmPrefRange(0, &lo, &hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 7);
    GmApiSetHooks(GmApiHooks{});
}

TEST(GmApi, TheBoundNeighbourTableReachesTheCameraAndTheContext) {
    const ClientUiBinding bound;
    const UiNeighbours& nb = UiNb();
    nb.GmCameraSetFov(60);
    EXPECT_NEAR(CameraSettingFov(), 60.0f * 0.017453292f, 1e-6f);
    nb.GmCameraSetRotationSpeed(0.5f);
    EXPECT_FLOAT_EQ(CameraSettingSensitivity(), 0.5f);
    nb.GmContextCreate();
    EXPECT_EQ(GmContextExists(), 1u);
    nb.GmContextReset();
    nb.GmContextDestroy();
    EXPECT_EQ(GmContextExists(), 0u);
    GmCameraSetRotationSpeed(1.0f);
    CameraSettingSetFov(kCameraDefaultFov);
}

} // namespace
