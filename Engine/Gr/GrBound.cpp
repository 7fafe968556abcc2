// GrBound: building bounds and testing them against boxes, cones, rays, the view frustum and
// occluders. Distances use double precision sums rounded to float where stored; the radius of a
// point cloud uses the fast square root, as the draw queue's depth sort expects.
#include "Engine/Gr/GrBound.h"

#include "Ed/EdError.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace {

constexpr char kSource[] = "GrBound";

inline double Dot(const Vector3& a, const Vector3& b) {
    // A product of two floats is exact in double, so only the additions round.
    return static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
}

inline float PlaneDistance(const MathPlane& p, const Vector3& v) {
    return static_cast<float>(static_cast<double>(p.x) * v.x + static_cast<double>(p.y) * v.y +
                              static_cast<double>(p.z) * v.z + p.d);
}

inline float Length(const Vector3& v) {
    return static_cast<float>(std::sqrt(Dot(v, v)));
}

// t along the axis (0 when the centre lies behind the origin) and the squared distance from
// the centre to the axis point at t.
inline void AxisDistance(const GrSphere& s, const Vector3& origin, const Vector3& dir, double* t, double* d2) {
    Vector3 v = {s.center.x - origin.x, s.center.y - origin.y, s.center.z - origin.z};
    double along = Dot(v, dir);
    if (along > 0.0) {
        // Takes away the part of v along the axis and leaves the perpendicular part; this holds
        // only for a unit dir.
        double px = v.x - along * dir.x, py = v.y - along * dir.y, pz = v.z - along * dir.z;
        *d2 = px * px + py * py + pz * pz;
    } else {
        along = 0.0;
        *d2 = Dot(v, v);
    }
    *t = along;
}

void SetBox(GrBound* bound, const Vector3& lo, const Vector3& hi) {
    bound->center = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    bound->half = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
    // The radius reaches the box's corners: half-extents 1, 2, 2 give 3.
    bound->radius = Length(bound->half);
}

inline float Smallest(const Vector3& v) {
    float m = v.x < v.y ? v.x : v.y;
    return m < v.z ? m : v.z;
}

} // namespace

void GrBoundClear(GrBound* bound) {
    *bound = {};
}

void GrBoundFromBox(GrBound* bound, const Vector3& minimum, const Vector3& maximum) {
    SetBox(bound, minimum, maximum);
}

void GrBoundFromPoints(GrBound* bound, uint32_t count, const Vector3* first, uint32_t stride) {
    if (count == 0) {
        *bound = {};
        return;
    }
    ED_ASSERT(first != nullptr, kSource, 60);
    auto at = [first, stride](uint32_t i) {
        const uint8_t* base = reinterpret_cast<const uint8_t*>(first);
        return reinterpret_cast<const Vector3*>(base + static_cast<size_t>(i) * stride);
    };
    Vector3 lo = *first, hi = *first;
    for (uint32_t i = 1; i < count; ++i) {
        const Vector3& p = *at(i);
        const float pv[3] = {p.x, p.y, p.z};
        float* lov[3] = {&lo.x, &lo.y, &lo.z};
        float* hiv[3] = {&hi.x, &hi.y, &hi.z};
        for (int a = 0; a < 3; ++a) {
            if (pv[a] < *lov[a]) *lov[a] = pv[a];
            else if (pv[a] > *hiv[a]) *hiv[a] = pv[a];
        }
    }
    bound->center = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    bound->half = {hi.x - bound->center.x, hi.y - bound->center.y, hi.z - bound->center.z};
    // The sphere need reach only the points, not the box corners: (1,0,0), (-1,0,0), (0,1,0) and
    // (0,-1,0) give half-extents 1, 1, 0 and a radius of about 1 instead of 1.41.
    double farthest = 0.0;
    for (uint32_t i = 0; i < count; ++i) {
        const Vector3& p = *at(i);
        Vector3 d = {p.x - bound->center.x, p.y - bound->center.y, p.z - bound->center.z};
        double d2 = Dot(d, d);
        if (d2 > farthest) farthest = d2;
    }
    float radius = static_cast<float>(farthest);
    if (radius > 0.0f) MathFastSqrt(&radius);
    bound->radius = radius;
}

void GrBoundFromBounds(GrBound* bound, uint32_t count, const GrSphere* spheres) {
    ED_ASSERT(count >= 1 && spheres != nullptr, kSource, 100);
    const GrSphere& s0 = spheres[0];
    Vector3 lo = {s0.center.x - s0.radius, s0.center.y - s0.radius, s0.center.z - s0.radius};
    Vector3 hi = {s0.center.x + s0.radius, s0.center.y + s0.radius, s0.center.z + s0.radius};
    for (uint32_t i = 1; i < count; ++i) {
        const GrSphere& s = spheres[i];
        // fmin and fmax return the other operand when one is a NaN, so a NaN coordinate in one
        // sphere does not spread while another sphere supplies a number on that axis.
        lo = {std::fmin(lo.x, s.center.x - s.radius), std::fmin(lo.y, s.center.y - s.radius),
              std::fmin(lo.z, s.center.z - s.radius)};
        hi = {std::fmax(hi.x, s.center.x + s.radius), std::fmax(hi.y, s.center.y + s.radius),
              std::fmax(hi.z, s.center.z + s.radius)};
    }
    SetBox(bound, lo, hi);
    // Written as a negated >= so that a NaN radius, for which the comparison is false, also clears
    // the bound.
    if (!(bound->radius + 1.0f >= Smallest(bound->half))) *bound = {};
}

