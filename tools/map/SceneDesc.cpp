// SceneDesc: VisData, Water, Shore and CubeMap blocks of the map description language.
#include "tools/map/SceneDesc.h"
#include "tools/map/DescBytes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace mapdesc;

namespace {

// A minus sign is refused up front because strtoull accepts it and wraps the result:
// "-18446744073709551615" would come out as 1. Base 0 allows hex, which the dump uses for flags
// and colours.
bool ParseU(const std::string& s, uint64_t max, uint32_t* out) {
    if (s.empty() || s[0] == '-') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (*end || errno || v > max) return false;
    *out = uint32_t(v);
    return true;
}
bool ParseF(const std::string& s, float* out) {
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    if (s.empty() || *end || !std::isfinite(v)) return false;
    *out = v;
    return true;
}
// Reads the words from index from onward as hex and appends the bytes to out, so several lines add
// up to one run of bytes. A word may have any even length: "3f80 00" gives three bytes. Bytes read
// before a bad word stay in out.
bool ParseHex(const std::vector<std::string>& w, size_t from, Bytes* out) {
    for (size_t i = from; i < w.size(); ++i) {
        const std::string& s = w[i];
        if (s.size() % 2) return false;
        for (size_t j = 0; j < s.size(); j += 2) {
            char pair[3] = {s[j], s[j + 1], 0};
            char* end = nullptr;
            const unsigned long v = std::strtoul(pair, &end, 16);
            // strtoul skips leading spaces and takes a sign, so the check of the first character
            // is what refuses pairs such as "+5".
            if (*end || !std::isxdigit((unsigned char)pair[0])) return false;
            out->push_back(uint8_t(v));
        }
    }
    return true;
}

std::string Num(float f) {
    char b[64];
    std::snprintf(b, sizeof b, "%.9g", double(f));
    return b;
}
// Zero is printed as plain "0" without the 0x prefix; ParseU reads both forms.
std::string Hex32(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%#x", unsigned(v));
    return b;
}
// Splits the bytes into lines of up to 32, so 70 bytes give lines of 32, 32 and 6. No bytes give
// no line. Since ParseHex appends, reading the lines in order restores the run.
std::string HexLines(const char* word, const uint8_t* p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i += 32) {
        s += std::string("  ") + word + " ";
        for (size_t j = i; j < n && j < i + 32; ++j) {
            char h[3];
            std::snprintf(h, sizeof h, "%02x", p[j]);
            s += h;
        }
        s += "\n";
    }
    return s;
}

struct VisBlock {
    uint32_t column, row;
    float base, scale;
    Bytes codes;
};
struct Chain {
    uint32_t flags;
    float level, opacity, rate;
    uint32_t texture;
    std::vector<std::pair<float, float>> points;
};
struct Sample {
    float x, y, z;
    uint32_t flags;
    Bytes image;
};

// The two arrays run in parallel: a name and its chunk type share an index.
const char* const kKinds[4] = {"visdata", "water", "shore", "cubemap"};
const uint32_t kTypes[4] = {20, 6, 16, 19};

} // namespace

// One structure serves all four kinds, and a block uses only the fields of its own kind. The
// initial values are what Finish writes when the matching line is absent, and the dump leaves out
// several lines whose values equal them, so a default changed here must change there too.
struct SceneBlockData {
    std::string kind;
    // visdata
    float margin = 240.0f;
    uint32_t across = 1, down = 1;
    uint32_t magic = 0x44534956, word = 0;
    std::vector<VisBlock> blocks;
    // water
    bool hasQuality = false;
    uint32_t quality = 0, first = 1;
    // shore
    uint32_t version = 3;
    bool end = true;
    std::vector<Chain> chains;
    // cubemap
    std::vector<Sample> samples;
    uint32_t truncate = 0;
};

SceneDescBlock::SceneDescBlock(const std::string& kind) : m_data(new SceneBlockData()) { m_data->kind = kind; }
SceneDescBlock::~SceneDescBlock() { delete m_data; }

bool SceneDescBlock::IsKind(const std::string& kind) { return TypeOf(kind) != 0; }

// Returns 0 for an unknown kind, which works as a marker because no entry of kTypes is 0; IsKind
// relies on that.
uint32_t SceneDescBlock::TypeOf(const std::string& kind) {
    for (int i = 0; i < 4; ++i)
        if (kind == kKinds[i]) return kTypes[i];
    return 0;
}

