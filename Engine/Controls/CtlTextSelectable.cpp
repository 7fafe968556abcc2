// CtlTextSelectable: the selectable text.
#include "Engine/Controls/CtlTextSelectable.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"

#include <algorithm>
#include <new>

namespace {

const char kSource[] = "CtlTextSelectable";

// The text array holds the source, its terminator and, once decoded, the decoded text after it.
// start tells the states apart: -1 means nothing decoded yet, 0 means the source itself is shown,
// and above 0 it is the index where the decoded part begins.
struct SelRecord {
    SelRecord() { text.SetStep(128); }
    uint32_t selected = 0;
    uint32_t selectable = 1;
    Array<wchar_t> text;
    int32_t start = -1; // of the decoded text; 0 for a literal
    uint32_t textFlags = 0;
    // -1 means no number label; labelWidth then has no effect on drawing or measuring.
    int32_t labelNumber = -1;
    float labelWidth = 0.0f;

    bool HasText() const { return text.Count() != 0; }
    bool IsCoded() const { return HasText() && start != 0; }
    // Null both for no text and for a coded text still waiting for its decoding, so callers must
    // handle null.
    const wchar_t* Decoded() const { return HasText() && start != -1 ? text.Data() + start : nullptr; }
    // Stops at the first terminator, so decoded text stored behind the source is not counted.
    uint32_t SourceLength() const { return HasText() ? StrLenW(text.Data()) : 0; }
};

// 0x40 is the layer bit that gates DrawTexts, and the size is asked again because Measure depends
// on the same text and label.
void InvalidateTextAndSize(FrameId frame) {
    FrameInvalidateLayers(frame, 0x40);
    FrameInvalidateSize(frame);
}

// With the array empty IsCoded() is false, so a decoding that arrives later is dropped instead of
// bringing the text back.
void Clear(FrameId frame, SelRecord* rec) {
    if (!rec->HasText()) return;
    rec->text.Truncate(0);
    rec->start = -1;
    InvalidateTextAndSize(frame);
}

// Stores the source and asks the frame system to decode it. The result comes back through
// kFrameMsgTextReady, which also does the invalidation, so none is needed here.
void SetCoded(FrameId frame, SelRecord* rec, const wchar_t* coded) {
    if (!coded) {
        Clear(frame, rec);
        return;
    }
    if (rec->HasText() && StrCompareW(rec->text.Data(), coded) == 0) return;
    CtlArraySetText(&rec->text, coded, StrLenW(coded));
    // Reset before the request: an index left from the previous text would point into the wrong
    // place in the new array.
    rec->start = -1;
    FrameSetText(frame, rec->text.Data(), 0);
}

// A literal needs no decoding: start 0 makes Decoded() return the source at once, and the language
// and text ready handlers leave it alone.
void SetLiteral(FrameId frame, SelRecord* rec, const wchar_t* literal) {
    if (!literal) {
        Clear(frame, rec);
        return;
    }
    if (rec->HasText() && StrCompareW(rec->text.Data(), literal) == 0) return;
    CtlArraySetText(&rec->text, literal, StrLenW(literal));
    rec->start = 0;
    InvalidateTextAndSize(frame);
}

void Attach(const FrameMsg* msg, intptr_t wparam) {
    ED_ASSERT(CtlInstanceEmpty(msg), kSource, 100);
    void* block = MemAlloc(sizeof(SelRecord), 0, kSource, 101);
    auto* rec = new (block) SelRecord();
    *msg->instance = reinterpret_cast<uintptr_t>(rec);
    // Copied once at attach, so drawing keeps this flag for the record's lifetime, while Measure
    // gets the style with each query.
    if (msg->style & kCtlSelStyleOneLine) rec->textFlags = kFrameTextSingleLine;
    // wparam is the address of a pointer to the text; either level may be null, and the control
    // then starts without text.
    const auto* text = wparam ? reinterpret_cast<const wchar_t*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
    if (text) SetCoded(msg->frame, rec, text);
    FrameSubscribe(msg->frame, kFrameMsgLanguage);
}

void Detach(const FrameMsg* msg) {
    ED_ASSERT(CtlInstanceSet(msg), kSource, 110);
    auto* rec = CtlRecordOf<SelRecord>(msg);
    // The record was built by placement new in a MemAlloc block, so the destructor must run by
    // hand to release the array before the block is freed.
    rec->~SelRecord();
    MemFree(rec);
    *msg->instance = 0;
}

// Label and text are sent to the frame itself as messages 81 and 80, and the procedure's handler
// for those adds them to the drawing.
void DrawTexts(FrameId frame, const SelRecord* rec, const FrameDrawRecord* d) {
    FrameRect r = d->client;
    if (rec->labelNumber != -1) {
        wchar_t number[21];
        StrPrintfW(number, 21, L"%i", rec->labelNumber);
        // The label is cut at the right edge and the text gets the rest. With x1 = 1, x2 = 31 and
        // labelWidth 20, the label spans 1 to 21 and the text 21 to 31; with labelWidth 50 the
        // label ends at 31 and the text has no width left.
        const FrameRect label{r.x1, r.y1, std::min(r.x2, r.x1 + rec->labelWidth), r.y2};
        FrameSendTextRecord(frame, 81, number, 0xFFFFFFFFu, label, 0, -1, 0, nullptr, nullptr);
        // Handling the message may destroy the frame, and Detach frees rec, so rec must not be
        // read again before this check.
        if (!FrameIsValid(frame)) return;
        r.x1 = label.x2;
    }
    if (const wchar_t* decoded = rec->Decoded())
        FrameSendTextRecord(frame, 80, decoded, 0xFFFFFFFFu, r, rec->textFlags, -1, 0, nullptr, nullptr);
}

void DrawHighlight(FrameId frame, const SelRecord* rec, const FrameDrawRecord* d) {
    if (!(d->layerMask & 0x01) || !rec->selectable) return;
    const bool over = FrameIsMouseOver(frame) != 0;
    // Selected and hovered together have their own colour, so that case is tested first; with
    // neither, nothing is added.
    Color32 colour = 0;
    if (rec->selected && over) colour = kCtlSelHighlightBoth;
    else if (rec->selected) colour = kCtlSelHighlightSelected;
    else if (over) colour = kCtlSelHighlightHover;
    else return;
    HGrMaterial material = GrMaterialCreateSolid(&colour, 0x3E0, 0);
    FrameAddImage(frame, d->frame, material, FramePoint{0.0f, 0.0f}, FramePoint{1.0f, 1.0f}, 0, nullptr);
    GrMaterialClose(material);
}

// Measures the decoded text, then makes room for the label, keeping both results within the
// available size.
FrameSize Measure(FrameId frame, const SelRecord* rec, const FrameSizeQuery* q, uint32_t style) {
    const float F = FrameGetFontHeight(frame);
    FrameSize size{0, 0};
    if (const wchar_t* decoded = rec->Decoded()) {
        FrameTextArgs a{};
        a.rect = FrameRect{0, 0, q->availableWidth, q->availableHeight};
        a.layoutFlags = rec->textFlags;
        a.style = -1;
        a.maxChars = 0xFFFFFFFFu;
        size = FrameMeasureText(frame, decoded, &a);
    } else if (style & kCtlSelStyleOneLine) {
        // With no decoded text yet, a one-line control still claims one font height, so its row
        // does not collapse while it waits.
        size = FrameSize{0, std::min(q->availableHeight, F)};
    }
    if (rec->labelNumber != -1) {
        // For example, text 80 wide plus a label of 20 gives 100, cut to 90 when only 90 is
        // available. The height is raised to one font height so that the number fits beside an
        // empty text.
        size.w = std::min(size.w + rec->labelWidth, q->availableWidth);
        size.h = std::min(std::max(size.h, F), q->availableHeight);
    }
    return size;
}

} // namespace

