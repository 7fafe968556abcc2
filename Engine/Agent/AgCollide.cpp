// AgCollide: moving agents against the map's obstacles and against each other. Nothing is
// tested per frame: each record computes when it next needs a test (reaching an obstacle,
// closing in on another agent) and the timed step runs the tests when they come due. A
// blocked move side-steps up to six times and otherwise stops.
#include "Engine/Agent/AgTest.h"
#include "Engine/Agent/agint.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"

#include <cmath>

using agint::kSrcAgent;

namespace {

// Path blocks and agent contacts spend from the same count, sidesteps. CheckPathBlock raises it
// before comparing with > and CheckContacts compares with >= before raising it, so both allow six
// and stop the agent on the seventh.
constexpr uint32_t kMaxSidesteps = 6;
// As a time in seconds this means "no obstacle met"; CheckPathBlock turns it into kAgentNever and
// schedules no test.
constexpr float kInf = __builtin_inff();

AgentMapCalls s_map{};

// The negated test sends zero, negative values and NaN to 0, so MathFastSqrt, which works in place
// on v, sees positive input only.
float FastSqrt(float v) {
    if (!(v > 0)) return 0;
    MathFastSqrt(&v);
    return v;
}

float Dot(Vector2 a, Vector2 b) {
    return a.x * b.x + a.y * b.y;
}
float DistSq(float ax, float ay, float bx, float by) {
    return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
}

// Contact times in whole ms, capped at 60 s, never 0.
uint32_t ContactMs(float seconds) {
    // Rounds up so that the test does not come due before the contact: 0.0123 s is 12.3 ms and
    // becomes 13. An infinite time is cut to 60000 by the fmin, which also keeps the conversion to
    // an integer in range.
    return AgentNonZero(uint32_t(std::ceil(std::fmin(seconds * 1000.0f, 60000.0f))));
}

// Calls fn(id) for every bit set in the set, in increasing id.
template <class Fn>
void ForEachId(const BitArray& set, Fn fn) {
    // Each word is copied into bits before its ids are visited, and bits &= bits - 1 drops the
    // lowest set bit. Word 1 holding binary 101 gives ids 32 and 34. The visit cannot be ended
    // early, so callers that are done set a flag and return at once from the remaining calls.
    const Array<uint32_t>& words = set.Words();
    for (uint32_t w = 0; w < words.Count(); ++w)
        for (uint32_t bits = words[w]; bits; bits &= bits - 1) fn(w * 32 + uint32_t(__builtin_ctz(bits)));
}

// The same for the ids set in both sets.
template <class Fn>
void ForEachIdInBoth(const BitArray& set, const BitArray& also, Fn fn) {
    const Array<uint32_t>& words = set.Words();
    const Array<uint32_t>& mask = also.Words();
    // The two sets may differ in length. Words past the end of the shorter one count as empty, so
    // the walk stops there and does not read outside either array.
    const uint32_t n = words.Count() < mask.Count() ? words.Count() : mask.Count();
    for (uint32_t w = 0; w < n; ++w)
        for (uint32_t bits = words[w] & mask[w]; bits; bits &= bits - 1) fn(w * 32 + uint32_t(__builtin_ctz(bits)));
}

// Whether the contact updates visit every agent in the cells (the reference for tests and
// measurement) rather than only those that have a move under way.
bool s_plainScan = false;

// Neighbours looked at by the contact scans (a measure for benchmarks).
uint64_t s_contactChecks = 0;

} // namespace

// ---- The map's path queries ----------------------------------------------------------------

void AgentSetMapCalls(const AgentMapCalls* calls) {
    s_map = calls ? *calls : AgentMapCalls{};
}

const AgentMapCalls& AgentMapGetCalls() { return s_map; }

// Without the entry the rect is left unwritten and the result is 0, so test the result first.
uint32_t AgentMapGetRect(Rect* rect) { return s_map.MapGetRect ? s_map.MapGetRect(rect) : 0; }

uint32_t AgentMapQueryAltitude(const PathPos& p, float* altitude, float searchHeight, Vector3* normal) {
    // With no map the ground is flat at altitude 0 and the answer is 1, so both outputs are filled
    // and callers go on as they would after a successful query.
    if (s_map.MapQueryAltitude) return s_map.MapQueryAltitude(p, altitude, searchHeight, normal);
    *altitude = 0.0f;
    *normal = {0.0f, 0.0f, -1.0f};
    return 1;
}

