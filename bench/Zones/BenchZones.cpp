// Disc tests against 100-vertex zones: the zone tree against a brute-force test of the same
// discs (winding number, then the distance to every edge). Target: at least 3x faster.
#include "Base/rtl/Random.h"
#include "Engine/Zones/ZnZone.h"
#include "bench/support/HvBench.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Two cases time disc tests against a zone tree, and a third times streaming as a camera moves.
// Get builds the zones and discs once, then RunTree and RunBrute walk the same pairs, so their
// times divide into a ratio. GetFlight likewise loads one zone system, which StepFrame and
// ReloadAll both act on. Both fixtures are built on first use, so each ratio case calls its getter
// before it starts the clock.
struct Disc {
    Vector2 c;
    float r;
};

struct Data {
    CZonePop pop;
    std::vector<std::vector<Vector2>> polys;
    std::vector<IZones::Zone*> zones;
    std::vector<Disc> discs;
};

Data& Get() {
    static Data* d = nullptr;
    if (d) return *d;
    d = new Data();
    const Rect map = {-20000, -20000, 20000, 20000};
    d->pop.Init(&map, nullptr);
    Rng rng;
    rng.Seed(31337, 1);
    for (int z = 0; z < 16; ++z) {
        std::vector<Vector2> p;
        for (int i = 0; i < 100; ++i) {
            // The jitter is at most half a step, so the angles keep falling and the outline runs
            // once round the origin without crossing itself.
            const double a = -6.283185307179586 * (i + 0.5 * rng.NextFloat()) / 100;
            const float r = 2000 + 1500 * rng.NextFloat();
            p.push_back({float(r * std::cos(a)), float(r * std::sin(a))});
        }
        d->zones.push_back(d->pop.AddZone(0, 100, p.data(), 0, 0, nullptr));
        // Kept at the same index as the zone, so both runs test the same outline.
        d->polys.push_back(p);
    }
    for (int i = 0; i < 4096; ++i)
        d->discs.push_back({{-4000 + 8000 * rng.NextFloat(), -4000 + 8000 * rng.NextFloat()}, 5 + 60 * rng.NextFloat()});
    return *d;
}

// The sign of the winding number depends on the vertex order, so any nonzero value means inside.
// The distance test is strict: a disc that just touches an edge is not contained.
bool BruteDisc(const std::vector<Vector2>& p, const Disc& d) {
    int wn = 0;
    float best = 1e30f;
    for (size_t i = 0; i < p.size(); ++i) {
        const Vector2 a = p[i], b = p[(i + 1) % p.size()];
        const float cross = (b.x - a.x) * (d.c.y - a.y) - (d.c.x - a.x) * (b.y - a.y);
        // Counting the lower end and not the upper makes a vertex level with the centre count
        // once, not twice. For an edge from (1,-1) to (1,1) and a centre at (0,0), cross is 2, so
        // wn goes up by one.
        if (a.y <= d.c.y) {
            if (b.y > d.c.y && cross > 0) ++wn;
        } else if (b.y <= d.c.y && cross < 0) {
            --wn;
        }
        best = std::min(best, MathDistSqToSegment2(d.c, a, b));
    }
    return wn != 0 && best > d.r * d.r;
}

uint32_t s_sink = 0;

void RunTree(void*) {
    Data& d = Get();
    uint32_t n = 0;
    for (size_t z = 0; z < d.zones.size(); ++z)
        for (const Disc& disc : d.discs) n += CZoneBsp::ContainsDisc(&d.pop, d.zones[z], disc.c, disc.r);
    s_sink += n;
}

void RunBrute(void*) {
    Data& d = Get();
    uint32_t n = 0;
    for (size_t z = 0; z < d.polys.size(); ++z)
        for (const Disc& disc : d.discs) n += BruteDisc(d.polys[z], disc) ? 1 : 0;
    s_sink += n;
}

// Takes the minimum, since interruptions by other work only lengthen a run.
double Best(void (*fn)(void*), int reps) {
    double best = 1e30;
    for (int k = 0; k < reps; ++k) best = std::min(best, HvBenchSeconds(fn, nullptr));
    return best;
}

} // namespace

HV_BENCH(ZoneContainsDisc, 5) {
    RunTree(nullptr);
    HvBenchKeep(s_sink);
    // 4096 discs times 16 zones gives 65536 tests a repetition, from which the harness prints a
    // rate.
    return Get().discs.size() * Get().zones.size();
}

HV_BENCH_UNIT(ZoneDiscRatio, 1, "items") {
    Get();
    const double tree = Best(&RunTree, 5), brute = Best(&RunBrute, 5);
    HvBenchReport("ZoneContainsDisc", "%.2f ms, brute force %.2f ms: ratio %.2f (target at least 3.00)", tree * 1e3,
                  brute * 1e3, brute / tree);
    HvBenchAtLeast("ZoneContainsDisc", "brute force against tree", brute / tree, 3);
    HvBenchKeep(s_sink);
    // Zero suppresses the rate, as the figure here is the ratio.
    return 0;
}

