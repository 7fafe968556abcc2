// GrFvf: the generic path builds a list of item operations once per call and runs it for each
// vertex. The fast paths are one routine instantiated per registered key: its layouts are
// compile-time constants, so every item test and offset folds away.
#include "Engine/Gr/GrFvf.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTest.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char kSource[] = "GrFvf";

// Byte size of the item at one format bit. Bits 8 to 15 are two-float texture coordinate sets of 8
// bytes; bit 7 and bits above 15 take no space. The lookup tables in GrFvfVertexSize must give the
// same sizes, because strides come from either source.
constexpr uint32_t ItemSize(uint32_t bit) {
    switch (bit) {
    case 0: return 12;
    case 1: return 4;
    case 2: return 12;
    case 3: return 4;
    case 4:
    case 5:
    case 6: return 12;
    case 7: return 0;
    default: return bit < 16 ? 8 : 0;
    }
}

// The format bits, the stride, and a byte offset per bit. An offset is meaningful only where its
// bit is set in fvf, so readers test the bit before using it.
struct Layout {
    uint32_t fvf;
    uint32_t size;
    uint32_t offset[16];
};

// Lays the items out in ascending bit order without padding. For 0x107 the position is at 0, the
// matrix index at 12, the normal at 16 and the first texture set at 28, for a size of 36. An
// absent item gets the running size, which is the offset of whatever follows it.
constexpr Layout MakeLayout(uint32_t fvf) {
    Layout l{fvf, 0, {}};
    for (uint32_t bit = 0; bit < 16; ++bit) {
        l.offset[bit] = l.size;
        if (fvf & (1u << bit)) l.size += ItemSize(bit);
    }
    return l;
}

// Goes through memcpy because a vertex is a plain byte buffer: a float pointer into it could break
// the aliasing and alignment rules.
inline void Load3(float v[3], const uint8_t* p) {
    std::memcpy(v, p, 12);
}
inline void Store3(uint8_t* p, const float v[3]) {
    std::memcpy(p, v, 12);
}
// The vertex's matrix is copied into a local first: stores into the destination may alias
// the palette as far as the compiler knows, and would force it to reload every element.
struct Rows {
    // Three rows of four; the last column is the translation, which Point adds and Direction
    // leaves out.
    float m[3][4];
};
__attribute__((always_inline)) inline void Point(float out[3], const Rows& m, const float v[3]) {
    for (int r = 0; r < 3; ++r) out[r] = m.m[r][0] * v[0] + m.m[r][1] * v[1] + m.m[r][2] * v[2] + m.m[r][3];
}
__attribute__((always_inline)) inline void Direction(float out[3], const Rows& m, const float v[3]) {
    for (int r = 0; r < 3; ++r) out[r] = m.m[r][0] * v[0] + m.m[r][1] * v[1] + m.m[r][2] * v[2];
}
// A null indexByte means the vertex carries no index and takes matrix 0. Only the first byte of
// the four-byte index is read, and an index beyond the palette takes its last matrix. paletteCount
// must be at least 1, or the subtraction wraps; the conversion entry points assert that.
__attribute__((always_inline)) inline void SelectMatrix(Rows* out, const uint8_t* indexByte, const GrMatrix* palette, uint32_t paletteCount) {
    uint32_t index = indexByte ? *indexByte : 0;
    if (index >= paletteCount) index = paletteCount - 1;
    std::memcpy(out->m, palette[index].m, sizeof out->m);
}
// Packs a direction read from the vertex, rotated first when m is given; null packs it as stored.
// The result is not normalised in between, so the matrix's scale carries into the packed bytes.
inline uint32_t PackDirection(const uint8_t* p, const Rows* m) {
    float v[3];
    Load3(v, p);
    if (m) {
        float t[3];
        Direction(t, *m, v);
        return GrFvfPackVector(t[0], t[1], t[2]);
    }
    return GrFvfPackVector(v[0], v[1], v[2]);
}

// One item that is a three-float vector: copied, transformed, zero-filled or skipped.
// The fast paths keep the vertex's matrix as four columns, reloaded only when the index changes
// (vertices are stored group by group). Each lane computes its row as ((m0.x + m1.y) + m2.z) + m3,
// the generic path's order, so the results are the same bits. Without SSE2 (the 32-bit build may
// lack it) the same arithmetic runs on plain floats.
#if defined(__SSE2__)
using Lanes = __m128;
struct Cols {
    __m128 c[4];
    void Load(const GrMatrix& m) {
        // Turns the row-major matrix into columns, so that one multiply per input component serves
        // three result rows at once. The fourth lane stays 0.
        for (int k = 0; k < 4; ++k) c[k] = _mm_setr_ps(m.m[0][k], m.m[1][k], m.m[2][k], 0.0f);
    }
};

