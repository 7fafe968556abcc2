// AtModelFloat: the model tags' shared base and their animation curves (see AtFloat.h).
#include "Ui/At/AtFloat.h"

#include "Ed/EdError.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/At/AtApi.h"
#include "Ui/At/AtTest.h"

#include <algorithm>
#include <bit>

namespace {

// Animates the tags that are drawn as one model: three fixed curve sets give size, opacity and
// rise over time, and CAtModelFloat applies them. A derived class fills in the model and its
// unscaled width and height, then calls Start, which fixes the size factor, steps the tag aside,
// lists it and subscribes it to updates. Update evaluates the curves at the accumulated time and
// destroys the frame when they end or the tag has vanished. AtCurvesInit must run first, because
// until then each duration is 0 and a tag would end on its first step forward.
const char kSource[] = "AtModelFloat";

constexpr uint32_t kContentLayer = 8;
constexpr uint32_t kPrefModelSize = 7;
constexpr float kModelUnit = 0.0025f;
constexpr float kSidestepMargin = 10.0f;
constexpr float kShiftGap = 10.0f;

// Exact key values as 32-bit floats.
constexpr float F(uint32_t bits) { return std::bit_cast<float>(bits); }
constexpr float k0757401 = F(0x3F41E508), k007879 = F(0x3DA15CA7), k1230104 = F(0x3F9D740C);
constexpr float k0248886 = F(0x3E7EDBF9), k088414 = F(0x3F625700), k0432134 = F(0x3EDD40AB);
constexpr float k0218691 = F(0x3E5FF089), k0001 = F(0x3A83126F), k0200865 = F(0x3E4DAF8E);
constexpr float k037137 = F(0x3EBE2435), k0424039 = F(0x3ED91BA4), k0837391 = F(0x3F565F42);
constexpr float k1080876 = F(0x3F8A5A25), k112 = F(0x3F8F5C29), k42102146 = F(0x42286899);
constexpr float k22102146 = F(0x41B0D132);

constexpr AtCurveKey kSize0[] = {{0.0f, k0757401}};
// Starts just above zero because Update destroys a tag whose opacity is exactly 0, which a first
// step of 0 seconds would otherwise reach.
constexpr AtCurveKey kOpacity0[] = {{0.0f, k0001},     {k0200865, k037137}, {k0424039, 1.0f},
                                    {k0837391, 1.0f},  {k1080876, k037137}, {1.25f, 0.0f}};
constexpr AtCurveKey kRise01[] = {{0.0f, k42102146}, {1.25f, 150.0f}};
constexpr AtCurveKey kSize1[] = {{0.0f, k0757401}, {k007879, k1230104}, {k0248886, k088414}};
constexpr AtCurveKey kOpacity12[] = {{0.0f, 1.0f}, {k112, 1.0f}, {1.25f, 0.0f}};
constexpr AtCurveKey kSize2[] = {{0.0f, k0432134}, {k0218691, k0757401}};
constexpr AtCurveKey kRise2[] = {{0.0f, k22102146}};

template <uint32_t N>
constexpr AtCurve Curve(const AtCurveKey (&keys)[N], uint32_t smooth) {
    return AtCurve{keys, smooth, N};
}

AtCurveSet s_sets[kAtCurveSetCount] = {
    {0.0f, Curve(kSize0, 1), Curve(kOpacity0, 1), Curve(kRise01, 0)},
    {0.0f, Curve(kSize1, 1), Curve(kOpacity12, 1), Curve(kRise01, 1)},
    {0.0f, Curve(kSize2, 0), Curve(kOpacity12, 0), Curve(kRise2, 0)},
};
bool s_curvesReady = false;

// Relies on the keys being sorted by time. The longest of a set's three curves decides how long it
// runs, 1.25 seconds for each set here.
float LastTime(const AtCurve& c) { return c.count ? c.keys[c.count - 1].time : 0.0f; }
float Eval(const AtCurve& c, float t) { return AtCurveEval(c.keys, c.count, t, c.smooth); }

void SetModelTransform(HGrModel model, float s) {
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackObject);
    GrTransScale(GrStackObject, s);
    GrModelSetTransform(model, 0);
    GrTransPop(GrStackObject, 1);
}

} // namespace

// ---- Curves -----------------------------------------------------------------------------------------

void AtCurvesInit() {
    // Runs ahead of the early return, since the list must be made ready and the direction reset at
    // each start, while the durations never change.
    AtFloatListInit();
    if (s_curvesReady) return;
    for (AtCurveSet& s : s_sets)
        s.duration = std::max({LastTime(s.size), LastTime(s.opacity), LastTime(s.rise)});
    s_curvesReady = true;
}

const AtCurveSet& AtCurveSetGet(uint32_t set) {
    ED_ASSERT(set < kAtCurveSetCount, kSource, 10);
    return s_sets[set];
}

