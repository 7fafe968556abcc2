// Str: length, copy, search, compare and character helpers of both widths.
#include "Base/rtl/Str.h"

#include "Ed/EdError.h"

#include <cwchar>
#include <cstdlib>

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "Str";

// Narrow characters compare as signed bytes, wide ones as unsigned units.
inline int CharValue(char c) { return static_cast<signed char>(c); }
// Zero extension puts unit 0x8000 at 32768, above all ASCII. The narrow overload does the
// opposite: byte 0xE9 becomes -23 and sorts below 'A'.
inline int CharValue(wchar_t c) { return static_cast<uint16_t>(c); }

// Adding 0x20 turns 'A' (0x41) into 'a' (0x61). Characters outside A-Z, accented letters included,
// come back unchanged.
template <class C>
inline C FoldLower(C c) {
    return (c >= C('A') && c <= C('Z')) ? C(c + 0x20) : c;
}

// Walks to the terminator, so text must be non-null and terminated. The result is in characters,
// not bytes.
template <class C>
uint32_t Len(const C* text) {
    const C* p = text;
    while (*p) ++p;
    return static_cast<uint32_t>(p - text);
}

// The bound is tested before source[n] is read, so at most size - 1 source characters are touched
// and one slot stays free for the terminator. With size 4 and "hello", it copies "hel", writes 0
// at dest[3] and returns 3.
template <class C>
uint32_t CopyCount(C* dest, const C* source, uint32_t size) {
    // With size 0 there is no room even for the terminator written at the end.
    if (size == 0) return 0;
    uint32_t n = 0;
    while (n + 1 < size && source[n]) {
        dest[n] = source[n];
        ++n;
    }
    dest[n] = 0;
    return n;
}

// Here size covers the whole destination, not the space left. With size 8 and "abc" already in
// dest, n stops at 3 and CopyCount gets the 5 remaining slots, so at most 4 characters are added.
template <class C>
void Append(C* dest, const C* source, uint32_t size) {
    if (size == 0) return;
    uint32_t n = 0;
    while (n < size && dest[n]) ++n;
    if (n == size) {
        // The destination held no terminator within its size: cut it at the last character.
        dest[size - 1] = 0;
        return;
    }
    CopyCount(dest + n, source, size - n);
}

template <class C>
const C* FindChar(const C* text, C ch, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // The match is tested before the terminator, which is what lets a search for 0 return the
        // terminator's position instead of null.
        if (text[i] == ch) return text + i;
        if (text[i] == 0) return nullptr;
    }
    return nullptr;
}

template <class C>
const C* FindLastChar(const C* text, C ch) {
    // One forward pass remembers the latest match. As in FindChar, the match test comes first, so
    // searching for 0 finds the terminator.
    const C* found = nullptr;
    for (const C* p = text;; ++p) {
        if (*p == ch) found = p;
        if (*p == 0) return found;
    }
}

template <bool Fold, class C>
const C* Find(const C* text, const C* pattern) {
    // This needs its own test: with an empty text the loop below would not run, and the result
    // would be null instead of text.
    if (*pattern == 0) return text;
    for (const C* t = text; *t; ++t) {
        uint32_t i = 0;
        for (;; ++i) {
            C p = pattern[i];
            // The end of the pattern is checked before the text character, so a match that
            // finishes exactly at the text's terminator counts. For "ab" in "aab", position 0
            // fails on the second character and position 1 matches.
            if (p == 0) return t;
            C c = t[i];
            if (c == 0) return nullptr; // the rest of the text is shorter than the pattern
            if (Fold ? FoldLower(c) != FoldLower(p) : c != p) break;
        }
    }
    return nullptr;
}

template <bool Fold, class C>
int Compare(const C* a, const C* b, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        C ca = a[i], cb = b[i];
        // Folding goes down to lower case, and this affects order as well as equality: '_' (0x5F)
        // sorts after 'A' (0x41) unfolded, but before it once 'A' has become 'a' (0x61).
        if (Fold) {
            ca = FoldLower(ca);
            cb = FoldLower(cb);
        }
        int va = CharValue(ca), vb = CharValue(cb);
        if (va != vb) return va < vb ? -1 : 1;
        // The two characters are equal here, so a zero in one means both texts ended together.
        if (ca == 0) return 0;
    }
    return 0;
}

