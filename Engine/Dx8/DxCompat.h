// DxCompat: the card compatibility tables of the Direct3D 8 back end. They are the Direct3D 9
// back end's tables (Dx9Compat.h) seen through the Direct3D 8 quirk layout: the same cards,
// family names and performance values (1 and 1 where no row names the subfamily), an OS table
// without the 6.0 row, and a rule table of 58 rows derived from the Direct3D 9 rules (the first
// 54 and the last 4, in order; the any-family rows of the Windows 9x generations and the 6.0
// row before them have no counterpart), each rule's quirks converted. No quirk is forced on
// every adapter.
//
// Threads: read-only tables, any thread.
#pragma once

#include "Engine/Dx9/Dx9Compat.h"

#include <cstdint>

namespace IDx8 {

// A Direct3D 9 quirk word in the Direct3D 8 layout: bits below 0x4000 stay, a bit of 0x4000 or
// higher becomes the bit of half its value.
constexpr uint32_t DxCompatQuirksFromDx9(uint32_t quirks) { return (quirks & 0x3FFFu) | ((quirks & ~0x3FFFu) >> 1); }

// The Windows version id of a GetVersion low word: as on Direct3D 9 without the 6.0 row.
uint32_t DxCompatOsId(uint32_t versionLowWord);

// Classifies one card; quirks in the Direct3D 8 layout.
Dx9CompatResult DxCompatClassify(uint32_t vendorId, uint32_t deviceId, uint32_t osId, uint64_t driverVersion);

// The Direct3D 9 row each row of the derived rule table comes from (0-based).
uint32_t DxCompatRuleSource(uint32_t index);

} // namespace IDx8
