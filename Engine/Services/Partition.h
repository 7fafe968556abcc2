// Partition: the spatial partition of the world engine (class CPartition, records in namespace
// IPartition), the grid walker (CGridWalker) and the polygon tests (prefix Poly).
//
// A partition divides a world rectangle into square cells of n x 96 units (n a power of two from
// 2 to 32, at most 255 cells on an axis) and links every registered object into each cell its
// rectangle touches: one IPartition::Tag per object per cell, from the partition's node pool,
// threaded both into the cell's tag list and into the object's own tag list. The object embeds
// an IPartition::Entry at the entry offset its owner gives; the partition knows nothing else of
// it. Rows count from the bounds' largest y toward smaller y, columns from the smallest x.
//
// Rectangles outside the bounds clamp; a rectangle that misses the bounds takes the object out of
// the grid. Bounds that are not a whole number of cells leave a strip that no cell covers: cell
// rectangles reaching into it are clamped onto the last column or row. The partition's own
// checks (n, the cell counts, use before SetBounds) are assertions: owners that take bounds from
// outside data check them first with CPartition::BoundsFit and refuse what does not fit.
//
// Not thread safe: a partition, a walker and the polygon tests' arguments belong to their
// owner's thread; nothing here takes a lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Pool.h"
#include "Base/rtl/RtlMath.h"

#include <cstddef>
#include <cstdint>

namespace IPartition {

// One object in one cell.
struct Tag {
    void* object;
    uint8_t column;
    uint8_t row;
    ListLink objectLink; // in the object's Entry::tags
    ListLink cellLink;   // in the cell's Cell::tags
};

// A half-open rectangle of cells; all zero when empty.
struct CellRect {
    uint32_t x0, y0, x1, y1;
};

// The same in bytes, as kept in an entry.
struct ByteRect {
    uint8_t x0, y0, x1, y1;
};

struct Cell {
    // An empty cell; moving one copies its rectangle and flags and starts an empty tag list
    // (cells only move while the grid is being reconfigured, when no object is linked).
    Cell();
    Cell(Cell&& from) noexcept;
    Cell(const Cell&) = delete;
    Cell& operator=(const Cell&) = delete;
    ~Cell() = default;

    // The cell array's element operations over raw storage.
    static void ConstructN(Cell* cells, uint32_t n);
    static void MoveN(Cell* to, Cell* from, uint32_t n);
    static void Destroy(Cell* cell);

    List<Tag> tags;     // a new tag goes to the back
    Rect rect{};        // the cell's world rectangle
    uint32_t flags = 0; // free for callers' queries; copied when cells move, never read here
};

// Embedded in every object at the partition's entry offset. Construct it before the object is
// first placed (empty tag list, zero cell rectangle, stamps -1) and take the object out of the
// partition (CPartition::Remove) before it is freed.
struct Entry {
    Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    List<Tag> tags;      // a new tag goes to the back
    ByteRect cells{};    // zero while in no cell
    int32_t stampA = -1; // the query stamp of the last query that visited the object
    int32_t stampB = -1; // a second kind of query's stamp
};
static_assert(sizeof(Entry) == (sizeof(ListHead) + 12 + alignof(Entry) - 1) / alignof(Entry) * alignof(Entry),
              "a tag list, four bytes and two stamps");

constexpr uint32_t kCellUnits = 96;     // world units per n
constexpr uint32_t kMaxCellsAxis = 255; // an exclusive end must fit in a byte

} // namespace IPartition

class CPartition {
public:
    // An unconfigured partition (no cells, empty pool and result array) for objects that embed
    // their Entry at entryOffset; the query stamp starts at 0.
    explicit CPartition(uint32_t entryOffset);
    // Clears, then frees the result array, the tag pool, the cells and their storage.
    ~CPartition();
    CPartition(const CPartition&) = delete;
    CPartition& operator=(const CPartition&) = delete;

