// The decoder's tables: every Huffman code list read back out of the built trees and lookup
// tables, and spot checks of the large tables against values the standards state.
#include "Engine/Snd/Mp3Int.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace {

using Code = std::tuple<int, int, int, uint32_t>; // x, y, length, code with its first bit in bit 0

// Every leaf of a tree with the path that reaches it.
void Leaves(const Mp3HuffNode* tree, int node, int depth, uint32_t code, std::vector<Code>* out, int* visits) {
    ASSERT_LT(++*visits, 1024) << "the tree has a cycle";
    const Mp3HuffNode& n = tree[node];
    if (n.x != -1) {
        EXPECT_EQ(n.child[0], 0);
        EXPECT_EQ(n.child[1], 0);
        out->push_back({n.x, n.y, depth, code});
        return;
    }
    for (int bit = 0; bit < 2; ++bit) {
        ASSERT_NE(n.child[bit], 0) << "an inner node without child " << bit << " at depth " << depth;
        Leaves(tree, n.child[bit], depth + 1, code | uint32_t(bit) << depth, out, visits);
    }
}

// The full code of a record (the leading zeros of codes over 16 bits included).
uint32_t FullCode(const Mp3HuffRecord& r) { return r.len > 16 ? uint32_t(r.code) << (r.len - 16) : r.code; }

TEST(Mp3Tables, EveryCodeListReadsBackFromTreeAndLookup) {
    Mp3Startup();
    EXPECT_EQ(g_mp3.huff[0].tree, nullptr);
    for (uint32_t t = 1; t < kMp3HuffTables; ++t) {
        SCOPED_TRACE("table " + std::to_string(t));
        const Mp3Huffman& h = g_mp3.huff[t];
        ASSERT_NE(h.tree, nullptr);
        std::vector<Code> listed;
        for (const Mp3HuffRecord* r = kMp3CodeLists[t]; r->x != 100; ++r) listed.push_back({r->x, r->y, r->len, FullCode(*r)});
        std::vector<Code> leaves;
        int visits = 0;
        Leaves(h.tree, 0, 0, 0, &leaves, &visits);
        std::sort(listed.begin(), listed.end());
        std::sort(leaves.begin(), leaves.end());
        EXPECT_EQ(leaves, listed);
        // A complete prefix code: the code space adds up to one.
        double kraft = 0;
        for (const Code& c : listed) kraft += std::ldexp(1.0, -std::get<2>(c));
        EXPECT_DOUBLE_EQ(kraft, 1.0);
        // Every lookup entry: a short code that begins the 8 bits with its pair, or the length of
        // the long codes that begin with them.
        for (uint32_t e = 0; e < 256; ++e) {
            SCOPED_TRACE("entry " + std::to_string(e));
            uint32_t len = h.lookLen[e];
            const Code* match = nullptr;
            for (const Code& c : listed) {
                int l = std::get<2>(c);
                bool begins = true;
                for (int k = 0; k < std::min(l, 8); ++k) begins &= ((std::get<3>(c) >> k) & 1) == ((e >> (7 - k)) & 1);
                if (begins && (l <= 8 || !match)) match = &c;
                if (begins && l <= 8) break;
            }
            ASSERT_NE(match, nullptr);
            if (std::get<2>(*match) <= 8) {
                EXPECT_EQ(len, uint32_t(std::get<2>(*match)));
                EXPECT_EQ(h.lookXy[e], uint32_t(std::get<0>(*match) | std::get<1>(*match) << 4));
            } else {
                EXPECT_GT(len, 8u);
            }
        }
    }
    // Unused table numbers point at their neighbours' lists; the linbits families share one.
    EXPECT_EQ(kMp3CodeLists[4], kMp3CodeLists[5]);
    EXPECT_EQ(kMp3CodeLists[14], kMp3CodeLists[15]);
    for (uint32_t t = 17; t < 24; ++t) EXPECT_EQ(kMp3CodeLists[t], kMp3CodeLists[16]);
    for (uint32_t t = 25; t < 32; ++t) EXPECT_EQ(kMp3CodeLists[t], kMp3CodeLists[24]);
}

