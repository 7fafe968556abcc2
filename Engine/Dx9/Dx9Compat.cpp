// Dx9Compat: the card tables. Rows are tried in the order written: a device id in two ranges
// of one vendor takes the earlier row.
#include "Engine/Dx9/Dx9Compat.h"
#include "Engine/Dx9/Dx9Test.h"

#include <iterator>

namespace {

// Turns a card's PCI vendor and device id, a Windows version id and a driver version into a
// family, a subfamily, quirk bits, two performance values and a name. Dx9CompatClassify runs the
// chain: the card table gives family and subfamily, those two pick the quirk rules, the subfamily
// picks the performance row and the family picks the name. The family and subfamily numbers are
// the only link between the tables, so renumbering a card means changing each table that uses its
// number. The tables are constants and the functions keep no state between calls.
struct DxCompatDevice {
    uint16_t vendor;
    // Both ends of the range belong to it, so a row for a single device repeats the id in lowest
    // and highest.
    uint16_t lowest;
    uint16_t highest;
    uint8_t family;
    uint8_t subfamily;
};

using DxCompatRule = Dx9CompatRule;

// Upper bound for rules without a driver limit. The bound is exclusive, so the one version such a
// rule leaves out is the all-ones value itself.
constexpr uint64_t kAnyHigh = ~0ull;

// The last vendor's row is stored with an empty range: that vendor gets its family only.
constexpr DxCompatDevice kDevices[] = {
    {0x121A, 0x0003, 0x0004, 1, 1},
    {0x121A, 0x0005, 0x0005, 1, 2},
    {0x121A, 0x0007, 0x0007, 1, 3},
    {0x121A, 0x0009, 0x0009, 1, 4},
    {0x3D3D, 0x0004, 0x0005, 2, 5},
    {0x3D3D, 0x1004, 0x1004, 2, 5},
    {0x3D3D, 0x0007, 0x0007, 2, 6},
    {0x3D3D, 0x0009, 0x0009, 2, 6},
    {0x3D3D, 0x0100, 0x0100, 2, 6},
    {0x3D3D, 0x0301, 0x0301, 2, 6},
    {0x3D3D, 0x3D04, 0x3D07, 2, 6},
    {0x3D3D, 0x000A, 0x000A, 2, 7},
    {0x1002, 0x4742, 0x4750, 3, 8},
    {0x1002, 0x4C47, 0x4C54, 3, 8},
    {0x1002, 0x5041, 0x5058, 3, 9},
    {0x1002, 0x5245, 0x534E, 3, 9},
    {0x1002, 0x4C46, 0x4C46, 3, 9},
    {0x1002, 0x4335, 0x4337, 3, 10},
    {0x1002, 0x4337, 0x4337, 3, 11},
    {0x1002, 0x4C59, 0x4C5A, 3, 11},
    {0x1002, 0x4C57, 0x4C57, 3, 12},
    {0x1002, 0x4237, 0x4237, 3, 13},
    {0x1002, 0x4437, 0x4437, 3, 13},
    {0x1002, 0x5159, 0x515A, 3, 13},
    {0x1002, 0xCAB3, 0xCAB3, 3, 13},
    {0x1002, 0x5144, 0x5144, 3, 14},
    {0x1002, 0x5157, 0x5157, 3, 15},
    {0x1002, 0x4242, 0x4242, 3, 16},
    {0x1002, 0x5148, 0x5155, 3, 16},
    {0x1002, 0x4966, 0x496F, 3, 17},
    {0x1002, 0x4C64, 0x4C64, 3, 17},
    {0x1002, 0x4C66, 0x4C66, 3, 17},
    {0x1002, 0x4C67, 0x4C6F, 3, 17},
    {0x1002, 0x514D, 0x516D, 3, 18},
    {0x1002, 0x5833, 0x5838, 3, 18},
    {0x1002, 0x7834, 0x7834, 3, 18},
    {0x1002, 0x5960, 0x5964, 3, 19},
    {0x1002, 0x5940, 0x5942, 3, 19},
    {0x1002, 0x5D44, 0x5D44, 3, 19},
    {0x1002, 0x5C41, 0x5C41, 3, 19},
    {0x1002, 0x5C43, 0x5C43, 3, 19},
    {0x1002, 0x5C61, 0x5C63, 3, 19},
    {0x1002, 0x4150, 0x4152, 3, 20},
    {0x1002, 0x4E44, 0x4E45, 3, 21},
    {0x1002, 0x4E64, 0x4E65, 3, 21},
    {0x1002, 0x4E50, 0x4E50, 3, 21},
    {0x1002, 0x4148, 0x4148, 3, 22},
    {0x1002, 0x4168, 0x4168, 3, 22},
    {0x1002, 0x4E48, 0x4E49, 3, 22},
    {0x1002, 0x4E4A, 0x4E4B, 3, 22},
    {0x1002, 0x4E68, 0x4E6B, 3, 22},
    {0x1002, 0x5B60, 0x5B60, 3, 23},
    {0x1002, 0x5B70, 0x5B70, 3, 23},
    {0x1002, 0x5B64, 0x5B64, 3, 23},
    {0x1002, 0x5B74, 0x5B74, 3, 23},
    {0x1002, 0x3E50, 0x3E50, 3, 24},
    {0x1002, 0x3E70, 0x3E70, 3, 24},
    {0x1002, 0x3E54, 0x3E54, 3, 24},
    {0x1002, 0x3E74, 0x3E74, 3, 24},
    {0x1002, 0x4A48, 0x4A4E, 3, 25},
    {0x1002, 0x4A68, 0x4A6E, 3, 25},
    {0x1002, 0x5548, 0x5554, 3, 25},
    {0x1002, 0x5568, 0x5568, 3, 25},
    {0x8086, 0x7800, 0x7800, 4, 26},
    {0x8086, 0x7120, 0x712A, 4, 27},
    {0x8086, 0x1132, 0x1132, 4, 28},
    {0x8086, 0x2562, 0x2562, 4, 29},
    {0x8086, 0x2582, 0x2582, 4, 30},
    {0x8086, 0x2782, 0x2782, 4, 30},
    {0x8086, 0x2592, 0x2592, 4, 30},
    {0x8086, 0x2792, 0x2792, 4, 30},
    {0x8086, 0x2772, 0x2772, 4, 31},
    {0x8086, 0x2776, 0x2776, 4, 31},
    {0x8086, 0x27A2, 0x27A2, 4, 31},
    {0x8086, 0x27A6, 0x27A6, 4, 31},
    {0x8086, 0x2972, 0x2973, 4, 31},
    {0x8086, 0x29A2, 0x29A3, 4, 32},
    {0x8086, 0x2A02, 0x2A03, 4, 32},
    {0x8086, 0x2992, 0x2993, 4, 32},
    {0x102B, 0x1000, 0x1001, 5, 33},
    {0x102B, 0x0520, 0x0521, 5, 34},
    {0x102B, 0x0525, 0x0525, 5, 35},
    {0x102B, 0x1525, 0x1525, 5, 36},
    {0x102B, 0x1527, 0x1527, 5, 37},
    {0x102B, 0x2527, 0x2527, 5, 37},
    {0x12D2, 0x0018, 0x0019, 6, 38},
    {0x10DE, 0x0020, 0x0020, 6, 39},
    {0x10DE, 0x0028, 0x002D, 6, 40},
    {0x10DE, 0x00A0, 0x00A0, 6, 40},
    {0x10DE, 0x002E, 0x002F, 6, 40},
    {0x10DE, 0x0100, 0x010F, 6, 41},
    {0x10DE, 0x0110, 0x011F, 6, 42},
    {0x10DE, 0x0150, 0x015F, 6, 42},
    {0x10DE, 0x0170, 0x0173, 6, 42},
    {0x10DE, 0x0174, 0x017C, 6, 45},
    {0x10DE, 0x0180, 0x018F, 6, 42},
    {0x10DE, 0x0200, 0x020F, 6, 43},
    {0x10DE, 0x0250, 0x025F, 6, 44},
    {0x10DE, 0x0280, 0x028F, 6, 44},
    {0x10DE, 0x0300, 0x030F, 6, 46},
    {0x10DE, 0x0310, 0x031F, 6, 46},
    {0x10DE, 0x0321, 0x0324, 6, 47},
    {0x10DE, 0x0330, 0x0338, 6, 46},
    {0x10DE, 0x0341, 0x0343, 6, 46},
    {0x10DE, 0x031A, 0x031B, 6, 48},
    {0x10DE, 0x0324, 0x032C, 6, 48},
    {0x10DE, 0x014F, 0x014F, 6, 49},
    {0x10DE, 0x0221, 0x0221, 6, 49},
    {0x10DE, 0x00F3, 0x00F3, 6, 49},
    {0x10DE, 0x0161, 0x0162, 6, 49},
    {0x10DE, 0x0167, 0x0167, 6, 49},
    {0x10DE, 0x0164, 0x0164, 6, 49},
    {0x10DE, 0x00F1, 0x00F2, 6, 50},
    {0x10DE, 0x0140, 0x0148, 6, 50},
    {0x10DE, 0x0040, 0x004E, 6, 51},
    {0x10DE, 0x00F0, 0x00F0, 6, 51},
    {0x10DE, 0x00F9, 0x00F9, 6, 51},
    {0x10DE, 0x00C0, 0x00C1, 6, 51},
    {0x10DE, 0x00C2, 0x00C2, 6, 51},
    {0x10DE, 0x00C8, 0x00C8, 6, 51},
    {0x10DE, 0x00C9, 0x00C9, 6, 51},
    {0x10DE, 0x0091, 0x0092, 6, 52},
    {0x10DE, 0x0099, 0x0099, 6, 52},
    {0x5333, 0x8A20, 0x8A21, 7, 53},
    {0x5333, 0x8A22, 0x8A23, 7, 54},
    {0x5333, 0x8C10, 0x8C12, 7, 54},
    {0x5333, 0x9102, 0x9102, 7, 55},
    {0x1039, 0x6300, 0x6300, 8, 56},
    {0x1023, 0x9880, 0x9800, 9, 57},
};
// Adding or removing a row means updating this count, but a changed order goes unnoticed and does
// matter. Device 0x5157 of vendor 0x1002 lies in its own row (subfamily 15) and in the later range
// 0x514D to 0x516D (subfamily 18); it gets 15 only because its own row stands first.
static_assert(std::size(kDevices) == 129, "card table rows");

// Columns follow Dx9CompatRule: family, subfamily, Windows id, first driver, driver bound, quirk
// bits. Unlike the card table, each matching row counts and their bits are ORed, so overlapping
// rows and repeated bits do no harm. Order does not affect Dx9CompatClassify, but Dx9CompatRuleRow
// hands rows out by position, so callers that use an index see a reordering.
constexpr DxCompatRule kRules[] = {
    {3, 8, 0, 0, kAnyHigh, 0x8000},
    {3, 9, 0, 0, kAnyHigh, 0x8000},
    {6, 38, 0, 0, kAnyHigh, 0x20},
    {6, 0, 0, 0, Dx9CompatDriver(6, 0, 0, 0), 0x4000},
    {6, 0, 0, Dx9CompatDriver(4, 13, 1, 1240), Dx9CompatDriver(4, 13, 1, 1241), 0x100},
    {6, 0, 0, Dx9CompatDriver(5, 13, 1, 1240), Dx9CompatDriver(5, 13, 1, 1241), 0x100},
    {6, 0, 0, 0, Dx9CompatDriver(6, 13, 10, 4072), 0x800000},
    {6, 41, 0, 0, kAnyHigh, 0x200000},
    {6, 42, 0, 0, kAnyHigh, 0x200000},
    {6, 43, 0, 0, kAnyHigh, 0x200000},
    {6, 43, 0, 0, kAnyHigh, 0x400},
    {6, 41, 0, 0, kAnyHigh, 0x1},
    {6, 42, 0, 0, kAnyHigh, 0x1},
    {6, 43, 0, 0, kAnyHigh, 0x1},
    {6, 44, 0, 0, kAnyHigh, 0x1},
    {6, 0, 0, 0, kAnyHigh, 0x1000000},
    {3, 13, 0, 0, kAnyHigh, 0x10},
    {3, 14, 0, 0, kAnyHigh, 0x10},
    {3, 15, 0, 0, kAnyHigh, 0x10},
    {6, 46, 0, Dx9CompatDriver(4, 14, 10, 5664), Dx9CompatDriver(4, 14, 10, 5673), 0x8},
    {6, 46, 0, Dx9CompatDriver(6, 14, 10, 5664), Dx9CompatDriver(6, 14, 10, 5673), 0x8},
    {6, 47, 0, Dx9CompatDriver(4, 14, 10, 5664), Dx9CompatDriver(4, 14, 10, 5673), 0x8},
    {6, 47, 0, Dx9CompatDriver(6, 14, 10, 5664), Dx9CompatDriver(6, 14, 10, 5673), 0x8},
    {6, 48, 0, Dx9CompatDriver(4, 14, 10, 5664), Dx9CompatDriver(4, 14, 10, 5673), 0x8},
    {6, 48, 0, Dx9CompatDriver(6, 14, 10, 5664), Dx9CompatDriver(6, 14, 10, 5673), 0x8},
    {4, 0, 0, 0, kAnyHigh, 0x80},
    {6, 0, 2, 0, kAnyHigh, 0x2},
    {6, 0, 3, 0, kAnyHigh, 0x2},
    {3, 13, 0, Dx9CompatDriver(4, 14, 10, 6094), Dx9CompatDriver(4, 14, 10, 6497), 0x40},
    {3, 13, 0, Dx9CompatDriver(6, 14, 10, 6094), Dx9CompatDriver(6, 14, 10, 6497), 0x40},
    {3, 10, 0, Dx9CompatDriver(4, 14, 10, 6094), Dx9CompatDriver(4, 14, 10, 6497), 0x40},
    {3, 10, 0, Dx9CompatDriver(6, 14, 10, 6094), Dx9CompatDriver(6, 14, 10, 6497), 0x40},
    {4, 27, 0, 0, kAnyHigh, 0x1000},
    {6, 39, 0, 0, kAnyHigh, 0x1000},
    {6, 40, 0, 0, kAnyHigh, 0x1000},
    {6, 0, 0, Dx9CompatDriver(4, 14, 10, 5664), Dx9CompatDriver(4, 14, 10, 5673), 0x200},
    {6, 0, 0, Dx9CompatDriver(6, 14, 10, 5664), Dx9CompatDriver(6, 14, 10, 5673), 0x200},
    {3, 16, 0, 0, kAnyHigh, 0x20000},
    {3, 17, 0, 0, kAnyHigh, 0x20000},
    {3, 18, 0, 0, kAnyHigh, 0x20000},
    {3, 19, 0, 0, kAnyHigh, 0x20000},
    {4, 30, 0, 0, kAnyHigh, 0x4000040},
    {4, 31, 0, 0, kAnyHigh, 0x4000040},
    {4, 32, 0, 0, kAnyHigh, 0x4000040},
    {4, 26, 0, 0, kAnyHigh, 0x8000000},
    {4, 27, 0, 0, kAnyHigh, 0x8000000},
    {4, 28, 0, 0, kAnyHigh, 0x8000000},
    {4, 29, 0, 0, kAnyHigh, 0x8000000},
    {4, 30, 0, 0, kAnyHigh, 0x10000000},
    {4, 31, 0, 0, kAnyHigh, 0x10000000},
    {4, 32, 0, 0, kAnyHigh, 0x10000000},
    {3, 0, 1, Dx9CompatDriver(4, 14, 1, 512), kAnyHigh, 0x10800},
    {3, 0, 2, Dx9CompatDriver(4, 14, 1, 512), kAnyHigh, 0x10800},
    {3, 0, 3, Dx9CompatDriver(4, 14, 1, 512), kAnyHigh, 0x10800},
    {0, 0, 1, 0, kAnyHigh, 0x10800},
    {0, 0, 2, 0, kAnyHigh, 0x10800},
    {0, 0, 3, 0, kAnyHigh, 0x10800},
    {6, 0, 6, 0, kAnyHigh, 0x2000},
    {3, 0, 0, Dx9CompatDriver(4, 14, 10, 0), Dx9CompatDriver(4, 14, 10, 9138), 0x400000},
    {3, 0, 0, Dx9CompatDriver(6, 14, 10, 0), Dx9CompatDriver(6, 14, 10, 6476), 0x400000},
    {6, 0, 0, Dx9CompatDriver(4, 14, 10, 0), Dx9CompatDriver(4, 14, 10, 6176), 0x400000},
    {6, 0, 0, Dx9CompatDriver(6, 14, 10, 0), Dx9CompatDriver(6, 14, 10, 6177), 0x400000},
};
static_assert(std::size(kRules) == 62, "rule table rows");

// Keyed by subfamily alone, which is enough because the card table uses each subfamily number
// under a single family.
struct DxCompatPerf {
    uint8_t subfamily;
    uint8_t a;
    uint8_t b;
};

// A subfamily without a row, such as 18, keeps the values the caller started with. The rows
// holding 2, 2 equal the starting values of Dx9CompatClassify and change nothing there; they
// matter to a caller that starts from other values.
constexpr DxCompatPerf kPerf[] = {
    {13, 1, 0}, {14, 1, 0}, {15, 1, 0},
    {16, 1, 1}, {17, 1, 1}, {19, 1, 1}, {20, 1, 1}, {21, 1, 1}, {22, 1, 1}, {23, 1, 1}, {24, 1, 1},
    {25, 2, 2},
    {26, 0, 0}, {27, 0, 0}, {28, 0, 0}, {29, 0, 0},
    {30, 1, 1}, {31, 1, 1}, {32, 1, 1},
    {38, 0, 0}, {39, 0, 0}, {40, 0, 0}, {41, 0, 0}, {42, 0, 0},
    {43, 1, 1}, {44, 1, 1},
    {45, 0, 1},
    {46, 1, 1},
    {47, 0, 1}, {48, 0, 1},
    {49, 1, 1},
    {50, 2, 2}, {51, 2, 2}, {52, 2, 2},
};
static_assert(std::size(kPerf) == 34, "performance table rows");

struct DxCompatName {
    uint32_t family;
    const wchar_t* name;
};
// Families 1, 7 and 9 occur in the card table but have no row here, so they get the empty name, as
// family 0 does.
constexpr DxCompatName kNames[] = {
    {2, L"3dlabs"}, {3, L"ati"}, {4, L"intel"}, {5, L"matrox"}, {6, L"nvidia"}, {8, L"sis"},
};

struct DxCompatOs {
    uint16_t version; // GetVersion low word
    uint8_t id;
};
// The low byte is the major version and the high byte the minor: 0x5A04 is major 4 and minor 0x5A
// = 90, so version 4.90 gives id 3.
constexpr DxCompatOs kOs[] = {
    {0x0004, 1}, {0x0A04, 2}, {0x5A04, 3}, {0x0005, 4}, {0x0105, 5}, {0x0006, 6},
};

} // namespace

