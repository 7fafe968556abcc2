// CtlList: the list control: rows and fields, selection, keys, the mouse and the control
// messages. Measuring, layout and drawing are in CtlListDraw.cpp.
#include "Engine/Controls/CtlListInternal.h"
#include "Engine/Controls/CtlTest.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Gr/GrModel.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace {

const char kSource[] = "CtlList";

// The scroll bar's child id. Attach creates the bar under it and Bar looks it up again on each
// use, so the code here works from the id and not from a stored handle.
constexpr uint32_t kChildBar = 0;

// Text slots are numbered by one counter shared by every list.
uint32_t g_nextSlot = 1;

using namespace ctllist;

// The rows changed: the size the list wants and its rows per page (its own layout pass).
void InvalidateRows(FrameId frame) {
    FrameInvalidateSize(frame);
    FrameInvalidateLayout(frame);
}

CtlListState* ListOf(const FrameMsg* msg) { return CtlRecordOf<CtlListState>(msg); }

FrameId Bar(const CtlListState* list) { return FrameGetChild(list->frame, kChildBar); }

bool Selectable(const CtlListField* f) { return !(f->kind & kCtlListKindUnselectable); }
// A row counts as selectable by its first field alone; the kinds of its other fields are not
// asked. A row without fields is not selectable. The index must already be in range, as nothing
// here checks it.
bool RowSelectable(const CtlListState* list, int32_t row) {
    const CtlListRow* r = list->rows[uint32_t(row)];
    return r->fields.Count() != 0 && Selectable(r->fields[0]);
}

// Each request for decoded text takes a new slot number, so a late answer to an earlier request of
// the same field finds nothing. The field leaves the table before its number changes, because it
// is hashed by that number, and is entered again before the text is handed over, so that TextReady
// can find it. The counter steps from 0xFFFFFFFF over 0 to 1.
void GiveText(CtlListState* list, CtlListField* f) {
    if (list->slots.Contains(f)) list->slots.Remove(f);
    f->slot = g_nextSlot++;
    if (g_nextSlot == 0) g_nextSlot = 1;
    list->slots.Add(f, CtlListSlotTable::HashOf(f->slot));
    CtlGiveCodedText(list->frame, f->text.Data(), f->slot, kSource);
}

// Replaces the field's text by a new coded text (null or empty: no text).
void SetFieldText(CtlListState* list, CtlListField* f, const wchar_t* coded) {
    // The field becomes undecoded and leaves the slot table even when the new text is empty, so
    // that a late answer for the old text cannot be appended to it.
    f->shown = -1;
    if (list->slots.Contains(f)) list->slots.Remove(f);
    f->text.Truncate(0);
    if (!coded || !*coded) return;
    CtlArraySetText(&f->text, coded, StrLenW(coded));
    GiveText(list, f);
}

// Builds the field as one block: the CtlListField, then its icons at 4 bytes each, then its data.
// Three icons and 10 bytes of data add 22 bytes, and the one MemFree in FreeField releases all of
// it. Both sizes are fixed here, which is why SetField can overwrite icons and data but not
// enlarge them.
CtlListField* NewField(CtlListState* list, const CtlListFieldDef& def) {
    const uint32_t icons = (def.mask & kCtlListMaskIcons) ? def.iconCount : 0;
    const uint32_t data = (def.mask & kCtlListMaskData) ? def.dataSize : 0;
    ED_ASSERT(icons == 0 || def.icons != nullptr, kSource, 300);
    ED_ASSERT(data == 0 || def.data != nullptr, kSource, 301);
    // Summed in 64 bits so that a huge icon count shows up in the limit check: 0x40000000 icons
    // times 4 would come to 0 in 32 bits.
    const uint64_t bytes = uint64_t(sizeof(CtlListField)) + uint64_t(icons) * 4 + data;
    ED_ASSERT(bytes < 0x10000000u, kSource, 302);
    void* block = MemAlloc(static_cast<uint32_t>(bytes), 0, kSource, 303);
    std::memset(block, 0, static_cast<size_t>(bytes));
    auto* f = new (block) CtlListField();
    f->mask = def.mask;
    if (def.mask & kCtlListMaskKind) f->kind = def.kind;
    if (def.mask & kCtlListMaskValue) f->value = def.value;
    if (def.mask & kCtlListMaskColour) {
        f->colour = def.colour;
        f->format = def.format;
    }
    f->iconCount = icons;
    if (icons && def.icons) std::memcpy(f->Icons(), def.icons, size_t(icons) * 4);
    f->dataSize = data;
    f->data = reinterpret_cast<uint8_t*>(f->Icons() + icons);
    if (data && def.data) std::memcpy(f->data, def.data, data);
    if (def.mask & kCtlListMaskText) SetFieldText(list, f, def.text);
    return f;
}

// The slot table is threaded through the field's own link member, so the field must leave the
// table before its memory goes. The object was built by placement new in a MemAlloc block, hence
// the destructor call by hand and MemFree.
void FreeField(CtlListState* list, CtlListField* f) {
    if (list->slots.Contains(f)) list->slots.Remove(f);
    f->ReleaseModels();
    f->~CtlListField();
    MemFree(f);
}

