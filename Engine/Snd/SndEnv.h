// SndEnv (prefix Snd): the listener's reverb (EAX environments) and each sound's EAX properties.
//
// Environments come from a profile file, one section per environment, numbered by their order
// in the file. Sounds whose scripts declare an environment zone join the zone list; the
// environment the device hears is a blend of the first four zones, each weighted by its
// sound's user volume. Every playing sound gets its own EAX record: the room level of its
// category and an occlusion that follows a rationed line-of-sight test between the listener
// and the sound, never quieter than the occlusion fader allows.
//
// The map's geometry is reached through hooks the map fills (SndEnvironmentSetMap); without
// them no line-of-sight test is made.
// Threads: main thread only.
#pragma once

#include "Base/rtl/RtlMath.h"

#include <cstdint>

struct SndLink;

// The listener's environment: 23 four-byte fields, integers in millibels, the rest floats.
struct SndEnvironment {
    int32_t roomEffect;
    int32_t roomEffectHF;
    int32_t roomEffectLF;
    float roomRolloffFactor;
    float decayTime;
    float decayHFRatio;
    float decayLFRatio;
    int32_t reflections;
    float reflectionsDelay;
    float reflectionsPan[3];
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    int32_t reverb;
    float reverbDelay;
    float reverbPan[3];
    float environmentDiffusion;
    float airAbsorptionHF;
};
static_assert(sizeof(SndEnvironment) == 92, "23 four-byte fields");

// A sound's EAX properties: 12 four-byte fields, integers in millibels.
struct SndSoundEax {
    int32_t direct;
    int32_t directHF;
    int32_t room;
    int32_t roomHF;
    float roomRolloffFactor;
    int32_t obstruction;
    float occlusionRoomRatio; // not sent by the devices
    float obstructionLFRatio;
    int32_t occlusion;
    float occlusionLFRatio;
    int32_t exclusion;
    float exclusionLFRatio;
};
static_assert(sizeof(SndSoundEax) == 48, "12 four-byte fields");

// ---- Environments -----------------------------------------------------------------------------
// Appends every section of the profile file (a path or a packed file name) as an environment,
// keys absent taking their defaults. Puts the occlusion fader at full level. 0 when the file
// cannot be read (logged), is of another kind (not text, or text outside any named section:
// logged, nothing appended) or holds no section; a null name returns 0.
uint32_t SndEnvironmentsLoad(const wchar_t* name);
// Empties the environment table.
void SndFreeEnvironments();
uint32_t SndGetEnvironmentCount();
// The environment of an index as it was read (null past the table).
const SndEnvironment* SndGetEnvironmentRecord(uint32_t index);

// A sound joins the zone list (link->owner: the sound); nothing when it is in it already. An
// environment index its script declared outside the table is logged and the zone left out.
void SndEnvironmentAddZone(SndLink* link);
void SndEnvironmentRemoveZone(SndLink* link);
// Blends the first four zones and sends the result when it changed and EAX is on.
void SndEnvironmentUpdate();
// The current environment becomes the defaults with no room effect, sent whatever the setting.
void SndEnvironmentOff();

// ---- Per-sound properties ---------------------------------------------------------------------
void SndGetSoundEaxDefaults(SndSoundEax* out);
const SndSoundEax* SndGetSoundEaxMinimum();
const SndSoundEax* SndGetSoundEaxMaximum();
// The start of each frame's per-sound pass: advances the occlusion fader, resets the ration.
void SndEnvironmentFrameStart();
// One sound's properties for this frame. nextTest: the sound clock in seconds of its next
// line-of-sight test (0: never tested); target: its occlusion level 0..1 (1.0 at first).
void SndComputeSoundEax(const Vector3& position, int32_t categoryEffects, SndSoundEax* props, float* nextTest,
                        float* target);
// Fades the occlusion fader from where it stands to the level (0..1) over lengthMs.
void SndFadeOcclusion(uint32_t lengthMs, float level);

// ---- The map -----------------------------------------------------------------------------------
// What the occlusion asks of the map: whether one is loaded, and the first hit on a segment
// (non-zero with the fraction 0..1 of the way when the geometry blocks it). Null: none.
using SndMapLoadedFn = uint32_t (*)();
using SndMapSegmentHitFn = uint32_t (*)(const Vector3& from, const Vector3& to, uint32_t flags, float* fraction);
void SndEnvironmentSetMap(SndMapLoadedFn loaded, SndMapSegmentHitFn segmentHit);
