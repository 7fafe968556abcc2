// GrCloud: particle clouds and the random ranges of the model effects.
#include "Engine/Gr/GrCloud.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTrans.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

constexpr char kSource[] = "GrCloud";
constexpr float kRandScale = 3.0518509e-05f; // 1 / 32767
constexpr float kTwoPi = 6.2831855f;
constexpr float kInf = std::numeric_limits<float>::infinity();

// Rotation table of the flat particles: entry i = 0.5 (cos, sin) of -22.5 degrees times i.
struct RotationTable {
    Vector3 e[16];
    // Sixteen steps of 22.5 degrees make a full turn, so four entries are a quarter turn: entry 4
    // is -90 degrees, (0, -0.5). That is why index + 4 gives the next corner of a square.
    RotationTable() {
        for (int i = 0; i < 16; ++i) {
            double a = -22.5 * i * 3.14159265358979323846 / 180.0;
            e[i] = {static_cast<float>(0.5 * std::cos(a)), static_cast<float>(0.5 * std::sin(a)), 0.0f};
        }
    }
};
const RotationTable s_rotation;

#if defined(__SSE2__)
// The four corners of a flat particle for each rotation index: entries m, m + 4, m + 8, m - 4.
struct RotationCorners {
    __m128 e[16][4];
    RotationCorners() {
        for (int m = 0; m < 16; ++m)
            for (int k = 0; k < 4; ++k) {
                const Vector3& t = s_rotation.e[(m + 4 * k) & 15];
                e[m][k] = _mm_setr_ps(t.x, t.y, t.z, 0.0f);
            }
    }
};
// Must stay below s_rotation: objects of one source file are built in the order of their
// definitions, and this constructor reads that table.
const RotationCorners s_rotationCorners;

// One vertex: a 16-byte store of (x, y, z, colour) and an 8-byte copy of (u, v).
inline void PutVertex(void* out, __m128 centre, __m128 scale, __m128 corner, __m128 mask, __m128 color,
                      const float* uv) {
    const __m128 v = _mm_add_ps(centre, _mm_mul_ps(scale, corner));
    _mm_storeu_ps(static_cast<float*>(out), _mm_or_ps(_mm_and_ps(v, mask), color));
    std::memcpy(static_cast<uint8_t*>(out) + 16, uv, 8);
}
#endif

float Rand01() {
    return static_cast<float>(std::rand()) * kRandScale;
}

void Refuse(const char* what) {
    LogPrintfA(LogProblem, "GrCloud: %s refused.\n", what);
}

// Starts inverted, so the first point sets both corners. If no particle is added the corners stay
// infinite, which Within rejects and GrCloudUpdate turns into cleared bounds.
struct Box {
    Vector3 mn{kInf, kInf, kInf};
    Vector3 mx{-kInf, -kInf, -kInf};
    void Widen(const Vector3& p) {
        if (p.x < mn.x) mn.x = p.x;
        if (p.y < mn.y) mn.y = p.y;
        if (p.z < mn.z) mn.z = p.z;
        if (p.x > mx.x) mx.x = p.x;
        if (p.y > mx.y) mx.y = p.y;
        if (p.z > mx.z) mx.z = p.z;
    }
};

bool Within(const Vector3& v, float limit) {
    return v.x >= -limit && v.x <= limit && v.y >= -limit && v.y <= limit && v.z >= -limit && v.z <= limit;
}

// Nearest integer (ties to even, as MathRoundU) of a value clamped to 0..4,194,303, for table
// and frame lookups. The conversion rounds in the FPU's default mode.
inline uint32_t RoundIndex(float f) {
    if (!(f > 0.0f)) return 0;
    if (f > 4194303.0f) f = 4194303.0f;
#if defined(__SSE__)
    return static_cast<uint32_t>(_mm_cvtss_si32(_mm_set_ss(f)));
#else
    // Near 1.5 * 2^23 neighbouring floats are 1 apart, so the addition itself rounds: 2.5 comes
    // back as 2. The clamp keeps the sum below 2^24, where the spacing would double, and volatile
    // stops the compiler from cancelling the two operations.
    volatile float shifted = f + 12582912.0f; // 1.5 * 2^23: the sum keeps no fraction
    return static_cast<uint32_t>(shifted - 12582912.0f);
#endif
}

// n mod d for n below 2^28 and d up to 4096 by one multiplication: m = 2^40 / d rounded up.
struct Modulo {
    uint64_t m;
    uint32_t d;
    explicit Modulo(uint32_t divisor) : m((uint64_t{1} << 40) / divisor + 1), d(divisor) {}
    // With d = 3 and n = 10 the product shifted right by 40 is 3, the quotient, and 10 - 3 * 3
    // leaves 1. The real division sits in the constructor, which OutputVertices runs once per call
    // and not for each particle.
    uint32_t Of(uint32_t n) const { return n - static_cast<uint32_t>((n * m) >> 40) * d; }
};

// Longest particle life and the table length and rate that go with it.
float LongestLife(const GrCloud& c) {
    return c.lifetime.min + c.lifetime.extent;
}
uint32_t TableLength(float life) {
    // Sixty entries a second plus one for the end of life: 0.5 seconds gives 31. The limit is
    // compared as float, before the cast, since a very long life would not fit the integer.
    float n = std::floor(life * 60.0f) + 1.0f;
    return n >= static_cast<float>(GrCloudMaxTableEntries) ? GrCloudMaxTableEntries : static_cast<uint32_t>(n);
}

GrCloud* Lookup(HGrCloud h) {
    GrDynObject* o = GrObjectFromHandleAs<GrDynObject>(GrKindDynamic, h);
    auto* c = dynamic_cast<GrCloud*>(o);
    ED_ASSERT(c != nullptr, kSource, 100);
    return c;
}

void ReleaseMesh(GrCloudEmitter& e) {
    if (e.mesh) e.mesh->Release();
    e.mesh = nullptr;
    e.meshPartCount = 0;
}

// Room for the particles the emitters keep alive, without limiting them.
void ReserveRoom(GrCloud& c) {
    float life = LongestLife(c);
    uint32_t room = c.particles.Count();
    for (const GrCloudEmitter& e : c.emitters) {
        // A life of 2 seconds at one particle every 0.5 gives 4 + 1 = 5 alive at once. An emitter
        // counts for at most 128 here, and the comparison comes before the cast so a tiny interval
        // cannot overflow it; Emit still extends the array beyond this when needed.
        float per = std::floor(life / e.interval) + 1.0f;
        room += per >= 128.0f ? 128u : static_cast<uint32_t>(per);
        if (room >= GrCloudMaxParticles) break;
    }
    if (room > GrCloudMaxParticles) room = GrCloudMaxParticles;
    if (room > c.particles.Capacity()) c.particles.Reallocate(room, c.particles.Count());
}