// Frees a row's fields, raising 7 first when one of them carries data or a value. Returns
// false when the list died meanwhile.
bool FreeRow(CtlListState* list, int32_t row) {
    CtlListRow* r = list->rows[uint32_t(row)];
    bool report = false;
    for (const CtlListField* f : r->fields)
        if (f->dataSize != 0 || f->value != 0) report = true;
    // The id is copied first because a handler of 7 may destroy the frame and the list with it;
    // after the notification the local copy can still be tested. The notification goes out before
    // the fields are freed, so the handler can still read the row's value and data with message
    // 76. The row itself stays in list->rows, empty, for the caller to remove.
    const FrameId frame = list->frame;
    if (report) {
        FrameNotify(frame, 7, row, 0);
        if (!FrameIsValid(frame)) return false;
    }
    for (CtlListField* f : r->fields) FreeField(list, f);
    r->fields.Truncate(0);
    return true;
}

// Frees the row object but neither its fields nor its entry in list->rows: callers free the fields
// first and drop the dangling pointer from the array afterwards.
void DeleteRow(CtlListState* list, CtlListRow* r) {
    ForgetRow(list, r);
    r->~CtlListRow();
    MemFree(r);
}

// The last row may stand alone at the top of the page, and a header takes no scroll position: 10
// rows give 9, or 8 when the first of them is a header. An empty list gives 0.
int32_t LastScrollPosition(const CtlListState* list) {
    return std::max(0, list->RowCount() - 1 - (list->HasHeader() ? 1 : 0));
}

// Must follow each change of the row count. A reversed list counts scroll positions from the other
// end, as BarNotice does, so its bar position moves with the count even when firstRow stays the
// same.
void SetScrollRange(CtlListState* list) {
    const FrameId bar = Bar(list);
    if (!bar) return;
    const CtlScrollRange range{0, LastScrollPosition(list)};
    FrameSend(bar, 79, reinterpret_cast<intptr_t>(&range), 0);
    if (list->Reversed()) SetBarPosition(list);
}

// With a header, row r stands at scroll position r - 1.
void ScrollIntoView(CtlListState* list, int32_t row) {
    // Before the first draw pass the page stands in for the visible rows.
    const int32_t shown = list->visible > 0 ? list->visible : list->rowsPerPage + list->Lowest();
    // A row above the page becomes its first row and a row below it becomes its last. With
    // Lowest() at 0, firstRow at 0 and 5 rows shown, row 7 scrolls to 7 + 1 - 5 = 3, which shows
    // rows 3 to 7. A row already on the page causes no scrolling.
    if (row - list->Lowest() < list->firstRow) ScrollTo(list, row - list->Lowest());
    else if (row >= list->firstRow + shown) ScrollTo(list, row + 1 - shown);
}

// Row -1 clears the selection, and so does a row that is not selectable. Code 17 carries the
// resulting row and goes out even when the selection did not change, while marking, scrolling and
// redrawing are then skipped. The notification is the last step because its handler may destroy
// the list; a caller that goes on afterwards must test the frame first.
void Select(CtlListState* list, int32_t row, bool notify) {
    if (list->style & kCtlListStyleNoSelection) return;
    const FrameId frame = list->frame;
    ED_ASSERT(row == -1 || (row >= 0 && row < list->RowCount()), kSource, 400);
    if (row < -1 || row >= list->RowCount()) return;
    if (row != list->selected) {
        if (list->selected >= 0 && list->selected < list->RowCount()) MarkRow(list, list->selected);
        if (row >= 0 && !RowSelectable(list, row)) row = -1;
        list->selected = row;
        if (row >= 0) {
            ScrollIntoView(list, row);
            MarkRow(list, row);
        }
        FrameInvalidate(frame);
    }
    if (notify) FrameNotify(frame, 17, list->selected, 0);
}

// Expects one definition per column, since list->Columns() entries are read from defs. The
// position comes from the first entry, if its row bit is set and the row exists; otherwise the row
// is appended. The row and column numbers in the other entries are overwritten.
void InsertRow(CtlListState* list, const CtlListFieldDef* defs) {
    ED_ASSERT(defs != nullptr, kSource, 500);
    if (!defs) return;
    const int32_t before = list->RowCount();
    int32_t at = before;
    if ((defs[0].mask & kCtlListMaskRow) && defs[0].row >= 0 && defs[0].row < before) at = defs[0].row;
    // An empty list is let through because the first row of a list with a header is the header
    // itself: Attach inserts it here as row 0.
    if (list->HasHeader() && before > 0 && at == 0) {
        ED_ASSERT(false, kSource, 501); // nothing goes before the header
        at = before;
    }
    void* block = MemAlloc(sizeof(CtlListRow), 0, kSource, 502);
    auto* row = new (block) CtlListRow();
    list->rows.InsertAt(uint32_t(at), row);
    for (int32_t i = 0; i < list->Columns(); ++i) {
        CtlListFieldDef def = defs[i];
        def.row = at;
        def.column = i;
        row->fields.Add(NewField(list, def));
    }
    // The cell under the mouse may now belong to another row. It is forgotten without a 19, and
    // the next mouse move over a field raises 18 afresh.
    list->hover = CtlListCell{-1, -1};
    // The selection stays with its row: inserting at 2 while 4 is selected makes it 5. No 17 is
    // raised for the new number.
    if (list->selected >= at && list->selected >= 0) ++list->selected;
    InvalidateRows(list->frame);
    FrameInvalidate(list->frame);
    SetScrollRange(list);
}

