// MapIter: the terrain's blocked sample grids and their span iterators (MapBlockGrid,
// GridSpanIter, ByteSpanIter).
//
// A grid of width x height cells holds (width + 1) x (height + 1) samples in blocks of 32 x 32
// elements. Interior blocks are 32 rows of 32 elements; the far column and the far row live in
// packed edge pages laid out so that the element of sample (x, y) is always
// block[(y / 32) x blocks across + x / 32] + (y mod 32) x 32 + x mod 32. All blocks and edge
// pages are one allocation; the edge pages start zeroed.
//
// The iterators walk a sample rectangle as runs of consecutive elements that never cross a
// block edge. Iterators hold pointers into their grid and serve one caller on the terrain's
// thread (the main thread); no lock. Misuse (a rectangle past the grid) is an assertion
// failure (source "MapIter").
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <cstdint>

namespace ITerrain {

constexpr uint32_t TerrainBlockSize = 32;

template <typename T>
class MapBlockGrid {
public:
    // Builds the blocks of a width x height grid (multiples of 32; interior blocks are not
    // cleared unless zero is set, edge pages always are).
    void Construct(uint32_t width, uint32_t height, bool zero) {
        m_width = width;
        m_height = height;
        m_across = width / 32 + 1;
        m_down = height / 32 + 1;
        const uint32_t inAcross = width / 32, inDown = height / 32;
        const uint32_t columnPages = (inDown + 31) / 32;
        const uint32_t rowPages = (m_across + 31) / 32;
        const uint64_t interior = uint64_t(inAcross) * inDown * 1024u;
        const uint64_t total = interior + uint64_t(columnPages + rowPages) * 1024u;
        m_storage.Truncate(0);
        m_storage.SetStep(1024);
        if (zero) {
            m_storage.Extend(uint32_t(total), true);
        } else {
            m_storage.Grow(uint32_t(total), uint32_t(total));
            MemZero(m_storage.Data() + interior, uint32_t((total - interior) * sizeof(T)));
        }
        m_blocks.Truncate(0);
        m_blocks.Grow(m_across * m_down, m_across * m_down);
        T* base = m_storage.Data();
        T* columnBase = base + interior;
        T* rowBase = columnBase + uint64_t(columnPages) * 1024u;
        for (uint32_t by = 0; by < m_down; ++by) {
            for (uint32_t bx = 0; bx < m_across; ++bx) {
                T* p;
                if (by < inDown && bx < inAcross)
                    p = base + (uint64_t(by) * inAcross + bx) * 1024u;
                else if (by < inDown)
                    p = columnBase + (by / 32) * 1024u + (by % 32);
                else
                    p = rowBase + (bx / 32) * 1024u + (bx % 32) * 32u;
                m_blocks[by * m_across + bx] = p;
            }
        }
    }
    void Destroy() {
        m_storage = Array<T>();
        m_blocks = Array<T*>();
        m_width = m_height = m_across = m_down = 0;
    }

    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    uint32_t BlocksAcross() const { return m_across; }
    uint32_t BlocksDown() const { return m_down; }
    uint32_t BlockCount() const { return m_blocks.Count(); }
    T* Block(uint32_t index) const { return m_blocks.Data()[index]; }
    T* BlockAt(uint32_t bx, uint32_t by) const { return m_blocks.Data()[by * m_across + bx]; }
    // The element of sample (x, y), 0 <= x <= width, 0 <= y <= height (asserted).
    T* At(uint32_t x, uint32_t y) const {
        ED_ASSERT(x <= m_width && y <= m_height, "MapIter", 88);
        return m_blocks.Data()[(y / 32) * m_across + x / 32] + (y % 32) * 32 + x % 32;
    }
    // The interior blocks in block order, one after another (copying a grid section).
    T* InteriorBlock(uint32_t index) { return m_storage.Data() + uint64_t(index) * 1024u; }
    const T* InteriorBlock(uint32_t index) const { return m_storage.Data() + uint64_t(index) * 1024u; }
    uint32_t InteriorCount() const { return (m_width / 32) * (m_height / 32); }

