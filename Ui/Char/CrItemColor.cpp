// CrItemColor: see CrItemColor.h.
#include "Ui/Char/CrItemColor.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextApi.h"
#include "Ui/Char/CrAppearance.h"
#include "Ui/Char/CrContext.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiApi.h"
#include "Ui/UiNeighbours.h"

// Builds five colour pickers with labels, one per armour piece, and keeps them in step with the
// creation context. Choices travel upward: a swatch press reaches the picker, which notifies the
// group, which writes the dye or the show-head flag into the context. State travels downward:
// context messages reach the group, which re-reads the slots and sends each picker its item and
// dye. The piece index ties it together, serving as child id, context slot and index of the name
// and text tables. A picker's own control messages are answered only once its instance is bound,
// apart from the redraw message.
struct ItemCliLook;

namespace {

// The three tables below share one order, the piece index, which is also the context slot passed
// to GetSlotItem and GetSlotColour. Reordering one alone would put a label on the wrong picker.
const wchar_t* const kPieceNames[kCrColorPieces] = {L"Head", L"Torso", L"Legs", L"Hands", L"Feet"};
const wchar_t* const kLabelNames[kCrColorPieces] = {L"HeadLabel", L"TorsoLabel", L"LegsLabel", L"HandsLabel",
                                                    L"FeetLabel"};
constexpr uint32_t kPieceTexts[kCrColorPieces] = {385, 386, 387, 388, 389};
constexpr float kDim = 0.1f;
constexpr float kHoverFade = 0.25f;
const wchar_t kFormGroup[] = L"CharCreate-ItemColorGroup";
const wchar_t kFormGroupNoHelm[] = L"CharCreate-ItemColorGroupNoHelmColor";
const wchar_t kFormPick[] = L"CharCreate-ItemColorPick";
const wchar_t kFormPickHead[] = L"CharCreate-ItemColorPickHead";
const wchar_t kFormNoHelm[] = L"CharCreate-ItemColorNoHelmColor";
// OnCreate and OnDestroy both walk this list, so a code added here is subscribed and unsubscribed
// together. It also needs its own case in CrItemColorProc.
constexpr uint32_t kSubscribed[] = {kCrMsgSex, kCrMsgSlotItem, kCrMsgProfession, kFrameMsgMouseFrame};

// Professions whose head piece gets no colour choice; this selects the group form and the head
// picker's form.
bool NoHelmColour(uint32_t profession) { return profession == 6 || profession == 9; }

// The piece whose picker starts opaque.
uint32_t LeadPiece(uint32_t profession) { return profession == 6 ? 1 : 0; }

// Tested after a sound or notification, since handlers run there may have destroyed the frame.
bool Live(FrameId frame) { return FrameIsValid(frame) && !FrameIsDestroying(frame); }

// Gathers the creation colours into one array, because the swatch grid takes a pointer to them.
// The array lives only as long as the local object, so it must outlast the call that passes it.
struct CreationColours {
    uint32_t values[kCrCreationColours];
    CreationColours() {
        for (uint32_t i = 0; i < kCrCreationColours; ++i) values[i] = CrCreationColour(i);
    }
};

} // namespace

// Linear search in which the first match wins. The result kCrCreationColours means none, so
// callers must test for it before using the result as an index.
uint32_t CrCreationColourIndex(uint32_t dye) {
    for (uint32_t i = 0; i < kCrCreationColours; ++i)
        if (CrCreationColour(i) == dye) return i;
    return kCrCreationColours;
}

// ---- The group -------------------------------------------------------------------------------

void CCreateItemColorGroup::OnCreate(intptr_t argument) {
    // The argument points to a word that holds the context pointer. Without a context the children
    // are still created, but notifications and slot or profession changes are then ignored.
    const auto* word = reinterpret_cast<const intptr_t*>(argument);
    m_context = word ? reinterpret_cast<CCreateContext*>(*word) : nullptr;
    const FrameId frame = m_frame;
    // Pickers take child ids 0 to 4 and labels 5 to 9, so the label of piece 2 is child 7.
    // OnChildNotify relies on this split to ignore the labels.
    for (uint32_t k = 0; k < kCrColorPieces; ++k) {
        // Each picker sits on the tooltip window's background.
        const FrameId picker = FrameCreate(frame, 0, k, &CrColorPickProc, intptr_t(k), kPieceNames[k]);
        if (picker) FramePushProc(picker, &UiCtlTipProc, 0);
        if (const FrameId label = FrameCreate(frame, 0, k + kCrColorPieces, &CtlTextProc,
                                              reinterpret_cast<intptr_t>(TextEncode(kPieceTexts[k])), kLabelNames[k])) {
            FrameSetTextStyle(label, 8);
            const Color32 colour = 0xFFFFEAB8u;
            FrameSend(label, 74, reinterpret_cast<intptr_t>(&colour), 0);
            FrameSend(label, 75, 16, 0);
            FramePushProc(label, &CrLabelBackdropProc, 0);
        }
        // The subscribed messages report changes, so the state the context already holds is sent
        // to the new picker here.
        if (picker && m_context) {
            FrameSend(picker, kCrColorPickMsgDye, intptr_t(m_context->GetSlotColour(k)), 0);
            FrameSend(picker, kCrColorPickMsgItem, intptr_t(m_context->GetSlotItem(k)), 0);
        }
    }
    ResetOpacity();
    for (uint32_t code : kSubscribed) FrameSubscribe(frame, code);
    FrameSetForm(frame, m_context && NoHelmColour(m_context->Profession()) ? kFormGroupNoHelm : kFormGroup);
}

