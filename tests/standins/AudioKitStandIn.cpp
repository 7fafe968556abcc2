// The audio kit stand-in: the kit calls the sound layer's kit device makes (Engine/Snd/SndKit.h)
// over a scripted driver list, with a call log, per-call failures and a software mixer whose
// output tests read (see AudioKitStandIn.h).
#include "Engine/Snd/SndKit.h"
#include "tests/standins/AudioKitStandIn.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Answers the sound layer's kit calls from one process-wide state that tests script and inspect.
// SndKitGetCalls hands out a table of functions that lock this state, log the call and, in most
// cases, return a scripted failure before doing any work. createSound copies the samples,
// playSound adds a channel, and Mix renders the playing channels into the capture, run by update
// from the clock or by KitStandInMix on demand. A system must be created and initialised before
// createSound succeeds. The KitStandIn exports set up and read the same state under the same lock.
#define KIT_EXPORT extern "C" __declspec(dllexport)

namespace {

constexpr SndKitResult kOk = 0;
constexpr SndKitResult kErrInvalidHandle = 36;
constexpr SndKitResult kErrInvalidParam = 37;
constexpr SndKitResult kErrUninitialized = 66;
// Output frames per second; the capture and the written wave file both use this rate.
constexpr uint32_t kMixRate = 44100;
constexpr uint32_t kMaxChannels = 4096;

// The handle given to the caller is this object's address. A released sound stays in the list
// until KitStandInReset deletes it, so channels that still point to it do not dangle.
struct Sound {
    std::vector<uint8_t> data;
    uint32_t mode = 0;
    int32_t channels = 1;
    int32_t frequency = 44100;
    bool released = false;
};

// A channel keeps its entry after it ends, because its handle is its position in the list plus
// one. Numbers are therefore not used again until KitStandInReset clears the list.
struct Channel {
    Sound* sound = nullptr;
    double frame = 0.0; // read position in frames of the sound
    float volume = 1.0f, pan = 0.0f, frequency = 0.0f;
    int32_t loopCount = 0; // -1 endless
    bool paused = true;
    bool playing = false;
};

struct Kit {
    // Guards all the fields below. The helpers that take a Kit expect the caller to hold it
    // already, and it is not recursive, so they must not lock it again.
    std::mutex lock;
    std::vector<KitStandInDriver> drivers;
    int32_t count2d = 32, count3d = 0;
    // Keyed by the name given to KIT_BEGIN, such as "createSound" or "System_Create", not by the
    // member name in the call table.
    std::map<std::string, SndKitResult> failures;
    std::string log;
    // Interleaved left and right samples, two per frame.
    std::vector<int16_t> capture;
    std::vector<Channel> channels; // numbered from 1
    std::vector<Sound*> sounds;
    // While false, update mixes by elapsed time. KitStandInReset sets it, and from then on only
    // KitStandInMix adds frames, which makes the output independent of the clock.
    bool manual = false;
    DWORD lastUpdate = 0;
    bool systemLive = false;
    bool initialised = false;
};

Kit& K() {
    // Allocated and never deleted, so the state outlives static destructors that may still make
    // kit calls.
    static Kit* k = new Kit;
    return *k;
}

void DefaultDrivers(Kit& k) {
    k.drivers.clear();
    KitStandInDriver d{};
    std::snprintf(d.name, sizeof d.name, "%s", "Primary Sound Driver");
    d.minFrequency = 100;
    d.maxFrequency = 48000;
    d.speakerMode = SND_KIT_SPEAKERMODE_STEREO;
    k.drivers.push_back(d);
    // The same record is reused, so the second driver differs from the first in its name only.
    std::snprintf(d.name, sizeof d.name, "%s", "Stand-in Output");
    k.drivers.push_back(d);
}

// Fills the driver list during static initialisation, so the kit has its two default drivers even
// when KitStandInReset is never called.
struct Init {
    Init() { DefaultDrivers(K()); }
} s_init;

void Log(Kit& k, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    // A line longer than 511 characters is cut rather than overrunning the buffer.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    k.log += line;
    k.log += '\n';
}

// The scripted result of a call (0 when none).
SndKitResult Failure(Kit& k, const char* call) {
    auto it = k.failures.find(call);
    return it == k.failures.end() ? kOk : it->second;
}

SndKitSystem* TheSystem() {
    // A marker that is only compared and never dereferenced. There is one system at a time, so one
    // value is enough.
    return reinterpret_cast<SndKitSystem*>(static_cast<uintptr_t>(0x5157E000u));
}

bool SystemOk(SndKitSystem* s) {
    // The handle value does not change between systems, so systemLive is what makes it invalid
    // after a release.
    return s == TheSystem() && K().systemLive;
}

Channel* ChannelOf(Kit& k, SndKitChannel* handle) {
    uintptr_t n = reinterpret_cast<uintptr_t>(handle);
    // Zero is a null handle, since numbering starts at 1. The pointer returned below goes into a
    // vector that playSound grows, so it must not be kept past the current call.
    if (n == 0 || n > k.channels.size()) return nullptr;
    Channel* c = &k.channels[n - 1];
    // An ended channel counts as an invalid handle; a paused one still has playing set and is
    // accepted.
    return c->playing ? c : nullptr;
}

uint32_t Number(SndKitChannel* handle) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
}

