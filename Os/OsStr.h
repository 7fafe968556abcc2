// OsStr: where strings cross into Win32: UTF-16 <-> narrow code-page conversions, the
// "Windows 9x family" flag that sends every wide Win32 wrapper (Os/OsAnsi.h) down its ANSI
// path, the two interlocked-word operations and the run-time library's bounded printf that the
// string module formats through. No state beyond the flag; any thread may call. No lock.
#pragma once

#include <cstdarg>
#include <cstdint>

// Code pages for the conversions.
constexpr uint32_t OS_CP_ANSI = 0;     // the system ANSI code page
constexpr uint32_t OS_CP_UTF8 = 65001;

// True on a Windows 9x family system (GetVersion bit 31). Set once by OsDetectAnsiSystem,
// which a static initialiser runs before main. Tests may set it to run the ANSI paths.
extern bool OsIsAnsiSystem;
void OsDetectAnsiSystem();

// Atomically adds / stores the value; both return the previous value.
int32_t OsInterlockedAdd(volatile int32_t* word, int32_t value);
int32_t OsInterlockedExchange(volatile int32_t* word, int32_t value);

// Conversions of a whole terminated source. dest must not be null and size (bytes for narrow,
// characters for wide) must not be 0xFFFFFFFF. The result is the characters written without
// the terminator; a destination that is too small gets a terminated prefix and the result
// size - 1; size 0 writes nothing and gives 0.
uint32_t OsStrToNarrow(char* dest, const wchar_t* source, uint32_t size, uint32_t codePage);
uint32_t OsStrToAnsi(char* dest, const wchar_t* source, uint32_t size);
uint32_t OsStrToWide(wchar_t* dest, const char* source, uint32_t size, uint32_t codePage);
uint32_t OsStrFromAnsi(wchar_t* dest, const char* source, uint32_t size);

// The run-time library's bounded formatters (platform width conventions: in a narrow format
// %S is wide, in a wide format %S is narrow). They write at most size characters; the result
// is the length, or negative when the text did not fit (an exact fit returns size and leaves
// the buffer unterminated). Use StrPrintfA/W (Base/rtl/Str.h) for always-terminated output.
int OsVsnprintfA(char* buffer, uint32_t size, const char* format, va_list args)
    __attribute__((format(ms_printf, 3, 0)));
int OsVsnprintfW(wchar_t* buffer, uint32_t size, const wchar_t* format, va_list args);
