// ActDlgSecondFactor: see ActDlgSecondFactor.h.
#include "Ui/Account/ActDlgSecondFactor.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Url.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcLogin.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/UiApi.h"

#include <cstring>

namespace {

// Asks for the second-step login code and hands it to the login layer. Attaching subscribes to
// posted events and builds the controls; OK reads the code and the remember box and sends both.
// The dialog does not interpret the outcome beyond its result code: a login reply, like Cancel,
// ends in notification 6, and the owner decides what follows.
constexpr uint32_t kWebLinkSupport = 10;
// Includes the terminator, so it bounds the read buffer; the edit control is separately limited to
// eight characters.
constexpr uint32_t kCodeChars = 16; // at most 15 characters handed on
constexpr float kWidth = 400.0f;
constexpr float kHeight = 200.0f;

struct PostedEvent {
    uint32_t code;
    uint32_t word;
    uint32_t size;
    const void* data;
};

// The attach parameter points to the creation argument, which is itself a pointer to the kind,
// hence the double step. Null at either level is accepted and gives the same text as a kind other
// than 4.
void Create(FrameId dialog, intptr_t wparam) {
    const auto* kind = wparam ? reinterpret_cast<const uint32_t*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
    FrameSubscribe(dialog, kFrameMsgUiNotice);
    const wchar_t* text = TextEncode(kind && *kind == 4 ? 99707 : 88922);
    // The multi-line control takes the address of the text pointer, whereas the plain text control
    // and the buttons below take the encoded text itself. Mixing the two up compiles, because both
    // are cast to an integer.
    FrameCreate(dialog, 0, kActFactorChildText, &CtlTextMlProc, reinterpret_cast<intptr_t>(&text), nullptr);
    char address[256] = {};
    UrlBuild(kWebLinkSupport, sizeof address, address);
    // As many wide characters as there are bytes is enough, since decoding UTF-8 to UTF-16 does
    // not yield more units than input bytes.
    wchar_t wide[256] = {};
    StrUtf8Decode(wide, address, 256);
    const wchar_t* support = TextEncodeParams(100278, kTextParamStr1, wide, 0u);
    FrameCreate(dialog, 0, kActFactorChildSupport, &CtlTextMlProc, reinterpret_cast<intptr_t>(&support), nullptr);
    FrameCreate(dialog, 0, kActFactorChildLabel, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(100276)), nullptr);
    const FrameId code = FrameCreate(dialog, 0xC00100, kActFactorChildCode, &UiEditHostProc, 0, nullptr);
    FrameSend(code, 74, 8 + 1, 0); // eight characters (the maximum counts the terminator)
    const FrameId remember =
        FrameCreate(dialog, 0x8000, kActFactorChildRemember, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(100277)), nullptr);
    FrameSend(remember, 71, 1, 0);
    FrameCreate(dialog, 0x24100, kActFactorChildOk, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(173)), nullptr);
    FrameCreate(dialog, 0x22100, kActFactorChildCancel, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(24)), nullptr);
    const FrameSize screen = FrameGetScreenSize();
    // Centres the fixed-size dialog on the screen as it is now: on 1024 by 768 the origin is 312,
    // 284. This is done once, at creation.
    FrameSetRect(dialog, FramePoint{screen.w / 2 - kWidth / 2, screen.h / 2 - kHeight / 2}, FrameSize{kWidth, kHeight});
}

