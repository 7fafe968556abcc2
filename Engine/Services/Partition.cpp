// Partition: the grid of cells with their tag lists, the grid walker and the polygon tests.
#include "Engine/Services/Partition.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <cmath>
#include <limits>
#include <new>
#include <utility>

using IPartition::ByteRect;
using IPartition::Cell;
using IPartition::CellRect;
using IPartition::Entry;
using IPartition::Tag;

namespace {

constexpr char kSource[] = "Partition";

// Assertion lines of this source.
constexpr int kLineNotPowerOfTwo = 121;
constexpr int kLineTooSmall = 122;
constexpr int kLineTooLarge = 123;
constexpr int kLineTooManyCells = 138;
constexpr int kLineGatherUnconfigured = 214;
constexpr int kLineUpdateUnconfigured = 236;
constexpr int kLineRemoveUnconfigured = 311;
constexpr int kLineEmptyPolygon = 612;
constexpr int kLineWindowLevel = 402;

// A cell's coordinate in a visibility window that begins 12 coarse units (2^s cells each) before
// the centre's coarse unit; negative before the window.
int32_t WindowCoord(int32_t cell, int32_t centre, uint32_t s) {
    // centre is counted in coarse units, cell in cells. The low s bits give the place inside the
    // coarse unit, the rest the unit's distance from the window start: with s = 2, centre 5 and
    // cell 13 this is 1 + (3 - 5 + 12) * 4 = 41.
    return (cell & ((1 << s) - 1)) + ((cell >> s) - centre + 12) * (1 << s);
}

// A tag sits in two lists at once, its object's and its cell's; these offsets tell each list which
// link inside the tag to use.
constexpr uint32_t kObjectLink = static_cast<uint32_t>(offsetof(Tag, objectLink));
constexpr uint32_t kCellLink = static_cast<uint32_t>(offsetof(Tag, cellLink));

// Larger and smaller of two floats; a NaN first argument gives the second.
float MaxF(float a, float b) {
    return a > b ? a : b;
}
float MinF(float a, float b) {
    return a < b ? a : b;
}

uint32_t MinU(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}
uint32_t MaxU(uint32_t a, uint32_t b) {
    return a > b ? a : b;
}

bool IsEmpty(const CellRect& c) {
    return c.x1 <= c.x0 || c.y1 <= c.y0;
}

bool IsEmpty(const ByteRect& c) {
    return c.x1 <= c.x0 || c.y1 <= c.y0;
}

CellRect FromBytes(const ByteRect& b) {
    return {b.x0, b.y0, b.x1, b.y1};
}

// Floor and ceiling of a cell coordinate, a value already clamped to 0 .. 256: the same results
// as MathFloorU and MathCeilU over that range, inline because every update takes four of them.
inline uint32_t FloorCell(float v) {
    return static_cast<uint32_t>(v);
}
inline uint32_t CeilCell(float v) {
    const uint32_t t = static_cast<uint32_t>(v);
    return static_cast<float>(t) < v ? t + 1 : t;
}

bool PowerOfTwo(uint32_t n) {
    return n != 0 && (n & (n - 1)) == 0;
}

// Cells on an axis whose extent times the inverse cell size is cells, rounded as SetBounds
// rounds them (0 when that is not a number from 0 to a million).
uint32_t AxisCells(float cells) {
    if (!(cells >= 0.0f && cells <= 1.0e6f)) return 0;
    return MathRoundU(cells);
}

} // namespace

// Cells.

Cell::Cell() : tags(kCellLink) {}

// The tag list does not travel with the cell; the new one starts empty. Cells may therefore be
// moved only after their tags are gone, which SetBounds ensures by calling Clear first.
Cell::Cell(Cell&& from) noexcept : tags(kCellLink), rect(from.rect), flags(from.flags) {}

void Cell::ConstructN(Cell* cells, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) new (static_cast<void*>(cells + i)) Cell();
}

void Cell::MoveN(Cell* to, Cell* from, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) new (static_cast<void*>(to + i)) Cell(std::move(from[i]));
}

void Cell::Destroy(Cell* cell) {
    cell->~Cell();
}

Entry::Entry() : tags(kObjectLink) {}

// The partition.

CPartition::CPartition(uint32_t entryOffset) : m_entryOffset(entryOffset) {
    m_result.SetStep(64);
}

