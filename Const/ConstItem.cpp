// Dyes, item colours, team colours and the colour palette.
#include "Const/ConstItem.h"

#include "Base/rtl/Color.h"
#include "Const/ConstGenerated.h"
#include "Ed/EdError.h"

#include <cmath>

// Turns stored colour values into the five components of ConstColorAdjust. An item's value is
// either split into packed bit fields or read as dyes: a value up to 15 is looked up in its dye
// record, while a larger one is mixed in RGB, written back into a temporary record and sent
// through the same record conversion. Palette bytes split into a row and a level that moves the
// row's brightness, and team numbers select constant rows. The code reads constant tables and
// writes only through the caller's pointers, so no call depends on an earlier one.
static_assert(kConstItemDyeNamesCount == kConstItemDyeCount, "one name per dye");
static_assert(kConstItemDyeRecordsCount == kConstItemDyeCount * kConstItemMaterialCount, "dyes of every material");
// The extra row 0 lets a team number index the table directly.
static_assert(kConstColorTeam1Count == kConstColorTeamCount + 1 && kConstColorTeam2Count == kConstColorTeamCount + 1,
              "team colours 1 to 7");

namespace {

constexpr char kSource[] = "ConstItem";
constexpr char kSourceColor[] = "ConstColor";
constexpr double kTwoPi = 6.283185307179586;
// Sizes the RGB buffer and also bounds the mixing loop that fills it; the two must stay equal.
constexpr uint32_t kMaxMixedDyes = 4;

// A packed colour field: component = min + field x (max - min) / (2^bits - 1).
struct PackedField {
    uint32_t bits;
    uint32_t shift;
    double min;
    double max;
};
// Saturation's top is 31/14 (about 2.214) so that the default colour's field 14 is exactly 1.
constexpr PackedField kPacked[5] = {
    {2, 14, -0.25, 0.0}, {2, 12, 0.5, 1.25}, {5, 7, 0.0, 6.2832}, {5, 2, 0.0, 31.0 / 14.0}, {2, 0, 1.0, 1.3},
};

// The highest field value reaches max exactly because the divisor is 2^bits - 1. For 57400 the
// fields are 3, 2, 0, 14 and 0, which give 0, 1, 0, 1 and 1, the neutral adjustment.
float Unpack(uint32_t value, const PackedField& f) {
    uint32_t levels = (1u << f.bits) - 1;
    uint32_t field = (value >> f.shift) & levels;
    return static_cast<float>(f.min + field * (f.max - f.min) / levels);
}

// Rounds halves up before clamping, so 127.5 becomes 128 and 254.5 becomes 255.
uint8_t ClampByte(double v) {
    double r = std::floor(v + 0.5);
    if (r < 0) return 0;
    if (r > 255) return 255;
    return static_cast<uint8_t>(r);
}

void SetNeutral(ConstColorAdjust* out) {
    *out = ConstColorAdjust{0.0f, 1.0f, 0.0f, 1.0f, 1.0f};
}

const ConstColorAdjust kTeamTint[kConstColorTeamCount + 1] = {
    {0, 1, 0, 1, 1},        {0, 1, 3.89f, 0.59f, 1}, {0, 1, 0, 1.01f, 1}, {0, 1, 1.05f, 1.18f, 1.08f},
    {0, 1, 3.0f, 0.73f, 1}, {0, 1, 4.68f, 0.66f, 1.09f}, {0, 1, 1.89f, 0.73f, 1}, {0, 1, 0, 0, 1},
};

// Brightness runs from min to max over the 16 levels of a row; the other three components are
// fixed for the row.
struct PaletteRow {
    float brightnessMin;
    float brightnessMax;
    float hue;
    float saturation;
    float value;
};
const PaletteRow kPalette[16] = {
    {-0.4f, 0.4f, 0, 1, 1},          {-0.1f, 0.3f, 0.6f, 1, 1},     {-0.15f, 0.3f, 0.73f, 0.8f, 0.7f},
    {-0.1f, 0.7f, 0.96f, 1, 0.5f},   {-1.0f, 0.1f, 1.41f, 1, 0.2f}, {-0.1f, 0.3f, 1.8f, 0.6f, 1},
    {0.1f, 0.5f, 0.9f, 1, 1},        {-0.1f, 0.35f, 2.78f, 0.8f, 0.8f}, {-0.3f, 0.3f, 4.16f, 1, 1},
    {-0.5f, 0, 3.84f, 0.9f, 0.8f},   {-0.1f, 0.6f, 3.42f, 1, 1},    {-0.3f, 0.3f, 5.32f, 0.8f, 0.4f},
    {-0.1f, 0.5f, 4.83f, 0.8f, 0.69f}, {-0.4f, 0.7f, 5.55f, 1, 0.15f}, {-0.05f, 0.5f, 5.9f, 0.8f, 0.6f},
    {-0.2f, 0.6f, 0, 0, 1},
};

// Folds teams above 7 onto row 7, so team 12 reads the same row as team 7.
uint32_t TeamIndex(uint32_t team) {
    ED_ASSERT(team != 0, kSourceColor, 20);
    return team > kConstColorTeamCount ? kConstColorTeamCount : team;
}

} // namespace

