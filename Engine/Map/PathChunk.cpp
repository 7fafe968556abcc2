// The Path chunk: the loader of the Bloated form, the empty path map of a map without one,
// and the bloat handlers that turn the Stripped form into the Bloated one.
#include "Base/rtl/Crc.h"
#include "Base/rtl/LeBytes.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/PathObstacle.h"
#include "Engine/Map/PathSearch.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Services/MsProgress.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Turns path data between its two chunk forms and builds the runtime path map. On the load side,
// PathLoad moves one cursor through the Bloated sections in a fixed order; LoadState carries the
// counters, vertices and portal table that must outlive a single plane. Each plane's records land
// in one memory block owned by the map, with file indices resolved to pointers, and Finish then
// sizes the search state. On the bloat side, PathBloat runs a table of handlers over the Stripped
// form; they share a BloatState, whose checksum gathers the CRCs of the planes and the obstacle
// grid. Any step that returns 0 ends the load or the bloat.
const char kSource[] = "PathChunk";

// Sizes of the records as written, not of the structs in memory. A trapezoid is four neighbour
// indices (16), two 16-bit portal indices (4) and six floats (24), which makes 44.
constexpr uint32_t kTrapezoidBytes = 44;
// Two vertex indices and two child numbers, 4 bytes each.
constexpr uint32_t kSegmentNodeBytes = 16;
// One vertex index and two child numbers, 4 bytes each.
constexpr uint32_t kPointNodeBytes = 12;
// Four 16-bit fields and a flag byte.
constexpr uint32_t kPortalBytes = 9;
// The smallest plane run: ten section headers, the counts and the root kind.
constexpr uint32_t kSmallestRun = 10 * 5 + 32 + 1;

