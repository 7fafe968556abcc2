// The machine description: the wire record, the rules behind its fields and what the real
// probes report under Wine.
#include "Os/OsSystemInfo.h"

#include <gtest/gtest.h>

#include "Os/OsWin.h"

#include <cstring>

namespace {

TEST(OsSystemInfo, RecordStartsWithVersionThreeAndItsSizeAndReportsDirectX9) {
    OsSystemInfo info;
    // Filled with junk so that a field left unset is noticed; reserved1, for example, must come
    // back as 0.
    memset(&info, 0xCC, sizeof info);
    DWORD classBefore = GetPriorityClass(GetCurrentProcess());
    int threadBefore = GetThreadPriority(GetCurrentThread());
    OsSystemInfoGet(&info);
    // The header is read byte by byte to fix its layout: version 3 in the first two bytes, then
    // the size 92, low byte first.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2] | bytes[3] << 8, 92);
    EXPECT_EQ(info.directXLevel, 0x9020); // Wine ships d3d9.dll with a version resource
    EXPECT_GE(info.processorCount, 1);
    EXPECT_NE(info.processorVendor[0], 0);
    EXPECT_NE(info.processorFeatures & kOsCpuSse2, 0); // every x86-64 processor
    EXPECT_GT(info.processorMhz, 100);
    EXPECT_EQ(info.osMajor, static_cast<uint8_t>(GetVersion()));
    EXPECT_GT(info.memoryMb, 0);
    EXPECT_EQ(info.reserved1, 0);
    // The clock measurement leaves both priorities as they were.
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), classBefore);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), threadBefore);
    // The processor identity matches the stand-alone query the crash report uses.
    char vendor[12];
    uint32_t signature = 0;
    OsGetCpuId(vendor, &signature);
    // The vendor is 12 characters without a terminator, so it is compared by length and not as a
    // string.
    EXPECT_EQ(memcmp(vendor, info.processorVendor, 12), 0);
    EXPECT_EQ(signature, info.processorSignature);
    EXPECT_LE(signature, 0xFFFu);
}

TEST(OsSystemInfo, SoundFieldsAreCopiedTerminatedAndPacked) {
    OsSystemInfoSetSound("A sound device with a rather long name", "Vendor name longer than 15", 32, 64, 2);
    OsSystemInfo info;
    OsSystemInfoGet(&info);
    EXPECT_STREQ(info.soundDevice, "A sound device with a r"); // 23 characters
    EXPECT_STREQ(info.soundVendor, "Vendor name lon");         // 15 characters
    // Packs three numbers into one word: 2 at the bottom, 32 from bit 4 and 64 from bit 16, which
    // gives 0x400202.
    EXPECT_EQ(info.soundCaps, 2u | 32u << 4 | 64u << 16);
    // The sound fields stay set between calls, so they are cleared for later tests.
    OsSystemInfoSetSound("", "", 0, 0, 0);
}

// Builds a processor description by hand so that the rules can be tested without the real
// processor. The vendor must have at least 12 characters, as that many are copied. The highest
// extended leaf is set so that extEdx counts.
OsCpuIdWords Words(const char* vendor, uint32_t ecx, uint32_t edx, uint32_t extEdx) {
    OsCpuIdWords w = {};
    w.hasCpuid = true;
    memcpy(w.vendor, vendor, 12);
    w.maxLeaf = 1;
    w.leaf1Eax = 0x000306A9; // family 6, model 0x3A, stepping 9 (and extended bits above 0xFFF)
    w.leaf1Ecx = ecx;
    w.leaf1Edx = edx;
    w.maxExtendedLeaf = 0x80000001u;
    w.extended1Edx = extEdx;
    return w;
}

