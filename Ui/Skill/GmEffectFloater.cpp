/*
 * Runs a frame that shows a model while its opacity, position and scale follow timed key lists,
 * then tells its parent it is done. GmEffectStartFloater builds the key lists and creates the
 * frame. On attach, the frame procedure copies them into a FloaterRecord, and each time tick then
 * advances the record and resamples the three values. Drawing uses only the latest sample, so a
 * tick must invalidate the frame for a change to show. GmEffectFloaterRead fetches the record's
 * state by sending the frame a private message.
 */
#include "Ui/Skill/GmEffectFloater.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Skill/GmCtlSkEffectBase.h"
#include "Ui/Skill/GmCtlTest.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kSource = "GmEffectFloater";
constexpr uint32_t kMsgRead = kUiPrivateMsgBase + 0x2122;

struct Vec {
    float x, y;
};

// State of one floater frame, filled at attach. The record owns its model handle and closes it on
// destruction, so it must not be copied by value.
struct FloaterRecord {
    FrameId frame = 0;
    float elapsed = 0.0f;
    float duration = 0.0f;
    uint32_t finished = 0;
    HGrModel model = HGrModel::None;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    float xFactor = 1.0f, yFactor = 1.0f;
    Array<GmFloaterKey> opacityKeys;
    float opacity = 0.0f;
    Array<GmFloaterVecKey> positionKeys;
    Vec position{0, 0};
    Array<GmFloaterKey> scaleKeys;
    float scale = 0.0f;
    // Rectangle computed by the last Draw that got past its checks; all zero until then.
    FrameRect drawn{0, 0, 0, 0};
    ~FloaterRecord() {
        if (model != HGrModel::None) GrModelClose(model);
    }
};

// Copies a key list with the intervals summed into times from 0; answers the last time.
template <class K>
float CopyKeys(Array<K>* out, uint32_t step, const K* keys, uint32_t count) {
    ED_ASSERT(keys != nullptr && count != 0, kSource, 30);
    out->SetStep(step);
    float time = 0.0f;
    for (uint32_t i = 0; keys && i < count; ++i) {
        K k = keys[i];
        // The first key is the starting value, so its own interval and kind are ignored.
        if (i == 0) {
            k.time = 0.0f;
            k.kind = kGmFloaterHold;
        } else {
            // Later keys give the time since the key before: intervals 0, 0.2, 0.3 are stored as
            // times 0, 0.2, 0.5.
            time += k.time;
            k.time = time;
        }
        out->Add(k);
    }
    return time;
}

// The stretch of the list at time t: the first key later than t and the fraction toward it; -1
// when t is at or past the last key.
template <class K>
int32_t Stretch(const Array<K>& keys, float t, float* fraction) {
    for (uint32_t i = 0; i < keys.Count(); ++i) {
        // Keys at exactly t are skipped, so the key found is later than t and the one before it is
        // not. The division below therefore never has a zero divisor, even when two keys share a
        // time; the later of the two then wins.
        if (!(keys[i].time > t)) continue;
        // -1 means t lies before the first key; running off the end, or an empty list, gives -2.
        // Evaluate relies on the difference to pick the first or the last value.
        if (i == 0) return -1;
        *fraction = (t - keys[i - 1].time) / (keys[i].time - keys[i - 1].time);
        return int32_t(i);
    }
    return -2;
}

float Evaluate(const Array<GmFloaterKey>& keys, float t) {
    if (keys.Empty()) return 0.0f;
    float f = 0.0f;
    const int32_t i = Stretch(keys, t, &f);
    if (i == -1) return keys[0].value;
    if (i < 0) return keys.Last().value;
    // The kind comes from the key being approached, so each key describes the way to itself.
    return GmFloaterInterpolate(keys[i].kind, keys[i - 1].value, keys[i].value, f);
}

Vec Evaluate(const Array<GmFloaterVecKey>& keys, float t) {
    if (keys.Empty()) return Vec{0, 0};
    float f = 0.0f;
    const int32_t i = Stretch(keys, t, &f);
    if (i == -1) return Vec{keys[0].x, keys[0].y};
    if (i < 0) return Vec{keys.Last().x, keys.Last().y};
    const GmFloaterVecKey& a = keys[i - 1];
    const GmFloaterVecKey& b = keys[i];
    return Vec{GmFloaterInterpolate(b.kind, a.x, b.x, f), GmFloaterInterpolate(b.kind, a.y, b.y, f)};
}

void Sample(FloaterRecord* r) {
    r->opacity = Evaluate(r->opacityKeys, r->elapsed);
    r->position = Evaluate(r->positionKeys, r->elapsed);
    r->scale = Evaluate(r->scaleKeys, r->elapsed);
}

