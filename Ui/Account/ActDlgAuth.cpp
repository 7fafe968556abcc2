// ActDlgAuth: see ActDlgAuth.h.
#include "Ui/Account/ActDlgAuth.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Core/PrApi.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcLogin.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActCtlLogin.h"
#include "Ui/Account/ActLoginCall.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Dialogs/DlgNetCancel.h"
#include "Ui/UiError.h"
#include "Ui/UiNeighbours.h"

#include <cstring>

namespace {

// Asks a player already in the game to confirm the login and hands the typed credentials to the
// login call. Create fills the credentials control, and that control's completeness notification
// switches the login button. LogIn shows a wait box, starts listening for UI notices and disables
// the dialog. The login event that comes back goes to Reply, which either tells the parent of the
// success or leads back to an enabled dialog, in most failures by way of an error box.
constexpr uint32_t kPrefStringSecurity = 2;

// The wparam of a UI notice is cast straight to this type, so the order and sizes of the fields
// must match what the poster of the event writes.
struct PostedEvent {
    uint32_t code;
    uint32_t word;
    uint32_t size;
    const void* data;
};

FrameId Credentials(FrameId dialog) { return FrameGetChild(dialog, kActAuthChildCredentials); }

// Builds the children before the form is set. The security name comes from the character in play
// when there is one, else from the stored preference.
void Create(FrameId dialog) {
    const FrameId title =
        FrameCreate(dialog, 0, kActAuthChildTitle, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(343)), L"TxtTitle");
    FrameSetTextStyle(title, 1);
    wchar_t account[kLoginAccountChars] = {};
    GcGetAccountName(account, kLoginAccountChars);
    wchar_t security[kLoginSecurityChars] = {};
    bool fromCharacter = false;
    if (const uint32_t player = UiNb().MissionCliGetPlayerNumber()) {
        if (const wchar_t* raw = UiNb().CharCliGetPlayerRawName(player)) {
            UiNb().ChatCopyBaseName(security, raw, kLoginSecurityChars);
            // A base name that comes out empty counts as no character, so the remembered name is
            // used and the field stays open for typing.
            fromCharacter = security[0] != 0;
        }
    }
    if (!fromCharacter) {
        const wchar_t* remembered = PrGetString(kPrefStringSecurity);
        StrCopyW(security, remembered ? remembered : L"", kLoginSecurityChars);
    }
    LoginPrefill prefill{account, security};
    // 0x7000 is account fixed, security name fixed and no remember box (0x1000 + 0x2000 + 0x4000).
    // 0x5000 leaves out 0x2000, so a remembered security name can still be edited.
    const uint32_t style = fromCharacter ? 0x7000u : 0x5000u;
    FrameCreate(dialog, style, kActAuthChildCredentials, &CtlLoginProc, reinterpret_cast<intptr_t>(&prefill), L"CtlLogin");
    FrameCreate(dialog, 0x224002, kActAuthChildLogin, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(344)), L"BtnLogin");
    FrameCreate(dialog, 0x222000, kActAuthChildCancel, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(345)), L"BtnCancel");
    FrameSetForm(dialog, L"ActDlgAuth");
}

void LogIn(FrameId dialog) {
    LoginCredentials creds;
    // Zeroed first so that the login call gets empty strings, not stack contents, if the
    // credentials child does not exist.
    MemZero(&creds, sizeof creds);
    if (const FrameId c = Credentials(dialog)) FrameSend(c, kLoginMsgFill, reinterpret_cast<intptr_t>(&creds), 0);
    DlgNetCancelCreate(dialog, kActAuthChildWait);
    // Subscribed before the call below, so that the dialog is already listening when the reply is
    // posted.
    FrameSubscribe(dialog, kFrameMsgUiNotice);
    FrameEnable(dialog, 0);
    ActLoginCall(creds.accountName, creds.password, nullptr, creds.securityName);
    // The record holds the password in plain characters, so it is wiped as soon as the call has
    // returned.
    MemWipe(&creds, sizeof creds);
}

