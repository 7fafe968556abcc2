// StrFormat: the printf engine of the string module (see StrFormat.h).
#include "Base/rtl/StrFormat.h"

#include <climits>
#include <cstdio>

#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Os/OsStr.h"

namespace {

// Crash reports name a failed check by its source name and this file's line: these checks
// have no fixed number of their own.
const char kSource[] = "Str";

// Widths and precisions beyond this are programming errors; they are clamped so that no
// conversion asks for an unbounded scratch buffer.
constexpr uint32_t kMaxField = 65536;
// Counted in bytes, so the local array holds 1024 narrow characters or 512 wide ones.
constexpr uint32_t kStackScratch = 1024;

// A scratch buffer on the stack when small, on the client heap when not.
template <class T>
class Scratch {
public:
    // Count is in elements. The contents start uninitialised, so users must fill the buffer before
    // reading it.
    explicit Scratch(uint32_t count) {
        m_data = count <= kStackScratch / sizeof(T) ? m_local
                                                    : static_cast<T*>(MemAlloc(count * sizeof(T), 0, kSource, __LINE__));
    }
    ~Scratch() {
        // Only a heap buffer may be freed; m_data otherwise points into this object.
        if (m_data != m_local) MemFree(m_data);
    }
    // A copy would share the heap buffer and free it twice, or point into the other object's local
    // array.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T* Data() { return m_data; }

private:
    T m_local[kStackScratch / sizeof(T)];
    T* m_data;
};

// Output cursor: counts every character, stores those that fit.
template <class C>
struct Out {
    C* buffer;
    uint32_t size;
    // Runs on past size, so after formatting it holds the full length the text needs, not the
    // length stored.
    uint32_t total = 0;

    void Put(C c) {
        if (total < size) buffer[total] = c;
        // Stops at the maximum instead of wrapping: a total back at 0 would pass the size test
        // again and overwrite the start of the buffer.
        if (total != 0xFFFFFFFFu) ++total;
    }
    void Pad(C c, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) Put(c);
    }
};

// One parsed conversion. The flags are held twice: left and zero steer PutPadded for text, while
// the raw characters in flags are replayed to the library by PutNumber.
struct Conversion {
    bool left = false;
    bool zero = false;
    char flags[8] = {};
    uint32_t flagCount = 0;
    uint32_t width = 0;
    // -1 means no precision was given, which differs from an explicit 0.
    int32_t precision = -1;
    enum Size { kDefault, kShort, kChar, kLong, kWide, kLongLong, kPtr, kLongDouble } size = kDefault;
    char conversion = 0;
};

inline uint32_t Clamp(uint64_t v) { return v > kMaxField ? kMaxField : static_cast<uint32_t>(v); }

template <class C>
inline bool Is(C c, char ascii) {
    return c == static_cast<C>(ascii);
}

// Reads decimal digits, saturating at kMaxField.
template <class C>
uint32_t ParseDigits(const C*& p) {
    uint32_t v = 0;
    // Clamping at each digit keeps the running value at 65536 or below, so a digit string of any
    // length cannot overflow: "99999" goes 9, 99, 999, 9999, 65536.
    for (; *p >= C('0') && *p <= C('9'); ++p) v = Clamp(uint64_t(v) * 10 + static_cast<uint32_t>(*p - C('0')));
    return v;
}