void Create(FloaterRecord* r, const GmEffectFloaterCreate* c) {
    ED_ASSERT(c != nullptr, kSource, 20);
    FrameSetMouseFlags(r->frame, 0, 0xFFFFFFFFu);
    FrameSubscribe(r->frame, kFrameMsgTimeTick);
    // Without parameters the frame still ticks: the duration stays 0, so the first tick finishes
    // it and notifies the parent.
    if (!c) return;
    // The record takes its own duplicate, which its destructor closes; the caller's handle is not
    // closed here.
    if (c->model != HGrModel::None)
        r->model = HGrModel(reinterpret_cast<uintptr_t>(
            HandleDuplicate(reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(c->model)))));
    r->x1 = c->x1;
    r->y1 = c->y1;
    r->x2 = c->x2;
    r->y2 = c->y2;
    r->xFactor = c->xFactor;
    r->yFactor = c->yFactor;
    const float a = CopyKeys(&r->opacityKeys, 21, c->opacity, c->opacityCount);
    const float b = CopyKeys(&r->positionKeys, 16, c->position, c->positionCount);
    const float s = CopyKeys(&r->scaleKeys, 21, c->scale, c->scaleCount);
    // The longest list sets the duration; shorter ones hold their last value until then.
    r->duration = std::max({a, b, s});
    // Gives a draw or read before the first tick the values at time 0.
    Sample(r);
}

void Tick(FloaterRecord* r, float dt) {
    // Keeps the parent from being notified more than once.
    if (r->finished) return;
    r->elapsed += dt;
    if (r->elapsed >= r->duration) {
        // Clamping to the duration makes the final sample land on the last keys however large the
        // step was.
        r->elapsed = r->duration;
        r->finished = 1;
    }
    Sample(r);
    FrameInvalidate(r->frame);
    if (!r->finished) return;
    FrameUnsubscribe(r->frame, kFrameMsgTimeTick);
    // The parent may destroy the floater here: nothing of the record is touched afterwards.
    FrameNotify(r->frame, kGmEffectFloaterDone, 0, 0);
}

void Draw(FloaterRecord* r, const FrameMsg* msg, const FrameDrawRecord* rec) {
    if (!rec || !(rec->layerMask & 0x20)) return;
    ED_ASSERT(r->model != HGrModel::None, kSource, 40);
    ED_ASSERT(r->x1 <= r->x2 && r->y1 <= r->y2, kSource, 41);
    const float w = r->x2 - r->x1, h = r->y2 - r->y1;
    if (r->model == HGrModel::None || !(w > 0.0f) || !(h > 0.0f)) return;
    Vec s{r->scale * r->xFactor, r->scale * r->yFactor};
    Vec c = r->position;
    // In the relative style, position and scale are fractions of the parent's size. In an 800 by
    // 600 parent, position 0.5, 0.5 and scale 1 with factors of 1 give a centre of 400, 300 and a
    // size of 800 by 600.
    if (msg->style & kGmEffectFloaterStyleRelative) {
        FrameSize parent{0, 0};
        FrameGetGeometry(FrameGetParent(r->frame), nullptr, &parent, nullptr, nullptr);
        s = Vec{parent.w * s.x, parent.h * s.y};
        c = Vec{parent.w * c.x, parent.h * c.y};
    }
    r->drawn = FrameRect{c.x - s.x / 2.0f, c.y - s.y / 2.0f, c.x + s.x / 2.0f, c.y + s.y / 2.0f};
    // Together these steps move the centre of the model's box to the origin, scale the box to the
    // target size and place it at c. The order matters: scaling before centring would shift the
    // model. Width and height scale separately, so proportions can change.
    GrTransLoadIdentity(GrStackObject);
    GrTransTranslate(GrStackObject, Vector3{c.x, c.y, 0.0f});
    const float scale[3] = {s.x / w, s.y / h, 1.0f};
    GrTransScale3(GrStackObject, scale);
    GrTransTranslate(GrStackObject, Vector3{-r->x1 - w / 2.0f, -r->y1 - h / 2.0f, 0.0f});
    GrModelSetTransform(r->model, 0);
    // Opacity becomes the top byte over white: 0.5 gives 127.5, rounded to 128, so the colour is
    // 0x80FFFFFF. The clamp keeps key values outside 0 to 1 from spilling out of that byte.
    const float a = std::clamp(r->opacity, 0.0f, 1.0f) * 255.0f;
    const Color32 colour = Color32(std::lround(a)) << 24 | 0x00FFFFFFu;
    GrModelSetColor(r->model, &colour);
    FrameAddModels(r->frame, 1, &r->model, 5);
}

} // namespace

