/*
 * Builds a terrain from bloated chunk data and attaches its textures. Handlers run in section
 * order on a shared cursor; the header handler creates the terrain and the ones after it fill its
 * layers, so none of them can run without it. Material tables are checked against the material
 * grid once both are loaded, and the texture list comes last because it may reuse the specular
 * values just read. If a step fails, the partly filled terrain is destroyed and null is returned.
 */
#include "Base/rtl/LeBytes.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Terrain/TrnApi.h"

#include <cmath>
#include <cstring>

namespace ITerrain {

namespace {

const char kSource[] = "TrnDataImport";

struct ImportState {
    TrnImportContext context;
    CTerrain* terrain;
};

using Handler = uint32_t (*)(const uint8_t** cursor, const uint8_t* end, ImportState* state);

// Takes n in 64 bits so that sizes computed from the grid cannot wrap before the comparison.
bool Fits(const uint8_t* p, const uint8_t* end, uint64_t n) { return p <= end && uint64_t(end - p) >= n; }

float LoadF32(const uint8_t* p) {
    const uint32_t bits = LeLoad32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint32_t ReadMagic(const uint8_t** cursor, const uint8_t* end, ImportState*) {
    const uint8_t* p = *cursor;
    if (!Fits(p, end, 4) || LeLoad32(p) != TerrainMagic) return 0;
    if (!Fits(p + 4, end, 4) || LeLoad32(p + 4) != TerrainVersion) return 0;
    *cursor = p + 8;
    return 1;
}

// Checks all header values before it builds anything, so a refused header leaves no terrain to
// clean up.
uint32_t ReadHeader(const uint8_t** cursor, const uint8_t* end, ImportState* s) {
    if (!MsChunkRead(MsEncodingBloated, cursor, end, 0)) return 0;
    const uint8_t* p = *cursor;
    if (!Fits(p, end, 26)) return 0;
    const uint32_t width = LeLoad32(p), height = LeLoad32(p + 4);
    const float radius = LoadF32(p + 8), angle = LoadF32(p + 12);
    const uint16_t color = LeLoad16(p + 16);
    const float ambient = LoadF32(p + 18), diffuse = LoadF32(p + 22);
    // A grid side of 0 leaves no blocks for the sections that follow.
    if (width == 0 || height == 0) return 0;
    // Multiplied in 64 bits: two 32-bit sides could wrap to a small product.
    if (uint64_t(width) * height > TerrainMaxSamples) return 0;
    if (width % 32 || height % 32) return 0;
    // The negated form also refuses NaN, here and for the angle, which must lie between 0 and a
    // quarter turn.
    if (!(radius >= 0.0f)) return 0;
    if (!(angle >= 0.0f) || angle > 1.5707964f) return 0;
    // The grid sections that must follow (heights, indices, two-bit grid, intensity) have to
    // fit before the layers are allocated for them.
    const uint64_t cells = uint64_t(width) * height;
    // For 64 x 64 samples this is 16384 + 4096 + 1024 + 4096 = 25600 bytes. Section headers are
    // not counted; the handlers check their own needs again.
    if (!Fits(p + 26, end, cells * 4 + cells + cells / 4 + cells)) return 0;
    CTerrain* t = TrnBuild(width, height, s->context.rect, s->context.loadFlags);
    // Stored at once, so that the import can destroy the terrain if a later section fails.
    s->terrain = t;
    t->update.activeRadius = radius;
    TrnSetViewRange(&t->update, radius);
    // Ambient and diffuse are kept at 0.01 or more.
    TrnTexSetAmbient(t, ambient < 0.01f ? 0.01f : ambient);
    TrnTexSetLightElevation(t, angle);
    TrnTexSetLightColor565(t, color);
    TrnTexSetDiffuse(t, diffuse < 0.01f ? 0.01f : diffuse);
    *cursor = p + 26;
    return 1;
}

template <typename T>
uint32_t ReadGrid(const uint8_t** cursor, const uint8_t* end, uint32_t tag, MapBlockGrid<T>* grid, CTerrain* t) {
    if (!MsChunkRead(MsEncodingBloated, cursor, end, tag)) return 0;
    // Blocks hold 32 x 32 samples and are stored in the same order as the grid's interior blocks,
    // so they are copied whole without rearranging.
    const uint64_t blockBytes = 1024u * sizeof(T);
    const uint64_t n = uint64_t(t->width) * t->height * sizeof(T);
    if (!Fits(*cursor, end, n)) return 0;
    const uint8_t* p = *cursor;
    for (uint32_t b = 0; b < grid->InteriorCount(); ++b, p += blockBytes)
        std::memcpy(grid->InteriorBlock(b), p, blockBytes);
    // Comes after all blocks are in place. The chunk bounds read one sample past the chunk and
    // depend on these edges.
    grid->FillEdges();
    *cursor = p;
    return 1;
}

uint32_t ReadHeights(const uint8_t** cursor, const uint8_t* end, ImportState* s) {
    if (!ReadGrid(cursor, end, 1, &s->terrain->map.heights, s->terrain)) return 0;
    // Bounds are not stored in the data, so they are worked out here from the new heights and
    // their edges.
    s->terrain->map.UpdateAllChunkBounds();
    return 1;
}

uint32_t ReadMaterials(const uint8_t** cursor, const uint8_t* end, ImportState* s) {
    return ReadGrid(cursor, end, 2, &s->terrain->map.materials, s->terrain);
}

// Reads a count byte and hands back a pointer to the bytes behind it. The pointer refers to the
// input data, so it is good only as long as that data is.
uint32_t ReadCounted(const uint8_t** cursor, const uint8_t* end, uint32_t tag, const uint8_t** bytes,
                     uint32_t* count) {
    if (!MsChunkRead(MsEncodingBloated, cursor, end, tag)) return 0;
    const uint8_t* p = *cursor;
    if (!Fits(p, end, 1)) return 0;
    *count = p[0];
    if (!Fits(p + 1, end, *count)) return 0;
    *bytes = p + 1;
    *cursor = p + 1 + *count;
    return 1;
}

uint32_t ReadMaterialBytes(const uint8_t** cursor, const uint8_t* end, ImportState* s) {
    const uint8_t* bytes = nullptr;
    uint32_t n = 0;
    if (!ReadCounted(cursor, end, 4, &bytes, &n)) return 0;
    s->terrain->map.SetMaterialBytes(n, bytes);
    return 1;
}

// The largest material index of the grid's samples.
uint32_t LargestMaterial(const CTerrain* t) {
    uint8_t top = 0;
    const MapBlockGrid<uint8_t>& g = t->map.materials;
    for (uint32_t b = 0; b < g.InteriorCount(); ++b) {
        const uint8_t* p = g.InteriorBlock(b);
        for (uint32_t k = 0; k < 1024; ++k)
            if (p[k] > top) top = p[k];
    }
    return top;
}

// Keeps the low 7 bits of each stored byte as a flag word. It runs after the material grid and the
// byte table, because the check below needs both.
uint32_t ReadMaterialFlags(const uint8_t** cursor, const uint8_t* end, ImportState* s) {
    const uint8_t* bytes = nullptr;
    uint32_t n = 0;
    if (!ReadCounted(cursor, end, 5, &bytes, &n)) return 0;
    uint32_t values[256];
    for (uint32_t k = 0; k < n; ++k) values[k] = bytes[k] & 0x7Fu;
    CTerrainMap& m = s->terrain->map;
    m.SetMaterialFlags(n, values);
    // Every lookup of a sample's material needs its index inside both tables.
    const uint32_t tables = m.materialBytes.Count() < n ? m.materialBytes.Count() : n;
    if (tables && LargestMaterial(s->terrain) >= tables) return 0;
    return 1;
}

uint32_t ReadTwoBit(const uint8_t** cursor, const uint8_t* end, ImportState* s) {
    if (!MsChunkRead(MsEncodingBloated, cursor, end, 3)) return 0;
    CTerrain* t = s->terrain;
    const uint64_t n = uint64_t(t->width) / 4 * t->height;
    if (!Fits(*cursor, end, n)) return 0;
    const uint8_t* p = *cursor;
    const uint32_t across = t->width / 32, down = t->height / 32, pitch = t->width / 4;
    uint8_t* dst = t->map.twoBit.bytes.Data();
    // Moves the two-bit grid from block order to plain rows. A block row of 32 samples is 8 bytes;
    // with width 64 the pitch is 16, so row 2 of the second block lands at byte 2 * 16 + 8 = 40.
    for (uint32_t by = 0; by < down; ++by)
        for (uint32_t bx = 0; bx < across; ++bx)
            for (uint32_t r = 0; r < 32; ++r, p += 8) std::memcpy(dst + (by * 32 + r) * pitch + bx * 8, p, 8);
    *cursor = p;
    return 1;
}

uint32_t ReadIntensity(const uint8_t** cursor, const uint8_t* end, ImportState* s) {
    return ReadGrid(cursor, end, 9, &s->terrain->map.intensity, s->terrain);
}

uint32_t ReadShadows(const uint8_t** cursor, const uint8_t* end, ImportState* s) {
    uint32_t length = 0;
    if (!MsChunkRead(MsEncodingBloated, cursor, end, 7, &length)) return 0;
    const uint8_t* p = *cursor;
    // Limits the table to its own section, so a wrong length inside it cannot reach into the next
    // one.
    const uint8_t* sectionEnd = p + length;
    if (!s->terrain->map.shadows.Read(&p, sectionEnd)) return 0;
    *cursor = sectionEnd;
    return 1;
}

uint32_t ReadSpecular(const uint8_t** cursor, const uint8_t* end, ImportState* s) {
    // Works on a copy, so that a missing section leaves the cursor on the tag that ReadEnd
    // expects.
    const uint8_t* p = *cursor;
    if (!MsChunkRead(MsEncodingBloated, &p, end, 3)) return 1; // absent: the cursor stays
    if (!Fits(p, end, 17)) return 0;
    // The first of the 17 bytes is passed over; four floats follow it.
    const float values[4] = {LoadF32(p + 1), LoadF32(p + 5), LoadF32(p + 9), LoadF32(p + 13)};
    TrnTexSetShiny(&s->terrain->tex, nullptr, values[3], values[2], values[0], values[1]);
    *cursor = p + 17;
    return 1;
}

uint32_t ReadEnd(const uint8_t** cursor, const uint8_t* end, ImportState*) {
    return MsChunkRead(MsEncodingBloated, cursor, end, 255);
}

// ReadMagic and ReadHeader must stay the first two entries, since the import loop lets exactly
// those run without a terrain.
const Handler kHandlers[] = {&ReadMagic,         &ReadHeader,   &ReadHeights,   &ReadMaterials,
                             &ReadMaterialBytes, &ReadMaterialFlags, &ReadTwoBit, &ReadIntensity,
                             &ReadShadows,       &ReadSpecular, &ReadEnd};
const float kWeights[] = {0.04f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.12f, 0.12f, 0.04f, 0.12f};
static_assert(sizeof kHandlers / sizeof kHandlers[0] == sizeof kWeights / sizeof kWeights[0], "one weight a section");

// Walks a list of zero-terminated names that ends with an empty name. With the specular flag set,
// the first name goes to the specular texture and the rest to the atlas: "a", "b", "c" gives "a"
// as specular and two atlas files.
uint32_t ApplyTextureList(CTerrain* t, const wchar_t* list) {
    const wchar_t* p = list;
    if ((t->loadFlags & TerrainFlagSpecularFirst) && *p) {
        // Passes the terrain's present specular numbers back along with the name, in the same
        // argument order as ReadSpecular.
        const float* v = t->tex.shiny;
        TrnTexSetShiny(&t->tex, p, v[3], v[2], v[0], v[1]);
        p += StrLenW(p) + 1;
    }
    Array<const wchar_t*> names;
    // Stores pointers into the caller's list, which has to outlive this call.
    for (; *p; p += StrLenW(p) + 1) names.Add(p);
    return TrnTexSetFiles(&t->tex, names.Data(), names.Count());
}

} // namespace

// Runs weighted steps so that they fill the active range exactly: each step gets its weight's
// share of the total, the last one whatever remains.
void TrnProgressStep(MsProgress* progress, float weight, float total, uint32_t last) {
    if (last) {
        const MsProgressRange active = progress->Active();
        const float span = active.to - active.from;
        // Rounding in the earlier shares would leave a gap or overlap, so the last step takes what
        // is left: at 0.9 of a range from 0 to 1 it gets about 0.1. An empty range gives 0 and
        // avoids the division.
        float share = span > 0.0f ? (active.to - progress->Current()) / span : 0.0f;
        if (share < 0.0f) share = 0.0f;
        if (share > 1.0f) share = 1.0f;
        progress->Push(share);
    } else {
        progress->Push(weight / total);
    }
}

// Returns a terrain that the caller owns, or null after logging. Each pass pushes a progress
// range, runs one handler and pops the range before looking at the result.
CTerrain* TerrainImport(const TrnImportContext& context, const uint8_t* data, uint32_t size, const wchar_t* textures,
                        MsProgress* progress) {
    ED_ASSERT(size != 0 && data != nullptr && textures != nullptr && progress != nullptr, kSource, 220);
    ImportState state{context, nullptr};
    const uint8_t* cursor = data;
    const uint8_t* end = data + size;
    float total = 0.0f;
    // The sum is 1.04, so the division by total is what makes the shares fit the range.
    for (float w : kWeights) total += w;
    const uint32_t count = sizeof kHandlers / sizeof kHandlers[0];
    for (uint32_t i = 0; i < count; ++i) {
        TrnProgressStep(progress, kWeights[i], total, i + 1 == count);
        // Sections after the header need the terrain it made.
        const uint32_t ok = (i < 2 || state.terrain) && kHandlers[i](&cursor, end, &state);
        progress->Pop();
        if (!ok) {
            // A failure in the first section, or in a refused header, comes here with no terrain
            // yet.
            if (state.terrain) TerrainDestroy(state.terrain);
            LogPrintfA(LogProblem, "Terrain: Failed to import data.");
            return nullptr;
        }
        progress->Report(0);
    }
    // More textures than the atlas holds fail the import.
    if (!ApplyTextureList(state.terrain, textures)) {
        TerrainDestroy(state.terrain);
        LogPrintfA(LogProblem, "Terrain: Failed to import data.");
        return nullptr;
    }
    // The caller takes over the terrain and releases it with TerrainDestroy.
    return state.terrain;
}

} // namespace ITerrain
