// Const, text family: string files per language row, protected-string bits, licence files
// and the language-fixup tag table.
#include "Const/ConstText.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"

#include <algorithm>

namespace {

constexpr char kSource[] = "ConstText";
constexpr char kSourceEula[] = "ConstEula";
constexpr char kSourceFixup[] = "ConstFixup";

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

// ---- Fixup tags ----
struct FixupSource {
    const wchar_t* name;
    uint32_t language;
    uint32_t fixupClass;
    uint32_t position;
};

constexpr uint32_t A = kFixupAnyLanguage;
constexpr uint32_t W = kFixupAfterWord, O = kFixupAfterOther, N = kFixupAnywhere;

// Table order decides between entries of one hash (stable sort below). The two
// gender-override markers are known by their hashes; these names have them.
const FixupSource kFixupSource[kConstFixupCount] = {
    {L"b", A, kFixupBoundary, N},
    {L"sep", A, kFixupCharacter, N},
    {L"lbracket", A, kFixupCharacter, N},
    {L"rbracket", A, kFixupCharacter, N},
    {L"null", A, kFixupCharacter, N},
    {L"f:\"", A, kFixupFeminine, W},
    {L"\"", A, kFixupPlural, W},
    {L"pl:\"", A, kFixupPlural, W},
    {L"m", A, kFixupMarker, O},
    {L"f", A, kFixupMarker, O},
    {L"n", A, kFixupMarker, O},
    {L"p", A, kFixupMarker, O},
    {L"pm", A, kFixupMarker, O},
    {L"pf", A, kFixupMarker, O},
    {L"pn", A, kFixupMarker, O},
    {L"u", A, kFixupMarker, O},
    {L"proper", A, kFixupMarker, O},
    {L"nosep", A, kFixupMarker, O},
    {L"plur", A, kFixupMarker, N},
    {L"sing", A, kFixupMarker, N},
    {L"aphhg5s", A, kFixupMarker, O}, // forces gender 0
    {L"a6jb92x", A, kFixupMarker, O}, // forces gender 1
    {L"s", 0, kFixupPlural, W},
    {L"s", 2, kFixupPlural, W},
    {L"s", 3, kFixupPlural, W},
    {L"s", 5, kFixupPlural, W},
    {L"an", 0, kFixupArticle, N},
    {L"the", 0, kFixupArticle, N},
    {L"un", 2, kFixupArticle, N},
    {L"le", 2, kFixupArticle, N},
    {L"al", 2, kFixupPlural, W},
    {L"x", 2, kFixupPlural, W},
    {L"der", 3, kFixupArticle, N},
    {L"den", 3, kFixupArticle, N},
    {L"dem", 3, kFixupArticle, N},
    {L"des", 3, kFixupArticle, N},
    {L"ein", 3, kFixupArticle, N},
    {L"einen", 3, kFixupArticle, N},
    {L"einem", 3, kFixupArticle, N},
    {L"eines", 3, kFixupArticle, N},
    {L"e", 3, kFixupPlural, W},
    {L"en", 3, kFixupPlural, W},
    {L"er", 3, kFixupPlural, W},
    {L"n", 3, kFixupPlural, W},
    {L"un", 4, kFixupArticle, N},
    {L"il", 4, kFixupArticle, N},
    {L"e", 4, kFixupPlural, W},
    {L"a", 4, kFixupPlural, W},
    {L"i", 4, kFixupPlural, W},
    {L"hi", 4, kFixupPlural, W},
    {L"_", 4, kFixupPlural, W},
    {L"un", 5, kFixupArticle, N},
    {L"el", 5, kFixupArticle, N},
    {L"es", 5, kFixupPlural, W},
    {L"\xC774\xAC00", 1, kFixupParticle, N},
    {L"\xC740\xB294", 1, kFixupParticle, N},
    {L"\xC744\xB97C", 1, kFixupParticle, N},
    {L"\xACFC\xC640", 1, kFixupParticle, N},
    {L"\xC73C\xB85C\xB85C", 1, kFixupParticle, N},
};

struct FixupTable {
    ConstFixupEntry rows[kConstFixupCount];
    const wchar_t* names[kConstFixupCount];
    FixupTable() {
        uint32_t order[kConstFixupCount];
        for (uint32_t i = 0; i < kConstFixupCount; ++i) order[i] = i;
        auto hashOf = [](uint32_t i) { return StrHashIW(kFixupSource[i].name); };
        std::stable_sort(order, order + kConstFixupCount,
                         [&](uint32_t a, uint32_t b) { return hashOf(a) < hashOf(b); });
        for (uint32_t k = 0; k < kConstFixupCount; ++k) {
            const FixupSource& s = kFixupSource[order[k]];
            rows[k] = {s.language, s.fixupClass, hashOf(order[k]), s.position};
            names[k] = s.name;
        }
    }
};

const FixupTable& Fixups() {
    static const FixupTable s_table;
    return s_table;
}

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

const ConstFixupEntry* ConstFixupTable() {
    return Fixups().rows;
}

const wchar_t* ConstFixupName(const ConstFixupEntry* entry) {
    const FixupTable& t = Fixups();
    ED_ASSERT(entry >= t.rows && entry < t.rows + kConstFixupCount, kSourceFixup, 60);
    return t.names[entry - t.rows];
}

const ConstFixupEntry* ConstFixupFind(uint32_t hash, uint32_t language, uint32_t position) {
    const ConstFixupEntry* rows = Fixups().rows;
    // Bisection to the first entry of the hash, then the first match in table order.
    uint32_t lo = 0, hi = kConstFixupCount;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (rows[mid].hash < hash) lo = mid + 1;
        else hi = mid;
    }
    for (uint32_t i = lo; i < kConstFixupCount && rows[i].hash == hash; ++i) {
        const ConstFixupEntry& e = rows[i];
        bool langOk = e.language == language || e.language == kFixupAnyLanguage || language == kFixupAnyLanguage;
        bool posOk = e.position == position || e.position == kFixupAnywhere || position == kFixupAnywhere;
        if (langOk && posOk) return &e;
    }
    return nullptr;
}
