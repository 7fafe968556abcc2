// ActFrLogin: see ActFrLogin.h.
#include "Ui/Account/ActFrLogin.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Core/PrApi.h"
#include "Const/ConstText.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcAuth.h"
#include "Os/OsKey.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcOps.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActAccountCalls.h"
#include "Ui/Account/ActCrPage.h"
#include "Ui/Account/ActCtlChangeEmail.h"
#include "Ui/Account/ActCtlLogin.h"
#include "Ui/Account/ActDlgChooseAcct.h"
#include "Ui/Account/ActDlgEula.h"
#include "Ui/Account/ActDlgLogin.h"
#include "Ui/Account/ActDlgSecondFactor.h"
#include "Ui/Account/ActDlgValidationError.h"
#include "Ui/Account/ActMatrixCard.h"
#include "Ui/Account/ActMotd.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlHideUi.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiError.h"
#include "Ui/UiGame.h"

#include <cstring>

namespace {

// Keeps the login dialog as a child and puts one further dialog in front of it for each step a
// login still needs. A finished login is copied into LoginFrameState and then passes the
// validation notice, the licence and the matrix card, skipping what does not apply, until
// CompleteLogin hands the reply to the parent. Steps that wait for the user return at once, and
// ChildNotify or Event picks the chain up again. Dialog arguments point into the state, so it has
// to outlive them. Giving up a step mostly means logging out and calling BackToLogin.
constexpr const char* kSource = "ActFrLogin";
constexpr uint32_t kPrefAutoHideUi = 20;
constexpr uint32_t kBroadcastOptions = 0x1000016Cu;
constexpr uint32_t kRequestLogin = 1;
constexpr uint32_t kMatrixCellLast = 80;
constexpr uint32_t kRatingTexture = 106033;
constexpr uint32_t kLanguageTraditionalChinese = 6;
constexpr uint32_t kLanguageSimplifiedChinese = 7;

// Indexed by the dialog kind, so the rows must keep the order of the kind numbers. The kind also
// gives the child id.
const LoginDialogKind kKinds[kLoginKindCount] = {
    {&ActDlgEulaProc, L"Eula", 0, 292},
    {&ActDlgLoginProc, L"Login", 0, 173},
    {&ActMatrixCardDialogProc, L"MatrixCard", 0, 58760},
    {&ActCtlChangeEmailProc, L"Rename", 0, 311},
    {&ActDlgValidationErrorProc, L"ValidationError", 0, 333},
    {&ActDlgChooseAcctProc, L"ChooseAccount", 0, 1},
    {&ActDlgSecondFactorProc, nullptr, 0, 1},
};

struct LoginFrameState {
    // -1 until the server has named a territory; 0 is a real value, so zeroed memory does not mean
    // unknown.
    int32_t connectTerritory;
    int32_t localeTerritory;
    // A copy of the login dialog's reply; the validation notice and the matrix card are given
    // pointers into it.
    GcLoginResult reply;
    uint32_t validation;
    const GcLoginResult* replyAddress; // what notification 6 points at
    ActValidationArg validationArg;
    // Held here because the licence dialog receives its address and LicenceStep returns while the
    // dialog is open.
    uint32_t eulaTerritory;
};

// Gives null before the state is attached and after it is freed, which the callers test for.
LoginFrameState* StateOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<LoginFrameState*>(*msg->instance) : nullptr;
}

// One child id per kind means that two dialogs of the same kind cannot be told apart;
// OpenLoginDialog asserts that none is open.
FrameId Dialog(FrameId frame, uint32_t kind) { return FrameGetChild(frame, kActFrLoginFirstDialog + kind); }

void DestroyDialog(FrameId frame, uint32_t kind) {
    if (const FrameId d = Dialog(frame, kind)) FrameDestroy(d);
}

void ShowMotd(FrameId frame, uint32_t show) {
    if (const FrameId motd = FrameGetChild(frame, kActFrLoginChildMotd)) FrameShow(motd, show);
}

void CreateMotd(FrameId frame) {
    // Does nothing when the panel exists, so it can be called again.
    if (!FrameGetChild(frame, kActFrLoginChildMotd)) FrameCreate(frame, 0, kActFrLoginChildMotd, &ActMotdPanelProc, 0, L"Motd");
}

