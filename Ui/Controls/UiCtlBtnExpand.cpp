// UiCtlBtnExpand: see UiCtlBtnExpand.h.
#include "Ui/Controls/UiCtlBtnExpand.h"

#include "Engine/Controls/CtlDef.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiSkinSupport.h"

namespace {
// Replaces a button's face with one picture for its state and leaves clicks, state and the other
// messages to UiCtlBtnProc beneath. The buttons share this one cell list, opened at first use and
// closed with the last frame.
HFrameImageList s_cells = HFrameImageList::None;
} // namespace

intptr_t UiCtlBtnExpandProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits: {
        auto* traits = reinterpret_cast<FrameProcTraits*>(wparam);
        *traits->baseProc = &UiCtlBtnProc;
        *traits->style |= 0x18000;
        return 0;
    }
    case kFrameMsgFirstUse: UiSkinListOpen(&s_cells, UiSkinListLoad(17, 7, 26, 16, 16, 32, 32, 193142, 4)); return 0;
    case kFrameMsgLastFrame: UiSkinListClose(&s_cells); return 0;
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        // Elements other than the face go on to FrameDefaultProc.
        if (!e || e->element != 0) break;
        // The checked state picks the pair and the mouse the cell within it: checked under the
        // mouse is 2 + 1 = 3.
        const uint32_t cell = (CtlGet72(frame) ? 2 : 0) + (FrameIsMouseOver(frame) ? 1 : 0);
        if (s_cells != HFrameImageList::None) FrameAddImageListCell(frame, e->rect, s_cells, cell, e->layer, e->out);
        return 1;
    }
    case kFrameMsgNonclientMargins: {
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = FrameMargins{0, 0, 0, 0};
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
