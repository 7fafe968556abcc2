// Compass frames on a back end that takes every command and does nothing: the agent dots with
// 100 and 1,000 agents on the compass (target: 1,000 at most 10.5 times 100), the whole frame
// with 1,000 agents (dots, face, minimap without a refill; target under 5 % of a 16.7 ms frame),
// a band refill of the ring texture against a full rebuild (target at most a quarter), and the
// heap calls of steady frames (target 0); the world markers with 16 and 160 markers (target: 160
// at most 10.5 times 16) and the canvas with eight pings and eight drawings of 200 points (target
// under 3 % of a frame, no heap calls in steady frames).
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Core/PrApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Ui/Compass/CompassCanvas.h"
#include "Ui/Compass/CompassMap.h"
#include "Ui/Compass/CompassMarker.h"
#include "Ui/Compass/CompassModel.h"
#include "Ui/Compass/CompassTarget.h"
#include "Ui/Compass/CompassTest.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"
#include "Core/PrTest.h"

#include <algorithm>
#include <cstddef>
#include <vector>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);

// Running total for the whole process, raised by the three wrappers below; nothing resets it, so
// readers take the difference of two readings. The __wrap_ and __real_ names work only when the
// linker redirects the three functions to them. Frees are not counted.
static uint64_t s_heapCalls = 0;

void* __wrap_malloc(size_t size) {
    ++s_heapCalls;
    return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
    ++s_heapCalls;
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* block, size_t size) {
    ++s_heapCalls;
    return __real_realloc(block, size);
}
}

namespace {

// Reports success without reading the commands, so the timings hold only the processor work of
// building and submitting them.
uint32_t AcceptAll(uint32_t, uint32_t, const void*) { return GrDdiOk; }

class Env {
public:
    Env() {
        // The static's initialiser runs once per process, so a second Env reuses the platform,
        // back end and default device and makes only its own property context and preferences.
        static const bool s_installed = [] {
            HvBenchInstallPlatform();
            GrDdiSetBackEnd(GrBackEndStub, &AcceptAll);
            GrTextureInstall();
            GrMaterialInstall();
            GrModelInstall();
            GrDeviceSetDefault(GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None));
            return true;
        }();
        (void)s_installed;
        m_context = PropContextCreate(PropInteractive);
        PropSetCurrent(m_context);
        TimeSetSimulated(1000, 130000000000000000ull);
        PrServices s{};
        s.nowMs = [] { return 0u; };
        // The timer hooks drop their requests, so no timer asked for through these services fires
        // during a measurement.
        s.timerAdd = [](uint32_t, float) {};
        s.timerRemove = [](uint32_t) {};
        s.localFile = nullptr;
        PrSetServices(&s);
        PrLoad();
    }
    // Undoes the constructor in reverse: preferences are unloaded while the context is still
    // current, and the context stops being current before it is destroyed.
    ~Env() {
        PrUnload();
        PrSetServices(nullptr);
        PropSetCurrent(nullptr);
        PropContextDestroy(m_context);
    }

private:
    PropContext* m_context = nullptr;
};

// Agents spread over the compass, every one matching two of the masks.
std::vector<Vector2> g_positions;
// Ids are index + 1, because Position treats 0 as no agent. A caller that asks for both masks gets
// 2,000 entries for 1,000 agents.
void Collect(uint32_t mask, Array<AgentId>* out) {
    if (mask != kCompassDotMasks[0].mask && mask != kCompassDotMasks[4].mask) return;
    for (uint32_t i = 0; i < g_positions.size(); ++i) out->Add(i + 1);
}
// Returns 0 and leaves *out untouched for id 0 or an id past the end, so the 0 that Player returns
// never yields a position.
uint32_t Position(AgentId id, Vector2* out) {
    if (id == 0 || id > g_positions.size()) return 0;
    *out = g_positions[id - 1];
    return 1;
}
Color32 Colour(AgentId) { return 0xFF40C040u; }
AgentId Player() { return 0; }
AgentId Selected() { return 3; }
const CompassAgentSource kSource = {&Collect, &Position, &Colour, &Player, &Selected};

void Place(uint32_t count) {
    g_positions.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The angle steps by the golden angle, and the radius cycles through 97 values from 0 to
        // about 3,959, so 100 and 1,000 agents cover the same disc. Index 96 lies at 4000 * 96 /
        // 97, index 97 is back at the centre.
        const float a = float(i) * 2.399963f, r = 4000.0f * float(i % 97) / 97.0f;
        g_positions[i] = {r * std::cos(a), r * std::sin(a)};
    }
}

