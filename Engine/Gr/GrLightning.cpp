// GrLightning: lightning bolts between sources and targets.
#include "Engine/Gr/GrLightning.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Ed/EdError.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Turns elapsed time into bolts and bolts into camera-facing ribbons. GrLightningUpdate ages and
// removes bolts first, re-shapes the rest when the countdown ends and fires last, so a new bolt
// starts at age 0; OutputVertices then draws whatever is in the bolt list. A bolt names its source
// and target by index, which lets MoveSource and MoveTarget drag it along. Its offset list goes to
// freeOffsets when it dies and is taken from there again in Fire. The segment count sizes those
// lists, the vertex counts and the bolt limit, so it must stay fixed once bolts exist.
constexpr char kSource[] = "GrLightning";
constexpr float kTwoPi = 6.2831855f;
constexpr float kInf = std::numeric_limits<float>::infinity();

// The kind only says that the object is dynamic; the cast then makes sure that it is a lightning
// object, so a handle to some other dynamic object ends in assertion 100.
GrLightning* Lookup(HGrLightning h) {
    GrDynObject* o = GrObjectFromHandleAs<GrDynObject>(GrKindDynamic, h);
    auto* l = dynamic_cast<GrLightning*>(o);
    ED_ASSERT(l != nullptr, kSource, 100);
    return l;
}

// A rand result of 0 gives -1 and 32767 gives 1.
float RandSigned() {
    return static_cast<float>(std::rand()) * 2.0f / 32767.0f - 1.0f;
}

// A point around an anchor: on a disc in the object's x-y plane, in the hemisphere facing the
// direction, or in a ball.
Vector3 PointAround(const Vector3& p, uint32_t kind, const GrRandomRange& spread, const Vector3& direction) {
    Vector3 v;
    switch (kind) {
    case GrLightningDisc: {
        // The disc ignores the direction and leaves z as it is; only x and y move, by a random
        // radius at a random angle.
        float angle = static_cast<float>(std::rand()) * kTwoPi / 32767.0f;
        float r = GrRandomRangeValue(spread);
        return {p.x + r * std::cos(angle), p.y + r * std::sin(angle), p.z};
    }
    case GrLightningHemisphere:
        GrRandomRangeVector(&v, spread);
        // A vector that points away from the direction is mirrored through the anchor, which keeps
        // its length and puts it in the right half. A dot product of exactly 0 is left alone.
        if (GrV3Dot(v, direction) < 0.0f) v = GrV3Scale(v, -1.0f);
        return GrV3Add(p, v);
    case GrLightningBall:
        GrRandomRangeVector(&v, spread);
        return GrV3Add(p, v);
    default:
        ED_ASSERT(false, kSource, 300); // kinds are checked when sources and targets are set
        return p;
    }
}

// Midpoint displacement of the span (a, b); the first split of a bolt of n segments is scaled
// by (n + 1) / n and each halving of the span halves the scale.
void Subdivide(const GrLightning& l, Vector2* o, uint32_t a, uint32_t b) {
    // Needs o[a] and o[b] to be set already. The left half is done by recursion and the right half
    // by moving a, until neighbours meet. With 4 segments the span is 0 to 5: the first split sets
    // point 2 at scale 5/4, then point 1 at 2/4, point 3 at 3/4 and point 4 at 2/4.
    while (b - a > 1) {
        const float g = static_cast<float>(b - a) / static_cast<float>(l.segments);
        const uint32_t m = a + (b - a) / 2;
        const float r1 = RandSigned();
        const float r2 = RandSigned();
        o[m].x = (o[a].x + o[b].x) / 2.0f + l.jaggedness * r2 * g;
        o[m].y = (o[a].y + o[b].y) / 2.0f + l.jaggedness * r1 * g;
        Subdivide(l, o, a, m);
        a = m;
    }
}

// Fills all segments + 2 entries, so a list fresh from new or left over from a dead bolt needs no
// clearing. The two ends are pinned to 0 before the subdivision reads them, which keeps the bolt
// attached to its anchors. The phase is drawn again at each re-shaping.
void Shape(const GrLightning& l, GrLightningBolt& bolt) {
    bolt.offsets[0] = {0, 0};
    bolt.offsets[l.segments + 1] = {0, 0};
    Subdivide(l, bolt.offsets, 0, l.segments + 1);
    bolt.phase = static_cast<float>(std::rand()) / 32767.0f;
}

