// Little-endian writers and readers shared by the map tool's description builders and dumps.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace mapdesc {

using Bytes = std::vector<uint8_t>;

inline void Put8(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); }
// Low byte first: 0x1234 is stored as 34 12. Bits above the low 16 are dropped, so callers check
// ranges before the call.
inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// The bit pattern is copied, not converted, so GetF gives back the same number.
inline void PutF(Bytes& b, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    Put32(b, bits);
}
// No bounds check here: the caller first makes sure the bytes are there.
inline uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline float GetF(const uint8_t* p) {
    uint32_t bits = Get32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

} // namespace mapdesc