__attribute__((always_inline)) inline Lanes ColsApply(const Cols& m, const float v[3], bool isPoint) {
    __m128 r = _mm_add_ps(_mm_mul_ps(m.c[0], _mm_set1_ps(v[0])), _mm_mul_ps(m.c[1], _mm_set1_ps(v[1])));
    r = _mm_add_ps(r, _mm_mul_ps(m.c[2], _mm_set1_ps(v[2])));
    if (isPoint) r = _mm_add_ps(r, m.c[3]);
    return r;
}

__attribute__((always_inline)) inline void Store3(uint8_t* p, Lanes v) {
    // Writes exactly 12 bytes, 8 and then 4. A whole 16-byte store would run into the following
    // item, or past the buffer on a last vertex that ends with this vector.
    _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
    _mm_store_ss(reinterpret_cast<float*>(p + 8), _mm_movehl_ps(v, v));
}

// GrFvfPackVector of three lanes at once: the same double products and sums, rounded once to float.
__attribute__((always_inline)) inline uint32_t PackLanes(Lanes v) {
    const __m128d scale = _mm_set1_pd(0.4999995231628418), bias = _mm_set1_pd(1.5);
    __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(v), scale), bias);
    __m128d hi = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), scale), bias);
    __m128 f = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
    alignas(16) uint32_t b[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(b), _mm_srli_epi32(_mm_castps_si128(f), 15));
    return (b[0] & 0xFF) << 16 | (b[1] & 0xFF) << 8 | (b[2] & 0xFF);
}

// The packing's double arithmetic for one vector, left as four 32-bit lanes z, y, x, 0 holding the bytes.
__attribute__((always_inline)) inline __m128i PackedBytes(Lanes v) {
    const __m128d scale = _mm_set1_pd(0.4999995231628418), bias = _mm_set1_pd(1.5);
    __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(v), scale), bias);
    __m128d hi = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), scale), bias);
    __m128i b = _mm_srli_epi32(_mm_castps_si128(_mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi))), 15);
    // Reverses x, y, z to z, y, x, so that on a little-endian machine x lands in bits 16 to 23 of
    // the packed word, as in GrFvfPackVector.
    b = _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 0, 1, 2));
    // Clears the exponent bits above each byte and the whole fourth lane. That lane is not 0 by
    // now: its input 0 became 1.5, which shifts down to 0x7F80. After the mask the values are 0 to
    // 255, so the saturating packs in PackFrameLanes leave them unchanged.
    return _mm_and_si128(b, _mm_setr_epi32(0xFF, 0xFF, 0xFF, 0));
}

// Three vectors packed at once into three words (each GrFvfPackVector's result): the bytes are
// narrowed together, so each word's little-endian bytes are z, y, x, 0.
__attribute__((always_inline)) inline void PackFrameLanes(uint8_t* out, Lanes a, Lanes b, Lanes c) {
    __m128i ab = _mm_packs_epi32(PackedBytes(a), PackedBytes(b));
    __m128i c0 = _mm_packs_epi32(PackedBytes(c), _mm_setzero_si128());
    __m128i bytes = _mm_packus_epi16(ab, c0);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    // The third word is stored separately, to write 12 bytes and not 16.
    uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
    std::memcpy(out + 8, &last, 4);
}

__attribute__((always_inline)) inline Lanes LanesOf(const float v[3]) {
    return _mm_setr_ps(v[0], v[1], v[2], 0.0f);
}

// A three-float vector read from the vertex straight into lanes x, y, z, 0 (an 8-byte and a 4-byte
// load). Copied into a float array first, it went through the stack, and each lane's read of
// part of a wider store stalled the loop.
__attribute__((always_inline)) inline Lanes LoadLanes(const uint8_t* p) {
    // The double only carries the bits of x and y; no arithmetic is done on it, so they arrive
    // unchanged.
    double xy;
    float z;
    std::memcpy(&xy, p, 8);
    std::memcpy(&z, p + 8, 4);
    return _mm_movelh_ps(_mm_castpd_ps(_mm_set_sd(xy)), _mm_set_ss(z));
}

// ColsApply of a vector already in lanes: each lane broadcast in turn, the same products and sums.
__attribute__((always_inline)) inline Lanes ColsApply(const Cols& m, Lanes v, bool isPoint) {
    __m128 r = _mm_add_ps(_mm_mul_ps(m.c[0], _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0))),
                          _mm_mul_ps(m.c[1], _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))));
    r = _mm_add_ps(r, _mm_mul_ps(m.c[2], _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2))));
    if (isPoint) r = _mm_add_ps(r, m.c[3]);
    return r;
}
#else
struct Lanes {
    float f[3];
};
struct Cols {
    Rows r;
    void Load(const GrMatrix& m) { std::memcpy(r.m, m.m, sizeof r.m); }
};