Sound* SoundOf(Kit& k, SndKitSound* handle) {
    // The handle is looked up instead of being dereferenced, so a stale or foreign pointer gives
    // null.
    for (Sound* s : k.sounds)
        if (reinterpret_cast<SndKitSound*>(s) == handle && !s->released) return s;
    return nullptr;
}

uint32_t FrameBytes(const Sound& s) {
    // Samples are 16 bits wide, so a frame takes 2 bytes in mono and 4 in stereo.
    return uint32_t(s.channels) * 2u;
}

// Renders frames of every playing, unpaused channel into the capture.
void Mix(Kit& k, uint32_t frames) {
    size_t base = k.capture.size();
    // New frames go after the earlier ones and start as zeros, so a mix with nothing playing still
    // adds silence of the asked length.
    k.capture.resize(base + size_t(frames) * 2, 0);
    // Channels are summed in float and clipped once at the end, so loud parts that cancel each
    // other out are not cut on the way.
    std::vector<float> acc(size_t(frames) * 2, 0.0f);
    for (Channel& c : k.channels) {
        if (!c.playing || c.paused || !c.sound) continue;
        const Sound& s = *c.sound;
        // Only whole frames count: 10 bytes of stereo data make 2 frames and the last 2 bytes are
        // left out.
        uint32_t total = FrameBytes(s) ? uint32_t(s.data.size() / FrameBytes(s)) : 0;
        if (total == 0) {
            c.playing = false;
            continue;
        }
        // Source frames to move per output frame. A 22050 Hz sound gives 0.5, so each of its
        // frames is used twice; the position is cut to a whole frame without interpolation.
        double step = double(c.frequency) / double(kMixRate);
        // Pan lowers only the opposite side: at volume 1 and pan 0.5, left is 0.5 and right stays
        // 1.
        float left = c.volume * (c.pan > 0.0f ? 1.0f - c.pan : 1.0f);
        float right = c.volume * (c.pan < 0.0f ? 1.0f + c.pan : 1.0f);
        const int16_t* pcm = reinterpret_cast<const int16_t*>(s.data.data());
        for (uint32_t i = 0; i < frames && c.playing; ++i) {
            uint32_t f = uint32_t(c.frame);
            float l = pcm[f * uint32_t(s.channels)];
            float r = s.channels > 1 ? pcm[f * uint32_t(s.channels) + 1] : l;
            acc[i * 2] += l * left;
            acc[i * 2 + 1] += r * right;
            c.frame += step;
            // A loop and not a single test, because a large step can pass the end of a short sound
            // several times at once. Subtracting the length instead of going to 0 keeps the
            // fraction, so repeats do not drift.
            while (c.frame >= double(total)) {
                if (c.loopCount == 0) {
                    c.playing = false;
                    break;
                }
                // A count of 2 plays the sound three times in all, and -1 is never lowered, so it
                // repeats without end.
                if (c.loopCount > 0) --c.loopCount;
                c.frame -= double(total);
            }
        }
    }
    for (size_t i = 0; i < acc.size(); ++i) {
        // Rounded first, then held to the 16-bit range: a sum of 40000 is stored as 32767.
        long v = std::lround(acc[i]);
        k.capture[base + i] = int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
}

void WriteCapture(Kit& k, const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return;
    uint32_t bytes = uint32_t(k.capture.size() * 2);
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                     1,   0,   2,   0,   0, 0, 0, 0, 0,   0,   0,   0,   4,   0,   16,  0,   'd', 'a', 't', 'a'};
    // The RIFF size leaves out its own first 8 bytes, so it is the 44-byte header less 8, plus the
    // data. The byte rate is 4 bytes per stereo frame times the mix rate.
    uint32_t riff = 36 + bytes, rate = kMixRate, avg = kMixRate * 4;
    std::memcpy(h + 4, &riff, 4);
    std::memcpy(h + 24, &rate, 4);
    std::memcpy(h + 28, &avg, 4);
    std::memcpy(h + 40, &bytes, 4);
    std::fwrite(h, 1, 44, f);
    std::fwrite(k.capture.data(), 1, bytes, f);
    std::fclose(f);
}

