/*
 * Keeps the state of a camera rig and turns it once per frame into an eye, a mirrored reverse eye,
 * a look-at point and a field of view. Input and mode calls mostly write targets (yaw, pitch,
 * distance, height); CameraRigUpdate eases the current values towards them, builds the points,
 * corrects them against the terrain and hands them to the smoothers. CameraRigCinematicStep skips
 * the targets and feeds given points straight to the same smoothers. Height grows towards negative
 * z throughout, so a smaller z is higher. The unset value marks state that has not been filled
 * yet, and the next update or smoother step fills it.
 */
#include "Ui/Game/GmCamRig.h"

#include "Base/rtl/Log.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTwoPi = 6.28318531f;
// Spacing of the terrain grid's vertices in world units; CameraTerrainPushOut uses it to go from
// positions to cells and back.
constexpr float kGridStep = 96.0f;

// Shared between rigs. CameraRigReset copies the field of view into a rig, while CameraRigDrag
// reads the sensitivity at each drag.
float s_fovSetting = kCameraDefaultFov;
float s_sensitivity = 1.0f;

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// Gates the saved yaw and distance: they follow changes only while this flag is set, so an
// automatic view cannot overwrite what CameraRigRestoreView brings back.
bool InPlayerView(const CameraRig* rig) { return (rig->flags & kCameraRigPlayerView) != 0; }

// The maximum is tested last and so wins if the two limits cross.
void ClampDistanceTarget(CameraRig* rig) {
    if (rig->distanceTarget < rig->minDistance) rig->distanceTarget = rig->minDistance;
    if (rig->distanceTarget > rig->maxDistance) rig->distanceTarget = rig->maxDistance;
}

// An unset timer is stopped: it stays unset until something writes a number to it.
void GrowTimer(float* timer, float elapsed) {
    if (!GmIsUnset(*timer)) *timer += elapsed;
}

// The point of segment [p, q] nearest to x.
Vector3 NearestOnSegment(const Vector3& x, const Vector3& p, const Vector3& q) {
    const Vector3 d = V3Sub(q, p);
    const float len = V3LengthSq(d);
    // A zero-length edge takes t = 0, its first end, instead of dividing 0 by 0.
    float t = len > 0.0f ? V3Dot(V3Sub(x, p), d) / len : 0.0f;
    t = Clamp01(t);
    return V3Add(p, V3Scale(d, t));
}

} // namespace

// ---- Settings -------------------------------------------------------------------------------------

float CameraSettingFov() { return s_fovSetting; }
void CameraSettingSetFov(float radians) { s_fovSetting = radians; }
float CameraSettingSensitivity() { return s_sensitivity; }
// The floor keeps a drag from losing its effect at zero or turning backwards at a negative value.
void CameraSettingSetSensitivity(float value) { s_sensitivity = value < 0.001f ? 0.001f : value; }

// ---- Smoothers and easing -------------------------------------------------------------------------

void PointSmootherReset(PointSmoother* s) {
    s->current = {kGmUnset, kGmUnset, kGmUnset};
    s->lastGoal = s->current;
}

// Writes the last goal too, so the next step measures its jump from this point and not from an
// older goal.
void PointSmootherSet(PointSmoother* s, const Vector3& point) {
    s->current = point;
    s->lastGoal = point;
}

namespace {
// Step 1 of both steps: a jump of 500 or more (or a first goal) is taken at once.
bool SnapTo(PointSmoother* s, const Vector3& goal, uint32_t snap) {
    if (!snap) return false;
    // The jump is measured between successive goals, not from the current point, so a smoother
    // that merely lags far behind keeps gliding.
    const float jump = V3LengthSq(V3Sub(goal, s->lastGoal));
    // An unset last goal gives an infinite (or not-a-number) jump: the first goal is taken too.
    if (jump >= 250000.0f || std::isnan(jump)) {
        PointSmootherSet(s, goal);
        return true;
    }
    return false;
}
} // namespace

