// GmAnnouncement: the announcement window.
#include "Ui/Skill/GmAnnouncement.h"

#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

void Create(const FrameMsg* msg, intptr_t wparam) {
    // wparam points to a word that holds the record's address, hence the two dereferences. A null
    // at either step, or a null text, leaves text null; the view is still made, but stays empty.
    const auto* rec = wparam ? reinterpret_cast<const GmAnnouncementRecord*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
    const wchar_t* text = rec ? rec->text : nullptr;
    if (!text) LogPrintfA(LogProblem, "GmAnnouncement: opened without a text; shows nothing\n");
    const CtlFrameDef content{0, &CtlTextMlProc, 0};
    const FrameId view = FrameCreate(msg->frame, kGmAnnouncementViewStyle, kGmAnnouncementChildView, &UiViewSkinProc,
                                     reinterpret_cast<intptr_t>(&content), nullptr);
    // The text can be set only now, because the view makes its content control from the definition
    // passed above.
    if (const FrameId body = view ? CtlViewGetContent(view) : 0; body && text) CtlTextMlSetText(body, text);
}

} // namespace

intptr_t GmAnnouncementProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        // The base procedure is written through the pointer in the traits record, not returned.
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam)) *t->baseProc = &CtlDefControlProc;
        return 0;
    case kFrameMsgAttach:
        Create(msg, wparam);
        return 0;
    case kFrameMsgLayout:
        // The view fills the whole client area.
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam))
            if (const FrameId view = FrameGetChild(msg->frame, kGmAnnouncementChildView))
                FrameSetRect(view, FramePoint{0, 0}, FrameSize{l->clientWidth, l->clientHeight});
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
