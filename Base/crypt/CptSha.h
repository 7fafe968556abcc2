// Cpt (internal): SHA-1 and SHA-256 contexts behind CptHash, and the SHA-1 rounds used by
// the key derivation. Contexts are plain values owned by one caller; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>

struct CptSha1Ctx {
    uint32_t h[5];
    uint64_t bytes;
    uint32_t fill;
    uint8_t block[64];
};

struct CptSha256Ctx {
    uint32_t h[8];
    uint64_t bytes;
    uint32_t fill;
    uint8_t block[64];
};

void CptSha1Init(CptSha1Ctx* ctx);
void CptSha1Update(CptSha1Ctx* ctx, const void* data, size_t length);
// Writes the five state words, each least significant byte first (20 bytes).
void CptSha1Final(CptSha1Ctx* ctx, uint8_t out[20]);

void CptSha256Init(CptSha256Ctx* ctx);
void CptSha256Update(CptSha256Ctx* ctx, const void* data, size_t length);
// Writes the standard big-endian digest (32 bytes).
void CptSha256Final(CptSha256Ctx* ctx, uint8_t out[32]);

// The standard SHA-1 initial state words.
extern const uint32_t kCptSha1Init[5];
