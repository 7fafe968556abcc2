// The directional walk: moves a position over the path map in a direction, straight through
// the walkable area, across shared edges and portals, stopping at (or, in mode 0, sliding along)
// the walls it meets. The result is the list of positions where the movement turned or ended.
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/PathSearch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr uint32_t kPassLimit = 500;
constexpr uint32_t kSearchLimit = 20;
constexpr float kInfinity = std::numeric_limits<float>::infinity();
bool s_limitLogged = false;

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float FloatBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

struct Edge {
    Vector2 point, vector;
};

struct Walker {
    PathContext* context;
    PathPos start;
    Vector2 dir;
    float remaining;
    Vector2 pos;
    uint32_t plane;
    const PathTrapezoid* trap;
    Edge edges[4];
    uint32_t lastExit = 4;
    // The wall being met or followed: its ends (in the direction of its side's record), side,
    // plane and trapezoid, and whether the walking direction points against it.
    Vector2 wallStart, wallEnd;
    uint32_t wallSide = 0, wallPlane = 0;
    const PathTrapezoid* wallTrap = nullptr;
    uint32_t reversed = 0;
    // The limit that ended the walk (0: broken data).
    uint32_t failedLimit = 0;
    // A trial copy: writes nothing and logs nothing.
    bool quiet = false;
    PathPos* begin;
    PathPos* cursor;
    PathPos* end;

    void BuildEdges() {
        const PathTrapezoid& t = *trap;
        edges[0] = {{t.topLeftX, t.topY}, {t.topRightX - t.topLeftX, 0.0f}};
        edges[1] = {{t.topRightX, t.topY}, {t.bottomRightX - t.topRightX, t.bottomY - t.topY}};
        edges[2] = {{t.bottomRightX, t.bottomY}, {t.bottomLeftX - t.bottomRightX, 0.0f}};
        edges[3] = {{t.bottomLeftX, t.bottomY}, {t.topLeftX - t.bottomLeftX, t.topY - t.bottomY}};
    }

    void Push() {
        if (cursor == end) return;
        if (cursor > begin && cursor[-1].x == pos.x && cursor[-1].y == pos.y) {
            if (cursor[-1].plane != plane) cursor[-1] = PathPos{pos.x, pos.y, plane, PathTrapezoidHint(trap)};
            return;
        }
        *cursor++ = PathPos{pos.x, pos.y, plane, PathTrapezoidHint(trap)};
    }

    bool InMapRect() const {
        if (!MapGetCurrent()) return true;
        Rect r;
        MapGetRect(&r);
        return pos.x >= r.left - 1024.0f && pos.x <= r.right + 1024.0f && pos.y >= r.top - 1024.0f &&
               pos.y <= r.bottom + 1024.0f;
    }

