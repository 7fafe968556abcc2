// EnvDesc: the Environment block of the map description language.
#include "tools/map/EnvDesc.h"
#include "tools/map/DescBytes.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace mapdesc;

namespace {

// Base 0 lets a description write decimal, 0x hex or leading-zero octal, so "010" is 8. A minus
// sign is refused up front because strtoull would accept it and wrap the value around.
bool ParseU(const std::string& s, uint64_t max, uint32_t* out) {
    if (s.empty() || s[0] == '-') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (*end || errno || v > max) return false;
    *out = uint32_t(v);
    return true;
}
bool ParseI(const std::string& s, int32_t* out) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 0);
    // An empty string also leaves *end at zero, so it needs its own test. The 64-bit parse lets
    // values just past the 32-bit range be seen and refused instead of cut.
    if (s.empty() || *end || errno || v < INT32_MIN || v > INT32_MAX) return false;
    *out = int32_t(v);
    return true;
}
bool ParseF(const std::string& s, float* out) {
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    // strtof accepts "inf" and "nan" and turns an overflow such as 1e99 into infinity; isfinite
    // refuses all three.
    if (s.empty() || *end || !std::isfinite(v)) return false;
    *out = v;
    return true;
}
// "none" and 65535 give the same stored value; NameOf prints that value as "none" again.
bool ParseName(const std::string& s, uint32_t* out) {
    if (s == "none") {
        *out = 0xFFFF;
        return true;
    }
    return ParseU(s, 0xFFFF, out);
}
std::string Num(float f) {
    char b[64];
    // Nine significant digits are enough to bring back any finite float exactly, which the dump
    // depends on.
    std::snprintf(b, sizeof b, "%.9g", double(f));
    return b;
}
std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%#x", unsigned(v));
    return b;
}
std::string U(uint32_t v) { return std::to_string(v); }
std::string NameOf(uint32_t v) { return v == 0xFFFF ? "none" : U(v); }
uint32_t Colour3(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }
// The low byte goes first, so 0x112233 is stored as 33 22 11; Colour3 undoes this.
void PutColour3(Bytes& b, uint32_t c) {
    Put8(b, c & 0xFF);
    Put8(b, (c >> 8) & 0xFF);
    Put8(b, (c >> 16) & 0xFF);
}

// Field kinds of a record line: b byte, w u16, n name, c colour (3 bytes), C colour (4 bytes),
// u u32, i i32, f float.
struct RecordForm {
    // The keyword that starts the line. Section is both the tag byte in the chunk and the index
    // into the tables and counts of EnvBlockData.
    const char* word;
    uint32_t section;
    const char* fields;
};
// The rows must stay in section order: EnvDescDump takes kForms[t] for section t, while Field
// finds a row by its word. The letters alone decide the words a line takes and the bytes a record
// fills.
const RecordForm kForms[] = {
    {"cloud", 0, "bbubbn"},       {"post", 1, "bbbc"},   {"haze", 2, "cuuii"}, {"lighting", 3, "cbcb"},
    {"extra", 4, "n"},            {"sky", 5, "bnnnnbwwb"}, {"waterlook", 6, "buffffffffffCCnn"},
    {"wind", 7, "bbbb"},
};

// Bytes are appended only once the text has parsed and fits its range. A letter without a case of
// its own is read as a float, as it is in FieldText and, by size, in RecordSize.
bool ParseField(char kind, const std::string& s, Bytes* out) {
    uint32_t v = 0;
    int32_t i = 0;
    float f = 0;
    switch (kind) {
    case 'b': if (!ParseU(s, 255, &v)) return false; Put8(*out, v); return true;
    case 'w': if (!ParseU(s, 0xFFFF, &v)) return false; Put16(*out, v); return true;
    case 'n': if (!ParseName(s, &v)) return false; Put16(*out, v); return true;
    case 'c': if (!ParseU(s, 0xFFFFFF, &v)) return false; PutColour3(*out, v); return true;
    case 'C': case 'u': if (!ParseU(s, 0xFFFFFFFFu, &v)) return false; Put32(*out, v); return true;
    case 'i': if (!ParseI(s, &i)) return false; Put32(*out, uint32_t(i)); return true;
    default: if (!ParseF(s, &f)) return false; PutF(*out, f); return true;
    }
}

