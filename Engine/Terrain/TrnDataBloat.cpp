/*
 * Rewrites a terrain chunk from its compact stripped encoding into the bloated one that the import
 * reads. A table of handlers runs in the fixed section order; each takes input at the cursor,
 * appends its section to the output and returns 0 to stop. The header handler must run early,
 * since it stores the grid size and light angle that later handlers use. Intensity has no stored
 * input and is computed from the heights already expanded, and missing shadows are written as an
 * empty table.
 */
#include "Base/rtl/LeBytes.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnBitStore.h"
#include "Engine/Terrain/TrnCodecHeight.h"

#include <cmath>
#include <cstring>

namespace ITerrain {

namespace {

const char kSource[] = "TrnDataBloat";

struct ExpandState {
    TrnRect rect;
    uint32_t width;
    uint32_t height;
    float angle;
    uint32_t heightsAt; // offset of the heights payload in the output
};

using Handler = uint32_t (*)(const uint8_t** cursor, const uint8_t* end, Array<uint8_t>* out, ExpandState* s);

// The order of the tests matters: a negative distance turned into an unsigned number would look
// huge.
bool Fits(const uint8_t* p, const uint8_t* end, uint64_t n) { return p <= end && uint64_t(end - p) >= n; }

// Writes the bytes low first by shifting, so the output is the same on any host.
void PutU32(Array<uint8_t>* out, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    MsChunkAppend(out, b, 4);
}
void PutF32(Array<uint8_t>* out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(out, v);
}

uint32_t Magic(const uint8_t** cursor, const uint8_t* end, Array<uint8_t>* out, ExpandState*) {
    const uint8_t* p = *cursor;
    if (!Fits(p, end, 4) || LeLoad32(p) != TerrainMagic) return 0;
    if (!Fits(p + 4, end, 4) || LeLoad32(p + 4) != TerrainVersion) return 0;
    PutU32(out, TerrainMagic);
    PutU32(out, TerrainVersion);
    *cursor = p + 8;
    return 1;
}

// Unpacks 9 stored bytes into the 26-byte header section and records the grid size and angle for
// later handlers.
uint32_t Header(const uint8_t** cursor, const uint8_t* end, Array<uint8_t>* out, ExpandState* s) {
    if (!MsChunkRead(MsEncodingStripped, cursor, end, 0)) return 0;
    const uint8_t* p = *cursor;
    if (!Fits(p, end, 9)) return 0;
    const uint32_t word = LeLoad32(p);
    // Bits 6-7 must be 2 and bits 8-15 must be 96, the sample spacing; other layouts are refused.
    if (((word >> 6) & 3u) != 2 || ((word >> 8) & 0xFFu) != 96) return 0;
    // The top two bytes hold the sides in chunks, less one. The word 0x03016085 gives width 128,
    // height 64 and, from its low six bits, a radius of 5 chunks.
    const uint32_t width = ((word >> 24) + 1) * 32, height = (((word >> 16) & 0xFFu) + 1) * 32;
    const float radius = float(word & 63u) * TerrainChunkUnits;
    // One step is about 0.00618 radians, so a byte of 127 gives about 0.785, or 45 degrees.
    const float angle = float(p[4]) * 282.74335f * 0.000021872265f;
    const uint16_t color = LeLoad16(p + 5);
    // The factor is 2/255, so a byte of 255 means 2.0.
    const float ambient = float(p[7]) * 0.0078431377f, diffuse = float(p[8]) * 0.0078431377f;
    // A grid the import would refuse is not expanded either.
    if (uint64_t(width) * height > TerrainMaxSamples) return 0;
    // The map rectangle must be exactly the stored grid.
    const float mapW = s->rect.right - s->rect.left, mapH = s->rect.top - s->rect.bottom;
    // Exact comparison works because such multiples of 96 are whole numbers that a float holds
    // exactly.
    if (mapW != float(width) * 96.0f || mapH != float(height) * 96.0f) {
        LogPrintfA(LogProblem, "Terrain: stored grid %u x %u does not match the map rectangle %g x %g.", width,
                   height, double(mapW), double(mapH));
        return 0;
    }
    // Five 4-byte numbers before the colour's 2 bytes would not fit the count; it is four before
    // and two after: 16 + 2 + 8 = 26.
    MsChunkWrite(MsEncodingBloated, 0, 26, nullptr, out);
    PutU32(out, width);
    PutU32(out, height);
    PutF32(out, radius);
    PutF32(out, angle);
    const uint8_t c[2] = {uint8_t(color), uint8_t(color >> 8)};
    MsChunkAppend(out, c, 2);
    PutF32(out, ambient);
    PutF32(out, diffuse);
    s->width = width;
    s->height = height;
    s->angle = angle;
    *cursor = p + 9;
    return 1;
}

uint32_t Heights(const uint8_t** cursor, const uint8_t* end, Array<uint8_t>* out, ExpandState* s) {
    if (!MsChunkRead(MsEncodingStripped, cursor, end, 1)) return 0;
    MsChunkWrite(MsEncodingBloated, 1, s->width * s->height * 4, nullptr, out);
    // Taken after the section header so that it marks the first height. It is an offset because
    // later appends may move the output's memory.
    s->heightsAt = out->Count();
    return HeightSectionDecode({s->width, s->height}, cursor, end, out);
}

// Carries a section of n bytes over unchanged. The stripped form has no length to rely on, so n
// comes from the grid size or is fixed.
uint32_t CopyBytes(const uint8_t** cursor, const uint8_t* end, Array<uint8_t>* out, uint32_t tag, uint32_t n) {
    if (!MsChunkRead(MsEncodingStripped, cursor, end, tag)) return 0;
    if (!Fits(*cursor, end, n)) return 0;
    MsChunkWrite(MsEncodingBloated, tag, n, nullptr, out);
    MsChunkAppend(out, *cursor, n);
    *cursor += n;
    return 1;
}

uint32_t Materials(const uint8_t** cursor, const uint8_t* end, Array<uint8_t>* out, ExpandState* s) {
    return CopyBytes(cursor, end, out, 2, s->width * s->height);
}

// Unpacks a byte table: an 8-bit count, a 3-bit width, then count values of that width. With at
// most 7 bits, values stay below 128.
uint32_t ByteTable(const uint8_t** cursor, const uint8_t* end, Array<uint8_t>* out, uint32_t tag) {
    if (!MsChunkRead(MsEncodingStripped, cursor, end, tag)) return 0;
    const uint8_t* p = *cursor;
    if (!Fits(p, end, 1)) return 0;
    TrnBitReader reader;
    reader.Init(p, end);
    const uint32_t n = reader.Read(8);
    uint8_t values[256];
    uint32_t used = 1;
    if (n) {
        const uint32_t b = reader.Read(3);
        // The 11 bits of count and width plus the values, rounded up to bytes: 5 values of 3 bits
        // make 26 bits, so 4 bytes.
        used = (11 + n * b + 7) / 8;
        if (!Fits(p, end, used)) return 0;
        // Width 0 means that all values are 0 and no bits follow.
        for (uint32_t k = 0; k < n; ++k) values[k] = b ? uint8_t(reader.Read(b)) : 0;
    }
    // An empty table still gets its section (count 0), so that the expanded chunk is complete.
    MsChunkWrite(MsEncodingBloated, tag, n + 1, nullptr, out);
    out->Add(uint8_t(n));
    if (n) MsChunkAppend(out, values, n);
    *cursor = p + used;
    return 1;
}

uint32_t MaterialBytes(const uint8_t** cursor, const uint8_t* end, Array<uint8_t>* out, ExpandState*) {
    return ByteTable(cursor, end, out, 4);
}
uint32_t MaterialFlags(const uint8_t** cursor, const uint8_t* end, Array<uint8_t>* out, ExpandState*) {
    return ByteTable(cursor, end, out, 5);
}
uint32_t TwoBit(const uint8_t** cursor, const uint8_t* end, Array<uint8_t>* out, ExpandState* s) {
    return CopyBytes(cursor, end, out, 3, s->width / 4 * s->height);
}

// Computes the light intensity from the heights just expanded; the input cursor stays put.
uint32_t Intensity(const uint8_t**, const uint8_t*, Array<uint8_t>* out, ExpandState* s) {
    const uint32_t w = s->width, h = s->height;
    Array<float> grid;
    grid.Grow(w * h, w * h);
    // Points into the output, so the heights have to be copied out before the next write can move
    // that memory.
    const uint8_t* blocks = out->Data() + s->heightsAt;
    const uint32_t across = w / 32;
    for (uint32_t by = 0; by < h / 32; ++by)
        for (uint32_t bx = 0; bx < across; ++bx) {
            const uint8_t* block = blocks + (uint64_t(by) * across + bx) * 4096u;
            // Turns block order into row order, 32 floats at a time. In a grid 128 wide, row 3 of
            // block (2, 1) lands at sample 35 * 128 + 64 = 4544.
            for (uint32_t r = 0; r < 32; ++r)
                std::memcpy(grid.Data() + uint64_t(by * 32 + r) * w + bx * 32, block + r * 128, 128);
        }
    MsChunkWrite(MsEncodingBloated, 9, w * h, nullptr, out);
    TrnTexIntensity(w, h, {std::cos(s->angle), 0.0f, std::sin(s->angle)}, grid.Data(), out);
    return 1;
}

// The shadow section is optional in the stripped data but always written. Without it the freshly
// constructed table supplies zero lengths and cleared cell masks.
uint32_t Shadows(const uint8_t** cursor, const uint8_t* end, Array<uint8_t>* out, ExpandState* s) {
    ChunkShadowTable table;
    table.Construct(s->width / 32, s->height / 32);
    if (*cursor < end && **cursor == 7) {
        const uint8_t* p = *cursor + 1;
        if (!table.Read(&p, end)) return 0;
        *cursor = p;
    }
    uint32_t lengthAt = 0;
    // The size is unknown until the table is written, so the length's position is kept for
    // MsChunkEnd.
    MsChunkWrite(MsEncodingBloated, 7, 0, &lengthAt, out);
    table.Write(out);
    MsChunkEnd(MsEncodingBloated, lengthAt, out);
    return 1;
}

uint32_t Specular(const uint8_t** cursor, const uint8_t* end, Array<uint8_t>* out, ExpandState*) {
    // Tag 3 also marks the two-bit grid; position tells them apart, as that section was consumed
    // earlier.
    if (*cursor >= end || **cursor != 3) return 1;
    return CopyBytes(cursor, end, out, 3, 17);
}

uint32_t End(const uint8_t** cursor, const uint8_t* end, Array<uint8_t>* out, ExpandState*) {
    if (!MsChunkRead(MsEncodingStripped, cursor, end, 255)) return 0;
    MsChunkWrite(MsEncodingBloated, 255, 0, nullptr, out);
    return 1;
}

// The order is the section order of both encodings, and the weights below go by the same index.
const Handler kHandlers[] = {&Magic, &Header, &Heights, &Materials, &MaterialBytes, &MaterialFlags,
                             &TwoBit, &Intensity, &Shadows, &Specular, &End};
const float kWeights[] = {0.04f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.04f, 0.04f};
static_assert(sizeof kHandlers / sizeof kHandlers[0] == sizeof kWeights / sizeof kWeights[0], "one weight a section");

} // namespace

// Runs all handlers over the data and returns 1 when they all succeed. On failure, sections
// appended so far stay in out. Null or empty data fails at the first step.
uint32_t TerrainExpand(const TrnRect& rect, const uint8_t* data, uint32_t size, MsProgress* progress,
                       Array<uint8_t>* out) {
    ED_ASSERT((size == 0 || data != nullptr) && out != nullptr && progress != nullptr, kSource, 200);
    ExpandState state{rect, 0, 0, 0.0f, 0};
    const uint8_t* cursor = data;
    const uint8_t* end = data + size;
    float total = 0.0f;
    // The weights add up to 0.92, so shares are taken of this sum and not of 1.
    for (float w : kWeights) total += w;
    const uint32_t count = sizeof kHandlers / sizeof kHandlers[0];
    for (uint32_t i = 0; i < count; ++i) {
        TrnProgressStep(progress, kWeights[i], total, i + 1 == count);
        const uint32_t ok = data != nullptr && kHandlers[i](&cursor, end, out, &state);
        // Popped before the result is tested, so a failure leaves no range behind on the progress
        // stack.
        progress->Pop();
        if (!ok) return 0;
        progress->Report(0);
    }
    return 1;
}

} // namespace ITerrain
