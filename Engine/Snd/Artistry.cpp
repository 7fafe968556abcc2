// The outside music plug-in: finding and loading the library, its eight entry points, the
// status word and the streams (see Artistry.h).
#include "Engine/Snd/Artistry.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Snd/SndDevice.h"
#include "Os/OsLock.h"
#include "Os/OsReg.h"
#include "Os/OsStr.h"
#include "Os/OsWin.h"

#include <atomic>
#include <cstring>

namespace {

// Loads a music library from a folder named in the registry, looks up its entry points and
// forwards stream calls to them, with one PluginState shared by all the functions. SndPluginLoad
// must succeed before SndPluginStart can hand out a stream id; format, read, volume and stop calls
// act only when given the id of the current stream. Each function that calls into the library
// holds the lock for the whole call, so these calls never overlap. What the library reports is
// checked or clamped before the caller sees it.
constexpr char kSource[] = "Artistry";
constexpr uint32_t kFolderChars = 512;
// The 32 extra characters leave room for a separator, the file name and the terminator after the
// longest folder.
constexpr uint32_t kPathChars = kFolderChars + 32;
// Two bytes per character, since a double-byte ANSI code page can need both.
constexpr uint32_t kAnsiBytes = kPathChars * 2;

// Stream formats the layer accepts.
constexpr uint32_t kMinRate = 4000;
constexpr uint32_t kMaxRate = 192000;

struct PluginState {
    OsLock lock;
    // Written under the lock but atomic, so SndPluginGetStatus can read it without waiting for a
    // library call in progress.
    std::atomic<uint32_t> status{kSndPluginNone};
    HMODULE library = nullptr;
    SndPluginInitializeProc initialize = nullptr;
    SndPluginDestroyProc destroy = nullptr;
    SndPluginSetLoggingProc setLogging = nullptr;
    SndPluginStartProc start = nullptr;
    SndPluginStopProc stop = nullptr;
    SndPluginGetFormatProc getFormat = nullptr;
    SndPluginGetDataProc getData = nullptr;
    SndPluginGetVolumeProc getVolume = nullptr;
    uint32_t current = 0; // the current stream id, 0 when idle
    uint32_t counter = 0; // ids handed out
    bool broken = false;  // the current stream misbehaved: its reads give nothing more
};

PluginState& P() {
    static OsStatic<PluginState> p;
    return *p;
}

// Stores null in *out when the name is missing, so a failed lookup never leaves an old pointer
// behind.
template <class T>
bool Lookup(HMODULE library, const char* name, T* out) {
    *out = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return *out != nullptr;
}

// Builds "<folder>\sw_Halvorheim.dll" in the ANSI code page; false when it does not fit or
// does not survive the conversion (a name the code page cannot spell would load another file).
bool LibraryPath(const wchar_t* folder, char* ansi) {
    wchar_t path[kPathChars];
    PathCombine(path, folder, kSndPluginFileName, kPathChars);
    uint32_t folderLen = StrLenW(folder);
    if (StrLenW(path) < folderLen + StrLenW(kSndPluginFileName)) return false; // truncated
    OsStrToAnsi(ansi, path, kAnsiBytes);
    wchar_t back[kPathChars];
    OsStrFromAnsi(back, ansi, kPathChars);
    return std::wcscmp(back, path) == 0;
}

void ForgetEntries(PluginState& p) {
    p.initialize = nullptr;
    p.destroy = nullptr;
    p.setLogging = nullptr;
    p.start = nullptr;
    p.stop = nullptr;
    p.getFormat = nullptr;
    p.getData = nullptr;
    p.getVolume = nullptr;
}

} // namespace

// Accepts "C:\Music" and "C:/Music"; refuses "C:Music", "\\server\share" and "Music". Each test
// runs only if the one before it passed, so a string shorter than three characters is not read
// past its terminator.
bool SndPluginFolderIsLocalAbsolute(const wchar_t* folder) {
    if (!folder) return false;
    wchar_t d = folder[0];
    bool letter = (d >= L'A' && d <= L'Z') || (d >= L'a' && d <= L'z');
    return letter && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/');
}

bool SndPluginFormatIsSane(const SndWaveFormat& f) {
    if (f.formatTag != 1) return false;
    if (f.channels != 1 && f.channels != 2) return false;
    if (f.bitsPerSample != 16) return false;
    if (f.samplesPerSec < kMinRate || f.samplesPerSec > kMaxRate) return false;
    if (f.blockAlign != f.channels * 2) return false;
    // For 44100 Hz stereo, blockAlign is 4 and the rate must be 176400 bytes/s. The rate limit
    // keeps the product at 768000 or less, so it cannot overflow.
    return f.avgBytesPerSec == f.samplesPerSec * f.blockAlign;
}

