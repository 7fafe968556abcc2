// ShrChain: the strip of one shore chain inside one cell.
#include "Engine/Map/ShrApi.h"

#include "Base/rtl/RtlMath.h"

#include <cmath>

namespace {

constexpr uint32_t kMaxVertices = 65535; // 16-bit indices

struct StripBuilder {
    const ShoreChain& chain;
    uint32_t n;
    int32_t c;
    float K;
    Array<ShoreVertex>* vertices;

    // The start point index of segment s (wrapping in a closed chain); -1 when there is none.
    int32_t SegmentStart(int32_t s) const {
        const int32_t count = chain.closed ? int32_t(n) : int32_t(n) - 1;
        if (chain.closed) return ((s % int32_t(n)) + int32_t(n)) % int32_t(n);
        return (s >= 0 && s < count) ? s : -1;
    }
    Vector2 Normal(int32_t b) const {
        float x = 0, y = 0;
        for (int32_t s = b - c; s <= b + c - 1; ++s) {
            const int32_t i = SegmentStart(s);
            if (i < 0) continue;
            const Vector2& p = chain.points[uint32_t(i)];
            const Vector2& q = chain.points[(uint32_t(i) + 1) % n];
            x += -(q.y - p.y);
            y += q.x - p.x;
        }
        const float len = std::sqrt(x * x + y * y);
        if (len > 0) {
            x /= len;
            y /= len;
        }
        return {x, y};
    }
    void AddPoint(uint32_t index, float u) {
        const uint32_t i = index % n;
        const Vector2& p = chain.points[i];
        const Vector2 nrm = Normal(int32_t(i));
        const uint32_t alpha = (!chain.closed && (i == 0 || i == n - 1)) ? 0u : uint32_t(chain.opacity * 255.0f);
        vertices->Add({p.x + K * nrm.x, p.y + K * nrm.y, (chain.level - 1.0f) * 0.5f, 0x00FFFFFFu, u, 1.0f});
        vertices->Add({p.x, p.y, chain.level - 1.0f, (alpha << 24) | 0x00FFFFFFu, u, 0.0f});
    }
};

bool Inside(const Vector2& p, const float cell[4]) {
    return p.x >= cell[0] && p.x < cell[2] && p.y >= cell[1] && p.y < cell[3];
}

} // namespace

uint32_t ShoreBuildStrip(const ShoreChain& chain, const float cell[4], Array<ShoreVertex>* vertices,
                         Array<uint16_t>* indices) {
    const uint32_t n = chain.points.Count();
    if (n < 2) return 0;
    const float width = chain.width ? float(chain.width) : 128.0f;
    const float height = chain.height ? float(chain.height) : 128.0f;
    StripBuilder b{chain, n, (chain.closed && n < 8) ? 1 : 2, height * 6.0f / 7.0f, vertices};
    const uint32_t first = vertices->Count();
    const uint32_t firstIndex = indices->Count();
    const uint32_t segments = chain.closed ? n : n - 1;
    float u = 0.0f;
    bool open = false; // the previous segment left its end point to the next one
    for (uint32_t s = 0; s < segments; ++s) {
        const Vector2& p = chain.points[s];
        const Vector2& q = chain.points[(s + 1) % n];
        if (!Inside(p, cell)) {
            open = false;
            continue;
        }
        if (vertices->Count() + 4 > kMaxVertices) break;
        if (!open) b.AddPoint(s, u);
        const uint32_t J = vertices->Count() - 2;
        float d2 = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
        float len = d2;
        MathFastSqrt(&len);
        u += 7.0f / 6.0f * len / width;
        const uint16_t tri[6] = {uint16_t(J), uint16_t(J + 3), uint16_t(J + 1),
                                 uint16_t(J), uint16_t(J + 2), uint16_t(J + 3)};
        for (uint16_t t : tri) indices->Add(t);
        // The end point's vertices come with this segment when it is the last one or lies
        // outside the cell; otherwise the next segment starts there.
        b.AddPoint(s + 1, u);
        open = true;
        if (s + 1 == segments || !Inside(q, cell)) open = false;
    }
    // The second triangle of every segment (A = J, B = J + 2, D = J + 3): when it does not turn
    // the strip's way, the records of A and B change places.
    for (uint32_t k = firstIndex; k + 6 <= indices->Count(); k += 6) {
        const uint32_t J = (*indices)[k];
        ShoreVertex& A = (*vertices)[J];
        ShoreVertex& B = (*vertices)[J + 2];
        const ShoreVertex& D = (*vertices)[J + 3];
        const float z = (D.x - B.x) * (A.y - B.y) - (D.y - B.y) * (A.x - B.x);
        if (z >= 0.0f) {
            const ShoreVertex t = A;
            A = B;
            B = t;
        }
    }
    return vertices->Count() > first ? 1u : 0u;
}