struct Scene {
    CompassTarget* target;
    CompassModel* face;
    CompassRing* ring;
    Rect map;
    bool whole;
};

// The compass's work of one frame.
void Work(Scene& s) {
    // Unit length: 0.36 + 0.64 = 1.
    const Vector2 up{0.6f, 0.8f};
    s.target->Update({0.0f, 0.0f}, up, 0.016f);
    if (s.whole) {
        s.face->Update(up);
        // Map and centre match the Update made during setup, so the ring's window stays where it
        // is.
        s.ring->Update(s.map, {0.0f, 0.0f});
    }
}

void Frame(void* arg) {
    Work(*static_cast<Scene*>(arg));
    // Kept out of Work so that the heap count can run the compass's part alone, while the timed
    // frames include it.
    GrDeviceEndFrame(HGrDevice::None);
}

void Frames(void* arg) {
    for (int i = 0; i < 50; ++i) Frame(arg);
}

double FrameTime(Scene* s) {
    Frame(s); // the arrays reach their size
    double best = 1e9;
    // The fastest of the repeats is kept, since interruptions by other processes can only add
    // time. Each run is 50 frames, hence the division.
    for (int r = 0; r < HvBenchPick(7, 1); ++r) best = std::min(best, HvBenchSeconds(&Frames, s) / 50);
    return best;
}

CompassDxtImage Tile(uint32_t, uint32_t) {
    CompassDxtImage img;
    img.w = img.h = kCompassTileTexels;
    // The 128 by 128 blocks must agree with kCompassTileTexels: at 4 by 4 texels per DXT block
    // they cover 512 texels a side. The assignment allocates, so a call to this during the steady
    // frames would show in their heap count.
    img.blocks.assign(size_t(128) * 128, 0x1234567890ABCDEFull);
    return img;
}

} // namespace

HV_BENCH_UNIT(CompassFrames, 1, "frames") {
    // Declared first and so destroyed last, after the target, model and ring that were made under
    // its context.
    Env env;
    CompassSetAgentSource(&kSource);
    const Rect face{0.0f, 20.0f, 200.0f, 220.0f};
    CompassTarget target(0);
    target.SetRect(face);
    CompassModel model;
    model.SetRect(face);
    CompassRing ring;
    CompassMapSource src;
    src.region = {0, 0, 1000, 1000};
    src.worldRegion = true;
    ring.SetSource(src, &Tile);
    const Rect map{-48000.0f, -48000.0f, 48000.0f, 48000.0f};
    // Does the first fill of the ring here, outside the timed frames.
    ring.Update(map, {0.0f, 0.0f});
    Scene s{&target, &model, &ring, map, false};
    Place(100);
    const double small = FrameTime(&s);
    Place(1000);
    const double large = FrameTime(&s);
    s.whole = true;
    const double whole = FrameTime(&s);
    // The heap calls of the compass's own work (the stub device's end of frame has its own).
    const uint64_t before = s_heapCalls;
    for (int i = 0; i < 50; ++i) Work(s);
    // Read before any report is written, so that allocations made by the reporting do not enter
    // the difference.
    const uint64_t heap = s_heapCalls - before;
    CompassSetAgentSource(nullptr);
    // Times are in seconds: a whole frame of 0.000334 s is 0.334 ms, a share of 2 %.
    const double ratio = small > 0 ? large / small : 0.0, share = whole * 1000 / 16.7 * 100;
    HvBenchReport("compass frames", "dots of 100 agents: %.4f ms, of 1,000: %.4f ms, ratio %.2f (target <= 10.5)",
                  small * 1000, large * 1000, ratio);
    HvBenchReport("compass frames", "whole frame with 1,000 agents: %.4f ms, %.3f %% of a 16.7 ms frame (target < 5)",
                  whole * 1000, share);
    HvBenchReport("compass frames", "heap calls in 50 steady frames: %llu (target 0)", (unsigned long long)heap);
    // Cost linear in the agents stays near 10, and a fixed part per frame pulls it lower;
    // quadratic cost would head towards 100.
    HvBenchAtMost("compass frames", "time ratio for ten times the agents", ratio, 10.5);
    HvBenchAtMost("compass frames", "share of a 16.7 ms frame in percent", share, 5.0);
    HvBenchAtMost("compass frames", "heap calls of steady frames", double(heap), 0.0);
    return 50;
}

