// BitArray2d: a growable two-dimensional table of bits, stored as a chain of equally long arrays
// of 32-bit words (layers). The first layer is embedded; further ones are allocated one by one
// and linked at the end. Every layer holds as many words as the first after each operation, new
// words are zero, and nothing shrinks. The meaning of the bits belongs to the user.
// Not thread safe: a table belongs to its owner's thread; no lock.
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

class BitArray2d {
public:
    BitArray2d();
    ~BitArray2d();
    BitArray2d(const BitArray2d&) = delete;
    BitArray2d& operator=(const BitArray2d&) = delete;

    // The words of layer n (0 is the first); a layer past the chain is an assertion failure.
    uint32_t* Layer(uint32_t n);
    // Makes layers 0 to n exist, new ones with as many zeroed words as the first.
    void EnsureLayers(uint32_t n);
    // Makes every layer hold at least index + 1 words, old words kept, new ones zero.
    void EnsureWords(uint32_t index);

    // Words per layer (the same in every layer) and layers in the chain.
    uint32_t WordCount() const { return m_first.words.Count(); }
    uint32_t LayerCount() const;

private:
    struct LayerRec {
        LayerRec();
        Array<uint32_t> words;
        LayerRec* next = nullptr;
    };

    LayerRec m_first;
};
