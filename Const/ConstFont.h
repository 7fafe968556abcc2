// Const, font family (prefix Const): the compiled-in font table (faces, styles, sizes and
// the glyph files of each Unicode range) and the text styles that the UI start hands to the
// frame toolkit. Read-only tables: any thread may read them, no lock. Accessors assert their
// index (programming errors) and return a row.
#pragma once

#include <cstdint>

constexpr uint32_t kConstFontCount = 120;
constexpr uint32_t kConstFontRangeCount = 13;
constexpr uint32_t kConstTxtStyleCount = 15;

struct ConstFontRow {
    uint32_t face;       // 0 to 8
    uint32_t style;
    uint32_t sizeIndex;
    uint32_t reserved;   // 0
    uint32_t cellWidth;  // pixels
    uint32_t cellHeight; // pixels
    // Packed file names of the glyph files, one per Unicode range (null: no glyphs there).
    const wchar_t* glyphFile[kConstFontRangeCount];
};

// A Unicode range of the glyph files: start included, end excluded.
struct ConstFontRange {
    uint32_t first;
    uint32_t end;
};

struct ConstTxtStyleRow {
    uint32_t style; // equal to its index
    uint32_t font;
    uint32_t flags;
    uint32_t red, green, blue; // 0 to 255
    const wchar_t* name;       // empty when the style has no name
};

// Font n (n < 120).
const ConstFontRow* ConstFontGet(uint32_t n);
// The 13 Unicode ranges, in the order of ConstFontRow::glyphFile.
const ConstFontRange* ConstFontGetRanges();
// Text style n (n <= 14).
const ConstTxtStyleRow* ConstTxtStyleGet(uint32_t style);
