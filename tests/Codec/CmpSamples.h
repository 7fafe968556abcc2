// Sample data and the compressing step shared by the compression tests.
#pragma once

#include "Base/compress/Cmp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace cmp_samples {

using Bytes = std::vector<uint8_t>;

// Compresses into a buffer with one spare byte behind the input's size: a write past it
// fails the test.
inline Bytes Compress(const Bytes& in, const Bytes* ref = nullptr) {
    Bytes out(in.size() + 1);
    out.back() = 0xA5;
    uint32_t size = 0xFFFFFFFF;
    CmpCompress(out.data(), &size, in.data(), uint32_t(in.size()), ref ? ref->data() : nullptr,
                ref ? uint32_t(ref->size()) : 0, 0);
    EXPECT_EQ(out.back(), 0xA5);
    EXPECT_LE(size, in.size());
    out.resize(size);
    return out;
}

// Words of an English-like text with line breaks and numbers.
inline Bytes Text(size_t n, uint32_t seed = 5) {
    static const char* words[] = {"the ", "archive ", "holds ", "every ", "file ", "of ", "content ",
                                  "and ", "a ", "map ", "\r\n", "id=", "0x1F ", "texture "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % 14];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(n);
    return b;
}

inline Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t& x : b) x = uint8_t(rng());
    return b;
}

} // namespace cmp_samples