// The code becomes the type of the error record. The child id is chosen by the caller because the
// notification handler later reads it to decide where the focus goes.
void ShowError(FrameId dialog, uint32_t childId, uint32_t code) {
    UiErrorRecord record;
    MemZero(&record, sizeof record);
    record.type = code;
    const UiErrorEvent event{kGcEventLogin, &record};
    UiErrorDialogCreate(dialog, childId, &event);
}

// Undoes the wait box and the subscription of LogIn for any result. After an error the dialog
// stays disabled until the error box is answered.
void Reply(FrameId dialog, const GcLoginResult& reply) {
    if (const FrameId wait = FrameGetChild(dialog, kActAuthChildWait)) FrameDestroy(wait);
    FrameUnsubscribe(dialog, kFrameMsgUiNotice);
    switch (reply.result) {
    case 0:
        UiNb().MissionCliResetContentMasks();
        FrameNotify(dialog, 6, 0, 0);
        return;
    // The one failure without an error box: the dialog is simply usable again.
    case 1: FrameEnable(dialog, 1); return;
    case 8:
        GcLogout();
        ShowError(dialog, kActAuthChildError, 8);
        return;
    case 11: ShowError(dialog, kActAuthChildErrorRetry, 11); return;
    case 3039: ShowError(dialog, kActAuthChildErrorAsOther, 247); return;
    default:
        ActLoginLogUnknownError("ActDlgAuth", reply.result);
        ShowError(dialog, kActAuthChildError, uint32_t(reply.result));
        return;
    }
}

} // namespace

intptr_t ActDlgAuthProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId dialog = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits: {
        auto* traits = reinterpret_cast<FrameProcTraits*>(wparam);
        *traits->baseProc = &CtlDefContainerProc;
        if (traits->style) *traits->style |= 0x30;
        return 0;
    }
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Create(dialog); return 0;
    case kFrameMsgUiNotice: {
        const auto* ev = reinterpret_cast<const PostedEvent*>(wparam);
        if (!ev || ev->code != kGcEventLogin) break;
        if (!ev->data || ev->size < sizeof(GcLoginResult)) {
            LogPrintfA(LogProblem, "ActDlgAuth: login reply of %u bytes ignored\n", unsigned(ev ? ev->size : 0));
            break;
        }
        // Copied out of the event because the data is an untyped pointer; the size check above
        // guarantees that enough bytes are there.
        GcLoginResult reply;
        std::memcpy(&reply, ev->data, sizeof reply);
        Reply(dialog, reply);
        break;
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) break;
        switch (n->childId) {
        case kActAuthChildCredentials:
            if (n->code == 6)
                if (const FrameId b = FrameGetChild(dialog, kActAuthChildLogin)) FrameEnable(b, n->wparam == 1 ? 1 : 0);
            return 1;
        case kActAuthChildLogin:
            if (n->code == 6) LogIn(dialog);
            return 1;
        case kActAuthChildCancel:
            if (n->code == 6) FrameNotify(dialog, 7, 0, 0);
            return 1;
        case kActAuthChildWait:
            if (n->code == 7) {
                // Cancelling only asks for the requests to stop. The wait box is disabled, not
                // removed: Reply removes it when the login event arrives.
                GcCancelRequests(1);
                if (const FrameId wait = FrameGetChild(dialog, kActAuthChildWait)) FrameEnable(wait, 0);
            }
            return 1;
        case kActAuthChildErrorRetry:
        case kActAuthChildErrorAsOther:
        case kActAuthChildError:
            if (n->code == 6) {
                // The id is kept before the sender is destroyed, since the focus message below
                // still depends on which box it was.
                const uint32_t id = n->childId;
                FrameDestroy(n->sender);
                FrameEnable(dialog, 1);
                if (const FrameId c = Credentials(dialog))
                    FrameSend(c, id == kActAuthChildErrorRetry ? kLoginMsgFocus : kLoginMsgFocusAccount, 0, 0);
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
