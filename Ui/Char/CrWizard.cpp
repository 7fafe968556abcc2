// CrWizard: see CrWizard.h.
#include "Ui/Char/CrWizard.h"

#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"

// Answers the traits request and filters messages for the wizard's buttons and top-bar title,
// which otherwise run on a standard control. The button template sends traits to CrWizardBtnTraits
// and hands the rest to CrWizardBtnPass; the title does both in one procedure. Style bits are
// or-ed in, so bits already set stay.
void CrWizardBtnTraits(intptr_t wparam, TextId label, uint32_t style) {
    auto* traits = reinterpret_cast<FrameProcTraits*>(wparam);
    if (!traits) return;
    *traits->baseProc = &UiCtlBtnProc;
    *traits->baseArgument = reinterpret_cast<intptr_t>(TextEncode(label));
    *traits->style |= kCrWizardButtonStyle | style;
}

// First-use and last-frame messages end here with 0, so FrameDefaultProc is not called for them.
intptr_t CrWizardBtnPass(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t CrTopBarTextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: {
        auto* traits = reinterpret_cast<FrameProcTraits*>(wparam);
        if (!traits) return 0;
        *traits->baseProc = &UiTitleTextProc;
        *traits->baseArgument = reinterpret_cast<intptr_t>(TextEncode(kCrTopBarText));
        *traits->style |= kCrTopBarStyle;
        return 0;
    }
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

void CrTopBarTextSet(FrameId title, TextId text) {
    if (title) FrameSend(title, 76, reinterpret_cast<intptr_t>(TextEncode(text)), 0);
}
