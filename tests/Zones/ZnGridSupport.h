// Tests: zone systems built through the chunk path (Stripped -> expansion -> load), visibility
// bits of the tests' own, and helpers that read the grid.
#pragma once

#include "Engine/Zones/ZnApi.h"
#include "Engine/Zones/ZnData.h"
#include "Engine/Zones/ZnMap.h"
#include "tests/Zones/ZnTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

// Every visibility bit set, or none.
struct ZtVis {
    static uint32_t& Mode() {
        static uint32_t mode = 1;
        return mode;
    }
    static const uint32_t* Masks(uint32_t, uint32_t) {
        static std::vector<uint32_t> ones(400 * 13, 0xFFFFFFFFu), zeros(400 * 13, 0);
        return Mode() ? ones.data() : zeros.data();
    }
    static void Install(uint32_t mode = 1) {
        Mode() = mode;
        ZnSetVisMaskSource(&Masks);
    }
    static void Remove() { ZnSetVisMaskSource(nullptr); }
};

// A layer with explicit placement flags, noise and density.
inline ZtLayer ZtLayerOf(float placement, std::vector<std::wstring> names, uint32_t flags, uint8_t noise,
                         float density, float variance = 0.25f, float clearance = 5.0f) {
    ZtLayer l = ZtMakeLayer(placement, std::move(names));
    for (uint32_t& f : l.flags) f = flags;
    l.noise = noise;
    l.density = density;
    l.variance = variance;
    l.clearance = clearance;
    return l;
}

inline ZtZone ZtZoneOf(uint32_t defId, uint8_t seed, std::vector<Vector2> verts, uint16_t altCode = 65535) {
    ZtZone z;
    z.defId = defId;
    z.seed = seed;
    z.altCode = altCode;
    z.verts = std::move(verts);
    return z;
}

inline std::vector<Vector2> ZtRect(float x0, float y0, float x1, float y1) {
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}; // clockwise
}

// A system from a Stripped chunk, expanded and loaded as a map would; null on failure.
inline CZoneSystem* ZtMakeSystem(const Rect& map, const std::vector<ZtDef>& defs, const std::vector<ZtTexture>& tex,
                                 const std::vector<ZtZone>& zones) {
    const std::vector<uint8_t> stripped = ZtStripped(defs, tex, zones);
    Array<uint8_t> bloated;
    if (!ZnBloatChunk(map, 0, uint32_t(stripped.size()), stripped.data(), &bloated)) return nullptr;
    const std::wstring deps = ZtDeps(defs);
    const wchar_t* cursor = deps.c_str();
    return ZnLoad(map, 0, bloated.Count(), bloated.Data(), &cursor);
}

// One placed object as the tests compare them.
struct ZtPlaced {
    uint32_t level;
    float x, y, z;
    float fx, fy, fz, ux, uy, uz;
    uint32_t model;
    bool operator<(const ZtPlaced& o) const {
        return std::tie(level, x, y, model) < std::tie(o.level, o.x, o.y, o.model);
    }
    bool operator==(const ZtPlaced& o) const {
        return level == o.level && x == o.x && y == o.y && z == o.z && fx == o.fx && fy == o.fy && fz == o.fz &&
               ux == o.ux && uy == o.uy && uz == o.uz && model == o.model;
    }
};

inline ZtPlaced ZtPlacedOf(const IZones::ZoneInstance& i) {
    return {i.level,     i.position.x, i.position.y, i.position.z, i.forward.x, i.forward.y,
            i.forward.z, i.up.x,       i.up.y,       i.up.z,       i.modelIndex};
}

// Every instance the grid holds in the level's window, sorted.
inline std::vector<ZtPlaced> ZtGridInstances(CZoneSystem* s, uint32_t level) {
    std::vector<ZtPlaced> out;
    const IZones::Window w = s->map.Level(level).window;
    for (int32_t y = w.y0; y < w.y1; ++y)
        for (int32_t x = w.x0; x < w.x1; ++x) {
            uint32_t n, slots;
            const IZones::ZoneInstance* list = s->map.CellInstances(level, x, y, &n, &slots);
            for (uint32_t i = 0; i < n; ++i) out.push_back(ZtPlacedOf(list[i]));
        }
    std::sort(out.begin(), out.end());
    return out;
}

// The instances of one cell (empty when the cell is not in the window).
inline std::vector<ZtPlaced> ZtCell(CZoneSystem* s, uint32_t level, int32_t x, int32_t y) {
    std::vector<ZtPlaced> out;
    uint32_t n, slots;
    const IZones::ZoneInstance* list = s->map.CellInstances(level, x, y, &n, &slots);
    for (uint32_t i = 0; i < n; ++i) out.push_back(ZtPlacedOf(list[i]));
    return out;
}
