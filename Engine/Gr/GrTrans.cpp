// GrTrans: the six stacks, the analytic inverses kept on stack 5, and the snapshot pool.
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTrans.h"

#include "Base/rtl/Array.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrHooks.h"
#include "Engine/Gr/grint.h"

#include <cmath>
#include <cstring>

namespace {

// Keeps six matrix stacks with marks, and snapshots of the camera they describe. Operations
// compose onto the top of a stack; when that is the projection stack, the inverse of the same step
// goes onto stack 5, so that unprojecting needs no general inversion. Changes to stack 0 or 1 drop
// the current snapshot, and the next GrTransGetSnapshot rebuilds frustum planes and corners from
// the tops. Snapshots are reference counted, found by id in DdiGetSnapshotCamera, and pooled on
// their last release. The state sits in function-local statics and is used without a lock.
constexpr char kSource[] = "GrTrans";
// Mirrors the projection stack entry for entry: each push, pop, restore and composition is done on
// both, so marks and tops stay in step.
constexpr uint32_t kInverse = 5;

// marks[0] is a base mark at entry 0 that is not counted, so marks[markCount] is valid even before
// the first push.
struct Stack {
    uint32_t marks[GrTransMarkLimit];
    uint32_t markCount;
    GrMatrix entries[GrTransEntryCount];
    uint32_t top;
};

struct Stacks {
    Stack s[6];
    Stacks() {
        for (Stack& st : s) {
            // Zeroing sets top, markCount and marks[0] to 0, which makes entry 0, the identity,
            // the base.
            std::memset(&st, 0, sizeof(st));
            GrMatrixIdentity(&st.entries[0]);
        }
    }
};

Stacks& All() {
    static Stacks stacks;
    return stacks;
}

Stack& Get(uint32_t stack) {
    return All().s[stack];
}

void CheckIndex(uint32_t stack, int line) {
    ED_ASSERT(stack <= GrStackBump, kSource, line);
}

const GrMatrix& Top(uint32_t stack) {
    Stack& st = Get(stack);
    return st.entries[st.top];
}

// The slot the next composed matrix goes into.
GrMatrix* NextEntry(uint32_t stack) {
    Stack& st = Get(stack);
    ED_ASSERT(st.top + 1 < GrTransEntryCount, kSource, 120);
    return &st.entries[st.top + 1];
}

void Advance(uint32_t stack) {
    ++Get(stack).top;
}

// top = top.M
void Compose(uint32_t stack, const float rows[3][4], uint32_t kind) {
    GrMatrix* next = NextEntry(stack);
    GrMatrixMultiplyRows(next, Top(stack), rows, kind);
    Advance(stack);
}

// top5 = M.top5
void ComposeInverse(const float rows[3][4], uint32_t kind) {
    // (P.M)^-1 = M^-1.P^-1, so the inverse of a step is applied from the other side.
    GrMatrix* next = NextEntry(kInverse);
    GrMatrixPreMultiplyRows(next, rows, kind, Top(kInverse));
    Advance(kInverse);
}

// The top made editable in place: a copy is pushed first when the top belongs to a mark.
GrMatrix* EditableTop(uint32_t stack) {
    Stack& st = Get(stack);
    // Editing a marked entry in place would change the matrix that a later pop or restore returns
    // to.
    if (st.top == st.marks[st.markCount]) {
        GrMatrix* next = NextEntry(stack);
        *next = st.entries[st.top];
        Advance(stack);
    }
    return &st.entries[st.top];
}

// ---- Snapshots -------------------------------------------------------------------------------

} // namespace

// A frozen copy of the view and projection with the frustum derived from them. points[0] is the
// projection-space origin and points[1] to points[4] are the far corners; planes 0 to 3 are the
// sides and plane 4 is the far plane.
class GrTransformSnapshot final : public GrIdObject {
public:
    GrTransformSnapshot() : GrIdObject(GrKindSnapshot) {}
    float depthLength = 0.0f;
    GrMatrix view{};
    GrMatrix projection{};
    float planes[5][4] = {};
    Vector3 points[5] = {};
    Array<MathPlane> occluderPlanes;
};

