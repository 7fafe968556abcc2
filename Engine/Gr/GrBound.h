// GrBound: the renderer's bounding volume (prefix GrBound): a sphere and an axis-aligned box
// around the same centre, so each test can use the cheaper or tighter of the two; with the
// sphere, cone and ray tests and the frustum-and-occluder cull of the draw queue. World units
// (inches), z grows downward. Pure functions: any thread, no state, no lock.
#pragma once

#include "Base/rtl/RtlMath.h"

#include <cstdint>

// A sphere record: centre and radius (16 bytes, also the first four floats of a GrBound).
struct GrSphere {
    Vector3 center;
    float radius;
};

// Invariant: the radius is never smaller than all three half-extents by more than 1.
// All zero is the empty bound.
struct GrBound {
    Vector3 center;
    float radius;
    Vector3 half; // half-extents of the box
};
static_assert(sizeof(GrSphere) == 16 && sizeof(GrBound) == 28, "seven floats; four for a sphere");

// Five planes {nx, ny, nz, d}; p is outside plane i when n.p + d > 0. Planes 0/2 and 1/3 face
// each other; plane 4 is the view plane, whose signed distance measures depth.
struct GrFrustum {
    MathPlane planes[5];
};
// A sphere wholly on the inner side of all five planes is hidden.
struct GrOccluder {
    MathPlane planes[5];
};
static_assert(sizeof(GrFrustum) == 80 && sizeof(GrOccluder) == 80, "five planes");

inline GrSphere GrBoundSphere(const GrBound& bound) {
    return {bound.center, bound.radius};
}

void GrBoundClear(GrBound* bound);
// Centre and half-extents of the box, radius the length of the half-extents.
void GrBoundFromBox(GrBound* bound, const Vector3& minimum, const Vector3& maximum);
// The box around count positions (stride in bytes between them); radius the largest distance
// from the centre to a point. Count 0 gives the empty bound.
void GrBoundFromPoints(GrBound* bound, uint32_t count, const Vector3* first, uint32_t stride);
// The box around count (at least 1) spheres; radius the length of the half-extents. A result
// that breaks the invariant (non-finite input) becomes the empty bound.
void GrBoundFromBounds(GrBound* bound, uint32_t count, const GrSphere* spheres);
// 1 when the bound's box overlaps the box strictly on all three axes.
uint32_t GrBoundTouchesBox(const GrBound& bound, const Vector3& minimum, const Vector3& maximum);
// 1 when the sphere reaches the cone around a unit axis whose radius at distance t is t * spread.
uint32_t GrBoundTouchesCone(const GrSphere& sphere, const Vector3& origin, const Vector3& direction, float spread);
// Distance along a unit ray to where it enters the sphere: 0 from inside, +infinity on a miss.
float GrBoundRayDistance(const GrSphere& sphere, const Vector3& origin, const Vector3& direction);
// 1 and the depth (0..1 over depthLength) when visible, 0 when culled by the frustum or an occluder.
uint32_t GrBoundCull(const GrBound& bound, const GrFrustum& frustum, float depthLength, uint32_t occluderCount,
                     const GrOccluder* occluders, float* depth);
