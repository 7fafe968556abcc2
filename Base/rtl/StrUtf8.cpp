// Str: UTF-8 conversion, one UTF-16 unit at a time.
#include "Base/rtl/Str.h"

namespace {

inline uint32_t Utf8Bytes(uint32_t unit) { return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3; }

} // namespace

uint32_t StrUtf8Encode(char* dest, const wchar_t* text, uint32_t size) {
    uint32_t n = 0;
    for (const wchar_t* p = text; *p; ++p) {
        uint32_t u = static_cast<uint16_t>(*p);
        uint32_t need = Utf8Bytes(u);
        if (n + need + 1 > size) break;
        if (need == 1) {
            dest[n++] = static_cast<char>(u);
        } else if (need == 2) {
            dest[n++] = static_cast<char>(0xC0 | (u >> 6));
            dest[n++] = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            dest[n++] = static_cast<char>(0xE0 | (u >> 12));
            dest[n++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            dest[n++] = static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    if (n < size) dest[n] = 0;
    return n;
}

uint32_t StrUtf8Size(const wchar_t* text, uint32_t count) {
    uint32_t bytes = 1;
    for (uint32_t i = 0; i < count && text[i]; ++i) bytes += Utf8Bytes(static_cast<uint16_t>(text[i]));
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
        } else {
            continue; // a stray continuation byte or the lead of a 4-byte or longer sequence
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
        dest[n++] = static_cast<wchar_t>(value & 0xFFFF);
        if (cut) break;
    }
    if (n < size) dest[n] = 0;
    return n;
}
