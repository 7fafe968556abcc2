// Partition: the grid of cells, each an unordered array of the objects that overlap it.
#include "Engine/Services/Partition.h"

#include "Base/rtl/Log.h"

#include <cmath>

using IPartition::Entry;

CPartition::CPartition(uint32_t linkOffset) : m_linkOffset(linkOffset) {}

CPartition::~CPartition() {
    Clear();
}

uint32_t CPartition::SetBounds(const Rect& world, uint32_t cellShift) {
    if (!std::isfinite(world.left) || !std::isfinite(world.top) || !std::isfinite(world.right) ||
        !std::isfinite(world.bottom) || !(world.right > world.left) || !(world.bottom > world.top)) {
        LogPrintfA(LogProblem, "Partition: refused world rectangle (%g, %g, %g, %g).\n", world.left, world.top,
                   world.right, world.bottom);
        return 0;
    }
    if (cellShift > 24) {
        LogPrintfA(LogProblem, "Partition: refused cell-size exponent %u.\n", cellShift);
        return 0;
    }
    float cell = static_cast<float>(1u << cellShift);
    double nx = std::ceil((static_cast<double>(world.right) - world.left) / cell);
    double ny = std::ceil((static_cast<double>(world.bottom) - world.top) / cell);
    if (nx < 1) nx = 1;
    if (ny < 1) ny = 1;
    if (nx * ny > IPartition::kMaxCells) {
        LogPrintfA(LogProblem, "Partition: %.0f x %.0f cells is too many.\n", nx, ny);
        return 0;
    }
    Clear();
    m_world = world;
    m_cellSize = cell;
    m_cellsX = static_cast<uint32_t>(nx);
    m_cellsY = static_cast<uint32_t>(ny);
    m_cells.Truncate(0);
    m_cells.Grow(m_cellsX * m_cellsY, m_cellsX * m_cellsY);
    return 1;
}

int32_t CPartition::CellCoord(float v, float origin, int32_t count) const {
    float c = std::floor((v - origin) / m_cellSize);
    if (!(c >= 0.0f)) return 0; // NaN included
    if (c >= static_cast<float>(count - 1)) return count - 1;
    return static_cast<int32_t>(c);
}

void CPartition::CellRange(float x0, float y0, float x1, float y1, int32_t* cx0, int32_t* cy0, int32_t* cx1,
                           int32_t* cy1) const {
    *cx0 = CellCoord(x0, m_world.left, static_cast<int32_t>(m_cellsX));
    *cx1 = CellCoord(x1, m_world.left, static_cast<int32_t>(m_cellsX));
    *cy0 = CellCoord(y0, m_world.top, static_cast<int32_t>(m_cellsY));
    *cy1 = CellCoord(y1, m_world.top, static_cast<int32_t>(m_cellsY));
}

void CPartition::UpdateCircle(void* object, float x, float y, float r) {
    if (!IsConfigured()) return;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r)) {
        Remove(object);
        return;
    }
    if (r < 0.0f) r = -r;
    int32_t cx0, cy0, cx1, cy1;
    CellRange(x - r, y - r, x + r, y + r, &cx0, &cy0, &cx1, &cy1);
    Entry* e = EntryOf(object);
    if (e->placed && e->cellX0 == cx0 && e->cellY0 == cy0 && e->cellX1 == cx1 && e->cellY1 == cy1) return;
    Remove(object);
    for (int32_t cy = cy0; cy <= cy1; ++cy)
        for (int32_t cx = cx0; cx <= cx1; ++cx) m_cells[static_cast<uint32_t>(cy) * m_cellsX + cx].Add(object);
    e->cellX0 = cx0;
    e->cellY0 = cy0;
    e->cellX1 = cx1;
    e->cellY1 = cy1;
    e->placed = 1;
}

void CPartition::Remove(void* object) {
    Entry* e = EntryOf(object);
    if (!e->placed) return;
    for (int32_t cy = e->cellY0; cy <= e->cellY1; ++cy) {
        for (int32_t cx = e->cellX0; cx <= e->cellX1; ++cx) {
            Array<void*>& cell = m_cells[static_cast<uint32_t>(cy) * m_cellsX + cx];
            for (uint32_t i = 0; i < cell.Count(); ++i) {
                if (cell[i] == object) {
                    cell.RemoveAtSwap(i);
                    break;
                }
            }
        }
    }
    e->placed = 0;
}

uint32_t CPartition::Gather(const Rect& area, Array<void*>* out) {
    if (!IsConfigured()) return 0;
    if (!std::isfinite(area.left) || !std::isfinite(area.top) || !std::isfinite(area.right) ||
        !std::isfinite(area.bottom))
        return 0;
    if (++m_stamp == 0) {
        // The stamp wrapped: forget every object's old stamp so none is skipped by mistake.
        for (Array<void*>& cell : m_cells)
            for (void* object : cell) EntryOf(object)->queryStamp = 0;
        m_stamp = 1;
    }
    int32_t cx0, cy0, cx1, cy1;
    CellRange(area.left, area.top, area.right, area.bottom, &cx0, &cy0, &cx1, &cy1);
    uint32_t found = 0;
    for (int32_t cy = cy0; cy <= cy1; ++cy) {
        for (int32_t cx = cx0; cx <= cx1; ++cx) {
            for (void* object : m_cells[static_cast<uint32_t>(cy) * m_cellsX + cx]) {
                Entry* e = EntryOf(object);
                if (e->queryStamp == m_stamp) continue;
                e->queryStamp = m_stamp;
                out->Add(object);
                ++found;
            }
        }
    }
    return found;
}

void CPartition::Clear() {
    for (Array<void*>& cell : m_cells) {
        for (void* object : cell) EntryOf(object)->placed = 0;
        cell.Truncate(0);
    }
}
