// ActDlgLogin: see ActDlgLogin.h.
#include "Ui/Account/ActDlgLogin.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Path.h"
#include "Core/Diag.h"
#include "Core/Param.h"
#include "Core/PrApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frames/FrInputApi.h"
#include "In/InInstall.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcAuth.h"
#include "Os/OsPath.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActCtlLogin.h"
#include "Ui/Account/ActLoginCall.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlUrl.h"
#include "Ui/Dialogs/DlgNetCancel.h"
#include "Ui/Game/GmName.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"
#include "Ui/UiError.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiOutside.h"
#include "Ui/UiTest.h"

#include <cstring>

namespace {

// Runs the login screen from prefill to outcome. Attaching builds the child controls and fills
// them from saved preferences, command-line parameters and the text language. A login gathers the
// credentials, disables the dialog, opens the wait dialog, subscribes to posted events and starts
// the request. The reply comes back as a posted event that closes the wait, then either notifies
// the owner or shows an error whose dismissal enables the controls again. The per-dialog record
// carries the validation value from its own event to the success notification, so it has to
// outlive the request.
constexpr const char* kSource = "ActDlgLogin";
constexpr uint32_t kPrefRemember = 45;
constexpr uint32_t kPrefStringEmail = 0;
constexpr uint32_t kPrefStringSecurity = 2;
constexpr uint32_t kLanguageSimplifiedChinese = 7;
constexpr uint32_t kWebLinkForgot = 11;
constexpr uint32_t kUrlRowSupport = 1; // web link 13
constexpr const wchar_t* kDiagLogName = L"NetworkDiag.log";
constexpr Color32 kTextButtonColour = 0xFFFFEAB8u;
constexpr Color32 kTextButtonHoverColour = 0xFFFFF5DFu;

// The record of message 66 as the frame system hands posted events on.
struct PostedEvent {
    uint32_t code;
    uint32_t word;
    uint32_t size;
    const void* data;
};

// The territory items {text, value, connection territory}.
struct TerritoryItem {
    // Position matters as well as content: the index is what the drop list is told to select,
    // while the value is what the credentials control receives as its suffix. Here the two
    // coincide, so territory 5 is both index 1 and value 1.
    TextId text;
    uint32_t value;
    int32_t territory;
};
constexpr TerritoryItem kTerritories[] = {{47369, 0, 7}, {47368, 1, 5}, {47759, 2, 6}};

struct Record {
    uint32_t validation;
};

// Replaces the real login request while non-null. It is process-wide, so it affects every caller
// of ActLoginCall until it is set back to null.
UiTestLoginCall s_loginCall = nullptr;

Record* RecordOf(const FrameMsg* msg) { return reinterpret_cast<Record*>(*msg->instance); }
FrameId Credentials(FrameId dialog) { return FrameGetChild(dialog, kActLoginChildCredentials); }
// Without a credentials control the answer is 0, which keeps the login button disabled.
uint32_t Complete(FrameId dialog) {
    const FrameId c = Credentials(dialog);
    return c ? uint32_t(FrameSend(c, kLoginMsgComplete, 0, 0)) : 0;
}

// Runs at creation and again on each language change, so it overwrites a territory the player
// picked by hand. Selection, suffix and visibility are set together here to keep the list and the
// credentials control in agreement.
void SetTerritory(FrameId dialog, uint32_t language) {
    uint32_t greeting = 0;
    // A failed greeting query becomes -1, which ActLoginTerritoryFor turns into territory 7. With
    // language 0 that selects item 0 and sends suffix 0; with language 7 the greeting is
    // irrelevant and item 1 is selected.
    const int32_t connect = GcGetServerGreeting(&greeting) == 0 ? int32_t(greeting) : -1;
    const int32_t wanted = ActLoginTerritoryFor(language, connect);
    const FrameId list = FrameGetChild(dialog, kActLoginChildTerritory);
    for (uint32_t i = 0; i < sizeof kTerritories / sizeof kTerritories[0]; ++i) {
        if (kTerritories[i].territory != wanted) continue;
        if (list) FrameSend(list, 81, i, 0);
        if (const FrameId c = Credentials(dialog)) FrameSend(c, kLoginMsgSuffix, kTerritories[i].value, 0);
        break;
    }
    // Hiding the list does not undo the choice: the suffix sent above stays in force even when the
    // player cannot see the territory controls.
    const bool shown = ActLoginTerritoryShown(UiOutsideInstallTerritory(), language);
    if (list) FrameShow(list, shown ? 1 : 0);
    if (const FrameId label = FrameGetChild(dialog, kActLoginChildTerritoryLabel)) FrameShow(label, shown ? 1 : 0);
}

FrameId TextButton(FrameId dialog, uint32_t id, TextId text, const wchar_t* name) {
    const FrameId b = FrameCreate(dialog, 0, id, &CtlTextBtnProc, reinterpret_cast<intptr_t>(TextEncode(text)), name);
    Color32 normal = kTextButtonColour, hover = kTextButtonHoverColour;
    FrameSend(b, 75, reinterpret_cast<intptr_t>(&normal), 0);
    FrameSend(b, 77, reinterpret_cast<intptr_t>(&hover), 0);
    FramePushProc(b, &UiFieldMarkerProc, 0);
    return b;
}

// The record is stored in the instance slot before any child exists, so a message arriving during
// creation already finds it. The territory is set after the credentials control, label and list
// are created, because SetTerritory looks them up by child id and skips the missing ones.
void Create(const FrameMsg* msg) {
    const FrameId dialog = msg->frame;
    auto* rec = static_cast<Record*>(MemAlloc(sizeof(Record), MemAllocZero, kSource, __LINE__));
    *msg->instance = reinterpret_cast<uintptr_t>(rec);

    LoginPrefill prefill{nullptr, nullptr};
    // Saved names are used just when the remember flag is set; otherwise both start as null. A
    // non-empty command-line value then replaces the saved one, each field on its own, so an
    // e-mail parameter alone still leaves the saved security name in place.
    if (PrGetFlag(kPrefRemember)) {
        prefill.accountName = PrGetString(kPrefStringEmail);
        prefill.securityName = PrGetString(kPrefStringSecurity);
    }
    const wchar_t* email = ParamGetString(kParamEmail);
    if (email && email[0]) prefill.accountName = email;
    const wchar_t* character = ParamGetString(kParamCharacter);
    if (character && character[0]) prefill.securityName = character;

    const FrameId credentials =
        FrameCreate(dialog, 0, kActLoginChildCredentials, &CtlLoginProc, reinterpret_cast<intptr_t>(&prefill), L"Login");
    FrameSetLayer(credentials, -1);
    FrameCreate(dialog, 0x224002, kActLoginChildLogin, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(173)), L"BtnLogin");
    const FrameId label = FrameCreate(dialog, 0, kActLoginChildTerritoryLabel, &CtlTextProc,
                                      reinterpret_cast<intptr_t>(TextEncode(47364)), L"TxtTerritory");
    FrameSetLayer(label, 1);
    const FrameId list = FrameCreate(dialog, 0, kActLoginChildTerritory, &UiDropListSkinProc, 0, L"DrpTerritory");
    for (const TerritoryItem& item : kTerritories) CtlDropListAddItem(list, TextEncode(item.text), item.value);
    float listSize = 100.0f;
    FrameSend(list, 80, reinterpret_cast<intptr_t>(&listSize), 0);
    FrameSetLayer(list, 1);
    SetTerritory(dialog, TextGetLanguage());
    TextButton(dialog, kActLoginChildCreate, 174, L"BtnCreate");
    TextButton(dialog, kActLoginChildForgot, 177, L"BtnForgot");
    TextButton(dialog, kActLoginChildNetDiag, 82770, L"BtnNetDiag");
    const FrameId support = FrameCreate(dialog, 0, kActLoginChildSupport, &UiCtlUrlProc, kUrlRowSupport, L"UrlSupport");
    FramePushProc(support, &UiFieldMarkerProc, 0);
    rec->validation = 0;
    FrameSetForm(dialog, L"ActDlgLogin");
    FrameSubscribe(dialog, kFrameMsgLanguage);
}

