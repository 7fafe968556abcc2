// PathBuild: the path map builder (prefix Path, namespace IPath).
//
// Turns the pathing segments, seeds and portal definitions of one pathing plane into the
// plane's path map: a trapezoid decomposition with its point-location tree, the vertices and
// the portals joining the plane to other planes, written as the tagged sections of a plane
// run. A plane whose data breaks an invariant of the decomposition fails with a log line
// ("Failure: ...") and writes nothing; bad segments never end the process. Geometry is in
// doubles; PathTolerance is the snapping grid of vertices, the distance in y within which
// segment ends share a y key (and so sort by x; a segment whose ends share a key is level and
// gives its trapezoids their vertices' x), and the gap that ends a portal's run.
// One builder per plane, one link table per build; no lock (the bloat runs on one thread).
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Pool.h"
#include "Engine/Map/PathBsp.h"

#include <cstdint>
#include <map>
#include <set>

class MsProgress;

constexpr double PathTolerance = 0.01;
// Piece ends closer than this, relative to the size of their coordinates (at least 1), are
// one point: a crossing computed a few rounding steps off an end or off itself.
constexpr double PathWeld = 1e-12;

struct PathBuildPortalDef {
    int16_t plane;
    int16_t otherPlane;
    int16_t pairId;
    uint8_t sideFlags; // bits 0 and 1
    float unused[2];
};

struct PathBuildSeed {
    double x, y;
    int16_t plane;
};

struct PathPoint {
    double x, y;
};

// The extent of a portal in the plane that registered it.
struct PathPortalLink {
    HashLink link;
    uint32_t key; // plane << 16 | portal pair id
    PathPoint upper;
    PathPoint lower;
};
struct PathPortalLinkKey {
    using Key = uint32_t;
    static uint32_t HashOf(const uint32_t& key) { return HashBytes(&key, 4); }
    static bool Matches(const PathPortalLink& e, const uint32_t& key) { return e.key == key; }
};
struct PathPortalLinkTable {
    Pool pool; // before the table: the table unlinks its elements when it goes
    Hash<PathPortalLink, PathPortalLinkKey> links;
};

PathPortalLinkTable* PathPortalLinkTableCreate();
void PathPortalLinkTableDestroy(PathPortalLinkTable* table);
// Builds one plane and, on success, appends its ten sections to out in the given encoding.
// 1 on success; 0 when the plane failed (logged; out is left as it was).
uint32_t PathBuildPlane(uint32_t encoding, int32_t plane, uint32_t segmentCount, const PathBuildSegment* segments,
                        uint32_t portalCount, const PathBuildPortalDef* portals, uint32_t seedCount,
                        const PathBuildSeed* seeds, MsProgress* progress, PathPortalLinkTable* links,
                        Array<uint8_t>* out);

// Section tags of a plane run.
enum : uint32_t {
    PathSectionCounts = 0,
    PathSectionVertices = 1,
    PathSectionTrapezoids = 2,
    PathSectionRootKind = 3,
    PathSectionSegmentNodes = 4,
    PathSectionPointNodes = 5,
    PathSectionLeaves = 6,
    PathSectionPortals = 9,
    PathSectionPortalList = 10,
    PathSectionSeeds = 11,
};
constexpr int32_t PathNumberPoint = 0x40000000;
constexpr int32_t PathNumberLeaf = static_cast<int32_t>(0x80000000u);

