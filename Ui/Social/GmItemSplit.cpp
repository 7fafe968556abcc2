// GmItemSplit: see GmItemSplit.h.
#include "Ui/Social/GmItemSplit.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlSpin.h"
#include "Ui/Social/GmGoldSplit.h"

#include <cstdio>

namespace {

const char kSource[] = "GmItemSplit";

constexpr uint32_t kEditStyle = 0x800000, kOkStyle = 0x224000, kMaxStyle = 0x220000, kCancelStyle = 0x222000;
constexpr uint32_t kButtonLook = 1;
// A real quantity differs from this value, so the first SetMaximum call gets past its equality
// test and writes the number on the Max button.
constexpr uint32_t kNoMaximum = 0xFFFFFFFFu;

// One zero-filled block per dialog, made in Create, kept in the frame's instance word and handed
// to FrameInstanceFree on detach. A count of 0 means the field is empty and OK is disabled.
struct State {
    uint32_t item;
    uint32_t count;
    uint32_t max;
    // Two words kept for the window that opened the dialog. They are stored and returned by
    // messages 71 and 70 and play no part in the counting.
    uint32_t caller[2];
    uint32_t setting; // the edit's change notification comes from the dialog itself
    uint32_t formed;
};

State* StateOf(const FrameMsg* msg) {
    return msg->instance && *msg->instance ? reinterpret_cast<State*>(*msg->instance) : nullptr;
}

FrameId Child(FrameId dialog, uint32_t id) { return FrameGetChild(dialog, id); }

// The one place that writes the count, so the state, the edit text and the OK button stay in step.
// Changing s->count elsewhere would leave the field showing an old number.
void SetCount(FrameId dialog, State* s, uint32_t count) {
    s->count = count;
    wchar_t text[16] = {};
    if (count) std::swprintf(text, 16, L"%d", int(count));
    // Setting the text can raise the edit's own change notification. The flag makes ChildNotify
    // ignore it; otherwise SetCount would be entered again from inside itself.
    s->setting = 1;
    CtlEditSetText(Child(dialog, kGmItemSplitChildEdit), text);
    s->setting = 0;
    FrameEnable(Child(dialog, kGmItemSplitChildOk), count != 0);
}

// Sends the Max button its text with the new number, then lowers the count if it no longer fits.
// With a count of 50 and a stack shrinking from 80 to 30, the count becomes 30; a growing stack
// leaves the count alone.
void SetMaximum(FrameId dialog, State* s, uint32_t max) {
    if (max == s->max) return;
    s->max = max;
    if (const FrameId button = Child(dialog, kGmItemSplitChildMax))
        FrameSend(button, 76,
                  reinterpret_cast<intptr_t>(TextEncodeParams(kGmItemSplitMaxText, uint32_t(kTextParamNum1), max, uint32_t(kTextParamEnd))),
                  0);
    if (s->count > max) SetCount(dialog, s, max);
}

// The argument is the address of the creation argument, hence the double indirection to reach the
// record. Without a record the item is 0, and the kFrameMsgCreated check then closes the dialog.
void Create(const FrameMsg* msg, intptr_t argument) {
    const auto* create = argument ? *reinterpret_cast<const GmItemSplitCreate* const*>(argument) : nullptr;
    auto* s = static_cast<State*>(MemAlloc(sizeof(State), MemAllocZero, kSource, __LINE__));
    *s = State{create ? create->item : 0, 1, kNoMaximum, {0, 0}, 0, 0};
    *msg->instance = reinterpret_cast<uintptr_t>(s);
    const FrameId dialog = msg->frame;
    if (const FrameId prompt = FrameCreate(dialog, 0x300, kGmItemSplitChildPrompt, &CtlTextMlProc, 0, L"TxtPrompt"))
        if (create) CtlTextMlSetText(prompt, TextEncode(create->prompt));
    if (const FrameId edit = FrameCreate(dialog, kEditStyle, kGmItemSplitChildEdit, &UiEditHostProc, 0, L"EditValue"))
        FrameSend(edit, 74, intptr_t(kGmItemSplitDigits + 1), 0);
    FrameCreate(dialog, kUiSpinStyle, kGmItemSplitChildSpinner, &UiCtlSpinProc, 0, L"Spinner");
    const struct {
        uint32_t id, style;
        CodedString label;
        const wchar_t* name;
    } buttons[3] = {{kGmItemSplitChildOk, kOkStyle, TextEncode(create ? create->okLabel : 1), L"BtnOk"},
                    {kGmItemSplitChildMax, kMaxStyle, TextEncode(kGmItemSplitMaxText), L"BtnMax"},
                    {kGmItemSplitChildCancel, kCancelStyle, TextEncode(kGmSplitCancelText), L"BtnCancel"}};
    for (const auto& b : buttons)
        if (const FrameId f = FrameCreate(dialog, b.style, b.id, &UiCtlBtnProc, reinterpret_cast<intptr_t>(b.label), b.name))
            FrameProcSetFlags(f, &UiCtlBtnProc, kButtonLook, 0);
    // A nonzero result means the form places the children; the layout and size query cases then
    // skip GmSplitPlace.
    s->formed = FrameSetForm(dialog, L"GmItemSplit") != 0 ? 1 : 0;
    FrameSubscribe(dialog, kUiItemChanged);
    FrameSubscribe(dialog, kUiItemRemoved);
    // Must follow the creation of the children, since SetMaximum and SetCount look them up by id.
    // An unknown item keeps kNoMaximum here.
    if (s->item && ItemCliItemExists(s->item)) SetMaximum(dialog, s, ItemCliGetQuantity(s->item));
    SetCount(dialog, s, 1);
    FrameSetFocus(Child(dialog, kGmItemSplitChildEdit));
}

// The result lives on this stack frame, so the receiver has to copy it during the notification.
// The receiver may also destroy the dialog itself, hence the validity test. Nothing may read s
// after this call, because destroying the dialog releases it on detach.
void Done(FrameId dialog, const State* s) {
    const GmItemSplitResult result{s->item, s->count};
    FrameNotify(dialog, kGmSplitNotifyDone, reinterpret_cast<intptr_t>(&result), intptr_t(result.count));
    if (FrameIsValid(dialog)) FrameDestroy(dialog);
}

// Setting n->result to 1 at the end marks the notification as handled; codes a child case does not
// know return early and leave it untouched.
void ChildNotify(FrameId dialog, State* s, FrameNotifyRecord* n) {
    switch (n->childId) {
    case kGmItemSplitChildEdit: {
        if (n->code != 6 || s->setting) return;
        wchar_t text[kGmItemSplitDigits + 2] = {};
        CtlEditGetText(n->sender, kGmItemSplitDigits + 2, text);
        uint32_t count = GmItemSplitParse(text);
        // Going above the maximum restores the last good count. With a maximum of 40 and 12 in the
        // field, typing another 0 gives 120, which is refused, and SetCount writes 12 back. A 0
        // passes this test and empties the field.
        if (count > s->max) count = s->count;
        SetCount(dialog, s, count);
        break;
    }
    case kGmItemSplitChildSpinner: {
        // Up from an empty field (0) gives 1, and down stops at 1. At either limit the count stays
        // as it was, so SetCount is skipped but the notification still counts as handled.
        uint32_t count = s->count;
        if (n->code == kUiSpinNotifyUp && count < s->max) ++count;
        else if (n->code == kUiSpinNotifyDown && count > 1) --count;
        else if (n->code != kUiSpinNotifyUp && n->code != kUiSpinNotifyDown) return;
        if (count >= 1 && count <= s->max && count != s->count) SetCount(dialog, s, count);
        break;
    }
    case kGmItemSplitChildOk:
        if (n->code != 6) return;
        Done(dialog, s);
        break;
    case kGmItemSplitChildMax:
        if (n->code != 6) return;
        SetCount(dialog, s, s->max);
        FrameSetFocus(Child(dialog, kGmItemSplitChildEdit));
        break;
    case kGmItemSplitChildCancel:
        if (n->code != 6) return;
        // Cancel sends no notification; the owner sees only that the dialog is gone.
        FrameDestroy(dialog);
        break;
    default: return;
    }
    n->result = 1;
}

const uint32_t kRow[] = {kGmItemSplitChildEdit, kGmItemSplitChildSpinner};
const uint32_t kButtons[] = {kGmItemSplitChildOk, kGmItemSplitChildMax, kGmItemSplitChildCancel};

} // namespace

