// Chunk vertices (the shared 33 x 33 grid and the per-cell full-detail form), node roughness
// and highest points, the light rectangle and the border display model.
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/RtlMath.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnTable.h"
#include "Engine/Terrain/TrnTest.h"

#include <cmath>
#include <cstring>

namespace ITerrain {

namespace {
const char kSource[] = "TrnUpdateGeo";
uint32_t s_fills = 0;

// A static object whose constructor fills TrnTexCoord during static initialisation, so
// initialisers in other source files can't count on the table being ready.
struct CoordTable {
    CoordTable() {
        const float a = 1.0f / 2048.0f, b = 2047.0f / 2048.0f;
        // Spreads 33 coordinates evenly from 1/2048 to 2047/2048, so the ends stay just inside 0
        // and 1. For i = 16 this gives 1/2048 + 0.5 * 2046/2048 = 0.5.
        for (uint32_t i = 0; i <= 32; ++i) TrnTexCoord[i] = a + (float(i) / 32.0f) * (b - a);
        TrnTexCoord[0] = a;
        TrnTexCoord[32] = b;
    }
};

// Takes grid samples of the whole map, not of a chunk, and does no clamping. Callers keep x within
// 0..width and y within 0..height, both ends included.
float H(const CTerrain* t, uint32_t x, uint32_t y) { return *t->map.heights.At(x, y); }

} // namespace

float TrnTexCoord[33];
static CoordTable s_coordTable;

// Counts real fills of the scratch grid; calls that return early because the cell is already there
// don't add to it.
uint32_t TrnScratchFills() { return s_fills; }

// Unnormalised normal from the height differences across a sample, pointing toward negative z,
// which is up here. Inside the map the neighbours lie 192 units apart, so dividing by 96 gives
// twice the slope, matched by the -2 in z: heights 10 and 106 give x = 1, a slope of 0.5.
void TrnGridNormal(const CTerrain* t, uint32_t x, uint32_t y, float out[3]) {
    // At the map's edge the missing neighbour is replaced by the sample itself, so nothing outside
    // the grid is read.
    const uint32_t xl = x > 0 ? x - 1 : x, xr = x < t->width ? x + 1 : x;
    const uint32_t yu = y > 0 ? y - 1 : y, yd = y < t->height ? y + 1 : y;
    out[0] = (H(t, xr, y) - H(t, xl, y)) / 96.0f;
    // The row above comes first because world y falls as the row number grows.
    out[1] = (H(t, x, yu) - H(t, x, yd)) / 96.0f;
    out[2] = -2.0f;
}

// Fills the one scratch grid that all chunks share. The two border columns and rows belong to the
// neighbours too: column 32 of chunk x is column 0 of chunk x + 1. Both take height and normal
// from the same map samples, so shading matches across the border.
void TrnBuildLodVertices(TrnUpdateState* state, CTerrain* terrain, TrnCellXY cell) {
    ED_ASSERT(state != nullptr && terrain != nullptr, kSource, 200);
    // The key is the cell alone. After a height edit, scratchX and scratchY must be reset, or the
    // old vertices are kept. Their initial 0xFFFFFFFF makes the first call fill the grid.
    if (state->scratchX == cell.x && state->scratchY == cell.y) return;
    TerrainTablesBuild();
    const TrnTables& T = TrnTablesGet();
    if (!state->scratch)
        state->scratch = static_cast<TrnLodVertex*>(
            MemAlloc(TrnGridVertexCount * sizeof(TrnLodVertex), MemAllocZero, kSource, 205));
    const float x0 = terrain->rect.left + TerrainChunkUnits * float(cell.x);
    const float y0 = terrain->rect.top - TerrainChunkUnits * float(cell.y);
    for (uint32_t r = 0; r <= 32; ++r) {
        for (uint32_t c = 0; c <= 32; ++c) {
            const uint32_t gx = 32 * cell.x + c, gy = 32 * cell.y + r;
            // vertexMap turns the row-major slot into the grid vertex index that triangle lists
            // use; T.vertex is the way back, to column and row.
            TrnLodVertex& v = state->scratch[T.vertexMap[c + 33 * r]];
            v.position[0] = x0 + 96.0f * float(c);
            v.position[1] = y0 - 96.0f * float(r);
            v.position[2] = H(terrain, gx, gy);
            TrnGridNormal(terrain, gx, gy, v.normal);
            v.uv[0] = TrnTexCoord[c];
            v.uv[1] = TrnTexCoord[r];
        }
    }
    // Set only after the loop, so the key names a cell whose vertices are complete.
    state->scratchX = cell.x;
    state->scratchY = cell.y;
    ++s_fills;
}

// Builds four separate vertices per cell, 32 * 32 * 4 = 4096, because the layer data differs from
// cell to cell and corners can't be shared. Nothing is cached: each call builds a new array.
void TrnBuildFullVertices(TrnUpdateState* state, CTerrain* terrain, TrnCellXY cell) {
    ED_ASSERT(state != nullptr && terrain != nullptr, kSource, 270);
    // Frees whatever array is still pending. Code that passes the array on must clear pendingFull
    // first, or this call frees it under the new owner.
    MemFree(state->pendingFull);
    auto* v = static_cast<TrnFullVertex*>(MemAlloc(TrnFullVertexCount * sizeof(TrnFullVertex), MemAllocZero, kSource, 277));
    state->pendingFull = v;
    const float x0 = terrain->rect.left + TerrainChunkUnits * float(cell.x);
    const float y0 = terrain->rect.top - TerrainChunkUnits * float(cell.y);
    // Each normal is worked out once for the 1089 grid points and then copied to the cell corners.
    // The buffer is static, so the function is not reentrant.
    static float normals[33 * 33][3];
    for (uint32_t r = 0; r <= 32; ++r)
        for (uint32_t c = 0; c <= 32; ++c) TrnGridNormal(terrain, 32 * cell.x + c, 32 * cell.y + r, normals[c + 33 * r]);
    // The cell layers: corner codes of the chunk, the cell generator seeded for it, each cell's
    // rotation from the two-bit grid.
    TrnTex* tex = &terrain->tex;
    TrnTexCornerCodes(tex, terrain, cell.x, cell.y);
    TrnTexSeedCells(tex, cell.x, cell.y);
    for (uint32_t r = 0; r < 32; ++r) {
        for (uint32_t c = 0; c < 32; ++c) {
            uint8_t materials[4];
            // Bit 0 of k steps one column right and bit 1 one row down, so the order is upper
            // left, upper right, lower left, lower right. Materials are gathered in the same order
            // for the layer call below.
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t col = c + (k & 1), row = r + (k >> 1);
                TrnFullVertex& o = v[k];
                o.position[0] = x0 + 96.0f * float(col);
                o.position[1] = y0 - 96.0f * float(row);
                o.position[2] = H(terrain, 32 * cell.x + col, 32 * cell.y + row);
                std::memcpy(o.normal, normals[col + 33 * row], sizeof(o.normal));
                o.uv[0] = float(col) / 32.0f;
                o.uv[1] = float(row) / 32.0f;
                materials[k] = *terrain->map.materials.At(32 * cell.x + col, 32 * cell.y + row);
            }
            const uint32_t gx = 32 * cell.x + c, gy = 32 * cell.y + r;
            // A map without a two-bit grid gives every cell rotation 0.
            const uint32_t rotation = terrain->map.twoBit.bytes.Count() ? terrain->map.twoBit.Code(gx, gy) : 0;
            TrnTexCellLayers(tex, terrain, materials, tex->cornerCodes[r * 32 + c], rotation, v);
            // Moves only the local pointer; pendingFull still holds the start. Cell (c, r) begins
            // at vertex 4 * (32 * r + c), so c = 3, r = 2 begins at 268.
            v += 4;
        }
    }
}

