// CtlText: the static text control and its tinted variant.
#include "Engine/Controls/CtlText.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrModel.h"

#include <new>

namespace {

const char kSource[] = "CtlText";

// Holds one text in a single buffer: the source with its terminator first, then, for an encoded
// source, the decoded text behind it. The field shown says where the visible text begins: -1 while
// a decode is awaited, 0 for a literal (the source itself is shown), otherwise the index of the
// decoded text.
class TextRecord {
public:
    TextRecord() { buffer.SetStep(128); }
    // Detach destroys the record through a TextRecord pointer, so the destructor must be virtual
    // for the tinted variant to close its models.
    virtual ~TextRecord() = default;
    virtual void Draw(FrameId frame, const FrameTextArgs& args) {
        FrameAddText(frame, Shown(), &args, nullptr, 6);
    }
    // Call it only when there is a source and shown is not -1; with -1 the pointer would lie
    // before the buffer. The handlers test both first.
    const wchar_t* Shown() const { return buffer.Data() + shown; }
    bool HasSource() const { return buffer.Count() != 0; }
    // Counts up to the first terminator, so a decoded text stored behind the source is not
    // included.
    uint32_t SourceLength() const { return HasSource() ? StrLenW(buffer.Data()) : 0; }
    void SetSource(const wchar_t* text, int32_t start) {
        CtlArraySetText(&buffer, text, StrLenW(text));
        shown = start;
    }

    Array<wchar_t> buffer;
    int32_t shown = -1;
    Color32 color = 0;
    uint32_t effects = 0;
};

// Keeps the handles of the models its last draw produced, so that message 73 can recolour them
// without laying the text out again. The record owns these handles and closes them before the next
// draw and on destruction.
class TintedTextRecord : public TextRecord {
public:
    TintedTextRecord() { models.SetStep(64); }
    ~TintedTextRecord() override { DropModels(); }
    void Draw(FrameId frame, const FrameTextArgs& args) override {
        DropModels();
        FrameAddText(frame, Shown(), &args, &models, 6);
        // Each draw yields new models, so the stored tint has to be applied again here; otherwise
        // a redraw would lose it.
        for (HGrModel m : models) GrModelSetColor(m, &tint);
    }
    void DropModels() {
        for (HGrModel m : models) GrModelClose(m);
        models.Truncate(0);
    }

    Array<HGrModel> models;
    Color32 tint = 0xFFFFFFFFu;
};

uint32_t LayoutFlags(uint32_t style) {
    uint32_t f = 0;
    if (style & kCtlTextStyleCentre) f |= kFrameTextCentre;
    if (style & kCtlTextStyleRight) f |= kFrameTextRight;
    if (style & kCtlTextStyleMiddle) f |= kFrameTextMiddle;
    if (style & kCtlTextStyleBottom) f |= kFrameTextBottom;
    if (style & kCtlTextStyleOneLine) f |= kFrameTextSingleLine;
    return f;
}

// Drawing and measuring both build their arguments here, so the measured size follows the same
// layout flags and effects as the drawn text.
FrameTextArgs Args(const FrameMsg* msg, const TextRecord* rec, FrameRect rect) {
    FrameTextArgs a{};
    a.rect = rect;
    a.layoutFlags = LayoutFlags(msg->style);
    a.style = -1;
    a.effects = rec->effects;
    a.color = rec->color;
    a.maxChars = 0xFFFFFFFFu;
    a.record = nullptr;
    return a;
}

void Attach(const FrameMsg* msg, intptr_t wparam) {
    ED_ASSERT(CtlInstanceEmpty(msg), kSource, 100);
    // The block has the size of the larger, derived record, so one allocation serves whichever
    // variant is constructed in it.
    void* block = MemAlloc(sizeof(TintedTextRecord), 0, kSource, 101);
    TextRecord* rec = (msg->style & kCtlTextStyleTinted) ? new (block) TintedTextRecord() : new (block) TextRecord();
    *msg->instance = reinterpret_cast<uintptr_t>(rec);
    // The argument is the address of a word that holds the text pointer, hence the two steps. If
    // either is null, the control starts with no source and asks for no decode.
    const auto* text = wparam ? reinterpret_cast<const wchar_t*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
    if (text) {
        rec->SetSource(text, -1);
        FrameSetText(msg->frame, text, 0);
    }
    FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
    // Without this subscription the language case below would not be reached, and an encoded text
    // would keep its old decoding.
    FrameSubscribe(msg->frame, kFrameMsgLanguage);
}

void Detach(const FrameMsg* msg) {
    ED_ASSERT(CtlInstanceSet(msg), kSource, 110);
    TextRecord* rec = CtlRecordOf<TextRecord>(msg);
    // The record was built with placement new, so its destructor is called by hand before the
    // memory goes back. Clearing the instance word afterwards makes later messages take the path
    // for a missing record.
    rec->~TextRecord();
    MemFree(rec);
    *msg->instance = 0;
}

} // namespace

