// The kit device (CFModDevice): the sound device over the outside audio kit that mixes in
// software (Engine/Snd/SndKit.h). The kit library is loaded from the executable's folder by its
// full path at the first Init; without it Init fails.
//
// Every kit call after Init is made under the module lock; Init runs before the decode thread
// starts and after it stops, so it calls without the lock. Device sounds are buffers: a
// reference count, a shared sound holder (reference count and the kit sound) and the channel
// the last Play obtained. Both counts change with interlocked operations: the main and decode
// threads both add and drop references.
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndDevice.h"
#include "Engine/Snd/SndKit.h"
#include "Engine/Snd/SndLocal.h"
#include "Engine/Snd/SndSound.h"
#include "Engine/Snd/SndTest.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Ed/EdError.h"
#include "Os/OsLock.h"
#include "Os/OsStr.h"
#include "Os/OsWin.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

namespace {

constexpr char kSource[] = "FModDev";
constexpr uint32_t kSilenceBytes = 44100 * 4 * 8; // 8 s of 16-bit stereo
// Used twice in Start: as the software channel count and as the channel limit passed to init, so
// one change moves both.
constexpr int32_t kChannels = 128;
constexpr uint32_t kMixLength = 1024;
const char* const kEaxNames[6] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};

// One kit sound shared by a created buffer and its duplicates. refs counts buffers, not callers: a
// buffer holds one reference here however often AddRefSound raised its own count.
struct KitHolder {
    volatile int32_t refs;
    SndKitSound* sound;
};

// What a SndDevSound handle points to. refs counts the callers' references; channel stays null
// until a Play succeeds, and the methods that act on a channel test for that first.
struct KitBuffer {
    volatile int32_t refs;
    KitHolder* holder;
    SndKitChannel* channel;
};

struct KitState {
    // The library, loaded once per process.
    HMODULE library = nullptr;
    // Set once the whole call table has passed LoadKit's checks; library alone may be set while
    // the table is still refused.
    bool callsReady = false;
    SndKitCalls calls{};
    wchar_t testPath[MAX_PATH] = {};

    SndKitSystem* system = nullptr;
    int32_t driverCount = 0;
    int32_t hardwareEax = 0;
    // The hardware level capped by maxEax, and the value GetEaxLevel reports. hardwareEax keeps
    // the uncapped level for the error report.
    int32_t eax = 0;
    int32_t maxEax = 3;
    int32_t speakerMode = 0;
    uint32_t optimizeStereo = 0;
    int32_t voices2d = 0, voices3d = 0;
    // The two factors multiply a sound's range to give its 3D distances: with the defaults, 600
    // gives a minimum of 90 and a maximum of 9000.
    float rolloff = 1.0f, minFactor = 0.15f, maxFactor = 15.0f, defaultRange = 600.0f;
    uint32_t infoWritten = 0;
};

KitState g;
OsLock g_lock; // every kit call after Init
// Source data for sounds created without any, which limits such a sound to 1,411,200 bytes.
uint8_t g_silence[kSilenceBytes];

// The handle is the buffer's address as an integer, so it is valid just until the ReleaseSound
// that drops the last reference deletes the buffer.
KitBuffer* BufferOf(SndDevSound sound) {
    return reinterpret_cast<KitBuffer*>(static_cast<uintptr_t>(sound));
}

SndDevSound SoundOf(KitBuffer* buffer) {
    return static_cast<SndDevSound>(reinterpret_cast<uintptr_t>(buffer));
}