void PointSmootherStep(PointSmoother* s, float elapsed, float maxSpeed, float rate, const Vector3& goal,
                       uint32_t snap) {
    if (SnapTo(s, goal, snap)) return;
    s->lastGoal = goal;
    // Reached on the first step when snapping is off; easing from an unset position would have no
    // usable start.
    if (GmIsUnset(s->current.x)) {
        s->current = goal;
        return;
    }
    // Clamped to 1 so that a long frame lands on the goal instead of passing it: at rate 10, 0.02
    // s covers a fifth of the gap and 0.1 s or more covers it whole.
    const float t = Clamp01(elapsed * rate);
    const Vector3 step = V3Scale(V3Sub(goal, s->current), t);
    const float limit = elapsed * maxSpeed;
    const float stepSq = V3LengthSq(step);
    // An unset maximum speed means no cap. Otherwise the step keeps its direction and is shortened
    // to elapsed * maxSpeed.
    if (!GmIsUnset(maxSpeed) && limit * limit < stepSq) {
        s->current = V3Add(s->current, V3Scale(step, limit / std::sqrt(stepSq)));
    } else {
        s->current = V3Add(s->current, step);
    }
}

// Eases distance, elevation and yaw around the centre separately, so the point swings along an
// arc. A straight blend between opposite sides would pass through the centre, which is the look-at
// point in CameraRigCinematicStep.
void PointSmootherOrbitStep(PointSmoother* s, float elapsed, const Vector3& goal, const Vector3& centre) {
    if (SnapTo(s, goal, 1)) return;
    s->lastGoal = goal;
    const Vector3 a = V3Sub(s->current, centre);
    const Vector3 b = V3Sub(goal, centre);
    const float da = std::sqrt(V3LengthSq(a)), db = std::sqrt(V3LengthSq(b));
    // A point lying on the centre has no direction to turn from or to, and the divisions by da and
    // db below need both lengths above zero.
    if (!(da > 0.0f) || !(db > 0.0f)) {
        s->current = goal;
        return;
    }
    const float yawA = std::atan2(a.y, a.x);
    float yawB = std::atan2(b.y, b.x);
    // Brings the goal yaw within half a turn of the current one, so the swing takes the short way
    // round.
    if (yawB - yawA > kGmPi) yawB -= kTwoPi;
    else if (yawA - yawB > kGmPi) yawB += kTwoPi;
    // The clamp absorbs rounding that could push the ratio just past 1, where asin gives no
    // number.
    const float elA = std::asin(std::clamp(a.z / da, -1.0f, 1.0f));
    const float elB = std::asin(std::clamp(b.z / db, -1.0f, 1.0f));
    const float t = Clamp01(elapsed * 10.0f);
    const float d = da + (db - da) * t;
    const float el = elA + (elB - elA) * t;
    const float yaw = yawA + (yawB - yawA) * t;
    s->current = V3Add(centre, V3(d * std::cos(el) * std::cos(yaw), d * std::cos(el) * std::sin(yaw), d * std::sin(el)));
}

void ValueSmootherStep(ValueSmoother* s, float elapsed, float target) {
    s->target = target;
    s->current += (s->target - s->current) * Clamp01(elapsed * 10.0f);
}

float CameraAngleWrap(float a) {
    // Up to three half turns either way, the single correction below is enough: 9.0 becomes 2.717.
    // Beyond that fmod first brings the angle within one turn.
    if (a < -9.424778f || a > 9.424778f) a = std::fmod(a, kTwoPi);
    if (a > kGmPi) a -= kTwoPi;
    else if (a < -kGmPi) a += kTwoPi;
    return a;
}

// Blends along the shorter arc by lifting the lower angle a full turn. From 3.0 to -3.0, b becomes
// 3.283 and halfway is 3.142. The result can therefore exceed pi, so wrap it before comparing it
// with another angle.
float CameraAngleLerp(float a, float b, float t) {
    a = CameraAngleWrap(a);
    b = CameraAngleWrap(b);
    if (b - a > kGmPi) a += kTwoPi;
    else if (a - b > kGmPi) b += kTwoPi;
    return a + (b - a) * t;
}

float CameraAngleEase(float a, float b, float rate, float elapsed) { return CameraAngleLerp(a, b, Clamp01(rate * elapsed)); }

float CameraValueEase(float a, float b, float rate, float elapsed) { return a + (b - a) * Clamp01(rate * elapsed); }

// ---- Rig operations ---------------------------------------------------------------------------------

