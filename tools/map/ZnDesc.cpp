/*
 * Converts zone data between description lines and the binary zones chunk, in both directions.
 * ZnDescBlock::Field parses one line at a time into ZnDescData, where a layer joins the last
 * definition and a model the last layer, so line order carries meaning. Finish writes the stripped
 * chunk from that data and, for the bloated encoding, passes it through ZnBloat. ZnDescDump goes
 * the other way: it walks a chunk with a bounds-checked Cursor and prints lines in the same
 * syntax, or returns an empty string as soon as something does not fit.
 */
#include "tools/map/ZnDesc.h"
#include "tools/map/DescBytes.h"

#include "Base/rtl/Array.h"
#include "Engine/Zones/ZnData.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace mapdesc;

namespace {

// Base 0 lets strtoull take decimal, 0x hexadecimal and leading-zero octal, so 010 is 8. A leading
// sign is refused first because strtoull would accept -1 and wrap it to a huge value. On failure
// *out keeps its old value.
bool ParseU(const std::string& s, uint64_t max, uint32_t* out) {
    if (s.empty() || s[0] == '-' || s[0] == '+') return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old error has to be
    // reset here.
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (errno || *end || v > max) return false;
    *out = uint32_t(v);
    return true;
}
bool ParseF(const std::string& s, float* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    // Refuses trailing characters as well as the inf and nan spellings that strtof accepts; a
    // number too large for a float comes back infinite and fails here too.
    if (*end || !std::isfinite(v)) return false;
    *out = v;
    return true;
}
std::string Num(float f) {
    char s[32];
    // Nine significant digits are enough for a finite float to read back to the same value; 0.1f
    // prints as 0.100000001.
    std::snprintf(s, sizeof s, "%.9g", double(f));
    return s;
}
// The range 0x21 to 0x7E leaves out the space, which would break a name into two words of a line.
// An empty name is refused too.
bool Printable(const std::string& s) {
    for (char c : s)
        if ((unsigned char)c < 0x21 || (unsigned char)c > 0x7E) return false;
    return !s.empty();
}

struct Layer {
    uint32_t fade = 0, noise = 0;
    float placement = 0, clearance = 0, density = 0, variance = 0;
    // These three run in parallel, one entry per model line, and Finish takes the layer's model
    // count from names.
    std::vector<std::string> names;
    std::vector<float> choice;
    std::vector<uint32_t> flags;
};
struct Def {
    uint32_t id = 0;
    std::string name;
    std::vector<Layer> layers;
};
struct Zone {
    uint32_t def = 0, seed = 0, alt = 0;
    // X and Y alternate in one flat list, so its size is twice the number of points.
    std::vector<float> xy;
};

} // namespace

struct ZnDescData {
    // The rectangle is not part of the stripped chunk; Finish only hands it to ZnBloat. These
    // defaults apply when no rect line is given.
    float rect[4] = {0, 0, 6144, 6144};
    std::vector<Def> defs;
    std::vector<std::pair<uint32_t, uint32_t>> textures;
    std::vector<Zone> zones;
};

ZnDescBlock::ZnDescBlock() : m_data(new ZnDescData()) {}
ZnDescBlock::~ZnDescBlock() = default;

