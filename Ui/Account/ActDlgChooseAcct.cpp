// ActDlgChooseAcct: see ActDlgChooseAcct.h.
#include "Ui/Account/ActDlgChooseAcct.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/GcLogin.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActTest.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/UiApi.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiTest.h"

#include <algorithm>
#include <vector>

namespace {

// Lists the player's game accounts as rows sorted by name and reports the one chosen. Create
// gathers the names, builds one row frame for each and selects the first. Each row keeps its own
// copy of its name and tells its parent of presses, which the list frame passes up to the dialog.
// The dialog turns a press into a selection, and the OK button, or a double-click that goes
// through it, into one final choice. Rows and dialog share no data: the dialog asks a row for its
// name by message.
constexpr const char* kSource = "ActDlgChooseAcct";
constexpr uint32_t kStateBlocked = 1;
constexpr uint32_t kStateChosen = 2;
constexpr uint32_t kWebLinkSupport = 10;
constexpr Color32 kRowText = 0xFFF0F0F0u;
constexpr Color32 kRowTextSelected = 0xFFFFEAB8u;
constexpr float kRowHeight = 32.0f;

// When set, stands in for GcGetGameAccounts. Create reads it once, so it has to be set before the
// dialog is created.
UiTestAccountListCall s_listCall = nullptr;

// Allocated with extra room behind it for the row ids, so rows is indexed past its declared length
// up to rowCount. It is zeroed at allocation, which makes chosen an empty string until OK is
// pressed.
struct Dialog {
    uint32_t state;
    int32_t selected; // position in the sorted rows, -1 none
    uint32_t rowCount;
    wchar_t chosen[kActAccountNameChars];
    FrameId rows[1]; // rowCount entries, in name order
};

struct Row {
    wchar_t name[kActAccountNameChars];
};

// The frame that holds the rows: hands their notifications on to the dialog.
intptr_t RowListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgChildNotify:
        // The record is passed on unchanged, so its sender is still the row. The dialog relies on
        // that to find the row's position.
        if (msg->frame) return FrameMsgSend(FrameGetParent(msg->frame), kFrameMsgChildNotify, wparam, lparam);
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

Dialog* DialogOf(const FrameMsg* msg) { return reinterpret_cast<Dialog*>(*msg->instance); }

// Message 72 fills the array with the name and its terminator. The result stays empty if the row
// does not answer.
void RowName(FrameId row, wchar_t (&name)[kActAccountNameChars]) {
    name[0] = 0;
    Array<wchar_t> text;
    FrameSend(row, 72, reinterpret_cast<intptr_t>(&text), 0);
    if (text.Count()) StrCopyW(name, text.Data(), kActAccountNameChars);
}

void UpdateOk(FrameId dialog, const Dialog* d) {
    const FrameId ok = FrameGetChild(dialog, kActChooseChildOk);
    if (!ok) return;
    // OK needs a selected row and no earlier choice. Once kStateChosen is set it stays off, even
    // if another row is selected afterwards.
    bool enable = d && !(d->state & (kStateBlocked | kStateChosen)) && d->selected >= 0;
    if (enable) {
        wchar_t name[kActAccountNameChars];
        RowName(d->rows[d->selected], name);
        enable = d->chosen[0] == 0 || StrCompareW(name, d->chosen) != 0;
    }
    FrameEnable(ok, enable ? 1 : 0);
}

// Moves the highlight and then brings OK up to date. The old row is released before the new one is
// marked, so selecting the same row again still leaves it highlighted. Positions outside the
// created rows are ignored.
void Select(FrameId dialog, Dialog* d, int32_t position) {
    if (!d || position < 0 || uint32_t(position) >= d->rowCount) return;
    if (d->selected >= 0) FrameSend(d->rows[d->selected], 70, 0, 0);
    d->selected = position;
    FrameSend(d->rows[position], 71, 0, 0);
    UpdateOk(dialog, d);
}

// Rows are found by frame id, because their child ids follow the order of the source list and not
// the sorted order.
int32_t PositionOf(const Dialog* d, FrameId row) {
    for (uint32_t i = 0; d && i < d->rowCount; ++i)
        if (d->rows[i] == row) return int32_t(i);
    return -1;
}

// Names compared over the shorter length: positive when a sorts after b.
int CompareNames(const wchar_t* a, const wchar_t* b) {
    const uint32_t n = std::min(StrLenW(a), StrLenW(b));
    for (uint32_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return uint16_t(a[i]) < uint16_t(b[i]) ? -1 : 1;
    return 0;
}

void Create(const FrameMsg* msg) {
    const FrameId dialog = msg->frame;
    GcPortalAccountList list{nullptr, 0};
    if (s_listCall)
        s_listCall(&list);
    else
        GcGetGameAccounts(&list);
    std::vector<const wchar_t*> names;
    // The pointers still belong to the account list and are used only while Create runs, as the
    // rows copy the text. Leaving out a nameless entry closes the gap: of "B", "" and "A", names
    // keeps "B" at 0 and "A" at 1.
    for (uint32_t i = 0; list.names && i < list.count; ++i) {
        const wchar_t* name = list.names[i];
        if (!name || !name[0]) {
            LogPrintfA(LogProblem, "ActDlgChooseAcct: game account %u has no name; left out\n", unsigned(i));
            continue;
        }
        // 63 characters and the terminator just fit. A longer name is still listed; it is
        // shortened when the row copies it, and that shortened form is also what the parent is
        // told.
        if (StrLenW(name) >= kActAccountNameChars)
            LogPrintfA(LogProblem, "ActDlgChooseAcct: game account %u has a name of %u characters; cut\n", unsigned(i),
                       unsigned(StrLenW(name)));
        names.push_back(name);
    }
    const uint32_t count = uint32_t(names.size());
    // Dialog already contains one slot, so three accounts give room for four ids. The instance
    // pointer is stored before any child exists, so that a message sent during their creation
    // finds the dialog's data.
    auto* d = static_cast<Dialog*>(
        MemAlloc(uint32_t(sizeof(Dialog) + sizeof(FrameId) * (count ? count : 1)), MemAllocZero, kSource, __LINE__));
    d->selected = -1;
    *msg->instance = reinterpret_cast<uintptr_t>(d);

    const wchar_t* intro = TextEncode(88097);
    FrameCreate(dialog, 0x100, kActChooseChildText, &CtlTextMlProc, reinterpret_cast<intptr_t>(&intro), nullptr);
    FrameCreate(dialog, 0x20100, kActChooseChildOk, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(173)), nullptr);
    FrameCreate(dialog, 0x20100, kActChooseChildCancel, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(24)), nullptr);
    const FrameId rows = FrameCreate(dialog, 0x20000, kActChooseChildList, &RowListProc, 0, nullptr);

