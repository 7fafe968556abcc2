// GrStreak: motion-trail ribbons.
#include "Engine/Gr/GrStreak.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrTest.h"

#include <cmath>
#include <limits>

namespace {

// Draws a fading band behind a moving pair of points. Each ribbon is a ring of samples, oldest
// first; an update ages and drifts the old ones, lays new ones at a fixed spacing along a curve
// through recent positions, and ends with a temporary head at the current points. Adding a ribbon
// fixes its capacity, updating it keeps the streak's sample total in step, and the output methods
// derive their vertex and index counts from the rings. Bounds are gathered from the ribbons' boxes
// on request, so that call belongs after the updates.
constexpr char kSource[] = "GrStreak";
constexpr float kInf = std::numeric_limits<float>::infinity();

// The kind check accepts any GrDynObject, so the cast is what tells a streak from the other
// dynamic objects.
GrStreak* Lookup(HGrStreak h) {
    GrDynObject* o = GrObjectFromHandleAs<GrDynObject>(GrKindDynamic, h);
    auto* s = dynamic_cast<GrStreak*>(o);
    ED_ASSERT(s != nullptr, kSource, 100);
    return s;
}

void Widen(GrStreakRibbon& r, const Vector3& p) {
    if (p.x < r.boxMin.x) r.boxMin.x = p.x;
    if (p.y < r.boxMin.y) r.boxMin.y = p.y;
    if (p.z < r.boxMin.z) r.boxMin.z = p.z;
    if (p.x > r.boxMax.x) r.boxMax.x = p.x;
    if (p.y > r.boxMax.y) r.boxMax.y = p.y;
    if (p.z > r.boxMax.z) r.boxMax.z = p.z;
}

// Appends at the newest end. The fading rule keeps the ring within its capacity; should rounding
// ever fill it, the oldest sample gives way rather than being overwritten out of order.
void Append(GrStreakRibbon& r, const GrStreakSample& s) {
    if (r.count == r.capacity) {
        r.oldest = (r.oldest + 1) % r.capacity;
        --r.count;
    }
    r.samples[(r.oldest + r.count) % r.capacity] = s;
    ++r.count;
}

void RemoveOldest(GrStreakRibbon& r) {
    // Needs a non-empty ring; UpdateRibbon calls it only while more than one sample is left. At
    // capacity 7, oldest 6 wraps to 0.
    r.oldest = (r.oldest + 1) % r.capacity;
    --r.count;
}

void UpdateRibbon(GrStreakRibbon& r, float a, const Vector3& pa, const Vector3& va, const Vector3& pb,
                  const Vector3& vb) {
    r.boxMax = {-kInf, -kInf, -kInf};
    r.boxMin = {kInf, kInf, kInf};
    if (r.first) {
        // With no history yet, both earlier positions start at the current one, so the first curve
        // does not begin at a stray point.
        r.a2 = r.a1 = pa;
        r.b2 = r.b1 = pb;
        r.first = 0;
    }
    // A lone sample stays as the tail, so from the second update on the ribbon has at least two
    // samples and something to draw.
    if (r.count > 1) --r.count; // the head sample of the last update
    if (r.flags & GrStreakDistance) {
        const Vector3 d = GrV3Sub(pa, r.a1);
        a = std::sqrt(GrV3Dot(d, d));
    }
    // The negated test also turns NaN into 0.
    if (!(a > 0.0f && a < kInf)) a = 0.0f; // no advance backwards, none from a broken clock
    // Fade runs from 1 to 0 over one length: at length 2, an advance of 0.5 takes off 0.25.
    const float s = a / r.length;

    // A sample goes once its next newer one has faded to the step; the others fade and drift.
    while (r.count > 1 && r.At(1).fade <= s) RemoveOldest(r);
    for (uint32_t i = 0; i < r.count; ++i) {
        GrStreakSample& x = r.At(i);
        x.fade -= s;
        // The one faded sample kept as the tail stops at 0. With fades 0.1, 0.2, 0.6 and a step of
        // 0.25, the first is removed, the second ends at 0 and the third at 0.35.
        if (x.fade < 0.0f) x.fade = 0.0f;
        x.a = GrV3Mad(x.a, x.velocityA, a);
        x.b = GrV3Mad(x.b, x.velocityB, a);
        Widen(r, x.a);
        Widen(r, x.b);
    }

    r.accumulator += a;
    // Bounds the loop below after a large advance. With length 1, spacing 0.25 and accumulator
    // 3.1, k is 8 and 1.1 remains, which lays four samples with fades 0.15, 0.4, 0.65 and 0.9.
    if (r.accumulator > r.length) {
        // Samples that would have faded already are not laid down.
        const double k = std::nearbyint((static_cast<double>(r.accumulator) - r.length) / r.spacing);
        r.accumulator = static_cast<float>(static_cast<double>(r.accumulator) - k * r.spacing);
    }
    while (r.accumulator >= r.spacing) {
        r.distance += r.spacing;
        r.accumulator -= r.spacing;
        // Fraction of this update's movement at which the sample falls. The division holds because
        // an advance of 0 leaves the accumulator below the spacing, so the loop is not entered.
        const float f = (a - r.accumulator) / a;
        // The weights add up to 1 and run the curve from the previous position at f = 0 to the
        // current one at f = 1; the position before that only bends it. At f = 0.5 they are
        // 0.40625, 0.6875 and -0.09375.
        const float c = 0.75f * f * f - 0.25f * f * f * f;
        const float w1 = 0.5f * f + c, w2 = 1.0f - 2.0f * c, w3 = c - 0.5f * f;
        GrStreakSample x;
        x.a = GrV3Add(GrV3Add(GrV3Scale(pa, w1), GrV3Scale(r.a1, w2)), GrV3Scale(r.a2, w3));
        x.b = GrV3Add(GrV3Add(GrV3Scale(pb, w1), GrV3Scale(r.b1, w2)), GrV3Scale(r.b2, w3));
        x.velocityA = va;
        x.velocityB = vb;
        x.fade = 1.0f - r.accumulator / r.length;
        x.distance = r.distance;
        // The sample was passed this much advance ago, so it gets the drift it would have had
        // since, matching the fade above.
        x.a = GrV3Mad(x.a, va, r.accumulator);
        x.b = GrV3Mad(x.b, vb, r.accumulator);
        Append(r, x);
    }
    r.a2 = r.a1;
    r.a1 = pa;
    r.b2 = r.b1;
    r.b1 = pb;
    // The head joins the ribbon to the current points at full fade; the next update takes it off
    // before laying regular samples.
    Append(r, {pa, pb, va, vb, 1.0f, r.distance + r.accumulator});
    Widen(r, pa);
    Widen(r, pb);
}

// Written straight into the caller's vertex buffer, so field order and size are part of the
// format: 12 bytes of position, 4 of colour, 8 of texture coordinates.
struct OutVertex {
    float x, y, z;
    Color32 color;
    float u, v;
};
static_assert(sizeof(OutVertex) == 24, "format 0x109");

} // namespace

