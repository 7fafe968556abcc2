// GrTrans: the transform stacks and camera snapshots (prefix GrTrans). Five process-wide stacks
// of GrMatrix (0 projection, 1 camera view, 2 object, 3 texture, 4 bump) of 96 entries with 29
// pushable marks each, plus an internal sixth stack that always holds the inverse of stack 0's
// top, maintained with each operation's analytic inverse. The top of a stack is the complete
// composed transform; composing operations write the next entry, so a pop costs one index.
//
// The camera state of a batch of draws is frozen into a reference-counted
// GrTransformSnapshot (object kind 3), built lazily from the tops of stacks 0 and 1, dropped by
// any operation on either stack, and recycled through a pool. Back ends read snapshots by id.
//
// Misuse (a bad stack index, an operation refused on the view stack, a scale out of range, a
// non-unit axis, too many marks or entries) is an assertion failure (source "GrTrans").
// Main thread only, no lock.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrMatrix.h"

#include <cstdint>

enum : uint32_t {
    GrStackProjection = 0,
    GrStackView = 1,
    GrStackObject = 2,
    GrStackTexture = 3,
    GrStackBump = 4,
};

constexpr uint32_t GrTransEntryCount = 96;
constexpr uint32_t GrTransMarkLimit = 30; // marks[0] plus 29 pushable marks

class GrTransformSnapshot;

// ---- Marks --------------------------------------------------------------------------------
void GrTransPush(uint32_t stack);
void GrTransPop(uint32_t stack, uint32_t n);
void GrTransRestore(uint32_t stack, uint32_t n);
void GrTransLoadIdentity(uint32_t stack);
const GrMatrix* GrTransGetTop(uint32_t stack);
// Diagnostics and tests: the number of pushed marks and the top index.
uint32_t GrTransGetMarkCount(uint32_t stack);
uint32_t GrTransGetTopIndex(uint32_t stack);

// ---- Composing and editing ------------------------------------------------------------------
void GrTransMultiply(uint32_t stack, const float rows[3][4]);
void GrTransTranslate(uint32_t stack, const Vector3& v);
void GrTransScale(uint32_t stack, float s);
void GrTransScale3(uint32_t stack, const float s[3]);
void GrTransScaleTranslate(uint32_t stack, const Vector3& scale, const Vector3& offset);
void GrTransRotateAxis(uint32_t stack, const Vector3& axis, float angle);
void GrTransLookAt(uint32_t stack, const Vector3& eye, const Vector3& target, const Vector3& up);
void GrTransPerspective(uint32_t stack, const Rect& r, float farDist);
// Modes: 0 diagonal, 1 horizontal, 2 vertical field of view.
void GrTransPerspectiveFov(uint32_t stack, uint32_t mode, float fov, float farDist, float aspect);
void GrTransPerspectiveFovDevice(uint32_t mode, float fov, float farDist);
float GrTransConvertFov(uint32_t fromMode, uint32_t toMode, float fov, float aspect);
void GrTransOrtho(uint32_t stack, const Rect& r, float depth);
void GrTransRemapViewport(uint32_t stack, const Rect& from, const Rect& to, const Vector2& offset,
                          const float scale[2], uint32_t projective);
void GrTransMultiplyInverseView(uint32_t stack);
void GrTransPopApplyInverse(uint32_t stack);
// Flags GrMatrixRemoveTranslation / Rotation / Scale (GrMatrix.h).
void GrTransRemoveComponents(uint32_t stack, uint32_t flags);

// ---- Mapping --------------------------------------------------------------------------------
void GrTransTransformPoints(uint32_t stack, uint32_t inverse, uint32_t count, Vector3* points);
void GrTransTransformVectors(uint32_t stack, uint32_t inverse, uint32_t count, Vector3* vectors);
// Each (x, y, z, w) in place times the 4x4 perspective form of stack 0's top.
void GrTransProjectPoints(uint32_t count, float (*points)[4]);
// The world point on the ray through normalised device (x, y), on the far or near plane.
void GrTransUnprojectPoint(Vector3* out, uint32_t farFlag, float x, float y);
void GrTransUnprojectDirection(Vector3* out, float x, float y);
void GrTransGetFrustumSlopes(Vector2* out);
// The back ends' 4x4 (row-vector) forms of a matrix.
void GrTransToPlain4x4(float out[16], const GrMatrix& m);
void GrTransToPerspective4x4(float out[16], const GrMatrix& p);

// ---- Snapshots ------------------------------------------------------------------------------
// The current snapshot, built when there is none (a device must exist); no reference is given.
GrTransformSnapshot* GrTransGetSnapshot();
// The snapshot of a renderer id (asserting a live snapshot) and its view matrix.
GrTransformSnapshot* GrTransSnapshotFromId(uint32_t snapshotId);
const GrMatrix* GrTransSnapshotGetView(GrTransformSnapshot* snapshot);
const GrMatrix* GrTransSnapshotGetProjection(GrTransformSnapshot* snapshot);
void GrTransSnapshotAddRef(GrTransformSnapshot* snapshot);
void GrTransSnapshotRelease(GrTransformSnapshot* snapshot);
uint32_t GrTransSnapshotRefCount(GrTransformSnapshot* snapshot);
void GrTransSnapshotGetFrustum(GrTransformSnapshot* snapshot, const float (**planes)[4], const Vector3** points);
void GrTransSnapshotGetInfo(GrTransformSnapshot* snapshot, uint32_t* id, const float (**planes)[4],
                            float* depthLength, uint32_t* occluderPlaneCount, const float (**occluderPlanes)[4]);
// Replaces the current snapshot's occluder planes with five per quad (corners c[4k..4k+3]).
void GrTransSetOccluders(uint32_t count, const Vector3* corners);
// Drops the current snapshot and destroys the pooled ones (the last device going).
void GrTransShutdown();

// Callback slot 38.
void DdiGetSnapshotCamera(uint32_t snapshotId, float* view, float* projection, float* eye);
