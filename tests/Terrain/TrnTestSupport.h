// Terrain tests: stored chunks from the map tool's encoders, expanded and imported through the
// client's code.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Services/MsProgress.h"
#include "Engine/Terrain/TrnApi.h"
#include "tools/map/TrnStored.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using TrnBytes = std::vector<uint8_t>;

inline TrnBytes TrnStoredOf(const TrnStoredDesc& d) {
    TrnBytes out;
    std::string error;
    EXPECT_TRUE(TrnStoredBuild(d, &out, &error)) << error;
    return out;
}

inline ITerrain::TrnRect TrnRectOf(uint32_t w, uint32_t h) { return {0.0f, 0.0f, float(w) * 96.0f, float(h) * 96.0f}; }

// Expands a stored chunk for a map of exactly its grid; empty when the expansion fails.
inline TrnBytes TrnExpand(const TrnBytes& stored, uint32_t w, uint32_t h) {
    Array<uint8_t> out;
    MsProgress progress(nullptr, nullptr);
    if (!ITerrain::TerrainExpand(TrnRectOf(w, h), stored.data(), uint32_t(stored.size()), &progress, &out))
        return {};
    return TrnBytes(out.Data(), out.Data() + out.Count());
}

inline ITerrain::CTerrain* TrnImport(const TrnBytes& expanded, uint32_t w, uint32_t h, uint32_t flags = 0,
                                     const wchar_t* names = L"\0") {
    MsProgress progress(nullptr, nullptr);
    const uint8_t none = 0;
    return ITerrain::TerrainImport({TrnRectOf(w, h), flags}, expanded.empty() ? &none : expanded.data(),
                                   expanded.empty() ? 1u : uint32_t(expanded.size()), names, &progress);
}

inline void TrnPut32(TrnBytes* b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) (*b)[at + k] = uint8_t(v >> (8 * k));
}
inline void TrnPutF(TrnBytes* b, size_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    TrnPut32(b, at, v);
}
// Offset of the header payload in an expanded chunk (magic, version, tag, length).
constexpr size_t kTrnHeaderAt = 13;
