// ActCtlChangeEmail: see ActCtlChangeEmail.h.
#include "Ui/Account/ActCtlChangeEmail.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrTypes.h"
#include "Net/Gc/GcOps.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActAccountCalls.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Dialogs/DlgNetCancel.h"
#include "Ui/Game/GmName.h"
#include "Ui/UiError.h"

#include <cstring>
#include <cwchar>

namespace {

// Runs the dialog from its children's notifications: a change in a box updates the submit button,
// submitting checks the boxes and sends the request, and the posted answer becomes a notification
// to the parent or an error box. While a request is out, the dialog is disabled, the wait child
// covers it and the dialog is subscribed to kFrameMsgUiNotice; the answer first removes the wait
// child and the subscription. The message box reports back to the same procedure, where code 7
// submits again and code 6 returns to the form with an empty password box.
constexpr uint32_t kRequestChangeEmail = 2;
constexpr uint32_t kEmailChars = 64;
// Counts the terminator, so the buffer holds 100 characters of password.
constexpr uint32_t kPasswordChars = 101;

// The argument of kFrameMsgUiNotice is read through this layout, so the fields must keep the order
// and widths the sender uses.
struct PostedEvent {
    uint32_t code;
    uint32_t word;
    uint32_t size;
    const void* data;
};

void Label(FrameId dialog, uint32_t childId, TextId text, const wchar_t* name) {
    const FrameId t = FrameCreate(dialog, 0, childId, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(text)), name);
    Color32 colour = 0xFFFFEAB8u;
    // Message 74 depends on the control: a text child takes the address of a colour, while the
    // edit in Box takes its maximum length.
    FrameSend(t, 74, reinterpret_cast<intptr_t>(&colour), 0);
}

void Box(FrameId dialog, uint32_t style, uint32_t childId, uint32_t maximum, const wchar_t* name) {
    const FrameId b = FrameCreate(dialog, style, childId, &UiEditHostProc, 0, name);
    FrameSend(b, 74, maximum, 0);
}

void Create(FrameId dialog) {
    wchar_t account[kEmailChars] = {};
    ActCallGetAccountName(account, kEmailChars);
    // Ends the string in its last element whatever the call wrote, because it goes on to a text
    // parameter.
    account[kEmailChars - 1] = 0;
    FrameCreate(dialog, 0x40000, kActEmailChildTitle, &CtlTextProc,
                reinterpret_cast<intptr_t>(TextEncodeParams(310, kTextParamStr1, account, 0u)), L"TxtTitle");
    Label(dialog, kActEmailChildLabel1, 312, L"TxtEmail1");
    Box(dialog, 0, kActEmailChildEmail1, kEmailChars, L"EditEmail1");
    Label(dialog, kActEmailChildLabel2, 313, L"TxtEmail2");
    Box(dialog, 0, kActEmailChildEmail2, kEmailChars, L"EditEmail2");
    Label(dialog, kActEmailChildLabelPass, 172, L"TxtPass");
    Box(dialog, 0x1000000, kActEmailChildPass, kPasswordChars, L"EditPass");
    FrameCreate(dialog, 0x224002, kActEmailChildSubmit, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(33)), L"BtnSubmit");
    FrameCreate(dialog, 0x222000, kActEmailChildCancel, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(24)), L"BtnCancel");
    FrameSetForm(dialog, L"ActCtlChangeEmail");
}

// A missing child counts as empty, which keeps the submit button disabled.
uint32_t LengthOf(FrameId dialog, uint32_t childId) {
    const FrameId b = FrameGetChild(dialog, childId);
    return b ? CtlEditGetTextLength(b) : 0;
}