// ---- The kit calls -------------------------------------------------------------------------------

#define KIT_BEGIN(name)                      \
    Kit& k = K();                            \
    std::lock_guard<std::mutex> guard(k.lock); \
    const char* kCall = name;                \
    (void)kCall

// Relies on the k and kCall that KIT_BEGIN declares, and returns from the calling function itself.
// Placed after Log, it leaves the failed call visible in the log.
#define KIT_FAIL_CHECK()                                \
    do {                                                \
        if (SndKitResult r = Failure(k, kCall)) return r; \
    } while (0)

SndKitResult SystemCreate(SndKitSystem** system) {
    KIT_BEGIN("System_Create");
    Log(k, "System_Create");
    KIT_FAIL_CHECK();
    if (!system) return kErrInvalidParam;
    k.systemLive = true;
    // A newly created system needs its own init before createSound works again.
    k.initialised = false;
    *system = TheSystem();
    return kOk;
}

SndKitResult SystemRelease(SndKitSystem* system) {
    KIT_BEGIN("release");
    Log(k, "release");
    if (!SystemOk(system)) return kErrInvalidHandle;
    for (Channel& c : k.channels) c.playing = false;
    // Only marked, not deleted, so SoundOf refuses the old handles from here on.
    for (Sound* snd : k.sounds) snd->released = true; // the system's sounds go with it
    k.systemLive = false;
    k.initialised = false;
    // When the variable names a path, the whole capture is written there as a wave file, replacing
    // what an earlier release wrote.
    if (const char* path = std::getenv("HVKIT_CAPTURE")) WriteCapture(k, path);
    return kOk;
}

SndKitResult GetNumDrivers(SndKitSystem* system, int32_t* count) {
    KIT_BEGIN("getNumDrivers");
    Log(k, "getNumDrivers");
    KIT_FAIL_CHECK();
    if (!SystemOk(system) || !count) return kErrInvalidParam;
    *count = int32_t(k.drivers.size());
    return kOk;
}

SndKitResult GetDriverInfo(SndKitSystem* system, int32_t driver, char* name, int32_t nameLength, void*) {
    KIT_BEGIN("getDriverInfo");
    Log(k, "getDriverInfo %d", driver);
    KIT_FAIL_CHECK();
    if (!SystemOk(system) || driver < 0 || size_t(driver) >= k.drivers.size()) return kErrInvalidParam;
    // The name is cut to fit and always terminated; a null name just checks the driver number.
    if (name && nameLength > 0) std::snprintf(name, size_t(nameLength), "%s", k.drivers[size_t(driver)].name);
    return kOk;
}

