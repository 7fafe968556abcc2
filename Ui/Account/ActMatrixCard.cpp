// ActMatrixCard: see ActMatrixCard.h.
#include "Ui/Account/ActMatrixCard.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActTest.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiSkinSupport.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace {

// Shows a matrix-card challenge: a ten by ten grid whose first row and column are headings, with
// the challenged cells tinted and numbered, beside a code field and a digit keypad. The three cell
// indices pass through the dialog's creation argument to the grid, which marks its cells by
// message. Keypad presses come up as notifications; the dialog edits the code field, then tells
// its own parent 7 with the code on OK, or 6 on Cancel. The cells share one background material,
// held from the cell class's first use to its last frame.
constexpr uint32_t kGridSide = 10;
constexpr float kGridMost = 256.0f;
constexpr float kButtonWidth = 120.0f;
constexpr Color32 kTintHeading = 0x7F0000FFu;
constexpr Color32 kTintChallenged = 0x7F00FF00u;

// The background every cell draws, shared by all cells.
HGrMaterial s_cellBackground = HGrMaterial::None;

void CellBackgroundOpen() {
    // A material already held is kept; making another over it would lose the handle that has to be
    // closed.
    if (s_cellBackground != HGrMaterial::None) return;
    HGrTexture texture = GrTextureCreateFromFile(UiFileName(kMatrixCardCellBackground), 0);
    const uint32_t op = 7, flags = 0;
    s_cellBackground = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x3E0, 0);
    // The texture handle is needed only to make the material, so it is given up here;
    // CellBackgroundClose has just the material to release.
    if (texture != HGrTexture::None) GrTextureClose(texture);
}

void CellBackgroundClose() {
    if (s_cellBackground != HGrMaterial::None) GrMaterialClose(s_cellBackground);
    // Back to None, so that OnDraw skips the image and the next first use makes a new material
    // instead of keeping a closed handle.
    s_cellBackground = HGrMaterial::None;
}

// The three cell indices of a creation argument (a pointer to a word holding their address).
const uint8_t* ChallengeOf(intptr_t argument) {
    // Two steps of indirection: the argument is the address of the creation word, and that word is
    // the address of the indices. Null comes back when either is 0, and the grid then shows
    // headings only.
    return argument ? reinterpret_cast<const uint8_t*>(*reinterpret_cast<const intptr_t*>(argument)) : nullptr;
}

constexpr float kButton = 32.0f;
ActMatrixDraw s_draw = nullptr;

// The remainder keeps a replacement draw below bound, because the shuffle uses the result as an
// array index. Bound must not be 0; the shuffle passes 2 to 10.
uint32_t Draw(uint32_t bound) { return s_draw ? s_draw(bound) % bound : RandomRange(0, bound); }

void Create(FrameId keypad) {
    for (uint32_t d = 0; d < kMatrixKeypadDigits; ++d) {
        // The child id is the digit itself, so a button's notification already carries the value
        // to type, wherever the shuffle has put the button.
        const wchar_t digit[2] = {wchar_t(L'0' + d), 0};
        FrameCreate(keypad, 0x20000, d, &UiCtlBtnProc,
                    reinterpret_cast<intptr_t>(TextEncodeParams(8, kTextParamStr1, digit, 0u)), nullptr);
    }
    FrameCreate(keypad, 0x20000, kMatrixKeypadChildClear, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(61655)),
                nullptr);
}

// Every layout message shuffles again, so a resize also moves the digits. Only the rectangles
// change; child ids and labels stay paired, which keeps the notifications right.
void Layout(FrameId keypad, const FrameLayoutRecord& l) {
    const float g = FrameGetFontHeight(keypad) / 2;
    const float s = g + kButton;
    uint32_t position[kMatrixKeypadDigits];
    ActMatrixKeypadShuffle(position, &Draw);
    for (uint32_t d = 0; d < kMatrixKeypadDigits; ++d)
        if (const FrameId b = FrameGetChild(keypad, d))
            FrameSetRect(b, ActMatrixKeypadSlot(position[d], s, l.clientHeight), FrameSize{kButton, kButton});
    // Clear shares the fourth row with slot 9 and spans its other two columns. With a font height
    // of 16, g is 8 and s is 40: it starts at x 40 and is 72 wide, ending at 112, the right edge
    // of the third column.
    if (const FrameId clear = FrameGetChild(keypad, kMatrixKeypadChildClear))
        FrameSetRect(clear, FramePoint{s, l.clientHeight - 4 * s}, FrameSize{s + kButton, kButton});
}

} // namespace