// Tests for non-empty boxes and nothing more, so lengths 9, 9 and 0 disable the button and 9, 3
// and 8 enable it. Equality and the name rules wait for Submit.
void UpdateSubmit(FrameId dialog) {
    const bool full = LengthOf(dialog, kActEmailChildEmail1) && LengthOf(dialog, kActEmailChildEmail2) &&
                      LengthOf(dialog, kActEmailChildPass);
    if (const FrameId b = FrameGetChild(dialog, kActEmailChildSubmit)) FrameEnable(b, full ? 1 : 0);
}

// The size must be at least 1. The first write gives an empty string when the child is missing,
// and the last one bounds the text to size - 1 characters.
void Text(FrameId dialog, uint32_t childId, uint32_t size, wchar_t* out) {
    out[0] = 0;
    if (const FrameId b = FrameGetChild(dialog, childId)) CtlEditGetText(b, size, out);
    out[size - 1] = 0;
}

void Refuse(FrameId dialog, CodedString text) {
    UiMessageBoxCreate(dialog, kActEmailChildBox, text, false, false);
}

void Submit(FrameId dialog) {
    wchar_t typed[kEmailChars], checked[kEmailChars];
    Text(dialog, kActEmailChildEmail1, kEmailChars, typed);
    if (GmNameValidateEmail(checked, typed, kEmailChars, 0) != kGmNameOk) {
        Refuse(dialog, TextEncodeParams(1276, kTextParamStr1, checked, 0u));
        return;
    }
    wchar_t account[kEmailChars] = {};
    ActCallGetAccountName(account, kEmailChars);
    account[kEmailChars - 1] = 0;
    if (std::wcscmp(typed, account) == 0) {
        Refuse(dialog, TextEncode(317));
        return;
    }
    wchar_t again[kEmailChars];
    Text(dialog, kActEmailChildEmail2, kEmailChars, again);
    if (std::wcscmp(typed, again) != 0) {
        Refuse(dialog, TextEncode(316));
        return;
    }
    wchar_t password[kPasswordChars];
    Text(dialog, kActEmailChildPass, kPasswordChars, password);
    FrameEnable(dialog, 0);
    DlgNetCancelCreate(dialog, kActEmailChildWait);
    // Subscribed before the request goes out, so that an answer posted at once still arrives.
    FrameSubscribe(dialog, kFrameMsgUiNotice);
    ActCallChangeEmail(typed, password);
    // The buffer is wiped as soon as the call returns, so the callee may not hold on to the
    // pointer.
    MemWipe(password, sizeof password);
}

// Ends the wait for the change event and ignores other events that arrive under the same
// subscription.
void Answer(FrameId dialog, const PostedEvent* ev) {
    if (!ev || ev->code != kGcEventEmailChanged) return;
    if (const FrameId wait = FrameGetChild(dialog, kActEmailChildWait)) FrameDestroy(wait);
    FrameUnsubscribe(dialog, kFrameMsgUiNotice);
    ActEmailChanged changed;
    MemZero(&changed, sizeof changed);
    if (!ev->data || ev->size < 4) {
        LogPrintfA(LogProblem, "ActCtlChangeEmail: change answer of %u bytes\n", unsigned(ev->size));
        changed.result = -1;
    } else {
        // Copies at most the size of the record. A failure answer of 4 bytes fills the result and
        // leaves both addresses empty from the MemZero above.
        std::memcpy(&changed, ev->data, ev->size < sizeof changed ? ev->size : sizeof changed);
        if (changed.result == 0 && ev->size < sizeof changed) {
            // A success without the two addresses cannot be reported: handled as a failure.
            LogPrintfA(LogProblem, "ActCtlChangeEmail: change answer without its addresses (%u bytes)\n",
                       unsigned(ev->size));
            changed.result = -1;
        }
    }
    // The addresses come from the event's bytes, which need not hold a terminator.
    changed.oldEmail[63] = 0;
    changed.newEmail[63] = 0;
    if (changed.result == 0) {
        // The record lives on this stack, so the parent must copy what it wants to keep before
        // returning. The dialog stays disabled.
        FrameNotify(dialog, 6, reinterpret_cast<intptr_t>(&changed), 0);
        return;
    }
    // Result 1 reopens the form without a message and leaves the typed text in place.
    if (changed.result == 1) {
        FrameEnable(dialog, 1);
        return;
    }
    UiErrorRecord record;
    MemZero(&record, sizeof record);
    record.type = uint32_t(changed.result);
    const UiErrorEvent event{kGcEventEmailChanged, &record};
    // The dialog stays disabled behind the error box until the box reports 6, or 7 for another
    // Submit. It shares its child id with the box of Refuse, so one case handles both.
    UiErrorDialogCreate(dialog, kActEmailChildBox, &event);
}