// Row -1 stands for the selected row; if nothing is selected it stays -1 and the call does
// nothing.
void RemoveRow(CtlListState* list, int32_t n) {
    if (n == -1) n = list->selected;
    if (n < 0 || n >= list->RowCount()) return;
    if (list->HasHeader() && n == 0) {
        ED_ASSERT(false, kSource, 510); // the header stays
        return;
    }
    const FrameId frame = list->frame;
    list->hover = CtlListCell{-1, -1};
    // The list no longer exists when this returns false, so no member may be touched on the way
    // out.
    if (!FreeRow(list, n)) return;
    DeleteRow(list, list->rows[uint32_t(n)]);
    list->rows.RemoveAt(uint32_t(n));
    ScrollTo(list, list->firstRow);
    const int32_t count = list->RowCount();
    if (list->selected > n) {
        --list->selected;
    } else if (list->selected == n) {
        list->selected = -1;
        int32_t found = -1;
        // Looks for the nearest replacement, beginning with the row that moved into the gap, then
        // upwards, then downwards. With row 2 of 5 removed it tries 2 (the old 3), 1, 0 and then
        // 3. When the last row went, the search begins at the one before it. The header is left
        // out.
        const int32_t start = n < count ? n : n - 1;
        const int32_t lowest = list->HasHeader() ? 1 : 0;
        for (int32_t r = start; r >= lowest && found < 0; --r)
            if (RowSelectable(list, r)) found = r;
        for (int32_t r = start + 1; r < count && found < 0; ++r)
            if (r >= lowest && RowSelectable(list, r)) found = r;
        // The selection is already -1 here, so any row found counts as a change, and finding none
        // still raises 17 with -1. A handler may destroy the frame, hence the test before the list
        // is used again.
        Select(list, found, true);
        if (!FrameIsValid(frame)) return;
    }
    list->visible = 0;
    InvalidateRows(frame);
    FrameInvalidate(frame);
    SetScrollRange(list);
}

// Rows go from the end, so the row number sent with each 7 is still the row's true index and no
// entries have to shift. The selection is dropped without a 17, and a header row survives.
void RemoveAll(CtlListState* list) {
    const FrameId frame = list->frame;
    const int32_t keep = list->HasHeader() && list->RowCount() > 0 ? 1 : 0;
    while (list->RowCount() > keep) {
        const int32_t last = list->RowCount() - 1;
        if (!FreeRow(list, last)) return;
        DeleteRow(list, list->rows[uint32_t(last)]);
        list->rows.RemoveLast();
    }
    list->selected = -1;
    list->hover = CtlListCell{-1, -1};
    list->visible = 0;
    list->firstRow = 0;
    MarkAll(list);
    FrameInvalidateLayout(frame);
    FrameInvalidateSize(frame);
    FrameInvalidate(frame);
    if (const FrameId bar = Bar(list)) {
        const CtlScrollRange range{0, 0};
        FrameSend(bar, 79, reinterpret_cast<intptr_t>(&range), 0);
        FrameSend(bar, 78, 0, 0);
    }
    ComputeRowsPerPage(list);
}

// Called from the destructor, so unlike RemoveAll it takes the header too and does not stop when a
// handler destroys the frame: 7 is then no longer sent, but the remaining fields and rows are
// still freed.
void DestroyAll(CtlListState* list) {
    for (int32_t r = list->RowCount(); r-- > 0;) {
        CtlListRow* row = list->rows[uint32_t(r)];
        bool report = false;
        for (const CtlListField* f : row->fields)
            if (f->dataSize != 0 || f->value != 0) report = true;
        if (report && FrameIsValid(list->frame)) FrameNotify(list->frame, 7, r, 0);
        for (CtlListField* f : row->fields) FreeField(list, f);
        DeleteRow(list, row);
    }
    list->rows.Truncate(0);
}

// Parts compared by the find message.
bool Matches(const CtlListField* f, const CtlListFieldDef& def) {
    // The comparison is with the coded source at the start of the text, not with the decoded text
    // that stands behind it at the offset in shown. A field still waiting for its decoded text
    // does not match, even if its source is equal.
    if (def.mask & kCtlListMaskText) {
        if (!f->Decoded() || !def.text) return false;
        if (StrCompareW(f->text.Data(), def.text) != 0) return false;
    }
    if ((def.mask & kCtlListMaskKind) && f->kind != def.kind) return false;
    if (def.mask & kCtlListMaskIcons) {
        if (f->iconCount != def.iconCount) return false;
        if (def.iconCount && (!def.icons || std::memcmp(f->Icons(), def.icons, size_t(def.iconCount) * 4) != 0))
            return false;
    }
    if (def.mask & kCtlListMaskData) {
        if (f->dataSize != def.dataSize) return false;
        if (def.dataSize && (!def.data || std::memcmp(f->data, def.data, def.dataSize) != 0)) return false;
    }
    if ((def.mask & kCtlListMaskValue) && f->value != def.value) return false;
    if ((def.mask & kCtlListMaskColour) && (f->colour != def.colour || f->format != def.format)) return false;
    return true;
}

// A list with one column ignores the caller's column number, so it may be left unset there.
int32_t ColumnOf(const CtlListState* list, const CtlListFieldDef* def) {
    return list->Columns() >= 2 ? def->column : 0;
}

// The row is set to -1 before the checks, so a failed search and a bad column both leave -1. The
// first match wins and the header is passed over. A mask with none of the compared bits matches
// the first row below the header.
void Find(CtlListState* list, CtlListFieldDef* def) {
    ED_ASSERT(def != nullptr, kSource, 600);
    if (!def) return;
    def->row = -1;
    const int32_t column = ColumnOf(list, def);
    ED_ASSERT(column >= 0 && column < list->Columns(), kSource, 601);
    if (column < 0 || column >= list->Columns()) return;
    for (int32_t r = list->HasHeader() ? 1 : 0; r < list->RowCount(); ++r) {
        if (Matches(list->Field(CtlListCell{column, r}), *def)) {
            def->row = r;
            return;
        }
    }
}

