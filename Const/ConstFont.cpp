// Const, font family: the font table, its Unicode ranges and the text styles.
#include "Const/ConstFont.h"
#include "Base/rtl/File.h"
#include "Ed/EdError.h"

namespace {

constexpr char kSourceFont[] = "ConstFont";
constexpr char kSourceStyle[] = "ConstTxtStyle";

// Glyph files are the content files 220000 + 16 font + range.
constexpr uint32_t kGlyphFileIdBase = 220000;

// Fonts come in eight sizes per (face, style); rows run face, style, size.
constexpr uint32_t kSizes = 8;
constexpr uint32_t kFaceStyles[kConstFontCount / kSizes][2] = {
    {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1},
    {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 1}, {8, 2},
};
constexpr uint32_t kCellWidth[kSizes] = {14, 18, 22, 28, 36, 46, 58, 70};
constexpr uint32_t kCellHeight[kSizes] = {12, 16, 20, 26, 32, 42, 54, 70};

// Which ranges each face has glyphs for (bit r for range r): every face covers the Latin,
// Greek and Cyrillic ranges and the punctuation; face 6 adds Korean, face 7 the CJK ranges.
constexpr uint32_t kLatin = 0x1F;
constexpr uint32_t FaceRanges(uint32_t face) {
    return face == 6 ? (kLatin | 1u << 5 | 1u << 8 | 1u << 9 | 1u << 12)
         : face == 7 ? (kLatin | 1u << 5 | 1u << 6 | 1u << 7 | 1u << 10 | 1u << 11 | 1u << 12)
                     : kLatin;
}

const ConstFontRange kRanges[kConstFontRangeCount] = {
    {0x21, 0x7F},     {0xA1, 0xFF},     {0x100, 0x180},   {0x391, 0x460},   {0x2010, 0x266B},
    {0x3000, 0x3020}, {0x3041, 0x3100}, {0x3105, 0x312A}, {0x3131, 0x318F}, {0xAC00, 0xD7A4},
    {0x4E00, 0x9FA6}, {0xF900, 0xFA6B}, {0xFF01, 0xFFE7},
};

struct FontTable {
    wchar_t names[kConstFontCount][kConstFontRangeCount][kFilePackedNameSize];
    ConstFontRow rows[kConstFontCount];
    FontTable() {
        for (uint32_t n = 0; n < kConstFontCount; ++n) {
            uint32_t face = kFaceStyles[n / kSizes][0], size = n % kSizes;
            ConstFontRow& row = rows[n];
            row = {face, kFaceStyles[n / kSizes][1], size, 0, kCellWidth[size], kCellHeight[size], {}};
            for (uint32_t r = 0; r < kConstFontRangeCount; ++r) {
                if (FaceRanges(face) & (1u << r)) {
                    FileIdToName(kGlyphFileIdBase + 16 * n + r, names[n][r]);
                    row.glyphFile[r] = names[n][r];
                } else {
                    row.glyphFile[r] = nullptr;
                }
            }
        }
    }
};

const ConstTxtStyleRow kStyles[kConstTxtStyleCount] = {
    {0, 0, 0, 240, 240, 240, L"Body"},
    {1, 1, 0, 255, 255, 255, L"Emphasis"},
    {2, 0, 0, 180, 180, 180, L"Deemphasis"},
    {3, 0, 0x42, 255, 234, 184, L""},
    {4, 0, 0x42, 160, 160, 160, L""},
    {5, 0, 0x42, 255, 245, 223, L""},
    {6, 2, 0x40, 255, 241, 215, L""},
    {7, 3, 0x40, 255, 245, 223, L"Header1"},
    {8, 4, 0x40, 255, 234, 184, L"Header2"},
    {9, 6, 0x10, 235, 215, 160, L"BannerSub"},
    {10, 7, 0x10, 255, 235, 180, L""},
    {11, 5, 0x40, 240, 240, 240, L""},
    {12, 0, 0, 15, 15, 15, L""},
    {13, 3, 0, 0, 10, 32, L""},
    {14, 4, 0, 0, 21, 71, L""},
};

} // namespace

const ConstFontRow* ConstFontGet(uint32_t n) {
    static const FontTable s_fonts;
    ED_ASSERT(n < kConstFontCount, kSourceFont, 30);
    return &s_fonts.rows[n];
}

const ConstFontRange* ConstFontGetRanges() {
    return kRanges;
}

const ConstTxtStyleRow* ConstTxtStyleGet(uint32_t style) {
    ED_ASSERT(style < kConstTxtStyleCount, kSourceStyle, 30);
    return &kStyles[style];
}
