// The card tables: family and subfamily lookup, the quirk rules with their driver bounds, the
// Windows version ids, performance values and family names; and the video-memory text rule.
#include "Engine/Dx9/Dx9Compat.h"
#include "Engine/Dx9/Dx9Local.h"
#include "Engine/Dx9/Dx9Test.h"
#include "Engine/Dx9/DxShare.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace {

constexpr uint64_t kNewDriver = Dx9CompatDriver(6, 14, 10, 9999);

TEST(Dx9Compat, TableSizes) {
    EXPECT_EQ(Dx9CompatDeviceRowCount(), 129u);
    EXPECT_EQ(Dx9CompatRuleCount(), 62u);
}

TEST(Dx9Compat, FamilyAndSubfamily) {
    struct Case {
        uint32_t vendor, device, family, subfamily;
    };
    const Case cases[] = {
        {0x1002, 0x4337, 3, 10},  // in two ranges: the earlier row wins
        {0x10DE, 0x0324, 6, 47},  // likewise
        {0x1023, 0x9800, 9, 0},   // the vendor's range holds no id
        {0x1023, 0x9880, 9, 0},
        {0x1023, 0x0000, 9, 0},
        {0xABCD, 0x0001, 0, 0},   // unlisted vendor
        {0x10DE, 0xFFFF, 6, 0},   // listed vendor, unlisted device
        {0x12D2, 0x0018, 6, 38},
        {0x8086, 0x2A03, 4, 32},
        {0x121A, 0x0004, 1, 1},
        {0x5333, 0x9102, 7, 55},
        {0x1039, 0x6300, 8, 56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.vendor << ":" << c.device);
        Dx9CompatResult r = Dx9CompatClassify(c.vendor, c.device, 5, kNewDriver);
        EXPECT_EQ(r.family, c.family);
        EXPECT_EQ(r.subfamily, c.subfamily);
        EXPECT_TRUE(r.quirks & 0x1);
    }
}

TEST(Dx9Compat, UnlistedVendorGetsOnlyTheAnyFamilyRules) {
    Dx9CompatResult r = Dx9CompatClassify(0xABCD, 1, 5, kNewDriver);
    EXPECT_EQ(r.quirks, 0x1u);
    EXPECT_EQ(r.perfA, 2u);
    EXPECT_EQ(r.perfB, 2u);
    EXPECT_STREQ(r.familyName, L"");
    // Windows 9x versions add no pixel or vertex shaders for everyone.
    EXPECT_EQ(Dx9CompatClassify(0xABCD, 1, 2, kNewDriver).quirks, 0x10801u);
}

TEST(Dx9Compat, DriverBoundsAreHalfOpen) {
    // Family 6 drivers below 6.13.10.4072 get 0x800000; exactly that version does not.
    EXPECT_TRUE(Dx9CompatClassify(0x10DE, 0xFFFF, 5, Dx9CompatDriver(6, 13, 10, 4071)).quirks & 0x800000);
    EXPECT_FALSE(Dx9CompatClassify(0x10DE, 0xFFFF, 5, Dx9CompatDriver(6, 13, 10, 4072)).quirks & 0x800000);
    // A rule's lower bound applies.
    EXPECT_TRUE(Dx9CompatClassify(0x10DE, 0xFFFF, 5, Dx9CompatDriver(6, 14, 10, 5664)).quirks & 0x200);
    EXPECT_FALSE(Dx9CompatClassify(0x10DE, 0xFFFF, 5, Dx9CompatDriver(6, 14, 10, 5673)).quirks & 0x200);
}

