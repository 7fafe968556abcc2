// Const, text family: string files per language row, protected-string bits and licence files.
#include "Const/ConstText.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"

namespace {

constexpr char kSource[] = "ConstText";
constexpr char kSourceEula[] = "ConstEula";

// String files of language row r are the content files 200000 + 100 r + i (i < 99); the
// string-file tool names its output by these ids.
constexpr uint32_t kTextFileIdBase = 200000;
constexpr uint32_t kTextFileIdRowStride = 100;

bool RowFilled(uint32_t row) { return row <= 10 || row == 17; }

struct TextFileNames {
    wchar_t names[kConstTextRowCount][kConstTextFilesPerRow][kFilePackedNameSize];
    const wchar_t* rows[kConstTextRowCount][kConstTextFilesPerRow];
    TextFileNames() {
        for (uint32_t r = 0; r < kConstTextRowCount; ++r) {
            for (uint32_t i = 0; i < kConstTextFilesPerRow; ++i) {
                if (RowFilled(r)) {
                    FileIdToName(ConstTextFileId(r, i), names[r][i]);
                    rows[r][i] = names[r][i];
                } else {
                    rows[r][i] = nullptr;
                }
            }
        }
    }
};

const TextFileNames& FileNames() {
    static const TextFileNames s_names;
    return s_names;
}

// No stored string of the shipped set is enciphered.
const uint32_t s_protected[kConstTextProtectedWords] = {};

// Licence agreements: per territory the version it requires (0: none) and the agreement's
// text file for each language (English, Korean, French, German, Italian, Spanish, Traditional
// Chinese, Simplified Chinese, Japanese, Polish, Russian).
struct EulaSource {
    uint32_t version;
    uint32_t file[kConstTxtEmbColumns];
};
const EulaSource kEulaSource[kConstEulaCount] = {
    {17, {144741, 144741, 151419, 144741, 144741, 156337, 144741, 144741, 144741, 144741, 144741}},
    {1, {350944, 350944, 350944, 350944, 350944, 350944, 350944, 350944, 350944, 350944, 350944}},
    {23, {144742, 144742, 144743, 144744, 144745, 144746, 144742, 144742, 144742, 276452, 331960}},
    {10, {156332, 156332, 156332, 156332, 156332, 156332, 156332, 156332, 156332, 156332, 156332}},
    {0, {144741, 144741, 144741, 144741, 144741, 144741, 144741, 144741, 144741, 144741, 144741}},
    {0, {144741, 144741, 144741, 144741, 144741, 144741, 144741, 144741, 144741, 144741, 144741}},
    {0, {144741, 144741, 144741, 144741, 144741, 144741, 144741, 144741, 144741, 144741, 144741}},
};

struct EulaNames {
    wchar_t names[kConstEulaCount][kConstTxtEmbColumns][kFilePackedNameSize];
    ConstEulaRow rows[kConstEulaCount];
    EulaNames() {
        for (uint32_t r = 0; r < kConstEulaCount; ++r) {
            rows[r].number = r;
            rows[r].version = kEulaSource[r].version;
            for (uint32_t l = 0; l < kConstTxtEmbColumns; ++l) {
                FileIdToName(kEulaSource[r].file[l], names[r][l]);
                rows[r].file[l] = names[r][l];
            }
        }
    }
};

} // namespace

uint32_t ConstTextFileId(uint32_t row, uint32_t index) {
    ED_ASSERT(row < kConstTextRowCount, kSource, 40);
    ED_ASSERT(index < kConstTextFilesPerRow, kSource, 41);
    return RowFilled(row) ? kTextFileIdBase + kTextFileIdRowStride * row + index : 0;
}

const wchar_t* const* ConstTextGetFileIds(uint32_t row) {
    ED_ASSERT(row < kConstTextRowCount, kSource, 50);
    return FileNames().rows[row];
}

const uint32_t* ConstTextGetProtectedBits() {
    return s_protected;
}

const ConstEulaRow* ConstEulaGet(uint32_t row) {
    static const EulaNames s_eula;
    ED_ASSERT(row < kConstEulaCount, kSourceEula, 30);
    ED_ASSERT(s_eula.rows[row].number == row, kSourceEula, 31);
    return &s_eula.rows[row];
}
