// Str: tokens of command-line style text (separators, double-quoted tokens).
#include "Base/rtl/Str.h"

#include "Ed/EdError.h"

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "Str";

inline bool IsSeparator(wchar_t ch, const wchar_t* separators) {
    return ch != 0 && StrFindCharW(separators, ch) != nullptr;
}

// The token reader over any sink: a fixed buffer or a text builder.
template <class Sink>
bool ReadToken(const wchar_t** cursor, const wchar_t* separators, Sink&& sink) {
    const wchar_t* p = *cursor;
    bool quoted = false;
    while (IsSeparator(*p, separators)) {
        wchar_t skipped = *p++;
        if (skipped == L'"') {
            quoted = true;
            break;
        }
    }
    uint32_t length = 0;
    for (;; ++p) {
        wchar_t ch = *p;
        if (ch == 0) break;
        if (quoted ? (ch == L'"' && IsSeparator(ch, separators)) : IsSeparator(ch, separators)) break;
        sink(ch);
        ++length;
    }
    if (quoted && *p == L'"') ++p;
    *cursor = p;
    return length > 0 || quoted;
}

} // namespace

bool StrTokenW(const wchar_t** cursor, wchar_t* buffer, uint32_t size, const wchar_t* separators) {
    uint32_t copied = 0;
    bool found = ReadToken(cursor, separators, [&](wchar_t ch) {
        if (copied + 1 < size) buffer[copied++] = ch; // the rest of a long token is skipped
    });
    if (size > 0) {
        ED_ASSERT(copied < size, kSource, 434);
        buffer[copied] = 0;
    }
    return found;
}

bool StrTokenToArrayW(const wchar_t** cursor, Array<wchar_t>& builder, const wchar_t* separators) {
    ED_ASSERT(builder.Count() == 0, kSource, 449);
    bool found = ReadToken(cursor, separators, [&](wchar_t ch) { builder.Add(ch); });
    builder.Add(0);
    return found;
}
