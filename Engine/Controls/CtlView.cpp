// CtlView: the scrollable view.
#include "Engine/Controls/CtlView.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <cmath>
#include <new>

namespace {

// Scrolls one content frame inside a clip frame and keeps the scroll bars as children that it
// makes and drops itself. A layout pass measures the content, decides on the bars, gives them page
// and range, then sets the content's rectangle. The bars hold the scroll positions, and
// ApplyOffset turns these into the clip's scroll offset. Bar notices come through CtlViewProc to
// BarNotice, while the content's notices climb through the clip to the view's parent. Sends and
// notices can run handlers that destroy the view, so code that goes on after them asks
// FrameIsValid again.
const char kSource[] = "CtlView";

// Room between a bar and what lies beside it. UpdateBar takes it out of the area and SizeQuery
// adds it to the wanted size; with two different values a view sized by its own answer would not
// fit its content.
constexpr float kBarGap = 4.0f;
// Tolerance for float rounding in the test for a needed bar: in an area 200 high a content of
// 200.05 gets no bar, one of 200.2 does.
constexpr float kSlack = 0.1f;
constexpr uint32_t kPlaceExtra = kFrameConsumeHeight | kFrameFillWidth | kFrameAlignUpper;   // 0x130
// The bar placements leave out the side; Layout adds the alignment bit that the view's style asks
// for.
constexpr uint32_t kPlaceVertBar = kFrameFillHeight | kFrameConsumeWidth;                     // 0xC0
constexpr uint32_t kPlaceHorzBar = kFrameFillWidth | kFrameConsumeHeight;                     // 0x120
constexpr uint32_t kPlaceClip = kFrameFillWidth | kFrameFillHeight;                           // 0x60
constexpr uint32_t kChildStyle = kFrameStyleLayoutParent | kFrameStyleSizeParent;            // 0x300

FrameId Clip(FrameId view) { return FrameGetChild(view, kCtlViewChildClip); }
// The content is a child of the clip, not of the view, so it takes two lookups and is 0 when
// either frame is absent.
FrameId Content(FrameId view) {
    const FrameId clip = Clip(view);
    return clip ? FrameGetChild(clip, 0) : 0;
}
FrameId Extra(FrameId view) { return FrameGetChild(view, kCtlViewChildExtra); }
FrameId HorzBar(FrameId view) { return FrameGetChild(view, kCtlViewChildHorz); }
FrameId VertBar(FrameId view) { return FrameGetChild(view, kCtlViewChildVert); }

bool Valid(const FrameRect& r) { return r.x1 <= r.x2 && r.y1 <= r.y2; }
FrameSize SizeOf(const FrameRect& r) { return FrameSize{r.x2 - r.x1, r.y2 - r.y1}; }

// Reads a bar back through its own messages. A missing bar gives zeros, so Layout and the getters
// can call this without testing first.
CtlScrollState StateOf(FrameId bar) {
    CtlScrollState s{0, 0, 0, 0};
    if (!bar) return s;
    s.page = CtlGet72(bar);
    CtlScrollRange r{0, 0};
    CtlScrollGetRange(bar, &r);
    s.first = r.first;
    s.last = r.last;
    s.position = static_cast<int32_t>(CtlGet73(bar));
    return s;
}

// A missing bar counts as position 0: a direction without a bar is shown unscrolled.
int32_t PositionOf(FrameId bar) { return bar ? static_cast<int32_t>(CtlGet73(bar)) : 0; }

// Shifts the content by the bars' positions: left by the horizontal one, up by the vertical one.
void ApplyOffset(FrameId view) {
    const FrameId clip = Clip(view);
    if (!clip) return;
    // The signs follow y growing upwards: positions 40 and 120 give the offset (-40, 120), which
    // moves the content left and up and uncovers what lies to the right and below.
    const float x = -static_cast<float>(PositionOf(HorzBar(view)));
    const float y = static_cast<float>(PositionOf(VertBar(view)));
    FrameSetScrollOffset(clip, FramePoint{x, y});
}

// A null definition creates nothing, so kCtlViewMsgSetContent with 0 just empties the view. The
// content gets id 0, the one that Content looks up.
void CreateContent(FrameId view, const CtlFrameDef* def) {
    const FrameId clip = Clip(view);
    if (!clip || !def) return;
    FrameCreate(clip, def->style | kChildStyle, 0, def->proc, def->argument, nullptr);
}

// The scroll bar of the child id, created (with the skin procedure, when one is named) when it
// does not exist yet.
FrameId EnsureBar(FrameId view, uint32_t childId, uint32_t barStyle, FrameProc skin) {
    // The skin is pushed only on a bar made here. An existing bar keeps its procedures, so
    // repeated calls from Layout and SizeQuery do not stack the skin again.
    if (const FrameId bar = FrameGetChild(view, childId)) return bar;
    const FrameId bar = FrameCreate(view, barStyle, childId, &CtlScrollProc, 0, nullptr);
    if (bar && skin) FramePushProc(bar, skin, 0);
    return bar;
}

// Creates, shows and places one scroll bar, or destroys it when it is not needed. Returns the bar.
FrameId UpdateBar(FrameId view, const CtlViewState* rec, uint32_t childId, bool needed, uint32_t barStyle,
                  uint32_t placement, FrameProc skin, FrameRect* area) {
    // SizeQuery may already have made a bar that this pass finds unneeded; it is destroyed here
    // and area is left whole.
    FrameId bar = FrameGetChild(view, childId);
    if (!needed) {
        if (bar) FrameDestroy(bar);
        return 0;
    }
    bar = EnsureBar(view, childId, barStyle, skin);
    // barsShown changes visibility only: a hidden bar still exists, is still placed and still
    // costs its gap.
    FrameShow(bar, rec->barsShown ? 1 : 0);
    FramePlace(bar, placement, area, nullptr);
    FrameRectInset(placement & (kFrameAlignLeft | kFrameAlignRight | kFrameAlignLower | kFrameAlignUpper), area,
                   kBarGap);
    return bar;
}

// Measures the content first as if there were no bars, which decides the bars, and again when the
// bars have changed the room. The calls in between run other frames' code, hence the validity
// checks between the stages.
void Layout(const FrameMsg* msg, CtlViewState* rec, const FrameLayoutRecord* lr) {
    const FrameId view = msg->frame;
    const FrameId content = Content(view);
    if (!content || !lr) return;
    const float w = lr->clientWidth, h = lr->clientHeight;
    const bool horz = (msg->style & kCtlViewStyleHorz) != 0;
    const bool vert = (msg->style & kCtlViewStyleVert) != 0;
    const bool whenNeeded = (msg->style & kCtlViewStyleBarsWhenNeeded) != 0;

    FrameRect area{0, 0, w, h};
    const FrameId extra = Extra(view);
    const bool extraShown = extra && FrameIsShown(extra);
    // Only measures the extra frame: its strip comes out of area, so that available is the room
    // for the content before any bar. The real placing waits until the bars have their places.
    if (extraShown) {
        FrameSize extent{0, 0};
        FramePlaceStack(extra, kPlaceExtra, &area, &extent, nullptr);
    }
    ED_ASSERT(Valid(area), kSource, 300);
    const FrameSize available = SizeOf(area);
    FrameSize hint = available;
    // A direction that can scroll is asked with 0 instead of the real room. With vertical
    // scrolling alone in 300 x 200, the content is asked with 300 x 0.
    if (horz) hint.w = 0;
    if (vert) hint.h = 0;
    FrameSize size = FrameCalcSize(content, hint);

    // Starts over from the whole client area, because the bars are placed first and the extra
    // frame then goes into what they leave.
    area = FrameRect{0, 0, w, h};
    CtlViewLayoutChange change{};
    // The old size and bar states must be read before UpdateBar, which may destroy a bar, and
    // before the new page and range are sent.
    FrameGetGeometry(content, nullptr, &change.oldSize, nullptr, nullptr);
    change.oldHorz = StateOf(HorzBar(view));
    change.oldVert = StateOf(VertBar(view));
    FrameProc skin = nullptr;
    // The address of skin is the reply slot; it stays null, meaning plain bars, unless a procedure
    // above this one writes it.
    FrameSend(view, kCtlViewMsgSkinQuery, 0, reinterpret_cast<intptr_t>(&skin));
    if (!FrameIsValid(view)) return;

    // Both bars are judged on this first measurement. With kCtlViewStyleBarsWhenNeeded a content
    // 500 high in an area of 200 gets a bar because 500 > 200.1; without that style the bar exists
    // at any height.
    const bool needVert = vert && (!whenNeeded || size.h > available.h + kSlack);
    const FrameId vbar = UpdateBar(view, rec, kCtlViewChildVert, needVert, kFrameStyleLayoutParent,
                                   kPlaceVertBar | ((msg->style & kCtlViewStyleVertAtX1) ? kFrameAlignLeft : kFrameAlignRight),
                                   skin, &area);
    // The vertical bar has taken its strip by now, so the horizontal one fills only the width
    // beside it and the corner belongs to the vertical bar.
    const bool needHorz = horz && (!whenNeeded || size.w > available.w + kSlack);
    const FrameId hbar = UpdateBar(view, rec, kCtlViewChildHorz, needHorz,
                                   uint32_t{kFrameStyleLayoutParent} | kCtlScrollStyleHorizontal,
                                   kPlaceHorzBar | ((msg->style & kCtlViewStyleHorzAtY1) ? kFrameAlignLower : kFrameAlignUpper),
                                   skin, &area);
    if (!FrameIsValid(view)) return;
    if (extraShown && FrameIsValid(extra)) FramePlace(extra, kPlaceExtra, &area, nullptr);

    ED_ASSERT(Valid(area), kSource, 310);
    const FrameSize now = SizeOf(area);
    // With less room a wrapped text may need another height, so the content is asked again, with 0
    // in a direction that has a bar. A width of 300 less a bar of 16 and the gap of 4 asks with
    // 280 x 0.
    if (now.w != available.w || now.h != available.h)
        size = FrameCalcSize(content, FrameSize{hbar ? 0.0f : now.w, vbar ? 0.0f : now.h});
    if (!FrameIsValid(view) || !FrameIsValid(content)) return;

    // The page is the visible height in whole units, at least 0. The range ends at the content's
    // height rounded up, so 500.3 gives 501 and the last fraction is covered.
    if (vbar) {
        CtlSend77(vbar, static_cast<intptr_t>(std::lround(std::fmax(now.h, 0.0f))));
        const CtlScrollRange range{0, static_cast<int32_t>(std::ceil(size.h))};
        CtlSend79(vbar, reinterpret_cast<intptr_t>(&range));
    }
    if (hbar) {
        CtlSend77(hbar, static_cast<intptr_t>(std::lround(std::fmax(now.w, 0.0f))));
        const CtlScrollRange range{0, static_cast<int32_t>(std::ceil(size.w))};
        CtlSend79(hbar, reinterpret_cast<intptr_t>(&range));
    }
    const FrameId clip = Clip(view);
    if (clip) FramePlace(clip, kPlaceClip, &area, nullptr);

    const float x = (msg->style & kCtlViewStyleNarrowAtRight) && size.w < now.w ? now.w - size.w : 0.0f;
    // Normally the top edges meet: an area of 200 and a content of 500 give y = -300, so position
    // 0 shows the top. A content of 120 gets y = 80, or 0 with kCtlViewStyleShortAtBottom.
    const float y = (msg->style & kCtlViewStyleShortAtBottom) && size.h < now.h ? 0.0f : now.h - size.h;
    FrameSetRect(content, FramePoint{x, y}, size);
    // Must follow the sends above: the positions are read back from bars that now know the new
    // page and range.
    ApplyOffset(view);

    // The wheel flag follows the bars that are shown, so a view whose bars are hidden or absent
    // gives it up.
    const bool barShown = (vbar && FrameIsShown(vbar)) || (hbar && FrameIsShown(hbar));
    if (barShown) FrameSetMouseFlags(view, kFrameMouseWheel, 0);
    else FrameSetMouseFlags(view, 0, kFrameMouseWheel);

    // Raised only when the content's size differs from before the pass; a change of the bars alone
    // is not reported. It comes last, with no frame touched after it, since a handler may destroy
    // the view.
    if (change.oldSize.w != size.w || change.oldSize.h != size.h) {
        change.newSize = size;
        change.newHorz = StateOf(hbar);
        change.newVert = StateOf(vbar);
        FrameNotify(view, kCtlViewNotifyLayout, reinterpret_cast<intptr_t>(&change), 0);
    }
}

// The content's wanted size with room for the scroll bars the layout will place beside it (a bar
// that always exists, or one the content needs): the content keeps the room it was measured in.
void SizeQuery(const FrameMsg* msg, FrameSizeQuery* q) {
    const FrameId view = msg->frame;
    const FrameId content = Content(view);
    if (!content || !q || !q->answer) return;
    const FrameSize available{q->availableWidth, q->availableHeight};
    FrameSize s = FrameCalcSize(content, available);
    const bool whenNeeded = (msg->style & kCtlViewStyleBarsWhenNeeded) != 0;
    const bool needVert = (msg->style & kCtlViewStyleVert) && (!whenNeeded || s.h > available.h + kSlack);
    const bool needHorz = (msg->style & kCtlViewStyleHorz) && (!whenNeeded || s.w > available.w + kSlack);
    // Example: offered 300 x 200, the content wants 290 x 500 and a vertical bar is 16 wide.
    // room.w is 20, the content is asked again with 280 x 200 and answers perhaps 280 x 520; the
    // sum 300 x 520 is then cut to the offered 300 x 200.
    if (needVert || needHorz) {
        FrameProc skin = nullptr;
        FrameSend(view, kCtlViewMsgSkinQuery, 0, reinterpret_cast<intptr_t>(&skin));
        if (!FrameIsValid(view) || !FrameIsValid(content)) return;
        FrameSize room{0, 0};
        if (needVert) {
            // A bar must exist to be measured, so it is made here already; the next layout pass
            // keeps or destroys it.
            const FrameId bar = EnsureBar(view, kCtlViewChildVert, kFrameStyleLayoutParent, skin);
            room.w = (bar ? FrameCalcSize(bar, FrameSize{0, 0}).w : 0.0f) + kBarGap;
        }
        if (needHorz) {
            const FrameId bar =
                EnsureBar(view, kCtlViewChildHorz, uint32_t{kFrameStyleLayoutParent} | kCtlScrollStyleHorizontal, skin);
            room.h = (bar ? FrameCalcSize(bar, FrameSize{0, 0}).h : 0.0f) + kBarGap;
        }
        if (!FrameIsValid(view) || !FrameIsValid(content)) return;
        // The floor of 1 keeps the request above 0 when the bars need more than the room offered;
        // 0 is what Layout passes for a scrolling direction.
        const FrameSize inner = FrameCalcSize(content, FrameSize{std::fmax(available.w - room.w, 1.0f),
                                                                 std::fmax(available.h - room.h, 1.0f)});
        s = FrameSize{inner.w + room.w, inner.h + room.h};
    }
    if (s.w > available.w) s.w = available.w;
    if (s.h > available.h) s.h = available.h;
    *q->answer = s;
}

// A notification of one of the view's scroll bars, in line steps.
void BarNotice(FrameId view, const CtlViewState* rec, const FrameNotifyRecord* n) {
    const FrameId bar = n->sender;
    const int32_t s = rec->lineStep;
    // Codes 6 and 7 move one line on or back, 8 and 9 a page less one line, so that a line stays
    // in sight: page 200 and step 32 give 168 and -168. Only code 10, which carries a position,
    // moves the content here.
    switch (n->code) {
    case 6: CtlSend75(bar, s); break;
    case 7: CtlSend75(bar, -s); break;
    case 8: CtlSend75(bar, static_cast<int32_t>(CtlGet72(bar)) - s); break;
    case 9: CtlSend75(bar, s - static_cast<int32_t>(CtlGet72(bar))); break;
    case 10:
        CtlSend78(bar, n->wparam);
        if (FrameIsValid(view)) ApplyOffset(view);
        break;
    default: break;
    }
}

void MakeVisible(FrameId view, const FrameRect* r) {
    ED_ASSERT(r != nullptr && r->x1 <= r->x2 && r->y1 <= r->y2, kSource, 400);
    if (!r || r->x1 > r->x2 || r->y1 > r->y2) return;
    if (const FrameId hbar = HorzBar(view)) {
        // Rounded outwards, floor at x1 and ceil at x2, so that a fraction at either edge is
        // included.
        const CtlScrollRange span{static_cast<int32_t>(std::floor(r->x1)), static_cast<int32_t>(std::ceil(r->x2))};
        CtlSend76(hbar, reinterpret_cast<intptr_t>(&span));
    }
    if (!FrameIsValid(view)) return;
    if (const FrameId vbar = VertBar(view)) {
        CtlScrollRange range{0, 0};
        CtlScrollGetRange(vbar, &range);
        // Content y grows upwards but the vertical position counts from the top, so the span is
        // mirrored at the end of the range: with 500, a rectangle from y 100 to 150 becomes 350 to
        // 400, and y2 gives the smaller end.
        const int32_t last = range.last;
        const CtlScrollRange span{last - static_cast<int32_t>(std::ceil(r->y2)), last - static_cast<int32_t>(std::floor(r->y1))};
        CtlSend76(vbar, reinterpret_cast<intptr_t>(&span));
    }
}

// A position for a bar that does not exist is dropped, not kept for later, and an unchanged one
// sends nothing. The bar is set first because ApplyOffset reads the position back from it.
void SetPosition(FrameId view, FrameId bar, intptr_t position) {
    if (!bar || static_cast<int32_t>(CtlGet73(bar)) == static_cast<int32_t>(position)) return;
    CtlSend78(bar, position);
    if (FrameIsValid(view)) ApplyOffset(view);
}

void Attach(const FrameMsg* msg, intptr_t wparam) {
    ED_ASSERT(CtlInstanceEmpty(msg), kSource, 100);
    // Each direction may name one edge at most, as it has a single bar.
    ED_ASSERT((msg->style & kCtlViewStyleVert) != kCtlViewStyleVert, kSource, 101);
    ED_ASSERT((msg->style & kCtlViewStyleHorz) != kCtlViewStyleHorz, kSource, 102);
    void* block = MemAlloc(sizeof(CtlViewState), 0, kSource, 103);
    auto* rec = new (block) CtlViewState();
    rec->frame = msg->frame;
    *msg->instance = reinterpret_cast<uintptr_t>(rec);
    // The record is already in the instance, so messages that reach the view while its children
    // are made find it. The clip has to come before the content, which is created inside it.
    const FrameId clip = FrameCreate(msg->frame, kChildStyle, kCtlViewChildClip, &CtlViewClipProc, 0, nullptr);
    FrameSetScrollOffset(clip, FramePoint{0, 0});
    FrameSetMouseFlags(clip, 0, 0xFFFFFFFFu);
    // wparam points at a word that holds the creation argument; if either is 0 the view starts
    // without content. The definition is read during this call only, so the creator may keep it on
    // the stack.
    const auto* def = wparam ? reinterpret_cast<const CtlFrameDef*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
    if (def) CreateContent(msg->frame, def);
}

// Undoes Attach: the destructor is called by hand because the record was built in place in
// MemAlloc memory, and the cleared instance sends later messages down the path without a record.
void Detach(const FrameMsg* msg) {
    ED_ASSERT(CtlInstanceSet(msg), kSource, 110);
    auto* rec = CtlRecordOf<CtlViewState>(msg);
    if (!rec) return;
    rec->~CtlViewState();
    MemFree(rec);
    *msg->instance = 0;
}

// The view's own messages; true when the code is one of them.
bool ViewMessage(const FrameMsg* msg, CtlViewState* rec, intptr_t wparam, intptr_t lparam) {
    const FrameId view = msg->frame;
    switch (msg->code) {
    case kCtlViewMsgShowExtra: {
        const FrameId extra = Extra(view);
        ED_ASSERT(extra != 0, kSource, 200);
        if (extra) {
            FrameShow(extra, wparam ? 1 : 0);
            if (FrameIsValid(view)) FrameInvalidateLayout(view);
        }
        return true;
    }
    case kCtlViewMsgSetVertPos: SetPosition(view, VertBar(view), wparam); return true;
    case kCtlViewMsgSetHorzPos: SetPosition(view, HorzBar(view), wparam); return true;
    case kCtlViewMsgSetContent: {
        const FrameId clip = Clip(view);
        // The old content goes first because the new one takes the same id under the clip.
        if (clip) FrameDestroyChildren(clip);
        if (FrameIsValid(view)) CreateContent(view, reinterpret_cast<const CtlFrameDef*>(wparam));
        if (FrameIsValid(view)) FrameInvalidateLayout(view);
        return true;
    }
    case kCtlViewMsgSetLineStep: rec->lineStep = static_cast<int32_t>(wparam); return true;
    case kCtlViewMsgSetExtra: {
        // Also the way to remove the extra frame: a null definition destroys it and makes none.
        if (const FrameId extra = Extra(view)) FrameDestroy(extra);
        const auto* def = reinterpret_cast<const CtlFrameDef*>(wparam);
        if (def && FrameIsValid(view)) {
            FrameCreate(view, def->style | kChildStyle, kCtlViewChildExtra, def->proc, def->argument, nullptr);
            if (FrameIsValid(view)) FrameInvalidateLayout(view);
        }
        return true;
    }
    case kCtlViewMsgMakeVisible: MakeVisible(view, reinterpret_cast<const FrameRect*>(wparam)); return true;
    case kCtlViewMsgShowBars:
        // Only noted here; UpdateBar shows or hides the bars in the layout pass this asks for.
        rec->barsShown = wparam ? 1 : 0;
        FrameInvalidateLayout(view);
        return true;
    case kCtlViewMsgGetVertScroll:
    case kCtlViewMsgGetHorzScroll: {
        ED_ASSERT(lparam != 0, kSource, 210);
        if (lparam)
            *reinterpret_cast<CtlScrollState*>(lparam) =
                StateOf(msg->code == kCtlViewMsgGetVertScroll ? VertBar(view) : HorzBar(view));
        return true;
    }
    case kCtlViewMsgGetContent:
    case kCtlViewMsgGetExtra:
        ED_ASSERT(lparam != 0, kSource, 220);
        if (lparam) *reinterpret_cast<uint32_t*>(lparam) = msg->code == kCtlViewMsgGetContent ? Content(view) : Extra(view);
        return true;
    case kCtlViewMsgSkinQuery: return true; // answered by a skin above the view, never here
    default: return false;
    }
}

} // namespace

