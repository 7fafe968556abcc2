// OsSystemInfo: the probes behind the machine description. Each optional system library is
// loaded by name where it is used and freed again; a missing library or entry point leaves
// its fields zero. The clock measurement raises only the calling thread's priority: a
// process in the real-time class can starve the system's own input and disk threads.
#include "Os/OsSystemInfo.h"

#include "Base/rtl/Str.h"
#include "Exe/ExeTime.h"
#include "Os/OsLock.h"
#include "Os/OsLog.h"
#include "Os/OsWin.h"

#include <unknwn.h>

#include <cpuid.h>
#include <cstring>
#include <x86intrin.h>

namespace {

// Builds a description of the machine from processor, memory, system, drive, display and sound
// details. OsSystemInfoGet zeroes the record, then runs the probes in turn on the calling thread;
// the functions ending in Of turn raw values into the stored codes without asking the system.
// Sound details arrive separately: OsSystemInfoSetSound keeps them in s_sound under SoundLock, and
// OsSystemInfoGet copies what was last set, so they stay zero until that call has been made.
OsLock& SoundLock() {
    static OsLock lock;
    return lock;
}

// OsSystemInfoGet copies as many bytes as its record's own fields hold, so these arrays must not
// be shorter than those.
struct SoundFields {
    char device[24];
    char vendor[16];
    uint32_t caps;
};
SoundFields s_sound;

// Null when the library lacks the entry point, so callers test the result before using it.
template <class Fn>
Fn Proc(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// ---- Processor ---------------------------------------------------------------------------

OsCpuIdWords ReadCpuId() {
    OsCpuIdWords w = {};
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid_max tests for the instruction itself (the EFLAGS bit-21 toggle on i686).
    unsigned maxLeaf = __get_cpuid_max(0, nullptr);
    if (maxLeaf == 0) return w;
    w.hasCpuid = true;
    __cpuid(0, a, b, c, d);
    w.maxLeaf = a;
    // The vendor text comes in the order EBX, EDX, ECX: "Genu", "ineI", "ntel".
    memcpy(w.vendor, &b, 4);
    memcpy(w.vendor + 4, &d, 4);
    memcpy(w.vendor + 8, &c, 4);
    if (w.maxLeaf < 1) return w;
    __cpuid(1, a, b, c, d);
    w.leaf1Eax = a;
    w.leaf1Ecx = c;
    w.leaf1Edx = d;
    __cpuid(0x80000000u, a, b, c, d);
    w.maxExtendedLeaf = a;
    if (w.maxExtendedLeaf >= 0x80000001u) {
        __cpuid(0x80000001u, a, b, c, d);
        w.extended1Edx = d;
    }
    return w;
}

// Maps one bit of CPUID leaf 1 to the record's own feature bit; fromEcx picks ECX, otherwise EDX
// is read. 3DNow has no row because it comes from an extended leaf and needs a vendor test.
struct FeatureRow {
    uint16_t word;
    bool fromEcx;
    uint32_t bit;
};
constexpr FeatureRow kFeatureRows[] = {
    {kOsCpuCmov, false, 15},       {kOsCpuSpeedStep, true, 7}, {kOsCpuHyperThreading, false, 28},
    {kOsCpuMmx, false, 23},        {kOsCpuSerialNumber, false, 18}, {kOsCpuSse, false, 25},
    {kOsCpuSse2, false, 26},       {kOsCpuSse3, true, 0},      {kOsCpuTsc, false, 4},
};

// Counts processor ticks over at least 100 ms of the millisecond clock, spinning the whole time.
// The caller must have checked kOsCpuTsc, since the tick counter is read without a test here.
uint16_t MeasureMhz() {
    HANDLE thread = GetCurrentThread();
    int oldPriority = GetThreadPriority(thread);
    SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
    // Waits for the clock to step, so the measurement starts at the beginning of a clock period
    // and not somewhere inside one.
    uint32_t start = ExeTimeGetMs();
    while (ExeTimeGetMs() == start) {
    }
    start = ExeTimeGetMs();
    uint64_t t0 = __rdtsc();
    uint32_t elapsed = 0;
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x54 is 100. A
    // coarse clock may jump past 100, so the real elapsed time goes into the division.
    while ((elapsed = ExeTimeGetMs() - start) < 100) {
    }
    uint64_t t1 = __rdtsc();
    SetThreadPriority(thread, oldPriority);
    return OsCpuMhzOf(t1 - t0, elapsed);
}

// ---- Connection kind and optical drive ------------------------------------------------------

uint32_t ProbeConnection() {
    HMODULE lib = LoadLibraryA("wininet.dll");
    if (!lib) return kOsInfoConnectionUnknown;
    using Fn = BOOL(WINAPI*)(DWORD*, DWORD);
    auto fn = Proc<Fn>(lib, "InternetGetConnectedState");
    uint32_t flags = kOsInfoConnectionUnknown;
    if (fn) {
        DWORD state = 0;
        // Only a live connection with the modem bit sets the flag; a network connection and no
        // connection both give 0.
        flags = (fn(&state, 0) && (state & 1) != 0) ? uint32_t{kOsInfoModem} : 0u;
    }
    FreeLibrary(lib);
    return flags;
}

// SetupAPI's records, declared here so that no SetupAPI header is needed.
struct DeviceInterfaceData {
    DWORD cbSize;
    GUID classGuid;
    DWORD flags;
    ULONG_PTR reserved;
};
struct DeviceInterfaceDetailA {
    DWORD cbSize;
    CHAR devicePath[1];
};

constexpr GUID kCdromClass = {0x4D36E965, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr GUID kCdromInterface = {0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
constexpr DWORD kDigcfPresent = 0x2;
constexpr DWORD kDigcfDeviceInterface = 0x10;
constexpr DWORD kIoctlGetMediaTypesEx = 0x002D0C04; // IOCTL_STORAGE_GET_MEDIA_TYPES_EX
constexpr DWORD kDeviceTypeDvd = 0x33;
constexpr DWORD kDeviceTypeCdrom = 0x02;

// Opens the device and asks its media kind: 1 DVD, 0 CD-ROM, -1 unknown or not opened.
int DriveKind(const char* devicePath) {
    HANDLE h = CreateFileA(devicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    alignas(8) uint8_t buffer[2048] = {};
    DWORD got = 0;
    int kind = -1;
    // The reply begins with the device type as a 32-bit value, the only part read; the media list
    // after it must still fit the buffer.
    if (DeviceIoControl(h, kIoctlGetMediaTypesEx, nullptr, 0, buffer, sizeof buffer, &got, nullptr) && got >= 4) {
        DWORD type;
        memcpy(&type, buffer, 4);
        if (type == kDeviceTypeDvd) kind = 1;
        else if (type == kDeviceTypeCdrom) kind = 0;
    }
    CloseHandle(h);
    return kind;
}

// Goes through the CD-ROM interfaces until a DVD drive turns up. determined records that some
// drive gave an answer, present that it was a DVD: a CD-ROM followed by a DVD ends with
// kOsInfoDvd, a lone CD-ROM with 0, no answer with kOsInfoDriveUnknown.
uint32_t ProbeDrive() {
    HMODULE lib = LoadLibraryA("setupapi.dll");
    if (!lib) return kOsInfoDriveUnknown;
    using GetClassDevs = void*(WINAPI*)(const GUID*, const char*, HWND, DWORD);
    using EnumInterfaces = BOOL(WINAPI*)(void*, void*, const GUID*, DWORD, DeviceInterfaceData*);
    using GetDetail = BOOL(WINAPI*)(void*, DeviceInterfaceData*, DeviceInterfaceDetailA*, DWORD, DWORD*, void*);
    using GetProperty = BOOL(WINAPI*)(void*, void*, DWORD, DWORD*, BYTE*, DWORD, DWORD*);
    using DestroyList = BOOL(WINAPI*)(void*);
    auto getClassDevs = Proc<GetClassDevs>(lib, "SetupDiGetClassDevsA");
    auto enumInterfaces = Proc<EnumInterfaces>(lib, "SetupDiEnumDeviceInterfaces");
    auto getDetail = Proc<GetDetail>(lib, "SetupDiGetDeviceInterfaceDetailA");
    auto getProperty = Proc<GetProperty>(lib, "SetupDiGetDeviceRegistryPropertyA");
    auto destroy = Proc<DestroyList>(lib, "SetupDiDestroyDeviceInfoList");
    bool determined = false;
    bool present = false;
    if (getClassDevs && enumInterfaces && getDetail && getProperty && destroy) {
        void* devices = getClassDevs(&kCdromClass, nullptr, nullptr, kDigcfPresent);
        void* interfaces = getClassDevs(&kCdromInterface, nullptr, nullptr, kDigcfPresent | kDigcfDeviceInterface);
        if (interfaces != INVALID_HANDLE_VALUE && interfaces) {
            for (DWORD i = 0;; ++i) {
                DeviceInterfaceData data = {};
                data.cbSize = sizeof data;
                if (!enumInterfaces(interfaces, nullptr, &kCdromInterface, i, &data)) break;
                DWORD need = 0;
                // The sizing call is expected to fail and report the needed length; the bounds
                // admit at least one path character and no more than block holds.
                if (getDetail(interfaces, &data, nullptr, 0, &need, nullptr) ||
                    GetLastError() != ERROR_INSUFFICIENT_BUFFER || need < sizeof(DWORD) + 1 || need > 4096)
                    break;
                alignas(8) uint8_t block[4096];
                auto* detail = reinterpret_cast<DeviceInterfaceDetailA*>(block);
                // SetupAPI packs this record to single bytes in 32-bit builds, giving 4 + 1 = 5,
                // while sizeof here would give 8.
                detail->cbSize = sizeof(void*) == 8 ? 8 : 5; // the record's size as SetupAPI expects it
                if (!getDetail(interfaces, &data, detail, need, nullptr, nullptr)) continue;
                block[need - 1] = 0;
                if (StrFindIA(detail->devicePath, "dvd")) {
                    present = determined = true;
                    break;
                }
                int kind = DriveKind(detail->devicePath);
                if (kind >= 0) {
                    determined = true;
                    present = kind == 1;
                    if (present) break;
                }
            }
        }
        if (interfaces && interfaces != INVALID_HANDLE_VALUE) destroy(interfaces);
        if (devices && devices != INVALID_HANDLE_VALUE) destroy(devices);
    }
    FreeLibrary(lib);
    uint32_t flags = present ? uint32_t{kOsInfoDvd} : 0u;
    if (!determined) flags |= kOsInfoDriveUnknown;
    return flags;
}

// ---- Display adapter --------------------------------------------------------------------------

// The Direct3D 8 adapter identifier, as far as this probe reads it.
struct D3d8AdapterId {
    // The call fills the complete record, so fields that are not read here still have to be
    // declared at their right size and place.
    char driver[512];
    char description[512];
    LARGE_INTEGER driverVersion;
    DWORD vendorId, deviceId, subSysId, revision;
    GUID deviceIdentifier;
    DWORD whqlLevel;
};

void ProbeAdapter(OsSystemInfo* info) {
    HMODULE lib = LoadLibraryA("d3d8.dll");
    if (!lib) return;
    using Create = IUnknown*(WINAPI*)(UINT);
    // IDirect3D8: IUnknown (3 slots), RegisterSoftwareDevice, GetAdapterCount, then
    // GetAdapterIdentifier at slot 5.
    using GetIdentifier = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, UINT, DWORD, D3d8AdapterId*);
    auto create = Proc<Create>(lib, "Direct3DCreate8");
    if (IUnknown* d3d = create ? create(120) : nullptr) {
        // A COM object begins with a pointer to its method table; the slot must match the
        // interface's declaration order, and the object is passed as first argument.
        auto vtable = *reinterpret_cast<void***>(d3d);
        auto getIdentifier = reinterpret_cast<GetIdentifier>(vtable[5]);
        D3d8AdapterId id = {};
        if (SUCCEEDED(getIdentifier(d3d, 0, 2, &id))) {
            info->videoVendorId = id.vendorId;
            info->videoDeviceId = id.deviceId;
            // The low half of the version is two 16-bit numbers, and the build is the last:
            // 4.14.10.6693 gives 6693.
            info->videoDriverBuild = static_cast<uint32_t>(id.driverVersion.LowPart) & 0xFFFF;
        }
        // Released while the library is still loaded, as Release runs inside it.
        d3d->Release();
    }
    FreeLibrary(lib);
}

struct DdsCaps2 {
    DWORD caps, caps2, caps3, caps4;
};
constexpr GUID kIidDirectDraw7 = {0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};

void ProbeVideoMemory(OsSystemInfo* info) {
    HMODULE lib = LoadLibraryA("ddraw.dll");
    if (!lib) return;
    using Create = HRESULT(WINAPI*)(GUID*, IUnknown**, IUnknown*);
    // IDirectDraw7::GetAvailableVidMem is slot 23.
    using GetVidMem = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, DdsCaps2*, DWORD*, DWORD*);
    auto create = Proc<Create>(lib, "DirectDrawCreate");
    IUnknown* dd = nullptr;
    if (create && SUCCEEDED(create(nullptr, &dd, nullptr)) && dd) {
        IUnknown* dd7 = nullptr;
        // DirectDrawCreate hands out the first interface version; slot 23 is meant for the method
        // table of version 7, hence the query.
        if (SUCCEEDED(dd->QueryInterface(kIidDirectDraw7, reinterpret_cast<void**>(&dd7))) && dd7) {
            auto vtable = *reinterpret_cast<void***>(dd7);
            auto getVidMem = reinterpret_cast<GetVidMem>(vtable[23]);
            DdsCaps2 caps = {0x10002000, 0, 0, 0};
            DWORD total = 0, free = 0;
            if (SUCCEEDED(getVidMem(dd7, &caps, &total, &free))) info->videoMemoryMb = OsMegabytesOf(total);
            dd7->Release();
        }
        dd->Release();
    }
    FreeLibrary(lib);
}

// ---- DirectX level ---------------------------------------------------------------------------

// The fixed file version of a system library, 0 when it has none (or an oversized block).
uint64_t FileVersion(const char* name) {
    HMODULE lib = LoadLibraryA("version.dll");
    if (!lib) return 0;
    using SizeFn = DWORD(WINAPI*)(const char*, DWORD*);
    using InfoFn = BOOL(WINAPI*)(const char*, DWORD, DWORD, void*);
    using QueryFn = BOOL(WINAPI*)(const void*, const char*, void**, UINT*);
    auto sizeFn = Proc<SizeFn>(lib, "GetFileVersionInfoSizeA");
    auto infoFn = Proc<InfoFn>(lib, "GetFileVersionInfoA");
    auto queryFn = Proc<QueryFn>(lib, "VerQueryValueA");
    uint64_t version = 0;
    DWORD handle = 0;
    DWORD size = sizeFn ? sizeFn(name, &handle) : 0;
    if (infoFn && queryFn && size > 0 && size <= 8192) {
        alignas(8) uint8_t block[8192];
        void* value = nullptr;
        UINT length = 0;
        if (infoFn(name, 0, size, block) && queryFn(block, "\\", &value, &length) &&
            length >= sizeof(VS_FIXEDFILEINFO)) {
            auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
            version = static_cast<uint64_t>(fixed->dwFileVersionMS) << 32 | fixed->dwFileVersionLS;
            if (version == 0) version = 1; // a resource that says 0.0.0.0 is still a resource
        }
    }
    FreeLibrary(lib);
    return version;
}

// Clears the field first, so that a short name leaves nothing of a longer earlier one behind it; a
// null source gives an empty field.
void CopyTerminated(char* dest, const char* source, uint32_t size) {
    memset(dest, 0, size);
    if (source) StrCopyA(dest, source, size);
}

} // namespace

uint16_t OsCpuFeaturesOf(const OsCpuIdWords& w) {
    if (!w.hasCpuid || w.maxLeaf < 1) return 0;
    uint16_t features = 0;
    for (const FeatureRow& row : kFeatureRows) {
        uint32_t reg = row.fromEcx ? w.leaf1Ecx : w.leaf1Edx;
        if (reg >> row.bit & 1) features |= row.word;
    }
    if (w.maxExtendedLeaf >= 0x80000001u && (w.extended1Edx >> 31 & 1) &&
        memcmp(w.vendor, "AuthenticAMD", 12) == 0)
        features |= kOsCpu3DNow;
    return features;
}

// Keeps stepping, model and family from the low 12 bits: 0x00010676 gives 0x676, and the extended
// model and family are dropped.
uint16_t OsCpuSignatureOf(const OsCpuIdWords& w) {
    return (w.hasCpuid && w.maxLeaf >= 1) ? static_cast<uint16_t>(w.leaf1Eax & 0xFFF) : 0;
}

uint16_t OsCpuMhzOf(uint64_t ticks, uint32_t elapsedMs) {
    if (elapsedMs == 0) return 0;
    // One MHz is 1000 ticks per millisecond. The added tenth rounds up only from a fraction of
    // 0.9: in 100 ms, 299,990,000 ticks give 3000 and 299,950,000 give 2999.
    uint64_t mhz = (ticks + 100ull * elapsedMs) / (1000ull * elapsedMs);
    return mhz > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(mhz);
}

uint16_t OsMegabytesOf(uint64_t bytes) {
    // Half a megabyte is added to round to the nearest: 1.5 MB gives 2. Amounts too large for 16
    // bits are stored as 65535.
    uint64_t mb = (bytes + 0x80000) >> 20;
    return mb > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(mb);
}

bool OsVersionAtLeast(uint64_t v, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    uint32_t major = static_cast<uint32_t>(v >> 48);
    uint32_t minor = static_cast<uint32_t>(v >> 32) & 0xFFFF;
    uint32_t low = static_cast<uint32_t>(v);
    if (major != a) return false;
    return minor > b || (minor == b && low >= (c << 16 | d));
}

// Tests from the highest level down and returns the first match. The 4.x and 5.x lines are tested
// separately because OsVersionAtLeast wants an equal major. A d3d8 of 5.1.2600.890 misses the 901
// test, passes the 881 one and gives 0x8120.
uint16_t OsDirectXLevelOf(bool hasD3d9, uint64_t d3d8, uint64_t ddraw) {
    if (hasD3d9) return 0x9020;
    if (d3d8 && (OsVersionAtLeast(d3d8, 4, 8, 1, 901) || OsVersionAtLeast(d3d8, 5, 1, 2600, 901))) return 0x8161;
    if (d3d8 && (OsVersionAtLeast(d3d8, 4, 8, 1, 881) || OsVersionAtLeast(d3d8, 5, 1, 2600, 881))) return 0x8120;
    if (ddraw && (OsVersionAtLeast(ddraw, 4, 8, 0, 400) || OsVersionAtLeast(ddraw, 5, 1, 2258, 400))) return 0x8020;
    return 0;
}

// Writes exactly 12 vendor bytes with no terminator; without CPUID they are zero, and so is the
// signature.
void OsGetCpuId(char vendor[12], uint32_t* signature) {
    OsCpuIdWords w = ReadCpuId();
    memcpy(vendor, w.vendor, 12);
    *signature = OsCpuSignatureOf(w);
}

void OsSystemInfoSetSound(const char* deviceName, const char* vendor, uint32_t voices2d, uint32_t voices3d,
                          uint32_t eaxLevel) {
    OsLockGuard guard(SoundLock());
    CopyTerminated(s_sound.device, deviceName, sizeof s_sound.device);
    CopyTerminated(s_sound.vendor, vendor, sizeof s_sound.vendor);
    // Bits 0-3 hold the EAX level, 4-15 the 2D voices and 16-31 the 3D voices: level 2 with 32 and
    // 64 voices gives 0x00400202. Larger values lose their upper bits.
    s_sound.caps = (eaxLevel & 0xF) | (voices2d & 0xFFF) << 4 | voices3d << 16;
}

void OsSystemInfoGet(OsSystemInfo* info) {
    memset(info, 0, sizeof *info);
    info->version = kOsSystemInfoVersion;
    info->size = sizeof(OsSystemInfo);

    OsCpuIdWords w = ReadCpuId();
    memcpy(info->processorVendor, w.vendor, 12);
    info->processorSignature = OsCpuSignatureOf(w);
    info->processorFeatures = OsCpuFeaturesOf(w);
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    info->processorCount = static_cast<uint8_t>(si.dwNumberOfProcessors > 255 ? 255 : si.dwNumberOfProcessors);
    if (info->processorFeatures & kOsCpuTsc) info->processorMhz = MeasureMhz();

    // The major version is the lowest byte and the minor the next: 0x0A280105 is 5.1.
    DWORD version = GetVersion();
    info->osMajor = static_cast<uint8_t>(version);
    info->osMinor = static_cast<uint8_t>(version >> 8);
    MEMORYSTATUSEX memory = {};
    memory.dwLength = sizeof memory;
    if (GlobalMemoryStatusEx(&memory)) info->memoryMb = OsMegabytesOf(memory.ullTotalPhys);

    info->flags = ProbeConnection() | ProbeDrive();
    ProbeAdapter(info);
    ProbeVideoMemory(info);
    info->directXLevel = OsDirectXLevelOf(FileVersion("d3d9.dll") != 0, FileVersion("d3d8.dll"), FileVersion("ddraw.dll"));

    // Taken only after the slow probes, so OsSystemInfoSetSound does not wait for them.
    OsLockGuard guard(SoundLock());
    memcpy(info->soundDevice, s_sound.device, sizeof info->soundDevice);
    memcpy(info->soundVendor, s_sound.vendor, sizeof info->soundVendor);
    info->soundCaps = s_sound.caps;
}
