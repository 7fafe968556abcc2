/*
 * Builds a chunk container from a line-based text description, and turns such a container back
 * into text. Builder reads the text line by line: Line opens a block or hands the words to Field,
 * and Finish encodes the open block into the chunk list when the next one starts or the text ends.
 * Assemble then writes the header, the chunks in order and the trailing bytes. In the other
 * direction the dump asks Known for a readable form of each chunk and keeps it only if building it
 * again gives the same bytes; otherwise the chunk is written as hex.
 */
#include "tools/map/MapDesc.h"
#include "tools/map/DescBytes.h"

#include "Base/rtl/Crc.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MapFile.h"
#include "tools/map/PathDesc.h"
#include "tools/map/PeDesc.h"
#include "tools/map/PrDesc.h"
#include "tools/map/SndOccDesc.h"
#include "tools/map/SceneDesc.h"
#include "tools/map/TrnDesc.h"
#include "tools/map/ZnDesc.h"
#include "tools/map/EnvDesc.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

using namespace mapdesc;

namespace {

// Indexed by chunk type, and used only for the '#' lines of a dump, which the builder skips.
const char* const kTypeNames[23] = {"Header",      "Editor (old)", "Terrain",   "Zones",    "Props",
                                    "Obsolete (1)", "Water",       "Mission",   "Path",     "Environment",
                                    "Locations",   "Obsolete (2)", "Map Parameters", "Editor", "Collision",
                                    "Light",       "Shore",        "Sight",     "Sound",    "CubeMap",
                                    "VisData",     "Occluders",    "PathEngine"};
// The position is the encoding number, which goes into the top four bits of a chunk id.
const char* const kEncodingNames[3] = {"raw", "stripped", "bloated"};

// Lies just above the 24-bit type and marks a dependency list. For type 4 in encoding 1 the id is
// 4 | 0x1000000 | 0x10000000 = 0x11000004.
constexpr uint32_t kDepsBit = 0x1000000;


std::string Hex32(uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%x", unsigned(v));
    return s;
}
// Nine significant digits bring any finite float back exactly when ParseF reads the text.
std::string Num(float f) {
    char s[32];
    std::snprintf(s, sizeof s, "%.9g", double(f));
    return s;
}

// Runs of blanks count as one separator, so no word is empty. Run skips blank lines, so Line can
// rely on w[0].
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Base 0 takes decimal, 0x hex and leading-zero octal. Signs are refused first, since strtoull
// would turn "-1" into a huge value. The limit must not exceed 32 bits, because the result is
// stored in a uint32_t.
bool ParseU(const std::string& s, uint64_t max, uint32_t* out) {
    if (s.empty() || s[0] == '-' || s[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (errno || *end || v > max) return false;
    *out = uint32_t(v);
    return true;
}
bool ParseS(const std::string& s, int64_t lo, int64_t hi, int32_t* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (errno || *end || v < lo || v > hi) return false;
    *out = int32_t(v);
    return true;
}
bool ParseF(const std::string& s, float* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    float v = std::strtof(s.c_str(), &end);
    // errno is left out of the test because a very small but usable value may set it. Overflow
    // gives infinity, which isfinite refuses.
    if (*end || !std::isfinite(v)) return false;
    *out = v;
    return true;
}
// Takes a name or a number up to 15, the most that four bits hold; "2" and "bloated" mean the
// same.
bool ParseEncoding(const std::string& s, uint32_t* out) {
    for (uint32_t i = 0; i < 3; ++i)
        if (s == kEncodingNames[i]) {
            *out = i;
            return true;
        }
    return ParseU(s, 15, out);
}

// Writes a file id as two characters in base 65280, each moved up by 256 so that neither is zero
// or ASCII. Id 1 gives 256, 256 and id 65281 gives 256, 257. The id must be at least 1, as the
// subtraction would wrap for 0.
void PackedName(uint32_t id, std::u16string* out) {
    out->clear();
    out->push_back(char16_t((id - 1) % 65280 + 256));
    out->push_back(char16_t((id - 1) / 65280 + 256));
}

// One block of the description being built.
struct Block {
    // The opening keyword; Field and Finish choose their branch by it or by which helper pointer
    // is set.
    std::string kind;
    // The complete chunk id: type, dependency bit and encoding together.
    uint32_t id = 0;
    uint32_t encoding = 0;
    // Where the block was opened, for errors that only show up in Finish.
    uint32_t line = 0;
    // header
    uint32_t magic = 0x39871124, version = 3;
    // params
    float rect[4] = {0, 0, 0, 0};
    uint32_t flags = 0;
    // Four words as typed; masked says whether Finish must still XOR them with the mask made from
    // the file id.
    uint32_t identity[4] = {0, 0, 0, 0};
    bool masked = false;
    // mission
    float eye[3] = {0, 0, 0}, target[3] = {0, 0, 0};
    // Encoded points. Lists 0 and 1 hold 13-byte records, list 2 holds 8-byte ones.
    Bytes lists[3];
    uint32_t counts[3] = {0, 0, 0};
    // light
    Bytes lights;
    uint32_t lightCount = 0;
    // locations: sections as (tag, records)
    std::vector<std::pair<uint32_t, Bytes>> sections;
    // Runs parallel to sections: both grow together on a section line.
    std::vector<uint32_t> sectionCounts;
    // deps
    std::vector<std::u16string> names;
    // raw
    Bytes bytes;
    // terrain
    std::shared_ptr<TrnDescBlock> terrain;
    // path
    std::shared_ptr<PathDescBlock> path;
    // visdata, water, shore, cubemap
    std::shared_ptr<SceneDescBlock> scene;
    // zones
    std::shared_ptr<ZnDescBlock> zones;
    // environment
    std::shared_ptr<EnvDescBlock> env;
    // pathengine
    std::shared_ptr<PeDescBlock> pathEngine;
    // props
    std::shared_ptr<PrDescBlock> props;
    // Shared pointers, because Line copies the finished Block into m_block and a helper such as
    // EnvDescBlock cannot be copied.
    std::shared_ptr<SoundDescBlock> sound;
    std::shared_ptr<OccludersDescBlock> occluders;
    // collision: polygons as (vertex count, 9-byte vertices)
    std::vector<std::pair<uint32_t, Bytes>> polygons;
    // The sum over all polygons, which the Collision chunk stores in 16 bits.
    uint32_t vertexTotal = 0;
};

// Holds at most one open block and the chunks finished so far. The chunks pile up in the members,
// so one Builder serves one Run. The error string and flag belong to the caller and must outlive
// it.
class Builder {
public:
    Builder(const std::string& folder, std::string* error, bool* fileError)
        : m_folder(folder), m_error(error), m_fileError(fileError) {}

    bool Run(const std::string& text, Bytes* out) {
        std::istringstream in(text);
        std::string line;
        uint32_t number = 0;
        while (std::getline(in, line)) {
            // Blank and comment lines are counted too, so the numbers in messages match the text.
            ++number;
            // Accepts CRLF line ends; a carriage return elsewhere in the line is refused below.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            size_t first = line.find_first_not_of(" \t");
            if (first == std::string::npos || line[first] == '#') continue;
            for (char c : line)
                if (((unsigned char)c < 0x20 && c != '\t') || c == 0x7F)
                    return Fail(number, "the line holds a control character");
            if (!Line(number, line.substr(first))) return false;
        }
        // No statement follows the last block to close it, so it is closed here.
        if (!Finish()) return false;
        if (!Assemble(out)) return false;
        // The checksum can only be worked out from a complete map, so the map is assembled once
        // with the sum not yet filled in, expanded, patched and assembled again.
        if (m_builtPath >= 0) {
            // The Stripped Path chunk's checksum is what the client's own expansion builds.
            uint32_t sum = 0;
            if (!BuiltPathChecksum(*out, &sum)) return false;
            Bytes& chunk = m_chunks[size_t(m_builtPath)].second;
            // The u16 at offset 10 counts 8-byte entries that lie ahead of the checksum. With 2
            // entries the sum starts at 9 + 1 + 2 + 16 + 1 = 29.
            const size_t at = 9 + 1 + 2 + 8 * size_t(Get16(chunk.data() + 10)) + 1;
            for (int i = 0; i < 4; ++i) chunk[at + i] = uint8_t(sum >> (8 * i));
            // The first assembly copied the chunk before it was patched. The patch changes no
            // sizes, so only the four checksum bytes differ this time.
            if (!Assemble(out)) return false;
        }
        return true;
    }

private:
    // Replaces whatever out held, which lets Run call it twice.
    bool Assemble(Bytes* out) {
        *out = Bytes{'f', 'f', 'q', 't', uint8_t(m_riff)};
        for (auto& c : m_chunks) {
            // The length is written as 32 bits, so a larger chunk could not be described by its
            // header.
            if (c.second.size() > 0xFFFFFFF0u) return Fail(0, "a chunk is too large");
            Put32(*out, c.first);
            Put32(*out, uint32_t(c.second.size()));
            out->insert(out->end(), c.second.begin(), c.second.end());
        }
        out->insert(out->end(), m_trailing.begin(), m_trailing.end());
        return true;
    }

    // The log sink is a plain function without a context argument, so its text collects in a
    // static. All builders share it, so two expansions must not run at the same time.
    static std::string& BloatLog() {
        static std::string log;
        return log;
    }
    static void BloatSink(int level, const wchar_t* text) {
        // Messages below the problem level are dropped; the rest are joined with "; " into one
        // line for the error text.
        if (level < LogProblem) return;
        std::string& log = BloatLog();
        if (!log.empty()) log += "; ";
        for (const wchar_t* p = text; *p; ++p) log += (*p >= 0x20 && *p < 0x7F) ? char(*p) : '?';
    }

    // Expands the map as a client does and takes the checksum of its built Path chunk (the CRC
    // of the planes section and of the obstacle section, combined).
    bool BuiltPathChecksum(const Bytes& map, uint32_t* sum) {
        // The static may still hold messages from an earlier expansion.
        BloatLog().clear();
        LogAddSink(&BloatSink);
        Array<uint8_t> out;
        MsProgress progress(nullptr, nullptr);
        const uint32_t ok = MapBloat(L"map", uint32_t(map.size()), map.data(), MapFormClient, MapEncodingBloated,
                                     &progress, &out);
        // Removed before the result is tested, so the failure return does not leave the sink
        // registered.
        LogRemoveSink(&BloatSink);
        if (!ok) return Fail(m_builtPathLine, "path: the map does not expand: " + BloatLog());
        const uint8_t* p = out.Data();
        const size_t n = out.Count();
        // Starts after the four magic bytes and the container type. The test n >= 8 comes first
        // because n - 8 would wrap for a shorter result.
        for (size_t at = 5; n >= 8 && at <= n - 8;) {
            const uint32_t id = Get32(p + at), len = Get32(p + at + 4);
            // Written as a subtraction so that a huge length cannot wrap the sum and pass.
            if (len > n - at - 8) break;
            if ((id & 0xFFFFFF) == 8) {
                const uint8_t* c = p + at + 8;
                // Sections begin at offset 12 of the chunk, each with a tag byte, a 32-bit size
                // and its data.
                size_t pos = 12;
                uint32_t result = 0;
                while (len >= 5 && pos <= len - 5) {
                    const uint32_t tag = c[pos], size = Get32(c + pos + 1);
                    if (size > len - pos - 5) break;
                    // Each CRC starts from 0 and the two are combined by XOR, so the order of the
                    // sections does not matter.
                    if (tag == 8 || tag == 13) result ^= CrcCompute(0, c + pos + 5, size);
                    // The sum is handed out only when the end tag is reached; a chunk that breaks
                    // off earlier ends in the error below.
                    if (tag == 255) {
                        *sum = result;
                        return true;
                    }
                    pos += 5 + size;
                }
                break;
            }
            at += 8 + len;
        }
        return Fail(m_builtPathLine, "path: the expanded map has no readable Path chunk");
    }

    // The message quotes words of the description: anything but printable ASCII is shown
    // as '?', so that a message never drives the terminal.
    bool Fail(uint32_t line, const std::string& what) {
        // Fail returns false in each case, so callers can write "check || Fail(...)". A line
        // number of 0 leaves out the "line N" prefix.
        std::string shown = what;
        for (char& c : shown)
            if ((unsigned char)c < 0x20 || (unsigned char)c > 0x7E) c = '?';
        *m_error = line ? "line " + std::to_string(line) + ": " + shown : shown;
        return false;
    }

    // Opening keywords are tested first, whatever block is open; other words go to Field. Each
    // opener closes the previous block before it reads its own arguments, so an error in the
    // earlier block is reported first.
    bool Line(uint32_t n, const std::string& text) {
        std::vector<std::string> w = Split(text);
        const std::string& k = w[0];
        if (k == "file" || k == "riff" || k == "trailing") {
            // Closing first also means that a file line affects only blocks finished after it: a
            // params block above it does not see the new id.
            if (!Finish()) return false;
            if (k == "trailing") {
                Bytes b;
                if (!Hex(n, w, 1, &b)) return false;
                // Several trailing lines add up, and Assemble puts the bytes after the last chunk
                // wherever the lines stand.
                m_trailing.insert(m_trailing.end(), b.begin(), b.end());
                return true;
            }
            uint32_t v = 0;
            // The highest file id is 65280 * 65280 = 4261478400, the most two packed characters
            // can name, and it still fits 32 bits. Zero is refused because it stands for "no id
            // given".
            if (w.size() != 2 || !ParseU(w[1], k == "riff" ? 255 : 65280ull * 65280ull, &v) || (k == "file" && !v))
                return Fail(n, k == "riff" ? "riff takes a container type 0 to 255" : "file takes a file id 1 to 4261478400");
            (k == "riff" ? m_riff : m_file) = v;
            return true;
        }
        if (k == "header" || k == "params" || k == "mission" || k == "light" || k == "locations") {
            if (!Finish()) return false;
            Block b;
            b.kind = k;
            b.line = n;
            if (w.size() != 2 || !ParseEncoding(w[1], &b.encoding)) return Fail(n, k + " takes one encoding");
            static const std::pair<const char*, uint32_t> kTypes[] = {
                {"header", 0}, {"params", 12}, {"mission", 7}, {"light", 15}, {"locations", 10}};
            // The keyword gives the type and the encoding goes above it: "params bloated" is 12 |
            // 2 << 28 = 0x2000000C.
            for (auto& t : kTypes)
                if (k == t.first) b.id = t.second | (b.encoding << 28);
            // The whole Block is replaced, so no field of the previous block carries over.
            m_block = b;
            m_open = true;
            return true;
        }
        if (k == "terrain") {
            if (!Finish()) return false;
            Block b;
            b.kind = k;
            b.line = n;
            if (w.size() != 2 || !ParseEncoding(w[1], &b.encoding)) return Fail(n, "terrain takes one encoding");
            b.id = 2 | (b.encoding << 28);
            b.terrain = std::make_shared<TrnDescBlock>();
            m_block = b;
            m_open = true;
            return true;
        }
        if (k == "path") {
            if (!Finish()) return false;
            Block b;
            b.kind = k;
            b.line = n;
            if (w.size() != 2 || !ParseEncoding(w[1], &b.encoding) || (b.encoding != 1 && b.encoding != 2))
                return Fail(n, "path takes the encoding stripped or bloated");
            b.id = 8 | (b.encoding << 28);
            b.path = std::make_shared<PathDescBlock>();
            m_block = b;
            m_open = true;
            return true;
        }
        if (k == "collision" || k == "sight") {
            if (!Finish()) return false;
            Block b;
            b.kind = k;
            b.line = n;
            // Sight accepts only stripped, since Finish has just that one form to write.
            if (w.size() != 2 || !ParseEncoding(w[1], &b.encoding) ||
                (k == "sight" && b.encoding != 1))
                return Fail(n, k == "sight" ? "sight takes the encoding stripped" : "collision takes one encoding");
            b.id = (k == "sight" ? 17 : 14) | (b.encoding << 28);
            m_block = b;
            m_open = true;
            return true;
        }
        if (SceneDescBlock::IsKind(k)) {
            if (!Finish()) return false;
            Block b;
            b.kind = k;
            b.line = n;
            if (w.size() != 2 || !ParseEncoding(w[1], &b.encoding)) return Fail(n, k + " takes one encoding");
            b.id = SceneDescBlock::TypeOf(k) | (b.encoding << 28);
            b.scene = std::make_shared<SceneDescBlock>(k);
            m_block = b;
            m_open = true;
            return true;
        }
        if (k == "environment") {
            if (!Finish()) return false;
            Block b;
            b.kind = k;
            b.line = n;
            if (w.size() != 2 || !ParseEncoding(w[1], &b.encoding)) return Fail(n, "environment takes one encoding");
            b.id = 9 | (b.encoding << 28);
            b.env = std::make_shared<EnvDescBlock>();
            m_block = b;
            m_open = true;
            return true;
        }
        if (k == "zones") {
            if (!Finish()) return false;
            Block b;
            b.kind = k;
            b.line = n;
            // Encoding 0 is refused under its name "raw" and as a number; such a chunk can still
            // be given with a raw statement.
            if (w.size() != 2 || !ParseEncoding(w[1], &b.encoding) || b.encoding == 0)
                return Fail(n, "zones takes stripped or bloated");
            b.id = 3 | (b.encoding << 28);
            b.zones = std::make_shared<ZnDescBlock>();
            m_block = b;
            m_open = true;
            return true;
        }
        // A path block has a "props" line of its own (prop indices): inside one, "props" opens
        // the props block only when followed by an encoding named in words.
        const bool pathProps = m_open && m_block.path &&
                               !(w.size() == 2 && (w[1] == kEncodingNames[1] || w[1] == kEncodingNames[2]));
        // Inside a path block "props 2" stays a path line, although 2 is also an encoding number,
        // while "props bloated" closes the path and opens a props block. Outside a path the number
        // works as well.
        if (k == "props" && !pathProps) {
            if (!Finish()) return false;
            Block b;
            b.kind = k;
            b.line = n;
            if (w.size() != 2 || !ParseEncoding(w[1], &b.encoding) || b.encoding == 0)
                return Fail(n, "props takes stripped or bloated");
            b.id = 4 | (b.encoding << 28);
            b.props = std::make_shared<PrDescBlock>(b.encoding);
            m_block = b;
            m_open = true;
            return true;
        }
        if (k == "pathengine") {
            if (!Finish()) return false;
            Block b;
            b.kind = k;
            b.line = n;
            if (w.size() != 2 || !ParseEncoding(w[1], &b.encoding)) return Fail(n, "pathengine takes one encoding");
            b.id = 22 | (b.encoding << 28);
            b.pathEngine = std::make_shared<PeDescBlock>();
            m_block = b;
            m_open = true;
            return true;
        }
        if (k == "sound" || k == "occluders") {
            if (!Finish()) return false;
            Block b;
            b.kind = k;
            b.line = n;
            if (w.size() != 2 || !ParseEncoding(w[1], &b.encoding)) return Fail(n, k + " takes one encoding");
            b.id = (k == "sound" ? 18 : 21) | (b.encoding << 28);
            if (k == "sound") b.sound = std::make_shared<SoundDescBlock>();
            else b.occluders = std::make_shared<OccludersDescBlock>();
            m_block = b;
            m_open = true;
            return true;
        }
        if (k == "deps" || k == "raw" || k == "chunk") {
            if (!Finish()) return false;
            Block b;
            b.kind = k;
            b.line = n;
            if (k == "chunk") {
                // Takes all 32 bits of the id as they are, which also covers ids with bits that a
                // type and an encoding cannot express.
                if (w.size() != 2 || !ParseU(w[1], 0xFFFFFFFFu, &b.id)) return Fail(n, "chunk takes one chunk id");
            } else {
                uint32_t type = 0;
                bool deps = k == "deps";
                // "raw 4 stripped deps" gives the same id as "deps 4 stripped", but its content is
                // given as bytes instead of names.
                if (k == "raw" && w.size() == 4 && w[3] == "deps") deps = true;
                else if (w.size() != 3) return Fail(n, k + " takes a chunk type and an encoding");
                if (!ParseU(w[1], 0xFFFFFF, &type)) return Fail(n, "'" + w[1] + "' is not a chunk type 0 to 0xffffff");
                if (!ParseEncoding(w[2], &b.encoding)) return Fail(n, "'" + w[2] + "' is not an encoding");
                b.id = type | (deps ? kDepsBit : 0) | (b.encoding << 28);
            }
            m_block = b;
            m_open = true;
            return true;
        }
        // Also reached for a field after a file, riff or trailing line, as those leave no block
        // open.
        if (!m_open) return Fail(n, "unknown statement '" + k + "'");
        return Field(n, w, text);
    }

    // Values parsed before a bad one stay in out; this does no harm, because a failed line ends
    // the build.
    bool Floats(uint32_t n, const std::vector<std::string>& w, size_t count, float* out) {
        if (w.size() != count + 1) return Fail(n, w[0] + " takes " + std::to_string(count) + " numbers");
        for (size_t i = 0; i < count; ++i)
            if (!ParseF(w[i + 1], &out[i])) return Fail(n, "'" + w[i + 1] + "' is not a finite number");
        return true;
    }
    bool Words(uint32_t n, const std::vector<std::string>& w, size_t count, uint32_t* out) {
        if (w.size() != count + 1) return Fail(n, w[0] + " takes " + std::to_string(count) + " numbers");
        for (size_t i = 0; i < count; ++i)
            if (!ParseU(w[i + 1], 0xFFFFFFFFu, &out[i])) return Fail(n, "'" + w[i + 1] + "' is not a 32-bit number");
        return true;
    }
    // Appends to out, so several hex lines make one run of bytes. Each word must hold whole bytes:
    // "0aff" is two, "0af" is refused.
    bool Hex(uint32_t n, const std::vector<std::string>& w, size_t from, Bytes* out) {
        for (size_t i = from; i < w.size(); ++i) {
            std::string s = w[i];
            if (s.size() % 2) return Fail(n, "'" + s + "' is not whole hex bytes");
            for (size_t j = 0; j < s.size(); j += 2) {
                char pair[3] = {s[j], s[j + 1], 0};
                char* end = nullptr;
                unsigned long v = std::strtoul(pair, &end, 16);
                // strtoul would skip a blank or take a sign in the first place, so "+5" needs the
                // isxdigit test. "0x" is caught by *end, which stops at the x.
                if (*end || !std::isxdigit((unsigned char)pair[0])) return Fail(n, "'" + s + "' is not whole hex bytes");
                out->push_back(uint8_t(v));
            }
        }
        return true;
    }

    // Adds one line to the open block. Blocks with a helper class pass the words on and only put
    // the line number on its message; the simple ones are encoded here. The untouched text is
    // needed for dep-text alone, because Split loses the blanks.
    bool Field(uint32_t n, const std::vector<std::string>& w, const std::string& text) {
        Block& b = m_block;
        const std::string& k = w[0];
        if (b.kind == "terrain") {
            std::string why;
            return b.terrain->Field(w, &why) || Fail(n, why);
        }
        if (b.kind == "path") {
            std::string why;
            return b.path->Field(b.encoding, w, &why) || Fail(n, why);
        }
        if (b.scene) {
            std::string why;
            return b.scene->Field(w, &why) || Fail(n, why);
        }
        if (b.env) {
            std::string why;
            return b.env->Field(w, &why) || Fail(n, why);
        }
        if (b.kind == "zones") {
            std::string why;
            return b.zones->Field(w, &why) || Fail(n, why);
        }
        if (b.kind == "pathengine") {
            std::string why;
            return b.pathEngine->Field(w, &why) || Fail(n, why);
        }
        if (b.kind == "props") {
            std::string why;
            return b.props->Field(w, &why) || Fail(n, why);
        }
        if (b.sound) {
            std::string why;
            return b.sound->Field(w, &why) || Fail(n, why);
        }
        if (b.occluders) {
            std::string why;
            return b.occluders->Field(w, &why) || Fail(n, why);
        }
        if (b.kind == "collision" && k == "polygon") {
            // Three words for each vertex after the keyword: 7 words make (7 - 1) / 3 = 2
            // vertices.
            if (w.size() < 4 || (w.size() - 1) % 3)
                return Fail(n, "polygon takes one or more vertices X Y FLAGS");
            const uint32_t count = uint32_t((w.size() - 1) / 3);
            if (count > 255) return Fail(n, "a polygon holds at most 255 vertices");
            // Finish writes both totals as 16-bit fields, so the limits are kept here, before the
            // polygon is added.
            if (b.polygons.size() == 0xFFFF || b.vertexTotal + count > 0xFFFF)
                return Fail(n, "a Collision chunk holds at most 65535 polygons and 65535 vertices");
            Bytes v;
            for (uint32_t i = 0; i < count; ++i) {
                int32_t x, y;
                uint32_t flags;
                if (!ParseS(w[1 + 3 * i], INT32_MIN, INT32_MAX, &x) || !ParseS(w[2 + 3 * i], INT32_MIN, INT32_MAX, &y) ||
                    !ParseU(w[3 + 3 * i], 255, &flags))
                    return Fail(n, "polygon takes integers X Y and flags 0 to 255 for each vertex");
                Put32(v, uint32_t(x));
                Put32(v, uint32_t(y));
                Put8(v, flags);
            }
            b.polygons.push_back({count, v});
            b.vertexTotal += count;
            return true;
        }
        if (b.kind == "header") {
            if (k == "magic") return Words(n, w, 1, &b.magic);
            if (k == "version") return Words(n, w, 1, &b.version);
        } else if (b.kind == "params") {
            if (k == "rect") return Floats(n, w, 4, b.rect);
            if (k == "flags") return Words(n, w, 1, &b.flags);
            if (k == "identity" || k == "stored") {
                // Both words fill the same four values. "identity" gives them unmasked and
                // "stored" gives them as they stand in the chunk; the later line wins.
                b.masked = k == "identity";
                return Words(n, w, 4, b.identity);
            }
        } else if (b.kind == "mission") {
            if (k == "eye") return Floats(n, w, 3, b.eye);
            if (k == "target") return Floats(n, w, 3, b.target);
            if (k == "point") {
                uint32_t list = 0;
                if (w.size() < 2 || !ParseU(w[1], 2, &list)) return Fail(n, "point takes a list 0 to 2 first");
                Bytes& out = b.lists[list];
                if (list < 2) {
                    int32_t x, y, h;
                    uint32_t value;
                    // The record is 4 + 4 + 1 + 4 = 13 bytes. The heading is signed in the text
                    // and one byte in the chunk: -1 is stored as 0xFF and dumped as -1 again.
                    if (w.size() != 6 || !ParseS(w[2], INT32_MIN, INT32_MAX, &x) ||
                        !ParseS(w[3], INT32_MIN, INT32_MAX, &y) || !ParseS(w[4], -128, 127, &h) ||
                        !ParseU(w[5], 0xFFFFFFFFu, &value))
                        return Fail(n, "point 0|1 takes integers X Y, a heading -128 to 127 and a value");
                    Put32(out, uint32_t(x));
                    Put32(out, uint32_t(y));
                    Put8(out, uint32_t(h) & 0xFF);
                    Put32(out, value);
                } else {
                    float xy[2];
                    if (w.size() != 4 || !ParseF(w[2], &xy[0]) || !ParseF(w[3], &xy[1]))
                        return Fail(n, "point 2 takes numbers X Y");
                    PutF(out, xy[0]);
                    PutF(out, xy[1]);
                }
                // The count is stored in 16 bits. The bytes have already been added when this
                // fails, but the build ends here.
                if (++b.counts[list] > 0xFFFF) return Fail(n, "a list holds at most 65535 points");
                return true;
            }
        } else if (b.kind == "light") {
            if (k == "lamp") {
                int32_t x, y, z;
                uint32_t a, r, colour, code;
                // Five 32-bit values, three colour bytes and the code make the 24-byte record that
                // Known expects.
                if (w.size() != 8 || !ParseS(w[1], INT32_MIN, INT32_MAX, &x) ||
                    !ParseS(w[2], INT32_MIN, INT32_MAX, &y) || !ParseS(w[3], INT32_MIN, INT32_MAX, &z) ||
                    !ParseU(w[4], 0xFFFFFFFFu, &a) || !ParseU(w[5], 0xFFFFFFFFu, &r) ||
                    !ParseU(w[6], 0xFFFFFF, &colour) || !ParseU(w[7], 255, &code))
                    return Fail(n, "lamp takes integers X Y Z RANGEA RANGEB, a colour 0xRRGGBB and a code 0 to 255");
                Put32(b.lights, uint32_t(x));
                Put32(b.lights, uint32_t(y));
                Put32(b.lights, uint32_t(z));
                Put32(b.lights, a);
                Put32(b.lights, r);
                Put8(b.lights, colour & 0xFF); // blue, green, red
                Put8(b.lights, (colour >> 8) & 0xFF);
                Put8(b.lights, (colour >> 16) & 0xFF);
                Put8(b.lights, code);
                if (++b.lightCount > 0xFFFF) return Fail(n, "a Light chunk holds at most 65535 lights");
                return true;
            }
        } else if (b.kind == "locations") {
            if (k == "section") {
                uint32_t tag = 0;
                if (w.size() != 2 || !ParseU(w[1], 255, &tag)) return Fail(n, "section takes a tag 0 to 255");
                b.sections.push_back({tag, Bytes()});
                b.sectionCounts.push_back(0);
                return true;
            }
            if (k == "loc") {
                // A loc goes into the latest section, and back() needs one to exist.
                if (b.sections.empty()) return Fail(n, "loc comes after a section line");
                Bytes& out = b.sections.back().second;
                // The stripped form is 11 bytes: X, Y, angle, size. The angle is stored ahead of
                // the size although the line names the size first. Other encodings take four
                // floats, 16 bytes.
                if (b.encoding == 1) {
                    float xy[2];
                    uint32_t size, angle;
                    if (w.size() != 5 || !ParseF(w[1], &xy[0]) || !ParseF(w[2], &xy[1]) ||
                        !ParseU(w[3], 0xFFFF, &size) || !ParseU(w[4], 255, &angle))
                        return Fail(n, "loc takes X Y, a size 0 to 65535 and an angle 0 to 255");
                    PutF(out, xy[0]);
                    PutF(out, xy[1]);
                    Put8(out, angle);
                    Put16(out, size);
                } else {
                    float v[4];
                    if (!Floats(n, w, 4, v)) return false;
                    for (float f : v) PutF(out, f);
                }
                if (++b.sectionCounts.back() > 0xFFFF) return Fail(n, "a section holds at most 65535 records");
                return true;
            }
        } else if (b.kind == "deps") {
            if (k == "dep") {
                uint32_t id = 0;
                if (w.size() != 2 || !ParseU(w[1], 65280ull * 65280ull, &id) || !id)
                    return Fail(n, "dep takes a file id 1 to 4261478400");
                std::u16string name;
                PackedName(id, &name);
                b.names.push_back(name);
                return true;
            }
            if (k == "dep-text") {
                // Cut from the line itself so that blanks inside the name survive; those at either
                // end are removed.
                size_t at = text.find("dep-text");
                std::string rest = text.substr(at + 8);
                size_t first = rest.find_first_not_of(" \t");
                rest = first == std::string::npos ? std::string() : rest.substr(first);
                while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
                std::u16string name;
                for (char c : rest) {
                    if ((unsigned char)c < 0x20 || (unsigned char)c > 0x7E) return Fail(n, "dep-text takes printable ASCII");
                    name.push_back(char16_t(c));
                }
                if (name.empty()) return Fail(n, "dep-text takes a name");
                b.names.push_back(name);
                return true;
            }
        } else { // raw, chunk
            // hex and from both append, so a block can mix them and the bytes keep the order of
            // the lines.
            if (k == "hex") return Hex(n, w, 1, &b.bytes);
            if (k == "from") {
                if (w.size() != 2) return Fail(n, "from takes one path (without blanks)");
                // Relative to the description's folder when one is given, otherwise to the current
                // directory.
                std::string path = m_folder.empty() ? w[1] : m_folder + "/" + w[1];
                std::FILE* f = std::fopen(path.c_str(), "rb");
                // The separate flag lets the caller tell a file that cannot be opened from a
                // mistake in the description.
                if (!f) {
                    *m_fileError = true;
                    return Fail(n, "cannot read '" + w[1] + "': " + std::strerror(errno));
                }
                uint8_t buf[65536];
                size_t got;
                while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
                    // Tested before the bytes are added, against the whole block: earlier hex and
                    // from lines count towards the 1 GiB limit.
                    if (b.bytes.size() + got > (1u << 30)) {
                        std::fclose(f);
                        return Fail(n, "'" + w[1] + "' is too large");
                    }
                    b.bytes.insert(b.bytes.end(), buf, buf + got);
                }
                std::fclose(f);
                return true;
            }
        }
        return Fail(n, "'" + k + "' has no meaning in a " + b.kind + " block");
    }

    // Encodes the open block and appends it to the chunk list, so chunks come out in the order of
    // their blocks. Without an open block it succeeds and does nothing, which lets each opener
    // call it.
    bool Finish() {
        if (!m_open) return true;
        m_open = false;
        Block& b = m_block;
        Bytes out;
        if (b.kind == "terrain") {
            std::string why;
            if (!b.terrain->Finish(b.encoding, &out, &why)) return Fail(b.line, "terrain: " + why);
        } else if (b.kind == "path") {
            std::string why;
            if (!b.path->Finish(b.encoding, &out, &why)) return Fail(b.line, "path: " + why);
            if (b.encoding == 1 && b.path->ChecksumBuilt()) {
                // The chunk is pushed at the end of this method, so the present size of the list
                // is the index it will get.
                m_builtPath = int32_t(m_chunks.size());
                m_builtPathLine = b.line;
            }
        } else if (b.scene) {
            std::string why;
            if (!b.scene->Finish(b.encoding, &out, &why)) return Fail(b.line, b.kind + ": " + why);
        } else if (b.env) {
            std::string why;
            if (!b.env->Finish(&out, &why)) return Fail(b.line, "environment: " + why);
        } else if (b.kind == "zones") {
            std::string why;
            std::vector<std::string> names;
            if (!b.zones->Finish(b.encoding, &out, &names, &why)) return Fail(b.line, "zones: " + why);
            // Zones can give two chunks, the data and then its dependency list, so this branch
            // pushes them itself and returns before the common push below.
            m_chunks.push_back({b.id, out});
            if (!names.empty()) {
                // The model names, in order, as the chunk's dependency list.
                Bytes deps;
                Put32(deps, 0x29939830);
                Put8(deps, 1);
                for (const std::string& name : names) {
                    // Through uint8_t, so that a char above 0x7F is not sign-extended to 0xFFxx.
                    for (char c : name) Put16(deps, uint8_t(c));
                    Put16(deps, 0);
                }
                m_chunks.push_back({b.id | kDepsBit, deps});
            }
            return true;
        } else if (b.kind == "pathengine") {
            b.pathEngine->Finish(&out);
        } else if (b.sound) {
            b.sound->Finish(&out);
        } else if (b.occluders) {
            b.occluders->Finish(&out);
        } else if (b.kind == "props") {
            std::string why;
            if (!b.props->Finish(&out, &why)) return Fail(b.line, "props: " + why);
        } else if (b.kind == "collision") {
            // The header takes 4 + 1 + 2 + 2 = 9 bytes. Each polygon then has a count byte and its
            // 9-byte vertices.
            Put32(out, 0xFA9A8550u);
            Put8(out, 0);
            Put16(out, uint32_t(b.polygons.size()));
            Put16(out, b.vertexTotal);
            for (const auto& polygon : b.polygons) {
                Put8(out, polygon.first);
                out.insert(out.end(), polygon.second.begin(), polygon.second.end());
            }
        } else if (b.kind == "sight") {
            // The Stripped Sight chunk: header and end; the occluders are the expansion's.
            Put32(out, 0x53474854u);
            Put32(out, 2);
            Put8(out, 0xFF);
        } else if (b.kind == "header") {
            Put32(out, b.magic);
            Put32(out, b.version);
        } else if (b.kind == "params") {
            uint32_t mask = 0;
            if (b.masked) {
                // The mask comes from the packed file id, so identity cannot be written without
                // one.
                if (!m_file) return Fail(b.line, "identity needs the file id (a file line before the block)");
                std::u16string name;
                PackedName(m_file, &name);
                wchar_t w[3] = {wchar_t(name[0]), wchar_t(name[1]), 0};
                // Hashes the two-character name and, from w + 1, its second character alone; the
                // second hash is shifted by one before the XOR.
                mask = StrHashIW(w) ^ (StrHashIW(w + 1) << 1);
            }
            Put32(out, 0x5943EEEF);
            Put8(out, 2);
            for (float f : b.rect) PutF(out, f);
            Put32(out, b.flags);
            // The mask stays 0 for "stored", so the XOR leaves those words as they were typed.
            for (uint32_t v : b.identity) Put32(out, v ^ mask);
        } else if (b.kind == "mission") {
            Put32(out, 0x40010020);
            Put8(out, 10);
            for (float f : b.eye) PutF(out, f);
            for (float f : b.target) PutF(out, f);
            for (int l = 0; l < 3; ++l) {
                Put16(out, b.counts[l]);
                out.insert(out.end(), b.lists[l].begin(), b.lists[l].end());
            }
        } else if (b.kind == "light") {
            Put32(out, 0x4554494C);
            Put8(out, 2);
            Put16(out, b.lightCount);
            out.insert(out.end(), b.lights.begin(), b.lights.end());
        } else if (b.kind == "locations") {
            Put32(out, 0x090923F8);
            Put32(out, 0);
            // All encodings but stripped put a 32-bit length after each tag. It covers the count
            // and the records: three 16-byte records give 2 + 48 = 50.
            const bool lengths = b.encoding != 1;
            for (size_t i = 0; i < b.sections.size(); ++i) {
                Put8(out, b.sections[i].first);
                if (lengths) Put32(out, uint32_t(2 + b.sections[i].second.size()));
                Put16(out, b.sectionCounts[i]);
                out.insert(out.end(), b.sections[i].second.begin(), b.sections[i].second.end());
            }
            Put8(out, 255);
            // The end tag carries a length too in that form, and it is zero.
            if (lengths) Put32(out, 0);
        } else if (b.kind == "deps") {
            Put32(out, 0x29939830);
            Put8(out, 1);
            // Names are 16-bit characters, each name closed by a zero; there is no count, so the
            // list ends with the chunk.
            for (auto& name : b.names) {
                for (char16_t c : name) Put16(out, c);
                Put16(out, 0);
            }
        } else {
            out = b.bytes;
        }
        m_chunks.push_back({b.id, out});
        return true;
    }

    std::string m_folder;
    std::string* m_error;
    bool* m_fileError;
    uint32_t m_riff = 3;
    // 0 means that no file line has been read; valid ids start at 1.
    uint32_t m_file = 0;
    bool m_open = false;
    Block m_block;
    // Pairs of chunk id and payload in file order.
    std::vector<std::pair<uint32_t, Bytes>> m_chunks;
    // An index into m_chunks, or -1 when no checksum has to be filled in. It stays valid because
    // chunks are only appended.
    int32_t m_builtPath = -1; // the Stripped Path chunk whose checksum the expansion gives
    uint32_t m_builtPathLine = 0;
    Bytes m_trailing;
};

// 32 bytes to a line, as one word of up to 64 digits that Hex reads back. No bytes give no line.
std::string HexLines(const uint8_t* p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i += 32) {
        s += "  hex ";
        for (size_t j = i; j < n && j < i + 32; ++j) {
            char h[3];
            std::snprintf(h, sizeof h, "%02x", p[j]);
            s += h;
        }
        s += "\n";
    }
    return s;
}

// The description of a known chunk, or empty when its bytes have no such form.
std::string Known(uint32_t id, const uint8_t* p, size_t n) {
    // The reverse of the id a block opener builds: 24 bits of type, the dependency bit and the
    // encoding at the top.
    const uint32_t type = id & 0xFFFFFF, enc = id >> 28;
    const bool deps = (id & kDepsBit) != 0;
    // Bits 25 to 27 have no place in the block statements, and encodings above 2 have no name.
    if ((id & 0x0E000000) || enc > 2) return std::string();
    const std::string e = kEncodingNames[enc];
    std::string s;
    if (deps) {
        if (n < 5 || Get32(p) != 0x29939830 || p[4] != 1 || (n - 5) % 2) return std::string();
        s = "deps " + std::to_string(type) + " " + e + "\n";
        std::u16string name;
        for (size_t at = 5; at < n; at += 2) {
            char16_t c = char16_t(Get16(p + at));
            if (c) {
                name.push_back(c);
                continue;
            }
            // Both characters at 256 or above mark a packed file id; other names must pass as
            // text.
            if (name.size() == 2 && name[0] >= 256 && name[1] >= 256 && name[0] < 256 + 65280 && name[1] < 256 + 65280) {
                // Undoes PackedName: characters 256 and 257 give 1 * 65280 + 0 + 1 = 65281.
                uint32_t fid = uint32_t(name[1] - 256) * 65280 + uint32_t(name[0] - 256) + 1;
                s += "  dep " + Hex32(fid) + "\n";
            } else {
                std::string t;
                for (char16_t ch : name) {
                    // Stricter than dep-text itself: a name holding a blank is not described here
                    // and the chunk falls back to hex.
                    if (ch < 0x21 || ch > 0x7E) return std::string();
                    t.push_back(char(ch));
                }
                if (t.empty()) return std::string();
                s += "  dep-text " + t + "\n";
            }
            name.clear();
        }
        // A name still pending means the last one has no closing zero, which a deps block could
        // not write.
        return name.empty() ? s : std::string();
    }
    switch (type) {
    case 2:
        return TrnDescDump(enc, p, n);
    case 8:
        return PathDescDump(enc, p, n);
    case 6:
    case 16:
    case 19:
    case 20:
        return SceneDescDump(type, enc, p, n);
    case 3:
        return ZnDescDump(enc, p, n);
    case 9:
        return EnvDescDump(enc, p, n);
    case 22:
        return PeDescDump(enc, p, n);
    case 18:
        return SoundDescDump(enc, p, n);
    case 21:
        return OccludersDescDump(enc, p, n);
    case 4:
        return PrDescDump(enc, p, n);
    case 0:
        if (n != 8) return std::string();
        s = "header " + e + "\n";
        // Only values that differ from the defaults in Block get a line; the builder fills in the
        // others.
        if (Get32(p) != 0x39871124) s += "  magic " + Hex32(Get32(p)) + "\n";
        if (Get32(p + 4) != 3) s += "  version " + std::to_string(Get32(p + 4)) + "\n";
        return s;
    case 12:
        // 4 + 1 + 16 + 4 + 16 = 41 bytes, the fixed size Finish writes.
        if (n != 41 || Get32(p) != 0x5943EEEF || p[4] != 2) return std::string();
        s = "params " + e + "\n  rect " + Num(GetF(p + 5)) + " " + Num(GetF(p + 9)) + " " + Num(GetF(p + 13)) + " " +
            Num(GetF(p + 17)) + "\n  flags " + Hex32(Get32(p + 21)) + "\n  stored";
        // Printed as stored, because removing the mask would take the file id, which the chunk
        // does not hold.
        for (int i = 0; i < 4; ++i) s += " " + Hex32(Get32(p + 25 + 4 * i));
        return s + "\n";
    case 7: {
        // The smallest chunk is 4 + 1 + 24 bytes and three empty 2-byte counts: 35.
        if (n < 35 || Get32(p) != 0x40010020 || p[4] != 10) return std::string();
        s = "mission " + e + "\n  eye " + Num(GetF(p + 5)) + " " + Num(GetF(p + 9)) + " " + Num(GetF(p + 13)) +
            "\n  target " + Num(GetF(p + 17)) + " " + Num(GetF(p + 21)) + " " + Num(GetF(p + 25)) + "\n";
        size_t at = 29;
        for (int l = 0; l < 3; ++l) {
            if (n - at < 2) return std::string();
            uint32_t count = Get16(p + at);
            at += 2;
            size_t rec = l < 2 ? 13 : 8;
            // Each check keeps at from passing n, so the subtraction n - at cannot wrap.
            if ((n - at) < count * rec) return std::string();
            for (uint32_t k = 0; k < count; ++k, at += rec) {
                const uint8_t* r = p + at;
                if (l < 2)
                    s += "  point " + std::to_string(l) + " " + std::to_string(int32_t(Get32(r))) + " " +
                         std::to_string(int32_t(Get32(r + 4))) + " " + std::to_string(int(int8_t(r[8]))) + " " +
                         std::to_string(Get32(r + 9)) + "\n";
                else
                    s += "  point 2 " + Num(GetF(r)) + " " + Num(GetF(r + 4)) + "\n";
            }
        }
        // Bytes left over would be lost in the text, so they make the chunk unknown.
        return at == n ? s : std::string();
    }
    case 15: {
        if (n < 7 || Get32(p) != 0x4554494C || p[4] != 2) return std::string();
        uint32_t count = Get16(p + 5);
        if (n != 7 + 24 * size_t(count)) return std::string();
        s = "light " + e + "\n";
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t* r = p + 7 + 24 * k;
            s += "  lamp " + std::to_string(int32_t(Get32(r))) + " " + std::to_string(int32_t(Get32(r + 4))) + " " +
                 std::to_string(int32_t(Get32(r + 8))) + " " + std::to_string(Get32(r + 12)) + " " +
                 std::to_string(Get32(r + 16)) + " " + Hex32(uint32_t(r[20]) | uint32_t(r[21]) << 8 | uint32_t(r[22]) << 16) +
                 " " + std::to_string(r[23]) + "\n";
        }
        return s;
    }
    case 10: {
        if (n < 8 || Get32(p) != 0x090923F8 || Get32(p + 4) != 0) return std::string();
        s = "locations " + e + "\n";
        const bool lengths = enc != 1;
        size_t at = 8;
        for (;;) {
            if (n - at < (lengths ? 5u : 1u)) return std::string();
            uint32_t tag = p[at];
            // The stored length is stepped over without a test. A value that differs from what
            // Finish works out shows up when MapDescDump compares the rebuilt bytes.
            at += lengths ? 5 : 1;
            if (tag == 255) break;
            if (n - at < 2) return std::string();
            uint32_t count = Get16(p + at);
            at += 2;
            size_t rec = lengths ? 16 : 11;
            if ((n - at) < count * rec) return std::string();
            // The tag is printed as a number; 255 never gets here, as it ends the loop above.
            s += "  section " + std::to_string(tag) + "\n";
            for (uint32_t k = 0; k < count; ++k, at += rec) {
                const uint8_t* r = p + at;
                if (lengths)
                    s += "  loc " + Num(GetF(r)) + " " + Num(GetF(r + 4)) + " " + Num(GetF(r + 8)) + " " +
                         Num(GetF(r + 12)) + "\n";
                else
                    s += "  loc " + Num(GetF(r)) + " " + Num(GetF(r + 4)) + " " + std::to_string(Get16(r + 9)) + " " +
                         std::to_string(r[8]) + "\n";
            }
        }
        return at == n ? s : std::string();
    }
    default:
        return std::string();
    }
}

} // namespace

