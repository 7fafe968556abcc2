/*
 * Keeps a window of grid cells loaded around the eye on five levels and turns it into draw lists
 * for two views. Update recentres the windows when the eye changes cell; Recentre unloads the
 * strips that leave and populates those that enter. Cells hold packed words that refer to runs in
 * the instance pools. Gather matches the windows with visibility bits and collects pointers to
 * instances and clusters, which RenderList draws and fades. Whatever reloads cells must set
 * m_gatherMark, since those pointers go stale. Init with full set must come first; until then the
 * main entry points return at once.
 */
#include "Engine/Zones/ZnMap.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Zones/ZnModel.h"

#include <cmath>
#include <cstring>

using namespace IZones;

namespace {

constexpr const char* kSource = "ZnMap";
// While this is null ToVisBits fails, so no instance or cluster is gathered and RenderList has
// nothing to draw.
ZnVisMaskProc s_visSource = nullptr;

// Rounds a world coordinate to the nearest cell border of the level: 1000 is 10.4 cells at level 0
// and gives 10.
int32_t Extent(float v, uint32_t level) {
    return static_cast<int32_t>(std::lround(double(v) / double(kLevelCellSize[level])));
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// Ignores height, so fades depend on ground distance only, unlike the cut-off in WithinView.
float HorizontalDistance(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Rounds towards minus infinity where plain division rounds towards zero: FloorDiv(-1, 4) is -1,
// not 0. Without it the blocks on both sides of zero would merge.
int32_t FloorDiv(int32_t a, int32_t b) {
    int32_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

} // namespace

void ZnSetVisMaskSource(ZnVisMaskProc proc) { s_visSource = proc; }
ZnVisMaskProc ZnGetVisMaskSource() { return s_visSource; }

ZnVec2i ZnVec2iDiv(ZnVec2i v, int32_t d) { return {v.x / d, v.y / d}; }
// With m = -4 this rounds down to a multiple of 4, for negative values too: 37 becomes 36 and -5
// becomes -8.
ZnVec2i ZnVec2iAnd(ZnVec2i v, int32_t m) { return {v.x & m, v.y & m}; }
ZnVec2i ZnVec2iShr(ZnVec2i v, uint32_t s) { return {v.x >> s, v.y >> s}; }

// Half the window's width in cells: the view distance plus spare cells. At scale 1, level 0 gives
// 4 + 1920 / 96 = 24 and level 1 gives 1 + 4416 / 192 = 24. Level 0 has 4 spare cells because its
// centre moves in steps of 4 and can lag behind the eye.
uint32_t CZoneMap::ViewRadiusCells(uint32_t level, uint32_t scale) {
    static const uint32_t kA[kLevels] = {4, 1, 1, 1, 1};
    static const uint32_t kB[kLevels] = {1920, 4416, 7296, 12288, 15360};
    ED_ASSERT(level < kLevels, kSource, 100);
    const uint32_t b = (level == 0 && scale >= 2) ? 3840 : kB[level];
    return kA[level] + (scale * b) / kLevelCellSize[level];
}

// One cell short of the radius: the eye can stand almost a whole cell beyond the centre cell's low
// corner, so only radius - 1 cells are sure to be loaded on the high side. A radius of 24 at level
// 1 gives 23 * 192 = 4416.
float CZoneMap::FadeEnd(uint32_t level) const {
    return float(ViewRadius(level) - 1) * float(kLevelCellSize[level]);
}

// ---- Lifecycle --------------------------------------------------------------------------------
void CZoneMap::Init(const Rect& mapRect, uint32_t mapFlags, uint32_t full) {
    m_mapRect = mapRect;
    m_mapFlags = mapFlags;
    // Read once here, so a later ZnSetLodScale does not change the windows of this map.
    m_scale = ZnGetLodScale();
    for (uint32_t n = 0; n < 5; ++n) {
        m_pools[n].SetStep(8192);
        // -1 ends a free list, so each pool starts with no run to reuse.
        m_freeHeads[n] = -1;
    }
    for (uint32_t v = 0; v < 2; ++v) {
        m_visible[v].SetStep(1024);
        m_visibleClusters[v].SetStep(64);
    }
    // Without full only the pools and lists are set up. m_sized is not set, and Update, Prime and
    // RenderList do nothing without it.
    if (!full) return;
    for (uint32_t l = 0; l < kLevels; ++l) InitLevel(l);
    // One record per 4 x 4 block the level-0 window can touch: a window that does not start on
    // a multiple of 4 (clamped at the map's edge) touches one block more than width / 4.
    m_clustersAcross = m_levels[0].width / 4 + 1;
    m_clustersDown = m_levels[0].height / 4 + 1;
    m_clusters.Truncate(0);
    m_clusters.Extend(m_clustersAcross * m_clustersDown, true);
    const float w = mapRect.right - mapRect.left;
    // Places the eye one map width left of the map and one map height past its bottom. On a map
    // well over 32 cells wide, the first Update from an eye on the map then counts as a jump and
    // recentres all levels.
    m_eye = {mapRect.left - w, 2.0f * mapRect.bottom - mapRect.top, 0.0f};
    m_target = m_eye;
    m_sized = 1;
}

void CZoneMap::InitLevel(uint32_t level) {
    GridLevel& g = m_levels[level];
    g.window = {0, 0, 0, 0};
    g.extent = {Extent(m_mapRect.left, level), Extent(m_mapRect.top, level), Extent(m_mapRect.right, level),
                Extent(m_mapRect.bottom, level)};
    const uint32_t h = ViewRadius(level);
    // Recentre clips the window to at most h cells on each side of the centre, so 2 * h per axis
    // is enough storage.
    g.width = g.height = 2 * h;
    g.cells = Array<uint32_t>();
    g.cells.Extend(g.width * g.height, true);
    g.originX = g.originY = 0;
    g.offsetX = g.offsetY = 0;
}

void CZoneMap::Prime() {
    if (!m_sized) return;
    BuildAtlas();
    LoadAll();
}

void CZoneMap::LoadAll() {
    if (!m_sized) return;
    // Renews the contents of the present windows, from level 4 down to 0; the windows themselves
    // stay where they are.
    for (uint32_t l = kLevels; l-- > 0;) {
        const Window w = m_levels[l].window;
        if (w.Empty()) continue;
        UnloadRect(l, w);
        // Allowed only because the window was just unloaded: the reset changes which storage slot
        // belongs to which cell.
        ResetRing(l, w.x0, w.y0);
        LoadRect(l, w);
    }
    // The visible lists still point to the instances that were unloaded.
    m_gatherMark = 1;
}

void CZoneMap::Destroy() {
    if (m_sized) {
        for (uint32_t l = 0; l < kLevels; ++l) {
            const Window w = m_levels[l].window;
            // Unloading closes the model handles held by the instances, so it must come before the
            // pools are dropped.
            if (!w.Empty()) UnloadRect(l, w);
            m_levels[l].window = {0, 0, 0, 0};
        }
        ReleaseClusters();
    }
    for (uint32_t l = 0; l < kLevels; ++l) m_levels[l].cells = Array<uint32_t>();
    for (uint32_t n = 0; n < 5; ++n) {
        m_pools[n] = Array<ZoneInstance>();
        m_freeHeads[n] = -1;
    }
    for (uint32_t v = 0; v < 2; ++v) {
        m_visible[v] = Array<ZoneInstance*>();
        m_visibleClusters[v] = Array<Cluster*>();
    }
    m_clusters = Array<Cluster>();
    m_atlas = Array<AtlasEntry>();
    m_sized = 0;
}

// ---- Rings ------------------------------------------------------------------------------------
uint32_t CZoneMap::InWindow(uint32_t level, int32_t x, int32_t y) const {
    // x1 and y1 lie just outside the window.
    const Window& w = m_levels[level].window;
    return x >= w.x0 && x < w.x1 && y >= w.y0 && y < w.y1;
}

// Maps a cell of the window to its slot in the ring storage. With width 48, origin 10 and offset
// 46, x = 15 gives 46 + 5 = 51, which wraps to 3. One subtraction is enough, since the offset and
// the distance from the origin are both below the width.
uint32_t* CZoneMap::CellAt(uint32_t level, int32_t x, int32_t y) {
    GridLevel& g = m_levels[level];
    int32_t c = g.offsetX + x - g.originX, d = g.offsetY + y - g.originY;
    if (c >= int32_t(g.width)) c -= int32_t(g.width);
    if (d >= int32_t(g.height)) d -= int32_t(g.height);
    ED_ASSERT(c >= 0 && c < int32_t(g.width) && d >= 0 && d < int32_t(g.height), kSource, 110);
    return &g.cells[uint32_t(c) + g.width * uint32_t(d)];
}

// Origin and offset move by the same amount, so a cell in both the old and the new window keeps
// its slot. With origin 10 and offset 0, x = 20 uses slot 10; after dx = 4 it is 4 + 20 - 14 = 10
// again.
void CZoneMap::ShiftRing(uint32_t level, int32_t dx, int32_t dy) {
    GridLevel& g = m_levels[level];
    g.originX += dx;
    g.originY += dy;
    const int32_t w = int32_t(g.width), h = int32_t(g.height);
    // The remainder can be negative, so w is added before the second one: offset 0 with dx = -4
    // gives 44 for a width of 48.
    g.offsetX = ((g.offsetX + dx) % w + w) % w;
    g.offsetY = ((g.offsetY + dy) % h + h) % h;
}

// Starts the ring afresh at (x, y). Old words would then belong to other cells, so callers unload
// the window first.
void CZoneMap::ResetRing(uint32_t level, int32_t x, int32_t y) {
    GridLevel& g = m_levels[level];
    g.originX = x;
    g.originY = y;
    g.offsetX = g.offsetY = 0;
}

// Moves a level's window to centre c, clipped to the map, and touches only the cells that leave or
// enter. Near an edge the window shrinks: with c.x = 10, h = 24 and an extent from 0, it runs from
// 0 to 34.
void CZoneMap::Recentre(uint32_t level, ZnVec2i c) {
    GridLevel& g = m_levels[level];
    const int32_t h = int32_t(ViewRadius(level));
    Window n = {c.x - h > g.extent.x0 ? c.x - h : g.extent.x0, c.y - h > g.extent.y0 ? c.y - h : g.extent.y0,
                c.x + h < g.extent.x1 ? c.x + h : g.extent.x1, c.y + h < g.extent.y1 ? c.y + h : g.extent.y1};
    // Gives all empty windows the same value, so the comparison below sees no change between two
    // of them.
    if (n.Empty()) n = {0, 0, 0, 0};
    const Window o = g.window;
    if (n == o) return;
    const bool overlap = !n.Empty() && !o.Empty() && n.x0 < o.x1 && o.x0 < n.x1 && n.y0 < o.y1 && o.y0 < n.y1;
    if (overlap) {
        // The column strips take the full height, so the row strips keep to the shared columns and
        // no cell is handled twice. Moving from 0..48 to 4..52 on both axes unloads columns 0..4
        // whole, then rows 0..4 of columns 4..48.
        const int32_t cx0 = n.x0 > o.x0 ? n.x0 : o.x0, cx1 = n.x1 < o.x1 ? n.x1 : o.x1;
        if (o.x0 < n.x0) UnloadRect(level, {o.x0, o.y0, n.x0, o.y1});
        if (n.x1 < o.x1) UnloadRect(level, {n.x1, o.y0, o.x1, o.y1});
        if (o.y0 < n.y0) UnloadRect(level, {cx0, o.y0, cx1, n.y0});
        if (n.y1 < o.y1) UnloadRect(level, {cx0, n.y1, cx1, o.y1});
        // Must stand between unloading and loading: leaving cells are found through the old
        // mapping, and entering cells reuse their slots through the new one. The window changes
        // before the loads because StoreInstances asserts that its cell lies inside.
        ShiftRing(level, n.x0 - o.x0, n.y0 - o.y0);
        g.window = n;
        if (n.x0 < o.x0) LoadRect(level, {n.x0, n.y0, o.x0, n.y1});
        if (o.x1 < n.x1) LoadRect(level, {o.x1, n.y0, n.x1, n.y1});
        if (n.y0 < o.y0) LoadRect(level, {cx0, n.y0, cx1, o.y0});
        if (o.y1 < n.y1) LoadRect(level, {cx0, o.y1, cx1, n.y1});
    } else {
        if (!o.Empty()) UnloadRect(level, o);
        ResetRing(level, n.x0, n.y0);
        g.window = n;
        if (!n.Empty()) LoadRect(level, n);
    }
}

void CZoneMap::LoadRect(uint32_t level, const Window& r) {
    if (r.Empty()) return;
    // Without a population the cells stay empty.
    if (m_pop)
        for (int32_t y = r.y0; y < r.y1; ++y)
            for (int32_t x = r.x0; x < r.x1; ++x) m_pop->PopulateCell(level, x, y);
    // Recording (the export) creates no graphics: no clusters either.
    if (level == 0 && !(m_pop && m_pop->Recording())) BuildClustersRect(r);
}

void CZoneMap::UnloadRect(uint32_t level, const Window& r) {
    if (r.Empty()) return;
    for (int32_t y = r.y0; y < r.y1; ++y)
        for (int32_t x = r.x0; x < r.x1; ++x) UnloadCell(level, x, y);
    // Only level 0 has clusters, so the other levels are done once their cells are unloaded.
    if (level == 0) ReleaseClustersRect(r);
}

void CZoneMap::UnloadCell(uint32_t level, int32_t x, int32_t y) {
    uint32_t* word = CellAt(level, x, y);
    // A stored word has a count of at least 1 in its top bits, so 0 can stand for an empty cell.
    if (!*word) return;
    FreeRun(*word >> 29, *word & 0xFFFFFFu);
    *word = 0;
}

// ---- Instance pools ---------------------------------------------------------------------------
uint32_t CZoneMap::AllocRun(uint32_t n) {
    // Each run length from 1 to 5 has its own pool, and the index counts runs, not records: run 7
    // of length 3 starts at record 21. A reused run keeps its old contents until the caller writes
    // it.
    ED_ASSERT(n >= 1 && n <= 5, kSource, 120);
    Array<ZoneInstance>& pool = m_pools[n - 1];
    int32_t& head = m_freeHeads[n - 1];
    if (head != -1) {
        const uint32_t index = uint32_t(head);
        // A free run holds the index of the next free one in the textureId of its first record.
        head = int32_t(pool[index * n].textureId);
        return index;
    }
    const uint32_t index = pool.Count() / n;
    // The cell word has 24 bits for the index.
    ED_ASSERT(index < 0x1000000u, kSource, 121);
    // Growing can move the pool, which makes instance pointers taken earlier invalid.
    pool.Extend(pool.Count() + n, true);
    return index;
}

void CZoneMap::FreeRun(uint32_t n, uint32_t index) {
    ED_ASSERT(n >= 1 && n <= 5, kSource, 125);
    ZoneInstance* run = &m_pools[n - 1][index * n];
    for (uint32_t i = 0; i < n; ++i) {
        // Level 0 records are left out: only the models of higher levels are closed as handles.
        if (run[i].level != 0 && run[i].model != HModel::None)
            HandleClose(reinterpret_cast<HandleRecord*>(run[i].model));
        run[i].model = HModel::None;
    }
    // Pushes the run on the free list, after the loop has finished with its records; the end mark
    // -1 survives the cast to unsigned and back.
    run[0].textureId = uint32_t(m_freeHeads[n - 1]);
    m_freeHeads[n - 1] = int32_t(index);
}

// Copies the records into a pool run and packs count, slots and run index into the cell word:
// count 2, slots 3, index 5 gives 0x43000005. The model handles in the records now belong to the
// cell, and FreeRun closes them.
void CZoneMap::StoreInstances(uint32_t level, int32_t x, int32_t y, uint32_t count, uint32_t slots,
                              const ZoneInstance* records) {
    ED_ASSERT(count >= 1 && count <= 5, kSource, 130);
    ED_ASSERT(InWindow(level, x, y), kSource, 131);
    uint32_t* word = CellAt(level, x, y);
    // Frees an earlier run of the cell first, as overwriting the word would lose its index and
    // leave its models open.
    if (*word) UnloadCell(level, x, y);
    const uint32_t index = AllocRun(count);
    std::memcpy(&m_pools[count - 1][index * count], records, count * sizeof(ZoneInstance));
    *word = (count << 29) | ((slots & 31u) << 24) | index;
}

ZoneInstance* CZoneMap::CellInstances(uint32_t level, int32_t x, int32_t y, uint32_t* count, uint32_t* slots) {
    *count = 0;
    *slots = 0;
    // The window test must come before CellAt, which asserts on cells outside its storage.
    if (level >= kLevels || !m_sized || !InWindow(level, x, y)) return nullptr;
    const uint32_t word = *CellAt(level, x, y);
    if (!word) return nullptr;
    const uint32_t n = word >> 29;
    ED_ASSERT(n <= 5, kSource, 135);
    *count = n;
    *slots = (word >> 24) & 31u;
    // Valid only until the cell is unloaded or the pool grows.
    return &m_pools[n - 1][(word & 0xFFFFFFu) * n];
}

// ---- Per frame --------------------------------------------------------------------------------
void CZoneMap::Update(const Vector3& eye, const Vector3& target) {
    if (!m_sized) return;
    if (eye.x != m_eye.x || eye.y != m_eye.y) {
        // Uses floor because a plain cast rounds towards zero: x = -10 lies in cell -1, not 0.
        const ZnVec2i oldCell = {int32_t(std::floor(m_eye.x / 96.0f)), int32_t(std::floor(m_eye.y / 96.0f))};
        const ZnVec2i cell = {int32_t(std::floor(eye.x / 96.0f)), int32_t(std::floor(eye.y / 96.0f))};
        m_eye = eye;
        m_gatherMark = 1;
        if (cell != oldCell) {
            const int32_t jx = cell.x - oldCell.x, jy = cell.y - oldCell.y;
            // After a move of more than 32 cells on an axis each level is recentred; after a
            // smaller one only the levels whose own cell changed.
            if (jx > 32 || jx < -32 || jy > 32 || jy < -32) {
                // A level l cell spans 1 << l base cells, so the shift gives the eye's cell on
                // that level: base cell 37 is cell 9 on level 2.
                for (uint32_t l = 4; l >= 1; --l) Recentre(l, ZnVec2iShr(cell, l));
                Recentre(0, ZnVec2iAnd(cell, -4));
            } else {
                for (uint32_t l = 4; l >= 1; --l)
                    if (ZnVec2iShr(cell, l) != ZnVec2iShr(oldCell, l)) Recentre(l, ZnVec2iShr(cell, l));
                // Level 0 moves in steps of 4 cells, the side of a cluster block: cells 12 to 15
                // all centre it on 12, so moving among them loads nothing.
                const ZnVec2i q = ZnVec2iDiv(cell, 4);
                if (q != ZnVec2iDiv(oldCell, 4)) Recentre(0, {q.x * 4, q.y * 4});
            }
        }
    }
    if (target.x != m_target.x || target.y != m_target.y || target.z != m_target.z) {
        m_target = target;
        m_gatherMark = 1;
    }
    if (m_gatherMark) {
        const Vector3 d = {m_target.x - m_eye.x, m_target.y - m_eye.y, m_target.z - m_eye.z};
        m_viewLength = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Eye and target can coincide; the direction is then zero instead of a division by zero.
        m_viewDir = m_viewLength > 0.0f ? Vector3{d.x / m_viewLength, d.y / m_viewLength, d.z / m_viewLength}
                                        : Vector3{0, 0, 0};
        Gather();
    }
}

void CZoneMap::Gather() {
    const Rect& m = m_mapRect;
    float ex = m_eye.x, ey = m_eye.y;
    // An eye outside the map takes the visibility block of the nearest point on its edge.
    ex = ex < m.left ? m.left : ex > m.right ? m.right : ex;
    ey = ey < m.top ? m.top : ey > m.bottom ? m.bottom : ey;
    // A block is 32 x 32 base cells. Columns count from the left edge, but rows count from bottom,
    // against the y axis: with left = 0, x = 4000 is cell 41 and so block column 1.
    const ZnVec2i block = {FloorDiv(int32_t(std::floor((ex - m.left) / 96.0f)), 32),
                           FloorDiv(int32_t(std::floor((m.bottom - ey) / 96.0f)), 32)};
    for (uint32_t v = 0; v < 2; ++v) {
        m_visible[v].Truncate(0);
        m_visibleClusters[v].Truncate(0);
    }
    // Level 0 is missing here because its cells are drawn through clusters, not as single
    // instances.
    for (uint32_t l = 1; l < kLevels; ++l) GatherLevel(l, block);
    GatherClusters(block);
    m_gatherMark = 0;
}

namespace {

// A window in bit coordinates (x0, y0, x1, y1), the words in one bit row, and the bit set of each
// of the two views.
struct VisRect {
    int32_t r[4];
    uint32_t words;
    const uint32_t* sets[2];
};

// The window (absolute cells of a grid level whose extent is e) in visibility bits of level v.
bool ToVisBits(const Window& w, const Window& e, ZnVec2i block, uint32_t v, VisRect* out) {
    // Turns the rows over, as they run against y: for an extent of 0..100 in y, a window of 20..60
    // becomes rows 40..80.
    const IPartition::CellRect grid{uint32_t(w.x0 - e.x0), uint32_t(e.y1 - w.y1), uint32_t(w.x1 - e.x0),
                                    uint32_t(e.y1 - w.y0)};
    const IPartition::CellRect bits = PartitionCellRectToWindow(grid, block.x, block.y, v);
    out->r[0] = int32_t(bits.x0);
    out->r[1] = int32_t(bits.y0);
    out->r[2] = int32_t(bits.x1);
    out->r[3] = int32_t(bits.y1);
    // A side has 400 cells at visibility level 0 and 200 at level 1; a row of 200 bits takes 7
    // words.
    const int32_t cells = int32_t(400u >> v);
    out->words = (uint32_t(cells) + 31) / 32;
    out->sets[0] = s_visSource ? s_visSource(0, v) : nullptr;
    out->sets[1] = s_visSource ? s_visSource(1, v) : nullptr;
    // The callers step through bits and cells together, so both rectangles must have the same
    // size. The bounds checked next let Bit index without a test of its own.
    ED_ASSERT(out->r[2] - out->r[0] == w.x1 - w.x0 && out->r[3] - out->r[1] == w.y1 - w.y0, kSource, 140);
    ED_ASSERT(out->r[0] >= 0 && out->r[1] >= 0 && out->r[2] <= cells && out->r[3] <= cells, kSource, 141);
    return out->sets[0] && out->sets[1];
}

// Bits run from the lowest up within each word: column 37 is bit 5 of the row's second word.
uint32_t Bit(const uint32_t* set, uint32_t words, int32_t col, int32_t row) {
    return set[uint32_t(row) * words + uint32_t(col) / 32] >> (uint32_t(col) % 32) & 1u;
}

} // namespace

void CZoneMap::GatherLevel(uint32_t level, ZnVec2i block) {
    const GridLevel& g = m_levels[level];
    if (g.window.Empty()) return;
    VisRect vr;
    // Visibility levels start at grid level 1, hence level - 1.
    if (!ToVisBits(g.window, g.extent, block, level - 1, &vr)) return;
    for (int32_t row = vr.r[1]; row < vr.r[3]; ++row) {
        // The first bit row belongs to the window's highest y.
        const int32_t y = g.window.y1 - 1 - (row - vr.r[1]);
        for (int32_t col = vr.r[0]; col < vr.r[2]; ++col) {
            const uint32_t b0 = Bit(vr.sets[0], vr.words, col, row), b1 = Bit(vr.sets[1], vr.words, col, row);
            if (!b0 && !b1) continue;
            uint32_t n, slots;
            // An empty cell sets n to 0, so the null pointer is never used.
            ZoneInstance* list = CellInstances(level, g.window.x0 + (col - vr.r[0]), y, &n, &slots);
            for (uint32_t i = 0; i < n; ++i) {
                if (b0) m_visible[0].Add(&list[i]);
                if (b1) m_visible[1].Add(&list[i]);
            }
        }
    }
}

void CZoneMap::GatherClusters(ZnVec2i block) {
    const GridLevel& g = m_levels[0];
    if (g.window.Empty()) return;
    // The level-0 window in 4 x 4 blocks, read with the bits of visibility level 1.
    const Window w = {FloorDiv(g.window.x0, 4), FloorDiv(g.window.y0, 4), FloorDiv(g.window.x1 + 3, 4),
                      FloorDiv(g.window.y1 + 3, 4)};
    // Low edges round down and high edges round up, so partly covered blocks count: a high edge of
    // 49 gives 52 / 4 = 13.
    const Window e = {FloorDiv(g.extent.x0, 4), FloorDiv(g.extent.y0, 4), FloorDiv(g.extent.x1 + 3, 4),
                      FloorDiv(g.extent.y1 + 3, 4)};
    VisRect vr;
    // A block spans 4 * 96 = 384 units, the cell size of grid level 2, which GatherLevel also
    // reads with visibility level 1.
    if (!ToVisBits(w, e, block, 1, &vr)) return;
    for (int32_t row = vr.r[1]; row < vr.r[3]; ++row) {
        const int32_t by = w.y1 - 1 - (row - vr.r[1]);
        for (int32_t col = vr.r[0]; col < vr.r[2]; ++col) {
            const uint32_t b0 = Bit(vr.sets[0], vr.words, col, row), b1 = Bit(vr.sets[1], vr.words, col, row);
            if (!b0 && !b1) continue;
            Cluster* c = ClusterAt(w.x0 + (col - vr.r[0]), by);
            if (c->model == HGrModel{}) continue;
            if (b0) m_visibleClusters[0].Add(c);
            if (b1) m_visibleClusters[1].Add(c);
        }
    }
}

void CZoneMap::RenderList(uint32_t view, float elapsed, float windSpeed, uint32_t frame, Array<HGrModel>* list) {
    ED_ASSERT(view < 2 && list != nullptr, kSource, 150);
    if (!m_sized) return;
    // Lists marked since the last update (a load, an export) are gathered again before use:
    // their instance pointers may have moved.
    if (m_gatherMark) Gather();
    // Factors that vary the animation step by up to one percent, so instances do not all advance
    // alike. Adding frame to j gives an instance another factor from frame to frame: frame 10 with
    // j = 1 picks entry 3, 1.005.
    static const float kSteps[4] = {1.0f, 1.01f, 0.99f, 1.005f};
    uint32_t j = 0;
    for (ZoneInstance* inst : m_visible[view]) {
        if (view == 0 && !WithinView(inst)) continue;
        float step = 0.0f;
        // An instance drawn in both views advances once per frame; the second draw gets a step of
        // 0.
        if (inst->lastFrame != frame) {
            ++j;
            step = elapsed * kSteps[(frame + j) % 4];
        }
        const uint32_t before = list->Count();
        if (inst->model != HModel::None) ModelRender(inst->model, list, step, view ? 2u : 0u);
        // Hands over just the models this instance added to the list. Data() is read after
        // ModelRender because adding can move the array. View 1 leaves the opacity as it is.
        if (view == 0) UpdateFade(inst, elapsed, list->Count() - before, list->Data() + before);
        inst->lastFrame = frame;
    }
    for (Cluster* c : m_visibleClusters[view]) {
        FadeCluster(c);
        if (c->flags & 2) ClusterLightTransform(c);
        // Tested after FadeCluster; a cluster with alpha 0 is not drawn.
        if (c->alpha) list->Add(c->model);
    }
    UpdateWind(elapsed, windSpeed);
}

// ---- Fades ------------------------------------------------------------------------------------
float CZoneMap::FadeStartOf(const ZoneInstance* inst) const {
    const ZoneLayer* layer = inst->layer;
    // A model's own distance counts only if it is finite and beyond the layer's, so it can delay
    // the fade but not bring it forward.
    const float fd = layer->fadeDistances[inst->modelIndex];
    return (std::isfinite(fd) && fd > layer->fadeStart) ? fd : layer->fadeStart;
}

uint32_t CZoneMap::WithinView(const ZoneInstance* inst) const {
    ED_ASSERT(inst->level >= 1 && inst->level < kLevels, kSource, 160);
    const float e = FadeEnd(inst->level);
    const float dx = inst->position.x - m_eye.x, dy = inst->position.y - m_eye.y, dz = inst->position.z - m_eye.z;
    // Compares squares to save the root, and includes height.
    return dx * dx + dy * dy + dz * dz < e * e;
}

// Sets the opacity from distance alone: 1 up to f, 0 from e on, linear between. With f = 3416 and
// e = 4416, a distance of 3916 gives 0.5. The two tests come first, so the division runs only
// where e - f is positive.
void CZoneMap::InitialFade(ZoneInstance* inst) const {
    ED_ASSERT(inst->level >= 1 && inst->level < kLevels, kSource, 161);
    const float f = FadeStartOf(inst), e = FadeEnd(inst->level);
    const float d = HorizontalDistance(inst->position, m_eye);
    if (d >= e) inst->opacity = 0.0f;
    else if (d <= f) inst->opacity = 1.0f;
    else inst->opacity = Clamp01((e - d) / (e - f));
}

// Sets the opacity by distance beyond f; nearer than that, instances above level 1 fade while they
// block the line from eye to target. The timer delays both directions, so a brief change does not
// make them flicker.
void CZoneMap::UpdateFade(ZoneInstance* inst, float t, uint32_t drawn, const HGrModel* models) {
    const float f = FadeStartOf(inst), e = FadeEnd(inst->level);
    const float d = HorizontalDistance(inst->position, m_eye);
    const float before = inst->opacity;
    // RenderList calls this only for instances that passed WithinView, so d is below e and the
    // divisor is positive.
    if (d > f) {
        inst->opacity = Clamp01((e - d) / (e - f));
    } else if (inst->level == 1) {
        inst->opacity = 1.0f;
    } else {
        bool occludes = false;
        const ZoneModel* model = inst->layer->models[inst->modelIndex];
        if (!m_paused && model && !model->flag40 && model->sizeB > 36.0f) {
            const MathCircle circle = {inst->position.x, inst->position.y, inst->layer->placementRadius};
            const Vector2 start = {m_eye.x, m_eye.y};
            const Vector2 dir = {m_target.x - m_eye.x, m_target.y - m_eye.y};
            float t1, t2;
            // A flat test against the placement circle comes first, so the costlier model test
            // runs only for instances near the line.
            if (MathSegmentCircle2(circle, start, dir, &t1, &t2)) {
                for (uint32_t i = 0; i < drawn && !occludes; ++i) {
                    // Reset for each model, since the call takes it by address.
                    float nearest = m_viewLength;
                    occludes = GrModelIntersect(models[i], m_eye, m_viewDir, 0.0f, &nearest, 0) != 0;
                }
            }
        }
        if (occludes) {
            // The timer must run down to 0 before the opacity drops; it then falls by 2 per unit
            // of time to 0.2, so 1.0 to 0.2 takes 0.4. An opacity already below 0.2 is left alone.
            if (inst->timer > 0.0f) {
                inst->timer -= t;
                if (inst->timer < 0.0f) inst->timer = 0.0f;
            }
            if (inst->timer == 0.0f && inst->opacity > 0.2f) {
                inst->opacity -= 2.0f * t;
                if (inst->opacity < 0.2f) inst->opacity = 0.2f;
            }
        } else if (inst->timer >= 0.5f) {
            // Reached only after the line has been clear long enough to bring the timer to 0.5.
            // Full opacity sets it to 1.5, the wait before the next fade can start.
            inst->opacity += 4.0f * t;
            if (inst->opacity >= 1.0f) {
                inst->opacity = 1.0f;
                inst->timer = 1.5f;
            }
        } else {
            // Builds up the clear time and stops at 0.5, so the opacity starts to rise on the next
            // call.
            inst->timer += t;
            if (inst->timer > 0.5f) inst->timer = 0.5f;
        }
    }
    ED_ASSERT(inst->opacity >= 0.0f && inst->opacity <= 1.0f, kSource, 165);
    // Compares in steps of 1/255, so small changes cause no call: 0.800 and 0.801 both round to
    // 204.
    const int32_t a = MathRound(before * 255.0f), b = MathRound(inst->opacity * 255.0f);
    if (a != b && inst->model != HModel::None) ModelSetOpacity(inst->model, uint32_t(b));
}
