// Trapezoid location: the exact and the tolerant walk of a plane's point-location tree, and
// moving a point found by the tolerant walk onto its trapezoid.
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/PathSearch.h"
#include "Engine/Map/PathTest.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

const char kSource[] = "PathLocate";
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kBufferSq = PathBufferDistance * PathBufferDistance;

// Steps taken by the walks over the walk trees, exact and tolerant (a measure for benchmarks:
// it does not change with the machine's load).
PathLocateSteps s_steps{};

const PathPlane* PlaneOf(const PathContext* context, uint32_t plane) {
    const PathMap* map = context->map;
    return plane < map->planes.Count() ? &map->planes[plane] : nullptr;
}

void Push(PathContext* context, const PathQueryNode* node) { context->stack.Add(node); }

const PathQueryNode* Pop(PathContext* context) {
    const PathQueryNode* node = context->stack.Last();
    context->stack.RemoveLast();
    return node;
}

float DistSq(const Vector2& p, float ax, float ay, float bx, float by) {
    return MathDistSqToSegment2(p, Vector2{ax, ay}, Vector2{bx, by});
}

// The squared distance from p to a node's box (0 inside it); never above the distance to any
// trapezoid below the node. A box with a NaN side gives NaN, which passes over nothing.
template <class Box>
float BoundsDistanceSq(const Vector2& p, const Box& b) {
    const float dx = p.x < b.minX ? b.minX - p.x : p.x > b.maxX ? p.x - b.maxX : 0.0f;
    const float dy = p.y < b.minY ? b.minY - p.y : p.y > b.maxY ? p.y - b.maxY : 0.0f;
    return dx * dx + dy * dy;
}

// The squared distance from p to one trapezoid the tolerant walk could take or could pass
// over only for one nearer: found by a single descent from the root that goes, at each node,
// into a child the walk would enter (the same buffer band), the one whose box is nearer
// (the side p lies on where both are as near). Infinite when the descent finds no trapezoid
// within the buffer or runs longer than any sound tree is deep.
float DescentBoundSq(const PathPlane* plane, const Vector2& p, uint32_t boundCount) {
    constexpr uint32_t kMostSteps = 256;
    const PathQueryNode* node = plane->root;
    for (uint32_t step = 0; node && step < kMostSteps; ++step) {
        if (node->kind == PathNodeLeaf) {
            const float q = PathTrapezoidDistanceSq(p, *node->trapezoid);
            return q < kBufferSq ? q : kInfinity;
        }
        const PathQueryNode* first; // the side p lies on
        const PathQueryNode* second; // the other side, where the band reaches it
        if (node->kind == PathNodePoint) {
            const float d = p.y - node->y;
            const bool upper = d > 0.0f || (d == 0.0f && p.x > node->x);
            first = upper ? node->child[0] : node->child[1];
            second = d > PathBufferDistance || d < -PathBufferDistance ? nullptr : (upper ? node->child[1] : node->child[0]);
        } else if (node->kind == PathNodeSegment) {
            float inv = node->dx * node->dx + node->dy * node->dy;
            MathFastInvSqrt(&inv);
            const float e = ((p.y - node->y) * node->dx - (p.x - node->x) * node->dy) * inv;
            first = e > 0.0f ? node->child[1] : node->child[0];
            second = e > PathBufferDistance || e < -PathBufferDistance ? nullptr : (e > 0.0f ? node->child[0] : node->child[1]);
        } else {
            return kInfinity;
        }
        const auto reach = [&](const PathQueryNode* n) {
            if (!n) return kInfinity;
            const uint32_t at = n->id - plane->firstNodeId;
            if (at >= boundCount) return kInfinity;
            const float r = BoundsDistanceSq(p, plane->nodeBounds[at]);
            return r == r ? r : kInfinity; // NaN: not taken
        };
        const float a = reach(first), b = reach(second);
        if (!(a < kBufferSq) && !(b < kBufferSq)) return kInfinity;
        node = b < a ? second : first;
    }
    return kInfinity;
}

} // namespace

namespace {

// The squared distance from p to a trapezoid given by its corners (PathTrapezoid, or a walk
// leaf's copy of them): the same arithmetic for both.
template <class Shape>
float ShapeDistanceSq(const Vector2& p, const Shape& t) {
    if (p.y > t.bottomY && p.y < t.topY) {
        // Both sides from their bottom end to their top end: on or right of the left side,
        // on or left of the right side.
        const float lx = t.topLeftX - t.bottomLeftX, rx = t.topRightX - t.bottomRightX, h = t.topY - t.bottomY;
        const float left = lx * (p.y - t.bottomY) - h * (p.x - t.bottomLeftX);
        const float right = rx * (p.y - t.bottomY) - h * (p.x - t.bottomRightX);
        if (left <= 0.0f && right >= 0.0f) return 0.0f;
    }
    float best = kInfinity;
    const float d[4] = {DistSq(p, t.topLeftX, t.topY, t.topRightX, t.topY),
                        DistSq(p, t.topRightX, t.topY, t.bottomRightX, t.bottomY),
                        DistSq(p, t.bottomLeftX, t.bottomY, t.bottomRightX, t.bottomY),
                        DistSq(p, t.bottomLeftX, t.bottomY, t.topLeftX, t.topY)};
    for (float v : d)
        if (v < best) best = v;
    return best;
}

constexpr uint32_t kKindMask = 3;

// The walk tree's form of DescentBoundSq: the same descent, the same choices.
float WalkDescentBoundSq(const PathWalkNode* nodes, uint32_t root, const Vector2& p) {
    constexpr uint32_t kMostSteps = 256;
    uint32_t at = root;
    for (uint32_t step = 0; at != PathNone && step < kMostSteps; ++step) {
        const PathWalkNode& node = nodes[at];
        const uint32_t kind = node.tag & kKindMask;
        if (kind == PathNodeLeaf) {
            const float q = ShapeDistanceSq(p, node.leaf);
            return q < kBufferSq ? q : kInfinity;
        }
        const PathWalkNode::Split& n = node.split;
        uint32_t first, second;
        if (kind == PathNodePoint) {
            const float d = p.y - n.y;
            const bool upper = d > 0.0f || (d == 0.0f && p.x > n.x);
            first = upper ? n.child[0] : n.child[1];
            second = d > PathBufferDistance || d < -PathBufferDistance ? PathNone : (upper ? n.child[1] : n.child[0]);
        } else {
            const float e = ((p.y - n.y) * n.dx - (p.x - n.x) * n.dy) * n.inv;
            first = e > 0.0f ? n.child[1] : n.child[0];
            second = e > PathBufferDistance || e < -PathBufferDistance ? PathNone : (e > 0.0f ? n.child[0] : n.child[1]);
        }
        const auto reach = [&](uint32_t c) {
            if (c == PathNone) return kInfinity;
            const float r = BoundsDistanceSq(p, nodes[c]);
            return r == r ? r : kInfinity; // NaN: not taken
        };
        const float a = reach(first), b = reach(second);
        if (!(a < kBufferSq) && !(b < kBufferSq)) return kInfinity;
        at = b < a ? second : first;
    }
    return kInfinity;
}

// The stack of the walks over walk nodes, with room for two more entries.
inline uint32_t* WalkStackRoom(PathContext* context, uint32_t* top) {
    Array<uint32_t>& stack = context->walkStack;
    const uint32_t used = uint32_t(top - stack.Data());
    if (used + 2 > stack.Count()) stack.Extend(used + 2 > 2 * stack.Count() ? used + 2 : 2 * stack.Count(), false);
    return stack.Data() + used;
}

// Split node coordinates the start grid's building takes, and a segment along an axis must
// have to take the shorter record of the exact walk tree: finite and within this (products of
// differences then stay far inside the float range, and keep to the order of their factors).
constexpr float kStartMostCoordinate = 1e7f;
// Steps of a start grid cell's way at most (below the walks' own limits and a byte's range).
constexpr uint32_t kStartMostSteps = 200;
static_assert(kStartMostSteps <= 255, "a cell's steps fit its byte");

inline bool StartTakes(float v) { return v >= -kStartMostCoordinate && v <= kStartMostCoordinate; }

// A float of the exact walk tree (see PathExactVertical).
inline float ExactFloat(uint32_t word) { return std::bit_cast<float>(word); }

// True for the kinds of a segment along an axis kept by its coordinate across it alone, and
// for those of them whose children are kept in the other order.
inline bool ExactAxis(uint32_t kind) { return kind >= PathExactVertical && kind <= PathExactHorizontalFlipped; }
inline bool ExactFlipped(uint32_t kind) { return kind == PathExactVerticalFlipped || kind == PathExactHorizontalFlipped; }

// The child (0 or 1, as the tree's own node numbers them) of a split node of the exact walk
// tree.
inline uint32_t ExactChild(const uint32_t* words, uint32_t link, uint32_t side) {
    const uint32_t kind = link >> PathLinkShift;
    const uint32_t* w = words + (link & PathLinkIndex);
    if (ExactAxis(kind)) return w[1 + (side ^ uint32_t(ExactFlipped(kind)))];
    return w[2 + side];
}

// The side measure of a segment node of the exact walk tree at (x, y) and its (dx, dy): above
// 0 right, below 0 left, else (0 or not a number) both sides. The same values as the tree's own
// node gives ((y - node y) * dx - (x - node x) * dy) but for the sign of a 0: along an axis the
// other coordinate's term is 0 for finite coordinates (the node's are within
// kStartMostCoordinate) and not a number for others, as its own product with 0 is.
inline float ExactSideMeasure(const PathContext* context, uint32_t link, float x, float y, float* dx, float* dy) {
    const uint32_t kind = link >> PathLinkShift, at = link & PathLinkIndex;
    const uint32_t* w = context->exactNodes.Data() + at;
    if (!ExactAxis(kind)) {
        *dx = ExactFloat(w[4]);
        *dy = ExactFloat(w[5]);
        return (y - ExactFloat(w[1])) * *dx - (x - ExactFloat(w[0])) * *dy;
    }
    const float d = context->exactFactors.Data()[at];
    if (kind <= PathExactVerticalFlipped) {
        *dx = 0.0f;
        *dy = -d;
        return (x - ExactFloat(w[0])) * d + y * 0.0f;
    }
    *dx = d;
    *dy = 0.0f;
    return (y - ExactFloat(w[0])) * d + x * 0.0f;
}

// FindTrapezoid over the plane's exact walk tree: the same nodes in the same order, one
// step each (a leaf and a missing child too), from the root or from a start the way from the
// root leads to for this point with nothing left aside (the steps of that way counted as
// taken: read, from the start's cell, only when the walk comes near the limit).
const PathTrapezoid* WalkExact(PathContext* context, const PathPlane* plane, uint32_t link, uint32_t cell, float x,
                               float y) {
    const uint32_t* words = context->exactNodes.Data();
    uint32_t* top = WalkStackRoom(context, context->walkStack.Data());
    uint32_t steps = 0;
    uint32_t limit = PathStepLimit - kStartMostSteps; // until the start's own steps are known
    const auto done = [&](const PathTrapezoid* t) {
        s_steps.exact += steps; // the steps this walk took
        return t;
    };
    for (;;) {
        if (++steps >= limit) {
            const uint32_t before = cell == PathNone ? 0 : context->exactStartSteps.Data()[cell];
            if (steps + before >= PathStepLimit) {
                LogPrintfA(LogInfo, "Path: FindTrapezoid loop count exceeded");
                return done(nullptr);
            }
            limit = PathStepLimit - before;
        }
        if (link == PathNone) {
            if (top == context->walkStack.Data()) return done(nullptr);
            link = *--top;
            continue;
        }
        const uint32_t kind = link >> PathLinkShift;
        if (kind == PathNodeLeaf) return done(plane->trapezoids + (link & PathLinkIndex));
        const uint32_t* w = words + (link & PathLinkIndex);
        if (kind == PathNodePoint) {
            const float nx = ExactFloat(w[0]), ny = ExactFloat(w[1]);
            if (y > ny || (y == ny && x > nx)) {
                link = w[2];
            } else if (y < ny || x < nx) {
                link = w[3];
            } else {
                top = WalkStackRoom(context, top);
                *top++ = w[3];
                link = w[2];
            }
        } else if (ExactAxis(kind)) {
            // The measure's sign is the coordinate's side of the segment's times the
            // factor's (which the children's order has taken in): the factor, 1 or more, keeps
            // the product off 0. Not a number where the other coordinate is not finite.
            const bool vertical = kind <= PathExactVerticalFlipped;
            const float u = vertical ? x : y, v = vertical ? y : x, a = ExactFloat(w[0]);
            if (v * 0.0f == 0.0f && u > a) {
                link = w[2];
            } else if (v * 0.0f == 0.0f && u < a) {
                link = w[1];
            } else {
                const bool flipped = ExactFlipped(kind);
                top = WalkStackRoom(context, top);
                *top++ = w[flipped ? 2 : 1];
                link = w[flipped ? 1 : 2];
            }
        } else {
            const float s = (y - ExactFloat(w[1])) * ExactFloat(w[4]) - (x - ExactFloat(w[0])) * ExactFloat(w[5]);
            if (s > 0.0f) {
                link = w[3];
            } else if (s < 0.0f) {
                link = w[2];
            } else {
                top = WalkStackRoom(context, top);
                *top++ = w[2];
                link = w[3];
            }
        }
    }
}

// A trapezoid's bit in the walk records' masks.
inline uint64_t WalkMaskBit(uint32_t trapezoid) { return uint64_t(1) << ((trapezoid * 0x9E3779B1u) >> 26); }

// False when the node's box surely holds none of the boxes (a box with a NaN side may hold
// any).
inline bool HoldsAny(const PathWalkNode& n, const PathNodeBounds* boxes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const PathNodeBounds& b = boxes[i];
        if (!(n.minX > b.minX || n.minY > b.minY || n.maxX < b.maxX || n.maxY < b.maxY)) return true;
    }
    return false;
}