// Fills in the parts named by the mask. Row -1 reads the selected row, without writing its number
// back; a row that does not exist, or no selection, comes back as row -1 with the other members
// untouched.
void Read(CtlListState* list, CtlListFieldDef* def) {
    ED_ASSERT(def != nullptr, kSource, 610);
    if (!def) return;
    const int32_t row = def->row == -1 ? list->selected : def->row;
    if (row < 0 || row >= list->RowCount()) {
        def->row = -1;
        return;
    }
    const int32_t column = ColumnOf(list, def);
    ED_ASSERT(column >= 0 && column < list->Columns(), kSource, 611);
    if (column < 0 || column >= list->Columns()) return;
    const CtlListField* f = list->Field(CtlListCell{column, row});
    if (def->mask & kCtlListMaskText) {
        ED_ASSERT(def->text != nullptr && def->textSize != 0, kSource, 612);
        if (def->text && def->textSize) {
            // Text holds the coded source, its terminator and then the decoded text, and shown is
            // where the decoded part begins. Until that has arrived the caller gets an empty
            // string.
            const wchar_t* t = f->Decoded() ? f->text.Data() + f->shown : L"";
            StrCopyW(def->text, t, def->textSize);
        }
    }
    if (def->mask & kCtlListMaskIcons) {
        ED_ASSERT(def->icons != nullptr || def->iconCount == 0, kSource, 613);
        // The caller's count is the room in its buffer and comes back as the number copied: with 3
        // icons in the field, room for 8 gives 3 and room for 2 gives 2. A null buffer gives 0.
        // The data below works the same way.
        const uint32_t n = def->icons ? std::min(def->iconCount, f->iconCount) : 0;
        if (n) std::memcpy(def->icons, f->Icons(), size_t(n) * 4);
        def->iconCount = n;
    }
    if (def->mask & kCtlListMaskData) {
        ED_ASSERT(def->data != nullptr || def->dataSize == 0, kSource, 614);
        const uint32_t n = def->data ? std::min(def->dataSize, f->dataSize) : 0;
        if (n) std::memcpy(def->data, f->data, n);
        def->dataSize = n;
    }
    if (def->mask & kCtlListMaskKind) def->kind = f->kind;
    if (def->mask & kCtlListMaskValue) def->value = f->value;
    if (def->mask & kCtlListMaskColour) {
        def->colour = f->colour;
        def->format = f->format;
    }
}

// Changes the parts named by the mask in place. Unlike Read, it does not take row -1 for the
// selection: the cell must exist.
void SetField(CtlListState* list, const CtlListFieldDef* def) {
    ED_ASSERT(def != nullptr, kSource, 620);
    if (!def) return;
    const int32_t column = ColumnOf(list, def);
    const CtlListCell cell{column, def->row};
    ED_ASSERT(list->ValidCell(cell), kSource, 621);
    if (!list->ValidCell(cell)) return;
    CtlListField* f = list->Field(cell);
    f->mask = def->mask;
    if (def->mask & kCtlListMaskKind) f->kind = def->kind;
    if (def->mask & kCtlListMaskValue) f->value = def->value;
    if (def->mask & kCtlListMaskColour) {
        f->colour = def->colour;
        f->format = def->format;
    }
    if (def->mask & kCtlListMaskIcons) {
        ED_ASSERT(def->iconCount <= f->iconCount && (def->icons || def->iconCount == 0), kSource, 622);
        // The icons lie inside the field's block, so no more are written than it was created with.
        // A shorter array replaces the first ones and leaves the rest and the count as they were.
        const uint32_t n = def->icons ? std::min(def->iconCount, f->iconCount) : 0;
        if (n) std::memcpy(f->Icons(), def->icons, size_t(n) * 4);
    }
    if (def->mask & kCtlListMaskData) {
        ED_ASSERT(def->dataSize <= f->dataSize && (def->data || def->dataSize == 0), kSource, 623);
        const uint32_t n = def->data ? std::min(def->dataSize, f->dataSize) : 0;
        if (n) std::memcpy(f->data, def->data, n);
    }
    if (def->mask & kCtlListMaskText) {
        // The new text first counts as undecoded, so the list asks for a new size now and again in
        // TextReady when the decoded text arrives.
        SetFieldText(list, f, def->text);
        InvalidateRows(list->frame);
    }
    f->state &= ~kFreshBits;
    FrameInvalidate(list->frame);
}

// Drops the fresh bits of one field, a row, a column or the whole list, with -1 standing for all
// rows or all columns. In a list with one column, any column other than -1 is taken as 0.
void Mark(CtlListState* list, const CtlListRowColumn* rc) {
    ED_ASSERT(rc != nullptr, kSource, 630);
    if (!rc) return;
    const int32_t column = list->Columns() == 1 ? (rc->column == -1 ? -1 : 0) : rc->column;
    if (rc->row == -1 && column == -1) {
        MarkAll(list);
    } else if (column == -1) {
        ED_ASSERT(rc->row >= 0 && rc->row < list->RowCount(), kSource, 631);
        if (rc->row >= 0 && rc->row < list->RowCount()) MarkRow(list, rc->row);
    } else if (rc->row == -1) {
        ED_ASSERT(column >= 0 && column < list->Columns(), kSource, 632);
        if (column >= 0 && column < list->Columns())
            for (CtlListRow* r : list->rows)
                if (uint32_t(column) < r->fields.Count()) r->fields[uint32_t(column)]->state &= ~kFreshBits;
    } else {
        const CtlListCell cell{column, rc->row};
        ED_ASSERT(list->ValidCell(cell), kSource, 633);
        if (list->ValidCell(cell)) list->Field(cell)->state &= ~kFreshBits;
    }
    FrameInvalidate(list->frame);
}

