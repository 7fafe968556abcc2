// UiCtlDropMenu: see UiCtlDropMenu.h.
#include "Ui/Controls/UiCtlDropMenu.h"

#include "Ed/EdError.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/UiArt.h"

#include <cstddef>

namespace {

// Runs a drop-down menu from its button and a list that exists only while open, and supplies the
// default row for that list. The button's notice 7 creates the list and the menu then asks its
// owner to fill it; the owner's messages 70 to 72 look the list up, so they work only between
// opening and closing. A chosen row notifies the list, the list notifies the menu, and the menu
// reads the row's value, destroys the list and reports the choice. A mark in the button's user
// value links the end of one list to the next click.
constexpr const char* kSource = "UiCtlDropMenu";
constexpr uint32_t kButton = 0;
constexpr uint32_t kList = 1;

// The part of UiDropMenuEntry from its second word: the row's creation argument.
struct EntryArgs {
    // These fields repeat UiDropMenuEntry from entryProc on, in the same order and types, because
    // a row reads the caller's entry through this struct. A field added to one must be added to
    // the other.
    FrameProc entryProc;
    FrameProc iconProc;
    intptr_t iconArgument;
    const wchar_t* text;
};
// With 8-byte pointers the entry has entryProc at 8 and text at 32, and 32 - 8 = 24 is the offset
// of text here. Only this distance is checked, so swapping two fields of equal size in between
// would still compile.
static_assert(offsetof(UiDropMenuEntry, text) - offsetof(UiDropMenuEntry, entryProc) == offsetof(EntryArgs, text),
              "an entry is its value and then the row's creation argument");

void ButtonOff(FrameId button) {
    if (button) FrameSend(button, 72, 0, 0);
}

// A click that first closes the list and then reaches the button finds the mark at 1: the button
// is switched off again and nothing opens. Once an update has set the mark to 0, the same click
// creates the list.
void OpenList(FrameId menu, FrameId button) {
    if (FrameGetUserData(button) == 1) {
        ButtonOff(button);
        return;
    }
    ED_ASSERT(FrameGetChild(menu, kList) == 0, kSource, 101);
    if (FrameGetChild(menu, kList)) return;
    const FrameId list = FrameCreate(menu, 0x4028, kList, &CtlFrameListProc, 0, nullptr);
    if (!list || !FrameIsValid(list)) return;
    FramePushProc(list, &UiCtlTipProc, 0);
    FrameSetRectEx(list, FramePoint{0, 0}, FrameSize{0, 0}, 18);
    // Sent last, because the owner answers with add messages and AddEntry needs the list to be
    // there as child 1.
    FrameNotify(menu, 6, 0, 0);
}

// The value goes into the row's user value, where ListNotice finds it later; the rest reaches the
// row as a pointer into the caller's entry. A custom entryProc gets that same pointer.
void AddEntry(FrameId menu, const UiDropMenuEntry* entry, bool enabled) {
    ED_ASSERT(entry != nullptr, kSource, 102);
    const FrameId list = FrameGetChild(menu, kList);
    ED_ASSERT(list != 0, kSource, 103);
    if (!entry || !list) return;
    const FrameProc proc = entry->entryProc ? entry->entryProc : &UiDropMenuEntryProc;
    const FrameId row = CtlFrameListAddFrame(list, 0, 0, proc, reinterpret_cast<intptr_t>(&entry->entryProc));
    if (!row || !FrameIsValid(row)) return;
    FrameSetUserData(row, entry->value);
    if (!enabled) FrameEnable(row, 0);
}

// The destroying notice sets the mark whatever closed the list, and asks for an update to clear
// it. A choice comes as code 6 around a row notice that must have code 6 too; other row notices
// are dropped.
void ListNotice(FrameId menu, FrameId button, const FrameNotifyRecord* n) {
    if (n->code == kFrameNotifyDestroying) {
        if (button) {
            FrameSetUserData(button, 1);
            FrameSubscribe(menu, kFrameMsgUpdate);
            ButtonOff(button);
        }
        return;
    }
    if (n->code != 6) return;
    const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
    if (!row || row->code != 6 || !row->frame || !FrameIsValid(row->frame)) return;
    // Read before the list is destroyed, since the row goes with it. The owner is told last, when
    // the list has already been closed.
    const intptr_t value = FrameGetUserData(row->frame);
    FrameDestroy(n->sender);
    FrameNotify(menu, 7, value, 0);
}

} // namespace