// Goes through the integer bits and memcpy because p may be unaligned and a cast pointer would
// break the aliasing rules.
float F32(const uint8_t* p) {
    const uint32_t bits = LeLoad32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The Put functions append the low byte first whatever the host's byte order, so the output
// matches what the LeLoad functions read back. Put16 of 0x1234 appends 0x34, then 0x12; higher
// bits of v are dropped.
void Put8(Array<uint8_t>* out, uint32_t v) { out->Add(uint8_t(v)); }
void Put16(Array<uint8_t>* out, uint32_t v) {
    out->Add(uint8_t(v));
    out->Add(uint8_t(v >> 8));
}
void Put32(Array<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->Add(uint8_t(v >> (8 * i)));
}

// Logs the reason and returns 0, so that a reader can refuse and leave in one statement.
uint32_t Refuse(const char* why) {
    LogPrintfA(LogProblem, "Path chunk refused: %s", why);
    return 0;
}

// The temporary table of portals by (plane << 16 | pair id) that finds partners.
struct PortalEntry {
    // The table links entries through this member, so an entry must stay at its address while it
    // is in the table; the pool provides that.
    HashLink link;
    uint32_t key;
    // Points into the block of the plane that registered it. Blocks do not move once allocated, so
    // the pointer holds while later planes are read.
    PathPortal* portal;
};
struct PortalEntryKey {
    using Key = uint32_t;
    static uint32_t HashOf(const uint32_t& key) { return HashKey(key); }
    static bool Matches(const PortalEntry& e, const uint32_t& key) { return e.key == key; }
};

// State of one PathLoad call. The node and trapezoid counters run on from plane to plane, which
// makes ids unique across the whole map; the vertices are replaced for each plane.
struct LoadState {
    PathContext* context;
    PathMap* map;
    // Set before the first plane is read, since a portal may name a plane that comes later.
    uint32_t planeCount = 0;
    // Ids are taken after the increment, so the first node of the map has id 1.
    uint32_t nodeCounter = 0;
    // Ids are taken before the increment, so trapezoids count from 0 and can index a table with
    // trapezoidCount slots.
    uint32_t trapezoidCounter = 0;
    Pool entryPool; // before the table: the table unlinks its entries when it goes
    Hash<PortalEntry, PortalEntryKey> portals;
    Array<PathSeedPoint> vertices; // of the plane being read
    Array<uint32_t> scratch;       // of ComputeNodeBounds

    LoadState() { portals.Init(uint32_t(offsetof(PortalEntry, link)), 8); }
};

// Reads a section that must carry the tag and hold exactly n bytes; *payload gets its start.
uint32_t Section(const uint8_t** cursor, const uint8_t* end, uint32_t tag, uint64_t n, const uint8_t** payload) {
    uint32_t length = 0;
    if (!MsChunkRead(MsEncodingBloated, cursor, end, tag, &length)) return 0;
    if (length != n) return 0;
    *payload = *cursor;
    *cursor += length;
    return 1;
}

// Reserves n records of the given size in a block being laid out: rounds the running offset up to
// 8, returns it as the start and moves the offset past the records. With *at 12, n 3 and size 8 it
// returns 16 and leaves *at 40. The start is cut to 32 bits, so the total has to be checked before
// any start is used.
uint32_t AlignUp(uint64_t* at, uint64_t n, uint64_t size) {
    *at = (*at + 7) & ~uint64_t(7);
    const uint64_t start = *at;
    *at += n * size;
    return uint32_t(start);
}

// A child number of the written tree resolved to its node; 0 when out of range.
uint32_t Child(const PathPlane& plane, int32_t number, PathQueryNode** out) {
    // Tested first: as an unsigned number -1 would fall in the leaf range and be refused, although
    // it stands for no child.
    if (number == -1) {
        *out = nullptr;
        return 1;
    }
    const uint32_t u = uint32_t(number);
    if (u < 0x40000000u) {
        if (u >= plane.segmentNodeCount) return 0;
        *out = &plane.segmentNodes[u];
    } else if (u < 0x80000000u) {
        if (u - 0x40000000u >= plane.pointNodeCount) return 0;
        *out = &plane.pointNodes[u - 0x40000000u];
    } else {
        if (u - 0x80000000u >= plane.leafCount) return 0;
        *out = &plane.leaves[u - 0x80000000u];
    }
    return 1;
}

// The bounds of every node of a plane whose nodes are read: a depth-first pass from each
// node not yet done, children before their parent. The tree comes from a file, so a node may
// lead back to one still open: its parent then gets a box around everything (it is never
// passed over), which keeps every box around all the trapezoids below it.
void ComputeNodeBounds(PathPlane& plane, Array<uint32_t>& scratch) {
    const uint32_t count = plane.segmentNodeCount + plane.pointNodeCount + plane.leafCount;
    if (!count) return;
    constexpr float kHuge = std::numeric_limits<float>::max();
    const PathNodeBounds everything = {-kHuge, -kHuge, kHuge, kHuge};
    // Per node: 0 not reached, 1 open, 2 done; then the stack of open node indices.
    scratch.Truncate(0);
    scratch.Extend(count, true);
    Array<uint32_t> stack;
    // Ids are handed out to segment nodes, then point nodes, then leaves, without gaps. The
    // difference is therefore an index into the three arrays laid end to end, the same order
    // nodeAt and nodeBounds use.
    auto indexOf = [&](const PathQueryNode* n) { return n->id - plane.firstNodeId; };
    auto nodeAt = [&](uint32_t i) -> PathQueryNode& {
        if (i < plane.segmentNodeCount) return plane.segmentNodes[i];
        i -= plane.segmentNodeCount;
        if (i < plane.pointNodeCount) return plane.pointNodes[i];
        return plane.leaves[i - plane.pointNodeCount];
    };
    // Widening: far above the rounding of a distance measured at these coordinates.
    float extent = 1.0f;
    for (uint32_t t = 0; t < plane.trapezoidCount; ++t) {
        const PathTrapezoid& z = plane.trapezoids[t];
        for (float v : {z.topY, z.bottomY, z.topLeftX, z.topRightX, z.bottomLeftX, z.bottomRightX})
            if (std::fabs(v) > extent) extent = std::fabs(v);
    }
    // Grows with the largest coordinate, as float rounding does: an extent of 4096 gives 1.01, and
    // the smallest, 1, gives a little over 0.01.
    const float widen = extent * (1.0f / 4096.0f) + 0.01f;
    // Starts from every node, not only from the root, so nodes the root does not lead to get
    // bounds as well.
    for (uint32_t start = 0; start < count; ++start) {
        if (scratch[start]) continue;
        scratch[start] = 1;
        stack.Add(start);
        // The node on top stays on the stack until its children are done. Each pass either pushes
        // one unreached child or finishes the top node, and a node is pushed once at most, so the
        // loop ends even when the children form a cycle.
        while (stack.Count()) {
            const uint32_t i = stack.Last();
            PathQueryNode& n = nodeAt(i);
            PathNodeBounds& b = plane.nodeBounds[i];
            if (n.kind == PathNodeLeaf) {
                const PathTrapezoid& t = *n.trapezoid;
                // The sides may slant, so the box takes the outer of the top and bottom x on each
                // side.
                b = {std::fmin(t.topLeftX, t.bottomLeftX) - widen, t.bottomY - widen,
                     std::fmax(t.topRightX, t.bottomRightX) + widen, t.topY + widen};
                scratch[i] = 2;
                stack.RemoveLast();
                continue;
            }
            bool pushed = false;
            for (const PathQueryNode* child : n.child) {
                // State 1 is not pushed again: such a child is still open further down the stack,
                // and pushing it would go round the cycle for ever.
                if (child && scratch[indexOf(child)] == 0) {
                    scratch[indexOf(child)] = 1;
                    stack.Add(indexOf(child));
                    pushed = true;
                    break;
                }
            }
            if (pushed) continue;
            // An inverted box, the neutral start for the union below. A node without children
            // keeps it and so covers nothing.
            b = {kHuge, kHuge, -kHuge, -kHuge};
            for (const PathQueryNode* child : n.child) {
                if (!child) continue;
                const uint32_t k = indexOf(child);
                // A child that is not done here is an open one, the node itself or one of its
                // ancestors, whose own box is not known yet.
                const PathNodeBounds& c = scratch[k] == 2 ? plane.nodeBounds[k] : everything;
                b = {std::fmin(b.minX, c.minX), std::fmin(b.minY, c.minY), std::fmax(b.maxX, c.maxX),
                     std::fmax(b.maxY, c.maxY)};
            }
            scratch[i] = 2;
            stack.RemoveLast();
        }
    }
}

// Fetches a vertex of the plane being read. The sign is tested before the cast, and the upper
// bound is the number of vertices actually read.
uint32_t Vertex(const LoadState& s, int32_t index, PathSeedPoint* out) {
    if (index < 0 || uint32_t(index) >= s.vertices.Count()) return 0;
    *out = s.vertices[uint32_t(index)];
    return 1;
}

// One plane run: its ten sections, records resolved into the plane's block.
uint32_t ReadPlane(LoadState& s, uint32_t index, const uint8_t** cursor, const uint8_t* end) {
    PathPlane& plane = s.map->planes[index];
    const uint8_t* p = nullptr;
    if (!Section(cursor, end, PathSectionCounts, 32, &p)) return Refuse("a plane run has no counts section");
    uint32_t c[8];
    // In order: seeds, vertices, trapezoids, segment nodes, point nodes, leaves, portals and
    // portal list entries.
    for (uint32_t i = 0; i < 8; ++i) c[i] = LeLoad32(p + 4 * i);
    // Every record must fit the bytes left, which bounds the allocation below.
    const uint64_t need = uint64_t(c[0]) * 8 + uint64_t(c[1]) * 8 + uint64_t(c[2]) * kTrapezoidBytes +
                          uint64_t(c[3]) * kSegmentNodeBytes + uint64_t(c[4]) * kPointNodeBytes + uint64_t(c[5]) * 4 +
                          uint64_t(c[6]) * kPortalBytes + uint64_t(c[7]) * 4;
    // The sum is taken in 64 bits, where eight 32-bit counts times these small sizes cannot wrap.
    if (need > uint64_t(end - *cursor)) return Refuse("a plane's counts exceed the chunk");
    uint64_t at = 0;
    // The starts must be taken in one go, since each call moves the offset the next one uses.
    // Vertices get no room here: they are needed only while the nodes are read.
    const uint32_t seedsAt = AlignUp(&at, c[0], sizeof(PathSeedPoint));
    const uint32_t trapezoidsAt = AlignUp(&at, c[2], sizeof(PathTrapezoid));
    const uint32_t segmentsAt = AlignUp(&at, c[3], sizeof(PathQueryNode));
    const uint32_t pointsAt = AlignUp(&at, c[4], sizeof(PathQueryNode));
    const uint32_t leavesAt = AlignUp(&at, c[5], sizeof(PathQueryNode));
    const uint32_t listAt = AlignUp(&at, c[7], sizeof(PathTrapezoid*));
    const uint32_t portalsAt = AlignUp(&at, c[6], sizeof(PathPortal));
    const uint64_t nodeCount = uint64_t(c[3]) + c[4] + c[5];
    const uint32_t boundsAt = AlignUp(&at, nodeCount, sizeof(PathNodeBounds));
    // Comes before the starts are used: up to this size none of them was cut by AlignUp, and the
    // cast of the total below keeps its value.
    if (at > 0x7FFFFFF0u) return Refuse("a plane is too large");
    // Zeroed, so fields that a record kind does not set, such as dx and dy of a point node, start
    // as 0. A plane with all counts 0 still asks for one byte.
    auto* block = static_cast<uint8_t*>(MemAlloc(uint32_t(at ? at : 1), MemAllocZero | MemAllocMayFail, kSource, 150));
    if (!block) return Refuse("no memory for a plane");
    // Handed to the plane at once, so that the map's destructor frees it when a later section is
    // refused.
    plane.block = block;
    plane.seedCount = c[0];
    plane.seeds = reinterpret_cast<PathSeedPoint*>(block + seedsAt);
    plane.trapezoidCount = c[2];
    plane.trapezoids = reinterpret_cast<PathTrapezoid*>(block + trapezoidsAt);
    plane.segmentNodeCount = c[3];
    plane.segmentNodes = reinterpret_cast<PathQueryNode*>(block + segmentsAt);
    plane.pointNodeCount = c[4];
    plane.pointNodes = reinterpret_cast<PathQueryNode*>(block + pointsAt);
    plane.leafCount = c[5];
    plane.leaves = reinterpret_cast<PathQueryNode*>(block + leavesAt);
    plane.portalListCount = c[7];
    plane.portalList = reinterpret_cast<PathTrapezoid**>(block + listAt);
    plane.portalCount = c[6];
    plane.portals = reinterpret_cast<PathPortal*>(block + portalsAt);
    plane.nodeBounds = reinterpret_cast<PathNodeBounds*>(block + boundsAt);
    // Must be taken before the first node of the plane is numbered; ComputeNodeBounds subtracts it
    // to turn ids into indices.
    plane.firstNodeId = s.nodeCounter + 1;

    // Seeds and vertices.
    if (!Section(cursor, end, PathSectionSeeds, uint64_t(c[0]) * 8, &p)) return Refuse("a plane's seeds do not fit");
    for (uint32_t i = 0; i < c[0]; ++i) plane.seeds[i] = {F32(p + 8 * i), F32(p + 8 * i + 4)};
    if (!Section(cursor, end, PathSectionVertices, uint64_t(c[1]) * 8, &p))
        return Refuse("a plane's vertices do not fit");
    // Drops the vertices of the plane before. Vertex checks against the count of this array, so
    // leftovers would let a wrong index through.
    s.vertices.Truncate(0);
    s.vertices.Grow(c[1], 0);
    for (uint32_t i = 0; i < c[1]; ++i) s.vertices.Add({F32(p + 8 * i), F32(p + 8 * i + 4)});

    // Trapezoids.
    if (!Section(cursor, end, PathSectionTrapezoids, uint64_t(c[2]) * kTrapezoidBytes, &p))
        return Refuse("a plane's trapezoids do not fit");
    // Checked for the whole plane before the loop, so the running id cannot wrap inside it.
    if (uint64_t(s.trapezoidCounter) + c[2] > 0xFFFFFFF0u) return Refuse("too many trapezoids");
    for (uint32_t i = 0; i < c[2]; ++i, p += kTrapezoidBytes) {
        PathTrapezoid& t = plane.trapezoids[i];
        t.id = s.trapezoidCounter++;
        // The order of the four indices in the record: both upper neighbours, then both lower
        // ones.
        PathTrapezoid** links[4] = {&t.upper[0], &t.upper[1], &t.lower[0], &t.lower[1]};
        for (uint32_t k = 0; k < 4; ++k) {
            const int32_t n = LeLoadS32(p + 4 * k);
            if (n == -1) {
                *links[k] = nullptr;
            } else {
                // Neighbours are numbered within their own plane; the way to another plane goes
                // through a portal.
                if (n < 0 || uint32_t(n) >= c[2]) return Refuse("a neighbour index is out of range");
                *links[k] = &plane.trapezoids[n];
            }
        }
        t.leftPortal = LeLoad16(p + 16);
        t.rightPortal = LeLoad16(p + 18);
        // The portals themselves come last in the run, so the index is checked against their
        // count. PathNoPortalIndex marks a side without a portal.
        if ((t.leftPortal != PathNoPortalIndex && t.leftPortal >= c[6]) ||
            (t.rightPortal != PathNoPortalIndex && t.rightPortal >= c[6]))
            return Refuse("a trapezoid's portal index is out of range");
        t.topY = F32(p + 20);
        t.bottomY = F32(p + 24);
        t.topLeftX = F32(p + 28);
        t.topRightX = F32(p + 32);
        t.bottomLeftX = F32(p + 36);
        t.bottomRightX = F32(p + 40);
        const float v[6] = {t.topY, t.bottomY, t.topLeftX, t.topRightX, t.bottomLeftX, t.bottomRightX};
        // Needed ahead of the next test: a comparison with NaN is false, so such a bound would
        // pass as being in order.
        for (float f : v)
            if (std::isnan(f)) return Refuse("a trapezoid bound is not a number");
        // Equality is allowed: a trapezoid may come to a point at the top or bottom, or have no
        // height.
        if (t.bottomY > t.topY || t.topLeftX > t.topRightX || t.bottomLeftX > t.bottomRightX)
            return Refuse("a trapezoid's bounds are reversed");
    }

    // The root kind, then the nodes.
    if (!Section(cursor, end, PathSectionRootKind, 1, &p)) return Refuse("a plane has no root kind");
    const uint32_t rootKind = p[0];
    if (rootKind > PathNodeLeaf) return Refuse("the root kind is above 2");
    if (!Section(cursor, end, PathSectionSegmentNodes, uint64_t(c[3]) * kSegmentNodeBytes, &p))
        return Refuse("a plane's segment nodes do not fit");
    for (uint32_t i = 0; i < c[3]; ++i, p += kSegmentNodeBytes) {
        // Numbered in file order; together with the point nodes and leaves below this gives the
        // gap-free ids ComputeNodeBounds relies on.
        PathQueryNode& n = plane.segmentNodes[i];
        n.kind = PathNodeSegment;
        n.id = ++s.nodeCounter;
        PathSeedPoint upper, lower;
        if (!Vertex(s, LeLoadS32(p), &upper) || !Vertex(s, LeLoadS32(p + 4), &lower))
            return Refuse("a segment node's vertex index is out of range");
        n.x = upper.x;
        n.y = upper.y;
        // The node keeps its upper point and the way to the lower one. Upper (2, 10) and lower (5,
        // 4) give dx 3 and dy -6.
        n.dx = lower.x - upper.x;
        n.dy = lower.y - upper.y;
        if (!Child(plane, LeLoadS32(p + 8), &n.child[0]) || !Child(plane, LeLoadS32(p + 12), &n.child[1]))
            return Refuse("a segment node's child is out of range");
    }
    if (!Section(cursor, end, PathSectionPointNodes, uint64_t(c[4]) * kPointNodeBytes, &p))
        return Refuse("a plane's point nodes do not fit");
    for (uint32_t i = 0; i < c[4]; ++i, p += kPointNodeBytes) {
        PathQueryNode& n = plane.pointNodes[i];
        n.kind = PathNodePoint;
        n.id = ++s.nodeCounter;
        PathSeedPoint v;
        if (!Vertex(s, LeLoadS32(p), &v)) return Refuse("a point node's vertex index is out of range");
        n.x = v.x;
        n.y = v.y;
        if (!Child(plane, LeLoadS32(p + 4), &n.child[0]) || !Child(plane, LeLoadS32(p + 8), &n.child[1]))
            return Refuse("a point node's child is out of range");
    }
    if (!Section(cursor, end, PathSectionLeaves, uint64_t(c[5]) * 4, &p)) return Refuse("a plane's leaves do not fit");
    for (uint32_t i = 0; i < c[5]; ++i, p += 4) {
        PathQueryNode& n = plane.leaves[i];
        n.kind = PathNodeLeaf;
        n.id = ++s.nodeCounter;
        const int32_t t = LeLoadS32(p);
        if (t < 0 || uint32_t(t) >= c[2]) return Refuse("a leaf's trapezoid index is out of range");
        n.trapezoid = &plane.trapezoids[t];
    }
    // The root has no number of its own in the run, only a kind: it is the first node of that
    // kind. If the plane has no node of the kind, the root is null.
    if (rootKind == PathNodeSegment)
        plane.root = c[3] ? &plane.segmentNodes[0] : nullptr;
    else if (rootKind == PathNodePoint)
        plane.root = c[4] ? &plane.pointNodes[0] : nullptr;
    else
        plane.root = c[5] ? &plane.leaves[0] : nullptr;
    // Has to wait until the leaves are read, because their boxes come from their trapezoids.
    ComputeNodeBounds(plane, s.scratch);

    // The portal trapezoid list and the portals.
    if (!Section(cursor, end, PathSectionPortalList, uint64_t(c[7]) * 4, &p))
        return Refuse("a plane's portal list does not fit");
    for (uint32_t i = 0; i < c[7]; ++i, p += 4) {
        const int32_t t = LeLoadS32(p);
        if (t < 0 || uint32_t(t) >= c[2]) return Refuse("a portal list entry is out of range");
        // The list is filled before the portals, each of which refers to a run of it by first
        // index and count.
        plane.portalList[i] = &plane.trapezoids[t];
    }
    if (!Section(cursor, end, PathSectionPortals, uint64_t(c[6]) * kPortalBytes, &p))
        return Refuse("a plane's portals do not fit");
    for (uint32_t i = 0; i < c[6]; ++i, p += kPortalBytes) {
        PathPortal& portal = plane.portals[i];
        const uint32_t count = LeLoad16(p), first = LeLoad16(p + 2), other = LeLoad16(p + 4), pair = LeLoad16(p + 6);
        // Both are 16-bit values held in 32 bits, so the sum cannot wrap.
        if (first + count > c[7]) return Refuse("a portal's trapezoid run is out of range");
        // Compared with the announced plane count, not the planes read so far, so a portal may
        // lead to a later plane.
        if (other >= s.planeCount) return Refuse("a portal leads to a plane that does not exist");
        portal.plane = uint16_t(index);
        portal.otherPlane = uint16_t(other);
        portal.pairId = uint16_t(pair);
        portal.flags = p[8];
        portal.partner = nullptr;
        portal.trapezoidCount = count;
        portal.trapezoids = plane.portalList + first;
        // Partners find each other through swapped keys. A portal of plane 0 to plane 1 with pair
        // id 7 looks for 0x00010007, finds nothing and is entered as 0x00000007. The portal of
        // plane 1 back to plane 0 with the same pair id then looks for 0x00000007, and both get
        // their partner. The search comes before the portal's own entry is added, or a portal
        // leading to its own plane would find itself.
        if (PortalEntry* found = s.portals.Find((other << 16) | pair)) {
            if (found->portal->partner) return Refuse("a portal pair has a partner already");
            found->portal->partner = &portal;
            portal.partner = found->portal;
        }
        auto* entry = new (s.entryPool.Alloc(sizeof(PortalEntry), kSource)) PortalEntry();
        entry->key = (index << 16) | pair;
        entry->portal = &portal;
        s.portals.Add(entry, PortalEntryKey::HashOf(entry->key));
    }
    return 1;
}

// Reads the plane count and the runs, which must fill the section to its last byte.
uint32_t ReadPlanes(LoadState& s, const uint8_t** cursor, const uint8_t* chunkEnd) {
    uint32_t length = 0;
    if (!MsChunkRead(MsEncodingBloated, cursor, chunkEnd, PathSectionPlanes, &length))
        return Refuse("the planes section is missing");
    const uint8_t* end = *cursor + length;
    if (length < 4) return Refuse("the planes section is too short");
    const uint32_t count = LeLoad32(*cursor);
    *cursor += 4;
    // Later steps rely on this: ReadPropList writes to planes[0] without a test.
    if (count == 0) return Refuse("the chunk has no planes");
    // Bounds the plane array before it is allocated. The smallest run is 83 bytes, so a section of
    // 170 bytes can hold at most two planes.
    if (count > (length - 4) / kSmallestRun) return Refuse("the plane count exceeds the chunk");
    s.planeCount = count;
    // Extended once to the full count, so the reference ReadPlane holds to its plane stays valid.
    s.map->planes.Extend(count, true);
    for (uint32_t i = 0; i < count; ++i)
        if (!ReadPlane(s, i, cursor, end)) return 0;
    if (*cursor != end) return Refuse("the planes section holds more than its planes");
    // One past the highest trapezoid id; Finish sizes the node table by it.
    s.map->trapezoidCount = s.trapezoidCounter;
    s.vertices.Release();
    return 1;
}

// Gives planes their prop and their number among the planes of that prop, and enters each pair in
// the lookup table. Entry i of the list belongs to plane i. Entry 0 counts towards the length but
// its value is not used, since plane 0 belongs to no prop.
uint32_t ReadPropList(LoadState& s, const uint8_t** cursor, const uint8_t* end) {
    uint32_t length = 0;
    if (!MsChunkRead(MsEncodingBloated, cursor, end, PathSectionPropList, &length) || length < 2)
        return Refuse("the prop list is missing");
    const uint8_t* p = *cursor;
    const uint32_t m = LeLoad16(p);
    if (length != 2 + 2 * m) return Refuse("the prop list does not fit its section");
    // Keeps planes[i] in range in the loop below.
    if (m > s.planeCount) return Refuse("the prop list names more planes than the chunk holds");
    PathMap& map = *s.map;
    map.planes[0].propIndex = PathNone;
    map.planes[0].propPlane = PathNone;
    // The full size is set before the first Add: the table links the entries in place, and an
    // array that grew would move entries already linked.
    map.propPlanes.Reallocate(m > 1 ? m - 1 : 0, 0);
    uint32_t run = 0;
    for (uint32_t i = 1; i < m; ++i) {
        const uint32_t prop = LeLoad16(p + 2 + 2 * i);
        // Counts neighbouring entries with the same prop. Props 4, 4, 9 for planes 1 to 3 give the
        // runs 0, 1, 0. The planes of one prop must therefore stand together, or the count starts
        // again and a key repeats.
        run = i > 1 && prop == map.planes[i - 1].propIndex ? run + 1 : 0;
        map.planes[i].propIndex = prop;
        map.planes[i].propPlane = run;
        map.propPlanes.Add(PathPropPlane{});
        PathPropPlane& e = map.propPlanes.Last();
        // Prop in the upper half and run in the lower; plane 2 of the example above gets
        // 0x00040001.
        e.key = (prop << 16) | (run & 0xFFFF);
        e.plane = i;
        map.propPlaneTable.Add(&e, e.key);
    }
    *cursor += length;
    return 1;
}

// Passes the payload on whole; its format is checked by PathObstacleRead.
uint32_t ReadObstacles(LoadState& s, const uint8_t** cursor, const uint8_t* end) {
    uint32_t length = 0;
    if (!MsChunkRead(MsEncodingBloated, cursor, end, PathSectionObstacles, &length))
        return Refuse("the obstacle grid is missing");
    const uint8_t* p = *cursor;
    *cursor += length;
    return PathObstacleRead(p, length, &s.map->obstacles) ? 1 : Refuse("the obstacle grid is malformed");
}

uint32_t ReadChecksum(LoadState& s, const uint8_t** cursor, const uint8_t* end) {
    uint32_t length = 0;
    if (!MsChunkRead(MsEncodingBloated, cursor, end, PathSectionChecksum, &length) || length < 5)
        return Refuse("the checksum section is missing");
    // The fifth byte is the result of the comparison BloatChecksum made. The four bytes before it
    // are not compared again here.
    s.map->stale = (*cursor)[4] != 0;
    *cursor += length;
    return 1;
}

// Runs one load step in its share of the progress range.
template <class Step>
uint32_t Stage(MsProgress* progress, float weight, Step step) {
    // Push and Pop enclose the step whether it succeeds or not, so a refusal leaves the progress
    // nesting balanced. The caller may pass no progress at all.
    if (progress) progress->Push(weight);
    const uint32_t ok = step();
    if (progress) {
        progress->Pop();
        progress->Report(0);
    }
    return ok;
}

} // namespace