CPartition::~CPartition() {
    // Clear has to come first: it walks the cells' tags and resets the entries of the objects, so
    // the cells, the tags and the objects still linked must be alive.
    Clear();
    m_result.Release();
    m_tagPool.FreeAll();
    m_cells.Release();
}

uint32_t CPartition::BoundsFit(const Rect& bounds, uint32_t n) {
    if (!PowerOfTwo(n) || n < 2 || n > 32) return 0;
    if (!std::isfinite(bounds.left) || !std::isfinite(bounds.top) || !std::isfinite(bounds.right) ||
        !std::isfinite(bounds.bottom))
        return 0;
    if (!(bounds.right > bounds.left) || !(bounds.bottom > bounds.top)) return 0;
    // The same single-precision inverse SetBounds multiplies by.
    const float inverse = 1.0f / static_cast<float>(n * IPartition::kCellUnits);
    const uint32_t across = AxisCells((bounds.right - bounds.left) * inverse);
    const uint32_t down = AxisCells((bounds.bottom - bounds.top) * inverse);
    return across >= 1 && across <= IPartition::kMaxCellsAxis && down >= 1 && down <= IPartition::kMaxCellsAxis ? 1 : 0;
}

void CPartition::SetBounds(const Rect& bounds, uint32_t n) {
    ED_ASSERT(PowerOfTwo(n), kSource, kLineNotPowerOfTwo);
    ED_ASSERT(n >= 2, kSource, kLineTooSmall);
    ED_ASSERT(n < 64, kSource, kLineTooLarge);
    // Tags store a row and a column, which would point to other cells once m_cellsAcross changes,
    // so a reconfigured partition drops its tags first. Objects have to be updated again
    // afterwards to be found.
    if (m_configured)
        Clear();
    else
        m_configured = 1;

    m_bounds = bounds;
    m_cellSize = static_cast<float>(n * IPartition::kCellUnits);
    m_inverseSize = 1.0f / m_cellSize;
    m_cellsAcross = MathRoundU((bounds.right - bounds.left) * m_inverseSize);
    m_cellsDown = MathRoundU((bounds.bottom - bounds.top) * m_inverseSize);
    m_full = {0, 0, m_cellsAcross, m_cellsDown};
    // Tags and entry rectangles keep cell coordinates in one byte, and an exclusive end can equal
    // the cell count, so 255 is the largest count that fits.
    ED_ASSERT(m_cellsAcross < 256 && m_cellsDown < 256, kSource, kLineTooManyCells);

    // Exactly across x down cells: surplus ones go from the back, the storage is retaken at
    // exactly that capacity (kept cells move), missing ones are constructed empty.
    const uint32_t count = m_cellsAcross * m_cellsDown;
    if (m_cells.Count() > count) m_cells.Truncate(count);
    if (m_cells.Capacity() != count) m_cells.Reallocate(count, m_cells.Count());
    m_cells.Grow(count, count);

    // Corners by repeated addition, row 0 at the top.
    float yTop = bounds.bottom;
    uint32_t i = 0;
    for (uint32_t row = 0; row < m_cellsDown; ++row) {
        float x = bounds.left;
        for (uint32_t column = 0; column < m_cellsAcross; ++column) {
            Rect& r = m_cells[i++].rect;
            r.left = x;
            r.bottom = yTop;
            r.top = yTop - m_cellSize;
            r.right = x + m_cellSize;
            x += m_cellSize;
        }
        yTop -= m_cellSize;
    }
}

bool CPartition::ClampToBounds(const Rect& world, Rect* c) const {
    // MaxF and MinF return the bound when a world edge is NaN, so such an edge stretches to the
    // border. The strict comparison at the end rejects rectangles that lie outside, touch the
    // border from outside or have no area.
    c->left = MaxF(world.left, m_bounds.left);
    c->top = MaxF(world.top, m_bounds.top);
    c->right = MinF(world.right, m_bounds.right);
    c->bottom = MinF(world.bottom, m_bounds.bottom);
    return c->left < c->right && c->top < c->bottom;
}

CellRect CPartition::RectToCells(const Rect& world) const {
    Rect c;
    // Without cells the count minus 1 in ClampedToCells would wrap around, so that case ends here.
    if (!m_configured || m_cellsAcross == 0 || m_cellsDown == 0 || !ClampToBounds(world, &c)) return {0, 0, 0, 0};
    return ClampedToCells(c);
}