uint32_t GrBoundTouchesBox(const GrBound& b, const Vector3& minimum, const Vector3& maximum) {
    return b.center.x - b.half.x < maximum.x && b.center.x + b.half.x > minimum.x &&
                   b.center.y - b.half.y < maximum.y && b.center.y + b.half.y > minimum.y &&
                   b.center.z - b.half.z < maximum.z && b.center.z + b.half.z > minimum.z
               ? 1
               : 0;
}

uint32_t GrBoundTouchesCone(const GrSphere& sphere, const Vector3& origin, const Vector3& direction, float spread) {
    double t, d2;
    AxisDistance(sphere, origin, direction, &t, &d2);
    // With t = 10, spread 0.5 and radius 1 the sphere touches up to 6 from the axis. Behind the
    // origin t is 0, so the sphere counts only if it contains the origin.
    return t * spread + sphere.radius >= std::sqrt(d2) ? 1 : 0;
}

float GrBoundRayDistance(const GrSphere& sphere, const Vector3& origin, const Vector3& direction) {
    double t, d2;
    AxisDistance(sphere, origin, direction, &t, &d2);
    double r2 = static_cast<double>(sphere.radius) * sphere.radius;
    if (d2 > r2) return std::numeric_limits<float>::infinity();
    // The test above keeps the root's argument from going negative. Centre 10 along the ray and 3
    // beside it, radius 5: 10 - sqrt(25 - 9) = 6. A negative result means the origin is inside.
    double enter = t - std::sqrt(r2 - d2);
    return enter > 0.0 ? static_cast<float>(enter) : 0.0f;
}

uint32_t GrBoundCull(const GrBound& bound, const GrFrustum& frustum, float depthLength, uint32_t occluderCount,
                     const GrOccluder* occluders, float* depth) {
    const float r = bound.radius;
    const float m = Smallest(bound.half);
    ED_ASSERT(m <= r, kSource, 150);
    ED_ASSERT(occluderCount == 0 || occluders != nullptr, kSource, 151);
    const Vector3& c = bound.center;
    bool marked[5] = {};

    const float d4 = PlaneDistance(frustum.planes[4], c);
    // Distances grow outward, so the sphere must reach the slab from -depthLength to 0 of plane 4.
    // A NaN distance fails the comparisons and is culled.
    if (!(-depthLength - r <= d4 && d4 <= r)) return 0;
    // With a unit normal the box reaches at least m along it, so at a distance of m or less it
    // touches the inner side and the box test could not reject it. Only planes further than m are
    // marked for that test.
    if (d4 > m) marked[4] = true;

    // Planes 0/2 and 1/3: the far plane of a pair matters only when the sphere lies wholly
    // inside the near one.
    for (int near = 0; near < 2; ++near) {
        const float dn = PlaneDistance(frustum.planes[near], c);
        if (dn > r) return 0;
        if (dn >= -r) {
            if (dn > m) marked[near] = true;
        } else {
            const float df = PlaneDistance(frustum.planes[near + 2], c);
            if (df > r) return 0;
            if (df > m) marked[near + 2] = true;
        }
    }

    for (int i = 0; i < 5; ++i) {
        if (!marked[i]) continue;
        const MathPlane& p = frustum.planes[i];
        // The corner furthest towards the inner side: if even that one is outside, so is the whole
        // box. Half-extents 4, 4, 1 at distance 3 are culled by a normal along z (3 - 1 = 2) but
        // kept by one along x (3 - 4 = -1).
        Vector3 corner = {p.x > 0.0f ? c.x - bound.half.x : c.x + bound.half.x,
                          p.y > 0.0f ? c.y - bound.half.y : c.y + bound.half.y,
                          p.z > 0.0f ? c.z - bound.half.z : c.z + bound.half.z};
        if (PlaneDistance(p, corner) > 0.0f) return 0;
    }

    for (uint32_t o = 0; o < occluderCount; ++o) {
        bool hidden = true;
        // One plane that the sphere is not wholly inside of is enough to rule out this occluder; a
        // NaN distance does so too.
        for (const MathPlane& p : occluders[o].planes)
            if (!(PlaneDistance(p, c) <= -r)) {
                hidden = false;
                break;
            }
        if (hidden) return 0;
    }

    // Uses the sphere's lowest distance to plane 4, d4 - r. With r = 0, d4 = -depthLength gives
    // 1/1024 and d4 = 0 gives 1.
    if (depth) *depth = ((d4 + depthLength - r) * (1023.0f / 1024.0f)) / depthLength + 1.0f / 1024.0f;
    return 1;
}
