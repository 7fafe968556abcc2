/*
 * Each helper here finds the strip afresh from the picker, going from the picker to its view, to
 * the view's list and to the row, so no frame ids are cached and a missing link ends as 0 or as no
 * action. GmPickerIconsCreate comes first, since it hands the list the two callbacks that measure
 * and place the rows. Rows added later carry their index as child id, which is how highlighting
 * and scrolling reach them. The remaining helpers serve the rows and previews themselves: the
 * doll, the background above it, the selected look and the fade, whose clock the caller owns as a
 * GmPickerFade.
 */
#include "Ui/Social/GmPickerIcons.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Social/GmDoll.h"

#include <algorithm>

namespace {

constexpr uint32_t kViewStyle = 0xA000;
constexpr float kGrow = 4.0f;

// Placing and measuring both ask for a row's size here, so the total width reported is the sum of
// the widths placed.
FrameSize Preferred(FrameId row) {
    return FrameCalcSize(row, FrameSize{0.0f, 0.0f});
}

// Rows left to right, each at its preferred size, along the list's top edge.
void RowsSideBySide(const Array<FrameId>* rows, const FrameSize* client) {
    if (!rows || !client) return;
    float x = 0.0f;
    for (uint32_t i = 0; i < rows->Count(); ++i) {
        const FrameSize s = Preferred((*rows)[i]);
        // y grows upwards: a row 60 high in a client 100 high gets y 40 and touches the top edge.
        // A row taller than the client is held at y 0.
        FrameSetRect((*rows)[i], FramePoint{x, std::max(0.0f, client->h - s.h)}, s);
        x += s.w;
    }
}
// Widths add up and the tallest row sets the height: rows of 40 x 60 and 50 x 55 answer 90 x 60.
// An empty list answers 0 x 0.
void MeasureSideBySide(const Array<FrameId>* rows, FrameSizeQuery* q) {
    if (!rows || !q || !q->answer) return;
    FrameSize total{0.0f, 0.0f};
    for (uint32_t i = 0; i < rows->Count(); ++i) {
        const FrameSize s = Preferred((*rows)[i]);
        total.w += s.w;
        total.h = std::max(total.h, s.h);
    }
    *q->answer = total;
}

} // namespace

FrameId GmPickerIconsCreate(FrameId picker) {
    // This is a local whose address is the creation argument, so it can be read only until this
    // function returns.
    const CtlFrameDef content{0, &CtlFrameListProc, 0};
    const FrameId view =
        FrameCreate(picker, kViewStyle, kGmPickerIconsChild, &CtlViewProc, reinterpret_cast<intptr_t>(&content), L"Icons");
    if (const FrameId list = view ? CtlViewGetContent(view) : 0) {
        FrameSend(list, 82, reinterpret_cast<intptr_t>(&RowsSideBySide), 0);
        FrameSend(list, 83, reinterpret_cast<intptr_t>(&MeasureSideBySide), 0);
    }
    return view;
}

FrameId GmPickerIconsList(FrameId picker) {
    const FrameId view = picker ? FrameGetChild(picker, kGmPickerIconsChild) : 0;
    return view ? CtlViewGetContent(view) : 0;
}

FrameId GmPickerIconsRow(FrameId picker, uint32_t index) {
    const FrameId list = GmPickerIconsList(picker);
    return list ? FrameGetChild(list, index) : 0;
}

void GmPickerIconsClear(FrameId picker) {
    if (const FrameId list = GmPickerIconsList(picker)) FrameSend(list, 70, 0, 0);
}

// The index becomes the row's child id, and GmPickerIconsRow looks the row up by it, so an index
// must not be used twice.
FrameId GmPickerIconsAdd(FrameId picker, uint32_t index, FrameProc proc, intptr_t argument) {
    const FrameId list = GmPickerIconsList(picker);
    return list ? CtlFrameListAddFrame(list, 0x1040, index, proc, argument) : 0;
}

void GmPickerIconsScrollTo(FrameId picker, uint32_t index) {
    const FrameId view = picker ? FrameGetChild(picker, kGmPickerIconsChild) : 0;
    const FrameId row = GmPickerIconsRow(picker, index);
    if (!view || !row) return;
    // The two rectangles are compared directly and the view moves just by the overhang. With the
    // view at 100 to 300, a row at 280 to 340 adds 40 to the position and one at 60 to 120 takes
    // 40 off. The left edge is tested first, so a row that sticks out on both sides is aligned by
    // its left edge.
    const FrameRect r = FrameGetFrameRect(row), v = FrameGetFrameRect(view);
    CtlScrollState s{};
    CtlViewGetHorzScroll(view, &s);
    if (r.x1 < v.x1) CtlViewSetHorzScrollPos(view, s.position - int32_t(v.x1 - r.x1));
    else if (r.x2 > v.x2) CtlViewSetHorzScrollPos(view, s.position + int32_t(r.x2 - v.x2));
}

bool GmPickerIconsRowNotice(const FrameNotifyRecord* n, uint32_t* index, uint32_t* code) {
    // The view passes the list's row notice on as its own code 6, with the row's record behind
    // wparam. On false the out values are left untouched, and either may be null.
    if (!n || n->childId != kGmPickerIconsChild || n->code != 6 || !n->wparam) return false;
    const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
    if (index) *index = row->childId;
    if (code) *code = row->code;
    return true;
}

