// Dx9Compat: the compiled-in card compatibility tables of the Direct3D back ends (prefix
// Dx9Compat): card family and subfamily by PCI vendor and device id, the Windows version id,
// the quirk rules by family, subfamily, Windows version and driver version, the two per-card
// performance values and the family names.
//
// Threads: read-only tables, any thread.
#pragma once

#include <cstdint>

struct Dx9CompatResult {
    uint32_t family;    // 0 when no card row names the vendor
    uint32_t subfamily; // 0 when no row holds the device id
    uint32_t quirks;    // DxQuirkFlags, always with 0x1
    uint32_t perfA;     // 2 unless the subfamily has its own values
    uint32_t perfB;
    const wchar_t* familyName; // "" when the family has none
};

// The Windows version id of a GetVersion low word (major in the low byte, minor in the high
// byte): 4.0 -> 1, 4.10 -> 2, 4.90 -> 3, 5.0 -> 4, 5.1 -> 5, 6.0 -> 6, anything else 0.
uint32_t Dx9CompatOsId(uint32_t versionLowWord);

// Classifies one card. driverVersion is the adapter identifier's DriverVersion read as four
// 16-bit parts from the highest (product, version, subversion, build).
Dx9CompatResult Dx9CompatClassify(uint32_t vendorId, uint32_t deviceId, uint32_t osId, uint64_t driverVersion);

// A driver version from its four parts.
constexpr uint64_t Dx9CompatDriver(uint32_t product, uint32_t version, uint32_t sub, uint32_t build) {
    return static_cast<uint64_t>(product & 0xFFFF) << 48 | static_cast<uint64_t>(version & 0xFFFF) << 32 |
           static_cast<uint64_t>(sub & 0xFFFF) << 16 | (build & 0xFFFF);
}

// The pieces of the classification, for the Direct3D 8 back end, whose tables are derived from
// these: the card's family and subfamily (0 when unlisted), one quirk rule, whether a rule
// applies, the performance values of a subfamily (left as they are when it has none) and the
// family's name ("" when none).
struct Dx9CompatRule {
    uint8_t family;       // 0 = any
    uint8_t subfamily;    // 0 = any
    uint8_t os;           // 0 = any
    uint64_t driverFrom;  // inclusive
    uint64_t driverBelow; // exclusive
    uint32_t quirks;      // Direct3D 9 layout
};
void Dx9CompatCard(uint32_t vendorId, uint32_t deviceId, uint32_t* family, uint32_t* subfamily);
const Dx9CompatRule& Dx9CompatRuleRow(uint32_t index); // 0-based, below Dx9CompatRuleCount
bool Dx9CompatRuleApplies(const Dx9CompatRule& rule, uint32_t family, uint32_t subfamily, uint32_t osId,
                          uint64_t driverVersion);
void Dx9CompatPerformance(uint32_t subfamily, uint32_t* a, uint32_t* b);
const wchar_t* Dx9CompatFamilyName(uint32_t family);