// FindBufferTrapezoid over the plane's walk tree: the same nodes in the same order, each
// node's mark in its own record instead of the visited set. Subtrees whose box lies beyond
// the bound are passed over (at least the squared distance of a trapezoid the walk
// reaches); the walk ends at the first trapezoid it meets within the squared distance done
// (0: only a trapezoid under the point ends it early). Given the trapezoids it is to end at
// (their corners' boxes and indices), it passes over every subtree whose box holds none of
// them or whose mask has none of their bits as well.
const PathTrapezoid* WalkTolerant(PathContext* context, const PathPlane* plane, uint32_t root, const Vector2& p,
                                  float bound, float done, const PathNodeBounds* ends = nullptr,
                                  const uint32_t* endIndices = nullptr, uint32_t endCount = 0) {
    PathWalkNode* const nodes = context->walkNodes.Data();
    uint64_t endBits = 0;
    for (uint32_t i = 0; i < endCount; ++i) endBits |= WalkMaskBit(endIndices[i]);
    context->walkMark += kKindMask + 1;
    if (context->walkMark == 0) {
        // Marks wrapped round: none may look taken by this walk.
        for (PathWalkNode& n : context->walkNodes) n.tag &= kKindMask;
        context->walkMark = kKindMask + 1;
    }
    const uint32_t mark = context->walkMark;
    uint32_t* top = WalkStackRoom(context, context->walkStack.Data());
    *top++ = root;
    float best = kInfinity;
    uint32_t candidate = PathNone;
    uint32_t steps = 0;
    while (top != context->walkStack.Data()) {
        if (++steps >= PathStepLimit) {
            LogPrintfA(LogInfo, "Path: FindBufferTrapezoid loop count exceeded");
            candidate = PathNone;
            break;
        }
        const uint32_t at = *--top;
        if (at == PathNone) continue;
        PathWalkNode& node = nodes[at];
        const float reach = BoundsDistanceSq(p, node);
        if (reach >= kBufferSq || reach > best || reach > bound) continue;
        if (endCount && (!(context->walkMasks.Data()[at] & endBits) || !HoldsAny(node, ends, endCount))) continue;
        if ((node.tag & ~kKindMask) == mark) continue;
        node.tag = (node.tag & kKindMask) | mark;
        const uint32_t kind = node.tag & kKindMask;
        if (kind == PathNodeLeaf) {
            const float q = ShapeDistanceSq(p, node.leaf);
            if (q <= done) {
                candidate = node.leaf.trapezoid;
                break;
            }
            if (q < best && q < kBufferSq) {
                best = q;
                candidate = node.leaf.trapezoid;
            }
            continue;
        }
        const PathWalkNode::Split& n = node.split;
        top = WalkStackRoom(context, top);
        if (kind == PathNodePoint) {
            const float d = p.y - n.y;
            if (d > PathBufferDistance) {
                *top++ = n.child[0];
            } else {
                *top++ = n.child[1];
                if (d >= -PathBufferDistance) *top++ = n.child[0];
            }
        } else {
            const float e = ((p.y - n.y) * n.dx - (p.x - n.x) * n.dy) * n.inv;
            if (e > PathBufferDistance) {
                *top++ = n.child[1];
            } else {
                *top++ = n.child[0];
                if (e >= -PathBufferDistance) *top++ = n.child[1];
            }
        }
    }
    s_steps.tolerant += steps;
    ++s_steps.tolerantWalks;
    return candidate == PathNone ? nullptr : plane->trapezoids + candidate;
}

// The near grid's reach: a trapezoid goes into every cell within this of its box. Points
// the tolerant walk is asked about lie mostly just off the walkable ground (a position pushed
// a little into an obstacle), and a shorter reach lists fewer trapezoids in a cell; a point
// farther than the reach less one from every listed trapezoid goes to the walk.
constexpr float kNearReach = 32.0f;
constexpr float kNearSureSq = (kNearReach - 1.0f) * (kNearReach - 1.0f);
static_assert(kNearReach <= PathBufferDistance, "the grid answers within the band only");
// Cells of a grid at most, and items at most for each trapezoid of its plane (a plane that
// would need more keeps to the walk).
constexpr uint32_t kNearMostCells = 1u << 22;
constexpr uint32_t kNearMostItemsEach = 64;

// A trapezoid's box in the near grid: its corners' box widened (the grid's boxes are made so,
// and the grid makes them again so from its corners).
template <class Shape>
inline PathNodeBounds NearBox(const Shape& t, float widen) {
    const float left = t.topLeftX < t.bottomLeftX ? t.topLeftX : t.bottomLeftX;
    const float right = t.topRightX > t.bottomRightX ? t.topRightX : t.bottomRightX;
    return {left - widen, t.bottomY - widen, right + widen, t.topY + widen};
}

