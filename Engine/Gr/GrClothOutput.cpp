// GrClothOutput: what a cloth hands to the drawing side: its bounds and normals after each step,
// the dynamic-object operations through which the back end reads it, and the vertex writers.
#include "Engine/Gr/GrCloth.h"

#include "Ed/EdError.h"
#include "Engine/Gr/GrFvf.h"

#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr char kSource[] = "GrCloth";

inline Vector3 Sub(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline void AddTo(Vector3* to, const Vector3& v) {
    to->x += v.x;
    to->y += v.y;
    to->z += v.z;
}
inline Vector3 Rotate(const GrMatrix& m, const Vector3& v) {
    return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z, m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
            m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}
inline Vector3 Lerp(const Vector3& from, const Vector3& to, float f) {
    return {from.x + f * (to.x - from.x), from.y + f * (to.y - from.y), from.z + f * (to.z - from.z)};
}
inline uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline float FromBits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Scratch shared by every cloth's output, grown to the largest cloth and kept.
struct Scratch {
    Scratch() {
        skinned.SetStep(21);
        positions.SetStep(21);
        normals.SetStep(21);
    }
    Array<Vector3> skinned;
    Array<Vector3> positions;
    Array<Vector3> normals;
};

// Built on first use. One set of buffers serves all cloths, so its contents hold just for the
// OutputVertices call that filled them, and two such calls must not overlap.
Scratch& TheScratch() {
    static Scratch scratch;
    return scratch;
}

void Reserve(Array<Vector3>* a, uint32_t count) {
    if (a->Count() < count) a->Extend(count, false);
}

// Writer (T, Side): position, normal (negated on the back), T texture pairs, copied as they are.
template <uint32_t T, uint32_t Side>
class Writer final : public GrClothVertexWriter {
public:
    // Vertices are tightly packed floats, 6 + 2T of them, so T = 2 gives 10 floats or 40 bytes, of
    // which memcpy moves the last 16. texCoords holds the T pairs of each particle side by side,
    // hence the source offset of 2T floats per vertex.
    void Write(void* destination, const Vector3* positions, const Vector3* normals, const float* texCoords,
               uint32_t count) const override {
        auto* out = static_cast<float*>(destination);
        for (uint32_t i = 0; i < count; ++i) {
            out[0] = positions[i].x;
            out[1] = positions[i].y;
            out[2] = positions[i].z;
            if (Side) {
                out[3] = -normals[i].x;
                out[4] = -normals[i].y;
                out[5] = -normals[i].z;
            } else {
                out[3] = normals[i].x;
                out[4] = normals[i].y;
                out[5] = normals[i].z;
            }
            std::memcpy(out + 6, texCoords + static_cast<size_t>(i) * 2 * T, 8 * T);
            out += 6 + 2 * T;
        }
    }
};

const Writer<1, 0> s_w10;
const Writer<2, 0> s_w20;
const Writer<3, 0> s_w30;
const Writer<4, 0> s_w40;
const Writer<1, 1> s_w11;
const Writer<2, 1> s_w21;
const Writer<3, 1> s_w31;
const Writer<4, 1> s_w41;
const GrClothVertexWriter* const s_writers[2][4] = {{&s_w10, &s_w20, &s_w30, &s_w40},
                                                    {&s_w11, &s_w21, &s_w31, &s_w41}};

// The model-space box of a world-space box under a transform: every corner mapped back (a
// rotated box's two extreme corners alone need not be its extremes once mapped).
void MapBoxBack(const GrMatrix& m, const Vector3& lo, const Vector3& hi, Vector3* outLo, Vector3* outHi) {
    GrMatrix inverse;
    const bool general = (m.kind & GrMatrixNonUniform) != 0;
    if (general) {
        inverse = m;
        GrMatrixInvertGeneral(&inverse);
    }
    for (uint32_t corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of the corner number pick hi or lo for x, y and z, so corner 5 is (hi.x,
        // lo.y, hi.z).
        const Vector3 p = {corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
        Vector3 q;
        if (general)
            inverse.TransformPoint(&q, p);
        else
            m.InverseTransformPoint(&q, p);
        if (corner == 0) {
            *outLo = q;
            *outHi = q;
            continue;
        }
        if (q.x < outLo->x) outLo->x = q.x;
        if (q.y < outLo->y) outLo->y = q.y;
        if (q.z < outLo->z) outLo->z = q.z;
        if (q.x > outHi->x) outHi->x = q.x;
        if (q.y > outHi->y) outHi->y = q.y;
        if (q.z > outHi->z) outHi->z = q.z;
    }
}

} // namespace

// Returns null outside 1 to 4 texture sets or sides 0 and 1, so callers must check the result.
const GrClothVertexWriter* GrClothFindWriter(uint32_t texSets, uint32_t side) {
    if (texSets < 1 || texSets > 4 || side > 1) return nullptr;
    return s_writers[side][texSets - 1];
}

void GrClothUpdateBounds(GrCloth* c) {
    GrClothLevel& level = c->levels[c->activeLevel];
    const float inf = std::numeric_limits<float>::infinity();
    Vector3 lo = {inf, inf, inf}, hi = {-inf, -inf, -inf};
    const Vector3* x = level.Current();
    for (uint32_t i = 0; i < level.count; ++i) {
        const Vector3& p = x[i];
        if (p.x < lo.x) lo.x = p.x;
        if (p.y < lo.y) lo.y = p.y;
        if (p.z < lo.z) lo.z = p.z;
        if (p.x > hi.x) hi.x = p.x;
        if (p.y > hi.y) hi.y = p.y;
        if (p.z > hi.z) hi.z = p.z;
    }
    // With no particles the box is still inverted and infinite, which must not reach MapBoxBack;
    // the bounds are cleared instead.
    if (level.count == 0) {
        GrDynObjectClearBounds(c);
        return;
    }
    Vector3 mappedLo, mappedHi;
    MapBoxBack(c->current, lo, hi, &mappedLo, &mappedHi);
    GrDynObjectSetBounds(c, mappedLo, mappedHi);
}

void GrClothUpdateNormals(GrCloth* c) {
    ED_ASSERT(c->normals.Count() == c->previousNormals.Count(), kSource, 300);
    // The last step's normals become the previous ones that OutputVertices blends from, so this
    // must run once per step, after the new positions are in place. The array swapped in holds
    // older normals and has to be zeroed before faces are added up.
    std::swap(c->normals, c->previousNormals);
    Vector3* n = c->normals.Data();
    const uint32_t count = c->normals.Count();
    if (count) std::memset(n, 0, static_cast<size_t>(count) * 12);
    const GrClothLevel& level = c->levels[c->activeLevel];
    const Vector3* p = level.Current();
    const uint16_t* idx = c->indices[c->activeLevel].Data();
    // The front triangles only: a double-sided cloth's twins share their particles.
    const uint32_t triangles = c->frontIndexCount[c->activeLevel] / 3;
    for (uint32_t t = 0; t < triangles; ++t) {
        const uint16_t a = idx[3 * t], b = idx[3 * t + 1], d = idx[3 * t + 2];
        const Vector3 face = Cross(Sub(p[b], p[a]), Sub(p[d], p[a])); // larger triangles weigh more
        AddTo(&n[a], face);
        AddTo(&n[b], face);
        AddTo(&n[d], face);
    }
    if (c->flags & GrClothNormalize) {
        for (uint32_t i = 0; i < count; ++i) {
            // One Newton step from a bit-level first guess of 1 / sqrt(l2).
            const float l2 = n[i].x * n[i].x + n[i].y * n[i].y + n[i].z * n[i].z;
            // Halving the negated exponent gives about the inverse root: l2 = 4 (0x40800000)
            // yields 0x3F000000, exactly 0.5. For l2 = 0 the guess is large but finite, so a zero
            // normal stays zero and nothing is divided by zero.
            float y = FromBits((0xBE800000u - Bits(l2)) >> 1);
            // l2 = 2 starts from a guess of 0.75 and becomes 0.75 * (1.47 - 0.47 * 1.125), about
            // 0.706 against the true 0.7071. The two constants differ by 1, so an exact guess is
            // left as it is.
            y = y * (1.47f - 0.47f * y * y * l2);
            n[i] = {n[i].x * y, n[i].y * y, n[i].z * y};
        }
    }
}

uint32_t GrCloth::GetIndexCount() {
    return GrClothIsEnabled() ? indices[activeLevel].Count() : 0;
}

// A double-sided cloth has a second copy of its vertices, since the back needs its own negated
// normals; OutputVertices writes the fronts first and the backs behind them.
uint32_t GrCloth::GetVertexCount() {
    if (!GrClothIsEnabled()) return 0;
    return levels[activeLevel].count * (doubleSided ? 2 : 1);
}

void GrCloth::OutputVertices(uint32_t, void* vertices, uint32_t format, uint32_t indexCount, uint16_t* out,
                             const GrMatrix* palette, const GrMatrix*, uint32_t* transformed, uint32_t) {
    GrClothLevel& level = levels[activeLevel];
    const uint32_t m = level.count;
    ED_ASSERT(format == fvf && indexCount == indices[activeLevel].Count(), kSource, 400);
    ED_ASSERT(palette != nullptr, kSource, 401);
    *transformed = 1;
    ED_ASSERT(m <= rest.Count() && m == normals.Count() && m == previousNormals.Count(), kSource, 402);

    // A full step on the countdown gives f = 0, the previous state, and none left gives 1, the
    // current one; with a quarter of a step left, f = 0.75. Positions, transform and the normals
    // of level 0 share this factor so that they move together.
    const float f = 1.0f - countdown / GrClothStepSeconds;
    GrMatrix between;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
            between.m[r][k] = previous.m[r][k] + f * (current.m[r][k] - previous.m[r][k]);
    between.kind = previous.kind | current.kind;
    // An element-wise blend of two rotations is in general no rotation any more, so the general
    // inverse is needed whatever the two kinds were.
    GrMatrixInvertGeneral(&between);
    GrMatrix w;
    // w takes a simulated point back to model space under the blended transform and out again
    // through palette[0], so the cloth follows the transform it is drawn with and not the one it
    // was simulated under.
    GrMatrixMultiplyInto(&w, palette[0], between);

    Scratch& s = TheScratch();
    Reserve(&s.skinned, m);
    Reserve(&s.positions, m);
    Reserve(&s.normals, m);
    Vector3* skinned = s.skinned.Data();
    Vector3* pos = s.positions.Data();
    Vector3* nrm = s.normals.Data();

    // A level may have fewer particles than the attached count, hence the clamp. Attached
    // particles follow the palette alone; their simulated positions are not read here.
    const uint32_t attached = attachedCount < m ? attachedCount : m;
    ED_ASSERT(slots.Count() >= attached, kSource, 403);
    for (uint32_t i = 0; i < attached; ++i) {
        palette[slots[i]].TransformPoint(&skinned[i], rest[i]);
        pos[i] = skinned[i];
    }
    const Vector3* x = level.Current();
    const Vector3* xp = level.Previous();
    // A skinned cloth whose weights never came is drawn as simulated.
    const bool skin = (flags & GrClothSkinned) && weights.Count() == rest.Count() - attachedCount;
    if (!skin) {
        for (uint32_t i = attached; i < m; ++i) w.TransformPoint(&pos[i], Lerp(xp[i], x[i], f));
    } else {
        ED_ASSERT(slots.Count() >= m, kSource, 404);
        for (uint32_t i = attached; i < m; ++i) {
            palette[slots[i]].TransformPoint(&skinned[i], rest[i]);
            Vector3 sim;
            w.TransformPoint(&sim, Lerp(xp[i], x[i], f));
            // Weights exist for the free particles alone, so particle attachedCount reads
            // weights[0]. Weight 0 keeps the simulated position and 1 the skinned one.
            const float weight = weights[i - attachedCount];
            pos[i] = {sim.x + weight * (skinned[i].x - sim.x), sim.y + weight * (skinned[i].y - sim.y),
                      sim.z + weight * (skinned[i].z - sim.z)};
        }
    }
    const Vector3* n = normals.Data();
    const Vector3* np = previousNormals.Data();
    // Just level 0 blends its normals between steps; other levels use the newest ones. Rotate
    // leaves out the translation, which a direction must not pick up.
    if (activeLevel == 0)
        for (uint32_t i = 0; i < m; ++i) nrm[i] = Rotate(w, Lerp(np[i], n[i], f));
    else
        for (uint32_t i = 0; i < m; ++i) nrm[i] = Rotate(w, n[i]);

    const GrClothVertexWriter* front = GrClothFindWriter(texSets, 0);
    ED_ASSERT(front != nullptr, kSource, 405);
    front->Write(vertices, pos, nrm, texCoords.Data(), m);
    if (doubleSided) {
        const GrClothVertexWriter* back = GrClothFindWriter(texSets, 1);
        ED_ASSERT(back != nullptr, kSource, 406);
        // The backs start m vertices in, so vertexSize must equal the writer's own stride: with
        // one texture set that is 32 bytes, and 100 particles put the first back vertex at byte
        // 3200.
        back->Write(static_cast<uint8_t*>(vertices) + static_cast<size_t>(m) * vertexSize, pos, nrm,
                    texCoords.Data(), m);
    }
    if (indexCount) std::memcpy(out, indices[activeLevel].Data(), static_cast<size_t>(indexCount) * 2);
}