// Builds a 128-byte DDS header followed by six faces of size * size pixels of one colour, four
// bytes each: size 4 gives 128 + 6 * 16 * 4 = 512 bytes. The dump calls this too and compares
// whole images with the result, so a change to the header also changes which images it can write
// as a solid line.
std::vector<uint8_t> SceneDdsCube(uint32_t size, uint32_t colour) {
    Bytes b;
    Put32(b, 0x20534444); // "DDS "
    Put32(b, 124);
    Put32(b, 0x1007 | 0x8);         // caps, height, width, pixel format, pitch
    Put32(b, size);
    Put32(b, size);
    // The pitch is the length of one pixel row in bytes, at 32 bits per pixel.
    Put32(b, size * 4);
    Put32(b, 0);
    // One mip level, which is why the pixel loop below writes full-size faces only.
    Put32(b, 1);
    for (int i = 0; i < 11; ++i) Put32(b, 0);
    Put32(b, 32);                   // pixel format
    Put32(b, 0x41);                 // RGB with alpha
    Put32(b, 0);
    Put32(b, 32);
    Put32(b, 0x00FF0000);
    Put32(b, 0x0000FF00);
    Put32(b, 0x000000FF);
    Put32(b, 0xFF000000);
    Put32(b, 0x1008);               // complex texture
    Put32(b, 0xFE00);               // cube map with all six faces
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    for (uint32_t k = 0; k < 6 * size * size; ++k) Put32(b, colour);
    return b;
}

