// CtlFrameList: the frame list and its selection layer.
#include "Engine/Controls/CtlFrameList.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Keeps a list whose rows are the frame's own children: sibling order is row order, and no
// separate row table is held. CtlFrameListProc handles layout, size and the control messages, with
// optional functions for layout, measuring and comparing. CtlFrameListSelProc sits on top, tracks
// one selected row and hands what it does not finish to the base proc through FrameDefaultProc.
// Calls into rows and notifications can destroy frames, so validity is checked again after many of
// them. The functions at the end wrap the messages for callers.
const char kSource[] = "CtlFrameList";
const char kSelSource[] = "CtlFrameListSel";

constexpr uint32_t kRowStyle = kFrameStyleLayoutParent | kFrameStyleSizeParent; // 0x300

// Per-list state, created at attach and freed at detach. A null function selects the built-in
// behaviour: rows stacked from the top, sizes summed, order left as it is.
struct ListRecord {
    FrameId frame = 0;
    CtlFrameListLayoutFn layout = nullptr;
    CtlFrameListMeasureFn measure = nullptr;
    CtlFrameListCompareFn compare = nullptr;
};

// State of the selection layer. The childId has a meaning only while selected is nonzero; Deselect
// leaves the old id in place.
struct SelRecord {
    FrameId frame = 0;
    uint32_t selected = 0;
    uint32_t childId = 0;
};

FrameId FirstRow(FrameId list) { return FrameGetRelative(list, kFrameRelFirstChild, 0); }
FrameId LastRow(FrameId list) { return FrameGetRelative(list, kFrameRelLastChild, 0); }
FrameId NextRow(FrameId list, FrameId row) { return FrameGetRelative(list, kFrameRelNextChild, row); }
FrameId PrevRow(FrameId list, FrameId row) { return FrameGetRelative(list, kFrameRelPrevChild, row); }

// The row of a child id; asserted present when `required`.
FrameId RowOf(FrameId list, uint32_t childId, bool required, const char* source, int line) {
    const FrameId row = FrameGetChild(list, childId);
    if (required) ED_ASSERT(row != 0, source, line);
    return row;
}

// A snapshot of the order, which Sort can index and rotate while it moves the real frames.
std::vector<FrameId> Siblings(FrameId list) {
    std::vector<FrameId> out;
    for (FrameId r = FirstRow(list); r != 0; r = NextRow(list, r)) out.push_back(r);
    return out;
}

// The rows a layout or a size query sees: the shown ones, or all with style 0x2000.
void BuildRows(FrameId list, uint32_t style, Array<FrameId>* rows) {
    rows->Reallocate(50, 0);
    rows->SetStep(64);
    const bool all = (style & kCtlFrameListStyleKeepHidden) != 0;
    for (FrameId r = FirstRow(list); r != 0; r = NextRow(list, r))
        if (all || FrameIsShown(r)) rows->Add(r);
}

void Layout(const FrameMsg* msg, const ListRecord* rec, const FrameLayoutRecord* lr) {
    if (!lr) return;
    Array<FrameId> rows;
    BuildRows(msg->frame, msg->style, &rows);
    const FrameSize client{lr->clientWidth, lr->clientHeight};
    if (rec->layout) {
        rec->layout(&rows, &client);
        return;
    }
    // Y grows upward, so stacking starts at the top edge and subtracts: with a height of 100 and
    // rows of 30 and 20, they land at y 70 and 50. Rows that do not fit get negative y and are not
    // shrunk.
    float y = client.h;
    for (FrameId row : rows) {
        if (!FrameIsValid(row)) continue;
        const float h = FrameCalcSize(row, FrameSize{client.w, 0}).h;
        y -= h;
        FrameSetRect(row, FramePoint{0, y}, FrameSize{client.w, h});
    }
}

void Measure(const FrameMsg* msg, const ListRecord* rec, FrameSizeQuery* q) {
    if (!q || !q->answer) return;
    Array<FrameId> rows;
    BuildRows(msg->frame, msg->style, &rows);
    // A measure function takes over entirely, including writing the answer.
    if (rec->measure) {
        rec->measure(&rows, q);
        return;
    }
    FrameSize want{0, 0};
    for (FrameId row : rows) {
        if (!FrameIsValid(row)) continue;
        const FrameSize s = FrameCalcSize(row, FrameSize{q->availableWidth, 0});
        want.w = std::max(want.w, s.w);
        want.h += s.h;
    }
    // Rows of 80x20 and 120x30 with 200 available give 200x50, or 120x50 with the widest style.
    if (!(msg->style & kCtlFrameListStyleWidest)) want.w = q->availableWidth;
    *q->answer = want;
}

