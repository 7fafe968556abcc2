// SndApi: the front of the sound layer (prefix Snd): start and stop, the choice of the output
// device, the settings and quality presets, the per-frame update with the listener and the
// smoothed voice headroom, the five volume channels with their fades, the sound variables and
// the sound callbacks, and the names other parts of the client call.
//
// Volumes inside the layer are millibels in [-10000, 0]; callers give levels 0..1, which
// become 2000 x log10(level) truncated toward zero, any level below 0.01 giving -10000.
// Times are the sound clock's milliseconds (Engine/Snd/SndClock.h), read at SndInit and at
// the start of each SndUpdate.
//
// Threads: main thread only, no lock (the state is one module record). The decode thread
// reaches only the current device (SndGetDevice, Engine/Snd/SndDevice.h) and the clock.
// Programming errors (a channel above 4, a level outside 0..1 where asserted, a rolloff
// outside 0..10, a null callback) end in the assertion routine under "SndMain.cpp" or
// "SndUtility".
#pragma once

#include "Base/rtl/RtlMath.h"

#include <cstdint>

struct HWND__;

// Device types (SndSetDeviceType).
enum SndDeviceType : uint32_t {
    kSndDeviceAuto = 0,  // the FMOD Ex device in software mixing, else the DirectSound device
    kSndDeviceFmod = 1,
    kSndDeviceDsound = 2,
    kSndDeviceMute = 3,
    kSndDeviceNone = 4,  // the null device: no start at all
};

// Output modes.
enum SndOutputMode : uint32_t {
    kSndOutputHardware = 0,    // hardware 3-D with enough hardware voices
    kSndOutputFewHardware = 1, // hardware 3-D with few hardware voices
    kSndOutputSoftware = 2,    // software mixing
};

// Volume channels.
enum SndVolumeChannel : uint32_t {
    kSndChannelBackground = 0,
    kSndChannelEffect = 1,
    kSndChannelUi = 2,
    kSndChannelMusic = 3,
    kSndChannelDialog = 4,
    kSndChannelCount = 5,
};

// One row of the quality presets.
struct SndQualityPreset {
    uint32_t maxDecodes;         // decodes in flight at once
    uint32_t channelInterval;    // ms between channel (fade) updates
    uint32_t listenerSoftware;   // ms between listener updates in software mixing
    uint32_t listenerHardware;   // ms between listener updates in the hardware modes
    uint32_t decodeSteps;        // decode steps per pass
    float moveThresholdSq;       // inches^2 the listener must move
    float turnThreshold;         // cosine of the angle the listener must turn
};
static_assert(sizeof(SndQualityPreset) == 28, "seven words");

// Keys of the sound variables that the code uses.
constexpr uint32_t kSndVarStart = 0x30001F5E;        // set to 0 at SndInit
constexpr uint32_t kSndVarOutputAsio = 0x30027BEA;   // FMOD Ex device: output over ASIO
constexpr uint32_t kSndVarOutputWinMm = 0x30311CD0;  // FMOD Ex device: multimedia wave output
constexpr uint32_t kSndVarFastBuffers = 0x636FFF0F;  // FMOD Ex device: short mixing buffers
constexpr uint32_t kSndVarMusicState = 0x4DD95B92;
constexpr uint32_t kSndVarMusicTheme = 0x9735747C;
constexpr uint32_t kSndVarMusicMap = 0x9F0460BA;

// ---- Start and stop -------------------------------------------------------------------
// Called before SndInit.
void SndSetDeviceType(uint32_t type);
// Starts the layer on the chosen device; a seed of 0 takes one from RandomGet. A failure
// (logged) leaves the null device current.
void SndInit(uint32_t seed);
// Stops everything and makes the null device current. Safe at any time, twice included.
void SndShutdown();
// The main window the devices read at their initialisation (null at UI shutdown).
void SndSetWindow(HWND__* window);
HWND__* SndGetWindow();

// ---- Settings ---------------------------------------------------------------------------
void SndSetQuality(int32_t level); // stored as 0..4; takes effect without re-initialisation
int32_t SndGetQuality();
void SndSetHardware3d(uint32_t on); // re-initialises a running device when it changes
uint32_t SndGetHardware3d();
void SndSetEax(uint32_t on);
uint32_t SndGetEax();
void SndSetGlobalFocus(uint32_t on);
uint32_t SndGetGlobalFocus();
void SndSetOptimizeStereo(uint32_t on); // re-initialises a running device when it changes
uint32_t SndGetOptimizeStereo();
// Stores the flag and re-applies the volume of every playing sound and of the music.
void SndSetAppActive(uint32_t active);
uint32_t SndGetAppActive();
// Global focus 0, hardware 3-D 0, EAX 0, quality 2, optimise stereo 0, channels 0..4 at 0.8.
void SndSetDefaults();