// The plane's near grid (see PathNearGrid).
PathNearGrid BuildNearGrid(PathContext* context, const PathPlane& plane) {
    PathNearGrid grid{};
    const uint32_t n = plane.trapezoidCount;
    if (!n) return grid;
    // The leaf boxes' widening (far above the rounding of a distance measured at these
    // coordinates).
    float extent = 1.0f;
    for (uint32_t i = 0; i < n; ++i) {
        const PathTrapezoid& t = plane.trapezoids[i];
        for (float v : {t.topY, t.bottomY, t.topLeftX, t.topRightX, t.bottomLeftX, t.bottomRightX}) {
            if (!std::isfinite(v)) return grid;
            extent = std::fmax(extent, std::fabs(v));
        }
    }
    if (extent > 1e7f) return grid;
    const float widen = extent * (1.0f / 4096.0f) + 0.01f;
    // Cells about one trapezoid's area each.
    PathNodeBounds all = {kInfinity, kInfinity, -kInfinity, -kInfinity};
    const uint32_t firstBox = context->nearShapes.Count();
    context->nearShapes.Extend(firstBox + n, true);
    for (uint32_t i = 0; i < n; ++i) {
        const PathTrapezoid& t = plane.trapezoids[i];
        const PathNodeBounds b = NearBox(t, widen);
        context->nearShapes[firstBox + i] = {t.topY, t.bottomY, t.topLeftX, t.topRightX, t.bottomLeftX, t.bottomRightX};
        all = {std::fmin(all.minX, b.minX), std::fmin(all.minY, b.minY), std::fmax(all.maxX, b.maxX),
               std::fmax(all.maxY, b.maxY)};
    }
    all = {all.minX - kNearReach - 1.0f, all.minY - kNearReach - 1.0f, all.maxX + kNearReach + 1.0f,
           all.maxY + kNearReach + 1.0f};
    const double width = double(all.maxX) - all.minX, height = double(all.maxY) - all.minY;
    double cell = std::sqrt(width * height / n);
    if (cell < 8.0) cell = 8.0;
    if (width / cell * (height / cell) > kNearMostCells) cell = std::sqrt(width * height / kNearMostCells) * 1.01;
    grid.minX = all.minX;
    grid.minY = all.minY;
    grid.cellsPerUnit = float(1.0 / cell);
    grid.columns = uint32_t(width / cell) + 1;
    grid.rows = uint32_t(height / cell) + 1;
    // The cells a trapezoid goes into: those a point within the reach of its box falls in
    // (the same arithmetic as a point's cell, which keeps to the order of coordinates).
    const auto cellsOf = [&](uint32_t i, uint32_t* x0, uint32_t* y0, uint32_t* x1, uint32_t* y1) {
        const PathNodeBounds b = NearBox(context->nearShapes[firstBox + i], widen);
        const auto column = [&](float v) {
            const float f = (v - grid.minX) * grid.cellsPerUnit;
            return f <= 0.0f ? 0u : f >= float(grid.columns - 1) ? grid.columns - 1 : uint32_t(f);
        };
        const auto row = [&](float v) {
            const float f = (v - grid.minY) * grid.cellsPerUnit;
            return f <= 0.0f ? 0u : f >= float(grid.rows - 1) ? grid.rows - 1 : uint32_t(f);
        };
        *x0 = column(b.minX - kNearReach);
        *x1 = column(b.maxX + kNearReach);
        *y0 = row(b.minY - kNearReach);
        *y1 = row(b.maxY + kNearReach);
    };
    uint64_t items = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t x0, y0, x1, y1;
        cellsOf(i, &x0, &y0, &x1, &y1);
        items += uint64_t(x1 - x0 + 1) * (y1 - y0 + 1);
    }
    const uint32_t cells = grid.columns * grid.rows;
    if (items > uint64_t(kNearMostItemsEach) * n || uint64_t(context->nearItems.Count()) + items >= PathNone ||
        uint64_t(context->nearCells.Count()) + cells + 1 >= PathNone) {
        context->nearShapes.Truncate(firstBox);
        return PathNearGrid{};
    }
    // Counts, then each cell's first item, then the items.
    grid.firstCell = context->nearCells.Count();
    grid.firstBox = firstBox;
    grid.widen = widen;
    context->nearCells.Extend(grid.firstCell + cells + 1, true);
    uint32_t* start = context->nearCells.Data() + grid.firstCell;
    for (uint32_t c = 0; c <= cells; ++c) start[c] = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t x0, y0, x1, y1;
        cellsOf(i, &x0, &y0, &x1, &y1);
        for (uint32_t y = y0; y <= y1; ++y)
            for (uint32_t x = x0; x <= x1; ++x) ++start[y * grid.columns + x + 1];
    }
    const uint32_t firstItem = context->nearItems.Count();
    start[0] = firstItem;
    for (uint32_t c = 0; c < cells; ++c) start[c + 1] += start[c];
    context->nearItems.Extend(firstItem + uint32_t(items), true);
    uint32_t* item = context->nearItems.Data();
    // Fill from each cell's end down, trapezoids in reverse: each cell lists them in index order.
    for (uint32_t i = n; i-- > 0;) {
        uint32_t x0, y0, x1, y1;
        cellsOf(i, &x0, &y0, &x1, &y1);
        for (uint32_t y = y0; y <= y1; ++y)
            for (uint32_t x = x0; x <= x1; ++x) item[--start[y * grid.columns + x + 1]] = i;
    }
    // start[c + 1] now holds cell c's first item: shift down so start[c] does.
    for (uint32_t c = 0; c < cells; ++c) start[c] = start[c + 1];
    start[cells] = firstItem + uint32_t(items);
    return grid;
}

// ---- The exact walk's start grid ----

// A split node as the exact walk tree's building takes it, before it is laid out and packed:
// its links to other splits hold their number among the plane's splits.
struct ExactSplit {
    uint32_t kind; // PathNodePoint or PathNodeSegment
    float x, y, dx, dy;
    uint32_t child[2];
};

// A start grid cell's coordinate of a point's coordinate: the cell's points are exactly
// those whose coordinates give its column and row here (the grid's building finds them by
// the same arithmetic).
inline float StartCoord(float v, float min, float perUnit) { return (v - min) * perUnit; }

// A point's cell in the plane's start grid (its index in exactStarts), PathNone for a point
// outside the grid or a plane without one.
uint32_t StartCellOf(const PathStartGrid* g, float x, float y) {
    if (g && g->columns) {
        const float fx = StartCoord(x, g->minX, g->cellsPerUnit), fy = StartCoord(y, g->minY, g->cellsPerUnit);
        if (fx >= 0.0f && fx < float(g->columns) && fy >= 0.0f && fy < float(g->rows)) {
            const uint32_t cx = uint32_t(fx), cy = uint32_t(fy);
            if (cx < g->columns && cy < g->rows) return g->firstCell + cy * g->columns + cx;
        }
    }
    return PathNone;
}

// The start for a point: its cell's, or the root (steps 0) for a point outside the grid or
// a plane without one.
PathExactStart StartFor(const PathContext* context, const PathStartGrid* g, uint32_t root, float x, float y) {
    const uint32_t cell = StartCellOf(g, x, y);
    if (cell == PathNone) return {root, 0};
    return {context->exactStarts.Data()[cell], context->exactStartSteps.Data()[cell]};
}

