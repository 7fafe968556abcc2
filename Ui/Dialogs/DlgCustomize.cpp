// DlgCustomize: see DlgCustomize.h.
#include "Ui/Dialogs/DlgCustomize.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Core/PrApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlPlace.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiMsg.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Runs the customisation page and its check-box list, two procedures that meet only through the
// placement preferences. On attach the page queries the windows, keeps the valid ones with a
// snapshot of their placements, then builds its children and the place controls from that checked
// set. Buttons and check boxes write preferences, and kUiMsgPlacementChanged brings each change
// back so both procedures can refresh their controls. The query has to come first, because
// everything created after it reads its result.
constexpr char kSource[] = "DlgCustomize";

// One accepted window. The saved placement is read once, when the page opens, and is what Revert
// writes back and AllSaved compares against.
struct CustomizeEntry {
    uint32_t windowId;
    uint32_t placement;
    PrPlacement saved;
};

// The state of one open page, kept on the heap with its address in the frame's instance word. The
// three id, flag and placement vectors grow together with entries, so one index means the same
// window in all four.
struct CustomizePage {
    FrameId frame = 0;
    FrameId holder = 0;
    uint32_t firstFree = 0;
    std::vector<CustomizeEntry> entries;
    // The checked answer handed to the check-box list.
    std::vector<uint32_t> ids, flags, placements;
};

// Gives null while the instance word is zero, which is the case before attach has stored the page
// and after detach has freed it.
CustomizePage* PageOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<CustomizePage*>(*msg->instance) : nullptr;
}

uint32_t ChildCount(FrameId frame) {
    uint32_t n = 0;
    for (FrameId c = FrameGetFirstChild(frame); c; c = FrameGetNextChild(c)) ++n;
    return n;
}

// Asks the in-game view for its windows and keeps the entries that make sense.
void Query(CustomizePage* p) {
    CustomizeWindowsQuery q{};
    FrameBroadcast(kDlgCustomizeMsgQuery, 0, reinterpret_cast<intptr_t>(&q));
    // The query starts zeroed, so with no answer the holder is still 0 and the page keeps an empty
    // list.
    if (!q.holder || !FrameIsValid(q.holder) || q.count == 0) return;
    if (!q.childIds || !q.placements) {
        LogPrintfA(LogProblem, "%s: the window list names %u windows without their ids\n", kSource, q.count);
        return;
    }
    // A list longer than the holder's child count cannot be right, so it bounds how far the
    // answer's arrays are read: 12 windows listed for 9 children reads the first 9.
    const uint32_t children = ChildCount(q.holder);
    uint32_t count = q.count;
    if (count > children) {
        LogPrintfA(LogProblem, "%s: %u windows listed for %u children; the rest skipped\n", kSource, q.count, children);
        count = children;
    }
    p->holder = q.holder;
    p->firstFree = q.firstFreeId;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = q.childIds[i], index = q.placements[i];
        // A skipped window leaves no gap in the vectors, so from here on positions in the page's
        // lists may differ from positions in the answer.
        if (!FrameGetChild(q.holder, id)) {
            LogPrintfA(LogProblem, "%s: window %u does not exist; skipped\n", kSource, id);
            continue;
        }
        if (index >= kPrPlacementCount) {
            LogPrintfA(LogProblem, "%s: window %u names placement %u; skipped\n", kSource, id, index);
            continue;
        }
        CustomizeEntry e{id, index, {}};
        // The snapshot is taken before the page creates any control that could move the window.
        PrGetPlacement(index, &e.saved);
        p->entries.push_back(e);
        p->ids.push_back(id);
        // The flags array is optional; without it every window gets 0 and therefore a check box.
        p->flags.push_back(q.flags ? q.flags[i] : 0u);
        p->placements.push_back(index);
    }
}

// True for an empty list as well, which leaves the Defaults button disabled when there are no
// windows.
bool AllDefault(const CustomizePage* p) {
    for (const CustomizeEntry& e : p->entries)
        if (!PrIsPlacementDefault(e.placement)) return false;
    return true;
}

