// CtlListInternal: the list control's objects, shared by the list's message handling (CtlList)
// and its measuring, layout and drawing (CtlListDraw). Controls only.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Engine/Controls/CtlList.h"

#include <cstdint>

// One field: a single zero-filled allocation holding the object, then its icon indices, then
// the caller data.
struct CtlListField {
    FramePoint position{0, 0};
    FrameSize size{0, 0};
    float natural = 0; // the height the field measured itself (size.h is its row's height)
    float pitch = 0;
    uint32_t state = 0; // bit 1: measured
    Array<HGrModel> models;
    uint32_t kind = 0;
    uint32_t value = 0;
    Color32 colour = 0;
    uint32_t format = 0;
    uint32_t mask = 0;
    uint32_t slot = 0;
    Array<wchar_t> text; // the coded text with its terminator, then the decoded text
    int32_t shown = -1;  // where the decoded text starts; -1 while not decoded
    uint32_t dataSize = 0;
    uint8_t* data = nullptr;
    uint32_t iconCount = 0;
    HashLink link; // in the list's table of slots

    CtlListField() {
        models.SetStep(64);
        text.SetStep(128);
    }
    uint32_t* Icons() { return reinterpret_cast<uint32_t*>(this + 1); }
    const uint32_t* Icons() const { return reinterpret_cast<const uint32_t*>(this + 1); }
    bool HasText() const { return text.Count() != 0; }
    bool Decoded() const { return shown >= 0; }
    // The text to measure and draw: the decoded one, an empty one for a field without text,
    // null while a text waits to be decoded.
    const wchar_t* Shown() const {
        if (!HasText()) return L"";
        return shown >= 0 ? text.Data() + shown : nullptr;
    }
    void ReleaseModels();
};

struct CtlListRow {
    CtlListRow() { fields.SetStep(64); }
    Array<CtlListField*> fields;
    uint32_t pass = 0; // the draw pass that last drew it
};

using CtlListSlotTable = Hash<CtlListField, HashByMember<CtlListField, uint32_t, &CtlListField::slot>>;

// The list object. Its virtual operations draw and measure one field; the owner-drawn table
// (style 0x20000) hands both to the parent.
class CtlListState {
public:
    explicit CtlListState(FrameId f, uint32_t s);
    virtual void DrawField(CtlListCell cell, struct FrameRect rect, FramePoint position, Array<HGrModel>* models);
    virtual FrameSize MeasureField(CtlListCell cell, FrameSize available);
    virtual ~CtlListState();

    FrameSize client{0, 0};
    FrameSize content{0, 0};
    HFrameImageList images = HFrameImageList::None;
    int32_t rowsPerPage = 1;
    int32_t firstRow = 0;
    Array<CtlListRow*> rows;
    float barWidth = 0;
    int32_t selected = -1;
    CtlListCell hover{-1, -1};
    int32_t visible = 0;
    Array<float> widths;
    FrameId frame;
    uint32_t style;
    CtlListSlotTable slots;
    CtlListMetrics metrics{};
    Array<CtlListRow*> drawn; // rows holding models from the last draw pass
    uint32_t pass = 0;

    int32_t RowCount() const { return static_cast<int32_t>(rows.Count()); }
    int32_t Columns() const { return static_cast<int32_t>(widths.Count()); }
    bool HasHeader() const { return (style & kCtlListStyleHeader) != 0; }
    bool Reversed() const { return (style & kCtlListStyleReversed) != 0; }
    bool ValidCell(CtlListCell c) const {
        return c.row >= 0 && c.row < RowCount() && c.column >= 0 &&
               c.column < static_cast<int32_t>(rows[uint32_t(c.row)]->fields.Count());
    }
    CtlListField* Field(CtlListCell c) const { return rows[uint32_t(c.row)]->fields[uint32_t(c.column)]; }
    float ColumnWidth(int32_t column) const { return widths[uint32_t(column)] * content.w; }
    int32_t Lowest() const { return HasHeader() ? 1 : 0; }
    float RowHeight(int32_t row) const {
        const CtlListRow* r = rows[uint32_t(row)];
        return r->fields.Count() ? r->fields[0]->size.h : 0.0f;
    }
};

class CtlListOwnerDrawn final : public CtlListState {
public:
    using CtlListState::CtlListState;
    void DrawField(CtlListCell cell, struct FrameRect rect, FramePoint position, Array<HGrModel>* models) override;
    FrameSize MeasureField(CtlListCell cell, FrameSize available) override;
};

namespace ctllist {

inline constexpr uint32_t kMeasured = 0x2;
inline constexpr uint32_t kFreshBits = 0x3; // cleared to measure and draw anew

CtlListMetrics Metrics(FrameId frame);
// Marks every field (or the fields of one row) for measuring and drawing again.
void MarkAll(CtlListState* list);
void MarkRow(CtlListState* list, int32_t row);
// Row measuring, rows per page, scroll-to and the message handlers of the layout and drawing.
void MeasureRow(CtlListState* list, int32_t row);
void ComputeRowsPerPage(CtlListState* list);
void ScrollTo(CtlListState* list, int32_t row);
// The scroll bar's position for the current first row.
void SetBarPosition(CtlListState* list);
// Drops a row from the rows that hold models (before it is freed).
void ForgetRow(CtlListState* list, CtlListRow* row);
void Layout(CtlListState* list, const FrameLayoutRecord* lr);
void SizeQuery(CtlListState* list, FrameSizeQuery* q);
void Draw(CtlListState* list, const FrameDrawRecord* d);
// The field under a point in list coordinates, {-1, -1} when none.
CtlListCell HitTest(CtlListState* list, FramePoint p);

} // namespace ctllist
