// AvFootprint: prints cut along the terrain, gathered in per-cell vertex rings.
#include "Engine/AgentView/AvFootprint.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvGround.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/AgentView/AvTrail.h"
#include "Engine/AgentView/AvUtil.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

constexpr char kSource[] = "AvFootprint";

#include "Engine/AgentView/AvFootprintBodies.inc"

constexpr float kEpsilon = 1e-8f;
constexpr float kDiag = 0.70710677f;
constexpr int32_t kMaxCellSpan = 16;
// Prints are made inside the world's limits only (those of the agent cells).
constexpr float kWorldLimit = 262144.0f;

// A print vertex as built: position, texture coordinates (the normal and axes are the print's).
struct BuildVertex {
    float x, y, z, u, v;
};

struct PrintEntry {
    uint32_t indexCount;
    uint32_t vertexCount;
};

struct FootprintCell {
    int32_t cellX = 0, cellY = 0;
    HGrDynaset vertices = HGrDynaset::None;
    Array<PrintEntry> prints; // oldest first
    uint32_t freeVertices = 0;
    float zMin = INFINITY, zMax = -INFINITY;
    uint32_t indexCount = 0;
    HGrModel model = HGrModel::None;
    uint32_t vertexCount = 0;
    uint32_t writeCursor = 0;
    uint32_t ring = 0; // the buffer was full once: from then on prints go over the oldest
    FootprintCell* prev = nullptr; // use list, least recently used first
    FootprintCell* next = nullptr;
};

// A polygon of the cut: `count` scratch vertex indices from `first` in the module's corner list.
struct CutPolygon {
    uint32_t first, count;
};

struct Plane2 {
    float nx, ny, w; // n . (x, y) + w
};

struct FootprintModule {
    FootprintModule() {
        vertices.SetStep(12);
        indices.SetStep(128);
        planes.SetStep(16);
        polygons.reserve(4);
        corners.SetStep(64);
    }
    HGrMaterial material = HGrMaterial::None;
    uint32_t shader = 0;
    std::unordered_map<uint64_t, FootprintCell*> cells;
    FootprintCell* oldest = nullptr;
    FootprintCell* newest = nullptr;
    Array<BuildVertex> vertices;
    Array<uint16_t> indices;
    Array<Plane2> planes;
    // The polygons of the print being cut, in order, their vertex indices in runs of `corners`
    // (a cut appends the two halves' runs and leaves the old run unused until the next print).
    std::vector<CutPolygon> polygons;
    std::vector<CutPolygon> spare;
    Array<uint32_t> corners;
    std::vector<float> distances; // of each scratch vertex to the plane being cut along
    std::vector<int8_t> sides;    // and its side: 1 in front, -1 behind, 0 on the plane
    Vector3 lastPrint{0, 0, 0};
    uint32_t started = 0;
};

FootprintModule& M() {
    static FootprintModule s_module;
    return s_module;
}

uint64_t Key(int32_t x, int32_t y) { return (uint64_t(uint32_t(x)) << 32) | uint32_t(y); }

void Unlink(FootprintCell* c) {
    FootprintModule& m = M();
    (c->prev ? c->prev->next : m.oldest) = c->next;
    (c->next ? c->next->prev : m.newest) = c->prev;
    c->prev = c->next = nullptr;
}

void LinkNewest(FootprintCell* c) {
    FootprintModule& m = M();
    c->prev = m.newest;
    c->next = nullptr;
    (m.newest ? m.newest->next : m.oldest) = c;
    m.newest = c;
}

void Touch(FootprintCell* c) {
    if (M().newest == c) return;
    Unlink(c);
    LinkNewest(c);
}

void DestroyCell(FootprintCell* c) {
    Unlink(c);
    M().cells.erase(Key(c->cellX, c->cellY));
    if (c->model != HGrModel::None) GrModelClose(c->model);
    if (c->vertices != HGrDynaset::None) GrDynasetClose(c->vertices);
    delete c;
}

FootprintCell* FindCell(int32_t x, int32_t y) {
    auto it = M().cells.find(Key(x, y));
    return it == M().cells.end() ? nullptr : it->second;
}