    // Chooses the side the walking line leaves the trapezoid through; t its distance.
    uint32_t ExitSide(float* tOut) const {
        const uint32_t order[3] = {dir.y > 0.0f ? 0u : 2u, 3u, 1u};
        const uint32_t opposite = lastExit < 4 ? (lastExit + 2) % 4 : 4;
        float best = -kInfinity;
        uint32_t tied[4];
        uint32_t tiedCount = 0;
        float fallbackScore = kInfinity, fallbackT = 0.0f;
        uint32_t fallback = 4;
        for (uint32_t side : order) {
            if (side == opposite) continue;
            float s = 0.0f, t = 0.0f;
            if (!MathLineIntersect2(edges[side].point, edges[side].vector, pos, dir, &s, &t)) continue;
            if (s >= -0.001f && s <= 1.001f) {
                if (t > best + 0.01f) {
                    best = t;
                    tied[0] = side;
                    tiedCount = 1;
                } else if (t >= best - 0.01f) {
                    tied[tiedCount++] = side;
                }
            } else {
                const float score = s < -0.001f ? -0.001f - s : s - 1.001f;
                if (score < fallbackScore) {
                    fallbackScore = score;
                    fallbackT = t;
                    fallback = side;
                }
            }
        }
        if (tiedCount == 0) {
            *tOut = fallbackT;
            return fallback;
        }
        *tOut = best;
        if (tiedCount == 1) return tied[0];
        // A corner: the side leading away from it most along the walking direction.
        const PathTrapezoid& tr = *trap;
        const bool useTop = std::fabs(pos.y - tr.topY) <= std::fabs(pos.y - tr.bottomY);
        const float cy = useTop ? tr.topY : tr.bottomY;
        const float lx = useTop ? tr.topLeftX : tr.bottomLeftX, rx = useTop ? tr.topRightX : tr.bottomRightX;
        const Vector2 corner = {std::fabs(pos.x - lx) <= std::fabs(pos.x - rx) ? lx : rx, cy};
        uint32_t winner = tied[0];
        float bestDot = -kInfinity;
        for (uint32_t i = 0; i < tiedCount; ++i) {
            const uint32_t side = tied[i];
            if ((side == 1 || side == 3) && tr.topY == tr.bottomY) continue;
            Vector2 v = edges[side].vector;
            const Vector2 p = edges[side].point;
            if (std::fabs(p.x - corner.x) > 0.01f || std::fabs(p.y - corner.y) > 0.01f) v = {-v.x, -v.y};
            float inv = v.x * v.x + v.y * v.y;
            if (!(inv > 0.0f)) continue;
            MathFastInvSqrt(&inv);
            const float dot = (v.x * dir.x + v.y * dir.y) * inv;
            if (dot > bestDot) {
                bestDot = dot;
                winner = side;
            }
        }
        // Leaving through a corner where one tied side is a wall and another leads on: the
        // line passes through the corner itself, so the side that leads on is taken (otherwise
        // a walk starting on the tip of a wall could not leave it).
        if (!Leads(winner))
            for (uint32_t i = 0; i < tiedCount; ++i)
                if (tied[i] != winner && Leads(tied[i])) return tied[i];
        return winner;
    }

    // 1 when crossing the side at the position leads into a neighbour.
    bool Leads(uint32_t side) const {
        Walker copy = *this;
        copy.begin = copy.cursor = copy.end; // nothing is written
        copy.quiet = true;
        return copy.Cross(side);
    }

    // Crosses a side at the position: into a neighbour (true) or into a wall (false).
    bool Cross(uint32_t side) {
        const PathTrapezoid& t = *trap;
        if (side == 0 || side == 2) {
            const PathTrapezoid* const* n = side == 0 ? t.upper : t.lower;
            const float el = side == 0 ? t.topLeftX : t.bottomLeftX, er = side == 0 ? t.topRightX : t.bottomRightX;
            float a[2], b[2];
            for (int i = 0; i < 2; ++i) {
                if (!n[i]) continue;
                a[i] = std::max(el, side == 0 ? n[i]->bottomLeftX : n[i]->topLeftX);
                b[i] = std::min(er, side == 0 ? n[i]->bottomRightX : n[i]->topRightX);
            }
            const bool in0 = n[0] && pos.x >= a[0] && pos.x <= b[0];
            const bool in1 = n[1] && pos.x >= a[1] && pos.x <= b[1];
            const PathTrapezoid* next = nullptr;
            if (in0 && in1)
                next = dir.x > 0.0f ? n[1] : n[0];
            else if (in0)
                next = n[0];
            else if (in1)
                next = n[1];
            if (next) {
                CheckJoin(t, *next, side);
                trap = next;
                return true;
            }
            // The uncovered part of the edge that holds the position.
            float lo = el, hi = er;
            for (int i = 0; i < 2; ++i) {
                if (!n[i]) continue;
                if (b[i] < pos.x) lo = std::max(lo, b[i]);
                if (a[i] > pos.x) hi = std::min(hi, a[i]);
            }
            const float y = side == 0 ? t.topY : t.bottomY;
            if (side == 0) {
                wallStart = {lo, y};
                wallEnd = {hi, y};
            } else {
                wallStart = {hi, y};
                wallEnd = {lo, y};
            }
            return false;
        }
        const uint16_t index = side == 3 ? t.leftPortal : t.rightPortal;
        const PathPortal* portal = IPath::PortalOf(context, plane, index);
        if (portal && portal->partner && IPath::PlaneOpen(context, portal->otherPlane)) {
            const PathPortal* partner = portal->partner;
            for (uint32_t i = 0; i < partner->trapezoidCount; ++i) {
                const PathTrapezoid* n = partner->trapezoids[i];
                const Vector2 a = side == 3 ? Vector2{n->topRightX, n->topY} : Vector2{n->topLeftX, n->topY};
                const Vector2 b = side == 3 ? Vector2{n->bottomRightX, n->bottomY} : Vector2{n->bottomLeftX, n->bottomY};
                const Vector2 d = {b.x - a.x, b.y - a.y};
                const float len2 = d.x * d.x + d.y * d.y;
                const float u = len2 > 0.0f ? ((pos.x - a.x) * d.x + (pos.y - a.y) * d.y) / len2 : 0.0f;
                if (u >= -0.01f && u <= 1.01f) {
                    trap = n;
                    plane = partner->plane;
                    Push();
                    return true;
                }
            }
        }
        if (side == 3) {
            wallStart = {t.bottomLeftX, t.bottomY};
            wallEnd = {t.topLeftX, t.topY};
        } else {
            wallStart = {t.topRightX, t.topY};
            wallEnd = {t.bottomRightX, t.bottomY};
        }
        return false;
    }

