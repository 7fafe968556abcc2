// AvStreak: the live streaks, their segments and their shared free-segment list.
#include "Engine/AgentView/AvStreak.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Const/ConstEffect.h"
#include "Const/ConstItem.h"
#include "Engine/AgentView/AvPrefs.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr uint32_t kFvf = 0x109;   // position, colour, one texture coordinate pair
constexpr uint32_t kVertexSize = 24;
// A segment is a quad drawn as two triangles with no index buffer: vertices 0, 1, 2 and 3, 4, 5,
// where 3 repeats 0 and 4 repeats 2.
constexpr uint32_t kSegmentVertices = 6;
constexpr float kInf = std::numeric_limits<float>::infinity();

struct StreakVertex {
    float x, y, z;
    uint8_t color[4]; // only the alpha byte (the fourth) is written
    float u, v;
};
static_assert(sizeof(StreakVertex) == kVertexSize, "streak vertices are 24 bytes");

// One streak. It owns its model handle, its graphics model and its vertex set, and the destructor
// closes whichever of them were made. Segment alphas live only in the vertex set, not here.
class CStreak : public CRefObject {
public:
    ~CStreak() override {
        if (model != HModel::None) HandleClose(reinterpret_cast<HandleRecord*>(model));
        if (graphicsModel != HGrModel::None) GrModelClose(graphicsModel);
        if (vertices != HGrDynaset::None) GrDynasetClose(vertices);
    }
    float age = 0;
    const ConstStreakRow* kind = nullptr;
    uint8_t alpha = 0;
    float emitRate = 0;
    HGrDynaset vertices = HGrDynaset::None;
    float fadeRate = 0;
    float fadeTime = 0;
    HGrModel graphicsModel = HGrModel::None;
    // The two edge points of the newest emission (cur) and of the one before it (prev). Together
    // with the new points they shape the curve in BuildSegment.
    Vector3 prevA{}, prevB{}, curA{}, curB{};
    // The slot holding the newest segment, or -1 when there is none or it has faded out.
    int32_t lastSegment = -1;
    // Starts inverted, so the first point widened sets both corners. The box only grows; faded
    // segments still count in it.
    Vector3 boundsMax{-kInf, -kInf, -kInf}, boundsMin{kInf, kInf, kInf};
    // Slots in use in the vertex set, faded ones included. It never shrinks, because faded slots
    // are reused first.
    uint32_t segmentsAllocated = 0;
    HModel model = HModel::None;
    // Segments emitted over the whole life, up to segmentCount. Unlike segmentsAllocated it also
    // counts those put into reused slots.
    uint32_t emitted = 0;
    uint32_t segmentCount = 0;
};

struct StreakModule {
    Array<CStreak*> live;      // in creation order; each holds the list's reference
    // The entries are slots of the streak being updated and mean nothing for another one.
    Array<uint32_t> freeSegments; // shared, rebuilt by every update
    Array<HGrModel> scratch;
};
StreakModule s;

void Widen(CStreak* st, const Vector3& p) {
    st->boundsMin.x = std::fmin(st->boundsMin.x, p.x);
    st->boundsMin.y = std::fmin(st->boundsMin.y, p.y);
    st->boundsMin.z = std::fmin(st->boundsMin.z, p.z);
    st->boundsMax.x = std::fmax(st->boundsMax.x, p.x);
    st->boundsMax.y = std::fmax(st->boundsMax.y, p.y);
    st->boundsMax.z = std::fmax(st->boundsMax.z, p.z);
}

Vector3 Blend(float w, const Vector3& n, float c, const Vector3& cur, float p, const Vector3& prev) {
    return {w * n.x + c * cur.x + p * prev.x, w * n.y + c * cur.y + p * prev.y, w * n.z + c * cur.z + p * prev.z};
}

