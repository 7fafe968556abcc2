// CRC-32: known values, continuation over pieces, null data rules.
#include "Base/rtl/Crc.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Checks the CRC-32 against published values and shows that a result can be passed back in as the
// first argument to continue over the next piece, with 0 as the start.
TEST(Crc, CheckValueOfTheNineDigits) {
    EXPECT_EQ(CrcCompute(0, "123456789", 9), 0xCBF43926u);
}

TEST(Crc, ContinuesOverEverySplitPoint) {
    std::vector<uint8_t> data(1000);
    for (size_t k = 0; k < data.size(); ++k) data[k] = uint8_t(k * 131 + (k >> 3));
    const uint32_t whole = CrcCompute(0, data.data(), data.size());
    // Split 0 begins with an empty piece; the others start the second piece at varied alignments.
    for (size_t split = 0; split <= 40; ++split) {
        uint32_t c = CrcCompute(0, data.data(), split);
        EXPECT_EQ(CrcCompute(c, data.data() + split, data.size() - split), whole) << split;
    }
    EXPECT_EQ(CrcCompute(CrcCompute(0, "1234", 4), "56789", 5), 0xCBF43926u);
}

TEST(Crc, KnownValuesOfShortAndZeroBuffers) {
    EXPECT_EQ(CrcCompute(0, "a", 1), 0xE8B7BE43u);
    EXPECT_EQ(CrcCompute(0, "The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
    std::vector<uint8_t> zeros(32, 0);
    EXPECT_EQ(CrcCompute(0, zeros.data(), zeros.size()), 0x190A55ADu);
}

TEST(Crc, ZeroLengthReturnsThePreviousValue) {
    EXPECT_EQ(CrcCompute(0, "x", 0), 0u);
    // A null pointer is allowed as long as the length is 0.
    EXPECT_EQ(CrcCompute(0x12345678u, nullptr, 0), 0x12345678u);
}

// Runs in a child process, since the assertion ends it.
HV_CHILD_CASE(CrcNullDataWithLength) { CrcCompute(0, nullptr, 1); }

TEST(Crc, NullDataWithALengthIsAnAssertion) {
    HvChildResult r = HvRunChild("CrcNullDataWithLength");
    // 133 is the assertion's source line and moves with that code.
    EXPECT_TRUE(HvChildAsserted(r, "Crc", 133));
}
