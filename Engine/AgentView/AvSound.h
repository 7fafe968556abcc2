// AvSound: the agent view's sounds - strikes landing, attack results, the sounds a model lists
// under its own ids and a few fixed sounds - played as positioned one-shots at the agents.
// Every call into the sound layer goes through one table (AgentViewSoundCalls); an empty entry
// plays nothing. Start-up fills it with the sound layer's functions (AgentViewBindSoundLayer);
// tests fill it with recorders. The event-rate counter here also serves the battle music.
// Threads: main thread only; no lock.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndSound.h"

#include <cstdint>

// ---- The sound layer, through one table --------------------------------------------------------
struct AgentViewSoundCalls {
    // Plays a positioned sound (range 0: the default range); 0 with kSndPlayNoHandle.
    HSound (*SndPlay3d)(const wchar_t* name, SndPlayFlags flags, const Vector3& position, float range);
    // Hands a script value (key, value) to the sound's script.
    void (*SndSetScriptArgs)(HSound sound, uint32_t key, uint32_t value);
    // Lets the sound play on by itself (its handle no longer stops it when closed).
    void (*SndStart)(HSound sound);
    void (*HandleClose)(HSound sound);
    // The sound quality 0 to 4. None: 0.
    int32_t (*SndGetQuality)();
    // For the characters and the music.
    uint32_t (*SndSetPosition)(HSound sound, const Vector3& position);
    void (*SndStop)(HSound sound, uint32_t fadeMs);
    void (*SndSetVariable)(uint32_t key, uint32_t value);
    void (*SndRegisterCallback)(SndCallbackProc proc, uint32_t key, uint32_t argument);
    void (*SndUnregisterCallback)(uint32_t key);
    void (*SndSetMusicState)(uint32_t state, uint32_t theme);
    // None: 0.
    uint32_t (*SndGetMusicState)();
};
// The entries' names in table order (for the start-up's completeness check and tests).
#define AGENT_VIEW_SOUND_CALL_NAMES(X)                                                                   \
    X(SndPlay3d) X(SndSetScriptArgs) X(SndStart) X(HandleClose) X(SndGetQuality) X(SndSetPosition)       \
    X(SndStop) X(SndSetVariable) X(SndRegisterCallback) X(SndUnregisterCallback) X(SndSetMusicState)     \
    X(SndGetMusicState)
#define AGENT_VIEW_SOUND_COUNT_ONE(name) +1
static_assert(sizeof(AgentViewSoundCalls) ==
                  (0 AGENT_VIEW_SOUND_CALL_NAMES(AGENT_VIEW_SOUND_COUNT_ONE)) * sizeof(void (*)()),
              "AGENT_VIEW_SOUND_CALL_NAMES names every entry");
// Replaces the table (null empties every entry).
void AgentViewSetSoundCalls(const AgentViewSoundCalls* calls);
// Fills the table with the sound layer's own functions (program start-up).
void AgentViewBindSoundLayer();
// The calls through the table, with their none values.
HSound AvSndPlay3d(const wchar_t* name, SndPlayFlags flags, const Vector3& position, float range);
void AvSndSetScriptArgs(HSound sound, uint32_t key, uint32_t value);
void AvSndStart(HSound sound);
void AvSndClose(HSound sound);
int32_t AvSndGetQuality();
uint32_t AvSndSetPosition(HSound sound, const Vector3& position);
void AvSndStop(HSound sound, uint32_t fadeMs);
void AvSndSetVariable(uint32_t key, uint32_t value);
void AvSndRegisterCallback(SndCallbackProc proc, uint32_t key, uint32_t argument);
void AvSndUnregisterCallback(uint32_t key);
void AvSndSetMusicState(uint32_t state, uint32_t theme);
uint32_t AvSndGetMusicState();

// ---- Event-rate counter over the trigger clock --------------------------------------------------
struct AgentRateCounter {
    uint32_t buckets[4];
    uint32_t head;
    float bucketWidth;
    float inverseWidth;
    float windowStart;
    uint32_t total; // events in the last window
};
void AgentRateInit(AgentRateCounter* counter, float windowSeconds);
void AgentRateCount(AgentRateCounter* counter);

// ---- Content ids ------------------------------------------------------------------------------
// The sound files and model sound ids of the agent sounds, in one table. Kinds run 0 to 14,
// type bits 0x1 to 0x200 (bit numbers 0 to 9).
constexpr uint32_t kAvSoundKindCount = 15;
constexpr uint32_t kAvSoundStrikeKinds = 7;   // kinds 1 to 7 have strike rows
constexpr uint32_t kAvSoundTypeBits = 10;
constexpr uint32_t kAvSoundAttackResults = 240;
constexpr uint32_t kAvSoundSlots = 6;

// ---- Agent sounds -------------------------------------------------------------------------------
// Start and stop of the agent view: the strike table and the strike-rate counter (6 s).
void AgentSoundInit();
void AgentSoundShutdown();
// A strike landing: kind 0 takes the model's own sounds; one set bit of the mask chosen at
// random; first and second flags set the strike's two script values.
void AgentSoundPlayStrike(HModel model, uint32_t kind, uint32_t typeMask, const Vector3& position, float range,
                          uint32_t first, uint32_t second, uint32_t controlled);
// result 0 or 1, class 1 to 10 (0 counts as 2), group 1 to 12.
void AgentSoundPlayAttackResult(HModel model, uint32_t result, uint32_t weaponClass, uint32_t group,
                                const Vector3& position, uint32_t controlled);
void AgentSoundPlayTypeMark(uint32_t typeMask, const Vector3& position, uint32_t controlled);
// slot 0 to 5; slot 0 is a projectile's impact.
void AgentSoundPlayModelSlot(HModel model, uint32_t slot, const Vector3& position, uint32_t controlled);
void AgentSoundPlayInterrupt(uint32_t index, const Vector3& position, uint32_t controlled);
void AgentSoundPlay(const wchar_t* file, const Vector3& position, uint32_t controlled);
void AgentSoundPlayToward(const Vector3& from, const Vector3& to, float seconds, uint32_t controlled);
void AgentSoundPlayScripted(uint32_t a, uint32_t b, uint32_t c, const Vector3& position, uint32_t controlled);
// The strike kind of a strike that carries a type.
uint32_t AgentSoundKindForType(uint32_t type);

// The script value keys the agent sounds set.
enum : uint32_t {
    kAvSoundKeyStrikeFirst = 0xD2064289,
    kAvSoundKeyStrikeSecond = 0xD204D98E,
    kAvSoundKeyToward = 0xF604410C,
    kAvSoundKeyScriptedA = 0x590BA63D,
    kAvSoundKeyScriptedC = 0x590BC47E,
    kAvSoundKeyScriptedB = 0x590BC668,
};
