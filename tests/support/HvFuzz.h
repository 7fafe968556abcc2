// Seeded mutation of sample inputs for the parser robustness tests. Every test runs a fixed
// number of cases from a fixed seed, so a failure names the case that reproduces it; set
// HV_FUZZ_ITERS=N in the environment to multiply the count for a longer local campaign and
// HV_FUZZ_SEED=S to start from another seed.
//
//   HvFuzz fuzz(0x5eed);
//   for (uint32_t i = 0; i < fuzz.Iterations(2000); ++i) {
//       std::vector<uint8_t> bytes = fuzz.Mutate(sample);
//       SCOPED_TRACE(fuzz.Describe(i));
//       ParseAndExpectNoCrash(bytes);
//   }
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

class HvFuzz {
public:
    explicit HvFuzz(uint64_t seed) : m_seed(SeedFromEnv(seed)), m_state(m_seed | 1) {}

    // The number of cases to run: `base` times HV_FUZZ_ITERS (1 when unset).
    static uint32_t Iterations(uint32_t base) {
        const char* s = std::getenv("HV_FUZZ_ITERS");
        uint32_t k = s ? uint32_t(std::strtoul(s, nullptr, 10)) : 1;
        return base * (k ? k : 1);
    }

    uint64_t Seed() const { return m_seed; }
    std::string Describe(uint32_t i) const {
        return "fuzz seed " + std::to_string(m_seed) + " case " + std::to_string(i);
    }

    uint32_t Next() {
        // xorshift64*: fast, and the same sequence on every build.
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return uint32_t((m_state * 0x2545F4914F6CDD1Dull) >> 32);
    }
    uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }

    // Random bytes of a random length up to `maxLen`.
    std::vector<uint8_t> Blob(uint32_t maxLen) {
        std::vector<uint8_t> out(Below(maxLen + 1));
        for (uint8_t& b : out) b = uint8_t(Next());
        return out;
    }

    // A copy of `sample` with 1-4 mutations: bit flips, interesting byte values, 16- and
    // 32-bit fields set to boundary values, truncation, inserted or removed bytes, and a
    // slice copied over another place.
    std::vector<uint8_t> Mutate(const std::vector<uint8_t>& sample) {
        std::vector<uint8_t> b = sample;
        uint32_t count = 1 + Below(4);
        for (uint32_t k = 0; k < count; ++k) MutateOnce(b);
        return b;
    }

    void MutateOnce(std::vector<uint8_t>& b) {
        static const uint32_t kInteresting[] = {0,          1,          0x7F,       0x80,
                                                0xFF,       0x7FFF,     0x8000,     0xFFFF,
                                                0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x10000};
        uint32_t op = Below(b.empty() ? 1 : 8);
        if (b.empty()) op = 6;
        uint32_t at = Below(uint32_t(b.size()));
        switch (op) {
        case 0: b[at] ^= uint8_t(1u << Below(8)); break;
        case 1: b[at] = uint8_t(kInteresting[Below(5)]); break;
        case 2: b[at] = uint8_t(Next()); break;
        case 3: { // a little-endian field set to a boundary value
            uint32_t v = kInteresting[Below(sizeof kInteresting / sizeof kInteresting[0])];
            uint32_t width = Below(2) ? 4 : 2;
            for (uint32_t i = 0; i < width && at + i < b.size(); ++i) b[at + i] = uint8_t(v >> (8 * i));
            break;
        }
        case 4: b.resize(at); break;
        case 5: b.erase(b.begin() + at, b.begin() + at + Below(uint32_t(b.size() - at) + 1)); break;
        case 6: { // insert random bytes
            uint32_t n = 1 + Below(16);
            std::vector<uint8_t> ins(n);
            for (uint8_t& x : ins) x = uint8_t(Next());
            b.insert(b.begin() + (b.empty() ? 0 : at), ins.begin(), ins.end());
            break;
        }
        default: { // copy a slice over another place
            uint32_t from = Below(uint32_t(b.size()));
            uint32_t n = Below(uint32_t(b.size() - std::max(at, from)) + 1);
            for (uint32_t i = 0; i < n; ++i) b[at + i] = b[from + i];
            break;
        }
        }
    }

private:
    static uint64_t SeedFromEnv(uint64_t seed) {
        const char* s = std::getenv("HV_FUZZ_SEED");
        return s ? std::strtoull(s, nullptr, 0) : seed;
    }

    uint64_t m_seed;
    uint64_t m_state;
};
