// Detail selection, conformity of neighbouring patches, index lists and installing.
//
// Patches are right-triangle bintrees (triangle t of a patch: children 2t + 2 and 2t + 3, parent
// t / 2 - 1; triangle bits at the node's bit offset in the state). A triangle is split together
// with the triangle across its hypotenuse, so a patch is always a conforming mesh. When a split
// puts a vertex on a patch side, the patch across that side must place the same vertex: within
// the chunk through the work list, across a chunk border through the chunk's constraint set for
// that side, which the neighbour applies in the next decimate phase. Patches seed their splits
// from the corners of finer patches across their sides. At the fixed point both sides of every
// patch edge carry the same vertices.
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Terrain/TrnMap.h"
#include "Engine/Terrain/TrnTable.h"
#include "Engine/Terrain/TrnUpdate.h"
#include "Engine/Terrain/TrnTest.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ITerrain {

namespace {
const char kSource[] = "TrnChunkLod";

// Reciprocal of the scale given to TrnSetLodScale; 1 until that is called.
float s_lodFactor = 1.0f;

// Indexed by texture quality 0 to 4: the scaled distance up to which TrnChunkTextureLevel keeps
// level 0.
const float kThresholds[5] = {1535.6929f, 1535.6929f, 3071.6929f, 3071.6929f, 3071.6929f};

// ---- Derived bintree tables ----------------------------------------------------------------
struct LodTables {
    int8_t hypSide[4094];       // side (0..3) of a 32-cell patch the hypotenuse lies on, else -1
    uint16_t baseNb[4094];      // same-level triangle across the hypotenuse (interior ones)
    uint16_t sideSeg[4][6][32]; // side, log2 length, start / length -> triangle
    uint16_t nodeAt[6][32][32]; // level, y / size, x / size -> node
    bool built;
};
LodTables s_lt;

uint32_t Log2(uint32_t v) {
    uint32_t r = 0;
    while (v > 1) v >>= 1, ++r;
    return r;
}

// Derives, once, lookup tables for a patch of 32 cells; smaller patches use them through
// Patch::shift. The helpers read s_lt without a check, so public functions that lead to them call
// this first.
void BuildLodTables() {
    if (s_lt.built) return;
    TerrainTablesBuild();
    const TrnTables& T = TrnTablesGet();
    // Static because 11 * 4225 * 4 = 185,900 bytes are too much for a stack frame. The 0xFF bytes
    // make each entry -1, meaning no triangle seen yet.
    static int32_t firstAt[11][65 * 65];
    std::memset(firstAt, 0xFF, sizeof(firstAt));
    for (uint32_t t = 0; t < 4094; ++t) {
        // The shared table is one ahead of the triangle numbers used here. Corners 1 and 2 are the
        // ends of the hypotenuse.
        const uint32_t* v = T.triangle[t + 1];
        const uint32_t bx = T.vertex[v[1]][0], by = T.vertex[v[1]][1];
        const uint32_t cx = T.vertex[v[2]][0], cy = T.vertex[v[2]][1];
        int8_t side = -1;
        if (bx == cx && bx == 0) side = 0;
        else if (bx == cx && bx == 32) side = 1;
        else if (by == cy && by == 0) side = 2;
        else if (by == cy && by == 32) side = 3;
        s_lt.hypSide[t] = side;
        s_lt.baseNb[t] = 0xFFFF;
        if (side >= 0) {
            const uint32_t len = bx == cx ? (by > cy ? by - cy : cy - by) : (bx > cx ? bx - cx : cx - bx);
            const uint32_t start = bx == cx ? (by < cy ? by : cy) : (bx < cx ? bx : cx);
            // The start is a multiple of the length, so the quotient numbers the segments: cells
            // 16 to 24 have length 8 and go to [3][2].
            s_lt.sideSeg[side][Log2(len)][start / len] = uint16_t(t);
        } else {
            const uint32_t level = BintreeLevel(t + 1);
            // The sum of both ends is twice the midpoint, which keeps it a whole number. Two
            // interior triangles of one level with the same midpoint share the hypotenuse: a
            // diagonal from (0, 0) to (32, 32) gives 32 * 65 + 32 = 2112 for both. The first to
            // come waits in the slot, and the second links the pair both ways.
            const uint32_t key = (bx + cx) * 65 + (by + cy);
            int32_t& slot = firstAt[level][key];
            if (slot < 0) {
                slot = int32_t(t);
            } else {
                s_lt.baseNb[t] = uint16_t(slot);
                s_lt.baseNb[slot] = uint16_t(t);
            }
        }
    }
    for (uint32_t n = 0; n < QuadtreeNodeCount; ++n) {
        const uint32_t s = T.side[n];
        s_lt.nodeAt[Log2(s)][T.origin[n][1] / s][T.origin[n][0] / s] = uint16_t(n);
    }
    s_lt.built = true;
}

// ---- Constraint node pool --------------------------------------------------------------------
struct ConstraintBlock {
    ConstraintBlock* link;
    TrnConstraintNode nodes[32];
};
static_assert(sizeof(void*) != 4 || (sizeof(TrnConstraintNode) == 8 && sizeof(ConstraintBlock) == 260),
              "constraint blocks of the 32-bit layout");
ConstraintBlock* s_blocks = nullptr;
TrnConstraintNode* s_freeNodes = nullptr;
uint32_t s_liveNodes = 0;
uint32_t s_blockCount = 0;

// When the free list is empty, a new block of 32 nodes is threaded onto it. The node comes back
// with stale contents, so the caller fills in both fields, as SetAdd does. Blocks are freed only
// all together, by TrnLodRelease.
TrnConstraintNode* NodeTake() {
    if (!s_freeNodes) {
        auto* b = static_cast<ConstraintBlock*>(MemAlloc(sizeof(ConstraintBlock), 0, kSource, 421));
        b->link = s_blocks;
        s_blocks = b;
        ++s_blockCount;
        for (TrnConstraintNode& n : b->nodes) {
            n.next = s_freeNodes;
            s_freeNodes = &n;
        }
    }
    TrnConstraintNode* n = s_freeNodes;
    s_freeNodes = n->next;
    ++s_liveNodes;
    return n;
}

uint32_t SetHas(const TrnConstraintSet& set, uint32_t node) {
    for (const TrnConstraintNode* n = set.head; n; n = n->next)
        if (n->node == node) return 1;
    return 0;
}

// 1 when the node was not in the set yet.
uint32_t SetAdd(TrnConstraintSet* set, uint32_t node) {
    if (SetHas(*set, node)) return 0;
    TrnConstraintNode* n = NodeTake();
    n->node = node;
    n->next = set->head;
    set->head = n;
    ++set->count;
    return 1;
}

uint32_t SetContains(const TrnConstraintSet& big, const TrnConstraintSet& small) {
    // SetAdd refuses duplicates, so a set with more nodes cannot be contained in one with fewer.
    if (small.count > big.count) return 0;
    for (const TrnConstraintNode* n = small.head; n; n = n->next)
        if (!SetHas(big, n->node)) return 0;
    return 1;
}

// ---- State bits ------------------------------------------------------------------------------
uint32_t Subdivided(const TrnChunkBox* box, uint32_t node) {
    // One child bit stands for all four, because TrnChunkBoxMark and TrnChunkBoxFill set them
    // together. The range test comes first, since a single cell has no children to ask about.
    return node < QuadtreeInnerCount && TrnChunkBoxHasNode(box, 4 * node + 1);
}

// Sides are numbered so that side ^ 1 is the opposite one (0 and 1, 2 and 3), which the functions
// below rely on.
uint32_t SideOf(uint32_t edgeType) {
    switch (edgeType) {
    case TrnEdgeLeft: return 0;
    case TrnEdgeRight: return 1;
    case TrnEdgeTop: return 2;
    case TrnEdgeBottom: return 3;
    default: EdErrorAssertFailed("Unknown edge type.", kSource, 1340);
    }
}
const uint32_t kEdgeOfSide[4] = {TrnEdgeLeft, TrnEdgeRight, TrnEdgeTop, TrnEdgeBottom};

struct Patch {
    uint32_t node, size, x, y, shift, offset, count;
};

// The shift brings table coordinates, made for 32 cells, down to the patch: for size 8 it is 5 - 3
// = 2, and 24 becomes 6. The count covers all triangles down to the finest level: 2 for a single
// cell, 254 for size 8 and 4094 for size 32.
Patch PatchOf(uint32_t node) {
    const TrnTables& T = TrnTablesGet();
    Patch p;
    p.node = node;
    p.size = T.side[node];
    p.x = T.origin[node][0];
    p.y = T.origin[node][1];
    p.shift = 5 - Log2(p.size);
    p.offset = T.triangleBitOffset[node];
    p.count = 4 * p.size * p.size - 2;
    return p;
}

uint32_t Bit(const TrnChunkBox* box, const Patch& p, uint32_t t) {
    const uint32_t i = p.offset + t;
    return (box->triangleBits[i >> 3] >> (i & 7)) & 1u;
}
void SetBit(TrnChunkBox* box, const Patch& p, uint32_t t) {
    const uint32_t i = p.offset + t;
    box->triangleBits[i >> 3] |= uint8_t(1u << (i & 7));
}
// A triangle counts as split when both children are present. The finest level has no bits for
// children: in a single cell, count is 2 and 2 * 0 + 3 is already out of range.
uint32_t IsSplit(const TrnChunkBox* box, const Patch& p, uint32_t t) {
    return 2 * t + 3 < p.count && Bit(box, p, 2 * t + 2) && Bit(box, p, 2 * t + 3);
}

// The context of one conforming run. Splits go into box, which belongs to chunk; patches of the
// same chunk that must follow wait in work, and sides to pass on to other chunks go to edges.
struct Conformer {
    CTerrain* terrain;
    TrnChunk* chunk;
    TrnChunkBox* box;
    Array<TrnEdgeRecord>* edges;
    Array<TrnCellXY> work; // {node, side}
};

TrnChunk* Neighbour(CTerrain* t, TrnChunk* c, uint32_t side) {
    // Signed, so that column 0 can step to -1 and be rejected. Null stands for the terrain's edge
    // as well as for a chunk that is not created; OnTerrainEdge tells the two apart.
    int32_t x = int32_t(c->column), y = int32_t(c->row);
    if (side == 0) --x;
    else if (side == 1) ++x;
    else if (side == 2) --y;
    else ++y;
    if (x < 0 || y < 0 || x >= t->chunksAcross || y >= t->chunksDown) return nullptr;
    TrnChunk* n = t->chunkGrid.At({uint32_t(x), uint32_t(y)});
    return n && (n->flags & TrnChunkCreated) ? n : nullptr;
}

uint32_t OnTerrainEdge(CTerrain* t, TrnChunk* c, uint32_t side) {
    if (side == 0) return c->column == 0;
    if (side == 1) return int32_t(c->column) + 1 >= t->chunksAcross;
    if (side == 2) return c->row == 0;
    return int32_t(c->row) + 1 >= t->chunksDown;
}

void ForceSplit(Conformer* k, const Patch& p, uint32_t t);

// A split put the midpoint of triangle t's hypotenuse on the patch's side.
void SideSplit(Conformer* k, const Patch& p, uint32_t t, uint32_t side) {
    const TrnTables& T = TrnTablesGet();
    const uint32_t* v = T.triangle[t + 1];
    // Both ends of the hypotenuse in chunk cells. It runs along the side from start to start +
    // len, at the fixed coordinate line.
    const uint32_t bx = (T.vertex[v[1]][0] >> p.shift) + p.x, by = (T.vertex[v[1]][1] >> p.shift) + p.y;
    const uint32_t cx = (T.vertex[v[2]][0] >> p.shift) + p.x, cy = (T.vertex[v[2]][1] >> p.shift) + p.y;
    const uint32_t len = side < 2 ? (by > cy ? by - cy : cy - by) : (bx > cx ? bx - cx : cx - bx);
    const uint32_t start = side < 2 ? (by < cy ? by : cy) : (bx < cx ? bx : cx);
    const uint32_t line = side < 2 ? bx : by;
    // Origin of the node of size len on the far side of that segment. For y 16 to 24 on the left
    // side of a patch at x = 8 it is x = 8 - 8 = 0, y = 16.
    int32_t nx, ny;
    if (side < 2) {
        nx = side == 0 ? int32_t(line) - int32_t(len) : int32_t(line);
        ny = int32_t(start);
    } else {
        nx = int32_t(start);
        ny = side == 2 ? int32_t(line) - int32_t(len) : int32_t(line);
    }
    if (nx >= 0 && ny >= 0 && nx + int32_t(len) <= 32 && ny + int32_t(len) <= 32) {
        const uint32_t node = TrnNodeAt(len, uint32_t(nx), uint32_t(ny));
        if (Subdivided(k->box, node)) return; // the midpoint is a corner of finer patches there
        // Left for DrainWork, which sees the segment from the other patch and therefore needs the
        // opposite side.
        k->work.Add({node, side ^ 1u});
        return;
    }
    TrnChunk* c = k->chunk;
    if (OnTerrainEdge(k->terrain, c, side)) return;
    // Wraps into the cells of the neighbouring chunk: -8 becomes 24 and 32 becomes 0.
    const uint32_t node = TrnNodeAt(len, uint32_t(nx + 32) % 32, uint32_t(ny + 32) % 32);
    // A node already in the set has been passed on before. Stopping here is what brings the
    // exchange between two chunks to an end.
    if (!SetAdd(&c->constraints[side], node)) return;
    TrnChunk* n = Neighbour(k->terrain, c, side);
    if (!n) return;
    n->pendingEdges |= uint8_t(1u << (side ^ 1u));
    // One record per side is enough, because it stands for the whole set. TrnChunkApplyConstraints
    // clears the bit again.
    if (!(c->queuedSides & (1u << side))) {
        k->edges->Add({c->column, c->row, side});
        c->queuedSides |= uint8_t(1u << side);
    }
}

// Splits t and the triangle across its hypotenuse, making both present first.
void ForceSplit(Conformer* k, const Patch& p, uint32_t t) {
    ED_ASSERT(2 * t + 3 < p.count, kSource, 1686);
    if (IsSplit(k->box, p, t)) return;
    // The parent of t is t / 2 - 1: both 6 and 7 give 2. Splitting it makes t present. The
    // recursion ends at triangles 0 and 1, which TrnChunkConform sets for each leaf it resets.
    if (t >= 2 && !Bit(k->box, p, t)) ForceSplit(k, p, t / 2 - 1);
    const int32_t side = s_lt.hypSide[t];
    if (side < 0) {
        const uint32_t nb = s_lt.baseNb[t];
        ED_ASSERT(nb != 0xFFFF, kSource, 1706);
        // The partner has to be present too, or its children would be marked below a triangle that
        // is not in the mesh. Both are then split at the same midpoint, so neither keeps an
        // unbroken edge against the new vertex.
        if (nb >= 2 && !Bit(k->box, p, nb)) ForceSplit(k, p, nb / 2 - 1);
        SetBit(k->box, p, 2 * t + 2), SetBit(k->box, p, 2 * t + 3);
        SetBit(k->box, p, 2 * nb + 2), SetBit(k->box, p, 2 * nb + 3);
        return;
    }
    SetBit(k->box, p, 2 * t + 2), SetBit(k->box, p, 2 * t + 3);
    // There is no partner inside the patch, so the new vertex is handed to whatever lies across
    // the side.
    SideSplit(k, p, t, uint32_t(side));
}

// Makes point `at` (cells, along the side's axis) on side `side` of leaf patch p a vertex.
void RequireVertex(Conformer* k, const Patch& p, uint32_t side, uint32_t at) {
    const uint32_t o = side < 2 ? p.y : p.x;
    // The patch's corners are vertices already, and points beyond them belong to other patches.
    if (at <= o || at >= o + p.size) return;
    const uint32_t r = at - o;
    // The lowest set bit of r is half the length of the segment that has r in its middle. For size
    // 8 and r = 6 it is 2, so len is 4 and the segment runs from 4 to 8; with shift 2 that is 16
    // to 32 in the table, entry [4][1].
    const uint32_t len = 2 * (r & (0u - r));
    const uint32_t start = r - len / 2;
    const uint32_t t = s_lt.sideSeg[side][Log2(len << p.shift)][(start << p.shift) / (len << p.shift)];
    ForceSplit(k, p, t);
}

// Makes the midpoint of node a's side a vertex of the patch that covers a.
void RequireMidpoint(Conformer* k, uint32_t node, uint32_t side) {
    const TrnTables& T = TrnTablesGet();
    const uint32_t leaf = TrnLeafAt(k->box, T.origin[node][0], T.origin[node][1]);
    // A leaf smaller than the node shows that the node is subdivided, so its midpoint is already a
    // corner. Otherwise the node's side has to lie on the leaf's side, because RequireVertex only
    // gets the position along it.
    if (T.side[leaf] < T.side[node]) return;
    const Patch p = PatchOf(leaf);
    // The shortest side segment that can be split is 2 cells long, so the midpoint falls on a
    // whole cell.
    const uint32_t at = (side < 2 ? T.origin[node][1] : T.origin[node][0]) + T.side[node] / 2;
    RequireVertex(k, p, side, at);
}

void DrainWork(Conformer* k) {
    for (uint32_t i = 0; i < k->work.Count(); ++i) {
        // Copied, because RequireMidpoint can append to work and move its storage; the loop reads
        // Count afresh for the same reason. It ends because splits only set bits and ForceSplit
        // returns at once for a triangle that is already split.
        const TrnCellXY w = k->work[i];
        RequireMidpoint(k, w.x, w.y);
    }
    k->work.Truncate(0);
}

// Seeds patch p's splits from the corners of finer patches across side `side`.
void SeedSide(Conformer* k, const Patch& p, uint32_t side) {
    TrnChunkBox* across = k->box;
    int32_t ax, ay; // first cell across
    if (side == 0) ax = int32_t(p.x) - 1, ay = int32_t(p.y);
    else if (side == 1) ax = int32_t(p.x + p.size), ay = int32_t(p.y);
    else if (side == 2) ax = int32_t(p.x), ay = int32_t(p.y) - 1;
    else ax = int32_t(p.x), ay = int32_t(p.y + p.size);
    // Outside the chunk the cell is looked up in the neighbour's state: -1 becomes 31 and 32
    // becomes 0. Without a neighbour there is nothing to seed from.
    if (ax < 0 || ay < 0 || ax >= 32 || ay >= 32) {
        TrnChunk* n = Neighbour(k->terrain, k->chunk, side);
        if (!n) return;
        across = &n->box[0];
        ax = (ax + 32) % 32, ay = (ay + 32) % 32;
    }
    const TrnTables& T = TrnTablesGet();
    for (uint32_t i = 0; i < p.size;) {
        const uint32_t cx = side < 2 ? uint32_t(ax) : uint32_t(ax) + i;
        const uint32_t cy = side < 2 ? uint32_t(ay) + i : uint32_t(ay);
        const uint32_t q = TrnLeafAt(across, cx, cy);
        const uint32_t qs = T.side[q];
        // A patch of the same size or larger has no corner within this side.
        if (qs >= p.size) return;
        const uint32_t qo = side < 2 ? T.origin[q][1] : T.origin[q][0];
        RequireVertex(k, p, side, qo);
        RequireVertex(k, p, side, qo + qs);
        // Jumps past q. For a patch of 8 cells at y = 8 and a finer one of 2 cells at y = 10, the
        // points 10 and 12 are required and i becomes 4.
        i = qo + qs - (side < 2 ? p.y : p.x);
    }
}

template <typename F>
void ForEachLeaf(TrnChunkBox* box, F&& f) {
    // The cursor is part of the state, so f must not walk the same state or change its chain.
    // Setting triangle bits is fine.
    TrnChunkBoxRewind(box);
    const uint16_t* items;
    for (uint32_t n; (n = TrnChainNext(box, &items)) != 0;)
        for (uint32_t i = 0; i < n; ++i) f(uint32_t(items[i]));
    TrnChunkBoxRewind(box);
}

void AddListed(TrnChunk* c, uint32_t bit, Array<TrnCellXY>* list) {
    // The flag doubles as list membership, so a chunk is listed once however many sides ask for
    // it.
    if (c->flags & bit) return;
    c->flags |= bit;
    list->Add({c->column, c->row});
}

} // namespace