bool AllSaved(const CustomizePage* p) {
    for (const CustomizeEntry& e : p->entries) {
        PrPlacement now{};
        PrGetPlacement(e.placement, &now);
        if (!PrPlacementEqual(now, e.saved)) return false;
    }
    return true;
}

void Enable(FrameId page, uint32_t id, bool on) {
    if (const FrameId f = FrameGetChild(page, id)) FrameEnable(f, on ? 1 : 0);
}

void Create(FrameId page, CustomizePage* p) {
    p->frame = page;
    // Must run before the list and the place controls are made, since both are built from the
    // vectors it fills.
    Query(p);
    FrameCreate(page, 0x20100, kDlgCustomizeChildDefaults, &UiCtlBtnProc, intptr_t(TextEncode(41930)), L"Defaults");
    FrameCreate(page, 0x20100, kDlgCustomizeChildRevert, &UiCtlBtnProc, intptr_t(TextEncode(41982)), L"Revert");
    // Nothing differs from the snapshot yet, so there is nothing to revert.
    Enable(page, kDlgCustomizeChildRevert, false);
    FrameCreate(page, 0x100, 2, &CtlTextProc, intptr_t(TextEncode(758)), nullptr);
    FrameCreate(page, 0x100, 3, &CtlTextProc, intptr_t(TextEncode(760)), nullptr);
    const FrameId header = FrameCreate(page, 0x100, kDlgCustomizeChildHeader, &CtlTextProc, intptr_t(TextEncode(38704)), nullptr);
    if (header) FrameSetTextStyle(header, 8);
    // This record is a local, while the arrays it points to belong to the page. CustomizeListProc
    // reads it during its attach and keeps no pointer to it.
    const CustomizeWindowsQuery checked{p->holder,
                                        uint32_t(p->entries.size()),
                                        p->ids.data(),
                                        p->flags.data(),
                                        p->placements.data(),
                                        p->firstFree};
    const CtlFrameDef content{0, &CustomizeListProc, reinterpret_cast<intptr_t>(&checked)};
    const FrameId view = FrameCreate(page, 0, kDlgCustomizeChildView, &UiViewSkinProc, intptr_t(&content), L"Windows");
    if (view) FramePushProc(view, &UiPanelSkinProc, 0);
    for (uint32_t i = 0; i < p->entries.size(); ++i) {
        const UiPlaceRecord rec{p->entries[i].windowId, p->entries[i].placement};
        // The place controls are children of the holder, not of this page, so closing the page
        // does not remove them by itself; the detach broadcast does. Counting accepted entries
        // keeps their ids consecutive: a first free id of 20 and three entries give 20, 21 and 22.
        FrameCreate(p->holder, 1, p->firstFree + i, &UiPlaceProc, reinterpret_cast<intptr_t>(&rec), nullptr);
    }
    Enable(page, kDlgCustomizeChildDefaults, !AllDefault(p));
    FrameSubscribe(page, kUiMsgPlacementChanged);
}

void Defaults(CustomizePage* p) {
    // Goes from the last entry to the first. The test happens before the decrement, so an empty
    // list ends at once instead of wrapping the unsigned index.
    for (size_t i = p->entries.size(); i-- > 0;) PrResetPlacement(p->entries[i].placement);
    Enable(p->frame, kDlgCustomizeChildDefaults, false);
}

void Revert(CustomizePage* p) {
    // Every entry is written, including those that already match their snapshot.
    for (const CustomizeEntry& e : p->entries) PrSetPlacement(e.placement, &e.saved);
    Enable(p->frame, kDlgCustomizeChildRevert, false);
}

void PlacementChanged(CustomizePage* p, const PrPlacementNotifyRecord* rec) {
    if (!rec) return;
    // Placements of windows not on this page cannot change either button, so their notices are
    // dropped before the full comparison.
    const bool ours = std::any_of(p->entries.begin(), p->entries.end(),
                                  [&](const CustomizeEntry& e) { return e.placement == rec->index; });
    if (!ours) return;
    // Both states are worked out afresh from the preferences, so a window dragged back to where it
    // was when the page opened disables Revert again.
    Enable(p->frame, kDlgCustomizeChildDefaults, !AllDefault(p));
    Enable(p->frame, kDlgCustomizeChildRevert, !AllSaved(p));
}

