// The line-of-sight query: a walk down the occluder tree along the segment, each occluder
// tested once per query (stamps) against the whole segment in its local space.
#include "Engine/Map/StApi.h"

#include "Base/rtl/InlineStack.h"

#include <cstring>

namespace {

uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
float ReadF32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

struct V3 {
    float v[3];
};

struct Query {
    SightRecord* sight;
    const uint8_t* nodes;
    V3 a, b; // the whole segment
    uint32_t kinds;
    float radius;
    float fraction;
};

// One hull against the local segment; 1 with *t the entry fraction on a hit.
uint32_t HullHit(const uint8_t* planes, uint32_t count, const V3& a, const V3& b, float radius, float* t) {
    float tIn = -1.0f, tOut = 1.0f;
    bool aOut = false, bOut = false;
    const float d[3] = {b.v[0] - a.v[0], b.v[1] - a.v[1], b.v[2] - a.v[2]};
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = planes + 16 * i;
        const float pa = ReadF32(p), pb = ReadF32(p + 4), pc = ReadF32(p + 8), pd = ReadF32(p + 12);
        const float f = pa * a.v[0] + pb * a.v[1] + pc * a.v[2] + pd - radius;
        const float e = pa * b.v[0] + pb * b.v[1] + pc * b.v[2] + pd - radius;
        if (f > 0.0f && e > 0.0f) return 0;
        if (f > 0.0f) aOut = true;
        if (e > 0.0f) bOut = true;
        if (radius != 0.0f && !(pa * d[0] + pb * d[1] + pc * d[2] < 0.0f)) continue;
        if (f >= 0.0f || e >= 0.0f) {
            if (f <= e) {
                const float x = (f + 1e-8f) / (f - e);
                if (x < tOut) tOut = x;
            } else {
                const float x = (f - 1e-8f) / (f - e);
                if (x > tIn) tIn = x;
            }
        }
    }
    if (!aOut) {
        if (radius > 0.0f) {
            *t = 0.0f;
            return 1;
        }
        return 0;
    }
    if (tIn >= tOut && bOut) return 0;
    if (tIn <= -1.0f) return 0;
    *t = tIn < 0.0f ? 0.0f : tIn;
    return 1;
}

V3 ToLocal(const uint8_t* m, const V3& p) {
    V3 out;
    for (int r = 0; r < 3; ++r) {
        const uint8_t* row = m + 16 * r;
        out.v[r] = ReadF32(row) * p.v[0] + ReadF32(row + 4) * p.v[1] + ReadF32(row + 8) * p.v[2] + ReadF32(row + 12);
    }
    return out;
}

void TestNode(Query* q, uint32_t node) {
    SightRecord* s = q->sight;
    const SightData* data = s->data;
    const uint8_t* n = q->nodes + node;
    const uint32_t count = ReadU32(n + 12);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = ReadU32(n + SightNodeHeaderSize + 4 * i);
        if (s->stamps[index] == s->counter) continue;
        s->stamps[index] = s->counter;
        const uint8_t* occ = data->occluders.Data() + index * SightOccluderSize;
        const V3 a = ToLocal(occ + 4, q->a), b = ToLocal(occ + 4, q->b);
        const uint32_t state = s->states[index];
        const uint8_t* hulls = data->hulls.Data();
        const uint32_t set = ReadU32(occ);
        const uint32_t hullCount = ReadU32(hulls + set);
        for (uint32_t h = 0; h < hullCount; ++h) {
            const uint8_t* hull = hulls + ReadU32(hulls + set + 4 + 4 * h);
            const uint32_t flags = ReadU32(hull);
            if (!(flags & q->kinds & SightHullKinds)) continue;
            if ((flags & SightHullState1) && state != 1) continue;
            if ((flags & SightHullState2) && state != 2) continue;
            float t;
            if (HullHit(hull + 8, ReadU32(hull + 4), a, b, q->radius, &t) && t < q->fraction) q->fraction = t;
        }
    }
}

struct Pending {
    uint32_t node;
    V3 a, b;
    uint32_t axis;
    uint32_t wide;
};

uint32_t Child(const uint8_t* n, uint32_t which) { return ReadU32(n + 4 * which); }

// The walk keeps its own stack: the depth of a tree read from a file is not trusted. Trees of
// real maps stay far within the inline part, so a query (the camera asks several a frame)
// touches no heap.
void Walk(Query* q, uint32_t wide) {
    InlineStack<Pending, 64> stack;
    stack.Push({0, q->a, q->b, 0, wide});
    Pending p;
    while (stack.Pop(&p)) {
        for (;;) {
            TestNode(q, p.node);
            const uint8_t* n = q->nodes + p.node;
            const float split = ReadF32(n + 8);
            const float u = p.a.v[p.axis] - split, v = p.b.v[p.axis] - split;
            const float r = p.wide ? q->radius : 0.0f;
            const uint32_t lower = Child(n, 0), upper = Child(n, 1);
            const uint32_t next = p.axis ^ 1;
            uint32_t go;
            if (u > r && v > r) {
                go = upper;
            } else if (u <= -r && v <= -r) {
                go = lower;
            } else if ((u > 0.0f) != (v > 0.0f)) {
                // The segment crosses the split: lower part from the lower child, the rest
                // from the upper child; both parts are walked narrow.
                const float w = u / (u - v);
                V3 m;
                for (int k = 0; k < 3; ++k) m.v[k] = p.a.v[k] + w * (p.b.v[k] - p.a.v[k]);
                const V3 lowA = u > 0.0f ? m : p.a, lowB = u > 0.0f ? p.b : m;
                const V3 upA = u > 0.0f ? p.a : m, upB = u > 0.0f ? m : p.b;
                if (upper) stack.Push({upper, upA, upB, next, 0});
                if (lower) stack.Push({lower, lowA, lowB, next, 0});
                break;
            } else {
                // Wide walk, the segment on one side but within the radius of the split (or
                // parallel to it): no crossing point; both children take the whole segment.
                if (upper) stack.Push({upper, p.a, p.b, next, p.wide});
                if (lower) stack.Push({lower, p.a, p.b, next, p.wide});
                break;
            }
            if (!go) break;
            p.node = go;
            p.axis = next;
        }
    }
}

} // namespace

uint32_t SightQueryLine(SightRecord* sight, float fromX, float fromY, float fromZ, float toX, float toY, float toZ,
                        uint32_t kinds, float* fraction, float radius) {
    if (!sight || !sight->data || sight->data->nodes.Count() == 0) return 0;
    ++sight->counter;
    Query q;
    q.sight = sight;
    q.nodes = sight->data->nodes.Data();
    q.a = {{fromX, fromY, fromZ}};
    q.b = {{toX, toY, toZ}};
    q.kinds = kinds ? kinds : SightKindDefault;
    q.radius = radius;
    q.fraction = 1.0f;
    Walk(&q, radius > 0.0f ? 1 : 0);
    *fraction = q.fraction;
    return q.fraction < 1.0f ? 1 : 0;
}