void CameraRigReset(CameraRig* rig) {
    rig->yaw = kGmUnset;
    rig->savedYaw = kGmUnset;
    rig->rate = 6.0f;
    rig->resetTimer = 0.0f;
    rig->heightTarget = 0.0f;
    rig->flags &= ~uint32_t(kCameraRigCameraOnly);
    rig->fov.current = rig->fov.target = s_fovSetting;
    // Emptied smoothers take their next points outright, so the view cuts to its new place instead
    // of gliding there.
    PointSmootherReset(&rig->eye);
    PointSmootherReset(&rig->reverseEye);
    PointSmootherReset(&rig->lookAt);
}

// Shifts the current yaw by one turn, which leaves the view direction as it is, so that the plain
// difference to the target runs the short way.
void CameraRigRewrapYaw(CameraRig* rig) {
    if (GmIsUnset(rig->yaw) || GmIsUnset(rig->yawTarget)) return;
    if (rig->yaw - rig->yawTarget > kGmPi) rig->yaw -= kTwoPi;
    else if (rig->yawTarget - rig->yaw > kGmPi) rig->yaw += kTwoPi;
}

namespace {
// Common path for player and mode yaw changes: it records the saved yaw while the player view is
// on. With snap the yaw arrives at once; without it CameraRigUpdate eases it there.
void TakeYawTarget(CameraRig* rig, float target, uint32_t snap) {
    rig->yawTarget = target;
    if (InPlayerView(rig)) rig->savedYaw = target;
    if (snap) rig->yaw = target;
    else CameraRigRewrapYaw(rig);
}
} // namespace

void CameraRigRotateYaw(CameraRig* rig, float angle, uint32_t snap) {
    // Before the first frame there is no yaw to turn from (the first update takes the facing).
    if (GmIsUnset(rig->yawTarget)) return;
    TakeYawTarget(rig, CameraAngleWrap(rig->yawTarget + angle), snap);
}

void CameraRigRotatePitch(CameraRig* rig, float angle, uint32_t snap) {
    // Mode 1 stops CameraRigUpdate from deriving the pitch from the distance, which would
    // overwrite this target on the next frame. CameraRigSetPitchCurve switches back to mode 0.
    rig->pitchMode = 1;
    rig->pitchTarget = std::clamp(rig->pitchTarget + angle, -kCameraPitchLimit, kCameraPitchLimit);
    if (snap) rig->pitch = rig->pitchTarget;
}

// A positive amount moves the eye away. The saved distance is taken after clamping, so a restored
// view does not remember zoom beyond the limits in force here.
void CameraRigZoom(CameraRig* rig, float amount, uint32_t snap) {
    rig->distanceTarget += amount;
    if (rig->distanceTarget > rig->maxDistance) rig->distanceTarget = rig->maxDistance;
    if (rig->distanceTarget < rig->minDistance) rig->distanceTarget = rig->minDistance;
    if (InPlayerView(rig)) rig->savedDistance = rig->distanceTarget;
    if (snap) rig->distance = rig->distanceTarget;
}

void CameraRigSetYaw(CameraRig* rig, float angle, uint32_t snap) { TakeYawTarget(rig, angle, snap); }

// atan2 already yields an angle within half a turn of zero, so no wrap is needed; a zero direction
// gives yaw 0.
void CameraRigFaceDirection(CameraRig* rig, const Vector2& direction) {
    TakeYawTarget(rig, std::atan2(direction.y, direction.x), 0);
}

void CameraRigSetPitchCurve(CameraRig* rig, float nearPitch, float farPitch, float nearDistance, float farDistance) {
    rig->curveNearPitch = nearPitch;
    rig->curveFarPitch = farPitch;
    rig->curveNearDistance = nearDistance;
    rig->curveFarDistance = farDistance;
    rig->pitchMode = 0;
}

void CameraRigEnsureFreePitch(CameraRig* rig) { rig->pitchMode = 1; }
void CameraRigSetMaxDistance(CameraRig* rig, float d) { rig->maxDistance = d; }
void CameraRigSetMinDistance(CameraRig* rig, float d) { rig->minDistance = d; }
void CameraRigSetHeightTarget(CameraRig* rig, float h) { rig->heightTarget = h; }

// Undoes CameraRigSetAutoView by turning the player view back on with the saved yaw and distance.
// A saved yaw that is still unset makes the next update take the facing.
void CameraRigRestoreView(CameraRig* rig) {
    rig->distanceTarget = rig->savedDistance;
    rig->flags |= kCameraRigPlayerView;
    rig->yawTarget = rig->savedYaw;
    CameraRigRewrapYaw(rig);
}

