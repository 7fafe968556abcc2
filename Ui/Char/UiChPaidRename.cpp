// UiChPaidRename: the paid rename dialog's own children (see UiChRename.h): the current name
// typed again with its match mark and text, the introduction and prompts, and the confirmation
// asked before the request.
#include "Ui/Char/UiChRename.h"

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Char/UiChLayout.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Game/GmName.h"
#include "Ui/UiNameCreator.h"

#include <algorithm>
#include <cwchar>

namespace {

// Supplies the children that the paid rename dialog has beyond the shared class: creating them,
// comparing the retyped name, showing the result, asking for confirmation and stacking them. The
// functions keep no dialog state; they find children by id under the dialog frame they are given.
// The shared class calls the comparison and the match display on each update, and sends the
// request once the confirmation answers yes. The mark images are shared by the dialogs and must be
// opened before a mark can be shown.
constexpr TextId kTextIntro = 87530;
constexpr TextId kTextAskCurrent = 87531;
constexpr TextId kTextAskNew = 87532;
constexpr TextId kTextConfirm = 87755;
constexpr TextId kTextConfirmYes = 25;
constexpr TextId kTextConfirmNo = 26;
constexpr uint32_t kConfirmStyle = 0x254000;
constexpr float kTypedWidth = 250.0f;
// Typed text read for the comparison: longer than any name, so extra blanks still fit.
constexpr uint32_t kTypedChars = 64;

// Opened on the window procedure's first-use message and closed on its last-frame message, not per
// dialog.
HFrameImageList s_marks = HFrameImageList::None;

} // namespace

void UiChPaidFirstUse() { UiSkinListOpen(&s_marks, UiSkinListLoad(0, 7, 26, 32, 32, 64, 64, kUiChPaidMarkList, 4)); }

void UiChPaidLastUse() { UiSkinListClose(&s_marks); }

void UiChPaidCreate(FrameId dialog, const wchar_t* oldName) {
    const FrameId typed = FrameCreate(dialog, 0x2C300, kUiChPaidChildTyped, &UiEditHostProc, 0, nullptr);
    FrameCreate(dialog, 0x300, kUiChPaidChildCreator, &UiNameCreatorProc, intptr_t(kUiNameKindCharacter), nullptr);
    const wchar_t* intro = TextEncodeParams(kTextIntro, uint32_t(kTextParamStr1), oldName, 0u);
    // This control takes the address of the text pointer, while the CtlTextProc children take the
    // pointer itself. The address is that of a local, so it holds only during this function.
    FrameCreate(dialog, 0x300, kUiChPaidChildIntro, &CtlTextMlProc, reinterpret_cast<intptr_t>(&intro), nullptr);
    FrameCreate(dialog, 0x300, kUiChPaidChildAskCurrent, &CtlTextProc,
                reinterpret_cast<intptr_t>(TextEncode(kTextAskCurrent)), nullptr);
    FrameCreate(dialog, 0x300, kUiChPaidChildAskNew, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(kTextAskNew)),
                nullptr);
    // The mark and its text start empty; UiChPaidShowMatch fills them when OnCreate ends with
    // Update.
    FrameCreate(dialog, 0x300, kUiChPaidChildMark, &CtlImageListProc, 0, nullptr);
    FrameCreate(dialog, 0x20300, kUiChPaidChildMatch, &CtlTextProc, 0, nullptr);
    if (typed) FrameSetFocus(typed);
}

uint32_t UiChPaidTypedMatches(FrameId dialog, const wchar_t* oldName) {
    const FrameId typed = FrameGetChild(dialog, kUiChPaidChildTyped);
    // An empty old name counts as no match, so an empty field cannot pass for it.
    if (!typed || !oldName[0]) return 0;
    wchar_t text[kTypedChars] = {};
    CtlEditGetText(typed, kTypedChars, text);
    text[kTypedChars - 1] = 0;
    // Only the typed text is normalized, so oldName must already be in normalized form. The
    // comparison is case-sensitive.
    GmNameNormalize(text);
    return std::wcscmp(text, oldName) == 0 ? 1 : 0;
}