namespace {

struct Walk {
    CompassRing* ring;
    Rect map;
    float x;
};

// A step of one band east, then back west: every update refills one band.
void BandRefills(void* arg) {
    Walk& w = *static_cast<Walk*>(arg);
    for (int i = 0; i < 20; ++i) {
        // x goes 0, 3072, 0 and so on. The even number of steps brings it back to its start, so
        // repeated runs do not drift across the map.
        w.x += (i % 2 ? -1.0f : 1.0f) * 3072.0f;
        w.ring->Update(w.map, {w.x, 0.0f});
    }
}

void FullRebuilds(void* arg) {
    Walk& w = *static_cast<Walk*>(arg);
    // Refills the whole current window without moving it, which gives the baseline for the band
    // refills.
    for (int i = 0; i < 20; ++i) w.ring->Fill(w.ring->Window());
}

} // namespace

HV_BENCH_UNIT(CompassRingRefill, 1, "refills") {
    Env env;
    CompassRing ring;
    CompassMapSource src;
    src.region = {0, 0, 1000, 1000};
    src.worldRegion = true;
    ring.SetSource(src, &Tile);
    Walk w{&ring, Rect{-48000.0f, -48000.0f, 48000.0f, 48000.0f}, 0.0f};
    // Fills the ring before timing, so the first step in BandRefills moves an existing window.
    ring.Update(w.map, {0.0f, 0.0f});
    double band = 1e9, full = 1e9;
    for (int r = 0; r < HvBenchPick(7, 1); ++r) {
        // Both kinds are timed in turn within one loop, so a slow change in machine speed touches
        // both sides of the ratio.
        band = std::min(band, HvBenchSeconds(&BandRefills, &w) / 20);
        full = std::min(full, HvBenchSeconds(&FullRebuilds, &w) / 20);
    }
    const double ratio = full > 0 ? band / full : 0.0;
    HvBenchReport("ring refill", "band refill %.4f ms, full rebuild %.4f ms, ratio %.3f (target <= 0.25)", band * 1000,
                  full * 1000, ratio);
    HvBenchAtMost("ring refill", "band refill against a full rebuild", ratio, 0.25);
    return 20;
}

namespace {

struct MarkerScene {
    CompassMarker* markers;
};

void MarkerFrames(void* arg) {
    auto* s = static_cast<MarkerScene*>(arg);
    for (int i = 0; i < 50; ++i) {
        s->markers->Update({0.0f, 0.0f}, {0.6f, 0.8f});
        GrDeviceEndFrame(HGrDevice::None);
    }
}

// Needs a character context in place, since the pointer from CharCliCtx is used unchecked.
double MarkerFrameTime(uint32_t count) {
    CharCliContext* c = CharCliCtx();
    // One entry more than count, because markers are stored at the index of their id: 16 markers
    // take entries 1 to 16 of 17, and entry 0 stays default. The assignment also discards the
    // markers of an earlier call.
    c->markers.assign(size_t(count) + 1, CharCliMarker{});
    for (uint32_t id = 1; id <= count; ++id) {
        // The same spiral as in Place with 31 radii, from 0 to about 5,806; ids 31 and 62 fall on
        // the centre.
        const float a = float(id) * 2.399963f, r = 6000.0f * float(id % 31) / 31.0f;
        c->markers[id] = CharCliMarker{id, SvcPathPos{r * std::cos(a), r * std::sin(a), 0, 0}, 1 + id % 7, 3, 0,
                                       L"Waystone"};
    }
    CompassMarker markers(Rect{0.0f, 20.0f, 200.0f, 220.0f});
    MarkerScene s{&markers};
    // An untimed run first, so that growth of buffers is not measured.
    MarkerFrames(&s);
    double best = 1e9;
    for (int r = 0; r < HvBenchPick(7, 1); ++r) best = std::min(best, HvBenchSeconds(&MarkerFrames, &s) / 50);
    return best;
}

// The canvas's frame: pings, flags and the ribbons of every drawing (ages held still).
void CanvasFrames(void* arg) {
    auto* canvas = static_cast<CompassCanvas*>(arg);
    for (int i = 0; i < 50; ++i) {
        // Zero elapsed time, with the simulated clock also at rest, keeps the drawn content the
        // same from one repeat to the next.
        canvas->Update({0.0f, 0.0f}, {0.6f, 0.8f}, 0.0f);
        GrDeviceEndFrame(HGrDevice::None);
    }
}

} // namespace

