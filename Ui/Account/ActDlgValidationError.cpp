// ActDlgValidationError: see ActDlgValidationError.h.
#include "Ui/Account/ActDlgValidationError.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrTypes.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcOps.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActAccountCalls.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Dialogs/DlgNetCancel.h"
#include "Ui/UiError.h"

#include <cstring>

namespace {

// Builds the notice when it is attached and turns its children's notifications into notifications
// to the parent, apart from sending the e-mail again, which it runs itself. That request goes from
// Resend, which disables the notice and subscribes to posted events, to Answer, which ends the
// subscription and picks between notification 9, a usable notice and the error dialog. No state is
// kept besides the child frames and the subscription, so the wait and error dialogs are found by
// child id.
constexpr uint32_t kRequestValidation = 3;

struct PostedEvent {
    uint32_t code;
    uint32_t word;
    uint32_t size;
    const void* data;
};

// The creation argument is the address of the text pointer, whereas the plain text control in
// Create gets the text pointer itself. The colours also go as addresses of locals, so they are
// valid only during the calls.
void LinkText(FrameId notice, uint32_t childId, TextId text) {
    const wchar_t* encoded = TextEncode(text);
    const FrameId t = FrameCreate(notice, 0x300, childId, &CtlTextMlProc, reinterpret_cast<intptr_t>(&encoded), nullptr);
    Color32 base = 0xFFF0F0F0u, link = 0xFFFFEAB8u, hover = 0xFFFFF5DFu;
    FrameSend(t, 77, reinterpret_cast<intptr_t>(&base), 0);
    FrameSend(t, 74, reinterpret_cast<intptr_t>(&link), 0);
    FrameSend(t, 76, reinterpret_cast<intptr_t>(&hover), 0);
}

void Create(FrameId notice, intptr_t wparam) {
    // The message holds the address of the creation argument, which is itself a pointer, hence the
    // two steps. The argument may be null.
    const auto* arg = wparam ? reinterpret_cast<const ActValidationArg*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
    wchar_t name[64] = {};
    // Copies 64 characters and then forces an end, so a name that fills the field loses its last
    // character. Without a reply the name stays empty.
    if (arg && arg->reply) std::memcpy(name, arg->reply->accountName, sizeof name);
    name[63] = 0;
    // An unexpected state is only logged and the notice is still built. State 0 in the log can
    // also mean that there was no argument.
    if (!arg || !ActValidationStateAsks(arg->state))
        LogPrintfA(LogProblem, "ActDlgValidationError: validation state %u\n", arg ? unsigned(arg->state) : 0u);
    FrameCreate(notice, 0x20300, kActValidChildText, &CtlTextProc,
                reinterpret_cast<intptr_t>(TextEncodeParams(334, kTextParamStr1, name, 0u)), nullptr);
    LinkText(notice, kActValidChildChange, 335);
    LinkText(notice, kActValidChildResend, 336);
    LinkText(notice, kActValidChildContinue, 337);
    FrameCreate(notice, 0x222300, kActValidChildLogout, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(24)), nullptr);
}

void Resend(FrameId notice) {
    // The subscription comes before the request, so that an answer posted early is not missed. The
    // notice stays disabled until Answer or the error dialog's close enables it.
    FrameEnable(notice, 0);
    DlgNetCancelCreate(notice, kActValidChildWait);
    FrameSubscribe(notice, kFrameMsgUiNotice);
    ActCallRequestValidation();
}

void Answer(FrameId notice, const PostedEvent* ev) {
    // The subscription also delivers events of other kinds; these must not end the wait.
    if (!ev || ev->code != kGcEventValidation) return;
    FrameUnsubscribe(notice, kFrameMsgUiNotice);
    if (const FrameId wait = FrameGetChild(notice, kActValidChildWait)) FrameDestroy(wait);
    int32_t result = 0;
    if (!ev->data || ev->size < 4) {
        LogPrintfA(LogProblem, "ActDlgValidationError: resend answer of %u bytes\n", unsigned(ev->size));
        result = -1;
    } else {
        std::memcpy(&result, ev->data, 4);
    }
    // The login frame destroys the notice on notification 9, so nothing may touch it afterwards.
    if (result == 0) {
        FrameNotify(notice, 9, 0, 0);
        return;
    }
    // Result 1 brings the notice back without a message.
    if (result == 1) {
        FrameEnable(notice, 1);
        return;
    }
    // Other results, including the -1 of a short answer, become the error type. The notice stays
    // disabled under the error dialog.
    UiErrorRecord record;
    MemZero(&record, sizeof record);
    record.type = uint32_t(result);
    const UiErrorEvent event{kGcEventValidation, &record};
    UiErrorDialogCreate(notice, kActValidChildError, &event);
}

