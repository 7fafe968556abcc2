// UiCtlLabelledEdit: see UiCtlLabelledEdit.h.
#include "Ui/Controls/UiCtlLabelledEdit.h"

#include "Engine/Controls/CtlTextMl.h"
#include "Fr/FrInputApi.h"
#include "Ui/Controls/UiCtlEditBox.h"

#include <algorithm>

namespace {
// Joins a caption and an edit field into one control that its owner can treat as a plain edit.
// OnCreate makes both children under fixed ids, and the other methods find them again by id and
// cope with a missing one. Control messages go down to the field through OnControl, and the
// field's notifications come back up through OnMessage, raised again from this frame. OnSizeQuery
// and OnLayout both work from the children's calculated sizes.
constexpr uint32_t kEditChild = 0;
constexpr uint32_t kCaptionChild = 1;
} // namespace

void CLabelledEditFrame::OnCreate(intptr_t argument) {
    // The argument points at the creation argument, which is itself a pointer to the record, hence
    // the double indirection. If either is null, the style is 0 and the caption empty.
    const auto* record = argument ? *reinterpret_cast<const UiLabelledEditRecord* const*>(argument) : nullptr;
    const uint32_t style = record ? record->editStyle : 0;
    const wchar_t* caption = record ? record->caption : nullptr;
    FrameCreate(m_frame, style | 0x300u, kEditChild, &UiEditHostProc, 0, nullptr);
    // The caption is passed as the address of a local pointer, valid only until this method
    // returns, so the child has to read it during creation.
    const FrameId text = FrameCreate(m_frame, 0x300, kCaptionChild, &CtlTextMlProc,
                                     caption ? reinterpret_cast<intptr_t>(&caption) : 0, nullptr);
    if (text && FrameIsValid(text)) {
        FrameSend(text, 79, 16, 0);
        FrameSetMouseFlags(text, 0, 0xFFFFFFFFu);
    }
}

void CLabelledEditFrame::OnMessage(uint32_t code, intptr_t argument) {
    if (code == kFrameMsgEnabled) {
        if (const FrameId edit = FrameGetChild(m_frame, kEditChild)) FrameEnable(edit, FrameIsEnabled(m_frame));
        return;
    }
    if (code == kFrameMsgChildNotify) {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        // Only codes 6 to 11 from the field itself are raised again, with their parameters
        // unchanged. The sender is checked as well as the id.
        if (n && n->childId == kEditChild && n->code >= 6 && n->code <= 11 &&
            n->sender == FrameGetChild(m_frame, kEditChild))
            FrameNotify(m_frame, n->code, n->wparam, n->lparam);
    }
}

void CLabelledEditFrame::OnLayout(const FrameLayoutRecord* record) {
    if (!record) return;
    const FrameId edit = FrameGetChild(m_frame, kEditChild);
    const FrameId caption = FrameGetChild(m_frame, kCaptionChild);
    const FrameRect area{0, 0, record->clientWidth, record->clientHeight};
    const FrameSize avail{record->clientWidth, record->clientHeight};
    const FrameSize editSize = edit ? FrameCalcSize(edit, avail) : FrameSize{0, 0};
    const FrameSize captionSize = caption ? FrameCalcSize(caption, avail) : FrameSize{0, 0};
    FrameRect r = area;
    // The caption is centred against the field; a caption taller than the field keeps the top.
    FrameRectInset(kFrameAlignUpper, &r, std::max(0.0f, (editSize.h - captionSize.h) / 2));
    if (caption) FramePlace(caption, 0x94, &r, nullptr);
    FrameRect rest = area;
    // Only the left edge left over by placing the caption is taken. Starting again from the full
    // area keeps the caption's vertical inset away from the field.
    rest.x1 = r.x1;
    // The gap before the field is half the text height, so it follows the font: 8 for a height of
    // 16.
    FrameRectInset(kFrameAlignLeft, &rest, FrameStyleTextHeight(FrameGetTextStyle(m_frame)) / 2);
    if (edit) FramePlace(edit, 0x30, &rest, nullptr);
}

void CLabelledEditFrame::OnSizeQuery(FrameSizeQuery* query) {
    if (!query || !query->answer) return;
    const FrameSize avail{query->availableWidth, query->availableHeight};
    float h = 0;
    // The taller child sets the height, and the width is whatever was offered: heights of 24 and
    // 16 answer 24.
    for (uint32_t id : {kEditChild, kCaptionChild})
        if (const FrameId child = FrameGetChild(m_frame, id)) h = std::max(h, FrameCalcSize(child, avail).h);
    *query->answer = FrameSize{query->availableWidth, h};
}

intptr_t CLabelledEditFrame::OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The whole range belongs to the field, so a 77 sent here reaches the edit. The caption's own
    // message 77 is therefore reached through 83.
    if (msg->code >= 70 && msg->code <= 81) {
        const FrameId edit = FrameGetChild(m_frame, kEditChild);
        return edit ? FrameSend(edit, msg->code, wparam, lparam) : 0;
    }
    const FrameId caption = FrameGetChild(m_frame, kCaptionChild);
    if (msg->code == 82) {
        if (auto* size = reinterpret_cast<FrameSize*>(lparam))
            *size = caption ? FrameCalcSize(caption, FrameSize{0, 0}) : FrameSize{0, 0};
        return 0;
    }
    if (msg->code == 83) return caption ? FrameSend(caption, 77, wparam, 0) : 0;
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiLabelledEditProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CLabelledEditFrame>(msg, wparam, lparam);
}

FrameSize UiLabelledEditGetCaptionSize(FrameId frame) {
    // The size starts at zero, so the caller gets an empty size if the message is not answered.
    FrameSize size{0, 0};
    FrameSend(frame, 82, 0, reinterpret_cast<intptr_t>(&size));
    return size;
}
