// SndTest: hooks of the sound layer that only tests use.
//
// Call them from the test's main thread while no sound thread runs.
#pragma once

#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndCategory.h"
#include "Engine/Snd/SndEnv.h"
#include "Engine/Snd/SndMusic.h"
#include "Engine/Snd/SndScript.h"

#include <cstdint>

class ISndDevice;
struct SndPartTable;

// Replaces the sound layer's clock source; nullptr puts the process clock back.
using SndTestClockFn = uint32_t (*)();
void SndTestSetClock(SndTestClockFn clock);

// Puts a table of the later parts' entry points in place (Engine/Snd/SndParts.h); nullptr
// puts the module's own back. The table must outlive its use.
void SndTestSetParts(const SndPartTable* parts);

// Stands devices in for the FMOD Ex and DirectSound devices (nullptr: the program's own).
void SndTestSetDevices(ISndDevice* fmod, ISndDevice* dsound);

// The full path of the kit library the kit device loads (nullptr: the one beside the
// executable). Unloads a library loaded before, so the next Init loads afresh.
void SndTestSetKitPath(const wchar_t* path);
// The kit device's state back as the program starts (the library stays loaded): EAX levels,
// 3-D settings, the flag of the crash-report section.
void SndTestResetKitDevice();

// Stands in for what the environments read of a zone's sound (owner: the link's owner): the
// environment index and the weight 0..1. nullptr puts the sounds' own back.
struct SndZoneReader {
    uint32_t (*environment)(void* owner);
    float (*weight)(void* owner);
};
void SndTestSetZoneReader(const SndZoneReader* reader);

// Wraps the IDirectSound8 the DirectSound device creates (the argument and result are
// IDirectSound8 pointers; the wrapper takes over the reference). nullptr: no wrap.
using SndTestDsWrapFn = void* (*)(void* directSound);
void SndTestSetDsWrap(SndTestDsWrapFn wrap);
// Stands in for the file version calls the DirectSound device reads its driver's version
// information with, in their narrow and wide forms (results as the system's calls give them);
// nullptr puts the system's back. Either way the next Init writes the device information again.
struct SndTestDsVersionCalls {
    uint32_t (*sizeA)(const char* path);
    uint32_t (*sizeW)(const wchar_t* path);
    int (*infoA)(const char* path, uint32_t size, void* block);
    int (*infoW)(const wchar_t* path, uint32_t size, void* block);
    int (*queryA)(const void* block, const char* key, void** value, uint32_t* length);
    int (*queryW)(const void* block, const wchar_t* key, void** value, uint32_t* length);
};
void SndTestSetDsVersionCalls(const SndTestDsVersionCalls* calls);
// The DirectSound device's settings back as the program starts (the library and the flag of
// the crash-report section stay).
void SndTestResetDsDevice();

// Stops the layer (SndShutdown) and puts its front back as the program starts: settings,
// clock and listener state, headroom, volume channels, variables, callbacks and categories.
// The clock source, the parts table and the stand-in devices stay as they are.
void SndTestReset();

// Sets the smoothed voice headroom (0..1) that the categories read.
void SndTestSetHeadroom(float headroom);

// The mute device's scratch block capacity in bytes and its count of live buffers.
uint32_t SndTestMuteScratchCapacity();
uint32_t SndTestMuteBufferCount();

// The MP3 decoder's stage values of one granule, handed to a test's hook after the transform
// (decode thread; the hook must not decode).
struct Mp3Context;
struct Mp3TestStage {
    uint32_t granule;
    uint32_t channels;
    uint32_t subbands;               // subbands transformed (the rest gave their overlap)
    float requantised[2][576];       // before the stereo stage, in stream order
    float processed[2][576];         // after stereo and regrouping, before alias reduction
    float aliased[2][576];           // after alias reduction
    float subbandSamples[2][18][32]; // transform output per time slot and subband
};
using Mp3TestStageHook = void (*)(const Mp3Context* ctx, const Mp3TestStage* stage);
void Mp3TestSetStageHook(Mp3TestStageHook hook);

