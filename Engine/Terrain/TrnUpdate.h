// TrnUpdate: the terrain's level of detail and its per-frame driver.
//
// Only the chunks in a square window around the camera are live. Everything a live chunk needs
// (vertices and geoset, detail state, triangle lists, light, texture) is produced by the
// cooperative tasks of TrnTask.h, run a slice at a time within a budget of work units per frame
// (TrnUpdateRun). New geometry is installed for a whole task generation at once. Detail
// selection (TrnChunkSelectDetail) picks the patches of each chunk, the decimate phases make the
// patches of neighbouring chunks agree along their borders (no cracks, no T-junctions), and
// TrnRender hands the visible chunks' models to the renderer.
//
// Two seams: the texture task's steps go through a step table that the texture code fills
// (TrnSetTextureSteps; the default gives every chunk one solid material), and the map's chunk
// visibility rows come through TrnSetVisibilityRows (none: every chunk is visible).
//
// Main thread only; no lock. Misuse (a busy terrain, unknown task kinds, steps, phases, edge
// types or cost classes) is an assertion failure (sources "TrnUpdate", "TrnChunkLod",
// "TrnUpdateGeo").
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

namespace ITerrain {

class CTerrain;
class TrnChunk;
struct TrnChunkBox;
struct TrnTex;
struct TextureTask;
struct TrnConstraintSet;

// Chunk flag word bits.
enum : uint32_t {
    TrnChunkRebuildPending = 0x1,
    TrnChunkReselected = 0x2,
    TrnChunkTouched = 0x4,
    TrnChunkFinishing = 0x8,
    TrnChunkCreated = 0x10,
    TrnChunkBuildSecond = 0x20,
    TrnChunkLighting = 0x40,
    TrnChunkTexturing = 0x80,
    TrnChunkNeedStats = 0x200,
    TrnChunkModelFull = 0x400,
    TrnChunkUnevaluated = 0x800,
    TrnChunkForceChange = 0x1000,
    TrnChunkFullDetail = 0x2000,
    TrnChunkFullRes = 0x4000,
    TrnChunkNewGeosetFull = 0x8000,
    TrnChunkNewMaterialFull = 0x10000,
    TrnChunkBuildQueued = 0x20000,
    TrnChunkLightQueued = 0x40000,
    TrnChunkPredecimateQueued = 0x80000,
    TrnChunkTextureQueued = 0x100000,
};

// Update flag bits.
enum : uint32_t {
    TrnUpdateNearRebuild = 0x1,
    TrnUpdateDisabled = 0x2,
    TrnUpdateEvaluate = 0x4,
    TrnUpdateNoRun = 0x8,
};

// Edge types: the side of a patch or node.
enum : uint32_t {
    TrnEdgeLeft = 0x11,   // toward x - 1
    TrnEdgeRight = 0x12,  // toward x + 1
    TrnEdgeTop = 0x24,    // toward y - 1
    TrnEdgeBottom = 0x28, // toward y + 1
};

struct TrnCellXY {
    uint32_t x, y;
};
struct TrnEdgeRecord {
    uint32_t x, y, side;
};

struct TrnLodVertex {
    float position[3];
    float normal[3];
    float uv[2];
};
static_assert(sizeof(TrnLodVertex) == 32, "LOD vertex size");
struct TrnFullVertex {
    float position[3];
    float normal[3];
    float layers[6];
    float uv[2];
};
static_assert(sizeof(TrnFullVertex) == 56, "full-detail vertex size");

constexpr uint32_t TrnGridVertexCount = 1089;
constexpr uint32_t TrnFullVertexCount = 4096;
constexpr uint32_t TrnFullIndexCount = 6144;

struct TrnUpdateState {
    uint32_t ready = 0;
    float activeRadius = 0.0f;
    uint32_t lastPriority = 0;
    uint32_t window[4] = {}; // x0, y0, x1, y1 (ends exclusive)
    uint32_t generation = 0;
    uint32_t budgetNow = 3;
    uint32_t budgetFloor = 3;
    uint32_t scratchX = 0xFFFFFFFFu, scratchY = 0xFFFFFFFFu;
    Vector3 camera{-50000.0f, 50000.0f, 0.0f};
    Vector3 target{};
    int32_t cameraCell[2] = {int32_t(0x80000000), int32_t(0x80000000)};
    int32_t cameraHalf[2] = {int32_t(0x80000000), int32_t(0x80000000)};
    uint32_t flags = 0;
    uint32_t progress[3] = {};
    Array<TrnCellXY> finish;
    Array<TrnCellXY> touched;
    Array<TrnEdgeRecord> edges;
    Array<TrnCellXY> reselected;
    TrnLodVertex* scratch = nullptr; // 1,089 vertices
    TrnFullVertex* pendingFull = nullptr;
    uint32_t radius = 8;
    uint32_t textureX = 0xFFFFFFFFu, textureY = 0xFFFFFFFFu; // chunk being textured
};

// ---- Driver -------------------------------------------------------------------------------
void TrnUpdateInit(TrnUpdateState* state);
void TrnUpdateDestroy(CTerrain* terrain);
void TrnUpdateFrame(CTerrain* terrain, const Vector3& camera, const Vector3& target, uint32_t run);
// One task loop with a budget in thousands of work units (0: the floor or budget now).
void TrnUpdateRun(CTerrain* terrain, uint32_t budget);
// Cost classes 2 to 7; 1 and the budget reduced when it covers the cost, else 0.
uint32_t TrnTaskCost(uint32_t costClass, int32_t* budget, uint32_t value);
void TrnAddChunks(CTerrain* terrain, const uint32_t rect[4], uint32_t flags);
void TrnRequeueChunks(CTerrain* terrain, const uint32_t rect[4], uint32_t flags);
void TrnDropChunks(CTerrain* terrain, const uint32_t rect[4]);
void TrnEvaluateWindow(CTerrain* terrain);
void TrnFinishChunks(CTerrain* terrain);
void TrnLinkNeighbour(CTerrain* terrain, TrnChunk* chunk, uint32_t side);
void TrnCollectModels(CTerrain* terrain, uint32_t view, Array<HGrModel>* out);
void TrnRender(CTerrain* terrain, uint32_t view, Array<HGrModel>* out);
void TrnSetUpdateEnabled(CTerrain* terrain, uint32_t enabled);
void TrnSetUpdateMode(CTerrain* terrain, uint32_t mode);
void TrnFlushTasks(CTerrain* terrain);
void TrnWaitChunk(CTerrain* terrain, TrnChunk* chunk, uint32_t budget);
void TrnInvalidateRect(CTerrain* terrain, const uint32_t rect[4], uint32_t flags);
void TrnInvalidateRectWide(CTerrain* terrain, const uint32_t rect[4], uint32_t flags);
void TrnSetViewRange(TrnUpdateState* state, float distance);
void TrnSetWindowScale(uint32_t scale);
uint32_t TrnWindowRadius(const TrnUpdateState* state);

// The map's chunk visibility rows for a view: 25 rows of 32-bit masks centred on the camera
// chunk (bit x - cx + 12 of row y - cy + 12). Null: every chunk is visible.
using TrnVisibilityRowsFn = const uint32_t* (*)(uint32_t view);
void TrnSetVisibilityRows(TrnVisibilityRowsFn fn);

// The texture task's steps 0 to 5. A step returns 0 to decline (budget too small, nothing
// changed), else 1 after advancing task->step (step 5 finishes the chunk; the driver pops).
using TrnTextureStepFn = uint32_t (*)(CTerrain* terrain, TrnChunk* chunk, TextureTask* task, int32_t* budget);
struct TrnTextureSteps {
    TrnTextureStepFn step[6];
};
constexpr Color32 TrnStandInColor = 0xFF5A8A3Cu;

// ---- Detail selection ---------------------------------------------------------------------
void TrnSetLodScale(CTerrain* terrain, float scale);
float TrnLodMetric(const Vector3& camera, const Vector3& point);
void TrnChunkSelectDetail(TrnChunk* chunk, const Vector3& camera, uint32_t* changedSides, uint32_t* changed);
void TrnChunkReselect(CTerrain* terrain, TrnChunk* chunk, const Vector3& camera, Array<TrnCellXY>* reselected);
void TrnChunkTextureLevel(TrnChunk* chunk, CTerrain* terrain, const Vector3& camera, uint32_t* result);
// The quadtree node of a size (cells) at an origin (cells) of a chunk.
uint32_t TrnNodeAt(uint32_t size, uint32_t x, uint32_t y);
// The leaf patch of a detail state that covers cell (x, y).
uint32_t TrnLeafAt(const TrnChunkBox* box, uint32_t x, uint32_t y);

// ---- Conformity, index lists and installing ----------------------------------------------
uint32_t TrnEdgeNeighbourFiner(CTerrain* terrain, TrnChunk* chunk, uint32_t node, uint32_t edgeType);
void TrnChunkConform(CTerrain* terrain, TrnChunk* chunk, Array<TrnCellXY>* reselected, Array<TrnEdgeRecord>* edges);
void TrnChunkApplyConstraints(CTerrain* terrain, TrnChunk* chunk, TrnChunk* neighbour, uint32_t side,
                              Array<TrnEdgeRecord>* edges);
void TrnChunkQueueEdges(TrnChunk* chunk, Array<TrnEdgeRecord>* edges);
void TrnChunkBuildIndices(TrnChunk* chunk);
void TrnChunkInstall(TrnChunk* chunk, CTerrain* terrain);
void TrnConstraintSetClear(TrnConstraintSet* set);
// Splits triangle t (0-based) of leaf patch p and what it needs; returns 1 when it split.
uint32_t TrnSplit(CTerrain* terrain, TrnChunk* chunk, uint32_t patch, uint32_t t);
// Makes the midpoint of node a's side (edge type) a vertex of the patch that covers a.
void TrnForcedSplit(CTerrain* terrain, TrnChunk* chunk, uint32_t node, uint32_t edgeType);
// The triangle list of a detail state (each triangle three grid vertex indices).
void TrnBoxTriangles(const TrnChunkBox* box, Array<uint16_t>* out);

// The part of a chunk a query looks at, in the chunk's sample offsets (x column, y row): a box
// (bounds included) and, when segment is 1, also the segment a + t d (0 <= t <= 1) widened by
// margin. Reaches tells whether a box of the same space can hold anything the query wants.
struct TrnReach {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    uint32_t segment = 0;
    float ax = 0.0f, ay = 0.0f, dx = 0.0f, dy = 0.0f, margin = 0.0f;
    uint32_t Reaches(float bx0, float by0, float bx1, float by1) const;
};
// The reach of a world box (x0 <= x1, y0 <= y1) over the chunk (column, row) of a terrain,
// widened by one sample so that no triangle whose world bounds meet the box is refused.
TrnReach TrnReachOfWorldBox(const CTerrain* terrain, uint32_t column, uint32_t row, float x0, float y0, float x1,
                            float y1);
// Asked for each quadtree node below the root that a walk reaches; 1 takes the node as done, so
// that the walk gives none of its triangles.
using TrnNodeDone = uint32_t (*)(void* context, uint32_t node);
// The two stacks of node indices a walk keeps (each of TrnWalkStackDepth entries): a query
// passes the scratch stacks it holds; without them the walk keeps its own.
constexpr uint32_t TrnWalkStackDepth = 64;
struct TrnWalkStacks {
    uint32_t* nodes;
    uint32_t* triangles;
};
// TrnBoxTriangles for the triangles a reach may hold: descends the state's quadtree from the
// root and each leaf's bintree, entering only nodes and triangles whose bounds the reach
// reaches (and, with `done`, only nodes it does not take as done). The triangles come in the
// order TrnBoxTriangles gives them.
void TrnBoxTrianglesIn(const TrnChunkBox* box, const TrnReach& reach, Array<uint16_t>* out,
                       TrnNodeDone done = nullptr, void* context = nullptr, const TrnWalkStacks* stacks = nullptr);
// 1 when bintree triangle t (0-based) of leaf patch node is split in the state (both children
// present).
uint32_t TrnBoxTriangleSplit(const TrnChunkBox* box, uint32_t node, uint32_t t);
// The cells (column, row: chunk offsets 0..31) of a full-resolution chunk the reach reaches,
// rows outer, columns inner.
void TrnReachCellRange(const TrnReach& reach, uint32_t* c0, uint32_t* r0, uint32_t* c1, uint32_t* r1);
template <class F>
void TrnReachCells(const TrnReach& reach, F&& f) {
    uint32_t c0, r0, c1, r1;
    TrnReachCellRange(reach, &c0, &r0, &c1, &r1);
    for (uint32_t row = r0; row <= r1; ++row)
        for (uint32_t col = c0; col <= c1; ++col)
            if (reach.Reaches(float(col), float(row), float(col + 1), float(row + 1))) f(col, row);
}
// Blocks of constraint nodes in use (tests).
uint32_t TrnConstraintBlocks();

// ---- Vertices and statistics -------------------------------------------------------------
extern float TrnTexCoord[33];
void TrnBuildLodVertices(TrnUpdateState* state, CTerrain* terrain, TrnCellXY cell);
void TrnBuildFullVertices(TrnUpdateState* state, CTerrain* terrain, TrnCellXY cell);
void TrnGridNormal(const CTerrain* terrain, uint32_t x, uint32_t y, float out[3]);
void TrnNodeRoughness(const CTerrain* terrain, TrnChunk* chunk);
void TrnNodePeaks(const CTerrain* terrain, TrnChunk* chunk);
void TrnLightRect(TrnTex* tex, CTerrain* terrain, const int32_t rect[4]);
void TrnChunkUpdateBorderModel(TrnChunk* chunk, CTerrain* terrain, uint32_t show);

} // namespace ITerrain
