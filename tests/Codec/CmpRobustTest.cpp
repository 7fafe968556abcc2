// Compression: the decoder against damaged streams and at the very ends of its buffers. The
// input, the output and the reference are each placed so that they end at a page the
// process may not touch: a byte read or written past any of them ends the test program.
#include "Base/compress/Cmp.h"
#include "Base/compress/CmpLocal.h"
#include "Os/OsWin.h"
#include "tests/Codec/CmpSamples.h"
#include "tests/support/HvFenced.h"
#include "tests/support/HvFuzz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace cmp_samples;

using Fenced = HvFenced;

// Records of little-endian numbers with small steps.
Bytes Records(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    uint32_t v = rng();
    while (b.size() < n) {
        v += rng() % 9;
        const uint8_t rec[12] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0, uint8_t(rng() % 3), 0,
                                 0x80, 0x3F, uint8_t(rng()), 0, 0, 0};
        b.insert(b.end(), rec, rec + 12);
    }
    b.resize(n);
    return b;
}

// Pixel rows: slowly changing channels with noise.
Bytes Pixels(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    for (uint32_t x = 1; b.size() < n; ++x) {
        b.push_back(uint8_t((x >> 2) + rng() % 4));
        b.push_back(uint8_t((x >> 3) + rng() % 2));
        b.push_back(uint8_t(128 + rng() % 3));
        b.push_back(255);
    }
    b.resize(n);
    return b;
}

// Repeats of short patterns (distances 1 to 9) and long runs.
Bytes Runs(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const uint32_t period = 1 + rng() % 9, len = 3 + rng() % 400;
        for (uint32_t k = 0; k < period; ++k) b.push_back(uint8_t(rng()));
        for (uint32_t k = 0; k < len; ++k) b.push_back(b[b.size() - period]);
    }
    b.resize(n);
    return b;
}


// A valid stream, what it expands to, and the reference it was made against (delta).
struct Sample {
    std::string name;
    Bytes data;
    Bytes ref;
    bool delta;
    Bytes packed;
};

std::vector<Sample> Samples() {
    std::vector<Sample> s;
    auto plain = [&](std::string name, Bytes data) {
        Bytes packed = Compress(data);
        s.push_back({name, std::move(data), {}, false, std::move(packed)});
    };
    // Sizes around the decoder's fast loop's needs (a few hundred bytes) and beyond a block.
    for (uint32_t n : {200u, 300u, 3000u, 24000u}) {
        plain("text " + std::to_string(n), Text(n, n));
        plain("records " + std::to_string(n), Records(n, n));
        plain("pixels " + std::to_string(n), Pixels(n, n));
        plain("runs " + std::to_string(n), Runs(n, n));
    }
    Bytes mixed = Text(5000, 1), r = Random(3000, 2), p = Pixels(5000, 3);
    mixed.insert(mixed.end(), r.begin(), r.end());
    mixed.insert(mixed.end(), p.begin(), p.end());
    plain("text, random bytes and pixels", mixed);
    plain("random (stored)", Random(2000, 4));
    plain("zeros", Bytes(70000, 0));
    // Delta streams: a few bytes changed, text inserted, and the halves swapped.
    for (uint32_t n : {600u, 20000u}) {
        Bytes older = Records(n, 7 + n), newer = older;
        std::mt19937 rng(n);
        for (int k = 0; k < 12; ++k) newer[rng() % n] ^= 0x5A;
        Bytes ins = Text(90, 5);
        newer.insert(newer.begin() + long(n / 2), ins.begin(), ins.end());
        Bytes packed = Compress(newer, &older);
        s.push_back({"delta edits " + std::to_string(n), newer, older, true, packed});
        Bytes swapped(older.begin() + long(n / 3), older.end());
        swapped.insert(swapped.end(), older.begin(), older.begin() + long(n / 3));
        packed = Compress(swapped, &older);
        s.push_back({"delta swapped " + std::to_string(n), swapped, older, true, packed});
    }
    return s;
}

} // namespace

