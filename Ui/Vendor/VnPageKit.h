// VnPageKit: small helpers the account and guild vendor pages share for their children: buttons,
// text lines, enabling and showing children by id, the row of buttons along a page's bottom,
// and the pending-answer words of the transaction notifications.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace vnkit {

inline FrameId Child(FrameId page, uint32_t id) { return page ? FrameGetChild(page, id) : 0; }

inline void Enable(FrameId page, uint32_t id, bool on) {
    if (const FrameId f = Child(page, id)) FrameEnable(f, on ? 1 : 0);
}

inline void Show(FrameId page, uint32_t id, bool on) {
    if (const FrameId f = Child(page, id)) FrameShow(f, on ? 1 : 0);
}

inline FrameId Button(FrameId page, uint32_t id, uint32_t style, TextId text, const wchar_t* name = nullptr) {
    return FrameCreate(page, style, id, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(text)), name);
}

inline void Colour(FrameId text, Color32 colour) {
    if (text) FrameSend(text, 74, reinterpret_cast<intptr_t>(&colour), 0);
}

// A one-line text control showing `text` (coded).
inline FrameId Text(FrameId page, uint32_t id, uint32_t style, const wchar_t* coded, const wchar_t* name = nullptr) {
    const FrameId f = FrameCreate(page, style, id, &CtlTextProc, 0, name);
    if (f && coded) CtlTextSetText(f, coded);
    return f;
}

// A marked-up text showing `coded`.
inline FrameId TextMl(FrameId page, uint32_t id, uint32_t style, const wchar_t* coded, const wchar_t* name = nullptr) {
    const FrameId f = FrameCreate(page, style, id, &CtlTextMlProc, 0, name);
    if (f && coded) CtlTextMlSetText(f, coded);
    return f;
}

// Places the shown buttons `ids` side by side along the bottom, right to left in the order
// given, each at most `widest` wide; answers the row's height.
inline float BottomButtons(FrameId page, float width, float widest, std::initializer_list<uint32_t> ids) {
    float x = width, height = 0;
    for (uint32_t id : ids) {
        const FrameId b = Child(page, id);
        if (!b || !FrameIsShown(b)) continue;
        FrameSize s = FrameCalcSize(b, FrameSize{0, 0});
        s.w = std::min(s.w, widest);
        x -= s.w;
        FrameSetRect(b, FramePoint{std::max(0.0f, x), 0}, s);
        height = std::max(height, s.h);
    }
    return height;
}

// Places child `id` full width with its top at `top` (y grows upwards); answers the new top.
inline float StackDown(FrameId page, uint32_t id, float width, float top) {
    const FrameId f = Child(page, id);
    if (!f || !FrameIsShown(f)) return top;
    const FrameSize s = FrameCalcSize(f, FrameSize{width, 0});
    FrameSetRect(f, FramePoint{0, std::max(0.0f, top - s.h)}, FrameSize{width, s.h});
    return top - s.h;
}

// Places the `count` children from id `first` side by side at their preferred sizes, hanging
// from `top` (y grows upwards); answers the new top, below the tallest.
inline float ButtonRowDown(FrameId page, uint32_t first, uint32_t count, float top) {
    float row = 0;
    for (uint32_t b = 0; b < count; ++b) {
        const FrameId button = Child(page, first + b);
        if (!button) continue;
        const FrameSize s = FrameCalcSize(button, FrameSize{0, 0});
        FrameSetRect(button, FramePoint{float(b) * s.w, std::max(0.0f, top - s.h)}, s);
        row = std::max(row, s.h);
    }
    return top - row;
}

// Places the shown children `ids` full width, one above the other from `bottom` up in the order
// given; answers the new bottom.
inline float StackUp(FrameId page, std::initializer_list<uint32_t> ids, float width, float bottom) {
    for (uint32_t id : ids) {
        const FrameId f = Child(page, id);
        if (!f || !FrameIsShown(f)) continue;
        const FrameSize s = FrameCalcSize(f, FrameSize{width, 0});
        FrameSetRect(f, FramePoint{0, bottom}, FrameSize{width, s.h});
        bottom += s.h;
    }
    return bottom;
}

// The width a page answers a size query with: its own, never more than the window offers.
inline float PageWidth(const FrameSizeQuery& q, float own) {
    return q.availableWidth > 0 ? std::min(q.availableWidth, own) : own;
}

// The height child `id` takes at `width` while it shows; 0 when it is absent or hidden.
inline float ShownHeight(FrameId page, uint32_t id, float width) {
    const FrameId c = Child(page, id);
    return c && FrameIsShown(c) ? FrameCalcSize(c, FrameSize{width, 0}).h : 0.0f;
}

// The height of the tallest of the shown children `ids` at their preferred sizes (a row of
// buttons).
inline float TallestShown(FrameId page, std::initializer_list<uint32_t> ids) {
    float h = 0;
    for (uint32_t id : ids) h = std::max(h, ShownHeight(page, id, 0));
    return h;
}

// The words of a transaction answer (0x100000B3 {kind, error}, 0x100000B8 {kind}), or null.
inline const uint32_t* Words(intptr_t wparam) { return reinterpret_cast<const uint32_t*>(wparam); }

} // namespace vnkit
