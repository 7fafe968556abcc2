// CtlListDraw: the list control's measuring, size query, layout, hit test and draw pass.
#include "Engine/Controls/CtlListInternal.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

#include <algorithm>
#include <cmath>

namespace ctllist {

namespace {

const char kSource[] = "CtlListDraw";

// Absorbs float rounding when rows are summed against a height, so rows that fill it exactly still
// count as fitting.
constexpr float kFitSlack = 0.00001f;
// Looser than the page-count slack: the draw pass accepts a row that overruns the content height
// by up to a quarter unit.
constexpr float kVisibleSlack = 0.25f;
constexpr Color32 kPlaceholderColour = 0xFF000000u;

FrameId Bar(const CtlListState* list) { return FrameGetChild(list->frame, 0); }

// barWidth must be set before the call, because the bar takes width but no height. With a client
// 200 wide, margins of 4 and 4, three columns with a gap of 2 and a bar of 16, content.w is 200 -
// 8 - 6 - 16 = 170.
void ContentSize(CtlListState* list) {
    const CtlListMetrics& m = list->metrics;
    list->content.w = list->client.w - m.x1 - m.x2 - float(list->Columns()) * m.columnGap - list->barWidth;
    list->content.h = list->client.h - m.y1 - m.y2;
}

// Positions row r at offset s (and, when drawing, draws its fields there).
void PositionRow(CtlListState* list, int32_t r, float s, bool draw) {
    const CtlListMetrics& m = list->metrics;
    CtlListRow* row = list->rows[uint32_t(r)];
    const float h = list->RowHeight(r);
    float x = m.x1 + ((list->style & kCtlListStyleBarAtX1) ? list->barWidth : 0.0f);
    // y grows upward and s is the distance already used by earlier rows, so the normal order
    // subtracts from the top. With content.h 100, y1 5 and h 20, s = 0 gives y 85 and s = 22 gives
    // 63. Reversed lists count s up from the bottom margin.
    const float y = list->Reversed() ? s + m.y1 : list->content.h - s - h + m.y1;
    // The stamp tells Draw which previously drawn rows are still visible, so it is written even
    // when the fields are not redrawn.
    row->pass = list->pass;
    for (uint32_t i = 0; i < row->fields.Count(); ++i) {
        CtlListField* f = row->fields[i];
        FramePoint p{0, 0};
        FrameSnapPointToPixel(&p, FramePoint{x, y});
        f->position = p;
        const float w = list->ColumnWidth(int32_t(i));
        // x advances by the unsnapped width, so pixel rounding does not add up from column to
        // column.
        x += w + m.columnGap;
        if (!draw) continue;
        f->ReleaseModels();
        // The field is drawn in its own coordinates from 0,0; the translation below then moves its
        // models to the snapped position.
        list->DrawField(CtlListCell{int32_t(i), r}, FrameRect{0, 0, w, h}, p, &f->models);
        if (!FrameIsValid(list->frame)) return;
        GrTransLoadIdentity(GrStackObject);
        GrTransTranslate(GrStackObject, Vector3{p.x, p.y, 0.0f});
        for (HGrModel model : f->models) GrModelSetTransform(model, 0);
    }
}

// The header row counts among the visible rows when it fits the content height.
bool HeaderCounts(CtlListState* list) {
    if (!list->HasHeader() || list->RowCount() == 0) return false;
    MeasureRow(list, 0);
    return list->RowHeight(0) <= list->content.h + kVisibleSlack;
}

} // namespace

// Handlers run during the send and may destroy the frame, so callers check FrameIsValid before
// going on. Without an answer the margins and gaps stay zero.
CtlListMetrics Metrics(FrameId frame) {
    CtlListMetrics m{};
    FrameSend(frame, 78, 0, reinterpret_cast<intptr_t>(&m));
    return m;
}

// Changes state bits and nothing else; the stored sizes stay as they are until MeasureRow next
// visits the row.
void MarkAll(CtlListState* list) {
    for (CtlListRow* r : list->rows)
        for (CtlListField* f : r->fields) f->state &= ~kFreshBits;
}

void MarkRow(CtlListState* list, int32_t row) {
    if (row < 0 || row >= list->RowCount()) return;
    for (CtlListField* f : list->rows[uint32_t(row)]->fields) f->state &= ~kFreshBits;
}

// Measures the fields whose kMeasured bit is clear, then gives the whole row the height of its
// tallest field. The bit has to be cleared when text or column width changes, or the old size is
// used again.
void MeasureRow(CtlListState* list, int32_t row) {
    CtlListRow* r = list->rows[uint32_t(row)];
    float h = 0;
    for (uint32_t i = 0; i < r->fields.Count(); ++i) {
        CtlListField* f = r->fields[i];
        if (!(f->state & kMeasured)) {
            const FrameSize avail{std::max(0.0f, list->ColumnWidth(int32_t(i))), std::max(0.0f, list->content.h)};
            const FrameSize size = list->MeasureField(CtlListCell{int32_t(i), row}, avail);
            f->size.w = size.w;
            // The field's own height is kept apart from size.h, which is overwritten with the row
            // height below. With naturals 12 and 20 the row is 20 high; if the second is measured
            // again as 14, the row can shrink to 14.
            f->natural = size.h;
            f->state |= kMeasured;
        }
        h = std::max(h, f->natural);
    }
    // The pitch is what HitTest uses, so a point in the gap beside a row still hits that row. Row
    // 0 carries no gap.
    const float pitch = h + (row != 0 ? list->metrics.rowGap : 0.0f);
    for (CtlListField* f : r->fields) {
        f->size.h = h;
        f->pitch = pitch;
    }
}

// Counts whole rows backwards from the last one, because the page size must tell how far the list
// can scroll until its end fills the view. With content 100, rows of 20, a gap of 5, no header and
// ten rows seen from the first, four rows of 25 fit.
void ComputeRowsPerPage(CtlListState* list) {
    float total = 0;
    const int32_t lowest = list->Lowest();
    if (lowest && list->RowCount() > 0) {
        MeasureRow(list, 0);
        total = list->RowHeight(0);
    }
    int32_t count = 0;
    const int32_t first = list->firstRow + lowest;
    for (int32_t r = list->RowCount() - 1; r >= lowest; --r) {
        MeasureRow(list, r);
        const float add = list->RowHeight(r) + (r != first ? list->metrics.rowGap : 0.0f);
        if (total + add > list->content.h + kFitSlack) break;
        total += add;
        ++count;
    }
    // At least one, so a last row taller than the content can still be scrolled to.
    list->rowsPerPage = std::max(count, 1);
    // On the scroll bar, message 77 sets the page size and 78 the position; they are not the
    // list's own messages of the same numbers.
    if (const FrameId bar = Bar(list)) FrameSend(bar, 77, list->rowsPerPage, 0);
}

void SetBarPosition(CtlListState* list) {
    const FrameId bar = Bar(list);
    if (!bar) return;
    // A reversed list runs against the bar. Without a header, 50 rows and a page of 10 give
    // position 40 for first row 0, and 0 for first row 40.
    const int32_t p =
        list->Reversed() ? std::max(0, list->RowCount() - list->rowsPerPage - list->firstRow) : list->firstRow;
    FrameSend(bar, 78, p, 0);
}

void ScrollTo(CtlListState* list, int32_t n) {
    // The header does not scroll, so it is taken off the range: 50 rows with one header row and a
    // page of 10 allow first rows 0 to 39.
    const int32_t largest = std::max(0, list->RowCount() - list->rowsPerPage - list->Lowest());
    n = std::clamp(n, 0, largest);
    if (n == list->firstRow) return;
    list->firstRow = n;
    // With no visible rows HitTest finds no scrolled row until the next draw pass has placed them
    // at the new offset.
    list->visible = 0;
    FrameInvalidate(list->frame);
    SetBarPosition(list);
}

// Draw follows the pointers in the drawn list, so a row has to be taken out here before it is
// deleted. Order does not matter there, hence the swap removal.
void ForgetRow(CtlListState* list, CtlListRow* row) {
    for (uint32_t i = 0; i < list->drawn.Count(); ++i)
        if (list->drawn[i] == row) {
            list->drawn.RemoveAtSwap(i);
            return;
        }
}

// Works in two steps: the page is computed as if there were no bar, the bar is shown or hidden on
// that result, and if shown the content is narrowed and the page computed again.
void Layout(CtlListState* list, const FrameLayoutRecord* lr) {
    const FrameId frame = list->frame;
    const FrameSize client{lr->clientWidth, lr->clientHeight};
    bool marked = false;
    if (client.w != list->client.w || client.h != list->client.h) {
        MarkAll(list);
        marked = true;
    }
    list->client = client;
    const float before = list->content.w;
    list->metrics = Metrics(frame);
    if (!FrameIsValid(frame)) return;
    list->barWidth = 0;
    ContentSize(list);
    ComputeRowsPerPage(list);
    const FrameId bar = Bar(list);
    // CtlScrollCanScroll has to come after ComputeRowsPerPage, which has just sent the bar its new
    // page size.
    const bool show = bar && ((list->style & kCtlListStyleAlwaysBar) || CtlScrollCanScroll(bar));
    if (bar) FrameShow(bar, show ? 1 : 0);
    if (!FrameIsValid(frame)) return;
    if (show) {
        list->barWidth = FrameCalcSize(bar, client).w + FrameGetFontHeight(frame) / 4.0f;
        ContentSize(list);
        ComputeRowsPerPage(list);
    }
    // The client kept its size but the content width moved, for instance because the bar appeared,
    // so the cached measurements belong to the old column widths.
    if (list->content.w != before && !marked) {
        MarkAll(list);
        marked = true;
        ComputeRowsPerPage(list);
    }
    // Clamps the first row to the new page: with 50 rows and no header, first row 40 drops to 30
    // when the page grows from 10 to 20. ScrollTo returns early when nothing moves, so the bar is
    // told separately.
    ScrollTo(list, list->firstRow);
    SetBarPosition(list);
    if (marked) FrameInvalidate(frame);
}

// Measures the fields directly and stores nothing in them, since the offered size may differ from
// the laid-out one. The answer covers the leading rows that fit whole and the widest of those,
// plus margins and gaps.
void SizeQuery(CtlListState* list, FrameSizeQuery* q) {
    const FrameId frame = list->frame;
    if (!q->answer) return;
    const CtlListMetrics m = Metrics(frame);
    if (!FrameIsValid(frame)) return;
    const float gaps = float(std::max(list->Columns() - 1, 0)) * m.columnGap;
    const float width = std::max(0.0f, q->availableWidth - m.x1 - m.x2 - gaps);
    const float limit = q->availableHeight - m.y1 - m.y2;
    const int32_t first = list->firstRow + list->Lowest();
    float total = 0, widest = 0;
    for (int32_t r = 0; r < list->RowCount(); ++r) {
        const CtlListRow* row = list->rows[uint32_t(r)];
        float w = 0, h = 0;
        for (uint32_t i = 0; i < row->fields.Count(); ++i) {
            const FrameSize avail{width * list->widths[i], std::max(0.0f, limit)};
            const FrameSize size = list->MeasureField(CtlListCell{int32_t(i), r}, avail);
            if (!FrameIsValid(frame)) return;
            w += size.w;
            h = std::max(h, size.h);
        }
        if (r != first) h += m.rowGap;
        // With a limit of 100, rows of 30, a gap of 5 and first = 0, the totals are 30, 65 and
        // 100, so three rows are accepted.
        if (total + h > limit + kFitSlack) break;
        total += h;
        widest = std::max(widest, w);
    }
    *q->answer = FrameSize{widest + m.x1 + m.x2 + gaps, total + m.y1 + m.y2};
}

void Draw(CtlListState* list, const FrameDrawRecord* d) {
    const FrameId frame = list->frame;
    list->metrics = Metrics(frame);
    if (!FrameIsValid(frame)) return;
    const CtlListMetrics& m = list->metrics;
    if (std::fabs(list->content.h + m.y1 + m.y2 - d->clientHeight) > 0.001f) {
        // Drawn before a layout pass saw this size: the rows fit the client drawn now.
        list->client = FrameSize{d->clientWidth, d->clientHeight};
        ContentSize(list);
    }
    const int32_t lowest = list->Lowest();
    const int32_t count = list->RowCount();
    // The visible count: the header (when it fits), then the rows from the first row on.
    float total = 0;
    const bool header = HeaderCounts(list);
    if (header) total = list->RowHeight(0);
    int32_t scrolled = 0;
    const int32_t first = list->firstRow + lowest;
    for (int32_t r = first; r < count; ++r) {
        MeasureRow(list, r);
        const float add = list->RowHeight(r) + (r != first ? m.rowGap : 0.0f);
        if (total + add > list->content.h + kVisibleSlack) break;
        total += add;
        ++scrolled;
    }
    // HitTest relies on this number and on the positions set below, so both describe the same
    // pass.
    list->visible = scrolled + (header ? 1 : 0);
    // Without this layer bit the rows are still counted and placed, but their models are left
    // alone.
    const bool fields = (d->layerMask & 0x40) != 0;
    ++list->pass;
    float s = 0;
    if (lowest && count > 0) {
        PositionRow(list, 0, 0, fields);
        if (!FrameIsValid(frame)) return;
        s = list->RowHeight(0);
    }
    for (int32_t i = 0; i < scrolled; ++i) {
        const int32_t r = first + i;
        if (i > 0) s += m.rowGap;
        PositionRow(list, r, s, fields);
        if (!FrameIsValid(frame)) return;
        s += list->RowHeight(r);
    }
    if (fields) {
        // Rows that left the visible range give their models back at once.
        for (CtlListRow* row : list->drawn) {
            if (row->pass == list->pass) continue;
            for (CtlListField* f : row->fields) f->ReleaseModels();
        }
        list->drawn.Truncate(0);
        if (lowest && count > 0) list->drawn.Add(list->rows[0]);
        for (int32_t i = 0; i < scrolled; ++i) list->drawn.Add(list->rows[uint32_t(first + i)]);
    }
    const int32_t sel = list->selected;
    if ((d->layerMask & 0x10) && sel >= first && sel < first + scrolled) {
        const CtlListField* f0 = list->rows[uint32_t(sel)]->fields[0];
        const FrameRect r{f0->position.x, f0->position.y, f0->position.x + list->content.w,
                          f0->position.y + list->RowHeight(sel)};
        FrameDrawElement(frame, 1, 0, r, 4, nullptr);
    }
}

// Uses the positions and visible count left by the last draw pass. The result is built as {column,
// row}, the reverse of the order in CtlListHit.
CtlListCell HitTest(CtlListState* list, FramePoint p) {
    const FrameId frame = list->frame;
    // firstRow + visible is one past the last drawn row, header counted or not. With first row 5
    // and 5 visible, dropping from 10 rows to 9 fails the test.
    if (list->RowCount() < list->firstRow + list->visible) {
        // The rows changed since the last draw pass: nothing is under the point until the
        // next one places them again.
        Array<char> ids;
        for (FrameId f = frame; f != 0; f = FrameGetParent(f)) StrAppendPrintfA(ids, ",%d", int32_t(FrameGetChildId(f)));
        LogPrintfA(2, "Field out of bounds %s", ids.Count() ? ids.Data() : "");
        return CtlListCell{-1, -1};
    }
    auto inRow = [&](int32_t r) -> int32_t {
        const CtlListRow* row = list->rows[uint32_t(r)];
        for (uint32_t i = 0; i < row->fields.Count(); ++i) {
            const CtlListField* f = row->fields[i];
            const float w = list->ColumnWidth(int32_t(i));
            // Half-open ranges give a shared edge to one field. The width leaves out the column
            // gap, so a point between two columns hits nothing.
            if (p.x >= f->position.x && p.x < f->position.x + w && p.y >= f->position.y &&
                p.y < f->position.y + f->pitch)
                return int32_t(i);
        }
        return -1;
    };
    const int32_t lowest = list->Lowest();
    int32_t scrolled = list->visible;
    if (lowest && list->RowCount() > 0) {
        // The header goes first because the pitch of the first scrolled row can reach over the
        // header's edge by one row gap.
        const int32_t c = inRow(0);
        if (c >= 0) return CtlListCell{c, 0};
        if (HeaderCounts(list)) scrolled = std::max(0, scrolled - 1);
    }
    for (int32_t i = 0; i < scrolled; ++i) {
        const int32_t r = list->firstRow + lowest + i;
        if (r >= list->RowCount()) break;
        const int32_t c = inRow(r);
        if (c >= 0) return CtlListCell{c, r};
    }
    return CtlListCell{-1, -1};
}

} // namespace ctllist