intptr_t CtlTextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgTraits) {
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefControlProc;
        return 0;
    }
    if (msg->code == kFrameMsgFirstUse || msg->code == kFrameMsgLastFrame) return 0;
    if (msg->code == kFrameMsgAttach) {
        Attach(msg, wparam);
        return 0;
    }
    if (msg->code == kFrameMsgDetach) {
        Detach(msg);
        return 0;
    }
    TextRecord* rec = CtlRecordOf<TextRecord>(msg);
    // The record exists only between attach and detach; any other message outside that span goes
    // to the default procedure.
    if (!rec) return FrameDefaultProc(msg, wparam, lparam);
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgDrawContent: {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // Layer bit 0x40 is the one the setters below invalidate. Nothing is drawn while a decode
        // is pending.
        if ((d->layerMask & 0x40) && rec->HasSource() && rec->shown != -1)
            rec->Draw(frame, Args(msg, rec, FrameRect{0, 0, d->clientWidth, d->clientHeight}));
        break;
    }
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        // With nothing to show, a one-line control still reports the font height, so its row does
        // not collapse until the text arrives; the other styles report zero height.
        if (!rec->HasSource() || rec->shown == -1) {
            const float h = (msg->style & kCtlTextStyleOneLine) ? FrameGetFontHeight(frame) : 0.0f;
            *q->answer = FrameSize{0.0f, h};
        } else {
            FrameTextArgs a = Args(msg, rec, FrameRect{0, 0, q->availableWidth, q->availableHeight});
            *q->answer = FrameMeasureText(frame, rec->Shown(), &a);
        }
        break;
    }
    case kFrameMsgTextStyle:
        FrameInvalidate(frame);
        FrameInvalidateSize(frame);
        break;
    case kFrameMsgTextReady: {
        const auto* ready = reinterpret_cast<const FrTextReadyRecord*>(wparam);
        // A literal set meanwhile stays: only an encoded source waits for its decoded text.
        if (!rec->HasSource() || rec->shown == 0 || !ready->text) break;
        // The decoded text goes behind the source instead of replacing it, because a language
        // change needs the source again. The returned index is what Shown() adds to the buffer's
        // start.
        rec->shown = static_cast<int32_t>(CtlArrayAppendAfterSource(&rec->buffer, ready->text));
        FrameInvalidateLayers(frame, 0x40);
        FrameInvalidateSize(frame);
        FrameNotify(frame, 6, ready->slot, 0);
        break;
    }
    case kFrameMsgLanguage:
        // Literals (shown 0) do not depend on the language and stay as they are.
        if (rec->HasSource() && rec->shown != 0) {
            const auto* words = reinterpret_cast<const uint32_t*>(wparam);
            // Cuts off the old decoded text but keeps the terminator: a source of 5 characters
            // leaves 6 elements. The control then counts as pending until the new text arrives,
            // and that message does the redraw.
            rec->buffer.Truncate(rec->SourceLength() + 1);
            rec->shown = -1;
            FrameSetText(frame, rec->buffer.Data(), words ? words[1] : 0);
        }
        break;
    case 70: {
        auto* out = reinterpret_cast<Array<wchar_t>*>(lparam);
        ED_ASSERT(out != nullptr, kSource, 200);
        // Copies the source only, without the decoded text behind it. For a literal this is the
        // shown text as well.
        if (rec->HasSource()) CtlArraySetText(out, rec->buffer.Data(), rec->SourceLength());
        else CtlArraySetText(out, L"", 0);
        break;
    }
    case 71:
        ED_ASSERT(lparam != 0, kSource, 210);
        *reinterpret_cast<uint32_t*>(lparam) = rec->color;
        break;
    case 72: {
        auto* out = reinterpret_cast<Array<wchar_t>*>(lparam);
        ED_ASSERT(out != nullptr, kSource, 220);
        if (rec->HasSource() && rec->shown != -1) CtlArraySetText(out, rec->Shown(), StrLenW(rec->Shown()));
        else CtlArraySetText(out, L"", 0);
        break;
    }
    case 73: {
        ED_ASSERT(msg->style & kCtlTextStyleTinted, kSource, 230);
        const auto* tint = reinterpret_cast<const Color32*>(wparam);
        ED_ASSERT(tint != nullptr, kSource, 231);
        // The cast holds only for records that Attach built as tinted, which is why the style is
        // asserted first.
        auto* tinted = static_cast<TintedTextRecord*>(rec);
        if (*tint != tinted->tint) {
            tinted->tint = *tint;
            // Existing models take the new tint directly, so no layer is invalidated; later draws
            // read it from the record.
            for (HGrModel m : tinted->models) GrModelSetColor(m, &tinted->tint);
        }
        break;
    }
    case 74: {
        const auto* color = reinterpret_cast<const Color32*>(wparam);
        ED_ASSERT(color != nullptr, kSource, 240);
        if (*color != rec->color) {
            rec->color = *color;
            // A colour does not alter the measured size, so only the layer is invalidated.
            // Effects, in the next case, are part of the measurement and refresh the size too.
            FrameInvalidateLayers(frame, 0x40);
        }
        break;
    }
    case 75:
        if (static_cast<uint32_t>(wparam) != rec->effects) {
            rec->effects = static_cast<uint32_t>(wparam);
            FrameInvalidateLayers(frame, 0x40);
            FrameInvalidateSize(frame);
        }
        break;
    case 76: {
        const auto* text = reinterpret_cast<const wchar_t*>(wparam);
        ED_ASSERT(text != nullptr, kSource, 260);
        // Marks the text as pending. Redraw and resize follow when the decoded text is delivered.
        rec->SetSource(text, -1);
        FrameSetText(frame, text, 0);
        break;
    }
    case 77: {
        const auto* text = reinterpret_cast<const wchar_t*>(wparam);
        ED_ASSERT(text != nullptr, kSource, 270);
        // Start 0 shows the source itself and also makes the text-ready and language cases leave
        // it alone. As no decode will follow, the redraw and the new size are requested right
        // here.
        rec->SetSource(text, 0);
        FrameInvalidateLayers(frame, 0x40);
        FrameInvalidateSize(frame);
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

void CtlTextGetSource(FrameId frame, Array<wchar_t>* out) {
    ED_ASSERT(out != nullptr, kSource, 300);
    if (!out) return;
    FrameSend(frame, 70, 0, reinterpret_cast<intptr_t>(out));
}

void CtlTextGetText(FrameId frame, Array<wchar_t>* out) {
    ED_ASSERT(out != nullptr, kSource, 310);
    if (!out) return;
    // Emptied before sending, so the caller gets an empty string even if the frame does not
    // answer.
    CtlArraySetText(out, L"", 0);
    FrameSend(frame, 72, 0, reinterpret_cast<intptr_t>(out));
}

void CtlTextSetText(FrameId frame, const wchar_t* encoded) {
    ED_ASSERT(encoded != nullptr, kSource, 320);
    if (!encoded) return;
    FrameSend(frame, 76, reinterpret_cast<intptr_t>(encoded), 0);
}

void CtlTextSetLiteral(FrameId frame, const wchar_t* text) {
    ED_ASSERT(text != nullptr, kSource, 330);
    if (!text) return;
    FrameSend(frame, 77, reinterpret_cast<intptr_t>(text), 0);
}

namespace {
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
// Skips a digit run; its value's order is kept as the significant digits (leading zeros dropped).
const wchar_t* SkipRun(const wchar_t* p, const wchar_t** first, size_t* length) {
    while (*p == L'0' && IsDigit(p[1])) ++p;
    *first = p;
    while (IsDigit(*p)) ++p;
    *length = size_t(p - *first);
    return p;
}
// Relies on SkipRun having dropped leading zeros: then the longer run is the larger number ("10"
// against "9"), and runs of equal length are ordered by their first differing digit. A run of
// zeros keeps one, so "000" equals "0".
int CompareRuns(const wchar_t* a, size_t na, const wchar_t* b, size_t nb) {
    if (na != nb) return na > nb ? 1 : -1;
    for (size_t i = 0; i < na; ++i)
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    return 0;
}
} // namespace

// For "t2" and "t10" the t matches, the runs "2" and "10" give -1, and both names then end, so -1
// is returned. Null counts as an empty name.
int CtlTextCompareNumeric(const wchar_t* a, const wchar_t* b) {
    if (!a) a = L"";
    if (!b) b = L"";
    int remembered = 0; // the order of the last pair of digit runs
    for (;;) {
        if (IsDigit(*a) && IsDigit(*b)) {
            // An earlier pair of runs that differed decides before the next pair is read: "a1b5"
            // sorts before "a2b3" because of 1 and 2.
            if (remembered) return remembered;
            const wchar_t *ra = nullptr, *rb = nullptr;
            size_t na = 0, nb = 0;
            a = SkipRun(a, &ra, &na);
            b = SkipRun(b, &rb, &nb);
            remembered = CompareRuns(ra, na, rb, nb);
            continue;
        }
        // A differing character outranks the remembered runs: "a1c" sorts after "a2b" although 1
        // is less than 2. This line also decides when only one name stands at a digit.
        if (*a != *b) return *a > *b ? 1 : -1;
        // Both names end here, since the characters are equal. The result can be 0 for different
        // spellings, such as "t02" and "t2".
        if (!*a) return remembered;
        ++a;
        ++b;
    }
}