namespace {

struct SnapshotState {
    GrTransformSnapshot* current = nullptr;
    Array<GrTransformSnapshot*> pool; // released snapshots, oldest first
};

SnapshotState& Snap() {
    static SnapshotState state;
    return state;
}

// Gives up the one reference that current holds; users with a reference of their own keep the old
// camera.
void DropCurrent() {
    SnapshotState& s = Snap();
    if (!s.current) return;
    GrTransformSnapshot* old = s.current;
    s.current = nullptr;
    GrTransSnapshotRelease(old);
}

// Every operation on stack 0 or 1 invalidates the current snapshot.
void Touched(uint32_t stack) {
    if (stack <= GrStackView) DropCurrent();
}

void ViewInverseApply(Vector3* out, const Vector3& q) {
    Top(GrStackView).InverseTransformPoint(out, q);
}

// Projection space (x', y', w') to the world through stack 5 and the inverse view.
void ProjectionToWorld(Vector3* out, const Vector3& p) {
    Vector3 v;
    Top(kInverse).TransformPoint(&v, p);
    ViewInverseApply(out, v);
}

void PlaneThrough(float out[4], const Vector3& a, const Vector3& b, const Vector3& c) {
    Vector3 n;
    Vector3::TriangleNormal(&n, a, b, c);
    out[0] = n.x;
    out[1] = n.y;
    out[2] = n.z;
    out[3] = -(n.x * a.x + n.y * a.y + n.z * a.z);
}

Vector3 Sub(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vector3 FastNormalize(const Vector3& v) {
    float inv = Dot(v, v);
    MathFastInvSqrt(&inv);
    return {v.x * inv, v.y * inv, v.z * inv};
}
Vector3 Normalize(const Vector3& v) {
    double len = std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y +
                           static_cast<double>(v.z) * v.z);
    if (len == 0.0) return v;
    return {static_cast<float>(v.x / len), static_cast<float>(v.y / len), static_cast<float>(v.z / len)};
}

void BuildSnapshot(GrTransformSnapshot* s) {
    s->view = Top(GrStackView);
    s->projection = Top(GrStackProjection);
    static const Vector3 kCorners[5] = {{0, 0, 0}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    // Projection space is (x', y', w') before the divide, with w' reaching 1 at the far plane, so
    // the four corners at w' = 1 are the far ones.
    for (int i = 0; i < 5; ++i) ProjectionToWorld(&s->points[i], kCorners[i]);
    const Vector3* p = s->points;
    if (!(s->projection.kind & GrMatrixOrtho)) {
        PlaneThrough(s->planes[0], p[1], p[4], p[0]);
        PlaneThrough(s->planes[1], p[2], p[1], p[0]);
        PlaneThrough(s->planes[2], p[3], p[2], p[0]);
        PlaneThrough(s->planes[3], p[4], p[3], p[0]);
        PlaneThrough(s->planes[4], p[1], p[2], p[3]);
    } else {
        // In an orthographic view the sides are parallel and points[0] is only the middle of the
        // near face, so each side plane needs a near corner of its own.
        static const Vector3 kNear[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        Vector3 n[4];
        for (int i = 0; i < 4; ++i) ProjectionToWorld(&n[i], kNear[i]);
        PlaneThrough(s->planes[0], p[1], p[4], n[3]);
        PlaneThrough(s->planes[1], p[2], p[1], n[0]);
        PlaneThrough(s->planes[2], p[3], p[2], n[1]);
        PlaneThrough(s->planes[3], p[4], p[3], n[2]);
        PlaneThrough(s->planes[4], p[3], p[4], p[1]);
    }
    Vector3 nearPoint;
    // 1/1024 is the near depth, as in GrTransUnprojectPoint. With a centred frustum and a far
    // distance of 1024 the near point is at 1 and the length is 1023.
    ProjectionToWorld(&nearPoint, {0, 0, 1.0f / 1024.0f});
    Vector3 centroid{(p[1].x + p[2].x + p[3].x + p[4].x) * 0.25f, (p[1].y + p[2].y + p[3].y + p[4].y) * 0.25f,
                     (p[1].z + p[2].z + p[3].z + p[4].z) * 0.25f};
    Vector3 d = Sub(centroid, nearPoint);
    s->depthLength = std::sqrt(Dot(d, d));
}

GrTransformSnapshot* SnapshotFromId(uint32_t id) {
    return GrObjectFromIdAs<GrTransformSnapshot>(GrKindSnapshot, id);
}

void ApplyRows4(float out[4], const float v[4], const float m[16]) {
    // A temporary result allows out and v to be the same array, as in GrTransProjectPoints.
    float r[4];
    for (int c = 0; c < 4; ++c) r[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c] + v[3] * m[12 + c];
    std::memcpy(out, r, sizeof(r));
}

// Registers the two entry points during static initialisation; the constant exists for that side
// effect.
const bool s_installed = [] {
    GrDdiCallbackTable().DdiGetSnapshotCamera = &DdiGetSnapshotCamera;
    GrHooksGet().transShutdown = &GrTransShutdown;
    return true;
}();

} // namespace

// ---- Marks ------------------------------------------------------------------------------------

static void PushOne(uint32_t stack) {
    Stack& st = Get(stack);
    ED_ASSERT(st.markCount + 1 < GrTransMarkLimit, kSource, 200);
    st.marks[++st.markCount] = st.top;
}

static void PopN(uint32_t stack, uint32_t n) {
    Stack& st = Get(stack);
    ED_ASSERT(n >= 1 && n <= st.markCount, kSource, 210);
    st.markCount -= n;
    // Returns to the top saved by the oldest mark popped. A push at top 3 and two compositions
    // give top 5; popping 1 reads marks[1] = 3 again.
    st.top = st.marks[st.markCount + 1];
}

static void RestoreN(uint32_t stack, uint32_t n) {
    Stack& st = Get(stack);
    ED_ASSERT(st.markCount + 1 < GrTransMarkLimit, kSource, 220);
    // Keeps the unsigned subtraction below from wrapping; n = markCount + 1 reaches the base mark.
    ED_ASSERT(n <= st.markCount + 1, kSource, 221);
    // The current top is first written as a mark, so one formula serves every n: 0 acts as a push,
    // 1 goes back to the newest mark and keeps it, 2 drops that mark and goes to the one before.
    st.marks[st.markCount + 1] = st.top;
    st.markCount = st.markCount + 1 - n;
    st.top = st.marks[st.markCount];
}

static void LoadIdentityOne(uint32_t stack) {
    Stack& st = Get(stack);
    ED_ASSERT(st.marks[st.markCount] + 1 < GrTransEntryCount, kSource, 230);
    // Discards what was composed since the mark but leaves the marked entry itself for the pop.
    st.top = st.marks[st.markCount] + 1;
    GrMatrixIdentity(&st.entries[st.top]);
}

void GrTransPush(uint32_t stack) {
    CheckIndex(stack, 199);
    PushOne(stack);
    if (stack == GrStackProjection) PushOne(kInverse);
    Touched(stack);
}

void GrTransPop(uint32_t stack, uint32_t n) {
    CheckIndex(stack, 209);
    PopN(stack, n);
    if (stack == GrStackProjection) PopN(kInverse, n);
    Touched(stack);
}

void GrTransRestore(uint32_t stack, uint32_t n) {
    CheckIndex(stack, 219);
    RestoreN(stack, n);
    if (stack == GrStackProjection) RestoreN(kInverse, n);
    Touched(stack);
}

void GrTransLoadIdentity(uint32_t stack) {
    CheckIndex(stack, 229);
    LoadIdentityOne(stack);
    if (stack == GrStackProjection) LoadIdentityOne(kInverse);
    Touched(stack);
}

// The pointer leads into the stack: a later pop and composition can overwrite what it shows.
const GrMatrix* GrTransGetTop(uint32_t stack) {
    CheckIndex(stack, 240);
    return &Top(stack);
}

uint32_t GrTransGetMarkCount(uint32_t stack) {
    CheckIndex(stack, 241);
    return Get(stack).markCount;
}

uint32_t GrTransGetTopIndex(uint32_t stack) {
    CheckIndex(stack, 242);
    return Get(stack).top;
}

const GrMatrix* GrTransGetInverseProjection() {
    return &Top(kInverse);
}

// ---- Composing --------------------------------------------------------------------------------

void GrTransMultiply(uint32_t stack, const float rows[3][4]) {
    CheckIndex(stack, 250);
    Compose(stack, rows, GrMatrixRotated);
    if (stack == GrStackProjection) {
        // [R^T, -R^T t]
        float inv[3][4];
        // The transpose is an inverse only for orthonormal rows, so a projection step made here
        // must be a rotation with translation. With no rotation and t = (5, 0, 0) the inverse
        // translation is (-5, 0, 0).
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) inv[r][c] = rows[c][r];
            inv[r][3] = -(rows[0][r] * rows[0][3] + rows[1][r] * rows[1][3] + rows[2][r] * rows[2][3]);
        }
        ComposeInverse(inv, GrMatrixRotated);
    }
    Touched(stack);
}