// Needs at least one word, since w[0] is read unchecked. The returns of the form "*error = text,
// false" use the comma operator: they set the reason, then return false.
bool ZnDescBlock::Field(const std::vector<std::string>& w, std::string* error) {
    ZnDescData& d = *m_data;
    const std::string& k = w[0];
    if (k == "rect") {
        for (int i = 0; i < 4; ++i)
            if (w.size() != 5 || !ParseF(w[i + 1], &d.rect[i])) return *error = "rect takes four numbers", false;
        return true;
    }
    if (k == "def") {
        Def def;
        if (w.size() < 2 || w.size() > 3 || !ParseU(w[1], 0xFFFFFFFFu, &def.id))
            return *error = "def takes an id and an optional name", false;
        if (w.size() == 3) {
            if (!Printable(w[2])) return *error = "a definition name is printable ASCII", false;
            def.name = w[2];
        }
        d.defs.push_back(def);
        return true;
    }
    if (k == "layer") {
        if (d.defs.empty()) return *error = "layer comes after a def line", false;
        Layer l;
        if (w.size() != 7 || !ParseU(w[1], 0xFFFFFFFFu, &l.fade) || !ParseF(w[2], &l.placement) ||
            !ParseF(w[3], &l.clearance) || !ParseF(w[4], &l.density) || !ParseF(w[5], &l.variance) ||
            !ParseU(w[6], 255, &l.noise))
            return *error = "layer takes a fade kind, four numbers and a noise kind 0 to 255", false;
        d.defs.back().layers.push_back(l);
        return true;
    }
    if (k == "model") {
        if (d.defs.empty() || d.defs.back().layers.empty()) return *error = "model comes after a layer line", false;
        Layer& l = d.defs.back().layers.back();
        float choice;
        uint32_t flags;
        if (w.size() != 4 || !Printable(w[1]) || !ParseF(w[2], &choice) || !ParseU(w[3], 0xFFFFFFFFu, &flags))
            return *error = "model takes a name, a choice value and flags", false;
        l.names.push_back(w[1]);
        l.choice.push_back(choice);
        l.flags.push_back(flags);
        return true;
    }
    if (k == "texture") {
        uint32_t index, code;
        if (w.size() != 3 || !ParseU(w[1], 0xFFFFFFFFu, &index) || !ParseU(w[2], 15, &code))
            return *error = "texture takes a model name index and a size code 0 to 15", false;
        // The texture count is written as a single byte, hence the limit of 255.
        if (d.textures.size() == 255) return *error = "a chunk holds at most 255 textures", false;
        d.textures.push_back({index, code});
        return true;
    }
    if (k == "zone") {
        Zone z;
        // The size is checked against 4 first so that the unsigned subtraction cannot wrap. A zone
        // with no points is accepted.
        if (w.size() < 4 || (w.size() - 4) % 2 || !ParseU(w[1], 0xFFFFFFFFu, &z.def) || !ParseU(w[2], 255, &z.seed) ||
            !ParseU(w[3], 0xFFFF, &z.alt))
            return *error = "zone takes a definition id, a seed 0 to 255, an altitude code 0 to 65535 and X Y pairs",
                   false;
        for (size_t i = 4; i < w.size(); ++i) {
            float f;
            if (!ParseF(w[i], &f)) return *error = "'" + w[i] + "' is not a finite number", false;
            z.xy.push_back(f);
        }
        d.zones.push_back(z);
        return true;
    }
    *error = "'" + k + "' has no meaning in a zones block";
    return false;
}