void CCreateItemColorGroup::OnDestroy() {
    for (uint32_t code : kSubscribed) FrameUnsubscribe(m_frame, code);
}

// Sets the opacities at once, without a fade, and so drops any earlier hover state. A missing
// context counts as profession 0, which makes the head the lead piece.
void CCreateItemColorGroup::ResetOpacity() {
    const uint32_t lead = LeadPiece(m_context ? m_context->Profession() : 0);
    for (uint32_t k = 0; k < kCrColorPieces; ++k)
        if (const FrameId picker = FrameGetChild(m_frame, k)) FrameSetAlpha(picker, k == lead ? 1.0f : kDim);
}

// Finds the picker that contains the frame under the mouse, then fades that one in and the others
// down. When the mouse is over none of the pickers nothing changes, so the last hovered one stays
// opaque.
void CCreateItemColorGroup::Hover(FrameId over) {
    if (!over || !FrameIsValid(over)) return;
    FrameId hovered = 0;
    for (uint32_t k = 0; k < kCrColorPieces; ++k) {
        const FrameId picker = FrameGetChild(m_frame, k);
        if (picker && FrameContains(picker, over)) hovered = picker;
    }
    if (!hovered) return;
    for (uint32_t k = 0; k < kCrColorPieces; ++k) {
        const FrameId picker = FrameGetChild(m_frame, k);
        if (!picker) continue;
        const float target = picker == hovered ? 1.0f : kDim;
        // The fade starts from the alpha read now, so a reversal midway does not jump. Pickers
        // already at their target are left alone, so mouse messages over the same picker start no
        // new fade for them.
        const float now = FrameGetAlpha(picker);
        if (now != target) FrameFadeAlpha(picker, 0, now, target, kHoverFade);
    }
}

void CCreateItemColorGroup::OnChildNotify(intptr_t argument) {
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    // Ids from 5 up are the labels; only pickers are heard.
    if (!n || n->childId >= kCrColorPieces || !m_context) return;
    const FrameId frame = m_frame;
    // Changes that arrive while another page is showing are applied without the sound.
    if (m_context->Page() == 4 && (n->code == 6 || n->code == 7)) UiSoundPlay(UiFileName(kCrColorSound), false);
    // The id was copied to a local beforehand, so this test does not touch the object, which may
    // be gone with its frame.
    if (!Live(frame)) return;
    if (n->code == 6) {
        if (n->wparam) m_context->SetFlags(kCrFlagShowHead);
        else m_context->ClearFlags(kCrFlagShowHead);
    } else if (n->code == 7) {
        // The record is a local of the picker's OnChildNotify and is valid only during this call,
        // so its two numbers are used at once and the pointer is not kept.
        const auto* choice = reinterpret_cast<const CrColorChoice*>(n->wparam);
        // The grid holds the eight creation colours; other indices are not colours.
        if (choice && choice->piece < kCrColorPieces && choice->index < kCrCreationColours)
            m_context->SetSlotColour(choice->piece, CrCreationColour(choice->index));
    }
}

// Sends every slot again, since the message does not say here which one changed. An empty slot
// sends item 0, unlike in ProfessionChanged.
void CCreateItemColorGroup::SlotChanged() {
    if (!m_context) return;
    for (uint32_t k = 0; k < kCrColorPieces; ++k)
        if (const FrameId picker = FrameGetChild(m_frame, k)) {
            FrameSend(picker, kCrColorPickMsgItem, intptr_t(m_context->GetSlotItem(k)), 0);
            FrameSend(picker, kCrColorPickMsgDye, intptr_t(m_context->GetSlotColour(k)), 0);
            FrameSend(picker, kCrColorPickMsgRedraw, 0, 0);
        }
}