// Fills position so that position[d] is the slot of digit d. It only swaps entries of the identity
// order, so the result is always a permutation and no two digits share a slot. The draw must not
// be null and must answer below its bound; nothing is checked here.
void ActMatrixKeypadShuffle(uint32_t position[kMatrixKeypadDigits], ActMatrixDraw draw) {
    for (uint32_t i = 0; i < kMatrixKeypadDigits; ++i) position[i] = i;
    // Works from the last entry down, drawing among those not yet settled, the current one
    // included. If the first draw(10) gives 3, digit 9 takes slot 3 for good, and digit 3 holds
    // slot 9 until a later swap may move it. Entry 0 has nothing left to swap with.
    for (uint32_t i = kMatrixKeypadDigits - 1; i > 0; --i) {
        const uint32_t j = draw(i + 1);
        const uint32_t t = position[i];
        position[i] = position[j];
        position[j] = t;
    }
}

// Slots run three to a row, and y falls by s with each row. For p 4, s 40 and h 160 the column is
// 1 and the row 1, giving x 40 and y 160 - 2 * 40 = 80.
FramePoint ActMatrixKeypadSlot(uint32_t p, float s, float h) {
    return FramePoint{float(p % 3) * s, h - float(p / 3 + 1) * s};
}

// Null brings RandomRange back. The buttons move only at the keypad's next layout, which is when
// the draw is used.
void ActMatrixKeypadSetDraw(ActMatrixDraw draw) { s_draw = draw; }

intptr_t ActMatrixKeypadProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId keypad = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefContainerProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Create(keypad); return 0;
    case kFrameMsgLayout:
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam)) Layout(keypad, *l);
        return 0;
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        const float g = FrameGetFontHeight(keypad) / 2;
        if (q && q->answer) *q->answer = FrameSize{2 * g + 96, 3 * g + 128};
        return 0;
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n || n->code != 6) break;
        // The keypad holds no text. It passes a digit up as notification 6 with the digit as
        // wparam, and Clear as 7; the dialog's OnChildNotify applies both to the code field.
        if (n->childId < kMatrixKeypadDigits) FrameNotify(keypad, 6, n->childId, 0);
        else if (n->childId == kMatrixKeypadChildClear) FrameNotify(keypad, 7, kMatrixKeypadChildClear, 0);
        return 1;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// ---- The grid ----

void ActMatrixCardGridLayout(const Array<FrameId>* rows, const FrameSize* client) {
    // An empty list or a missing size leaves nothing to place.
    if (!rows || !client || rows->Count() == 0) return;
    const float w = client->w / kGridSide, h = client->h / kGridSide;
    for (uint32_t i = 0; i < rows->Count(); ++i) {
        const float x = float(i % kGridSide) * w;
        // The place in the list decides the position, so this counts on OnCreate adding the cells
        // row by row. In a 200 by 200 client, entry 23 is column 3 of row 2: x 60, y 200 - 3 * 20
        // = 140.
        const float y = client->h - float(i / kGridSide + 1) * h;
        FrameSetRect(rows->Data()[i], FramePoint{x, y}, FrameSize{w, h});
    }
}

