// Reading the fields of an unpacked character message record: its words, a text field at a
// word offset (ended by its terminator or by its capacity in units) and a float stored as a word.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace ChCliRecord {

inline const uint32_t* W(const void* record) { return static_cast<const uint32_t*>(record); }

inline std::wstring Text(const void* record, uint32_t word, uint32_t units) {
    const wchar_t* p = reinterpret_cast<const wchar_t*>(W(record) + word);
    size_t n = 0;
    while (n + 1 < units && p[n]) ++n;
    return std::wstring(p, n);
}

inline float Float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

} // namespace ChCliRecord
