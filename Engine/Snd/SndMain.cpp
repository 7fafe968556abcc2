// The front of the sound layer: start, device choice, settings, re-initialisation, stop, the
// per-frame update, the listener and the voice headroom (see SndApi.h).
#include "Engine/Snd/SndApi.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Engine/Snd/Artistry.h"
#include "Engine/Snd/SndCategory.h"
#include "Engine/Snd/SndClock.h"
#include "Engine/Snd/SndDevice.h"
#include "Engine/Snd/SndLocal.h"
#include "Engine/Snd/SndParts.h"
#include "Engine/Snd/SndTest.h"
#include "Ed/EdError.h"
#include "Os/OsSystemInfo.h"

#include <cmath>

namespace {

// Keeps the sound layer's settings, clock and listener in one state record and drives the current
// device and the optional parts from it. SndInit picks and opens a device, then derives the output
// mode, the voice budget and a fresh listener; SndUpdate runs once a frame and calls the parts in
// a fixed order around the listener update. Changing hardware 3-D or stereo optimisation while
// sound runs goes through Reinitialise. A failed start, a failed restart or a fatal device error
// ends in SndShutdown, which leaves the null device current, and that is what "sound off" means
// here. Missing part entries are skipped.
constexpr char kSource[] = "SndMain.cpp";

// Quality rows 0..4.
const SndQualityPreset kPresets[5] = {
    {6, 80, 200, 100, 4, 1296.0f, 0.97029573f},
    {8, 60, 150, 50, 6, 900.0f, 0.97437006f},
    {10, 40, 100, 0, 8, 576.0f, 0.97814763f},
    {12, 30, 50, 0, 10, 324.0f, 0.98162717f},
    {14, 20, 25, 0, 12, 144.0f, 0.98480773f},
};
// Indexed by the quality level, so it needs one entry for each row of kPresets.
constexpr uint32_t kVoicesByQuality[5] = {28, 36, 44, 60, 92};
// A device with at least this many 2-D voices runs hardware 3-D in full.
constexpr uint32_t kHardware2dVoicesWanted = 28;
// The longest frame the layer's elapsed time reports.
constexpr uint32_t kMaxElapsedMs = 200;

// The 3-D settings of every start.
constexpr float kRolloff = 1.0f;
constexpr float kMinDistanceFactor = 0.3f;
constexpr float kMaxDistanceFactor = 100.0f;
constexpr float kDefaultRange = 1080.0f;

// The defaults have to agree with each other: preset is the row of quality 2, and the two squared
// distances are what StartListener's settings produce.
struct SndState {
    // Settings.
    uint32_t deviceType = kSndDeviceAuto;
    int32_t quality = 2;
    SndQualityPreset preset = kPresets[2];
    uint32_t voiceBudget = 32;
    uint32_t outputMode = kSndOutputSoftware;
    uint32_t appActive = 1;
    uint32_t hardware3d = 0;
    uint32_t eax = 0;
    uint32_t globalFocus = 0;
    uint32_t optimizeStereo = 0;
    HWND__* window = nullptr;

    // Clock.
    uint32_t now = 0;
    uint32_t lastFrame = 0;
    uint32_t elapsed = 0;
    // Without it the first frame would measure its elapsed time from 0 instead of from its own
    // clock reading.
    uint32_t frameStarted = 0; // the first SndUpdate has taken the clock

    // Listener.
    Vector3 listenerPosition{0.0f, 0.0f, 0.0f};
    Vector3 listenerForward{0.0f, 1.0f, 0.0f};
    // Set when a caller gives a listener or a fresh one is started, and cleared once it is sent.
    // listenerDue says that it is time to send; devices other than the audio kit's need both
    // flags.
    uint32_t listenerSet = 0;
    uint32_t listenerDue = 0;
    uint32_t lastListenerUpdate = 0;
    float maxDistanceFactorSq = kMaxDistanceFactor * kMaxDistanceFactor;
    float audibleRadiusSq = (kMaxDistanceFactor * kDefaultRange) * (kMaxDistanceFactor * kDefaultRange);

