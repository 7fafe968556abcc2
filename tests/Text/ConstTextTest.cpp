// The text and font tables: sizes, named rows, the column choice of the embedded texts and
// the bounds that only a programming error can break.
#include "Base/rtl/File.h"
#include "Base/rtl/Str.h"
#include "Const/ConstFont.h"
#include "Const/ConstText.h"
#include "Os/OsKey.h"
#include "Text/TextFixupTable.h"
#include "tests/support/HvChild.h"
#include "Text/TextTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Rows 0 to 10 and row 17 hold files; the gap, rows 11 to 16, must give null for each name. Filled
// rows are compared name by name with the packed id from ConstTextFileId, so the two lookups
// cannot drift apart. Filling another row means changing the condition here.
TEST(ConstText, StringFilesOfFilledRowsAreDistinctPackedIds) {
    for (uint32_t row = 0; row < kConstTextRowCount; ++row) {
        const wchar_t* const* names = ConstTextGetFileIds(row);
        bool filled = row <= 10 || row == 17;
        for (uint32_t i = 0; i < kConstTextFilesPerRow; ++i) {
            if (!filled) {
                EXPECT_EQ(names[i], nullptr) << row;
                continue;
            }
            // Fatal on purpose: the next line reads the name.
            ASSERT_NE(names[i], nullptr);
            EXPECT_EQ(FileIdFromName(names[i]), ConstTextFileId(row, i));
            // Compares neighbours only, so file 0, which has none before it, is skipped.
            if (i) {
                EXPECT_NE(ConstTextFileId(row, i), ConstTextFileId(row, i - 1));
            }
        }
    }
    EXPECT_NE(ConstTextFileId(17, 0), ConstTextFileId(10, 0));
    const uint32_t* bits = ConstTextGetProtectedBits();
    // The last word may have bits beyond the last string, and they must be clear. With a remainder
    // of 5, for example, bits 5 to 31 are shifted down and have to be 0.
    EXPECT_EQ(bits[kConstTextProtectedWords - 1] >> (kConstTextStringCount % 32), 0u);
}

TEST(ConstEula, RowsCarryTheirVersionAndTheTerritorysFilePerLanguage) {
    struct Row {
        uint32_t version;
        uint32_t file[kConstTxtEmbColumns];
    };
    // Short names for the file ids that fill many columns, so that the exceptions stand out: row 0
    // differs from a only in columns 2 and 5.
    const uint32_t a = 144741, k = 350944, t = 156332;
    const Row rows[kConstEulaCount] = {
        {17, {a, a, 151419, a, a, 156337, a, a, a, a, a}},
        {1, {k, k, k, k, k, k, k, k, k, k, k}},
        {23, {144742, 144742, 144743, 144744, 144745, 144746, 144742, 144742, 144742, 276452, 331960}},
        {10, {t, t, t, t, t, t, t, t, t, t, t}},
        {0, {a, a, a, a, a, a, a, a, a, a, a}},
        {0, {a, a, a, a, a, a, a, a, a, a, a}},
        {0, {a, a, a, a, a, a, a, a, a, a, a}},
    };
    for (uint32_t row = 0; row < kConstEulaCount; ++row) {
        const ConstEulaRow* r = ConstEulaGet(row);
        // The stored number must equal the index, since callers fetch a row by position.
        EXPECT_EQ(r->number, row);
        EXPECT_EQ(r->version, rows[row].version);
        for (uint32_t l = 0; l < kConstTxtEmbColumns; ++l)
            EXPECT_EQ(FileIdFromName(r->file[l]), rows[row].file[l]) << row << " " << l;
    }
}

// One expected choice: the language's own column where the code page can show it, otherwise column
// 0.
struct ColumnCase {
    uint32_t codePageClass;
    uint32_t language;
    uint32_t column;
};

TEST(ConstTxtEmb, TheCodePageMustShowTheUsersLanguage) {
    // Language 9 shows both outcomes: the Central European class gives column 9, the Cyrillic
    // class falls back to 0.
    const ColumnCase cases[] = {
        {kCodePageWestern, 2, 2},  {kCodePageWestern, 5, 5},          {kCodePageWestern, 1, 0},
        {kCodePageWestern, 0, 0},  {kCodePageKorean, 1, 1},           {kCodePageKorean, 2, 0},
        {kCodePageTraditionalChinese, 6, 6}, {kCodePageSimplifiedChinese, 7, 7}, {kCodePageJapanese, 8, 8},
        {kCodePageCentralEuropean, 9, 9},    {kCodePageCyrillic, 10, 10},        {kCodePageCyrillic, 9, 0},
        {kCodePageOther, 3, 0},
    };
    for (const ColumnCase& c : cases)
        EXPECT_EQ(ConstTxtEmbColumn(c.codePageClass, c.language), c.column) << c.codePageClass << " " << c.language;
}

TEST(ConstTxtEmb, EveryTextExistsAndEmptyColumnsShowEnglish) {
    for (uint32_t n = 0; n < kConstTxtEmbCount; ++n) {
        // A column without its own text must still yield a string, so callers need no null check.
        for (uint32_t col = 0; col < kConstTxtEmbColumns; ++col) ASSERT_NE(ConstTxtEmbGetColumn(n, col), nullptr);
        EXPECT_NE(ConstTxtEmbGet(n), nullptr);
    }
    EXPECT_STREQ(ConstTxtEmbGetColumn(13, 0), "OK");
    EXPECT_STREQ(ConstTxtEmbGetColumn(27, 3), "Halvorheim");
    EXPECT_STREQ(ConstTxtEmbGetColumn(35, 3), "C:\\Programme");
    EXPECT_STREQ(ConstTxtEmbGetColumn(50, 0), "Cancel send:%u");
    EXPECT_STREQ(ConstTxtEmbGetColumn(71, 0), "&View results");
}