// The target is the row's index after the move, because it is taken out before it is put back. The
// selection stays with its row: moving 1 to 3 turns a selected 2 into 1, and moving 3 to 1 turns
// it into 3. No 17 is raised, and a header can be neither moved nor displaced.
void MoveRow(CtlListState* list, const CtlListMove* m) {
    ED_ASSERT(m != nullptr, kSource, 640);
    if (!m) return;
    const int32_t lowest = list->HasHeader() ? 1 : 0;
    const bool ok = m->from >= lowest && m->from < list->RowCount() && m->to >= lowest && m->to < list->RowCount();
    ED_ASSERT(ok, kSource, 641);
    if (!ok || m->from == m->to) return;
    CtlListRow* moving = list->rows[uint32_t(m->from)];
    list->rows.RemoveAt(uint32_t(m->from));
    list->rows.InsertAt(uint32_t(m->to), moving);
    int32_t& s = list->selected;
    if (s == m->from) s = m->to;
    else if (m->from < m->to && s > m->from && s <= m->to) --s;
    else if (m->to < m->from && s >= m->to && s < m->from) ++s;
    list->hover = CtlListCell{-1, -1};
    MarkAll(list);
    FrameInvalidate(list->frame);
}

// Passes a row on to the parent as code 10 or 16, with the point mapped from the list's
// coordinates to the parent's. Row -1 means the selected row; without one nothing is raised. The
// record lives on the stack, so a handler must copy what it wants to keep.
void Report(CtlListState* list, uint32_t code, const CtlListRowReport* in) {
    ED_ASSERT(in != nullptr, kSource, 650);
    if (!in) return;
    const int32_t row = in->row == -1 ? list->selected : in->row;
    if (row < 0 || row >= list->RowCount()) return;
    const FramePoint p = FrameMapPoint(list->frame, FramePoint{in->x, in->y}, FrameGetParent(list->frame));
    const CtlListRowReport out{row, in->reserved, p.x, p.y};
    FrameNotify(list->frame, code, reinterpret_cast<intptr_t>(&out), 0);
}

FramePoint ToParent(const CtlListState* list, FramePoint p) {
    return FrameMapPoint(list->frame, p, FrameGetParent(list->frame));
}

// Gives the point twice: in the parent's coordinates, and relative to the field's own position.
// The cell must be valid, as its field is read without a check.
CtlListFieldPointer FieldPointer(const CtlListState* list, CtlListCell cell, FramePoint p) {
    const CtlListField* f = list->Field(cell);
    const FramePoint q = ToParent(list, p);
    return CtlListFieldPointer{cell.row, cell.column, f->value, q.x, q.y, p.x - f->position.x, p.y - f->position.y};
}

// Hover tracking: 19 for the old field, 18 for the new one.
void Hover(CtlListState* list, CtlListCell now, FramePoint p) {
    const FrameId frame = list->frame;
    const CtlListCell old = list->hover;
    if (old.row == now.row && old.column == now.column) return;
    // Stored before the notifications, so that a mouse message handled inside them compares
    // against the new cell and does not raise the same pair again. The old cell is checked because
    // its row may have gone, and the new one after 19, whose handler may have changed the rows.
    list->hover = now;
    if (old.row >= 0 && list->ValidCell(old)) {
        const CtlListFieldPointer rec = FieldPointer(list, old, p);
        FrameNotify(frame, 19, reinterpret_cast<intptr_t>(&rec), 0);
        if (!FrameIsValid(frame)) return;
    }
    if (now.row >= 0 && list->ValidCell(now)) {
        const CtlListFieldPointer rec = FieldPointer(list, now, p);
        FrameNotify(frame, 18, reinterpret_cast<intptr_t>(&rec), 0);
    }
}

// The field under the mouse must itself be selectable, while Select judges the row by its first
// field. A press on a good field can therefore clear the selection when the first field is
// unselectable.
void Press(CtlListState* list, const FrameMouseMsg* mouse) {
    const FrameId frame = list->frame;
    const FramePoint p{mouse->x, mouse->y};
    const CtlListCell cell = HitTest(list, p);
    if (!list->ValidCell(cell) || !Selectable(list->Field(cell))) return;
    if (list->style & kCtlListStyleNoSelection) {
        // nothing is selected nor raised; the presses below still report
    } else {
        Select(list, cell.row, true);
        // The handler of 17 may have destroyed the list or removed the row, so both are tested
        // again and the field is fetched anew below.
        if (!FrameIsValid(frame) || !list->ValidCell(cell)) return;
    }
    const FramePoint q = ToParent(list, p);
    // A double click with button 0 raises 6 in place of 8, so a handler does not get both for the
    // same message.
    if (mouse->button == 0 && (mouse->doubleClick & 1)) {
        const CtlListActivate rec{cell.row, cell.column, q.x, q.y};
        FrameNotify(frame, 6, reinterpret_cast<intptr_t>(&rec), 0);
    } else if (mouse->pressed == 1) {
        const CtlListField* f = list->Field(cell);
        const CtlListPress rec{cell.row,
                               cell.column,
                               f->value,
                               q.x,
                               q.y,
                               p.x - f->position.x,
                               p.y - f->position.y,
                               list->ColumnWidth(cell.column),
                               f->pitch,
                               mouse->pressed,
                               mouse->modifiers};
        FrameNotify(frame, 8, reinterpret_cast<intptr_t>(&rec), 0);
    }
}