SndKitResult GetDriverCaps(SndKitSystem* system, int32_t driver, uint32_t* caps, int32_t* minFrequency,
                           int32_t* maxFrequency, int32_t* speakerMode) {
    KIT_BEGIN("getDriverCaps");
    Log(k, "getDriverCaps %d", driver);
    KIT_FAIL_CHECK();
    if (!SystemOk(system) || driver < 0 || size_t(driver) >= k.drivers.size()) return kErrInvalidParam;
    const KitStandInDriver& d = k.drivers[size_t(driver)];
    if (caps) *caps = d.caps;
    if (minFrequency) *minFrequency = d.minFrequency;
    if (maxFrequency) *maxFrequency = d.maxFrequency;
    if (speakerMode) *speakerMode = d.speakerMode;
    return kOk;
}

SndKitResult SetSoftwareChannels(SndKitSystem* system, int32_t count) {
    KIT_BEGIN("setSoftwareChannels");
    // The count is not stored, here as in the other setup calls that follow. A test checks such
    // values in the log.
    Log(k, "setSoftwareChannels %d", count);
    KIT_FAIL_CHECK();
    return SystemOk(system) ? kOk : kErrInvalidHandle;
}

SndKitResult SetSpeakerMode(SndKitSystem* system, int32_t mode) {
    KIT_BEGIN("setSpeakerMode");
    Log(k, "setSpeakerMode %d", mode);
    KIT_FAIL_CHECK();
    return SystemOk(system) ? kOk : kErrInvalidHandle;
}

SndKitResult SetDSPBufferSize(SndKitSystem* system, uint32_t length, int32_t count) {
    KIT_BEGIN("setDSPBufferSize");
    Log(k, "setDSPBufferSize %u %d", length, count);
    KIT_FAIL_CHECK();
    return SystemOk(system) ? kOk : kErrInvalidHandle;
}

SndKitResult SetOutput(SndKitSystem* system, int32_t output) {
    KIT_BEGIN("setOutput");
    Log(k, "setOutput %d", output);
    KIT_FAIL_CHECK();
    return SystemOk(system) ? kOk : kErrInvalidHandle;
}

SndKitResult InitSystem(SndKitSystem* system, int32_t channels, uint32_t flags, void* extra) {
    KIT_BEGIN("init");
    Log(k, "init %d %#x %s", channels, flags, extra ? "extra" : "null");
    KIT_FAIL_CHECK();
    if (!SystemOk(system)) return kErrInvalidHandle;
    k.initialised = true;
    // The clock starts here, so the first update renders only the time since init.
    k.lastUpdate = GetTickCount();
    return kOk;
}

SndKitResult GetHardwareChannels(SndKitSystem* system, int32_t* count2d, int32_t* count3d, int32_t* total) {
    KIT_BEGIN("getHardwareChannels");
    Log(k, "getHardwareChannels");
    KIT_FAIL_CHECK();
    if (!SystemOk(system)) return kErrInvalidHandle;
    if (count2d) *count2d = k.count2d;
    if (count3d) *count3d = k.count3d;
    if (total) *total = k.count2d + k.count3d;
    return kOk;
}

SndKitResult Set3DSettings(SndKitSystem* system, float doppler, float distance, float rolloff) {
    KIT_BEGIN("set3DSettings");
    Log(k, "set3DSettings %g %g %g", doppler, distance, rolloff);
    KIT_FAIL_CHECK();
    return SystemOk(system) ? kOk : kErrInvalidHandle;
}

SndKitResult Update(SndKitSystem* system) {
    KIT_BEGIN("update");
    Log(k, "update");
    KIT_FAIL_CHECK();
    if (!SystemOk(system)) return kErrInvalidHandle;
    if (!k.manual && k.initialised) {
        DWORD now = GetTickCount();
        // Unsigned subtraction stays right when the tick count wraps.
        DWORD ms = now - k.lastUpdate;
        k.lastUpdate = now;
        // A long pause, as in a debugger, adds at most one second of sound. The limit also keeps
        // the product below within 32 bits. A step of 16 ms gives 705 frames.
        if (ms > 1000) ms = 1000;
        Mix(k, ms * kMixRate / 1000);
    }
    return kOk;
}