uint32_t ConstItemGetDyeName(uint32_t dye) {
    ED_ASSERT(dye < kConstItemDyeCount, kSource, 10);
    return kConstItemDyeNames[dye];
}

// Records are grouped by material, 14 dyes each: dye 3 of material 2 is record 2 x 14 + 3 = 31.
const ConstDyeRecord* ConstItemGetDye(uint32_t dye, uint32_t material) {
    ED_ASSERT(dye < kConstItemDyeCount, kSource, 20);
    ED_ASSERT(material < kConstItemMaterialCount, kSource, 21);
    return &kConstItemDyeRecords[material * kConstItemDyeCount + dye];
}

// The neutral bytes are 128 for brightness, 64 for contrast, 0 for hue, 64 for saturation and 128
// for value. Hue divides by 256, so byte 64 is a quarter turn and byte 255 stops just short of a
// full one.
void ConstItemColorFromRecord(const ConstDyeRecord& r, ConstColorAdjust* out) {
    out->brightness = (static_cast<float>(r.brightness) - 128.0f) / 255.0f;
    out->contrast = r.contrast * 4.0f / 256.0f;
    out->hue = static_cast<float>(r.hue * kTwoPi / 256.0);
    out->saturation = r.saturation * 4.0f / 256.0f;
    out->value = r.value * 2.0f / 256.0f;
}

void ConstItemColorGet(uint32_t value, uint32_t itemFlags, uint32_t material, ConstColorAdjust* out) {
    if (!(itemFlags & kConstItemFlagDyed)) {
        out->brightness = Unpack(value, kPacked[0]);
        out->contrast = Unpack(value, kPacked[1]);
        out->hue = Unpack(value, kPacked[2]);
        out->saturation = Unpack(value, kPacked[3]);
        out->value = Unpack(value, kPacked[4]);
        return;
    }
    // Must come before the lookups below, because ConstItemGetDye asserts on a material above 49.
    if (material >= kConstItemMaterialCount) material = 1;
    if (value <= 15) {
        // A single dye; 0 (undyed) and the skipped numbers 14 and 15 name no dye.
        if (value == 0 || value >= kConstItemDyeCount) {
            SetNeutral(out);
        } else {
            ConstItemColorFromRecord(*ConstItemGetDye(value, material), out);
        }
        return;
    }
    uint8_t rgb[kMaxMixedDyes][3];
    uint32_t n = 0;
    uint32_t brightnessSum = 0;
    uint32_t contrastSum = 0;
    // At most four dyes are mixed; further dye nibbles in a value from outside are ignored.
    for (uint32_t rest = value; rest != 0 && n < kMaxMixedDyes; rest >>= 4) {
        uint32_t dye = rest & 0xF;
        // Skipped nibbles do not use up one of the four places: 0x10203 yields dyes 3, 2 and 1
        // with n = 3.
        if (dye == 0 || dye >= kConstItemDyeCount) continue;
        const ConstDyeRecord* r = ConstItemGetDye(dye, material);
        float red, green, blue;
        float saturation = r->saturation / 64.0f;
        // Saturation byte 64 and above counts as full. The value byte maps to a lightness of 0.25
        // to 0.75, so no dye enters the mix as pure black or white. The blue output is the last
        // argument, after the three inputs.
        ColorHslToRgb(&red, &green, r->hue / 255.0f, saturation < 1.0f ? saturation : 1.0f, r->value / 510.0f + 0.25f,
                      &blue);
        rgb[n][0] = ClampByte(red * 255.0);
        rgb[n][1] = ClampByte(green * 255.0);
        rgb[n][2] = ClampByte(blue * 255.0);
        brightnessSum += r->brightness;
        contrastSum += r->contrast;
        ++n;
    }
    // Reached by values such as 0xE0, whose nibbles name no dye; it also keeps the averages below
    // from dividing by zero.
    if (n == 0) {
        SetNeutral(out);
        return;
    }
    uint8_t mean[3];
    ColorMixSubtractive(n, rgb, mean);
    float hue, saturation, lightness;
    ColorRgbToHsl(&hue, &saturation, mean[0] / 255.0f, mean[1] / 255.0f, mean[2] / 255.0f, &lightness);
    ConstDyeRecord mixed;
    // The mean of bytes fits a byte, so a plain cast is enough here; the other fields can leave
    // the range and are clamped.
    mixed.brightness = static_cast<uint8_t>(brightnessSum / n);
    // Mixing raises contrast by 10 steps: contrasts 60 and 71 average to 65 in integer division
    // and become 75, a factor of about 1.17.
    mixed.contrast = ClampByte(10.0 + contrastSum / n);
    mixed.hue = ClampByte(hue * 255.0);
    // Scales to the record's range, where 64 is neutral, after adding a tenth: saturation 0.9
    // gives 63.75, stored as 64.
    mixed.saturation = ClampByte((saturation + 0.1) * 63.75);
    mixed.value = ClampByte(lightness * 255.0);
    ConstItemColorFromRecord(mixed, out);
}

