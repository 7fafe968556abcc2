// GrMatrix: products, inverses and kind bookkeeping of 3x4 matrices. Elements are floats; sums
// of products are formed in double precision and rounded to float once, when stored.
#include "Engine/Gr/GrMatrix.h"

#include "Ed/EdError.h"

#include <cmath>

namespace {

// Builds, combines and inverts affine matrices whose implied fourth row is (0, 0, 0, 1). The
// constructors from rows measure the kind word, products merge it, and the inverses and scale
// queries rely on it to skip work or to reject input. A kind that understates its matrix therefore
// gives wrong results later, not at the point where it was set. Functions that allow the output to
// be an input form the result in a local first.
constexpr char kSource[] = "GrMatrix";

// out = A.B for two 3x4 affine matrices given as rows (out distinct from both).
inline void MulRows(float out[3][4], const float a[3][4], const float b[3][4]) {
    // The implied last row of b is why a's translation is added in column 3 and nowhere else. With
    // a scaling x by 2 and moving it by 5, and b moving x by 3, the x translation becomes 2 * 3 +
    // 5 = 11.
    for (int r = 0; r < 3; ++r) {
        const double a0 = a[r][0], a1 = a[r][1], a2 = a[r][2];
        for (int c = 0; c < 3; ++c)
            out[r][c] = static_cast<float>(a0 * b[0][c] + a1 * b[1][c] + a2 * b[2][c]);
        out[r][3] = static_cast<float>(a0 * b[0][3] + a1 * b[1][3] + a2 * b[2][3] + a[r][3]);
    }
}

inline void CopyRows(float out[3][4], const float in[3][4]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out[r][c] = in[r][c];
}

inline double RowLengthSq(const float row[4]) {
    // Column 3 is left out: it is translation and says nothing about scale.
    return static_cast<double>(row[0]) * row[0] + static_cast<double>(row[1]) * row[1] +
           static_cast<double>(row[2]) * row[2];
}

inline bool NearOne(double v) {
    // The tolerance applies to a squared length, so it is about half a percent of length: 1.004
    // squares to 1.008 and passes, 1.006 squares to 1.012 and fails. A NaN fails as well.
    return std::fabs(v - 1.0) <= 0.01;
}

inline float FastSqrt(double v) {
    float f = static_cast<float>(v);
    MathFastSqrt(&f);
    return f;
}

} // namespace

void GrMatrix::TransformPoint(Vector3* out, const Vector3& p) const {
    // Collected in a local, so out may point at p.
    float r[3];
    for (int i = 0; i < 3; ++i)
        r[i] = static_cast<float>(static_cast<double>(m[i][0]) * p.x + static_cast<double>(m[i][1]) * p.y +
                                  static_cast<double>(m[i][2]) * p.z + m[i][3]);
    *out = {r[0], r[1], r[2]};
}

void GrMatrix::InverseTransformPoint(Vector3* out, const Vector3& p) const {
    // One divisor cannot undo different scales per axis, hence the refusal when both bits are set.
    ED_ASSERT((kind & (GrMatrixScaled | GrMatrixNonUniform)) != (GrMatrixScaled | GrMatrixNonUniform), kSource, 60);
    double d[3] = {static_cast<double>(p.x) - m[0][3], static_cast<double>(p.y) - m[1][3],
                   static_cast<double>(p.z) - m[2][3]};
    double r[3];
    // Multiplies by the transpose, so R's columns are used. For a uniform scale s this leaves the
    // original point times s squared.
    for (int c = 0; c < 3; ++c) r[c] = m[0][c] * d[0] + m[1][c] * d[1] + m[2][c] * d[2];
    if (kind & GrMatrixScaled) {
        // Any column would do, as the scale is uniform. With scale 2 and translation 1, x = 3 maps
        // to 7; coming back, (7 - 1) * 2 = 12 and 12 / 4 = 3.
        double s2 = static_cast<double>(m[0][0]) * m[0][0] + static_cast<double>(m[1][0]) * m[1][0] +
                    static_cast<double>(m[2][0]) * m[2][0];
        for (double& v : r) v /= s2;
    }
    *out = {static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2])};
}