// ---- Selection -------------------------------------------------------------------------------

uint32_t TrnNodeAt(uint32_t size, uint32_t x, uint32_t y) {
    BuildLodTables();
    ED_ASSERT(size >= 1 && size <= 32 && x % size == 0 && y % size == 0 && x < 32 && y < 32, kSource, 200);
    return s_lt.nodeAt[Log2(size)][y / size][x / size];
}

uint32_t TrnLeafAt(const TrnChunkBox* box, uint32_t x, uint32_t y) {
    const TrnTables& T = TrnTablesGet();
    uint32_t node = 0;
    // Descends to the quarter holding the cell, adding 1 for the half with larger x and 2 for the
    // half with larger y: from the root, cell (20, 5) leads to node 2.
    while (Subdivided(box, node)) {
        const uint32_t half = T.side[node] / 2;
        node = 4 * node + 1 + (x >= T.origin[node][0] + half ? 1u : 0u) + (y >= T.origin[node][1] + half ? 2u : 0u);
    }
    return node;
}

void TrnSetLodScale(CTerrain* terrain, float scale) {
    // Written as a negation so that NaN becomes 0.1 too.
    if (!(scale >= 0.1f)) scale = 0.1f;
    float r = scale;
    MathFastRecip(&r);
    s_lodFactor = r;
    // Without a terrain only the factor changes, and no evaluation is requested.
    if (terrain) {
        ED_ASSERT(terrain->reserved == 0, kSource, 60);
        terrain->update.flags |= TrnUpdateEvaluate;
    }
}

