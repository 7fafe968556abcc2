// Terrain chunk speeds on a 1024 x 1024 terrain made by the map tool's encoders: the height
// decode against zlib inflating the same f32 heights (target within 2x; skipped when the program
// was built without zlib), and the import of the
// expanded chunk against copying its bytes (target within 3x). Level of detail: a camera flight
// over the same terrain, then the time per charged work unit of each task kind (the slowest
// within 4x of the fastest, so that the work budget bounds the frame).
#include "Base/rtl/Array.h"
#include "Base/rtl/Mem.h"
#include "Engine/Services/MsProgress.h"
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Terrain/TrnCodecHeight.h"
#include "Engine/Terrain/TrnTable.h"
#include "bench/support/HvBench.h"
#include "tools/map/TrnStored.h"

#if HV_HAVE_ZLIB
#include <zlib.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSide = 1024;

struct Data {
    std::vector<uint8_t> stored;
    std::vector<uint8_t> heightsSection; // the stored heights stream
    std::vector<uint8_t> expanded;
    std::vector<uint8_t> zlibHeights;    // deflated f32 heights in block order
    size_t rawHeights = 0;
};

// Builds the shared input on the first call; a non-empty stored marks it as built. Any step that
// fails aborts, so a half-filled Data is never returned.
Data& Get() {
    static Data d;
    if (!d.stored.empty()) return d;
    TrnStoredDesc desc;
    desc.width = desc.height = kSide;
    desc.heights.resize(size_t(kSide) * kSide);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            const double h = 900.0 * std::sin(x * 0.013) * std::cos(y * 0.017) + 300.0 * std::sin((x + 2 * y) * 0.05);
            // Heights are rounded to multiples of 16: 900 / 16 = 56.25 becomes 56, stored as 896.
            desc.heights[size_t(y) * kSide + x] = 16 * int32_t(std::lround(h / 16.0));
        }
    std::string error;
    if (!TrnStoredBuild(desc, &d.stored, &error)) std::abort();
    // The heights stream starts after magic, version, tag 0, 9 header bytes and tag 1.
    d.heightsSection.assign(d.stored.begin() + 19, d.stored.end());
    Array<uint8_t> out;
    MsProgress progress(nullptr, nullptr);
    // Samples lie 96 units apart, so a side is 1024 * 96 = 98,304 units; Import and Flown must
    // pass the same rectangle for this data.
    const ITerrain::TrnRect rect{0, 0, kSide * 96.0f, kSide * 96.0f};
    if (!ITerrain::TerrainExpand(rect, d.stored.data(), uint32_t(d.stored.size()), &progress, &out)) std::abort();
    d.expanded.assign(out.Data(), out.Data() + out.Count());
    d.rawHeights = size_t(kSide) * kSide * 4;
#if HV_HAVE_ZLIB
    // The f32 heights start 44 bytes into the expanded chunk and take 1024 * 1024 * 4 = 4,194,304
    // bytes. Nothing checks this offset, so it has to move with the expanded layout.
    const uint8_t* heights = d.expanded.data() + 8 + 31 + 5;
    // size goes in as the worst-case room and comes back as the length written, hence the second
    // resize below.
    uLongf size = compressBound(uLong(d.rawHeights));
    d.zlibHeights.resize(size);
    if (compress2(d.zlibHeights.data(), &size, heights, uLong(d.rawHeights), Z_DEFAULT_COMPRESSION) != Z_OK)
        std::abort();
    d.zlibHeights.resize(size);
#endif
    return d;
}

#if HV_HAVE_ZLIB
// Kept between runs, so that only the first Inflate pays for allocating it.
std::vector<uint8_t> g_sink;

void Decode(void*) {
    Data& d = Get();
    // The decoder takes the cursor by address, so each run starts from a fresh local one. The
    // array is likewise emptied first, while its static lifetime spares later runs its
    // construction.
    const uint8_t* cursor = d.heightsSection.data();
    // The caller's output array, kept between runs as the expansion's output would be.
    static Array<uint8_t> out;
    out.Truncate(0);
    if (!ITerrain::HeightSectionDecode({kSide, kSide}, &cursor, d.heightsSection.data() + d.heightsSection.size(), &out))
        std::abort();
    HvBenchKeep(out.Data());
}

void Inflate(void*) {
    Data& d = Get();
    g_sink.resize(d.rawHeights);
    uLongf size = uLongf(d.rawHeights);
    if (uncompress(g_sink.data(), &size, d.zlibHeights.data(), uLong(d.zlibHeights.size())) != Z_OK) std::abort();
}
#endif

// The time covers building the terrain and destroying it again, so repeated runs do not pile up
// terrains.
void Import(void*) {
    Data& d = Get();
    MsProgress progress(nullptr, nullptr);
    ITerrain::CTerrain* t = ITerrain::TerrainImport({{0, 0, kSide * 96.0f, kSide * 96.0f}, 0}, d.expanded.data(),
                                                    uint32_t(d.expanded.size()), L"\0", &progress);
    if (!t) std::abort();
    ITerrain::TerrainDestroy(t);
}