void GrMatrixIdentity(GrMatrix* out) {
    *out = {};
    out->m[0][0] = out->m[1][1] = out->m[2][2] = 1.0f;
    out->kind = 0;
}

void GrMatrixMultiply(GrMatrix* out, const GrMatrix& a, const GrMatrix& b) {
    // MulRows writes out while still reading a and b, so sharing storage would corrupt the later
    // terms.
    ED_ASSERT(out != &a && out != &b, kSource, 80);
    MulRows(out->m, a.m, b.m);
    // The union is cautious: a rotation times its own inverse is still marked rotated.
    out->kind = a.kind | b.kind;
}

GrMatrix* GrMatrixMultiplyInto(GrMatrix* self, const GrMatrix& a, const GrMatrix& b) {
    GrMatrix product;
    MulRows(product.m, a.m, b.m);
    product.kind = a.kind | b.kind;
    *self = product;
    return self;
}

void GrMatrixMultiplyRows(GrMatrix* out, const GrMatrix& a, const float rows[3][4], uint32_t kind) {
    // The local lets out be a, or rows point into out->m. Copying the rows leaves the kind alone,
    // so a.kind is still intact when it is read below.
    float product[3][4];
    MulRows(product, a.m, rows);
    CopyRows(out->m, product);
    out->kind = a.kind | kind;
}

void GrMatrixPreMultiplyRows(GrMatrix* out, const float rows[3][4], uint32_t kind, const GrMatrix& b) {
    float product[3][4];
    MulRows(product, rows, b.m);
    CopyRows(out->m, product);
    out->kind = b.kind | kind;
}

void GrMatrixTranslateLocal(GrMatrix* out, const GrMatrix& a, const Vector3& v) {
    // v is measured in a's own axes, so a's scale applies: with scale 2 and x translation 1,
    // moving by 3 gives 7, where GrMatrixTranslateWorld gives 4. The copy carries the kind along.
    GrMatrix r = a;
    for (int i = 0; i < 3; ++i)
        r.m[i][3] = static_cast<float>(static_cast<double>(a.m[i][0]) * v.x + static_cast<double>(a.m[i][1]) * v.y +
                                       static_cast<double>(a.m[i][2]) * v.z + a.m[i][3]);
    *out = r;
}

void GrMatrixTranslateWorld(GrMatrix* out, const GrMatrix& a, const Vector3& v) {
    GrMatrix r = a;
    r.m[0][3] = a.m[0][3] + v.x;
    r.m[1][3] = a.m[1][3] + v.y;
    r.m[2][3] = a.m[2][3] + v.z;
    *out = r;
}

void GrMatrixInvertRigid(GrMatrix* mat) {
    ED_ASSERT(!(mat->kind & (GrMatrixNonUniform | GrMatrixSheared)), kSource, 120);
    float (&m)[3][4] = mat->m;
    // The scale is measured, not taken from the kind, and the first row speaks for all three
    // because the scale must be uniform. That row must not be zero, as its squared length is a
    // divisor.
    const double s2 = static_cast<double>(m[0][0]) * m[0][0] + static_cast<double>(m[0][1]) * m[0][1] +
                      static_cast<double>(m[0][2]) * m[0][2];
    const float inv = static_cast<float>(1.0 / s2);
    const double t0 = m[0][3], t1 = m[1][3], t2 = m[2][3];
    // R^T and -R^T.t, then everything times 1/s^2.
    const float r01 = m[0][1], r02 = m[0][2], r12 = m[1][2];
    // The new translation needs the old R, so it is worked out before the elements below are
    // overwritten.
    const float x = static_cast<float>(-(m[0][0] * t0 + m[1][0] * t1 + m[2][0] * t2));
    const float y = static_cast<float>(-(m[0][1] * t0 + m[1][1] * t1 + m[2][1] * t2));
    const float z = static_cast<float>(-(m[0][2] * t0 + m[1][2] * t1 + m[2][2] * t2));
    // Transposes in place: the upper elements take the lower ones first, then the lower take the
    // saved r01, r02 and r12. Scale 2 gives inv = 0.25, so a diagonal 2 becomes 0.5.
    m[0][1] = m[1][0] * inv;
    m[0][2] = m[2][0] * inv;
    m[1][2] = m[2][1] * inv;
    m[1][0] = r01 * inv;
    m[2][0] = r02 * inv;
    m[2][1] = r12 * inv;
    m[0][0] *= inv;
    m[1][1] *= inv;
    m[2][2] *= inv;
    m[0][3] = x * inv;
    m[1][3] = y * inv;
    m[2][3] = z * inv;
}