// The mask keeps the low word, so the full GetVersion value may be passed as well.
uint32_t Dx9CompatOsId(uint32_t versionLowWord) {
    for (const DxCompatOs& os : kOs)
        if (os.version == (versionLowWord & 0xFFFF)) return os.id;
    // Id 0 matches no rule that names a Windows version; rules with os 0 still apply.
    return 0;
}

void Dx9CompatCard(uint32_t vendorId, uint32_t deviceId, uint32_t* family, uint32_t* subfamily) {
    *family = 0;
    *subfamily = 0;
    for (const DxCompatDevice& row : kDevices) {
        // The family is taken from any row of the vendor, even when the device id is in none of
        // its ranges. All rows of one vendor carry the same family, so writing it again on later
        // rows changes nothing.
        if (row.vendor != vendorId) continue;
        *family = row.family;
        if (row.lowest <= deviceId && deviceId <= row.highest) {
            *subfamily = row.subfamily;
            // Stopping here is what makes the first matching row win: device 0x4337 of vendor
            // 0x1002 is in the rows for subfamilies 10 and 11 and gets 10.
            break;
        }
    }
}

// A zero field in the rule is a wildcard, while a zero argument is an ordinary value. A card with
// family 0 therefore still matches the rules that name only a Windows version.
bool Dx9CompatRuleApplies(const Dx9CompatRule& rule, uint32_t family, uint32_t subfamily, uint32_t osId,
                          uint64_t driverVersion) {
    if (rule.family && rule.family != family) return false;
    if (rule.subfamily && rule.subfamily != subfamily) return false;
    if (rule.os && rule.os != osId) return false;
    // The version parts are packed with the most significant first, so a plain integer compare
    // orders drivers part by part. For a rule from 6.14.10.5664 below 6.14.10.5673, build 5672
    // matches and 5673 does not.
    return driverVersion >= rule.driverFrom && driverVersion < rule.driverBelow;
}