TEST(Dx9Compat, QuirksOfKnownCards) {
    // An old nvidia driver: 16-bit windowed depth, always-depth targets, the old-driver flag.
    Dx9CompatResult nv = Dx9CompatClassify(0x10DE, 0x0110, 5, Dx9CompatDriver(5, 13, 1, 1240));
    EXPECT_EQ(nv.family, 6u);
    EXPECT_EQ(nv.subfamily, 42u);
    EXPECT_EQ(nv.quirks, 0x1u | 0x4000 | 0x100 | 0x800000 | 0x200000 | 0x1000000);
    EXPECT_STREQ(nv.familyName, L"nvidia");
    EXPECT_EQ(nv.perfA, 0u);
    EXPECT_EQ(nv.perfB, 0u);
    // An integrated card with emulated vertex shaders and 64 MB assumed.
    Dx9CompatResult in = Dx9CompatClassify(0x8086, 0x2582, 6, kNewDriver);
    EXPECT_EQ(in.quirks, 0x1u | 0x80 | 0x4000040 | 0x10000000);
    EXPECT_STREQ(in.familyName, L"intel");
    EXPECT_EQ(in.perfA, 1u);
    // Windows Vista family-6 cards do not reset on a rebuild.
    EXPECT_TRUE(Dx9CompatClassify(0x10DE, 0xFFFF, 6, kNewDriver).quirks & 0x2000);
    EXPECT_FALSE(Dx9CompatClassify(0x10DE, 0xFFFF, 5, kNewDriver).quirks & 0x2000);
}

TEST(Dx9Compat, PerformanceValues) {
    struct Case {
        uint32_t vendor, device, a, b;
    };
    const Case cases[] = {
        {0x1002, 0x5144, 1, 0}, {0x10DE, 0x0174, 0, 1}, {0x1002, 0x4A48, 2, 2}, {0x10DE, 0x0040, 2, 2},
        {0x121A, 0x0005, 2, 2}, // no row for the subfamily
    };
    for (const Case& c : cases) {
        Dx9CompatResult r = Dx9CompatClassify(c.vendor, c.device, 5, kNewDriver);
        EXPECT_EQ(r.perfA, c.a) << std::hex << c.device;
        EXPECT_EQ(r.perfB, c.b) << std::hex << c.device;
    }
}

TEST(Dx9Compat, OsIds) {
    EXPECT_EQ(Dx9CompatOsId(0x0004), 1u);
    EXPECT_EQ(Dx9CompatOsId(0x0A04), 2u);
    EXPECT_EQ(Dx9CompatOsId(0x5A04), 3u);
    EXPECT_EQ(Dx9CompatOsId(0x0005), 4u);
    EXPECT_EQ(Dx9CompatOsId(0x0105), 5u);
    EXPECT_EQ(Dx9CompatOsId(0x0006), 6u);
    EXPECT_EQ(Dx9CompatOsId(0x0106), 0u); // 6.1 is not listed
    EXPECT_EQ(Dx9CompatOsId(0x000A), 0u);
}

// Both back ends read the adapter's memory text with the shared DxShare helpers.
TEST(DxShare, VideoMemoryTextSaturates) {
    EXPECT_EQ(DxMegabytesToBytes(DxParseMegabytes(L"512.0 MB")), 512u << 20);
    EXPECT_EQ(DxMegabytesToBytes(DxParseMegabytes(L"4095 MB")), 4095u << 20);
    EXPECT_EQ(DxMegabytesToBytes(DxParseMegabytes(L"4096.0 MB")), 0xFFFFFFFFu);
    EXPECT_EQ(DxMegabytesToBytes(DxParseMegabytes(L"99999999999999 MB")), 0xFFFFFFFFu);
    EXPECT_EQ(DxMegabytesToBytes(DxParseMegabytes(L"n/a")), 0u);
    EXPECT_EQ(DxParseMegabytes(nullptr), 0u);
}

void Fault(void*) {
    volatile int* p = nullptr;
    *p = 1;
}
void Fine(void* arg) { *static_cast<int*>(arg) = 7; }

TEST(Dx9Guard, FaultInsideAGuardedCallIsCaught) {
    EXPECT_FALSE(Dx9GuardCall(&Fault, nullptr));
    int v = 0;
    EXPECT_TRUE(Dx9GuardCall(&Fine, &v));
    EXPECT_EQ(v, 7);
    EXPECT_FALSE(Dx9GuardCall(&Fault, nullptr)); // the guard works again after a catch
}

} // namespace