// Text, label, code and remember box are stacked from the top edge, with y shrinking by each
// height plus a gap of 10. With a client height of 200, y starts at 184, the 40-high text sits at
// 144 and the 20-high label at 114. Buttons and support link are placed from the bottom instead.
void Layout(FrameId dialog, const FrameLayoutRecord& l) {
    const float inset = 16.0f;
    const float line = 20.0f;
    float y = l.clientHeight - inset;
    auto place = [&](uint32_t id, float width, float height) {
        // A missing child takes no space, so the ones after it move up.
        if (const FrameId c = FrameGetChild(dialog, id)) {
            y -= height;
            FrameSetRect(c, FramePoint{inset, y}, FrameSize{width, height});
            y -= line / 2;
        }
    };
    place(kActFactorChildText, l.clientWidth - 2 * inset, 2 * line);
    place(kActFactorChildLabel, l.clientWidth - 2 * inset, line);
    place(kActFactorChildCode, 100, line + 4);
    place(kActFactorChildRemember, l.clientWidth - 2 * inset, line);
    if (const FrameId ok = FrameGetChild(dialog, kActFactorChildOk))
        FrameSetRect(ok, FramePoint{l.clientWidth - inset - 100, inset + line}, FrameSize{100, 26});
    // The offset 208 is two button widths of 100 plus a gap of 8, which puts Cancel just left of
    // OK.
    if (const FrameId cancel = FrameGetChild(dialog, kActFactorChildCancel))
        FrameSetRect(cancel, FramePoint{l.clientWidth - inset - 208, inset + line}, FrameSize{100, 26});
    if (const FrameId link = FrameGetChild(dialog, kActFactorChildSupport))
        FrameSetRect(link, FramePoint{inset, 0}, FrameSize{l.clientWidth - 2 * inset, line});
}

// OK is disabled first so that a second click cannot send the code twice. The remember answer is
// reduced to 0 or 1 before it is passed on, and the local copy of the code is wiped as soon as the
// call returns.
void SendCode(FrameId dialog) {
    if (const FrameId ok = FrameGetChild(dialog, kActFactorChildOk)) FrameEnable(ok, 0);
    wchar_t code[kCodeChars] = {};
    if (const FrameId box = FrameGetChild(dialog, kActFactorChildCode)) CtlEditGetText(box, kCodeChars, code);
    uint32_t remember = 0;
    if (const FrameId check = FrameGetChild(dialog, kActFactorChildRemember))
        FrameSend(check, 72, 0, reinterpret_cast<intptr_t>(&remember));
    remember = remember ? 1 : 0;
    GcLoginSecondStep(reinterpret_cast<uintptr_t>(code), remember);
    MemWipe(code, sizeof code);
}

} // namespace

intptr_t ActDlgSecondFactorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId dialog = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefContainerProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Create(dialog, wparam); return 0;
    case kFrameMsgDetach: FrameUnsubscribe(dialog, kFrameMsgUiNotice); break;
    case kFrameMsgLayout:
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam)) Layout(dialog, *l);
        return 0;
    case kFrameMsgUiNotice: {
        const auto* ev = reinterpret_cast<const PostedEvent*>(wparam);
        if (!ev || ev->code != kGcEventLogin) break;
        // Four bytes are enough because just the leading result code is read here, so this check
        // is looser than one for the whole login record.
        if (!ev->data || ev->size < 4) {
            LogPrintfA(LogProblem, "ActDlgSecondFactor: login reply of %u bytes ignored\n", unsigned(ev->size));
            break;
        }
        int32_t result = 0;
        std::memcpy(&result, ev->data, 4);
        // For these four results Cancel stays usable; after any other one, success included, it is
        // disabled. The owner is notified in both cases.
        if (result != 42 && result != 49 && result != 241 && result != 244)
            if (const FrameId cancel = FrameGetChild(dialog, kActFactorChildCancel)) FrameEnable(cancel, 0);
        FrameNotify(dialog, 6, 0, 0);
        break;
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) break;
        if (n->childId == kActFactorChildOk && n->code == 6) {
            SendCode(dialog);
            return 1;
        }
        if (n->childId == kActFactorChildCancel && n->code == 6) {
            // Disabled before notifying, so repeated clicks do not send the notification again. No
            // request is cancelled here; that is left to the owner.
            FrameEnable(n->sender, 0);
            FrameNotify(dialog, 6, 0, 0);
            return 1;
        }
        if (n->childId == kActFactorChildSupport && n->code == 7 && n->wparam == 1) {
            UiWebLinkOpen(kWebLinkSupport);
            return 1;
        }
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