TEST(Mp3Tables, CodesOfTheStandard) {
    Mp3Startup();
    // A few codes as the standard prints them (first transmitted bit first).
    struct Case {
        uint32_t table, x, y;
        const char* bits;
    } const kCases[] = {
        {1, 0, 0, "1"},          {1, 1, 1, "000"},           {2, 2, 2, "000000"},
        {13, 15, 15, "0000000000000001"},                    {15, 0, 0, "111"},
        {16, 15, 15, "00000011"}, {24, 15, 15, "0011"},
        {16, 0, 0, "1"},         {24, 0, 0, "1111"},         {32, 0, 0, "1"},
        {32, 11, 11, "000000"},  {33, 0, 0, "1111"},          {33, 15, 15, "0000"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE("table " + std::to_string(c.table));
        const Mp3HuffRecord* r = kMp3CodeLists[c.table];
        while (r->x != 100 && !(r->x == c.x && r->y == c.y)) ++r;
        ASSERT_NE(r->x, 100);
        std::string bits;
        for (uint32_t k = 0; k < r->len; ++k) bits += (FullCode(*r) >> k) & 1 ? '1' : '0';
        EXPECT_EQ(bits, c.bits);
    }
    EXPECT_EQ(g_mp3.huff[13].depth, 19u);
    EXPECT_EQ(g_mp3.huff[16].depth, 17u);
    const int8_t kLinbits[] = {1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};
    for (int t = 0; t < 16; ++t) {
        EXPECT_EQ(kMp3Linbits[t], 0);
        EXPECT_EQ(kMp3Linbits[16 + t], kLinbits[t]);
    }
}

TEST(Mp3Tables, BandsRegroupWindowsAndPowers) {
    Mp3Startup();
    // The first set (22.05 kHz) ends its long bands at 5, 11, 17, ... 575; 44.1 kHz is set 3.
    const int16_t kEnds22[22] = {5, 11, 17, 23, 29, 35, 43, 53, 65, 79, 95, 115, 139, 167, 199, 237, 283, 335, 395, 463, 521, 575};
    const int16_t kEnds44[22] = {3, 7, 11, 15, 19, 23, 29, 35, 43, 51, 61, 73, 89, 109, 133, 161, 195, 237, 287, 341, 417, 575};
    const Mp3Bands& b44 = kMp3Bands[3];
    for (int i = 0; i < 22; ++i) {
        EXPECT_EQ(kMp3Bands[0].longEnd[i], kEnds22[i]) << i;
        EXPECT_EQ(b44.longEnd[i], kEnds44[i]) << i;
    }
    EXPECT_EQ(b44.shortStart[3], 12);
    EXPECT_EQ(b44.shortStart[13], 192);
    EXPECT_EQ(kMp3Bands[0].longStart[8], 54); // 22.05 kHz: the first region of a start block
    EXPECT_EQ(kMp3Bands[4].longStart[21], 384);
    EXPECT_EQ(kMp3Bands[5].shortStart[12], 180);
    EXPECT_EQ(kMp3Bands[8].longStart[17], 566); // 8 kHz
    for (const Mp3Bands& b : kMp3Bands) {
        EXPECT_EQ(b.longStart[22], 576);
        EXPECT_EQ(b.shortStart[13], 192);
        for (int i = 0; i < 22; ++i) EXPECT_EQ(b.longEnd[i], b.longStart[i + 1] - 1);
    }
    const int16_t kRegroup[] = {0, 1, 2, 3, 6, 7, 8, 9, 12, 13, 14, 15, 4, 5, 18, 19};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(g_mp3.regroup[3][i], kRegroup[i]) << i;
    for (const auto& table : g_mp3.regroup) { // each a permutation of 0-575
        std::vector<int> seen(576, 0);
        for (int16_t v : table) ++seen[size_t(v)];
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 576);
    }
    // Synthesis window D[i] of the standard.
    const float* d = g_mp3.window;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 16, 0u);
    struct W {
        int i;
        double v;
    } const kWindow[] = {{0, 0.0},          {1, -0.000015259}, {64, 0.003250122},  {128, 0.031082153},
                         {192, 0.100311279}, {255, -1.144287109}, {256, 1.144989014}, {257, 1.144287109},
                         {320, 0.100311279}, {511, 0.000015259}};
    for (const W& w : kWindow) EXPECT_NEAR(d[w.i], w.v, 1e-8) << w.i;
    // IMDCT windows.
    EXPECT_FLOAT_EQ(g_mp3.imdctWin[0][0], float(std::sin(3.14159265358979323846 / 72)));
    EXPECT_FLOAT_EQ(g_mp3.imdctWin[1][20], 1.0f);
    EXPECT_FLOAT_EQ(g_mp3.imdctWin[1][24], float(std::sin(3.14159265358979323846 / 12 * 6.5)));
    EXPECT_FLOAT_EQ(g_mp3.imdctWin[1][33], 0.0f);
    EXPECT_FLOAT_EQ(g_mp3.imdctWin[3][3], 0.0f);
    EXPECT_FLOAT_EQ(g_mp3.imdctWin[3][15], 1.0f);
    EXPECT_FLOAT_EQ(g_mp3.imdctWin[3][35], g_mp3.imdctWin[0][35]);
    EXPECT_FLOAT_EQ(g_mp3.pow43[8], 16.0f);
    EXPECT_FLOAT_EQ(g_mp3.pow43[8206], float(std::pow(8206.0, 4.0 / 3.0)));
    EXPECT_FLOAT_EQ(g_mp3.pow2Half[2], 0.5f);
    EXPECT_FLOAT_EQ(g_mp3.pow2Two[3], 1.0f / 64);
    EXPECT_EQ(kMp3Bitrates[15 + 9], 128000u);
    EXPECT_EQ(kMp3Bitrates[14], 160000u);
    EXPECT_EQ(kMp3SampleRates[10], 8000u);
    EXPECT_EQ(kMp3SampleRates[13], 48000u); // the reserved version code reads as MPEG-1
    EXPECT_EQ(kMp3Pretab[19], 3);
    EXPECT_EQ(kMp3Slen[0][15], 4);
    EXPECT_EQ(kMp3LsfBands[5][2][1], 18);
}

TEST(Mp3Tables, FrameBytesAndFeatures) {
    struct Case {
        uint32_t rate, channels, bytes;
    } const kCases[] = {{32000, 2, 4608}, {24000, 2, 2304}, {8000, 1, 1152}, {44100, 1, 2304}, {31999, 2, 2304}};
    for (const Case& c : kCases) EXPECT_EQ(Mp3FrameBytes(c.rate, c.channels, 2), c.bytes) << c.rate;
    uint32_t f = Mp3CpuFeatures();
    EXPECT_EQ(f & ~7u, 0u);
    EXPECT_TRUE(f & 1) << "every x86-64 processor has MMX";
    EXPECT_TRUE(f & 4) << "and SSE";
}

} // namespace
