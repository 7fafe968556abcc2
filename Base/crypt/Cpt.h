// Cpt: message digests (SHA-1, SHA-256) over one or more byte ranges, the RC4 stream
// cipher behind "HCryptKey" handles, the key derivation that turns key material into a
// 20-byte RC4 key, and bytes from the operating system's random generator.
// Any thread may call the digests and the random generator (no shared state); a key
// handle is used by one thread at a time.
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

enum CptAlgorithm : uint32_t {
    kCptSha1 = 0,   // 20-byte result: state words H0..H4, each least significant byte first
    kCptSha256 = 1, // 32-byte result: the standard big-endian digest
    kCptRc4 = 2,
};

// Digest of the concatenated pieces (count may be 0: the empty message).
void CptHash(uint32_t algorithm, void* out, uint32_t count, const uint32_t* lengths,
             const void* const* pieces);
void CptHashBuffer(uint32_t algorithm, void* out, uint32_t length, const void* data);

// An RC4 key ("HCryptKey" handle, access tag 'cryp'), closed with CptKeyClose or
// HandleClose.
enum class HCryptKey : uintptr_t { None = 0 };

// A key with the RC4 key schedule done; algorithm must be 2, the key nonempty.
HCryptKey CptKeyCreate(uint32_t algorithm, uint32_t keyLength, const void* key);
void CptKeyClose(HCryptKey key);
// The output array holds exactly length bytes: input XOR the next keystream bytes (the
// same operation enciphers and deciphers); the key's state advances.
void CptProcess(HCryptKey key, Array<uint8_t>* out, uint32_t length, const void* input);
// The output array holds the 20-byte key derived from key material of any nonzero length.
void CptDeriveKey(uint32_t algorithm, uint32_t length, const void* material, Array<uint8_t>* out);

// The same derivation into a plain 20-byte buffer.
void CptDeriveKeyBytes(uint32_t algorithm, uint32_t length, const void* material, uint8_t out[20]);

// RC4 state (the object behind a key handle).
struct CptRc4 {
    uint32_t i;
    uint32_t j;
    uint8_t s[256];
};
void CptRc4Init(CptRc4* rc4, uint32_t keyLength, const void* key);
// out = in XOR keystream; out may equal in.
void CptRc4Process(CptRc4* rc4, void* out, const void* in, uint32_t length);

// Fills the buffer from the operating system's cryptographic random generator. For
// secret exponents and keys; never the seeded game generator.
void CptRandomBytes(void* out, uint32_t length);

// HMAC-SHA-256 of the concatenated pieces (count at most 14) under key.
void CptHmacSha256(const void* key, uint32_t keyLength, uint32_t count, const uint32_t* lengths,
                   const void* const* pieces, uint8_t out[32]);

// A keyed generator: HMAC-SHA-256 in counter mode under a 32-byte key. The same key gives the
// same bytes however the draws are split. One owner at a time.
struct CptKeyedGen {
    uint8_t key[32];
    uint64_t counter;
    uint8_t block[32];
    uint32_t used;
};
void CptKeyedGenInit(CptKeyedGen* gen, const uint8_t key[32]);
void CptKeyedGenBytes(CptKeyedGen* gen, void* out, uint32_t length);
void CptKeyedGenWipe(CptKeyedGen* gen);

// The draw seam: a procedure that may answer secret draws instead of the operating system
// (a recorded or replayed run answers them from its run secret, so that a replay agrees the
// same keys). It returns 1 when it filled the buffer, 0 to leave the draw to the system.
using CptDrawProc = int (*)(void* out, uint32_t length);
void CptSetDrawProc(CptDrawProc proc);
// A secret draw: from the draw procedure when it answers, else CptRandomBytes.
void CptSecretBytes(void* out, uint32_t length);
// 1 when the draw procedure answered (the buffer is filled), else 0 (untouched).
int CptDrawFromSeam(void* out, uint32_t length);