// Builds the hundred cells first, then marks some by message, since a cell must exist before it
// can be sent its heading or challenge. The id of a cell is 10 * row + column.
void CMatrixCardGrid::OnCreate(intptr_t argument) {
    const FrameId list = FrameCreate(m_frame, 0x80, 0, &CtlFrameListProc, 0, nullptr);
    if (!list) return;
    FrameSend(list, 82, reinterpret_cast<intptr_t>(&ActMatrixCardGridLayout), 0);
    for (uint32_t r = 0; r < kGridSide; ++r)
        for (uint32_t c = 0; c < kGridSide; ++c)
            CtlFrameListAddFrame(list, 0x100, kGridSide * r + c, &ActMatrixCardCellProc, 0);
    // Ids 10 to 90 in steps of ten head the rows with 1 to 9, and ids 1 to 9 head the columns with
    // A to I. The corner, id 0, gets no mark.
    for (uint32_t k = 1; k < kGridSide; ++k) {
        if (const FrameId cell = FrameGetChild(list, kGridSide * k))
            FrameSend(cell, kMatrixCardCellMsgHeading, intptr_t(L'0' + k), 0);
        if (const FrameId cell = FrameGetChild(list, k))
            FrameSend(cell, kMatrixCardCellMsgHeading, intptr_t(L'A' + k - 1), 0);
    }
    const uint8_t* challenge = ChallengeOf(argument);
    if (!challenge) return;
    for (uint32_t j = 0; j < 3; ++j) {
        uint32_t index;
        // The indices are read as 32-bit values in the machine's byte order; copying them out
        // avoids any need for the byte pointer to be aligned.
        std::memcpy(&index, challenge + 4 * j, sizeof index);
        // The login frame refuses a challenge out of range before it opens the dialog.
        if (index > kMatrixCardCellLast) {
            LogPrintfA(LogProblem, "ActMatrixCard: challenge cell %u out of range\n", unsigned(index));
            // One bad index loses only its own mark; the others are still shown, with the numbers
            // of their own places.
            continue;
        }
        // The label is the index's place in the challenge, 1 to 3. If an index is repeated, the
        // later label replaces the earlier one.
        if (const FrameId cell = FrameGetChild(list, ActMatrixCardCellId(index)))
            FrameSend(cell, kMatrixCardCellMsgChallenged, intptr_t(L'1' + j), 0);
    }
}

void CMatrixCardGrid::OnLayout(intptr_t argument) {
    const auto* l = reinterpret_cast<const FrameLayoutRecord*>(argument);
    if (!l) return;
    if (const FrameId list = FrameGetChild(m_frame, 0))
        FrameSetRect(list, FramePoint{0, 0}, FrameSize{l->clientWidth, l->clientHeight});
}

void CMatrixCardGrid::OnSizeQuery(intptr_t argument) {
    // Square, as large as the room allows up to 256 (0: unbounded).
    const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
    if (!q || !q->answer) return;
    float side = kGridMost;
    // A 0 has to be skipped, since taking the minimum with it would shrink the grid to nothing. A
    // room of 300 by 200 gives 200; one with both sides 0 gives 256.
    if (q->availableWidth > 0) side = std::min(side, q->availableWidth);
    if (q->availableHeight > 0) side = std::min(side, q->availableHeight);
    *q->answer = FrameSize{side, side};
}

intptr_t ActMatrixCardGridProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefContainerProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    default: break;
    }
    return UiCtlInstanceProc<CMatrixCardGrid>(msg, wparam, lparam);
}

// ---- One cell ----

void CMatrixCardCell::OnCreate(intptr_t) {
    // The label starts empty; Mark finds it as child 0 and fills it.
    FrameCreate(m_frame, 0x24080, 0, &CtlTextProc, 0, nullptr);
}

void CMatrixCardCell::Mark(uint32_t state, wchar_t label) {
    m_state = state;
    const wchar_t text[2] = {label, 0};
    if (const FrameId l = FrameGetChild(m_frame, 0)) CtlTextSetLiteral(l, text);
    // The tint is drawn from m_state in OnDraw, so the cell has to be drawn again for a new state
    // to show.
    Invalidate();
}

void CMatrixCardCell::OnDraw(intptr_t argument) {
    const auto* d = reinterpret_cast<const FrameDrawRecord*>(argument);
    if (!d) return;
    const FrameRect rect{0, 0, d->clientWidth, d->clientHeight};
    // The tint and the background image belong to different layers and are each added only when
    // the mask asks for theirs. A cell in neither marked state gets the image alone.
    if ((d->layerMask & 0x1) && (m_state == kMatrixCardCellHeading || m_state == kMatrixCardCellChallenged))
        UiSkinSolid(m_frame, rect, m_state == kMatrixCardCellHeading ? kTintHeading : kTintChallenged, 0, nullptr);
    if ((d->layerMask & 0x2) && s_cellBackground != HGrMaterial::None)
        FrameAddImage(m_frame, rect, s_cellBackground, FramePoint{0, 0}, FramePoint{1, 1}, 1, nullptr);
}

