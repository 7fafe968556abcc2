/*
 * Converts model chunk files to an editable text description and back. MdlParse reads the text
 * line by line through a small block state, gathers typed records, and at a block's 'end' packs
 * them into section bytes for the MdlBuild encoders. MdlDump goes the other way with a
 * bounds-checked Reader, printing typed statements where they can express the stored bytes and hex
 * otherwise; geometry and animation text is parsed again to confirm it. Both directions signal
 * trouble with ParseError, which the entry points turn into an error message. A layout change must
 * reach parser, dumper and section-length functions together.
 */
#include "tools/mdl/MdlText.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

// ---- Parsing ------------------------------------------------------------------------------

struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads an unsigned number no larger than `max`, which callers set to the width of the stored
// field. Base 0 accepts decimal, 0x hex and, with a leading zero, octal, so "010" is 8.
uint32_t Number(const std::string& s, uint32_t max = 0xFFFFFFFFu) {
    if (s.empty()) throw ParseError("missing number");
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    // strtoull accepts a minus sign and wraps the value, so the sign is refused by hand. errno
    // catches values beyond 64 bits, `max` the smaller overflows, and *end trailing characters.
    if (*end || errno || s[0] == '-' || v > max) throw ParseError("bad number '" + s + "'");
    return uint32_t(v);
}
double Real(const std::string& s) {
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // strtod also understands "inf" and "nan" and returns infinity on overflow; isfinite refuses
    // these, leaving the "f:" form of Float as the way to write them.
    if (s.empty() || *end || !std::isfinite(v)) throw ParseError("bad number '" + s + "'");
    return v;
}
// A float: a number, or "f:" and the eight hex digits of its bits (infinities and NaNs as they are).
float Float(const std::string& s) {
    // The length test demands exactly eight digits after the prefix. f:7f800000 is positive
    // infinity, while f:7f80 falls through to Real and is refused there.
    if (s.size() == 10 && s.compare(0, 2, "f:") == 0) {
        char* end = nullptr;
        unsigned long bits = std::strtoul(s.c_str() + 2, &end, 16);
        if (*end) throw ParseError("bad number '" + s + "'");
        uint32_t w = uint32_t(bits);
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    double v = Real(s);
    // The constant is the largest finite float. A larger double is refused before the cast, since
    // converting a value outside the float range is undefined.
    if (std::fabs(v) > 3.4028234663852886e38) throw ParseError("'" + s + "' does not fit a float");
    return float(v);
}
// Appends the bytes of the words from index `from` on, two digits per byte. Words can be split
// anywhere between bytes but not inside one: "0a0b 0c" gives three bytes, "0a0 b" is refused. With
// no words left nothing is appended.
void Hex(const std::vector<std::string>& t, size_t from, MdlBytes* out) {
    for (size_t i = from; i < t.size(); ++i) {
        const std::string& h = t[i];
        if (h.size() % 2) throw ParseError("bad hex '" + h + "'");
        for (size_t k = 0; k < h.size(); k += 2) {
            char pair[3] = {h[k], h[k + 1], 0};
            char* end = nullptr;
            long v = std::strtol(pair, &end, 16);
            if (*end) throw ParseError("bad hex '" + h + "'");
            out->push_back(uint8_t(v));
        }
    }
}
// KEY=VALUE options after the first token.
uint32_t Option(const std::vector<std::string>& t, const char* key, uint32_t fallback) {
    // The '=' is part of the prefix, so a longer key that merely begins with this one does not
    // match. The first match wins, and `fallback` is returned when there is none.
    std::string prefix = std::string(key) + "=";
    for (size_t i = 1; i < t.size(); ++i)
        if (t[i].compare(0, prefix.size(), prefix) == 0) return Number(t[i].substr(prefix.size()));
    return fallback;
}
// `n` counts the keyword too, while the message gives the number of values after it: Need(t, 5)
// reports that 4 are expected.
void Need(const std::vector<std::string>& t, size_t n) {
    if (t.size() != n) throw ParseError("'" + t[0] + "' takes " + std::to_string(n - 1) + " values");
}
// Decodes UTF-8 words into the UTF-16 units that MdlBuildNameList stores.
std::u16string Utf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        // The lead byte alone decides the length: below 0x80 one byte, below 0xE0 two, below 0xF0
        // three, otherwise four. The next test keeps the continuation loop inside the string.
        uint32_t c = uint8_t(s[i]), n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (i + n > s.size()) throw ParseError("bad UTF-8 name");
        // Drops the length marker from the lead byte: the mask is 0x1F, 0x0F or 0x07 for two,
        // three or four bytes. C3 A9 leaves 3, then 3 << 6 | 0x29 gives U+00E9.
        if (n > 1) c &= (0xFF >> (n + 1));
        for (uint32_t k = 1; k < n; ++k) c = (c << 6) | (uint8_t(s[i + k]) & 0x3F);
        i += n;
        if (c >= 0x10000) {
            // Characters above U+FFFF take a surrogate pair. For U+1F600 the remainder is 0xF600,
            // whose upper ten bits 0x3D give D83D and lower ten bits 0x200 give DE00.
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}

// The block the current line belongs to. Geometry and Animation open from Top and return to it at
// 'end'; Geoset and Cloth open inside Geometry and return there. Each block has its own set of
// statements, so the same keyword can mean different things.
enum class Block { Top, Geometry, Geoset, Cloth, Animation };

// One cloth record of a description.
struct ClothText {
    uint32_t material = 0, flags = 0, bending = 0, texSets = 0, locked = 0, copied0 = 0, copied1 = 0;
    std::vector<uint32_t> sets, refs, vertexSets;
    std::vector<float> positions, uv;
    std::vector<uint16_t> indices;
    // Already in stored form: 36 bytes per pin (a bone word and 32 copied bytes) and 3 per weight
    // (a 16-bit and an 8-bit number). Their record counts are kept separately below.
    MdlBytes pins, weights;
    uint32_t pinCount = 0, weightCount = 0;
};

// Packs one cloth block into its stored record: a 31-byte head, the three word lists, the
// vertices, the indices, the pins and the weights. MdlParse calls it at the cloth's 'end', so its
// complaints carry that line's number.
MdlBytes StoredClothRecord(const ClothText& c) {
    uint32_t v = uint32_t(c.positions.size() / 3);
    // These four counts go into 16-bit or 8-bit fields and would be cut silently by the MdlPut
    // helpers, so they are checked before anything is written.
    if (v > 0xFFFF || c.locked > 0xFFFF || c.pinCount > 0xFF || c.weightCount > 0xFFFF)
        throw ParseError("a cloth count does not fit its field");
    // The vertex loop below indexes uv without a test of its own and relies on this. Four vertices
    // with two texture sets need 4 * 2 * 2 = 16 numbers.
    if (c.uv.size() != size_t(v) * 2 * c.texSets) throw ParseError("the cloth needs texsets pairs per vertex");
    MdlBytes b;
    MdlPutU32(&b, uint32_t(c.sets.size()));
    MdlPutU32(&b, uint32_t(c.refs.size()));
    MdlPutU32(&b, c.material);
    MdlPutU8(&b, c.flags);
    MdlPutU32(&b, c.copied0);
    MdlPutU8(&b, c.copied1);
    MdlPutU8(&b, c.bending);
    MdlPutU8(&b, c.texSets);
    MdlPutU16(&b, v);
    MdlPutU32(&b, uint32_t(c.indices.size()));
    MdlPutU16(&b, c.locked);
    MdlPutU8(&b, c.pinCount);
    MdlPutU16(&b, c.weightCount);
    // The length of vertexSets has no field in the head. DumpCloth expects one word per vertex
    // when flag 0x40 is set and one per `locked` otherwise, so the description has to supply that
    // many.
    for (const std::vector<uint32_t>* list : {&c.sets, &c.refs, &c.vertexSets})
        for (uint32_t w : *list) MdlPutU32(&b, w);
    // Vertices are interleaved: three position floats, then the pairs of all texture sets of that
    // vertex. With two sets, vertex i takes uv[4 * i] to uv[4 * i + 3].
    for (uint32_t i = 0; i < v; ++i) {
        for (int k = 0; k < 3; ++k) MdlPutF32(&b, c.positions[3 * i + k]);
        for (uint32_t k = 0; k < 2 * c.texSets; ++k) MdlPutF32(&b, c.uv[2 * c.texSets * i + k]);
    }
    for (uint16_t i : c.indices) MdlPutU16(&b, i);
    MdlPutBytes(&b, c.pins);
    MdlPutBytes(&b, c.weights);
    return b;
}

// Declared ahead of its body further down because the parser's messages need it. The unnamed
// namespace is the same one when reopened, and the attribute lets the compiler check the arguments
// against the format.
std::string Fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));

} // namespace