    // 1 when SetBounds would accept the bounds and n: finite, non-empty, n a power of two from 2
    // to 32, from 1 to 255 cells on each axis. For owners whose bounds come from outside data.
    static uint32_t BoundsFit(const Rect& bounds, uint32_t n);

    // Configures or reconfigures the grid over bounds with cells of n x 96 units; a configured
    // partition is cleared first, so owners re-insert their objects afterwards. Asserts that n
    // is a power of two from 2 to 63 and that each axis has fewer than 256 cells.
    void SetBounds(const Rect& bounds, uint32_t n);

    // The cells a world rectangle touches, clamped to the grid; {0, 0, 0, 0} when it misses.
    IPartition::CellRect RectToCells(const Rect& world) const;
    // Fills Result() with every non-empty cell of the rectangle (clamped to the grid), row by
    // row, columns increasing. The array is reused from query to query.
    void GatherCells(const IPartition::CellRect& cells);
    const Array<IPartition::Cell*>& Result() const { return m_result; }
    // Fills Result() with the non-empty cells within radius cells (a square) of the cell under
    // centre (clamped into the bounds) whose bit is set in either visibility mask, and sets
    // each one's flags to 1 when set in mainMask plus 2 when set in reflectionMask. The masks
    // are rows of ((400 >> level) + 31) >> 5 words over a window that begins 12 coarse units
    // (2^(4 - level) cells each) before the centre's; a null mask sets no bit.
    void GatherVisible(const Vector2& centre, uint32_t radius, uint32_t level, const uint32_t* mainMask,
                       const uint32_t* reflectionMask);

    // Makes the object's tags match the cells the rectangle touches: tags of cells in both the
    // old and the new rectangle keep their places; new tags go to the back of their cells. An
    // unchanged cell rectangle touches nothing; a rectangle that misses the bounds removes.
    void UpdateRect(void* object, const Rect& world);
    // UpdateRect with the square of half-size radius around centre.
    void UpdateCircle(void* object, const Vector2& centre, float radius);
    // Takes the object out of every cell; its entry gets a zero cell rectangle and stamps -1.
    void Remove(void* object);
    // Takes every object out of every cell (nothing on an unconfigured partition).
    void Clear();

    // Appends every object in the cells under the world rectangle to out, each once (through
    // stamp A and a new query stamp); returns how many. A rectangle with a NaN gathers nothing.
    uint32_t Gather(const Rect& area, Array<void*>* out);

    // The query stamp: callers take a new one per query and copy it into the entries of the
    // objects they visit. Should the counter come round to -1, every linked object's stamps are
    // reset first, so that no stale stamp can equal a new one.
    int32_t NextQueryStamp();
    uint32_t QueryStamp() const { return m_queryStamp; }
    void SetQueryStamp(uint32_t stamp) { m_queryStamp = stamp; }

    uint32_t IsConfigured() const { return m_configured; }
    uint32_t CellsAcross() const { return m_cellsAcross; }
    uint32_t CellsDown() const { return m_cellsDown; }
    float CellSize() const { return m_cellSize; }
    const Rect& Bounds() const { return m_bounds; }
    IPartition::Cell& CellAt(uint32_t column, uint32_t row) { return m_cells[row * m_cellsAcross + column]; }
    uint32_t EntryOffset() const { return m_entryOffset; }
    IPartition::Entry* EntryOf(void* object) const {
        return reinterpret_cast<IPartition::Entry*>(static_cast<uint8_t*>(object) + m_entryOffset);
    }

private:
    // The rest of UpdateRect once the new cell rectangle differs from the entry's.
    [[gnu::noinline]] void Retag(void* object, IPartition::Entry* entry, IPartition::ByteRect cells);
    void AddTags(void* object, IPartition::Entry* entry, const IPartition::CellRect& cells);
    void RemoveTagsInRect(IPartition::Entry* entry, const IPartition::CellRect& cells);
    void FreeTag(IPartition::Tag* tag);
    // The rectangle clamped to the bounds; false when that is empty.
    bool ClampToBounds(const Rect& world, Rect* clamped) const;
    // The cells of a rectangle already clamped to the bounds, on a grid with cells.
    IPartition::CellRect ClampedToCells(const Rect& clamped) const;