GrStreak::GrStreak(uint32_t slot) : GrDynObject(slot) {
    ribbons.SetStep(64);
}

GrStreak::~GrStreak() {
    for (GrStreakRibbon* r : ribbons) {
        delete[] r->samples;
        delete r;
    }
}

// Two triangles per gap between neighbours: 3 samples give 12 indices. The test for 0 keeps the
// unsigned subtraction from wrapping.
uint32_t GrStreak::GetIndexCount() {
    uint32_t n = 0;
    for (const GrStreakRibbon* r : ribbons)
        if (r->count) n += 6 * (r->count - 1);
    return n;
}

void GrStreak::OutputVertices(uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount,
                              uint16_t* indices, const GrMatrix*, const GrMatrix*, uint32_t* transformed,
                              uint32_t extra) {
    ED_ASSERT(vertexCount == 2 * sampleTotal && fvf == GrStreakFvf, kSource, 200);
    *transformed = 0;
    auto* out = static_cast<OutVertex*>(vertices);
    OutVertex* const first = out;
    for (GrStreakRibbon* r : ribbons) {
        const float perLength = 1.0f / r->length;
        const float head = r->distance + r->accumulator;
        const float alpha = static_cast<float>(r->color >> 24);
        for (uint32_t i = 0; i < r->count; ++i) {
            const GrStreakSample& x = r->At(i);
            Color32 color = r->color & 0x00FFFFFFu;
            if (r->flags & GrStreakFullAlpha) {
                color |= 0xFF000000u;
            } else {
                // Clamped before the conversion, since a float outside the integer's range has no
                // defined result. Alpha 128 at fade 0.5 gives 64.
                const float v = alpha * x.fade;
                color |= (v >= 255.0f ? 255u : v > 0.0f ? static_cast<uint32_t>(v) : 0u) << 24;
            }
            // Halves all four bytes at once; the mask drops the bit each byte receives from its
            // neighbour. 0xFF804020 becomes 0x7F402010.
            if (extra & GrEffectHalveColor) color = (color >> 1) & 0x7F7F7F7Fu;
            // Fixed texture stays with the samples as laid. Otherwise u is 1 at the head and falls
            // behind it: at length 2 and scale 1, a sample 0.5 back gets 0.75.
            const float u = (r->flags & GrStreakFixedTexture)
                                ? x.distance * r->textureScale * perLength
                                : (x.distance - head) * r->textureScale * perLength + 1.0f;
            *out++ = {x.a.x, x.a.y, x.a.z, color, u, 0.0f};
            *out++ = {x.b.x, x.b.y, x.b.z, color, u, 1.0f};
        }
    }
    ED_ASSERT(static_cast<uint32_t>(out - first) == vertexCount, kSource, 210);

    uint16_t* ix = indices;
    uint32_t b = 0;
    for (const GrStreakRibbon* r : ribbons) {
        for (uint32_t k = 0; k + 1 < r->count; ++k) {
            const uint32_t v = b + 2 * k;
            ix[0] = static_cast<uint16_t>(v);
            ix[1] = static_cast<uint16_t>(v + 2);
            ix[2] = static_cast<uint16_t>(v + 3);
            ix[3] = static_cast<uint16_t>(v);
            ix[4] = static_cast<uint16_t>(v + 3);
            ix[5] = static_cast<uint16_t>(v + 1);
            ix += 6;
        }
        // Skips this ribbon's vertices, so no triangle joins two ribbons.
        b += 2 * r->count;
    }
    ED_ASSERT(static_cast<uint32_t>(ix - indices) == indexCount, kSource, 211);
}