template <class C>
const C* ListNext(const C** cursor, const C* end) {
    // An empty string inside the block is returned as a pointer to its terminator, so it differs
    // from the null that ends the walk. The block "a", "", "b" gives three strings, then null once
    // the cursor reaches end.
    const C* start = *cursor;
    for (const C* p = start; p < end; ++p) {
        if (*p == 0) {
            *cursor = p + 1;
            return start;
        }
    }
    return nullptr;
}

} // namespace

uint32_t StrLenA(const char* text) { return Len(text); }
uint32_t StrLenW(const wchar_t* text) { return Len(text); }
uint32_t StrBytesA(const char* text) { return Len(text) + 1; }
uint32_t StrBytesW(const wchar_t* text) { return 2 * Len(text) + 2; }

void StrCopyA(char* dest, const char* source, uint32_t size) { CopyCount(dest, source, size); }
void StrCopyW(wchar_t* dest, const wchar_t* source, uint32_t size) { CopyCount(dest, source, size); }
uint32_t StrCopyCountW(wchar_t* dest, const wchar_t* source, uint32_t size) {
    return CopyCount(dest, source, size);
}
void StrAppendA(char* dest, const char* source, uint32_t size) { Append(dest, source, size); }
void StrAppendW(wchar_t* dest, const wchar_t* source, uint32_t size) { Append(dest, source, size); }

// Reads each unit before writing the same index, so dest and source may be the same buffer.
void StrCopyLowerW(wchar_t* dest, const wchar_t* source, uint32_t size) {
    if (size == 0) return;
    uint32_t n = 0;
    while (n + 1 < size && source[n]) {
        dest[n] = FoldLower(source[n]);
        ++n;
    }
    dest[n] = 0;
}

void StrLowerW(wchar_t* text, uint32_t size) {
    // Writing i + 1 < size rather than i < size - 1 keeps size 0 from wrapping round to a huge
    // bound. No terminator is written; the existing one stays in place.
    for (uint32_t i = 0; i + 1 < size && text[i]; ++i) text[i] = FoldLower(text[i]);
}

const char* StrFindCharA(const char* text, char ch, uint32_t count) { return FindChar(text, ch, count); }
const wchar_t* StrFindCharW(const wchar_t* text, wchar_t ch, uint32_t count) {
    return FindChar(text, ch, count);
}
const char* StrFindLastCharA(const char* text, char ch) { return FindLastChar(text, ch); }
const wchar_t* StrFindLastCharW(const wchar_t* text, wchar_t ch) { return FindLastChar(text, ch); }
const char* StrFindA(const char* text, const char* pattern) { return Find<false>(text, pattern); }
const wchar_t* StrFindW(const wchar_t* text, const wchar_t* pattern) { return Find<false>(text, pattern); }
const char* StrFindIA(const char* text, const char* pattern) { return Find<true>(text, pattern); }
const wchar_t* StrFindIW(const wchar_t* text, const wchar_t* pattern) { return Find<true>(text, pattern); }

int StrCompareA(const char* a, const char* b, uint32_t count) { return Compare<false>(a, b, count); }
int StrCompareW(const wchar_t* a, const wchar_t* b, uint32_t count) { return Compare<false>(a, b, count); }
int StrCompareIA(const char* a, const char* b, uint32_t count) { return Compare<true>(a, b, count); }
int StrCompareIW(const wchar_t* a, const wchar_t* b, uint32_t count) { return Compare<true>(a, b, count); }

