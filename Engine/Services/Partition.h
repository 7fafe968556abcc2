// Partition: the spatial partition (class CPartition, records in namespace IPartition): a 2-D
// grid of square cells over a world rectangle. Objects are placed on the cells under a square
// around a point and gathered back by world rectangle, each object once per query. An object
// carries its own bookkeeping (IPartition::Entry) at a byte offset the partition is created
// with, so placing and removing never allocate per object beyond the cells' own arrays.
//
// A partition is created unconfigured and holds nothing until SetBounds gives it a world
// rectangle and a cell-size exponent. Positions outside the rectangle are clamped onto its
// border cells. Bounds that are not finite, empty, or that would need more than
// IPartition::kMaxCells cells are refused (logged, the partition stays as it was).
// Not thread safe: one owner thread, no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"

#include <cstdint>

namespace IPartition {

constexpr uint32_t kMaxCells = 1u << 20;

// The per-object data, embedded in the object at the partition's link offset. Zero-initialise
// it before the object is first placed (a value-initialised Entry is "not placed").
struct Entry {
    int32_t cellX0, cellY0, cellX1, cellY1; // cells covered, inclusive, when placed
    uint32_t placed;                         // 1 while the object is in the grid
    uint32_t queryStamp;                     // stamp of the last query that returned it
};
static_assert(sizeof(Entry) == 24, "six words");

} // namespace IPartition

class CPartition {
public:
    explicit CPartition(uint32_t linkOffset);
    ~CPartition();
    CPartition(const CPartition&) = delete;
    CPartition& operator=(const CPartition&) = delete;

    // Configures the grid (cell size 2^cellShift world units, cellShift at most 24) and empties
    // it. Returns 0, logging why, when the rectangle or exponent is refused.
    uint32_t SetBounds(const Rect& world, uint32_t cellShift);
    uint32_t IsConfigured() const { return m_cells.Count() != 0; }
    uint32_t CellsX() const { return m_cellsX; }
    uint32_t CellsY() const { return m_cellsY; }

    // Places (or moves) the object on the cells under the square of half-size r around (x, y).
    // A non-finite position or size removes it instead. Nothing happens while unconfigured.
    void UpdateCircle(void* object, float x, float y, float r);
    void Remove(void* object);
    // Appends each object on the cells under the rectangle once to out; returns how many.
    uint32_t Gather(const Rect& area, Array<void*>* out);
    // Removes every object (their entries become "not placed").
    void Clear();

    IPartition::Entry* EntryOf(void* object) const {
        return reinterpret_cast<IPartition::Entry*>(static_cast<uint8_t*>(object) + m_linkOffset);
    }

private:
    void CellRange(float x0, float y0, float x1, float y1, int32_t* cx0, int32_t* cy0, int32_t* cx1,
                   int32_t* cy1) const;
    int32_t CellCoord(float v, float origin, int32_t count) const;

    uint32_t m_linkOffset;
    Rect m_world{};
    float m_cellSize = 1.0f;
    uint32_t m_cellsX = 0;
    uint32_t m_cellsY = 0;
    uint32_t m_stamp = 0;
    Array<Array<void*>> m_cells;
};