    // One straight move: 1 when it ended at a wall with distance left, 0 when the distance is
    // used up, -1 on a pass limit or broken data.
    int Straight() {
        for (uint32_t pass = 0; pass < kPassLimit; ++pass) {
            float t = 0.0f;
            const uint32_t side = ExitSide(&t);
            if (side >= 4) {
                failedLimit = 0; // no exit side with distance left: broken data
                return -1;
            }
            const Edge& e = edges[side];
            Vector2 exit;
            bool clamped = false;
            if (side == 0 || side == 2) {
                const float lo = std::min(e.point.x, e.point.x + e.vector.x);
                const float hi = std::max(e.point.x, e.point.x + e.vector.x);
                const float x = pos.x + t * dir.x;
                exit = {std::min(std::max(x, lo), hi), e.point.y};
                clamped = exit.x != x || exit.y != pos.y + t * dir.y;
            } else {
                exit = {pos.x + t * dir.x, pos.y + t * dir.y};
                if (exit.y > trap->topY) {
                    exit = side == 1 ? Vector2{trap->topRightX, trap->topY} : Vector2{trap->topLeftX, trap->topY};
                    clamped = true;
                } else if (exit.y < trap->bottomY) {
                    exit = side == 1 ? Vector2{trap->bottomRightX, trap->bottomY}
                                     : Vector2{trap->bottomLeftX, trap->bottomY};
                    clamped = true;
                }
            }
            if (clamped)
                t = std::sqrt((exit.x - pos.x) * (exit.x - pos.x) + (exit.y - pos.y) * (exit.y - pos.y));
            else
                t = std::max(t, 0.0f);
            if (remaining >= t) {
                pos = exit;
                remaining -= t;
            } else {
                pos = {pos.x + remaining * dir.x, pos.y + remaining * dir.y};
                remaining = 0.0f;
            }
            if (remaining <= 0.0f) {
                remaining = 0.0f;
                if (InMapRect()) Push();
                return 0;
            }
            lastExit = side;
            if (!Cross(side)) {
                SetWall(side, trap, plane);
                Push();
                return 1;
            }
            BuildEdges();
        }
        failedLimit = kPassLimit;
        return -1;
    }

    // The wall state for a wall found along a side (wallStart and wallEnd already set).
    void SetWall(uint32_t side, const PathTrapezoid* t, uint32_t onPlane) {
        wallSide = side;
        wallTrap = t;
        wallPlane = onPlane;
        const Vector2 v = {wallEnd.x - wallStart.x, wallEnd.y - wallStart.y};
        float inv = v.x * v.x + v.y * v.y;
        float dot = v.x * dir.x + v.y * dir.y;
        if (inv > 0.0f) {
            MathFastInvSqrt(&inv);
            dot *= inv;
        }
        reversed = dot <= 0.0f ? 1u : 0u;
    }

