// MapVis: the visibility grid, its block cache, the sweep of rays from the eye and the mask
// pyramids.
#include "Engine/Map/MapVis.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrCull.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Terrain/TrnMap.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

constexpr char kSource[] = "MapVis";
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint32_t kN = MapVisGridCells;
constexpr uint32_t kStride = MapVisRowCells;
constexpr uint32_t kBlockCells = 16; // a 32-cell terrain block holds 16 x 16 grid cells
constexpr int32_t kWindowBlocks = 25;
constexpr uint32_t kNoStep = 0xFFFFFFFFu;
constexpr uint32_t kRayLookAhead = 64; // cells the walk asks the cache for ahead of it

struct CacheEntry {
    uint32_t valid;
    int32_t column;
    int32_t row;
    uint32_t stamp;
    float lowestTop;
    float cells[kBlockCells * kBlockCells * 2]; // top, bottom in row order
};

struct LevelInfo {
    uint32_t cells;
    uint32_t words;
    uint32_t offset; // words before this level in a layer's pyramid
};

constexpr LevelInfo kLevels[MapVisLevels] = {
    {400, 13, 0}, {200, 7, 400 * 13}, {100, 4, 400 * 13 + 200 * 7}, {50, 2, 400 * 13 + 200 * 7 + 100 * 4},
    {25, 1, 400 * 13 + 200 * 7 + 100 * 4 + 50 * 2}};
constexpr uint32_t kPyramidWords = 400 * 13 + 200 * 7 + 100 * 4 + 50 * 2 + 25 * 1;

struct VisState {
    float margin = MapVisDefaultMargin;
    uint32_t useVisData = 1;
    uint32_t plainRays = 0;
    int32_t u = 0, w = 0;          // window origin, terrain cells
    int32_t builtU = 0, builtW = 0;
    uint32_t built = 0;
    int32_t clip[4] = {};          // clipped window: columns, rows (end exclusive)
    int32_t eyeX = -1, eyeY = -1;  // eye grid cell
    float threshold = kInf;
    float lastWater = kInf;
    float lowestTop = kInf;
    uint32_t stamp = 0;
    float cells[kN * kStride * 2]; // top, bottom
    CacheEntry cache[MapVisCacheSide * MapVisCacheSide];
    uint32_t raw[MapVisLayers][kN * MapVisRawWords];
    uint32_t masks[MapVisLayers][kPyramidWords];
    GrCullSpan spans[kN + 2];
    // The fast walk's memory of a ray of the sweep: its cells and the sight line's state after
    // each cell it visited (see CastRay). The sweep's rays from the eye's cell and its second
    // rays from the next cell (near hidden ground) start apart: each kind keeps its own last ray.
    struct RayStep {
        float s, slope;
    };
    struct RayMemory {
        // Past a path's end, room for the walk's look-ahead (see CastRay); those entries hold
        // cells of earlier paths or 0.
        uint32_t cells[2][2 * kN + kRayLookAhead];
        uint32_t length = 0;          // cells of the last ray's path
        uint32_t visited = 0;         // cells it visited before it ended
        uint32_t done = 0;            // it ended on its sight line, not at its path's end
        uint32_t current = 0;         // which cells holds the last ray
        uint32_t firstHidden = 0;     // its first hidden step (1-based; 0: none)
        uint32_t waterFrom = 0xFFFFFFFFu; // the step where its line first met the water (none: all ones)
        RayStep steps[2 * kN];
    };
    RayMemory rays[2];
};

VisState& State() {
    static VisState* state = [] {
        auto* s = new VisState();
        for (auto& e : s->cache) e.valid = 0;

        std::memset(s->raw, 0, sizeof s->raw);
        std::memset(s->masks, 0, sizeof s->masks);
        return s;
    }();
    return *state;
}

struct MapGeometry {
    float minX, minY, maxX, maxY;
    int32_t columns; // ceil((maxX - minX) / 96)
    int32_t rows;
};

MapGeometry GeometryOf(const MapRecord* map) {
    MapGeometry g{map->params.rect.left, map->params.rect.top, map->params.rect.right, map->params.rect.bottom, 0, 0};
    const float w = std::ceil((g.maxX - g.minX) / 96.0f), h = std::ceil((g.maxY - g.minY) / 96.0f);
    g.columns = w > 0 && w < 1e6f ? int32_t(w) : 0;
    g.rows = h > 0 && h < 1e6f ? int32_t(h) : 0;
    return g;
}

