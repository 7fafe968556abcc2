// Compression: round trips of both modes, the stored form, streams built bit by bit for
// the format's edge cases, and corrupt streams that must be rejected without harm.
#include "Base/compress/Cmp.h"
#include "Base/compress/CmpLocal.h"
#include "Base/rtl/Log.h"
#include "tests/Codec/CmpSamples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace cmp_samples;

// Decompresses into a buffer with guard bytes behind it; checks the guards.
int Expand(const Bytes& packed, uint32_t size, Bytes* out, const Bytes* ref = nullptr) {
    Bytes buf(size + 16, 0xCC);
    Bytes in = packed; // its own allocation, exactly the stream's size
    int r = CmpDecompress(buf.data(), size, in.data(), uint32_t(in.size()), ref ? ref->data() : nullptr,
                          ref ? uint32_t(ref->size()) : 0);
    for (uint32_t k = size; k < buf.size(); ++k) EXPECT_EQ(buf[k], 0xCC) << "write past the output";
    buf.resize(size);
    *out = buf;
    return r;
}

Bytes Binary(size_t n) {
    // Records of little-endian numbers with small deltas, like tables in content files.
    Bytes b;
    uint32_t v = 1000;
    std::mt19937 rng(9);
    while (b.size() < n) {
        v += rng() % 7;
        uint8_t rec[8] = {uint8_t(v), uint8_t(v >> 8), 0, 0, uint8_t(rng() % 4), 0x3F, 0x80, 0};
        b.insert(b.end(), rec, rec + 8);
    }
    b.resize(n);
    return b;
}

// Builds streams bit by bit, most significant bit first within little-endian words.
class StreamBuilder {
public:
    void Put(uint32_t n, uint32_t v) {
        for (uint32_t k = n; k-- > 0;) {
            m_word = (m_word << 1) | ((v >> k) & 1);
            if (++m_bits == 32) {
                m_words.push_back(m_word);
                m_word = 0;
                m_bits = 0;
            }
        }
    }
    // A table: N, then runs of up to 8 equal lengths from symbol N - 1 down.
    void Table(const std::vector<uint8_t>& lengths) {
        static uint32_t fixed[256];
        static bool ready = CmpAssignCodes(kCmpFixed.len, 256, fixed);
        ASSERT_TRUE(ready);
        Put(16, uint32_t(lengths.size()));
        for (size_t s = lengths.size(); s > 0;) {
            uint32_t run = 1;
            while (run < 8 && run < s && lengths[s - 1 - run] == lengths[s - 1]) ++run;
            uint32_t g = lengths[s - 1] + 32 * (run - 1);
            Put(kCmpFixed.len[g], fixed[g]);
            s -= run;
        }
    }
    // Writes symbol s of a table with these lengths.
    void Symbol(const std::vector<uint8_t>& lengths, uint32_t s) {
        std::vector<uint8_t> assign(lengths);
        if (assign.size() >= 2)
            for (auto& l : assign)
                if (l == 0) l = 0xFF;
        std::vector<uint32_t> codes(assign.size());
        ASSERT_TRUE(CmpAssignCodes(assign.data(), uint32_t(assign.size()), codes.data()));
        Put(lengths[s], codes[s]);
    }
    Bytes Finish() {
        std::vector<uint32_t> words = m_words;
        if (m_bits) words.push_back(m_word << (32 - m_bits));
        Bytes b(words.size() * 4);
        std::memcpy(b.data(), words.data(), b.size());
        return b;
    }

private:
    std::vector<uint32_t> m_words;
    uint32_t m_word = 0, m_bits = 0;
};

std::vector<uint8_t> Lengths(uint32_t n, std::initializer_list<std::pair<uint32_t, uint8_t>> set) {
    std::vector<uint8_t> l(n, 0);
    for (auto [s, len] : set) l[s] = len;
    return l;
}

} // namespace