// The text of a field at p; advances p. Empty when a float is not finite.
std::string FieldText(char kind, const uint8_t*& p, bool* ok) {
    // Reads without a bounds check; EnvDescDump tests the size of the whole record or table first.
    // The widths must match those ParseField writes, or later fields would be read from the wrong
    // place.
    switch (kind) {
    case 'b': return U(*p++);
    case 'w': { const uint32_t v = Get16(p); p += 2; return U(v); }
    case 'n': { const uint32_t v = Get16(p); p += 2; return NameOf(v); }
    case 'c': { const uint32_t v = Colour3(p); p += 3; return Hex(v); }
    case 'C': { const uint32_t v = Get32(p); p += 4; return Hex(v); }
    case 'u': { const uint32_t v = Get32(p); p += 4; return U(v); }
    case 'i': { const int32_t v = int32_t(Get32(p)); p += 4; return std::to_string(v); }
    default: {
        const float f = GetF(p);
        const uint32_t bits = Get32(p);
        p += 4;
        float back = 0;
        const std::string t = Num(f);
        // Only values the text gives back bit for bit (no NaN, no negative zero surprises).
        if (!std::isfinite(f) || !ParseF(t, &back) || std::memcmp(&back, &bits, 4) != 0) *ok = false;
        // The text is returned even when the float failed the test. The caller goes on and drops
        // the whole dump at the end, since ok is never set back to true.
        return t;
    }
    }
}

// Adds up the stored width of each letter: "bbbc" is 1 + 1 + 1 + 3 = 6 bytes. The extra sky byte
// of the extended form is not counted here; the dump adds it.
uint32_t RecordSize(const char* fields) {
    uint32_t n = 0;
    for (const char* f = fields; *f; ++f) n += *f == 'b' ? 1 : *f == 'w' || *f == 'n' ? 2 : *f == 'c' ? 3 : 4;
    return n;
}

struct Polygon {
    uint32_t region;
    // X and Y alternate, so the number of points is half the size.
    std::vector<float> points;
};

} // namespace

// Collects the lines of one block, already encoded, until Finish puts the sections in order. Lines
// of different sections may therefore be mixed freely; within a section they keep their order.
struct EnvBlockData {
    uint32_t magic = 0x92991030;
    uint32_t version = 16;
    bool extended = false;
    Bytes tables[8];
    // Records in the table of the same index. Field holds each count to 65535 because the chunk
    // stores it in 16 bits.
    uint32_t counts[8] = {};
    bool hasBase = false;
    Bytes base;
    Bytes regions;
    uint32_t regionCount = 0;
    Bytes tags;
    uint32_t tagCount = 0;
    // Kept apart from the list because a section with no polygons and no section at all are
    // different bytes.
    bool polygonSection = false;
    std::vector<Polygon> polygons;
    bool end = true;
    uint32_t truncate = 0;
};

// The header only declares EnvBlockData, so creation and deletion have to sit here, where the type
// is complete.
EnvDescBlock::EnvDescBlock() : m_data(new EnvBlockData()) {}
EnvDescBlock::~EnvDescBlock() { delete m_data; }