// The 33 x 33 samples of a terrain block, clamped at the terrain's far edges.
void ReadBlockSamples(const ITerrain::CTerrain* terrain, int32_t bx, int32_t by, float (*s)[33]) {
    const int32_t x0 = bx * 32, y0 = by * 32;
    const int32_t W = int32_t(terrain->width), H = int32_t(terrain->height);
    int32_t x1 = x0 + 33 < W + 1 ? x0 + 33 : W + 1;
    int32_t y1 = y0 + 33 < H + 1 ? y0 + 33 : H + 1;
    if (x0 > W || y0 > H || x1 <= x0 || y1 <= y0) {
        for (int j = 0; j < 33; ++j)
            for (int i = 0; i < 33; ++i) s[j][i] = 0.0f;
        return;
    }
    ITerrain::GridSpanIter it;
    MapBeginHeightSpan(&it, {x0, y0, x1, y1});
    const int32_t total = (x1 - x0) * (y1 - y0);
    for (int32_t n = 0; n < total;) {
        const float* p = it.Cur();
        const int32_t run = it.Run();
        if (run <= 0) break;
        for (int32_t i = 0; i < run; ++i) s[it.Y() - y0][it.RunX() - x0 + i] = p[i];
        n += run;
        it.Next();
    }
    const int32_t nx = x1 - x0, ny = y1 - y0;
    for (int j = 0; j < ny; ++j)
        for (int i = nx; i < 33; ++i) s[j][i] = s[j][nx - 1];
    for (int j = ny; j < 33; ++j)
        for (int i = 0; i < 33; ++i) s[j][i] = s[ny - 1][i];
}

void FillEntry(VisState& st, CacheEntry& e, const MapRecord* map, const MapGeometry& g, int32_t bx, int32_t by) {
    float s[33][33];
    ReadBlockSamples(static_cast<const ITerrain::CTerrain*>(map->terrain), bx, by, s);
    for (uint32_t j = 0; j < kBlockCells; ++j) {
        for (uint32_t i = 0; i < kBlockCells; ++i) {
            float lo = kInf, hi = -kInf;
            for (uint32_t b = 0; b < 3; ++b) {
                for (uint32_t a = 0; a < 3; ++a) {
                    float h = s[2 * j + b][2 * i + a];
                    if (h > 0.0f) h = 0.0f; // ground below the zero plane occludes as if it were at 0
                    if (h < lo) lo = h;
                    if (h > hi) hi = h;
                }
            }
            e.cells[2 * (j * kBlockCells + i)] = lo - st.margin;
            e.cells[2 * (j * kBlockCells + i) + 1] = hi;
        }
    }
    if (st.useVisData && map->visData)
        MapVisDataApply(static_cast<const MapVisData*>(map->visData), uint32_t(bx), uint32_t(by), e.cells);
    e.lowestTop = kInf;
    for (uint32_t j = 0; j < kBlockCells; ++j) {
        for (uint32_t i = 0; i < kBlockCells; ++i) {
            float* c = &e.cells[2 * (j * kBlockCells + i)];
            if (bx * 32 + int32_t(2 * i) >= g.columns || by * 32 + int32_t(2 * j) >= g.rows) {
                c[0] = c[1] = MapVisWall;
            } else if (c[0] < e.lowestTop) {
                e.lowestTop = c[0];
            }
        }
    }
    e.valid = 1;
    e.column = bx;
    e.row = by;
    e.stamp = ++st.stamp;
}