// Builds the chunks described by `text`. On a bad line it returns false with the line number in
// `error`; `out` is cleared at the start but may then hold the chunks finished before that line,
// so callers should use it only after true.
bool MdlParse(const std::string& text, MdlDescription* out, std::string* error) {
    *out = MdlDescription();
    std::istringstream in(text);
    std::string line;
    uint32_t lineNo = 0;
    Block block = Block::Top;
    MdlGeometryDesc geo;
    MdlAnimationDesc anim;
    // Points at the last entry of geo.geosets. It stays valid while the block is open because
    // another geoset can start only after 'end', and appending to the vector may move its
    // elements.
    MdlGeosetDesc* geoset = nullptr;
    ClothText cloth;
    uint32_t clothCount = 0;
    // Typed material tables: texture groups with their references, binary materials with their
    // references, controllers and values.
    struct TexRefText {
        // Shared by texref and matref. A matref leaves coord, slot and op at zero, and those are
        // not stored for it. hasBlit remembers whether the optional last word was given, which can
        // be judged only once the whole geometry is known.
        uint32_t flags, coord, slot, op, name, blit;
        bool hasBlit;
    };
    struct GroupText {
        uint32_t flags, sort, value, kind;
        std::vector<TexRefText> refs;
    };
    struct ControllerText {
        uint32_t w0, w1;
        std::string name;
    };
    struct MaterialText {
        uint32_t flags, nameIndex, value;
        std::vector<TexRefText> refs;
        std::vector<ControllerText> controllers;
        std::vector<std::pair<uint32_t, uint32_t>> values;
    };
    struct LightAnimText {
        uint32_t light, reserved;
        // colors holds three bytes for each entry of colorTimes. Index 0, 1 and 2 of the tracks
        // are lintensity, lrange0 and lrange1, the order in which they are stored.
        std::vector<float> colorTimes;
        MdlBytes colors;
        std::vector<float> times[3], values[3];
    };
    std::vector<LightAnimText> lightAnims;
    struct HitText {
        std::vector<uint16_t> indices;
        std::vector<float> positions;
    };
    std::vector<HitText> hits;
    // These byte strings collect records by kind while the lines may mix the kinds freely. They
    // are joined at the geometry's 'end', where the format wants all records of a kind together.
    MdlBytes emitters, layers, obstacles, obstacleValues, obstacleTypes;
    MdlBytes bolts, boltSources, boltTargets, streakRecords, endpoints;
    uint32_t boltCount = 0, sourceCount = 0, targetCount = 0, streakCount = 0, endpointCount = 0;
    struct SecondaryText {
        uint32_t word;
        std::vector<float> positions;
        std::vector<uint16_t> indices;
    };
    std::vector<SecondaryText> secondaries;
    uint32_t emitterCount = 0, layerCount = 0, obstacleCount = 0;
    std::vector<GroupText> groups;
    std::vector<MaterialText> materials;
    // Set by the 'materials' statement, which supplies the header counts by hand. It excludes the
    // typed statements, since those compute the same counts.
    bool countsGiven = false;
    int lastTable = 0; // 1 after a texgroup, 2 after a material
    // Sound effects {order, sequence, variant, name, range, h1-h3} and their positions; texture
    // animations with their keys; event pairs as three columns.
    struct SoundText {
        uint32_t order, sequence, variant, name;
        float range;
        int16_t h[3];
    };
    std::vector<SoundText> sounds;
    MdlBytes soundPositions;
    uint32_t soundPositionCount = 0;
    bool haveSounds = false;
    struct TexAnimText {
        float base[3];
        uint32_t flags, key;
        std::vector<uint32_t> tt, ts;
        std::vector<float> tv, sv;
    };
    std::vector<TexAnimText> texAnims;
    uint32_t texAnimWord = 0;
    bool haveTexAnims = false;
    std::vector<uint32_t> pairWords;
    MdlBytes pairFirst, pairSecond;
    MdlBytes clothRecords;
    // The bone that t, r and s lines add to. It is set again after each new bone, because growing
    // anim.bones may move the earlier ones.
    MdlBoneDesc* bone = nullptr;
    // Where a '+' line continues. It points into a std::map value, and map elements do not move
    // when others are inserted, so the pointer outlives later lookups.
    MdlBytes* lastHex = nullptr;
    bool haveGeometry = false, haveAnimation = false;
    // Typed records of the sections that have them: {count, records} per section flag.
    std::map<uint32_t, std::pair<uint32_t, MdlBytes>> geoTyped, animTyped;
    // Turns gathered records into sections by putting the count word in front. Two 'light' lines,
    // 28 bytes each, become a section 0x2 of 4 + 56 = 60 bytes. A flag also given as raw bytes is
    // refused rather than overwritten.
    auto finish = [](std::map<uint32_t, MdlBytes>* sections, std::map<uint32_t, std::pair<uint32_t, MdlBytes>>* typed) {
        for (auto& [flag, records] : *typed) {
            if (sections->count(flag)) throw ParseError(Fmt("section 0x%x is given twice", flag));
            MdlBytes bytes;
            MdlPutU32(&bytes, records.first);
            MdlPutBytes(&bytes, records.second);
            (*sections)[flag] = bytes;
        }
        typed->clear();
    };
    try {
        while (std::getline(in, line)) {
            ++lineNo;
            // '#' starts a comment wherever it stands, as the text has no quoting. The dumpers
            // therefore refuse to print names that contain one and fall back to hex.
            size_t hash = line.find('#');
            if (hash != std::string::npos) line.resize(hash);
            std::istringstream words(line);
            std::vector<std::string> t;
            for (std::string w; words >> w;) t.push_back(w);
            if (t.empty()) continue;
            const std::string& k = t[0];
            // Handled before lastHex is cleared, so several '+' lines can follow one another.
            // Blank and comment lines were skipped above and do not break the chain; any other
            // statement does.
            if (k == "+") {
                if (!lastHex) throw ParseError("'+' continues no bytes");
                Hex(t, 1, lastHex);
                continue;
            }
            lastHex = nullptr;
            if (block == Block::Top) {
                if (k == "type") {
                    Need(t, 2);
                    out->type = Number(t[1], 8);
                    if (!out->type) throw ParseError("chunk-file types are 1 to 8");
                } else if (k == "geometry") {
                    // geo keeps the state of the whole parse and is not reset at 'end', so a
                    // second block would inherit the first one's sections.
                    if (haveGeometry) throw ParseError("a second geometry");
                    block = Block::Geometry;
                    haveGeometry = true;
                } else if (k == "animation") {
                    if (haveAnimation) throw ParseError("a second animation");
                    block = Block::Animation;
                    haveAnimation = true;
                } else if (k == "names" || k == "animfiles") {
                    // 'animfiles' has the fixed chunk 3005 and its names start at word 1; 'names'
                    // gives the id as word 1 and its names start at word 2.
                    uint32_t id = k == "names" ? Number(t.size() > 1 ? t[1] : "") : 3005;
                    if (k == "names" && id != 3003 && id != 3004 && id != 3008 && id != 3009)
                        throw ParseError("names go to chunks 3003, 3004, 3008 or 3009");
                    std::vector<std::u16string> names;
                    for (size_t i = k == "names" ? 2 : 1; i < t.size(); ++i) names.push_back(Utf16(t[i]));
                    // The list replaces whatever the chunk held before, so all names of a chunk
                    // belong on one line.
                    out->chunks[id] = MdlBuildNameList(names);
                } else if (k == "pathing") {
                    // One pathing vertex of chunk 3002 (version 2, a count, 16-byte records).
                    Need(t, 8);
                    // Each line appends one 16-byte record to the chunk; the 8-byte head is
                    // created by the first. Three lines give 8 + 48 = 56 bytes with a count of 3.
                    MdlBytes& c = out->chunks[3002];
                    if (c.empty()) {
                        MdlPutU32(&c, 2);
                        MdlPutU32(&c, 0);
                    }
                    for (int i = 1; i <= 4; ++i) c.push_back(uint8_t(Number(t[i], 255)));
                    for (int i = 5; i <= 7; ++i) MdlPutF32(&c, Float(t[i]));
                    uint32_t count;
                    // The count at offset 4 is raised in place, after the fields have been read,
                    // so it matches the records present. memcpy uses the host's byte order, which
                    // agrees with MdlPutU32 on a little-endian machine.
                    std::memcpy(&count, c.data() + 4, 4);
                    ++count;
                    std::memcpy(c.data() + 4, &count, 4);
                } else if (k == "chunk") {
                    if (t.size() < 2) throw ParseError("'chunk' needs an id");
                    MdlBytes& c = out->chunks[Number(t[1])];
                    // A repeated 'chunk' starts over instead of appending; longer contents go on
                    // '+' lines through lastHex.
                    c.clear();
                    Hex(t, 2, &c);
                    lastHex = &c;
                } else {
                    throw ParseError("unknown statement '" + k + "'");
                }
                continue;
            }
            if (block == Block::Cloth) {
                auto words32 = [&](std::vector<uint32_t>* v) {
                    for (size_t i = 1; i < t.size(); ++i) v->push_back(Number(t[i]));
                };
                if (k == "end") {
                    // The finished record joins those of earlier cloths. The section's own head
                    // needs the total length, so it is written only at the geometry's 'end'.
                    MdlPutBytes(&clothRecords, StoredClothRecord(cloth));
                    ++clothCount;
                    block = Block::Geometry;
                } else if (k == "sets") {
                    words32(&cloth.sets);
                } else if (k == "refs") {
                    words32(&cloth.refs);
                } else if (k == "vertexsets") {
                    words32(&cloth.vertexSets);
                } else if (k == "positions") {
                    for (size_t i = 1; i < t.size(); ++i) cloth.positions.push_back(Float(t[i]));
                } else if (k == "uv") {
                    for (size_t i = 1; i < t.size(); ++i) cloth.uv.push_back(Float(t[i]));
                } else if (k == "indices") {
                    for (size_t i = 1; i < t.size(); ++i) cloth.indices.push_back(uint16_t(Number(t[i], 0xFFFF)));
                } else if (k == "pin") {
                    if (t.size() != 2 && t.size() != 3) throw ParseError("'pin' takes a bone and its copied bytes");
                    MdlPutU32(&cloth.pins, Number(t[1]));
                    // The copied bytes may be shorter than 32 or left out; the rest is filled with
                    // zeros, keeping each pin at 36 bytes so that the records after it stay in
                    // place.
                    MdlBytes tail;
                    if (t.size() == 3) Hex(t, 2, &tail);
                    if (tail.size() > 32) throw ParseError("a pin copies 32 bytes");
                    tail.resize(32, 0);
                    MdlPutBytes(&cloth.pins, tail);
                    ++cloth.pinCount;
                } else if (k == "weight") {
                    Need(t, 3);
                    // Written straight in stored form: a 16-bit number, then an 8-bit one, three
                    // bytes per weight.
                    MdlPutU16(&cloth.weights, Number(t[1], 0xFFFF));
                    MdlPutU8(&cloth.weights, Number(t[2], 0xFF));
                    ++cloth.weightCount;
                } else {
                    throw ParseError("unknown cloth statement '" + k + "'");
                }
                continue;
            }
            if (block == Block::Geoset) {
                auto floats = [&](std::vector<float>* v) {
                    for (size_t i = 1; i < t.size(); ++i) v->push_back(Float(t[i]));
                };
                auto words32 = [&](std::vector<uint32_t>* v) {
                    for (size_t i = 1; i < t.size(); ++i) v->push_back(Number(t[i]));
                };
                if (k == "end") {
                    block = Block::Geometry;
                    geoset = nullptr;
                } else if (k == "positions") {
                    floats(&geoset->positions);
                } else if (k == "normals") {
                    words32(&geoset->normals);
                } else if (k == "tangents") {
                    words32(&geoset->tangents);
                } else if (k == "binormals") {
                    words32(&geoset->binormals);
                } else if (k == "normalv") {
                    if ((t.size() - 1) % 3) throw ParseError("'normalv' takes triples");
                    // Packs readable vectors into the same list that 'normals' fills with ready
                    // words, so both statements may be mixed. DumpGeoset prints the packed words,
                    // since they restore the stored bits exactly.
                    for (size_t i = 1; i + 2 < t.size(); i += 3)
                        geoset->normals.push_back(
                            MdlPackUnitVector(Float(t[i]), Float(t[i + 1]), Float(t[i + 2])));
                } else if (k == "texsets") {
                    Need(t, 2);
                    geoset->texSets = Number(t[1], 8);
                } else if (k == "uv") {
                    // Read as doubles because the whole part and a 16-bit fraction must both
                    // survive: a float has only 24 significant bits for the two together, and
                    // SplitCoordinates has to arrive at the same fraction again.
                    for (size_t i = 1; i < t.size(); ++i) geoset->uv.push_back(Real(t[i]));
                } else if (k == "indices") {
                    for (size_t i = 1; i < t.size(); ++i) geoset->indices.push_back(uint16_t(Number(t[i], 0xFFFF)));
                } else if (k == "groups") {
                    for (size_t i = 1; i < t.size(); ++i) {
                        // One word fills an entry in both lists, which keeps groupCounts and
                        // groupBones equally long as MdlBuildGeoset requires. "12:3" stores count
                        // 12 and bone number 3.
                        size_t colon = t[i].find(':');
                        if (colon == std::string::npos) throw ParseError("groups are COUNT:BONES");
                        geoset->groupCounts.push_back(uint16_t(Number(t[i].substr(0, colon), 0xFFFF)));
                        geoset->groupBones.push_back(uint8_t(Number(t[i].substr(colon + 1), 0xFF)));
                    }
                } else if (k == "bones") {
                    for (size_t i = 1; i < t.size(); ++i) geoset->boneRefs.push_back(uint8_t(Number(t[i], 0xFF)));
                } else if (k == "seams") {
                    // Triples are checked per line, because the builder stores size / 3 as the
                    // record count and then writes every word.
                    if ((t.size() - 1) % 3) throw ParseError("'seams' takes triples");
                    words32(&geoset->seams);
                } else {
                    throw ParseError("unknown geoset statement '" + k + "'");
                }
                continue;
            }
            if (block == Block::Geometry) {
                if (k == "end") {
                    // Closing the geometry packs everything gathered so far. Typed geosets and raw
                    // bytes for section 0x8 cannot both be stored, so that clash is caught first.
                    if (!geo.geosets.empty() && geo.sections.count(0x8)) throw ParseError("section 0x8 is given twice");
                    // Reserves a section for typed records and returns its still empty bytes. It
                    // refuses a flag the text already gave with 'section', which would otherwise
                    // be appended to.
                    auto claim = [&](uint32_t flag) {
                        if (geo.sections.count(flag)) throw ParseError(Fmt("section 0x%x is given twice", flag));
                        return &geo.sections[flag];
                    };
                    if (!lightAnims.empty()) {
                        MdlBytes* b = claim(0x40);
                        MdlPutU32(b, uint32_t(lightAnims.size()));
                        // Each record starts with six words: light, reserved, the colour key count
                        // and the three track counts. Then come the colour times, the colours, and
                        // for each track its times followed by its values, as DumpGeometrySection
                        // reads them.
                        for (const LightAnimText& a : lightAnims) {
                            for (uint32_t w : {a.light, a.reserved, uint32_t(a.colorTimes.size()), uint32_t(a.times[0].size()),
                                               uint32_t(a.times[1].size()), uint32_t(a.times[2].size())})
                                MdlPutU32(b, w);
                            for (float f : a.colorTimes) MdlPutF32(b, f);
                            MdlPutBytes(b, a.colors);
                            for (int k2 = 0; k2 < 3; ++k2) {
                                for (float f : a.times[k2]) MdlPutF32(b, f);
                                for (float f : a.values[k2]) MdlPutF32(b, f);
                            }
                        }
                    }
                    if (!hits.empty()) {
                        MdlBytes* b = claim(0x10);
                        MdlPutU32(b, uint32_t(hits.size()));
                        for (const HitText& h : hits) {
                            // Division by three must leave no remainder, and neither list may be
                            // empty. The dumper applies the same limit and prints a section
                            // holding an empty mesh as bytes.
                            if (h.indices.empty() || h.positions.empty() || h.positions.size() % 3)
                                throw ParseError("a hit-test mesh needs indices and position triples");
                            MdlPutU32(b, uint32_t(h.indices.size()));
                            MdlPutU32(b, uint32_t(h.positions.size() / 3));
                            for (uint16_t i : h.indices) MdlPutU16(b, i);
                            for (float f : h.positions) MdlPutF32(b, f);
                        }
                    }
                    if (boltCount || sourceCount || targetCount) {
                        MdlBytes* b = claim(0x80);
                        // The three counts stand together before any record, and the parts follow
                        // in the same order, whatever order the lines came in.
                        for (uint32_t w : {boltCount, sourceCount, targetCount}) MdlPutU32(b, w);
                        for (const MdlBytes* part : {&bolts, &boltSources, &boltTargets}) MdlPutBytes(b, *part);
                    }
                    if (streakCount || endpointCount) {
                        // Same shape as the lightning section with two kinds: both counts, then
                        // the 16-byte streaks, then the 84-byte endpoints.
                        MdlBytes* b = claim(0x200);
                        MdlPutU32(b, streakCount);
                        MdlPutU32(b, endpointCount);
                        MdlPutBytes(b, streakRecords);
                        MdlPutBytes(b, endpoints);
                    }
                    if (!secondaries.empty()) {
                        MdlBytes* b = claim(0x400);
                        MdlPutU32(b, uint32_t(secondaries.size()));
                        for (const SecondaryText& x : secondaries) {
                            if (x.positions.size() % 3) throw ParseError("secondary positions come in triples");
                            MdlPutU32(b, x.word);
                            // The index count precedes the vertex count, but the positions precede
                            // the indices in the data. Reader and writer must keep this crossing;
                            // it differs from the hit-test meshes, where indices come first in
                            // both.
                            MdlPutU32(b, uint32_t(x.indices.size()));
                            MdlPutU32(b, uint32_t(x.positions.size() / 3));
                            for (float f : x.positions) MdlPutF32(b, f);
                            for (uint16_t i : x.indices) MdlPutU16(b, i);
                        }
                    }
                    if (emitterCount || layerCount || obstacleCount) {
                        MdlBytes* b = claim(0x4);
                        // The length covers the records only, not itself or the three counts. One
                        // emitter and one obstacle give 88 + 16 + 4 + 4 = 112.
                        MdlPutU32(b, uint32_t(emitters.size() + layers.size() + obstacles.size() + obstacleValues.size() +
                                              obstacleTypes.size()));
                        MdlPutU32(b, emitterCount);
                        MdlPutU32(b, layerCount);
                        MdlPutU32(b, obstacleCount);
                        for (const MdlBytes* part : {&emitters, &layers, &obstacles, &obstacleValues, &obstacleTypes})
                            MdlPutBytes(b, *part);
                    }
                    // The material tables are stored by column: first the group records, then one
                    // column per reference field across all groups, then the same for materials,
                    // controllers and values. The loops below therefore gather pointers first and
                    // write field by field.
                    if (!groups.empty() || !materials.empty()) {
                        if (countsGiven || geo.sections.count(0))
                            throw ParseError("the material tables are given twice ('materials' or section 0)");
                        // Taken from the final header value, so 'blit' may stand before or after
                        // the texgroup and material lines.
                        bool blit = geo.blitFlag != 0;
                        MdlBytes b;
                        uint32_t groupRefs = 0, matRefs = 0, controllers = 0, values = 0;
                        // Holds pointers into the records of `groups` and later `materials`.
                        // Neither vector changes from here on, so the pointers stay valid while
                        // the columns are written.
                        std::vector<const TexRefText*> refs;
                        for (const GroupText& g : groups) {
                            MdlPutU8(&b, g.flags);
                            MdlPutU8(&b, g.sort);
                            MdlPutU32(&b, g.value);
                            MdlPutU8(&b, g.kind);
                            if (g.refs.size() > 0xFF) throw ParseError("a texture group has more than 255 references");
                            MdlPutU8(&b, uint32_t(g.refs.size()));
                            for (const TexRefText& r : g.refs) refs.push_back(&r);
                        }
                        groupRefs = uint32_t(refs.size());
                        for (const TexRefText* r : refs) {
                            // The blit column is present for all references or for none, because a
                            // reader decides by the header word alone. One reference that differs
                            // would shift the columns behind it.
                            if (r->hasBlit != blit) throw ParseError("blit bytes go with a non-zero 'blit', on every reference");
                            MdlPutU16(&b, r->flags);
                        }
                        for (const TexRefText* r : refs) MdlPutU8(&b, r->coord);
                        for (const TexRefText* r : refs) MdlPutU32(&b, r->slot);
                        for (const TexRefText* r : refs) MdlPutU8(&b, r->op);
                        for (const TexRefText* r : refs) MdlPutU8(&b, r->name);
                        if (blit)
                            for (const TexRefText* r : refs) MdlPutU8(&b, r->blit);
                        // The list is reused for the materials' references, whose columns start
                        // only after the last group column. groupRefs has already saved the first
                        // total.
                        refs.clear();
                        std::vector<const ControllerText*> ctl;
                        std::vector<std::pair<uint32_t, uint32_t>> vals;
                        for (const MaterialText& m : materials) {
                            if (m.refs.size() > 0xFF || m.controllers.size() > 0xFF || m.values.size() > 0xFF)
                                throw ParseError("a material has more than 255 references, controllers or values");
                            MdlPutU8(&b, m.flags);
                            MdlPutU8(&b, m.nameIndex);
                            MdlPutU32(&b, m.value);
                            MdlPutU8(&b, uint32_t(m.refs.size()));
                            MdlPutU8(&b, uint32_t(m.controllers.size()));
                            MdlPutU8(&b, uint32_t(m.values.size()));
                            for (const TexRefText& r : m.refs) refs.push_back(&r);
                            for (const ControllerText& c : m.controllers) ctl.push_back(&c);
                            // Values are copied into one flat list in material order. Each record
                            // stores just its own number of values, so a reader assigns them by
                            // counting along.
                            vals.insert(vals.end(), m.values.begin(), m.values.end());
                        }
                        matRefs = uint32_t(refs.size());
                        controllers = uint32_t(ctl.size());
                        values = uint32_t(vals.size());
                        for (const TexRefText* r : refs) {
                            if (r->hasBlit != blit) throw ParseError("blit bytes go with a non-zero 'blit', on every reference");
                            MdlPutU16(&b, r->flags);
                        }
                        // A material reference stores flags, name and the optional blit byte: 3 or
                        // 4 bytes, against 9 or 10 for a group's.
                        for (const TexRefText* r : refs) MdlPutU8(&b, r->name);
                        if (blit)
                            for (const TexRefText* r : refs) MdlPutU8(&b, r->blit);
                        for (const ControllerText* c : ctl) MdlPutU32(&b, c->w0);
                        for (const ControllerText* c : ctl) MdlPutU32(&b, c->w1);
                        // Controller names are zero-terminated and have no length field. They sit
                        // between the two controller columns and the values, so a reader must scan
                        // them to find what follows.
                        for (const ControllerText* c : ctl) {
                            for (char ch : c->name) MdlPutU8(&b, uint8_t(ch));
                            MdlPutU8(&b, 0);
                        }
                        for (const auto& v : vals) MdlPutU32(&b, v.first);
                        for (const auto& v : vals) MdlPutU32(&b, v.second);
                        // The totals have narrower limits than the per-record checks suggest. Two
                        // groups of 200 references each pass the test above but total 400, which
                        // does not fit the header's 8-bit field.
                        if (groups.size() > 0xFF || materials.size() > 0xFF || groupRefs > 0xFF || matRefs > 0xFF ||
                            controllers > 0xFFFF || values > 0xFFFF)
                            throw ParseError("a material table count does not fit the header");
                        // The header carries these totals because the tables have no count words
                        // of their own; MdlBuildGeometry writes them from here.
                        geo.texGroups = uint32_t(groups.size());
                        geo.binMaterials = uint32_t(materials.size());
                        geo.texGroupRefs = groupRefs;
                        geo.binMaterialRefs = matRefs;
                        geo.controllers = controllers;
                        geo.values = values;
                        geo.sections[0] = b;
                    }
                    if (clothCount) {
                        if (geo.sections.count(0x20)) throw ParseError("section 0x20 is given twice");
                        MdlBytes section;
                        // The first word is the length of the records alone, without the cloth
                        // count that follows it. GeometrySection uses it to step over the section.
                        MdlPutU32(&section, uint32_t(clothRecords.size()));
                        MdlPutU32(&section, clothCount);
                        MdlPutBytes(&section, clothRecords);
                        geo.sections[0x20] = section;
                    }
                    // The remaining typed sections, lights and visibility objects, need nothing
                    // but their count in front. This must come before the build, which reads
                    // geo.sections.
                    finish(&geo.sections, &geoTyped);
                    out->chunks[3000] = MdlBuildGeometry(geo);
                    block = Block::Top;
                } else if (k == "light") {
                    if (t.size() != 8 && t.size() != 9) throw ParseError("'light' takes 7 values and its copied bytes");
                    // operator[] creates the entry with a count of 0 on first use, so the presence
                    // of a key in geoTyped means that at least one such line was read.
                    auto& [count, b] = geoTyped[0x2];
                    ++count;
                    for (int i = 1; i < 5; ++i) MdlPutU8(&b, Number(t[i], 0xFF));
                    for (int i = 5; i < 8; ++i) MdlPutF32(&b, Float(t[i]));
                    MdlBytes tail;
                    if (t.size() == 9) Hex(t, 8, &tail);
                    if (tail.size() > 12) throw ParseError("a light copies 12 bytes");
                    // Four bytes, three floats and 12 copied bytes make 28 per light, the size
                    // GeometrySection multiplies by. Missing copied bytes become zeros.
                    tail.resize(12, 0);
                    MdlPutBytes(&b, tail);
                } else if (k == "visobject") {
                    auto& [count, b] = geoTyped[0x100];
                    ++count;
                    // The number of KIND:INDEX pairs precedes them, 8 bytes per pair. A line
                    // without pairs is valid and stores an object with a count of 0.
                    MdlPutU32(&b, uint32_t(t.size() - 1));
                    for (size_t i = 1; i < t.size(); ++i) {
                        size_t colon = t[i].find(':');
                        if (colon == std::string::npos) throw ParseError("visibility objects are KIND:INDEX");
                        MdlPutU32(&b, Number(t[i].substr(0, colon)));
                        MdlPutU32(&b, Number(t[i].substr(colon + 1)));
                    }
                } else if (k == "version") {
                    Need(t, 2);
                    geo.version = Number(t[1]);
                } else if (k == "reserved") {
                    Need(t, 3);
                    geo.reserved0 = Number(t[1]);
                    geo.reserved1 = Number(t[2]);
                } else if (k == "flags") {
                    Need(t, 2);
                    geo.extraFlags = Number(t[1]);
                } else if (k == "signature") {
                    Need(t, 2);
                    geo.signature = Number(t[1]);
                } else if (k == "vissignature") {
                    Need(t, 2);
                    geo.visSignature = Number(t[1]);
                } else if (k == "blit") {
                    Need(t, 2);
                    geo.blitFlag = Number(t[1]);
                } else if (k == "modelflags") {
                    Need(t, 2);
                    geo.modelFlags = Number(t[1]);
                } else if (k == "targets") {
                    Need(t, 3);
                    geo.target1 = Float(t[1]);
                    geo.target2 = Float(t[2]);
                } else if (k == "lightanim") {
                    Need(t, 3);
                    lightAnims.push_back({Number(t[1]), Number(t[2]), {}, {}, {}, {}});
                } else if (k == "lcolor" || k == "lintensity" || k == "lrange0" || k == "lrange1") {
                    if (lightAnims.empty()) throw ParseError("'" + k + "' follows its lightanim");
                    LightAnimText& a = lightAnims.back();
                    if (k == "lcolor") {
                        Need(t, 5);
                        a.colorTimes.push_back(Float(t[1]));
                        for (int i = 2; i < 5; ++i) MdlPutU8(&a.colors, Number(t[i], 0xFF));
                    } else {
                        Need(t, 3);
                        // Each line adds one time and one value to the same track, so the two
                        // columns have equal length and a single count serves both.
                        int track = k == "lintensity" ? 0 : k == "lrange0" ? 1 : 2;
                        a.times[track].push_back(Float(t[1]));
                        a.values[track].push_back(Float(t[2]));
                    }
                } else if (k == "hitindices") {
                    // This line opens a new mesh, so all its indices must stand on it.
                    // 'hitpositions' adds to the latest mesh and may be repeated.
                    hits.emplace_back();
                    for (size_t i = 1; i < t.size(); ++i) hits.back().indices.push_back(uint16_t(Number(t[i], 0xFFFF)));
                } else if (k == "hitpositions") {
                    if (hits.empty()) throw ParseError("'hitpositions' follows its hitindices");
                    for (size_t i = 1; i < t.size(); ++i) hits.back().positions.push_back(Float(t[i]));
                } else if (k == "lightning" || k == "lsource" || k == "ltarget" || k == "streak" || k == "endpoint") {
                    Need(t, 2);
                    MdlBytes b;
                    Hex(t, 1, &b);
                    struct Kind {
                        const char* name;
                        size_t bytes;
                        MdlBytes* out;
                        uint32_t* count;
                    } kinds[] = {{"lightning", 48, &bolts, &boltCount}, {"lsource", 24, &boltSources, &sourceCount},
                                 {"ltarget", 16, &boltTargets, &targetCount}, {"streak", 16, &streakRecords, &streakCount},
                                 {"endpoint", 84, &endpoints, &endpointCount}};
                    for (const Kind& x : kinds) {
                        if (k != x.name) continue;
                        if (b.size() != x.bytes) throw ParseError(Fmt("'%s' takes %u bytes", x.name, unsigned(x.bytes)));
                        MdlPutBytes(x.out, b);
                        ++*x.count;
                    }
                } else if (k == "secondary") {
                    Need(t, 2);
                    secondaries.push_back({Number(t[1]), {}, {}});
                } else if (k == "secpositions" || k == "secindices") {
                    if (secondaries.empty()) throw ParseError("'" + k + "' follows its secondary");
                    for (size_t i = 1; i < t.size(); ++i) {
                        if (k == "secpositions")
                            secondaries.back().positions.push_back(Float(t[i]));
                        else
                            secondaries.back().indices.push_back(uint16_t(Number(t[i], 0xFFFF)));
                    }
                } else if (k == "emitter" || k == "layer" || k == "obstacle") {
                    MdlBytes b;
                    size_t want = k == "emitter" ? 88 : k == "layer" ? 80 : 16;
                    if (k == "obstacle") {
                        Need(t, 4);
                        // Hex skips the words before its start index, so the single operand is
                        // passed behind a placeholder. An obstacle's 16 bytes, value and type live
                        // in three separate columns.
                        Hex({"", t[1]}, 1, &b);
                        MdlPutU32(&obstacleValues, Number(t[2]));
                        MdlPutU32(&obstacleTypes, Number(t[3]));
                    } else {
                        Need(t, 2);
                        Hex(t, 1, &b);
                    }
                    // The record must have its full size: the sections store counts, not lengths
                    // per record, and a short one would shift all that follow.
                    if (b.size() != want) throw ParseError(Fmt("'%s' takes %u bytes", k.c_str(), unsigned(want)));
                    MdlPutBytes(k == "emitter" ? &emitters : k == "layer" ? &layers : &obstacles, b);
                    ++(k == "emitter" ? emitterCount : k == "layer" ? layerCount : obstacleCount);
                } else if (k == "texgroup") {
                    Need(t, 5);
                    groups.push_back({Number(t[1], 0xFF), Number(t[2], 0xFF), Number(t[3]), Number(t[4], 0xFF), {}});
                    lastTable = 1;
                } else if (k == "texref" || k == "matref") {
                    bool group = k == "texref";
                    // A reference belongs to the table opened last. Checking lastTable rather than
                    // an empty list keeps a texref after a material from landing in an earlier
                    // group.
                    if (group ? lastTable != 1 : lastTable != 2)
                        throw ParseError("'" + k + "' follows its " + (group ? "texgroup" : "material"));
                    size_t base = group ? 6 : 3;
                    // The optional last word is the blit byte. Its position is `base`, 6 for a
                    // texref and 3 for a matref, and its presence is compared with the header's
                    // blit word at 'end'.
                    if (t.size() != base && t.size() != base + 1) throw ParseError("'" + k + "' takes " + std::to_string(base - 1) + " values and a blit byte");
                    TexRefText ref = {Number(t[1], 0xFFFF), 0, 0, 0, 0, 0, t.size() == base + 1};
                    if (group) {
                        // The coordinate index is a signed byte, and Number refuses a minus sign,
                        // so it is read apart. The mask then stores -1 as 0xFF, which the dumper
                        // turns back through int8_t.
                        long coord = std::strtol(t[2].c_str(), nullptr, 10);
                        if (coord < -128 || coord > 127 || t[2].find_first_not_of("-0123456789") != std::string::npos)
                            throw ParseError("bad coordinate index '" + t[2] + "'");
                        ref.coord = uint32_t(coord) & 0xFF;
                        ref.slot = Number(t[3]);
                        ref.op = Number(t[4], 0xFF);
                        ref.name = Number(t[5], 0xFF);
                    } else {
                        ref.name = Number(t[2], 0xFF);
                    }
                    if (ref.hasBlit) ref.blit = Number(t[base], 0xFF);
                    (group ? groups.back().refs : materials.back().refs).push_back(ref);
                } else if (k == "material") {
                    Need(t, 4);
                    materials.push_back({Number(t[1], 0xFF), Number(t[2], 0xFF), Number(t[3]), {}, {}, {}});
                    lastTable = 2;
                } else if (k == "controller") {
                    Need(t, 4);
                    if (lastTable != 2) throw ParseError("'controller' follows its material");
                    materials.back().controllers.push_back({Number(t[1]), Number(t[2]), t[3]});
                } else if (k == "value") {
                    Need(t, 3);
                    if (lastTable != 2) throw ParseError("'value' follows its material");
                    materials.back().values.push_back({Number(t[1]), Number(t[2])});
                } else if (k == "materials") {
                    // Gives the header counts directly, for tables written as raw bytes in section
                    // 0. The counts are what lets a reader find the end of those bytes.
                    countsGiven = true;
                    Need(t, 7);
                    geo.texGroups = Number(t[1], 0xFF);
                    geo.binMaterials = Number(t[2], 0xFF);
                    geo.controllers = Number(t[3], 0xFFFF);
                    geo.texGroupRefs = Number(t[4], 0xFF);
                    geo.binMaterialRefs = Number(t[5], 0xFF);
                    geo.values = Number(t[6], 0xFFFF);
                } else if (k == "section") {
                    if (t.size() < 2) throw ParseError("'section' needs a flag");
                    uint32_t flag = Number(t[1]);
                    // A value with more than one bit leaves something here: 0x6 & 0x5 is 4. Zero
                    // passes on purpose, as it names the material tables.
                    if (flag & (flag - 1) || flag == 0x1) throw ParseError("not a section flag");
                    MdlBytes& s = geo.sections[flag];
                    s.clear();
                    Hex(t, 2, &s);
                    lastHex = &s;
                } else if (k == "cloth") {
                    // Starts from a fresh record, so nothing of the previous cloth is carried
                    // over. `locked` is not limited here; StoredClothRecord checks it against its
                    // 16-bit field.
                    cloth = ClothText();
                    cloth.material = Option(t, "material", 0);
                    cloth.flags = Option(t, "flags", 0) & 0xFF;
                    cloth.bending = Option(t, "bending", 0) & 0xFF;
                    cloth.texSets = Option(t, "texsets", 0);
                    if (cloth.texSets > 8) throw ParseError("at most 8 texture sets");
                    cloth.locked = Option(t, "locked", 0);
                    cloth.copied0 = Option(t, "copied", 0);
                    cloth.copied1 = Option(t, "extra", 0) & 0xFF;
                    block = Block::Cloth;
                } else if (k == "geoset") {
                    geo.geosets.emplace_back();
                    geoset = &geo.geosets.back();
                    // Bits 0x8 and 0x10 are removed because MdlBuildGeoset sets them from the
                    // tangent and binormal lists; a stray bit would announce a list that is not
                    // there.
                    geoset->flags = Option(t, "flags", 0) & ~0x18u;
                    geoset->material = uint16_t(Option(t, "material", 0));
                    block = Block::Geoset;
                } else {
                    throw ParseError("unknown geometry statement '" + k + "'");
                }
                continue;
            }
            // Animation.
            if (k == "end") {
                // Typed bones and raw bytes for section 0x10 exclude each other, since
                // MdlBuildAnimation writes the raw ones only without typed bones.
                if (anim.hasBones && anim.sections.count(0x10)) throw ParseError("section 0x10 is given twice");
                // Looks in both places a section can come from, the raw 'section' bytes and the
                // typed records not yet turned into sections.
                auto claim = [&](uint32_t flag) {
                    if (anim.sections.count(flag) || animTyped.count(flag))
                        throw ParseError(Fmt("section 0x%x is given twice", flag));
                };
                if (haveSounds) {
                    claim(0x200);
                    // One variant above 255 switches all sound records to the wide form, with 16
                    // bits for that field.
                    bool wide = false;
                    for (const SoundText& x : sounds) wide |= x.variant > 0xFF;
                    if (sounds.size() > 0xFFFF) throw ParseError("more than 65535 sound effects");
                    MdlBytes& b = anim.sections[0x200];
                    // The wide form is marked by bit 16 of the count word, hence the limit of
                    // 65535 sounds. Three sounds with one variant of 300 store 0x10003 and take 21
                    // bytes each instead of 20.
                    MdlPutU32(&b, uint32_t(sounds.size()) | (wide ? 0x10000u : 0u));
                    MdlPutU32(&b, soundPositionCount);
                    for (const SoundText& x : sounds) {
                        MdlPutU32(&b, x.order);
                        MdlPutU32(&b, x.sequence);
                        (wide ? MdlPutU16 : MdlPutU8)(&b, x.variant);
                        MdlPutU8(&b, x.name);
                        MdlPutF32(&b, x.range);
                        for (int16_t h : x.h) MdlPutU16(&b, uint16_t(h));
                    }
                    // The 12-byte positions follow all sound records; their count was written in
                    // the second head word.
                    MdlPutBytes(&b, soundPositions);
                }
                if (haveTexAnims) {
                    claim(0x20);
                    MdlBytes& b = anim.sections[0x20];
                    MdlPutU32(&b, uint32_t(texAnims.size()));
                    MdlPutU32(&b, texAnimWord);
                    for (const TexAnimText& x : texAnims) {
                        for (float f : x.base) MdlPutF32(&b, f);
                        MdlPutU32(&b, x.flags);
                        MdlPutU32(&b, x.key);
                        // The two key counts are 16-bit fields at the end of the 24-byte record
                        // head, behind three floats and two words. AnimationSection reads them
                        // from offsets 20 and 22.
                        if (x.tt.size() > 0xFFFF || x.ts.size() > 0xFFFF) throw ParseError("too many keys");
                        MdlPutU16(&b, uint32_t(x.tt.size()));
                        MdlPutU16(&b, uint32_t(x.ts.size()));
                        // The times of a track come first as variable-length codes, then its
                        // vectors. tt and ts each start their prediction from 0.
                        MdlPutTimes(&b, x.tt);
                        for (float f : x.tv) MdlPutF32(&b, f);
                        MdlPutTimes(&b, x.ts);
                        for (float f : x.sv) MdlPutF32(&b, f);
                    }
                }
                // Stored as three columns: all words, then all first bytes, then all second bytes,
                // 6 bytes per pair in total.
                if (!pairWords.empty()) {
                    claim(0x8000);
                    MdlBytes& b = anim.sections[0x8000];
                    MdlPutU32(&b, uint32_t(pairWords.size()));
                    for (uint32_t w : pairWords) MdlPutU32(&b, w);
                    MdlPutBytes(&b, pairFirst);
                    MdlPutBytes(&b, pairSecond);
                }
                if (animTyped.count(0x100)) { // records were {time, kind}: make the two columns
                    MdlBytes& rows = animTyped[0x100].second;
                    MdlBytes times, kinds;
                    // Rows of five bytes are split into a column of times and a column of kinds:
                    // t0 k0 t1 k1 becomes t0 t1 k0 k1. The total size and the count stay as they
                    // were, so finish can add the head as usual.
                    for (size_t i = 0; i + 5 <= rows.size(); i += 5) {
                        times.insert(times.end(), rows.begin() + i, rows.begin() + i + 4);
                        kinds.push_back(rows[i + 4]);
                    }
                    rows = times;
                    MdlPutBytes(&rows, kinds);
                }
                // Must run after the event columns are sorted out and before the build, which
                // looks only at anim.sections.
                finish(&anim.sections, &animTyped);
                out->chunks[3001] = MdlBuildAnimation(anim);
                block = Block::Top;
                bone = nullptr;
            } else if (k == "version" || k == "reserved" || k == "flags" || k == "signature" || k == "vissignature" ||
                       k == "collision" || k == "attach" || k == "palette") {
                // These statements differ only in the field they set, so the conditional below
                // picks the field itself and assigns to it.
                Need(t, 2);
                uint32_t v = Number(t[1]);
                (k == "version"        ? anim.version
                 : k == "reserved"     ? anim.reserved
                 : k == "flags"        ? anim.extraFlags
                 : k == "signature"    ? anim.signature
                 : k == "vissignature" ? anim.visSignature
                 : k == "collision"    ? anim.collisionWord
                 : k == "attach"       ? anim.attachKey
                                       : anim.palette) = v;
                // A palette alone is enough to make the bones section exist. A file whose section
                // has no bones would otherwise lose it on the way through text.
                if (k == "palette") anim.hasBones = true;
            } else if (k == "sound") {
                Need(t, 9);
                SoundText x;
                x.order = Number(t[1]);
                x.sequence = Number(t[2]);
                x.variant = Number(t[3], 0xFFFF);
                x.name = Number(t[4], 0xFF);
                x.range = Float(t[5]);
                for (int i = 0; i < 3; ++i) {
                    // Read with Real because Number refuses negative input; the floor comparison
                    // then demands a whole number and the limits those of a signed 16-bit field.
                    double h = Real(t[6 + i]);
                    if (h != std::floor(h) || h < -32768 || h > 32767) throw ParseError("positions are 16-bit integers");
                    x.h[i] = int16_t(h);
                }
                sounds.push_back(x);
                haveSounds = true;
            } else if (k == "soundpos") {
                MdlBytes b;
                Hex(t, 1, &b);
                if (b.size() != 12) throw ParseError("a sound position is 12 bytes");
                MdlPutBytes(&soundPositions, b);
                ++soundPositionCount;
                // Positions alone also create the section: with no 'sound' line it is stored with
                // a sound count of 0.
                haveSounds = true;
            } else if (k == "texanims") {
                Need(t, 2);
                // The word belongs to the section rather than to one animation. Giving it also
                // creates the section, which keeps a stored section without animations.
                texAnimWord = Number(t[1]);
                haveTexAnims = true;
            } else if (k == "texanim") {
                Need(t, 6);
                TexAnimText x;
                for (int i = 0; i < 3; ++i) x.base[i] = Float(t[1 + i]);
                x.flags = Number(t[4]);
                x.key = Number(t[5]);
                texAnims.push_back(x);
                haveTexAnims = true;
                // Closes the current bone, so a following t, r or s line is refused instead of
                // being added to a bone from before the texture animation.
                bone = nullptr;
            } else if (k == "tt" || k == "ts") {
                Need(t, 5);
                if (texAnims.empty()) throw ParseError("a key outside a texture animation");
                TexAnimText& x = texAnims.back();
                std::vector<uint32_t>& times = k == "tt" ? x.tt : x.ts;
                uint32_t time = Number(t[1]);
                // Equal times are allowed, smaller ones are not: DecodeTime rejects a track that
                // runs backwards, so such a file could not be dumped again.
                if (!times.empty() && time < times.back()) throw ParseError("key times must not decrease");
                times.push_back(time);
                for (int i = 2; i < 5; ++i) (k == "tt" ? x.tv : x.sv).push_back(Float(t[i]));
            } else if (k == "vistrack" || k == "boneset") {
                // The operand count of the two statements differs by one, and so does the place of
                // the list length: a vistrack stores word, length, word, list, while a boneset
                // stores three words, length, list.
                size_t headWords = k == "vistrack" ? 2 : 3;
                if (t.size() < 1 + headWords) throw ParseError("'" + k + "' needs its head words");
                auto& [count, b] = animTyped[k == "vistrack" ? 0x80u : 0x4000u];
                ++count;
                uint32_t m = uint32_t(t.size() - 1 - headWords);
                if (k == "vistrack") {
                    MdlPutU32(&b, Number(t[1]));
                    MdlPutU32(&b, m);
                    MdlPutU32(&b, Number(t[2]));
                } else {
                    for (size_t i = 1; i <= 3; ++i) MdlPutU32(&b, Number(t[i]));
                    MdlPutU32(&b, m);
                }
                for (size_t i = 1 + headWords; i < t.size(); ++i) MdlPutU32(&b, Number(t[i]));
            } else if (k == "track") {
                if (t.size() < 3) throw ParseError("'track' needs its kind and id");
                static const struct {
                    // The width is the number of value bytes per key. DumpAnimationSection has the
                    // same names and widths, and the two have to stay in step.
                    const char* name;
                    uint32_t flag, width;
                } kinds[] = {{"color", 0x40, 4}, {"a", 0x400, 4}, {"b", 0x800, 4}, {"c", 0x2000, 1}, {"d", 0x1000, 16}};
                const auto* kind = std::find_if(std::begin(kinds), std::end(kinds),
                                                [&](const auto& x) { return t[1] == x.name; });
                if (kind == std::end(kinds)) throw ParseError("track kinds are color, a, b, c and d");
                auto& [count, b] = animTyped[kind->flag];
                ++count;
                MdlPutU32(&b, Number(t[2]));
                MdlPutU32(&b, uint32_t(t.size() - 3));
                // Values are held back so that all times of the track come first. Keys 5:01 and
                // 9:02 of kind "c" store the words 5 and 9, then the bytes 01 02.
                MdlBytes values;
                for (size_t i = 3; i < t.size(); ++i) {
                    size_t colon = t[i].find(':');
                    if (colon == std::string::npos) throw ParseError("keys are TIME:HEX");
                    MdlPutU32(&b, Number(t[i].substr(0, colon)));
                    MdlBytes v;
                    Hex({"", t[i].substr(colon + 1)}, 1, &v);
                    if (v.size() != kind->width) throw ParseError(Fmt("%s values are %u bytes", kind->name, kind->width));
                    MdlPutBytes(&values, v);
                }
                MdlPutBytes(&b, values);
            } else if (k == "eventpair") {
                Need(t, 4);
                pairWords.push_back(Number(t[1]));
                pairFirst.push_back(uint8_t(Number(t[2], 0xFF)));
                pairSecond.push_back(uint8_t(Number(t[3], 0xFF)));
            } else if (k == "link") {
                Need(t, 7);
                auto& [count, b] = animTyped[0x8];
                ++count;
                // Six fields of four bytes make the 24 bytes per link that AnimationSection steps
                // over.
                MdlPutU32(&b, Number(t[1]));
                for (int i = 2; i < 5; ++i) MdlPutF32(&b, Float(t[i]));
                MdlPutU32(&b, Number(t[5]));
                MdlPutU32(&b, Number(t[6]));
            } else if (k == "event") {
                Need(t, 3);
                auto& [count, b] = animTyped[0x100];
                ++count;
                // The two fields are kept together for now, five bytes per event.
                MdlPutU32(&b, Number(t[1]));
                b.push_back(uint8_t(Number(t[2], 0xFF))); // kinds follow the times: sorted below
            } else if (k == "impostor" || k == "scale") {
                Need(t, 2);
                (k == "impostor" ? anim.impostorDistance : anim.defaultScale) = Float(t[1]);
            } else if (k == "bounds") {
                Need(t, 5);
                // Written directly as a 16-byte record; MdlBuildAnimation recovers the number of
                // bounds by dividing the size by 16.
                MdlPutU32(&anim.bounds, Number(t[1]));
                for (int i = 2; i < 5; ++i) MdlPutF32(&anim.bounds, Float(t[i]));
            } else if (k == "bone") {
                if (t.size() < 4) throw ParseError("'bone' needs its pivot");
                anim.hasBones = true;
                anim.bones.emplace_back();
                bone = &anim.bones.back();
                for (int i = 0; i < 3; ++i) bone->pivot[i] = Float(t[1 + i]);
                // The three pivot words come first, so the option can only follow them. Option
                // returns 0 when it is not given.
                bone->flags = Option(t, "flags", 0);
            } else if (k == "t" || k == "r" || k == "s") {
                Need(t, 5);
                if (!bone) throw ParseError("a key outside a bone");
                // Each kind of key has its own time list with its own prediction, so the order
                // matters only within one kind; t, r and s lines may be mixed.
                std::vector<uint32_t>& times = k == "t" ? bone->translationTimes
                                               : k == "r" ? bone->rotationTimes
                                                          : bone->scaleTimes;
                uint32_t time = Number(t[1]);
                if (!times.empty() && time < times.back()) throw ParseError("key times must not decrease");
                times.push_back(time);
                for (int i = 2; i < 5; ++i) {
                    // Rotation keys are 16-bit words rather than floats, which is why they go to a
                    // list of another type.
                    if (k == "r")
                        bone->rotations.push_back(uint16_t(Number(t[i], 0xFFFF)));
                    else
                        (k == "t" ? bone->translations : bone->scales).push_back(Float(t[i]));
                }
            } else if (k == "sequence") {
                Need(t, 8);
                // Three words, two bytes and two more words make the 22 bytes that
                // MdlBuildAnimation divides by to get the sequence count.
                MdlPutU32(&anim.sequences, Number(t[1]));
                MdlPutU32(&anim.sequences, Number(t[2]));
                MdlPutU32(&anim.sequences, Number(t[3]));
                MdlPutU8(&anim.sequences, Number(t[4], 0xFF));
                MdlPutU8(&anim.sequences, Number(t[5], 0xFF));
                MdlPutU32(&anim.sequences, Number(t[6]));
                MdlPutU32(&anim.sequences, Number(t[7]));
            } else if (k == "section") {
                if (t.size() < 2) throw ParseError("'section' needs a flag");
                uint32_t flag = Number(t[1]);
                // Unlike the geometry's sections, zero is refused, because an animation has no
                // unflagged tables. The lowest animation section flag is 0x8.
                if (!flag || (flag & (flag - 1)) || flag < 0x8) throw ParseError("not a section flag");
                MdlBytes& s = anim.sections[flag];
                s.clear();
                Hex(t, 2, &s);
                lastHex = &s;
            } else {
                throw ParseError("unknown animation statement '" + k + "'");
            }
        }
        // Without 'end' the open block was never packed, so its chunk would be missing. The error
        // then carries the number of the last line read.
        if (block != Block::Top) throw ParseError("missing 'end'");
    } catch (const ParseError& e) {
        *error = "line " + std::to_string(lineNo) + ": " + e.what();
        for (char& ch : *error) // a quoted input must not drive the terminal
            if (uint8_t(ch) < 0x20 || uint8_t(ch) == 0x7F) ch = '?';
        return false;
    }
    return true;
}

