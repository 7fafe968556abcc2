/* SndKit: the calls, constants and records the sound layer uses of the outside audio kit that
 * mixes in software (the kit device, FModDev.cpp). The kit library exports one function,
 * SndKitGetCalls, which fills a table of entry points; nothing else of the kit is used.
 *
 * Every call returns a kit result (0 success). Objects are opaque: a system, its sounds and
 * its channels; a channel belongs to the kit and may end at any time (calls on an ended
 * channel fail). Plain C so that the kit and its stand-in can be built from it alone.
 * Threads: the kit's calls may come from any thread; the device serialises them. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library beside the executable. */
#define SND_KIT_LIBRARY L"HvAudioKit.dll"
#define SND_KIT_ENTRY "SndKitGetCalls"
#define SND_KIT_VERSION 1u

typedef struct SndKitSystem SndKitSystem;
typedef struct SndKitSound SndKitSound;
typedef struct SndKitChannel SndKitChannel;
typedef int32_t SndKitResult; /* 0: success */

typedef struct SndKitVector {
    float x, y, z;
} SndKitVector;

/* Sound modes. */
#define SND_KIT_LOOP_OFF 0x1u
#define SND_KIT_LOOP_NORMAL 0x2u
#define SND_KIT_2D 0x8u
#define SND_KIT_3D 0x10u
#define SND_KIT_SOFTWARE 0x40u
#define SND_KIT_OPENMEMORY 0x800u
#define SND_KIT_OPENRAW 0x1000u
#define SND_KIT_3D_WORLDRELATIVE 0x80000u

/* Driver capability bits. */
#define SND_KIT_CAPS_HARDWARE_EMULATED 0x2u
#define SND_KIT_CAPS_REVERB_EAX2 0x100u
#define SND_KIT_CAPS_REVERB_EAX3 0x200u
#define SND_KIT_CAPS_REVERB_EAX4 0x400u

/* Speaker modes. */
#define SND_KIT_SPEAKERMODE_STEREO 2
#define SND_KIT_SPEAKERMODE_QUAD 3
#define SND_KIT_SPEAKERMODE_SURROUND 4
#define SND_KIT_SPEAKERMODE_5POINT1 5
#define SND_KIT_SPEAKERMODE_7POINT1 6

/* Output types. */
#define SND_KIT_OUTPUT_WINMM 7
#define SND_KIT_OUTPUT_ASIO 10

#define SND_KIT_INIT_NORMAL 0u
#define SND_KIT_CHANNEL_FREE (-1)
#define SND_KIT_TIMEUNIT_PCMBYTES 4u
#define SND_KIT_FORMAT_PCM16 2

/* Extended information of a sound created from memory: 108 bytes, all but these zero. */
typedef struct SndKitCreateInfo {
    int32_t size; /* 108 */
    uint32_t length;
    int32_t channels;
    int32_t frequency;
    int32_t format;
    uint32_t reserved[22];
} SndKitCreateInfo;

typedef struct SndKitCalls {
    uint32_t size; /* of this table */

    /* The system. */
    SndKitResult (*systemCreate)(SndKitSystem** system);
    SndKitResult (*systemRelease)(SndKitSystem* system);
    SndKitResult (*getNumDrivers)(SndKitSystem* system, int32_t* count);
    SndKitResult (*getDriverInfo)(SndKitSystem* system, int32_t driver, char* name, int32_t nameLength, void* guid);
    SndKitResult (*getDriverCaps)(SndKitSystem* system, int32_t driver, uint32_t* caps, int32_t* minFrequency,
                                  int32_t* maxFrequency, int32_t* speakerMode);
    SndKitResult (*setSoftwareChannels)(SndKitSystem* system, int32_t count);
    SndKitResult (*setSpeakerMode)(SndKitSystem* system, int32_t mode);
    SndKitResult (*setDSPBufferSize)(SndKitSystem* system, uint32_t length, int32_t count);
    SndKitResult (*setOutput)(SndKitSystem* system, int32_t output);
    SndKitResult (*init)(SndKitSystem* system, int32_t channels, uint32_t flags, void* extra);
    SndKitResult (*getHardwareChannels)(SndKitSystem* system, int32_t* count2d, int32_t* count3d, int32_t* total);
    SndKitResult (*set3DSettings)(SndKitSystem* system, float dopplerScale, float distanceFactor, float rolloffScale);
    SndKitResult (*update)(SndKitSystem* system);
    SndKitResult (*set3DListenerAttributes)(SndKitSystem* system, int32_t listener, const SndKitVector* position,
                                            const SndKitVector* velocity, const SndKitVector* forward,
                                            const SndKitVector* up);
    SndKitResult (*createSound)(SndKitSystem* system, const void* data, uint32_t mode, SndKitCreateInfo* info,
                                SndKitSound** sound);
    SndKitResult (*playSound)(SndKitSystem* system, int32_t channelIndex, SndKitSound* sound, int32_t paused,
                              SndKitChannel** channel);

    /* Sounds. */
    SndKitResult (*soundRelease)(SndKitSound* sound);
    SndKitResult (*soundLock)(SndKitSound* sound, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                              uint32_t* len1, uint32_t* len2);
    SndKitResult (*soundUnlock)(SndKitSound* sound, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2);

    /* Channels. */
    SndKitResult (*channelGetPosition)(SndKitChannel* channel, uint32_t* position, uint32_t unit);
    SndKitResult (*channelIsPlaying)(SndKitChannel* channel, int32_t* playing);
    SndKitResult (*channelSetLoopCount)(SndKitChannel* channel, int32_t count);
    SndKitResult (*channelSetFrequency)(SndKitChannel* channel, float frequency);
    SndKitResult (*channelSetPan)(SndKitChannel* channel, float pan);
    SndKitResult (*channelSet3DAttributes)(SndKitChannel* channel, const SndKitVector* position,
                                           const SndKitVector* velocity);
    SndKitResult (*channelSetVolume)(SndKitChannel* channel, float volume);
    SndKitResult (*channelSet3DMinMaxDistance)(SndKitChannel* channel, float minimum, float maximum);
    SndKitResult (*channelSetPaused)(SndKitChannel* channel, int32_t paused);
    SndKitResult (*channelStop)(SndKitChannel* channel);
} SndKitCalls;

/* The one export: fills the table for the version asked for; 0 on success. */
typedef SndKitResult (*SndKitGetCallsFn)(uint32_t version, SndKitCalls* calls);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(SndKitCreateInfo) == 108, "the kit's create record is 108 bytes");
#endif