uint32_t MaxBolts(const GrLightning& l) {
    // A bolt has (segments + 1) * 2 vertices and their numbers must fit in 16 bits. With 64
    // segments that is 130 vertices, so 504 bolts use 65520 of the 65536.
    return GrLightningMaxVertices / ((l.segments + 1) * 2);
}

void Fire(GrLightning& l, uint32_t s, uint32_t targetMask) {
    const GrLightningSource& src = l.sources[s];
    // The caller must have cut targetMask to existing targets, as the chosen bit indexes the
    // target list directly. A source with no target in common with the mask fires nothing, and
    // that does not count as a dropped bolt.
    uint32_t c = targetMask & src.targetMask;
    if (!c) return;
    if (l.bolts.Count() >= MaxBolts(l)) {
        // Only the first drop is logged, since a full object may drop bolts on each step. The
        // counter stops at its highest value; wrapping to 0 would bring the message back.
        if (!l.dropped)
            LogPrintfA(LogProblem, "GrLightning: bolt limit of %u reached, further bolts dropped.\n", MaxBolts(l));
        if (l.dropped != 0xFFFFFFFFu) ++l.dropped;
        return;
    }
    // Picks one of the set bits with a random rank: k low bits are cleared and the lowest one left
    // is the target. With mask 10110 in binary and k = 1, bit 1 goes and bit 2 is chosen, so
    // target 2.
    uint32_t k = static_cast<uint32_t>(std::rand()) % static_cast<uint32_t>(__builtin_popcount(c));
    while (k--) c &= c - 1;
    const uint32_t j = static_cast<uint32_t>(__builtin_ctz(c));
    const GrLightningTarget& dst = l.targets[j];

    GrLightningBolt bolt{};
    bolt.source = s;
    bolt.target = j;
    // The two direction arguments are opposite, so hemispheres at the source and at the target
    // open towards each other.
    bolt.end = PointAround(dst.position, dst.kind, dst.spread, GrV3Sub(src.position, dst.position));
    // The range is built as a base and a width, hence the subtraction.
    GrRandomRange life{l.lifetimeMin, l.lifetimeMax - l.lifetimeMin};
    bolt.lifetime = GrRandomRangeValue(life);
    bolt.start = PointAround(src.position, src.kind, src.spread, GrV3Sub(dst.position, src.position));
    if (l.freeOffsets.Count()) {
        // A list from a dead bolt has the right length because the segment count is the same for
        // all bolts of the object.
        bolt.offsets = l.freeOffsets.Last();
        l.freeOffsets.RemoveLast();
    } else {
        bolt.offsets = new Vector2[l.segments + 2];
    }
    Shape(l, bolt);
    l.bolts.Add(bolt);
}

bool SpreadOk(uint32_t kind, const float spread[2], GrRandomRange* range, const char* what) {
    if (kind > GrLightningBall) {
        LogPrintfA(LogProblem, "GrLightning: %s of spread kind %u refused.\n", what, kind);
        return false;
    }
    if (!GrRandomRangeSet(range, spread)) {
        LogPrintfA(LogProblem, "GrLightning: %s spread out of range refused.\n", what);
        return false;
    }
    return true;
}

float RaiseInterval(float interval) {
    // The floor keeps the firing loop in GrLightningUpdate bounded, as an interval of 0 would
    // never use up the accumulator. At 0.01 a full one-second step adds about 100 shots.
    return interval < GrLightningMinInterval ? GrLightningMinInterval : interval;
}

void MoveSource(GrLightning& l, uint32_t i, const Vector3& q) {
    // The move is applied to the bolts as a difference, so each one keeps the random distance from
    // its anchor that it was given when fired.
    const Vector3 delta = GrV3Sub(q, l.sources[i].position);
    l.sources[i].position = q;
    for (GrLightningBolt& b : l.bolts)
        if (b.source == i) b.start = GrV3Add(b.start, delta);
}

