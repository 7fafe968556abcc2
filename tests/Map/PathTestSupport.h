// Tests: building path planes and reading their sections back.
#pragma once

#include "Engine/Map/PathBuild.h"
#include "Engine/Services/MsChunk.h"
#include "tests/support/HvFuzz.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace PathTest {

inline PathBuildSegment Seg(double ax, double ay, double bx, double by, uint16_t portal = PathNoPortal, int16_t plane = 0) {
    PathPoint a = {ax, ay}, b = {bx, by};
    if (IPath::PathAbove(b, a)) std::swap(a, b);
    return {a.x, a.y, b.x, b.y, b.x - a.x, b.y - a.y, plane, portal};
}

// A closed polygon of walls through the points.
inline void Ring(std::vector<PathBuildSegment>* out, const std::vector<PathPoint>& pts, int16_t plane = 0) {
    for (size_t i = 0; i < pts.size(); ++i) {
        const PathPoint& a = pts[i];
        const PathPoint& b = pts[(i + 1) % pts.size()];
        out->push_back(Seg(a.x, a.y, b.x, b.y, PathNoPortal, plane));
    }
}
inline void Box(std::vector<PathBuildSegment>* out, double x0, double y0, double x1, double y1, int16_t plane = 0) {
    Ring(out, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, plane);
}

#pragma pack(push, 1)
struct TrapRecord {
    int32_t upper[2], lower[2];
    uint16_t leftPortal, rightPortal;
    float topY, bottomY, topLeftX, topRightX, bottomLeftX, bottomRightX;
};
struct SegRecord {
    int32_t upper, lower, left, right;
};
struct PointRecord {
    int32_t vertex, upper, lower;
};
struct PortalRecord {
    uint16_t count, start, otherPlane, pairId;
    uint8_t flags;
};
#pragma pack(pop)
static_assert(sizeof(TrapRecord) == 44 && sizeof(SegRecord) == 16 && sizeof(PointRecord) == 12 &&
              sizeof(PortalRecord) == 9, "record sizes");

struct Run {
    uint32_t counts[8] = {};
    std::vector<float> seeds, vertices;
    std::vector<TrapRecord> trapezoids;
    uint8_t rootKind = 0xFF;
    std::vector<SegRecord> segments;
    std::vector<PointRecord> points;
    std::vector<int32_t> leaves, portalList;
    std::vector<PortalRecord> portals;
};

template <class T>
inline bool ReadRecords(const uint8_t** cur, const uint8_t* end, uint32_t tag, uint32_t count, std::vector<T>* out,
                        uint32_t size = sizeof(T)) {
    uint32_t len = 0;
    if (!MsChunkRead(MsEncodingBloated, cur, end, tag, &len)) return false;
    if (len != static_cast<uint64_t>(count) * size) return false;
    out->resize(len / sizeof(T));
    if (len) std::memcpy(out->data(), *cur, len);
    *cur += len;
    return true;
}

// Reads one plane run in the Bloated encoding; false when a section is missing or its
// length disagrees with its count.
inline bool ReadRun(const uint8_t** cur, const uint8_t* end, Run* run) {
    uint32_t len = 0;
    if (!MsChunkRead(MsEncodingBloated, cur, end, 0, &len) || len != 32) return false;
    std::memcpy(run->counts, *cur, 32);
    *cur += 32;
    const uint32_t* c = run->counts;
    if (!ReadRecords(cur, end, 11, c[0], &run->seeds, 8)) return false;
    if (!ReadRecords(cur, end, 1, c[1], &run->vertices, 8)) return false;
    if (!ReadRecords(cur, end, 2, c[2], &run->trapezoids)) return false;
    std::vector<uint8_t> kind;
    if (!ReadRecords(cur, end, 3, 1, &kind)) return false;
    run->rootKind = kind[0];
    if (!ReadRecords(cur, end, 4, c[3], &run->segments)) return false;
    if (!ReadRecords(cur, end, 5, c[4], &run->points)) return false;
    if (!ReadRecords(cur, end, 6, c[5], &run->leaves)) return false;
    if (!ReadRecords(cur, end, 10, c[7], &run->portalList)) return false;
    if (!ReadRecords(cur, end, 9, c[6], &run->portals)) return false;
    return true;
}