// Bottom-up merge sort of the sibling order: runs of width 1, 2, 4 ... are merged pairwise, a
// row of the second run moving in front of the first run's row it must precede. Equal rows keep
// their order. Passes go on until one run holds every row (a pass that merges a single pair
// while rows lie beyond it has not finished the sort). Returns whether any row moved.
bool Sort(FrameId list, CtlFrameListCompareFn compare) {
    // In this file compare(a, b) is true when a belongs behind b. With 3, 1, 2 and "greater than",
    // width 1 moves 1 ahead of 3, giving 1, 3, 2; width 2 then moves 2 ahead of 3, giving 1, 2, 3.
    std::vector<FrameId> v = Siblings(list);
    const size_t n = v.size();
    bool moved = false;
    for (size_t a = 1; a < n; a *= 2) {
        // A start without a second run is skipped; its rows are already in order and wait for a
        // wider pass.
        for (size_t start = 0; start + a < n; start += 2 * a) {
            size_t q = start, r = start + a;
            const size_t end = std::min(start + 2 * a, n);
            while (q < r && r < end) {
                if (compare(v[q], v[r])) {
                    FrameSetOrder(v[r], 1, v[q]);
                    if (!FrameIsValid(list)) return moved;
                    // Repeats the frame move in the copy, which must match the sibling order for
                    // later steps. The first run shifts by one place, so both q and r advance.
                    std::rotate(v.begin() + static_cast<ptrdiff_t>(q), v.begin() + static_cast<ptrdiff_t>(r),
                                v.begin() + static_cast<ptrdiff_t>(r + 1));
                    moved = true;
                    ++q;
                    ++r;
                } else {
                    ++q;
                }
            }
        }
    }
    return moved;
}

// Puts one row in its sorted place among its neighbours. Returns whether it moved.
bool PlaceRow(FrameId list, FrameId p, CtlFrameListCompareFn compare) {
    FrameId r = NextRow(list, p);
    if (r != 0 && compare(p, r)) {
        for (FrameId next = NextRow(list, r); next != 0 && compare(p, next); next = NextRow(list, r)) r = next;
        FrameSetOrder(p, 0, r);
        return true;
    }
    FrameId s = PrevRow(list, p);
    if (s != 0 && compare(s, p)) {
        for (FrameId prev = PrevRow(list, s); prev != 0 && compare(prev, p); prev = PrevRow(list, s)) s = prev;
        FrameSetOrder(p, 1, s);
        return true;
    }
    return false;
}

// A new row in a sorted list: in front of the first row unless it must come after it, at the end
// unless the last row must come after it, else by its neighbours.
bool InsertSorted(FrameId list, FrameId p, CtlFrameListCompareFn compare) {
    const FrameId first = FirstRow(list), last = LastRow(list);
    if (first != 0 && p != first && !compare(p, first)) {
        FrameSetOrder(p, 1, first);
        return true;
    }
    if (last != 0 && p != last && !compare(last, p)) {
        FrameSetOrder(p, 0, last);
        return true;
    }
    return PlaceRow(list, p, compare);
}

// The childId counts only for next and previous. A search without a result writes 0 to both
// outputs; callers should test the frame, since the id alone does not tell a miss from a row with
// id 0.
void Find(FrameId list, const CtlFrameListFind* f, bool shownOnly) {
    FrameId row = 0;
    switch (f->how) {
    case kCtlFrameListFindNext:
    case kCtlFrameListFindPrevious: {
        const FrameId from = RowOf(list, f->childId, true, kSource, 230);
        if (!from) break;
        row = from;
        // Steps before testing, so the starting row is never its own answer, and it may itself be
        // hidden.
        do row = f->how == kCtlFrameListFindNext ? NextRow(list, row) : PrevRow(list, row);
        while (shownOnly && row != 0 && !FrameIsShown(row));
        break;
    }
    case kCtlFrameListFindFirst:
        row = FirstRow(list);
        while (shownOnly && row != 0 && !FrameIsShown(row)) row = NextRow(list, row);
        break;
    case kCtlFrameListFindLast:
        row = LastRow(list);
        while (shownOnly && row != 0 && !FrameIsShown(row)) row = PrevRow(list, row);
        break;
    default: ED_ASSERT(false, kSource, 231); break;
    }
    if (f->frameOut) *f->frameOut = row;
    if (f->childIdOut) *f->childIdOut = row ? FrameGetChildId(row) : 0;
}