float AgentMapGetAltitude(const PathPos& p, float searchHeight) {
    return s_map.MapGetAltitude ? s_map.MapGetAltitude(p, searchHeight) : 0.0f;
}

uint32_t AgentMapQueryTerrainLine(const Vector2& start, const Vector2& end, Array<Vector3>* points) {
    return s_map.MapQueryTerrainLine ? (s_map.MapQueryTerrainLine(start, end, points) ? 1 : 0) : 0;
}

// Without the entry the handle is HMapOverlay::None. The setters and the close below ignore that
// handle, so callers need not remember whether creation worked.
HMapOverlay AgentMapOverlayCreate(uint32_t layerCount, const HGrTexture* textures, float radius,
                                  const uint32_t* layerFlags) {
    return s_map.MapOverlayCreate ? s_map.MapOverlayCreate(layerCount, textures, radius, layerFlags)
                                  : HMapOverlay::None;
}

void AgentMapOverlaySetProperties(HMapOverlay overlay, uint32_t count, const MapOverlaySetting* settings) {
    if (overlay != HMapOverlay::None && s_map.MapOverlaySetProperties)
        s_map.MapOverlaySetProperties(overlay, count, settings);
}

void AgentMapOverlaySetPosition(HMapOverlay overlay, const PathPos& at, const Vector2& direction) {
    if (overlay != HMapOverlay::None && s_map.MapOverlaySetPosition) s_map.MapOverlaySetPosition(overlay, at, direction);
}

void AgentMapOverlaySetColor(HMapOverlay overlay, Color32 colour) {
    if (overlay != HMapOverlay::None && s_map.MapOverlaySetColor) s_map.MapOverlaySetColor(overlay, colour);
}

// An overlay handle is a handle record underneath, so when the map offers no close call it is
// released through the general HandleClose. None is ignored on both routes.
void AgentMapOverlayClose(HMapOverlay overlay) {
    if (overlay == HMapOverlay::None) return;
    if (s_map.MapOverlayClose)
        s_map.MapOverlayClose(overlay);
    else
        HandleClose(reinterpret_cast<HandleRecord*>(overlay));
}

uint32_t AgentMapRayHitTerrain(const Vector3& origin, const Vector3& direction, float* distance) {
    return s_map.MapRayHitTerrain ? s_map.MapRayHitTerrain(origin, direction, distance) : 0;
}

float AgentMapGetWaterLevel() { return s_map.MapGetWaterLevel ? s_map.MapGetWaterLevel() : 0.0f; }
uint32_t AgentMapGetWaterKind() { return s_map.MapGetWaterKind ? s_map.MapGetWaterKind() : 0; }
uint32_t AgentMapQueryGroundKind(const PathPos& p) {
    return s_map.MapQueryGroundKind ? s_map.MapQueryGroundKind(p) : 0;
}
HGrTextureCube AgentMapGetEnvironmentCube(uint32_t index) {
    return s_map.MapGetEnvironmentCube ? s_map.MapGetEnvironmentCube(index) : HGrTextureCube::None;
}
const uint32_t* AgentMapGetVisMask(uint32_t layer, uint32_t level) {
    return s_map.MapGetVisMask ? s_map.MapGetVisMask(layer, level) : nullptr;
}

uint32_t AgentMapIsOnMap(const PathPos& p) {
    // Unlike the other yes-or-no queries this one answers 1 without an entry: with no map, each
    // position counts as on the map, so FindSidestep does not turn its points down for that
    // reason.
    return s_map.PathPosIsOnMap ? (s_map.PathPosIsOnMap(p) ? 1 : 0) : 1;
}