TEST(Cmp, RoundTripsAMixedCorpus) {
    std::vector<Bytes> corpus = {Text(200000), Binary(300000), Bytes(100000, 0), Random(70000, 1),
                                 Text(9), Bytes(8, 7), Bytes(9, 1), Text(4096 * 17 + 3)};
    Bytes mixed = Text(50000);
    Bytes r = Random(20000, 3), z(30000, 0), bin = Binary(40000);
    mixed.insert(mixed.end(), r.begin(), r.end());
    mixed.insert(mixed.end(), z.begin(), z.end());
    mixed.insert(mixed.end(), bin.begin(), bin.end());
    corpus.push_back(mixed);
    for (const Bytes& in : corpus) {
        Bytes packed = Compress(in);
        Bytes out;
        ASSERT_EQ(Expand(packed, uint32_t(in.size()), &out), 1) << in.size();
        EXPECT_EQ(out, in) << in.size();
    }
    EXPECT_LT(Compress(Text(200000)).size(), 200000u / 3);
    EXPECT_EQ(Compress(Random(70000, 1)).size(), 70000u); // stored
}

// Bytes that do not repeat, drawn from 64, 128 or 256 values (literal codes of about 6, 7
// and 8 bits, which the decoder takes four to a step where one length is common), now and
// then a short repeat (a match between the literals, and a literal of another length
// after it), ending at several distances from the buffer's end.
TEST(Cmp, RunsOfLiteralsOfOneCodeLengthRoundTrip) {
    for (uint32_t values : {64u, 128u, 256u}) {
        for (uint32_t tail : {0u, 1u, 2u, 3u, 5u, 301u}) {
            std::mt19937 rng(values + tail);
            const size_t size = 60000 + tail;
            Bytes in;
            while (in.size() < size) {
                if (rng() % 64 == 0 && in.size() > 100) {
                    const size_t from = in.size() - 1 - rng() % 100, len = 4 + rng() % 17;
                    for (size_t k = 0; k < len; ++k) in.push_back(in[from + k]);
                } else if (rng() % 200 == 0) {
                    in.push_back(uint8_t(values + rng() % (256 - values + 1)));
                } else {
                    in.push_back(uint8_t(rng() % values));
                }
            }
            in.resize(size);
            Bytes packed = Compress(in);
            ASSERT_LT(packed.size(), in.size()) << values << " " << tail;
            Bytes out;
            ASSERT_EQ(Expand(packed, uint32_t(size), &out), 1) << values << " " << tail;
            EXPECT_EQ(out, in) << values << " " << tail;
        }
    }
}

// Bytes drawn with halving frequencies (each value about half as often as the one before)
// and copies, most from a few bytes back, some from far back (the farther, the rarer): the
// rare bytes, lengths and distances get codes longer than the decoder's tables look up at
// once (11 bits), in both tables, beside short ones that fill their windows.
TEST(Cmp, CodesLongerThanTheTableWindowRoundTrip) {
    std::mt19937 rng(9);
    const size_t size = 200000;
    Bytes in;
    while (in.size() < size) {
        if (rng() % 6 == 0 && in.size() > 33000) {
            size_t dist = 1 + rng() % 8;
            if (rng() % 8 == 0) {
                uint32_t e = 3;
                while (e < 14 && rng() % 2) ++e;
                dist = (size_t(1) << e) + rng() % (1u << e);
            }
            const size_t from = in.size() - dist, len = 3 + rng() % 30;
            for (size_t k = 0; k < len; ++k) in.push_back(in[from + k]);
        } else {
            uint32_t k = 0;
            while (k < 50 && rng() % 2) ++k;
            in.push_back(uint8_t(k * 5 + rng() % 2));
        }
    }
    in.resize(size);
    Bytes packed = Compress(in);
    ASSERT_LT(packed.size(), in.size() / 2);
    Bytes out;
    ASSERT_EQ(Expand(packed, uint32_t(size), &out), 1);
    EXPECT_EQ(out, in);
}

TEST(Cmp, StoredFormForEmptyAndShortInputs) {
    for (uint32_t n = 0; n < 8; ++n) {
        Bytes in(n, 0);
        Bytes packed = Compress(in);
        EXPECT_EQ(packed, in) << n;
        Bytes out;
        EXPECT_EQ(Expand(packed, n, &out), 1);
        EXPECT_EQ(out, in);
    }
    uint8_t dummy = 0;
    EXPECT_EQ(CmpDecompress(&dummy, 0, nullptr, 0, nullptr, 0), 1);
}

TEST(Cmp, ZerosBecomeALiteralAndDistanceOneMatches) {
    Bytes zeros(4096, 0);
    Bytes packed = Compress(zeros);
    EXPECT_LT(packed.size(), 64u);
    Bytes out;
    ASSERT_EQ(Expand(packed, 4096, &out), 1);
    EXPECT_EQ(out, zeros);
}