CellRect CPartition::ClampedToCells(const Rect& c) const {
    CellRect r;
    // Starts round down and ends round up, so a partly covered cell counts as covered: with cells
    // of 16 from left 0, the span 20 to 48 gives 1.25 and 3, hence columns 1 and 2. Rows run
    // against y, so bottom gives the first row and top the end row.
    r.x0 = FloorCell((c.left - m_bounds.left) * m_inverseSize);
    r.x1 = CeilCell((c.right - m_bounds.left) * m_inverseSize);
    r.y0 = FloorCell((m_bounds.bottom - c.bottom) * m_inverseSize);
    r.y1 = CeilCell((m_bounds.bottom - c.top) * m_inverseSize);
    // Bounds that are not a whole number of cells leave a strip past the last column or row;
    // what reaches into it belongs to that last column or row.
    r.x0 = MinU(r.x0, m_cellsAcross - 1);
    r.y0 = MinU(r.y0, m_cellsDown - 1);
    r.x1 = MinU(r.x1, m_cellsAcross);
    r.y1 = MinU(r.y1, m_cellsDown);
    if (IsEmpty(r)) return {0, 0, 0, 0};
    return r;
}

void CPartition::GatherCells(const CellRect& cells) {
    ED_ASSERT(m_configured, kSource, kLineGatherUnconfigured);
    m_result.Truncate(0);
    const uint32_t x0 = cells.x0, y0 = cells.y0;
    const uint32_t x1 = MinU(cells.x1, m_full.x1), y1 = MinU(cells.y1, m_full.y1);
    for (uint32_t row = y0; row < y1; ++row) {
        for (uint32_t column = x0; column < x1; ++column) {
            Cell* cell = &m_cells[row * m_cellsAcross + column];
            if (!cell->tags.Empty()) m_result.Add(cell);
        }
    }
}

// Collects the occupied cells within radius cells of the centre whose bit is set in at least one
// mask. The masks are bit grids laid over a window around the centre, so a cell is converted to
// window coordinates before its bit is looked up.
void CPartition::GatherVisible(const Vector2& centre, uint32_t radius, uint32_t level, const uint32_t* mainMask,
                               const uint32_t* reflectionMask) {
    ED_ASSERT(m_configured, kSource, kLineGatherUnconfigured);
    ED_ASSERT(level <= 4, kSource, kLineWindowLevel);
    m_result.Truncate(0);
    float x = centre.x, y = centre.y;
    // Written as negated tests so that a NaN coordinate ends at the lower bound.
    if (!(x >= m_bounds.left)) x = m_bounds.left;
    if (!(x <= m_bounds.right)) x = m_bounds.right;
    if (!(y >= m_bounds.top)) y = m_bounds.top;
    if (!(y <= m_bounds.bottom)) y = m_bounds.bottom;
    const uint32_t column = MinU(FloorCell((x - m_bounds.left) * m_inverseSize), m_cellsAcross - 1);
    const uint32_t row = MinU(FloorCell((m_bounds.bottom - y) * m_inverseSize), m_cellsDown - 1);
    const uint32_t s = 4 - level;
    const int32_t cx = static_cast<int32_t>(column >> s), cy = static_cast<int32_t>(row >> s);
    // The window is 25 coarse units wide at each level, 12 on either side of the centre's: at
    // level 0 a unit is 16 cells and the window 400, at level 4 they are 1 and 25.
    const int32_t windowCells = 400 >> level;
    const uint32_t words = (static_cast<uint32_t>(windowCells) + 31) >> 5;
    const uint32_t x0 = column > radius ? column - radius : 0, y0 = row > radius ? row - radius : 0;
    const uint32_t x1 = MinU(column + radius + 1, m_cellsAcross), y1 = MinU(row + radius + 1, m_cellsDown);
    for (uint32_t r = y0; r < y1; ++r) {
        const int32_t wy = WindowCoord(static_cast<int32_t>(r), cy, s);
        if (wy < 0 || wy >= windowCells) continue;
        for (uint32_t c = x0; c < x1; ++c) {
            Cell* cell = &m_cells[r * m_cellsAcross + c];
            if (cell->tags.Empty()) continue;
            const int32_t wx = WindowCoord(static_cast<int32_t>(c), cx, s);
            if (wx < 0 || wx >= windowCells) continue;
            // Mask rows are padded to whole words, 13 for 400 bits. At level 0, wy = 1 and wx = 40
            // lead to word 13 + 1 = 14 and bit 8.
            const uint32_t word = static_cast<uint32_t>(wy) * words + (static_cast<uint32_t>(wx) >> 5);
            const uint32_t bit = 1u << (static_cast<uint32_t>(wx) & 31);
            uint32_t flags = 0;
            if (mainMask && (mainMask[word] & bit)) flags |= 1;
            if (reflectionMask && (reflectionMask[word] & bit)) flags |= 2;
            if (!flags) continue;
            // 1 stands for the main mask, 2 for the reflection mask, 3 for both. Cells that were
            // not picked keep an earlier value, so flags is meaningful only for the cells in
            // m_result.
            cell->flags = flags;
            m_result.Add(cell);
        }
    }
}

