// Math (RtlMath): the shared numeric helpers of the engine (prefix Math).
//
// Bit scans, range-checked float-to-integer rounding (assertions under source "Math"),
// 2-D and 3-D geometry primitives, normalisation and table-driven approximations of the
// reciprocal, square root and inverse square root. Pure functions: any thread, no lock.
#pragma once

#include <cstdint>

// Pi as the nearest float.
constexpr float kMathPi = 3.14159265358979323846f;

struct Vector2 {
    float x, y;
    // Makes the vector unit length in place; returns 0 when it was zero, else 1.
    uint32_t Normalize();
};

struct Vector3 {
    float x, y, z;
    uint32_t Normalize();
    // out = -this.
    void Negate(Vector3* out) const;
    float LengthSquared() const;
    // The unit normal of triangle (a, b, c): normalise((c - b) x (a - b)), the reciprocal length
    // taken with MathFastInvSqrt.
    static void TriangleNormal(Vector3* out, const Vector3& a, const Vector3& b, const Vector3& c);
};

// A plane {n.x, n.y, n.z, d} with unit normal n: points p with n . p + d = 0.
struct MathPlane {
    float x, y, z, d;
};

struct MathCircle {
    float x, y, radius;
};

// A float rectangle (right and bottom beyond left and top).
struct Rect {
    float left, top, right, bottom;
};

static_assert(sizeof(Vector2) == 8 && sizeof(Vector3) == 12 && sizeof(MathPlane) == 16 && sizeof(Rect) == 16,
              "vectors are packed floats");

// Bit scans.
uint32_t MathBitHigh(uint32_t x); // highest set bit of x | 1 (0 gives 0)
uint32_t MathBitLow(uint32_t x);  // lowest set bit of x | 0x80000000 (0 gives 31)

// Rounding (nearest is ties to even). Values outside the accepted range, and NaN, are
// assertion failures: -2,097,151 to 2,097,151 for the signed and float forms, -0.5 to
// 4,194,303 for MathRoundU and MathCeilU, 0 to 4,194,303 for MathFloorU.
int32_t MathRound(float f);
int32_t MathCeil(float f);
int32_t MathFloor(float f);
float MathRoundF(float f);
float MathCeilF(float f);
float MathFloorF(float f);
uint32_t MathRoundU(float f);
uint32_t MathCeilU(float f);
uint32_t MathFloorU(float f);

// Geometry.
void MathPlaneFromPoints(MathPlane* plane, const Vector3& p0, const Vector3& p1, const Vector3& p2);
void MathClosestPointOnSegment(Vector3* out, const Vector3& p, const Vector3& a, const Vector3& b);
float MathDistSqToSegment2(const Vector2& p, const Vector2& a, const Vector2& b);
float MathDistSqToSegment2Ex(const Vector2& p, const Vector2& a, const Vector2& b, float* t);
uint32_t MathSegmentsCross2(const Vector2& a, const Vector2& aDir, const Vector2& b, const Vector2& bDir);
uint32_t MathLineIntersect2(const Vector2& a, const Vector2& aDir, const Vector2& b, const Vector2& bDir,
                            float* s, float* t);
uint32_t MathSegmentCircle2(const MathCircle& circle, const Vector2& start, const Vector2& dir, float* t1,
                            float* t2);
uint32_t MathLineCircle2(const MathCircle& circle, const Vector2& start, const Vector2& dir, float* t1,
                         float* t2);
void MathNormalize2(Vector2* out, const Vector2& in);
void MathNormalize3(Vector3* out, const Vector3& in);

// Fast approximations, in place on the float's bits: reciprocal (either sign, relative
// error about 1/512), inverse square root and square root (positive values, about 1/256).
void MathFastRecip(float* x);
void MathFastInvSqrt(float* x);
void MathFastSqrt(float* x);