// Parses flags, width, precision and size after the '%'; returns the conversion position.
template <class C>
const C* ParseConversion(const C* p, Conversion& s, va_list* args) {
    // A leading 0 is taken as a flag before the width is read, so "%08d" gives the zero flag and
    // width 8. Flags beyond the seventh are dropped from the array, though left and zero are still
    // set.
    for (;; ++p) {
        if (Is(*p, '-')) s.left = true;
        else if (Is(*p, '0')) s.zero = true;
        else if (!(Is(*p, '+') || Is(*p, ' ') || Is(*p, '#'))) break;
        if (s.flagCount < sizeof s.flags - 1) s.flags[s.flagCount++] = static_cast<char>(*p);
    }
    if (Is(*p, '*')) {
        // Star arguments are pulled through the pointer, so the caller's list advances too. The
        // order must stay width, precision, value, matching the order in which they are passed.
        int w = va_arg(*args, int);
        if (w < 0) {
            s.left = true;
            // Negating INT32_MIN would overflow, so it is replaced by INT32_MAX; either way the
            // clamp below reduces it to kMaxField.
            w = w == INT32_MIN ? INT32_MAX : -w;
            // PutNumber sees only the flags array, so a left alignment that came from a negative
            // width has to be added there as well.
            if (s.flagCount < sizeof s.flags - 1) s.flags[s.flagCount++] = '-';
        }
        s.width = Clamp(static_cast<uint32_t>(w));
        ++p;
    } else {
        s.width = ParseDigits(p);
    }
    if (Is(*p, '.')) {
        ++p;
        if (Is(*p, '*')) {
            int v = va_arg(*args, int);
            // A negative star precision counts as none given, while a bare "." falls to
            // ParseDigits and yields 0.
            s.precision = v < 0 ? -1 : static_cast<int32_t>(Clamp(static_cast<uint32_t>(v)));
            ++p;
        } else {
            s.precision = static_cast<int32_t>(ParseDigits(p));
        }
    }
    if (Is(*p, 'h')) {
        ++p;
        s.size = Conversion::kShort;
        if (Is(*p, 'h')) {
            ++p;
            s.size = Conversion::kChar;
        }
    } else if (Is(*p, 'l')) {
        ++p;
        s.size = Conversion::kLong;
        if (Is(*p, 'l')) {
            ++p;
            s.size = Conversion::kLongLong;
        }
    } else if (Is(*p, 'w')) {
        ++p;
        s.size = Conversion::kWide;
    } else if (Is(*p, 'L')) {
        ++p;
        s.size = Conversion::kLongDouble;
    } else if (Is(*p, 'j')) {
        ++p;
        s.size = Conversion::kLongLong;
    } else if (Is(*p, 'z') || Is(*p, 't')) {
        ++p;
        s.size = Conversion::kPtr;
    } else if (Is(*p, 'I')) {
        if (Is(p[1], '6') && Is(p[2], '4')) {
            p += 3;
            s.size = Conversion::kLongLong;
        } else if (Is(p[1], '3') && Is(p[2], '2')) {
            p += 3;
            s.size = Conversion::kDefault;
        } else {
            ++p;
            s.size = Conversion::kPtr;
        }
    }
    return p;
}

// Formats one numeric conversion with the run-time library (digits are ASCII in both widths)
// and copies it out.
template <class C, class V>
void PutNumber(Out<C>& out, const Conversion& s, const char* sizeText, char conversion, V value) {
    // Rebuilds the conversion with star values already replaced by digits, so value is the only
    // argument left. The longest result is 24 bytes: '%', 7 flags, 5 width digits, '.' and 5
    // precision digits, 3 size characters, the conversion letter and the terminator.
    char pattern[40];
    uint32_t n = 0;
    pattern[n++] = '%';
    for (uint32_t i = 0; i < s.flagCount; ++i) pattern[n++] = s.flags[i];
    if (s.width) n += static_cast<uint32_t>(std::snprintf(pattern + n, sizeof pattern - n, "%u", s.width));
    if (s.precision >= 0) n += static_cast<uint32_t>(std::snprintf(pattern + n, sizeof pattern - n, ".%d", s.precision));
    for (const char* z = sizeText; *z;) pattern[n++] = *z++;
    pattern[n++] = conversion;
    pattern[n] = 0;

    // The largest double has 309 digits before the point under %f, so 512 covers that part with
    // its sign and point, and width and precision are added on top.
    uint32_t room = 512 + s.width + static_cast<uint32_t>(s.precision < 0 ? 0 : s.precision);
    Scratch<char> text(room);
    // The library applies width and flags itself, so the result does not go through PutPadded.
    // Only r characters are read back, so nothing depends on a terminator.
    int r = _snprintf(text.Data(), room - 1, pattern, value);
    if (r < 0) r = 0; // nothing the library could format
    // Going through unsigned char avoids sign extension when a byte is widened to wchar_t.
    for (int i = 0; i < r; ++i) out.Put(static_cast<C>(static_cast<unsigned char>(text.Data()[i])));
}