// Base 0 lets the prefix choose: "10" gives 10, "010" gives 8 and "0x10" gives 16. Null gives 0,
// the same as an empty field.
uint32_t GmItemSplitParse(const wchar_t* text) { return text ? StrToUIntW(text, nullptr, 0) : 0; }

// Handles the dialog's messages. The state is null until attach has stored it, so the cases that
// use it test s first. Cases that break instead of returning go on to FrameDefaultProc.
intptr_t GmItemSplitProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId dialog = msg->frame;
    State* s = StateOf(msg);
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* traits = reinterpret_cast<FrameProcTraits*>(wparam)) {
            if (traits->style) *traits->style |= 0x30;
            if (traits->baseProc) *traits->baseProc = &CtlDefContainerProc;
        }
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Create(msg, wparam); return 0;
    // The existence test has to stand beside the size test: an unknown item still has kNoMaximum,
    // which is not below 2.
    case kFrameMsgCreated:
        // A stack that is gone, or too small to split, closes the dialog unanswered.
        if (s && (!s->item || !ItemCliItemExists(s->item) || s->max < 2)) {
            LogReport(2, kSource, __LINE__, "item %u is not a stack of 2 or more, no split", s->item);
            FrameDestroy(dialog);
            return 0;
        }
        break;
    case kFrameMsgDetach:
        FrameInstanceFree(msg);
        return 0;
    case kFrameMsgChildNotify:
        if (s && wparam) ChildNotify(dialog, s, reinterpret_cast<FrameNotifyRecord*>(wparam));
        return 0;
    case kFrameMsgLayout:
        if (const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam); rec && s && !s->formed)
            GmSplitPlace(dialog, kGmItemSplitChildPrompt, kRow, 2, kButtons, 3, FrameSize{rec->clientWidth, rec->clientHeight},
                         nullptr);
        return 0;
    // Uses the same placement as the layout case, but passes the answer pointer where layout
    // passes null.
    case kFrameMsgSizeQuery:
        if (auto* q = reinterpret_cast<FrameSizeQuery*>(wparam); q && q->answer && s && !s->formed)
            GmSplitPlace(dialog, kGmItemSplitChildPrompt, kRow, 2, kButtons, 3, FrameSize{q->availableWidth, q->availableHeight},
                         q->answer);
        return 0;
    case kGmItemSplitMsgGetCaller: {
        auto* out = reinterpret_cast<uint32_t*>(lparam ? lparam : wparam);
        if (s && out) {
            out[0] = s->caller[0];
            out[1] = s->caller[1];
        }
        return 0;
    }
    case kGmItemSplitMsgSetCaller:
        if (const auto* in = reinterpret_cast<const uint32_t*>(wparam); s && in) {
            s->caller[0] = in[0];
            s->caller[1] = in[1];
        }
        return 0;
    // The change record has the item id in word 0, while the removal record below has it in word
    // 1. Changes to other items are ignored.
    case kUiItemChanged:
        if (const auto* r = reinterpret_cast<const uint32_t*>(wparam); s && r && r[0] == s->item && ItemCliItemExists(s->item))
            SetMaximum(dialog, s, ItemCliGetQuantity(s->item));
        return 0;
    case kUiItemRemoved:
        if (const auto* r = reinterpret_cast<const uint32_t*>(wparam); s && r && r[1] == s->item) FrameDestroy(dialog);
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Adapts a bare item id to the record GmItemSplitProc expects. Both locals end with this call,
// which is enough because Create copies the item and encodes the texts before it returns. A null
// wparam gives item 0, which closes the dialog on kFrameMsgCreated.
intptr_t GmItemSplitDropProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        const uint32_t item = wparam ? uint32_t(*reinterpret_cast<const intptr_t*>(wparam)) : 0;
        const GmItemSplitCreate create{item, kGmItemDropPrompt, kGmItemDropLabel};
        const intptr_t argument = reinterpret_cast<intptr_t>(&create);
        return GmItemSplitProc(msg, reinterpret_cast<intptr_t>(&argument), lparam);
    }
    return GmItemSplitProc(msg, wparam, lparam);
}
