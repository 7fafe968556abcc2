// GmSmallCtl: see GmSmallCtl.h.
#include "Ui/Game/GmSmallCtl.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEditBox.h"

#include <cwchar>
#include <string>

namespace {

// The plus button's coded caption, made when the procedure is first used; the button copies
// it when a frame attaches.
std::wstring s_plusCaption;

} // namespace

// Works as a layer over UiEditHostProc, set through the traits message. First use and last frame
// are answered here with 0 and go no further; everything else, notifications included, goes on to
// FrameDefaultProc.
intptr_t GmEditReleaseFocusProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &UiEditHostProc; break;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgSelfNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n || n->code < 9 || n->code > 11) break;
        // Notification 9, 10 or 11 selects flag bit 0, 1 or 2: code 10 gives 1 << 1 = 0x2,
        // kGmEditKeepOnEscape. The range check above keeps the shift between 0 and 2.
        const uint32_t keep = 1u << (n->code - 9);
        if (!(msg->flags & keep)) FrameSetFocus(FrameId(0));
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t GmPlusButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: {
        // Style and flag bits are ORed in so that those already set stay. The argument points into
        // s_plusCaption's own buffer, so it holds until that string is next assigned.
        auto* traits = reinterpret_cast<FrameProcTraits*>(wparam);
        *traits->style |= kCtlBtnStyleNoMark;
        *traits->baseProc = &UiCtlBtnProc;
        *traits->baseFlags |= kUiBtnSmall;
        *traits->baseArgument = reinterpret_cast<intptr_t>(s_plusCaption.c_str());
        return 0;
    }
    case kFrameMsgFirstUse: {
        const CodedString caption = TextEncodeParams(8, uint32_t(kTextParamStr1), L"+", uint32_t(kTextParamEnd));
        // A std::wstring must not be assigned a null pointer, so a null result becomes an empty
        // caption.
        s_plusCaption = caption ? caption : L"";
        return 0;
    }
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgSizeQuery: {
        // The base procedure has to answer first, because the extra is added to the width it
        // wrote: 20 becomes 36.
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (q && q->answer) q->answer->w += kGmPlusButtonExtra;
        return result;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