template <class C>
void PutPadded(Out<C>& out, const Conversion& s, const C* text, uint32_t length) {
    // Width is a minimum and never cuts. Left alignment overrides the zero flag, since zeros go
    // only in front: width 5 with "ab" gives "000ab" with the zero flag and "ab" plus three spaces
    // with '-'.
    uint32_t pad = s.width > length ? s.width - length : 0;
    if (!s.left) out.Pad(s.zero ? C('0') : C(' '), pad);
    for (uint32_t i = 0; i < length; ++i) out.Put(text[i]);
    if (s.left) out.Pad(C(' '), pad);
}

// Narrow text of a given length into the output width.
void PutText(Out<char>& out, const Conversion& s, const char* text, uint32_t length) { PutPadded(out, s, text, length); }
void PutText(Out<wchar_t>& out, const Conversion& s, const wchar_t* text, uint32_t length) { PutPadded(out, s, text, length); }

void PutText(Out<char>& out, const Conversion& s, const wchar_t* text, uint32_t length) {
    // Wide text in a narrow output: through the ANSI code page (at most 3 bytes per unit).
    Scratch<wchar_t> source(length + 1);
    // A precision can end the text before its own terminator, and the conversion call takes no
    // source length, so the exact part is copied out and terminated first.
    for (uint32_t i = 0; i < length; ++i) source.Data()[i] = text[i];
    source.Data()[length] = 0;
    uint32_t room = 3 * length + 1;
    Scratch<char> narrow(room);
    uint32_t n = OsStrToAnsi(narrow.Data(), source.Data(), room);
    // Padding uses the converted count, so the width applies to output bytes rather than source
    // units.
    PutPadded(out, s, narrow.Data(), n);
}

void PutText(Out<wchar_t>& out, const Conversion& s, const char* text, uint32_t length) {
    Scratch<char> source(length + 1);
    for (uint32_t i = 0; i < length; ++i) source.Data()[i] = text[i];
    source.Data()[length] = 0;
    // One byte yields at most one unit, so length + 1 units are enough.
    Scratch<wchar_t> wide(length + 1);
    uint32_t n = OsStrFromAnsi(wide.Data(), source.Data(), length + 1);
    PutPadded(out, s, wide.Data(), n);
}

// The precision is tested before text[n] is read, so "%.3s" reads at most three characters and
// also works on text without a terminator. It counts source characters, before any conversion to
// the other width.
template <class T>
uint32_t CountedLength(const T* text, int32_t precision) {
    uint32_t n = 0;
    while ((precision < 0 || n < static_cast<uint32_t>(precision)) && text[n]) ++n;
    return n;
}

