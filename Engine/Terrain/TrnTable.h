// TrnTable: the constant geometry of a chunk's mesh, shared by every terrain.
//
// A chunk's 32 x 32 cells are described by a quadtree of square patches (1,365 nodes: node 0
// the chunk, children of node i at 4i + 1 .. 4i + 4 in the order top-left, top-right,
// bottom-left, bottom-right) whose leaves are filled with a right-triangle bintree (triangles
// 1 to 4,094 in these tables; the walks number them from 0 with roots 0 and 1 and children
// 2t + 2, 2t + 3). Coordinates are sample offsets (x column, y row toward smaller world y).
//
// TerrainTablesBuild fills the tables once (idempotent, safe to call from any thread; the
// first call builds); afterwards they are constant and read without a lock. Misuse of the
// lookups is an assertion failure (source "TrnTable").
#pragma once

#include <cstdint>

namespace ITerrain {

constexpr uint32_t BintreeVertexCount = 1089;
constexpr uint32_t BintreeTriangleCount = 4094; // numbered 1..4094
constexpr uint32_t QuadtreeNodeCount = 1365;
constexpr uint32_t QuadtreeInnerCount = 341;

struct TrnTables {
    // Bintree (entry 0 of the per-triangle tables is unused).
    uint32_t vertex[BintreeVertexCount][2];          // (x, y)
    uint32_t vertexMap[33 * 33];                      // x + 33 y -> vertex
    uint32_t triangle[BintreeTriangleCount + 1][3];  // {A right angle, B, C hypotenuse}
    uint32_t baseNeighbour[BintreeTriangleCount + 1]; // 0-based triangle across the hypotenuse
    uint8_t borderFlag[BintreeTriangleCount + 1];
    uint32_t boundSize[BintreeTriangleCount + 1];
    uint8_t orientation[BintreeTriangleCount + 1];
    uint32_t triangleNodeOrigin[BintreeTriangleCount + 1][2];

    // Quadtree, per node.
    uint32_t side[QuadtreeNodeCount];
    uint32_t origin[QuadtreeNodeCount][2];
    uint32_t borderLeft[QuadtreeNodeCount];
    uint32_t borderRight[QuadtreeNodeCount];
    uint32_t borderTop[QuadtreeNodeCount];
    uint32_t borderBottom[QuadtreeNodeCount];
    uint32_t borderMask[QuadtreeNodeCount]; // bit 0 left, 1 right, 2 top, 3 bottom
    uint32_t neighbourLeft[QuadtreeNodeCount];
    uint32_t neighbourRight[QuadtreeNodeCount];
    uint32_t neighbourTop[QuadtreeNodeCount];
    uint32_t neighbourBottom[QuadtreeNodeCount];
    uint32_t coverPair[QuadtreeNodeCount][2]; // 0-based bintree triangles filling the node
    uint32_t triangleBitOffset[QuadtreeNodeCount];
    uint32_t curveNext[QuadtreeNodeCount];
    uint8_t curveCode[QuadtreeNodeCount];

    // Reciprocals: entry i holds 256 / i and 65536 / i; entry 0 holds 0.
    uint32_t reciprocal256[256];
    uint32_t reciprocal65536[256];
};

// Builds the tables on the first call; later calls return at once.
void TerrainTablesBuild();
// The built tables (asserts that they were built).
const TrnTables& TrnTablesGet();

// The steps of the build, in order; each reads what the earlier ones wrote.
void BintreeNeighboursBuild(TrnTables* t);
void BintreeTrianglesBuild(TrnTables* t);
void BintreeVertexMapBuild(TrnTables* t);
void QuadtreeBuild(TrnTables* t);
void QuadtreeNeighboursBuild(TrnTables* t);
void ReciprocalTablesBuild(TrnTables* t);

// The level (0..10) of bintree triangle n (1-based).
uint32_t BintreeLevel(uint32_t n);
// The quadtree level (0..5) of node i.
uint32_t QuadtreeLevel(uint32_t node);

// A chunk bintree vertex scaled into a node of side 32 >> shift at origin.
struct TrnPoint {
    uint32_t x, y;
};
TrnPoint BintreeVertexAt(uint32_t vertex, uint32_t shift, TrnPoint origin);

// Quad index table: 1,024 quads of six vertex indices, quad q holding the triangles
// (4q, 4q + 1, 4q + 2) and (4q + 2, 4q + 1, 4q + 3).
constexpr uint32_t QuadIndexTableCount = 1024 * 6;
void QuadIndexTableFill(uint16_t* table);

} // namespace ITerrain
