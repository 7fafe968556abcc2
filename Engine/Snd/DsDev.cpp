// The DirectSound device (DsDevice): the sound device over DirectSound 8, loaded at run time
// from the system folder by its full path. The only device with hardware voices, EAX
// environments and per-sound EAX properties. Device sounds are DirectSound secondary buffers
// handed out directly; their reference counts are DirectSound's own. The hardware-buffer count
// changes with interlocked operations: the main and decode threads both create and release.
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndDevice.h"
#include "Engine/Snd/SndEnv.h"
#include "Engine/Snd/SndLocal.h"
#include "Engine/Snd/SndSound.h"
#include "Engine/Snd/SndTest.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Os/OsGuard.h"
#include "Os/OsStr.h"
#include "Os/OsWin.h"

#include <mmsystem.h>
#include <dsound.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

constexpr char kSource[] = "DsDev";
// Treated as the loss of the whole device. NoteFatal latches it in g.fatal, HasFatalError reports
// it, and it stays set until ClearError.
constexpr HRESULT kNoDriver = static_cast<HRESULT>(0x88780078);
// Lock answers this result by restoring the buffer and trying once more.
constexpr HRESULT kBufferLost = static_cast<HRESULT>(0x88780096);
// Size of the array in CountVoices, so a device that could give more than 256 hardware voices is
// still reported with 256.
constexpr uint32_t kProbeLimit = 256;
// Indexed by EAX level 0 to 5; DeviceInfo turns a level outside that range into 0 before it looks
// here.
const char* const kEaxNames[6] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};

// The buffer description in full (36 bytes on a 32-bit build) and the DirectX 7 form without
// the 3-D algorithm (20 bytes on a 32-bit build).
constexpr uint32_t kDescSize = sizeof(DSBUFFERDESC);
// With this size in dwSize, DirectSound does not look at guid3DAlgorithm, so whatever CreateSound
// puts there has no effect.
constexpr uint32_t kDescSizeOld = offsetof(DSBUFFERDESC, guid3DAlgorithm);
#if !defined(_WIN64)
// Five 4-byte fields come before the GUID, giving 20 bytes, and the 16-byte GUID makes 36.
static_assert(kDescSize == 36 && kDescSizeOld == 20, "the two description sizes");
#endif

