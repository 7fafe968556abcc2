// UiChRename: see UiChRename.h. Both dialogs share one class body; the paid dialog's own
// children (the name typed again, its match mark, the confirmation) are in UiChPaidRename.cpp.
#include "Ui/Char/UiChRename.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/GcOps.h"
#include "Text/TextApi.h"
#include "Ui/Char/UiChCalls.h"
#include "Ui/Char/UiChLayout.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Dialogs/DlgNetCancel.h"
#include "Ui/UiError.h"
#include "Ui/UiNameCreator.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

// The paid dialog's part (UiChPaidRename.cpp).
void UiChPaidCreate(FrameId dialog, const wchar_t* oldName);
void UiChPaidShowMatch(FrameId dialog, uint32_t match);
uint32_t UiChPaidTypedMatches(FrameId dialog, const wchar_t* oldName);
void UiChPaidAskConfirm(FrameId dialog);
void UiChPaidStack(FrameId dialog, FrameRect* r, FrameSize* extent);
void UiChPaidFirstUse();
void UiChPaidLastUse();

namespace {

const char kSource[] = "UiChRename";

constexpr TextId kTextCancel = 444;
constexpr TextId kTextRename = 445;
constexpr TextId kTextRenameIntro = 446;
constexpr float kButtonWidth = 100.0f;
constexpr float kMaxWidth = 450.0f;

// The form in which OnEvent66 reads its argument, so the field order must match the sender's. data
// points to size bytes.
struct PostedEvent {
    uint32_t code;
    uint32_t word;
    uint32_t size;
    const void* data;
};

// Compares at most the array length, so a full array without a terminator is not read past its
// end. Case matters.
bool SameName(const wchar_t* a, const wchar_t* b) { return std::wcsncmp(a, b, kUiChNameChars) == 0; }

// Taking the array by reference makes sizeof cover the whole of it. After the zeroing at most one
// character less than the size is copied, so the result is always terminated; a null source gives
// an empty name.
void CopyName(wchar_t (&out)[kUiChNameChars], const wchar_t* in) {
    std::memset(out, 0, sizeof out);
    if (in) std::wcsncpy(out, in, kUiChNameChars - 1);
}

} // namespace

// Copies the old name first, because the introduction text of either dialog is built from m_old,
// and ends with Update so that the buttons start in the right state.
void CUiChRenameBase::OnCreate(intptr_t argument) {
    // The argument word holds a pointer to the name pointer.
    const auto* arg = reinterpret_cast<const intptr_t*>(argument);
    const auto* word = arg ? reinterpret_cast<const wchar_t* const*>(*arg) : nullptr;
    ED_ASSERT(word != nullptr, kSource, 100);
    CopyName(m_old, word ? *word : nullptr);
    FrameCreate(m_frame, 0x222300, kUiChRenameChildCancel, &UiCtlBtnProc,
                reinterpret_cast<intptr_t>(TextEncode(kTextCancel)), nullptr);
    FrameCreate(m_frame, 0x224300, kUiChRenameChildOk, &UiCtlBtnProc,
                reinterpret_cast<intptr_t>(TextEncode(kTextRename)), nullptr);
    if (m_paid) {
        UiChPaidCreate(m_frame, m_old);
    } else {
        FrameCreate(m_frame, 0x300, kUiChRenameChildText, &CtlTextProc,
                    reinterpret_cast<intptr_t>(TextEncodeParams(kTextRenameIntro, uint32_t(kTextParamStr1), m_old, 0u)),
                    nullptr);
        const FrameId creator = FrameCreate(m_frame, 0x300, kUiChRenameChildCreator, &UiNameCreatorProc,
                                            intptr_t(kUiNameKindCharacter), nullptr);
        if (creator) FrameSetFocus(creator);
    }
    // Paired with the unsubscribe in OnDestroy.
    FrameSubscribe(m_frame, kFrameMsgUiNotice);
    Update();
}

void CUiChRenameBase::OnDestroy() { FrameUnsubscribe(m_frame, kFrameMsgUiNotice); }

void CUiChRenameBase::OnEnable(intptr_t argument) {
    (void)argument;
    // The name creator follows the dialog's own state; Update then does the same for the buttons.
    if (const FrameId creator = FrameGetChild(m_frame, CreatorId())) FrameEnable(creator, FrameIsEnabled(m_frame));
    Update();
}

// Asks the creator with message 70. The buffer is zeroed first, so a missing creator gives an
// empty name, and the last character is forced to 0 whatever the creator wrote.
void CUiChRenameBase::CreatorName(wchar_t (&out)[kUiChNameChars]) const {
    std::memset(out, 0, sizeof out);
    if (const FrameId creator = FrameGetChild(m_frame, CreatorId()))
        FrameSend(creator, 70, kUiChNameChars, reinterpret_cast<intptr_t>(out));
    out[kUiChNameChars - 1] = 0;
}