// Handles a line according to the block's kind. A known word with bad arguments reports its own
// message, while a word that belongs to another kind drops out of the branches to the error at the
// end.
bool SceneDescBlock::Field(const std::vector<std::string>& w, std::string* error) {
    SceneBlockData& d = *m_data;
    const std::string& k = w[0];
    // Returns false so that it can close an || chain: it runs, and sets the error, only when the
    // parsing before it failed.
    auto fail = [&](const std::string& why) {
        *error = why;
        return false;
    };
    // Demands exactly n numbers from word from to the end of the line, so extra words fail as
    // well.
    auto floats = [&](size_t from, size_t n, float* out) {
        if (w.size() != from + n) return false;
        for (size_t i = 0; i < n; ++i)
            if (!ParseF(w[from + i], &out[i])) return false;
        return true;
    };
    if (d.kind == "visdata") {
        if (k == "margin") return (w.size() == 2 && ParseF(w[1], &d.margin)) || fail("margin takes a number");
        if (k == "blocks")
            return (w.size() == 3 && ParseU(w[1], 4096, &d.across) && ParseU(w[2], 4096, &d.down)) ||
                   fail("blocks takes two counts 0 to 4096");
        if (k == "start")
            return (w.size() == 3 && ParseU(w[1], 0xFFFFFFFFu, &d.magic) && ParseU(w[2], 0xFFFFFFFFu, &d.word)) ||
                   fail("start takes two 32-bit words");
        // Only the general range is checked here. Whether the block fits the table is left to
        // Finish, so the blocks line may come after the block lines.
        if (k == "block") {
            VisBlock b{};
            float f[2];
            if (w.size() != 5 || !ParseU(w[1], 4095, &b.column) || !ParseU(w[2], 4095, &b.row) || !floats(3, 2, f))
                return fail("block takes a column, a row, a base and a scale");
            b.base = f[0];
            b.scale = f[1];
            d.blocks.push_back(b);
            return true;
        }
        if (k == "codes") {
            if (d.blocks.empty()) return fail("codes come after a block line");
            return ParseHex(w, 1, &d.blocks.back().codes) || fail("codes takes whole hex bytes");
        }
    } else if (d.kind == "water") {
        // Either water line switches the payload on and the other value keeps its default:
        // "quality 3" alone gives the word 1 and then the byte 3.
        if (k == "quality") {
            d.hasQuality = true;
            return (w.size() == 2 && ParseU(w[1], 255, &d.quality)) || fail("quality takes a byte");
        }
        if (k == "word") {
            d.hasQuality = true;
            return (w.size() == 2 && ParseU(w[1], 0xFFFFFFFFu, &d.first)) || fail("word takes a 32-bit number");
        }
    } else if (d.kind == "shore") {
        if (k == "version") return (w.size() == 2 && ParseU(w[1], 0xFFFFFFFFu, &d.version)) || fail("version takes a number");
        if (k == "noend") {
            d.end = false;
            return true;
        }
        if (k == "chain") {
            Chain c{};
            float f[3];
            if (w.size() != 6 || !ParseU(w[1], 0xFFFFFFFFu, &c.flags) || !ParseF(w[2], &f[0]) || !ParseF(w[3], &f[1]) ||
                !ParseF(w[4], &f[2]) || !ParseU(w[5], 0xFFFFFFFFu, &c.texture))
                return fail("chain takes flags, a level, an opacity, a rate and a texture index");
            c.level = f[0];
            c.opacity = f[1];
            c.rate = f[2];
            d.chains.push_back(c);
            return true;
        }
        if (k == "point") {
            float f[2];
            if (d.chains.empty()) return fail("point comes after a chain line");
            if (!floats(1, 2, f)) return fail("point takes X Y");
            d.chains.back().points.push_back({f[0], f[1]});
            return true;
        }
    } else if (d.kind == "cubemap") {
        if (k == "sample") {
            Sample s{};
            float f[3];
            if (w.size() != 5 || !ParseF(w[1], &f[0]) || !ParseF(w[2], &f[1]) || !ParseF(w[3], &f[2]) ||
                !ParseU(w[4], 0xFFFFFFFFu, &s.flags))
                return fail("sample takes X Y Z and flags");
            s.x = f[0];
            s.y = f[1];
            s.z = f[2];
            d.samples.push_back(s);
            return true;
        }
        // All three lines append to the image of the last sample, so they can be combined, for
        // instance a solid cube followed by damaged bytes.
        if (k == "solid" || k == "damaged" || k == "image") {
            if (d.samples.empty()) return fail(k + " comes after a sample line");
            Bytes& image = d.samples.back().image;
            if (k == "image") return ParseHex(w, 1, &image) || fail("image takes whole hex bytes");
            uint32_t size = 0, colour = 0;
            if (k == "solid") {
                // A power of two shares no bits with the number below it: 64 & 63 is 0, but 48 &
                // 47 is 32. Zero would pass that test and is therefore refused separately.
                if (w.size() != 3 || !ParseU(w[1], 256, &size) || !size || (size & (size - 1)) ||
                    !ParseU(w[2], 0xFFFFFFFFu, &colour))
                    return fail("solid takes a power-of-two size up to 256 and a colour 0xAARRGGBB");
                const Bytes cube = SceneDdsCube(size, colour);
                image.insert(image.end(), cube.begin(), cube.end());
                return true;
            }
            if (w.size() != 2 || !ParseU(w[1], 1u << 20, &size)) return fail("damaged takes a byte count");
            // A fixed pattern, A5 A4 A7 and so on, repeating after 256 bytes, so the same line
            // gives the same bytes on each build.
            for (uint32_t i = 0; i < size; ++i) image.push_back(uint8_t(0xA5 ^ i));
            return true;
        }
        if (k == "truncate") return (w.size() == 2 && ParseU(w[1], 1u << 30, &d.truncate)) || fail("truncate takes a count");
    }
    return fail("'" + k + "' has no meaning in a " + d.kind + " block");
}