// Codes 28 and 30 move to the next selectable row and 29 and 31 to the previous one, stepping over
// unselectable rows. Without a selection the search starts at the first row below any header, or
// at the last row. At either end the selection stays where it is.
void Keys(CtlListState* list, const FrameKeyMsg* key) {
    int32_t next = list->selected;
    const int32_t lowest = list->HasHeader() ? 1 : 0;
    const int32_t count = list->RowCount();
    if (key->code == 28 || key->code == 30) {
        for (int32_t r = list->selected < 0 ? lowest : list->selected + 1; r < count; ++r)
            if (r >= lowest && RowSelectable(list, r)) {
                next = r;
                break;
            }
    } else if (key->code == 29 || key->code == 31) {
        for (int32_t r = list->selected < 0 ? count - 1 : list->selected - 1; r >= lowest; --r)
            if (RowSelectable(list, r)) {
                next = r;
                break;
            }
    }
    Select(list, next, true);
}

// The record describes the first field of the row under the mouse, whichever column was hit. Off
// the rows it is still sent, with row -1 and value 0, so the receiver can tell a drop on empty
// space.
void DragMessage(CtlListState* list, uint32_t code, const FrameDragMsg* drag) {
    if (!drag) return;
    const FramePoint p{drag->x, drag->y};
    const CtlListCell cell = HitTest(list, p);
    const FramePoint q = ToParent(list, p);
    CtlListRowPointer rec{-1, 0, q.x, q.y, 0, 0};
    if (cell.row >= 0 && list->ValidCell(CtlListCell{0, cell.row})) {
        const CtlListField* f0 = list->Field(CtlListCell{0, cell.row});
        rec.row = cell.row;
        rec.value = f0->value;
        rec.fieldX = p.x - f0->position.x;
        rec.fieldY = p.y - f0->position.y;
    }
    FrameNotify(list->frame, code, reinterpret_cast<intptr_t>(&rec), 0);
}

void BarNotice(CtlListState* list, const FrameNotifyRecord* n) {
    if (!n || n->sender != Bar(list)) return;
    // In a reversed list the bar runs against the row order, so each step changes sign.
    const int32_t d = list->Reversed() ? -1 : 1;
    int32_t to = list->firstRow;
    switch (n->code) {
    case 6: to = list->firstRow + d; break;
    case 7: to = list->firstRow - d; break;
    case 8: to = list->firstRow + d * (list->visible - 1); break;
    case 9: to = list->firstRow - d * (list->visible + 1); break;
    case 10:
        // The bar's position is counted from the other end in a reversed list: with 20 rows and 5
        // visible, position 0 means first row 15 and position 15 means first row 0.
        to = list->Reversed() ? list->RowCount() - list->visible - int32_t(n->wparam) : int32_t(n->wparam);
        break;
    default: return;
    }
    ScrollTo(list, to);
}

void TextReady(CtlListState* list, const FrTextReadyRecord* ready) {
    if (!ready || !ready->text) return;
    CtlListField* f = list->slots.Find(ready->slot);
    if (!f) return; // a text of a field that has gone or changed its text since
    ED_ASSERT(!f->Decoded(), kSource, 700);
    if (f->Decoded()) return;
    // The decoded text goes behind the source instead of replacing it, since Matches compares the
    // source and LanguageChanged decodes it again. The new text can change the field's size, so
    // its fresh bits go and the list is measured anew.
    f->shown = static_cast<int32_t>(CtlArrayAppendAfterSource(&f->text, ready->text));
    f->state &= ~kFreshBits;
    InvalidateRows(list->frame);
    FrameInvalidate(list->frame);
}

void LanguageChanged(CtlListState* list) {
    for (CtlListRow* r : list->rows)
        for (CtlListField* f : r->fields) {
            if (!f->HasText()) continue;
            // Cuts the text back to the source and its terminator, where StrLenW stops. GiveText
            // then takes a new slot, so an answer still on its way in the old language is dropped.
            f->text.Truncate(StrLenW(f->text.Data()) + 1);
            f->shown = -1;
            f->state &= ~kFreshBits;
            GiveText(list, f);
        }
    InvalidateRows(list->frame);
    FrameInvalidate(list->frame);
}