void MoveTarget(GrLightning& l, uint32_t j, const Vector3& q) {
    const Vector3 delta = GrV3Sub(q, l.targets[j].position);
    l.targets[j].position = q;
    for (GrLightningBolt& b : l.bolts)
        if (b.target == j) b.end = GrV3Add(b.end, delta);
}

uint32_t MaskOf(uint32_t count) {
    // Shifting a 32-bit value by 32 is undefined, so a full mask is a case of its own. A count of
    // 3 gives 7.
    return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1u;
}

struct OutVertex {
    float x, y, z;
    Color32 color;
    float u, v;
};
static_assert(sizeof(OutVertex) == 24, "format 0x109");

inline void Put(OutVertex*& out, const Vector3& p, Color32 color, float u, float v) {
    out->x = p.x;
    out->y = p.y;
    out->z = p.z;
    out->color = color;
    out->u = u;
    out->v = v;
    ++out;
}

} // namespace

GrLightning::GrLightning(uint32_t slot) : GrDynObject(slot) {
    bolts.SetStep(5);
    freeOffsets.SetStep(64);
    sources.SetStep(7);
    targets.SetStep(10);
    // The colour table starts with one white entry and must not become empty, because
    // OutputVertices takes its count minus 1 as the last index.
    colors.Add(0xFFFFFFFFu);
}

GrLightning::~GrLightning() {
    // An offset list belongs either to a live bolt or to freeOffsets, so the two loops together
    // free each list once.
    for (GrLightningBolt& b : bolts) delete[] b.offsets;
    for (Vector2* o : freeOffsets) delete[] o;
}

