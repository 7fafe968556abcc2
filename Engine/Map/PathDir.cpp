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
    // The wall met by the last straight move.
    Vector2 wallStart, wallEnd;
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
            if (side >= 4) return -1;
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
                Push();
                return 1;
            }
            BuildEdges();
        }
        return -1;
    }
};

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
                if (again.Straight() == 1 && again.pos.x == w.pos.x && again.pos.y == w.pos.y) continue;
                w = other;
                break;
            }
        }
    }
    for (uint32_t pass = 0; pass < kPassLimit; ++pass) {
        const PathTrapezoid* before = w.trap;
        const int r = w.Straight();
        if (r < 0) {
            LogLimit(w, kPassLimit);
            return;
        }
        if (r == 0 || mode != 0) break;
        // Slide along the wall for as long as the direction has a component along it.
        Vector2 wv = {w.wallEnd.x - w.wallStart.x, w.wallEnd.y - w.wallStart.y};
        const float len = std::sqrt(wv.x * wv.x + wv.y * wv.y);
        if (!(len > 0.0f)) break;
        float along = (wv.x * w.dir.x + wv.y * w.dir.y) / len;
        if (std::fabs(along) < 0.0015f) break; // blocked: straight into the wall (the fix-up leaves 0.001)
        const Vector2 target = along > 0.0f ? w.wallEnd : w.wallStart;
        const float avail = std::sqrt((target.x - w.pos.x) * (target.x - w.pos.x) + (target.y - w.pos.y) * (target.y - w.pos.y));
        if (w.remaining <= avail) {
            const float k = w.remaining / len * (along > 0.0f ? 1.0f : -1.0f);
            w.pos = {w.pos.x + k * wv.x, w.pos.y + k * wv.y};
            w.remaining = 0.0f;
            w.Push();
            break;
        }
        w.pos = target;
        w.remaining -= avail;
        w.Push();
        w.lastExit = 4;
        if (w.trap == before && pass > 0) break;
    }
    *count = uint32_t(w.cursor - w.begin);
}