using namespace ctllist;

FrameSize CtlListState::MeasureField(CtlListCell cell, FrameSize available) {
    ED_ASSERT(ValidCell(cell), kSource, 100);
    if (!ValidCell(cell)) return FrameSize{0, 0};
    const CtlListField* f = Field(cell);
    const wchar_t* text = f->Shown();
    // A field without text is 3 high, which leaves room for the one-unit line DrawField puts
    // there.
    if (!text) return FrameSize{0, 3};
    const float F = FrameGetFontHeight(frame);
    // An icon takes a square one font height wide, and the text starts after the icons.
    const float indent = float(f->iconCount) * F;
    FrameSize size{0, 0};
    if (*text) {
        FramePoint pen{indent, 0};
        FrTextLayoutRecord rec{kFrameTextLayoutContinue, nullptr, nullptr, nullptr, &pen};
        FrameTextArgs a{};
        a.rect = FrameRect{0, 0, available.w, available.h};
        a.layoutFlags = (f->kind & kCtlListKindSingleLine) ? uint32_t{kFrameTextSingleLine} : 0u;
        a.style = -1;
        a.maxChars = 0xFFFFFFFFu;
        a.record = &rec;
        size = FrameMeasureText(frame, text, &a);
    }
    // Never narrower than the icons or lower than one font height: an empty text with two icons at
    // height 12 measures 24 by 12.
    size.w = std::max(size.w, indent);
    size.h = std::max(size.h, F);
    return size;
}

