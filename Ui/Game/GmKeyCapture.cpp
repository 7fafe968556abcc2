// GmKeyCapture: see GmKeyCapture.h.
#include "Ui/Game/GmKeyCapture.h"

#include "Base/rtl/Log.h"
#include "Const/ConstKey.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlEditBox.h"

namespace {

constexpr const char* kSource = "GmKeyCapture";

constexpr uint32_t kKeyBackspace = 18;
constexpr uint32_t kKeyNoCode = 116;
constexpr uint32_t kHotKeyFirst = 32, kHotKeyLast = 43;
// The text slot of the key names (slot 0 stays the edit's hint).
constexpr uint32_t kNameSlot = 1;

// Called on focus changes. Adding and removing run through the same keys and modifier arguments,
// so losing the focus takes back exactly what gaining it registered: escape and keys 32 to 43.
void HotKeys(FrameId frame, bool add) {
    auto apply = add ? &FrameHotKeyAdd : &FrameHotKeyRemove;
    apply(frame, kCtlKeyEscape, kFrameHotKeyFirst);
    for (uint32_t key = kHotKeyFirst; key <= kHotKeyLast; ++key) apply(frame, key, kFrameHotKeyAnyMods);
}

// 1 when the key was handled (consumed), 0 when it goes on to the edit and the page.
intptr_t Key(FrameId frame, uint32_t code) {
    // Tested before the code is used for the name lookup; a bad code is consumed.
    if (code >= kConstKeyCodeCount) {
        LogReport(LogProblem, kSource, 100, "KeyCapture: key code %u from the input layer ignored", unsigned(code));
        return 1;
    }
    const bool holdsText = CtlEditGetTextLength(frame) != 0;
    switch (code) {
    case kCtlKeyEscape:
    case kCtlKeyEnter:
    case kCtlKeyTab:
        // With a name in the box these keys go on to the edit and the page; in an empty box they
        // are captured like other keys.
        if (holdsText) return 0;
        break;
    case kKeyBackspace:
        // Backspace empties a filled box and reports -1 for "no key"; in an empty box it is itself
        // captured, as code 18.
        if (holdsText) {
            CtlEditSetText(frame, L"");
            FrameNotify(frame, kGmKeyCaptureNotify, -1, 0);
            return 1;
        }
        break;
    case kKeyNoCode: return 1;
    default: break;
    }
    // The name returns as kFrameMsgTextReady for this slot, and KeyCaptureProc then writes it into
    // the edit.
    FrameSetText(frame, ConstKeyGetName(code), kNameSlot);
    FrameNotify(frame, kGmKeyCaptureNotify, intptr_t(code), 0);
    return 1;
}

} // namespace

intptr_t KeyCaptureProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits: *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &UiEditHostProc; return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgChar: return 0; // the box shows key names, never typed characters
    case kFrameMsgKeyDown: {
        const auto* key = reinterpret_cast<const FrameKeyMsg*>(wparam);
        if (key && Key(frame, key->code)) return 0;
        break;
    }
    // Breaks rather than returns, so the default procedure sees the focus change too.
    case kFrameMsgFocus: HotKeys(frame, wparam != 0); break;
    case kFrameMsgTextReady: {
        const auto* ready = reinterpret_cast<const FrTextReadyRecord*>(wparam);
        // Texts of other slots, such as the hint, go to the default procedure.
        if (!ready || ready->slot != kNameSlot) break;
        CtlEditSetText(frame, ready->text ? ready->text : L"");
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
