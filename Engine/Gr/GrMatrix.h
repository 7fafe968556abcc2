// GrMatrix: the renderer's 3x4 affine matrix with a kind word (prefix GrMatrix). Rows 0-2 hold
// the linear part R in columns 0-2 and the translation t in column 3; a point p maps to R.p + t.
// The kind word says what the matrix may contain, so callers can pick the cheap rigid inverse,
// divide out a uniform scale when mapping points back, and tell projections apart. Products OR
// their factors' kinds; inverses and translations keep the kind. Stored as-is (52 bytes) in
// transform stacks, model slots and snapshots; back ends read arrays of it with that stride.
// Pure functions (or in place on one matrix): any thread, no state, no lock.
#pragma once

#include "Base/rtl/RtlMath.h"

#include <cstdint>

// Kind bits.
enum : uint32_t {
    GrMatrixRotated = 0x01,    // an off-diagonal term of R is non-zero
    GrMatrixScaled = 0x02,     // the rows of R are not of unit length
    GrMatrixNonUniform = 0x04, // scaled non-uniformly
    GrMatrixSheared = 0x08,    // R is not a scaled rotation
    GrMatrixOrtho = 0x10,      // orthographic projection
};

// Flags of GrMatrixRemoveComponents.
enum : uint32_t {
    GrMatrixRemoveTranslation = 0x01,
    GrMatrixRemoveRotation = 0x02,
    GrMatrixRemoveScale = 0x04,
};

struct GrMatrix {
    float m[3][4];
    uint32_t kind;

    // out = R.p + t.
    void TransformPoint(Vector3* out, const Vector3& p) const;
    // out = R^T.(p - t), divided by the squared length of R's first column when the kind says
    // scaled; a non-uniformly scaled matrix is an assertion failure.
    void InverseTransformPoint(Vector3* out, const Vector3& p) const;
};
static_assert(sizeof(GrMatrix) == 52, "GrMatrix is twelve floats and a kind word");

using GrMatrixRows = float[3][4];

void GrMatrixIdentity(GrMatrix* out);
// out = a.b, kind a.kind | b.kind; out must be distinct from a and b.
void GrMatrixMultiply(GrMatrix* out, const GrMatrix& a, const GrMatrix& b);
// self = a.b (self may be a or b); returns self.
GrMatrix* GrMatrixMultiplyInto(GrMatrix* self, const GrMatrix& a, const GrMatrix& b);
// out = a.M with M given as rows of kind k.
void GrMatrixMultiplyRows(GrMatrix* out, const GrMatrix& a, const float rows[3][4], uint32_t kind);
// out = M.b with M given as rows of kind k.
void GrMatrixPreMultiplyRows(GrMatrix* out, const float rows[3][4], uint32_t kind, const GrMatrix& b);
// out = a.T(v): t' = t + R.v.
void GrMatrixTranslateLocal(GrMatrix* out, const GrMatrix& a, const Vector3& v);
// out = T(v).a: t' = t + v.
void GrMatrixTranslateWorld(GrMatrix* out, const GrMatrix& a, const Vector3& v);
// In place: the inverse of a rotation with at most a uniform scale (kinds with 0x04 or 0x08
// are an assertion failure).
void GrMatrixInvertRigid(GrMatrix* m);
// In place: the general affine inverse; a determinant of 1e-8 or less (every mirrored matrix
// included) gives the zero matrix.
void GrMatrixInvertGeneral(GrMatrix* m);
// In place: removes translation, rotation and/or scale (GrMatrixRemove... flags).
void GrMatrixRemoveComponents(GrMatrix* m, uint32_t flags);
// 1 without a scale; otherwise the (approximate) length of the longest row of R.
float GrMatrixGetMaxScale(const GrMatrix& m);
// out = the rows, kind computed from them.
void GrMatrixFromRows(GrMatrix* out, const float rows[3][4]);
// A 2-D linear map with translation (a[2], b[2]): rows (a0, a1, 0, a2), (b0, b1, 0, b2), (0, 0, 1, 0).
void GrMatrixFrom2D(GrMatrix* out, const float a[3], const float b[3]);
// The view frame at a position looking along a unit direction with an up vector; kind rotated.
void GrMatrixLookFrame(GrMatrix* out, const Vector3& position, const Vector3& direction, const Vector3& up);