// Asks the creator with message 72; a missing creator counts as not valid.
uint32_t CUiChRenameBase::CreatorValid() const {
    uint32_t valid = 0;
    if (const FrameId creator = FrameGetChild(m_frame, CreatorId()))
        FrameSend(creator, 72, 0, reinterpret_cast<intptr_t>(&valid));
    return valid;
}

// The plain dialog has no name to retype, so it reports a match and the check drops out.
uint32_t CUiChRenameBase::TypedMatches() const { return m_paid ? UiChPaidTypedMatches(m_frame, m_old) : 1; }

// Recomputes the buttons from the children's present contents, so it can be called after any
// change. Cancel follows the dialog's enabled state alone.
void CUiChRenameBase::Update() {
    const uint32_t enabled = FrameIsEnabled(m_frame);
    if (const FrameId cancel = FrameGetChild(m_frame, kUiChRenameChildCancel)) FrameEnable(cancel, enabled);
    uint32_t match = 1;
    if (m_paid) {
        match = TypedMatches();
        UiChPaidShowMatch(m_frame, match);
    }
    wchar_t name[kUiChNameChars];
    CreatorName(name);
    // Rename needs an enabled dialog, a matching retyped name, a valid new name and a real change:
    // a valid name equal to the old one still gives 0.
    const uint32_t ok = enabled && match && CreatorValid() && !SameName(name, m_old) ? 1 : 0;
    if (const FrameId button = FrameGetChild(m_frame, kUiChRenameChildOk)) FrameEnable(button, ok);
}

void CUiChRenameBase::Send() {
    // The name is kept in m_sent because OnEvent66 accepts an answer only for this pair of names.
    CreatorName(m_sent);
    // The dialog stays disabled while the request runs, which also blocks a second click on
    // rename; OnEvent66 enables it again.
    FrameEnable(m_frame, 0);
    if (!FrameGetChild(m_frame, kUiChRenameChildWait)) DlgNetCancelCreate(m_frame, kUiChRenameChildWait);
    if (m_paid) UiChCallRenamePaid(m_old, m_sent);
    else UiChCallRename(m_old, m_sent);
}

void CUiChRenameBase::OnEvent66(intptr_t argument) {
    const auto* ev = reinterpret_cast<const PostedEvent*>(argument);
    const uint32_t event = m_paid ? kGcEventCharacterRenamedPaid : kGcEventCharacterRenamed;
    // Each kind of dialog listens for its own event, so a plain rename answer does not reach the
    // paid dialog.
    if (!ev || ev->code != event) return;
    UiChRenameAnswer answer;
    std::memset(&answer, 0, sizeof answer);
    if (!ev->data || ev->size < sizeof answer) {
        LogPrintfA(LogProblem, "UiChRename: rename answer of %u bytes ignored\n", unsigned(ev->size));
        return;
    }
    // Works on a local copy, so the names can be terminated below without writing to the sender's
    // data.
    std::memcpy(&answer, ev->data, sizeof answer);
    answer.newName[kUiChNameChars - 1] = 0;
    answer.oldName[kUiChNameChars - 1] = 0;
    // Another character's answer, or one for a name this dialog did not send, is not ours.
    if (!SameName(answer.oldName, m_old) || !SameName(answer.newName, m_sent)) {
        LogPrintfA(LogProblem, "UiChRename: a rename answer for other names ignored\n");
        return;
    }
    // The notification below may destroy the frame, and this object with it, so from here the
    // frame id comes from a local.
    const FrameId frame = m_frame;
    if (const FrameId wait = FrameGetChild(frame, kUiChRenameChildWait)) FrameDestroy(wait);
    FrameEnable(frame, 1);
    if (answer.result == 0) {
        // The record lives on the stack, so a receiver that needs the names later has to copy them
        // during the notification.
        UiChRenamed renamed;
        std::memset(&renamed, 0, sizeof renamed);
        CopyName(renamed.oldName, m_old);
        CopyName(renamed.newName, m_sent);
        FrameNotify(frame, 6, reinterpret_cast<intptr_t>(&renamed), 0);
        // The receiver may already have destroyed the dialog, hence the check before destroying it
        // here.
        if (FrameIsValid(frame) && !FrameIsDestroying(frame)) FrameDestroy(frame);
        return;
    }
    // Result 1 shows no error box: the wait child is gone and the dialog is usable again with its
    // contents kept.
    if (answer.result == 1) return;
    // The error box has a fixed child id, so an earlier one makes room for the new one.
    if (const FrameId old = FrameGetChild(frame, kUiChRenameChildError)) FrameDestroy(old);
    UiErrorRecord record;
    MemZero(&record, sizeof record);
    record.type = uint32_t(answer.result);
    // The zeroed record and the count of one less than the size keep the name terminated.
    std::wcsncpy(record.name, answer.newName, kUiErrorNameChars - 1);
    const UiErrorEvent error{event, &record};
    UiErrorDialogCreate(frame, kUiChRenameChildError, &error);
}

