// CtlBtn: the button control.
#include "Engine/Controls/CtlBtn.h"

#include "Base/rtl/Char.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlTest.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"

#include <algorithm>
#include <new>

namespace {

// Runs one button as a frame procedure: CtlBtnProc takes every message, keeps the button's state
// in a BtnRecord hung on the frame's instance word, and passes most messages on to the control
// base afterwards. Mouse, keyboard and message 70 all lead to Click, which changes the checked
// state and notifies. Label text arrives in two steps: SetLabel stores the encoded source, and the
// text-ready message later appends the decoded text and registers its hot key. A notification can
// destroy the frame and with it the record, so code that runs after one must first check that the
// frame is still valid.
const char kSource[] = "CtlBtn";

// Bits of BtnRecord::state. kHidden is the off phase of the blinking label; it hides the text
// only, while image and face stay.
enum : uint32_t {
    kChecked = 1,
    kHidden = 2,
    kPressed = 4,
};

// The label buffer holds the source text with its terminator and, once decoded, the decoded text
// behind it. Attach builds the record with placement new, so Detach has to run the destructor by
// hand.
struct BtnRecord {
    BtnRecord() { label.SetStep(128); }
    uint32_t state = 0;
    Array<wchar_t> label;
    // Offset of the visible text in label: -1 means nothing to show yet, 0 a literal that is shown
    // as it stands, and a larger value the start of the decoded text. A source of 5 characters
    // puts the decoded text at 6.
    int32_t shown = -1;
    // A duplicate handle owned by this record; message 75 and Detach close it.
    HFrameImageList list = HFrameImageList::None;
    uint32_t cell = 0;
    // Blink period in seconds; 0 means the label does not blink.
    float period = 0.0f;

    bool HasLabel() const { return label.Count() != 0; }
    // StrLenW stops at the first terminator, so this measures the source alone even when decoded
    // text follows it.
    uint32_t SourceLength() const { return HasLabel() ? StrLenW(label.Data()) : 0; }
    const wchar_t* Shown() const { return HasLabel() && shown != -1 ? label.Data() + shown : nullptr; }
};

HandleRecord* AsHandle(HFrameImageList list) {
    return reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(list));
}

// Only toggle and radio buttons have a check mark, and the no-mark style takes it away from them
// too.
bool HasMark(uint32_t style) {
    return (style & (kCtlBtnStyleToggle | kCtlBtnStyleRadio)) != 0 && !(style & kCtlBtnStyleNoMark);
}

// Asks through message 80, so a skin can answer. The metrics start at zero and stay so without an
// answer, which gives a mark of no size and no gap.
CtlBtnMarkMetrics MarkMetrics(FrameId frame) {
    CtlBtnMarkMetrics m{0.0f, 0.0f, 0.0f};
    FrameSend(frame, 80, 0, reinterpret_cast<intptr_t>(&m));
    return m;
}

// Works from the text shown at the moment of the call. Removal must therefore come before label or
// shown changes, or the old key could no longer be found and would stay registered.
void LabelHotKeys(FrameId frame, const BtnRecord* rec, bool add) {
    const uint32_t key = CtlBtnLabelHotKey(rec->Shown());
    if (key == 0) return;
    // Each key is registered twice, plain and with Alt at first priority; add and remove share
    // this list so that they stay matched.
    for (uint32_t flags : {0u, kFrameHotKeyFirst | kFrameHotKeyAlt}) {
        if (add) FrameHotKeyAdd(frame, key, flags);
        else FrameHotKeyRemove(frame, key, flags);
    }
}

// The keys that press the button, focused or as its hot keys: Enter, keypad Enter and Space,
// Escape for the cancel button, and the label's key. Others (Tab among them) go on to the base.
bool IsClickKey(const FrameMsg* msg, const BtnRecord* rec, const FrameKeyMsg* key) {
    if (!key) return false;
    switch (key->code) {
    case kCtlKeyEnter:
    case kCtlKeyPadEnter:
    case kCtlKeySpace: return true;
    case kCtlKeyEscape: return (msg->style & kCtlBtnStyleCancel) != 0;
    default: break;
    }
    // This covers the label's key when it arrives as an ordinary key press.
    const uint32_t label = CtlBtnLabelHotKey(rec->Shown());
    return label != 0 && key->code == label;
}