// Finite floats as unsigned integers in the same order, and back.
uint32_t FloatRank(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b & 0x80000000u ? ~b : b | 0x80000000u;
}
float FloatOfRank(uint32_t r) {
    const uint32_t b = r & 0x80000000u ? r & 0x7FFFFFFFu : ~r;
    float v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// The least float in [lo, hi] whose start grid coordinate is t or more; false when hi's is
// not (a grid the arithmetic cannot place).
bool StartLeastReaching(float min, float perUnit, float t, float lo, float hi, float* out) {
    if (!(StartCoord(hi, min, perUnit) >= t)) return false;
    uint32_t a = FloatRank(lo), b = FloatRank(hi);
    while (a < b) {
        const uint32_t m = a + (b - a) / 2;
        if (StartCoord(FloatOfRank(m), min, perUnit) >= t) {
            b = m;
        } else {
            a = m + 1;
        }
    }
    *out = FloatOfRank(a);
    return true;
}

// The bounds of every column's (or row's) points: [edges[2c], edges[2c + 1]] for column c.
bool StartEdges(float min, float perUnit, uint32_t count, float lo, float hi, Array<float>* edges) {
    edges->Truncate(0);
    edges->Extend(2 * count, true);
    float first;
    if (!StartLeastReaching(min, perUnit, 0.0f, lo, hi, &first)) return false;
    for (uint32_t c = 0; c < count; ++c) {
        float next;
        if (!StartLeastReaching(min, perUnit, float(c + 1), first, hi, &next)) return false;
        (*edges)[2 * c] = first;
        (*edges)[2 * c + 1] = FloatOfRank(FloatRank(next) - 1);
        first = next;
    }
    return true;
}

// The box around a cell that the tolerant walk's band must open to: PathStartAround and a
// unit more, far above the rounding of the distance a walk measures there.
constexpr float kStartAroundBox = PathStartAround + 1.0f;

// The start of one cell's points (box, each point of it given by the cell's arithmetic):
// from the root down while a node sends all of them the same way, strictly (a point on a
// vertex or segment follows both children), and its band test opens to that side for every
// point of the box around. Every float measure below keeps to the order of the coordinates,
// so that its values at the corners bound its values inside.
PathExactStart StartOfCell(const ExactSplit* nodes, uint32_t root, const PathNodeBounds& box,
                           const PathNodeBounds& around) {
    PathExactStart at = {root, 0};
    while (at.steps < kStartMostSteps && at.link != PathNone) {
        const uint32_t kind = at.link >> PathLinkShift;
        if (kind != PathNodePoint && kind != PathNodeSegment) break;
        const ExactSplit& n = nodes[at.link & PathLinkIndex];
        if (!StartTakes(n.x) || !StartTakes(n.y) || !StartTakes(n.dx) || !StartTakes(n.dy)) break;
        uint32_t side;
        if (kind == PathNodePoint) {
            // Upper (0) when y is above the vertex's, lower (1) when below.
            if (box.minY > n.y && around.minY - n.y >= -PathBufferDistance) {
                side = 0;
            } else if (box.maxY < n.y && !(around.maxY - n.y > PathBufferDistance)) {
                side = 1;
            } else {
                break;
            }
        } else {
            // Right (1) when the cross measure is above 0, left (0) below.
            const auto s = [&](float x, float y) { return (y - n.y) * n.dx - (x - n.x) * n.dy; };
            const float c[4] = {s(box.minX, box.minY), s(box.maxX, box.minY), s(box.minX, box.maxY),
                                s(box.maxX, box.maxY)};
            float inv = n.dx * n.dx + n.dy * n.dy;
            MathFastInvSqrt(&inv); // as the tolerant walks measure
            if (!(inv > 0.0f && inv < kInfinity)) break;
            const float e[4] = {s(around.minX, around.minY) * inv, s(around.maxX, around.minY) * inv,
                                s(around.minX, around.maxY) * inv, s(around.maxX, around.maxY) * inv};
            bool right = true, left = true;
            for (int k = 0; k < 4; ++k) {
                right = right && c[k] > 0.0f && e[k] >= -PathBufferDistance;
                left = left && c[k] < 0.0f && !(e[k] > PathBufferDistance);
            }
            if (right) {
                side = 1;
            } else if (left) {
                side = 0;
            } else {
                break;
            }
        }
        if (n.child[side] == PathNone) break;
        at = {n.child[side], at.steps + 1};
    }
    return at;
}

// Cells of a start grid at most, and for each trapezoid of its plane.
constexpr uint32_t kStartMostCells = 1u << 22;
constexpr uint32_t kStartCellsEach = 1;

// A Z-curve key of a cell's column and row (their low 16 bits): cells near each other mostly
// have keys near each other.
uint32_t CellCurveKey(uint32_t column, uint32_t row) {
    const auto spread = [](uint32_t v) {
        v &= 0xFFFF;
        v = (v | v << 8) & 0x00FF00FFu;
        v = (v | v << 4) & 0x0F0F0F0Fu;
        v = (v | v << 2) & 0x33333333u;
        v = (v | v << 1) & 0x55555555u;
        return v;
    };
    return spread(column) | spread(row) << 1;
}

// The order to pack the plane's exact walk nodes in (placeOf: by split, its place): first,
// cell by cell along a Z curve, the nodes of the way from each cell's start down to the
// trapezoid of a point of the cell, then the others in their order. A walk from a cell's
// start then reads mostly neighbouring records. (points: a point of each cell; order: the
// cells, in their low 32 bits, in the order to go.)
void OrderByCells(const Array<ExactSplit>& nodes, const Array<Vector2>& points, const Array<uint64_t>& order,
                  const PathExactStart* starts, Array<uint32_t>* placeOf) {
    const uint32_t splits = nodes.Count();
    placeOf->Truncate(0);
    placeOf->Extend(splits, true);
    for (uint32_t& v : *placeOf) v = PathNone;
    uint32_t placed = 0;
    for (uint32_t k = 0; k < points.Count(); ++k) {
        const uint32_t c = uint32_t(order[k]);
        const float x = points[c].x, y = points[c].y;
        uint32_t link = starts[c].link;
        for (uint32_t step = 0; step < kStartMostSteps && link != PathNone; ++step) {
            const uint32_t kind = link >> PathLinkShift;
            if (kind != PathNodePoint && kind != PathNodeSegment) break;
            const uint32_t at = link & PathLinkIndex;
            if (at >= splits) break;
            if ((*placeOf)[at] == PathNone) (*placeOf)[at] = placed++;
            const ExactSplit& n = nodes[at];
            uint32_t side;
            if (kind == PathNodePoint) {
                if (y > n.y || (y == n.y && x > n.x)) {
                    side = 0;
                } else if (y < n.y || x < n.x) {
                    side = 1;
                } else {
                    break;
                }
            } else {
                const float s = (y - n.y) * n.dx - (x - n.x) * n.dy;
                if (s > 0.0f) {
                    side = 1;
                } else if (s < 0.0f) {
                    side = 0;
                } else {
                    break;
                }
            }
            link = n.child[side];
        }
    }
    for (uint32_t& v : *placeOf)
        if (v == PathNone) v = placed++;
}

// The plane's start grid (see PathStartGrid) but for its first cell: its cells' starts in
// cells, and the order to pack the exact walk nodes in that follows them in placeOf. No grid
// (columns 0) where the plane's coordinates or size do not allow one; placeOf is then left as
// it was.
PathStartGrid BuildStartGrid(const PathPlane& plane, const Array<ExactSplit>& nodes, uint32_t root,
                             Array<PathExactStart>* cells, Array<uint32_t>* placeOf) {
    PathStartGrid grid{};
    const uint32_t n = plane.trapezoidCount;
    if (!n || root == PathNone) return grid;
    PathNodeBounds all = {kInfinity, kInfinity, -kInfinity, -kInfinity};
    for (uint32_t i = 0; i < n; ++i) {
        const PathTrapezoid& t = plane.trapezoids[i];
        for (float v : {t.topY, t.bottomY, t.topLeftX, t.topRightX, t.bottomLeftX, t.bottomRightX})
            if (!StartTakes(v)) return grid;
        all = {std::fmin(all.minX, std::fmin(t.topLeftX, t.bottomLeftX)), std::fmin(all.minY, t.bottomY),
               std::fmax(all.maxX, std::fmax(t.topRightX, t.bottomRightX)), std::fmax(all.maxY, t.topY)};
    }
    const double width = double(all.maxX) - all.minX, height = double(all.maxY) - all.minY;
    const uint32_t most = n > kStartMostCells / kStartCellsEach ? kStartMostCells : n * kStartCellsEach;
    double cell = std::sqrt(width * height / most);
    if (!(cell >= 1.0)) cell = 1.0;
    if (width / cell * (height / cell) > most) cell = std::sqrt(width * height / most) * 1.01;
    grid.minX = all.minX;
    grid.minY = all.minY;
    grid.cellsPerUnit = float(1.0 / cell);
    const uint32_t columns = uint32_t(width / cell) + 1, rows = uint32_t(height / cell) + 1;
    const uint32_t count = columns * rows;
    if (count > kStartMostCells) return PathStartGrid{};
    // Each column's and row's points, searched between bounds well outside the grid.
    Array<float> xs, ys;
    const float margin = float(2.0 * cell) + 1.0f;
    if (!StartEdges(grid.minX, grid.cellsPerUnit, columns, all.minX - margin, all.maxX + margin + float(cell), &xs) ||
        !StartEdges(grid.minY, grid.cellsPerUnit, rows, all.minY - margin, all.maxY + margin + float(cell), &ys))
        return PathStartGrid{};
    cells->Truncate(0);
    cells->Extend(count, true);
    PathExactStart* out = cells->Data();
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c) {
            const PathNodeBounds box = {xs[2 * c], ys[2 * r], xs[2 * c + 1], ys[2 * r + 1]};
            const PathNodeBounds around = {box.minX - kStartAroundBox, box.minY - kStartAroundBox,
                                           box.maxX + kStartAroundBox, box.maxY + kStartAroundBox};
            out[r * columns + c] = StartOfCell(nodes.Data(), root, box, around);
        }
    Array<Vector2> points;
    Array<uint64_t> order;
    points.Extend(count, true);
    order.Extend(count, true);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c) {
            const uint32_t at = r * columns + c;
            points[at] = {xs[2 * c] + (xs[2 * c + 1] - xs[2 * c]) * 0.5f, ys[2 * r] + (ys[2 * r + 1] - ys[2 * r]) * 0.5f};
            order[at] = uint64_t(CellCurveKey(c, r)) << 32 | at;
        }
    std::sort(order.Data(), order.Data() + count);
    OrderByCells(nodes, points, order, out, placeOf);
    grid.columns = columns;
    grid.rows = rows;
    return grid;
}

// The kind a split takes in the exact walk tree: PathNodePoint, or for a segment along an
// axis whose coordinates and factor the shorter record takes (see WalkExact), one of
// PathExactVertical and the others, else PathNodeSegment.
uint32_t ExactKindOf(const ExactSplit& n) {
    if (n.kind != PathNodeSegment) return n.kind;
    if (!StartTakes(n.x) || !StartTakes(n.y) || !StartTakes(n.dx) || !StartTakes(n.dy) || (n.dx == 0.0f) == (n.dy == 0.0f))
        return PathNodeSegment;
    const float d = n.dx == 0.0f ? -n.dy : n.dx;
    if (!(d >= 1.0f || d <= -1.0f)) return PathNodeSegment;
    if (n.dx == 0.0f) return d > 0.0f ? PathExactVertical : PathExactVerticalFlipped;
    return d > 0.0f ? PathExactHorizontal : PathExactHorizontalFlipped;
}

// The words of a split of the kind.
inline uint32_t ExactWordsOf(uint32_t kind) { return kind == PathNodePoint ? 4 : kind == PathNodeSegment ? 6 : 3; }

// The exact walk trees' words at most, over all planes.
uint32_t s_exactMostWords = PathLinkIndex + 1;