void CCreateItemColorGroup::ProfessionChanged() {
    if (!m_context) return;
    const uint32_t profession = m_context->Profession();
    for (uint32_t k = 0; k < kCrColorPieces; ++k) {
        const FrameId picker = FrameGetChild(m_frame, k);
        if (!picker) continue;
        // An empty slot is skipped, so its picker keeps the item and colour it showed before.
        if (const uint32_t item = m_context->GetSlotItem(k)) {
            FrameSend(picker, kCrColorPickMsgItem, intptr_t(item), 0);
            FrameSend(picker, kCrColorPickMsgDye, intptr_t(m_context->GetSlotColour(k)), 0);
        }
        // Must follow the item message: ShowItem sets a form from the item's type, and the form
        // chosen by profession has to win here.
        FrameSetForm(picker, k == 0 ? (NoHelmColour(profession) ? kFormNoHelm : kFormPickHead) : kFormPick);
        FrameSend(picker, kCrColorPickMsgRedraw, 0, 0);
    }
    ResetOpacity();
    FrameSetForm(m_frame, NoHelmColour(profession) ? kFormGroupNoHelm : kFormGroup);
}

void CCreateItemColorGroup::Redraw() {
    for (uint32_t k = 0; k < kCrColorPieces; ++k)
        if (const FrameId picker = FrameGetChild(m_frame, k)) FrameSend(picker, kCrColorPickMsgRedraw, 0, 0);
}

intptr_t CrItemColorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Group messages that arrive while no object is attached to the frame are answered with 0 and
    // otherwise dropped.
    const bool bound = msg->instance && *msg->instance;
    switch (msg->code) {
    case kCrMsgSex:
        if (bound) UiCtlInstanceGetHandler<CCreateItemColorGroup>(msg)->Redraw();
        return 0;
    case kCrMsgSlotItem:
        if (bound) UiCtlInstanceGetHandler<CCreateItemColorGroup>(msg)->SlotChanged();
        return 0;
    case kCrMsgProfession:
        if (bound) UiCtlInstanceGetHandler<CCreateItemColorGroup>(msg)->ProfessionChanged();
        return 0;
    // The word points to the id of the frame under the mouse. The default procedure still gets the
    // message afterwards.
    case kFrameMsgMouseFrame:
        if (bound && wparam)
            UiCtlInstanceGetHandler<CCreateItemColorGroup>(msg)->Hover(*reinterpret_cast<const uint32_t*>(wparam));
        return FrameDefaultProc(msg, wparam, lparam);
    default: return UiCtlInstanceProc<CCreateItemColorGroup>(msg, wparam, lparam);
    }
}

// ---- The colour picker -----------------------------------------------------------------------

void CCreateColorPicker::OnCreate(intptr_t argument) {
    const auto* word = reinterpret_cast<const intptr_t*>(argument);
    m_piece = word ? uint32_t(*word) : 0;
    // Pieces come from the group's own table.
    if (m_piece >= kCrColorPieces) m_piece = 0;
    const FrameId frame = m_frame;
    const uint32_t image[4] = {2, 0, 0, 0};
    if (const FrameId icon = FrameCreate(frame, 0, kCrColorPickChildIcon, UiNb().GmCtlItemImageProc,
                                         reinterpret_cast<intptr_t>(image), L"ItemIcon"))
        FrameSetMouseFlags(icon, 0, 0xFFFFFFFFu);
    const CreationColours colours;
    // Eight colours in two rows make four columns. No swatch is selected until a dye message names
    // one of the creation colours.
    const CrSwatchRecord swatches{colours.values, 0, 0, kCrCreationColours, 2, kCrNoSwatch};
    FrameCreate(frame, 256, kCrColorPickChildSwatches, UiNb().GmCtlColorPickProc, reinterpret_cast<intptr_t>(&swatches),
                L"Colors");
    // Only the head picker has this child, so code that looks it up must accept that it may not
    // exist.
    if (m_piece == 0) {
        if (const FrameId check = FrameCreate(frame, 0x8000, kCrColorPickChildShowHead, &UiCtlBtnProc,
                                              reinterpret_cast<intptr_t>(TextEncode(kCrShowHeadText)), L"ShowHead"))
            FramePushProc(check, &CrShowHeadMarkProc, 0);
        FrameSetForm(frame, kFormPickHead);
    } else {
        FrameSetForm(frame, kFormPick);
    }
    FrameSubscribe(frame, kUiGameConnectionClosed);
}

void CCreateColorPicker::OnDestroy() { FrameUnsubscribe(m_frame, kUiGameConnectionClosed); }