void GrLightning::OutputVertices(uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount,
                                 uint16_t* indices, const GrMatrix* palette, const GrMatrix* view,
                                 uint32_t* transformed, uint32_t extra) {
    ED_ASSERT(fvf == GrLightningFvf, kSource, 200);
    // The buffers are sized by the caller from these two counts, so bolts must not be added or
    // removed between asking for the counts and writing.
    ED_ASSERT(vertexCount == GetVertexCount() && indexCount == GetIndexCount(), kSource, 201);
    *transformed = 0;
    const uint32_t count = bolts.Count();
    if (!count) return;

    // The camera in the object's space.
    Vector3 eye, world;
    // The view's origin is taken back to world space and from there, through the first palette
    // matrix, to the space in which the bolts' anchors are stored.
    view->InverseTransformPoint(&world, {0, 0, 0});
    palette[0].InverseTransformPoint(&eye, world);

    const uint32_t n = segments;
    const float step = 1.0f / static_cast<float>(n + 1);
    const uint32_t colorLast = colors.Count() - 1;
    auto* out = static_cast<OutVertex*>(vertices);
    OutVertex* const first = out;
    for (uint32_t i = 0; i < count; ++i) {
        const GrLightningBolt& b = bolts[i];
        Vector3 d = GrV3Sub(b.end, b.start);
        const float length = std::sqrt(GrV3Dot(d, d));
        // The test is written so that a NaN length fails too, since comparisons with NaN are
        // false. The bolt still writes its 2n + 2 vertices, all at one point, because the index
        // loop and the vertex count include it.
        if (!(length > 0.0f && length < kInf) || !GrV3Finite(b.start)) {
            // A zero-length bolt has no direction and a broken anchor no place: drawn as nothing.
            const Vector3 at = GrV3Finite(b.start) ? b.start : Vector3{0, 0, 0};
            for (uint32_t k = 0; k < 2 * n + 2; ++k) Put(out, at, 0, 0, 0);
            continue;
        }
        d = GrV3Scale(d, 1.0f / length);
        // The cross product is at right angles to both the bolt and the line to the camera, so the
        // ribbon's width faces the viewer. It is taken once, at the start point, and used for the
        // whole bolt.
        Vector3 side = GrV3Cross(GrV3Sub(eye, b.start), d);
        float len2 = GrV3Dot(side, side);
        if (len2 > 0.0f) {
            MathFastInvSqrt(&len2);
            side = GrV3Scale(side, len2 * halfWidth);
        } else {
            side = {0, 0, 0}; // the camera on the bolt's line sees it edge on
        }
        const Vector3 h1{d.y, -d.x, 0.0f};
        const Vector3 h2 = GrV3Cross(d, h1);

        float u0 = textureOffset;
        // Wraps the scroll within one texture repeat so that u stays small for an old bolt. With
        // age 2.75 and rate 2 the remainder is -0.25 and the offset -0.5. A rate of 0 is skipped
        // because of the division.
        if (scrollRate != 0.0f) u0 += std::fmod(-b.age, 1.0f / scrollRate) * scrollRate;
        if (flags & GrLightningPhaseOffset) u0 += b.phase;
        float at = b.age * tableRate;
        // The value is cut to 65536 before the conversion, since a float too large for the integer
        // type has no defined result; a NaN fails the first test and gives entry 0. The next line
        // holds ages past the table on its last colour.
        uint32_t entry = at > 0.0f ? static_cast<uint32_t>(std::nearbyint(at < 65536.0f ? at : 65536.0f)) : 0u;
        Color32 color = colors[entry < colorLast ? entry : colorLast];
        // The shift moves each channel's lowest bit into its neighbour, and the mask removes it
        // there: 0xFF becomes 0x7F in all four channels.
        if (extra & GrEffectHalveColor) color = (color >> 1) & 0x7F7F7F7Fu;

        Put(out, b.start, color, u0, 0.5f);
        // One texture repeat covers textureLength units of bolt. A bolt 6 units long with 2
        // segments and a textureLength of 4 advances u by 0.5 per point.
        const float du = (length * step) / textureLength;
        float u = u0 + du;
        float f = step;
        for (uint32_t k = 1; k <= n; ++k) {
            const Vector2& o = b.offsets[k];
            Vector3 c = GrV3Mad(b.start, d, f * length);
            // Offsets are multiplied by the bolt's length, so a long bolt is as jagged in
            // proportion as a short one.
            c = GrV3Mad(c, GrV3Add(GrV3Scale(h1, o.y), GrV3Scale(h2, o.x)), length);
            Put(out, GrV3Add(c, side), color, u, 0.0f);
            Put(out, GrV3Sub(c, side), color, u, 1.0f);
            f += step;
            u += du;
        }
        Put(out, b.end, color, u, 0.5f);
    }
    ED_ASSERT(static_cast<uint32_t>(out - first) == vertexCount, kSource, 210);

    uint16_t* ix = indices;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t b = i * (2 * n + 2);
        auto tri = [&ix](uint32_t a, uint32_t c, uint32_t e) {
            ix[0] = static_cast<uint16_t>(a);
            ix[1] = static_cast<uint16_t>(c);
            ix[2] = static_cast<uint16_t>(e);
            ix += 3;
        };
        // One triangle at each tip and two between neighbouring point pairs make 2n triangles, or
        // 6n indices. With n = 1 the middle loop is empty and the bolt is the two triangles 0 2 1
        // and 1 2 3.
        tri(b, b + 2, b + 1);
        for (uint32_t k = 1; k < n; ++k) {
            const uint32_t m = b + 2 * k - 1;
            tri(m, m + 1, m + 2);
            tri(m + 1, m + 3, m + 2);
        }
        tri(b + 2 * n - 1, b + 2 * n, b + 2 * n + 1);
    }
    ED_ASSERT(static_cast<uint32_t>(ix - indices) == indexCount, kSource, 211);
}