// The physical memory in MiB that the cache's budget is set from (0: the machine's).
void SndTestSetPhysicalMemory(uint32_t mb);
// A cache budget in bytes in place of the one from the memory (0: from the memory).
void SndTestSetCacheBudget(uint32_t bytes);
// With manual on, the decode thread's start makes no thread: the test runs the service passes
// itself (SndTestDecodePass returns the wait the thread would sleep, 0xFFFFFFFF for none).
void SndTestSetDecodeManual(bool manual);
uint32_t SndTestDecodePass();
// Tasks in the decode thread's pending and done lists; the result is their sum.
uint32_t SndTestDecodeTasks(uint32_t* pending, uint32_t* done);

// The most sound-script contexts that may run at once (0: the program's own limit), and the
// count running now.
void SndTestSetScriptLimit(uint32_t limit);
uint32_t SndTestScriptContexts();

// The device type SndSetDeviceType chose, the voice budget, the listener's facing and the
// quality preset in force.
uint32_t SndGetDeviceType();
uint32_t SndGetVoiceBudget();
const Vector3* SndGetListenerForward();
const SndQualityPreset* SndGetPreset();

// The id of a wide name (converted to the ANSI code page).
SndCategoryId SndCategoryIdFromName(const wchar_t* name);
// What the category of the id holds; 0 when there is none.
uint32_t SndGetCategoryInfo(SndCategoryId id, SndCategoryInfo* info);

// The last environment blended or switched off (all zero before the first).
const SndEnvironment* SndGetCurrentEnvironment();
// The per-field defaults, minima and maxima.
const SndEnvironment* SndGetEnvironmentDefaults();
const SndEnvironment* SndGetEnvironmentMinimum();
const SndEnvironment* SndGetEnvironmentMaximum();
// Sounds in the environments' zone list.
uint32_t SndEnvironmentZoneCount();
// The occlusion fader's current value in millibels.
int32_t SndGetOcclusionFader();
// Line-of-sight tests made since the frame began.
uint32_t SndGetOcclusionTests();

// The six-word argument block handed to the music plug-in's start.
const uint32_t* SndMusicGetPluginArgs();
// Tracks in the queue, and the front track's state (0 open .. 4 done; 0xFFFFFFFF without one).
uint32_t SndMusicCount();
uint32_t SndMusicFrontState();
// The front track's fade-out time in ms (0 without a front track).
uint32_t SndMusicFrontFadeMs();
// The track's name, or null once the handle has no track.
const wchar_t* SndMusicGetName(HMusic music);

// A sound-script context's state.
struct SndScriptState {
    uint32_t pc; // 0xFFFFFFFF once ended
    uint32_t depth;
    int32_t stack[32];
    int32_t locals[32];
    uint32_t flags; // the description's flags
    uint32_t startFlags;
    int32_t volumeOffset;
    float pan, frequencyRatio, range;
    uint32_t duration;
    uint32_t categoryId;
    uint32_t components; // component sounds
    uint32_t hasMusic;
    uint32_t envelopePoints[3]; // volume, pitch, pan
};
void SndScriptGetState(HSndScriptContext context, SndScriptState* out);
// A script code's bytes (with the end byte added), its strings and its folder.
uint32_t SndScriptCodeSize(HSndScriptCode code);
uint32_t SndScriptStringCount(HSndScriptCode code);
const wchar_t* SndScriptString(HSndScriptCode code, uint32_t index); // null past the table
const wchar_t* SndScriptFolder(HSndScriptCode code);

// One Huffman pair of table t at the reservoir position: false when the walk met a missing
// child or ran past the tree's depth (the pair is then 0, 0).
bool Mp3DecodePair(Mp3Context* ctx, uint32_t t, int* x, int* y);
