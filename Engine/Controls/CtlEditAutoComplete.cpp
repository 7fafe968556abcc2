// CtlEditAutoComplete: the auto-complete edit.
#include "Engine/Controls/CtlEditAutoComplete.h"

#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Text/TextApi.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace {

const char kSource[] = "CtlEditAutoComplete";

constexpr uint32_t kChildList = 0;
constexpr uint32_t kListStyle = 0x20128; // vertical bar at x2, layout parent, popup, auto-close
constexpr uint32_t kRowStyle = 0xE001;   // hover selects, one line, chosen on release, hidden
constexpr uint32_t kKeyDown = 28;
constexpr uint32_t kKeyUp = 31;

// Lives in a MemAlloc block built by placement new, so it is released by leaving the table, an
// explicit destructor call and then MemFree, in that order.
struct Entry {
    Entry() { text.SetStep(128); }
    HashLink link;
    Array<wchar_t> text;
    // Equals the record's generation once Replace has finished; while Replace runs, the old value
    // marks an entry that the new strings have not named so far.
    uint32_t generation = 0;
    // Doubles as the child id of the entry's row in the popup list, which is how Replace addresses
    // the row it removes.
    uint32_t id = 0;
};

// Hash and comparison both ignore case and must go on agreeing. Strings that differ only in case
// are one entry, kept in the spelling that came first.
struct EntryTraits {
    using Key = const wchar_t*;
    static uint32_t HashOf(const Key& key) { return StrHashIW(key); }
    static bool Matches(const Entry& e, const Key& key) { return StrCompareIW(e.text.Data(), key) == 0; }
};

using EntryTable = Hash<Entry, EntryTraits>;

struct AcRecord {
    AcRecord() {
        typed.SetStep(128);
        // An empty text still counts 1 for its terminator, so Complete can compare this count
        // directly with that of EditText.
        typed.Add(0);
        entries.Init(static_cast<uint32_t>(offsetof(Entry, link)), 8);
        entries.SetLimit(1024);
    }
    ~AcRecord() {
        // The link sits inside the entry, so the entry has to leave the table before its memory
        // goes.
        while (Entry* e = entries.First()) {
            entries.Remove(e);
            e->~Entry();
            MemFree(e);
        }
    }
    FrameId frame = 0;
    Array<wchar_t> typed; // the text typed last, with its terminator
    // Only counts up, even across Replace, so short of a 32-bit wrap a new entry does not take the
    // id of a removed row.
    uint32_t nextId = 0;
    EntryTable entries;
    uint32_t generation = 0;
};

AcRecord* RecordOf(const FrameMsg* msg) { return CtlRecordOf<AcRecord>(msg); }

FrameId PopupList(FrameId frame) { return FrameGetChild(frame, kChildList); }

// Message 83 runs other procedures, which may change the presets or destroy frames; CreateList and
// Place therefore test their frames again after this call.
AutoCompleteMetrics Metrics(FrameId frame) {
    AutoCompleteMetrics m{&CtlTextSelectableProc, &CtlViewProc, 0.0f, 0.0f, 0.0f, 0.0f, 100.0f};
    FrameSend(frame, 83, 0, reinterpret_cast<intptr_t>(&m));
    return m;
}

// The edit's text with its terminator.
Array<wchar_t> EditText(FrameId frame) {
    const uint32_t n = CtlEditGetTextLength(frame);
    Array<wchar_t> out;
    // The count includes the terminator: "abc" gives 4 and an empty text gives 1.
    out.Extend(n + 1, true);
    CtlEditGetText(frame, n + 1, out.Data());
    return out;
}

Array<wchar_t> RowText(FrameId row) {
    Array<wchar_t> out;
    CtlGetText75(row, &out);
    // Guarantees a terminator, so Data() is a readable string and Count() - 1 in the callers
    // cannot wrap below zero.
    if (out.Count() == 0) out.Add(0);
    return out;
}

// The row's decoded text begins with the text (ASCII case folded).
bool Begins(FrameId row, const wchar_t* text) {
    const uint32_t n = StrLenW(text);
    // An empty text matches each row, which is what opens the full list under
    // kCtlAutoCompleteStyleAlways.
    if (n == 0) return true;
    const Array<wchar_t> t = RowText(row);
    return StrCompareIW(t.Data(), text, n) == 0;
}

void AddRow(const AutoCompleteMetrics& m, FrameId list, const Entry* e) {
    CtlFrameListAddFrame(list, kRowStyle, e->id, m.rowProc, reinterpret_cast<intptr_t>(e->text.Data()));
}

