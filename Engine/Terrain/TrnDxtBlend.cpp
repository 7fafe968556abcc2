// Compressed block blending and reduction; see TrnDxtBlend.h.
#include "Engine/Terrain/TrnDxtBlend.h"

#include "Ed/EdError.h"
#include "Engine/Terrain/TrnTest.h"

#include <cstring>

namespace {

const char kSource[] = "TrnDxtBlend";

// Largest key Encode can form from 5-6-5 channels. It sizes the reciprocal table, so a channel
// wider than 5, 6 and 5 bits would break the indexing.
constexpr uint32_t kMaxKey = 3 * 31 + 5 * 63 + 31; // 439
// Fixed-point 3 / range (16 fraction bits) by key range; entry 0 unused.
uint32_t s_reciprocal[kMaxKey + 1];
bool s_built = false;

constexpr uint64_t kOpaque = ~uint64_t(0);

// The loads and stores go byte by byte, low byte first, so blocks need no alignment and the host's
// byte order does not matter.
inline uint16_t Load16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Load32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline uint64_t Load64(const uint8_t* p) { return uint64_t(Load32(p)) | uint64_t(Load32(p + 4)) << 32; }
inline void Store16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
inline void Store32(uint8_t* p, uint32_t v) { Store16(p, v), Store16(p + 2, v >> 16); }

struct Rgb {
    uint32_t r, g, b;
};
inline Rgb Split(uint32_t c) { return {c >> 11, (c >> 5) & 63u, c & 31u}; }
// Nothing is masked here: green above 63 would spill into red, so callers must pass channels
// already in range.
inline uint16_t Pack(const Rgb& c) { return uint16_t(c.r << 11 | c.g << 5 | c.b); }

void Decode(const uint8_t block[8], Rgb out[16]) {
    const Rgb a = Split(Load16(block)), b = Split(Load16(block + 2));
    // Adding 1 before the division rounds the thirds to nearest: 31 and 0 give (62 + 1) / 3 = 21
    // and (31 + 1) / 3 = 10. The endpoints are not compared, so codes 2 and 3 are mixes whichever
    // is larger.
    const Rgb palette[4] = {a, b, {(2 * a.r + b.r + 1) / 3, (2 * a.g + b.g + 1) / 3, (2 * a.b + b.b + 1) / 3},
                            {(a.r + 2 * b.r + 1) / 3, (a.g + 2 * b.g + 1) / 3, (a.b + 2 * b.b + 1) / 3}};
    const uint32_t codes = Load32(block + 4);
    for (uint32_t t = 0; t < 16; ++t) out[t] = palette[(codes >> (2 * t)) & 3u];
}

// Takes the texels with the smallest and largest key as endpoints and places the others between
// them by key alone. Different colours can share a key, such as red 2 and green 1 with blue 1
// (both 6); if all sixteen do, they all become the colour of texel 0.
void Encode(const Rgb c[16], uint8_t out[8]) {
    uint32_t key[16];
    uint32_t lo = 0, hi = 0;
    for (uint32_t t = 0; t < 16; ++t) {
        key[t] = 3 * c[t].r + 5 * c[t].g + c[t].b;
        if (key[t] < key[lo]) lo = t;
        if (key[t] >= key[hi]) hi = t;
    }
    uint32_t base = key[lo], range = key[hi] - base;
    if (base > kMaxKey) base = 0;
    if (range > kMaxKey) range = 0;
    const uint16_t low = Pack(c[lo]), high = Pack(c[hi]);
    // Step 0 lies at the smallest-key colour, step 3 at the largest.
    static const uint8_t kHighFirst[4] = {1, 3, 2, 0}, kLowFirst[4] = {0, 2, 3, 1};
    // The numerically larger endpoint is stored first, which DXT1 needs for four-colour mode. Key
    // order can differ from packed order: red 1 has key 3 and packs to 2048, green 1 has key 5 and
    // packs to 32. The map therefore turns steps into codes for either order.
    const uint8_t* map = high > low ? kHighFirst : kLowFirst;
    uint32_t codes = 0;
    if (range) {
        const uint32_t r = s_reciprocal[range];
        for (uint32_t t = 0; t < 16; ++t) {
            const uint32_t d = key[t] >= base ? key[t] - base : 0;
            // Rounds 3 x d / range to nearest without dividing. With range 100, r is 1966, so d =
            // 60 gives (117960 + 32768) >> 16 = 2 and d = 40 gives 1.
            uint32_t step = (d * r + 0x8000u) >> 16;
            if (step > 3) step = 3;
            codes |= uint32_t(map[step]) << (2 * t);
        }
    } else {
        for (uint32_t t = 0; t < 16; ++t) codes |= uint32_t(map[0]) << (2 * t);
    }
    Store16(out, high > low ? high : low);
    Store16(out + 2, high > low ? low : high);
    Store32(out + 4, codes);
}

// With an unbuilt table every reciprocal is 0, and Encode would put all texels at step 0.
void CheckBuilt() { ED_ASSERT(s_built, kSource, 10); }

} // namespace

void DxtEncodeTablesBuild() {
    s_reciprocal[0] = 0;
    // Adding a / 2 rounds to nearest: a = 7 gives 196611 / 7 = 28087, where plain truncation would
    // give 28086.
    for (uint32_t a = 1; a <= kMaxKey; ++a) s_reciprocal[a] = (3u * 65536u + a / 2) / a;
    s_built = true;
}

