// The route search: best-first over the trapezoids of all planes, joined by shared edges and
// portals, with the route's entry point into each trapezoid remembered so that costs are the
// lengths of a real polyline.
#include "Engine/Map/PathSearch.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/PathApi.h"
#include "Evt/EvtApi.h"
#include "Evt/EvtHost.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

using IPath::PathNode;

const char kSource[] = "PathFind";
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The result is 0 for NaN as well as for zero, since v has to compare greater than 0.
float FastLength(float dx, float dy) {
    float v = dx * dx + dy * dy;
    if (!(v > 0.0f)) return 0.0f;
    MathFastSqrt(&v);
    return v;
}

float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

float FloatBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
const float kGoalWeight = FloatBits(0x3DCCCCD0u); // 0.10000002

struct Search {
    PathContext* context;
    PathPos goal;
    float limit;
};

// The estimate of the rest of the route from a trapezoid to the goal.
float Estimate(const PathTrapezoid& n, const PathPos& g) {
    // Of the trapezoid only the two horizontal edges are measured, at their points nearest to g in
    // x. With edges at y 0 and 10 and the goal inside at y 4, the distances are 6 and 4, and the
    // 0.01 taken off below gives 3.99. The deduction favours trapezoids whose height range holds
    // the goal.
    const float top = FastLength(Clamp(g.x, n.topLeftX, n.topRightX) - g.x, n.topY - g.y);
    const float bottom = FastLength(Clamp(g.x, n.bottomLeftX, n.bottomRightX) - g.x, n.bottomY - g.y);
    float h = std::min(top, bottom);
    if (n.bottomY <= g.y && g.y <= n.topY) h -= 0.01f;
    return h;
}

// A trapezoid may be entered while it has no node or its node still waits in the queue; once
// popped, its cost is final.
bool Usable(const PathContext* context, const PathTrapezoid* n) {
    if (!n) return false;
    const PathNode* node = context->nodeTable[n->id];
    return !node || !node->closed;
}

// Callers check Usable first, so a node found in the table is still in the open queue and can be
// removed from it.
void CostAndPush(Search& s, PathNode* current, const PathPos& entry, const PathTrapezoid& n) {
    const PathPos& p = current->position;
    const float g = current->cost + FastLength(entry.x - p.x, entry.y - p.y);
    // A NaN length is dropped here too.
    if (!(g < s.limit)) return;
    const float f = g + Estimate(n, s.goal);
    PathContext* context = s.context;
    PathNode* node = context->nodeTable[n.id];
    if (node) {
        // Keys are negated totals, so the larger key is the better route: with an old total of 12
        // and a new one of 10, -12 > -10 fails and the node is replaced. The node leaves the queue
        // before its key changes, because the queue is ordered by key.
        if (node->key > -f) return;
        context->open.Remove(node);
    } else {
        node = new (context->nodePool.Alloc(sizeof(PathNode), kSource)) PathNode();
        context->nodeTable[n.id] = node;
        context->allocated.Add(node);
    }
    node->closed = 0;
    node->cost = g;
    node->key = -f;
    node->parent = current;
    node->position = entry;
    context->open.Add(node);
}

void ExpandEdge(Search& s, PathNode* current, const PathTrapezoid& t, const PathTrapezoid* n, bool upper) {
    if (!Usable(s.context, n)) return;
    float a, c, py;
    if (upper) {
        a = std::max(t.topLeftX, n->bottomLeftX);
        c = std::min(t.topRightX, n->bottomRightX);
        py = n->bottomY;
    } else {
        a = std::max(t.bottomLeftX, n->topLeftX);
        c = std::min(t.bottomRightX, n->topRightX);
        py = n->topY;
    }
    const PathPos& p = current->position;
    const PathPos& g = s.goal;
    float x;
    float tt = 0.0f;
    // Aims straight at the goal where possible: from (0, 0) to a goal at (10, 20), an edge at y 5
    // gives tt 0.25 and x 2.5, clamped to 4 if the shared stretch is 4 to 8. An edge on the side
    // away from the goal (negative tt) or equal heights lead to the weighted blend instead.
    if (g.y != p.y && (tt = (py - p.y) / (g.y - p.y)) >= 0.0f)
        x = Clamp(p.x + tt * (g.x - p.x), a, c);
    else
        x = kGoalWeight * std::min(std::max(a, g.x), c) + 0.9f * std::min(std::max(p.x, a), c);
    const PathPos entry = {x, py, p.plane, PathTrapezoidHint(n)};
    CostAndPush(s, current, entry, *n);
}

float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }

