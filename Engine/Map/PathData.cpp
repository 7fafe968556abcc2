/*
 * Turns a stored path chunk into the build input for the walkable map: terrain heights, prop and
 * collision outlines, and seed points become segments, portals and seeds. PathChunkBloat checks
 * its context, collects obstacle circles and hands PathBloat a callback together with a
 * GatherState on its own stack. When called with seed points, that callback runs PathDataBuild,
 * which gathers vertices and links, floods the ground, then converts seeds and vertices, in that
 * order. The build input it fills in holds pointers into the GatherState's lists, so those lists
 * must stay alive and unchanged while the input is used.
 */
#include "Engine/Map/PathData.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Map/CollApi.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/PathFlood.h"
#include "Engine/Terrain/MapIter.h"
#include "Engine/Zones/ZnApi.h"

namespace {
const char kSource[] = "PathData";

double Cut4(float f) { return double(MathRound(f) / 4 * 4); }
} // namespace

uint32_t PathDataConvertSeeds(const PropPoint2* points, uint32_t count, Array<PathBuildSeed>* out) {
    for (uint32_t i = 0; i < count; ++i) {
        const PropPoint2& p = points[i];
        // Written as a negated "inside" test so that a NaN coordinate, which fails every
        // comparison, is refused too.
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
        // Portal numbers count from the start of a plane's run, so equal planes must be adjacent
        // in the list. If plane 0 produced 3 portals, base becomes 3 and plane 1's first portal
        // gets number 0. This comes before the flag tests because a run may open with a seed or an
        // end vertex.
        if (i == 0 || r.plane != v[i - 1].plane) base = portals->Count();
        if (r.flags & 0x01) {
            seeds->Add({double(r.x), double(r.y), int16_t(r.plane)});
            continue;
        }
        // The segment into this vertex was already made from the vertex before it; starting one
        // here would join two separate outlines.
        if (r.flags & 0x02) continue;
        if (i + 1 == count) {
            // The list ends inside an outline: there is no second end.
            LogReport(LogProblem, kSource, __LINE__, "Pathing outline without an end at (%g, %g)", double(r.x),
                      double(r.y));
            continue;
        }
        const PropPathVertex& q = v[i + 1];
        // Segments are stored from the higher end to the lower, ties going to the larger x, so dy
        // is not positive. An edge from (0,0) to (10,0) is stored from (10,0) with dx -10.
        const bool rUpper = r.y > q.y || (r.y == q.y && r.x > q.x);
        const PropPathVertex& up = rUpper ? r : q;
        const PropPathVertex& lo = rUpper ? q : r;
        PathBuildSegment s{up.x, up.y, lo.x, lo.y, double(lo.x) - up.x, double(lo.y) - up.y, int16_t(r.plane),
                           PathNoPortal};
        // Dropped before the portal step, so no portal definition is added without a segment that
        // refers to it.
        if (s.dx == 0 && s.dy == 0) {
            LogReport(LogDetail, kSource, __LINE__, "Degenerate pathing segment at (%g, %g)", double(up.x),
                      double(up.y));
            continue;
        }
        if (r.flags & 0x04) {
            // Taken before the Add below, so it is the index of the entry about to be appended.
            s.portal = uint16_t(portals->Count() - base);
            uint8_t sides = 0;
            // The flags name sides relative to the r to q order, so the bits swap when the segment
            // was turned round: 0x08 gives 1 if r is the upper end and 2 if q is. Both flags
            // together give 3 either way.
            if (r.flags & 0x08) sides |= rUpper ? 1 : 2;
            if (r.flags & 0x10) sides |= rUpper ? 2 : 1;
            portals->Add({int16_t(r.plane), int16_t(r.linkPlane), int16_t(r.link), sides, {0, 0}});
        }
        segments->Add(s);
    }
}

PathDataLists::PathDataLists() {
    segments.SetStep(4);
    portals.SetStep(16);
    seeds.SetStep(10);
    props.SetStep(16);
}