intptr_t ActMatrixCardCellProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefContainerProc;
        return 0;
    case kFrameMsgFirstUse: CellBackgroundOpen(); return 0;
    case kFrameMsgLastFrame: CellBackgroundClose(); return 0;
    case kMatrixCardCellMsgHeading:
    case kMatrixCardCellMsgChallenged:
        // Here wparam is the label's character, and the message code alone chooses the state, so
        // marking a cell again replaces both.
        UiCtlInstanceGetHandler<CMatrixCardCell>(msg)->Mark(
            msg->code == kMatrixCardCellMsgHeading ? kMatrixCardCellHeading : kMatrixCardCellChallenged, wchar_t(wparam));
        return 0;
    case kMatrixCardCellMsgState:
        // The state is returned through the pointer in lparam; a null pointer is ignored.
        if (auto* out = reinterpret_cast<uint32_t*>(lparam)) *out = UiCtlInstanceGetHandler<CMatrixCardCell>(msg)->m_state;
        return 0;
    default: break;
    }
    return UiCtlInstanceProc<CMatrixCardCell>(msg, wparam, lparam);
}

// ---- The dialog ----

void CMatrixCardDialog::OnCreate(intptr_t argument) {
    const FrameId dialog = m_frame;
    // Takes off one level of indirection before passing the address on as the grid's own creation
    // argument, because ChallengeOf expects the grid to receive a pointer to that word again.
    const intptr_t challenge = argument ? *reinterpret_cast<const intptr_t*>(argument) : 0;
    FrameCreate(dialog, 0x300, kMatrixCardChildGrid, &ActMatrixCardGridProc, challenge, nullptr);
    if (const FrameId t = FrameCreate(dialog, 0x100, kMatrixCardChildText, &CtlTextProc,
                                      reinterpret_cast<intptr_t>(TextEncode(58760)), nullptr))
        FrameSetTextStyle(t, 7);
    // OK starts disabled because the code field starts empty; UpdateOk enables it once there is
    // text.
    if (const FrameId ok = FrameCreate(dialog, 0x20100, kMatrixCardChildOk, &UiCtlBtnProc,
                                       reinterpret_cast<intptr_t>(TextEncode(31)), nullptr))
        FrameEnable(ok, 0);
    FrameCreate(dialog, 0x20100, kMatrixCardChildCancel, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(24)), nullptr);
    FrameCreate(dialog, 0x100, kMatrixCardChildCodeText, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(58761)),
                nullptr);
    if (const FrameId code = FrameCreate(dialog, 0x1000100, kMatrixCardChildCode, &UiEditHostProc, 0, nullptr)) {
        FrameSend(code, 75, 1, 0);
        FrameSend(code, 74, kMatrixCardCodeChars + 1, 0);
    }
    FrameCreate(dialog, 0x300, kMatrixCardChildKeypad, &ActMatrixKeypadProc, 0, nullptr);
}

// Any text is enough to enable OK, not just a full-length code. A missing code field counts as
// empty.
void CMatrixCardDialog::UpdateOk() {
    const FrameId code = FrameGetChild(m_frame, kMatrixCardChildCode);
    if (const FrameId ok = FrameGetChild(m_frame, kMatrixCardChildOk))
        FrameEnable(ok, code && CtlEditGetTextLength(code) > 0 ? 1 : 0);
}

void CMatrixCardDialog::SetCode(const wchar_t* text) {
    if (const FrameId code = FrameGetChild(m_frame, kMatrixCardChildCode)) CtlEditSetText(code, text);
    // Called directly, so OK follows a change made by the program without relying on the field to
    // notify it.
    UpdateOk();
}