    // Sorts indices instead of names, so that a row can keep its source index as its child id.
    // With "Zed" and "Amy" the order becomes 1, 0: rows[0] is Amy's frame, and its child id is 1.
    std::vector<uint32_t> order(count);
    for (uint32_t i = 0; i < count; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return CompareNames(names[a], names[b]) < 0; });
    for (uint32_t pos = 0; pos < count; ++pos) {
        const wchar_t* name = names[order[pos]];
        // The argument is the address of a local variable, so the row has to copy the name while
        // it is being created.
        d->rows[pos] = FrameCreate(rows, 0, order[pos], &GameAccountRowProc, reinterpret_cast<intptr_t>(&name), nullptr);
        // Raised only after the slot is filled, so a search or layout that runs during the loop
        // does not meet an empty id.
        d->rowCount = pos + 1;
    }
    if (count) {
        // Needs the rows and the OK button to exist, since it sends to the row and sets the
        // button's state.
        Select(dialog, d, 0);
    } else {
        FrameEnable(FrameGetChild(dialog, kActChooseChildOk), 0);
    }
}

// Heights count upwards from the bottom edge: the buttons sit low, the text on top, and the list
// takes what is left between them.
void Layout(FrameId dialog, const Dialog* d, const FrameLayoutRecord& l) {
    const float inset = 16.0f;
    const float buttonHeight = 28.0f;
    const float textHeight = 48.0f;
    if (const FrameId text = FrameGetChild(dialog, kActChooseChildText))
        FrameSetRect(text, FramePoint{inset, l.clientHeight - inset - textHeight},
                     FrameSize{l.clientWidth - 2 * inset, textHeight});
    if (const FrameId ok = FrameGetChild(dialog, kActChooseChildOk))
        FrameSetRect(ok, FramePoint{l.clientWidth - inset - 100, inset}, FrameSize{100, buttonHeight});
    if (const FrameId cancel = FrameGetChild(dialog, kActChooseChildCancel))
        FrameSetRect(cancel, FramePoint{l.clientWidth - inset - 208, inset}, FrameSize{100, buttonHeight});
    // With a client height of 300 the list runs from 60 to 220 and is 160 high. Row 0 then starts
    // at 128, row 1 at 96 and row 4 at 0. In a dialog too low for a list the height is held at 0.
    const float listBottom = inset + buttonHeight + inset;
    const float listTop = l.clientHeight - inset - textHeight - inset;
    if (const FrameId list = FrameGetChild(dialog, kActChooseChildList)) {
        FrameSetRect(list, FramePoint{inset, listBottom}, FrameSize{l.clientWidth - 2 * inset, std::max(0.0f, listTop - listBottom)});
        for (uint32_t i = 0; d && i < d->rowCount; ++i)
            FrameSetRect(d->rows[i], FramePoint{0, std::max(0.0f, listTop - listBottom) - kRowHeight * float(i + 1)},
                         FrameSize{l.clientWidth - 2 * inset, kRowHeight});
    }
}

} // namespace