MdlBytes MdlBuildDescription(const MdlDescription& d) { return MdlBuildFile(d.type, d.chunks); }

// ---- Dumping ------------------------------------------------------------------------------

namespace {

// A cursor over bytes it does not own. Functions that take it by value look ahead without moving
// the caller's position; those that take a pointer consume.
struct Reader {
    const uint8_t* p;
    const uint8_t* e;
    size_t Left() const { return size_t(e - p); }
    // Returns the start of the next `n` bytes and steps over them. The 64-bit parameter lets
    // callers multiply a stored count by a record size without wrapping, and the comparison with
    // Left avoids forming a pointer past the end.
    const uint8_t* Take(uint64_t n) {
        if (n > Left()) throw ParseError("a section runs past its chunk");
        const uint8_t* r = p;
        p += n;
        return r;
    }
    uint32_t U8() { return *Take(1); }
    uint32_t U16() {
        const uint8_t* b = Take(2);
        return b[0] | b[1] << 8;
    }
    uint32_t U32() {
        uint32_t v;
        // memcpy is used because stored words need not be aligned: a single byte before them is
        // enough to shift them. The value is taken in host byte order.
        std::memcpy(&v, Take(4), 4);
        return v;
    }
    float F32() {
        float v;
        std::memcpy(&v, Take(4), 4);
        return v;
    }
};

std::string Fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* f, ...) {
    // Longer output is cut at 255 characters. Text of open length, such as names and hex, is
    // therefore appended to the result by the callers instead of going through a format.
    char buf[256];
    va_list a;
    va_start(a, f);
    std::vsnprintf(buf, sizeof buf, f, a);
    va_end(a);
    return buf;
}
std::string FloatText(float v) {
    // Nine significant digits are enough to get the same float back. Infinities and NaNs are
    // printed as their bits, in the form that Float reads.
    if (std::isfinite(v)) return Fmt("%.9g", double(v));
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return Fmt("f:%08x", bits);
}

