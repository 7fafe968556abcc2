// FrLayout: placing child frames inside a parent. FramePlace sizes one frame against a
// rectangle by placement flags and optional limits, moves it and can consume the used part
// of the rectangle. Layout items tie a child (by child id) to the container or to a
// previously placed sibling; the layout pass applies them to the frame's client area, and
// the size calculation measures them. Placed items fall into a 3 x 3 grid of cells
// (index 3 x row + column; rows lower, middle, upper; columns centre, left, right).
#include "Engine/Frames/FrInternal.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <algorithm>
#include <new>
#include <vector>

// The flags decide what the pairs hold. Without offset, minimum or maximum, a is a fixed size in
// which 0 means "measure the child". With the offset flag a is the offset, with the minimum a is
// the lower limit, and with the maximum alone a is the upper limit; b holds the upper limit when
// both limits are given.
struct FrameLayoutItem {
    uint32_t childId;
    uint32_t flags;
    uint32_t reference; // child id of the reference item, 0xFFFFFFFF = the item placed before
    float a[2];
    float b[2];
};

namespace {

const char kSource[] = "FrLayout";

constexpr uint32_t kRefPrevious = 0xFFFFFFFFu;
constexpr uint32_t kHorizontalSide = kFrameLayoutRightOf | kFrameLayoutLeftOf;
constexpr uint32_t kVerticalSide = kFrameLayoutAbove | kFrameLayoutBelow;

float W(const FrameRect& r) { return r.x2 - r.x1; }
float H(const FrameRect& r) { return r.y2 - r.y1; }

// The record later items refer to. cellFlags are the item's own flags if it was placed against the
// container, otherwise those inherited from its reference, so a chain of siblings stays in the
// cell of its first item.
struct Placed {
    uint32_t childId;
    uint32_t item; // index of the item that placed it
    FrameRect rect;
    uint32_t cellFlags;
};

// State of one pass over the items. Each cell is the union of the rectangles placed in it, and
// placed keeps them in order for reference lookups.
struct Work {
    FrameRect cells[9];
    float w, h;
    std::vector<Placed> placed;
};

// Lower with left gives 3 x 0 + 1 = 1, upper with right gives 8, and no flags give 3, the middle
// of the centre column. Lower wins over upper and left over right when both are set.
uint32_t CellIndex(uint32_t flags) {
    uint32_t row = (flags & kFrameLayoutLower) ? 0 : (flags & kFrameLayoutUpper) ? 2 : 1;
    uint32_t col = (flags & kFrameLayoutLeft) ? 1 : (flags & kFrameLayoutRight) ? 2 : 0;
    return 3 * row + col;
}

void WorkInit(Work* w, FrameSize size) {
    w->w = size.w;
    w->h = size.h;
    w->placed.clear();
    // Each cell starts as an empty rectangle at its anchor point, so the unions grow from there.
    // For a size of 200 x 100, cell 3 starts at (100, 50) and cell 8 at (200, 100).
    for (uint32_t i = 0; i < 9; ++i) {
        uint32_t row = i / 3, col = i % 3;
        float x = col == 1 ? 0.0f : col == 0 ? size.w / 2 : size.w;
        float y = row == 0 ? 0.0f : row == 1 ? size.h / 2 : size.h;
        w->cells[i] = FrameRect{x, y, x, y};
    }
}

// Both sides must be positive, so a cell that holds nothing but items without width or height
// counts as empty.
bool CellUsed(const FrameRect& c) { return W(c) > 0.0f && H(c) > 0.0f; }

float CellWidth(const Work& w, uint32_t i) {
    const FrameRect& c = w.cells[i];
    if (i % 3 != 0) return W(c);
    float centre = w.w / 2;
    // The centre column must stay centred, so its wider half counts twice: in a width of 200, a
    // cell from 90 to 130 needs 2 x max(10, 30) = 60. CellHeight does the same for the middle row.
    return 2 * std::max(centre - c.x1, c.x2 - centre);
}

float CellHeight(const Work& w, uint32_t i) {
    const FrameRect& c = w.cells[i];
    if (i / 3 != 1) return H(c);
    float middle = w.h / 2;
    return 2 * std::max(middle - c.y1, c.y2 - middle);
}

// Length needed by three cells in a line, where a is the middle one and i and j are the ends;
// returns the larger of that and sofar.
float Combine(const Work& w, uint32_t i, uint32_t a, uint32_t j, float (*span)(const Work&, uint32_t), float gap,
              float sofar) {
    uint32_t used = CellUsed(w.cells[i]) + CellUsed(w.cells[a]) + CellUsed(w.cells[j]);
    float length;
    // A used middle cell stays centred, so the larger end counts on both sides. A middle of 60
    // with ends of 20 and 40 and a gap of 5 needs 60 + 2 x 40 + 2 x 5 = 150. With the middle
    // empty, the two ends are simply added.
    if (CellUsed(w.cells[a])) length = span(w, a) + 2 * std::max(span(w, i), span(w, j));
    else if (used) length = span(w, i) + span(w, j);
    else return sofar;
    // used is at least 1 here, so the unsigned subtraction cannot wrap.
    length += static_cast<float>(used - 1) * gap;
    return std::max(length, sofar);
}

// The band of cells that holds cell i: the column's horizontal extent and the row's
// vertical extent; the left and lower bands start at 0, the right and upper end at the size.
FrameRect Band(const Work& w, uint32_t i) {
    uint32_t row = i / 3, col = i % 3;
    FrameRect b{w.cells[col].x1, w.cells[3 * row].y1, w.cells[col].x2, w.cells[3 * row].y2};
    for (uint32_t k = 0; k < 3; ++k) {
        const FrameRect& c = w.cells[3 * k + col];
        b.x1 = std::min(b.x1, c.x1);
        b.x2 = std::max(b.x2, c.x2);
        const FrameRect& d = w.cells[3 * row + k];
        b.y1 = std::min(b.y1, d.y1);
        b.y2 = std::max(b.y2, d.y2);
    }
    if (col == 1) b.x1 = 0.0f;
    if (col == 2) b.x2 = w.w;
    if (row == 0) b.y1 = 0.0f;
    if (row == 2) b.y2 = w.h;
    return b;
}

// Searches backwards, so with repeated child ids the latest placement counts. Only items placed
// earlier can be found; otherwise the result is null and PlaceItem works from an empty rectangle
// at the origin.
const Placed* FindReference(const Work& w, uint32_t reference) {
    if (w.placed.empty()) return nullptr;
    if (reference == kRefPrevious) return &w.placed.back();
    for (size_t i = w.placed.size(); i-- > 0;)
        if (w.placed[i].childId == reference) return &w.placed[i];
    return nullptr;
}

// Low edge of the item on one axis, with y growing upwards. For a reference from 50 to 80, a size
// of 20 and a gap of 5: after gives 85, before 25, low 50, centred 55 and high 60. An item with
// none of these flags on this axis falls back to its cell's place in the container.
float PositionAxis(uint32_t flags, uint32_t cellFlags, bool container, float size, float extent, const FrameRect& r,
                   float gap, bool horizontal) {
    uint32_t after = horizontal ? kFrameLayoutRightOf : kFrameLayoutAbove;
    uint32_t before = horizontal ? kFrameLayoutLeftOf : kFrameLayoutBelow;
    uint32_t low = horizontal ? kFrameLayoutLeft : kFrameLayoutLower;
    uint32_t high = horizontal ? kFrameLayoutRight : kFrameLayoutUpper;
    float r1 = horizontal ? r.x1 : r.y1, r2 = horizontal ? r.x2 : r.y2;
    auto inContainer = [&](uint32_t f) {
        if (f & low) return 0.0f;
        float v = extent - size;
        return (f & high) ? v : v / 2;
    };
    if (container) return inContainer(flags);
    if (flags & after) return r2 + gap;
    if (flags & before) return r1 - size - gap;
    if (flags & low) return r1;
    if (flags & kFrameLayoutCentred) return (r1 + r2) / 2 - size / 2;
    if (flags & high) return r2 - size;
    return inContainer(cellFlags);
}

// Sizes and positions one item and records the result for those that follow. With apply false the
// child is not moved, which is how FrLayoutMeasure uses it. An item whose child is not found is
// still recorded, with size 0, so references to it keep working.
void PlaceItem(const FrameLayoutItem& item, uint32_t itemIndex, Work* w, FrameRecord* frame, bool apply) {
    FrameRecord* c = FrFindChild(&frame->rel, item.childId);
    bool popup = c && (c->style & (kFrameStylePopup | kFrameStyleOverlay));
    bool window = c && (c->style & kFrameStylePopup);
    // Popups and overlays do not add to the measured size. They are not recorded either, so while
    // measuring, "previous" skips over them.
    if (!apply && popup) return;
    uint32_t f = item.flags;
    FramePoint off = (f & kFrameLayoutOffset) ? FramePoint{item.a[0], item.a[1]} : FramePoint{0.0f, 0.0f};
    float gap = (f & kFrameLayoutGap) ? FrLayoutGap() : 0.0f;
    const Placed* ref = FindReference(*w, item.reference);
    FrameRect r = ref ? ref->rect : FrameRect{0, 0, 0, 0};
    // Stretches the reference to its cell's whole column or row on the side where the item goes,
    // so the item clears everything there and not just the one sibling.
    if ((f & kFrameLayoutBand) && ref) {
        FrameRect band = Band(*w, CellIndex(ref->cellFlags));
        if (f & kFrameLayoutRightOf) r.x2 = band.x2;
        if (f & kFrameLayoutLeftOf) r.x1 = band.x1;
        if (f & kFrameLayoutAbove) r.y2 = band.y2;
        if (f & kFrameLayoutBelow) r.y1 = band.y1;
    }
    FrameSize size{0.0f, 0.0f};
    // A hidden child with kFrameLayoutSkipHidden keeps size 0 but still takes a position.
    if (c && (FrIsVisible(c) || !(f & kFrameLayoutSkipHidden))) {
        const uint32_t special = kFrameLayoutMaximum | kFrameLayoutMinimum | kFrameLayoutOffset;
        if (!(f & special)) size = FrameSize{item.a[0], item.a[1]};
        FrameSize avail{1.0f, 1.0f};
        if (!popup) {
            float cx = (r.x1 + r.x2) / 2, cy = (r.y1 + r.y2) / 2;
            // The space left in the direction of placement. In a width of 200, right of a
            // reference ending at 80 with a gap of 5, 115 remain; the height is worked out the
            // same way.
            if (f & kFrameLayoutContainer) avail.w = w->w;
            else if (f & kFrameLayoutRightOf) avail.w = w->w - r.x2 - off.x - gap;
            else if (f & kFrameLayoutLeftOf) avail.w = off.x + r.x1 - gap;
            else if (f & kFrameLayoutLeft) avail.w = w->w - r.x1 - off.x;
            else if (f & kFrameLayoutCentred) avail.w = 2 * std::min(off.x + cx, w->w - cx - off.x);
            else if (f & kFrameLayoutRight) avail.w = off.x + r.x2;
            else avail.w = w->w;
            if (f & kFrameLayoutContainer) avail.h = w->h;
            else if (f & kFrameLayoutAbove) avail.h = w->h - r.y2 - off.y - gap;
            else if (f & kFrameLayoutBelow) avail.h = off.y + r.y1 - gap;
            else if (f & kFrameLayoutLower) avail.h = w->h - r.y1 - off.y;
            else if (f & kFrameLayoutCentred) avail.h = 2 * std::min(off.y + cy, w->h - cy - off.y);
            else if (f & kFrameLayoutUpper) avail.h = off.y + r.y2;
            else avail.h = w->h;
            avail.w = std::min(avail.w, w->w);
            avail.h = std::min(avail.h, w->h);
        }
        // Filling applies when children are really placed. While measuring, the child's own wish
        // counts, since otherwise it would claim the whole space on offer.
        if (apply && (f & kFrameLayoutFullWidth)) size.w = avail.w;
        if (apply && (f & kFrameLayoutFullHeight)) size.h = avail.h;
        bool sideways = (f & kHorizontalSide) != 0, vertical = (f & kVerticalSide) != 0;
        if (f & kFrameLayoutMaximum) {
            const float* m = (f & kFrameLayoutMinimum) ? item.b : item.a;
            // A limit of 0 leaves that axis unlimited.
            if (m[0] != 0.0f) avail.w = std::min(avail.w, m[0]);
            if (m[1] != 0.0f) avail.h = std::min(avail.h, m[1]);
        }
        // Reference limits act across the direction of placement: an item beside its reference is
        // bound by its height, one above or below by its width.
        if (f & kFrameLayoutRefLimit) {
            if (sideways) avail.h = std::min(avail.h, H(r));
            if (vertical) avail.w = std::min(avail.w, W(r));
        }
        // Comes after the maximum, so the minimum wins a conflict: a maximum of 50 and a minimum
        // of 80 offer 80.
        if (f & kFrameLayoutMinimum) {
            avail.w = std::max(avail.w, item.a[0]);
            avail.h = std::max(avail.h, item.a[1]);
        }
        if (f & kFrameLayoutRefMinimum) {
            if (sideways) avail.h = std::max(avail.h, H(r));
            if (vertical) avail.w = std::max(avail.w, W(r));
        }
        if (f & kFrameLayoutRefSize) {
            if (sideways) size.h = H(r);
            if (vertical) size.w = W(r);
        }
        // An axis still at 0 has no fixed size and is taken from the child's calculation; the
        // other axis is passed as it stands.
        if (size.w == 0.0f || size.h == 0.0f) {
            FrameId cid = c->proc.id;
            FrameSize want = FrRectCalcSize(c, FrameSize{size.w == 0.0f ? avail.w : size.w,
                                                         size.h == 0.0f ? avail.h : size.h});
            // The calculation can run handlers that destroy the child, hence the id saved
            // beforehand. In that case c is cleared and the item is recorded without moving
            // anything.
            if (FrameIdIsLive(cid)) {
                if (size.w == 0.0f) size.w = want.w;
                if (size.h == 0.0f) size.h = want.h;
                c->style |= kFrameStyleLayoutParent | kFrameStyleSizeParent;
            } else {
                c = nullptr;
            }
        }
        // Repeated after the calculation, because the child may have asked for less than it was
        // offered.
        if (f & kFrameLayoutMinimum) {
            size.w = std::max(size.w, item.a[0]);
            size.h = std::max(size.h, item.a[1]);
        }
        if (f & kFrameLayoutRefMinimum) {
            if (sideways) size.h = std::max(size.h, H(r));
            if (vertical) size.w = std::max(size.w, W(r));
        }
        if (!apply && (f & kFrameLayoutNoWidth)) size.w = 0.0f;
        if (!apply && (f & kFrameLayoutNoHeight)) size.h = 0.0f;
        // The space left can be negative when the reference reaches the edge, for example 200 -
        // 198 - 5 = -3.
        size.w = std::max(size.w, 0.0f);
        size.h = std::max(size.h, 0.0f);
    }
    bool container = (f & kFrameLayoutContainer) != 0;
    uint32_t cellFlags = container ? f : ref ? ref->cellFlags : 0;
    float x = PositionAxis(f, cellFlags, container, size.w, w->w, r, gap, true) + off.x;
    float y = PositionAxis(f, cellFlags, container, size.h, w->h, r, gap, false) + off.y;
    // Only a window may lie outside its parent; an overlay stays inside like any child.
    if (!window) {
        // The outer max makes the low edge win: at size 30 in a width of 200, x = 190 moves to
        // 170, while a size of 250 ends at 0 and sticks out on the far side.
        x = std::max(0.0f, std::min(x, w->w - size.w));
        y = std::max(0.0f, std::min(y, w->h - size.h));
    }
    FrameRect placed{x, y, x + size.w, y + size.h};
    FrameRect& cell = w->cells[CellIndex(cellFlags)];
    cell = FrameRect{std::min(cell.x1, placed.x1), std::min(cell.y1, placed.y1), std::max(cell.x2, placed.x2),
                     std::max(cell.y2, placed.y2)};
    w->placed.push_back(Placed{item.childId, itemIndex, placed, cellFlags});
    if (apply && c) {
        // Layout counts y from the bottom but this call from the top: in a height of 100, y = 10
        // with height 20 becomes 70.
        FrRectSetPosFromTop(c, FramePoint{x, w->h - y - size.h});
        FrRectSetWidth(c, size.w);
        FrRectSetHeight(c, size.h);
    }
}

// The measured size grows to hold an item placed beside its reference in another cell.
void WidenItem(const FrameLayoutItem& item, uint32_t itemIndex, const Work& w, FrameSize* need) {
    uint32_t f = item.flags;
    // Concerns items that carry both the container flag and a side flag. They sit in their own
    // cell, so the sums in Combine do not relate them to their reference.
    if (!(f & kFrameLayoutContainer) || !(f & (kHorizontalSide | kVerticalSide))) return;
    const Placed* self = nullptr;
    const Placed* ref = nullptr;
    for (size_t i = 0; i < w.placed.size(); ++i) {
        if (w.placed[i].item != itemIndex) continue;
        self = &w.placed[i];
        if (item.reference == kRefPrevious) {
            ref = i ? &w.placed[i - 1] : nullptr;
        } else {
            // Looks only before the item itself, matching what FindReference could see when it was
            // placed.
            for (size_t k = i; k-- > 0;)
                if (w.placed[k].childId == item.reference) {
                    ref = &w.placed[k];
                    break;
                }
        }
        break;
    }
    if (!self || !ref) return;
    float gap = (f & kFrameLayoutGap) ? FrLayoutGap() : 0.0f;
    uint32_t e = CellIndex(ref->cellFlags), c = CellIndex(self->cellFlags);
    if (f & kHorizontalSide) {
        float se = W(w.cells[e]), sf = W(w.cells[c]);
        // Works with whole cell widths. If one of the two cells is in the centre column, the other
        // must fit on both sides of it: a centre of 60 beside 20 with a gap of 5 needs 60 + 2 x 25
        // = 110. Otherwise the widths and one gap are added.
        float v = (c % 3 == 0) ? sf + 2 * (se + gap) : (e % 3 == 0) ? se + 2 * (sf + gap) : se + sf + gap;
        need->w = std::max(need->w, v);
    }
    if (f & kVerticalSide) {
        float se = H(w.cells[e]), sf = H(w.cells[c]);
        float v = (c / 3 == 1) ? sf + 2 * (se + gap) : (e / 3 == 1) ? se + 2 * (sf + gap) : se + sf + gap;
        need->h = std::max(need->h, v);
    }
}

// Placement of one frame (see FramePlace); apply moves the frame.
void PlaceCore(FrameRecord* r, uint32_t flags, FrameRect* rect, FramePlaceLimits* limits, bool apply) {
    ED_ASSERT(rect != nullptr && rect->x1 <= rect->x2 && rect->y1 <= rect->y2, kSource, 100);
    // Lets the code below read limits and write results without testing for null when the caller
    // passes none.
    FramePlaceLimits local{0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    FramePlaceLimits& l = limits ? *limits : local;
    ED_ASSERT(l.flags < 64, kSource, 101);
    FrameSize avail{(l.flags & 0x1) ? l.width : W(*rect), (l.flags & 0x8) ? l.height : H(*rect)};
    FrameSize want{0.0f, 0.0f};
    bool widthFree = (flags & kFrameFillWidth) || (l.flags & 0x1);
    bool heightFree = (flags & kFrameFillHeight) || (l.flags & 0x8);
    FrameId id = r->proc.id;
    // The frame is asked for its size unless both axes are already settled by filling or by a
    // fixed limit. If it is destroyed while answering, rect and limits are left as they were.
    if (!(widthFree && heightFree)) {
        want = FrRectCalcSize(r, avail);
        if (!FrameIdIsLive(id)) return;
    }
    // Filling beats a fixed size, which beats a maximum, which beats a minimum. With a limit of 50
    // and a wish of 80, the maximum gives 50 and the minimum 80.
    auto pick = [](bool fill, float rectSize, uint32_t lf, uint32_t fixed, uint32_t max, uint32_t min, float limit,
                   float wanted) {
        if (fill) return rectSize;
        if (lf & fixed) return limit;
        if (lf & max) return std::min(limit, wanted);
        if (lf & min) return std::max(limit, wanted);
        return wanted;
    };
    float w = pick(flags & kFrameFillWidth, W(*rect), l.flags, 0x1, 0x2, 0x4, l.width, want.w);
    float h = pick(flags & kFrameFillHeight, H(*rect), l.flags, 0x8, 0x10, 0x20, l.height, want.h);
    float x = 0.0f, y = 0.0f;
    if (flags & (kFrameAlignLeft | kFrameFillWidth)) x = rect->x1;
    else if (flags & kFrameAlignRight) x = rect->x2 - w;
    else if (flags & kFrameAlignCentre) x = rect->x1 + (W(*rect) - w) * 0.5f;
    else ED_ASSERT(false, kSource, 130); // no horizontal placement flags were specified
    if (flags & (kFrameAlignLower | kFrameFillHeight)) y = rect->y1;
    else if (flags & kFrameAlignUpper) y = rect->y2 - h;
    else if (flags & kFrameAlignCentre) y = rect->y1 + (H(*rect) - h) * 0.5f;
    else ED_ASSERT(false, kSource, 140); // no vertical placement flags were specified
    if (apply) FrRectSetRect(r, FramePoint{x, y}, FrameSize{w, h}, kFramePlaceLeft | kFramePlaceBottom);
    if (flags & kFrameConsumeWidth) {
        // A filled axis has nothing left over, so the rectangle collapses to its middle. Otherwise
        // the edge the frame is aligned to moves inwards by the frame's size.
        if (flags & kFrameFillWidth) rect->x1 = rect->x2 = (rect->x1 + rect->x2) * 0.5f;
        else FrameRectInset(flags & 0xC, rect, w);
    }
    if (flags & kFrameConsumeHeight) {
        if (flags & kFrameFillHeight) rect->y1 = rect->y2 = (rect->y1 + rect->y2) * 0.5f;
        else FrameRectInset(flags & 0x11, rect, h);
    }
    l.x = x;
    l.y = y;
    l.resultWidth = w;
    l.resultHeight = h;
}

} // namespace

// One gap serves both axes; it is 0 when no hook supplies it.
float FrLayoutGap() { return FrHooks().gapHeight ? FrHooks().gapHeight() : 0.0f; }

void FrLayoutConstruct(FrameRecord* r) {
    // Built in place inside the frame record, which is why FrLayoutDestroy calls the destructor
    // explicitly.
    new (&r->layout) FrameLayoutPart();
    r->layout.items.SetStep(64);
}

void FrLayoutDestroy(FrameRecord* r) {
    // The items come from MemAlloc in FrameLayoutAdd and belong to this list.
    for (FrameLayoutItem* item : r->layout.items) MemFree(item);
    r->layout.~FrameLayoutPart();
}

void FrLayoutApply(FrameRecord* r, FrameSize client) {
    if (r->layout.items.Count() == 0) return;
    Work w;
    WorkInit(&w, client);
    FrameId id = r->proc.id;
    // Items are copied first: a handler run by the placement may add items.
    std::vector<FrameLayoutItem> items;
    for (FrameLayoutItem* item : r->layout.items) items.push_back(*item);
    // Order matters, as an item can refer only to those before it. The frame is checked before
    // each one because placing a child may destroy it.
    for (uint32_t i = 0; i < items.size() && FrameIdIsLive(id); ++i) PlaceItem(items[i], i, &w, r, true);
}

FrameSize FrLayoutMeasure(FrameRecord* r, FrameSize available) {
    if (r->layout.items.Count() == 0) return FrameSize{0.0f, 0.0f};
    Work w;
    WorkInit(&w, available);
    FrameId id = r->proc.id;
    std::vector<FrameLayoutItem> items;
    for (FrameLayoutItem* item : r->layout.items) items.push_back(*item);
    for (uint32_t i = 0; i < items.size(); ++i) {
        PlaceItem(items[i], i, &w, r, false);
        if (!FrameIdIsLive(id)) return FrameSize{0.0f, 0.0f};
    }
    float gap = FrLayoutGap();
    FrameSize need{0.0f, 0.0f};
    // Widths go row by row, each in the order left, centre, right; heights go column by column in
    // the order lower, middle, upper. The largest row and the largest column set the size.
    need.w = Combine(w, 1, 0, 2, CellWidth, gap, need.w);
    need.w = Combine(w, 4, 3, 5, CellWidth, gap, need.w);
    need.w = Combine(w, 7, 6, 8, CellWidth, gap, need.w);
    need.h = Combine(w, 1, 4, 7, CellHeight, gap, need.h);
    need.h = Combine(w, 0, 3, 6, CellHeight, gap, need.h);
    need.h = Combine(w, 2, 5, 8, CellHeight, gap, need.h);
    for (uint32_t i = 0; i < items.size(); ++i) WidenItem(items[i], i, w, &need);
    return need;
}

// --- Public calls ---------------------------------------------------------------------------

void FramePlace(FrameId frame, uint32_t flags, FrameRect* rect, FramePlaceLimits* limits) {
    ED_ASSERT(frame != 0, kSource, 90);
    PlaceCore(FrameGetRecord(frame), flags, rect, limits, true);
}

// Measures a frame and consumes its part of rect without moving it. A consumed axis adds up in
// extent and the other keeps the maximum: frames of 30 x 10 and 20 x 15 stacked with
// kFrameConsumeHeight give 30 x 25.
void FramePlaceStack(FrameId frame, uint32_t flags, FrameRect* rect, FrameSize* extent, FramePlaceLimits* limits) {
    ED_ASSERT(frame != 0 && rect != nullptr && extent != nullptr, kSource, 95);
    FramePlaceLimits local{0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    FramePlaceLimits* l = limits ? limits : &local;
    PlaceCore(FrameGetRecord(frame), flags, rect, l, false);
    if (flags & kFrameConsumeWidth) extent->w += l->resultWidth;
    else extent->w = std::max(extent->w, l->resultWidth);
    if (flags & kFrameConsumeHeight) extent->h += l->resultHeight;
    else extent->h = std::max(extent->h, l->resultHeight);
}

void FrameRectInset(uint32_t edges, FrameRect* rect, float amount) {
    ED_ASSERT(rect != nullptr, kSource, 200);
    ED_ASSERT(edges & (kFrameAlignLower | kFrameAlignLeft | kFrameAlignRight | kFrameAlignUpper), kSource, 201);
    // An edge stops at the opposite one, so the rectangle can become empty but not inverted: 0 to
    // 10 with an amount of 15 ends at 10 to 10. With both sides given, the second is held by the
    // first one's new position.
    if (edges & kFrameAlignLower) rect->y1 = std::min(rect->y1 + amount, rect->y2);
    if (edges & kFrameAlignLeft) rect->x1 = std::min(rect->x1 + amount, rect->x2);
    if (edges & kFrameAlignRight) rect->x2 = std::max(rect->x2 - amount, rect->x1);
    if (edges & kFrameAlignUpper) rect->y2 = std::max(rect->y2 - amount, rect->y1);
}

void FrameRectInsetTrack(uint32_t edges, FrameRect* rect, float amount, FrameSize* total) {
    ED_ASSERT(rect != nullptr && total != nullptr, kSource, 210);
    float w = W(*rect), h = H(*rect);
    FrameRectInset(edges, rect, amount);
    // Adds what was really taken off, which is 10 and not 15 in a width of 10.
    total->w += w - W(*rect);
    total->h += h - H(*rect);
}

void FrameLayoutAdd(FrameId frame, uint32_t childId, uint32_t flags, uint32_t referenceChildId) {
    FrameRecord* r = FrameGetRecord(frame);
    FrameLayoutItem* item = static_cast<FrameLayoutItem*>(MemAlloc(sizeof(FrameLayoutItem), 0, kSource, 300));
    *item = FrameLayoutItem{childId, flags, referenceChildId, {0.0f, 0.0f}, {0.0f, 0.0f}};
    // The first item has no sibling to refer to, so it is tied to the container whatever the
    // caller passed.
    if (r->layout.items.Count() == 0) item->flags |= kFrameLayoutContainer;
    r->layout.items.Add(item);
    FrameInvalidateSize(frame);
    // The size invalidation may destroy the frame, so r is used again only while the id is live.
    if (FrameIdIsLive(frame)) FrRectQueue(r, 1);
}