inline Lanes ColsApply(const Cols& m, const float v[3], bool isPoint) {
    Lanes out;
    if (isPoint)
        Point(out.f, m.r, v);
    else
        Direction(out.f, m.r, v);
    return out;
}

inline void Store3(uint8_t* p, Lanes v) {
    std::memcpy(p, v.f, 12);
}

inline uint32_t PackLanes(Lanes v) {
    return GrFvfPackVector(v.f[0], v.f[1], v.f[2]);
}

inline void PackFrameLanes(uint8_t* out, Lanes a, Lanes b, Lanes c) {
    uint32_t w[3] = {PackLanes(a), PackLanes(b), PackLanes(c)};
    std::memcpy(out, w, 12);
}

inline Lanes LanesOf(const float v[3]) {
    return {{v[0], v[1], v[2]}};
}

inline Lanes LoadLanes(const uint8_t* p) {
    Lanes v;
    std::memcpy(v.f, p, 12);
    return v;
}

inline Lanes ColsApply(const Cols& m, Lanes v, bool isPoint) {
    return ColsApply(m, v.f, isPoint);
}
#endif


// The format tests are on constants of P, so an instantiation keeps just one of the outcomes. A
// vector the source lacks is written as zero and skips the matrix: a missing position becomes 0,
// 0, 0 and not the matrix's translation.
template <class P>
__attribute__((always_inline)) inline void Vector(const P& p, uint32_t bit, uint8_t* d, const uint8_t* s, const Cols& m, bool isPoint) {
    uint32_t b = 1u << bit;
    if (!(p.d.fvf & b)) return;
    float v[3] = {0, 0, 0};
    if (p.s.fvf & b) {
        Load3(v, s + p.s.offset[bit]);
        if (p.transform) {
            Store3(d + p.d.offset[bit], ColsApply(m, v, isPoint));
            return;
        }
    }
    Store3(d + p.d.offset[bit], v);
}

#if defined(__SSE2__)
// Positions alone out of wider vertices, four at a time: each source position is read with its
// next four bytes (inside the vertex, which is at least 16 bytes long), and the four positions
// are moved into three whole 16-byte stores. The lanes are only shuffled, never computed on, so
// every bit is kept. Returns the vertices done; the rest go through the plain loop.
template <class P>
__attribute__((always_inline)) inline uint32_t PositionBlocks(const P& p, uint8_t*& d, const uint8_t*& s, uint32_t n) {
    // The last vertex has no neighbour to read into, so the four bytes after its position must
    // belong to the vertex itself.
    static_assert(P::s.size >= 16, "a source position is read with 16 bytes");
    const uint32_t blocks = n / 4;
    // d and s are references and are left just past the finished vertices, so the caller's loop
    // carries on from there. Four packed positions fill 48 bytes, which is why three full stores
    // never write beyond them.
    for (uint32_t k = 0; k < blocks; ++k, d += 48, s += 4 * p.s.size) {
        const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(s));
        const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(s + p.s.size));
        const __m128 c = _mm_loadu_ps(reinterpret_cast<const float*>(s + 2 * p.s.size));
        const __m128 e = _mm_loadu_ps(reinterpret_cast<const float*>(s + 3 * p.s.size));
        const __m128 ab = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 2, 2));  // z0 z0 x1 x1
        const __m128 ce = _mm_shuffle_ps(c, e, _MM_SHUFFLE(0, 0, 2, 2));  // z2 z2 x3 x3
        _mm_storeu_ps(reinterpret_cast<float*>(d), _mm_shuffle_ps(a, ab, _MM_SHUFFLE(2, 0, 1, 0)));       // x0 y0 z0 x1
        _mm_storeu_ps(reinterpret_cast<float*>(d + 16), _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 0, 2, 1)));   // y1 z1 x2 y2
        _mm_storeu_ps(reinterpret_cast<float*>(d + 32), _mm_shuffle_ps(ce, e, _MM_SHUFFLE(2, 1, 2, 0)));  // z2 x3 y3 z3
    }
    return blocks * 4;
}
#endif