void UiChPaidShowMatch(FrameId dialog, uint32_t match) {
    if (const FrameId mark = FrameGetChild(dialog, kUiChPaidChildMark)) {
        // Without the image list the mark stays as it is, but the text below still tells the
        // result.
        if (s_marks != HFrameImageList::None)
            CtlImageListSetImage(mark, s_marks, match ? kUiChPaidMarkMatch : kUiChPaidMarkNoMatch);
    }
    if (const FrameId text = FrameGetChild(dialog, kUiChPaidChildMatch))
        CtlTextSetText(text, TextEncode(match ? kUiChPaidTextMatch : kUiChPaidTextNoMatch));
}

void UiChPaidAskConfirm(FrameId dialog) {
    // One confirmation at a time: a second click on the rename button leaves the open one in
    // place.
    if (FrameGetChild(dialog, kUiChPaidChildConfirm)) return;
    const wchar_t* word = TextEncode(kTextConfirm);
    const FrameId confirm =
        FrameCreate(dialog, kConfirmStyle, kUiChPaidChildConfirm, &UiDlgMsgSkinProc, reinterpret_cast<intptr_t>(&word), nullptr);
    if (!confirm) return;
    // The dialog procedure is pushed before the two button texts are sent, so that it is there to
    // receive them. The answer reaches the shared class as a notification from this child.
    FramePushProc(confirm, &UiCtlDlgProc, 0);
    FrameSend(confirm, 78, reinterpret_cast<intptr_t>(TextEncode(kTextConfirmYes)), 0);
    FrameSend(confirm, 76, reinterpret_cast<intptr_t>(TextEncode(kTextConfirmNo)), 0);
}

void UiChPaidStack(FrameId dialog, FrameRect* r, FrameSize* extent) {
    const float f = FrameGetFontHeight(dialog);
    UiChStackChild(dialog, kUiChPaidChildIntro, 0x114, r, extent, f);
    UiChStackChild(dialog, kUiChPaidChildAskCurrent, 0x114, r, extent, f);
    UiChStackChild(dialog, kUiChPaidChildTyped, 0x114, r, extent, f, kTypedWidth);
    // The match mark at the x1 edge, its text beside it (32 to the right, 8 down).
    const FrameId mark = FrameGetChild(dialog, kUiChPaidChildMark);
    const FrameId match = FrameGetChild(dialog, kUiChPaidChildMatch);
    float rowHeight = 0.0f, rowWidth = 0.0f;
    if (mark) {
        // Mark and text each get a copy of r, since they share one row; r itself moves once, after
        // both.
        FrameRect m = *r;
        FramePlaceLimits limits{0, 0, 0, 0, 0, 0, 0};
        if (extent) {
            FrameSize piece{0, 0};
            FramePlaceStack(mark, 0x14, &m, &piece, &limits);
        } else {
            FramePlace(mark, 0x14, &m, &limits);
        }
        rowHeight = limits.resultHeight;
        rowWidth = limits.resultWidth;
    }
    if (match) {
        FrameRect t = *r;
        // The clamps keep the rectangle from turning inside out in a small dialog. From x1 0 and
        // y2 300, the text area starts at x 32 with its top at 292.
        t.x1 = std::min(t.x1 + 32.0f, t.x2);
        t.y2 = std::max(t.y2 - 8.0f, t.y1);
        FramePlaceLimits limits{0, 0, 0, 0, 0, 0, 0};
        if (extent) {
            FrameSize piece{0, 0};
            FramePlaceStack(match, 0x14, &t, &piece, &limits);
        } else {
            FramePlace(match, 0x14, &t, &limits);
        }
        // The offsets are added back because the row is measured from r's corner: a text 14 high
        // counts as 22, so a mark 32 high still sets the row height.
        rowHeight = std::max(rowHeight, limits.resultHeight + 8.0f);
        rowWidth = std::max(rowWidth, limits.resultWidth + 32.0f);
    }
    if (extent) {
        extent->w = std::max(extent->w, rowWidth);
        // Row height and gap are taken off together. If both children are missing, the gap alone
        // remains.
        FrameRectInsetTrack(kFrameAlignUpper, r, rowHeight + f, extent);
    } else {
        FrameRectInset(kFrameAlignUpper, r, rowHeight + f);
    }
    UiChStackChild(dialog, kUiChPaidChildAskNew, 0x114, r, extent, f);
    UiChStackChild(dialog, kUiChPaidChildCreator, 0x114, r, extent, f);
}