// Packs the plane's splits into context->exactNodes in the order placeOf gives, and turns
// the links (the root's, the cells' and the nodes' own) into links to their first words.
// False, with nothing added, where the words would pass the links' range.
bool PackExact(PathContext* context, const Array<ExactSplit>& nodes, const Array<uint32_t>& placeOf, uint32_t* root,
               Array<PathExactStart>* cells) {
    const uint32_t count = nodes.Count();
    Array<uint32_t> atPlace, wordOf;
    atPlace.Extend(count, true);
    wordOf.Extend(count, true);
    for (uint32_t i = 0; i < count; ++i) atPlace[placeOf[i]] = i;
    const uint32_t first = context->exactNodes.Count();
    uint64_t word = first;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = atPlace[k];
        wordOf[i] = uint32_t(word);
        word += ExactWordsOf(ExactKindOf(nodes[i]));
    }
    if (word > s_exactMostWords) return false;
    const auto moved = [&](uint32_t link) {
        const uint32_t kind = link >> PathLinkShift;
        if (link == PathNone || (kind != PathNodePoint && kind != PathNodeSegment)) return link;
        const uint32_t at = link & PathLinkIndex;
        return at < count ? ExactKindOf(nodes[at]) << PathLinkShift | wordOf[at] : PathNone;
    };
    context->exactNodes.Extend(uint32_t(word), true);
    context->exactFactors.Extend(uint32_t(word), true);
    uint32_t* out = context->exactNodes.Data();
    float* factors = context->exactFactors.Data();
    for (uint32_t i = 0; i < count; ++i) {
        const ExactSplit& n = nodes[i];
        uint32_t* w = out + wordOf[i];
        const uint32_t kind = ExactKindOf(n);
        const uint32_t child[2] = {moved(n.child[0]), moved(n.child[1])};
        if (ExactAxis(kind)) {
            const bool vertical = kind <= PathExactVerticalFlipped;
            w[0] = std::bit_cast<uint32_t>(vertical ? n.x : n.y);
            w[1] = child[ExactFlipped(kind) ? 1 : 0];
            w[2] = child[ExactFlipped(kind) ? 0 : 1];
            factors[wordOf[i]] = vertical ? -n.dy : n.dx;
            factors[wordOf[i] + 1] = factors[wordOf[i] + 2] = 0.0f;
            continue;
        }
        w[0] = std::bit_cast<uint32_t>(n.x);
        w[1] = std::bit_cast<uint32_t>(n.y);
        w[2] = child[0];
        w[3] = child[1];
        for (uint32_t k = 0; k < 4; ++k) factors[wordOf[i] + k] = 0.0f;
        if (kind == PathNodeSegment) {
            w[4] = std::bit_cast<uint32_t>(n.dx);
            w[5] = std::bit_cast<uint32_t>(n.dy);
            factors[wordOf[i] + 4] = factors[wordOf[i] + 5] = 0.0f;
        }
    }
    for (PathExactStart& c : *cells) c.link = moved(c.link);
    *root = moved(*root);
    return true;
}

// True when the tolerant walk from the point p reaches the trapezoid by the way the exact
// walk takes to the point z: every split on that way must let the walk's band from p into
// the side z lies on (the same side measures as the walk's). False on any doubt: z on a
// split, a way longer than any sound tree is deep, or a way ending elsewhere.
// The way may start at a start grid's node for z (its steps counted as taken) when p lies
// within PathStartAround of z: every node before it opens the band from p on z's side.
bool WalkReaches(const PathContext* context, PathExactStart from, uint32_t trapezoid, const Vector2& z, const Vector2& p) {
    constexpr uint32_t kMostSteps = 256;
    const uint32_t* words = context->exactNodes.Data();
    uint32_t link = from.link;
    for (uint32_t step = from.steps; step < kMostSteps; ++step) {
        if (link == PathNone) return false;
        const uint32_t kind = link >> PathLinkShift;
        if (kind == PathNodeLeaf) return (link & PathLinkIndex) == trapezoid;
        uint32_t side;
        bool open;
        if (kind == PathNodePoint) {
            const uint32_t* w = words + (link & PathLinkIndex);
            const float nx = ExactFloat(w[0]), ny = ExactFloat(w[1]);
            if (z.y > ny || (z.y == ny && z.x > nx)) {
                side = 0;
            } else if (z.y < ny || z.x < nx) {
                side = 1;
            } else {
                return false;
            }
            const float d = p.y - ny;
            open = side == 0 ? d >= -PathBufferDistance : !(d > PathBufferDistance);
        } else {
            // (A 0 of either sign in dx or dy gives the same inverse and measure.)
            float dx, dy;
            const float s = ExactSideMeasure(context, link, z.x, z.y, &dx, &dy);
            if (s > 0.0f) {
                side = 1;
            } else if (s < 0.0f) {
                side = 0;
            } else {
                return false;
            }
            float inv = dx * dx + dy * dy;
            MathFastInvSqrt(&inv); // as the walk tree's record holds it
            const float e = ExactSideMeasure(context, link, p.x, p.y, &dx, &dy) * inv;
            open = side == 1 ? e >= -PathBufferDistance : !(e > PathBufferDistance);
        }
        if (!open) return false;
        link = ExactChild(words, link, side);
    }
    return false;
}

// What the plane's near grid tells of the tolerant walk's answer at a point: the answer
// itself, or the squared distance of the answer (then the walk need only go as far as that),
// or nothing (the walk must run in full).
struct NearTold {
    static constexpr uint32_t kMostNearest = 4;
    const PathTrapezoid* answer;
    bool distanceKnown;
    float distanceSq;
    uint32_t nearestCount;                // of the trapezoids at that distance; 0 for too many
    PathNodeBounds nearest[kMostNearest]; // their corners' boxes
    uint32_t nearestIndex[kMostNearest];  // and their indices
};

// The grid lists every trapezoid within its reach of the point's cell; the nearest of them
// that the walk surely reaches is at the answer's distance: the walk takes the first of the
// nearest trapezoids it reaches (its boxes never pass over a way to one of them). When only
// one trapezoid lies that near, it is the answer.
// The point's cell of the plane's near grid (its entry in nearCells), null for a point outside
// the grid or a plane without one.
const uint32_t* NearCellOf(const PathContext* context, uint32_t planeIndex, const Vector2& p) {
    if (planeIndex >= context->nearGrids.Count()) return nullptr;
    const PathNearGrid& g = context->nearGrids.Data()[planeIndex];
    if (!g.columns) return nullptr;
    const float fx = (p.x - g.minX) * g.cellsPerUnit, fy = (p.y - g.minY) * g.cellsPerUnit;
    if (!(fx >= 0.0f && fx < float(g.columns) && fy >= 0.0f && fy < float(g.rows))) return nullptr;
    const uint32_t x = uint32_t(fx), y = uint32_t(fy);
    if (x >= g.columns || y >= g.rows) return nullptr;
    return context->nearCells.Data() + g.firstCell + y * g.columns + x;
}