std::string HexLines(const uint8_t* p, size_t n) {
    std::string s;
    // Writes 32 bytes per line with a leading blank and starts later lines with '+'. A piece of up
    // to 32 bytes is thus one word, as the 'pin' and 'light' statements need; 40 bytes give a
    // second line of 8.
    for (size_t i = 0; i < n; ++i) {
        if (i && i % 32 == 0) s += "\n  +";
        if (i % 32 == 0) s += " ";
        s += Fmt("%02x", p[i]);
    }
    return s;
}

// Bytes as one word of hex digits.
std::string hex(const uint8_t* p, size_t k) {
    // Unlike HexLines this never breaks the line, because the statements that use it accept their
    // bytes as a single word.
    std::string h;
    for (size_t i = 0; i < k; ++i) h += Fmt("%02x", p[i]);
    return h;
}

// Skips a time code; a word code.
void SkipTime(Reader* r) {
    uint32_t b = r->U8();
    // Stops at the first byte without the continuation bit, and after the fifth byte in any case,
    // as the last one has no such bit.
    for (int i = 0; (b & 0x80) && i < 4; ++i) b = r->U8();
}
// Undoes MdlPutTimeCode. The bytes E4 01 with both earlier times 0 give 36 | 1 << 6 = 100 with the
// add bit set, so the time is 100.
uint32_t DecodeTime(Reader* r, uint32_t previous, uint32_t before) {
    uint32_t b = r->U8();
    bool add = b & 0x40;
    uint64_t m = b & 0x3F;
    const uint32_t shift[] = {6, 13, 20, 27};
    for (int i = 0; (b & 0x80) && i < 4; ++i) {
        b = r->U8();
        // The fifth byte is taken whole, since its top bit is data rather than a continuation
        // mark.
        m |= uint64_t(i == 3 ? b : (b & 0x7F)) << shift[i];
    }
    // Computed in 64 bits because the prediction may be negative or pass 32 bits before the
    // correction is applied. Results below the previous time or above 32 bits are refused.
    int64_t v = 2 * int64_t(previous) - int64_t(before) + (add ? int64_t(m) : -int64_t(m));
    if (v < int64_t(previous) || v > 0xFFFFFFFFll) throw ParseError("decreasing key times");
    return uint32_t(v);
}
// Undoes MdlPutWordCode, reading one to three bytes with 6, 7 and 8 bits of magnitude. 45 after 10
// means subtract 5 and gives 5.
uint16_t DecodeWord(Reader* r, uint16_t previous) {
    uint32_t b = r->U8();
    bool subtract = b & 0x40;
    uint32_t m = b & 0x3F;
    if (b & 0x80) {
        b = r->U8();
        m |= (b & 0x7F) << 6;
        if (b & 0x80) m |= r->U8() << 13;
    }
    // The cast brings the result back modulo 65536, matching the way the encoder picked the
    // shorter direction.
    return uint16_t(subtract ? previous - m : previous + m);
}

