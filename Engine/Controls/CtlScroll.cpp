// CtlScroll: the scroll bar.
#include "Engine/Controls/CtlScroll.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

const char kSource[] = "CtlScroll";

// Seconds before a held press repeats for the first time, then between later repeats; MouseDown
// arms the first and the timer case of CtlScrollProc each following one.
constexpr float kFirstRepeat = 0.5f;
constexpr float kNextRepeat = 0.1f;
constexpr float kGlideSeconds = 0.25f;
// Shortest thumb in axis units. Geometry gives way to half the track when the track is under 64,
// so that the thumb keeps room to move.
constexpr float kMinThumb = 32.0f;
constexpr float kDefaultThickness = 12.0f;
constexpr float kDefaultAlong = 24.0f;
// Each mask is one bit shifted by the layer number that Draw passes with the element: layer 5 for
// the thumb gives 0x20, layer 4 for track and arrows gives 0x10. A mask and its layer number must
// change together.
constexpr uint32_t kThumbLayerMask = 0x20;
constexpr uint32_t kBarLayerMask = 0x10;

// Number of positions in the inclusive range, in 64 bits because the full int32 range holds
// 4294967296 of them.
int64_t Count(CtlScrollRange r) { return int64_t(r.last) - int64_t(r.first) + 1; }

int32_t ToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Rounds half away from zero. A NaN gives 0, and the clamp stays below 2^53, where a double still
// holds every whole number and llround cannot overflow.
int64_t RoundToInt64(double v) {
    if (!(v == v)) return 0;
    v = std::clamp(v, -9.0e15, 9.0e15);
    return std::llround(v);
}

bool Reversed(const FrameMsg* msg) { return (msg->style & kCtlScrollStyleReversed) != 0; }

// Asks the bar's own frame, so a skin above can answer. The reply starts at zero and stays so when
// nobody does, which callers read as "use the default". The send runs other procedures, hence the
// validity checks that follow in the callers.
CtlScrollMetrics Metrics(FrameId frame) {
    CtlScrollMetrics m{0, 0};
    FrameSend(frame, 70, 0, reinterpret_cast<intptr_t>(&m));
    return m;
}

// The arrow length: the skin's answer, or the bar's thickness (square arrows).
float ArrowLength(const CScrollBar* bar, const CtlScrollMetrics& m) {
    if (m.arrowLength != 0.0f) return m.arrowLength;
    return bar->axis == 1 ? bar->size.w : bar->size.h;
}

float Length(const CScrollBar* bar) { return bar->axis == 1 ? bar->size.h : bar->size.w; }

// The position's offset from the range's first value as the thumb shows it: from the back end,
// or from the forward end with style 0x4000.
int64_t ThumbOffset(const CScrollBar* bar, bool reversed) {
    // With range 0..99 and page 20 the highest position is 80: reversed, position 80 gives offset
    // 0 and position 0 gives 80.
    if (reversed) return int64_t(bar->range.last) - int64_t(bar->page) + 1 - int64_t(bar->position);
    return int64_t(bar->position) - int64_t(bar->range.first);
}

// Works out everything drawing and hit testing share, from the size of the last draw and the
// current page, range and position. Example, vertical, 124 high with arrows of 12: a = 12, b =
// 112, track 100. Range 0..99 with page 20 gives a thumb of 20, raised to 32, and a scale of 68 /
// 80 = 0.85. Position 40 puts t at 78 and u at 46.
CtlScrollGeometry Geometry(const FrameMsg* msg, const CScrollBar* bar) {
    const CtlScrollMetrics m = Metrics(bar->frame);
    CtlScrollGeometry g{};
    g.a = bar->ForwardBoundary(ArrowLength(bar, m));
    g.b = bar->BackBoundary(g.a);
    const float track = std::fabs(g.b - g.a);
    const int64_t count = Count(bar->range);
    // Only a page smaller than the range leaves anything to scroll; this also keeps the divisor of
    // the scale above zero. Otherwise the thumb fills the track and the scale is 0.
    if (int64_t(bar->page) < count) {
        g.length = static_cast<float>(double(track) * double(bar->page) / double(count));
        if (g.length < kMinThumb) g.length = std::min(track / 2, kMinThumb);
        // The thumb's travel is the track less the thumb, spread over the steps from first to last
        // - page + 1, so at the highest position the thumb's forward edge meets the forward arrow.
        g.scale = static_cast<float>(double(track - g.length) / double(count - int64_t(bar->page)));
    } else {
        g.length = track;
        g.scale = 0;
    }
    g.t = bar->ThumbEdge(g.b, g.a, g.scale, g.length, ThumbOffset(bar, Reversed(msg)));
    g.u = bar->ThumbForwardEdge(g.t, g.length);
    return g;
}