// Candidate positions of a mesh emitter: the vertices of one random part of its model, placed by
// the part's current transforms, as position and normal.
void CollectCandidates(GrCloud& c, const GrCloudEmitter& e) {
    c.candidates.Truncate(0);
    if (!e.mesh || !e.meshPartCount) return;
    uint32_t part = static_cast<uint32_t>(std::rand()) % e.meshPartCount;
    if (part >= e.mesh->parts.Count()) return; // the part list names more parts than the model has
    GrIdObject* geometry = GrModelGetPartGeometry(e.mesh, part);
    if (!geometry || geometry->Kind() != GrKindGeoset) return;
    GrGeoset* set = GrGeosetFromObject(geometry);
    uint32_t count = 0, fvf = 0;
    const void* source = DdiVertexDataGet(GrGeosetGetVertexDataId(set), &count, &fvf);
    if (!source || !count || !(fvf & GrFvfPosition)) return;
    uint32_t matrixCount = 0;
    const GrMatrix* matrices = GrModelGetPartTransforms(e.mesh, part, &matrixCount);
    // Six floats a vertex, position then normal, the layout BuildParticle indexes with k * 6.
    // OutputVertices borrows the same array for its depths, so nothing may rely on it from one
    // call to the next.
    c.candidates.Extend(count * 6, false);
    const uint32_t wanted = GrFvfPosition | GrFvfNormal;
    if (matrixCount)
        ConvertFvf(c.candidates.Data(), 0, wanted, source, fvf, count, matrices, matrixCount, 1);
    else
        ConvertFvf(c.candidates.Data(), 0, wanted, source, fvf, count, nullptr, 0, 0);
}

// The emitter's path between its last emission and now: a cubic through both positions with
// both velocities as tangents.
struct Path {
    Vector3 p0, t0, c2, c3;
    float dt;
    Vector3 At(float f) const {
        Vector3 r;
        r.x = p0.x + (t0.x + (c2.x + c3.x * f) * f) * f;
        r.y = p0.y + (t0.y + (c2.y + c3.y * f) * f) * f;
        r.z = p0.z + (t0.z + (c2.z + c3.z * f) * f) * f;
        return r;
    }
    Vector3 Velocity(float f) const {
        Vector3 r;
        r.x = (t0.x + (2.0f * c2.x + 3.0f * c3.x * f) * f) / dt;
        r.y = (t0.y + (2.0f * c2.y + 3.0f * c3.y * f) * f) / dt;
        r.z = (t0.z + (2.0f * c2.z + 3.0f * c3.z * f) * f) / dt;
        return r;
    }
};

void BuildParticle(GrCloud& c, const GrCloudEmitter& e, const Path& path, float f, GrCloudParticle* p) {
    const Vector3 a{e.transform.m[0][0], e.transform.m[0][1], e.transform.m[0][2]};
    const Vector3 b{e.transform.m[1][0], e.transform.m[1][1], e.transform.m[1][2]};
    Vector3 offset{0, 0, 0};
    Vector3 position = path.At(f);
    const uint32_t candidateCount = c.candidates.Count() / 6;
    if (e.shape == GrCloudMesh && candidateCount) {
        uint32_t k = static_cast<uint32_t>(std::rand()) % candidateCount;
        const float* v = &c.candidates[k * 6];
        position = {v[0], v[1], v[2]};
        if (!GrRandomRangeIsZero(e.shapeRange)) {
            GrRandomRangeVector(&offset, e.shapeRange);
            // The offset is turned to the side the vertex normal points to, so particles start
            // outside the surface: with normal (0, 1, 0), offset (1, -2, 0) becomes (-1, 2, 0).
            if (offset.x * v[3] + offset.y * v[4] + offset.z * v[5] < 0.0f) offset = GrV3Scale(offset, -1.0f);
        }
    } else if (!GrRandomRangeIsZero(e.shapeRange)) {
        switch (e.shape) {
        case GrCloudRing: {
            float angle = static_cast<float>(std::rand()) * kTwoPi / 32767.0f;
            float r = GrRandomRangeValue(e.shapeRange);
            offset = GrV3Scale(GrV3Add(GrV3Scale(a, std::cos(angle)), GrV3Scale(b, std::sin(angle))), r);
            break;
        }
        case GrCloudLine:
            offset = GrV3Scale(a, GrRandomRangeValue(e.shapeRange));
            break;
        case GrCloudMesh:
            break; // no candidates: on the path
        case GrCloudRectangle: {
            float u = (Rand01() - 0.5f) * 2.0f;
            float w = (Rand01() - 0.5f) * 2.0f;
            // The range is read as two half sides here, not as a span to draw from: set from {1,
            // 3}, the rectangle reaches 3 either way along a and 1 along b.
            offset = GrV3Add(GrV3Scale(a, u * (e.shapeRange.min + e.shapeRange.extent)),
                             GrV3Scale(b, w * e.shapeRange.min));
            break;
        }
        case GrCloudBall:
            GrRandomRangeVector(&offset, e.shapeRange);
            break;
        default:
            ED_ASSERT(false, kSource, 300); // shapes are checked when the emitter is added
        }
    }
    p->position = GrV3Add(position, offset);

    Vector3 v = e.baseVelocity;
    if (!GrRandomRangeIsZero(e.pathFactor)) v = GrV3Mad(v, path.Velocity(f), GrRandomRangeValue(e.pathFactor));
    if (!GrRandomRangeIsZero(e.outwardSpeed)) v = GrV3Mad(v, offset, GrRandomRangeValue(e.outwardSpeed));
    if (!GrRandomRangeIsZero(e.randomVelocity)) {
        Vector3 r;
        GrRandomRangeVector(&r, e.randomVelocity);
        v = GrV3Add(v, r);
    }
    p->velocity = v;
    p->inverseMass = 1.0f / GrRandomRangeValue(e.mass);
    p->age = 0.0f;
    p->lifetime = GrRandomRangeValue(c.lifetime);
    // Gravity acts the same on all masses, while the force is divided by the mass. The sum is
    // stored per particle because Collide may change it for one particle alone.
    p->acceleration = GrV3Mad(c.gravity, c.force, p->inverseMass);
    p->rotation = static_cast<uint32_t>(std::rand()) & 15u;
}