bool MapDescBuild(const std::string& text, const std::string& folder, std::vector<uint8_t>* out, std::string* error,
                  bool* fileError) {
    *fileError = false;
    // A new Builder for each call, so nothing carries over between descriptions. The bytes in out
    // count only when the result is true.
    Builder b(folder, error, fileError);
    return b.Run(text, out);
}

bool MapDescDump(const uint8_t* data, size_t size, std::string* text, std::string* error) {
    // Five bytes are the shortest file: the magic and the container type, with no chunks.
    if (size < 5 || std::memcmp(data, "ffqt", 4) != 0) {
        *error = "it does not start with a chunk container header";
        return false;
    }
    std::string s = "# map file: container type " + std::to_string(data[4]) + "\nriff " + std::to_string(data[4]) + "\n";
    size_t at = 5;
    // Needs a full chunk header. The position never passes the size, so the subtraction cannot
    // wrap.
    while (size - at >= 8) {
        const uint32_t id = Get32(data + at), n = Get32(data + at + 4);
        if (n > size - at - 8) {
            *error = "the chunk at offset " + std::to_string(at) + " runs past the end of the file";
            return false;
        }
        const uint8_t* p = data + at + 8;
        const uint32_t type = id & 0xFFFFFF, enc = id >> 28;
        const bool deps = (id & kDepsBit) != 0;
        s += "# chunk " + std::to_string(type) + " \"" + (type < 23 ? kTypeNames[type] : "unknown") + "\", " +
             (enc < 3 ? kEncodingNames[enc] : "encoding " + std::to_string(enc)) + ", " +
             (deps ? "dependencies" : "data") + ", " + std::to_string(n) + " bytes\n";
        if (type == 8 && enc == 2 && !deps) s += PathDescNotes(p, n);
        std::string known = Known(id, p, n);
        if (!known.empty()) {
            // Only a description that builds the same bytes is used.
            std::string check = "riff 3\n" + known, err;
            std::vector<uint8_t> rebuilt;
            bool fileError = false;
            // The container type of the trial build does not matter, as only the chunk is
            // compared. It follows the 5-byte file header: id at 5, length at 9, data at 13. The
            // size test comes first, so memcmp stays inside the rebuilt bytes, and a text that
            // yields a second chunk is turned down.
            if (!MapDescBuild(check, std::string(), &rebuilt, &err, &fileError) || rebuilt.size() != 5 + 8 + size_t(n) ||
                std::memcmp(rebuilt.data() + 13, p, n) != 0 || Get32(rebuilt.data() + 5) != id)
                known.clear();
        }
        // Without a usable description the bytes go out as hex. Ids with any of bits 25 to 27 set
        // need the chunk statement, since raw can only express a type, the dependency bit and an
        // encoding.
        if (!known.empty())
            s += known;
        else if ((id & 0x0E000000) || enc > 15)
            s += "chunk " + Hex32(id) + "\n" + HexLines(p, n);
        else
            s += "raw " + std::to_string(type) + " " + (enc < 3 ? kEncodingNames[enc] : std::to_string(enc)) +
                 (deps ? " deps" : "") + "\n" + HexLines(p, n);
        at += 8 + size_t(n);
    }
    if (at < size) {
        std::string t = HexLines(data + at, size - at);
        // Fewer than 8 bytes are left, so HexLines gives a single line. Its "  hex" is replaced by
        // the keyword: "  hex 0102" becomes "trailing 0102".
        s += "trailing" + t.substr(t.find("hex") + 3);
    }
    *text = s;
    return true;
}
