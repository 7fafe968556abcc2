// Const, item family (prefix Const): dye names and dye records (ConstItem), the colour of an
// item as five colour-adjustment components from a packed colour or up to four mixed dyes
// (ConstItemColor), and the team colours, names and tints with the 16 x 16 colour palette
// (ConstColor). A colour adjustment is always five floats: brightness (neutral 0), contrast
// (1), hue angle in radians (0), saturation (1) and value (1). Read-only tables: any thread,
// no lock. Accessors assert their index (programming errors); colour values that come from
// the servers are never asserted.
#pragma once

#include "Const/ConstGameTypes.h"

#include <cstdint>

constexpr uint32_t kConstItemDyeCount = 14;      // dyes 0 to 13
constexpr uint32_t kConstItemMaterialCount = 50; // materials 0 to 49
constexpr uint32_t kConstItemFlagDyed = 1u << 29; // item flag: the colour value holds dyes
constexpr uint32_t kConstItemColorDefault = 57400; // packed colour of the neutral adjustment

struct ConstColorAdjust {
    float brightness;
    float contrast;
    float hue;
    float saturation;
    float value;
};

uint32_t ConstItemGetDyeName(uint32_t dye);                              // dye <= 13
const ConstDyeRecord* ConstItemGetDye(uint32_t dye, uint32_t material);  // dye <= 13, material < 50
// The five components of an item's colour value. With kConstItemFlagDyed in `itemFlags` the
// value's nibbles (lowest first) name up to four dyes 1 to 13 (0, 14 and 15 are skipped) mixed
// for the material (above 49 counts as 1); otherwise the value is a packed colour.
void ConstItemColorGet(uint32_t value, uint32_t itemFlags, uint32_t material, ConstColorAdjust* out);
bool ConstItemColorIsDefault(uint32_t value, uint32_t itemFlags);
// The equipment dye slot of index 0 to 7 (9, 2, 3 ... 8); 0 above.
uint32_t ConstItemColorDyeSlot(uint32_t index);
// The five components of one dye record.
void ConstItemColorFromRecord(const ConstDyeRecord& record, ConstColorAdjust* out);

// ---- Teams and the palette ---------------------------------------------------------------
constexpr uint32_t kConstColorTeamCount = 7; // teams 1 to 7; higher teams behave as 7
constexpr uint32_t kConstColorTeamNameNone = 2180;
// Opaque 0xAARRGGBB colours of team 1 and up (0 asserts).
uint32_t ConstColorGetTeamColor(uint32_t team);
uint32_t ConstColorGetTeamColor2(uint32_t team);
uint32_t ConstColorGetTeamName(uint32_t team); // TextId; 2180 above 7
const ConstColorAdjust* ConstColorGetTeamTint(uint32_t team);

// A palette colour byte: row in the high nibble, level in the low nibble.
uint8_t ConstColorPack(uint32_t row, uint32_t level); // row, level <= 15
void ConstColorUnpack(uint32_t byte, uint32_t* row, uint32_t* level); // byte <= 255
void ConstColorGetAdjust(uint32_t row, uint32_t level, ConstColorAdjust* out);
void ConstColorGetAdjustByte(uint32_t byte, ConstColorAdjust* out);
// Hue, saturation and value of signed offsets in hundredths (hue in hundredths of a turn).
void ConstColorHsvOffset(int8_t hue, int8_t saturation, int8_t value, float* hueOut, float* saturationOut,
                         float* valueOut);
