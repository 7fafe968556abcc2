// OsSystemInfo (prefix OsSystemInfo, OsGetCpuId): the 92-byte description of the player's
// machine that the client sends to the account server: processor, Windows version, memory,
// connection kind, optical drive, display adapter, DirectX level and sound device.
// Every probe loads what it needs at run time and leaves its fields zero (or sets an
// "undetermined" flag) when that is missing, so the record can always be built.
// Threads: OsSystemInfoGet runs on the calling thread and blocks about 100 ms (the clock
// measurement); the sound fields are set once by the sound start-up. The sound fields sit
// behind the module's lock; everything else is the caller's record.
#pragma once

#include <cstddef>
#include <cstdint>

// The wire record, little-endian, byte for byte as sent.
struct OsSystemInfo {
    uint8_t version;            // kOsSystemInfoVersion
    uint8_t reserved0;
    uint16_t size;              // 92
    uint8_t processorCount;
    uint8_t reserved1;
    uint16_t processorFeatures; // OsCpuFeature bits
    uint16_t processorMhz;      // 0 without a time-stamp counter
    uint16_t processorSignature; // CPUID leaf 1 EAX & 0xFFF
    char processorVendor[12];   // not terminated
    uint8_t osMajor;
    uint8_t osMinor;
    uint16_t memoryMb;
    uint32_t flags;             // OsSystemInfoFlags
    uint32_t videoDeviceId;
    uint32_t videoDriverBuild;
    uint32_t videoVendorId;
    uint16_t videoMemoryMb;
    uint16_t directXLevel;      // 0x9020, 0x8161, 0x8120, 0x8020 or 0
    char soundDevice[24];       // terminated
    char soundVendor[16];       // terminated
    uint32_t soundCaps;         // EAX level | 2-D voices << 4 | 3-D voices << 16
};
static_assert(sizeof(OsSystemInfo) == 92, "OsSystemInfo is 92 bytes on the wire");
static_assert(offsetof(OsSystemInfo, processorVendor) == 12, "OsSystemInfo layout");
static_assert(offsetof(OsSystemInfo, osMajor) == 24, "OsSystemInfo layout");
static_assert(offsetof(OsSystemInfo, flags) == 28, "OsSystemInfo layout");
static_assert(offsetof(OsSystemInfo, videoMemoryMb) == 44, "OsSystemInfo layout");
static_assert(offsetof(OsSystemInfo, soundDevice) == 48, "OsSystemInfo layout");
static_assert(offsetof(OsSystemInfo, soundVendor) == 72, "OsSystemInfo layout");
static_assert(offsetof(OsSystemInfo, soundCaps) == 88, "OsSystemInfo layout");

constexpr uint8_t kOsSystemInfoVersion = 3;

enum OsSystemInfoFlags : uint32_t {
    kOsInfoModem = 1,               // the Internet connection is a modem
    kOsInfoConnectionUnknown = 2,   // the connection kind could not be determined
    kOsInfoDvd = 4,                 // a DVD drive is present
    kOsInfoDriveUnknown = 8,        // the drive kind could not be determined
};

enum OsCpuFeature : uint16_t {
    kOsCpu3DNow = 0x0001,
    kOsCpuCmov = 0x0002,
    kOsCpuSpeedStep = 0x0004,
    kOsCpuHyperThreading = 0x0008,
    kOsCpuMmx = 0x0010,
    kOsCpuSerialNumber = 0x0020,
    kOsCpuSse = 0x0040,
    kOsCpuSse2 = 0x0080,
    kOsCpuSse3 = 0x0100,
    kOsCpuTsc = 0x0200,
};

// ---- Building the record -----------------------------------------------------------------
// Zero-fills the record and fills every field.
void OsSystemInfoGet(OsSystemInfo* info);
// The processor's vendor text (12 bytes, not terminated) and 12-bit signature; zero without
// CPUID.
void OsGetCpuId(char vendor[12], uint32_t* signature);
// Set by the sound start-up; copied into every record built afterwards.
void OsSystemInfoSetSound(const char* deviceName, const char* vendor, uint32_t voices2d,
                          uint32_t voices3d, uint32_t eaxLevel);

// ---- The rules behind the fields (pure, for the probes and their tests) --------------------
// What CPUID reported. hasCpuid false stands for a processor without the instruction.
struct OsCpuIdWords {
    bool hasCpuid;
    char vendor[12];
    uint32_t maxLeaf;
    uint32_t leaf1Eax, leaf1Ecx, leaf1Edx;
    uint32_t maxExtendedLeaf;
    uint32_t extended1Edx;
};
uint16_t OsCpuFeaturesOf(const OsCpuIdWords& words);
uint16_t OsCpuSignatureOf(const OsCpuIdWords& words);
// Clock in MHz from counter ticks over elapsed milliseconds (0 when no time elapsed).
uint16_t OsCpuMhzOf(uint64_t ticks, uint32_t elapsedMs);
// Bytes to MB, rounded to the nearest MB, saturated at 65,535.
uint16_t OsMegabytesOf(uint64_t bytes);
// A file version (major << 48 | minor << 32 | build << 16 | revision) is at least a.b.c.d:
// same major, and the (major, minor) pair above or equal with (build, revision) at least (c, d).
bool OsVersionAtLeast(uint64_t version, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// DirectX level from the system libraries' file versions (0 = the library has no version).
uint16_t OsDirectXLevelOf(bool hasD3d9, uint64_t d3d8Version, uint64_t ddrawVersion);
