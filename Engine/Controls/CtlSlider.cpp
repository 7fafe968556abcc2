// CtlSlider: the slider.
#include "Engine/Controls/CtlSlider.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/RtlMath.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

const char kSource[] = "CtlSlider";

constexpr float kFirstRepeat = 0.25f;

// The slider's state. The position is a fraction from 0 to 1 and the whole value is derived from
// it when needed, so a drag can rest between two values. The thumb sizes and the free lengths come
// from the last draw and are zero before it. The record owns the thumb model.
struct SliderRecord {
    uint32_t flags = 0; // bit 0: dragging
    float grab = 0.0f;
    int32_t minimum = 0, maximum = 0;
    float position = 0.0f;
    float target = 0.0f;
    float thumbWidth = 0.0f, thumbHeight = 0.0f;
    float freeX = 0.0f, freeY = 0.0f;
    HGrModel thumb = HGrModel::None;

    int32_t Range() const { return maximum - minimum; }
    int32_t Value() const { return CtlSliderValueOf(minimum, maximum, position); }
    bool Dragging() const { return (flags & 1) != 0; }
};

bool Vertical(const FrameMsg* msg) { return (msg->style & kCtlSliderStyleVertical) != 0; }

// Sent to the slider's own frame, so a skin can answer first; otherwise the message 73 case of
// CtlSliderProc fills in the defaults.
SliderMetrics Metrics(FrameId frame) {
    SliderMetrics m{0, 0, 0};
    FrameSend(frame, 73, 0, reinterpret_cast<intptr_t>(&m));
    return m;
}

void MoveThumb(const FrameMsg* msg, SliderRecord* rec) {
    const int32_t range = rec->Range();
    const float free = Vertical(msg) ? rec->freeY : rec->freeX;
    // Placed by the rounded value and not by the fraction, so the thumb moves in whole steps. With
    // a range of 10 and 200 free, a position of 0.34 has the value 3 and the offset 60.
    const float offset = range > 0 ? static_cast<float>(rec->Value() - rec->minimum) * free / static_cast<float>(range) : 0.0f;
    // Draw builds the thumb at the start of the track, so the transform holds the whole offset;
    // starting from identity keeps earlier translations out of it.
    GrTransLoadIdentity(GrStackObject);
    GrTransTranslate(GrStackObject, Vertical(msg) ? Vector3{0.0f, offset, 0.0f} : Vector3{offset, 0.0f, 0.0f});
    GrModelSetTransform(rec->thumb, 0);
}

// Returns whether the position changed.
bool SetPosition(const FrameMsg* msg, SliderRecord* rec, float x, bool notify) {
    x = std::clamp(x, 0.0f, 1.0f);
    // StepTowards hands this result on, and a false keeps the repeat timer from being armed again.
    if (x == rec->position) return false;
    const int32_t old = rec->Value();
    rec->position = x;
    // An existing thumb model is only moved, without drawing the layer again; with no model the
    // layer has to be drawn.
    if (rec->thumb != HGrModel::None) MoveThumb(msg, rec);
    else FrameInvalidateLayers(msg->frame, 0x20);
    // Comes last, because the parent may destroy the frame and the record with it. Small moves
    // that leave the rounded value alone are not reported.
    if (notify && rec->Value() != old) FrameNotify(msg->frame, 7, rec->Value(), 0);
    return true;
}

float FractionAt(const FrameMsg* msg, const SliderRecord* rec, float along) {
    // Maps the place of the thumb's centre to the fraction. On a slider 200 wide with a thumb of
    // 16, the free length is 184 and 100 gives (100 - 8) / 184 = 0.5.
    const float f = Vertical(msg) ? (along - rec->thumbHeight / 2) / rec->freeY : (along - rec->thumbWidth / 2) / rec->freeX;
    if (!(f > 0.0f)) return 0.0f; // not above 0, and a division by zero
    return f >= 1.0f ? 1.0f : f;
}

// Moves n steps towards the target when that brings the position strictly closer.
bool StepTowards(const FrameMsg* msg, SliderRecord* rec, int32_t n) {
    const int32_t range = rec->Range();
    if (range <= 0) return false;
    const float d = static_cast<float>(n) / static_cast<float>(range);
    const float candidate = rec->target > rec->position ? rec->position + d : rec->position - d;
    // Ends the run near the target instead of stepping back and forth across it. With a range of
    // 10 and the position at 0.3, a target of 0.36 allows the step to 0.4, but 0.34 does not, as
    // 0.4 is farther from it than 0.3.
    if (!(std::fabs(candidate - rec->target) < std::fabs(rec->position - rec->target))) return false;
    return SetPosition(msg, rec, candidate, true);
}