// Layout, size, wheel, focus and child notices, and the view's own messages, still go on to
// FrameDefaultProc while the view lives; a message for the content returns the content's answer
// directly. The view's own codes stop here, so a view nested as the content has to be addressed
// through CtlViewGetContent.
intptr_t CtlViewProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Attach(msg, wparam); return 0;
    case kFrameMsgDetach: Detach(msg); return 0;
    default: break;
    }
    auto* rec = CtlRecordOf<CtlViewState>(msg);
    if (!rec) return FrameDefaultProc(msg, wparam, lparam);
    const FrameId view = msg->frame;
    switch (msg->code) {
    case kFrameMsgWheel: {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(wparam);
        // The vertical bar has precedence; with a horizontal bar alone the wheel scrolls sideways.
        FrameId bar = VertBar(view);
        if (!bar) bar = HorzBar(view);
        if (mouse && bar) {
            // The wheel amount comes in the button field and only its sign counts: above 0 goes
            // one line step back, otherwise one forward, however large the amount.
            const int32_t amount = static_cast<int32_t>(mouse->button);
            CtlSend75(bar, amount > 0 ? -rec->lineStep : rec->lineStep);
        }
        if (!FrameIsValid(view)) return 0;
        break;
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) break;
        // The content's notices arrive under the clip's id, because CtlViewClipProc has raised
        // them again. Codes below 6 are not passed to the parent here.
        if (n->childId == kCtlViewChildClip && n->code >= 6) FrameNotify(view, n->code, n->wparam, n->lparam);
        else if (n->childId == kCtlViewChildHorz || n->childId == kCtlViewChildVert) BarNotice(view, rec, n);
        if (!FrameIsValid(view)) return 0;
        break;
    }
    case kFrameMsgLayout:
        Layout(msg, rec, reinterpret_cast<const FrameLayoutRecord*>(wparam));
        if (!FrameIsValid(view)) return 0;
        break;
    case kFrameMsgSizeQuery:
        SizeQuery(msg, reinterpret_cast<FrameSizeQuery*>(wparam));
        if (!FrameIsValid(view)) return 0;
        break;
    case kFrameMsgFocus:
        if (const FrameId content = Content(view)) FrameMsgSend(content, kFrameMsgFocus, wparam, lparam);
        if (!FrameIsValid(view)) return 0;
        break;
    default:
        if (msg->code < kCtlMsgFirst) break;
        if (ViewMessage(msg, rec, wparam, lparam)) {
            if (!FrameIsValid(view)) return 0;
            break;
        }
        // Any other control message is the content's.
        if (const FrameId content = Content(view)) return FrameSend(content, msg->code, wparam, lparam);
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t CtlViewClipProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame != 0 && msg->code == kFrameMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // The clip is the content's parent and hears its notices first; without this step they
        // would not reach the view, which raises them once more for its own parent.
        if (n && n->code >= 6) FrameNotify(msg->frame, n->code, n->wparam, n->lparam);
        if (!FrameIsValid(msg->frame)) return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

