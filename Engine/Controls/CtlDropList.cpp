// CtlDropList: the drop-down list.
#include "Engine/Controls/CtlDropList.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

const char kSource[] = "CtlDropList";

constexpr uint32_t kChildPopup = 0;
constexpr uint32_t kPopupStyle = 0x128; // layout parent, popup, closes on a press outside it
constexpr uint32_t kTypeAheadTimer = 0;
constexpr float kTypeAheadSeconds = 1.0f;
constexpr float kButtonMargin = 16.0f;

// Text slots are numbered by one counter shared by every drop list.
uint32_t g_nextSlot = 1;

CtlDropListState* StateOf(const FrameMsg* msg) { return CtlRecordOf<CtlDropListState>(msg); }

FrameId Popup(FrameId frame) { return FrameGetChild(frame, kChildPopup); }

// The slot is the key by which TextReady finds the item again, so it is stored before the text is
// handed over. A new slot on every call also means that a text still on its way for an earlier
// slot matches no item.
void GiveText(FrameId frame, CtlDropListItem* item) {
    item->slot = g_nextSlot++;
    // After 0xFFFFFFFF the counter wraps to 0 and is moved on to 1, so no item is ever given slot
    // 0.
    if (g_nextSlot == 0) g_nextSlot = 1;
    CtlGiveCodedText(frame, item->text.Data(), item->slot, kSource);
}

void AddItem(FrameId frame, CtlDropListState* s, const wchar_t* coded, uint32_t value, uint32_t enabled) {
    CtlDropListItem item;
    item.value = value;
    item.enabled = enabled;
    CtlArraySetText(&item.text, coded, StrLenW(coded));
    const uint32_t at = s->items.Add(item) - 1;
    // The slot has to go into the stored element; the local item was only the source for Add. The
    // new item stays at the end of the array until SortItems next runs.
    GiveText(frame, &s->items[at]);
}

// Quicksort of the items in place with an explicit stack, the smaller part first. Items
// without a decoded text never compare.
void SortItems(CtlDropListState* s) {
    if (!s->compare || s->items.Count() < 2) return;
    // True when a must stand after b. A missing text makes the pair count as equal, so the order
    // is settled only once every text has arrived; TextReady sorts again after each one.
    auto after = [s](const CtlDropListItem& a, const CtlDropListItem& b) {
        const wchar_t* ta = a.Decoded();
        const wchar_t* tb = b.Decoded();
        if (!ta || !tb) return false;
        return s->compare(ta, a.value, tb, b.value) != 0;
    };
    // The selection follows its item: remember it by its slot.
    const bool had = s->selected >= 0 && uint32_t(s->selected) < s->items.Count();
    const uint32_t slot = had ? s->items[uint32_t(s->selected)].slot : 0;
    struct Span {
        int32_t lo, hi;
    };
    Array<Span> stack;
    stack.Add(Span{0, int32_t(s->items.Count()) - 1});
    while (stack.Count()) {
        const Span span = stack.Last();
        stack.RemoveLast();
        if (span.hi <= span.lo) continue;
        // The middle item becomes the pivot and is parked at lo. For 3, 1, 2 ascending, the swap
        // gives 1, 3, 2 with pivot 1; both scans stop with i = 1 and j = 0, so p = 0. The span
        // 1..2 then takes 3 as its pivot, i runs to 3, p = 2, and the swap gives 1, 2, 3.
        const int32_t mid = span.lo + (span.hi - span.lo) / 2;
        std::swap(s->items[uint32_t(span.lo)], s->items[uint32_t(mid)]);
        const CtlDropListItem& pivot = s->items[uint32_t(span.lo)];
        int32_t i = span.lo + 1, j = span.hi;
        while (true) {
            while (i <= j && !after(s->items[uint32_t(i)], pivot)) ++i;
            while (j >= i && !after(pivot, s->items[uint32_t(j)])) --j;
            if (i >= j) break;
            std::swap(s->items[uint32_t(i)], s->items[uint32_t(j)]);
            ++i;
            --j;
        }
        // Everything up to i - 1 does not sort after the pivot: the pivot goes to i - 1.
        const int32_t p = i - 1;
        std::swap(s->items[uint32_t(span.lo)], s->items[uint32_t(p)]);
        // The pivot at p is in its final place and belongs to neither part. Taking the smaller
        // part first keeps the stack near log2 of the item count, about ten spans for 1000 items.
        // Parts of one item or none are dropped when popped.
        const Span left{span.lo, p - 1}, right{p + 1, span.hi};
        // The larger part waits on the stack; the smaller is taken next.
        if (left.hi - left.lo > right.hi - right.lo) {
            stack.Add(left);
            stack.Add(right);
        } else {
            stack.Add(right);
            stack.Add(left);
        }
    }
    if (had)
        for (uint32_t i = 0; i < s->items.Count(); ++i)
            if (s->items[i].slot == slot) s->selected = int32_t(i);
}