// Drops the old hot key, then replaces the whole buffer, decoded text included. It adds no new
// key: an encoded label has no readable text yet, so the text-ready case adds it, and message 78
// does so for a literal.
void SetLabel(FrameId frame, BtnRecord* rec, const wchar_t* text, int32_t shown) {
    LabelHotKeys(frame, rec, false);
    CtlArraySetText(&rec->label, text, StrLenW(text));
    rec->shown = shown;
}

// A disabled button cannot become pressed, but a release is accepted even then, so a button
// disabled during a press does not stay down. Redraw and layout are requested only on a real
// change.
void SetPressed(FrameId frame, BtnRecord* rec, bool pressed) {
    if (pressed && !FrameIsEnabled(frame)) return;
    const uint32_t old = rec->state;
    rec->state = pressed ? (rec->state | kPressed) : (rec->state & ~kPressed);
    if (old != rec->state) {
        FrameInvalidate(frame);
        FrameInvalidateLayout(frame);
    }
}

bool IsButton(FrameId frame) { return FrameHasProc(frame, &CtlBtnProc) != 0; }

// Unchecks the other radio buttons of the group. A group starts at a button with the group style
// and runs to the next such button or to a sibling that is no button. With A (group), B, C, D
// (group), a click on C clears B and A and stops before D.
void ClearGroup(FrameId frame, uint32_t style) {
    const FrameId parent = FrameGetParent(frame);
    // A button that starts its group has no members before it, so the backward walk is skipped.
    if (!(style & kCtlBtnStyleGroup)) {
        for (FrameId s = FrameGetRelative(parent, kFrameRelPrevChild, frame); s != 0;
             s = FrameGetRelative(parent, kFrameRelPrevChild, s)) {
            if (!IsButton(s)) break;
            const uint32_t st = FrameGetStyle(s);
            // Message 71 clears the mark without a notification, so the parent hears nothing about
            // the buttons that lose it.
            if (st & kCtlBtnStyleRadio) FrameSend(s, 71, 0, 0);
            // Tested after the clearing, because the group's first button still belongs to it; the
            // forward walk tests first, because there the style marks the next group.
            if (st & kCtlBtnStyleGroup) break;
        }
    }
    for (FrameId s = FrameGetRelative(parent, kFrameRelNextChild, frame); s != 0;
         s = FrameGetRelative(parent, kFrameRelNextChild, s)) {
        if (!IsButton(s)) break;
        const uint32_t st = FrameGetStyle(s);
        if (st & kCtlBtnStyleGroup) break;
        if (st & kCtlBtnStyleRadio) FrameSend(s, 71, 0, 0);
    }
}

// Reports 7 or 8 for a changed mark first, and 6 for the click last. Callers must check the frame
// afterwards, since the last notification may also have destroyed it.
void Click(const FrameMsg* msg, BtnRecord* rec) {
    const FrameId frame = msg->frame;
    if (!FrameIsEnabled(frame)) return;
    const uint32_t style = FrameGetStyle(frame);
    if (style & kCtlBtnStyleToggle) {
        rec->state ^= kChecked;
        FrameInvalidate(frame);
        FrameInvalidateLayout(frame);
        FrameNotify(frame, (rec->state & kChecked) ? 7 : 8, 0, 0);
        if (!FrameIsValid(frame)) return;
    } else if (style & kCtlBtnStyleRadio) {
        // A radio button that is already checked stays checked and sends no 7, but the group is
        // still cleared and the click still reported.
        if (!(rec->state & kChecked)) {
            rec->state |= kChecked;
            FrameInvalidate(frame);
            FrameInvalidateLayout(frame);
            FrameNotify(frame, 7, 0, 0);
            if (!FrameIsValid(frame)) return;
        }
        // The group is cleared after notification 7, so a parent handling 7 can still see the
        // previous button checked.
        ClearGroup(frame, style);
        if (!FrameIsValid(frame)) return;
    }
    FrameNotify(frame, 6, 0, 0);
}