    // Smoothed fraction of the voice budget that is free, 0 to 1.
    float headroom = 1.0f;
};

SndState s;

uint32_t Flag(uint32_t on) {
    return on ? 1u : 0u;
}

// The device a start by type picks; null when that device is not in the program.
ISndDevice* ChooseDevice() {
    switch (s.deviceType) {
    case kSndDeviceFmod: return SndGetFmodDevice();
    case kSndDeviceDsound: return SndGetDsDevice();
    case kSndDeviceMute: return SndGetMuteDevice();
    case kSndDeviceNone: return SndGetNullDevice();
    // Automatic choice goes by the output mode as it stands before this start: software takes the
    // kit device, and both hardware modes take DirectSound.
    default: return s.outputMode == kSndOutputSoftware ? SndGetFmodDevice() : SndGetDsDevice();
    }
}

// Tells the current device the optimise-stereo setting and initialises it.
bool InitCurrent() {
    ISndDevice* device = SndGetDevice();
    // The setting is passed on before Init, so it is already in place when the device opens. This
    // is the one place that tells the device, which is why a change of the setting needs a
    // restart.
    device->SetOptimizeStereo(s.optimizeStereo);
    return device->Init() != 0;
}

// Run at start and before every re-initialisation.
void ComputeOutputMode() {
    if (s.hardware3d) {
        // The count comes from the current device: 28 voices give full hardware output, 27 the
        // reduced mode.
        s.outputMode = SndGetDevice()->GetHardware2dVoices() >= kHardware2dVoicesWanted ? kSndOutputHardware
                                                                                          : kSndOutputFewHardware;
    } else {
        s.outputMode = kSndOutputSoftware;
        // Software output drops EAX, so turning hardware 3-D off also clears the EAX setting and
        // switches the environment off.
        SndSetEax(0);
    }
}

void ComputeVoiceBudget() {
    // Quality has to be within 0..4 here; SndSetQuality clamps it. At quality 2 the limit is 44,
    // and full hardware output on a device with 32 3-D voices lowers it to 32. The reduced mode
    // gets 28 at every quality.
    uint32_t byQuality = kVoicesByQuality[s.quality];
    switch (s.outputMode) {
    case kSndOutputHardware: {
        uint32_t voices3d = SndGetDevice()->GetHardware3dVoices();
        s.voiceBudget = voices3d < byQuality ? voices3d : byQuality;
        break;
    }
    case kSndOutputFewHardware: s.voiceBudget = kVoicesByQuality[0]; break;
    default: s.voiceBudget = byQuality; break;
    }
}

// The 3-D settings and the listener of a fresh start.
void StartListener() {
    // Both listener flags are raised so that the next SndUpdate sends this listener whichever
    // device is current.
    SndSet3dSettings(kRolloff, kMinDistanceFactor, kMaxDistanceFactor, kDefaultRange);
    s.listenerPosition = {0.0f, 0.0f, 0.0f};
    s.listenerForward = {0.0f, 1.0f, 0.0f};
    s.listenerSet = 1;
    s.listenerDue = 1;
}

// Restarts the running output on the device the settings now call for. Handles, variables,
// settings and script sounds stay; every other sound goes.
void Reinitialise() {
    const SndPartTable& parts = SndParts();
    ISndDevice* device = SndGetDevice();
    // Script sounds are reset and the others destroyed while the old device still exists. The
    // decode thread stops before the cached sound data is dropped, and the device is released
    // last, once its users are done.
    if (parts.soundsResetScripts) parts.soundsResetScripts();
    if (parts.soundsDestroyOthers) parts.soundsDestroyOthers();
    if (parts.musicStopAll) parts.musicStopAll();
    device->ClearError();
    if (parts.threadStop) parts.threadStop();
    if (parts.cacheDropSoundData) parts.cacheDropSoundData();
    device->Release();

    // Reads the output mode, so callers have to run ComputeOutputMode before they restart. An
    // explicit DirectSound type overrides software output.
    ISndDevice* next = (s.deviceType != kSndDeviceDsound && s.outputMode == kSndOutputSoftware)
                           ? SndGetFmodDevice()
                           : SndGetDsDevice();
    SndDeviceSetCurrent(next);
    if (!InitCurrent()) {
        LogPrintfA(LogProblem, "Sound failed to re-initialize");
        SndShutdown();
        return;
    }
    if (parts.threadStart && !parts.threadStart()) {
        LogPrintfA(LogProblem, "Sound decode thread failed to re-initialize");
        SndShutdown();
        return;
    }
    // Computed again because the new device may offer a different number of 3-D voices.
    ComputeVoiceBudget();
    StartListener();
}

} // namespace

