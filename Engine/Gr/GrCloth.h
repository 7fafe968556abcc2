// GrCloth: simulated cloth (prefix GrCloth, handle HGrCloth, tag 'grgm'), a dynamic vertex object
// (GrDyn.h) that a graphics model takes as the geometry of one part.
//
// The free vertices of a mesh are particles: Verlet integration at a fixed 1/30 s step,
// distance constraints relaxed a given number of times per step, cylinders, planes and spheres
// that ride on the model's transform slots push particles out, and the first N particles of
// every level are attached: pinned to the part's transforms at their bind positions. Two levels
// of detail share particles (level 1's particles are the first ones of level 0; the rest are
// rebuilt from barycentric records when the fine level comes back). At most one step runs per
// call, whatever the elapsed time; a model that moves 40 units or more between steps drags the
// cloth along unchanged (a jump) instead of flinging it.
//
// Output (GrClothOutput.cpp) interpolates between the last two steps, so frames between steps
// move smoothly; attached (and skinned) particles come straight from the palette and their rest
// positions; a double-sided cloth writes a second copy with negated normals and reversed
// triangles. The approximations are deliberate: table-driven reciprocal, square root and
// inverse square root, and the first-order length estimate (|d|^2 + r^2) / 2r in constraints
// and colliders; a step takes no exact square root.
//
// Content checks: cloth comes from model files, so the set-up calls log (level 2) and refuse
// data that cannot be drawn or simulated safely (a texture-set count outside 1..4, indices past
// the particles, a vertex count that 16-bit indices cannot address, doubled when double-sided,
// slots past the part's vertex groups, constraint, barycentric and coarse-level indices out of
// range, unknown collider kinds, skin weights of the wrong count); a collider slot past the
// model's transform slots is logged and the collider skipped; an iteration count above 31 is
// clamped. Misuse by the renderer's own callers (a wrong handle, a level switch towards finer
// detail other than 1 to 0, a coarse level set twice, output in another format) is an
// assertion failure (source "GrCloth"). Main thread only, no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

// Creation flags.
enum : uint32_t {
    GrClothDoubleSided = 0x1, // a second, reversed copy of every triangle
    GrClothNormalize = 0x2,   // normals scaled to about unit length at each step
    GrClothSkinned = 0x4,     // every particle has a slot; free ones blend towards it by weight
};

// Collider kinds.
enum : uint32_t {
    GrClothColliderCylinder = 0, // open-ended, from the point along +b
    GrClothColliderPlane = 1,    // through the point, normal b
    GrClothColliderSphere = 2,
};

constexpr uint32_t GrClothMaxIterations = 31;
constexpr float GrClothStepSeconds = 1.0f / 30.0f; // 0.033333335
constexpr float GrClothJumpDistanceSq = 1600.0f;   // 40 units

struct GrClothConstraint {
    uint32_t first;
    uint32_t second;
    float rest;
};
static_assert(sizeof(GrClothConstraint) == 12, "two indices and a length");

struct GrClothCollider {
    uint32_t kind;
    uint32_t slot; // model transform slot
    Vector3 a;     // point
    Vector3 b;     // axis or normal
    float radius;
};
static_assert(sizeof(GrClothCollider) == 36, "collider record");

// A fine-only particle as a weighted sum of three coarse ones.
struct GrClothBarycentric {
    float w0, w1, w2;
    uint16_t i0, i1, i2;
};
static_assert(sizeof(GrClothBarycentric) == 20, "three weights and three indices");

struct GrClothLevel {
    // Current and previous positions, count each, in one block; integration swaps their roles.
    Array<Vector3> block;
    uint32_t currentHalf = 0;
    uint32_t count = 0;
    Array<GrClothConstraint> constraints;
    Array<Vector3> bind;  // the first N positions at set-up (model space)
    Array<Vector3> world; // where the attached particles go this step

    Vector3* Current() { return block.Data() + static_cast<size_t>(currentHalf) * count; }
    Vector3* Previous() { return block.Data() + static_cast<size_t>(currentHalf ^ 1) * count; }
    const Vector3* Current() const { return block.Data() + static_cast<size_t>(currentHalf) * count; }
    const Vector3* Previous() const { return block.Data() + static_cast<size_t>(currentHalf ^ 1) * count; }
};

class GrCloth final : public GrDynObject {
public:
    GrCloth(uint32_t groupCount, const uint32_t* blendCounts, uint32_t tableCount, const uint32_t* table);