// Callers unlink the tag from both lists before this. It was built with placement new in pool
// memory, so the destructor is called by hand and the memory goes back to the pool.
void CPartition::FreeTag(Tag* tag) {
    tag->~Tag();
    m_tagPool.Free(tag);
}

// Adds one tag per cell and links it into both lists. Nothing checks for a tag that is already
// there, so the rectangle must hold only cells the object does not occupy yet.
void CPartition::AddTags(void* object, Entry* entry, const CellRect& cells) {
    for (uint32_t row = cells.y0; row < cells.y1; ++row) {
        for (uint32_t column = cells.x0; column < cells.x1; ++column) {
            Tag* tag = new (m_tagPool.Alloc(sizeof(Tag), kSource)) Tag();
            tag->object = object;
            tag->column = static_cast<uint8_t>(column);
            tag->row = static_cast<uint8_t>(row);
            entry->tags.InsertTail(tag);
            m_cells[row * m_cellsAcross + column].tags.InsertTail(tag);
        }
    }
}

void CPartition::RemoveTagsInRect(Entry* entry, const CellRect& cells) {
    Tag* tag = entry->tags.First();
    while (tag) {
        Tag* next = entry->tags.Next(tag);
        if (tag->column >= cells.x0 && tag->column < cells.x1 && tag->row >= cells.y0 && tag->row < cells.y1) {
            entry->tags.Remove(tag);
            m_cells[tag->row * m_cellsAcross + tag->column].tags.Remove(tag);
            FreeTag(tag);
        }
        tag = next;
    }
    if (entry->tags.Empty()) {
        entry->cells = {0, 0, 0, 0};
        entry->stampA = -1;
        entry->stampB = -1;
    }
}

void CPartition::UpdateRect(void* object, const Rect& world) {
    ED_ASSERT(m_configured, kSource, kLineUpdateUnconfigured);
    Rect clamped;
    // An object that leaves the bounds loses its tags and is not found until an update brings it
    // back.
    if (!ClampToBounds(world, &clamped)) {
        Remove(object);
        return;
    }
    Entry* e = EntryOf(object);
    const CellRect wide = m_cellsAcross && m_cellsDown ? ClampedToCells(clamped) : CellRect{0, 0, 0, 0};
    const ByteRect n = {static_cast<uint8_t>(wide.x0), static_cast<uint8_t>(wide.y0), static_cast<uint8_t>(wide.x1),
                        static_cast<uint8_t>(wide.y1)};
    const ByteRect o = e->cells;
    if (n.x0 == o.x0 && n.y0 == o.y0 && n.x1 == o.x1 && n.y1 == o.y1) return;
    Retag(object, e, n);
}

