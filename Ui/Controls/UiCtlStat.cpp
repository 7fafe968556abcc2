// UiCtlStat: see UiCtlStat.h.
#include "Ui/Controls/UiCtlStat.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"

#include <algorithm>
#include <new>

namespace {

// Runs one line of a statistics panel as a frame with two children, the label with id 0 and the
// value with id 1. Attaching allocates the record and creates both; layout and the size query
// share Arrange, so measuring follows the same order as placing. Messages 70 to 72 only rewrite a
// child's text. The value child has its own procedure over the static text, which pushes the box
// procedure onto the same frame once the text is set up.
constexpr const char* kSource = "UiCtlStat";

constexpr Color32 kLabelColour = 0xFFFFEAB8u; // bytes 184, 234, 255, 255
constexpr Color32 kValueColour = 0xFFF0F0F0u; // bytes 240, 240, 240, 255

// Places (or, with extent, stacks) the value at x2 and the label beside it.
void Arrange(FrameId frame, FrameRect area, FrameSize* extent) {
    // The value is handled first in both branches: the two calls share the area by address, and
    // the label goes beside what the value took.
    const FrameId value = FrameGetChild(frame, 1);
    const FrameId label = FrameGetChild(frame, 0);
    if (extent) {
        if (value) FramePlaceStack(value, 0x8A, &area, extent, nullptr);
        // The gap of 5 units enters only the measured extent; the placing branch has no such step.
        FrameRectInsetTrack(kFrameAlignRight, &area, 5.0f, extent);
        if (label) FramePlaceStack(label, 0x86, &area, extent, nullptr);
        return;
    }
    if (value) FramePlace(value, 0x8A, &area, nullptr);
    if (label) FramePlace(label, 0x86, &area, nullptr);
}

} // namespace

intptr_t UiStatProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits:
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        // The word must be empty, since the record stored here is the one that detach deletes.
        ED_ASSERT(msg->instance != nullptr && *msg->instance == 0, kSource, 100);
        auto* stat = new (MemAlloc(sizeof(UiStat), 0, kSource, 102)) UiStat{frame};
        *msg->instance = reinterpret_cast<uintptr_t>(stat);
        const FrameId label = FrameCreate(frame, 0x80300, 0, &CtlTextProc, 0, nullptr);
        if (label) {
            FrameSend(label, 74, reinterpret_cast<intptr_t>(&kLabelColour), 0);
            FrameSetMouseFlags(label, 0, 0xFFFFFFFFu);
        }
        const FrameId value = FrameCreate(frame, 0x300, 1, &UiStatValueProc, 0, nullptr);
        if (value) FrameSetMouseFlags(value, 0, 0xFFFFFFFFu);
        // Attach and detach go on to the default procedure after their own work, unlike the
        // messages that return 0.
        break;
    }
    case kFrameMsgDetach: FrameInstanceDelete<UiStat>(msg); break;
    case kFrameMsgNonclientMargins:
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = FrameMargins{0, 2.0f, 0, 2.0f};
        return 0;
    case kFrameMsgLayout: {
        const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        if (l) Arrange(frame, FrameRect{0, 0, l->clientWidth, l->clientHeight}, nullptr);
        return 0;
    }
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (!q || !q->answer) return 0;
        // Starts at zero and is grown by the stacking calls, so a missing child adds no size of
        // its own.
        FrameSize extent{0, 0};
        Arrange(frame, FrameRect{0, 0, q->availableWidth, q->availableHeight}, &extent);
        *q->answer = extent;
        return 0;
    }
    case 70:
    case 71: {
        const auto* text = reinterpret_cast<const wchar_t*>(wparam);
        ED_ASSERT(text != nullptr, kSource, 101);
        const FrameId child = FrameGetChild(frame, msg->code == 70 ? 0 : 1);
        if (child) CtlTextSetText(child, text);
        return 0;
    }
    case 72: {
        // The magnitude is taken unsigned, so the most negative number has one as well.
        const int32_t n = static_cast<int32_t>(wparam);
        // For -5 the unsigned subtraction gives 5; for -2147483648 it gives 2147483648, which a
        // signed negation could not hold. The sign itself is carried by the choice of text id
        // below.
        const uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
        const FrameId value = FrameGetChild(frame, 1);
        if (value)
            CtlTextSetText(value, TextEncodeParams(n < 0 ? kUiStatTextNegative : kUiStatTextPositive, kTextParamNum1,
                                                   magnitude, kTextParamEnd));
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiStatValueProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: {
        auto* t = reinterpret_cast<FrameProcTraits*>(wparam);
        *t->baseProc = &CtlTextProc;
        // The bits are added to the style, so whatever the creator asked for stays set.
        if (t->style) *t->style |= 0xA4000u;
        return 0;
    }
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        // The base text handles the attach first, so that it is ready for the colour and the other
        // setting sent to it next.
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        FrameSend(msg->frame, 74, reinterpret_cast<intptr_t>(&kValueColour), 0);
        FrameSend(msg->frame, 75, 64, 0);
        FramePushProc(msg->frame, &UiStatBoxProc, 0);
        return result;
    }
    case kFrameMsgSizeQuery: {
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        // The base has already measured the text, and only the width is raised: 12 becomes 23,
        // while 40 stays 40.
        if (q && q->answer) q->answer->w = std::max(q->answer->w, kUiStatMinBoxWidth);
        return result;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiStatBoxProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The skin answers first because the margin change below adjusts its result: a bottom margin
    // of 6 would become 4. Every other message passes through with the skin's answer.
    const intptr_t result = UiPanelSkinProc(msg, wparam, lparam);
    if (msg->code == kFrameMsgNonclientMargins)
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) m->bottom -= 2.0f;
    return result;
}