void GrTransTranslate(uint32_t stack, const Vector3& v) {
    CheckIndex(stack, 260);
    // Edits in place, so a run of translations uses one new entry at most.
    GrMatrix* top = EditableTop(stack);
    GrMatrixTranslateLocal(top, *top, v);
    if (stack == GrStackProjection) {
        GrMatrix* inv = EditableTop(kInverse);
        // T^-1 applied from the left only shifts the translation column, here by -v.
        inv->m[0][3] -= v.x;
        inv->m[1][3] -= v.y;
        inv->m[2][3] -= v.z;
    }
    Touched(stack);
}

static void ScaleDiag(uint32_t stack, float sx, float sy, float sz, uint32_t kind) {
    const float rows[3][4] = {{sx, 0, 0, 0}, {0, sy, 0, 0}, {0, 0, sz, 0}};
    Compose(stack, rows, kind);
    if (stack == GrStackProjection) {
        ED_ASSERT(sx != 0.0f && sy != 0.0f && sz != 0.0f, kSource, 275);
        const float inv[3][4] = {{1.0f / sx, 0, 0, 0}, {0, 1.0f / sy, 0, 0}, {0, 0, 1.0f / sz, 0}};
        ComposeInverse(inv, kind);
    }
    Touched(stack);
}

static uint32_t ScaleKind(float sx, float sy, float sz) {
    float a = sy - sz, b = sx - sy;
    // Differences under about 0.01 count as uniform: (1, 1, 1.005) gives 0.000025, while (1, 1,
    // 1.02) gives 0.0004 and is non-uniform. GrTransPopApplyInverse picks its inversion by this
    // kind.
    return a * a + b * b >= 0.0001f ? (GrMatrixScaled | GrMatrixNonUniform) : GrMatrixScaled;
}