// The common way back from a step. It closes nothing, so callers destroy their own dialog
// themselves.
void BackToLogin(FrameId frame) {
    const FrameId login = Dialog(frame, kLoginKindLogin);
    if (!login) return;
    FrameShow(login, 1);
    FrameEnable(login, 1);
    FrameSetFocus(login);
    ShowMotd(frame, 1);
}

// Hides the login dialog (and the panel beside it) for another dialog.
void HideLogin(FrameId frame) {
    if (const FrameId login = Dialog(frame, kLoginKindLogin)) FrameShow(login, 0);
    ShowMotd(frame, 0);
}

int32_t EffectiveTerritory(const LoginFrameState* st) {
    // The server's territory wins over the locale's guess. With a guess of 1 the rating appears at
    // once, and a greeting of 0 then takes it away.
    return st->connectTerritory != -1 ? st->connectTerritory : st->localeTerritory;
}

// The frame around the rating's reason: the thin dialog background, reaching past the image as
// the dialog decoration's does.
intptr_t RatingBorderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgDrawContent:
        if (const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam); d && (d->layerMask & 0x1)) {
            const FrameRect& f = d->frame;
            // y grows upwards, so the border reaches 12 above the image and 5 below it. A frame
            // from (0, 0) to (167, 128) is drawn from (-3, -5) to (170, 140).
            UiSkinNineSlice(msg->frame, FrameRect{f.x1 - 3, f.y1 - 5, f.x2 + 3, f.y2 + 12}, kUiDlgBackground, 128, 128, 0,
                            nullptr);
        }
        break;
    case kFrameMsgNonclientMargins:
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) {
            *m = FrameMargins{9, 10, 9, 3};
            // Returns without the default handling, so that these margins stand.
            return 0;
        }
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// The rating's reason: the left 167 texels of the rating texture.
FrameId CreateRatingReason(FrameId frame) {
    HGrTexture texture = GrTextureCreateFromFile(UiFileName(kRatingTexture), 48);
    const uint32_t op = 7, flags = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x3E0, 0);
    // The handles opened here are closed here, once the object built from them exists.
    if (texture != HGrTexture::None) GrTextureClose(texture);
    // The share is 167 of 256 texels across and the full height, drawn at 167 by 128, so the image
    // is not stretched.
    const CtlImgImage image{material, {167.0f / 256.0f, 1.0f}, {0, 0}, {167.0f, 128.0f}};
    // When the material failed the argument is null, but the frame and its border are still
    // created.
    const FrameId reason = FrameCreate(frame, 0, kActFrLoginChildRatingReason, &CtlImgProc,
                                      reinterpret_cast<intptr_t>(material != HGrMaterial::None ? &image : nullptr),
                                      L"RatingKoreaReason");
    if (material != HGrMaterial::None) GrMaterialClose(material);
    if (reason) FramePushProc(reason, &RatingBorderProc, 0);
    return reason;
}

// The age-rating display the Korean territory requires: children 2, 3 and 9, rebuilt only when
// the effective territory changes.
void RebuildRating(FrameId frame, const LoginFrameState* st) {
    const int32_t territory = EffectiveTerritory(st);
    const FrameId shown = FrameGetChild(frame, kActFrLoginChildRating);
    // A rating frame exists only for territory 1 and carries that number, so this returns when the
    // rating is already right. In other cases the old children go first, and territories other
    // than 1 end up with none.
    if (shown && FrameGetUserValue(shown) == territory) return;
    for (uint32_t id : {kActFrLoginChildRating, kActFrLoginChildRatingReason, kActFrLoginChildRatingText})
        if (const FrameId c = FrameGetChild(frame, id)) FrameDestroy(c);
    if (territory == 1) {
        const HFrameImageList list = UiSkinListLoad(0, 7, 0, 85, 128, 256, 128, kRatingTexture, 3);
        const CtlImageListImage image{list, 2};
        const FrameId rating = FrameCreate(frame, 0, kActFrLoginChildRating, &CtlImageListProc,
                                           reinterpret_cast<intptr_t>(list != HFrameImageList::None ? &image : nullptr),
                                           L"RatingKorea");
        // The number the test at the top compares with; without it the rating would be rebuilt on
        // each call.
        if (rating) FrameSetUserValue(rating, 1);
        if (list != HFrameImageList::None) FrameImageListClose(list);
        CreateRatingReason(frame);
        const FrameId text = FrameCreate(frame, 0x4000, kActFrLoginChildRatingText, &CtlTextProc,
                                         reinterpret_cast<intptr_t>(TextEncode(73187)), L"RatingKoreaTxt");
        if (text) {
            FrameSend(text, 75, 8, 0);
            FrameSetTextStyle(text, 7);
        }
    }
    // Applied again because the children have changed and the form places them.
    FrameSetForm(frame, L"ActFrLogin");
}

