// UiCtlTextDialog: see UiCtlTextDialog.h.
#include "Ui/Controls/UiCtlTextDialog.h"

#include "Engine/Controls/DlgMsg.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

constexpr uint32_t kMsgSetMessage = 72;

} // namespace

intptr_t UiCtlTextDialogProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        // The message dialog reads its argument as the address of a word holding the text: the
        // text goes to it once its children exist.
        UiDlgMsgSkinTraits(wparam, 0);
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        const intptr_t text = wparam ? *reinterpret_cast<const intptr_t*>(wparam) : 0;
        if (text) FrameSend(msg->frame, kMsgSetMessage, text, 0);
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