void EnableLoginButton(FrameId dialog, uint32_t complete) {
    if (const FrameId b = FrameGetChild(dialog, kActLoginChildLogin)) FrameEnable(b, complete ? 1 : 0);
}

// Ends a login attempt on screen: dialog, credentials and button come back, the password has to be
// typed again and the focus returns to the input. The login button follows the completeness the
// credentials control reports rather than being switched on blindly.
void EnableAgain(FrameId dialog) {
    FrameEnable(dialog, 1);
    const FrameId c = Credentials(dialog);
    if (c) FrameEnable(c, 1);
    EnableLoginButton(dialog, Complete(dialog));
    if (c) {
        FrameSend(c, kLoginMsgClearPassword, 0, 0);
        FrameSend(c, kLoginMsgFocus, 0, 0);
    }
}

// Logs in with the credentials on screen (password replaced when given; the given text is
// wiped once used, as every copy of the password).
void LogIn(FrameId dialog, wchar_t* password) {
    LoginCredentials creds;
    const FrameId c = Credentials(dialog);
    // Zeroed first so that a missing credentials control leaves empty strings, not stack contents,
    // for the address check and the request below.
    MemZero(&creds, sizeof creds);
    if (c) FrameSend(c, kLoginMsgFill, reinterpret_cast<intptr_t>(&creds), 0);
    // The caller's buffer is overwritten here, before the address check, so it is gone even when
    // no request is sent. It must therefore be writable, and a caller wanting another attempt
    // needs its own copy. The typed password is wiped first because a shorter replacement would
    // leave its tail behind.
    if (password) {
        MemWipe(creds.password, sizeof creds.password);
        StrCopyW(creds.password, password, kLoginPasswordMax + 1);
        MemWipe(password, StrLenW(password) * sizeof(wchar_t));
    }
    // Disabled before the address check, so a rejected address also leaves the dialog disabled. It
    // comes back when the error box reports 6 and the child notification handler calls
    // EnableAgain.
    FrameEnable(dialog, 0);
    if (c) FrameEnable(c, 0);

    wchar_t checked[kLoginAccountChars];
    // The buffer filled here serves the error text; the request below sends the account name as it
    // was entered. This early exit has to wipe the credentials itself, since the wipe at the end
    // is not reached.
    if (GmNameValidateEmail(checked, creds.accountName, kLoginAccountChars, kGmNameEmailNoDot | kGmNameEmailLogin) !=
        kGmNameOk) {
        MemWipe(&creds, sizeof creds);
        const FrameId box = UiMessageBoxCreate(dialog, kActLoginChildError,
                                               TextEncodeParams(1276, kTextParamStr1, checked, 0u), false, false);
        if (box) FrameSetSize(box, FrameSize{500, 500});
        return;
    }
    // The wait dialog and the subscription come before the request, so a reply finds both in
    // place. The presence of the wait child is also how the focus handling knows that a login is
    // in progress.
    DlgNetCancelCreate(dialog, kActLoginChildWait);
    FrameSubscribe(dialog, kFrameMsgUiNotice);
    UiNb().FriendClear();
    const wchar_t* character = ParamGetString(kParamCharacter);
    ActLoginCall(creds.accountName, creds.password, character && character[0] ? character : nullptr, creds.securityName);
    MemWipe(&creds, sizeof creds);
}