void Attach(const FrameMsg* msg, intptr_t wparam) {
    ED_ASSERT(CtlInstanceEmpty(msg), kSource, 100);
    auto* rec = new (MemAlloc(sizeof(BtnRecord), MemAllocZero, kSource, 101)) BtnRecord();
    *msg->instance = reinterpret_cast<uintptr_t>(rec);
    const FrameId frame = msg->frame;
    // wparam points to a word that holds the creation argument; both the pointer and the word may
    // be zero, and then the button starts without a label.
    const auto* text = wparam ? reinterpret_cast<const wchar_t*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
    if (text) {
        // The label is stored before decoding is requested, because the text-ready case ignores a
        // button whose label is empty.
        SetLabel(frame, rec, text, -1);
        FrameSetText(frame, text, 0);
    }
    FrameSubscribe(frame, kFrameMsgLanguage);
    const uint32_t style = msg->style;
    if (style & kCtlBtnStyleEnterKeys)
        for (uint32_t key : {kCtlKeyEnter, kCtlKeyPadEnter, kCtlKeySpace}) FrameHotKeyAdd(frame, key, 0);
    // Enter is registered at first priority for the default button, whereas Space gets no priority
    // flag.
    if (style & kCtlBtnStyleDefault) {
        FrameHotKeyAdd(frame, kCtlKeyEnter, kFrameHotKeyFirst);
        FrameHotKeyAdd(frame, kCtlKeyPadEnter, kFrameHotKeyFirst);
        FrameHotKeyAdd(frame, kCtlKeySpace, 0);
    }
    if (style & kCtlBtnStyleCancel) FrameHotKeyAdd(frame, kCtlKeyEscape, kFrameHotKeyFirst);
}

// Closes the duplicated image list, destroys the record and clears the instance word, so that no
// pointer to freed memory stays on the frame.
void Detach(const FrameMsg* msg) {
    ED_ASSERT(CtlInstanceSet(msg), kSource, 110);
    BtnRecord* rec = CtlRecordOf<BtnRecord>(msg);
    if (rec->list != HFrameImageList::None) HandleClose(AsHandle(rec->list));
    rec->~BtnRecord();
    MemFree(rec);
    *msg->instance = 0;
}

void DrawFace(const FrameMsg* msg, const BtnRecord* rec, const FrameDrawElementRecord* element) {
    Color32 colour = kCtlBtnFaceNormal;
    // Checked or pressed wins over hover, so a checked button keeps its active colour under the
    // mouse.
    if (rec->state & (kChecked | kPressed)) colour = kCtlBtnFaceActive;
    else if (FrameIsMouseOver(msg->frame)) colour = kCtlBtnFaceHover;
    const FrameRect& r = element->rect;
    HGrMaterial material = GrMaterialCreateSolid(&colour, 0x3E0, 0);
    // The face is inset by one unit on each side of the element's rectangle.
    FrameAddImage(msg->frame, FrameRect{r.x1 + 1.0f, r.y1 + 1.0f, r.x2 - 1.0f, r.y2 - 1.0f}, material,
                  FramePoint{1.0f, 1.0f}, FramePoint{0.0f, 0.0f}, element->layer, element->out);
    GrMaterialClose(material);
}

// Puts the image or mark on layer 4 and the label on layer 6. layerMask has one bit per layer, so
// 0x10 and 0x40 select them.
void Draw(const FrameMsg* msg, BtnRecord* rec, const FrameDrawRecord* d) {
    const FrameId frame = msg->frame;
    const float w = d->clientWidth, h = d->clientHeight;
    const bool mark = HasMark(msg->style);
    const CtlBtnMarkMetrics m = MarkMetrics(frame);
    // The metrics query runs other procedures, so the frame is checked before anything is drawn.
    if (!FrameIsValid(frame)) return;
    FrameRect image{0, 0, 0, 0};
    if (rec->list != HFrameImageList::None) {
        float cell[2] = {0, 0};
        FrameImageListGetCellSize(rec->list, cell);
        // Placed at the left edge and centred vertically: a client height of 30 and a cell height
        // of 16 give 7 to 23. An image list takes the place of the check mark.
        image = FrameRect{0, h / 2 - cell[1] / 2, cell[0], h / 2 + cell[1] / 2};
    } else if (mark) {
        image = FrameRect{0, h / 2 - m.height / 2, m.width, h / 2 + m.height / 2};
    }
    if (d->layerMask & 0x10) {
        if (rec->list != HFrameImageList::None) FrameAddImageListCell(frame, image, rec->list, rec->cell, 4, nullptr);
        else if (mark) FrameDrawElement(frame, 1, 0, image, 4, nullptr);
    }
    const wchar_t* label = rec->Shown();
    if ((d->layerMask & 0x40) && label) {
        const FrameRect r{image.x2 - image.x1 + (mark ? m.gap : 0.0f), 0, w, h};
        // The text goes out as message 79 to the button itself, so a skin may draw it; otherwise
        // the case for 79 below does. The last argument carries the blink phase. Text beside a
        // mark starts at the left, other text is centred.
        FrameSendTextRecord(frame, 79, label, 0xFFFFFFFFu, r, mark ? uint32_t{kFrameTextMiddle} : uint32_t{kFrameTextMiddle | kFrameTextCentre},
                            -1, 2, nullptr, nullptr, (rec->state & kHidden) ? 1 : 0);
    }
}