float TrnLodFactor() { return s_lodFactor; }

void TrnTestResetLodFactor() { s_lodFactor = 1.0f; }

float TrnLodMetric(const Vector3& camera, const Vector3& point) {
    const float dx = point.x - camera.x, dy = point.y - camera.y, dz = point.z - camera.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    float d = d2;
    MathFastSqrt(&d);
    float r = s_lodFactor * 5000.0f;
    MathFastRecip(&r);
    // The fourth-power term matters only far away: it adds 0.1 at distance 1000 but 1000 at
    // distance 10,000. With factor 1 the latter gives 11,000 / 5000 = 2.2.
    return (d + 1e-13f * d2 * d2) * r;
}

// Rebuilds the marks of box[0] from the root down and compares them with box[1], where
// TrnChunkReselect has put the previous state. Each node taken from the stack gets a wanted patch
// size w and is subdivided when w is below its own size b. Triangle bits are left for
// TrnChunkConform.
void TrnChunkSelectDetail(TrnChunk* chunk, const Vector3& camera, uint32_t* changedSides, uint32_t* changed) {
    ED_ASSERT(chunk != nullptr && changedSides != nullptr && changed != nullptr, kSource, 80);
    BuildLodTables();
    const TrnTables& T = TrnTablesGet();
    const float x0 = chunk->worldX, y0 = chunk->worldY;
    const float m00 = TrnLodMetric(camera, {x0, y0, chunk->corner[0]});
    const float m10 = TrnLodMetric(camera, {x0 + TerrainChunkUnits, y0, chunk->corner[1]});
    const float m11 = TrnLodMetric(camera, {x0 + TerrainChunkUnits, y0 - TerrainChunkUnits, chunk->corner[3]});
    const float m01 = TrnLodMetric(camera, {x0, y0 - TerrainChunkUnits, chunk->corner[2]});
    TrnChunkBox* box = &chunk->box[0];
    const TrnChunkBox* prev = &chunk->box[1];
    TrnChunkBoxClear(box);
    std::memset(box->data + 1, 0, TrnChunkBoxMarkBytes - 1);
    *changedSides = 0;
    const uint8_t* rough = chunk->roughness;
    uint32_t stack[64];
    uint32_t top = 0;
    stack[top++] = 0;
    while (top) {
        const uint32_t a = stack[--top];
        const uint32_t b = T.side[a];
        ED_ASSERT(b >= 2, kSource, 120);
        const float fx = float(T.origin[a][0]) / 32.0f, fy = float(T.origin[a][1]) / 32.0f;
        // Interpolates the four corner metrics at the patch's origin, first along x on both edges
        // and then along y.
        const float m = m00 + fx * (m10 - m00), m2 = m01 + fx * (m11 - m01);
        const float metric = m + fy * (m2 - m);
        float cf = std::floor(metric * 0.6666667f);
        // Also turns NaN into 0. Together with the upper limit this keeps the conversion to an
        // integer in range.
        if (!(cf >= 0.0f)) cf = 0.0f;
        if (cf > 64.0f) cf = 64.0f;
        // The wanted size is the largest power of two not above the limit: a metric of 5 gives cf
        // = 3, limit 7 and w = 4.
        const uint32_t limit = 2 * uint32_t(cf) + 1;
        uint32_t w = 1;
        while (w * 2 <= limit) w *= 2;
        if (w > b) w = b;
        uint32_t q = a;
        // Follows first children down to size w, so q is the patch of that size at a's origin.
        // From 32 to 8 cells it goes through nodes 0, 1 and 5.
        for (uint32_t s = b; s > w; s /= 2) q = 4 * q + 1;
        // Doubles w as long as the parent's roughness exceeds that of each of its four children by
        // at most 6. The subtraction is unsigned, so a child rougher than the parent wraps to a
        // large number and stops the merging too. Single cells have no roughness entry and count
        // as 0.
        while (w < b && (q % 4 == 1)) {
            const uint32_t parent = (q - 1) / 4;
            const uint32_t P = rough[parent];
            uint32_t ok = 1;
            for (uint32_t s = 0; s < 4; ++s) {
                const uint32_t C = w == 1 ? 0u : rough[q + s];
                if (P - C > 6u) ok = 0;
            }
            if (!ok) break;
            q = parent;
            w *= 2;
        }
        // A patch that would stay whole is still subdivided when its roughness is above 40,
        // whatever its metric.
        if (w == b && rough[a] > 40) w = b / 2;
        if (w < b) {
            if (Subdivided(box, a)) continue;
            TrnChunkBoxMark(box, a);
            // A chunk side counts as changed when a node touching it is subdivided now but was not
            // before, or the other way round.
            if (!Subdivided(prev, a)) *changedSides |= T.borderMask[a];
            // The children of a 2-cell patch are single cells and cannot be subdivided, so they
            // are not visited. Pushing in reverse visits child 1 first; the fixed order matters,
            // because the hash compared at the end depends on the order of the marks.
            if (b > 2)
                for (uint32_t k = 4; k >= 1; --k) stack[top++] = 4 * a + k;
        } else if (Subdivided(prev, a)) {
            *changedSides |= T.borderMask[a];
        }
    }
    *changed = box->leafCount != prev->leafCount || box->hash != prev->hash;
}

