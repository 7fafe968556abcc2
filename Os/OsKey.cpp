// Key codes by physical position, and the user's code page, language and territory.
#include "Os/OsKey.h"

#include "Os/OsWin.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

constexpr uint32_t kExt = 0x80000000u;

struct KeyRow {
    uint32_t vk;
    KeyCode code;
};

std::array<KeyRow, kOsKeyTableRows> BuildRows() {
    std::array<KeyRow, kOsKeyTableRows> rows{};
    uint32_t n = 0;
    auto add = [&](uint32_t vk, KeyCode code) { rows[n++] = {vk, code}; };
    for (uint32_t c = 'A'; c <= 'Z'; ++c) add(c, c);
    for (uint32_t c = '0'; c <= '9'; ++c) add(c, c);
    for (uint32_t i = 0; i < 10; ++i) add(96 + i, 95 + i);   // numpad 0-9
    for (uint32_t i = 0; i < 12; ++i) add(112 + i, 32 + i);  // F1-F12
    add(8, 18);    // Backspace
    add(20, 5);    // Caps Lock
    add(17, 1);    // Ctrl
    add(27, 9);    // Esc
    add(18, 0);    // Alt
    add(13, 20);   // Enter
    add(16, 2);    // Shift
    add(32, 21);   // Space
    add(9, 22);    // Tab
    add(21, 112);  // Kana / Hangul
    add(25, 113);  // Kanji / Hanja
    add(107, 91);  // numpad +
    add(12, 100);  // Clear (numpad 5 without Num Lock)
    add(110, 92);  // numpad .
    add(46, 92);   // Delete of the keypad
    add(40, 97);   // Down of the keypad
    add(111, 93);  // numpad /
    add(35, 96);   // End of the keypad
    add(36, 102);  // Home of the keypad
    add(45, 95);   // Insert of the keypad
    add(37, 99);   // Left of the keypad
    add(106, 94);  // numpad *
    add(34, 98);   // Page Down of the keypad
    add(33, 104);  // Page Up of the keypad
    add(39, 101);  // Right of the keypad
    add(109, 106); // numpad -
    add(38, 103);  // Up of the keypad
    add(186, 14);
    add(187, 8);
    add(188, 6);
    add(189, 7);
    add(190, 12);
    add(191, 15);
    add(192, 17);
    add(219, 10);
    add(220, 4);
    add(221, 13);
    add(222, 3);
    add(kExt | 46, 19);
    add(kExt | 191, 93);
    add(kExt | 40, 28);
    add(kExt | 35, 23);
    add(kExt | 36, 24);
    add(kExt | 45, 25);
    add(kExt | 37, 29);
    add(kExt | 34, 26);
    add(kExt | 144, 11);
    add(kExt | 33, 27);
    add(kExt | 13, 105);
    add(kExt | 39, 30);
    add(kExt | 38, 31);
    add(kExt | 17, 115);
    add(kExt | 18, 114);
    if (n != kOsKeyTableRows) std::abort();
    return rows;
}

struct KeyTables {
    std::array<KeyRow, kOsKeyTableRows> byVk;
    std::array<KeyRow, kOsKeyTableRows> byCode;
    KeyTables() {
        byVk = BuildRows();
        byCode = byVk;
        std::stable_sort(byVk.begin(), byVk.end(), [](const KeyRow& a, const KeyRow& b) { return a.vk < b.vk; });
        std::stable_sort(byCode.begin(), byCode.end(), [](const KeyRow& a, const KeyRow& b) { return a.code < b.code; });
    }
};

const KeyTables s_tables;

// Set-1 scan codes of the US English layout to virtual keys, for systems that cannot load
// the reference layout: the mapping stays one by physical position.
constexpr uint8_t kUsScanToVk[0x59] = {
    0,   27,  '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 189, 187, 8,   9,    // 0x00
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', 219, 221, 13,  17,  'A', 'S',  // 0x10
    'D', 'F', 'G', 'H', 'J', 'K', 'L', 186, 222, 192, 16,  220, 'Z', 'X', 'C', 'V',  // 0x20
    'B', 'N', 'M', 188, 190, 191, 16,  106, 18,  32,  20,  112, 113, 114, 115, 116,  // 0x30
    117, 118, 119, 120, 121, 144, 145, 36,  38,  33,  109, 37,  12,  39,  107, 35,   // 0x40
    40,  34,  45,  46,  0,   0,   226, 122, 123,                                     // 0x50
};