void BuildGrid(VisState& st, const MapRecord* map, const MapGeometry& g) {
    for (uint32_t k = 0; k < kN * kStride * 2; ++k) st.cells[k] = MapVisWall;
    st.lowestTop = kInf;
    const int32_t bx0 = st.clip[0] / 32, bx1 = (st.clip[1] + 31) / 32;
    const int32_t by0 = st.clip[2] / 32, by1 = (st.clip[3] + 31) / 32;
    for (int32_t by = by0; by < by1; ++by) {
        for (int32_t bx = bx0; bx < bx1; ++bx) {
            CacheEntry& e = st.cache[uint32_t(by % int32_t(MapVisCacheSide)) * MapVisCacheSide +
                                     uint32_t(bx % int32_t(MapVisCacheSide))];
            if (!e.valid || e.column != bx || e.row != by) FillEntry(st, e, map, g, bx, by);
            const int32_t gx = (bx * 32 - st.u) / 2, gy = (by * 32 - st.w) / 2;
            for (uint32_t j = 0; j < kBlockCells; ++j) {
                const int32_t y = gy + int32_t(j);
                if (y < 0 || y >= int32_t(kN)) continue;
                for (uint32_t i = 0; i < kBlockCells; ++i) {
                    const int32_t x = gx + int32_t(i);
                    if (x < 0 || x >= int32_t(kN)) continue;
                    float* c = &st.cells[2 * (uint32_t(y) * kStride + uint32_t(x))];
                    c[0] = e.cells[2 * (j * kBlockCells + i)];
                    c[1] = e.cells[2 * (j * kBlockCells + i) + 1];
                }
            }
            if (e.lowestTop < st.lowestTop) st.lowestTop = e.lowestTop;
        }
    }
    for (uint32_t k = 0; k < kN; ++k) {
        const uint32_t ring[4] = {k, (kN - 1) * kStride + k, k * kStride, k * kStride + kN - 1};
        for (uint32_t r : ring) st.cells[2 * r] = st.cells[2 * r + 1] = -kInf;
    }
}

// Walks the cells from (x0, y0) to (x1, y1) (both clamped into the grid) stepping on the
// major axis; when the minor axis steps, the side cell is visited first. Each cell advances the
// sight line; see MapVisUpdate. Returns the first hidden step (0: none). The plain form, kept
// as the reference of the sweep's walk below.
uint32_t CastRayPlain(VisState& st, float eyeZ, float waterZ, float sky, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t last = int32_t(kN) - 1;
    x1 = x1 < 0 ? 0 : (x1 > last ? last : x1);
    y1 = y1 < 0 ? 0 : (y1 > last ? last : y1);
    const float* cells = st.cells;
    uint32_t* ground = st.raw[0];
    uint32_t* wet = st.raw[1];
    float s = eyeZ, slope = kInf;
    uint32_t k = 0, firstHidden = 0;
    bool water = false, done = false;
    auto visit = [&](int32_t x, int32_t y) {
        s += slope;
        ++k;
        if (s <= sky) {
            done = true;
            return;
        }
        const uint32_t at = uint32_t(y) * kStride + uint32_t(x);
        const float top = cells[2 * at], bottom = cells[2 * at + 1];
        if (s <= top) {
            if (firstHidden == 0) firstHidden = k;
            if (s >= waterZ) water = true;
            return;
        }
        const uint32_t word = uint32_t(y) * MapVisRawWords + uint32_t(x) / 32, bit = 1u << (uint32_t(x) % 32);
        ground[word] |= bit;
        if (s > bottom) {
            s = bottom;
            if (s <= sky) done = true;
            else slope = (bottom - eyeZ) / float(k);
        }
        if (s >= waterZ) water = true;
        if (water) wet[word] |= bit;
    };
    if (x0 < 0 || y0 < 0 || x0 > last || y0 > last) return 0;
    const int32_t dx = x1 - x0, dy = y1 - y0;
    const int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    const int32_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    int32_t x = x0, y = y0;
    visit(x, y);
    if (ax >= ay) {
        int32_t acc = 0;
        for (int32_t i = 0; i < ax && !done; ++i) {
            x += sx;
            acc += ay;
            if (2 * acc >= ax && ay) {
                acc -= ax;
                visit(x, y);
                if (done) break;
                y += sy;
            }
            visit(x, y);
        }
    } else {
        int32_t acc = 0;
        for (int32_t i = 0; i < ay && !done; ++i) {
            y += sy;
            acc += ax;
            if (2 * acc >= ay && ax) {
                acc -= ay;
                visit(x, y);
                if (done) break;
                x += sx;
            }
            visit(x, y);
        }
    }
    return firstHidden;
}