void StartTimer(FrameId frame, float interval) {
    if (interval > 0.0f) FrameSetTimer(frame, 0, interval);
}

// One step lasts 1 / range seconds, so a run over the whole slider takes about a second whatever
// the range. Without a range it is 0, for which StartTimer sets no timer.
float StepInterval(const SliderRecord* rec) { return rec->Range() > 0 ? 1.0f / static_cast<float>(rec->Range()) : 0.0f; }

void Attach(const FrameMsg* msg, intptr_t wparam) {
    ED_ASSERT(CtlInstanceEmpty(msg), kSource, 100);
    void* block = MemAlloc(sizeof(SliderRecord), 0, kSource, 101);
    auto* rec = new (block) SliderRecord();
    *msg->instance = reinterpret_cast<uintptr_t>(rec);
    // The word at wparam holds the creation argument, itself a pointer to the range. If either is
    // null, both ends stay 0 and the slider has no travel until message 70.
    const auto* range = wparam ? reinterpret_cast<const CtlSliderRange*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
    if (range) {
        rec->minimum = range->minimum;
        rec->maximum = range->maximum;
    }
}

void Detach(const FrameMsg* msg) {
    ED_ASSERT(CtlInstanceSet(msg), kSource, 110);
    auto* rec = CtlRecordOf<SliderRecord>(msg);
    if (rec->thumb != HGrModel::None) GrModelClose(rec->thumb);
    rec->~SliderRecord();
    MemFree(rec);
    *msg->instance = 0;
}

void FillElement(FrameId frame, const FrameDrawElementRecord* element, Color32 colour) {
    HGrMaterial material = GrMaterialCreateSolid(&colour, 0x3E0, 0);
    FrameAddImage(frame, element->rect, material, FramePoint{0.0f, 0.0f}, FramePoint{1.0f, 1.0f}, element->layer,
                  element->out);
    GrMaterialClose(material);
}

void Draw(const FrameMsg* msg, SliderRecord* rec, const FrameDrawRecord* d) {
    const FrameId frame = msg->frame;
    const SliderMetrics m = Metrics(frame);
    if (!FrameIsValid(frame)) return;
    const float w = d->clientWidth, h = d->clientHeight;
    const bool vertical = Vertical(msg);
    // Kept for the mouse handlers and MoveThumb, which work with the layout last drawn. They are
    // refreshed for either layer, before the thumb is placed.
    rec->thumbWidth = m.thumbWidth;
    rec->thumbHeight = m.thumbHeight;
    rec->freeX = w - rec->thumbWidth;
    rec->freeY = h - rec->thumbHeight;
    if (d->layerMask & 0x20) {
        if (rec->thumb != HGrModel::None) GrModelClose(rec->thumb);
        // Cleared before the element is drawn, as that runs other procedures: a position set
        // meanwhile must not move the closed model.
        rec->thumb = HGrModel::None;
        const FrameRect r = vertical ? FrameRect{w / 2 - m.thumbWidth / 2, 0, w / 2 + m.thumbWidth / 2, m.thumbHeight}
                                     : FrameRect{0, h / 2 - m.thumbHeight / 2, m.thumbWidth, h / 2 + m.thumbHeight / 2};
        // Received in a local because the frame may die during the call and take the record with
        // it; the model then belongs to nobody else here and is closed.
        HGrModel thumb = HGrModel::None;
        FrameDrawElement(frame, 2, 0, r, 5, &thumb);
        if (!FrameIsValid(frame)) {
            if (thumb != HGrModel::None) GrModelClose(thumb);
            return;
        }
        rec->thumb = thumb;
        if (rec->thumb != HGrModel::None) MoveThumb(msg, rec);
    }
    if (d->layerMask & 0x10) {
        const float t = m.trackThickness;
        // The track runs the full length and is centred across it: 20 high with a thickness of 4,
        // it fills 8 to 12.
        const FrameRect r = vertical ? FrameRect{w / 2 - t / 2, 0, w / 2 + t / 2, h} : FrameRect{0, h / 2 - t / 2, w, h / 2 + t / 2};
        FrameDrawElement(frame, 1, 0, r, 4, nullptr);
    }
}