// Rates how far the ground under each inner quadtree node strays from the two flat triangles that
// would replace it. The result is four times the root of the summed squared distances, divided by
// the sample count. For a flat node of size 2 whose centre is 9 units off, that is about 4 * 9 / 9
// = 4.
void TrnNodeRoughness(const CTerrain* terrain, TrnChunk* chunk) {
    ED_ASSERT(terrain != nullptr && chunk != nullptr && chunk->roughness != nullptr, kSource, 300);
    TerrainTablesBuild();
    const TrnTables& T = TrnTablesGet();
    const uint32_t gx0 = 32 * chunk->column, gy0 = 32 * chunk->row;
    for (uint32_t node = 0; node < QuadtreeInnerCount; ++node) {
        const uint32_t size = T.side[node];
        const uint32_t ox = gx0 + T.origin[node][0], oy = gy0 + T.origin[node][1];
        const float s = 96.0f * float(size);
        const float h00 = H(terrain, ox, oy), h10 = H(terrain, ox + size, oy);
        const float h01 = H(terrain, ox, oy + size), h11 = H(terrain, ox + size, oy + size);
        // Plane of (0,0,h00), (s,0,h10), (0,-s,h01) and of (s,0,h10), (s,-s,h11), (0,-s,h01).
        float plane[2][4];
        const float pts[2][3][3] = {{{0, 0, h00}, {s, 0, h10}, {0, -s, h01}}, {{s, 0, h10}, {s, -s, h11}, {0, -s, h01}}};
        for (uint32_t k = 0; k < 2; ++k) {
            const float* a = pts[k][0];
            const float* b = pts[k][1];
            const float* c = pts[k][2];
            const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const float w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            // Both normals have z = -s * s before scaling, so their length is never zero for a
            // node with a side.
            float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
            float len = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
            MathFastInvSqrt(&len);
            n[0] *= len, n[1] *= len, n[2] *= len;
            plane[k][0] = n[0], plane[k][1] = n[1], plane[k][2] = n[2];
            plane[k][3] = -(n[0] * a[0] + n[1] * a[1] + n[2] * a[2]);
        }
        float sum = 0.0f;
        for (uint32_t j = 0; j <= size; ++j) {
            for (uint32_t i = 0; i <= size; ++i) {
                // Samples past the diagonal from upper right to lower left use the second plane.
                // Those on the diagonal fit either one, since both planes contain its two end
                // corners.
                const float* p = plane[i + j > size ? 1 : 0];
                // Positions are relative to the node's corner, as in the plane points; the minus
                // sign is there because rows run toward negative y.
                const float d = p[0] * 96.0f * float(i) - p[1] * 96.0f * float(j) + p[2] * H(terrain, ox + i, oy + j) + p[3];
                sum += d * d;
            }
        }
        const float n2 = float((size + 1) * (size + 1));
        float root = sum;
        MathFastSqrt(&root);
        float inv = n2;
        MathFastRecip(&inv);
        const float v = 4.0f * root * inv;
        // Capped before the conversion, since a larger value would wrap in the byte.
        chunk->roughness[node] = v >= 255.0f ? uint8_t(255) : uint8_t(MathRoundU(v > 0.0f ? v : 0.0f));
    }
}

