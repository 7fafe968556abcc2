// UiReauth: see UiReauth.h.
#include "Ui/UiReauth.h"

#include "Ed/EdError.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/UiError.h"

namespace {

// Runs the re-authentication panel as one frame procedure. Attach stores a UiReauthPanel in the
// frame's instance slot and creates the button and the text; detach frees it. The button's
// notification opens the dialog, and the dialog's own notifications enable the button again. Cases
// that break go on to FrameDefaultProc, those that return 0 stop here.
constexpr const char* kSource = "UiReauth";
constexpr uint32_t kChildButton = 0;
constexpr uint32_t kChildText = 1;
constexpr uint32_t kChildDialog = 2;

} // namespace

intptr_t UiReauthProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgAttach: {
        ED_ASSERT(msg->instance && *msg->instance == 0, kSource, 100);
        if (!msg->instance) break;
        *msg->instance = reinterpret_cast<uintptr_t>(new UiReauthPanel{frame});
        FrameCreate(frame, 0x324000, kChildButton, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(485)), nullptr);
        FrameCreate(frame, 0x24000, kChildText, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(484)), nullptr);
        break;
    }
    case kFrameMsgDetach:
        ED_ASSERT(msg->instance && *msg->instance != 0, kSource, 110);
        if (msg->instance) {
            // The panel belongs to the instance slot. The slot is zeroed after the delete, so a
            // second detach would delete a null pointer, which does nothing.
            delete reinterpret_cast<UiReauthPanel*>(*msg->instance);
            *msg->instance = 0;
        }
        break;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) break;
        const FrameId button = FrameGetChild(frame, kChildButton);
        // The dialog also sends code 6, so the child id must be tested together with the code.
        if (n->childId == kChildButton && n->code == 6) {
            // A dialog already open keeps the button disabled: one dialog at a time.
            if (FrameGetChild(frame, kChildDialog)) return 0;
            if (button) FrameEnable(button, 0);
            FrameCreate(frame, 0x80, kChildDialog, &UiEmailDialogProc, 0, nullptr);
            return 0;
        }
        // The dialog ends with 6 or 7 (or is destroyed): the button comes back in every case,
        // so that a cancelled dialog does not leave it disabled for good.
        if (n->childId == kChildDialog &&
            (n->code == 6 || n->code == 7 || n->code == kFrameNotifyDestroying)) {
            if (button) FrameEnable(button, 1);
            return 0;
        }
        break;
    }
    case kFrameMsgLayout: {
        const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        if (!l) break;
        const float w = l->clientWidth, h = l->clientHeight;
        if (const FrameId text = FrameGetChild(frame, kChildText)) {
            // The margins of 0.125 on each side and the width of 0.75 add up to the full width: a
            // client area of 400 x 200 gives a text of 300 x 100 at (50, 90).
            FrameSetSize(text, FrameSize{0.75f * w, 0.5f * h});
            FrameSetPos(text, FramePoint{0.125f * w, 0.45f * h});
        }
        if (const FrameId button = FrameGetChild(frame, kChildButton)) {
            // The button reports the size it wants and is centred by it: in a width of 400, a
            // button 120 wide lands at x = 140.
            const FrameSize wanted = FrameCalcSize(button, FrameSize{w, h});
            FrameSetPos(button, FramePoint{(w - wanted.w) * 0.5f, 0.25f * h});
        }
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