    // Copies the last interior column into the far column and the last interior row (with the
    // far column's last element) into the far row.
    void FillEdges() {
        for (uint32_t y = 0; y < m_height; ++y) *At(m_width, y) = *At(m_width - 1, y);
        for (uint32_t x = 0; x <= m_width; ++x) *At(x, m_height) = *At(x, m_height - 1);
    }

private:
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_across = 0;
    uint32_t m_down = 0;
    Array<T*> m_blocks;
    Array<T> m_storage;
};

struct SampleRect {
    int32_t x0, y0, x1, y1; // x1 and y1 exclusive
};

template <typename T>
class SpanIter {
public:
    // Stores the grid and rectangle and positions at (x0, y0), without checking the rectangle.
    void BeginRect(const MapBlockGrid<T>* grid, const SampleRect& rect) {
        m_grid = grid;
        m_rect = rect;
        Seek(rect.x0, rect.y0);
    }
    // Positions at a sample; a block outside the block array restarts at (0, 0).
    void Seek(int32_t x, int32_t y) {
        if (x < 0 || y < 0) {
            x = 0;
            y = 0;
        }
        uint32_t slot = uint32_t(y / 32) * m_grid->BlocksAcross() + uint32_t(x / 32);
        if (uint32_t(x / 32) >= m_grid->BlocksAcross() || slot >= m_grid->BlockCount()) {
            x = 0;
            y = 0;
            slot = 0;
        }
        m_x = x;
        m_y = y;
        m_slot = slot;
        Restart();
    }
    // The run from the current position to the block edge or the rectangle's end.
    void Restart() {
        int32_t run = m_rect.x1 - m_x;
        const int32_t room = 32 - m_x % 32;
        if (run > room) run = room;
        if (run < 0) run = 0;
        m_run = run;
        m_offset = 0;
        m_cur = m_grid->Block(m_slot) + (m_y % 32) * 32 + m_x % 32;
        m_last = m_cur + (run ? run - 1 : 0);
    }
    // Moves to the next run: the next block of the row, else the next row from x0.
    void Next() {
        m_x += m_run;
        m_offset = 0;
        if (m_x < m_rect.x1) {
            ++m_slot;
            m_run = m_rect.x1 - m_x < 32 ? m_rect.x1 - m_x : 32;
            m_cur = m_grid->Block(m_slot) + (m_y % 32) * 32;
            m_last = m_cur + m_run - 1;
            return;
        }
        const int32_t y = m_y + 1;
        const uint32_t slot = uint32_t(y / 32) * m_grid->BlocksAcross() + uint32_t(m_rect.x0 / 32);
        if (slot < m_grid->BlockCount()) {
            m_y = y;
            m_x = m_rect.x0;
            m_slot = slot;
            Restart();
        } else {
            Seek(0, 0);
        }
    }
    // The next element: the next one of the run, else the first of the next run.
    void Step() {
        if (m_cur != m_last && m_run > 1) {
            ++m_cur;
            ++m_offset;
            return;
        }
        NextRun();
    }
    void NextRun() { Next(); }
    // Moves past the rest of the current run (as Next does) and takes the elements passed,
    // the current one included, from *count.
    void SkipRun(int32_t* count) {
        *count -= m_run - m_offset;
        Next();
    }
    // The element of sample (x, y) of the iterator's grid.
    T HeightAt(int32_t x, int32_t y) const { return *m_grid->At(uint32_t(x), uint32_t(y)); }

    int32_t X() const { return m_x + m_offset; }
    int32_t Y() const { return m_y; }
    int32_t RunX() const { return m_x; }
    int32_t Run() const { return m_run; }
    T* Cur() const { return m_cur; }
    T* Last() const { return m_last; }
    const MapBlockGrid<T>* Grid() const { return m_grid; }

    // The neighbours of the current element, across block edges through the block table
    // (callers stay inside the grid).
    T ReadLeft() const { return HeightAt(X() - 1, m_y); }
    T ReadRight() const { return HeightAt(X() + 1, m_y); }
    T ReadUp() const { return HeightAt(X(), m_y - 1); }
    T ReadDown() const { return HeightAt(X(), m_y + 1); }

protected:
    const MapBlockGrid<T>* m_grid = nullptr;
    SampleRect m_rect{};
    int32_t m_x = 0;
    int32_t m_y = 0;
    int32_t m_run = 0;
    int32_t m_offset = 0; // element steps inside the run (Step)
    uint32_t m_slot = 0;
    T* m_cur = nullptr;
    T* m_last = nullptr;
};

class CTerrain;

class GridSpanIter : public SpanIter<float> {
public:
    // Walks the height grid of a terrain (rectangle checked against the grid).
    void Begin(const CTerrain* terrain, const SampleRect& rect);
    // Copies the width x height heights of {0, 0, width, height} row by row.
    static void CopyOut(const CTerrain* terrain, uint32_t size[2], Array<float>* out);
};

class ByteSpanIter : public SpanIter<uint8_t> {
public:
    // Walks the material-index grid of a terrain (rectangle checked against the grid).
    void Begin(const CTerrain* terrain, const SampleRect& rect);
};

} // namespace ITerrain
