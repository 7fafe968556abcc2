// Composition messages of the IMM engine: the composition and result strings (wide, or
// narrow in the input code page), the caret and the clauses of Japanese compositions, kept
// in the copy of the edit text.
#include "ImeInput/ImeLocal.h"

#include <algorithm>

namespace ime {

namespace {

// Flags of the composition message and indexes of the composition strings.
constexpr DWORD kCompAttr = 0x10;
constexpr DWORD kCompClause = 0x20;
constexpr DWORD kCompCursor = 0x80;
constexpr DWORD kCompStr = 0x8;
constexpr DWORD kCompResult = 0x800;

// A composition string of the context as UTF-16 (at most 255 characters), with the map from
// its narrow bytes to characters when only the narrow entries exist.
struct CompString {
    std::wstring text;
    std::vector<uint32_t> charOfByte; // narrow only: character index of every byte, and the end
};

bool ReadCompString(HIMC context, DWORD index, CompString* out) {
    const ImeImmTable& t = Imm();
    out->text.clear();
    out->charOfByte.clear();
    if (t.wide) {
        if (!t.getCompositionStringW) return false;
        wchar_t buf[kOsImeStringMax + 1] = {};
        LONG got = t.getCompositionStringW(context, index, buf, sizeof buf - sizeof(wchar_t));
        if (got < 0) return false;
        uint32_t chars = std::min<uint32_t>(static_cast<uint32_t>(got) / 2, kOsImeStringMax);
        out->text.assign(buf, chars);
        return true;
    }
    if (!t.getCompositionStringA) return false;
    char buf[2 * kOsImeStringMax + 2] = {};
    LONG got = t.getCompositionStringA(context, index, buf, sizeof buf - 2);
    if (got < 0) return false;
    uint32_t bytes = std::min<uint32_t>(static_cast<uint32_t>(got), sizeof buf - 2);
    uint32_t chars = 0;
    for (uint32_t b = 0; b < bytes; ++b) {
        out->charOfByte.push_back(chars);
        if (St().leadBytes[static_cast<uint8_t>(buf[b])] && b + 1 < bytes) {
            out->charOfByte.push_back(chars);
            ++b;
        }
        ++chars;
    }
    out->charOfByte.push_back(chars);
    out->text = FromCodePage(buf, bytes);
    if (out->text.size() > kOsImeStringMax) out->text.resize(kOsImeStringMax);
    return true;
}

// A position reported by the input method in the string's own units, as a character index.
uint32_t ToChar(const CompString& s, uint32_t pos) {
    uint32_t length = static_cast<uint32_t>(s.text.size());
    if (!s.charOfByte.empty()) {
        pos = pos < s.charOfByte.size() ? s.charOfByte[pos] : s.charOfByte.back();
    }
    return std::min(pos, length);
}

// Replaces the text between the composition's start and end.
void Replace(Composition& c, const std::wstring& with) {
    const uint32_t length = static_cast<uint32_t>(c.text.size() - 1);
    c.start = std::min(c.start, length);
    c.end = std::min(std::max(c.end, c.start), length);
    c.text.erase(c.text.begin() + c.start, c.text.begin() + c.end);
    c.text.insert(c.text.begin() + c.start, with.begin(), with.end());
    c.end = c.start + static_cast<uint32_t>(with.size());
}

// One run per clause of a Japanese composition, from its attribute and clause arrays.
void ReadClauses(HIMC context, const CompString& str, Composition& c) {
    const ImeImmTable& t = Imm();
    auto get = t.wide ? t.getCompositionStringW : t.getCompositionStringA;
    if (!get) return;
    uint8_t attr[2 * kOsImeStringMax + 2] = {};
    LONG attrBytes = get(context, kCompAttr, attr, sizeof attr);
    uint32_t clauses[kRunMax + 1] = {};
    LONG clauseBytes = get(context, kCompClause, clauses, sizeof clauses);
    if (attrBytes <= 0 || clauseBytes < 8) return;
    const uint32_t attrCount = std::min<uint32_t>(static_cast<uint32_t>(attrBytes), sizeof attr);
    const uint32_t clauseCount = std::min<uint32_t>(static_cast<uint32_t>(clauseBytes) / 4, kRunMax + 1);
    const uint32_t length = static_cast<uint32_t>(str.text.size());
    for (uint32_t i = 0; i + 1 < clauseCount && c.runs.size() < kRunMax; ++i) {
        const uint32_t rawStart = clauses[i];
        const uint32_t start = ToChar(str, rawStart);
        const uint32_t end = ToChar(str, clauses[i + 1]);
        if (start >= length || end <= start) break;
        // The attribute array has one entry per unit of the string (byte or character).
        uint32_t a = rawStart < attrCount ? attr[rawStart] : 0;
        if (a > 5) a = 6;
        c.runs.push_back(OsImeRun{c.start + start, c.start + end, a});
    }
}

} // namespace

void OnComposition(uint32_t flags) {
    State& s = St();
    Composition& c = s.comp;
    HIMC context = Context();
    if (!context) return;
    CompString str;
    if ((flags & kCompResult) && ReadCompString(context, kCompResult, &str)) {
        Replace(c, str.text);
        c.start = c.end;
        c.caret = c.end;
        c.composing = 0;
        c.interim = 0;
        c.runs.clear();
    }
    if (flags & kCompStr) {
        if (s.kind == kImeKindTraditionalChinese && !Identify().identified) {
            if (ReadCompString(context, kCompStr, &str)) {
                PostBlock(kOsMsgImeReading,
                          NewReadingRecord(1, str.text.c_str(), static_cast<uint32_t>(str.text.size()), -1));
            }
        } else if (ReadCompString(context, kCompStr, &str)) {
            Replace(c, str.text);
            uint32_t cursor = static_cast<uint32_t>(str.text.size());
            if (flags & kCompCursor) {
                const ImeImmTable& t = Imm();
                auto get = t.wide ? t.getCompositionStringW : t.getCompositionStringA;
                LONG pos = get ? get(context, kCompCursor, nullptr, 0) : 0;
                cursor = pos < 0 ? 0 : ToChar(str, static_cast<uint32_t>(pos));
            }
            c.caret = c.start + cursor;
            c.composing = 1;
            c.interim = s.kind == kImeKindKorean ? 1 : 0;
            c.runs.clear();
            if (s.kind == kImeKindJapanese && (flags & kCompAttr) && (flags & kCompClause)) {
                ReadClauses(context, str, c);
            }
        }
    }
    Release(context);
}

} // namespace ime
