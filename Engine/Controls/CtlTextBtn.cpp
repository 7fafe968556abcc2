// CtlTextBtn: the text button.
#include "Engine/Controls/CtlTextBtn.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrModel.h"

#include <algorithm>
#include <new>

namespace {

const char kSource[] = "CtlTextBtn";

// State of one button. The text array holds the source and, for an encoded text, the decoded form
// behind it; shown is -1 while that is awaited, 0 for a literal and otherwise the index of the
// decoded text. The pressed bit links a press to its release, whether by key or mouse.
struct TextBtnRecord {
    TextBtnRecord() {
        text.SetStep(128);
        models.SetStep(64);
    }
    uint32_t state = 0; // bit 0: pressed
    Array<wchar_t> text;
    int32_t shown = -1;
    Color32 normal = kCtlTextBtnNormal;
    Color32 hover = kCtlTextBtnHover;
    uint32_t format = kCtlTextBtnFormat;
    Array<HGrModel> models;
    // Used only for models kept under the keep-models style; it is separate from the normal and
    // hover text colours.
    Color32 modelColor = 0;

    // Null means there is nothing to show yet, either because no text was given or because its
    // decode is pending. Callers test for null instead of looking at shown.
    const wchar_t* Shown() const { return text.Count() != 0 && shown != -1 ? text.Data() + shown : nullptr; }
    uint32_t SourceLength() const { return text.Count() != 0 ? StrLenW(text.Data()) : 0; }
    // The record owns these handles but has no destructor that closes them, so this must run
    // before the record is destroyed or the list is refilled.
    void DropModels() {
        for (HGrModel m : models) GrModelClose(m);
        models.Truncate(0);
    }
};

bool IsActivationKey(uint32_t code) {
    return code == kCtlKeyEnter || code == kCtlKeySpace || code == kCtlKeyPadEnter;
}

// Shared by creation and message 79. It sets shown to -1 before requesting the decode, so the text
// that comes back is accepted by the text-ready case.
void SetEncoded(FrameId frame, TextBtnRecord* rec, const wchar_t* text) {
    CtlArraySetText(&rec->text, text, StrLenW(text));
    rec->shown = -1;
    FrameSetText(frame, rec->text.Data(), 0);
}

void Attach(const FrameMsg* msg, intptr_t wparam) {
    ED_ASSERT(CtlInstanceEmpty(msg), kSource, 100);
    void* block = MemAlloc(sizeof(TextBtnRecord), 0, kSource, 101);
    auto* rec = new (block) TextBtnRecord();
    *msg->instance = reinterpret_cast<uintptr_t>(rec);
    // The argument is the address of a word holding the text pointer; a null at either level
    // creates a button without text.
    const auto* text = wparam ? reinterpret_cast<const wchar_t*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
    if (text) SetEncoded(msg->frame, rec, text);
    FrameSubscribe(msg->frame, kFrameMsgLanguage);
    FrameSetStdCursor(msg->frame, 1);
}

void Detach(const FrameMsg* msg) {
    ED_ASSERT(CtlInstanceSet(msg), kSource, 110);
    auto* rec = CtlRecordOf<TextBtnRecord>(msg);
    // The handles must be closed while the list still exists, hence before the destructor call.
    rec->DropModels();
    rec->~TextBtnRecord();
    MemFree(rec);
    *msg->instance = 0;
}

FrameTextArgs Args(const TextBtnRecord* rec, FrameRect rect, uint32_t layout, Color32 colour) {
    FrameTextArgs a{};
    a.rect = rect;
    a.layoutFlags = layout;
    a.style = -1;
    a.effects = rec->format;
    a.color = colour;
    a.maxChars = 0xFFFFFFFFu;
    a.record = nullptr;
    return a;
}

void Draw(const FrameMsg* msg, TextBtnRecord* rec, const FrameDrawRecord* d) {
    const wchar_t* shown = rec->Shown();
    if (!(d->layerMask & 0x40) || !shown) return;
    const FrameId frame = msg->frame;
    // The colour is picked at draw time from the mouse position, which is why the hover message
    // has to invalidate the frame.
    const Color32 colour = FrameIsMouseOver(frame) ? rec->hover : rec->normal;
    const FrameTextArgs a = Args(rec, d->client, kFrameTextMiddle, colour);
    if (msg->style & kCtlTextBtnStyleKeepModels) {
        // Closes the models of the previous draw before the list is filled again. The new ones
        // then receive modelColor, so a colour set by message 78 survives redraws.
        rec->DropModels();
        FrameAddText(frame, shown, &a, &rec->models, 6);
        for (HGrModel m : rec->models) GrModelSetColor(m, &rec->modelColor);
    } else {
        FrameAddText(frame, shown, &a, nullptr, 6);
    }
}

// The listener may destroy the frame, and the record with it, during this notification. Callers
// therefore either return at once or check FrameIsValid before going on. The flag is nonzero only
// for a double click in on-press mode.
void Activate(FrameId frame, intptr_t flag) { FrameNotify(frame, 6, 0, flag); }

} // namespace

