// The character summary: the version-6 writer, the reader of versions 3 to 6 with its
// converter chain, and the records it refuses.
#include "Client/Svc/Mission/MsCliSummary.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds summary records byte by byte and checks which words the reader fills from them, which
// records it refuses, and that the writer's output reads back. A record has a fixed header with
// the entry count n at byte 32, then n entries; the reader spreads these over three five-slot
// groups, words 7-11, 12-16 and 17-21. Older layouts have shorter entries, so words they lack come
// out as defaults.
std::vector<uint8_t> Version3(uint32_t word0, uint32_t n, uint32_t size) {
    std::vector<uint8_t> b(size, 0);
    b[0] = 3;
    b[2] = 0x34; b[3] = 0x12;             // word 23
    b[4] = 0x78; b[5] = 0x56;             // word 24
    for (int i = 0; i < 4; ++i)
        b[8 + i] = static_cast<uint8_t>(word0 >> (8 * i));
    b[12] = 0xEE;                         // dropped
    b[16] = 0x11; b[20] = 0x22; b[24] = 0x33; b[28] = 0x44; // words 2-5
    b[32] = static_cast<uint8_t>(n);
    // The second condition stops before an entry that would not fit, so a record can claim more
    // than it holds. With n = 2, size 41 takes both entries, while size 40 takes one because 33 +
    // 4 + 3 is not below 40.
    for (uint32_t i = 0; i < n && 33 + 4 * i + 3 < size; ++i) {
        b[33 + 4 * i] = static_cast<uint8_t>(10 + i);
        b[35 + 4 * i] = static_cast<uint8_t>(20 + i);
    }
    return b;
}

TEST(MsCliSummaryTest, Version3ConvertsThroughEveryStep) {
    struct Case {
        uint32_t word0;
        uint32_t word1;
    } cases[] = {{0x00700000, 2}, {0x00800000, 2}, {0x00600000, 1}, {0x00000000, 1}, {0x00F00000, 1}};
    // Word 1 is derived from bits 20-23 of word 0: values 7 and 8 give 2, while 6, 0 and 15 give
    // 1.
    for (const Case& c : cases) {
        std::vector<uint8_t> b = Version3(c.word0, 2, 41);
        MsCliSummary s;
        uint32_t converted = 7;
        ASSERT_EQ(MissionCliReadSummary(static_cast<uint32_t>(b.size()), b.data(), &s, &converted), 1);
        EXPECT_EQ(converted, 1u);
        EXPECT_EQ(s.words[1], c.word1) << std::hex << c.word0;
        EXPECT_EQ(s.words[27], 1u);
        EXPECT_EQ(s.words[22], 0u);
        EXPECT_EQ(s.words[0], c.word0);
        EXPECT_EQ(s.words[23], 0x1234u);
        EXPECT_EQ(s.words[24], 0x5678u);
        EXPECT_EQ(s.words[2], 0x11u);
        EXPECT_EQ(s.words[5], 0x44u);
        EXPECT_EQ(s.words[6], 2u);
        EXPECT_EQ(s.words[7], 10u);
        EXPECT_EQ(s.words[8], 11u);
        EXPECT_EQ(s.words[12], 20u);
        EXPECT_EQ(s.words[13], 21u);
        // Version 3 entries carry only two 16-bit values, so the third group stays zero.
        EXPECT_EQ(s.words[17], 0u);
        EXPECT_EQ(s.words[18], 0u);
    }
}