TEST(Cmp, TrailingPartialWordIsIgnored) {
    Bytes in = Text(5000);
    Bytes packed = Compress(in);
    ASSERT_LT(packed.size() + 3, in.size());
    for (uint8_t extra = 1; extra <= 3; ++extra) {
        Bytes longer = packed;
        for (uint8_t k = 0; k < extra; ++k) longer.push_back(0xFF);
        Bytes out;
        EXPECT_EQ(Expand(longer, uint32_t(in.size()), &out), 1);
        EXPECT_EQ(out, in);
    }
}

TEST(Cmp, DistanceMustBeBelowTheBytesAlreadyOutput) {
    // 'a', then a match of length value 255 (258 bytes): the output needs 259 bytes. With
    // more literals behind it the output and the input have room for the decoder's fast
    // loop, which checks the distance on its own.
    const auto L = Lengths(285, {{'a', 1}, {284, 1}});
    const auto D = Lengths(2, {{0, 1}, {1, 1}});
    for (uint32_t tail : {0u, 400u}) {
        for (uint32_t distCode : {0u, 1u}) {
            StreamBuilder sb;
            sb.Put(4, 0);
            sb.Put(4, 2);
            sb.Table(L);
            sb.Table(D);
            sb.Put(4, 0);
            sb.Symbol(L, 'a');
            sb.Symbol(L, 284);
            sb.Symbol(D, distCode);
            for (uint32_t k = 0; k < tail; ++k) sb.Symbol(L, 'a');
            Bytes out;
            int r = Expand(sb.Finish(), 259 + tail, &out);
            if (distCode == 0) {
                EXPECT_EQ(r, 1) << tail;
                EXPECT_EQ(out, Bytes(259 + tail, 'a')) << tail;
            } else {
                EXPECT_EQ(r, 0) << tail; // one byte output, distance value 1 reaches before the start
            }
        }
    }
}

TEST(Cmp, LengthExtraBitsAndDistanceCodesInOneWindow) {
    // 40 'a's, then length code 8 (base 8, one extra bit; bias 2 + 1) and a 1- or 2-bit
    // distance code: length, extra bit and distance code fit one table window. Distance
    // codes 30 and 31 lie outside the alphabet and are refused. With the tail of literals
    // the match is decoded in the fast loop, without it one symbol at a time.
    const auto L = Lengths(285, {{'a', 1}, {256 + 8, 1}});
    const auto D = Lengths(32, {{0, 1}, {30, 2}, {31, 2}});
    for (uint32_t tail : {0u, 400u}) {
        for (uint32_t extra : {0u, 1u}) {
            for (uint32_t distCode : {0u, 30u, 31u}) {
                StreamBuilder sb;
                sb.Put(4, 0);
                sb.Put(4, 2);
                sb.Table(L);
                sb.Table(D);
                sb.Put(4, 0);
                for (int k = 0; k < 40; ++k) sb.Symbol(L, 'a');
                sb.Symbol(L, 256 + 8);
                sb.Put(1, extra);
                sb.Symbol(D, distCode);
                for (uint32_t k = 0; k < tail; ++k) sb.Symbol(L, 'a');
                const uint32_t size = 40 + 8 + extra + 3 + tail;
                Bytes out;
                const int r = Expand(sb.Finish(), size, &out);
                if (distCode == 0) {
                    EXPECT_EQ(r, 1) << tail << " " << extra;
                    EXPECT_EQ(out, Bytes(size, 'a')) << tail << " " << extra;
                } else {
                    EXPECT_EQ(r, 0) << tail << " " << extra << " " << distCode;
                }
            }
        }
    }
}

TEST(Cmp, AllZeroTableOf300DecodesSymbol299WithoutBits) {
    // Delta mode: symbol 299 is a reference match of length code 14 (base 24, 2 extra
    // bits); P holds one symbol (0, offset 0) of length 0. Every match continues where the
    // previous one ended, so the output is the reference.
    Bytes ref = Random(120, 4);
    StreamBuilder sb;
    sb.Put(4, 1);
    sb.Put(4, 2);
    sb.Put(4, 5);
    sb.Table(std::vector<uint8_t>(300, 0));
    sb.Table({});
    sb.Table({0});
    sb.Put(4, 0);
    for (int k = 0; k < 4; ++k) sb.Put(2, 0); // extra bits: length 24 + 0 + 5 + 1 = 30
    Bytes out;
    ASSERT_EQ(Expand(sb.Finish(), 120, &out, &ref), 1);
    EXPECT_EQ(out, ref);
}