SndKitResult Set3DListenerAttributes(SndKitSystem* system, int32_t listener, const SndKitVector* position,
                                     const SndKitVector* velocity, const SndKitVector* forward, const SndKitVector* up) {
    KIT_BEGIN("set3DListenerAttributes");
    // Stands in for null vectors, so a missing one is logged as zeros.
    SndKitVector z{0, 0, 0};
    const SndKitVector& p = position ? *position : z;
    const SndKitVector& v = velocity ? *velocity : z;
    const SndKitVector& f = forward ? *forward : z;
    const SndKitVector& u = up ? *up : z;
    Log(k, "set3DListenerAttributes %d %g %g %g, %g %g %g, %g %g %g, %g %g %g", listener, p.x, p.y, p.z, v.x, v.y,
        v.z, f.x, f.y, f.z, u.x, u.y, u.z);
    KIT_FAIL_CHECK();
    return SystemOk(system) ? kOk : kErrInvalidHandle;
}

SndKitResult CreateSound(SndKitSystem* system, const void* data, uint32_t mode, SndKitCreateInfo* info,
                         SndKitSound** sound) {
    KIT_BEGIN("createSound");
    Log(k, "createSound mode=%#x size=%d length=%u channels=%d frequency=%d format=%d", mode, info ? info->size : 0,
        info ? info->length : 0, info ? info->channels : 0, info ? info->frequency : 0, info ? info->format : 0);
    KIT_FAIL_CHECK();
    if (!SystemOk(system) || !k.initialised) return kErrUninitialized;
    // Only 16-bit PCM in mono or stereo gets through, which is what FrameBytes and Mix are written
    // for.
    if (!sound || !data || !info || info->size != int32_t(sizeof(SndKitCreateInfo)) ||
        info->format != SND_KIT_FORMAT_PCM16 || info->channels < 1 || info->channels > 2 || info->frequency <= 0)
        return kErrInvalidParam;
    auto* s = new Sound;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The samples are copied, so the caller's buffer is no longer needed after the call. The
    // length is in bytes.
    s->data.assign(bytes, bytes + info->length);
    s->mode = mode;
    s->channels = info->channels;
    s->frequency = info->frequency;
    k.sounds.push_back(s);
    *sound = reinterpret_cast<SndKitSound*>(s);
    return kOk;
}

SndKitResult PlayOnChannel(SndKitSystem* system, int32_t channelIndex, SndKitSound* sound, int32_t paused,
                       SndKitChannel** channel) {
    KIT_BEGIN("playSound");
    KIT_FAIL_CHECK();
    Sound* s = SoundOf(k, sound);
    // Ended channels count towards the limit as well, so it allows 4096 plays between two resets.
    if (!SystemOk(system) || !s || !channel || channelIndex != SND_KIT_CHANNEL_FREE || k.channels.size() >= kMaxChannels) {
        Log(k, "playSound %d refused", channelIndex);
        return kErrInvalidParam;
    }
    Channel c;
    c.sound = s;
    c.frequency = float(s->frequency);
    // The sound's loop flag only sets the starting value; setLoopCount can change it for this
    // channel.
    c.loopCount = (s->mode & SND_KIT_LOOP_NORMAL) ? -1 : 0;
    c.paused = paused != 0;
    c.playing = true;
    // Added at the end, so the new size is the new channel's number and becomes its handle.
    k.channels.push_back(c);
    *channel = reinterpret_cast<SndKitChannel*>(static_cast<uintptr_t>(k.channels.size()));
    Log(k, "playSound %d paused=%d -> ch%u", channelIndex, paused, unsigned(k.channels.size()));
    return kOk;
}