void Attach(const FrameMsg* msg) {
    ED_ASSERT(CtlInstanceEmpty(msg), kSource, 100);
    // The block comes from MemAlloc with the object built in place, so Detach must run the
    // destructor and MemFree rather than delete.
    void* block = MemAlloc(sizeof(ListRecord), 0, kSource, 101);
    auto* rec = new (block) ListRecord();
    rec->frame = msg->frame;
    *msg->instance = reinterpret_cast<uintptr_t>(rec);
    ED_ASSERT(CtlInstanceSet(msg), kSource, 102);
}

void Detach(const FrameMsg* msg) {
    ED_ASSERT(CtlInstanceSet(msg), kSource, 110);
    auto* rec = CtlRecordOf<ListRecord>(msg);
    if (!rec) return;
    rec->~ListRecord();
    MemFree(rec);
    *msg->instance = 0;
}

// The list's control messages; returns false when the code is not one of them.
bool Control(const FrameMsg* msg, ListRecord* rec, intptr_t wparam, intptr_t lparam) {
    const FrameId list = msg->frame;
    switch (msg->code) {
    case 70: FrameDestroyChildren(list); return true;
    case 71: {
        const auto* def = reinterpret_cast<const CtlFrameListRowDef*>(wparam);
        ED_ASSERT(def != nullptr, kSource, 200);
        if (!def) return true;
        const FrameId row = FrameCreate(list, def->style | kRowStyle, def->childId, def->proc, def->argument, nullptr);
        // The id is handed out before sorting, so the caller gets it whatever happens next.
        // Creating the row can already have destroyed it or the list, hence the checks that
        // follow.
        if (lparam) *reinterpret_cast<uint32_t*>(lparam) = row;
        if (row && FrameIsValid(row) && FrameIsValid(list) && rec->compare && InsertSorted(list, row, rec->compare) &&
            FrameIsValid(list))
            FrameInvalidateLayout(list);
        return true;
    }
    case 72: {
        const FrameId row = RowOf(list, static_cast<uint32_t>(wparam), true, kSource, 210);
        if (row) FrameDestroy(row);
        return true;
    }
    case 73:
    case 74: {
        const auto* f = reinterpret_cast<const CtlFrameListFind*>(wparam);
        ED_ASSERT(f != nullptr, kSource, 220);
        if (f) Find(list, f, msg->code == 74);
        return true;
    }
    // Asks whether a row exists: a missing id is a normal answer of 0 here, not an assertion.
    case 75:
        ED_ASSERT(lparam != 0, kSource, 240);
        if (lparam) *reinterpret_cast<uint32_t*>(lparam) = RowOf(list, static_cast<uint32_t>(wparam), false, kSource, 0);
        return true;
    case 76: {
        ED_ASSERT(lparam != 0, kSource, 250);
        const FrameId row = RowOf(list, static_cast<uint32_t>(wparam), true, kSource, 251);
        if (!lparam || !row) return true;
        FramePoint pos{0, 0};
        FrameSize size{0, 0};
        FrameGetGeometry(row, &pos, &size, nullptr, nullptr);
        // Both corners are mapped one by one, which takes the rectangle out of the list's own
        // coordinates.
        const FramePoint lo = FrameMapPoint(list, pos, 0);
        const FramePoint hi = FrameMapPoint(list, FramePoint{pos.x + size.w, pos.y + size.h}, 0);
        *reinterpret_cast<FrameRect*>(lparam) = FrameRect{lo.x, lo.y, hi.x, hi.y};
        return true;
    }
    case 77:
        ED_ASSERT(lparam != 0, kSource, 260);
        if (lparam) *reinterpret_cast<uint32_t*>(lparam) = FirstRow(list) == 0 ? 1 : 0;
        return true;
    case 78: {
        ED_ASSERT(lparam != 0, kSource, 270);
        const FrameId row = RowOf(list, static_cast<uint32_t>(wparam), true, kSource, 271);
        if (lparam && row) *reinterpret_cast<uint32_t*>(lparam) = FrameIsShown(row);
        return true;
    }
    // Sets the order by hand without consulting the compare function, so in a sorted list the row
    // stays there only until a later sort or placement moves it.
    case 79: {
        const auto* m = reinterpret_cast<const CtlFrameListMove*>(wparam);
        ED_ASSERT(m != nullptr, kSource, 280);
        if (!m) return true;
        const FrameId row = RowOf(list, m->childId, true, kSource, 281);
        if (!row) return true;
        switch (m->where) {
        case kCtlFrameListMoveAfter:
        case kCtlFrameListMoveBefore: {
            const FrameId ref = RowOf(list, m->reference, true, kSource, 282);
            if (!ref) return true;
            FrameSetOrder(row, m->where == kCtlFrameListMoveBefore ? 1 : 0, ref);
            break;
        }
        // With no reference row, "behind nothing" means the front and "ahead of nothing" means the
        // end, so the flag looks reversed against the two cases above.
        case kCtlFrameListMoveFront: FrameSetOrder(row, 0, 0); break;
        case kCtlFrameListMoveEnd: FrameSetOrder(row, 1, 0); break;
        default: ED_ASSERT(false, kSource, 283); return true;
        }
        if (FrameIsValid(list)) FrameInvalidateLayout(list);
        return true;
    }
    // Sorts all rows; without a compare function it does nothing. Layout is invalidated only if a
    // row moved.
    case 80:
        if (rec->compare && Sort(list, rec->compare) && FrameIsValid(list)) FrameInvalidateLayout(list);
        return true;
    // For a single row whose sort key changed: cheaper than a full sort, but right only if the
    // others are in order.
    case 81: {
        const FrameId row = RowOf(list, static_cast<uint32_t>(wparam), true, kSource, 290);
        if (row && rec->compare && PlaceRow(list, row, rec->compare) && FrameIsValid(list)) FrameInvalidateLayout(list);
        return true;
    }
    case 82: {
        const auto fn = reinterpret_cast<CtlFrameListLayoutFn>(wparam);
        if (fn == rec->layout) return true;
        rec->layout = fn;
        FrameInvalidateLayout(list);
        return true;
    }
    case 83: {
        const auto fn = reinterpret_cast<CtlFrameListMeasureFn>(wparam);
        if (fn == rec->measure) return true;
        rec->measure = fn;
        FrameInvalidateSize(list);
        return true;
    }
    // A new compare function sorts at once. Passing null ends sorting and leaves the present
    // order.
    case 84: {
        const auto fn = reinterpret_cast<CtlFrameListCompareFn>(wparam);
        if (fn == rec->compare) return true;
        rec->compare = fn;
        if (fn && Sort(list, fn) && FrameIsValid(list)) FrameInvalidateLayout(list);
        return true;
    }
    case 85: {
        const auto* s = reinterpret_cast<const CtlFrameListShow*>(wparam);
        ED_ASSERT(s != nullptr, kSource, 300);
        if (!s) return true;
        const FrameId row = RowOf(list, s->childId, true, kSource, 301);
        if (!row) return true;
        // The old state is read before the call, so showing a row that is already shown causes no
        // new layout.
        const uint32_t was = FrameIsShown(row);
        FrameShow(row, s->show ? 1 : 0);
        if (!FrameIsValid(list) || !FrameIsValid(row)) return true;
        // With the keep-hidden style a hidden row still has its place, so neither size nor layout
        // depends on this change.
        if (!(msg->style & kCtlFrameListStyleKeepHidden) && FrameIsShown(row) != was) {
            FrameInvalidateSize(list);
            FrameInvalidateLayout(list);
        }
        return true;
    }
    default: return false;
    }
}