// Takes away the part of v along n, which needs n to have unit length: (3, -4, 0) with n = (0, 1,
// 0) becomes (3, 0, 0).
inline Vector3 RemoveComponent(const Vector3& v, const Vector3& n) {
    return GrV3Mad(v, n, -GrV3Dot(n, v));
}

// Collision of a moved particle (old position o, old velocity u) with the planes; false when a
// plane removes it.
bool Collide(const GrCloud& c, GrCloudParticle& p, Vector3 o, Vector3 u, float t) {
    for (const GrCloudPlane& pl : c.planes) {
        const Vector3& n = pl.normal;
        float d1 = GrV3Dot(n, p.position) + pl.offset;
        if (d1 > 0.0f) continue;
        float d0 = GrV3Dot(n, o) + pl.offset;
        if (d0 <= 0.0f) continue;
        if (pl.kind == GrCloudKill) return false;
        // Share of the step before the contact: 3 in front and 1 behind gives 3 / (3 + 1) = 0.75.
        // The divisor is above 0 because d0 > 0 and d1 <= 0 at this point.
        float f = d0 / (d0 - d1);
        p.position = GrV3Add(GrV3Scale(o, 1.0f - f), GrV3Scale(p.position, f));
        p.velocity = GrV3Add(GrV3Scale(u, 1.0f - f), GrV3Scale(p.velocity, f));
        if (GrV3Dot(n, GrV3Add(p.position, p.velocity)) + pl.offset > 0.0f) {
            p.velocity = RemoveComponent(p.velocity, n);
            u = RemoveComponent(u, n);
            p.acceleration = RemoveComponent(p.acceleration, n);
        }
        switch (pl.kind) {
        case GrCloudBounce:
            // Subtracting the normal part twice mirrors the velocity: (1, -2, 0) on a floor with n
            // = (0, 1, 0) becomes (1, 2, 0).
            p.velocity = GrV3Mad(p.velocity, n, -2.0f * GrV3Dot(n, p.velocity));
            u = GrV3Mad(u, n, -2.0f * GrV3Dot(n, u));
            break;
        case GrCloudDamp:
            break;
        case GrCloudStop:
            p.velocity = u = p.acceleration = {0, 0, 0};
            // Goes on with the next plane, not merely out of the switch, so this plane leaves the
            // particle at the contact point without damping or further travel.
            continue;
        default:
            ED_ASSERT(false, kSource, 310); // kinds are checked when the planes are set
        }
        p.velocity = GrV3Mad(p.velocity, p.velocity, -pl.damping);
        u = GrV3Mad(u, u, -pl.damping);
        // The rest of the step is travelled with the new velocity: contact at f = 0.75 in a step
        // of 0.04 seconds leaves 0.01 seconds.
        p.position = GrV3Mad(p.position, p.velocity, (1.0f - f) * t);
    }
    return true;
}

// Steps particles `first` to the last by t seconds, from the last down; the dead are replaced by
// the last particle. Survivors widen the box.
void StepParticles(GrCloud& c, uint32_t first, float t, Box& box) {
    const float drag = c.drag;
    const bool withPlanes = c.planes.Count() != 0;
    // Going down means that the last particle, moved into a freed slot, has already been stepped
    // and has widened the box; going up would skip it. When the dead one is itself the last, it is
    // copied onto itself and dropped.
    for (uint32_t i = c.particles.Count(); i-- > first;) {
        GrCloudParticle& p = c.particles[i];
        p.age += t;
        if (p.age > p.lifetime) {
            p = c.particles.Last();
            c.particles.RemoveLast();
            continue;
        }
        const Vector3 o = p.position, u = p.velocity;
        Vector3 dv = GrV3Scale(GrV3Mad(p.acceleration, p.velocity, -drag), t);
        // Half of the velocity change is applied to the move, which is exact for constant
        // acceleration: from rest at -10 for 0.1 seconds, dv is -1 and the particle moves -0.05.
        p.position = GrV3Mad(p.position, GrV3Mad(p.velocity, dv, 0.5f), t);
        p.velocity = GrV3Add(p.velocity, dv);
        if (withPlanes && !Collide(c, p, o, u, t)) {
            p = c.particles.Last();
            c.particles.RemoveLast();
            continue;
        }
        box.Widen(p.position);
    }
}

void Emit(GrCloud& c, GrCloudEmitter& e, float dt, Box& box) {
    float acc = e.accumulator + dt;
    if (acc < e.interval) {
        e.accumulator = acc;
        return;
    }
    const Vector3 p1{e.transform.m[0][3], e.transform.m[1][3], e.transform.m[2][3]};
    const Vector3 v1 = GrV3Scale(GrV3Sub(p1, e.previousPosition), 1.0f / dt);
    // Done once for the batch, so all mesh particles of this emission come from the same random
    // part. Other shapes empty the list, which may hold another emitter's vertices.
    if (e.shape == GrCloudMesh) CollectCandidates(c, e);
    else c.candidates.Truncate(0);

    Path path;
    path.dt = dt;
    path.p0 = e.previousPosition;
    path.t0 = GrV3Scale(e.previousVelocity, dt);
    const Vector3 t1 = GrV3Scale(v1, dt);
    const Vector3 d = GrV3Sub(p1, path.p0);
    // These coefficients make the curve end at p1 with tangent t1, as t0 + c2 + c3 = d. With d =
    // 1, t0 = 0 and t1 = 1 they are 2 and -1: At(1) gives 2 - 1 = 1 and the slope there is 4 - 3 =
    // 1.
    path.c2 = GrV3Sub(GrV3Sub(GrV3Scale(d, 3.0f), GrV3Scale(path.t0, 2.0f)), t1);
    path.c3 = GrV3Add(GrV3Add(GrV3Scale(d, -2.0f), path.t0), t1);

    // Particles that would be dead already are skipped.
    const float life = LongestLife(c);
    if (acc > life) {
        // Whole intervals are removed so the rhythm stays: with acc = 5, a life of 2 and an
        // interval of 0.5, six are skipped and acc becomes 2.
        double skip = std::nearbyint((static_cast<double>(acc) - life) / e.interval);
        acc = static_cast<float>(static_cast<double>(acc) - skip * e.interval);
    }
    while (acc >= e.interval) {
        if (c.particles.Count() >= GrCloudMaxParticles) {
            // Full: the rest of this emission is dropped, keeping the emitter's rhythm.
            const double n = std::floor(static_cast<double>(acc) / e.interval);
            acc = static_cast<float>(std::fmod(static_cast<double>(acc), e.interval));
            if (!c.dropped)
                LogPrintfA(LogProblem, "GrCloud: particle limit of %u reached, further particles dropped.\n",
                           GrCloudMaxParticles);
            c.dropped += n >= 4e9 - c.dropped ? 0 : static_cast<uint32_t>(n);
            break;
        }
        acc -= e.interval;
        // acc is now the time since this particle's birth. With dt = 0.1, an interval of 0.04 and
        // nothing carried over, acc is 0.06 and f = 0.4, then 0.02 and 0.8, and 0.02 is carried
        // into the next call.
        float f = (dt - acc) / dt;
        const uint32_t index = c.particles.Count();
        c.particles.Extend(index + 1, false);
        // The address is taken after Extend, which may move the array.
        BuildParticle(c, e, path, f, &c.particles[index]);
        // Steps the newborn alone through the time left since its birth. It may die in this, by
        // age or on a plane, in which case its slot is free again for the next one.
        StepParticles(c, index, acc, box);
    }
    e.accumulator = acc;
    e.previousPosition = p1;
    e.previousVelocity = v1;
}

