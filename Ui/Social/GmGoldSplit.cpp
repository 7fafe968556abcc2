// GmGoldSplit: see GmGoldSplit.h.
#include "Ui/Social/GmGoldSplit.h"

#include "Client/Svc/Item/ItCliApi.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Social/GmGold.h"

#include <algorithm>

namespace {

constexpr uint32_t kMaxStyle = 0x20000, kOkStyle = 0x24000, kCancelStyle = 0x22000;
// Gap between neighbouring buttons, and between the prompt, the row and the buttons, in
// GmSplitPlace.
constexpr float kSpace = 8;

} // namespace

// The argument points to a pointer to the GmSplitCreate record, and either level may be null: the
// prompt then gets no text and OK is labelled with text 1. The form is applied after all children
// exist, and m_formed decides whether OnLayout and OnSizeQuery have work to do.
void CGoldSplitFrame::OnCreate(intptr_t argument) {
    const auto* create = argument ? *reinterpret_cast<const GmSplitCreate* const*>(argument) : nullptr;
    const uint32_t style = FrameGetStyle(m_frame);
    if (const FrameId prompt = FrameCreate(m_frame, 0x300, kGmGoldSplitChildPrompt, &CtlTextMlProc, 0, L"TxtPrompt"))
        if (create) CtlTextMlSetText(prompt, TextEncode(create->prompt));
    FrameCreate(m_frame, kMaxStyle, kGmGoldSplitChildMax, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kGmGoldSplitMaxText)),
                L"BtnMax");
    const FrameId ok = FrameCreate(m_frame, kOkStyle, kGmGoldSplitChildOk, &UiCtlBtnProc,
                                   reinterpret_cast<intptr_t>(create ? TextEncode(create->okLabel) : TextEncode(1)), L"BtnOk");
    // OK starts disabled and waits for a nonzero amount from the gold entry or a press on the
    // maximum button.
    FrameEnable(ok, 0);
    FrameCreate(m_frame, kCancelStyle, kGmGoldSplitChildCancel, &UiCtlBtnProc,
                reinterpret_cast<intptr_t>(TextEncode(kGmSplitCancelText)), L"BtnCancel");
    // Deposit wins if both style bits are set.
    const uint32_t editStyle = (style & kGmGoldSplitDeposit)    ? kGmGoldEditDeposit
                               : (style & kGmGoldSplitWithdraw) ? kGmGoldEditWithdraw
                                                                : kGmGoldEditCarried;
    const FrameId edit = FrameCreate(m_frame, editStyle, kGmGoldSplitChildEdit, &GmGoldEditProc, 0, L"GoldEdit");
    // Stays 0 if the entry could not be created, so the maximum button still gets a number in its
    // label.
    uint32_t max = 0;
    if (edit) FrameSend(edit, kGmGoldEditMsgGetMax, 0, reinterpret_cast<intptr_t>(&max));
    ShowMaximum(max);
    m_formed = FrameSetForm(m_frame, L"GmGoldSplit") != 0;
    if (const FrameId plat = edit ? FrameGetChild(edit, kGmGoldEditChildPlat) : 0) FrameSetFocus(plat);
}

// Replaces the plain label given in OnCreate; runs again when the entry reports a new maximum.
void CGoldSplitFrame::ShowMaximum(uint32_t max) {
    if (const FrameId button = FrameGetChild(m_frame, kGmGoldSplitChildMax))
        FrameSend(button, 76,
                  reinterpret_cast<intptr_t>(TextEncodeParams(kGmGoldSplitMaxText, uint32_t(kTextParamCoded1),
                                                              ItemCliFormatGold(max, 1), uint32_t(kTextParamEnd))),
                  0);
}

// Handled notices set the result to 1. An unknown child, or a button code other than 6, returns
// early and leaves the result as it was.
void CGoldSplitFrame::OnChildNotify(intptr_t argument) {
    auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
    if (!n) return;
    const FrameId ok = FrameGetChild(m_frame, kGmGoldSplitChildOk);
    const FrameId edit = FrameGetChild(m_frame, kGmGoldSplitChildEdit);
    switch (n->childId) {
    case kGmGoldSplitChildEdit:
        if (n->code == kGmGoldNotifyAmount) FrameEnable(ok, n->wparam != 0);
        else if (n->code == kGmGoldNotifyMax) ShowMaximum(uint32_t(n->wparam));
        else if (n->code == kGmGoldNotifyBelowMin) FrameDestroy(m_frame);
        break;
    case kGmGoldSplitChildMax:
        if (n->code != 6) return;
        FrameSend(edit, kGmGoldEditMsgTakeMax, 0, 0);
        FrameEnable(ok, 1);
        break;
    case kGmGoldSplitChildOk: {
        if (n->code != 6) return;
        uint32_t amount = 0;
        // The amount is asked for at the press, because the dialog keeps no copy of it.
        FrameSend(edit, kGmGoldEditMsgGetAmount, 0, reinterpret_cast<intptr_t>(&amount));
        // The opener may destroy the dialog while handling the notification, and m_frame would go
        // with it. The id is therefore copied first and tested before the destroy.
        const FrameId self = m_frame;
        FrameNotify(self, kGmSplitNotifyDone, intptr_t(amount), 0);
        if (FrameIsValid(self)) FrameDestroy(self);
        break;
    }
    case kGmGoldSplitChildCancel:
        if (n->code != 6) return;
        FrameDestroy(m_frame);
        break;
    default: return;
    }
    n->result = 1;
}

