// Str: printf-style formatting into fixed buffers. The engine is the platform run-time
// library's bounded formatter (through the OS layer), so %s and %S keep the platform's width
// conventions in both widths.
#include "Base/rtl/Str.h"

#include "Os/OsStr.h"

namespace {

// Shared tail of both widths: the engine writes at most size characters and reports a
// negative count (or one not below size) when the text and its terminator did not fit.
template <class C>
uint32_t Finish(C* buffer, uint32_t size, int written) {
    if (written >= 0 && static_cast<uint32_t>(written) < size) return static_cast<uint32_t>(written);
    buffer[size - 1] = 0;
    return size - 1;
}

} // namespace

uint32_t StrVPrintfA(char* buffer, uint32_t size, const char* format, va_list args) {
    if (size == 0) return 0;
    return Finish(buffer, size, OsVsnprintfA(buffer, size, format, args));
}

uint32_t StrVPrintfW(wchar_t* buffer, uint32_t size, const wchar_t* format, va_list args) {
    if (size == 0) return 0;
    return Finish(buffer, size, OsVsnprintfW(buffer, size, format, args));
}

uint32_t StrPrintfA(char* buffer, uint32_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    uint32_t n = StrVPrintfA(buffer, size, format, args);
    va_end(args);
    return n;
}

uint32_t StrPrintfW(wchar_t* buffer, uint32_t size, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    uint32_t n = StrVPrintfW(buffer, size, format, args);
    va_end(args);
    return n;
}