void UiTestSetAccountListCall(UiTestAccountListCall call) { s_listCall = call; }

// Counts through the children instead of asking for a child id, because the ids are source
// indices. A position beyond the last row gives 0.
FrameId ActChooseAcctRow(FrameId dialog, uint32_t position) {
    const FrameId list = FrameGetChild(dialog, kActChooseChildList);
    if (!list) return 0;
    // Rows are created in name order.
    uint32_t i = 0;
    for (FrameId c = FrameGetFirstChild(list); c; c = FrameGetNextChild(c), ++i)
        if (i == position) return c;
    return 0;
}

// One row: child 0 is the highlight and child 1 the text. The row owns a copy of the name from
// attach to detach and does not remember whether it is selected; messages 70 and 71 just repaint
// it.
intptr_t GameAccountRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId row = msg->frame;
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        auto* r = static_cast<Row*>(MemAlloc(sizeof(Row), MemAllocZero, kSource, __LINE__));
        // Two steps of indirection: wparam points to the creation argument, and that argument
        // points to the caller's name pointer. If either is null the name stays empty.
        const auto* holder = wparam ? reinterpret_cast<const wchar_t* const*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
        if (holder && *holder) StrCopyW(r->name, *holder, kActAccountNameChars);
        *msg->instance = reinterpret_cast<uintptr_t>(r);
        const FrameId highlight = FrameCreate(row, 0, 0, UiNb().GmCtlSelectionProc, 0, nullptr);
        FrameSetLayer(highlight, -1);
        const FrameId text = FrameCreate(row, 0x20300, 1, &CtlTextProc, 0, nullptr);
        // The row takes the pointer itself.
        FrameSetMouseFlags(highlight, 0, 0xFFFFFFFFu);
        FrameSetMouseFlags(text, 0, 0xFFFFFFFFu);
        CtlTextSetLiteral(text, r->name);
        FrameSend(text, 75, 64, 0);
        // Gives the row its unselected colours at once; both children have to exist by now.
        FrameSend(row, 70, 0, 0);
        return 0;
    }
    case kFrameMsgDetach:
        if (auto* r = reinterpret_cast<Row*>(*msg->instance)) MemFree(r);
        *msg->instance = 0;
        break;
    case kFrameMsgLayout: {
        const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        if (!l) break;
        for (uint32_t id : {0u, 1u})
            if (const FrameId c = FrameGetChild(row, id)) FrameSetRect(c, FramePoint{0, 0}, FrameSize{l->clientWidth, l->clientHeight});
        return 0;
    }
    case 70:
    case 71: {
        // The message numbers differ by receiver: to the row, 70 and 71 are two states, while the
        // highlight takes 71 with 1 or 0 for selection and 70 for hovering.
        const bool selected = msg->code == 71;
        if (const FrameId text = FrameGetChild(row, 1)) {
            Color32 colour = selected ? kRowTextSelected : kRowText;
            FrameSend(text, 74, reinterpret_cast<intptr_t>(&colour), 0);
        }
        if (const FrameId highlight = FrameGetChild(row, 0)) FrameSend(highlight, 71, selected ? 1 : 0, 0);
        return 0;
    }
    case 72:
        if (auto* out = reinterpret_cast<Array<wchar_t>*>(wparam)) {
            const auto* r = reinterpret_cast<const Row*>(*msg->instance);
            const wchar_t* name = r ? r->name : L"";
            out->Truncate(0);
            // The terminator is added too, so "Ann" gives four entries and an empty name gives
            // one.
            for (const wchar_t* p = name;; ++p) {
                out->Add(*p);
                if (!*p) break;
            }
        }
        return 0;
    case kFrameMsgMouseDown: {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        // Only button 0 is reported; presses of other buttons end here without effect.
        if (m && m->button == 0) FrameNotify(row, m->doubleClick ? 8 : 7, 0, 0);
        return 0;
    }
    case kFrameMsgMouseHover:
        if (const FrameId highlight = FrameGetChild(row, 0)) FrameSend(highlight, 70, wparam, 0);
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t ActDlgChooseAcctProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId dialog = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefContainerProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Create(msg); return 0;
    case kFrameMsgDetach:
        if (Dialog* d = DialogOf(msg)) MemFree(d);
        *msg->instance = 0;
        break;
    case kFrameMsgLayout:
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam)) Layout(dialog, DialogOf(msg), *l);
        return 0;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        Dialog* d = DialogOf(msg);
        if (!n || !d) break;
        // Forwarded row notifications also pass these tests, and row ids can equal the ids of the
        // dialog's children. They do not clash because rows send just 7 and 8 with a wparam of 0,
        // while the tests here want 7 with 1, or 6. A new row notification must keep clear of
        // these.
        if (n->childId == kActChooseChildText && n->code == 7 && n->wparam == 1) {
            UiWebLinkOpen(kWebLinkSupport);
            return 1;
        }
        if (n->childId == kActChooseChildCancel && n->code == 6) {
            FrameNotify(dialog, 7, 0, 0);
            return 1;
        }
        if (n->childId == kActChooseChildOk && n->code == 6) {
            ED_ASSERT(!(d->state & kStateChosen), kSource, 100);
            if ((d->state & kStateChosen) || d->selected < 0) return 1;
            // The name is fetched and the state set before the parent is told, so a further OK
            // press is turned away at the check above.
            RowName(d->rows[d->selected], d->chosen);
            d->state |= kStateChosen;
            UpdateOk(dialog, d);
            // The pointer leads into the dialog's own memory, which detach frees, so the parent
            // must copy the name before it lets the dialog go.
            FrameNotify(dialog, 6, reinterpret_cast<intptr_t>(d->chosen), 0);
            return 1;
        }
        // A row of the list (its parent is the list frame).
        const int32_t position = PositionOf(d, n->sender);
        if (position >= 0 && (n->code == 7 || n->code == 8)) {
            Select(dialog, d, position);
            // A double-click goes by way of the OK button instead of choosing directly. When OK is
            // disabled, for example after a choice, it does no more than select the row.
            if (n->code == 8)
                if (const FrameId ok = FrameGetChild(dialog, kActChooseChildOk); ok && FrameIsEnabled(ok)) FrameSend(ok, 70, 0, 0);
            return 1;
        }
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