// The reference points into the constant table and stays valid for the whole run of the program.
const Dx9CompatRule& Dx9CompatRuleRow(uint32_t index) { return kRules[index]; }

// Writes nothing when no row matches, so the caller must set both values first. No subfamily has
// two rows, so running on after a match does not overwrite it.
void Dx9CompatPerformance(uint32_t subfamily, uint32_t* a, uint32_t* b) {
    for (const DxCompatPerf& p : kPerf) {
        if (p.subfamily == subfamily) {
            *a = p.a;
            *b = p.b;
        }
    }
}

// The result is never null and points to a string literal, so the caller must not free it.
const wchar_t* Dx9CompatFamilyName(uint32_t family) {
    const wchar_t* name = L"";
    for (const DxCompatName& n : kNames)
        if (n.family == family) name = n.name;
    return name;
}

Dx9CompatResult Dx9CompatClassify(uint32_t vendorId, uint32_t deviceId, uint32_t osId, uint64_t driverVersion) {
    // The two 2s are the performance values for subfamilies without a row; they must be in place
    // before Dx9CompatPerformance, which leaves them alone on a miss.
    Dx9CompatResult r{0, 0, 0, 2, 2, L""};
    // Has to come first, since the rules, the performance values and the name are all looked up by
    // what it writes.
    Dx9CompatCard(vendorId, deviceId, &r.family, &r.subfamily);
    // Example: vendor 0x10DE, device 0x0324, Windows id 5, driver 6.14.10.5665. The card is family
    // 6, subfamily 47, and the matching rules give 0x1000000, 0x8, 0x200 and 0x400000, together
    // 0x1400208. The line after the loop makes it 0x1400209, and the performance values become 0
    // and 1.
    for (const DxCompatRule& rule : kRules)
        if (Dx9CompatRuleApplies(rule, r.family, r.subfamily, osId, driverVersion)) r.quirks |= rule.quirks;
    // Set for unlisted cards too, so the rules that carry 0x1 add nothing to this result.
    r.quirks |= 0x1; // no hardware clip planes on this back end
    Dx9CompatPerformance(r.subfamily, &r.perfA, &r.perfB);
    r.familyName = Dx9CompatFamilyName(r.family);
    return r;
}

uint32_t Dx9CompatDeviceRowCount() { return static_cast<uint32_t>(std::size(kDevices)); }
// Upper limit for the index given to Dx9CompatRuleRow.
uint32_t Dx9CompatRuleCount() { return static_cast<uint32_t>(std::size(kRules)); }