    // Logs a neighbour whose edge does not meet the side it is reached through.
    void CheckJoin(const PathTrapezoid& from, const PathTrapezoid& to, uint32_t side) const {
        const float mine = side == 0 ? from.topY : from.bottomY;
        const float theirs = side == 0 ? to.bottomY : to.topY;
        if (!quiet && std::fabs(mine - theirs) > 0.01f) LogWalk();
    }
    void LogWalk() const;

    // ---- Sliding (mode 0) ----------------------------------------------------------------

    struct Wall {
        Vector2 start, end;
        uint32_t side, plane;
        const PathTrapezoid* trap;
    };

    // The side searched first after following a side, by the reversed flag.
    uint32_t FirstSide(uint32_t followed, const PathTrapezoid& t) const {
        const bool topOpen = t.upper[0] || t.upper[1] || t.topRightX != t.topLeftX;
        const bool bottomWide = t.bottomRightX != t.bottomLeftX;
        switch (followed) {
        case 0: return reversed ? 3u : 1u;
        case 2: return reversed ? 1u : 3u;
        case 1: return reversed ? (topOpen ? 0u : 3u) : (bottomWide ? 2u : 3u);
        default: return reversed ? (bottomWide ? 2u : 1u) : (topOpen ? 0u : 1u);
        }
    }

    // The side to follow after moving into a neighbour, by the reversed flag and the side.
    uint32_t TableSide(uint32_t side) const {
        static const uint32_t kTable[2][4] = {{3, 0, 1, 2}, {1, 2, 3, 0}};
        return kTable[reversed ? 1 : 0][side & 3];
    }

    // The next wall from the position (the end of the wall followed). False when a search
    // limit was reached (failedLimit says which).
    bool NextWall(Wall* out) {
        Wall cur = {wallStart, wallEnd, wallSide, wallPlane, wallTrap};
        for (uint32_t repeat = 0; repeat < kPassLimit; ++repeat) {
            const PathTrapezoid* t = cur.trap;
            uint32_t onPlane = cur.plane;
            uint32_t side = FirstSide(cur.side, *t);
            bool found = false;
            for (uint32_t pass = 0; pass < kSearchLimit && !found; ++pass) {
                if (side == 0 || side == 2) {
                    const PathTrapezoid* const* n = side == 0 ? t->upper : t->lower;
                    const float el = side == 0 ? t->topLeftX : t->bottomLeftX;
                    const float er = side == 0 ? t->topRightX : t->bottomRightX;
                    const float y = side == 0 ? t->topY : t->bottomY;
                    // The stretch of the edge ahead of the position, in the direction the
                    // wall is followed, decides between a neighbour and a wall.
                    const bool forward = (side == 0) != (reversed != 0); // towards +x
                    const float x = pos.x;
                    float lo = el, hi = er;
                    const PathTrapezoid* into = nullptr;
                    for (int i = 0; i < 2; ++i) {
                        if (!n[i]) continue;
                        const float a = std::max(el, side == 0 ? n[i]->bottomLeftX : n[i]->topLeftX);
                        const float b = std::min(er, side == 0 ? n[i]->bottomRightX : n[i]->topRightX);
                        if (a > b) continue;
                        if (forward ? (a <= x && x < b) : (a < x && x <= b)) into = n[i];
                        if (forward ? b <= x : b < x) lo = std::max(lo, b);
                        if (forward ? a > x : a >= x) hi = std::min(hi, a);
                    }
                    if (into) {
                        CheckJoin(*t, *into, side);
                        t = into;
                        side = TableSide(side);
                        continue;
                    }
                    *out = side == 0 ? Wall{{lo, y}, {hi, y}, side, onPlane, t} : Wall{{hi, y}, {lo, y}, side, onPlane, t};
                    found = true;
                    break;
                }
                const Vector2 top = side == 1 ? Vector2{t->topRightX, t->topY} : Vector2{t->topLeftX, t->topY};
                const Vector2 bottom = side == 1 ? Vector2{t->bottomRightX, t->bottomY} : Vector2{t->bottomLeftX, t->bottomY};
                const bool atTop = std::fabs(pos.x - top.x) <= 0.01f && std::fabs(pos.y - top.y) <= 0.01f;
                const bool atBottom = std::fabs(pos.x - bottom.x) <= 0.01f && std::fabs(pos.y - bottom.y) <= 0.01f;
                if (!atTop && !atBottom) {
                    side = TableSide(side);
                    continue;
                }
                const PathPortal* portal = IPath::PortalOf(context, onPlane, side == 3 ? t->leftPortal : t->rightPortal);
                if (portal && portal->partner && IPath::PlaneOpen(context, portal->otherPlane)) {
                    const PathPortal* partner = portal->partner;
                    const PathTrapezoid* chosen = nullptr;
                    const PathTrapezoid* level = nullptr;
                    for (uint32_t i = 0; i < partner->trapezoidCount && !chosen; ++i) {
                        const PathTrapezoid* c = partner->trapezoids[i];
                        if (c->bottomY < pos.y) {
                            chosen = c;
                        } else if (c->bottomY == pos.y) {
                            if ((side == 3) == (reversed != 0)) chosen = c;
                            else level = c;
                        }
                    }
                    if (!chosen) chosen = level;
                    if (chosen) {
                        t = chosen;
                        onPlane = partner->plane;
                        continue;
                    }
                }
                *out = side == 3 ? Wall{bottom, top, side, onPlane, t} : Wall{top, bottom, side, onPlane, t};
                found = true;
            }
            if (!found) {
                failedLimit = kSearchLimit;
                return false;
            }
            if (out->start.x != out->end.x || out->start.y != out->end.y) return true;
            cur = *out; // a wall of no length: the search goes on from it
        }
        failedLimit = kPassLimit;
        return false;
    }