NearTold NearAnswer(const PathContext* context, const PathPlane* plane, uint32_t planeIndex, const Vector2& p) {
    const NearTold nothing = {nullptr, false, 0.0f, 0, {}, {}};
    const uint32_t* cell = NearCellOf(context, planeIndex, p);
    if (!cell) return nothing;
    const PathNearGrid& g = context->nearGrids.Data()[planeIndex];
    const uint32_t* item = context->nearItems.Data() + cell[0];
    const uint32_t* const end = context->nearItems.Data() + cell[1];
    // Each trapezoid's corners from one small record: its box (made again from them) and its
    // distance.
    const PathNearShape* shapes = context->nearShapes.Data() + g.firstBox;
    const float widen = g.widen;
    const uint32_t firstOf = planeIndex < context->walkFirstOf.Count() ? context->walkFirstOf.Data()[planeIndex] : PathNone;
    const PathWalkFirst* const firsts = firstOf != PathNone ? context->walkFirsts.Data() + firstOf : nullptr;
    float best = kInfinity;
    uint32_t nearest[NearTold::kMostNearest + 1]; // the trapezoids at the best distance, in list order
    uint32_t count = 0;
    for (; item != end; ++item) {
        const uint32_t i = *item;
        // A box farther than the nearest so far: its trapezoid is farther still.
        const PathNearShape& shape = shapes[i];
        if (BoundsDistanceSq(p, NearBox(shape, widen)) > best) continue;
        const float q = ShapeDistanceSq(p, shape);
        if (q < best) {
            best = q;
            nearest[0] = i;
            count = 1;
            // Mostly the answer: its walk-order record and its trapezoid (which the point is
            // then moved onto) come in while the scan goes on.
            if (i < plane->trapezoidCount) {
                if (firsts) __builtin_prefetch(firsts + i);
                __builtin_prefetch(plane->trapezoids + i);
            }
        } else if (q == best && count <= NearTold::kMostNearest) {
            nearest[count++] = i;
        }
    }
    // Every trapezoid as near as that lies within the reach of p: all are listed.
    if (!count || !(best < kNearSureSq)) return nothing;
    // The walk ends at the first of them it meets. On a tree that does not lead back, it meets
    // them in the order a walk that took every node first meets their leaves, each at the
    // place that walk does when it takes every node on that way: so where it surely takes the
    // way to the first of them in that order, that one is the answer.
    if (firsts && count <= NearTold::kMostNearest) {
        uint32_t a = nearest[0];
        for (uint32_t k = 1; k < count; ++k)
            if (firsts[nearest[k]].record < firsts[a].record) a = nearest[k];
        const PathNodeBounds& sure = firsts[a].sure;
        if (firsts[a].record != PathNone && p.x >= sure.minX && p.x <= sure.maxX && p.y >= sure.minY &&
            p.y <= sure.maxY && BoundsDistanceSq(p, NearBox(shapes[a], widen)) <= best) {
            s_steps.nearFirsts += count > 1;
            return {plane->trapezoids + a, true, best, 0, {}, {}};
        }
    }
    // One of them the walk surely reaches: the way the exact walk takes to a point of it next
    // to p's nearest, a little inside it, is open to the walk's band from p. (A trapezoid
    // without height has no inside: most often another of the same distance has.)
    const uint32_t root = planeIndex < context->exactRoots.Count() ? context->exactRoots.Data()[planeIndex] : PathNone;
    const PathStartGrid* starts = planeIndex < context->startGrids.Count() ? &context->startGrids.Data()[planeIndex] : nullptr;
    const uint32_t tried = count <= NearTold::kMostNearest ? count : NearTold::kMostNearest;
    bool reached = false;
    // The point a little inside first; where the exact walk does not end at the trapezoid
    // from there (seen on thin trapezoids, the point a hair inside their edge), one halfway
    // to the trapezoid's middle.
    for (uint32_t k = 0; k < tried && !reached; ++k) {
        const PathTrapezoid& t = plane->trapezoids[nearest[k]];
        const Vector2 near = PathSnapToTrapezoid(p, t);
        const Vector2 middle = {(t.topLeftX + t.topRightX + t.bottomLeftX + t.bottomRightX) * 0.25f,
                                (t.topY + t.bottomY) * 0.5f};
        for (const float inward : {1.0f / 256.0f, 0.5f}) {
            const Vector2 z = {near.x + (middle.x - near.x) * inward, near.y + (middle.y - near.y) * inward};
            const float ax = z.x - p.x, ay = z.y - p.y;
            const PathExactStart from = ax * ax + ay * ay < PathStartAround * PathStartAround
                                            ? StartFor(context, starts, root, z.x, z.y)
                                            : PathExactStart{root, 0};
            reached = WalkReaches(context, from, nearest[k], z, p);
            if (reached) break;
        }
    }
    if (!reached) return nothing;
    NearTold told = {count == 1 ? plane->trapezoids + nearest[0] : nullptr, true, best,
                     count <= NearTold::kMostNearest ? count : 0, {}, {}};
    for (uint32_t k = 0; k < told.nearestCount; ++k) {
        const PathTrapezoid& u = plane->trapezoids[nearest[k]];
        told.nearest[k] = {std::fmin(u.topLeftX, u.bottomLeftX), u.bottomY, std::fmax(u.topRightX, u.bottomRightX),
                           u.topY};
        told.nearestIndex[k] = nearest[k];
    }
    return told;
}

// The plane's walk tree root; PathNone where the plane has none (the walks then go over the
// tree's own nodes).
uint32_t WalkRoot(const PathContext* context, uint32_t plane) {
    return plane < context->walkRoots.Count() ? context->walkRoots.Data()[plane] : PathNone;
}

// The link to the plane's exact walk tree root; PathNone where the plane has none.
uint32_t ExactRoot(const PathContext* context, uint32_t plane) {
    return plane < context->exactRoots.Count() ? context->exactRoots.Data()[plane] : PathNone;
}

} // namespace

namespace {

// Steps of a way from the root to a leaf at most (below the walks' own limits).
constexpr uint32_t kFirstMostSteps = 256;

// The box of points around a trapezoid for which its PathWalkFirst::sure is sought (then cut
// where a vertex's band closes): every point the near grid finds within its sure distance of
// the trapezoid.
constexpr float kFirstAround = kNearReach;

// The plane's PathWalkFirst records, appended to context->walkFirsts. The plane's tree does
// not lead back; its walk records start at first; parentOf holds, by record less first, the
// record that first met it in the walk that took every node (PathNone for the root); grid is
// its near grid, whose boxes a leaf's box must equal for its trapezoid to have a sure box.
// Returns the plane's trapezoid 0's entry, PathNone for none.
uint32_t BuildWalkFirsts(PathContext* context, const PathPlane& plane, uint32_t first, const Array<uint32_t>& parentOf,
                         const PathNearGrid& grid) {
    const uint32_t n = plane.trapezoidCount, count = parentOf.Count();
    const uint32_t at0 = context->walkFirsts.Count();
    if (!n || uint64_t(at0) + n >= PathNone) return PathNone;
    context->walkFirsts.Extend(at0 + n, true);
    PathWalkFirst* firsts = context->walkFirsts.Data() + at0;
    const PathNodeBounds none = {kInfinity, kInfinity, -kInfinity, -kInfinity};
    for (uint32_t t = 0; t < n; ++t) firsts[t] = {none, PathNone};
    const PathWalkNode* records = context->walkNodes.Data() + first;
    for (uint32_t k = 0; k < count; ++k) {
        const PathWalkNode& w = records[k];
        if ((w.tag & kKindMask) == PathNodeLeaf && w.leaf.trapezoid < n && firsts[w.leaf.trapezoid].record == PathNone)
            firsts[w.leaf.trapezoid].record = first + k;
    }
    const auto holds = [](const PathNodeBounds& outer, const PathNodeBounds& inner) {
        return outer.minX <= inner.minX && outer.minY <= inner.minY && outer.maxX >= inner.maxX &&
               outer.maxY >= inner.maxY;
    };
    for (uint32_t t = 0; t < n; ++t) {
        if (firsts[t].record == PathNone) continue;
        const PathTrapezoid& z = plane.trapezoids[t];
        const PathNodeBounds corners = {std::fmin(z.topLeftX, z.bottomLeftX), z.bottomY,
                                        std::fmax(z.topRightX, z.bottomRightX), z.topY};
        PathNodeBounds sure = {corners.minX - kFirstAround, corners.minY - kFirstAround, corners.maxX + kFirstAround,
                               corners.maxY + kFirstAround};
        if (!StartTakes(sure.minX) || !StartTakes(sure.minY) || !StartTakes(sure.maxX) || !StartTakes(sure.maxY))
            continue;
        // The leaf's box must be the one the near grid measures, and hold the corners.
        uint32_t child = firsts[t].record - first;
        const PathWalkNode& leaf = records[child];
        const PathNodeBounds box = NearBox(context->nearShapes[grid.firstBox + t], grid.widen);
        if (!(leaf.minX == box.minX && leaf.minY == box.minY && leaf.maxX == box.maxX && leaf.maxY == box.maxY) ||
            !holds(box, corners))
            continue;
        bool open = true;
        uint32_t steps = 0;
        for (uint32_t at = parentOf[child]; open && at != PathNone; child = at, at = parentOf[at]) {
            if (++steps > kFirstMostSteps || at >= count) {
                open = false;
                break;
            }
            const PathWalkNode& w = records[at];
            const uint32_t kind = w.tag & kKindMask;
            const PathWalkNode::Split& s = w.split;
            const uint32_t link = first + child;
            if (kind == PathNodeLeaf || !holds({w.minX, w.minY, w.maxX, w.maxY}, box) || s.child[0] == s.child[1] ||
                (s.child[0] != link && s.child[1] != link) || !StartTakes(s.x) || !StartTakes(s.y) ||
                !StartTakes(s.dx) || !StartTakes(s.dy)) {
                open = false;
                break;
            }
            const uint32_t side = s.child[0] == link ? 0 : 1;
            // The walk's band tests: a vertex's cuts the box at the y where it closes (found by
            // the walk's own subtraction, which keeps to the order of y); a segment's must open
            // at the box's corners (each measure keeps to the order of the coordinates, so its
            // values there bound its values inside, and inside any smaller box cut later).
            if (kind == PathNodePoint) {
                float y = side == 0 ? s.y - PathBufferDistance : s.y + PathBufferDistance;
                const auto opens = [&](float v) {
                    return side == 0 ? v - s.y >= -PathBufferDistance : !(v - s.y > PathBufferDistance);
                };
                for (int k = 0; k < 8 && !opens(y); ++k) y = std::nextafter(y, side == 0 ? kInfinity : -kInfinity);
                if (!opens(y)) {
                    open = false;
                    break;
                }
                if (side == 0 && y > sure.minY) sure.minY = y;
                if (side == 1 && y < sure.maxY) sure.maxY = y;
                open = sure.minY <= sure.maxY;
            } else {
                if (!(s.inv > 0.0f && s.inv < kInfinity)) {
                    open = false;
                    break;
                }
                const auto e = [&](float x, float y) { return ((y - s.y) * s.dx - (x - s.x) * s.dy) * s.inv; };
                for (const float v : {e(sure.minX, sure.minY), e(sure.maxX, sure.minY), e(sure.minX, sure.maxY),
                                      e(sure.maxX, sure.maxY)})
                    open = open && (side == 1 ? v >= -PathBufferDistance : !(v > PathBufferDistance));
            }
        }
        // The way must start at the root, the walk's first record.
        if (open && child == 0) firsts[t].sure = sure;
    }
    return at0;
}

} // namespace

float PathTrapezoidDistanceSq(const Vector2& p, const PathTrapezoid& t) { return ShapeDistanceSq(p, t); }

PathLocateSteps PathLocateStepsForTest() { return s_steps; }

void PathSetExactWordLimitForTest(uint32_t limit) { s_exactMostWords = limit ? limit : PathLinkIndex + 1; }