void ExpandPortal(Search& s, PathNode* current, const PathTrapezoid& t, uint16_t index, bool left) {
    const PathPortal* portal = IPath::PortalOf(s.context, current->position.plane, index);
    if (!portal || (portal->flags & PathPortalClosed) || !IPath::PlaneOpen(s.context, portal->otherPlane)) return;
    const PathPortal* partner = portal->partner;
    if (!partner) return;
    const PathPos& p = current->position;
    const PathPos& g = s.goal;
    for (uint32_t i = 0; i < partner->trapezoidCount; ++i) {
        const PathTrapezoid* n = partner->trapezoids[i];
        if (!Usable(s.context, n)) continue;
        Vector2 top, bottom;
        if (left) {
            // The opening is where both sides overlap, from the lower top to the higher bottom.
            // With t from y 0 to 10 and n from 4 to 15, it runs from t's top at 10 down to n's
            // bottom at 4.
            top = t.topY >= n->topY ? Vector2{n->topRightX, n->topY} : Vector2{t.topLeftX, t.topY};
            bottom = t.bottomY > n->bottomY ? Vector2{t.bottomLeftX, t.bottomY} : Vector2{n->bottomRightX, n->bottomY};
        } else {
            top = t.topY >= n->topY ? Vector2{n->topLeftX, n->topY} : Vector2{t.topRightX, t.topY};
            bottom = t.bottomY > n->bottomY ? Vector2{t.bottomRightX, t.bottomY} : Vector2{n->bottomLeftX, n->bottomY};
        }
        if (top.y < bottom.y) continue;
        const Vector2 d = {bottom.x - top.x, bottom.y - top.y};
        const Vector2 v = {g.x - p.x, g.y - p.y};
        float sp = 0.0f, u = 0.0f;
        Vector2 e;
        // u runs from 0 at the top to 1 at the bottom, and a crossing beyond the bottom is pulled
        // back to it. A crossing above the top goes to the blend.
        if (MathLineIntersect2(Vector2{p.x, p.y}, v, top, d, &sp, &u) && u >= 0.0f) {
            const float k = std::min(u, 1.0f);
            e = {top.x + k * d.x, top.y + k * d.y};
        } else {
            float r = d.x * d.x + d.y * d.y;
            // A zero-length opening keeps r at 0, so both factors are 0 and the entry is the top
            // point.
            if (r > 0.0f) MathFastRecip(&r);
            const float kp = Clamp01((d.x * (p.x - top.x) + d.y * (p.y - top.y)) * r);
            const float kg = Clamp01((d.x * (g.x - top.x) + d.y * (g.y - top.y)) * r);
            const float k = 0.9f * kp + kGoalWeight * kg;
            e = {top.x + k * d.x, top.y + k * d.y};
        }
        const PathPos entry = {e.x, e.y, partner->plane, PathTrapezoidHint(n)};
        CostAndPush(s, current, entry, *n);
    }
}

// Turns the parent links of the chain ending at the node into links towards it.
void LinkForward(PathNode* last) {
    // Afterwards parent names the next node instead of the previous one, so this may run only once
    // the search is over.
    PathNode* next = nullptr;
    while (last) {
        PathNode* parent = last->parent;
        last->parent = next;
        next = last;
        last = parent;
    }
}

void CleanUp(PathContext* context) {
    // The queue is emptied before the nodes it points to are freed.
    while (context->open.Pop()) {
    }
    for (uint32_t i = 0; i < context->allocated.Count(); ++i) {
        PathNode* node = context->allocated[i];
        // The node's position names its trapezoid, so the table is cleared at the cost of the
        // nodes made, not of the map's size. The lookup has to precede the destructor.
        const PathTrapezoid* t = IPath::TrapezoidOf(context, node->position.plane, node->position.hint);
        if (t) context->nodeTable[t->id] = nullptr;
        node->~PathNode();
        context->nodePool.Free(node);
    }
    context->allocated.Truncate(0);
    context->waypoints.Truncate(0);
}

} // namespace