// The code is passed apart from the reply because the displayed error can differ from the received
// one: result 3039 is shown as 247. The child id decides which dialog slot the error occupies.
void ShowError(FrameId dialog, uint32_t childId, const GcLoginResult& reply, uint32_t code) {
    UiErrorRecord record;
    MemZero(&record, sizeof record);
    record.type = code;
    record.address = reply.address;
    const UiErrorEvent event{kGcEventLogin, &record};
    UiErrorDialogCreate(dialog, childId, &event);
}

// Closes the wait and drops the event subscription before acting on the result, so each outcome
// below starts from an idle dialog. The exception is the several-accounts result, which returns
// early with both kept, because a further login reply is expected after the account is chosen.
void LoginReply(const FrameMsg* msg, const GcLoginResult& reply) {
    const FrameId dialog = msg->frame;
    if (const FrameId wait = FrameGetChild(dialog, kActLoginChildWait)) {
        // Several game accounts: the owner opens the account choice; the dialog keeps waiting.
        if (reply.result == kGcLoginTooManyGameAccounts) {
            FrameNotify(dialog, 9, 0, 0);
            return;
        }
        FrameDestroy(wait);
    }
    FrameUnsubscribe(dialog, kFrameMsgUiNotice);
    LogPrintfA(LogDetail, "OnAccountLogin err=%u\n", unsigned(reply.result));
    switch (reply.result) {
    case 0: {
        // The names stored come from the reply, not from the input fields. With the flag off both
        // preferences are overwritten with empty text, so names remembered by an earlier login do
        // not survive.
        if (PrGetFlag(kPrefRemember)) {
            wchar_t name[64], security[20];
            StrCopyW(name, reply.accountName, 64);
            StrCopyW(security, reply.secondValue, 20);
            PrSetString(kPrefStringEmail, name);
            PrSetString(kPrefStringSecurity, security);
        } else {
            PrSetString(kPrefStringEmail, L"");
            PrSetString(kPrefStringSecurity, L"");
        }
        UiNb().MissionCliResetContentMasks();
        // Both the reply and this structure live on the stack, so the owner has to copy what it
        // needs while handling the notification. The validation value is 0 if no account-value
        // event was received.
        Record* rec = RecordOf(msg);
        ActLoginDone done{&reply, rec ? rec->validation : 0};
        FrameNotify(dialog, 6, reinterpret_cast<intptr_t>(&done), 0);
        return;
    }
    // Result 1 returns to the input without an error dialog.
    case 1: EnableAgain(dialog); return;
    // Logs out before showing the error. The controls stay disabled until that dialog is
    // dismissed, as in the default case.
    case 8:
        GcLogout();
        ShowError(dialog, kActLoginChildError, reply, 8);
        return;
    // Unlike the other errors, this one enables the controls at once instead of waiting for the
    // dismissal. It uses a child id of its own, so it does not share a slot with the ordinary
    // error dialog.
    case 3039:
        ShowError(dialog, kActLoginChildErrorAsOther, reply, 247);
        EnableAgain(dialog);
        return;
    default:
        ActLoginLogUnknownError("ActDlgLogin", reply.result);
        ShowError(dialog, kActLoginChildError, reply, uint32_t(reply.result));
        return;
    }
}

