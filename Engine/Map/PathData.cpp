#include "Engine/Map/PathData.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"

namespace {
const char kSource[] = "PathData";

double Cut4(float f) { return double(MathRound(f) / 4 * 4); }
} // namespace

uint32_t PathDataConvertSeeds(const PropPoint2* points, uint32_t count, Array<PathBuildSeed>* out) {
    for (uint32_t i = 0; i < count; ++i) {
        const PropPoint2& p = points[i];
        if (!(p.x > -PathDataSeedLimit && p.x < PathDataSeedLimit && p.y > -PathDataSeedLimit &&
              p.y < PathDataSeedLimit)) {
            LogReport(LogProblem, kSource, __LINE__, "Path seed %u at (%g, %g) lies outside the map's range", i, double(p.x),
                      double(p.y));
            return 0;
        }
        out->Add({Cut4(p.x), Cut4(p.y), 0});
    }
    return 1;
}

void PathDataConvertVertices(const PropPathVertex* v, uint32_t count, Array<PathBuildSegment>* segments,
                             Array<PathBuildPortalDef>* portals, Array<PathBuildSeed>* seeds) {
    uint32_t base = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const PropPathVertex& r = v[i];
        if (i == 0 || r.plane != v[i - 1].plane) base = portals->Count();
        if (r.flags & 0x01) {
            seeds->Add({double(r.x), double(r.y), int16_t(r.plane)});
            continue;
        }
        if (r.flags & 0x02) continue;
        if (i + 1 == count) {
            // The list ends inside an outline: there is no second end.
            LogReport(LogProblem, kSource, __LINE__, "Pathing outline without an end at (%g, %g)", double(r.x),
                      double(r.y));
            continue;
        }
        const PropPathVertex& q = v[i + 1];
        const bool rUpper = r.y > q.y || (r.y == q.y && r.x > q.x);
        const PropPathVertex& up = rUpper ? r : q;
        const PropPathVertex& lo = rUpper ? q : r;
        PathBuildSegment s{up.x, up.y, lo.x, lo.y, double(lo.x) - up.x, double(lo.y) - up.y, int16_t(r.plane),
                           PathNoPortal};
        if (s.dx == 0 && s.dy == 0) {
            LogReport(LogDetail, kSource, __LINE__, "Degenerate pathing segment at (%g, %g)", double(up.x),
                      double(up.y));
            continue;
        }
        if (r.flags & 0x04) {
            s.portal = uint16_t(portals->Count() - base);
            uint8_t sides = 0;
            if (r.flags & 0x08) sides |= rUpper ? 1 : 2;
            if (r.flags & 0x10) sides |= rUpper ? 2 : 1;
            portals->Add({int16_t(r.plane), int16_t(r.linkPlane), int16_t(r.link), sides, {0, 0}});
        }
        segments->Add(s);
    }
}