// Builds the stripped chunk in either case, since the bloated one is made from it. Model names do
// not go into the chunk: they are appended to names in the order of definitions, layers and
// models, duplicates included. The block's own data is not changed.
bool ZnDescBlock::Finish(uint32_t encoding, Bytes* out, std::vector<std::string>* names, std::string* error) {
    if (encoding != 1 && encoding != 2) return *error = "the zones block is stripped or bloated", false;
    const ZnDescData& d = *m_data;
    Bytes s;
    Put32(s, ZnChunkMagic);
    Put8(s, ZnChunkVersion);
    Put8(s, ZnTagDefs);
    // The length field of this section is written as 0; DumpDefs finds the end of the section from
    // the counts.
    Put32(s, 0);
    Put32(s, uint32_t(d.defs.size()));
    bool anyName = false, anyDash = false;
    for (const Def& def : d.defs) {
        Put32(s, def.id);
        // The name is stored as 16-bit characters closed by a zero, so an unnamed definition takes
        // just the two zero bytes.
        for (char c : def.name) Put16(s, uint8_t(c));
        Put16(s, 0);
        uint32_t m = 0;
        for (const Layer& l : def.layers) m += uint32_t(l.names.size());
        Put32(s, uint32_t(def.layers.size()));
        Put32(s, m);
        // Layer data is stored by column: all fade values, then all placements, and so on, not
        // layer by layer. A layer takes 25 bytes in total and a model 8, and DumpDefs computes its
        // offsets from this exact order.
        for (const Layer& l : def.layers) Put32(s, l.fade);
        for (const Layer& l : def.layers) PutF(s, l.placement);
        for (const Layer& l : def.layers) PutF(s, l.clearance);
        for (const Layer& l : def.layers) PutF(s, l.density);
        for (const Layer& l : def.layers) PutF(s, l.variance);
        for (const Layer& l : def.layers) Put8(s, l.noise);
        for (const Layer& l : def.layers) Put32(s, uint32_t(l.names.size()));
        for (const Layer& l : def.layers)
            for (float c : l.choice) PutF(s, c);
        for (const Layer& l : def.layers)
            for (uint32_t f : l.flags) Put32(s, f);
        for (const Layer& l : def.layers)
            for (const std::string& n : l.names) {
                // A "-" stands for a model without a name, the form that ZnDescDump prints. Mixing
                // both kinds is refused below, because the names list would no longer line up with
                // the models.
                if (n == "-") {
                    anyDash = true;
                } else {
                    anyName = true;
                    names->push_back(n);
                }
            }
    }
    if (anyName && anyDash) return *error = "model names are all given or all \"-\"", false;
    Put8(s, ZnTagTextureSizes);
    // One count byte, four bytes per index and half a byte per size code, rounded up: three
    // textures give 1 + 12 + 2 = 15.
    Put32(s, uint32_t(1 + 4 * d.textures.size() + (d.textures.size() + 1) / 2));
    Put8(s, uint32_t(d.textures.size()));
    for (const auto& t : d.textures) Put32(s, t.first);
    // Two size codes share a byte, the first in the low half; an odd last one leaves the high half
    // 0. Codes 1, 2, 3 become 0x21 0x03.
    for (size_t i = 0; i < d.textures.size(); i += 2)
        Put8(s, d.textures[i].second | (i + 1 < d.textures.size() ? d.textures[i + 1].second << 4 : 0));
    Put8(s, ZnTagZones);
    Put32(s, 0);
    Put32(s, uint32_t(d.zones.size()));
    for (const Zone& z : d.zones) {
        Put32(s, z.def);
        Put8(s, z.seed);
        Put16(s, z.alt);
        Put32(s, uint32_t(z.xy.size() / 2));
        for (float f : z.xy) PutF(s, f);
    }
    Put8(s, ZnTagEnd);
    Put32(s, 0);
    if (encoding == 1) {
        *out = s;
        return true;
    }
    const Rect map = {d.rect[0], d.rect[1], d.rect[2], d.rect[3]};
    Array<uint8_t> bloated;
    if (!ZnBloat(map, 0, uint32_t(s.size()), s.data(), &bloated))
        return *error = "the client refuses to expand the chunk (see its log)", false;
    out->assign(bloated.begin(), bloated.end());
    return true;
}