// Checks the size of every payload before copying it out, and logs and drops one that is too
// short. A dropped login reply leaves the wait dialog up.
void Event(const FrameMsg* msg, const PostedEvent* ev) {
    if (!ev) return;
    const FrameId dialog = msg->frame;
    switch (ev->code) {
    case kGcEventAccountValue:
    case kGcEventSecondStep: {
        if (ev->size < 4 || !ev->data) {
            LogPrintfA(LogProblem, "ActDlgLogin: event %u of %u bytes ignored\n", unsigned(ev->code),
                       unsigned(ev->size));
            break;
        }
        uint32_t value = 0;
        std::memcpy(&value, ev->data, 4);
        // The second-step value goes straight to the owner as the kind, while the other value is
        // parked in the record until the login succeeds.
        if (ev->code == kGcEventSecondStep) FrameNotify(dialog, 10, value, 0);
        else if (Record* rec = RecordOf(msg)) rec->validation = value;
        break;
    }
    case kGcEventLogin: {
        if (!ev->data || ev->size < sizeof(GcLoginResult)) {
            LogPrintfA(LogProblem, "ActDlgLogin: login reply of %u bytes ignored\n", unsigned(ev->size));
            break;
        }
        GcLoginResult reply;
        std::memcpy(&reply, ev->data, sizeof reply);
        // Termination is forced on the local copy because LoginReply treats these arrays as
        // strings; the posted data itself is const and stays untouched.
        reply.accountName[63] = 0;
        reply.characterName[19] = 0;
        reply.secondValue[19] = 0;
        LoginReply(msg, reply);
        break;
    }
    default: break;
    }
}

// Sound is stopped before the diagnostic starts. The folder is created with its parents first, so
// the log path handed on has a directory to go into.
void RunNetworkDiagnostic() {
    UiNb().SndStopAll(100);
    wchar_t folder[260];
    folder[0] = 0;
    InGetUserDataDir(folder, 260);
    PathCreateDirectory(folder, kPathDirParents);
    wchar_t path[260];
    PathCombine(path, folder, kDiagLogName, 260);
    DiagRun(path);
}

} // namespace

void UiTestSetLoginCall(UiTestLoginCall call) { s_loginCall = call; }

// Returns whatever the replacement or GcLogin returns. LogIn ignores that value, since the outcome
// it acts on is the posted login event.
int ActLoginCall(const wchar_t* account, const wchar_t* password, const wchar_t* character, const wchar_t* second) {
    if (s_loginCall) return s_loginCall(account, password, character, second);
    return GcLogin(account, password, character, second);
}

void ActLoginLogUnknownError(const char* who, int32_t code) {
    // The error table answers 1272, its generic text, for a type without a row of its own.
    constexpr TextId kGenericErrorText = 1272;
    if (UiErrorCodeText(uint32_t(code), nullptr) == kGenericErrorText)
        LogPrintfA(LogProblem, "%s: login error %d unknown; the generic error shown\n", who, int(code));
}

// The language wins over the connection: language 7 gives 5 even when connected to 6. Otherwise 5
// and 6 pass through and everything else, including -1 for no greeting, becomes 7.
int32_t ActLoginTerritoryFor(uint32_t language, int32_t connectTerritory) {
    if (language == kLanguageSimplifiedChinese) return 5;
    return connectTerritory == 5 || connectTerritory == 6 ? connectTerritory : 7;
}