// Cases that break also pass the message on to FrameDefaultProc; those that return end it here.
// After a notification the frame must be checked, because the receiver may have destroyed it and
// with it rec.
intptr_t CtlTextSelectableProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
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
    // Without a record, before attach or after detach, only default handling is possible, as the
    // cases below use rec unchecked.
    auto* rec = CtlRecordOf<SelRecord>(msg);
    if (!rec) return FrameDefaultProc(msg, wparam, lparam);
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgDrawContent: {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (d->layerMask & 0x40) DrawTexts(frame, rec, d);
        if (!FrameIsValid(frame)) return 0;
        FrameSend(frame, 82, wparam, 0);
        if (!FrameIsValid(frame)) return 0;
        break;
    }
    case kFrameMsgEnabled:
        FrameInvalidateLayers(frame, 0x40);
        // This only notifies. The selected flag is written by messages 70 and 71 alone, so the
        // control stays selected until 70 arrives.
        if (wparam == 0 && rec->selected) {
            FrameNotify(frame, 6, 0, 0);
            if (!FrameIsValid(frame)) return 0;
        }
        break;
    case kFrameMsgNonclientMargins: {
        auto* margins = reinterpret_cast<FrameMargins*>(lparam);
        if (margins) *margins = FrameMargins{1.0f, 0.0f, 1.0f, 2.0f};
        return 0;
    }
    case kFrameMsgMouseDown: {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (rec->selectable && mouse->button == 0) {
            // A press on an unselected control sends 7 and then 8; on a selected one it sends just
            // 8. With the choose-on-release style, 8 waits for the button to come up.
            if (!rec->selected) {
                FrameNotify(frame, 7, 0, 0);
                if (!FrameIsValid(frame)) return 0;
            }
            if (!(msg->style & kCtlSelStyleChooseOnRelease)) {
                FrameNotify(frame, 8, wparam, 0);
                if (!FrameIsValid(frame)) return 0;
            }
        }
        break;
    }
    case kFrameMsgMouseHover:
        // The highlight colour depends on the mouse being over the frame, so entering or leaving
        // needs a redraw.
        if (rec->selectable) FrameInvalidate(frame);
        break;
    case kFrameMsgMouseMove:
        // Testing selected stops the notification from repeating on each move once the receiver
        // has answered with message 71.
        if (rec->selectable && (msg->style & kCtlSelStyleSelectOnHover) && !rec->selected) {
            FrameNotify(frame, 7, 0, 0);
            if (!FrameIsValid(frame)) return 0;
        }
        break;
    case kFrameMsgMouseUp: {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(wparam);
        // The release counts only over the control, so dragging off before letting go cancels the
        // choice.
        if (rec->selectable && (msg->style & kCtlSelStyleChooseOnRelease) && mouse->button == 0 && mouse->over) {
            FrameNotify(frame, 8, wparam, 0);
            if (!FrameIsValid(frame)) return 0;
        }
        break;
    }
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        *q->answer = Measure(frame, rec, q, msg->style);
        break;
    }
    case kFrameMsgTextStyle: InvalidateTextAndSize(frame); break;
    case kFrameMsgTextReady: {
        const auto* ready = reinterpret_cast<const FrTextReadyRecord*>(wparam);
        // A literal set meanwhile stays; a text cleared meanwhile stays cleared.
        if (!rec->IsCoded() || !ready || !ready->text) break;
        // Drops an earlier decoding but keeps the source and its terminator: for a source of 3
        // characters, 4 elements remain. Otherwise repeated replies would pile up behind the
        // source.
        if (rec->start > 0) rec->text.Truncate(rec->SourceLength() + 1);
        rec->start = static_cast<int32_t>(CtlArrayAppendAfterSource(&rec->text, ready->text));
        InvalidateTextAndSize(frame);
        FrameNotify(frame, 9, ready->slot, 0);
        if (!FrameIsValid(frame)) return 0;
        break;
    }
    case kFrameMsgLanguage:
        // Only coded texts depend on the language. The old decoding is cut off and the kept source
        // is sent again, with the second word of the message as the request's slot, or 0 without a
        // record.
        if (rec->IsCoded()) {
            const auto* words = reinterpret_cast<const uint32_t*>(wparam);
            if (rec->start > 0) rec->text.Truncate(rec->SourceLength() + 1);
            rec->start = -1;
            FrameSetText(frame, rec->text.Data(), words ? words[1] : 0);
        }
        break;
    case 70:
        ED_ASSERT(rec->selected, kSource, 200);
        rec->selected = 0;
        FrameInvalidate(frame);
        break;
    case 71:
        ED_ASSERT(!rec->selected && rec->selectable, kSource, 210);
        rec->selected = 1;
        FrameInvalidate(frame);
        break;
    case 72: {
        auto* out = reinterpret_cast<CtlTextSelectableLabel*>(lparam);
        ED_ASSERT(out != nullptr, kSource, 220);
        if (out) *out = CtlTextSelectableLabel{rec->labelNumber, rec->labelWidth};
        break;
    }
    // Both flags are read the same way: 73 answers selectable, 74 selected.
    case 73:
    case 74:
        ED_ASSERT(lparam != 0, kSource, 230);
        if (lparam) *reinterpret_cast<uint32_t*>(lparam) = msg->code == 73 ? rec->selectable : rec->selected;
        break;
    case 75: {
        auto* out = reinterpret_cast<Array<wchar_t>*>(lparam);
        ED_ASSERT(out != nullptr, kSource, 240);
        if (!out) break;
        // The reply is the shown text, not the source; a coded text still being decoded reads as
        // empty.
        const wchar_t* decoded = rec->Decoded();
        CtlArraySetText(out, decoded ? decoded : L"", decoded ? StrLenW(decoded) : 0);
        break;
    }
    case 76: {
        const auto* label = reinterpret_cast<const CtlTextSelectableLabel*>(wparam);
        ED_ASSERT(label != nullptr, kSource, 250);
        if (!label) break;
        if (label->number != rec->labelNumber || label->width != rec->labelWidth) {
            rec->labelNumber = label->number;
            rec->labelWidth = label->width;
            InvalidateTextAndSize(frame);
        }
        break;
    }
    case 77: {
        // Reduced to 0 or 1 so that a different nonzero argument does not count as a change.
        const uint32_t selectable = wparam ? 1 : 0;
        if (selectable != rec->selectable) {
            rec->selectable = selectable;
            FrameInvalidate(frame);
            if (!selectable && rec->selected) {
                FrameNotify(frame, 6, 0, 0);
                if (!FrameIsValid(frame)) return 0;
            }
        }
        break;
    }
    case 78: SetCoded(frame, rec, reinterpret_cast<const wchar_t*>(wparam)); break;
    case 79: SetLiteral(frame, rec, reinterpret_cast<const wchar_t*>(wparam)); break;
    case 80:
    case 81: {
        const auto* r = reinterpret_cast<const FrameTextDrawRecord*>(wparam);
        if (!r) return 0;
        // Number label and text share this handler, so both take the disabled colour together.
        const Color32 colour = FrameIsEnabled(frame) ? 0 : kCtlSelTextDisabled;
        const FrameTextArgs a{r->rect, r->layoutFlags, r->style, r->effects, colour, r->maxChars, r->record};
        FrameAddText(frame, r->text, &a, r->models, 6);
        return 0;
    }
    case 82: DrawHighlight(frame, rec, reinterpret_cast<const FrameDrawRecord*>(wparam)); return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Returns 1 only when a sorts after b by the numeric comparison; equal texts and the reverse order
// both give 0.
uint32_t CtlTextSelectableCompare(FrameId a, FrameId b) {
    Array<wchar_t> ta, tb;
    CtlGetText75(a, &ta);
    CtlGetText75(b, &tb);
    const wchar_t* pa = ta.Count() ? ta.Data() : L"";
    const wchar_t* pb = tb.Count() ? tb.Data() : L"";
    return StrCompareNumeric(pa, pb) == 1 ? 1 : 0;
}

void CtlGetText75(FrameId frame, Array<wchar_t>* out) {
    ED_ASSERT(out != nullptr, kSource, 300);
    if (!out) return;
    // Emptied first, so a frame that does not answer message 75 leaves an empty array rather than
    // old content.
    out->Truncate(0);
    FrameSend(frame, 75, 0, reinterpret_cast<intptr_t>(out));
}

// The pair lives on the stack for the length of the send; the handler of 76 copies its values.
// Number -1 removes the label.
void CtlSendPair76(FrameId frame, int32_t number, float width) {
    const CtlTextSelectableLabel label{number, width};
    FrameSend(frame, 76, reinterpret_cast<intptr_t>(&label), 0);
}