// The game logo by language: Traditional Chinese, else Simplified Chinese, else the default.
struct LogoVariant {
    uint32_t file, width, height;
    // Added to the client height to give the logo's top edge; a positive value moves it above the
    // client area.
    float offset;
};
// The order is fixed by the indexes in Logo.
const LogoVariant kLogos[3] = {{134737, 512, 128, -18}, {164309, 512, 256, 0}, {199311, 512, 256, 26}};

const LogoVariant& Logo() {
    // Either language is enough for a match. If one is Traditional and the other Simplified
    // Chinese, Traditional wins because it is tested first.
    const uint32_t text = TextGetLanguage(), user = OsGetUserLanguage();
    if (text == kLanguageTraditionalChinese || user == kLanguageTraditionalChinese) return kLogos[1];
    if (text == kLanguageSimplifiedChinese || user == kLanguageSimplifiedChinese) return kLogos[2];
    return kLogos[0];
}

void DrawLogo(FrameId frame, const FrameDrawRecord& d) {
    const LogoVariant& v = Logo();
    // Centred across, and hung from the top edge. For the default logo in a client area of 1024 by
    // 768, x is 256 and the logo reaches from 622 up to 750.
    const float x = (d.clientWidth - float(v.width)) / 2, top = d.clientHeight + v.offset;
    UiSkinTexture(frame, FrameRect{x, top - float(v.height), x + float(v.width), top}, v.file, v.width, v.height, 7, 0,
                  7, nullptr);
}

void CompleteLogin(FrameId frame, LoginFrameState* st) {
    // The frame is disabled before the parent hears of the login, so no further input reaches it.
    // The parent gets the address of a pointer to the reply, both kept in the state and valid
    // until the frame is detached.
    FrameEnable(frame, 0);
    st->replyAddress = &st->reply;
    FrameNotify(frame, 6, reinterpret_cast<intptr_t>(&st->replyAddress), 0);
}

// A step whose dialog cannot be shown refuses the login: logged out, the generic error shown.
void RefuseStep(FrameId frame, const char* why) {
    LogPrintfA(LogProblem, "ActFrLogin: %s; the login is refused\n", why);
    // The session already exists at this point, so it must be ended before the login dialog
    // returns. The error comes last because BackToLogin moves the focus to the login dialog.
    ActCallLogout();
    BackToLogin(frame);
    UiErrorDialogForCode(frame, kActFrLoginChildError, 0);
}

void MatrixStep(FrameId frame, LoginFrameState* st) {
    // The last step: without a challenge the login is complete.
    if (!st->reply.has34) {
        CompleteLogin(frame, st);
        return;
    }
    // The three cell numbers are tested before the dialog sees them. Cells 0, 40 and 80 pass,
    // while 0, 40 and 81 refuse the login.
    uint32_t cells[3];
    std::memcpy(cells, st->reply.block34, sizeof cells);
    for (uint32_t c : cells)
        if (c > kMatrixCellLast) {
            RefuseStep(frame, "matrix-card challenge with a cell index above 80");
            return;
        }
    // Tested before the login dialog is hidden; OpenLoginDialog would return 0 and leave the user
    // with no dialog.
    if (!kKinds[kLoginKindMatrixCard].proc) {
        RefuseStep(frame, "matrix-card challenge without its dialog");
        return;
    }
    HideLogin(frame);
    OpenLoginDialog(frame, kLoginKindMatrixCard, 0, reinterpret_cast<intptr_t>(st->reply.block34));
}