// The stored length of a geometry section starting at the reader.
size_t GeometrySection(uint32_t flag, Reader r) {
    const uint8_t* start = r.p;
    uint32_t n;
    switch (flag) {
    case 0x2: n = r.U32(); r.Take(28ull * n); break;
    case 0x40:
        n = r.U32();
        for (uint32_t i = 0; i < n; ++i) {
            r.Take(8);
            // The three track counts are summed at once. Their order does not matter here, as each
            // key costs 8 bytes in any track, a time and a value.
            uint64_t c = r.U32(), k = uint64_t(r.U32()) + r.U32() + r.U32();
            // A colour key takes 7 bytes: a four-byte time and three colour bytes.
            r.Take(7 * c + 8 * k);
        }
        break;
    // The stored length does not include the cloth count, which is read past separately.
    case 0x20: n = r.U32(); r.U32(); r.Take(n); break;
    case 0x80: {
        uint64_t a = r.U32(), b = r.U32(), c = r.U32();
        r.Take(48 * a + 24 * b + 16 * c);
        break;
    }
    case 0x10:
        n = r.U32();
        for (uint32_t i = 0; i < n; ++i) {
            uint64_t a = r.U32(), b = r.U32();
            r.Take(2 * a + 12 * b);
        }
        break;
    case 0x400:
        n = r.U32();
        for (uint32_t i = 0; i < n; ++i) {
            r.U32();
            uint64_t a = r.U32(), b = r.U32();
            r.Take(12 * b + 2 * a);
        }
        break;
    case 0x200: {
        uint64_t a = r.U32(), b = r.U32();
        r.Take(16 * a + 84 * b);
        break;
    }
    case 0x100:
        n = r.U32();
        for (uint32_t i = 0; i < n; ++i) r.Take(8ull * r.U32());
        break;
    // The length is followed by three count words, the 12 bytes skipped, and covers only the
    // records behind them.
    case 0x4: n = r.U32(); r.Take(12); r.Take(n); break;
    }
    return size_t(r.p - start);
}

// Reads one stored geoset in the order MdlBuildGeoset writes it and appends the block that would
// rebuild it. The reader is left behind the geoset, which callers also use to measure one, since
// no length is stored.
void DumpGeoset(Reader* r, std::string* o) {
    uint32_t flags = r->U32(), material = r->U16();
    r->U16();
    uint32_t ni = r->U32(), v = r->U32(), u = r->U32(), g = r->U32(), nb = r->U32(), k = r->U32();
    // The 'texsets' statement accepts at most 8, so a larger count could not be parsed back.
    if (u > 8) throw ParseError("more than 8 texture sets");
    *o += Fmt("  geoset flags=0x%x material=%u\n", flags & ~0x18u, material);
    std::string line = "    indices";
    for (uint32_t i = 0; i < ni; ++i) line += Fmt(" %u", r->U16());
    *o += line + "\n    positions";
    for (uint64_t i = 0; i < 3ull * v; ++i) *o += " " + FloatText(r->F32());
    *o += "\n";
    auto packed = [&](const char* name) {
        *o += Fmt("    %s", name);
        for (uint32_t i = 0; i < v; ++i) *o += Fmt(" 0x%08x", r->U32());
        *o += "\n";
    };
    packed("normals");
    if (flags & 0x8) packed("tangents");
    if (flags & 0x10) packed("binormals");
    // The run tables come first: lengths for u, lengths for v, whole parts for u, whole parts for
    // v. They are read even without texture sets, to keep the position right.
    uint32_t p = r->U16(), q = r->U16();
    std::vector<uint32_t> ur(p), vr(q);
    std::vector<int16_t> uw(p), vw(q);
    for (auto& x : ur) x = r->U16();
    for (auto& x : vr) x = r->U16();
    for (auto& x : uw) x = int16_t(r->U16());
    for (auto& x : vw) x = int16_t(r->U16());
    if (u) {
        *o += Fmt("    texsets %u\n    uv", u);
        // iu and iv are the current runs, cu and cv the pairs already taken from them. The two
        // columns advance independently, because u and v change their whole parts at different
        // pairs.
        uint32_t iu = 0, iv = 0, cu = 0, cv = 0;
        for (uint64_t i = 0; i < uint64_t(u) * v; ++i) {
            if (iu >= p || iv >= q) throw ParseError("texture coordinates beyond their runs");
            // The value is the whole part plus fraction / 65535. Whole 1 with fraction 32768
            // prints as 1.50000763, and parsing that multiplies back to 32768.00003, which rounds
            // to the same fraction.
            uint32_t fu = r->U16(), fv = r->U16();
            *o += " " + Fmt("%.10g", uw[iu] + fu / 65535.0) + " " + Fmt("%.10g", vw[iv] + fv / 65535.0);
            // The run is left as soon as its last pair is used, so the next round starts with the
            // next whole part.
            if (++cu == ur[iu]) cu = 0, ++iu;
            if (++cv == vr[iv]) cv = 0, ++iv;
        }
        *o += "\n";
    }
    const uint8_t* countBytes = r->Take(2ull * g); // bounded by the chunk before anything is sized
    std::vector<uint32_t> counts(g);
    for (uint32_t i = 0; i < g; ++i) counts[i] = countBytes[2 * i] | countBytes[2 * i + 1] << 8;
    if (g) {
        *o += "    groups";
        for (uint32_t i = 0; i < g; ++i) *o += Fmt(" %u:%u", counts[i], r->U8());
        *o += "\n";
    }
    if (nb) {
        *o += "    bones";
        for (uint32_t i = 0; i < nb; ++i) *o += Fmt(" %u", r->U8());
        *o += "\n";
    }
    if (k) {
        *o += "    seams";
        for (uint32_t i = 0; i < 3 * k; ++i) *o += Fmt(" %u", r->U32());
        *o += "\n";
    }
    *o += "  end\n";
}

// The cloth section as typed blocks; false (nothing written) when its records are not exactly
// what the blocks can say.
bool DumpCloth(const uint8_t* data, size_t size, std::string* o) {
    // Output is gathered here and added to `o` only at the very end, so a failure halfway leaves
    // the caller's text untouched and the raw form can be printed instead.
    std::string text;
    try {
        Reader r = {data, data + size};
        uint32_t bytes = r.U32(), count = r.U32();
        // An empty section has no statement that would recreate it, and the stored length has to
        // agree with the bytes present, because the parser computes that length itself.
        if (!count || bytes != r.Left()) return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t a = r.U32(), b = r.U32(), material = r.U32(), flags = r.U8(), copied0 = r.U32(),
                     copied1 = r.U8(), bending = r.U8(), u = r.U8(), v = r.U16(), ni = r.U32(), locked = r.U16(),
                     pins = r.U8(), weights = r.U16();
            if (u > 8) return false;
            text += Fmt("  cloth material=%u flags=0x%x bending=%u texsets=%u locked=%u copied=0x%x extra=0x%x\n",
                        material, flags, bending, u, locked, copied0, copied1);
            auto words = [&](const char* name, uint32_t n) {
                // An empty list is simply left out; the parser starts each cloth with empty lists,
                // so the result is the same.
                if (!n) return;
                text += Fmt("    %s", name);
                for (uint32_t k = 0; k < n; ++k) text += Fmt(" %u", r.U32());
                text += "\n";
            };
            words("sets", a);
            words("refs", b);
            // The length of this list is not stored but follows from the flags: one word per
            // vertex with 0x40, otherwise one per `locked`.
            words("vertexsets", (flags & 0x40) ? v : locked);
            // Positions and texture pairs alternate in the data but are separate statements, so
            // both lines grow side by side.
            std::string positions = "    positions", uv = "    uv";
            for (uint32_t k = 0; k < v; ++k) {
                for (int c = 0; c < 3; ++c) positions += " " + FloatText(r.F32());
                for (uint32_t c = 0; c < 2 * u; ++c) uv += " " + FloatText(r.F32());
            }
            if (v) text += positions + "\n";
            if (v && u) text += uv + "\n";
            if (ni) {
                text += "    indices";
                for (uint32_t k = 0; k < ni; ++k) text += Fmt(" %u", r.U16());
                text += "\n";
            }
            for (uint32_t k = 0; k < pins; ++k) {
                uint32_t bone = r.U32();
                text += Fmt("    pin %u", bone) + HexLines(r.Take(32), 32) + "\n";
            }
            for (uint32_t k = 0; k < weights; ++k) {
                uint32_t vertex = r.U16();
                text += Fmt("    weight %u %u\n", vertex, r.U8());
            }
            text += "  end\n";
        }
        // Bytes left behind the last cloth could not be expressed by the blocks, so the section is
        // given up to the raw form.
        if (r.Left()) return false;
    } catch (const ParseError&) {
        return false;
    }
    *o += text;
    return true;
}