int StrCompareNumeric(const wchar_t* a, const wchar_t* b) {
    ED_ASSERT(a != nullptr && b != nullptr, kSource, 400);
    // Should execution continue past the assertion, a null text sorts before a non-null one and
    // two nulls are equal.
    if (!a || !b) return a ? 1 : (b ? -1 : 0);
    // Equal start values mean that no earlier pair of numbers differs yet.
    unsigned long na = 0, nb = 0;
    const auto digit = [](wchar_t c) { return c >= L'0' && c <= L'9'; };
    for (;;) {
        if (digit(*a) && digit(*b)) {
            // An earlier differing pair decides here, before the new pair overwrites it: "1 2"
            // against "2 1" gives -1 from the first numbers.
            if (na != nb) return nb < na ? 1 : -1;
            wchar_t* end = nullptr;
            // Base 0 follows the prefix: "010" reads as 8 and "0x10" as 16. The end pointer moves
            // each text past its own digits, so runs of different length line up again.
            na = std::wcstoul(a, &end, 0);
            a = end;
            nb = std::wcstoul(b, &end, 0);
            b = end;
        }
        // Differing text outranks the remembered numbers: "a9b" against "a10a" gives 1, because
        // 'b' is above 'a', although 9 is below 10.
        if (*a != *b) return static_cast<uint16_t>(*b) < static_cast<uint16_t>(*a) ? 1 : -1;
        if (*a == 0) return na == nb ? 0 : (nb < na ? 1 : -1);
        ++a;
        ++b;
    }
}

char StrHexDigit(uint32_t v) { return "0123456789ABCDEF"[v & 15]; }

// Reaches beyond the ASCII folding of FoldLower: 0xC9 becomes 0xE9 here, while StrLowerW and
// StrCompareIW leave it alone.
wchar_t StrCharLowerW(wchar_t unit) {
    if (unit >= L'A' && unit <= L'Z') return wchar_t(unit + 0x20);
    if (unit >= 0xC0 && unit <= 0xDD && unit != 0xD7 && unit != 0xD8) return wchar_t(unit + 0x20);
    return unit;
}

// On this platform long is 32 bits, as the conversions promise.
static_assert(sizeof(long) == 4, "long conversions are 32-bit");

int32_t StrToIntA(const char* text, const char** end, int base) {
    // The library wants a pointer to a non-const pointer, so a local receives the end position.
    // When no number is found, the result is 0 and end equals text; out-of-range values clamp to
    // the 32-bit limits.
    char* e = nullptr;
    long v = std::strtol(text, &e, base);
    if (end) *end = e;
    return static_cast<int32_t>(v);
}
int32_t StrToIntW(const wchar_t* text, const wchar_t** end, int base) {
    wchar_t* e = nullptr;
    long v = std::wcstol(text, &e, base);
    if (end) *end = e;
    return static_cast<int32_t>(v);
}
uint32_t StrToUIntA(const char* text, const char** end, int base) {
    char* e = nullptr;
    // The library accepts a minus sign and negates in unsigned arithmetic, so "-1" gives
    // 0xFFFFFFFF. Values too large also give 0xFFFFFFFF.
    unsigned long v = std::strtoul(text, &e, base);
    if (end) *end = e;
    return static_cast<uint32_t>(v);
}
uint32_t StrToUIntW(const wchar_t* text, const wchar_t** end, int base) {
    wchar_t* e = nullptr;
    unsigned long v = std::wcstoul(text, &e, base);
    if (end) *end = e;
    return static_cast<uint32_t>(v);
}
double StrToDoubleW(const wchar_t* text, const wchar_t** end) {
    wchar_t* e = nullptr;
    double v = std::wcstod(text, &e);
    if (end) *end = e;
    return v;
}

const char* StrListNextA(const char** cursor, const char* end) { return ListNext(cursor, end); }
const wchar_t* StrListNextW(const wchar_t** cursor, const wchar_t* end) { return ListNext(cursor, end); }

char* StrDupA(const char* text) {
    // The byte count includes the terminator, so the copy is terminated too. Text must be
    // non-null, since StrBytesA walks it first.
    return static_cast<char*>(MemAllocCopy(text, StrBytesA(text), 0, kSource, 213));
}

wchar_t* StrDupW(const wchar_t* text) {
    // The size is in bytes, not units: "abc" needs 8.
    return static_cast<wchar_t*>(MemAllocCopy(text, StrBytesW(text), 0, kSource, 213));
}