// Appends the chunk to out. A visdata block is checked completely before anything is written, but
// a cubemap block that fails leaves the part written so far in out.
bool SceneDescBlock::Finish(uint32_t encoding, std::vector<uint8_t>* out, std::string* error) {
    SceneBlockData& d = *m_data;
    Bytes& o = *out;
    // The expansion copies these chunks unchanged and the client reads them in the Bloated
    // form: a Stripped label writes the same bytes.
    (void)encoding;
    if (d.kind == "visdata") {
        Bytes data;
        const uint64_t count = uint64_t(d.across) * d.down;
        // All ones marks a cell without a block; the dump skips such cells.
        std::vector<uint32_t> table(size_t(count), 0xFFFFFFFFu);
        Bytes records;
        for (const VisBlock& b : d.blocks) {
            if (b.column >= d.across || b.row >= d.down) {
                *error = "a block lies outside the table";
                return false;
            }
            // Offsets count from the start of the table, so the table's own size is included. With
            // two cells, the first record lies at 8; if it has 3 code bytes, the next lies at 8 +
            // 8 + 3 = 19. A second block for the same cell takes over the entry, while the earlier
            // record stays in the data.
            table[b.column + size_t(d.across) * b.row] = uint32_t(count * 4 + records.size());
            PutF(records, b.base);
            PutF(records, b.scale);
            records.insert(records.end(), b.codes.begin(), b.codes.end());
        }
        for (uint32_t v : table) Put32(data, v);
        data.insert(data.end(), records.begin(), records.end());
        Put32(o, d.magic);
        Put32(o, d.word);
        PutF(o, d.margin);
        // The length covers the table and the records but not the 16 header bytes, which is what
        // the dump checks.
        Put32(o, uint32_t(data.size()));
        o.insert(o.end(), data.begin(), data.end());
    } else if (d.kind == "water") {
        if (d.hasQuality) {
            Put32(o, d.first);
            Put8(o, d.quality);
        }
    } else if (d.kind == "shore") {
        Put32(o, 0x53484F52);
        Put32(o, d.version);
        Put32(o, uint32_t(d.chains.size()));
        for (const Chain& c : d.chains) {
            Put32(o, c.flags);
            PutF(o, c.level);
            PutF(o, c.opacity);
            PutF(o, c.rate);
            Put32(o, uint32_t(c.points.size()));
            for (const auto& p : c.points) {
                PutF(o, p.first);
                PutF(o, p.second);
            }
            // The texture index follows the points, so a reader must step over them to reach it.
            Put32(o, c.texture);
        }
        if (d.end) {
            Put8(o, 255);
            Put32(o, 0);
        }
    } else if (d.kind == "cubemap") {
        Put32(o, 0x45425543);
        Put32(o, 2);
        Put8(o, 0);
        // The sample count is stored in 16 bits.
        if (d.samples.size() > 0xFFFF) {
            *error = "a CubeMap chunk holds at most 65535 samples";
            return false;
        }
        Put16(o, uint32_t(d.samples.size()));
        for (const Sample& s : d.samples) {
            // The size counts the image alone, without the 20 bytes of size, position and flags
            // before it.
            Put32(o, uint32_t(s.image.size()));
            PutF(o, s.x);
            PutF(o, s.y);
            PutF(o, s.z);
            Put32(o, s.flags);
            o.insert(o.end(), s.image.begin(), s.image.end());
        }
        Put8(o, 255);
        // The cut is taken from the end, so even "truncate 1" removes the closing 255, and the
        // dump then gives an empty string for the chunk.
        if (d.truncate > o.size()) {
            *error = "truncate cuts more than the chunk holds";
            return false;
        }
        o.resize(o.size() - d.truncate);
    }
    return true;
}