void Place(FrameId page, uint32_t id, float x, float y, float w, float h) {
    // Negative sizes become 0, which lets Layout subtract margins without checking for a window
    // that is too small.
    if (const FrameId f = FrameGetChild(page, id))
        FrameSetRect(f, FramePoint{x, y}, FrameSize{std::max(w, 0.0f), std::max(h, 0.0f)});
}

// The height the child wants at the given width, or 0 for a child that does not exist, so a
// missing child takes no height in the layout.
float HeightOf(FrameId page, uint32_t id, float width) {
    const FrameId f = FrameGetChild(page, id);
    return f ? FrameCalcSize(f, FrameSize{width, 0}).h : 0.0f;
}

// y grows upward: the header at the top, the column's rows from the top down.
void Layout(FrameId page, const FrameLayoutRecord& l) {
    const float W = l.clientWidth, H = l.clientHeight;
    if (W <= 0.0f || H <= 0.0f) return;
    const float F = FrameGetFontHeight(page);
    const float hh = HeightOf(page, kDlgCustomizeChildHeader, W);
    Place(page, kDlgCustomizeChildHeader, 0, H - hh, W, hh);
    // With H 400, a header 20 high and a font height of 16, the header sits at 380 and the area
    // below it ends at 400 - 20 - 8 = 372.
    const float top = std::max(H - hh - F / 2.0f, 0.0f);
    // The right column is 210 wide: W 600 gives cx 390 and cw 210. Below 210 the column takes the
    // whole width and the view shrinks to nothing.
    const float cx = std::max(W - 210.0f, 0.0f), cw = W - cx;
    float y = top;
    for (uint32_t id : {2u, 3u}) {
        const float h = HeightOf(page, id, cw);
        // A position is a child's lower edge, so the height comes off before placing and the gap
        // after. From 372, a text 30 high lands at 342 and the next one starts down from 326.
        y -= h;
        Place(page, id, cx, y, cw, h);
        y -= F;
    }
    for (uint32_t id : {uint32_t(kDlgCustomizeChildDefaults), uint32_t(kDlgCustomizeChildRevert)}) {
        const float h = HeightOf(page, id, 140.0f);
        y -= h;
        Place(page, id, cx, y, std::min(140.0f, cw), h);
    }
    // Fills what is left of the column, half a font height short of it: 390 - 8 = 382 wide in the
    // example above.
    Place(page, kDlgCustomizeChildView, 0, 0, cx - F / 2.0f, top);
}

// ---- The check-box list ----

void ListLayout(FrameId list, float width, float height) {
    float y = height;
    for (FrameId box = FrameGetFirstChild(list); box; box = FrameGetNextChild(box)) {
        const float h = FrameCalcSize(box, FrameSize{width, 0}).h;
        // Boxes stack down from the top edge: three boxes 20 high in a list 100 high land at 80,
        // 60 and 40.
        y -= h;
        FrameSetRect(box, FramePoint{0, y}, FrameSize{width, h});
    }
}

FrameSize ListSize(FrameId list) {
    FrameSize size{0, 0};
    for (FrameId box = FrameGetFirstChild(list); box; box = FrameGetNextChild(box)) {
        const FrameSize s = FrameCalcSize(box, FrameSize{0, 0});
        // The list is as wide as its widest box and as high as all of them together; boxes of 120
        // by 20 and 150 by 20 give 150 by 40.
        size.w = std::max(size.w, s.w);
        size.h += s.h;
    }
    return size;
}