void GrMatrixInvertGeneral(GrMatrix* mat) {
    float (&m)[3][4] = mat->m;
    const double a = m[0][0], b = m[0][1], c = m[0][2];
    const double d = m[1][0], e = m[1][1], f = m[1][2];
    const double g = m[2][0], h = m[2][1], i = m[2][2];
    const float det = static_cast<float>((a * e - b * d) * i - (a * h - b * g) * f + c * (d * h - e * g));
    // Written as a negated test so that a NaN determinant also ends here. Small scales do too: a
    // uniform 0.002 has determinant 8e-9 and gives zero, while 0.003 has 2.7e-8 and is inverted.
    // The kind is left as it was.
    if (!(det > 1e-8f)) {
        for (auto& row : m)
            for (float& v : row) v = 0.0f;
        return;
    }
    // The adjugate, each term rounded to float, divided by the determinant.
    const float adj[3][3] = {
        {static_cast<float>(e * i - f * h), static_cast<float>(c * h - b * i), static_cast<float>(b * f - c * e)},
        {static_cast<float>(f * g - d * i), static_cast<float>(a * i - c * g), static_cast<float>(c * d - a * f)},
        {static_cast<float>(d * h - e * g), static_cast<float>(b * g - a * h), static_cast<float>(a * e - b * d)},
    };
    // Saved because the loop replaces column 3 row by row while later rows still need the old
    // translation.
    const double t0 = m[0][3], t1 = m[1][3], t2 = m[2][3];
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col) m[r][col] = adj[r][col] / det;
        // Uses the row just inverted, so it must follow the inner loop.
        m[r][3] = static_cast<float>(-(m[r][0] * t0 + m[r][1] * t1 + m[r][2] * t2));
    }
}

void GrMatrixRemoveComponents(GrMatrix* mat, uint32_t flags) {
    float (&m)[3][4] = mat->m;
    if (flags & GrMatrixRemoveRotation) {
        if (flags & GrMatrixRemoveScale) {
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
        } else {
            float len[3];
            // Keeps the scale as the row lengths on the diagonal: a row (0, 2, 0) at r = 0 becomes
            // (2, 0, 0).
            for (int r = 0; r < 3; ++r) len[r] = FastSqrt(RowLengthSq(m[r]));
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) m[r][c] = r == c ? len[r] : 0.0f;
        }
    } else if (flags & GrMatrixRemoveScale) {
        for (auto& row : m) {
            float inv = static_cast<float>(RowLengthSq(row));
            MathFastInvSqrt(&inv);
            // Stops at column 2, so the translation survives unless its own flag is given.
            for (int c = 0; c < 3; ++c) row[c] *= inv;
        }
    }
    if (flags & GrMatrixRemoveTranslation) m[0][3] = m[1][3] = m[2][3] = 0.0f;
    // The sheared and orthographic bits are not touched by either line.
    if (flags & GrMatrixRemoveScale) mat->kind &= ~(GrMatrixScaled | GrMatrixNonUniform);
    if (flags & GrMatrixRemoveRotation) mat->kind &= ~GrMatrixRotated;
}

float GrMatrixGetMaxScale(const GrMatrix& mat) {
    if (!(mat.kind & GrMatrixScaled)) return 1.0f;
    // A uniform scale needs just this row. With non-uniform squared lengths 4, 9 and 1 the loop
    // picks 9 and the result is about 3.
    double longest = RowLengthSq(mat.m[0]);
    if (mat.kind & GrMatrixNonUniform) {
        for (int r = 1; r < 3; ++r) {
            double l = RowLengthSq(mat.m[r]);
            if (l > longest) longest = l;
        }
    }
    return FastSqrt(longest);
}