// Light animations, hit-test meshes and emitters as typed statements; false when the section is
// empty or not exactly what the statements say (it is then given as bytes).
bool DumpGeometrySection(uint32_t flag, const uint8_t* data, size_t size, std::string* o) {
    std::string text;
    try {
        Reader r = {data, data + size};
        if (flag == 0x40) {
            uint32_t n = r.U32();
            if (!n) return false;
            for (uint32_t i = 0; i < n; ++i) {
                // Braces evaluate their elements from left to right, so the three reads fill k in
                // stored order.
                uint32_t light = r.U32(), reserved = r.U32(), c = r.U32(), k[3] = {r.U32(), r.U32(), r.U32()};
                text += Fmt("  lightanim %u %u\n", light, reserved);
                // Times and colours are separate columns; taking both first checks them against
                // the section and leaves the loop with plain indexing.
                const uint8_t* times = r.Take(4ull * c);
                const uint8_t* colors = r.Take(3ull * c);
                for (uint32_t j = 0; j < c; ++j) {
                    float f;
                    std::memcpy(&f, times + 4 * j, 4);
                    text += "    lcolor " + FloatText(f) + Fmt(" %u %u %u\n", colors[3 * j], colors[3 * j + 1], colors[3 * j + 2]);
                }
                static const char* names[3] = {"lintensity", "lrange0", "lrange1"};
                for (int track = 0; track < 3; ++track) {
                    const uint8_t* t = r.Take(4ull * k[track]);
                    const uint8_t* v = r.Take(4ull * k[track]);
                    for (uint32_t j = 0; j < k[track]; ++j) {
                        float ft, fv;
                        std::memcpy(&ft, t + 4 * j, 4);
                        std::memcpy(&fv, v + 4 * j, 4);
                        text += Fmt("    %s ", names[track]) + FloatText(ft) + " " + FloatText(fv) + "\n";
                    }
                }
            }
        } else if (flag == 0x10) {
            uint32_t n = r.U32();
            if (!n) return false;
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t ni = r.U32(), nv = r.U32();
                // The parser demands indices and positions for each mesh, so a section with an
                // empty one has to stay in bytes.
                if (!ni || !nv) return false;
                text += "  hitindices";
                for (uint32_t j = 0; j < ni; ++j) text += Fmt(" %u", r.U16());
                text += "\n  hitpositions";
                for (uint64_t j = 0; j < 3ull * nv; ++j) text += " " + FloatText(r.F32());
                text += "\n";
            }
        } else if (flag == 0x80 || flag == 0x200) {
            // A third count exists only in section 0x80. For 0x200 it is set to 0 without reading,
            // since the next bytes there already belong to a record.
            uint32_t counts[3] = {r.U32(), r.U32(), flag == 0x80 ? r.U32() : 0};
            if (!counts[0] && !counts[1] && !counts[2]) return false;
            static const char* boltNames[3] = {"lightning", "lsource", "ltarget"};
            static const char* streakNames[2] = {"streak", "endpoint"};
            static const uint32_t boltBytes[3] = {48, 24, 16}, streakBytes[2] = {16, 84};
            for (int kind = 0; kind < (flag == 0x80 ? 3 : 2); ++kind) {
                uint32_t bytes = flag == 0x80 ? boltBytes[kind] : streakBytes[kind];
                for (uint32_t i = 0; i < counts[kind]; ++i)
                    text += Fmt("  %s ", flag == 0x80 ? boltNames[kind] : streakNames[kind]) + hex(r.Take(bytes), bytes) + "\n";
            }
        } else if (flag == 0x400) {
            uint32_t n = r.U32();
            if (!n) return false;
            for (uint32_t i = 0; i < n; ++i) {
                // `a` counts indices and `b` vertices, but the positions are read first, the same
                // crossing the parser writes.
                uint32_t word = r.U32(), a = r.U32(), b = r.U32();
                text += Fmt("  secondary %u\n", word);
                if (b) {
                    text += "    secpositions";
                    for (uint64_t j = 0; j < 3ull * b; ++j) text += " " + FloatText(r.F32());
                    text += "\n";
                }
                if (a) {
                    text += "    secindices";
                    for (uint32_t j = 0; j < a; ++j) text += Fmt(" %u", r.U16());
                    text += "\n";
                }
            }
        } else if (flag == 0x4) {
            uint32_t bytes = r.U32(), e = r.U32(), l = r.U32(), ob = r.U32();
            // The typed statements rebuild the length from the records, at 88, 80 and 24 bytes
            // each. A stored length that disagrees, or a section without records, cannot be
            // reproduced that way.
            if (uint64_t(e) * 88 + uint64_t(l) * 80 + uint64_t(ob) * 24 != bytes || bytes != r.Left() || (!e && !l && !ob))
                return false;
            for (uint32_t i = 0; i < e; ++i) text += "  emitter " + hex(r.Take(88), 88) + "\n";
            for (uint32_t i = 0; i < l; ++i) text += "  layer " + hex(r.Take(80), 80) + "\n";
            // An obstacle's parts come from three columns, so all three are taken before the loop
            // joins them into lines.
            const uint8_t* records = r.Take(16ull * ob);
            const uint8_t* values = r.Take(4ull * ob);
            const uint8_t* types = r.Take(4ull * ob);
            for (uint32_t i = 0; i < ob; ++i) {
                uint32_t v, t;
                std::memcpy(&v, values + 4 * i, 4);
                std::memcpy(&t, types + 4 * i, 4);
                text += "  obstacle " + hex(records + 16 * i, 16) + Fmt(" %u %u\n", v, t);
            }
        } else {
            return false;
        }
        if (r.Left()) return false;
    } catch (const ParseError&) {
        return false;
    }
    *o += text;
    return true;
}

// The material tables as typed statements; false when the counts of the records do not add up
// to the header's (they are then given as bytes with the header's counts).
bool DumpMaterials(const uint8_t* data, size_t size, uint32_t tg, uint32_t bm, uint32_t ctl, uint32_t tgr,
                   uint32_t bmr, uint32_t values, uint32_t blit, std::string* o) {
    std::string text;
    try {
        Reader r = {data, data + size};
        // The pointers mark the start of each column, in the order the parser writes them. Without
        // any group the reference columns do not exist at all, hence the separate refusal of a
        // non-zero `tgr` below.
        if (tg) {
            const uint8_t* records = r.Take(8ull * tg);
            const uint8_t* flags = r.Take(2ull * tgr);
            const uint8_t* coords = r.Take(tgr);
            const uint8_t* slots = r.Take(4ull * tgr);
            const uint8_t* ops = r.Take(tgr);
            const uint8_t* names = r.Take(tgr);
            const uint8_t* blits = blit ? r.Take(tgr) : nullptr;
            uint32_t ref = 0;
            for (uint32_t i = 0; i < tg; ++i) {
                const uint8_t* g = records + 8 * i;
                uint32_t value;
                std::memcpy(&value, g + 2, 4);
                text += Fmt("  texgroup %u %u %u %u\n", g[0], g[1], value, g[6]);
                // `ref` runs on across all groups, as each record says only how many references it
                // owns. It must stay below the header's total here and reach it exactly at the
                // end.
                for (uint32_t k = 0; k < g[7]; ++k, ++ref) {
                    if (ref >= tgr) return false;
                    uint32_t slot;
                    std::memcpy(&slot, slots + 4 * ref, 4);
                    text += Fmt("    texref %u %d %u %u %u", flags[2 * ref] | flags[2 * ref + 1] << 8,
                                int(int8_t(coords[ref])), slot, ops[ref], names[ref]);
                    text += blits ? Fmt(" %u\n", blits[ref]) : "\n";
                }
            }
            if (ref != tgr) return false;
        } else if (tgr) {
            return false;
        }
        if (bm) {
            const uint8_t* records = r.Take(9ull * bm);
            const uint8_t* flags = r.Take(2ull * bmr);
            const uint8_t* names = r.Take(bmr);
            const uint8_t* blits = blit ? r.Take(bmr) : nullptr;
            const uint8_t* w0 = r.Take(4ull * ctl);
            const uint8_t* w1 = r.Take(4ull * ctl);
            std::vector<std::string> controllerNames;
            for (uint32_t i = 0; i < ctl; ++i) {
                std::string name;
                for (uint32_t c; (c = r.U8()) != 0;) {
                    // A controller name is one word of the text, so blanks, '#', control
                    // characters and bytes outside printable ASCII rule out the typed form. An
                    // empty name does too, as it would leave no word.
                    if (c <= 0x20 || c >= 0x7F || c == '#') return false;
                    name += char(c);
                }
                if (name.empty()) return false;
                controllerNames.push_back(name);
            }
            const uint8_t* v0 = r.Take(4ull * values);
            const uint8_t* v1 = r.Take(4ull * values);
            // One running index per column set, advanced across all materials just as `ref` was
            // for the groups.
            uint32_t ref = 0, c = 0, v = 0;
            auto word = [](const uint8_t* p, uint32_t i) {
                uint32_t x;
                std::memcpy(&x, p + 4 * i, 4);
                return x;
            };
            for (uint32_t i = 0; i < bm; ++i) {
                const uint8_t* m = records + 9 * i;
                text += Fmt("  material %u %u %u\n", m[0], m[1], word(m + 2, 0));
                for (uint32_t k = 0; k < m[6]; ++k, ++ref) {
                    if (ref >= bmr) return false;
                    text += Fmt("    matref %u %u", flags[2 * ref] | flags[2 * ref + 1] << 8, names[ref]);
                    text += blits ? Fmt(" %u\n", blits[ref]) : "\n";
                }
                for (uint32_t k = 0; k < m[7]; ++k, ++c) {
                    if (c >= ctl) return false;
                    text += Fmt("    controller %u %u ", word(w0, c), word(w1, c)) + controllerNames[c] + "\n";
                }
                for (uint32_t k = 0; k < m[8]; ++k, ++v) {
                    if (v >= values) return false;
                    text += Fmt("    value %u %u\n", word(v0, v), word(v1, v));
                }
            }
            // Totals that differ from the header would change on rebuilding, because the parser
            // counts the records to fill it.
            if (ref != bmr || c != ctl || v != values) return false;
        } else if (bmr || ctl || values) {
            return false;
        }
        if (r.Left()) return false;
    } catch (const ParseError&) {
        return false;
    }
    *o += text;
    return true;
}