// Install territory 7 with language 0 hides the controls; the same install with language 7 shows
// them, as does install territory 5 or 6 with any language.
bool ActLoginTerritoryShown(int32_t installTerritory, uint32_t language) {
    return installTerritory == 5 || installTerritory == 6 || language == kLanguageSimplifiedChinese;
}

intptr_t ActDlgLoginProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId dialog = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefContainerProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Create(msg); return 0;
    case kFrameMsgDetach:
        // The slot is cleared after the free, so a later RecordOf gives null, which its callers
        // test for. Detach then continues to the default procedure.
        if (Record* rec = RecordOf(msg)) MemFree(rec);
        *msg->instance = 0;
        break;
    case kFrameMsgLanguage: SetTerritory(dialog, uint32_t(wparam)); break;
    case kFrameMsgFocus:
    case kFrameMsgShown:
        // Skipped during a login: refreshing the button here would enable it while the request is
        // still running. Otherwise gaining focus or being shown (1) restores the input focus and
        // button state, and losing it (0) discards the typed password.
        if (!FrameGetChild(dialog, kActLoginChildWait)) {
            const FrameId c = Credentials(dialog);
            if (wparam == 1 && c) {
                FrameSend(c, kLoginMsgFocus, 0, 0);
                EnableLoginButton(dialog, Complete(dialog));
            } else if (wparam == 0 && c) {
                FrameSend(c, kLoginMsgClearPassword, 0, 0);
            }
        }
        return 0;
    case kFrameMsgUiNotice: Event(msg, reinterpret_cast<const PostedEvent*>(wparam)); break;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) break;
        switch (n->childId) {
        case kActLoginChildCredentials:
            if (n->code == 6) EnableLoginButton(dialog, n->wparam == 1 ? 1 : 0);
            return 1;
        case kActLoginChildLogin:
            if (n->code == 6) LogIn(dialog, nullptr);
            return 1;
        case kActLoginChildCreate:
            if (n->code == 6) FrameNotify(dialog, 7, 0, 0);
            return 1;
        case kActLoginChildTerritory:
            if (n->code == 6) {
                const FrameId list = FrameGetChild(dialog, kActLoginChildTerritory);
                // The item data, not the row index, is the suffix. Values above 2 match no entry
                // of the territory table and fall back to 0.
                const uint32_t value = CtlDropListGetItemData(list, CtlDropListGetSel(list));
                if (const FrameId c = Credentials(dialog)) FrameSend(c, kLoginMsgSuffix, value <= 2 ? value : 0, 0);
            }
            return 1;
        case kActLoginChildForgot:
            if (n->code == 6) UiWebLinkOpen(kWebLinkForgot);
            return 1;
        case kActLoginChildNetDiag:
            if (n->code == 6) RunNetworkDiagnostic();
            return 1;
        case kActLoginChildWait:
            // Cancelling requests the stop and disables the wait dialog instead of destroying it.
            // The dialog goes away when the login reply arrives, so the subscription stays until
            // then.
            if (n->code == 7) {
                GcCancelRequests(1);
                if (const FrameId wait = FrameGetChild(dialog, kActLoginChildWait)) FrameEnable(wait, 0);
            }
            return 1;
        case kActLoginChildError:
        case kActLoginChildErrorAsOther:
            if (n->code == 6) {
                FrameDestroy(n->sender);
                EnableAgain(dialog);
            }
            return 1;
        default: break;
        }
        break;
    }
    case 70: LogIn(dialog, reinterpret_cast<wchar_t*>(wparam)); return 0;
    case 71:
        if (const FrameId c = Credentials(dialog)) FrameSend(c, kLoginMsgClearAll, 0, 0);
        return 0;
    case 72:
        if (const FrameId c = Credentials(dialog)) FrameSend(c, kLoginMsgClearPassword, 0, 0);
        return 0;
    case 73:
        if (const FrameId c = Credentials(dialog)) FrameSend(c, kLoginMsgFill, wparam, 0);
        return 0;
    case 74:
        // The account choice was cancelled: no request runs, so no reply will end the wait.
        if (const FrameId wait = FrameGetChild(dialog, kActLoginChildWait)) FrameDestroy(wait);
        FrameUnsubscribe(dialog, kFrameMsgUiNotice);
        EnableAgain(dialog);
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