// The largest expansion: tables that hold one symbol each, decoded without bits; after a
// block of 4,096 literal zeros, blocks of 65,536 longest matches (255 with the largest bias,
// 15) from one byte back.
TEST(Cmp, MaxExpandedSizeHoldsForTheDensestStreams) {
    for (uint32_t matchBlocks : {1u, 3u}) {
        StreamBuilder sb;
        sb.Put(4, 0);
        sb.Put(4, 15);
        sb.Table({0}); // only the literal 0
        sb.Table({});
        sb.Put(4, 0); // 4,096 symbols
        for (uint32_t k = 0; k < matchBlocks; ++k) {
            sb.Table(std::vector<uint8_t>(285, 0)); // only symbol 284: length code 28
            sb.Table({0});                          // only distance code 0
            sb.Put(4, 15);                          // 16 x 4,096 symbols
        }
        Bytes packed = sb.Finish();
        const uint32_t size = 4096 + matchBlocks * 65536u * 271u;
        Bytes out;
        ASSERT_EQ(Expand(packed, size, &out), 1);
        EXPECT_EQ(size_t(std::count(out.begin(), out.end(), 0)), out.size());
        EXPECT_GE(CmpMaxExpandedSize(uint32_t(packed.size())), uint64_t(size))
            << matchBlocks << " blocks in " << packed.size() << " bytes";
    }
    // Stored data, and nothing near the buffers' limits from a few bytes.
    EXPECT_EQ(CmpMaxExpandedSize(0), 0u);
    EXPECT_EQ(CmpMaxExpandedSize(3), 3u);
    EXPECT_LT(CmpMaxExpandedSize(10), uint64_t(1) << 27);
    EXPECT_LT(CmpMaxExpandedSize(200), uint64_t(1) << 30);
    // What the compressor makes expands within the bound.
    Bytes zeros(size_t(4) << 20, 0);
    EXPECT_GE(CmpMaxExpandedSize(uint32_t(Compress(zeros).size())), zeros.size());
}

TEST(Cmp, ReferencePositionOutsideTheReferenceIsRejected) {
    // P symbol 17 is position code 8 (base 16, 3 extra bits), negative: at the start the
    // position is 0 - 16, whose 32-bit sum with the length wraps to a small number.
    Bytes ref = Random(40, 6);
    const auto P = Lengths(18, {{16, 1}, {17, 1}});
    const auto L = Lengths(300, {{'x', 1}, {299, 1}});
    struct Case {
        uint32_t pSym;
        bool literalFirst;
        int want;
    } cases[] = {{17, false, 0}, {16, false, 0}, {17, true, 0}};
    for (const Case& c : cases) {
        StreamBuilder sb;
        sb.Put(4, 1);
        sb.Put(4, 2);
        sb.Put(4, 5);
        sb.Table(L);
        sb.Table({});
        sb.Table(P);
        sb.Put(4, 0);
        if (c.literalFirst) sb.Symbol(L, 'x');
        sb.Symbol(L, 299);
        sb.Put(2, 0);
        sb.Symbol(P, c.pSym);
        sb.Put(3, 7); // offset 23: the positive case also fails, as 23 + 30 > 40
        Bytes out;
        EXPECT_EQ(Expand(sb.Finish(), 200, &out, &ref), c.want) << c.pSym;
    }
}

namespace {
std::vector<std::pair<int, std::wstring>> g_log;
void CaptureLog(int level, const wchar_t* text) { g_log.push_back({level, text}); }
} // namespace

TEST(Cmp, CorruptDataIsLoggedAtLevelTwo) {
    g_log.clear();
    LogAddSink(CaptureLog);
    Bytes out;
    EXPECT_EQ(Expand(Bytes(64, 0xFF), 100, &out), 0);
    LogRemoveSink(CaptureLog);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].first, 2);
    EXPECT_EQ(g_log[0].second, L"CmpDecompress(): corrupt data");
}