// The same walk for a sweep, which casts its rays one after the other from the eye: a ray's
// sight line depends on nothing but the cells it has crossed, so a ray whose first cells are
// those of the ray before takes that ray's sight line after them and walks on from there. The
// cells' bits those first cells set are already set. Same visits, same arithmetic, same result.
//
// The path is a list of cell numbers (row x stride + column). A row's stride is 13 mask words
// of 32 cells, so a cell's number also names its mask word (number / 32) and bit (number mod
// 32). The path is laid out without a branch on the minor axis's steps (which follow no
// pattern a predictor could learn): the side cell is written every step and kept only where
// the walk steps sideways. Of the sight line the walk remembers per cell only the height and
// slope: the first hidden step and where the line first met the water are one number each for
// the whole ray, as neither changes once set. The grid (1.3 MB) does not stay in the cache from
// one sweep to the next, and a ray's cells lie where no prefetcher looks: the walk asks for the
// cell 64 steps ahead of it (the path is known before the walk starts), which took a fifth
// off the sweep. The walk is the sweep's cost (about 400,000 cells, half of them hidden): it
// runs in two forms, before the line meets the water (each cell checks for it) and after (each
// visible cell is on it), so that the common case checks nothing else per cell.
uint32_t CastRay(VisState::RayMemory& m, VisState& st, float eyeZ, float waterZ, float sky, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    static_assert(kStride == 32 * MapVisRawWords, "a row's cells fill its mask words");
    const int32_t last = int32_t(kN) - 1;
    x1 = x1 < 0 ? 0 : (x1 > last ? last : x1);
    y1 = y1 < 0 ? 0 : (y1 > last ? last : y1);
    if (x0 < 0 || y0 < 0 || x0 > last || y0 > last) return 0;
    // The path, in the plain walk's order.
    uint32_t* path = m.cells[m.current ^ 1];
    const uint32_t* before = m.cells[m.current];
    uint32_t n = 0;
    {
        const int32_t dx = x1 - x0, dy = y1 - y0;
        const int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
        const int32_t stepX = dx < 0 ? -1 : 1, stepY = dy < 0 ? -int32_t(kStride) : int32_t(kStride);
        const bool alongX = ax >= ay;
        const int32_t major = alongX ? ax : ay, minor = alongX ? ay : ax;
        const int32_t majorStep = alongX ? stepX : stepY, minorStep = alongX ? stepY : stepX;
        int32_t at = y0 * int32_t(kStride) + x0;
        path[n++] = uint32_t(at);
        int32_t acc = 0;
        for (int32_t i = 0; i < major; ++i) {
            at += majorStep;
            acc += minor;
            const uint32_t side = 2 * acc >= major ? 1u : 0u; // minor is not 0 here when it holds
            acc -= side ? major : 0;
            path[n] = uint32_t(at); // the side cell, kept when the walk steps sideways
            n += side;
            at += side ? minorStep : 0;
            path[n++] = uint32_t(at);
        }
    }
    // The cells shared with the last ray's visited ones.
    uint32_t j = 0;
    const uint32_t shared = n < m.visited ? n : m.visited;
    while (j < shared && path[j] == before[j]) ++j;
    m.current ^= 1;
    m.length = n;
    VisState::RayStep* steps = m.steps;
    // The last ray's first hidden step (1-based) and its first step on the water, as they stood
    // after its first j cells.
    uint32_t firstHidden = m.firstHidden <= j ? m.firstHidden : 0;
    if (j > 0 && j == m.visited && m.done) return firstHidden; // ends where it did
    uint32_t waterFrom = m.waterFrom < j ? m.waterFrom : kNoStep;
    float s = eyeZ, slope = kInf;
    if (j > 0) {
        s = steps[j - 1].s;
        slope = steps[j - 1].slope;
    }
    const float* cells = st.cells;
    uint32_t* ground = st.raw[0];
    uint32_t* wet = st.raw[1];
    uint32_t done = 0;
    // Dry, the line has not met the water: each cell checks, and the walk returns where it
    // first does. Wet: every visible cell is on the water too.
    auto walk = [&](auto wetTag) {
        constexpr bool kWet = decltype(wetTag)::value;
        while (j < n) {
            s += slope;
            if (s <= sky) {
                done = 1;
                steps[j] = {s, slope};
                ++j;
                return;
            }
            const size_t at = path[j];
            __builtin_prefetch(&cells[2 * size_t(path[j + kRayLookAhead])]);
            const float top = cells[2 * at];
            if (s <= top) {
                if (firstHidden == 0) firstHidden = j + 1;
                steps[j] = {s, slope};
                if (!kWet && s >= waterZ) {
                    waterFrom = j;
                    ++j;
                    return;
                }
                ++j;
                continue;
            }
            const float bottom = cells[2 * at + 1];
            const size_t word = at >> 5;
            const uint32_t bit = 1u << (at & 31);
            ground[word] |= bit;
            if (s > bottom) {
                s = bottom;
                if (s <= sky) {
                    if (kWet || s >= waterZ) {
                        if (!kWet) waterFrom = j;
                        wet[word] |= bit;
                    }
                    steps[j] = {s, slope};
                    done = 1;
                    ++j;
                    return;
                }
                slope = (bottom - eyeZ) / float(j + 1);
            }
            steps[j] = {s, slope};
            if (kWet) {
                wet[word] |= bit;
            } else if (s >= waterZ) {
                waterFrom = j;
                wet[word] |= bit;
                ++j;
                return;
            }
            ++j;
        }
    };
    if (waterFrom == kNoStep) walk(std::false_type());
    if (!done && waterFrom != kNoStep) walk(std::true_type());
    m.done = done;
    m.visited = j;
    m.firstHidden = firstHidden;
    m.waterFrom = waterFrom;
    return firstHidden;
}