FootprintCell* CreateCell(int32_t x, int32_t y) {
    FootprintModule& m = M();
    if (m.cells.size() >= kFootprintMaxCells) DestroyCell(m.oldest);
    FootprintCell* c = new FootprintCell();
    c->cellX = x;
    c->cellY = y;
    c->prints.SetStep(16);
    c->vertices = GrDynasetCreate(m.shader ? kFootprintFvfShader : kFootprintFvfPlain, 0);
    if (c->vertices != HGrDynaset::None) {
        const uintptr_t g = uintptr_t(c->vertices);
        GrTransPush(GrStackObject);
        GrTransLoadIdentity(GrStackObject);
        c->model = GrModelCreate(1, &g, &m.material, nullptr, nullptr);
        if (c->model != HGrModel::None) {
            GrModelSetLayer(c->model, 2);
            GrModelSetTransform(c->model, 0);
        }
        GrTransPop(GrStackObject, 1);
    }
    m.cells[Key(x, y)] = c;
    LinkNewest(c);
    return c;
}

// Ground factor and variant of a kind.
void GroundLook(uint32_t kind, float* factor, uint32_t* variant) {
    if (!M().shader) {
        *factor = 1.0f;
        *variant = (kind == 24 || kind == 44 || kind == 48) ? 0 : 1;
        return;
    }
    static const float kFactor[13] = {0.0f, 1.0f, 1.0f, 1.0f, 4.0f, 1.0f, 0.1f, 1.0f, 1.0f, 1.0f, 1.0f, 0.15f, 4.0f};
    const uint32_t k = kind / 4;
    if (k >= 13) {
        *factor = 1.0f;
        *variant = 0;
        return;
    }
    *factor = kFactor[k];
    *variant = k == 12 ? 1 : 0;
}

Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

bool Normalise(Vector3* v) {
    const float len = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    if (!std::isfinite(len) || len < 1e-6f) return false;
    v->x /= len;
    v->y /= len;
    v->z /= len;
    return true;
}

// A vertex at (x, y) one inch above the ground.
bool GroundVertex(FootprintModule& m, float x, float y, float u, float v, uint32_t* index) {
    float z;
    if (!AvGroundAltitude(x, y, &z)) return false;
    *index = m.vertices.Add(BuildVertex{x, y, z - 1.0f, u, v}) - 1;
    return true;
}

// Cuts every polygon by the plane; false when a new vertex has no ground. Each scratch vertex's
// distance and side are found once; a plane with every vertex on one side (most of those of a
// print over several terrain cells) leaves every polygon whole at that cost. A polygon cut in two
// gives its front half, then its back half, in its place; the new vertices are made in the order
// of the edges they cut, and each is shared by the two halves.
bool CutAll(FootprintModule& m, const Plane2& pl) {
    const uint32_t vertexCount = m.vertices.Count();
    if (m.distances.size() < vertexCount) {
        m.distances.resize(vertexCount);
        m.sides.resize(vertexCount);
    }
    float* dist = m.distances.data();
    int8_t* side = m.sides.data();
    const BuildVertex* vs = m.vertices.Data();
    bool front = false, back = false;
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const float d = pl.nx * vs[i].x + pl.ny * vs[i].y + pl.w;
        dist[i] = d;
        side[i] = int8_t((d > kEpsilon) - (d < -kEpsilon));
        front |= d > kEpsilon;
        back |= d < -kEpsilon;
    }
    if (!front || !back) return true;
    std::vector<CutPolygon>& out = m.spare;
    Array<uint32_t>& corners = m.corners;
    out.clear();
    for (const CutPolygon poly : m.polygons) {
        const uint32_t n = poly.count;
        int sides = 0; // bit 0: a vertex in front, bit 1: one behind
        for (uint32_t i = 0; i < n; ++i) {
            const int s0 = side[corners.Data()[poly.first + i]];
            sides |= (s0 > 0) | (s0 < 0) << 1;
        }
        if (sides != 3) {
            out.push_back(poly);
            continue;
        }
        // Each half has at most every old vertex and one new vertex per edge.
        const uint32_t first = corners.Count();
        corners.Extend(first + 4 * n, false);
        const uint32_t* c = corners.Data() + poly.first;
        uint32_t* o = corners.Data() + first;
        // The front half, making the new vertices.
        const uint32_t made = m.vertices.Count();
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t j = i + 1 == n ? 0 : i + 1;
            const int s0 = side[c[i]], s1 = side[c[j]];
            *o = c[i];
            o += s0 >= 0;
            if (s0 * s1 < 0) {
                const float d0 = dist[c[i]], d1 = dist[c[j]];
                const float t = d0 / (d0 - d1);
                const BuildVertex a = m.vertices.Data()[c[i]], b = m.vertices.Data()[c[j]];
                uint32_t k;
                if (!GroundVertex(m, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.u + (b.u - a.u) * t,
                                  a.v + (b.v - a.v) * t, &k))
                    return false;
                *o++ = k;
            }
        }
        const CutPolygon f{first, uint32_t(o - (corners.Data() + first))};
        // The back half, taking the same new vertices in the same order.
        uint32_t next = made;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t j = i + 1 == n ? 0 : i + 1;
            const int s0 = side[c[i]], s1 = side[c[j]];
            *o = c[i];
            o += s0 <= 0;
            if (s0 * s1 < 0) *o++ = next++;
        }
        const CutPolygon b{f.first + f.count, uint32_t(o - (corners.Data() + f.first + f.count))};
        corners.Truncate(b.first + b.count);
        out.push_back(f);
        out.push_back(b);
    }
    m.polygons.swap(out);
    return true;
}