// Each case sets a single bit in one of the two registers and expects exactly one feature, so a
// swapped register or an extra flag fails. The signature keeps the low 12 bits: 0x306A9 gives
// 0x6A9.
TEST(OsSystemInfo, FeatureBitsFollowTheirCpuIdBits) {
    struct Case {
        bool ecx;
        uint32_t bit;
        uint16_t feature;
    };
    const Case cases[] = {
        {false, 15, kOsCpuCmov}, {true, 7, kOsCpuSpeedStep}, {false, 28, kOsCpuHyperThreading},
        {false, 23, kOsCpuMmx},  {false, 18, kOsCpuSerialNumber}, {false, 25, kOsCpuSse},
        {false, 26, kOsCpuSse2}, {true, 0, kOsCpuSse3},      {false, 4, kOsCpuTsc},
    };
    for (const Case& c : cases) {
        OsCpuIdWords w = Words("GenuineIntel", c.ecx ? 1u << c.bit : 0, c.ecx ? 0 : 1u << c.bit, 0);
        EXPECT_EQ(OsCpuFeaturesOf(w), c.feature) << "bit " << c.bit;
    }
    EXPECT_EQ(OsCpuSignatureOf(Words("GenuineIntel", 0, 0, 0)), 0x6A9);
}

TEST(OsSystemInfo, ThreeDNowOnlyForAmd) {
    EXPECT_EQ(OsCpuFeaturesOf(Words("AuthenticAMD", 0, 0, 1u << 31)), kOsCpu3DNow);
    EXPECT_EQ(OsCpuFeaturesOf(Words("GenuineIntel", 0, 0, 1u << 31)), 0);
    OsCpuIdWords noExtended = Words("AuthenticAMD", 0, 0, 1u << 31);
    // Says that extended leaf 0x80000001 is not available, so the 3DNow bit stored for it must be
    // ignored even for AMD.
    noExtended.maxExtendedLeaf = 0x80000000u;
    EXPECT_EQ(OsCpuFeaturesOf(noExtended), 0);
}

// All feature bits are set, so any rule that reads them without checking hasCpuid first gives a
// result other than 0.
TEST(OsSystemInfo, NoCpuIdMeansNoVendorSignatureOrFeatures) {
    OsCpuIdWords w = Words("GenuineIntel", ~0u, ~0u, ~0u);
    w.hasCpuid = false;
    EXPECT_EQ(OsCpuFeaturesOf(w), 0);
    EXPECT_EQ(OsCpuSignatureOf(w), 0);
}

// Half a megabyte rounds up, and sizes beyond 16 bits stop at 0xFFFF: 2^40 bytes would be 1048576
// MB. For the clock, 300000000 cycles in 100 ms make 3000 MHz; an elapsed time of 0 gives 0
// instead of a division by zero.
TEST(OsSystemInfo, MegabytesRoundToNearestAndClockUsesElapsedTime) {
    EXPECT_EQ(OsMegabytesOf(static_cast<uint64_t>(1535.5 * 1048576)), 1536);
    EXPECT_EQ(OsMegabytesOf(static_cast<uint64_t>(1535.4 * 1048576)), 1535);
    EXPECT_EQ(OsMegabytesOf(1ull << 40), 0xFFFF);
    EXPECT_EQ(OsCpuMhzOf(300000000ull, 100), 3000);
    EXPECT_EQ(OsCpuMhzOf(123, 0), 0);
}

// Packs four version numbers of 16 bits each, the most significant first, so that packed values of
// the same major compare in version order. Each argument must fit in 16 bits.
uint64_t V(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return static_cast<uint64_t>(a) << 48 | static_cast<uint64_t>(b) << 32 | c << 16 | d;
}

TEST(OsSystemInfo, DirectXLevelFromLibraryVersions) {
    struct Case {
        bool d3d9;
        uint64_t d3d8, ddraw;
        uint16_t level;
    };
    const Case cases[] = {
        {true, V(4, 8, 1, 900), 0, 0x9020},           // d3d9 wins whatever d3d8 holds
        {false, V(4, 8, 1, 900), 0, 0x8120},          // below 901, not below 881
        {false, V(4, 9, 0, 0), 0, 0x8161},            // minor above 8
        {false, V(5, 1, 2600, 901), 0, 0x8161},
        {false, V(5, 1, 2600, 881), 0, 0x8120},
        {false, V(4, 8, 1, 880), V(4, 8, 0, 400), 0x8020},
        {false, V(6, 0, 0, 0), V(5, 1, 2258, 400), 0x8020}, // another major never counts
        {false, 0, V(4, 7, 0, 0), 0},
        {false, 0, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(OsDirectXLevelOf(c.d3d9, c.d3d8, c.ddraw), c.level);
}

} // namespace