template <class C>
uint32_t Format(C* buffer, uint32_t size, const C* format, va_list argsIn) {
    va_list args;
    // Works on a copy, so formatting does not use up the caller's list.
    va_copy(args, argsIn);
    Out<C> out{buffer, size};
    constexpr bool kWideFormat = sizeof(C) == sizeof(wchar_t);

    for (const C* p = format; *p;) {
        if (!Is(*p, '%')) {
            out.Put(*p++);
            continue;
        }
        // Remembers the '%' so that an unknown conversion can be copied out whole, including its
        // flags and width.
        const C* start = p++;
        if (Is(*p, '%')) {
            out.Put(*p++);
            continue;
        }
        Conversion s;
        p = ParseConversion(p, s, &args);
        C conv = *p;
        // The unfinished conversion is dropped, so "abc%5" gives "abc".
        if (conv == 0) break; // a format ending inside a conversion
        ++p;
        // Without this, the cast to char below could turn a wide unit into a real conversion:
        // 0x0164 would become 0x64, 'd'. The '?' only selects the default case, which copies the
        // original characters.
        if (static_cast<uint32_t>(conv) > 0x7F) conv = C('?');
        switch (static_cast<char>(conv)) {
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            // The type pulled from args must match what the caller passed, or all later arguments
            // shift. A plain l size takes the int path at the end, because long is 32 bits on this
            // platform.
            if (s.size == Conversion::kLongLong || (s.size == Conversion::kPtr && sizeof(void*) == 8) || s.size == Conversion::kLongDouble)
                PutNumber(out, s, "I64", static_cast<char>(conv), va_arg(args, long long));
            else if (s.size == Conversion::kShort)
                PutNumber(out, s, "h", static_cast<char>(conv), va_arg(args, int));
            else if (s.size == Conversion::kChar) {
                int v = va_arg(args, int);
                // The value is cut to 8 bits here, so no size prefix is passed on: 200 prints as
                // -56 with d and as 200 with u.
                bool isSigned = conv == C('d') || conv == C('i');
                PutNumber(out, s, "", static_cast<char>(conv),
                          isSigned ? int(static_cast<signed char>(v)) : int(static_cast<unsigned char>(v)));
            }
            else
                PutNumber(out, s, "", static_cast<char>(conv), va_arg(args, int));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            // A long double is fetched with its own type and then reduced to double, so the
            // pattern needs no size prefix.
            double v = s.size == Conversion::kLongDouble ? static_cast<double>(va_arg(args, long double))
                                                   : va_arg(args, double);
            PutNumber(out, s, "", static_cast<char>(conv), v);
            break;
        }
        case 'p':
            PutNumber(out, s, "", 'p', va_arg(args, void*));
            break;
        // The argument is still consumed, so the conversions after it read their own values.
        case 'n':
            (void)va_arg(args, void*); // never writes through the argument
            break;
        case 'c':
        case 'C': {
            // The character's width: the format's own for c, the other one for C; h forces
            // narrow, l and w force wide.
            bool wide = (conv == C('c')) == kWideFormat;
            // These overrides must follow the default choice above, because an explicit size wins
            // over the letter.
            if (s.size == Conversion::kShort) wide = false;
            if (s.size == Conversion::kLong || s.size == Conversion::kWide) wide = true;
            // Characters arrive promoted to int in a variable argument list, so int is the type to
            // fetch for both widths.
            int v = va_arg(args, int);
            if (wide) {
                wchar_t ch = static_cast<wchar_t>(v);
                PutText(out, s, &ch, 1);
            } else {
                char ch = static_cast<char>(v);
                PutText(out, s, &ch, 1);
            }
            break;
        }
        case 's':
        case 'S': {
            // In a narrow format, s compares as true == false and gives narrow, while S compares
            // as false == false and gives wide; a wide format reverses both.
            bool wide = (conv == C('s')) == kWideFormat;
            if (s.size == Conversion::kShort) wide = false;
            if (s.size == Conversion::kLong || s.size == Conversion::kWide) wide = true;
            const void* v = va_arg(args, const void*);
            if (wide) {
                // A null argument prints a placeholder, which obeys the precision like other text:
                // "%.3s" gives "(nu".
                const wchar_t* t = v ? static_cast<const wchar_t*>(v) : L"(null)";
                PutText(out, s, t, CountedLength(t, s.precision));
            } else {
                const char* t = v ? static_cast<const char*>(v) : "(null)";
                PutText(out, s, t, CountedLength(t, s.precision));
            }
            break;
        }
        default:
            // An unknown conversion is copied as it stands.
            for (const C* q = start; q < p; ++q) out.Put(*q);
            break;
        }
    }
    va_end(args);
    // Terminates only when there is room. With size 4, "hey" is terminated and gives 3, while
    // "hello" stores "hell" without a terminator and gives 5.
    if (out.total < size) buffer[out.total] = 0;
    return out.total;
}

} // namespace

// A result of size or more means the text was cut and buffer holds no terminator, so the caller
// has to add one. With size 0 the buffer is not touched, and the result plus 1 is the size needed.
uint32_t StrFormatA(char* buffer, uint32_t size, const char* format, va_list args) {
    return Format(buffer, size, format, args);
}

uint32_t StrFormatW(wchar_t* buffer, uint32_t size, const wchar_t* format, va_list args) {
    return Format(buffer, size, format, args);
}