void LicenceStep(FrameId frame, LoginFrameState* st) {
    const int32_t territory = ActCallLoginTerritory();
    // Territory -1 asks for no licence. A number outside the table is logged and also goes on
    // without one.
    if (territory != -1) {
        if (territory < 0 || uint32_t(territory) >= kConstEulaCount) {
            LogPrintfA(LogProblem, "ActFrLogin: no licence row for login territory %d\n", int(territory));
        } else {
            const ConstEulaRow* row = ConstEulaGet(uint32_t(territory));
            // Version 0 means there is nothing to accept. With version 3 in the table a reply
            // holding 2 opens the dialog, and one holding 3 passes.
            if (row->version != 0 && row->version != st->reply.byteField) {
                HideLogin(frame);
                st->eulaTerritory = uint32_t(territory);
                OpenLoginDialog(frame, kLoginKindEula, 0, reinterpret_cast<intptr_t>(&st->eulaTerritory));
                // The chain stops here and goes on to MatrixStep from the dialog's notification 6.
                return;
            }
        }
    }
    MatrixStep(frame, st);
}

void Create(const FrameMsg* msg, intptr_t wparam) {
    const FrameId frame = msg->frame;
    // The state starts zeroed and is stored before any child exists, because child notifications
    // look it up.
    auto* st = static_cast<LoginFrameState*>(MemAlloc(sizeof(LoginFrameState), MemAllocZero, kSource, __LINE__));
    *msg->instance = reinterpret_cast<uintptr_t>(st);
    const FrameId hide = FrameCreate(frame, 0, kActFrLoginChildHideUi, &UiCtlHideUiProc, 0, L"HideUi");
    if (hide && PrGetFlag(kPrefAutoHideUi)) FrameSend(hide, 71, 1, 0);
    // The message holds the address of the creation argument, which is itself an optional pointer
    // to a value; the login dialog gets that value, or 0.
    const auto* automatic = wparam ? reinterpret_cast<const intptr_t*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
    OpenLoginDialog(frame, kLoginKindLogin, 0, automatic ? *automatic : 0);
    FrameCreate(frame, 0x20000, kActFrLoginChildOptions, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(1345)),
                L"OptionsBtn");
    if (const FrameId bar = FrameCreate(frame, 0, kActFrLoginChildBar, &ActBottomBarProc, 0, L"BottomBar"))
        FrameSetLayer(bar, -1);
    // Has to precede RebuildRating, since the zero from the allocation would pass for territory 0.
    st->connectTerritory = -1;
    // The locale's guess: Korea (1) or else America (0); an unknown country counts as 0.
    st->localeTerritory = ActCallDefaultTerritory() == 1 ? 1 : 0;
    // Subscribing before asking for the greeting closes the gap: one that came earlier is read
    // below, and a later one arrives as an event.
    FrameSubscribe(frame, kFrameMsgUiNotice);
    uint32_t greeting = 0;
    if (ActCallServerGreeting(&greeting) != -1) st->connectTerritory = int32_t(greeting);
    RebuildRating(frame, st);
    st->validation = 0;
    BackToLogin(frame);
    CreateMotd(frame);
    // Applied again now that the panel exists and needs its place.
    FrameSetForm(frame, L"ActFrLogin");
    FrameSubscribe(frame, kFrameMsgLanguage);
}

struct PostedEvent {
    uint32_t code;
    uint32_t word;
    uint32_t size;
    const void* data;
};

