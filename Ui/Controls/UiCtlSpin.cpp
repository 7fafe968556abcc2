// UiCtlSpin: see UiCtlSpin.h.
#include "Ui/Controls/UiCtlSpin.h"

#include "Engine/Controls/CtlScroll.h"
#include "Ui/Controls/UiCtlSkin.h"

intptr_t UiCtlSpinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgTraits) {
        if (auto* traits = reinterpret_cast<FrameProcTraits*>(wparam)) {
            if (traits->baseProc) *traits->baseProc = &UiScrollSkinProc;
            if (traits->style) *traits->style |= kUiSpinStyle;
        }
        return 0;
    }
    if (msg->code == kFrameMsgCreated) {
        // Both arrows step: a range of two positions keeps neither end greyed.
        const CtlScrollRange range{0, 1};
        FrameSend(msg->frame, 79, reinterpret_cast<intptr_t>(&range), 0);
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