// The position the thumb stands for while it is dragged with the mouse at `mouse`.
int32_t PositionAt(const FrameMsg* msg, const CScrollBar* bar, const CtlScrollGeometry& g, float mouse) {
    // A scale of 0 means that the thumb cannot travel and there is nothing to divide by, so the
    // answer is the range's first value.
    if (!(g.scale > 0.0f)) return CtlScrollClamp(bar->range.first, bar->page, bar->range);
    const float d = bar->axis == 1 ? g.b - mouse : mouse - g.b;
    // Taking off the grab distance turns the pointer's place into that of the thumb's back-end
    // edge. With b = 112, a scale of 0.85, a grab of 10 and the mouse at 68: (44 - 10) / 0.85 =
    // 40.
    const int64_t k = RoundToInt64((double(d) - double(bar->grab)) / double(g.scale));
    const int64_t raw = Reversed(msg) ? int64_t(bar->range.last) - int64_t(bar->page) + 1 - k
                                      : int64_t(bar->range.first) + k;
    return CtlScrollClamp(ToInt32(raw), bar->page, bar->range);
}

// The part under an axis coordinate; for the thumb also the distance to its back-end edge.
uint32_t HitTest(const CScrollBar* bar, const CtlScrollGeometry& g, float c, float* distance) {
    // The order of the tests matters: the arrows are ruled out first, then the track on either
    // side of the thumb, and what is left is the thumb. Beyond hides the axis, so the same tests
    // serve both kinds of bar.
    if (c < 0 || c > Length(bar)) return kCtlScrollPartNone;
    if (bar->Beyond(c, g.b)) return kCtlScrollPartBack;
    if (bar->Beyond(g.a, c)) return kCtlScrollPartForward;
    if (bar->Beyond(c, g.t)) return kCtlScrollPartTrackBack;
    if (bar->Beyond(g.u, c)) return kCtlScrollPartTrackForward;
    if (distance) *distance = std::fabs(g.t - c);
    return kCtlScrollPartThumb;
}

bool NonEmpty(const FrameRect& r) { return r.x2 > r.x1 && r.y2 > r.y1; }

void Draw(const FrameMsg* msg, CScrollBar* bar, const FrameDrawRecord* d) {
    const FrameId frame = msg->frame;
    // The mouse and timer paths have no size of their own and rely on the one stored here; until
    // the first draw it is zero.
    bar->size = FrameSize{d->clientWidth, d->clientHeight};
    const CtlScrollGeometry g = Geometry(msg, bar);
    if (!FrameIsValid(frame)) return;
    const bool arrowsOnly = (msg->style & kCtlScrollStyleArrowsOnly) != 0;
    if (!arrowsOnly && (d->layerMask & kThumbLayerMask)) {
        // The forward edge goes first. On a vertical bar it is the lower coordinate; the
        // horizontal TrackRect swaps the two, so the rectangle is the right way round in both.
        const FrameRect r = bar->ThumbRect(g.u, g.t, bar->size);
        if (NonEmpty(r)) FrameDrawElement(frame, kCtlScrollElementThumb, 0, r, 5, nullptr);
        // Drawing an element runs other procedures, which may destroy the frame; Detach then frees
        // the bar, so it must not be read again before this check.
        if (!FrameIsValid(frame)) return;
    }
    if (d->layerMask & kBarLayerMask) {
        if (!arrowsOnly) {
            const FrameRect r = bar->TrackRect(g.a, g.b, bar->size);
            if (NonEmpty(r)) FrameDrawElement(frame, kCtlScrollElementTrack, 0, r, 4, nullptr);
            if (!FrameIsValid(frame)) return;
        }
        FrameRect r = bar->BackArrowRect(g.b, bar->size);
        if (NonEmpty(r)) FrameDrawElement(frame, kCtlScrollElementBack, 0, r, 4, nullptr);
        if (!FrameIsValid(frame)) return;
        r = bar->ForwardArrowRect(g.a, bar->size);
        if (NonEmpty(r)) FrameDrawElement(frame, kCtlScrollElementForward, 0, r, 4, nullptr);
    }
}