namespace IPath {

// A segment as cut by the BSP: upper and lower point, direction, portal index.
using Piece = PathBuildSegment;

struct CVertex {
    HashLink link;
    PathPoint key;   // snapped coordinates
    PathPoint point; // the point as first registered
    uint32_t index;
};
struct VertexKey {
    using Key = PathPoint;
    static uint32_t HashOf(const PathPoint& k) { return HashBytes(&k, 16); }
    static bool Matches(const CVertex& e, const PathPoint& k) { return e.key.x == k.x && e.key.y == k.y; }
};

// A piece end as placed, found by the snapped coordinates of its cell (a cell may hold
// several), so that later ends a rounding step away go onto it.
struct WeldEntry {
    HashLink link;
    PathPoint cell;
    PathPoint point;
};
struct WeldKey {
    using Key = PathPoint;
    static uint32_t HashOf(const PathPoint& k) { return HashBytes(&k, 16); }
    static bool Matches(const WeldEntry& e, const PathPoint& k) { return e.cell.x == k.x && e.cell.y == k.y; }
};

namespace IBuild {

struct QueryNodeContainer;

struct Trapezoid {
    uint32_t number;
    int32_t index;
    Trapezoid* upper[2];
    Trapezoid* lower[2];
    uint16_t leftPortal, rightPortal;
    const Piece* left;
    const Piece* right;
    double topLeftX, topRightX;
    PathPoint top;
    double bottomLeftX, bottomRightX;
    PathPoint bottom;
    QueryNodeContainer* leaf;
    Trapezoid* prev;
    Trapezoid* next;
    uint8_t sideCut[2]; // the left (0) or right (1) side stopped being a portal
};

struct TrapezoidTag {
    Trapezoid* trapezoid;
    TrapezoidTag* next;
};

enum : uint8_t { NodeSegment = 0, NodePoint = 1, NodeLeaf = 2 };
enum : uint8_t { FlagReached = 0x01, FlagRemovable = 0x02, FlagDegenerate = 0x04, FlagNumbered = 0x08, FlagCollected = 0x10 };

struct QueryNodeContainer {
    uint8_t kind;
    uint8_t flags;
    int32_t number;
    uint32_t mark; // walk generation
    Trapezoid* trapezoid;          // leaf
    PathPoint point;               // point node
    Piece piece;                   // segment node
    QueryNodeContainer* child[2];  // point node: upper, lower; segment node: left, right
};

struct Portal {
    uint16_t otherPlane;
    uint16_t pairId;
    uint8_t sideFlags;
    uint32_t count[2];
    TrapezoidTag* head[2];
    uint32_t start;
    uint32_t runCount;
    uint32_t runSide; // 2: none
};

} // namespace IBuild

// 1 when p lies above q: the greater y, at equal y the greater x, compared exactly, the same
// as the point-location tree. The tolerance of the point order is in where the points lie:
// the builder first moves segment ends onto their y keys (PathBuilder::PlacePoint), so
// that ends closer than PathTolerance in y share one y and sort by x. Comparing raw y values
// within the tolerance instead would not be transitive (a chain of points each within the
// tolerance of the next) and would disagree with the tree.
inline bool PathAbove(const PathPoint& p, const PathPoint& q) {
    if (p.y != q.y) return p.y > q.y;
    return p.x > q.x;
}

class PathBuilder {
public:
    using Trapezoid = IBuild::Trapezoid;
    using Node = IBuild::QueryNodeContainer;

