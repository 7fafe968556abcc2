// LeBytes (prefix Le): little-endian numbers read from byte buffers at any alignment, for the
// readers of file and message formats. The caller has checked that the bytes lie inside its
// buffer; nothing here checks bounds. No state; any thread.
#pragma once

#include <cstdint>

inline uint16_t LeLoad16(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

inline uint32_t LeLoad32(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

inline int32_t LeLoadS32(const void* p) { return static_cast<int32_t>(LeLoad32(p)); }