// ---- Device queries ------------------------------------------------------------------------
uint32_t SndHasHardware3dVoices(); // more than 15 3-D voices
uint32_t SndIsEaxSupported();
uint32_t SndGetSpeakerMode();
uint32_t SndGetPluginStatus(); // the music plug-in's status word (Engine/Snd/Artistry.h)
uint32_t SndIsSoundOff();                 // 1 while the null device is current
uint32_t SndGetOutputMode();

// ---- Files loaded before SndInit ----------------------------------------------------------
// The sound categories file (Engine/Snd/SndCategory.h); 1 when a file was read.
uint32_t SndLoadCategories(const wchar_t* name);
// The EAX environments file, handed to the environments.
void SndLoadEnvironments(const wchar_t* name);

// Statistics: 0 voices in use that are not streams, 1 streaming voices, 2 sounds waiting in the
// script timer queue, 4 decode tasks of whole sounds in progress; anything else 0.
uint32_t SndGetStats(uint32_t kind);

// ---- Per-frame update and listener --------------------------------------------------------
void SndUpdate();
// Stores the listener when it moved or turned past the quality's thresholds.
void SndSetListener(const Vector3& position, const Vector3& forward);
// Rolloff 0..10 (asserted), distance factors and the default range in inches.
void SndSet3dSettings(float rolloff, float minFactor, float maxFactor, float defaultRange);
void SndMarkListenerDue();
uint32_t SndGetTime();
float SndGetTimeSeconds();
uint32_t SndGetElapsed(); // ms of the last frame, at most 200
float SndGetElapsedSeconds();
const Vector3* SndGetListenerPosition();
float SndGetAudibleRadiusSq();
float SndGetMaxDistanceFactorSq();
float SndGetVoiceHeadroom();
uint32_t SndGetMaxDecodes();
uint32_t SndGetDecodeSteps();
uint32_t SndGetChannelInterval();
float SndGetMoveThresholdSq();

// ---- Conversions ------------------------------------------------------------------------
int32_t SndLevelToMb(float level); // level 0..1 asserted
float SndMbToLevel(int32_t millibels);

// ---- Volume channels -------------------------------------------------------------------------
void SndSetChannelVolume(uint32_t channel, float level);
float SndGetChannelVolume(uint32_t channel);
void SndSetMasterVolume(float level);
float SndGetMasterVolume();
// Fades the channel's own fade level (master apart) to target over length ms.
void SndFadeChannel(uint32_t channel, uint32_t lengthMs, float target);
// The attenuation every sound of the channel gets: fade attenuation + user volume.
int32_t SndGetChannelAttenuation(uint32_t channel);
void SndResetChannelFades();
void SndUpdateChannels();

// ---- Sound variables ------------------------------------------------------------------------
void SndSetVariable(uint32_t key, uint32_t value);
uint32_t SndGetVariable(uint32_t key); // 0 when never set
void SndFreeVariables();

// ---- Sound callbacks ------------------------------------------------------------------------
using SndCallbackProc = void (*)(uint32_t argument);
// Adds an entry after any others of the key.
void SndRegisterCallback(SndCallbackProc proc, uint32_t key, uint32_t argument);
// Removes the first entry of the key.
void SndUnregisterCallback(uint32_t key);
// Calls the first entry of the key.
void SndInvokeCallback(uint32_t key);
void SndFreeCallbacks();

// ---- Names other parts of the client call -----------------------------------------------------
void SndSetOutputMode(uint32_t type);                     // SndSetDeviceType
void SndAddEventHook(SndCallbackProc proc, uint32_t key); // registered with argument 0
void SndRemoveEventHook(SndCallbackProc proc, uint32_t key);
uint32_t SndGetOutputKind(); // SndGetSpeakerMode
uint32_t SndHas3dVoices();   // SndHasHardware3dVoices
uint32_t SndHasEax();        // SndIsEaxSupported
void SndResetDefaults();     // SndSetDefaults
void SndSet3dDefaults(float rolloff, float minFactor, float maxFactor, float defaultRange); // SndSet3dSettings
void SndSetMapId(uint32_t mapId); // SndSetMusicMap (Engine/Snd/SndMusic.h)