// Answers the seconds until a circle of the given radius, moving at velocity, meets an obstacle,
// or infinity for none. The outputs are set to the start and 0 beforehand, so callers read defined
// values even when no map answers. The map's answer is then checked field by field, because the
// callers schedule and steer by it without further tests.
float AgentMapSweep(const PathPos& start, Vector2 velocity, float radius, const Rect& limits, Vector2* touch,
                    float* clearance) {
    *touch = {start.x, start.y};
    *clearance = 0;
    if (!s_map.MapPathSweep) return kInf;
    float t = s_map.MapPathSweep(start, velocity, radius, limits, touch, clearance);
    // NaN or a negative time would give a senseless due time. Taking it as 0 makes the caller
    // treat the move as blocked at once.
    if (std::isnan(t) || t < 0 || t == -kInf) {
        LogPrintfA(LogProblem, "Path sweep answered %f seconds: taken as blocked now", double(t));
        t = 0;
    }
    // The touching point is checked only for a finite time, since infinity means that nothing was
    // touched. Replacing a bad point by the start leads CheckPathBlock to its "own position" case,
    // which stops the agent.
    if (t != kInf && (!std::isfinite(touch->x) || !std::isfinite(touch->y))) {
        LogPrintfA(LogProblem, "Path sweep answered a touching point that is not finite: taken as the start");
        *touch = {start.x, start.y};
    }
    // The clearance is added to the radius and squared in CheckPathBlock, where the square would
    // hide a negative sum.
    if (!std::isfinite(*clearance) || *clearance < 0) {
        LogPrintfA(LogProblem, "Path sweep answered clearance %f: taken as 0", double(*clearance));
        *clearance = 0;
    }
    return t;
}

namespace {
// Keeps the points a query wrote within its count and drops what is not finite.
uint32_t CheckPoints(uint32_t count, PathPos* points, const char* what) {
    // The callers' arrays hold four points, so a larger count would send the loop below past their
    // end.
    if (count > 4) {
        LogPrintfA(LogProblem, "%s answered %u points: 4 kept", what, count);
        count = 4;
    }
    // Cuts the list at the first bad point instead of skipping it, so the kept points are an
    // unbroken run from the start: with point 2 of four not finite, the result is 2.
    for (uint32_t i = 0; i < count; ++i)
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) {
            LogPrintfA(LogProblem, "%s answered a point that is not finite: %u kept", what, i);
            return i;
        }
    return count;
}
} // namespace

// Answers 0 points without a map; FindSidestep then has no plane to compare and accepts the step
// on its other tests.
uint32_t AgentMapProbe(const PathPos& from, Vector2 delta, PathPos points[4]) {
    if (!s_map.MapPathProbe) return 0;
    uint32_t count = 0;
    s_map.MapPathProbe(from, delta, 1, 4, &count, points);
    return CheckPoints(count, points, "Path probe");
}

uint32_t AgentMapFind(const PathPos& from, const PathPos& to, float limit, PathPos points[4]) {
    if (!s_map.MapPathFind) return 0;
    uint32_t count = 0;
    s_map.MapPathFind(from, to, limit, 4, &count, points);
    return CheckPoints(count, points, "Path search");
}

// A result of limit + 1 means "farther than the limit or no path". With a limit of 1000, an answer
// of 5000 and an answer of NaN both come back as 1001, so callers need only compare with the
// limit. Without a map the straight distance is used.
float AgentMapDistance(const PathPos& a, const PathPos& b, float limit, uint32_t straight) {
    float d;
    if (s_map.MapPathDistance)
        d = s_map.MapPathDistance(a, b, limit, straight);
    else
        d = std::sqrt(DistSq(a.x, a.y, b.x, b.y));
    // Never beyond limit + 1; an answer that is not a number counts as no path.
    if (!(d >= 0)) {
        if (s_map.MapPathDistance) LogPrintfA(LogProblem, "Path distance answered %f: taken as no path", double(d));
        d = limit + 1;
    }
    return std::fmin(d, limit + 1);
}

// ---- Contacts ------------------------------------------------------------------------------

float CAgent::ContactDistanceSq(const CAgent& b) const { return ContactDistanceSq(b, AgentWorld()); }

// Answers the squared distance at which two agents touch, so that callers can compare without a
// root. Unlike types touch at the sum of their radii. Two of the same type and the same non-zero
// team, neither targeting the other, use twice the smaller team radius: 5 and 8 give 10, so 100.
// Other pairs of one type add the type's cell margin: radii 12 and 12 with margin 4 give 28, so
// 784.
float CAgent::ContactDistanceSq(const CAgent& b, const CAgentWorld* w) const {
    if (type != b.type) return (radius + b.radius) * (radius + b.radius);
    if (teamCode && teamCode == b.teamCode && target != b.id && b.target != id) {
        const float r = 2 * std::fmin(teamRadius, b.teamRadius);
        return r * r;
    }
    const float margin = w->types[type < kAgentTypeCount ? type : 0].cellMargin;
    const float d = radius + b.radius + margin;
    return d * d;
}

// Turns the cell range in cells[0] into world units, the bounds within which the path sweeps look.
Rect CAgent::SolidLimits() const {
    const float s = float(kAgentCellSize);
    return {cells[0].x0 * s, cells[0].y0 * s, cells[0].x1 * s, cells[0].y1 * s};
}