// ---- Records ------------------------------------------------------------------------------

PathMap::PathMap() {
    planes.SetStep(4);
    seeds.SetStep(4);
    propPlaneTable.Init(uint32_t(offsetof(PathPropPlane, link)), 8);
}

// The table goes before the entries it links (members end in reverse order).
PathMap::~PathMap() {
    // One call per plane frees its seeds, trapezoids, nodes and portals together, since they share
    // the block.
    for (PathPlane& plane : planes) MemFree(plane.block);
}

// The open list is threaded through a link inside each PathNode, hence the offset.
PathContext::PathContext() : open(uint32_t(offsetof(IPath::PathNode, link))) {
    allocated.SetStep(64);
    waypoints.SetStep(10);
    stack.SetStep(64);
}

// The context owns its map. This is also the way out of a failed load, where the map may be only
// partly read.
PathContext::~PathContext() {
    if (debugModel != HGrModel::None) GrModelClose(debugModel);
    delete map; // its reference count must be 0 (the base object asserts it)
}

namespace {

// Without an identity the map keeps the one it was constructed with.
PathContext* NewContext(const uint32_t identity[4]) {
    auto* context = new PathContext();
    context->map = new (kSource, 340) PathMap();
    if (identity) std::memcpy(context->map->identity, identity, sizeof context->map->identity);
    return context;
}

// The working state sized for the loaded map.
void Finish(PathContext* context) {
    // Runs after the map is complete, as the sizes come from it: one zeroed flag per plane and one
    // empty node slot per trapezoid id. PathLoad and PathCreate both end here.
    const PathMap& map = *context->map;
    context->planeFlags.Reallocate(map.planes.Count(), 0);
    context->planeFlags.Extend(map.planes.Count(), true);
    context->nodeTable.Reallocate(map.trapezoidCount, 0);
    for (uint32_t i = 0; i < map.trapezoidCount; ++i) context->nodeTable.Add(nullptr);
    IdCacheReset(&context->visited, 512);
    IPath::BuildWalkTrees(context);
}

} // namespace

