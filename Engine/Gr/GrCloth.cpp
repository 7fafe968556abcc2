// GrCloth: creation, set-up, levels of detail and the simulation step of cloth.
#include "Engine/Gr/GrCloth.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTest.h"

#include <cstring>
#include <utility>

namespace {

constexpr char kSource[] = "GrCloth";

// Content problems logged once per cloth (GrCloth::warned).
enum : uint32_t {
    WarnIterations = 0x1,
    WarnColliderSlot = 0x2,
    WarnWeights = 0x4,
};

uint32_t s_enabled = 1;

inline Vector3 Sub(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vector3 Add(const Vector3& a, const Vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vector3 Mul(const Vector3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float Dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// The fourth column holds the translation, because points are transformed as column vectors.
inline Vector3 Translation(const GrMatrix& m) {
    return {m.m[0][3], m.m[1][3], m.m[2][3]};
}
// Applies the upper 3 x 3 part only: a direction ignores the translation but keeps the matrix's
// scale, which is why Collide normalizes the result.
inline Vector3 Rotate(const GrMatrix& m, const Vector3& v) {
    return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z, m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
            m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}
// Takes its argument by value because the table routine overwrites what it is given; callers get
// an approximate 1 / x.
inline float Recip(float x) {
    MathFastRecip(&x);
    return x;
}

// dynamic_cast gives null both for a null object and for an object of another class, so either
// case ends at the one assertion.
GrCloth* Lookup(HGrCloth h) {
    GrIdObject* o = GrObjectFromHandleAs<GrIdObject>(GrKindDynamic, h);
    auto* c = dynamic_cast<GrCloth*>(o);
    ED_ASSERT(c != nullptr, kSource, 100);
    return c;
}

// Level set-up: c particles read with a stride, k indices (followed by k / 3 reversed triangles
// when double-sided; a trailing partial triangle has no twin), attachment bind positions.
void SetUpLevel(GrCloth* cloth, uint32_t l, uint32_t c, const uint8_t* positions, uint32_t stride, uint32_t k,
                const uint16_t* indices) {
    GrClothLevel& level = cloth->levels[l];
    // The count has to be stored before Current() or Previous() is called, since both find their
    // half of the block as a multiple of it.
    level.count = c;
    level.currentHalf = 0;
    level.block.Truncate(0);
    level.block.Extend(2 * c, true);
    Array<uint16_t>& out = cloth->indices[l];
    out.SetStep(128);
    out.Truncate(0);
    const uint32_t triangles = k / 3;
    // Double-sided output holds the given indices first, then the twins. With k = 7 there are two
    // whole triangles, so 7 + 6 = 13 entries, and the twins start at entry 7.
    out.Extend(k + (cloth->doubleSided ? 3 * triangles : 0), false);
    if (k) std::memcpy(out.Data(), indices, static_cast<size_t>(k) * 2);
    if (cloth->doubleSided) {
        uint16_t* twin = out.Data() + k;
        for (uint32_t t = 0; t < triangles; ++t) {
            // Twins refer to a second copy of the vertices that follows the first c, and run in
            // reverse order so that they face the other way. With c = 100, triangle 0, 1, 2
            // becomes 102, 101, 100. The sums stay within 16 bits because creation limits a
            // double-sided cloth to 0x8000 particles.
            twin[3 * t] = static_cast<uint16_t>(indices[3 * t + 2] + c);
            twin[3 * t + 1] = static_cast<uint16_t>(indices[3 * t + 1] + c);
            twin[3 * t + 2] = static_cast<uint16_t>(indices[3 * t] + c);
        }
    }
    cloth->frontIndexCount[l] = k;
    Vector3* cur = level.Current();
    // Only the 12 position bytes of each record are taken; the stride skips the texture
    // coordinates that follow them in the creation data.
    for (uint32_t i = 0; i < c; ++i) std::memcpy(&cur[i], positions + static_cast<size_t>(i) * stride, 12);
    level.bind.SetStep(21);
    level.world.SetStep(21);
    level.constraints.SetStep(21);
    level.bind.Truncate(0);
    // Reads the cloth's attached count, so that must be set before this call. The first particles
    // of the level are the attached ones, and their starting positions become the points that
    // every step transforms anew.
    level.bind.Extend(cloth->attachedCount, false);
    if (cloth->attachedCount) std::memcpy(level.bind.Data(), cur, static_cast<size_t>(cloth->attachedCount) * 12);
    level.world.Truncate(0);
    level.world.Extend(cloth->attachedCount, true);
    // Equal current and previous positions mean zero velocity, as Verlet integration derives
    // velocity from their difference.
    std::memcpy(level.Previous(), cur, static_cast<size_t>(c) * 12);
}

// First index that is not below the limit, or -1.
int64_t FindIndexAtOrAbove(const uint16_t* indices, uint32_t count, uint32_t limit) {
    // A zero count returns -1 without touching the pointer, so callers may pass null for an empty
    // list.
    for (uint32_t i = 0; i < count; ++i)
        if (indices[i] >= limit) return i;
    return -1;
}

// A strict order: equal pairs compare false both ways, which stops the sort's inner scans at
// entries equal to the pivot.
bool Less(const GrClothConstraint& a, const GrClothConstraint& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
}

// In-place quicksort by (first, second); equal pairs keep no particular order.
void SortConstraints(GrClothConstraint* c, int64_t lo, int64_t hi) {
    while (lo < hi) {
        // The pivot is copied because the swaps below may move the element it came from.
        const GrClothConstraint pivot = c[lo + (hi - lo) / 2];
        // Signed indices are needed: when the range starts at 0, j can end at -1.
        int64_t i = lo, j = hi;
        while (i <= j) {
            while (Less(c[i], pivot)) ++i;
            while (Less(pivot, c[j])) --j;
            // Equal entries are swapped too, so both indices always advance and the loop ends even
            // when all pairs are the same.
            if (i <= j) std::swap(c[i++], c[j--]);
        }
        // Recurse into the smaller side so the stack stays logarithmic.
        if (j - lo < hi - i) {
            SortConstraints(c, lo, j);
            lo = i;
        } else {
            SortConstraints(c, i, hi);
            hi = j;
        }
    }
}

// Keeps the first entries; new ones are zero.
void Resize(Array<Vector3>* a, uint32_t count) {
    if (a->Count() > count)
        a->Truncate(count);
    else
        a->Extend(count, true);
}

// Scales both levels, not just the active one, so that a later change of level finds rest lengths
// that already match the cloth's scale.
void ScaleRestLengths(GrCloth* cloth, float factor) {
    for (GrClothLevel& level : cloth->levels)
        for (GrClothConstraint& k : level.constraints) k.rest *= factor;
}

// One pass over the constraints, moving both ends of each towards the rest length. Positions
// change in place, so a later constraint sees the moves of earlier ones and the result depends on
// their order. Attached particles are moved like the others here; GrClothStep puts them back
// afterwards.
void Relax(Vector3* x, const Array<GrClothConstraint>& constraints) {
    for (const GrClothConstraint& k : constraints) {
        Vector3& xi = x[k.first];
        Vector3& xj = x[k.second];
        const Vector3 d = Sub(xj, xi);
        const float r = k.rest;
        // With r = 10 and a true distance of 12, s is 244, the length estimate 12.2 and the
        // stiffness 20 / 244 = 0.082. Then f = 0.5 * 0.082 * 2.2 = 0.09, each end moves about
        // 1.08, and the distance becomes about 9.84. A distance below r makes f negative and
        // pushes the ends apart.
        const float s = Dot(d, d) + r * r;
        const float twoR = 2.0f * r;
        const float length = s * Recip(twoR); // |d| to first order around r
        // The reciprocal of the estimated length, which turns d into roughly a unit vector. The
        // cap at 1 limits the correction where the estimate falls below one unit.
        float stiffness = Recip(s) * twoR;
        if (stiffness > 1.0f) stiffness = 1.0f;
        const float f = 0.5f * stiffness * (length - r);
        xi = Add(xi, Mul(d, f));
        xj = Sub(xj, Mul(d, f));
    }
}

// Pushes free particles out of each collider in turn, in the order they were added, so a later
// collider has the last word where two overlap. It runs once per iteration, after Relax, because
// the constraints can pull particles back inside.
void Collide(GrCloth* cloth, GrModel* model, Vector3* x, uint32_t count) {
    const uint32_t slotCount = GrCombinerSlotCount(&model->combiner);
    for (const GrClothCollider& c : cloth->colliders) {
        // Checked here rather than in GrClothAddCollider because the model, and with it the number
        // of slots, is known only during a step.
        if (c.slot >= slotCount) {
            if (!(cloth->warned & WarnColliderSlot))
                LogPrintfA(LogProblem, "GrCloth: collider slot %u of a model with %u slots; collider skipped.\n",
                           c.slot, slotCount);
            cloth->warned |= WarnColliderSlot;
            continue;
        }
        const GrMatrix& g = *GrModelGetTransformSlot(model, c.slot);
        Vector3 centre;
        g.TransformPoint(&centre, c.a);
        Vector3 axis = Rotate(g, c.b);
        // The axis as given need not have unit length, and the slot's transform may scale it; the
        // projections below need a unit vector.
        float inv = Dot(axis, axis);
        MathFastInvSqrt(&inv);
        axis = Mul(axis, inv);
        // The largest scale of the slot is used, so under uneven scaling the collider stays round
        // and takes the widest extent.
        const float radius = GrMatrixGetMaxScale(g) * c.radius;
        const float radiusSq = radius * radius;
        // Attached particles are left out: their place comes from the part's transforms alone.
        for (uint32_t i = cloth->attachedCount; i < count; ++i) {
            Vector3& p = x[i];
            switch (c.kind) {
            case GrClothColliderCylinder: {
                const Vector3 e = Sub(p, centre);
                const float t = Dot(e, axis);
                // Particles behind the starting point are ignored, while there is no limit in the
                // direction of the axis.
                if (t >= 0.0f) {
                    // The part of the offset perpendicular to the axis; only this is lengthened,
                    // so the particle keeps its position along the cylinder.
                    const Vector3 q = Sub(e, Mul(axis, t));
                    const float d = Dot(q, q);
                    if (d < radiusSq)
                        p = Add(Add(centre, Mul(axis, t)),
                                Mul(q, radius / ((radiusSq + d) / (2.0f * radius) + 1e-8f)));
                }
                break;
            }
            case GrClothColliderPlane: {
                const float b0 = Dot(centre, axis);
                const float l = Dot(p, axis);
                // Particles on the side the normal points to are left alone; others move along the
                // normal by exactly their depth behind the plane.
                if (l < b0) p = Add(p, Mul(axis, b0 - l));
                break;
            }
            case GrClothColliderSphere: {
                const Vector3 e = Sub(p, centre);
                const float d = Dot(e, e);
                // The divisor estimates the distance from the centre and is never below the true
                // one, so a push cannot overshoot the surface. With radius 2 and distance 1 it is
                // 5 / 4 = 1.25, giving a factor of 1.6 and a new distance of 1.6; the next
                // iteration reaches about 1.95. The small constant avoids a zero divisor, and a
                // particle exactly at the centre stays there.
                if (d < radiusSq) p = Add(centre, Mul(e, radius / ((d + radiusSq) / (2.0f * radius) + 1e-8f)));
                break;
            }
            default:
                ED_ASSERT(false, kSource, 500); // kinds are checked when added
            }
        }
    }
}

} // namespace

GrCloth::GrCloth(uint32_t groups, const uint32_t* blend, uint32_t tableCount, const uint32_t* table)
    : GrDynObject(groups, blend, tableCount, table) {
    colliders.SetStep(7);
    barycentrics.SetStep(12);
    normals.SetStep(21);
    previousNormals.SetStep(21);
    // Neutral values until the first step, where the pending reset replaces both matrices with the
    // part's transform.
    GrMatrixIdentity(&current);
    GrMatrixIdentity(&previous);
}

// Checks all content before the object is allocated, so a refusal has nothing to undo. Level 0 is
// then filled in model space; the first GrClothStep moves it to where the model is.
HGrCloth GrClothCreate(uint32_t t, uint32_t n, const void* vertices, uint32_t k, const uint16_t* indices,
                       uint32_t attached, const uint32_t* slotList, uint32_t groupCount, const uint32_t* blendCounts,
                       uint32_t tableCount, const uint32_t* table, uint32_t flags) {
    ED_ASSERT(PropIsInteractive(), kSource, 10);
    const bool doubleSided = (flags & GrClothDoubleSided) != 0;
    const bool skinned = (flags & GrClothSkinned) != 0;
    // No groups counts as one, so slot 0 remains valid for a cloth created without vertex groups.
    const uint32_t groups = groupCount ? groupCount : 1;
    // A skinned cloth needs a transform for every particle, any other only for its attached ones.
    // Zero is refused below because each step takes its reference transform from the first slot.
    const uint32_t slotCount = skinned ? n : attached;
    const char* why = nullptr;
    if (t < 1 || t > 4)
        why = "texture-set count outside 1 to 4";
    else if (n == 0 || vertices == nullptr)
        why = "no particles";
    else if (n > (doubleSided ? 0x8000u : 0x10000u))
        why = doubleSided ? "more than 32,768 particles on a double-sided cloth (16-bit indices)"
                          : "more than 65,536 particles (16-bit indices)";
    else if (k && indices == nullptr)
        why = "no indices";
    else if (attached > n)
        why = "more attached particles than particles";
    else if (slotCount == 0)
        why = "no attached or skinned particle to place the cloth by";
    // Runs only after the checks above have passed, since it reads the indices and compares them
    // with the particle count.
    if (!why && k) {
        int64_t bad = FindIndexAtOrAbove(indices, k, n);
        if (bad >= 0) {
            LogPrintfA(LogProblem, "GrCloth: index %u (%u) is beyond the %u particles; cloth refused.\n",
                       static_cast<uint32_t>(bad), indices[bad], n);
            return HGrCloth::None;
        }
    }
    uint32_t largestSlot = 0;
    if (!why && slotList) {
        for (uint32_t i = 0; i < slotCount; ++i)
            if (slotList[i] > largestSlot) largestSlot = slotList[i];
        // Without a slot list the largest slot stays 0, which is below the group count, so such a
        // cloth passes.
        if (largestSlot >= groups) {
            LogPrintfA(LogProblem, "GrCloth: transform slot %u of %u vertex groups; cloth refused.\n", largestSlot,
                       groups);
            return HGrCloth::None;
        }
    }
    if (!why && blendCounts)
        for (uint32_t g = 0; g < groupCount; ++g)
            if (blendCounts[g] == 0) why = "a vertex group without transforms";
    if (why) {
        LogPrintfA(LogProblem, "GrCloth: %s; cloth refused.\n", why);
        return HGrCloth::None;
    }
    // Only logged: the cloth is still created, and SetUpLevel copies the leftover indices without
    // twins.
    if (k % 3)
        LogPrintfA(LogProblem, "GrCloth: %u indices are no whole number of triangles; the last %u have no twin.\n",
                   k, k % 3);

    auto* c = new GrCloth(groupCount, blendCounts, tableCount, table);
    c->flags = flags;
    c->doubleSided = doubleSided ? 1 : 0;
    c->texSets = t;
    // Sets one bit per texture-coordinate set from bit 8 upwards: one set gives 0x100, two give
    // 0x300, four give 0xF00.
    c->fvf = GrFvfPosition | GrFvfNormal | (((1u << t) - 1) << 8);
    c->vertexSize = GrFvfVertexSize(c->fvf);
    c->attachedCount = attached;
    // The input has no normals, so a particle with one texture set takes 20 bytes here, while the
    // output format includes a normal and is larger.
    const uint32_t stride = 12 + 8 * t;
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    c->rest.Extend(n, false);
    c->texCoords.Extend(n * 2 * t, false);
    for (uint32_t i = 0; i < n; ++i) {
        std::memcpy(&c->rest[i], bytes + static_cast<size_t>(i) * stride, 12);
        std::memcpy(&c->texCoords[i * 2 * t], bytes + static_cast<size_t>(i) * stride + 12, 8 * t);
    }
    // Zero-filled, so without a list every entry refers to slot 0.
    c->slots.Extend(slotCount, true);
    if (slotList) std::memcpy(c->slots.Data(), slotList, static_cast<size_t>(slotCount) * 4);
    c->largestSlot = largestSlot;
    c->normals.Extend(n, true);
    c->previousNormals.Extend(n, true);
    // Must follow the assignments of the attached count and the double-sided flag, which
    // SetUpLevel reads from the cloth.
    SetUpLevel(c, 0, n, bytes, stride, k, indices);
    HandleRecord* h = HandleCreate(c, "HGrCloth", HandleTagGrGeometry);
    return static_cast<HGrCloth>(reinterpret_cast<uintptr_t>(h));
}

void GrClothClose(HGrCloth cloth) {
    HandleClose(reinterpret_cast<HandleRecord*>(cloth));
}

GrCloth* GrClothFromHandle(HGrCloth cloth) {
    return Lookup(cloth);
}

uint32_t GrClothSetConstraints(HGrCloth h, uint32_t l, uint32_t count, const uint16_t* pairs,
                               const float* restLengths) {
    GrCloth* c = Lookup(h);
    ED_ASSERT(l < 2, kSource, 110);
    GrClothLevel& level = c->levels[l];
    ED_ASSERT(count == 0 || (pairs != nullptr && restLengths != nullptr), kSource, 111);
    // The check comes before the old constraints are dropped, so a refusal leaves them in place.
    // Level 1 has no particles until GrClothSetCoarseLod succeeds, so until then any pair for it
    // is refused.
    int64_t bad = FindIndexAtOrAbove(pairs, 2 * count, level.count);
    if (bad >= 0) {
        // Two indices make one constraint: a bad index at position 7 belongs to constraint 3.
        LogPrintfA(LogProblem, "GrCloth: constraint %u names particle %u of %u on level %u; constraints refused.\n",
                   static_cast<uint32_t>(bad / 2), pairs[bad], level.count, l);
        return 0;
    }
    level.constraints.Truncate(0);
    level.constraints.Extend(count, false);
    for (uint32_t i = 0; i < count; ++i) level.constraints[i] = {pairs[2 * i], pairs[2 * i + 1], restLengths[i]};
    // The guard keeps count - 1 from wrapping around when the list is empty.
    if (count > 1) SortConstraints(level.constraints.Data(), 0, count - 1);
    return 1;
}

uint32_t GrClothAddCollider(HGrCloth h, uint32_t kind, uint32_t slot, const Vector3& a, const Vector3& b,
                            float radius) {
    GrCloth* c = Lookup(h);
    // The kinds are numbered from 0 without gaps and the value is unsigned, so one comparison
    // covers them all. Collide relies on this check.
    if (kind > GrClothColliderSphere) {
        LogPrintfA(LogProblem, "GrCloth: unknown collider kind %u; collider refused.\n", kind);
        return 0;
    }
    c->colliders.Add({kind, slot, a, b, radius});
    return 1;
}

uint32_t GrClothSetCoarseLod(HGrCloth h, uint32_t m, uint32_t k, const uint16_t* indices, const float* weights,
                             const uint16_t* triples) {
    GrCloth* c = Lookup(h);
    ED_ASSERT(c->levelCount == 1, kSource, 120);
    const uint32_t n = c->levels[0].count;
    const char* why = nullptr;
    // The coarse level must contain every attached particle, since both levels pin the same first
    // ones. Equal counts are allowed and need no weights, because no particle is then fine-only.
    if (m < c->attachedCount || m > n)
        why = "a coarse particle count outside the attached and all particles";
    else if (k && indices == nullptr)
        why = "no indices";
    else if (m < n && (weights == nullptr || triples == nullptr))
        why = "no weights for the fine-only particles";
    else if (k && FindIndexAtOrAbove(indices, k, m) >= 0)
        why = "an index beyond the coarse particles";
    else if (m < n && FindIndexAtOrAbove(triples, 3 * (n - m), m) >= 0)
        why = "a fine-only particle built from one beyond the coarse particles";
    if (why) {
        LogPrintfA(LogProblem, "GrCloth: %s (%u of %u); coarse level refused.\n", why, m, n);
        return 0;
    }
    // Starts from level 0's current positions, which are the creation positions only until the
    // first step transforms them; the coarse bind positions are taken from the same data. The
    // stride is 12 because these positions are tightly packed.
    SetUpLevel(c, 1, m, reinterpret_cast<const uint8_t*>(c->levels[0].Current()), 12, k, indices);
    c->barycentrics.Truncate(0);
    // One record per fine-only particle: with 100 fine and 40 coarse particles there are 60
    // records, read from 180 weights and 180 indices.
    c->barycentrics.Extend(n - m, false);
    for (uint32_t i = 0; i < n - m; ++i)
        c->barycentrics[i] = {weights[3 * i],     weights[3 * i + 1], weights[3 * i + 2],
                              triples[3 * i],     triples[3 * i + 1], triples[3 * i + 2]};
    // Set last, as this is what lets GrClothSetLod choose level 1.
    c->levelCount = 2;
    return 1;
}

uint32_t GrClothSetSkinWeights(HGrCloth h, uint32_t count, const float* weights) {
    GrCloth* c = Lookup(h);
    const uint32_t n = c->levels[0].count;
    // Skinning reads a slot for every particle: only a cloth created skinned has them.
    ED_ASSERT(c->slots.Count() == n, kSource, 130);
    // Weights cover the free particles only: 100 particles with 10 attached need exactly 90.
    if (count != n - c->attachedCount || (count && weights == nullptr)) {
        LogPrintfA(LogProblem, "GrCloth: %u skin weights for %u free particles; weights refused.\n", count,
                   n - c->attachedCount);
        return 0;
    }
    c->weights.Truncate(0);
    c->weights.Extend(count, false);
    if (count) std::memcpy(c->weights.Data(), weights, static_cast<size_t>(count) * 4);
    c->flags |= GrClothSkinned;
    return 1;
}

// Switches the active level and carries the motion over. Particles common to both levels keep
// position and velocity; particles that exist only in the fine level are rebuilt from the coarse
// ones.
void GrClothSetLod(HGrCloth h, uint32_t level) {
    GrCloth* c = Lookup(h);
    // A level beyond the last is clamped, so asking for level 1 on a cloth without a coarse level
    // leaves level 0 active.
    if (level > c->levelCount - 1) level = c->levelCount - 1;
    if (level == c->activeLevel) return;
    // Lets the next call with any measurable elapsed time step at once, which recomputes bounds
    // and normals for the new level.
    c->countdown = 0.0f;
    GrClothLevel& from = c->levels[c->activeLevel];
    GrClothLevel& to = c->levels[level];
    Resize(&c->normals, to.count);
    Resize(&c->previousNormals, to.count);
    // Both levels number these particles alike, so a straight copy works in either direction.
    // Copying both halves preserves the velocity.
    const uint32_t shared = from.count < to.count ? from.count : to.count;
    std::memcpy(to.Current(), from.Current(), static_cast<size_t>(shared) * 12);
    std::memcpy(to.Previous(), from.Previous(), static_cast<size_t>(shared) * 12);
    if (level < c->activeLevel) {
        ED_ASSERT(level == 0 && c->activeLevel == 1, kSource, 140);
        const Vector3* coarse = from.Current();
        Vector3* cur = to.Current();
        Vector3* prev = to.Previous();
        for (uint32_t i = from.count; i < to.count; ++i) {
            // Records start at the first fine-only particle: with 40 coarse particles, particle 45
            // uses record 5.
            const GrClothBarycentric& b = c->barycentrics[i - from.count];
            const Vector3 p = Add(Add(Mul(coarse[b.i0], b.w0), Mul(coarse[b.i1], b.w1)), Mul(coarse[b.i2], b.w2));
            cur[i] = p;
            // The same position in both halves, so a rebuilt particle starts without velocity of
            // its own.
            prev[i] = p;
        }
    }
    c->activeLevel = level;
}

void GrClothStep(HGrCloth h, uint32_t iterations, float dt, HGrModel modelHandle, uint32_t part,
                 const Vector3& acceleration, float divisor) {
    GrCloth* c = Lookup(h);
    GrModel* model = GrModelFromHandle(modelHandle);
    ED_ASSERT(model != nullptr, kSource, 200);
    if (!s_enabled) return;
    // A pending reset goes ahead even with no elapsed time, so a new cloth can be placed at once.
    if (dt < 1e-8f && !c->resetPending) return;
    // The countdown holds the time left until the next step. From 0, a frame of 0.01 s steps and
    // leaves about 0.023 s; further frames only reduce it until it reaches zero.
    c->countdown -= dt;
    if (c->countdown > 0.0f) return;
    c->countdown += GrClothStepSeconds;
    // Time beyond one step is dropped rather than caught up: a frame of 0.1 s would leave -0.067,
    // which becomes 0.
    if (c->countdown < 0.0f) c->countdown = 0.0f;
    const float step = GrClothStepSeconds; // whatever dt was: at most one step per call

    if (iterations > GrClothMaxIterations) {
        if (!(c->warned & WarnIterations))
            LogPrintfA(LogProblem, "GrCloth: %u constraint iterations; %u used.\n", iterations,
                       GrClothMaxIterations);
        c->warned |= WarnIterations;
        iterations = GrClothMaxIterations;
    }
    // Only reported; the simulation carries on without the weights.
    if ((c->flags & GrClothSkinned) && c->weights.Count() != c->rest.Count() - c->attachedCount) {
        if (!(c->warned & WarnWeights))
            LogPrintfA(LogProblem, "GrCloth: a skinned cloth without skin weights; drawn as simulated.\n");
        c->warned |= WarnWeights;
    }
    if (divisor == 0.0f) divisor = 1e-8f;
    c->ownerTag = GrModelGetTag(model);
    uint32_t transformCount;
    const GrMatrix* t = GrModelGetPartTransforms(model, part, &transformCount);
    // The part must be this cloth's: its vertex groups are the ones the slots were checked against.
    ED_ASSERT(c->slots.Count() != 0 && c->largestSlot < transformCount, kSource, 210);
    ED_ASSERT(c->slots.Count() >= c->attachedCount, kSource, 211);
    // The first slot's transform stands for the whole cloth: it places the particles on a reset
    // and measures movement and scale.
    const GrMatrix& m = t[c->slots[0]];
    GrClothLevel& level = c->levels[c->activeLevel];
    const uint32_t count = level.count;
    bool jump = false;

    // Runs on the first step. The active level's particles go from model space to the transform's
    // space, and rest lengths, given in model units, take on its scale. The other level is not
    // touched; GrClothSetLod overwrites its positions when it becomes active.
    if (c->resetPending) {
        c->current = m;
        c->previous = m;
        c->scale = GrMatrixGetMaxScale(m);
        if (c->scale != 1.0f) ScaleRestLengths(c, c->scale);
        Vector3* prev = level.Previous();
        Vector3* cur = level.Current();
        for (uint32_t i = 0; i < count; ++i) {
            Vector3 p;
            m.TransformPoint(&p, prev[i]);
            prev[i] = p;
            cur[i] = p;
        }
        c->resetPending = 0;
        jump = true;
    }

    // Compares with the transform of the previous step, so it must come before c->current is
    // replaced. Right after a reset the difference is zero.
    const Vector3 moved = Sub(Translation(m), Translation(c->current));
    if (Dot(moved, moved) > GrClothJumpDistanceSq) {
        Vector3* prev = level.Previous();
        Vector3* cur = level.Current();
        for (uint32_t i = 0; i < count; ++i) {
            // Every particle shifts by the same amount, which keeps the cloth's shape, and equal
            // halves clear the velocity.
            prev[i] = Add(prev[i], moved);
            cur[i] = prev[i];
        }
        jump = true;
    }
    // After a jump both matrices are the new one, so no movement appears between them.
    c->previous = jump ? m : c->current;
    c->current = m;

    const float s = GrMatrixGetMaxScale(m);
    const float change = s - c->scale;
    if (change > 1e-8f || change < -1e-8f) {
        // Rest lengths already include the old scale, so only the ratio is applied: going from 2
        // to 3 multiplies them by 1.5.
        ScaleRestLengths(c, s / c->scale);
        c->scale = s;
    }

    Vector3 a = acceleration;
    const Vector3 v = Sub(Translation(c->current), Translation(c->previous));
    float length = Dot(v, v);
    MathFastSqrt(&length);
    // The length check also keeps the divisions below from dividing by zero. Without a jump, v
    // equals moved, so length is the length of moved.
    if (length > 1e-8f && !jump) {
        // Minus the reference point's velocity over the last step, over the divisor.
        const float speed = length / step;
        // Makes the cloth lag behind its model. A move of 1 unit along x in one step is a speed of
        // 30; with divisor 1 this adds -30, which the squared step time turns into a shift of
        // -1/30 unit.
        a.x += -(moved.x / length) * speed / divisor;
        a.y += -(moved.y / length) * speed / divisor;
        a.z += -(moved.z / length) * speed / divisor;
    }

    // Verlet: x' = 2x - x_prev + a h^2 into the previous block, which becomes the current one.
    const float h2 = step * step;
    const Vector3 ah2 = Mul(a, h2);
    {
        Vector3* prev = level.Previous();
        const Vector3* cur = level.Current();
        for (uint32_t i = 0; i < count; ++i) {
            const Vector3 x = cur[i];
            const Vector3 xp = prev[i];
            // Velocity is implied by the last two positions: with x = 10, a previous 9 and no
            // acceleration the result is 11. The previous value is read before it is overwritten,
            // so no third buffer is needed.
            prev[i] = {2.0f * x.x - xp.x + ah2.x, 2.0f * x.y - xp.y + ah2.y, 2.0f * x.z - xp.z + ah2.z};
        }
        // Swaps the roles without copying: the new positions become current and the former current
        // ones previous.
        level.currentHalf ^= 1;
    }

    const uint32_t attached = c->attachedCount;
    // Computed once, since the transforms do not change during the step. The assertions above
    // guarantee a slot for each attached particle and a transform for each slot.
    for (uint32_t i = 0; i < attached; ++i) t[c->slots[i]].TransformPoint(&level.world[i], level.bind[i]);

    // Fetched after the swap, so it points at the newly integrated positions.
    Vector3* x = level.Current();
    for (uint32_t r = 0; r < iterations; ++r) {
        Relax(x, level.constraints);
        Collide(c, model, x, count);
        // Comes last in each iteration to undo what Relax did to attached particles, so the next
        // pass pulls the free ones towards the pinned positions.
        if (attached) std::memcpy(x, level.world.Data(), static_cast<size_t>(attached) * 12);
    }
    // After a jump or reset the corrections made by constraints and colliders would otherwise
    // count as velocity in the next step.
    if (jump) std::memcpy(level.Previous(), x, static_cast<size_t>(count) * 12);

    // Bounds and normals are refreshed only when a step has run, and only once the positions are
    // final.
    GrClothUpdateBounds(c);
    GrClothUpdateNormals(c);
}

// While off, GrClothStep returns before it touches the countdown or the particles, so a cloth
// continues from its old state. If its model has moved more than 40 units by then, the jump
// handling carries it along.
void GrClothEnable(uint32_t enable) {
    s_enabled = enable;
}

uint32_t GrClothIsEnabled() {
    return s_enabled;
}