// Appends to out without clearing it; a late failure, such as a seed out of range, leaves the
// flood's segments behind, so the lists are usable only after a return of 1.
uint32_t PathDataBuild(const PathDataSource& source, uint32_t seedCount, const PathSeedPoint* seeds,
                       MsProgress* progress, PathDataLists* out) {
    if (!source.terrain || !source.props) {
        LogReport(LogProblem, kSource, __LINE__, "Path build without %s", source.terrain ? "props" : "terrain");
        return 0;
    }
    // A count without an array would make the copy loop below read through null.
    if (seedCount && !seeds) return 0;
    // 1. The height grid.
    uint32_t size[2] = {0, 0};
    Array<float> heights;
    ITerrain::GridSpanIter::CopyOut(source.terrain, size, &heights);
    // 2. Pathing vertices and link points: collision first, then the props.
    Array<PropPathVertex> vertices;
    vertices.SetStep(256);
    Array<PropPoint2> links;
    links.SetStep(64);
    if (source.collision) CollisionToPathInput(source.collision, &vertices, &links);
    Props::AppendPathing(source.props, &vertices, &links);
    if (progress) progress->Report();
    // 3. The ground's outline.
    Array<PropPoint2> points;
    points.SetStep(16);
    for (uint32_t i = 0; i < seedCount; ++i) points.Add({seeds[i].x, seeds[i].y});
    // Borrows the data of heights, points and links, so these arrays must be completely filled
    // before this line.
    PathFloodInput flood{source.mode,   size[0],     size[1],        heights.Data(), source.mapRect.left,
                         source.mapRect.bottom, points.Data(), points.Count(), links.Data(), links.Count()};
    // Remembered because out may already hold segments; the test after the flood must measure only
    // what the flood added.
    const uint32_t before = out->segments.Count();
    if (!PathFlood(flood, &out->segments)) return 0;
    if (out->segments.Count() == before) {
        LogReport(LogProblem, kSource, __LINE__, "Path build: the terrain flood gave no ground segment");
        return 0;
    }
    // 4. and 5. Seeds, then the vertex list.
    if (!PathDataConvertSeeds(points.Data(), points.Count(), &out->seeds)) return 0;
    // Runs after the ground seeds, which keeps plane 0 at the front of the seed list.
    PathDataConvertVertices(vertices.Data(), vertices.Count(), &out->segments, &out->portals, &out->seeds);
    // 6. The prop list.
    uint32_t planes = 0;
    const uint16_t* table = Props::GetPlaneTable(source.props, &planes);
    for (uint32_t i = 0; i < planes; ++i) out->props.Add(table[i]);
    if (progress) progress->Report();
    return 1;
}

namespace {

struct GatherState {
    PathDataSource source;
    PathDataLists lists;
};

// Runs PathDataBuild on the state behind user and publishes the lists as counts and raw pointers;
// build is left untouched on failure.
uint32_t Gather(void* user, uint32_t seedCount, const PathSeedPoint* seeds, MsProgress* progress,
                PathBuildInput* build) {
    auto* g = static_cast<GatherState*>(user);
    if (!PathDataBuild(g->source, seedCount, seeds, progress, &g->lists)) return 0;
    const PathDataLists& l = g->lists;
    *build = {l.segments.Count(), l.segments.Data(), l.portals.Count(), l.portals.Data(),
              l.seeds.Count(),    l.seeds.Data(),    l.props.Count(),   l.props.Data()};
    return 1;
}

} // namespace

uint32_t PathChunkBloat(uint32_t target, uint32_t form, uint32_t size, const uint8_t* data, const wchar_t*,
                        MapBloatContext* context, MsProgress* progress, Array<uint8_t>* out) {
    if (target != MapEncodingBloated) return 1; // copied unchanged
    if (form == MapFormServer)
        EdErrorAssertFailed("Only servers can bloat server maps", kSource, __LINE__);
    if (!data || !size) return 0;
    if (!context->terrain || !context->props) {
        LogReport(LogProblem, kSource, __LINE__, "Path chunk not expanded: the map has no %s",
                  context->terrain ? "props" : "terrain");
        return 0;
    }
    GatherState g;
    g.source = {context->params.flags, context->params.rect,
                static_cast<const ITerrain::CTerrain*>(context->terrain), static_cast<const Props*>(context->props),
                static_cast<const CollisionData*>(context->collision)};
    // The obstacle grid: the placed zone objects of levels 2 to 4 that have a size.
    Array<IZones::ExportRecord> placed;
    if (context->zones) ZonesExportInstances(static_cast<CZoneSystem*>(context->zones), 2, 1, &placed);
    Array<PathObstacleCircle> circles;
    circles.SetStep(64);
    for (const IZones::ExportRecord& r : placed) circles.Add({r.position.x, r.position.y, r.size});
    // Value-initialised, so members not assigned below start as zero.
    PathBloatInput input{};
    input.mapRect = context->params.rect;
    input.gather = &Gather;
    // Gather casts this back to GatherState without a check, so the two must be changed together.
    input.gatherUser = &g;
    input.obstacleCount = circles.Count();
    input.obstacles = circles.Data();
    return PathBloat(size, data, &input, progress, out);
}