void CtlViewShowExtra(FrameId frame, uint32_t show) { FrameSend(frame, kCtlViewMsgShowExtra, show, 0); }
void CtlViewSetVertScrollPos(FrameId frame, int32_t position) { FrameSend(frame, kCtlViewMsgSetVertPos, position, 0); }
void CtlViewSetHorzScrollPos(FrameId frame, int32_t position) { FrameSend(frame, kCtlViewMsgSetHorzPos, position, 0); }

// Refuses a null definition, as CtlViewSetExtra does, although the messages themselves take 0 as a
// request to remove the frame.
void CtlViewSetContent(FrameId frame, const CtlFrameDef* def) {
    ED_ASSERT(def != nullptr, kSource, 500);
    if (def) FrameSend(frame, kCtlViewMsgSetContent, reinterpret_cast<intptr_t>(def), 0);
}

void CtlViewSetExtra(FrameId frame, const CtlFrameDef* def) {
    ED_ASSERT(def != nullptr, kSource, 510);
    if (def) FrameSend(frame, kCtlViewMsgSetExtra, reinterpret_cast<intptr_t>(def), 0);
}

void CtlViewSetLineStep(FrameId frame, int32_t step) { FrameSend(frame, kCtlViewMsgSetLineStep, step, 0); }

// The rectangle is passed by address and read while the send runs, so it need not outlive this
// call.
void CtlViewMakeVisible(FrameId frame, const FrameRect* rect) {
    ED_ASSERT(rect != nullptr, kSource, 520);
    if (rect) FrameSend(frame, kCtlViewMsgMakeVisible, reinterpret_cast<intptr_t>(rect), 0);
}