void ListCreate(FrameId list, const CustomizeWindowsQuery* q) {
    // Without a record or holder the list stays empty but still subscribes below, matching the
    // unsubscribe that detach does in any case.
    if (q && q->holder) {
        for (uint32_t i = 0; i < q->count; ++i) {
            if (q->flags && (q->flags[i] & kCustomizeWindowNoBox)) continue;
            const FrameId window = FrameGetChild(q->holder, q->childIds[i]);
            if (!window) continue;
            const wchar_t* title = FrameGetTitle(window);
            // The child id is the placement index rather than the window id, so a box's
            // notification names the preference to write and a placement notice finds its box
            // directly.
            const FrameId box = FrameCreate(list, 0x8300, q->placements[i], &UiCtlBtnProc,
                                            intptr_t(TextEncodeParams(8, kTextParamStr1, title ? title : L"", kTextParamEnd)),
                                            nullptr);
            if (box) CtlSend71(box, PrGetPlacementVisible(q->placements[i]) ? 1 : 0);
        }
    }
    FrameSubscribe(list, kUiMsgPlacementChanged);
}

} // namespace

intptr_t DlgCustomizeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId page = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefContainerProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        ED_ASSERT(msg->instance && *msg->instance == 0, kSource, 100);
        if (!msg->instance) return 0;
        auto* p = new (MemAlloc(sizeof(CustomizePage), 0, kSource, 101)) CustomizePage();
        *msg->instance = reinterpret_cast<uintptr_t>(p);
        // The instance word is already set here, so messages that reach the page while its
        // children are being made find its state.
        Create(page, p);
        return 0;
    }
    case kFrameMsgDetach:
        // Unsubscribing comes before the page is freed, so the subscription does not outlive the
        // state its handler uses.
        FrameUnsubscribe(page, kUiMsgPlacementChanged);
        FrameBroadcast(kUiMsgPlacementEditEnd, 0, 0);
        if (CustomizePage* p = PageOf(msg)) {
            // The page was built by placement new in MemAlloc memory, so its destructor must be
            // called by hand to free the vectors before MemFree.
            p->~CustomizePage();
            MemFree(p);
            *msg->instance = 0;
        }
        break;
    case kFrameMsgLayout:
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam)) Layout(page, *l);
        return 0;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        CustomizePage* p = PageOf(msg);
        if (!n || !p || n->code != 6) break;
        if (n->childId == kDlgCustomizeChildDefaults) Defaults(p);
        else if (n->childId == kDlgCustomizeChildRevert) Revert(p);
        else break;
        return 1;
    }
    case kUiMsgPlacementChanged:
        if (CustomizePage* p = PageOf(msg)) PlacementChanged(p, reinterpret_cast<const PrPlacementNotifyRecord*>(wparam));
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t CustomizeListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId list = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefContainerProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        const auto* word = reinterpret_cast<const intptr_t*>(wparam);
        // The creation argument arrives as a word that wparam points to, hence the extra
        // dereference.
        ListCreate(list, word ? reinterpret_cast<const CustomizeWindowsQuery*>(*word) : nullptr);
        return 0;
    }
    case kFrameMsgDetach: FrameUnsubscribe(list, kUiMsgPlacementChanged); break;
    case kFrameMsgLayout:
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam)) ListLayout(list, l->clientWidth, l->clientHeight);
        return 0;
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer) *q->answer = ListSize(list);
        return 0;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // Codes 7 and 8 switch a window on and off. The id is checked because it is used directly
        // as a placement index.
        if (!n || (n->code != 7 && n->code != 8) || n->childId >= kPrPlacementCount) break;
        PrSetPlacementVisible(n->childId, n->code == 7 ? 1 : 0);
        return 1;
    }
    case kUiMsgPlacementChanged: {
        const auto* rec = reinterpret_cast<const PrPlacementNotifyRecord*>(wparam);
        if (!rec || !rec->placement) break;
        // A window flagged to have no box is simply not found here. Otherwise the box follows
        // changes made outside the list, such as a revert.
        if (const FrameId box = FrameGetChild(list, rec->index)) CtlSend71(box, (rec->placement->flags & kPrPlaceShown) ? 1 : 0);
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
