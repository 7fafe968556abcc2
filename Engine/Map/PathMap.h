// PathMap: the path map of a loaded map as it lives in memory, and the per-map context that
// owns it together with the working state of the path queries (prefix Path, namespace IPath).
//
// Every pathing plane (plane 0 the ground, the others walkable planes of props) is cut into
// trapezoids with horizontal top and bottom edges; a point-location tree per plane finds the
// trapezoid under a point, and portals join a trapezoid side of one plane to a run of
// trapezoids of another. All references are pointers resolved once when the chunk loads; a
// plane's records share one allocation. The map never changes after loading except for the
// per-plane enable flags. Everything belongs to the main thread; the working state serves one
// query at a time.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/IdCache.h"
#include "Base/rtl/Pool.h"
#include "Base/rtl/PriQ.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Map/PathPos.h"

#include <cstdint>

constexpr uint32_t PathNone = 0xFFFFFFFFu;     // prop index and prop plane of the ground
constexpr uint16_t PathNoPortalIndex = 0xFFFF; // a trapezoid side that is a wall
constexpr uint32_t PathPortalClosed = 4;       // portal flag: closed to the search
constexpr uint32_t PathPlaneDisabled = 1;      // plane flag: closed to searches and walks
constexpr uint32_t PathStepLimit = 50000;      // tree steps of one location walk
constexpr float PathBufferDistance = 50.0f;    // tolerance of the tolerant location walk

struct PathTrapezoid {
    uint32_t id; // unique across all planes, plane 0's first
    PathTrapezoid* upper[2];
    PathTrapezoid* lower[2];
    uint16_t leftPortal; // index into the plane's portals, PathNoPortalIndex for a wall
    uint16_t rightPortal;
    float topY, bottomY;
    float topLeftX, topRightX;
    float bottomLeftX, bottomRightX;
};

enum : uint32_t {
    PathNodeSegment = 0,
    PathNodePoint = 1,
    PathNodeLeaf = 2,
};

// A node of a plane's point-location tree. Segment nodes: (x, y) the segment's upper vertex,
// (dx, dy) lower minus upper, child 0 left and 1 right. Point nodes: (x, y) the vertex, child
// 0 upper and 1 lower. Leaves: the trapezoid. Ids are 1-based and unique across all planes.
struct PathQueryNode {
    uint32_t kind;
    uint32_t id;
    float x, y;
    float dx, dy;
    PathQueryNode* child[2];
    PathTrapezoid* trapezoid;
};

// The box around every trapezoid a node's subtree can reach, widened a little so that a
// distance measured to it never exceeds, even by rounding, the distance to any of them (an
// empty box, min above max, for a subtree without trapezoids).
struct PathNodeBounds {
    float minX, minY, maxX, maxY;
};

// A node of the location walks' copy of a plane's tree (built when the map loads): the
// node, its box and, for a leaf, its trapezoid's corners in one record, the records in the
// order a walk first meets them, so that a walk reads one record per node and mostly
// neighbouring ones. Children are record indices (PathNone: no child).
struct PathWalkNode {
    float minX, minY, maxX, maxY; // the node's box (PathNodeBounds)
    uint32_t tag;                 // kind in bits 0-1; above them the mark of the last walk that took it
    struct Split {
        float x, y, dx, dy;
        float inv; // segment nodes: the fast inverse length of (dx, dy)
        uint32_t child[2];
    };
    struct Leaf {
        float topY, bottomY;
        float topLeftX, topRightX;
        float bottomLeftX, bottomRightX;
        uint32_t trapezoid; // index in the plane's trapezoids
    };
    union {
        Split split;
        Leaf leaf;
    };
};
static_assert(sizeof(PathWalkNode) == 48, "three walk nodes in two cache lines' worth");

// The exact walk's copy of a plane's tree (the leaves are not copied) is a run of 32-bit
// words holding only what that walk reads, so that more of the tree stays in the cache; a
// float is kept as its bits. A point node takes 4 words: its vertex x and y, then its
// children. A segment along an axis whose side measure's factor (a vertical one's dy
// negated, a horizontal one's dx) is 1 or more in size takes 3: its upper vertex's coordinate
// across it (x of a vertical one, y of a horizontal one), then its children, in the other
// order where the factor is negative: the side then follows from that coordinate alone. Any
// other segment takes 6: its upper vertex, its children, then its dx and dy.
// A link is the node's kind in bits 29-31 (below) and, below them, a split node's first word
// or a leaf's trapezoid index (PathNone: no node).
enum : uint32_t {
    PathExactVertical = 3,          // a segment along the y axis, factor 1 or more
    PathExactVerticalFlipped = 4,   // the same with a factor of -1 or less
    PathExactHorizontal = 5,        // a segment along the x axis, factor 1 or more
    PathExactHorizontalFlipped = 6, // the same with a factor of -1 or less
};
constexpr uint32_t PathLinkShift = 29;
constexpr uint32_t PathLinkIndex = (1u << PathLinkShift) - 1;