void GmPickerRowDrawBackground(FrameId row, const FrameDrawRecord* rec, bool selected) {
    if (!rec) return;
    if (!selected) {
        // The two looks lie on different layers, so each answers only the draw pass whose mask has
        // its bit: 0x200 is layer 9, 0x100 further down is layer 8.
        if (rec->layerMask & 0x200) UiSkinNineSlice(row, rec->frame, kGmPickerRowBackground, 32, 32, 9, nullptr);
        return;
    }
    if (!(rec->layerMask & 0x100)) return;
    const FrameRect r = rec->frame;
    UiSkinNineSlice(row, FrameRect{r.x1 - kGrow, r.y1 - kGrow, r.x2 + kGrow, r.y2 + kGrow}, kGmPickerRowBackgroundSelected, 32,
                    32, 8, nullptr);
}

intptr_t GmPickerRowBackgroundProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The instance word holds the selection: 1 selected, 0 not.
    switch (msg->code) {
    case kFrameMsgDrawContent:
        GmPickerRowDrawBackground(msg->frame, reinterpret_cast<const FrameDrawRecord*>(wparam),
                                  msg->instance && *msg->instance);
        break;
    case kGmPickerRowSelect:
        if (msg->instance) *msg->instance = wparam != 0 ? 1 : 0;
        // Drawing reads the instance word, so a change shows only once the frame is drawn again.
        FrameInvalidate(msg->frame);
        return 0;
    default:
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

FrameId GmPickerRowMakeBackground(FrameId row) {
    const FrameId f = FrameCreate(row, 0, kGmPickerRowBackgroundChild, &GmPickerRowBackgroundProc, 0, L"Background");
    if (f) FrameSetMouseFlags(f, 0, 0xFFFFFFFFu);
    return f;
}

// Only the clock restarts here; a doll keeps its present opacity until the first timer step sends
// a new one.
void GmPickerFadeStart(FrameId frame, GmPickerFade& fade) {
    fade.elapsed = 0.0f;
    FrameKillTimer(frame, kGmPickerFadeTimer);
    FrameSetTimer(frame, kGmPickerFadeTimer, kGmPickerFadeStep);
}

void GmPickerFadeStep(FrameId frame, GmPickerFade& fade, const FrameTimerRecord* timer) {
    // The time the timer reports is added, so late steps do not lengthen the fade. Without a
    // positive time one nominal step counts. From 0.98, a step of 0.05 passes the end, is cut to
    // 1.0 and sets no further timer.
    fade.elapsed += timer && timer->accumulated > 0.0f ? timer->accumulated : kGmPickerFadeStep;
    if (fade.elapsed >= kGmPickerFadeDuration) {
        fade.elapsed = kGmPickerFadeDuration;
        FrameKillTimer(frame, kGmPickerFadeTimer);
    } else {
        FrameSetTimer(frame, kGmPickerFadeTimer, kGmPickerFadeStep);
    }
}

void GmPickerDollTint(FrameId doll, uint32_t argb) {
    // The tint takes its bytes as red, green, blue, alpha: 0x80FF4020 becomes {255, 64, 32, 128}.
    const GmDollTint t{{uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)}, 0};
    FrameSend(doll, kGmDollMsgTint, reinterpret_cast<intptr_t>(&t), 0);
}

void GmPickerFillChild(FrameId frame, const FrameLayoutRecord* rec, uint32_t child) {
    if (const FrameId c = rec ? FrameGetChild(frame, child) : 0)
        FrameSetRect(c, FramePoint{0.0f, 0.0f}, FrameSize{rec->clientWidth, rec->clientHeight});
}

void GmPickerIconsHighlight(FrameId picker, int32_t* highlighted, int32_t index) {
    // The sign is tested before the cast, as -1 would otherwise become a huge row index. The new
    // index is stored even if it has no row yet, and a row added later is not lit by that alone.
    if (*highlighted >= 0)
        if (const FrameId old = GmPickerIconsRow(picker, uint32_t(*highlighted))) FrameSend(old, kGmPickerRowSelect, 0, 0);
    *highlighted = index;
    if (index >= 0)
        if (const FrameId row = GmPickerIconsRow(picker, uint32_t(index))) FrameSend(row, kGmPickerRowSelect, 1, 0);
}

FrameId GmPickerMakeDoll(FrameId holder, uint32_t tint, const GmDollInteraction& interaction,
                         const GmDollShowPreset* preset) {
    const FrameId doll = FrameCreate(holder, kGmDollStyleBackdrop, kGmPickerDollChild, &GmDollProc, 0, L"Doll");
    if (!doll) return 0;
    GmPickerDollTint(doll, tint);
    FrameSend(doll, kGmDollMsgInteraction, reinterpret_cast<intptr_t>(&interaction), 0);
    if (preset) FrameSend(doll, kGmDollMsgPreset, reinterpret_cast<intptr_t>(preset), 0);
    return doll;
}

void GmPickerRowLayout(FrameId row, const FrameLayoutRecord* rec) {
    GmPickerFillChild(row, rec, kGmPickerDollChild);
    GmPickerFillChild(row, rec, kGmPickerRowBackgroundChild);
}

void GmPickerRowShowSelected(FrameId row, bool selected, uint32_t tint, uint32_t tintSelected) {
    if (const FrameId doll = FrameGetChild(row, kGmPickerDollChild)) GmPickerDollTint(doll, selected ? tintSelected : tint);
    if (const FrameId background = FrameGetChild(row, kGmPickerRowBackgroundChild))
        FrameSend(background, kGmPickerRowSelect, selected ? 1 : 0, 0);
    FrameInvalidate(row);
}

void GmPickerPreviewFadeStep(FrameId preview, GmPickerFade& fade, const FrameTimerRecord* timer) {
    // The clock advances before the opacity is read, so the last step sends exactly 1.0.
    GmPickerFadeStep(preview, fade, timer);
    if (const FrameId doll = FrameGetChild(preview, kGmPickerDollChild))
        FrameSend(doll, kGmDollMsgOpacity, GmDollFloatArg(fade.Opacity()), 0);
}