void Sweep(VisState& st, float eyeZ, float waterZ) {
    const float sky = st.lowestTop - 1.0f < st.threshold ? st.lowestTop - 1.0f : st.threshold;
    std::memset(st.raw, 0, sizeof st.raw);
    const int32_t ex = st.eyeX, ey = st.eyeY, last = int32_t(kN) - 1;
    uint32_t previousHidden = 0;
    for (VisState::RayMemory& m : st.rays) {
        m.length = m.visited = m.done = 0;
        m.firstHidden = 0;
        m.waterFrom = kNoStep;
    }
    const bool plain = st.plainRays != 0;
    auto cast = [&](uint32_t kind, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        return plain ? CastRayPlain(st, eyeZ, waterZ, sky, x0, y0, x1, y1)
                     : CastRay(st.rays[kind], st, eyeZ, waterZ, sky, x0, y0, x1, y1);
    };
    auto border = [&](int32_t bx, int32_t by) {
        const int32_t e = (bx > ex || (bx == ex && by < ey)) ? 1 : 0;
        const int32_t n = (by < ey || (by == ey && bx < ex)) ? 1 : 0;
        const uint32_t hidden = cast(0, ex + 1 - n, ey + 1 - e, bx + n, by + e);
        const bool near = (hidden != 0 && hidden < 10) || (previousHidden != 0 && previousHidden < 10);
        if (near) cast(1, ex + n, ey + e, bx + 1 - n, by + 1 - e);
        previousHidden = hidden;
    };
    for (int32_t y = ey; y <= last; ++y) border(last, y);
    for (int32_t x = last - 1; x >= 0; --x) border(x, last);
    for (int32_t y = last - 1; y >= 0; --y) border(0, y);
    for (int32_t x = 1; x <= last; ++x) border(x, 0);
    for (int32_t y = 1; y < ey; ++y) border(last, y);
}

// The frustum's column span of every grid row (grid columns, end exclusive); the whole row
// when no device gives a camera.
void RowSpans(VisState& st, const MapGeometry& g, int32_t* first, int32_t* end) {
    if (!GrDeviceExists()) {
        for (uint32_t r = 0; r < kN; ++r) {
            first[r] = 0;
            end[r] = int32_t(kN);
        }
        return;
    }
    const double ox = double(g.minX) + 96.0 * st.u, oy = double(g.maxY) - 96.0 * st.w;
    const double cell = MapVisCellSize;
    const float size[2] = {MapVisCellSize, MapVisCellSize};
    const int32_t rows[2] = {int32_t(std::floor((oy - cell * kN) / cell)), int32_t(std::floor((oy - cell * kN) / cell)) + int32_t(kN) + 2};
    GrCullFrustumCells(size, rows, st.spans, nullptr);
    for (uint32_t r = 0; r < kN; ++r) {
        const double ylo = oy - cell * (r + 1), yhi = oy - cell * r;
        const int32_t jlo = int32_t(std::floor(ylo / cell)), jhi = int32_t(std::ceil(yhi / cell));
        double lo = 1e300, hi = -1e300;
        for (int32_t j = jlo; j < jhi; ++j) {
            const int32_t idx = j - rows[0];
            if (idx < 0 || idx >= int32_t(kN) + 2) continue;
            const GrCullSpan& s = st.spans[idx];
            if (s.endColumn <= s.firstColumn) continue;
            if (cell * s.firstColumn < lo) lo = cell * s.firstColumn;
            if (cell * s.endColumn > hi) hi = cell * s.endColumn;
        }
        if (hi <= lo) {
            first[r] = end[r] = 0;
            continue;
        }
        double a = std::floor((lo - ox) / cell), b = std::ceil((hi - ox) / cell);
        a = a < 0 ? 0 : (a > kN ? kN : a);
        b = b < 0 ? 0 : (b > kN ? kN : b);
        first[r] = int32_t(a);
        end[r] = int32_t(b);
    }
}

