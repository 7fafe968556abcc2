// StrFormat: the formatting engine behind StrPrintfA/W and the builder appends (internal to
// the string module). It follows the platform run-time library's conventions (in a narrow
// format %s is narrow and %S wide; in a wide format %s is wide and %S narrow; h, l, w, ll, I,
// I32, I64 sizes) and hands each numeric conversion to the run-time library, but converts
// strings and characters of the other width itself through the ANSI code page, so a character
// that the code page cannot hold becomes a default character instead of ending the output.
// %n writes nothing. Reentrant; no lock.
#pragma once

#include <cstdarg>
#include <cstdint>

// Writes at most size characters of the text and its terminator into buffer; returns the full
// length of the text (not counting the terminator), so a result >= size means it was cut and
// the buffer is then not terminated.
uint32_t StrFormatA(char* buffer, uint32_t size, const char* format, va_list args);
uint32_t StrFormatW(wchar_t* buffer, uint32_t size, const wchar_t* format, va_list args);