// Reads a chunk of one of the four types back into the lines of its block. The type selects the
// layout, and an empty string means that the bytes do not fit it.
std::string SceneDescDump(uint32_t type, uint32_t encoding, const uint8_t* p, size_t n) {
    static const char* const kEnc[3] = {"raw", "stripped", "bloated"};
    if (encoding > 2) return std::string();
    const std::string e = kEnc[encoding];
    std::string s;
    switch (type) {
    case 20: {
        if (n < 16) return std::string();
        const uint32_t len = Get32(p + 12);
        if (len != n - 16) return std::string();
        s = "visdata " + e + "\n";
        if (Get32(p) != 0x44534956 || Get32(p + 4) != 0)
            s += "  start " + Hex32(Get32(p)) + " " + Hex32(Get32(p + 4)) + "\n";
        s += "  margin " + Num(GetF(p + 8)) + "\n";
        // The table's shape is the map's and is not stored: the dump writes it as one row of
        // the records' count, with the records in the order they lie in the data.
        const uint8_t* data = p + 16;
        // The table's size is not stored, but its records follow it, so the smallest offset in it
        // marks its end. The loop shortens its own limit as it finds smaller offsets: if the first
        // entry is 8, only the entry at 4 is still read, and the table has two cells. With no used
        // cell the whole data counts as table.
        uint32_t firstRecord = len;
        for (uint32_t at = 0; at + 4 <= len && at < firstRecord; at += 4) {
            const uint32_t v = Get32(data + at);
            if (v != 0xFFFFFFFFu && v < firstRecord) firstRecord = v;
        }
        if (firstRecord % 4) return std::string();
        const uint32_t count = firstRecord / 4;
        s += "  blocks " + std::to_string(count) + " 1\n";
        std::vector<std::pair<uint32_t, uint32_t>> order;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t v = Get32(data + 4 * k);
            if (v != 0xFFFFFFFFu) order.push_back({v, k});
        }
        // Records carry no length. Sorted by offset, a record is taken to run up to the start of
        // the next one, and the last to the end of the data.
        std::sort(order.begin(), order.end());
        for (size_t i = 0; i < order.size(); ++i) {
            const uint32_t at = order[i].first;
            const uint32_t stop = i + 1 < order.size() ? order[i + 1].first : len;
            if (stop < at + 8 || stop > len) return std::string();
            s += "  block " + std::to_string(order[i].second) + " 0" +
                 " " + Num(GetF(data + at)) + " " + Num(GetF(data + at + 4)) + "\n";
            s += HexLines("codes", data + at + 8, stop - at - 8);
        }
        return s;
    }
    case 6:
        s = "water " + e + "\n";
        if (n == 0) return s;
        if (n != 5) return std::string();
        // The word is written only when it differs from the default 1; the quality line always
        // follows, as it is what makes the block non-empty.
        if (Get32(p) != 1) s += "  word " + std::to_string(Get32(p)) + "\n";
        return s + "  quality " + std::to_string(p[4]) + "\n";
    case 16: {
        if (n < 12 || Get32(p) != 0x53484F52) return std::string();
        s = "shore " + e + "\n";
        if (Get32(p + 4) != 3) s += "  version " + std::to_string(Get32(p + 4)) + "\n";
        const uint32_t count = Get32(p + 8);
        size_t at = 12;
        for (uint32_t c = 0; c < count; ++c) {
            if (n - at < 20) return std::string();
            const uint32_t points = Get32(p + at + 16);
            // Dividing the space left avoids multiplying an unchecked count. The second test keeps
            // four bytes for the texture index: with 44 bytes left, 24 remain after the fixed
            // part, so 3 points leave nothing for it and are refused, while 2 points pass.
            if ((n - at - 20) / 8 < points || n - at - 20 - 8 * size_t(points) < 4) return std::string();
            const uint8_t* r = p + at;
            s += "  chain " + Hex32(Get32(r)) + " " + Num(GetF(r + 4)) + " " + Num(GetF(r + 8)) + " " +
                 Num(GetF(r + 12)) + " " + std::to_string(Get32(r + 20 + 8 * size_t(points))) + "\n";
            for (uint32_t k = 0; k < points; ++k)
                s += "  point " + Num(GetF(r + 20 + 8 * k)) + " " + Num(GetF(r + 24 + 8 * k)) + "\n";
            // 20 bytes before the points and 4 for the texture index after them.
            at += 24 + 8 * size_t(points);
        }
        // A chunk that stops right after its last chain was built without the end marker, so the
        // block has to say so.
        if (n == at) return s + "  noend\n";
        if (n - at != 5 || p[at] != 255) return std::string();
        return s;
    }
    case 19: {
        if (n < 11 || Get32(p) != 0x45425543 || Get32(p + 4) != 2 || p[8] != 0) return std::string();
        s = "cubemap " + e + "\n";
        const uint32_t count = uint32_t(p[9]) | uint32_t(p[10]) << 8;
        size_t at = 11;
        for (uint32_t k = 0; k < count; ++k) {
            if (n - at < 20) return std::string();
            const uint32_t size = Get32(p + at);
            if (n - at - 20 < size) return std::string();
            s += "  sample " + Num(GetF(p + at + 4)) + " " + Num(GetF(p + at + 8)) + " " + Num(GetF(p + at + 12)) + " " +
                 Hex32(Get32(p + at + 16)) + "\n";
            const uint8_t* image = p + at + 20;
            bool solid = false;
            // 128 + 24 bytes is the smallest possible solid cube, one pixel on six faces. The test
            // also ensures that the width at 16 and the first pixel at 128 can be read.
            if (size >= 128 + 24) {
                const uint32_t side = Get32(image + 16);
                // The limits are those of the solid line, since a larger side could not be read
                // back by Field.
                if (side && side <= 256 && !(side & (side - 1)) && size == 128 + 24u * side * side) {
                    // The first pixel supplies the colour, then the whole cube is rebuilt and
                    // compared. One different byte, in the header or the pixels, sends the image
                    // to hex lines instead.
                    const Bytes cube = SceneDdsCube(side, Get32(image + 128));
                    if (std::memcmp(cube.data(), image, size) == 0) {
                        s += "  solid " + std::to_string(side) + " " + Hex32(Get32(image + 128)) + "\n";
                        solid = true;
                    }
                }
            }
            if (!solid) s += HexLines("image", image, size);
            at += 20 + size_t(size);
        }
        if (n - at != 1 || p[at] != 255) return std::string();
        return s;
    }
    default:
        return std::string();
    }
}