// The near grid of a plane (built when the map loads): square cells over the plane, each
// listing every trapezoid that could lie within a reach (inside the tolerant walk's band) of
// a point in it. A point whose nearest listed trapezoid lies well within the reach, nearer
// than all the others, and which the walk surely reaches, has its answer without the walk.
struct PathNearGrid {
    float minX, minY;  // the corner of cell 0
    float cellsPerUnit;
    uint32_t columns;  // 0: the plane has no grid
    uint32_t rows;
    uint32_t firstCell; // in PathContext::nearCells: the grid's cells' first items, then the end
    uint32_t firstBox;  // in PathContext::nearShapes: the plane's trapezoids' corners
    float widen;        // the widening of their boxes (made from the corners)
};

// A trapezoid's corners as the near grid reads them (the same floats as PathTrapezoid's).
struct PathNearShape {
    float topY, bottomY;
    float topLeftX, topRightX;
    float bottomLeftX, bottomRightX;
};

// The exact walk's start grid of a plane (built when the map loads): square cells over the
// plane's trapezoids, each holding the deepest node that the exact walk reaches from the root
// by the same way for every point of the cell, with no other child left aside on the way,
// and the number of nodes before it on that way. A walk from there meets what the walk from
// the root meets after them. Every node on the way also opens the tolerant walk's band, on
// the same side, to every point within PathStartAround of the cell.
struct PathStartGrid {
    float minX, minY;  // the corner of cell 0
    float cellsPerUnit;
    uint32_t columns;  // 0: the plane has no grid
    uint32_t rows;
    uint32_t firstCell; // in PathContext::exactStarts and exactStartSteps
};
struct PathExactStart {
    uint32_t link;  // in the plane's exact walk tree (see PathExactVertical)
    uint32_t steps; // the nodes on the way from the root before it
};
constexpr float PathStartAround = 40.0f;

// A trapezoid's place in its plane's tolerant walk (built when the map loads): the walk
// record of its first leaf in the order a walk that took every node meets them (PathNone: no
// leaf), and a box of points from each of which the walk takes every node on the way it
// first meets that leaf by (its band tests open to that way, and every box on it holds the
// leaf's): empty, min above max, where there is none.
struct PathWalkFirst {
    PathNodeBounds sure;
    uint32_t record;
};

struct PathPortal {
    uint16_t plane;      // the plane that holds it
    uint16_t otherPlane; // the plane on the far side
    uint16_t pairId;
    uint32_t flags;      // PathPortalClosed; bits 0 and 1 are the build's side flags
    PathPortal* partner; // the portal of the other plane with the same pair id, or null
    uint32_t trapezoidCount;
    PathTrapezoid** trapezoids; // this portal's run in the plane's portal trapezoid list
};

struct PathSeedPoint {
    float x, y;
};
static_assert(sizeof(PathSeedPoint) == 8, "seed points are two floats");

struct PathPlane {
    uint32_t propIndex; // PathNone for plane 0
    uint32_t propPlane; // number among the planes of the same prop, PathNone for plane 0
    void* block;        // holds every array below
    uint32_t seedCount;
    PathSeedPoint* seeds;
    uint32_t trapezoidCount;
    PathTrapezoid* trapezoids;
    uint32_t leafCount;
    PathQueryNode* leaves;
    uint32_t segmentNodeCount;
    PathQueryNode* segmentNodes;
    uint32_t pointNodeCount;
    PathQueryNode* pointNodes;
    uint32_t portalListCount;
    PathTrapezoid** portalList;
    uint32_t portalCount;
    PathPortal* portals;
    PathQueryNode* root; // null for a plane without trapezoids
    uint32_t firstNodeId;        // the id of the plane's first node; its nodes' ids follow on
    PathNodeBounds* nodeBounds;  // by node id less firstNodeId (segment, point, leaf nodes)
};

