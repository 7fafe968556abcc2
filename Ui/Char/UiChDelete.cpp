// UiChDelete: see UiChDelete.h.
#include "Ui/Char/UiChDelete.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Char/UiChLayout.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Game/GmName.h"

#include <algorithm>
#include <cwchar>

namespace {

// Runs a dialog that lets a deletion through only after the name has been typed. Create stores its
// own copy of the name in the frame's instance word, builds the four children and leaves the
// delete button disabled; each edit notification then runs Check, which compares the typed text
// with that copy. Confirming passes the copy to the owner before the dialog is destroyed, and
// detaching frees the instance.
const char kSource[] = "UiChDelete";

constexpr TextId kTextPrompt = 469;
constexpr TextId kTextDelete = 448;
constexpr TextId kTextCancel = 24;
constexpr uint32_t kTextStyle = 8;
// Typed text read for the comparison: longer than any name, so extra blanks still fit.
constexpr uint32_t kTypedChars = 64;
constexpr float kButtonWidth = 120.0f;
constexpr float kOfferedWidth = 300.0f;
constexpr float kMinWidth = 240.0f;

// Falls back to an empty string when no name is stored, so callers can read the first character
// without a null test.
const wchar_t* NameOf(const FrameMsg* msg) {
    return msg->instance && *msg->instance ? reinterpret_cast<const wchar_t*>(*msg->instance) : L"";
}

void Create(const FrameMsg* msg, intptr_t argument) {
    const FrameId dialog = msg->frame;
    // The argument word holds a pointer to the name pointer.
    const auto* arg = reinterpret_cast<const intptr_t*>(argument);
    // Two steps of indirection: the argument points to a word, that word holds the address of the
    // name pointer, and only *word is the text itself.
    const auto* word = arg ? reinterpret_cast<const wchar_t* const*>(*arg) : nullptr;
    ED_ASSERT(word != nullptr && *word != nullptr, kSource, 100);
    auto* name = static_cast<wchar_t*>(MemAlloc(kUiChDeleteNameChars * sizeof(wchar_t), 1, kSource, 101));
    if (word && *word) {
        // wcsncpy writes no terminator when the source fills the count, so the last element is set
        // by hand: a name of 70 characters keeps its first 63.
        std::wcsncpy(name, *word, kUiChDeleteNameChars - 1);
        name[kUiChDeleteNameChars - 1] = 0;
    }
    *msg->instance = reinterpret_cast<uintptr_t>(name);
    FrameSetTextStyle(dialog, kTextStyle);
    FrameCreate(dialog, 0x300, kUiChDeleteChildText, &CtlTextProc,
                reinterpret_cast<intptr_t>(TextEncodeParams(kTextPrompt, uint32_t(kTextParamStr1), name, 0u)), nullptr);
    const FrameId edit = FrameCreate(dialog, 0x2C300, kUiChDeleteChildEdit, &UiEditHostProc, 0, nullptr);
    const FrameId remove = FrameCreate(dialog, 0x24300, kUiChDeleteChildDelete, &UiCtlBtnProc,
                                       reinterpret_cast<intptr_t>(TextEncode(kTextDelete)), nullptr);
    FrameCreate(dialog, 0x22300, kUiChDeleteChildCancel, &UiCtlBtnProc,
                reinterpret_cast<intptr_t>(TextEncode(kTextCancel)), nullptr);
    // Nothing has been typed yet, so the button starts disabled and only Check can enable it.
    if (remove) FrameEnable(remove, 0);
    if (edit) FrameSetFocus(edit);
}

// Runs on every edit notification and sets the button both ways, so a correct name that is then
// changed disables it again.
void Check(const FrameMsg* msg) {
    const FrameId edit = FrameGetChild(msg->frame, kUiChDeleteChildEdit);
    const FrameId remove = FrameGetChild(msg->frame, kUiChDeleteChildDelete);
    if (!edit || !remove) return;
    wchar_t typed[kTypedChars] = {};
    CtlEditGetText(edit, kTypedChars, typed);
    typed[kTypedChars - 1] = 0;
    // Only the typed copy is normalised, not the stored name: "john  smith" becomes "John Smith"
    // and matches a stored "John Smith".
    GmNameNormalize(typed);
    const wchar_t* name = NameOf(msg);
    // The test for an empty name matters: without it an empty edit box would equal a missing name
    // and enable the button.
    FrameEnable(remove, name[0] != 0 && std::wcscmp(typed, name) == 0 ? 1 : 0);
}

// Places the children in r, or (extent) measures them.
void Stack(FrameId dialog, FrameRect r, FrameSize* extent) {
    const float f = FrameGetFontHeight(dialog);
    UiChStackChild(dialog, kUiChDeleteChildText, 0x114, &r, extent, f);
    UiChStackChild(dialog, kUiChDeleteChildEdit, 0x130, &r, extent, f);
    const uint32_t buttons[] = {kUiChDeleteChildCancel, kUiChDeleteChildDelete};
    UiChButtonRow(dialog, buttons, 2, kButtonWidth, &r, extent);
}

} // namespace

intptr_t UiChDeleteProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId dialog = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefContainerProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Create(msg, wparam); return 0;
    case kFrameMsgDetach:
        // Leaves the switch instead of returning, so the default procedure still receives the
        // detach message.
        FrameInstanceFree(msg);
        break;
    case kFrameMsgLayout: {
        const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        if (l && l->x2 > l->x1 && l->y2 > l->y1) Stack(dialog, FrameRect{l->x1, l->y1, l->x2, l->y2}, nullptr);
        return 0;
    }
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (!q || !q->answer) break;
        FrameSize extent{0, 0};
        // The height offered is far more than the children need, so the measured height comes from
        // the content. The width answered is at least 240: a measured 210 becomes 240, while 280
        // stays.
        Stack(dialog, FrameRect{0, 0, kOfferedWidth, 100000.0f}, &extent);
        *q->answer = FrameSize{std::max(extent.w, kMinWidth), extent.h};
        return 0;
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n || n->code != 6) break;
        switch (n->childId) {
        case kUiChDeleteChildEdit: Check(msg); return 0;
        case kUiChDeleteChildDelete:
            // The owner gets a pointer to the dialog's own copy, so the notification must come
            // before the destruction that frees it.
            FrameNotify(dialog, 6, reinterpret_cast<intptr_t>(NameOf(msg)), 0);
            // The owner may already have destroyed the dialog while handling the notification, so
            // its state is checked before it is destroyed here.
            if (FrameIsValid(dialog) && !FrameIsDestroying(dialog)) FrameDestroy(dialog);
            return 1;
        case kUiChDeleteChildCancel:
            FrameNotify(dialog, 7, 0, 0);
            if (FrameIsValid(dialog) && !FrameIsDestroying(dialog)) FrameDestroy(dialog);
            return 1;
        default: break;
        }
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