void CPartition::Retag(void* object, Entry* e, ByteRect n) {
    const ByteRect o = e->cells;
    const CellRect nr = FromBytes(n), orr = FromBytes(o);
    const CellRect in = {MaxU(nr.x0, orr.x0), MaxU(nr.y0, orr.y0), MinU(nr.x1, orr.x1), MinU(nr.y1, orr.y1)};
    const bool inEqualsOld = in.x0 == orr.x0 && in.y0 == orr.y0 && in.x1 == orr.x1 && in.y1 == orr.y1;
    // When nothing overlaps, or the new rectangle contains the whole old one, the tags are dropped
    // and rebuilt. An unlinked object arrives here too: its {0, 0, 0, 0} gives an empty overlap,
    // so only the adding is done. e->cells is written last because Remove resets it.
    if (IsEmpty(in) || inEqualsOld) {
        if (!IsEmpty(o)) Remove(object);
        if (!IsEmpty(n)) AddTags(object, e, nr);
        e->cells = IsEmpty(n) ? ByteRect{0, 0, 0, 0} : n;
        return;
    }

    // Only the strips where the old or the new rectangle sticks out beyond the overlap change.
    if (orr.x0 < in.x0) RemoveTagsInRect(e, {orr.x0, orr.y0, in.x0, orr.y1});
    // Side strips take the full height of their own rectangle and the remaining strips only the
    // overlap's columns, so no corner cell is handled twice; in the adding half a repeat would
    // leave two tags in one cell.
    if (in.x1 < orr.x1) RemoveTagsInRect(e, {in.x1, orr.y0, orr.x1, orr.y1});
    if (orr.y0 < in.y0) RemoveTagsInRect(e, {in.x0, orr.y0, in.x1, in.y0});
    if (in.y1 < orr.y1) RemoveTagsInRect(e, {in.x0, in.y1, in.x1, orr.y1});
    // If old columns 2 to 4 become 3 to 5 with the rows unchanged, the overlap is 3 to 4: column 2
    // was removed above, column 5 is added below, and the shared tags stay linked.
    if (nr.x0 < in.x0) AddTags(object, e, {nr.x0, nr.y0, in.x0, nr.y1});
    if (in.x1 < nr.x1) AddTags(object, e, {in.x1, nr.y0, nr.x1, nr.y1});
    if (nr.y0 < in.y0) AddTags(object, e, {in.x0, nr.y0, in.x1, in.y0});
    if (in.y1 < nr.y1) AddTags(object, e, {in.x0, in.y1, in.x1, nr.y1});
    e->cells = n;
}

void CPartition::UpdateCircle(void* object, const Vector2& centre, float radius) {
    // The circle is treated as its bounding square, so cells at the corners that it does not reach
    // can get tags too.
    UpdateRect(object, {centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius});
}

void CPartition::Remove(void* object) {
    ED_ASSERT(m_configured, kSource, kLineRemoveUnconfigured);
    Entry* e = EntryOf(object);
    e->cells = {0, 0, 0, 0};
    e->stampA = -1;
    e->stampB = -1;
    while (Tag* tag = e->tags.First()) {
        e->tags.Remove(tag);
        m_cells[tag->row * m_cellsAcross + tag->column].tags.Remove(tag);
        FreeTag(tag);
    }
}

void CPartition::Clear() {
    if (!m_configured) return;
    // Objects are reached through the tags in the cells, so one that covers several cells has its
    // entry reset once per tag. The bounds and the configured state stay.
    for (Cell& cell : m_cells) {
        while (Tag* tag = cell.tags.First()) {
            Entry* e = EntryOf(tag->object);
            e->cells = {0, 0, 0, 0};
            e->stampA = -1;
            e->stampB = -1;
            cell.tags.Remove(tag);
            e->tags.Remove(tag);
            FreeTag(tag);
        }
    }
}

int32_t CPartition::NextQueryStamp() {
    // As an int32_t this value is -1. Other stamps above 0x7FFFFFFF also turn negative, which does
    // not matter to Gather because it compares them only for equality.
    if (++m_queryStamp == 0xFFFFFFFFu) {
        // -1 means "never visited": restart the count with every linked object unvisited.
        for (Cell& cell : m_cells) {
            for (Tag* tag = cell.tags.First(); tag; tag = cell.tags.Next(tag)) {
                Entry* e = EntryOf(tag->object);
                e->stampA = -1;
                e->stampB = -1;
            }
        }
        m_queryStamp = 0;
    }
    return static_cast<int32_t>(m_queryStamp);
}