// Destroying the popup comes back to CtlDropListProc as the child's destroying notification, which
// sends notification 7 to the owner. The owner may destroy the drop list in reply, so callers test
// the frame before they touch it or its state again.
void Close(const FrameMsg* msg) {
    const FrameId popup = Popup(msg->frame);
    if (!popup) return;
    FrameDestroy(popup);
}

void Open(const FrameMsg* msg, CtlDropListState* s) {
    const FrameId frame = msg->frame;
    ED_ASSERT(Popup(frame) == 0, kSource, 300);
    if (Popup(frame)) return;
    CtlDropListPopupStyle ps{};
    // The drop list does not answer message 75 itself, so a procedure stacked on it can supply the
    // popup procedure and offsets. Without an answer the zeroed record stays, and
    // CtlDropListPopupProc is used.
    FrameSend(frame, 75, 0, reinterpret_cast<intptr_t>(&ps));
    if (!FrameIsValid(frame)) return;
    const FrameId popup = FrameCreate(frame, kPopupStyle, kChildPopup, ps.proc ? ps.proc : &CtlDropListPopupProc, 0, nullptr);
    if (!FrameIsValid(popup)) return;
    FramePushProc(popup, &CtlDropListHoverProc, 0);
    // Every item gets a row, disabled ones included, in item order. Choose and message 88 rely on
    // this, because they use the row number as the item index.
    for (const CtlDropListItem& item : s->items) {
        CtlListFieldDef def{};
        def.mask = kCtlListMaskKind | kCtlListMaskText;
        def.kind = ((msg->style & kCtlDropListStyleSingleLine) ? kCtlListKindSingleLine : 0u) |
                   (item.enabled ? 0u : kCtlListKindUnselectable);
        // The row gets the coded source at the start of the buffer, not the decoded text that
        // TextReady appends behind it.
        def.text = const_cast<wchar_t*>(item.text.Data());
        FrameSend(popup, 70, reinterpret_cast<intptr_t>(&def), 0);
        if (!FrameIsValid(popup)) return;
    }
    // The selection can be passed on only now, when the rows it refers to exist.
    if (s->selected >= 0) FrameSend(popup, 88, s->selected, 0);
    FrameInvalidateLayout(frame);
    FrameInvalidate(frame);
}

// A choice of the user: notification 6 when it changes the selection.
void Choose(FrameId frame, CtlDropListState* s, int32_t index) {
    if (index < 0 || uint32_t(index) >= s->items.Count() || !s->items[uint32_t(index)].enabled) return;
    if (index == s->selected) return;
    // The new selection is stored before the notification, so a handler that asks for it gets the
    // new index. Nothing is touched after FrameNotify, because the handler may destroy the frame.
    s->selected = index;
    FrameInvalidate(frame);
    FrameNotify(frame, 6, index, 0);
}

