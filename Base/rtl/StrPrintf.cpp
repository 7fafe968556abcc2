// Str: printf-style formatting into fixed buffers and text builders, on the module's own
// engine (StrFormat), which keeps the platform's width conventions for %s and %S.
#include "Base/rtl/Str.h"

#include "Ed/EdError.h"
#include "Base/rtl/StrFormat.h"

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "Str";

// Shared tail of both widths: the engine reports the full length of the text; a text that
// did not fit with its terminator is cut at the buffer's last character.
template <class C>
uint32_t Finish(C* buffer, uint32_t size, uint32_t length) {
    if (length < size) return length;
    buffer[size - 1] = 0;
    return size - 1;
}

inline uint32_t Engine(char* b, uint32_t n, const char* f, va_list a) { return StrFormatA(b, n, f, a); }
inline uint32_t Engine(wchar_t* b, uint32_t n, const wchar_t* f, va_list a) { return StrFormatW(b, n, f, a); }

// Texts longer than this (in characters) are kept cut instead of growing the builder further.
constexpr uint32_t kMaxRoom = 1u << 24;

template <class C>
void AppendV(Array<C>& builder, const C* format, va_list args) {
    uint32_t count = builder.Count();
    if (count > 0 && builder.Data()[count - 1] == 0) --count; // appends concatenate
    uint32_t written = 0;
    for (uint32_t room = 128;;) {
        builder.Grow(count + room, count + room);
        va_list trial;
        va_copy(trial, args);
        uint32_t r = Engine(builder.Data() + count, room, format, trial);
        va_end(trial);
        if (r < room) {
            written = r;
            break;
        }
        if (room >= kMaxRoom) {
            written = Finish(builder.Data() + count, room, r);
            break;
        }
        // The engine gave the full length: the second try fits it (or the cap).
        uint64_t want = uint64_t(r) + 1 > uint64_t(room) * 2 ? uint64_t(r) + 1 : uint64_t(room) * 2;
        room = want > kMaxRoom ? kMaxRoom : static_cast<uint32_t>(want);
    }
    builder.Grow(count + written + 1, count + written + 1);
    ED_ASSERT(builder.Data()[count + written] == 0, kSource, 342);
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
    return Finish(buffer, size, StrFormatA(buffer, size, format, args));
}

uint32_t StrVPrintfW(wchar_t* buffer, uint32_t size, const wchar_t* format, va_list args) {
    if (size == 0) return 0;
    return Finish(buffer, size, StrFormatW(buffer, size, format, args));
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