// Builds the print's vertices and u16 indices (based at `base`) into the scratch arrays; false
// when the ground could not be read.
bool BuildPrint(const Vector3& p, const Vector3& n, const Vector3& f, float size, uint32_t mode, uint32_t variant,
                uint32_t base, Vector3* uAxis, Vector3* vAxis) {
    FootprintModule& m = M();
    m.vertices.Truncate(0);
    m.indices.Truncate(0);
    m.polygons.clear();
    m.corners.Truncate(0);
    const Vector3 nf = Cross(n, f);
    const Vector3 S{nf.x * 3.5f * size, nf.y * 3.5f * size, nf.z * 3.5f * size};
    const Vector3 F{f.x * 7.0f * size, f.y * 7.0f * size, f.z * 7.0f * size};
    const float vLow = variant ? 0.5f : 0.0f, vHigh = variant ? 1.0f : 0.5f;
    const float u0 = (mode < 2 ? 0.5f : 0.0f) + 0.25f * float(RandomGet() & 1);
    float uMinus = u0, uPlus = u0 + 0.25f;
    if (mode & 1) {
        uMinus = u0 + 0.25f;
        uPlus = u0;
        *uAxis = {-S.x, -S.y, -S.z};
    } else {
        *uAxis = S;
    }
    *vAxis = {-F.x, -F.y, -F.z};
    const float cx[4] = {p.x - S.x + F.x, p.x + S.x + F.x, p.x + S.x - F.x, p.x - S.x - F.x};
    const float cy[4] = {p.y - S.y + F.y, p.y + S.y + F.y, p.y + S.y - F.y, p.y - S.y - F.y};
    const float cu[4] = {uMinus, uPlus, uPlus, uMinus};
    const float cv[4] = {vLow, vLow, vHigh, vHigh};
    for (int i = 0; i < 4; ++i) {
        uint32_t k;
        if (!GroundVertex(m, cx[i], cy[i], cu[i], cv[i], &k)) return false;
        m.corners.Add(k);
    }
    m.polygons.push_back(CutPolygon{0, 4});
    float minX = cx[0], maxX = cx[0], minY = cy[0], maxY = cy[0];
    for (int i = 1; i < 4; ++i) {
        minX = std::fmin(minX, cx[i]);
        maxX = std::fmax(maxX, cx[i]);
        minY = std::fmin(minY, cy[i]);
        maxY = std::fmax(maxY, cy[i]);
    }
    const int32_t ix0 = int32_t(std::floor(minX / kFootprintTerrainCell));
    const int32_t iy0 = int32_t(std::floor(minY / kFootprintTerrainCell));
    const int32_t ix1 = int32_t(std::ceil(maxX / kFootprintTerrainCell));
    const int32_t iy1 = int32_t(std::ceil(maxY / kFootprintTerrainCell));
    // A print over more terrain cells than its cell's ring could ever hold is not cut (a model
    // scale from content could otherwise ask for millions of pieces).
    if (ix1 - ix0 > kMaxCellSpan || iy1 - iy0 > kMaxCellSpan) {
        LogPrintfA(LogProblem, "Footprints: a print of size %g spans too many terrain cells; not made", double(size));
        return false;
    }
    m.planes.Truncate(0);
    // The diagonal through (x0, y0): normal (-d, d), w = d x0 - d y0.
    auto diagonal = [](float x0, float y0) { return Plane2{-kDiag, kDiag, kDiag * x0 - kDiag * y0}; };
    if (ix1 - ix0 < 2 && iy1 - iy0 < 2) {
        m.planes.Add(diagonal(float(ix0) * kFootprintTerrainCell, float(iy0) * kFootprintTerrainCell));
    } else {
        // The planes x = 96 ix0, x = 96 ix1 (and likewise in y) bound the print and leave every
        // polygon whole: they are not tried.
        const int32_t xs = std::max(ix1 - ix0 - 1, 0), ys = std::max(iy1 - iy0 - 1, 0);
        const int32_t diagonals = std::max(ix1 - ix0 + iy1 - iy0, 0);
        m.planes.Extend(uint32_t(xs + ys + diagonals), false);
        Plane2* pl = m.planes.Data();
        for (int32_t i = ix0 + 1; i < ix1; ++i) *pl++ = Plane2{1.0f, 0.0f, -float(i) * kFootprintTerrainCell};
        for (int32_t j = iy0 + 1; j < iy1; ++j) *pl++ = Plane2{0.0f, 1.0f, -float(j) * kFootprintTerrainCell};
        for (int32_t k = ix0 - (iy1 - iy0); k <= ix1 - 1; ++k)
            *pl++ = diagonal(float(k) * kFootprintTerrainCell, float(iy0) * kFootprintTerrainCell);
    }
    for (const Plane2& pl : m.planes)
        if (!CutAll(m, pl)) return false;
    uint32_t triangles = 0;
    for (const CutPolygon& poly : m.polygons) triangles += poly.count > 2 ? poly.count - 2 : 0;
    m.indices.Extend(triangles * 3, false);
    uint16_t* out = m.indices.Data();
    for (const CutPolygon& poly : m.polygons) {
        const uint32_t* c = m.corners.Data() + poly.first;
        for (uint32_t i = 2; i < poly.count; ++i) {
            *out++ = uint16_t(base + c[0]);
            *out++ = uint16_t(base + c[i - 1]);
            *out++ = uint16_t(base + c[i]);
        }
    }
    return true;
}