HV_BENCH_UNIT(CompassMarkersAndCanvas, 1, "frames") {
    Env env;
    CompassSetAgentSource(&kSource);
    void* character = CharCliContextCreate();
    // Must come before MarkerFrameTime, which writes its markers into this context.
    PropSet(PropSlotCharacter, character);
    const double small = MarkerFrameTime(16), large = MarkerFrameTime(160);
    // Eight point pings, one own drawing and seven received ones of 200 points each.
    const Rect face{0.0f, 20.0f, 200.0f, 220.0f};
    CompassCanvas canvas(0, face, HFrameImageList::None);
    canvas.Update({0.0f, 0.0f}, {0.6f, 0.8f}, 0.0f);
    for (int i = 0; i < 8; ++i) canvas.PingPoint(Vector2{500.0f * float(i), 300.0f}, kCompassPingRed);
    // Begin and 199 calls of Continue make the 200 points. The curve keeps x within 30 to 170 and
    // y within 50 to 190, inside the face.
    canvas.Begin(Vector2{100.0f, 120.0f});
    for (int i = 0; i < 199; ++i) {
        // Moves the clock before each point, so that no two points share a time.
        TimeAdvance(30);
        canvas.Continue(Vector2{100.0f + 70.0f * std::cos(0.1f * float(i)), 120.0f + 70.0f * std::sin(0.07f * float(i))});
    }
    for (uint32_t owner = 1; owner <= 7; ++owner) {
        int32_t xy[2 * kCompassMaxSendPoints];
        for (uint32_t first = 0; first < 200; first += kCompassMaxSendPoints) {
            // The last chunk takes what is left: with a limit of 64, 200 points would go as 64,
            // 64, 64 and 8.
            const uint32_t n = std::min(kCompassMaxSendPoints, 200 - first);
            for (uint32_t i = 0; i < n; ++i) {
                // Counting from first + i carries the curve on across chunks, and adding the owner
                // shifts it so that the seven drawings differ.
                const float t = 0.05f * float(first + i) + float(owner);
                xy[2 * i] = int32_t(40.0f * std::cos(t) * float(owner));
                xy[2 * i + 1] = int32_t(40.0f * std::sin(1.3f * t));
            }
            // The first argument, 0x0301 to 0x0307, stays the same for all chunks of one owner and
            // differs between owners.
            canvas.Received(0x0300 + owner, owner, n, xy);
        }
    }
    TimeAdvance(6000); // every received point due
    // Untimed run after the clock jump: buffers that grow for the newly due points do so here, not
    // in the timed or counted frames.
    CanvasFrames(&canvas);
    double frame = 1e9;
    for (int r = 0; r < HvBenchPick(7, 1); ++r) frame = std::min(frame, HvBenchSeconds(&CanvasFrames, &canvas) / 50);
    const uint64_t before = s_heapCalls;
    // Calls Update directly, leaving the device's end of frame and its own heap calls out of the
    // count.
    for (int i = 0; i < 50; ++i) canvas.Update({0.0f, 0.0f}, {0.6f, 0.8f}, 0.0f);
    const uint64_t heap = s_heapCalls - before;
    const uint32_t vertices = canvas.VertexCount();
    // The slot is emptied before the context is destroyed, so that it never holds a dangling
    // pointer.
    PropSet(PropSlotCharacter, nullptr);
    CharCliContextDestroy(character);
    CompassSetAgentSource(nullptr);
    const double ratio = small > 0 ? large / small : 0.0, share = frame * 1000 / 16.7 * 100;
    HvBenchReport("markers and canvas", "markers 16: %.4f ms, 160: %.4f ms, ratio %.2f (target <= 10.5)", small * 1000,
                  large * 1000, ratio);
    HvBenchReport("markers and canvas",
                  "canvas with 8 pings and 8 drawings of 200 points (%u vertices): %.4f ms, %.3f %% of a 16.7 ms "
                  "frame (target < 3)",
                  vertices, frame * 1000, share);
    HvBenchReport("markers and canvas", "heap calls in 50 steady canvas frames: %llu (target 0)",
                  (unsigned long long)heap);
    HvBenchAtMost("markers and canvas", "time ratio for ten times the markers", ratio, 10.5);
    HvBenchAtMost("markers and canvas", "share of a 16.7 ms frame in percent", share, 3.0);
    // The limit is zero, so a single heap call in the 50 frames exceeds it.
    HvBenchAtMost("markers and canvas", "heap calls of steady canvas frames", double(heap), 0.0);
    return 50;
}
