/*
 * Keeps two bits per frame and turns them into a highlight drawn over whatever lies beneath. The
 * record is allocated on attach, stored in the frame's instance slot and freed on detach, so the
 * messages between the two rely on it. A state message changes one bit and asks for a redraw, and
 * the draw message later reads both bits. Code elsewhere reads them back through
 * GmCtlSelectionFlags, which sends a private message to the same procedure.
 */
#include "Ui/Skill/GmCtlSelection.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/UiArt.h"

namespace {

constexpr const char* kSource = "GmCtlSelection";
constexpr uint32_t kHovered = 1;
constexpr uint32_t kSelected = 2;
constexpr uint32_t kMsgReadFlags = kUiPrivateMsgBase + 0x2101;

struct Selection {
    FrameId owner;
    uint32_t flags;
};

Selection* InstanceOf(const FrameMsg* msg) {
    ED_ASSERT(msg->instance != nullptr && *msg->instance != 0, kSource, 20);
    return msg->instance ? reinterpret_cast<Selection*>(*msg->instance) : nullptr;
}

} // namespace

intptr_t GmCtlSelectionProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgAttach: {
        ED_ASSERT(msg->instance != nullptr && *msg->instance == 0, kSource, 30);
        auto* s = static_cast<Selection*>(MemAlloc(sizeof(Selection), 0, kSource, __LINE__));
        *s = Selection{msg->frame, 0};
        *msg->instance = reinterpret_cast<uintptr_t>(s);
        FrameSetMouseFlags(msg->frame, 0, ~0u);
        break;
    }
    case kFrameMsgDetach:
        if (msg->instance && *msg->instance) {
            MemFree(reinterpret_cast<void*>(*msg->instance));
            *msg->instance = 0;
        }
        break;
    case 70:
    case 71: {
        Selection* s = InstanceOf(msg);
        if (!s) break;
        const uint32_t bit = msg->code == 70 ? kHovered : kSelected;
        // The other bit is kept: with flags at 1, message 71 with a non-zero argument gives 3, and
        // message 70 with zero then gives 2.
        const uint32_t flags = wparam ? (s->flags | bit) : (s->flags & ~bit);
        // Repeating the current state costs no redraw.
        if (flags != s->flags) {
            s->flags = flags;
            FrameInvalidate(msg->frame);
        }
        break;
    }
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        const Selection* s = InstanceOf(msg);
        if (rec && s && (rec->layerMask & 1))
            UiArtDrawHighlight(msg->frame, rec->frame, 0, s->flags & kSelected ? 1 : 0, s->flags & kHovered ? 1 : 0,
                               nullptr);
        break;
    }
    case kMsgReadFlags:
        if (auto* out = reinterpret_cast<uint32_t*>(lparam)) *out = InstanceOf(msg)->flags;
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// The procedure check keeps the private message from reaching another control; such a frame
// answers 0.
uint32_t GmCtlSelectionFlags(FrameId frame) {
    uint32_t flags = 0;
    if (FrameHasProc(frame, &GmCtlSelectionProc)) FrameSend(frame, kMsgReadFlags, 0, reinterpret_cast<intptr_t>(&flags));
    return flags;
}