// Expects at least one word, the keyword. A false return leaves the reason in error.
bool EnvDescBlock::Field(const std::vector<std::string>& w, std::string* error) {
    EnvBlockData& d = *m_data;
    const std::string& k = w[0];
    // Returns false so that a check can be written as "condition || fail(message)".
    auto fail = [&](const std::string& why) {
        *error = why;
        return false;
    };
    if (k == "magic") return (w.size() == 2 && ParseU(w[1], 0xFFFFFFFFu, &d.magic)) || fail("magic takes a 32-bit word");
    if (k == "version") return (w.size() == 2 && ParseU(w[1], 0xFFFFFFFFu, &d.version)) || fail("version takes a 32-bit word");
    if (k == "extended") {
        if (w.size() != 1) return fail("extended takes nothing");
        d.extended = true;
        // The low half is kept: the default 16 becomes 0x10010. A version line further down
        // replaces the whole word but leaves the extended flag set.
        d.version = (d.version & 0xFFFF) | 0x10000;
        return true;
    }
    // The assignment yields false and the negation makes the line succeed. It runs only when the
    // word count is right.
    if (k == "noend") return (w.size() == 1 && !(d.end = false)) || fail("noend takes nothing");
    if (k == "truncate") return (w.size() == 2 && ParseU(w[1], 0xFFFFFF, &d.truncate)) || fail("truncate takes a count");
    if (k == "polygons") return (w.size() == 1 && (d.polygonSection = true)) || fail("polygons takes nothing");
    for (const RecordForm& f : kForms) {
        if (k != f.word) continue;
        const size_t n = std::strlen(f.fields);
        // Read from the flag as it stands at this line, so "extended" has to come before the sky
        // lines that carry an offset.
        const bool offset = f.section == 5 && d.extended;
        // One word for the keyword, one for each letter and one for the offset: sky has nine
        // letters, so 10 words, or 11 when extended.
        if (w.size() != n + 1 + (offset ? 1 : 0))
            return fail(k + " takes " + std::to_string(n + (offset ? 1 : 0)) + " fields");
        if (d.counts[f.section] >= 0xFFFF) return fail("too many " + k + " records");
        Bytes rec;
        for (size_t i = 0; i < n; ++i)
            if (!ParseField(f.fields[i], w[i + 1], &rec)) return fail("'" + w[i + 1] + "' is not a fitting " + k + " field");
        if (offset && !ParseField('b', w[n + 1], &rec)) return fail("'" + w[n + 1] + "' is not a byte");
        d.tables[f.section].insert(d.tables[f.section].end(), rec.begin(), rec.end());
        ++d.counts[f.section];
        return true;
    }
    if (k == "base" || k == "region") {
        const bool region = k == "region";
        if (w.size() != (region ? 13u : 10u)) return fail(k + (region ? " takes eight indices, X, Y, INNER, OUTER" : " takes eight indices and an angle byte"));
        Bytes rec;
        for (size_t i = 1; i <= 8; ++i)
            if (!ParseField('w', w[i], &rec)) return fail("'" + w[i] + "' is not a table index");
        if (!region) {
            if (!ParseField('b', w[9], &rec)) return fail("'" + w[9] + "' is not an angle byte");
            // Eight u16 indices and a byte, 17 bytes in all. A second base line replaces the
            // first.
            d.base = rec;
            d.hasBase = true;
            return true;
        }
        // With the eight indices before them, these four 32-bit values make the 32-byte record
        // that the dump steps over.
        if (!ParseField('i', w[9], &rec) || !ParseField('i', w[10], &rec) || !ParseField('u', w[11], &rec) ||
            !ParseField('u', w[12], &rec))
            return fail("region takes whole numbers for X, Y, INNER and OUTER");
        if (d.regionCount >= 0xFFFF) return fail("too many regions");
        d.regions.insert(d.regions.end(), rec.begin(), rec.end());
        ++d.regionCount;
        return true;
    }
    if (k == "tag") {
        uint32_t id = 0, region = 0, flags = 0;
        // The comma expression sets the region to 0xFFFF for "base" and counts as success;
        // otherwise the word must be a number. The record is 2 + 2 + 1 = 5 bytes.
        if (w.size() != 4 || !ParseU(w[1], 0xFFFF, &id) || !(w[2] == "base" ? (region = 0xFFFF, true) : ParseU(w[2], 0xFFFF, &region)) ||
            !ParseU(w[3], 255, &flags))
            return fail("tag takes an id, a region index or base, and a flags byte");
        if (d.tagCount >= 0xFFFF) return fail("too many tags");
        Put16(d.tags, id);
        Put16(d.tags, region);
        Put8(d.tags, flags);
        ++d.tagCount;
        return true;
    }
    if (k == "polygon") {
        Polygon p{};
        // The coordinates must pair up and the point count must fit a byte. "polygon 3 0 0 10 0"
        // has 6 words, so (6 - 2) / 2 = 2 points; no points at all is accepted too.
        if (w.size() < 2 || (w.size() - 2) % 2 || (w.size() - 2) / 2 > 255 || !ParseU(w[1], 0xFFFF, &p.region))
            return fail("polygon takes a region index and up to 255 points X Y");
        for (size_t i = 2; i < w.size(); ++i) {
            float f = 0;
            if (!ParseF(w[i], &f)) return fail("'" + w[i] + "' is not a finite number");
            p.points.push_back(f);
        }
        if (d.polygons.size() >= 0xFFFF) return fail("too many polygons");
        d.polygons.push_back(p);
        d.polygonSection = true;
        return true;
    }
    return fail("unknown environment line '" + k + "'");
}

// Writes the sections in the fixed order that EnvDescDump expects: 0 to 7, 8, 9, 11, then 12 if
// wanted and 255. Empty tables still get their tag and a zero count.
bool EnvDescBlock::Finish(std::vector<uint8_t>* out, std::string* error) {
    EnvBlockData& d = *m_data;
    Bytes& o = *out;
    Put32(o, d.magic);
    Put32(o, d.version);
    for (uint32_t t = 0; t < 8; ++t) {
        Put8(o, t);
        Put16(o, d.counts[t]);
        o.insert(o.end(), d.tables[t].begin(), d.tables[t].end());
    }
    Put8(o, 8);
    // The base section has no count, so a block without a base line still writes its full 17
    // bytes, as zeros.
    if (d.hasBase) o.insert(o.end(), d.base.begin(), d.base.end());
    else o.insert(o.end(), 17, 0);
    Put8(o, 9);
    Put16(o, d.regionCount);
    o.insert(o.end(), d.regions.begin(), d.regions.end());
    Put8(o, 11);
    Put16(o, d.tagCount);
    o.insert(o.end(), d.tags.begin(), d.tags.end());
    if (d.polygonSection) {
        Put8(o, 12);
        Put16(o, uint32_t(d.polygons.size()));
        for (const Polygon& p : d.polygons) {
            Put8(o, uint32_t(p.points.size() / 2));
            Put16(o, p.region);
            for (float f : p.points) PutF(o, f);
        }
    }
    if (d.end) Put8(o, 255);
    // Checked before the subtraction below, which would otherwise wrap. The cut comes after the
    // end section: "truncate 1" on a block with an end removes just the 255 byte.
    if (d.truncate > o.size()) {
        *error = "truncate cuts more than the chunk holds";
        return false;
    }
    o.resize(o.size() - d.truncate);
    return true;
}

