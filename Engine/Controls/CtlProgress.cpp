// CtlProgress: the progress bar.
#include "Engine/Controls/CtlProgress.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Draws a bar filled to value / maximum with optional text on it, and can move the value by itself
// over time. Setters change the record and send message 79, which turns change bits into layers to
// redraw; drawing then builds a bar record and sends it as message 78. A label is handed to the
// frame as coded text and reaches the bar only when the text-ready message brings it back. With a
// speed set, time ticks advance the value until it reaches 0 or the maximum, and notification 6 is
// raised.
const char kSource[] = "CtlProgress";

struct ProgressRecord {
    ProgressRecord() {
        label.SetStep(128);
        shown.SetStep(128);
    }
    // May exceed maximum: the setters do not clamp it, so drawing and running each handle that
    // case.
    uint32_t value = 0;
    uint32_t maximum = 100;
    // Units per second; the sign gives the direction and 0 means the bar is not running.
    float speed = 0.0f;
    // Seconds that have passed but have not yet made up a whole unit.
    float remainder = 0.0f;
    Array<wchar_t> label; // the coded label with its terminator, or empty
    Array<wchar_t> shown; // the text drawn on the bar, or empty
};

bool NumberStyle(uint32_t style) { return (style & (kCtlProgressStylePercent | kCtlProgressStyleValues)) != 0; }

// With a number style the text follows the value, so bit 4 is added to redraw the text layer as
// well as the bar.
void Invalidate(FrameId frame, uint32_t style) { FrameSend(frame, 79, NumberStyle(style) ? 7 : 3, 0); }

void InvalidateAll(FrameId frame, uint32_t style) {
    Invalidate(frame, style);
    if (!FrameIsValid(frame)) return;
    FrameSend(frame, 79, 4, 0);
    if (!FrameIsValid(frame)) return;
    FrameInvalidateSize(frame);
}

void Attach(const FrameMsg* msg) {
    ED_ASSERT(CtlInstanceEmpty(msg), kSource, 100);
    void* block = MemAlloc(sizeof(ProgressRecord), 0, kSource, 101);
    *msg->instance = reinterpret_cast<uintptr_t>(new (block) ProgressRecord());
    FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
    FrameSubscribe(msg->frame, kFrameMsgLanguage);
}

void Detach(const FrameMsg* msg) {
    ED_ASSERT(CtlInstanceSet(msg), kSource, 110);
    auto* rec = CtlRecordOf<ProgressRecord>(msg);
    rec->~ProgressRecord();
    MemFree(rec);
    *msg->instance = 0;
}

void SetShown(ProgressRecord* rec, const wchar_t* text) { CtlArraySetText(&rec->shown, text, StrLenW(text)); }

// In the number styles the text is built afresh from the record on each draw and replaces whatever
// shown held; percent wins if both styles are set. The longest values text is 10 + 3 + 10
// characters and a terminator, well within the 48.
void Draw(const FrameMsg* msg, ProgressRecord* rec, const FrameDrawRecord* d) {
    wchar_t number[48];
    if (msg->style & kCtlProgressStylePercent) {
        StrPrintfW(number, 48, L"%u%%", CtlProgressPercent(rec->value, rec->maximum));
        SetShown(rec, number);
    } else if (msg->style & kCtlProgressStyleValues) {
        StrPrintfW(number, 48, L"%u / %u", rec->value, rec->maximum);
        SetShown(rec, number);
    }
    // The count includes the terminator, so an empty text counts 1 and is sent as null.
    const bool hasText = rec->shown.Count() > 1;
    CtlProgressBarRecord bar{d->layerMask, d->client, d->frame, rec->value, rec->maximum,
                             hasText ? rec->shown.Data() : nullptr};
    FrameSend(msg->frame, 78, reinterpret_cast<intptr_t>(&bar), 0);
}

// The quarter turn that stands a horizontal fill up along y.
const float kQuarterTurn[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};

