// Straightening of a searched route: a funnel pulled through the shared edges and portals of
// the chain of trapezoids, emitting a corner whenever it closes and the crossing point of every
// portal on the way so that each waypoint carries its plane.
#include "Base/rtl/Log.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/PathSearch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using IPath::PathCorridor;
using IPath::PathNode;

// Counts every pass of the walk, including those repeated after the funnel restarts at a corner,
// so a chain that keeps restarting still ends.
constexpr uint32_t kStepLimit = 3000;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A funnel corner with the number of portals recorded when it was set. Its hint names the
// trapezoid entered across that edge, which is where the walk resumes if the corner becomes the
// apex.
struct Corner {
    PathPos pos;
    uint32_t waypointCount;
};

// Cross product with a dead zone: positive when b lies counterclockwise of a, and 0 for a zero
// vector or nearly parallel ones. A small product is judged by the sine of the angle: (10, 0) and
// (10, 0.05) give 0.5, but the sine is about 0.005, so the result is 0. Callers rely on a zero
// edge giving 0, which puts no limit on that side.
float Cross(const Vector2& a, const Vector2& b) {
    if ((a.x == 0.0f && a.y == 0.0f) || (b.x == 0.0f && b.y == 0.0f)) return 0.0f;
    const float c = a.x * b.y - a.y * b.x;
    if (c > -0.01f && c < 0.01f) return 0.0f;
    if (c > -1.0f && c < 1.0f) {
        const float n = c / (std::sqrt(a.x * a.x + a.y * a.y) * std::sqrt(b.x * b.x + b.y * b.y));
        if (n > -0.01f && n < 0.01f) return 0.0f;
    }
    return c;
}

// The raw bits let the log show a coordinate exactly, without decimal rounding.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

struct Funnel {
    PathContext* context;
    Corner left, right;
    // Vectors from the apex to the two corners. Both are zero right after a restart, which means
    // the funnel is still fully open.
    Vector2 leftEdge, rightEdge;
    PathPos apex;
    // The plane the walk is on now. Portal indices are looked up in it, so it must go back
    // together with the apex on a restart.
    uint32_t plane;
    float lastX, lastY;
    uint32_t lastPlane;
    PathPos* begin;
    PathPos* cursor;
    PathPos* end;

    void Write(const PathPos& p) {
        // A point at the same place as the last one replaces it, so the later plane and hint win.
        // This comes before the capacity test and therefore still works when the output is full;
        // further new points are dropped.
        if (cursor > begin && cursor[-1].x == p.x && cursor[-1].y == p.y) {
            cursor[-1] = p;
            return;
        }
        if (cursor == end) return;
        *cursor++ = p;
    }

    // Writes the crossing of each recorded portal with the line from apex to target, in order,
    // then the target, and empties the list. It must run before the apex moves, since the line
    // starts there.
    void Emit(const PathPos& target) {
        const Vector2 a = {apex.x, apex.y};
        const Vector2 v = {target.x - apex.x, target.y - apex.y};
        for (uint32_t i = 0; i < context->waypoints.Count(); ++i) {
            const PathCorridor& w = context->waypoints[i];
            Vector2 pt = {w.x, w.y};
            if (w.dx != 0.0f || w.dy != 0.0f) {
                float s = 0.0f, t = 0.0f;
                // s is the position along the portal, from 0 at its first end to 1 at its second.
                // Beyond a margin of 0.01 the nearer end is taken: s = 1.2 gives the second end.
                // Without an intersection the first end is used.
                if (!MathLineIntersect2(Vector2{w.x, w.y}, Vector2{w.dx, w.dy}, a, v, &s, &t)) s = 0.0f;
                if (s < -0.01f)
                    pt = {w.x, w.y};
                else if (s > 1.01f)
                    pt = {w.x + w.dx, w.y + w.dy};
                else
                    pt = {w.x + s * w.dx, w.y + s * w.dy};
            }
            if (pt.x != lastX || pt.y != lastY || w.plane != lastPlane) {
                lastX = pt.x;
                lastY = pt.y;
                lastPlane = w.plane;
                Write(PathPos{pt.x, pt.y, w.plane, PathTrapezoidHint(w.trapezoid)});
            }
        }
        context->waypoints.Truncate(0);
        if (target.x != lastX || target.y != lastY || target.plane != lastPlane) {
            lastX = target.x;
            lastY = target.y;
            lastPlane = target.plane;
            Write(target);
        }
    }