// Only timeline 1, the display one, tells its listeners. The cookie is cleared after the post so
// that the same move is not reported a second time.
void CAgent::StopBlocked(const PathPos& p) {
    if (timeline == 1) {
        Post(kAgentNotifyMoveStopped, moveCookie);
        moveCookie = 0;
    }
    Place(p);
}

// Finds when the current leg meets an obstacle and stores that in pathCheck. A leg that is blocked
// now is replaced by a stop or a side-step and the loop looks again from the same p, until a leg
// is open or the agent no longer moves. Answers 1 if a block was met on the way.
uint32_t CAgent::CheckPathBlock(uint32_t now, const PathPos& p) {
    uint32_t result = 0;
    for (;;) {
        if ((velocity.x == 0 && velocity.y == 0) || !(flags & kAgentFlagCollides) || !Moving()) {
            pathCheck = 0;
            return result;
        }
        Vector2 touch;
        float clearance;
        const float t = AgentMapSweep(p, velocity, radius, SolidLimits(), &touch, &clearance);
        // Times above about 2^29 ms count as no obstacle. Rounding makes anything under half a
        // millisecond 0, which means blocked now; IsSegmentClear uses the same bound of 0.0005 s,
        // so keep the two in step.
        const uint32_t ms = t > 536870.94f ? kAgentNever : uint32_t(std::lround(double(t) * 1000.0));
        if (ms > 0) {
            // In pathCheck 0 means "no test due", so a due time that wraps to exactly 0 has to be
            // moved off it.
            pathCheck = ms < kAgentNever ? AgentNonZero(now + ms) : 0;
            return result;
        }
        result = 1;
        if (touch.x == p.x && touch.y == p.y) {
            // Nothing can be side-stepped from a touch at the agent's own centre.
            LogPrintfA(LogProblem, "Agent %u touches an obstacle at its own position: stopped", id);
            StopBlocked(p);
            continue;
        }
        const float c = (clearance + radius) * (clearance + radius);
        // The destination lies within reach of the touching point, so the agent could not stand
        // there and has come as near as it will. kAgentFlagNoEarlyStop turns this stop off.
        if (!(flags & kAgentFlagNoEarlyStop) && DistSq(finalDest.x, finalDest.y, touch.x, touch.y) < c) {
            StopBlocked(p);
            continue;
        }
        // The seventh blocked leg of one move stops the agent.
        if (++sidesteps > kMaxSidesteps) {
            StopBlocked(p);
            continue;
        }
        const PathPos s = FindSidestep(p, touch, c);
        if (AgentIsNone(s)) {
            pathCheck = 0;
            return result;
        }
        // The cells are brought up to date before the loop sweeps again, because the sweep takes
        // its limits from cells[0].
        StartMove(s, true, false);
        UpdateCells(now, p);
    }
}

// Looks for a point beside p from which the way past b is open; c is the squared distance to keep
// from b. Answers the "none" position when there is no such point, and changes nothing in the
// agent, so the caller decides what a failure means.
PathPos CAgent::FindSidestep(const PathPos& p, Vector2 b, float c) {
    if (AgentIsNone(finalDest) || (finalDest.x == p.x && finalDest.y == p.y)) return AgentNonePos();
    const float rc = FastSqrt(c);
    if (DistSq(finalDest.x, finalDest.y, b.x, b.y) <= c) return AgentNonePos(); // within the reach
    const Vector2 d{finalDest.x - p.x, finalDest.y - p.y};
    const Vector2 n = AgentFastNormalize({d.y, -d.x});
    // The signed distance of b from the line between p and the destination. Its sign picks the
    // side: heading along +x with b 2 units towards -y, n is (0, -1), f is 2 and side becomes (0,
    // 1), away from b.
    const float f = (b.x - p.x) * n.x + (b.y - p.y) * n.y;
    // A touching point farther from the line than the clearance cannot have blocked the move.
    if (!(std::fabs(f) <= rc + 1)) return AgentNonePos();
    // Goes just far enough to pass b at its reach plus 10 units. With a reach of 30 and b 12 off
    // the line, the step is 28 long.
    const float offset = rc + 10 - std::fabs(f);
    const Vector2 side =
        f >= 0 ? AgentFastNormalize({-velocity.y, velocity.x}) : AgentFastNormalize({velocity.y, -velocity.x});
    if (side.x == 0 && side.y == 0) return AgentNonePos();
    const PathPos s{p.x + side.x * offset, p.y + side.y * offset, p.plane, 0};
    const CAgentWorld* w = AgentWorld();
    if (!AgentInBounds(w, s.x, s.y)) return AgentNonePos();
    if (!AgentMapIsOnMap(s) || !IsSegmentClear(p, s)) return AgentNonePos();
    PathPos probe[4];
    const uint32_t n4 = AgentMapProbe(p, {s.x - p.x, s.y - p.y}, probe);
    // Crossing to another plane would leave s with the wrong plane number, as s simply takes over
    // that of p.
    for (uint32_t i = 0; i < n4; ++i)
        if (probe[i].plane != p.plane) return AgentNonePos();
    return s;
}