// Clamps before the cast, since converting an out-of-range float to uint8_t is undefined.
uint8_t RoundAlpha(float a) {
    const float r = std::round(a);
    return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

void SetVertex(StreakVertex* v, const Vector3& p, uint8_t alpha, float u, float tv) {
    v->x = p.x;
    v->y = p.y;
    v->z = p.z;
    v->color[3] = alpha;
    v->u = u;
    v->v = tv;
}

// Builds segment `index` at t toward the new points, after the streak's last segment.
void BuildSegment(CStreak* st, StreakVertex* base, uint32_t index, float t, const Vector3& n1, const Vector3& n2) {
    // With no previous segment the strip starts at the last emitted points with full alpha.
    // Otherwise it starts on the previous segment's end edge, vertices 4 and 5, taking position
    // and faded alpha from there so that neighbours join without a gap or a jump in brightness.
    Vector3 start1 = st->curA, start2 = st->curB;
    uint8_t alpha1 = st->alpha, alpha2 = st->alpha;
    if (st->lastSegment >= 0) {
        const StreakVertex* prev = base + uint32_t(st->lastSegment) * kSegmentVertices;
        start1 = {prev[4].x, prev[4].y, prev[4].z};
        alpha1 = prev[4].color[3];
        start2 = {prev[5].x, prev[5].y, prev[5].z};
        alpha2 = prev[5].color[3];
    }
    Vector3 end1 = n1, end2 = n2;
    uint8_t endAlpha1 = st->alpha, endAlpha2 = st->alpha;
    // A cubic from cur (t = 0) to the new point (t = 1) that leaves cur with half the slope from
    // prev to the new point. The weights always sum to 1: at t = 0.5 they are 0.40625, 0.6875 and
    // -0.09375. At t = 1 the new point is used exactly.
    if (t < 1.0f) {
        const float t2 = t * t, t3 = t2 * t;
        const float w = 0.5f * t + 0.75f * t2 - 0.25f * t3;
        const float c = 1.0f - 1.5f * t2 + 0.5f * t3;
        const float p = -0.5f * t + 0.75f * t2 - 0.25f * t3;
        end1 = Blend(w, n1, c, st->curA, p, st->prevA);
        end2 = Blend(w, n2, c, st->curB, p, st->prevB);
        // Blends from the previous segment's end alpha, not from the frame's first. With streak
        // alpha 200, a last end alpha of 100 and two segments due, the ends get 150 and then 200.
        endAlpha1 = RoundAlpha(t * (float(st->alpha) - float(alpha1)) + float(alpha1));
        endAlpha2 = RoundAlpha(t * (float(st->alpha) - float(alpha2)) + float(alpha2));
    }
    // Each segment covers a tenth of the texture's length. The emission number is used rather than
    // the slot, because reused slots are out of order along the strip.
    const float u = 0.1f * float(st->emitted);
    StreakVertex* v = base + index * kSegmentVertices;
    SetVertex(&v[0], start2, alpha2, u, 0.0f);
    SetVertex(&v[1], start1, alpha1, u, 1.0f);
    SetVertex(&v[2], end1, endAlpha1, u + 0.1f, 1.0f);
    // The copies must follow the writes of vertices 0 and 2.
    v[3] = v[0];
    v[4] = v[2];
    SetVertex(&v[5], end2, endAlpha2, u + 0.1f, 0.0f);
    Widen(st, end1);
    Widen(st, end2);
}

// Compares before subtracting so that a low alpha stops at 0 instead of wrapping: 5 faded by 8
// gives 0.
uint8_t Fade(uint8_t a, uint32_t fade) { return a > fade ? uint8_t(a - fade) : 0; }

// Advances one streak; 1 when it is done.
uint32_t StreakUpdate(CStreak* st, float elapsed) {
    // The list is shared, so slots left by the previous streak must go before this one looks for a
    // free slot.
    s.freeSegments.Truncate(0);
    uint32_t done = 1;
    StreakVertex* base = nullptr;
    if (st->segmentsAllocated) {
        // Alpha steps for this frame, as a whole number: a rate of 400 per second over 0.016 s
        // gives 6.4, so 6. The clamp keeps the conversion to an integer in range.
        const float f = std::round(elapsed * st->fadeRate);
        const uint32_t fade = f >= 255.0f ? 255u : f > 0.0f ? uint32_t(f) : 0u;
        // The fade reads back the alphas written by earlier updates, so the locked memory must
        // still hold them.
        base = static_cast<StreakVertex*>(GrDynasetLockVertices(st->vertices, st->segmentsAllocated * kSegmentVertices));
        for (uint32_t i = 0; i < st->segmentsAllocated; ++i) {
            StreakVertex* v = base + i * kSegmentVertices;
            v[0].color[3] = Fade(v[0].color[3], fade);
            v[1].color[3] = Fade(v[1].color[3], fade);
            v[2].color[3] = Fade(v[2].color[3], fade);
            v[5].color[3] = Fade(v[5].color[3], fade);
            v[3].color[3] = v[0].color[3];
            v[4].color[3] = v[2].color[3];
            // Testing the end edge is enough: a segment's start edge is never more opaque than its
            // end edge, and both fade by the same amount.
            if (v[2].color[3] || v[5].color[3]) {
                done = 0;
            } else {
                s.freeSegments.Add(i);
                // The slot may be refilled below, so the next segment must not continue from it.
                if (st->lastSegment == int32_t(i)) st->lastSegment = -1;
            }
        }
    }
    // A streak still emitting is not done, even when a long frame faded all it had.
    if (st->emitted < st->segmentCount) done = 0;
    st->age += elapsed;
    // Segments due by now: 20 segments over 0.5 s make 40 per second, so at 0.13 s the target is
    // 5. The cap ends emission at segmentCount.
    const uint32_t target = uint32_t(std::floor(std::fmin(st->emitRate * st->age, float(st->segmentCount))));
    if (st->emitted < target) {
        Vector3 points[2];
        // Without both points the streak ends at once, even if segments are still visible. The
        // model is asked only while segments are due; after the last one the streak just fades
        // out.
        if (!AgentViewGetLinkPoints(st->model, kStreakLinkKey, 2, points) || points[1].x == kInf) {
            done = 1;
        } else {
            const uint32_t n = target - st->emitted;
            if (st->emitted == 0) {
                Widen(st, points[0]);
                Widen(st, points[1]);
            }
            for (uint32_t k = 1; k <= n; ++k) {
                // Several segments due in one frame are spread along one curve: three get t = 1/3,
                // 2/3 and 1. The last is set to exactly 1 so that it ends on the new points.
                const float t = k == n ? 1.0f : float(k) / float(n);
                uint32_t index;
                if (s.freeSegments.Count()) {
                    index = s.freeSegments[s.freeSegments.Count() - 1];
                    s.freeSegments.RemoveLast();
                } else {
                    // Growing needs a new lock over one more segment, so the current one is
                    // released first and base is replaced. No pointer into the vertices may be
                    // kept across this.
                    if (base) GrDynasetUnlockVertices(st->vertices, st->boundsMin, st->boundsMax);
                    index = st->segmentsAllocated++;
                    base = static_cast<StreakVertex*>(
                        GrDynasetLockVertices(st->vertices, st->segmentsAllocated * kSegmentVertices));
                }
                BuildSegment(st, base, index, t, points[0], points[1]);
                // Set only after BuildSegment, which reads the previous value to find the edge to
                // join; emitted likewise still numbers the segment being built.
                st->lastSegment = int32_t(index);
                ++st->emitted;
            }
            // Moved on only after the loop, since all segments of the frame are blended from the
            // same cur and prev.
            st->prevA = st->curA;
            st->prevB = st->curB;
            st->curA = points[0];
            st->curB = points[1];
        }
    }
    // Also reached when the link points failed, so the lock taken for fading is always released.
    if (base) GrDynasetUnlockVertices(st->vertices, st->boundsMin, st->boundsMax);
    return done;
}

// Loads the row's texture, or makes a solid one if there is no file or it fails to load, then
// shifts its colour. The caller closes the result.
HGrTexture KindTexture(const ConstStreakRow* row) {
    HGrTexture texture = HGrTexture::None;
    if (row->texture) {
        wchar_t name[kFilePackedNameSize];
        FileIdToName(row->texture, name);
        texture = GrTextureCreateFromFile(name, 0x40);
    }
    if (texture == HGrTexture::None) {
        const uint8_t bytes[4] = {0x40, 0x40, 0xC0, 0xFF};
        Color32 color;
        std::memcpy(&color, bytes, sizeof(color));
        texture = GrTextureCreateSolidFlags(&color, 0x40);
    }
    if (texture != HGrTexture::None) {
        float hue, saturation, lightness;
        // The low three bytes are signed offsets, so 0xF0 means -16. The top byte is the streak's
        // alpha and is read in StreakCreate.
        ConstColorHsvOffset(int8_t(row->color & 0xFF), int8_t((row->color >> 8) & 0xFF),
                            int8_t((row->color >> 16) & 0xFF), &hue, &saturation, &lightness);
        GrTextureAdjustColor(texture, 0.0f, 1.0f, hue, saturation, lightness);
    }
    return texture;
}

} // namespace