HGrLightning GrLightningCreate(uint32_t slot, const float lifetime[2], float rejitterRate, uint32_t segments,
                               float scrollRate, float textureLength, float halfWidth, float jaggedness,
                               uint32_t flags) {
    ED_ASSERT(PropIsInteractive(), kSource, 10);
    GrRandomRange life;
    const float values[] = {scrollRate, textureLength, halfWidth, jaggedness};
    if (!GrRandomRangeSet(&life, lifetime) || !GrEffectValuesOk(values, 4)) {
        LogPrintfA(LogProblem, "GrLightning: settings out of range refused.\n");
        return HGrLightning::None;
    }
    // The clamp must come before the object is built: a count of 0 would make Subdivide divide by
    // zero, and the bolt limit relies on the upper cap.
    if (segments < 1 || segments > GrLightningMaxSegments) {
        uint32_t clamped = segments < 1 ? 1 : GrLightningMaxSegments;
        LogPrintfA(LogProblem, "GrLightning: segment count %u clamped to %u.\n", segments, clamped);
        segments = clamped;
    }
    auto* l = new GrLightning(slot);
    l->lifetimeMin = lifetime[0];
    l->lifetimeMax = lifetime[1];
    l->rejitterRate = rejitterRate;
    // A rate of 0 gives an infinite countdown; GrLightningUpdate also tests the rate, so such
    // bolts keep their first shape.
    l->countdown = 1.0f / rejitterRate;
    l->segments = segments;
    l->scrollRate = scrollRate;
    l->textureLength = textureLength;
    l->halfWidth = halfWidth;
    l->jaggedness = jaggedness;
    l->flags = flags;
    HandleRecord* h = HandleCreate(l, "HGrLightning", HandleTagGrGeometry);
    return static_cast<HGrLightning>(reinterpret_cast<uintptr_t>(h));
}

void GrLightningClose(HGrLightning lightning) {
    HandleClose(reinterpret_cast<HandleRecord*>(lightning));
}

GrLightning* GrLightningFromHandle(HGrLightning lightning) {
    return Lookup(lightning);
}

uint32_t GrLightningAddSource(HGrLightning lightning, uint32_t kind, float interval, const float spread[2],
                              const Vector3* position, uint32_t targetMask) {
    GrLightning* l = Lookup(lightning);
    GrLightningSource s{};
    if (!SpreadOk(kind, spread, &s.spread, "source")) return 0xFFFFFFFFu;
    if (!GrEffectValuesOk(&interval, 1)) {
        LogPrintfA(LogProblem, "GrLightning: source interval %g refused.\n", interval);
        return 0xFFFFFFFFu;
    }
    s.position = *position;
    s.kind = kind;
    s.interval = RaiseInterval(interval);
    // A random head start of up to one interval keeps sources that were added together from firing
    // in step.
    s.accumulator = static_cast<float>(std::rand()) * s.interval / 32767.0f;
    s.targetMask = targetMask;
    return l->sources.Add(s) - 1;
}

void GrLightningAddTarget(HGrLightning lightning, uint32_t kind, const float spread[2], const Vector3* position) {
    GrLightning* l = Lookup(lightning);
    // Targets are chosen by a bit in a 32-bit mask, so a 33rd could not be addressed. A refused
    // target takes no index, and the next accepted one gets the number it would have had.
    if (l->targets.Count() >= GrLightningMaxTargets) {
        LogPrintfA(LogProblem, "GrLightning: target beyond %u refused.\n", GrLightningMaxTargets);
        return;
    }
    GrLightningTarget t{};
    if (!SpreadOk(kind, spread, &t.spread, "target")) return;
    t.position = *position;
    t.kind = kind;
    l->targets.Add(t);
}

void GrLightningSetSource(HGrLightning lightning, uint32_t index, uint32_t kind, float interval,
                          const float spread[2], const Vector3* position, uint32_t targetMask) {
    GrLightning* l = Lookup(lightning);
    ED_ASSERT(index < l->sources.Count(), kSource, 110);
    GrLightningSource& s = l->sources[index];
    GrRandomRange range;
    if (SpreadOk(kind, spread, &range, "source")) { // else the old spread stays
        s.kind = kind;
        s.spread = range;
    }
    // Settings are taken one by one: a refused interval keeps the old one while the mask and the
    // position are still updated. MoveSource runs last and also shifts the bolts in flight.
    if (GrEffectValuesOk(&interval, 1)) s.interval = RaiseInterval(interval);
    s.targetMask = targetMask;
    MoveSource(*l, index, *position);
}

void GrLightningSetTarget(HGrLightning lightning, uint32_t index, uint32_t kind, const float spread[2],
                          const Vector3* position) {
    GrLightning* l = Lookup(lightning);
    ED_ASSERT(index < l->targets.Count(), kSource, 111);
    GrLightningTarget& t = l->targets[index];
    GrRandomRange range;
    if (SpreadOk(kind, spread, &range, "target")) {
        t.kind = kind;
        t.spread = range;
    }
    MoveTarget(*l, index, *position);
}