// Appends to out without emptying it. The search works on whole cells: an object is returned when
// it shares a cell with the area, even if the two do not touch.
uint32_t CPartition::Gather(const Rect& area, Array<void*>* out) {
    if (std::isnan(area.left) || std::isnan(area.top) || std::isnan(area.right) || std::isnan(area.bottom)) return 0;
    GatherCells(RectToCells(area));
    const int32_t stamp = NextQueryStamp();
    uint32_t found = 0;
    for (Cell* cell : m_result) {
        for (Tag* tag = cell->tags.First(); tag; tag = cell->tags.Next(tag)) {
            Entry* e = EntryOf(tag->object);
            // An object that covers three of the gathered cells has three tags there; the first
            // one stamps it and the others are passed over.
            if (e->stampA == stamp) continue;
            e->stampA = stamp;
            out->Add(tag->object);
            ++found;
        }
    }
    return found;
}

CellRect PartitionCellRectToWindow(const CellRect& c, int32_t centreX, int32_t centreY, uint32_t level) {
    ED_ASSERT(level <= 4, kSource, kLineWindowLevel);
    const uint32_t s = 4 - level;
    const int32_t x0 = static_cast<int32_t>(c.x0), y0 = static_cast<int32_t>(c.y0);
    // At level 4 with centreX 20, a rectangle from 18 to 22 starts at 18 - 20 + 12 = 10. Its end
    // moves by the same -8 to 14, so the width is kept.
    int32_t wx0 = WindowCoord(x0, centreX, s);
    int32_t wy0 = WindowCoord(y0, centreY, s);
    if (wx0 < 0) wx0 = 0;
    if (wy0 < 0) wy0 = 0;
    return {static_cast<uint32_t>(wx0), static_cast<uint32_t>(wy0),
            static_cast<uint32_t>(static_cast<int32_t>(c.x1) + (wx0 - x0)),
            static_cast<uint32_t>(static_cast<int32_t>(c.y1) + (wy0 - y0))};
}

// The grid walker.

namespace {

// floor(v) held to at most count - 1, for v that is not negative (NaN gives 0).
uint32_t CellIndex(float v, uint32_t count) {
    const uint32_t last = count ? count - 1 : 0;
    if (!(v >= 0.0f)) return 0;
    if (v >= static_cast<float>(last)) return last;
    return static_cast<uint32_t>(v);
}

// floor or ceiling of v, never below 0 (NaN gives 0).
uint32_t LimitIndex(float v, bool up) {
    float r = up ? std::ceil(v) : std::floor(v);
    if (!(r > 0.0f)) return 0;
    // 4294967040 is the largest float below 2^32; from there on the result saturates instead of
    // overflowing the cast.
    if (r >= 4294967040.0f) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(r);
}

} // namespace

CGridWalker& CGridWalker::Init(const Rect& bounds, uint32_t cellsAcross, uint32_t cellsDown) {
    m_bounds = bounds;
    m_cellsAcross = cellsAcross;
    m_cellsDown = cellsDown;
    // Both counts must be above 0, or the cell sizes are not finite.
    m_cellWidth = (bounds.right - bounds.left) / static_cast<float>(cellsAcross);
    m_cellHeight = (bounds.bottom - bounds.top) / static_cast<float>(cellsDown);
    // Drops a limit set by BeginInRect; BeginRay and BeginSegment leave it in force.
    m_limited = 0;
    return *this;
}

void CGridWalker::SetEdges(float xMin, float yMin, float xMax, float yMax, float w, float h) {
    // The order is largest y, smallest y, smallest x, largest x. Each edge is a corner point and a
    // vector along the whole side, so a fraction from 0 to 1 stays on it.
    m_edges[0] = {{xMin, yMax}, {w, 0.0f}};
    m_edges[1] = {{xMax, yMin}, {-w, 0.0f}};
    m_edges[2] = {{xMin, yMin}, {0.0f, h}};
    m_edges[3] = {{xMax, yMax}, {0.0f, -h}};
}

void CGridWalker::ShiftEdges(float dx, float dy) {
    for (Edge& e : m_edges) {
        e.point.x += dx;
        e.point.y += dy;
    }
}

// Distances along the ray are counted in multiples of direction, so length is a true distance only
// when direction has length 1. BeginSegment arranges that: (0, 0) to (3, 4) gives direction (0.6,
// 0.8) and length 5.
uint32_t CGridWalker::BeginRay(const Vector2& start, const Vector2& direction, float length) {
    m_position = start;
    m_direction = direction;
    m_remaining = length;
    return Enter();
}

