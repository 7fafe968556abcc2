// BitArray: a bit set stored in an Array of u32 words (bit n is bit n mod 32 of word n / 32).
//
// Trailing zero words are trimmed after every update that can clear bits, so the word count
// is the index of the last non-zero word plus 1. Checks fail the assertion routine with
// source "Array". No lock: a set belongs to its owner.
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

class BitArray {
public:
    // Copies size bytes to the start of the set (bytes of a partial last word beyond size
    // keep their value).
    void SetBytes(const void* bytes, uint32_t size);
    // ORs another set into this one.
    void Or(const BitArray& other);
    // Writes value into the n bits from bit offset (value must fit in n bits, n <= 32).
    void SetBits(uint32_t offset, uint32_t n, uint32_t value);
    // SetBits(bit, 1, 1) for loops that set many bits: a set bit leaves nothing to trim.
    void Set(uint32_t bit) {
        const uint32_t w = bit / 32;
        if (w >= m_words.Count()) Cover(w + 1);
        m_words.Data()[w] |= 1u << (bit % 32);
    }
    // Lowest set (or clear) bit from word w, the first word masked; -1 when none.
    int32_t FindSet(uint32_t wordIndex, uint32_t firstWordMask) const;
    int32_t FindClear(uint32_t wordIndex, uint32_t firstWordMask) const;

    bool Test(uint32_t bit) const {
        uint32_t w = bit / 32;
        return w < m_words.Count() && ((m_words[w] >> (bit % 32)) & 1) != 0;
    }
    uint32_t WordCount() const { return m_words.Count(); }
    const Array<uint32_t>& Words() const { return m_words; }
    void Clear() { m_words.Truncate(0); }

private:
    void Cover(uint32_t words);
    void Trim();

    Array<uint32_t> m_words;
};