void Event(FrameId frame, LoginFrameState* st, const PostedEvent* ev) {
    if (ev && st && ev->code == kGcEventGreeting) {
        // A short event leaves the known territory as it was.
        if (!ev->data || ev->size < 4) {
            LogPrintfA(LogProblem, "ActFrLogin: territory event of %u bytes\n", unsigned(ev->size));
            return;
        }
        std::memcpy(&st->connectTerritory, ev->data, 4);
        RebuildRating(frame, st);
        return;
    }
    if (ev && ev->code == kGcEventChatFilter) {
        // A panel built before the file arrived reads it again.
        if (const FrameId motd = FrameGetChild(frame, kActFrLoginChildMotd)) FrameSend(motd, kMotdPanelMsgRebuild, 0, 0);
        else CreateMotd(frame);
        return;
    }
    if (!ev || ev->code != kGcEventAccountCode) return;
    // An answer without an open challenge (it was cancelled, or never asked) completes nothing.
    const FrameId card = Dialog(frame, kLoginKindMatrixCard);
    if (!card) {
        LogPrintfA(LogProblem, "ActFrLogin: matrix-card answer without a challenge ignored\n");
        return;
    }
    // The card was disabled when its code was sent. It must be usable again before the result is
    // looked at, because after a failure it stays open for another try.
    FrameEnable(card, 1);
    // Stays -1 for a short answer, which is then treated as an error and cannot complete the
    // login.
    int32_t result = -1;
    if (ev->data && ev->size >= 4) std::memcpy(&result, ev->data, 4);
    else LogPrintfA(LogProblem, "ActFrLogin: matrix-card answer of %u bytes\n", unsigned(ev->size));
    if (result != 0) {
        UiErrorRecord record;
        MemZero(&record, sizeof record);
        record.type = uint32_t(result);
        const UiErrorEvent event{kGcEventAccountCode, &record};
        UiErrorDialogCreate(frame, kActFrLoginChildError, &event);
        return;
    }
    // The challenge is closed before the login completes, so a repeated answer finds no card and
    // is ignored.
    FrameDestroy(card);
    if (st) CompleteLogin(frame, st);
}