SndKitResult SoundRelease(SndKitSound* sound) {
    KIT_BEGIN("soundRelease");
    Log(k, "soundRelease");
    KIT_FAIL_CHECK();
    Sound* s = SoundOf(k, sound);
    if (!s) return kErrInvalidHandle;
    s->released = true;
    // Stopping its channels makes their handles invalid too, and Mix no longer reads the sound.
    for (Channel& c : k.channels)
        if (c.sound == s) c.playing = false;
    return kOk;
}

SndKitResult SoundLock(SndKitSound* sound, uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                       uint32_t* len2) {
    KIT_BEGIN("soundLock");
    Log(k, "soundLock %u %u", offset, length);
    KIT_FAIL_CHECK();
    Sound* s = SoundOf(k, sound);
    uint32_t size = s ? uint32_t(s->data.size()) : 0;
    if (!s || !ptr1 || !ptr2 || !len1 || !len2 || offset >= size || length > size) return kErrInvalidParam;
    // The range wraps at the end of the sound. With size 1000, offset 900 and length 300, the
    // first part has 100 bytes and the second has 200 from the start; without a wrap the second
    // pointer is null.
    uint32_t first = size - offset < length ? size - offset : length;
    *ptr1 = s->data.data() + offset;
    *len1 = first;
    *ptr2 = length > first ? s->data.data() : nullptr;
    *len2 = length - first;
    return kOk;
}

SndKitResult SoundUnlock(SndKitSound* sound, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) {
    KIT_BEGIN("soundUnlock");
    Log(k, "soundUnlock %u %u%s", len1, len2, ptr1 ? "" : " null");
    (void)ptr2;
    KIT_FAIL_CHECK();
    // soundLock gave out pointers into the sound's own data, so what the caller wrote is already
    // in place and only the handle is checked.
    return SoundOf(k, sound) ? kOk : kErrInvalidHandle;
}

SndKitResult ChannelGetPosition(SndKitChannel* channel, uint32_t* position, uint32_t unit) {
    KIT_BEGIN("getPosition");
    Log(k, "getPosition ch%u %u", Number(channel), unit);
    KIT_FAIL_CHECK();
    Channel* c = ChannelOf(k, channel);
    if (!c) return kErrInvalidHandle;
    if (!position || unit != SND_KIT_TIMEUNIT_PCMBYTES) return kErrInvalidParam;
    *position = uint32_t(c->frame) * FrameBytes(*c->sound);
    return kOk;
}

SndKitResult ChannelIsPlaying(SndKitChannel* channel, int32_t* playing) {
    KIT_BEGIN("isPlaying");
    Log(k, "isPlaying ch%u", Number(channel));
    KIT_FAIL_CHECK();
    if (!playing) return kErrInvalidParam;
    // ChannelOf is not used here because it refuses ended channels, and this call has to answer 0
    // for them instead of an error.
    uintptr_t n = reinterpret_cast<uintptr_t>(channel);
    if (n == 0 || n > k.channels.size()) return kErrInvalidHandle;
    *playing = k.channels[n - 1].playing ? 1 : 0;
    return kOk;
}

// The setters share a form: a live channel takes the value.
#define KIT_CHANNEL_SETTER(Fn, name, Type, fmt, apply)    \
    SndKitResult Fn(SndKitChannel* channel, Type value) { \
        KIT_BEGIN(name);                                  \
        Log(k, name " ch%u " fmt, Number(channel), value); \
        KIT_FAIL_CHECK();                                 \
        Channel* c = ChannelOf(k, channel);               \
        if (!c) return kErrInvalidHandle;                 \
        apply;                                            \
        return kOk;                                       \
    }

