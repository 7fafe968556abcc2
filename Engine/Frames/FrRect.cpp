// FrRect: frame rectangles. Each frame keeps its placement (where it wants to be in its
// parent's client area), its frame, client and clip rectangles on the virtual screen, a
// default size and the scroll offset it applies to its children. Setters only queue the
// frame; the layout pass turns placements into rectangles once per drawn frame, parents
// first. Also: size negotiation, hit testing, pixel snapping of clip rectangles and the
// renderer transforms with which a frame's content is drawn.
#include "Engine/Frames/FrInternal.h"

#include "Base/rtl/RtlMath.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrTrans.h"

#include <algorithm>
#include <cmath>

namespace {

const char kSource[] = "FrRect";

// The queue links records through a member inside FrameRectPart. The list and InitElementLink in
// FrRectConstruct must be given this same offset.
constexpr uint32_t kQueueOffset = static_cast<uint32_t>(offsetof(FrameRectPart, queueLink));
// Changes below this many UI units are no changes.
constexpr float kTolerance = 0.1f;

// State shared by all frames: the records waiting for the layout pass and the screen measures,
// which hold these defaults until FrameScreenStateSet is called.
struct RectState {
    List<FrameRectPart> queue{kQueueOffset};
    float screenWidth = 1024.0f;
    float screenHeight = 768.0f;
    float pixelSize = 1.0f;
};

// Built on first use, so a call made during static initialisation still finds a constructed queue.
RectState& St() {
    static RectState s;
    return s;
}

float Width(const FrameRect& r) { return r.x2 - r.x1; }
float Height(const FrameRect& r) { return r.y2 - r.y1; }
bool Valid(const FrameRect& r) { return r.x1 <= r.x2 && r.y1 <= r.y2; }

FrameRect ScreenRect() { return FrameRect{0.0f, 0.0f, St().screenWidth, St().screenHeight}; }

// Compares against the stored rectangle, which Apply replaces only when this returns true. Smaller
// drifts therefore add up until one edge is 0.1 or more away from the stored value.
bool RectsDiffer(const FrameRect& a, const FrameRect& b) {
    return std::fabs(a.x1 - b.x1) >= kTolerance || std::fabs(a.y1 - b.y1) >= kTolerance ||
           std::fabs(a.x2 - b.x2) >= kTolerance || std::fabs(a.y2 - b.y2) >= kTolerance;
}
bool SizesDiffer(const FrameRect& a, const FrameRect& b) {
    return std::fabs(Width(a) - Width(b)) >= kTolerance || std::fabs(Height(a) - Height(b)) >= kTolerance;
}

// Collapses an inverted axis onto its upper edge, so 5..3 becomes 3..3 and the result passes
// Valid.
void LimitLowerEdges(FrameRect* r) {
    r->x1 = std::min(r->x1, r->x2);
    r->y1 = std::min(r->y1, r->y2);
}

// Disjoint inputs give an empty rectangle, not an inverted one: 0..10 and 20..30 first give
// 20..10, then 10..10.
FrameRect Intersect(const FrameRect& a, const FrameRect& b) {
    FrameRect r{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
    LimitLowerEdges(&r);
    return r;
}

// Grows outwards to whole pixels, with 0.01 pixel of slack so float noise does not add a pixel. At
// pixel size 1, 10.3..20.2 becomes 10..21, while 9.995..20.005 becomes 10..20.
FrameRect Snap(const FrameRect& r) {
    float p = St().pixelSize;
    return FrameRect{std::floor(r.x1 / p + 0.01f) * p, std::floor(r.y1 / p + 0.01f) * p,
                     std::ceil(r.x2 / p - 0.01f) * p, std::ceil(r.y2 / p - 0.01f) * p};
}

// The parent's client size (the virtual screen for the root).
FrameSize ParentClientSize(const FrameRecord* r) {
    const FrameRecord* parent = FrParentOf(r);
    if (!parent) return FrameSize{St().screenWidth, St().screenHeight};
    const FrameRect& c = parent->rect.client;
    ED_ASSERT(Valid(c), kSource, 100);
    return FrameSize{Width(c), Height(c)};
}

// One axis of the placement table: lower and upper edge from the two anchors.
void ResolveAxis(bool low, bool high, float p0, float p2, float size, float* a, float* b) {
    // With both anchors the values are insets from the two edges: size 200 with 10 and 20 gives
    // 10..180. The low anchor alone measures both from the lower edge, the high one alone from the
    // upper edge, so 20 and 5 give 180..195. With neither, they reach outwards from the middle: 30
    // and 30 give 70..130. The max keeps a parent smaller than its insets from inverting the
    // result.
    if (low && high) {
        *a = p0;
        *b = std::max(p0, size - p2);
    } else if (low) {
        *a = p0;
        *b = p2;
    } else if (high) {
        *a = size - p0;
        *b = size - p2;
    } else {
        *a = size / 2 - p0;
        *b = size / 2 + p2;
    }
}

// The inverse of ResolveAxis for the edges a and b = a + length.
void PlaceAxis(bool low, bool high, float a, float length, float size, float* p0, float* p2) {
    // The size must be that of the same parent that ResolveAxis will use. For size 200, a = 180
    // and length 15, the high anchor stores 20 and 5; for a = 70 and length 60, no anchor stores
    // 30 and 30.
    if (low && high) {
        *p0 = a;
        *p2 = size - a - length;
    } else if (low) {
        *p0 = a;
        *p2 = a + length;
    } else if (high) {
        *p0 = size - a;
        *p2 = size - a - length;
    } else {
        *p0 = size / 2 - a;
        *p2 = a + length - size / 2;
    }
}

// The placement resolved against the parent's client size, relative to its lower-left corner.
FrameRect Resolve(const FrameRecord* r) {
    // The root's own placement is ignored; it covers the virtual screen.
    if (!FrParentOf(r)) return ScreenRect();
    FrameSize p = ParentClientSize(r);
    const FramePlacement& pl = r->rect.placement;
    FrameRect out;
    ResolveAxis(pl.flags & kFramePlaceLeft, pl.flags & kFramePlaceRight, pl.p0, pl.p2, p.w, &out.x1, &out.x2);
    // Y grows upwards, so bottom is the low anchor and top the high one.
    ResolveAxis(pl.flags & kFramePlaceBottom, pl.flags & kFramePlaceTop, pl.p1, pl.p3, p.h, &out.y1, &out.y2);
    LimitLowerEdges(&out);
    return out;
}

// Keeps the anchored edge and moves the other one. Heights use it too, with the bottom and top
// flags. With both anchors the extent follows the parent, so the call changes nothing.
void SetWidthCore(FramePlacement* pl, uint32_t lowFlag, uint32_t highFlag, float* p0, float* p2, float w) {
    // A negative extent becomes 1, but zero is kept, because Compute reads zero as an extent still
    // to be found.
    if (w < 0.0f) w = 1.0f;
    bool low = pl->flags & lowFlag, high = pl->flags & highFlag;
    if (low && high) return;
    if (low) *p2 = *p0 + w;
    else if (high) *p0 = w + *p2;
    else {
        // Half the difference is how far the centre sits from the parent's middle, and it is kept.
        // From 10 and 30 (width 40, centre +10), a width of 60 gives 20 and 40.
        float e = (*p2 - *p0) / 2;
        *p0 = w / 2 - e;
        *p2 = w / 2 + e;
    }
}

// The frame answers by message into m, and margins it does not write stay zero. The handler may
// end the frame, so callers that go on using the record check its id afterwards.
FrameMargins Margins(FrameRecord* r) {
    FrameMargins m{0.0f, 0.0f, 0.0f, 0.0f};
    FrameMsgSend(r->proc.id, kFrameMsgNonclientMargins, 0, reinterpret_cast<intptr_t>(&m));
    return m;
}

// Zero on an axis means no default was set, and the form control's default then fills that axis
// alone.
FrameSize DefaultSize(const FrameRecord* r) {
    float w = r->rect.defaultSize[0], h = r->rect.defaultSize[1];
    if (w == 0.0f || h == 0.0f) {
        FrameSize form = FrFormControlDefSize(r);
        if (w == 0.0f) w = form.w;
        if (h == 0.0f) h = form.h;
    }
    return FrameSize{w, h};
}

// Queues direct children only; deeper levels follow when a child's own client or clip changes in
// Apply. The layout flag is left out, so a child of unchanged size gets no forced layout message.
void QueueChildren(FrameRecord* r) {
    for (FrameRecord* c = FrRelative(&r->rel, kFrameRelFirstChild, nullptr); c; c = FrRelative(&r->rel, kFrameRelNextChild, c))
        FrRectQueue(c, 0);
}

// Declared ahead because this function and InvalidateSize call each other up the parent chain.
void InvalidateParent(FrameRecord* r);

// Ancestors that size themselves by their children are handled first, then this frame is notified.
// Either step can end the frame, hence the saved id and the checks.
void InvalidateSize(FrameRecord* r) {
    FrameId id = r->proc.id;
    InvalidateParent(r);
    if (!FrameIdIsLive(id)) return;
    FrNotify(r, kFrameNotifySize, 0, 0);
    if (!FrameIdIsLive(id)) return;
    FrameRect p = Resolve(r);
    FrameSize form = FrFormControlSize(r, FrameSize{0.0f, 0.0f});
    // Only a frame with an axis that neither the placement nor the form control fixes needs a new
    // rectangle, since its extent has to be measured.
    if ((Width(p) == 0.0f && form.w == 0.0f) || (Height(p) == 0.0f && form.h == 0.0f)) FrRectQueue(r, 0);
}

void InvalidateParent(FrameRecord* r) {
    FrameRecord* parent = FrParentOf(r);
    if (!parent) return;
    if (r->style & kFrameStyleSizeParent) InvalidateSize(parent);
    if (r->style & kFrameStyleLayoutParent && FrameIdIsLive(parent->proc.id)) FrRectQueue(parent, 1);
}

// Finds the size first, then the position. A zero axis is unknown and is filled in turn from the
// placement, the form control and measurement. A fill frame skips all this and takes the parent's
// client rectangle, without scroll.
FrameRect Compute(FrameRecord* r) {
    FrameRecord* parent = FrParentOf(r);
    if (!parent) return ScreenRect();
    const FrameRect& pc = parent->rect.client;
    if (r->style & kFrameStyleFill) return pc;
    FrameRect pr = Resolve(r);
    float w = Width(pr), h = Height(pr);
    FrameSize ps{static_cast<float>(MathRoundU(Width(pc))), static_cast<float>(MathRoundU(Height(pc)))};
    if (w == 0.0f || h == 0.0f) {
        FrameSize form = FrFormControlSize(r, ps);
        if (w == 0.0f) w = form.w;
        if (h == 0.0f) h = form.h;
    }
    if (w == 0.0f || h == 0.0f) {
        // A known axis is passed as the limit and an unknown one gets the screen's extent. A width
        // of 200 with no height asks for 200 by 768 on the default screen and takes only the
        // height from the answer.
        FrameSize s = FrRectCalcSize(r, FrameSize{w != 0.0f ? w : St().screenWidth, h != 0.0f ? h : St().screenHeight});
        if (!FrameIdIsLive(r->proc.id)) return FrameRect{0, 0, 0, 0};
        if (w == 0.0f) w = s.w;
        if (h == 0.0f) h = s.h;
    }
    // The default size is also a lower bound: a placed width of 50 with a default of 80 comes out
    // as 80.
    FrameSize d = DefaultSize(r);
    w = std::max(w, d.w);
    h = std::max(h, d.h);
    float ox, oy;
    const FramePlacement& pl = r->rect.placement;
    if (!(pl.flags & kFramePlaceForm)) {
        ox = pr.x1;
        oy = pr.y1;
        // A top-anchored placement without height is just a line, so the found height goes below
        // it: at 300 with h = 40 the frame spans 260..300.
        if ((pl.flags & kFramePlaceTop) && Height(pr) == 0.0f) oy = pr.y1 - h;
    } else if (r->form.control < 0) {
        // Without a form control the frame sits at the lower-left corner of the parent's client
        // area.
        ox = oy = 0.0f;
    } else {
        // Form positions run downwards from the top, so the parent's upper edge is flipped: on a
        // screen 768 high, y2 = 700 becomes 68.
        FramePoint origin{static_cast<float>(std::lround(pc.x1)), static_cast<float>(std::lround(St().screenHeight - pc.y2))};
        FrameSize own{std::round(w), std::round(h)};
        FramePoint f = FrFormControlPos(r, origin, ps, own);
        ox = f.x;
        // Turns the form's distance from the top back into one from the bottom: a client height of
        // 300, f.y = 20 and h = 40 give 240.
        oy = Height(pc) - f.y - h;
    }
    float x, y;
    // Both style bits are required. Such a frame is centred on the screen, whatever its placement
    // and its parent's scroll offset say.
    if ((r->style & (kFrameStyleModal | kFrameStylePopup)) == (kFrameStyleModal | kFrameStylePopup)) {
        x = St().screenWidth / 2 - w / 2;
        y = St().screenHeight / 2 - h / 2;
    } else {
        x = parent->rect.scroll[0] + pc.x1 + ox;
        y = parent->rect.scroll[1] + pc.y1 + oy;
    }
    FrameRect out{x, y, x + w, y + h};
    LimitLowerEdges(&out);
    return out;
}

// Popups and overlays are not bound by the parent's clip and get the whole screen. Apply, hit
// testing and the parent projection share this choice.
FrameRect ParentClipSnapped(const FrameRecord* r) {
    const FrameRecord* parent = FrParentOf(r);
    if (!parent || (r->style & (kFrameStylePopup | kFrameStyleOverlay))) return ScreenRect();
    return Snap(parent->rect.clip);
}

// Works outwards in: frame, clipped state, margins, client, clip, then content hooks and messages.
// Each stage reads what the earlier ones stored, and callbacks may end the frame, so the id is
// copied first and tested after them.
void Apply(FrameRecord* r, FrameRect n) {
    ED_ASSERT(Valid(n), kSource, 300);
    FrameId id = r->proc.id;
    FrameRectPart& part = r->rect;
    if (r->style & kFrameStylePopup) {
        float sw = St().screenWidth, sh = St().screenHeight;
        // Shifts a popup back onto the screen, then cuts what still sticks out. With a width of
        // 1024, 1000..1100 moves by -76 to 924..1024, and -50..1100 becomes 0..1024.
        float dx = n.x1 < 0.0f ? -n.x1 : (n.x2 > sw ? -(n.x2 - sw) : 0.0f);
        float dy = n.y1 < 0.0f ? -n.y1 : (n.y2 > sh ? -(n.y2 - sh) : 0.0f);
        n = FrameRect{std::max(n.x1 + dx, 0.0f), std::max(n.y1 + dy, 0.0f), std::min(n.x2 + dx, sw),
                      std::min(n.y2 + dy, sh)};
    }
    bool moved = false, resized = false;
    if (RectsDiffer(n, part.frame)) {
        moved = true;
        resized = SizesDiffer(n, part.frame);
        part.frame = n;
    }
    FrameRect pclip = ParentClipSnapped(r);
    // The frame is away when it shares no area with the parent's snapped clip. Touching edges and
    // empty frames count as away.
    bool away = std::max(part.frame.x1, pclip.x1) >= std::min(part.frame.x2, pclip.x2) ||
                std::max(part.frame.y1, pclip.y1) >= std::min(part.frame.y2, pclip.y2);
    if (away != ((r->state & kFrameStateClipped) != 0)) {
        // The last mask flips the bit, which is right only because the test above found the state
        // and the new answer to differ.
        FrStateChange(r, 0, 0, kFrameStateClipped);
        if (!FrameIdIsLive(id)) return;
    }
    // Asked on every run, even for a frame that did not move, so a change of margins alone still
    // updates the client rectangle.
    FrameMargins m = Margins(r);
    if (!FrameIdIsLive(id)) return;
    FrameRect c{part.frame.x1 + m.left, part.frame.y1 + m.bottom, part.frame.x2 - m.right, part.frame.y2 - m.top};
    LimitLowerEdges(&c);
    bool clientMoved = false, clientResized = false;
    if (RectsDiffer(c, part.client)) {
        clientMoved = true;
        clientResized = SizesDiffer(c, part.client);
        part.client = c;
    }
    FrameRecord* parent = FrParentOf(r);
    // The order of the cases matters: a clipping or scrolled frame is cut to its own client area
    // before the popup test, so a popup with the clip style still stays within its parent's clip.
    FrameRect k;
    if (!parent) k = ScreenRect();
    else if ((r->style & kFrameStyleClip) || (r->state & kFrameStateScrolled)) k = Intersect(parent->rect.clip, c);
    else if (r->style & (kFrameStylePopup | kFrameStyleOverlay)) k = ScreenRect();
    else k = parent->rect.clip;
    LimitLowerEdges(&k);
    bool clipChanged = false;
    if (RectsDiffer(k, part.clip)) {
        clipChanged = true;
        part.clip = k;
    }
    FrPartHooks& hooks = FrHooks();
    // The frame rectangle picks one hook call and the client rectangle another. When both change
    // size, contentRebuild runs twice.
    if (resized) {
        if (hooks.contentRebuild) hooks.contentRebuild(r);
    } else if (hooks.contentRecapture) {
        hooks.contentRecapture(r);
    }
    if (!FrameIdIsLive(id)) return;
    if (clientResized) {
        if (hooks.contentRebuild) hooks.contentRebuild(r);
    } else if ((clientMoved || clipChanged) && hooks.contentRecapture) {
        hooks.contentRecapture(r);
    }
    if (!FrameIdIsLive(id)) return;
    // Children derive their position from this client area and their clip from this clip, so they
    // must be recomputed. They join the tail and run after this frame is done.
    if (clientMoved || clipChanged) QueueChildren(r);
    if (clientResized || (r->state & kFrameStateLayoutQueued)) {
        // Cleared before the message is sent, so a layout request made by the handler sets the bit
        // again and is not lost.
        FrStateChange(r, 0, kFrameStateLayoutQueued, 0);
        if (!FrameIdIsLive(id)) return;
        // The last four values are the frame's edges measured from the client's lower-left corner;
        // a left margin of 5 gives -5.
        FrameLayoutRecord rec{Width(part.client), Height(part.client), part.frame.x1 - part.client.x1,
                              part.frame.y1 - part.client.y1, part.frame.x2 - part.client.x1,
                              part.frame.y2 - part.client.y1};
        FrameMsgSend(id, kFrameMsgLayout, reinterpret_cast<intptr_t>(&rec), 0);
        if (!FrameIdIsLive(id)) return;
    }
    // The laid-out bit is still clear during a frame's first pass, so that pass reports the
    // rectangle even if it equals the zeroed initial one. The root has no parent to report
    // against.
    if ((moved || !(r->state & kFrameStateLaidOut)) && parent) {
        const FrameRect& pc = parent->rect.client;
        FrameRectChangedRecord rec{part.frame.x1 - pc.x1, part.frame.y1 - pc.y1, Width(part.frame),
                                   Height(part.frame), Width(pc), Height(pc)};
        FrameMsgSend(id, kFrameMsgRectChanged, reinterpret_cast<intptr_t>(&rec), 0);
    }
}

void ResetTree(FrameRecord* r) {
    FrStateChange(r, 0, kFrameStateLaidOut, 0);
    // Zeroed rectangles make the next Apply see any non-empty result as a change and run its hooks
    // and messages again.
    r->rect.client = r->rect.clip = r->rect.frame = FrameRect{0, 0, 0, 0};
    // Queued before the children, because the layout pass drops a child whose parent is not laid
    // out yet.
    FrRectQueue(r, 0);
    for (FrameRecord* c = FrRelative(&r->rel, kFrameRelFirstChild, nullptr); c; c = FrRelative(&r->rel, kFrameRelNextChild, c))
        ResetTree(c);
}

// Moves the whole rectangle so its lower-left corner falls on a pixel and keeps its size, where
// Snap would grow it: at pixel size 1, 10.3..20.3 becomes 10..20.
FrameRect ClientOriginSnapped(const FrameRecord* r) {
    float p = St().pixelSize;
    const FrameRect& c = r->rect.client;
    float dx = std::nearbyint(c.x1 / p) * p - c.x1;
    float dy = std::nearbyint(c.y1 / p) * p - c.y1;
    return FrameRect{c.x1 + dx, c.y1 + dy, c.x2 + dx, c.y2 + dy};
}

// Maps the rectangle onto the whole viewport on the projection stack.
void OrthoProjection(const FrameRect& r) {
    GrTransLoadIdentity(GrStackProjection);
    GrTransLoadIdentity(GrStackView);
    // An empty rectangle leaves both stacks at identity and avoids a division by zero below.
    if (!(Width(r) > 0.0f && Height(r) > 0.0f)) return;
    float cx = (r.x1 + r.x2) * 0.5f, cy = (r.y1 + r.y2) * 0.5f;
    Vector3 nearPoint;
    GrTransUnprojectPoint(&nearPoint, 0, 0.0f, 0.0f);
    float k = nearPoint.z;
    // The scale and the shift carry the same factor k, so the rectangle's edges land at -k and +k.
    // For x from 200 to 400 the scale is 0.01k and the shift -3k.
    Vector3 s{2.0f / Width(r) * k, 2.0f / Height(r) * k, k};
    GrTransScaleTranslate(GrStackProjection, s, Vector3{-cx * s.x, -cy * s.y, 0.0f});
}

// Puts the client's lower-left corner at the content's origin. It must follow OrthoProjection,
// which resets the view stack.
void ClientView(const FrameRect& origin) {
    GrTransLoadIdentity(GrStackView);
    GrTransTranslate(GrStackView, Vector3{origin.x1, origin.y1, 1.0f});
}

} // namespace

// --- Part hooks ---------------------------------------------------------------------------

void FrRectConstruct(FrameRecord* r) {
    FrameRectPart& part = r->rect;
    // The link has to be initialised before the record can be inserted into the queue below.
    ListCore::InitElementLink(&part.queueLink, kQueueOffset);
    // With no anchors and all zeros, the size is found by form or measurement and the position
    // comes from the form control.
    part.placement = FramePlacement{kFramePlaceForm, 0.0f, 0.0f, 0.0f, 0.0f};
    part.client = part.clip = part.frame = FrameRect{0, 0, 0, 0};
    for (int i = 0; i < 2; ++i) part.layoutSize[i] = part.defaultSize[i] = part.scroll[i] = 0;
    // A new frame is queued at once, so it gets a rectangle even if no setter is called.
    St().queue.InsertTail(&part);
}

// A parent that sizes or lays itself out by its children has to react to the new child.
void FrRectAttach(FrameRecord* r) { InvalidateParent(r); }

void FrRectDestroy(FrameRecord* r) {
    InvalidateParent(r);
    // Done last, so that a queueing caused by the parent's invalidation is undone as well. A
    // record left linked would keep the queue pointing into a destroyed frame.
    if (St().queue.IsLinked(&r->rect)) St().queue.Remove(&r->rect);
}

// A record is linked at most once, so several setters between two passes cost one computation.
// Requeueing moves it to the tail, behind a parent queued earlier. A zero layout argument leaves
// an earlier layout request standing.
void FrRectQueue(FrameRecord* r, uint32_t layout) {
    if (layout) FrStateChange(r, kFrameStateLayoutQueued, 0, 0);
    List<FrameRectPart>& q = St().queue;
    if (q.IsLinked(&r->rect)) q.Remove(&r->rect);
    q.InsertTail(&r->rect);
}

FrameSize FrScreenSize() { return FrameSize{St().screenWidth, St().screenHeight}; }

// Returns the outer size, margins included. Per axis, the frame's own answer comes first, then its
// form, then the measured layout. If the frame ends on the way, the result is 0 by 0.
FrameSize FrRectCalcSize(FrameRecord* r, FrameSize available) {
    FrameId id = r->proc.id;
    FrameSize d = DefaultSize(r);
    float aw = available.w <= 0.0f ? 100000.0f : std::max(available.w, d.w);
    float ah = available.h <= 0.0f ? 100000.0f : std::max(available.h, d.h);
    FrameMargins m = Margins(r);
    if (!FrameIdIsLive(id)) return FrameSize{0, 0};
    // The query sees the client area only: 200 available with side margins of 5 each offers 190,
    // and the 10 are added back at the end.
    float cw = std::max(0.0f, aw - m.left - m.right), ch = std::max(0.0f, ah - m.bottom - m.top);
    FrameSize answer{0.0f, 0.0f};
    FrameSizeQuery q{cw, ch, &answer};
    FrameMsgSend(id, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
    if (!FrameIdIsLive(id)) return FrameSize{0, 0};
    if (answer.w == 0.0f || answer.h == 0.0f) {
        FrameSize form = FrFormDefSize(r);
        // The form's size is cut to what is available, whereas a measured size is taken as it is,
        // even when larger.
        if (answer.w == 0.0f) answer.w = std::min(form.w, cw);
        if (answer.h == 0.0f) answer.h = std::min(form.h, ch);
    }
    if (answer.w == 0.0f || answer.h == 0.0f) {
        FrameSize need = FrLayoutMeasure(r, FrameSize{cw, ch});
        if (!FrameIdIsLive(id)) return FrameSize{0, 0};
        if (answer.w == 0.0f) answer.w = need.w;
        if (answer.h == 0.0f) answer.h = need.h;
    }
    return FrameSize{answer.w + m.left + m.right, answer.h + m.bottom + m.top};
}

void FrRectSetRect(FrameRecord* r, FramePoint pos, FrameSize size, uint32_t flags) {
    if (!FrParentOf(r)) return;
    // Distances from the far edge or the middle are worked out from the parent's client size at
    // this moment and then held as the parent changes. With left and bottom anchors alone the
    // parent's size has no effect.
    FrameSize p = ParentClientSize(r);
    FramePlacement& pl = r->rect.placement;
    pl.flags = flags;
    PlaceAxis(flags & kFramePlaceLeft, flags & kFramePlaceRight, pos.x, size.w, p.w, &pl.p0, &pl.p2);
    PlaceAxis(flags & kFramePlaceBottom, flags & kFramePlaceTop, pos.y, size.h, p.h, &pl.p1, &pl.p3);
    FrRectQueue(r, 0);
}

// The position is the distance down from the parent's top to the frame's upper edge. With y = 10,
// a height of 40 and a parent 300 high, the anchors become 50 and 10 and resolve to 250..290. An
// axis without an extent stays open to measurement.
void FrRectSetPosFromTop(FrameRecord* r, FramePoint pos) {
    FrameRect cur = Resolve(r);
    float w = Width(cur), h = Height(cur);
    r->rect.placement = FramePlacement{kFramePlaceLeft | kFramePlaceTop, pos.x, pos.y + h, pos.x + w, pos.y};
    FrRectQueue(r, 0);
}

void FrRectSetWidth(FrameRecord* r, float w) {
    FramePlacement& pl = r->rect.placement;
    SetWidthCore(&pl, kFramePlaceLeft, kFramePlaceRight, &pl.p0, &pl.p2, w);
    FrRectQueue(r, 0);
}

void FrRectSetHeight(FrameRecord* r, float h) {
    FramePlacement& pl = r->rect.placement;
    SetWidthCore(&pl, kFramePlaceBottom, kFramePlaceTop, &pl.p1, &pl.p3, h);
    FrRectQueue(r, 0);
}

// --- Public calls ---------------------------------------------------------------------------

void FrameScreenStateSet(float width, float height, float pixelSize) {
    // Pixel size divides coordinates when snapping, so it must be above zero. Only the values are
    // stored here: existing frames keep their rectangles until queued, which FrameRectResetAll
    // does for the whole tree.
    ED_ASSERT(width >= 0.0f && height >= 0.0f && pixelSize > 0.0f, kSource, 900);
    St().screenWidth = width;
    St().screenHeight = height;
    St().pixelSize = pixelSize;
}

FrameSize FrameGetScreenSize() { return FrScreenSize(); }
float FramePixelSize() { return St().pixelSize; }

void FrameSetRect(FrameId frame, FramePoint pos, FrameSize size) {
    FrRectSetRect(FrameGetRecord(frame), pos, size, kFramePlaceLeft | kFramePlaceBottom);
}

void FrameSetRectEx(FrameId frame, FramePoint pos, FrameSize size, uint32_t flags) {
    FrRectSetRect(FrameGetRecord(frame), pos, size, flags);
}

void FrameSetPos(FrameId frame, FramePoint pos) {
    FrameRecord* r = FrameGetRecord(frame);
    FrameRect cur = Resolve(r);
    // The old anchors are replaced, so a frame that stretched with its parent becomes fixed at its
    // present placed size. A form placement loses its form flag too.
    r->rect.placement = FramePlacement{kFramePlaceLeft | kFramePlaceBottom, pos.x, pos.y, pos.x + Width(cur),
                                       pos.y + Height(cur)};
    FrRectQueue(r, 0);
}

void FrameSetSize(FrameId frame, FrameSize size) {
    FrameRecord* r = FrameGetRecord(frame);
    FrRectSetWidth(r, size.w);
    FrRectSetHeight(r, size.h);
}

void FrameSetWidth(FrameId frame, float width) { FrRectSetWidth(FrameGetRecord(frame), width); }
void FrameSetHeight(FrameId frame, float height) { FrRectSetHeight(FrameGetRecord(frame), height); }

void FrameSetPlacement(FrameId frame, const FramePlacement* placement) {
    ED_ASSERT(placement != nullptr, kSource, 950);
    FrameRecord* r = FrameGetRecord(frame);
    r->rect.placement = *placement;
    FrRectQueue(r, 0);
}

void FrameGetPlacement(FrameId frame, FramePlacement* out) {
    ED_ASSERT(out != nullptr, kSource, 960);
    *out = FrameRecordOf(frame)->rect.placement;
}

void FrameSetScrollOffset(FrameId frame, FramePoint offset) {
    FrameRecord* r = FrameRecordOf(frame);
    // Offsets are held as whole 16-bit units: 12.6 becomes 13 and 40000 becomes 32767. Clamping
    // comes first so the cast cannot overflow.
    auto toS16 = [](float v) {
        long n = std::lround(std::clamp(v, -32768.0f, 32767.0f));
        return static_cast<int16_t>(n);
    };
    int16_t x = toS16(offset.x), y = toS16(offset.y);
    bool had = (r->state & kFrameStateScrolled) != 0;
    // An unchanged offset is skipped only once the frame counts as scrolled, so a first call with
    // 0, 0 still turns scrolling on.
    if (had && r->rect.scroll[0] == x && r->rect.scroll[1] == y) return;
    r->rect.scroll[0] = x;
    r->rect.scroll[1] = y;
    if (!had) {
        FrStateChange(r, kFrameStateScrolled, 0, 0);
        if (!FrameIdIsLive(r->proc.id)) return;
        // The scrolled bit makes Apply cut the clip to the frame's own client area, so the frame
        // itself needs one new run. Later offsets move only the children.
        FrRectQueue(r, 0);
    }
    QueueChildren(r);
}

void FrameSetDefaultSize(FrameId frame, const int16_t size[2]) {
    ED_ASSERT(size != nullptr, kSource, 980);
    FrameRecord* r = FrameGetRecord(frame);
    if (r->rect.defaultSize[0] == size[0] && r->rect.defaultSize[1] == size[1]) return;
    r->rect.defaultSize[0] = size[0];
    r->rect.defaultSize[1] = size[1];
    FrRectQueue(r, 0);
}

void FrameGetDefaultSize(uint32_t out[2], FrameId frame) {
    FrameSize d = DefaultSize(FrameRecordOf(frame));
    // Fractions are cut off, so 12.9 becomes 12. Negative values are raised to zero first, because
    // converting them to unsigned is undefined.
    out[0] = static_cast<uint32_t>(std::max(0.0f, d.w));
    out[1] = static_cast<uint32_t>(std::max(0.0f, d.h));
}

void FrameSetLayoutSizeHint(FrameId frame, const int16_t size[2]) {
    ED_ASSERT(size != nullptr, kSource, 990);
    FrameRecord* r = FrameGetRecord(frame);
    if (r->rect.layoutSize[0] == size[0] && r->rect.layoutSize[1] == size[1]) return;
    r->rect.layoutSize[0] = size[0];
    r->rect.layoutSize[1] = size[1];
    FrRectQueue(r, 0);
}

// Shares its storage with the layout size hint, so the later of the two calls wins.
void FrameSetMaxSize(FrameId frame, const int16_t size[2]) { FrameSetLayoutSizeHint(frame, size); }

void FrameGetGeometry(FrameId frame, FramePoint* pos, FrameSize* size, FrameSize* parentSize,
                      uint32_t* placementFlags) {
    // Reads what the last layout pass stored: a setter called since then does not show yet, and
    // the position already includes the parent's scroll offset. Any output pointer may be null.
    FrameRecord* r = FrameRecordOf(frame);
    FrameRecord* parent = FrParentOf(r);
    if (pos) {
        *pos = parent ? FramePoint{r->rect.frame.x1 - parent->rect.client.x1, r->rect.frame.y1 - parent->rect.client.y1}
                      : FramePoint{0.0f, 0.0f};
    }
    if (size) *size = FrameSize{Width(r->rect.frame), Height(r->rect.frame)};
    if (parentSize) {
        *parentSize = parent ? FrameSize{Width(parent->rect.client), Height(parent->rect.client)} : FrScreenSize();
    }
    if (placementFlags) *placementFlags = r->rect.placement.flags;
}

FrameRect FrameGetFrameRect(FrameId frame) { return FrameRecordOf(frame)->rect.frame; }
FrameRect FrameGetClientRect(FrameId frame) { return FrameRecordOf(frame)->rect.client; }
FrameRect FrameGetClipRect(FrameId frame) { return FrameRecordOf(frame)->rect.clip; }
FrameMargins FrameGetMargins(FrameId frame) { return Margins(FrameRecordOf(frame)); }
FrameRect FrameGetClipSnapped(FrameId frame) { return Snap(FrameRecordOf(frame)->rect.clip); }
FrameRect FrameGetParentClipSnapped(FrameId frame) { return ParentClipSnapped(FrameRecordOf(frame)); }

FrameSize FrameCalcSize(FrameId frame, FrameSize available) {
    return FrRectCalcSize(FrameGetRecord(frame), available);
}

void FrameInvalidateSize(FrameId frame) { InvalidateSize(FrameGetRecord(frame)); }
// The layout flag forces a layout message even if the client size stays the same.
void FrameInvalidateLayout(FrameId frame) { FrRectQueue(FrameRecordOf(frame), 1); }

FramePoint FrameMapPoint(FrameId from, FramePoint point, FrameId to) {
    ED_ASSERT(from != to, kSource, 550); // mapping a frame onto itself is a caller's mistake
    if (from == to) return FramePoint{0.0f, 0.0f};
    const FrameRect& a = FrameRecordOf(from)->rect.client;
    const FrameRect& b = FrameRecordOf(to)->rect.client;
    // Both origins are on the virtual screen, so the difference is enough: x = 5 in a client
    // starting at 100 is 25 in one starting at 80.
    return FramePoint{point.x + a.x1 - b.x1, point.y + a.y1 - b.y1};
}

// Maps -1..1 on each axis to the client's extent; on a width of 200, 0 gives 100.
FramePoint FrameMapFromUnit(FrameId frame, FramePoint unit) {
    const FrameRect& c = FrameRecordOf(frame)->rect.client;
    return FramePoint{(unit.x + 1.0f) / 2 * Width(c), (unit.y + 1.0f) / 2 * Height(c)};
}

uint32_t FrameHitTest(FrameId frame, FramePoint p) {
    FrameRecord* r = FrameRecordOf(frame);
    // Lower edges belong to the rectangle and upper ones do not, so frames that share an edge do
    // not both claim a point on it.
    auto inside = [&p](const FrameRect& k) { return k.x1 <= p.x && p.x < k.x2 && k.y1 <= p.y && p.y < k.y2; };
    if (!inside(ParentClipSnapped(r))) return 0;
    const FrameRect& f = r->rect.frame;
    uint32_t result = inside(f) ? 1 : 0;
    // The handler receives a pointer to the result and can overrule the plain rectangle test in
    // either direction.
    FrameHitRecord frameHit{p.x - f.x1, p.y - f.y1, Width(f), Height(f), &result};
    FrameMsgSend(frame, kFrameMsgFrameHit, reinterpret_cast<intptr_t>(&frameHit), 0);
    // The client is asked only while the answer is still exactly 1; another value from the first
    // message is final.
    if (result == 1 && FrameIdIsLive(r->proc.id)) {
        const FrameRect& c = r->rect.client;
        FrameHitRecord clientHit{p.x - c.x1, p.y - c.y1, Width(c), Height(c), &result};
        FrameMsgSend(frame, kFrameMsgClientHit, reinterpret_cast<intptr_t>(&clientHit), 0);
    }
    return result;
}

void FrameLayoutPass() {
    List<FrameRectPart>& q = St().queue;
    // Runs until the queue is empty, so frames queued by hooks and messages are handled in the
    // same call. Taking the record out first lets it be queued again while it is being processed.
    while (FrameRectPart* part = q.First()) {
        q.Remove(part);
        FrameRecord* r = FrRecordOfRect(part);
        FrameId id = r->proc.id;
        FrameRecord* parent = FrParentOf(r);
        // A skipped child leaves the queue. It returns when its parent's Apply finds a changed
        // client or clip and queues the children.
        if (parent && !(parent->state & kFrameStateLaidOut)) continue;
        FrameRect n = Compute(r);
        if (!FrameIdIsLive(id)) continue;
        Apply(r, n);
        if (!FrameIdIsLive(id)) continue;
        // Needs the client size that Apply has just stored, so it cannot run earlier.
        FrLayoutApply(r, FrameSize{Width(r->rect.client), Height(r->rect.client)});
        if (!FrameIdIsLive(id)) continue;
        // Set last, so that Apply could still recognise the first pass and children are let
        // through only once this frame is complete.
        FrStateChange(r, kFrameStateLaidOut, 0, 0);
    }
}

void FrameRectResetAll() {
    if (FrameRecord* root = FrRootRecord()) ResetTree(root);
}

void FrameProjectOwnClip(FrameId frame) {
    FrameRecord* r = FrameRecordOf(frame);
    // Must come before ClientView, which replaces the identity view this call leaves behind.
    OrthoProjection(Snap(r->rect.clip));
    ClientView(ClientOriginSnapped(r));
}

// Uses the parent's clip as the viewport area, or the whole screen for popups and overlays, so
// drawing can reach beyond the frame's own clip.
void FrameProjectParentClip(FrameId frame) {
    FrameRecord* r = FrameRecordOf(frame);
    OrthoProjection(ParentClipSnapped(r));
    ClientView(ClientOriginSnapped(r));
}

void FrameSetPerspective(FrameId frame, uint32_t kind, float angle, float nearDistance) {
    ED_ASSERT(kind <= 2 && angle > 0.0f && nearDistance > 0.0f, kSource, 1100);
    FrameRecord* r = FrameRecordOf(frame);
    GrTransLoadIdentity(GrStackProjection);
    const FrameRect& k = r->rect.clip;
    // With an empty clip the projection stays at identity, and the aspect ratio below never
    // divides by zero.
    if (!(Width(k) > 0.0f && Height(k) > 0.0f)) return;
    // For kind 0 the angle is used as given; the other kinds are converted with a fixed 4:3 ratio,
    // independent of the clip's real shape.
    if (kind != 0) angle = GrTransConvertFov(0, kind, angle, 1.3333334f);
    GrTransPerspectiveFov(GrStackProjection, kind, angle, nearDistance, Width(k) / Height(k));
}