// Turns child events into the group's two notifications. Pressing swatch 3 on the head sends 7
// with {0, 3}, then checks the button and sends 6 with 1. On the torso it sends only 7 with {1,
// 3}.
void CCreateColorPicker::OnChildNotify(intptr_t argument) {
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    if (!n) return;
    const FrameId frame = m_frame;
    if (n->childId == kCrColorPickChildSwatches && n->code == 6) {
        const CrColorChoice choice{m_piece, uint32_t(n->wparam)};
        FrameNotify(frame, 7, reinterpret_cast<intptr_t>(&choice), 0);
        if (m_piece == 0 && Live(frame)) {
            if (const FrameId check = FrameGetChild(frame, kCrColorPickChildShowHead)) FrameSend(check, 71, 1, 0);
            FrameNotify(frame, 6, 1, 0);
        }
    } else if (n->childId == kCrColorPickChildShowHead && (n->code == 7 || n->code == 8)) {
        // Codes 7 and 8 of the button become 1 and 0, which the group turns into setting or
        // clearing the show-head flag.
        FrameNotify(frame, 6, n->code == 7 ? 1 : 0, 0);
    }
}

// Shows the item's picture and decides from its type whether the swatches make sense. Item 0 is
// valid: it gives an unknown type, so the swatches stay visible and the piece's normal form is
// used.
void CCreateColorPicker::ShowItem(uint32_t item) {
    const FrameId frame = m_frame;
    if (const FrameId icon = FrameGetChild(frame, kCrColorPickChildIcon)) {
        const uint32_t record[3] = {0, item, 0};
        FrameSend(icon, 75, reinterpret_cast<intptr_t>(record), 0);
    }
    uint32_t type = 0, flags = 0;
    // The test of item comes first, so the lookup is not made for an empty slot. A failed lookup
    // counts as an item that can be dyed.
    const bool known = item && UiNb().ItemCliGetItemTypeFlags(item, &type, &flags);
    // Only the head piece can lose its swatches; types 6 and 9 on another piece change nothing.
    const bool undyed = m_piece == 0 && known && (type == 6 || type == 9);
    if (const FrameId swatches = FrameGetChild(frame, kCrColorPickChildSwatches)) FrameShow(swatches, undyed ? 0 : 1);
    FrameSetForm(frame, undyed ? kFormNoHelm : (m_piece == 0 ? kFormPickHead : kFormPick));
    // The forms with and without swatches may differ in size, so the size is worked out again
    // after the switch.
    FrameInvalidateSize(frame);
}

// A dye outside the creation colours leaves the grid's present selection as it is.
void CCreateColorPicker::ShowDye(uint32_t dye) {
    const uint32_t index = CrCreationColourIndex(dye);
    if (index >= kCrCreationColours) return;
    // Showing the piece's colour is not the player's choice: the grid selects it without a
    // notification (a press would come back as a choice, set the colour again and check
    // "ShowHead").
    const CreationColours colours;
    // The message replaces the colours as well as the selection, so the full list goes with the
    // index.
    const CrSwatchSelection selection{colours.values, index};
    if (const FrameId swatches = FrameGetChild(m_frame, kCrColorPickChildSwatches))
        FrameSend(swatches, kCrSwatchMsgSelect, reinterpret_cast<intptr_t>(&selection), 0);
}

// Answers only the mark metrics query, and returns 1 even when there is no record to fill; all
// other messages go on to the button's own procedure.
intptr_t CrShowHeadMarkProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == 80) {
        if (auto* m = reinterpret_cast<CtlBtnMarkMetrics*>(lparam)) *m = CtlBtnMarkMetrics{16, 16, 2};
        return 1;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t CrColorPickProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const bool bound = msg->instance && *msg->instance;
    switch (msg->code) {
    case kCrColorPickMsgDye:
        if (bound) UiCtlInstanceGetHandler<CCreateColorPicker>(msg)->ShowDye(uint32_t(wparam));
        return 0;
    case kCrColorPickMsgItem:
        if (bound) UiCtlInstanceGetHandler<CCreateColorPicker>(msg)->ShowItem(uint32_t(wparam));
        return 0;
    // Works on the message's frame directly, so it needs no bound instance. Only the icon is
    // redrawn, not the swatches.
    case kCrColorPickMsgRedraw:
        if (const FrameId icon = FrameGetChild(msg->frame, kCrColorPickChildIcon)) FrameInvalidate(icon);
        return 0;
    // When the game connection closes, the picker falls back to the empty item.
    case kUiGameConnectionClosed:
        if (bound) UiCtlInstanceGetHandler<CCreateColorPicker>(msg)->ShowItem(0);
        return 0;
    default: return UiCtlInstanceProc<CCreateColorPicker>(msg, wparam, lparam);
    }
}