// Walks hidden and shown rows alike, stepping by child id, and sets each row's visibility afresh.
// The list is tested on every turn because a call inside the loop may destroy it.
void ShowMatching(FrameId list, const wchar_t* text) {
    FrameId row = 0;
    uint32_t id = 0;
    CtlFrameListFindFrame(list, kCtlFrameListFindFirst, 0, &row, &id);
    while (row != 0 && FrameIsValid(list)) {
        CtlFrameListShowFrame(list, id, Begins(row, text) ? 1 : 0);
        CtlFrameListFindFrame(list, kCtlFrameListFindNext, id, &row, &id);
    }
}

// Makes a row for every entry, matching or not; the callers then pick the visible ones with
// ShowMatching. Returns 0 if the edit or the list was destroyed on the way.
FrameId CreateList(AcRecord* rec) {
    const FrameId frame = rec->frame;
    const AutoCompleteMetrics m = Metrics(frame);
    if (!FrameIsValid(frame)) return 0;
    // Static because its address is handed over as the creation argument and so stays good after
    // this function returns.
    static const CtlFrameDef kContent{0, &CtlFrameListSelProc, 0};
    const FrameId list = FrameCreate(frame, kListStyle, kChildList, m.listProc, reinterpret_cast<intptr_t>(&kContent), nullptr);
    if (!FrameIsValid(list)) return 0;
    FrameSetLayer(list, -1);
    CtlSend84(list, reinterpret_cast<intptr_t>(&CtlTextSelectableCompare));
    for (const Entry* e = rec->entries.First(); e && FrameIsValid(list); e = rec->entries.Next(e)) AddRow(m, list, e);
    // Leads to the layout message, where Place gives the list its position and size.
    FrameInvalidateLayout(frame);
    return FrameIsValid(list) ? list : 0;
}

// Only the rows are lost: the entries stay in the record, and CreateList builds the rows again
// from them.
void DestroyList(FrameId frame) {
    if (const FrameId list = PopupList(frame)) FrameDestroy(list);
}

void Remember(AcRecord* rec, const Array<wchar_t>& text) { rec->typed = text; }

// Runs after each text change. Example: typed holds "an" (count 3) and the text becomes "ann", so
// T is 4 and the text has grown. If the first shown row is "Anna" (count 5), the edit gets "Anna"
// with caret 4 and anchor 3, leaving the last letter selected. When that letter is deleted, T is 4
// again, no longer above the remembered 4, so the completion is not forced back in.
void Complete(AcRecord* rec, uint32_t style) {
    const FrameId frame = rec->frame;
    const Array<wchar_t> text = EditText(frame);
    const uint32_t T = text.Count();
    if (T > 1 || (style & kCtlAutoCompleteStyleAlways)) {
        FrameId list = PopupList(frame);
        if (FrameHasFocus(frame)) {
            if (!list) list = CreateList(rec);
            if (list) ShowMatching(list, text.Data());
            if (!FrameIsValid(frame)) return;
        }
        // Fetched again, since the calls above may have created or destroyed the list.
        list = PopupList(frame);
        if (list && T > rec->typed.Count()) {
            FrameId row = 0;
            uint32_t id = 0;
            CtlFrameListFindShownFrame(list, kCtlFrameListFindFirst, 0, &row, &id);
            if (row) {
                const Array<wchar_t> completion = RowText(row);
                // Equal counts mean the whole entry is typed: the edit takes over the row's
                // spelling and the selection is empty.
                if (completion.Count() >= T && Begins(row, text.Data())) {
                    CtlEditSetText(frame, completion.Data());
                    CtlEditSetSelection(frame, completion.Count() - 1, T - 1);
                }
            }
        } else if (list) {
            CtlCmd86(list);
        }
    } else {
        DestroyList(frame);
    }
    // Stores the text as read on entry, without the completed letters. Move restores this text,
    // and the growth test above measures against it.
    if (FrameIsValid(frame)) Remember(rec, text);
}

