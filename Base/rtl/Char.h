// Char: small character utilities (prefix Char, Clipboard): the letter class for names and
// text input, ASCII case mapping, the script range of a code point, the per-ideograph flags of
// the CJK range, and the clipboard text forwards of the edit controls. No state besides
// constant tables; any thread may call; no lock.
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

// 1 for letters of the name alphabets (Latin, Greek, Cyrillic, Hangul, Bopomofo, kana, CJK
// ideographs and full-width Latin), else 0.
int CharIsLetter(uint32_t code);
uint32_t CharToUpperAscii(uint32_t code);
uint32_t CharToLowerAscii(uint32_t code);

// Index 0..16 of the script range that holds the code point, -1 when none does.
int CharScriptRange(uint32_t code);

// The flag byte of an ideograph U+4E00..U+9FA5 (0 outside). The name rules read the bits as
// per-market permissions: 0x10 for one market, 0x04 for the Japanese rules, or a mask of
// their own. Ideographs without a row of their own carry CharCjkDefaultFlags.
uint8_t CharCjkFlags(uint32_t code);
constexpr uint8_t CharCjkDefaultFlags = 0x55;
constexpr uint32_t CharCjkFirst = 0x4E00;
constexpr uint32_t CharCjkLast = 0x9FA5;

// Clipboard text for the edit controls (see Os/OsClipboard.h): capacity in characters.
uint32_t ClipboardGetText(uint32_t capacity, Array<wchar_t>* text);
bool ClipboardSetText(const wchar_t* text);