TEST(CmpRobust, SamplesDecodeInFencedBuffers) {
    for (const Sample& s : Samples()) {
        SCOPED_TRACE(s.name);
        if (s.delta) {
            uint32_t first = 0;
            std::memcpy(&first, s.packed.data(), 4);
            EXPECT_EQ(first >> 28, 1u) << "not a delta stream";
        } else if (s.name != "random (stored)") {
            EXPECT_LT(s.packed.size(), s.data.size()) << "stored";
        }
        Fenced in(s.packed.size()), out(s.data.size()), ref(s.ref.size());
        ASSERT_TRUE(in.Ok() && out.Ok() && ref.Ok());
        ASSERT_EQ(CmpDecompress(out.End(s.data.size()), uint32_t(s.data.size()), in.Place(s.packed),
                                uint32_t(s.packed.size()), s.delta ? ref.Place(s.ref) : nullptr,
                                uint32_t(s.ref.size())),
                  1);
        EXPECT_EQ(Bytes(out.End(s.data.size()), out.End(0)), s.data);
    }
}

// Streams made by hand that end their copies exactly at a buffer's end while other buffers
// still have room: the decoder's wide copies and refills must stop at each buffer's own end.
TEST(CmpRobust, CopiesStopAtEachBuffersEnd) {
    // Delta mode, X1 2, X2 5. Table L: 'x' and symbol 299 (a reference match of length code
    // 14: base 24, 2 extra bits, plus X2 + 1) with 1-bit codes; table D empty; table P:
    // symbols 12 and 13 with 1-bit codes. Symbol 12 is position code 6 (base 8, 2 extra
    // bits), forward from where the reference is expected (after the literals before it).
    auto lengths = [](uint32_t n, std::initializer_list<uint32_t> ones) {
        std::vector<uint8_t> l(n, 0);
        for (uint32_t s : ones) l[s] = 1;
        return l;
    };
    static uint32_t fixed[256];
    static const bool ready = CmpAssignCodes(kCmpFixed.len, 256, fixed);
    ASSERT_TRUE(ready);
    struct Writer {
        std::vector<uint32_t> words;
        uint32_t word = 0, bits = 0;
        void Put(uint32_t n, uint32_t v) {
            for (uint32_t k = n; k-- > 0;) {
                word = (word << 1) | ((v >> k) & 1);
                if (++bits == 32) {
                    words.push_back(word);
                    word = bits = 0;
                }
            }
        }
        void Table(const std::vector<uint8_t>& l) {
            Put(16, uint32_t(l.size()));
            for (size_t s = l.size(); s > 0;) {
                uint32_t run = 1;
                while (run < 8 && run < s && l[s - 1 - run] == l[s - 1]) ++run;
                const uint32_t g = l[s - 1] + 32 * (run - 1);
                Put(kCmpFixed.len[g], fixed[g]);
                s -= run;
            }
        }
        Bytes Finish() {
            if (bits) words.push_back(word << (32 - bits));
            Bytes b(words.size() * 4);
            std::memcpy(b.data(), words.data(), b.size());
            return b;
        }
    };
    // Of the two 1-bit codes of a table the lower symbol takes 1, the higher 0.
    struct Case {
        const char* name;
        uint32_t before;      // literals before the reference match
        uint32_t offsetExtra; // position: literals before + 8 + this
        uint32_t lengthExtra; // length 30 + this
        uint32_t after;       // literals after it
        uint32_t refSize;
        int want;
    } cases[] = {
        {"match ends at the reference's end, output room after it", 0, 2, 0, 20, 40, 1},
        {"match ends at the reference's end and at the output's end", 40, 2, 0, 0, 80, 1},
        {"match ends 1 byte before the reference's end", 0, 1, 0, 20, 40, 1},
        {"match runs 1 byte past the reference's end", 0, 3, 0, 20, 40, 0},
        {"match of 32 from position 8 ends at the reference's end", 0, 0, 2, 20, 40, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Writer w;
        w.Put(4, 1);
        w.Put(4, 2);
        w.Put(4, 5);
        w.Table(lengths(300, {'x', 299}));
        w.Table({});
        w.Table(lengths(14, {12, 13}));
        w.Put(4, 0);
        for (uint32_t k = 0; k < c.before; ++k) w.Put(1, 1); // 'x'
        w.Put(1, 0);                  // symbol 299
        w.Put(2, c.lengthExtra);      // length 30 + extra
        w.Put(1, 1);                  // P symbol 12
        w.Put(2, c.offsetExtra);      // position 8 + extra
        for (uint32_t k = 0; k < c.after; ++k) w.Put(1, 1);
        Bytes packed = w.Finish();
        const Bytes ref = Random(c.refSize, 9);
        const uint32_t pos = c.before + 8 + c.offsetExtra, len = 30 + c.lengthExtra;
        const uint32_t size = c.before + len + c.after;
        Fenced in(packed.size()), out(size), fencedRef(ref.size());
        ASSERT_TRUE(in.Ok() && out.Ok() && fencedRef.Ok());
        const int r = CmpDecompress(out.End(size), size, in.Place(packed), uint32_t(packed.size()),
                                    fencedRef.Place(ref), uint32_t(ref.size()));
        ASSERT_EQ(r, c.want);
        if (r) {
            Bytes want(c.before, 'x');
            want.insert(want.end(), ref.begin() + pos, ref.begin() + pos + len);
            want.insert(want.end(), c.after, 'x');
            EXPECT_EQ(Bytes(out.End(size), out.End(0)), want);
        }
    }
}

// Seeded mutations of valid streams of every kind, with the claimed size and the reference
// sometimes wrong too: every call returns 1 or 0 and touches nothing outside its buffers.
// What decodes is compressed again and must come back the same.
TEST(CmpRobust, MutatedStreamsDecodeOrFailCleanly) {
    const std::vector<Sample> samples = Samples();
    size_t most = 0;
    for (const Sample& s : samples) most = std::max({most, s.packed.size() + 64, 2 * s.data.size() + 16, s.ref.size()});
    Fenced in(most), out(most), ref(most);
    ASSERT_TRUE(in.Ok() && out.Ok() && ref.Ok());
    HvFuzz fuzz(0xC0DEC);
    uint32_t decoded = 0, refused = 0;
    const uint32_t iterations = fuzz.Iterations(2500);
    for (uint32_t i = 0; i < iterations; ++i) {
        const Sample& s = samples[fuzz.Below(uint32_t(samples.size()))];
        SCOPED_TRACE(fuzz.Describe(i) + " (" + s.name + ")");
        const Bytes packed = fuzz.Mutate(s.packed);
        uint32_t size = uint32_t(s.data.size());
        if (fuzz.Below(8) == 0) size = fuzz.Below(2 * size + 16);
        // The reference: the right one (delta), none, a shortened one, or (plain streams)
        // one that is not needed.
        const Bytes* refBytes = s.delta ? &s.ref : nullptr;
        uint32_t refSize = refBytes ? uint32_t(refBytes->size()) : 0;
        const uint32_t refChoice = fuzz.Below(16);
        if (refChoice == 0) {
            refBytes = nullptr;
            refSize = 0;
        } else if (refChoice == 1 && refBytes) {
            refSize = fuzz.Below(refSize + 1);
        } else if (refChoice == 2 && !refBytes) {
            refBytes = &s.data;
            refSize = uint32_t(s.data.size());
        }
        const uint8_t* refAt = nullptr;
        if (refBytes) {
            uint8_t* at = ref.End(refSize);
            std::memcpy(at, refBytes->data(), refSize);
            refAt = at;
        }
        const int r = CmpDecompress(out.End(size), size, in.Place(packed), uint32_t(packed.size()), refAt, refSize);
        ASSERT_TRUE(r == 0 || r == 1);
        if (r == 0) {
            ++refused;
            continue;
        }
        ++decoded;
        if (packed == s.packed && size == s.data.size() && refSize == s.ref.size()) {
            EXPECT_EQ(Bytes(out.End(size), out.End(0)), s.data);
        }
        if (size <= 4096 && i % 4 == 0) {
            const Bytes got(out.End(size), out.End(0));
            const Bytes again = Compress(got);
            Bytes back(got.size());
            const int redone =
                CmpDecompress(back.data(), uint32_t(back.size()), again.data(), uint32_t(again.size()), nullptr, 0);
            ASSERT_EQ(redone, 1);
            EXPECT_EQ(back, got);
        }
    }
    EXPECT_GT(refused, iterations / 10);
    EXPECT_GT(decoded, 0u);
}