// The plain fill used when the draw request for an element comes down to this procedure. It makes
// a material for the one image and closes its handle afterwards.
void FillElement(FrameId frame, const FrameDrawElementRecord* element, Color32 colour) {
    HGrMaterial material = GrMaterialCreateSolid(&colour, 0x3E0, 0);
    FrameAddImage(frame, element->rect, material, FramePoint{0.0f, 0.0f}, FramePoint{1.0f, 1.0f}, element->layer,
                  element->out);
    GrMaterialClose(material);
}

// Raises a notification, the two directions swapped with style 0x4000.
void NotifyDirection(const FrameMsg* msg, uint32_t code) {
    // The codes form the pairs 6/7 and 8/9, so 6 becomes 7 and 9 becomes 8.
    if (Reversed(msg)) code = (code == 6 || code == 8) ? code + 1 : code - 1;
    FrameNotify(msg->frame, code, 0, 0);
}

// One step of a held press: raised only while the pressed part is still under the pointer.
void RepeatStep(const FrameMsg* msg, CScrollBar* bar) {
    // Worked out afresh at each step, since the parent may have moved the position after the last
    // one. Once paging has brought the thumb under the pointer, the hit is the thumb and no longer
    // the pressed track part, and the paging pauses there.
    const CtlScrollGeometry g = Geometry(msg, bar);
    if (!FrameIsValid(msg->frame)) return;
    if (HitTest(bar, g, bar->mouse, nullptr) != bar->part) return;
    switch (bar->part) {
    case kCtlScrollPartForward: NotifyDirection(msg, 6); break;
    case kCtlScrollPartBack: NotifyDirection(msg, 7); break;
    case kCtlScrollPartTrackForward: NotifyDirection(msg, 8); break;
    case kCtlScrollPartTrackBack: NotifyDirection(msg, 9); break;
    default: break;
    }
}

// The record was built by placement new in a MemAlloc block, so it is destroyed and freed by hand.
// The null left behind makes a second call harmless and tells GlideTick to unsubscribe.
void StopGlide(CScrollBar* bar) {
    if (!bar->glide) return;
    bar->glide->~CtlScrollGlide();
    MemFree(bar->glide);
    bar->glide = nullptr;
}

float Along(const CScrollBar* bar, const FrameMouseMsg* mouse) { return bar->axis == 1 ? mouse->y : mouse->x; }

void MouseDown(const FrameMsg* msg, CScrollBar* bar, const FrameMouseMsg* mouse) {
    if (mouse->pressed != 1) return; // the first button alone
    const FrameId frame = msg->frame;
    // A press takes over from a running glide, which would otherwise go on asking for positions
    // under the user's hand.
    StopGlide(bar);
    bar->mouse = Along(bar, mouse);
    const CtlScrollGeometry g = Geometry(msg, bar);
    if (!FrameIsValid(frame)) return;
    float distance = 0;
    bar->part = HitTest(bar, g, bar->mouse, &distance);
    // ThumbEdge places a pressed thumb at the mouse plus or minus this distance, so the thumb
    // stays where it was at the moment of the press instead of jumping to the pointer.
    if (bar->part == kCtlScrollPartThumb) bar->grab = distance;
    FrameInvalidate(frame);
    // Relies on the order of the part constants: 1 to 4 are the arrows and the track sides, which
    // repeat; none (0) and the thumb (5) do not.
    if (bar->part >= kCtlScrollPartForward && bar->part <= kCtlScrollPartTrackBack) {
        // The first step comes at once and the timer only brings the later ones. The parent may
        // destroy the frame while answering, so the timer is set after a check.
        RepeatStep(msg, bar);
        if (FrameIsValid(frame)) FrameSetTimer(frame, 0, kFirstRepeat);
    }
}

void MouseMove(const FrameMsg* msg, CScrollBar* bar, const FrameMouseMsg* mouse) {
    if (!(mouse->pressed & 1)) return;
    // For an arrow or the track only the pointer's place is kept; RepeatStep compares it with the
    // pressed part at the next timer step.
    if (bar->part != kCtlScrollPartThumb) {
        bar->mouse = Along(bar, mouse);
        return;
    }
    const FrameId frame = msg->frame;
    const CtlScrollGeometry g = Geometry(msg, bar);
    if (!FrameIsValid(frame)) return;
    // One geometry serves both calls, because PositionAt reads only b and the scale, and neither
    // depends on the mouse. The parent hears of a move only when the rounded position differs.
    const int32_t before = PositionAt(msg, bar, g, bar->mouse);
    bar->mouse = Along(bar, mouse);
    const int32_t after = PositionAt(msg, bar, g, bar->mouse);
    if (before != after) FrameNotify(frame, 10, after, 0);
    // Needed even without a notification: a dragged thumb follows the pointer smoothly, between
    // whole positions too.
    if (FrameIsValid(frame)) FrameInvalidateLayers(frame, kThumbLayerMask);
}