// Finds the highest grid vertex of each inner node, which is the one with the smallest z. Nodes
// from 85 on scan their 3 x 3 samples; the rest choose among their four children, up to the root.
// The results are 16-bit vertex indices at the start of nodeBuffer.
void TrnNodePeaks(const CTerrain* terrain, TrnChunk* chunk) {
    ED_ASSERT(terrain != nullptr && chunk != nullptr && chunk->nodeBuffer != nullptr, kSource, 340);
    TerrainTablesBuild();
    const TrnTables& T = TrnTablesGet();
    auto* peak = reinterpret_cast<uint16_t*>(chunk->nodeBuffer);
    static float z[33 * 33];
    const uint32_t gx0 = 32 * chunk->column, gy0 = 32 * chunk->row;
    float largest = -3.4e38f, smallest = 3.4e38f;
    for (uint32_t node = 85; node < QuadtreeInnerCount; ++node) {
        const uint32_t ox = T.origin[node][0], oy = T.origin[node][1];
        uint32_t best = 0;
        float bestZ = 3.4e38f;
        for (uint32_t j = 0; j <= 2; ++j) {
            for (uint32_t i = 0; i <= 2; ++i) {
                const float h = H(terrain, gx0 + ox + i, gy0 + oy + j);
                const uint32_t slot = (ox + i) + 33 * (oy + j);
                z[slot] = h;
                // The strict test keeps the first of equal samples in row order.
                if (h < bestZ) bestZ = h, best = slot;
                if (h > largest) largest = h;
                if (h < smallest) smallest = h;
            }
        }
        peak[node] = uint16_t(T.vertexMap[best]);
    }
    // Runs downward because the children 4n + 1 to 4n + 4 have larger numbers and must be finished
    // first: node 84 reads 337 to 340. The heights come from z, filled by the first loop.
    for (int32_t node = 84; node >= 0; --node) {
        uint32_t best = peak[4 * node + 1];
        for (uint32_t k = 2; k <= 4; ++k) {
            const uint32_t c = peak[4 * node + k];
            const float zc = z[T.vertex[c][0] + 33 * T.vertex[c][1]];
            if (zc < z[T.vertex[best][0] + 33 * T.vertex[best][1]]) best = c;
        }
        peak[node] = uint16_t(best);
    }
    chunk->zLargest = largest;
    chunk->zSmallest = smallest;
}

