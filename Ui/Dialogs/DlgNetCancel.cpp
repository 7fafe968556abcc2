// DlgNetCancel: see DlgNetCancel.h.
#include "Ui/Dialogs/DlgNetCancel.h"

#include "Ed/EdError.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Prepares a hidden message dialog on attach and lets a single timer reveal it. The texts are sent
// first, then the timer is started and the skin procedure pushed; other messages go to the default
// procedure.
constexpr const char* kSource = "DlgNetCancel";
constexpr TextId kTextCancel = 24;
constexpr TextId kTextWaiting = 342;
constexpr uint32_t kTimerShow = 0;

} // namespace

intptr_t DlgNetCancelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        // The hidden style is given here as well as in DlgNetCancelCreate, so the dialog starts
        // hidden even when created with another style.
        UiDlgMsgSkinTraits(wparam, kDlgMsgStyleStayOpen | kDlgMsgStyleButtonS2 | kFrameStyleHidden);
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach:
        FrameSend(msg->frame, 73, reinterpret_cast<intptr_t>(TextEncode(kTextCancel)), 0);
        FrameSend(msg->frame, 72, reinterpret_cast<intptr_t>(TextEncode(kTextWaiting)), 0);
        FrameSetTimer(msg->frame, kTimerShow, kDlgNetCancelDelay);
        FramePushProc(msg->frame, &UiCtlDlgProc, 0);
        return 0;
    case kFrameMsgTimer: {
        const auto* timer = reinterpret_cast<const FrameTimerRecord*>(wparam);
        // Attach starts this one timer only, so another id is a programming error.
        ED_ASSERT(timer && timer->id == kTimerShow, kSource, 100);
        FrameShow(msg->frame, 1);
        // Focus is taken only now, leaving it undisturbed during a short wait.
        FrameSetFocus(msg->frame);
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

FrameId DlgNetCancelCreate(FrameId parent, uint32_t childId) {
    return FrameCreate(parent, kFrameStyleHidden, childId, &DlgNetCancelProc, 0, nullptr);
}
