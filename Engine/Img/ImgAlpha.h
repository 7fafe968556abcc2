// ImgAlpha (prefix Img): the 4-bit alpha tables: 4-bit alpha to alpha byte (already in bits
// 24-31) and the alpha scale table (row k scales a channel value j by k / 15).
// Any thread may read them; they are constant and checked once at start-up.
#pragma once

#include <cstdint>

extern const uint32_t g_imgAlpha4ToByte[16];
extern const uint32_t g_imgAlphaScale[16][256];

// Runs the start-up check again (tests); returns the number of entries checked.
uint32_t ImgAlphaSelfCheck();