void GrTransScale(uint32_t stack, float s) {
    CheckIndex(stack, 270);
    // GrTransMultiplyInverseView inverts the view as a rigid matrix, so scaling it is refused.
    ED_ASSERT(stack != GrStackView, kSource, 271);
    if (stack != GrStackTexture) ED_ASSERT(s > 0.0f && s < 10000.0f, kSource, 272);
    ScaleDiag(stack, s, s, s, GrMatrixScaled);
}

void GrTransScale3(uint32_t stack, const float s[3]) {
    CheckIndex(stack, 280);
    ED_ASSERT(stack != GrStackView, kSource, 281);
    if (stack != GrStackTexture && stack != GrStackBump)
        ED_ASSERT(s[0] > 0.0f && s[1] > 0.0f && s[2] > 0.0f, kSource, 282);
    ScaleDiag(stack, s[0], s[1], s[2], ScaleKind(s[0], s[1], s[2]));
}

void GrTransScaleTranslate(uint32_t stack, const Vector3& scale, const Vector3& offset) {
    CheckIndex(stack, 290);
    ED_ASSERT(stack != GrStackView, kSource, 291);
    if (stack != GrStackTexture) ED_ASSERT(scale.x > 0.0f && scale.y > 0.0f && scale.z > 0.0f, kSource, 292);
    uint32_t kind = ScaleKind(scale.x, scale.y, scale.z);
    const float rows[3][4] = {{scale.x, 0, 0, offset.x}, {0, scale.y, 0, offset.y}, {0, 0, scale.z, offset.z}};
    Compose(stack, rows, kind);
    if (stack == GrStackProjection) {
        ED_ASSERT(scale.x != 0.0f && scale.y != 0.0f && scale.z != 0.0f, kSource, 295);
        // From x' = s.x + o follows x = x'/s - o/s: with s = 2 and o = 6, 4 goes to 14 and back to
        // 7 - 3 = 4.
        const float inv[3][4] = {{1.0f / scale.x, 0, 0, -offset.x / scale.x},
                                 {0, 1.0f / scale.y, 0, -offset.y / scale.y},
                                 {0, 0, 1.0f / scale.z, -offset.z / scale.z}};
        ComposeInverse(inv, kind);
    }
    Touched(stack);
}

void GrTransRotateAxis(uint32_t stack, const Vector3& axis, float angle) {
    float len2 = Dot(axis, axis);
    // The formula needs a unit axis; any other length would add distortion that the transposed
    // inverse does not undo.
    ED_ASSERT(std::fabs(len2 - 1.0f) <= 0.02f, kSource, 300);
    float c = std::cos(angle), s = std::sin(angle), u = 1.0f - c;
    float x = axis.x, y = axis.y, z = axis.z;
    // The signs are such that a quarter turn about z takes (1, 0, 0) to (0, -1, 0).
    const float rows[3][4] = {{c + x * x * u, x * y * u + z * s, x * z * u - y * s, 0},
                              {x * y * u - z * s, c + y * y * u, y * z * u + x * s, 0},
                              {x * z * u + y * s, y * z * u - x * s, c + z * z * u, 0}};
    Compose(stack, rows, GrMatrixRotated);
    if (stack == GrStackProjection) {
        float inv[3][4];
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) inv[r][k] = rows[k][r];
            inv[r][3] = 0;
        }
        ComposeInverse(inv, GrMatrixRotated);
    }
    Touched(stack);
}

void GrTransLookAt(uint32_t stack, const Vector3& eye, const Vector3& target, const Vector3& up) {
    ED_ASSERT(std::fabs(std::sqrt(Dot(up, up)) - 1.0f) <= 0.01f, kSource, 310);
    // Eye must differ from target, and up must not be parallel to the line between them, or
    // Normalize hands back a zero vector and a row vanishes.
    Vector3 f = Normalize(Sub(target, eye));
    Vector3 s = Normalize(Cross(up, f));
    Vector3 u = Normalize(Cross(f, s));
    const float rows[3][4] = {{s.x, s.y, s.z, -Dot(s, eye)}, {u.x, u.y, u.z, -Dot(u, eye)},
                              {f.x, f.y, f.z, -Dot(f, eye)}};
    Compose(stack, rows, GrMatrixRotated);
    if (stack == GrStackProjection) {
        // The axes turned into columns undo the rotation, and the origin goes back to eye.
        const float inv[3][4] = {{s.x, u.x, f.x, eye.x}, {s.y, u.y, f.y, eye.y}, {s.z, u.z, f.z, eye.z}};
        ComposeInverse(inv, GrMatrixRotated);
    }
    Touched(stack);
}