// Bit k of the result is the OR of bits 2k and 2k + 1 of the word (16 bits out).
inline uint32_t PairBits(uint32_t w) {
    uint32_t x = (w | (w >> 1)) & 0x55555555u;
    x = (x | (x >> 1)) & 0x33333333u;
    x = (x | (x >> 2)) & 0x0F0F0F0Fu;
    x = (x | (x >> 4)) & 0x00FF00FFu;
    x = (x | (x >> 8)) & 0x0000FFFFu;
    return x;
}

void BuildPyramids(VisState& st, const MapGeometry& g) {
    int32_t first[kN], end[kN];
    RowSpans(st, g, first, end);
    for (uint32_t layer = 0; layer < MapVisLayers; ++layer) {
        uint32_t* level0 = st.masks[layer];
        for (uint32_t r = 0; r < kN; ++r) {
            const uint32_t* in = st.raw[layer] + r * MapVisRawWords;
            uint32_t* out = level0 + r * 13;
            for (uint32_t wi = 0; wi < 13; ++wi) {
                const int32_t lo = int32_t(wi * 32), hi = lo + 32;
                uint32_t keep = 0;
                const int32_t a = first[r] > lo ? first[r] : lo, b = end[r] < hi ? end[r] : hi;
                if (b > a) {
                    const uint32_t n = uint32_t(b - a);
                    keep = (n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1u)) << uint32_t(a - lo);
                }
                out[wi] = in[wi] & keep;
            }
            out[12] &= 0xFFFFu; // cells 400 to 415 are not part of the grid
        }
        for (uint32_t level = 1; level < MapVisLevels; ++level) {
            const LevelInfo& below = kLevels[level - 1];
            const LevelInfo& info = kLevels[level];
            const uint32_t* src = st.masks[layer] + below.offset;
            uint32_t* dst = st.masks[layer] + info.offset;
            for (uint32_t y = 0; y < info.cells; ++y) {
                const uint32_t* a = src + (2 * y) * below.words;
                const uint32_t* b = src + (2 * y + 1) * below.words;
                uint32_t* out = dst + y * info.words;
                for (uint32_t k = 0; k < info.words; ++k) {
                    const uint32_t lo = 2 * k < below.words ? (a[2 * k] | b[2 * k]) : 0u;
                    const uint32_t hi = 2 * k + 1 < below.words ? (a[2 * k + 1] | b[2 * k + 1]) : 0u;
                    out[k] = PairBits(lo) | PairBits(hi) << 16;
                }
                // Bits past the level's cells stay clear.
                const uint32_t used = info.cells - 32 * (info.words - 1);
                if (used < 32) out[info.words - 1] &= (1u << used) - 1u;
            }
        }
    }
}

} // namespace

