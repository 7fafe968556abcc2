// Text, language fixup tags: the table sorted by hash, and the look-up by hash, language and
// position.
#include "Text/TextFixupTable.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Text/TextTest.h"

#include <algorithm>

namespace {

// Keeps the known tags as a hand-written list and builds from it, on first use, an array of
// entries sorted by hash with the names in a second array beside it. Look-ups bisect the sorted
// array and then step through the entries that share a hash, taking the first one that fits the
// language and position. The order of the list therefore matters wherever one name occurs more
// than once.
constexpr char kSource[] = "TextFixupTable";

// One row as written by hand; the hash is missing here because it is computed from the name when
// the table is built.
struct FixupSource {
    const wchar_t* name;
    uint32_t language;
    uint32_t fixupClass;
    uint32_t position;
};

// Short names that keep the rows below readable. The value for any language, 18, lies outside the
// languages 0 to 5 that the rows use.
constexpr uint32_t A = kFixupAnyLanguage;
constexpr uint32_t W = kFixupAfterWord, O = kFixupAfterOther, N = kFixupAnywhere;

// Table order decides between entries of one hash (stable sort below). The two
// gender-override markers are known by their hashes; these names have them.
const FixupSource kFixupSource[kTextFixupCount] = {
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
    // Row k and name k describe the same tag, and TextFixupName depends on that. The count must
    // match the list: an extra row does not compile, but a missing one would leave a null name to
    // be hashed.
    TextFixupEntry rows[kTextFixupCount];
    const wchar_t* names[kTextFixupCount];
    FixupTable() {
        uint32_t order[kTextFixupCount];
        // Indices are sorted rather than rows, so that the entry and its name can both be filled
        // from the same source row afterwards.
        for (uint32_t i = 0; i < kTextFixupCount; ++i) order[i] = i;
        auto hashOf = [](uint32_t i) { return StrHashIW(kFixupSource[i].name); };
        // Stability keeps rows of equal hash in list order, such as the three rows for "un" of
        // languages 2, 4 and 5.
        std::stable_sort(order, order + kTextFixupCount,
                         [&](uint32_t a, uint32_t b) { return hashOf(a) < hashOf(b); });
        for (uint32_t k = 0; k < kTextFixupCount; ++k) {
            const FixupSource& s = kFixupSource[order[k]];
            // The values follow the field order of TextFixupEntry, where the hash stands before
            // the position.
            rows[k] = {s.language, s.fixupClass, hashOf(order[k]), s.position};
            names[k] = s.name;
        }
    }
};

const FixupTable& Fixups() {
    // Built once on the first call and only read after that, so pointers to its rows stay valid
    // while the program runs.
    static const FixupTable s_table;
    return s_table;
}

} // namespace

const TextFixupEntry* TextFixupTable() {
    return Fixups().rows;
}

const wchar_t* TextFixupName(const TextFixupEntry* entry) {
    const FixupTable& t = Fixups();
    // The entry must be a pointer into the table itself. A copy with equal fields fails, because
    // the index is computed from the address.
    ED_ASSERT(entry >= t.rows && entry < t.rows + kTextFixupCount, kSource, 60);
    return t.names[entry - t.rows];
}

const TextFixupEntry* TextFixupFind(uint32_t hash, uint32_t language, uint32_t position) {
    const TextFixupEntry* rows = Fixups().rows;
    // Bisection to the first entry of the hash, then the first match in table order.
    uint32_t lo = 0, hi = kTextFixupCount;
    // Rows before lo have a smaller hash and rows from hi on do not, so lo ends at the first row
    // of the hash, or at the first greater one if the hash is absent.
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (rows[mid].hash < hash) lo = mid + 1;
        else hi = mid;
    }
    // For "n" in language 3 after a word, the marker row comes first but asks for the other
    // position, so the plural ending is returned. After other text the marker row matches at once.
    for (uint32_t i = lo; i < kTextFixupCount && rows[i].hash == hash; ++i) {
        const TextFixupEntry& e = rows[i];
        // "Any" works from both sides: a row for any language fits each request, and a request for
        // any language accepts each row. The position test below follows the same rule.
        bool langOk = e.language == language || e.language == kFixupAnyLanguage || language == kFixupAnyLanguage;
        bool posOk = e.position == position || e.position == kFixupAnywhere || position == kFixupAnywhere;
        if (langOk && posOk) return &e;
    }
    return nullptr;
}