void GrTransPerspective(uint32_t stack, const Rect& r, float farDist) {
    ED_ASSERT(stack != GrStackView, kSource, 320);
    // The rectangle is measured on the far plane. With x from -4 to 4 and farDist 100, a is 0.25:
    // x = 4, z = 100 gives x' = 1, w' = 1, and x = 2, z = 50 gives 0.5 and 0.5, the same edge
    // after the divide.
    float w = r.right - r.left, h = r.bottom - r.top;
    float e = -(r.right + r.left) / (farDist * w);
    float m = -(r.bottom + r.top) / (farDist * h);
    float a = 2.0f / w, b = 2.0f / h;
    uint32_t kind = (e != 0.0f || m != 0.0f) ? 0x0Eu : 0x06u;
    const float rows[3][4] = {{a, 0, e, 0}, {0, b, m, 0}, {0, 0, 1.0f / farDist, 0}};
    Compose(stack, rows, kind);
    if (stack == GrStackProjection) {
        const float inv[3][4] = {{1.0f / a, 0, -farDist * e / a, 0}, {0, 1.0f / b, -farDist * m / b, 0},
                                 {0, 0, farDist, 0}};
        ComposeInverse(inv, kind);
    }
    Touched(stack);
}

void GrTransPerspectiveFov(uint32_t stack, uint32_t mode, float fov, float farDist, float aspect) {
    float g = 0.0f, h = 0.0f;
    // Half the extent on the far plane along the direction the angle is measured in. Below, h is
    // the half width and g the half height.
    float t = std::tan(fov * 0.5f) * farDist;
    switch (mode) {
    case 2:
        g = t;
        h = g * aspect;
        break;
    case 1:
        h = t;
        g = h / aspect;
        break;
    case 0: {
        // Mode 0 measures the diagonal. At aspect 4:3 the root is 5/3, so t = 5 gives half height
        // 3 and half width 4. Past 16:9 the height stops shrinking and only the width grows.
        float a = aspect < 16.0f / 9.0f ? aspect : 16.0f / 9.0f;
        g = t / std::sqrt(a * a + 1.0f);
        h = g * aspect;
        break;
    }
    default: ED_ASSERT(false, kSource, 330);
    }
    GrTransPerspective(stack, Rect{-h, -g, h, g}, farDist);
}

void GrTransPerspectiveFovDevice(uint32_t mode, float fov, float farDist) {
    uint32_t w = GrDeviceGetProperty(HGrDevice::None, GrPropWidth);
    uint32_t h = GrDeviceGetProperty(HGrDevice::None, GrPropHeight);
    float aspect = (w == 0 || h == 0) ? 1.0f : static_cast<float>(w) / static_cast<float>(h);
    GrTransPerspectiveFov(GrStackProjection, mode, fov, farDist, aspect);
}

float GrTransConvertFov(uint32_t fromMode, uint32_t toMode, float fov, float aspect) {
    ED_ASSERT(fromMode <= 2 && toMode <= 2, kSource, 340);
    if (fromMode == toMode) return fov;
    float e = std::tan(fov * 0.5f);
    float d = std::sqrt(aspect * aspect + 1.0f);
    float v = 0.0f;
    // Works on tangents of half angles, with d the diagonal for a height of 1. At aspect 4:3, 90
    // degrees in mode 0 gives e = 1 and d = 5/3, so mode 2 gets a tangent of 0.6, about 62
    // degrees. Equal modes returned above, so 0, 4 and 8 do not occur.
    switch (fromMode * 3 + toMode) {
    case 1: v = aspect * e / d; break;  // 0 -> 1
    case 2: v = e / d; break;           // 0 -> 2
    case 3: v = e * d / aspect; break;  // 1 -> 0
    case 5: v = e / aspect; break;      // 1 -> 2
    case 6: v = e * d; break;           // 2 -> 0
    case 7: v = e * aspect; break;      // 2 -> 1
    default: break;
    }
    return 2.0f * std::atan(v);
}

void GrTransOrtho(uint32_t stack, const Rect& r, float depth) {
    float w = r.right - r.left, h = r.bottom - r.top;
    float a = 2.0f / w, b = 2.0f / h;
    // Moves the rectangle's centre to 0: for left 0 and right 800, a = 0.0025 and c = -1, so 0
    // maps to -1 and 800 to 1.
    float c = -(r.left + r.right) / w, d = -(r.top + r.bottom) / h;
    const uint32_t kind = 0x16;
    const float rows[3][4] = {{a, 0, 0, c}, {0, b, 0, d}, {0, 0, 1.0f / depth, 0}};
    Compose(stack, rows, kind);
    if (stack == GrStackProjection) {
        const float inv[3][4] = {{1.0f / a, 0, 0, -c / a}, {0, 1.0f / b, 0, -d / b}, {0, 0, depth, 0}};
        ComposeInverse(inv, kind);
    }
    Touched(stack);
}