// ---- Lifetime -----------------------------------------------------------------------------

PathContext* PathCreate(const uint32_t identity[4], uint32_t seedCount, const PathSeedPoint* seeds) {
    ED_ASSERT(seedCount == 0 || seeds != nullptr, "PathApi", 20);
    PathContext* context = NewContext(identity);
    for (uint32_t i = 0; i < seedCount; ++i) context->map->seeds.Add(seeds[i]);
    Finish(context);
    return context;
}

// Returns a finished context or null. The identity comes from the caller, not from the chunk.
PathContext* PathLoad(const uint32_t identity[4], uint32_t encoding, const uint8_t* data, uint32_t size,
                      MsProgress* progress) {
    ED_ASSERT(size == 0 || data != nullptr, "PathApi", 30);
    if (encoding != MsEncodingBloated) {
        Refuse("only the Bloated encoding loads");
        return nullptr;
    }
    if (!data) {
        Refuse("the chunk is empty");
        return nullptr;
    }
    PathContext* context = NewContext(identity);
    LoadState s;
    s.context = context;
    s.map = context->map;
    s.vertices.SetStep(1024);
    const uint8_t* cursor = data;
    const uint8_t* end = data + size;
    // Twelve bytes: magic, version and stamp, 4 each. The Stripped header is shorter, as its
    // version is a single byte.
    auto header = [&]() -> uint32_t {
        if (end - cursor < 12) return Refuse("the header does not fit");
        if (LeLoad32(cursor) != PathMagic || LeLoad32(cursor + 4) != PathVersion)
            return Refuse("wrong magic or version");
        if (LeLoad32(cursor + 8) == PathStampInvalid) return Refuse("the stamp is 0xFFFFFFFF");
        cursor += 12;
        return 1;
    };
    // The seed section is stepped over without being kept; a loaded map's seeds are those in its
    // plane runs.
    auto skip = [&]() -> uint32_t {
        return MsChunkSkip(MsEncodingBloated, &cursor, end) ? 1 : Refuse("the seed section does not fit");
    };
    auto end255 = [&]() -> uint32_t {
        uint32_t length = 0;
        return MsChunkRead(MsEncodingBloated, &cursor, end, PathSectionEnd, &length) ? 1 : Refuse("no end section");
    };
    // The order is the order of the sections in the chunk, and && stops at the first refusal, so
    // no step runs on a cursor left in the wrong place. The prop list must follow the planes it
    // writes to. Of the progress, 0.9 goes to the planes and 0.1 to the prop list.
    const bool ok = Stage(progress, 0.0f, header) && Stage(progress, 0.0f, skip) &&
                    Stage(progress, 0.9f, [&] { return ReadPlanes(s, &cursor, end); }) &&
                    Stage(progress, 0.1f, [&] { return ReadPropList(s, &cursor, end); }) &&
                    Stage(progress, 0.0f, [&] { return ReadObstacles(s, &cursor, end); }) &&
                    Stage(progress, 0.0f, [&] { return ReadChecksum(s, &cursor, end); }) &&
                    Stage(progress, 0.0f, end255);
    if (!ok) {
        // Takes the map and the blocks of the planes read so far with it.
        delete context;
        return nullptr;
    }
    Finish(context);
    return context;
}