// Obstacle circles in a grid of 1024-unit cells over the map rectangle; row 0 at the max y.
constexpr float PathObstacleCell = 1024.0f;
struct PathObstacleCircle {
    float x, y, radius;
};
static_assert(sizeof(PathObstacleCircle) == 12, "12-byte circles");
struct PathObstacleGridCell {
    uint32_t count;
    const PathObstacleCircle* first;
};
struct PathObstacleGrid {
    uint32_t columns = 0;
    uint32_t rows = 0;
    Array<PathObstacleGridCell> cells; // row-major
    Array<PathObstacleCircle> circles; // each cell's circles together
};

// An entry of the prop-plane table: (prop index << 16 | prop plane) to plane index.
struct PathPropPlane {
    HashLink link;
    uint32_t key;
    uint32_t plane;
};
struct PathPropPlaneKey {
    using Key = uint32_t;
    static uint32_t HashOf(const uint32_t& key) { return key; } // the key is its own hash
    static bool Matches(const PathPropPlane& e, const uint32_t& key) { return e.key == key; }
};

class PathMap : public CRefObject {
public:
    PathMap();
    ~PathMap() override;

    uint32_t identity[4] = {};       // the map's identity words (log texts only)
    Array<PathPlane> planes;         // element 0 the ground
    PathObstacleGrid obstacles;
    Array<PathPropPlane> propPlanes; // sized once, before entries enter the table
    Hash<PathPropPlane, PathPropPlaneKey> propPlaneTable;
    Array<PathSeedPoint> seeds;      // of an empty path map only
    uint32_t trapezoidCount = 0;     // of all planes
    uint32_t stale = 0;              // the built data no longer matches its inputs
};

namespace IPath {

// A search record (the path search's open queue keys on the negated estimated length).
struct PathNode {
    uint32_t closed;
    float cost;
    PriQLink link;
    float key;
    PathPos position; // where the route enters the node's trapezoid
    PathNode* parent;
};

// A portal crossed since the last corner of a route being straightened.
struct PathCorridor {
    float x, y;   // the portal's top point
    float dx, dy; // bottom point minus top point
    uint32_t plane;
    const PathTrapezoid* trapezoid;
};

} // namespace IPath

struct PathContext {
    PathContext();
    ~PathContext();
    PathContext(const PathContext&) = delete;
    PathContext& operator=(const PathContext&) = delete;

    PathMap* map = nullptr;
    Array<uint32_t> planeFlags;              // PathPlaneDisabled
    Array<IPath::PathNode*> nodeTable;       // by trapezoid id, null between searches
    IdCache visited;                         // query-node ids of the tolerant walk
    PriQ<IPath::PathNode, PriQOrderLargestF32> open;
    Pool nodePool;                           // of IPath::PathNode
    Array<IPath::PathNode*> allocated;       // nodes taken in the current search
    Array<IPath::PathCorridor> waypoints;    // of the straightening
    Array<const PathQueryNode*> stack;       // of the location walks
    Array<PathWalkNode> walkNodes;           // every plane's walk tree (see PathWalkNode)
    Array<uint32_t> walkRoots;               // by plane: its root record, PathNone for none
    Array<uint32_t> walkStack;               // of the walks over walkNodes
    uint32_t walkMark = 0;                   // the last tolerant walk's mark (a multiple of 4)
    Array<uint64_t> walkMasks;               // by walk record: bits of the trapezoids below it
    Array<uint32_t> walkFirstOf;             // by plane: its trapezoid 0's entry in walkFirsts, PathNone for none
    Array<PathWalkFirst> walkFirsts;         // every plane's trapezoids' (see PathWalkFirst)
    Array<uint32_t> exactNodes;              // every plane's exact walk tree (see PathExactVertical)
    Array<float> exactFactors;               // by a segment along an axis' first word: its factor
    Array<uint32_t> exactRoots;              // by plane: the link to its root, PathNone for none
    Array<PathNearGrid> nearGrids;           // by plane (see PathNearGrid)
    Array<PathStartGrid> startGrids;         // by plane (see PathStartGrid)
    Array<uint32_t> exactStarts;             // every start grid's cells: the link of the cell's start
    Array<uint8_t> exactStartSteps;          // and the nodes on the way from the root before it
    Array<uint32_t> nearCells;               // every grid's cells: the first of their items
    Array<uint32_t> nearItems;               // trapezoid indices
    Array<PathNearShape> nearShapes;         // every plane's trapezoids' corners (their boxes widened as node boxes)
    HGrModel debugModel = HGrModel::None;
};

// The trapezoid's value for PathPos::hint (0 for none).
inline uint32_t PathTrapezoidHint(const PathTrapezoid* t) { return t ? t->id + 1 : 0; }
