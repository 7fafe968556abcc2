// GrGeo: geometry sets, their validation, the combiner helpers and the swept-ray queries.
#include "Engine/Gr/GrGeo.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/grint.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr char kSource[] = "GrGeo";
constexpr float kInfinity = std::numeric_limits<float>::infinity();

} // namespace

// A block of raw vertex bytes in one format, counted separately from the sets that use it:
// GrGeosetCreateShared lets several GrGeoset objects hold references to the same block.
class GrVertexData final : public GrIdObject {
public:
    GrVertexData() : GrIdObject(GrKindVertexData) { data.SetStep(256); }
    ~GrVertexData() override { GrIdObjectReleaseId(this); }
    uint32_t fvf = 0;
    uint32_t vertexCount = 0;
    Array<uint8_t> data;
};

// One set of triangles: its own 16-bit indices over vertex data it may share, plus the split of
// those vertices into groups. The vertices are stored group by group, so a group is described by a
// run length alone.
class GrGeoset final : public GrIdObject {
public:
    GrGeoset() : GrIdObject(GrKindGeoset) { indices.SetStep(128); }
    ~GrGeoset() override {
        GrIdObjectReleaseId(this);
        if (vertexData) vertexData->Release();
    }
    Array<uint16_t> indices;
    // At least 1. GrGeosetSetIndices may lower it below groupVertexCounts.Count(), so the length
    // of that array is not the number of groups in use.
    uint32_t groupCount = 1;
    // Vertices in use, counted from the start of vertexData; can be smaller than
    // vertexData->vertexCount after GrGeosetSetIndices.
    uint32_t vertexCount = 0;
    // Holds one reference, given back in the destructor.
    GrVertexData* vertexData = nullptr;
    uint32_t vertexSize = 0;
    // Run lengths as found at creation. They are not cut down when fewer vertices are used, so
    // code walking them has to clamp against vertexCount.
    Array<uint32_t> groupVertexCounts;
    // 1 to 4 for each group; 1 when the creator gave none.
    Array<uint32_t> blendCounts;
    Array<uint32_t> table;
    // Largest table entry plus one.
    uint32_t slotCount = 0;

    // The position is the lowest format bit and creation insists on it, so the returned address is
    // also the address of the vertex's position.
    const uint8_t* Vertex(uint32_t i) const { return vertexData->data.Data() + static_cast<size_t>(i) * vertexSize; }
};