void ScrollToSelection(FrameId list) {
    CtlFrameListSelection sel{0, 0};
    CtlFrameListGetSelection(list, &sel);
    if (!sel.selected) return;
    FrameRect r{0, 0, 0, 0};
    CtlFrameListGetFrameRect(list, sel.childId, &r);
    const FrameId content = CtlViewGetContent(list);
    if (!content) return;
    // The row's rectangle is taken in root coordinates (frame 0) and mapped into the view's
    // content before the view is asked to show it.
    const FramePoint a = FrameMapPoint(0, FramePoint{r.x1, r.y1}, content);
    const FramePoint b = FrameMapPoint(0, FramePoint{r.x2, r.y2}, content);
    // Sorts the mapped corners, so x1 <= x2 and y1 <= y2 hold whichever way the mapping turns an
    // axis.
    const FrameRect local{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    CtlViewMakeVisible(list, &local);
}

// Steps through shown rows only, so those hidden by ShowMatching are skipped. Without a selection,
// Down starts at the first row and Up at the last. Stepping past either end finds no row, and the
// edit gets back the text remembered in typed.
void Move(AcRecord* rec, uint32_t key) {
    const FrameId frame = rec->frame;
    const FrameId list = PopupList(frame);
    if (!list) return;
    CtlFrameListSelection sel{0, 0};
    CtlFrameListGetSelection(list, &sel);
    const bool down = key == kKeyDown;
    uint32_t how = down ? kCtlFrameListFindFirst : kCtlFrameListFindLast;
    if (sel.selected) how = down ? kCtlFrameListFindNext : kCtlFrameListFindPrevious;
    FrameId row = 0;
    uint32_t id = 0;
    CtlFrameListFindShownFrame(list, how, sel.childId, &row, &id);
    if (row) {
        CtlSend88(list, id);
        // Selecting a row can set off handlers that destroy the edit or the row, so both are
        // tested before the row's text is read.
        if (!FrameIsValid(frame) || !FrameIsValid(row)) return;
        const Array<wchar_t> text = RowText(row);
        CtlEditSetText(frame, text.Data());
    } else {
        CtlCmd86(list);
        if (!FrameIsValid(frame)) return;
        CtlEditSetText(frame, rec->typed.Data());
    }
    if (FrameIsValid(list)) ScrollToSelection(list);
}

void RowNotice(AcRecord* rec, const CtlFrameListRowNotice* n) {
    const FrameId frame = rec->frame;
    const FrameId list = PopupList(frame);
    if (!n || !list) return;
    if (n->code == 8) {
        if (!FrameIsValid(n->frame)) return;
        // A copy, which stays good when the list and its rows are destroyed below.
        const Array<wchar_t> text = RowText(n->frame);
        CtlEditSetText(frame, text.Data());
        // Caret at the end and anchor at 0: the whole text is selected, so the next typed
        // character can replace it.
        CtlEditSetSelection(frame, text.Count() - 1, 0);
        if (FrameIsValid(frame)) DestroyList(frame);
    } else if (n->code == 9 && n->a == 0) {
        CtlSend81(list, n->childId);
        if (!FrameIsValid(list) || !FrameIsValid(n->frame)) return;
        const Array<wchar_t> text = EditText(frame);
        // Filters just this one row against the current text, instead of walking the whole list.
        CtlFrameListShowFrame(list, n->childId, Begins(n->frame, text.Data()) ? 1 : 0);
    }
}

// Marks and sweeps with a generation that flips between 0 and 1; one bit is enough because each
// run ends with all survivors on the same value. Example: entries Ann and Bob, new strings "bob"
// and "Cid". Bob is found and restamped, keeping its spelling, id and row; Cid is added; Ann still
// has the old value and is removed. A null argument or null strings removes everything.
void Replace(AcRecord* rec, const CtlAutoCompleteStrings* in) {
    const FrameId frame = rec->frame;
    const uint32_t next = rec->generation ^ 1u;
    const FrameId list = PopupList(frame);
    const AutoCompleteMetrics m = list ? Metrics(frame) : AutoCompleteMetrics{};
    if (in && in->strings) {
        const wchar_t* cursor = in->strings;
        const wchar_t* end = in->strings + in->length;
        uint32_t refused = 0;
        while (const wchar_t* s = StrListNextW(&cursor, end)) {
            if (*s == 0) continue;
            if (!TextIsValid(s)) {
                // Names and entries may come from the servers: a malformed one is left out.
                ++refused;
                continue;
            }
            // A string repeated within the input also ends here, so it gets no second entry or
            // row.
            if (Entry* e = rec->entries.Find(s)) {
                e->generation = next;
                continue;
            }
            void* block = MemAlloc(sizeof(Entry), 0, kSource, 200);
            auto* e = new (block) Entry();
            // The text must be set before the entry is added, because its hash is computed from
            // it.
            CtlArraySetText(&e->text, s, StrLenW(s));
            e->generation = next;
            e->id = rec->nextId++;
            rec->entries.Add(e, EntryTable::HashOf(e->text.Data()));
            if (list && FrameIsValid(list)) AddRow(m, list, e);
        }
        if (refused) LogPrintfA(2, "%s: %u strings that are not coded texts left out", kSource, refused);
    }
    for (Entry* e = rec->entries.First(); e;) {
        // Read before the entry may be freed, as the link to the next one lies inside it.
        Entry* after = rec->entries.Next(e);
        if (e->generation != next) {
            if (list && FrameIsValid(list)) CtlSend72(list, e->id);
            rec->entries.Remove(e);
            e->~Entry();
            MemFree(e);
        }
        e = after;
    }
    rec->generation = next;
}

void Place(AcRecord* rec) {
    const FrameId frame = rec->frame;
    const FrameId list = PopupList(frame);
    if (!list) return;
    const AutoCompleteMetrics m = Metrics(frame);
    if (!FrameIsValid(frame) || !FrameIsValid(list)) return;
    const FrameRect edit = FrameGetFrameRect(frame); // root coordinates
    // The width runs from the shifted left edge to the edit's x2 plus the extra: edit 100 to 300,
    // x 10 and extraWidth 5 give 195, ending at 305. A large offset stops at 0 rather than going
    // negative.
    const float width = std::max(0.0f, (edit.x2 - edit.x1) - m.x + m.extraWidth);
    const FrameSize wanted = FrameCalcSize(list, FrameSize{width, m.height});
    if (!FrameIsValid(list)) return;
    // Tries the y1 side first and switches to the y2 side when that would start below 0. With zero
    // offsets, y1 40 and height 100 give -60, so the list starts at y2.
    FramePoint at{edit.x1 + m.x, edit.y1 - wanted.h + m.offsetY1};
    if (at.y < 0) at.y = edit.y2 + m.offsetY2;
    const FramePoint local = FrameMapPoint(0, at, frame);
    FrameSetRect(list, local, FrameSize{width, wanted.h});
}

} // namespace

intptr_t CtlEditAutoCompleteProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlEditProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        ED_ASSERT(CtlInstanceEmpty(msg), kSource, 100);
        if (CtlInstanceEmpty(msg)) {
            void* block = MemAlloc(sizeof(AcRecord), 0, kSource, 101);
            auto* rec = new (block) AcRecord();
            rec->frame = msg->frame;
            *msg->instance = reinterpret_cast<uintptr_t>(rec);
        }
        return 0;
    }
    case kFrameMsgDetach: {
        if (auto* rec = RecordOf(msg)) {
            rec->~AcRecord();
            MemFree(rec);
            *msg->instance = 0;
        }
        return 0;
    }
    default: break;
    }
    AcRecord* rec = RecordOf(msg);
    if (!rec) return FrameDefaultProc(msg, wparam, lparam);
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgKeyDown: {
        const auto* key = reinterpret_cast<const FrameKeyMsg*>(wparam);
        // Both keys are consumed even when no list is open, so the edit never receives them from
        // here.
        if (key && (key->code == kKeyDown || key->code == kKeyUp)) {
            Move(rec, key->code);
            return 0;
        }
        break;
    }
    case kFrameMsgFocus:
        // Losing focus closes the list; the message still goes on to the edit below, which needs
        // it for its own focus handling.
        if (wparam == 0) DestroyList(frame);
        else if ((msg->style & kCtlAutoCompleteStyleAlways) && !PopupList(frame)) {
            if (const FrameId list = CreateList(rec)) ShowMatching(list, EditText(frame).Data());
        }
        break;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // The sender must be the current list, so a notice from one already replaced is ignored.
        if (n && n->childId == kChildList && n->code == 6 && n->sender == PopupList(frame))
            RowNotice(rec, reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam));
        break;
    }
    case kFrameMsgSelfNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (n && n->code == kCtlEditNotifyChanged) Complete(rec, msg->style);
        break;
    }
    case kFrameMsgLayout: Place(rec); break;
    case 82: Replace(rec, reinterpret_cast<const CtlAutoCompleteStrings*>(wparam)); return 0;
    default: break;
    }
    // The handlers above may have destroyed the edit; the message is then dropped instead of being
    // passed to its base procedure.
    if (!FrameIsValid(frame)) return 0;
    return FrameDefaultProc(msg, wparam, lparam);
}