// Loads the kit library beside the executable (or the test's) and takes its table.
bool LoadKit() {
    // A second Init reuses the table. If an earlier call loaded the library but refused its table,
    // library is still set and the work resumes at the entry lookup.
    if (g.callsReady) return true;
    if (!g.library) {
        wchar_t path[MAX_PATH];
        if (g.testPath[0]) {
            std::wcsncpy(path, g.testPath, MAX_PATH - 1);
            // wcsncpy writes no terminator when the source fills the whole count, so the last
            // element is set by hand.
            path[MAX_PATH - 1] = 0;
        } else {
            PathGetExeDir(path, MAX_PATH);
            size_t used = std::wcslen(path);
            // The 1 is for the terminator. No separator is added in the join, so it relies on one
            // already being there between folder and name.
            if (used + std::wcslen(SND_KIT_LIBRARY) + 1 > MAX_PATH) return false;
            std::wcscat(path, SND_KIT_LIBRARY);
        }
        // With a full path, this flag makes Windows look for the library's own dependencies in the
        // library's folder instead of the executable's.
        g.library = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!g.library) return false;
    }
    auto get = reinterpret_cast<SndKitGetCallsFn>(reinterpret_cast<void*>(GetProcAddress(g.library, SND_KIT_ENTRY)));
    // Filled into a local so that a refused table never reaches g.calls. The size test refuses a
    // kit whose table is shorter than the one compiled in here.
    SndKitCalls calls{};
    if (!get || get(SND_KIT_VERSION, &calls) != 0 || calls.size < sizeof(SndKitCalls)) return false;
    // Every entry must be there: a table with a gap is refused whole.
    const auto* words = reinterpret_cast<void* const*>(&calls.systemCreate);
    // Walks the struct from systemCreate to its end as an array of pointers. This holds as long as
    // each member from there on is pointer-sized; a smaller field added behind systemCreate would
    // be misread.
    size_t count = (sizeof(SndKitCalls) - offsetof(SndKitCalls, systemCreate)) / sizeof(void*);
    for (size_t i = 0; i < count; ++i)
        if (!words[i]) return false;
    g.calls = calls;
    g.callsReady = true;
    return true;
}

// Tests the highest level first, so a driver that sets several of these bits gets the best one.
// Without any of the three the level is 0.
int32_t EaxLevelOfCaps(uint32_t caps) {
    if (caps & SND_KIT_CAPS_REVERB_EAX4) return 4;
    if (caps & SND_KIT_CAPS_REVERB_EAX3) return 3;
    if (caps & SND_KIT_CAPS_REVERB_EAX2) return 2;
    return 0;
}

// The hardware EAX level of the driver that matches the primary sound driver's capabilities.
void FindEaxLevel() {
    const SndKitCalls& k = g.calls;
    if (k.getNumDrivers(g.system, &g.driverCount) != 0) g.driverCount = 0;
    uint32_t refCaps = 0;
    int32_t refMin = 0, refMax = 0, refSpeakers = 2;
    for (int32_t i = 0; i < g.driverCount; ++i) {
        char name[128] = {};
        if (k.getDriverInfo(g.system, i, name, sizeof name, nullptr) != 0) continue;
        name[sizeof name - 1] = 0;
        uint32_t caps = 0;
        int32_t minF = 0, maxF = 0, speakers = 0;
        if (k.getDriverCaps(g.system, i, &caps, &minF, &maxF, &speakers) != 0) continue;
        // Keeps the primary driver's values as the reference for the drivers that come after it in
        // the list. The primary entry itself is never taken as the match.
        if (std::strcmp(name, "Primary Sound Driver") == 0) {
            refCaps = caps;
            refMin = minF;
            refMax = maxF;
            refSpeakers = speakers;
            continue;
        }
        // The first driver equal in all four values decides. For example, a level 4 driver with
        // maxEax 3 leaves hardwareEax at 4 and eax at 3. With no match both keep their former
        // values.
        if (caps == refCaps && minF == refMin && maxF == refMax && speakers == refSpeakers) {
            g.hardwareEax = EaxLevelOfCaps(caps);
            g.eax = g.hardwareEax < g.maxEax ? g.hardwareEax : g.maxEax;
            return;
        }
    }
}

// Number of mix blocks of kMixLength for Start. Emulated hardware gets 10 whatever the settings;
// next the fast-buffers variable forces 4; otherwise quality 1 or lower gives 8, quality 2 gives 6
// and higher gives 4. More blocks mean more delay but more tolerance of late mixing.
uint32_t BufferCount(uint32_t caps) {
    if (caps & SND_KIT_CAPS_HARDWARE_EMULATED) return 10;
    if (SndGetVariable(kSndVarFastBuffers)) return 4;
    int32_t quality = SndGetQuality();
    return quality <= 1 ? 8 : quality == 2 ? 6 : 4;
}

// Converts hundredths of a decibel to a linear factor, clamped to -10000..0 so that nothing is
// amplified. 0 gives 1.0, -2000 gives 0.1, and the floor of -10000 gives 0.00001, which is not
// quite zero.
float MbToGain(int32_t mb) {
    if (mb > 0) mb = 0;
    if (mb < -10000) mb = -10000;
    return static_cast<float>(std::pow(10.0, double(mb) / 2000.0));
}