// Quicksort on the middle element, deepest first; depths travel with their particles.
void SortByDepth(GrCloudParticle* p, float* depth, int32_t lo, int32_t hi) {
    while (lo < hi) {
        const float pivot = depth[lo + (hi - lo) / 2];
        int32_t i = lo, j = hi;
        while (i <= j) {
            while (i < hi && depth[i] > pivot) ++i;
            while (j > lo && depth[j] < pivot) --j;
            if (i <= j) {
                if (i != j) {
                    GrCloudParticle tp = p[i];
                    p[i] = p[j];
                    p[j] = tp;
                    float td = depth[i];
                    depth[i] = depth[j];
                    depth[j] = td;
                }
                ++i;
                --j;
            }
        }
        // Recurse into the smaller side, loop on the larger.
        if (j - lo < hi - i) {
            // The smaller side is at most half the range, so the stack depth stays near log2 of
            // the particle count even when the splits are bad.
            SortByDepth(p, depth, lo, j);
            lo = i;
        } else {
            SortByDepth(p, depth, i, hi);
            hi = j;
        }
    }
}

Color32 Halve(Color32 c) {
    // Shifts all four bytes at once; the mask drops the bit a byte would receive from its upper
    // neighbour. 0xFF804020 shifts to 0x7FC02010 and is masked to 0x7F402010.
    return (c >> 1) & 0x7F7F7F7Fu;
}

// Samples keys (times, values) into n entries, entry j at j / rate seconds: walks a previous and
// a next key (past the last key both are the last one) and blends them by the linear factor
// (0 when the keys do not advance in time, 1 at or past the next key).
template <class T, class Blend>
void SampleKeys(T* table, uint32_t n, float rate, uint32_t count, const float* times, const T* values,
                Blend blend) {
    // times must ascend and count be at least 1. Before the first key both sides are values[0], so
    // the weight does not matter there.
    float prevTime = 0.0f, nextTime = times[0];
    T prev = values[0], next = values[0];
    uint32_t nextIndex = 0;
    const float step = rate > 0.0f ? 1.0f / rate : 0.0f;
    float s = 0.0f;
    for (uint32_t j = 0; j < n; ++j, s += step) {
        // A loop, since one step can pass several keys. With keys 0 and 10 at 0 and 1 seconds and
        // rate 4, entry 1 has s = 0.25, moves on to the second key and blends a quarter of the
        // way, to 2.5.
        while (s > nextTime) {
            prevTime = nextTime;
            prev = next;
            if (nextIndex + 1 >= count) break;
            ++nextIndex;
            nextTime = times[nextIndex];
            next = values[nextIndex];
        }
        const float w = !(nextTime > prevTime) ? 0.0f
                        : s >= nextTime        ? 1.0f
                                               : (s - prevTime) / (nextTime - prevTime);
        table[j] = blend(prev, next, w);
    }
}

struct OutVertex {
    float x, y, z;
    Color32 color;
    float u, v;
};
static_assert(sizeof(OutVertex) == 24, "format 0x109");

} // namespace

// ---- Random ranges ----------------------------------------------------------------------------

bool GrEffectValuesOk(const float* values, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (!(values[i] >= -GrEffectMaxValue && values[i] <= GrEffectMaxValue)) return false;
    return true;
}

// Writes nothing unless both values pass, so a refused call leaves the old range. {2, 5} is stored
// as min 2 and extent 3.
bool GrRandomRangeSet(GrRandomRange* range, const float minMax[2]) {
    if (!GrEffectValuesOk(minMax, 2) || minMax[0] > minMax[1]) return false;
    range->min = minMax[0];
    range->extent = minMax[1] - minMax[0];
    return true;
}

float GrRandomRangeValue(const GrRandomRange& r) {
    if (r.extent == 0.0f) return r.min;
    return r.min + static_cast<float>(std::rand()) * r.extent * kRandScale;
}

bool GrRandomRangeIsZero(const GrRandomRange& r) {
    return r.min == 0.0f && r.extent == 0.0f;
}

void GrRandomRangeVector(Vector3* out, const GrRandomRange& r) {
    if (r.min == 0.0f) {
        if (r.extent == 0.0f) {
            *out = {0, 0, 0};
            return;
        }
        const float e = r.extent, twice = 2.0f * r.extent, limit = e * e;
        Vector3 v;
        // Draws from the cube around the ball until a point falls inside, which spreads points
        // evenly through the volume; about 52 percent of draws are kept, so two rounds are usual.
        do {
            v.x = static_cast<float>(std::rand()) * twice / 32767.0f - e;
            v.y = static_cast<float>(std::rand()) * twice / 32767.0f - e;
            v.z = static_cast<float>(std::rand()) * twice / 32767.0f - e;
        } while (!(GrV3Dot(v, v) <= limit));
        *out = v;
        return;
    }
    Vector3 v;
    float len2;
    do {
        v.x = static_cast<float>(std::rand()) * 2.0f / 32767.0f - 1.0f;
        v.y = static_cast<float>(std::rand()) * 2.0f / 32767.0f - 1.0f;
        v.z = static_cast<float>(std::rand()) * 2.0f / 32767.0f - 1.0f;
        len2 = GrV3Dot(v, v);
    } while (!(len2 > 0.0f && len2 <= 1.0f));
    // With a min other than 0 the draw supplies just a direction, and the length comes from the
    // range. The loop above refuses a zero vector because of the division that follows.
    float len = len2;
    MathFastSqrt(&len);
    *out = GrV3Scale(v, GrRandomRangeValue(r) / len);
}