void TrnChunkReselect(CTerrain* terrain, TrnChunk* chunk, const Vector3& camera, Array<TrnCellXY>* reselected) {
    ED_ASSERT(terrain != nullptr && chunk != nullptr && reselected != nullptr, kSource, 520);
    TrnChunkBox* box = &chunk->box[0];
    TrnChunkBox* prev = &chunk->box[1];
    // Copies the bits and moves the chain, so the old state can still be walked while box is
    // rebuilt. From here on box has no chain until it is taken back below or built by
    // TrnChunkConform.
    TrnChunkBoxCopy(prev, box);
    uint32_t sides = 0, changed = 0;
    if (chunk->flags & TrnChunkFullRes) {
        // Only TrnChunkBoxFill gives this hash by assignment, so a state that already has it needs
        // no new mesh. Switching to full resolution affects all four sides.
        changed = box->hash != 0xFFFFFFFFu;
        if (changed) sides = 15;
        TrnChunkBoxFill(box);
    } else {
        TrnChunkSelectDetail(chunk, camera, &sides, &changed);
    }
    ED_ASSERT(chunk->queuedSides == 0, kSource, 539);
    if (chunk->flags & TrnChunkForceChange) {
        changed = 1;
        chunk->flags &= ~uint32_t(TrnChunkForceChange);
    }
    if (chunk->flags & TrnChunkUnevaluated) sides = 15;
    if (changed) {
        // The previous state stays current until TrnChunkConform has finished the new one.
        chunk->current = prev;
        AddListed(chunk, TrnChunkReselected, reselected);
    } else {
        // The subdivisions are the same, so the old chain still fits. The triangle bits in box
        // still fit as well, because neither clearing nor marking touches them.
        TrnChunkBoxTakeChain(box, prev);
    }
    // A neighbour's splits depend on the patch sizes across the border, so it has to be conformed
    // again when those change.
    for (uint32_t s = 0; s < 4; ++s) {
        if (!(sides & (1u << s))) continue;
        TrnChunk* n = Neighbour(terrain, chunk, s);
        if (n) AddListed(n, TrnChunkReselected, reselected);
    }
}