void IPath::BuildWalkTrees(PathContext* context) {
    const PathMap& map = *context->map;
    context->walkNodes.Truncate(0);
    context->walkRoots.Truncate(0);
    context->walkMark = 0;
    context->exactNodes.Truncate(0);
    context->exactFactors.Truncate(0);
    context->exactRoots.Truncate(0);
    Array<uint32_t> exactOf;              // by record less the plane's first: its split node
    Array<uint32_t> slot;                 // by node id less the plane's first: its record
    Array<const PathQueryNode*> order;    // the nodes in record order
    Array<const PathQueryNode*> pending;
    Array<uint32_t> pendingFrom;          // by pending node: the record (less the plane's first) that met it
    Array<uint32_t> parentOf;             // by record less the plane's first: the record that first met it
    Array<uint8_t> state;                 // of the masks' walk: 0 not met, 1 open, 2 done
    Array<uint32_t> open;
    Array<ExactSplit> exactSplits;        // the plane's split nodes for the exact walk
    Array<PathExactStart> exactCells;     // its start grid's cells
    Array<uint32_t> placeOf;              // by split: its place in the packed tree
    context->walkMasks.Truncate(0);
    context->walkFirstOf.Truncate(0);
    context->walkFirsts.Truncate(0);
    context->nearGrids.Truncate(0);
    context->nearCells.Truncate(0);
    context->nearItems.Truncate(0);
    context->nearShapes.Truncate(0);
    context->startGrids.Truncate(0);
    context->exactStarts.Truncate(0);
    context->exactStartSteps.Truncate(0);
    for (const PathPlane& plane : map.planes) {
        context->walkRoots.Add(PathNone);
        context->exactRoots.Add(PathNone);
        context->walkFirstOf.Add(PathNone);
        context->nearGrids.Add(PathNearGrid{});
        context->startGrids.Add(PathStartGrid{});
        const uint32_t count = plane.segmentNodeCount + plane.pointNodeCount + plane.leafCount;
        if (!plane.root || !plane.nodeBounds || !count) continue;
        slot.Truncate(0);
        slot.Extend(count, false);
        for (uint32_t& v : slot) v = PathNone;
        order.Truncate(0);
        // Records in the order of a tolerant walk that took every node: a node, then the
        // subtree its walk enters first, then the other.
        const uint32_t first = context->walkNodes.Count();
        pending.Truncate(0);
        pending.Add(plane.root);
        pendingFrom.Truncate(0);
        pendingFrom.Add(PathNone);
        parentOf.Truncate(0);
        bool sound = true;
        while (pending.Count() && sound) {
            const PathQueryNode* n = pending.Last();
            pending.RemoveLast();
            const uint32_t from = pendingFrom.Last();
            pendingFrom.RemoveLast();
            const uint32_t at = n->id - plane.firstNodeId;
            if (at >= count) {
                sound = false; // a node of another plane: never built that way
                break;
            }
            if (slot[at] != PathNone) continue;
            slot[at] = first + order.Count();
            parentOf.Add(from);
            order.Add(n);
            if (n->kind == PathNodeLeaf) continue;
            const PathQueryNode* enteredFirst = n->kind == PathNodePoint ? n->child[0] : n->child[1];
            const PathQueryNode* enteredLast = n->kind == PathNodePoint ? n->child[1] : n->child[0];
            if (enteredLast) {
                pending.Add(enteredLast);
                pendingFrom.Add(order.Count() - 1);
            }
            if (enteredFirst) {
                pending.Add(enteredFirst);
                pendingFrom.Add(order.Count() - 1);
            }
        }
        if (!sound) continue;
        context->walkNodes.Extend(first + order.Count(), true);
        PathWalkNode* out = context->walkNodes.Data() + first;
        for (uint32_t k = 0; k < order.Count(); ++k) {
            const PathQueryNode& n = *order[k];
            const PathNodeBounds& b = plane.nodeBounds[n.id - plane.firstNodeId];
            PathWalkNode& w = out[k];
            w.minX = b.minX;
            w.minY = b.minY;
            w.maxX = b.maxX;
            w.maxY = b.maxY;
            w.tag = n.kind & kKindMask;
            if (n.kind == PathNodeLeaf) {
                const PathTrapezoid& t = *n.trapezoid;
                w.leaf = {t.topY, t.bottomY, t.topLeftX, t.topRightX, t.bottomLeftX, t.bottomRightX,
                          uint32_t(&t - plane.trapezoids)};
                continue;
            }
            auto link = [&](const PathQueryNode* c) { return c ? slot[c->id - plane.firstNodeId] : PathNone; };
            float inv = n.dx * n.dx + n.dy * n.dy;
            if (n.kind == PathNodeSegment) MathFastInvSqrt(&inv);
            w.split = {n.x, n.y, n.dx, n.dy, n.kind == PathNodeSegment ? inv : 0.0f, {link(n.child[0]), link(n.child[1])}};
        }
        context->walkRoots.Last() = first;
        // Each record's mask: the bits of every trapezoid its subtree reaches (a node met again
        // while its subtree is open, on a tree that leads back, counts as reaching all).
        context->walkMasks.Extend(first + order.Count(), true);
        uint64_t* mask = context->walkMasks.Data() + first;
        bool leadsBack = false; // a node met again while its subtree is open
        state.Truncate(0);
        state.Extend(order.Count(), true);
        for (uint8_t& v : state) v = 0;
        for (uint32_t start = 0; start < order.Count(); ++start) {
            if (state[start]) continue;
            state[start] = 1;
            open.Truncate(0);
            open.Add(start);
            while (open.Count()) {
                const uint32_t i = open.Last();
                const PathWalkNode& w = out[i];
                if ((w.tag & kKindMask) == PathNodeLeaf) {
                    mask[i] = WalkMaskBit(w.leaf.trapezoid);
                    state[i] = 2;
                    open.RemoveLast();
                    continue;
                }
                bool pushed = false;
                for (uint32_t c : w.split.child) {
                    if (c != PathNone && state[c - first] == 0) {
                        state[c - first] = 1;
                        open.Add(c - first);
                        pushed = true;
                        break;
                    }
                }
                if (pushed) continue;
                uint64_t m = 0;
                for (uint32_t c : w.split.child) {
                    if (c != PathNone) m |= state[c - first] == 2 ? mask[c - first] : ~uint64_t(0);
                    if (c != PathNone && state[c - first] != 2) leadsBack = true;
                }
                mask[i] = m;
                state[i] = 2;
                open.RemoveLast();
            }
        }
        context->nearGrids.Last() = BuildNearGrid(context, plane);
        if (!leadsBack && context->nearGrids.Last().columns)
            context->walkFirstOf.Last() = BuildWalkFirsts(context, plane, first, parentOf, context->nearGrids.Last());
        // The split nodes again, in the same order, for the exact walk: then laid out by the
        // start grid's cells and packed.
        exactOf.Truncate(0);
        exactOf.Extend(order.Count(), false);
        uint32_t splits = 0;
        for (uint32_t k = 0; k < order.Count(); ++k) exactOf[k] = order[k]->kind == PathNodeLeaf ? PathNone : splits++;
        if (splits > PathLinkIndex || plane.trapezoidCount > PathLinkIndex) continue;
        auto link = [&](const PathQueryNode* c) {
            if (!c) return PathNone;
            if (c->kind == PathNodeLeaf) return PathNodeLeaf << PathLinkShift | uint32_t(c->trapezoid - plane.trapezoids);
            return c->kind << PathLinkShift | exactOf[slot[c->id - plane.firstNodeId] - first];
        };
        exactSplits.Truncate(0);
        exactSplits.Extend(splits, true);
        for (uint32_t k = 0; k < order.Count(); ++k) {
            const PathQueryNode& n = *order[k];
            if (n.kind != PathNodeLeaf)
                exactSplits[exactOf[k]] = {n.kind, n.x, n.y, n.dx, n.dy, {link(n.child[0]), link(n.child[1])}};
        }
        uint32_t root = link(plane.root);
        PathStartGrid grid = BuildStartGrid(plane, exactSplits, root, &exactCells, &placeOf);
        if (!grid.columns) {
            exactCells.Truncate(0);
            placeOf.Truncate(0);
            placeOf.Extend(splits, true);
            for (uint32_t i = 0; i < splits; ++i) placeOf[i] = i;
        }
        if (!PackExact(context, exactSplits, placeOf, &root, &exactCells)) continue;
        context->exactRoots.Last() = root;
        const uint32_t firstCell = context->exactStarts.Count();
        if (!grid.columns || uint64_t(firstCell) + exactCells.Count() >= PathNone) continue;
        grid.firstCell = firstCell;
        context->exactStarts.Extend(firstCell + exactCells.Count(), true);
        context->exactStartSteps.Extend(firstCell + exactCells.Count(), true);
        for (uint32_t c = 0; c < exactCells.Count(); ++c) {
            context->exactStarts[firstCell + c] = exactCells[c].link;
            context->exactStartSteps[firstCell + c] = uint8_t(exactCells[c].steps);
        }
        context->startGrids.Last() = grid;
    }
}

