// GcCardCipher: the store's card cipher. Two texts, joined as "first:second" in UTF-8, are
// enciphered with RSAES-OAEP (SHA-1, MGF1 with SHA-1, empty label) under the server's 2048-bit
// public key, which the program carries (a public key: nothing secret is stored).
#include "Net/Gc/GcCardCipher.h"

#include "Base/crypt/BigNum.h"
#include "Base/crypt/Cpt.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcTest.h"

#include <cstring>

namespace {

// Packs the two texts into one 256-byte padded block, masks it and raises it to the public
// exponent modulo the server's modulus. Sha1 gives digests in standard byte order, Mgf1Xor
// stretches them into a mask of any length, and ZuvEncrypt applies that mask twice, first over the
// data block and then over the seed. The data block must be complete before the first masking,
// because the second mask is derived from the masked block. The functions share nothing but
// constants, so calls do not affect each other.
const char kSrc[] = "ZuvEncrypt";
constexpr uint32_t kK = 256;  // modulus bytes
constexpr uint32_t kH = 20;   // SHA-1 bytes

// The server's public modulus, least significant byte first.
const uint8_t kModulus[kK] = {
    0x99, 0xD8, 0x6E, 0xA6, 0xA4, 0xC3, 0x78, 0x18, 0xE4, 0xBF, 0xD0, 0x75, 0xC8, 0xD6, 0x0E, 0x22,
    0x93, 0x27, 0x52, 0x4B, 0x83, 0x1A, 0x1C, 0x75, 0xCB, 0x09, 0x45, 0x0C, 0xEF, 0xD3, 0xBF, 0x37,
    0x76, 0x44, 0xF4, 0x67, 0x76, 0xA4, 0x8A, 0x19, 0x2F, 0x4E, 0x69, 0xA0, 0x87, 0x35, 0x50, 0xD0,
    0xF9, 0x88, 0xAC, 0x81, 0x18, 0x87, 0x3B, 0x6E, 0xBB, 0xDA, 0x89, 0xF7, 0x5C, 0xC7, 0xE3, 0xD4,
    0x51, 0xC4, 0x42, 0x5B, 0x72, 0x2E, 0x9B, 0x06, 0x33, 0x5F, 0x8E, 0xB2, 0xD4, 0x94, 0x88, 0x1B,
    0xEC, 0xAA, 0x87, 0x41, 0xF9, 0x3C, 0x05, 0xC6, 0x24, 0x44, 0x72, 0x3C, 0xC1, 0x57, 0xE2, 0x20,
    0xC3, 0xB2, 0x66, 0xC9, 0x37, 0x94, 0x66, 0xE9, 0x38, 0x19, 0x34, 0x60, 0x50, 0x03, 0x59, 0x0D,
    0xA5, 0x8A, 0x20, 0x0B, 0xD1, 0xA9, 0x75, 0x75, 0x07, 0x53, 0x51, 0x2D, 0x6A, 0x12, 0x66, 0xE4,
    0x44, 0xEB, 0x3A, 0xA8, 0x81, 0x07, 0x73, 0xA3, 0xA0, 0x0B, 0x14, 0xD0, 0xAD, 0xD8, 0x6B, 0xB1,
    0x2F, 0x1A, 0xE6, 0x7A, 0xEF, 0x20, 0xC0, 0x93, 0x5F, 0x26, 0xA6, 0xDC, 0x61, 0x07, 0x6E, 0xB4,
    0xEF, 0x65, 0x71, 0x42, 0x89, 0x85, 0xBA, 0xF4, 0x98, 0x50, 0xB0, 0x56, 0x0E, 0x9C, 0x62, 0x8B,
    0xCD, 0x19, 0xE4, 0x79, 0xA8, 0x2A, 0x46, 0xEA, 0xA8, 0x27, 0xAC, 0x05, 0x70, 0x0C, 0xD9, 0xA0,
    0x23, 0xBD, 0x7A, 0xCD, 0x74, 0x64, 0x05, 0xBF, 0x65, 0x23, 0xFA, 0xE8, 0x42, 0x98, 0xF7, 0x52,
    0x53, 0x4E, 0xB3, 0xA6, 0x01, 0x2D, 0x37, 0x32, 0xDF, 0x4F, 0xDD, 0xA0, 0xB4, 0xF8, 0xB6, 0x7B,
    0x03, 0x98, 0x88, 0xFA, 0xEE, 0x59, 0x36, 0x05, 0x4F, 0x0D, 0xDA, 0x7A, 0x6B, 0xCD, 0x44, 0x0A,
    0x0B, 0xBC, 0x1F, 0x50, 0x73, 0x60, 0xC5, 0x47, 0xD2, 0xED, 0x4E, 0x4F, 0x8A, 0xB1, 0xFB, 0xBE,
};
const uint8_t kExponent[3] = {0x01, 0x00, 0x01}; // 65537, most significant byte first

// The standard SHA-1 byte string of pieces (the digest words byte-reversed).
void Sha1(uint8_t out[kH], uint32_t count, const uint32_t* lengths, const void* const* pieces) {
    // CptHash leaves five little-endian words, so each group of four bytes is turned round: out[0]
    // comes from words[3] and out[3] from words[0].
    uint8_t words[kH];
    CptHash(kCptSha1, words, count, lengths, pieces);
    for (uint32_t w = 0; w < kH; w += 4)
        for (uint32_t k = 0; k < 4; ++k) out[w + k] = words[w + 3 - k];
}

// XORs MGF1(seed) into mask.
void Mgf1Xor(const uint8_t* seed, uint32_t seedLength, uint8_t* mask, uint32_t length) {
    // Each round hashes the seed with a big-endian counter and yields 20 mask bytes. The 235-byte
    // data block takes 12 rounds, the last using only 15 bytes; the 20-byte seed takes one.
    for (uint32_t counter = 0, done = 0; done < length; ++counter) {
        const uint8_t c[4] = {uint8_t(counter >> 24), uint8_t(counter >> 16), uint8_t(counter >> 8), uint8_t(counter)};
        const uint32_t lengths[2] = {seedLength, 4};
        const void* pieces[2] = {seed, c};
        uint8_t h[kH];
        Sha1(h, 2, lengths, pieces);
        for (uint32_t k = 0; k < kH && done < length; ++k) mask[done++] ^= h[k];
    }
}

} // namespace