uint32_t SndPluginLoad() {
    PluginState& p = P();
    OsLockGuard guard(p.lock);
    // A loaded library must be unloaded before the next load.
    ED_ASSERT(p.library == nullptr, kSource, 100);
    p.status = kSndPluginNone;
    wchar_t folder[kFolderChars + 1];
    OsRegGetSoftwareString(kSndPluginRegKey, kSndPluginRegValue, folder, kFolderChars + 1);
    if (folder[0] == 0) return 0;
    // Set before the attempts so that every early return below reports a failure; only an empty
    // registry value leaves the status at none.
    p.status = kSndPluginFailed;
    char ansi[kAnsiBytes];
    if (!SndPluginFolderIsLocalAbsolute(folder) || !LibraryPath(folder, ansi)) return 0;
    p.library = LoadLibraryA(ansi);
    // The chain stops at the first missing entry, and the initialise call is made only when all
    // eight were found.
    bool ok = p.library != nullptr && Lookup(p.library, "ArtistryInitialize", &p.initialize) &&
              Lookup(p.library, "ArtistryDestroy", &p.destroy) &&
              Lookup(p.library, "ArtistrySetLogging", &p.setLogging) && Lookup(p.library, "ArtistryStart", &p.start) &&
              Lookup(p.library, "ArtistryStop", &p.stop) && Lookup(p.library, "ArtistryGetFormat", &p.getFormat) &&
              Lookup(p.library, "ArtistryGetData", &p.getData) && Lookup(p.library, "ArtistryGetVolume", &p.getVolume);
    // A library that lacks an entry was never initialised: it is not destroyed either.
    if (!ok) p.destroy = nullptr;
    if (ok) ok = p.initialize() != 0;
    if (!ok) {
        // Runs with the lock already held, so OsLock has to allow re-entry by the same thread. If
        // initialise itself returned 0, destroy is still set and gets called here.
        SndPluginUnload();
        return 0;
    }
    p.status = kSndPluginIdle;
    return 1;
}

void SndPluginUnload() {
    PluginState& p = P();
    OsLockGuard guard(p.lock);
    // Destroy has to run while the library is still mapped, and the pointers are cleared before
    // FreeLibrary makes them dangle.
    if (p.destroy) p.destroy();
    ForgetEntries(p);
    p.current = 0;
    p.broken = false;
    if (p.library) FreeLibrary(p.library);
    p.library = nullptr;
    // A failure outlasts the unload, so callers can still tell it from having no plug-in; the next
    // load resets it.
    if (p.status != kSndPluginFailed) p.status = kSndPluginNone;
}

uint32_t SndPluginGetStatus() {
    return P().status.load();
}

uint32_t SndPluginStart(const uint32_t* args) {
    PluginState& p = P();
    OsLockGuard guard(p.lock);
    // The pointer is null while no library is loaded. A refused start leaves the current id and
    // status as they were.
    if (!p.start || !p.start(args)) return 0;
    p.status = kSndPluginStreaming;
    p.current = ++p.counter;
    // After id 0xFFFFFFFF the counter wraps to 0, and the second increment gives 1.
    if (p.current == 0) p.current = ++p.counter; // 0 stays "no stream"
    p.broken = false;
    return p.current;
}

void SndPluginStop(uint32_t id) {
    PluginState& p = P();
    OsLockGuard guard(p.lock);
    // A stale id is ignored: once stream 6 has replaced stream 5, stopping 5 does not disturb 6.
    if (id == 0 || id != p.current) return;
    ED_ASSERT(p.stop != nullptr, kSource, 170);
    p.stop();
    p.current = 0;
    p.broken = false;
    p.status = kSndPluginIdle;
}

bool SndPluginGetFormat(uint32_t id, SndWaveFormat* format) {
    PluginState& p = P();
    OsLockGuard guard(p.lock);
    if (id == 0 || id != p.current) return false;
    ED_ASSERT(p.getFormat != nullptr, kSource, 180);
    // Filled locally so that the caller's structure stays untouched when the call fails or the
    // format is refused.
    SndWaveFormat f{};
    if (!p.getFormat(&f)) return false;
    if (!SndPluginFormatIsSane(f)) {
        LogPrintfA(LogProblem,
                   "Music plug-in format refused (tag %u, %u channels, %u Hz, %u bits, align %u, %u bytes/s)",
                   f.formatTag, f.channels, f.samplesPerSec, f.bitsPerSample, f.blockAlign, f.avgBytesPerSec);
        return false;
    }
    f.extraSize = 0;
    *format = f;
    return true;
}

// Asks repeatedly until count bytes are delivered or the library has no more, so a short total is
// normal.
uint32_t SndPluginRead(uint32_t id, void* buffer, uint32_t count) {
    PluginState& p = P();
    OsLockGuard guard(p.lock);
    if (id == 0 || id != p.current || p.broken) return 0;
    ED_ASSERT(p.getData != nullptr, kSource, 200);
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    while (total < count) {
        uint32_t want = count - total;
        // The library takes a signed int, so larger requests are split.
        if (want > 0x7FFFFFFFu) want = 0x7FFFFFFFu;
        int got = p.getData(out + total, int(want));
        // Zero or a negative result ends this read only; the stream is not marked broken and the
        // next read asks again.
        if (got <= 0) break;
        if (uint32_t(got) > want) {
            LogPrintfA(LogProblem, "Music plug-in gave %d bytes for %u asked; stream ended", got, want);
            // Counts no more than was asked: with 3096 bytes wanted and 4000 reported, the total
            // grows by 3096 and so equals count. Later reads return 0 until a stop, a new start or
            // an unload clears the flag.
            total += want;
            p.broken = true;
            break;
        }
        total += uint32_t(got);
    }
    return total;
}

int32_t SndPluginGetVolume(uint32_t id) {
    PluginState& p = P();
    OsLockGuard guard(p.lock);
    // An id that is not current gives 0, which is also the top of the clamped range, so the result
    // alone does not show that the stream is gone.
    if (id == 0 || id != p.current) return 0;
    ED_ASSERT(p.getVolume != nullptr, kSource, 220);
    int v = p.getVolume();
    if (v < -10000) v = -10000;
    if (v > 0) v = 0;
    return v;
}
