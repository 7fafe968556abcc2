// GmSelectionStandIn: see GmSelectionStandIn.h.
#include "tests/standins/GmSelectionStandIn.h"

#include "Ui/UiArt.h"

#include <map>

namespace {

// Keeps a word of two flag bits per frame, from attach to detach. Messages 70 and 71 each change
// one bit and invalidate the frame, and the draw message passes both bits to the highlight
// drawing.
constexpr uint32_t kSelected = 1;
constexpr uint32_t kHovered = 2;

std::map<FrameId, uint32_t>& States() {
    static std::map<FrameId, uint32_t> states;
    return states;
}

} // namespace

uint32_t GmSelectionStandInState(FrameId frame) {
    auto it = States().find(frame);
    return it == States().end() ? 0u : it->second;
}

intptr_t GmSelectionStandInProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: States()[frame] = 0; return 0;
    case kFrameMsgDetach: States().erase(frame); break;
    case 70:
    case 71: {
        const uint32_t bit = msg->code == 71 ? kSelected : kHovered;
        uint32_t& state = States()[frame];
        // Only the message's own bit changes: from state 1, message 70 with a nonzero wparam gives
        // 3, and with zero gives 1 again.
        state = wparam ? (state | bit) : (state & ~bit);
        FrameInvalidate(frame);
        return 0;
    }
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // Read through the lookup, which gives 0 for an unknown frame without adding an entry.
        const uint32_t state = GmSelectionStandInState(frame);
        if (rec && (rec->layerMask & 1))
            UiArtDrawHighlight(frame, rec->frame, 0, state & kSelected ? 1 : 0, state & kHovered ? 1 : 0, nullptr);
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