void Attach(const FrameMsg* msg, intptr_t wparam) {
    ED_ASSERT(CtlInstanceEmpty(msg), kSource, 100);
    if (!CtlInstanceEmpty(msg)) return;
    const FrameId frame = msg->frame;
    ED_ASSERT(!((msg->style & kCtlListStyleReversed) && (msg->style & kCtlListStyleHeader)), kSource, 101);
    CtlListState* list = nullptr;
    if (msg->style & kCtlListStyleOwnerDrawn) {
        void* block = MemAlloc(sizeof(CtlListOwnerDrawn), 0, kSource, 102);
        list = new (block) CtlListOwnerDrawn(frame, msg->style);
    } else {
        void* block = MemAlloc(sizeof(CtlListState), 0, kSource, 103);
        list = new (block) CtlListState(frame, msg->style);
    }
    *msg->instance = reinterpret_cast<uintptr_t>(list);
    FrameSetMouseFlags(frame, kFrameMouseWheel | kFrameMouseRight, 0);
    FrameSubscribe(frame, kFrameMsgLanguage);
    FrameCreate(frame, 0, kChildBar, &CtlScrollProc, 0, nullptr);
    FrameLayoutAdd(frame, kChildBar, (msg->style & kCtlListStyleBarAtX1) ? 0x900u : 0xA00u, 0xFFFFFFFFu);

    // The parameter points to a word that holds the creation record's address. If either is null
    // the list has one column of full width.
    const auto* create = wparam ? reinterpret_cast<const CtlListCreate*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
    const uint32_t columns = create ? create->columns : 1;
    ED_ASSERT(columns >= 1, kSource, 110);
    float left = 1.0f;
    // The shares cover all columns but the last, which gets what is left: shares of 0.5 and 0.3
    // for three columns give it 0.2. Each share is held between 0 and the remainder, so the widths
    // cannot add up to more than 1.
    for (uint32_t i = 0; i + 1 < std::max(columns, 1u); ++i) {
        float share = create->shares ? create->shares[i] : 0.0f;
        ED_ASSERT(share > -1.1920929e-7f && share <= left, kSource, 111);
        share = std::clamp(share, 0.0f, left);
        list->widths.Add(share);
        left -= share;
    }
    list->widths.Add(left);
    if (msg->style & kCtlListStyleHeader) {
        ED_ASSERT(create != nullptr && create->header != nullptr, kSource, 112);
        Array<CtlListFieldDef> header;
        for (int32_t i = 0; i < list->Columns(); ++i) {
            CtlListFieldDef def{};
            if (create && create->header) def = create->header[i];
            def.row = 0;
            // Every header field is made unselectable, whatever the caller asked for, so that
            // RowSelectable refuses the header row. The array is a copy, and the caller's
            // definitions are not changed.
            def.mask = (def.mask | kCtlListMaskKind | kCtlListMaskRow);
            def.kind |= kCtlListKindUnselectable;
            header.Add(def);
        }
        InsertRow(list, header.Data());
    }
    ComputeRowsPerPage(list);
}

void Detach(const FrameMsg* msg) {
    auto* list = ListOf(msg);
    if (!list) return;
    list->~CtlListState();
    MemFree(list);
    *msg->instance = 0;
}

// The control messages; returns false when the list died meanwhile.
bool Control(const FrameMsg* msg, CtlListState* list, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case 70: InsertRow(list, reinterpret_cast<const CtlListFieldDef*>(wparam)); break;
    case 71: RemoveAll(list); break;
    case 72: RemoveRow(list, static_cast<int32_t>(wparam)); break;
    case 73: Mark(list, reinterpret_cast<const CtlListRowColumn*>(wparam)); break;
    case 74: Find(list, reinterpret_cast<CtlListFieldDef*>(wparam)); break;
    case 75: {
        auto* hit = reinterpret_cast<CtlListHit*>(wparam);
        ED_ASSERT(hit != nullptr, kSource, 660);
        if (!hit) break;
        const CtlListCell c = HitTest(list, FramePoint{hit->x, hit->y});
        hit->row = c.row;
        hit->column = c.column;
        break;
    }
    case 76: Read(list, reinterpret_cast<CtlListFieldDef*>(wparam)); break;
    case 77:
    case 79:
    case 80:
        // These three return their number through the pointer in lparam: the row count for 77, the
        // first row for 79 and the selected row, or -1, for 80.
        ED_ASSERT(lparam != 0, kSource, 670);
        if (!lparam) break;
        *reinterpret_cast<int32_t*>(lparam) =
            msg->code == 77 ? list->RowCount() : msg->code == 79 ? list->firstRow : list->selected;
        break;
    case 81: Report(list, 10, reinterpret_cast<const CtlListRowReport*>(wparam)); break;
    case 83: Report(list, 16, reinterpret_cast<const CtlListRowReport*>(wparam)); break;
    case 82: MoveRow(list, reinterpret_cast<const CtlListMove*>(wparam)); break;
    case 84: {
        // The list keeps its own duplicate of the image list, so the caller keeps ownership of the
        // handle it passed. The duplicate is closed here on replacement and in the destructor.
        // Passing None just removes the images.
        if (list->images != HFrameImageList::None) FrameImageListClose(list->images);
        list->images = HFrameImageList::None;
        const auto next = static_cast<HFrameImageList>(static_cast<uintptr_t>(wparam));
        if (next != HFrameImageList::None)
            list->images = static_cast<HFrameImageList>(reinterpret_cast<uintptr_t>(
                HandleDuplicate(reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(next)))));
        MarkAll(list);
        FrameInvalidate(frame);
        break;
    }
    case 85: SetField(list, reinterpret_cast<const CtlListFieldDef*>(wparam)); break;
    case 86:
        ED_ASSERT(wparam >= 0 && wparam < list->RowCount(), kSource, 680);
        // The range is tested on the full wparam before it is narrowed, so a large value cannot
        // wrap round to a valid row.
        if (wparam >= 0 && wparam < list->RowCount()) ScrollTo(list, static_cast<int32_t>(wparam));
        break;
    case 87: {
        const FrameId bar = Bar(list);
        ED_ASSERT(bar != 0, kSource, 690);
        if (bar && wparam) FramePushProc(bar, reinterpret_cast<FrameProc>(wparam), 0);
        break;
    }
    case 88:
        ED_ASSERT(wparam >= -1 && wparam < list->RowCount(), kSource, 695);
        // Selects without raising 17, so a handler of 17 can use this message without calling
        // itself again.
        if (wparam >= -1 && wparam < list->RowCount()) Select(list, static_cast<int32_t>(wparam), false);
        break;
    case 89:
    case 90:
    case 91: FrameAddTextFromRecord(frame, reinterpret_cast<const FrameTextDrawRecord*>(wparam)); return true;
    default: break;
    }
    return FrameIsValid(frame) != 0;
}

} // namespace