TEST(Cmp, MalformedHeadersAndSizesAreRejected) {
    Bytes out;
    StreamBuilder bad;
    bad.Put(4, 2); // mode 2
    bad.Put(28, 0);
    bad.Put(32, 0);
    EXPECT_EQ(Expand(bad.Finish(), 100, &out), 0);
    // A stream larger than the data it expands to.
    Bytes big = Text(100);
    Bytes small(50);
    EXPECT_EQ(CmpDecompress(small.data(), 50, big.data(), 100, nullptr, 0), 0);
    // A stream of zeros: an empty L table, whose lookup matches no code.
    EXPECT_EQ(Expand(Bytes(64, 0), 100, &out), 0);
    // A record running below symbol 0: N = 2 with a run of 8.
    StreamBuilder run;
    run.Put(4, 0);
    run.Put(4, 2);
    run.Put(16, 2);
    run.Put(5, 0x1F); // fixed code of byte 224 (length 0, run 8) is 5 bits: all ones
    run.Put(32, 0);
    EXPECT_EQ(Expand(run.Finish(), 100, &out), 0);
}

TEST(Cmp, DeltaRoundTripsAgainstAnOlderVersion) {
    Bytes older = Binary(200000);
    Bytes newer = older;
    std::mt19937 rng(11);
    for (int k = 0; k < 300; ++k) newer[rng() % newer.size()] ^= uint8_t(1 + rng() % 255);
    Bytes ins = Text(3000);
    newer.insert(newer.begin() + 50000, ins.begin(), ins.end());
    newer.erase(newer.begin() + 150000, newer.begin() + 152000);
    Bytes packed = Compress(newer, &older);
    uint32_t first;
    std::memcpy(&first, packed.data(), 4);
    EXPECT_EQ(first >> 28, 1u);
    Bytes out;
    ASSERT_EQ(Expand(packed, uint32_t(newer.size()), &out, &older), 1);
    EXPECT_EQ(out, newer);
    EXPECT_LT(packed.size(), Compress(newer).size() / 2);
    // Swapped halves: reference matches jump backwards and forwards.
    Bytes swapped(older.begin() + 100000, older.end());
    swapped.insert(swapped.end(), older.begin(), older.begin() + 100000);
    Bytes packedSwap = Compress(swapped, &older);
    ASSERT_EQ(Expand(packedSwap, uint32_t(swapped.size()), &out, &older), 1);
    EXPECT_EQ(out, swapped);
    EXPECT_LT(packedSwap.size(), 2000u);
    // A reference of a very different size gives a plain stream.
    Bytes tiny = Text(1000);
    Bytes plain = Compress(newer, &tiny);
    std::memcpy(&first, plain.data(), 4);
    EXPECT_EQ(first >> 28, 0u);
}

TEST(Cmp, FuzzedStreamsFailCleanlyOrDecode) {
    Bytes text = Text(20000), bin = Binary(20000);
    Bytes older = bin;
    older[100] ^= 1;
    struct Source {
        Bytes data;
        Bytes packed;
        const Bytes* ref;
    };
    std::vector<Source> sources;
    sources.push_back({text, Compress(text), nullptr});
    sources.push_back({bin, Compress(bin), nullptr});
    sources.push_back({bin, Compress(bin, &older), &older});
    std::mt19937 rng(2024);
    int failed = 0, decoded = 0;
    for (int round = 0; round < 3000; ++round) {
        const Source& s = sources[round % sources.size()];
        Bytes packed = s.packed;
        if (round % 3 == 0) {
            packed.resize(rng() % packed.size());
        } else {
            int flips = 1 + rng() % 8;
            for (int f = 0; f < flips; ++f) packed[rng() % packed.size()] ^= uint8_t(1u << (rng() % 8));
        }
        Bytes out;
        int r = Expand(packed, uint32_t(s.data.size()), &out, s.ref);
        ASSERT_TRUE(r == 0 || r == 1);
        (r ? decoded : failed)++;
    }
    EXPECT_GT(failed, 100);
    // Random bytes as streams of several sizes and modes.
    for (int round = 0; round < 1000; ++round) {
        Bytes junk = Random(4 + rng() % 400, uint32_t(round));
        if (round % 2) junk[3] = uint8_t((junk[3] & 0x0F) | 0x10); // delta mode
        Bytes out;
        int r = Expand(junk, uint32_t(junk.size() + 1 + rng() % 5000), &out, &older);
        ASSERT_TRUE(r == 0 || r == 1);
    }
}