template <class P>
__attribute__((always_inline)) inline void Run(const P& p, uint8_t* d, const uint8_t* s, uint32_t n, const GrMatrix* palette, uint32_t paletteCount) {
    const uint32_t df = p.d.fvf, sf = p.s.fvf;
#if defined(__SSE2__)
    // Must be if constexpr: with a plain if, PositionBlocks would be instantiated for narrow
    // vertices too and its static_assert would stop the build. With n = 10 the blocks convert 8
    // vertices and the loop below the other 2.
    if constexpr (P::d.fvf == GrFvfPosition && !P::transform && (P::s.fvf & GrFvfPosition) && P::s.size >= 16)
        n -= PositionBlocks(p, d, s, n);
#endif
    Cols m;
    // No clamped index can equal this value, so the first vertex loads its matrix.
    uint32_t loaded = ~0u;
    for (uint32_t i = 0; i < n; ++i, d += p.d.size, s += p.s.size) {
        if (p.transform) {
            // Same rule as SelectMatrix: the first index byte, 0 without an index, clamped to the
            // last matrix. The two must stay alike, or the fast and generic paths would differ.
            uint32_t index = (sf & GrFvfMatrixIndex) ? s[p.s.offset[1]] : 0;
            if (index >= paletteCount) index = paletteCount - 1;
            if (index != loaded) {
                m.Load(palette[index]);
                loaded = index;
            }
        }
        Vector(p, 0, d, s, m, true);
        if (df & GrFvfMatrixIndex) {
            uint32_t index = 0;
            // A kept index is copied with all four bytes, unlike the single byte used to select a
            // matrix.
            if (sf & GrFvfMatrixIndex) std::memcpy(&index, s + p.s.offset[1], 4);
            std::memcpy(d + p.d.offset[1], &index, 4);
        }
        Vector(p, 2, d, s, m, false);
        if (df & GrFvfColor) {
            uint32_t c = 0;
            if (sf & GrFvfColor) std::memcpy(&c, s + p.s.offset[3], 4);
            std::memcpy(d + p.d.offset[3], &c, 4);
        }
        Vector(p, 4, d, s, m, false);
        Vector(p, 5, d, s, m, false);
        if (df & GrFvfPackedFrame) {
            // The packed frame has three sources, tried in order: packed words already in the
            // source, copied as they are even when transforming; a full normal, tangent and
            // binormal, packed here; otherwise zeros. BuildOps makes the same choice for the
            // generic path.
            uint32_t w[3] = {0, 0, 0};
            if (sf & GrFvfPackedFrame) {
                std::memcpy(w, s + p.s.offset[6], 12);
                std::memcpy(d + p.d.offset[6], w, 12);
            } else if ((sf & (GrFvfNormal | GrFvfTangent | GrFvfBinormal)) ==
                       (GrFvfNormal | GrFvfTangent | GrFvfBinormal)) {
                const Lanes n = LoadLanes(s + p.s.offset[2]), t = LoadLanes(s + p.s.offset[4]),
                            b = LoadLanes(s + p.s.offset[5]);
                if (p.transform)
                    PackFrameLanes(d + p.d.offset[6], ColsApply(m, n, false), ColsApply(m, t, false),
                                   ColsApply(m, b, false));
                else
                    PackFrameLanes(d + p.d.offset[6], n, t, b);
            } else {
                std::memcpy(d + p.d.offset[6], w, 12);
            }
        }
#pragma GCC unroll 8
        // Unrolling makes bit a constant in each copy of the body, so that the tests and offsets
        // of the texture sets can fold away as well.
        for (uint32_t bit = 8; bit < 16; ++bit) {
            uint32_t b = 1u << bit;
            if (!(df & b)) continue;
            uint64_t uv = 0;
            if (sf & b) std::memcpy(&uv, s + p.s.offset[bit], 8);
            std::memcpy(d + p.d.offset[bit], &uv, 8);
        }
    }
}

// ---- Generic path: the item operations are decided once per call, then run per vertex ----

enum OpKind : uint8_t {
    OpPoint,      // transform a position
    OpDirection,  // transform a direction
    OpCopy4,
    OpCopy8,
    OpCopy12,
    OpZero4,
    OpZero8,
    OpZero12,
    OpPackFrame,  // normal, tangent and binormal into three packed words
};

// Offsets are relative to the start of the vertex. source is 0 where the item is missing from the
// source; the zero operations ignore it, and OpPackFrame takes its three offsets from the source
// layout instead.
struct Op {
    OpKind kind;
    uint32_t dest;
    uint32_t source;
};

// At most one operation per destination item.
uint32_t BuildOps(Op* ops, const Layout& d, const Layout& s, uint32_t transform) {
    uint32_t n = 0;
    for (uint32_t bit = 0; bit < 16; ++bit) {
        uint32_t b = 1u << bit;
        // Bit 7 has no size, so an operation for it would write bytes belonging to the next item.
        // Skipping it leaves at most 15 operations, which fit the caller's array of 16.
        if (!(d.fvf & b) || bit == 7) continue;
        uint32_t size = ItemSize(bit);
        bool both = (s.fvf & b) != 0;
        Op op{OpZero4, d.offset[bit], both ? s.offset[bit] : 0};
        // Position, normal, tangent and binormal are the items a matrix applies to. Colour,
        // texture coordinates and packed words are copied even when transforming.
        bool vector = bit == 0 || bit == 2 || bit == 4 || bit == 5;
        if (bit == 6 && !both) {
            const uint32_t frame = GrFvfNormal | GrFvfTangent | GrFvfBinormal;
            if ((s.fvf & frame) == frame) {
                op.kind = OpPackFrame;
            } else {
                op.kind = OpZero12;
            }
        } else if (!both) {
            op.kind = size == 4 ? OpZero4 : size == 8 ? OpZero8 : OpZero12;
        } else if (vector && transform) {
            op.kind = bit == 0 ? OpPoint : OpDirection;
        } else {
            op.kind = size == 4 ? OpCopy4 : size == 8 ? OpCopy8 : OpCopy12;
        }
        ops[n++] = op;
    }
    return n;
}