// Pins both ends of the table, so a row added or dropped shifts the last one. Rows are no full
// grid: with 3 styles and 8 sizes per face, face 8, style 2, size 7 would be row 215, but it is
// row 119.
TEST(ConstFont, RowsRangesAndStyles) {
    const ConstFontRow* first = ConstFontGet(0);
    EXPECT_EQ(first->face, 0u);
    EXPECT_EQ(first->style, 0u);
    EXPECT_EQ(first->sizeIndex, 0u);
    EXPECT_EQ(first->cellWidth, 14u);
    EXPECT_EQ(first->cellHeight, 12u);
    const ConstFontRow* last = ConstFontGet(119);
    EXPECT_EQ(last->face, 8u);
    EXPECT_EQ(last->style, 2u);
    EXPECT_EQ(last->sizeIndex, 7u);
    EXPECT_EQ(last->cellWidth, 70u);
    EXPECT_EQ(last->cellHeight, 70u);
    ASSERT_NE(last->glyphFile[0], nullptr);
    EXPECT_NE(FileIdFromName(last->glyphFile[0]), 0u);
    const ConstFontRange* ranges = ConstFontGetRanges();
    EXPECT_EQ(ranges[0].first, 0x21u);
    // The end is exclusive: 0x21 up to 0x7E, the visible ASCII characters without the space.
    EXPECT_EQ(ranges[0].end, 0x7Fu);
    EXPECT_EQ(ranges[9].first, 0xAC00u);
    EXPECT_EQ(ranges[12].end, 0xFFE7u);
    for (uint32_t s = 0; s < kConstTxtStyleCount; ++s) EXPECT_EQ(ConstTxtStyleGet(s)->style, s);
    EXPECT_EQ(std::wstring(ConstTxtStyleGet(9)->name), L"BannerSub");
    EXPECT_EQ(ConstTxtStyleGet(14)->blue, 71u);
    EXPECT_EQ(ConstTxtStyleGet(3)->flags, 0x42u);
}

TEST(TextFixupTable, TheTableIsSortedByHashAndFindsByLanguageAndPosition) {
    const TextFixupEntry* rows = TextFixupTable();
    // Equal hashes are allowed, because one word can have several rows, as "n" does below.
    for (uint32_t i = 1; i < kTextFixupCount; ++i) EXPECT_LE(rows[i - 1].hash, rows[i].hash);
    // Recomputes each hash from its name, so a renamed row with a stale hash fails.
    for (uint32_t i = 0; i < kTextFixupCount; ++i) EXPECT_EQ(StrHashIW(TextFixupName(&rows[i])), rows[i].hash);
    EXPECT_EQ(StrHashIW(L"aphhg5s"), kTextFixupHashGender0);
    EXPECT_EQ(StrHashIW(L"A6JB92X"), kTextFixupHashGender1);
    uint32_t n = StrHashIW(L"n");
    // Same hash and language as the next lookup; only the position differs, and it decides between
    // the plural and the marker class.
    const TextFixupEntry* german = TextFixupFind(n, 3, kFixupAfterWord);
    ASSERT_NE(german, nullptr);
    EXPECT_EQ(german->fixupClass, uint32_t(kFixupPlural));
    const TextFixupEntry* neuter = TextFixupFind(n, 3, kFixupAfterOther);
    ASSERT_NE(neuter, nullptr);
    EXPECT_EQ(neuter->fixupClass, uint32_t(kFixupMarker));
    // The hash exists, but not for language 0 in this position, so the find returns null.
    EXPECT_EQ(TextFixupFind(n, 0, kFixupAfterWord), nullptr);
    EXPECT_EQ(TextFixupFind(StrHashIW(L"un"), 4, kFixupAnywhere)->language, 4u);
    EXPECT_EQ(TextFixupFind(StrHashIW(L"nothing"), 0, kFixupAnywhere), nullptr);
}

// Each case uses the first index past its table, so 71 is the last valid text here. The case names
// are repeated as strings in the test below and must match.
HV_CHILD_CASE(ConstTxtEmbPastTheEnd) { ConstTxtEmbGet(72); }
HV_CHILD_CASE(ConstFontPastTheEnd) { ConstFontGet(120); }
HV_CHILD_CASE(ConstTxtStylePastTheEnd) { ConstTxtStyleGet(15); }
HV_CHILD_CASE(ConstTextRowPastTheEnd) { ConstTextGetFileIds(18); }
HV_CHILD_CASE(ConstEulaPastTheEnd) { ConstEulaGet(7); }

TEST(ConstBounds, IndexesPastTheTablesAssert) {
    // Child case name, then the source its assertion must name; a child that stops for another
    // reason does not pass.
    const std::pair<const char*, const char*> cases[] = {
        {"ConstTxtEmbPastTheEnd", "ConstTxtEmb"},
        {"ConstFontPastTheEnd", "ConstFont"},
        {"ConstTxtStylePastTheEnd", "ConstTxtStyle"},
        {"ConstTextRowPastTheEnd", "ConstText"},
        {"ConstEulaPastTheEnd", "ConstEula"},
    };
    for (const auto& [name, source] : cases) EXPECT_TRUE(HvChildAsserted(HvRunChild(name), source)) << name;
}

} // namespace