class CFModDevice final : public ISndDevice {
public:
    void AddRefSound(SndDevSound sound) override {
        KitBuffer* b = BufferOf(sound);
        ED_ASSERT(b != nullptr, kSource, 120);
        OsInterlockedAdd(&b->refs, 1);
    }

    SndDevSound CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t size, const void* data) override {
        ED_ASSERT(format != nullptr, kSource, 130);
        bool loop = (flags & kSndLoopFlags) != 0;
        bool is3d = (flags & kSndPlay3d) != 0;
        // Looping and 2D or 3D are fixed here by the creation flags; Play later sets just the loop
        // count and the 3D values of the channel.
        uint32_t mode = SND_KIT_OPENRAW | SND_KIT_OPENMEMORY | SND_KIT_SOFTWARE |
                        (loop ? SND_KIT_LOOP_NORMAL : SND_KIT_LOOP_OFF) |
                        (is3d ? SND_KIT_3D | SND_KIT_3D_WORLDRELATIVE : SND_KIT_2D);
        SndKitCreateInfo info{};
        info.size = sizeof info;
        // The length is in bytes. The format below is 16-bit whatever the format record says, so
        // the data must be 16-bit samples.
        info.length = size;
        info.channels = format->channels;
        info.frequency = static_cast<int32_t>(format->samplesPerSec);
        info.format = SND_KIT_FORMAT_PCM16;
        const void* source = data;
        if (!data) {
            ED_ASSERT(size <= kSilenceBytes, kSource, 145);
            std::memset(g_silence, 0, size);
            source = g_silence;
        }
        SndKitSound* kitSound = nullptr;
        {
            OsLockGuard guard(g_lock);
            // On failure no holder or buffer has been allocated yet, so there is nothing to undo.
            if (!g.system || g.calls.createSound(g.system, source, mode, &info, &kitSound) != 0 || !kitSound)
                return SndDevSound::None;
        }
        auto* holder = new KitHolder{1, kitSound};
        auto* buffer = new KitBuffer{1, holder, nullptr};
        return SoundOf(buffer);
    }

    // Clearing g.system makes later CreateSound and Play calls return early, while Update,
    // SetListener and Set3dSettings assert on it. The library and its table stay loaded for the
    // next Init.
    void Release() override {
        OsLockGuard guard(g_lock);
        if (g.system) g.calls.systemRelease(g.system);
        g.system = nullptr;
    }

    SndDevSound DuplicateSound(SndDevSound sound) override {
        KitBuffer* b = BufferOf(sound);
        ED_ASSERT(b != nullptr, kSource, 170);
        // The copy shares the sample data but has its own count and no channel, so it plays
        // independently. After one create and one duplicate the holder count is 2 and each
        // buffer's is 1.
        OsInterlockedAdd(&b->holder->refs, 1);
        return SoundOf(new KitBuffer{1, b->holder, nullptr});
    }

    uint32_t HasFatalError() override { return 0; }
    uint32_t GetHardwareBuffersInUse() override { return 0; }
    const char* GetDeviceName() override { return "Unknown Device"; }
    uint32_t GetEaxLevel() override { return static_cast<uint32_t>(g.eax); }
    uint32_t GetHardware2dVoices() override { return static_cast<uint32_t>(g.voices2d); }
    uint32_t GetHardware3dVoices() override { return static_cast<uint32_t>(g.voices3d); }

    // Gives the position in bytes. Returns 0 and leaves *offset untouched when the sound has no
    // channel or the kit refuses.
    uint32_t GetPlayPosition(SndDevSound sound, uint32_t* offset) override {
        KitBuffer* b = BufferOf(sound);
        ED_ASSERT(b != nullptr, kSource, 190);
        if (!b->channel) return 0;
        uint32_t position = 0;
        OsLockGuard guard(g_lock);
        if (g.calls.channelGetPosition(b->channel, &position, SND_KIT_TIMEUNIT_PCMBYTES) != 0) return 0;
        if (offset) *offset = position;
        return 1;
    }

    uint32_t GetSpeakerMode() override { return static_cast<uint32_t>(g.speakerMode); }
    const char* GetVendorName() override { return "Unknown Vendor"; }

    uint32_t Init() override {
        if (!Start()) {
            LogPrintfA(LogProblem, "Unable to initialize FMod.");
            return 0;
        }
        return 1;
    }

    // Locks the shared kit sound, so what is written through one buffer also changes its
    // duplicates. The range may come back in two parts when it wraps past the end. On failure each
    // output given is set to null or 0.
    uint32_t Lock(SndDevSound sound, uint32_t offset, uint32_t count, void** ptr1, uint32_t* size1, void** ptr2,
                  uint32_t* size2) override {
        KitBuffer* b = BufferOf(sound);
        ED_ASSERT(b != nullptr, kSource, 220);
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        SndKitResult r;
        {
            OsLockGuard guard(g_lock);
            // The kit takes both pointers and then both lengths, while the device interface pairs
            // each pointer with its length.
            r = g.calls.soundLock(b->holder->sound, offset, count, &p1, &p2, &l1, &l2);
        }
        if (ptr1) *ptr1 = r == 0 ? p1 : nullptr;
        if (size1) *size1 = r == 0 ? l1 : 0;
        if (ptr2) *ptr2 = r == 0 ? p2 : nullptr;
        if (size2) *size2 = r == 0 ? l2 : 0;
        return r == 0 ? 1u : 0u;
    }

    // Starts the sound paused, applies volume, loop count, pan, frequency and 3D placement to the
    // new channel, then lets it run.
    void Play(const SndPlayDesc* desc, const SndWaveFormat* format, SndDevSound sound) override {
        KitBuffer* b = BufferOf(sound);
        ED_ASSERT(b != nullptr && desc != nullptr && format != nullptr, kSource, 240);
        {
            OsLockGuard guard(g_lock);
            SndKitChannel* channel = nullptr;
            // The kit picks a free channel, and the 1 asks for a paused start. On refusal the
            // buffer's channel stays as it was, null for one never played.
            if (!g.system || g.calls.playSound(g.system, SND_KIT_CHANNEL_FREE, b->holder->sound, 1, &channel) != 0 ||
                !channel)
                return;
            b->channel = channel;
        }
        // Called between the two guarded blocks because SetVolume takes the lock itself. It works
        // on the channel just stored, so it cannot come earlier.
        SetVolume(sound, desc->finalVolume);
        OsLockGuard guard(g_lock);
        const SndKitCalls& k = g.calls;
        // A count of -1 repeats without end until StopLooping sets it to 0.
        if (desc->flags & (kSndPlayLoop | kSndPlayStreams)) k.channelSetLoopCount(b->channel, -1);
        if (desc->flags & kSndPlayPan) k.channelSetPan(b->channel, desc->pan);
        // The ratio scales the format's own rate: 44100 with a ratio of 0.5 plays at 22050.
        // SetFrequency, by contrast, takes an absolute rate.
        if (desc->flags & kSndPlayFrequency)
            k.channelSetFrequency(b->channel, float(format->samplesPerSec) * desc->frequencyRatio);
        if (desc->flags & kSndPlay3d) {
            float range = (desc->flags & kSndPlayRange) ? desc->range : g.defaultRange;
            k.channelSet3DMinMaxDistance(b->channel, g.minFactor * range, g.maxFactor * range);
            SndKitVector p{desc->position.x, desc->position.y, desc->position.z};
            SndKitVector v{0.0f, 0.0f, 0.0f};
            k.channelSet3DAttributes(b->channel, &p, &v);
        }
        // Must stay last: unpausing earlier would let the first samples be heard with the
        // channel's default settings.
        k.channelSetPaused(b->channel, 0);
    }

    uint32_t IsPlaying(SndDevSound sound) override {
        KitBuffer* b = BufferOf(sound);
        ED_ASSERT(b != nullptr, kSource, 270);
        if (!b->channel) return 0; // the kit refused to play it
        int32_t playing = 0;
        OsLockGuard guard(g_lock);
        if (g.calls.channelIsPlaying(b->channel, &playing) != 0) return 0;
        return playing ? 1u : 0u;
    }

    uint32_t ReleaseSound(SndDevSound sound) override {
        KitBuffer* b = BufferOf(sound);
        ED_ASSERT(b != nullptr, kSource, 280);
        // OsInterlockedAdd returns the value before the change, hence the extra -1 here and the
        // comparison with 1 for the holder below. With one reference it returns 1, left becomes 0
        // and the buffer is freed; with two, 1 is returned to the caller and nothing is freed.
        int32_t left = OsInterlockedAdd(&b->refs, -1) - 1;
        if (left > 0) return static_cast<uint32_t>(left);
        KitHolder* h = b->holder;
        {
            OsLockGuard guard(g_lock);
            // The kit sound goes with the last buffer that shares it; while a duplicate lives,
            // just the count drops.
            if (OsInterlockedAdd(&h->refs, -1) == 1) {
                g.calls.soundRelease(h->sound);
                delete h;
            }
            if (b->channel) g.calls.channelStop(b->channel);
        }
        delete b;
        return 0;
    }

    // Read by FindEaxLevel during Init, so a new limit has no effect on GetEaxLevel until the next
    // Init.
    void SetMaxEaxLevel(uint32_t level) override { g.maxEax = static_cast<int32_t>(level); }
    void SetMaxHardwareBuffers(uint32_t) override {}
    // Also read during Init, where it selects stereo output in place of the driver's speaker mode.
    void SetOptimizeStereo(uint32_t on) override { g.optimizeStereo = on; }

    // Needs a live system, so it comes after a successful Init. The rolloff reaches the kit at
    // once; the factors and default range are used by the next 3D Play, and channels already
    // playing keep their distances.
    void Set3dSettings(float rolloff, float minFactor, float maxFactor, float defaultRange) override {
        g.rolloff = rolloff;
        g.minFactor = minFactor;
        g.maxFactor = maxFactor;
        g.defaultRange = defaultRange;
        OsLockGuard guard(g_lock);
        ED_ASSERT(g.system != nullptr, kSource, 310);
        g.calls.set3DSettings(g.system, 1.0f, 0.0254f, rolloff);
    }

    void ClearError() override {}

    void StopLooping(SndDevSound sound) override {
        KitBuffer* b = BufferOf(sound);
        ED_ASSERT(b != nullptr, kSource, 320);
        if (!b->channel) return;
        OsLockGuard guard(g_lock);
        // The channel plays its current pass to the end instead of being cut off.
        g.calls.channelSetLoopCount(b->channel, 0);
    }

    void Update() override {
        OsLockGuard guard(g_lock);
        ED_ASSERT(g.system != nullptr, kSource, 330);
        g.calls.update(g.system);
    }

    void SetFrequency(SndDevSound sound, uint32_t samplesPerSec) override {
        KitBuffer* b = BufferOf(sound);
        ED_ASSERT(b != nullptr, kSource, 340);
        if (!b->channel) return;
        OsLockGuard guard(g_lock);
        g.calls.channelSetFrequency(b->channel, float(samplesPerSec));
    }

    void SetListener(const Vector3& position, const Vector3& forward) override {
        OsLockGuard guard(g_lock);
        ED_ASSERT(g.system != nullptr, kSource, 350);
        SndKitVector p{position.x, position.y, position.z};
        SndKitVector v{0.0f, 0.0f, 0.0f};
        SndKitVector f{forward.x, forward.y, forward.z};
        SndKitVector up{0.0f, 0.0f, -1.0f};
        g.calls.set3DListenerAttributes(g.system, 0, &p, &v, &f, &up);
    }

    void SetEnvironment(const SndEnvironment*) override {}

    void SetPan(SndDevSound sound, float pan) override {
        KitBuffer* b = BufferOf(sound);
        ED_ASSERT(b != nullptr, kSource, 370);
        if (!b->channel) return;
        OsLockGuard guard(g_lock);
        g.calls.channelSetPan(b->channel, pan);
    }

    void SetPosition(SndDevSound sound, const Vector3& position) override {
        KitBuffer* b = BufferOf(sound);
        ED_ASSERT(b != nullptr, kSource, 380);
        if (!b->channel) return;
        SndKitVector p{position.x, position.y, position.z};
        SndKitVector v{0.0f, 0.0f, 0.0f};
        OsLockGuard guard(g_lock);
        g.calls.channelSet3DAttributes(b->channel, &p, &v);
    }

    void SetSoundEax(SndDevSound, const SndSoundEax*) override {}

    // Without a channel the value is dropped, not remembered; Play sets its own volume from the
    // descriptor.
    void SetVolume(SndDevSound sound, int32_t millibels) override {
        KitBuffer* b = BufferOf(sound);
        ED_ASSERT(b != nullptr, kSource, 400);
        if (!b->channel) return;
        float gain = MbToGain(millibels);
        OsLockGuard guard(g_lock);
        g.calls.channelSetVolume(b->channel, gain);
    }

    // Takes the pointers and sizes that Lock handed out, and reorders them for the kit in the same
    // way.
    void Unlock(SndDevSound sound, void* ptr1, uint32_t size1, void* ptr2, uint32_t size2) override {
        KitBuffer* b = BufferOf(sound);
        ED_ASSERT(b != nullptr, kSource, 410);
        OsLockGuard guard(g_lock);
        g.calls.soundUnlock(b->holder->sound, ptr1, ptr2, size1, size2);
    }

