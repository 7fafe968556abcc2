// Cpt: SHA-1 and SHA-256 of FIPS 180-4. SHA-1's result keeps the state words in the
// machine's order (each word least significant byte first); SHA-256's is the standard one.
#include "Base/crypt/CptSha.h"

#include <cstring>

namespace {

// Hashes a byte stream with SHA-1 or SHA-256 in 64-byte blocks. Init loads the starting state,
// Update compresses full blocks and keeps the remainder in the context, and Final pads, compresses
// the last block or two and writes out the state words. Both hashes share the buffering and
// padding templates, which take the block function as a template argument. A context must go
// through Init again before it hashes another message, because Final leaves the finished state in
// it.
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t Ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Assembling the word from single bytes works for unaligned input and on either byte order: 01 02
// 03 04 gives 0x01020304.
inline uint32_t LoadBe(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void Sha1Block(uint32_t h[5], const uint8_t* p) {
    uint32_t w[16];
    for (int k = 0; k < 16; ++k) w[k] = LoadBe(p + 4 * k);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
// The 80-word schedule runs in a ring of 16 words: modulo 16, t + 13, t + 8 and t + 2 are t - 3, t
// - 8 and t - 14, and slot t still holds word t - 16. For t = 16 it mixes w[13], w[8], w[2] and
// w[0] and overwrites w[0]. The macro stores its result, so each step must expand it exactly once
// and in order of t.
#define SHA1_W(t) (w[(t) & 15] = Rol(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
#define SHA1_STEP(f, k, wt)                                  \
    do {                                                     \
        uint32_t tmp = Rol(a, 5) + (f) + e + (k) + (wt);     \
        e = d; d = c; c = Rol(b, 30); b = a; a = tmp;        \
    } while (0)
    // One t runs through all five loops, since the schedule index must not restart when the round
    // function changes.
    int t = 0;
    for (; t < 16; ++t) SHA1_STEP((b & c) | (~b & d), 0x5A827999u, w[t]);
    for (; t < 20; ++t) SHA1_STEP((b & c) | (~b & d), 0x5A827999u, SHA1_W(t));
    for (; t < 40; ++t) SHA1_STEP(b ^ c ^ d, 0x6ED9EBA1u, SHA1_W(t));
    for (; t < 60; ++t) SHA1_STEP((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, SHA1_W(t));
    for (; t < 80; ++t) SHA1_STEP(b ^ c ^ d, 0xCA62C1D6u, SHA1_W(t));
#undef SHA1_STEP
#undef SHA1_W
    // The incoming state is added back in, which chains this block to the ones before it.
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e;
}

// Indexed by round number in Sha256Block, so the order of the entries matters as much as their
// values.
const uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

void Sha256Block(uint32_t h[8], const uint8_t* p) {
    uint32_t w[64];
    for (int k = 0; k < 16; ++k) w[k] = LoadBe(p + 4 * k);
    for (int k = 16; k < 64; ++k) {
        // The last term is a plain shift, not a rotation; the same holds for s1.
        uint32_t s0 = Ror(w[k - 15], 7) ^ Ror(w[k - 15], 18) ^ (w[k - 15] >> 3);
        uint32_t s1 = Ror(w[k - 2], 17) ^ Ror(w[k - 2], 19) ^ (w[k - 2] >> 10);
        w[k] = w[k - 16] + s0 + w[k - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int k = 0; k < 64; ++k) {
        uint32_t t1 = hh + (Ror(e, 6) ^ Ror(e, 11) ^ Ror(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[k] + w[k];
        uint32_t t2 = (Ror(a, 2) ^ Ror(a, 13) ^ Ror(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The assignments run from the last variable to the first so that each reads its
        // neighbour's old value; e must take d before d is overwritten.
        hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
}

// Shared buffering of 64-byte blocks.
template <class Ctx, void (*Block)(uint32_t*, const uint8_t*)>
void Update(Ctx* ctx, const void* data, size_t length) {
    // Between calls fill stays below 64, so a full block never waits in the buffer. With fill at
    // 60 and 100 new bytes, 4 complete the buffered block, 64 are compressed straight from the
    // input and 32 are stored.
    const uint8_t* p = static_cast<const uint8_t*>(data);
    ctx->bytes += length;
    if (ctx->fill) {
        size_t take = 64 - ctx->fill;
        if (take > length) take = length;
        std::memcpy(ctx->block + ctx->fill, p, take);
        ctx->fill += uint32_t(take);
        p += take;
        length -= take;
        // The input is used up here, and the block must wait for more data.
        if (ctx->fill < 64) return;
        Block(ctx->h, ctx->block);
        ctx->fill = 0;
    }
    for (; length >= 64; p += 64, length -= 64) Block(ctx->h, p);
    if (length) {
        std::memcpy(ctx->block, p, length);
        ctx->fill = uint32_t(length);
    }
}

// Appends 0x80, zeros and the 64-bit big-endian bit count.
template <class Ctx, void (*Block)(uint32_t*, const uint8_t*)>
void Pad(Ctx* ctx) {
    // Padding is written straight into the block and not through Update, so bytes still counts
    // message bytes only.
    uint64_t bits = ctx->bytes * 8;
    ctx->block[ctx->fill++] = 0x80;
    // The length needs the last 8 bytes. A 55-byte message reaches fill 56 with its marker and
    // fits one block; a 56-byte message reaches 57, so this block is zero-filled and the length
    // goes into a second one.
    if (ctx->fill > 56) {
        std::memset(ctx->block + ctx->fill, 0, 64 - ctx->fill);
        Block(ctx->h, ctx->block);
        ctx->fill = 0;
    }
    std::memset(ctx->block + ctx->fill, 0, 56 - ctx->fill);
    for (int k = 0; k < 8; ++k) ctx->block[56 + k] = uint8_t(bits >> (56 - 8 * k));
    Block(ctx->h, ctx->block);
    ctx->fill = 0;
}

} // namespace

// The extern declaration in the header gives this constant external linkage, so other sources can
// start from the same state.
const uint32_t kCptSha1Init[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

void CptSha1Init(CptSha1Ctx* ctx) {
    std::memcpy(ctx->h, kCptSha1Init, sizeof ctx->h);
    ctx->bytes = 0;
    ctx->fill = 0;
}

void CptSha1Update(CptSha1Ctx* ctx, const void* data, size_t length) {
    Update<CptSha1Ctx, Sha1Block>(ctx, data, length);
}

void CptSha1Final(CptSha1Ctx* ctx, uint8_t out[20]) {
    Pad<CptSha1Ctx, Sha1Block>(ctx);
    // The low byte goes first, so a state word 0x67452301 is written as 01 23 45 67, the reverse
    // of the usual digest order within each word.
    for (int k = 0; k < 5; ++k)
        for (int b = 0; b < 4; ++b) out[4 * k + b] = uint8_t(ctx->h[k] >> (8 * b));
}

void CptSha256Init(CptSha256Ctx* ctx) {
    static const uint32_t init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(ctx->h, init, sizeof ctx->h);
    ctx->bytes = 0;
    ctx->fill = 0;
}

void CptSha256Update(CptSha256Ctx* ctx, const void* data, size_t length) {
    Update<CptSha256Ctx, Sha256Block>(ctx, data, length);
}

void CptSha256Final(CptSha256Ctx* ctx, uint8_t out[32]) {
    Pad<CptSha256Ctx, Sha256Block>(ctx);
    for (int k = 0; k < 8; ++k)
        for (int b = 0; b < 4; ++b) out[4 * k + b] = uint8_t(ctx->h[k] >> (24 - 8 * b));
}
