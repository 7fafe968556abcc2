// SndSound (prefix Snd): playing sounds. A request names a sound file (a path or a packed file
// name of the archive) and describes how to play it; the caller gets an HSound handle (tag
// 'asnd') whose operations do nothing once the sound has gone. Sounds are queued by priority
// class; only the most important audible ones hold device voices (voice and category limits,
// nearest-first for looping positioned sounds), and envelopes drive volume, pitch and pan.
// Threads: main thread only.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Snd/SndEnvelope.h"

#include <cstdint>

// Play flags (SndPlayFlags): the request's, shared with the cache and the devices.
using SndPlayFlags = uint32_t;
enum : uint32_t {
    kSndPlayChannelMask = 0xF,     // volume channel 0..4; 0 takes the category's
    kSndPlayLoop = 0x10,
    kSndPlayUnique = 0x20,         // not when a sound of the same data exists
    kSndPlayNoHandle = 0x40,       // the request returns 0; not with kSndPlayLoop
    kSndPlayVolume = 0x80,         // volume offset given
    kSndPlayPan = 0x100,           // pan given; removes kSndPlay3d
    kSndPlayFrequency = 0x200,     // frequency ratio given
    kSndPlay3d = 0x400,
    kSndPlayMoving = 0x800,        // SndSetPosition is honoured
    kSndPlayRange = 0x1000,        // own range given
    kSndPlayBump = 0x2000,         // priority class 2
    kSndPlayTimed = 0x4000,        // loops for the description's duration
    kSndPlayFiltered = 0x10000,    // level analysis of the data
    kSndPlayCategory = 0x40000,    // category id given
    kSndPlayVolumeEnvelope = 0x80000,
    kSndPlayPitchEnvelope = 0x100000,
    kSndPlayPanEnvelope = 0x200000,
    kSndPlayCounted = 0x20000000,  // internal: counted in its category
    kSndPlayStreams = 0x40000000,  // internal: the data streams
    kSndPlayHandleless = 0x80000000, // internal: no handle
    kSndPlayCacheKeyMask = 0x700,  // pan, frequency, 3-D: part of the cached data's key
    kSndPlayEnvelopeMask = 0x390000,
};

// A request.
struct SndPlayDesc {
    SndPlayFlags flags = 0;
    int32_t volumeOffset = 0;    // mB, with kSndPlayVolume
    int32_t userVolume = 0;      // mB, SndSetVolume
    int32_t finalVolume = 0;     // mB, computed; the device's Play reads it
    float pan = 0.0f;
    float frequencyRatio = 1.0f;
    float range = 0.0f;          // inches
    uint32_t duration = 0;       // ms, with kSndPlayTimed
    Vector3 position{0.0f, 0.0f, 0.0f};
    uint32_t categoryId = 0;
    SndEnvelope<int32_t> volumeEnvelope;
    SndEnvelope<float> pitchEnvelope;
    SndEnvelope<float> panEnvelope;
};

enum class HSound : uintptr_t { None = 0 };

// ---- Playing --------------------------------------------------------------------------------
// Unpositioned; no flag of 0xF0001F80.
HSound SndPlay(const wchar_t* name, SndPlayFlags flags);
// Positioned with an own range (0: the default range); no flag of 0xF0000380.
HSound SndPlay3d(const wchar_t* name, SndPlayFlags flags, const Vector3& position, float range);
HSound SndPlayEx(const wchar_t* name, const SndPlayDesc& desc);

// ---- Handle operations (nothing once the sound has gone) ------------------------------------
uint32_t SndIsPlaying(HSound sound);
uint32_t SndSetPosition(HSound sound, const Vector3& position); // 1 while the sound exists
void SndSetVolume(HSound sound, float level);                    // 0..1
void SndStop(HSound sound, uint32_t fadeMs);                     // the handle stays open
float SndGetLevel(HSound sound);
void SndSetScriptArgs(HSound sound, uint32_t a, uint32_t b);
void SndDetach(HSound sound);
// Closes the handle: a looping or script sound stops at once, a one-shot plays out.
void HandleClose(HSound sound);
// SndStop for the other modules: stops the sound over the fade; the owner then closes the
// handle.
void SndRelease(HSound sound, uint32_t fadeMs);

// The final volume of a description in mB: its channel's attenuation, volume offset, user
// volume and its category's volume (silence while the application is inactive without global
// focus), within [-10000, 0].
int32_t SndComputeFinalVolume(const SndPlayDesc& desc);

// ---- The whole layer --------------------------------------------------------------------------
// Fades out every voice and the music over fadeMs (at least 1), then destroys every sound.
void SndStopAll(uint32_t fadeMs);
void SndReapOneShots();
void SndRunScripts();
void SndSelectVoices();
void SndAdvanceEnvelopes();
void SndApplySoundEax();
void SndReapplyVolumes();
void SndFadeOutVoices(uint32_t fadeMs);
void SndDestroyAll();
void SndStopScriptsAndDestroy(); // SndResetScriptSounds, then SndDestroyOtherSounds
void SndResetScriptSounds();      // every script sound back to its start (they stay)
void SndDestroyOtherSounds();     // every sound that is not a script sound
uint32_t SndCountVoices();  // sounds in the playing queue that are not streams
uint32_t SndCountStreams(); // streaming voices
uint32_t SndCountScripts(); // sounds in the script timer queue
