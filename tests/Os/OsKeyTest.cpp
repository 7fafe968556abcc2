// Key codes by physical position and the locale mappings.
#include "Os/OsKey.h"

#include <gtest/gtest.h>

namespace {

// Packs a key message's lParam the way Windows does: repeat count 1 in the low word, the scan code
// from bit 16, the extended flag at bit 24 and the previous key state at bit 30. LParam(0x4B,
// true) gives 0x014B0001. The scan code must fit in 8 bits, or it spills into the extended flag.
uint32_t LParam(uint32_t scan, bool extended, bool repeat = false) {
    return 1u | (scan << 16) | (extended ? 1u << 24 : 0) | (repeat ? 1u << 30 : 0);
}

} // namespace

TEST(OsKey, MessagesMapToPhysicalKeyCodes) {
    // Rows that share a scan code differ by the extended flag: 0x4B gives 99 without it and 29
    // with it.
    struct Case {
        uint32_t wparam, scan;
        bool ext;
        KeyCode code;
        const char* what;
    } cases[] = {
        {0x64, 0x4B, false, 99, "numpad 4, Num Lock on"},
        {0x25, 0x4B, false, 99, "numpad 4, Num Lock off"},
        {0x25, 0x4B, true, 29, "separate Left arrow"},
        {0x11, 0x1D, true, 115, "right Ctrl"},
        {0x11, 0x1D, false, 1, "left Ctrl"},
        {0x10, 0x2A, false, 2, "left Shift"},
        {0x10, 0x36, false, 2, "right Shift"},
        {0x12, 0x38, true, 114, "right Alt"},
        {0x41, 0x10, false, 81, "the key of the US Q (whatever the layout says)"},
        {0x0D, 0x1C, false, 20, "Enter"},
        {0x0D, 0x1C, true, 105, "keypad Enter"},
        {0x90, 0x45, true, 11, "Num Lock"},
        {0x2C, 0x37, true, 16, "Print Screen by its virtual key"},
        {0x70, 0x3B, false, 32, "F1"},
        {0x7B, 0x58, false, 43, "F12"},
        {0xB3, 0x22, true, 116, "a media key"},
        {0x2E, 0x53, true, 19, "separate Delete"},
        {0x6E, 0x53, false, 92, "keypad Del"},
        {0xBF, 0x35, true, 93, "keypad /"},
        {0xC0, 0x29, false, 17, "grave accent"},
    };
    for (const Case& c : cases) {
        // No row expects 0, so a call that leaves the code unset fails its row.
        KeyCode code = 0;
        OsKeyFromMessage(c.wparam, LParam(c.scan, c.ext), &code);
        EXPECT_EQ(code, c.code) << c.what;
    }
}

TEST(OsKey, TableLookupsBothWays) {
    EXPECT_EQ(OsKeyFromUsVirtualKey('Q'), 81u);
    // The top bit of a virtual key marks the extended key: 37 with it is the separate Left arrow,
    // 29. Q has no extended twin, so with the bit set it gives 116, the same result as for the
    // unknown key 0xFF.
    EXPECT_EQ(OsKeyFromUsVirtualKey(0x80000000u | 37), 29u);
    EXPECT_EQ(OsKeyFromUsVirtualKey(0x80000000u | 'Q'), 116u);
    EXPECT_EQ(OsKeyFromUsVirtualKey(0xFF), 116u);
    EXPECT_EQ(OsKeyToUsVirtualKey(115), 0x80000000u | 17);
    EXPECT_EQ(OsKeyToUsVirtualKey(48), static_cast<uint32_t>('0'));
    EXPECT_EQ(OsKeyToUsVirtualKey(116), 0u);
    // Every row maps back to itself.
    for (KeyCode k = 0; k < 116; ++k) {
        uint32_t vk = OsKeyToUsVirtualKey(k);
        // Codes without a virtual key give 0 and have no way back, so they are skipped.
        if (vk != 0) {
            EXPECT_EQ(OsKeyFromUsVirtualKey(vk), k) << k;
        }
    }
}

TEST(OsKey, KeyToCharOnTheUserLayout) {
    // Wine's default layout is US English: the letters show as themselves.
    EXPECT_EQ(OsKeyToChar(81), static_cast<uint32_t>('Q'));
    EXPECT_EQ(OsKeyToChar(48), static_cast<uint32_t>('0'));
    EXPECT_EQ(OsKeyToChar(116), 0u);
}

TEST(OsKey, CodePageClasses) {
    struct {
        uint32_t cp, cls;
    } rows[] = {{1252, 1}, {949, 2}, {950, 3}, {936, 4}, {932, 5}, {1250, 6}, {1251, 7}, {437, 0}, {65001, 0}};
    for (auto& r : rows) EXPECT_EQ(OsCodePageClassOf(r.cp), r.cls) << r.cp;
    // The machine's own code page is not known here, so only the range of the class is checked.
    EXPECT_LE(OsGetCodePageClass(), 7u);
}

TEST(OsKey, LanguagesFromLocale) {
    // A language identifier holds the primary language in its low 10 bits and the sublanguage
    // above them: lcid(4, 2) is 4 + 2 * 1024 = 0x804.
    auto lcid = [](uint32_t primary, uint32_t sub) { return primary | (sub << 10); };
    struct {
        uint32_t lcid, lang;
    } rows[] = {
        {lcid(9, 1), 0},  {lcid(18, 1), 1}, {lcid(12, 1), 2}, {lcid(7, 1), 3},  {lcid(16, 1), 4},
        {lcid(10, 3), 5}, {lcid(3, 1), 5},  {lcid(45, 1), 5}, {lcid(86, 1), 5}, {lcid(4, 1), 6},
        {lcid(4, 3), 6},  {lcid(4, 5), 6},  {lcid(4, 2), 7},  {lcid(4, 4), 7},  {lcid(4, 6), 0},
        {lcid(17, 1), 8}, {lcid(21, 1), 9}, {lcid(25, 1), 10}, {lcid(19, 1), 0},
    };
    for (auto& r : rows) EXPECT_EQ(OsLanguageOfLcid(r.lcid), r.lang) << std::hex << r.lcid;
    EXPECT_LE(OsGetUserLanguage(), 10u);
}

TEST(OsKey, TerritoryFromCountry) {
    EXPECT_EQ(OsTerritoryOfCountry(1), 0);
    EXPECT_EQ(OsTerritoryOfCountry(2), 0);
    EXPECT_EQ(OsTerritoryOfCountry(82), 1);
    EXPECT_EQ(OsTerritoryOfCountry(49), -1);
    int32_t t = OsGetDefaultTerritory();
    // The host may be set to any country, so -1 is as good an answer as 0 or 1.
    EXPECT_TRUE(t == 0 || t == 1 || t == -1);
}
