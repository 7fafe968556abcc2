// OsKey: key codes and locale detection (prefix Os, source name "OsInput").
// Maps Win32 keyboard messages to the program's own key codes, which name the physical key
// by its place on the US English layout, maps a key code back to the character the user's
// layout prints on it, and reads code page, language and country from the user's locale.
// Any thread may call these; the tables are built by a static initialiser and only read.
#pragma once

#include <cstdint>

// A physical key, by its position on the US English layout (0 .. 116).
using KeyCode = uint32_t;

enum : KeyCode {
    kKeyAlt = 0,
    kKeyCtrl = 1,
    kKeyShift = 2,
    kKeyCapsLock = 5,
    kKeyEsc = 9,
    kKeyNumLock = 11,
    kKeyPrintScreen = 16,
    kKeyBackspace = 18,
    kKeyDelete = 19,
    kKeyEnter = 20,
    kKeySpace = 21,
    kKeyTab = 22,
    kKeyLeft = 29,
    kKeyRight = 30,
    kKeyUp = 31,
    kKeyF1 = 32,
    kKeyF4 = 35,
    kKeyRightAlt = 114,
    kKeyRightCtrl = 115,
    kKeyUnknown = 116,
    kKeyCodeCount = 117,
};

// Code-page classes of the system's ANSI code page.
enum : uint32_t {
    kCodePageOther = 0,
    kCodePageWestern = 1,           // 1252
    kCodePageKorean = 2,            // 949
    kCodePageTraditionalChinese = 3, // 950
    kCodePageSimplifiedChinese = 4, // 936
    kCodePageJapanese = 5,          // 932
    kCodePageCentralEuropean = 6,   // 1250
    kCodePageCyrillic = 7,          // 1251
};

// Number of rows of the US-layout key table.
constexpr uint32_t kOsKeyTableRows = 111;

// The key code of a keyboard message (wparam, lparam); 116 for keys outside the table.
void OsKeyFromMessage(uint32_t wparam, uint32_t lparam, KeyCode* code);
// The key code of a US-layout virtual key (bit 31 set for extended keys); 116 on a miss.
KeyCode OsKeyFromUsVirtualKey(uint32_t vk);
// The US-layout virtual key of a key code (bit 31 for extended keys); 0 on a miss.
uint32_t OsKeyToUsVirtualKey(KeyCode code);
// The character the user's current layout shows on the key, 0 when there is none.
uint32_t OsKeyToChar(KeyCode code);

// Locale.
uint32_t OsGetCodePageClass();
uint32_t OsCodePageClassOf(uint32_t codePage);
// LanguageId of the user's default locale: 0 English (and every other), 1 Korean,
// 2 French, 3 German, 4 Italian, 5 Spanish, 6 Traditional Chinese, 7 Simplified Chinese,
// 8 Japanese, 9 Polish, 10 Russian.
uint32_t OsGetUserLanguage();
uint32_t OsLanguageOfLcid(uint32_t lcid);
// First guess of the territory from the locale's default country: 0, 1 or -1.
int32_t OsGetDefaultTerritory();
int32_t OsTerritoryOfCountry(uint32_t country);