void CameraRigSetAutoView(CameraRig* rig, float yaw, float distance) {
    rig->distanceTarget = distance;
    // With the flag cleared, later turns and zooms still move the camera but leave the saved view
    // untouched.
    rig->flags &= ~uint32_t(kCameraRigPlayerView);
    rig->yawTarget = yaw;
    CameraRigRewrapYaw(rig);
}

uint32_t CameraRigIsAligned(const CameraRig* rig) {
    Vector2 heading{0.0f, 0.0f};
    GmCamL().CharCliGetHeading(&heading);
    if (GmIsUnset(rig->yawTarget)) return 0;
    // Wrapped so that headings on either side of the half-turn seam compare as close; the
    // tolerance below is one degree.
    const float diff = CameraAngleWrap(rig->yawTarget - std::atan2(heading.y, heading.x));
    return std::fabs(diff) <= 0.017453293f ? 1 : 0;
}

void CameraRigSendHeading(const CameraRig* rig) {
    if (GmIsUnset(rig->yawTarget)) return;
    GmCamL().CharCliSetHeading(Vector2{std::cos(rig->yawTarget), std::sin(rig->yawTarget)});
}

// Maps a distance to a pitch between the curve's two ends, rising fast near the close end and
// flattening further out. With 1023 between near and far, a distance 127 past near gives c =
// 128^0.35 = 5.46 and e = 1024^0.35 = 11.31, so f = 4.46 / 10.31 = 0.43: an eighth of the way out
// already has 43% of the change.
float CameraRigPitchForDistance(const CameraRig* rig, float d) {
    const float b = 1.0f;
    // The floor at 0 matters because pow of a negative base with a fractional exponent gives no
    // number.
    const float c = std::pow(std::max(d + 1.0f - rig->curveNearDistance, 0.0f), 0.35f);
    const float e = std::pow(std::max(rig->curveFarDistance + 1.0f - rig->curveNearDistance, 0.0f), 0.35f);
    float f;
    if (c <= b) f = 0.0f;
    else if (c >= e) f = 1.0f;
    else f = (c - b) / (e - b);
    return rig->curveNearPitch + f * (rig->curveFarPitch - rig->curveNearPitch);
}

// Yaw of the smoothed view, which can lag behind rig->yaw. Until the smoothers hold real points it
// falls back to the rig's yaw, or 0 if that is unset.
float CameraRigViewYaw(const CameraRig* rig) {
    const Vector3 d = V3Sub(rig->lookAt.current, rig->eye.current);
    if (!std::isfinite(d.x) || !std::isfinite(d.y)) return GmIsUnset(rig->yaw) ? 0.0f : rig->yaw;
    return std::atan2(d.y, d.x);
}

// ---- Terrain clearance --------------------------------------------------------------------------------

float CameraRigClearancePitch(CameraRig* rig, const Vector2& direction, float pitch, float distance,
                              const Vector3& lookAt) {
    if ((direction.x == 0.0f && direction.y == 0.0f) || (rig->flags & kCameraRigNoPitchRaise)) return pitch;
    // Slopes are z per horizontal unit, and z shrinks upwards, hence the sign: pitch 0.5 gives
    // -0.546, an eye 54.6 higher at 100 out.
    const float s0 = -std::tan(pitch);
    const float s = CameraRigClearanceSlope(rig, direction, s0, distance, lookAt);
    // An unchanged slope returns the original pitch, sparing it the rounding of tan and atan.
    return s == s0 ? pitch : -std::atan(s);
}