HGrStreak GrStreakCreate(uint32_t slot) {
    ED_ASSERT(PropIsInteractive(), kSource, 10);
    auto* s = new GrStreak(slot);
    HandleRecord* h = HandleCreate(s, "HGrStreak", HandleTagGrGeometry);
    return static_cast<HGrStreak>(reinterpret_cast<uintptr_t>(h));
}

void GrStreakClose(HGrStreak streak) {
    HandleClose(reinterpret_cast<HandleRecord*>(streak));
}

GrStreak* GrStreakFromHandle(HGrStreak streak) {
    return Lookup(streak);
}

uint32_t GrStreakAddRibbon(HGrStreak streak, uint32_t flags, float length, float spacing, float textureScale) {
    GrStreak* s = Lookup(streak);
    // Phrased as a negated range check so that NaN is refused too.
    if (!(length > 0.0f && length <= GrEffectMaxValue && spacing > 0.0f && spacing <= GrEffectMaxValue) ||
        !GrEffectValuesOk(&textureScale, 1)) {
        LogPrintfA(LogProblem, "GrStreak: ribbon of length %g, spacing %g refused.\n", length, spacing);
        return 0xFFFFFFFFu;
    }
    // One slot per spacing step plus three spare: length 1 at spacing 0.3 gives 4 + 3 = 7. Kept as
    // a double so a huge ratio is refused before the conversion to an integer.
    const double wanted = std::ceil(static_cast<double>(length / spacing)) + 3.0;
    if (wanted > static_cast<double>(GrStreakMaxSamples - s->capacityTotal)) {
        LogPrintfA(LogProblem, "GrStreak: ribbon of length %g, spacing %g refused (%u samples at most).\n", length,
                   spacing, GrStreakMaxSamples);
        return 0xFFFFFFFFu;
    }
    auto* r = new GrStreakRibbon;
    r->flags = flags;
    r->length = length;
    r->spacing = spacing;
    r->textureScale = textureScale;
    r->boxMax = {-kInf, -kInf, -kInf};
    r->boxMin = {kInf, kInf, kInf};
    r->capacity = static_cast<uint32_t>(wanted);
    r->samples = new GrStreakSample[r->capacity];
    s->capacityTotal += r->capacity;
    // The index stays valid for the streak's life, as ribbons are not removed singly.
    return s->ribbons.Add(r) - 1;
}

void GrStreakUpdateRibbon(HGrStreak streak, uint32_t ribbon, float advance, const Vector3* a,
                          const Vector3* velocityA, const Vector3* b, const Vector3* velocityB) {
    GrStreak* s = Lookup(streak);
    ED_ASSERT(ribbon < s->ribbons.Count(), kSource, 110);
    GrStreakRibbon& r = *s->ribbons[ribbon];
    const uint32_t before = r.count;
    UpdateRibbon(r, advance, *a, *velocityA, *b, *velocityB);
    // OutputVertices asserts two vertices per counted sample, so this total must follow each
    // change: 10 in all, with this ribbon going from 4 to 5, becomes 11.
    s->sampleTotal = s->sampleTotal - before + r.count;
}

void GrStreakSetColor(HGrStreak streak, uint32_t ribbon, Color32 color) {
    GrStreak* s = Lookup(streak);
    ED_ASSERT(ribbon < s->ribbons.Count(), kSource, 120);
    s->ribbons[ribbon]->color = color;
}

void GrStreakUpdateBounds(HGrStreak streak) {
    GrStreak* s = Lookup(streak);
    if (!s->ribbons.Count()) {
        GrDynObjectClearBounds(s);
        return;
    }
    // A ribbon not yet updated still has its inverted infinite box, which loses each comparison
    // with a real one.
    Vector3 mn = s->ribbons[0]->boxMin, mx = s->ribbons[0]->boxMax;
    for (uint32_t i = 1; i < s->ribbons.Count(); ++i) {
        const GrStreakRibbon& r = *s->ribbons[i];
        mn = {r.boxMin.x < mn.x ? r.boxMin.x : mn.x, r.boxMin.y < mn.y ? r.boxMin.y : mn.y,
              r.boxMin.z < mn.z ? r.boxMin.z : mn.z};
        mx = {r.boxMax.x > mx.x ? r.boxMax.x : mx.x, r.boxMax.y > mx.y ? r.boxMax.y : mx.y,
              r.boxMax.z > mx.z ? r.boxMax.z : mx.z};
    }
    GrDynObjectSetBounds(s, mn, mx);
}