// ---- Shared by the model effects --------------------------------------------------------------

void GrEffectSampleColors(Color32* table, uint32_t n, float rate, uint32_t count, const float* times,
                          const Color32* colors) {
    SampleKeys(table, n, rate, count, times, colors, [](Color32 prev, Color32 next, float w) {
        Color32 out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            float v = (1.0f - w) * static_cast<float>((prev >> shift) & 0xFF) +
                      w * static_cast<float>((next >> shift) & 0xFF);
            uint32_t channel = v >= 255.0f ? 255u : v > 0.0f ? static_cast<uint32_t>(v) : 0u;
            out |= channel << shift;
        }
        return out;
    });
}

void GrEffectViewToWorld(Vector3* out, const GrMatrix& view, float x, float y, float z) {
    ED_ASSERT((view.kind & (GrMatrixScaled | GrMatrixNonUniform)) != (GrMatrixScaled | GrMatrixNonUniform),
              kSource, 500);
    Vector3 r;
    // Multiplies by the transpose, which inverts a pure rotation; the translation is left out, so
    // this suits directions and not points.
    r.x = view.m[0][0] * x + view.m[1][0] * y + view.m[2][0] * z;
    r.y = view.m[0][1] * x + view.m[1][1] * y + view.m[2][1] * z;
    r.z = view.m[0][2] * x + view.m[1][2] * y + view.m[2][2] * z;
    if (view.kind & GrMatrixScaled) {
        // For a uniform scale s the transpose is s squared times the inverse, so at scale 2 the
        // result is divided by 4. The squared length of one column is enough because the scale is
        // the same along all axes.
        float s2 = view.m[0][0] * view.m[0][0] + view.m[1][0] * view.m[1][0] + view.m[2][0] * view.m[2][0];
        r = GrV3Scale(r, 1.0f / s2);
    }
    *out = r;
}

// ---- Clouds -----------------------------------------------------------------------------------

GrCloud::GrCloud(uint32_t slot) : GrDynObject(slot) {
    // The colour table must not be empty: OutputVertices takes Count() - 1 as its last index and
    // GrCloudSetSizeKeys reads colors[0].
    colors.Add(0xFFFFFFFFu);
}

GrCloud::~GrCloud() {
    if (shared) shared->Release();
    delete frames;
    for (GrCloudEmitter& e : emitters) ReleaseMesh(e);
}

uint32_t GrCloud::GetVertexCount() {
    return particles.Count() * ((flags & GrCloudQuads) ? 4 : 3);
}

uint32_t GrCloud::GetIndexCount() {
    return (flags & GrCloudQuads) ? particles.Count() * 6 : 0;
}

void GrCloud::OutputVertices(uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount,
                             uint16_t* indices, const GrMatrix* palette, const GrMatrix* view,
                             uint32_t* transformed, uint32_t extra) {
    ED_ASSERT(fvf == GrCloudFvf, kSource, 200);
    ED_ASSERT(vertexCount == GetVertexCount() && indexCount == GetIndexCount(), kSource, 201);
    *transformed = 1;
    const uint32_t count = particles.Count();
    if (!count) return;
    const GrMatrix& m = palette[0];

    if (extra & GrCloudSortMask) {
        // depth = position . (M^T . third view row)
        const float* r = view->m[2];
        // Taking the view row through the cloud's matrix once saves transforming each particle.
        // Both translations are left out, as they shift all depths alike and do not change the
        // order.
        Vector3 d{m.m[0][0] * r[0] + m.m[1][0] * r[1] + m.m[2][0] * r[2],
                  m.m[0][1] * r[0] + m.m[1][1] * r[1] + m.m[2][1] * r[2],
                  m.m[0][2] * r[0] + m.m[1][2] * r[1] + m.m[2][2] * r[2]};
        candidates.Truncate(0);
        candidates.Extend(count, false);
        float* depth = candidates.Data();
        for (uint32_t i = 0; i < count; ++i) depth[i] = GrV3Dot(particles[i].position, d);
        SortByDepth(particles.Data(), depth, 0, static_cast<int32_t>(count) - 1);
        candidates.Truncate(0);
    }

    // Corners are built in world directions and not passed through m, so the cloud's scale has to
    // be applied to them separately. It is read from the first row, which is enough when the scale
    // is uniform.
    const float s = std::sqrt(m.m[0][0] * m.m[0][0] + m.m[0][1] * m.m[0][1] + m.m[0][2] * m.m[0][2]);
    const uint32_t colorLast = colors.Count() - 1;
    const uint32_t sizeCount = sizes.Count();
    const Color32* colorTable = colors.Data();
    const float* sizeTable = sizes.Data();
    const bool halve = (extra & GrEffectHalveColor) != 0;
    auto* out = static_cast<OutVertex*>(vertices);
    const GrCloudParticle* ps = particles.Data();

    // Corner directions (before the particle size) shared by every particle of the view.
    Vector3 corner[4]{};
    float cornerUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    uint32_t cornerCount = 4;
    const bool flat = (flags & GrCloudFlat) != 0;
    if (flags & GrCloudQuads) {
        if (!flat) {
            const float h = 0.5f * s;
            GrEffectViewToWorld(&corner[0], *view, -h, h, 0);
            GrEffectViewToWorld(&corner[1], *view, h, h, 0);
            GrEffectViewToWorld(&corner[2], *view, h, -h, 0);
            GrEffectViewToWorld(&corner[3], *view, -h, -h, 0);
        }
    } else {
        // The triangle covers what the quad would show: at v = 0, height 0.5 s, it spans u from 0
        // to 1, and at v = 1, height -0.5 s, from -0.5 to 1.5. The unit texture square lands on
        // the same spot, with three vertices and no indices instead of four and six.
        cornerCount = 3;
        GrEffectViewToWorld(&corner[0], *view, 0, 1.5f * s, 0);
        GrEffectViewToWorld(&corner[1], *view, s, -0.5f * s, 0);
        GrEffectViewToWorld(&corner[2], *view, -s, -0.5f * s, 0);
        const float tri[3][2] = {{0.5f, -1.0f}, {1.5f, 1.0f}, {-0.5f, 1.0f}};
        std::memcpy(cornerUv, tri, sizeof tri);
    }

#if defined(__SSE2__)
    const __m128 col[4] = {_mm_setr_ps(m.m[0][0], m.m[1][0], m.m[2][0], 0.0f),
                           _mm_setr_ps(m.m[0][1], m.m[1][1], m.m[2][1], 0.0f),
                           _mm_setr_ps(m.m[0][2], m.m[1][2], m.m[2][2], 0.0f),
                           _mm_setr_ps(m.m[0][3], m.m[1][3], m.m[2][3], 0.0f)};
    const __m128 xyzMask = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    __m128 cornerV[4];
    for (int j = 0; j < 4; ++j) cornerV[j] = _mm_setr_ps(corner[j].x, corner[j].y, corner[j].z, 0.0f);
    const bool quads = cornerCount == 4;
#endif
    const float* frameUv = frames ? frames->uv.Data() : nullptr;
    const float frameRate = frames ? frames->rate : 0.0f;
    const uint32_t firstCell = frames ? frames->firstCell : 0;
    const Modulo frameCount(frames ? frames->count : 1);
    const float rate = tableRate;
    // Flat particles take their corners from the rotation table, scaled by s.
    const float flatScale = flat ? s : 1.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const GrCloudParticle& p = ps[i];
        // A rate of 0 means a single colour, entry 0. Otherwise age 0.25 at rate 60 reads entry
        // 15; the clamps on both tables catch ages that round past the end.
        uint32_t entry = rate != 0.0f ? RoundIndex(p.age * rate) : 0;
        if (entry > colorLast) entry = colorLast;
        float sz = size;
        if (sizeCount) sz = sizeTable[entry < sizeCount ? entry : sizeCount - 1];
        Color32 color = colorTable[entry];
        if (halve) color = Halve(color);
        const float* uv = &cornerUv[0][0];
        if (frameUv) uv = frameUv + frameCount.Of(RoundIndex(frameRate * p.age) + firstCell) * 8;
        const Vector3& q = p.position;
#if defined(__SSE2__)
        const __m128* k = cornerV;
        if (flat) {
            k = s_rotationCorners.e[p.rotation & 15];
            sz *= flatScale;
        }
        const __m128 c =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(col[0], _mm_set1_ps(q.x)), _mm_mul_ps(col[1], _mm_set1_ps(q.y))),
                       _mm_add_ps(_mm_mul_ps(col[2], _mm_set1_ps(q.z)), col[3]));
        const __m128 colorLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, static_cast<int>(color)));
        const __m128 scale = _mm_set1_ps(sz);
        PutVertex(out, c, scale, k[0], xyzMask, colorLane, uv);
        PutVertex(out + 1, c, scale, k[1], xyzMask, colorLane, uv + 2);
        PutVertex(out + 2, c, scale, k[2], xyzMask, colorLane, uv + 4);
        if (quads) {
            PutVertex(out + 3, c, scale, k[3], xyzMask, colorLane, uv + 6);
            out += 4;
        } else {
            out += 3;
        }