intptr_t CtlTextBtnProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefControlProc;
        // These lifecycle messages are answered before the record is looked up, since it exists
        // only between attach and detach.
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Attach(msg, wparam); return 0;
    case kFrameMsgDetach: Detach(msg); return 0;
    default: break;
    }
    auto* rec = CtlRecordOf<TextBtnRecord>(msg);
    if (!rec) return FrameDefaultProc(msg, wparam, lparam);
    const FrameId frame = msg->frame;
    const bool onPress = (msg->style & kCtlTextBtnStyleOnPress) != 0;
    switch (msg->code) {
    case kFrameMsgDrawContent: Draw(msg, rec, reinterpret_cast<const FrameDrawRecord*>(wparam)); break;
    case kFrameMsgKeyDown: {
        const auto* key = reinterpret_cast<const FrameKeyMsg*>(wparam);
        if (key && IsActivationKey(key->code)) {
            // The bit is set before notifying because the record may be gone afterwards. Returning
            // here also keeps activation keys from the default procedure.
            rec->state |= 1;
            if (onPress) Activate(frame, 0);
            return 0;
        }
        break;
    }
    case kFrameMsgFocus: FrameInvalidate(frame); break;
    case kFrameMsgKeyUp: {
        const auto* key = reinterpret_cast<const FrameKeyMsg*>(wparam);
        // Needs the pressed bit, so releasing a key whose press this button did not record does
        // nothing. The bit is cleared first, as Activate may end the record's life.
        if (key && IsActivationKey(key->code) && (rec->state & 1)) {
            rec->state &= ~1u;
            if (!onPress) Activate(frame, 0);
            if (!FrameIsValid(frame)) return 0;
        }
        break;
    }
    case kFrameMsgMouseDown: {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (mouse->button == 0) {
            rec->state |= 1;
            if (onPress) {
                // On-press buttons fire here and pass on the double-click bit; the others wait for
                // the release.
                Activate(frame, mouse->doubleClick & 1);
                if (!FrameIsValid(frame)) return 0;
            }
        }
        break;
    }
    case kFrameMsgMouseHover:
        FrameInvalidate(frame);
        // Tells the parent 1 when wparam is nonzero and 0 otherwise. The redraw is requested
        // beforehand, because the frame may not outlive the notification.
        FrameNotify(frame, 7, wparam ? 1 : 0, 0);
        if (!FrameIsValid(frame)) return 0;
        break;
    case kFrameMsgMouseMove: {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(wparam);
        // While button 0 is held, the pressed bit follows the pointer: dragging off clears it and
        // dragging back sets it again. A release outside therefore does not activate.
        if (mouse->pressed & 1) rec->state = mouse->over ? (rec->state | 1) : (rec->state & ~1u);
        break;
    }
    case kFrameMsgMouseUp: {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (mouse->button == 0 && (rec->state & 1)) {
            rec->state &= ~1u;
            // On-press buttons have already fired on the way down, so here they only lose their
            // pressed bit.
            if (mouse->over && !onPress) {
                Activate(frame, 0);
                if (!FrameIsValid(frame)) return 0;
            }
        }
        break;
    }
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        const wchar_t* shown = rec->Shown();
        // A button whose text is not yet available asks for no space; the text-ready case requests
        // a new measurement.
        if (!shown) {
            *q->answer = FrameSize{0, 0};
        } else {
            // Layout flags and colour are passed as 0 because only the size is wanted; the format
            // still goes in, since Args takes it from the record.
            const FrameTextArgs a = Args(rec, FrameRect{0, 0, q->availableWidth, q->availableHeight}, 0, 0);
            *q->answer = FrameMeasureText(frame, shown, &a);
        }
        break;
    }
    case kFrameMsgTextStyle:
        FrameInvalidate(frame);
        FrameInvalidateSize(frame);
        break;
    case kFrameMsgTextReady: {
        const auto* ready = reinterpret_cast<const FrTextReadyRecord*>(wparam);
        // A literal set meanwhile stays: only an encoded text waits for its decoded form.
        if (rec->text.Count() == 0 || rec->shown == 0 || !ready || !ready->text) break;
        // Stored behind the source, which remains at the front for decoding again in another
        // language.
        rec->shown = static_cast<int32_t>(CtlArrayAppendAfterSource(&rec->text, ready->text));
        FrameInvalidate(frame);
        FrameInvalidateSize(frame);
        FrameNotify(frame, 8, ready->slot, 0);
        if (!FrameIsValid(frame)) return 0;
        break;
    }
    case kFrameMsgLanguage:
        // Literals keep their text. For an encoded one, the old decoded form is cut off behind the
        // source's terminator (a 7-character source leaves 8 elements) and a new decode is
        // requested.
        if (rec->text.Count() != 0 && rec->shown != 0) {
            const auto* words = reinterpret_cast<const uint32_t*>(wparam);
            rec->text.Truncate(rec->SourceLength() + 1);
            rec->shown = -1;
            FrameSetText(frame, rec->text.Data(), words ? words[1] : 0);
        }
        break;
    case 70:
        // Activates from code, but not while a press is in progress. The pressed bit is left
        // untouched, so no release is needed afterwards.
        if (!(rec->state & 1)) {
            Activate(frame, 0);
            if (!FrameIsValid(frame)) return 0;
        }
        break;
    case 71:
    case 72:
        ED_ASSERT(lparam != 0, kSource, 200);
        if (lparam) *reinterpret_cast<Color32*>(lparam) = msg->code == 71 ? rec->normal : rec->hover;
        break;
    case 73: {
        const auto* out = reinterpret_cast<const CtlTextBtnTextBuffer*>(wparam);
        ED_ASSERT(out != nullptr && out->buffer != nullptr, kSource, 210);
        // The size is the buffer's capacity handed to StrCopyW; with 0 nothing is written at all.
        // While no text can be shown, the buffer receives an empty string.
        if (!out || !out->buffer || out->size == 0) break;
        const wchar_t* shown = rec->Shown();
        StrCopyW(out->buffer, shown ? shown : L"", out->size);
        break;
    }
    case 74: {
        ED_ASSERT(lparam != 0, kSource, 220);
        const wchar_t* shown = rec->Shown();
        if (lparam) *reinterpret_cast<uint32_t*>(lparam) = shown ? StrLenW(shown) : 0;
        break;
    }
    case 75:
    case 77: {
        const auto* colour = reinterpret_cast<const Color32*>(wparam);
        ED_ASSERT(colour != nullptr, kSource, 230);
        if (!colour) break;
        (msg->code == 75 ? rec->normal : rec->hover) = *colour;
        FrameInvalidate(frame);
        break;
    }
    case 76: {
        const auto* format = reinterpret_cast<const uint32_t*>(wparam);
        ED_ASSERT(format != nullptr, kSource, 240);
        if (!format) break;
        rec->format = *format;
        FrameInvalidate(frame);
        // The format takes part in measuring as well as drawing, so unlike a colour change it also
        // refreshes the size.
        FrameInvalidateSize(frame);
        break;
    }
    case 78: {
        const auto* colour = reinterpret_cast<const Color32*>(wparam);
        ED_ASSERT(colour != nullptr, kSource, 250);
        if (!colour) break;
        rec->modelColor = *colour;
        // Recolours the models already kept, if there are any, and leaves the value in the record
        // for those of the next draw.
        for (HGrModel m : rec->models) GrModelSetColor(m, &rec->modelColor);
        break;
    }
    case 79: {
        // Takes the address of a text pointer, as the creation argument does, not the text itself.
        const auto* const* text = reinterpret_cast<const wchar_t* const*>(wparam);
        ED_ASSERT(text != nullptr && *text != nullptr, kSource, 260);
        if (!text || !*text) break;
        SetEncoded(frame, rec, *text);
        break;
    }
    case 80: {
        const auto* literal = reinterpret_cast<const CtlTextBtnLiteral*>(wparam);
        ED_ASSERT(literal != nullptr && literal->text != nullptr, kSource, 270);
        if (!literal || !literal->text) break;
        // Stores at most maxChars characters: "Cancel" with a limit of 3 becomes "Can". A limit
        // beyond the text's length has no effect.
        CtlArraySetText(&rec->text, literal->text, std::min(StrLenW(literal->text), literal->maxChars));
        rec->shown = 0;
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

void CtlTextBtnSetText(FrameId frame, const wchar_t* encoded) {
    ED_ASSERT(encoded != nullptr, kSource, 300);
    if (!encoded) return;
    // Sends the address of the local parameter, because message 79 expects a pointer to the text
    // pointer.
    FrameSend(frame, 79, reinterpret_cast<intptr_t>(&encoded), 0);
}

void CtlTextBtnSetLiteral(FrameId frame, const wchar_t* text, uint32_t maxChars) {
    ED_ASSERT(text != nullptr, kSource, 310);
    if (!text) return;
    const CtlTextBtnLiteral rec{text, maxChars};
    FrameSend(frame, 80, reinterpret_cast<intptr_t>(&rec), 0);
}

void CtlTextBtnGetText(FrameId frame, wchar_t* buffer, uint32_t size) {
    ED_ASSERT(buffer != nullptr, kSource, 320);
    if (!buffer) return;
    // Only this small description lives on the stack; the handler writes through it into the
    // caller's buffer.
    const CtlTextBtnTextBuffer rec{buffer, size};
    FrameSend(frame, 73, reinterpret_cast<intptr_t>(&rec), 0);
}

void CtlTextBtnSetFormat(FrameId frame, uint32_t format) { FrameSend(frame, 76, reinterpret_cast<intptr_t>(&format), 0); }