namespace IPath {

const PathTrapezoid* TrapezoidOf(const PathContext* context, uint32_t plane, uint32_t hint) {
    const PathMap* map = context->map;
    if (!map || hint == 0 || plane >= map->planes.Count()) return nullptr;
    const PathPlane& p = map->planes[plane];
    if (p.trapezoidCount == 0) return nullptr;
    const uint32_t first = p.trapezoids[0].id;
    // Hints are ids plus one, and a plane's ids are consecutive: with first 40 and ten trapezoids,
    // hint 45 gives id 44 and index 4. Testing id < first before the subtraction keeps the
    // unsigned difference from wrapping.
    const uint32_t id = hint - 1;
    if (id < first || id - first >= p.trapezoidCount) return nullptr;
    return &p.trapezoids[id - first];
}

const PathPortal* PortalOf(const PathContext* context, uint32_t plane, uint16_t index) {
    const PathMap* map = context->map;
    if (index == PathNoPortalIndex || !map || plane >= map->planes.Count()) return nullptr;
    const PathPlane& p = map->planes[plane];
    return index < p.portalCount ? &p.portals[index] : nullptr;
}

uint32_t PlaneOpen(const PathContext* context, uint32_t plane) {
    if (!context->map || plane >= context->map->planes.Count()) return 0;
    return plane < context->planeFlags.Count() && (context->planeFlags[plane] & PathPlaneDisabled) ? 0 : 1;
}

uint32_t LogMapId() { return MapGetCurrent() ? MapGetMissionId() : 0; }

uint32_t LogAllowed() { return EvtHostCurrentState() != nullptr && EvtIsPlayback() != 0 ? 0 : 1; }

} // namespace IPath

void PathFind(PathContext* context, const PathPos& start, const PathPos& goal, float limit, uint32_t capacity,
              uint32_t* count, PathPos* waypoints) {
    ED_ASSERT(context != nullptr && count != nullptr && waypoints != nullptr, "PathApi", 70);
    ED_ASSERT(capacity != 0, "PathApi", 71);
    *count = 0;
    if (!context->map) return;
    PathPos from = start;
    const PathTrapezoid* startTrap = FindBufferTrapezoid(context, start);
    if (!startTrap) return;
    from.hint = PathTrapezoidHint(startTrap);
    PathPos to;
    const PathTrapezoid* goalTrap = PathLocate(context, goal, &to);
    // A trapezoid is convex, so the straight line to the goal is the route.
    if (goalTrap == startTrap) {
        waypoints[0] = to;
        *count = 1;
        return;
    }

    Search s = {context, to, limit};
    // The start node is built by hand because CostAndPush needs a node to come from.
    PathNode* first = new (context->nodePool.Alloc(sizeof(PathNode), kSource)) PathNode();
    first->closed = 0;
    first->cost = 0.0f;
    first->key = 0.0f;
    first->position = from;
    first->parent = nullptr;
    context->nodeTable[startTrap->id] = first;
    context->allocated.Add(first);
    context->open.Add(first);

    float bestDistance = kInfinity;
    PathNode* best = nullptr;
    bool done = false;
    while (PathNode* node = context->open.Pop()) {
        node->closed = 1;
        const PathTrapezoid* t = IPath::TrapezoidOf(context, node->position.plane, node->position.hint);
        if (!t) continue; // cannot happen: every node is made for a trapezoid of its plane
        // The goal is tested when popped, not when pushed, so a cheaper entry found in between can
        // still replace it.
        if (t == goalTrap) {
            LinkForward(node);
            IPath::Straighten(context, from, to, capacity, count, waypoints);
            done = true;
            break;
        }
        // Remembers the reached trapezoid nearest to the goal in plan, whatever its plane, in case
        // the goal's own is not reached.
        const float d = PathTrapezoidDistanceSq(Vector2{to.x, to.y}, *t);
        if (d < bestDistance) {
            bestDistance = d;
            best = node;
        }
        ExpandEdge(s, node, *t, t->upper[0], true);
        ExpandEdge(s, node, *t, t->upper[1], true);
        ExpandEdge(s, node, *t, t->lower[0], false);
        ExpandEdge(s, node, *t, t->lower[1], false);
        ExpandPortal(s, node, *t, t->leftPortal, true);
        ExpandPortal(s, node, *t, t->rightPortal, false);
    }
    if (!done) {
        const PathTrapezoid* bt = best ? IPath::TrapezoidOf(context, best->position.plane, best->position.hint) : nullptr;
        if (bt && PathTrapezoidDistanceSq(Vector2{to.x, to.y}, *bt) == 0.0f) {
            // The goal lies over or under a trapezoid of another plane that was reached.
            LinkForward(best);
            const PathPos target = {goal.x, goal.y, best->position.plane, best->position.hint};
            IPath::Straighten(context, from, target, capacity, count, waypoints);
        } else {
            // Without a route the answer is a walk straight towards the goal. The search state is
            // cleared before the context is handed to it.
            CleanUp(context);
            Vector2 dir = {to.x - from.x, to.y - from.y};
            float inv = dir.x * dir.x + dir.y * dir.y;
            // A zero direction stays zero; (3, 4) becomes about (0.6, 0.8).
            if (inv > 0.0f) {
                MathFastInvSqrt(&inv);
                dir = {dir.x * inv, dir.y * inv};
            }
            PathWalk(context, from, dir, limit, 1, capacity, count, waypoints);
            return;
        }
    }
    // Comes after Straighten, which works on the nodes freed here.
    CleanUp(context);
}
