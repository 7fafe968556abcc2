// CubeMapApi: the cube map set, its queries and its row of the chunk table.
#include "Engine/Map/CubeMapApi.h"

#include "Base/rtl/Handle.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTex.h"

#include <limits>

namespace {
constexpr char kSource[] = "CubeMap";
constexpr Color32 kGrey = 0xFF808080u; // 128, 128, 128, 255
} // namespace

CubeMapSet* CubeMapCreate() {
    auto* set = new CubeMapSet();
    set->samples.SetStep(12);
    // None means "not made yet": CubeMapGetNearest creates the texture on seeing it, and
    // CubeMapDestroy skips it.
    set->defaultTexture = HGrTextureCube::None;
    return set;
}

void CubeMapDestroy(CubeMapSet* set) {
    ED_ASSERT(set != nullptr, kSource, 20);
    for (uint32_t i = 0; i < set->samples.Count(); ++i)
        if (set->samples[i].texture != HGrTextureCube::None) GrTextureCubeClose(set->samples[i].texture);
    if (set->defaultTexture != HGrTextureCube::None) GrTextureCubeClose(set->defaultTexture);
    delete set;
}

HGrTextureCube CubeMapGetNearest(CubeMapSet* set, const Vector3& p) {
    ED_ASSERT(set != nullptr, kSource, 30);
    // Starting at infinity lets the first sample at a finite distance win. Squared distances order
    // the samples just as real ones would, so no root is taken.
    float best = std::numeric_limits<float>::infinity();
    HGrTextureCube found = HGrTextureCube::None;
    for (uint32_t i = 0; i < set->samples.Count(); ++i) {
        const CubeMapSample& s = set->samples[i];
        const float dx = s.x - p.x, dy = s.y - p.y, dz = s.z - p.z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (d < best) {
            best = d;
            found = s.texture;
        }
    }
    // The nearest sample may itself have no texture. The grey default is then used, even if a
    // sample further away has one.
    if (found != HGrTextureCube::None) return found;
    // Made once and kept in the set, so later calls return the same handle and CubeMapDestroy
    // closes it.
    if (set->defaultTexture == HGrTextureCube::None) set->defaultTexture = GrTextureCubeCreateSolid(&kGrey, 0);
    return set->defaultTexture;
}

HGrTextureCube CubeMapGetGlobal(CubeMapSet* set, uint32_t kind) {
    ED_ASSERT(set != nullptr, kSource, 50);
    // Only sample 0 is looked at; a global flag on a later sample has no effect.
    if (kind != 1 || set->samples.Count() == 0) return HGrTextureCube::None;
    const CubeMapSample& first = set->samples[0];
    if (!(first.flags & CubeMapFlagGlobal) || first.texture == HGrTextureCube::None) return HGrTextureCube::None;
    // The handle value is the address of its HandleRecord, hence the casts through uintptr_t.
    // Duplicating gives the caller a reference separate from the one CubeMapDestroy closes.
    HandleRecord* copy = HandleDuplicate(reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(first.texture)));
    return static_cast<HGrTextureCube>(reinterpret_cast<uintptr_t>(copy));
}

void CubeMapChunkCreate(const MapSize&, uint32_t, uint32_t, MsProgress*, MapRecord* record) {
    // The record must be empty, since overwriting a set it already owns would leak that set and
    // its textures.
    ED_ASSERT(record != nullptr && record->cubeMap == nullptr, kSource, 60);
    record->cubeMap = CubeMapCreate();
}

uint32_t CubeMapChunkLoad(uint32_t encoding, const wchar_t*, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                          const wchar_t* deps, MsProgress*, MapRecord* record) {
    ED_ASSERT(record != nullptr && record->cubeMap == nullptr, kSource, 66);
    ED_ASSERT(encoding == MapEncodingBloated, kSource, 67);
    CubeMapSet* set = CubeMapLoad(size, data, deps);
    // On failure the record keeps its null pointer, so CubeMapChunkDestroy has nothing to free.
    if (!set) return 0;
    record->cubeMap = set;
    return 1;
}

void CubeMapChunkDestroy(uint32_t, MapRecord* record) {
    // Tested here because CubeMapDestroy asserts on null. Clearing the pointer afterwards makes a
    // repeated call harmless and lets the record pass the empty check of a new create or load.
    if (!record || !record->cubeMap) return;
    CubeMapDestroy(static_cast<CubeMapSet*>(record->cubeMap));
    record->cubeMap = nullptr;
}