void GrMatrixFromRows(GrMatrix* out, const float rows[3][4]) {
    CopyRows(out->m, rows);
    const float (&m)[3][4] = out->m;
    uint32_t kind = 0;
    // Looks at off-diagonal terms alone, so a half turn about z, with diagonal (-1, -1, 1), does
    // not set the rotated bit.
    if (m[0][1] != 0.0f || m[0][2] != 0.0f || m[1][0] != 0.0f || m[1][2] != 0.0f || m[2][0] != 0.0f ||
        m[2][1] != 0.0f)
        kind |= GrMatrixRotated;
    double l0 = RowLengthSq(m[0]), l1 = RowLengthSq(m[1]), l2 = RowLengthSq(m[2]);
    if (!(NearOne(l0) && NearOne(l1) && NearOne(l2))) {
        kind |= GrMatrixScaled;
        // Compares squared lengths with the first row: scale 2 on all axes gives 4, 4, 4 and
        // counts as uniform, whereas 4, 4, 9 does not.
        if (std::fabs(l0 - l1) > 0.01 || std::fabs(l0 - l2) > 0.01) kind |= GrMatrixNonUniform;
    }
    out->kind = kind;
}

void GrMatrixFrom2D(GrMatrix* out, const float a[3], const float b[3]) {
    *out = {};
    out->m[0][0] = a[0];
    out->m[0][1] = a[1];
    out->m[0][3] = a[2];
    out->m[1][0] = b[0];
    out->m[1][1] = b[1];
    out->m[1][3] = b[2];
    out->m[2][2] = 1.0f;
    uint32_t kind = 0;
    if (a[1] != 0.0f || b[0] != 0.0f) kind |= GrMatrixRotated;
    // Scale is judged within the plane; the fixed unit z row takes no part.
    double l0 = static_cast<double>(a[0]) * a[0] + static_cast<double>(a[1]) * a[1];
    double l1 = static_cast<double>(b[0]) * b[0] + static_cast<double>(b[1]) * b[1];
    if (!(NearOne(l0) && NearOne(l1))) {
        kind |= GrMatrixScaled;
        if (std::fabs(l0 - l1) > 0.01) kind |= GrMatrixNonUniform;
    }
    out->kind = kind;
}

void GrMatrixLookFrame(GrMatrix* out, const Vector3& position, const Vector3& direction, const Vector3& up) {
    auto cross = [](const Vector3& u, const Vector3& v) {
        return Vector3{static_cast<float>(static_cast<double>(u.y) * v.z - static_cast<double>(u.z) * v.y),
                       static_cast<float>(static_cast<double>(u.z) * v.x - static_cast<double>(u.x) * v.z),
                       static_cast<float>(static_cast<double>(u.x) * v.y - static_cast<double>(u.y) * v.x)};
    };
    auto dot = [](const Vector3& u, const Vector3& v) {
        return static_cast<double>(u.x) * v.x + static_cast<double>(u.y) * v.y + static_cast<double>(u.z) * v.z;
    };
    // up need not be perpendicular to direction, but it must not be parallel to it, because the
    // cross product would then be zero and have no direction.
    Vector3 s = cross(up, direction);
    s.Normalize();
    Vector3 u = cross(direction, s);
    u.Normalize();
    // direction goes in as given, without normalizing, so the caller must pass a unit vector.
    const Vector3* axes[3] = {&s, &u, &direction};
    for (int r = 0; r < 3; ++r) {
        out->m[r][0] = axes[r]->x;
        out->m[r][1] = axes[r]->y;
        out->m[r][2] = axes[r]->z;
        // Puts the position at the frame's origin: at (0, 0, 5) looking along +z, row 2 gets -5,
        // so a point at z = 8 comes out at depth 3.
        out->m[r][3] = static_cast<float>(-dot(*axes[r], position));
    }
    out->kind = GrMatrixRotated;
}