// --- Selection layer --------------------------------------------------------------------------

void Deselect(FrameId list, SelRecord* sel) {
    if (!sel->selected) return;
    const uint32_t id = sel->childId;
    // Cleared before the row hears of it: if the row answers with notification 6, the selection
    // proc finds nothing selected and does not enter Lost again.
    sel->selected = 0;
    const FrameId row = RowOf(list, id, true, kSelSource, 400);
    if (row) CtlCmd70(row);
    if (FrameIsValid(list)) FrameNotify(list, 7, id, 0);
}

// Notifies the loss of the old row first, then the gain of the new one, as codes 7 and 8.
// Selecting the row that is already selected does nothing and sends nothing.
void Select(FrameId list, SelRecord* sel, uint32_t childId) {
    if (sel->selected && sel->childId == childId) return;
    Deselect(list, sel);
    if (!FrameIsValid(list)) return;
    // Recorded before the row is told, so a row that answers with notification 7 comes back to
    // Select and leaves at its first test.
    sel->selected = 1;
    sel->childId = childId;
    const FrameId row = RowOf(list, childId, true, kSelSource, 410);
    ED_ASSERT(row == 0 || FrameIsShown(row), kSelSource, 411);
    if (row) CtlSend71(row, 0);
    if (FrameIsValid(list)) FrameNotify(list, 8, childId, 0);
}