// Prints a whole geometry chunk as a block that MdlParse can read. With rawGeosets the geosets
// appear as bytes of section 0x8. A chunk that is cut short or has bytes left over ends in
// ParseError.
void DumpGeometry(const uint8_t* data, size_t size, std::string* o, bool rawGeosets) {
    Reader r = {data, data + size};
    // Only flag bits outside 0x7FE are printed below. The others stand for sections, and
    // MdlBuildGeometry sets them again from the sections it is given.
    uint32_t version = r.U32(), reserved0 = r.U32(), flags = r.U32(), sig = r.U32(), vis = r.U32(), reserved1 = r.U32();
    uint32_t tg = r.U8(), bm = r.U8(), ctl = r.U16(), tgr = r.U8(), bmr = r.U8(), values = r.U16();
    uint32_t blit = r.U32(), modelFlags = r.U32();
    float t1 = r.F32(), t2 = r.F32();
    *o += "geometry\n";
    *o += Fmt("  version %u\n  reserved 0x%x 0x%x\n  flags 0x%x\n  signature 0x%x\n  vissignature 0x%x\n", version,
              reserved0, reserved1, flags & ~0x7FEu, sig, vis);
    *o += Fmt("  blit %u\n  modelflags 0x%x\n", blit, modelFlags);
    *o += "  targets " + FloatText(t1) + " " + FloatText(t2) + "\n";
    auto raw = [&](uint32_t flag, size_t n) {
        *o += Fmt("  section 0x%x", flag) + HexLines(r.Take(n), n) + "\n";
    };
    // Detects a count of 0. Such a section would print no typed line at all, so the parser would
    // not create it and its flag would be lost; its four bytes are printed instead.
    auto peekZero = [&r]() { return r.Left() >= 4 && !r.p[0] && !r.p[1] && !r.p[2] && !r.p[3]; };
    if ((flags & 0x2) && peekZero()) {
        raw(0x2, 4); // an empty section keeps its flag
    } else if (flags & 0x2) {
        uint32_t n = r.U32();
        if (n > 4) throw ParseError("more than 4 lights");
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t type = r.U8(), red = r.U8(), green = r.U8(), blue = r.U8();
            float intensity = r.F32(), r0 = r.F32(), r1 = r.F32();
            *o += Fmt("  light %u %u %u %u ", type, red, green, blue) + FloatText(intensity) + " " + FloatText(r0) +
                  " " + FloatText(r1) + HexLines(r.Take(12), 12) + "\n";
        }
    }
    if (flags & 0x40) {
        // The pattern for most sections: measure on a copy, try typed statements on exactly that
        // many bytes, and step the real reader only once the output is decided.
        size_t n = GeometrySection(0x40, r);
        std::string typed;
        if (DumpGeometrySection(0x40, r.p, n, &typed)) {
            *o += typed;
            r.Take(n);
        } else {
            raw(0x40, n);
        }
    }
    // The material tables (their sizes follow from the header's counts).
    size_t materials = 0;
    // Eight bytes per group record, nine per reference (2 + 1 + 4 + 1 + 1) and one more with blit.
    // Two groups with three references take 16 + 27 = 43 bytes without it.
    if (tg) materials += 8ull * tg + 9ull * tgr + (blit ? tgr : 0);
    if (bm) {
        // The controller names have no length, so a copy of the reader walks them terminator by
        // terminator. The fixed columns before them are skipped at once: 9 per material, 3 or 4
        // per reference and 8 per controller.
        Reader m = r;
        m.Take(materials + 9ull * bm + uint64_t(bmr) * (blit ? 4 : 3) + 8ull * ctl);
        for (uint32_t i = 0; i < ctl; ++i)
            while (m.U8()) {
            }
        m.Take(8ull * values);
        materials = size_t(m.p - r.p);
    }
    std::string typedTables;
    // With typed tables the parser derives the header counts itself. Otherwise the counts are
    // printed in a 'materials' line beside the bytes, since the bytes alone do not reveal them.
    if (materials && DumpMaterials(r.p, materials, tg, bm, ctl, tgr, bmr, values, blit, &typedTables)) {
        *o += typedTables;
        r.Take(materials);
    } else {
        *o += Fmt("  materials %u %u %u %u %u %u\n", tg, bm, ctl, tgr, bmr, values);
        if (materials) raw(0, materials);
    }
    if (flags & 0x20) {
        size_t n = GeometrySection(0x20, r);
        std::string typed;
        // DumpCloth gets its own view of the bytes, so the reader is advanced afterwards in either
        // case when the text was typed, while `raw` advances it itself.
        if (DumpCloth(r.p, n, &typed))
            *o += typed;
        else
            raw(0x20, n);
        r.Take(n);
    }
    if (flags & 0x80) {
        size_t n = GeometrySection(0x80, r);
        std::string typed;
        if (DumpGeometrySection(0x80, r.p, n, &typed)) {
            *o += typed;
            r.Take(n);
        } else {
            raw(0x80, n);
        }
    }
    if ((flags & 0x8) && rawGeosets) {
        // A dry run on a copy: geosets store no length, so they are dumped into a string that is
        // thrown away just to find where the last one ends.
        Reader g = r;
        uint32_t n = g.U32();
        if (n > 254) throw ParseError("more than 254 geosets");
        std::string unused;
        for (uint32_t i = 0; i < n; ++i) DumpGeoset(&g, &unused);
        raw(0x8, size_t(g.p - r.p));
    } else if (flags & 0x8) {
        uint32_t n = r.U32();
        if (n > 254) throw ParseError("more than 254 geosets");
        for (uint32_t i = 0; i < n; ++i) DumpGeoset(&r, o);
    }
    // The order is that of MdlBuildGeometry, not the numeric one. Sections carry no tags, so a
    // reader that took them in another order would misread them.
    for (uint32_t flag : {0x10u, 0x400u, 0x200u}) {
        if (!(flags & flag)) continue;
        size_t n = GeometrySection(flag, r);
        std::string typed;
        if (DumpGeometrySection(flag, r.p, n, &typed)) {
            *o += typed;
            r.Take(n);
        } else {
            raw(flag, n);
        }
    }
    if ((flags & 0x100) && peekZero()) {
        raw(0x100, 4);
    } else if (flags & 0x100) {
        uint32_t n = r.U32();
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t m = r.U32();
            std::string line = "  visobject";
            for (uint32_t k = 0; k < m; ++k) {
                uint32_t kind = r.U32();
                line += Fmt(" %u:%u", kind, r.U32());
            }
            *o += line + "\n";
        }
    }
    if (flags & 0x4) {
        size_t n = GeometrySection(0x4, r);
        std::string typed;
        if (DumpGeometrySection(0x4, r.p, n, &typed)) {
            *o += typed;
            r.Take(n);
        } else {
            raw(0x4, n);
        }
    }
    // Left-over bytes mean that the walk did not match the chunk, and no statement could carry
    // them, so the whole dump fails.
    if (r.Left()) throw ParseError("bytes after the geometry's last section");
    *o += "end\n";
}

// The stored length of an animation section.
size_t AnimationSection(uint32_t flag, Reader r) {
    const uint8_t* start = r.p;
    // Covers the sections made of records with a fixed head and a counted list. `head` is the
    // head's size in bytes, `word` the index of the count in it and `key` the bytes per entry:
    // (12, 1, 4) reads the count from the second of three words.
    auto tracks = [&](uint32_t head, uint32_t word, uint32_t key) {
        uint32_t n = r.U32();
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* h = r.Take(head);
            uint32_t m;
            std::memcpy(&m, h + 4 * word, 4);
            r.Take(uint64_t(m) * key);
        }
    };
    uint32_t n;
    switch (flag) {
    case 0x8: n = r.U32(); r.Take(24ull * n); break;
    case 0x100: n = r.U32(); r.Take(5ull * n); break;
    case 0x4000: tracks(16, 3, 4); break;
    case 0x200: {
        uint32_t c = r.U32(), p = r.U32();
        // The low 16 bits are the sound count and bit 16 marks the wide form, whose records have
        // one byte more. 0x10003 with two positions measures 3 * 21 + 24 = 87 bytes after the
        // head.
        r.Take(uint64_t(c & 0xFFFF) * ((c & 0x10000) ? 21 : 20) + 12ull * p);
        break;
    }
    case 0x40: tracks(8, 1, 8); break;
    case 0x20:
        n = r.U32();
        r.U32();
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* h = r.Take(24);
            // The key counts are the last two 16-bit fields of the 24-byte head. The time codes
            // have to be walked one by one, because their length varies from one to five bytes.
            uint32_t a = h[20] | h[21] << 8, b = h[22] | h[23] << 8;
            for (uint32_t k = 0; k < a; ++k) SkipTime(&r);
            r.Take(12ull * a);
            for (uint32_t k = 0; k < b; ++k) SkipTime(&r);
            r.Take(12ull * b);
        }
        break;
    case 0x800: tracks(8, 1, 8); break;
    case 0x2000: tracks(8, 1, 5); break;
    case 0x1000: tracks(8, 1, 20); break;
    case 0x8000: n = r.U32(); r.Take(6ull * n); break;
    case 0x80: tracks(12, 1, 4); break;
    case 0x400: tracks(8, 1, 8); break;
    }
    return size_t(r.p - start);
}

// An animation section as typed statements; false (nothing written) when it is empty or not
// exactly what the statements can say (it is then given as bytes).
bool DumpAnimationSection(uint32_t flag, const uint8_t* data, size_t size, std::string* o) {
    std::string text;
    try {
        Reader r = {data, data + size};
        uint32_t n = r.U32();
        // An empty section prints no statement and would vanish, so it stays in bytes. The two
        // exceptions can still say something with a count of 0: sound positions, and the word of
        // 'texanims'.
        if (!n && flag != 0x200 && flag != 0x20) return false;
        switch (flag) {
        case 0x80:
        case 0x4000:
            for (uint32_t i = 0; i < n; ++i) {
                // A vistrack has three head words with the length in the second, a boneset four
                // with the length in the last. The fourth is read only for the boneset; for a
                // vistrack it would be the first entry of the list.
                uint32_t w[4] = {r.U32(), r.U32(), r.U32(), flag == 0x4000 ? r.U32() : 0};
                uint32_t m = flag == 0x80 ? w[1] : w[3];
                text += flag == 0x80 ? Fmt("  vistrack %u %u", w[0], w[2]) : Fmt("  boneset %u %u %u", w[0], w[1], w[2]);
                for (uint32_t k = 0; k < m; ++k) text += Fmt(" %u", r.U32());
                text += "\n";
            }
            break;
        case 0x40:
        case 0x400:
        case 0x800:
        case 0x2000:
        case 0x1000: {
            const char* name = flag == 0x40 ? "color" : flag == 0x400 ? "a" : flag == 0x800 ? "b" : flag == 0x2000 ? "c" : "d";
            // Must agree with the widths in the parser's table of track kinds, or the hex of a key
            // would be refused there.
            uint32_t width = flag == 0x2000 ? 1 : flag == 0x1000 ? 16 : 4;
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t id = r.U32(), m = r.U32();
                // All times of a track precede its values, so both columns are taken before the
                // keys are printed as TIME:HEX.
                const uint8_t* times = r.Take(4ull * m);
                const uint8_t* values = r.Take(uint64_t(width) * m);
                text += Fmt("  track %s %u", name, id);
                for (uint32_t k = 0; k < m; ++k) {
                    uint32_t time;
                    std::memcpy(&time, times + 4 * k, 4);
                    text += Fmt(" %u:", time) + hex(values + size_t(width) * k, width);
                }
                text += "\n";
            }
            break;
        }
        case 0x8000: {
            const uint8_t* words = r.Take(4ull * n);
            const uint8_t* first = r.Take(n);
            const uint8_t* second = r.Take(n);
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t w;
                std::memcpy(&w, words + 4 * i, 4);
                text += Fmt("  eventpair %u %u %u\n", w, first[i], second[i]);
            }
            break;
        }
        case 0x200: {
            uint32_t count = n & 0xFFFF, positions = r.U32();
            bool wide = (n & 0x10000) != 0, anyWide = false;
            // Higher bits of the count word have no statement, so a section using them cannot be
            // typed.
            if (n & ~0x1FFFFu) return false;
            // Without sounds and positions there is no line to print, and the parser would not
            // create the section.
            if (!count && !positions) return false;
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t order = r.U32(), seq = r.U32(), variant = wide ? r.U16() : r.U8(), name = r.U8();
                float range = r.F32();
                int16_t h1 = int16_t(r.U16()), h2 = int16_t(r.U16()), h3 = int16_t(r.U16());
                anyWide |= variant > 0xFF;
                text += Fmt("  sound %u %u %u %u ", order, seq, variant, name) + FloatText(range) +
                        Fmt(" %d %d %d\n", h1, h2, h3);
            }
            if (wide != anyWide) return false; // the builder chooses the wide form only when needed
            for (uint32_t i = 0; i < positions; ++i) text += "  soundpos " + hex(r.Take(12), 12) + "\n";
            break;
        }
        case 0x20: {
            uint32_t word = r.U32();
            text += Fmt("  texanims %u\n", word);
            for (uint32_t i = 0; i < n; ++i) {
                float b0 = r.F32(), b1 = r.F32(), b2 = r.F32();
                uint32_t flags = r.U32(), key = r.U32(), a = r.U16(), b = r.U16();
                text += "  texanim " + FloatText(b0) + " " + FloatText(b1) + " " + FloatText(b2) +
                        Fmt(" %u %u\n", flags, key);
                // The two tracks have the same layout, codes and then vectors, so one loop reads
                // both; a key line of 'tt' or 'ts' goes to the texanim printed just before.
                for (const auto& [name, count] : {std::pair<const char*, uint32_t>{"tt", a}, {"ts", b}}) {
                    std::vector<uint32_t> times(count);
                    uint32_t previous = 0, before = 0;
                    // Remembers where the codes begin, to compare them with a fresh encoding.
                    const uint8_t* codes = r.p;
                    for (auto& x : times) {
                        x = DecodeTime(&r, previous, before);
                        before = previous;
                        previous = x;
                    }
                    MdlBytes again; // only codes the builder writes the same way can be typed
                    MdlPutTimes(&again, times);
                    // A time can be written in more than one way: C0 00 and 40 both mean a delta
                    // of 0, but MdlPutTimes produces 40. The longer form would change on
                    // rebuilding, so the section stays in bytes.
                    if (again.size() != size_t(r.p - codes) || !std::equal(again.begin(), again.end(), codes))
                        return false;
                    for (uint32_t k = 0; k < count; ++k) {
                        float x = r.F32(), y = r.F32(), z = r.F32();
                        text += Fmt("    %s %u ", name, times[k]) + FloatText(x) + " " + FloatText(y) + " " +
                                FloatText(z) + "\n";
                    }
                }
            }
            break;
        }
        default:
            return false;
        }
        if (r.Left()) return false;
    } catch (const ParseError&) {
        return false;
    }
    *o += text;
    return true;
}

// The bones section as typed statements.
void DumpBones(Reader* rp, std::string* o) {
    // Moves the caller's reader, so DumpAnimation can pass a copy to learn the length or its own
    // reader to print.
    Reader& r = *rp;
        uint32_t n = r.U32();
        *o += Fmt("  palette 0x%x\n", r.U32());
        for (uint32_t i = 0; i < n; ++i) {
            float px = r.F32(), py = r.F32(), pz = r.F32();
            uint32_t bf = r.U32(), nt = r.U16(), nr = r.U16(), ns = r.U16();
            *o += "  bone " + FloatText(px) + " " + FloatText(py) + " " + FloatText(pz) + Fmt(" flags=0x%x\n", bf);
            // Decodes one track's times, starting again from two zeros as MdlPutTimes does.
            // `count` comes from a 16-bit field, which bounds the vector.
            auto times = [&](uint32_t count) {
                std::vector<uint32_t> t(count);
                uint32_t previous = 0, before = 0;
                for (auto& x : t) {
                    x = DecodeTime(&r, previous, before);
                    before = previous;
                    previous = x;
                }
                return t;
            };
            // Serves translation and scale, which share a layout: all time codes first, then three
            // floats per key. Times therefore have to be decoded before any line can be printed.
            auto vectors = [&](const char* name, uint32_t count) {
                std::vector<uint32_t> t = times(count);
                for (uint32_t k = 0; k < count; ++k) {
                    float a = r.F32(), b = r.F32(), c = r.F32();
                    *o += Fmt("    %s %u ", name, t[k]) + FloatText(a) + " " + FloatText(b) + " " + FloatText(c) + "\n";
                }
            };
            vectors("t", nt);
            std::vector<uint32_t> rt = times(nr);
            // Holds the last three angle words, each decoded against its own predecessor. The loop
            // updates them in place, so the array is both the previous key and the current output.
            uint16_t prev[3] = {0, 0, 0};
            for (uint32_t k = 0; k < nr; ++k) {
                for (auto& w : prev) w = DecodeWord(&r, w);
                *o += Fmt("    r %u %u %u %u\n", rt[k], prev[0], prev[1], prev[2]);
            }
            vectors("s", ns);
        }
    }