int GrLightningUpdate(HGrLightning lightning, uint32_t sourceMask, float seconds, uint32_t targetMask) {
    GrLightning* l = Lookup(lightning);
    // At most a second at a time; a backwards or broken clock steps nothing.
    const float t = seconds > 1.0f ? 1.0f : seconds > 0.0f ? seconds : 0.0f;
    // Bits beyond the lists are removed here, which is what allows the loops below and Fire to
    // index without a check.
    sourceMask &= MaskOf(l->sources.Count());
    targetMask &= MaskOf(l->targets.Count());

    Vector3 mn{kInf, kInf, kInf}, mx{-kInf, -kInf, -kInf};
    for (uint32_t i = 0; i < l->bolts.Count();) {
        GrLightningBolt& b = l->bolts[i];
        b.age += t;
        if (b.age > b.lifetime) {
            l->freeOffsets.Add(b.offsets);
            // The last bolt fills the gap, so i stays where it is and that bolt is aged next. The
            // offset list must be saved first, as this assignment overwrites the pointer.
            b = l->bolts.Last();
            l->bolts.RemoveLast();
            continue;
        }
        for (const Vector3* p : {&b.start, &b.end}) {
            if (!GrV3Finite(*p)) continue; // a broken anchor adds nothing
            mn = {p->x < mn.x ? p->x : mn.x, p->y < mn.y ? p->y : mn.y, p->z < mn.z ? p->z : mn.z};
            mx = {p->x > mx.x ? p->x : mx.x, p->y > mx.y ? p->y : mx.y, p->z > mx.z ? p->z : mx.z};
        }
        ++i;
    }
    // With only broken anchors the box is still inverted, from plus to minus infinity, and the old
    // bounds are kept.
    if (l->bolts.Count() && mn.x <= mx.x) GrDynObjectSetBounds(l, mn, mx);

    l->countdown -= t;
    if (l->countdown <= 0.0f && l->rejitterRate > 0.0f) {
        l->textureOffset = RandSigned();
        l->countdown = 1.0f / l->rejitterRate;
        for (GrLightningBolt& b : l->bolts) Shape(*l, b);
    }

    // Sources are taken from the highest bit down. A source outside the mask gathers no time, so
    // it resumes where it stopped instead of firing a burst for the pause.
    for (uint32_t bits = sourceMask; bits;) {
        const uint32_t i = 31u - static_cast<uint32_t>(__builtin_clz(bits));
        bits &= ~(1u << i);
        GrLightningSource& s = l->sources[i];
        s.accumulator += t;
        while (s.accumulator > s.interval) {
            s.accumulator -= s.interval;
            Fire(*l, i, targetMask);
        }
    }
    return l->bolts.Count() != 0;
}

void GrLightningSetColorKeys(HGrLightning lightning, uint32_t count, const float* times, const Color32* colors) {
    GrLightning* l = Lookup(lightning);
    ED_ASSERT(count == 0 || (times != nullptr && colors != nullptr), kSource, 130);
    if (!count) {
        LogPrintfA(LogProblem, "GrLightning: colour table without keys refused.\n");
        return;
    }
    if (count <= 1) {
        l->colors.Truncate(0);
        l->colors.Add(colors[0]);
        l->tableRate = 0.0f;
        return;
    }
    const float life = l->lifetimeMax;
    // Aims at 60 entries per second of the longest lifetime, up to the cap. A lifetime of 0.125 s
    // gives 8 entries and a rate of 56, so the last entry is reached just as the bolt ends. A
    // lifetime of 0 gives one entry and rate 0.
    const float wanted = std::floor(life * 60.0f) + 1.0f;
    const uint32_t n = wanted >= static_cast<float>(GrLightningMaxTableEntries) ? GrLightningMaxTableEntries
                       : wanted > 1.0f                                      ? static_cast<uint32_t>(wanted)
                                                                            : 1u;
    l->tableRate = n > 1 ? static_cast<float>(n - 1) / life : 0.0f;
    l->colors.Truncate(0);
    l->colors.Extend(n, false);
    GrEffectSampleColors(l->colors.Data(), n, l->tableRate, count, times, colors);
}