#else
        const Vector3* k[4] = {&corner[0], &corner[1], &corner[2], &corner[3]};
        if (flat) {
            const Vector3* t = s_rotation.e;
            const uint32_t r = p.rotation;
            k[0] = &t[r & 15];
            k[1] = &t[(r + 4) & 15];
            k[2] = &t[(r + 8) & 15];
            k[3] = &t[(r - 4) & 15];
            sz *= flatScale;
        }
        const Vector3 c{m.m[0][0] * q.x + m.m[0][1] * q.y + m.m[0][2] * q.z + m.m[0][3],
                        m.m[1][0] * q.x + m.m[1][1] * q.y + m.m[1][2] * q.z + m.m[1][3],
                        m.m[2][0] * q.x + m.m[2][1] * q.y + m.m[2][2] * q.z + m.m[2][3]};
        for (uint32_t j = 0; j < cornerCount; ++j, ++out) {
            out->x = c.x + sz * k[j]->x;
            out->y = c.y + sz * k[j]->y;
            out->z = c.z + sz * k[j]->z;
            out->color = color;
            out->u = uv[j * 2];
            out->v = uv[j * 2 + 1];
        }
#endif
    }
    if (flags & GrCloudQuads) {
        uint32_t i = 0;
#if defined(__SSE2__)
        // Four particles (24 indices) at a time: three 8-index patterns advanced by 16.
        __m128i a = _mm_setr_epi16(0, 1, 3, 3, 1, 2, 4, 5);
        // A particle gives b, b + 1, b + 3, b + 3, b + 1, b + 2, and four of them fill three
        // registers: the second starts with 4, 5 at the end of the first register and goes on here
        // with 7, 7, 5, 6. Four particles have 16 vertices, hence the step.
        __m128i b = _mm_setr_epi16(7, 7, 5, 6, 8, 9, 11, 11);
        __m128i c = _mm_setr_epi16(9, 10, 12, 13, 15, 15, 13, 14);
        const __m128i step = _mm_set1_epi16(16);
        for (; i + 4 <= count; i += 4, indices += 24) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(indices), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(indices + 8), b);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(indices + 16), c);
            a = _mm_add_epi16(a, step);
            b = _mm_add_epi16(b, step);
            c = _mm_add_epi16(c, step);
        }
#endif
        // b, b+1, b+3, b+3, b+1, b+2 as one 8-byte and one 4-byte store.
        for (; i < count; ++i, indices += 6) {
            const uint64_t b = i * 4;
            // Packs the first index in the lowest bits, which are stored first on a little-endian
            // machine: particle 2 has b = 8 and gives 8, 9, 11, 11, then 9, 10. With SSE2 this
            // loop takes the up to three particles the wide one leaves over.
            const uint64_t first = b | (b + 1) << 16 | (b + 3) << 32 | (b + 3) << 48;
            const uint32_t second = static_cast<uint32_t>((b + 1) | (b + 2) << 16);
            std::memcpy(indices, &first, 8);
            std::memcpy(indices + 4, &second, 4);
        }
    }
}