void CtlViewShowScrollBars(FrameId frame, uint32_t show) { FrameSend(frame, kCtlViewMsgShowBars, show, 0); }

// The state is zeroed before the send, so zeros remain when the frame writes no reply.
void CtlViewGetVertScroll(FrameId frame, CtlScrollState* out) {
    ED_ASSERT(out != nullptr, kSource, 530);
    if (!out) return;
    *out = CtlScrollState{0, 0, 0, 0};
    FrameSend(frame, kCtlViewMsgGetVertScroll, 0, reinterpret_cast<intptr_t>(out));
}

void CtlViewGetHorzScroll(FrameId frame, CtlScrollState* out) {
    ED_ASSERT(out != nullptr, kSource, 540);
    if (!out) return;
    *out = CtlScrollState{0, 0, 0, 0};
    FrameSend(frame, kCtlViewMsgGetHorzScroll, 0, reinterpret_cast<intptr_t>(out));
}

FrameId CtlViewGetContent(FrameId frame) {
    uint32_t reply = 0;
    FrameSend(frame, kCtlViewMsgGetContent, 0, reinterpret_cast<intptr_t>(&reply));
    return reply;
}

FrameId CtlViewGetExtra(FrameId frame) {
    uint32_t reply = 0;
    FrameSend(frame, kCtlViewMsgGetExtra, 0, reinterpret_cast<intptr_t>(&reply));
    return reply;
}