void TrnChunkTextureLevel(TrnChunk* chunk, CTerrain* terrain, const Vector3& camera, uint32_t* result) {
    ED_ASSERT(chunk != nullptr && terrain != nullptr && result != nullptr, kSource, 600);
    const float x0 = chunk->worldX, y0 = chunk->worldY;
    float gx = 0.0f, gy = 0.0f;
    // The gap between camera and chunk along each axis, 0 within the chunk's extent, which reaches
    // from y0 downwards. Height is ignored and the larger gap counts.
    if (camera.x > x0 + TerrainChunkUnits) gx = camera.x - (x0 + TerrainChunkUnits);
    else if (camera.x < x0) gx = x0 - camera.x;
    if (camera.y > y0) gy = camera.y - y0;
    else if (camera.y < y0 - TerrainChunkUnits) gy = (y0 - TerrainChunkUnits) - camera.y;
    const float g = (gx > gy ? gx : gy) * s_lodFactor;
    chunk->distance = g;
    const uint32_t quality = terrain->tex.quality > 4 ? 4 : terrain->tex.quality;
    int32_t level = 0;
    if (g > 0.0f) {
        // One level for each chunk length begun beyond the threshold, up to 3: an excess of 1.5
        // lengths gives level 2. The cap is tested on the float, so a huge distance is not
        // converted to an integer.
        float over = g - kThresholds[quality];
        if (over < 0.0f) over = 0.0f;
        const float steps = std::ceil(over / TerrainChunkUnits);
        level = steps >= 3.0f ? 3 : int32_t(steps);
    }
    const int32_t previous = chunk->textureLevel;
    chunk->previousTextureLevel = previous;
    chunk->textureLevel = level;
    // The tests below need the flags as they were on entry, since chunk->flags changes on the way.
    const uint32_t f = chunk->flags;
    *result = level != previous ? 2u : 0u;
    // A result of 2 reports a changed level. From quality 2 on, a switch into or out of full
    // resolution reports 1 instead, and staying in it reports 0 even if the level changed.
    if (quality >= 2) {
        if (level == 0) {
            // Set only on entering full detail, so a chunk that stays there is not rebuilt each
            // time.
            if (!(f & TrnChunkFullDetail)) chunk->flags |= TrnChunkRebuildPending;
            chunk->flags |= TrnChunkFullDetail | TrnChunkFullRes;
            *result = (f & TrnChunkFullRes) ? 0u : 1u;
        } else {
            chunk->flags &= ~uint32_t(TrnChunkRebuildPending | TrnChunkFullDetail | TrnChunkFullRes);
            if (f & TrnChunkFullRes) *result = 1;
        }
    } else if (level == 0) {
        chunk->flags &= ~uint32_t(TrnChunkRebuildPending | TrnChunkFullDetail);
        chunk->flags |= TrnChunkFullRes;
    } else {
        chunk->flags &= ~uint32_t(TrnChunkRebuildPending | TrnChunkFullDetail | TrnChunkFullRes);
    }
}

// ---- Conformity --------------------------------------------------------------------------------

uint32_t TrnEdgeNeighbourFiner(CTerrain* terrain, TrnChunk* chunk, uint32_t node, uint32_t edgeType) {
    const uint32_t side = SideOf(edgeType);
    const TrnTables& T = TrnTablesGet();
    const uint32_t across[4] = {T.neighbourLeft[node], T.neighbourRight[node], T.neighbourTop[node],
                                T.neighbourBottom[node]};
    // The tables give the node of the same size across each side. When the node lies on the
    // chunk's border, that number is looked up in the neighbouring chunk's state, and without a
    // neighbour the answer is 0.
    const uint32_t onSide = (T.borderMask[node] >> side) & 1u;
    const TrnChunkBox* box = &chunk->box[0];
    if (onSide) {
        TrnChunk* n = Neighbour(terrain, chunk, side);
        if (!n) return 0;
        box = &n->box[0];
    }
    return Subdivided(box, across[side]);
}

// Gives the nodes back to the free list, not to the heap. This also lowers the live count that
// TrnLodRelease waits for.
void TrnConstraintSetClear(TrnConstraintSet* set) {
    TrnConstraintNode* n = set->head;
    while (n) {
        TrnConstraintNode* next = n->next;
        n->next = s_freeNodes;
        s_freeNodes = n;
        --s_liveNodes;
        n = next;
    }
    set->head = nullptr;
    set->count = 0;
}

uint32_t TrnConstraintBlocks() { return s_blockCount; }

void TrnLodRelease() {
    // While a set still holds nodes, freeing the blocks would leave it pointing into freed memory,
    // so nothing happens. All sets have to be cleared first.
    if (s_liveNodes != 0) return;
    while (s_blocks) {
        ConstraintBlock* next = s_blocks->link;
        MemFree(s_blocks);
        s_blocks = next;
    }
    s_freeNodes = nullptr;
    s_blockCount = 0;
}

// Splits triangle t of the patch together with what has to follow inside the chunk, and returns 1
// if t was not split before. Edge records go to a local list and are dropped.
uint32_t TrnSplit(CTerrain* terrain, TrnChunk* chunk, uint32_t patch, uint32_t t) {
    BuildLodTables();
    Array<TrnEdgeRecord> edges;
    Conformer k{terrain, chunk, &chunk->box[0], &edges, {}};
    const Patch p = PatchOf(patch);
    const uint32_t before = IsSplit(k.box, p, t);
    ForceSplit(&k, p, t);
    DrainWork(&k);
    // Splits recorded for neighbours stay in the sets; the neighbours' pending-edge bits bring
    // them to the next decimate pass.
    chunk->queuedSides = 0;
    return before ? 0u : 1u;
}