// ---- Streaming ------------------------------------------------------------------------------
// A camera flight over a map of ground cover and models: a frame that moves the level-0 window
// by one step against a full reload of every level. Target: the step at most 1/5 of the reload.
#include "Base/rtl/File.h"
#include "Engine/Zones/ZnApi.h"
#include "Engine/Zones/ZnData.h"
#include "FileSys/ExeFile.h"
#include "Os/OsPath.h"
#include "Os/OsWin.h"
#include "W9x/W9x.h"
#include "tests/Zones/ZnTestSupport.h"

#include <string>

namespace {

// Ignores its arguments and hands out one static table of set bits, which stays valid after the
// call.
const uint32_t* AllVisible(uint32_t, uint32_t) {
    static std::vector<uint32_t> ones(400 * 13, 0xFFFFFFFFu);
    return ones.data();
}

ZtLayer Layer(float placement, std::vector<std::wstring> names, uint8_t noise, float density) {
    ZtLayer l = ZtMakeLayer(placement, std::move(names));
    for (uint32_t& f : l.flags) f = 0x1;
    l.noise = noise;
    l.density = density;
    return l;
}

struct Flight {
    CZoneSystem* system = nullptr;
    float x = 0;
};

Flight& GetFlight() {
    static Flight* f = nullptr;
    if (f) return *f;
    f = new Flight();
    // An empty scratch archive: the layers' model and texture files are missing, so the
    // models are the model layer's stand-ins and the ground cover transparent quads.
    W9xInstall();
    ExeFileInstallLayer();
    wchar_t tmp[kPathMax];
    PathGetTempDir(tmp, kPathMax);
    const std::wstring dir = std::wstring(tmp) + L"hvbenchzones_" + std::to_wstring(GetCurrentProcessId());
    PathCreateDirectory(dir.c_str(), 0);
    DeleteFileW((dir + L"\\arc").c_str());
    int err = 0;
    FileSetDefaultArchive(FileOpenArchive((dir + L"\\arc").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr));
    ZnSetVisMaskSource(&AllVisible);
    ZtDef d;
    d.id = 1;
    d.layers = {Layer(5, {L"grass.dds", L"flower.dds"}, 1, 0.9f), Layer(15, {L"bush.mdl"}, 0, 0.6f),
                Layer(30, {L"tree.mdl"}, 2, 0.7f), Layer(100, {L"crag.mdl"}, 3, 0.8f)};
    ZtZone z;
    z.defId = 1;
    z.seed = 5;
    z.altCode = 65535;
    // The zone reaches 40000 each way, so a flight along y = 0 between -30000 and 30000 stays
    // inside it.
    z.verts = {{-40000, -40000}, {-40000, 40000}, {40000, 40000}, {40000, -40000}};
    const Rect map = {-49152, -49152, 49152, 49152};
    const std::vector<uint8_t> stripped = ZtStripped({d}, {{0, 6}, {1, 6}}, {z});
    Array<uint8_t> bloated;
    ZnBloatChunk(map, 0, uint32_t(stripped.size()), stripped.data(), &bloated);
    const std::wstring deps = ZtDeps({d});
    const wchar_t* cursor = deps.c_str();
    f->system = ZnLoad(map, 0, bloated.Count(), bloated.Data(), &cursor);
    // Brings the system to the starting position here, so the first timed step is not also the
    // first update.
    ZnUpdate(f->system, {f->x, 0, -300}, {f->x + 100, 0, 0});
    return *f;
}

// One frame 384 units on: the camera's cell crosses a multiple of 4, the level-0 window moves.
void StepFrame(void*) {
    Flight& f = GetFlight();
    f.x += 384;
    // From zero, 78 steps reach 29952. The 79th would be 30336, so it jumps back to -30000
    // instead, which falls in the caller's second loop of 40 and counts in its mean.
    if (f.x > 30000) f.x = -30000;
    ZnUpdate(f.system, {f.x, 0, -300}, {f.x + 100, 0, 0});
}

void ReloadAll(void*) { GetFlight().system->map.LoadAll(); }

} // namespace

HV_BENCH_UNIT(ZoneStreamRatio, 1, "items") {
    GetFlight();
    double step = 1e30;
    for (int k = 0; k < 40; ++k) step = std::min(step, HvBenchSeconds(&StepFrame, nullptr));
    double sum = 0;
    for (int k = 0; k < 40; ++k) sum += HvBenchSeconds(&StepFrame, nullptr);
    const double reload = Best(&ReloadAll, 5);
    HvBenchReport("ZoneStream", "step frame %.3f ms (mean %.3f), full reload %.3f ms: reload / mean step %.1f "
                  "(target at least 5.0)", step * 1e3, sum / 40 * 1e3, reload * 1e3, reload / (sum / 40));
    // Judges the mean step, not the best one, so occasional dear steps count. A 10 ms reload
    // against 40 steps totalling 40 ms gives 10.
    HvBenchAtLeast("ZoneStream", "reload / mean step", reload / (sum / 40), 5);
    return 0;
}