// The checks that can refuse come before the allocation, so a refused call has nothing to undo and
// takes no reference.
HGrCloud GrCloudCreate(uint32_t slot, const Vector3* force, float size, const Vector3* gravity, float drag,
                       const float lifetime[2], float shareFraction, HGrCloud shared, uint32_t flags) {
    ED_ASSERT(PropIsInteractive(), kSource, 10);
    GrRandomRange life;
    if (!GrRandomRangeSet(&life, lifetime) || !(life.min > 0.0f)) {
        Refuse("cloud with a particle lifetime not above 0 or out of range");
        return HGrCloud::None;
    }
    const float values[] = {force->x, force->y, force->z, gravity->x, gravity->y, gravity->z, size, drag};
    // x - x is 0 for finite numbers and NaN for infinities and NaN, so this refuses a share
    // fraction that is not finite.
    if (!GrEffectValuesOk(values, 8) || !(shareFraction - shareFraction == 0.0f)) {
        Refuse("cloud with a force, gravity, size or drag out of range");
        return HGrCloud::None;
    }
    GrCloud* sharedCloud = shared != HGrCloud::None ? Lookup(shared) : nullptr;
    if (shareFraction != 0.0f && !sharedCloud) {
        Refuse("cloud with a share fraction but no shared cloud");
        return HGrCloud::None;
    }
    if (shareFraction < 0.0f || shareFraction > 1.0f) {
        LogPrintfA(LogProblem, "GrCloud: share fraction %g clamped to 0..1.\n", shareFraction);
        shareFraction = shareFraction < 0.0f ? 0.0f : 1.0f;
    }
    auto* c = new GrCloud(slot);
    c->force = *force;
    c->gravity = *gravity;
    c->size = size;
    c->drag = drag;
    c->lifetime = life;
    if (sharedCloud) {
        c->shareFraction = static_cast<uint32_t>(std::nearbyint(shareFraction * 32767.0f));
        c->shared = sharedCloud;
        sharedCloud->AddRef();
    }
    // Flat particles take four corners from the rotation table, so the quad flag has to be on for
    // the vertex and index counts to agree.
    c->flags = (flags & GrCloudFlat) ? (flags | GrCloudQuads) : flags;
    HandleRecord* h = HandleCreate(c, "HGrCloud", HandleTagGrGeometry);
    return static_cast<HGrCloud>(reinterpret_cast<uintptr_t>(h));
}

void GrCloudClose(HGrCloud cloud) {
    HandleClose(reinterpret_cast<HandleRecord*>(cloud));
}

GrCloud* GrCloudFromHandle(HGrCloud cloud) {
    return Lookup(cloud);
}

uint32_t GrCloudAddEmitter(HGrCloud cloud, uint32_t shape, float interval, const float shapeRange[2],
                           const Vector3* baseVelocity, const float pathFactor[2], const float outwardSpeed[2],
                           const float randomVelocity[2], const float mass[2]) {
    GrCloud* c = Lookup(cloud);
    GrCloudEmitter e{};
    if (shape > GrCloudBall) {
        LogPrintfA(LogProblem, "GrCloud: emitter shape %u refused.\n", shape);
        return 0xFFFFFFFFu;
    }
    if (!(interval > 0.0f) || !GrEffectValuesOk(&interval, 1)) {
        Refuse("emitter with an interval not above 0 or out of range");
        return 0xFFFFFFFFu;
    }
    const float v[3] = {baseVelocity->x, baseVelocity->y, baseVelocity->z};
    if (!GrRandomRangeSet(&e.shapeRange, shapeRange) || !GrRandomRangeSet(&e.pathFactor, pathFactor) ||
        !GrRandomRangeSet(&e.outwardSpeed, outwardSpeed) || !GrRandomRangeSet(&e.randomVelocity, randomVelocity) ||
        !GrRandomRangeSet(&e.mass, mass) || !GrEffectValuesOk(v, 3)) {
        Refuse("emitter with a range or velocity out of range");
        return 0xFFFFFFFFu;
    }
    if (!(e.mass.min > 0.0f)) {
        Refuse("emitter with a particle mass not above 0");
        return 0xFFFFFFFFu;
    }
    e.shape = shape;
    e.interval = interval;
    // Starting with a full interval makes the first update emit at once: its first particle has
    // acc = dt, so f = 0, the start of the path.
    e.accumulator = interval;
    e.baseVelocity = *baseVelocity;
    GrMatrixIdentity(&e.transform);
    uint32_t index = c->emitters.Add(e) - 1;
    ReserveRoom(*c);
    return index;
}

void GrCloudSetEmitterTransform(HGrCloud cloud, uint32_t emitter) {
    GrCloud* c = Lookup(cloud);
    if (emitter >= c->emitters.Count()) return;
    GrCloudEmitter& e = c->emitters[emitter];
    e.transform = *GrTransGetTop(GrStackObject);
    // Until the first update the emitter has no past, so its previous position follows the
    // transform; otherwise the first path would sweep from the origin to the emitter.
    if (!c->updated) e.previousPosition = {e.transform.m[0][3], e.transform.m[1][3], e.transform.m[2][3]};
}

void GrCloudSetEmitterMesh(HGrCloud cloud, uint32_t emitter, HGrModel mesh, uint32_t count, const uint32_t* parts) {
    GrCloud* c = Lookup(cloud);
    ED_ASSERT(emitter != 0xFFFFFFFFu, kSource, 120);
    ED_ASSERT(count == 0 || parts != nullptr, kSource, 121);
    GrModel* model = mesh != HGrModel::None ? GrModelFromHandle(mesh) : nullptr;
    if (emitter >= c->emitters.Count()) return;
    if (!count) {
        Refuse("emitter mesh without parts");
        return;
    }
    GrCloudEmitter& e = c->emitters[emitter];
    // Runs even when no model is given, so mesh None with a count above 0 takes the mesh off the
    // emitter.
    ReleaseMesh(e);
    if (count > GrCloudMaxMeshParts) {
        LogPrintfA(LogProblem, "GrCloud: emitter mesh part list of %u clamped to %u.\n", count, GrCloudMaxMeshParts);
        count = GrCloudMaxMeshParts;
    }
    if (model) {
        model->AddRef();
        e.mesh = model;
        e.meshPartCount = count;
    }
}

void GrCloudSetPlanes(HGrCloud cloud, uint32_t count, const float (*planes)[4], const uint32_t* kinds,
                      const float* dampings) {
    GrCloud* c = Lookup(cloud);
    if (count > GrCloudMaxPlanes) {
        LogPrintfA(LogProblem, "GrCloud: %u collision planes refused (at most %u).\n", count, GrCloudMaxPlanes);
        return;
    }
    // The whole list is checked before the old planes are dropped, so one bad entry leaves the
    // cloud as it was. A count of 0 passes and removes the planes.
    for (uint32_t i = 0; i < count; ++i) {
        if (kinds[i] > GrCloudKill || !GrEffectValuesOk(planes[i], 4) || !GrEffectValuesOk(&dampings[i], 1)) {
            LogPrintfA(LogProblem, "GrCloud: collision plane %u of kind %u refused.\n", i, kinds[i]);
            return;
        }
    }
    c->planes.Truncate(0);
    for (uint32_t i = 0; i < count; ++i)
        c->planes.Add({{planes[i][0], planes[i][1], planes[i][2]}, planes[i][3], kinds[i], dampings[i]});
}

