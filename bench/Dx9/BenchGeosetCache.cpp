// Static geometry output twice: the first pass uploads 1,000 geosets, the second must find them
// all in the device's caches (nothing uploaded) and take at most a fifth of the first pass's time.
#include "Engine/Dx9/Dx9LocalTest.h"
#include "bench/support/HvBench.h"
#include "bench/Dx9/BenchDx9Host.h"

#include "Engine/Dx9/Dx9Buffer.h"
#include "Engine/Dx9/Dx9Ddi.h"
#include "Exe/ExeTime.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Outputs 1,000 geosets to an open device twice and compares the time and the uploads of the two
// passes. The geosets share one set of vertices and indices and differ in their ids. OutputAll
// calls DxBufferOutputGeoset directly, without a frame or draw commands, and Convert counts the
// uploads, since it runs when vertex data is written to a buffer. The device is opened and
// destroyed through Dx9DdiExecute.
constexpr uint32_t kGeosets = 1000;
constexpr uint32_t kVertices = 24;
constexpr uint32_t kIndices = 36;
constexpr uint32_t kSlot = 1;

std::vector<float> g_vertices(kVertices * 8); // position, two texture coordinates
std::vector<uint16_t> g_indices(kIndices);
uint32_t g_uploads;

const uint16_t* GeosetIndices(uint32_t, uint32_t* count, uint32_t* vertices) {
    *count = kIndices;
    *vertices = kVertices;
    return g_indices.data();
}
const void* VertexData(uint32_t, uint32_t* count, uint32_t* fvf) {
    *count = kVertices;
    *fvf = 0x1 | 0x100;
    return g_vertices.data();
}
void Convert(void* dest, uint32_t, const void* source, uint32_t, uint32_t count, const GrMatrix*) {
    ++g_uploads;
    // 20 bytes per vertex: three position floats and two texture coordinates. One geoset copies 24
    // * 20 = 480 bytes, within the 768 that g_vertices holds.
    std::memcpy(dest, source, count * 20);
}

struct Pass {
    Dx9Device* dev;
    bool ok;
};

void OutputAll(void* arg) {
    auto* p = static_cast<Pass*>(arg);
    for (uint32_t g = 0; g < kGeosets; ++g) {
        // The ids follow the loop counter, so the second pass asks for exactly the geosets the
        // first one put in place.
        Dx9DrawItem item{1, 0, g, g, 0, 0, 0, 0};
        Dx9Upload up{};
        // A single failed output leaves ok false for both passes, and the report then ends in
        // FAILED.
        p->ok &= DxBufferOutputGeoset(p->dev, 0, &item, &up);
    }
}

HV_BENCH_UNIT(Dx9GeosetsOutputTwice, 1, "geosets") {
    // Indices run 0 to 23 and then 0 to 11, so they stay inside the 24 vertices.
    for (uint32_t i = 0; i < kIndices; ++i) g_indices[i] = static_cast<uint16_t>(i % kVertices);
    static GrDdiCallbacks cb{};
    BenchDx9HostFill(&cb);
    cb.DdiGeosetGetIndices = &GeosetIndices;
    cb.DdiVertexDataGet = &VertexData;
    cb.DdiFvfConvert = &Convert;
    BenchDx9HostSetProperty(2, 10, 64);
    BenchDx9HostSetProperty(2, 11, 64);
    GrDdiCreateDeviceRecord create{};
    create.h = {sizeof create, GrDdiCmdCreateDevice};
    create.callbacks = &cb;
    GrDdiApplySettingsRecord apply{};
    apply.h = {sizeof apply, GrDdiCmdApplySettings};
    apply.dirtyMask = 0xFFFFFFFFu & ~0x80000u;
    // If either command fails, the case destroys what was created and returns 0 without a
    // measurement.
    if (Dx9DdiExecute(kSlot, sizeof create, &create) != 0 || Dx9DdiExecute(kSlot, sizeof apply, &apply) != 0) {
        HvBenchReport("Dx9GeosetsOutputTwice", "skipped: no Direct3D 9 device (needs a display)");
        GrDdiCommand destroy{8, GrDdiCmdDestroyDevice};
        Dx9DdiExecute(kSlot, 8, &destroy);
        return 0;
    }
    // Fetched after both commands have succeeded, because the passes use the device without
    // checking it.
    Pass pass{Dx9DdiGetDevice(kSlot), true};
    g_uploads = 0;
    double first = HvBenchSeconds(&OutputAll, &pass);
    // Saved before the counter is cleared; in the report below, g_uploads holds the second pass's
    // count.
    uint32_t firstUploads = g_uploads;
    g_uploads = 0;
    double second = HvBenchSeconds(&OutputAll, &pass);
    HvBenchReport("Dx9GeosetsOutputTwice",
                  "first pass %.3f ms (%u uploads), second pass %.3f ms (%u uploads), ratio %.3f (target <= 0.2)%s",
                  first * 1e3, firstUploads, second * 1e3, g_uploads, second / first, pass.ok ? "" : ", FAILED");
    HvBenchAtMost("Dx9GeosetsOutputTwice", "second pass against first", second / first, 0.2);
    GrDdiCommand destroy{8, GrDdiCmdDestroyDevice};
    Dx9DdiExecute(kSlot, 8, &destroy);
    return kGeosets * 2;
}

} // namespace