void TrnForcedSplit(CTerrain* terrain, TrnChunk* chunk, uint32_t node, uint32_t edgeType) {
    BuildLodTables();
    Array<TrnEdgeRecord> edges;
    Conformer k{terrain, chunk, &chunk->box[0], &edges, {}};
    RequireMidpoint(&k, node, SideOf(edgeType));
    DrainWork(&k);
    // The records were dropped with the local list. Bits left set would keep SideSplit from
    // queuing these sides later and would trip the assertion in TrnChunkReselect.
    chunk->queuedSides = 0;
}

void TrnChunkConform(CTerrain* terrain, TrnChunk* chunk, Array<TrnCellXY>* reselected, Array<TrnEdgeRecord>* edges) {
    ED_ASSERT(terrain != nullptr && chunk != nullptr && reselected != nullptr && edges != nullptr, kSource, 1770);
    ED_ASSERT(chunk->flags & TrnChunkReselected, kSource, 1771);
    BuildLodTables();
    TrnChunkBox* box = &chunk->box[0];
    TrnChunkBoxBuildChain(box);
    TrnConstraintSet old[4];
    // The chunk starts over with empty sets and keeps the old ones for the comparison below. The
    // neighbours' pending bits referred to the old sets, so they are cleared; SideSplit sets them
    // again when new constraints arise.
    for (uint32_t s = 0; s < 4; ++s) {
        old[s] = chunk->constraints[s];
        chunk->constraints[s] = {0, nullptr};
        if (TrnChunk* n = chunk->neighbour[s]) n->pendingEdges &= uint8_t(~(1u << (s ^ 1u)));
    }
    // TrnChunkBoxFill has set all triangle bits of a full-resolution state, so there is nothing
    // left to split.
    if (!(chunk->flags & TrnChunkFullRes)) {
        Conformer k{terrain, chunk, box, edges, {}};
        k.work.SetStep(64);
        // All leaves go back to their two root triangles in a walk of their own, before any is
        // seeded. A seeded split can spread into other leaves, and resetting those afterwards
        // would wipe it out.
        ForEachLeaf(box, [&](uint32_t leaf) {
            const Patch p = PatchOf(leaf);
            for (uint32_t i = 0; i < p.count; ++i) {
                const uint32_t b = p.offset + i;
                box->triangleBits[b >> 3] &= uint8_t(~(1u << (b & 7)));
            }
            SetBit(box, p, 0), SetBit(box, p, 1);
        });
        ForEachLeaf(box, [&](uint32_t leaf) {
            const Patch p = PatchOf(leaf);
            // A single cell has no triangles that could split.
            if (p.size == 1) return;
            for (uint32_t s = 0; s < 4; ++s) SeedSide(&k, p, s);
            DrainWork(&k);
        });
    }
    for (uint32_t s = 0; s < 4; ++s) {
        TrnChunk* n = Neighbour(terrain, chunk, s);
        // Splits are added one by one but undone only by conforming anew. A neighbour may still
        // carry vertices for constraints that are gone from the new set, so it is listed as well;
        // the caller must expect the list to grow during this call.
        if (n && !(n->flags & TrnChunkReselected) && !SetContains(chunk->constraints[s], old[s]))
            AddListed(n, TrnChunkReselected, reselected);
        TrnConstraintSetClear(&old[s]);
    }
    chunk->current = box;
    chunk->flags &= ~uint32_t(TrnChunkReselected | TrnChunkUnevaluated);
    // The new state is current now, so the previous one can give its blocks back to the pool.
    TrnChunkBoxReleaseChain(&chunk->box[1]);
}

void TrnChunkQueueEdges(TrnChunk* chunk, Array<TrnEdgeRecord>* edges) {
    for (uint32_t s = 0; s < 4; ++s) {
        if (!(chunk->pendingEdges & (1u << s))) continue;
        TrnChunk* n = chunk->neighbour[s];
        if (!n || !(n->flags & TrnChunkCreated)) continue;
        // The record names the chunk that holds the constraints and its side towards this one:
        // pending side 0 of chunk (5, 3) becomes side 1 of chunk (4, 3).
        const uint32_t o = s ^ 1u;
        if (n->queuedSides & (1u << o)) continue;
        edges->Add({n->column, n->row, o});
        n->queuedSides |= uint8_t(1u << o);
    }
}

void TrnChunkApplyConstraints(CTerrain* terrain, TrnChunk* chunk, TrnChunk* neighbour, uint32_t side,
                              Array<TrnEdgeRecord>* edges) {
    ED_ASSERT(side <= 3, kSource, 1517);
    BuildLodTables();
    // Cleared before the splits, so that constraints found from now on can queue this side again.
    chunk->queuedSides &= uint8_t(~(1u << side));
    Conformer k{terrain, neighbour, &neighbour->box[0], edges, {}};
    if (neighbour->flags & TrnChunkFullRes) return;
    // The loop reads the set of chunk, while new constraints go into the sets of neighbour, so the
    // list does not change during the walk.
    for (TrnConstraintNode* n = chunk->constraints[side].head; n; n = n->next) RequireMidpoint(&k, n->node, side ^ 1u);
    DrainWork(&k);
}

void TrnBoxTriangles(const TrnChunkBox* box, Array<uint16_t>* out) {
    BuildLodTables();
    const TrnTables& T = TrnTablesGet();
    // The walk leaves marks and bits alone but moves the state's cursor, so no other walk over the
    // same state may be under way.
    TrnChunkBox* cursor = const_cast<TrnChunkBox*>(box);
    ForEachLeaf(cursor, [&](uint32_t leaf) {
        const Patch p = PatchOf(leaf);
        uint32_t stack[64];
        uint32_t top = 0;
        // Triangle 1 goes below 0, and later the second child below the first, so the triangles
        // come out depth first. Only those without a further split are written, as three vertex
        // numbers each.
        stack[top++] = 1;
        stack[top++] = 0;
        while (top) {
            const uint32_t t = stack[--top];
            if (IsSplit(box, p, t)) {
                stack[top++] = 2 * t + 3;
                stack[top++] = 2 * t + 2;
                continue;
            }
            for (uint32_t c = 0; c < 3; ++c) {
                const uint32_t v = T.triangle[t + 1][c];
                const uint32_t x = (T.vertex[v][0] >> p.shift) + p.x, y = (T.vertex[v][1] >> p.shift) + p.y;
                // The chunk's vertices form a 33 by 33 grid: corner (32, 32) is entry 32 + 33 * 32
                // = 1088 of the map.
                out->Add(uint16_t(T.vertexMap[x + 33 * y]));
            }
        }
    });
}

void TrnChunkBuildIndices(TrnChunk* chunk) {
    ED_ASSERT(chunk->flags & TrnChunkTouched, kSource, 738);
    // A list that found no geoset to go to is replaced by the new one.
    MemFree(chunk->indices);
    chunk->indices = nullptr;
    chunk->flags &= ~uint32_t(TrnChunkTouched);
    // A chunk in full detail gets only the fixed count and no list of its own.
    if (chunk->flags & TrnChunkFullDetail) {
        chunk->indexCount = TrnFullVertexCount;
        return;
    }
    static Array<uint16_t> scratch;
    scratch.SetStep(6144);
    scratch.Truncate(0);
    TrnBoxTriangles(&chunk->box[0], &scratch);
    const uint32_t n = scratch.Count();
    chunk->indexCount = n;
    // The chunk owns this list until TrnChunkInstall passes it to a geoset or frees it. The 2
    // extra bytes keep the request above zero for an empty list.
    chunk->indices = static_cast<uint16_t*>(MemAlloc(n * 2 + 2, 0, kSource, 763));
    uint32_t highest = 0;
    for (uint32_t i = 0; i < n; ++i) {
        chunk->indices[i] = scratch[i];
        if (scratch[i] > highest) highest = scratch[i];
    }
    // One more than the highest vertex number used.
    chunk->vertexLimit = highest + 1;
}

