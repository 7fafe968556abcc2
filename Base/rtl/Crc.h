// Crc: the CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, all-ones pre- and
// post-inversion), continuable over several buffers.
// Any thread may call it; it keeps no state beyond a constant table and takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>

// Returns the CRC-32 of the data continued from a previous result: start with 0; feeding
// one call's result as the previous value of the next gives the CRC of the concatenation.
// A null pointer is allowed only with a length of 0 (the previous value is returned).
uint32_t CrcCompute(uint32_t previous, const void* data, size_t length);