void PathDestroy(PathContext* context) {
    ED_ASSERT(context != nullptr, "PathApi", 40);
    if (!context) return;
    delete context;
}

// ---- Rows of the chunk table --------------------------------------------------------------

void PathChunkCreate(const MapSize&, uint32_t, uint32_t, MsProgress*, MapRecord* record) {
    ED_ASSERT(record->path == nullptr, kSource, 420);
    const PathSeedPoint seed = {0.0f, 0.0f};
    record->path = PathCreate(record->params.identity, 1, &seed);
}

uint32_t PathChunkLoad(uint32_t encoding, const wchar_t*, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                       const wchar_t*, MsProgress* progress, MapRecord* record) {
    ED_ASSERT(record->path == nullptr, kSource, 427);
    PathContext* context = PathLoad(record->params.identity, encoding, data, size, progress);
    // Stored even when the load failed; the record then holds null, which PathChunkDestroy
    // accepts.
    record->path = context;
    return context ? 1 : 0;
}

// Can be called for a record without a path and called twice, since the pointer is cleared.
void PathChunkDestroy(uint32_t, MapRecord* record) {
    if (record->path) PathDestroy(static_cast<PathContext*>(record->path));
    record->path = nullptr;
}

// ---- Bloat --------------------------------------------------------------------------------