// The row under a point of the drop list's client, -1 when none.
int32_t RowUnder(FrameId frame, FramePoint p) {
    const FrameId popup = Popup(frame);
    if (!popup) return -1;
    const FramePoint q = FrameMapPoint(frame, p, popup);
    // The row is preset to -1, so a popup that does not answer counts as no row.
    CtlListHit hit{q.x, q.y, -1, -1};
    FrameSend(popup, 75, reinterpret_cast<intptr_t>(&hit), 0);
    return hit.row;
}

void Place(const FrameMsg* msg, CtlDropListState* s, const FrameLayoutRecord* lr) {
    const FrameId frame = msg->frame;
    const FrameId popup = Popup(frame);
    if (!popup) return;
    ED_ASSERT(lr->x1 <= lr->x2 && lr->y1 <= lr->y2, kSource, 400);
    if (!(lr->x1 <= lr->x2 && lr->y1 <= lr->y2)) return;
    CtlDropListPopupStyle ps{};
    FrameSend(frame, 75, 0, reinterpret_cast<intptr_t>(&ps));
    if (!FrameIsValid(frame) || !FrameIsValid(popup)) return;
    // The popup is measured with the drop list's width and the list size set by message 80; only
    // the height of the answer is used.
    const FrameSize wanted = FrameCalcSize(popup, FrameSize{lr->x2 - lr->x1, s->listSize});
    if (!FrameIsValid(popup)) return;
    const float x = lr->x1 + ps.x1;
    // The popup is first put against the y1 side and moves to the y2 side when its start maps
    // below 0 in the coordinates of frame 0. With y1 = 100, y2 = 120, no offsets and a height of
    // 80, y is 20 and stays; with a height of 150, y is -50 and, if that maps below 0, becomes
    // 120.
    float y = lr->y1 - wanted.h + ps.first;
    if (FrameMapPoint(frame, FramePoint{x, y}, 0).y < 0) y = lr->y2 + ps.second;
    // ps.x1 shifts the start edge and ps.x2 the end edge. For a drop list from 0 to 200 with x1 =
    // 4 and x2 = -4, the popup starts at 4 and is 192 wide. The width never goes below 0.
    FrameSetRect(popup, FramePoint{x, y}, FrameSize{std::max(0.0f, (lr->x2 - lr->x1) - ps.x1 + ps.x2), wanted.h});
}

void Fill(FrameId frame, const FrameDrawElementRecord* e, FrameRect r, Color32 colour) {
    // An empty or reversed rectangle draws nothing. This happens to the field part when the drop
    // list is narrower than its height, since the button takes a square.
    if (!(r.x2 > r.x1 && r.y2 > r.y1)) return;
    HGrMaterial material = GrMaterialCreateSolid(&colour, 0x3E0, 0);
    FrameAddImage(frame, r, material, FramePoint{0, 0}, FramePoint{1, 1}, e->layer, nullptr);
    GrMaterialClose(material);
}

// Adds the key to the typed prefix and puts the first enabled item that begins with it into
// pending; without a match pending keeps its value. Keys after the 32nd are dropped until the
// timer clears the prefix.
void TypeAhead(const FrameMsg* msg, CtlDropListState* s, uint32_t code, int32_t* pending) {
    const FrameId frame = msg->frame;
    if (s->typedCount < 32) s->typed[s->typedCount++] = static_cast<wchar_t>(code == kCtlKeySpace ? 32 : code);
    for (uint32_t i = 0; i < s->items.Count(); ++i) {
        if (!s->items[i].enabled) continue;
        wchar_t text[32];
        CtlDropListGetItemText(frame, i, 32, text);
        // The text is fetched by a message, whose handling may destroy the frame. The state goes
        // with it, so neither s nor the timer may be used after that.
        if (!FrameIsValid(frame)) return;
        if (StrCompareIW(text, s->typed, s->typedCount) == 0) {
            *pending = int32_t(i);
            break;
        }
    }
    // Restarting the timer on each key measures the pause from the last one: keys less than a
    // second apart extend the prefix, and a longer pause starts a new one.
    FrameKillTimer(frame, kTypeAheadTimer);
    FrameSetTimer(frame, kTypeAheadTimer, kTypeAheadSeconds);
}