void GrCloudSetColorKeys(HGrCloud cloud, uint32_t count, const float* times, const Color32* colors) {
    GrCloud* c = Lookup(cloud);
    ED_ASSERT(count == 0 || (times != nullptr && colors != nullptr), kSource, 130);
    if (!count) {
        Refuse("colour table without keys");
        return;
    }
    // One colour needs no table, and rate 0 makes OutputVertices read entry 0. Once a size table
    // exists this shortcut is closed, because both tables are read with the same tableRate.
    if (count <= 1 && c->sizes.Empty()) {
        c->colors.Truncate(0);
        c->colors.Add(colors[0]);
        c->tableRate = 0.0f;
        return;
    }
    const float life = LongestLife(*c);
    const uint32_t n = TableLength(life);
    // Puts the last entry at the end of the longest life: 2 seconds give 121 entries and rate 120
    // / 2 = 60. When the length is capped the rate drops accordingly.
    c->tableRate = static_cast<float>(n - 1) / life;
    c->colors.Truncate(0);
    c->colors.Extend(n, false);
    GrEffectSampleColors(c->colors.Data(), n, c->tableRate, count, times, colors);
}

void GrCloudSetSizeKeys(HGrCloud cloud, uint32_t count, const float* times, const float* sizes) {
    GrCloud* c = Lookup(cloud);
    ED_ASSERT(count == 0 || (times != nullptr && sizes != nullptr), kSource, 140);
    if (!count) {
        Refuse("size table without keys");
        return;
    }
    if (count <= 1) {
        c->sizes.Release();
        c->size = sizes[0];
        return;
    }
    const float life = LongestLife(*c);
    const uint32_t n = TableLength(life);
    c->tableRate = static_cast<float>(n - 1) / life;
    c->sizes.Truncate(0);
    c->sizes.Extend(n, false);
    SampleKeys(c->sizes.Data(), n, c->tableRate, count, times, sizes,
               [](float prev, float next, float w) { return (1.0f - w) * prev + w * next; });
    // Colours share tableRate and so need the same length. A colour table made from keys already
    // has it, as both use the same lifetime; a single colour is spread over the new table.
    if (c->colors.Count() != n) {
        Color32 first = c->colors[0];
        c->colors.Truncate(0);
        c->colors.Extend(n, false);
        for (Color32& e : c->colors) e = first;
    }
    float largest = sizes[0];
    for (uint32_t i = 1; i < count; ++i)
        if (sizes[i] > largest) largest = sizes[i];
    // Once a table exists, size is not drawn but sets how far GrCloudUpdate widens the bounds, and
    // blends between keys do not exceed the largest key.
    c->size = largest;
}

void GrCloudSetTextureFrames(HGrCloud cloud, uint32_t columns, uint32_t rows, uint32_t firstCell, uint32_t count,
                             float rate) {
    GrCloud* c = Lookup(cloud);
    if (!columns || !rows || columns > GrCloudMaxFrameCells || rows > GrCloudMaxFrameCells || !count ||
        count > GrCloudMaxFrames || firstCell > GrCloudMaxFrameCells * GrCloudMaxFrameCells ||
        !(rate >= 0.0f && rate <= GrEffectMaxValue)) {
        LogPrintfA(LogProblem, "GrCloud: texture frames (%u x %u cells, first %u, %u frames, rate %g) refused.\n",
                   columns, rows, firstCell, count, rate);
        return;
    }
    auto* f = new GrCloudFrames{columns, rows, firstCell, count, rate, {}};
    f->uv.Extend(count * 8, false);
    const float w = 1.0f / static_cast<float>(columns), h = 1.0f / static_cast<float>(rows);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t cell = firstCell + i;
        // Cells count along rows: with 4 columns and 2 rows, cell 5 is column 1 of row 1, so left
        // = 0.25 and top = 0.5.
        const float left = static_cast<float>(cell % columns) / static_cast<float>(columns);
        const float top = static_cast<float>(cell / columns) / static_cast<float>(rows);
        const float pairs[8] = {left, top, left + w, top, left + w, top + h, left, top + h};
        std::memcpy(&f->uv[i * 8], pairs, sizeof pairs);
    }
    delete c->frames;
    c->frames = f;
    c->flags |= GrCloudQuads;
}

int GrCloudUpdate(HGrCloud cloud, void* /*context*/, float seconds, uint32_t flagCount, const uint32_t* enabled) {
    GrCloud* c = Lookup(cloud);
    c->updated = 1;
    GrPerfAdd(GrPerfClouds, c->particles.Count());
    // A pause, a backwards or a broken clock steps nothing.
    if (!(seconds > 0.0f && seconds <= GrEffectMaxValue)) return c->particles.Count() != 0;
    Box box;
    // Old particles are stepped before new ones are emitted, since Emit steps the new ones itself;
    // the other order would step those twice.
    StepParticles(*c, 0, seconds, box);
    uint32_t n = flagCount < c->emitters.Count() ? flagCount : c->emitters.Count();
    for (uint32_t i = n; i-- > 0;)
        if (enabled[i]) Emit(*c, c->emitters[i], seconds, box);
    if (Within(box.mn, 1e6f) && Within(box.mx, 1e6f)) {
        // 1.5 times the size is the distance of the triangle's top corner from its centre, the
        // furthest corner of the shapes drawn, so the box around the centres is widened by that
        // much.
        const float grow = 1.5f * c->size;
        GrDynObjectSetBounds(c, GrV3Add(box.mn, {-grow, -grow, -grow}), GrV3Add(box.mx, {grow, grow, grow}));
    } else {
        GrDynObjectClearBounds(c);
    }
    return c->particles.Count() != 0;
}

float GrCloudRemainingLife(HGrCloud cloud) {
    const GrCloud* c = Lookup(cloud);
    float longest = 0.0f;
    for (const GrCloudParticle& p : c->particles)
        if (p.lifetime - p.age > longest) longest = p.lifetime - p.age;
    return longest;
}

// Particles already out live on; the result is how long the caller must keep updating before the
// cloud is empty. Emitter indices handed out earlier are no longer valid.
float GrCloudStopEmitters(HGrCloud cloud) {
    GrCloud* c = Lookup(cloud);
    for (GrCloudEmitter& e : c->emitters) ReleaseMesh(e);
    c->emitters.Truncate(0);
    return GrCloudRemainingLife(cloud);
}