    // Follows the wall met by the last straight move: 0 when the distance is used up, 1 when
    // blocked, 2 when the walk leaves the wall (a straight move follows), -1 on a limit.
    int Slide() {
        for (uint32_t pass = 0; pass < kPassLimit; ++pass) {
            // Along the wall towards its start (reversed) or its end.
            const Vector2 tip = reversed ? wallStart : wallEnd;
            const bool flat = wallSide == 0 || wallSide == 2;
            const float dx = tip.x - pos.x, dy = flat ? 0.0f : tip.y - pos.y;
            const float dist = std::sqrt(dx * dx + dy * dy);
            if (remaining < dist) {
                const float k = remaining / dist;
                pos = {pos.x + k * dx, pos.y + k * dy};
                remaining = 0.0f;
                Push();
                return 0;
            }
            pos = {tip.x, flat ? pos.y : tip.y};
            remaining -= dist;
            if (remaining <= 0.0f) {
                remaining = 0.0f;
                Push();
                return 0;
            }
            Wall next;
            if (!NextWall(&next)) return -1;
            const Vector2 nv = {next.end.x - next.start.x, next.end.y - next.start.y};
            const float len2 = nv.x * nv.x + nv.y * nv.y;
            if (len2 >= 0.0001f) {
                const float len = std::sqrt(len2);
                const Vector2 n = {nv.x / len, nv.y / len};
                bool leave = n.x * dir.y - n.y * dir.x < 0.0f;
                if (!leave) {
                    float along = n.x * dir.x + n.y * dir.y;
                    if (reversed) along = -along;
                    if (!(along >= 0.0f)) {
                        Push();
                        return 1;
                    }
                    leave = next.plane != plane;
                }
                if (leave) {
                    trap = next.trap;
                    plane = next.plane;
                    Push();
                    BuildEdges();
                    lastExit = 4;
                    return 2;
                }
            }
            // Keep sliding; a convex turn leaves the corner in the output.
            const Vector2 pv = {wallEnd.x - wallStart.x, wallEnd.y - wallStart.y};
            trap = next.trap;
            plane = next.plane;
            if (pv.x * nv.y - pv.y * nv.x > 0.0f) Push();
            wallStart = next.start;
            wallEnd = next.end;
            wallSide = next.side;
            wallPlane = next.plane;
            wallTrap = next.trap;
        }
        failedLimit = kPassLimit;
        return -1;
    }
};

void Walker::LogWalk() const {
    if (!IPath::LogAllowed()) return;
    LogPrintfA(LogInfo, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)", int(IPath::LogMapId()), Bits(start.x),
               Bits(start.y), int(start.plane), Bits(dir.x), Bits(dir.y));
}