intptr_t UiDropMenuProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    // The button is created by the attach message, so up to that code there is no child to look
    // up. The handlers below test for 0, which also covers a menu created without a button
    // procedure.
    const FrameId button = msg->code > kFrameMsgAttach ? FrameGetChild(frame, kButton) : 0;
    switch (msg->code) {
    case kFrameMsgTraits:
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        const auto* word = reinterpret_cast<const intptr_t*>(wparam);
        const auto* rec = word ? reinterpret_cast<const UiDropMenuButton*>(*word) : nullptr;
        ED_ASSERT(rec != nullptr, kSource, 100);
        if (rec && rec->proc) FrameCreate(frame, 0x80, kButton, rec->proc, rec->argument, nullptr);
        return 0;
    }
    case kFrameMsgEnabled: {
        const uint32_t on = FrameIsEnabled(frame);
        // Disabling the menu closes an open list; enabling it again does not bring the list back.
        if (!on)
            if (const FrameId list = FrameGetChild(frame, kList)) FrameDestroy(list);
        if (button) FrameEnable(button, on);
        return 0;
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) return 0;
        // The test for a non-zero button keeps a menu without one from matching a notice whose
        // sender is 0.
        if (n->sender == button && button) {
            if (n->code == 7) OpenList(frame, button);
            else if (n->code == 6)
                if (const FrameId list = FrameGetChild(frame, kList)) FrameDestroy(list);
        } else if (n->childId == kList && n->sender == FrameGetChild(frame, kList)) {
            ListNotice(frame, button, n);
        }
        return 0;
    }
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (q && q->answer && button) *q->answer = FrameCalcSize(button, FrameSize{q->availableWidth, q->availableHeight});
        return 0;
    }
    // Runs once for each closed list: the mark is cleared and the menu stops listening for
    // updates.
    case kFrameMsgUpdate:
        if (button) FrameSetUserData(button, 0);
        FrameUnsubscribe(frame, kFrameMsgUpdate);
        return 0;
    case 70:
    case 71: AddEntry(frame, reinterpret_cast<const UiDropMenuEntry*>(wparam), msg->code == 70); return 0;
    case 72: {
        const FrameId list = FrameGetChild(frame, kList);
        ED_ASSERT(list != 0, kSource, 104);
        if (!list) return 0;
        const auto proc = reinterpret_cast<FrameProc>(wparam);
        CtlFrameListAddFrame(list, 0, 1, proc ? proc : &UiSeparatorProc, 0);
        return 0;
    }
    case 73: {
        auto* out = reinterpret_cast<FrameId*>(lparam);
        ED_ASSERT(out != nullptr, kSource, 105);
        if (out) *out = button;
        return 0;
    }
    case 74:
        // The list frame stays and only its rows are renewed. It is emptied before the notice, so
        // that the owner's new rows do not land among the old ones.
        if (const FrameId list = FrameGetChild(frame, kList)) {
            FrameSend(list, 70, 0, 0);
            FrameNotify(frame, 6, 0, 0);
        }
        return 0;
    case 75: return button ? FrameSend(button, 71, wparam, lparam) : 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// --- Entry row -------------------------------------------------------------------------------------