// The log shows the value as passed and the channel keeps the limited one: setVolume with 1.5 logs
// 1.5 and stores 1. The last argument is run as a statement with c and value in scope.
KIT_CHANNEL_SETTER(ChannelSetLoopCount, "setLoopCount", int32_t, "%d", c->loopCount = value)
KIT_CHANNEL_SETTER(ChannelSetFrequency, "setFrequency", float, "%g", c->frequency = value)
KIT_CHANNEL_SETTER(ChannelSetPan, "setPan", float, "%g", c->pan = value < -1.0f ? -1.0f : value > 1.0f ? 1.0f : value)
KIT_CHANNEL_SETTER(ChannelSetVolume, "setVolume", float, "%g", c->volume = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value)
KIT_CHANNEL_SETTER(ChannelSetPaused, "setPaused", int32_t, "%d", c->paused = value != 0)

SndKitResult ChannelSet3DAttributes(SndKitChannel* channel, const SndKitVector* position, const SndKitVector* velocity) {
    KIT_BEGIN("set3DAttributes");
    SndKitVector z{0, 0, 0};
    const SndKitVector& p = position ? *position : z;
    const SndKitVector& v = velocity ? *velocity : z;
    Log(k, "set3DAttributes ch%u %g %g %g, %g %g %g", Number(channel), p.x, p.y, p.z, v.x, v.y, v.z);
    KIT_FAIL_CHECK();
    // The position does not reach the mixer, so it changes the log but not the capture.
    return ChannelOf(k, channel) ? kOk : kErrInvalidHandle;
}

SndKitResult ChannelSet3DMinMaxDistance(SndKitChannel* channel, float minimum, float maximum) {
    KIT_BEGIN("set3DMinMaxDistance");
    Log(k, "set3DMinMaxDistance ch%u %g %g", Number(channel), minimum, maximum);
    KIT_FAIL_CHECK();
    return ChannelOf(k, channel) ? kOk : kErrInvalidHandle;
}

SndKitResult ChannelStop(SndKitChannel* channel) {
    KIT_BEGIN("stop");
    Log(k, "stop ch%u", Number(channel));
    KIT_FAIL_CHECK();
    Channel* c = ChannelOf(k, channel);
    if (!c) return kErrInvalidHandle;
    // This is final for the handle: later calls on it fail, and playing the sound again gives a
    // new number.
    c->playing = false;
    return kOk;
}

} // namespace

// ---- Exports ---------------------------------------------------------------------------------

KIT_EXPORT SndKitResult SndKitGetCalls(uint32_t version, SndKitCalls* calls) {
    if (version != SND_KIT_VERSION || !calls) return kErrInvalidParam;
    // Built locally and copied at the end, so a refused version leaves the caller's table
    // untouched.
    SndKitCalls t{};
    t.size = sizeof t;
    t.systemCreate = &SystemCreate;
    t.systemRelease = &SystemRelease;
    t.getNumDrivers = &GetNumDrivers;
    t.getDriverInfo = &GetDriverInfo;
    t.getDriverCaps = &GetDriverCaps;
    t.setSoftwareChannels = &SetSoftwareChannels;
    t.setSpeakerMode = &SetSpeakerMode;
    t.setDSPBufferSize = &SetDSPBufferSize;
    t.setOutput = &SetOutput;
    t.init = &InitSystem;
    t.getHardwareChannels = &GetHardwareChannels;
    t.set3DSettings = &Set3DSettings;
    t.update = &Update;
    t.set3DListenerAttributes = &Set3DListenerAttributes;
    t.createSound = &CreateSound;
    t.playSound = &PlayOnChannel;
    t.soundRelease = &SoundRelease;
    t.soundLock = &SoundLock;
    t.soundUnlock = &SoundUnlock;
    t.channelGetPosition = &ChannelGetPosition;
    t.channelIsPlaying = &ChannelIsPlaying;
    t.channelSetLoopCount = &ChannelSetLoopCount;
    t.channelSetFrequency = &ChannelSetFrequency;
    t.channelSetPan = &ChannelSetPan;
    t.channelSet3DAttributes = &ChannelSet3DAttributes;
    t.channelSetVolume = &ChannelSetVolume;
    t.channelSet3DMinMaxDistance = &ChannelSet3DMinMaxDistance;
    t.channelSetPaused = &ChannelSetPaused;
    t.channelStop = &ChannelStop;
    *calls = t;
    return kOk;
}