void CtlListField::ReleaseModels() {
    // The handles are closed and then dropped from the array, so a second call closes nothing
    // twice.
    for (HGrModel m : models) GrModelClose(m);
    models.Truncate(0);
}

CtlListState::CtlListState(FrameId f, uint32_t s) : frame(f), style(s) {
    rows.SetStep(16);
    widths.SetStep(64);
    // The table links fields through their link member, whose offset it needs here. Adding a field
    // therefore takes no node of its own, but a field can be in the table once at most, which is
    // why GiveText removes it first.
    slots.Init(static_cast<uint32_t>(offsetof(CtlListField, link)), 8);
    slots.SetLimit(0x10000);
}

CtlListState::~CtlListState() {
    DestroyAll(this);
    if (images != HFrameImageList::None) FrameImageListClose(images);
    images = HFrameImageList::None;
}

// Traits, attach and detach are answered before the state is looked up, since there may be none
// yet. Without a state, other messages go to the default procedure. With one, most are handled
// here and then passed on to it as well, provided the frame still exists: handlers called on the
// way may have destroyed it, and list must not be used after that.
intptr_t CtlListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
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
    CtlListState* list = ListOf(msg);
    if (!list) return FrameDefaultProc(msg, wparam, lparam);
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgDrawContent:
        if (wparam) Draw(list, reinterpret_cast<const FrameDrawRecord*>(wparam));
        break;
    case kFrameMsgCreated: {
        const CtlListMetrics m = Metrics(frame);
        if (!FrameIsValid(frame)) return 0;
        if (m.scrollBarProc)
            if (const FrameId bar = Bar(list)) FramePushProc(bar, m.scrollBarProc, 0);
        break;
    }
    case kFrameMsgKeyDown:
        if (wparam) Keys(list, reinterpret_cast<const FrameKeyMsg*>(wparam));
        break;
    case kFrameMsgMouseDown:
        if (wparam) Press(list, reinterpret_cast<const FrameMouseMsg*>(wparam));
        break;
    case kFrameMsgMouseHover:
        // Ends the hover. The 19 raised for the old field is built from the point 0, 0 and not
        // from where the mouse was.
        if (wparam == 0) Hover(list, CtlListCell{-1, -1}, FramePoint{0, 0});
        break;
    case kFrameMsgDragEnd: DragMessage(list, 12, reinterpret_cast<const FrameDragMsg*>(wparam)); break;
    case kFrameMsgDragMove: DragMessage(list, 13, reinterpret_cast<const FrameDragMsg*>(wparam)); break;
    case kFrameMsgDrop: DragMessage(list, 14, reinterpret_cast<const FrameDragMsg*>(wparam)); break;
    case kFrameMsgDragOver: DragMessage(list, 15, reinterpret_cast<const FrameDragMsg*>(wparam)); break;
    case kFrameMsgMouseMove: {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (mouse && mouse->pressed == 0) {
            const FramePoint p{mouse->x, mouse->y};
            Hover(list, HitTest(list, p), p);
        }
        break;
    }
    case kFrameMsgMouseUp: {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (mouse && list->selected >= 0 && (mouse->button == 0 || mouse->button == 2)) {
            // Reports the selected row, whatever row the mouse is over, by sending the list its
            // own message: 81 for button 0 and 83 for button 2. Report turns them into 10 and 16.
            const CtlListRowReport rec{list->selected, 0, mouse->x, mouse->y};
            FrameSend(frame, mouse->button == 0 ? 81 : 83, reinterpret_cast<intptr_t>(&rec), 0);
        }
        break;
    }
    case kFrameMsgWheel: {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (!mouse) break;
        const int32_t d = list->Reversed() ? -1 : 1;
        // For the wheel, button holds a signed amount: above 0 scrolls one row towards the start,
        // anything else one row on, and a reversed list swaps the two.
        ScrollTo(list, static_cast<int32_t>(mouse->button) > 0 ? list->firstRow - d : list->firstRow + d);
        break;
    }
    case kFrameMsgChildNotify: BarNotice(list, reinterpret_cast<const FrameNotifyRecord*>(wparam)); break;
    case kFrameMsgLayout:
        if (wparam) Layout(list, reinterpret_cast<const FrameLayoutRecord*>(wparam));
        break;
    case kFrameMsgSizeQuery:
        if (wparam) SizeQuery(list, reinterpret_cast<FrameSizeQuery*>(wparam));
        break;
    case kFrameMsgTextStyle:
        MarkAll(list);
        FrameInvalidateLayout(frame);
        FrameInvalidateSize(frame);
        FrameInvalidate(frame);
        break;
    case kFrameMsgTextReady: TextReady(list, reinterpret_cast<const FrTextReadyRecord*>(wparam)); break;
    case kFrameMsgLanguage: LanguageChanged(list); break;
    default:
        // Message 78 is left to the default procedure. From 89 on the result is 1 and the default
        // procedure is not called; the others continue to it below.
        if (msg->code >= 70 && msg->code <= 91 && msg->code != 78) {
            if (!Control(msg, list, wparam, lparam)) return 0;
            if (msg->code >= 89) return 1;
        }
        break;
    }
    if (!FrameIsValid(frame)) return 0;
    return FrameDefaultProc(msg, wparam, lparam);
}

// Looks at the next number without using it up; the next GiveText in any list takes it.
uint32_t CtlListNextSlot() { return g_nextSlot; }