// Keys; returns true when the key was handled here.
bool Keys(const FrameMsg* msg, CtlDropListState* s, const FrameKeyMsg* key) {
    const FrameId frame = msg->frame;
    const bool open = Popup(frame) != 0;
    const int32_t count = int32_t(s->items.Count());
    int32_t pending = s->selected;
    switch (key->code) {
    case kCtlKeyEscape:
    case kCtlKeyEnter:
    case kCtlKeyPadEnter:
        // With the list closed the key is not used here, so it goes on to the base procedure.
        if (!open) return false;
        Close(msg);
        return true;
    case 28:
    case 30:
        // On a closed list this key only opens it; the selection moves from the next press on.
        if (!open) {
            Open(msg, s);
            if (FrameIsValid(frame)) FrameNotify(frame, 8, 0, 0);
            return true;
        }
        for (int32_t i = pending + 1; i < count; ++i)
            if (s->items[uint32_t(i)].enabled) {
                pending = i;
                break;
            }
        break;
    case 29:
    case 31:
        if (!open) return false;
        // Without a selection the search starts at the end: with 5 items and pending -1, i begins
        // at 4. If no enabled item lies before the selection, pending stays unchanged and the key
        // is still used up.
        for (int32_t i = (pending < 0 ? count : pending) - 1; i >= 0; --i)
            if (s->items[uint32_t(i)].enabled) {
                pending = i;
                break;
            }
        break;
    default:
        if (!(msg->style & kCtlDropListStyleKeys) || !open) return false;
        TypeAhead(msg, s, key->code, &pending);
        if (!FrameIsValid(frame)) return true;
        break;
    }
    if (pending != s->selected && pending >= 0) {
        s->selected = pending;
        FrameInvalidate(frame);
        FrameNotify(frame, 6, pending, 0);
        if (!FrameIsValid(frame)) return true;
        // The popup is looked up again because the notification handler may have closed it.
        if (const FrameId popup = Popup(frame)) FrameSend(popup, 88, pending, 0);
    }
    return true;
}

void Attach(const FrameMsg* msg, intptr_t wparam) {
    ED_ASSERT(CtlInstanceEmpty(msg), kSource, 100);
    if (!CtlInstanceEmpty(msg)) return;
    void* block = MemAlloc(sizeof(CtlDropListState), 0, kSource, 101);
    // The state is built in raw memory by placement new, which is why Detach calls the destructor
    // by hand before MemFree.
    auto* s = new (block) CtlDropListState();
    *msg->instance = reinterpret_cast<uintptr_t>(s);
    const auto* texts = wparam ? reinterpret_cast<const wchar_t*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
    if (texts) {
        // The creation texts lie one after another, each with its terminator, and an empty text
        // ends the run: "A", "B", "" gives two items. They are enabled and have the value 0.
        for (const wchar_t* t = texts; *t; t += StrLenW(t) + 1) AddItem(msg->frame, s, t, 0, 1);
        // The first item becomes the selection without notification 6.
        if (s->items.Count()) s->selected = 0;
    }
    FrameSubscribe(msg->frame, kFrameMsgLanguage);
}

void Detach(const FrameMsg* msg) {
    auto* s = StateOf(msg);
    if (!s) return;
    s->~CtlDropListState();
    MemFree(s);
    *msg->instance = 0;
}

void TextReady(const FrameMsg* msg, CtlDropListState* s, const FrTextReadyRecord* ready) {
    if (!ready || !ready->text) return;
    for (CtlDropListItem& item : s->items) {
        if (item.slot != ready->slot) continue;
        ED_ASSERT(item.shown < 0, kSource, 500);
        if (item.shown >= 0) return;
        // The decoded text shares the buffer with its source, and shown is the position where it
        // starts. A negative shown marks an item still waiting for its text.
        item.shown = int32_t(CtlArrayAppendAfterSource(&item.text, ready->text));
        SortItems(s);
        FrameInvalidate(msg->frame);
        FrameInvalidateSize(msg->frame);
        // The loop must end here: SortItems may have moved the items, so item may now refer to
        // another one.
        return;
    }
}