// ---- Start and stop ---------------------------------------------------------------------

void SndSetDeviceType(uint32_t type) {
    // Only stored: a running device stays until the next start or re-initialisation.
    s.deviceType = type;
}

uint32_t SndGetDeviceType() {
    return s.deviceType;
}

void SndInit(uint32_t seed) {
    // A start while a device runs would leave that device's sounds and thread behind.
    if (!SndIsSoundOff()) return;
    const SndPartTable& parts = SndParts();
    s.now = SndClockRead();
    SndSetVariable(kSndVarStart, 0);
    // A seed of 0 asks for a random one; any other value is passed on as it is, which makes a run
    // repeatable.
    if (parts.scriptsSeed) parts.scriptsSeed(seed ? seed : RandomGet());
    if (parts.cacheSetBudget) parts.cacheSetBudget();
    SndResetChannelFades();

    // Sound was off on entry, so returning here leaves the null device current, with the clock,
    // script seed and cache budget already set up.
    if (s.deviceType == kSndDeviceNone) return;
    SndDeviceSetCurrent(ChooseDevice());
    if (!InitCurrent()) {
        LogPrintfA(LogProblem, "Sound failed to init");
        SndShutdown();
        return;
    }
    ISndDevice* device = SndGetDevice();
    if (parts.threadStart && !parts.threadStart()) {
        LogPrintfA(LogProblem, "Sound decode thread failed to init");
        SndShutdown();
        return;
    }
    // Runs after the device is initialised because the mode and the budget are based on its voice
    // counts. The mode comes first, since the budget depends on it.
    ComputeOutputMode();
    ComputeVoiceBudget();
    StartListener();

    uint32_t eaxLevel = device->GetEaxLevel();
    uint32_t voices3d = device->GetHardware3dVoices();
    uint32_t voices2d = device->GetHardware2dVoices();
    const char* vendor = device->GetVendorName();
    const char* name = device->GetDeviceName();
    // Either name may be null, and an empty string is reported in its place.
    OsSystemInfoSetSound(name ? name : "", vendor ? vendor : "", voices2d, voices3d, eaxLevel);

    SndSetVariable(kSndVarMusicState, 0);
    SndSetVariable(kSndVarMusicTheme, 0);
    SndSetVariable(kSndVarMusicMap, 0);
}

void SndShutdown() {
    // Also used to clean up after a start or restart that failed halfway. Sounds and music go
    // before the decode thread stops, the thread before the cache is released, and the cache
    // before the device. The variable pool is freed last, after the variables that use its nodes.
    const SndPartTable& parts = SndParts();
    SndFreeCallbacks();
    SndFreeVariables();
    if (parts.soundsDestroyAll) parts.soundsDestroyAll();
    // Destroying the music is preferred; stopping it is the fallback when that entry is not filled
    // in.
    if (parts.musicDestroyAll)
        parts.musicDestroyAll();
    else if (parts.musicStopAll)
        parts.musicStopAll();
    ISndDevice* device = SndGetDevice();
    device->ClearError();
    if (parts.threadStop) parts.threadStop();
    if (parts.cacheRelease) parts.cacheRelease();
    device->Release();
    if (parts.environmentsShutdown) parts.environmentsShutdown();
    SndDestroyCategories();
    SndDeviceSetCurrent(nullptr);
    SndFreeVariablePool();
}

void SndSetWindow(HWND__* window) {
    s.window = window;
}

HWND__* SndGetWindow() {
    return s.window;
}

// ---- Settings -------------------------------------------------------------------------------

void SndSetQuality(int32_t level) {
    if (level == s.quality) return;
    // Out-of-range levels are pulled to the ends: -3 becomes 0 and 7 becomes 4, which keeps both
    // quality tables in bounds.
    if (level < 1) level = 0;
    if (level > 3) level = 4;
    s.quality = level;
    s.preset = kPresets[level];
    // Quality changes only the preset and the budget, so the device keeps running.
    ComputeVoiceBudget();
}

int32_t SndGetQuality() {
    return s.quality;
}

void SndSetHardware3d(uint32_t on) {
    uint32_t old = s.hardware3d;
    s.hardware3d = Flag(on);
    // The mode is settled before the restart, which uses it to pick the device. With sound off the
    // setting is only stored, and an unchanged setting does not restart anything.
    ComputeOutputMode();
    if (!SndIsSoundOff() && old != s.hardware3d) Reinitialise();
}

