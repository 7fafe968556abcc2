// Str: tokens of command-line style text (separators, double-quoted tokens).
#include "Base/rtl/Str.h"

#include "Ed/EdError.h"

namespace {

inline bool IsSeparator(wchar_t ch, const wchar_t* separators) {
    return ch != 0 && StrFindCharW(separators, ch) != nullptr;
}

} // namespace

bool StrTokenW(const wchar_t** cursor, wchar_t* buffer, uint32_t size, const wchar_t* separators) {
    const wchar_t* p = *cursor;
    bool quoted = false;
    while (IsSeparator(*p, separators)) {
        wchar_t skipped = *p++;
        if (skipped == L'"') {
            quoted = true;
            break;
        }
    }

    uint32_t copied = 0;
    uint32_t length = 0;
    for (;; ++p) {
        wchar_t ch = *p;
        if (ch == 0) break;
        if (quoted ? (ch == L'"' && IsSeparator(ch, separators)) : IsSeparator(ch, separators)) break;
        if (copied + 1 < size) buffer[copied++] = ch;
        ++length;
    }
    if (quoted && *p == L'"') ++p;

    if (size > 0) {
        ED_ASSERT(copied < size, "Str", 434);
        buffer[copied] = 0;
    }
    *cursor = p;
    return length > 0 || quoted;
}