namespace {
const uint32_t kGoldRow[] = {kGmGoldSplitChildEdit};
const uint32_t kGoldButtons[] = {kGmGoldSplitChildMax, kGmGoldSplitChildOk, kGmGoldSplitChildCancel};
} // namespace

void CGoldSplitFrame::OnLayout(intptr_t argument) {
    const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
    if (rec && !m_formed)
        GmSplitPlace(m_frame, kGmGoldSplitChildPrompt, kGoldRow, 1, kGoldButtons, 3, FrameSize{rec->clientWidth, rec->clientHeight},
                     nullptr);
}

// Passing the answer as extent makes GmSplitPlace measure only; no child is moved.
void CGoldSplitFrame::OnSizeQuery(intptr_t argument) {
    auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
    if (q && q->answer && !m_formed)
        GmSplitPlace(m_frame, kGmGoldSplitChildPrompt, kGoldRow, 1, kGoldButtons, 3, FrameSize{q->availableWidth, q->availableHeight},
                     q->answer);
}

intptr_t GmGoldSplitProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Answered here without going through the instance: adds style bits and names the container
    // procedure as the base.
    if (msg->code == kFrameMsgTraits) {
        if (auto* traits = reinterpret_cast<FrameProcTraits*>(wparam)) {
            if (traits->style) *traits->style |= 0x30;
            if (traits->baseProc) *traits->baseProc = &CtlDefContainerProc;
        }
        return 0;
    }
    return UiCtlInstanceProc<CGoldSplitFrame>(msg, wparam, lparam);
}

intptr_t GmGoldSplitDropProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        // Wrapped below as a pointer to a pointer, the shape OnCreate reads, in place of the
        // caller's argument.
        static const GmSplitCreate kDrop{kGmGoldDropPrompt, kGmGoldDropLabel};
        const intptr_t argument = reinterpret_cast<intptr_t>(&kDrop);
        return GmGoldSplitProc(msg, reinterpret_cast<intptr_t>(&argument), lparam);
    }
    return GmGoldSplitProc(msg, wparam, lparam);
}

// Coordinates start at the bottom left with y growing upwards. A missing child counts as size 0
// and is skipped, though its gap remains.
void GmSplitPlace(FrameId dialog, uint32_t prompt, const uint32_t* row, uint32_t rowCount, const uint32_t* buttons,
                  uint32_t buttonCount, FrameSize client, FrameSize* extent) {
    auto natural = [&](uint32_t id, float w) {
        const FrameId f = FrameGetChild(dialog, id);
        return f ? FrameCalcSize(f, FrameSize{w, 0}) : FrameSize{0, 0};
    };
    float buttonsWidth = 0, buttonsHeight = 0;
    // Buttons 60, 50 and 70 wide need 60 + 8 + 50 + 8 + 70 = 196.
    for (uint32_t i = 0; i < buttonCount; ++i) {
        const FrameSize s = natural(buttons[i], 0);
        buttonsWidth += s.w + (i ? kSpace : 0);
        buttonsHeight = std::max(buttonsHeight, s.h);
    }
    float rowWidth = 0, rowHeight = 0;
    for (uint32_t i = 0; i < rowCount; ++i) {
        const FrameSize s = natural(row[i], 0);
        rowWidth += s.w;
        rowHeight = std::max(rowHeight, s.h);
    }
    // The client width counts only when placing, so a measurement gives the content's own width,
    // at least 200. The prompt is measured after this because its height depends on the width.
    const float width = std::max({buttonsWidth, rowWidth, 200.0f, extent ? 0.0f : client.w});
    const FrameSize promptSize = natural(prompt, width);
    const float height = promptSize.h + kSpace + rowHeight + kSpace + buttonsHeight;
    if (extent) {
        *extent = FrameSize{std::max(extent->w, width), std::max(extent->h, height)};
        return;
    }
    // With heights 30, 20 and 24 in a client 120 high, the prompt starts at 90, the row at 62 and
    // the buttons at 0. Spare height falls between row and buttons.
    float y = std::max(client.h, height);
    if (const FrameId f = FrameGetChild(dialog, prompt)) FrameSetRect(f, FramePoint{0, y - promptSize.h}, FrameSize{width, promptSize.h});
    y -= promptSize.h + kSpace + rowHeight;
    float others = 0;
    for (uint32_t i = 1; i < rowCount; ++i) others += natural(row[i], 0).w;
    float x = 0;
    for (uint32_t i = 0; i < rowCount; ++i) {
        // The first control is clamped at 0 in case the others fill the width.
        const float w = i == 0 ? std::max(0.0f, width - others) : natural(row[i], 0).w;
        if (const FrameId f = FrameGetChild(dialog, row[i])) FrameSetRect(f, FramePoint{x, y}, FrameSize{w, rowHeight});
        x += w;
    }
    x = width;
    // Runs from the right edge leftwards. At width 200 the buttons of 60, 50 and 70 start at 4, 72
    // and 130.
    for (uint32_t i = buttonCount; i-- > 0;) {
        const FrameSize s = natural(buttons[i], 0);
        x -= s.w;
        if (const FrameId f = FrameGetChild(dialog, buttons[i])) FrameSetRect(f, FramePoint{x, 0}, FrameSize{s.w, buttonsHeight});
        x -= kSpace;
    }
}