void CtlListState::DrawField(CtlListCell cell, FrameRect rect, FramePoint, Array<HGrModel>* models) {
    ED_ASSERT(ValidCell(cell), kSource, 110);
    if (!ValidCell(cell)) return;
    const CtlListField* f = Field(cell);
    // Existing models are handed to the frame again instead of being rebuilt; a caller that wants
    // fresh content releases them first, as PositionRow does.
    if (models->Count() != 0) {
        FrameAddModels(frame, models->Count(), models->Data(), 6);
        return;
    }
    const wchar_t* text = f->Shown();
    if (!text) {
        const Color32 colour = kPlaceholderColour;
        HGrMaterial material = GrMaterialCreateSolid(&colour, 0x3E0, 0);
        HGrModel line = HGrModel::None;
        FrameAddImage(frame, FrameRect{rect.x1, rect.y1 + 1, rect.x2, rect.y1 + 2}, material, FramePoint{0, 0},
                      FramePoint{1, 1}, 6, &line);
        GrMaterialClose(material);
        if (line != HGrModel::None) models->Add(line);
        return;
    }
    const float F = FrameGetFontHeight(frame);
    const uint32_t flags = (f->kind & kCtlListKindSingleLine) ? uint32_t{kFrameTextSingleLine} : 0u;
    Array<FrTextLineRecord> lines;
    FramePoint pen{float(f->iconCount) * F, 0};
    FrTextLayoutRecord rec{kFrameTextLayoutContinue | kFrameTextLayoutLines, nullptr, nullptr, &lines, &pen};
    if (*text) {
        // A field with its own colour is drawn directly; the others go through a text request the
        // frame's procedures can answer. The selected row's code takes precedence over the
        // unselectable one.
        if (f->mask & kCtlListMaskColour) {
            FrameTextArgs a{};
            a.rect = rect;
            a.layoutFlags = f->format | flags;
            a.style = -1;
            a.color = f->colour;
            a.maxChars = 0xFFFFFFFFu;
            a.record = &rec;
            FrameAddText(frame, text, &a, models, 6);
        } else {
            const uint32_t code = cell.row == selected ? 91u : (f->kind & kCtlListKindUnselectable) ? 90u : 89u;
            FrameSendTextRecord(frame, code, text, 0xFFFFFFFFu, rect, flags, -1, 0, &rec, models);
            if (!FrameIsValid(frame) || !ValidCell(cell)) return;
        }
    }
    if (images == HFrameImageList::None || f->iconCount == 0) return;
    // Icons stand on the first line's lower edge, or at the top of the field without a line.
    const float y = lines.Count() ? std::min(lines[0].y1, lines[0].y2) : rect.y2 - F;
    const uint32_t* icons = f->Icons();
    for (uint32_t i = 0; i < f->iconCount; ++i) {
        const float x = rect.x1 + float(i) * F;
        // Icons are not cut: in a field 40 wide at height 12, three end at 36, and the fourth
        // would end at 48, so the loop stops.
        if (x + F > rect.x2) break;
        HGrModel m = HGrModel::None;
        FrameAddImageListCell(frame, FrameRect{x, y, x + F, y + F}, images, icons[i], 6, &m);
        if (m != HGrModel::None) models->Add(m);
    }
}

// The record lives on the stack, so the parent has to add its models during the notification. rect
// is in field coordinates; PositionRow applies the translation afterwards.
void CtlListOwnerDrawn::DrawField(CtlListCell cell, FrameRect rect, FramePoint position, Array<HGrModel>* models) {
    CtlListDrawField rec{cell.row, cell.column, rect, position, models};
    FrameNotify(frame, 9, reinterpret_cast<intptr_t>(&rec), 0);
}

FrameSize CtlListOwnerDrawn::MeasureField(CtlListCell cell, FrameSize available) {
    // Stays 0 by 0 if the parent writes nothing; the row then takes its height from its other
    // fields.
    FrameSize size{0, 0};
    CtlListMeasureField rec{cell.row, cell.column, available, &size};
    FrameNotify(frame, 11, reinterpret_cast<intptr_t>(&rec), 0);
    return size;
}