// Measures the label, or without one the image cell, or else a square of the font height. The
// minimum width is applied before the mark's room is added: text 40 by 16 with factor 6 becomes 96
// wide, and a mark of 14 with gap 4 makes it 114.
FrameSize Measure(const FrameMsg* msg, const BtnRecord* rec, const FrameSizeQuery* q) {
    const FrameId frame = msg->frame;
    const bool mark = HasMark(msg->style);
    const CtlBtnMarkMetrics m = mark ? MarkMetrics(frame) : CtlBtnMarkMetrics{0, 0, 0};
    const float offset = mark ? m.width + m.gap : 0.0f;
    FrameSize size{0, 0};
    const wchar_t* label = rec->Shown();
    if (!label) {
        if (rec->list != HFrameImageList::None) {
            float cell[2] = {0, 0};
            FrameImageListGetCellSize(rec->list, cell);
            size = FrameSize{cell[0], cell[1]};
        } else {
            const float fh = FrameGetFontHeight(frame);
            size = FrameSize{fh, fh};
        }
    } else {
        FrameTextArgs a{};
        a.rect = FrameRect{offset, 0, q->availableWidth, q->availableHeight};
        a.layoutFlags = mark ? 0u : uint32_t{kFrameTextSingleLine};
        a.style = -1;
        a.effects = 0;
        a.maxChars = 0xFFFFFFFFu;
        size = FrameMeasureText(frame, label, &a);
    }
    float k = 1.0f;
    switch (msg->style & kCtlBtnStyleWidthMask) {
    case 0x100000: k = 3.0f; break;
    case 0x200000: k = 4.5f; break;
    case 0x300000: k = 6.0f; break;
    default: break;
    }
    // With the default factor of 1 the button is at least as wide as it is high.
    size.w = std::max(size.w, k * size.h);
    if (mark) {
        size.w += offset;
        size.h = std::max(size.h, m.height);
    }
    return size;
}

} // namespace

// The first underscore decides: "S_ave" gives 'A'. If a character other than a letter or digit
// follows, the search ends with 0 and later underscores are not tried.
uint32_t CtlBtnLabelHotKey(const wchar_t* label) {
    if (!label) return 0;
    for (const wchar_t* p = label; *p; ++p) {
        if (*p != L'_') continue;
        const uint32_t c = CharToUpperAscii(static_cast<uint32_t>(p[1]));
        if (c == 0) return 0;
        if ((c >= '0' && c <= '9') || CharIsLetter(c)) return c;
        return 0;
    }
    return 0;
}