uint32_t SndGetHardware3d() {
    return s.hardware3d;
}

void SndSetEax(uint32_t on) {
    s.eax = Flag(on);
    // Turning EAX off silences the environment at once. Turning it on only stores the flag here.
    if (!on) {
        const SndPartTable& parts = SndParts();
        if (parts.environmentsOff) parts.environmentsOff();
    }
}

uint32_t SndGetEax() {
    return s.eax;
}

void SndSetGlobalFocus(uint32_t on) {
    s.globalFocus = Flag(on);
}

uint32_t SndGetGlobalFocus() {
    return s.globalFocus;
}

void SndSetOptimizeStereo(uint32_t on) {
    uint32_t old = s.optimizeStereo;
    s.optimizeStereo = Flag(on);
    ComputeOutputMode();
    if (!SndIsSoundOff() && old != s.optimizeStereo) Reinitialise();
}

uint32_t SndGetOptimizeStereo() {
    return s.optimizeStereo;
}

void SndSetAppActive(uint32_t active) {
    // Stored before the volumes are reapplied, so code that asks SndGetAppActive during those
    // calls gets the new state.
    s.appActive = Flag(active);
    const SndPartTable& parts = SndParts();
    if (parts.soundsReapplyVolumes) parts.soundsReapplyVolumes();
    if (parts.musicOnChannel) parts.musicOnChannel(kSndChannelMusic);
}

uint32_t SndGetAppActive() {
    return s.appActive;
}

void SndSetDefaults() {
    SndSetGlobalFocus(0);
    // This call and the stereo one below each restart a running device if their setting changes,
    // so one reset can cause two restarts.
    SndSetHardware3d(0);
    SndSetEax(0);
    SndSetQuality(2);
    SndSetOptimizeStereo(0);
    for (uint32_t channel = 0; channel < kSndChannelCount; ++channel) SndSetChannelVolume(channel, 0.8f);
}

// ---- Device queries ---------------------------------------------------------------------------

uint32_t SndHasHardware3dVoices() {
    // The smallest count that qualifies is 16.
    return SndGetDevice()->GetHardware3dVoices() > 15 ? 1u : 0u;
}

uint32_t SndIsEaxSupported() {
    return SndGetDevice()->GetEaxLevel() != 0 ? 1u : 0u;
}

uint32_t SndGetSpeakerMode() {
    return SndGetDevice()->GetSpeakerMode();
}

uint32_t SndGetPluginStatus() {
    return SndPluginGetStatus();
}

uint32_t SndIsSoundOff() {
    // True before the first start, after a shutdown and whenever the null device was chosen.
    return SndGetDevice() == SndGetNullDevice() ? 1u : 0u;
}

uint32_t SndGetOutputMode() {
    return s.outputMode;
}

uint32_t SndGetVoiceBudget() {
    return s.voiceBudget;
}

void SndLoadEnvironments(const wchar_t* name) {
    const SndPartTable& parts = SndParts();
    if (parts.environmentsLoad) parts.environmentsLoad(name);
}

uint32_t SndGetStats(uint32_t kind) {
    const SndPartTable& parts = SndParts();
    // Kinds without a case, 3 among them, report 0, as does a kind whose part is not filled in.
    switch (kind) {
    case 0: return parts.soundsVoicesInUse ? parts.soundsVoicesInUse() : 0;
    case 1: return parts.soundsStreamVoices ? parts.soundsStreamVoices() : 0;
    case 2: return parts.soundsScriptQueue ? parts.soundsScriptQueue() : 0;
    case 4: return parts.threadWholeTasks ? parts.threadWholeTasks() : 0;
    default: return 0;
    }
}

// ---- Per-frame update -------------------------------------------------------------------------

