// GmKeyCaptureStandIn: see GmKeyCaptureStandIn.h.
#include "tests/standins/GmKeyCaptureStandIn.h"

#include "Const/ConstKey.h"
#include "Engine/Controls/CtlEdit.h"
#include "Fr/FrInputApi.h"

namespace {

// Turns key presses in an edit control into a shown key name and a notification. The traits
// message names CtlEditProc as the base, and the key handler then filters each code before it asks
// for the name and notifies. The name comes back through NameReady, so the field's text and the
// notification travel separately.
constexpr uint32_t kEscape = 9, kBackspace = 18, kEnter = 20, kTab = 22, kNoCode = 116;

// The key's decoded name arrives later: shown when the field still exists.
void NameReady(void* param, const wchar_t* text) {
    const FrameId frame = FrameId(reinterpret_cast<uintptr_t>(param));
    if (FrameIsValid(frame)) CtlSend78(frame, reinterpret_cast<intptr_t>(text ? text : L""));
}

} // namespace

intptr_t GmKeyCaptureStandInProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlEditProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgKeyDown: {
        const auto* key = reinterpret_cast<const FrameKeyMsg*>(wparam);
        if (!key) break;
        const bool holdsText = CtlGet72(frame) != 0;
        // In an empty field these three keys fall through to the capture below, so Enter there
        // notifies with 20.
        if ((key->code == kEscape || key->code == kEnter || key->code == kTab) && holdsText) break;
        if (key->code == kNoCode) return 0;
        if (key->code == kBackspace) {
            CtlSend78(frame, reinterpret_cast<intptr_t>(L""));
            FrameNotify(frame, 12, -1, 0);
            return 0;
        }
        // Checked before the name lookup, so a code at or past the count is swallowed with neither
        // text nor notification.
        if (key->code >= kConstKeyCodeCount) return 0;
        TextDecodeRequest(ConstKeyGetName(key->code), &NameReady, reinterpret_cast<void*>(uintptr_t(frame)));
        // Carries the code itself, so it need not wait for the decoded name.
        FrameNotify(frame, 12, intptr_t(key->code), 0);
        return 0;
    }
    case kFrameMsgChar: return 0; // the field shows key names, never typed characters
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