// Blends from a to b as f goes from 0 to 1. Cubic starts slowly and cube root starts fast: from 0
// to 1 at f = 0.5 they give 0.125 and about 0.79. Any other kind, hold included, stays at a until
// the next key is reached.
float GmFloaterInterpolate(uint32_t kind, float a, float b, float f) {
    switch (kind) {
    case kGmFloaterLinear: return a + f * (b - a);
    case kGmFloaterCubic: return a + f * f * f * (b - a);
    case kGmFloaterCubeRoot: return a + std::cbrt(f) * (b - a);
    default: return a;
    }
}

intptr_t GmEffectFloaterProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgAttach: {
        FloaterRecord* r = SkEffectAttach<FloaterRecord>(msg, kSource);
        // At attach, wparam points to a slot holding the creation pointer, hence the second
        // dereference.
        const auto* arg = reinterpret_cast<const intptr_t*>(wparam);
        Create(r, arg ? reinterpret_cast<const GmEffectFloaterCreate*>(*arg) : nullptr);
        break;
    }
    case kFrameMsgDetach:
        SkEffectRecord<FloaterRecord>(msg, kSource);
        SkEffectDetach<FloaterRecord>(msg);
        break;
    case kFrameMsgTimeTick:
        if (FloaterRecord* r = SkEffectRecord<FloaterRecord>(msg, kSource)) {
            Tick(r, SkEffectStep(wparam));
            // Returns without the default handler, since Tick's notification may have let the
            // parent destroy this frame.
            return 0;
        }
        break;
    case kFrameMsgDrawContent:
        if (FloaterRecord* r = SkEffectRecord<FloaterRecord>(msg, kSource))
            Draw(r, msg, reinterpret_cast<const FrameDrawRecord*>(wparam));
        break;
    case kMsgRead:
        if (const FloaterRecord* r = SkEffectRecord<FloaterRecord>(msg, kSource)) {
            if (auto* out = reinterpret_cast<GmEffectFloaterState*>(lparam))
                *out = GmEffectFloaterState{r->elapsed, r->duration, r->opacity, r->position.x, r->position.y,
                                            r->scale,   r->finished, r->drawn};
            return 1;
        }
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

FrameId GmEffectStartFloater(FrameId entry, uint32_t childId, HGrModel model, const FrameRect& rect, uint32_t compact) {
    static const GmFloaterKey kOpacity[] = {{0.0f, kGmFloaterHold, 0.0f}, {0.2f, kGmFloaterCubeRoot, 1.0f}};
    static const GmFloaterVecKey kPosition[] = {{0.0f, kGmFloaterHold, 0.5f, 0.5f}};
    // Scale grows from 0.25 to 4 by time 0.2, then falls to 1 by 0.5, which sets the whole
    // duration. Halfway through the fall, at 0.35, it is 4 - 3 * 0.125 = 3.625. The compact list
    // peaks at 1.6 instead.
    static const GmFloaterKey kScale[] = {
        {0.0f, kGmFloaterHold, 0.25f}, {0.2f, kGmFloaterCubeRoot, 4.0f}, {0.3f, kGmFloaterCubic, 1.0f}};
    static const GmFloaterKey kScaleCompact[] = {
        {0.0f, kGmFloaterHold, 0.25f}, {0.2f, kGmFloaterCubeRoot, 1.6f}, {0.3f, kGmFloaterCubic, 1.0f}};
    // This may live on the stack because Create copies the keys and duplicates the model rather
    // than keeping the pointer. The counts must match the arrays above, and both scale lists need
    // three keys.
    const GmEffectFloaterCreate c{model,     rect.x1, rect.y1,
                                  rect.x2,   rect.y2, 1.0f,
                                  1.0f,      kOpacity, 2,
                                  kPosition, 1,        compact ? kScaleCompact : kScale,
                                  3};
    const FrameId floater = FrameCreate(entry, kGmEffectFloaterStyleRelative | kFrameStyleFill, childId,
                                        &GmEffectFloaterProc, reinterpret_cast<intptr_t>(&c), nullptr);
    FrameSetMouseFlags(floater, 0, 0xFFFFFFFFu);
    return floater;
}

GmEffectFloaterState GmEffectFloaterRead(FrameId floater) {
    // Starts zeroed, so a frame that does not answer the message yields an all-zero state.
    GmEffectFloaterState s{};
    FrameSend(floater, kMsgRead, 0, reinterpret_cast<intptr_t>(&s));
    return s;
}
