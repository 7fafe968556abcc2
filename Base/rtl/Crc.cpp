// Crc: table-driven CRC-32, eight bytes per loop round ("slicing by eight").
#include "Base/rtl/Crc.h"

#include "Ed/EdError.h"

#include <cstring>

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "Crc";

struct CrcTables {
    uint32_t t[8][256];
};

constexpr CrcTables MakeTables() {
    CrcTables tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables.t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = tables.t[0][n];
        for (int k = 1; k < 8; ++k) {
            c = tables.t[0][c & 0xFF] ^ (c >> 8);
            tables.t[k][n] = c;
        }
    }
    return tables;
}

constexpr CrcTables s_crc = MakeTables();

} // namespace

uint32_t CrcCompute(uint32_t previous, const void* data, size_t length) {
    if (length == 0) return previous;
    ED_ASSERT(data != nullptr, kSource, 133);

    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t crc = ~previous;
    const auto& t = s_crc.t;
    while (length >= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= crc;
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        length -= 8;
    }
    while (length--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