intptr_t CtlBtnProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // These messages are answered before the record is fetched, since it exists only between
    // attach and detach.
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
    BtnRecord* rec = CtlRecordOf<BtnRecord>(msg);
    if (!rec) return FrameDefaultProc(msg, wparam, lparam);
    const FrameId frame = msg->frame;
    // A case that breaks goes on to the base procedure; one that returns 0 ends the message here.
    // After Click a destroyed frame must return at once, because rec is gone and the base would
    // get a dead frame.
    switch (msg->code) {
    case kFrameMsgDrawElement: {
        const auto* element = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (element && element->element == 0) {
            DrawFace(msg, rec, element);
            return 0;
        }
        break;
    }
    case kFrameMsgDrawContent: Draw(msg, rec, reinterpret_cast<const FrameDrawRecord*>(wparam)); break;
    case kFrameMsgEnabled:
    case kFrameMsgFocus:
    case kFrameMsgShown:
    case kFrameMsgMouseHover: FrameInvalidate(frame); break;
    case kFrameMsgNonclientMargins: {
        auto* margins = reinterpret_cast<FrameMargins*>(lparam);
        if (margins) *margins = FrameMargins{4.0f, 4.0f, 4.0f, 4.0f};
        return 0;
    }
    case kFrameMsgKeyDown:
        if (IsClickKey(msg, rec, reinterpret_cast<const FrameKeyMsg*>(wparam))) {
            Click(msg, rec);
            if (!FrameIsValid(frame)) return 0;
        }
        break;
    case kFrameMsgMouseDown: {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (mouse->button == 0 && FrameIsEnabled(frame)) {
            SetPressed(frame, rec, true);
            if (msg->style & kCtlBtnStyleClickOnDown) {
                Click(msg, rec);
                if (!FrameIsValid(frame)) return 0;
            }
        }
        break;
    }
    case kFrameMsgMouseMove: {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(wparam);
        // While the first button is held, the pressed look follows the pointer: dragging off
        // releases it, dragging back presses it again.
        if (mouse->pressed & 1) SetPressed(frame, rec, mouse->over != 0);
        break;
    }
    case kFrameMsgMouseUp: {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(wparam);
        // A release counts only if the press is still on; dragging off has cleared it, so letting
        // go outside clicks nothing.
        if (mouse->button == 0 && (rec->state & kPressed)) {
            SetPressed(frame, rec, false);
            // A click-on-down button has already clicked at the press and must not click a second
            // time.
            if (mouse->over && !(msg->style & kCtlBtnStyleClickOnDown)) {
                Click(msg, rec);
                if (!FrameIsValid(frame)) return 0;
            }
        }
        break;
    }
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        *q->answer = Measure(msg, rec, q);
        break;
    }
    case kFrameMsgTextStyle:
        // 0x50 is layers 4 and 6 together, the image and the label.
        FrameInvalidateLayers(frame, 0x50);
        FrameInvalidateSize(frame);
        break;
    case kFrameMsgTextReady: {
        const auto* ready = reinterpret_cast<const FrTextReadyRecord*>(wparam);
        // A literal label set meanwhile stays: only an encoded label waits for its text.
        if (!rec->HasLabel() || rec->shown == 0 || !ready->text) break;
        LabelHotKeys(frame, rec, false);
        // Appending cuts off any earlier decoded text first, so repeated answers do not pile up.
        rec->shown = static_cast<int32_t>(CtlArrayAppendAfterSource(&rec->label, ready->text));
        FrameInvalidateLayers(frame, 0x40);
        FrameInvalidateSize(frame);
        LabelHotKeys(frame, rec, true);
        break;
    }
    case kFrameMsgTimer: {
        const auto* timer = reinterpret_cast<const FrameTimerRecord*>(wparam);
        // A tick that arrives after blinking has stopped finds a period of 0 and is ignored.
        if (timer && timer->id == 0 && rec->period > 0.0f) {
            rec->state ^= kHidden;
            // Armed again at every tick with the stored period, so a period changed while blinking
            // takes effect from the next tick.
            FrameSetTimer(frame, 0, rec->period);
            FrameInvalidateLayers(frame, 0x40);
        }
        break;
    }
    case kFrameMsgLanguage:
        // Only an encoded label is decoded anew; a literal stays. The buffer is cut back to the
        // source, and no label is drawn until the new text arrives.
        if (rec->HasLabel() && rec->shown != 0) {
            LabelHotKeys(frame, rec, false);
            rec->label.Truncate(rec->SourceLength() + 1);
            rec->shown = -1;
            FrameSetText(frame, rec->label.Data(), 0);
        }
        break;
    case 70:
        // A click message is ignored while the mouse holds the button down.
        if (!(rec->state & kPressed)) {
            Click(msg, rec);
            if (!FrameIsValid(frame)) return 0;
        }
        break;
    case 71: {
        const uint32_t old = rec->state;
        rec->state = wparam ? (rec->state | kChecked) : (rec->state & ~kChecked);
        if (old != rec->state) {
            FrameInvalidate(frame);
            FrameInvalidateLayout(frame);
        }
        break;
    }
    case 72:
        ED_ASSERT(lparam != 0, kSource, 200);
        *reinterpret_cast<uint32_t*>(lparam) = rec->state & kChecked;
        break;
    case 73:
        ED_ASSERT(lparam != 0, kSource, 210);
        *reinterpret_cast<uint32_t*>(lparam) = (rec->state & kPressed) ? 1 : 0;
        break;
    case 74:
        rec->cell = static_cast<uint32_t>(wparam);
        FrameInvalidateLayers(frame, 0x10);
        break;
    case 75: {
        const auto list = static_cast<HFrameImageList>(static_cast<uintptr_t>(wparam));
        if (rec->list != HFrameImageList::None) HandleClose(AsHandle(rec->list));
        // The button keeps its own duplicate, so the caller remains the owner of the handle it
        // sent.
        rec->list = list != HFrameImageList::None
                        ? static_cast<HFrameImageList>(reinterpret_cast<uintptr_t>(HandleDuplicate(AsHandle(list))))
                        : HFrameImageList::None;
        FrameInvalidateLayers(frame, 0x10);
        FrameInvalidateSize(frame);
        break;
    }
    case 76: {
        const auto* text = reinterpret_cast<const wchar_t*>(wparam);
        ED_ASSERT(text != nullptr, kSource, 260);
        SetLabel(frame, rec, text, -1);
        FrameSetText(frame, text, 0);
        break;
    }
    case 77: {
        const auto* period = reinterpret_cast<const float*>(wparam);
        const bool start = period && rec->period == 0.0f;
        const bool stop = !period && rec->period != 0.0f;
        // Starting hides the label at once; the first tick shows it again. A new period during
        // blinking neither restarts the timer nor changes the phase.
        if (start) {
            rec->state ^= kHidden;
            FrameSetTimer(frame, 0, *period);
        } else if (stop) {
            // Stopping always leaves the label shown, whatever the phase was.
            rec->state &= ~kHidden;
            FrameKillTimer(frame, 0);
        }
        rec->period = period ? *period : 0.0f;
        FrameInvalidateLayers(frame, 0x40);
        break;
    }
    case 78: {
        const auto* text = reinterpret_cast<const wchar_t*>(wparam);
        ED_ASSERT(text != nullptr, kSource, 280);
        // Offset 0 makes the buffer itself the visible text, so its hot key can be registered
        // right away.
        SetLabel(frame, rec, text, 0);
        FrameInvalidateLayers(frame, 0x40);
        FrameInvalidateSize(frame);
        LabelHotKeys(frame, rec, true);
        break;
    }
    case 79: {
        const auto* r = reinterpret_cast<const FrameTextDrawRecord*>(wparam);
        // Bit 0 of extra is the hidden phase that Draw passed on; nothing is drawn then.
        if (!r || (r->extra & 1)) return 0;
        Color32 colour = kCtlBtnTextNormal;
        // Disabled wins over hover.
        if (!FrameIsEnabled(frame)) colour = kCtlBtnTextDisabled;
        else if (FrameIsMouseOver(frame)) colour = kCtlBtnTextHover;
        const FrameTextArgs a{r->rect, r->layoutFlags, r->style, r->effects, colour, r->maxChars, r->record};
        FrameAddText(frame, r->text, &a, r->models, 6);
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

void CtlBtnSetText(FrameId frame, const wchar_t* encoded) {
    ED_ASSERT(frame != 0 && encoded != nullptr, kSource, 300);
    // Repeats the asserted condition so that a null is not sent even if execution goes on after
    // the assert.
    if (!frame || !encoded) return;
    FrameSend(frame, 76, reinterpret_cast<intptr_t>(encoded), 0);
}

void CtlBtnSetLiteral(FrameId frame, const wchar_t* text) {
    ED_ASSERT(frame != 0 && text != nullptr, kSource, 310);
    if (!frame || !text) return;
    FrameSend(frame, 78, reinterpret_cast<intptr_t>(text), 0);
}