void RunGeneric(const Layout& d, const Layout& s, uint32_t transform, uint8_t* dp, const uint8_t* sp, uint32_t count,
                const GrMatrix* palette, uint32_t paletteCount) {
    Op ops[16];
    uint32_t opCount = BuildOps(ops, d, s, transform);
    const bool hasIndex = (s.fvf & GrFvfMatrixIndex) != 0;
    const uint32_t indexOffset = s.offset[1];
    static const uint8_t kZero[12] = {};
    for (uint32_t i = 0; i < count; ++i, dp += d.size, sp += s.size) {
        // Stays unset without a transform, which is fine because BuildOps emits OpPoint and
        // OpDirection only with one, and OpPackFrame then gets a null matrix.
        Rows m;
        if (transform) SelectMatrix(&m, hasIndex ? sp + indexOffset : nullptr, palette, paletteCount);
        for (uint32_t k = 0; k < opCount; ++k) {
            const Op& op = ops[k];
            uint8_t* out = dp + op.dest;
            const uint8_t* in = sp + op.source;
            switch (op.kind) {
            case OpPoint:
            case OpDirection: {
                float v[3], t[3];
                Load3(v, in);
                if (op.kind == OpPoint)
                    Point(t, m, v);
                else
                    Direction(t, m, v);
                Store3(out, t);
                break;
            }
            case OpCopy4: std::memcpy(out, in, 4); break;
            case OpCopy8: std::memcpy(out, in, 8); break;
            case OpCopy12: std::memcpy(out, in, 12); break;
            case OpZero4: std::memcpy(out, kZero, 4); break;
            case OpZero8: std::memcpy(out, kZero, 8); break;
            case OpZero12: std::memcpy(out, kZero, 12); break;
            case OpPackFrame: {
                uint32_t w[3] = {PackDirection(sp + s.offset[2], transform ? &m : nullptr),
                                 PackDirection(sp + s.offset[4], transform ? &m : nullptr),
                                 PackDirection(sp + s.offset[5], transform ? &m : nullptr)};
                std::memcpy(out, w, 12);
                break;
            }
            }
        }
    }
}

using FastProc = void (*)(uint8_t* d, const uint8_t* s, uint32_t n, const GrMatrix* palette, uint32_t paletteCount);

// Holds both layouts as static constants. Run reads them through the type, which is what lets one
// routine serve each key without run-time format tests.
template <uint32_t D, uint32_t S, uint32_t T>
struct FastPlan {
    static constexpr Layout d = MakeLayout(D);
    static constexpr Layout s = MakeLayout(S);
    static constexpr uint32_t transform = T;
};

template <uint32_t D, uint32_t S, uint32_t T>
void Fast(uint8_t* d, const uint8_t* s, uint32_t n, const GrMatrix* palette, uint32_t paletteCount) {
    // Both checks keep the table in step with the run-time rules: EffectiveTransform would turn
    // such a key into a transform, so a lookup could never find it, and the entry points assert
    // against transforming into a format that keeps the index.
    static_assert(!(T == 0 && !(D & GrFvfMatrixIndex) && (S & GrFvfMatrixIndex)),
                  "a source index the destination lacks means a transform");
    static_assert(!(T && (D & GrFvfMatrixIndex)), "a transformed vertex keeps no index");
    Run(FastPlan<D, S, T>{}, d, s, n, palette, paletteCount);
}

struct FastEntry {
    uint32_t d, s, t;
    FastProc proc;
};

