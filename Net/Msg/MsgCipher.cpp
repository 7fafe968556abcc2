// MsgCipher: the connection cipher and key agreement. See MsgCipher.h for its weaknesses.
#include "Net/Msg/MsgCipher.h"

#include "Base/crypt/BigNum.h"
#include "Base/crypt/Cpt.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

namespace {

const char kSrc[] = "MsgCipher";

// The servers' stored key-agreement values: version 1, generator 4 (a square, so it
// generates the subgroup of prime order q of the safe prime p = 2q + 1), the 512-bit prime
// and the server's public value, both least significant byte first. Public values only.
struct ServerKeyBlob {
    uint32_t version;
    uint32_t generator;
    uint8_t prime[64];
    uint8_t serverValue[64];
};
static_assert(sizeof(ServerKeyBlob) == kMsgServerKeyBlobSize, "server key blob is 136 bytes");

const ServerKeyBlob kServerKey = {
    1,
    4,
    {
    0xD7, 0x66, 0xD3, 0x64, 0x17, 0x0A, 0x8E, 0x4F, 0x43, 0x7C, 0x4E, 0xB8,
    0x66, 0x19, 0x05, 0x61, 0x4D, 0xC1, 0x06, 0xB9, 0xA0, 0xD6, 0x15, 0x19,
    0xA8, 0x78, 0xB3, 0x19, 0xEF, 0xD0, 0x41, 0xDF, 0x57, 0x4B, 0xAC, 0x90,
    0xAD, 0x20, 0xDF, 0x7F, 0xAB, 0x9C, 0xB8, 0x2F, 0xC4, 0xD6, 0xB0, 0xA7,
    0xD2, 0x3D, 0xEE, 0x42, 0x0B, 0x1F, 0xD1, 0x0B, 0x23, 0xA8, 0xB9, 0x59,
    0x71, 0x5A, 0x05, 0xC9,
    },
    {
    0x42, 0xA5, 0xEC, 0x1C, 0x5B, 0x24, 0xE5, 0x12, 0x97, 0x74, 0xDF, 0x39,
    0xB6, 0x1D, 0x97, 0x0B, 0x3F, 0xDD, 0xA7, 0x2F, 0xA0, 0x8E, 0x42, 0x9C,
    0x65, 0x4D, 0xBC, 0x6B, 0x2A, 0xC5, 0x00, 0x3B, 0x54, 0x54, 0x2D, 0xFC,
    0x42, 0xE4, 0x1B, 0x32, 0xA8, 0xD1, 0xCA, 0xD1, 0xE0, 0xB9, 0x25, 0xF8,
    0xB4, 0x78, 0x41, 0x05, 0xAA, 0x0D, 0xF5, 0xCA, 0xA4, 0xD6, 0x08, 0x76,
    0x23, 0x6F, 0xC2, 0x54,
    },
};

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace

void MsgCipherInit(MsgCipher* cipher, uint32_t keyLength, const void* key) {
    ED_ASSERT(cipher != nullptr, kSrc, __LINE__);
    ED_ASSERT(keyLength <= kMsgKeySize, kSrc, __LINE__);
    ED_ASSERT(keyLength == 0 || key != nullptr, kSrc, __LINE__);
    if (keyLength > kMsgKeySize) keyLength = kMsgKeySize;
    uint8_t block[kMsgKeySize] = {};
    if (keyLength) MemCopy(block, key, keyLength);
    // The block's five words are mixed once by the key derivation of the cipher library
    // (five compression steps); the servers do the same before their key schedule.
    uint8_t mixed[kMsgKeySize];
    CptDeriveKeyBytes(kCptRc4, kMsgKeySize, block, mixed);
    CptRc4Init(&cipher->rc4, kMsgKeySize, mixed);
    MemZero(block, sizeof block);
    MemZero(mixed, sizeof mixed);
}

void MsgCipherApply(MsgCipher* cipher, void* out, const void* in, uint32_t length) {
    ED_ASSERT(cipher != nullptr, kSrc, __LINE__);
    if (length) CptRc4Process(&cipher->rc4, out, in, length);
}

const void* MsgCipherServerKeyBlob(uint32_t* length) {
    if (length) *length = kMsgServerKeyBlobSize;
    return &kServerKey;
}

uint32_t MsgCipherAgree(uint32_t blobLength, const void* blob, uint8_t clientValue[64],
                        uint8_t key[kMsgKeySize]) {
    ED_ASSERT(clientValue != nullptr && key != nullptr, kSrc, __LINE__);
    MemZero(key, kMsgKeySize);
    if (blobLength != kMsgServerKeyBlobSize || blob == nullptr) return 0;
    const uint8_t* b = static_cast<const uint8_t*>(blob);
    if (ReadU32(b) != 1) return 0;
    BigNum g, p, y, x, shared, value;
    g.FromU32(ReadU32(b + 4));
    p.FromBytes(64, b + 8);
    y.FromBytes(64, b + 72);
    if (p.IsZero()) return 0;
    // The private exponent comes from the operating system's generator, never from the
    // key material (which a seeded generator would make predictable).
    x.RandomSecret(512);
    shared.ModExp(y, x, p);
    value.ModExp(g, x, p);
    x.Destroy();
    uint32_t n = 0;
    const uint8_t* k = shared.Bytes(&n);
    MemCopy(key, k, n < kMsgKeySize ? n : kMsgKeySize);
    const uint8_t* v = value.Bytes(&n);
    ED_ASSERT(n <= 64, kSrc, __LINE__);
    MemCopy(clientValue, v, n);
    shared.Destroy();
    return n;
}