namespace {

// Follows the free-voice fraction when it is more than 0.1 away: up by at most 0.03 a second,
// down by at most 0.5 a second. A budget of 0 leaves no free voice.
void SmoothHeadroom() {
    const SndPartTable& parts = SndParts();
    float inUse = float(parts.soundsVoicesInUse ? parts.soundsVoicesInUse() : 0);
    // With a budget of 44 and 11 voices in use the load is 0.25 and the target 0.75.
    float load = s.voiceBudget ? inUse / float(s.voiceBudget) : 1.0f;
    if (load < 0.0f) load = 0.0f;
    if (load > 1.0f) load = 1.0f;
    float target = 1.0f - load;
    float seconds = float(s.elapsed) * 0.001f;
    if (target > s.headroom + 0.1f) {
        float gap = target - s.headroom;
        // The gap is above 0.1 in this branch, so the rise runs at the full 0.03 a second: a 100
        // ms frame adds 0.003.
        s.headroom += seconds * (gap < 0.03f ? gap : 0.03f);
    } else if (target < s.headroom - 0.1f) {
        float gap = s.headroom - target;
        // Falling is much quicker, so a sudden crowd of voices shows up soon. From 1.0 towards
        // 0.75 the gap is 0.25, and a 100 ms frame takes off 0.025.
        s.headroom -= seconds * (gap < 0.5f ? gap : 0.5f);
    }
    if (s.headroom < 0.0f) s.headroom = 0.0f;
    if (s.headroom > 1.0f) s.headroom = 1.0f;
}

} // namespace

void SndUpdate() {
    const SndPartTable& parts = SndParts();
    uint32_t now = SndClockRead();
    if (!s.frameStarted) {
        s.frameStarted = 1;
        s.lastFrame = now;
    }
    s.now = now;
    // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFF0 to 0x10
    // is 32 ms.
    s.elapsed = now - s.lastFrame;
    // Time beyond the cap is dropped, not carried over, because lastFrame still moves to the real
    // clock at the end.
    if (s.elapsed >= kMaxElapsedMs) s.elapsed = kMaxElapsedMs;

    if (parts.threadReap) parts.threadReap();
    if (parts.soundsReapOneShots) parts.soundsReapOneShots();
    if (parts.cacheAdvance) parts.cacheAdvance();
    if (parts.soundsRunScriptSteps) parts.soundsRunScriptSteps();

    uint32_t sinceListener = s.now - s.lastListenerUpdate;
    if (s.outputMode == kSndOutputSoftware) {
        // At quality 2 and above, a request made before the interval is over stays pending and is
        // served this frame if a listener is set.
        if (sinceListener >= s.preset.listenerSoftware)
            s.listenerDue = 1;
        else if (s.quality <= 1)
            s.listenerDue = 0; // requests since the last update are dropped
    } else if (sinceListener >= s.preset.listenerHardware) {
        s.listenerDue = 1;
    }
    ISndDevice* device = SndGetDevice();
    ISndDevice* fmod = SndGetFmodDevice();
    // The kit device gets the listener each frame, whatever the flags say. Other devices wait
    // until an update is due and a listener has been given since the last one.
    if ((fmod && device == fmod) || (s.listenerDue && s.listenerSet)) {
        // The listener goes first, so the environment blend and the voice selection that follow
        // work with its new place.
        device->SetListener(s.listenerPosition, s.listenerForward);
        if (parts.environmentsUpdate) parts.environmentsUpdate();
        if (parts.soundsSelectVoices) parts.soundsSelectVoices();
        s.listenerDue = 0;
        s.listenerSet = 0;
        s.lastListenerUpdate = s.now;
    }

    if (parts.soundsAdvanceEnvelopes) parts.soundsAdvanceEnvelopes();
    if (parts.soundsApplyEax) parts.soundsApplyEax();
    if (parts.musicUpdate) parts.musicUpdate();
    SndUpdateChannels();
    if (parts.cacheEvict) parts.cacheEvict();
    // Runs after voice selection, so it measures the voices in use as this frame left them.
    SmoothHeadroom();
    SndUpdateCategoryLimits();
    // Fetched again so that the update goes to whichever device is current by now.
    device = SndGetDevice();
    device->Update();
    if (device->HasFatalError()) {
        LogPrintfA(LogProblem, "A serious sound error occurred, turning off sound.");
        // The null device is current afterwards, so later frames keep running without output.
        SndShutdown();
    }
    s.lastFrame = now;
}