// Tests whether the agent can set off from one point towards the other: no solid agent already in
// contact range ahead, and no obstacle met at once. It uses scratch[0] because CheckContacts may
// be walking scratch[1] when it gets here through FindSidestep.
uint32_t CAgent::IsSegmentClear(const PathPos& from, const PathPos& to) {
    CAgentWorld* w = AgentWorld();
    AgentTimeline& tl = w->timelines[timeline];
    const uint32_t now = tl.timer.Clock();
    const Vector2 dir = AgentFastNormalize({to.x - from.x, to.y - from.y});
    BitArray& set = tl.cells.Query(w->scratch[0], 0, cells[0]);
    bool clear = true;
    ForEachId(set, [&](uint32_t bid) {
        if (!clear || bid == id) return;
        CAgent* b = tl.Get(bid);
        if (!b || b->Removed() || (b->flags & kAgentFlagNotSolid) || AgentIsNone(b->position)) return;
        const PathPos q = b->GetPositionAt(now, w);
        const Vector2 rel{q.x - from.x, q.y - from.y};
        // Both vectors have length 1, so a dot product above 0.5 means within 60 degrees of the
        // direction of travel. Agents beside or behind do not bar the way.
        if (Dot(dir, AgentFastNormalize(rel)) > 0.5f && Dot(rel, rel) <= ContactDistanceSq(*b, w)) clear = false;
    });
    if (!clear) return 0;
    const float speed = baseSpeed * speedFactor;
    Vector2 touch;
    float clearance;
    const float t = AgentMapSweep(from, {dir.x * speed, dir.y * speed}, radius, SolidLimits(), &touch, &clearance);
    return t >= 0.0005f ? 1 : 0;
}

// Handles the agents this one touches now and sets contactCheck to the earliest coming contact.
// Without all, a due time still ahead is kept as the upper bound; force also looks at agents that
// are not closing in. Answers 1 if a contact changed the move.
uint32_t CAgent::CheckContacts(uint32_t now, const PathPos& p, bool all, bool force) {
    CAgentWorld* w = AgentWorld();
    AgentTimeline& tl = w->timelines[timeline];
    uint32_t best = kAgentNever;
    if (!all && contactCheck && AgentTimeAfter(contactCheck, now)) best = contactCheck - now;
    uint32_t result = 0;
    PathPos here = p;
    for (bool again = true; again;) {
        again = false;
        if (!Moving() || (velocity.x == 0 && velocity.y == 0) || !(flags & kAgentFlagCollides)) break;
        // The set lives in scratch[1] and is still being walked while FindSidestep queries into
        // scratch[0]; sharing one buffer would change the walk under way.
        BitArray& set = tl.cells.Query(w->scratch[1], 0, cells[1]);
        const Vector2 heading = AgentFastNormalize(velocity);
        ForEachId(set, [&](uint32_t bid) {
            // Once a contact has changed the move, heading and velocity are out of date. The
            // remaining ids are passed over and the outer loop starts a new scan.
            if (again || bid == id) return;
            ++s_contactChecks;
            CAgent* b = tl.Get(bid);
            if (!b || b->Removed() || (b->flags & kAgentFlagNotSolid) || AgentIsNone(b->position)) return;
            if (!(b->flags & kAgentFlagCollides)) return;
            const PathPos q = b->GetPositionAt(now, w);
            if (q.x == here.x && q.y == here.y) return;
            const Vector2 rel{q.x - here.x, q.y - here.y};
            const Vector2 rv{b->velocity.x - velocity.x, b->velocity.y - velocity.y};
            const float d2 = Dot(rel, rel), v2 = Dot(rv, rv), dot = Dot(rv, rel);
            // rv is the other agent's velocity as seen from this one, so a dot product above 0
            // means that the gap is growing.
            if (!(dot <= 0 || force)) return;
            if (!(Dot(heading, AgentFastNormalize(rel)) > 0.5f)) return;
            const float c2 = ContactDistanceSq(*b, w);
            if (d2 <= c2) {
                // Touching the agent that the move is aimed at is success, so this posts an
                // arrival and not the stop that StopBlocked would report.
                if (bid == target) {
                    if (timeline == 1) {
                        Post(kAgentNotifyMoveArrived, moveCookie);
                        moveCookie = 0;
                    }
                    Place(here);
                } else if ((finalDest.x == here.x && finalDest.y == here.y) || sidesteps >= kMaxSidesteps) {
                    StopBlocked(here);
                } else {
                    const PathPos s = FindSidestep(here, {q.x, q.y}, c2);
                    if (AgentIsNone(s)) {
                        StopBlocked(here);
                    } else {
                        // A side-step around an agent counts as an attempt of the move too.
                        ++sidesteps;
                        StartMove(s, true, false);
                        // The new leg may itself run into an obstacle at once, so it is checked
                        // here before the scan of agents starts again.
                        CheckPathBlock(now, here);
                        UpdateCells(now, here);
                    }
                }
                result = 1;
                again = true;
                return;
            }
            const float t = AgentContactTime(d2, v2, dot, c2);
            if (t * 1000.0f < float(best)) best = ContactMs(t);
        });
    }
    contactCheck = best == kAgentNever ? 0 : AgentNonZero(now + best);
    return result;
}