// Compares the stored value, not the resulting colour: a dyed value of 14 yields the neutral
// adjustment but is not the default.
bool ConstItemColorIsDefault(uint32_t value, uint32_t itemFlags) {
    return (itemFlags & kConstItemFlagDyed) ? value == 0 : value == kConstItemColorDefault;
}

uint32_t ConstItemColorDyeSlot(uint32_t index) {
    static const uint32_t kSlots[8] = {9, 2, 3, 4, 5, 6, 7, 8};
    return index < 8 ? kSlots[index] : 0;
}

uint32_t ConstColorGetTeamColor(uint32_t team) { return 0xFF000000u | kConstColorTeam1[TeamIndex(team)]; }
uint32_t ConstColorGetTeamColor2(uint32_t team) { return 0xFF000000u | kConstColorTeam2[TeamIndex(team)]; }

// Teams 1 to 7 map to texts 2173 to 2179. TeamIndex is not used, since higher teams have their own
// text instead of sharing that of team 7.
uint32_t ConstColorGetTeamName(uint32_t team) {
    ED_ASSERT(team != 0, kSourceColor, 30);
    return team > kConstColorTeamCount ? kConstColorTeamNameNone : 2172 + team;
}

const ConstColorAdjust* ConstColorGetTeamTint(uint32_t team) { return &kTeamTint[TeamIndex(team)]; }

uint8_t ConstColorPack(uint32_t row, uint32_t level) {
    ED_ASSERT(row <= 15 && level <= 15, kSourceColor, 40);
    return static_cast<uint8_t>(row << 4 | level);
}

void ConstColorUnpack(uint32_t byte, uint32_t* row, uint32_t* level) {
    ED_ASSERT(byte <= 255, kSourceColor, 41);
    *row = byte >> 4;
    *level = byte & 15;
}

void ConstColorGetAdjust(uint32_t row, uint32_t level, ConstColorAdjust* out) {
    ED_ASSERT(row <= 15 && level <= 15, kSourceColor, 42);
    const PaletteRow& p = kPalette[row];
    // The factor is 1/15, so level 0 gives the row's minimum and level 15 its maximum.
    out->brightness = p.brightnessMin + (p.brightnessMax - p.brightnessMin) * level * 0.06666667f;
    out->contrast = 1.0f;
    out->hue = p.hue;
    out->saturation = p.saturation;
    out->value = p.value;
}

void ConstColorGetAdjustByte(uint32_t byte, ConstColorAdjust* out) {
    uint32_t row, level;
    ConstColorUnpack(byte, &row, &level);
    ConstColorGetAdjust(row, level, out);
}

void ConstColorGetRecord(uint32_t value, ConstColorAdjust* out) { ConstColorGetAdjustByte(value, out); }

void ConstColorHsvOffset(int8_t hue, int8_t saturation, int8_t value, float* hueOut, float* saturationOut,
                         float* valueOut) {
    // A negative hue is moved up by one turn: -25 becomes 75, three quarters of a turn. Saturation
    // and value are factors around 1 instead, so -100 gives 0 and 50 gives 1.5.
    int32_t h = hue < 0 ? hue + 100 : hue;
    *hueOut = static_cast<float>(h * kTwoPi / 100.0);
    *saturationOut = 1.0f + saturation / 100.0f;
    *valueOut = 1.0f + value / 100.0f;
}
