// Const, text family (prefix Const): the compiled-in tables that serve the game's texts:
// the string files of each language row and the protected-string bits that the text
// subsystem installs at start-up (ConstText), the 72 embedded texts shown before any string
// file exists (ConstTxtEmb) and the licence-agreement files (ConstEula); the language-fixup
// tags are the text subsystem's own (Text/TextFixupTable.h). Read-only tables: any thread may
// read them, no lock. Accessors assert their index (programming errors) and return a row.
#pragma once

#include <cstdint>

// ---- String files and protected strings ------------------------------------------------
constexpr uint32_t kConstTextRowCount = 18;       // language rows 0 to 17
constexpr uint32_t kConstTextFilesPerRow = 99;    // string files per row
constexpr uint32_t kConstTextStringsPerFile = 1024;
constexpr uint32_t kConstTextStringCount = 100298; // stored strings; 100298 also means "no text"
constexpr uint32_t kConstTextProtectedWords = (kConstTextStringCount + 31) / 32;

// The file id of string file `index` of language row `row`; 0 for the empty rows 11 to 16.
uint32_t ConstTextFileId(uint32_t row, uint32_t index);
// The row's 99 packed file names (null pointers for rows 11 to 16); row <= 17.
const wchar_t* const* ConstTextGetFileIds(uint32_t row);
// Bit n mod 32 of word n / 32 is set when TextId n is stored enciphered.
const uint32_t* ConstTextGetProtectedBits();

// ---- Embedded texts --------------------------------------------------------------------
constexpr uint32_t kConstTxtEmbCount = 72;
constexpr uint32_t kConstTxtEmbColumns = 11; // English, Korean, French, German, Italian, Spanish,
                                             // Traditional Chinese, Simplified Chinese,
                                             // Japanese, Polish, Russian

struct ConstTxtEmbRow {
    uint32_t number;
    const char* text[kConstTxtEmbColumns]; // system code page; null: the English text serves
};

// Text n (0 to 71) in the column that the system's code page and the user's language select.
const char* ConstTxtEmbGet(uint32_t n);
// The column for a code-page class (OsGetCodePageClass) and a LanguageId: the language's own
// column when the code page can show it, else English (0).
uint32_t ConstTxtEmbColumn(uint32_t codePageClass, uint32_t language);
// Text n in a given column (the English text when the column has none).
const char* ConstTxtEmbGetColumn(uint32_t n, uint32_t column);

// ---- Licence agreements ----------------------------------------------------------------
constexpr uint32_t kConstEulaCount = 7;
struct ConstEulaRow {
    uint32_t number;
    uint32_t version;
    const wchar_t* file[kConstTxtEmbColumns]; // packed file names, one per language
};
const ConstEulaRow* ConstEulaGet(uint32_t row);