const PathTrapezoid* FindTrapezoid(PathContext* context, const PathPos& position) {
    ED_ASSERT(context != nullptr, "PathApi", 60);
    const PathPlane* plane = PlaneOf(context, position.plane);
    if (!plane) return nullptr;
    const float x = position.x, y = position.y;
    context->stack.Truncate(0);
    const uint32_t root = ExactRoot(context, position.plane);
    if (root != PathNone) {
        const PathStartGrid* starts =
            position.plane < context->startGrids.Count() ? &context->startGrids.Data()[position.plane] : nullptr;
        const uint32_t cell = StartCellOf(starts, x, y);
        return WalkExact(context, plane, cell == PathNone ? root : context->exactStarts.Data()[cell], cell, x, y);
    }
    // A depth-first walk whose next node is kept in hand: a node with one child to follow
    // goes straight on to it, and only a point on a node's vertex or segment, which follows
    // both children, leaves the second on the stack for later. Nodes come in the order of a
    // walk that pushes every child and pops the last pushed, one step each.
    const PathQueryNode* node = plane->root;
    uint32_t steps = 0;
    for (;;) {
        if (++steps >= PathStepLimit) {
            LogPrintfA(LogInfo, "Path: FindTrapezoid loop count exceeded");
            context->stack.Truncate(0);
            return nullptr;
        }
        if (!node) {
            if (!context->stack.Count()) return nullptr;
            node = Pop(context);
            continue;
        }
        if (node->kind == PathNodeLeaf) {
            context->stack.Truncate(0);
            return node->trapezoid;
        }
        if (node->kind == PathNodePoint) {
            if (y > node->y || (y == node->y && x > node->x)) {
                node = node->child[0];
            } else if (y < node->y || x < node->x) {
                node = node->child[1];
            } else {
                Push(context, node->child[1]);
                node = node->child[0];
            }
        } else {
            const float s = (y - node->y) * node->dx - (x - node->x) * node->dy;
            if (s > 0.0f) {
                node = node->child[1];
            } else if (s < 0.0f) {
                node = node->child[0];
            } else {
                Push(context, node->child[0]);
                node = node->child[1];
            }
        }
    }
}

const PathTrapezoid* FindBufferTrapezoid(PathContext* context, const PathPos& position) {
    ED_ASSERT(context != nullptr, "PathApi", 61);
    const PathPlane* plane = PlaneOf(context, position.plane);
    if (!plane) return nullptr;
    IdCache* visited = &context->visited; // empty between walks
    ED_ASSERT(visited->count == 0, kSource, 122);
    const Vector2 p = {position.x, position.y};
    const uint32_t boundCount =
        plane->nodeBounds ? plane->segmentNodeCount + plane->pointNodeCount + plane->leafCount : 0;
    context->stack.Truncate(0);
    const uint32_t root = WalkRoot(context, position.plane);
    if (root != PathNone && boundCount) {
        const NearTold near = NearAnswer(context, plane, position.plane, p);
        if (near.answer) {
            ++s_steps.nearAnswers;
            return near.answer;
        }
        // Several trapezoids at the answer's distance: the walk need only go to the first of
        // them it reaches, through nodes whose box holds one of them.
        if (near.distanceKnown) {
            ++s_steps.nearWalks;
            return WalkTolerant(context, plane, root, p, near.distanceSq, near.distanceSq, near.nearest,
                                near.nearestIndex, near.nearestCount);
        }
        return WalkTolerant(context, plane, root, p, WalkDescentBoundSq(context->walkNodes.Data(), root, p), 0.0f);
    }
    Push(context, plane->root);
    float best = kInfinity;
    // A trapezoid found by one descent bounds the answer's distance from the start: every
    // subtree whose box lies beyond it holds only trapezoids farther than the answer, and is
    // passed over like the far subtrees below (fewer nodes visited, the same answer).
    const float bound = boundCount ? DescentBoundSq(plane, p, boundCount) : kInfinity;
    const PathTrapezoid* candidate = nullptr;
    uint32_t steps = 0;
    while (context->stack.Count()) {
        if (++steps >= PathStepLimit) {
            LogPrintfA(LogInfo, "Path: FindBufferTrapezoid loop count exceeded");
            candidate = nullptr;
            break;
        }
        const PathQueryNode* node = Pop(context);
        if (!node) continue;
        // A subtree whose box lies beyond the buffer, or farther than the best trapezoid so
        // far, holds no trapezoid that could be taken: it is passed over unmarked. The
        // trapezoids that can be taken are then met in the same order as by the whole walk
        // (the nodes passed over lead only to nodes at least as far), so the answer, ties
        // included, is the same; the walk just visits the nodes near the point.
        const uint32_t at = node->id - plane->firstNodeId;
        if (at < boundCount) {
            const float reach = BoundsDistanceSq(p, plane->nodeBounds[at]);
            if (reach >= kBufferSq || reach > best || reach > bound) continue;
        }
        // One probe marks the node and tells whether it was marked already; the set is
        // grown first where one more id would pass two thirds of it (as IdCacheAddMany
        // grows it for a wide band).
        if (3ull * (visited->count + 1) >= 2ull * visited->slots.Count()) IdCacheAddMany(visited, 0, nullptr);
        if (!IdCacheAdd(visited, node->id)) continue;
        ++visited->count;
        if (node->kind == PathNodePoint) {
            const float d = p.y - node->y;
            if (d > PathBufferDistance) {
                Push(context, node->child[0]);
            } else {
                Push(context, node->child[1]);
                if (d >= -PathBufferDistance) Push(context, node->child[0]);
            }
        } else if (node->kind == PathNodeSegment) {
            float inv = node->dx * node->dx + node->dy * node->dy;
            MathFastInvSqrt(&inv);
            const float e = ((p.y - node->y) * node->dx - (p.x - node->x) * node->dy) * inv;
            if (e > PathBufferDistance) {
                Push(context, node->child[1]);
            } else {
                Push(context, node->child[0]);
                if (e >= -PathBufferDistance) Push(context, node->child[1]);
            }
        } else {
            ED_ASSERT(node->kind == PathNodeLeaf, kSource, 120);
            const float q = PathTrapezoidDistanceSq(p, *node->trapezoid);
            if (q == 0.0f) {
                candidate = node->trapezoid;
                break;
            }
            if (q < best && q < kBufferSq) {
                best = q;
                candidate = node->trapezoid;
            }
        }
    }
    context->stack.Truncate(0);
    IdCacheClear(visited);
    return candidate;
}

Vector2 PathSnapToTrapezoid(const Vector2& p, const PathTrapezoid& t) {
    float best = kInfinity;
    Vector2 result = p;
    auto keep = [&](const Vector2& c) {
        const float dx = c.x - p.x, dy = c.y - p.y, q = dx * dx + dy * dy;
        if (q < best) {
            best = q;
            result = c;
        }
    };
    // The horizontal edges.
    auto edge = [&](float left, float right, float y) {
        ED_ASSERT(!(right < left), kSource, 150);
        const float w = right - left;
        Vector2 c = {left, y};
        if (w != 0.0f) {
            const float s = (p.x - left) / w;
            c.x = s <= 0.0f ? left : s >= 1.0f ? right : left + w * s;
            if (c.x < left) c.x = left;
            if (c.x > right) c.x = right;
        }
        keep(c);
    };
    edge(t.topLeftX, t.topRightX, t.topY);
    edge(t.bottomLeftX, t.bottomRightX, t.bottomY);
    // The slanted sides, their ends inset from the corners.
    float tl = t.topLeftX, tr = t.topRightX, bl = t.bottomLeftX, br = t.bottomRightX;
    if (tr - tl >= 0.02f) {
        tl += 0.01f;
        tr -= 0.01f;
    }
    if (br - bl >= 0.02f) {
        bl += 0.01f;
        br -= 0.01f;
    }
    auto side = [&](const Vector2& a, const Vector2& b) {
        const Vector2 d = {b.x - a.x, b.y - a.y};
        Vector2 c = a;
        const float dd = d.x * d.x + d.y * d.y;
        if (dd != 0.0f) {
            const float s = (d.x * (p.x - a.x) + d.y * (p.y - a.y)) / dd;
            c = s <= 0.0f ? a : s >= 1.0f ? b : Vector2{a.x + s * d.x, a.y + s * d.y};
        }
        if (c.y < t.bottomY) c.y = t.bottomY;
        if (c.y > t.topY) c.y = t.topY;
        keep(c);
    };
    side({tr, t.topY}, {br, t.bottomY});
    side({tl, t.topY}, {bl, t.bottomY});
    return result;
}

const PathTrapezoid* PathLocate(PathContext* context, const PathPos& in, PathPos* out) {
    ED_ASSERT(context != nullptr && out != nullptr, "PathApi", 62);
    PathPos located = in;
    located.hint = 0;
    // A point the exact walk finds in no trapezoid goes on to the near grid: its cell's list is
    // asked for now, so that it comes in while the walk runs.
    if (const uint32_t* cell = NearCellOf(context, in.plane, {in.x, in.y}))
        __builtin_prefetch(context->nearItems.Data() + cell[0]);
    const PathTrapezoid* t = FindTrapezoid(context, in);
    if (!t) {
        t = FindBufferTrapezoid(context, in);
        if (t) {
            const Vector2 moved = PathSnapToTrapezoid({in.x, in.y}, *t);
            located.x = moved.x;
            located.y = moved.y;
        }
    }
    // A plane's trapezoids have the ids that follow its first one's (as loaded): the hint
    // comes from the found trapezoid's place, without a read of its record, which the walks
    // mostly found through their own copies.
    const PathPlane* plane = t ? PlaneOf(context, in.plane) : nullptr;
    const uintptr_t at = plane ? (uintptr_t(t) - uintptr_t(plane->trapezoids)) / sizeof(PathTrapezoid) : 0;
    located.hint = plane && at < plane->trapezoidCount ? plane->trapezoids[0].id + uint32_t(at) + 1 : PathTrapezoidHint(t);
    *out = located;
    return t;
}