void LanguageChanged(const FrameMsg* msg, CtlDropListState* s) {
    for (CtlDropListItem& item : s->items) {
        if (!item.text.Count()) continue;
        // Cuts off the decoded text and keeps the source with its terminator: for a source of 5
        // characters, 6 elements remain. shown must return to -1, or TextReady would refuse the
        // new text.
        item.text.Truncate(StrLenW(item.text.Data()) + 1);
        item.shown = -1;
        GiveText(msg->frame, &item);
    }
}

bool ValidIndex(const CtlDropListState* s, int32_t i) { return i >= 0 && uint32_t(i) < s->items.Count(); }

// Control messages; returns false when the frame died meanwhile.
bool Control(const FrameMsg* msg, CtlDropListState* s, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case 70:
    case 71: {
        const auto* add = reinterpret_cast<const CtlDropListAdd*>(wparam);
        ED_ASSERT(add != nullptr && add->text != nullptr, kSource, 600);
        if (add && add->text) AddItem(frame, s, add->text, add->value, msg->code == 70 ? 1 : 0);
        break;
    }
    case 72:
        // The popup goes first, so no open list shows rows of items that are gone. Emptying the
        // list sends no notification 6.
        Close(msg);
        if (!FrameIsValid(frame)) return false;
        s->items.Truncate(0);
        s->selected = -1;
        FrameInvalidate(frame);
        FrameInvalidateSize(frame);
        break;
    case 73: Close(msg); break;
    case 74:
    case 76:
        ED_ASSERT(lparam != 0, kSource, 610);
        if (lparam) *reinterpret_cast<int32_t*>(lparam) = msg->code == 74 ? int32_t(s->items.Count()) : s->selected;
        break;
    case 77: {
        const auto* q = reinterpret_cast<const CtlDropListText*>(wparam);
        ED_ASSERT(q != nullptr && q->buffer != nullptr && q->size != 0, kSource, 620);
        if (!q || !q->buffer || !q->size) break;
        ED_ASSERT(q->index < s->items.Count(), kSource, 621);
        // An index out of range and an item still without a decoded text both give the empty
        // string.
        const wchar_t* text = q->index < s->items.Count() ? s->items[q->index].Decoded() : nullptr;
        StrCopyW(q->buffer, text ? text : L"", q->size);
        break;
    }
    case 78: {
        auto* q = reinterpret_cast<CtlDropListValue*>(wparam);
        ED_ASSERT(q != nullptr && ValidIndex(s, q->index), kSource, 630);
        if (q && ValidIndex(s, q->index)) q->value = s->items[uint32_t(q->index)].value;
        break;
    }
    // Opening by message sends no notification 8, unlike opening by key or mouse. An open list is
    // left as it is.
    case 79:
        if (!Popup(frame)) {
            Open(msg, s);
            if (!FrameIsValid(frame)) return false;
            if (msg->style & kCtlDropListStyleKeys) FrameSetFocus(frame);
        }
        break;
    case 80: {
        const auto* size = reinterpret_cast<const float*>(wparam);
        ED_ASSERT(size != nullptr, kSource, 640);
        if (!size) break;
        s->listSize = *size;
        if (Popup(frame)) FrameInvalidateLayout(frame);
        break;
    }
    case 81: {
        // -1 means the last item: 2 in a list of three. In an empty list it stays -1 and is
        // refused below. This way of selecting sends no notification 6 and does not test whether
        // the item is enabled.
        const int32_t index = wparam == -1 ? int32_t(s->items.Count()) - 1 : int32_t(wparam);
        ED_ASSERT(ValidIndex(s, index), kSource, 650);
        if (!ValidIndex(s, index) || index == s->selected) break;
        s->selected = index;
        FrameInvalidate(frame);
        if (const FrameId popup = Popup(frame)) FrameSend(popup, 88, index, 0);
        break;
    }
    case 82: {
        const auto fn = reinterpret_cast<CtlDropListCompareFn>(wparam);
        if (fn == s->compare) break;
        s->compare = fn;
        // A null function ends the sorting but leaves the items in their present order.
        if (fn) {
            SortItems(s);
            FrameInvalidate(frame);
        }
        break;
    }
    case 83: {
        const auto* q = reinterpret_cast<const CtlDropListValue*>(wparam);
        ED_ASSERT(q != nullptr, kSource, 660);
        if (!q) break;
        const int32_t index = q->index == -1 ? int32_t(s->items.Count()) - 1 : q->index;
        ED_ASSERT(ValidIndex(s, index), kSource, 661);
        if (ValidIndex(s, index)) s->items[uint32_t(index)].value = q->value;
        break;
    }
    case 84: FrameAddTextFromRecord(frame, reinterpret_cast<const FrameTextDrawRecord*>(wparam)); break;
    default: break;
    }
    return FrameIsValid(frame) != 0;
}

} // namespace