void AgentUsePlainContactScan(uint32_t on) { s_plainScan = on != 0; }

uint64_t AgentContactChecksForTest() { return s_contactChecks; }

// The counterpart of CheckContacts, for when this agent's own state changes: it brings forward the
// due times of moving agents that may now meet it. It queries layer 1 with cells[0], where
// CheckContacts queries layer 0 with cells[1]. No contact is resolved here; each agent does that
// in its own check.
void CAgent::UpdateOthersContacts(uint32_t now, const PathPos& p, bool all, bool force) {
    if ((flags & kAgentFlagNotSolid) && !all) return;
    if (AgentIsNone(p) || cells[0].Empty()) return;
    CAgentWorld* w = AgentWorld();
    AgentTimeline& tl = w->timelines[timeline];
    BitArray& set = tl.cells.Query(w->scratch[1], 1, cells[0]);
    // Only agents with a move under way take a contact time: the still ones are passed over
    // in the same increasing order without reading their records (in a crowd most of them
    // are out of the cache).
    auto visit = [&](uint32_t bid) {
        if (bid == id) return;
        ++s_contactChecks;
        CAgent* b = tl.Get(bid);
        if (!b || b->Removed() || AgentIsNone(b->position)) return;
        if (!b->Moving() || !(b->flags & kAgentFlagCollides) || !(flags & kAgentFlagCollides)) return;
        const PathPos q = b->GetPositionAt(now, w);
        if (q.x == p.x && q.y == p.y) return;
        const Vector2 rel{p.x - q.x, p.y - q.y};
        const Vector2 rv{velocity.x - b->velocity.x, velocity.y - b->velocity.y};
        const float d2 = Dot(rel, rel), v2 = Dot(rv, rv), dot = Dot(rv, rel);
        if (!(dot <= 0 || force)) return;
        const float c2 = b->ContactDistanceSq(*this, w);
        // Agents already in contact get time 0, which ContactMs turns into the earliest due time.
        // An infinite time means that they will not meet and leaves b as it is.
        const float t = d2 > c2 ? AgentContactTime(d2, v2, dot, c2) : 0;
        if (!std::isfinite(t)) return;
        const uint32_t ms = ContactMs(t);
        // A due time is only moved earlier. With now 4000 and a check due at 5000, a contact in
        // 300 ms moves it to 4300, while one in 1500 ms changes nothing, as the earlier test will
        // work out the next time anyway.
        if (!b->contactCheck || AgentTimeAfter(b->contactCheck, now + ms)) {
            b->contactCheck = AgentNonZero(now + ms);
            b->Reschedule(now);
        }
    };
    if (s_plainScan)
        ForEachId(set, visit);
    else
        ForEachIdInBoth(set, tl.movers, visit);
}
