// UiCtlTip: the tooltip window procedure.
#include "Ui/Controls/UiCtlTip.h"

intptr_t UiCtlTipProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgTraits) return 0;
    return FrameDefaultProc(msg, wparam, lparam);
}