void GlideTick(const FrameMsg* msg, CScrollBar* bar, const float* tick) {
    const FrameId frame = msg->frame;
    // A glide that ended leaves its subscription in place, and the next tick drops it here.
    if (!bar->glide) {
        FrameUnsubscribe(frame, kFrameMsgTimeTick);
        return;
    }
    if (!tick) return;
    // Runs from 0 to 1 over the quarter second and slows towards the end; the 4 is 1 /
    // kGlideSeconds, so the two must change together. Half way, at 0.125, it has already reached
    // 0.75.
    auto eased = [](float t) { return 1.0f - (1.0f - 4.0f * t) * (1.0f - 4.0f * t); };
    CtlScrollGlide* glide = bar->glide;
    const float before = glide->elapsed;
    const float step = tick[0] > 0.0f ? tick[0] : 0.0f;
    glide->elapsed = std::min(before + step, kGlideSeconds);
    // Only this tick's share of the way is asked for, on top of the current position. For a
    // distance of 100, a tick from 0 to 0.125 moves 75 and the next one to 0.25 moves 25.
    const int64_t move = RoundToInt64((double(eased(glide->elapsed)) - double(eased(before))) * glide->distance);
    const bool done = glide->elapsed >= kGlideSeconds;
    // The record goes before the notification, because the parent may answer by starting a new
    // glide, which a later stop would end, or by destroying the frame. Nothing may read the old
    // record after this.
    if (done) StopGlide(bar);
    FrameNotify(frame, 10, CtlScrollClamp(ToInt32(int64_t(bar->position) + move), bar->page, bar->range), 0);
}

void MakeVisible(const FrameMsg* msg, CScrollBar* bar, const CtlScrollRange* span) {
    const int64_t position = bar->position, page = bar->page;
    const bool before = span->first < position;
    const bool after = span->last > position + page;
    // Equal flags mean that the span lies inside the page or sticks out at both ends; neither
    // calls for a move.
    if (before == after) return;
    const bool fits = int64_t(span->last) - int64_t(span->first) <= page;
    // Picks the shorter move in all four cases. With page 20 at position 40, span 65..70 fits and
    // asks for 50, while 30..35 asks for 30. Span 30..55 is longer than the page and starts before
    // it, so its end is lined up instead: 35.
    const int64_t wanted = before == fits ? int64_t(span->first) : int64_t(span->last) - page;
    FrameNotify(msg->frame, 10, CtlScrollClamp(ToInt32(wanted), bar->page, bar->range), 0);
}

void Attach(const FrameMsg* msg) {
    ED_ASSERT(CtlInstanceEmpty(msg), kSource, 100);
    CScrollBar* bar = nullptr;
    // The class chosen here settles the direction for the bar's whole life; the style bit is not
    // looked at again for it.
    if (msg->style & kCtlScrollStyleHorizontal) {
        void* block = MemAlloc(sizeof(CScrollBarHorz), 0, kSource, 101);
        bar = new (block) CScrollBarHorz(msg->frame);
    } else {
        void* block = MemAlloc(sizeof(CScrollBar), 0, kSource, 102);
        bar = new (block) CScrollBar(msg->frame, 1);
    }
    *msg->instance = reinterpret_cast<uintptr_t>(bar);
}

void Detach(const FrameMsg* msg) {
    auto* bar = CtlRecordOf<CScrollBar>(msg);
    if (!bar) return;
    // The destructor is virtual, so the horizontal bar is destroyed properly through the base
    // pointer; it also frees a glide still running.
    bar->~CScrollBar();
    MemFree(bar);
    *msg->instance = 0;
}