void SndSetListener(const Vector3& position, const Vector3& forward) {
    // Raised even when the move is too small to store; the next update then sends the stored
    // position again.
    s.listenerSet = 1;
    float dx = s.listenerPosition.x - position.x;
    float dy = s.listenerPosition.y - position.y;
    float dz = s.listenerPosition.z - position.z;
    float distSq = dx * dx + dy * dy + dz * dz;
    // Small moves are measured from the last stored position, so they add up; a turn near
    // 180 degrees is not a turn (the dot product's absolute value is compared).
    bool store = distSq > s.preset.moveThresholdSq;
    // A turn is tested only when the move was too small. With a squared threshold of 576, a move
    // of 24 units is not stored and one of 25 is, since 625 is above it.
    if (!store) {
        float dot = s.listenerForward.x * forward.x + s.listenerForward.y * forward.y +
                    s.listenerForward.z * forward.z;
        // The threshold is a cosine, so both forward vectors should have unit length. A quarter
        // turn gives a dot product of 0 and is stored.
        store = std::fabs(dot) < s.preset.turnThreshold;
    }
    if (store) {
        s.listenerPosition = position;
        s.listenerForward = forward;
    }
}

void SndSet3dSettings(float rolloff, float minFactor, float maxFactor, float defaultRange) {
    ED_ASSERT(rolloff >= 0.0f && rolloff <= 10.0f, kSource, 1394);
    // Kept squared so that they can be compared with squared distances without a root. The
    // starting values, factor 100 and range 1080, give a radius of 108000.
    s.maxDistanceFactorSq = maxFactor * maxFactor;
    float radius = maxFactor * defaultRange;
    s.audibleRadiusSq = radius * radius;
    s.listenerDue = 1;
    SndGetDevice()->Set3dSettings(rolloff, minFactor, maxFactor, defaultRange);
}

void SndMarkListenerDue() {
    // A request, not an immediate update. In software output at quality 0 or 1, SndUpdate drops it
    // when the preset's interval has not passed yet.
    s.listenerDue = 1;
}

uint32_t SndGetTime() {
    // The clock as read at the start of the frame or by SndInit, so all callers within one frame
    // see the same time.
    return s.now;
}

float SndGetTimeSeconds() {
    // A float holds whole milliseconds exactly up to 16777216, about 4.7 hours; beyond that the
    // result gets coarser.
    return float(s.now) * 0.001f;
}

uint32_t SndGetElapsed() {
    return s.elapsed;
}

float SndGetElapsedSeconds() {
    return float(s.elapsed) * 0.001f;
}

const Vector3* SndGetListenerPosition() {
    // Points into the live state, so the value behind it changes when SndSetListener stores a new
    // position.
    return &s.listenerPosition;
}

const Vector3* SndGetListenerForward() {
    return &s.listenerForward;
}

float SndGetAudibleRadiusSq() {
    return s.audibleRadiusSq;
}

float SndGetMaxDistanceFactorSq() {
    return s.maxDistanceFactorSq;
}

float SndGetVoiceHeadroom() {
    return s.headroom;
}

const SndQualityPreset* SndGetPreset() {
    // The pointer stays the same while its contents change with the quality.
    return &s.preset;
}

uint32_t SndGetMaxDecodes() {
    return s.preset.maxDecodes;
}

uint32_t SndGetDecodeSteps() {
    return s.preset.decodeSteps;
}

uint32_t SndGetChannelInterval() {
    return s.preset.channelInterval;
}

float SndGetMoveThresholdSq() {
    return s.preset.moveThresholdSq;
}

// ---- Names other parts of the client call -------------------------------------------------------

void SndSetOutputMode(uint32_t type) {
    // Sets the device type, not the mode that SndGetOutputMode returns.
    SndSetDeviceType(type);
}

uint32_t SndGetOutputKind() {
    // Returns the device's speaker mode, which is unrelated to SndGetOutputMode.
    return SndGetSpeakerMode();
}

uint32_t SndHas3dVoices() {
    return SndHasHardware3dVoices();
}

uint32_t SndHasEax() {
    return SndIsEaxSupported();
}

void SndResetDefaults() {
    SndSetDefaults();
}

void SndSet3dDefaults(float rolloff, float minFactor, float maxFactor, float defaultRange) {
    SndSet3dSettings(rolloff, minFactor, maxFactor, defaultRange);
}

// ---- Tests ---------------------------------------------------------------------------------------

void SndMainResetState() {
    // Puts back the defaults without touching the device, so a running one has to be shut down
    // first, as SndTestReset does.
    s = SndState();
}

void SndTestReset() {
    SndShutdown();
    SndMainResetState();
    SndUtilityResetState();
    SndCategoriesResetState();
    SndEnvironmentResetState();
}

void SndTestSetHeadroom(float headroom) {
    // Stored unclamped; the next SndUpdate moves on from this value and brings it into 0..1.
    s.headroom = headroom;
}
