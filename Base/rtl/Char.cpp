// Char: character classes and the CJK flag table.
#include "Base/rtl/Char.h"

#include "Os/OsClipboard.h"

namespace {

// Classifies code points by searching constant range and row tables, maps ASCII case, and forwards
// clipboard text to the platform layer. The letter test scans its ranges one by one, while the
// script and ideograph lookups use binary search and so depend on sorted tables. A script's
// position in its table is the value callers receive, so inserting or moving a range changes
// results.
struct Range {
    uint32_t first;
    uint32_t last;
};

// Script ranges in order; CharScriptRange returns the index.
constexpr Range ScriptRanges[] = {
    {0x0000, 0x001F}, {0x0020, 0x007E}, {0x00A1, 0x017F}, {0x0391, 0x045F}, {0x2010, 0x20B5},
    {0x2100, 0x266A}, {0x3000, 0x301F}, {0x3041, 0x3094}, {0x30A1, 0x30FE}, {0x3105, 0x3129},
    {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3}, {0xF900, 0xFA6A}, {0xFF01, 0xFF64},
    {0xFF65, 0xFF9F}, {0xFFE0, 0xFFE6},
};

constexpr Range LetterRanges[] = {
    {'A', 'Z'},       {'a', 'z'},       {0x00C0, 0x017F}, {0x0391, 0x045F}, {0x3041, 0x3094},
    {0x30A1, 0x30FE}, {0x3105, 0x3129}, {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3},
    {0xF900, 0xFA6A}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
};

// Ideographs whose flags differ from CharCjkDefaultFlags, by code point.
struct CjkRow {
    uint16_t code;
    uint8_t flags;
};
// Rows must stay in ascending code order without duplicates, as CharCjkFlags halves the table.
constexpr CjkRow CjkRows[] = {
    {0x4E02, 0x80},
};

} // namespace

int CharIsLetter(uint32_t code) {
    for (const Range& r : LetterRanges) {
        if (code >= r.first && code <= r.last) return 1;
    }
    return 0;
}

uint32_t CharToUpperAscii(uint32_t code) {
    // Only a to z change; 0xE9, for example, comes back as it is.
    return (code >= 'a' && code <= 'z') ? code - 0x20 : code;
}

uint32_t CharToLowerAscii(uint32_t code) {
    return (code >= 'A' && code <= 'Z') ? code + 0x20 : code;
}

int CharScriptRange(uint32_t code) {
    // The first range whose upper bound is not below the code point.
    uint32_t lo = 0, hi = sizeof ScriptRanges / sizeof ScriptRanges[0];
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (ScriptRanges[mid].last < code)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The search may stop at a range that starts above the code: 0x7F stops at index 2, which
    // begins at 0xA1, so the result is -1. Codes above 0xFFE6 leave lo at the table size, which
    // must be tested before indexing.
    if (lo < sizeof ScriptRanges / sizeof ScriptRanges[0] && code >= ScriptRanges[lo].first) {
        return static_cast<int>(lo);
    }
    return -1;
}

uint8_t CharCjkFlags(uint32_t code) {
    // Checked first so that the default flags are not given to codes outside the ideograph block.
    if (code < CharCjkFirst || code > CharCjkLast) return 0;
    uint32_t lo = 0, hi = sizeof CjkRows / sizeof CjkRows[0];
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (CjkRows[mid].code < code)
            lo = mid + 1;
        else
            hi = mid;
    }
    // 0x4E02 finds its row and returns 0x80; 0x4E00 stops at the same row, differs, and gets the
    // default.
    if (lo < sizeof CjkRows / sizeof CjkRows[0] && CjkRows[lo].code == code) return CjkRows[lo].flags;
    return CharCjkDefaultFlags;
}

uint32_t ClipboardGetText(uint32_t capacity, Array<wchar_t>* text) {
    return OsClipboardGetText(capacity, text);
}

bool ClipboardSetText(const wchar_t* text) {
    return OsClipboardSetText(text);
}