// Pastes the hex digits into both the key and the template arguments, so the two cannot disagree.
// HV_FAST(341, 337, 1) stands for the key 0x341, 0x337, 1 and the routine Fast<0x341, 0x337, 1>,
// which turns 68-byte vertices into 40-byte ones.
#define HV_FAST(d, s, t) {0x##d, 0x##s, t, &Fast<0x##d, 0x##s, t>}
constexpr FastEntry kFast[] = {
    HV_FAST(001, 005, 0), HV_FAST(005, 001, 0), HV_FAST(005, 007, 1), HV_FAST(101, 105, 0),
    HV_FAST(105, 101, 0), HV_FAST(105, 105, 1), HV_FAST(101, 103, 1), HV_FAST(105, 107, 1),
    HV_FAST(301, 305, 0), HV_FAST(305, 301, 0), HV_FAST(305, 305, 1), HV_FAST(305, 307, 1),
    HV_FAST(701, 705, 0), HV_FAST(705, 701, 0), HV_FAST(705, 705, 1), HV_FAST(705, 707, 1),
    HV_FAST(F01, F05, 0), HV_FAST(F05, F01, 0), HV_FAST(F05, F05, 1), HV_FAST(F05, F07, 1),
    HV_FAST(005, 105, 0), HV_FAST(005, 305, 0), HV_FAST(005, 705, 0), HV_FAST(005, F05, 0),
    HV_FAST(005, 107, 1), HV_FAST(005, 307, 1), HV_FAST(005, 707, 1), HV_FAST(005, F07, 1),
    HV_FAST(705, 105, 0), HV_FAST(705, 305, 0), HV_FAST(105, 305, 0), HV_FAST(705, 105, 1),
    HV_FAST(705, 305, 1), HV_FAST(105, 305, 1), HV_FAST(141, 135, 0), HV_FAST(341, 335, 0),
    HV_FAST(341, 337, 1), HV_FAST(343, 337, 0), HV_FAST(741, 735, 0), HV_FAST(741, 737, 1),
    HV_FAST(743, 737, 0), HV_FAST(F41, F37, 1), HV_FAST(F43, F37, 0), HV_FAST(F41, F35, 0),
};
#undef HV_FAST
constexpr uint32_t kFastCount = sizeof(kFast) / sizeof(kFast[0]);
static_assert(kFastCount == 44, "44 fast paths");

// Only the low 8 bits choose a slot. Shifting d by 4 brings its first four texture bits into them,
// but those of s are lost: 0x005 from 0x105 and 0x005 from 0x305 both start at slot 15, and
// probing separates them.
uint32_t KeyHash(uint32_t d, uint32_t s, uint32_t t) {
    return d ^ (s << 1) ^ (d >> 4) ^ t;
}

// Open-addressed table of the fast paths, filled at static initialisation.
struct Registry {
    static constexpr uint32_t kSlots = 256;
    // Index into kFast, or -1 for an empty slot. The signed byte limits the table to 128 fast
    // paths.
    int8_t slot[kSlots];
    Registry() {
        // Filling with 0xFF bytes makes each slot read as -1.
        std::memset(slot, -1, sizeof slot);
        for (uint32_t i = 0; i < kFastCount; ++i) {
            const FastEntry& e = kFast[i];
            uint32_t h = KeyHash(e.d, e.s, e.t) & (kSlots - 1);
            while (slot[h] >= 0) h = (h + 1) & (kSlots - 1);
            slot[h] = static_cast<int8_t>(i);
        }
    }
    const FastEntry* Find(uint32_t d, uint32_t s, uint32_t t) const {
        // Probes in the same order as the constructor, so the first empty slot proves the key is
        // absent. The loop ends because 44 entries leave most of the 256 slots empty.
        for (uint32_t h = KeyHash(d, s, t) & (kSlots - 1);; h = (h + 1) & (kSlots - 1)) {
            if (slot[h] < 0) return nullptr;
            const FastEntry& e = kFast[slot[h]];
            if (e.d == d && e.s == s && e.t == t) return &e;
        }
    }
};

// A function-local static is built on first call, so it is ready even if another file's static
// initialiser converts vertices before this file's statics have run.
const Registry& GetRegistry() {
    static const Registry registry;
    return registry;
}

// Dropping the matrix index forces a transform, since the result could no longer say which matrix
// it needs: 0x005 from 0x007 gives 1 even when the caller passed 0. The result is exactly 0 or 1,
// as the keys require, and applying the function again changes nothing.
uint32_t EffectiveTransform(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform) {
    return (transform || ((sourceFvf & GrFvfMatrixIndex) && !(destFvf & GrFvfMatrixIndex))) ? 1u : 0u;
}

// Runs during static initialisation: builds the registry first, then enters the two conversion
// routines in the callback table.
const bool s_installed = [] {
    GetRegistry();
    GrDdiCallbacks& t = GrDdiCallbackTable();
    t.DdiFvfPlaneDistances = &DdiFvfPlaneDistances;
    t.DdiFvfConvert = &DdiFvfConvert;
    return true;
}();

} // namespace