uint32_t MapVisUpdate(const Vector3& eye, float waterZ) {
    MapRecord* map = MapGetCurrent();
    ED_ASSERT(map != nullptr && map->terrain != nullptr, kSource, 300);
    VisState& st = State();
    const MapGeometry g = GeometryOf(map);
    if (g.columns == 0 || g.rows == 0) {
        // A map without extent sees nothing.
        std::memset(st.masks, 0, sizeof st.masks);
        return 0;
    }
    float x = eye.x, y = eye.y;
    if (!(x >= g.minX)) x = g.minX;
    if (x > g.maxX) x = g.maxX;
    if (!(y >= g.minY)) y = g.minY;
    if (y > g.maxY) y = g.maxY;
    const int32_t c = int32_t(std::floor((x - g.minX) / 96.0f));
    const int32_t r = int32_t(std::floor((g.maxY - y) / 96.0f));
    st.u = (c / 32 - 12) * 32;
    st.w = (r / 32 - 12) * 32;
    st.clip[0] = st.u > 0 ? st.u : 0;
    st.clip[1] = g.columns < st.u + 800 ? g.columns : st.u + 800;
    st.clip[2] = st.w > 0 ? st.w : 0;
    st.clip[3] = g.rows < st.w + 800 ? g.rows : st.w + 800;
    uint32_t result = 0;
    if (!st.built || st.u != st.builtU || st.w != st.builtW || st.lowestTop == kInf) {
        BuildGrid(st, map, g);
        st.built = 1;
        st.builtU = st.u;
        st.builtW = st.w;
        st.threshold = kInf;
        st.eyeX = -1; // forces the sweep below
        result |= MapVisRebuilt;
        // A window without any ground cell leaves the lowest top infinite: keep it finite so
        // that the grid is not rebuilt every frame.
        if (st.lowestTop == kInf) st.lowestTop = std::numeric_limits<float>::max();
    }
    int32_t ex = (c - st.u) / 2, ey = (r - st.w) / 2;
    ED_ASSERT(ex >= 192 && ex <= 207 && ey >= 192 && ey <= 207, kSource, 330);
    if (ex < 1) ex = 1;
    if (ex > 398) ex = 398;
    if (ex != st.eyeX || ey != st.eyeY || eye.z < st.threshold || waterZ != st.lastWater) {
        st.eyeX = ex;
        st.eyeY = ey;
        Sweep(st, eye.z, waterZ);
        st.lastWater = waterZ;
        st.threshold = eye.z - 50.0f;
        result |= MapVisRebuilt;
    }
    BuildPyramids(st, g);
    const uint32_t* water = st.masks[1];
    for (uint32_t k = 0; k < kN * 13; ++k) {
        if (water[k]) {
            result |= MapVisWaterInView;
            break;
        }
    }
    return result;
}

const uint32_t* MapGetVisMask(uint32_t layer, uint32_t level, const uint32_t** end) {
    ED_ASSERT(layer < MapVisLayers && level < MapVisLevels, kSource, 400);
    const uint32_t* first = State().masks[layer] + kLevels[level].offset;
    if (end) *end = first + kLevels[level].cells * kLevels[level].words;
    return first;
}

uint32_t MapVisMaskWords(uint32_t level) {
    ED_ASSERT(level < MapVisLevels, kSource, 410);
    return kLevels[level].words;
}

uint32_t MapVisMaskCells(uint32_t level) {
    ED_ASSERT(level < MapVisLevels, kSource, 415);
    return kLevels[level].cells;
}

uint32_t MapVisMaskTest(uint32_t layer, uint32_t level, uint32_t column, uint32_t row) {
    const uint32_t* m = MapGetVisMask(layer, level);
    const LevelInfo& info = kLevels[level];
    if (column >= info.cells || row >= info.cells) return 0;
    return m[row * info.words + column / 32] >> (column % 32) & 1u;
}

const uint32_t* MapVisGetRawMask(uint32_t layer) {
    ED_ASSERT(layer < MapVisLayers, kSource, 430);
    return State().raw[layer];
}

void MapVisReset() {
    VisState& st = State();
    for (auto& e : st.cache) e.valid = 0;
    st.margin = MapVisDefaultMargin;
    st.threshold = kInf;
    st.lowestTop = kInf;
    st.built = 0;
    st.eyeX = st.eyeY = -1;
    st.lastWater = kInf;
}

void MapVisFillMasks() {
    VisState& st = State();
    for (auto& layer : st.masks)
        for (uint32_t& word : layer) word = 0xFFFFFFFFu;
}

uint32_t MapToggleVisData() {
    VisState& st = State();
    st.useVisData ^= 1u;
    MapVisReset();
    return st.useVisData;
}

void MapVisUsePlainRays(uint32_t on) {
    VisState& st = State();
    st.plainRays = on ? 1 : 0;
    st.eyeX = -1;
}

float MapVisGetMargin() { return State().margin; }

void MapVisSetMargin(float margin) { State().margin = margin; }

void MapVisGetEyeCell(int32_t* column, int32_t* row) {
    if (column) *column = State().eyeX;
    if (row) *row = State().eyeY;
}

void MapVisGetOrigin(int32_t* u, int32_t* w) {
    if (u) *u = State().u;
    if (w) *w = State().w;
}

void MapVisGetCell(uint32_t column, uint32_t row, float* top, float* bottom) {
    ED_ASSERT(column < kN && row < kN, kSource, 470);
    const VisState& st = State();
    const uint32_t at = row * kStride + column;
    if (top) *top = st.cells[2 * at];
    if (bottom) *bottom = st.cells[2 * at + 1];
}