// Times before the first key give the first value and times past the last key the last; between
// keys the neighbouring pair is blended. On kRise01, linear, 0.625 lies halfway from 0 to 1.25, so
// the result is about 42.1 + 0.5 * 107.9 = 96.05. Zero keys give 0.
float AtCurveEval(const AtCurveKey* keys, uint32_t count, float time, uint32_t smooth) {
    if (count == 0) return 0.0f;
    // The first key whose time is not less than the time.
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (keys[mid].time < time)
            lo = mid + 1;
        else
            hi = mid;
    }
    const uint32_t index = lo;
    if (index == count || count == 1) return keys[count - 1].value;
    // A key's own time gives its value exactly (the blend at its end would round).
    if (keys[index].time == time) return keys[index].value;
    const uint32_t i = index == 0 ? 0 : index - 1;
    if (time < keys[i].time) return keys[i].value;
    const float p1 = keys[i].value, p2 = keys[i + 1].value;
    const float t1 = keys[i].time, t2 = keys[i + 1].time;
    const float f = t2 == t1 ? 0.0f : (time - t1) / (t2 - t1);
    if (!smooth) return p1 + f * (p2 - p1);
    const float p0 = i == 0 ? keys[0].value : keys[i - 1].value;
    const float p3 = i + 2 >= count ? p2 : keys[i + 2].value;
    const float c1 = 0.5f * (p2 - p0);
    const float c2 = p0 + 2.0f * p2 - 0.5f * (5.0f * p1 + p3);
    const float c3 = 0.5f * (3.0f * p1 + p3 - p0 - 3.0f * p2);
    return p1 + f * (c1 + f * (c2 + f * c3));
}

// ---- The model tag ----------------------------------------------------------------------------------

float AtModelFloatScale(AgentId agent) {
    const AtHooks& h = AtH();
    const float textScale = FrameGetTextScale();
    // Text scales above 1 shrink the factor and smaller ones leave it alone. A text scale of 2, a
    // preference of 100 and a distance of 1000 give 0.5 * 1.5 * 1.0 = 0.75.
    float s = textScale > 0.0f ? std::min(1.0f / textScale, 1.0f) : 1.0f;
    const uint32_t p = h.PrefNumber ? h.PrefNumber(kPrefModelSize) : 0;
    s *= float(p) * 0.01f * 0.8f + 0.7f;
    if (agent && h.AgentValid && h.AgentValid(agent)) {
        Vector3 eye{0.0f, 0.0f, 0.0f}, at{0.0f, 0.0f, 0.0f};
        if (h.CameraEye) h.CameraEye(&eye);
        if (h.AgentPosition) h.AgentPosition(agent, &at);
        const float dx = eye.x - at.x, dy = eye.y - at.y, dz = eye.z - at.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        s *= 1.1f - d2 * 3.3333333e-7f * 0.3f;
    }
    // The distance factor turns negative beyond about 3317 units, so this floor also keeps the
    // size positive.
    return std::max(s, 0.5f);
}

CAtModelFloat::~CAtModelFloat() {
    if (model != HGrModel::None) GrModelClose(model);
    model = HGrModel::None;
}

// Without an anchor the earlier rectangle and extent stay as they were. The size passed on uses
// tagScale alone, not the animated scale.
uint32_t CAtModelFloat::Place() {
    if (!ComputeAnchor()) return 0;
    const float w = width * tagScale, h = height * tagScale;
    SetRect(w, h);
    extent = Vector2{w, h};
    return 1;
}

FrameSize CAtModelFloat::GetSize(FrameSize) { return FrameSize{width * tagScale, height * tagScale}; }

void CAtModelFloat::Start() {
    if (model != HGrModel::None) SetModelTransform(model, kModelUnit);
    tagScale = AtModelFloatScale(agent);
    flags |= kAtFlagAboveBody;
    Place();
    ApplyPos();
    // The other floating tags (a model text that builds again is already listed).
    const uint32_t n = AtFloatListCount() - (inFloatList ? 1 : 0);
    CAtFloat* other = AtFloatListFirst();
    if (other == this) other = other->floatNext;
    // An unplaced tag has an all-zero rectangle that can overlap nothing, so the sidestep could
    // not see it. With just one such tag listed, this one moves by its own scaled width plus the
    // gap: width 48 at tagScale 0.75 gives 36 + 10 = 46.
    if (n >= 2 || (n == 1 && AtRectIsSet(other)))
        AtFloatSidestep(this, kSidestepMargin);
    else if (n == 1)
        AtFloatShift(this, 0, width * tagScale + kShiftGap);
    savedOffset = offset;
    started = true;
    HideTag();
    FrameSubscribe(frame, kFrameMsgUpdate);
    // Append asserts that the tag is unlisted, so a tag that starts again is taken out first and
    // goes to the end.
    AtFloatListRemove(this);
    AtFloatListAppend(this);
    FrameEnable(frame, 0);
}

void CAtModelFloat::Update(float elapsed) {
    if (!started) return;
    ED_ASSERT(curveSet < kAtCurveSetCount, kSource, 20);
    const AtCurveSet& set = s_sets[curveSet];
    time += elapsed;
    if (time > set.duration) {
        FrameDestroy(frame);
        return;
    }
    scale = std::max(Eval(set.size, time) * tagScale, 0.0f);
    // The smooth curves can overshoot their keys: halfway between the first two keys of
    // kOpacity12, both 1, curve set 1 yields 1.0625.
    alpha = std::clamp(Eval(set.opacity, time), 0.0f, 1.0f);
    // Computed from the saved offset on each frame instead of being accumulated, so the height
    // follows the time and not the number of frames.
    offset.y = Eval(set.rise, time) * tagScale + savedOffset.y;
    if (alpha == 0.0f || scale == 0.0f) {
        FrameDestroy(frame);
        return;
    }
    FrameSetAlpha(frame, alpha);
    if (model != HGrModel::None) SetModelTransform(model, scale);
    Place();
    ApplyPos();
}

intptr_t AtModelFloatProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    auto* t = static_cast<CAtModelFloat*>(AtTagOf(msg));
    if (!t || msg->frame == 0) return AtFloatProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgDrawContent:
        if (t->model != HGrModel::None) FrameAddModels(t->frame, 1, &t->model, kContentLayer);
        return 0;
    default: return AtFloatProc(msg, wparam, lparam);
    }
}
