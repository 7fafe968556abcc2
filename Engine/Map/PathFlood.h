// PathFlood: the ground plane's walls, traced from the walkable terrain (prefix PathFlood).
//
// The terrain's height samples (96 units apart) are ringed by one blocked cell on every side;
// each cell holds two triangles classified by slope and height. The walkable region grows from
// the seed points across triangles that join smoothly; its boundary is traced on the triangle
// grid, simplified and handed to the path builder as plane-0 segments in a fixed shuffled
// order. Terrain, seeds and link points come from the map file: an invariant that such data
// breaks (an odd count of link points, a boundary that cannot be followed, a zero-length
// segment) fails the flood with a log line. No state; any thread.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Engine/Map/PathBuild.h"
#include "Engine/Map/PrApi.h"

#include <cstdint>

constexpr float PathFloodCell = 96.0f;

// Triangle flags.
enum : uint32_t {
    PathFloodBlocked = 0x01,
    PathFloodSteep = 0x02,
    PathFloodReached = 0x04,
    PathFloodKeep = 0x10,     // crossed by a link edge or holding a seed
    PathFloodNearKeep = 0x20, // within two cells of such a cell
    PathFloodTerminator = 0x40,
};

struct PathFloodTriangle {
    float slope; // radians
    uint32_t flags;
};

// One point of a traced or simplified outline (world units) with its triangle's flags.
struct PathFloodPoint {
    float x, y;
    uint32_t flags;
};

namespace IPath {

// One boundary edge of the reached region, in grid-vertex coordinates.
struct TraceEdge {
    HashLink link;
    int32_t startColumn, startRow;
    int32_t endColumn, endRow;
    uint32_t kind;     // 0 to 5
    uint32_t triangle; // the reached triangle it bounds
};

// The triangle grid: (W + 2) x (H + 2) cells from (min x - 96, max y + 96), two triangles per
// cell, row by row.
class CFloodGrid {
public:
    // Thresholds from the mode word's top byte; a zeroed grid for W x H samples (both at
    // least 1).
    void Init(uint32_t mode, uint32_t width, uint32_t height, float minX, float maxY);
    // Classifies the inner cells from the heights (row by row, W x H).
    void Classify(const float* heights);
    // Marks the cell and its neighbourhood (flags 0x30 on the cell, 0x20 around it).
    void MarkCell(int32_t column, int32_t row);
    // Marks the cells under each pair of points; 0 when the count is odd.
    uint32_t MarkLinks(const PropPoint2* points, uint32_t count);
    // Marks each seed's cell (the seed clamped into the grid).
    void MarkSeeds(const PropPoint2* seeds, uint32_t count);
    // Blocks the ring of cells around the samples.
    void SetBorder();
    // Floods from the seed's triangle (nothing when that triangle is blocked).
    void Flood(const PropPoint2& seed);
    // Traces every boundary of the reached region and appends the simplified outlines (each
    // ended by a terminator point); 0 (logged) when an invariant breaks.
    uint32_t TraceOutlines(Array<PathFloodPoint>* outlines);
    // 1 when the chord from a to b passes through a cell marked 0x10.
    uint32_t ChordCrossesKeep(float ax, float ay, float bx, float by) const;

    uint32_t Columns() const { return m_columns; }
    uint32_t Rows() const { return m_rows; }
    // Triangle k (0 first, 1 second) of cell (column, row).
    PathFloodTriangle& At(uint32_t column, uint32_t row, uint32_t k) {
        return m_triangles[(row * m_columns + column) * 2 + k];
    }
    // The seed's triangle index (the point clamped into the grid).
    uint32_t SeedTriangle(const PropPoint2& seed) const;

    float t0 = 0, t1 = 0, t2 = 0;
    uint32_t mode = 0;
    float minX = 0, maxY = 0; // of the samples

private:
    void CellOf(float x, float y, int32_t* column, int32_t* row, float* fx, float* fy) const;

    uint32_t m_columns = 0, m_rows = 0;
    uint32_t m_width = 0, m_height = 0; // samples
    Array<PathFloodTriangle> m_triangles;
};

} // namespace IPath

struct PathFloodInput {
    uint32_t mode;          // top byte: slope thresholds; bit 0: ground at or above 0 is walkable
    uint32_t width, height; // height samples
    const float* heights;   // row by row, the first row at max y
    float minX, maxY;       // position of sample (0, 0)
    const PropPoint2* seeds;
    uint32_t seedCount;
    const PropPoint2* links; // taken in pairs
    uint32_t linkCount;
};

// Appends the ground's outline segments (plane 0, no portal) in shuffled order; 0 (logged, out
// holding what was appended before) when an invariant breaks.
uint32_t PathFlood(const PathFloodInput& input, Array<PathBuildSegment>* out);

// Simplifies a closed point list (last point = first) into out; a spike that runs out and
// straight back collapses into its base. Fewer than 4 points kept leaves out unchanged. grid: where the 0x10 cells are
// (null: no cell is).
uint32_t PathFloodSimplify(const IPath::CFloodGrid* grid, const PathFloodPoint* points, uint32_t count,
                           Array<PathFloodPoint>* out);