// Returns true when the notification was for this frame, which makes the procedure answer 1; false
// leaves it to the default handling.
bool ChildNotify(const FrameMsg* msg, const FrameNotifyRecord* n) {
    const FrameId frame = msg->frame;
    LoginFrameState* st = StateOf(msg);
    if (!st) return false;
    if (n->childId == kActFrLoginChildHideUi) {
        if (n->code == 7 || n->code == 8) PrSetFlag(kPrefAutoHideUi, n->code == 7 ? 1 : 0);
        return true;
    }
    if (n->childId == kActFrLoginChildOptions) {
        if (n->code == 6) {
            const uint32_t record[2] = {0, 0};
            FrameBroadcast(kBroadcastOptions, reinterpret_cast<intptr_t>(record), 0);
        }
        return true;
    }
    // Ids outside the dialog range are not handled here; inside it the offset is the dialog kind.
    if (n->childId < kActFrLoginFirstDialog || n->childId >= uint32_t(kActFrLoginFirstDialog) + uint32_t(kLoginKindCount)) return false;
    const uint32_t kind = n->childId - kActFrLoginFirstDialog;
    switch (kind) {
    case kLoginKindEula:
        if (n->code == 6) {
            // The choice goes out as its low byte, and before the dialog that sent it is
            // destroyed.
            ActCallSendLoginChoice(uint32_t(uint8_t(n->wparam)));
            DestroyDialog(frame, kind);
            MatrixStep(frame, st);
        } else if (n->code == 7) {
            DestroyDialog(frame, kind);
            ActCallLogout();
            BackToLogin(frame);
        }
        return true;
    case kLoginKindLogin:
        if (n->code == 6) {
            const auto* done = reinterpret_cast<const ActLoginDone*>(n->wparam);
            if (!done || !done->reply) return true;
            // Copied first, because the later steps use the reply long after this notification has
            // ended.
            st->reply = *done->reply;
            st->validation = done->validation;
            // A login that needed a second factor leaves its dialog open until the reply is here.
            DestroyDialog(frame, kLoginKindSecondFactor);
            // The notice comes before the licence; its notification 8 resumes with LicenceStep.
            if (ActValidationStateAsks(st->validation)) {
                HideLogin(frame);
                st->validationArg = ActValidationArg{&st->reply, st->validation};
                OpenLoginDialog(frame, kLoginKindValidation, 0, reinterpret_cast<intptr_t>(&st->validationArg));
            } else {
                // Such a state is only logged, and the login goes on.
                if (st->validation != 0)
                    LogPrintfA(LogProblem, "ActFrLogin: validation state %u not asked for\n", unsigned(st->validation));
                LicenceStep(frame, st);
            }
        } else if (n->code == 7) {
            // The parent gets the address of a local, which is good only during the notification.
            int32_t territory = EffectiveTerritory(st);
            FrameNotify(frame, 7, reinterpret_cast<intptr_t>(&territory), 0);
        } else if (n->code == 8) {
            FrameNotify(frame, 8, n->wparam, n->lparam);
        } else if (n->code == 9) {
            // The account choice takes the place of the second-factor dialog. A choice that is
            // already open is kept, since opening the same kind twice would trip the assertion.
            HideLogin(frame);
            DestroyDialog(frame, kLoginKindSecondFactor);
            if (!Dialog(frame, kLoginKindChooseAccount)) OpenLoginDialog(frame, kLoginKindChooseAccount, 0, 0);
        } else if (n->code == 10) {
            HideLogin(frame);
            // The dialog is given the address of this local, so the kind has to be read while the
            // dialog is being created.
            uint32_t factor = uint32_t(n->wparam);
            if (!Dialog(frame, kLoginKindSecondFactor))
                OpenLoginDialog(frame, kLoginKindSecondFactor, 0, reinterpret_cast<intptr_t>(&factor));
        }
        return true;
    case kLoginKindMatrixCard:
        if (n->code == 7) {
            // The card stays open but disabled, which prevents sending twice; Event enables it
            // with the answer.
            ActCallSendAccountCode(reinterpret_cast<const wchar_t*>(n->wparam));
            FrameEnable(n->sender, 0);
        } else if (n->code == 6) {
            // With the card gone, an answer that still arrives is ignored by Event.
            DestroyDialog(frame, kind);
            ActCallLogout();
            BackToLogin(frame);
        }
        return true;
    case kLoginKindChangeEmail:
        if (n->code == 6) {
            // Both addresses are copied before the dialog is destroyed, because the message box
            // needs them afterwards. A null argument leaves them empty.
            ActEmailChanged changed;
            MemZero(&changed, sizeof changed);
            if (n->wparam) std::memcpy(&changed, reinterpret_cast<const void*>(n->wparam), sizeof changed);
            changed.oldEmail[63] = 0;
            changed.newEmail[63] = 0;
            DestroyDialog(frame, kind);
            ActCallLogout();
            if (const FrameId login = Dialog(frame, kLoginKindLogin)) FrameSend(login, 71, 0, 0);
            BackToLogin(frame);
            UiMessageBoxCreate(frame, kActFrLoginChildBar,
                               TextEncodeParams(315, kTextParamStr1, changed.oldEmail, TextParamSlot(kTextParamStr1 + 1), changed.newEmail, 0u),
                               true, false);
        } else if (n->code == 7) {
            DestroyDialog(frame, kind);
            ActCallLogout();
            BackToLogin(frame);
        }
        return true;
    case kLoginKindValidation:
        // Other notifications must not close the notice, because the four handled codes all
        // destroy it first.
        if (n->code < 6 || n->code > 9) return true;
        DestroyDialog(frame, kind);
        if (n->code == 6) {
            HideLogin(frame);
            OpenLoginDialog(frame, kLoginKindChangeEmail, 0, 0);
        } else if (n->code == 7) {
            ActCallLogout();
            BackToLogin(frame);
        } else if (n->code == 8) {
            LicenceStep(frame, st);
        } else {
            BackToLogin(frame);
            wchar_t name[64];
            // The name comes from the stored reply, so it does not matter that the notice is
            // already gone.
            std::memcpy(name, st->reply.accountName, sizeof name);
            name[63] = 0;
            UiMessageBoxCreate(frame, kActFrLoginChildNoticeDone, TextEncodeParams(338, kTextParamStr1, name, 0u), true,
                               false);
        }
        return true;
    case kLoginKindChooseAccount:
        if (n->code == 6) {
            // The text belongs to the notification, so it is used before the dialog is destroyed.
            ActCallRequestPortalToken(reinterpret_cast<const wchar_t*>(n->wparam));
            DestroyDialog(frame, kind);
            BackToLogin(frame);
        } else if (n->code == 7) {
            DestroyDialog(frame, kind);
            // Leaving the choice ends the pending login request before the login dialog comes
            // back.
            ActCallCancelRequests(kRequestLogin);
            if (const FrameId login = Dialog(frame, kLoginKindLogin)) FrameSend(login, 74, 0, 0);
            BackToLogin(frame);
        }
        return true;
    case kLoginKindSecondFactor:
        if (n->code == 6) {
            DestroyDialog(frame, kind);
            ActCallCancelRequests(kRequestLogin);
            BackToLogin(frame);
        }
        return true;
    default: return false;
    }
}

} // namespace