void Layout(FrameId notice, const FrameLayoutRecord& l) {
    // y grows upwards, so the rows are stacked down from the client height with one font height
    // below each. With font height 10, client height 170 and rows of 40, 20, 20 and 20, they sit
    // at 130, 100, 70 and 40, which leaves 0 to 30 for the button.
    const float f = FrameGetFontHeight(notice);
    float y = l.clientHeight;
    for (uint32_t id = kActValidChildText; id <= kActValidChildContinue; ++id) {
        const FrameId c = FrameGetChild(notice, id);
        if (!c) continue;
        const FrameSize want = FrameCalcSize(c, FrameSize{l.clientWidth, 0});
        y -= want.h;
        FrameSetRect(c, FramePoint{0, y}, FrameSize{l.clientWidth, want.h});
        y -= f;
    }
    if (const FrameId b = FrameGetChild(notice, kActValidChildLogout)) {
        const FrameSize want = FrameCalcSize(b, FrameSize{l.clientWidth, 0});
        FrameSetRect(b, FramePoint{l.clientWidth - want.w, 0}, want);
    }
}

} // namespace

// The login frame uses the same test to decide whether to open the notice, so both agree on the
// states.
bool ActValidationStateAsks(uint32_t state) { return state == 2 || state == 3; }

intptr_t ActDlgValidationErrorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId notice = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefContainerProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Create(notice, wparam); return 0;
    // The notice can close while an answer is still awaited, so the subscription is ended here as
    // well.
    case kFrameMsgDetach: FrameUnsubscribe(notice, kFrameMsgUiNotice); break;
    case kFrameMsgLayout:
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam)) Layout(notice, *l);
        return 0;
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (!q || !q->answer) return 0;
        // The four font heights are the gaps Layout leaves below its four stacked rows; a change
        // there needs the same change here.
        float h = 4 * FrameGetFontHeight(notice);
        for (uint32_t id = kActValidChildText; id <= kActValidChildLogout; ++id)
            if (const FrameId c = FrameGetChild(notice, id)) h += FrameCalcSize(c, FrameSize{q->availableWidth, 0}).h;
        *q->answer = FrameSize{q->availableWidth, h};
        return 0;
    }
    case kFrameMsgUiNotice: Answer(notice, reinterpret_cast<const PostedEvent*>(wparam)); break;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) break;
        switch (n->childId) {
        case kActValidChildChange:
            // The links report a click as 7, the button below as 6.
            if (n->code == 7) FrameNotify(notice, 6, 0, 0);
            return 1;
        case kActValidChildResend:
            if (n->code == 7) Resend(notice);
            return 1;
        case kActValidChildContinue:
            if (n->code == 7) FrameNotify(notice, 8, 0, 0);
            return 1;
        case kActValidChildLogout:
            if (n->code == 6) FrameNotify(notice, 7, 0, 0);
            return 1;
        case kActValidChildError:
            if (n->code == 7) {
                // The error dialog goes first, so that its child id is free if the new attempt
                // fails too.
                FrameDestroy(n->sender);
                Resend(notice);
            } else if (n->code == 6) {
                FrameDestroy(n->sender);
                FrameEnable(notice, 1);
            }
            return 1;
        case kActValidChildWait:
            if (n->code == 7) {
                // Disabling the dialog stops a second cancel. It is not destroyed here: Answer
                // removes it when the request's event arrives.
                FrameEnable(n->sender, 0);
                ActCallCancelRequests(kRequestValidation);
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