// Writes `count` scratch vertices into the cell's vertex storage from position `at` on.
void WriteVertices(uint32_t shader, uint8_t* storage, uint32_t at, const BuildVertex* b, uint32_t count,
                   const Vector3& n, const Vector3& uAxis, const Vector3& vAxis) {
    if (shader) {
        float* o = reinterpret_cast<float*>(storage) + size_t(at) * 14;
        for (uint32_t i = 0; i < count; ++i, o += 14) {
            const float v[14] = {b[i].x,  b[i].y,  b[i].z,  n.x,     n.y,     n.z,    uAxis.x,
                                 uAxis.y, uAxis.z, vAxis.x, vAxis.y, vAxis.z, b[i].u, b[i].v};
            std::memcpy(o, v, sizeof v);
        }
    } else {
        // The plain vertex is the scratch vertex as it stands: x, y, z, u, v.
        static_assert(sizeof(BuildVertex) == 5 * sizeof(float), "a plain vertex is five floats");
        std::memcpy(storage + size_t(at) * sizeof(BuildVertex), b, size_t(count) * sizeof(BuildVertex));
    }
}

// Stores the scratch print in the cell (appending, or over its oldest prints once full).
void StorePrint(FootprintCell* c, const Vector3& n, const Vector3& uAxis, const Vector3& vAxis) {
    FootprintModule& m = M();
    const uint32_t V = m.vertices.Count(), N = m.indices.Count();
    const BuildVertex* built = m.vertices.Data();
    const Vector3 lo{float(c->cellX) * kFootprintCellSize, float(c->cellY) * kFootprintCellSize, c->zMin};
    const Vector3 hi{lo.x + kFootprintCellSize, lo.y + kFootprintCellSize, c->zMax};
    if (!c->ring && c->vertexCount + V <= kFootprintCellVertices) {
        uint8_t* vs = static_cast<uint8_t*>(GrDynasetLockVertices(c->vertices, c->vertexCount + V));
        WriteVertices(m.shader, vs, c->vertexCount, built, V, n, uAxis, vAxis);
        GrDynasetUnlockVertices(c->vertices, lo, hi);
        uint16_t* is = GrDynasetLockIndices(c->vertices, c->indexCount + N);
        std::memcpy(is + c->indexCount, m.indices.Data(), size_t(N) * 2);
        GrDynasetUnlockIndices(c->vertices);
        c->vertexCount += V;
        c->indexCount += N;
    } else {
        c->ring = 1;
        ED_ASSERT(c->writeCursor < c->vertexCount && V < c->vertexCount, kSource, 100);
        uint32_t dropped = 0, droppedPrints = 0;
        while (c->freeVertices < V) {
            ED_ASSERT(droppedPrints < c->prints.Count(), kSource, 101);
            c->freeVertices += c->prints[droppedPrints].vertexCount;
            dropped += c->prints[droppedPrints].indexCount;
            ++droppedPrints;
        }
        for (uint32_t i = 0; i < droppedPrints; ++i) c->prints.RemoveAt(0);
        // Where each new vertex went.
        uint16_t where[kFootprintCellVertices];
        uint8_t* vs = static_cast<uint8_t*>(GrDynasetLockVertices(c->vertices, c->vertexCount));
        // In at most two runs: up to the end of the ring, then from its start.
        const uint32_t head = std::min(V, c->vertexCount - c->writeCursor);
        WriteVertices(m.shader, vs, c->writeCursor, built, head, n, uAxis, vAxis);
        WriteVertices(m.shader, vs, 0, built + head, V - head, n, uAxis, vAxis);
        for (uint32_t i = 0; i < V; ++i) {
            where[i] = uint16_t(c->writeCursor);
            if (++c->writeCursor == c->vertexCount) c->writeCursor = 0;
        }
        GrDynasetUnlockVertices(c->vertices, lo, hi);
        ED_ASSERT(dropped <= c->indexCount, kSource, 102);
        const uint32_t kept = c->indexCount - dropped;
        uint16_t* is = GrDynasetLockIndices(c->vertices, c->indexCount);
        std::memmove(is, is + dropped, size_t(kept) * 2);
        GrDynasetUnlockIndices(c->vertices);
        is = GrDynasetLockIndices(c->vertices, kept + N);
        const uint32_t base = c->vertexCount; // the scratch indices were based here
        const uint16_t* made = m.indices.Data();
        for (uint32_t i = 0; i < N; ++i) is[kept + i] = where[made[i] - base];
        GrDynasetUnlockIndices(c->vertices);
        c->indexCount = kept + N;
        c->freeVertices -= V;
    }
    c->prints.Add(PrintEntry{N, V});
}

} // namespace