// Walks the terrain from the look-at point back towards the eye and lifts the line of slope s
// wherever the ground stands above it. Returns s or a smaller, steeper upward slope. The profile
// array is scratch space, overwritten on each call.
float CameraRigClearanceSlope(CameraRig* rig, const Vector2& direction, float s, float r, const Vector3& lookAt) {
    if (r == 0.0f) return s;
    Array<Vector3>& p = rig->profile;
    p.Truncate(0);
    GmCamL().MapQueryTerrainProfile(Vector2{lookAt.x, lookAt.y},
                                    Vector2{lookAt.x - r * direction.x, lookAt.y - r * direction.y}, &p);
    const uint32_t n = p.Count();
    if (n < 2) {
        LogPrintfA(2, "Camera: terrain profile of %u points, clearance skipped", n);
        return s;
    }
    // Each point becomes (horizontal distance from the look-at point, 0, height relative to it
    // with a margin growing to 40 at the eye's distance).
    for (uint32_t i = 0; i < n; ++i) {
        Vector3& q = p[i];
        const float dx = q.x - lookAt.x, dy = q.y - lookAt.y;
        const float h = std::sqrt(dx * dx + dy * dy);
        q = V3(h, 0.0f, q.z - 40.0f * h / r - lookAt.z);
        // The walk and the divisions by differences of h below need finite heights and distances
        // that never decrease.
        if (!std::isfinite(q.z) || (i > 0 && h < p[i - 1].x)) {
            LogPrintfA(2, "Camera: terrain profile does not advance at point %u, clearance skipped", i);
            return s;
        }
    }
    uint32_t i = 1;
    for (; i < n; ++i) {
        const float h = p[i].x, z = p[i].z;
        // Stops at the first point outside the circle of radius r, taking the higher of line and
        // ground, since the eye never sits farther out than that.
        const float m = std::min(s * h, z);
        if (m * m + h * h >= r * r) break;
        // Example with r = 400: ground 80 above the look-at point at h = 200 gets a margin of 20,
        // so z = -100 and z / h = -0.5, which replaces a slope of -0.2. Points nearer than 25 are
        // ignored, as a small bump there would give an extreme slope.
        if (h >= 25.0f && z / h <= s) s = z / h;
    }
    if (i >= n) return s;
    while (i < n && p[i].x == p[i - 1].x) ++i;
    if (i >= n) return s;
    // Segment a-b crosses the eye's circle; the skip over equal distances above guarantees b.x >
    // a.x, so k is finite.
    const Vector3 a = p[i - 1], b = p[i];
    if (b.z < s * b.x) {
        const float k = (b.z - a.z) / (b.x - a.x);
        const float q = a.z - k * a.x;
        const float hs = k == s ? b.x : q / (s - k);
        // The line meets the ground inside the circle, so the eye would be under it. The quadratic
        // finds where the ground line z = k * h + q reaches distance r, and the slope is raised to
        // that point.
        if (hs * hs + (hs * s) * (hs * s) < r * r) {
            const float qa = 1.0f + k * k, qb = 2.0f * k * q, qc = q * q - r * r;
            const float disc = qb * qb - 4.0f * qa * qc;
            if (disc >= 0.0f) {
                const float h = (std::sqrt(disc) - qb) / (2.0f * qa);
                if (h > 0.0f) s = (k * h + q) / h;
            }
        }
    }
    return s;
}

// ---- Terrain push-out -----------------------------------------------------------------------------------

