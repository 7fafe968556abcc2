// CtlImeReading: the reading window an edit shows while the player composes with an input
// method: the reading strings of the composition, as one row or as a vertical list with one
// entry highlighted. The edit creates it as its child 2 and feeds it with control message 70.
//
// Control messages: 70 update (const ImeReadingInfo*), 71 text-draw request of its own texts.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Controls/CtlDef.h"

#include <cstdint>

inline constexpr uint32_t kImeReadingMax = 20; // strings kept; more are cut

// The argument of message 70. The strings follow one another, each ended by a 0 character;
// at most `bytes` bytes of them are read (a string cut by that end ends there).
struct ImeReadingInfo {
    uint32_t orientation; // 0 vertical list, else one row
    uint32_t count;
    uint32_t highlight;
    uint32_t bytes;
    const wchar_t* strings;
};

inline constexpr Color32 kCtlImeReadingBack = 0x80000000u;
inline constexpr Color32 kCtlImeReadingHighlight = 0xC8C83232u;

intptr_t CtlImeReadingProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Splits a block of strings (each ended by 0) into at most max strings read within bytes;
// returns how many were found. Shared by the reading and candidate windows.
uint32_t CtlImeSplitStrings(const wchar_t* data, uint32_t bytes, uint32_t max, uint32_t count,
                            const wchar_t** starts, uint32_t* lengths);