// ---- Start and stop -------------------------------------------------------------------------------

void FootprintInit() {
    FootprintModule& m = M();
    if (m.started) return;
    const uint32_t caps = GrDeviceExists() ? GrDeviceGetProperty(HGrDevice::None, GrPropCaps) : 0;
    m.shader = (caps & kFootprintCapShaderBits) == kFootprintCapShaderBits && !(caps & kFootprintCapShaderVeto);
    wchar_t name[kFilePackedNameSize];
    if (GrDeviceExists()) {
        FileIdToName(m.shader ? kFootprintShaderTextureFile : kFootprintPlainTextureFile, name);
        HGrTexture texture = GrTextureCreateFromFile(name, 0x10);
        if (m.shader) {
            m.material = GrMaterialCreateFromData(sizeof kBody_footprint, kBody_footprint, 1, &texture, 0, nullptr, 0);
            if (m.material == HGrMaterial::None) {
                LogPrintfA(LogProblem, "Footprints: the shader material was refused; the plain material is used");
                m.shader = 0;
                if (texture != HGrTexture::None) GrTextureClose(texture);
                FileIdToName(kFootprintPlainTextureFile, name);
                texture = GrTextureCreateFromFile(name, 0x10);
            }
        }
        if (!m.shader) {
            const uint32_t op = 14, value = 384;
            m.material = GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, 64, 4);
        }
        if (texture != HGrTexture::None) GrTextureClose(texture);
    }
    m.planes.Grow(m.planes.Capacity() + 16, m.planes.Count());
    m.polygons.reserve(m.polygons.capacity() + 16);
    m.lastPrint = {0, 0, 0};
    AgentTrailReset();
    m.started = 1;
}