// Adds the sizes of four groups of bits by table. For 0x337 that is 28 for the low four bits, 24
// for tangent and binormal and 16 for two texture sets, 68 in all. The mask of 7 on the middle
// group drops bit 7.
uint32_t GrFvfVertexSize(uint32_t fvf) {
    static constexpr uint8_t kLow[16] = {0, 12, 4, 16, 12, 24, 16, 28, 4, 16, 8, 20, 16, 28, 20, 32};
    static constexpr uint8_t kMid[8] = {0, 12, 12, 24, 12, 24, 24, 36};
    static constexpr uint8_t kTex[16] = {0, 8, 8, 16, 8, 16, 16, 24, 8, 16, 16, 24, 16, 24, 24, 32};
    return kLow[fvf & 0xF] + kMid[(fvf >> 4) & 7] + kTex[(fvf >> 8) & 0xF] + kTex[(fvf >> 12) & 0xF];
}

// item must be a single format bit: item - 1 then keeps just the bits below it, whose total size
// is the offset. Item 0x100 in 0x107 leaves 0x007, so 28.
uint32_t GrFvfItemOffset(uint32_t fvf, uint32_t item) {
    return GrFvfVertexSize(fvf & (item - 1));
}

// Texture sets fill the bits from 8 upward without gaps. A normal, 2 sets and 3 matrices give
// 0x307 and 44 bytes.
void GrFvfMake(uint32_t hasNormal, uint32_t setCount, uint32_t matrixCount, uint32_t* fvf, uint32_t* size) {
    ED_ASSERT(setCount <= 8, kSource, 100);
    uint32_t f = GrFvfPosition | (((1u << setCount) - 1) << 8);
    if (hasNormal) f |= GrFvfNormal;
    // One matrix needs no index, as a vertex without one takes matrix 0.
    if (matrixCount > 1) f |= GrFvfMatrixIndex;
    *fvf = f;
    *size = GrFvfVertexSize(f);
}

// Maps -1..1 to a byte by moving it into 1..2, where the float exponent is constant and the top 8
// mantissa bits count evenly: -1 gives 0, 0 gives 1.5 and so 128, 1 gives 255. A factor of exactly
// 0.5 would take 1 to 2.0, whose mantissa byte is 0. Components outside -1..1 change the exponent
// and do not saturate; 2 gives 63.
uint32_t GrFvfPackVector(float x, float y, float z) {
    auto byte = [](float v) {
        // The constant is the float just below 0.5 (0x3EFFFFF0); product and sum are rounded once.
        float f = static_cast<float>(static_cast<double>(v) * 0.4999995231628418 + 1.5);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return (bits >> 15) & 0xFF;
    };
    return byte(x) << 16 | byte(y) << 8 | byte(z);
}

void GrFvfPackFrame(uint32_t out[3], const float normal[3], const float tangent[3], const float binormal[3]) {
    PackFrameLanes(reinterpret_cast<uint8_t*>(out), LanesOf(normal), LanesOf(tangent), LanesOf(binormal));
}

// Takes the item-by-item route even for a key with a fast path. Source and destination formats may
// be equal, and a null palette is accepted when nothing is transformed or count is 0.
void GrFvfConvertGeneric(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, uint32_t count,
                         const GrMatrix* palette, uint32_t paletteCount, uint32_t transform) {
    uint32_t xf = EffectiveTransform(destFvf, sourceFvf, transform);
    ED_ASSERT(!(xf && (destFvf & GrFvfMatrixIndex)), kSource, 200);
    ED_ASSERT(!xf || count == 0 || (palette != nullptr && paletteCount != 0), kSource, 201);
    RunGeneric(MakeLayout(destFvf), MakeLayout(sourceFvf), xf, static_cast<uint8_t*>(dest),
               static_cast<const uint8_t*>(source), count, palette, paletteCount);
}

// Three routes, cheapest first: a block move for equal formats, a fast path if the key is
// registered, else the generic path. firstIndex counts vertices of the destination only; source
// already points at the first vertex to read.
void ConvertFvf(void* dest, uint32_t firstIndex, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                uint32_t count, const GrMatrix* palette, uint32_t paletteCount, uint32_t transform) {
    uint32_t size = GrFvfVertexSize(destFvf);
    uint8_t* start = static_cast<uint8_t*>(dest) + static_cast<size_t>(firstIndex) * size;
    // Testing the caller's flag is enough here: with equal formats the destination keeps whatever
    // index the source has, so no transform can be implied. memmove allows the two ranges to
    // overlap.
    if (destFvf == sourceFvf && !transform) {
        if (count) std::memmove(start, source, static_cast<size_t>(count) * size);
        return;
    }
    uint32_t xf = EffectiveTransform(destFvf, sourceFvf, transform);
    // Both checks come before the lookup because the fast routines index the palette without
    // testing it.
    ED_ASSERT(!(xf && (destFvf & GrFvfMatrixIndex)), kSource, 200);
    ED_ASSERT(!xf || count == 0 || (palette != nullptr && paletteCount != 0), kSource, 201);
    if (const FastEntry* e = GetRegistry().Find(destFvf, sourceFvf, xf)) {
        e->proc(start, static_cast<const uint8_t*>(source), count, palette, paletteCount);
        return;
    }
    GrFvfConvertGeneric(start, destFvf, source, sourceFvf, count, palette, paletteCount, xf);
}