    // Emits the chosen corner and makes it the apex; returns the node to go on from.
    void TakeCorner(const Corner& chosen) {
        // Portals recorded after the corner was set lie beyond it. They are dropped here and
        // recorded again when the walk passes them from the new apex.
        context->waypoints.Truncate(chosen.waypointCount);
        Emit(chosen.pos);
        apex = chosen.pos;
        plane = chosen.pos.plane;
        leftEdge = rightEdge = Vector2{0.0f, 0.0f};
    }
};

// True when u is among the trapezoids on the far side of the portal; a null portal or one without
// a partner gives false.
bool InRun(const PathPortal* portal, const PathTrapezoid* u) {
    if (!portal || !portal->partner) return false;
    for (uint32_t i = 0; i < portal->partner->trapezoidCount; ++i)
        if (portal->partner->trapezoids[i] == u) return true;
    return false;
}

} // namespace

namespace IPath {

void Straighten(PathContext* context, const PathPos& start, const PathPos& goal, uint32_t capacity, uint32_t* count,
                PathPos* out) {
    Funnel f = {};
    f.context = context;
    f.apex = start;
    f.plane = start.plane;
    f.left = f.right = Corner{start, 0};
    // Values no real point has, so the first point written never counts as a repeat.
    f.lastX = f.lastY = kInfinity;
    f.lastPlane = 0xFFFFFFFFu;
    f.begin = f.cursor = out;
    f.end = out + capacity;
    context->waypoints.Truncate(0);

    const PathTrapezoid* goalTrap = TrapezoidOf(context, goal.plane, goal.hint);
    const PathTrapezoid* startTrap = TrapezoidOf(context, start.plane, start.hint);
    // The parent links are followed from the start's node towards the goal. Without a node for the
    // start the loop does not run and the count is 0.
    PathNode* c = startTrap ? context->nodeTable[startTrap->id] : nullptr;
    uint32_t steps = 0;
    for (; c; ++steps) {
        if (steps >= kStepLimit) {
            if (LogAllowed())
                LogPrintfA(LogInfo, "PathFind: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x,%d)", int(LogMapId()),
                           Bits(start.x), Bits(start.y), int(start.plane), Bits(goal.x), Bits(goal.y),
                           int(goal.plane));
            break;
        }
        const PathTrapezoid* t = TrapezoidOf(context, c->position.plane, c->position.hint);
        PathNode* n = c->parent;
        if (n && t != goalTrap) {
            const PathTrapezoid* u = TrapezoidOf(context, n->position.plane, n->position.hint);
            Vector2 l, r;
            if (t && u && (t->upper[0] == u || t->upper[1] == u)) {
                // The opening is the overlap of the two touching edges. With t's top from x = 0 to
                // 100 and u's bottom from 40 to 160, it runs from 40 to 100. Left and right are as
                // seen when moving from t to u, so the downward case swaps them.
                l = {std::max(t->topLeftX, u->bottomLeftX), t->topY};
                r = {std::min(t->topRightX, u->bottomRightX), t->topY};
            } else if (t && u && (t->lower[0] == u || t->lower[1] == u)) {
                l = {std::min(t->bottomRightX, u->topRightX), t->bottomY};
                r = {std::max(t->bottomLeftX, u->topLeftX), t->bottomY};
            } else {
                const PathPortal* rp = t && u ? PortalOf(context, f.plane, t->rightPortal) : nullptr;
                const PathPortal* lp = t && u ? PortalOf(context, f.plane, t->leftPortal) : nullptr;
                Vector2 top, bottom;
                const PathPortal* used;
                if (InRun(rp, u)) {
                    used = rp;
                    // The opening between the two sides runs from the lower top to the higher
                    // bottom: for t from y = 0 to 100 and u from 20 to 150 it is 20 to 100. Going
                    // right, the top end is on the left hand; through the left portal it is the
                    // bottom end.
                    top = t->topY >= u->topY ? Vector2{u->topLeftX, u->topY} : Vector2{t->topRightX, t->topY};
                    bottom = t->bottomY > u->bottomY ? Vector2{t->bottomRightX, t->bottomY}
                                                     : Vector2{u->bottomLeftX, u->bottomY};
                    l = top;
                    r = bottom;
                } else if (InRun(lp, u)) {
                    used = lp;
                    top = t->topY >= u->topY ? Vector2{u->topRightX, u->topY} : Vector2{t->topLeftX, t->topY};
                    bottom = t->bottomY > u->bottomY ? Vector2{t->bottomLeftX, t->bottomY}
                                                     : Vector2{u->bottomRightX, u->bottomY};
                    l = bottom;
                    r = top;
                } else {
                    if (LogAllowed()) LogPrintfA(LogInfo, "Next pathing trapezoid not found");
                    break;
                }
                // Set before the portal and the corners are stored, so that they carry the plane
                // being entered.
                f.plane = used->otherPlane;
                context->waypoints.Add(PathCorridor{top.x, top.y, bottom.x - top.x, bottom.y - top.y, f.plane, u});
            }
            // Funnel step.
            const uint32_t wc = context->waypoints.Count();
            const Vector2 vl = {l.x - f.apex.x, l.y - f.apex.y};
            const Vector2 vr = {r.x - f.apex.x, r.y - f.apex.y};
            Corner candLeft = f.left, candRight = f.right;
            Vector2 candLeftEdge = f.leftEdge, candRightEdge = f.rightEdge;
            // A side moves only if it narrows the funnel or stays level. The results go into
            // candidates because the old corners are still needed if the funnel closes.
            if (Cross(vl, f.leftEdge) >= 0.0f) {
                candLeft = Corner{PathPos{l.x, l.y, f.plane, PathTrapezoidHint(u)}, wc};
                candLeftEdge = vl;
            }
            if (!(Cross(vr, f.rightEdge) > 0.0f)) {
                candRight = Corner{PathPos{r.x, r.y, f.plane, PathTrapezoidHint(u)}, wc};
                candRightEdge = vr;
            }
            const bool hadLeft = f.leftEdge.x != 0.0f || f.leftEdge.y != 0.0f;
            // The sides have crossed when the right edge lies counterclockwise of the left one.
            // From apex (0, 0) with left (0, 10), a new right corner at (-4, 12) gives 0 * 12 - 10
            // * (-4) = 40, so the route turns at the left corner.
            if (hadLeft && Cross(candLeftEdge, candRightEdge) > 0.0f) {
                // The funnel closed: restart from one of its corners.
                Corner chosen;
                if (candLeft.pos.x == f.left.pos.x && candLeft.pos.y == f.left.pos.y) {
                    f.right = f.left;
                    chosen = f.left;
                } else if (candRight.pos.x == f.right.pos.x && candRight.pos.y == f.right.pos.y) {
                    f.left = f.right;
                    chosen = f.right;
                } else {
                    // Both sides moved in this step: the nearer new corner decides, and the old
                    // corner on its side becomes the apex. The zero edges set by TakeCorner make
                    // the next opening replace both corners.
                    const float dr = (candRight.pos.x - f.apex.x) * (candRight.pos.x - f.apex.x) +
                                     (candRight.pos.y - f.apex.y) * (candRight.pos.y - f.apex.y);
                    const float dl = (candLeft.pos.x - f.apex.x) * (candLeft.pos.x - f.apex.x) +
                                     (candLeft.pos.y - f.apex.y) * (candLeft.pos.y - f.apex.y);
                    chosen = dr <= dl ? f.right : f.left;
                }
                const PathTrapezoid* ct = TrapezoidOf(context, chosen.pos.plane, chosen.pos.hint);
                PathNode* back = ct ? context->nodeTable[ct->id] : nullptr;
                f.TakeCorner(chosen);
                // Resumes at the trapezoid behind the corner, so the openings after it are
                // measured again from the new apex. Without a node there, the same step is
                // repeated.
                if (back) c = back;
                continue;
            }
            f.left = candLeft;
            f.right = candRight;
            f.leftEdge = candLeftEdge;
            f.rightEdge = candRightEdge;
            c = n;
            continue;
        }
        // Final step with the goal.
        const Vector2 v = {goal.x - f.apex.x, goal.y - f.apex.y};
        // The goal is in direct view when it lies between both edges or on one. Otherwise the
        // route turns at the corner of the side it lies beyond, and the walk comes back here from
        // that corner.
        const bool leftOk = Cross(v, f.leftEdge) >= 0.0f;
        if (leftOk && Cross(v, f.rightEdge) <= 0.0f) {
            f.Emit(goal);
            break;
        }
        Corner chosen;
        if (leftOk) {
            f.left = f.right;
            chosen = f.right;
        } else {
            f.right = f.left;
            chosen = f.left;
        }
        const PathTrapezoid* ct = TrapezoidOf(context, chosen.pos.plane, chosen.pos.hint);
        PathNode* back = ct ? context->nodeTable[ct->id] : nullptr;
        f.TakeCorner(chosen);
        if (back) c = back;
    }
    *count = uint32_t(f.cursor - f.begin);
}

} // namespace IPath