void CUiChRenameBase::OnChildNotify(intptr_t argument) {
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    if (!n) return;
    const FrameId frame = m_frame;
    switch (n->childId) {
    case kUiChRenameChildCancel:
        if (n->code != 6) return;
        // Code 7 tells the parent that the dialog was cancelled; a finished rename sends code 6
        // instead.
        FrameNotify(frame, 7, 0, 0);
        if (FrameIsValid(frame) && !FrameIsDestroying(frame)) FrameDestroy(frame);
        return;
    case kUiChRenameChildOk:
        if (n->code != 6 || !FrameIsEnabled(frame)) return;
        // The paid dialog asks first, and its request goes out when the confirmation child reports
        // code 11.
        if (m_paid) UiChPaidAskConfirm(frame);
        else Send();
        return;
    case kUiChRenameChildWait:
        // Cancelling the wait does not enable the dialog here; that is left to OnEvent66 when an
        // answer arrives.
        if (n->code == 7) UiChCallCancelRequests(kUiChRenameRequestKind);
        return;
    case kUiChPaidChildConfirm:
        if (m_paid && n->code == 11) Send();
        return;
    default: break;
    }
    // Handled outside the switch because the creator's id depends on the kind of dialog. An edit
    // in either name field rechecks the rename button.
    if (n->code == 6 && (n->childId == CreatorId() || (m_paid && n->childId == kUiChPaidChildTyped))) Update();
}

// Serves both OnLayout and Measure, so size and placement cannot drift apart. r is a copy, and the
// button row comes last because it takes its place from what the stack has left.
void CUiChRenameBase::Stack(FrameRect r, FrameSize* extent) {
    const float f = FrameGetFontHeight(m_frame);
    if (m_paid) {
        UiChPaidStack(m_frame, &r, extent);
    } else {
        UiChStackChild(m_frame, kUiChRenameChildText, 0x114, &r, extent, f);
        UiChStackChild(m_frame, kUiChRenameChildCreator, 0x114, &r, extent, 0.0f);
    }
    const uint32_t buttons[] = {kUiChRenameChildCancel, kUiChRenameChildOk};
    UiChButtonRow(m_frame, buttons, 2, kButtonWidth, &r, extent);
}

void CUiChRenameBase::OnLayout(intptr_t argument) {
    const auto* l = reinterpret_cast<const FrameLayoutRecord*>(argument);
    // An empty or inverted rectangle is skipped, leaving the children where they were.
    if (l && l->x2 > l->x1 && l->y2 > l->y1) Stack(FrameRect{l->x1, l->y1, l->x2, l->y2}, nullptr);
}

FrameSize CUiChRenameBase::Measure(float width) {
    FrameSize extent{0, 0};
    // A width of 600 is cut to 450, 300 is kept, and 0 or less means no limit was given, so 450 is
    // offered. The height passed below is just large enough not to restrict the stack.
    const float offered = width > 0.0f ? std::min(width, kMaxWidth) : kMaxWidth;
    Stack(FrameRect{0, 0, offered, 100000.0f}, &extent);
    return extent;
}

namespace {

template <class T>
intptr_t RenameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefContainerProc;
        return 0;
    case kFrameMsgSizeQuery: {
        // The instance procedure runs first and the measured size is written after it, so the
        // measured size is the one that stands. Without an instance its answer is left alone.
        const intptr_t result = UiCtlInstanceProc<T>(msg, wparam, lparam);
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (q && q->answer && msg->instance && *msg->instance)
            *q->answer = UiCtlInstanceGetHandler<T>(msg)->Measure(q->availableWidth);
        return result;
    }
    default: break;
    }
    return UiCtlInstanceProc<T>(msg, wparam, lparam);
}

} // namespace

intptr_t UiChRenameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // These two messages are answered here and do not reach the instance template; the plain
    // dialog has no shared images to open or close.
    if (msg->code == kFrameMsgFirstUse || msg->code == kFrameMsgLastFrame) return 0;
    return RenameProc<CUiChRename>(msg, wparam, lparam);
}

// Opens and closes the shared mark images around the use of the window class, and passes other
// messages to the common procedure.
intptr_t UiChPaidRenameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgFirstUse) {
        UiChPaidFirstUse();
        return 0;
    }
    if (msg->code == kFrameMsgLastFrame) {
        UiChPaidLastUse();
        return 0;
    }
    return RenameProc<CUiChPaidRename>(msg, wparam, lparam);
}