void GrTransRemapViewport(uint32_t stack, const Rect& from, const Rect& to, const Vector2& offset,
                          const float scale[2], uint32_t projective) {
    ED_ASSERT(stack != GrStackView, kSource, 350);
    float bx = (to.right - to.left) / (from.right - from.left) * scale[0];
    float by = (to.bottom - to.top) / (from.bottom - from.top) * scale[1];
    // The shift is the distance between the two centres plus offset. From -1..1 to 0..1 with scale
    // 1 gives bx = 0.5 and ox = 0.5, so -1 lands on 0 and 1 on 1.
    float ox = ((to.left + to.right) - (from.left + from.right)) * 0.5f + offset.x;
    float oy = ((to.top + to.bottom) - (from.top + from.bottom)) * 0.5f + offset.y;
    uint32_t kind = (bx == 1.0f && by == 1.0f) ? 0u : (bx != by ? 0x06u : 0x02u);
    if (projective) {
        if (ox != 0.0f || oy != 0.0f) kind |= 0x08;
        // In the z column the shift is multiplied by z and so is constant after a divide by z; the
        // branch below uses the translation column, for points that are not divided.
        const float rows[3][4] = {{bx, 0, ox, 0}, {0, by, oy, 0}, {0, 0, 1, 0}};
        Compose(stack, rows, kind);
        if (stack == GrStackProjection) {
            const float inv[3][4] = {{1.0f / bx, 0, -ox / bx, 0}, {0, 1.0f / by, -oy / by, 0}, {0, 0, 1, 0}};
            ComposeInverse(inv, kind);
        }
    } else {
        const float rows[3][4] = {{bx, 0, 0, ox}, {0, by, 0, oy}, {0, 0, 1, 0}};
        Compose(stack, rows, kind);
        if (stack == GrStackProjection) {
            const float inv[3][4] = {{1.0f / bx, 0, 0, -ox / bx}, {0, 1.0f / by, 0, -oy / by}, {0, 0, 1, 0}};
            ComposeInverse(inv, kind);
        }
    }
    Touched(stack);
}

void GrTransMultiplyInverseView(uint32_t stack) {
    GrMatrix view = Top(GrStackView);
    GrMatrix inv = view;
    GrMatrixInvertRigid(&inv);
    Compose(stack, inv.m, inv.kind);
    if (stack == GrStackProjection) ComposeInverse(view.m, view.kind);
    Touched(stack);
}

void GrTransPopApplyInverse(uint32_t stack) {
    CheckIndex(stack, 360);
    // Copied out by value: after the pop the next composition may write to the very slot t came
    // from.
    GrMatrix t = Top(stack);
    GrMatrix tInv;
    if (stack == GrStackProjection) {
        tInv = Top(kInverse);
    } else {
        tInv = t;
        if (t.kind & (GrMatrixNonUniform | GrMatrixSheared))
            GrMatrixInvertGeneral(&tInv);
        else
            GrMatrixInvertRigid(&tInv);
    }
    PopN(stack, 1);
    GrMatrix* next = NextEntry(stack);
    // With P the matrix below the mark, the new top is t^-1.P. Its inverse is P^-1.t, so stack 5
    // takes t on the right.
    GrMatrixPreMultiplyRows(next, tInv.m, tInv.kind, Top(stack));
    Advance(stack);
    if (stack == GrStackProjection) {
        PopN(kInverse, 1);
        Compose(kInverse, t.m, t.kind);
    }
    Touched(stack);
}

void GrTransRemoveComponents(uint32_t stack, uint32_t flags) {
    CheckIndex(stack, 370);
    GrMatrixRemoveComponents(EditableTop(stack), flags);
    if (stack == GrStackProjection) GrMatrixRemoveComponents(EditableTop(kInverse), flags);
    Touched(stack);
}

// ---- Mapping ----------------------------------------------------------------------------------

static void MapVectors(uint32_t stack, uint32_t inverse, uint32_t count, Vector3* v, bool points) {
    CheckIndex(stack, 380);
    // The projection has its inverse ready on stack 5; other stacks invert point by point, which
    // is allowed for uniform scale only, hence the assertion.
    const GrMatrix& m = inverse && stack == GrStackProjection ? Top(kInverse) : Top(stack);
    bool viaInverse = inverse && stack != GrStackProjection;
    if (viaInverse)
        ED_ASSERT((m.kind & (GrMatrixScaled | GrMatrixNonUniform)) != (GrMatrixScaled | GrMatrixNonUniform),
                  kSource, 381);
    for (uint32_t i = 0; i < count; ++i) {
        Vector3 p = v[i];
        if (viaInverse) {
            GrMatrix linear = m;
            if (!points) linear.m[0][3] = linear.m[1][3] = linear.m[2][3] = 0.0f;
            linear.InverseTransformPoint(&v[i], p);
        } else if (points) {
            m.TransformPoint(&v[i], p);
        } else {
            v[i] = {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z,
                    m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z,
                    m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z};
        }
    }
}

