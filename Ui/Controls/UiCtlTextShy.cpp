// UiCtlTextShy: see UiCtlTextShy.h.
#include "Ui/Controls/UiCtlTextShy.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"

#include <new>

namespace {

// Fades a static text when the mouse enters a watched sibling frame and restores it when the mouse
// leaves. Attaching stores a record in the instance word and subscribes to mouse-frame messages;
// message 78 chooses the sibling. Both paths compare inside before with inside after, and start a
// fade only when the two differ.
constexpr const char* kSource = "UiCtlTextShy";

// Id 0 names no frame (the start value), so that a text of child id 0 never watches itself.
FrameId Watched(const UiShyText* shy, uint32_t id) {
    if (id == 0) return 0;
    const FrameId parent = FrameGetParent(shy->frame);
    ED_ASSERT(parent != 0, kSource, 101);
    return parent ? FrameGetChild(parent, id) : 0;
}

bool Inside(FrameId watched, FrameId frame) {
    // The validity test comes before the containment test, so an id whose frame is gone counts as
    // outside.
    return watched && frame && FrameIsValid(frame) && FrameContains(watched, frame);
}

void Fade(FrameId frame, bool out) {
    if (out) FrameFadeAlpha(frame, 0, 1.0f, kUiShyTextFaint, kUiShyTextOutSeconds);
    else FrameFadeAlpha(frame, 0, kUiShyTextFaint, 1.0f, kUiShyTextInSeconds);
}

} // namespace

intptr_t UiShyTextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits: *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlTextProc; return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        ED_ASSERT(msg->instance != nullptr && *msg->instance == 0, kSource, 100);
        // Watching starts at 0, so mouse messages cause no fade until message 78 names a sibling.
        auto* shy = new (MemAlloc(sizeof(UiShyText), 0, kSource, 102)) UiShyText{frame, 0};
        *msg->instance = reinterpret_cast<uintptr_t>(shy);
        FrameSubscribe(frame, kFrameMsgMouseFrame);
        break;
    }
    case kFrameMsgDetach: FrameInstanceDelete<UiShyText>(msg); break;
    case kFrameMsgMouseFrame: {
        const auto* shy = msg->instance ? reinterpret_cast<const UiShyText*>(*msg->instance) : nullptr;
        const auto* rec = reinterpret_cast<const uint32_t*>(wparam);
        if (!shy || !rec) break;
        const FrameId watched = Watched(shy, shy->watchedId);
        if (!watched) break;
        const bool now = Inside(watched, rec[0]);
        // The record holds the new frame, then the old one. A move between two children of the
        // watched frame gives true for both, so no fade starts.
        if (now != Inside(watched, rec[1])) Fade(frame, now);
        break;
    }
    case 78: {
        auto* shy = msg->instance ? reinterpret_cast<UiShyText*>(*msg->instance) : nullptr;
        if (!shy) return 0;
        const uint32_t id = static_cast<uint32_t>(wparam);
        if (id != shy->watchedId) {
            const FrameId over = FrameGetMouseOver();
            // Both states are worked out while the old id is still stored. If the mouse already
            // rests on the newly named sibling, before is false and after is true, and the text
            // fades at once without waiting for a mouse move.
            const bool before = Inside(Watched(shy, shy->watchedId), over);
            const bool after = Inside(Watched(shy, id), over);
            if (before != after) Fade(frame, after);
            shy->watchedId = id;
        }
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