void FootprintShutdown() {
    FootprintModule& m = M();
    m.vertices.Release();
    m.indices.Release();
    m.planes.Release();
    std::vector<CutPolygon>().swap(m.polygons);
    std::vector<CutPolygon>().swap(m.spare);
    m.corners.Release();
    std::vector<float>().swap(m.distances);
    std::vector<int8_t>().swap(m.sides);
    AgentTrailFree();
    while (m.oldest) DestroyCell(m.oldest);
    if (m.material != HGrMaterial::None) GrMaterialClose(m.material);
    m.material = HGrMaterial::None;
    m.shader = 0;
    m.started = 0;
}

// ---- Prints ---------------------------------------------------------------------------------------

void FootprintAdd(const PathPos& pathPos, const Vector3& foot, const FootprintStep& step) {
    FootprintModule& m = M();
    if (m.material == HGrMaterial::None) return;
    if (!(std::fabs(foot.x) < kWorldLimit) || !(std::fabs(foot.y) < kWorldLimit) || !std::isfinite(foot.z) ||
        !std::isfinite(step.size) || !(step.size > 0.0f))
        return;
    const float d = step.size * 7.0f;
    Rect r;
    if (!AvGroundGetRect(&r)) return;
    if (!(foot.x - d >= r.left && foot.x + d <= r.right && foot.y - d >= r.top && foot.y + d <= r.bottom)) return;
    const float dx = foot.x - m.lastPrint.x, dy = foot.y - m.lastPrint.y, dz = foot.z - m.lastPrint.z;
    if (dx * dx + dy * dy + dz * dz < 9.0f) return;
    m.lastPrint = foot;
    if (pathPos.plane != 0) return;
    const uint32_t kind = AvGroundKind(pathPos);
    if (kind == 0xFFFFFFFFu || kind == 8 || kind == 12 || kind == 28 || kind == 40) return;
    float factor;
    uint32_t variant;
    GroundLook(kind, &factor, &variant);

    const int32_t cx = int32_t(std::floor(foot.x / kFootprintCellSize));
    const int32_t cy = int32_t(std::floor(foot.y / kFootprintCellSize));
    const Vector3 n = AvGroundNormal(pathPos);
    const Vector3 h{step.forward.x, step.forward.y, 0.0f};
    Vector3 f = Cross(n, Cross(h, n));
    if (!Normalise(&f)) return; // no horizontal direction to lay the print along
    FootprintCell* c = FindCell(cx, cy);
    if (!c) c = CreateCell(cx, cy);
    if (c->vertices == HGrDynaset::None) return;
    Vector3 uAxis, vAxis;
    if (!BuildPrint(foot, n, f, step.size, step.mode & 3, variant, c->vertexCount, &uAxis, &vAxis)) return;
    const uint32_t V = m.vertices.Count();
    if (V == 0) return;
    // A print the ring cannot hold (larger than the cell's buffer, or than what a partly filled
    // cell could free) is not made.
    if (V > kFootprintCellVertices ||
        ((c->ring || c->vertexCount + V > kFootprintCellVertices) && V >= c->vertexCount)) {
        LogPrintfA(LogProblem, "Footprints: a print of %u vertices does not fit its cell; not made", V);
        return;
    }
    if (m.shader) {
        uAxis = {uAxis.x * factor, uAxis.y * factor, uAxis.z * factor};
        vAxis = {vAxis.x * factor, vAxis.y * factor, vAxis.z * factor};
    }
    c->zMin = std::fmin(c->zMin, foot.z - 7.0f);
    c->zMax = std::fmax(c->zMax, foot.z + 7.0f);
    StorePrint(c, n, uAxis, vAxis);
}

