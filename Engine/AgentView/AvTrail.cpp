// AvTrail: the walked-area trail grid.
#include "Engine/AgentView/AvTrail.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/Agent.h"

#include <cmath>

namespace {

// Keeps one coarse grid over the map rectangle in a single function-local instance. A reset frees
// the old grid and sizes a new one, recording fills empty cells, and the getter lends the array
// out. Width 0 is the shared sign for no grid, so recording without one does nothing. A mark stays
// as first written until the grid is freed.
struct Trail {
    Array<uint16_t> grid;
    uint32_t width = 0;
    uint32_t height = 0;
    float left = 0, top = 0, right = 0, bottom = 0;
};

Trail& T() {
    static Trail s_trail;
    return s_trail;
}

// A coordinate inside the world's limits; not a number goes to the given side.
float Clamp(float v, float ifNan, bool* clamped) {
    // Tested first, since NaN fails both comparisons below and would come back unchanged.
    if (std::isnan(v)) {
        *clamped = true;
        return ifNan;
    }
    if (v < -kAgentTrailWorldLimit) {
        *clamped = true;
        return -kAgentTrailWorldLimit;
    }
    if (v > kAgentTrailWorldLimit) {
        *clamped = true;
        return kAgentTrailWorldLimit;
    }
    return v;
}

} // namespace

void AgentTrailFree() {
    Trail& t = T();
    t.grid.Release();
    t.width = t.height = 0;
    t.left = t.top = t.right = t.bottom = 0.0f;
}

void AgentTrailReset() {
    // Freed before the early returns, so a missing or empty map leaves width 0, not the last map's
    // grid.
    AgentTrailFree();
    Rect r{};
    if (!AgentMapGetRect(&r)) return;
    bool clamped = false;
    r.left = Clamp(r.left, -kAgentTrailWorldLimit, &clamped);
    r.top = Clamp(r.top, -kAgentTrailWorldLimit, &clamped);
    r.right = Clamp(r.right, kAgentTrailWorldLimit, &clamped);
    r.bottom = Clamp(r.bottom, kAgentTrailWorldLimit, &clamped);
    if (clamped)
        LogPrintfA(LogProblem, "Agent trail: the map rectangle reaches beyond the world; clamped to (%g, %g, %g, %g)",
                   double(r.left), double(r.top), double(r.right), double(r.bottom));
    // A rectangle wholly past one limit also ends here: both edges clamp to the same value.
    if (!(r.right > r.left) || !(r.bottom > r.top)) {
        LogPrintfA(LogProblem, "Agent trail: the map rectangle is empty; no trail");
        return;
    }
    Trail& t = T();
    t.left = r.left;
    t.top = r.top;
    t.right = r.right;
    t.bottom = r.bottom;
    // The extra cell covers the remainder: 3000 units give floor(2.6) + 1 = 3 cells. Clamping caps
    // a side at 456 cells, so the product below cannot overflow.
    t.width = uint32_t(std::floor((r.right - r.left) / kAgentTrailCell)) + 1;
    t.height = uint32_t(std::floor((r.bottom - r.top) / kAgentTrailCell)) + 1;
    t.grid.Extend(t.width * t.height, true);
}

void AgentTrailRecord(float x, float y) {
    Trail& t = T();
    if (t.width == 0) return;
    // Negated so that a NaN coordinate leaves here, before the integer conversions.
    if (!(x >= t.left) || !(y >= t.top) || !(x < t.right) || !(y < t.bottom)) return;
    const float fx = (x - t.left) / kAgentTrailCell, fy = (y - t.top) / kAgentTrailCell;
    const float cxf = std::floor(fx), cyf = std::floor(fy);
    if (cxf < 0.0f || cyf < 0.0f || cxf >= float(t.width) || cyf >= float(t.height)) return;
    const int32_t cx = int32_t(cxf), cy = int32_t(cyf);
    uint16_t& entry = t.grid[uint32_t(cx) + uint32_t(cy) * t.width];
    if (entry != 0) return;
    uint32_t ox = uint32_t(std::floor((fx - cxf) * 63.0f)), oy = uint32_t(std::floor((fy - cyf) * 63.0f));
    if (ox > 63) ox = 63;
    if (oy > 63) oy = 63;
    // A mark less than a cell width away can only lie in these 3 x 3 cells; signed indices let -1
    // be skipped.
    for (int32_t ny = cy - 1; ny <= cy + 1; ++ny) {
        if (ny < 0 || ny >= int32_t(t.height)) continue;
        for (int32_t nx = cx - 1; nx <= cx + 1; ++nx) {
            if (nx < 0 || nx >= int32_t(t.width)) continue;
            const uint16_t e = t.grid[uint32_t(nx) + uint32_t(ny) * t.width];
            if (e == 0) continue;
            const float mx = t.left + (float(nx) + float(e & 63) / 63.0f) * kAgentTrailCell;
            const float my = t.top + (float(ny) + float((e >> 6) & 63) / 63.0f) * kAgentTrailCell;
            const float dx = mx - x, dy = my - y;
            if (dx * dx + dy * dy < kAgentTrailCellSq) return;
        }
    }
    // The top bit tells a mark at offsets 0, 0 from an empty cell. A point at mid-cell has offsets
    // floor(31.5) = 31 and is stored as 0x87DF.
    entry = uint16_t(0x8000u | (oy << 6) | ox);
}

const uint16_t* AgentTrailGetGrid(uint32_t* width, uint32_t* height) {
    Trail& t = T();
    *width = t.width;
    *height = t.height;
    return t.width ? t.grid.Data() : nullptr;
}