// Recomputes light intensity for a rectangle of samples with exclusive ends. It is clipped to the
// (width + 1) x (height + 1) grid, and an empty rectangle does nothing.
void TrnLightRect(TrnTex* tex, CTerrain* terrain, const int32_t rect[4]) {
    ED_ASSERT(tex != nullptr && terrain != nullptr && rect != nullptr, kSource, 400);
    const int32_t w = int32_t(terrain->width), h = int32_t(terrain->height);
    SampleRect inner{rect[0] < 0 ? 0 : rect[0], rect[1] < 0 ? 0 : rect[1], rect[2] > w + 1 ? w + 1 : rect[2],
                     rect[3] > h + 1 ? h + 1 : rect[3]};
    if (inner.x0 >= inner.x1 || inner.y0 >= inner.y1) return;
    // Heights are read one sample beyond the written area wherever the map has one, while only the
    // inner rectangle of intensity is covered.
    const SampleRect outer{inner.x0 > 0 ? inner.x0 - 1 : 0, inner.y0 > 0 ? inner.y0 - 1 : 0,
                           inner.x1 < w + 1 ? inner.x1 + 1 : w + 1, inner.y1 < h + 1 ? inner.y1 + 1 : h + 1};
    GridSpanIter heights;
    heights.Begin(terrain, outer);
    ByteSpanIter bytes;
    bytes.BeginRect(&terrain->map.intensity, inner);
    // Records on which sides outer goes past inner: 1 left, 2 top, 4 right, 8 bottom. On a 64 x 64
    // map, {-5, 0, 10, 70} clips to {0, 0, 10, 65}, and only bit 4 is set.
    const uint32_t sides = (inner.x0 > 0 ? 1u : 0u) | (inner.y0 > 0 ? 2u : 0u) | (inner.x1 < w + 1 ? 4u : 0u) |
                           (inner.y1 < h + 1 ? 8u : 0u);
    const TrnLightDir light{tex->cosElevation, 0.0f, tex->sinElevation};
    TrnTexIntensityRect(inner, sides, light, &heights, &bytes);
}

namespace {

// One strip of 32 segments from grid point (gx, gy) along x (dx 1) or y (dy 1).
HGrGeoset BorderStrip(const CTerrain* t, uint32_t gx, uint32_t gy, uint32_t alongX) {
    auto* v = static_cast<float*>(MemAlloc(32 * 6 * 3 * sizeof(float), 0, kSource, 500));
    auto* idx = static_cast<uint16_t*>(MemAlloc(32 * 12 * sizeof(uint16_t), 0, kSource, 501));
    float* o = v;
    for (uint32_t s = 0; s < 32; ++s) {
        const uint32_t ax = gx + (alongX ? s : 0), ay = gy + (alongX ? 0 : s);
        const uint32_t bx = ax + (alongX ? 1 : 0), by = ay + (alongX ? 0 : 1);
        const float px = t->rect.left + 96.0f * float(ax), py = t->rect.top - 96.0f * float(ay);
        const float qx = t->rect.left + 96.0f * float(bx), qy = t->rect.top - 96.0f * float(by);
        const float pz = H(t, ax, ay), qz = H(t, bx, by);
        const float sx = alongX ? 0.0f : 12.0f, sy = alongX ? 12.0f : 0.0f;
        const float pts[6][3] = {{px - sx, py - sy, pz - 50}, {px + sx, py + sy, pz - 50}, {qx + sx, qy + sy, qz - 50},
                                 {qx - sx, qy - sy, qz - 50}, {px, py, pz},                {qx, qy, qz}};
        std::memcpy(o, pts, sizeof(pts));
        o += 18;
        // Segments share no vertices; the highest index is 6 * 31 + 5 = 191.
        const uint16_t b = uint16_t(6 * s);
        const uint16_t tri[12] = {uint16_t(b + 4), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 4),
                                  uint16_t(b + 5), uint16_t(b + 2), uint16_t(b + 4), uint16_t(b + 3),
                                  uint16_t(b + 5), uint16_t(b + 4), uint16_t(b + 0), uint16_t(b + 3)};
        std::memcpy(idx + 12 * s, tri, sizeof(tri));
    }
    // The ownership flags hand both arrays to the geoset, so they are not freed here.
    return GrGeosetCreate(32 * 6, 0x1, v, 32 * 12, idx, GrGeosetOwnIndices | GrGeosetOwnVertices);
}

} // namespace