struct Plane {
    std::vector<PathBuildSegment> segments;
    std::vector<PathBuildPortalDef> portals;
    std::vector<PathBuildSeed> seeds;
};

inline uint32_t Build(const Plane& p, int32_t index, PathPortalLinkTable* links, Array<uint8_t>* out) {
    return PathBuildPlane(MsEncodingBloated, index, static_cast<uint32_t>(p.segments.size()), p.segments.data(),
                          static_cast<uint32_t>(p.portals.size()), p.portals.data(),
                          static_cast<uint32_t>(p.seeds.size()), p.seeds.data(), nullptr, links, out);
}

enum Kind { kCrossing, kTouching, kCollinear, kLevel, kMixed, kBand };

inline double Coord(HvFuzz& f, bool whole) {
    return whole ? static_cast<double>(f.Below(101)) : f.Below(1000001) / 10000.0;
}

// Seeded segment sets: crossing, touching (shared end points), collinear pieces of a few
// lines, nearly level segments, a mix of these four, or bands: ends on a few heights with up
// to 0.012 of jitter, some heights chained less than 0.01 apart, joined by nearly level,
// short upright and steep segments, with level walls right on the heights and posts
// standing on them.
inline std::vector<PathBuildSegment> RandomSet(HvFuzz& f, Kind kind, uint32_t n) {
    std::vector<PathBuildSegment> segs;
    std::vector<PathPoint> pool;
    for (int i = 0; i < 12; ++i) pool.push_back({Coord(f, true), Coord(f, true)});
    while (segs.size() < n) {
        Kind k = kind == kMixed ? static_cast<Kind>(f.Below(4)) : kind;
        PathPoint a, b;
        switch (k) {
        case kCrossing:
            a = {Coord(f, false), Coord(f, false)};
            b = {Coord(f, false), Coord(f, false)};
            break;
        case kTouching:
            a = pool[f.Below(12)];
            b = f.Below(2) ? pool[f.Below(12)] : PathPoint{Coord(f, true), Coord(f, true)};
            break;
        case kCollinear: {
            // Pieces of the lines through two pool points, at whole steps along them.
            PathPoint p = pool[f.Below(3)], q = pool[3 + f.Below(3)];
            double s = static_cast<double>(f.Below(5)) / 4.0, t = static_cast<double>(f.Below(5)) / 4.0;
            a = {p.x + (q.x - p.x) * s, p.y + (q.y - p.y) * s};
            b = {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t};
            break;
        }
        case kBand: {
            static const double heights[] = {20.0, 20.006, 20.012, 20.018, 50.0, 50.0099, 80.0};
            auto height = [&f]() { return heights[f.Below(7)] + (static_cast<int>(f.Below(25)) - 12) * 0.001; };
            a = {Coord(f, false), height()};
            switch (f.Below(6)) {
            case 0: b = {Coord(f, false), height()}; break;                                        // steep
            case 1: b = {a.x + (static_cast<int>(f.Below(21)) - 10) * 0.001, height()}; break;     // short
            case 2: // a level wall right on a height
                a.y = heights[f.Below(7)];
                b = {Coord(f, false), a.y};
                break;
            case 3: // an upright post standing on a height (on a level wall there, or beside one)
                a.y = heights[f.Below(7)];
                b = {a.x, a.y + (f.Below(2) ? 5.0 : -5.0)};
                break;
            default: b = {Coord(f, false), a.y + (static_cast<int>(f.Below(25)) - 12) * 0.001}; break; // nearly level
            }
            break;
        }
        default:
            a = {Coord(f, false), Coord(f, false)};
            b = {Coord(f, false), a.y + (static_cast<int>(f.Below(2001)) - 1000) / 100000.0};
            break;
        }
        if (a.x == b.x && a.y == b.y) continue;
        segs.push_back(Seg(a.x, a.y, b.x, b.y));
    }
    return segs;
}

} // namespace PathTest