void CMatrixCardDialog::OnChildNotify(intptr_t argument) {
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    if (!n) return;
    const FrameId dialog = m_frame;
    const FrameId code = FrameGetChild(dialog, kMatrixCardChildCode);
    switch (n->childId) {
    case kMatrixCardChildCancel:
        if (n->code == 6) FrameNotify(dialog, 6, 0, 0);
        break;
    case kMatrixCardChildOk:
        if (n->code == 6 && code) {
            wchar_t typed[kMatrixCardCodeChars + 1] = {};
            CtlEditGetText(code, kMatrixCardCodeChars + 1, typed);
            // A second guard besides the disabled button: an empty code is never sent up.
            if (!typed[0]) break;
            // The parent gets the address of a local buffer, good only during this call; it must
            // copy the code if it needs it later.
            FrameNotify(dialog, 7, reinterpret_cast<intptr_t>(typed), 0);
            // The parent may destroy the dialog while handling the notification, so the frame is
            // checked before it is touched again. If it survives, the field is emptied for another
            // try.
            if (FrameIsValid(dialog)) SetCode(L"");
        }
        break;
    case kMatrixCardChildCode:
        if (n->code == 6) UpdateOk();
        break;
    case kMatrixCardChildKeypad:
        // The unsigned cast also turns negative values away, so only 0 to 9 reach the character
        // arithmetic below.
        if (n->code == 6 && code && uint32_t(n->wparam) <= 9) {
            wchar_t typed[kMatrixCardCodeChars + 2] = {};
            CtlEditGetText(code, kMatrixCardCodeChars + 1, typed);
            const size_t length = std::wcslen(typed);
            // A full field ignores further digits. This also keeps the two writes below inside the
            // buffer, which has room for one character more than the field's text and its
            // terminator.
            if (length >= kMatrixCardCodeChars) break;
            // The digit goes at the end of the text, wherever the caret stands: "12" and a press
            // of 7 give "127".
            typed[length] = wchar_t(L'0' + n->wparam);
            typed[length + 1] = 0;
            SetCode(typed);
        } else if (n->code == 7) {
            SetCode(L"");
        }
        break;
    default: break;
    }
}

void CMatrixCardDialog::OnLayout(intptr_t argument) {
    const auto* l = reinterpret_cast<const FrameLayoutRecord*>(argument);
    if (!l) return;
    const FrameId dialog = m_frame;
    const float g = FrameGetFontHeight(dialog) / 2;
    // The insets and placements below all work on this one rectangle, so their order is part of
    // the layout: the text, the grid, the two buttons, then the keypad and the code field with its
    // caption.
    FrameRect r{0, 0, l->clientWidth, l->clientHeight};
    auto place = [&](uint32_t id, uint32_t flags, uint32_t limitFlags, float w, float h) {
        FramePlaceLimits limits{limitFlags, w, h, 0, 0, 0, 0};
        if (const FrameId c = FrameGetChild(dialog, id)) FramePlace(c, flags, &r, &limits);
    };
    FrameRectInset(kFrameAlignLeft, &r, g);
    place(kMatrixCardChildText, 276, 0, 0, 0);
    FrameRectInset(kFrameAlignUpper, &r, g);
    place(kMatrixCardChildGrid, 148, 0x2 | 0x10, kGridMost, kGridMost);
    FrameRectInset(kFrameAlignLeft, &r, g);
    place(kMatrixCardChildCancel, 261, 0x1, kButtonWidth, 0);
    place(kMatrixCardChildOk, 261, 0x1, kButtonWidth, 0);
    FrameRectInset(kFrameAlignLower, &r, g);
    place(kMatrixCardChildKeypad, 259, 0, 0, 0);
    place(kMatrixCardChildCode, 261, 0x1, kButtonWidth, 0);
    place(kMatrixCardChildCodeText, 261, 0, 0, 0);
}

void CMatrixCardDialog::OnSizeQuery(intptr_t argument) {
    const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
    if (!q || !q->answer) return;
    const FrameId dialog = m_frame;
    const float g = FrameGetFontHeight(dialog) / 2;
    FrameSize text{0, 0};
    // The text is measured at the grid's full width with the height left open, so its wrapped
    // height can be added to the total. With g 8 and a text of 240 by 32, the answer is 256 + 8 +
    // 120 = 384 wide and 32 + 256 + 32 = 320 high.
    if (const FrameId t = FrameGetChild(dialog, kMatrixCardChildText)) text = FrameCalcSize(t, FrameSize{kGridMost, 0});
    *q->answer = FrameSize{std::max(text.w, kGridMost) + g + kButtonWidth, text.h + kGridMost + 4 * g};
}

intptr_t ActMatrixCardDialogProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefContainerProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    default: break;
    }
    return UiCtlInstanceProc<CMatrixCardDialog>(msg, wparam, lparam);
}