// Walks the chunk in the order Finish writes it and gives up with an empty string at the first
// thing the block language cannot express.
std::string EnvDescDump(uint32_t encoding, const uint8_t* p, size_t n) {
    static const char* const kEnc[3] = {"raw", "stripped", "bloated"};
    if (encoding > 2 || n < 8) return std::string();
    const uint8_t* const end = p + n;
    std::string s = std::string("environment ") + kEnc[encoding] + "\n";
    const uint32_t magic = Get32(p), version = Get32(p + 4);
    if (magic != 0x92991030) s += "  magic " + Hex(magic) + "\n";
    const bool extended = (version >> 16) != 0;
    if (version == 0x10010) s += "  extended\n";
    else if (version != 16) s += "  version " + Hex(version) + "\n";
    if (extended && version != 0x10010) return std::string(); // only the form 'extended' writes
    p += 8;
    bool ok = true;
    // Compares with the bytes left instead of moving p forward, so a large size cannot carry the
    // pointer past the end.
    auto has = [&](size_t k) { return size_t(end - p) >= k; };
    for (uint32_t t = 0; t < 8; ++t) {
        const RecordForm& f = kForms[t];
        if (!has(3) || p[0] != t) return std::string();
        const uint32_t count = Get16(p + 1);
        p += 3;
        // A sky record is 15 bytes by its letters and 16 in the extended form.
        const uint32_t size = RecordSize(f.fields) + (t == 5 && extended ? 1 : 0);
        // One test covers the whole table, which is what allows the loop below to read without
        // checks.
        if (!has(size_t(count) * size)) return std::string();
        for (uint32_t r = 0; r < count; ++r) {
            s += std::string("  ") + f.word;
            for (const char* c = f.fields; *c; ++c) s += " " + FieldText(*c, p, &ok);
            if (t == 5 && extended) s += " " + U(*p++);
            s += "\n";
        }
    }
    // The tag byte, eight u16 indices and the angle byte: 1 + 16 + 1 = 18.
    if (!has(18) || p[0] != 8) return std::string();
    ++p;
    s += "  base";
    for (int i = 0; i < 8; ++i) s += " " + FieldText('w', p, &ok);
    s += " " + U(*p++) + "\n";
    if (!has(3) || p[0] != 9) return std::string();
    uint32_t count = Get16(p + 1);
    p += 3;
    if (!has(size_t(count) * 32)) return std::string();
    for (uint32_t r = 0; r < count; ++r) {
        s += "  region";
        for (int i = 0; i < 8; ++i) s += " " + FieldText('w', p, &ok);
        for (char c : std::string("iiuu")) s += " " + FieldText(c, p, &ok);
        s += "\n";
    }
    if (!has(3) || p[0] != 11) return std::string();
    count = Get16(p + 1);
    p += 3;
    if (!has(size_t(count) * 5)) return std::string();
    for (uint32_t r = 0; r < count; ++r, p += 5) {
        const uint32_t region = Get16(p + 2);
        s += "  tag " + U(Get16(p)) + " " + (region == 0xFFFF ? std::string("base") : U(region)) + " " + U(p[4]) + "\n";
    }
    if (has(1) && p[0] == 12) {
        if (!has(3)) return std::string();
        count = Get16(p + 1);
        p += 3;
        // With no polygon line to imply the section, it needs a line of its own, or the rebuilt
        // chunk would lack these three bytes.
        if (count == 0) s += "  polygons\n";
        for (uint32_t r = 0; r < count; ++r) {
            if (!has(3)) return std::string();
            const uint32_t m = p[0];
            s += "  polygon " + U(Get16(p + 1));
            p += 3;
            if (!has(size_t(m) * 8)) return std::string();
            for (uint32_t i = 0; i < 2 * m; ++i) s += " " + FieldText('f', p, &ok);
            s += "\n";
        }
    }
    // Nothing left means the end section is absent. Otherwise a single 255 must be the last byte;
    // anything after it could not be written back.
    if (!has(1)) s += "  noend\n";
    else if (p[0] != 255 || end - p != 1) return std::string();
    return ok ? s : std::string();
}
