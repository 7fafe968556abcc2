// The keyed generator (HMAC-SHA-256 in counter mode) and the draw seam of secret draws.
#include "Base/crypt/Cpt.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <atomic>
#include <cstring>

namespace {

// Computes HMAC-SHA-256 over a list of pieces and uses it to stretch a 32-byte key into a
// repeatable byte stream, one 32-byte block per counter value. Separately, it sends secret draws
// through a replaceable procedure, with CptRandomBytes as the fallback. CptKeyedGenInit must run
// before the first CptKeyedGenBytes. Generator state lives in the caller's struct, while the draw
// procedure is a single atomic pointer shared by all threads.
const char kSrc[] = "CptKeyed";

std::atomic<CptDrawProc> s_draw{nullptr};

} // namespace

void CptHmacSha256(const void* key, uint32_t keyLength, uint32_t count, const uint32_t* lengths,
                   const void* const* pieces, uint8_t out[32]) {
    ED_ASSERT(out != nullptr && (keyLength == 0 || key != nullptr), kSrc, __LINE__);
    // Slot 0 of the 16-entry arrays below holds the pad, so at most 14 pieces are accepted.
    ED_ASSERT(count < 15, kSrc, __LINE__);
    uint8_t block[64] = {};
    // A key over 64 bytes is replaced by its 32-byte hash; the rest of block stays zero.
    if (keyLength > 64)
        CptHashBuffer(kCptSha256, block, keyLength, key);
    else if (keyLength)
        std::memcpy(block, key, keyLength);
    uint8_t pad[64];
    for (int k = 0; k < 64; ++k) pad[k] = block[k] ^ 0x36;
    uint32_t innerLengths[16] = {64};
    const void* innerPieces[16] = {pad};
    for (uint32_t k = 0; k < count; ++k) {
        innerLengths[k + 1] = lengths[k];
        innerPieces[k + 1] = pieces[k];
    }
    uint8_t inner[32];
    CptHash(kCptSha256, inner, count + 1, innerLengths, innerPieces);
    for (int k = 0; k < 64; ++k) pad[k] = block[k] ^ 0x5C;
    const uint32_t outerLengths[2] = {64, 32};
    const void* outerPieces[2] = {pad, inner};
    CptHash(kCptSha256, out, 2, outerLengths, outerPieces);
    MemWipe(block, sizeof block);
    MemWipe(pad, sizeof pad);
    MemWipe(inner, sizeof inner);
}

void CptKeyedGenInit(CptKeyedGen* gen, const uint8_t key[32]) {
    ED_ASSERT(gen != nullptr && key != nullptr, kSrc, __LINE__);
    std::memcpy(gen->key, key, 32);
    gen->counter = 0;
    gen->used = 32; // no block drawn yet
}

// Leftover bytes carry over between calls, so the split of requests does not change the stream. A
// first request for 40 bytes takes all of block 0 and 8 bytes of block 1, leaving used at 8.
void CptKeyedGenBytes(CptKeyedGen* gen, void* out, uint32_t length) {
    ED_ASSERT(gen != nullptr && (length == 0 || out != nullptr), kSrc, __LINE__);
    uint8_t* p = static_cast<uint8_t*>(out);
    while (length) {
        if (gen->used == 32) {
            // Block n is HMAC(key, "keyed draw" | n as 8 bytes, least significant first).
            static const char kLabel[] = "keyed draw";
            uint8_t n[8];
            for (int k = 0; k < 8; ++k) n[k] = uint8_t(gen->counter >> (8 * k));
            const uint32_t lengths[2] = {sizeof kLabel - 1, 8};
            const void* pieces[2] = {kLabel, n};
            CptHmacSha256(gen->key, 32, 2, lengths, pieces, gen->block);
            ++gen->counter;
            gen->used = 0;
        }
        uint32_t take = 32 - gen->used;
        if (take > length) take = length;
        std::memcpy(p, gen->block + gen->used, take);
        gen->used += take;
        p += take;
        length -= take;
    }
}

void CptKeyedGenWipe(CptKeyedGen* gen) {
    MemWipe(gen, sizeof *gen);
    // Zeroing alone would leave used at 0, which means 32 unread bytes in block.
    gen->used = 32;
}

void CptSetDrawProc(CptDrawProc proc) {
    s_draw.store(proc);
}

void CptSecretBytes(void* out, uint32_t length) {
    // Loading once makes the null test and the call use the same pointer, even if CptSetDrawProc
    // runs in between.
    CptDrawProc proc = s_draw.load();
    if (proc && proc(out, length)) return;
    CptRandomBytes(out, length);
}

// Unlike CptSecretBytes, this reports 0 instead of falling back, so the caller learns that no
// procedure delivered.
int CptDrawFromSeam(void* out, uint32_t length) {
    CptDrawProc proc = s_draw.load();
    return proc && proc(out, length) ? 1 : 0;
}