uint32_t ZuvEncrypt(uint32_t capacity, uint8_t* out, const wchar_t* first, const wchar_t* second) {
    ED_ASSERT(out != nullptr && first != nullptr && second != nullptr, kSrc, __LINE__);
    // "first:second" in UTF-8.
    const uint32_t units = StrLenW(first) + 1 + StrLenW(second);
    // Two bytes per unit, with one extra unit for the terminator; the same size is used to wipe
    // the text before it is freed.
    wchar_t* joined = static_cast<wchar_t*>(MemAlloc(2 * (units + 1), 0, kSrc, __LINE__));
    StrPrintfW(joined, units + 1, L"%s:%s", first, second);
    const uint32_t utf8Size = StrUtf8Size(joined);
    // The size includes the terminator, hence the minus one. The limit is 256 - 40 - 2 = 214
    // bytes.
    ED_ASSERT(utf8Size - 1 <= kK - 2 * kH - 2, kSrc, __LINE__);
    char message[kK];
    const uint32_t m = StrUtf8Encode(message, joined, sizeof message);
    MemZero(joined, 2 * (units + 1));
    MemFree(joined);

    // EM = 0 || seed ^ MGF(DB) || DB ^ MGF(seed), DB = lHash || zeros || 1 || message.
    uint8_t em[kK] = {};
    // em[0] stays zero, which keeps the padded number below the 256-byte modulus.
    uint8_t* seed = em + 1;
    uint8_t* db = em + 1 + kH;
    const uint32_t dbLength = kK - kH - 1;
    // Hashing no pieces gives the digest of the empty label, which fills the first 20 bytes of the
    // data block.
    Sha1(db, 0, nullptr, nullptr);
    // The marker ends the zero padding. With m = 11 it lands at db[223] and the message fills
    // db[224] to db[234]; with m = 214 it directly follows the label digest at db[20].
    db[dbLength - m - 1] = 1;
    std::memcpy(db + dbLength - m, message, m);
    // A fresh seed makes equal texts encipher differently on each call.
    GcRandomFill(kH, seed);
    Mgf1Xor(seed, kH, db, dbLength);
    Mgf1Xor(db, dbLength, seed, kH);
    MemZero(message, sizeof message);

    // c = EM ^ e mod n, most significant byte first.
    uint8_t reversed[kK];
    // BigNum takes its bytes least significant first, the order kModulus already has, so the block
    // and the exponent are reversed.
    for (uint32_t k = 0; k < kK; ++k) reversed[k] = em[kK - 1 - k];
    const uint8_t e[3] = {kExponent[2], kExponent[1], kExponent[0]};
    BigNum base, exponent, modulus, result;
    base.FromBytes(kK, reversed);
    exponent.FromBytes(3, e);
    modulus.FromBytes(kK, kModulus);
    result.ModExp(base, exponent, modulus);
    MemZero(em, sizeof em);
    MemZero(reversed, sizeof reversed);
    // The length follows the result's count of 32-bit words, so callers must use the returned
    // count and not assume 256.
    const uint32_t count = 4 * result.Count();
    ED_ASSERT(count <= capacity, kSrc, __LINE__);
    // With count 256, out[0] is the top byte of word 63 and out[255] the low byte of word 0.
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t word = result.Word((count - 1 - k) / 4);
        out[k] = uint8_t(word >> (8 * ((count - 1 - k) % 4)));
    }
    return count;
}

const uint8_t* ZuvPublicModulus() { return kModulus; }