void DrawBar(FrameId frame, const CtlProgressBarRecord* bar) {
    FrameRect r = bar->rect;
    const bool vertical = (r.y2 - r.y1) > (r.x2 - r.x1);
    if (bar->layerMask & 0x10) {
        // A maximum of 0 shows an empty bar; a value above the maximum a full one.
        float fraction = bar->maximum ? static_cast<float>(static_cast<double>(bar->value) / bar->maximum) : 0.0f;
        fraction = std::min(fraction, 1.0f);
        // A vertical bar is laid out lying down and turned afterwards. A bar at x 10 to 20, y 0 to
        // 100 becomes x 0 to 100, y -20 to -10; half full, it fills x 0 to 50, and the quarter
        // turn puts that at x 10 to 20, y 0 to 50.
        if (vertical) r = FrameRect{r.y1, -r.x2, r.y2, -r.x1};
        const FrameRect fill{r.x1, r.y1, r.x1 + (r.x2 - r.x1) * fraction, r.y2};
        HGrModel model = HGrModel::None;
        FrameDrawElement(frame, 1, 0, fill, 4, &model);
        if (model != HGrModel::None) {
            if (vertical) {
                // The turn is pushed, given to the model and popped again, so the object stack is
                // left as it was found.
                GrTransPush(GrStackObject);
                GrTransMultiply(GrStackObject, kQuarterTurn);
                GrModelSetTransform(model, 0);
                GrTransPop(GrStackObject, 1);
            }
            GrModelClose(model);
        }
        if (!FrameIsValid(frame)) return;
    }
    // Text appears only on a horizontal bar that is tall enough: with a font height of 20, a bar
    // 18 high shows it and one 16 high does not.
    if ((bar->layerMask & 0x40) && !vertical && bar->text && bar->text[0] &&
        (bar->rect.y2 - bar->rect.y1) >= 0.85f * FrameGetFontHeight(frame)) {
        FrameSendTextRecord(frame, 77, bar->text, 0xFFFFFFFFu, bar->rect, 0x15, -1, 16, nullptr, nullptr);
    }
}

void Run(const FrameMsg* msg, ProgressRecord* rec, float elapsed) {
    if (rec->speed == 0.0f) return;
    const FrameId frame = msg->frame;
    // A value above the maximum skips the stepping, where maximum - value would wrap around, and
    // goes straight to the stop below.
    if (rec->value <= rec->maximum) {
        const double speed = std::fabs(static_cast<double>(rec->speed));
        rec->remainder += elapsed;
        // At speed 4 and ticks of 0.1 s the products are 0.4, 0.8 and 1.2, so the third tick moves
        // one unit. That unit costs 0.25 s and leaves about 0.05 s for the next tick, so slow
        // speeds lose no time to rounding.
        const double whole = std::floor(static_cast<double>(rec->remainder) * speed);
        if (!(whole >= 1.0)) return;
        // Converting a double too large for 32 bits is undefined, so a huge step is held at the
        // largest value first.
        const uint32_t d = whole >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(whole);
        rec->remainder = static_cast<float>(rec->remainder - whole / speed);
        // The step is cut to the distance left before it is applied, so the unsigned value can
        // neither pass the maximum nor drop below 0.
        if (rec->speed > 0) rec->value += std::min(rec->maximum - rec->value, d);
        else rec->value -= std::min(rec->value, d);
        Invalidate(frame, msg->style);
        if (!FrameIsValid(frame)) return;
        if (rec->value != 0 && rec->value != rec->maximum) return;
    }
    // Cleared before the notification, so a handler may start a new run with message 73 without
    // having its speed overwritten.
    rec->speed = 0.0f;
    FrameNotify(frame, 6, 0, 0);
}

} // namespace

uint32_t CtlProgressPercent(uint32_t value, uint32_t maximum) {
    if (maximum == 0) return 0;
    // The product is taken in 64 bits, as value * 100 can pass 32. The result rounds down, 1 of 3
    // giving 33, and is not held at 100: 200 of 100 gives 200 although the bar is drawn just full.
    return static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(value) * 100u / maximum, 0xFFFFFFFFu));
}