// Creates the model on the first call with show set and closes it when show is 0. An existing
// model is left as it is, so new heights appear only after hiding and showing again.
void TrnChunkUpdateBorderModel(TrnChunk* chunk, CTerrain* terrain, uint32_t show) {
    ED_ASSERT(chunk != nullptr && terrain != nullptr, kSource, 520);
    HandleRecord*& slot = chunk->handle[TrnChunkBorderModel];
    if (!show) {
        if (slot) GrModelClose(HGrModel(uintptr_t(slot)));
        slot = nullptr;
        return;
    }
    if (slot) return;
    const uint32_t gx = 32 * chunk->column, gy = 32 * chunk->row;
    const int32_t cx = int32_t(chunk->column), cy = int32_t(chunk->row);
    const int32_t across = terrain->chunksAcross, down = terrain->chunksDown;
    HGrGeoset parts[4];
    uint32_t n = 0, blue = 0;
    // Only the top and left edges are drawn; the right and bottom ones are the top and left edges
    // of the next chunks.
    parts[n++] = BorderStrip(terrain, gx, gy, 1);
    parts[n++] = BorderStrip(terrain, gx, gy, 0);
    // Chunks one in from the map's edge, leaving out the outermost ring, get a line through their
    // middle. With 8 chunks down, rows 1 and 6 qualify, and row 1's line lies 32 + 16 = 48 samples
    // from the edge.
    if ((cy == 1 || cy == down - 2) && cx > 0 && cx < across - 1) parts[n++] = BorderStrip(terrain, gx, gy + 16, 1), ++blue;
    if ((cx == 1 || cx == across - 2) && cy > 0 && cy < down - 1) parts[n++] = BorderStrip(terrain, gx + 16, gy, 0), ++blue;
    // Two outline strips, then the middle strips (one part each).
    const Color32 green = 0x6000FF00u, blueColor = 0x600F0FFFu;
    HGrMaterial greenMat = GrMaterialCreateSolid(&green, 0xC0, 0);
    HGrMaterial blueMat = GrMaterialCreateSolid(&blueColor, 0xC0, 0);
    uintptr_t geometry[4];
    HGrMaterial materials[4];
    for (uint32_t k = 0; k < n; ++k) {
        geometry[k] = uintptr_t(parts[k]);
        materials[k] = k < 2 ? greenMat : blueMat;
    }
    HGrModel model = GrModelCreate(n, geometry, materials, nullptr, nullptr);
    // The local handles are closed whether or not the model was created.
    for (uint32_t k = 0; k < n; ++k) GrGeosetClose(parts[k]);
    GrMaterialClose(greenMat);
    GrMaterialClose(blueMat);
    if (model != HGrModel::None) {
        // The vertices are already in world space, so the model gets an identity transform; push
        // and pop leave the object stack as it was.
        GrTransPush(GrStackObject);
        GrTransLoadIdentity(GrStackObject);
        GrModelSetTransform(model, 0);
        GrTransPop(GrStackObject, 1);
    }
    (void)blue;
    slot = reinterpret_cast<HandleRecord*>(uintptr_t(model));
}

} // namespace ITerrain