namespace {

// Reads little-endian values between p and end. A read that does not fit returns false and moves
// neither p nor the target, so calls can be chained with ||.
struct Cursor {
    const uint8_t* p;
    const uint8_t* end;
    // Compares with the bytes left instead of forming p + n, which could point past the buffer for
    // a large n.
    bool Has(size_t n) const { return size_t(end - p) >= n; }
    bool U8(uint32_t* v) { return Has(1) ? (*v = *p++, true) : false; }
    bool U16(uint32_t* v) { return Has(2) ? (*v = uint32_t(p[0]) | uint32_t(p[1]) << 8, p += 2, true) : false; }
    bool U32(uint32_t* v) {
        if (!Has(4)) return false;
        *v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        return true;
    }
    bool F32(float* f) {
        uint32_t v;
        if (!U32(&v)) return false;
        std::memcpy(f, &v, 4);
        return true;
    }
};

// Definitions (after the section header) as lines; false when they do not parse.
bool DumpDefs(Cursor* c, bool stripped, std::string* s, uint32_t* models) {
    // Text is appended while parsing, so after a failure *s holds a partial result that the caller
    // drops.
    uint32_t count;
    if (!c->U32(&count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id, n, m, ch;
        if (!c->U32(&id)) return false;
        std::string name;
        // Only the stripped form carries a definition name. Characters outside 0x21 to 0x7E are
        // refused because Field would not take them back.
        if (stripped) {
            for (;;) {
                if (!c->U16(&ch)) return false;
                if (!ch) break;
                if (ch < 0x21 || ch > 0x7E) return false;
                name.push_back(char(ch));
            }
        }
        // Checks the whole record at once, so the offset reads below need no checks of their own.
        // With 2 layers and 3 models it is 50 + 24 = 74 bytes: noise bytes at 40, model counts at
        // 42, choice values at 50, flags at 62.
        if (!c->U32(&n) || !c->U32(&m) || n > 4096 || m > 65536 || !c->Has(25ull * n + 8ull * m)) return false;
        *s += "  def " + std::to_string(id) + (name.empty() ? "" : " " + name) + "\n";
        const uint8_t* a = c->p;
        auto u32 = [&](size_t at) { return uint32_t(a[at]) | uint32_t(a[at + 1]) << 8 | uint32_t(a[at + 2]) << 16 | uint32_t(a[at + 3]) << 24; };
        auto f32 = [&](size_t at) {
            const uint32_t v = u32(at);
            float f;
            std::memcpy(&f, &v, 4);
            return f;
        };
        uint32_t first = 0;
        for (uint32_t l = 0; l < n; ++l) {
            const uint32_t cnt = u32(21ull * n + 4ull * l);
            *s += "  layer " + std::to_string(u32(4ull * l)) + " " + Num(f32(4ull * (n + l))) + " " +
                  Num(f32(4ull * (2 * n + l))) + " " + Num(f32(4ull * (3 * n + l))) + " " +
                  Num(f32(4ull * (4 * n + l))) + " " + std::to_string(a[20ull * n + l]) + "\n";
            // Added in 64 bits so that a huge count cannot wrap around and pass the test.
            if (uint64_t(first) + cnt > m) return false;
            for (uint32_t k = first; k < first + cnt; ++k)
                *s += "  model - " + Num(f32(25ull * n + 4ull * k)) + " " + std::to_string(u32(25ull * n + 4ull * m + 4ull * k)) + "\n";
            first += cnt;
        }
        // The layer counts have to add up to m exactly; a model belonging to no layer could not be
        // written as a line.
        if (first != m) return false;
        c->p += 25ull * n + 8ull * m;
        *models += m;
    }
    return true;
}

} // namespace

std::string ZnDescDump(uint32_t encoding, const uint8_t* data, size_t size) {
    if (encoding != 1 && encoding != 2) return std::string();
    const bool stripped = encoding == 1;
    Cursor c = {data, data + size};
    uint32_t magic, version, tag, length;
    if (!c.U32(&magic) || magic != ZnChunkMagic) return std::string();
    // The version is one byte in the stripped form and four bytes in the bloated form.
    if (!(stripped ? c.U8(&version) : c.U32(&version)) || version != ZnChunkVersion) return std::string();
    std::string s = std::string("zones ") + (stripped ? "stripped" : "bloated") + "\n";
    // No rectangle is read from the chunk, so this line always shows the defaults of ZnDescData.
    s += "  rect 0 0 6144 6144\n";
    if (!c.U8(&tag) || tag != ZnTagDefs || !c.U32(&length)) return std::string();
    uint32_t models = 0;
    if (!DumpDefs(&c, stripped, &s, &models)) return std::string();
    uint32_t count;
    if (!c.U8(&tag) || tag != ZnTagTextureSizes || !c.U32(&length) || !c.Has(length) || !c.U8(&count))
        return std::string();
    if (count) {
        if (!c.Has(4ull * count + (count + 1) / 2)) return std::string();
        // The size codes follow all the indices, so they are read through a second pointer while
        // the cursor moves over the indices. The check above covers both parts, which is why U32
        // goes unchecked in the loop.
        const uint8_t* codes = c.p + 4ull * count;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t index;
            c.U32(&index);
            s += "  texture " + std::to_string(index) + " " + std::to_string((codes[i / 2] >> (4 * (i % 2))) & 15) + "\n";
        }
        c.p += (count + 1) / 2;
    }
    if (!c.U8(&tag) || tag != ZnTagZones || !c.U32(&length) || !c.U32(&count)) return std::string();
    std::string masks;
    struct Placement {
        uint32_t offset;
        int32_t r[4];
    };
    std::vector<Placement> placements;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t def, seed, alt = 0, v;
        float altitude = 0;
        if (!c.U32(&def) || !c.U8(&seed)) return std::string();
        if (stripped ? !c.U16(&alt) : !c.F32(&altitude)) return std::string();
        // Each point is two floats, 8 bytes, so this one check covers the reads of the loop below.
        if (!c.U32(&v) || v > 100000 || !c.Has(8ull * v)) return std::string();
        if (!stripped) {
            // Only altitudes that a code gives can be written back.
            const double code = std::round((double(altitude) + 25000.0) / 0.762939453125);
            // The step is 50000 / 65536, so -25000 gives code 0 and altitude 0 gives 32768.
            // Written as a negated range test, it also refuses a NaN altitude.
            if (!(code >= 0 && code <= 65535)) return std::string();
            alt = uint32_t(code);
        }
        s += "  zone " + std::to_string(def) + " " + std::to_string(seed) + " " + std::to_string(alt);
        for (uint32_t k = 0; k < 2 * v; ++k) {
            float f;
            c.F32(&f);
            s += " " + Num(f);
        }
        s += "\n";
        if (!stripped) {
            Placement pl;
            uint32_t r[4];
            if (!c.U32(&pl.offset) || !c.U32(&r[0]) || !c.U32(&r[1]) || !c.U32(&r[2]) || !c.U32(&r[3]))
                return std::string();
            for (int k = 0; k < 4; ++k) pl.r[k] = int32_t(r[k]);
            // The masks come after all the zones, so each zone's offset and cell bounds are kept
            // until that section has been read.
            placements.push_back(pl);
        }
    }
    // No Field keyword sets a mask, so the masks are only shown, as lines beginning with #.
    if (!stripped) {
        if (!c.U8(&tag) || tag != ZnTagMasks || !c.U32(&length) || !c.Has(length)) return std::string();
        const uint8_t* bytes = c.p;
        c.p += length;
        for (size_t i = 0; i < placements.size(); ++i) {
            const Placement& pl = placements[i];
            const int64_t w = int64_t(pl.r[2]) - pl.r[0], h = int64_t(pl.r[3]) - pl.r[1];
            // A mask takes w / 4 * h bytes at two bits a cell, counted from the start of the
            // section's data. The width must be a multiple of 4 so that rows fill whole bytes, and
            // the sum is made in 64 bits so that a large offset cannot wrap.
            if (w < 0 || h < 0 || w % 4 || w > 4096 || h > 4096 || uint64_t(pl.offset) + w / 4 * h > length)
                return std::string();
            s += "  # zone " + std::to_string(i) + " mask at " + std::to_string(pl.offset) + ", cells " +
                 std::to_string(pl.r[0]) + " " + std::to_string(pl.r[1]) + " " + std::to_string(pl.r[2]) + " " +
                 std::to_string(pl.r[3]) + "\n";
            for (int64_t y = 0; y < h; ++y) {
                s += "  #   ";
                for (int64_t x = 0; x < w; ++x) {
                    const uint64_t cell = uint64_t(y * w + x);
                    // The first cell of a byte sits in its highest two bits: 0x1B prints as 0123.
                    s += char('0' + ((bytes[pl.offset + cell / 4] >> (6 - 2 * (cell % 4))) & 3));
                }
                s += "\n";
            }
        }
    }
    // The end tag has to be the last thing in the data; any byte after it makes the whole dump
    // empty.
    if (!c.U8(&tag) || tag != ZnTagEnd || !c.U32(&length) || length != 0 || c.p != c.end) return std::string();
    return s;
}