void GrTransTransformPoints(uint32_t stack, uint32_t inverse, uint32_t count, Vector3* points) {
    MapVectors(stack, inverse, count, points, true);
}

void GrTransTransformVectors(uint32_t stack, uint32_t inverse, uint32_t count, Vector3* vectors) {
    MapVectors(stack, inverse, count, vectors, false);
}

void GrTransToPlain4x4(float out[16], const GrMatrix& m) {
    for (int r = 0; r < 4; ++r) {
        // Transposes to row-vector layout: the translation lands in out[12] to out[14].
        for (int c = 0; c < 3; ++c) out[r * 4 + c] = m.m[c][r];
        out[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
    }
}

void GrTransToPerspective4x4(float out[16], const GrMatrix& p) {
    // Depth becomes k(w' - 1/1024): 0 at w' = 1/1024 and, as k = 1024/1023, 1 at w' = 1. The near
    // plane is thus at farDist / 1024.
    const float k = 1024.0f / 1023.0f;
    for (int r = 0; r < 4; ++r) {
        out[r * 4 + 0] = p.m[0][r];
        out[r * 4 + 1] = p.m[1][r];
        out[r * 4 + 2] = k * p.m[2][r];
        out[r * 4 + 3] = p.m[2][r];
    }
    out[3 * 4 + 2] -= k / 1024.0f;
    float d = p.m[2][2];
    if (d != 1.0f) {
        ED_ASSERT(d != 0.0f, kSource, 400);
        // Scaling all 16 values leaves projected points alone, as the divide cancels it, and makes
        // w equal to view z.
        for (int i = 0; i < 16; ++i) out[i] /= d;
        out[2 * 4 + 3] = 1.0f;
    }
    // Holds only when w depends on z alone, so a projection that was tilted or shifted along z
    // fails here.
    ED_ASSERT(out[3] == 0.0f && out[7] == 0.0f && out[11] == 1.0f && out[15] == 0.0f, kSource, 401);
}

void GrTransProjectPoints(uint32_t count, float (*points)[4]) {
    float m[16];
    GrTransToPerspective4x4(m, Top(GrStackProjection));
    for (uint32_t i = 0; i < count; ++i) ApplyRows4(points[i], points[i], m);
}

void GrTransUnprojectPoint(Vector3* out, uint32_t farFlag, float x, float y) {
    // Multiplying by w undoes the divide in advance, so in perspective the same x and y on the
    // near and far planes lie on one ray.
    float w = farFlag ? 1.0f : 1.0f / 1024.0f;
    ProjectionToWorld(out, {x * w, y * w, w});
}

void GrTransUnprojectDirection(Vector3* out, float x, float y) {
    const GrMatrix& p = Top(kInverse);
    // Applies only the linear part to (x, y, 1), since a direction has no origin; the view's
    // translation is cleared below for the same reason.
    Vector3 d{p.m[0][0] * x + p.m[0][1] * y + p.m[0][2], p.m[1][0] * x + p.m[1][1] * y + p.m[1][2],
              p.m[2][0] * x + p.m[2][1] * y + p.m[2][2]};
    GrMatrix rot = Top(GrStackView);
    rot.m[0][3] = rot.m[1][3] = rot.m[2][3] = 0.0f;
    Vector3 w;
    rot.InverseTransformPoint(&w, d);
    *out = FastNormalize(w);
}

void GrTransGetFrustumSlopes(Vector2* out) {
    const GrMatrix& p = Top(GrStackProjection);
    *out = {p.m[2][2] / p.m[0][0], p.m[2][2] / p.m[1][1]};
}

// ---- Snapshots --------------------------------------------------------------------------------

GrTransformSnapshot* GrTransGetSnapshot() {
    SnapshotState& st = Snap();
    // No reference is added for the caller, who must add one to keep the snapshot past the next
    // change of stack 0 or 1.
    if (st.current) return st.current;
    ED_ASSERT(GrDeviceExists() != 0, kSource, 500);
    GrTransformSnapshot* s;
    if (st.pool.Count() != 0) {
        s = st.pool[0];
        st.pool.RemoveAt(0);
        ED_ASSERT(s->Id() == GrIdNone, kSource, 502);
        // A pooled snapshot gave up its id, so it needs a new one; its single reference was kept
        // and passes to current.
        GrIdObjectInit(s, GrKindSnapshot);
    } else {
        s = new GrTransformSnapshot();
        s->AddRef();
    }
    ED_ASSERT(s->RefCount() == 1, kSource, 503);
    st.current = s;
    BuildSnapshot(s);
    return s;
}

GrTransformSnapshot* GrTransSnapshotFromId(uint32_t snapshotId) {
    return SnapshotFromId(snapshotId);
}

const GrMatrix* GrTransSnapshotGetView(GrTransformSnapshot* snapshot) {
    return &snapshot->view;
}

uint32_t GrTransSnapshotRefCount(GrTransformSnapshot* snapshot) {
    return snapshot->RefCount();
}

const GrMatrix* GrTransSnapshotGetProjection(GrTransformSnapshot* snapshot) {
    return &snapshot->projection;
}

void GrTransSnapshotAddRef(GrTransformSnapshot* snapshot) {
    ED_ASSERT(snapshot != nullptr && snapshot->Id() != GrIdNone, kSource, 510);
    snapshot->AddRef();
}

void GrTransSnapshotRelease(GrTransformSnapshot* snapshot) {
    ED_ASSERT(snapshot != nullptr, kSource, 520);
    uint32_t count = snapshot->RefCount();
    ED_ASSERT(count != 0, kSource, 521);
    if (count > 1) {
        snapshot->Release();
        return;
    }
    // The last reference does not destroy the object. Its id is released, so old ids cannot reach
    // the recycled contents, and the remaining count of 1 now belongs to the pool.
    GrIdObjectReleaseId(snapshot);
    snapshot->occluderPlanes.Truncate(0);
    Snap().pool.Add(snapshot);
}

void GrTransSnapshotGetFrustum(GrTransformSnapshot* snapshot, const float (**planes)[4], const Vector3** points) {
    *planes = snapshot->planes;
    *points = snapshot->points;
}

// The pointers lead into the snapshot, and the occluder cast relies on MathPlane being four packed
// floats. GrTransSetOccluders can move or replace those planes.
void GrTransSnapshotGetInfo(GrTransformSnapshot* snapshot, uint32_t* id, const float (**planes)[4],
                            float* depthLength, uint32_t* occluderPlaneCount, const float (**occluderPlanes)[4]) {
    *id = snapshot->Id();
    *planes = snapshot->planes;
    *depthLength = snapshot->depthLength;
    *occluderPlaneCount = snapshot->occluderPlanes.Count();
    *occluderPlanes = reinterpret_cast<const float(*)[4]>(snapshot->occluderPlanes.Data());
}

void GrTransSetOccluders(uint32_t count, const Vector3* c) {
    // The planes go into the current snapshot, so the camera must be set first: the next change to
    // stack 0 or 1 drops them with it.
    GrTransformSnapshot* s = GrTransGetSnapshot();
    Vector3 eye;
    ViewInverseApply(&eye, {0, 0, 0});
    s->occluderPlanes.Truncate(0);
    for (uint32_t q = 0; q < count; ++q, c += 4) {
        Vector3 n = FastNormalize(Cross(Sub(c[2], c[1]), Sub(c[0], c[1])));
        MathPlane plane{n.x, n.y, n.z, -Dot(n, c[0])};
        bool flipped = Dot(n, Sub(eye, c[0])) < 0.0f;
        if (flipped) plane = {-plane.x, -plane.y, -plane.z, -plane.d};
        s->occluderPlanes.Add(plane);
        // Each edge and the eye span a plane. Flipped along with the face, these leave a point
        // hidden behind the quad on the negative side of all five planes; two quads give 10
        // planes.
        for (int k = 0; k < 4; ++k) {
            const Vector3& a = c[k];
            const Vector3& b = c[(k + 1) & 3];
            Vector3 e = FastNormalize(Cross(Sub(b, a), Sub(eye, a)));
            MathPlane edge{e.x, e.y, e.z, -Dot(e, eye)};
            if (flipped) edge = {-edge.x, -edge.y, -edge.z, -edge.d};
            s->occluderPlanes.Add(edge);
        }
    }
}

void GrTransShutdown() {
    DropCurrent();
    Array<GrTransformSnapshot*>& pool = Snap().pool;
    while (pool.Count() != 0) {
        uint32_t before = pool.Count();
        GrTransformSnapshot* s = pool[before - 1];
        // A pooled snapshot holds just the pool's reference, so the Release below destroys it.
        ED_ASSERT(s->Id() == GrIdNone && s->Kind() == GrKindNone && s->RefCount() == 1, kSource, 530);
        pool.RemoveLast();
        s->Release();
        ED_ASSERT(pool.Count() < before, kSource, 531);
    }
}

uint32_t GrTransPoolCount() {
    return Snap().pool.Count();
}

uint32_t GrTransHasSnapshot() {
    return Snap().current != nullptr;
}

void DdiGetSnapshotCamera(uint32_t snapshotId, float* view, float* projection, float* eye) {
    GrTransformSnapshot* s = SnapshotFromId(snapshotId);
    GrTransToPlain4x4(view, s->view);
    // An orthographic projection needs no divide, so its w column stays 0, 0, 0, 1.
    if (s->projection.kind & GrMatrixOrtho)
        GrTransToPlain4x4(projection, s->projection);
    else
        GrTransToPerspective4x4(projection, s->projection);
    Vector3 e;
    s->view.InverseTransformPoint(&e, {0, 0, 0});
    eye[0] = e.x;
    eye[1] = e.y;
    eye[2] = e.z;
}