uint32_t CGridWalker::BeginSegment(const Vector2& from, const Vector2& to) {
    const float dx = to.x - from.x, dy = to.y - from.y;
    if (dx == 0.0f && dy == 0.0f) return BeginRay(from, {0.0f, 0.0f}, 0.0f);
    const float length = std::sqrt(dx * dx + dy * dy);
    return BeginRay(from, {dx / length, dy / length}, length);
}

uint32_t CGridWalker::BeginInRect(const Vector2& start, const Vector2& direction, const Rect& area) {
    m_remaining = std::numeric_limits<float>::infinity();
    m_position = start;
    m_direction = direction;
    m_limited = 1;
    const Rect& b = m_bounds;
    // The limits are first column, first row, end column and end row, ends exclusive. With cells
    // 10 wide from left 0, an area from 25 to 41 gives 2 and 5, so columns 2 to 4.
    m_limit[0] = LimitIndex((MaxF(area.left, b.left) - b.left) / m_cellWidth, false);
    m_limit[1] = LimitIndex((b.bottom - MinF(area.bottom, b.bottom)) / m_cellHeight, false);
    m_limit[2] = LimitIndex((MinF(area.right, b.right) - b.left) / m_cellWidth, true);
    m_limit[3] = LimitIndex((b.bottom - MaxF(area.top, b.top)) / m_cellHeight, true);
    return Enter();
}

uint32_t CGridWalker::HitEdge(const Edge& edge, float* best) const {
    float s, t;
    if (!MathLineIntersect2(edge.point, edge.delta, m_position, m_direction, &s, &t)) return 0;
    // s has to fall on the edge and t within the best distance so far; lowering *best on a hit
    // makes a series of calls keep the nearest edge.
    if (!(s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= *best)) return 0;
    *best = t;
    return 1;
}

// Finds the starting cell. A start outside the grid is first moved along the ray to the nearest
// border crossing and that distance is taken off m_remaining; a ray that misses or is too short
// gives 0.
uint32_t CGridWalker::Enter() {
    const Rect& b = m_bounds;
    Vector2& p = m_position;
    const bool inside = b.left <= p.x && p.x < b.right && b.top <= p.y && p.y < b.bottom;
    if (!inside) {
        if (m_direction.x == 0.0f && m_direction.y == 0.0f) return 0;
        SetEdges(b.left, b.top, b.right, b.bottom, b.right - b.left, b.bottom - b.top);
        float best = m_remaining;
        uint32_t hit = HitEdge(m_edges[0], &best);
        hit |= HitEdge(m_edges[1], &best);
        hit |= HitEdge(m_edges[3], &best);
        hit |= HitEdge(m_edges[2], &best);
        if (!hit || m_remaining < best) return 0;
        m_remaining -= best;
        p.x += m_direction.x * best;
        p.y += m_direction.y * best;
    }
    // NaN-proof clamps: a position that is not a number lands on the minimum.
    if (!(p.x >= b.left)) p.x = b.left;
    if (!(p.x <= b.right)) p.x = b.right;
    if (!(p.y >= b.top)) p.y = b.top;
    if (!(p.y <= b.bottom)) p.y = b.bottom;
    m_column = CellIndex((p.x - b.left) / m_cellWidth, m_cellsAcross);
    m_row = CellIndex((b.bottom - p.y) / m_cellHeight, m_cellsDown);
    // A start outside the area given to BeginInRect is refused, not moved to the area's edge.
    if (m_limited && (m_column < m_limit[0] || m_row < m_limit[1] || m_column >= m_limit[2] || m_row >= m_limit[3]))
        return 0;
    const float xMin = b.left + static_cast<float>(m_column) * m_cellWidth;
    const float xMax = b.left + static_cast<float>(m_column + 1) * m_cellWidth;
    const float yMax = b.bottom - static_cast<float>(m_row) * m_cellHeight;
    SetEdges(xMin, yMax - m_cellHeight, xMax, yMax, m_cellWidth, m_cellHeight);
    return 1;
}

// Moves the position to the edge and shortens m_remaining only if the ray gets there; a failed try
// changes nothing, so Step can go on with another edge.
uint32_t CGridWalker::TryExit(const Edge& edge) {
    float s, t;
    if (!MathLineIntersect2(edge.point, edge.delta, m_position, m_direction, &s, &t)) return 0;
    if (!(s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= m_remaining)) return 0;
    m_position.x += m_direction.x * t;
    m_position.y += m_direction.y * t;
    m_remaining -= t;
    return 1;
}

