// UiTip: see UiTip.h.
#include "Ui/UiTip.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <algorithm>

namespace {

// Fills a tooltip frame with one marked-up text child, either from a ready text or from a source
// object that writes it. Attach puts a TipRecord in the frame's instance word and creates the
// child, a size query measures that child, and detach destroys the source and frees the record.
// With a source, the broadcasts it names are subscribed at attach; when they arrive the source
// decides whether its text is fetched again. Handled messages still go on to the default
// procedure.
constexpr const char* kSource = "UiTip";

struct TipRecord {
    FrameId frame;
    IUiTipSource* source;
};

// An empty text leaves the tooltip empty; a text that is not a coded text (a source's text may
// come from the servers) is logged and shown as nothing.
void SetText(FrameId child, const wchar_t* text) {
    if (!text || !*text) return;
    if (!TextIsValid(text)) {
        LogPrintfA(2, "UiTip: a tooltip text that is not a coded text is not shown");
        return;
    }
    CtlTextMlSetText(child, text);
}

FrameId CreateText(FrameId frame, const wchar_t* text) {
    const FrameId child = FrameCreate(frame, 0x280, 0, &CtlTextMlProc, 0, nullptr);
    FrameSetMouseFlags(child, 0, 0xFFFFFFFFu);
    SetText(child, text);
    return child;
}

void AnswerSize(const FrameMsg* msg, intptr_t wparam) {
    const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
    const FrameId child = FrameGetChild(msg->frame, 0);
    if (!q || !q->answer || !child) return;
    // The text wraps at the smaller of the style's limit and the room offered: a narrow tooltip
    // offered 500 measures at 200, offered 150 at 150.
    const float width = std::min(UiTipWidthLimit(msg->style), q->availableWidth);
    *q->answer = FrameCalcSize(child, FrameSize{width, q->availableHeight});
}

TipRecord* RecordOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<TipRecord*>(*msg->instance) : nullptr;
}

void FreeRecord(const FrameMsg* msg) {
    TipRecord* rec = RecordOf(msg);
    if (!rec) return;
    // Flag 1 makes the source free itself. This must come before MemFree, as the record holds the
    // pointer to it.
    if (rec->source) rec->source->Destroy(1);
    MemFree(rec);
    *msg->instance = 0;
}

TipRecord* NewRecord(const FrameMsg* msg) {
    // The zeroed memory leaves source null. Text tooltips keep it so, and FreeRecord tests for it.
    auto* rec = static_cast<TipRecord*>(MemAlloc(sizeof(TipRecord), MemAllocZero, kSource, 120));
    rec->frame = msg->frame;
    *msg->instance = reinterpret_cast<uintptr_t>(rec);
    return rec;
}

} // namespace

float UiTipWidthLimit(uint32_t style) {
    // Narrow is tested first, so a style with both flags (0x3000) gives 200.
    if (style & kUiTipNarrow) return 200.0f;
    if (style & kUiTipWide) return 600.0f;
    return 400.0f;
}

intptr_t UiTipTextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: UseStandardTooltip(reinterpret_cast<FrameProcTraits*>(wparam)); break;
    case kFrameMsgAttach: {
        // The creation argument points to a word that holds the block's address, hence the two
        // steps to reach the text.
        const auto* argument = reinterpret_cast<const intptr_t*>(wparam);
        const auto* text = argument ? reinterpret_cast<const wchar_t*>(*argument) : nullptr;
        ED_ASSERT(text != nullptr, kSource, 100);
        NewRecord(msg);
        CreateText(msg->frame, text);
        break;
    }
    case kFrameMsgDetach: FreeRecord(msg); break;
    case kFrameMsgSizeQuery: AnswerSize(msg, wparam); break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiTipObjectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: UseStandardTooltip(reinterpret_cast<FrameProcTraits*>(wparam)); break;
    // Listed here to keep them out of the default branch, so they are not passed to the source.
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: break;
    case kFrameMsgAttach: {
        const auto* argument = reinterpret_cast<const intptr_t*>(wparam);
        const void* block = argument ? reinterpret_cast<const void*>(*argument) : nullptr;
        ED_ASSERT(block != nullptr, kSource, 110);
        UiTipSourceFactory factory = nullptr;
        if (block) factory = *static_cast<const UiTipSourceFactory*>(block);
        ED_ASSERT(factory != nullptr, kSource, 111);
        TipRecord* rec = NewRecord(msg);
        // The factory gets the whole block, not just its first word, so that it can read its own
        // data behind the factory pointer.
        rec->source = factory(block);
        ED_ASSERT(rec->source != nullptr, kSource, 112);
        const wchar_t* text = rec->source->GetText();
        CreateText(msg->frame, text);
        Array<uint32_t> codes;
        codes.SetStep(64);
        rec->source->GetCodes(&codes);
        // Each broadcast named here comes back to this procedure and lands in the default branch
        // below.
        for (uint32_t i = 0; i < codes.Count(); ++i) FrameSubscribe(msg->frame, codes[i]);
        break;
    }
    case kFrameMsgDetach: FreeRecord(msg); break;
    case kFrameMsgSizeQuery: AnswerSize(msg, wparam); break;
    default: {
        TipRecord* rec = RecordOf(msg);
        // Without a record there is no source to ask. A non-zero answer asks for a new text, which
        // goes into the existing child.
        if (rec && rec->source && rec->source->OnMessage(msg->code, wparam, lparam)) {
            const FrameId child = FrameGetChild(msg->frame, 0);
            const wchar_t* text = rec->source->GetText();
            if (child) SetText(child, text);
        }
        break;
    }
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