// Places seven rows of 24 with gaps of 4, then the two buttons. With a client height of 300 the
// title gets y 260, the next row 232 and the last one 92. The buttons span 16 to 42, so the rows
// clear them from a height of 250.
void Layout(FrameId dialog, const FrameLayoutRecord& l) {
    const float inset = 16.0f, line = 20.0f;
    float y = l.clientHeight - inset;
    const uint32_t order[] = {kActEmailChildTitle, kActEmailChildLabel1, kActEmailChildEmail1, kActEmailChildLabel2,
                              kActEmailChildEmail2, kActEmailChildLabelPass, kActEmailChildPass};
    // A missing child takes no row, so the ones after it move into its place.
    for (uint32_t id : order)
        if (const FrameId c = FrameGetChild(dialog, id)) {
            y -= line + 4;
            FrameSetRect(c, FramePoint{inset, y}, FrameSize{l.clientWidth - 2 * inset, line + 4});
            y -= 4;
        }
    if (const FrameId b = FrameGetChild(dialog, kActEmailChildSubmit))
        FrameSetRect(b, FramePoint{l.clientWidth - inset - 208, inset}, FrameSize{100, 26});
    if (const FrameId b = FrameGetChild(dialog, kActEmailChildCancel))
        FrameSetRect(b, FramePoint{l.clientWidth - inset - 100, inset}, FrameSize{100, 26});
}

} // namespace

intptr_t ActCtlChangeEmailProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId dialog = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefContainerProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Create(dialog); return 0;
    // Covers a dialog that goes away while its request is still out.
    case kFrameMsgDetach: FrameUnsubscribe(dialog, kFrameMsgUiNotice); break;
    case kFrameMsgLayout:
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam)) Layout(dialog, *l);
        return 0;
    case kFrameMsgUiNotice: Answer(dialog, reinterpret_cast<const PostedEvent*>(wparam)); break;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) break;
        switch (n->childId) {
        case kActEmailChildEmail1:
        case kActEmailChildEmail2:
        case kActEmailChildPass:
            if (n->code == 6) UpdateSubmit(dialog);
            break;
        case kActEmailChildSubmit:
            if (n->code == 6) Submit(dialog);
            return 1;
        case kActEmailChildCancel:
            if (n->code == 6) FrameNotify(dialog, 7, 0, 0);
            return 1;
        case kActEmailChildWait:
            // Cancelling does not remove the wait child here. It is disabled, and Answer destroys
            // it when the change event comes in.
            if (n->code == 7) {
                FrameEnable(n->sender, 0);
                ActCallCancelRequests(kRequestChangeEmail);
            }
            return 1;
        case kActEmailChildBox:
            if (n->code == 7) {
                // Destroyed before Submit, which may create a new box under the same child id.
                FrameDestroy(n->sender);
                Submit(dialog);
            } else if (n->code == 6) {
                if (const FrameId p = FrameGetChild(dialog, kActEmailChildPass)) CtlEditSetText(p, L"");
                FrameDestroy(n->sender);
                // Enabled before the focus is set, since the dialog may still be disabled from the
                // request.
                FrameEnable(dialog, 1);
                if (const FrameId p = FrameGetChild(dialog, kActEmailChildPass)) FrameSetFocus(p);
            }
            return 1;
        default: break;
        }
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
