// Key and action names and the default key bindings.
#include "Const/ConstKey.h"

#include "Const/ConstGenerated.h"
#include "Ed/EdError.h"
#include "Os/OsKey.h"

// Turns key codes and action codes into coded strings, and key codes into US-layout characters.
// ConstKeyGetName tries its sources in a fixed order: the typed character, a numbered text, then
// the stored name. Codes above the key range go on to ActionText, which also serves the
// descriptions. The asserts tie the generated tables to the counts that the lookups use as bounds.
static_assert(kConstKeyDefaultsCount == kConstKeyCodeCount, "one default per key code");
static_assert(kConstKeyNamesCount == kConstKeyCodeCount, "one name per key code");
static_assert(kConstKeyActionsCount == kConstKeyActionCount, "one text pair per action");

namespace {

constexpr char kSource[] = "ConstKey";

// Key codes that share one text, numbered from `base`.
struct NumberedKeys {
    uint32_t first;
    uint32_t last;
    TextId text;
    uint32_t base;
};
// The number shown is code - first + base: code 32 gives 1 and 43 gives 12, while 95 to 104 give 0
// to 9.
constexpr NumberedKeys kNumberedKeys[] = {{32, 43, 1553, 1}, {95, 104, 1584, 0}, {107, 111, 1587, 1}};

// Action codes that share one text: the action's number (code - offset) and a group number.
struct NumberedActions {
    uint32_t first;
    uint32_t last;
    uint32_t offset;
    uint32_t group; // 0: none
};
// The offset is not always first - 1: 198 to 201 subtract 189 and so give 9 to 12.
constexpr NumberedActions kNumberedActions[] = {
    {129, 132, 128, 0}, {150, 157, 149, 0}, {164, 171, 163, 0}, {180, 181, 179, 0}, {198, 201, 189, 0},
    {229, 236, 228, 1}, {237, 244, 236, 2}, {245, 252, 244, 3}, {262, 269, 261, 4}, {270, 277, 269, 5},
    {278, 285, 277, 6}, {286, 293, 285, 7},
};

CodedString ActionText(uint32_t action, bool description) {
    ED_ASSERT(action >= kConstKeyActionFirst && action - kConstKeyActionFirst < kConstKeyActionCount, kSource, 30);
    const ConstKeyActionRow& row = kConstKeyActions[action - kConstKeyActionFirst];
    TextId text = description ? row.description : row.name;
    for (const NumberedActions& r : kNumberedActions) {
        if (action < r.first || action > r.last) continue;
        if (r.group) return TextEncodeParams(text, kTextParamNum1, action - r.offset, 2u, r.group, kTextParamEnd);
        return TextEncodeParams(text, kTextParamNum1, action - r.offset, kTextParamEnd);
    }
    return TextEncode(text);
}

} // namespace

uint32_t ConstKeyUsChar(uint32_t code) {
    // The top bit is masked off before the comparisons. The result does not lead back to one key:
    // 0x6D and 0xBD both give '-'.
    uint32_t vk = OsKeyToUsVirtualKey(code) & 0x7FFFFFFFu;
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z') || vk == ' ') return vk;
    switch (vk) {
    case 0x6A: return '*';
    case 0x6B: return '+';
    case 0x6D: return '-';
    case 0x6E: return '.';
    case 0x6F: return '/';
    case 0xBA: return ';';
    case 0xBB: return '=';
    case 0xBC: return ',';
    case 0xBD: return '-';
    case 0xBE: return '.';
    case 0xBF: return '/';
    case 0xC0: return '`';
    case 0xDB: return '[';
    case 0xDC: return '\\';
    case 0xDD: return ']';
    case 0xDE: return '\'';
    default: return 0;
    }
}

CodedString ConstKeyGetName(uint32_t code) {
    if (code < kConstKeyCodeCount) {
        // Codes 91 to 106 skip the character, so 95 to 104 get their numbered text even if they
        // map to a character.
        if (code < 91 || code > 106) {
            uint32_t ch = ConstKeyUsChar(code);
            // Space (32) would be an invisible name, so it falls through to the texts below.
            if (ch > 32 && ch != 127) {
                wchar_t literal[2] = {static_cast<wchar_t>(ch), 0};
                return TextEncodeParams(8, kTextParamStr1, literal, kTextParamEnd);
            }
        }
        for (const NumberedKeys& r : kNumberedKeys) {
            if (code >= r.first && code <= r.last) {
                return TextEncodeParams(r.text, kTextParamNum1, code - r.first + r.base, kTextParamEnd);
            }
        }
        return TextEncode(kConstKeyNames[code]);
    }
    // Codes 117 to 127 belong to neither range and fail the assertion in ActionText.
    return ActionText(code, false);
}

CodedString ConstKeyGetActionText(uint32_t action) { return ActionText(action, true); }

const uint32_t* ConstKeyGetDefaults() { return kConstKeyDefaults; }