float Along(const FrameMsg* msg, const FrameMouseMsg* mouse) { return Vertical(msg) ? mouse->y : mouse->x; }

void MouseDown(const FrameMsg* msg, SliderRecord* rec, const FrameMouseMsg* mouse) {
    const FrameId frame = msg->frame;
    // Reports the press before anything moves. The parent may destroy the frame in answer, so the
    // record is read only after the check.
    FrameNotify(frame, 6, 0, 0);
    if (!FrameIsValid(frame)) return;
    const bool vertical = Vertical(msg);
    const float c = rec->position * (vertical ? rec->freeY : rec->freeX);
    const bool onThumb = vertical ? (mouse->x >= 0 && mouse->x <= rec->thumbWidth && mouse->y >= c &&
                                     mouse->y <= c + rec->thumbHeight)
                                  : (mouse->x >= c && mouse->x <= c + rec->thumbWidth && mouse->y >= 0 &&
                                     mouse->y <= rec->thumbHeight);
    if (onThumb) {
        // Distance from the thumb's centre to the pointer, taken off again at each move so that
        // the thumb does not jump. With the thumb at 92, 16 wide, a press at 104 gives 104 - 100 =
        // 4.
        rec->grab = Along(msg, mouse) - (c + (vertical ? rec->thumbHeight : rec->thumbWidth) / 2);
        // Set before SetPosition, whose notification may end the frame and free the record.
        rec->flags |= 1;
        SetPosition(msg, rec, FractionAt(msg, rec, Along(msg, mouse) - rec->grab), true);
    } else {
        // A press beside the thumb does not jump there: it moves one step at once, and the timer
        // brings the rest while the button is held.
        rec->target = FractionAt(msg, rec, Along(msg, mouse));
        if (StepTowards(msg, rec, 1) && FrameIsValid(frame)) StartTimer(frame, kFirstRepeat);
    }
}

void MouseUp(const FrameMsg* msg, SliderRecord* rec, const FrameMouseMsg* mouse) {
    const FrameId frame = msg->frame;
    int32_t value = 0;
    if (rec->Dragging()) {
        value = CtlSliderValueOf(rec->minimum, rec->maximum, FractionAt(msg, rec, Along(msg, mouse) - rec->grab));
        const int32_t range = rec->Range();
        // Snaps the fraction to the whole value: in a range of 10 a release at 0.34 leaves 0.3.
        // Notification 7 is held back, as notification 8 reports the final value.
        SetPosition(msg, rec, range > 0 ? static_cast<float>(value - rec->minimum) / static_cast<float>(range) : 0.0f,
                    false);
        rec->flags &= ~1u;
    } else {
        value = rec->Value();
        FrameKillTimer(frame, 0);
    }
    FrameNotify(frame, 8, value, 0);
}

} // namespace

// The fraction is clamped first, so the product handed to the rounding is never negative and the
// result stays within the range. From -5 to 5, a fraction of 0.34 gives 3.4, rounded to 3, and the
// value -2. An empty or inverted range gives the minimum.
int32_t CtlSliderValueOf(int32_t minimum, int32_t maximum, float fraction) {
    const int32_t range = maximum - minimum;
    if (range <= 0) return minimum;
    return static_cast<int32_t>(MathRoundU(static_cast<float>(range) * std::clamp(fraction, 0.0f, 1.0f))) + minimum;
}

