// UiCtlGroupHeader: see UiCtlGroupHeader.h.
#include "Ui/Controls/UiCtlGroupHeader.h"

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlBtnExpand.h"

namespace {

// Builds a foldable heading from an expand button and a name, and lets the owner treat the two as
// one control. The open state lives in the button: a left press on the name is sent on to it, its
// notices 7 and 8 become the header's notice 6 with 1 or 0, and messages 70 and 72 read and set
// it. Messages 71 and 73 do the same for the text held by the name child.
constexpr const char* kSource = "UiCtlGroupHeader";
constexpr uint32_t kCheckChild = 0;
constexpr uint32_t kNameChild = 1;
constexpr Color32 kNameColour = 0xFFFFEAB8u;  // bytes 184, 234, 255, 255
constexpr Color32 kNameHover = 0xFFFFF5DFu;   // bytes 223, 245, 255, 255

} // namespace

void CGroupHeaderFrame::OnCreate(intptr_t argument) {
    const FrameId frame = m_frame;
    const uint32_t style = FrameGetStyle(frame);
    const intptr_t text = argument ? *reinterpret_cast<const intptr_t*>(argument) : 0;
    const FrameId check = FrameCreate(frame, 0, kCheckChild, &UiCtlBtnExpandProc, 0, L"CheckOpen");
    const FrameId name = FrameCreate(frame, 0xA0000, kNameChild, &CtlTextBtnProc, text, L"TxtName");
    // The header is tested again after its children are created, before anything more is done with
    // them.
    if (!FrameIsValid(frame)) return;
    if (name) {
        FrameSend(name, 75, reinterpret_cast<intptr_t>(&kNameColour), 0);
        FrameSend(name, 77, reinterpret_cast<intptr_t>(&kNameHover), 0);
        uint32_t format = 16;
        FrameSend(name, 76, reinterpret_cast<intptr_t>(&format), 0);
        FrameSetTextStyle(name, 8);
        if (style & kUiGroupHeaderStyleNoMouse) FrameSetMouseFlags(name, 0, 0xFFFFFFFFu);
    }
    FrameSetForm(frame, L"UiCtlGroupHeader");
    // The user cannot fold a fixed header, as the button is hidden and the name disabled. The
    // button still exists, so messages 70 and 72 keep working.
    if (style & kUiGroupHeaderStyleFixed) {
        if (check) FrameShow(check, 0);
        if (name) FrameEnable(name, 0);
    }
}

void CGroupHeaderFrame::OnChildNotify(intptr_t argument) {
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    if (!n) return;
    const FrameId frame = m_frame;
    const FrameId check = FrameGetChild(frame, kCheckChild);
    if (n->sender == check && check) {
        if (n->code == 7) FrameNotify(frame, 6, 1, 0);
        else if (n->code == 8) FrameNotify(frame, 6, 0, 0);
        return;
    }
    if (n->sender != FrameGetChild(frame, kNameChild)) return;
    if (n->code == kFrameNotifyMouseDown) {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(n->wparam);
        // Nothing is reported to the owner here; that happens when the button sends its own notice
        // 7 or 8.
        if (mouse && mouse->button == 0 && check) FrameSend(check, 70, 0, 0);
    } else if (n->code == 8) {
        FrameNotify(frame, 7, n->wparam, n->lparam);
    }
}

intptr_t UiGroupHeaderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits:
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case 70: {
        auto* open = reinterpret_cast<uint32_t*>(lparam);
        ED_ASSERT(open != nullptr, kSource, 100);
        const FrameId check = FrameGetChild(frame, kCheckChild);
        // Set beforehand, so a header without its button reads as closed.
        uint32_t checked = 0;
        if (check) FrameSend(check, 72, 0, reinterpret_cast<intptr_t>(&checked));
        if (open) *open = checked;
        return 0;
    }
    case 71: {
        auto* out = reinterpret_cast<Array<wchar_t>*>(lparam);
        ED_ASSERT(out != nullptr, kSource, 101);
        const FrameId name = FrameGetChild(frame, kNameChild);
        if (!out || !name) return 0;
        // The length leaves out the terminator: a name of 5 characters needs 6 elements, and
        // element 5 is set to zero after the copy, whatever the name child wrote. The array is
        // emptied first so that it ends with exactly length + 1 elements. Without a name child the
        // caller's array is left as it was.
        uint32_t length = 0;
        FrameSend(name, 74, 0, reinterpret_cast<intptr_t>(&length));
        out->Truncate(0);
        out->Extend(length + 1, true);
        CtlTextBtnTextBuffer buffer{out->Data(), length + 1};
        FrameSend(name, 73, reinterpret_cast<intptr_t>(&buffer), 0);
        out->Data()[length] = 0;
        return 0;
    }
    case 72: {
        const FrameId check = FrameGetChild(frame, kCheckChild);
        if (check) FrameSend(check, 71, wparam != 0, 0);
        return 0;
    }
    case 73: {
        const auto* text = reinterpret_cast<const wchar_t*>(wparam);
        ED_ASSERT(text != nullptr, kSource, 102);
        const FrameId name = FrameGetChild(frame, kNameChild);
        // The name child takes the address of a text pointer, not the text itself.
        if (name && text) FrameSend(name, 79, reinterpret_cast<intptr_t>(&text), 0);
        return 0;
    }
    default: break;
    }
    return UiCtlInstanceProc<CGroupHeaderFrame>(msg, wparam, lparam);
}