namespace {

// Derives the look from the row's present state, so it can be called after any change. Being
// disabled wins over the mouse: such a row keeps the disabled colour and its icon is sent 0. The
// colour is passed as the address of a local, valid only during the send.
void UpdateLook(FrameId entry) {
    const bool enabled = FrameIsEnabled(entry) != 0;
    const bool over = enabled && FrameIsMouseOver(entry);
    const Color32 colour = !enabled ? kUiDropMenuEntryDisabled : over ? kUiDropMenuEntryHover : kUiDropMenuEntryNormal;
    if (const FrameId text = FrameGetChild(entry, 1)) FrameSend(text, 74, reinterpret_cast<intptr_t>(&colour), 0);
    if (const FrameId icon = FrameGetChild(entry, 0)) FrameSend(icon, 70, over ? 1 : 0, 0);
    FrameInvalidate(entry);
}

// Measures when given an extent and places the children when not. Both branches must use the same
// gaps, or the size the row asks for no longer matches its content: 2 + 2 = 4 units across without
// an icon, and 4 more, so 8, with one.
void ArrangeEntry(FrameId entry, FrameRect area, FrameSize* extent) {
    const FrameId icon = FrameGetChild(entry, 0);
    const FrameId text = FrameGetChild(entry, 1);
    if (extent) {
        FrameRectInsetTrack(kFrameAlignLeft, &area, 2.0f, extent);
        FrameRectInsetTrack(kFrameAlignRight, &area, 2.0f, extent);
        if (icon) {
            FramePlaceStack(icon, 0x86, &area, extent, nullptr);
            FrameRectInsetTrack(kFrameAlignLeft, &area, 4.0f, extent);
        }
        if (text) FramePlaceStack(text, 0x86, &area, extent, nullptr);
        return;
    }
    FrameRectInset(kFrameAlignLeft, &area, 2.0f);
    FrameRectInset(kFrameAlignRight, &area, 2.0f);
    if (icon) {
        FramePlace(icon, 0x86, &area, nullptr);
        FrameRectInset(kFrameAlignLeft, &area, 4.0f);
    }
    if (text) FramePlace(text, 0x60, &area, nullptr);
}

} // namespace

intptr_t UiDropMenuEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits:
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        const auto* word = reinterpret_cast<const intptr_t*>(wparam);
        // wparam points to a word that holds the creation argument, here the address of the
        // entry's entryProc, so it takes two steps to reach the fields.
        const auto* args = word ? reinterpret_cast<const EntryArgs*>(*word) : nullptr;
        ED_ASSERT(args != nullptr, kSource, 110);
        if (!args) break;
        if (args->iconProc) FrameCreate(frame, 0x1300, 0, args->iconProc, args->iconArgument, nullptr);
        if (args->text) {
            const FrameId text = FrameCreate(frame, 0xA0200, 1, &CtlTextProc, reinterpret_cast<intptr_t>(args->text), nullptr);
            if (text && FrameIsValid(text)) FrameSend(text, 75, 64, 0);
        }
        if (FrameIsValid(frame)) UpdateLook(frame);
        break;
    }
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (rec && (rec->layerMask & 1))
            UiArtDrawHighlight(frame, rec->frame, 0, FrameIsMouseOver(frame) ? 1 : 0, 0, nullptr);
        break;
    }
    case kFrameMsgEnabled:
    case kFrameMsgMouseHover: {
        // The default handling goes first and the row is tested again after it, before its
        // children are touched.
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        if (FrameIsValid(frame)) UpdateLook(frame);
        return result;
    }
    case kFrameMsgNonclientMargins:
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = FrameMargins{0, 2.0f, 0, 2.0f};
        return 0;
    // A release of button 0 counts only while the mouse is still over the enabled row; otherwise
    // the default procedure gets it. The notice can end with the list and this row destroyed, so
    // the handler returns without using the frame again.
    case kFrameMsgMouseUp: {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (mouse && mouse->button == 0 && mouse->over && FrameIsEnabled(frame)) {
            FrameNotify(frame, 6, 0, 0);
            return 0;
        }
        break;
    }
    case kFrameMsgLayout: {
        const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        if (l) ArrangeEntry(frame, FrameRect{0, 0, l->clientWidth, l->clientHeight}, nullptr);
        return 0;
    }
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (!q || !q->answer) return 0;
        FrameSize extent{0, 0};
        ArrangeEntry(frame, FrameRect{0, 0, q->availableWidth, q->availableHeight}, &extent);
        *q->answer = extent;
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