// ---- Installing --------------------------------------------------------------------------------

void TrnChunkInstall(TrnChunk* chunk, CTerrain* terrain) {
    ED_ASSERT(chunk != nullptr && terrain != nullptr, kSource, 1700);
    HandleRecord** h = chunk->handle;
    const uint32_t f = chunk->flags;
    // Model, geoset and material each carry a full or a plain kind, and only equal kinds are
    // combined. A new part of the model's kind is swapped in place. Otherwise it waits in its slot
    // until both new parts are there and agree; then a new model replaces the old one.
    const uint32_t modelFull = (f & TrnChunkModelFull) ? 1u : 0u;
    const uint32_t geoFull = (f & TrnChunkNewGeosetFull) ? 1u : 0u;
    const uint32_t matFull = (f & TrnChunkNewMaterialFull) ? 1u : 0u;
    HGrModel model = HGrModel(uintptr_t(h[TrnChunkModel]));
    uint32_t needModel = 0;
    if (h[TrnChunkNewGeoset]) {
        TrnChunkUpdateBorderModel(chunk, terrain, 0);
        if (h[TrnChunkModel] && geoFull == modelFull) {
            // The model gets the new geometry before the old geoset is closed. Moving the handle
            // to the other slot moves its ownership, so the source slot is emptied to keep it from
            // being closed twice.
            GrModelSetPartGeometry(model, 0, uintptr_t(h[TrnChunkNewGeoset]));
            if (h[TrnChunkGeoset]) GrGeosetClose(HGrGeoset(uintptr_t(h[TrnChunkGeoset])));
            h[TrnChunkGeoset] = h[TrnChunkNewGeoset];
            h[TrnChunkNewGeoset] = nullptr;
        } else {
            needModel = 1;
        }
    }
    if (h[TrnChunkNewMaterial]) {
        if (h[TrnChunkModel] && matFull == modelFull) {
            GrModelSetPartMaterial(model, 0, HGrMaterial(uintptr_t(h[TrnChunkNewMaterial])));
            if (h[TrnChunkMaterial]) GrMaterialClose(HGrMaterial(uintptr_t(h[TrnChunkMaterial])));
            h[TrnChunkMaterial] = h[TrnChunkNewMaterial];
            h[TrnChunkNewMaterial] = nullptr;
        } else {
            needModel = 1;
        }
    }
    if (needModel && h[TrnChunkNewGeoset] && h[TrnChunkNewMaterial] && geoFull == matFull) {
        if (h[TrnChunkGeoset]) GrGeosetClose(HGrGeoset(uintptr_t(h[TrnChunkGeoset])));
        if (h[TrnChunkMaterial]) GrMaterialClose(HGrMaterial(uintptr_t(h[TrnChunkMaterial])));
        if (h[TrnChunkModel]) GrModelClose(model);
        h[TrnChunkGeoset] = h[TrnChunkNewGeoset];
        h[TrnChunkMaterial] = h[TrnChunkNewMaterial];
        h[TrnChunkNewGeoset] = h[TrnChunkNewMaterial] = nullptr;
        const uintptr_t geometry = uintptr_t(h[TrnChunkGeoset]);
        const HGrMaterial material = HGrMaterial(uintptr_t(h[TrnChunkMaterial]));
        model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        h[TrnChunkModel] = reinterpret_cast<HandleRecord*>(uintptr_t(model));
        if (model != HGrModel::None) {
            // The identity goes onto a pushed level, so the caller's object matrix is back after
            // the pop.
            GrTransPush(GrStackObject);
            GrTransLoadIdentity(GrStackObject);
            GrModelSetTransform(model, 0);
            GrTransPop(GrStackObject, 1);
            GrModelSetLayer(model, 5);
        }
        chunk->flags = (chunk->flags & ~uint32_t(TrnChunkModelFull)) | (geoFull ? TrnChunkModelFull : 0u);
    }
    if (chunk->indices) {
        // Full chunks do not use a list, so it is freed. Otherwise the geoset takes over
        // ownership, and the pointer is dropped without freeing. With no geoset in place the list
        // stays for a later call.
        if (chunk->flags & (TrnChunkFullDetail | TrnChunkModelFull)) {
            MemFree(chunk->indices);
            chunk->indices = nullptr;
        } else if (h[TrnChunkGeoset]) {
            GrGeosetSetIndices(HGrGeoset(uintptr_t(h[TrnChunkGeoset])), chunk->indexCount, chunk->indices,
                               chunk->vertexLimit, GrGeosetOwnIndices);
            chunk->indices = nullptr;
            chunk->triangleCount = chunk->indexCount / 3;
        }
    }
    chunk->flags &= ~uint32_t(TrnChunkRebuildPending | TrnChunkFinishing);
    ED_ASSERT(terrain->tex.mode <= 1, kSource, 1750);
    // A chunk without a model yet (its texture or geometry still to come) has no transform to set.
    if (terrain->tex.mode == 1 && h[TrnChunkModel]) {
        // In this mode one texture spans the whole terrain, and each chunk shows its share of it,
        // moved back by 1/64 of a chunk. For column 3 of 16 the scale is 1/16 and the offset 3/16
        // - 1/1024, about 0.1865.
        const float ax = float(terrain->chunksAcross), ay = float(terrain->chunksDown);
        const float scale[3] = {1.0f / ax, 1.0f / ay, 1.0f};
        GrTransPush(GrStackTexture);
        GrTransLoadIdentity(GrStackTexture);
        GrTransTranslate(GrStackTexture, {float(chunk->column) / ax - 1.0f / (64.0f * ax),
                                          float(chunk->row) / ay - 1.0f / (64.0f * ay), 0.0f});
        GrTransScale3(GrStackTexture, scale);
        GrModelSetTextureTransform(HGrModel(uintptr_t(h[TrnChunkModel])), 0);
        GrTransPop(GrStackTexture, 1);
    }
}

} // namespace ITerrain

// ---- Walks restricted to a part of the chunk -------------------------------------------------