void LogLimit(const Walker& w, uint32_t limit) {
    if (s_limitLogged || !IPath::LogAllowed()) return;
    s_limitLogged = true;
    LogPrintfA(LogInfo, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)  value < %d", int(IPath::LogMapId()),
               Bits(w.start.x), Bits(w.start.y), int(w.start.plane), Bits(w.dir.x), Bits(w.dir.y), int(limit));
}

} // namespace

void PathWalk(PathContext* context, const PathPos& start, const Vector2& direction, float distance, uint32_t mode,
              uint32_t capacity, uint32_t* count, PathPos* positions) {
    ED_ASSERT(context != nullptr && count != nullptr && (positions != nullptr || capacity == 0), "PathApi", 72);
    *count = 0;
    if (!context->map) return;
    PathPos located;
    const PathTrapezoid* t = PathLocate(context, start, &located);
    if (!t) return;
    Walker w;
    w.context = context;
    w.start = start;
    w.pos = {located.x, located.y};
    w.plane = located.plane;
    w.trap = t;
    w.remaining = distance > 0.0f ? distance : 0.0f;
    w.dir = direction;
    const float nearOne = FloatBits(0x3F7FFFEFu);
    if (std::fabs(w.dir.y) < 0.001f)
        w.dir = {w.dir.x < 0.0f ? -nearOne : nearOne, 0.001f};
    else if (std::fabs(w.dir.x) < 0.001f)
        w.dir = {0.001f, w.dir.y < 0.0f ? -nearOne : nearOne};
    w.begin = w.cursor = positions;
    w.end = positions + capacity;
    w.BuildEdges();

    // A start on a horizontal edge belongs to the trapezoids on both sides; when the located
    // one sends the walk straight into a wall, the walk starts from a neighbour across that
    // edge instead (a route's corner at the tip of a wall is left this way).
    {
        Walker probe = w;
        probe.begin = probe.cursor = probe.end;
        probe.quiet = true;
        if (probe.Straight() == 1 && probe.pos.x == w.pos.x && probe.pos.y == w.pos.y) {
            const PathTrapezoid* const* across = w.pos.y == t->bottomY ? t->lower : w.pos.y == t->topY ? t->upper
                                                                                                      : nullptr;
            for (int i = 0; across && i < 2; ++i) {
                const PathTrapezoid* n = across[i];
                if (!n) continue;
                const bool below = across == t->lower;
                const float lo = below ? n->topLeftX : n->bottomLeftX, hi = below ? n->topRightX : n->bottomRightX;
                if (w.pos.x < lo || w.pos.x > hi) continue;
                Walker other = w;
                other.trap = n;
                other.BuildEdges();
                Walker again = other;
                again.begin = again.cursor = again.end;
                again.quiet = true;
                if (again.Straight() == 1 && again.pos.x == w.pos.x && again.pos.y == w.pos.y) continue;
                w = other;
                break;
            }
        }
    }
    for (uint32_t pass = 0; pass < kPassLimit; ++pass) {
        const PathTrapezoid* before = w.trap;
        int r = w.Straight();
        if (r == 1 && mode == 0) {
            // Straight into the wall (the direction fix-up leaves a component of 0.001 along a
            // wall met at right angles): blocked where it was hit.
            const Vector2 wv = {w.wallEnd.x - w.wallStart.x, w.wallEnd.y - w.wallStart.y};
            const float len = std::sqrt(wv.x * wv.x + wv.y * wv.y);
            if (!(len > 0.0f) || std::fabs((wv.x * w.dir.x + wv.y * w.dir.y) / len) < 0.0015f) break;
            r = w.Slide();
            if (r == 2) r = 1; // left the wall: the next pass moves straight on
            else if (r >= 0) break;
        }
        if (r < 0) {
            if (w.failedLimit) LogLimit(w, w.failedLimit);
            else w.LogWalk();
            return;
        }
        if (r == 0 || mode != 0) break;
        if (w.trap == before) {
            w.remaining = 0.0f;
            break;
        }
    }
    *count = uint32_t(w.cursor - w.begin);
}
