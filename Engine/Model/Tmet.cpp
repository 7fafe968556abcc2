// The model-effects file: validation, access and lookups.
#include "Engine/Model/Tmet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Checks one block against its length. Every offset is resolved in 64-bit arithmetic so that no
// sum wraps, and every array must lie wholly inside the block. The load translates the operation,
// flag and coordinate words of every stage in place, so those arrays must share no byte with each
// other or with anything else that is read (the header, tables, entries, records, names, values):
// a translated word would otherwise change an offset, count or index that was checked here.
class Checker {
public:
    Checker(const uint8_t* data, size_t size, std::string* why) : m_data(data), m_size(size), m_why(why) {}

    // Returns false so that a check can end with return Fail(...); the callers stop at once, which
    // leaves the first cause in place.
    bool Fail(const std::string& cause) {
        if (m_why) *m_why = cause;
        return false;
    }
    // Does no bounds check: the position must already be proven by Rel or the header test.
    // Narrowing to 32 bits loses nothing, because TmetValidate refuses blocks above 0x7FFFFFFF
    // bytes.
    uint32_t U32(uint64_t at) const { return TmetU32(m_data, uint32_t(at)); }
    // How the bytes of an array are used after the checks.
    enum class Use { Read, Translated, Elsewhere };
    // The target of the rel offset at `at` when `count` elements of `width` bytes fit there. The
    // array is noted as read (or translated in place); Elsewhere notes nothing (the caller notes
    // the part it reads).
    bool Rel(uint64_t at, uint64_t count, uint64_t width, uint32_t* target, const char* what, Use use = Use::Read) {
        // The field itself must fit before it is read. A field at 20 that holds 56 gives the
        // target 76, the first byte after the header.
        if (at + 4 > m_size) return Fail(std::string(what) + ": its offset lies outside the file");
        const int64_t t = int64_t(at) + int64_t(int32_t(U32(at)));
        // The order matters: the target is known to be at most m_size before it is subtracted, so
        // the remainder cannot wrap. With a count of zero a target equal to m_size passes, so
        // callers that ask for no bytes must check the end themselves.
        if (t < 0 || uint64_t(t) > m_size || count * width > m_size - uint64_t(t))
            return Fail(std::string(what) + ": runs outside the file");
        *target = uint32_t(t);
        if (use != Use::Elsewhere) Note(uint64_t(t), count * width, use == Use::Translated);
        return true;
    }
    void Note(uint64_t at, uint64_t bytes, bool translated) {
        // Empty arrays are dropped, since a span without bytes could start inside a translated
        // array and be reported although it shares nothing.
        if (bytes) m_spans.push_back({at, at + bytes, translated});
    }
    // False when a translated array shares a byte with any other noted span.
    bool TranslatedApart() {
        std::sort(m_spans.begin(), m_spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
        // Spans by start: one overlaps an earlier one exactly when it starts before the furthest
        // end seen so far (of all spans, or of the translated ones).
        uint64_t end = 0, translatedEnd = 0;
        for (const Span& s : m_spans) {
            // A translated span may not start inside any earlier span, a read one only not inside
            // a translated one; read spans may overlap each other. After a read span 100 to 120, a
            // translated one starting at 116 fails. Two entries that share one operations array
            // fail as well, since it would be translated twice.
            if (s.begin < (s.translated ? end : translatedEnd))
                return Fail("the stage arrays translated on load overlap other data of the file (at byte " +
                            std::to_string(s.begin) + ")");
            end = std::max(end, s.end);
            if (s.translated) translatedEnd = std::max(translatedEnd, s.end);
        }
        return true;
    }
    // A zero-terminated UTF-16 name at the target of the rel offset at `at`: a plain relative
    // path of at most 260 characters (empty only when `emptyOk`).
    bool Path(uint64_t at, bool emptyOk, const char* what) {
        uint32_t t;
        // Asks for zero bytes because the length is not known yet; the loop below proves each
        // character before reading it.
        if (!Rel(at, 0, 0, &t, what)) return false;
        std::wstring name;
        for (uint64_t p = t;; p += 2) {
            if (p + 2 > m_size) return Fail(std::string(what) + ": the name has no end inside the file");
            const uint16_t c = uint16_t(m_data[p] | m_data[p + 1] << 8);
            if (!c) break;
            // Tested before the character is added, so 260 characters followed by the terminator
            // pass and a 261st fails.
            if (name.size() >= kTmetPathChars) return Fail(std::string(what) + ": the name is longer than 260 characters");
            name.push_back(wchar_t(c));
        }
        // The terminator is part of the span: a translated word written over it would make the
        // name run on.
        Note(t, 2 * (name.size() + 1), false);
        if (name.empty()) return emptyOk || Fail(std::string(what) + ": the name is empty");
        if (name[0] == L'\\' || name[0] == L'/' || name.find(L':') != std::wstring::npos)
            return Fail(std::string(what) + ": the name is not a relative path");
        // Compares whole components between separators, so "a\..\b" is refused while "a..b"
        // passes. After the last component start becomes size + 1, which ends the loop.
        for (size_t start = 0; start <= name.size();) {
            size_t end = name.find_first_of(L"\\/", start);
            if (end == std::wstring::npos) end = name.size();
            if (name.compare(start, end - start, L"..") == 0) return Fail(std::string(what) + ": the name leads out of its folder");
            start = end + 1;
        }
        for (wchar_t c : name)
            if (c < 0x20) return Fail(std::string(what) + ": the name holds a control character");
        return true;
    }
    // A zero-terminated narrow name at the target of the rel offset at `at`.
    bool Narrow(uint64_t at, const char* what) {
        uint32_t t;
        if (!Rel(at, 0, 0, &t, what)) return false;
        // When the target is the very end of the block the searched length is zero, memchr finds
        // nothing and the name is refused.
        const void* end = std::memchr(m_data + t, 0, m_size - t);
        if (!end) return Fail(std::string(what) + ": the name has no end inside the file");
        Note(t, uint64_t(static_cast<const uint8_t*>(end) - (m_data + t)) + 1, false);
        return true;
    }

    // Works from the outside in: the header, the tables it points to, then each effect entry with
    // its stages and records. Every step reads only through offsets that an earlier Rel has
    // proven, so the order of the checks cannot be changed freely.
    bool Run() {
        if (m_size < kTmetHeaderBytes) return Fail("too short for its header");
        if (U32(kTmetSignatureAt) != kTmetSignature) return Fail("no TMET signature");
        if (U32(kTmetVersionAt) != kTmetVersion) return Fail("version " + std::to_string(U32(kTmetVersionAt)) + " is not 1");
        if (U32(kTmetSizeAt) >= m_size) return Fail("the size field is not below the file length");
        Note(0, kTmetHeaderBytes, false);
        const bool byId = U32(kTmetFlagsAt) & kTmetFlagById;
        const uint64_t n = U32(kTmetKeyCountAt), m = U32(kTmetBinaryCountAt);
        const uint64_t textures = U32(kTmetTextureCountAt), colours = U32(kTmetColourCountAt);
        uint32_t keys = 0, entries = 0, binKeys = 0, records = 0, tex = 0, col = 0;
        // An offset is resolved only when its count is not zero, so the offset field of an empty
        // table may hold anything. The accessors must therefore not be used on an empty table.
        if (n && (!Rel(kTmetKeysAt, n, 4, &keys, "effect keys") || !Rel(kTmetEntriesAt, n, 4, &entries, "effect entries")))
            return false;
        if (m && !Rel(kTmetBinaryKeysAt, m, 4, &binKeys, "binary-material keys")) return false;
        if (n && m && !Rel(kTmetRecordsAt, n, 4, &records, "binary-material records")) return false;
        if (textures && !Rel(kTmetTexturesAt, textures, 4, &tex, "effect textures")) return false;
        if (colours && !Rel(kTmetColoursAt, colours, 4, &col, "colours")) return false;
        // In the path layout each key word is itself a rel offset to a name and has to be
        // followed; in the by-id layout the word is the id and there is nothing to follow.
        if (!byId)
            for (uint64_t j = 0; j < m; ++j)
                if (!Path(binKeys + 4 * j, false, "binary-material key")) return false;
        if (!byId)
            for (uint64_t j = 0; j < textures; ++j)
                if (!Path(tex + 4 * j, false, "effect texture")) return false;
        for (uint64_t i = 0; i < n; ++i) {
            const std::string key = "effect 0x" + Hex(U32(keys + 4 * i));
            uint32_t e;
            // An entry takes 28 bytes: the flags, the stage count and five rel offsets, one for
            // each parallel stage array.
            if (!Rel(entries + 4 * i, 1, kTmetEntryBytes, &e, key.c_str())) return false;
            const uint64_t s = U32(e + 4);
            uint32_t arrays[5];
            for (uint32_t a = 0; a < 5; ++a) {
                // Operations (0), texture flags (3) and coordinate indices (4) are translated.
                const Use use = a == 0 || a >= 3 ? Use::Translated : Use::Read;
                // All five arrays have s elements, which lets the loop below index them with the
                // same k.
                if (!Rel(e + 8 + 4 * a, s, 4, &arrays[a], (key + " stages").c_str(), use)) return false;
            }
            for (uint64_t k = 0; k < s; ++k) {
                const uint32_t kind = U32(arrays[1] + 4 * k), index = U32(arrays[2] + 4 * k);
                const int32_t coord = int32_t(U32(arrays[4] + 4 * k));
                const std::string stage = key + " stage " + std::to_string(k);
                if (kind > kTmetStageNone) return Fail(stage + ": unknown stage kind " + std::to_string(kind));
                // The index is tested against the table its kind selects; for the kind without
                // colour or texture it is not tested at all.
                if (kind == kTmetStageColour && index >= colours) return Fail(stage + ": colour index out of range");
                if (kind == kTmetStageTexture && index >= textures) return Fail(stage + ": texture index out of range");
                if (coord < -3) return Fail(stage + ": coordinate index below -3");
            }
            // Without binary-material keys the records table was not resolved above, and records
            // is still 0.
            if (!m) continue;
            uint32_t list;
            // The records of one effect lie side by side, one for each binary-material key in key
            // order, so record j starts 32 * j bytes into the list.
            if (!Rel(records + 4 * i, m, kTmetRecordBytes, &list, (key + " records").c_str())) return false;
            for (uint64_t j = 0; j < m; ++j)
                if (!Record(list + kTmetRecordBytes * uint32_t(j), byId, textures, key + " record " + std::to_string(j)))
                    return false;
        }
        // Has to come last, since an overlap can only be judged once every span has been noted.
        return TranslatedApart();
    }

private:
    static std::string Hex(uint32_t v) {
        char buf[12];
        std::snprintf(buf, sizeof buf, "%x", unsigned(v));
        return buf;
    }

    // Checks one 32-byte record: the material word, a texture count with two parallel arrays, then
    // a constant count with three. The caller has already proven and noted the record itself. Only
    // in the path layout is the material word an offset, and there an empty name is allowed and
    // means no replacement.
    bool Record(uint32_t r, bool byId, uint64_t textures, const std::string& what) {
        if (!byId && !Path(r, true, (what + " material").c_str())) return false;
        const uint64_t k = U32(r + 4), q = U32(r + 16);
        uint32_t kinds, indices, names, ckinds, values;
        if (!Rel(r + 8, k, 4, &kinds, what.c_str()) || !Rel(r + 12, k, 4, &indices, what.c_str()) ||
            !Rel(r + 20, q, 4, &names, what.c_str()) || !Rel(r + 24, q, 4, &ckinds, what.c_str()) ||
            !Rel(r + 28, q, 4, &values, what.c_str()))
            return false;
        for (uint64_t t = 0; t < k; ++t) {
            const uint32_t kind = U32(kinds + 4 * t), index = U32(indices + 4 * t);
            if (kind != kTmetTextureEffect && kind != kTmetTextureOwn)
                return Fail(what + ": unknown texture kind " + std::to_string(kind));
            if (kind == kTmetTextureEffect && index >= textures) return Fail(what + ": texture index out of range");
        }
        for (uint64_t c = 0; c < q; ++c) {
            const uint32_t name = U32(names + 4 * c), kind = U32(ckinds + 4 * c), value = U32(values + 4 * c);
            if (kind != kTmetConstantValue && kind != kTmetConstantController)
                return Fail(what + ": unknown constant kind " + std::to_string(kind));
            uint32_t nameArray;
            const std::string nameWhat = what + ": constant name";
            // The name table has no stored count, so the check asks for room up to the used
            // element: index 5 needs 6 * 4 = 24 bytes. Elsewhere keeps that whole range from being
            // noted, as the elements before it may never be read and could falsely count as an
            // overlap.
            if (!Rel(kTmetNamesAt, uint64_t(name) + 1, 4, &nameArray, nameWhat.c_str(), Use::Elsewhere) ||
                !Narrow(nameArray + 4ull * name, nameWhat.c_str()))
                return false;
            // Only the slot in use is noted; Narrow has noted the characters it leads to.
            Note(nameArray + 4ull * name, 4, false);
            uint32_t valueArray;
            // Only this kind takes its value from the value table; for the controller kind the
            // number is not resolved here.
            if (kind == kTmetConstantValue) {
                if (!Rel(kTmetValuesAt, uint64_t(value) + 1, 16, &valueArray, (what + ": constant value").c_str(),
                         Use::Elsewhere))
                    return false;
                Note(valueArray + 16ull * value, 16, false);
            }
        }
        return true;
    }

    // A half-open byte range, so two arrays that merely touch do not overlap.
    struct Span {
        uint64_t begin, end;
        bool translated;
    };

    const uint8_t* m_data;
    size_t m_size;
    std::string* m_why;
    std::vector<Span> m_spans;
};

// Folds A to Z only, independent of the locale. Folding to lower case puts '_' (0x5F) before the
// letters, and the stored order of path keys has to agree with that.
int32_t LowerAscii(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c;
}

// Returns a negative, zero or positive result by folded character values; a string that is a
// prefix of the other comes first, so "ab" sorts before "abc". b must not be null.
int CompareNoCase(const std::wstring& a, const wchar_t* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        const int32_t x = LowerAscii(a[i]), y = LowerAscii(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (i < a.size()) return 1;
    return b[i] ? -1 : 0;
}

} // namespace

bool TmetValidate(const uint8_t* data, size_t size, std::string* why) {
    if (!data) {
        if (why) *why = size < kTmetHeaderBytes ? "too short for its header" : "no data";
        return false;
    }
    // The limit keeps every position within the positive range of a signed 32-bit offset, which
    // the 32-bit arithmetic of the accessors relies on.
    if (size > 0x7FFFFFFF) {
        if (why) *why = "too large";
        return false;
    }
    return Checker(data, size, why).Run();
}

// Assembled byte by byte, so it needs no alignment and gives the same result on any host. The
// casts come before the shifts because a byte promoted to int could overflow when shifted by 24.
uint32_t TmetU32(const uint8_t* data, uint32_t at) {
    const uint8_t* p = data + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void TmetSetU32(uint8_t* data, uint32_t at, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) data[at + i] = uint8_t(value >> (8 * i));
}

// The offset is signed and may point backwards: a field at 100 that holds 0xFFFFFFE0 (-32) leads
// to 68. Nothing is checked here.
uint32_t TmetRel(const uint8_t* data, uint32_t at) {
    return uint32_t(int64_t(at) + int32_t(TmetU32(data, at)));
}

std::wstring TmetWide(const uint8_t* data, uint32_t at) {
    std::wstring out;
    // Ends only when both bytes are zero, since a character such as 0x0100 has a zero low byte.
    for (const uint8_t* p = data + at; p[0] | p[1]; p += 2) out.push_back(wchar_t(p[0] | p[1] << 8));
    return out;
}

std::string TmetNarrow(const uint8_t* data, uint32_t at) {
    return reinterpret_cast<const char*>(data + at);
}

uint32_t TmetKeyCount(const uint8_t* data) {
    return TmetU32(data, kTmetKeyCountAt);
}

uint32_t TmetKey(const uint8_t* data, uint32_t i) {
    return TmetU32(data, TmetRel(data, kTmetKeysAt) + 4 * i);
}

uint32_t TmetEntry(const uint8_t* data, uint32_t i) {
    // Two hops: the header field leads to the table, and the slot's own offset counts from that
    // slot, not from the start of the table.
    return TmetRel(data, TmetRel(data, kTmetEntriesAt) + 4 * i);
}

uint32_t TmetEntryFlags(const uint8_t* data, uint32_t entry) {
    return TmetU32(data, entry);
}

uint32_t TmetStageCount(const uint8_t* data, uint32_t entry) {
    return TmetU32(data, entry + 4);
}

// The arrays are numbered in file order: 0 operation, 1 kind, 2 index, 3 flags, 4 coordinate.
// Field 3, for example, has its offset at entry + 20. The result is a position, so it can be
// handed to TmetSetU32 as well.
uint32_t TmetStageWordAt(const uint8_t* data, uint32_t entry, uint32_t field, uint32_t s) {
    return TmetRel(data, entry + 8 + 4 * field) + 4 * s;
}

// Gathers one stage from the five parallel arrays. It reads what the block holds at the moment, so
// once the load has translated the stages the operation, flags and coordinate words come back
// translated.
TmetStage TmetGetStage(const uint8_t* data, uint32_t entry, uint32_t s) {
    TmetStage st;
    st.operation = TmetU32(data, TmetStageWordAt(data, entry, 0, s));
    st.kind = TmetU32(data, TmetStageWordAt(data, entry, 1, s));
    st.index = TmetU32(data, TmetStageWordAt(data, entry, 2, s));
    st.flags = TmetU32(data, TmetStageWordAt(data, entry, 3, s));
    st.coordIndex = int32_t(TmetU32(data, TmetStageWordAt(data, entry, 4, s)));
    return st;
}

uint32_t TmetBinaryCount(const uint8_t* data) {
    return TmetU32(data, kTmetBinaryCountAt);
}

// Decides which accessors fit the block: the id readers in the by-id layout, the path readers
// otherwise. Using the wrong set would take an id for an offset.
bool TmetById(const uint8_t* data) {
    return TmetU32(data, kTmetFlagsAt) & kTmetFlagById;
}

uint32_t TmetBinaryId(const uint8_t* data, uint32_t i) {
    return TmetU32(data, TmetRel(data, kTmetBinaryKeysAt) + 4 * i);
}

std::wstring TmetBinaryPath(const uint8_t* data, uint32_t i) {
    return TmetWide(data, TmetRel(data, TmetRel(data, kTmetBinaryKeysAt) + 4 * i));
}

// j is the position of the binary-material key, as the two TmetFindBinary functions return it.
uint32_t TmetRecord(const uint8_t* data, uint32_t i, uint32_t j) {
    return TmetRel(data, TmetRel(data, kTmetRecordsAt) + 4 * i) + kTmetRecordBytes * j;
}

uint32_t TmetRecordMaterialId(const uint8_t* data, uint32_t record) {
    return TmetU32(data, record);
}

std::wstring TmetRecordMaterialPath(const uint8_t* data, uint32_t record) {
    return TmetWide(data, TmetRel(data, record));
}

uint32_t TmetRecordTextureCount(const uint8_t* data, uint32_t record) {
    return TmetU32(data, record + 4);
}

TmetRecordTexture TmetGetRecordTexture(const uint8_t* data, uint32_t record, uint32_t k) {
    // Both arrays are indexed by the same k, which must be below TmetRecordTextureCount.
    return {TmetU32(data, TmetRel(data, record + 8) + 4 * k), TmetU32(data, TmetRel(data, record + 12) + 4 * k)};
}

uint32_t TmetRecordConstantCount(const uint8_t* data, uint32_t record) {
    return TmetU32(data, record + 16);
}

TmetRecordConstant TmetGetRecordConstant(const uint8_t* data, uint32_t record, uint32_t q) {
    return {TmetU32(data, TmetRel(data, record + 20) + 4 * q), TmetU32(data, TmetRel(data, record + 24) + 4 * q),
            TmetU32(data, TmetRel(data, record + 28) + 4 * q)};
}

uint32_t TmetTextureCount(const uint8_t* data) {
    return TmetU32(data, kTmetTextureCountAt);
}

uint32_t TmetTextureId(const uint8_t* data, uint32_t i) {
    return TmetU32(data, TmetRel(data, kTmetTexturesAt) + 4 * i);
}

std::wstring TmetTexturePath(const uint8_t* data, uint32_t i) {
    return TmetWide(data, TmetRel(data, TmetRel(data, kTmetTexturesAt) + 4 * i));
}

uint32_t TmetColourCount(const uint8_t* data) {
    return TmetU32(data, kTmetColourCountAt);
}

uint32_t TmetColour(const uint8_t* data, uint32_t i) {
    return TmetU32(data, TmetRel(data, kTmetColoursAt) + 4 * i);
}

std::string TmetConstantName(const uint8_t* data, uint32_t index) {
    return TmetNarrow(data, TmetRel(data, TmetRel(data, kTmetNamesAt) + 4 * index));
}

// Copies the 16 bytes unconverted, so unlike TmetU32 it relies on a little-endian host. memcpy is
// used because the table may be unaligned.
void TmetConstantValue(const uint8_t* data, uint32_t index, float out[4]) {
    std::memcpy(out, data + TmetRel(data, kTmetValuesAt) + 16 * index, 16);
}

// Needs the keys in ascending order. With keys 10, 20, 20, 40 a search for 20 ends at index 1, the
// first of the equal ones.
int32_t TmetFindEffect(const uint8_t* data, uint32_t key) {
    uint32_t lo = 0, hi = TmetKeyCount(data);
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (TmetKey(data, mid) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    // A key above all others leaves lo equal to the count, so the bound is tested before the key
    // is read.
    return lo < TmetKeyCount(data) && TmetKey(data, lo) == key ? int32_t(lo) : -1;
}

int32_t TmetFindBinaryId(const uint8_t* data, uint32_t id) {
    // In the path layout the key words are offsets, which must not be compared with an id.
    if (!TmetById(data)) return -1;
    uint32_t lo = 0, hi = TmetBinaryCount(data);
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (TmetBinaryId(data, mid) < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < TmetBinaryCount(data) && TmetBinaryId(data, lo) == id ? int32_t(lo) : -1;
}

int32_t TmetFindBinaryPath(const uint8_t* data, const wchar_t* path) {
    if (TmetById(data) || !path) return -1;
    uint32_t lo = 0, hi = TmetBinaryCount(data);
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        // The keys must be stored in the order CompareNoCase defines. Each probe decodes the
        // stored path into a new string.
        if (CompareNoCase(TmetBinaryPath(data, mid), path) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < TmetBinaryCount(data) && TmetBinaryPath(data, lo) == path ? int32_t(lo) : -1;
}
