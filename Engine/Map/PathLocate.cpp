// Trapezoid location: the exact and the tolerant walk of a plane's point-location tree, and
// moving a point found by the tolerant walk onto its trapezoid.
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/PathSearch.h"
#include "Engine/Map/PathTest.h"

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

// FindTrapezoid over the plane's exact walk tree: the same nodes in the same order, one
// step each (a leaf and a missing child too).
const PathTrapezoid* WalkExact(PathContext* context, const PathPlane* plane, uint32_t root, float x, float y) {
    const PathExactNode* nodes = context->exactNodes.Data();
    uint32_t* top = WalkStackRoom(context, context->walkStack.Data());
    uint32_t link = root;
    uint32_t steps = 0;
    const auto done = [&](const PathTrapezoid* t) {
        s_steps.exact += steps;
        return t;
    };
    for (;;) {
        if (++steps >= PathStepLimit) {
            LogPrintfA(LogInfo, "Path: FindTrapezoid loop count exceeded");
            return done(nullptr);
        }
        if (link == PathNone) {
            if (top == context->walkStack.Data()) return done(nullptr);
            link = *--top;
            continue;
        }
        const uint32_t kind = link >> PathLinkShift;
        if (kind == PathNodeLeaf) return done(plane->trapezoids + (link & PathLinkIndex));
        const PathExactNode& n = nodes[link & PathLinkIndex];
        if (kind == PathNodePoint) {
            if (y > n.y || (y == n.y && x > n.x)) {
                link = n.child[0];
            } else if (y < n.y || x < n.x) {
                link = n.child[1];
            } else {
                top = WalkStackRoom(context, top);
                *top++ = n.child[1];
                link = n.child[0];
            }
        } else {
            const float s = (y - n.y) * n.dx - (x - n.x) * n.dy;
            if (s > 0.0f) {
                link = n.child[1];
            } else if (s < 0.0f) {
                link = n.child[0];
            } else {
                top = WalkStackRoom(context, top);
                *top++ = n.child[0];
                link = n.child[1];
            }
        }
    }
}

// FindBufferTrapezoid over the plane's walk tree: the same nodes in the same order, each
// node's mark in its own record instead of the visited set.
const PathTrapezoid* WalkTolerant(PathContext* context, const PathPlane* plane, uint32_t root, const Vector2& p) {
    PathWalkNode* const nodes = context->walkNodes.Data();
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
    const float bound = WalkDescentBoundSq(nodes, root, p);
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
        if ((node.tag & ~kKindMask) == mark) continue;
        node.tag = (node.tag & kKindMask) | mark;
        const uint32_t kind = node.tag & kKindMask;
        if (kind == PathNodeLeaf) {
            const float q = ShapeDistanceSq(p, node.leaf);
            if (q == 0.0f) {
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

float PathTrapezoidDistanceSq(const Vector2& p, const PathTrapezoid& t) { return ShapeDistanceSq(p, t); }

PathLocateSteps PathLocateStepsForTest() { return s_steps; }

void IPath::BuildWalkTrees(PathContext* context) {
    const PathMap& map = *context->map;
    context->walkNodes.Truncate(0);
    context->walkRoots.Truncate(0);
    context->walkMark = 0;
    context->exactNodes.Truncate(0);
    context->exactRoots.Truncate(0);
    Array<uint32_t> exactOf;              // by record less the plane's first: its split node
    Array<uint32_t> slot;                 // by node id less the plane's first: its record
    Array<const PathQueryNode*> order;    // the nodes in record order
    Array<const PathQueryNode*> pending;
    for (const PathPlane& plane : map.planes) {
        context->walkRoots.Add(PathNone);
        context->exactRoots.Add(PathNone);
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
        bool sound = true;
        while (pending.Count() && sound) {
            const PathQueryNode* n = pending.Last();
            pending.RemoveLast();
            const uint32_t at = n->id - plane.firstNodeId;
            if (at >= count) {
                sound = false; // a node of another plane: never built that way
                break;
            }
            if (slot[at] != PathNone) continue;
            slot[at] = first + order.Count();
            order.Add(n);
            if (n->kind == PathNodeLeaf) continue;
            const PathQueryNode* enteredFirst = n->kind == PathNodePoint ? n->child[0] : n->child[1];
            const PathQueryNode* enteredLast = n->kind == PathNodePoint ? n->child[1] : n->child[0];
            if (enteredLast) pending.Add(enteredLast);
            if (enteredFirst) pending.Add(enteredFirst);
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
        // The split nodes again, in the same order, for the exact walk.
        const uint32_t firstExact = context->exactNodes.Count();
        exactOf.Truncate(0);
        exactOf.Extend(order.Count(), false);
        uint32_t splits = 0;
        for (uint32_t k = 0; k < order.Count(); ++k) exactOf[k] = order[k]->kind == PathNodeLeaf ? PathNone : firstExact + splits++;
        if (uint64_t(firstExact) + splits > PathLinkIndex || plane.trapezoidCount > PathLinkIndex) continue;
        auto link = [&](const PathQueryNode* c) {
            if (!c) return PathNone;
            if (c->kind == PathNodeLeaf) return PathNodeLeaf << PathLinkShift | uint32_t(c->trapezoid - plane.trapezoids);
            return c->kind << PathLinkShift | exactOf[slot[c->id - plane.firstNodeId] - first];
        };
        context->exactNodes.Extend(firstExact + splits, true);
        PathExactNode* exact = context->exactNodes.Data();
        for (uint32_t k = 0; k < order.Count(); ++k) {
            const PathQueryNode& n = *order[k];
            if (n.kind != PathNodeLeaf) exact[exactOf[k]] = {n.x, n.y, n.dx, n.dy, {link(n.child[0]), link(n.child[1])}};
        }
        context->exactRoots.Last() = link(plane.root);
    }
}

const PathTrapezoid* FindTrapezoid(PathContext* context, const PathPos& position) {
    ED_ASSERT(context != nullptr, "PathApi", 60);
    const PathPlane* plane = PlaneOf(context, position.plane);
    if (!plane) return nullptr;
    const float x = position.x, y = position.y;
    context->stack.Truncate(0);
    const uint32_t root = ExactRoot(context, position.plane);
    if (root != PathNone) return WalkExact(context, plane, root, x, y);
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
    const Vector2 p = {position.x, position.y};
    const uint32_t boundCount =
        plane->nodeBounds ? plane->segmentNodeCount + plane->pointNodeCount + plane->leafCount : 0;
    context->stack.Truncate(0);
    const uint32_t root = WalkRoot(context, position.plane);
    if (root != PathNone && boundCount) return WalkTolerant(context, plane, root, p);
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
    const PathTrapezoid* t = FindTrapezoid(context, in);
    if (!t) {
        t = FindBufferTrapezoid(context, in);
        if (t) {
            const Vector2 moved = PathSnapToTrapezoid({in.x, in.y}, *t);
            located.x = moved.x;
            located.y = moved.y;
        }
    }
    located.hint = PathTrapezoidHint(t);
    *out = located;
    return t;
}