KIT_EXPORT void KitStandInReset() {
    Kit& k = K();
    std::lock_guard<std::mutex> guard(k.lock);
    // Whether a system is live or initialised is left as it is, so a reset in the middle of a run
    // does not invalidate the system handle.
    DefaultDrivers(k);
    k.count2d = 32;
    k.count3d = 0;
    k.failures.clear();
    k.log.clear();
    k.capture.clear();
    // Cleared before any sound is deleted, since channels point to sounds. Old channel handles are
    // refused until new plays reach their numbers.
    k.channels.clear();
    std::vector<Sound*> live;
    // Sounds not yet released are kept, because the code under test may still hold their handles
    // and release them later.
    for (Sound* s : k.sounds) {
        if (s->released)
            delete s;
        else
            live.push_back(s);
    }
    k.sounds.swap(live);
    k.manual = true;
}

KIT_EXPORT void KitStandInSetDrivers(const KitStandInDriver* drivers, int32_t count) {
    Kit& k = K();
    std::lock_guard<std::mutex> guard(k.lock);
    // A count of zero or less empties the list, which lets a test run without any driver.
    k.drivers.assign(drivers, drivers + (count > 0 ? count : 0));
}

KIT_EXPORT void KitStandInSetHardwareChannels(int32_t count2d, int32_t count3d) {
    Kit& k = K();
    std::lock_guard<std::mutex> guard(k.lock);
    k.count2d = count2d;
    k.count3d = count3d;
}

KIT_EXPORT void KitStandInFail(const char* call, int32_t result) {
    Kit& k = K();
    std::lock_guard<std::mutex> guard(k.lock);
    // The failure repeats on each such call until it is set to 0 here or a reset clears it.
    if (result)
        k.failures[call] = result;
    else
        k.failures.erase(call);
}

KIT_EXPORT uint32_t KitStandInLog(char* text, uint32_t capacity) {
    Kit& k = K();
    std::lock_guard<std::mutex> guard(k.lock);
    if (capacity) std::snprintf(text, capacity, "%s", k.log.c_str());
    // The full length without the terminator, even when the text was cut. A call with capacity 0
    // therefore tells how large a buffer is needed: the result plus one.
    return uint32_t(k.log.size());
}

KIT_EXPORT void KitStandInMix(uint32_t frames) {
    Kit& k = K();
    std::lock_guard<std::mutex> guard(k.lock);
    // Works whether or not update mixes by time, and needs no live system.
    Mix(k, frames);
}

KIT_EXPORT uint32_t KitStandInCapture(const int16_t** samples) {
    Kit& k = K();
    std::lock_guard<std::mutex> guard(k.lock);
    // Points into the live buffer, so it holds only until the next mix or reset. The count
    // returned is in frames, half the number of samples.
    if (samples) *samples = k.capture.data();
    return uint32_t(k.capture.size() / 2);
}

KIT_EXPORT int32_t KitStandInSounds() {
    Kit& k = K();
    std::lock_guard<std::mutex> guard(k.lock);
    int32_t n = 0;
    // Counts sounds not yet released, so a test can check that the sound layer gave all of them
    // back.
    for (Sound* s : k.sounds) n += s->released ? 0 : 1;
    return n;
}

KIT_EXPORT int32_t KitStandInChannel(int32_t number, float* volume, float* pan, float* frequency, int32_t* playing) {
    Kit& k = K();
    std::lock_guard<std::mutex> guard(k.lock);
    // Ended channels can still be read, so a test sees their last values; 0 means that the number
    // was not given out since the last reset.
    if (number < 1 || size_t(number) > k.channels.size()) return 0;
    const Channel& c = k.channels[size_t(number) - 1];
    if (volume) *volume = c.volume;
    if (pan) *pan = c.pan;
    if (frequency) *frequency = c.frequency;
    if (playing) *playing = c.playing ? 1 : 0;
    return 1;
}