void Copy(void*) {
    Data& d = Get();
    // The new vector is allocated and zero-filled before the memcpy, and both count in the time
    // that Import is divided by.
    std::vector<uint8_t> copy(d.expanded.size());
    std::memcpy(copy.data(), d.expanded.data(), d.expanded.size());
    HvBenchKeep(copy.data());
}

// Takes the fastest run, since interruptions and cold caches only add time. HvBenchPick chooses
// between reps and a single run.
double Best(void (*fn)(void*), int reps) {
    double best = 1e9;
    for (int k = 0; k < HvBenchPick(reps, 1); ++k) best = std::min(best, HvBenchSeconds(fn, nullptr));
    return best;
}

} // namespace

HV_BENCH_UNIT(TerrainRatios, 1, "bytes") {
    // Called before anything is timed, so that building the input stays out of the ratios.
    Data& d = Get();
#if HV_HAVE_ZLIB
    const double decode = Best(&Decode, 5), inflate = Best(&Inflate, 5);
    HvBenchReport("HeightSectionDecode", "%.2f ms, zlib inflate of the f32 heights %.2f ms: ratio %.2f (target 2.00); "
                  "stored heights %zu bytes, zlib %zu bytes",
                  decode * 1e3, inflate * 1e3, decode / inflate, d.heightsSection.size(), d.zlibHeights.size());
    HvBenchAtMost("HeightSectionDecode", "against zlib inflate", decode / inflate, 2);
#else
    HvBenchSkip("HeightSectionDecode", "zlib is missing (Debian package libz-mingw-w64-dev): no comparison with it");
#endif
    const double import = Best(&Import, 5), copy = Best(&Copy, 5);
    HvBenchReport("TerrainImport", "%.2f ms, copying its %zu bytes %.2f ms: ratio %.2f (target 3.00)", import * 1e3,
                  d.expanded.size(), copy * 1e3, import / copy);
    HvBenchAtMost("TerrainImport", "against copying its bytes", import / copy, 3);
    return d.expanded.size();
}