    uint32_t GetOwnerTag() override { return ownerTag; }
    uint32_t GetFvf() override { return fvf; }
    void OutputVertices(uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount, uint16_t* indices,
                        const GrMatrix* palette, const GrMatrix* view, uint32_t* transformed,
                        uint32_t extra) override;
    uint32_t GetIndexCount() override;
    uint32_t GetVertexCount() override;

    GrClothLevel levels[2];
    uint32_t activeLevel = 0;
    uint32_t levelCount = 1;
    Array<uint16_t> indices[2];     // a level's triangles, then their reversed copies
    uint32_t frontIndexCount[2] = {}; // the indices given (the front side)
    uint32_t attachedCount = 0;       // N
    Array<uint32_t> slots;            // part transform (vertex group) of each attached or skinned particle
    uint32_t largestSlot = 0;
    Array<Vector3> rest;              // creation positions, model space
    Array<float> weights;             // skin weights of the free particles
    Array<float> texCoords;           // texture-set count pairs per particle
    uint32_t texSets = 0;
    uint32_t fvf = 0;
    uint32_t vertexSize = 0;
    uint32_t flags = 0;
    uint32_t doubleSided = 0;
    Array<GrClothCollider> colliders;
    Array<GrClothBarycentric> barycentrics;
    GrMatrix current{};
    GrMatrix previous{};
    float scale = 0.0f; // largest row length of the current transform when rest lengths were last scaled
    float countdown = 0.0f;
    uint32_t resetPending = 1;
    uint32_t ownerTag = 0;
    uint32_t warned = 0; // content problems already logged (bits), so a frame loop logs each once
    Array<Vector3> normals;
    Array<Vector3> previousNormals;
};

// ---- Public calls ---------------------------------------------------------------------------
// Vertex data: n records of 12 + 8t bytes (position, then t (u, v) pairs). Slots: N entries, or
// n with GrClothSkinned; null gives zeros. Null when the content is refused (logged).
HGrCloth GrClothCreate(uint32_t texSets, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                       const uint16_t* indices, uint32_t attachedCount, const uint32_t* slots, uint32_t groupCount,
                       const uint32_t* blendCounts, uint32_t tableCount, const uint32_t* table, uint32_t flags);
void GrClothClose(HGrCloth cloth);
// Replaces level 0's or 1's constraints (pairs of u16 particle indices) and sorts them by
// first, then second particle. Returns 0, keeping the old ones, when an index is out of range.
uint32_t GrClothSetConstraints(HGrCloth cloth, uint32_t level, uint32_t count, const uint16_t* pairs,
                               const float* restLengths);
// Returns 0 for an unknown kind (logged; nothing added).
uint32_t GrClothAddCollider(HGrCloth cloth, uint32_t kind, uint32_t slot, const Vector3& a, const Vector3& b,
                            float radius);
// Level 1: the first m particles with their own triangles; weights and u16 index triples, three
// of each per fine-only particle. Returns 0 for content out of range (logged; one level kept).
uint32_t GrClothSetCoarseLod(HGrCloth cloth, uint32_t coarseCount, uint32_t indexCount, const uint16_t* indices,
                             const float* weights, const uint16_t* triples);
// n - N weights (0 pure simulation, 1 the skinned position); sets GrClothSkinned. The cloth must
// have been created skinned (a slot for every particle). Returns 0 for a wrong count (logged).
uint32_t GrClothSetSkinWeights(HGrCloth cloth, uint32_t count, const float* weights);
void GrClothSetLod(HGrCloth cloth, uint32_t level);
// Advances the active level by at most one 1/30 s step on the model's part.
void GrClothStep(HGrCloth cloth, uint32_t iterations, float seconds, HGrModel model, uint32_t part,
                 const Vector3& acceleration, float divisor);
// The process-wide switch: while 0 no cloth steps and every cloth reports no vertices.
void GrClothEnable(uint32_t enable);
uint32_t GrClothIsEnabled();

// ---- Renderer-internal ----------------------------------------------------------------------
// One per (texture-set count 1..4, side 0 front / 1 back): writes count vertices of
// 24 + 8t bytes, the back side with negated normals.
class GrClothVertexWriter {
public:
    virtual ~GrClothVertexWriter() = default;
    virtual void Write(void* destination, const Vector3* positions, const Vector3* normals,
                       const float* texCoords, uint32_t count) const = 0;
};
const GrClothVertexWriter* GrClothFindWriter(uint32_t texSets, uint32_t side);
// End of a step: the bounds in model space, then the normals of the active level.
void GrClothUpdateBounds(GrCloth* cloth);
void GrClothUpdateNormals(GrCloth* cloth);