uint32_t CameraSweepTriangle(const Vector3& centre, float radius, const Vector3& direction, float maxDistance,
                             const Vector3& a, const Vector3& b, const Vector3& c, float* distance) {
    Vector3 n = V3Cross(V3Sub(c, a), V3Sub(b, a));
    const float len = std::sqrt(V3LengthSq(n));
    // A triangle without area has no normal and counts as not hit.
    if (!(len > 0.0f)) return 0;
    n = V3Scale(n, 1.0f / len);
    // The face the sphere comes from counts as the front, whichever way the corners turn.
    if (V3Dot(n, direction) > 0.0f) n = V3Scale(n, -1.0f);
    const float start = V3Dot(n, centre) - V3Dot(n, a);
    // A sphere already touching or past the plane is not a hit here, so callers must start it
    // clear of the surface.
    if (start < radius) return 0;
    const float approach = -V3Dot(n, direction);
    if (!(approach > 0.0f)) return 0;
    // Travel until the sphere rests on the plane: starting 10000 above level ground with radius 50
    // and moving straight down gives 9950. The direction must have unit length for this to be a
    // distance.
    const float tPlane = (start - radius) / approach;
    if (!(tPlane < maxDistance)) return 0;
    const Vector3 touch = V3Sub(V3Add(centre, V3Scale(direction, tPlane)), V3Scale(n, radius));
    // Barycentric coordinates of the touching point.
    const Vector3 e0 = V3Sub(b, a), e1 = V3Sub(c, a), w = V3Sub(touch, a);
    const float d00 = V3Dot(e0, e0), d01 = V3Dot(e0, e1), d11 = V3Dot(e1, e1);
    const float d20 = V3Dot(w, e0), d21 = V3Dot(w, e1);
    const float den = d00 * d11 - d01 * d01;
    if (den != 0.0f) {
        const float u = (d11 * d20 - d01 * d21) / den;
        const float v = (d00 * d21 - d01 * d20) / den;
        if (u >= 0.0f && v >= 0.0f && u + v <= 1.0f) {
            *distance = tPlane;
            return 1;
        }
    }
    // Outside: the edge point nearest the touching point, met by the ray as a sphere.
    Vector3 q = NearestOnSegment(touch, a, b);
    float best = V3LengthSq(V3Sub(touch, q));
    for (const Vector3& cand : {NearestOnSegment(touch, b, c), NearestOnSegment(touch, c, a)}) {
        const float dd = V3LengthSq(V3Sub(touch, cand));
        if (dd < best) {
            best = dd;
            q = cand;
        }
    }
    // Solves |centre + t * direction - q| = radius for the earlier t. A positive e with a positive
    // d means the sphere starts clear of q and is moving away; a negative disc means it passes by.
    const Vector3 sq = V3Sub(centre, q);
    const float d = V3Dot(sq, direction);
    const float e = V3LengthSq(sq) - radius * radius;
    if (e > 0.0f && d > 0.0f) return 0;
    const float disc = d * d - e;
    if (disc < 0.0f) return 0;
    const float t = -d - std::sqrt(disc);
    if (!(t < maxDistance)) return 0;
    *distance = t < 0.0f ? 0.0f : t;
    return 1;
}

// Drops a sphere onto the terrain from 10000 above the point and returns where it comes to rest,
// or the point itself if nothing is hit on the way. The result is therefore never lower than the
// input. With level ground at z = 0, a point at z = -30 and radius 50, the sweep stops after 9980
// and gives z = -50.
Vector3 CameraTerrainPushOut(const Vector3& point, float radius) {
    const GmCamLinks& L = GmCamL();
    if (!L.MapIsLoaded()) return point;
    Rect rc{};
    L.MapGetRect(&rc);
    if (point.x < rc.left || point.y < rc.top || point.x >= rc.right || point.y >= rc.bottom) return point;
    uint32_t columns = 0, rows = 0;
    if (!L.MapGetTerrainGridExtent(&columns, &rows) || columns < 2 || rows < 2) return point;
    // Rounding down for the first vertex and up for the last covers each cell the sphere can
    // overlap: at 200 from the left edge with radius 50, 150 / 96 gives 1 and 250 / 96 gives 3, so
    // cells 1 and 2 are tested.
    const auto first = [](float d) { return int64_t(std::floor((d < 0.0f ? 0.0f : d) / kGridStep)); };
    const auto last = [](float d) { return int64_t(std::ceil((d < 0.0f ? 0.0f : d) / kGridStep)); };
    const int64_t c0 = first(point.x - rc.left - radius);
    const int64_t c1 = std::min<int64_t>(last(point.x - rc.left + radius), columns - 1);
    // Rows count from the rectangle's bottom value towards smaller y, the reverse of columns.
    const int64_t r0 = first(rc.bottom - point.y - radius);
    const int64_t r1 = std::min<int64_t>(last(rc.bottom - point.y + radius), rows - 1);
    if (c0 >= c1 || r0 >= r1) return point;
    const Vector3 start = V3(point.x, point.y, point.z - 10000.0f);
    const Vector3 down = V3(0.0f, 0.0f, 1.0f);
    // Unset also serves as the starting minimum, so it has to compare greater than a real
    // distance.
    float best = kGmUnset;
    const auto vertex = [&](int64_t c, int64_t w) {
        return V3(rc.left + kGridStep * float(c), rc.bottom - kGridStep * float(w),
                  L.MapGetTerrainHeight(uint32_t(c), uint32_t(w)));
    };
    for (int64_t w = r0; w < r1; ++w) {
        for (int64_t c = c0; c < c1; ++c) {
            const Vector3 v00 = vertex(c, w), v10 = vertex(c + 1, w), v01 = vertex(c, w + 1), v11 = vertex(c + 1, w + 1);
            float t = 0.0f;
            // The two triangles share the diagonal v10-v01 and together cover the cell; the
            // smallest distance is the first contact.
            if (CameraSweepTriangle(start, radius, down, 10000.0f, v00, v10, v01, &t) && t < best) best = t;
            if (CameraSweepTriangle(start, radius, down, 10000.0f, v01, v10, v11, &t) && t < best) best = t;
        }
    }
    if (GmIsUnset(best)) return point;
    return V3(start.x, start.y, start.z + best);
}