struct UsLayout {
    HKL hkl = nullptr;
    bool usable = false;
    UsLayout() {
        hkl = LoadKeyboardLayoutA("00000409", KLF_NOTELLSHELL);
        // The layout must really put "Q" on scan code 0x10; otherwise use the fixed table.
        usable = hkl != nullptr && MapVirtualKeyExA(0x10, MAPVK_VSC_TO_VK, hkl) == 'Q' &&
                 MapVirtualKeyExA(0x1E, MAPVK_VSC_TO_VK, hkl) == 'A';
    }
    uint32_t ScanToVk(uint32_t scan) const {
        if (usable) return MapVirtualKeyExA(scan, MAPVK_VSC_TO_VK, hkl);
        return scan < sizeof kUsScanToVk ? kUsScanToVk[scan] : 0;
    }
    uint32_t VkToScan(uint32_t vk) const {
        if (usable) return MapVirtualKeyExA(vk, MAPVK_VK_TO_VSC, hkl);
        for (uint32_t s = 1; s < sizeof kUsScanToVk; ++s)
            if (kUsScanToVk[s] == vk) return s;
        return 0;
    }
};

const UsLayout& Us() {
    static const UsLayout s_us;
    return s_us;
}

} // namespace

KeyCode OsKeyFromUsVirtualKey(uint32_t vk) {
    const auto& t = s_tables.byVk;
    auto it = std::lower_bound(t.begin(), t.end(), vk, [](const KeyRow& r, uint32_t v) { return r.vk < v; });
    if (it == t.end() || it->vk != vk) return kKeyUnknown;
    return it->code;
}

uint32_t OsKeyToUsVirtualKey(KeyCode code) {
    const auto& t = s_tables.byCode;
    auto it = std::lower_bound(t.begin(), t.end(), code, [](const KeyRow& r, KeyCode c) { return r.code < c; });
    if (it == t.end() || it->code != code) return 0;
    return it->vk;
}

void OsKeyFromMessage(uint32_t wparam, uint32_t lparam, KeyCode* code) {
    if (wparam == VK_SNAPSHOT) {
        *code = kKeyPrintScreen;
        return;
    }
    uint32_t scan = (lparam >> 16) & 0xFF;
    uint32_t vk = Us().ScanToVk(scan);
    if (lparam & (1u << 24)) vk |= kExt;
    *code = OsKeyFromUsVirtualKey(vk);
}

uint32_t OsKeyToChar(KeyCode code) {
    uint32_t vk = OsKeyToUsVirtualKey(code);
    if (vk == 0) return 0;
    vk &= ~kExt;
    uint32_t scan = Us().VkToScan(vk);
    if (scan == 0) return 0;
    uint32_t userVk = MapVirtualKeyA(scan, MAPVK_VSC_TO_VK);
    if (userVk == 0) return 0;
    return MapVirtualKeyA(userVk, MAPVK_VK_TO_CHAR) & 0x7FFFFFFFu;
}

uint32_t OsCodePageClassOf(uint32_t codePage) {
    switch (codePage) {
    case 1252: return kCodePageWestern;
    case 949: return kCodePageKorean;
    case 950: return kCodePageTraditionalChinese;
    case 936: return kCodePageSimplifiedChinese;
    case 932: return kCodePageJapanese;
    case 1250: return kCodePageCentralEuropean;
    case 1251: return kCodePageCyrillic;
    default: return kCodePageOther;
    }
}

uint32_t OsGetCodePageClass() {
    return OsCodePageClassOf(GetACP());
}

uint32_t OsLanguageOfLcid(uint32_t lcid) {
    uint32_t primary = lcid & 0x3FF;
    uint32_t sub = (lcid >> 10) & 0x3F;
    switch (primary) {
    case 18: return 1;                          // Korean
    case 12: return 2;                          // French
    case 7: return 3;                           // German
    case 16: return 4;                          // Italian
    case 10: case 3: case 45: case 86: return 5; // Spanish, Catalan, Basque, Galician
    case 4:                                     // Chinese
        if (sub == 1 || sub == 3 || sub == 5) return 6;
        if (sub == 2 || sub == 4) return 7;
        return 0;
    case 17: return 8;  // Japanese
    case 21: return 9;  // Polish
    case 25: return 10; // Russian
    default: return 0;
    }
}

uint32_t OsGetUserLanguage() {
    return OsLanguageOfLcid(GetUserDefaultLCID());
}

int32_t OsTerritoryOfCountry(uint32_t country) {
    if (country == 1 || country == 2) return 0;
    if (country == 82) return 1;
    return -1;
}

int32_t OsGetDefaultTerritory() {
    char text[16] = {};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTCOUNTRY, text, sizeof text) <= 0) return -1;
    char* end = nullptr;
    unsigned long n = std::strtoul(text, &end, 10);
    if (end == text) return -1;
    return OsTerritoryOfCountry(static_cast<uint32_t>(n));
}
