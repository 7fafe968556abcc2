// Cpt: digests over pieces, RC4 and the key derivation.
#include "Base/crypt/Cpt.h"

#include "Base/crypt/CptSha.h"
#include "Ed/EdError.h"

namespace {
const char kSource[] = "Cpt";
// n must be 1 to 31, as 0 would shift right by 32; the callers here use 5 and 30.
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
} // namespace

// All pieces feed one running context, so their boundaries do not affect the digest: "ab" then "c"
// hashes like "abc". The caller's buffer must hold 20 or 32 bytes, depending on the algorithm.
void CptHash(uint32_t algorithm, void* out, uint32_t count, const uint32_t* lengths,
             const void* const* pieces) {
    ED_ASSERT(algorithm == kCptSha1 || algorithm == kCptSha256, kSource, __LINE__);
    ED_ASSERT(out != nullptr, kSource, __LINE__);
    ED_ASSERT(count == 0 || (lengths && pieces), kSource, __LINE__);
    if (algorithm == kCptSha1) {
        CptSha1Ctx ctx;
        CptSha1Init(&ctx);
        for (uint32_t k = 0; k < count; ++k) {
            ED_ASSERT(lengths[k] == 0 || pieces[k], kSource, __LINE__);
            CptSha1Update(&ctx, pieces[k], lengths[k]);
        }
        CptSha1Final(&ctx, static_cast<uint8_t*>(out));
    } else {
        CptSha256Ctx ctx;
        CptSha256Init(&ctx);
        for (uint32_t k = 0; k < count; ++k) {
            ED_ASSERT(lengths[k] == 0 || pieces[k], kSource, __LINE__);
            CptSha256Update(&ctx, pieces[k], lengths[k]);
        }
        CptSha256Final(&ctx, static_cast<uint8_t*>(out));
    }
}

void CptHashBuffer(uint32_t algorithm, void* out, uint32_t length, const void* data) {
    // The addresses of the two parameters serve as arrays of one element.
    CptHash(algorithm, out, 1, &length, &data);
}

void CptRc4Init(CptRc4* rc4, uint32_t keyLength, const void* key) {
    ED_ASSERT(keyLength != 0 && key != nullptr, kSource, __LINE__);
    const uint8_t* k = static_cast<const uint8_t*>(key);
    for (uint32_t n = 0; n < 256; ++n) rc4->s[n] = uint8_t(n);
    uint8_t j = 0;
    for (uint32_t n = 0; n < 256; ++n) {
        // A key shorter than 256 bytes repeats, and bytes beyond the first 256 have no effect. The
        // cast to 8 bits keeps j a valid table index.
        j = uint8_t(j + rc4->s[n] + k[n % keyLength]);
        uint8_t t = rc4->s[n];
        rc4->s[n] = rc4->s[j];
        rc4->s[j] = t;
    }
    rc4->i = 0;
    rc4->j = 0;
}

// The positions are loaded from the state and stored back at the end, so splitting data over
// several calls gives the same bytes as one call.
void CptRc4Process(CptRc4* rc4, void* out, const void* in, uint32_t length) {
    uint8_t i = uint8_t(rc4->i), j = uint8_t(rc4->j);
    uint8_t* s = rc4->s;
    const uint8_t* src = static_cast<const uint8_t*>(in);
    uint8_t* dst = static_cast<uint8_t*>(out);
    for (uint32_t n = 0; n < length; ++n) {
        i = uint8_t(i + 1);
        uint8_t si = s[i];
        j = uint8_t(j + si);
        uint8_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        // The swap does not change the sum si + sj, so the saved values can be used. Reading
        // src[n] before writing dst[n] is what lets out equal in.
        dst[n] = src[n] ^ s[uint8_t(si + sj)];
    }
    rc4->i = i;
    rc4->j = j;
}

void CptDeriveKeyBytes(uint32_t algorithm, uint32_t length, const void* material, uint8_t out[20]) {
    ED_ASSERT(algorithm == kCptRc4, kSource, __LINE__);
    ED_ASSERT(length != 0 && material != nullptr, kSource, __LINE__);
    const uint8_t* m = static_cast<const uint8_t*>(material);
    uint8_t q[20];
    // Material under 20 bytes is repeated to fill q; longer material is folded in by XOR, so byte
    // 20 lands on q[0] and byte 39 on q[19].
    for (uint32_t k = 0; k < 20; ++k) q[k] = m[k % length];
    for (uint32_t k = 20; k < length; ++k) q[k % 20] ^= m[k];
    uint32_t w[5];
    for (int k = 0; k < 5; ++k)
        w[k] = uint32_t(q[4 * k]) | (uint32_t(q[4 * k + 1]) << 8) | (uint32_t(q[4 * k + 2]) << 16) |
               (uint32_t(q[4 * k + 3]) << 24);
    // Rounds 0 to 4 of the SHA-1 compression function over the standard initial state.
    uint32_t a = kCptSha1Init[0], b = kCptSha1Init[1], c = kCptSha1Init[2], d = kCptSha1Init[3],
             e = kCptSha1Init[4];
    for (int t = 0; t < 5; ++t) {
        uint32_t tmp = Rol(a, 5) + ((b & c) | (~b & d)) + e + 0x5A827999u + w[t];
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = tmp;
    }
    // The input words are added here, where SHA-1 would add its initial state.
    const uint32_t r[5] = {w[0] + a, w[1] + b, w[2] + c, w[3] + d, w[4] + e};
    for (int k = 0; k < 5; ++k)
        for (int by = 0; by < 4; ++by) out[4 * k + by] = uint8_t(r[k] >> (8 * by));
}
