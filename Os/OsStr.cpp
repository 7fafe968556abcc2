// OsStr: code-page conversions, the ANSI-system flag, interlocked words, bounded printf.
#include "Os/OsStr.h"

#include <cstdio>
#include <cwchar>

#include "Ed/EdError.h"
#include "Os/OsWin.h"

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "OsStr";

} // namespace

bool OsIsAnsiSystem = false;

void OsDetectAnsiSystem() {
    if (GetVersion() & 0x80000000u) OsIsAnsiSystem = true;
}

namespace {

struct AnsiSystemDetector {
    AnsiSystemDetector() { OsDetectAnsiSystem(); }
};
AnsiSystemDetector s_ansiSystemDetector;

} // namespace

int32_t OsInterlockedAdd(volatile int32_t* word, int32_t value) {
    return __atomic_fetch_add(word, value, __ATOMIC_SEQ_CST);
}

int32_t OsInterlockedExchange(volatile int32_t* word, int32_t value) {
    return __atomic_exchange_n(word, value, __ATOMIC_SEQ_CST);
}

namespace {

// A whole terminated source converted by convert() (the Win32 call of one direction, given
// the destination and its size): a destination too small gets a terminated prefix; a failed
// conversion (bad code page) gives an empty text, not stale characters. The two checks carry
// each direction's own assertion numbers.
template <class Char, class Convert>
uint32_t ConvertWhole(Char* dest, uint32_t size, int nullLine, int sizeLine, Convert convert) {
    if (!dest) EdErrorAssertFailed("", kSource, nullLine);
    if (size == 0xFFFFFFFFu) EdErrorAssertFailed("", kSource, sizeLine);
    if (size == 0) return 0;
    int n = convert(dest, static_cast<int>(size));
    if (n > 0) return static_cast<uint32_t>(n - 1);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        dest[0] = 0;
        return 0;
    }
    dest[size - 1] = 0;
    return size - 1;
}

} // namespace

uint32_t OsStrToNarrow(char* dest, const wchar_t* source, uint32_t size, uint32_t codePage) {
    return ConvertWhole(dest, size, 31, 32, [&](char* out, int outSize) {
        return WideCharToMultiByte(codePage, 0, source, -1, out, outSize, nullptr, nullptr);
    });
}

uint32_t OsStrToAnsi(char* dest, const wchar_t* source, uint32_t size) {
    return OsStrToNarrow(dest, source, size, CP_ACP);
}

uint32_t OsStrToWide(wchar_t* dest, const char* source, uint32_t size, uint32_t codePage) {
    return ConvertWhole(dest, size, 53, 54, [&](wchar_t* out, int outSize) {
        return MultiByteToWideChar(codePage, 0, source, -1, out, outSize);
    });
}

uint32_t OsStrFromAnsi(wchar_t* dest, const char* source, uint32_t size) {
    return OsStrToWide(dest, source, size, CP_ACP);
}

// The run-time library's own bounded formatters (not the C99 replacements the compiler may
// route vsnprintf to), so that %s and %S follow the platform's width conventions.
int OsVsnprintfA(char* buffer, uint32_t size, const char* format, va_list args) {
    return _vsnprintf(buffer, size, format, args);
}

int OsVsnprintfW(wchar_t* buffer, uint32_t size, const wchar_t* format, va_list args) {
    return _vsnwprintf(buffer, size, format, args);
}
