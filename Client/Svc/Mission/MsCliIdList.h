// MsCliIdList: the encoded id lists of content manifests: u16 count (a capacity hint; 0 is an
// empty list), u32 first id, then one step per further id until the end of the buffer: a byte
// b below 254 adds b + 1, 254 and a u16 v add v + 255, 255 and a u32 v add v (little-endian).
// Threads: any thread; no state.
#pragma once

#include <cstdint>
#include <vector>

// Appends the ids of the buffer to `out`. False (with `out` as it was) when the buffer is
// damaged: non-empty but shorter than 2 bytes, a first id that does not fit, or a step that
// runs past the end.
bool MsCliIdListDecode(const uint8_t* bytes, uint32_t size, std::vector<uint32_t>* out);

// The encoded form of the ids (steps are taken modulo 2^32, so any order encodes).
std::vector<uint8_t> MsCliIdListEncode(const std::vector<uint32_t>& ids);