// Needs no built tables, as only encoding uses the reciprocals.
void DxtDecodeColors(const uint8_t block[8], uint16_t colors[16]) {
    Rgb c[16];
    Decode(block, c);
    for (uint32_t t = 0; t < 16; ++t) colors[t] = Pack(c[t]);
}

void DxtEncodeColors(const uint16_t colors[16], uint8_t out[8]) {
    CheckBuilt();
    Rgb c[16];
    for (uint32_t t = 0; t < 16; ++t) c[t] = Split(colors[t]);
    Encode(c, out);
}

namespace {

// Mixes the records (first the base) into one block.
void BlendRecords(const uint8_t* const* records, uint32_t count, uint8_t out[8]) {
    Rgb cur[16], layer[16];
    // The base counts as opaque: its weights are skipped, not read.
    Decode(records[0] + 8, cur);
    for (uint32_t i = 1; i < count; ++i) {
        const uint8_t* rec = records[i];
        const uint64_t weights = Load64(rec);
        if (!weights) continue;
        Decode(rec + 8, layer);
        for (uint32_t t = 0; t < 16; ++t) {
            const uint32_t w = uint32_t((weights >> (4 * t)) & 15u);
            if (w == 0) continue;
            if (w == 15) { // exact: ((255 x v) x 258) >> 16 == v for every 5- or 6-bit v
                cur[t] = layer[t];
                continue;
            }
            // 17 x w stretches 0..15 to 0..255, and x 258 >> 16 stands in for a division by 255.
            // Weight 8 of 31 over 0 gives (136 x 31 x 258) >> 16 = 16. As a + b is 255, mixing two
            // equal values returns that value.
            const uint32_t a = 17 * w, b = 255 - a;
            cur[t].r = ((a * layer[t].r + b * cur[t].r) * 258) >> 16;
            cur[t].g = ((a * layer[t].g + b * cur[t].g) * 258) >> 16;
            cur[t].b = ((a * layer[t].b + b * cur[t].b) * 258) >> 16;
        }
    }
    Encode(cur, out);
}

} // namespace

void DxtLayersBlend(const uint8_t* first, const uint8_t* end, uint8_t out[8]) {
    CheckBuilt();
    ED_ASSERT(first != nullptr && end > first, kSource, 20);
    const uint8_t* records[16];
    uint32_t n = 0;
    // The span must be a multiple of 16 bytes, since a shorter remainder would still be taken as a
    // full record. A lone base is decoded and encoded again, not copied.
    for (const uint8_t* rec = first; rec < end; rec += 16) {
        ED_ASSERT(n < 16, kSource, 21);
        records[n++] = rec;
    }
    BlendRecords(records, n, out);
}

// A layer that hides all below it, or is alone in having weight, is copied bit for bit, which
// avoids the loss of a new encoding. The bottom record's weights are never read.
void DxtLayersCombine(const uint8_t* bottom, const uint8_t* middle, const uint8_t* top, uint8_t out[8]) {
    CheckBuilt();
    ED_ASSERT(bottom != nullptr && middle != nullptr && top != nullptr, kSource, 30);
    const uint64_t wt = Load64(top), wm = Load64(middle);
    if (wt == kOpaque) {
        std::memcpy(out, top + 8, 8);
    } else if (wt) {
        const uint8_t* three[3] = {bottom, middle, top};
        // An opaque middle hides the bottom, so it serves as the base itself.
        if (wm == kOpaque)
            BlendRecords(three + 1, 2, out);
        else
            BlendRecords(three, 3, out);
    } else if (wm == kOpaque) {
        std::memcpy(out, middle + 8, 8);
    } else if (wm) {
        const uint8_t* two[2] = {bottom, middle};
        BlendRecords(two, 2, out);
    } else {
        std::memcpy(out, bottom + 8, 8);
    }
}

void DxtBlockReduce(const uint8_t* topLeft, uint32_t below, uint8_t out[8]) {
    CheckBuilt();
    ED_ASSERT(topLeft != nullptr, kSource, 40);
    // Bit 0 of q picks the column and bit 1 the row. All four blocks are decoded before out is
    // written, so out may be one of them.
    const uint8_t* src[4] = {topLeft, topLeft + 8, topLeft + 8 * below, topLeft + 8 * below + 8};
    Rgb result[16];
    for (uint32_t q = 0; q < 4; ++q) {
        Rgb c[16];
        Decode(src[q], c);
        const uint32_t ox = 2 * (q & 1), oy = 2 * (q >> 1);
        for (uint32_t gy = 0; gy < 2; ++gy)
            for (uint32_t gx = 0; gx < 2; ++gx) {
                // Texel t is the upper left of a 2 x 2 square. For q = 3, gx = gy = 1, texels 10,
                // 11, 14 and 15 are averaged, rounding down, into result 15.
                const uint32_t t = 8 * gy + 2 * gx;
                const Rgb &a = c[t], &b = c[t + 1], &d = c[t + 4], &e = c[t + 5];
                result[(oy + gy) * 4 + ox + gx] = {(a.r + b.r + d.r + e.r) / 4, (a.g + b.g + d.g + e.g) / 4,
                                                   (a.b + b.b + d.b + e.b) / 4};
            }
    }
    Encode(result, out);
}