private:
    // The set-up sequence; false at the first failing step.
    bool Start() {
        if (!SndGetWindow()) return false;
        if (!LoadKit()) return false;
        const SndKitCalls& k = g.calls;
        SndKitSystem* system = nullptr;
        if (k.systemCreate(&system) != 0 || !system) return false;
        // Stored before the remaining steps because FindEaxLevel reads g.system, not the local.
        g.system = system;
        FindEaxLevel();
        // The channel count, speaker mode, mix buffers and output type have to be set before init,
        // which opens the output with them.
        if (k.setSoftwareChannels(system, kChannels) != 0) return false;
        uint32_t caps = 0;
        int32_t speakers = 0;
        if (k.getDriverCaps(system, 0, &caps, nullptr, nullptr, &speakers) != 0) return false;
        // Records the driver's own mode in the numbering GetSpeakerMode returns, even when stereo
        // is forced below. Modes other than these three are reported as 0.
        g.speakerMode = speakers == SND_KIT_SPEAKERMODE_SURROUND  ? 2
                        : speakers == SND_KIT_SPEAKERMODE_5POINT1 ? 3
                        : speakers == SND_KIT_SPEAKERMODE_7POINT1 ? 4
                                                                  : 0;
        k.setSpeakerMode(system, g.optimizeStereo ? SND_KIT_SPEAKERMODE_STEREO : speakers);
        k.setDSPBufferSize(system, kMixLength, static_cast<int32_t>(BufferCount(caps)));
        // WinMM wins when both output variables are set. It also replaces the block count chosen
        // above with 10, whatever the quality setting.
        if (SndGetVariable(kSndVarOutputWinMm)) {
            k.setOutput(system, SND_KIT_OUTPUT_WINMM);
            k.setDSPBufferSize(system, kMixLength, 10);
        } else if (SndGetVariable(kSndVarOutputAsio)) {
            k.setOutput(system, SND_KIT_OUTPUT_ASIO);
        }
        if (k.init(system, kChannels, SND_KIT_INIT_NORMAL, nullptr) != 0) return false;
        int32_t total = 0;
        if (k.getHardwareChannels(system, &g.voices2d, &g.voices3d, &total) != 0) return false;
        // Init may run again in one process; the flag keeps the section from being added to the
        // error report twice.
        if (!g.infoWritten) {
            g.infoWritten = 1;
            // Keeps the index inside the six entries of kEaxNames.
            int32_t level = g.hardwareEax >= 0 && g.hardwareEax <= 5 ? g.hardwareEax : 0;
            char body[256];
            std::snprintf(body, sizeof body,
                          "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n",
                          g.voices3d, g.voices2d, kEaxNames[level], g.driverCount);
            EdErrorAddSection("DirectSound Device Info", body);
        }
        return true;
    }
};

CFModDevice s_device;

} // namespace

ISndDevice* SndKitDevice() {
    return &s_device;
}

// Unloads the current library and clears callsReady so that the next Init loads from the new path;
// null or an empty path goes back to the executable's folder. No kit object may be in use, since
// the calls point into the unloaded library.
void SndTestSetKitPath(const wchar_t* path) {
    if (g.library) {
        FreeLibrary(g.library);
        g.library = nullptr;
        g.callsReady = false;
    }
    g.testPath[0] = 0;
    if (path) {
        std::wcsncpy(g.testPath, path, MAX_PATH - 1);
        g.testPath[MAX_PATH - 1] = 0;
    }
}

// Puts settings and results back to their defaults but keeps the loaded library, its table and the
// test path, so the next Init need not load again. The system pointer is dropped without a
// release, so Release has to come first.
void SndTestResetKitDevice() {
    KitState fresh;
    std::memcpy(fresh.testPath, g.testPath, sizeof fresh.testPath);
    fresh.library = g.library;
    fresh.callsReady = g.callsReady;
    fresh.calls = g.calls;
    g = fresh;
}