// The selected row is hidden, removed or gave up its selection.
void Lost(const FrameMsg* msg, SelRecord* sel) {
    const FrameId list = msg->frame;
    if (msg->style & kCtlFrameListStyleSelectNext) {
        uint32_t id = 0;
        FrameId row = 0;
        CtlFrameListFindShownFrame(list, kCtlFrameListFindNext, sel->childId, &row, &id);
        if (!row) CtlFrameListFindShownFrame(list, kCtlFrameListFindPrevious, sel->childId, &row, &id);
        if (row) {
            Select(list, sel, id);
            return;
        }
    }
    Deselect(list, sel);
}

uint32_t RowCount(FrameId list) {
    uint32_t n = 0;
    for (FrameId r = FirstRow(list); r != 0; r = NextRow(list, r)) ++n;
    return n;
}

} // namespace

intptr_t CtlFrameListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    // Attach and detach come before the record lookup, since the record does not exist before the
    // one and is gone after the other.
    case kFrameMsgAttach: Attach(msg); return 0;
    case kFrameMsgDetach: Detach(msg); return 0;
    default: break;
    }
    auto* rec = CtlRecordOf<ListRecord>(msg);
    if (!rec) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // Codes below 6 stop here. The others go up as one notification 6 with the row's own code
        // inside; the notice lies on the stack, so a receiver must not keep the pointer.
        if (n && n->code >= 6) {
            const CtlFrameListRowNotice copy{n->sender, n->childId, n->code, n->wparam, n->lparam};
            FrameNotify(msg->frame, 6, reinterpret_cast<intptr_t>(&copy), 0);
        }
        return 0;
    }
    case kFrameMsgLayout: Layout(msg, rec, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    case kFrameMsgSizeQuery: Measure(msg, rec, reinterpret_cast<FrameSizeQuery*>(wparam)); return 0;
    default:
        if (msg->code >= kCtlMsgFirst && Control(msg, rec, wparam, lparam)) return 0;
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t CtlFrameListSelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    // Names the list proc as base, which is how the messages this layer passes to FrameDefaultProc
    // reach it.
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlFrameListProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        ED_ASSERT(CtlInstanceEmpty(msg), kSelSource, 100);
        void* block = MemAlloc(sizeof(SelRecord), 0, kSelSource, 101);
        auto* sel = new (block) SelRecord();
        sel->frame = msg->frame;
        *msg->instance = reinterpret_cast<uintptr_t>(sel);
        return 0;
    }
    case kFrameMsgDetach: {
        ED_ASSERT(CtlInstanceSet(msg), kSelSource, 110);
        if (auto* sel = CtlRecordOf<SelRecord>(msg)) {
            sel->~SelRecord();
            MemFree(sel);
            *msg->instance = 0;
        }
        return 0;
    }
    default: break;
    }
    auto* sel = CtlRecordOf<SelRecord>(msg);
    if (!sel) return FrameDefaultProc(msg, wparam, lparam);
    const FrameId list = msg->frame;
    switch (msg->code) {
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // From a row, 7 asks to be selected and 6 gives the selection up; both end here. Other
        // codes go on to the base, which passes them up.
        if (!n || (n->code != 6 && n->code != 7)) break;
        if (n->code == 7) Select(list, sel, n->childId);
        else if (sel->selected && sel->childId == n->childId) Lost(msg, sel);
        return 0;
    }
    // Deselects while the rows still exist, so the selected one can be told; the base then
    // destroys them all.
    case 70:
        Deselect(list, sel);
        if (!FrameIsValid(list)) return 0;
        break;
    case 71: {
        // The base creates the row first, since Select needs it to be there. A count of one after
        // that means the list was empty before.
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        const auto* def = reinterpret_cast<const CtlFrameListRowDef*>(wparam);
        if (def && FrameIsValid(list) && (msg->style & kCtlFrameListStyleSelectFirst) && RowCount(list) == 1)
            Select(list, sel, def->childId);
        return result;
    }
    // The selection moves on before the base destroys the row, as Lost needs the row for its
    // search. A notification may have destroyed the list, and then nothing is passed on.
    case 72:
        if (sel->selected && sel->childId == static_cast<uint32_t>(wparam)) Lost(msg, sel);
        if (!FrameIsValid(list)) return 0;
        break;
    case 85: {
        const auto* s = reinterpret_cast<const CtlFrameListShow*>(wparam);
        // Only hiding matters. Lost runs before the base hides the row, so the row is still shown
        // when it is deselected.
        if (s && !s->show && sel->selected && sel->childId == s->childId) Lost(msg, sel);
        if (!FrameIsValid(list)) return 0;
        break;
    }
    case 86: Deselect(list, sel); return 0;
    case 87:
        ED_ASSERT(lparam != 0, kSelSource, 200);
        if (lparam) *reinterpret_cast<CtlFrameListSelection*>(lparam) = CtlFrameListSelection{sel->selected, sel->childId};
        return 0;
    case 88: Select(list, sel, static_cast<uint32_t>(wparam)); return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Returns 0 if nothing handles the message. The definition lives on the stack and only has to last