intptr_t CtlProgressProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefControlProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Attach(msg); return 0;
    case kFrameMsgDetach: Detach(msg); return 0;
    default: break;
    }
    auto* rec = CtlRecordOf<ProgressRecord>(msg);
    if (!rec) return FrameDefaultProc(msg, wparam, lparam);
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgDrawContent:
        Draw(msg, rec, reinterpret_cast<const FrameDrawRecord*>(wparam));
        if (!FrameIsValid(frame)) return 0;
        break;
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        *q->answer = FrameSize{q->availableWidth, 1.5f * FrameGetFontHeight(frame)};
        break;
    }
    case kFrameMsgTextStyle:
        InvalidateAll(frame, msg->style);
        if (!FrameIsValid(frame)) return 0;
        break;
    case kFrameMsgTextReady: {
        const auto* ready = reinterpret_cast<const FrTextReadyRecord*>(wparam);
        // A label cleared meanwhile stays cleared.
        if (rec->label.Count() == 0 || !ready || !ready->text) break;
        SetShown(rec, ready->text);
        InvalidateAll(frame, msg->style);
        if (!FrameIsValid(frame)) return 0;
        break;
    }
    case kFrameMsgTimeTick: {
        // The tick's record holds the smoothed and the measured seconds: the bar keeps to the
        // measured time.
        const auto* elapsed = reinterpret_cast<const float*>(wparam);
        if (elapsed) Run(msg, rec, elapsed[1]);
        if (!FrameIsValid(frame)) return 0;
        break;
    }
    case kFrameMsgLanguage:
        // The coded label is kept for this: it is submitted again and comes back through the
        // text-ready message.
        if (rec->label.Count() != 0) FrameSetText(frame, rec->label.Data(), 0);
        break;
    case 70:
    case 71:
        ED_ASSERT(lparam != 0, kSource, 200);
        if (lparam) *reinterpret_cast<uint32_t*>(lparam) = msg->code == 70 ? rec->value : rec->maximum;
        break;
    // Message 74 writes the maximum; 72 and 75 write the value, 75 as a percentage: 50 with a
    // maximum of 250 stores 125. An unchanged result causes no redraw.
    case 72:
    case 74:
    case 75: {
        const uint32_t word = static_cast<uint32_t>(wparam);
        uint32_t& field = msg->code == 74 ? rec->maximum : rec->value;
        // The percentage of the maximum, in 64 bits: 0 with a maximum of 0.
        const uint32_t v = msg->code == 75 ? static_cast<uint32_t>(static_cast<uint64_t>(word) * rec->maximum / 100u)
                                           : word;
        if (v != field) {
            field = v;
            Invalidate(frame, msg->style);
            if (!FrameIsValid(frame)) return 0;
        }
        break;
    }
    case 73: {
        const auto* speed = reinterpret_cast<const float*>(wparam);
        ED_ASSERT(speed != nullptr, kSource, 230);
        // Sending the same speed again leaves the run and its collected time alone; a different
        // speed starts with no time carried over.
        if (speed && *speed != rec->speed) {
            rec->speed = *speed;
            rec->remainder = 0.0f;
            FrameSubscribe(frame, kFrameMsgTimeTick);
        }
        break;
    }
    case 76: {
        // Labels and number styles share the one shown text, and Draw would replace a label with
        // the number.
        ED_ASSERT(!NumberStyle(msg->style), kSource, 260);
        const auto* coded = reinterpret_cast<const wchar_t*>(wparam);
        if (!coded) {
            if (rec->label.Count() != 0) {
                rec->label.Truncate(0);
                rec->shown.Truncate(0);
                InvalidateAll(frame, msg->style);
                if (!FrameIsValid(frame)) return 0;
            }
        } else if (rec->label.Count() == 0 || StrCompareW(rec->label.Data(), coded) != 0) {
            // Only the coded label changes here; shown keeps the old text until the new one is
            // ready. Setting an equal label again is skipped by the comparison above.
            CtlArraySetText(&rec->label, coded, StrLenW(coded));
            FrameSetText(frame, rec->label.Data(), 0);
        }
        break;
    }
    case 77: {
        const auto* r = reinterpret_cast<const FrameTextDrawRecord*>(wparam);
        if (r) FrameAddTextFromRecord(frame, r);
        return 0;
    }
    case 78: {
        const auto* bar = reinterpret_cast<const CtlProgressBarRecord*>(wparam);
        if (bar) DrawBar(frame, bar);
        return 0;
    }
    case 79: {
        uint32_t mask = 0;
        // Bits 1 and 2 both stand for the bar's layer and bit 4 for the text's, so 3 redraws the
        // bar, 4 the text and 7 both.
        if (wparam & 3) mask |= 0x10;
        if (wparam & 4) mask |= 0x40;
        if (mask) FrameInvalidateLayers(frame, mask);
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// The float travels by address because the message parameter is an integer; the handler copies it
// during the send.
void CtlSendFloat73(FrameId frame, float value) { FrameSend(frame, 73, reinterpret_cast<intptr_t>(&value), 0); }