void FootprintRender(Array<HGrModel>* drawList) {
    const Vector3* cam = AgentViewGetCameraPosition();
    const int32_t cx = int32_t(std::floor(cam->x / kFootprintCellSize));
    const int32_t cy = int32_t(std::floor(cam->y / kFootprintCellSize));
    const uint32_t before = drawList->Count();
    for (int32_t y = cy - 1; y <= cy + 1; ++y)
        for (int32_t x = cx - 1; x <= cx + 1; ++x) {
            FootprintCell* c = FindCell(x, y);
            if (!c) continue;
            Touch(c);
            if (c->model == HGrModel::None || c->indexCount == 0) continue;
            drawList->Add(
                HGrModel(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(c->model)))));
        }
    if (drawList->Count() > before)
        GrModelCaptureTransformsList(drawList->Count() - before, drawList->Data() + before);
}

void FootprintBindModule() {
    AgentViewModuleCalls& t = AgentViewModules();
    t.AvFootprintInit = &FootprintInit;
    t.AvFootprintShutdown = &FootprintShutdown;
    t.AvFootprintRender = &FootprintRender;
}

// ---- Diagnostics ----------------------------------------------------------------------------------

uint32_t FootprintCellCount() { return uint32_t(M().cells.size()); }
uint32_t FootprintUsesShader() { return M().shader; }
HGrMaterial FootprintGetMaterial() { return M().material; }

const uint8_t* FootprintGetBody(uint32_t* size) {
    *size = sizeof kBody_footprint;
    return kBody_footprint;
}

uint32_t FootprintGetCell(int32_t cellX, int32_t cellY, FootprintCellInfo* info, Array<FootprintVertex>* vertices,
                          Array<uint16_t>* indices) {
    FootprintCell* c = FindCell(cellX, cellY);
    if (!c) return 0;
    *info = {c->vertexCount, c->indexCount, c->prints.Count(), c->freeVertices, c->writeCursor,
             c->zMin, c->zMax, c->model};
    const Vector3 lo{float(c->cellX) * kFootprintCellSize, float(c->cellY) * kFootprintCellSize, c->zMin};
    const Vector3 hi{lo.x + kFootprintCellSize, lo.y + kFootprintCellSize, c->zMax};
    if (vertices && c->vertices != HGrDynaset::None) {
        vertices->Truncate(0);
        const float* vs = static_cast<const float*>(GrDynasetLockVertices(c->vertices, c->vertexCount));
        const uint32_t stride = M().shader ? 14 : 5;
        for (uint32_t i = 0; i < c->vertexCount; ++i) {
            const float* v = vs + size_t(i) * stride;
            const Vector3 uAxis = stride == 14 ? Vector3{v[6], v[7], v[8]} : Vector3{0.0f, 0.0f, 0.0f};
            vertices->Add(FootprintVertex{v[0], v[1], v[2], v[stride - 2], v[stride - 1], uAxis});
        }
        GrDynasetUnlockVertices(c->vertices, lo, hi);
    }
    if (indices && c->vertices != HGrDynaset::None) {
        indices->Truncate(0);
        const uint16_t* is = GrDynasetLockIndices(c->vertices, c->indexCount);
        for (uint32_t i = 0; i < c->indexCount; ++i) indices->Add(is[i]);
        GrDynasetUnlockIndices(c->vertices);
    }
    return 1;
}