// Property sets of the EAX levels.
constexpr GUID kEax5Context = {0x57E13437, 0xB932, 0x4AB2, {0xB8, 0xBD, 0x52, 0x66, 0xC1, 0xA8, 0x87, 0xEE}};
constexpr GUID kEax5Slots[4] = {
    {0x91F9590F, 0xC388, 0x407A, {0x84, 0xB0, 0x1B, 0xAE, 0x0E, 0xF7, 0x1A, 0xBC}},
    {0x8F5F7ACA, 0x9608, 0x4965, {0x81, 0x37, 0x82, 0x13, 0xC7, 0xB9, 0xD9, 0xDE}},
    {0x3C0F5252, 0x9834, 0x46F0, {0xA1, 0xD8, 0x5B, 0x95, 0xC4, 0xA0, 0x0A, 0x30}},
    {0xE2EB0EAA, 0xE806, 0x45E7, {0x9F, 0x86, 0x06, 0xC1, 0x57, 0x1A, 0x6F, 0xA3}},
};
constexpr GUID kEax5Source = {0x5EDF82F0, 0x24A7, 0x4F38, {0x8E, 0x64, 0x2F, 0x09, 0xCA, 0x05, 0xDE, 0xE1}};
constexpr GUID kEax4Context = {0x1D4870AD, 0x0DEF, 0x43C0, {0xA4, 0x0C, 0x52, 0x36, 0x32, 0x29, 0x63, 0x42}};
constexpr GUID kEax4Slots[4] = {
    {0xC4D79F1E, 0xF1AC, 0x436B, {0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69}},
    {0x08C00E96, 0x74BE, 0x4491, {0x93, 0xAA, 0xE8, 0xAD, 0x35, 0xA4, 0x91, 0x17}},
    {0x1D433B88, 0xF0F6, 0x4637, {0x91, 0x9F, 0x60, 0xE7, 0xE0, 0x6B, 0x5E, 0xDD}},
    {0xEFFF08EA, 0xC7D8, 0x44AB, {0x93, 0xAD, 0x6D, 0xBD, 0x5F, 0x91, 0x00, 0x64}},
};
constexpr GUID kEax4Source = {0x1B86B823, 0x22DF, 0x4EAE, {0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27}};
constexpr GUID kEax3Listener = {0xA8FA6882, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
constexpr GUID kEax3Buffer = {0xA8FA6881, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
constexpr GUID kEax2Listener = {0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
constexpr GUID kEax2Buffer = {0x0306A6A7, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
// The 3-D algorithm CreateSound picks at quality 2 or lower: plain left and right panning in place
// of head-related filtering.
constexpr GUID kNoVirtualization = {0xC241333F, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
constexpr GUID kDefaultPlayback = {0xDEF00000, 0x9C6D, 0x47ED, {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};
constexpr GUID kNullGuid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr GUID kIidDirectSoundBuffer8 = {0x6825A449, 0x7524, 0x4D82, {0x92, 0x0F, 0x50, 0xE3, 0x6A, 0xB3, 0xAB, 0x1E}};
constexpr GUID kIidDirectSound3DListener = {0x279AFA84, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
constexpr GUID kIidDirectSound3DBuffer = {0x279AFA86, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
constexpr GUID kIidKsPropertySet = {0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};

// EAX listener and buffer records as the property sets take them.
#pragma pack(push, 4)
struct Eax2Listener {
    int32_t room, roomHF;
    float roomRolloffFactor, decayTime, decayHFRatio;
    int32_t reflections;
    float reflectionsDelay;
    int32_t reverb;
    float reverbDelay;
    uint32_t environment;
    float environmentSize, environmentDiffusion, airAbsorptionHF;
    uint32_t flags;
};
// Fourteen 4-byte fields. SetEnvironment passes sizeof the record to the driver and fills this one
// by position, so the fields must keep both their size and their order.
static_assert(sizeof(Eax2Listener) == 56, "EAX 2 listener record");
struct Eax3Listener {
    uint32_t environment;
    float environmentSize, environmentDiffusion;
    int32_t room, roomHF, roomLF;
    float decayTime, decayHFRatio, decayLFRatio;
    int32_t reflections;
    float reflectionsDelay;
    float reflectionsPan[3];
    int32_t reverb;
    float reverbDelay;
    float reverbPan[3];
    float echoTime, echoDepth, modulationTime, modulationDepth, airAbsorptionHF, hfReference, lfReference,
        roomRolloffFactor;
    uint32_t flags;
};
// Twenty-eight 4-byte values, counting the two pan vectors as three each.
static_assert(sizeof(Eax3Listener) == 112, "EAX 3 listener record");
struct Eax2Buffer {
    int32_t direct, directHF, room, roomHF;
    float roomRolloffFactor;
    int32_t obstruction;
    float obstructionLFRatio;
    int32_t occlusion;
    float occlusionLFRatio, occlusionRoomRatio;
    int32_t outsideVolumeHF;
    float airAbsorptionFactor;
    uint32_t flags;
};
// SetSoundEax fills this record by position, so a reordered field would silently receive its
// neighbour's value.
static_assert(sizeof(Eax2Buffer) == 52, "EAX 2 buffer record");
struct Eax3Buffer {
    int32_t direct, directHF, room, roomHF, obstruction;
    float obstructionLFRatio;
    int32_t occlusion;
    float occlusionLFRatio, occlusionRoomRatio, occlusionDirectRatio;
    int32_t exclusion;
    float exclusionLFRatio;
    int32_t outsideVolumeHF;
    float dopplerFactor, rolloffFactor, roomRolloffFactor, airAbsorptionFactor;
    uint32_t flags;
};
static_assert(sizeof(Eax3Buffer) == 72, "EAX 3 buffer record");
#pragma pack(pop)

using CreateFn = HRESULT(WINAPI*)(const GUID*, IDirectSound8**, IUnknown*);
using EnumerateFn = HRESULT(WINAPI*)(LPDSENUMCALLBACKA, void*);
using GetDeviceIdFn = HRESULT(WINAPI*)(const GUID*, GUID*);

// The whole state of the one device. Default member values matter: SndTestResetDsDevice returns to
// them by assigning a fresh object.
struct DsState {
    HMODULE library = nullptr;
    IDirectSound8* ds = nullptr;
    IDirectSoundBuffer* primary = nullptr;
    IDirectSound3DListener* listener = nullptr;
    // A small hardware 3-D buffer kept only because props is an interface on it. SetEnvironment
    // sends the listener properties through that interface, so the two are made and dropped
    // together.
    IDirectSoundBuffer8* probe = nullptr;
    IKsPropertySet* props = nullptr;
    // The dwSize for buffer descriptions. InitSteps starts it at the full size and MakePrimary
    // lowers it when only the older form is accepted.
    uint32_t descSize = kDescSize;
    volatile int32_t fatal = 0;
    // Hardware streams from CreateSound plus hardware copies from DuplicateSound. Voices taken by
    // CountVoices and the EAX probe are not included.
    volatile int32_t hardwareBuffers = 0;
    uint32_t maxHardwareBuffers = 256;
    // The highest level the driver answered for, within maxEax: 0, 2, 3, 4 or 5.
    int32_t eaxFound = 0;
    // The level whose records are really sent, at most 3, since only EAX 2 and EAX 3 records exist
    // here. It drops to 0 when SetEnvironment fails.
    int32_t eaxInUse = 0;
    int32_t maxEax = 5;
    uint32_t optimizeStereo = 0;
    // Own numbering, set in InitSteps: 1 quad, 2 surround, 3 five-point-one, 4 seven-point-one,
    // and 0 for anything else or a failed query.
    int32_t speakerMode = 0;
    int32_t voices2d = 0, voices3d = 0;
    int32_t deviceCount = 0;
    char deviceName[48] = "Unknown Device";
    char vendorName[48] = "Unknown Vendor";
    float rolloff = 1.0f, minFactor = 0.15f, maxFactor = 15.0f, defaultRange = 600.0f;
    // Keeps DeviceInfo to one run even when the device is initialised again;
    // SndTestSetDsVersionCalls clears it.
    uint32_t infoWritten = 0;
    bool priority = false;
    char info[2048] = {};
};

DsState g;
SndTestDsWrapFn g_wrap = nullptr;

// A sound handle is the interface pointer itself. There is no table to check it against, so a
// handle must not be used after its last reference is released.
IDirectSoundBuffer8* BufferOf(SndDevSound s) {
    return reinterpret_cast<IDirectSoundBuffer8*>(static_cast<uintptr_t>(s));
}
SndDevSound SoundOf(IDirectSoundBuffer8* b) {
    return static_cast<SndDevSound>(reinterpret_cast<uintptr_t>(b));
}

template <class T>
void ReleaseAndNull(T*& p) {
    // Clearing the pointer makes a second call do nothing, which lets ReleaseAll run after an Init
    // that stopped at any step.
    if (p) {
        p->Release();
        p = nullptr;
    }
}

void NoteFatal(HRESULT hr) {
    // Other failures concern a single buffer and are left to the caller. The write is interlocked
    // because sounds are created and released on more than one thread.
    if (hr == kNoDriver) OsInterlockedExchange(&g.fatal, 1);
}

// Mono 16-bit at 44100 Hz: one channel of 2 bytes gives block align 2, and 44100 * 2 gives 88200
// bytes per second.
WAVEFORMATEX ProbeFormat() {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = 44100;
    f.nAvgBytesPerSec = 88200;
    f.nBlockAlign = 2;
    f.wBitsPerSample = 16;
    return f;
}

// A secondary buffer as IDirectSoundBuffer8; null on failure (the result in *hr).
IDirectSoundBuffer8* MakeBuffer(DSBUFFERDESC& desc, HRESULT* hr) {
    IDirectSoundBuffer* first = nullptr;
    *hr = g.ds->CreateSoundBuffer(&desc, &first, nullptr);
    // A success code with no buffer also ends here, so callers must test the returned pointer and
    // not *hr alone.
    if (FAILED(*hr) || !first) return nullptr;
    IDirectSoundBuffer8* b = nullptr;
    *hr = first->QueryInterface(kIidDirectSoundBuffer8, reinterpret_cast<void**>(&b));
    // The query took its own reference, so dropping the first leaves exactly one, owned by the
    // caller. When the query failed, this release frees the buffer.
    first->Release();
    return SUCCEEDED(*hr) ? b : nullptr;
}

// Counts hardware voices by taking them: tiny buffers with the given flags are created until one
// fails. They are all held meanwhile, because releasing one would give its voice back and the
// count would never end early.
int32_t CountVoices(uint32_t flags) {
    IDirectSoundBuffer8* made[kProbeLimit] = {};
    uint32_t n = 0;
    WAVEFORMATEX f = ProbeFormat();
    for (; n < kProbeLimit; ++n) {
        DSBUFFERDESC d{};
        d.dwSize = g.descSize;
        d.dwFlags = flags;
        d.dwBufferBytes = 16;
        d.lpwfxFormat = &f;
        HRESULT hr;
        made[n] = MakeBuffer(d, &hr);
        // n is not raised for the failed attempt, so a failure on the 33rd buffer leaves n at 32,
        // and made[0] to made[31] are the ones to release.
        if (!made[n]) break;
    }
    // The voices go back before the next count or the EAX probe needs them.
    for (uint32_t i = 0; i < n; ++i) made[i]->Release();
    return static_cast<int32_t>(n);
}

bool Supported(const GUID& set, ULONG id) {
    ULONG support = 0;
    // The two low bits are the get and set support flags of the property set interface; a property
    // that can only be read or only be written does not count.
    return SUCCEEDED(g.props->QuerySupport(set, id, &support)) && (support & 3u) == 3u;
}

// A level counts only when its context, its source and all four effect slots answer. A driver
// offering just part of it is then tried against the next lower level.
bool AllSupported(const GUID& context, const GUID* slots, const GUID& source) {
    if (!Supported(context, 1) || !Supported(source, 1)) return false;
    for (int i = 0; i < 4; ++i)
        if (!Supported(slots[i], 0x10001)) return false;
    return true;
}

void ProbeEax() {
    WAVEFORMATEX f = ProbeFormat();
    DSBUFFERDESC d{};
    d.dwSize = kDescSize;
    d.dwFlags = DSBCAPS_CTRL3D | DSBCAPS_LOCHARDWARE;
    d.dwBufferBytes = 16;
    d.lpwfxFormat = &f;
    HRESULT hr;
    g.probe = MakeBuffer(d, &hr);
    g.eaxFound = 0;
    // Without a hardware 3-D buffer there is nothing to ask, so the level stays 0 and props stays
    // null, which turns SetEnvironment off.
    if (!g.probe) return;
    if (FAILED(g.probe->QueryInterface(kIidKsPropertySet, reinterpret_cast<void**>(&g.props))) || !g.props) {
        g.props = nullptr;
        ReleaseAndNull(g.probe);
        return;
    }
    // Tried from the highest level down, and the limit is tested before the driver is asked. With
    // maxEax 3, a device capable of EAX 5 is never asked about 5 or 4 and is recorded as 3.
    if (g.maxEax > 4 && AllSupported(kEax5Context, kEax5Slots, kEax5Source))
        g.eaxFound = 5;
    else if (g.maxEax > 3 && AllSupported(kEax4Context, kEax4Slots, kEax4Source))
        g.eaxFound = 4;
    else if (g.maxEax > 2 && Supported(kEax3Listener, 1) && Supported(kEax3Buffer, 1))
        g.eaxFound = 3;
    else if (g.maxEax > 1 && Supported(kEax2Listener, 1) && Supported(kEax2Buffer, 1))
        g.eaxFound = 2;
}

void Append(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
void Append(const char* format, ...) {
    size_t used = std::strlen(g.info);
    // Once only the terminator's place is left, further text is dropped. A piece that fits partly
    // is cut by vsnprintf, which still ends the string.
    if (used + 1 >= sizeof g.info) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(g.info + used, sizeof g.info - used, format, args);
    va_end(args);
}

// The system's file version calls, or a test's stand-ins for them.
uint32_t VersionSizeA(const char* path) {
    DWORD ignored = 0;
    return GetFileVersionInfoSizeA(path, &ignored);
}
uint32_t VersionSizeW(const wchar_t* path) {
    DWORD ignored = 0;
    return GetFileVersionInfoSizeW(path, &ignored);
}
int VersionInfoA(const char* path, uint32_t size, void* block) {
    return GetFileVersionInfoA(path, 0, size, block);
}
int VersionInfoW(const wchar_t* path, uint32_t size, void* block) {
    return GetFileVersionInfoW(path, 0, size, block);
}
int VersionQueryA(const void* block, const char* key, void** value, uint32_t* length) {
    UINT len = 0;
    BOOL ok = VerQueryValueA(block, key, value, &len);
    *length = len;
    return ok;
}
int VersionQueryW(const void* block, const wchar_t* key, void** value, uint32_t* length) {
    UINT len = 0;
    BOOL ok = VerQueryValueW(block, key, value, &len);
    *length = len;
    return ok;
}
// Initialised by position, so the order must match the members of SndTestDsVersionCalls.
constexpr SndTestDsVersionCalls kSystemVersionCalls = {
    VersionSizeA,
    VersionSizeW,
    VersionInfoA,
    VersionInfoW,
    VersionQueryA,
    VersionQueryW,
};
// Not null at any time, because SndTestSetDsVersionCalls turns null into the system table; the
// readers call through it without a check.
const SndTestDsVersionCalls* g_version = &kSystemVersionCalls;

// What the driver's version information gives: the fixed file version and the company name
// (empty when the English Unicode translation or the name is missing).
struct DriverVersion {
    DWORD ms = 0;
    DWORD ls = 0;
    char company[256] = {};
};

// Shared by both readers. The query calls return pointers into this block, so their results must
// be copied out before the next read, and a version block larger than 8192 bytes is refused.
uint8_t s_versionBlock[8192];

// The value is a list of language and code page pairs, 4 bytes each, with len in bytes. 1033 is
// 0x0409 and 1200 is 0x04b0, the same pair that forms the key "040904b0" used for the company
// name.
bool HasEnglishTranslation(const WORD* translation, uint32_t len) {
    if (!translation) return false;
    // Only whole pairs are read: len 8 gives two rounds, while len 6 gives one and ignores the
    // last 2 bytes.
    for (uint32_t i = 0; (i + 1) * 4 <= len; ++i)
        if (translation[i * 2] == 1033 && translation[i * 2 + 1] == 1200) return true;
    return false;
}

void ReadFixedVersion(void* fixed, uint32_t len, DriverVersion* out) {
    // A missing or short record leaves both version numbers at 0, and the read as a whole still
    // succeeds.
    if (!fixed || len < sizeof(VS_FIXEDFILEINFO)) return;
    out->ms = static_cast<VS_FIXEDFILEINFO*>(fixed)->dwFileVersionMS;
    out->ls = static_cast<VS_FIXEDFILEINFO*>(fixed)->dwFileVersionLS;
}

// Systems without wide-character support: the narrow calls throughout.
bool ReadDriverVersionA(const char* module, DriverVersion* out) {
    char path[MAX_PATH * 2];
    UINT n = GetSystemDirectoryA(path, MAX_PATH);
    // When the buffer is too small the system returns the length it needs, so a value of MAX_PATH
    // or more means the path was not written.
    if (n == 0 || n >= MAX_PATH) return false;
    std::snprintf(path + n, sizeof path - n, "\\drivers\\%s", module);
    uint32_t size = g_version->sizeA(path);
    if (size == 0 || size > sizeof s_versionBlock) return false;
    if (!g_version->infoA(path, size, s_versionBlock)) return false;
    void* value = nullptr;
    uint32_t len = 0;
    if (g_version->queryA(s_versionBlock, "\\", &value, &len)) ReadFixedVersion(value, len, out);
    value = nullptr;
    // From here on a missing piece still returns true: the fixed version is kept and an empty
    // company tells EnumDevice to leave the vendor name unknown.
    if (!g_version->queryA(s_versionBlock, "\\VarFileInfo\\Translation", &value, &len) ||
        !HasEnglishTranslation(static_cast<WORD*>(value), len))
        return true;
    value = nullptr;
    // The key names US English with Unicode text, which is why the translation list is checked for
    // that pair first.
    if (g_version->queryA(s_versionBlock, "\\StringFileInfo\\040904b0\\CompanyName", &value, &len) && value && len)
        std::snprintf(out->company, sizeof out->company, "%.*s", static_cast<int>(len), static_cast<char*>(value));
    return true;
}

// The wide calls, the module name taken from the ANSI code page and the company name given back
// in it.
bool ReadDriverVersionW(const char* module, DriverVersion* out) {
    wchar_t path[MAX_PATH * 2];
    UINT n = GetSystemDirectoryW(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    std::wcscpy(path + n, L"\\drivers\\");
    size_t used = std::wcslen(path);
    // The room passed is in characters, what remains of the doubled MAX_PATH buffer after the
    // folder and "\drivers\". A result of 0 abandons the read.
    if (OsStrFromAnsi(path + used, module, static_cast<uint32_t>(MAX_PATH * 2 - used)) == 0) return false;
    uint32_t size = g_version->sizeW(path);
    if (size == 0 || size > sizeof s_versionBlock) return false;
    if (!g_version->infoW(path, size, s_versionBlock)) return false;
    void* value = nullptr;
    uint32_t len = 0;
    if (g_version->queryW(s_versionBlock, L"\\", &value, &len)) ReadFixedVersion(value, len, out);
    value = nullptr;
    if (!g_version->queryW(s_versionBlock, L"\\VarFileInfo\\Translation", &value, &len) ||
        !HasEnglishTranslation(static_cast<WORD*>(value), len))
        return true;
    value = nullptr;
    if (g_version->queryW(s_versionBlock, L"\\StringFileInfo\\040904b0\\CompanyName", &value, &len) && value &&
        len) {
        wchar_t company[256];
        // For a string value the length is in characters. At most 255 are copied, leaving the last
        // place of company for the terminator.
        uint32_t count = len < 255 ? len : 255;
        std::wmemcpy(company, static_cast<wchar_t*>(value), count);
        company[count] = 0;
        OsStrToAnsi(out->company, company, sizeof out->company);
    }
    return true;
}

// Called by DirectSound for each device while DeviceInfo waits in the enumerate call. Every path
// returns TRUE, so the enumeration goes on past the matching device and deviceCount covers the
// rest too.
BOOL CALLBACK EnumDevice(GUID* guid, const char* description, const char* module, void* context) {
    // DirectSound lists the primary driver first with a null GUID. It is an alias of a real
    // device, so it is skipped and not counted.
    if (!guid || !description || !module || !context) return TRUE;
    ++g.deviceCount;
    auto get = reinterpret_cast<GetDeviceIdFn>(reinterpret_cast<void*>(GetProcAddress(g.library, "GetDeviceID")));
    GUID playback{};
    // Without a GetDeviceID export no device can be matched; the devices are still counted but
    // both names stay unknown.
    if (!get || FAILED(get(&kDefaultPlayback, &playback)) || !IsEqualGUID(playback, *guid)) return TRUE;
    DriverVersion version;
    // A default device whose driver version can't be read also keeps "Unknown Device", although
    // its description is at hand.
    if (!(OsIsAnsiSystem ? ReadDriverVersionA(module, &version) : ReadDriverVersionW(module, &version))) return TRUE;
    Append("Description  = %s\r\nModule       = %s\r\nVersion (MS) = 0x%08x\r\nVersion (LS) = 0x%08x\r\n", description,
           module, static_cast<unsigned>(version.ms), static_cast<unsigned>(version.ls));
    // Cut to 47 characters and a terminator, while the text for the error report gets the full
    // description.
    std::snprintf(g.deviceName, sizeof g.deviceName, "%s", description);
    if (version.company[0]) {
        Append("Company      = %s\r\n", version.company);
        std::snprintf(g.vendorName, sizeof g.vendorName, "%s", version.company);
    }
    return TRUE;
}

void DeviceInfo() {
    auto enumerate =
        reinterpret_cast<EnumerateFn>(reinterpret_cast<void*>(GetProcAddress(g.library, "DirectSoundEnumerateA")));
    if (!enumerate) return;
    std::snprintf(g.deviceName, sizeof g.deviceName, "Unknown Device");
    std::snprintf(g.vendorName, sizeof g.vendorName, "Unknown Vendor");
    g.info[0] = 0;
    // The callback has written its part by the time this returns. On failure no section is added
    // to the error report.
    if (FAILED(enumerate(&EnumDevice, &g))) return;
    int32_t level = g.eaxFound >= 0 && g.eaxFound <= 5 ? g.eaxFound : 0;
    Append("3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n", g.voices3d,
           g.voices2d, kEaxNames[level], g.deviceCount);
    EdErrorAddSection("DirectSound Device Info", g.info);
}

// The primary buffer with the flags, at the current description size and once more at the
// DirectX 7 size, which then serves every later description.
IDirectSoundBuffer* MakePrimary(uint32_t flags) {
    // A primary buffer must be described with a byte count of 0 and no format, which the zeroed
    // record gives.
    DSBUFFERDESC d{};
    d.dwSize = g.descSize;
    d.dwFlags = flags;
    IDirectSoundBuffer* b = nullptr;
    if (SUCCEEDED(g.ds->CreateSoundBuffer(&d, &b, nullptr)) && b) return b;
    d.dwSize = kDescSizeOld;
    b = nullptr;
    if (SUCCEEDED(g.ds->CreateSoundBuffer(&d, &b, nullptr)) && b) {
        // Kept for all later secondary buffers made with g.descSize, since a runtime that refuses
        // the long form here would refuse it there too.
        g.descSize = kDescSizeOld;
        return b;
    }
    return nullptr;
}

// Carries the result out of InitSteps, which is run through a guard that passes only one untyped
// pointer.
struct InitCall {
    bool ok;
};

// The steps of Init, run under OsGuardCall. Each object goes into g as soon as it is made, so when
// a later step returns early or faults, Init can find and release what exists.
void InitSteps(void* arg) {
    auto* call = static_cast<InitCall*>(arg);
    call->ok = false;
    // The library survives a failed Init and is reused by the next one; only Release frees it.
    if (!g.library) {
        wchar_t path[MAX_PATH + 16];
        UINT n = GetSystemDirectoryW(path, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return;
        // A full path keeps the loader from picking up a dsound.dll that lies beside the program.
        std::wcscpy(path + n, L"\\dsound.dll");
        g.library = LoadLibraryW(path);
        if (!g.library) return;
    }
    auto create = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(g.library, "DirectSoundCreate8")));
    if (!create) return;
    IDirectSound8* ds = nullptr;
    if (FAILED(create(nullptr, &ds, nullptr)) || !ds) return;
    // Wrapped before it is stored, so all later calls on g.ds, including the final release, go
    // through the test's object.
    if (g_wrap) ds = static_cast<IDirectSound8*>(g_wrap(ds));
    g.ds = ds;
    g.descSize = kDescSize;
    DWORD config = 0;
    g.speakerMode = 0;
    if (SUCCEEDED(ds->GetSpeakerConfig(&config))) {
        // The low byte holds the speaker layout; the higher bits hold the speaker angle and must
        // be masked off before comparing.
        switch (config & 0xFF) {
        case DSSPEAKER_QUAD: g.speakerMode = 1; break;
        case DSSPEAKER_SURROUND: g.speakerMode = 2; break;
        case DSSPEAKER_5POINT1: g.speakerMode = 3; break;
        case 7: g.speakerMode = 4; break; // seven-point-one
        default: break;
        }
    }
    // Done after the query above, so GetSpeakerMode reports what the user had set and not the
    // stereo forced here.
    if (g.optimizeStereo) ds->SetSpeakerConfig(DSSPEAKER_STEREO);
    HWND window = reinterpret_cast<HWND>(SndGetWindow());
    // The priority level is what permits SetFormat on the primary buffer further down. If it is
    // refused, the normal level still allows playing, with the format left as the system has it.
    g.priority = SUCCEEDED(ds->SetCooperativeLevel(window, DSSCL_PRIORITY));
    if (!g.priority) ds->SetCooperativeLevel(window, DSSCL_NORMAL);
    // First with 3-D control, which the listener needs. When that fails at both description sizes,
    // a plain primary buffer is tried, and without a listener CreateSound makes no 3-D buffers.
    g.primary = MakePrimary(DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D);
    if (g.primary) {
        if (FAILED(g.primary->QueryInterface(kIidDirectSound3DListener, reinterpret_cast<void**>(&g.listener))))
            g.listener = nullptr;
        if (g.listener) {
            // Metres per world unit, so one unit is an inch: the default range of 600 units is
            // 15.24 m. Deferred settings wait for the CommitDeferredSettings call in SetListener.
            g.listener->SetDistanceFactor(0.0254f, DS3D_DEFERRED);
            g.listener->SetRolloffFactor(g.rolloff, DS3D_DEFERRED);
        }
    } else {
        g.primary = MakePrimary(DSBCAPS_PRIMARYBUFFER);
        if (!g.primary) return;
    }
    // Stereo 16-bit at 44100 Hz: 2 channels of 2 bytes give block align 4, and 44100 * 4 gives
    // 176400.
    if (g.priority) {
        WAVEFORMATEX f{};
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = 2;
        f.nSamplesPerSec = 44100;
        f.nAvgBytesPerSec = 176400;
        f.nBlockAlign = 4;
        f.wBitsPerSample = 16;
        g.primary->SetFormat(&f);
    }
    // Keeps the mixer running while no sound plays, so that starting a sound does not have to
    // restart it.
    g.primary->Play(0, 0, DSBPLAY_LOOPING);
    // Both counts start from a free device, so the same voice may appear in each; the two numbers
    // must not be added.
    g.voices3d = CountVoices(DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY |
                             DSBCAPS_CTRL3D | DSBCAPS_LOCHARDWARE);
    g.voices2d = CountVoices(DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY |
                             DSBCAPS_CTRLPAN | DSBCAPS_LOCHARDWARE);
    // After the counts, because the probe buffer keeps a hardware voice and would lower them.
    ProbeEax();
    if (!g.infoWritten) {
        g.infoWritten = 1;
        // Must follow the counts and the probe, whose results it prints.
        DeviceInfo();
    }
    // With EAX 5 found and a limit of 5, level is 5 and eaxInUse becomes 3. With nothing found it
    // becomes 0.
    int32_t level = g.eaxFound < g.maxEax ? g.eaxFound : g.maxEax;
    g.eaxInUse = level < 3 ? level : 3;
    call->ok = true;
}

void ReleaseAll() {
    // Interfaces go before the DirectSound object that made them. The library stays loaded, so
    // Init may be called again.
    ReleaseAndNull(g.probe);
    ReleaseAndNull(g.props);
    ReleaseAndNull(g.listener);
    ReleaseAndNull(g.primary);
    ReleaseAndNull(g.ds);
}

void ReleaseAllSteps(void*) {
    ReleaseAll();
}

// Holds no data of its own: everything is in g, so a second instance would share the same device.
class CDsDevice final : public ISndDevice {
public:
    void AddRefSound(SndDevSound sound) override {
        ED_ASSERT(BufferOf(sound) != nullptr, kSource, 100);
        BufferOf(sound)->AddRef();
    }

    SndDevSound CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t size, const void* data) override {
        ED_ASSERT(format != nullptr, kSource, 110);
        if (!g.ds) return SndDevSound::None;
        WAVEFORMATEX f{};
        // The target is zeroed first, so any part of WAVEFORMATEX beyond the size of SndWaveFormat
        // stays 0.
        std::memcpy(&f, format, sizeof(SndWaveFormat));
        DSBUFFERDESC d{};
        d.dwSize = g.descSize;
        d.dwBufferBytes = size;
        d.lpwfxFormat = &f;
        // Global focus keeps the sound audible when another window is in front.
        d.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
        // The unpublished algorithm identifier is never sent: DirectSound's default stands in.
        d.guid3DAlgorithm = kNullGuid;
        bool hardwareStream = false;
        // Only a stream in hardware mode gets a hardware buffer here. Other sounds are made in
        // software, and DuplicateSound decides later whether a playing copy goes to hardware.
        if (flags & kSndPlayStreams) {
            d.dwFlags |= DSBCAPS_GETCURRENTPOSITION2;
            if (SndGetOutputMode() == kSndOutputHardware) {
                d.dwFlags |= DSBCAPS_LOCHARDWARE;
                hardwareStream = true;
            } else {
                d.dwFlags |= DSBCAPS_LOCSOFTWARE;
            }
        } else {
            d.dwFlags |= DSBCAPS_LOCSOFTWARE;
        }
        if (flags & kSndPlayFrequency) d.dwFlags |= DSBCAPS_CTRLFREQUENCY;
        // DirectSound does not allow 3-D and pan control on one buffer, so 3-D wins. When there is
        // no listener, a 3-D sound gets pan control if its flags also ask for it.
        if ((flags & kSndPlay3d) && g.listener) {
            d.dwFlags |= DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE;
            // The algorithm applies to software mixing only, hence the test for a hardware stream.
            if (!hardwareStream && SndGetQuality() <= 2) d.guid3DAlgorithm = kNoVirtualization;
        } else if (flags & kSndPlayPan) {
            d.dwFlags |= DSBCAPS_CTRLPAN;
        }
        HRESULT hr;
        IDirectSoundBuffer8* b = MakeBuffer(d, &hr);
        if (!b) {
            NoteFatal(hr);
            LogPrintfA(LogProblem, "DsDevice::CreateSound() failed %#x", static_cast<unsigned>(hr));
            return SndDevSound::None;
        }
        // Without data the caller fills the buffer later through Lock and Unlock, as a stream
        // would.
        if (data) {
            void* p1 = nullptr;
            void* p2 = nullptr;
            DWORD l1 = 0, l2 = 0;
            hr = b->Lock(0, size, &p1, &l1, &p2, &l2, 0);
            if (FAILED(hr)) {
                LogPrintfA(LogProblem, "DsDev::CreateSound() lock failed %#x", static_cast<unsigned>(hr));
                b->Release();
                return SndDevSound::None;
            }
            // Locking from offset 0 for the full size does not wrap, so the first piece holds
            // everything and the second needs no copy.
            if (p1) std::memcpy(p1, data, l1 < size ? l1 : size);
            hr = b->Unlock(p1, l1, p2, l2);
            if (FAILED(hr)) LogPrintfA(LogDetail, "DsDev::CreateSound() unlock failed %#x", static_cast<unsigned>(hr));
        }
        // Counted after the last failure exit, so a buffer given up above does not leave the count
        // too high. ReleaseSound takes it off again.
        if (hardwareStream) OsInterlockedAdd(&g.hardwareBuffers, 1);
        return SoundOf(b);
    }

    void Release() override {
        ReleaseAll();
        // After ReleaseAll, because the code behind those interfaces lives in the library.
        if (g.library) FreeLibrary(g.library);
        g.library = nullptr;
    }

    SndDevSound DuplicateSound(SndDevSound sound) override {
        IDirectSoundBuffer8* src = BufferOf(sound);
        ED_ASSERT(src != nullptr, kSource, 200);
        if (!g.ds) return SndDevSound::None;
        DSBCAPS caps{};
        caps.dwSize = sizeof caps;
        if (FAILED(src->GetCaps(&caps))) caps.dwFlags = 0;
        uint32_t mode = SndGetOutputMode();
        // Hardware is ruled out in software mode, for a sound that is not 3-D in few-hardware
        // mode, and once the limit is reached. With a limit of 32, the copy asked for while 32 are
        // in use goes to software.
        bool tryHardware = !(mode == kSndOutputSoftware ||
                             (mode == kSndOutputFewHardware && !(caps.dwFlags & DSBCAPS_CTRL3D)) ||
                             uint32_t(g.hardwareBuffers) >= g.maxHardwareBuffers);
        IDirectSoundBuffer8* copy = tryHardware ? HardwareCopy(src, caps) : nullptr;
        if (copy) return SoundOf(copy);
        // Hardware mode does not fall back: if the limit is reached or the copy fails, the caller
        // gets no sound.
        if (mode == kSndOutputHardware) return SndDevSound::None;
        IDirectSoundBuffer* dup = nullptr;
        // A software duplicate shares its sample memory with the source, so writing to one changes
        // both. A buffer from HardwareCopy has its own memory.
        HRESULT hr = g.ds->DuplicateSoundBuffer(reinterpret_cast<IDirectSoundBuffer*>(src), &dup);
        if (FAILED(hr) || !dup) {
            NoteFatal(hr);
            return SndDevSound::None;
        }
        IDirectSoundBuffer8* b = nullptr;
        hr = dup->QueryInterface(kIidDirectSoundBuffer8, reinterpret_cast<void**>(&b));
        dup->Release();
        return SUCCEEDED(hr) && b ? SoundOf(b) : SndDevSound::None;
    }

    uint32_t HasFatalError() override { return g.fatal ? 1u : 0u; }
    uint32_t GetHardwareBuffersInUse() override { return static_cast<uint32_t>(g.hardwareBuffers); }
    const char* GetDeviceName() override { return g.deviceName; }
    // The level found, which may be 4 or 5 although the records sent stop at EAX 3. It also stays
    // unchanged after SetEnvironment has turned EAX off.
    uint32_t GetEaxLevel() override { return static_cast<uint32_t>(g.eaxFound); }
    uint32_t GetHardware2dVoices() override { return static_cast<uint32_t>(g.voices2d); }
    uint32_t GetHardware3dVoices() override { return static_cast<uint32_t>(g.voices3d); }

    uint32_t GetPlayPosition(SndDevSound sound, uint32_t* offset) override {
        ED_ASSERT(BufferOf(sound) != nullptr, kSource, 300);
        DWORD play = 0;
        // On failure *offset is left untouched, so the caller must test the result before using
        // it. The offset is in bytes from the start of the buffer.
        if (FAILED(BufferOf(sound)->GetCurrentPosition(&play, nullptr))) return 0;
        if (offset) *offset = play;
        return 1;
    }

    uint32_t GetSpeakerMode() override { return static_cast<uint32_t>(g.speakerMode); }
    const char* GetVendorName() override { return g.vendorName; }

    uint32_t Init() override {
        g.deviceCount = 0;
        OsInterlockedExchange(&g.hardwareBuffers, 0);
        // SetCooperativeLevel needs a window, so the device can't start before there is one.
        if (!SndGetWindow()) return 0;
        InitCall call{false};
        if (!OsGuardCall(&InitSteps, &call)) {
            LogPrintfA(LogProblem, "DirectSound initialization exception caught");
            // What was made is released rather than forgotten; a release that faults as well
            // leaves the rest.
            OsGuardCall(&ReleaseAllSteps, nullptr);
            // ReleaseAndNull clears a pointer only after its release returns. Had that release
            // faulted, the pointer would still be set, and later calls would use it.
            g.probe = nullptr;
            g.props = nullptr;
            g.listener = nullptr;
            g.primary = nullptr;
            g.ds = nullptr;
            return 0;
        }
        if (!call.ok) {
            // An ordinary failure, such as no primary buffer, may leave g.ds set; CreateSound
            // would take that for a working device.
            ReleaseAll();
            return 0;
        }
        return 1;
    }

    uint32_t Lock(SndDevSound sound, uint32_t offset, uint32_t count, void** ptr1, uint32_t* size1, void** ptr2,
                  uint32_t* size2) override {
        IDirectSoundBuffer8* b = BufferOf(sound);
        ED_ASSERT(b != nullptr, kSource, 400);
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD l1 = 0, l2 = 0;
        HRESULT hr = b->Lock(offset, count, &p1, &l1, &p2, &l2, 0);
        if (hr == kBufferLost) {
            b->Restore();
            hr = b->Lock(offset, count, &p1, &l1, &p2, &l2, 0);
        }
        bool ok = SUCCEEDED(hr);
        // Outputs are cleared on failure. The second piece is used when the range passes the
        // buffer's end: in a 1000-byte buffer, offset 900 and count 200 give 100 bytes at the end
        // and 100 at the start.
        if (ptr1) *ptr1 = ok ? p1 : nullptr;
        if (size1) *size1 = ok ? l1 : 0;
        if (ptr2) *ptr2 = ok ? p2 : nullptr;
        if (size2) *size2 = ok ? l2 : 0;
        return ok ? 1u : 0u;
    }

    void Play(const SndPlayDesc* desc, const SndWaveFormat* format, SndDevSound sound) override {
        IDirectSoundBuffer8* b = BufferOf(sound);
        ED_ASSERT(b != nullptr && desc != nullptr && format != nullptr, kSource, 420);
        SetVolume(sound, desc->finalVolume);
        // DirectSound takes pan in hundredths of a decibel from -10000 to 10000, so a pan of -1 to
        // 1 covers the range and 0.5 becomes 5000.
        if (desc->flags & kSndPlayPan) b->SetPan(static_cast<LONG>(desc->pan * 10000.0f));
        // The ratio scales the format's own rate: 44100 with a ratio of 1.5 plays at 66150.
        if (desc->flags & kSndPlayFrequency)
            b->SetFrequency(static_cast<DWORD>(float(format->samplesPerSec) * desc->frequencyRatio));
        IDirectSound3DBuffer* b3 = nullptr;
        if ((desc->flags & kSndPlay3d) && !g.fatal && g.listener &&
            SUCCEEDED(b->QueryInterface(kIidDirectSound3DBuffer, reinterpret_cast<void**>(&b3))) && b3) {
            float range = (desc->flags & kSndPlayRange) ? desc->range : g.defaultRange;
            // With the default factors 0.15 and 15 and a range of 600, full volume holds up to 90
            // units and the maximum distance is 9000. These settings and the position are deferred
            // until SetListener commits them.
            b3->SetMinDistance(g.minFactor * range, DS3D_DEFERRED);
            b3->SetMaxDistance(g.maxFactor * range, DS3D_DEFERRED);
            b3->SetPosition(desc->position.x, desc->position.y, desc->position.z, DS3D_DEFERRED);
        }
        HRESULT hr = b->Play(0, 0, (desc->flags & kSndLoopFlags) ? DSBPLAY_LOOPING : 0);
        if (FAILED(hr)) NoteFatal(hr);
        if (b3) b3->Release();
    }

    uint32_t IsPlaying(SndDevSound sound) override {
        IDirectSoundBuffer8* b = BufferOf(sound);
        ED_ASSERT(b != nullptr, kSource, 450);
        DWORD status = 0;
        HRESULT hr = b->GetStatus(&status);
        // A vanished driver reads as not playing, so nothing waits for a sound that can no longer
        // end.
        if (hr == kNoDriver) {
            NoteFatal(hr);
            return 0;
        }
        return SUCCEEDED(hr) && (status & DSBSTATUS_PLAYING) ? 1u : 0u;
    }

    uint32_t ReleaseSound(SndDevSound sound) override {
        IDirectSoundBuffer8* b = BufferOf(sound);
        ED_ASSERT(b != nullptr, kSource, 460);
        DSBCAPS caps{};
        caps.dwSize = sizeof caps;
        // Read before the release, since the buffer may be gone afterwards.
        if (FAILED(b->GetCaps(&caps))) caps.dwFlags = 0;
        ULONG left = b->Release();
        // Only the last reference lowers the count, because a buffer was counted once when made,
        // however often AddRefSound was called on it.
        if ((caps.dwFlags & DSBCAPS_LOCHARDWARE) && left == 0) OsInterlockedAdd(&g.hardwareBuffers, -1);
        return left;
    }

    // Read by ProbeEax and InitSteps, so a change takes effect at the next Init.
    void SetMaxEaxLevel(uint32_t level) override { g.maxEax = static_cast<int32_t>(level); }
    // Tested only in DuplicateSound. Hardware streams add to the count but are not held back by
    // the limit.
    void SetMaxHardwareBuffers(uint32_t count) override { g.maxHardwareBuffers = count; }
    void SetOptimizeStereo(uint32_t on) override { g.optimizeStereo = on; }

    void Set3dSettings(float rolloff, float minFactor, float maxFactor, float defaultRange) override {
        g.rolloff = rolloff;
        g.minFactor = minFactor;
        g.maxFactor = maxFactor;
        g.defaultRange = defaultRange;
        // The rolloff belongs to the listener and changes at once for all 3-D sounds. The other
        // three values are read in Play, so sounds already started keep their distances. Before
        // Init the values are just stored.
        if (g.listener) g.listener->SetRolloffFactor(rolloff, DS3D_IMMEDIATE);
    }

    void ClearError() override { OsInterlockedExchange(&g.fatal, 0); }

    void StopLooping(SndDevSound sound) override {
        ED_ASSERT(BufferOf(sound) != nullptr, kSource, 500);
        // Play without the looping flag on a playing buffer lets the current pass run to its end
        // and then stop. On a buffer that is not playing it would start one pass, so call it only
        // for a running loop.
        BufferOf(sound)->Play(0, 0, 0);
    }

    void Update() override {}

    void SetFrequency(SndDevSound sound, uint32_t samplesPerSec) override {
        ED_ASSERT(BufferOf(sound) != nullptr, kSource, 510);
        BufferOf(sound)->SetFrequency(samplesPerSec);
    }

    void SetListener(const Vector3& position, const Vector3& forward) override {
        if (!g.listener) return;
        g.listener->SetPosition(position.x, position.y, position.z, DS3D_DEFERRED);
        // The last three numbers are the top vector: up is the negative z direction.
        g.listener->SetOrientation(forward.x, forward.y, forward.z, 0.0f, 0.0f, -1.0f, DS3D_DEFERRED);
        // Applies all deferred 3-D settings together, including those from Play and SetPosition.
        // Without this call moved sounds would stay where they were, so it should follow the
        // position updates.
        g.listener->CommitDeferredSettings();
    }

    void SetEnvironment(const SndEnvironment* e) override {
        if (!e || !g.listener || !g.props || g.eaxInUse == 0) return;
        HRESULT hr;
        // ProbeEax does not yield level 1, so the other branch serves level 3.
        if (g.eaxInUse == 2) {
            Eax2Listener r{e->roomEffect,      e->roomEffectHF, e->roomRolloffFactor, e->decayTime,
                           e->decayHFRatio,    e->reflections,  e->reflectionsDelay,  e->reverb,
                           e->reverbDelay,     0,               7.5f,                 e->environmentDiffusion,
                           e->airAbsorptionHF, 0x20};
            hr = g.props->Set(kEax2Listener, 1, nullptr, 0, &r, sizeof r);
        } else {
            Eax3Listener r{};
            r.environment = 0;
            r.environmentSize = 7.5f;
            r.environmentDiffusion = e->environmentDiffusion;
            r.room = e->roomEffect;
            r.roomHF = e->roomEffectHF;
            r.roomLF = e->roomEffectLF;
            r.decayTime = e->decayTime;
            r.decayHFRatio = e->decayHFRatio;
            r.decayLFRatio = e->decayLFRatio;
            r.reflections = e->reflections;
            r.reflectionsDelay = e->reflectionsDelay;
            std::memcpy(r.reflectionsPan, e->reflectionsPan, sizeof r.reflectionsPan);
            r.reverb = e->reverb;
            r.reverbDelay = e->reverbDelay;
            std::memcpy(r.reverbPan, e->reverbPan, sizeof r.reverbPan);
            r.echoTime = e->echoTime;
            r.echoDepth = e->echoDepth;
            r.modulationTime = e->modulationTime;
            r.modulationDepth = e->modulationDepth;
            r.airAbsorptionHF = e->airAbsorptionHF;
            r.hfReference = 5000.0f;
            r.lfReference = 250.0f;
            r.roomRolloffFactor = e->roomRolloffFactor;
            r.flags = 0x20;
            hr = g.props->Set(kEax3Listener, 1, nullptr, 0, &r, sizeof r);
        }
        // One failure ends EAX until the next Init. Setting eaxInUse to 0 also stops SetSoundEax,
        // which does not use props itself.
        if (FAILED(hr)) {
            ReleaseAndNull(g.props);
            ReleaseAndNull(g.probe);
            g.eaxInUse = 0;
        }
    }

    void SetPan(SndDevSound sound, float pan) override {
        ED_ASSERT(BufferOf(sound) != nullptr, kSource, 560);
        BufferOf(sound)->SetPan(static_cast<LONG>(pan * 10000.0f));
    }

    void SetPosition(SndDevSound sound, const Vector3& position) override {
        IDirectSoundBuffer8* b = BufferOf(sound);
        ED_ASSERT(b != nullptr, kSource, 570);
        if (!g.listener) return;
        IDirectSound3DBuffer* b3 = nullptr;
        // A buffer made without 3-D control does not offer this interface, so the call quietly
        // does nothing for it.
        if (FAILED(b->QueryInterface(kIidDirectSound3DBuffer, reinterpret_cast<void**>(&b3))) || !b3) return;
        b3->SetPosition(position.x, position.y, position.z, DS3D_DEFERRED);
        b3->Release();
    }

    void SetSoundEax(SndDevSound sound, const SndSoundEax* p) override {
        IDirectSoundBuffer8* b = BufferOf(sound);
        ED_ASSERT(b != nullptr, kSource, 580);
        if (!p || g.eaxInUse == 0) return;
        DSBCAPS caps{};
        caps.dwSize = sizeof caps;
        if (FAILED(b->GetCaps(&caps))) return;
        // Both bits are needed: the EAX buffer properties apply to 3-D buffers in hardware, so
        // software copies are left as they are.
        if ((caps.dwFlags & (DSBCAPS_CTRL3D | DSBCAPS_LOCHARDWARE)) != (DSBCAPS_CTRL3D | DSBCAPS_LOCHARDWARE)) return;
        IKsPropertySet* ps = nullptr;
        if (FAILED(b->QueryInterface(kIidKsPropertySet, reinterpret_cast<void**>(&ps))) || !ps) return;
        if (g.eaxInUse == 2) {
            Eax2Buffer r{p->direct,      p->directHF,           p->room,      p->roomHF,
                         p->roomRolloffFactor, p->obstruction, p->obstructionLFRatio, p->occlusion,
                         p->occlusionLFRatio,  0.5f,           0,             0.0f,
                         7};
            ps->Set(kEax2Buffer, 1, nullptr, 0, &r, sizeof r);
        } else {
            Eax3Buffer r{p->direct,    p->directHF,         p->room,      p->roomHF,
                         p->obstruction, p->obstructionLFRatio, p->occlusion, p->occlusionLFRatio,
                         1.5f,         1.0f,                p->exclusion, p->exclusionLFRatio,
                         0,            0.0f,                0.0f,         0.0f,
                         1.0f,         7};
            ps->Set(kEax3Buffer, 1, nullptr, 0, &r, sizeof r);
        }
        ps->Release();
    }

    void SetVolume(SndDevSound sound, int32_t millibels) override {
        ED_ASSERT(BufferOf(sound) != nullptr, kSource, 600);
        // DirectSound takes only -10000 to 0 and refuses other values, leaving the old volume.
        // Clamped, 300 becomes 0 and -12000 becomes -10000.
        if (millibels > 0) millibels = 0;
        if (millibels < -10000) millibels = -10000;
        BufferOf(sound)->SetVolume(millibels);
    }

    void Unlock(SndDevSound sound, void* ptr1, uint32_t size1, void* ptr2, uint32_t size2) override {
        ED_ASSERT(BufferOf(sound) != nullptr, kSource, 610);
        // Takes the pointers that Lock gave back, with the number of bytes really written to each
        // piece.
        BufferOf(sound)->Unlock(ptr1, size1, ptr2, size2);
    }

private:
    // A hardware buffer holding a copy of the source's data; null when none could be made.
    static IDirectSoundBuffer8* HardwareCopy(IDirectSoundBuffer8* src, const DSBCAPS& caps) {
        WAVEFORMATEX f{};
        DWORD written = 0;
        if (FAILED(src->GetFormat(&f, sizeof f, &written))) return nullptr;
        DSBUFFERDESC d{};
        d.dwSize = g.descSize;
        // The two location flags exclude each other, so software is removed before hardware is
        // added. The other control flags carry over, and the copy can do what the source could.
        d.dwFlags = (caps.dwFlags & ~DSBCAPS_LOCSOFTWARE) | DSBCAPS_LOCHARDWARE;
        d.dwBufferBytes = caps.dwBufferBytes;
        d.lpwfxFormat = &f;
        HRESULT hr;
        IDirectSoundBuffer8* copy = MakeBuffer(d, &hr);
        if (!copy) return nullptr;
        void* a1 = nullptr;
        void* a2 = nullptr;
        void* b1 = nullptr;
        void* b2 = nullptr;
        DWORD al1 = 0, al2 = 0, bl1 = 0, bl2 = 0;
        HRESULT h1 = copy->Lock(0, 0, &a1, &al1, &a2, &al2, DSBLOCK_ENTIREBUFFER);
        // The source is locked only when the copy's lock worked; otherwise h2 repeats h1, so the
        // test below covers both.
        HRESULT h2 = SUCCEEDED(h1) ? src->Lock(0, 0, &b1, &bl1, &b2, &bl2, DSBLOCK_ENTIREBUFFER) : h1;
        if (FAILED(h1) || FAILED(h2)) {
            LogPrintfA(LogDetail, "DsDev::DsLock() failed %#x", static_cast<unsigned>(FAILED(h1) ? h1 : h2));
            // A failed source lock leaves the copy locked, so it is unlocked before it is
            // released.
            if (SUCCEEDED(h1)) copy->Unlock(a1, al1, a2, al2);
            copy->Release();
            return nullptr;
        }
        // Locking the entire buffer from offset 0 gives one piece, so a2 and b2 need no copy. The
        // smaller length guards against a copy whose size differs from the source's.
        if (a1 && b1) std::memcpy(a1, b1, al1 < bl1 ? al1 : bl1);
        HRESULT u1 = copy->Unlock(a1, al1, a2, al2);
        HRESULT u2 = src->Unlock(b1, bl1, b2, bl2);
        if (FAILED(u1) || FAILED(u2))
            LogPrintfA(LogDetail, "DsUnlock failed %#x", static_cast<unsigned>(FAILED(u1) ? u1 : u2));
        // Counted only once the copy is certain to be returned; the failure exits above have
        // nothing to undo.
        OsInterlockedAdd(&g.hardwareBuffers, 1);
        return copy;
    }
};

CDsDevice s_device;

} // namespace

ISndDevice* SndDsDevice() {
    return &s_device;
}

void SndTestSetDsWrap(SndTestDsWrapFn wrap) {
    // Read only in InitSteps, so it must be set before Init to have an effect.
    g_wrap = wrap;
}

void SndTestSetDsVersionCalls(const SndTestDsVersionCalls* calls) {
    g_version = calls ? calls : &kSystemVersionCalls;
    // Lets the next Init run DeviceInfo again, so that the new calls are really used.
    g.infoWritten = 0;
}

void SndTestResetDsDevice() {
    DsState fresh;
    // The library handle is carried over, otherwise the next Init would load it a second time. The
    // interface pointers are overwritten and not released, so the device should have been released
    // before.
    fresh.library = g.library;
    fresh.infoWritten = g.infoWritten;
    g = fresh;
}