// User input arrives here and either opens the popup, moves its row or ends in Choose, which
// stores the selection and notifies the owner. The popup reports back through
// kFrameMsgChildNotify. Messages that leave the switch by break also reach the base procedure.
intptr_t CtlDropListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefControlProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Attach(msg, wparam); return 0;
    case kFrameMsgDetach: Detach(msg); return 0;
    default: break;
    }
    CtlDropListState* s = StateOf(msg);
    if (!s) return FrameDefaultProc(msg, wparam, lparam);
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (!e || e->element != 0) break;
        const FrameRect r = e->rect;
        const float h = r.y2 - r.y1;
        // The button is a square at the x2 end and the field takes the rest: in a rectangle 100
        // wide and 20 high the field covers 0 to 80 and the button 80 to 100.
        Fill(frame, e, FrameRect{r.x1, r.y1, r.x2 - h, r.y2}, kCtlDropListFieldColour);
        Fill(frame, e, FrameRect{r.x2 - h, r.y1, r.x2, r.y2},
             Popup(frame) ? kCtlDropListButtonOpenColour : kCtlDropListButtonColour);
        return 0;
    }
    case kFrameMsgDrawContent: {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (!d || s->selected < 0 || uint32_t(s->selected) >= s->items.Count()) break;
        if (const wchar_t* text = s->items[uint32_t(s->selected)].Decoded())
            FrameSendTextRecord(frame, 84, text, 0xFFFFFFFFu, d->client, 0, -1, 0, nullptr, nullptr);
        break;
    }
    case kFrameMsgNonclientMargins: {
        auto* margins = reinterpret_cast<FrameMargins*>(lparam);
        if (margins) *margins = FrameMargins{0, 0, kButtonMargin, 0};
        return 0;
    }
    case kFrameMsgKeyDown: {
        const auto* key = reinterpret_cast<const FrameKeyMsg*>(wparam);
        if (key && Keys(msg, s, key)) return 0;
        break;
    }
    case kFrameMsgFocus:
        if (wparam == 0) Close(msg);
        if (FrameIsValid(frame)) FrameInvalidate(frame);
        break;
    case kFrameMsgMouseDown: {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(wparam);
        // The press goes on to the base procedure in every case, which gives the focus to a
        // control with the tab-stop style.
        if (!mouse || mouse->button != 0) break;
        if (Popup(frame)) {
            Close(msg);
        } else {
            Open(msg, s);
            if (FrameIsValid(frame)) FrameNotify(frame, 8, 0, 0);
        }
        break;
    }
    case kFrameMsgMouseMove: {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(wparam);
        // While the first button is held, the row under the pointer is marked in the popup alone;
        // s->selected changes on release. CtlDropListHoverProc covers movement with no button
        // held.
        if (!mouse || !(mouse->pressed & 1) || !Popup(frame)) break;
        const int32_t row = RowUnder(frame, FramePoint{mouse->x, mouse->y});
        if (row >= 0 && FrameIsValid(frame))
            if (const FrameId popup = Popup(frame)) FrameSend(popup, 88, row, 0);
        break;
    }
    case kFrameMsgMouseUp: {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (!mouse || mouse->button != 0 || !Popup(frame)) break;
        const int32_t row = RowUnder(frame, FramePoint{mouse->x, mouse->y});
        // A release away from the rows, such as the end of the click that opened the list, leaves
        // the popup open.
        if (row < 0 || !FrameIsValid(frame)) break;
        Choose(frame, s, row);
        if (FrameIsValid(frame)) Close(msg);
        break;
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n || n->childId != kChildPopup) break;
        switch (n->code) {
        case kFrameNotifyCreated:
            FrameInvalidate(frame);
            FrameInvalidateLayout(frame);
            break;
        case kFrameNotifyDestroying:
            // Sent however the popup came to its end, so the owner hears of each close.
            FrameNotify(frame, 7, 0, 0);
            if (!FrameIsValid(frame)) return 0;
            FrameInvalidate(frame);
            FrameInvalidateLayout(frame);
            break;
        case 10:
        case 16: {
            const auto* report = reinterpret_cast<const CtlListRowReport*>(n->wparam);
            if (!report) break;
            Choose(frame, s, report->row);
            if (FrameIsValid(frame)) Close(msg);
            break;
        }
        default: break;
        }
        break;
    }
    case kFrameMsgShown:
        if (!FrameIsShown(frame)) Close(msg);
        break;
    case kFrameMsgLayout:
        if (wparam) Place(msg, s, reinterpret_cast<const FrameLayoutRecord*>(wparam));
        break;
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (!q || !q->answer) break;
        const float F = FrameGetFontHeight(frame);
        float widest = F;
        for (const CtlDropListItem& item : s->items) {
            const wchar_t* text = item.Decoded();
            if (!text) continue;
            FrameTextArgs a{};
            // The huge rectangle keeps the limits of the frame out of the measurement. The answer
            // is the widest decoded text, but at least the font height F: with F = 12 and texts 40
            // and 65 wide it is 65 by 12, and with no texts 12 by 12.
            a.rect = FrameRect{0, 0, 1.0e6f, 1.0e6f};
            a.layoutFlags = kFrameTextSingleLine;
            a.style = -1;
            a.maxChars = 0xFFFFFFFFu;
            widest = std::max(widest, FrameMeasureText(frame, text, &a).w);
        }
        *q->answer = FrameSize{widest, F};
        return 0;
    }
    case kFrameMsgTextStyle:
        FrameInvalidate(frame);
        FrameInvalidateSize(frame);
        break;
    case kFrameMsgTextReady: TextReady(msg, s, reinterpret_cast<const FrTextReadyRecord*>(wparam)); break;
    case kFrameMsgTimer: {
        const auto* t = reinterpret_cast<const FrameTimerRecord*>(wparam);
        if (t && t->id == kTypeAheadTimer) {
            // The pause ended the prefix; the next key starts a new one.
            s->typedCount = 0;
        }
        break;
    }
    case kFrameMsgLanguage: LanguageChanged(msg, s); break;
    default:
        // Message 75 is left out because it asks for the popup style, which this procedure does
        // not supply; it passes on to the base.
        if (msg->code >= 70 && msg->code <= 84 && msg->code != 75) {
            if (!Control(msg, s, wparam, lparam)) return 0;
            if (msg->code == 84) return 1;
        }
        break;
    }
    // The handlers above may have notified the owner, who may have destroyed the frame; the base
    // procedure is not called for a frame that is gone.
    if (!FrameIsValid(frame)) return 0;
    return FrameDefaultProc(msg, wparam, lparam);
}