// Applies the implied transform before looking up, so the answer matches the route ConvertFvf
// takes, apart from equal formats without a transform, which it moves as a block first.
uint32_t GrFvfHasFastPath(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform) {
    return GetRegistry().Find(destFvf, sourceFvf, EffectiveTransform(destFvf, sourceFvf, transform)) ? 1u : 0u;
}

uint32_t GrFvfFastPathCount() {
    return kFastCount;
}

// Together with GrFvfFastPathCount this lets a caller walk the registered keys, in table order.
void GrFvfFastPathKey(uint32_t i, uint32_t* destFvf, uint32_t* sourceFvf, uint32_t* transform) {
    ED_ASSERT(i < kFastCount, kSource, 300);
    *destFvf = kFast[i].d;
    *sourceFvf = kFast[i].s;
    *transform = kFast[i].t;
}

// Changes one texture set in place and leaves the other items alone. The matrix acts on u and v
// through its first two rows, with column 3 as the offset; column 2 plays no part.
void GrFvfTransformTexCoords(void* vertices, uint32_t firstIndex, uint32_t fvf, uint32_t set, uint32_t count,
                             const GrMatrix& m) {
    uint32_t sets = fvf & GrFvfTexCoordMask;
    ED_ASSERT(sets != 0 && set < MathBitHigh(sets) - 7, kSource, 400);
    // A kind of 0 is taken as translation only, so zero offsets leave nothing to do. kind decides
    // which elements are read below, so it must agree with the matrix contents.
    if (m.kind == 0 && m.m[0][3] == 0.0f && m.m[1][3] == 0.0f) return;
    uint32_t stride = GrFvfVertexSize(fvf);
    // Set k lies 8 * k bytes after the items below the texture bits, which holds when the sets are
    // numbered from bit 8 without gaps. In 0x307, set 1 is at 28 + 8 = 36.
    uint8_t* p = static_cast<uint8_t*>(vertices) + static_cast<size_t>(firstIndex) * stride +
                 GrFvfVertexSize(fvf & ~GrFvfTexCoordMask) + 8 * set;
    for (uint32_t i = 0; i < count; ++i, p += stride) {
        float uv[2];
        std::memcpy(uv, p, 8);
        // Both inputs are saved first, because the general case needs the old u after uv[0] has
        // been overwritten.
        float u = uv[0], v = uv[1];
        if (m.kind == 0) {
            uv[0] = u + m.m[0][3];
            uv[1] = v + m.m[1][3];
        } else if (m.kind == GrMatrixScaled) {
            uv[0] = u * m.m[0][0] + m.m[0][3];
            uv[1] = v * m.m[1][1] + m.m[1][3];
        } else {
            uv[0] = u * m.m[0][0] + v * m.m[0][1] + m.m[0][3];
            uv[1] = u * m.m[1][0] + v * m.m[1][1] + m.m[1][3];
        }
        std::memcpy(p, uv, 8);
    }
}

// Writes one signed value per vertex: plane {0, 0, 1, -2} and position (5, 6, 7) give 5. It is a
// true distance only if the plane's normal has unit length.
void DdiFvfPlaneDistances(float* out, const void* vertices, uint32_t fvf, uint32_t count, const float* planes) {
    ED_ASSERT(fvf & GrFvfPosition, kSource, 500);
    uint32_t stride = GrFvfVertexSize(fvf);
    const uint8_t* p = static_cast<const uint8_t*>(vertices);
    for (uint32_t i = 0; i < count; ++i, p += stride) {
        float v[3];
        Load3(v, p);
        uint32_t row = 0;
        // The index follows the position directly, hence offset 12. All four bytes are used and
        // not clamped, so planes must hold a row for each index in the vertices; without an index,
        // row 0 serves them all.
        if (fvf & GrFvfMatrixIndex) std::memcpy(&row, p + 12, 4);
        const float* r = planes + static_cast<size_t>(row) * 4;
        out[i] = r[0] * v[0] + r[1] * v[1] + r[2] * v[2] + r[3];
    }
}

void DdiFvfConvert(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, uint32_t count,
                   const GrMatrix* matrices) {
    // The count of 256 covers every value of the index byte, so clamping never takes effect and
    // matrices must reach the highest index used. With the flag 0, vertices are transformed only
    // when the source has an index the destination lacks; otherwise matrices is not read.
    ConvertFvf(dest, 0, destFvf, source, sourceFvf, count, matrices, 256, 0);
}