namespace {

// Shared by the handlers of one PathBloat run through the section context's state pointer.
struct BloatState {
    PathBloatInput* input;
    MsProgress* progress;
    // Filled by BloatSeeds and handed to the gather callback in BloatPlanes.
    Array<PathSeedPoint> seeds; // of the Stripped form
    uint32_t stamp = 0;
    // The exclusive or of the CRC of the planes payload and that of the obstacle payload. It is
    // complete only once both handlers have run.
    uint32_t checksum = 0;
    uint32_t planesBuilt = 0;
};

uint32_t BloatFail(const char* why) {
    LogPrintfA(LogProblem, "Path chunk not expanded: %s", why);
    return 0;
}

// Reads 9 bytes (magic 4, version 1, stamp 4) and writes 12, because the Bloated form holds the
// version in 4 bytes.
uint32_t BloatHeader(MsSectionContext* c, uint32_t) {
    auto* s = static_cast<BloatState*>(c->state);
    if (c->end - c->cursor < 9) return BloatFail("the header does not fit");
    if (LeLoad32(c->cursor) != PathMagic || c->cursor[4] != PathVersion) return BloatFail("wrong magic or version");
    s->stamp = LeLoad32(c->cursor + 5);
    if (s->stamp == PathStampInvalid) return BloatFail("the stamp is 0xFFFFFFFF");
    c->cursor += 9;
    Put32(c->out, PathMagic);
    Put32(c->out, PathVersion);
    Put32(c->out, s->stamp);
    return 1;
}

uint32_t BloatSeeds(MsSectionContext* c, uint32_t) {
    auto* s = static_cast<BloatState*>(c->state);
    // The Stripped read asks for no length, so the payload is measured against the end of the data
    // instead. The 2 bytes tested for here are the seed count.
    if (!MsChunkRead(MsEncodingStripped, &c->cursor, c->end, PathSectionSeedPoints) || c->end - c->cursor < 2)
        return BloatFail("the seed section is missing");
    const uint32_t n = LeLoad16(c->cursor);
    if (uint64_t(n) * 8 > uint64_t(c->end - c->cursor - 2)) return BloatFail("the seed points do not fit");
    // The section is opened with length 0; MsChunkEnd puts in the real length through lengthPos.
    // The other handlers that write a payload do the same.
    uint32_t lengthPos = 0;
    MsChunkWrite(MsEncodingBloated, PathSectionSeedPoints, 0, &lengthPos, c->out);
    Put16(c->out, n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = c->cursor + 2 + 8 * i;
        s->seeds.Add({F32(p), F32(p + 4)});
        // Copied as raw bytes, so the coordinates reach the output bit for bit.
        MsChunkAppend(c->out, p, 8);
    }
    MsChunkEnd(MsEncodingBloated, lengthPos, c->out);
    c->cursor += 2 + 8 * n;
    return 1;
}

// Builds every plane from the front of the grouped lists and writes section 8.
uint32_t BloatPlanes(MsSectionContext* c, uint32_t) {
    auto* s = static_cast<BloatState*>(c->state);
    PathBloatInput& in = *s->input;
    MsProgress* progress = s->progress;
    // With a callback the build input is made here, from the seeds read before; otherwise the
    // caller must have filled it in. The 0.2 share of the progress is used up either way, so the
    // planes get the same 0.8.
    if (in.gather) {
        if (progress) progress->Push(0.2f);
        const uint32_t ok = in.gather(in.gatherUser, s->seeds.Count(), s->seeds.Data(), progress, &in.build);
        if (progress) progress->Pop();
        if (!ok) return BloatFail("the path data could not be gathered");
    } else if (progress) {
        progress->Push(0.2f);
        progress->Pop();
    }
    const PathBuildInput& b = in.build;
    if (progress) progress->Push(0.8f);
    uint32_t lengthPos = 0;
    MsChunkWrite(MsEncodingBloated, PathSectionPlanes, 0, &lengthPos, c->out);
    // Kept as an offset, not a pointer: the output grows while the planes are written and its
    // memory may move.
    const uint32_t payload = c->out->Count();
    // Holds the place of the plane count, which is known only after the loop.
    Put32(c->out, 0);
    // One table for all the planes: a portal registered by one plane must be there when the plane
    // on its other side is built.
    PathPortalLinkTable* links = PathPortalLinkTableCreate();
    uint32_t segment = 0, portal = 0, seed = 0, built = 0;
    uint32_t ok = 1;
    // Takes the entries of plane index from the front of each list, so the lists must be grouped
    // by plane in rising order. The segments decide when to stop. Segments of planes 0, 0, 1, 1, 1
    // give two planes, of 2 and 3 segments. Plane 0 is built even without segments, so a
    // successful build has at least one plane, as the loader demands.
    for (int32_t index = 0;; ++index) {
        uint32_t segments = 0, portals = 0, seeds = 0;
        while (segment + segments < b.segmentCount && b.segments[segment + segments].plane == index) ++segments;
        while (portal + portals < b.portalCount && b.portals[portal + portals].plane == index) ++portals;
        while (seed + seeds < b.seedCount && b.seeds[seed + seeds].plane == index) ++seeds;
        // Plane 0 gets the whole share of the progress; the planes after it add nothing.
        if (progress) progress->Push(index == 0 ? 1.0f : 0.0f);
        const uint32_t planeOk =
            PathBuildPlane(MsEncodingBloated, index, segments, b.segments + segment, portals, b.portals + portal, seeds,
                           b.seeds + seed, progress, links, c->out);
        if (progress) progress->Pop();
        if (!planeOk) {
            LogPrintfA(LogProblem, "Failed to build path map for map index %d", int(index));
            ok = 0;
            break;
        }
        ++built;
        segment += segments;
        portal += portals;
        seed += seeds;
        if (segment >= b.segmentCount) break;
        // Plane numbers may not skip: a plane's place in the output is its number, so segments of
        // planes 0, 1, 3 stop the build after plane 1.
        if (b.segments[segment].plane != index + 1) {
            LogPrintfA(LogProblem, "Path build input: plane %d follows plane %d", int(b.segments[segment].plane),
                       int(index));
            ok = 0;
            break;
        }
    }
    // Reached from each way out of the loop, so the table goes whether the build succeeded or not.
    PathPortalLinkTableDestroy(links);
    if (progress) progress->Pop();
    if (!ok) return 0;
    // Lowest byte first, as Put32 would append it; Put32 itself can only add at the end.
    const uint8_t bytes[4] = {uint8_t(built), uint8_t(built >> 8), uint8_t(built >> 16), uint8_t(built >> 24)};
    std::memcpy(c->out->Data() + payload, bytes, 4);
    MsChunkEnd(MsEncodingBloated, lengthPos, c->out);
    s->planesBuilt = built;
    // The prop list has one entry per plane, and ReadPropList refuses a list longer than the plane
    // count. Stopping here keeps such a chunk from being written.
    if (b.propCount > built) {
        LogPrintfA(LogProblem,
                   "This map has %u pathable props but only %u pathing maps were built. This can happen when there "
                   "are props that have nothing but degenerate pathing segments. Check for props that have been "
                   "placed in ways that would invalidate their pathing.  For example a horizontal walkable plane that "
                   "has been rotated making it vertical would cause this error.Check Zelbrun.log for the locations of "
                   "the degenerate pathing data.",
                   unsigned(b.propCount), unsigned(built));
        return 0;
    }
    // Taken after the count is filled in, as the count is part of the payload. The section header
    // is left out.
    s->checksum ^= CrcCompute(0, c->out->Data() + payload, c->out->Count() - payload);
    return 1;
}

// Runs after BloatPlanes, whose gather step may be what supplies the list. The count is written in
// 16 bits, hence the limit. This section does not enter the checksum.
uint32_t BloatPropList(MsSectionContext* c, uint32_t) {
    auto* s = static_cast<BloatState*>(c->state);
    const PathBuildInput& b = s->input->build;
    if (b.propCount > 0xFFFF) return BloatFail("the prop list is too long");
    uint32_t lengthPos = 0;
    MsChunkWrite(MsEncodingBloated, PathSectionPropList, 0, &lengthPos, c->out);
    Put16(c->out, b.propCount);
    for (uint32_t i = 0; i < b.propCount; ++i) Put16(c->out, b.props[i]);
    MsChunkEnd(MsEncodingBloated, lengthPos, c->out);
    return 1;
}

// Writes the grid from the caller's obstacles; nothing is read from the Stripped data. Its payload
// goes into the checksum in the same way as that of the planes.
uint32_t BloatObstacles(MsSectionContext* c, uint32_t) {
    auto* s = static_cast<BloatState*>(c->state);
    const PathBloatInput& in = *s->input;
    uint32_t lengthPos = 0;
    MsChunkWrite(MsEncodingBloated, PathSectionObstacles, 0, &lengthPos, c->out);
    const uint32_t payload = c->out->Count();
    if (!PathObstacleWrite(in.mapRect, in.obstacleCount, in.obstacles, c->out)) return 0;
    MsChunkEnd(MsEncodingBloated, lengthPos, c->out);
    s->checksum ^= CrcCompute(0, c->out->Data() + payload, c->out->Count() - payload);
    return 1;
}

uint32_t BloatChecksum(MsSectionContext* c, uint32_t) {
    auto* s = static_cast<BloatState*>(c->state);
    // Five bytes are taken, 4 of checksum and one that is passed over: the flag written below is
    // worked out afresh.
    if (!MsChunkRead(MsEncodingStripped, &c->cursor, c->end, PathSectionChecksum) || c->end - c->cursor < 5)
        return BloatFail("the checksum section is missing");
    const uint32_t stored = LeLoad32(c->cursor);
    c->cursor += 5;
    uint32_t lengthPos = 0;
    MsChunkWrite(MsEncodingBloated, PathSectionChecksum, 0, &lengthPos, c->out);
    Put32(c->out, stored);
    // 1 when the data built now differs from what the stored checksum was made from. A mismatch
    // does not fail the bloat; the loader turns the flag into the map's stale mark.
    Put8(c->out, stored != s->checksum ? 1 : 0);
    MsChunkEnd(MsEncodingBloated, lengthPos, c->out);
    // Gives the caller the computed value, which may differ from the stored one written above.
    s->input->checksum = s->checksum;
    return 1;
}

uint32_t BloatEnd(MsSectionContext* c, uint32_t) {
    if (!MsChunkRead(MsEncodingStripped, &c->cursor, c->end, PathSectionEnd)) return BloatFail("no end section");
    // No length position is asked for, as the end section stays empty and needs no MsChunkEnd.
    MsChunkWrite(MsEncodingBloated, PathSectionEnd, 0, nullptr, c->out);
    return 1;
}

// The order is that of the sections in the output, and the one PathLoad reads. It also carries
// dependencies: seeds before planes, planes before the prop list, and both planes and obstacles
// before the checksum. The header, seed, checksum and end handlers read the Stripped data; the
// other three work from the build input alone.
const MsSectionHandler kBloatHandlers[] = {&BloatHeader, &BloatSeeds,    &BloatPlanes, &BloatPropList,
                                           &BloatObstacles, &BloatChecksum, &BloatEnd};

} // namespace

// Appends the Bloated form of the chunk to out and returns 0 if a handler fails. The input is
// written to as well: the gather step fills its build part, and BloatChecksum sets its checksum.
uint32_t PathBloat(uint32_t size, const uint8_t* data, PathBloatInput* input, MsProgress* progress,
                   Array<uint8_t>* out) {
    ED_ASSERT(out != nullptr && input != nullptr, "PathApi", 50);
    ED_ASSERT(size == 0 || data != nullptr, "PathApi", 51);
    if (!data) return BloatFail("the chunk is empty");
    BloatState s;
    s.input = input;
    s.progress = progress;
    s.seeds.SetStep(16);
    MsSectionContext c{};
    // The state lives on this stack frame, so the context is good only for the duration of the run
    // below.
    c.state = &s;
    c.cursor = data;
    c.end = data + size;
    c.encoding = MsEncodingStripped;
    c.outEncoding = MsEncodingBloated;
    c.out = out;
    return MsRunSections(&c, kBloatHandlers, sizeof kBloatHandlers / sizeof kBloatHandlers[0]);
}