// ---- The per-frame step -----------------------------------------------------------------------------------

void CameraRigUpdate(CameraRig* rig, float elapsed, float rate, const Vector3& base, const Vector2& facing, float fov) {
    const GmCamLinks& L = GmCamL();
    // 1. Defaults.
    if (GmIsUnset(rig->yawTarget)) rig->yawTarget = std::atan2(facing.y, facing.x);
    if (GmIsUnset(rig->yaw)) rig->yaw = rig->yawTarget;
    if (GmIsUnset(rig->savedYaw)) rig->savedYaw = rig->yawTarget;
    // 2. Rate.
    if (rate == 6.0f) rate = CameraValueEase(rig->rate, 6.0f, 1.0f, elapsed);
    rig->rate = rate;
    // 3. Targets and easing.
    ClampDistanceTarget(rig);
    // Uses the distance target, already clamped above, so pitch and distance ease towards matching
    // end values.
    if (rig->pitchMode == 0) rig->pitchTarget = CameraRigPitchForDistance(rig, rig->distanceTarget);
    rig->yaw = CameraAngleEase(rig->yaw, rig->yawTarget, rate, elapsed);
    rig->pitch = CameraAngleEase(rig->pitch, rig->pitchTarget, rate, elapsed);
    rig->distance = CameraValueEase(rig->distance, rig->distanceTarget, rate, elapsed);
    rig->height = CameraValueEase(rig->height, rig->heightTarget, rate, elapsed);
    // cos(pitch + pi/2) equals -sin(pitch), so at pitch -0.5 the limit is 60 / 0.479 = 125. Only
    // the current distance is cut; the target stays, and the zoom eases back out once the pitch
    // rises.
    if (rig->pitchMode == 1 && rig->pitch < 0.0f) {
        // The eye never more than 60 below the look-at point.
        float limit = 60.0f / std::max(std::cos(rig->pitch + kGmPi * 0.5f), 0.001f);
        // The minimum distance takes precedence, even if that leaves the eye deeper than 60.
        if (limit < rig->minDistance) limit = rig->minDistance;
        if (rig->distance > limit) rig->distance = limit;
    }
    // 4. Look-at point.
    Vector3 t = V3(base.x, base.y, base.z + rig->height);
    if (t.z > -20.0f) t.z = -20.0f;
    // 5. Clearance over the terrain, ahead and behind.
    const float c = std::cos(rig->yaw), s = std::sin(rig->yaw);
    float p1 = rig->pitch, p2 = rig->pitch;
    // Rigs with the above-ground flag get the simpler height floor of step 7 instead; the no-raise
    // flag turns both off.
    if (!(rig->flags & (kCameraRigAboveGround | kCameraRigNoPitchRaise)) && L.MapIsLoaded()) {
        p1 = CameraRigClearancePitch(rig, Vector2{c, s}, rig->pitch, rig->distance, t);
        p2 = CameraRigClearancePitch(rig, Vector2{-c, -s}, rig->pitch, rig->distance, t);
    }
    // 6. Eyes.
    const float d = rig->distance;
    Vector3 e = V3Sub(t, V3(d * std::cos(p1) * c, d * std::cos(p1) * s, d * std::sin(p1)));
    // Opposite side of the look-at point but the same vertical sense, with its own pitch because
    // the ground behind can differ.
    Vector3 r = V3(t.x + d * std::cos(p2) * c, t.y + d * std::cos(p2) * s, t.z - d * std::sin(p2));
    // 7. Eyes kept 100 above the ground.
    if ((rig->flags & kCameraRigAboveGround) && !(rig->flags & kCameraRigNoPitchRaise) && L.MapIsLoaded()) {
        for (Vector3* v : {&e, &r}) {
            const float g = L.MapGetAltitude(v->x, v->y);
            if (v->z >= g - 100.0f) v->z = g - 100.0f;
        }
    }
    // 8. Plane guard.
    float shift = 0.0f;
    // Eye, reverse eye and look-at point move up together by the larger need, which keeps the view
    // angles. With e.z = -5 and r.z = 10 the needs are -15 and -30, so the shift is -30.
    if (e.z > -20.0f) shift = -20.0f - e.z;
    if (r.z > -20.0f && -20.0f - r.z <= shift) shift = -20.0f - r.z;
    if (shift != 0.0f) {
        e.z += shift;
        r.z += shift;
        t.z += shift;
    }
    // 9. Line of sight and terrain push-out.
    if (!(rig->flags & kCameraRigNoCollision) && d > 55.0f && L.MapIsLoaded()) {
        float f = 1.0f;
        // f is the clear fraction of the way from look-at point to eye, and the eye is pulled in
        // to it. The push-out runs afterwards because the shortened position can still be close to
        // the ground.
        if (L.MapSightTest(t, e, 4, &f) && f >= 0.0f && f <= 1.0f) e = V3Add(t, V3Scale(V3Sub(e, t), f));
        e = CameraTerrainPushOut(e, 50.0f);
    }
    // 10. Smoothing.
    PointSmootherStep(&rig->eye, elapsed, kGmUnset, 10.0f, e, 1);
    PointSmootherStep(&rig->reverseEye, elapsed, kGmUnset, 10.0f, r, 1);
    PointSmootherStep(&rig->lookAt, elapsed, kGmUnset, 10.0f, t, 1);
    ValueSmootherStep(&rig->fov, elapsed, fov);
    // 11. Timers.
    for (float* timer : {&rig->turnTimer, &rig->rotationTimer, &rig->interactionTimer, &rig->selectionTimer,
                         &rig->resetTimer, &rig->zoomTimer})
        GrowTimer(timer, elapsed);
}

