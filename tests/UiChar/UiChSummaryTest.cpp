// Character summary data: the short forms, the codec's form and its refusals, the location rule
// and the change test of Update.
#include "Ui/Char/UiChSummary.h"

#include "Client/Svc/Mission/MsCliSummary.h"
#include "Const/ConstMap.h"
#include "Ui/UiNeighbours.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uichar_ui_ch_summary_test {

namespace {

// Tests CCharSummary with the mission client's summary codec installed by the fixture. Update
// fills a summary from separate values, Encode turns it into bytes and Parse reads them back;
// Filled makes the good record that several tests reuse, overwrite or damage at fixed offsets. The
// function here picks a bit field out of a look word by shift and width, and gives 0 for field
// numbers from 8 up. For example, field 3 of 0x00300005 is (word >> 20) & 15 = 3, the profession
// the tests expect.
uint32_t Unpack(uint32_t field, uint32_t word) {
    static const uint32_t kShift[8] = {15, 10, 24, 20, 30, 1, 0, 5};
    static const uint32_t kWidth[8] = {5, 5, 6, 4, 2, 4, 1, 5};
    return field < 8 ? (word >> kShift[field]) & ((1u << kWidth[field]) - 1) : 0;
}

class UiChSummaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.MissionCliReadSummary = &MissionCliReadSummary;
        t.MissionCliWriteSummary = &MissionCliWriteSummary;
        t.CharCliUnpackAppearanceField = &Unpack;
        UiNeighboursSet(&t);
    }
    void TearDown() override { UiNeighboursSet(nullptr); }
};

// A map whose record carries the flag (want) or not.
uint32_t FindMap(bool flagged) {
    for (uint32_t m = 1; m <= kCharSummaryLastMap; ++m)
        if (((ConstMissionGet(m)->flags & kCharSummaryMapNotRemembered) != 0) == flagged) return m;
    return kConstMissionNone;
}

const uint32_t kKey[4] = {0x11, 0x22, 0x33, 0x44};
const uint32_t kIds[2] = {101, 202};
const uint32_t kColours[2] = {3, 4};
const uint32_t kExtras[2] = {0, 43};

// The map should be an unflagged one, since Update does not store the location of a flagged map.
// The values after the look are campaign 3, two equipment entries with their three arrays,
// secondary 6, level 20 and extra flag 1; the tests below rely on them.
std::vector<uint8_t> Filled(uint32_t map) {
    CCharSummary s;
    s.Update(0, 1, map, 77, kKey, 0x00300005u, 3, 2, kIds, kColours, kExtras, 6, 20, 1);
    std::vector<uint8_t> b;
    s.Encode(&b);
    return b;
}

} // namespace

TEST_F(UiChSummaryTest, ConstructedAndReset) {
    CCharSummary s;
    EXPECT_EQ(s.Look(), 0u);
    EXPECT_EQ(s.Campaign(), 1u);
    EXPECT_EQ(s.Map(), 0u);
    EXPECT_EQ(s.MapValue(), kCharSummaryNoMapValue);
    EXPECT_EQ(s.HasLocationKey(), 0u);
    EXPECT_EQ(s.EquipmentCount(), 0u);
    // Seeded with 9 so that the zero sum shows GetEquipment clears its outputs even when it
    // returns 0 for a missing entry.
    uint32_t a = 9, b = 9, c = 9;
    EXPECT_EQ(s.GetEquipment(0, &a, &b, &c), 0u);
    EXPECT_EQ(a + b + c, 0u);
}

TEST_F(UiChSummaryTest, EncodeParseRoundTrip) {
    const uint32_t map = FindMap(false);
    std::vector<uint8_t> b = Filled(map);
    ASSERT_FALSE(b.empty());
    CCharSummary s;
    // Seeded with a non-zero value to show that a successful Parse writes 0 here.
    uint32_t error = 5;
    ASSERT_EQ(s.Parse(uint32_t(b.size()), b.data(), &error), 1u);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(s.Look(), 0x00300005u);
    EXPECT_EQ(s.GetProfession(), 3u);
    EXPECT_EQ(s.Campaign(), 3u);
    EXPECT_EQ(s.Level(), 20u);
    EXPECT_EQ(s.Map(), map);
    EXPECT_EQ(s.MapValue(), 77u);
    EXPECT_EQ(s.Secondary(), 6u);
    EXPECT_EQ(s.ExtraFlag(), 1u);
    EXPECT_EQ(s.HasLocationKey(), 1u);
    EXPECT_EQ(std::memcmp(s.LocationKey(), kKey, sizeof kKey), 0);
    ASSERT_EQ(s.EquipmentCount(), 2u);
    uint32_t id, colour, extra;
    // The second entry is read because it checks the indexing and carries the non-zero extra
    // value, 43; the first entry's extra is 0.
    EXPECT_EQ(s.GetEquipment(1, &id, &colour, &extra), 1u);
    EXPECT_EQ(id, 202u);
    EXPECT_EQ(colour, 4u);
    EXPECT_EQ(extra, 43u);
}

