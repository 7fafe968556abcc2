// SndParts: the table through which the sound layer's front (start, re-initialisation, stop,
// the per-frame update, statistics, settings and channels) reaches the later parts of the
// layer: sounds and voices, the sound cache, the decode thread, music, sound scripts and the
// EAX environments. An entry that is null is a part that is not in the program yet; the front
// then skips that step (counts read as 0, a start of the decode thread succeeds).
//
// The module's own table (SndParts.cpp) names each part's entry points as the part joins;
// tests put a table of recorders in place through SndTestSetParts (Engine/Snd/SndTest.h) to
// check the order of the steps.
// Threads: the entries are called on the main thread, in the order the front documents.
#pragma once

#include "Base/rtl/Riff.h"
#include "Base/rtl/RtlMath.h"

#include <cstdint>

struct SndSoundEax;

// A sound script's code and a running script (the scripts' module).
enum class HSndScriptCode : uintptr_t { None = 0 };
enum class HSndScriptContext : uintptr_t { None = 0 };

struct SndPartTable {
    // ---- Sounds and voices -------------------------------------------------------------
    void (*soundsResetScripts)();     // reset the script of every script sound (they stay)
    void (*soundsDestroyOthers)();    // destroy every sound that is not a script sound
    void (*soundsDestroyAll)();       // stop and destroy every sound
    void (*soundsReapOneShots)();     // reap finished one-shot sounds
    void (*soundsRunScriptSteps)();   // run the due steps of the script timer queue
    void (*soundsSelectVoices)();     // voice selection of the looping 3-D sounds
    void (*soundsAdvanceEnvelopes)(); // envelopes and filters of the sounds that have them
    void (*soundsApplyEax)();         // per-sound EAX properties of every playing sound
    void (*soundsReapplyVolumes)();   // the volume of every playing sound again
    uint32_t (*soundsVoicesInUse)();  // voices in use that are not streams
    uint32_t (*soundsStreamVoices)(); // streaming voices
    uint32_t (*soundsScriptQueue)();  // sounds waiting in the script timer queue

    // ---- Sound cache -------------------------------------------------------------------
    void (*cacheSetBudget)();                        // memory budget from the physical memory
    void (*cacheDropSoundData)();                    // drop every entry that holds no script code
    void (*cacheRelease)();                          // release the whole cache
    void (*cacheAdvance)();                          // advance the entries that wait for data
    void (*cacheEvict)();                            // evict unused entries while over budget
    void (*cacheOnChannelVolume)(uint32_t channel);  // the cached sounds of a channel recompute

    // ---- Decode thread -----------------------------------------------------------------
    uint32_t (*threadStart)();      // 0 when the thread could not be started
    void (*threadStop)();
    void (*threadReap)();           // reap finished decode tasks
    uint32_t (*threadWholeTasks)(); // decode tasks of whole sounds in progress

    // ---- Music -------------------------------------------------------------------------
    void (*musicStopAll)();
    void (*musicUpdate)();
    void (*musicOnChannel)(uint32_t channel);               // a channel's volume changed
    void (*musicOnVariable)(uint32_t key, uint32_t value);  // a music variable was set

    // ---- Sound scripts -----------------------------------------------------------------
    void (*scriptsSeed)(uint32_t seed); // seed the scripts' random generator

    // ---- EAX environments --------------------------------------------------------------
    uint32_t (*environmentsLoad)(const wchar_t* name);
    void (*environmentsUpdate)();   // with every listener update
    void (*environmentsOff)();      // EAX was switched off
    void (*environmentsShutdown)();

    // ---- What sounds and the cache ask of the scripts, the music and the environments ------
    // Script code from a chunk file of script type (the file's name names it).
    HSndScriptCode (*scriptsBuildCode)(HRiff riff, const wchar_t* name);
    void (*scriptsCloseCode)(HSndScriptCode code);
    HSndScriptContext (*scriptsCreateContext)(HSndScriptCode code, const Vector3& position, float range,
                                              uint32_t flags);
    // Runs the script's next step: the ms to the following one, 0 when the script ended;
    // *eaxDue = 1 when the sound wants its EAX properties again.
    uint32_t (*scriptsStep)(HSndScriptContext context, uint32_t* eaxDue);
    void (*scriptsReset)(HSndScriptContext context);   // close its sounds, back to the start
    void (*scriptsStop)(HSndScriptContext context, uint32_t fadeMs);
    void (*scriptsClose)(HSndScriptContext context);
    void (*scriptsSetVolume)(HSndScriptContext context, float level);
    void (*scriptsSetPosition)(HSndScriptContext context, const Vector3& position);
    float (*scriptsGetLevel)(HSndScriptContext context);
    void (*scriptsSetArgs)(HSndScriptContext context, uint32_t a, uint32_t b);
    void (*musicFadeAll)(uint32_t fadeMs);
    void (*environmentsSoundDefaults)(SndSoundEax* out);  // 48 bytes
    void (*environmentsPrepareSounds)();
    // One sound's EAX properties this frame; nextTest and target are the sound's occlusion state
    // (the sound clock in seconds of its next line-of-sight test, 0 never; its target level).
    void (*environmentsSoundProps)(const Vector3& position, uint32_t categoryId, SndSoundEax* out,
                                   float* nextTest, float* target);
    // The environment index a script context declared for its zone.
    uint32_t (*scriptsGetEnvironment)(HSndScriptContext context);

    // ---- What the scripts ask of the environments; music at shutdown ------------------------
    // The occlusion fader: a fade to the level (0..1) over ms (script op 42, SndFadeOcclusion).
    void (*environmentsFadeOcclusion)(uint32_t ms, float level);
    void (*musicDestroyAll)(); // every track at once (without it: musicStopAll)
};

// The table in use.
const SndPartTable& SndParts();