namespace ITerrain {

uint32_t TrnReach::Reaches(float bx0, float by0, float bx1, float by1) const {
    // The comparisons are strict, so a box that only touches the rectangle counts as reached.
    if (bx1 < x0 || bx0 > x1 || by1 < y0 || by0 > y1) return 0;
    if (!segment) return 1;
    // The segment clipped against the box widened by the margin (slabs).
    float t0 = 0.0f, t1 = 1.0f;
    const float lo[2] = {bx0 - margin, by0 - margin}, hi[2] = {bx1 + margin, by1 + margin};
    const float a[2] = {ax, ay}, d[2] = {dx, dy};
    for (uint32_t k = 0; k < 2; ++k) {
        // The segment does not move along this axis, so its start alone decides; this also avoids
        // dividing by 0.
        if (d[k] == 0.0f) {
            if (a[k] < lo[k] || a[k] > hi[k]) return 0;
            continue;
        }
        // The fractions of the segment at which it crosses the two bounds. The ranges of both axes
        // have to overlap within 0 to 1: from (0, 0) by (10, 10), the box 4 to 6 with margin 1
        // gives 0.3 to 0.7 on both axes and is reached.
        float ta = (lo[k] - a[k]) / d[k], tb = (hi[k] - a[k]) / d[k];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::fmax(t0, ta);
        t1 = std::fmin(t1, tb);
        if (t0 > t1) return 0;
    }
    return 1;
}

TrnReach TrnReachOfWorldBox(const CTerrain* terrain, uint32_t column, uint32_t row, float x0, float y0, float x1,
                            float y1) {
    const float ox = terrain->rect.left + TerrainChunkUnits * float(column);
    const float oy = terrain->rect.top - TerrainChunkUnits * float(row);
    TrnReach r;
    // Clamped well outside the chunk so that the conversions stay finite and small.
    auto clamp = [](float v) { return std::fmin(std::fmax(v, -64.0f), 96.0f); };
    r.x0 = clamp((x0 - ox) / TerrainSampleSpacing - 1.0f);
    r.x1 = clamp((x1 - ox) / TerrainSampleSpacing + 1.0f);
    // Cell y grows as world y falls, so the low bound comes from y1 and the high one from y0. As
    // with x, the range is widened by one cell at both ends.
    r.y0 = clamp((oy - y1) / TerrainSampleSpacing - 1.0f);
    r.y1 = clamp((oy - y0) / TerrainSampleSpacing + 1.0f);
    return r;
}

void TrnReachAddSegment(TrnReach* reach, const CTerrain* terrain, uint32_t column, uint32_t row, const Vector2& from,
                        const Vector2& to) {
    const float ox = terrain->rect.left + TerrainChunkUnits * float(column);
    const float oy = terrain->rect.top - TerrainChunkUnits * float(row);
    reach->segment = 1;
    // Given in cells of the chunk at column and row, which must be the ones the reach was made
    // for. The sign of y is turned over here as well.
    reach->ax = (from.x - ox) / TerrainSampleSpacing;
    reach->ay = (oy - from.y) / TerrainSampleSpacing;
    reach->dx = (to.x - from.x) / TerrainSampleSpacing;
    reach->dy = (from.y - to.y) / TerrainSampleSpacing;
    reach->margin = 1.0f;
}

void TrnReachCellRange(const TrnReach& reach, uint32_t* c0, uint32_t* r0, uint32_t* c1, uint32_t* r1) {
    // Both ends are inclusive. Cell c covers c to c + 1, hence the - 1 on the low side: 5.5 to 7.2
    // gives cells 4 to 7. A reach beyond the chunk is clamped to an edge cell, so the range is
    // never empty and does not prove contact.
    auto cell = [](float v) { return uint32_t(std::fmin(std::fmax(std::floor(v), 0.0f), 31.0f)); };
    *c0 = cell(reach.x0 - 1.0f), *c1 = cell(reach.x1);
    *r0 = cell(reach.y0 - 1.0f), *r1 = cell(reach.y1);
}

void TrnBoxTrianglesIn(const TrnChunkBox* box, const TrnReach& reach, Array<uint16_t>* out, TrnNodeDone done,
                       void* context, const TrnWalkStacks* stacks) {
    BuildLodTables();
    const TrnTables& T = TrnTablesGet();
    // Quadtree: children in the order the leaf chain lists them, so the triangles come in the
    // order of TrnBoxTriangles. (A quadtree walk holds at most 3 nodes a level, a bintree walk
    // one triangle a level besides the one it takes: both well within the depth.)
    uint32_t ownNodes[TrnWalkStackDepth], ownTriangles[TrnWalkStackDepth];
    // Stacks from the caller need room for TrnWalkStackDepth entries each.
    uint32_t* nodes = stacks ? stacks->nodes : ownNodes;
    uint32_t* stack = stacks ? stacks->triangles : ownTriangles;
    uint32_t depth = 0;
    nodes[depth++] = 0;
    while (depth) {
        const uint32_t node = nodes[--depth];
        const float nx = float(T.origin[node][0]), ny = float(T.origin[node][1]), ns = float(T.side[node]);
        // Children lie within their parent's square, so a miss drops the whole subtree.
        if (!reach.Reaches(nx, ny, nx + ns, ny + ns)) continue;
        // The callback can declare a node finished, which skips all below it. The root is not
        // offered.
        if (done && node != 0 && done(context, node)) continue;
        uint32_t split = node < QuadtreeInnerCount;
        for (uint32_t k = 1; split && k <= 4; ++k) split = TrnChunkBoxHasNode(box, 4 * node + k);
        if (split) {
            uint32_t order[4];
            // The tree is read from the marks instead of the chain, so this walk leaves the
            // state's cursor alone.
            order[0] = 4 * node + 1 + T.curveCode[node];
            for (uint32_t k = 1; k < 4; ++k) order[k] = T.curveNext[order[k - 1]];
            for (uint32_t k = 4; k-- > 0;) nodes[depth++] = order[k];
            continue;
        }
        const Patch p = PatchOf(node);
        uint32_t top = 0;
        stack[top++] = 1;
        stack[top++] = 0;
        while (top) {
            const uint32_t t = stack[--top];
            uint32_t x[3], y[3];
            for (uint32_t c = 0; c < 3; ++c) {
                const uint32_t v = T.triangle[t + 1][c];
                x[c] = (T.vertex[v][0] >> p.shift) + p.x, y[c] = (T.vertex[v][1] >> p.shift) + p.y;
            }
            const float bx0 = float(std::min(x[0], std::min(x[1], x[2]))), bx1 = float(std::max(x[0], std::max(x[1], x[2])));
            const float by0 = float(std::min(y[0], std::min(y[1], y[2]))), by1 = float(std::max(y[0], std::max(y[1], y[2])));
            // Child triangles lie within the parent's bounding box, so a miss here also covers all
            // its descendants.
            if (!reach.Reaches(bx0, by0, bx1, by1)) continue;
            if (IsSplit(box, p, t)) {
                stack[top++] = 2 * t + 3;
                stack[top++] = 2 * t + 2;
                continue;
            }
            for (uint32_t c = 0; c < 3; ++c) out->Add(uint16_t(T.vertexMap[x[c] + 33 * y[c]]));
        }
    }
}

// The number t counts within node. TrnChunkConform writes bits for leaf patches only, so node
// should be a leaf.
uint32_t TrnBoxTriangleSplit(const TrnChunkBox* box, uint32_t node, uint32_t t) {
    BuildLodTables();
    return IsSplit(box, PatchOf(node), t);
}

} // namespace ITerrain