HStreak StreakCreate(uint32_t kind, HModel model, float seconds, uint32_t flags) {
    if (kind > kStreakKindMax) {
        LogPrintfA(LogProblem, "Streak: kind %u does not exist", kind);
        return HStreak::None;
    }
    // Written as a negated range so that a NaN duration is refused too.
    if (!(seconds > 0.0f && seconds < 60.0f)) {
        LogPrintfA(LogProblem, "Streak: duration %g s is outside (0, 60)", double(seconds));
        return HStreak::None;
    }
    const ConstStreakRow* row = ConstStreakGet(kind);
    // The row's flags field is used as the segment count and its width as the fade time in
    // seconds. Width is a divisor below, so it must be above zero.
    if (row->flags == 0 || !(row->width > 0.0f)) {
        LogPrintfA(LogProblem, "Streak: kind %u draws nothing", kind);
        return HStreak::None;
    }
    if (model == HModel::None) return HStreak::None;
    Vector3 points[2];
    if (!AgentViewGetLinkPoints(model, kStreakLinkKey, 2, points) || points[1].x == kInf) return HStreak::None;

    CStreak* st = new CStreak;
    st->kind = row;
    st->segmentCount = row->flags;
    st->alpha = uint8_t(row->color >> 24);
    st->emitRate = float(row->flags) / seconds;
    st->fadeTime = row->width;
    // Takes a fresh segment from full alpha to 0 in the fade time: alpha 200 over 0.5 s is 400 per
    // second.
    st->fadeRate = float(st->alpha) / row->width;
    st->prevA = st->curA = points[0];
    st->prevB = st->curB = points[1];
    // The streak's own handle, so that the link points can be read after the caller closes its
    // one.
    st->model = HModel(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(model))));

    HGrTexture texture = KindTexture(row);
    const uint32_t op = 7, perTexture = 66;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &perTexture, nullptr, nullptr, 0xC2, 0);
    st->vertices = GrDynasetCreate(kFvf, 0);
    const uintptr_t geometry = static_cast<uintptr_t>(st->vertices);
    st->graphicsModel = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    if (st->graphicsModel != HGrModel::None) {
        // The vertices hold the link points as they were returned, so the model gets an identity
        // transform. Push and pop leave the caller's stack as it was.
        GrTransPush(GrStackObject);
        GrTransLoadIdentity(GrStackObject);
        GrModelSetTransform(st->graphicsModel, 0);
        GrTransPop(GrStackObject, 1);
        GrModelSetLayer(st->graphicsModel, 2);
    }
    if (material != HGrMaterial::None) GrMaterialClose(material);
    if (texture != HGrTexture::None) GrTextureClose(texture);

    // Dropped by StreakUpdateAll when the streak is done, or by StreakShutdown. It keeps the
    // streak running without a handle.
    st->AddRef(); // the list's
    s.live.Add(st);
    if (flags & kStreakNoHandle) return HStreak::None;
    return HStreak(reinterpret_cast<uintptr_t>(HandleCreate(st, "HStreak", 0)));
}