    static PathBuilder* Create(int32_t plane, PathPortalLinkTable* links);
    static void Destroy(PathBuilder* builder);
    static void InsertSegments(PathBuilder* b, uint32_t count, const PathBuildSegment* segments, MsProgress* progress);
    static Trapezoid* Locate(const PathBuilder* b, const PathPoint& p);
    // Registers a vertex at p unless one with the same snapped coordinates exists; p's y
    // becomes a y key (PlacePoint) when it is not one already.
    static CVertex* AddVertex(PathBuilder* b, const PathPoint& p);
    static CVertex* FindVertex(const PathBuilder* b, const PathPoint& p);
    // Where a piece end goes: onto an earlier piece end within the weld distance of p in x
    // and y (a crossing computed a rounding step off an end point, or off the same crossing
    // computed along another segment of the same line), else p itself, registered as a
    // vertex. Distinct crossings of nearly parallel segments may lie far closer than the
    // grid: only rounding-sized gaps are closed.
    static PathPoint WeldPoint(PathBuilder* b, const PathPoint& p);
    // The place of a segment end in the point order: p with its y replaced by the first made
    // y key within PathTolerance, else p itself, whose y then becomes a key. Keys never move
    // and a later key is never taken over an earlier one, so the same y always goes to the
    // same place; keys made here lie more than PathTolerance apart, so ends closer than that
    // in y mostly share a key and sort by x. A pinned y (below) keeps its place.
    static PathPoint PlacePoint(PathBuilder* b, const PathPoint& p);
    // The plane steps after the segments (flood, degenerate pass, pruning; the portals; the
    // output sections).
    static void Prune(PathBuilder* b, uint32_t seedCount, const PathBuildSeed* seeds);
    static void MakePortals(PathBuilder* b, uint32_t count, const PathBuildPortalDef* defs);
    static void Write(PathBuilder* b, uint32_t encoding, uint32_t seedCount, const PathBuildSeed* seeds, Array<uint8_t>* out);

    bool Failed() const { return m_failed; }
    Trapezoid* FirstTrapezoid() const { return m_first; }
    uint32_t TrapezoidCount() const { return m_trapezoidCount; }
    uint32_t VertexCount() const { return m_vertices.Count(); }
    const CVertex* Vertex(uint32_t i) const { return m_vertices[i]; }
    Node* Root() const { return m_root; }
    uint32_t PieceCount() const { return m_pieceCount; }

private:
    PathBuilder() = default;
    ~PathBuilder();
    public:
    void Fail(const char* text);
private:
    Node* NewNode(uint8_t kind);
    void FreeNode(Node* n);
    Trapezoid* NewTrapezoid();
    void FreeTrapezoid(Trapezoid* t);
    void SetSides(Trapezoid* t);
    void SplitHorizontal(Trapezoid* t, const PathPoint& p, Trapezoid** upperHalf, Trapezoid** lowerHalf);
    void InsertPiece(const Piece* piece);
    void PinContacts(uint32_t count, const PathBuildSegment* segments);
    Trapezoid* FindUpperEnd(const Piece* p);
    Trapezoid* FindLowerEnd(const Piece* p);
    void Thread(const Piece* p, Trapezoid* first);
    bool ShareOut(Trapezoid* t, Trapezoid* a, Trapezoid* c, bool top);
    void Flood(uint32_t seedCount, const PathBuildSeed* seeds);
    // Removes the trapezoids of no height that join one neighbour above to one below, round
    // after round as removals make more of them.
    void RemoveDegenerate();
    void RemoveUnreached();
    Trapezoid* CutPortalSide(Trapezoid* t, int side);

    int32_t m_plane = 0;
    bool m_failed = false;
    Node* m_root = nullptr;
    Pool m_nodePool, m_trapezoidPool, m_tagPool, m_vertexPool, m_piecePool;
    Hash<CVertex, VertexKey> m_vertexTable;
    Pool m_weldPool; // before the table: the table unlinks its elements when it goes
    Hash<WeldEntry, WeldKey> m_weldTable;
    Array<CVertex*> m_vertices;
    std::map<double, uint32_t> m_keys; // y keys and the order they were made in
    uint32_t m_keyCount = 0;
    std::set<double> m_pinned; // y values of ends that keep their place
    Array<IBuild::Portal> m_portals;
    Array<Trapezoid*> m_portalList;
    Trapezoid* m_first = nullptr;
    Trapezoid* m_last = nullptr;
    uint32_t m_nodeCount = 0, m_trapezoidCount = 0, m_trapezoidNumber = 0, m_pieceCount = 0;
    uint32_t m_mark = 0;
    PathPortalLinkTable* m_links = nullptr;
    IPath::PathBsp* m_bsp = nullptr;
    Array<Node*> m_stack;
    Array<Trapezoid*> m_chain;
};

} // namespace IPath