uint32_t CGridWalker::Valid() const {
    if (m_limited)
        return m_column >= m_limit[0] && m_row >= m_limit[1] && m_column < m_limit[2] && m_row < m_limit[3] ? 1 : 0;
    // Stepping below column or row 0 wraps the unsigned index to 0xFFFFFFFF, which fails these
    // upper checks.
    return m_column < m_cellsAcross && m_row < m_cellsDown ? 1 : 0;
}

uint32_t CGridWalker::Step() {
    // Crosses one edge per call and tries y first. A ray through a corner thus changes its row
    // first and its column in a later call, with t = 0.
    bool moved = false;
    if (m_direction.y > 0.0f) {
        if (TryExit(m_edges[0])) {
            // Row 0 has the largest y, so moving up in y lowers the row.
            --m_row;
            ShiftEdges(0.0f, m_cellHeight);
            moved = true;
        }
    } else if (m_direction.y < 0.0f) {
        if (TryExit(m_edges[1])) {
            ++m_row;
            ShiftEdges(0.0f, -m_cellHeight);
            moved = true;
        }
    }
    if (!moved) {
        if (m_direction.x > 0.0f && TryExit(m_edges[3])) {
            ++m_column;
            ShiftEdges(m_cellWidth, 0.0f);
        } else if (m_direction.x < 0.0f && TryExit(m_edges[2])) {
            --m_column;
            ShiftEdges(-m_cellWidth, 0.0f);
        } else {
            // No edge lies within the remaining length: the ray ends in this cell.
            return 0;
        }
    }
    return Valid();
}

Rect CGridWalker::GetCellRect() const {
    return {m_edges[2].point.x, m_edges[1].point.y, m_edges[3].point.x, m_edges[0].point.y};
}

// Polygon tests.

int32_t PolyWindingNumber(const Vector2& p, const Vector2* v, uint32_t n) {
    int32_t count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const Vector2& a = v[i];
        // For the last edge this reads v[n], so the array must hold n + 1 points with the first
        // repeated at the end.
        const Vector2& b = v[i + 1];
        // Truncated toward zero, the value is above 0 exactly when it reaches 1.
        const float value = (p.y - a.y) * (b.x - a.x) - (b.y - a.y) * (p.x - a.x);
        // The lower end of an edge counts and the upper does not, so a vertex shared by two rising
        // edges is not counted twice and level edges are ignored. For (5, 5) and the edge (10, 0)
        // to (10, 10) the value is 50, which adds 1.
        if (a.y <= p.y && p.y < b.y) {
            if (value >= 1.0f) ++count;
        } else if (b.y <= p.y && p.y < a.y) {
            if (value <= -1.0f) --count;
        }
    }
    return count;
}

uint32_t PolyContainsPoint(const Vector2& point, const Array<Vector2>& polygon) {
    const uint32_t n = polygon.Count();
    ED_ASSERT(n > 0, kSource, kLineEmptyPolygon);
    Array<Vector2> closed(n + 1);
    Array<Vector2>::CopyElements(closed.Data(), polygon.Data(), n);
    closed[n] = polygon[0];
    // Nonzero rather than positive, so clockwise and counterclockwise polygons both work.
    return PolyWindingNumber(point, closed.Data(), n) != 0 ? 1 : 0;
}

void PolyCentreAndRadiusSq(const Array<Vector2>& points, Vector2* centre, float* radiusSq) {
    *centre = {0.0f, 0.0f};
    *radiusSq = 0.0f;
    const uint32_t n = points.Count();
    if (n == 0) return;
    float sx = 0.0f, sy = 0.0f;
    for (const Vector2& q : points) {
        sx += q.x;
        sy += q.y;
    }
    // The centre is the mean of the points, not the centre of area: (0, 0) and (4, 0) give (2, 0)
    // and a squared radius of 4, the largest squared distance to a point.
    centre->x = sx / static_cast<float>(n);
    centre->y = sy / static_cast<float>(n);
    for (const Vector2& q : points) {
        const float dx = q.x - centre->x, dy = q.y - centre->y;
        const float d = dx * dx + dy * dy;
        if (d > *radiusSq) *radiusSq = d;
    }
}
