// Str: UTF-8 conversion. Encoding joins a surrogate pair into one 4-byte sequence; any other
// UTF-16 unit (a lone surrogate included) is encoded on its own. Decoding works one sequence
// at a time into one unit, or into a surrogate pair for a 4-byte sequence, so that text
// outside the basic plane survives a round trip.
#include "Base/rtl/Str.h"

namespace {

inline bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code point at p (a pair counts as one) and the units it takes.
inline uint32_t CodePointAt(const wchar_t* p, uint32_t left, uint32_t* units) {
    uint32_t u = static_cast<uint16_t>(p[0]);
    if (IsHighSurrogate(u) && left >= 2) {
        uint32_t low = static_cast<uint16_t>(p[1]);
        if (IsLowSurrogate(low)) {
            *units = 2;
            return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    *units = 1;
    return u;
}

inline uint32_t Utf8Bytes(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

} // namespace

uint32_t StrUtf8Encode(char* dest, const wchar_t* text, uint32_t size) {
    uint32_t n = 0;
    for (const wchar_t* p = text; *p;) {
        uint32_t units = 1;
        uint32_t cp = CodePointAt(p, 2, &units); // p[1] is the terminator at worst
        uint32_t need = Utf8Bytes(cp);
        if (n + need + 1 > size) break;
        if (need == 1) {
            dest[n++] = static_cast<char>(cp);
        } else if (need == 2) {
            dest[n++] = static_cast<char>(0xC0 | (cp >> 6));
            dest[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (need == 3) {
            dest[n++] = static_cast<char>(0xE0 | (cp >> 12));
            dest[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            dest[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            dest[n++] = static_cast<char>(0xF0 | (cp >> 18));
            dest[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            dest[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            dest[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
        p += units;
    }
    if (n < size) dest[n] = 0;
    return n;
}

uint32_t StrUtf8Size(const wchar_t* text, uint32_t count) {
    uint32_t bytes = 1;
    for (uint32_t i = 0; i < count && text[i];) {
        uint32_t units = 1;
        bytes += Utf8Bytes(CodePointAt(text + i, count - i, &units));
        i += units;
    }
    return bytes;
}

uint32_t StrUtf8Decode(wchar_t* dest, const char* text, uint32_t size) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    uint32_t n = 0;
    while (*p && n + 2 <= size) {
        uint32_t lead = *p++;
        uint32_t value;
        int follow;
        if ((lead & 0x80) == 0) {
            value = lead;
            follow = 0;
        } else if ((lead & 0xF0) == 0xE0) {
            value = lead & 0x0F;
            follow = 2;
        } else if ((lead & 0xE0) == 0xC0) {
            value = lead & 0x1F;
            follow = 1;
        } else if ((lead & 0xF8) == 0xF0) {
            value = lead & 0x07;
            follow = 3;
        } else {
            continue; // a stray continuation byte or the lead of a 5-byte or longer sequence
        }
        bool cut = false;
        for (int i = 0; i < follow; ++i) {
            if (*p == 0) {
                cut = true;
                break;
            }
            uint32_t b = *p++;
            if ((b & 0xC0) == 0x80) value = (value << 6) | (b & 0x3F);
        }
        if (follow == 3) {
            // A character outside the basic plane (the encoder writes a surrogate pair so)
            // comes back as its pair; it needs two units and the terminator's room.
            if (cut || value < 0x10000 || value > 0x10FFFF) {
                if (cut) break;
                continue;
            }
            if (n + 3 > size) break;
            value -= 0x10000;
            dest[n++] = static_cast<wchar_t>(0xD800 + (value >> 10));
            dest[n++] = static_cast<wchar_t>(0xDC00 + (value & 0x3FF));
            continue;
        }
        dest[n++] = static_cast<wchar_t>(value & 0xFFFF);
        if (cut) break;
    }
    if (n < size) dest[n] = 0;
    return n;
}