// for the send.
FrameId CtlFrameListAddFrame(FrameId frame, uint32_t style, uint32_t childId, FrameProc proc, intptr_t argument) {
    const CtlFrameListRowDef def{style, childId, proc, argument};
    uint32_t row = 0;
    FrameSend(frame, 71, reinterpret_cast<intptr_t>(&def), reinterpret_cast<intptr_t>(&row));
    return row;
}

void CtlFrameListFindFrame(FrameId frame, uint32_t how, uint32_t childId, FrameId* row, uint32_t* rowId) {
    const CtlFrameListFind f{how, childId, row, rowId};
    FrameSend(frame, 73, reinterpret_cast<intptr_t>(&f), 0);
}

void CtlFrameListFindShownFrame(FrameId frame, uint32_t how, uint32_t childId, FrameId* row, uint32_t* rowId) {
    const CtlFrameListFind f{how, childId, row, rowId};
    FrameSend(frame, 74, reinterpret_cast<intptr_t>(&f), 0);
}

void CtlFrameListGetFrameRect(FrameId frame, uint32_t childId, FrameRect* out) {
    ED_ASSERT(out != nullptr, kSource, 500);
    if (!out) return;
    *out = FrameRect{0, 0, 0, 0};
    FrameSend(frame, 76, childId, reinterpret_cast<intptr_t>(out));
}

void CtlFrameListMoveFrame(FrameId frame, uint32_t childId, uint32_t where, uint32_t reference) {
    const CtlFrameListMove m{childId, where, reference};
    FrameSend(frame, 79, reinterpret_cast<intptr_t>(&m), 0);
}

void CtlFrameListShowFrame(FrameId frame, uint32_t childId, uint32_t show) {
    const CtlFrameListShow s{childId, show};
    FrameSend(frame, 85, reinterpret_cast<intptr_t>(&s), 0);
}

void CtlFrameListGetSelection(FrameId frame, CtlFrameListSelection* out) {
    ED_ASSERT(out != nullptr, kSource, 510);
    if (!out) return;
    *out = CtlFrameListSelection{0, 0};
    FrameSend(frame, 87, 0, reinterpret_cast<intptr_t>(out));
}