namespace {

// Copies the caller's block, or takes it over: the set owns it from now on and frees it.
template <class T>
void TakeBlock(Array<T>* out, const T* block, uint32_t count, bool own) {
    out->Truncate(0);
    if (count) out->Grow(count, count);
    // The bytes are copied in both modes; ownership only decides whether the caller's block is
    // freed below. After an owning call the caller's pointer is dead.
    if (count) std::memcpy(out->Data(), block, static_cast<size_t>(count) * sizeof(T));
    if (own && block) {
        ED_ASSERT(MemSize(block) >= static_cast<uint64_t>(count) * sizeof(T), kSource, 100);
        MemFree(const_cast<T*>(block));
    }
}

// Every index below the vertex count; logs the first one that is not.
bool IndicesValid(const uint16_t* indices, uint32_t count, uint32_t vertexCount) {
    for (uint32_t i = 0; i < count; ++i) {
        // With no vertices even index 0 is refused, while an empty index list passes and its
        // pointer is not read.
        if (indices[i] >= vertexCount) {
            LogPrintfA(LogProblem, "GrGeo: index %u (%u) is beyond the %u vertices; geometry refused.\n", i,
                       indices[i], vertexCount);
            return false;
        }
    }
    return true;
}

// For the refusal paths: ownership passes with the call, not with its success, so a refused block
// has to be freed here or it would leak.
void FreeIfOwned(const void* block, uint32_t ownership, uint32_t bit) {
    if ((ownership & bit) && block) MemFree(const_cast<void*>(block));
}

// Turns a new set with its single reference into a handle; a refused set (null) becomes
// HGrGeoset::None.
HGrGeoset ToHandle(GrGeoset* g) {
    if (!g) return HGrGeoset::None;
    HandleRecord* h = HandleCreate(g, "HGrGeoset", HandleTagGrGeometry);
    g->Release(); // the handle holds the one reference now
    return static_cast<HGrGeoset>(reinterpret_cast<uintptr_t>(h));
}

// One more than the largest entry, so the result can size an array indexed by table entries: {0,
// 3, 1} gives 4, although only three slots are named.
uint32_t SlotCountOf(const Array<uint32_t>& table) {
    uint32_t slots = 0;
    for (uint32_t e : table)
        if (e + 1 > slots) slots = e + 1;
    return slots;
}

// ---- Queries -----------------------------------------------------------------------------------

struct Scratch {
    Array<Vector3> positions;
    Array<uint8_t> codes;
};

// There is one buffer for all queries, so a query has to finish with it before the next Prepare; a
// visitor that started another query would overwrite the positions it is being handed.
Scratch& GetScratch() {
    static Scratch scratch;
    return scratch;
}

// The shapes are swept along +z from the origin of the ray frame that Prepare sets up.
enum Shape { ShapeRay, ShapeCone, ShapeCylinder, ShapeSphere };

struct Query {
    Shape shape;
    float size; // slope or radius
};

// Outcode of a point against the box around the swept shape: 1 and 2 are the low and high x sides,
// 4 and 8 the same for y, 16 is behind the start and 32 beyond the depth limit. Vertices that
// share a bit all lie outside the same plane, and so does any triangle between them.
uint8_t CodeOf(const Query& q, const Vector3& p, float best) {
    uint8_t c = 0;
    if (q.shape == ShapeRay) {
        // A ray has no width, so each vertex falls on one side in x and one in y, zero counting as
        // positive. A triangle survives only if its vertices lie on both sides in both axes.
        c |= p.x < 0 ? 1 : 2;
        c |= p.y < 0 ? 4 : 8;
        if (p.z < 0) c |= 16;
        else if (p.z > best) c |= 32;
    } else if (q.shape == ShapeCone) {
        if (p.z > 0) {
            // Half-width of the cone at this depth: slope 0.5 at depth 4 gives 2. The square
            // around the circle is tested, so a corner point may pass here and be sorted out by
            // the exact test.
            float g = q.size * p.z;
            if (p.x < -g) c |= 1;
            if (p.x > g) c |= 2;
            if (p.y < -g) c |= 4;
            if (p.y > g) c |= 8;
            if (p.z > best) c |= 32;
        } else {
            c |= 16;
            // The side bits stay meaningful behind the apex: with x >= 0 and z <= 0, x - slope * z
            // is not negative, the same side of the plane x = slope * z as bit 2 in front. A
            // triangle reaching from behind to outside the cone can therefore still be ruled out.
            c |= p.x >= 0 ? 2 : 1;
            c |= p.y >= 0 ? 8 : 4;
        }
    } else {
        float r = q.size;
        // A sphere reaches its radius behind its centre and ahead of the nearest depth so far.
        float reach = q.shape == ShapeSphere ? r : 0.0f;
        if (p.x < -r) c |= 1;
        if (p.x > r) c |= 2;
        if (p.y < -r) c |= 4;
        if (p.y > r) c |= 8;
        if (p.z < -reach) c |= 16;
        else if (p.z > best + reach) c |= 32;
    }
    return c;
}

float Cross2(float ax, float ay, float bx, float by) {
    return ax * by - ay * bx;
}

// (x, y) inside the projection of the triangle on the x-y plane (either winding, edges included).
bool Inside2(const Vector3& p, const Vector3& q, const Vector3& r, float x, float y) {
    // Each value is the signed area between one edge and the point; equal signs put the point on
    // the same side of all three edges, and zero means on an edge line.
    float e0 = Cross2(q.x - p.x, q.y - p.y, x - p.x, y - p.y);
    float e1 = Cross2(r.x - q.x, r.y - q.y, x - q.x, y - q.y);
    float e2 = Cross2(p.x - r.x, p.y - r.y, x - r.x, y - r.y);
    return (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
}

Vector3 Sub(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The ray is the z axis, so a hit is the projected triangle containing (0, 0), and its depth is
// the height of the triangle's plane there.
void RayTest(const Vector3& p, const Vector3& q, const Vector3& r, float* best) {
    if (!Inside2(p, q, r, 0, 0)) return;
    float lo = std::fmin(p.z, std::fmin(q.z, r.z));
    float hi = std::fmax(p.z, std::fmax(q.z, r.z));
    Vector3 n = Cross(Sub(r, q), Sub(p, q));
    // A triangle seen edge-on has no single depth on the axis; its nearest vertex stands in for
    // it.
    float depth = lo;
    if (n.z != 0.0f) {
        // The plane n.(X - p) = 0 solved for z at x = y = 0. For p (1, -1, 2), q (-1, -1, 2), r
        // (0, 1, 4) the normal is (0, 4, -4) and the depth 2 + (-4 / -4) = 3, halfway between the
        // edge at 2 and the corner at 4.
        depth = p.z + (n.x * p.x + n.y * p.y) / n.z;
        // Rounding can put the plane's depth a hair outside the vertices' range.
        if (!(depth >= lo)) depth = lo;
        if (depth > hi) depth = hi;
    }
    if (depth < *best) *best = depth;
}

// The depth at which an edge S + t.E first meets the swept shape, from the roots of
// a.t^2 + b.t + c = 0 (the edge point on the shape's surface).
void EdgeDepth(const Vector3& s, const Vector3& e, float a, float b, float c, float* best) {
    float d = b * b - 4 * a * c;
    // Written as a negated comparison so that a NaN discriminant leaves here as well.
    if (!(d >= 0)) return;
    float sq = std::sqrt(d);
    float t0, t1;
    if (a == 0.0f) {
        // Without the square term the equation is b.t + c = 0. The sign is chosen so that sq and b
        // add up instead of cancelling: b = -4, c = 2 gives 4 / (4 + 4) = 0.5. If b is 0 too, the
        // division gives an infinity or NaN, which the range test below turns away.
        float denom = b >= 0 ? -sq - b : sq - b;
        t0 = t1 = 2 * c / denom;
    } else {
        t0 = (-b - sq) / (2 * a);
        t1 = (-b + sq) / (2 * a);
        // For a cone a is negative when the edge is steeper than the cone's side, and dividing by
        // it reverses the order of the roots.
        if (t0 > t1) std::swap(t0, t1);
    }
    // With neither root on the edge, the edge does not cross the surface and leaves the result
    // alone. With positive a the edge is inside between the roots, so the nearest point is
    // whichever end of that stretch has the smaller z, taken from the sign of e.z.
    bool in0 = t0 >= 0 && t0 <= 1, in1 = t1 >= 0 && t1 <= 1;
    float depth;
    if (in0 && in1)
        depth = e.z > 0 ? s.z + e.z * t0 : s.z + e.z * t1;
    else if (in0)
        depth = e.z >= 0 ? s.z + e.z * t0 : s.z + e.z;
    else if (in1)
        depth = e.z >= 0 ? s.z : s.z + e.z * t1;
    else
        return;
    if (depth < *best) *best = depth;
}

// Cone (slope > 0) or cylinder (radius > 0) against one triangle.
void SweptTest(const Query& qu, const Vector3& p, const Vector3& q, const Vector3& r, float* best) {
    // Squared once, so the distance comparisons below need no square root.
    const float k2 = qu.size * qu.size;
    auto inside = [&](const Vector3& v) {
        float lim = qu.shape == ShapeCone ? k2 * v.z * v.z : k2;
        return v.x * v.x + v.y * v.y <= lim;
    };
    // No point of a triangle is nearer than its nearest vertex, so a triangle whose vertices all
    // lie at or beyond the current best is dropped before the costly work. Passing this test also
    // means that best is above m from here on.
    float m = std::fmin(p.z, std::fmin(q.z, r.z));
    if (!(m < *best)) return;
    if (inside(p) && inside(q) && inside(r)) {
        *best = m;
        return;
    }
    // With the triangle not wholly inside, the first contact is either in the face or on an edge.
    // The face is tried first, because a contact there settles the matter.
    Vector3 n = Cross(Sub(r, q), Sub(p, q));
    float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A degenerate triangle has no plane, and one parallel to the axis would divide by zero below;
    // for both the edges alone decide.
    if (len > 0 && n.z != 0.0f) {
        n = {n.x / len, n.y / len, n.z / len};
        float d = -(n.x * p.x + n.y * p.y + n.z * p.z);
        Vector3 t;
        // On a tilted plane the nearest point within the shape lies on the shape's surface, in the
        // direction in which the plane falls towards the start.
        if (n.x != 0.0f || n.y != 0.0f) {
            float f = std::sqrt(n.x * n.x + n.y * n.y);
            if (qu.shape == ShapeCone) {
                // k is the plane's depth on the axis and g its change in depth per unit of radius.
                // ForEachCandidate lets only n.z <= 0 through, so g is negative here and, for a
                // positive slope, the divisor below exceeds 1.
                float k = -d / n.z, g = f / n.z;
                // The radius at which plane and cone meet, from tt = slope * (k + g * tt). With k
                // = 3, slope 0.5 and g = -1 it is 1.5 / 1.5 = 1, at depth 3 - 1 = 2, where the
                // cone's radius is indeed 1.
                float tt = k * qu.size / (1 - qu.size * g);
                t = {-n.x * tt / f, -n.y * tt / f, g * tt + k};
            } else {
                // A cylinder has the same radius at every depth, so the contact is one radius out
                // from the axis and only its depth has to come from the plane equation.
                t.x = -n.x * qu.size / f;
                t.y = -n.y * qu.size / f;
                t.z = -(t.x * n.x + t.y * n.y + d) / n.z;
            }
        } else {
            // A face square to the axis is met on the axis itself. n.z is 1 or -1 here, so
            // multiplying by it equals dividing.
            t = {0, 0, -d * n.z};
        }
        // This is the nearest the whole plane comes within the shape; if even that does not beat
        // best, the edges cannot either.
        if (t.z >= *best) return;
        if (Inside2(p, q, r, t.x, t.y)) {
            // Not nearer than the nearest vertex (a tolerance check against rounding).
            if (t.z >= m - 0.1f) *best = t.z < m ? m : t.z;
            return;
        }
    }
    // The plane's contact point missed the triangle, so the first contact is on its outline.
    const Vector3* v[3] = {&p, &q, &r};
    for (int i = 0; i < 3; ++i) {
        const Vector3& s = *v[i];
        Vector3 e = Sub(*v[(i + 1) % 3], s);
        if (qu.shape == ShapeCone) {
            // Coefficients of x^2 + y^2 - k2 * z^2 = 0 along s + t.e, the condition for a point on
            // the cone's surface.
            float a = e.x * e.x + e.y * e.y - k2 * e.z * e.z;
            float b = 2 * (s.x * e.x + s.y * e.y - k2 * s.z * e.z);
            float c = s.x * s.x + s.y * s.y - k2 * s.z * s.z;
            EdgeDepth(s, e, a, b, c, best);
        } else {
            float a = e.x * e.x + e.y * e.y;
            float b = 2 * (s.x * e.x + s.y * e.y);
            float c = s.x * s.x + s.y * s.y - k2;
            // Here b is 0 as well, and EdgeDepth would divide by zero and lose the edge.
            if (a == 0.0f) {
                // An edge along the axis touches the cylinder only when it lies within the radius.
                if (c <= 0) {
                    float depth = e.z > 0 ? s.z : s.z + e.z;
                    if (depth < *best) *best = depth;
                }
            } else {
                EdgeDepth(s, e, a, b, c, best);
            }
        }
    }
    // best was above m on entry, so a value this far below the nearest vertex can only be rounding
    // in this triangle's edges; the vertex depth replaces it.
    if (*best < m - 0.1f) *best = m;
}

float Dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The smallest t >= 0 with a.t^2 + b.t + c <= 0 (0 when already inside), or a miss.
bool FirstContact(float a, float b, float c, float* t) {
    if (c <= 0) {
        *t = 0;
        return true;
    }
    // No movement relative to the shape means no contact from outside. SphereTest gets here for an
    // edge parallel to the motion, whose ends the corner tests cover.
    if (!(a > 0)) return false;
    float d = b * b - 4 * a * c;
    if (!(d >= 0)) return false;
    // Starting outside (c > 0) with positive a, both roots have the same sign. The smaller one is
    // the first contact, and if it is negative the other is too.
    float t0 = (-b - std::sqrt(d)) / (2 * a);
    if (t0 < 0) return false; // the contact lies behind the start
    *t = t0;
    return true;
}

// A sphere of radius r whose centre moves from the origin along +z, against one triangle: the
// distance its centre travels to the first contact with the face, an edge or a corner.
void SphereTest(float r, const Vector3& p, const Vector3& q, const Vector3& s, float* best) {
    const Vector3* v[3] = {&p, &q, &s};
    float t;
    Vector3 n = Cross(Sub(s, q), Sub(p, q));
    float len = std::sqrt(Dot(n, n));
    if (len > 0 && n.z != 0.0f) {
        n = {n.x / len, n.y / len, n.z / len};
        // The centre's signed distance to the plane is n.z.t + d.
        float d = -Dot(n, p);
        // The sphere touches the plane when the centre is r away on the side where it started,
        // whichever way the triangle is wound.
        float side = d >= 0 ? 1.0f : -1.0f;
        t = (side * r - d) / n.z;
        // Already touching the plane at the start, so the contact, if it lies in the triangle, is
        // at distance 0.
        if (std::fabs(d) <= r) t = 0;
        if (t >= 0 && t < *best) {
            // The contact point: the centre brought onto the plane.
            float off = n.z * t + d;
            Vector3 c = {-n.x * off, -n.y * off, t - n.z * off};
            bool inside = true;
            for (int i = 0; i < 3 && inside; ++i) {
                Vector3 e = Sub(*v[(i + 1) % 3], *v[i]);
                // The unnormalised normal turns round with the winding, so a non-negative product
                // means the inner side of the edge for either winding.
                inside = Dot(Cross(e, Sub(c, *v[i])), Cross(Sub(s, q), Sub(p, q))) >= 0;
            }
            // The sphere cannot reach an edge or corner before it reaches the plane that holds
            // them, so a contact inside the face is the first one.
            if (inside) {
                *best = t;
                return;
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        const Vector3& a = *v[i];
        // The corner: |(0, 0, t) - a|^2 = r^2.
        if (FirstContact(1.0f, -2 * a.z, Dot(a, a) - r * r, &t) && t < *best) *best = t;
        // The edge's cylinder, where the nearest point of the edge lies between its ends.
        const Vector3 e = Sub(*v[(i + 1) % 3], a);
        const float ee = Dot(e, e);
        // A zero-length edge has no direction and would divide by zero below; the corner test has
        // already covered it.
        if (!(ee > 0)) continue;
        const Vector3 w = {-a.x, -a.y, -a.z};
        // The centre's distance from the edge's line is |A + t.B| / |e|. Both sides of the
        // equation are kept multiplied by |e|^2, which is why r * r appears times ee.
        const Vector3 A = Cross(w, e), B = Cross({0, 0, 1}, e);
        if (FirstContact(Dot(B, B), 2 * Dot(A, B), Dot(A, A) - r * r * ee, &t) && t < *best) {
            const Vector3 m = {w.x, w.y, w.z + t};
            // Position of the contact along the edge, 0 at its start and 1 at its end. Outside
            // that range the cylinder around the endless line was met, not the edge. Starting
            // inside that cylinder but past an end loses nothing: the disc closing the edge's part
            // lies within the corner's sphere, which is met first.
            const float u = Dot(m, e) / ee;
            if (u >= 0 && u <= 1) *best = t;
        }
    }
}

void ExactTest(const Query& q, const Vector3& a, const Vector3& b, const Vector3& c, float* best) {
    // A size of 0 makes every shape a ray, and the ray test avoids the swept formulas for it.
    if (q.size == 0.0f || q.shape == ShapeRay)
        RayTest(a, b, c, best);
    else if (q.shape == ShapeSphere)
        SphereTest(q.size, a, b, c, best);
    else
        SweptTest(q, a, b, c, best);
}

// Transforms every vertex into the ray frame (the group's placement first) and codes it.
// Returns false when the AND of all codes rules out every triangle.
bool Prepare(GrGeoset* g, const GrMatrix* groupMatrices, const Vector3& origin, const Vector3& direction,
             const Query& q, float best) {
    // The up vector must not be parallel to the direction. y is chosen only when |direction.y| is
    // no larger than |direction.x|, so a ray straight along y gets x.
    Vector3 up = std::fabs(direction.y) > std::fabs(direction.x) ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
    GrMatrix frame;
    GrMatrixLookFrame(&frame, origin, direction, up);
    Scratch& s = GetScratch();
    s.positions.Truncate(0);
    s.codes.Truncate(0);
    s.positions.Grow(g->vertexCount, g->vertexCount);
    s.codes.Grow(g->vertexCount, g->vertexCount);
    // Starts with all six bits set and keeps those shared by every vertex. A set without vertices
    // keeps 63 and is reported as ruled out.
    uint8_t all = 63;
    uint32_t vertex = 0;
    for (uint32_t group = 0; group < g->groupCount; ++group) {
        GrMatrix placed;
        // Without group matrices every group uses the current top of the object stack.
        GrMatrixMultiply(&placed, frame, groupMatrices ? groupMatrices[group] : *GrTransGetTop(GrStackObject));
        // A single group takes all vertices in use, whatever run length was stored for it.
        uint32_t end = g->groupCount == 1 ? g->vertexCount : vertex + g->groupVertexCounts[group];
        // The last group in use may be used only in part: run lengths {10, 20} with 15 vertices in
        // use end at 15, not 30.
        if (end > g->vertexCount) end = g->vertexCount;
        for (; vertex < end; ++vertex) {
            Vector3 p;
            // Copied out because the vertex data is a plain byte array; the position is its first
            // 12 bytes.
            std::memcpy(&p, g->Vertex(vertex), sizeof p);
            placed.TransformPoint(&s.positions[vertex], p);
            s.codes[vertex] = CodeOf(q, s.positions[vertex], best);
            all &= s.codes[vertex];
        }
    }
    return all == 0;
}

// Calls visit(indices, a, b, c) for each whole triangle that the codes do not rule out and that
// faces the ray (a, b, c in the ray frame); one or two indices after the last one are ignored.
template <class F>
void ForEachCandidate(GrGeoset* g, F visit) {
    // Works on what the last Prepare left behind, so that call must have been for this same set.
    Scratch& s = GetScratch();
    uint32_t triangles = g->indices.Count() / 3;
    const uint16_t* idx = g->indices.Data();
    for (uint32_t t = 0; t < triangles; ++t, idx += 3) {
        ED_ASSERT(idx[0] < g->vertexCount && idx[1] < g->vertexCount && idx[2] < g->vertexCount, kSource, 300);
        // The codes hold the depth limit given to Prepare, not the best found since; the exact
        // tests compare with the latter.
        if (s.codes[idx[0]] & s.codes[idx[1]] & s.codes[idx[2]] & 63) continue;
        const Vector3& a = s.positions[idx[0]];
        const Vector3& b = s.positions[idx[1]];
        const Vector3& c = s.positions[idx[2]];
        // A triangle exactly edge-on has z = 0 and is kept.
        if (Cross(Sub(c, b), Sub(a, b)).z > 0) continue; // faces away from the ray
        visit(idx, a, b, c);
    }
}

// distance goes in as the limit and comes out as the nearest hit. A hit at or beyond the limit
// does not count, and on a miss (0) the value is unchanged, so a caller can run several sets in
// turn with one variable.
uint32_t Nearest(GrGeoset* g, const GrMatrix* groupMatrices, const Vector3& origin, const Vector3& direction,
                 const Query& q, float* distance) {
    float best = *distance;
    if (!Prepare(g, groupMatrices, origin, direction, q, best)) return 0;
    // best shrinks from triangle to triangle, which lets the later exact tests give up early.
    ForEachCandidate(g, [&](const uint16_t*, const Vector3& a, const Vector3& b, const Vector3& c) {
        ExactTest(q, a, b, c, &best);
    });
    if (best < *distance) {
        *distance = best;
        return 1;
    }
    return 0;
}

// The variable exists for its initialiser, which enters the two callbacks in the table during
// static initialisation.
const bool s_installed = [] {
    GrDdiCallbacks& t = GrDdiCallbackTable();
    t.DdiGeosetGetIndices = &DdiGeosetGetIndices;
    t.DdiVertexDataGet = &DdiVertexDataGet;
    return true;
}();

} // namespace

// ---- Creation ---------------------------------------------------------------------------------

GrGeoset* GrGeosetNew(uint32_t vertexCount, uint32_t fvf, const void* vertices, uint32_t indexCount,
                      const uint16_t* indices, uint32_t groupCount, const uint32_t* blendCounts, uint32_t tableCount,
                      const uint32_t* table, uint32_t ownership) {
    // All checks run before anything is allocated, so a refusal has only the caller's blocks to
    // free. On success the caller receives the set with one reference.
    ED_ASSERT(PropIsInteractive(), kSource, 10);
    auto refuse = [&](const char* why) -> GrGeoset* {
        LogPrintfA(LogProblem, "GrGeo: %s; geometry refused.\n", why);
        FreeIfOwned(vertices, ownership, GrGeosetOwnVertices);
        FreeIfOwned(indices, ownership, GrGeosetOwnIndices);
        return nullptr;
    };
    if (!(fvf & GrFvfPosition)) return refuse("the vertex format has no position");
    if (groupCount > 1 && !(fvf & GrFvfMatrixIndex)) return refuse("several groups without group numbers");
    // Exactly 65536 vertices are allowed: the highest index is then 65535.
    if (vertexCount > 65536) return refuse("more vertices than 16-bit indices can reach");
    // A group count of 0 means one group.
    uint32_t groups = groupCount ? groupCount : 1;
    uint32_t size = GrFvfVertexSize(fvf);
    if (!IndicesValid(indices, indexCount, vertexCount)) return refuse("bad index");
    // At least one entry per group: two table entries for three groups make a table of three, the
    // last one 0. Without blend counts each group needs one slot, which therefore fits.
    uint32_t tableLength = tableCount > groups ? tableCount : groups;
    if (blendCounts) {
        // 64 bits, because up to four slots for each of a 32-bit number of groups can pass 32
        // bits.
        uint64_t slotsRead = 0;
        for (uint32_t i = 0; i < groups; ++i) {
            if (blendCounts[i] == 0 || blendCounts[i] > 4) return refuse("a group with a blend count not in 1-4");
            slotsRead += blendCounts[i];
        }
        // The groups' slots are added up: blend counts {2, 1} need three table entries.
        if (slotsRead > tableLength) return refuse("the blend counts reach past the transform table");
    }
    Array<uint32_t> groupVertices;
    groupVertices.Extend(groups, true);
    if (vertexCount && (fvf & GrFvfMatrixIndex)) {
        const uint8_t* v = static_cast<const uint8_t*>(vertices);
        uint32_t previous = 0;
        for (uint32_t i = 0; i < vertexCount; ++i) {
            uint32_t group;
            // The group number follows the 12-byte position directly, which the check for a
            // position above guarantees. All 32 bits are compared, not just the low byte that
            // conversion uses.
            std::memcpy(&group, v + static_cast<size_t>(i) * size + 12, 4);
            if (group >= groups) {
                LogPrintfA(LogProblem, "GrGeo: vertex %u names group %u of %u.\n", i, group, groups);
                return refuse("bad group number");
            }
            // Run lengths describe the groups only if their numbers never fall. Numbers may be
            // skipped: 0, 0, 2 with three groups gives {2, 0, 1}.
            if (group < previous) return refuse("vertices not stored group by group");
            previous = group;
            ++groupVertices[group];
        }
    } else {
        groupVertices[0] = vertexCount;
    }

    auto* data = new GrVertexData();
    // This reference belongs to the set created below, whose destructor releases it.
    data->AddRef();
    data->fvf = fvf;
    data->vertexCount = vertexCount;
    // With at most 65536 vertices of at most 132 bytes, the product stays well within 32 bits.
    TakeBlock(&data->data, static_cast<const uint8_t*>(vertices), vertexCount * size,
              (ownership & GrGeosetOwnVertices) != 0);

    auto* g = new GrGeoset();
    g->AddRef();
    g->vertexData = data;
    g->vertexCount = vertexCount;
    g->vertexSize = size;
    g->groupCount = groups;
    TakeBlock(&g->indices, indices, indexCount, (ownership & GrGeosetOwnIndices) != 0);
    g->groupVertexCounts = groupVertices;
    g->blendCounts.Extend(groups, true);
    for (uint32_t i = 0; i < groups; ++i) g->blendCounts[i] = blendCounts ? blendCounts[i] : 1;
    g->table.Extend(tableLength, true);
    // Entries beyond the caller's table stay 0: only tableCount entries are read from it.
    if (table && tableCount) std::memcpy(g->table.Data(), table, static_cast<size_t>(tableCount) * 4);
    g->slotCount = SlotCountOf(g->table);
    return g;
}

HGrGeoset GrGeosetCreateEx(uint32_t vertexCount, uint32_t fvf, const void* vertices, uint32_t indexCount,
                           const uint16_t* indices, uint32_t groupCount, const uint32_t* blendCounts,
                           uint32_t tableCount, const uint32_t* table, uint32_t ownership) {
    return ToHandle(GrGeosetNew(vertexCount, fvf, vertices, indexCount, indices, groupCount, blendCounts, tableCount,
                                table, ownership));
}

HGrGeoset GrGeosetCreate(uint32_t vertexCount, uint32_t fvf, const void* vertices, uint32_t indexCount,
                         const uint16_t* indices, uint32_t ownership) {
    // No groups, blend counts or table: the set gets one group with blend count 1 and a table of
    // the single entry 0.
    return GrGeosetCreateEx(vertexCount, fvf, vertices, indexCount, indices, 0, nullptr, 0, nullptr, ownership);
}

GrGeoset* GrGeosetFromHandle(HGrGeoset geoset) {
    GrGeoset* g = GrObjectFromHandleAs<GrGeoset>(GrKindGeoset, geoset);
    ED_ASSERT(g != nullptr, kSource, 20);
    return g;
}

HGrGeoset GrGeosetCreateShared(HGrGeoset source, uint32_t indexCount, const uint16_t* indices, uint32_t ownership) {
    ED_ASSERT(PropIsInteractive(), kSource, 11);
    GrGeoset* src = GrGeosetFromHandle(source);
    // Checked against the vertices the source has in use, which can be fewer than its vertex data
    // holds.
    if (!IndicesValid(indices, indexCount, src->vertexCount)) {
        FreeIfOwned(indices, ownership, GrGeosetOwnIndices);
        return HGrGeoset::None;
    }
    auto* g = new GrGeoset();
    g->AddRef();
    g->vertexData = src->vertexData;
    // Each set holds its own reference, so either may be released first.
    g->vertexData->AddRef();
    g->vertexCount = src->vertexCount;
    g->vertexSize = src->vertexSize;
    g->groupCount = src->groupCount;
    g->groupVertexCounts = src->groupVertexCounts;
    g->blendCounts = src->blendCounts;
    g->table = src->table;
    g->slotCount = src->slotCount;
    TakeBlock(&g->indices, indices, indexCount, (ownership & GrGeosetOwnIndices) != 0);
    return ToHandle(g);
}

uint32_t GrGeosetSetIndices(HGrGeoset geoset, uint32_t indexCount, const uint16_t* indices, uint32_t usedVertices,
                            uint32_t ownership) {
    GrGeoset* g = GrGeosetFromHandle(geoset);
    // The limit is the whole vertex data, not the count now in use, so a set narrowed by an
    // earlier call can be widened again. Nothing in the set changes before both checks pass.
    if (usedVertices > g->vertexData->vertexCount || !IndicesValid(indices, indexCount, usedVertices)) {
        if (usedVertices > g->vertexData->vertexCount)
            LogPrintfA(LogProblem, "GrGeo: %u used vertices of %u; indices refused.\n", usedVertices,
                       g->vertexData->vertexCount);
        FreeIfOwned(indices, ownership, GrGeosetOwnIndices);
        return 0;
    }
    TakeBlock(&g->indices, indices, indexCount, (ownership & GrGeosetOwnIndices) != 0);
    g->vertexCount = usedVertices;
    uint32_t total = 0, k = 0;
    uint32_t groups = g->groupVertexCounts.Count();
    // Counts groups until the running total passes the vertices in use. For run lengths {10, 20,
    // 5} and 15 vertices the total goes 10, 30 and stops with two groups; the second is clamped
    // wherever the runs are walked.
    while (k < groups) {
        total += g->groupVertexCounts[k++];
        if (total > usedVertices) break;
    }
    g->groupCount = k ? k : 1;
    // The back end fetches indices by this id, so it is given up when they change. The vertex data
    // keeps its id, since its contents stay the same.
    GrIdRelease(GrKindGeoset, g->Id());
    return 1;
}

void GrGeosetClose(HGrGeoset geoset) {
    HandleClose(reinterpret_cast<HandleRecord*>(geoset));
}

GrGeoset* GrGeosetNewForFill(uint32_t vertexCount, uint32_t setCount, uint32_t indexCount, void** vertices,
                             uint32_t* fvf, uint16_t** indices) {
    uint32_t format, size;
    // One matrix, so the format has a normal and the texture sets but no matrix index, and the set
    // has a single group.
    GrFvfMake(1, setCount, 1, &format, &size);
    // Created empty and enlarged below, since the caller writes the contents afterwards. The
    // indices written then do not pass through IndicesValid; they must stay below vertexCount,
    // which ForEachCandidate asserts.
    GrGeoset* g = GrGeosetNew(0, format, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    ED_ASSERT(g != nullptr && vertexCount <= 65536, kSource, 30);
    g->vertexData->data.Extend(vertexCount * size, true);
    g->vertexData->vertexCount = vertexCount;
    g->vertexCount = vertexCount;
    // Creation recorded an empty group 0; its run length has to follow the new vertex count.
    g->groupVertexCounts[0] = vertexCount;
    g->indices.Extend(indexCount, true);
    *vertices = g->vertexData->data.Data();
    *fvf = format;
    *indices = g->indices.Data();
    return g;
}

GrIdObject* GrGeosetAsObject(GrGeoset* geoset) {
    return geoset;
}

GrGeoset* GrGeosetFromObject(GrIdObject* object) {
    // The kind check is what makes the static_cast valid.
    ED_ASSERT(object != nullptr && object->Kind() == GrKindGeoset, kSource, 31);
    return static_cast<GrGeoset*>(object);
}

void GrGeosetAddRef(GrGeoset* geoset) {
    geoset->AddRef();
}

void GrGeosetRelease(GrGeoset* geoset) {
    geoset->Release();
}

// ---- Combiner helpers ---------------------------------------------------------------------------

uint32_t GrGeosetAppendTo(GrGeoset* g, void* destVertices, uint32_t* vertexCursor, uint32_t destFvf,
                          uint16_t* destIndices, uint32_t* indexCursor, const GrMatrix* placement,
                          const GrMatrix& textureTransform) {
    uint32_t first = *vertexCursor;
    // The sum may reach 65536 but not pass it: 536 vertices fit at 65000, 537 do not. A refusal
    // writes nothing and leaves both cursors where they were.
    if (static_cast<uint64_t>(first) + g->vertexCount > 65536) {
        LogPrintfA(LogProblem, "GrGeo: appending %u vertices at %u passes 65,535; geometry left out.\n",
                   g->vertexCount, first);
        return GrIdNone;
    }
    // The palette has one matrix, so matrix indices in the source clamp to 0 and all groups get
    // the same placement. Without a placement nothing is transformed.
    ConvertFvf(destVertices, first, destFvf, g->vertexData->data.Data(), g->vertexData->fvf, g->vertexCount,
               placement, placement ? 1 : 0, placement ? 1 : 0);
    if (destFvf & GrFvfTexCoordMask)
        GrFvfTransformTexCoords(destVertices, first, destFvf, 0, g->vertexCount, textureTransform);
    // Indices are shifted by the first vertex written: index 5 of a set appended at vertex 100
    // becomes 105. The returned start tells where this set's indices begin.
    uint32_t start = *indexCursor;
    for (uint32_t i = 0; i < g->indices.Count(); ++i)
        destIndices[start + i] = static_cast<uint16_t>(g->indices[i] + first);
    *vertexCursor = first + g->vertexCount;
    *indexCursor = start + g->indices.Count();
    return start;
}

static void WriteTexCoords(GrGeoset* g, void* dest, uint32_t destFvf, uint32_t stride, float u, float v,
                           uint32_t set) {
    uint32_t bit = GrFvfTexCoord0 << set;
    ED_ASSERT(set < 8 && (destFvf & bit), kSource, 40);
    // A set present in the source was already carried over by the conversion and must not be
    // overwritten.
    if (g->vertexData->fvf & bit) return;
    // dest is the first vertex of this set's own run, not of the whole buffer; no first index is
    // added here.
    uint8_t* p = static_cast<uint8_t*>(dest) + GrFvfItemOffset(destFvf, bit);
    const float uv[2] = {u, v};
    for (uint32_t i = 0; i < g->vertexCount; ++i, p += stride) std::memcpy(p, uv, 8);
}

void GrGeosetFillTexCoords(GrGeoset* g, void* dest, uint32_t destFvf, uint32_t stride, float u, float v,
                           uint32_t set) {
    WriteTexCoords(g, dest, destFvf, stride, u, v, set);
}

void GrGeosetClearTexCoords(GrGeoset* g, void* dest, uint32_t destFvf, uint32_t stride, uint32_t set) {
    WriteTexCoords(g, dest, destFvf, stride, 0, 0, set);
}

// Writes one bound for each group in use, so bounds needs room for groupCount entries; that count
// is returned.
uint32_t GrGeosetComputeGroupBounds(GrGeoset* g, GrBound* bounds) {
    uint32_t first = 0;
    for (uint32_t group = 0; group < g->groupCount; ++group) {
        uint32_t n = g->groupCount == 1 ? g->vertexCount : g->groupVertexCounts[group];
        // Cuts the last group to the vertices in use: run lengths {10, 20} with 15 in use give 10
        // and 5. A group that begins past the end gets 0.
        if (first + n > g->vertexCount) n = first < g->vertexCount ? g->vertexCount - first : 0;
        const Vector3* p = n ? reinterpret_cast<const Vector3*>(g->Vertex(first)) : nullptr;
        // A position with a non-finite component (from a bad model file) leaves the group's box
        // without a finite minimum or maximum: its bound is empty.
        bool finite = true;
        for (uint32_t i = 0; i < n && finite; ++i) {
            float f[3];
            std::memcpy(f, g->Vertex(first + i), sizeof f);
            finite = std::isfinite(f[0]) && std::isfinite(f[1]) && std::isfinite(f[2]);
        }
        if (finite)
            GrBoundFromPoints(&bounds[group], n, p, g->vertexSize);
        else
            GrBoundClear(&bounds[group]);
        first += n;
    }
    return g->groupCount;
}

// ---- Queries ---------------------------------------------------------------------------------------

void GrGeosetCollectTriangles(HGrGeoset geoset, const Vector3& origin, const Vector3& direction, float radius,
                              Array<Vector3>* out) {
    GrGeoset* g = GrGeosetFromHandle(geoset);
    Query q{radius == 0.0f ? ShapeRay : ShapeCylinder, radius};
    // An infinite limit never sets the too-far bit, so no triangle is dropped for its distance.
    // The set is placed by the top of the object stack.
    if (!Prepare(g, nullptr, origin, direction, q, kInfinity)) return;
    ForEachCandidate(g, [&](const uint16_t* idx, const Vector3& a, const Vector3& b, const Vector3& c) {
        // Starts afresh for each triangle, so every triangle touched is collected and not just the
        // nearest. out is appended to, three points per triangle.
        float best = kInfinity;
        ExactTest(q, a, b, c, &best);
        if (best == kInfinity) return;
        for (int k = 0; k < 3; ++k) {
            Vector3 p;
            std::memcpy(&p, g->Vertex(idx[k]), sizeof p);
            out->Add(p); // as stored: object space
        }
    });
}

uint32_t GrGeosetIntersectCone(HGrGeoset geoset, const Vector3& origin, const Vector3& direction, float slope,
                               float* distance) {
    // A slope of 0 is passed on as a ray, which also gives the tighter outcodes.
    return Nearest(GrGeosetFromHandle(geoset), nullptr, origin, direction,
                   {slope == 0.0f ? ShapeRay : ShapeCone, slope}, distance);
}

uint32_t GrGeosetIntersectCylinder(HGrGeoset geoset, const Vector3& origin, const Vector3& direction, float radius,
                                   float* distance) {
    return Nearest(GrGeosetFromHandle(geoset), nullptr, origin, direction,
                   {radius == 0.0f ? ShapeRay : ShapeCylinder, radius}, distance);
}

uint32_t GrGeosetIntersectSphere(HGrGeoset geoset, const Vector3& origin, const Vector3& direction, float radius,
                                 float* distance) {
    // The distance is how far the centre travels before the sphere touches, not the distance to
    // the point touched.
    return Nearest(GrGeosetFromHandle(geoset), nullptr, origin, direction,
                   {radius == 0.0f ? ShapeRay : ShapeSphere, radius}, distance);
}

uint32_t GrGeosetIntersectTransformed(GrGeoset* g, const GrMatrix* groupMatrices, const Vector3& origin,
                                      const Vector3& direction, float slope, float* distance) {
    // Takes one matrix for each group in use, indexed by group number; null falls back to the top
    // of the object stack.
    return Nearest(g, groupMatrices, origin, direction, {slope == 0.0f ? ShapeRay : ShapeCone, slope}, distance);
}

// ---- Accessors and callbacks ----------------------------------------------------------------------

uint32_t GrGeosetGetId(GrGeoset* g) {
    return g->Id();
}
uint32_t GrGeosetGetVertexDataId(GrGeoset* g) {
    return g->vertexData->Id();
}
uint32_t GrGeosetGetIndexCount(GrGeoset* g) {
    return g->indices.Count();
}
uint32_t GrGeosetGetVertexCount(GrGeoset* g) {
    // The vertices in use, which can be fewer than the vertex data holds.
    return g->vertexCount;
}
uint32_t GrGeosetGetGroupCount(GrGeoset* g) {
    return g->groupCount;
}
uint32_t GrGeosetGetFvf(GrGeoset* g) {
    return g->vertexData->fvf;
}
const uint32_t* GrGeosetGetBlendCounts(GrGeoset* g) {
    return g->blendCounts.Data();
}
const uint32_t* GrGeosetGetTransformTable(GrGeoset* g, uint32_t* count) {
    *count = g->table.Count();
    return g->table.Data();
}
uint32_t GrGeosetGetSlotCount(GrGeoset* g) {
    return g->slotCount;
}

const uint16_t* DdiGeosetGetIndices(uint32_t geosetId, uint32_t* indexCount, uint32_t* vertexCount) {
    // Gives the back end the set's own index array, not a copy; replacing the indices overwrites
    // it. The vertex count is the number in use.
    GrGeoset* g = GrObjectFromIdAs<GrGeoset>(GrKindGeoset, geosetId);
    *indexCount = g->indices.Count();
    *vertexCount = g->vertexCount;
    return g->indices.Data();
}

const void* DdiVertexDataGet(uint32_t vertexDataId, uint32_t* vertexCount, uint32_t* fvf) {
    // Here the vertex count is that of the whole block, which several sets may share, so it can
    // exceed the count DdiGeosetGetIndices reports for one of them.
    GrVertexData* d = GrObjectFromIdAs<GrVertexData>(GrKindVertexData, vertexDataId);
    *vertexCount = d->vertexCount;
    *fvf = d->fvf;
    return d->data.Data();
}
