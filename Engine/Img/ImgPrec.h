// ImgPrec (prefix Img): bit-depth tables between 4, 5, 6 and 8-bit channel values, used by
// the DXT compressor, the DXT mip filters and the palette quantiser.
// Any thread may read them; they are constant and checked against their formulas once at
// start-up (a mismatch is an assertion failure).
#pragma once

#include <cstdint>

extern const uint32_t g_imgPrec4To5[16];
extern const uint32_t g_imgPrec4To6[16];
extern const uint32_t g_imgPrec4To8[16];
extern const uint32_t g_imgPrec5To4[32];
extern const uint32_t g_imgPrec5To6[32];
extern const uint32_t g_imgPrec5To8[32];
extern const uint32_t g_imgPrec6To4[64];
extern const uint32_t g_imgPrec6To5[64];
extern const uint32_t g_imgPrec6To8[64];
extern const uint32_t g_imgPrec8To4[256];
extern const uint32_t g_imgPrec8To5[256];
extern const uint32_t g_imgPrec8To6[256];

// Runs the start-up check again (tests); returns the number of entries checked.
uint32_t ImgPrecSelfCheck();