namespace {

using namespace ITerrain;

// live borrows pointers from the terrain's chunk grid. They hold only while nothing destroys those
// chunks, so no frame update may run on t once the list is collected.
struct Flight {
    CTerrain* t = nullptr;
    std::vector<TrnChunk*> live;
};

Flight& Flown() {
    static Flight f;
    if (f.t) return f;
    Data& d = Get();
    MsProgress progress(nullptr, nullptr);
    f.t = TerrainImport({{0, 0, kSide * 96.0f, kSide * 96.0f}, 0}, d.expanded.data(), uint32_t(d.expanded.size()),
                        L"\0", &progress);
    if (!f.t) std::abort();
    TrnSetViewRange(&f.t->update, 25000.0f);
    // A flight along a diagonal, 200 frames at the normal per-frame budget.
    for (uint32_t frame = 0; frame < 200; ++frame) {
        // s runs from 20,000 to 49,850 in steps of 150; x grows by it while y falls by the same
        // amount.
        const float s = 20000.0f + 150.0f * float(frame);
        const Vector3 cam{s, f.t->rect.top - s, -3000.0f};
        TrnUpdateFrame(f.t, cam, cam, 1);
    }
    // The queued tasks have to be finished before the flags are read, because the flags decide
    // which chunks enter live.
    TrnFlushTasks(f.t);
    for (TrnChunk* c : f.t->chunkGrid.slots)
        if (c && (c->flags & TrnChunkCreated)) f.live.push_back(c);
    return f;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Both sums grow over all passes of Measure; their quotient is the time per work unit.
struct Kind {
    const char* name;
    double seconds = 0;
    double units = 0;
};

// Times the five task kinds one after another over the live chunks and adds to kinds. The indices
// used here must match the order of names in TerrainTaskUnits. The terrain is kept between passes,
// so each phase has to leave the chunks usable for the next pass.
void Measure(Kind kinds[5]) {
    Flight& f = Flown();
    TrnUpdateState* u = &f.t->update;
    for (TrnChunk* c : f.live) {
        const TrnCellXY cell{c->column, c->row};
        double t0 = Now();
        // No chunk lies in this cell, so scratch vertices left from an earlier chunk cannot pass
        // for the current one's.
        u->scratchX = u->scratchY = 0xFFFFFFFFu;
        TrnBuildLodVertices(u, f.t, cell);
        TrnNodeRoughness(f.t, c);
        TrnNodePeaks(f.t, c);
        HGrGeoset g = GrGeosetCreate(TrnGridVertexCount, 0x105, u->scratch, 0, nullptr, 0);
        GrGeosetClose(g);
        double t1 = Now();
        kinds[0].seconds += t1 - t0, kinds[0].units += 120 + 970;
        TrnBuildFullVertices(u, f.t, cell);
        TrnNodeRoughness(f.t, c);
        TrnNodePeaks(f.t, c);
        // The buffer is not freed here: GrGeosetOwnIndices hands it to the geoset, just as
        // GrGeosetOwnVertices hands over pendingFull.
        auto* idx = static_cast<uint16_t*>(MemAlloc(TrnFullIndexCount * 2, 0, "Bench", 1));
        QuadIndexTableFill(idx);
        g = GrGeosetCreate(TrnFullVertexCount, 0xF05, u->pendingFull, TrnFullIndexCount, idx,
                           GrGeosetOwnIndices | GrGeosetOwnVertices);
        // The geoset owns this buffer now; without the reset the update state would keep a pointer
        // to memory that is released with the geoset.
        u->pendingFull = nullptr;
        GrGeosetClose(g);
        double t2 = Now();
        kinds[1].seconds += t2 - t1, kinds[1].units += 1000 + 1000;
    }
    // Predecimate and decimate: every live chunk re-selected from a new camera and re-meshed.
    const Vector3 cam{61000.0f, f.t->rect.top - 59000.0f, -1500.0f};
    Array<TrnCellXY> reselected;
    Array<TrnEdgeRecord> edges;
    double t0 = Now();
    for (TrnChunk* c : f.live) {
        // Forces a change on each live chunk, so that later passes with the same camera still have
        // work to measure.
        c->flags |= TrnChunkForceChange;
        TrnChunkReselect(f.t, c, cam, &reselected);
    }
    double t1 = Now();
    kinds[2].seconds += t1 - t0, kinds[2].units += 45.0 * double(f.live.size());
    double units = 0;
    // TrnChunkConform gets the address of the list being walked. Indexing it and reading Count
    // each time stays valid if the list grows, which a held reference or end pointer would not.
    for (uint32_t i = 0; i < reselected.Count(); ++i) {
        TrnChunk* c = f.t->chunkGrid.At({reselected[i].x, reselected[i].y});
        if (!c || !(c->flags & TrnChunkReselected)) continue;
        // The cost is read back from what TrnTaskCost takes off a large budget: a charge of 300
        // leaves 2^30 - 300, and the difference adds 300 units.
        int32_t budget = 1 << 30;
        TrnTaskCost(3, &budget, c->box[0].leafCount);
        units += double((1 << 30) - budget);
        TrnChunkConform(f.t, c, &reselected, &edges);
        TrnChunkQueueEdges(c, &edges);
    }
    for (uint32_t i = 0; i < edges.Count(); ++i) {
        TrnChunk* c = f.t->chunkGrid.At({edges[i].x, edges[i].y});
        TrnChunk* n = c ? c->neighbour[edges[i].side] : nullptr;
        // Each edge record is charged 5 units, even if its chunk or neighbour is absent. Without a
        // neighbour there is nothing to constrain, so the chunk's queued sides are just cleared.
        units += 5;
        if (n) TrnChunkApplyConstraints(f.t, c, n, edges[i].side, &edges);
        else if (c) c->queuedSides = 0;
    }
    for (TrnChunk* c : f.live) {
        int32_t budget = 1 << 30;
        TrnTaskCost(5, &budget, c->box[0].leafCount);
        units += double((1 << 30) - budget);
        // Both flags are set the same way for all chunks, so each enters TrnChunkBuildIndices in
        // the same state whatever the earlier steps left.
        c->flags |= TrnChunkTouched;
        c->flags &= ~uint32_t(TrnChunkFullDetail);
        TrnChunkBuildIndices(c);
        MemFree(c->indices);
        // Cleared after the free, so that the chunk does not carry a dangling pointer into the
        // next pass.
        c->indices = nullptr;
    }
    double t2 = Now();
    // Decimation is the sum of three loops: conforming, edge constraints and index building. Their
    // units were gathered in one total to match.
    kinds[3].seconds += t2 - t1, kinds[3].units += units;
    for (TrnChunk* c : f.live) {
        // Column 2 gives 64 to 97: 32 samples plus one, so neighbouring rectangles overlap by one.
        const int32_t r[4] = {int32_t(32 * c->column), int32_t(32 * c->row), int32_t(32 * c->column + 33),
                              int32_t(32 * c->row + 33)};
        TrnLightRect(&f.t->tex, f.t, r);
    }
    double t3 = Now();
    kinds[4].seconds += t3 - t2, kinds[4].units += 1000.0 * double(f.live.size());
}

} // namespace

HV_BENCH_UNIT(TerrainTaskUnits, 1, "chunks") {
    Kind kinds[5] = {{"LOD build"}, {"full-detail build"}, {"predecimate"}, {"decimate"}, {"light"}};
    for (int k = 0; k < 3; ++k) Measure(kinds);
    double lo = 1e30, hi = 0;
    for (const Kind& k : kinds) {
        // For example, 0.002 s over 1,000,000 units gives 2 ns per unit. The spread compares the
        // largest such figure with the smallest, so one mischarged kind is enough to raise it.
        const double ns = k.seconds / k.units * 1e9;
        lo = std::min(lo, ns), hi = std::max(hi, ns);
        HvBenchReport(k.name, "%.1f ns per work unit", ns);
    }
    HvBenchReport("TaskUnitSpread", "slowest / fastest %.2f (target 4.00) over %zu live chunks", hi / lo,
                  Flown().live.size());
    HvBenchAtMost("TaskUnitSpread", "slowest / fastest", hi / lo, 4);
    return Flown().live.size();
}