// Prints an animation chunk as a block for MdlParse, reading in the order of MdlBuildAnimation.
// rawBones switches section 0x10 from typed bones to bytes.
void DumpAnimation(const uint8_t* data, size_t size, std::string* o, bool rawBones) {
    Reader r = {data, data + size};
    // Bits 0xFFF8 of the flags are left out of the printed 'flags' line, since the builder derives
    // them from the sections present.
    uint32_t version = r.U32(), reserved = r.U32(), flags = r.U32(), sig = r.U32(), vis = r.U32();
    uint32_t bounds = r.U32(), sequences = r.U32(), collision = r.U32();
    float impostor = r.F32();
    uint32_t attach = r.U32();
    float scale = r.F32();
    *o += "animation\n";
    *o += Fmt("  version %u\n  reserved 0x%x\n  flags 0x%x\n  signature 0x%x\n  vissignature 0x%x\n  collision 0x%x\n",
              version, reserved, flags & ~0xFFF8u, sig, vis, collision);
    *o += "  impostor " + FloatText(impostor) + Fmt("\n  attach 0x%x\n", attach) + "  scale " + FloatText(scale) + "\n";
    // Bounds have no section flag; their number is in the header, as is that of the sequences, so
    // a count of 0 needs no special form.
    for (uint32_t i = 0; i < bounds; ++i) {
        uint32_t slot = r.U32();
        float a = r.F32(), b = r.F32(), c = r.F32();
        *o += Fmt("  bounds %u ", slot) + FloatText(a) + " " + FloatText(b) + " " + FloatText(c) + "\n";
    }
    auto raw = [&](uint32_t flag) {
        // The section is measured on a copy first, then taken from the real reader in one piece.
        size_t n = AnimationSection(flag, r);
        *o += Fmt("  section 0x%x", flag) + HexLines(r.Take(n), n) + "\n";
    };
    // The same test for a zero count as in DumpGeometry, used where typed output would otherwise
    // drop an empty section together with its flag.
    auto peekZero = [&r]() { return r.Left() >= 4 && !r.p[0] && !r.p[1] && !r.p[2] && !r.p[3]; };
    if ((flags & 0x8) && peekZero()) {
        raw(0x8);
    } else if (flags & 0x8) {
        uint32_t n = r.U32();
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t key = r.U32();
            float x = r.F32(), y = r.F32(), z = r.F32();
            uint32_t bone = r.U32(), visibility = r.U32();
            *o += Fmt("  link %u ", key) + FloatText(x) + " " + FloatText(y) + " " + FloatText(z) +
                  Fmt(" %u %u\n", bone, visibility);
        }
    }
    if ((flags & 0x10) && rawBones) {
        // Bones have no stored length, and their codes vary in size. A copy is decoded into a
        // discarded string, and the distance it moved is the number of bytes to print.
        Reader b = r;
        std::string unused;
        DumpBones(&b, &unused);
        size_t n = size_t(b.p - r.p);
        *o += "  section 0x10" + HexLines(r.Take(n), n) + "\n";
    } else if (flags & 0x10) {
        DumpBones(&r, o);
    }
    if ((flags & 0x100) && peekZero()) {
        raw(0x100);
    } else if (flags & 0x100) {
        uint32_t n = r.U32();
        // Events are stored as a column of times and a column of kind bytes; the lines join them,
        // and the parser splits them again at 'end'.
        const uint8_t* times = r.Take(4ull * n);
        const uint8_t* kinds = r.Take(n);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t time;
            std::memcpy(&time, times + 4 * i, 4);
            *o += Fmt("  event %u %u\n", time, kinds[i]);
        }
    }
    // Sequences sit between the events and the remaining sections, without a count word of their
    // own.
    for (uint32_t i = 0; i < sequences; ++i) {
        uint32_t id = r.U32(), start = r.U32(), end = r.U32(), first = r.U8(), last = r.U8(), info = r.U32(),
                 loop = r.U32();
        *o += Fmt("  sequence %u %u %u %u %u %u %u\n", id, start, end, first, last, info, loop);
    }
    // Same order as the loop at the end of MdlBuildAnimation. Both lists have to change together,
    // because nothing in the data marks where a section starts.
    for (uint32_t flag : {0x4000u, 0x200u, 0x40u, 0x20u, 0x800u, 0x2000u, 0x1000u, 0x8000u, 0x80u, 0x400u}) {
        if (!(flags & flag)) continue;
        size_t n = AnimationSection(flag, r);
        std::string typed;
        // The typed attempt works on the measured bytes alone, and the reader has not moved yet,
        // so `raw` can still start at the section's beginning.
        if (DumpAnimationSection(flag, r.p, n, &typed)) {
            *o += typed;
            r.Take(n);
        } else {
            raw(flag);
        }
    }
    if (r.Left()) throw ParseError("bytes after the animation's last section");
    *o += "end\n";
}

std::string Utf8(const uint16_t* s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = s[i];
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The
        // pairing is not verified here; DumpNames does that before it calls.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Names as words: only names without blanks, '#' or control characters dump as a list.
bool DumpNames(const uint8_t* data, size_t size, const char* statement, std::string* o) {
    Reader r = {data, data + size};
    if (r.Left() < 8 || r.U32() != 1) return false;
    uint32_t n = r.U32();
    std::string line = statement;
    for (uint32_t i = 0; i < n; ++i) {
        std::vector<uint16_t> name;
        for (uint32_t c; (c = r.U16()) != 0;) {
            // Names are separated by blanks and cut at '#' when the text is parsed, so a name
            // containing either would not come back whole.
            if (c <= 0x20 || c == '#') return false;
            name.push_back(uint16_t(c));
        }
        for (size_t k = 0; k < name.size(); ++k) { // surrogates only in pairs
            bool high = name[k] >= 0xD800 && name[k] < 0xDC00, low = name[k] >= 0xDC00 && name[k] < 0xE000;
            if (low) return false;
            // A high surrogate must be followed by a low one; the pair is then stepped over
            // together. Without this check a lone unit would reach Utf8 and be joined with an
            // unrelated neighbour.
            if (high && (k + 1 == name.size() || name[k + 1] < 0xDC00 || name[k + 1] >= 0xE000)) return false;
            if (high) ++k;
        }
        // An empty name leaves no word in the line, and the rebuilt list would have one name
        // fewer.
        if (name.empty()) return false;
        line += " " + Utf8(name.data(), name.size());
    }
    if (r.Left()) return false;
    *o += line + "\n";
    return true;
}

struct Chunks {
    uint32_t type = 0;
    // Each entry points into the caller's file bytes and does not own them, so the list must not
    // outlive that buffer. The map yields chunks in ascending id, the order MdlBuildFile writes.
    std::map<uint32_t, std::pair<const uint8_t*, size_t>> list;
};

// Splits a file into its chunks after the five-byte head, four magic bytes and a type from 1 to 8.
// It reports trouble through its return value: the sizes are tested before the Reader is asked, so
// Take has no reason to throw here.
bool ReadChunks(const uint8_t* data, size_t size, Chunks* c, std::string* error) {
    if (size < 5 || std::memcmp(data, "ffqt", 4) || data[4] == 0 || data[4] > 8) {
        *error = "not a chunk file";
        return false;
    }
    c->type = data[4];
    Reader r = {data + 5, data + size};
    while (r.Left()) {
        if (r.Left() < 8) {
            *error = "a chunk head is cut short";
            return false;
        }
        uint32_t id = r.U32(), n = r.U32();
        if (n > r.Left()) {
            *error = Fmt("chunk %u runs past the end of the file", id);
            return false;
        }
        // The list is keyed by id, so a second chunk with the same one would silently replace the
        // first.
        if (c->list.count(id)) {
            *error = Fmt("chunk %u appears twice", id);
            return false;
        }
        c->list[id] = {r.Take(n), n};
    }
    return true;
}

} // namespace

// Writes a model file as text that MdlBuildDescription can turn back into chunks once parsed.
// `text` is set only on success; on failure `error` tells why.
bool MdlDump(const uint8_t* data, size_t size, std::string* text, std::string* error) {
    Chunks c;
    if (!ReadChunks(data, size, &c, error)) return false;
    if (c.type != 2 && c.type != 5) {
        *error = Fmt("chunk-file type %u is not a model", c.type);
        return false;
    }
    // An expanded stream (taken out of an archive) has no stored chunks: it is listed.
    bool stored = false, expanded = false;
    for (const auto& chunk : c.list) {
        stored |= chunk.first >= 3000 && chunk.first <= 3009;
        expanded |= chunk.first >= 4000 && chunk.first <= 4014 && chunk.first != 4003 && chunk.first != 4010;
    }
    // Goes to the listing only when there is no stored chunk at all; a file holding both kinds is
    // dumped, with the expanded chunks as bytes.
    if (expanded && !stored) return MdlList(data, size, text, error);
    std::string o = Fmt("type %u\n", c.type);
    try {
        for (const auto& [id, chunk] : c.list) {
            const auto& [p, n] = chunk;
            // The limits are the sizes of the fixed headers, 48 and 44 bytes. A shorter chunk
            // skips this branch and is printed as bytes at the bottom of the loop.
            if ((id == 3000 && n >= 48) || (id == 3001 && n >= 44)) {
                // Geosets and bones are typed when the builder writes them back byte for byte
                // (canonical runs and codes); otherwise they are given as their bytes.
                auto dump = [&](bool raw, std::string* text) {
                    if (id == 3000)
                        DumpGeometry(p, n, text, raw);
                    else
                        DumpAnimation(p, n, text, raw);
                };
                std::string typed;
                dump(false, &typed);
                MdlDescription check;
                std::string unused;
                // Proves the typed text by building it again and comparing every byte. Run tables
                // or codes that decode correctly but are not in the builder's own form show up
                // here as a difference.
                bool same = MdlParse(typed, &check, &unused) && check.chunks.count(id) &&
                            check.chunks[id] == MdlBytes(p, p + n);
                if (!same) {
                    typed.clear();
                    // The second attempt keeps geosets or bones as bytes, where the variable forms
                    // live, while the other sections may still be typed.
                    dump(true, &typed);
                }
                o += typed;
                continue;
            }
            std::string names;
            // When DumpNames declines, control falls through the remaining tests to the plain
            // 'chunk' line.
            if ((id == 3003 || id == 3004 || id == 3008 || id == 3009) &&
                DumpNames(p, n, Fmt("names %u", id).c_str(), &names)) {
                o += names;
                continue;
            }
            if (id == 3005 && DumpNames(p, n, "animfiles", &names)) {
                o += names;
                continue;
            }
            if (id == 3002 && n >= 8 && (n - 8) % 16 == 0) {
                uint32_t version, count;
                std::memcpy(&version, p, 4);
                std::memcpy(&count, p + 4, 4);
                // The 'pathing' statement rebuilds version 2 and derives the count from its lines,
                // so both must match. A count of 0 would print no line and lose the chunk.
                if (version == 2 && count && uint64_t(count) * 16 == n - 8) {
                    for (uint32_t i = 0; i < count; ++i) {
                        const uint8_t* v = p + 8 + 16 * i;
                        float xyz[3];
                        std::memcpy(xyz, v + 4, 12);
                        o += Fmt("pathing %u %u %u %u ", v[0], v[1], v[2], v[3]) + FloatText(xyz[0]) + " " +
                             FloatText(xyz[1]) + " " + FloatText(xyz[2]) + "\n";
                    }
                    continue;
                }
            }
            // The form for anything without a typed statement; MdlParse stores these bytes back
            // unchanged under the same id.
            o += Fmt("chunk %u", id) + HexLines(p, n) + "\n";
        }
    } catch (const ParseError& e) {
        *error = e.what();
        return false;
    }
    *text = o;
    return true;
}

// Gives a short summary instead of a dump: the size of each chunk and, for the ids below, a few
// counts from its head. The result is for reading and is not input for MdlParse.
bool MdlList(const uint8_t* data, size_t size, std::string* text, std::string* error) {
    Chunks c;
    if (!ReadChunks(data, size, &c, error)) return false;
    std::string o = Fmt("chunk file type %u\n", c.type);
    for (const auto& [id, chunk] : c.list) {
        const auto& [p, n] = chunk;
        // The cast matches %lu, since size_t is not unsigned long on every platform.
        o += Fmt("chunk %u: %lu bytes\n", id, (unsigned long)n);
        Reader r = {p, p + n};
        try {
            // The fields read and skipped below add up to exactly 84 bytes, so the size test
            // covers all of them. The skipped pieces only keep the position right.
            if (id == 4000 && n >= 84) {
                r.Take(8);
                uint32_t flags = r.U32();
                r.Take(24);
                uint32_t modelFlags = r.U32();
                r.Take(8);
                uint32_t lights = r.U8(), streaks = r.U8(), endpoints = r.U8();
                r.Take(1);
                uint32_t emitterBytes = r.U32(), emitters = r.U32(), layers = r.U32(), obstacles = r.U32(),
                         geosets = r.U32(), vis = r.U32(), hits = r.U16(), secondary = r.U16(), lanims = r.U16(),
                         lightning = r.U16();
                o += Fmt("  section flags 0x%x, model flags 0x%x\n  lights %u, light animations %u, lightning %u\n"
                         "  geosets %u, hit-test meshes %u, secondary meshes %u, visibility objects %u\n"
                         "  streaks %u with %u endpoints, emitters %u with %u layers and %u obstacles (%u bytes)\n",
                         flags, modelFlags, lights, lanims, lightning, geosets, hits, secondary, vis, streaks, endpoints,
                         emitters, layers, obstacles, emitterBytes);
            } else if (id == 4001 && n >= 88) {
                r.Take(20);
                uint32_t bounds = r.U32(), sequences = r.U32();
                r.Take(16);
                uint32_t bones = r.U32(), palette = r.U32(), links = r.U32(), tracks = r.U32(), events = r.U16(),
                         pairs = r.U16(), sounds = r.U32();
                o += Fmt("  bones %u (palette 0x%x), bounds %u, link locations %u, visibility tracks %u\n"
                         "  sequences %u, events %u, event pairs %u, sound effects %u\n",
                         bones, palette, bounds, links, tracks, sequences, events, pairs, sounds);
            } else if ((id == 4004 || id == 4007 || id == 4011) && n >= 8) {
                uint32_t version = r.U32(), count = r.U32();
                o += Fmt("  version %u, %u records\n", version, count);
            } else if (id == 4012 && n >= 12) {
                uint32_t version = r.U32(), flags = r.U32(), word = r.U32();
                o += Fmt("  version %u, model flags 0x%x, collision word 0x%x\n", version, flags, word);
            } else if (id == 4005 || id == 4006 || id == 4013 || id == 4014 || id == 4008) {
                // This branch has no size test, so a chunk shorter than four bytes throws here.
                // The catch below marks that chunk as cut short and the listing goes on with the
                // next one.
                uint32_t count = r.U32();
                o += Fmt("  %u names\n", count);
            }
        } catch (const ParseError&) {
            o += "  (cut short)\n";
        }
    }
    *text = o;
    return true;
}
