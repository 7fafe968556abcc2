// Items: dye names, packed and dyed item colours, team colours and the palette.
#include "Base/rtl/Color.h"
#include "Const/ConstGenerated.h"
#include "Const/ConstItem.h"
#include "tests/Const/ConstTestSupport.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

namespace {

// Compares colour adjustments field by field and without tolerance, which most of the item colour
// tests rely on. The dyed flag decides how a colour value is read: without it the value is a
// packed adjustment, with it each nibble names a dye. A lone dye is expanded straight from its
// record, while other combinations go through a colour mix that MixAlone repeats independently.
// Because the comparison is exact, MixAlone has to round at the same steps as the code under test.
// The later tests pin team colours, the palette and the ends of the item tables, and run calls
// with bad indexes in child processes.
void ExpectAdjust(const ConstColorAdjust& a, const ConstColorAdjust& b, const char* what) {
    EXPECT_EQ(a.brightness, b.brightness) << what;
    EXPECT_EQ(a.contrast, b.contrast) << what;
    EXPECT_EQ(a.hue, b.hue) << what;
    EXPECT_EQ(a.saturation, b.saturation) << what;
    EXPECT_EQ(a.value, b.value) << what;
}

TEST(ConstItem, DyeNames) {
    // The first eleven ids are consecutive, but the last three jump to 53231, 53649 and 92318, so
    // a name cannot be computed from a base id.
    const uint32_t names[] = {2156, 2157, 2158, 2159, 2160, 2161, 2162, 2163, 2164, 2165, 2166, 53231, 53649, 92318};
    for (uint32_t d = 0; d < kConstItemDyeCount; ++d) EXPECT_EQ(ConstItemGetDyeName(d), names[d]);
}

TEST(ConstItemColor, PackedDefaultIsExactlyNeutral) {
    ConstColorAdjust a;
    ConstItemColorGet(kConstItemColorDefault, 0, 0, &a);
    // 57400 is 0xE038. Unpacking it must give these values exactly, because an undyed item would
    // otherwise be tinted slightly.
    ExpectAdjust(a, ConstColorAdjust{0, 1, 0, 1, 1}, "57400");
    EXPECT_TRUE(ConstItemColorIsDefault(57400, 0));
    EXPECT_FALSE(ConstItemColorIsDefault(57401, 0));
    // With the dyed flag the default is 0, meaning no dye. 57400 is then not a default, since its
    // low nibbles 8 and 3 name dyes.
    EXPECT_TRUE(ConstItemColorIsDefault(0, kConstItemFlagDyed));
    EXPECT_FALSE(ConstItemColorIsDefault(57400, kConstItemFlagDyed));
}

TEST(ConstItemColor, PackedFieldsSpanTheirRanges) {
    ConstColorAdjust lo, hi;
    ConstItemColorGet(0, 0, 0, &lo);
    // All bits clear and all bits set drive every packed field to its two ends at once.
    ConstItemColorGet(0xFFFF, 0, 0, &hi);
    EXPECT_FLOAT_EQ(lo.brightness, -0.25f);
    EXPECT_FLOAT_EQ(hi.brightness, 0.0f);
    EXPECT_FLOAT_EQ(lo.contrast, 0.5f);
    EXPECT_FLOAT_EQ(hi.contrast, 1.25f);
    EXPECT_FLOAT_EQ(hi.hue, 6.2832f);
    // The expected value is rounded to three decimals, hence the wider tolerance.
    EXPECT_NEAR(hi.saturation, 2.214f, 0.001f);
    EXPECT_FLOAT_EQ(lo.value, 1.0f);
    EXPECT_FLOAT_EQ(hi.value, 1.3f);
}

TEST(ConstItemColor, SingleDyeUsesItsRecord) {
    // Starts at 1 because 0 means no dye. The highest dye, 13, still fits in one nibble.
    for (uint32_t dye = 1; dye < kConstItemDyeCount; ++dye) {
        ConstColorAdjust a, b;
        ConstItemColorGet(dye, kConstItemFlagDyed, 7, &a);
        // A value with one dye skips the mix, so it must equal the plain record for that dye and
        // material.
        ConstItemColorFromRecord(*ConstItemGetDye(dye, 7), &b);
        ExpectAdjust(a, b, "single dye");
    }
    // A material above 49 counts as material 1.
    ConstColorAdjust a, b;
    ConstItemColorGet(3, kConstItemFlagDyed, 200, &a);
    ConstItemColorGet(3, kConstItemFlagDyed, 1, &b);
    ExpectAdjust(a, b, "material");
}

TEST(ConstItemColor, RecordComponents) {
    ConstColorAdjust a;
    // 128 is the middle for brightness and gives 0, and 64 stands for a factor of 1 in contrast
    // and saturation. Hue 128 must be 128/256 of a turn, which is pi; dividing by 255 would give
    // about 3.154 and fail.
    ConstItemColorFromRecord(ConstDyeRecord{128, 64, 128, 64, 128}, &a);
    EXPECT_FLOAT_EQ(a.brightness, 0.0f);
    EXPECT_FLOAT_EQ(a.contrast, 1.0f);
    EXPECT_FLOAT_EQ(a.hue, 3.14159265f);
    EXPECT_FLOAT_EQ(a.saturation, 1.0f);
    EXPECT_FLOAT_EQ(a.value, 1.0f);
}

// Dye 1 mixed alone, computed here step by step.
ConstColorAdjust MixAlone(uint32_t dye, uint32_t material) {
    const ConstDyeRecord* r = ConstItemGetDye(dye, material);
    float red, green, blue;
    // A stored saturation of 64 means 1, so larger bytes go above 1, up to about 3.98. The next
    // call caps it at 1 for the HSL conversion.
    float s = r->saturation / 64.0f;
    // Lightness is squeezed into 0.25 to 0.75: value 0 gives 0.25 and value 255 gives 0.75. Note
    // the argument order, with the output pointers placed around the inputs.
    ColorHslToRgb(&red, &green, r->hue / 255.0f, s < 1 ? s : 1, r->value / 510.0f + 0.25f, &blue);
    // The mix works on bytes, so precision is lost here on purpose: 0.5 becomes 127.5 and rounds
    // to 128. Skipping this step would break the exact comparison.
    uint8_t c[1][3] = {{static_cast<uint8_t>(std::lround(red * 255)), static_cast<uint8_t>(std::lround(green * 255)),
                        static_cast<uint8_t>(std::lround(blue * 255))}};
    uint8_t m[3];
    ColorMixSubtractive(1, c, m);
    float h, sat, l;
    ColorRgbToHsl(&h, &sat, m[0] / 255.0f, m[1] / 255.0f, m[2] / 255.0f, &l);
    // Clamping comes before the cast, because converting a double outside the byte range is
    // undefined. A contrast of 250 + 10 ends as 255.
    auto clampRound = [](double v) { return static_cast<uint8_t>(std::fmin(255.0, std::fmax(0.0, std::floor(v + 0.5)))); };
    // Brightness and contrast come from the dye record, and only hue, saturation and value from
    // the mixed colour. Even a single dye changes on this path: contrast gains 10, and a
    // saturation of 1 becomes 1.1 * 63.75 = 70.125, stored as 70.
    ConstDyeRecord mixed{r->brightness, clampRound(10.0 + r->contrast), clampRound(h * 255.0),
                         clampRound((sat + 0.1) * 63.75), clampRound(l * 255.0)};
    ConstColorAdjust out;
    ConstItemColorFromRecord(mixed, &out);
    return out;
}

TEST(ConstItemColor, NibbleFourteenIsSkipped) {
    ConstColorAdjust a, b;
    // Read from the low end, the nibbles are 1, 14 and 0. Only dye 1 counts, yet the result is the
    // mixed form and not the plain record.
    ConstItemColorGet(0x0E1, kConstItemFlagDyed, 4, &a);
    ExpectAdjust(a, MixAlone(1, 4), "0x0E1");
    // A 15 in the top nibble changes nothing either.
    ConstItemColorGet(0xF0E1, kConstItemFlagDyed, 4, &b);
    ExpectAdjust(a, b, "0xF0E1");
}

TEST(ConstItemColor, MixIsOrderFreeAndDiffersFromParts) {
    ConstColorAdjust ab, ba, a;
    ConstItemColorGet(0x52, kConstItemFlagDyed, 9, &ab);
    ConstItemColorGet(0x25, kConstItemFlagDyed, 9, &ba);
    // Both values hold dyes 2 and 5, and swapping them must give identical floats, not just close
    // ones.
    ExpectAdjust(ab, ba, "order");
    ConstItemColorGet(0x22, kConstItemFlagDyed, 9, &a);
    // 0x22 names dye 2 twice and equals dye 2 mixed alone. It differs in path from the value 2,
    // which reads the record directly.
    ExpectAdjust(a, MixAlone(2, 9), "same dye twice");
}

TEST(ConstItemColor, OutsideValuesNeverAssert) {
    // Values from the servers: no dye at all, unknown numbers, more than four dyes.
    ConstColorAdjust a;
    // None of these values has a nibble from 1 to 13, so the neutral adjustment must come back.
    for (uint32_t v : {0u, 14u, 15u, 0xEEEEu, 0xFFFFFFFFu}) {
        ConstItemColorGet(v, kConstItemFlagDyed, 0, &a);
        ExpectAdjust(a, ConstColorAdjust{0, 1, 0, 1, 1}, "no dye");
    }
    ConstColorAdjust four;
    // The four low nibbles give dyes 1, 2, 3 and 4; the 7s above them must be ignored.
    ConstItemColorGet(0x77774321u, kConstItemFlagDyed, 0, &a);
    ConstItemColorGet(0x4321u, kConstItemFlagDyed, 0, &four);
    ExpectAdjust(a, four, "first four dyes");
}

TEST(ConstItemColor, DyeSlots) {
    // Input 0 maps to 9, inputs 1 to 7 to the next number, and 8 and 9 to 0.
    const uint32_t slots[] = {9, 2, 3, 4, 5, 6, 7, 8, 0, 0};
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(ConstItemColorDyeSlot(i), slots[i]);
}

TEST(ConstColor, Teams) {
    struct Case { uint32_t team, color, color2, name; };
    // Team 7 and the teams past the end share both colours, so only the name tells them apart:
    // 2179 against 2180.
    const Case cases[] = {{1, 0xFF0000FF, 0xFF99CCFF, 2173}, {2, 0xFFFF0000, 0xFFFF9999, 2174},
                          {6, 0xFF00FF00, 0xFF99FF99, 2178}, {7, 0xFF606060, 0xFFCCCCCC, 2179},
                          {9, 0xFF606060, 0xFFCCCCCC, 2180}, {0xFFFFFFFF, 0xFF606060, 0xFFCCCCCC, 2180}};
    for (const Case& c : cases) {
        EXPECT_EQ(ConstColorGetTeamColor(c.team), c.color) << c.team;
        EXPECT_EQ(ConstColorGetTeamColor2(c.team), c.color2) << c.team;
        EXPECT_EQ(ConstColorGetTeamName(c.team), c.name) << c.team;
    }
    ExpectAdjust(*ConstColorGetTeamTint(9), *ConstColorGetTeamTint(7), "tint 9");
    ExpectAdjust(*ConstColorGetTeamTint(3), ConstColorAdjust{0, 1, 1.05f, 1.18f, 1.08f}, "tint 3");
}

// Team 0 asserts, although numbers that are too high fall back to a default. Callers must rule out
// 0 themselves.
HV_CHILD_CASE(ConstColorTeamZero) { ConstColorGetTeamColor(0); }
// Nibble 14 is skipped in an item colour, but the same number used directly as a table index
// asserts.
HV_CHILD_CASE(ConstItemDyePastEnd) { ConstItemGetDye(14, 0); }

TEST(ConstColor, BadIndexesAssert) {
    for (const char* name : {"ConstColorTeamZero", "ConstItemDyePastEnd"}) {
        EXPECT_EQ(HvRunChild(name).exitCode, 1) << name;
    }
}

TEST(ConstColor, Palette) {
    // The row goes into the high nibble and the level into the low one: 3 * 16 + 9 is 0x39.
    EXPECT_EQ(ConstColorPack(3, 9), 0x39);
    uint32_t row, level;
    ConstColorUnpack(0xA4, &row, &level);
    EXPECT_EQ(row, 10u);
    EXPECT_EQ(level, 4u);
    ConstColorAdjust a;
    ConstColorGetAdjust(4, 15, &a);
    EXPECT_NEAR(a.brightness, 0.1f, 1e-5f);
    EXPECT_FLOAT_EQ(a.hue, 1.41f);
    EXPECT_FLOAT_EQ(a.value, 0.2f);
    ConstColorGetAdjustByte(0x00, &a);
    EXPECT_FLOAT_EQ(a.brightness, -0.4f);
    EXPECT_FLOAT_EQ(a.contrast, 1.0f);
    // The colour pickers' record of a colour-table value: row from the high nibble, shade from
    // the low one.
    ConstColorAdjust record, byRow;
    ConstColorGetRecord(0x4F, &record);
    ConstColorGetAdjust(4, 15, &byRow);
    // Compares raw bytes, which is stricter than ==: 0.0 and -0.0 would count as different.
    EXPECT_EQ(std::memcmp(&record, &byRow, sizeof record), 0);
    float h, s, v;
    // The offsets are hundredths. Hue -25 wraps to 75, or three quarters of a turn, while 50 and
    // -10 become the factors 1.5 and 0.9.
    ConstColorHsvOffset(-25, 50, -10, &h, &s, &v);
    EXPECT_FLOAT_EQ(h, static_cast<float>(75 * 6.283185307179586 / 100));
    EXPECT_FLOAT_EQ(s, 1.5f);
    EXPECT_FLOAT_EQ(v, 0.9f);
}

TEST(ConstItem, TypesAndOutsideIds) {
    const ConstItemTypeRow* t0 = ConstItemGetType(0);
    EXPECT_EQ(t0->name, 2527u);
    EXPECT_EQ(t0->kind, 1u);
    EXPECT_EQ(t0->sort, 7u);
    const ConstItemTypeRow* t38 = ConstItemGetType(38);
    EXPECT_EQ(t38->name, 85794u);
    EXPECT_EQ(t38->kind, 2u);
    EXPECT_EQ(t38->sort, 35u);
    // 40 is the last valid type; 41 below gives null and a log message.
    EXPECT_EQ(ConstItemFindType(40), ConstItemGetType(40));
    EXPECT_EQ(ConstItemFindDef(1497), ConstItemGetDef(1497));
    ConstTestLog log;
    EXPECT_EQ(ConstItemFindType(41), nullptr);
    EXPECT_EQ(ConstItemFindDef(kConstItemDefNone), nullptr);
    EXPECT_EQ(ConstItemFindDef(70000), nullptr);
    EXPECT_TRUE(log.Holds(L"item type 41 is out of range"));
    EXPECT_TRUE(log.Holds(L"item definition 70000 is out of range"));
    EXPECT_FALSE(log.Holds(L"item definition 1498"));
}

TEST(ConstItem, PairIndexesEveryCombinationOnce) {
    // Each (a, b, c) reads its own slot of the two parallel arrays.
    std::set<const uint32_t*> slots;
    for (uint32_t a = 1; a <= 5; ++a) {
        for (uint32_t b = 0; b <= 10; ++b) {
            for (uint32_t c = 0; c <= 5; ++c) {
                uint32_t second = 0;
                uint32_t first = ConstItemGetPair(a, b, c, &second);
                // For a 2, b 3, c 1 this is (6 + 1) * 11 + 3 = 80. b varies fastest, then c, then
                // a, which counts from 1.
                uint32_t i = ((a - 1) * 6 + c) * 11 + b;
                EXPECT_EQ(first, kConstItemPairFirst[i]);
                EXPECT_EQ(second, kConstItemPairSecond[i]);
                slots.insert(&kConstItemPairFirst[i]);
            }
        }
    }
    // 5 * 11 * 6 combinations make 330, so a smaller set would mean that two of them share a slot.
    EXPECT_EQ(slots.size(), 330u);
}

TEST(ConstItem, TableEnds) {
    // The last row of every table is reachable.
    EXPECT_EQ(ConstItemGetText549(548), kConstItemTexts549[548]);
    EXPECT_EQ(ConstItemGetText354(353), kConstItemTexts354[353]);
    EXPECT_EQ(ConstItemGetGroup(32), &kConstItemGroups[32]);
    EXPECT_EQ(ConstItemPvpGetUpgrade(339), &kConstItemPvpUpgrades[339]);
    EXPECT_EQ(ConstItemPvpGetItem(389), &kConstItemPvpItems[389]);
    // The item windows' names: definitions read the 340-row table, upgrades the 390-row one.
    EXPECT_EQ(ConstItemPvpGetItemDef(0), &kConstItemPvpUpgrades[0]);
    // The table names run opposite to the accessor names. Pairing them by name would send upgrade
    // 389 past the end of the 340-row table.
    EXPECT_EQ(ConstItemPvpGetItemDef(339), &kConstItemPvpUpgrades[339]);
    EXPECT_EQ(ConstItemPvpGetUpgradeDef(389), &kConstItemPvpItems[389]);
    for (uint32_t g = 0; g < kConstItemGroupCount; ++g) {
        const ConstItemGroupRow* r = ConstItemGetGroup(g);
        // A group row carries its own index as id or the empty marker, so a shifted row is caught.
        EXPECT_TRUE(r->id == g || r->id == kConstItemGroupEmpty) << g;
    }
}

TEST(ConstColorSkin, RunsStayInsideTheirSexList) {
    struct Table {
        // Skin and hair accessors share this signature, which lets one loop test both.
        const ConstDyeRecord* (*get)(uint32_t, bool, uint32_t, uint32_t*);
        const ConstDyeRecord* records;
        uint32_t perSex;
    };
    const Table tables[] = {{ConstColorSkinGet, kConstColorSkinRecords, kConstColorSkinCount},
                            {ConstColorHairGet, kConstColorHairRecords, kConstColorHairCount}};
    for (const Table& t : tables) {
        for (uint32_t variant = 0; variant <= 3; ++variant) {
            for (uint32_t p = 0; p <= 10; ++p) {
                for (bool female : {false, true}) {
                    uint32_t count = 0;
                    const ConstDyeRecord* first = t.get(variant, female, p, &count);
                    // Each table holds the male list first and the female list perSex records
                    // later.
                    const ConstDyeRecord* list = t.records + (female ? t.perSex : 0);
                    EXPECT_GE(first, list);
                    // The end pointer may equal the end of the list. A run beyond it would reach
                    // the other sex's records or leave the table.
                    EXPECT_LE(first + count, list + t.perSex);
                }
            }
        }
    }
    // The flags are checked over a single per-sex count, not over both lists.
    for (uint32_t i = 0; i < kConstColorSkinCount; ++i) EXPECT_EQ(ConstColorSkinFlags(i), kConstColorSkinFlags[i]);
    for (uint32_t i = 0; i < kConstColorHairCount; ++i) EXPECT_EQ(ConstColorHairFlags(i), kConstColorHairFlags[i]);
}

HV_CHILD_CASE(ConstItemTypeFortyOne) { ConstItemGetType(41); }
// ConstItemFindDef returns null for this id, but ConstItemGetDef asserts, so an id that may be
// absent belongs with Find.
HV_CHILD_CASE(ConstItemDefNone) { ConstItemGetDef(kConstItemDefNone); }
// By the index formula above, b 11 would land on slot 11, which belongs to a 1, b 0, c 1. Only a
// check on b itself catches that, since the slot is inside the array.
HV_CHILD_CASE(ConstItemPairBEleven) { uint32_t s; ConstItemGetPair(1, 11, 0, &s); }
HV_CHILD_CASE(ConstItemPvpItem390) { ConstItemPvpGetItem(390); }
// Variants run from 0 to 3, as in the loop above, so 4 is the first bad one.
HV_CHILD_CASE(ConstColorSkinVariantFour) { uint32_t n; ConstColorSkinGet(4, false, 0, &n); }

TEST(ConstItem, TableIndexesAssert) {
    struct Case { const char* name; const char* source; };
    const Case cases[] = {{"ConstItemTypeFortyOne", "ConstItem"}, {"ConstItemDefNone", "ConstItem"},
                          {"ConstItemPairBEleven", "ConstItem"}, {"ConstItemPvpItem390", "ConstItemPvp"},
                          {"ConstColorSkinVariantFour", "ConstColorSkin"}};
    for (const Case& c : cases) EXPECT_TRUE(HvChildAsserted(HvRunChild(c.name), c.source)) << c.name;
}

} // namespace