void CameraRigCinematicStep(CameraRig* rig, float elapsed, const Vector3& eye, const Vector3& lookAt, float fov,
                            uint32_t smooth) {
    // The eye reflected through the look-at point horizontally, at the same height: look-at x 100
    // and eye x 40 give 160.
    const Vector3 mirrored = V3(2.0f * lookAt.x - eye.x, 2.0f * lookAt.y - eye.y, eye.z);
    if (smooth) {
        PointSmootherOrbitStep(&rig->eye, elapsed, eye, lookAt);
        PointSmootherOrbitStep(&rig->reverseEye, elapsed, mirrored, lookAt);
        PointSmootherStep(&rig->lookAt, elapsed, kGmUnset, 10.0f, lookAt, 1);
        ValueSmootherStep(&rig->fov, elapsed, fov);
    } else {
        PointSmootherSet(&rig->eye, eye);
        PointSmootherSet(&rig->reverseEye, mirrored);
        PointSmootherSet(&rig->lookAt, lookAt);
        rig->fov.current = rig->fov.target = fov;
    }
}

// ---- Plain input handlers -------------------------------------------------------------------------------------

void CameraRigDrag(CameraRig* rig, uint32_t buttons, float dx, float dy) {
    const float k = s_sensitivity * kCameraDragStep;
    // Turning takes precedence when both buttons are held. Both actions snap the rig's values, so
    // only the point smoothers delay the view.
    if (buttons & 4) {
        if (dx != 0.0f) CameraRigRotateYaw(rig, dx * k, 1);
        if (dy != 0.0f) CameraRigRotatePitch(rig, dy * k, 1);
    } else if ((buttons & 2) && dy != 0.0f) {
        // Zooming in slows as the camera gets close: the factor is (distance - 25) / 375, held
        // between 0.2 and 1. At distance 212.5 it is 0.5, so dy = 0.1 moves the target by -37.5.
        // Zooming out keeps full speed, and the sensitivity setting is not applied.
        const float factor = dy > 0.0f ? std::clamp((rig->distanceTarget - 25.0f) * 0.0026666666f, 0.2f, 1.0f) : 1.0f;
        CameraRigZoom(rig, dy * factor * -750.0f, 1);
        rig->zoomTimer = 0.0f;
    }
}

void CameraRigWheel(CameraRig* rig, int32_t steps) {
    if (steps == 0) return;
    // Positive steps zoom in, hence the minus sign.
    CameraRigZoom(rig, -float(steps) * kCameraWheelStep, 1);
    rig->zoomTimer = 0.0f;
}