    uint32_t m_configured = 0;
    uint32_t m_cellsAcross = 0;
    uint32_t m_cellsDown = 0;
    float m_inverseSize = 0.0f;
    float m_cellSize = 0.0f;
    IPartition::CellRect m_full{};
    Rect m_bounds{};
    Array<IPartition::Cell> m_cells;
    Pool m_tagPool;
    uint32_t m_entryOffset;
    Array<IPartition::Cell*> m_result;
    uint32_t m_queryStamp = 0;
};

// Re-expresses a cell rectangle relative to the window of a visibility bitmap that begins 12
// coarse units (2^(4 - level) cells each) before the centre, given in coarse units. Level 0 to 4.
IPartition::CellRect PartitionCellRectToWindow(const IPartition::CellRect& cells, int32_t centreX, int32_t centreY,
                                               uint32_t level);

// Visits, in order, the cells of a grid that a ray or a segment passes through. Rows count from
// the bounds' largest y toward smaller y, columns from the smallest x. Begin... and Step return 1
// while the walker stands in a cell, 0 when the walk is over; Column() and Row() tell the cell.
class CGridWalker {
public:
    struct Edge {
        Vector2 point;
        Vector2 delta;
    };

    CGridWalker& Init(const Rect& bounds, uint32_t cellsAcross, uint32_t cellsDown);
    // A ray of the given length from start along a unit direction (zero: the start cell only).
    uint32_t BeginRay(const Vector2& start, const Vector2& direction, float length);
    uint32_t BeginSegment(const Vector2& from, const Vector2& to);
    // An endless ray confined to the cells under area (clamped to the bounds).
    uint32_t BeginInRect(const Vector2& start, const Vector2& direction, const Rect& area);
    uint32_t Step();
    // The current cell's world rectangle.
    Rect GetCellRect() const;

    uint32_t Column() const { return m_column; }
    uint32_t Row() const { return m_row; }
    const Vector2& Position() const { return m_position; }
    float Remaining() const { return m_remaining; }

private:
    uint32_t Enter();
    // Crossing one edge of the current cell: moves the position onto it and spends the length.
    uint32_t TryExit(const Edge& edge);
    // A hit of the ray on an edge of the bounds nearer than *best.
    uint32_t HitEdge(const Edge& edge, float* best) const;
    void SetEdges(float xMin, float yMin, float xMax, float yMax, float width, float height);
    void ShiftEdges(float dx, float dy);
    uint32_t Valid() const;

    uint32_t m_limited = 0;
    uint32_t m_limit[4] = {}; // x0, y0, x1, y1, half-open
    float m_remaining = 0.0f;
    uint32_t m_cellsAcross = 0;
    uint32_t m_cellsDown = 0;
    Rect m_bounds{};
    Vector2 m_position{};
    Vector2 m_direction{};
    uint32_t m_column = 0;
    uint32_t m_row = 0;
    Edge m_edges[4] = {}; // y-max side, y-min side, x-min side, x-max side
    float m_cellWidth = 0.0f;
    float m_cellHeight = 0.0f;
};

// The winding number of point around the n edges of vertices[0..n] (vertices[n] repeats
// vertices[0]). An edge counts only when the point's edge-test value reaches 1 in magnitude, so a
// point on an edge or within less than that of it does not count for that edge.
int32_t PolyWindingNumber(const Vector2& point, const Vector2* vertices, uint32_t n);
// 1 when the point has a non-zero winding number in the polygon (which must have a vertex).
uint32_t PolyContainsPoint(const Vector2& point, const Array<Vector2>& polygon);
// The mean of the points and the largest squared distance of a point from it (no points: the
// origin and 0).
void PolyCentreAndRadiusSq(const Array<Vector2>& points, Vector2* centre, float* radiusSq);
