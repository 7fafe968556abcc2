// The one way into <windows.h>. Platform-layer sources include this header; code that does
// not need Win32 includes the platform layer's own headers instead.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Names that <windows.h> defines as macros and that our modules use as plain words.
#undef DrawText
#undef PathCombine
#undef GetObject
#undef CreateFont
#undef ERROR
