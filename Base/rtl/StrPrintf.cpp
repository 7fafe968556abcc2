// Str: printf-style formatting into fixed buffers. The engine is the platform run-time
// library's bounded formatter (through the OS layer), so %s and %S keep the platform's width
// conventions in both widths.
#include "Base/rtl/Str.h"

#include "Ed/EdError.h"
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

inline int Engine(char* b, uint32_t n, const char* f, va_list a) { return OsVsnprintfA(b, n, f, a); }
inline int Engine(wchar_t* b, uint32_t n, const wchar_t* f, va_list a) { return OsVsnprintfW(b, n, f, a); }

// Beyond this trial room a text that still does not fit is kept cut (a format the engine
// cannot complete must not double the builder until memory runs out).
constexpr uint32_t kMaxRoom = 1u << 24;

template <class C>
void AppendV(Array<C>& builder, const C* format, va_list args) {
    uint32_t count = builder.Count();
    if (count > 0 && builder.Data()[count - 1] == 0) --count; // appends concatenate
    uint32_t written = 0;
    for (uint32_t room = 128;; room *= 2) {
        builder.Grow(count + room, count + room);
        va_list trial;
        va_copy(trial, args);
        int r = Engine(builder.Data() + count, room, format, trial);
        va_end(trial);
        if (r >= 0 && static_cast<uint32_t>(r) < room) {
            written = static_cast<uint32_t>(r);
            break;
        }
        if (room >= kMaxRoom) {
            written = Finish(builder.Data() + count, room, r);
            break;
        }
    }
    builder.Grow(count + written + 1, count + written + 1);
    ED_ASSERT(builder.Data()[count + written] == 0, "Str", 342);
}

} // namespace

void StrAppendVPrintfA(Array<char>& builder, const char* format, va_list args) {
    AppendV(builder, format, args);
}

void StrAppendPrintfA(Array<char>& builder, const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendV(builder, format, args);
    va_end(args);
}

void StrAppendPrintfW(Array<wchar_t>& builder, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    AppendV(builder, format, args);
    va_end(args);
}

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