// Gives null for a kind outside the table.
const LoginDialogKind* ActLoginDialogKind(uint32_t kind) { return kind < kLoginKindCount ? &kKinds[kind] : nullptr; }

FrameId OpenLoginDialog(FrameId frame, uint32_t kind, uint32_t style, intptr_t argument) {
    ED_ASSERT(kind < kLoginKindCount, kSource, __LINE__);
    ED_ASSERT(!Dialog(frame, kind), kSource, __LINE__);
    const LoginDialogKind& row = kKinds[kind];
    // Gives 0 for a row without a procedure, so a caller that hides the login dialog first has to
    // rule this out, as MatrixStep does.
    if (!row.proc) return 0;
    const FrameId d = FrameCreate(frame, style, kActFrLoginFirstDialog + kind, row.proc, argument, row.name);
    if (!d) return 0;
    // The decoration is pushed onto the finished dialog, then the title is set; title numbers from
    // 100298 on set none.
    FramePushProc(d, &UiCtlDlgProc, row.decoration);
    if (row.title < 100298) FrameSetTitle(d, TextEncode(row.title));
    // The form is applied again so that the new child gets its place.
    FrameSetForm(frame, L"ActFrLogin");
    return d;
}

intptr_t ActFrLoginProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefContainerProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Create(msg, wparam); return 0;
    case kFrameMsgDetach:
        // Both subscriptions end before the state is freed. The instance is then cleared, so a
        // late message finds null instead of freed memory.
        FrameUnsubscribe(frame, kFrameMsgUiNotice);
        FrameUnsubscribe(frame, kFrameMsgLanguage);
        if (LoginFrameState* st = StateOf(msg)) {
            MemFree(st);
            *msg->instance = 0;
        }
        break;
    case kFrameMsgUiNotice: Event(frame, StateOf(msg), reinterpret_cast<const PostedEvent*>(wparam)); break;
    case kFrameMsgShown:
        // Showing the frame again also brings back the login dialog and gives it the focus.
        if (wparam) BackToLogin(frame);
        break;
    case kFrameMsgDrawContent:
        if (const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam); d && (d->layerMask & 0x80)) DrawLogo(frame, *d);
        break;
    // The logo is chosen anew at each drawing, so a repaint is enough after a change of language.
    case kFrameMsgLanguage: FrameInvalidate(frame); break;
    case kFrameMsgLayout:
        // The bar runs along the bottom edge over the whole width (the form places the rest).
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam))
            if (const FrameId bar = FrameGetChild(frame, kActFrLoginChildBar))
                FrameSetRect(bar, FramePoint{0, 0}, FrameSize{l->clientWidth, 64});
        break;
    case kFrameMsgChildNotify:
        if (const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam))
            if (ChildNotify(msg, n)) return 1;
        break;
    case kUiPreGameAutoLogin:
        // The automatic login: the login dialog logs in with the credentials it shows (the
        // "email" option's account) and this password, which the dialog wipes once used.
        if (const auto* a = reinterpret_cast<const UiAutoLogin*>(wparam); a && a->password && a->password[0]) {
            if (const FrameId login = Dialog(frame, kLoginKindLogin)) {
                // The dialog wipes the buffer it is given, so it gets a copy and the sender's text
                // stays intact. The copy is wiped here too, so it does not remain on the stack if
                // the dialog left it.
                wchar_t password[kLoginPasswordMax + 1];
                StrCopyW(password, a->password, kLoginPasswordMax + 1);
                FrameSend(login, 70, reinterpret_cast<intptr_t>(password), 0);
                MemWipe(password, sizeof password);
            }
        }
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