intptr_t CtlSliderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefControlProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Attach(msg, wparam); return 0;
    case kFrameMsgDetach: Detach(msg); return 0;
    default: break;
    }
    auto* rec = CtlRecordOf<SliderRecord>(msg);
    if (!rec) return FrameDefaultProc(msg, wparam, lparam);
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgDrawElement: {
        const auto* element = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (element && element->element == 1) {
            FillElement(frame, element, kCtlSliderTrack);
            return 0;
        }
        if (element && element->element == 2) {
            FillElement(frame, element, FrameIsEnabled(frame) ? kCtlSliderThumb : kCtlSliderThumbDisabled);
            return 0;
        }
        break;
    }
    case kFrameMsgDrawContent:
        Draw(msg, rec, reinterpret_cast<const FrameDrawRecord*>(wparam));
        if (!FrameIsValid(frame)) return 0;
        break;
    // The thumb's fallback colour depends on the enabled state, so its layer is drawn again.
    case kFrameMsgEnabled: FrameInvalidateLayers(frame, 0x20); break;
    case kFrameMsgKeyDown: {
        const auto* key = reinterpret_cast<const FrameKeyMsg*>(wparam);
        const int32_t range = rec->Range();
        if (key && range > 0) {
            // One key press moves by one whole value. SetPosition clamps the result, so a key at
            // either end changes nothing and raises no notification.
            const float step = 1.0f / static_cast<float>(range);
            if (key->code == 28 || key->code == 30) SetPosition(msg, rec, rec->position + step, true);
            else if (key->code == 29 || key->code == 31) SetPosition(msg, rec, rec->position - step, true);
            if (!FrameIsValid(frame)) return 0;
        }
        break;
    }
    case kFrameMsgMouseDown: {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (mouse->button == 0) {
            MouseDown(msg, rec, mouse);
            if (!FrameIsValid(frame)) return 0;
        }
        break;
    }
    case kFrameMsgMouseMove: {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (rec->Dragging()) {
            SetPosition(msg, rec, FractionAt(msg, rec, Along(msg, mouse) - rec->grab), true);
            if (!FrameIsValid(frame)) return 0;
        } else if (mouse->pressed & 1) {
            // The pointer may move during a held press on the track; the next timer step then
            // heads for the new place.
            rec->target = FractionAt(msg, rec, Along(msg, mouse));
        }
        break;
    }
    case kFrameMsgMouseUp: {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (mouse->button == 0) {
            MouseUp(msg, rec, mouse);
            if (!FrameIsValid(frame)) return 0;
        }
        break;
    }
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        const SliderMetrics m = Metrics(frame);
        // The wanted length is half the thickness for each step of the range: 8 thick with a range
        // of 10 asks for 40. An inverted range counts as 0.
        const float range = static_cast<float>(std::max(rec->Range(), 0));
        if (Vertical(msg)) {
            const float w = std::max(m.trackThickness, m.thumbWidth);
            *q->answer = FrameSize{w, w * range * 0.5f};
        } else {
            const float h = std::max(m.trackThickness, m.thumbHeight);
            *q->answer = FrameSize{h * range * 0.5f, h};
        }
        break;
    }
    case kFrameMsgTextStyle: FrameInvalidateSize(frame); break;
    case kFrameMsgTimer: {
        const auto* timer = reinterpret_cast<const FrameTimerRecord*>(wparam);
        // The timer is armed again only after a step that moved the position, so the run ends by
        // itself close to the target.
        if (timer && timer->id == 0 && StepTowards(msg, rec, 1) && FrameIsValid(frame))
            StartTimer(frame, StepInterval(rec));
        if (!FrameIsValid(frame)) return 0;
        break;
    }
    case 70: {
        const auto* range = reinterpret_cast<const CtlSliderRange*>(wparam);
        ED_ASSERT(range != nullptr, kSource, 200);
        if (!range) break;
        // The fraction is kept, so the value moves with the range: 5 in 0..10 becomes 10 in 0..20,
        // without a notification. The wanted size depends on the range too and is asked for again.
        rec->minimum = range->minimum;
        rec->maximum = range->maximum;
        FrameInvalidateLayers(frame, 0x20);
        FrameInvalidateSize(frame);
        break;
    }
    case 71: {
        const auto value = static_cast<int32_t>(wparam);
        ED_ASSERT(value >= rec->minimum && value <= rec->maximum, kSource, 210);
        // The value becomes a fraction of the range held now, so a new range must be set before
        // its value. SetPosition clamps a value outside the range to the nearer end.
        const int32_t range = rec->Range();
        SetPosition(msg, rec, range > 0 ? static_cast<float>(value - rec->minimum) / static_cast<float>(range) : 0.0f,
                    false);
        break;
    }
    case 72:
        ED_ASSERT(lparam != 0, kSource, 220);
        if (lparam) *reinterpret_cast<int32_t*>(lparam) = rec->Value();
        break;
    case 73: {
        auto* m = reinterpret_cast<SliderMetrics*>(lparam);
        ED_ASSERT(m != nullptr, kSource, 230);
        // The default metrics, reached when no skin has answered. Returning here keeps the base
        // procedure out of the reply.
        if (m) *m = SliderMetrics{4.0f, 16.0f, 8.0f};
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