TEST_F(UiChSummaryTest, EightBytesKeepOnlyTheLook) {
    std::vector<uint8_t> b = Filled(FindMap(false));
    CCharSummary s;
    // The full record goes in first, so the short form below has a level, equipment and a location
    // to keep or clear.
    ASSERT_EQ(s.Parse(uint32_t(b.size()), b.data(), nullptr), 1u);
    // The first four bytes are the look, lowest byte first, giving 0x12345678. The 0xFF bytes
    // after it must not reach any of the values checked.
    const uint8_t eight[8] = {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(s.Parse(8, eight, nullptr), 1u);
    EXPECT_EQ(s.Look(), 0x12345678u);
    EXPECT_EQ(s.Level(), 20u);
    EXPECT_EQ(s.Campaign(), 3u);
    EXPECT_EQ(s.EquipmentCount(), 2u);
    EXPECT_EQ(s.Map(), 0u);
    EXPECT_EQ(s.MapValue(), kCharSummaryNoMapValue);
    EXPECT_EQ(s.HasLocationKey(), 0u);

    // A single zero byte is an accepted short form that clears the look; a single non-zero byte is
    // refused, as the next test shows.
    const uint8_t zero = 0;
    ASSERT_EQ(s.Parse(1, &zero, nullptr), 1u);
    EXPECT_EQ(s.Look(), 0u);
    EXPECT_EQ(s.Map(), 0u);
}

// Summary data from the servers that must be refused: each leaves a summary reset to map 0.
TEST_F(UiChSummaryTest, BadDataFailsAndResets) {
    std::vector<uint8_t> good = Filled(FindMap(false));
    std::vector<uint8_t> newer = good;
    newer[0] = 7; // a version the codec does not know
    std::vector<uint8_t> count = good;
    // Byte 32 is the entry count. The buffer grows to 37 + 5 * 6 = 67 bytes, a 37-byte head and 5
    // bytes per entry, so the record is not refused for being too short.
    count[32] = 6;
    count.resize(37 + 5 * 6, 0);
    std::vector<uint8_t> map = good;
    // The map is a 16-bit value at offset 2, low byte first: 900 becomes 0x84, 0x03.
    map[2] = uint8_t(900 & 0xFF);
    map[3] = uint8_t(900 >> 8);
    std::vector<uint8_t> longer(65, 0);
    longer[0] = 6;
    // Twenty bytes end before the entry count at offset 32.
    std::vector<uint8_t> shortened(good.begin(), good.begin() + 20);
    const uint8_t one = 1;
    // The cases hold bare pointers into the vectors above, which must stay alive and unresized
    // until the loop ends.
    const struct {
        const char* what;
        uint32_t size;
        const uint8_t* data;
    } cases[] = {
        {"newer version", uint32_t(newer.size()), newer.data()},
        {"six entries", uint32_t(count.size()), count.data()},
        {"map above the table", uint32_t(map.size()), map.data()},
        {"65 bytes", uint32_t(longer.size()), longer.data()},
        {"cut short", uint32_t(shortened.size()), shortened.data()},
        {"one non-zero byte", 1, &one},
        {"no bytes", 0, nullptr},
    };
    // Each case starts from a summary filled by the good record, so the reset is visible: level 20
    // has to drop to 0 and campaign 3 to 1, the value a new summary has.
    for (const auto& c : cases) {
        CCharSummary s;
        ASSERT_EQ(s.Parse(uint32_t(good.size()), good.data(), nullptr), 1u);
        EXPECT_EQ(s.Parse(c.size, c.data, nullptr), 0u) << c.what;
        EXPECT_EQ(s.Map(), 0u) << c.what;
        EXPECT_EQ(s.Look(), 0u) << c.what;
        EXPECT_EQ(s.Campaign(), 1u) << c.what;
        EXPECT_EQ(s.Level(), 0u) << c.what;
        EXPECT_EQ(s.HasLocationKey(), 0u) << c.what;
    }
}

// One summary runs through the whole test, and each call is compared with what the earlier ones
// left, so the order of the calls matters.
TEST_F(UiChSummaryTest, UpdateUnchangedReturnsZero) {
    const uint32_t map = FindMap(false);
    CCharSummary s;
    ASSERT_EQ(s.Update(0, 1, map, 77, kKey, 0x100, 2, 2, kIds, kColours, kExtras, 1, 7, 0), 1u);
    EXPECT_EQ(s.Update(0, 1, map, 77, kKey, 0x100, 2, 2, kIds, kColours, kExtras, 1, 7, 0), 0u);
    // Without the store flag the location is not compared.
    EXPECT_EQ(s.Update(0, 0, map + 1, 1, nullptr, 0x100, 2, 2, kIds, kColours, kExtras, 1, 7, 0), 0u);
    // The skipped location (map + 1, value 1, no key) must not have been written either.
    EXPECT_EQ(s.Map(), map);
    // Each changed value counts.
    const uint32_t otherIds[2] = {101, 203};
    // From here each call changes one thing against the stored state: the second id 202 to 203,
    // the entry count 2 to 1, the map value 77 to 78, then the level 7 to 8.
    EXPECT_EQ(s.Update(0, 1, map, 77, kKey, 0x100, 2, 2, otherIds, kColours, kExtras, 1, 7, 0), 1u);
    EXPECT_EQ(s.Update(0, 1, map, 77, kKey, 0x100, 2, 1, otherIds, kColours, kExtras, 1, 7, 0), 1u);
    EXPECT_EQ(s.EquipmentCount(), 1u);
    EXPECT_EQ(s.Update(0, 1, map, 78, kKey, 0x100, 2, 1, otherIds, kColours, kExtras, 1, 7, 0), 1u);
    EXPECT_EQ(s.MapValue(), 78u);
    EXPECT_EQ(s.Update(0, 1, map, 78, kKey, 0x100, 2, 1, otherIds, kColours, kExtras, 1, 8, 0), 1u);
    EXPECT_EQ(s.Level(), 8u);
}

TEST_F(UiChSummaryTest, FlaggedMapIsNeverRemembered) {
    const uint32_t plain = FindMap(false);
    const uint32_t flagged = FindMap(true);
    // Without a flagged map the search returns kConstMissionNone, which Update stores, so the
    // checks below would test the wrong rule.
    ASSERT_NE(flagged, kConstMissionNone);
    CCharSummary s;
    ASSERT_EQ(s.Update(0, 1, plain, 5, kKey, 0x100, 2, 0, nullptr, nullptr, nullptr, 0, 3, 0), 1u);
    const uint32_t otherKey[4] = {9, 9, 9, 9};
    // Returns 1 because the look and the level differ. Those are stored, while map, map value and
    // key keep the plain map's values as one group.
    EXPECT_EQ(s.Update(0, 1, flagged, 6, otherKey, 0x200, 2, 0, nullptr, nullptr, nullptr, 0, 4, 0), 1u);
    EXPECT_EQ(s.Map(), plain);
    EXPECT_EQ(s.MapValue(), 5u);
    EXPECT_EQ(std::memcmp(s.LocationKey(), kKey, sizeof kKey), 0);
    EXPECT_EQ(s.Look(), 0x200u);
    EXPECT_EQ(s.Level(), 4u);
    // The same values again change nothing: the flagged map is not a difference.
    EXPECT_EQ(s.Update(0, 1, flagged, 6, otherKey, 0x200, 2, 0, nullptr, nullptr, nullptr, 0, 4, 0), 0u);
    // A map outside the table is stored.
    EXPECT_EQ(s.Update(0, 1, kConstMissionNone, 6, nullptr, 0x200, 2, 0, nullptr, nullptr, nullptr, 0, 4, 0), 1u);
    EXPECT_EQ(s.Map(), kConstMissionNone);
    // The null key replaces the remembered one, so the summary no longer has a location key.
    EXPECT_EQ(s.HasLocationKey(), 0u);
}

TEST_F(UiChSummaryTest, PvpCampaignOneIsStoredAsZero) {
    CCharSummary s;
    ASSERT_EQ(s.Update(1, 0, 0, 0, nullptr, 0, 1, 0, nullptr, nullptr, nullptr, 0, 1, 0), 1u);
    EXPECT_EQ(s.Campaign(), 0u);
    EXPECT_EQ(s.Pvp(), 1u);
    // The same input again must count as unchanged although 1 was stored as 0, so the comparison
    // has to use the converted campaign.
    EXPECT_EQ(s.Update(1, 0, 0, 0, nullptr, 0, 1, 0, nullptr, nullptr, nullptr, 0, 1, 0), 0u);
    // Only campaign 1 is converted: 2 is kept for a player-versus-player character, and 1 is kept
    // once that flag is off.
    ASSERT_EQ(s.Update(1, 0, 0, 0, nullptr, 0, 2, 0, nullptr, nullptr, nullptr, 0, 1, 0), 1u);
    EXPECT_EQ(s.Campaign(), 2u);
    ASSERT_EQ(s.Update(0, 0, 0, 0, nullptr, 0, 1, 0, nullptr, nullptr, nullptr, 0, 1, 0), 1u);
    EXPECT_EQ(s.Campaign(), 1u);
}

// A version-3 record made by hand reads through the codec's steps.
TEST_F(UiChSummaryTest, OlderVersionReads) {
    std::vector<uint8_t> b(41, 0);
    b[0] = 3;
    b[2] = 12; // map
    // The look starts at offset 8, low byte first: 05 00 30 00 reads as 0x00300005, and bits 20 to
    // 23 give profession 3.
    b[8] = 0x05;
    b[10] = 0x30; // look with profession 3
    // The entry count is at offset 32 in this version too, with the first entry's data right after
    // it.
    b[32] = 1;
    b[33] = 9;
    CCharSummary s;
    ASSERT_EQ(s.Parse(uint32_t(b.size()), b.data(), nullptr), 1u);
    EXPECT_EQ(s.Map(), 12u);
    EXPECT_EQ(s.GetProfession(), 3u);
    EXPECT_EQ(s.EquipmentCount(), 1u);
}

} // namespace uichar_ui_ch_summary_test
