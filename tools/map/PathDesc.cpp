/*
 * Turns the lines of a path block into a Path chunk, and turns such chunks back into text. Field
 * is called per line and gathers values in PathDescData. Finish then writes the Stripped form
 * directly, or hands the gathered geometry together with a Stripped chunk to the engine's
 * PathBloat for the Bloated form. In the other direction PathDescDump prints a Stripped chunk as
 * lines Field accepts, while PathDescNotes walks a Bloated chunk and prints comment lines only.
 * Encoding 1 means stripped and 2 bloated throughout.
 */
#include "tools/map/PathDesc.h"
#include "tools/map/DescBytes.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/PathApi.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace mapdesc;

namespace {

// Nine significant digits are enough for a float to survive the trip to text and back, so a dumped
// seed parses to the same bits.
std::string Num(float f) {
    char s[32];
    std::snprintf(s, sizeof s, "%.9g", double(f));
    return s;
}
std::string Hex(uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%x", unsigned(v));
    return s;
}

// Base 0 takes decimal and 0x hex, and reads a leading zero as octal, so "010" gives 8. Signs are
// refused up front because strtoull would accept "-1" and wrap it to a huge value. On failure the
// output keeps its old value.
bool ParseU(const std::string& s, uint64_t max, uint32_t* out) {
    if (s.empty() || s[0] == '-' || s[0] == '+') return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a leftover value would
    // refuse a good number.
    errno = 0;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (errno || *end || v > max) return false;
    *out = uint32_t(v);
    return true;
}
bool ParseF(const std::string& s, float* out) {
    // An empty string would otherwise pass: strtof converts nothing, end stays on the terminator
    // and the value is 0.
    if (s.empty()) return false;
    char* end = nullptr;
    float v = std::strtof(s.c_str(), &end);
    // The finite test also catches numbers too large for a float, which strtof returns as
    // infinity, besides a typed "inf" or "nan".
    if (*end || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Puts the end with the larger y first, or the larger x when the y values are equal, so the order
// in which the points were typed does not matter. From (0, 0) to (10, 0) the ends are swapped:
// first end (10, 0), second end (0, 0), difference (-10, 0). The differences are taken in double,
// after the swap.
PathBuildSegment Segment(float ax, float ay, float bx, float by, uint16_t portal, int16_t plane) {
    double ux = ax, uy = ay, lx = bx, ly = by;
    if (ly > uy || (ly == uy && lx > ux)) {
        std::swap(ux, lx);
        std::swap(uy, ly);
    }
    return {ux, uy, lx, ly, lx - ux, ly - uy, plane, portal};
}

// The engine's log lines of a bloat, for the failure message.
std::string s_log;
// Joins the messages with "; " and replaces characters outside printable ASCII with '?', so the
// result fits in one line of error text.
void Sink(int level, const wchar_t* text) {
    if (level < LogProblem) return;
    if (!s_log.empty()) s_log += "; ";
    for (const wchar_t* p = text; *p; ++p) s_log += (*p >= 0x20 && *p < 0x7F) ? char(*p) : '?';
}

} // namespace

// Everything the lines of one block have set so far. The defaults describe a block with no lines:
// plane 0 exists from the start, with prop 0 and no portals.
struct PathDescData {
    uint32_t stamp = 1;
    uint32_t checksum = 0;
    uint32_t checksumByte = 0;
    bool checksumBuilt = false;
    std::vector<float> seeds; // x, y of the chunk's seed points
    Rect rect = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};
    // The plane that following seed, wall, line and portal lines belong to. planeProps and
    // portalsInPlane hold one entry per plane, so they must grow together with it.
    int16_t plane = 0;
    std::vector<uint16_t> planeProps = {0};
    // Tells an empty props line, which gives an empty list, from no props line at all, where the
    // planes' own props are used.
    bool propsGiven = false;
    std::vector<uint16_t> props;
    std::vector<PathBuildSegment> segments;
    std::vector<PathBuildPortalDef> portals;
    std::vector<PathBuildSeed> buildSeeds;
    std::vector<uint16_t> portalsInPlane = {0};
    std::vector<PathObstacleCircle> obstacles;

    // Writes the whole Stripped chunk. The checksum is a parameter rather than the stored field
    // because Finish may need the same chunk with a value learned from a first expansion.
    Bytes Stripped(uint32_t sum) const {
        Bytes b;
        Put32(b, PathMagic);
        Put8(b, PathVersion);
        Put32(b, stamp);
        Put8(b, PathSectionSeedPoints);
        Put16(b, uint32_t(seeds.size() / 2));
        for (float f : seeds) PutF(b, f);
        Put8(b, PathSectionChecksum);
        Put32(b, sum);
        Put8(b, checksumByte);
        Put8(b, PathSectionEnd);
        return b;
    }
};

// The constructor and destructor stand below PathDescData because creating and destroying it need
// the complete type.
PathDescBlock::PathDescBlock() : m_data(new PathDescData()) {}
PathDescBlock::~PathDescBlock() = default;

bool PathDescBlock::ChecksumBuilt() const { return m_data->checksumBuilt; }

// Takes one line split into words, with the keyword in w[0], so w must not be empty. Lines act in
// the order given, since a plane line changes where later geometry goes. On false the block may
// already hold part of the line's values.
bool PathDescBlock::Field(uint32_t encoding, const std::vector<std::string>& w, std::string* error) {
    PathDescData& d = *m_data;
    const std::string& k = w[0];
    auto fail = [&](const std::string& why) {
        *error = why;
        return false;
    };
    auto floats = [&](size_t n, float* out) {
        if (w.size() != n + 1) return fail(k + " takes " + std::to_string(n) + " numbers");
        for (size_t i = 0; i < n; ++i)
            if (!ParseF(w[i + 1], &out[i])) return fail("'" + w[i + 1] + "' is not a finite number");
        return true;
    };
    if (k == "stamp") {
        if (w.size() != 2 || !ParseU(w[1], 0xFFFFFFFFu, &d.stamp)) return fail("stamp takes a 32-bit number");
        return true;
    }
    if (k == "seed") {
        float xy[2];
        if (!floats(2, xy)) return false;
        // Only seeds of plane 0 go into the Stripped chunk's seed section; the builder gets those
        // of all planes, tagged with their plane. The section's count is 16 bits wide, hence the
        // limit.
        if (d.plane == 0) {
            d.seeds.push_back(xy[0]);
            d.seeds.push_back(xy[1]);
            if (d.seeds.size() / 2 > 0xFFFF) return fail("a chunk holds at most 65535 seed points");
        }
        d.buildSeeds.push_back({xy[0], xy[1], d.plane});
        return true;
    }
    // The last checksum line wins: a number cancels an earlier "built". When the optional byte is
    // left out, the byte from an earlier line stays.
    if (k == "checksum") {
        if (w.size() == 2 && w[1] == "built") {
            d.checksumBuilt = true;
            return true;
        }
        if ((w.size() != 2 && w.size() != 3) || !ParseU(w[1], 0xFFFFFFFFu, &d.checksum) ||
            (w.size() == 3 && !ParseU(w[2], 255, &d.checksumByte)))
            return fail(encoding == 2 ? "checksum takes a 32-bit number, a byte or 'built'"
                                      : "checksum takes a 32-bit number and a byte, or 'built'");
        d.checksumBuilt = false;
        return true;
    }
    // The keywords below describe built geometry, which a Stripped chunk does not carry.
    if (encoding != 2) return fail("'" + k + "' has no meaning in a stripped path block");
    // Fills the four floats of the rectangle through a pointer to the first, so this depends on
    // left, top, right and bottom lying next to each other in that order.
    if (k == "rect") return floats(4, &d.rect.left);
    if (k == "plane") {
        uint32_t prop = 0;
        if (w.size() != 2 || !ParseU(w[1], 0xFFFF, &prop)) return fail("plane takes a prop index 0 to 65535");
        // The plane number is a signed 16-bit value, so the increment must stop at 32767.
        if (d.plane == 0x7FFF) return fail("too many planes");
        ++d.plane;
        d.planeProps.push_back(uint16_t(prop));
        d.portalsInPlane.push_back(0);
        return true;
    }
    if (k == "wall" || k == "line") {
        const bool closed = k == "wall";
        if (w.size() < (closed ? 7u : 5u) || (w.size() - 1) % 2)
            return fail(closed ? "wall takes three or more points X Y" : "line takes two or more points X Y");
        std::vector<float> v(w.size() - 1);
        for (size_t i = 0; i < v.size(); ++i)
            if (!ParseF(w[i + 1], &v[i])) return fail("'" + w[i + 1] + "' is not a finite number");
        const size_t n = v.size() / 2;
        // A wall of n points gives n segments, the last one joining the last point to the first
        // through the modulo; a line gives n - 1. Four points make 4 segments as a wall and 3 as a
        // line. A wall whose last point repeats its first is refused by the zero length test.
        for (size_t i = 0; i < (closed ? n : n - 1); ++i) {
            const size_t j = (i + 1) % n;
            if (v[2 * i] == v[2 * j] && v[2 * i + 1] == v[2 * j + 1]) return fail(k + " repeats a point");
            d.segments.push_back(Segment(v[2 * i], v[2 * i + 1], v[2 * j], v[2 * j + 1], PathNoPortal, d.plane));
        }
        return true;
    }
    if (k == "portal") {
        float v[4];
        uint32_t other = 0, pair = 0, sides = 0;
        if (w.size() != 8) return fail("portal takes X1 Y1 X2 Y2 OTHER PAIR SIDES");
        for (int i = 0; i < 4; ++i)
            if (!ParseF(w[i + 1], &v[i])) return fail("'" + w[i + 1] + "' is not a finite number");
        if (!ParseU(w[5], 0x7FFF, &other) || !ParseU(w[6], 0x7FFF, &pair) || !ParseU(w[7], 3, &sides))
            return fail("portal takes a plane and a pair id 0 to 32767 and side flags 0 to 3");
        if (v[0] == v[2] && v[1] == v[3]) return fail("portal has no length");
        // Portals are numbered from 0 again on each plane, and the segment carries that number,
        // while the definitions go into one list in the order typed. The limit makes 0xFFFD the
        // highest number handed out.
        uint16_t& count = d.portalsInPlane.back();
        if (count == 0xFFFE) return fail("too many portals on a plane");
        d.segments.push_back(Segment(v[0], v[1], v[2], v[3], count++, d.plane));
        PathBuildPortalDef def{};
        def.plane = d.plane;
        def.otherPlane = int16_t(other);
        def.pairId = int16_t(pair);
        def.sideFlags = uint8_t(sides);
        d.portals.push_back(def);
        return true;
    }
    if (k == "props") {
        d.propsGiven = true;
        // A later props line replaces the earlier list instead of adding to it.
        d.props.clear();
        for (size_t i = 1; i < w.size(); ++i) {
            uint32_t v = 0;
            if (!ParseU(w[i], 0xFFFF, &v)) return fail("props takes prop indices 0 to 65535");
            d.props.push_back(uint16_t(v));
        }
        return true;
    }
    if (k == "obstacle") {
        float v[3];
        if (!floats(3, v)) return false;
        d.obstacles.push_back({v[0], v[1], v[2]});
        return true;
    }
    return fail("'" + k + "' has no meaning in a path block");
}

// Call after the last Field. A stripped block is written with the stored checksum even when
// "built" was asked for; ChecksumBuilt lets the caller find that out and supply the value.
bool PathDescBlock::Finish(uint32_t encoding, std::vector<uint8_t>* out, std::string* error) {
    PathDescData& d = *m_data;
    if (encoding == 1) {
        *out = d.Stripped(d.checksum);
        return true;
    }
    if (encoding != 2) {
        *error = "a path block is stripped or bloated";
        return false;
    }
    // The segments of each plane must be there in plane order; a plane with none is refused
    // by the builder's plane writer, which the tool leaves to tell.
    const std::vector<uint16_t>& props = d.propsGiven ? d.props : d.planeProps;
    // The input borrows the vectors' storage, so they must not change until the last PathBloat
    // call has returned.
    PathBloatInput input{};
    input.mapRect = d.rect;
    input.build.segmentCount = uint32_t(d.segments.size());
    input.build.segments = d.segments.data();
    input.build.portalCount = uint32_t(d.portals.size());
    input.build.portals = d.portals.data();
    input.build.seedCount = uint32_t(d.buildSeeds.size());
    input.build.seeds = d.buildSeeds.data();
    input.build.propCount = uint32_t(props.size());
    input.build.props = props.data();
    input.obstacleCount = uint32_t(d.obstacles.size());
    input.obstacles = d.obstacles.data();
    uint32_t sum = d.checksum;
    // With "checksum built" the first pass runs on the stored checksum just to learn the real one
    // from input.checksum, and the second expands a chunk that carries it. Each pass overwrites
    // the output, so the last one remains.
    for (int pass = 0; pass < (d.checksumBuilt ? 2 : 1); ++pass) {
        const Bytes stripped = d.Stripped(sum);
        Array<uint8_t> bloated;
        s_log.clear();
        // The sink is attached only around the call and the log is cleared first, so the error
        // text holds messages of this pass alone.
        LogAddSink(&Sink);
        const uint32_t ok = PathBloat(uint32_t(stripped.size()), stripped.data(), &input, nullptr, &bloated);
        LogRemoveSink(&Sink);
        if (!ok) {
            *error = "the path map does not build: " + s_log;
            return false;
        }
        sum = input.checksum;
        out->assign(bloated.Data(), bloated.Data() + bloated.Count());
    }
    return true;
}

// Returns an empty string unless the bytes match the exact layout Stripped writes, with nothing
// left over. The smallest chunk is 19 bytes: 9 of magic, version and stamp, 3 of seed tag and
// count, 6 of checksum section and 1 end tag.
std::string PathDescDump(uint32_t encoding, const uint8_t* p, size_t n) {
    if (encoding != 1 || n < 9 + 3 + 6 + 1 || Get32(p) != PathMagic || p[4] != PathVersion) return std::string();
    std::string s = "path stripped\n  stamp " + std::to_string(Get32(p + 5)) + "\n";
    size_t at = 9;
    if (p[at] != PathSectionSeedPoints) return std::string();
    const uint32_t count = Get16(p + at + 1);
    at += 3;
    // Checked before the seeds are read: 8 bytes for each, then the 7 bytes of checksum section
    // and end tag. Two seeds therefore make a chunk of 12 + 16 + 7 = 35 bytes.
    if ((n - at) < size_t(count) * 8 + 7) return std::string();
    for (uint32_t i = 0; i < count; ++i, at += 8) s += "  seed " + Num(GetF(p + at)) + " " + Num(GetF(p + at + 4)) + "\n";
    if (n - at != 7 || p[at] != PathSectionChecksum || p[at + 6] != PathSectionEnd) return std::string();
    s += "  checksum " + Hex(Get32(p + at + 1)) + " " + std::to_string(p[at + 5]) + "\n";
    return s;
}

namespace {

// A reader of the Bloated form of its own, for the notes.
struct NoteReader {
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    // Checks for a 5-byte section head, a tag byte and a 32-bit length, and that the body fits in
    // the chunk. On success the position is at the body, and the caller must add the length to
    // move on. The position never passes n, which keeps the unsigned subtractions from wrapping.
    bool Section(uint32_t tag, size_t* length) {
        if (n - at < 5 || p[at] != tag) return false;
        const size_t len = Get32(p + at + 1);
        if (len > n - at - 5) return false;
        at += 5;
        *length = len;
        return true;
    }
};

} // namespace

// Unlike the Stripped form, the version here is 32 bits wide, so the first section starts at byte
// 12. When a check fails, the notes gathered so far are returned with a line naming the place.
std::string PathDescNotes(const uint8_t* p, size_t n) {
    NoteReader r{p, n};
    if (n < 12 || Get32(p) != PathMagic || Get32(p + 4) != PathVersion) return "# path: not a Bloated path chunk\n";
    std::string s = "# path stamp " + std::to_string(Get32(p + 8)) + "\n";
    r.at = 12;
    size_t len = 0;
    auto stop = [&](const char* where) { return s + "# path: the chunk stops making sense at " + where + "\n"; };
    if (!r.Section(PathSectionSeedPoints, &len) || len < 2 || len != 2 + 8 * size_t(Get16(p + r.at)))
        return stop("the seed points");
    s += "# path seed points " + std::to_string(Get16(p + r.at)) + "\n";
    r.at += len;
    if (!r.Section(PathSectionPlanes, &len) || len < 4) return stop("the planes");
    const size_t planesEnd = r.at + len;
    const uint32_t planes = Get32(p + r.at);
    r.at += 4;
    // The order in which the runs of each plane must appear. Tag 0 comes first and holds the eight
    // 32-bit counts that are printed; the other runs are skipped by their length.
    static const uint32_t kTags[10] = {0, 11, 1, 2, 3, 4, 5, 6, 10, 9};
    for (uint32_t i = 0; i < planes; ++i) {
        uint32_t counts[8] = {};
        for (uint32_t t : kTags) {
            // A run may fit in the chunk and still reach past the planes section, so it is also
            // held against that section's end.
            if (!r.Section(t, &len) || r.at + len > planesEnd) return stop("a plane run");
            if (t == 0) {
                if (len != 32) return stop("a plane's counts");
                for (int k = 0; k < 8; ++k) counts[k] = Get32(p + r.at + 4 * k);
            }
            r.at += len;
        }
        s += "# path plane " + std::to_string(i) + ": seeds " + std::to_string(counts[0]) + ", vertices " +
             std::to_string(counts[1]) + ", trapezoids " + std::to_string(counts[2]) + ", segment nodes " +
             std::to_string(counts[3]) + ", point nodes " + std::to_string(counts[4]) + ", leaves " +
             std::to_string(counts[5]) + ", portals " + std::to_string(counts[6]) + ", portal entries " +
             std::to_string(counts[7]) + "\n";
    }
    if (r.at != planesEnd) return stop("the end of the planes");
    if (!r.Section(PathSectionPropList, &len) || len < 2 || len != 2 + 2 * size_t(Get16(p + r.at)))
        return stop("the prop list");
    s += "# path props";
    for (uint32_t i = 0, m = Get16(p + r.at); i < m; ++i) s += " " + std::to_string(Get16(p + r.at + 2 + 2 * i));
    s += "\n";
    r.at += len;
    if (!r.Section(PathSectionObstacles, &len) || len < 6) return stop("the obstacle grid");
    const uint32_t columns = Get16(p + r.at), rows = Get16(p + r.at + 2), total = Get16(p + r.at + 4);
    // The body is a 6-byte head, 3 bytes per cell and 12 per circle: a 2 x 2 grid with one circle
    // entry takes 6 + 12 + 12 = 30 bytes. The exact match is what allows the loops below to read
    // without further checks.
    if (len != 6 + 3 * size_t(columns) * rows + 12 * size_t(total)) return stop("the obstacle grid");
    s += "# path obstacle grid " + std::to_string(columns) + " x " + std::to_string(rows) + ", " +
         std::to_string(total) + " circle entries\n";
    for (uint32_t c = 0; c < columns * rows; ++c) {
        // A cell is a byte with its number of circles and a 16-bit index of the first; empty cells
        // are not printed. Cells run row by row, so with 4 columns cell 6 is column 2, row 1.
        const uint8_t* cell = p + r.at + 6 + 3 * c;
        if (cell[0])
            s += "# path cell " + std::to_string(c % columns) + " " + std::to_string(c / columns) + ": " +
                 std::to_string(cell[0]) + " from " + std::to_string(Get16(cell + 1)) + "\n";
    }
    const uint8_t* circles = p + r.at + 6 + 3 * size_t(columns) * rows;
    for (uint32_t i = 0; i < total; ++i)
        s += "# path circle " + std::to_string(i) + ": " + Num(GetF(circles + 12 * i)) + " " +
             Num(GetF(circles + 12 * i + 4)) + " " + Num(GetF(circles + 12 * i + 8)) + "\n";
    r.at += len;
    if (!r.Section(PathSectionChecksum, &len) || len < 5) return stop("the checksum");
    s += "# path checksum " + Hex(Get32(p + r.at)) + ", stale " + std::to_string(p[r.at + 4]) + "\n";
    r.at += len;
    if (!r.Section(PathSectionEnd, &len)) return stop("the end section");
    return s;
}
