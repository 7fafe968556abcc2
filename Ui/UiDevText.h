// UiDevText: the developer's text-style dialog. It lists every text style of the interface (0 to
// 14) with a sample line and its settings (name, font, effects, colour, height), followed by a
// sample of every named text colour of the markup, so that whoever tunes the fonts can check them
// in the running client. The dialog's title is "DlgDevText".
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

inline constexpr uint32_t kUiDevTextStyleCount = 15;
inline constexpr uint32_t kUiDevTextColourCount = 15;
inline constexpr uint32_t kUiDevTextSample = 41;

// Names shown: "?" for numbers outside the tables.
const wchar_t* UiDevTextStyleName(uint32_t style);
const wchar_t* UiDevTextFontName(uint32_t font);

// The settings of one style as the dialog shows them (appended to out, not terminated twice).
struct UiDevTextStyleInfo {
    uint32_t style, font, effects;
    uint32_t red, green, blue;
    float height;
};
void UiDevTextDescribe(const UiDevTextStyleInfo& info, Array<wchar_t>* out);
// "0x11 (Bold, Shadow)", "0x200 (?)", "0".
void UiDevTextEffects(uint32_t effects, Array<wchar_t>* out);

intptr_t UiDevTextDialogProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