// Replaces only the background of the list procedure beneath it. It keeps no record of its own, so
// attach and detach have nothing to do.
intptr_t CtlDropListPopupProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlListProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame:
    case kFrameMsgAttach:
    case kFrameMsgDetach: return 0;
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (e && e->element == 0) {
            Fill(msg->frame, e, e->rect, kCtlDropListPopupColour);
            return 0;
        }
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Open pushes this onto the popup so that the row under the pointer is marked as it moves. The
// drop list's own selection is not written here; that waits for the row to be chosen.
intptr_t CtlDropListHoverProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame != 0 && msg->code == kFrameMsgMouseMove) {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (mouse && mouse->pressed == 0) {
            CtlListHit hit{mouse->x, mouse->y, -1, -1};
            FrameSend(msg->frame, 75, reinterpret_cast<intptr_t>(&hit), 0);
            if (hit.row >= 0 && FrameIsValid(msg->frame)) FrameSend(msg->frame, 88, hit.row, 0);
            if (!FrameIsValid(msg->frame)) return 0;
        }
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

void CtlDropListAddItem(FrameId frame, const wchar_t* coded, uint32_t value) {
    ED_ASSERT(coded != nullptr, kSource, 700);
    if (!coded) return;
    // The record lives on the stack and AddItem copies the text while the message is handled, so
    // the caller may release its text after the call.
    const CtlDropListAdd add{coded, value};
    FrameSend(frame, 70, reinterpret_cast<intptr_t>(&add), 0);
}

void CtlDropListAddDisabledItem(FrameId frame, const wchar_t* coded, uint32_t value) {
    ED_ASSERT(coded != nullptr, kSource, 710);
    if (!coded) return;
    const CtlDropListAdd add{coded, value};
    FrameSend(frame, 71, reinterpret_cast<intptr_t>(&add), 0);
}

uint32_t CtlDropListGetCount(FrameId frame) {
    int32_t n = 0;
    FrameSend(frame, 74, 0, reinterpret_cast<intptr_t>(&n));
    return uint32_t(n);
}

int32_t CtlDropListGetSel(FrameId frame) {
    int32_t n = -1;
    FrameSend(frame, 76, 0, reinterpret_cast<intptr_t>(&n));
    return n;
}

void CtlDropListGetItemText(FrameId frame, uint32_t index, uint32_t size, wchar_t* buffer) {
    ED_ASSERT(buffer != nullptr && size != 0, kSource, 720);
    if (!buffer || !size) return;
    // The buffer is emptied first, so the caller gets a valid string even when nothing answers.
    buffer[0] = 0;
    const CtlDropListText q{index, size, buffer};
    FrameSend(frame, 77, reinterpret_cast<intptr_t>(&q), 0);
}

uint32_t CtlDropListGetItemData(FrameId frame, int32_t index) {
    // The value is preset to 0, so a refused index reads the same as an item whose value is 0.
    CtlDropListValue q{index, 0};
    FrameSend(frame, 78, reinterpret_cast<intptr_t>(&q), 0);
    return q.value;
}

// An index of -1 addresses the last item here, whereas CtlDropListGetItemData refuses it.
void CtlDropListSetItemData(FrameId frame, int32_t index, uint32_t value) {
    const CtlDropListValue q{index, value};
    FrameSend(frame, 83, reinterpret_cast<intptr_t>(&q), 0);
}

void CtlDropListSetListSize(FrameId frame, float size) { FrameSend(frame, 80, reinterpret_cast<intptr_t>(&size), 0); }

uint32_t CtlDropListIsOpen(FrameId frame) {
    ED_ASSERT(FrameIsValid(frame), kSource, 730);
    if (!FrameIsValid(frame)) return 0;
    return Popup(frame) != 0 ? 1 : 0;
}
