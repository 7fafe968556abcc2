// CtlText: the static text control. It shows one text in its frame's text style: an encoded
// text for the player, decoded by the toolkit (and again on a language change), or a literal
// string. It measures itself for its parent's layout and takes no mouse input. Style 0x100000
// makes the tinted variant, which colours its text models with a tint of its own.
//
// Creation argument: the initial encoded text (a const wchar_t*), or 0.
// Control messages: 70 source into a wide array (reply), 71 colour word (reply), 72 shown text
// into a wide array (reply), 73 tint (tinted variant; a Color32*), 74 colour (a Color32*),
// 75 effect flags, 76 encoded text, 77 literal text. Notification 6: a decoded text arrived
// (argument: its request word).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlDef.h"

enum : uint32_t {
    kCtlTextStyleCentre = 0x4000,
    kCtlTextStyleRight = 0x8000,
    kCtlTextStyleMiddle = 0x20000,
    kCtlTextStyleBottom = 0x10000,
    kCtlTextStyleOneLine = 0x80000,
    kCtlTextStyleTinted = 0x100000,
};

intptr_t CtlTextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Orders two names with digit runs compared by value ("t2" before "t10"): 1 when a sorts after b,
// -1 before, 0 equal. Code units compare one by one (case matters); where both names stand at a
// run of digits both runs are skipped and their values remembered; the first differing code unit
// after that decides, and when both names end or both reach the next digit run, differing
// remembered values decide. Runs of any length compare by value (no overflow).
int CtlTextCompareNumeric(const wchar_t* a, const wchar_t* b);

// The stored source (an empty string when there is none).
void CtlTextGetSource(FrameId frame, Array<wchar_t>* out);
// The shown text (an empty string while a decode is pending).
void CtlTextGetText(FrameId frame, Array<wchar_t>* out);
void CtlTextSetText(FrameId frame, const wchar_t* encoded);
void CtlTextSetLiteral(FrameId frame, const wchar_t* text);