TEST(MsCliSummaryTest, RefusedRecords) {
    // All 30 entry bytes are present, so only the count, above the five slots, can cause the
    // refusal.
    std::vector<uint8_t> v6(37 + 5 * 6, 0);
    v6[0] = 6;
    v6[32] = 6;
    // Two entries need 37 + 10 = 47 bytes; this record has 46.
    std::vector<uint8_t> v6short(37 + 5 * 2 - 1, 0);
    v6short[0] = 6;
    v6short[32] = 2;
    std::vector<uint8_t> v7(60, 0);
    v7[0] = 7;
    std::vector<uint8_t> v2(60, 0);
    v2[0] = 2;
    std::vector<uint8_t> v5short(37 + 4 * 3 - 1, 0);
    v5short[0] = 5;
    v5short[32] = 3;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"version 6 with n = 6", v6},
        {"version 6 shorter than its entries", v6short},
        {"version 7", v7},
        {"version 2", v2},
        {"36-byte version 3", Version3(0, 0, 36)},
        {"version 3 with n = 6", Version3(0, 6, 60)},
        {"version 3 shorter than its entries", Version3(0, 2, 40)},
        {"version 5 shorter than its entries", v5short},
        {"one byte", std::vector<uint8_t>(1, 6)},
    };
    for (const Case& c : cases) {
        MsCliSummary s;
        uint32_t converted = 0;
        EXPECT_EQ(MissionCliReadSummary(static_cast<uint32_t>(c.bytes.size()), c.bytes.data(), &s, &converted), 0)
            << c.what;
        EXPECT_EQ(converted, 0u) << c.what;
    }
}

TEST(MsCliSummaryTest, WriteThenReadKeepsEachWordToItsWidth) {
    MsCliSummary s{};
    // The values have high bits set to expose missing masking, and wrap from i = 16 on, so word 16
    // is 0 and word 27 is 11.
    for (uint32_t i = 0; i < 28; ++i)
        s.words[i] = 0xFFFFFFF0u + i;
    s.words[6] = 3;
    // The byte already in the vector shows that the writer appends rather than overwrites, so the
    // record starts at out[1].
    std::vector<uint8_t> out{0xAA};
    MissionCliWriteSummary(&s, &out);
    ASSERT_EQ(out.size(), 1u + 37 + 5 * 3);
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_EQ(out[1], 6);
    MsCliSummary r;
    uint32_t converted = 9;
    ASSERT_EQ(MissionCliReadSummary(static_cast<uint32_t>(out.size() - 1), out.data() + 1, &r, &converted), 1);
    EXPECT_EQ(converted, 0u);
    const uint32_t widths[28] = {32, 4, 32, 32, 32, 32, 32, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 8, 8, 8, 8, 8, 5, 16, 32, 1, 4, 1};
    for (uint32_t i = 0; i < 28; ++i) {
        // Full-width words are handled apart because shifting a 32-bit value by 32 is undefined.
        // Word 7, for example, is 0xFFFFFFF7 and returns as 0xFFF7.
        uint32_t expect = widths[i] == 32 ? s.words[i] : (s.words[i] & ((1u << widths[i]) - 1));
        if (i == 6)
            expect = 3;
        // With n = 3, the last two slots of each group are not written and read back as zero.
        if ((i >= 10 && i <= 11) || (i >= 15 && i <= 16) || (i >= 20 && i <= 21))
            expect = 0; // entries past n
        EXPECT_EQ(r.words[i], expect) << "word " << i;
    }
    // Bits 15-31 of the packed word and the reserved bytes stay zero.
    EXPECT_EQ(out[1 + 30] & 0x80, 0);
    EXPECT_EQ(out[1 + 31], 0);
    EXPECT_EQ(out[1 + 33] | out[1 + 34] | out[1 + 35] | out[1 + 36], 0);
}

TEST(MsCliSummaryTest, Version5GainsEntryBytes) {
    std::vector<uint8_t> b(37 + 4, 0);
    b[0] = 5;
    b[28] = 0x03;
    // With byte 28 the packed word is 0x4203: the low four bits give word 1 = 3, bit 9 gives word
    // 25 and bit 14 gives word 27.
    b[29] = 0x40 | 0x02; // bit 14 and bit 9
    b[32] = 1;
    b[37] = 9;
    b[39] = 8;
    MsCliSummary s;
    uint32_t converted = 5;
    ASSERT_EQ(MissionCliReadSummary(static_cast<uint32_t>(b.size()), b.data(), &s, &converted), 1);
    // Unlike version 3, a version 5 record is not reported as converted, although its entries gain
    // a byte.
    EXPECT_EQ(converted, 0u);
    EXPECT_EQ(s.words[1], 3u);
    EXPECT_EQ(s.words[25], 1u);
    EXPECT_EQ(s.words[27], 1u);
    EXPECT_EQ(s.words[7], 9u);
    EXPECT_EQ(s.words[12], 8u);
    EXPECT_EQ(s.words[17], 0u);
}

} // namespace
