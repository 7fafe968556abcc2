// CtlTextBtn: a button drawn as one text, in a normal colour and a hover colour, with the hand
// cursor; used for link-like choices. It activates on the release of a press over it (on the
// press with style 0x2000) or by Enter, Space or keypad Enter. Its text is encoded (decoded by
// the toolkit, again on a language change) or literal.
//
// Creation argument: the initial encoded text (a const wchar_t*), or 0.
// Control messages: 70 activate, 71/72 normal/hover colour (reply), 73 shown text into a buffer,
// 74 shown text length (reply), 75/77 normal/hover colour (a Color32*), 76 text format word
// (a uint32_t*), 78 colour of the kept text models (a Color32*), 79 encoded text (pointer to
// the text pointer), 80 literal text. Notifications: 6 activated, 7 pointer entered (1) or
// left (0), 8 text decoded (its slot).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Controls/CtlDef.h"

enum : uint32_t {
    kCtlTextBtnStyleOnPress = 0x2000,    // activates on the press instead of the release
    kCtlTextBtnStyleKeepModels = 0x4000, // keeps the text models so that 78 recolours them
};

inline constexpr Color32 kCtlTextBtnNormal = 0xFF64BEEBu;
inline constexpr Color32 kCtlTextBtnHover = 0xFF78D2FFu;
inline constexpr uint32_t kCtlTextBtnFormat = 256;

// The record of message 73.
struct CtlTextBtnTextBuffer {
    wchar_t* buffer;
    uint32_t size; // in characters, terminator included
};

// The record of message 80.
struct CtlTextBtnLiteral {
    const wchar_t* text;
    uint32_t maxChars;
};

intptr_t CtlTextBtnProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The encoded text: shown once decoded.
void CtlTextBtnSetText(FrameId frame, const wchar_t* encoded);
// At most maxChars characters of a literal text, shown as they are.
void CtlTextBtnSetLiteral(FrameId frame, const wchar_t* text, uint32_t maxChars = 0xFFFFFFFFu);
// The shown text, truncated to the buffer (an empty text while undecoded).
void CtlTextBtnGetText(FrameId frame, wchar_t* buffer, uint32_t size);
void CtlTextBtnSetFormat(FrameId frame, uint32_t format);
// Message 74: the number of entries of a drop-down list and the shown text length of a text
// button (0 while undecoded) are the same call.
inline uint32_t CtlDropListGetCount(FrameId frame) { return CtlGet74(frame); }