// Gives up only the caller's handle; the streak goes on emitting and fading until it is done.
void StreakClose(HStreak streak) {
    if (streak != HStreak::None) HandleClose(reinterpret_cast<HandleRecord*>(streak));
}

// Advances the streaks and appends a duplicated graphics model handle for each one still running;
// whoever takes the draw list must close them. Returns 1 if it added any.
uint32_t StreakUpdateAll(Array<HGrModel>* drawList, float elapsed) {
    const uint32_t before = drawList->Count();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < s.live.Count(); ++i) {
        CStreak* st = s.live[i];
        if (StreakUpdate(st, elapsed)) {
            st->Release();
            continue;
        }
        // Closes the gaps in place and keeps creation order: with the second of three done, the
        // third moves to index 1 and the list is cut to 2.
        s.live[kept++] = st;
        if (st->graphicsModel != HGrModel::None)
            drawList->Add(HGrModel(
                reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(st->graphicsModel)))));
    }
    s.live.Truncate(kept);
    if (drawList->Count() > before)
        GrModelCaptureTransformsList(drawList->Count() - before, drawList->Data() + before);
    return drawList->Count() > before ? 1 : 0;
}

void StreakShutdown() {
    for (CStreak* st : s.live) st->Release();
    s.live.Release();
    s.freeSegments.Release();
}

uint32_t StreakTestCount() { return s.live.Count(); }

uint32_t StreakTestGet(uint32_t index, StreakTestState* state) {
    if (index >= s.live.Count()) return 0;
    CStreak* st = s.live[index];
    state->emitted = st->emitted;
    state->segmentsAllocated = st->segmentsAllocated;
    state->lastSegment = st->lastSegment;
    state->vertices = nullptr;
    state->liveSegments = 0;
    if (st->segmentsAllocated) {
        const StreakVertex* v = static_cast<const StreakVertex*>(
            GrDynasetLockVertices(st->vertices, st->segmentsAllocated * kSegmentVertices));
        GrDynasetUnlockVertices(st->vertices, st->boundsMin, st->boundsMax);
        state->vertices = reinterpret_cast<const uint8_t*>(v);
        // Counts a segment as live by the same end-edge test that StreakUpdate uses to free slots.
        for (uint32_t i = 0; i < st->segmentsAllocated; ++i)
            if (v[i * 6 + 2].color[3] || v[i * 6 + 5].color[3]) ++state->liveSegments;
    }
    return 1;
}
