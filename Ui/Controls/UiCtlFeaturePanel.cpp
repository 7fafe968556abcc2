// UiCtlFeaturePanel: see UiCtlFeaturePanel.h.
#include "Ui/Controls/UiCtlFeaturePanel.h"

#include "Ui/Controls/UiSkinSupport.h"

// Keeps no state: drawing adds the backdrop and then continues to the default procedure, while the
// margins request is answered here and goes no further.
intptr_t UiFeaturePanelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgDrawContent:
        // A pass without bit 0 in its mask adds nothing.
        if (const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam); rec && (rec->layerMask & 1))
            UiSkinNineSlice(msg->frame, rec->frame, kUiFeaturePanelFile, 128, 128, 0, nullptr);
        break;
    case kFrameMsgNonclientMargins:
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = kUiFeaturePanelMargins;
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