void SizeQuery(const FrameMsg* msg, const CScrollBar* bar, FrameSizeQuery* q) {
    const CtlScrollMetrics m = Metrics(msg->frame);
    if (!FrameIsValid(msg->frame) || !q || !q->answer) return;
    const float thickness = m.thickness != 0.0f ? m.thickness : kDefaultThickness;
    // Room for the two arrows is the least length: 24 by default, which is two square arrows of
    // 12. A full bar takes all the available length when that is more.
    const float along = m.arrowLength != 0.0f ? 2 * m.arrowLength : kDefaultAlong;
    const bool arrowsOnly = (msg->style & kCtlScrollStyleArrowsOnly) != 0;
    if (bar->axis == 1) *q->answer = FrameSize{thickness, arrowsOnly ? along : std::max(q->availableHeight, along)};
    else *q->answer = FrameSize{arrowsOnly ? along : std::max(q->availableWidth, along), thickness};
}

// Control messages; returns 0 when the bar died meanwhile.
bool Control(const FrameMsg* msg, CScrollBar* bar, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case 71:
    case 72:
    case 73:
        ED_ASSERT(lparam != 0, kSource, 200);
        if (!lparam) break;
        if (msg->code == 71) *reinterpret_cast<uint32_t*>(lparam) = bar->part;
        else if (msg->code == 72) *reinterpret_cast<uint32_t*>(lparam) = bar->page;
        else *reinterpret_cast<int32_t*>(lparam) = bar->position;
        break;
    case 74:
        ED_ASSERT(lparam != 0, kSource, 210);
        if (lparam) *reinterpret_cast<CtlScrollRange*>(lparam) = bar->range;
        break;
    case 75: {
        // A new glide replaces a running one, and what was left of the old distance is dropped.
        StopGlide(bar);
        void* block = MemAlloc(sizeof(CtlScrollGlide), 0, kSource, 220);
        bar->glide = new (block) CtlScrollGlide{static_cast<int32_t>(wparam), 0.0f};
        FrameSubscribe(frame, kFrameMsgTimeTick);
        break;
    }
    case 76: {
        const auto* span = reinterpret_cast<const CtlScrollRange*>(wparam);
        ED_ASSERT(span != nullptr && span->last >= span->first, kSource, 230);
        if (span && span->last >= span->first) MakeVisible(msg, bar, span);
        break;
    }
    case 77:
        // A page of 0 would let CtlScrollClamp go as far as last + 1.
        bar->page = std::max<uint32_t>(static_cast<uint32_t>(wparam), 1);
        bar->position = CtlScrollClamp(bar->position, bar->page, bar->range);
        FrameInvalidateLayers(frame, kThumbLayerMask);
        break;
    case 78:
        // Setting the position raises no notification, so a parent can answer notification 10 with
        // this message without starting a loop.
        bar->position = CtlScrollClamp(static_cast<int32_t>(wparam), bar->page, bar->range);
        FrameInvalidateLayers(frame, kThumbLayerMask);
        break;
    case 79: {
        const auto* range = reinterpret_cast<const CtlScrollRange*>(wparam);
        ED_ASSERT(range != nullptr && range->last >= range->first, kSource, 240);
        if (!range || range->last < range->first) break;
        bar->range = *range;
        // The old position may lie outside the new range, so it is clamped right after the range
        // is stored.
        bar->position = CtlScrollClamp(bar->position, bar->page, bar->range);
        FrameInvalidateLayers(frame, kThumbLayerMask);
        break;
    }
    default: break;
    }
    return FrameIsValid(frame) != 0;
}

} // namespace

CScrollBar::~CScrollBar() { StopGlide(this); }

float CScrollBar::ThumbEdge(float b, float a, float scale, float len, int64_t offset) const {
    // While dragged, the thumb follows the pointer and ignores the position, held between the two
    // arrows. With b = 112, a = 12 and a thumb of 32 the edge stays within 44..112.
    if (part == kCtlScrollPartThumb) return std::min(b, std::max(mouse + grab, a + len));
    return static_cast<float>(double(b) - double(scale) * double(offset));
}

// The vertical calculation mirrored: the back end is at the left, so offsets add to b and the
// forward limit is a - len.
float CScrollBarHorz::ThumbEdge(float b, float a, float scale, float len, int64_t offset) const {
    if (part == kCtlScrollPartThumb) return std::max(b, std::min(mouse - grab, a - len));
    return static_cast<float>(double(b) + double(scale) * double(offset));
}

int32_t CtlScrollClamp(int32_t position, uint32_t page, CtlScrollRange range) {
    // Compared in 64 bits, as the page is unsigned and may exceed any int32. Past this test last -
    // page + 1 is above first, so the two limits below cannot cross: 95 in 0..99 with page 20
    // becomes 80.
    if (int64_t(page) >= Count(range)) return range.first;
    const int64_t p = std::max<int64_t>(position, range.first);
    return ToInt32(std::min<int64_t>(p, int64_t(range.last) - int64_t(page) + 1));
}

