// The environment's per-frame blend: EnvUpdate at 20,000 points along a camera path over a map
// of 500 regions and over one four times larger with 2,000 regions at the same density. Only
// the partition cells at the target are visited, so the larger must take at most 1.2 times as
// long as the smaller.
#include "bench/support/HvBench.h"

#include "Base/rtl/Prop.h"
#include "Engine/Map/EnvApi.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

void Put8(std::vector<uint8_t>& b, uint32_t v) { b.push_back(uint8_t(v)); }
void Put16(std::vector<uint8_t>& b, uint32_t v) {
    Put8(b, v);
    Put8(b, v >> 8);
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v);
    Put16(b, v >> 16);
}

// A chunk of two records per table and `count` circular regions scattered over a square of
// the side, with radii of 600 to 1,400 units.
std::vector<uint8_t> Chunk(uint32_t count, float side) {
    std::vector<uint8_t> b;
    Put32(b, 0x92991030);
    Put32(b, 16);
    const uint32_t sizes[8] = {10, 6, 19, 8, 2, 15, 57, 4};
    for (uint32_t t = 0; t < 8; ++t) {
        Put8(b, t);
        Put16(b, 2);
        for (uint32_t r = 0; r < 2; ++r) {
            std::vector<uint8_t> rec(sizes[t], uint8_t(r ? 90 : 0));
            auto none = [&rec](size_t at) { rec[at] = rec[at + 1] = 0xFF; };
            if (t == 0) none(8);
            if (t == 4) none(0);
            if (t == 5) for (size_t at : {1, 3, 5, 7}) none(at);
            if (t == 6) {
                rec[0] = 1;
                none(53);
                none(55);
                for (size_t at = 5; at < 45; at += 4) { // level and values: 0.5 each
                    rec[at] = rec[at + 1] = rec[at + 2] = 0;
                    rec[at + 3] = 0x3F;
                }
            }
            b.insert(b.end(), rec.begin(), rec.end());
        }
    }
    Put8(b, 8);
    for (int i = 0; i < 8; ++i) Put16(b, 0);
    Put8(b, 32);
    Put8(b, 9);
    Put16(b, count);
    uint32_t state = 4242;
    auto next = [&state](float lo, float hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(state >> 8) / 16777216.0f;
    };
    for (uint32_t k = 0; k < count; ++k) {
        for (uint32_t t = 0; t < 8; ++t) Put16(b, (k + t) % 3 == 0 ? 1 : 0);
        Put32(b, uint32_t(int32_t(next(0, side))));
        Put32(b, uint32_t(int32_t(next(0, side))));
        const float outer = next(600, 1400);
        Put32(b, uint32_t(outer * 0.3f));
        Put32(b, uint32_t(outer));
    }
    Put8(b, 11);
    Put16(b, 0);
    Put8(b, 255);
    return b;
}

struct Field {
    EnvState* env = nullptr;
    float side = 0;
    uint32_t regions = 0;
};

Field MakeField(uint32_t regions, float side) {
    Field f;
    f.side = side;
    f.regions = regions;
    const std::vector<uint8_t> chunk = Chunk(regions, side);
    const wchar_t deps[2] = {0, 0};
    f.env = EnvImport(uint32_t(chunk.size()), chunk.data(), deps);
    if (f.env) EnvStart(f.env, Rect{0, 0, side, side}, nullptr, nullptr);
    return f;
}

// A wandering camera: steps of 40 units with slow turns, folded back into the map.
void Walk(void* arg) {
    Field* f = static_cast<Field*>(arg);
    float x = f->side * 0.5f, y = f->side * 0.5f, heading = 0.3f;
    for (uint32_t i = 0; i < 20000; ++i) {
        heading += 0.01f * std::sin(float(i) * 0.013f);
        x += 40.0f * std::cos(heading);
        y += 40.0f * std::sin(heading);
        if (x < 0 || x > f->side) x = std::fmod(x + f->side, f->side);
        if (y < 0 || y > f->side) y = std::fmod(y + f->side, f->side);
        EnvUpdate(f->env, nullptr, 0.016f, {x, y, 0}, {std::cos(heading), std::sin(heading), 0});
    }
}

} // namespace

HV_BENCH(EnvUpdate_Path, 1) {
    PropContext* context = PropContextCreate(PropInteractive | PropNoCreate);
    PropSetCurrent(context);
    // 500 regions over 50,000 units square; 2,000 over 100,000.
    Field small = MakeField(500, 50000.0f), large = MakeField(2000, 100000.0f);
    if (!small.env || !large.env) {
        HvBenchReport("EnvUpdate_Path", "FAILED: an environment did not load");
        EnvDestroy(small.env);
        EnvDestroy(large.env);
        PropSetCurrent(nullptr);
        PropContextDestroy(context);
        return 0;
    }
    double best[2] = {1e30, 1e30};
    for (int round = 0; round < HvBenchPick(5, 1); ++round) {
        best[0] = std::min(best[0], HvBenchSeconds(&Walk, &small));
        best[1] = std::min(best[1], HvBenchSeconds(&Walk, &large));
    }
    HvBenchReport("EnvUpdate_Path",
                  "%u regions: %.3f us a frame; %u regions (four times the area): %.3f us a frame; ratio %.2f "
                  "(target <= 1.2)",
                  small.regions, best[0] / 20000 * 1e6, large.regions, best[1] / 20000 * 1e6, best[1] / best[0]);
    HvBenchAtMost("EnvUpdate_Path", "four times the area against one", best[1] / best[0], 1.2);
    EnvDestroy(small.env);
    EnvDestroy(large.env);
    PropSetCurrent(nullptr);
    PropContextDestroy(context);
    return 40000;
}
