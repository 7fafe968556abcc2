// UiCtlImeCand: see UiCtlImeCand.h.
#include "Ui/Controls/UiCtlImeCand.h"

#include "Ed/EdError.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlImeReading.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {
// Gives the toolkit's input-method windows the client's look. Each window procedure names a
// toolkit procedure as its base when asked for traits, changes a few messages, and passes the
// others down through FrameDefaultProc. The candidate window ties the parts together: its answer
// to message 71 supplies the procedures for arrows, rows, scroll bar and page counter. The reading
// window stands apart and shares only the panel skin. No state is kept between messages.
constexpr const char* kSource = "UiCtlImeCand";

void NameBase(intptr_t wparam, FrameProc base) { *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = base; }
} // namespace

intptr_t UiCtlImeCandProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam, &CtlImeCandProc); return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    // Breaking instead of returning lets the base procedure see the attach message as well.
    case kFrameMsgAttach: FramePushProc(msg->frame, &UiPanelSkinProc, kUiPanelDark); break;
    // Answering here keeps the message from the base, so its own content drawing does not cover
    // the panel skin.
    case kFrameMsgDrawContent: return 0;
    case 71: {
        auto* m = reinterpret_cast<ImeCandMetrics*>(wparam);
        // A null record is asserted and then skipped, but the reply is still 1.
        ED_ASSERT(m != nullptr, kSource, 100);
        if (m)
            *m = ImeCandMetrics{&UiArrowNextProc, &UiArrowPrevProc, &UiImeCandListProc, &UiScrollSkinProc,
                                &UiImeCandTextProc, 2, 3, 6, 16, 60, 24};
        return 1;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiImeCandListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam, &CtlTextSelectableProc); return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case 81: {
        // The label: centred in its rectangle.
        const auto* r = reinterpret_cast<const FrameTextDrawRecord*>(wparam);
        if (!r) break;
        // The incoming record is const, so the centring flag goes into a local copy. That copy
        // lives only for the call below, which is why it is passed down directly.
        FrameTextDrawRecord copy = *r;
        copy.layoutFlags |= kFrameTextCentre;
        return FrameDefaultProc(msg, reinterpret_cast<intptr_t>(&copy), lparam);
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiImeCandTextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam, &CtlTextProc); return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: CtlSend75(msg->frame, 17); break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiImeReadingSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam, &CtlImeReadingProc); return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: FramePushProc(msg->frame, &UiPanelSkinProc, kUiPanelDark); break;
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        // Element 0 is swallowed so that the pushed panel shows as the background; other elements
        // are still drawn by the base.
        if (e && e->element == 0) return 0;
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
