// The Direct3D 8 view of the card tables: the rule rows kept and their quirks converted, the
// OS table without 6.0, the default performance values and no forced quirk; and the capability
// word of an adapter.
#include "Engine/Dx8/DxCompat.h"
#include "Engine/Dx8/DxLocal.h"
#include "Engine/Dx8/DxLocalTest.h"
#include "Engine/Dx9/Dx9Test.h"

#include <gtest/gtest.h>

namespace {

using namespace IDx8;

// Driver version for the cases that do not turn on the version; the rows that do pass their own.
constexpr uint64_t kAnyDriver = Dx9CompatDriver(6, 14, 10, 9999);

// DxCompatRuleSource gives, for a rule here, its index in the Direct3D 9 table. Indexes count from
// 0 while the row numbers in these comments count from 1, so index 53 is row 54.
TEST(Dx8Compat, RulesAreTheDirect3D9RowsWithoutFourteen) {
    // Both counts are asserted, not just expected, so a table of another length ends the test
    // before the loops index it.
    ASSERT_EQ(DxCompatRuleCount(), 58u);
    ASSERT_EQ(Dx9CompatRuleCount(), 62u);
    // Rows 1-54 and 59-62 of the Direct3D 9 table, in order.
    for (uint32_t i = 0; i < 54; ++i) EXPECT_EQ(DxCompatRuleSource(i), i);
    // Four source rows are left out, hence the step of 4: rule 54 comes from index 58 (row 59) and
    // rule 57 from index 61, the last of the 62.
    for (uint32_t i = 54; i < 58; ++i) EXPECT_EQ(DxCompatRuleSource(i), i + 4);
}

TEST(Dx8Compat, QuirkLayout) {
    struct Case {
        uint32_t dx9, dx8;
    };
    // In these pairs the bits below 0x4000 keep their place and the bits from 0x4000 up move down
    // by one. 0x10800 shows both: 0x10000 becomes 0x8000 and 0x800 stays, giving 0x8800. 0x2000
    // and 0x4000 both end at 0x2000, so a converted word cannot be turned back.
    for (Case c : {Case{0x1, 0x1}, Case{0x3FFF, 0x3FFF}, Case{0x4000, 0x2000}, Case{0x4000040, 0x2000040},
                   Case{0x10800, 0x8800}, Case{0x400000, 0x200000}, Case{0x10000000, 0x8000000},
                   Case{0x80000, 0x40000}}) {
        EXPECT_EQ(DxCompatQuirksFromDx9(c.dx9), c.dx8) << std::hex << c.dx9;
    }
}

TEST(Dx8Compat, KnownCardsGetConvertedQuirks) {
    struct Case {
        const char* what;
        uint32_t vendor, device, os;
        uint64_t driver;
        uint32_t quirks; // Direct3D 8 layout
    };
    // A card collects the quirks of every rule it matches, so each expected word is an OR, already
    // in the Direct3D 8 layout. The 0x10000 of the Windows 95 row is therefore not the 0x10000
    // inside 0x10800, which has become 0x8000.
    const Case cases[] = {
        // Rules 4 (0x4000 -> 0x2000), 7 (0x800000 -> 0x400000), 16 (0x1000000 -> 0x800000), 34.
        {"nvidia, driver 5", 0x10DE, 0x0020, 0, Dx9CompatDriver(5, 0, 0, 0), 0x2000 | 0x800000 | 0x400000 | 0x1000},
        // Rules 42 and 49: 0x4000040 -> 0x2000040, 0x10000000 -> 0x8000000.
        {"intel subfamily 30", 0x8086, 0x2582, 0, kAnyDriver, 0x2000040 | 0x8000000 | 0x80},
        // Rule 52 (0x10800 -> 0x8800) on Windows 95, and rule 59 (0x400000 -> 0x200000).
        {"ati on Windows 95", 0x1002, 0x4242, 1, Dx9CompatDriver(4, 14, 10, 100), 0x8800 | 0x10000 | 0x200000},
        // Rows 55-57 do not exist here: an unlisted vendor on Windows 98 gets nothing.
        {"unlisted vendor on Windows 98", 0x1234, 0x0001, 2, kAnyDriver, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dx9CompatResult r = DxCompatClassify(c.vendor, c.device, c.os, c.driver);
        EXPECT_EQ(r.quirks, c.quirks) << std::hex << r.quirks;
    }
}

// The same unlisted card goes through both classifiers, to show that the forced 0x1 belongs to
// Direct3D 9 alone. Its family name must be an empty string, since a null pointer would fail the
// comparison.
TEST(Dx8Compat, NoForcedQuirkAndDefaultPerformanceValues) {
    Dx9CompatResult unlisted = DxCompatClassify(0x1234, 0x0001, 5, kAnyDriver);
    EXPECT_EQ(unlisted.quirks, 0u); // Direct3D 9 forces 0x1
    EXPECT_EQ(Dx9CompatClassify(0x1234, 0x0001, 5, kAnyDriver).quirks, 0x1u);
    EXPECT_EQ(unlisted.perfA, 1u);
    EXPECT_EQ(unlisted.perfB, 1u);
    EXPECT_STREQ(unlisted.familyName, L"");
    Dx9CompatResult nv = DxCompatClassify(0x10DE, 0x0174, 5, kAnyDriver); // subfamily 45
    EXPECT_EQ(nv.perfA, 0u);
    EXPECT_EQ(nv.perfB, 1u);
    EXPECT_STREQ(nv.familyName, L"nvidia");
}

// The version word has the major number in its low byte and the minor in its high byte: 0x0A04 is
// 4.10 and 0x0105 is 5.1.
TEST(Dx8Compat, WindowsSixHasNoOsId) {
    EXPECT_EQ(Dx9CompatOsId(0x0006), 6u);
    EXPECT_EQ(DxCompatOsId(0x0006), 0u);
    for (uint32_t v : {0x0004u, 0x0A04u, 0x5A04u, 0x0005u, 0x0105u}) EXPECT_EQ(DxCompatOsId(v), Dx9CompatOsId(v));
    EXPECT_EQ(DxCompatOsId(0x0106), 0u);
    // So the rule for nvidia cards on 6.0 (0x2000 on Direct3D 9) never applies here.
    EXPECT_EQ(DxCompatClassify(0x10DE, 0x0300, DxCompatOsId(0x0006), kAnyDriver).quirks & 0x1000, 0u);
}

// Baseline adapter that each row below changes. Fields not set here stay zero, so
// VertexProcessingCaps carries no D3DVTXPCAPS_NO_VSDT_UBYTE4 and the plain row gets 0x1000000.
D3DCAPS8 HalCaps() {
    D3DCAPS8 c{};
    c.DeviceType = D3DDEVTYPE_HAL;
    c.DevCaps = D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    c.Caps2 = D3DCAPS2_CANRENDERWINDOWED;
    c.PixelShaderVersion = D3DPS_VERSION(1, 4);
    c.VertexShaderVersion = D3DVS_VERSION(1, 1);
    c.TextureCaps = D3DPTEXTURECAPS_POW2;
    return c;
}

TEST(Dx8Enum, CapabilityWord) {
    struct Case {
        const char* what;
        void (*edit)(D3DCAPS8&);
        uint32_t quirks, multisample;
        uint32_t caps, sizeWord;
    };
    // Without pixel shaders 0x8000 and 0xC00000 both go; quirk 0x800 takes only the first and
    // quirk 0x8000 only the second. The size word is 128 in the rows that keep 0xC00000 and 0 in
    // the others. Multisample bit n becomes 0x400 << n, so 0x9 (bits 0 and 3) gives 0x400 and
    // 0x2000.
    const Case cases[] = {
        {"plain", [](D3DCAPS8&) {}, 0, 0, 0x200 | 0x40 | 0x80 | 0x100 | 0x2000000 | 0x1000000 | 0x8000 | 0xC00000, 128},
        {"no windowed rendering", [](D3DCAPS8& c) { c.Caps2 = 0; }, 0, 0,
         0x200 | 0x40 | 0x80 | 0x100 | 0x1000000 | 0x8000 | 0xC00000, 128},
        {"windowed withheld by quirk", [](D3DCAPS8&) {}, 0x20000, 0,
         0x200 | 0x40 | 0x80 | 0x100 | 0x1000000 | 0x8000 | 0xC00000, 128},
        {"no packed blend indices", [](D3DCAPS8& c) { c.VertexProcessingCaps = D3DVTXPCAPS_NO_VSDT_UBYTE4; }, 0, 0,
         0x200 | 0x40 | 0x80 | 0x100 | 0x2000000 | 0x8000 | 0xC00000, 128},
        {"vertex shaders without pixel shaders", [](D3DCAPS8& c) { c.PixelShaderVersion = 0; }, 0, 0,
         0x200 | 0x40 | 0x80 | 0x100 | 0x2000000 | 0x1000000, 0},
        {"quirk 0x800 keeps the vertex shaders", [](D3DCAPS8&) {}, 0x800, 0,
         0x200 | 0x40 | 0x80 | 0x100 | 0x2000000 | 0x1000000 | 0xC00000, 128},
        {"quirk 0x8000 removes them", [](D3DCAPS8&) {}, 0x8000, 0,
         0x200 | 0x40 | 0x80 | 0x100 | 0x2000000 | 0x1000000 | 0x8000, 0},
        {"emulated vertex shaders", [](D3DCAPS8& c) { c.VertexShaderVersion = 0; c.DevCaps = D3DDEVCAPS_HWRASTERIZATION; },
         0x2000040, 0, 0x200 | 0x40 | 0x80 | 0x100 | 0x2000000 | 0x1000000 | 0x8000 | 0xC00000, 128},
        {"multisampling types 2 and 8", [](D3DCAPS8&) {}, 0, 0x9,
         0x200 | 0x40 | 0x80 | 0x100 | 0x2000000 | 0x1000000 | 0x8000 | 0xC00000 | 0x400 | 0x2000, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        D3DCAPS8 caps = HalCaps();
        c.edit(caps);
        // 99 is no row's expected size, so a call that leaves the size unwritten fails the check
        // below.
        uint32_t size = 99;
        EXPECT_EQ(DxEnumCapsFlags(caps, c.quirks, c.multisample, &size), c.caps) << std::hex
                                                                                  << DxEnumCapsFlags(caps, c.quirks, c.multisample, &size);
        EXPECT_EQ(size, c.sizeWord);
    }
}

} // namespace