void CtlScrollGetRange(FrameId frame, CtlScrollRange* out) {
    ED_ASSERT(out != nullptr, kSource, 300);
    if (!out) return;
    *out = CtlScrollRange{0, 0};
    FrameSend(frame, 74, 0, reinterpret_cast<intptr_t>(out));
}

uint32_t CtlScrollCanScroll(FrameId frame) {
    const uint32_t page = CtlGet72(frame);
    CtlScrollRange range{0, 0};
    CtlScrollGetRange(frame, &range);
    return int64_t(page) < Count(range) ? 1 : 0;
}

intptr_t CtlScrollProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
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
    auto* bar = CtlRecordOf<CScrollBar>(msg);
    // There is no record before Attach and after Detach; such messages go straight on to the base
    // procedure.
    if (!bar) return FrameDefaultProc(msg, wparam, lparam);
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgDrawElement: {
        const auto* element = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (!element) break;
        switch (element->element) {
        case kCtlScrollElementForward:
        case kCtlScrollElementBack: FillElement(frame, element, kCtlScrollArrowColour); return 0;
        case kCtlScrollElementTrack: FillElement(frame, element, kCtlScrollTrackColour); return 0;
        case kCtlScrollElementThumb: FillElement(frame, element, kCtlScrollThumbColour); return 0;
        default: break;
        }
        break;
    }
    case kFrameMsgDrawContent:
        if (wparam) Draw(msg, bar, reinterpret_cast<const FrameDrawRecord*>(wparam));
        if (!FrameIsValid(frame)) return 0;
        break;
    case kFrameMsgKeyDown: {
        const auto* key = reinterpret_cast<const FrameKeyMsg*>(wparam);
        if (!key) break;
        uint32_t code = 0;
        // A handled key ends here, the others go on to the base. The keys raise the same
        // notifications as the arrows and the track, with the directions swapped by the reversed
        // style.
        switch (key->code) {
        case 26: code = 8; break;
        case 27: code = 9; break;
        case 28:
        case 30: code = 6; break;
        case 29:
        case 31: code = 7; break;
        default: break;
        }
        if (code == 0) break;
        NotifyDirection(msg, code);
        return 0;
    }
    case kFrameMsgMouseDown:
        if (wparam) MouseDown(msg, bar, reinterpret_cast<const FrameMouseMsg*>(wparam));
        if (!FrameIsValid(frame)) return 0;
        break;
    case kFrameMsgMouseMove:
        if (wparam) MouseMove(msg, bar, reinterpret_cast<const FrameMouseMsg*>(wparam));
        if (!FrameIsValid(frame)) return 0;
        break;
    case kFrameMsgMouseUp: {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (mouse && mouse->button == 0) {
            // With no part pressed, ThumbEdge goes back to the stored position, so a released
            // thumb settles where the parent put it.
            bar->part = kCtlScrollPartNone;
            FrameInvalidate(frame);
            FrameKillTimer(frame, 0);
        }
        break;
    }
    case kFrameMsgSizeQuery:
        SizeQuery(msg, bar, reinterpret_cast<FrameSizeQuery*>(wparam));
        if (!FrameIsValid(frame)) return 0;
        break;
    case kFrameMsgTimer: {
        const auto* timer = reinterpret_cast<const FrameTimerRecord*>(wparam);
        if (timer && timer->id == 0 && bar->part >= kCtlScrollPartForward && bar->part <= kCtlScrollPartTrackBack) {
            // Armed again before the step, since the step notifies the parent, which may destroy
            // the frame. It runs on while the pointer is off the pressed part, so the steps resume
            // when the pointer returns.
            FrameSetTimer(frame, 0, kNextRepeat);
            RepeatStep(msg, bar);
        }
        if (!FrameIsValid(frame)) return 0;
        break;
    }
    case kFrameMsgTimeTick:
        GlideTick(msg, bar, reinterpret_cast<const float*>(wparam));
        if (!FrameIsValid(frame)) return 0;
        break;
    default:
        // Message 70 is left out on purpose of the range: the bar asks it but does not answer it,
        // and it passes on to the base. When Control reports that the frame is gone, nothing more
        // may be done with the message.
        if (msg->code >= 71 && msg->code <= 79 && !Control(msg, bar, wparam, lparam)) return 0;
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
